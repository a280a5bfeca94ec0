#pragma once
#include <optional>

namespace gfx {

struct Point {
    double x = 0, y = 0;
    constexpr Point() = default;
    constexpr Point(double px, double py) : x(px), y(py) {}
    bool operator==(const Point&) const = default;
};

double distance(const Point& a, const Point& b);

struct Size {
    double width = 0, height = 0;
    constexpr Size() = default;
    constexpr Size(double w, double h) : width(w), height(h) {}
    bool operator==(const Size&) const = default;
};

enum class RectEdge { MinX, MinY, MaxX, MaxY };

// A rectangle with the platform's rules. Sizes may be negative; every operation below works on
// the standardized form. The null rectangle (the result of disjoint intersections) has its origin
// at +infinity; union ignores it and every other operation passes it through.
struct Rect {
    Point origin;
    Size size;

    constexpr Rect() = default;
    constexpr Rect(Point o, Size s) : origin(o), size(s) {}
    constexpr Rect(double x, double y, double w, double h) : origin(x, y), size(w, h) {}

    static Rect null();
    static Rect infinite();
    static constexpr Rect zero() { return Rect(); }

    bool isNull() const;
    bool isInfinite() const;
    bool isEmpty() const;  // null, or no area

    double minX() const;
    double midX() const;
    double maxX() const;
    double minY() const;
    double midY() const;
    double maxY() const;
    double width() const;   // absolute
    double height() const;  // absolute

    Rect standardized() const;
    // Smallest rectangle with integral origin and size that contains this one.
    Rect integral() const;
    // Null when the two do not meet; a zero-width or zero-height rectangle when they only touch.
    Rect intersection(const Rect& other) const;
    Rect unionWith(const Rect& other) const;
    // Positive amounts shrink; null when the result would have a negative size.
    Rect insetBy(double dx, double dy) const;
    Rect offsetBy(double dx, double dy) const;
    // Cuts `amount` off the given edge into slice; the rest goes to remainder.
    void divide(double amount, RectEdge edge, Rect* slice, Rect* remainder) const;

    // Half-open: the max edges are outside.
    bool contains(const Point& p) const;
    bool contains(const Rect& r) const;
    // True only when the rectangles share some area.
    bool intersects(const Rect& r) const;

    // Equal when the standardized forms are equal; all null rectangles are equal.
    bool operator==(const Rect& o) const;
    // Member-by-member comparison.
    bool identical(const Rect& o) const {
        return origin == o.origin && size == o.size;
    }
};

// An affine transform, applied to row vectors: x' = a·x + c·y + tx, y' = b·x + d·y + ty.
struct AffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    constexpr AffineTransform() = default;
    constexpr AffineTransform(double a_, double b_, double c_, double d_, double tx_, double ty_)
        : a(a_), b(b_), c(c_), d(d_), tx(tx_), ty(ty_) {}

    static constexpr AffineTransform identity() { return AffineTransform(); }
    static AffineTransform makeTranslation(double tx, double ty);
    static AffineTransform makeScale(double sx, double sy);
    static AffineTransform makeRotation(double radians);  // counter-clockwise in y-up space

    bool isIdentity() const { return *this == AffineTransform(); }

    // `first` then `second`: concat(t1, t2) applies t1 and then t2.
    static AffineTransform concat(const AffineTransform& first, const AffineTransform& second);
    // These apply the new operation before this transform, the way a context's CTM changes.
    AffineTransform translated(double tx, double ty) const;
    AffineTransform scaled(double sx, double sy) const;
    AffineTransform rotated(double radians) const;
    // The inverse; this transform unchanged when it cannot be inverted.
    AffineTransform inverted() const;
    std::optional<AffineTransform> inverse() const;

    Point apply(const Point& p) const;
    Size apply(const Size& s) const;  // no translation
    Rect apply(const Rect& r) const;  // bounding box of the transformed corners

    bool operator==(const AffineTransform&) const = default;
};

// A 4x4 transform in the platform's layout: row vectors [x y z 1] times the matrix, so the
// translation sits in m41..m43 and m34 gives perspective (-1/eye distance).
struct Transform3D {
    double m11 = 1, m12 = 0, m13 = 0, m14 = 0;
    double m21 = 0, m22 = 1, m23 = 0, m24 = 0;
    double m31 = 0, m32 = 0, m33 = 1, m34 = 0;
    double m41 = 0, m42 = 0, m43 = 0, m44 = 1;

    static Transform3D identity() { return Transform3D(); }
    static Transform3D makeTranslation(double tx, double ty, double tz);
    static Transform3D makeScale(double sx, double sy, double sz);
    // Rotation by `radians` about the axis (x, y, z); about z it equals the affine rotation.
    // The identity for a zero axis.
    static Transform3D makeRotation(double radians, double x, double y, double z);
    static Transform3D makeAffine(const AffineTransform& t);

    bool isIdentity() const { return *this == Transform3D(); }
    bool isAffine() const;
    AffineTransform affine() const;  // the 2D part (meaningful when isAffine())

    static Transform3D concat(const Transform3D& first, const Transform3D& second);
    Transform3D translated(double tx, double ty, double tz) const;
    Transform3D scaled(double sx, double sy, double sz) const;
    Transform3D rotated(double radians, double x, double y, double z) const;
    Transform3D inverted() const;  // unchanged when singular
    std::optional<Transform3D> inverse() const;

    // Applies to (x, y, z, 1) and returns the homogeneous result.
    struct Vec4 {
        double x, y, z, w;
    };
    Vec4 apply(double x, double y, double z = 0) const;
    // Projected point (divided by w).
    Point project(const Point& p) const;

    bool operator==(const Transform3D&) const = default;
};

}  // namespace gfx
