#pragma once
#include <memory>
#include <optional>
#include <string>

#include "Mediator/MediatorAdNetworkAdapter.h"
#include "TealDelegateManager.h"
#include "gfx/Color.h"

namespace korvane {

class TealBannerView;
class TealRequest;

// Drives the Teal ad SDK (network type 1): turns the host's optional answers and the network
// entry into a TealRequest, loads a 320 x 50 TealBannerView for the entry's ad unit and turns
// the banner's callbacks into the rotation view's. A host that answers nothing gets a request
// with no extra parameters, gender 0, no location, birthday or keywords, and the entry's pubId
// as ad unit. Main thread only.
class MediatorAdapterTeal : public MediatorAdNetworkAdapter, public TealBannerViewDelegate {
public:
    using MediatorAdNetworkAdapter::MediatorAdNetworkAdapter;
    ~MediatorAdapterTeal() override;
    static int networkType() { return 1; }
    static const char* className() { return "MediatorAdapterTeal"; }
    const char* adapterClassName() const override { return className(); }
    // Registers the adapter in the shared registry.
    static void load();

    // "RRGGBB" (upper-case hexadecimal) of a grey or RGB colour, each component times 255
    // truncated (components outside 0..1 are held to it); nullopt for no colour.
    static std::optional<std::string> hexStringFromUIColor(const std::optional<gfx::Color>& color);

    void getAd() override;
    void stopBeingDelegate() override;
    // Lets go of the view that has not answered: it ends its load as it goes.
    void cancelAdRequest() override;

    // The request that getAd sends, made from the host's answers and the configuration.
    std::shared_ptr<TealRequest> makeRequest();
    // The host's tealPublisherID when it answers, else the entry's pubId ("" without either).
    std::string publisherId();
    TealBannerView* banner() const;

    // ---- TealBannerViewDelegate ----
    void adViewDidReceiveAd(TealBannerView* view) override;
    void adViewDidFailToReceiveAdWithError(TealBannerView* view, const fnd::Error& error) override;
    void adViewWillPresentScreen(TealBannerView* view) override;
    void adViewDidDismissScreen(TealBannerView* view) override;
};

}  // namespace korvane
