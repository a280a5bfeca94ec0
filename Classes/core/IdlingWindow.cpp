/*
 * Watches the touches that pass through the window and posts idle and active notifications.
 * sendEvent forwards each event and then, on a touch that begins or ends, cancels any pending
 * timer (or, when none is pending, posts the active notification) and restarts the one-shot timer.
 * When the timer fires it posts the idle notification and drops itself, which is how the next
 * touch knows to post active. The window also keeps one chosen subview in front whenever another
 * is added.
 */
#include "core/IdlingWindow.h"

#include <cmath>

#include "fnd/NotificationCenter.h"
#include "fnd/RunLoop.h"

namespace korvane {

IdlingWindow::IdlingWindow(const gfx::Rect& frame) : ui::Window(frame) { commonInit(); }

IdlingWindow::~IdlingWindow() {
    if (idleTimer_) idleTimer_->invalidate();
}

void IdlingWindow::commonInit() { idleTimeInterval_ = 0; }

void IdlingWindow::setIdleTimeInterval(double seconds) {
    // NaN, infinities, zero and negatives all become 0 and turn detection off; 0.5 stays 0.5.
    idleTimeInterval_ = std::isfinite(seconds) && seconds > 0 ? seconds : 0;
    if (idleTimeInterval_ != 0) startTimer();
}

void IdlingWindow::sendEvent(ui::Event& event) {
    ui::Window::sendEvent(event);
    const ui::TouchSet& touches = event.allTouches();
    if (touches.empty()) return;
    // One touch stands for the event: the first that changed (a finger held still says nothing).
    const ui::Touch* touch = touches.front().get();
    for (const auto& t : touches)
        if (t->phase() != ui::TouchPhase::Stationary) {
            touch = t.get();
            break;
        }
    // Moves and cancellations neither restart the idle clock nor count as activity.
    if (touch->phase() != ui::TouchPhase::Began && touch->phase() != ui::TouchPhase::Ended) return;
    if (idleTimer_)
        idleTimer_->invalidate();
    else
        windowActiveNotification();
    if (idleTimeInterval_ != 0) startTimer();
}

void IdlingWindow::startTimer() {
    if (idleTimer_) idleTimer_->invalidate();
    // The main loop's timer calls back on the main thread; it is invalidated before the window goes.
    idleTimer_ = fnd::Timer::make(idleTimeInterval_, false, [this](fnd::Timer&) { windowIdleNotification(); });
    fnd::RunLoop::main().addTimer(idleTimer_);
}

void IdlingWindow::windowIdleNotification() {
    fnd::NotificationCenter::defaultCenter().post(kIdlingWindowIdleNotification, this);
    idleTimer_.reset();
}

void IdlingWindow::windowActiveNotification() {
    fnd::NotificationCenter::defaultCenter().post(kIdlingWindowActiveNotification, this);
}

void IdlingWindow::setFrontmostSubview(const std::shared_ptr<ui::View>& view) {
    frontmost_ = view;
    if (view && view->superview() == this) bringSubviewToFront(view.get());
}

void IdlingWindow::didAddSubview(ui::View* subview) {
    std::shared_ptr<ui::View> front = frontmost_.lock();
    // Skipped when the added view is the frontmost one itself or when the frontmost one is not in
    // this window.
    if (front && subview != front.get() && front->superview() == this) bringSubviewToFront(front.get());
}

}  // namespace korvane
