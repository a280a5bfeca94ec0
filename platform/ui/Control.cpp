/*
 * Turns the touch callbacks of a single tracked touch into control state changes and target
 * actions. touchesBegan takes the first touch of the set, remembers it, asks the beginTracking
 * hook, highlights the control and sends TouchDown. The later phases act only when that same touch
 * object comes back, and they use the enlarged tracking area to decide inside or outside. Each
 * registered action has an event mask, and dispatch runs the entries whose mask matches. The state
 * setters do nothing when the value is unchanged; otherwise they call stateDidChange.
 */
#include "ui/Control.h"

#include <algorithm>

namespace ui {

namespace {
// How far outside its bounds a tracked finger still counts as inside.
constexpr double kTrackingSlop = 70;

// Matches by pointer identity, so a touch only counts as tracked when the set holds the very Touch
// object seen in touchesBegan.
const Touch* firstOf(const TouchSet& touches, const Touch* wanted) {
    for (const auto& t : touches)
        if (t.get() == wanted) return t.get();
    return nullptr;
}
}  // namespace

Control::Control(const gfx::Rect& frame) : View(frame) { setOpaque(false); }

void Control::setEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    // Disabling mid-touch resets tracking first; its own setHighlighted(false) may already call
    // stateDidChange.
    if (!enabled && tracking_) cancelTracking(nullptr);
    stateDidChange();
}

void Control::setSelected(bool selected) {
    if (selected_ == selected) return;
    selected_ = selected;
    stateDidChange();
}

void Control::setHighlighted(bool highlighted) {
    if (highlighted_ == highlighted) return;
    highlighted_ = highlighted;
    stateDidChange();
}

// Flags are ORed together: highlighted and selected give 1|4 = 5, and no flags give 0.
unsigned Control::state() const {
    unsigned s = kControlStateNormal;
    if (highlighted_) s |= kControlStateHighlighted;
    if (!enabled_) s |= kControlStateDisabled;
    if (selected_) s |= kControlStateSelected;
    return s;
}

void Control::setContentHorizontalAlignment(ControlContentHorizontalAlignment a) {
    hAlign_ = a;
    setNeedsLayout();
}

void Control::setContentVerticalAlignment(ControlContentVerticalAlignment a) {
    vAlign_ = a;
    setNeedsLayout();
}

// ---- target-action ----

void Control::addTarget(const void* target, Action action, unsigned events) {
    // Empty actions and empty masks are never stored.
    if (!action || events == 0) return;
    actions_.push_back(Entry{target, std::move(action), events});
}

void Control::removeTarget(const void* target, unsigned events) {
    // Clears only the given bits: removing TouchDown from an entry with TouchDown|TouchUpInside
    // keeps it for TouchUpInside. A null target matches every entry, and entries left with no bits
    // are erased.
    for (auto& e : actions_)
        if (!target || e.target == target) e.events &= ~events;
    actions_.erase(std::remove_if(actions_.begin(), actions_.end(), [](const Entry& e) { return e.events == 0; }),
                   actions_.end());
}

bool Control::hasActions(unsigned events) const {
    return std::any_of(actions_.begin(), actions_.end(), [&](const Entry& e) { return (e.events & events) != 0; });
}

unsigned Control::allControlEvents() const {
    unsigned all = 0;
    for (const auto& e : actions_) all |= e.events;
    return all;
}

void Control::sendActionsForControlEvents(unsigned events, Event* event) {
    // A copy: an action may add or remove actions, or drop the last reference to this control.
    std::shared_ptr<View> keep = sharedFromThis();
    // An entry runs once even when several of its bits match, such as DragInside|DragEnter.
    std::vector<Action> due;
    for (const auto& e : actions_)
        if (e.events & events) due.push_back(e.action);
    for (auto& a : due) a(*this, event);
}

// ---- tracking ----

bool Control::isInsideTrackingArea(const gfx::Point& p) const {
    // The negative inset grows the bounds by 70 on every side, so bounds of 100 by 40 at the
    // origin accept x from -70 to 170.
    return bounds().insetBy(-kTrackingSlop, -kTrackingSlop).contains(p);
}

bool Control::beginTracking(const Touch&, Event*) { return true; }
bool Control::continueTracking(const Touch&, Event*) { return true; }
void Control::endTracking(const Touch*, Event*) {}
void Control::cancelTracking(Event*) {
    tracking_ = false;
    trackedTouch_ = nullptr;
    touchInside_ = false;
    setHighlighted(false);
}

View* Control::hitTest(const gfx::Point& point, Event* event) {
    // A disabled control, and everything inside it, is never hit.
    if (!enabled_) return nullptr;
    return View::hitTest(point, event);
}

void Control::touchesBegan(const TouchSet& touches, Event* event) {
    // Only one touch is tracked; touches arriving while tracking are ignored.
    if (tracking_ || touches.empty() || !enabled_) return;
    std::shared_ptr<View> keep = sharedFromThis();
    const Touch& t = *touches.front();
    trackedTouch_ = &t;
    touchInside_ = true;
    // The control is highlighted and the touch stays recorded even when beginTracking declines, so
    // moves and the end still send events.
    tracking_ = beginTracking(t, event);
    setHighlighted(true);
    sendActionsForControlEvents(t.tapCount() > 1 ? (kControlEventTouchDown | kControlEventTouchDownRepeat)
                                                 : kControlEventTouchDown,
                                event);
}

void Control::touchesMoved(const TouchSet& touches, Event* event) {
    const Touch* t = firstOf(touches, trackedTouch_);
    if (!t) return;
    std::shared_ptr<View> keep = sharedFromThis();
    bool wasInside = touchInside_;
    touchInside_ = isInsideTrackingArea(t->locationInView(this));
    setHighlighted(touchInside_);
    // Once continueTracking returns false the hook is not called again, but drag events keep
    // coming.
    if (tracking_) tracking_ = continueTracking(*t, event);
    // Moving from inside to outside sends DragOutside|DragExit.
    unsigned events = touchInside_ ? kControlEventTouchDragInside : kControlEventTouchDragOutside;
    if (touchInside_ && !wasInside) events |= kControlEventTouchDragEnter;
    if (!touchInside_ && wasInside) events |= kControlEventTouchDragExit;
    sendActionsForControlEvents(events, event);
}

void Control::touchesEnded(const TouchSet& touches, Event* event) {
    const Touch* t = firstOf(touches, trackedTouch_);
    if (!t) return;
    std::shared_ptr<View> keep = sharedFromThis();
    // Inside or outside is judged at the final location. touchInside_ is cleared before dispatch,
    // so the actions see it as false.
    touchInside_ = isInsideTrackingArea(t->locationInView(this));
    if (tracking_) endTracking(t, event);
    tracking_ = false;
    trackedTouch_ = nullptr;
    setHighlighted(false);
    bool inside = touchInside_;
    touchInside_ = false;
    sendActionsForControlEvents(inside ? kControlEventTouchUpInside : kControlEventTouchUpOutside, event);
}

void Control::touchesCancelled(const TouchSet& touches, Event* event) {
    if (!firstOf(touches, trackedTouch_)) return;
    std::shared_ptr<View> keep = sharedFromThis();
    // Resets even when the hooks had stopped tracking, then sends TouchCancel.
    cancelTracking(event);
    sendActionsForControlEvents(kControlEventTouchCancel, event);
}

}  // namespace ui
