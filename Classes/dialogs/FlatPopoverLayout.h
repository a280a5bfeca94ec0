#pragma once
#include "gfx/Geometry.h"

namespace korvane {

// The phone popover's arithmetic: where its panel goes next to a rectangle and where the arrow
// sits. The panel is the content plus 6 points on every side; it stands 19 points below the
// rectangle (arrow pointing up) or above it (arrow pointing down), centred on it horizontally
// but never starting left of x = 4.

// Which arrow picture the panel shows after layout.
enum class FlatPopoverArrow { Top, Bottom, Unchanged };

// The panel frame for one direction (the platform's up or down bit), in the rectangle's
// coordinates.
gfx::Rect flatPopoverFrame(const gfx::Rect& rect, gfx::Size contentSize, unsigned arrowDirection);

struct FlatPopoverLayout {
    gfx::Rect panelFrame;
    FlatPopoverArrow arrow = FlatPopoverArrow::Unchanged;
};
// Below the rectangle when up is permitted and that fits in the area, else above it when down is
// permitted and that fits, else above it anyway (the arrow picture kept as it was).
FlatPopoverLayout layoutFlatPopover(const gfx::Rect& rect, const gfx::Rect& area, gfx::Size contentSize,
                                    unsigned permittedArrowDirections);

// The arrow's origin for the rectangle given in the panel's coordinates: centred on it, just
// below it (top arrow) or just above it, in whole points.
gfx::Point flatPopoverArrowOrigin(const gfx::Rect& rectInPanel, gfx::Size arrowSize, FlatPopoverArrow arrow);

}  // namespace korvane
