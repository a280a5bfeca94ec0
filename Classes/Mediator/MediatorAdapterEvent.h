#pragma once
#include <string>
#include <string_view>

#include "Mediator/MediatorAdNetworkAdapter.h"

namespace korvane {

// A custom event of the configuration: the entry's key is "label|;|name", and the host
// (the ad strip) is asked to perform the event `name` (it swaps in its Coral or Indigo banner).
// Only the events on the allow-list are ever asked for: the name comes from a downloaded
// document, so any other fails the request as an event the host does not implement.
class MediatorAdapterEvent : public MediatorAdNetworkAdapter {
public:
    using MediatorAdNetworkAdapter::MediatorAdNetworkAdapter;
    static int networkType() { return 17; }
    static const char* className() { return "MediatorAdapterEvent"; }
    const char* adapterClassName() const override { return className(); }

    static bool isAllowedEvent(std::string_view name);
    // The event name of a key: the piece after "|;|"; "" when there is no separator.
    static std::string eventName(std::string_view key);

    void getAd() override;
    void stopBeingDelegate() override {}
    bool hostShowsTheBanner() const override { return true; }
};

}  // namespace korvane
