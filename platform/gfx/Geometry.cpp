/*
 * Provides the geometry value types: points, rects that may have negative sizes, 2D affine
 * transforms and 4×4 3D transforms. A null rect is marked by an infinite origin, and every
 * operation returns null for null input; negative sizes are read through the min/max accessors and
 * normalized by standardized(). Both transform kinds act on row vectors (a point times the
 * matrix), so translation sits in tx/ty or m41–m43, and concat(first, second) applies first, then
 * second. translated, scaled and rotated prepend their step, so it acts in the transform's own
 * coordinates before the existing transform.
 */
#include "gfx/Geometry.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

namespace gfx {

namespace {
constexpr double kInf = std::numeric_limits<double>::infinity();
}

// std::hypot avoids the overflow and underflow that squaring the differences directly could cause.
double distance(const Point& a, const Point& b) { return std::hypot(a.x - b.x, a.y - b.y); }

// ---- Rect ----

Rect Rect::null() { return Rect(kInf, kInf, 0, 0); }

// Half of DBL_MAX keeps the maximum edge finite: -DBL_MAX/2 + DBL_MAX = DBL_MAX/2.
Rect Rect::infinite() { return Rect(-DBL_MAX / 2, -DBL_MAX / 2, DBL_MAX, DBL_MAX); }

// Only the origin marks a rect as null; its size is not looked at.
bool Rect::isNull() const { return origin.x == kInf || origin.y == kInf; }

// Only a rect identical to infinite() counts; any other very large rect is an ordinary rect.
bool Rect::isInfinite() const { return identical(infinite()); }

// A zero width or height is empty, but a negative one is not, because it still covers area.
bool Rect::isEmpty() const { return isNull() || size.width == 0 || size.height == 0; }

// With a negative width the origin is the max edge: origin.x 10 and width -4 give minX 6 and maxX
// 10, and midX 8 either way.
double Rect::minX() const { return size.width < 0 ? origin.x + size.width : origin.x; }
double Rect::maxX() const { return size.width < 0 ? origin.x : origin.x + size.width; }
double Rect::midX() const { return origin.x + size.width / 2; }
double Rect::minY() const { return size.height < 0 ? origin.y + size.height : origin.y; }
double Rect::maxY() const { return size.height < 0 ? origin.y : origin.y + size.height; }
double Rect::midY() const { return origin.y + size.height / 2; }
double Rect::width() const { return std::fabs(size.width); }
double Rect::height() const { return std::fabs(size.height); }

Rect Rect::standardized() const {
    if (isNull()) return null();
    return Rect(minX(), minY(), width(), height());
}

// Grows the rect outward to whole numbers: (0.5, 1.2, 2, 1) spans x 0.5–2.5 and y 1.2–2.2, which
// gives (0, 1, 3, 2).
Rect Rect::integral() const {
    if (isNull()) return null();
    Rect s = standardized();
    double x0 = std::floor(s.origin.x), y0 = std::floor(s.origin.y);
    double x1 = std::ceil(s.maxX()), y1 = std::ceil(s.maxY());
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

Rect Rect::intersection(const Rect& o) const {
    if (isNull() || o.isNull()) return null();
    double x0 = std::max(minX(), o.minX()), x1 = std::min(maxX(), o.maxX());
    double y0 = std::max(minY(), o.minY()), y1 = std::min(maxY(), o.maxY());
    // Rects that only touch give a zero-size rect rather than null: (0,0,2,2) with (2,0,2,2) gives
    // (2,0,0,2), which isEmpty.
    if (x0 > x1 || y0 > y1) return null();
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

Rect Rect::unionWith(const Rect& o) const {
    // Null acts as the identity for union, and the other rect comes back standardized.
    if (isNull()) return o.standardized();
    if (o.isNull()) return standardized();
    double x0 = std::min(minX(), o.minX()), x1 = std::max(maxX(), o.maxX());
    double y0 = std::min(minY(), o.minY()), y1 = std::max(maxY(), o.maxY());
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

Rect Rect::insetBy(double dx, double dy) const {
    if (isNull()) return null();
    Rect s = standardized();
    // A negative inset grows the rect. An inset larger than half a side makes it null: (0,0,10,10)
    // inset by 6 gives width -2, so null, while inset by 5 keeps a zero-size rect.
    Rect r(s.origin.x + dx, s.origin.y + dy, s.size.width - 2 * dx, s.size.height - 2 * dy);
    if (r.size.width < 0 || r.size.height < 0) return null();
    return r;
}

Rect Rect::offsetBy(double dx, double dy) const {
    if (isNull()) return null();
    Rect s = standardized();
    return Rect(s.origin.x + dx, s.origin.y + dy, s.size.width, s.size.height);
}

void Rect::divide(double amount, RectEdge edge, Rect* slice, Rect* remainder) const {
    Rect sl, rest;
    if (isNull()) {
        sl = rest = null();
    } else {
        Rect s = standardized();
        bool horizontal = edge == RectEdge::MinX || edge == RectEdge::MaxX;
        double extent = horizontal ? s.size.width : s.size.height;
        // The cut is clamped to the side's extent, so the slice and remainder always tile the
        // rect. With width 10, MaxX and amount 3, the slice is x 7–10 and the remainder x 0–7;
        // with amount 15 the remainder has width 0.
        double cut = std::clamp(amount, 0.0, extent);
        double left = extent - cut;
        switch (edge) {
            case RectEdge::MinX:
                sl = Rect(s.origin.x, s.origin.y, cut, s.size.height);
                rest = Rect(s.origin.x + cut, s.origin.y, left, s.size.height);
                break;
            case RectEdge::MaxX:
                sl = Rect(s.origin.x + left, s.origin.y, cut, s.size.height);
                rest = Rect(s.origin.x, s.origin.y, left, s.size.height);
                break;
            case RectEdge::MinY:
                sl = Rect(s.origin.x, s.origin.y, s.size.width, cut);
                rest = Rect(s.origin.x, s.origin.y + cut, s.size.width, left);
                break;
            case RectEdge::MaxY:
                sl = Rect(s.origin.x, s.origin.y + left, s.size.width, cut);
                rest = Rect(s.origin.x, s.origin.y, s.size.width, left);
                break;
        }
    }
    // Either output pointer may be null when the caller wants only one part.
    if (slice) *slice = sl;
    if (remainder) *remainder = rest;
}

bool Rect::contains(const Point& p) const {
    if (isEmpty()) return false;
    // The test is half-open, so a point on the max edge is outside. Adjacent rects therefore never
    // both contain a point, and an empty rect contains no point.
    return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
}

bool Rect::contains(const Rect& r) const {
    if (isNull() || r.isNull()) return false;
    // Edges compare inclusively, so a rect contains itself.
    return r.minX() >= minX() && r.maxX() <= maxX() && r.minY() >= minY() && r.maxY() <= maxY();
}

// Rects that only touch do not intersect, because their zero-size intersection is empty.
bool Rect::intersects(const Rect& r) const { return !intersection(r).isEmpty(); }

bool Rect::operator==(const Rect& o) const {
    if (isNull() || o.isNull()) return isNull() && o.isNull();
    // Orientation does not matter: (10,0,-4,2) equals (6,0,4,2). Any two null rects are equal
    // whatever their sizes.
    return standardized().identical(o.standardized());
}

// ---- AffineTransform ----

AffineTransform AffineTransform::makeTranslation(double tx, double ty) {
    return AffineTransform(1, 0, 0, 1, tx, ty);
}

AffineTransform AffineTransform::makeScale(double sx, double sy) {
    return AffineTransform(sx, 0, 0, sy, 0, 0);
}

AffineTransform AffineTransform::makeRotation(double radians) {
    double s = std::sin(radians), c = std::cos(radians);
    // Positive angles turn the x axis toward y: (1,0) maps to (cos, sin).
    return AffineTransform(c, s, -s, c, 0, 0);
}

AffineTransform AffineTransform::concat(const AffineTransform& t1, const AffineTransform& t2) {
    // A row-vector product t1×t2, so apply(concat(t1, t2), p) equals t2.apply(t1.apply(p)).
    return AffineTransform(t1.a * t2.a + t1.b * t2.c, t1.a * t2.b + t1.b * t2.d,
                           t1.c * t2.a + t1.d * t2.c, t1.c * t2.b + t1.d * t2.d,
                           t1.tx * t2.a + t1.ty * t2.c + t2.tx, t1.tx * t2.b + t1.ty * t2.d + t2.ty);
}

AffineTransform AffineTransform::translated(double x, double y) const {
    // With a 2× scale, translated(5, 0) moves (0,0) to (5,0) before scaling, ending at (10,0).
    return concat(makeTranslation(x, y), *this);
}

AffineTransform AffineTransform::scaled(double sx, double sy) const {
    return concat(makeScale(sx, sy), *this);
}

AffineTransform AffineTransform::rotated(double radians) const {
    return concat(makeRotation(radians), *this);
}

std::optional<AffineTransform> AffineTransform::inverse() const {
    double det = a * d - b * c;
    // A zero or non-finite determinant means there is no inverse.
    if (det == 0 || !std::isfinite(det)) return std::nullopt;
    double ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
    // The inverse translation is the translation times the inverted 2×2, negated, so applying the
    // transform and then its inverse returns the original point.
    return AffineTransform(ia, ib, ic, id, -(tx * ia + ty * ic), -(tx * ib + ty * id));
}

// When there is no inverse the transform comes back unchanged.
AffineTransform AffineTransform::inverted() const { return inverse().value_or(*this); }

Point AffineTransform::apply(const Point& p) const {
    return Point(a * p.x + c * p.y + tx, b * p.x + d * p.y + ty);
}

Size AffineTransform::apply(const Size& s) const {
    // Sizes are vectors, so translation is ignored, and rotation or flipping can give negative
    // components.
    return Size(a * s.width + c * s.height, b * s.width + d * s.height);
}

Rect AffineTransform::apply(const Rect& r) const {
    if (r.isNull()) return Rect::null();
    // An infinite rect passes through unchanged; transforming its DBL_MAX-sized corners could
    // overflow.
    if (r.isInfinite()) return r;
    // The result is the bounding box of the four mapped corners. Rotating (0,0,2,1) by 90° maps
    // the corners to (0,0), (0,2), (-1,0) and (-1,2), which gives (-1,0,1,2).
    Point pts[4] = {apply(Point(r.minX(), r.minY())), apply(Point(r.maxX(), r.minY())),
                    apply(Point(r.minX(), r.maxY())), apply(Point(r.maxX(), r.maxY()))};
    double x0 = pts[0].x, x1 = pts[0].x, y0 = pts[0].y, y1 = pts[0].y;
    for (const Point& p : pts) {
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y);
        y1 = std::max(y1, p.y);
    }
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

// ---- Transform3D ----

namespace {

using M4 = double[4][4];

void toArray(const Transform3D& t, M4 m) {
    const double v[16] = {t.m11, t.m12, t.m13, t.m14, t.m21, t.m22, t.m23, t.m24,
                          t.m31, t.m32, t.m33, t.m34, t.m41, t.m42, t.m43, t.m44};
    // Row-major order: m11–m14 fill row 0 and m41–m44 fill row 3.
    for (int i = 0; i < 16; ++i) m[i / 4][i % 4] = v[i];
}

Transform3D fromArray(const M4 m) {
    Transform3D t;
    t.m11 = m[0][0], t.m12 = m[0][1], t.m13 = m[0][2], t.m14 = m[0][3];
    t.m21 = m[1][0], t.m22 = m[1][1], t.m23 = m[1][2], t.m24 = m[1][3];
    t.m31 = m[2][0], t.m32 = m[2][1], t.m33 = m[2][2], t.m34 = m[2][3];
    t.m41 = m[3][0], t.m42 = m[3][1], t.m43 = m[3][2], t.m44 = m[3][3];
    return t;
}

}  // namespace

Transform3D Transform3D::makeTranslation(double tx, double ty, double tz) {
    Transform3D t;
    // Translation goes in the fourth row, matching the row-vector convention.
    t.m41 = tx, t.m42 = ty, t.m43 = tz;
    return t;
}

Transform3D Transform3D::makeScale(double sx, double sy, double sz) {
    Transform3D t;
    t.m11 = sx, t.m22 = sy, t.m33 = sz;
    return t;
}

Transform3D Transform3D::makeRotation(double radians, double x, double y, double z) {
    double len = std::sqrt(x * x + y * y + z * z);
    // A zero-length or non-finite axis cannot be normalized, so a default Transform3D is returned
    // instead.
    if (len == 0 || !std::isfinite(len)) return Transform3D();
    x /= len, y /= len, z /= len;
    double s = std::sin(radians), c = std::cos(radians), k = 1 - c;
    Transform3D t;
    t.m11 = c + x * x * k, t.m12 = x * y * k + z * s, t.m13 = x * z * k - y * s;
    t.m21 = x * y * k - z * s, t.m22 = c + y * y * k, t.m23 = y * z * k + x * s;
    t.m31 = x * z * k + y * s, t.m32 = y * z * k - x * s, t.m33 = c + z * z * k;
    return t;
}

Transform3D Transform3D::makeAffine(const AffineTransform& a) {
    Transform3D t;
    // The 2D transform fills the upper-left 2×2 and the x/y of the translation row; z is left as
    // the default.
    t.m11 = a.a, t.m12 = a.b, t.m21 = a.c, t.m22 = a.d, t.m41 = a.tx, t.m42 = a.ty;
    return t;
}

bool Transform3D::isAffine() const {
    // Checks the entries that makeAffine leaves at their defaults, so affine() gives back the same
    // AffineTransform for such a transform.
    return m13 == 0 && m14 == 0 && m23 == 0 && m24 == 0 && m31 == 0 && m32 == 0 && m33 == 1 &&
           m34 == 0 && m43 == 0 && m44 == 1;
}

AffineTransform Transform3D::affine() const { return AffineTransform(m11, m12, m21, m22, m41, m42); }

Transform3D Transform3D::concat(const Transform3D& first, const Transform3D& second) {
    M4 a, b, r;
    toArray(first, a);
    toArray(second, b);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double s = 0;
            for (int k = 0; k < 4; ++k) s += a[i][k] * b[k][j];
            r[i][j] = s;
        }
    return fromArray(r);
}

Transform3D Transform3D::translated(double tx, double ty, double tz) const {
    return concat(makeTranslation(tx, ty, tz), *this);
}

Transform3D Transform3D::scaled(double sx, double sy, double sz) const {
    return concat(makeScale(sx, sy, sz), *this);
}

Transform3D Transform3D::rotated(double radians, double x, double y, double z) const {
    return concat(makeRotation(radians, x, y, z), *this);
}

std::optional<Transform3D> Transform3D::inverse() const {
    // Gauss-Jordan elimination with partial pivoting.
    M4 a, inv;
    toArray(*this, a);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) inv[i][j] = i == j ? 1 : 0;
    for (int col = 0; col < 4; ++col) {
        // Choosing the row with the largest value in the column limits rounding error. A pivot
        // below 1e-300 or non-finite means the matrix is singular.
        int pivot = col;
        for (int r = col + 1; r < 4; ++r)
            if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) pivot = r;
        if (std::fabs(a[pivot][col]) < 1e-300 || !std::isfinite(a[pivot][col])) return std::nullopt;
        // Every row operation is applied to inv as well, so when a has become the identity, inv
        // holds the inverse.
        if (pivot != col)
            for (int j = 0; j < 4; ++j) {
                std::swap(a[col][j], a[pivot][j]);
                std::swap(inv[col][j], inv[pivot][j]);
            }
        double p = a[col][col];
        for (int j = 0; j < 4; ++j) {
            a[col][j] /= p;
            inv[col][j] /= p;
        }
        for (int r = 0; r < 4; ++r) {
            if (r == col) continue;
            double f = a[r][col];
            if (f == 0) continue;
            for (int j = 0; j < 4; ++j) {
                a[r][j] -= f * a[col][j];
                inv[r][j] -= f * inv[col][j];
            }
        }
    }
    return fromArray(inv);
}

Transform3D Transform3D::inverted() const { return inverse().value_or(*this); }

// Returns homogeneous coordinates without dividing by w; project does the division.
Transform3D::Vec4 Transform3D::apply(double x, double y, double z) const {
    return Vec4{x * m11 + y * m21 + z * m31 + m41, x * m12 + y * m22 + z * m32 + m42,
                x * m13 + y * m23 + z * m33 + m43, x * m14 + y * m24 + z * m34 + m44};
}

Point Transform3D::project(const Point& p) const {
    Vec4 v = apply(p.x, p.y, 0);
    // A w of zero returns x and y undivided rather than dividing by zero.
    if (v.w == 0) return Point(v.x, v.y);
    return Point(v.x / v.w, v.y / v.w);
}

}  // namespace gfx
