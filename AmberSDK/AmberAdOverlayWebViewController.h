#pragma once
#include <memory>
#include <optional>
#include <string>

#include "AmberMailConfirmation.h"
#include "fnd/URLRequest.h"
#include "gfx/Color.h"
#include "ui/ActivityIndicatorView.h"
#include "ui/BarButtonItem.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/Toolbar.h"
#include "ui/ViewController.h"
#include "ui/WebView.h"

namespace korvane {

class AmberGenericAdView;

// The older form of the full-screen overlay (AmberFullscreenOverlayView replaced it; nothing in
// the application makes one): a screen whose web view shows an ad's landing page over the key
// window. With a title bar, a 44-point toolbar (black, or the title-bar tint) carries the header
// title and a stop button above the web view; without one the web view takes the whole screen
// and a 30-point close button sits at its lower right. It curls up over the window
// ("ShowAdOverlayView", 0.5 s) and curls away when closed ("HideAdOverlayView"); a loading
// label and spinner show from its appearance until two seconds after the first load starts.
//
// Its pages load freely, within the SDK's rule for overlays: http(s) and about: pages load,
// mailto: links go to the mail program once the user has confirmed, nothing else opens. Both
// close buttons take the screen away (destroyView); the engine, which never opened it, is not
// told. Shown, it keeps itself alive until it is taken away. Main thread only.
class AmberAdOverlayWebViewController : public ui::ViewController, public ui::WebViewDelegate {
public:
    static constexpr double kTransitionDuration = 0.5;
    static constexpr double kLoadingTime = 2.0;
    static constexpr double kTitleBarHeight = 44;
    static constexpr double kCloseButtonSize = 30;
    static constexpr double kLoadingLabelWidth = 200, kLoadingLabelHeight = 35;

    static std::shared_ptr<AmberAdOverlayWebViewController> make(const std::string& title);
    // Use make (the controller must be shared to show).
    explicit AmberAdOverlayWebViewController(const std::string& title);
    ~AmberAdOverlayWebViewController() override;

    const std::string& transition() const { return transition_; }
    void setTransition(std::string t) { transition_ = std::move(t); }
    const std::optional<gfx::Color>& titlebarColor() const { return titlebarColor_; }
    void setTitlebarColor(std::optional<gfx::Color> c) { titlebarColor_ = std::move(c); }
    const std::string& headerTitle() const { return headerTitle_; }
    void setHeaderTitle(std::string t) { headerTitle_ = std::move(t); }
    bool showTitlebar() const { return showTitlebar_; }
    void setShowTitlebar(bool s) { showTitlebar_ = s; }
    // The engine whose ad it shows; not owned.
    AmberGenericAdView* origAdView() const;

    // Made with the view.
    const std::shared_ptr<ui::WebView>& adWebView() const { return adWebView_; }
    const std::shared_ptr<ui::Label>& loadingLabel() const { return loadingLabel_; }
    const std::shared_ptr<ui::ActivityIndicatorView>& spinner() const { return spinner_; }
    // Made as the view appears, by the title-bar setting.
    const std::shared_ptr<ui::Toolbar>& titleBar() const { return titleBar_; }
    const std::shared_ptr<ui::BarButtonItem>& stopItem() const { return stopItem_; }
    const std::shared_ptr<ui::Button>& closeButton() const { return closeButton_; }
    const AmberMailConfirmation& mailConfirmation() const { return mail_; }
    bool isShown() const { return shown_; }

    void loadView() override;
    // Lays the screen out for the title-bar setting and shows the loading label.
    void viewWillAppear(bool animated) override;

    // Shows the screen over the key window for the engine's ad; its view, or null without a window.
    std::shared_ptr<ui::View> overlayViewForAdView(const std::shared_ptr<AmberGenericAdView>& adView);
    void loadRequest(const fnd::URLRequest& request);
    // The loading label and spinner go.
    void loadingDone();
    // Curls the screen away and lets it go; the page stops.
    void destroyView();
    // What both close buttons do.
    void closeButtonClicked() { destroyView(); }

    bool webViewShouldStartLoadWithRequest(ui::WebView& view, const fnd::URLRequest& request,
                                           ui::WebViewNavigationType type) override;

private:
    void showLoading();

    std::string transition_;
    std::optional<gfx::Color> titlebarColor_;
    std::string headerTitle_;
    std::weak_ptr<ui::View> origAdView_;
    bool showTitlebar_ = true;
    std::shared_ptr<ui::WebView> adWebView_;
    std::shared_ptr<ui::Label> loadingLabel_;
    std::shared_ptr<ui::ActivityIndicatorView> spinner_;
    std::shared_ptr<ui::Toolbar> titleBar_;
    std::shared_ptr<ui::BarButtonItem> stopItem_;
    std::shared_ptr<ui::Button> closeButton_;
    AmberMailConfirmation mail_;
    bool shown_ = false;
    std::shared_ptr<ui::ViewController> keepAlive_;
};

}  // namespace korvane
