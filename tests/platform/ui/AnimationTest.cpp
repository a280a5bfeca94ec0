#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "UiTestHelpers.h"
#include "ui/DisplayLink.h"
#include "ui/FrameClock.h"
#include "ui/Layer.h"
#include "ui/Transaction.h"
#include "ui/View.h"

using gfx::Point;
using gfx::Rect;
using namespace ui;

namespace animationtest {
namespace {

struct Recorder : ViewAnimationDelegate {
    void animationWillStart(const std::string& id, void*) override { log.push_back("start " + id); }
    void animationDidStop(const std::string& id, bool finished, void*) override {
        log.push_back("stop " + id + (finished ? "" : " cut"));
    }
    std::vector<std::string> log;
};

double presentedAlpha(View& v) { return v.layer().presentationState().opacity; }
Point presentedCenter(View& v) { return v.layer().presentationState().position; }

TEST(ViewAnimation, BlocksReachTheirEndValuesAndReportInOrder) {
    uitest::Screen s;
    auto a = std::make_shared<View>(Rect(0, 0, 100, 100));
    auto b = std::make_shared<View>(Rect(0, 0, 100, 100));
    s.window->addSubview(a);
    s.window->addSubview(b);
    Recorder rec;

    View::beginAnimations("slow");
    View::setAnimationDuration(0.5);
    View::setAnimationCurve(AnimationCurve::Linear);
    View::setAnimationDelegate(&rec);
    a->setCenter(Point(250, 50));
    a->setAlpha(0.2);
    View::commitAnimations();

    View::beginAnimations("fast");
    View::setAnimationDuration(0.2);
    View::setAnimationDelegate(&rec);
    b->setFrame(Rect(10, 10, 200, 50));
    View::commitAnimations();

    // The model has the new values at once; the screen starts from the old ones.
    EXPECT_EQ(a->center(), Point(250, 50));
    EXPECT_DOUBLE_EQ(a->alpha(), 0.2);
    EXPECT_EQ(presentedCenter(*a), Point(50, 50));

    s.host.advance(0.25);
    EXPECT_NEAR(presentedCenter(*a).x, 50 + 200 * 0.5, 7);  // linear: about halfway
    EXPECT_NEAR(presentedAlpha(*a), 0.6, 0.03);
    EXPECT_EQ(rec.log, (std::vector<std::string>{"start slow", "start fast", "stop fast"}));
    EXPECT_EQ(b->layer().presentationState().bounds, Rect(0, 0, 200, 50));

    s.host.advance(0.3);
    EXPECT_EQ(rec.log, (std::vector<std::string>{"start slow", "start fast", "stop fast", "stop slow"}));
    EXPECT_EQ(presentedCenter(*a), Point(250, 50));
    EXPECT_DOUBLE_EQ(presentedAlpha(*a), 0.2);
    EXPECT_FALSE(a->layer().hasAnimations());
}

TEST(ViewAnimation, AChainOfThreeStartedFromDidStopRunsToTheEnd) {
    uitest::Screen s;
    auto v = std::make_shared<View>(Rect(0, 0, 100, 100));
    s.window->addSubview(v);
    std::vector<std::string> log;
    std::vector<double> times;
    // The pop-in: 0.6 at once, 1.1 over 0.2 s, 0.9 over 1/15 s, 1 over 2/15 s.
    std::function<void(int)> step = [&](int n) {
        static const double scale[] = {1.1, 0.9, 1.0};
        static const double duration[] = {0.2, 1.0 / 15, 2.0 / 15};
        if (n == 3) return;
        View::beginAnimations("step" + std::to_string(n));
        View::setAnimationDuration(duration[n]);
        View::setAnimationDidStopCallback([&, n](const std::string& id, bool finished, void*) {
            log.push_back(id + (finished ? " done" : " cut"));
            times.push_back(s.host.now());
            step(n + 1);
        });
        v->setTransform(gfx::AffineTransform::makeScale(scale[n], scale[n]));
        View::commitAnimations();
    };
    double start = s.host.now();
    v->setTransform(gfx::AffineTransform::makeScale(0.6, 0.6));
    step(0);
    s.host.advance(0.1);
    double mid = v->layer().presentationState().transform.m11;
    EXPECT_GT(mid, 0.6);
    EXPECT_LT(mid, 1.1);
    s.host.advance(0.6);
    EXPECT_EQ(log, (std::vector<std::string>{"step0 done", "step1 done", "step2 done"}));
    ASSERT_EQ(times.size(), 3u);
    // Each step ends on the first frame at or after its end.
    EXPECT_NEAR(times[0] - start, 0.2, 1.0 / 60 + 1e-9);
    EXPECT_NEAR(times[2] - start, 0.4, 3.0 / 60 + 1e-9);
    EXPECT_TRUE(v->layer().presentationState().transform.isIdentity());
    EXPECT_TRUE(v->transform().isIdentity());
}

TEST(ViewAnimation, DelayHoldsTheOldValueAndANewBlockCutsTheOldOne) {
    uitest::Screen s;
    auto v = std::make_shared<View>(Rect(0, 0, 100, 100));
    s.window->addSubview(v);
    Recorder rec;
    View::beginAnimations("fade");
    View::setAnimationDelay(5.0);
    View::setAnimationDuration(0.5);
    View::setAnimationDelegate(&rec);
    v->setAlpha(0);
    View::commitAnimations();
    s.host.advance(4.9);
    EXPECT_DOUBLE_EQ(presentedAlpha(*v), 1.0);
    EXPECT_TRUE(rec.log.empty());
    s.host.advance(0.35);
    EXPECT_LT(presentedAlpha(*v), 1.0);
    EXPECT_EQ(rec.log, (std::vector<std::string>{"start fade"}));

    // Animating the same property again replaces the running animation, which did not finish.
    View::beginAnimations("back");
    View::setAnimationDelegate(&rec);
    View::setAnimationBeginsFromCurrentState(true);
    double now = presentedAlpha(*v);
    v->setAlpha(1);
    View::commitAnimations();
    EXPECT_NEAR(presentedAlpha(*v), now, 1e-9);  // continues from where it was on screen
    s.host.advance(0.3);
    EXPECT_EQ(rec.log, (std::vector<std::string>{"start fade", "stop fade cut", "start back", "stop back"}));
    EXPECT_DOUBLE_EQ(presentedAlpha(*v), 1.0);
}

TEST(ViewAnimation, BlocksWithoutAnimationReportOnTheNextTurn) {
    uitest::Screen s;
    auto v = std::make_shared<View>(Rect(0, 0, 100, 100));
    s.window->addSubview(v);
    std::vector<std::string> log;
    // Zero duration: the change is immediate and the block still reports.
    View::animate(0, [&] { v->setAlpha(0.5); }, [&](bool finished) { log.push_back(finished ? "zero" : "zero cut"); });
    EXPECT_DOUBLE_EQ(presentedAlpha(*v), 0.5);
    // Nothing changed at all.
    View::animate(0.3, [] {}, [&](bool) { log.push_back("empty"); });
    EXPECT_TRUE(log.empty());
    s.host.runUntilIdle();
    EXPECT_EQ(log, (std::vector<std::string>{"zero", "empty"}));
    // Animations switched off: values jump.
    View::setAnimationsEnabled(false);
    View::animate(1, [&] { v->setCenter(Point(0, 0)); });
    View::setAnimationsEnabled(true);
    EXPECT_EQ(presentedCenter(*v), Point(0, 0));
    // Outside a block nothing animates.
    v->setAlpha(1);
    EXPECT_DOUBLE_EQ(presentedAlpha(*v), 1.0);
    EXPECT_FALSE(v->layer().hasAnimations());
}

TEST(ViewAnimation, BlockStyleWithOptionsRepeatsAndCompletes) {
    uitest::Screen s;
    auto v = std::make_shared<View>(Rect(0, 0, 100, 100));
    s.window->addSubview(v);
    int completions = 0;
    View::beginAnimations("twice");
    View::setAnimationDuration(0.2);
    View::setAnimationRepeatCount(2);
    View::setAnimationRepeatAutoreverses(true);
    View::setAnimationCurve(AnimationCurve::Linear);
    View::setAnimationDidStopCallback([&](const std::string&, bool f, void*) { completions += f; });
    v->setAlpha(0);
    View::commitAnimations();
    s.host.advance(0.2);
    EXPECT_NEAR(presentedAlpha(*v), 0.0, 0.05);  // at the far end
    s.host.advance(0.2);
    EXPECT_NEAR(presentedAlpha(*v), 1.0, 0.05);  // back again
    EXPECT_EQ(completions, 0);
    s.host.advance(0.45);
    EXPECT_EQ(completions, 1);
    EXPECT_DOUBLE_EQ(presentedAlpha(*v), 0.0);  // the model value once done

    bool done = false;
    View::animate(0.3, 0.1, kAnimationOptionCurveEaseIn, [&] { v->setBackgroundColor(gfx::Color(1, 0, 0)); },
                  [&](bool f) { done = f; });
    s.host.advance(0.45);
    EXPECT_TRUE(done);
    EXPECT_EQ(v->layer().presentationState().backgroundColor, gfx::Color(1, 0, 0));
}

struct LayerRecorder : AnimationDelegate {
    void animationDidStart(Animation&) override { log.push_back("start"); }
    void animationDidStop(Animation&, bool finished) override { log.push_back(finished ? "stop" : "stop cut"); }
    std::vector<std::string> log;
};

TEST(LayerAnimation, BasicAnimationFillModesAndRemoval) {
    uitest::Screen s;
    auto layer = Layer::create();
    s.window->layer().addSublayer(layer);
    LayerRecorder rec;
    auto a = BasicAnimation::make("position.x");
    a->fromValue = 0.0;
    a->toValue = 100.0;
    a->duration = 1;
    a->delegate = &rec;
    a->removedOnCompletion = false;
    a->fillMode = FillMode::Forwards;
    layer->addAnimation(a, "slide");
    a->toValue = 5.0;  // the layer has its own copy
    s.host.advance(0.5);
    EXPECT_NEAR(layer->presentationState().position.x, 50, 3);
    s.host.advance(0.6);
    EXPECT_DOUBLE_EQ(layer->presentationState().position.x, 100);  // held at the end
    EXPECT_DOUBLE_EQ(layer->position().x, 0);                      // the model never moved
    EXPECT_EQ(rec.log, (std::vector<std::string>{"start", "stop"}));
    EXPECT_NE(layer->animationForKey("slide"), nullptr);
    layer->removeAnimation("slide");
    s.host.runUntilIdle();
    EXPECT_DOUBLE_EQ(layer->presentationState().position.x, 0);
    // An animation that had already stopped is not told again.
    EXPECT_EQ(rec.log, (std::vector<std::string>{"start", "stop"}));

    // A presentation copy carries the values on screen.
    auto b = BasicAnimation::make("opacity");
    b->fromValue = 0.0;
    b->toValue = 1.0;
    b->duration = 2;
    layer->addAnimation(b, "");
    s.host.advance(1);
    EXPECT_NEAR(layer->presentationLayer()->opacity(), 0.5, 0.05);
}

TEST(LayerAnimation, ImplicitActionsOnlyForShownLayersAndNotWhenDisabled) {
    uitest::Screen s;
    auto layer = Layer::create();
    s.window->layer().addSublayer(layer);
    layer->setOpacity(0.5);  // never drawn yet: no animation
    EXPECT_FALSE(layer->hasAnimations());
    s.host.snapshot();
    layer->setOpacity(1.0);
    EXPECT_TRUE(layer->hasAnimations());
    EXPECT_NEAR(layer->presentationState().opacity, 0.5, 1e-9);
    s.host.advance(0.3);
    EXPECT_DOUBLE_EQ(layer->presentationState().opacity, 1.0);

    Transaction::begin();
    Transaction::setDisableActions(true);
    layer->setPosition(Point(100, 100));
    Transaction::begin();  // nested: inherits
    layer->setOpacity(0.25);
    Transaction::commit();
    Transaction::commit();
    EXPECT_FALSE(layer->hasAnimations());
    EXPECT_EQ(layer->presentationState().position, Point(100, 100));

    Transaction::begin();
    Transaction::setAnimationDuration(1.0);
    layer->setPosition(Point(200, 100));
    Transaction::commit();
    s.host.advance(0.5);
    EXPECT_GT(layer->presentationState().position.x, 110);
    EXPECT_LT(layer->presentationState().position.x, 190);

    // A view's own layer never animates by itself.
    auto v = std::make_shared<View>(Rect(0, 0, 10, 10));
    s.window->addSubview(v);
    s.host.snapshot();
    v->layer().setOpacity(0.3);
    EXPECT_FALSE(v->layer().hasAnimations());
}

TEST(DisplayLink, CallsBackOncePerFrameUntilInvalidated) {
    uitest::Screen s;
    int calls = 0;
    std::vector<double> stamps;
    auto link = DisplayLink::create([&](DisplayLink& l) {
        ++calls;
        stamps.push_back(l.timestamp());
    });
    link->addToCurrentRunLoop();
    s.host.advance(0.5);
    EXPECT_EQ(calls, 30);
    EXPECT_NEAR(stamps[1] - stamps[0], 1.0 / 60, 1e-9);
    link->setFrameInterval(2);
    s.host.advance(0.5);
    EXPECT_EQ(calls, 45);
    link->invalidate();
    s.host.advance(0.5);
    EXPECT_EQ(calls, 45);

    // Invalidating from inside the callback stops it there.
    int inside = 0;
    auto once = DisplayLink::create([&](DisplayLink& l) {
        ++inside;
        l.invalidate();
    });
    once->addToCurrentRunLoop();
    s.host.advance(0.2);
    EXPECT_EQ(inside, 1);
}

// The links tick on the host's frames: one call per step of the headless host, stamped with
// the step's time (a step shorter than a frame is a frame too), after the frame's animation step.
TEST(DisplayLink, TicksFollowTheHostsFramesAfterTheAnimationStep) {
    uitest::Screen s;
    auto v = std::make_shared<View>(Rect(0, 0, 10, 10));
    s.window->addSubview(v);
    s.host.runUntilIdle();
    bool stopped = false;
    View::animate(0.05, [&] { v->setAlpha(0); }, [&](bool) { stopped = true; });
    struct Tick {
        double stamp, now;
        bool stopped;
    };
    std::vector<Tick> ticks;
    auto link = DisplayLink::create([&](DisplayLink& l) {
        ticks.push_back({l.timestamp(), s.host.now(), stopped});
    });
    link->addToCurrentRunLoop();
    const double start = s.host.now();
    s.host.advance(0.1);   // six frames
    s.host.advance(0.004);  // a short step: one more frame
    ASSERT_EQ(ticks.size(), 7u);
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ticks[i].stamp, ticks[i].now);
        if (i < 6) {
            EXPECT_NEAR(ticks[i].stamp - start, (i + 1) / 60.0, 1e-6);
        }
        // The frame's animation step has run first: the 0.05 s fade has reported its end by
        // the third frame's link call.
        EXPECT_EQ(ticks[i].stopped, i >= 2);
    }
    EXPECT_NEAR(ticks.back().stamp - start, 0.104, 1e-6);

