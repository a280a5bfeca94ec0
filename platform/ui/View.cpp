/*
 * Implements the view tree on top of a layer tree: each view owns one layer that holds its
 * geometry, and every hierarchy change moves the subview's layer in step so sublayer order follows
 * subview order. Geometry setters read an animation start value before changing the layer and
 * record the change afterwards; a size change autoresizes subviews and flags layout. Layout and
 * display requests only set flags and schedule one end-of-turn pass on the main run loop, which
 * lays out the windows and displays their layers. Hit testing walks subviews front to back, and
 * the responder chain goes to a view controller before the superview.
 */
#include "ui/View.h"

#include <algorithm>
#include <cmath>

#include "fnd/RunLoop.h"
#include "ui/Application.h"
#include "ui/Compositor.h"
#include "ui/Screen.h"
#include "ui/Window.h"
#include "ui/detail/MainThread.h"

namespace ui {

namespace detail {
// Consulted by animationStart to choose the presentation values over the model values.
bool viewAnimationBeginsFromCurrentState();  // ViewAnimation.cpp
}

using gfx::Point;
using gfx::Rect;
using gfx::Size;

namespace {

// Maps a content mode to the layer gravity that shows it; Redraw stretches like ScaleToFill until
// the redraw that boundsSizeChanged requests replaces the contents.
ContentsGravity gravityFor(ContentMode m) {
    switch (m) {
        case ContentMode::ScaleToFill:
        case ContentMode::Redraw: return ContentsGravity::Resize;
        case ContentMode::ScaleAspectFit: return ContentsGravity::ResizeAspect;
        case ContentMode::ScaleAspectFill: return ContentsGravity::ResizeAspectFill;
        case ContentMode::Center: return ContentsGravity::Center;
        case ContentMode::Top: return ContentsGravity::Top;
        case ContentMode::Bottom: return ContentsGravity::Bottom;
        case ContentMode::Left: return ContentsGravity::Left;
        case ContentMode::Right: return ContentsGravity::Right;
        case ContentMode::TopLeft: return ContentsGravity::TopLeft;
        case ContentMode::TopRight: return ContentsGravity::TopRight;
        case ContentMode::BottomLeft: return ContentsGravity::BottomLeft;
        case ContentMode::BottomRight: return ContentsGravity::BottomRight;
    }
    // Reached only for a value outside the enum's named ones.
    return ContentsGravity::Resize;
}

// Visits the view first and then its subtree depth first, parents before children.
template <typename F>
void forEachInTree(View* v, const F& f) {
    f(v);
    auto subs = v->subviews();  // a copy: hooks may change the tree
    for (auto& s : subs) forEachInTree(s.get(), f);
}

// True when every pixel is zero, reading each row as 32-bit pixels and stepping by bytesPerRow so
// that row padding is skipped.
bool isBlank(const gfx::Image& img) {
    for (int y = 0; y < img.pixelHeight(); ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(img.data() + std::size_t(y) * img.bytesPerRow());
        for (int x = 0; x < img.pixelWidth(); ++x)
            if (row[x]) return false;
    }
    return true;
}

}  // namespace

namespace {

// Set while a pass is due and cleared at the start of each pass, so a setNeedsLayout made during
// layout sets it again and earns another pass.
bool viewUpdatePending = false;

// The end-of-turn pass. Layout may ask for layout again (a subview resized in layoutSubviews):
// a few passes settle that within the turn, and a tree that never settles is left for the next.
void runViewUpdate(fnd::RunLoop::Activity) {
    // At most four passes per turn; if the fourth still dirties layout, the flag stays set and the
    // work waits for the observer's next run.
    for (int pass = 0; viewUpdatePending && pass < 4; ++pass) {
        viewUpdatePending = false;
        Application::shared().updateWindows();
    }
}

}  // namespace

// Nothing happens off the main thread or when a pass is already due. The function-local static
// registers the observer only on the first call; later calls only set the flag that runViewUpdate
// checks.
void scheduleViewUpdate() {
    if (!detail::checkMainThread() || viewUpdatePending) return;
    viewUpdatePending = true;
    static const fnd::RunLoop::ObserverId observer =
        fnd::RunLoop::main().addObserver(fnd::RunLoop::kBeforeWaiting, kViewUpdateObserverOrder, runViewUpdate);
    (void)observer;
}

// The view becomes its layer's delegate, so the layer calls back into displayLayer and drawLayer.
// The contents scale follows the main screen, and a first display is requested up front.
View::View(const Rect& frame) : layer_(Layer::create()) {
    layer_->setViewBacked(true);
    layer_->setDelegate(this);
    layer_->setContentsScale(Screen::mainScreen().scale());
    layer_->setFrame(frame);
    layer_->setNeedsDisplay();
}

// The delegate is cleared first so the layer cannot call into a destroyed view. Subviews still
// held elsewhere are left with no superview rather than a dangling one.
View::~View() {
    layer_->setDelegate(nullptr);
    layer_->removeFromSuperlayer();
    for (auto& s : subviews_) s->superview_ = nullptr;
}

// ---- geometry ----

AnimationValue View::animationStart(const char* key) const {
    // The start value is read before the layer changes: the presentation values when the block
    // begins from the current state, else the model values.
    if (!isInAnimationBlock()) return {};
    if (detail::viewAnimationBeginsFromCurrentState()) return valueForKeyPath(layer_->presentationState(), key);
    return valueForKeyPath(layer_->modelState(), key);
}

// The old size is taken first so boundsSizeChanged can compare; a frame change moves both position
// and bounds, so both are recorded.
void View::setFrame(const Rect& frame) {
    Size old = bounds().size;
    AnimationValue fromPos = animationStart("position"), fromBounds = animationStart("bounds");
    layer_->setFrame(frame);
    recordAnimation("position", fromPos, layer_->position());
    recordAnimation("bounds", fromBounds, layer_->bounds());
    boundsSizeChanged(old);
}

void View::setBounds(const Rect& b) {
    Size old = bounds().size;
    AnimationValue from = animationStart("bounds");
    layer_->setBounds(b);
    recordAnimation("bounds", from, layer_->bounds());
    boundsSizeChanged(old);
}

void View::setCenter(const Point& c) {
    AnimationValue from = animationStart("position");
    layer_->setPosition(c);
    recordAnimation("position", from, layer_->position());
}

void View::setTransform(const gfx::AffineTransform& t) {
    AnimationValue from = animationStart("transform");
    layer_->setAffineTransform(t);
    recordAnimation("transform", from, layer_->transform());
}

void View::setAlpha(double alpha) {
    AnimationValue from = animationStart("opacity");
    layer_->setOpacity(alpha);
    recordAnimation("opacity", from, layer_->opacity());
}

void View::setHidden(bool hidden) { layer_->setHidden(hidden); }

void View::setBackgroundColor(std::optional<gfx::Color> color) {
    AnimationValue from = animationStart("backgroundColor");
    layer_->setBackgroundColor(color);
    // A nil colour is recorded as clear, so the animation has an end value to blend to.
    recordAnimation("backgroundColor", from, color.value_or(gfx::Color::clear()));
}

void View::setContentMode(ContentMode mode) {
    contentMode_ = mode;
    layer_->setContentsGravity(gravityFor(mode));
}

// Nothing happens when only the origin moved. Otherwise each subview adapts its frame, working
// from a copy because hooks run by setFrame may change the list; then layout is flagged, and a
// Redraw view is also marked for display.
void View::boundsSizeChanged(const Size& oldSize) {
    Size now = bounds().size;
    if (now == oldSize) return;
    if (autoresizesSubviews_) {
        auto subs = subviews_;
        for (auto& s : subs) s->resizeWithOldSuperviewSize(oldSize);
    }
    setNeedsLayout();
    if (contentMode_ == ContentMode::Redraw) setNeedsDisplay();
}

// Only a view that has a superview and a non-empty mask reacts. oldSize is the superview's size
// before the change; the new size is read from the superview now.
void View::resizeWithOldSuperviewSize(const Size& oldSize) {
    unsigned m = autoresizingMask_;
    if (!superview_ || m == kAutoresizingNone) return;
    Size newSize = superview_->bounds().size;
    Rect f = frame();
    // Along each axis the flexible parts among (leading margin, size, trailing margin) share the
    // change in proportion to their current lengths; equally when those lengths are all zero.
    auto distribute = [](double delta, double lengths[3], const bool flexible[3]) {
        double total = 0;
        int count = 0;
        for (int i = 0; i < 3; ++i)
            if (flexible[i]) total += std::max(0.0, lengths[i]), ++count;
        if (count == 0) return;
        for (int i = 0; i < 3; ++i) {
            if (!flexible[i]) continue;
            // A negative length weighs as zero, so it gets no share unless all flexible lengths
            // are zero, in which case each one gets delta divided by the count.
            double share = total > 0 ? std::max(0.0, lengths[i]) / total : 1.0 / count;
            lengths[i] += delta * share;
        }
    };
    double h[3] = {f.origin.x, f.size.width, oldSize.width - f.origin.x - f.size.width};
    bool hf[3] = {(m & kAutoresizingFlexibleLeftMargin) != 0, (m & kAutoresizingFlexibleWidth) != 0,
                  (m & kAutoresizingFlexibleRightMargin) != 0};
    double v[3] = {f.origin.y, f.size.height, oldSize.height - f.origin.y - f.size.height};
    bool vf[3] = {(m & kAutoresizingFlexibleTopMargin) != 0, (m & kAutoresizingFlexibleHeight) != 0,
                  (m & kAutoresizingFlexibleBottomMargin) != 0};
    distribute(newSize.width - oldSize.width, h, hf);
    distribute(newSize.height - oldSize.height, v, vf);
    // Only the origin and size are rebuilt; the trailing margin is implied. A negative size is
    // clamped to zero, and setFrame is skipped when the frame is unchanged.
    Rect r(h[0], v[0], std::max(0.0, h[1]), std::max(0.0, v[1]));
    if (!(r == f)) setFrame(r);
}

// ---- hierarchy ----

Window* View::window() const {
    // Climbs to the root; the view has a window only when that root is a Window.
    const View* v = this;
    while (v->superview_) v = v->superview_;
    return dynamic_cast<Window*>(const_cast<View*>(v));
}

// Moves the view under parent at index. The will-hooks fire first, then the view is unlinked from
// its old superview, inserted into subviews_ and the parent's layer, and the did-hooks fire; both
// parents get layout flagged. A given layerAnchor places the layer next to that sibling's layer.
void View::attach(View* parent, std::size_t index, const std::shared_ptr<View>& self, const View* layerAnchor,
                  bool anchorAbove) {
    // Both windows are read before anything moves, so willMoveToWindow runs before unlinking and
    // moveToWindow runs after relinking.
    Window* oldWindow = window();
    Window* newWindow = parent->window();
    View* oldSuper = superview_;
    if (oldSuper != parent) willMoveToSuperview(parent);
    if (oldWindow != newWindow) forEachInTree(this, [&](View* v) { v->willMoveToWindow(newWindow); });
    if (oldSuper) {
        oldSuper->willRemoveSubview(this);
        auto& vs = oldSuper->subviews_;
        vs.erase(std::remove_if(vs.begin(), vs.end(), [&](const auto& p) { return p.get() == this; }), vs.end());
        superview_ = nullptr;
    }
    // The index is clamped, so an out-of-range index appends.
    index = std::min(index, parent->subviews_.size());
    parent->subviews_.insert(parent->subviews_.begin() + std::ptrdiff_t(index), self);
    superview_ = parent;
    Layer& pl = *parent->layer_;
    // With no anchor the layer goes just below the layer of the subview that now follows it, or on
    // top when it is last, so sibling layers keep the order of subviews_.
    if (layerAnchor && anchorAbove)
        pl.insertSublayerAbove(layer_, layerAnchor->layer_.get());
    else if (layerAnchor)
        pl.insertSublayerBelow(layer_, layerAnchor->layer_.get());
    else if (index + 1 < parent->subviews_.size())
        pl.insertSublayerBelow(layer_, parent->subviews_[index + 1]->layer_.get());
    else
        pl.addSublayer(layer_);
    if (oldWindow != newWindow) moveToWindow(oldWindow, newWindow);
    if (oldSuper != parent) didMoveToSuperview();
    parent->didAddSubview(this);
    parent->setNeedsLayout();
    if (oldSuper && oldSuper != parent) oldSuper->setNeedsLayout();
}

// Each view in the moved subtree gets didMoveToWindow. On entering a window, layers whose contents
// scale differs from the main screen's take that scale and redraw, and the view flags layout and
// schedules the pass.
void View::moveToWindow(Window*, Window* newWindow) {
    double scale = Screen::mainScreen().scale();
    forEachInTree(this, [&](View* v) {
        if (newWindow && v->layer_->contentsScale() != scale) {
            v->layer_->setContentsScale(scale);
            v->layer_->setNeedsDisplay();
        }
        v->didMoveToWindow();
    });
    if (newWindow) {
        setNeedsLayout();
        scheduleViewUpdate();
    }
}

void View::addSubview(const std::shared_ptr<View>& view) {
    // Refuses null, the view itself, and any ancestor of this view, since adding an ancestor would
    // make a cycle.
    if (!view || view.get() == this || isDescendantOfView(view.get())) return;
    // A copy, because `view` may refer to the very pointer that attach erases from the old
    // superview's list.
    std::shared_ptr<View> keep = view;
    // A view already here is removed first, so the end is one less. For example, re-adding one of
    // three subviews gives index 2, the last slot once it is out.
    std::size_t end = subviews_.size() - (view->superview_ == this ? 1 : 0);
    view->attach(this, end, keep, nullptr, false);
}

void View::insertSubview(const std::shared_ptr<View>& view, std::size_t index) {
    if (!view || view.get() == this || isDescendantOfView(view.get())) return;
    std::shared_ptr<View> keep = view;
    view->attach(this, index, keep, nullptr, false);
}

void View::insertSubviewAbove(const std::shared_ptr<View>& view, const View* sibling) {
    if (!view || view.get() == this || view.get() == sibling || isDescendantOfView(view.get())) return;
    // When the sibling is not under this view, the view is simply added on top.
    if (!sibling || sibling->superview_ != this) return addSubview(view);
    std::shared_ptr<View> keep = view;
    // Position among the siblings once the view is out of its old place.
    auto pos = [&] {
        std::size_t i = 0;
        for (const auto& s : subviews_) {
            if (s.get() == sibling) return i;
            if (s != view) ++i;
        }
        return i;
    }();
    view->attach(this, pos + 1, keep, sibling, true);
}

void View::insertSubviewBelow(const std::shared_ptr<View>& view, const View* sibling) {
    if (!view || view.get() == this || view.get() == sibling || isDescendantOfView(view.get())) return;
    if (!sibling || sibling->superview_ != this) return addSubview(view);
    std::shared_ptr<View> keep = view;
    auto pos = [&] {
        std::size_t i = 0;
        for (const auto& s : subviews_) {
            if (s.get() == sibling) return i;
            if (s != view) ++i;
        }
        return i;
    }();
    // Going below the sibling means taking its index, which pushes the sibling up one.
    view->attach(this, pos, keep, sibling, false);
}

// Mirrors attach in reverse: the hooks fire before the view leaves subviews_ and its layer leaves
// the parent's layer, and the window hooks run only when the view was in a window. keep holds the
// view through the erase, which may drop its last other reference.
void View::removeFromSuperview() {
    View* parent = superview_;
    if (!parent) return;
    std::shared_ptr<View> keep = sharedFromThis();
    Window* oldWindow = window();
    parent->willRemoveSubview(this);
    willMoveToSuperview(nullptr);
    if (oldWindow) forEachInTree(this, [&](View* v) { v->willMoveToWindow(nullptr); });
    auto& vs = parent->subviews_;
    std::shared_ptr<View> holder;
    for (auto it = vs.begin(); it != vs.end(); ++it)
        if (it->get() == this) {
            holder = *it;
            vs.erase(it);
            break;
        }
    superview_ = nullptr;
    layer_->removeFromSuperlayer();
    if (oldWindow) moveToWindow(oldWindow, nullptr);
    didMoveToSuperview();
    parent->setNeedsLayout();
}

// Moves the view to the end of subviews_ and its layer to the top, keeping both orders in step;
// views that are not subviews here are ignored.
void View::bringSubviewToFront(const View* view) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](const auto& p) { return p.get() == view; });
    if (it == subviews_.end()) return;
    std::shared_ptr<View> v = *it;
    subviews_.erase(it);
    subviews_.push_back(v);
    layer_->addSublayer(v->layer_);
}

