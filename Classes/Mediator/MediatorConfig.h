#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Mediator/MediatorAdNetworkConfig.h"
#include "Mediator/MediatorConfigDelegate.h"
#include "fnd/Error.h"
#include "fnd/URL.h"
#include "fnd/Value.h"
#include "gfx/Color.h"

namespace korvane {

class MediatorAdNetworkRegistry;

// One application's mediation configuration: fetched from the configuration server (by
// MediatorConfigStore), parsed once, then read by the rotation view and the adapters.
//
// The document is outside input. Whatever it holds, parsing never crashes: a document that
// cannot be used fails with an error and leaves the configuration unconfigured; a bad network
// entry is logged and skipped; out-of-range values keep their defaults.
class MediatorConfig {
public:
    static constexpr int kAppVersion = 300;
    // Larger documents are refused unread.
    static constexpr size_t kMaxConfigBytes = 512 * 1024;
    // Entries past this many are ignored.
    static constexpr size_t kMaxRations = 256;

    MediatorConfig(std::string appKey, std::weak_ptr<MediatorConfigDelegate> delegate);
    MediatorConfig(const MediatorConfig&) = delete;
    MediatorConfig& operator=(const MediatorConfig&) = delete;

    // Delegates are not owned. addDelegate refuses (false) an object already registered;
    // removeDelegate answers false for one that is not.
    bool addDelegate(const std::weak_ptr<MediatorConfigDelegate>& delegate);
    bool removeDelegate(const MediatorConfigDelegate* delegate);
    void notifyDelegatesOfFailure(const fnd::Error& error);

    std::string description() const;

    bool parseExtraConfig(const fnd::Value& dict, fnd::Error* error = nullptr);
    bool parseLegacyConfig(const fnd::Value& array, fnd::Error* error = nullptr);
    bool parseNewConfig(const fnd::Value& dict, fnd::Error* error = nullptr);
    // Parses the server's document once; true and the delegates told on success.
    bool parseConfig(const fnd::Data& bytes, fnd::Error* error = nullptr);

    const std::string& appKey() const { return appKey_; }
    const fnd::URL& configURL() const { return configURL_; }
    bool legacy() const { return legacy_; }
    bool adsAreOff() const { return adsAreOff_; }
    const std::vector<std::shared_ptr<const MediatorAdNetworkConfig>>& adNetworkConfigs() const {
        return adNetworkConfigs_;
    }
    const std::optional<gfx::Color>& backgroundColor() const { return backgroundColor_; }
    const std::optional<gfx::Color>& textColor() const { return textColor_; }
    double refreshInterval() const { return refreshInterval_; }
    bool locationOn() const { return locationOn_; }
    int bannerAnimationType() const { return bannerAnimationType_; }
    int fullscreenWaitInterval() const { return fullscreenWaitInterval_; }
    int fullscreenMaxAds() const { return fullscreenMaxAds_; }
    bool hasConfig() const { return hasConfig_; }
    MediatorAdNetworkRegistry* adNetworkRegistry() const { return adNetworkRegistry_; }
    void setAdNetworkRegistry(MediatorAdNetworkRegistry* registry) { adNetworkRegistry_ = registry; }

    // The platform's location-services switch; tests replace it (nullptr: the default, on).
    static void setLocationServicesEnabledFunction(std::function<bool()> fn);

private:
    bool fail(fnd::Error* error, const fnd::Error& e);
    std::vector<std::shared_ptr<MediatorConfigDelegate>> liveDelegates();

    std::string appKey_;
    fnd::URL configURL_;
    bool legacy_ = false;
    bool adsAreOff_ = false;
    std::vector<std::shared_ptr<const MediatorAdNetworkConfig>> adNetworkConfigs_;
    std::optional<gfx::Color> backgroundColor_ = gfx::Color::rgba(0.3, 0.3, 0.3, 1.0);
    std::optional<gfx::Color> textColor_ = gfx::Color::whiteColor();
    double refreshInterval_ = 60.0;
    bool locationOn_ = true;
    int bannerAnimationType_ = 8;
    int fullscreenWaitInterval_ = 60;
    int fullscreenMaxAds_ = 2;
    std::vector<std::weak_ptr<MediatorConfigDelegate>> delegates_;
    bool hasConfig_ = false;
    MediatorAdNetworkRegistry* adNetworkRegistry_ = nullptr;
};

}  // namespace korvane
