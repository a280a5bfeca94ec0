#pragma once

namespace ui::detail {

// The motion of a scroll view's offset along one axis after the finger lets go, as a function
// of the time since it began. Positions are worked out from the elapsed time alone, never
// accumulated frame by frame, so the same start lands on the same offsets however often the
// clock is sampled.
class AxisMotion {
public:
    // Standing still at x.
    static AxisMotion rest(double x);
    // Slowing down from x with velocity v (points per second) by `rate` per millisecond, within
    // [min, max]: past an edge it springs back to it when `bounces`, else stops on it. Starting
    // outside the range springs back to the range.
    static AxisMotion decelerate(double x, double v, double rate, double min, double max, bool bounces);
    // A critically damped spring from x (velocity v) to `target`.
    static AxisMotion spring(double x, double v, double target);
    // Eased in and out from x to `target` over `duration` seconds.
    static AxisMotion ease(double x, double target, double duration);

    double position(double t) const;
    // Done at time t: the motion then stands at finalPosition().
    bool isDone(double t) const;
    double finalPosition() const { return final_; }
    // Where a deceleration from x with velocity v would come to rest without edges.
    static double restingPoint(double x, double v, double rate);

    // Slower than this (points per second) counts as stopped.
    static constexpr double kStopSpeed = 8;
    // Stiffness of the springs (per second): settles in about half a second.
    static constexpr double kSpringRate = 12;

private:
    enum class Kind { Rest, Decelerate, Spring, Ease };
    double springPosition(double t) const;

    Kind kind_ = Kind::Rest;
    double x0_ = 0, v0_ = 0;
    double d_ = 0;         // 1000 ln(rate): the exponent per second of the deceleration
    double stopAt_ = 0;    // when the deceleration or the ease ends (or meets the edge)
    double edge_ = 0;      // where a deceleration that meets an edge springs back to
    bool hitsEdge_ = false;
    bool bounces_ = false;
    double edgeSpeed_ = 0;  // its speed when it meets the edge
    double target_ = 0;
    double final_ = 0;
};

}  // namespace ui::detail
