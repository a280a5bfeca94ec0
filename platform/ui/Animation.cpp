/*
 * Interpolates animation values and maps time to progress. interpolate blends two values of the
 * same variant kind, and affine transforms go through a split into translation, rotation, scales
 * and shear. TimingFunction solves a cubic Bezier for its y at a given x by bisection.
 * Animation::progressAt turns elapsed time into a cycle position, folds it for autoreversal and
 * passes it through the timing function.
 */
#include "ui/Animation.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

double lerp(double a, double b, double t) { return a + (b - a) * t; }

// An affine transform as translation, rotation, the two scales and a shear, so that blending
// the parts turns a rotation instead of collapsing it through the middle.
struct Decomposed {
    double tx, ty, sx, sy, angle, shear;
};

Decomposed decompose(const gfx::AffineTransform& m) {
    Decomposed d{};
    d.tx = m.tx;
    d.ty = m.ty;
    // The first row's length is the x scale and its direction is the angle; a zero-length row
    // gives angle 0.
    d.sx = std::hypot(m.a, m.b);
    d.angle = d.sx > 0 ? std::atan2(m.b, m.a) : 0;
    double cu = std::cos(d.angle), su = std::sin(d.angle);
    // Second row against the unit vectors along and across the first.
    d.shear = m.c * cu + m.d * su;
    // For a quarter turn (a 0, b 1, c -1, d 0): sx 1, angle π/2, shear 0, sy 1, and recompose
    // gives the same matrix back.
    d.sy = -m.c * su + m.d * cu;
    return d;
}

gfx::AffineTransform recompose(const Decomposed& d) {
    double c = std::cos(d.angle), s = std::sin(d.angle);
    return gfx::AffineTransform(d.sx * c, d.sx * s, d.shear * c - d.sy * s, d.shear * s + d.sy * c,
                                d.tx, d.ty);
}

gfx::Transform3D blend(const gfx::Transform3D& a, const gfx::Transform3D& b, double t) {
    if (a.isAffine() && b.isAffine()) {
        Decomposed da = decompose(a.affine()), db = decompose(b.affine());
        double turn = db.angle - da.angle;
        // The shorter way round, as a turn of less than half a circle.
        if (turn > M_PI) turn -= 2 * M_PI;
        if (turn < -M_PI) turn += 2 * M_PI;
        Decomposed r{lerp(da.tx, db.tx, t),     lerp(da.ty, db.ty, t),       lerp(da.sx, db.sx, t),
                     lerp(da.sy, db.sy, t),     da.angle + turn * t,         lerp(da.shear, db.shear, t)};
        return gfx::Transform3D::makeAffine(recompose(r));
    }
    const double* pa = &a.m11;
    const double* pb = &b.m11;
    gfx::Transform3D r;
    double* pr = &r.m11;
    // Non-affine transforms blend their sixteen entries one by one, starting at m11.
    for (int i = 0; i < 16; ++i) pr[i] = lerp(pa[i], pb[i], t);
    return r;
}

}  // namespace

AnimationValue interpolate(const AnimationValue& from, const AnimationValue& to, double t) {
    // Values of different kinds do not blend: the start value holds until t reaches 1.
    if (from.index() != to.index()) return t < 1 ? from : to;
    return std::visit(
        [&](const auto& a) -> AnimationValue {
            using T = std::decay_t<decltype(a)>;
            const T& b = std::get<T>(to);
            if constexpr (std::is_same_v<T, std::monostate>) {
                return a;
            } else if constexpr (std::is_same_v<T, double>) {
                return lerp(a, b, t);
            } else if constexpr (std::is_same_v<T, gfx::Point>) {
                return gfx::Point(lerp(a.x, b.x, t), lerp(a.y, b.y, t));
            } else if constexpr (std::is_same_v<T, gfx::Size>) {
                return gfx::Size(lerp(a.width, b.width, t), lerp(a.height, b.height, t));
            } else if constexpr (std::is_same_v<T, gfx::Rect>) {
                return gfx::Rect(lerp(a.origin.x, b.origin.x, t), lerp(a.origin.y, b.origin.y, t),
                                 lerp(a.size.width, b.size.width, t),
                                 lerp(a.size.height, b.size.height, t));
            } else if constexpr (std::is_same_v<T, gfx::Transform3D>) {
                return blend(a, b, t);
            } else if constexpr (std::is_same_v<T, gfx::Color>) {
                return gfx::Color(lerp(a.red, b.red, t), lerp(a.green, b.green, t),
                                  lerp(a.blue, b.blue, t), lerp(a.alpha, b.alpha, t));
            } else {
                // Kinds without arithmetic, such as images, switch to the end value at t = 0.5.
                return t < 0.5 ? a : b;
            }
        },
        from);
}

