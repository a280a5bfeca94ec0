#pragma once
#include <memory>
#include <optional>
#include <vector>

#include "reader/TouchDetectionScrollViewDelegate.h"
#include "ui/ScrollView.h"

namespace korvane {

// The scroll view that holds the reading screen's page slots. It pans and zooms as any scroll
// view does and, beside that, sorts the raw touches that reach it (its own and, through the
// responder chain, those of its content) into single taps, double taps, two-finger taps,
// pinches and one-finger drags, which it reports to its touch delegate. It decides nothing about
// what they mean. A single tap is reported 0.2 s after the lift, so a second touch within that
// time that the platform counts as the next tap of this one makes it a double tap only; any
// other touch within that time has the tap reported at once. The platform counts a touch on
// from any tap near it that lifted within the multi-tap time, a finger of a two-finger tap or a
// tap on another view too; here it is a further tap only after a one-finger tap of this view
// there that was not reported as a single tap already (the next touch came later than the
// wait, or came elsewhere first). A drag or pinch that the scroll view itself takes over ends
// the gesture with touchesCancelled. Multiple touches on; it sizes with its superview. Main
// thread only.
class TouchDetectionScrollView : public ui::ScrollView {
public:
    static constexpr double kSingleTapDelay = 0.2;

    explicit TouchDetectionScrollView(const gfx::Rect& frame = gfx::Rect());
    ~TouchDetectionScrollView() override;

    TouchDetectionScrollViewDelegate* touchDetectionScrollViewDelegate() const { return touchDelegate_; }
    void setTouchDetectionScrollViewDelegate(TouchDetectionScrollViewDelegate* delegate) {
        touchDelegate_ = delegate;  // not owned
    }

    void touchesBegan(const ui::TouchSet& touches, ui::Event* event) override;
    void touchesMoved(const ui::TouchSet& touches, ui::Event* event) override;
    void touchesEnded(const ui::TouchSet& touches, ui::Event* event) override;
    void touchesCancelled(const ui::TouchSet& touches, ui::Event* event) override;
    // A finger that was down when the touches were marked neither pans nor zooms this view: the
    // screen opened something over it.
    ui::TouchInterception interceptTouch(const std::shared_ptr<ui::Touch>& touch, ui::TouchPhase phase,
                                         ui::Event* event) override;

    // ---- the gesture under way ----
    gfx::Point startPoint() const { return startPoint_; }
    gfx::Point currentPoint() const { return currentPoint_; }
    gfx::Point prevPoint() const { return prevPoint_; }
    gfx::Point currentPointInWindow() const { return currentPointInWindow_; }
    void setCurrentPointInWindow(gfx::Point p) { currentPointInWindow_ = p; }
    gfx::Point tapLocation() const { return tapLocation_; }
    bool multipleTouches() const { return multipleTouches_; }
    bool twoFingerTapIsPossible() const { return twoFingerTapIsPossible_; }
    gfx::Point pinchCenter() const { return pinchCenter_; }
    float pinchDistance() const { return pinchDistance_; }
    float pinchPrevDistance() const { return pinchPrevDistance_; }
    bool trackingPinch() const { return trackingPinch_; }
    // While a double tap is reported: its first tap was not reported on its own (the second
    // touch came within the single-tap wait).
    bool firstTapHeldBack() const { return firstTapHeldBack_; }

    // Marks the touches under way: the fingers down now and the taps lifted but not reported yet
    // (waiting for a second tap, or held back by one). A touch that comes down later is not
    // marked, unless the delegate marks it as it comes down. The reading screen marks them when
    // its menu opens over them, and those that come down while the menu fades in. Marked
    // fingers still down neither pan nor zoom this view, and a marked finger's tap is reported
    // as it lifts: it waits for no second tap, and is the first of none. Lifting while another
    // finger presses a control outside this view (one of the menu's), it is no tap at all.
    void markTouchesUnderWay();
    // A finger that was down when the touches were marked is still down.
    bool markedFingersDown() const;
    // While a single or double tap is reported: it was marked. For a double tap whose first tap
    // was held back, heldTapMarked says the same of that first tap.
    bool tapMarked() const { return reportMarked_; }
    bool heldTapMarked() const { return heldTapMarked_; }
    // While a single tap is reported: the farthest its finger got from where it came down, along
    // each axis. A drag given up lifts where it began; this still tells it from a tap.
    gfx::Size tapReach() const { return reportReach_; }

private:
    // Where and when a one-finger tap of this view lifted, in window coordinates.
    struct LiftedTap {
        gfx::Point inWindow;
        double time;
    };
    // A tap whose report a second touch held back, with the points it is reported with.
    struct HeldTap {
        gfx::Point current, start, inWindow;
        bool marked;
        std::optional<LiftedTap> lift;
        gfx::Size reach;
    };

    // The event's touches on this view or its content.
    ui::TouchSet touchesOnView(ui::Event* event) const;
    // A finger of the event other than the one that lifted presses a control outside this view.
    bool pressingElsewhere(ui::Event* event, const ui::Touch& lifted) const;
    void resetGesture();
    // Reports the touch that lifted as a single tap; its lift, if it was a tap, then counts no
    // further tap on.
    void reportSingleTap(bool marked, const std::optional<LiftedTap>& lift, gfx::Size reach);
    // The tap that lifted there then is the first of no further one.
    void forgetLift(const LiftedTap& lift);
    // Reports the held-back tap as the single tap it was (the touch after it made no double tap).
    void reportHeldTap();

    TouchDetectionScrollViewDelegate* touchDelegate_ = nullptr;
    gfx::Point startPoint_, currentPoint_, prevPoint_, currentPointInWindow_, tapLocation_;
    bool multipleTouches_ = false;
    bool twoFingerTapIsPossible_ = true;
    gfx::Point pinchCenter_;
    float pinchDistance_ = 0, pinchPrevDistance_ = 0;
    bool trackingPinch_ = false;
    bool singleTapPending_ = false;
    bool pendingIsTap_ = false;  // the touch waiting to be reported lifted as a tap, not a drag
    bool pendingMarked_ = false;
    std::optional<LiftedTap> pendingLift_;
    gfx::Size reach_, pendingReach_, reportReach_;  // of the finger under way, waiting, reported
    bool gestureMarked_ = false;  // the gesture under way, or the last one
    bool reportMarked_ = false, heldTapMarked_ = false;
    std::optional<HeldTap> heldTap_;
    std::vector<LiftedTap> liftedTaps_;  // within the multi-tap time
    std::vector<std::weak_ptr<ui::Touch>> fingersDown_, markedFingers_;  // on this view or its content
    bool followsOwnTap_ = false;         // the touch under way counts on from one of them
    bool firstTapHeldBack_ = false;
};

}  // namespace korvane
