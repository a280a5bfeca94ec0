/*
 * Scrolls and zooms content by moving the view's bounds origin, which is the content offset.
 * interceptTouch decides for each finger whether to pass it to the content, hold it briefly, or
 * claim it. One finger moved past the drag threshold runs beginDrag, drag and endDrag; two fingers
 * with zooming possible run beginPinch, pinch and endPinch. When the fingers lift, endDrag and
 * endPinch hand off to a timer-driven motion (deceleration, paging spring, animation or zoom
 * bounce), which stepMotion advances every 1/60 s until it is done and then reports to the
 * delegate.
 */
#include "ui/ScrollView.h"

#include <algorithm>
#include <cmath>

#include "fnd/Clock.h"
#include "fnd/RunLoop.h"
#include "ui/Screen.h"
#include "ui/Transaction.h"
#include "ui/Window.h"

namespace ui {

using detail::AxisMotion;
using gfx::Point;
using gfx::Rect;
using gfx::Size;

namespace {

constexpr double kFrame = 1.0 / 60.0;
// Only the last part of a drag counts for the speed it lets go with.
constexpr double kVelocityWindow = 0.1;
// A paging flick faster than this goes on to the next page even short of halfway.
constexpr double kPagingFlickSpeed = 250;
// How much of the finger's way past an edge the content follows.
constexpr double kRubberBand = 0.5;
constexpr double kIndicatorThickness = 2.5;
constexpr double kIndicatorMargin = 2.5;
constexpr double kIndicatorMinLength = 7;

double now() { return fnd::sharedClock()->now(); }

Point midpoint(const Point& a, const Point& b) { return Point((a.x + b.x) / 2, (a.y + b.y) / 2); }

// Whole device pixels, so moving content stays sharp.
double toPixels(double v) {
    // At scale 2, 10.3 becomes round(20.6) / 2 = 10.5.
    double s = Screen::mainScreen().scale();
    if (!(s > 0)) s = 1;
    return std::round(v * s) / s;
}

// Along an axis: past an edge the content follows only part of the finger's way.
double rubberBand(double v, double min, double max, bool bounces) {
    // With min 0 and v -40, bouncing gives -20; without bouncing the value sticks at 0.
    if (v < min) return bounces ? min - (min - v) * kRubberBand : min;
    if (v > max) return bounces ? max + (v - max) * kRubberBand : max;
    return v;
}

}  // namespace

ScrollView::ScrollView(const Rect& frame) : View(frame) {
    // Intercepting lets interceptTouch see touches aimed at subviews, and clipping hides content
    // outside the visible bounds.
    setInterceptsTouches(true);
    setClipsToBounds(true);
}

ScrollView::~ScrollView() {
    // Stopping the timers here ends their firing; their callbacks also check weak references.
    if (motionTimer_) motionTimer_->invalidate();
    for (auto& t : tracked_)
        if (t.holdTimer) t.holdTimer->invalidate();
}

// ---- content ----

void ScrollView::setBounds(const Rect& b) {
    Point old = bounds().origin;
    View::setBounds(b);
    // Only a change of origin counts as a scroll here; a size-only change neither updates the
    // indicators nor tells the delegate.
    if (bounds().origin == old) return;
    // Keeps this view alive while the delegate runs, even if the delegate releases it.
    std::shared_ptr<View> keep = sharedFromThis();
    setNeedsLayout();
    updateIndicators();
    if (delegate_) delegate_->scrollViewDidScroll(*this);
}

void ScrollView::moveTo(const Point& p) {
    Rect b = bounds();
    if (b.origin == p) return;
    b.origin = p;
    setBounds(b);
}

void ScrollView::setContentOffset(const Point& offset, bool animated) {
    // Non-finite offsets are ignored, so the bounds never become NaN.
    if (!std::isfinite(offset.x) || !std::isfinite(offset.y)) return;
    // A delegate that sets the offset while a motion step reports to it leaves the motion on.
    if (!inMotionStep_) stopMotion();
    Point from = contentOffset();
    // Animating to the current offset falls through to moveTo, which then does nothing.
    if (animated && !(from == offset)) {
        startMotion(MotionKind::Animating, AxisMotion::ease(from.x, offset.x, kScrollAnimationDuration),
                    AxisMotion::ease(from.y, offset.y, kScrollAnimationDuration));
        return;
    }
    moveTo(offset);
}

void ScrollView::setContentSize(const Size& size) {
    if (size == contentSize_) return;
    contentSize_ = size;
    setNeedsLayout();
    updateIndicators();
}

void ScrollView::setContentInset(const EdgeInsets& inset) {
    contentInset_ = inset;
    updateIndicators();
}

void ScrollView::setScrollIndicatorInsets(const EdgeInsets& inset) {
    indicatorInsets_ = inset;
    updateIndicators();
}

// Insets let the offset go negative: a top inset of 44 allows y = -44.
Point ScrollView::minimumContentOffset() const { return Point(-contentInset_.left, -contentInset_.top); }

// With content 320 x 1000, no bottom inset and bounds 320 x 460, the maximum y is 540. Content
// shorter than the view gives the minimum, so the range is never inverted.
Point ScrollView::maximumOffsetFor(const Size& content) const {
    Size b = bounds().size;
    Point min = minimumContentOffset();
    return Point(std::max(min.x, content.width + contentInset_.right - b.width),
                 std::max(min.y, content.height + contentInset_.bottom - b.height));
}

Point ScrollView::maximumContentOffset() const { return maximumOffsetFor(contentSize_); }

Point ScrollView::clampedOffset(Point p, const Size& content) const {
    Point min = minimumContentOffset(), max = maximumOffsetFor(content);
    return Point(std::clamp(p.x, min.x, max.x), std::clamp(p.y, min.y, max.y));
}

void ScrollView::scrollRectToVisible(const Rect& rect, bool animated) {
    Rect visible = bounds();
    Point p = visible.origin;
    // For a view at y 0 with height 400 and a rect at y 300 with height 600, pos first becomes
    // 500; then 300 < 500, so pos ends at 300.
    auto axis = [](double pos, double len, double start, double size) {
        // Bring the far edge in, then the near one, so a rectangle taller than the view shows
        // its start.
        if (start + size > pos + len) pos = start + size - len;
        if (start < pos) pos = start;
        return pos;
    };
    p.x = axis(p.x, visible.size.width, rect.minX(), rect.size.width);
    p.y = axis(p.y, visible.size.height, rect.minY(), rect.size.height);
    p = clampedOffset(p);
    if (!(p == contentOffset())) setContentOffset(p, animated);
}

// ---- touches ----

Point ScrollView::visiblePoint(const Touch& touch) const {
    // Subtracting the offset gives a point that stays put as the content scrolls, so finger
    // positions compare correctly while the content moves under them.
    Point p = touch.locationInView(this), o = contentOffset();
    return Point(p.x - o.x, p.y - o.y);
}

ScrollView::Tracked* ScrollView::find(const Touch* touch) {
    for (auto& t : tracked_)
        if (t.touch.get() == touch) return &t;
    return nullptr;
}

void ScrollView::untrack(const Touch* touch) {
    for (auto it = tracked_.begin(); it != tracked_.end(); ++it)
        if (it->touch.get() == touch) {
            // The timer is invalidated first so a held touch is never delivered after its finger
            // stops being tracked.
            if (it->holdTimer) it->holdTimer->invalidate();
            tracked_.erase(it);
            return;
        }
}

bool ScrollView::canScrollHorizontally() const {
    if (!scrollEnabled_) return false;
    // With no scrollable range, a drag is allowed only when alwaysBounce is set and bouncing is
    // on.
    return maximumContentOffset().x > minimumContentOffset().x || (bounces_ && alwaysBounceHorizontal_);
}

bool ScrollView::canScrollVertically() const {
    if (!scrollEnabled_) return false;
    return maximumContentOffset().y > minimumContentOffset().y || (bounces_ && alwaysBounceVertical_);
}

View* ScrollView::zoomView() { return delegate_ ? delegate_->viewForZoomingInScrollView(*this) : nullptr; }

// Zooming needs a real scale range and a zoom view supplied by the delegate.
bool ScrollView::canZoom() { return maximumZoomScale_ > minimumZoomScale_ && zoomView(); }

TouchInterception ScrollView::interceptTouch(const std::shared_ptr<Touch>& touch, TouchPhase phase, Event*) {
    // Keeps the view alive because the delegate calls and window deliveries below may release it.
    std::shared_ptr<View> keep = sharedFromThis();
    // A finger whose view left this view's subtree while it was down ends out of sight.
    for (std::size_t i = tracked_.size(); i-- > 0;) {
        const Touch& t = *tracked_[i].touch;
        if (&t != touch.get() && !t.claimed_ && (t.phase() == TouchPhase::Ended || t.phase() == TouchPhase::Cancelled))
            untrack(&t);
    }
    switch (phase) {
        case TouchPhase::Began: {
            // With scrolling off and no zoom, touches go straight to the content.
            if (!scrollEnabled_ && !canZoom()) return TouchInterception::Pass;
            // A touch on moving content stops it and goes no further.
            bool wasMoving = motionKind_ == MotionKind::Decelerating || motionKind_ == MotionKind::Bouncing;
            if (motionKind_ != MotionKind::None) stopMotion();
            Point q = visiblePoint(*touch);
            // start and last both record where the finger came down; holdTimer is set only if the
            // touch is held.
            tracked_.push_back(Tracked{touch, q, q, nullptr});
            // A touch that stops deceleration or bouncing is swallowed, and a new finger during a
            // drag or pinch is claimed too, so neither reaches the content.
            if (wasMoving || dragging_ || pinching_) {
                if (wasMoving) showIndicators(false);
                return TouchInterception::Claim;
            }
            // A touch on content is held for kContentTouchDelay. If no drag begins in that time,
            // the window delivers it to the content.
            if (delaysContentTouches_ && touch->view() != this) {
                std::weak_ptr<View> weakSelf = weak_from_this();
                std::weak_ptr<Touch> weakTouch = touch;
                // Weak references let the view or the finger go away first, in which case the
                // timer does nothing.
                tracked_.back().holdTimer = fnd::Timer::scheduled(kContentTouchDelay, false, [weakSelf, weakTouch](fnd::Timer&) {
                    auto self = weakSelf.lock();
                    auto t = weakTouch.lock();
                    if (!self || !t) return;
                    if (Window* w = self->window()) w->deliverHeldTouch(t);
                });
                return TouchInterception::Hold;
            }
            return TouchInterception::Pass;
        }
        case TouchPhase::Moved: {
            Tracked* tr = find(touch.get());
            if (!tr) return TouchInterception::Pass;
            tr->last = visiblePoint(*touch);
            if (pinching_) {
                pinch();
                return TouchInterception::Claim;
            }
            if (dragging_) {
                // Only a claimed touch moves the content; any other is just recorded in last.
                if (touch->claimed_) drag(tr->last);
                return TouchInterception::Claim;
            }
            // A second finger starts a pinch at once, even if the first touch is still held.
            if (tracked_.size() >= 2 && canZoom()) {
                beginPinch();
                return TouchInterception::Claim;
            }
            if (tracked_.size() == 1) {
                // Movement counts only along an axis that can scroll, so a sideways move in a view
                // that scrolls only vertically never starts a drag.
                Point dq(tr->last.x - tr->start.x, tr->last.y - tr->start.y);
                bool h = canScrollHorizontally() && std::fabs(dq.x) > kScrollDragThreshold;
                bool v = canScrollVertically() && std::fabs(dq.y) > kScrollDragThreshold;
                if (h || v) {
                    // The hold timer is stopped so the held touch is not delivered to the content
                    // once dragging starts.
                    if (tr->holdTimer) tr->holdTimer->invalidate();
                    beginDrag(tr->last, dq);
                    return TouchInterception::Claim;
                }
            }
            // While the hold timer still runs the touch stays held; otherwise it is passed on.
            return tr->holdTimer && tr->holdTimer->isValid() ? TouchInterception::Hold : TouchInterception::Pass;
        }
        case TouchPhase::Ended:
        case TouchPhase::Cancelled: {
            if (!find(touch.get())) return TouchInterception::Pass;
            // Only a finger this view has claimed ends the drag or pinch; a finger that was passed
            // through just stops being tracked.
            bool mine = touch->claimed_ && touch->view() == this;
            untrack(touch.get());
            if (pinching_ && mine) {
                endPinch();
            } else if (dragging_ && mine) {
                // A cancelled drag ends with no velocity, so it settles without a flick.
                endDrag(phase == TouchPhase::Ended);
            }
            return TouchInterception::Pass;
        }
        default: return TouchInterception::Pass;
    }
}

// ---- dragging ----

void ScrollView::beginDrag(const Point& q, const Point& dq) {
    dragging_ = true;
    // Each later offset is computed from this starting offset rather than step by step, so
    // rubber-banding stays proportional to the whole way the finger has moved.
    dragStartOffset_ = contentOffset();
    dragStartPoint_ = q;
    samples_.clear();
    samples_.push_back({now(), q});
    // Directional lock picks one axis only when the opening move is more than twice as long along
    // it: (30, 10) locks horizontally, while (30, 20) stays free.
    dragAxis_ = Axis::Both;
    if (directionalLock_ && canScrollHorizontally() && canScrollVertically()) {
        if (std::fabs(dq.x) > 2 * std::fabs(dq.y)) dragAxis_ = Axis::Horizontal;
        else if (std::fabs(dq.y) > 2 * std::fabs(dq.x)) dragAxis_ = Axis::Vertical;
    }
    if (delegate_) delegate_->scrollViewWillBeginDragging(*this);
    showIndicators(true);
}

void ScrollView::drag(const Point& q) {
    double t = now();
    samples_.push_back({t, q});
    while (samples_.size() > 2 && samples_[1].first < t - kVelocityWindow) samples_.erase(samples_.begin());
    Point min = minimumContentOffset(), max = maximumContentOffset();
    Point p = contentOffset();
    if (canScrollHorizontally() && dragAxis_ != Axis::Vertical)
        p.x = rubberBand(dragStartOffset_.x + dragStartPoint_.x - q.x, min.x, max.x, bounces_);
    if (canScrollVertically() && dragAxis_ != Axis::Horizontal)
        p.y = rubberBand(dragStartOffset_.y + dragStartPoint_.y - q.y, min.y, max.y, bounces_);
    moveTo(p);
}

Point ScrollView::dragVelocity() const {
    if (samples_.size() < 2) return Point();
    double t = now();
    const auto& last = samples_.back();
    if (t - last.first > kVelocityWindow) return Point();  // the finger rested before it lifted
    const auto* first = &samples_.front();
    // Takes the oldest sample within the window before the last one. With samples at 0.00, 0.05
    // and 0.12 s it takes the 0.05 one; if y went from 300 to 240 between them, the offset speed
    // is 60 / 0.07 ≈ +857 points/s.
    for (const auto& s : samples_)
        if (s.first >= last.first - kVelocityWindow) {
            first = &s;
            break;
        }
    double dt = last.first - first->first;
    if (!(dt > 0)) return Point();
    // The offset moves against the finger.
    return Point(-(last.second.x - first->second.x) / dt, -(last.second.y - first->second.y) / dt);
}

void ScrollView::endDrag(bool withVelocity) {
    std::shared_ptr<View> keep = sharedFromThis();
    dragging_ = false;
    Point v = withVelocity ? dragVelocity() : Point();
    // Velocity is dropped on an axis that cannot scroll or is locked out.
    if (!canScrollHorizontally() || dragAxis_ == Axis::Vertical) v.x = 0;
    if (!canScrollVertically() || dragAxis_ == Axis::Horizontal) v.y = 0;
    samples_.clear();
    Point p = contentOffset(), min = minimumContentOffset(), max = maximumContentOffset();
    AxisMotion mx = AxisMotion::rest(p.x), my = AxisMotion::rest(p.y);
    if (pagingEnabled_) {
        Size page = bounds().size;
        // With pages of 320, a drag that began at 640 (page 2) and was released at 700 with speed
        // 400 gives floor(2.19) + 1 = 3, inside the range 1 to 3, so the target is 960. At speed
        // 100 it rounds to page 2, which is 640.
        auto target = [&](double pos, double vel, double start, double size, double lo, double hi) {
            if (!(size > 0)) return std::clamp(pos, lo, hi);
            double from = std::round(start / size);
            double n = std::round(pos / size);
            if (vel > kPagingFlickSpeed) n = std::floor(pos / size) + 1;
            if (vel < -kPagingFlickSpeed) n = std::ceil(pos / size) - 1;
            n = std::clamp(n, from - 1, from + 1);  // one page per flick
            return std::clamp(n * size, lo, hi);
        };
        // The spring takes the finger's speed only as far as it does not carry it past the page.
        auto springTo = [](double pos, double vel, double to) {
            // Speed away from the target is zeroed, and speed toward it is capped at the distance
            // times the spring rate.
            double room = std::fabs(to - pos) * AxisMotion::kSpringRate;
            if ((to - pos) * vel <= 0) vel = 0;
            return AxisMotion::spring(pos, std::clamp(vel, -room, room), to);
        };
        if (canScrollHorizontally())
            mx = springTo(p.x, v.x, target(p.x, v.x, dragStartOffset_.x, page.width, min.x, max.x));
        if (canScrollVertically())
            my = springTo(p.y, v.y, target(p.y, v.y, dragStartOffset_.y, page.height, min.y, max.y));
    } else {
        mx = AxisMotion::decelerate(p.x, v.x, decelerationRate_, min.x, max.x, bounces_);
        my = AxisMotion::decelerate(p.y, v.y, decelerationRate_, min.y, max.y, bounces_);
    }
    // When both axes are done at time 0, the finger let go at rest within the limits, so no motion
    // is started.
    bool decelerate = !mx.isDone(0) || !my.isDone(0);
    if (delegate_) delegate_->scrollViewDidEndDragging(*this, decelerate);
    if (!decelerate) {
        moveTo(Point(mx.finalPosition(), my.finalPosition()));
        showIndicators(false);
        return;
    }
    if (delegate_) delegate_->scrollViewWillBeginDecelerating(*this);
    startMotion(MotionKind::Decelerating, mx, my);
}

// ---- zooming ----

void ScrollView::applyZoom(double scale) {
    std::shared_ptr<View> keep = sharedFromThis();
    zoomScale_ = scale;
    if (View* v = zoomView()) {
        // The zoom view is scaled by its transform, then moved so its frame's top left sits at the
        // content origin; its scaled frame size becomes the content size.
        v->setTransform(gfx::AffineTransform::makeScale(scale, scale));
        Rect f = v->frame();
        Point c = v->center();
        v->setCenter(Point(c.x - f.minX(), c.y - f.minY()));
        contentSize_ = v->frame().size;
        setNeedsLayout();
    }
    updateIndicators();
    if (delegate_) delegate_->scrollViewDidZoom(*this);
}

void ScrollView::setZoomScale(double scale, bool animated) {
    if (!std::isfinite(scale)) return;
    // A maximum below the minimum is raised to the minimum, so clamp never gets an inverted range.
    scale = std::clamp(scale, minimumZoomScale_, std::max(minimumZoomScale_, maximumZoomScale_));
    View* v = zoomView();
    // Without a zoom view only the number is stored; nothing is applied or reported.
    if (!v) {
        zoomScale_ = scale;
        return;
    }
    if (!inMotionStep_) stopMotion();
    // Keeps the visible centre fixed. Going from 1 to 2 in a 320 x 480 view at offset (0, 0), the
    // centre (160, 240) maps to (320, 480), so the new offset is (160, 240) before clamping to the
    // doubled content.
    double from = zoomScale_ > 0 ? zoomScale_ : 1;
    double f = scale / from;
    Size b = bounds().size;
    Point o = contentOffset();
    Point centre(o.x + b.width / 2, o.y + b.height / 2);
    Size content(contentSize_.width * f, contentSize_.height * f);
    Point target = clampedOffset(Point(centre.x * f - b.width / 2, centre.y * f - b.height / 2), content);
    if (animated && scale != zoomScale_) {
        startMotion(MotionKind::ZoomAnimating, AxisMotion::ease(o.x, target.x, kScrollAnimationDuration),
                    AxisMotion::ease(o.y, target.y, kScrollAnimationDuration),
                    AxisMotion::ease(zoomScale_, scale, kScrollAnimationDuration));
        return;
    }
    applyZoom(scale);
    moveTo(target);
}

void ScrollView::zoomToRect(const Rect& rect, bool animated) {
    View* v = zoomView();
    if (!v || !std::isfinite(rect.size.width) || !std::isfinite(rect.size.height)) return;
    stopMotion();
    Size b = bounds().size;
    double hi = std::max(minimumZoomScale_, maximumZoomScale_);
    double scale = hi;
    // A rectangle with no area zooms to the highest scale; otherwise the scale is the largest that
    // fits the whole rectangle.
    if (rect.size.width > 0 && rect.size.height > 0)
        scale = std::min(b.width / rect.size.width, b.height / rect.size.height);
    scale = std::clamp(scale, minimumZoomScale_, hi);
    Size unscaled = v->bounds().size;
    Size content(unscaled.width * scale, unscaled.height * scale);
    Point target = clampedOffset(
        Point(rect.midX() * scale - b.width / 2, rect.midY() * scale - b.height / 2), content);
    Point o = contentOffset();
    if (animated) {
        startMotion(MotionKind::ZoomAnimating, AxisMotion::ease(o.x, target.x, kScrollAnimationDuration),
                    AxisMotion::ease(o.y, target.y, kScrollAnimationDuration),
                    AxisMotion::ease(zoomScale_, scale, kScrollAnimationDuration));
        return;
    }
    std::shared_ptr<View> keep = sharedFromThis();
    applyZoom(scale);
    moveTo(target);
    // Only the immediate path reports the end here; the animated one reports it from motionEnded.
    if (delegate_) delegate_->scrollViewDidEndZooming(*this, zoomView(), zoomScale_);
}

void ScrollView::beginPinch() {
    std::shared_ptr<View> keep = sharedFromThis();
    stopMotion();
    bool wasDragging = dragging_;
    if (dragging_) {
        dragging_ = false;
        samples_.clear();
        if (delegate_) delegate_->scrollViewDidEndDragging(*this, false);
    }
    pinching_ = true;
    // Both fingers belong to the pinch now, the one that has not moved too.
    auto tracked = tracked_;
    if (Window* w = window())
        for (auto& t : tracked)
            if (!t.touch->claimed_) {
                if (t.holdTimer) t.holdTimer->invalidate();
                w->claimTouch(t.touch, *this);
            }
    // Measured from where the fingers came down (a finger that was dragging: from where it is
    // now, as the content moved under it since).
    Point a = wasDragging ? tracked_[0].last : tracked_[0].start;
    Point b = wasDragging ? tracked_[1].last : tracked_[1].start;
    pinchDistance_ = gfx::distance(a, b);
    pinchCenter_ = midpoint(a, b);
    if (delegate_) delegate_->scrollViewWillBeginZooming(*this, zoomView());
    showIndicators(true);
    // Applies the pinch at once, so the zoom jumps to match how far the fingers have moved since
    // they came down.
    pinch();
}

void ScrollView::pinch() {
    // With only one finger left, the zoom holds until endPinch.
    if (tracked_.size() < 2) return;
    std::shared_ptr<View> keep = sharedFromThis();
    Point a = tracked_[0].last, b = tracked_[1].last;
    double d = gfx::distance(a, b);
    Point c = midpoint(a, b);
    if (d > 0 && pinchDistance_ > 0) {
        double f = d / pinchDistance_;
        double s = zoomScale_ > 0 ? zoomScale_ : 1;
        double lo = minimumZoomScale_, hi = std::max(minimumZoomScale_, maximumZoomScale_);
        // Past a limit a pinch goes on at half strength, or not at all without zoom bouncing.
        if ((s > hi && f > 1) || (s < lo && f < 1)) f = std::sqrt(f);
        double next = s * f;
        if (!bouncesZoom_) next = std::clamp(next, lo, hi);
        f = next / s;
        // The content point under the old centre comes under the new one.
        Point o = contentOffset();
        // With offset (0, 0), old centre (100, 100), f = 2 and new centre (100, 100), the content
        // point (100, 100) becomes (200, 200), so the offset becomes (100, 100).
        Point p((o.x + pinchCenter_.x) * f - c.x, (o.y + pinchCenter_.y) * f - c.y);
        applyZoom(next);
        // With bouncing on, the offset may go past the edges; endPinch brings it back afterwards.
        if (!bounces_) p = clampedOffset(p);
        moveTo(p);
    }
    pinchDistance_ = d;
    pinchCenter_ = c;
}

void ScrollView::endPinch() {
    std::shared_ptr<View> keep = sharedFromThis();
    pinching_ = false;
    double s = zoomScale_;
    // Released at 3.5 with a maximum of 3, the scale eases back to 3 around the last pinch centre.
    double to = std::clamp(s, minimumZoomScale_, std::max(minimumZoomScale_, maximumZoomScale_));
    Point o = contentOffset();
    if (to != s && s > 0) {
        double f = to / s;
        Size content(contentSize_.width * f, contentSize_.height * f);
        Point target =
            clampedOffset(Point((o.x + pinchCenter_.x) * f - pinchCenter_.x, (o.y + pinchCenter_.y) * f - pinchCenter_.y),
                          content);
        startMotion(MotionKind::ZoomBounce, AxisMotion::ease(o.x, target.x, kScrollAnimationDuration),
                    AxisMotion::ease(o.y, target.y, kScrollAnimationDuration),
                    AxisMotion::ease(s, to, kScrollAnimationDuration));
        return;
    }
    if (delegate_) delegate_->scrollViewDidEndZooming(*this, zoomView(), zoomScale_);
    Point c = clampedOffset(contentOffset());
    if (!(c == contentOffset()))
        startMotion(MotionKind::Bouncing, AxisMotion::spring(o.x, 0, c.x), AxisMotion::spring(o.y, 0, c.y));
    else
        showIndicators(false);
}

// ---- motion ----

void ScrollView::startMotion(MotionKind kind, AxisMotion x, AxisMotion y, std::optional<AxisMotion> zoom) {
    // Replacing a motion invalidates the old timer, and the new id lets stepMotion see that its
    // motion was replaced.
    if (motionTimer_) motionTimer_->invalidate();
    motionKind_ = kind;
    motionX_ = x;
    motionY_ = y;
    motionZoom_ = zoom;
    motionZoomFactor_ = 1;
    ++motionId_;
    motionStart_ = now();
    std::weak_ptr<View> weakSelf = weak_from_this();
    // A repeating timer with a weak reference, which stops itself once the view is gone.
    motionTimer_ = fnd::Timer::scheduled(kFrame, true, [weakSelf](fnd::Timer& timer) {
        auto self = std::static_pointer_cast<ScrollView>(weakSelf.lock());
        if (!self) {
            timer.invalidate();
            return;
        }
        self->stepMotion();
    });
}

void ScrollView::stepMotion() {
    // Guards against re-entry: a delegate that steps the motion from inside a step gets nothing.
    if (motionKind_ == MotionKind::None || inMotionStep_) return;
    std::shared_ptr<View> keep = sharedFromThis();
    inMotionStep_ = true;
    double t = now() - motionStart_;
    bool done = motionX_.isDone(t) && motionY_.isDone(t) && (!motionZoom_ || motionZoom_->isDone(t));
    MotionKind kind = motionKind_;
    const std::uint64_t id = motionId_;
    if (motionZoom_) {
        // A delegate may rescale the zooming view under the motion (and the scale with it); the
        // motion then goes on in the new scale's terms.
        double want = (done ? motionZoom_->finalPosition() : motionZoom_->position(t)) * motionZoomFactor_;
        applyZoom(want);
        if (want > 0 && zoomScale_ != want) motionZoomFactor_ *= zoomScale_ / want;
    }
    // The delegate may have stopped or replaced the motion.
    if (motionId_ == id) {
        // The end of a deceleration is rounded to pixels and then clamped; other motions land
        // exactly on their final values.
        if (done && kind == MotionKind::Decelerating)
            moveTo(clampedOffset(Point(toPixels(motionX_.finalPosition()), toPixels(motionY_.finalPosition()))));
        else if (done)
            moveTo(Point(motionX_.finalPosition(), motionY_.finalPosition()));
        else
            moveTo(Point(toPixels(motionX_.position(t)), toPixels(motionY_.position(t))));
    }
    inMotionStep_ = false;
    // Only the motion that this step started with is cleaned up and reported; if it was replaced,
    // the new motion keeps running.
    if (done && motionId_ == id) {
        if (motionTimer_) motionTimer_->invalidate();
        motionTimer_.reset();
        motionKind_ = MotionKind::None;
        motionZoom_.reset();
        motionEnded(kind);
    }
}

void ScrollView::finishMotion() {
    if (motionKind_ == MotionKind::None) return;
    // A start far in the past makes the elapsed time large enough that every motion reports done
    // on this single step.
    motionStart_ = -1e300;  // every motion is done by then
    stepMotion();
}

void ScrollView::stopMotion() {
    // Bumping the id tells a stepMotion already running not to move or finish the stopped motion;
    // no delegate call is made.
    ++motionId_;
    if (motionTimer_) motionTimer_->invalidate();
    motionTimer_.reset();
    motionKind_ = MotionKind::None;
    motionZoom_.reset();
}

void ScrollView::motionEnded(MotionKind kind) {
    std::shared_ptr<View> keep = sharedFromThis();
    // The indicators stay while a finger still drags or pinches.
    if (!dragging_ && !pinching_) showIndicators(false);
    if (!delegate_) return;
    switch (kind) {
        case MotionKind::Decelerating: delegate_->scrollViewDidEndDecelerating(*this); break;
        case MotionKind::Animating: delegate_->scrollViewDidEndScrollingAnimation(*this); break;
        case MotionKind::ZoomAnimating:
        case MotionKind::ZoomBounce: delegate_->scrollViewDidEndZooming(*this, zoomView(), zoomScale_); break;
        default: break;
    }
}

// ---- indicators ----

void ScrollView::showIndicators(bool show) {
    if (show == indicatorsShown_) return;
    indicatorsShown_ = show;
    if (show) {
        auto make = [&](std::shared_ptr<Layer>& l) {
            if (!l) {
                l = Layer::create();
                l->setCornerRadius(kIndicatorThickness / 2);
                l->setOpacity(0);
            }
        };
        Transaction::withoutActions([&] {
            make(horizontalIndicator_);
            make(verticalIndicator_);
            // Above the content, also above subviews added since.
            layer().addSublayer(horizontalIndicator_);
            layer().addSublayer(verticalIndicator_);
        });
    }
    updateIndicators();
}

void ScrollView::updateIndicators() {
    // Until the indicators are first shown there are no layers, so nothing is placed.
    if (!horizontalIndicator_) return;
    Rect b = bounds();
    Size content = contentSize_;
    const EdgeInsets& in = indicatorInsets_;
    gfx::Color colour = indicatorStyle_ == ScrollViewIndicatorStyle::White ? gfx::Color::white(1, 0.5)
                                                                             : gfx::Color::white(0, 0.5);
    auto place = [&](Layer& l, bool horizontal, bool shown) {
        double track = horizontal ? b.size.width - in.left - in.right - 2 * kIndicatorMargin
                                  : b.size.height - in.top - in.bottom - 2 * kIndicatorMargin;
        double viewLen = horizontal ? b.size.width : b.size.height;
        double contentLen = horizontal ? content.width + contentInset_.left + contentInset_.right
                                       : content.height + contentInset_.top + contentInset_.bottom;
        // Vertically, with a view of 460, content of 1000 and no insets, the track is 455 and the
        // length is 455 × 460 / 1000 ≈ 209. At offset 270 of a range of 540, the position is 2.5 +
        // 0.5 × (455 − 209) ≈ 125.4.
        double offset = horizontal ? b.minX() + contentInset_.left : b.minY() + contentInset_.top;
        // The indicator is hidden when the content fits or the track is no longer than the minimum
        // length.
        bool needed = shown && contentLen > viewLen && track > kIndicatorMinLength;
        double len = needed ? std::max(kIndicatorMinLength, track * viewLen / contentLen) : 0;
        double range = contentLen - viewLen;
        double frac = range > 0 ? std::clamp(offset / range, 0.0, 1.0) : 0;
        double pos = kIndicatorMargin + frac * (track - len);
        Rect r = horizontal ? Rect(b.minX() + in.left + pos, b.maxY() - in.bottom - kIndicatorMargin - kIndicatorThickness,
                                   len, kIndicatorThickness)
                            : Rect(b.maxX() - in.right - kIndicatorMargin - kIndicatorThickness,
                                   b.minY() + in.top + pos, kIndicatorThickness, len);
        Transaction::withoutActions([&] {
            l.setBackgroundColor(colour);
            // A hidden indicator keeps its last frame, so it fades out where it was.
            if (needed) l.setFrame(r);
        });
        // Fading out is the one change that animates.
        l.setOpacity(needed && indicatorsShown_ ? 1 : 0);
    };
    place(*horizontalIndicator_, true, showsHorizontal_);
    place(*verticalIndicator_, false, showsVertical_);
}

void ScrollView::layoutSubviews() { updateIndicators(); }

}  // namespace ui
