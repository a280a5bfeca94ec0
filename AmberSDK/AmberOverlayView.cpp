/*
 * Base behaviour shared by the modal and full-screen ad overlays: it keeps weak links to the
 * engine, runs a one-second poll of the page's shouldCloseOverlay() and passes it smoothed
 * accelerometer readings. It also works out rotation transforms and decides, for each link the
 * page tries to load, whether it loads in place, opens outside the application after a touch, or
 * closes the overlay. The close poll, the accelerometer and the orientation observer are each
 * stopped before the engine is told the overlay closed.
 */
#include "AmberOverlayView.h"

#include <numbers>

#include "AmberGenericAdView.h"
#include "AmberJSONVideoAdView.h"
#include "AmberSettings.h"
#include "AmberValues.h"
#include "fnd/Log.h"
#include "fnd/Strings.h"
#include "ui/Window.h"

namespace korvane {
namespace {

// Whether the URL's host is the host given or a subdomain of it: only the host decides, not a
// host named anywhere else in the URL.
bool isOnHost(const std::optional<fnd::URL>& url, const std::string& host) {
    // A URL with no host, or an empty wanted host, never matches.
    if (!url || host.empty() || !url->host()) return false;
    std::string own = fnd::toLower(*url->host());
    // A single trailing dot on the URL's host is dropped, so "host." matches "host".
    if (!own.empty() && own.back() == '.') own.pop_back();
    const std::string wanted = fnd::toLower(host);
    // The suffix carries the leading dot: for wanted "host", "sub.host" matches but "myhost" does
    // not.
    return own == wanted || (own.size() > wanted.size() && fnd::hasSuffix(own, "." + wanted));
}

}  // namespace

AmberOverlayView::AmberOverlayView(std::shared_ptr<AmberBasicAd> ad)
    : ui::View(gfx::Rect()), ad_(std::move(ad)), mail_([this] {
          // The mail confirmation's callback reaches the engine only through the weak link, so
          // after detachFromEngine it tells no delegate.
          if (auto* engine = adView())
              if (auto* d = engine->delegate()) d->applicationWillTerminateFromAd();
      }) {
    setAutoresizingMask(ui::kAutoresizingFlexibleWidth | ui::kAutoresizingFlexibleHeight);
}

AmberOverlayView::~AmberOverlayView() {
    // The timer's and web view's callbacks hold a raw this, so both are cut off before the object
    // goes.
    if (closeTimer_) closeTimer_->invalidate();
    if (webView_) {
        webView_->stopLoading();
        webView_->setDelegate(nullptr);
    }
    if (orientationObserver_) fnd::NotificationCenter::defaultCenter().removeObserver(orientationObserver_);
}

AmberGenericAdView* AmberOverlayView::adView() const {
    auto v = adView_.lock();
    // The weak pointer is stored as a plain view; the cast back holds only because setAdView is
    // the sole place that fills it.
    return v ? static_cast<AmberGenericAdView*>(v.get()) : nullptr;
}

void AmberOverlayView::setAdView(const std::shared_ptr<AmberGenericAdView>& engine) {
    adView_ = engine ? std::weak_ptr<ui::View>(engine) : std::weak_ptr<ui::View>();
}

void AmberOverlayView::detachFromEngine() {
    adView_.reset();
    // The poll and the accelerometer both call into the engine, so they stop together with the
    // link.
    stopCloseOverlayTimer();
    stopAccelerometer();
}

ui::Window* AmberOverlayView::hostWindow() {
    ui::Application& app = ui::Application::shared();
    if (auto* w = app.keyWindow()) return w;
    auto windows = app.windows();
    // Returns null when the application has no windows at all.
    return windows.empty() ? nullptr : windows.front();
}

// ---- close poll ----

void AmberOverlayView::startCloseOverlayTimer() {
    // Any running poll is stopped first, so at most one timer repeats each second.
    stopCloseOverlayTimer();
    closeTimer_ = fnd::Timer::scheduled(static_cast<const ui::View*>(this), 1.0, true,
                                        [this](fnd::Timer& t) { closePoll(t); });
}

void AmberOverlayView::stopCloseOverlayTimer() {
    if (closeTimer_) closeTimer_->invalidate();
    closeTimer_.reset();
}

void AmberOverlayView::closePoll(fnd::Timer& timer) {
    std::string answer = webView_ ? webView_->stringByEvaluatingJavaScriptFromString("shouldCloseOverlay()") : "";
    // An empty answer means there is no web view or the page gives nothing back; the poll then
    // stops for good.
    if (answer.empty()) {
        timer.invalidate();
        closeTimer_.reset();
        return;
    }
    auto* engine = adView();
    if (!amber::boolValue(answer) || !engine) return;
    // These keep the overlay and the engine alive through overlayClosed, which may drop the
    // engine's last hold on this overlay.
    auto keep = sharedFromThis();
    auto keepEngine = engine->sharedFromThis();
    stopCloseOverlayTimer();
    stopAccelerometer();
    if (orientationObserver_) {
        fnd::NotificationCenter::defaultCenter().removeObserver(orientationObserver_);
        orientationObserver_ = 0;
    }
    engine->overlayClosed();
    if (videoAdView_) videoAdView_->overlayWasClosed();
}

// ---- accelerometer ----

bool AmberOverlayView::shouldAccelerate() {
    if (!webView_) return false;
    // Only a true answer is kept: once the page says yes it is not asked again, while a false
    // answer is asked again on every call.
    if (!shouldAccelerate_)
        shouldAccelerate_ = amber::boolValue(webView_->stringByEvaluatingJavaScriptFromString("shouldAccelerate()"));
    return shouldAccelerate_;
}

void AmberOverlayView::didAccelerate(const ui::Acceleration& a) {
    auto* engine = adView();
    if (!webView_ || !shouldAccelerate_ || !engine || !engine->isAccelerometerEnabled()) return;
    // A low-pass filter with weight 0.1 on the new sample: from rest, a steady 1.0 gives 0.1, then
    // 0.19, then 0.271.
    accelX_ = accelX_ * 0.9 + a.x * 0.1;
    accelY_ = accelY_ * 0.9 + a.y * 0.1;
    accelZ_ = accelZ_ * 0.9 + a.z * 0.1;
    webView_->stringByEvaluatingJavaScriptFromString(fnd::format("didAccelerate(%f,%f,%f)", accelX_, accelY_, accelZ_));
}

void AmberOverlayView::startAccelerometer(double interval) {
    auto* engine = adView();
    if (!engine || !engine->isAccelerometerEnabled()) return;
    accelerometer_ = ui::Accelerometer::sharedAccelerometer().addListener(
        [this](const ui::Acceleration& a) { didAccelerate(a); }, interval);
}

void AmberOverlayView::stopAccelerometer() { accelerometer_.reset(); }

void AmberOverlayView::loadingDone() {
    if (spinner_) spinner_->stopAnimating();
}

// ---- orientation ----

bool AmberOverlayView::shouldRotateToOrientation(ui::InterfaceOrientation o) const {
    // The current orientation and any value outside the four named ones are refused.
    if (orientation_ && o == *orientation_) return false;
    switch (o) {
        case ui::InterfaceOrientation::Portrait:
        case ui::InterfaceOrientation::PortraitUpsideDown:
        case ui::InterfaceOrientation::LandscapeLeft:
        case ui::InterfaceOrientation::LandscapeRight: return true;
    }
    return false;
}

gfx::AffineTransform AmberOverlayView::transformForOrientation() {
    switch (ui::Application::shared().statusBarOrientation()) {
        case ui::InterfaceOrientation::LandscapeLeft: return gfx::AffineTransform::makeRotation(4.712389);
        case ui::InterfaceOrientation::LandscapeRight: return gfx::AffineTransform::makeRotation(std::numbers::pi / 2);
        case ui::InterfaceOrientation::PortraitUpsideDown: return gfx::AffineTransform::makeRotation(-std::numbers::pi);
        // Portrait and any orientation not named above get no rotation.
        default: return gfx::AffineTransform::identity();
    }
}

void AmberOverlayView::updateWebOrientation() {
    if (!webView_) return;
    if (ui::isLandscape(ui::Application::shared().statusBarOrientation()))
        webView_->stringByEvaluatingJavaScriptFromString("document.body.setAttribute('orientation', 90);");
    else
        webView_->stringByEvaluatingJavaScriptFromString("document.body.removeAttribute('orientation');");
}

// ---- link routing ----

AmberLinkRoute AmberOverlayView::route(const std::string& text) {
    const AmberSettings& settings = AmberSettings::shared();
    const std::optional<fnd::URL> url = fnd::URL::parse(text);
    const std::string scheme = url ? fnd::toLower(url->scheme()) : std::string();
    const bool web = scheme == "http" || scheme == "https";
    // The click handler is checked before the general http(s) rule; on that host, a non-web scheme
    // is blocked.
    if (isOnHost(url, settings.adServerHost()) && fnd::hasPrefix(url->path(), "/handleClick.php5"))
        return web ? AmberLinkRoute::LoadClickHandler : AmberLinkRoute::Block;
    if (isOnHost(url, settings.mapHost())) return web ? AmberLinkRoute::OpenMap : AmberLinkRoute::Refuse;
    // itms: is refused before the store hosts are checked, so no store link of that scheme ever
    // opens.
    if (scheme == "itms") return AmberLinkRoute::Refuse;
    if (isOnHost(url, settings.storeHost()) || isOnHost(url, settings.storeContentHost()))
        return web ? AmberLinkRoute::OpenStore : AmberLinkRoute::Refuse;
    if (scheme == "sms") return AmberLinkRoute::RefuseAndSucceed;
    if (scheme == "tel") return AmberLinkRoute::RefuseCall;
    if (web || scheme == "about") return AmberLinkRoute::Load;
    if (scheme == "mailto") return AmberLinkRoute::ConfirmMail;
    return AmberLinkRoute::Block;
}

bool AmberOverlayView::webViewShouldStartLoadWithRequest(ui::WebView& view, const fnd::URLRequest& request,
                                                         ui::WebViewNavigationType) {
    // lastURL_ keeps the request only for routes that do not load it; the loading routes clear it
    // at once.
    willRoute();
    lastURL_ = request.url();
    std::string url = request.url().absoluteString();
    auto tellLeaving = [this] {
        if (auto* engine = adView())
            if (auto* d = engine->delegate()) d->applicationWillTerminateFromAd();
    };
    // Only the user's own touch leaves the application; the page's script goes nowhere.
    auto touched = [&] {
        // takeUserNavigation decides whether this load came from a touch; only a touched map,
        // store or mail link goes further.
        if (view.takeUserNavigation()) return true;
        fnd::logf("AmberSDK: not opening %s without a touch", request.url().stringWithoutCredentials().c_str());
        return false;
    };
    switch (route(url)) {
        case AmberLinkRoute::LoadClickHandler:
        case AmberLinkRoute::Load: lastURL_.reset(); return true;
        case AmberLinkRoute::OpenMap:
        case AmberLinkRoute::OpenStore: {
            if (!touched()) return false;
            // close() may release the overlay, so a strong reference keeps it alive until this
            // call returns.
            auto keep = sharedFromThis();
            // The delegate hears that the application is leaving before the system opens the URL.
            tellLeaving();
            ui::Application::shared().openURL(url);
            close();
            return false;
        }
        case AmberLinkRoute::Refuse: {
            fnd::logf("AmberSDK: not opening %s", request.url().stringWithoutCredentials().c_str());
            auto keep = sharedFromThis();
            close();
            return false;
        }
        case AmberLinkRoute::RefuseAndSucceed: {
            auto keep = sharedFromThis();
            closeForSuccess();
            return false;
        }
        case AmberLinkRoute::RefuseCall:
            // Nothing is dialled, but the spinner is stopped so the page does not look stuck
            // loading.
            loadingDone();
            lastURL_.reset();
            return false;
        case AmberLinkRoute::ConfirmMail:
            if (touched()) mail_.ask(url);
            return false;
        case AmberLinkRoute::Block:
            fnd::logf("AmberSDK: not opening %s", request.url().stringWithoutCredentials().c_str());
            return false;
    }
    return false;
}

}  // namespace korvane
