#pragma once
#include <functional>
#include <memory>
#include <vector>

#include "fnd/Lifetime.h"
#include "ui/View.h"

namespace ui {

// Control events, with the platform's bits.
enum ControlEvents : unsigned {
    kControlEventTouchDown = 1u << 0,
    kControlEventTouchDownRepeat = 1u << 1,  // a touch down with a tap count above 1
    kControlEventTouchDragInside = 1u << 2,
    kControlEventTouchDragOutside = 1u << 3,
    kControlEventTouchDragEnter = 1u << 4,
    kControlEventTouchDragExit = 1u << 5,
    kControlEventTouchUpInside = 1u << 6,
    kControlEventTouchUpOutside = 1u << 7,
    kControlEventTouchCancel = 1u << 8,
    kControlEventValueChanged = 1u << 12,
    kControlEventEditingDidBegin = 1u << 16,
    kControlEventEditingChanged = 1u << 17,
    kControlEventEditingDidEnd = 1u << 18,
    kControlEventEditingDidEndOnExit = 1u << 19,
    kControlEventAllTouchEvents = 0x00000FFFu,
    kControlEventAllEditingEvents = 0x000F0000u,
    kControlEventAllEvents = 0xFFFFFFFFu,
};

// Control states, with the platform's bits. Values kept per state fall back to the normal one.
enum ControlState : unsigned {
    kControlStateNormal = 0,
    kControlStateHighlighted = 1u << 0,
    kControlStateDisabled = 1u << 1,
    kControlStateSelected = 1u << 2,
};

enum class ControlContentHorizontalAlignment { Center = 0, Left = 1, Right = 2, Fill = 3 };
enum class ControlContentVerticalAlignment { Center = 0, Top = 1, Bottom = 2, Fill = 3 };

// A view that turns touches into actions sent to targets, and has a state (enabled, selected,
// highlighted). A finger that went down on a control counts as inside while it stays within 70
// points of the bounds. Disabled controls get no touches.
class Control : public View {
public:
    using Action = std::function<void(Control& sender, Event* event)>;

    explicit Control(const gfx::Rect& frame = gfx::Rect());

    bool isEnabled() const { return enabled_; }
    virtual void setEnabled(bool enabled);
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted);
    unsigned state() const;

    ControlContentHorizontalAlignment contentHorizontalAlignment() const { return hAlign_; }
    void setContentHorizontalAlignment(ControlContentHorizontalAlignment a);
    ControlContentVerticalAlignment contentVerticalAlignment() const { return vAlign_; }
    void setContentVerticalAlignment(ControlContentVerticalAlignment a);

    // ---- target-action ----
    // `target` identifies the receiver for removeTarget (nullptr is a target too). The same
    // target may register several actions; they run in the order they were added. A target of
    // a known type is held weakly when it can be (fnd::weakHandle: views, controllers, anything
    // with a Lifetime or under shared ownership): once it has gone its actions are skipped.
    void addTarget(const void* target, Action action, unsigned events);
    template <typename T>
    void addTarget(const T* target, Action action, unsigned events) {
        if (auto handle = fnd::weakHandle(target)) {
            if (!action) return;
            action = [w = *handle, action = std::move(action)](Control& c, Event* e) {
                if (auto alive = w.lock()) action(c, e);
            };
        }
        addTarget(static_cast<const void*>(target), std::move(action), events);
    }
    template <typename T>
    void addTarget(T* target, void (T::*method)(Control&), unsigned events) {
        addTarget(static_cast<const T*>(target), Action([target, method](Control& c, Event*) { (target->*method)(c); }),
                  events);
    }
    // Removes the target's actions for those events (target nullptr: every target's).
    void removeTarget(const void* target, unsigned events = kControlEventAllEvents);
    bool hasActions(unsigned events) const;
    unsigned allControlEvents() const;
    // Sends the actions registered for any of the events, in order.
    void sendActionsForControlEvents(unsigned events, Event* event = nullptr);

    // ---- tracking ----
    bool isTracking() const { return tracking_; }
    bool isTouchInside() const { return touchInside_; }
    // Steps of a touch's life; return false to stop tracking it.
    virtual bool beginTracking(const Touch& touch, Event* event);
    virtual bool continueTracking(const Touch& touch, Event* event);
    virtual void endTracking(const Touch* touch, Event* event);
    virtual void cancelTracking(Event* event);

    void touchesBegan(const TouchSet& touches, Event* event) override;
    void touchesMoved(const TouchSet& touches, Event* event) override;
    void touchesEnded(const TouchSet& touches, Event* event) override;
    void touchesCancelled(const TouchSet& touches, Event* event) override;
    View* hitTest(const gfx::Point& point, Event* event) override;

protected:
    // Called after enabled, selected or highlighted changed.
    virtual void stateDidChange() {
        setNeedsDisplay();
        setNeedsLayout();
    }
    // Whether a point (bounds coordinates) counts as inside for a tracked touch.
    bool isInsideTrackingArea(const gfx::Point& p) const;

private:
    struct Entry {
        const void* target;
        Action action;
        unsigned events;
    };
    std::vector<Entry> actions_;
    bool enabled_ = true;
    bool selected_ = false;
    bool highlighted_ = false;
    bool tracking_ = false;
    bool touchInside_ = false;
    const Touch* trackedTouch_ = nullptr;
    ControlContentHorizontalAlignment hAlign_ = ControlContentHorizontalAlignment::Center;
    ControlContentVerticalAlignment vAlign_ = ControlContentVerticalAlignment::Center;
};

}  // namespace ui
