/*
 * Fills the rectangle with its colour; without one it draws nothing.
 */
#include "reader/CanvasShapeRect.h"

namespace korvane {

void CanvasShapeRect::draw(gfx::Context& context) {
    if (!color()) return;
    context.setFillColor(*color());
    context.fillRect(rect_);
}

}  // namespace korvane