// ---- timing ----

TimingFunction::TimingFunction(Name name) {
    switch (name) {
        case Name::Linear: *this = TimingFunction(0, 0, 1, 1); break;
        case Name::EaseIn: *this = TimingFunction(0.42, 0, 1, 1); break;
        case Name::EaseOut: *this = TimingFunction(0, 0, 0.58, 1); break;
        case Name::EaseInEaseOut: *this = TimingFunction(0.42, 0, 0.58, 1); break;
        case Name::Default: *this = TimingFunction(0.25, 0.1, 0.25, 1); break;
    }
}

TimingFunction::TimingFunction(double x1, double y1, double x2, double y2)
    : x1_(std::clamp(x1, 0.0, 1.0)), y1_(y1), x2_(std::clamp(x2, 0.0, 1.0)), y2_(y2) {}

double TimingFunction::apply(double x) const {
    // Negative and NaN inputs both give 0.
    if (!(x > 0)) return 0;
    if (x >= 1) return 1;
    // Control points on the diagonal, as with Linear, make the curve the identity, so the search
    // is skipped.
    if (x1_ == y1_ && x2_ == y2_) return x;  // a straight line
    auto bez = [](double p1, double p2, double s) {
        double u = 1 - s;
        return 3 * u * u * s * p1 + 3 * u * s * s * p2 + s * s * s;
    };
    // The curve's x grows monotonically (control x within 0..1): bisect for the parameter.
    double lo = 0, hi = 1, s = x;
    // Up to 60 halvings, stopping early once the curve's x is within 1e-9 of the target.
    for (int i = 0; i < 60; ++i) {
        s = (lo + hi) / 2;
        double bx = bez(x1_, x2_, s);
        if (std::fabs(bx - x) < 1e-9) break;
        if (bx < x)
            lo = s;
        else
            hi = s;
    }
    return bez(y1_, y2_, s);
}

// ---- animation timing ----

double Animation::activeDuration() const {
    // repeatCount 0 counts as one run; fractional counts are kept, so 2.5 gives two and a half
    // cycles.
    double reps = repeatCount > 0 ? repeatCount : 1;
    double cycle = effectiveDuration() * (autoreverses ? 2 : 1);
    return cycle * reps;
}

std::optional<double> Animation::progressAt(double elapsed) const {
    double d = effectiveDuration();
    double reps = repeatCount > 0 ? repeatCount : 1;
    double cycle = d * (autoreverses ? 2 : 1);
    double active = cycle * reps;
    // Negative, NaN and past-the-end times give nothing; the exact end is still active.
    if (!(elapsed >= 0) || elapsed > active) return std::nullopt;
    double pos;
    if (elapsed >= active) {
        double part = reps - std::floor(reps);
        // The exact end must land at the end of the cycle: without reversal, 1 run of 1 s at
        // elapsed 1 would give fmod 0 and jump back to the start, while this gives pos 1. With 2.5
        // repeats the end is half a cycle in.
        pos = part == 0 ? cycle : part * cycle;
    } else {
        pos = std::fmod(elapsed, cycle);
    }
    double local = pos / d;
    // The second half of a reversing cycle runs backwards: a local of 1.5 becomes 0.5.
    if (autoreverses && local > 1) local = 2 - local;
    return timingFunction.apply(std::clamp(local, 0.0, 1.0));
}

}  // namespace ui
