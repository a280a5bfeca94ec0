/*
 * Turns a layer's 4x4 transform into a 3x3 projective map of the plane and works with it as row
 * vectors. Maps compose by matrix product and invert through the adjugate over the determinant.
 * Points go through with a divide by their w. Inversion and apply return nothing for a singular
 * map or a point that does not land in front.
 */
#include "ui/detail/PlaneMap.h"

#include <cmath>

namespace ui::detail {

PlaneMap PlaneMap::flatten(const gfx::Transform3D& t) {
    PlaneMap h;
    // Rows and columns 1, 2 and 4 carry x, y and w. A flat plane's z is 0, so row 3 adds nothing,
    // and z out is dropped.
    h.m[0][0] = t.m11, h.m[0][1] = t.m12, h.m[0][2] = t.m14;
    h.m[1][0] = t.m21, h.m[1][1] = t.m22, h.m[1][2] = t.m24;
    h.m[2][0] = t.m41, h.m[2][1] = t.m42, h.m[2][2] = t.m44;
    return h;
}

// r = this * b: with row vectors, a point goes through this map first, then b.
PlaneMap PlaneMap::then(const PlaneMap& b) const {
    PlaneMap r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r.m[i][j] = m[i][0] * b.m[0][j] + m[i][1] * b.m[1][j] + m[i][2] * b.m[2][j];
    return r;
}

std::optional<PlaneMap> PlaneMap::inverted() const {
    const auto& a = m;
    double d = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
               a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    // A non-finite or near-zero determinant means there is no usable inverse.
    if (!std::isfinite(d) || !(std::fabs(d) > 1e-300)) return std::nullopt;
    PlaneMap r;
    auto& o = r.m;
    // Each entry is a cofactor of the transposed matrix over d.
    o[0][0] = (a[1][1] * a[2][2] - a[1][2] * a[2][1]) / d;
    o[0][1] = (a[0][2] * a[2][1] - a[0][1] * a[2][2]) / d;
    o[0][2] = (a[0][1] * a[1][2] - a[0][2] * a[1][1]) / d;
    o[1][0] = (a[1][2] * a[2][0] - a[1][0] * a[2][2]) / d;
    o[1][1] = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) / d;
    o[1][2] = (a[0][2] * a[1][0] - a[0][0] * a[1][2]) / d;
    o[2][0] = (a[1][0] * a[2][1] - a[1][1] * a[2][0]) / d;
    o[2][1] = (a[0][1] * a[2][0] - a[0][0] * a[2][1]) / d;
    o[2][2] = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) / d;
    return r;
}

// With the w column at (0, 0, 1), apply's divisor is always 1.
bool PlaneMap::isAffine() const { return m[0][2] == 0 && m[1][2] == 0 && m[2][2] == 1; }

gfx::AffineTransform PlaneMap::affine() const {
    return gfx::AffineTransform(m[0][0], m[0][1], m[1][0], m[1][1], m[2][0], m[2][1]);
}

std::optional<gfx::Point> PlaneMap::apply(const gfx::Point& p) const {
    double x = p.x * m[0][0] + p.y * m[1][0] + m[2][0];
    double y = p.x * m[0][1] + p.y * m[1][1] + m[2][1];
    double w = p.x * m[0][2] + p.y * m[1][2] + m[2][2];
    // A w that is at or below 1e-12, or NaN, fails the test: for example, w = 0 gives nothing
    // rather than a division by zero.
    if (!(w > 1e-12) || !std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
    return gfx::Point(x / w, y / w);
}

}  // namespace ui::detail
