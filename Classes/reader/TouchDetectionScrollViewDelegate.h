#pragma once
#include "gfx/Geometry.h"
#include "ui/Touch.h"

namespace korvane {

class TouchDetectionScrollView;

// What a TouchDetectionScrollView reports, all on the main thread; points are in the scroll
// view's coordinates. The four raw touch operations must be implemented; the others are
// optional (the default bodies do nothing).
class TouchDetectionScrollViewDelegate {
public:
    virtual ~TouchDetectionScrollViewDelegate() = default;

    virtual void touchDetectionScrollViewTouchesBegan(TouchDetectionScrollView& view, const ui::TouchSet& touches,
                                                      ui::Event* event) = 0;
    virtual void touchDetectionScrollViewTouchesMoved(TouchDetectionScrollView& view, const ui::TouchSet& touches,
                                                      ui::Event* event) = 0;
    virtual void touchDetectionScrollViewTouchesEnded(TouchDetectionScrollView& view, const ui::TouchSet& touches,
                                                      ui::Event* event) = 0;
    virtual void touchDetectionScrollViewTouchesCancelled(TouchDetectionScrollView& view, const ui::TouchSet& touches,
                                                          ui::Event* event) = 0;

    // A finger came down, moved, lifted (each time, with where the gesture's finger is).
    virtual void touchDetectionScrollViewBeginTapAtPoint(TouchDetectionScrollView& view, gfx::Point point) {
        (void)view, (void)point;
    }
    virtual void touchDetectionScrollViewMoveTapAtPoint(TouchDetectionScrollView& view, gfx::Point point) {
        (void)view, (void)point;
    }
    virtual void touchDetectionScrollViewEndTapAtPoint(TouchDetectionScrollView& view, gfx::Point point) {
        (void)view, (void)point;
    }
    // Asked as fingers come down: true marks them as TouchDetectionScrollView::markTouchesUnderWay
    // marks the touches under way (what the screen has just opened over this view takes no touch
    // yet, so they were aimed at the page).
    virtual bool touchDetectionScrollViewMarksNewTouches(TouchDetectionScrollView& view) {
        (void)view;
        return false;
    }
    // A one-finger gesture ended (0.2 s after the lift, unless a new touch came first): where
    // the finger came up and where it went down, so a swipe can be told from a tap.
    virtual void touchDetectionScrollViewGotSingleTap(TouchDetectionScrollView& view, gfx::Point point,
                                                      gfx::Point startPoint) {
        (void)view, (void)point, (void)startPoint;
    }
    virtual void touchDetectionScrollViewGotDoubleTapAtPoint(TouchDetectionScrollView& view, gfx::Point point) {
        (void)view, (void)point;
    }
    // Two fingers tapped: the point halfway between them.
    virtual void touchDetectionScrollViewGotTwoFingerTapAtPoint(TouchDetectionScrollView& view, gfx::Point point) {
        (void)view, (void)point;
    }
    // A pinch: the fingers' midpoint, their distance now and at the previous report.
    virtual void touchDetectionScrollViewCenterDistance(TouchDetectionScrollView& view, gfx::Point center,
                                                        float distance, float prevDistance) {
        (void)view, (void)center, (void)distance, (void)prevDistance;
    }
    // A one-finger move: where the finger is, where it was at the previous move, where it began.
    virtual void touchDetectionScrollViewCurrentPoint(TouchDetectionScrollView& view, gfx::Point currentPoint,
                                                      gfx::Point prevPoint, gfx::Point startPoint) {
        (void)view, (void)currentPoint, (void)prevPoint, (void)startPoint;
    }
};

}  // namespace korvane