void View::sendSubviewToBack(const View* view) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](const auto& p) { return p.get() == view; });
    if (it == subviews_.end()) return;
    std::shared_ptr<View> v = *it;
    subviews_.erase(it);
    subviews_.insert(subviews_.begin(), v);
    // Sublayer index 0 matches the first subview.
    layer_->insertSublayer(v->layer_, 0);
}

// Swaps two subviews, then swaps their layers through a placeholder: the placeholder keeps one
// layer's slot while that layer takes the other's place, and the other layer then replaces the
// placeholder. Equal or out-of-range indices do nothing.
void View::exchangeSubviews(std::size_t i, std::size_t j) {
    if (i >= subviews_.size() || j >= subviews_.size() || i == j) return;
    std::swap(subviews_[i], subviews_[j]);
    auto a = subviews_[i]->layer_, b = subviews_[j]->layer_;
    auto mark = Layer::create();
    layer_->replaceSublayer(a.get(), mark);
    layer_->replaceSublayer(b.get(), a);
    layer_->replaceSublayer(mark.get(), b);
}

bool View::isDescendantOfView(const View* view) const {
    for (const View* v = this; v; v = v->superview_)
        if (v == view) return true;
    return false;
}

// Pre-order search where the first match wins; the default tag 0 matches every untagged view,
// starting with this one.
View* View::viewWithTag(int tag) {
    if (tag_ == tag) return this;
    for (auto& s : subviews_)
        if (View* v = s->viewWithTag(tag)) return v;
    return nullptr;
}

