#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gfx/Color.h"
#include "gfx/Context.h"
#include "gfx/Geometry.h"
#include "gfx/Image.h"
#include "ui/Animation.h"
#include "ui/detail/PlaneMap.h"

namespace ui {

class Layer;
namespace detail {
struct LayerCache;
}

// Where contents that do not match the bounds go, in screen terms (top is up on the screen).
enum class ContentsGravity {
    Center,
    Top,
    Bottom,
    Left,
    Right,
    TopLeft,
    TopRight,
    BottomLeft,
    BottomRight,
    Resize,
    ResizeAspect,
    ResizeAspectFill,
};

// Draws a layer's contents on request. Not owned by the layer.
class LayerDelegate {
public:
    virtual ~LayerDelegate() = default;
    // Sets the layer's contents itself; false lets the layer draw through drawLayer.
    virtual bool displayLayer(Layer& /*layer*/) { return false; }
    // Draws into a context the size of the layer's bounds: y down, bounds origin at the top-left.
    virtual void drawLayer(Layer& /*layer*/, gfx::Context& /*context*/) {}
};

// Every property of a layer that drawing reads; the model values and, while animations run, the
// presentation values are both one of these.
struct LayerState {
    gfx::Rect bounds;
    gfx::Point position;
    gfx::Point anchorPoint{0.5, 0.5};
    double zPosition = 0;
    gfx::Transform3D transform;
    gfx::Transform3D sublayerTransform;
    double opacity = 1;
    bool hidden = false;
    bool masksToBounds = false;
    bool doubleSided = true;
    gfx::ImagePtr contents;
    ContentsGravity contentsGravity = ContentsGravity::Resize;
    std::optional<gfx::Color> backgroundColor;
    double borderWidth = 0;
    gfx::Color borderColor = gfx::Color::black();
    double cornerRadius = 0;
    std::optional<gfx::Color> shadowColor = gfx::Color::black();
    gfx::Size shadowOffset{0, -3};  // y down: negative lifts the shadow
    double shadowRadius = 3;
    double shadowOpacity = 0;
    // While a contents animation runs: the image going away and how far the new one has come.
    gfx::ImagePtr fadingContents;
    double contentsMix = 1;

    // The anchor point in the layer's own (bounds) coordinates.
    gfx::Point anchorInBounds() const {
        return gfx::Point(bounds.origin.x + anchorPoint.x * bounds.size.width,
                          bounds.origin.y + anchorPoint.y * bounds.size.height);
    }
    // Bounds coordinates to the superlayer's, with the layer's transform about its anchor point
    // (not counting the superlayer's sublayer transform).
    gfx::Transform3D toSuperlayer() const;
    // The superlayer's sublayer transform, applied about its anchor point.
    gfx::Transform3D sublayerTransformAboutAnchor() const;
};

// Reads and writes one property of a state by key path ("position", "bounds.size",
// "transform.rotation.z", "opacity", ...). Unknown paths read as empty and do not write.
AnimationValue valueForKeyPath(const LayerState& state, const std::string& keyPath);
// Key paths that only place a layer in its superlayer (position, z position, transform,
// opacity): changing them leaves the layer's own drawing as it was.
bool isPlacementKeyPath(const std::string& keyPath);
bool setValueForKeyPath(LayerState& state, const std::string& keyPath, const AnimationValue& v);

// A rectangle of content in a tree, positioned in its superlayer by position and anchor point,
// with a 3D transform, and drawn by the compositor. Layers are shared objects: make them with
// create(). A superlayer owns its sublayers.
//
// Setting a property of a layer that has already been on screen animates the change (0.25 s by
// default, see Transaction) unless the layer belongs to a view or actions are disabled.
//
// Layers and views belong to the main thread (a debug build stops on a change made elsewhere).
// Work done on other threads reaches them through the main run loop: post the change there
// (fnd::RunLoop::main().post), or for pictures drawn elsewhere hand them to submitContents,
// from a gfx::Context bitmap or, for a stream of frames, a gfx::FrameBuffers frame.
class Layer : public std::enable_shared_from_this<Layer> {
public:
    static std::shared_ptr<Layer> create() { return std::make_shared<Layer>(); }
    Layer();
    virtual ~Layer();
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    // ---- geometry ----
    // The bounding box of the transformed bounds in the superlayer (affine part of the transform).
    gfx::Rect frame() const;
    // Sets position and bounds size so that, with the current transform, the frame is r.
    void setFrame(const gfx::Rect& r);
    gfx::Rect bounds() const { return model_.bounds; }
    void setBounds(const gfx::Rect& r);
    gfx::Point position() const { return model_.position; }
    void setPosition(const gfx::Point& p);
    gfx::Point anchorPoint() const { return model_.anchorPoint; }
    void setAnchorPoint(const gfx::Point& p);
    double zPosition() const { return model_.zPosition; }
    void setZPosition(double z);
    const gfx::Transform3D& transform() const { return model_.transform; }
    void setTransform(const gfx::Transform3D& t);
    gfx::AffineTransform affineTransform() const { return model_.transform.affine(); }
    void setAffineTransform(const gfx::AffineTransform& t) {
        setTransform(gfx::Transform3D::makeAffine(t));
    }
    const gfx::Transform3D& sublayerTransform() const { return model_.sublayerTransform; }
    void setSublayerTransform(const gfx::Transform3D& t);

