#pragma once
#include <memory>
#include <optional>
#include <string>

#include "AmberBasicAd.h"
#include "fnd/RunLoop.h"
#include "ui/Accelerometer.h"
#include "ui/WebView.h"

namespace korvane {

class AmberGenericAdView;

// Posted by an ad's or an overlay's bottom-bar poll when the page wants the bar shown (user
// info "value": true). The object is the poster: full-screen overlays listen to their own
// posts and their ad's only.
inline constexpr const char* kAmberBottomBarToBeShown = "AmberBottomBarToBeShown";
inline constexpr const char* kAmberBottomBarToBeEnabled = "AmberBottomBarToBeEnabled";

// The ad of one HTML page: its answers come from the page's JavaScript functions (an empty
// answer means the page has no such function). It loads the page into the web view it is
// given, polls the page once a second for a new banner height, and feeds it the filtered
// accelerometer when the page asks for it. Main thread only.
class AmberHTMLAd : public AmberBasicAd {
public:
    // With contents, a web view and an engine: loads the page (a style prefix, then the
    // contents) and starts the resize poll. Without one of them the ad is empty.
    AmberHTMLAd(const std::optional<std::string>& contents, std::shared_ptr<ui::WebView> webView,
                AmberGenericAdView* engine);
    ~AmberHTMLAd() override;

    static constexpr const char* kStylePrefix =
        "<style type=\"text/css\">body{ margin-left:auto; margin-right:auto; margin:0; padding:0; "
        "text-align:left;}</style>";

    std::optional<fnd::URL> openURL() override;
    void test() override;
    std::string overlayTitle() override;
    bool shouldShowModal() override;
    gfx::Size modalSize() override;
    std::optional<gfx::Color> modalBorderColor() override;
    gfx::Point modalLocation() override;
    double alphaForModalBorder() override;
    bool shouldMakeOverlayTransparent() override;
    bool showTitlebar() override;
    std::optional<gfx::Color> titlebarColor() override;
    std::optional<std::string> overlayTransition() override;
    void startBottomBarTimer() override;
    void stopShowBottomBarTimer() override;
    bool showBottomBar() override;
    bool isBottomBarEnabled() override;
    void startCloseOverlayTimer() override;
    void stopCloseOverlayTimer() override;
    int orientationLock() override;
    bool shouldAccelerate() override;
    double transitionDuration() override;
    gfx::Point pointToMimicTapAt();

    void htmlDidLoad() { htmlHasLoaded_ = true; }
    bool htmlHasLoaded() const { return htmlHasLoaded_; }
    // One accelerometer sample for the page (filtered; only when the page asked for them).
    void didAccelerate(const ui::Acceleration& a);
    const std::string& pageText() const { return ad_; }
    bool isResizePollRunning() const { return resizeTimer_ != nullptr; }
    bool isClosePollRunning() const { return closeTimer_ != nullptr; }
    bool isBottomBarPollRunning() const { return bottomBarTimer_ != nullptr; }
    bool listensToAccelerometer() const { return bool(accelerometer_); }

    // Loads the HTML into a new web view and asks it at once whether to be modal.
    static bool showModalOverlay(const std::string& html);

private:
    std::string ask(const char* function);
    AmberGenericAdView* engine() const;
    void resizePoll(fnd::Timer& timer);
    void closePoll(fnd::Timer& timer);
    void bottomBarPoll(fnd::Timer& timer);

    std::shared_ptr<ui::WebView> webView_;
    std::string ad_;
    std::weak_ptr<ui::View> adView_;
    bool shouldAccelerate_ = false;
    bool shouldShowTitlebar_ = false;
    bool shouldShowModal_ = false;
    bool shouldMakeOverlayTransparent_ = false;
    bool shouldShowBottomBar_ = false;
    double accelX_ = 0, accelY_ = 0, accelZ_ = 0;
    ui::Accelerometer::Registration accelerometer_;
    bool htmlHasLoaded_ = false;
    std::shared_ptr<fnd::Timer> closeTimer_;
    std::shared_ptr<fnd::Timer> resizeTimer_;
    std::shared_ptr<fnd::Timer> bottomBarTimer_;
};

}  // namespace korvane
