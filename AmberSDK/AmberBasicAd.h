#pragma once
#include <optional>
#include <string>

#include "fnd/Lifetime.h"
#include "fnd/URL.h"
#include "gfx/Color.h"
#include "gfx/Geometry.h"

namespace korvane {

// The questions that the engine, the content views and the overlays ask of an ad, with the
// answers of an ad that says nothing. The HTML ad answers from its page's scripts, the JSON ad
// from its parsed fields. Timers an ad starts end with it. Main thread only.
class AmberBasicAd : public virtual fnd::Lifetime {
public:
    virtual ~AmberBasicAd() = default;

    // A URL to open at once, without a tap; none by default.
    virtual std::optional<fnd::URL> openURL() { return std::nullopt; }
    virtual void test() {}
    virtual std::string overlayTitle() { return "Advertisement."; }
    virtual bool shouldShowModal() { return false; }
    virtual gfx::Size modalSize() { return gfx::Size(); }
    // nullopt: no colour.
    virtual std::optional<gfx::Color> modalBorderColor() { return std::nullopt; }
    virtual gfx::Point modalLocation() { return gfx::Point(); }
    virtual double alphaForModalBorder() { return 0.0; }
    virtual bool shouldMakeOverlayTransparent() { return false; }
    virtual bool showTitlebar() { return true; }
    virtual std::optional<gfx::Color> titlebarColor() { return std::nullopt; }
    // A transition name for transitionFromHeader (nullopt: none).
    virtual std::optional<std::string> overlayTransition() { return std::nullopt; }
    virtual void startBottomBarTimer() {}
    virtual void stopShowBottomBarTimer() {}
    virtual bool showBottomBar() { return true; }
    virtual void startEnableBottomBarTimer() {}
    virtual void stopEnableBottomBarTimer() {}
    virtual bool isBottomBarEnabled() { return true; }
    virtual void startCloseOverlayTimer() {}
    virtual void stopCloseOverlayTimer() {}
    // 0 no lock, 1 portrait, 3 landscape.
    virtual int orientationLock() { return 0; }
    virtual bool shouldAccelerate() { return false; }
    virtual double transitionDuration() { return 0.0; }

    // A transition name to the platform's view-transition code: 0 none, 1 flip from left,
    // 2 flip from right, 3 curl up, 4 curl down (also for any name it does not know).
    static int transitionFromHeader(std::string_view name);
};

}  // namespace korvane
