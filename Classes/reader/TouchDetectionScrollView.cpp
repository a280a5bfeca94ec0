#include "reader/TouchDetectionScrollView.h"

#include "core/GeometryUtils.h"
#include "fnd/RunLoop.h"

namespace korvane {

namespace {
constexpr const char* kSingleTapSelector = "singleTap";

gfx::Point midpoint(gfx::Point a, gfx::Point b) {
    return gfx::Point(static_cast<float>((a.x + b.x) / 2), static_cast<float>((a.y + b.y) / 2));
}
}  // namespace

TouchDetectionScrollView::TouchDetectionScrollView(const gfx::Rect& frame) : ui::ScrollView(frame) {
    setUserInteractionEnabled(true);
    setMultipleTouchEnabled(true);
    setAutoresizingMask(ui::kAutoresizingFlexibleWidth | ui::kAutoresizingFlexibleHeight);
}

TouchDetectionScrollView::~TouchDetectionScrollView() {
    fnd::RunLoop::main().cancelPerformRequests(this, kSingleTapSelector);
}

ui::TouchSet TouchDetectionScrollView::touchesOnView(ui::Event* event) const {
    ui::TouchSet mine;
    if (!event) return mine;
    for (const auto& touch : event->allTouches())
        if (touch->view() && touch->view()->isDescendantOfView(this)) mine.push_back(touch);
    return mine;
}

void TouchDetectionScrollView::resetGesture() {
    twoFingerTapIsPossible_ = true;
    multipleTouches_ = false;
    trackingPinch_ = false;
}

void TouchDetectionScrollView::touchesBegan(const ui::TouchSet& touches, ui::Event* event) {
    std::shared_ptr<ui::View> keep = sharedFromThis();  // the delegate may drop this view
    if (touchDelegate_) touchDelegate_->touchDetectionScrollViewTouchesBegan(*this, touches, event);
    fnd::RunLoop::main().cancelPerformRequests(this, kSingleTapSelector);

    const ui::TouchSet mine = touchesOnView(event);
    const ui::Touch* any = !mine.empty() ? mine.front().get() : !touches.empty() ? touches.front().get() : nullptr;
    if (singleTapPending_) {
        // The tap before waits only for the finger that may make it a double tap; before any
        // other touch it is reported now, with its own points.
        singleTapPending_ = false;
        if (mine.size() == 1 && any->tapCount() >= 2) {
            heldTap_ = HeldTap{currentPoint_, startPoint_, currentPointInWindow_};
        } else {
            reportSingleTap();
        }
    }
    startPoint_ = any ? any->locationInView(this) : gfx::Point();
    currentPoint_ = startPoint_;
    currentPointInWindow_ = any ? any->locationInView(nullptr) : gfx::Point();
    prevPoint_ = currentPoint_;

    if (mine.size() >= 2) multipleTouches_ = true;
    if (mine.size() >= 3) twoFingerTapIsPossible_ = false;
    trackingPinch_ = false;
    if (touchDelegate_) touchDelegate_->touchDetectionScrollViewBeginTapAtPoint(*this, startPoint_);
}

void TouchDetectionScrollView::touchesMoved(const ui::TouchSet& touches, ui::Event* event) {
    std::shared_ptr<ui::View> keep = sharedFromThis();
    if (touchDelegate_) touchDelegate_->touchDetectionScrollViewTouchesMoved(*this, touches, event);
    const ui::TouchSet mine = touchesOnView(event);
    if (mine.size() == 2) {
        const gfx::Point p = mine[0]->locationInView(this), q = mine[1]->locationInView(this);
        pinchPrevDistance_ = pinchDistance_;
        pinchDistance_ = distanceBetweenPoints(p, q);
        pinchCenter_ = midpoint(p, q);
        if (!trackingPinch_) {
            trackingPinch_ = true;
            pinchPrevDistance_ = pinchDistance_;
        }
        if (touchDelegate_)
            touchDelegate_->touchDetectionScrollViewCenterDistance(*this, pinchCenter_, pinchDistance_,
                                                                   pinchPrevDistance_);
    } else if (mine.size() == 1) {
        prevPoint_ = currentPoint_;
        currentPoint_ = mine[0]->locationInView(this);
        currentPointInWindow_ = mine[0]->locationInView(nullptr);
        if (touchDelegate_)
            touchDelegate_->touchDetectionScrollViewCurrentPoint(*this, currentPoint_, prevPoint_, startPoint_);
    }
    if (touchDelegate_) touchDelegate_->touchDetectionScrollViewMoveTapAtPoint(*this, currentPoint_);
}

void TouchDetectionScrollView::touchesEnded(const ui::TouchSet& touches, ui::Event* event) {
    std::shared_ptr<ui::View> keep = sharedFromThis();
    if (touchDelegate_) {
        touchDelegate_->touchDetectionScrollViewTouchesEnded(*this, touches, event);
        touchDelegate_->touchDetectionScrollViewEndTapAtPoint(*this, currentPoint_);
    }
    if (touches.empty()) return;
    const std::size_t ended = touches.size();
    const std::size_t onView = event ? touchesOnView(event).size() : ended;

    if (multipleTouches_) {
        reportHeldTap();
        if (twoFingerTapIsPossible_) {
            if (ended == 2 && ended == onView) {
                if (touches[0]->tapCount() == 1 && touches[1]->tapCount() == 1) {
                    tapLocation_ = midpoint(touches[0]->locationInView(this), touches[1]->locationInView(this));
                    if (touchDelegate_) touchDelegate_->touchDetectionScrollViewGotTwoFingerTapAtPoint(*this, tapLocation_);
                }
            } else if (ended == 1 && ended != onView) {
                if (touches[0]->tapCount() == 1)
                    tapLocation_ = touches[0]->locationInView(this);
                else
                    twoFingerTapIsPossible_ = false;
            } else if (ended == 1 && ended == onView) {
                if (touches[0]->tapCount() == 1) {
                    tapLocation_ = midpoint(tapLocation_, touches[0]->locationInView(this));
                    if (touchDelegate_) touchDelegate_->touchDetectionScrollViewGotTwoFingerTapAtPoint(*this, tapLocation_);
                }
            }
        }
    } else {
        const ui::Touch& touch = *touches.front();
        tapLocation_ = touch.locationInView(this);
        currentPoint_ = tapLocation_;
        currentPointInWindow_ = touch.locationInView(nullptr);
        if (touch.tapCount() < 2) {
            reportHeldTap();
            std::weak_ptr<ui::View> weak = keep;
            singleTapPending_ = true;
            fnd::RunLoop::main().performAfterDelay(this, kSingleTapSelector, kSingleTapDelay, [weak] {
                if (auto self = std::static_pointer_cast<TouchDetectionScrollView>(weak.lock())) self->reportSingleTap();
            });
        } else {
            firstTapHeldBack_ = heldTap_.has_value();
            heldTap_.reset();
            if (touchDelegate_) touchDelegate_->touchDetectionScrollViewGotDoubleTapAtPoint(*this, tapLocation_);
            firstTapHeldBack_ = false;
        }
    }
    if (ended == onView) resetGesture();
}

void TouchDetectionScrollView::touchesCancelled(const ui::TouchSet& touches, ui::Event* event) {
    std::shared_ptr<ui::View> keep = sharedFromThis();
    if (touchDelegate_) touchDelegate_->touchDetectionScrollViewTouchesCancelled(*this, touches, event);
    reportHeldTap();
    resetGesture();
}

void TouchDetectionScrollView::reportSingleTap() {
    singleTapPending_ = false;
    if (touchDelegate_) touchDelegate_->touchDetectionScrollViewGotSingleTap(*this, currentPoint_, startPoint_);
}

void TouchDetectionScrollView::reportHeldTap() {
    if (!heldTap_) return;
    const HeldTap held = *heldTap_;
    heldTap_.reset();
    const HeldTap touch{currentPoint_, startPoint_, currentPointInWindow_};
    currentPoint_ = held.current, startPoint_ = held.start, currentPointInWindow_ = held.inWindow;
    reportSingleTap();
    currentPoint_ = touch.current, startPoint_ = touch.start, currentPointInWindow_ = touch.inWindow;
}

}  // namespace korvane
