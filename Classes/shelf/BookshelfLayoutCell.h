#pragma once
#include "gfx/Geometry.h"

namespace korvane {

// One cover slot of a shelf page template.
class BookshelfLayoutCell {
public:
    // (x, y) is the bottom-centre point of the slot in points of a shelf page; a cover placed in
    // it gets the frame (x - width / 2, y - height, width, height).
    const gfx::Rect& rect() const { return rect_; }
    void setRect(const gfx::Rect& rect) { rect_ = rect; }

    // A rotation of the slot. The layout file has no value for it, so it stays 0.
    float angle() const { return angle_; }
    void setAngle(float angle) { angle_ = angle; }

private:
    gfx::Rect rect_;
    float angle_ = 0;
};

}  // namespace korvane
