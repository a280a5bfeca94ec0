#include "ui/detail/ScrollMotion.h"

#include <algorithm>
#include <cmath>

#include "ui/Animation.h"

namespace ui::detail {

namespace {
// A spring counts as settled once it is this close to its target and has passed its peak.
constexpr double kSettled = 0.25;
}  // namespace

AxisMotion AxisMotion::rest(double x) {
    AxisMotion m;
    m.x0_ = m.final_ = x;
    return m;
}

double AxisMotion::restingPoint(double x, double v, double rate) {
    if (!(rate > 0 && rate < 1) || std::fabs(v) <= kStopSpeed) return x;
    double d = 1000 * std::log(rate);
    double t = std::log(kStopSpeed / std::fabs(v)) / d;
    return x + v * (std::exp(d * t) - 1) / d;
}

AxisMotion AxisMotion::decelerate(double x, double v, double rate, double min, double max, bool bounces) {
    max = std::max(min, max);
    if (x < min || x > max) return spring(x, bounces ? v : 0, x < min ? min : max);
    if (!(rate > 0 && rate < 1) || std::fabs(v) <= kStopSpeed) return rest(x);
    AxisMotion m;
    m.kind_ = Kind::Decelerate;
    m.x0_ = x;
    m.v0_ = v;
    m.d_ = 1000 * std::log(rate);
    m.bounces_ = bounces;
    m.stopAt_ = std::log(kStopSpeed / std::fabs(v)) / m.d_;
    double end = m.position(m.stopAt_);
    if (end < min || end > max) {
        // It meets the edge on the way: x(t) = edge gives e^(d t) = 1 + (edge - x) d / v.
        m.edge_ = end < min ? min : max;
        double e = 1 + (m.edge_ - x) * m.d_ / v;
        m.stopAt_ = e > 0 ? std::log(e) / m.d_ : 0;
        m.edgeSpeed_ = v * std::exp(m.d_ * m.stopAt_);
        m.hitsEdge_ = true;
        m.final_ = m.edge_;
    } else {
        m.final_ = end;
    }
    return m;
}

AxisMotion AxisMotion::spring(double x, double v, double target) {
    AxisMotion m;
    m.kind_ = Kind::Spring;
    m.x0_ = x;
    m.v0_ = v;
    m.target_ = m.final_ = target;
    if (std::fabs(x - target) < kSettled && std::fabs(v) <= kStopSpeed) return rest(target);
    return m;
}

AxisMotion AxisMotion::ease(double x, double target, double duration) {
    if (!(duration > 0) || x == target) return rest(target);
    AxisMotion m;
    m.kind_ = Kind::Ease;
    m.x0_ = x;
    m.target_ = m.final_ = target;
    m.stopAt_ = duration;
    return m;
}

double AxisMotion::springPosition(double t) const {
    // x(t) = target + (a + b t) e^(-w t), critically damped, with x(0) = x0 and x'(0) = v0.
    const double w = kSpringRate;
    double a = x0_ - target_, b = v0_ + w * a;
    return target_ + (a + b * t) * std::exp(-w * t);
}

double AxisMotion::position(double t) const {
    t = std::max(0.0, t);
    switch (kind_) {
        case Kind::Rest: return final_;
        case Kind::Spring: return springPosition(t);
        case Kind::Ease: {
            if (t >= stopAt_) return target_;
            static const TimingFunction curve(TimingFunction::Name::EaseInEaseOut);
            return x0_ + (target_ - x0_) * curve.apply(t / stopAt_);
        }
        case Kind::Decelerate: {
            if (!hitsEdge_) {
                t = std::min(t, stopAt_);
                return x0_ + v0_ * (std::exp(d_ * t) - 1) / d_;
            }
            if (t <= stopAt_) return x0_ + v0_ * (std::exp(d_ * t) - 1) / d_;
            if (!bounces_) return edge_;
            // Past the edge at its speed, pulled back by the spring.
            double s = t - stopAt_;
            return edge_ + edgeSpeed_ * s * std::exp(-kSpringRate * s);
        }
    }
    return final_;
}

bool AxisMotion::isDone(double t) const {
    switch (kind_) {
        case Kind::Rest: return true;
        case Kind::Ease: return t >= stopAt_;
        case Kind::Spring: {
            const double w = kSpringRate;
            double a = x0_ - target_, b = v0_ + w * a;
            // Past the turning point (if any) of (a + b t) e^(-w t), and close.
            double peak = b != 0 ? std::max(0.0, 1 / w - a / b) : 0;
            return t >= peak && std::fabs(springPosition(t) - target_) < kSettled;
        }
        case Kind::Decelerate: {
            if (!hitsEdge_ || !bounces_) return t >= stopAt_;
            double s = t - stopAt_;
            return s >= 1 / kSpringRate && std::fabs(position(t) - edge_) < kSettled;
        }
    }
    return true;
}

}  // namespace ui::detail
