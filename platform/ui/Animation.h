#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "fnd/Lifetime.h"
#include "gfx/Color.h"
#include "gfx/Geometry.h"
#include "gfx/Image.h"

namespace ui {

// A value of an animatable layer property. Empty (monostate) means "not given": an animation
// without a from value starts at the layer's current value, one without a to value ends there.
using AnimationValue = std::variant<std::monostate, double, gfx::Point, gfx::Size, gfx::Rect,
                                    gfx::Transform3D, gfx::Color, gfx::ImagePtr>;

// Interpolates between two values of the same kind (t from 0 to 1). Affine transforms are
// decomposed into translation, rotation, scale and shear so that rotations turn rather than
// shrink; other 3D transforms blend element by element. Images cannot blend: the result is the
// start value below t = 0.5 and the end value from there (the compositor cross-fades them).
AnimationValue interpolate(const AnimationValue& from, const AnimationValue& to, double t);

// The pacing of an animation: a cubic Bezier from (0, 0) to (1, 1) through two control points.
class TimingFunction {
public:
    enum class Name { Linear, EaseIn, EaseOut, EaseInEaseOut, Default };
    TimingFunction() : TimingFunction(Name::Linear) {}
    explicit TimingFunction(Name name);
    TimingFunction(double x1, double y1, double x2, double y2);
    static TimingFunction named(Name name) { return TimingFunction(name); }

    // Progress for time fraction x (both 0 to 1).
    double apply(double x) const;
    bool operator==(const TimingFunction&) const = default;

private:
    double x1_, y1_, x2_, y2_;
};

class Animation;

// Told when an animation on a layer starts and stops. Not owned by the animation, and held
// weakly by the running copy: a delegate that has gone is not told.
class AnimationDelegate : public virtual fnd::Lifetime {
public:
    virtual ~AnimationDelegate() = default;
    virtual void animationDidStart(Animation& /*animation*/) {}
    // finished is false when the animation was removed before it ran to its end.
    virtual void animationDidStop(Animation& /*animation*/, bool /*finished*/) {}
};

enum class FillMode { Removed, Forwards, Backwards, Both };

// The timing shared by all animations. Layers copy an animation when it is added, so changing
// it afterwards does not affect the running copy.
class Animation {
public:
    virtual ~Animation() = default;
    virtual std::shared_ptr<Animation> clone() const = 0;

    double duration = 0.25;     // seconds; 0 or less is taken as 0.25
    double beginTime = 0;       // clock time; 0: when it is added (plus delay)
    double delay = 0;           // seconds after the begin time
    double repeatCount = 0;     // 0 or 1: once
    bool autoreverses = false;
    FillMode fillMode = FillMode::Removed;
    bool removedOnCompletion = true;
    TimingFunction timingFunction;
    // While it runs, touches find the layer where it is seen (its presentation values) rather
    // than at its model values: view blocks with kAnimationOptionAllowUserInteraction.
    bool allowsUserInteraction = false;

    AnimationDelegate* delegate = nullptr;  // not owned
    std::function<void(Animation&)> onStart;
    std::function<void(Animation&, bool finished)> onStop;

    // The delegate while it lives (once watchDelegate() has taken its lifetime), else nullptr.
    AnimationDelegate* liveDelegate() const {
        return delegate && !delegateLifetime_.expired() ? delegate : nullptr;
    }
    // Takes the delegate's lifetime (a layer does when the animation is added).
    void watchDelegate() { delegateLifetime_ = delegate ? delegate->lifetime() : std::weak_ptr<const void>(); }

    // Total active time including repeats and reversal.
    double activeDuration() const;
    // Local progress 0..1 (after the timing function) at `elapsed` seconds since the start,
    // or nothing when the animation is outside its active time.
    std::optional<double> progressAt(double elapsed) const;
    double effectiveDuration() const { return duration > 0 ? duration : 0.25; }

private:
    std::weak_ptr<const void> delegateLifetime_;
};

// Animates one property (by key path) from one value to another.
class BasicAnimation : public Animation {
public:
    BasicAnimation() = default;
    explicit BasicAnimation(std::string path) : keyPath(std::move(path)) {}
    static std::shared_ptr<BasicAnimation> make(std::string keyPath) {
        return std::make_shared<BasicAnimation>(std::move(keyPath));
    }
    std::shared_ptr<Animation> clone() const override {
        return std::make_shared<BasicAnimation>(*this);
    }

    std::string keyPath;
    AnimationValue fromValue;
    AnimationValue toValue;
};

// Replaces a layer's look with its new look: what it showed when the transition was added goes
// away while what it shows now comes in. The flips turn the layer about its vertical middle in
// perspective, the old look on its front and the new one on its back (from the left: the left
// edge comes forward); the curls lift the old look from the bottom-right corner like a page
// (up), or lay the new look down over it the opposite way (down).
class Transition : public Animation {
public:
    enum class Type { Fade, Push, MoveIn, Reveal, FlipFromLeft, FlipFromRight, CurlUp, CurlDown };
    // The edge the movement comes from, in screen terms (y down); pushes, move-ins and reveals.
    enum class Subtype { FromRight, FromLeft, FromTop, FromBottom };

    Transition() = default;
    Transition(Type t, Subtype s = Subtype::FromRight) : type(t), subtype(s) {}
    static std::shared_ptr<Transition> make(Type t, Subtype s = Subtype::FromRight) {
        return std::make_shared<Transition>(t, s);
    }
    std::shared_ptr<Animation> clone() const override {
        return std::make_shared<Transition>(*this);
    }

    Type type = Type::Fade;
    Subtype subtype = Subtype::FromRight;
};

}  // namespace ui
