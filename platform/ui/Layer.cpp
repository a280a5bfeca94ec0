/*
 * Implements the layer tree: model state, the committed copy, animations, drawing and coordinate
 * conversion. Most setters go through changeValue, which compares against the model and marks the
 * change for the compositor. For rendered layers that do not back a view and have actions enabled,
 * it also adds an implicit BasicAnimation from the shown value to the new one. presentationState
 * replays the BasicAnimations over the model using valueForKeyPath and setValueForKeyPath. Drawing
 * renders delegate content into bitmaps, sometimes only a dirty part, and conversions compose
 * per-layer plane maps up to the root and back down.
 */
#include "ui/Layer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "fnd/Log.h"
#include "fnd/RunLoop.h"
#include "ui/Compositor.h"
#include "ui/Transaction.h"
#include "ui/View.h"
#include "ui/detail/Animator.h"
#include "ui/detail/LayerCache.h"

namespace ui {

using gfx::AffineTransform;
using gfx::Point;
using gfx::Rect;
using gfx::Size;
using gfx::Transform3D;

// ---- state ----

Transform3D LayerState::toSuperlayer() const {
    // The order is: move the anchor to the origin, apply the transform, then translate to position
    // with zPosition as depth. Scaling and rotation therefore act about the anchor, and the anchor
    // lands on position. With the anchor in bounds at (50, 25) and position (200, 100), bounds
    // point (0, 0) maps to (150, 75).
    Point a = anchorInBounds();
    Transform3D t = Transform3D::makeTranslation(-a.x, -a.y, 0);
    t = Transform3D::concat(t, transform);
    t = Transform3D::concat(t, Transform3D::makeTranslation(position.x, position.y, zPosition));
    return t;
}

Transform3D LayerState::sublayerTransformAboutAnchor() const {
    // The sublayer transform also acts about the anchor, and an identity one short-circuits to the
    // identity.
    if (sublayerTransform.isIdentity()) return Transform3D();
    Point a = anchorInBounds();
    Transform3D t = Transform3D::makeTranslation(-a.x, -a.y, 0);
    t = Transform3D::concat(t, sublayerTransform);
    return Transform3D::concat(t, Transform3D::makeTranslation(a.x, a.y, 0));
}

namespace {

template <typename T>
const T* get(const AnimationValue& v) {
    return std::get_if<T>(&v);
}

// Rotation angle of the part of a transform that acts in the plane of the given axis.
double angleOf(const Transform3D& t, char axis) {
    // atan2 on the entries for that axis recovers the angle of a pure rotation. Scaling or other
    // rotations mixed into those entries change the result.
    switch (axis) {
        case 'x': return std::atan2(t.m23, t.m22);
        case 'y': return std::atan2(-t.m13, t.m11);
        default: return std::atan2(t.m12, t.m11);
    }
}

}  // namespace

// Unknown key paths give the empty monostate value, which changeValue treats as not animatable.
// Unset optional colours read as clear, so an animation always has a colour to start from.
// Component paths read a single matrix entry, such as m11 for scale.x and m41 for translation.x.
AnimationValue valueForKeyPath(const LayerState& s, const std::string& k) {
    if (k == "position") return s.position;
    if (k == "position.x") return s.position.x;
    if (k == "position.y") return s.position.y;
    if (k == "bounds") return s.bounds;
    if (k == "bounds.origin") return s.bounds.origin;
    if (k == "bounds.size") return s.bounds.size;
    if (k == "bounds.size.width") return s.bounds.size.width;
    if (k == "bounds.size.height") return s.bounds.size.height;
    if (k == "anchorPoint") return s.anchorPoint;
    if (k == "zPosition") return s.zPosition;
    if (k == "transform") return s.transform;
    if (k == "transform.scale" || k == "transform.scale.x") return s.transform.m11;
    if (k == "transform.scale.y") return s.transform.m22;
    if (k == "transform.rotation" || k == "transform.rotation.z") return angleOf(s.transform, 'z');
    if (k == "transform.rotation.x") return angleOf(s.transform, 'x');
    if (k == "transform.rotation.y") return angleOf(s.transform, 'y');
    if (k == "transform.translation.x") return s.transform.m41;
    if (k == "transform.translation.y") return s.transform.m42;
    if (k == "sublayerTransform") return s.sublayerTransform;
    if (k == "opacity") return s.opacity;
    if (k == "contents") return s.contents;
    if (k == "backgroundColor") return s.backgroundColor.value_or(gfx::Color::clear());
    if (k == "borderWidth") return s.borderWidth;
    if (k == "borderColor") return s.borderColor;
    if (k == "cornerRadius") return s.cornerRadius;
    if (k == "shadowOpacity") return s.shadowOpacity;
    if (k == "shadowRadius") return s.shadowRadius;
    if (k == "shadowOffset") return s.shadowOffset;
    if (k == "shadowColor") return s.shadowColor.value_or(gfx::Color::clear());
    return {};
}

bool setValueForKeyPath(LayerState& s, const std::string& k, const AnimationValue& v) {
    // The value's type is checked first and the key path second. When they do not match, the
    // function returns false and leaves the state untouched. Each return assigns and then yields
    // true through the comma operator.
    if (auto p = get<Point>(v)) {
        if (k == "position") return s.position = *p, true;
        if (k == "bounds.origin") return s.bounds.origin = *p, true;
        if (k == "anchorPoint") return s.anchorPoint = *p, true;
        return false;
    }
    if (auto z = get<Size>(v)) {
        if (k == "bounds.size") return s.bounds.size = *z, true;
        if (k == "shadowOffset") return s.shadowOffset = *z, true;
        return false;
    }
    if (auto r = get<Rect>(v)) {
        if (k == "bounds") return s.bounds = *r, true;
        return false;
    }
    if (auto t = get<Transform3D>(v)) {
        if (k == "transform") return s.transform = *t, true;
        if (k == "sublayerTransform") return s.sublayerTransform = *t, true;
        return false;
    }
    if (auto c = get<gfx::Color>(v)) {
        if (k == "backgroundColor") return s.backgroundColor = *c, true;
        if (k == "borderColor") return s.borderColor = *c, true;
        if (k == "shadowColor") return s.shadowColor = *c, true;
        return false;
    }
    if (auto img = get<gfx::ImagePtr>(v)) {
        if (k == "contents") return s.contents = *img, true;
        return false;
    }
    const double* d = get<double>(v);
    if (!d) return false;
    double x = *d;
    if (k == "position.x") return s.position.x = x, true;
    if (k == "position.y") return s.position.y = x, true;
    if (k == "bounds.size.width") return s.bounds.size.width = x, true;
    if (k == "bounds.size.height") return s.bounds.size.height = x, true;
    if (k == "zPosition") return s.zPosition = x, true;
    if (k == "opacity") return s.opacity = x, true;
    if (k == "borderWidth") return s.borderWidth = x, true;
    if (k == "cornerRadius") return s.cornerRadius = x, true;
    if (k == "shadowOpacity") return s.shadowOpacity = x, true;
    if (k == "shadowRadius") return s.shadowRadius = x, true;
    // Component paths stand for the whole transform made of that one component.
    if (k == "transform.scale") return s.transform = Transform3D::makeScale(x, x, 1), true;
    if (k == "transform.scale.x") return s.transform = Transform3D::makeScale(x, 1, 1), true;
    if (k == "transform.scale.y") return s.transform = Transform3D::makeScale(1, x, 1), true;
    // In presentationState, a transform.rotation animation from 0 to π yields pure rotations,
    // dropping any scale the model transform has while it runs.
    if (k == "transform.rotation" || k == "transform.rotation.z")
        return s.transform = Transform3D::makeRotation(x, 0, 0, 1), true;
    if (k == "transform.rotation.x") return s.transform = Transform3D::makeRotation(x, 1, 0, 0), true;
    if (k == "transform.rotation.y") return s.transform = Transform3D::makeRotation(x, 0, 1, 0), true;
    if (k == "transform.translation.x") return s.transform = Transform3D::makeTranslation(x, 0, 0), true;
    if (k == "transform.translation.y") return s.transform = Transform3D::makeTranslation(0, x, 0), true;
    return false;
}

// ---- layer ----

Layer::Layer() = default;

namespace {

// The end of an animation cut short, told on the next turn.
void reportCutShort(const std::shared_ptr<Animation>& a) {
    // The lambda holds the animation by shared_ptr, so the report outlives the layer. The delegate
    // and onStop each get finished = false, and a delegate that liveDelegate no longer yields is
    // skipped.
    detail::Animator::shared().deferStop([a] {
        if (AnimationDelegate* d = a->liveDelegate()) d->animationDidStop(*a, false);
        if (a->onStop) a->onStop(*a, false);
    });
}

}  // namespace

Layer::~Layer() {
    // Gone mid-animation: the animations end unfinished, as if removed.
    for (auto& e : animations_)
        if (!e.stopped) reportCutShort(e.animation);
    // Sublayers are only unlinked. Clearing their superlayer_ stops them from reaching this layer
    // after it is gone, while their other owners keep them alive.
    for (auto& sub : sublayers_) sub->superlayer_ = nullptr;
    Compositor::noteChange();
}

bool isPlacementKeyPath(const std::string& keyPath) {
    // rfind(prefix, 0) == 0 is a prefix test, so position.x and transform.rotation.z count as
    // placement. Placement moves or fades the layer without changing its drawing, so it marks the
    // superlayer's content.
    return keyPath == "position" || keyPath.rfind("position.", 0) == 0 || keyPath == "zPosition" ||
           keyPath == "transform" || keyPath.rfind("transform.", 0) == 0 || keyPath == "opacity";
}

detail::LayerCache& Layer::compositorCache() {
    // Created on first use.
    if (!cache_) cache_ = std::make_unique<detail::LayerCache>();
    return *cache_;
}

void Layer::contentChanged() {
    // Bumps the generation of this layer and of every ancestor, so each ancestor's generation
    // reflects any change beneath it.
    for (Layer* l = this; l; l = l->superlayer_) ++l->contentGeneration_;
    Compositor::noteChange();
    scheduleViewUpdate();
}

void Layer::placementChanged() {
    // A placed layer counts as content of its superlayer. A root has none, so it notes the change
    // and schedules the view update itself, leaving its own generation as it is.
    if (superlayer_) {
        superlayer_->contentChanged();
    } else {
        Compositor::noteChange();
        scheduleViewUpdate();
    }
}

void Layer::changeValue(const char* keyPath, const AnimationValue& newValue,
                        const std::function<void()>& assign) {
    AnimationValue old = valueForKeyPath(model_, keyPath);
    // Equal values return before anything is marked or animated.
    if (old == newValue) return;
    if (isPlacementKeyPath(keyPath))
        placementChanged();
    else
        contentChanged();
    // Animation needs a layer that has been rendered, does not back a view and has actions
    // enabled, and a key path with a readable value.
    bool animate = !viewBacked_ && rendered_ && !Transaction::disableActions() &&
                   !std::holds_alternative<std::monostate>(old);
    if (!animate) {
        assign();
        return;
    }
    // from is read from the presentation state before assign. An interrupted animation therefore
    // continues from where the layer is shown. Example: opacity halfway through 0 → 1 shows 0.4;
    // setting it to 0.2 runs 0.4 → 0.2 under the same key, which replaces the old animation.
    AnimationValue from = valueForKeyPath(presentationState(), keyPath);
    assign();
    auto a = BasicAnimation::make(keyPath);
    a->fromValue = from;
    a->toValue = newValue;
    a->duration = Transaction::animationDuration();
    a->timingFunction = Transaction::animationTimingFunction();
    addAnimation(a, keyPath);
}

Rect Layer::frame() const { return affineToSuperlayer().apply(model_.bounds); }

void Layer::setFrame(const Rect& newFrame) {
    Rect r = newFrame.standardized();
    // Frames with non-finite parts are ignored.
    if (!std::isfinite(r.origin.x) || !std::isfinite(r.origin.y) || !std::isfinite(r.size.width) ||
        !std::isfinite(r.size.height))
        return;
    const Point a = model_.anchorPoint;
    // Example with the identity transform: frame (10, 20, 100, 50) and anchor (0.5, 0.5) set the
    // bounds size to 100×50 and the position to (60, 45).
    if (model_.transform.isIdentity()) {
        Rect b = model_.bounds;
        b.size = r.size;
        setBounds(b);
        setPosition(Point(r.origin.x + a.x * r.size.width, r.origin.y + a.y * r.size.height));
        return;
    }
    // Scale the untransformed size by the change of the frame's size, and keep the position at
    // the same place relative to the frame.
    Rect old = frame();
    // A zero-sized old frame gives a factor of 1, which avoids dividing by zero. Example: an old
    // frame at x 0, 100 wide, with position.x 50, and a new frame at x 20, 200 wide, give a factor
    // of 2 and position.x = 20 + 50·2 = 120.
    double fx = old.size.width > 0 ? r.size.width / old.size.width : 1;
    double fy = old.size.height > 0 ? r.size.height / old.size.height : 1;
    Rect b = model_.bounds;
    b.size = Size(b.size.width * fx, b.size.height * fy);
    Point p(r.origin.x + (model_.position.x - old.origin.x) * fx,
            r.origin.y + (model_.position.y - old.origin.y) * fy);
    setBounds(b);
    setPosition(p);
}

void Layer::setBounds(const Rect& r) {
    changeValue("bounds", r, [&] { model_.bounds = r; });
}
void Layer::setPosition(const Point& p) {
    changeValue("position", p, [&] { model_.position = p; });
}
void Layer::setAnchorPoint(const Point& p) {
    changeValue("anchorPoint", p, [&] { model_.anchorPoint = p; });
}
void Layer::setZPosition(double z) {
    changeValue("zPosition", z, [&] { model_.zPosition = z; });
}
void Layer::setTransform(const Transform3D& t) {
    changeValue("transform", t, [&] { model_.transform = t; });
}
void Layer::setSublayerTransform(const Transform3D& t) {
    changeValue("sublayerTransform", t, [&] { model_.sublayerTransform = t; });
}
void Layer::setOpacity(double o) {
    // Non-finite values are ignored, and others are clamped before the comparison, so setting 1.5
    // on an opaque layer changes nothing.
    if (!std::isfinite(o)) return;
    o = std::clamp(o, 0.0, 1.0);
    changeValue("opacity", o, [&] { model_.opacity = o; });
}
void Layer::setHidden(bool h) {
    // Hiding is never animated; it only marks placement.
    if (model_.hidden == h) return;
    model_.hidden = h;
    placementChanged();
}
void Layer::setMasksToBounds(bool m) {
    if (model_.masksToBounds == m) return;
    model_.masksToBounds = m;
    contentChanged();
}
void Layer::setDoubleSided(bool d) {
    if (model_.doubleSided == d) return;
    model_.doubleSided = d;
    placementChanged();
}
void Layer::setContents(gfx::ImagePtr image) {
    changeValue("contents", image, [&] { model_.contents = image; });
}
void Layer::setContentsGravity(ContentsGravity g) {
    if (model_.contentsGravity == g) return;
    model_.contentsGravity = g;
    contentChanged();
}
void Layer::setContentsScale(double s) {
    // Only positive finite scales are kept, and a change does not by itself request a redraw.
    if (s > 0 && std::isfinite(s)) contentsScale_ = s;
}
void Layer::setBackgroundColor(std::optional<gfx::Color> c) {
    if (!c) {
        // No colour draws nothing; animate towards clear when something was there.
        if (model_.backgroundColor)
            changeValue("backgroundColor", gfx::Color::clear(), [&] {});
        if (model_.backgroundColor) contentChanged();
        model_.backgroundColor.reset();
        return;
    }
    changeValue("backgroundColor", *c, [&] { model_.backgroundColor = c; });
}
void Layer::setBorderWidth(double w) {
    changeValue("borderWidth", w, [&] { model_.borderWidth = w; });
}
void Layer::setBorderColor(const gfx::Color& c) {
    changeValue("borderColor", c, [&] { model_.borderColor = c; });
}
void Layer::setCornerRadius(double r) {
    changeValue("cornerRadius", r, [&] { model_.cornerRadius = r; });
}
void Layer::setShadowColor(std::optional<gfx::Color> c) {
    // Removing the shadow colour is never animated.
    if (!c) {
        if (model_.shadowColor) contentChanged();
        model_.shadowColor.reset();
        return;
    }
    changeValue("shadowColor", *c, [&] { model_.shadowColor = c; });
}
void Layer::setShadowOffset(Size s) {
    changeValue("shadowOffset", s, [&] { model_.shadowOffset = s; });
}
void Layer::setShadowRadius(double r) {
    changeValue("shadowRadius", r, [&] { model_.shadowRadius = r; });
}
void Layer::setShadowOpacity(double o) {
    changeValue("shadowOpacity", o, [&] { model_.shadowOpacity = o; });
}

// ---- tree ----

void Layer::detachFromSuperlayer() {
    Layer* parent = superlayer_;
    if (!parent) return;
    // The parent is marked changed before the removal. superlayer_ is cleared before the erase,
    // which releases the parent's owning reference.
    parent->contentChanged();
    auto& v = parent->sublayers_;
    auto it = std::find_if(v.begin(), v.end(), [&](const auto& l) { return l.get() == this; });
    superlayer_ = nullptr;
    if (it != v.end()) v.erase(it);  // the caller holds a reference
}

void Layer::attachTo(Layer* parent, std::size_t index, const std::shared_ptr<Layer>& self) {
    parent->contentChanged();
    // An index past the end appends. self becomes the parent's owning reference to this already
    // detached layer.
    index = std::min(index, parent->sublayers_.size());
    parent->sublayers_.insert(parent->sublayers_.begin() + std::ptrdiff_t(index), self);
    superlayer_ = parent;
}

void Layer::addSublayer(const std::shared_ptr<Layer>& layer) {
    insertSublayer(layer, SIZE_MAX);  // clamped to the end once the layer is out of its old place
}

void Layer::insertSublayer(const std::shared_ptr<Layer>& layer, std::size_t index) {
    // Null, this layer itself and any ancestor of this layer are rejected, since inserting an
    // ancestor would make a cycle. keep holds the layer while detachFromSuperlayer erases it from
    // its old parent. The index therefore counts positions after that removal, even within the
    // same parent.
    if (!layer || layer.get() == this || isDescendantOf(layer.get())) return;
    std::shared_ptr<Layer> keep = layer;
    layer->detachFromSuperlayer();
    layer->attachTo(this, index, keep);
}

void Layer::insertSublayerBelow(const std::shared_ptr<Layer>& layer, const Layer* sibling) {
    if (!layer || layer.get() == sibling) return;
    if (layer.get() == this || isDescendantOf(layer.get())) return;
    std::shared_ptr<Layer> keep = layer;
    layer->detachFromSuperlayer();
    // The sibling is looked up after detaching, so its index is current. A sibling that is not a
    // sublayer yields the end, and the layer is appended.
    auto it = std::find_if(sublayers_.begin(), sublayers_.end(),
                           [&](const auto& l) { return l.get() == sibling; });
    layer->attachTo(this, std::size_t(it - sublayers_.begin()), keep);
}

void Layer::insertSublayerAbove(const std::shared_ptr<Layer>& layer, const Layer* sibling) {
    if (!layer || layer.get() == sibling) return;
    if (layer.get() == this || isDescendantOf(layer.get())) return;
    std::shared_ptr<Layer> keep = layer;
    layer->detachFromSuperlayer();
    auto it = std::find_if(sublayers_.begin(), sublayers_.end(),
                           [&](const auto& l) { return l.get() == sibling; });
    // A missing sibling appends; otherwise the layer goes one past the sibling.
    std::size_t index = it == sublayers_.end() ? sublayers_.size() : std::size_t(it - sublayers_.begin()) + 1;
    layer->attachTo(this, index, keep);
}

void Layer::replaceSublayer(const Layer* old, const std::shared_ptr<Layer>& with) {
    auto it = std::find_if(sublayers_.begin(), sublayers_.end(),
                           [&](const auto& l) { return l.get() == old; });
    // An old layer that is not a sublayer changes nothing. gone keeps it alive through the detach,
    // and a null replacement only removes it.
    if (it == sublayers_.end()) return;
    std::size_t index = std::size_t(it - sublayers_.begin());
    std::shared_ptr<Layer> gone = *it;
    gone->detachFromSuperlayer();
    if (with) insertSublayer(with, index);
}

void Layer::removeFromSuperlayer() {
    if (!superlayer_) return;
    // keep holds this layer through the erase in detachFromSuperlayer, which may drop the last
    // owning reference.
    std::shared_ptr<Layer> keep = weak_from_this().lock();
    detachFromSuperlayer();
}

bool Layer::isDescendantOf(const Layer* ancestor) const {
    // A layer counts as its own descendant, so inserting a layer into itself is caught as well.
    for (const Layer* l = this; l; l = l->superlayer_)
        if (l == ancestor) return true;
    return false;
}

Layer* Layer::rootLayer() {
    Layer* l = this;
    while (l->superlayer_) l = l->superlayer_;
    return l;
}

// ---- drawing ----

void Layer::commitTree() {
    // The model and the sublayer list are copied recursively, so the committed tree stays as it is
    // while the model changes, until the next commit.
    committed_ = model_;
    committedSublayers_ = sublayers_;
    for (auto& l : sublayers_) l->commitTree();
}

void Layer::setNeedsDisplay() {
    needsDisplay_ = true;
    dirtyRect_.reset();
    contentChanged();
}

void Layer::setNeedsDisplayInRect(const Rect& r) {
    // Dirty rectangles are clipped to the bounds and joined. A pending whole-layer request absorbs
    // them. Example: (0, 0, 10, 10) followed by (20, 0, 10, 10) gives (0, 0, 30, 10).
    if (needsDisplay_ && !dirtyRect_) return;  // the whole layer is due anyway
    Rect s = r.standardized().intersection(model_.bounds);
    if (s.isEmpty()) return;
    dirtyRect_ = needsDisplay_ && dirtyRect_ ? dirtyRect_->unionWith(s) : s;
    needsDisplay_ = true;
    contentChanged();
}

void Layer::displayIfNeeded() {
    if (needsDisplay_) display();
}

void Layer::display() {
    // The dirty rectangle is held in displayingDirty_ only while drawing, for drawContentsImpl.
    // The flags are cleared first, so a redraw requested during drawing leaves the layer due
    // again. A delegate whose displayLayer returns true has supplied the contents itself.
    displayingDirty_ = dirtyRect_;
    needsDisplay_ = false;
    dirtyRect_.reset();
    if (!delegate_ || !delegate_->displayLayer(*this)) model_.contents = drawContents();
    displayingDirty_.reset();
    contentChanged();
}

gfx::ImagePtr Layer::drawContents() {
    bool drew = true;
    return drawContentsImpl(false, &drew);
}

gfx::ImagePtr Layer::drawContentsIfAny(bool* drew) {
    bool d = true;
    gfx::ImagePtr img = drawContentsImpl(true, &d);
    if (drew) *drew = d;
    return img;
}

gfx::ImagePtr Layer::drawContentsImpl(bool recordFirst, bool* drew) {
    *drew = false;
    const Rect& b = model_.bounds;
    // Pixel size is bounds times scale, rounded up, with 1e-9 slack so that a rounding error just
    // above a whole number does not add a pixel. 50.5 points at scale 2 gives 101.
    double pw = std::ceil(b.size.width * contentsScale_ - 1e-9), ph = std::ceil(b.size.height * contentsScale_ - 1e-9);
    // Bounds too large for a bitmap (or not numbers) draw nothing.
    if (!(pw >= 1 && ph >= 1 && pw <= gfx::Image::kMaxSide && ph <= gfx::Image::kMaxSide) ||
        !std::isfinite(b.origin.x) || !std::isfinite(b.origin.y))
        return nullptr;
    int w = int(pw), h = int(ph);
    const gfx::ImagePtr& old = model_.contents;
    const std::optional<Rect>& dirty = displayingDirty_;
    // A partial redraw needs a dirty rectangle and old contents of the same pixel size. The old
    // image is drawn first, then only the dirty rectangle is cleared and drawn again.
    bool partial = dirty && old && old->pixelWidth() == w && old->pixelHeight() == h;
    std::unique_ptr<gfx::Context> record;
    if (recordFirst && !partial) {
        // Drawing into a record costs what the drawing does, not what the bitmap would.
        record = gfx::Context::createRecording(w, h, contentsScale_, gfx::Origin::TopLeft);
        if (!record) return nullptr;
        record->translateCTM(-b.origin.x, -b.origin.y);
        drawInContext(*record);
        // A full redraw that leaves no ink returns nothing, and drew stays false.
        if (!record->hasInk()) return nullptr;
    }
    *drew = true;
    auto ctx = gfx::Context::createBitmap(w, h, contentsScale_, gfx::Origin::TopLeft);
    if (!ctx) return nullptr;
    if (record) {
        record->replay(*ctx);
        return ctx->makeImage();
    }
    if (partial) ctx->drawImageUpright(*old, Rect(0, 0, b.size.width, b.size.height));
    ctx->translateCTM(-b.origin.x, -b.origin.y);
    if (partial) {
        ctx->clipToRect(*dirty);
        ctx->clearRect(*dirty);
    }
    drawInContext(*ctx);
    return ctx->makeImage();
}

void Layer::drawInContext(gfx::Context& context) {
    if (delegate_) delegate_->drawLayer(*this, context);
}

void Layer::submitContents(gfx::ImagePtr image) {
    // Off the main thread the image is posted to the main run loop with a sequence number. Only
    // the latest submission is applied, so an older image arriving late is dropped, and the weak
    // pointer skips a layer destroyed meanwhile.
    std::uint64_t seq = ++submitted_;
    if (fnd::RunLoop::isMainThread()) {
        replaceContents(std::move(image));
        return;
    }
    fnd::RunLoop::main().post([weak = weak_from_this(), image = std::move(image), seq]() mutable {
        auto self = weak.lock();
        if (self && self->submitted_.load() == seq) self->replaceContents(std::move(image));
    });
}

// ---- animations ----

void Layer::addAnimation(const std::shared_ptr<Animation>& animation, const std::string& key) {
    if (!animation) return;
    auto& driver = detail::Animator::shared();
    static std::uint64_t counter = 0;
    AnimationEntry e;
    e.order = ++counter;
    // An empty key gets a generated one, unique through a counter shared by every layer.
    e.key = key.empty() ? fnd::format("animation-%llu", (unsigned long long)e.order) : key;
    // The running animation is a clone, so later changes to the caller's object do not affect it.
    e.animation = animation->clone();
    e.animation->watchDelegate();
    // An existing animation with the same key is removed, and reported cut short unless already
    // stopped, before this one is added.
    removeAnimation(e.key);
    double now = driver.now();
    // The start is beginTime when it is positive, otherwise now, plus the delay with negatives
    // taken as 0.
    e.begin = (e.animation->beginTime > 0 ? e.animation->beginTime : now) + std::max(0.0, e.animation->delay);
    if (dynamic_cast<Transition*>(e.animation.get()))
        e.snapshot = Compositor::snapshotCommitted(*this, &e.snapshotRect);
    animationsChanged(*e.animation);
    animations_.push_back(std::move(e));
    // Only a layer owned by a shared_ptr is registered with the animator through watch.
    if (auto self = weak_from_this().lock()) driver.watch(self);
}

void Layer::animationsChanged(const Animation& a) {
    // Placement animations mark the superlayer and all others this layer's content, matching the
    // split in changeValue.
    auto* basic = dynamic_cast<const BasicAnimation*>(&a);
    if (basic && isPlacementKeyPath(basic->keyPath))
        placementChanged();
    else
        contentChanged();
}

void Layer::removeAnimation(const std::string& key) {
    auto it = std::find_if(animations_.begin(), animations_.end(),
                           [&](const AnimationEntry& e) { return e.key == key; });
    if (it == animations_.end()) return;
    std::shared_ptr<Animation> a = it->animation;
    // The entry is erased before the stop is reported, so the deferred callback finds the
    // animation gone. Animations already stopped are not reported twice.
    bool reported = it->stopped;
    animations_.erase(it);
    animationsChanged(*a);
    if (reported) return;  // its stop was told already
    reportCutShort(a);
}

void Layer::removeAllAnimations() {
    while (!animations_.empty()) removeAnimation(animations_.front().key);
}

std::shared_ptr<Animation> Layer::animationForKey(const std::string& key) const {
    for (const auto& e : animations_)
        if (e.key == key) return e.animation;
    return nullptr;
}

std::vector<std::string> Layer::animationKeys() const {
    std::vector<std::string> keys;
    for (const auto& e : animations_) keys.push_back(e.key);
    return keys;
}

LayerState Layer::presentationState() const {
    return presentationState(detail::Animator::shared().now());
}

LayerState Layer::presentationState(double now) const {
    // Starts from the model and applies each BasicAnimation in the order added. A from or to left
    // unset takes the value computed so far, so a later animation on the same key path builds on
    // the earlier one.
    LayerState s = model_;
    for (const auto& e : animations_) {
        auto* basic = dynamic_cast<const BasicAnimation*>(e.animation.get());
        if (!basic) continue;
        const Animation& a = *basic;
        double elapsed = now - e.begin;
        std::optional<double> p = a.progressAt(elapsed);
        // Without progress, an animation before its start counts only with Backwards or Both fill,
        // and one after its end only with Forwards or Both.
        if (!p) {
            bool before = elapsed < 0;
            if (before && (a.fillMode == FillMode::Backwards || a.fillMode == FillMode::Both))
                p = a.progressAt(0);
            else if (!before && (a.fillMode == FillMode::Forwards || a.fillMode == FillMode::Both))
                p = a.progressAt(a.activeDuration());
            if (!p) continue;
        }
        AnimationValue current = valueForKeyPath(s, basic->keyPath);
        const AnimationValue& from =
            std::holds_alternative<std::monostate>(basic->fromValue) ? current : basic->fromValue;
        const AnimationValue& to =
            std::holds_alternative<std::monostate>(basic->toValue) ? current : basic->toValue;
        // Contents are not interpolated. The state keeps the target image, the image it fades from
        // and the progress as contentsMix.
        if (basic->keyPath == "contents") {
            auto* f = std::get_if<gfx::ImagePtr>(&from);
            auto* t = std::get_if<gfx::ImagePtr>(&to);
            s.contents = t ? *t : nullptr;
            s.fadingContents = f ? *f : nullptr;
            s.contentsMix = *p;
            continue;
        }
        setValueForKeyPath(s, basic->keyPath, interpolate(from, to, *p));
    }
    return s;
}

std::shared_ptr<Layer> Layer::presentationLayer() const {
    // Only the presentation state, the contents scale and the name are copied into the new layer.
    auto copy = Layer::create();
    copy->model_ = presentationState();
    copy->contentsScale_ = contentsScale_;
    copy->name_ = name_;
    return copy;
}

// ---- coordinates ----

AffineTransform Layer::affineToSuperlayer() const {
    // The 2D counterpart of toSuperlayer without depth, followed by the superlayer's sublayer
    // transform about its anchor; frame() applies it to the model bounds.
    Point a = model_.anchorInBounds();
    AffineTransform t = AffineTransform::makeTranslation(-a.x, -a.y);
    t = AffineTransform::concat(t, model_.transform.affine());
    t = AffineTransform::concat(t, AffineTransform::makeTranslation(model_.position.x, model_.position.y));
    if (superlayer_ && !superlayer_->model_.sublayerTransform.isIdentity())
        t = AffineTransform::concat(t, superlayer_->model_.sublayerTransformAboutAnchor().affine());
    return t;
}

namespace {
bool interactive(const std::vector<Layer::AnimationEntry>& entries) {
    // True when any animation that has not stopped allows user interaction. The conversions and
    // interaction state then use where the layer is shown instead of its model.
    return std::any_of(entries.begin(), entries.end(),
                       [](const Layer::AnimationEntry& e) { return !e.stopped && e.animation->allowsUserInteraction; });
}
}  // namespace

LayerState Layer::interactionState() const { return interactive(animations_) ? presentationState() : model_; }

Rect Layer::interactionBounds() const { return interactive(animations_) ? presentationState().bounds : model_.bounds; }

detail::PlaneMap Layer::planeToSuperlayer() const {
    // The superlayer's sublayer transform is likewise taken from its presentation state when its
    // own animations allow interaction. flatten turns the 3D matrix into a map between planes.
    Transform3D t = interactive(animations_) ? presentationState().toSuperlayer() : model_.toSuperlayer();
    if (superlayer_) {
        std::optional<LayerState> shown;
        if (interactive(superlayer_->animations_)) shown = superlayer_->presentationState();
        const LayerState& ps = shown ? *shown : superlayer_->model_;
        if (!ps.sublayerTransform.isIdentity()) t = Transform3D::concat(t, ps.sublayerTransformAboutAnchor());
    }
    return detail::PlaneMap::flatten(t);
}

namespace {

// This layer's plane to the root's superlayer space, as drawn.
detail::PlaneMap toRootSpace(const Layer* l) {
    detail::PlaneMap m;
    // Composes this layer's map first, then each ancestor's in turn up to the root.
    for (; l; l = l->superlayer()) m = m.then(l->planeToSuperlayer());
    return m;
}

// From one layer's plane to another's (nullptr: the root's superlayer space); nothing when the
// target is seen edge-on.
std::optional<detail::PlaneMap> between(const Layer* from, const Layer* to) {
    // Goes up to root space from from, then back down through the inverse of to's chain. An
    // uninvertible chain yields nothing.
    detail::PlaneMap m = from ? toRootSpace(from) : detail::PlaneMap();
    if (!to) return m;
    auto back = toRootSpace(to).inverted();
    if (!back) return std::nullopt;
    return m.then(*back);
}

// A point that no rectangle contains: where a point has no place in the target plane.
const Point kNowhere(std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN());

Rect mapRect(const std::optional<detail::PlaneMap>& m, const Rect& r) {
    if (!m) return Rect::null();
    if (m->isAffine()) return m->affine().apply(r);
    // Non-affine maps project the four corners and take their bounding box. Corners mapping to x
    // values 10, 30, 12 and 28 give an x range from 10 to 30.
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (Point c : {Point(r.minX(), r.minY()), Point(r.maxX(), r.minY()), Point(r.minX(), r.maxY()),
                    Point(r.maxX(), r.maxY())}) {
        auto q = m->apply(c);
        if (!q) return Rect::null();  // part of it lies behind the eye
        x0 = std::min(x0, q->x), y0 = std::min(y0, q->y), x1 = std::max(x1, q->x), y1 = std::max(y1, q->y);
    }
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

}  // namespace

Point Layer::convertPointTo(const Point& p, const Layer* to) const {
    // When there is no map, or the point has no image under it, the result is kNowhere, whose NaN
    // coordinates no rectangle contains.
    auto m = between(this, to);
    return m ? m->apply(p).value_or(kNowhere) : kNowhere;
}

Point Layer::convertPointFrom(const Point& p, const Layer* from) const {
    auto m = between(from, this);
    return m ? m->apply(p).value_or(kNowhere) : kNowhere;
}

Rect Layer::convertRectTo(const Rect& r, const Layer* to) const { return mapRect(between(this, to), r); }

Rect Layer::convertRectFrom(const Rect& r, const Layer* from) const { return mapRect(between(from, this), r); }

}  // namespace ui