// ---- coordinates ----

namespace {

// A null other means the window's layer; a view in no window passes null to the layer conversion.
const Layer* targetLayer(const View* self, const View* other) {
    if (other) return &other->layer();
    if (Window* w = self->window()) return &static_cast<View*>(w)->layer();
    return nullptr;
}

}  // namespace

Point View::convertPointTo(const Point& p, const View* view) const {
    return layer_->convertPointTo(p, targetLayer(this, view));
}

Point View::convertPointFrom(const Point& p, const View* view) const {
    return layer_->convertPointFrom(p, targetLayer(this, view));
}

Rect View::convertRectTo(const Rect& r, const View* view) const {
    return layer_->convertRectTo(r, targetLayer(this, view));
}

Rect View::convertRectFrom(const Rect& r, const View* view) const {
    return layer_->convertRectFrom(r, targetLayer(this, view));
}

// ---- drawing ----

void View::drawRect(gfx::Context&, const Rect&) { baseDrawRectRan_ = true; }

// Marks the whole layer and schedules the end-of-turn pass that displays it.
void View::setNeedsDisplay() {
    layer_->setNeedsDisplay();
    scheduleViewUpdate();
}

void View::setNeedsDisplayInRect(const Rect& rect) {
    layer_->setNeedsDisplayInRect(rect);
    scheduleViewUpdate();
}

