/*
 * Implements the ad strip. make() builds it, adds the rotation view when the mediator bit is set,
 * and places subviews by the content mode. The frame comes from the type and the status bar
 * orientation, then shrinks to the banner's size. When the rotation fires a custom event, the
 * strip makes its own Coral or Indigo banner and hands it over on load; on failure it asks the
 * rotation to roll over. shownCoral_, pageCoral_ and pageIndigo_ keep older banners alive while
 * they are on show or their page is open, and the quiet and release helpers drop them afterwards.
 */
#include "Mediator/AdView.h"

#include "Mediator/MediatorAdapterEvent.h"
#include "Mediator/MediatorServices.h"
#include "Mediator/MediatorView.h"
#include "core/Preferences.h"
#include "fnd/Locale.h"
#include "fnd/Log.h"
#include "ui/Application.h"
#include "ui/ViewController.h"

namespace korvane {

std::shared_ptr<AdView> AdView::make(int type, int networks, AdViewDelegate* delegate, ui::ViewController* presenter) {
    auto view = std::make_shared<AdView>(type, networks, delegate, presenter);
    // The rotation view needs the strip's shared pointer: made once the strip is.
    if (networks & kMediator) view->initMediatorView();
    // Places the rotation view, and any other subview, by the content mode within the strip's
    // frame.
    view->layoutSubviews();
    return view;
}

// Starts at 1x1. adjustCurrentViewSize then sets the type's frame and resizes it to actualAdSize,
// which is 0x0 here because no banner or rotation view exists yet.
AdView::AdView(int type, int networks, AdViewDelegate* delegate, ui::ViewController* presenter)
    : ui::View(gfx::Rect(0, 0, 1, 1)), delegate_(delegate), type_(type), networks_(networks), presenter_(presenter) {
    setBackgroundColor(gfx::Color::clear());
    adjustCurrentViewSize();
    // Mask bit 1 (Khaki) has nothing to set up.
}

AdView::~AdView() {
    cancelPreviousRequests();
    if (timerForOpenAllocationAds_) timerForOpenAllocationAds_->invalidate();
    // Banners whose page is open keep this strip as delegate through these releases; the next two
    // lines detach them.
    releaseIndigoView();
    releaseCoral();
    releaseShownCoral();
    // A page still open closes to no one.
    if (pageIndigo_) pageIndigo_->setDelegate(nullptr);
    if (pageCoral_) pageCoral_->coralDelegate(nullptr);
    // Cleared before dropping this strip's reference, so any other holder of the rotation view
    // cannot call back into the destroyed strip.
    if (mediatorView_) mediatorView_->setDelegate(nullptr);
    mediatorView_.reset();
    presenter_ = nullptr;
}

// Gets the rotation view with this strip as its delegate and adds it as a subview.
void AdView::initMediatorView() {
    mediatorView_ = MediatorView::requestMediatorViewWithDelegate(this);
    addSubview(mediatorView_);
}

// Heights per type: 250 for the rectangle, 66 for the tablet strip and 60 for any other type,
// matching the frames adjustCurrentViewSize sets.
double AdView::adViewMaxHeightForType(int type) {
    if (type == kRectangle) return 250;
    if (type == kTabletStrip) return 66;
    return 60;
}

// The frame origin is reset to 0,0. For example, a phone strip is 320x60 in portrait and 480x60 in
// landscape; an unknown type keeps its frame. The final layoutWithSize shrinks the frame to the
// banner's actual size.
void AdView::adjustCurrentViewSize() {
    const auto o = ui::Application::shared().statusBarOrientation();
    const bool portrait = o == ui::InterfaceOrientation::Portrait || o == ui::InterfaceOrientation::PortraitUpsideDown;
    switch (type_) {
    case kPhoneStrip: setFrame(gfx::Rect(0, 0, portrait ? 320 : 480, 60)); break;
    case kWideStrip: setFrame(gfx::Rect(0, 0, 468, 60)); break;
    case kTabletStrip: setFrame(gfx::Rect(0, 0, portrait ? 768 : 1024, 66)); break;
    case kRectangle: setFrame(gfx::Rect(0, 0, 300, 250)); break;
    default: break;
    }
    layoutWithSize(actualAdSize(), false);
}

// Banners the strip makes itself are always 320x50; otherwise the rotation view's ad size is used,
// or 0x0 with no rotation view.
gfx::Size AdView::actualAdSize() const {
    if (currentAdNetwork_ == kCoral || currentAdNetwork_ == kIndigo) return gfx::Size(320, 50);
    return mediatorView_ ? mediatorView_->actualAdSize() : gfx::Size(0, 0);
}

// Takes the size from the rotation view alone, whichever network is current.
void AdView::layout() { layoutWithSize(mediatorView_ ? mediatorView_->actualAdSize() : gfx::Size(0, 0), false); }

namespace {

// Where a rectangle of size (w, h) goes inside W x H by the content mode.
gfx::Point placed(ui::ContentMode mode, double W, double H, double w, double h) {
    using M = ui::ContentMode;
    // Offsets relative to the outer rectangle's top-left corner. Example: BottomRight with W=320,
    // H=60, w=320, h=50 gives (0,10); modes not listed give the origin.
    switch (mode) {
    case M::Top: return {(W - w) / 2, 0};
    case M::Bottom: return {(W - w) / 2, H - h};
    case M::Left: return {0, (H - h) / 2};
    case M::Right: return {W - w, (H - h) / 2};
    case M::TopLeft: return {0, 0};
    case M::TopRight: return {W - w, 0};
    case M::BottomLeft: return {0, H - h};
    case M::BottomRight: return {W - w, H - h};
    default: return {0, 0};
    }
}

}  // namespace

// The origin is computed inside the current frame and, for BottomRight only, shifted by the
// frame's own origin, so the bottom-right corner stays put. Example: frame (0,400,480,60) resized
// to 320x50 gives (160,410,320,50). Other modes use the offset itself as the new origin.
void AdView::layoutWithSize(const gfx::Size& size, bool animated) {
    const gfx::Rect f = frame();
    gfx::Point origin = placed(contentMode(), f.size.width, f.size.height, size.width, size.height);
    if (contentMode() == ui::ContentMode::BottomRight) {
        origin.x += f.origin.x;
        origin.y += f.origin.y;
    }
    const gfx::Rect target(origin, size);
    // Animates only from a frame with non-zero width and height; a strip with no size yet jumps
    // straight to its target.
    if (animated && f.size.width != 0 && f.size.height != 0) {
        ui::View::animate(kResizeDuration, [this, target] { setFrame(target); });
    } else {
        setFrame(target);
    }
}

// A zero-width or zero-height strip pins that axis to 0. Example: bounds 0x0 and a 320x50 subview
// in BottomRight give (0,0) rather than (-320,-50).
gfx::Rect AdView::layoutRect(const gfx::Rect& rect) const {
    const gfx::Size s = bounds().size;
    gfx::Point p = placed(contentMode(), s.width, s.height, rect.size.width, rect.size.height);
    if (s.width == 0) p.x = 0;
    if (s.height == 0) p.y = 0;
    return gfx::Rect(p, rect.size);
}

void AdView::layoutSubviews() {
    // Each subview keeps its own size and only moves.
    for (const auto& v : subviews()) v->setFrame(layoutRect(v->frame()));
}

void AdView::setContentMode(ui::ContentMode mode) {
    ui::View::setContentMode(mode);
    layoutSubviews();
}

// Undoes pause(): both Coral banners are told they appear again, and the rotation view accepts ad
// requests again.
void AdView::resume() {
    if (shownCoral_) shownCoral_->viewWillAppear();
    if (coralView_) coralView_->viewWillAppear();
    if (mediatorView_) mediatorView_->doNotIgnoreNewAdRequests();
}

void AdView::pause() {
    if (shownCoral_) shownCoral_->viewWillDisappear();
    if (coralView_) coralView_->viewWillDisappear();
    if (mediatorView_) mediatorView_->ignoreNewAdRequests();
}

void AdView::refreshAd() {
    if (mediatorView_) mediatorView_->requestFreshAd();
}

void AdView::rotateToOrientation(int orientation) {
    // The rotation view resizes for the orientation first, so layout() reads its new ad size.
    if (mediatorView_) mediatorView_->rotateToOrientationAndResize(orientation);
    layout();
}

void AdView::cancelPreviousRequests() {
    // Drops the delayed calls queued by showAdsAfterDelay and hideAdsAfterDelay, which are keyed
    // by this strip and these names.
    fnd::RunLoop::current().cancelPerformRequests(this, "showAds");
    fnd::RunLoop::current().cancelPerformRequests(this, "hideAds");
}

// Does nothing when already visible, so repeated calls neither restart the slide nor request
// another ad. Animated, the strip starts at the parent's bottom edge and rises by its own height;
// in a 480-high parent a 50-high strip goes from y=480 to y=430. Either way it ends flush with the
// parent's bottom, then resumes and asks for a fresh ad.
void AdView::showAdsWithAnimated(bool animated) {
    if (!isHidden()) return;
    setHidden(false);
    const double superHeight = superview() ? superview()->frame().size.height : 0;
    gfx::Rect f = frame();
    if (animated) {
        f.origin.y = superHeight;
        setFrame(f);
        f.origin.y -= f.size.height;
        ui::View::animate(kAnimatedShowHideDuration, [this, f] { setFrame(f); });
    } else {
        f.origin.y = superHeight - f.size.height;
        setFrame(f);
    }
    resume();
    refreshAd();
}

void AdView::hideAdsWithAnimated(bool animated) {
    if (isHidden()) return;
    // Paused before sliding, so no ad is requested while it goes out.
    pause();
    if (!animated) {
        setHidden(true);
        return;
    }
    gfx::Rect f = frame();
    // Without a superview the y is kept, so the animation moves nothing before hiding.
    f.origin.y = superview() ? superview()->frame().size.height : f.origin.y;
    std::weak_ptr<ui::View> weak = weak_from_this();
    // Hidden only when the slide completes; the weak pointer lets the completion skip a strip
    // already destroyed.
    ui::View::animate(kAnimatedShowHideDuration, [this, f] { setFrame(f); }, [weak](bool) {
        if (auto v = weak.lock()) v->setHidden(true);
    });
}

void AdView::showAdsAfterDelay(double seconds) {
    std::weak_ptr<ui::View> weak = weak_from_this();
    // Holds only a weak pointer, so the pending call does not keep the strip alive and does
    // nothing once it is gone.
    fnd::RunLoop::current().performAfterDelay(this, "showAds", seconds, [weak] {
        if (auto v = std::static_pointer_cast<AdView>(weak.lock())) v->showAds();
    });
}

void AdView::hideAdsAfterDelay(double seconds) {
    std::weak_ptr<ui::View> weak = weak_from_this();
    fnd::RunLoop::current().performAfterDelay(this, "hideAds", seconds, [weak] {
        if (auto v = std::static_pointer_cast<AdView>(weak.lock())) v->hideAds();
    });
}

// ---- Coral and Indigo ----

void AdView::initCoral() {
    // This turn's Coral banner at the fixed 320x50 size; its answer comes through requestAdSuccess
    // or requestAdFail.
    coralView_ = std::make_shared<CoralView>();
    coralView_->coralDelegate(this);
    coralView_->start();
    coralView_->setFrame(gfx::Rect(0, 0, 320, 50));
}

void AdView::releaseCoral() {
    if (!coralView_) return;
    auto coral = std::move(coralView_);
    coral->viewWillDisappear();
    // With its page open it stays that page's listener.
    if (coral != pageCoral_) coral->coralDelegate(nullptr);
}

void AdView::releaseShownCoral() {
    if (!shownCoral_) return;
    auto coral = std::move(shownCoral_);
    coral->viewWillDisappear();
    // With its page open it stays that page's listener.
    if (coral != pageCoral_) coral->coralDelegate(nullptr);
}

bool AdView::onShow(const ui::View* banner) const {
    // True only for the view the rotation holds under the banner tag, that is, the banner on
    // screen; a null banner or no rotation view gives false.
    return banner && mediatorView_ && mediatorView_->viewWithTag(MediatorView::kBannerTag) == banner;
}

void AdView::quietLeftoverCoral() {
    // With its page open a banner stays that page's listener: it goes quiet once the page closes.
    if (shownCoral_ && !onShow(shownCoral_->view().get())) {
        // Leaves shownCoral_ either way; with its page open it is not retired here, and
        // coralBrowserDidClose detaches it later.
        auto replaced = std::move(shownCoral_);
        if (replaced != pageCoral_) replaced->retire();
    }
    // This turn's banner, still loading, is no leftover.
    if (!coralView_ || coralView_ == pageCoral_ || currentAdNetwork_ == kCoral || onShow(coralView_->view().get()))
        return;
    // Example: after the rotation shows its own ad, currentAdNetwork_ is kMediator and this banner
    // is not on show, so it is retired.
    coralView_->retire();
}

void AdView::initIndigoView() {
    // Answers reach the strip through the indigoBannerView callbacks below.
    indigoView_ = std::make_shared<IndigoBannerView>(gfx::Rect(0, 0, 320, 50));
    indigoView_->setDelegate(this);
}

void AdView::releaseIndigoView() {
    if (!indigoView_) return;
    auto indigo = std::move(indigoView_);
    indigo->removeFromSuperview();
    // With its page open it stays that page's listener.
    if (indigo != pageIndigo_) indigo->setDelegate(nullptr);
}

void AdView::replaceWithCoral() {
    // An Indigo banner on show keeps the strip, and takes taps, until the Coral banner comes, but
    // asks for nothing more: the rotation brings the next ad.
    if (indigoView_) {
        if (onShow(indigoView_.get())) indigoView_->stopRefreshing();
        else releaseIndigoView();
    }
    // The banner on show keeps the strip, and takes taps, until the new one comes; one that never
    // came goes now.
    if (coralView_ && onShow(coralView_->view().get())) {
        // Any older shown banner goes first, so at most one earlier Coral banner stays on show.
        releaseShownCoral();
        shownCoral_ = std::move(coralView_);
        shownCoral_->keepOnShow();
    } else {
        releaseCoral();
    }
    // A fresh banner is always made; marking Coral as current makes the Indigo callbacks ignore
    // late answers.
    initCoral();
    if (coralView_) coralView_->viewWillAppear();
    currentAdNetwork_ = kCoral;
}

void AdView::quietLeftoverIndigo() {
    // Kept while Indigo is current or its banner is on show.
    if (indigoView_ && currentAdNetwork_ != kIndigo && !onShow(indigoView_.get())) releaseIndigoView();
}

void AdView::replaceWithIndigo() {
    // Unlike Coral, the previous Indigo banner leaves the screen at once, even while on show.
    releaseIndigoView();
    initIndigoView();
    currentAdNetwork_ = kIndigo;
}

void AdView::customCoral() {
    // Without the Coral bit in the strip's networks, the rotation view is asked to roll over
    // instead.
    if (networks_ & kCoral) replaceWithCoral();
    else if (mediatorView_) mediatorView_->rollOver();
}

void AdView::customCoralJa() {
    // Coral only under a Japanese locale; with language "en" the rotation rolls over even when the
    // Coral bit is set.
    if ((networks_ & kCoral) && fnd::currentLocale().languageCode == "ja") replaceWithCoral();
    else if (mediatorView_) mediatorView_->rollOver();
}

void AdView::customIndigo() {
    // The Indigo banner on show asks again itself: it keeps its ad, and takes taps, until the
    // new one comes, where a new banner would leave the strip empty meanwhile.
    if (currentAdNetwork_ == kIndigo && indigoView_ && indigoView_->isBannerLoaded() && mediatorView_ &&
        mediatorView_->viewWithTag(MediatorView::kBannerTag) == indigoView_.get()) {
        indigoView_->requestAd();
        return;
    }
    // Reached when another network is current, no banner is loaded, or the banner is not on show.
    replaceWithIndigo();
}

bool AdView::mediatorCustomEvent(const std::string& name, MediatorView&) {
    if (name == "customCoral") customCoral();
    else if (name == "customCoralJa") customCoralJa();
    else if (name == "customIndigo") customIndigo();
    else if (name == "customSaffron" || name == "customSaffronJa") {
        // Saffron has no client here: the event does nothing.
    } else {
        // Returns false only for a name it does not know.
        return false;
    }
    return true;
}

std::vector<std::string> AdView::adKey() {
    // The page URL is built from the image server and "/apps/<page id>.html". An empty key results
    // when that URL cannot be formed; otherwise the key is the URL, the site id and the zone id.
    auto page = mediatorServiceURL(Preferences::kCoralImageServerURLKey,
                                   "/apps/" + mediatorSetting(Preferences::kCoralPageIdKey) + ".html");
    if (!page) return {};
    return {page->absoluteString(), mediatorSetting(Preferences::kCoralSiteIdKey),
            mediatorSetting(Preferences::kCoralZoneIdKey)};
}

void AdView::requestAdSuccess(CoralView& banner) {
    // Answers from any banner but this turn's are ignored.
    if (&banner != coralView_.get()) return;
    if (mediatorView_) {
        mediatorView_->resizeWithSize(gfx::Size(320, 50));
        mediatorView_->replaceBannerViewWith(coralView_->view());
    }
    // The strip takes the banner's 320x50 size before the older Coral and Indigo banners go quiet.
    layoutWithSize(gfx::Size(320, 50), false);
    quietLeftoverCoral();
    quietLeftoverIndigo();
}

void AdView::requestAdFail(CoralView& banner) {
    // Only this turn's banner failing moves the rotation on.
    if (&banner == coralView_.get() && mediatorView_) mediatorView_->rollOver();
}

void AdView::coralBrowserWillOpen(CoralView& banner) {
    // Keeps the banner alive as pageCoral_ while its page is open.
    pageCoral_ = std::static_pointer_cast<CoralView>(banner.shared_from_this());
    bannerPageWillOpen();
}

void AdView::coralBrowserDidClose(CoralView& banner) {
    // Only the banner whose page was open counts. If it is still this turn's or the shown banner,
    // the leftover check runs, because a banner held back by the open page may now be retired.
    if (&banner != pageCoral_.get()) return;
    // Replaced meanwhile: it goes now (it keeps itself to the end of its call).
    if (auto closed = std::move(pageCoral_); closed != coralView_ && closed != shownCoral_) closed->coralDelegate(nullptr);
    else quietLeftoverCoral();
    bannerPageDidClose();
}

std::optional<std::string> AdView::publisherIdForIndigoBannerView(IndigoBannerView&) {
    // Read from the app's settings on each call.
    return mediatorSetting(Preferences::kIndigoPublisherIdKey);
}

void AdView::indigoBannerViewDidLoadIndigoAd(IndigoBannerView& banner) {
    // An answer an earlier turn's banner was still waiting for takes no turn.
    if (&banner != indigoView_.get() || currentAdNetwork_ != kIndigo) return;
    fnd::logLine("Indigo: did load ad");
    if (mediatorView_) {
        // The loaded banner replaces the rotation's banner at 320x50, and older Coral banners go
        // quiet.
        mediatorView_->resizeWithSize(gfx::Size(320, 50));
        mediatorView_->replaceBannerViewWith(std::static_pointer_cast<ui::View>(banner.sharedFromThis()));
    }
    layoutWithSize(gfx::Size(320, 50), false);
    quietLeftoverCoral();
}

void AdView::indigoBannerViewDidFailToReceiveAdWithError(IndigoBannerView& banner, const fnd::Error& error) {
    // Same guard as a load: only the current Indigo banner's failure rolls over.
    if (&banner != indigoView_.get() || currentAdNetwork_ != kIndigo) return;
    fnd::logLine("Indigo: did fail to load ad: " + error.localizedDescription());
    if (mediatorView_) mediatorView_->rollOver();
}

void AdView::indigoBannerViewWillPresentPage(IndigoBannerView& banner) {
    // Kept alive as pageIndigo_ until its action finishes.
    pageIndigo_ = std::static_pointer_cast<IndigoBannerView>(banner.sharedFromThis());
    bannerPageWillOpen();
}

void AdView::indigoBannerViewActionDidFinish(IndigoBannerView& banner) {
    if (&banner != pageIndigo_.get()) return;
    // Replaced meanwhile: it goes now (it keeps itself to the end of its call).
    if (auto closed = std::move(pageIndigo_); closed != indigoView_) closed->setDelegate(nullptr);
    bannerPageDidClose();
}

void AdView::bannerPageWillOpen() {
    // Takes the hold only once, so a second page opening adds no hold and no second open notice.
    if (bannerPageHold_) return;
    // Without a rotation view, a hold on nothing is made, so bannerPageDidClose still finds one to
    // release.
    bannerPageHold_ =
        mediatorView_ ? mediatorView_->holdForFullScreen() : std::make_unique<MediatorFullScreenHold>(nullptr);
    mediatorWillPresentFullScreenModal();
}

void AdView::bannerPageDidClose() {
    // Moved out first, so a repeated close finds no hold and notifies nothing; the delegate hears
    // of the close before the hold is released.
    auto hold = std::move(bannerPageHold_);
    if (!hold) return;
    mediatorDidDismissFullScreenModal();
    hold->release();
}

// ---- MediatorDelegate ----

std::string AdView::mediatorApplicationKey() { return Preferences::getMediatorKey(); }

std::optional<int> AdView::mediatorCurrentOrientation() {
    // No orientation without a presenter.
    if (!presenter_) return std::nullopt;
    return static_cast<int>(presenter_->interfaceOrientation());
}

void AdView::mediatorDidReceiveAd(MediatorView& view) {
    // The ad is rotated to the presenter's orientation before layout reads its size.
    if (presenter_) view.rotateToOrientationAndResize(static_cast<int>(presenter_->interfaceOrientation()));
    layout();
    // The strip's own banners give way: the Indigo one if Indigo was current, and this turn's
    // Coral one if either network was current.
    if (currentAdNetwork_ == kIndigo) releaseIndigoView();
    // A Coral banner from an earlier turn goes too, with the current one.
    if (currentAdNetwork_ == kIndigo || currentAdNetwork_ == kCoral) releaseCoral();
    currentAdNetwork_ = kMediator;
}

void AdView::mediatorDidAnimateToNewAdIn(MediatorView&) {
    // A banner held back by an open page may take the strip only now.
    quietLeftoverCoral();
    quietLeftoverIndigo();
}

void AdView::mediatorWillPresentFullScreenModal() {
    // Banner pages reach this through bannerPageWillOpen as well as the rotation's own pages.
    if (delegate_) delegate_->adViewWillOpenContent(*this);
}

void AdView::mediatorDidDismissFullScreenModal() {
    if (delegate_) delegate_->adViewDidCloseContent(*this);
}

}  // namespace korvane
