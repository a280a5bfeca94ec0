#pragma once
#include <memory>

#include "gfx/Geometry.h"
#include "ui/Window.h"

namespace fnd {
class Timer;
}

namespace korvane {

// Posted with the window as object and no user info when the user has left the screen alone for
// the idle interval, and when a touch comes after that.
inline constexpr const char* kIdlingWindowIdleNotification = "IdlingWindowIdleNotification";
inline constexpr const char* kIdlingWindowActiveNotification = "IdlingWindowActiveNotification";

// The application's main window. It watches the touches that pass through it so that background
// work that competes with the user can wait until nobody has touched the screen for a while.
// Main thread only.
class IdlingWindow : public ui::Window {
public:
    explicit IdlingWindow(const gfx::Rect& frame = gfx::Rect());
    ~IdlingWindow() override;

    // Seconds without a touch beginning or ending before the window counts as idle; 0 turns
    // the detection off. A non-zero value starts the timer at once.
    double idleTimeInterval() const { return idleTimeInterval_; }
    void setIdleTimeInterval(double seconds);
    // True when no idle timer is pending.
    bool isIdling() const { return idleTimer_ == nullptr; }

    // The normal dispatch, then the idle bookkeeping.
    void sendEvent(ui::Event& event) override;

    void startTimer();
    void windowIdleNotification();
    void windowActiveNotification();

    // A subview kept in front of all others, also of those added later (the dimming layer over
    // every screen, popover and alert); not owned. Null: none.
    void setFrontmostSubview(const std::shared_ptr<ui::View>& view);
    void didAddSubview(ui::View* subview) override;

private:
    void commonInit();

    double idleTimeInterval_ = 0;
    // Kept after an invalidation (only firing drops it), so a touch after one finds it "pending".
    std::shared_ptr<fnd::Timer> idleTimer_;
    std::weak_ptr<ui::View> frontmost_;
};

}  // namespace korvane
