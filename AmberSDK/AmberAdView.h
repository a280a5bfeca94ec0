#pragma once
#include <memory>
#include <optional>
#include <string>

#include "AmberAdDelegate.h"
#include "fnd/Value.h"
#include "gfx/Geometry.h"
#include "ui/View.h"

namespace korvane {

// The public face of the Amber ad client: its factories make the ad view of a type (a banner,
// AmberBannerAdView, or an interstitial, AmberIntersticialAdView, both on the engine
// AmberGenericAdView). Ad types: 1 banner top, 2 banner bottom, 3 rectangle (300 x 250),
// 4 full-screen at launch, 5 full-screen at a transition.
//
// Requests go to the servers of AmberSettings and only while ads are switched on. The caller
// keeps the returned view; before releasing it, it sends disableAdRefresh() and clears the
// delegate. Main thread only.
class AmberAdView : public ui::View {
public:
    static constexpr const char* kVersion = "4.1.0-11.1.20.i";
    static constexpr const char* kUserAgent = "AmberSDK/4.1.0";
    static constexpr const char* kDefaultApid = "357";

    // The ad view of the type (any type outside 1..5 makes a 320 x 53 top banner at the
    // frame's origin; type 3 is 300 x 250 at the origin). A null delegate makes nothing
    // (logged). An empty apid falls back to the application's "APID" Info value, else "357".
    static std::shared_ptr<AmberAdView> adWithFrame(const gfx::Rect& frame, int type,
                                                    const std::optional<std::string>& apid,
                                                    AmberAdDelegate* delegate, bool loadAd = true,
                                                    bool startTimer = true);
    // Types 4 and 5 only (nullptr for any other, or a null delegate); no refresh timer.
    static std::shared_ptr<AmberAdView> interstitialWithType(int type, const std::optional<std::string>& apid,
                                                             AmberAdDelegate* delegate, bool loadAd);
    // "4.1.0".
    static std::string version();
    // Sends the conversion request and waits for it (off the main thread's loop). An empty goal
    // id sends nothing (logged).
    static void startSynchronousConversionTrackerWithGoalId(const std::string& goalId);

    explicit AmberAdView(const gfx::Rect& frame = gfx::Rect());

    // The receiver of the callbacks; not owned (nullptr once it has gone).
    AmberAdDelegate* delegate() const;
    void setDelegate(AmberAdDelegate* delegate);

    // Whether automatic refresh is on.
    virtual bool refreshTimerEnabled() const { return refreshTimerEnabled_; }
    virtual void setRefreshTimerEnabled(bool enabled) { refreshTimerEnabled_ = enabled; }

    // The engine does these; the plain view does nothing.
    virtual void refreshAd() {}
    virtual void startConversionTrackerWithGoalId(const std::string& /*goalId*/) {}
    virtual void enableAdRefresh() {}
    virtual void disableAdRefresh() {}
    // Replaces the request data (what the delegate's requestData gives, when it answers).
    virtual void setRequestData(const fnd::Dictionary& /*data*/) {}

private:
    AmberAdDelegate* delegate_ = nullptr;
    std::weak_ptr<const void> delegateLifetime_;
    bool refreshTimerEnabled_ = false;
};

}  // namespace korvane
