#pragma once
#include <memory>
#include <optional>
#include <vector>

#include "fnd/Error.h"

namespace korvane {

class TealBannerView;
class TealInterstitial;

// Hears about a banner. Every operation is optional (the defaults do nothing). Not owned.
class TealBannerViewDelegate {
public:
    virtual ~TealBannerViewDelegate() = default;
    virtual void adViewDidReceiveAd(TealBannerView* /*view*/) {}
    virtual void adViewDidFailToReceiveAdWithError(TealBannerView* /*view*/, const fnd::Error& /*error*/) {}
    virtual void adViewWillPresentScreen(TealBannerView* /*view*/) {}
    virtual void adViewWillDismissScreen(TealBannerView* /*view*/) {}
    virtual void adViewDidDismissScreen(TealBannerView* /*view*/) {}
    virtual void adViewWillLeaveApplication(TealBannerView* /*view*/) {}
};

// Hears about an interstitial. Every operation is optional. Not owned.
class TealInterstitialDelegate {
public:
    virtual ~TealInterstitialDelegate() = default;
    virtual void interstitialWillLeaveApplication(TealInterstitial* /*ad*/) {}
    virtual void interstitialDidDismissScreen(TealInterstitial* /*ad*/) {}
    virtual void interstitialWillDismissScreen(TealInterstitial* /*ad*/) {}
    virtual void interstitialWillPresentScreen(TealInterstitial* /*ad*/) {}
    virtual void interstitialDidFailToReceiveAdWithError(TealInterstitial* /*ad*/, const fnd::Error& /*error*/) {}
    virtual void interstitialDidReceiveAd(TealInterstitial* /*ad*/) {}
};

// One registration of a listener: the listener (not owned), the public object handed back to it
// as the first argument (one of the two, not owned), and whether it is skipped or the SDK's own.
class TealDelegateContainer {
public:
    TealDelegateContainer(TealBannerViewDelegate* banner, TealInterstitialDelegate* interstitial,
                          TealBannerView* bannerObject, TealInterstitial* interstitialObject)
        : bannerDelegate_(banner), interstitialDelegate_(interstitial),
          bannerObject_(bannerObject), interstitialObject_(interstitialObject) {}

    // The listener's identity: the address of the whole object behind either face.
    const void* delegate() const;
    TealBannerViewDelegate* bannerDelegate() const { return bannerDelegate_; }
    TealInterstitialDelegate* interstitialDelegate() const { return interstitialDelegate_; }
    TealBannerView* bannerObject() const { return bannerObject_; }
    TealInterstitial* interstitialObject() const { return interstitialObject_; }
    bool isDisabled() const { return disabled_; }
    void setDisabled(bool disabled) { disabled_ = disabled; }
    bool isInternal() const { return internal_; }
    void setInternal(bool internal) { internal_ = internal; }

private:
    TealBannerViewDelegate* bannerDelegate_;
    TealInterstitialDelegate* interstitialDelegate_;
    TealBannerView* bannerObject_;
    TealInterstitial* interstitialObject_;
    bool disabled_ = false;
    bool internal_ = false;
};

// The listeners of one ad, in registration order, and the fan-out of the six ad events to them.
// An event raised off the main thread is carried to the main thread, waiting, before any
// listener hears it. A listener may unregister (or register another) while it hears an event,
// and may even end the ad: a manager made with std::make_shared stays alive until the fan-out ends.
class TealDelegateManager : public std::enable_shared_from_this<TealDelegateManager> {
public:
    // Registers a listener for the object. A listener that is both kinds of delegate hears
    // both kinds of call, the banner's first.
    std::shared_ptr<TealDelegateContainer> addDelegate(TealBannerViewDelegate* delegate, TealBannerView* object);
    std::shared_ptr<TealDelegateContainer> addDelegate(TealInterstitialDelegate* delegate, TealInterstitial* object);
    // Removes the first registration of that very listener (by either face).
    void removeDelegate(const TealBannerViewDelegate* delegate) { removeDelegate(identity(delegate)); }
    void removeDelegate(const TealInterstitialDelegate* delegate) { removeDelegate(identity(delegate)); }
    void removeDelegate(const void* identity);
    std::shared_ptr<TealDelegateContainer> containerForDelegate(const void* identity) const;
    // The first registration that is not the SDK's own.
    std::shared_ptr<TealDelegateContainer> publisherDelegateContainer() const;
    const std::vector<std::shared_ptr<TealDelegateContainer>>& delegateContainers() const { return delegates_; }

    void didReceiveAd();
    void didFailToReceiveAdWithError(const fnd::Error& error);
    void willPresentScreen();
    void willDismissScreen();
    void didDismissScreen();
    // Also notes a click that sent the application away while one is being timed.
    void willLeaveApplication();

    // The whole listener behind a face (null for none).
    static const void* identity(const TealBannerViewDelegate* d) { return d ? dynamic_cast<const void*>(d) : nullptr; }
    static const void* identity(const TealInterstitialDelegate* d) {
        return d ? dynamic_cast<const void*>(d) : nullptr;
    }

private:
    enum class Event { DidReceiveAd, DidFail, WillPresent, WillDismiss, DidDismiss, WillLeave };
    void callActiveSelectors(Event event, const fnd::Error* error);
    std::shared_ptr<TealDelegateContainer> add(std::shared_ptr<TealDelegateContainer> container);

    std::vector<std::shared_ptr<TealDelegateContainer>> delegates_;
};

}  // namespace korvane
