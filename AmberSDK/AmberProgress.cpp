/*
 * Draws a rounded progress bar by hand, with a translucent track, an outline, and a filled bar
 * inset inside it that is clipped to the current value. The setters only store the value and ask
 * for a redraw; all geometry is worked out again on each draw from the bounds.
 */
#include "AmberProgress.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "gfx/Context.h"

namespace korvane {
namespace {

// A bar with fully round ends in the rectangle.
void addCapsule(gfx::Context& c, const gfx::Rect& r) {
    // When the rectangle is narrower than it is tall, the two cap centres would cross. The right
    // one is then clamped to the left, giving a circle: height 10 and width 6 put both centres at
    // x + 5.
    double radius = r.size.height / 2;
    double left = r.origin.x + radius, right = r.origin.x + r.size.width - radius, mid = r.origin.y + radius;
    if (right < left) right = left;
    c.beginPath();
    c.addArc(left, mid, radius, std::numbers::pi / 2, 3 * std::numbers::pi / 2, false);
    c.addArc(right, mid, radius, 3 * std::numbers::pi / 2, std::numbers::pi / 2, false);
    c.closePath();
}

}  // namespace

AmberProgress::AmberProgress(const gfx::Rect& frame) : ui::View(frame) {
    setBackgroundColor(gfx::Color::clear());
    setOpaque(false);
}

double AmberProgress::progressLength(double width) const {
    double range = maxValue_ - minValue_;
    // An empty range gives 0 instead of dividing by zero. Otherwise, min 0, max 10, current 5 and
    // width 200 give 100. Values outside the range give negative or oversized lengths, which
    // drawRect clamps.
    if (range == 0) return 0;
    return (currentValue_ - minValue_) / range * width;
}

void AmberProgress::drawRect(gfx::Context& c, const gfx::Rect&) {
    const double lineWidth = 2.0, inset = 4.0;
    gfx::Rect b = bounds();
    // The outline is inset by the line width, so the stroke, centred on the path, stays inside the
    // bounds.
    gfx::Rect outline(b.origin.x + lineWidth, b.origin.y + lineWidth, b.size.width - 2 * lineWidth,
                      b.size.height - 2 * lineWidth);
    c.save();
    c.setLineWidth(lineWidth);
    c.setFillColor(progressRemainingColor_.withAlpha(0.7));
    addCapsule(c, outline);
    c.fillPath();
    c.setStrokeColor(lineColor_);
    addCapsule(c, outline);
    c.strokePath();
    // The length is measured against the full bounds width, then clipped again to the inner bar's
    // width; a zero or negative length draws no fill.
    double length = std::min(progressLength(b.size.width), b.size.width);
    if (length > 0) {
        gfx::Rect inner(outline.origin.x + inset, outline.origin.y + inset, outline.size.width - 2 * inset,
                        outline.size.height - 2 * inset);
        // The filled shape is the inner bar clipped to the length: a left cap, then the
        // straight part, then the right cap.
        c.clipToRect(gfx::Rect(inner.origin.x, inner.origin.y, std::min(length, inner.size.width), inner.size.height));
        c.setFillColor(progressColor_.withAlpha(0.78));
        addCapsule(c, inner);
        c.fillPath();
    }
    // The restore also removes the clip, so later drawing in the context is not cut to the filled
    // length.
    c.restore();
}

}  // namespace korvane
