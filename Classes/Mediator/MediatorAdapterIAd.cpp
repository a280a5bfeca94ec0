/*
 * Wraps the platform's own ad banner. The banner view reports its results on a later run-loop
 * turn, and the adapter passes them to the rotation view, sizing the banner for the current
 * orientation. load registers the adapter only where isAvailable is true.
 */
#include "Mediator/MediatorAdapterIAd.h"

#include "Mediator/MediatorAdNetworkRegistry.h"
#include "fnd/RunLoop.h"
#include "ui/Device.h"

namespace korvane {

MediatorPlatformBannerView::MediatorPlatformBannerView(const gfx::Rect& frame) : ui::View(frame) {}

// Pending delayed calls tagged with this view are cancelled, so none runs after it is gone.
MediatorPlatformBannerView::~MediatorPlatformBannerView() { fnd::RunLoop::current().cancelPerformRequests(this); }

void MediatorPlatformBannerView::setDelegate(MediatorPlatformBannerDelegate* delegate) {
    delegate_ = delegate;
    // Any callback still pending from an earlier delegate is dropped, so each setDelegate
    // schedules at most one.
    fnd::RunLoop::current().cancelPerformRequests(this);
    if (!delegate) return;
    // The delayed call holds only a weak pointer. If the view is gone when it runs, nothing
    // happens, and a delegate cleared in the meantime is also skipped.
    std::weak_ptr<ui::View> weak = weak_from_this();
    fnd::RunLoop::current().performAfterDelay(this, "noInventory", 0, [weak] {
        auto self = std::static_pointer_cast<MediatorPlatformBannerView>(weak.lock());
        if (self && self->delegate_)
            self->delegate_->bannerViewDidFailToReceiveAd(*self, fnd::Error{"ADErrorDomain", 3, {}});
    });
}

bool MediatorAdapterIAd::load() {
    if (!MediatorPlatformBannerView::isAvailable()) return false;
    // Registration happens only when the banner exists. Where it does not, this network type has
    // no registered adapter.
    MediatorAdNetworkRegistry::sharedRegistry().registerClass(MediatorAdapterClass::of<MediatorAdapterIAd>());
    return true;
}

MediatorAdapterIAd::~MediatorAdapterIAd() {
    if (auto* b = banner()) b->setDelegate(nullptr);
}

const char* MediatorAdapterIAd::sizeIdentifierFor(int orientation) {
    // Orientation values 3 and 4 select the landscape size, and every other value selects
    // portrait.
    return orientation == 3 || orientation == 4 ? MediatorPlatformBannerView::kSizeIdentifierLandscape
                                                : MediatorPlatformBannerView::kSizeIdentifierPortrait;
}

MediatorPlatformBannerView* MediatorAdapterIAd::banner() const {
    return dynamic_cast<MediatorPlatformBannerView*>(adNetworkView().get());
}

void MediatorAdapterIAd::getAd() {
    auto b = std::make_shared<MediatorPlatformBannerView>(gfx::Rect());
    std::optional<int> orientation = mediatorDelegate() ? mediatorDelegate()->mediatorCurrentOrientation() : std::nullopt;
    // If the host does not report an orientation, the device's orientation is used.
    if (!orientation) orientation = static_cast<int>(ui::Device::currentDevice().orientation());
    b->setCurrentContentSizeIdentifier(sizeIdentifierFor(*orientation));
    // The view is installed before the delegate is set. The delayed callback can then find the
    // banner through adNetworkView.
    setAdNetworkView(b);
    b->setDelegate(this);
}

void MediatorAdapterIAd::stopBeingDelegate() {
    if (auto* b = banner()) b->setDelegate(nullptr);
}

void MediatorAdapterIAd::rotateToOrientation(int orientation) {
    auto* b = banner();
    if (!b) return;
    b->setCurrentContentSizeIdentifier(sizeIdentifierFor(orientation));
    // The origin is reset to the top-left while the size is kept, so the resized banner sits at
    // the strip's corner.
    b->setFrame(gfx::Rect(gfx::Point(0, 0), b->frame().size));
}

void MediatorAdapterIAd::bannerViewDidLoadAd(MediatorPlatformBannerView& banner) {
    banner.setFrame(gfx::Rect(gfx::Point(0, 0), banner.frame().size));
    if (mediatorView()) mediatorView()->adapterDidReceiveAdView(*this, adNetworkView());
}

void MediatorAdapterIAd::bannerViewDidFailToReceiveAd(MediatorPlatformBannerView&, const fnd::Error& error) {
    // This keeps the adapter alive through adapterDidFailAd, in case the view releases it there.
    auto keep = shared_from_this();
    if (mediatorView()) mediatorView()->adapterDidFailAd(*this, error);
}

bool MediatorAdapterIAd::bannerViewActionShouldBegin(MediatorPlatformBannerView&, bool) {
    // The host is always told about the full-screen modal, and the action is always allowed.
    // bannerViewActionDidFinish sends the matching dismissal.
    helperNotifyDelegateOfFullScreenModal();
    return true;
}

void MediatorAdapterIAd::bannerViewActionDidFinish(MediatorPlatformBannerView&) {
    helperNotifyDelegateOfFullScreenModalDismissal();
}

}  // namespace korvane
