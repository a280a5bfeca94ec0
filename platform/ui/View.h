#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gfx/Color.h"
#include "gfx/Context.h"
#include "gfx/Geometry.h"
#include "ui/Layer.h"
#include "ui/Responder.h"

namespace ui {

class ViewController;  // the controllers come with their own headers
class Window;

// The platform's values, so masks read the same in both.
enum AutoresizingMask : unsigned {
    kAutoresizingNone = 0,
    kAutoresizingFlexibleLeftMargin = 1 << 0,
    kAutoresizingFlexibleWidth = 1 << 1,
    kAutoresizingFlexibleRightMargin = 1 << 2,
    kAutoresizingFlexibleTopMargin = 1 << 3,
    kAutoresizingFlexibleHeight = 1 << 4,
    kAutoresizingFlexibleBottomMargin = 1 << 5,
};

enum class ContentMode {
    ScaleToFill = 0,
    ScaleAspectFit = 1,
    ScaleAspectFill = 2,
    Redraw = 3,
    Center = 4,
    Top = 5,
    Bottom = 6,
    Left = 7,
    Right = 8,
    TopLeft = 9,
    TopRight = 10,
    BottomLeft = 11,
    BottomRight = 12,
};

enum class AnimationCurve { EaseInOut = 0, EaseIn = 1, EaseOut = 2, Linear = 3 };
enum class ViewAnimationTransition { None = 0, FlipFromLeft = 1, FlipFromRight = 2, CurlUp = 3, CurlDown = 4 };

// Options of View::animate (the platform's bits).
enum AnimationOptions : unsigned {
    kAnimationOptionNone = 0,
    kAnimationOptionAllowUserInteraction = 1 << 1,
    kAnimationOptionBeginFromCurrentState = 1 << 2,
    kAnimationOptionRepeat = 1 << 3,
    kAnimationOptionAutoreverse = 1 << 4,
    kAnimationOptionCurveEaseInOut = 0 << 16,
    kAnimationOptionCurveEaseIn = 1 << 16,
    kAnimationOptionCurveEaseOut = 2 << 16,
    kAnimationOptionCurveLinear = 3 << 16,
};

// What a view that intercepts touches decides about a touch of its subtree (see interceptTouch).
enum class TouchInterception { Pass, Hold, Claim };

// Told when a view animation block starts and stops. Not owned; held weakly: a delegate that
// has gone is not told.
class ViewAnimationDelegate : public virtual fnd::Lifetime {
public:
    virtual ~ViewAnimationDelegate() = default;
    virtual void animationWillStart(const std::string& /*animationID*/, void* /*context*/) {}
    virtual void animationDidStop(const std::string& /*animationID*/, bool /*finished*/,
                                  void* /*context*/) {}
};

// A rectangle on the screen that draws, lays out its subviews and handles touches. Every view
// has a layer that carries its geometry and look; the view hierarchy mirrors the layer tree.
// Views are shared objects (std::make_shared); a superview owns its subviews.
class View : public Responder, public LayerDelegate, public std::enable_shared_from_this<View> {
public:
    explicit View(const gfx::Rect& frame = gfx::Rect());
    ~View() override;

    // ---- geometry (frame, center in the superview's coordinates; bounds in the view's own) ----
    gfx::Rect frame() const { return layer_->frame(); }
    virtual void setFrame(const gfx::Rect& frame);
    gfx::Rect bounds() const { return layer_->bounds(); }
    virtual void setBounds(const gfx::Rect& bounds);
    gfx::Point center() const { return layer_->position(); }
    virtual void setCenter(const gfx::Point& center);
    gfx::AffineTransform transform() const { return layer_->affineTransform(); }
    virtual void setTransform(const gfx::AffineTransform& transform);

    double alpha() const { return layer_->opacity(); }
    virtual void setAlpha(double alpha);
    bool isHidden() const { return layer_->isHidden(); }
    virtual void setHidden(bool hidden);
    bool isOpaque() const { return opaque_; }
    void setOpaque(bool opaque) { opaque_ = opaque; }
    const std::optional<gfx::Color>& backgroundColor() const { return layer_->backgroundColor(); }
    virtual void setBackgroundColor(std::optional<gfx::Color> color);
    bool clipsToBounds() const { return layer_->masksToBounds(); }
    void setClipsToBounds(bool clips) { layer_->setMasksToBounds(clips); }
    bool clearsContextBeforeDrawing() const { return clearsContext_; }
    void setClearsContextBeforeDrawing(bool c) { clearsContext_ = c; }
    ContentMode contentMode() const { return contentMode_; }
    void setContentMode(ContentMode mode);
    unsigned autoresizingMask() const { return autoresizingMask_; }
    void setAutoresizingMask(unsigned mask) { autoresizingMask_ = mask; }
    bool autoresizesSubviews() const { return autoresizesSubviews_; }
    void setAutoresizesSubviews(bool a) { autoresizesSubviews_ = a; }
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }
    bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
    void setUserInteractionEnabled(bool e) { userInteractionEnabled_ = e; }
    bool isMultipleTouchEnabled() const { return multipleTouchEnabled_; }
    void setMultipleTouchEnabled(bool e) { multipleTouchEnabled_ = e; }
    bool isExclusiveTouch() const { return exclusiveTouch_; }
    void setExclusiveTouch(bool e) { exclusiveTouch_ = e; }

