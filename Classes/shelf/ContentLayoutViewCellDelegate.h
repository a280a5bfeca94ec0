#pragma once
#include "gfx/Geometry.h"

namespace korvane {

class ContentLayoutViewCell;

// Told of a tap on a cell of the paged cover view (the point in the cell's coordinates). Not
// owned by the cell.
class ContentLayoutViewCellDelegate {
public:
    virtual ~ContentLayoutViewCellDelegate() = default;
    virtual void contentLayoutViewCellGotSingleTapAtPoint(ContentLayoutViewCell& cell, gfx::Point point) {
        (void)cell, (void)point;
    }
};

// Told when a cell's image has loaded. Not owned by the cell.
class ContentLayoutViewCellImageDelegate {
public:
    virtual ~ContentLayoutViewCellImageDelegate() = default;
    virtual void contentLayoutViewCellDidLoadImage(ContentLayoutViewCell& cell) { (void)cell; }
};

}  // namespace korvane
