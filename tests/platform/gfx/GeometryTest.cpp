/*
 * Checks the value behaviour of the geometry types: rectangles with their null, empty and infinite
 * forms, 2D affine transforms, and 4x4 3D transforms. Each test builds values with the gfx
 * constructors and factory functions, applies an operation, and compares the result with numbers
 * worked out by hand. Where the arithmetic is exact it uses EXPECT_DOUBLE_EQ or identical(); where
 * trigonometry or inversion adds rounding it allows 1e-9 or 1e-12. The tests share no state, so
 * their order does not matter.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "gfx/Geometry.h"

using gfx::AffineTransform;
using gfx::Point;
using gfx::Rect;
using gfx::RectEdge;
using gfx::Size;
using gfx::Transform3D;

namespace {

// Compares the stored fields one by one rather than using ==, because Rect equality compares
// standardized forms and would accept a negative size as its flipped twin.
void expectRect(const Rect& r, double x, double y, double w, double h) {
    EXPECT_DOUBLE_EQ(r.origin.x, x);
    EXPECT_DOUBLE_EQ(r.origin.y, y);
    EXPECT_DOUBLE_EQ(r.size.width, w);
    EXPECT_DOUBLE_EQ(r.size.height, h);
}

// The tolerance absorbs rounding from sin and cos of M_PI / 2, whose results are not exactly zero
// or one.
void expectNear(const Point& p, double x, double y) {
    EXPECT_NEAR(p.x, x, 1e-9);
    EXPECT_NEAR(p.y, y, 1e-9);
}

}  // namespace

TEST(Rect, NullAndInfinite) {
    Rect n = Rect::null();
    EXPECT_TRUE(n.isNull());
    EXPECT_TRUE(n.isEmpty());
    EXPECT_FALSE(Rect::zero().isNull());
    EXPECT_TRUE(Rect::zero().isEmpty());
    EXPECT_TRUE(Rect::infinite().isInfinite());
    EXPECT_FALSE(Rect::infinite().isEmpty());
    EXPECT_TRUE(Rect::infinite().contains(Point(1e30, -1e30)));
    // Null passes through every operation but union.
    EXPECT_TRUE(n.standardized().isNull());
    EXPECT_TRUE(n.integral().isNull());
    EXPECT_TRUE(n.insetBy(1, 1).isNull());
    EXPECT_TRUE(n.offsetBy(1, 1).isNull());
    EXPECT_TRUE(n.intersection(Rect(0, 0, 10, 10)).isNull());
    EXPECT_FALSE(n.contains(Point(0, 0)));
    EXPECT_FALSE(n.intersects(Rect::infinite()));
    EXPECT_EQ(n, Rect::null());
    EXPECT_NE(n, Rect::zero());
    // Intersection with the infinite rectangle is the other one.
    EXPECT_EQ(Rect(1, 2, 3, 4).intersection(Rect::infinite()), Rect(1, 2, 3, 4));
}

TEST(Rect, StandardizeAndGetters) {
    // Origin 10 with width -4 spans 6..10, so minX is 6 and midX is 8; origin 20 with height -6
    // spans 14..20, so midY is 17.
    Rect r(10, 20, -4, -6);
    expectRect(r.standardized(), 6, 14, 4, 6);
    EXPECT_DOUBLE_EQ(r.minX(), 6);
    EXPECT_DOUBLE_EQ(r.maxX(), 10);
    EXPECT_DOUBLE_EQ(r.midX(), 8);
    EXPECT_DOUBLE_EQ(r.minY(), 14);
    EXPECT_DOUBLE_EQ(r.maxY(), 20);
    EXPECT_DOUBLE_EQ(r.midY(), 17);
    EXPECT_DOUBLE_EQ(r.width(), 4);
    EXPECT_DOUBLE_EQ(r.height(), 6);
    // Equality compares the standardized forms.
    EXPECT_EQ(r, Rect(6, 14, 4, 6));
    // identical() compares the fields as stored, so the unstandardized origin 10,20 differs from
    // 6,14.
    EXPECT_FALSE(r.identical(Rect(6, 14, 4, 6)));
}

TEST(Rect, Integral) {
    struct Case {
        Rect in;
        Rect out;
    } cases[] = {
        {Rect(0.5, 0.5, 1, 1), Rect(0, 0, 2, 2)},
        {Rect(1, 2, 3, 4), Rect(1, 2, 3, 4)},
        {Rect(-0.5, -1.25, 2, 2), Rect(-1, -2, 3, 3)},
        {Rect(1.2, 1.2, 0.3, 0.3), Rect(1, 1, 1, 1)},
        {Rect(3.5, 3.5, -1, -1), Rect(2, 2, 2, 2)},  // standardized first
    };
    for (const Case& c : cases) {
        // Names the failing case by its origin, since every case reports from the same line.
        SCOPED_TRACE(testing::Message() << c.in.origin.x << "," << c.in.origin.y);
        // The result spans floor(min) to ceil(max). For example, -0.5..1.5 becomes -1..2 (width
        // 3), and 3.5 with size -1 spans 2.5..3.5, which becomes 2..4.
        EXPECT_TRUE(c.in.integral().identical(c.out));
    }
}

TEST(Rect, IntersectionAndUnion) {
    Rect a(0, 0, 10, 10);
    struct Case {
        Rect b;
        bool null;
        Rect expect;
        bool intersects;
    } cases[] = {
        {Rect(5, 5, 10, 10), false, Rect(5, 5, 5, 5), true},
        {Rect(2, 2, 3, 3), false, Rect(2, 2, 3, 3), true},    // inside
        {Rect(10, 0, 5, 5), false, Rect(10, 0, 0, 5), false},  // touching edge: no area
        {Rect(11, 0, 5, 5), true, Rect(), false},              // disjoint
        {Rect(15, 15, -10, -10), false, Rect(5, 5, 5, 5), true},  // negative size
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.b.origin.x << "," << c.b.origin.y);
        // In the touching case, a spans 0..10 and b spans 10..15, so the intersection is a
        // zero-width rectangle at x 10 rather than null. The negative-size b standardizes to
        // 5..15, which overlaps 5..10.
        Rect i = a.intersection(c.b);
        EXPECT_EQ(i.isNull(), c.null);
        if (!c.null) {
            EXPECT_TRUE(i.identical(c.expect));
        }
        // Both orders are checked, so intersects must be symmetric; it demands area, and a shared
        // edge gives none.
        EXPECT_EQ(a.intersects(c.b), c.intersects);
        EXPECT_EQ(c.b.intersects(a), c.intersects);
    }
    // The union spans x 0..25 and y -5..10, giving origin 0,-5 and size 25 by 15.
    EXPECT_TRUE(a.unionWith(Rect(20, -5, 5, 5)).identical(Rect(0, -5, 25, 15)));
    EXPECT_TRUE(a.unionWith(Rect::null()).identical(a));
    EXPECT_TRUE(Rect::null().unionWith(a).identical(a));
    EXPECT_TRUE(Rect::null().unionWith(Rect::null()).isNull());
    // Empty but not null rectangles take part in a union.
    EXPECT_TRUE(a.unionWith(Rect(20, 20, 0, 0)).identical(Rect(0, 0, 20, 20)));
}

TEST(Rect, InsetOffsetDivide) {
    Rect a(0, 0, 10, 20);
    EXPECT_TRUE(a.insetBy(2, 3).identical(Rect(2, 3, 6, 14)));
    EXPECT_TRUE(a.insetBy(-1, -1).identical(Rect(-1, -1, 12, 22)));
    // Insetting 6 from each side of width 10 leaves -2, so the result is null. An inset of exactly
    // half leaves a zero size that stays non-null.
    EXPECT_TRUE(a.insetBy(6, 0).isNull());  // would be negative
    EXPECT_TRUE(a.insetBy(5, 10).identical(Rect(5, 10, 0, 0)));
    EXPECT_TRUE(a.offsetBy(3, -4).identical(Rect(3, -4, 10, 20)));

    // The slice takes amount from the named edge and rest keeps the remainder. An amount beyond
    // the size clamps to the whole rectangle, and a negative amount gives a zero-thick slice. For
    // MaxX 4, the slice is 6..10 and the rest is 0..6.
    struct Case {
        double amount;
        RectEdge edge;
        Rect slice, rest;
    } cases[] = {
        {4, RectEdge::MinX, Rect(0, 0, 4, 20), Rect(4, 0, 6, 20)},
        {4, RectEdge::MaxX, Rect(6, 0, 4, 20), Rect(0, 0, 6, 20)},
        {5, RectEdge::MinY, Rect(0, 0, 10, 5), Rect(0, 5, 10, 15)},
        {5, RectEdge::MaxY, Rect(0, 15, 10, 5), Rect(0, 0, 10, 15)},
        {50, RectEdge::MinX, Rect(0, 0, 10, 20), Rect(10, 0, 0, 20)},  // clamped
        {-3, RectEdge::MinY, Rect(0, 0, 10, 0), Rect(0, 0, 10, 20)},  // negative is nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.amount << " edge " << int(c.edge));
        Rect slice, rest;
        a.divide(c.amount, c.edge, &slice, &rest);
        EXPECT_TRUE(slice.identical(c.slice));
        EXPECT_TRUE(rest.identical(c.rest));
    }
    Rect s, r;
    // A null rectangle divides into two null outputs.
    Rect::null().divide(3, RectEdge::MinX, &s, &r);
    EXPECT_TRUE(s.isNull() && r.isNull());
}

TEST(Rect, Contains) {
    Rect a(0, 0, 10, 10);
    EXPECT_TRUE(a.contains(Point(0, 0)));
    EXPECT_TRUE(a.contains(Point(9.99, 9.99)));
    // Containment is half-open: min edges are inside and max edges are outside, so a zero-width
    // rectangle contains no point.
    EXPECT_FALSE(a.contains(Point(10, 5)));  // max edges are outside
    EXPECT_FALSE(a.contains(Point(5, 10)));
    EXPECT_FALSE(a.contains(Point(-0.01, 5)));
    EXPECT_FALSE(Rect(0, 0, 0, 10).contains(Point(0, 5)));
    EXPECT_TRUE(a.contains(Rect(0, 0, 10, 10)));
    EXPECT_TRUE(a.contains(Rect(2, 2, 3, 3)));
    EXPECT_FALSE(a.contains(Rect(2, 2, 9, 3)));
    // The null rectangle is not inside even a finite one.
    EXPECT_FALSE(a.contains(Rect::null()));
}

TEST(AffineTransform, MakeConcatInvertApply) {
    auto t = AffineTransform::makeTranslation(10, 20);
    auto s = AffineTransform::makeScale(2, 3);
    auto r = AffineTransform::makeRotation(M_PI / 2);
    expectNear(t.apply(Point(1, 1)), 11, 21);
    expectNear(s.apply(Point(1, 1)), 2, 3);
    expectNear(r.apply(Point(1, 0)), 0, 1);  // counter-clockwise in y-up space

    // concat(a, b) applies a first.
    expectNear(AffineTransform::concat(s, t).apply(Point(1, 1)), 12, 23);
    // concat(t, s) translates first, giving 11,21, then scales to 22,63. concat(s, t) scales to
    // 2,3, then adds 10,20 to give 12,23.
    expectNear(AffineTransform::concat(t, s).apply(Point(1, 1)), 22, 63);
    // The context-style helpers put the new operation first.
    expectNear(t.scaled(2, 3).apply(Point(1, 1)), 12, 23);
    // The rotation applies first, taking 1,0 to 0,1; the translation then takes it to 10,21.
    expectNear(t.rotated(M_PI / 2).apply(Point(1, 0)), 10, 21);
    expectNear(s.translated(1, 1).apply(Point(0, 0)), 2, 3);

    AffineTransform m = AffineTransform::concat(AffineTransform::concat(r, s), t);
    // A transform followed by its inverse should give the identity to within rounding, checked
    // coefficient by coefficient.
    AffineTransform round = AffineTransform::concat(m, m.inverted());
    EXPECT_NEAR(round.a, 1, 1e-12);
    EXPECT_NEAR(round.b, 0, 1e-12);
    EXPECT_NEAR(round.c, 0, 1e-12);
    EXPECT_NEAR(round.d, 1, 1e-12);
    EXPECT_NEAR(round.tx, 0, 1e-12);
    EXPECT_NEAR(round.ty, 0, 1e-12);
    // A singular transform does not invert and comes back unchanged.
    AffineTransform singular = AffineTransform::makeScale(0, 1);
    EXPECT_FALSE(singular.inverse().has_value());
    // When inverse() yields no value, inverted() falls back to the transform itself.
    EXPECT_EQ(singular.inverted(), singular);

    Size sz = s.translated(5, 5).apply(Size(1, 1));  // translation does not move sizes
    EXPECT_DOUBLE_EQ(sz.width, 2);
    EXPECT_DOUBLE_EQ(sz.height, 3);
    // A 90 degree rotation maps x,y to -y,x, so the corners of 0..10 by 0..20 land in x -20..0 and
    // y 0..10. The result is their bounding box.
    Rect box = r.apply(Rect(0, 0, 10, 20));
    EXPECT_NEAR(box.origin.x, -20, 1e-9);
    EXPECT_NEAR(box.origin.y, 0, 1e-9);
    EXPECT_NEAR(box.size.width, 20, 1e-9);
    EXPECT_NEAR(box.size.height, 10, 1e-9);
    EXPECT_TRUE(r.apply(Rect::null()).isNull());
}

TEST(Transform3D, LayoutAndOperations) {
    // Translation lives in the fourth row.
    Transform3D t = Transform3D::makeTranslation(1, 2, 3);
    EXPECT_EQ(t.m41, 1);
    EXPECT_EQ(t.m42, 2);
    EXPECT_EQ(t.m43, 3);
    // With w = 1, the fourth row adds the translation to each coordinate, so 1,1,1 becomes 2,3,4.
    auto v = t.apply(1, 1, 1);
    EXPECT_DOUBLE_EQ(v.x, 2);
    EXPECT_DOUBLE_EQ(v.y, 3);
    EXPECT_DOUBLE_EQ(v.z, 4);
    EXPECT_DOUBLE_EQ(v.w, 1);

    // Rotation about z agrees with the affine rotation.
    Transform3D rz = Transform3D::makeRotation(0.7, 0, 0, 1);
    EXPECT_TRUE(rz.isAffine());
    AffineTransform a = rz.affine();
    AffineTransform ar = AffineTransform::makeRotation(0.7);
    EXPECT_NEAR(a.a, ar.a, 1e-12);
    EXPECT_NEAR(a.b, ar.b, 1e-12);
    EXPECT_NEAR(a.c, ar.c, 1e-12);
    EXPECT_NEAR(a.d, ar.d, 1e-12);
    // About y by 90 degrees: +x goes to -z. About x: +y goes to +z.
    auto vy = Transform3D::makeRotation(M_PI / 2, 0, 1, 0).apply(1, 0, 0);
    EXPECT_NEAR(vy.x, 0, 1e-12);
    EXPECT_NEAR(vy.z, -1, 1e-12);
    auto vx = Transform3D::makeRotation(M_PI / 2, 1, 0, 0).apply(0, 1, 0);
    EXPECT_NEAR(vx.y, 0, 1e-12);
    EXPECT_NEAR(vx.z, 1, 1e-12);
    // A zero rotation axis yields the identity rather than dividing by a zero length.
    EXPECT_TRUE(Transform3D::makeRotation(1, 0, 0, 0).isIdentity());
    EXPECT_FALSE(Transform3D::makeRotation(0.3, 0, 1, 0).isAffine());

    // Perspective: m34 = -1/d shrinks points pushed away from the viewer.
    Transform3D p;
    p.m34 = -1.0 / 500;
    EXPECT_FALSE(p.isAffine());
    // The point moves to z -500. With translation in the fourth row, w = z * m34 + 1 = 2, so the
    // projection halves 100,50 to 50,25.
    Transform3D away = Transform3D::concat(Transform3D::makeTranslation(0, 0, -500), p);
    Point q = away.project(Point(100, 50));
    EXPECT_NEAR(q.x, 50, 1e-9);
    EXPECT_NEAR(q.y, 25, 1e-9);

    // concat order and the context-style helpers, as for affine transforms.
    Transform3D s = Transform3D::makeScale(2, 2, 2);
    // Scaling first gives 2, and the translation then adds 1, giving 3.
    auto c1 = Transform3D::concat(s, t).apply(1, 1, 1);
    EXPECT_DOUBLE_EQ(c1.x, 3);
    auto c2 = t.scaled(2, 2, 2).apply(1, 1, 1);
    EXPECT_DOUBLE_EQ(c2.x, 3);

    Transform3D m = Transform3D::concat(Transform3D::concat(Transform3D::makeRotation(0.4, 1, 2, 3), p), t);
    Transform3D id = Transform3D::concat(m, m.inverted());
    // Reads the 16 coefficients as contiguous doubles starting at m11. The diagonal falls at
    // indices 0, 5, 10 and 15, which are exactly those where i % 5 == 0.
    const double* got = &id.m11;
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(got[i], (i % 5 == 0) ? 1 : 0, 1e-12) << i;
    // A zero z scale makes the matrix singular, so it has no inverse.
    Transform3D flat = Transform3D::makeScale(1, 1, 0);
    EXPECT_FALSE(flat.inverse().has_value());
    EXPECT_EQ(flat.inverted(), flat);

    // Converting from affine to 3D and back keeps all six coefficients exactly.
    AffineTransform back = Transform3D::makeAffine(AffineTransform(1, 2, 3, 4, 5, 6)).affine();
    EXPECT_EQ(back, AffineTransform(1, 2, 3, 4, 5, 6));
}
