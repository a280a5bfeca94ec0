#pragma once
#include <memory>
#include <optional>
#include <string>

#include "AmberBasicAd.h"
#include "AmberMailConfirmation.h"
#include "fnd/Error.h"
#include "fnd/NotificationCenter.h"
#include "fnd/RunLoop.h"
#include "ui/Accelerometer.h"
#include "ui/ActivityIndicatorView.h"
#include "ui/Application.h"
#include "ui/View.h"
#include "ui/WebView.h"

namespace korvane {

class AmberGenericAdView;
class AmberJSONVideoAdView;
class AmberOverlayView;

// Told how a modal overlay ended; nothing in the application sets one.
class AmberOverlayDelegate {
public:
    virtual ~AmberOverlayDelegate() = default;
    virtual void overlayDidFailWithError(AmberOverlayView& /*overlay*/, const fnd::Error& /*error*/) {}
    virtual void overlayDidSucceed(AmberOverlayView& /*overlay*/) {}
    virtual void overlayDidCancel(AmberOverlayView& /*overlay*/) {}
};

// What a link in an overlay's page leads to (see AmberOverlayView::route). Only a link the user
// touched leaves the application (OpenMap, OpenStore, ConfirmMail); the page's script is refused.
enum class AmberLinkRoute {
    LoadClickHandler,  // the ad server's click handler: loads in the overlay
    OpenMap,           // the map service: handed to the system browser, then the overlay closes
    Refuse,            // store links of other schemes, sms: and tel:: nothing opens; closes
    OpenStore,         // the application store's web pages: system browser, then close
    RefuseAndSucceed,  // sms:: nothing opens; closes as a success
    RefuseCall,        // tel:: nothing to call here; stays
    Load,              // http(s) and the overlay's own pages: load in the overlay
    ConfirmMail,       // mailto:: opened after the user confirms
    Block,             // any other scheme: refused
};

// The base of the two overlays that show a tapped ad's landing page over the window (modal:
// AmberModalOverlayView; full screen: AmberFullscreenOverlayView). It owns the page's web view
// and spinner, polls the page's shouldCloseOverlay() once a second after it has loaded, feeds
// it the filtered accelerometer when it asks, and routes its links by scheme and host: only
// http(s) pages load, map and store pages the user touched go to the system browser, mailto:
// links the user touched open after a confirmation, and other schemes open nothing. The engine
// is held weakly; it releases the overlay when it closes. Main thread only.
class AmberOverlayView : public ui::View, public ui::WebViewDelegate {
public:
    ~AmberOverlayView() override;

    virtual void showWithRequest(const fnd::URLRequest& /*request*/) {}
    virtual void loadWithRequest(const fnd::URLRequest& /*request*/) {}
    virtual void showWithHTML(const std::string& /*html*/) {}
    virtual void loadWithHTML(const std::string& /*html*/) {}
    virtual void showOverlay() {}

    const std::shared_ptr<AmberJSONVideoAdView>& videoAdView() const { return videoAdView_; }
    void setVideoAdView(std::shared_ptr<AmberJSONVideoAdView> v) { videoAdView_ = std::move(v); }
    const std::string& transition() const { return transition_; }
    void setTransition(std::string t) { transition_ = std::move(t); }
    AmberGenericAdView* adView() const;
    void setAdView(const std::shared_ptr<AmberGenericAdView>& engine);
    // The engine lets go of the overlay: no more calls into it.
    void detachFromEngine();
    const std::shared_ptr<AmberBasicAd>& ad() const { return ad_; }
    AmberOverlayDelegate* delegate() const { return delegate_; }
    void setDelegate(AmberOverlayDelegate* d) { delegate_ = d; }
    const std::shared_ptr<ui::WebView>& webView() const { return webView_; }
    const std::shared_ptr<ui::ActivityIndicatorView>& spinner() const { return spinner_; }

    void startCloseOverlayTimer();
    void stopCloseOverlayTimer();
    bool isClosePollRunning() const { return closeTimer_ != nullptr; }
    bool shouldAccelerate();
    void didAccelerate(const ui::Acceleration& a);
    bool listensToAccelerometer() const { return bool(accelerometer_); }
    void loadingDone();

    // The route of a link: the rules are tried in order and the first match decides.
    static AmberLinkRoute route(const std::string& absoluteURL);
    // Rotation rule and transform, shared by both overlays.
    bool shouldRotateToOrientation(ui::InterfaceOrientation o) const;
    static gfx::AffineTransform transformForOrientation();
    // Tells the page whether the status bar is landscape.
    void updateWebOrientation();

    bool webViewShouldStartLoadWithRequest(ui::WebView& view, const fnd::URLRequest& request,
                                           ui::WebViewNavigationType type) override;
    // The question before a mailto: link opens.
    const AmberMailConfirmation& mailConfirmation() const { return mail_; }

protected:
    explicit AmberOverlayView(std::shared_ptr<AmberBasicAd> ad);
    // Close and close-for-success of the routing table.
    virtual void close() = 0;
    virtual void closeForSuccess() = 0;
    virtual void willRoute() {}
    void closePoll(fnd::Timer& timer);
    void startAccelerometer(double interval);
    void stopAccelerometer();
    // The window an overlay goes into: the key window, else the application's first.
    static ui::Window* hostWindow();

    std::shared_ptr<AmberJSONVideoAdView> videoAdView_;
    std::string transition_;
    std::weak_ptr<ui::View> adView_;
    std::shared_ptr<AmberBasicAd> ad_;
    AmberOverlayDelegate* delegate_ = nullptr;
    std::shared_ptr<ui::WebView> webView_;
    std::shared_ptr<ui::ActivityIndicatorView> spinner_;
    std::optional<ui::InterfaceOrientation> orientation_;
    std::shared_ptr<fnd::Timer> closeTimer_;
    bool shouldAccelerate_ = false;
    double accelX_ = 0, accelY_ = 0, accelZ_ = 0;
    ui::Accelerometer::Registration accelerometer_;
    std::optional<fnd::URL> lastURL_;
    AmberMailConfirmation mail_;
    fnd::NotificationCenter::Token orientationObserver_ = 0;
};

}  // namespace korvane
