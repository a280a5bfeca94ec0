#pragma once
#include <memory>
#include <vector>

#include "gfx/Geometry.h"

namespace ui {

class View;
class Window;

// The platform's numbering.
enum class TouchPhase { Began = 0, Moved = 1, Stationary = 2, Ended = 3, Cancelled = 4 };

// How taps are counted. A finger that moves more than kTapMaxMovement points from where it came
// down, or stays down longer than kTapHoldLimit seconds, is no tap: its tap count becomes 0 and
// stays 0. A touch that comes down within kMultiTapInterval seconds of the lift of a tap and
// within kMultiTapDistance points of it counts one more than that tap (double tap: 2).
inline constexpr double kTapMaxMovement = 10.0;
inline constexpr double kTapHoldLimit = 1.0;
inline constexpr double kMultiTapInterval = 0.35;
inline constexpr double kMultiTapDistance = 30.0;

// One finger on the screen, the same object from the moment it comes down until it lifts or is
// cancelled. All its events go to the view it began on.
class Touch {
public:
    TouchPhase phase() const { return phase_; }
    double timestamp() const { return timestamp_; }  // clock time of its last change
    int tapCount() const { return tapCount_; }
    View* view() const { return view_.get(); }
    Window* window() const { return window_; }
    // In a view's coordinates (nullptr: the touch's window's).
    gfx::Point locationInView(const View* view) const;
    gfx::Point previousLocationInView(const View* view) const;
    int finger() const { return finger_; }  // the host's number for the finger

    // Filled by the application's touch handling.
    struct Private {};
    Touch(Private, int finger) : finger_(finger) {}
    TouchPhase phase_ = TouchPhase::Began;
    double timestamp_ = 0;
    double beganAt_ = 0;
    int tapCount_ = 1;
    std::shared_ptr<View> view_;
    std::shared_ptr<View> windowRef_;
    Window* window_ = nullptr;
    gfx::Point location_, previous_, start_;  // window coordinates
    // Claiming (see View::interceptTouch): the touch now belongs to an intercepting ancestor
    // and reaches only its interceptTouch; its delivery to its view is held back; its view
    // never takes it (multiple touch off) and only intercepting ancestors see it.
    bool claimed_ = false;
    bool held_ = false;
    bool viewTakesIt_ = true;

private:
    int finger_;
};

using TouchSet = std::vector<std::shared_ptr<Touch>>;

// One delivery of touches: every finger on the screen, those that changed with their phase,
// the others stationary.
class Event {
public:
    enum class Type { Touches };
    Type type() const { return Type::Touches; }
    double timestamp() const { return timestamp_; }
    const TouchSet& allTouches() const { return touches_; }
    TouchSet touchesForView(const View* view) const;
    TouchSet touchesForWindow(const Window* window) const;

    Event(double timestamp, TouchSet touches) : timestamp_(timestamp), touches_(std::move(touches)) {}

private:
    double timestamp_;
    TouchSet touches_;
};

}  // namespace ui
