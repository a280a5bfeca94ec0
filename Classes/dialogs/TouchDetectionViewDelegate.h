#pragma once
#include "gfx/Geometry.h"

namespace korvane {

class TouchDetectionView;

// What a TouchDetectionView reports. Every operation is optional: the default bodies do
// nothing. Points are in the view's coordinates.
class TouchDetectionViewDelegate {
public:
    virtual ~TouchDetectionViewDelegate() = default;

    virtual void touchDetectionViewGotSingleTapAtPoint(TouchDetectionView& view, gfx::Point point) {
        (void)view, (void)point;
    }
    // Never sent by TouchDetectionView itself; views built like it may.
    virtual void touchDetectionViewGotDoubleTapAtPoint(TouchDetectionView& view, gfx::Point point) {
        (void)view, (void)point;
    }
    // The point halfway between the two fingers.
    virtual void touchDetectionViewGotTwoFingerTapAtPoint(TouchDetectionView& view, gfx::Point point) {
        (void)view, (void)point;
    }
    // A pinch: the fingers' midpoint, their distance now and at the previous report.
    virtual void touchDetectionViewCenterDistance(TouchDetectionView& view, gfx::Point center, float distance,
                                                  float prevDistance) {
        (void)view, (void)center, (void)distance, (void)prevDistance;
    }
    // A one-finger drag: where the finger is, where it was at the previous report, where it began.
    virtual void touchDetectionViewCurrentPoint(TouchDetectionView& view, gfx::Point currentPoint,
                                                gfx::Point prevPoint, gfx::Point startPoint) {
        (void)view, (void)currentPoint, (void)prevPoint, (void)startPoint;
    }
};

}  // namespace korvane
