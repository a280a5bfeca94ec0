/*
 * Converts colours to and from component lists and packs them into premultiplied 32-bit pixels. On
 * input, counts of 1 and 3 are also taken, giving an opaque grey or an opaque RGB colour.
 */
#include "gfx/Color.h"

#include <algorithm>
#include <cmath>

namespace gfx {

// out may be null, which makes this a check of the count alone; out is left untouched on failure.
bool Color::fromComponents(const std::vector<double>& comps, Color* out) {
    Color c;
    switch (comps.size()) {
        case 1: c = white(comps[0]); break;
        case 2: c = white(comps[0], comps[1]); break;
        case 3: c = rgba(comps[0], comps[1], comps[2]); break;
        case 4: c = rgba(comps[0], comps[1], comps[2], comps[3]); break;
        default: return false;
    }
    if (out) *out = c;
    return true;
}

std::vector<double> Color::components() const {
    if (model == Model::Gray) return {red, alpha};
    return {red, green, blue, alpha};
}

// NaN counts as 0, and each component is clamped before it is multiplied by alpha. For example,
// red 1 with alpha 0.5 gives alpha byte lround(127.5) = 128 and red byte 128, packed as
// 0x80800000.
unsigned int Color::argb32() const {
    auto clamp01 = [](double v) { return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0); };
    double a = clamp01(alpha);
    auto byte = [](double v) { return static_cast<unsigned int>(std::lround(v * 255.0)); };
    return byte(a) << 24 | byte(clamp01(red) * a) << 16 | byte(clamp01(green) * a) << 8 |
           byte(clamp01(blue) * a);
}

}  // namespace gfx
