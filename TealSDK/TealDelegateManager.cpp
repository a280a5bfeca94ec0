/*
 * Keeps an ordered list of listener registrations and fans each ad event out to them on the main
 * thread. Each container holds a banner face, an interstitial face and the object handed back to
 * each. Listeners are compared by their complete-object address, so either face finds the same
 * registration. Every event goes through callActiveSelectors, which moves to the main thread,
 * walks a snapshot, and skips registrations that are disabled or were removed meanwhile.
 */
#include "TealDelegateManager.h"

#include "TealStatistics.h"
#include "fnd/RunLoop.h"

namespace korvane {

const void* TealDelegateContainer::delegate() const {
    // Either face yields the same address, so the banner-first order only matters when one face is
    // null.
    if (bannerDelegate_) return TealDelegateManager::identity(bannerDelegate_);
    return TealDelegateManager::identity(interstitialDelegate_);
}

std::shared_ptr<TealDelegateContainer> TealDelegateManager::add(std::shared_ptr<TealDelegateContainer> container) {
    delegates_.push_back(container);
    return container;
}

std::shared_ptr<TealDelegateContainer> TealDelegateManager::addDelegate(TealBannerViewDelegate* delegate,
                                                                       TealBannerView* object) {
    // The cross-cast gives the interstitial face when the listener also implements it, else null;
    // the interstitial object stays null, so such a listener's interstitial calls receive a null
    // ad.
    return add(std::make_shared<TealDelegateContainer>(delegate, dynamic_cast<TealInterstitialDelegate*>(delegate),
                                                       object, nullptr));
}

std::shared_ptr<TealDelegateContainer> TealDelegateManager::addDelegate(TealInterstitialDelegate* delegate,
                                                                       TealInterstitial* object) {
    return add(std::make_shared<TealDelegateContainer>(dynamic_cast<TealBannerViewDelegate*>(delegate), delegate,
                                                       nullptr, object));
}

// Only the first matching registration goes; a null or unknown identity changes nothing.
void TealDelegateManager::removeDelegate(const void* identity) {
    if (!identity) return;
    for (auto it = delegates_.begin(); it != delegates_.end(); ++it) {
        if ((*it)->delegate() == identity) {
            delegates_.erase(it);
            return;
        }
    }
}

std::shared_ptr<TealDelegateContainer> TealDelegateManager::containerForDelegate(const void* identity) const {
    // A null identity never matches, so the result is null.
    for (const auto& c : delegates_)
        if (identity && c->delegate() == identity) return c;
    return nullptr;
}

std::shared_ptr<TealDelegateContainer> TealDelegateManager::publisherDelegateContainer() const {
    // Returns the earliest registration not marked internal, or null when every one is internal or
    // the list is empty.
    for (const auto& c : delegates_)
        if (!c->isInternal()) return c;
    return nullptr;
}

void TealDelegateManager::didReceiveAd() { callActiveSelectors(Event::DidReceiveAd, nullptr); }
void TealDelegateManager::didFailToReceiveAdWithError(const fnd::Error& error) {
    callActiveSelectors(Event::DidFail, &error);
}
void TealDelegateManager::willPresentScreen() { callActiveSelectors(Event::WillPresent, nullptr); }
void TealDelegateManager::willDismissScreen() { callActiveSelectors(Event::WillDismiss, nullptr); }
void TealDelegateManager::didDismissScreen() { callActiveSelectors(Event::DidDismiss, nullptr); }
void TealDelegateManager::willLeaveApplication() {
    callActiveSelectors(Event::WillLeave, nullptr);
    // The statistics note runs after every listener has heard the event, on the main thread, with
    // the caller waiting.
    auto leave = [] {
        TealStatistics& stats = TealStatistics::sharedStatistics();
        if (stats.isTimingClick()) stats.setClickBackgroundedApp();
    };
    if (fnd::RunLoop::isMainThread())
        leave();
    else
        fnd::RunLoop::main().postAndWait(leave);
}

void TealDelegateManager::callActiveSelectors(Event event, const fnd::Error* error) {
    if (!fnd::RunLoop::isMainThread()) {
        // Capturing event and error by reference holds because the caller blocks until this rerun
        // finishes.
        fnd::RunLoop::main().postAndWait([&] { callActiveSelectors(event, error); });
        return;
    }
    // Null when the manager is not owned by a shared_ptr; otherwise keeps it alive if a listener
    // drops the last other owner during the loop.
    std::shared_ptr<TealDelegateManager> keep = weak_from_this().lock();
    // A listener may change the registrations while it hears the event: walk a copy, and skip
    // those removed meanwhile.
    std::vector<std::shared_ptr<TealDelegateContainer>> snapshot = delegates_;
    for (const auto& c : snapshot) {
        if (c->isDisabled()) continue;
        bool stillThere = false;
        // A linear search per container, so n registrations cost up to n*n comparisons.
        for (const auto& d : delegates_) stillThere = stillThere || d == c;
        if (!stillThere) continue;
        TealBannerViewDelegate* b = c->bannerDelegate();
        TealInterstitialDelegate* i = c->interstitialDelegate();
        TealBannerView* bo = c->bannerObject();
        TealInterstitial* io = c->interstitialObject();
        switch (event) {
        case Event::DidReceiveAd:
            // Example: a listener registered for a banner that also implements the interstitial
            // delegate gets adViewDidReceiveAd(view), then interstitialDidReceiveAd(nullptr).
            if (b) b->adViewDidReceiveAd(bo);
            if (i) i->interstitialDidReceiveAd(io);
            break;
        case Event::DidFail:
            // error is non-null only for DidFail, whose caller passes the address of its argument.
            if (b) b->adViewDidFailToReceiveAdWithError(bo, *error);
            if (i) i->interstitialDidFailToReceiveAdWithError(io, *error);
            break;
        case Event::WillPresent:
            if (b) b->adViewWillPresentScreen(bo);
            if (i) i->interstitialWillPresentScreen(io);
            break;
        case Event::WillDismiss:
            if (b) b->adViewWillDismissScreen(bo);
            if (i) i->interstitialWillDismissScreen(io);
            break;
        case Event::DidDismiss:
            if (b) b->adViewDidDismissScreen(bo);
            if (i) i->interstitialDidDismissScreen(io);
            break;
        case Event::WillLeave:
            if (b) b->adViewWillLeaveApplication(bo);
            if (i) i->interstitialWillLeaveApplication(io);
            break;
        }
    }
}

}  // namespace korvane
