#pragma once
#include <memory>
#include <optional>
#include <string>

#include "fnd/URL.h"
#include "gfx/Color.h"
#include "gfx/Image.h"
#include "ui/Button.h"
#include "ui/Label.h"

namespace korvane {

class MediatorCustomAdView;

// Told of a tap on a house or Slate ad.
class MediatorCustomAdViewDelegate {
public:
    virtual ~MediatorCustomAdViewDelegate() = default;
    virtual void adTapped(MediatorCustomAdView& view) = 0;
};

// The mediation layer's own 320 x 50 banner for house and Slate ads: a full banner image
// (type 1) or an icon with up to three lines of text over a colour gradient (type 2). A tap
// goes to the delegate (the adapter, not owned), which opens the ad's address.
class MediatorCustomAdView : public ui::Button {
public:
    enum AdType { kBannerImage = 1, kIconWithText = 2 };

    MediatorCustomAdView(MediatorCustomAdViewDelegate* delegate, const std::string& text,
                         std::optional<fnd::URL> redirectURL, std::optional<fnd::URL> clickMetricsURL, int adType,
                         int launchType, int animType, std::optional<gfx::Color> backgroundColor,
                         std::optional<gfx::Color> textColor);
    // Adds the parts that need the view's shared pointer; make() does it.
    static std::shared_ptr<MediatorCustomAdView> make(MediatorCustomAdViewDelegate* delegate, const std::string& text,
                                                      std::optional<fnd::URL> redirectURL,
                                                      std::optional<fnd::URL> clickMetricsURL, int adType,
                                                      int launchType, int animType,
                                                      std::optional<gfx::Color> backgroundColor,
                                                      std::optional<gfx::Color> textColor);

    void drawRect(gfx::Context& context, const gfx::Rect& rect) override;
    void buttonTapUp();

    MediatorCustomAdViewDelegate* delegate() const { return delegate_; }
    void setDelegate(MediatorCustomAdViewDelegate* d) { delegate_ = d; }
    const gfx::ImagePtr& image() const { return image_; }
    void setImage(gfx::ImagePtr image) { image_ = std::move(image); }
    ui::Label* textLabel() const { return textLabel_.get(); }
    ui::Button* tapButton() const { return tapButton_.get(); }
    const std::optional<fnd::URL>& redirectURL() const { return redirectURL_; }
    const std::optional<fnd::URL>& clickMetricsURL() const { return clickMetricsURL_; }
    int adType() const { return adType_; }
    int launchType() const { return launchType_; }
    int animType() const { return animType_; }
    const std::optional<gfx::Color>& adBackgroundColor() const { return backgroundColor_; }
    const std::optional<gfx::Color>& textColor() const { return textColor_; }

private:
    void build(const std::string& text);

    MediatorCustomAdViewDelegate* delegate_ = nullptr;
    gfx::ImagePtr image_;
    std::shared_ptr<ui::Label> textLabel_;
    std::shared_ptr<ui::Button> tapButton_;
    std::optional<fnd::URL> redirectURL_;
    std::optional<fnd::URL> clickMetricsURL_;
    int adType_ = 0;
    int launchType_ = 0;
    int animType_ = 0;
    std::optional<gfx::Color> backgroundColor_;
    std::optional<gfx::Color> textColor_;
};

}  // namespace korvane
