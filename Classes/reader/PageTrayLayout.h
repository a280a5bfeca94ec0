#pragma once
#include <climits>
#include <optional>
#include <vector>

#include "engine/PDFTextProperty.h"
#include "gfx/Geometry.h"

namespace korvane {

// The arithmetic of a page tray (PageTrayView): where the fitted page sits, which zoom tiles
// cover the visible part and what each shows, what part of the page the note view covers, and
// how a PDF link's character boxes become link areas.

// The frame of a page image of imageSize (none: no image, which takes the whole frame) fitted
// into frameSize keeping its aspect (sides rounded by adding 0.5 and truncating) and placed by
// the position code 0 to 8 = 3 x column + row (column 0 left, 1 centre, 2 right; row 0 top, 1
// middle, 2 bottom). Other codes place it at the top-left.
gfx::Rect fitPageContent(std::optional<gfx::Size> imageSize, int contentPosition, gfx::Size frameSize);

// The tiles present in a tray: columns and rows, inclusive; none is first = INT_MAX, last = INT_MIN.
struct TileRange {
    int firstColumn = INT_MAX, firstRow = INT_MAX;
    int lastColumn = INT_MIN, lastRow = INT_MIN;
    bool contains(int column, int row) const {
        return column >= firstColumn && column <= lastColumn && row >= firstRow && row <= lastRow;
    }
    bool operator==(const TileRange&) const = default;
};

// Zoom tiles of one level: tiles of tilePixels (the settings' tile size, in page-image units)
// drawn over a content frame of contentSize showing an image of imageSize.
struct TileGrid {
    TileGrid(gfx::Size contentSize, gfx::Size imageSize, int zoomLevel, gfx::Size tilePixels);

    // The tiles needed to cover `visible`, given in the tile container's coordinates.
    TileRange rangeFor(const gfx::Rect& visible, gfx::Size containerSize) const;
    // A tile's frame in the tile container.
    gfx::Rect tileFrame(int column, int row) const;
    // The part of the page a tile shows, in fractions of the page.
    gfx::Rect tileSource(int column, int row) const;
    // The tile image's size.
    gfx::Rect tileDestination() const { return gfx::Rect(0, 0, tilePixels.width, tilePixels.height); }

    gfx::Size imageSize, tilePixels;
    double factor;  // 2 to the zoom level
    double sx, sy;  // container points per page-image unit at this level
};

// The note view over the visible part N of the page (tray coordinates): its frame and the part
// of the canvas (page-image pixels) it shows; both empty when N is empty.
struct NoteViewPlacement {
    gfx::Rect frame, srcRect;
};
NoteViewPlacement noteViewPlacement(const gfx::Rect& visiblePart, const gfx::Rect& contentFrame, gfx::Size imageSize);

// The boxes of one link: its character boxes (PDF units, y upward) merged along lines
// (horizontal boxes that go on to the right) and columns (vertical boxes that go on downward);
// a box that does neither starts a new one.
std::vector<gfx::Rect> mergeLinkBoxes(const std::vector<PDFTextProperty>& rects);
// A box of PDF units (y upward) on a page with that crop box, as an area over content bounds of
// contentSize (y downward).
gfx::Rect linkAreaRect(const gfx::Rect& box, const gfx::Rect& cropBox, gfx::Size contentSize);

}  // namespace korvane
