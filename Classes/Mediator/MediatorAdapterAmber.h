#pragma once
#include <optional>
#include <string>

#include "AmberAdDelegate.h"
#include "Mediator/MediatorAdNetworkAdapter.h"
#include "fnd/Value.h"

namespace korvane {

class AmberAdView;

// Drives the Amber ad SDK (network type 6): makes a 320 x 53 AmberAdView that loads at once and
// does not refresh by itself, for the host's amberApIDString (else the entry's pubId), with the
// host's demographic answers as the request data, and turns the view's callbacks into the
// rotation view's. A host that answers nothing gets request data of exactly
// {"vendor": "mediator"} and ad type 1. Main thread only.
//
// The Amber SDK takes demographic values only as request data; each demographic operation
// below answers nullopt where the original adapter did not respond to it, and getAd puts in
// the request data exactly those that answer.
class MediatorAdapterAmber : public MediatorAdNetworkAdapter, public AmberAdDelegate {
public:
    using MediatorAdNetworkAdapter::MediatorAdNetworkAdapter;
    ~MediatorAdapterAmber() override;
    static int networkType() { return 6; }
    static const char* className() { return "MediatorAdapterAmber"; }
    const char* adapterClassName() const override { return className(); }
    // Registers the adapter in the shared registry.
    static void load();

    void getAd() override;
    void stopBeingDelegate() override;
    // Lets go of the view that has not answered: it ends its load as it goes.
    void cancelAdRequest() override;

    // ---- the request ----
    // The host's amberApIDString when it answers, else the entry's pubId (nullopt: the SDK's own).
    std::optional<std::string> apid();
    // The host's amberAdType when it answers, else 1.
    int adType();
    // The request data as getAd made it (nullopt before).
    const std::optional<fnd::Dictionary>& currentRequestData() const { return requestData_; }
    AmberAdView* banner() const;

    // ---- demographic values (nullopt: not sent) ----
    // The host's location when it answers locationInfo: its coordinate, 0.0 when it knows none.
    std::optional<double> latitude();
    std::optional<double> longitude();
    // The host's amberAge when it answers, else the age from its dateOfBirth; never negative.
    std::optional<int> age();
    // The host's postalCode.
    std::optional<std::string> zipCode();
    // "M" for the host's gender "m", "F" for "f", else "" (case-sensitive).
    std::optional<std::string> sex();

    // ---- AmberAdDelegate ----
    std::optional<fnd::Dictionary> requestData() override;
    void adRequestSucceeded(AmberAdView& adView) override;
    void adRequestFailed(AmberAdView& adView) override;
    void adModalWillAppear() override;
    void adModalWasDismissed() override;

private:
    std::optional<fnd::Dictionary> requestData_;
};

}  // namespace korvane
