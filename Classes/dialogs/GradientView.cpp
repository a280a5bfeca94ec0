/*
 * Stores two opaque colours and, on each draw, fills the bounds with a vertical gradient between
 * them. Setting a colour asks for a redraw.
 */
#include "dialogs/GradientView.h"

#include "gfx/Context.h"

namespace korvane {

GradientView::GradientView(const gfx::Rect& frame) : ui::View(frame) {}

void GradientView::setStartColorWithRed(double red, double green, double blue) {
    startColor_ = gfx::Color::rgba(red, green, blue, 1);
    setNeedsDisplay();
}

void GradientView::setEndColorWithRed(double red, double green, double blue) {
    endColor_ = gfx::Color::rgba(red, green, blue, 1);
    setNeedsDisplay();
}

void GradientView::drawRect(gfx::Context& context, const gfx::Rect&) {
    gfx::Rect b = bounds();
    // Stops at 0 and 1 run from the top edge to the bottom edge along the left side, so each row
    // gets one colour.
    context.drawLinearGradient(gfx::Gradient::make({startColor_, endColor_}, {0, 1}), gfx::Point(b.minX(), b.minY()),
                               gfx::Point(b.minX(), b.maxY()));
}

}  // namespace korvane
