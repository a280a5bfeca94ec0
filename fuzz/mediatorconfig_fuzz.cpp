// Feeds arbitrary bytes to the mediation configuration as the server's document, in both
// formats. Whatever comes in, the result is a configuration whose values the rotation relies
// on (weights, transition, refresh interval) are within their ranges, or an error.
#include <cstdint>
#include <memory>

#include "Mediator/MediatorAdNetworkAdapter.h"
#include "Mediator/MediatorAdNetworkRegistry.h"
#include "Mediator/MediatorConfig.h"

namespace {

template <int Type>
struct Adapter : korvane::MediatorAdNetworkAdapter {
    using MediatorAdNetworkAdapter::MediatorAdNetworkAdapter;
    static int networkType() { return Type; }
    static const char* className() { return "Adapter"; }
    void getAd() override {}
    void stopBeingDelegate() override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static korvane::MediatorAdNetworkRegistry* registry = [] {
        auto* r = new korvane::MediatorAdNetworkRegistry();
        r->registerClass(korvane::MediatorAdapterClass::of<Adapter<1>>());
        r->registerClass(korvane::MediatorAdapterClass::of<Adapter<6>>());
        r->registerClass(korvane::MediatorAdapterClass::of<Adapter<12>>());
        return r;
    }();
    korvane::MediatorConfig config("fuzz", std::weak_ptr<korvane::MediatorConfigDelegate>());
    config.setAdNetworkRegistry(registry);
    fnd::Error error;
    bool ok = config.parseConfig(fnd::Data(data, data + size), &error);
    if (ok != config.hasConfig()) __builtin_trap();
    for (const auto& n : config.adNetworkConfigs()) {
        if (!(n->trafficPercentage() >= 0) || n->priority() == 0) __builtin_trap();
    }
    if (config.bannerAnimationType() < 0 || config.bannerAnimationType() > 8) __builtin_trap();
    if (!(config.refreshInterval() >= 0)) __builtin_trap();
    (void)config.description();
    return 0;
}
