#pragma once
#include <memory>
#include <optional>
#include <string>

#include "Mediator/MediatorClassWrapper.h"
#include "fnd/Error.h"
#include "fnd/Value.h"

namespace korvane {

class MediatorAdNetworkRegistry;

// One ad network of the configuration (one "ration"); immutable once made.
class MediatorAdNetworkConfig {
public:
    // Weights outside this range are refused: the rotation throws a dart over the sum.
    static constexpr double kMaxWeight = 1e6;

    // The entry for one ration dictionary, or nullptr. On failure the error goes to `error`
    // when given, else it is logged.
    static std::shared_ptr<MediatorAdNetworkConfig> make(const fnd::Value& dict,
                                                         const MediatorAdNetworkRegistry& registry,
                                                         fnd::Error* error = nullptr);

    int networkType() const { return networkType_; }
    const std::optional<std::string>& nid() const { return nid_; }
    const std::optional<std::string>& networkName() const { return networkName_; }
    double trafficPercentage() const { return trafficPercentage_; }
    int priority() const { return priority_; }
    // The network's key material; nullopt when the ration had none.
    const std::optional<fnd::Dictionary>& credentials() const { return credentials_; }
    const MediatorAdapterClass& adapterClass() const { return adapterClass_; }

    // credentials["pubid"] when it is a string.
    std::optional<std::string> pubId() const;

    // For logs: the credentials are shown by their keys only.
    std::string description() const;

private:
    MediatorAdNetworkConfig() = default;

    int networkType_ = 0;
    std::optional<std::string> nid_;
    std::optional<std::string> networkName_;
    double trafficPercentage_ = 0;
    int priority_ = 0;
    std::optional<fnd::Dictionary> credentials_;
    MediatorAdapterClass adapterClass_;
};

}  // namespace korvane
