/*
 * Holds the public ad view's factories and delegate link, plus the constructors and tap handling
 * of the banner and interstitial kinds. adWithFrame maps a numeric type to a kind and a size,
 * while interstitialWithType accepts only the two full-screen types; both refuse a null delegate.
 * The delegate is a raw pointer kept beside a weak lifetime token, so a destroyed delegate reads
 * back as null. A tap on either kind first goes through the engine's showWebViewController, then
 * releases any previous overlay before opening the request.
 */
#include "AmberAdView.h"

#include "AmberBannerAdView.h"
#include "AmberIntersticialAdView.h"
#include "AmberOverlayView.h"
#include "fnd/Log.h"
#include "ui/Application.h"
#include "fnd/Strings.h"

namespace korvane {

AmberAdView::AmberAdView(const gfx::Rect& frame) : ui::View(frame) {}

// The weak token decides, not the pointer: once the delegate's lifetime ends this returns null,
// even though delegate_ still holds the old address.
AmberAdDelegate* AmberAdView::delegate() const { return delegateLifetime_.expired() ? nullptr : delegate_; }

void AmberAdView::setDelegate(AmberAdDelegate* delegate) {
    delegate_ = delegate;
    // A null delegate stores an empty token, which always reads as expired.
    delegateLifetime_ = delegate ? delegate->lifetime() : std::weak_ptr<const void>();
}

std::shared_ptr<AmberAdView> AmberAdView::adWithFrame(const gfx::Rect& frame, int type,
                                                      const std::optional<std::string>& apid,
                                                      AmberAdDelegate* delegate, bool loadAd, bool startTimer) {
    if (!delegate) {
        fnd::logLine("AmberSDK: Invalid delegate: delegate must not be nil");
        return nullptr;
    }
    // Types 1 and 2 keep the caller's frame, and type 3 keeps only the origin, so a frame at (10,
    // 20) gives 300 x 250 at (10, 20). Types 4 and 5 get an empty frame, and any other value, such
    // as 0 or 9, becomes a type 1 banner of 320 x 53.
    switch (type) {
        case 1:
        case 2: return AmberBannerAdView::make(frame, apid, type, delegate, loadAd, startTimer);
        case 3:
            return AmberBannerAdView::make(gfx::Rect(frame.origin.x, frame.origin.y, 300, 250), apid, type, delegate,
                                           loadAd, startTimer);
        case 4:
        case 5: return AmberIntersticialAdView::make(gfx::Rect(), apid, type, delegate, loadAd, startTimer);
        default:
            return AmberBannerAdView::make(gfx::Rect(frame.origin.x, frame.origin.y, 320, 53), apid, 1, delegate,
                                           loadAd, startTimer);
    }
}

std::shared_ptr<AmberAdView> AmberAdView::interstitialWithType(int type, const std::optional<std::string>& apid,
                                                               AmberAdDelegate* delegate, bool loadAd) {
    if (!delegate) {
        fnd::logLine("AmberSDK: Invalid delegate: delegate must not be nil");
        return nullptr;
    }
    if (type != 4 && type != 5) return nullptr;
    // startTimer is always false here, so an interstitial made this way never refreshes by itself.
    return AmberIntersticialAdView::make(gfx::Rect(), apid, type, delegate, loadAd, false);
}

std::string AmberAdView::version() {
    // Splitting "4.1.0-11.1.20.i" at '-' gives two parts, so "4.1.0" is returned. A version with
    // no hyphen, or with more than one, is returned whole.
    auto parts = fnd::split(kVersion, "-");
    return parts.size() == 2 ? parts[0] : std::string(kVersion);
}

// ---- the two kinds ----

std::shared_ptr<AmberBannerAdView> AmberBannerAdView::make(const gfx::Rect& frame, const std::optional<std::string>& apid,
                                                           int type, AmberAdDelegate* delegate, bool loadAd,
                                                           bool startTimer) {
    auto view = std::make_shared<AmberBannerAdView>(frame);
    // The view is made by make_shared before setUp runs, so it is already shared while it is set
    // up.
    view->setUp(apid, type, delegate, loadAd, startTimer, true);
    return view;
}

void AmberBannerAdView::showWebViewController(const fnd::URLRequest& request, AmberBasicAdView& contentView) {
    AmberGenericAdView::showWebViewController(request, contentView);
    releaseOverlay();
    // When the ad asks for the system browser, the URL opens there and no overlay is made; this
    // happens only after the engine's handling and the old overlay's release.
    if (openClickInBrowser()) {
        ui::Application::shared().openURL(request.url().absoluteString());
        return;
    }
    overlayView_ = makeOverlay(contentView);
    overlayView_->showWithRequest(request);
}

std::shared_ptr<AmberIntersticialAdView> AmberIntersticialAdView::make(const gfx::Rect& frame,
                                                                       const std::optional<std::string>& apid, int type,
                                                                       AmberAdDelegate* delegate, bool loadAd,
                                                                       bool startTimer) {
    auto view = std::make_shared<AmberIntersticialAdView>(frame);
    view->setUp(apid, type, delegate, loadAd, startTimer, true);
    return view;
}

// Unlike a banner, an interstitial always opens an overlay and never the system browser.
void AmberIntersticialAdView::showOverlayForOpenURL(const fnd::URLRequest& request, AmberBasicAdView& contentView) {
    AmberGenericAdView::showWebViewController(request, contentView);
    releaseOverlay();
    overlayView_ = makeOverlay(contentView);
    overlayView_->showWithRequest(request);
}

}  // namespace korvane
