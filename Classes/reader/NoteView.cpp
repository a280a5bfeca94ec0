/*
 * Connects touches and drawing for a note layer. The touch handlers forward to the current tool,
 * then mark the canvas areas the tool reports as needing redraw. drawRect paints the data source's
 * stored strokes first and the tool's open stroke on top. Through the tool delegate methods, the
 * view passes finished strokes to the data source and answers colour, width and blend from the
 * config's current tool type. Canvas rectangles become view rectangles only through srcRect_ and
 * the frame size.
 */
#include "reader/NoteView.h"

#include "reader/PenTool.h"

namespace korvane {

NoteView::NoteView(const gfx::Rect& frame) : ui::View(frame) {
    setUserInteractionEnabled(false);
    setOpaque(false);
    setBackgroundColor(std::nullopt);
    // setCurrentTool ignores a null tool, so from here currentTool_ stays non-null; the touch
    // handlers rely on that, since they use it unchecked.
    setCurrentTool(PenTool::penTool());
}

NoteView::~NoteView() {
    // Unhooks the tool's back-pointer before this view is gone.
    if (currentTool_) currentTool_->setDelegate(nullptr);
}

void NoteView::setCurrentTool(std::unique_ptr<DrawingTool> tool) {
    // The old tool is always deactivated first; with a null tool, the current tool is simply
    // restarted.
    if (currentTool_) currentTool_->deactivate();
    if (tool && tool.get() != currentTool_.get()) {
        if (currentTool_) currentTool_->setDelegate(nullptr);
        currentTool_ = std::move(tool);
        currentTool_->setDelegate(this);
    }
    if (currentTool_) currentTool_->activate();
}

void NoteView::setSrcRect(const gfx::Rect& rect) {
    srcRect_ = rect;
    refresh();
}

void NoteView::refresh() {
    if (currentTool_) {
        // Cycling deactivate and activate resets the tool's in-progress state before the full
        // redraw.
        currentTool_->deactivate();
        currentTool_->activate();
    }
    setNeedsDisplay();
}

gfx::Rect NoteView::convertRectToSelfView(const gfx::Rect& rect) const {
    // A zero-size srcRect means nothing is in view, and the check also keeps the divisions below
    // from dividing by zero.
    if (srcRect_.size.width <= 0 || srcRect_.size.height <= 0) return gfx::Rect::zero();
    gfx::Rect r = rect.intersection(srcRect_);
    if (r.isNull()) return gfx::Rect::zero();
    const gfx::Size size = frame().size;
    // For example, srcRect (0,0,768,1024) in a 384 by 512 frame gives sx and sy of 0.5, so canvas
    // (100,200,40,40) maps to (50,100,20,20).
    const double sx = size.width / srcRect_.size.width, sy = size.height / srcRect_.size.height;
    return gfx::Rect((r.origin.x - srcRect_.origin.x) * sx, (r.origin.y - srcRect_.origin.y) * sy,
                     r.size.width * sx, r.size.height * sy);
}

void NoteView::markCanvasRect(const gfx::Rect& canvasRect) {
    const gfx::Rect r = convertRectToSelfView(canvasRect);
    if (!r.isEmpty()) setNeedsDisplayInRect(r);
}

void NoteView::touchesBegan(const ui::TouchSet& touches, ui::Event* event) {
    markCanvasRect(currentTool_->bounds());  // open strokes about to be dropped
    currentTool_->touchesBegan(touches, event);
    // After the tool starts, the area of its latest change is marked as well.
    markCanvasRect(currentTool_->lastBounds());
    if (auto d = delegate_.lock()) d->noteViewBeganTracking(*this);
}

void NoteView::touchesMoved(const ui::TouchSet& touches, ui::Event* event) {
    currentTool_->touchesMoved(touches, event);
    markCanvasRect(currentTool_->lastBounds());
}

void NoteView::touchesEnded(const ui::TouchSet& touches, ui::Event* event) {
    // Read before the call, because ending can change what lastBounds reports; both the old and
    // the new area are redrawn.
    const gfx::Rect before = currentTool_->lastBounds();
    currentTool_->touchesEnded(touches, event);
    markCanvasRect(before);
    markCanvasRect(currentTool_->lastBounds());
    if (auto d = delegate_.lock()) d->noteViewEndedTracking(*this);
}

void NoteView::touchesCancelled(const ui::TouchSet& touches, ui::Event* event) {
    // The whole open stroke goes, not only its last segment.
    const gfx::Rect before = currentTool_->bounds();
    currentTool_->touchesCancelled(touches, event);
    markCanvasRect(before);
    markCanvasRect(currentTool_->lastBounds());
    if (auto d = delegate_.lock()) d->noteViewEndedTracking(*this);
}

void NoteView::drawRect(gfx::Context& context, const gfx::Rect&) {
    const gfx::Size size = frame().size;
    // All drawing uses the same srcRect-to-frame mapping; with the data source gone, only the live
    // stroke is drawn.
    if (auto source = dataSource_.lock())
        for (const auto& d : source->drawables()) d->drawWithSrcRect(context, srcRect_, size);
    if (currentTool_) currentTool_->drawWithSrcRect(context, srcRect_, size);
}

ui::View* NoteView::viewForUseWithTool(DrawingTool&) { return this; }

void NoteView::addDrawable(std::shared_ptr<NoteDrawableObject> drawable) {
    if (!drawable) return;
    // The bounds are read before the drawable is moved away; the area is marked even when there is
    // no data source to keep the stroke.
    const gfx::Rect bounds = drawable->bounds();
    if (auto source = dataSource_.lock()) source->addDrawable(std::move(drawable));
    markCanvasRect(bounds);
}

std::optional<gfx::Color> NoteView::strokeColor() {
    const int type = config_->getCurrentToolType();
    // Types 0 to 2 are the pens; any other type, the eraser included, strokes in black.
    if (type >= 0 && type <= 2) return config_->getPenColor(type);
    return gfx::Color::black();
}

double NoteView::strokeWidth() {
    const int type = config_->getCurrentToolType();
    // The eraser is checked first, so its own size is used instead of a pen size.
    if (type == NoteConfig::kEraserToolType) return config_->getEraserSize();
    if (type >= 0 && type <= 2) return config_->getPenSize(type);
    return 1.0;
}

gfx::BlendMode NoteView::blendMode() {
    return config_->getCurrentToolType() == NoteConfig::kEraserToolType ? gfx::BlendMode::Clear
                                                                       : gfx::BlendMode::Copy;
}

// The inverse of scale: at 2 view points per canvas unit, one view point is 0.5 canvas units.
gfx::Size NoteView::scaleToCanvasSize() { return gfx::Size{1 / scale_.width, 1 / scale_.height}; }

}  // namespace korvane
