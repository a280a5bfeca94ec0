/*
 * Test adapters whose network type is the template argument and which record each ad request
 * instead of fetching anything, plus a helper that builds a registry holding six of them.
 */
#pragma once
// Stand-in adapters and a registry for the mediation tests.
#include <memory>

#include "Mediator/MediatorAdNetworkAdapter.h"
#include "Mediator/MediatorAdNetworkRegistry.h"

namespace mediatortest {

// Each value of Type is a separate class, so each can be registered on its own under its own
// network type.
template <int Type>
class FakeAdapter : public korvane::MediatorAdNetworkAdapter {
public:
    using MediatorAdNetworkAdapter::MediatorAdNetworkAdapter;
    static int networkType() { return Type; }
    static const char* className() { return "FakeAdapter"; }
    // Only counts the request and never reports a result back.
    void getAd() override { ++requests; }
    void stopBeingDelegate() override {}
    int requests = 0;
};

// A registry with adapters for the types the tests use.
inline std::unique_ptr<korvane::MediatorAdNetworkRegistry> makeTestRegistry() {
    // The caller owns the returned registry.
    auto r = std::make_unique<korvane::MediatorAdNetworkRegistry>();
    r->registerClass(korvane::MediatorAdapterClass::of<FakeAdapter<1>>());
    r->registerClass(korvane::MediatorAdapterClass::of<FakeAdapter<6>>());
    r->registerClass(korvane::MediatorAdapterClass::of<FakeAdapter<9>>());
    r->registerClass(korvane::MediatorAdapterClass::of<FakeAdapter<10>>());
    r->registerClass(korvane::MediatorAdapterClass::of<FakeAdapter<12>>());
    r->registerClass(korvane::MediatorAdapterClass::of<FakeAdapter<16>>());
    return r;
}

}  // namespace mediatortest
