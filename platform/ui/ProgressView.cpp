/*
 * Draws a rounded progress track and fills its left part in proportion to the progress, holding
 * the view's height at the style's value whatever frame is set. A style change reapplies the
 * current frame so the new height takes effect, and a progress change only asks for a redraw.
 * drawRect gets the filled part's rectangle from filledRect, so the drawing and that method always
 * agree.
 */
#include "ui/ProgressView.h"

#include <algorithm>
#include <cmath>

#include "ui/detail/ControlArt.h"

namespace ui {

using gfx::Rect;
using gfx::Size;

ProgressView::ProgressView(ProgressViewStyle style) : View(Rect(0, 0, 150, heightForStyle(style))), style_(style) {
    setOpaque(false);
    setBackgroundColor(std::nullopt);
}

void ProgressView::setProgressViewStyle(ProgressViewStyle style) {
    style_ = style;
    // Goes back through the overridden setFrame so the height becomes the new style's; without
    // this the old height would stay until the next frame change.
    setFrame(frame());
    setNeedsDisplay();
}

void ProgressView::setProgress(double progress) {
    // std::clamp passes a NaN straight through, so NaN is dropped here and the old progress stays.
    if (std::isnan(progress)) return;
    progress_ = std::clamp(progress, 0.0, 1.0);
    setNeedsDisplay();
}

void ProgressView::setFrame(const Rect& frame) {
    View::setFrame(Rect(frame.origin, Size(frame.size.width, heightForStyle(style_))));
}

Size ProgressView::sizeThatFits(const Size& size) const {
    // A zero or negative proposed width keeps the current width.
    return Size(size.width > 0 ? size.width : bounds().size.width, heightForStyle(style_));
}

Rect ProgressView::filledRect() const {
    const Rect b = bounds();
    // At 0 the width is 0. Otherwise it is at least the height: bounds of 150 x 9 at 0.02 give
    // round(3) = 3, which is widened to 9 so both rounded ends fit.
    if (progress_ <= 0) return Rect(b.minX(), b.minY(), 0, b.size.height);
    // Never narrower than the rounded ends.
    return Rect(b.minX(), b.minY(), std::max(b.size.height, std::round(b.size.width * progress_)), b.size.height);
}

void ProgressView::drawRect(gfx::Context& c, const Rect&) {
    // The half-point inset puts the 1-point stroke on whole pixels, and a radius of half the
    // height makes both ends semicircles.
    const Rect b = bounds().insetBy(0.5, 0.5);
    const double r = b.size.height / 2;
    const bool bar = style_ == ProgressViewStyle::Bar;
    c.beginPath();
    c.addRoundedRect(b, r);
    c.setFillColor(bar ? gfx::Color::white(0.25) : gfx::Color::white(0.97));
    c.fillPath();
    if (progress_ > 0) {
        Rect f = filledRect().insetBy(0.5, 0.5);
        c.beginPath();
        c.addRoundedRect(f, r);
        c.setFillColor(bar ? gfx::Color::white(0.9) : detail::kControlBlue);
        c.fillPath();
    }
    // The outline is stroked last so it lies over both fills.
    c.beginPath();
    c.addRoundedRect(b, r);
    c.setStrokeColor(bar ? gfx::Color::white(0.1) : detail::kControlEdge);
    c.setLineWidth(1);
    c.strokePath();
}

}  // namespace ui