    Layer& layer() const { return *layer_; }
    const std::shared_ptr<Layer>& layerPtr() const { return layer_; }

    // ---- hierarchy ----
    View* superview() const { return superview_; }
    const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
    // The window at the root of this view's hierarchy, if the root is one.
    Window* window() const;
    // Each of these first takes the view out of its old superview.
    void addSubview(const std::shared_ptr<View>& view);
    void insertSubview(const std::shared_ptr<View>& view, std::size_t index);
    void insertSubviewAbove(const std::shared_ptr<View>& view, const View* sibling);
    void insertSubviewBelow(const std::shared_ptr<View>& view, const View* sibling);
    void removeFromSuperview();
    void bringSubviewToFront(const View* view);
    void sendSubviewToBack(const View* view);
    void exchangeSubviews(std::size_t index1, std::size_t index2);
    bool isDescendantOfView(const View* view) const;  // true for the view itself
    // Depth first, this view included.
    View* viewWithTag(int tag);
    std::shared_ptr<View> sharedFromThis() { return weak_from_this().lock(); }

    // Called around moves (the argument may be nullptr).
    virtual void willMoveToSuperview(View* /*newSuperview*/) {}
    virtual void didMoveToSuperview() {}
    virtual void willMoveToWindow(Window* /*newWindow*/) {}
    virtual void didMoveToWindow() {}
    virtual void didAddSubview(View* /*subview*/) {}
    virtual void willRemoveSubview(View* /*subview*/) {}

    // ---- coordinates between any two views (nullptr: this view's window, or the screen when
    // the view is in no window); transforms included ----
    gfx::Point convertPointTo(const gfx::Point& p, const View* view) const;
    gfx::Point convertPointFrom(const gfx::Point& p, const View* view) const;
    gfx::Rect convertRectTo(const gfx::Rect& r, const View* view) const;
    gfx::Rect convertRectFrom(const gfx::Rect& r, const View* view) const;

    // ---- drawing ----
    // Draws the view's content: the context's user space is the view's bounds, y down. The
    // result becomes the layer's contents (over the background colour). An override that calls
    // this and draws nothing itself leaves the contents as they were.
    virtual void drawRect(gfx::Context& context, const gfx::Rect& rect);
    void setNeedsDisplay();
    void setNeedsDisplayInRect(const gfx::Rect& rect);

    // ---- layout: runs at the end of the run-loop turn, or at once by layoutIfNeeded ----
    void setNeedsLayout();
    bool needsLayout() const { return needsLayout_; }
    // Lays out this view if needed, then its subviews.
    void layoutIfNeeded();
    virtual void layoutSubviews() {}
    // The size that suits the view within the given one; by default its current size.
    virtual gfx::Size sizeThatFits(const gfx::Size& size) const {
        (void)size;
        return bounds().size;
    }
    void sizeToFit();

    // ---- hit testing (points in this view's coordinates) ----
    // The deepest visible, touchable view containing the point: hidden views, views with
    // alpha below 0.01 and views with user interaction off are skipped with their subviews.
    virtual View* hitTest(const gfx::Point& point, Event* event);
    virtual bool pointInside(const gfx::Point& point, Event* event) const;

    // ---- touch claiming ----
    // A view that intercepts touches sees every change of a touch bound for a view of its
    // subtree (itself included) before that view does, innermost intercepting view first. It
    // answers Pass to let the touch go on; Hold to keep a touch that has not yet reached its
    // view from it for now (its began goes out with the first later change that nobody holds,
    // or by Window::deliverHeldTouch; a lift is never held); Claim to take the touch over: the
    // view that had it gets touchesCancelled (unless it never saw it), the touch's view becomes
    // this one, and from then on its changes come only to this interceptTouch (the answer no
    // longer matters). The other intercepting views that saw the touch are told it is gone with
    // phase Cancelled.
    bool interceptsTouches() const { return interceptsTouches_; }
    void setInterceptsTouches(bool i) { interceptsTouches_ = i; }
    virtual TouchInterception interceptTouch(const std::shared_ptr<Touch>& /*touch*/, TouchPhase /*phase*/,
                                             Event* /*event*/) {
        return TouchInterception::Pass;
    }

