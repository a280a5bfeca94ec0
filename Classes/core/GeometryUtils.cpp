/*
 * Small point and size helpers. fitSizeInSize first scales along the source's longer side, then
 * rescales along the other side if the first step still overflows the bounds, and rounds at the
 * end.
 */
#include "core/GeometryUtils.h"

#include <cmath>

namespace korvane {

float distanceBetweenPoints(gfx::Point a, gfx::Point b) {
    float dx = static_cast<float>(a.x - b.x), dy = static_cast<float>(a.y - b.y);
    return std::sqrt(dx * dx + dy * dy);
}

gfx::Point midPoint(gfx::Point a, gfx::Point b) {
    return {static_cast<float>((a.x + b.x) / 2), static_cast<float>((a.y + b.y) / 2)};
}

gfx::Size fitSizeInSize(gfx::Size source, gfx::Size bounds) {
    float w = static_cast<float>(source.width), h = static_cast<float>(source.height);
    const float bw = static_cast<float>(bounds.width), bh = static_cast<float>(bounds.height);
    // A source with no area gives a zero size, which also keeps the divisions below away from
    // zero.
    if (w <= 0 || h <= 0) return {0, 0};
    auto toHeight = [&] { w = w * bh / h; h = bh; };
    auto toWidth = [&] { h = h * bw / w; w = bw; };
    // Example: 100x200 into 300x300 is taller, so it scales to height 300 and width 150, which
    // fits; 400x100 goes to width 300 and height 75.
    if (h > w) {
        toHeight();
        if (w > bw) toWidth();
    } else {
        toWidth();
        if (h > bh) toHeight();
    }
    // A very thin source keeps one unit of its thin side rather than vanish.
    auto rounded = [](float v, float bound) {
        // Adding 0.5 and truncating rounds positive halves up: 74.5 becomes 75.
        const float r = static_cast<float>(static_cast<int>(v + 0.5f));
        return r < 1 && bound >= 1 ? 1.0f : r;
    };
    return {rounded(w, bw), rounded(h, bh)};
}

}  // namespace korvane
