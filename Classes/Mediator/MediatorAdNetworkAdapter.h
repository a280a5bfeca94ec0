#pragma once
#include <memory>
#include <optional>

#include "Mediator/MediatorAdapterOwner.h"
#include "Mediator/MediatorDelegate.h"
#include "fnd/Date.h"
#include "gfx/Color.h"

namespace ui {
class View;
}

namespace korvane {

class MediatorAdNetworkConfig;
class MediatorConfig;

// The base of every network adapter: turns the rotation view's request into the network's own
// calls and reports back through the rotation view (MediatorAdapterOwner). Subclasses provide
// getAd and stopBeingDelegate, plus `static int networkType()` and `static const char*
// className()` for their registration (MediatorAdapterRegistration).
//
// The delegate and the view are not owned: the rotation view clears them (and sends
// stopBeingDelegate) before it drops the adapter, so a late answer from a network reaches
// nothing; a request still waiting for its answer then is cancelled first (cancelAdRequest). A
// subclass that holds network objects detaches from them in its own destructor too.
class MediatorAdNetworkAdapter : public std::enable_shared_from_this<MediatorAdNetworkAdapter> {
public:
    MediatorAdNetworkAdapter(MediatorDelegate* delegate, MediatorAdapterOwner* view,
                             std::shared_ptr<MediatorConfig> config,
                             std::shared_ptr<const MediatorAdNetworkConfig> networkConfig);
    virtual ~MediatorAdNetworkAdapter();
    MediatorAdNetworkAdapter(const MediatorAdNetworkAdapter&) = delete;
    MediatorAdNetworkAdapter& operator=(const MediatorAdNetworkAdapter&) = delete;

    // Start a request.
    virtual void getAd() = 0;
    // Detach from the network's objects.
    virtual void stopBeingDelegate() = 0;
    // Give up the request that has not answered yet: nothing of it is reported any more and its
    // connection closes. Adapters whose requests answer at once have nothing to give up.
    virtual void cancelAdRequest() {}
    // Whether the rotation view reports impressions and clicks of these ads to the metrics server.
    virtual bool shouldSendExMetric() { return true; }
    // Its banner is the one the host hands over later in the turn, if any comes.
    virtual bool hostShowsTheBanner() const { return false; }
    virtual void rotateToOrientation(int orientation);
    // Whether the rotation view may animate this adapter's banner with that transition.
    virtual bool isBannerAnimationOK(int animationType) {
        (void)animationType;
        return true;
    }

    MediatorDelegate* mediatorDelegate() const { return mediatorDelegate_; }
    void setMediatorDelegate(MediatorDelegate* d) { mediatorDelegate_ = d; }
    MediatorAdapterOwner* mediatorView() const { return mediatorView_; }
    void setMediatorView(MediatorAdapterOwner* v) { mediatorView_ = v; }
    const std::shared_ptr<MediatorConfig>& mediatorConfig() const { return mediatorConfig_; }
    void setMediatorConfig(std::shared_ptr<MediatorConfig> c) { mediatorConfig_ = std::move(c); }
    const std::shared_ptr<const MediatorAdNetworkConfig>& networkConfig() const { return networkConfig_; }
    void setNetworkConfig(std::shared_ptr<const MediatorAdNetworkConfig> c) { networkConfig_ = std::move(c); }
    const std::shared_ptr<ui::View>& adNetworkView() const { return adNetworkView_; }
    void setAdNetworkView(std::shared_ptr<ui::View> v) { adNetworkView_ = std::move(v); }

    // Shared operations for subclasses.

    // Call when the ad opens full-screen content, and when that content closes. The rotation
    // holds from the first to the second (or until the adapter goes), whichever banner is
    // current by then.
    void helperNotifyDelegateOfFullScreenModal();
    void helperNotifyDelegateOfFullScreenModalDismissal();
    // Whether full-screen content of this adapter's ad is open.
    bool holdsFullScreen() const { return fullScreenHold_ != nullptr; }
    // The host's colour when it gives one, else the configuration's.
    std::optional<gfx::Color> helperBackgroundColorToUse() const;
    std::optional<gfx::Color> helperTextColorToUse() const;
    std::optional<gfx::Color> helperSecondaryTextColorToUse() const;
    // Whole years since the host's date of birth in the Gregorian calendar; -1 when unknown.
    int helperCalculateAge(fnd::Date now = fnd::Date::now()) const;

    // The name of the adapter's class, for logs.
    virtual const char* adapterClassName() const { return "MediatorAdNetworkAdapter"; }

private:
    MediatorDelegate* mediatorDelegate_ = nullptr;
    MediatorAdapterOwner* mediatorView_ = nullptr;
    std::shared_ptr<MediatorConfig> mediatorConfig_;
    std::shared_ptr<const MediatorAdNetworkConfig> networkConfig_;
    std::shared_ptr<ui::View> adNetworkView_;
    std::unique_ptr<MediatorFullScreenHold> fullScreenHold_;
};

}  // namespace korvane
