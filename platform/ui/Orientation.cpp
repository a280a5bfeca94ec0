/*
 * Maps interface orientations to rotation angles and device orientations to interface
 * orientations, and turns a view to cover an area in a given orientation. It also keeps a
 * process-wide list of views that are placed again whenever the status-bar orientation
 * notification arrives. followInterfaceOrientation registers the single observer on first use,
 * records the view by weak pointer plus a raw key, and places it at once. The observer calls
 * updateOrientedViews, which places each live view and then drops the expired entries.
 * statusBarRoomAbove gives the bar's thickness only for content exactly as tall as the screen in
 * the current orientation.
 */
#include "ui/Orientation.h"

#include <algorithm>
#include <numbers>
#include <vector>

#include "fnd/NotificationCenter.h"
#include "ui/Device.h"
#include "ui/Screen.h"
#include "ui/View.h"
#include "ui/Window.h"

namespace ui {

double rotationAngle(InterfaceOrientation o) {
    switch (o) {
        case InterfaceOrientation::Portrait: return 0;
        case InterfaceOrientation::PortraitUpsideDown: return std::numbers::pi;
        case InterfaceOrientation::LandscapeRight: return std::numbers::pi / 2;
        case InterfaceOrientation::LandscapeLeft: return -std::numbers::pi / 2;
    }
    // Reached only for a value outside the four enumerators, which is treated like portrait.
    return 0;
}

std::optional<InterfaceOrientation> interfaceOrientationFor(DeviceOrientation o) {
    switch (o) {
        case DeviceOrientation::Portrait: return InterfaceOrientation::Portrait;
        case DeviceOrientation::PortraitUpsideDown: return InterfaceOrientation::PortraitUpsideDown;
        // The device turned left has its home button on the right.
        case DeviceOrientation::LandscapeLeft: return InterfaceOrientation::LandscapeRight;
        case DeviceOrientation::LandscapeRight: return InterfaceOrientation::LandscapeLeft;
        // Face up, face down and any other device orientation have no interface orientation.
        default: return std::nullopt;
    }
}

void orientView(View& view, InterfaceOrientation o, const gfx::Rect& area) {
    gfx::Size size = area.size;
    // A landscape view is turned a quarter, so its bounds swap the area's sides: a 320x480
    // portrait area gives 480x320 bounds, and after the pi/2 turn those cover the same 320x480 on
    // screen.
    if (isLandscape(o)) std::swap(size.width, size.height);
    view.setTransform(gfx::AffineTransform::makeRotation(rotationAngle(o)));
    // Only the size changes; the bounds origin is kept.
    view.setBounds(gfx::Rect(view.bounds().origin, size));
    // The centre is set rather than the frame because the view carries a rotation, and the centre
    // places it in the middle of the area whatever the turn.
    view.setCenter(gfx::Point(area.midX(), area.midY()));
}

namespace {

// The entry does not own the view: the weak pointer lets a destroyed view be skipped and pruned.
// The raw key lets stopFollowingInterfaceOrientation match a view by address without a shared
// pointer.
struct Followed {
    std::weak_ptr<View> view;
    const View* key;
    OrientedArea area;
};

std::vector<Followed>& followed() {
    static std::vector<Followed> list;
    return list;
}

void observeOnce() {
    // A static flag means the observer is added once per process and is never removed.
    static bool observing = false;
    if (observing) return;
    observing = true;
    fnd::NotificationCenter::defaultCenter().addObserver(kApplicationDidChangeStatusBarOrientationNotification, nullptr,
                                                         [](const fnd::Notification&) { updateOrientedViews(); });
}

void place(View& v, OrientedArea area) {
    const Screen& screen = Screen::mainScreen();
    // The area is taken in screen coordinates.
    gfx::Rect r = area == OrientedArea::Screen ? screen.bounds() : screen.applicationFrame();
    // The area is in screen points; the view's superview is a window (or lies like one).
    if (View* super = v.superview()) {
        // The origin is converted from screen to window coordinates only when the superview is the
        // window itself; under any other superview the screen rectangle is used unchanged.
        if (Window* w = v.window(); w && super == static_cast<View*>(w))
            r = gfx::Rect(w->convertPointFromScreen(r.origin), r.size);
    }
    orientView(v, Application::shared().statusBarOrientation(), r);
}

}  // namespace

void followInterfaceOrientation(const std::shared_ptr<View>& view, OrientedArea area) {
    if (!view) return;
    observeOnce();
    // Removing any earlier entry first means following a view twice replaces its area instead of
    // adding a duplicate.
    stopFollowingInterfaceOrientation(view.get());
    followed().push_back(Followed{view, view.get(), area});
    place(*view, area);
}

void stopFollowingInterfaceOrientation(const View* view) {
    auto& list = followed();
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const Followed& f) { return f.key == view || f.view.expired(); }),
               list.end());
}

double statusBarRoomAbove(double contentHeight) {
    const Application& app = Application::shared();
    // A hidden bar takes no room.
    if (app.isStatusBarHidden()) return 0;
    const gfx::Size screen = Screen::mainScreen().bounds().size;
    // The full height depends on the orientation: on a 320x480 screen it is 480 in portrait and
    // 320 in landscape.
    const double fullHeight = isLandscape(app.statusBarOrientation()) ? std::min(screen.width, screen.height)
                                                                      : std::max(screen.width, screen.height);
    // Only content exactly as tall as the whole screen gets room. Content of 460 in portrait is
    // already below the bar and gets 0.
    if (contentHeight != fullHeight) return 0;
    const gfx::Rect bar = app.statusBarFrame();
    // The shorter side of the bar's frame is its thickness however the bar lies, for example 20
    // for a 480x20 or a 20x480 frame.
    return std::min(bar.size.width, bar.size.height);
}

void updateOrientedViews() {
    // Iterating the live vector would be invalidated if a layout hook followed or stopped a view
    // during placement.
    auto list = followed();  // a copy: placing runs layout hooks
    for (auto& f : list)
        if (auto v = f.view.lock()) place(*v, f.area);
    // No key is null, because follow rejects a null view, so this call only prunes entries whose
    // view has expired.
    stopFollowingInterfaceOrientation(nullptr);
}

}  // namespace ui
