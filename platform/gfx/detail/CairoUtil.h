/*
 * Inline conversions from the toolkit's interpolation and transform types to cairo's, and back.
 */
#pragma once
// Small cairo helpers shared by the image and context sources.
#include <cairo.h>

#include "gfx/Geometry.h"
#include "gfx/Image.h"

namespace gfx::detail {

inline cairo_filter_t cairoFilter(InterpolationQuality q) {
    switch (q) {
        case InterpolationQuality::None: return CAIRO_FILTER_NEAREST;
        case InterpolationQuality::Low: return CAIRO_FILTER_FAST;
        case InterpolationQuality::Medium: return CAIRO_FILTER_GOOD;
        case InterpolationQuality::High: return CAIRO_FILTER_BEST;
        case InterpolationQuality::Default: break;
    }
    // Default, and any value outside the enum, gets cairo's good filter.
    return CAIRO_FILTER_GOOD;
}

inline cairo_matrix_t toCairo(const AffineTransform& t) {
    cairo_matrix_t m;
    // Fields map in order (a, b, c, d become xx, yx, xy, yy), so fromCairo below inverts this
    // exactly.
    cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
    return m;
}

inline AffineTransform fromCairo(const cairo_matrix_t& m) {
    return AffineTransform(m.xx, m.yx, m.xy, m.yy, m.x0, m.y0);
}

}  // namespace gfx::detail
