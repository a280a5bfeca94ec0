#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "gfx/Geometry.h"
#include "ui/EdgeInsets.h"
#include "ui/View.h"
#include "ui/detail/ScrollMotion.h"

namespace fnd {
class Timer;
}

namespace ui {

class ScrollView;

// Told of a scroll view's scrolling and zooming. Not owned. Operations not overridden do
// nothing; without a view for zooming the scroll view does not zoom.
class ScrollViewDelegate {
public:
    virtual ~ScrollViewDelegate() = default;
    // After every change of the content offset, by the finger, a motion or a setter.
    virtual void scrollViewDidScroll(ScrollView& /*scrollView*/) {}
    virtual void scrollViewWillBeginDragging(ScrollView& /*scrollView*/) {}
    // The finger lifted; `decelerate` tells whether the content goes on moving.
    virtual void scrollViewDidEndDragging(ScrollView& /*scrollView*/, bool /*decelerate*/) {}
    virtual void scrollViewWillBeginDecelerating(ScrollView& /*scrollView*/) {}
    virtual void scrollViewDidEndDecelerating(ScrollView& /*scrollView*/) {}
    // An animated setContentOffset or scrollRectToVisible came to its end.
    virtual void scrollViewDidEndScrollingAnimation(ScrollView& /*scrollView*/) {}
    virtual View* viewForZoomingInScrollView(ScrollView& /*scrollView*/) { return nullptr; }
    // A pinch starts zooming the view.
    virtual void scrollViewWillBeginZooming(ScrollView& /*scrollView*/, View* /*view*/) {}
    // After every change of the zoom scale.
    virtual void scrollViewDidZoom(ScrollView& /*scrollView*/) {}
    // A pinch (and the bounce back into the scale limits after it), zoomToRect or an animated
    // setZoomScale came to its end.
    virtual void scrollViewDidEndZooming(ScrollView& /*scrollView*/, View* /*view*/, double /*scale*/) {}
};

enum class ScrollViewIndicatorStyle { Default = 0, Black = 1, White = 2 };

// Deceleration rates: the part of the speed left after each millisecond.
inline constexpr double kScrollViewDecelerationRateNormal = 0.998;
inline constexpr double kScrollViewDecelerationRateFast = 0.99;

// A view that shows a part of larger content and moves it under the finger. The content offset
// is the bounds' origin: the content point at the view's top-left corner. A finger that moves
// more than kScrollDragThreshold points in a direction the view can scroll in starts a drag;
// the scroll view then claims the touch (the view it began on gets touchesCancelled, see
// View::interceptTouch). When the finger lets go the content slows down (or, with paging, comes
// to rest on a multiple of the bounds size), springing back from beyond the edges when the view
// bounces. Two fingers zoom the delegate's view for zooming between the minimum and maximum
// scale, about the point between them.
//
// The scroll view's own touch methods are those of any view, so a subclass that overrides them
// gets the raw touches that reach it and still pans and zooms; a drag or pinch that starts sends
// it touchesCancelled. While delaysContentTouches is on, a touch on the content reaches its view
// only after kContentTouchDelay seconds, or when it lifts, unless a drag took it first.
//
// All motion runs on the run loop's clock, computed from the time since the motion began, so a
// manual clock gives the same offsets on every run. Main thread only.
class ScrollView : public View {
public:
    static constexpr double kScrollDragThreshold = 10;
    static constexpr double kContentTouchDelay = 0.15;
    // Length of animated offset and zoom changes.
    static constexpr double kScrollAnimationDuration = 0.3;

    explicit ScrollView(const gfx::Rect& frame = gfx::Rect());
    ~ScrollView() override;

    ScrollViewDelegate* delegate() const { return delegate_; }
    void setDelegate(ScrollViewDelegate* delegate) { delegate_ = delegate; }  // not owned

