/*
 * Sizes and draws one note stroke: bounds pad the line's point box by its width, and drawing maps
 * canvas coordinates onto the destination size before stroking.
 */
#include "reader/NotePathObject.h"

namespace korvane {

gfx::Rect noteStrokeBounds(const gfx::Rect& box, double lineWidth) {
    // Width 4 on box (10,10,20,0) gives pad 3 and the rectangle (7,7,25,5).
    const double pad = lineWidth / 2 + 1;
    return gfx::Rect(box.origin.x - pad, box.origin.y - pad, box.size.width + lineWidth + 1,
                     box.size.height + lineWidth + 1);
}

void applyNoteTransform(gfx::Context& context, const gfx::Rect& srcRect, gfx::Size dstSize) {
    // Scale then translate, so a canvas point p lands at (p minus origin) times dst/src; a
    // 200-wide srcRect over 100 points halves it.
    context.scaleCTM(dstSize.width / srcRect.size.width, dstSize.height / srcRect.size.height);
    context.translateCTM(-srcRect.origin.x, -srcRect.origin.y);
}

gfx::Rect NotePathObject::bounds() const {
    if (!path_) return gfx::Rect::zero();
    return noteStrokeBounds(path_->boundingBox(), path_->lineWidth());
}

void NotePathObject::drawWithSrcRect(gfx::Context& context, const gfx::Rect& srcRect, gfx::Size dstSize) const {
    if (!path_ || !strokeColor_ || srcRect.size.width <= 0 || srcRect.size.height <= 0) return;
    // save and restore keep the blend mode, transform and colour from reaching later drawables.
    context.save();
    context.setInterpolationQuality(gfx::InterpolationQuality::Default);
    context.setBlendMode(blendMode_);
    applyNoteTransform(context, srcRect, dstSize);
    context.setStrokeColor(*strokeColor_);
    path_->stroke(context);
    context.restore();
}

}  // namespace korvane
