/*
 * Pure geometry for a page slot, with no state beyond a TileGrid's precomputed factor and scales.
 * It fits and places the page image in its frame, maps the visible part to zoom-tile cells and to
 * the page fractions each tile shows, maps the note view onto page-image pixels, and turns a PDF
 * link's character boxes into areas in content coordinates.
 */
#include "reader/PageTrayLayout.h"

#include <algorithm>
#include <cmath>

#include "core/GeometryUtils.h"

namespace korvane {

gfx::Rect fitPageContent(std::optional<gfx::Size> imageSize, int contentPosition, gfx::Size frameSize) {
    const double W = frameSize.width, H = frameSize.height;
    const gfx::Size fitted = imageSize ? fitSizeInSize(*imageSize, frameSize) : frameSize;
    const double w = fitted.width, h = fitted.height;
    // Codes outside 0 to 8 fall back to column 0, row 0. Example: code 5 gives column 1, row 2, so
    // a 100x150 fit in a 100x200 frame lands at x = 0, y = 200 - 150 = 50.
    const int column = contentPosition >= 0 && contentPosition <= 8 ? contentPosition / 3 : 0;
    const int row = contentPosition >= 0 && contentPosition <= 8 ? contentPosition % 3 : 0;
    const double x = column == 0 ? 0 : column == 1 ? (W - w) / 2 : W - w;
    const double y = row == 0 ? 0 : row == 1 ? (H - h) / 2 : H - h;
    return gfx::Rect(x, y, w, h);
}

TileGrid::TileGrid(gfx::Size contentSize, gfx::Size image, int zoomLevel, gfx::Size tiles)
    : imageSize(image), tilePixels(tiles), factor(std::ldexp(1.0, zoomLevel)) {
    sx = contentSize.width / factor / imageSize.width;
    sy = contentSize.height / factor / imageSize.height;
}

TileRange TileGrid::rangeFor(const gfx::Rect& visible, gfx::Size containerSize) const {
    const double tw = tilePixels.width * sx, th = tilePixels.height * sy;
    TileRange range;
    // A zero, negative, NaN or infinite tile side returns the default range, whose first exceeds
    // its last, so contains() is false and callers' loops never run.
    if (!(tw > 0) || !(th > 0) || !std::isfinite(tw) || !std::isfinite(th)) return range;
    auto index = [](double v) {
        // Infinities map to the int extremes and NaN to INT_MIN; finite values are floored and
        // clamped, so the cast cannot overflow.
        if (!std::isfinite(v)) return v > 0 ? INT_MAX : INT_MIN;
        return static_cast<int>(std::clamp(std::floor(v), double(INT_MIN), double(INT_MAX)));
    };
    const int maxColumn = index(containerSize.width / tw), maxRow = index(containerSize.height / th);
    range.firstColumn = std::max(0, index(visible.origin.x / tw));
    range.firstRow = std::max(0, index(visible.origin.y / th));
    // The last cell is the one holding the far edge, capped by the container. Example: tw = 64,
    // visible x from 100 to 300, container 500 wide: columns 1 to 4, with a cap of 7.
    range.lastColumn = std::min(maxColumn, index((visible.origin.x + visible.size.width) / tw));
    range.lastRow = std::min(maxRow, index((visible.origin.y + visible.size.height) / th));
    return range;
}

gfx::Rect TileGrid::tileFrame(int column, int row) const {
    const double tw = tilePixels.width * sx, th = tilePixels.height * sy;
    return gfx::Rect(tw * column, th * row, tw, th);
}

gfx::Rect TileGrid::tileSource(int column, int row) const {
    // A tile covers fewer image units as the level rises. Example: 256-pixel tiles at level 1
    // cover 128 units, so column 2 of a 1000-wide image starts at 0.256 and spans 0.128.
    const double w = tilePixels.width / factor, h = tilePixels.height / factor;
    return gfx::Rect(w * column / imageSize.width, h * row / imageSize.height, w / imageSize.width,
                     h / imageSize.height);
}

NoteViewPlacement noteViewPlacement(const gfx::Rect& n, const gfx::Rect& content, gfx::Size imageSize) {
    if (!(n.size.width > 0) || !(n.size.height > 0)) return {gfx::Rect::zero(), gfx::Rect::zero()};
    // kx and ky are content points per image pixel. Example: content at x 10, 500 wide, over an
    // image 1000 wide gives kx 0.5, so a visible part at x 60, 100 wide shows pixels 100 to 300.
    const double kx = content.size.width / imageSize.width, ky = content.size.height / imageSize.height;
    return {n, gfx::Rect((n.origin.x - content.origin.x) / kx, (n.origin.y - content.origin.y) / ky,
                         n.size.width / kx, n.size.height / ky)};
}

std::vector<gfx::Rect> mergeLinkBoxes(const std::vector<PDFTextProperty>& rects) {
    std::vector<gfx::Rect> boxes;
    if (rects.empty()) return boxes;
    gfx::Rect box = rects.front().rect();
    for (std::size_t i = 1; i < rects.size(); ++i) {
        const PDFTextProperty& r = rects[i];
        const gfx::Rect rr = r.rect();
        // Only the incoming box's orientation decides. A horizontal box further right stretches
        // the run to its right edge; a vertical box lower on the page (smaller y, since y points
        // up) adds its height and moves the origin down to it.
        if (!r.vertical() && rr.origin.x > box.origin.x) {
            box.size.width = rr.origin.x + rr.size.width - box.origin.x;
            box.size.height = std::max(box.size.height, rr.size.height);
        } else if (r.vertical() && rr.origin.y < box.origin.y) {
            box.size.width = std::max(box.size.width, rr.size.width);
            box.size.height = box.size.height + rr.size.height;
            box.origin.y = rr.origin.y;
        } else {
            boxes.push_back(box);
            box = rr;
        }
    }
    boxes.push_back(box);
    return boxes;
}

gfx::Rect linkAreaRect(const gfx::Rect& r, const gfx::Rect& c, gfx::Size content) {
    // y is flipped to the distance from the crop box's top to the box's top. Example: crop
    // 0,0,600,800 over content 300x400 with box 100,700,50,20 gives 50,40,25,10.
    const double sx = content.width / c.size.width, sy = content.height / c.size.height;
    return gfx::Rect((r.origin.x - c.origin.x) * sx, (c.origin.y + c.size.height - r.origin.y - r.size.height) * sy,
                     r.size.width * sx, r.size.height * sy);
}

}  // namespace korvane
