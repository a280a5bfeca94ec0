#include "reader/TouchDetectionScrollView.h"

#include <algorithm>
#include <cmath>

#include "core/GeometryUtils.h"
#include "fnd/RunLoop.h"
#include "ui/Control.h"
#include "ui/Touch.h"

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
    // Only fingers that come down now: a new gesture. A finger of the last one may have lifted
    // unseen (a page that takes one finger passes the second on to no one).
    if (std::all_of(mine.begin(), mine.end(),
                    [&](const auto& t) { return std::find(touches.begin(), touches.end(), t) != touches.end(); })) {
        resetGesture();
        gestureMarked_ = false;
    }
    if (touchDelegate_ && touchDelegate_->touchDetectionScrollViewMarksNewTouches(*this)) {
        gestureMarked_ = true;
        markedFingers_.insert(markedFingers_.end(), touches.begin(), touches.end());
    }
    // The platform's count goes on from any tap near: here only from a one-finger tap of ours.
    const double now = any ? any->timestamp() : 0;
    std::erase_if(liftedTaps_, [&](const LiftedTap& t) { return now - t.time > ui::kMultiTapInterval; });
    followsOwnTap_ =
        mine.size() == 1 && any->tapCount() >= 2 &&
        std::any_of(liftedTaps_.begin(), liftedTaps_.end(), [&](const LiftedTap& t) {
            return distanceBetweenPoints(any->locationInView(nullptr), t.inWindow) <= ui::kMultiTapDistance;
        });
    if (singleTapPending_) {
        // The tap before waits only for the finger that may make it a double tap: one the
        // platform counts as the next tap of this one, not of an earlier tap nearer to it.
        // Before any other touch it is reported now, with its own points.
        singleTapPending_ = false;
        const bool second =
            followsOwnTap_ && pendingIsTap_ &&
            distanceBetweenPoints(any->locationInView(nullptr), currentPointInWindow_) <= ui::kMultiTapDistance;
        if (second) {
            heldTap_ =
                HeldTap{currentPoint_, startPoint_, currentPointInWindow_, pendingMarked_, pendingLift_, pendingReach_};
        } else {
            reportSingleTap(pendingMarked_, pendingLift_, pendingReach_);
        }
    }
    startPoint_ = any ? any->locationInView(this) : gfx::Point();
    currentPoint_ = startPoint_;
    currentPointInWindow_ = any ? any->locationInView(nullptr) : gfx::Point();
    prevPoint_ = currentPoint_;
    reach_ = gfx::Size();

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
        reach_.width = std::max(reach_.width, std::fabs(currentPoint_.x - startPoint_.x));
        reach_.height = std::max(reach_.height, std::fabs(currentPoint_.y - startPoint_.y));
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
    if (onView >= 2) multipleTouches_ = true;  // a second finger this view was not given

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
        std::optional<LiftedTap> lift;
        if (touch.tapCount() >= 1) {
            lift = LiftedTap{currentPointInWindow_, touch.timestamp()};
            liftedTaps_.push_back(*lift);
        }
        if (touch.tapCount() < 2 || !followsOwnTap_) {
            // The tap held back goes first: it may open the menu over this finger.
            reportHeldTap();
            if (gestureMarked_ && pressingElsewhere(event, touch)) {
                // The menu that opened over this finger is in use: another finger presses one of
                // its controls. This tap, meant for the page, closes nothing under it.
                if (lift) forgetLift(*lift);
            } else if (gestureMarked_) {
                // A finger that was down when the menu opened closes it and does nothing else,
                // so it waits for no second tap: later taps find the page, not the menu it
                // closes.
                reportSingleTap(true, lift, reach_);
            } else {
                std::weak_ptr<ui::View> weak = keep;
                singleTapPending_ = true;
                pendingIsTap_ = lift.has_value();
                pendingMarked_ = gestureMarked_;
                pendingLift_ = lift;
                pendingReach_ = reach_;
                fnd::RunLoop::main().performAfterDelay(this, kSingleTapSelector, kSingleTapDelay, [weak] {
                    if (auto self = std::static_pointer_cast<TouchDetectionScrollView>(weak.lock()))
                        self->reportSingleTap(self->pendingMarked_, self->pendingLift_, self->pendingReach_);
                });
            }
        } else {
            firstTapHeldBack_ = heldTap_.has_value();
            heldTapMarked_ = heldTap_ && heldTap_->marked;
            reportMarked_ = gestureMarked_;
            heldTap_.reset();
            if (touchDelegate_) touchDelegate_->touchDetectionScrollViewGotDoubleTapAtPoint(*this, tapLocation_);
            firstTapHeldBack_ = heldTapMarked_ = reportMarked_ = false;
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

ui::TouchInterception TouchDetectionScrollView::interceptTouch(const std::shared_ptr<ui::Touch>& touch,
                                                               ui::TouchPhase phase, ui::Event* event) {
    // A finger that lifted out of sight (its view left this one) is gone with its touch.
    auto gone = [&](const std::weak_ptr<ui::Touch>& finger) {
        const auto t = finger.lock();
        if (!t) return true;
        const ui::TouchPhase now = t == touch ? phase : t->phase();
        return now == ui::TouchPhase::Ended || now == ui::TouchPhase::Cancelled;
    };
    std::erase_if(fingersDown_, gone);
    std::erase_if(markedFingers_, gone);
    const bool marked = std::any_of(markedFingers_.begin(), markedFingers_.end(),
                                    [&](const std::weak_ptr<ui::Touch>& t) { return t.lock() == touch; });
    if (phase == ui::TouchPhase::Began) {
        fingersDown_.push_back(touch);
    } else if (phase == ui::TouchPhase::Moved && marked && !isDragging() && !isZooming()) {
        // Its moves reach this view's own touch handling as they are; no pan or pinch begins.
        return ui::TouchInterception::Pass;
    }
    return ui::ScrollView::interceptTouch(touch, phase, event);
}

bool TouchDetectionScrollView::pressingElsewhere(ui::Event* event, const ui::Touch& lifted) const {
    if (!event) return false;
    const auto& all = event->allTouches();
    return std::any_of(all.begin(), all.end(), [&](const std::shared_ptr<ui::Touch>& t) {
        if (t.get() == &lifted || t->phase() == ui::TouchPhase::Cancelled) return false;
        // A finger lifting in this same event still presses: its control hears of it next.
        for (ui::View* v = t->view(); v && v != this; v = v->superview())
            if (auto* control = dynamic_cast<ui::Control*>(v)) return control->isTracking() && control->isTouchInside();
        return false;
    });
}

void TouchDetectionScrollView::forgetLift(const LiftedTap& lift) {
    std::erase_if(liftedTaps_, [&](const LiftedTap& t) { return t.time == lift.time && t.inWindow == lift.inWindow; });
}

bool TouchDetectionScrollView::markedFingersDown() const {
    return std::any_of(markedFingers_.begin(), markedFingers_.end(), [](const std::weak_ptr<ui::Touch>& finger) {
        const auto t = finger.lock();
        return t && t->phase() != ui::TouchPhase::Ended && t->phase() != ui::TouchPhase::Cancelled;
    });
}

void TouchDetectionScrollView::markTouchesUnderWay() {
    gestureMarked_ = true;
    markedFingers_ = fingersDown_;
    if (singleTapPending_) pendingMarked_ = true;
    if (heldTap_) heldTap_->marked = true;
}

void TouchDetectionScrollView::reportSingleTap(bool marked, const std::optional<LiftedTap>& lift, gfx::Size reach) {
    singleTapPending_ = false;
    // A tap taken on its own is not the first of a double tap as well, whatever the platform
    // counts the next touch near it.
    if (lift) forgetLift(*lift);
    reportMarked_ = marked;
    reportReach_ = reach;
    if (touchDelegate_) touchDelegate_->touchDetectionScrollViewGotSingleTap(*this, currentPoint_, startPoint_);
    reportMarked_ = false;
    reportReach_ = gfx::Size();
}

void TouchDetectionScrollView::reportHeldTap() {
    if (!heldTap_) return;
    const HeldTap held = *heldTap_;
    heldTap_.reset();
    const HeldTap touch{currentPoint_, startPoint_, currentPointInWindow_, false, std::nullopt, {}};
    currentPoint_ = held.current, startPoint_ = held.start, currentPointInWindow_ = held.inWindow;
    reportSingleTap(held.marked, held.lift, held.reach);
    currentPoint_ = touch.current, startPoint_ = touch.start, currentPointInWindow_ = touch.inWindow;
}

}  // namespace korvane