// Called by the layer to produce its contents. baseDrawRectRan_ is cleared first so that it shows
// whether the drawing reached View::drawRect.
bool View::displayLayer(Layer& layer) {
    baseDrawRectRan_ = false;
    // Until a view has drawn something, its drawing goes to a record first, so that a view
    // that draws nothing (most of them) costs no bitmap.
    bool drew = true;
    gfx::ImagePtr img = drewLastTime_ ? layer.drawContents() : layer.drawContentsIfAny(&drew);
    // A view that does not draw keeps whatever contents it was given.
    if (baseDrawRectRan_ && drew && img && isBlank(*img)) drew = false;
    drewLastTime_ = drew && img;
    // drewLastTime_ picks the path for the next display. Only drawing that reached the base
    // drawRect may leave the contents alone; an override that skips the base always replaces them,
    // even with a blank or null image.
    if (baseDrawRectRan_ && !drewLastTime_) return true;
    layer.replaceContents(std::move(img));
    return true;
}

// Draws only the part of the bounds inside the context's clip; an empty intersection falls back to
// the whole bounds.
void View::drawLayer(Layer&, gfx::Context& context) {
    Rect r = context.clipBoundingBox().intersection(bounds());
    if (r.isNull()) r = bounds();
    drawRect(context, r);
}

