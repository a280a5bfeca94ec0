#pragma once
#include <optional>

#include "fnd/Lifetime.h"
#include "fnd/Value.h"

namespace korvane {

class AmberAdView;

// The receiver of an Amber ad view's callbacks. Every operation is optional: the defaults
// answer "no answer" (nullopt) or do nothing. The ad view does not own its delegate; one that
// goes away before the view simply stops hearing from it (the Lifetime base tells the view).
class AmberAdDelegate : public virtual fnd::Lifetime {
public:
    virtual ~AmberAdDelegate() = default;

    // Demographic and extra request values (strings), sent with every ad request.
    virtual std::optional<fnd::Dictionary> requestData() { return std::nullopt; }
    // Seconds between automatic refreshes; kept within 15..60.
    virtual std::optional<int> adRefreshDuration() { return std::nullopt; }
    virtual std::optional<bool> accelerometerEnabled() { return std::nullopt; }

    virtual void adRequestSucceeded(AmberAdView& /*adView*/) {}
    virtual void adRequestFailed(AmberAdView& /*adView*/) {}
    virtual void adDidRefresh(AmberAdView& /*adView*/) {}
    virtual void adWasTapped(AmberAdView& /*adView*/) {}
    virtual void applicationWillTerminateFromAd() {}
    virtual void adModalWillAppear() {}
    virtual void adModalDidAppear() {}
    virtual void adModalWasDismissed() {}
};

}  // namespace korvane
