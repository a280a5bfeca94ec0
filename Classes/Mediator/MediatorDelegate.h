#pragma once
#include <optional>
#include <string>
#include <vector>

#include "fnd/Date.h"
#include "fnd/URL.h"
#include "gfx/Color.h"

namespace ui {
class ViewController;
}

namespace korvane {

class MediatorView;

// A device location as the ad networks take it.
struct MediatorLocation {
    double latitude = 0;
    double longitude = 0;
    double horizontalAccuracy = 0;
};

// The host of a rotation view (the ad strip). The first two operations are required; every
// other one is optional: the defaults answer "not implemented" (nullopt, false) or do nothing.
class MediatorDelegate {
public:
    virtual ~MediatorDelegate() = default;

    // ---- required ----
    virtual std::string mediatorApplicationKey() = 0;
    // The controller that presents full-screen ad content (not owned; may be null).
    virtual ui::ViewController* viewControllerForPresentingModalView() = 0;

    // ---- servers: another address than the built-in one ----
    virtual std::optional<fnd::URL> mediatorConfigURL() { return std::nullopt; }
    virtual std::optional<fnd::URL> mediatorImpMetricURL() { return std::nullopt; }
    virtual std::optional<fnd::URL> mediatorClickMetricURL() { return std::nullopt; }
    virtual std::optional<fnd::URL> mediatorCustomAdURL() { return std::nullopt; }

    // ---- what the rotation view reports ----
    virtual void mediatorDidReceiveAd(MediatorView& /*view*/) {}
    virtual void mediatorDidFailToReceiveAd(MediatorView& /*view*/, bool /*usingBackup*/) {}
    virtual void mediatorDidAnimateToNewAdIn(MediatorView& /*view*/) {}
    virtual void mediatorReceivedNotificationAdsAreOff(MediatorView& /*view*/) {}
    // The view is null when the configuration was prefetched by the class operations.
    virtual void mediatorDidReceiveConfig(MediatorView* /*view*/) {}
    virtual void mediatorWillPresentFullScreenModal() {}
    virtual void mediatorDidDismissFullScreenModal() {}

    // ---- requests that the host fulfils itself ----
    // A custom event of the configuration; false: the host does not implement that event.
    // Only the names of MediatorAdapterEvent's allow-list ever reach it.
    virtual bool mediatorCustomEvent(const std::string& /*name*/, MediatorView& /*view*/) { return false; }
    // false: not implemented.
    virtual bool mediatorReceivedRequestForDeveloperToFufill(MediatorView& /*view*/) { return false; }

    // ---- values the adapters ask for ----
    virtual std::optional<bool> mediatorTestMode() { return std::nullopt; }
    virtual std::optional<int> mediatorCurrentOrientation() { return std::nullopt; }
    virtual std::optional<gfx::Color> mediatorAdBackgroundColor() { return std::nullopt; }
    virtual std::optional<gfx::Color> backgroundColor() { return std::nullopt; }
    virtual std::optional<gfx::Color> mediatorTextColor() { return std::nullopt; }
    virtual std::optional<gfx::Color> textColor() { return std::nullopt; }
    virtual std::optional<gfx::Color> mediatorSecondaryTextColor() { return std::nullopt; }
    virtual std::optional<std::string> tealPublisherID() { return std::nullopt; }
    virtual std::optional<std::string> amberApIDString() { return std::nullopt; }
    virtual std::optional<std::string> SlateApplicationKey() { return std::nullopt; }
    // Outer nullopt: not implemented; inner nullopt: implemented, no location known.
    virtual std::optional<std::optional<MediatorLocation>> locationInfo() { return std::nullopt; }
    virtual std::optional<std::string> postalCode() { return std::nullopt; }
    virtual std::optional<std::string> gender() { return std::nullopt; }
    virtual std::optional<fnd::Date> dateOfBirth() { return std::nullopt; }
    virtual std::optional<std::vector<std::string>> keywords() { return std::nullopt; }
    virtual std::optional<int> amberAdType() { return std::nullopt; }
    virtual std::optional<int> amberAge() { return std::nullopt; }
};

}  // namespace korvane
