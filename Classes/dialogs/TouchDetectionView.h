#pragma once
#include "dialogs/TouchDetectionViewDelegate.h"
#include "ui/View.h"

namespace korvane {

// The point halfway between two points (the touch-classifying views keep their own copy).
gfx::Point midPointOfPoints(gfx::Point a, gfx::Point b);

// A transparent view that turns raw touches into single taps, two-finger taps, pinches and
// one-finger drags, and reports them to its delegate. It decides nothing about what a gesture
// means: a drag also ends with a single tap at the lift point, and receivers compare it with
// the start point. Multiple touches on; it stretches with its superview. Main thread only.
class TouchDetectionView : public ui::View {
public:
    explicit TouchDetectionView(const gfx::Rect& frame = gfx::Rect());

    TouchDetectionViewDelegate* delegate() const { return delegate_; }
    void setDelegate(TouchDetectionViewDelegate* d) { delegate_ = d; }  // not owned

    void touchesBegan(const ui::TouchSet& touches, ui::Event* event) override;
    void touchesMoved(const ui::TouchSet& touches, ui::Event* event) override;
    void touchesEnded(const ui::TouchSet& touches, ui::Event* event) override;
    void touchesCancelled(const ui::TouchSet& touches, ui::Event* event) override;

    // The state of the gesture under way.
    gfx::Point tapLocation() const { return tapLocation_; }
    bool multipleTouches() const { return multipleTouches_; }
    bool twoFingerTapIsPossible() const { return twoFingerTapIsPossible_; }
    gfx::Point pinchCenter() const { return pinchCenter_; }
    float pinchDistance() const { return pinchDistance_; }
    float pinchPrevDistance() const { return pinchPrevDistance_; }
    bool trackingPinch() const { return trackingPinch_; }
    bool trackingSwipe() const { return trackingSwipe_; }
    gfx::Point startPoint() const { return startPoint_; }
    gfx::Point currentPoint() const { return currentPoint_; }
    gfx::Point prevPoint() const { return prevPoint_; }

private:
    void resetGesture();

    TouchDetectionViewDelegate* delegate_ = nullptr;
    gfx::Point tapLocation_;
    bool multipleTouches_ = false;
    bool twoFingerTapIsPossible_ = true;
    gfx::Point pinchCenter_;
    float pinchDistance_ = 0;
    float pinchPrevDistance_ = 0;
    bool trackingPinch_ = false;
    bool trackingSwipe_ = false;
    gfx::Point startPoint_, currentPoint_, prevPoint_;
};

}  // namespace korvane