    // ---- content ----
    gfx::Point contentOffset() const { return bounds().origin; }
    // Stops any motion first. Animated: eased over kScrollAnimationDuration, then the delegate's
    // did-end-scrolling-animation. The offset is taken as given (not limited to the content).
    void setContentOffset(const gfx::Point& offset, bool animated = false);
    gfx::Size contentSize() const { return contentSize_; }
    void setContentSize(const gfx::Size& size);
    // Room around the content that the view can scroll to.
    EdgeInsets contentInset() const { return contentInset_; }
    void setContentInset(const EdgeInsets& inset);
    EdgeInsets scrollIndicatorInsets() const { return indicatorInsets_; }
    void setScrollIndicatorInsets(const EdgeInsets& inset);
    // Scrolls the least distance that brings the rectangle (content coordinates) into view.
    void scrollRectToVisible(const gfx::Rect& rect, bool animated);
    // The range of offsets the content can rest at.
    gfx::Point minimumContentOffset() const;
    gfx::Point maximumContentOffset() const;

    // ---- behaviour ----
    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool e) { scrollEnabled_ = e; }
    bool isPagingEnabled() const { return pagingEnabled_; }
    void setPagingEnabled(bool p) { pagingEnabled_ = p; }
    // A drag that starts mostly along one axis stays on it.
    bool isDirectionalLockEnabled() const { return directionalLock_; }
    void setDirectionalLockEnabled(bool d) { directionalLock_ = d; }
    bool bounces() const { return bounces_; }
    void setBounces(bool b) { bounces_ = b; }
    // Drags along an axis even when the content fits (with bounces on).
    bool alwaysBounceVertical() const { return alwaysBounceVertical_; }
    void setAlwaysBounceVertical(bool b) { alwaysBounceVertical_ = b; }
    bool alwaysBounceHorizontal() const { return alwaysBounceHorizontal_; }
    void setAlwaysBounceHorizontal(bool b) { alwaysBounceHorizontal_ = b; }
    double decelerationRate() const { return decelerationRate_; }
    void setDecelerationRate(double r) { decelerationRate_ = r; }
    bool delaysContentTouches() const { return delaysContentTouches_; }
    void setDelaysContentTouches(bool d) { delaysContentTouches_ = d; }
    bool showsHorizontalScrollIndicator() const { return showsHorizontal_; }
    void setShowsHorizontalScrollIndicator(bool s) { showsHorizontal_ = s; }
    bool showsVerticalScrollIndicator() const { return showsVertical_; }
    void setShowsVerticalScrollIndicator(bool s) { showsVertical_ = s; }
    ScrollViewIndicatorStyle indicatorStyle() const { return indicatorStyle_; }
    void setIndicatorStyle(ScrollViewIndicatorStyle s) { indicatorStyle_ = s; }

    // ---- state ----
    // A finger of this view is down.
    bool isTracking() const { return !tracked_.empty(); }
    bool isDragging() const { return dragging_; }
    bool isDecelerating() const { return motionKind_ == MotionKind::Decelerating; }
    bool isZooming() const { return pinching_; }
    bool isZoomBouncing() const { return motionKind_ == MotionKind::ZoomBounce; }

    // ---- zooming ----
    double zoomScale() const { return zoomScale_; }
    // Limited to the minimum and maximum. Scales the view for zooming about its top-left
    // corner, makes its frame the content size and keeps the visible centre; did-zoom follows.
    // Animated: eased, ending with the delegate's did-end-zooming.
    void setZoomScale(double scale, bool animated = false);
    double minimumZoomScale() const { return minimumZoomScale_; }
    void setMinimumZoomScale(double s) { minimumZoomScale_ = s; }
    double maximumZoomScale() const { return maximumZoomScale_; }
    void setMaximumZoomScale(double s) { maximumZoomScale_ = s; }
    // Springs back into the limits after a pinch past them (on: pinches may go a little past).
    bool bouncesZoom() const { return bouncesZoom_; }
    void setBouncesZoom(bool b) { bouncesZoom_ = b; }
    // Zooms so that the rectangle (in the zooming view's own coordinates) fills the view as far
    // as the scale limits allow, centred where the content allows; did-end-zooming follows.
    void zoomToRect(const gfx::Rect& rect, bool animated);

