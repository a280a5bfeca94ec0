#pragma once
#include <functional>
#include <string>
#include <vector>

#include "dialogs/PopupView.h"

namespace korvane {

// The popup of the first- and last-page menus. While it fades out its buttons still take the
// taps the user aims at them, though the popup has no alpha left to be hit; everything else is
// the page's again at once, so a tap past the end brings a new panel.
class PageMenuPopup : public PopupView {
public:
    bool isFading() const { return fading_; }
    void setFading(bool fading) { fading_ = fading; }
    ui::View* hitTest(const gfx::Point& point, ui::Event* event) override;

private:
    bool fading_ = false;
};

// Builds the panel shared by the first- and last-page menus inside the popup's content view: a
// 280 x 210 panel centred in the popup, its title on top and one grey button per entry below it,
// each calling its action on touch up inside. Titles are localized here.
struct PageMenuButton {
    std::string title;
    std::function<void()> action;
};
void buildPageMenuPanel(PopupView& popup, const std::string& title, const std::vector<PageMenuButton>& buttons);

}  // namespace korvane
