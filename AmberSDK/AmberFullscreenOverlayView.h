#pragma once
#include "AmberOverlayView.h"
#include "gfx/Image.h"
#include "ui/BarButtonItem.h"
#include "ui/Toolbar.h"

namespace korvane {

// The full-screen overlay: it covers the window, slides or flips in with the ad's transition,
// and may carry a title bar and a bottom bar with back, forward and close; the landing page
// decides by polls (shouldShowBottomBar(), shouldEnableBottomBar()) whether the bar shows and
// its buttons work. Bar notifications are heard only from this overlay's own polls and its
// ad's. Main thread only.
class AmberFullscreenOverlayView : public AmberOverlayView {
public:
    static std::shared_ptr<AmberFullscreenOverlayView> make(std::shared_ptr<AmberBasicAd> ad);
    explicit AmberFullscreenOverlayView(std::shared_ptr<AmberBasicAd> ad);
    ~AmberFullscreenOverlayView() override;

    void showWithRequest(const fnd::URLRequest& request) override;
    void loadWithRequest(const fnd::URLRequest& request) override;
    void showWithHTML(const std::string& html) override;
    void loadWithHTML(const std::string& html) override;
    void showOverlay() override;
    void closeButtonClicked();
    void destroyView();
    void back();
    void forward();
    bool showBottomBar();
    void setShowBottomBar(bool show);
    void sizeToFitOrientation(bool transform);
    void startBottomBarTimer();
    void stopShowBottomBarTimer();
    void startEnableBottomBarTimer();
    void stopEnableBottomBarTimer();

    const std::shared_ptr<ui::Toolbar>& titleBar() const { return titleBar_; }
    const std::shared_ptr<ui::Toolbar>& bottomBar() const { return toolbar_; }
    const std::shared_ptr<ui::BarButtonItem>& backItem() const { return backArrow_; }
    const std::shared_ptr<ui::BarButtonItem>& forwardItem() const { return forwardArrow_; }
    const std::shared_ptr<ui::BarButtonItem>& closeItem() const { return closeButton_; }
    const std::shared_ptr<ui::BarButtonItem>& titleCloseItem() const { return titleCloseButton_; }
    bool isBottomBarShown() const { return showBottombar_; }
    bool isBottomBarEnabled() const { return bottomBarEnabled_; }
    bool isShowBarPollRunning() const { return showBarTimer_ != nullptr; }
    bool isEnableBarPollRunning() const { return enableBarTimer_ != nullptr; }

    // Standard Base64 (white space and "=" skipped) to an image; nullptr for an empty text, a
    // character outside the alphabet, a lone final character, or bytes that are not an image.
    static gfx::ImagePtr imageWithBase64EncodedString(std::string_view text);

    void webViewDidFinishLoad(ui::WebView& view) override;
    void webViewDidFailLoadWithError(ui::WebView& view, const fnd::Error& error) override;

protected:
    void close() override { closeButtonClicked(); }
    void closeForSuccess() override { closeButtonClicked(); }
    void willRoute() override;

private:
    void setUp();
    void bottomBarToBeShown(bool show);
    void bottomBarToBeEnabled(bool enable);
    void updateBarButtons(bool enabled);
    ui::Window* window() const;

    std::string headerTitle_;
    std::optional<gfx::Color> titlebarColor_;
    bool showTitlebar_ = false;
    bool showBottombar_ = true;
    std::shared_ptr<fnd::Timer> showBarTimer_;
    bool shouldShowBottomBar_ = false;
    std::shared_ptr<fnd::Timer> enableBarTimer_;
    bool bottomBarEnabled_ = true;
    std::shared_ptr<ui::Toolbar> titleBar_;
    std::shared_ptr<ui::Toolbar> toolbar_;
    std::shared_ptr<ui::BarButtonItem> backArrow_, forwardArrow_, closeButton_, titleCloseButton_;
    std::vector<fnd::NotificationCenter::Token> observers_;
};

}  // namespace korvane