    // ---- overrides ----
    void setBounds(const gfx::Rect& bounds) override;
    void layoutSubviews() override;
    TouchInterception interceptTouch(const std::shared_ptr<Touch>& touch, TouchPhase phase, Event* event) override;

    // Runs the motion under way to its end now (tests and hosts that stop).
    void finishMotion();

private:
    enum class MotionKind { None, Decelerating, Animating, ZoomAnimating, ZoomBounce, Bouncing };
    enum class Axis { Both, Horizontal, Vertical };
    struct Tracked {
        std::shared_ptr<Touch> touch;
        gfx::Point start;  // visible coordinates: the view's own minus the content offset
        gfx::Point last;
        std::shared_ptr<fnd::Timer> holdTimer;
    };

    View* zoomView();
    gfx::Point visiblePoint(const Touch& touch) const;
    Tracked* find(const Touch* touch);
    void untrack(const Touch* touch);
    bool canScrollHorizontally() const;
    bool canScrollVertically() const;
    bool canZoom();
    // Within the offsets the content (of the given size) can rest at.
    gfx::Point clampedOffset(gfx::Point p) const { return clampedOffset(p, contentSize_); }
    gfx::Point clampedOffset(gfx::Point p, const gfx::Size& content) const;
    gfx::Point maximumOffsetFor(const gfx::Size& content) const;

    void beginDrag(const gfx::Point& q, const gfx::Point& dq);
    void drag(const gfx::Point& q);
    void endDrag(bool withVelocity);
    gfx::Point dragVelocity() const;  // of the offset, points per second
    void beginPinch();
    void pinch();
    void endPinch();
    // Scales the view for zooming (no offset change); did-zoom.
    void applyZoom(double scale);

    void startMotion(MotionKind kind, detail::AxisMotion x, detail::AxisMotion y,
                     std::optional<detail::AxisMotion> zoom = std::nullopt);
    void stepMotion();
    void stopMotion();
    void motionEnded(MotionKind kind);
    void moveTo(const gfx::Point& offset);  // sets the offset without stopping a motion

    void showIndicators(bool show);
    void updateIndicators();

    ScrollViewDelegate* delegate_ = nullptr;
    gfx::Size contentSize_;
    EdgeInsets contentInset_, indicatorInsets_;
    bool scrollEnabled_ = true;
    bool pagingEnabled_ = false;
    bool directionalLock_ = false;
    bool bounces_ = true;
    bool alwaysBounceVertical_ = false;
    bool alwaysBounceHorizontal_ = false;
    double decelerationRate_ = kScrollViewDecelerationRateNormal;
    bool delaysContentTouches_ = true;
    bool showsHorizontal_ = true;
    bool showsVertical_ = true;
    ScrollViewIndicatorStyle indicatorStyle_ = ScrollViewIndicatorStyle::Default;
    double zoomScale_ = 1;
    double minimumZoomScale_ = 1;
    double maximumZoomScale_ = 1;
    bool bouncesZoom_ = true;

    std::vector<Tracked> tracked_;
    bool dragging_ = false;
    Axis dragAxis_ = Axis::Both;
    gfx::Point dragStartOffset_, dragStartPoint_;
    std::vector<std::pair<double, gfx::Point>> samples_;  // clock time, visible point
    bool pinching_ = false;
    double pinchDistance_ = 0;
    gfx::Point pinchCenter_;

    MotionKind motionKind_ = MotionKind::None;
    detail::AxisMotion motionX_ = detail::AxisMotion::rest(0), motionY_ = detail::AxisMotion::rest(0);
    std::optional<detail::AxisMotion> motionZoom_;  // of the zoom scale
    double motionZoomFactor_ = 1;
    std::uint64_t motionId_ = 0;  // changes with every start and stop
    double motionStart_ = 0;
    std::shared_ptr<fnd::Timer> motionTimer_;
    bool inMotionStep_ = false;

    std::shared_ptr<Layer> horizontalIndicator_, verticalIndicator_;
    bool indicatorsShown_ = false;
};

}  // namespace ui
