/*
 * Pure geometry for the phone popover, with no views touched. flatPopoverFrame places the panel
 * for one direction; layoutFlatPopover tries up, then down, against the area;
 * flatPopoverArrowOrigin places the arrow for the chosen side.
 */
#include "dialogs/FlatPopoverLayout.h"

#include <algorithm>
#include <cmath>

#include "ui/PopoverController.h"

namespace korvane {

namespace {
constexpr double kFrame = 6;
constexpr double kArrowSpace = 19;
constexpr double kMinX = 4;
}  // namespace

// Example: rect (100, 50, 40, 20) and content 200 x 100 give a 212 x 112 panel with x = max(4, 100
// - 86) = 14. Up puts y at 70 + 19 = 89; down puts it at 50 - 131 = -81.
gfx::Rect flatPopoverFrame(const gfx::Rect& r, gfx::Size content, unsigned direction) {
    double w = content.width + 2 * kFrame, h = content.height + 2 * kFrame;
    double x = std::max(kMinX, r.minX() + (r.size.width - w) / 2);
    double y = direction == ui::kPopoverArrowDirectionUp ? r.maxY() + kArrowSpace : r.minY() - (h + kArrowSpace);
    return gfx::Rect(x, y, w, h);
}

FlatPopoverLayout layoutFlatPopover(const gfx::Rect& r, const gfx::Rect& area, gfx::Size content,
                                    unsigned permitted) {
    gfx::Rect up = flatPopoverFrame(r, content, ui::kPopoverArrowDirectionUp);
    // Below the rectangle is tried first and must lie wholly inside the area.
    if ((permitted & ui::kPopoverArrowDirectionUp) && area.contains(up)) return {up, FlatPopoverArrow::Top};
    gfx::Rect down = flatPopoverFrame(r, content, ui::kPopoverArrowDirectionDown);
    if ((permitted & ui::kPopoverArrowDirectionDown) && area.contains(down))
        return {down, FlatPopoverArrow::Bottom};
    // Neither direction fits or is permitted: above anyway, possibly outside the area.
    return {down, FlatPopoverArrow::Unchanged};
}

gfx::Point flatPopoverArrowOrigin(const gfx::Rect& r, gfx::Size arrow, FlatPopoverArrow which) {
    // Centred on the rectangle and truncated to whole points.
    double x = std::trunc(r.minX() + r.size.width / 2 - arrow.width / 2);
    switch (which) {
        case FlatPopoverArrow::Top: return gfx::Point(x, std::trunc(r.maxY() + 1));
        case FlatPopoverArrow::Bottom: return gfx::Point(x, std::trunc(r.minY() - arrow.height - 1));
        case FlatPopoverArrow::Unchanged: break;
    }
    // Unchanged sits flush above the rectangle, without the one-point gap.
    return gfx::Point(x, std::trunc(r.minY() - arrow.height));
}

}  // namespace korvane