    // ---- responder chain: the view controller whose view this is, else the superview ----
    Responder* nextResponder() const override;
    void setViewController(ViewController* controller, Responder* asResponder);
    ViewController* viewController() const { return viewController_; }

    // ---- animation blocks ----
    // Changes of frame, bounds, center, transform, alpha and background colour made between
    // begin and commit animate; the settings apply to the block being built. Defaults: 0.2 s,
    // no delay, ease-in-out, once, from the model values.
    static void beginAnimations(const std::string& animationID = {}, void* context = nullptr);
    static void commitAnimations();
    static void setAnimationDuration(double seconds);
    static void setAnimationDelay(double seconds);
    static void setAnimationCurve(AnimationCurve curve);
    static void setAnimationRepeatCount(double count);
    static void setAnimationRepeatAutoreverses(bool autoreverses);
    static void setAnimationBeginsFromCurrentState(bool fromCurrent);
    // The view's look turns, over the block's duration, from what it showed before the block into
    // what it shows after it (subviews added, removed or changed in the block): a flip or a page
    // curl (Transition). The look is always taken as a picture; `cache` is the platform's.
    static void setAnimationTransition(ViewAnimationTransition transition, View* view, bool cache = true);
    // Will-start and did-stop go to the delegate and to the callbacks that are set. Did-stop
    // comes once all the block's animations have ended (finished: none was cut short); a block
    // that animates nothing (no change, or zero duration) reports on the next run-loop turn.
    static void setAnimationDelegate(ViewAnimationDelegate* delegate);
    static void setAnimationWillStartCallback(std::function<void(const std::string&, void*)> cb);
    static void setAnimationDidStopCallback(
        std::function<void(const std::string&, bool finished, void*)> cb);
    static void setAnimationsEnabled(bool enabled);
    static bool areAnimationsEnabled();
    static bool isInAnimationBlock();
    // Drops open blocks and turns animations back on (the host's reset between runs).
    static void resetAnimationBlocks();
    static void animate(double duration, const std::function<void()>& changes,
                        std::function<void(bool finished)> completion = {});
    static void animate(double duration, double delay, unsigned options,
                        const std::function<void()>& changes,
                        std::function<void(bool finished)> completion = {});

    // ---- layer delegate ----
    bool displayLayer(Layer& layer) override;
    void drawLayer(Layer& layer, gfx::Context& context) override;

    // Lays out and displays what is due in a tree (the end-of-turn pass).
    static void updateTree(View& root);

private:
    friend class Window;
    void attach(View* parent, std::size_t index, const std::shared_ptr<View>& self,
                const View* layerAnchor, bool anchorAbove);
    void detach();
    void moveToWindow(Window* oldWindow, Window* newWindow);
    void boundsSizeChanged(const gfx::Size& oldSize);
    void resizeWithOldSuperviewSize(const gfx::Size& oldSize);
    void recordAnimation(const char* key, const AnimationValue& from, const AnimationValue& to);
    AnimationValue animationStart(const char* key) const;

    std::shared_ptr<Layer> layer_;
    View* superview_ = nullptr;
    std::vector<std::shared_ptr<View>> subviews_;
    ViewController* viewController_ = nullptr;
    Responder* viewControllerResponder_ = nullptr;
    bool opaque_ = true;
    bool clearsContext_ = true;
    ContentMode contentMode_ = ContentMode::ScaleToFill;
    unsigned autoresizingMask_ = kAutoresizingNone;
    bool autoresizesSubviews_ = true;
    int tag_ = 0;
    bool userInteractionEnabled_ = true;
    bool multipleTouchEnabled_ = false;
    bool exclusiveTouch_ = false;
    bool interceptsTouches_ = false;
    bool needsLayout_ = true;
    bool baseDrawRectRan_ = false;
    bool drewLastTime_ = false;
};

// Schedules the pass that lays out and displays the application's windows. It runs as a
// before-waiting observer of the main run loop, so at the end of the turn that made the change:
// a delayed call or timer due next sees the new layout. Run-loop observers that change views
// (event pumps) take a lower order, those that use the laid-out tree (frames) a higher one.
void scheduleViewUpdate();
inline constexpr int kViewUpdateObserverOrder = 2000000;

}  // namespace ui
