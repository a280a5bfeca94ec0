#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "fnd/Value.h"

namespace ui {
class View;
}

namespace korvane {

// Three platform facts for the signal record: the latest movement of the device, the network's
// reachability flags, and the visible views of the key window. Class operations only; main
// thread only.
class TealGestureUtil {
public:
    // Reachability flags of the network (reachable: 2); false when they cannot be read.
    static bool reachability(std::uint32_t* flags);
    // One accelerometer reading (in g, timestamp in seconds): kept times 100, cut toward zero.
    static void accelerometerDidAccelerate(double x, double y, double z, double timestamp);
    static void initGestures();
    // Listens to the accelerometer, once.
    static void chainAccDelegatesIfNeeded();
    // The view's class and its base classes, "TealBannerView:View:Responder", cut to maxSize.
    static std::string viewInheritenceHierarchy(const ui::View* view, std::size_t maxSize);
    // Every visible view of the key window, back to front: "ViewName", "x", "y", "w", "h" (the
    // frame in window coordinates). The view named stopName is listed without its subviews.
    static fnd::Array walkViews(const std::string& stopName);
    // The movement values: x, y, z times 100 and the timestamp in whole seconds.
    static std::array<int, 4> moveData();
    static void resetForTesting();
};

void InitGestures();
void GetMoveData(int out[4]);
fnd::Array GetWalkViews(const std::string& stopName);
bool IsReachable(std::uint32_t* flags);
void DumpViews(const ui::View* view, fnd::Array& out, const std::string& stopName);

}  // namespace korvane
