/*
 * Gathers device and screen facts: the last motion reading, a reachability flag, and a flat dump
 * of the key window's visible view tree with each view's class name and window-relative frame.
 * Readings are stored in file-level state by accelerometerDidAccelerate and read back by moveData.
 * The free functions at the end wrap the class's static methods.
 */
#include "TealGestureUtil.h"

#include <cxxabi.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "net/Interfaces.h"
#include "ui/Application.h"
#include "ui/View.h"
#include "ui/Window.h"

namespace korvane {

namespace {

// Last reading as x, y and z scaled by 100, then the truncated timestamp; all zeros until the
// first reading.
std::array<int, 4> gMovement{};
bool gListening = false;

// Clamps into int range and maps NaN to 0; e.g. 0.257 * 100 gives 25 by truncation toward zero,
// while 3e9 gives 2147483647.
int toInt(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int>(v);
}

// The class's own name without its namespace.
std::string className(const ui::View& view) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(typeid(view).name(), nullptr, nullptr, &status),
                                                std::free);
    // Falls back to the raw type name when demangling fails; "ui::Button" becomes "Button".
    std::string full = status == 0 && name ? name.get() : typeid(view).name();
    std::size_t colon = full.rfind("::");
    return colon == std::string::npos ? full : full.substr(colon + 2);
}

}  // namespace

bool TealGestureUtil::reachability(std::uint32_t* flags) {
    if (!flags) return false;
    *flags = net::isNetworkReachable() ? 2u : 0u;
    return true;
}

void TealGestureUtil::accelerometerDidAccelerate(double x, double y, double z, double timestamp) {
    gMovement = {toInt(x * 100), toInt(y * 100), toInt(z * 100), toInt(timestamp)};
}

void TealGestureUtil::initGestures() { chainAccDelegatesIfNeeded(); }

void TealGestureUtil::chainAccDelegatesIfNeeded() {
    // No sensor reaches this platform yet: readings come through accelerometerDidAccelerate.
    gListening = true;
}

std::string TealGestureUtil::viewInheritenceHierarchy(const ui::View* view, std::size_t maxSize) {
    if (!view) return {};
    std::string name = className(*view);
    // A fixed suffix, not the real base chain: "Button" gives "Button:View:Responder" and "View"
    // gives "View:Responder", then the text is cut to maxSize bytes.
    if (name != "View") name += ":View";
    name += ":Responder";
    if (name.size() > maxSize) name.resize(maxSize);
    return name;
}

fnd::Array TealGestureUtil::walkViews(const std::string& stopName) {
    fnd::Array out;
    // Without a key window the result is empty.
    if (ui::Window* window = ui::Application::shared().keyWindow()) DumpViews(window, out, stopName);
    return out;
}

std::array<int, 4> TealGestureUtil::moveData() { return gMovement; }

void TealGestureUtil::resetForTesting() {
    gMovement = {};
    gListening = false;
}

void InitGestures() { TealGestureUtil::initGestures(); }

void GetMoveData(int out[4]) {
    TealGestureUtil::chainAccDelegatesIfNeeded();
    std::array<int, 4> m = TealGestureUtil::moveData();
    // out must hold four ints.
    for (int i = 0; i < 4; ++i) out[i] = m[i];
}

fnd::Array GetWalkViews(const std::string& stopName) { return TealGestureUtil::walkViews(stopName); }

bool IsReachable(std::uint32_t* flags) {
    TealGestureUtil::reachability(flags);
    // Reports whether flags was given, not whether the network is reachable; that result lands in
    // *flags.
    return flags != nullptr;
}

void DumpViews(const ui::View* view, fnd::Array& out, const std::string& stopName) {
    // A hidden view is skipped together with all of its subviews.
    if (!view || view->isHidden()) return;
    std::string name = TealGestureUtil::viewInheritenceHierarchy(view, 128);
    const ui::View* window = view->window();
    // The frame is in the superview's coordinates, so it is converted to the window's; a view
    // without a superview keeps its own frame.
    gfx::Rect frame = view->superview() ? view->superview()->convertRectTo(view->frame(), window)
                                        : view->frame();
    fnd::Dictionary entry;
    entry.emplace("ViewName", fnd::Value(name));
    entry.emplace("x", fnd::Value(frame.origin.x));
    entry.emplace("y", fnd::Value(frame.origin.y));
    entry.emplace("w", fnd::Value(frame.size.width));
    entry.emplace("h", fnd::Value(frame.size.height));
    out.emplace_back(std::move(entry));
    // A view whose name equals stopName is still listed, but its subviews are not; output is in
    // parent-before-children order.
    if (name == stopName) return;
    for (const auto& sub : view->subviews()) DumpViews(sub.get(), out, stopName);
}

}  // namespace korvane
