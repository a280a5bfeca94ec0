#pragma once
#include "gfx/Geometry.h"

namespace ui {

// A view that scrolls by a mouse wheel or a touchpad (the web view). The window host finds the
// view under the pointer and walks up its superviews to the first one that is one of these.
// Main thread only.
class ScrollWheelInput {
public:
    virtual ~ScrollWheelInput() = default;
    // point: where the pointer is, in the view's coordinates. dx, dy: points to scroll by;
    // positive dy shows what lies further down, positive dx what lies further right.
    virtual void scrollWheel(const gfx::Point& point, double dx, double dy) = 0;
};

}  // namespace ui
