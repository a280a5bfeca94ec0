/*
 * Draws a filled seven-corner bolt in a transparent, non-opaque view, in slate grey with a sharp
 * white shadow one point below. setFlip chooses the mirrored corner list and asks for a redraw.
 */
#include "settings/PrefPanelLightningBolt.h"

#include <vector>

#include "gfx/Context.h"

namespace korvane {

PrefPanelLightningBolt::PrefPanelLightningBolt(const gfx::Rect& frame) : ui::View(frame) {
    setBackgroundColor(gfx::Color::clear());
    setOpaque(false);
}

void PrefPanelLightningBolt::setFlip(bool flip) {
    flip_ = flip;
    setNeedsDisplay();
}

std::array<gfx::Point, 7> PrefPanelLightningBolt::points(bool flip) {
    // The flipped corners are the plain ones mirrored by x' = 16 - x and walked in reverse order;
    // for example, (12, 1) becomes (4, 1) and (14, 15) becomes (2, 15).
    if (flip) return {{{4, 1}, {13, 1}, {10, 5}, {12, 7}, {2, 15}, {5, 7}, {3, 5}}};
    return {{{3, 1}, {12, 1}, {13, 5}, {11, 7}, {14, 15}, {4, 7}, {6, 5}}};
}

void PrefPanelLightningBolt::drawRect(gfx::Context& context, const gfx::Rect&) {
    auto corners = points(flip_);
    // save and restore keep the shadow and the fill colour from leaking into later drawing in the
    // same context.
    context.save();
    context.setShadow(gfx::Size(0, 1), 0, gfx::Color::whiteColor());
    context.setFillColor(gfx::Color::rgba(0.36, 0.39, 0.45));
    context.beginPath();
    context.addLines(std::vector<gfx::Point>(corners.begin(), corners.end()));
    context.closePath();
    context.fillPath();
    context.restore();
}

}  // namespace korvane
