/*
 * Turns touches into freehand strokes. touchesBegan opens one NotePath per finger down,
 * touchesMoved extends the path whose touch matches, and touchesEnded hands every open path to the
 * delegate as a NotePathObject and empties the tool. Points are mapped from the delegate's view
 * into canvas coordinates through the delegate's source rectangle. While strokes are open,
 * drawWithSrcRect draws them, and bounds and lastBounds give the area to redraw. trackingTouches_,
 * startPoints_ and paths_ run in parallel by index.
 */
#include "reader/PenTool.h"

#include <algorithm>
#include <mutex>

#include "reader/NotePathObject.h"
#include "ui/View.h"

namespace korvane {

// Made once, even if first called from several threads at the same time, and never freed.
PenTool& PenTool::sharedPenTool() {
    static std::once_flag once;
    static PenTool* tool = nullptr;
    std::call_once(once, [] { tool = new PenTool(); });
    return *tool;
}

void PenTool::deactivate() {
    trackingTouches_.clear();
    startPoints_.clear();
    paths_.clear();
}

// Scales the view point by srcRect size over view size, then shifts it by srcRect's origin. With a
// 200-wide view over a srcRect 1000 wide at x 500, x 100 maps to 100×1000/200 + 500 = 1000.
// Without a view, the view size is taken as srcRect's, so only the shift applies. A zero-sized
// view maps every point to the origin.
gfx::Point PenTool::convertPointToCanvasCoordinate(gfx::Point p) {
    if (!delegate_) return p;
    ui::View* view = delegate_->viewForUseWithTool(*this);
    const gfx::Rect src = delegate_->srcRect();
    const gfx::Size size = view ? view->frame().size : gfx::Size{src.size.width, src.size.height};
    if (size.width <= 0 || size.height <= 0) return src.origin;
    return gfx::Point{p.x * src.size.width / size.width + src.origin.x,
                      p.y * src.size.height / size.height + src.origin.y};
}

ptrdiff_t PenTool::indexOfTouch(const ui::Touch* touch) const {
    auto it = std::find_if(trackingTouches_.begin(), trackingTouches_.end(),
                           [touch](const auto& t) { return t.get() == touch; });
    return it == trackingTouches_.end() ? -1 : it - trackingTouches_.begin();
}

double PenTool::strokeWidth() const { return delegate_ ? delegate_->strokeWidth() : 1.0; }

void PenTool::touchesBegan(const ui::TouchSet& touches, ui::Event* event) {
    // A new touch restarts all strokes: the open strokes are dropped, not handed to the delegate.
    deactivate();
    if (!delegate_) return;
    ui::View* view = delegate_->viewForUseWithTool(*this);
    // Every finger down starts a stroke, not only the new ones.
    const ui::TouchSet& all = event ? event->allTouches() : touches;
    for (const auto& touch : all) {
        // Touches already lifted or cancelled in this event open no stroke.
        if (!touch || touch->phase() == ui::TouchPhase::Ended || touch->phase() == ui::TouchPhase::Cancelled) continue;
        const gfx::Point p = convertPointToCanvasCoordinate(touch->locationInView(view));
        trackingTouches_.push_back(touch);
        startPoints_.push_back(p);
        NotePath path;
        path.moveTo(p);
        path.setLineWidth(strokeWidth());
        path.lineTo(p);  // a tap leaves a dot
        lastPoint_ = p;
        paths_.push_back(std::move(path));
    }
}

void PenTool::touchesMoved(const ui::TouchSet& touches, ui::Event*) {
    if (!delegate_) return;
    ui::View* view = delegate_->viewForUseWithTool(*this);
    for (const auto& touch : touches) {
        const ptrdiff_t i = indexOfTouch(touch.get());
        if (i < 0) continue;
        const gfx::Point p = convertPointToCanvasCoordinate(touch->locationInView(view));
        // lastPoint_ keeps the point before this move, for lastBounds. With several touches
        // moving, the last one handled sets it.
        lastPoint_ = *paths_[size_t(i)].currentPoint();
        paths_[size_t(i)].lineTo(p);
    }
}

void PenTool::touchesEnded(const ui::TouchSet& touches, ui::Event*) {
    if (!delegate_) return;
    // Lifting one finger ends every open stroke.
    (void)touches;
    // The paths are moved out before deactivate clears them. The delegate then gets each path
    // while the tool is already empty.
    std::vector<NotePath> finished = std::move(paths_);
    deactivate();
    for (NotePath& path : finished)
        delegate_->addDrawable(
            NotePathObject::notePathObject(std::move(path), delegate_->strokeColor(), delegate_->blendMode()));
}

void PenTool::touchesCancelled(const ui::TouchSet&, ui::Event*) { deactivate(); }

void PenTool::drawWithSrcRect(gfx::Context& context, const gfx::Rect& srcRect, gfx::Size dstSize) {
    // Nothing open, no delegate, an empty srcRect or no stroke colour: nothing is drawn.
    if (paths_.empty() || !delegate_ || srcRect.size.width <= 0 || srcRect.size.height <= 0) return;
    const std::optional<gfx::Color> color = delegate_->strokeColor();
    if (!color) return;
    context.save();
    context.setInterpolationQuality(gfx::InterpolationQuality::Default);
    context.setBlendMode(delegate_->blendMode());
    // save and restore keep this transform, blend mode and colour from reaching later drawing in
    // the context.
    applyNoteTransform(context, srcRect, dstSize);
    context.setStrokeColor(*color);
    for (const NotePath& path : paths_) path.stroke(context);
    context.restore();
}

gfx::Rect PenTool::bounds() {
    if (paths_.empty()) return gfx::Rect::zero();
    // The union of all open paths, widened by noteStrokeBounds for the stroke width.
    gfx::Rect box = paths_[0].boundingBox();
    for (const NotePath& path : paths_) box = box.unionWith(path.boundingBox());
    return noteStrokeBounds(box, strokeWidth());
}

gfx::Rect PenTool::lastBounds() {
    if (paths_.empty()) return gfx::Rect::zero();
    // Only the first path is measured, as the span from the point before the last move to its
    // current point. For example, (10,10) to (14,7) gives x 10, y 7, 4 wide and 3 tall before
    // widening.
    const gfx::Point cur = *paths_[0].currentPoint();
    const gfx::Rect span(std::min(lastPoint_.x, cur.x), std::min(lastPoint_.y, cur.y), std::abs(cur.x - lastPoint_.x),
                         std::abs(cur.y - lastPoint_.y));
    return noteStrokeBounds(span, strokeWidth());
}

}  // namespace korvane
