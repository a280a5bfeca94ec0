#pragma once
#include "Mediator/MediatorAdNetworkAdapter.h"

namespace korvane {

// Hands the request to the host (mediatorReceivedRequestForDeveloperToFufill), which fulfils
// it by its own means; the request then counts as done.
class MediatorAdapterGeneric : public MediatorAdNetworkAdapter {
public:
    using MediatorAdNetworkAdapter::MediatorAdNetworkAdapter;
    static int networkType() { return 16; }
    static const char* className() { return "MediatorAdapterGeneric"; }
    const char* adapterClassName() const override { return className(); }

    void getAd() override;
    void stopBeingDelegate() override {}
};

}  // namespace korvane