    // ---- appearance ----
    double opacity() const { return model_.opacity; }
    void setOpacity(double o);
    bool isHidden() const { return model_.hidden; }
    void setHidden(bool h);
    bool masksToBounds() const { return model_.masksToBounds; }
    void setMasksToBounds(bool m);
    bool isDoubleSided() const { return model_.doubleSided; }
    void setDoubleSided(bool d);
    const gfx::ImagePtr& contents() const { return model_.contents; }
    void setContents(gfx::ImagePtr image);
    ContentsGravity contentsGravity() const { return model_.contentsGravity; }
    void setContentsGravity(ContentsGravity g);
    // Pixels per point of contents this layer draws itself (display()).
    double contentsScale() const { return contentsScale_; }
    void setContentsScale(double s);
    const std::optional<gfx::Color>& backgroundColor() const { return model_.backgroundColor; }
    void setBackgroundColor(std::optional<gfx::Color> c);
    double borderWidth() const { return model_.borderWidth; }
    void setBorderWidth(double w);
    const gfx::Color& borderColor() const { return model_.borderColor; }
    void setBorderColor(const gfx::Color& c);
    double cornerRadius() const { return model_.cornerRadius; }
    void setCornerRadius(double r);
    const std::optional<gfx::Color>& shadowColor() const { return model_.shadowColor; }
    void setShadowColor(std::optional<gfx::Color> c);
    gfx::Size shadowOffset() const { return model_.shadowOffset; }
    void setShadowOffset(gfx::Size s);
    double shadowRadius() const { return model_.shadowRadius; }
    void setShadowRadius(double r);
    double shadowOpacity() const { return model_.shadowOpacity; }
    void setShadowOpacity(double o);

    const std::string& name() const { return name_; }
    void setName(std::string n) { name_ = std::move(n); }

    // ---- the tree ----
    Layer* superlayer() const { return superlayer_; }
    const std::vector<std::shared_ptr<Layer>>& sublayers() const { return sublayers_; }
    // Each of these first takes the layer out of its old superlayer.
    void addSublayer(const std::shared_ptr<Layer>& layer);
    void insertSublayer(const std::shared_ptr<Layer>& layer, std::size_t index);
    void insertSublayerBelow(const std::shared_ptr<Layer>& layer, const Layer* sibling);
    void insertSublayerAbove(const std::shared_ptr<Layer>& layer, const Layer* sibling);
    void replaceSublayer(const Layer* old, const std::shared_ptr<Layer>& with);
    void removeFromSuperlayer();
    bool isDescendantOf(const Layer* ancestor) const;
    Layer* rootLayer();

    // ---- drawing ----
    LayerDelegate* delegate() const { return delegate_; }
    void setDelegate(LayerDelegate* d) { delegate_ = d; }
    void setNeedsDisplay();
    // Only the rectangle (bounds coordinates) is drawn again; the rest keeps its old pixels.
    void setNeedsDisplayInRect(const gfx::Rect& r);
    bool needsDisplay() const { return needsDisplay_; }
    void displayIfNeeded();
    // Asks the delegate, or draws through drawInContext into a new bitmap of the bounds' size
    // at the contents scale, and makes that the contents.
    virtual void display();
    virtual void drawInContext(gfx::Context& context);
    // The drawing display() would make: a bitmap of the bounds at the contents scale, drawn by
    // drawInContext (only the dirty part when a part was asked for, over the old pixels).
    // Null for empty bounds. Meant for delegates that display the layer themselves.
    gfx::ImagePtr drawContents();
    // The same for drawing that may well leave nothing: drawInContext runs against a record
    // first, and a bitmap is made only when something was drawn. *drew tells which; null
    // contents when nothing was (except a redraw of part of existing contents, which keeps the
    // rest).
    gfx::ImagePtr drawContentsIfAny(bool* drew);
    // Sets the contents without any animation (frames of a video or a web page: see
    // gfx::FrameBuffers).
    void replaceContents(gfx::ImagePtr image) {
        model_.contents = std::move(image);
        contentChanged();
    }

    // Any thread: contents for the layer, set without animation on the main thread (at once
    // there, else on the main loop's next turn). Of several submitted before that turn the
    // newest wins; a layer gone by then is skipped.
    void submitContents(gfx::ImagePtr image);

    // ---- animations ----
    // Adds a copy under the key (empty: a key of its own), replacing an animation of that key
    // (which is told it did not finish).
    void addAnimation(const std::shared_ptr<Animation>& animation, const std::string& key = {});
    void removeAnimation(const std::string& key);
    void removeAllAnimations();
    std::shared_ptr<Animation> animationForKey(const std::string& key) const;
    std::vector<std::string> animationKeys() const;
    bool hasAnimations() const { return !animations_.empty(); }

