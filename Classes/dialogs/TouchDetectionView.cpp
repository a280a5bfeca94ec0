/*
 * Turns raw touch callbacks into delegate reports. touchesBegan starts drag tracking for a lone
 * finger and marks a multi-touch gesture for more, ruling out a two-finger tap once three are
 * down. touchesMoved reports a pinch for exactly two touches and a drag for one. touchesEnded
 * picks a single or a two-finger tap from how many touches lift now against how many the event has
 * on this view, and resets the flags once all have lifted.
 */
#include "dialogs/TouchDetectionView.h"

#include "core/GeometryUtils.h"

namespace korvane {

// Halves each coordinate sum: (0, 0) and (4, 2) give (2, 1).
gfx::Point midPointOfPoints(gfx::Point a, gfx::Point b) {
    return {static_cast<float>((a.x + b.x) / 2), static_cast<float>((a.y + b.y) / 2)};
}

TouchDetectionView::TouchDetectionView(const gfx::Rect& frame) : ui::View(frame) {
    setMultipleTouchEnabled(true);
    setUserInteractionEnabled(true);
    setAutoresizingMask(ui::kAutoresizingFlexibleWidth | ui::kAutoresizingFlexibleHeight);
    setOpaque(false);
}

void TouchDetectionView::resetGesture() {
    twoFingerTapIsPossible_ = true;
    multipleTouches_ = false;
    trackingPinch_ = false;
}

void TouchDetectionView::touchesBegan(const ui::TouchSet&, ui::Event* event) {
    if (!event) return;
    ui::TouchSet mine = event->touchesForView(this);
    if (mine.size() == 1) {
        // A lone finger starts a possible drag from this point, which stays fixed while the
        // current and previous points follow the moves.
        startPoint_ = mine.front()->locationInView(this);
        currentPoint_ = prevPoint_ = startPoint_;
        trackingSwipe_ = true;
    } else {
        trackingSwipe_ = false;
    }
    if (mine.size() >= 2) {
        multipleTouches_ = true;
        if (mine.size() > 2) twoFingerTapIsPossible_ = false;
    }
    // Cleared so the next two-finger move takes its distance as a fresh baseline.
    trackingPinch_ = false;
}

void TouchDetectionView::touchesMoved(const ui::TouchSet&, ui::Event* event) {
    if (!event) return;
    const ui::TouchSet& all = event->allTouches();
    if (all.size() == 2) {
        gfx::Point a = all[0]->locationInView(this), b = all[1]->locationInView(this);
        pinchPrevDistance_ = pinchDistance_;
        pinchDistance_ = distanceBetweenPoints(a, b);
        pinchCenter_ = midPointOfPoints(a, b);
        // The first move of a pinch reports no change: distance 100 is sent as both now and
        // previous, and a next move at 120 sends 120 and 100.
        if (!trackingPinch_) {
            trackingPinch_ = true;
            pinchPrevDistance_ = pinchDistance_;
        }
        if (delegate_)
            delegate_->touchDetectionViewCenterDistance(*this, pinchCenter_, pinchDistance_, pinchPrevDistance_);
    } else if (all.size() == 1) {
        prevPoint_ = currentPoint_;
        currentPoint_ = all[0]->locationInView(this);
        if (delegate_) delegate_->touchDetectionViewCurrentPoint(*this, currentPoint_, prevPoint_, startPoint_);
    }
}

void TouchDetectionView::touchesEnded(const ui::TouchSet& touches, ui::Event* event) {
    if (touches.empty()) return;
    std::size_t ended = touches.size();
    std::size_t onView = event ? event->touchesForView(this).size() : ended;
    // The delegate may drop this view from inside a report.
    std::shared_ptr<ui::View> keep = sharedFromThis();
    if (!multipleTouches_) {
        tapLocation_ = touches.front()->locationInView(this);
        if (delegate_) delegate_->touchDetectionViewGotSingleTapAtPoint(*this, tapLocation_);
    } else if (twoFingerTapIsPossible_) {
        if (ended == 2 && ended == onView) {
            if (touches[0]->tapCount() == 1 && touches[1]->tapCount() == 1) {
                tapLocation_ = midPointOfPoints(touches[0]->locationInView(this), touches[1]->locationInView(this));
                if (delegate_) delegate_->touchDetectionViewGotTwoFingerTapAtPoint(*this, tapLocation_);
            }
        } else if (ended == 1 && ended < onView) {
            if (touches[0]->tapCount() == 1)
                tapLocation_ = touches[0]->locationInView(this);
            else
                twoFingerTapIsPossible_ = false;
        } else if (ended == 1 && ended == onView) {
            if (touches[0]->tapCount() == 1) {
                tapLocation_ = midPointOfPoints(tapLocation_, touches[0]->locationInView(this));
                if (delegate_) delegate_->touchDetectionViewGotTwoFingerTapAtPoint(*this, tapLocation_);
            }
        }
    }
    // A finger still down keeps the gesture's state for its own lift.
    if (ended == onView) resetGesture();
}

void TouchDetectionView::touchesCancelled(const ui::TouchSet&, ui::Event*) { resetGesture(); }

}  // namespace korvane
