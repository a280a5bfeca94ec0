/*
 * Runs a host-side custom event named in the network configuration. getAd takes the name from the
 * pub id, checks it against a fixed list, and asks the host delegate to perform it with the
 * rotation view. The request finishes when the host reports it performed the event, and fails
 * otherwise.
 */
#include "Mediator/MediatorAdapterEvent.h"

#include <array>

#include "Mediator/MediatorAdNetworkConfig.h"
#include "Mediator/MediatorLog.h"
#include "Mediator/MediatorView.h"

namespace korvane {

namespace {

constexpr std::array<std::string_view, 5> kAllowedEvents = {"customCoral", "customCoralJa", "customIndigo",
                                                            "customSaffron", "customSaffronJa"};

// A name from the configuration, for a log line: printable and short.
std::string shown(std::string_view name) {
    std::string out;
    // Bytes outside printable ASCII become '?', and the name is cut to 64 characters, so a log
    // line stays one readable line.
    for (char c : name.substr(0, 64)) out += (c >= 0x20 && c < 0x7f) ? c : '?';
    return out;
}

}  // namespace

bool MediatorAdapterEvent::isAllowedEvent(std::string_view name) {
    for (auto allowed : kAllowedEvents)
        if (name == allowed) return true;
    return false;
}

std::string MediatorAdapterEvent::eventName(std::string_view key) {
    // For example, "Banner|;|customCoral|;|x" gives "customCoral", and "customCoral", which has no
    // separator, gives "".
    const size_t at = key.find("|;|");
    if (at == std::string_view::npos) return {};
    std::string_view rest = key.substr(at + 3);
    // Only the second piece counts: a further separator ends it.
    return std::string(rest.substr(0, rest.find("|;|")));
}

void MediatorAdapterEvent::getAd() {
    const std::string name = eventName(networkConfig() ? networkConfig()->pubId().value_or("") : "");
    auto* view = dynamic_cast<MediatorView*>(mediatorView());
    // This keeps the adapter alive while the host and the view call back, because either may
    // release it.
    auto keep = shared_from_this();
    bool performed = false;
    // The allow-list check comes first, so the host is never asked for a name that is not on the
    // list, and an empty name always fails.
    if (isAllowedEvent(name) && mediatorDelegate() && view) performed = mediatorDelegate()->mediatorCustomEvent(name, *view);
    if (!performed) {
        MediatorLogWarn("Delegate does not implement function %s nor %s:", shown(name).c_str(), shown(name).c_str());
        // The failure carries an empty error.
        if (mediatorView()) mediatorView()->adapterDidFailAd(*this, fnd::Error());
        return;
    }
    if (mediatorView()) mediatorView()->adapterDidFinishAdRequest(*this);
}

}  // namespace korvane
