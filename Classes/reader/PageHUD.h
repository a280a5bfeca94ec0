#pragma once
#include <memory>
#include <string>

#include "gfx/Geometry.h"
#include "ui/View.h"

namespace gfx {
struct Font;
}
namespace ui {
class ImageView;
class Label;
}  // namespace ui

namespace korvane {

// Where the parts of the page HUD go, in points: the page text at (10, 3), then the pen icon,
// then the bookmark icon and the bookmark's name, each as tall as the HUD is now; the HUD 10
// points wider than the last part and 3 points below the page text, with fully rounded ends.
// With a maximum width (0: none) a bookmark name that would make the HUD wider is cut short.
struct PageHUDLayout {
    gfx::Rect pageLabel, penIcon, bookmarkIcon, bookmarkLabel;
    gfx::Size size;
    double cornerRadius = 0;
};
PageHUDLayout layoutPageHUD(gfx::Size pageTextSize, bool showPen, gfx::Size penIconSize, bool showBookmark,
                            gfx::Size bookmarkIconSize, double bookmarkTextWidth, double currentHeight,
                            double maximumWidth = 0);

// A bookmark's name cut to the width: the name ends in an ellipsis, and a page mark it ends with
// (" - P.37") stays whole after it when there is room for it.
std::string fitPageHUDBookmarkName(const std::string& name, const gfx::Font& font, double width);

// The small translucent pill the reading screen flashes over the page after each page change:
// the page text, a pen icon when the page has a note, a bookmark icon and the bookmark's name
// when it is bookmarked. The reading screen fills in the texts and flags, places it and shows
// it; the HUD sizes itself to its content, fades in, stays three seconds from the last show and
// fades out. It takes no touches. Main thread only.
class PageHUD : public ui::View {
public:
    static constexpr double kFadeInDuration = 0.5;
    static constexpr double kShowDuration = 3.0;
    static constexpr double kFadeOutDuration = 1.0;

    PageHUD();
    ~PageHUD() override;

    const std::shared_ptr<ui::Label>& pageLabel() const { return pageLabel_; }
    const std::shared_ptr<ui::ImageView>& penIcon() const { return penIcon_; }
    const std::shared_ptr<ui::ImageView>& bookmarkIcon() const { return bookmarkIcon_; }
    const std::shared_ptr<ui::Label>& bookmarkLabel() const { return bookmarkLabel_; }
    bool showPen() const { return showPen_; }
    void setShowPen(bool show) { showPen_ = show; }
    bool showBookmark() const { return showBookmark_; }
    void setShowBookmark(bool show) { showBookmark_ = show; }
    // Shown or fading in.
    bool isShowing() const { return isShowing_; }
    // The widest the HUD may grow (0: no limit); a longer bookmark name ends in an ellipsis.
    void setMaximumWidth(double width) { maximumWidth_ = width; }

    // Lays out, shows (fading in over 0.5 s when animated and not already up) and closes three
    // seconds after this call.
    void showWithAnimated(bool animated);
    // Fades out over 1 s.
    void closePageHUD();
    // Gone at once, its pending close cancelled.
    void hideAtOnce();

    void layoutSubviews() override;

private:
    std::shared_ptr<ui::Label> pageLabel_, bookmarkLabel_;
    std::shared_ptr<ui::ImageView> penIcon_, bookmarkIcon_;
    bool showPen_ = false;
    bool showBookmark_ = false;
    bool isShowing_ = false;
    double maximumWidth_ = 0;
    std::string bookmarkName_;   // the whole name
    std::string bookmarkShown_;  // what the label was given for it
};

}  // namespace korvane