// ---- layout ----

void View::setNeedsLayout() {
    needsLayout_ = true;
    scheduleViewUpdate();
}

// keep stops the view from being freed if layoutSubviews removes it. The flag is cleared before
// layoutSubviews, so a request made inside it stands for a later pass; subviews are walked from a
// copy because layout may change them.
void View::layoutIfNeeded() {
    std::shared_ptr<View> keep = sharedFromThis();
    if (needsLayout_) {
        needsLayout_ = false;
        layoutSubviews();
    }
    auto subs = subviews_;
    for (auto& s : subs) s->layoutIfNeeded();
}

// Keeps the origin and takes the size that sizeThatFits gives for the current size.
void View::sizeToFit() {
    Size s = sizeThatFits(bounds().size);
    Rect f = frame();
    setFrame(Rect(f.origin, s));
}

// Layout runs before display so that drawing sees the final bounds.
void View::updateTree(View& root) {
    root.layoutIfNeeded();
    Compositor::displayTree(*root.layer_);
}

// ---- hit testing ----

View* View::hitTest(const Point& point, Event* event) {
    // The view and its whole subtree are skipped when hidden, not interactive, nearly transparent,
    // or missed by the point, so a subview sticking out of its superview's bounds cannot be hit
    // there.
    if (isHidden() || !userInteractionEnabled_ || alpha() < 0.01) return nullptr;
    if (!pointInside(point, event)) return nullptr;
    // Subviews are tried from last to first, topmost first, with the point converted into each
    // one's coordinates; the first hit wins, and if none hits, the view itself is the answer.
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
        View* s = it->get();
        if (View* hit = s->hitTest(s->convertPointFrom(point, this), event)) return hit;
    }
    return this;
}

// Tests against the layer's interactionBounds rather than bounds.
bool View::pointInside(const Point& point, Event*) const { return layer_->interactionBounds().contains(point); }

// ---- responder chain ----

Responder* View::nextResponder() const {
    // A view controller's responder comes before the superview in the chain.
    if (viewControllerResponder_) return viewControllerResponder_;
    return superview_;
}

// nextResponder uses only the responder, and viewController() uses only the controller.
void View::setViewController(ViewController* controller, Responder* asResponder) {
    viewController_ = controller;
    viewControllerResponder_ = asResponder;
}

}  // namespace ui
