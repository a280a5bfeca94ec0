#pragma once
#include <cstddef>
#include <cstdint>

#include "fnd/Error.h"
#include "gfx/Geometry.h"

namespace pdf {
class Page;
}

namespace pdf::detail {

// Pixels x0 <= x < x1, y0 <= y < y1 of a bitmap, rows counted from the top.
struct DeviceRect {
    int x0, y0, x1, y1;
};

// How scaled images are resampled: nearest pixel, the engine's plain filter, or its Mitchell
// filter (the best looking and the slowest).
enum class Smoothing { None, Fast, Best };

// The one drawing routine behind the public entry points.
bool renderInto(const Page& page, const gfx::Rect* area, const gfx::AffineTransform& transform,
                std::uint8_t* pixels, int width, int height, std::size_t bytesPerRow, int antialias,
                Smoothing smoothing, const DeviceRect* deviceClip, fnd::Error* error);

}  // namespace pdf::detail