    const LayerState& modelState() const { return model_; }
    // The values and sublayers as they were at the end of the last run-loop turn that changed
    // something (the current ones before the layer's first such turn). Transitions start from
    // this look, so it does not matter whether a transition is added before or after the
    // changes it shows.
    const LayerState& committedState() const { return committed_ ? *committed_ : model_; }
    const std::vector<std::shared_ptr<Layer>>& committedSublayers() const {
        return committed_ ? committedSublayers_ : sublayers_;
    }
    // Records the current values of this layer and its tree as the committed ones.
    void commitTree();
    // The values on screen at a clock time (the model values with running animations applied).
    LayerState presentationState(double clockTime) const;
    LayerState presentationState() const;
    // A stand-alone copy (no sublayers, no delegate) holding the values on screen now.
    std::shared_ptr<Layer> presentationLayer() const;

    // ---- coordinates ----
    // The affine parts of the transforms, model values.
    gfx::AffineTransform affineToSuperlayer() const;
    // Points and rectangles between this layer and another of the same tree (nullptr: the root's
    // superlayer space), through the whole transforms as the compositor draws them (perspective
    // included): a point lands where it is seen. A point with no place in the target (behind the
    // eye, or a plane seen edge-on) comes out as NaN, which no rectangle contains; such a
    // rectangle as the null rectangle. A layer whose running animation allows user interaction
    // is taken where it is seen (its presentation values); others at their model values.
    gfx::Point convertPointTo(const gfx::Point& p, const Layer* to) const;
    gfx::Point convertPointFrom(const gfx::Point& p, const Layer* from) const;
    gfx::Rect convertRectTo(const gfx::Rect& r, const Layer* to) const;
    gfx::Rect convertRectFrom(const gfx::Rect& r, const Layer* from) const;

    // The values hit testing and conversions use (see above), and this layer's plane in its
    // superlayer's under them.
    LayerState interactionState() const;
    gfx::Rect interactionBounds() const;
    detail::PlaneMap planeToSuperlayer() const;

    // ---- for the view and the compositor ----
    bool isViewBacked() const { return viewBacked_; }
    void setViewBacked(bool v) { viewBacked_ = v; }
    bool hasBeenRendered() const { return rendered_; }
    // Grows whenever the layer's own drawing may change: its look, its sublayers (their
    // placement included), display requests and animations of more than its placement. Not
    // when it only moves, turns or fades in its superlayer.
    std::uint64_t contentGeneration() const { return contentGeneration_; }
    // What the compositor keeps of this layer between frames.
    detail::LayerCache& compositorCache();
    detail::LayerCache* compositorCacheIfAny() const { return cache_.get(); }
    void markRendered() { rendered_ = true; }

    struct AnimationEntry {
        std::string key;
        std::shared_ptr<Animation> animation;
        double begin = 0;  // clock time the active part starts
        bool started = false;
        bool stopped = false;  // finished and reported, kept by removedOnCompletion = false
        std::uint64_t order = 0;
        // Transitions: what the layer showed when the transition was added, in bounds
        // coordinates covering snapshotRect.
        gfx::ImagePtr snapshot;
        gfx::Rect snapshotRect;
    };
    const std::vector<AnimationEntry>& animationEntries() const { return animations_; }
    // Used by the animation driver.
    std::vector<AnimationEntry>& mutableAnimationEntries() { return animations_; }
    // Pixel region of contents to keep when only part of the layer is redrawn.
    const std::optional<gfx::Rect>& dirtyRect() const { return dirtyRect_; }

private:
    void changeValue(const char* keyPath, const AnimationValue& newValue,
                     const std::function<void()>& assign);
    gfx::ImagePtr drawContentsImpl(bool recordFirst, bool* drew);
    void contentChanged();
    void placementChanged();
    void animationsChanged(const Animation& a);
    void detachFromSuperlayer();
    void attachTo(Layer* parent, std::size_t index, const std::shared_ptr<Layer>& self);

    // First, so that it goes last: once the layer's own holds on its images (values, committed
    // values, animations) are gone, the compositor's cache can tell which images went with it.
    std::unique_ptr<detail::LayerCache> cache_;
    LayerState model_;
    double contentsScale_ = 1;
    std::string name_;
    Layer* superlayer_ = nullptr;
    std::vector<std::shared_ptr<Layer>> sublayers_;
    LayerDelegate* delegate_ = nullptr;
    bool needsDisplay_ = false;
    std::optional<gfx::Rect> dirtyRect_;
    std::optional<gfx::Rect> displayingDirty_;
    bool viewBacked_ = false;
    bool rendered_ = false;
    std::uint64_t contentGeneration_ = 0;
    std::atomic<std::uint64_t> submitted_{0};  // the newest submitContents
    std::vector<AnimationEntry> animations_;
    std::optional<LayerState> committed_;
    std::vector<std::shared_ptr<Layer>> committedSublayers_;
};

}  // namespace ui
