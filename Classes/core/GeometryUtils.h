#pragma once
#include "gfx/Geometry.h"

namespace korvane {

float distanceBetweenPoints(gfx::Point a, gfx::Point b);
gfx::Point midPoint(gfx::Point a, gfx::Point b);
// Scales the source to fit the bounds keeping its aspect ratio (enlarging or shrinking); sides
// are rounded by adding 0.5 and truncating, and a side of a source with area is at least 1 (when
// the bounds allow it).
gfx::Size fitSizeInSize(gfx::Size source, gfx::Size bounds);

}  // namespace korvane
