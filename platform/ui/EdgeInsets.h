#pragma once
#include <algorithm>

#include "gfx/Geometry.h"

namespace ui {

// Distances in from each edge of a rectangle.
struct EdgeInsets {
    double top = 0, left = 0, bottom = 0, right = 0;
    bool operator==(const EdgeInsets&) const = default;
    gfx::Rect inset(const gfx::Rect& r) const {
        return gfx::Rect(r.minX() + left, r.minY() + top, std::max(0.0, r.size.width - left - right),
                         std::max(0.0, r.size.height - top - bottom));
    }
};

}  // namespace ui