    // A paused link asks for no frames; a dropped one is never called again.
    link->setPaused(true);
    s.host.advance(0.1);
    EXPECT_EQ(ticks.size(), 7u);
    EXPECT_FALSE(FrameClock::shared().wantsFrames());
    link->setPaused(false);
    link.reset();
    s.host.advance(0.1);
    EXPECT_EQ(ticks.size(), 7u);
}

// Flips and curls of a view: the block swaps a red subview for a blue one; probes of the screen
// at a quarter and three quarters of the way show the turn or the curl, and the end the blue.
TEST(ViewAnimation, FlipAndCurlTransitionsTurnTheOldLookIntoTheNew) {
    using VT = ViewAnimationTransition;
    struct Probe {
        double at;    // fraction of the duration
        Point point;  // on the screen
        char look;    // 'r' old, 'b' new, 'k' black (nothing there), 'p' the page's pale back
    };
    struct Case {
        const char* name;
        VT transition;
        std::vector<Probe> probes;
    };
    // The container covers (60, 140)-(260, 340); its middle is (160, 240).
    const Case cases[] = {
        {"flip from the left",
         VT::FlipFromLeft,
         {{0.25, Point(160, 240), 'r'}, {0.25, Point(63, 240), 'k'}, {0.25, Point(257, 240), 'k'},
          // The left edge comes forward: taller than the right.
          {0.25, Point(100, 142), 'r'}, {0.25, Point(220, 142), 'k'},
          {0.75, Point(160, 240), 'b'}, {0.75, Point(63, 240), 'k'}, {0.75, Point(220, 142), 'b'},
          {0.75, Point(100, 142), 'k'}}},
        {"flip from the right",
         VT::FlipFromRight,
         {{0.25, Point(160, 240), 'r'}, {0.25, Point(220, 142), 'r'}, {0.25, Point(100, 142), 'k'},
          {0.75, Point(160, 240), 'b'}, {0.75, Point(100, 142), 'b'}, {0.75, Point(220, 142), 'k'}}},
        {"curl up",
         VT::CurlUp,
         {{0.5, Point(70, 150), 'r'}, {0.5, Point(250, 330), 'b'}, {0.25, Point(70, 150), 'r'},
          {0.25, Point(255, 338), 'b'}, {0.5, Point(160, 210), 'p'}}},
        {"curl down",
         VT::CurlDown,
         {{0.5, Point(70, 150), 'b'}, {0.5, Point(250, 330), 'r'}, {0.75, Point(70, 150), 'b'},
          {0.75, Point(255, 338), 'r'}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uitest::Screen s;
        auto container = std::make_shared<View>(Rect(60, 140, 200, 200));
        auto red = std::make_shared<View>(container->bounds());
        red->setBackgroundColor(gfx::Color(1, 0, 0));
        container->addSubview(red);
        s.window->addSubview(container);
        s.host.runUntilIdle();

        auto blue = std::make_shared<View>(container->bounds());
        blue->setBackgroundColor(gfx::Color(0, 0, 1));  // before the block: no fade of its own
        std::vector<std::string> log;
        View::beginAnimations("turn");
        View::setAnimationDuration(1.0);
        View::setAnimationCurve(AnimationCurve::Linear);
        View::setAnimationTransition(c.transition, container.get(), true);
        View::setAnimationDidStopCallback(
            [&](const std::string& id, bool finished, void*) { log.push_back(id + (finished ? " done" : " cut")); });
        red->removeFromSuperview();
        container->addSubview(blue);
        View::commitAnimations();

        double elapsed = 0;
        std::vector<Probe> probes = c.probes;
        std::stable_sort(probes.begin(), probes.end(), [](const Probe& a, const Probe& b) { return a.at < b.at; });
        gfx::ImagePtr shot;
        for (const Probe& p : probes) {
            if (p.at > elapsed) {
                s.host.advance(p.at - elapsed);
                elapsed = p.at;
                shot = nullptr;
            }
            if (!shot) shot = s.host.snapshot();
            std::uint32_t px = shot->pixel(int(p.point.x), int(p.point.y));
            SCOPED_TRACE(::testing::Message() << "at " << p.at << " (" << p.point.x << ", " << p.point.y << ")");
            switch (p.look) {
                case 'r': EXPECT_TRUE(uitest::near(px, 255, 0, 0, 40)); break;
                case 'b': EXPECT_TRUE(uitest::near(px, 0, 0, 255, 40)); break;
                case 'k': EXPECT_TRUE(uitest::near(px, 0, 0, 0, 40)); break;
                case 'p': EXPECT_TRUE(uitest::near(px, 237, 237, 237, 30)); break;
            }
        }
        EXPECT_TRUE(log.empty());
        s.host.advance(1.01 - elapsed);
        EXPECT_EQ(log, (std::vector<std::string>{"turn done"}));
        EXPECT_TRUE(uitest::near(s.host.pixelAt(Point(160, 240)), 0, 0, 255));
        EXPECT_TRUE(uitest::near(s.host.pixelAt(Point(63, 143)), 0, 0, 255));
    }
}

TEST(AnimationTiming, CurvesAndInterpolation) {
    TimingFunction linear(TimingFunction::Name::Linear), in(TimingFunction::Name::EaseIn),
        out(TimingFunction::Name::EaseOut), both(TimingFunction::Name::EaseInEaseOut);
    EXPECT_DOUBLE_EQ(linear.apply(0.3), 0.3);
    EXPECT_LT(in.apply(0.3), 0.3);
    EXPECT_GT(out.apply(0.3), 0.3);
    EXPECT_NEAR(both.apply(0.5), 0.5, 1e-6);
    EXPECT_DOUBLE_EQ(both.apply(-1), 0);
    EXPECT_DOUBLE_EQ(both.apply(2), 1);

    // A quarter turn passes through an eighth turn at full size, not through a shrunken matrix.
    auto mid = std::get<gfx::Transform3D>(interpolate(gfx::Transform3D(), gfx::Transform3D::makeRotation(M_PI / 2, 0, 0, 1), 0.5));
    EXPECT_NEAR(mid.m11, std::cos(M_PI / 4), 1e-9);
    EXPECT_NEAR(mid.m12, std::sin(M_PI / 4), 1e-9);
    auto scaled = std::get<gfx::Transform3D>(
        interpolate(gfx::Transform3D::makeScale(0.6, 0.6, 1), gfx::Transform3D::makeScale(1.1, 1.1, 1), 0.5));
    EXPECT_NEAR(scaled.m11, 0.85, 1e-9);
    EXPECT_NEAR(scaled.m22, 0.85, 1e-9);
    // Values of different kinds do not blend.
    EXPECT_TRUE(std::holds_alternative<double>(interpolate(1.0, Point(1, 1), 0.5)));
}

}  // namespace
}  // namespace animationtest
