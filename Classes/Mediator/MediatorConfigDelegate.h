#pragma once
#include <optional>

#include "fnd/Error.h"
#include "fnd/URL.h"

namespace korvane {

class MediatorConfig;

// Objects waiting for a mediation configuration. Every operation is optional.
class MediatorConfigDelegate {
public:
    virtual ~MediatorConfigDelegate() = default;
    virtual void mediatorConfigDidReceiveConfig(MediatorConfig& config) { (void)config; }
    virtual void mediatorConfigDidFail(MediatorConfig& config, const fnd::Error& error) {
        (void)config;
        (void)error;
    }
    // Another configuration server address; nullopt for the built-in one.
    virtual std::optional<fnd::URL> mediatorConfigURL() { return std::nullopt; }
};

}  // namespace korvane
