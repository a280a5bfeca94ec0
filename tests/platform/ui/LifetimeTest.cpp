// What calls back later (animation ends, delegates, control targets, delayed calls, timers)
// meets objects that have gone: ends are still told, the gone are skipped.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "UiTestHelpers.h"
#include "fnd/RunLoop.h"
#include "ui/Button.h"
#include "ui/Layer.h"
#include "ui/NavigationController.h"
#include "ui/View.h"
#include "ui/ViewController.h"

using gfx::Point;
using gfx::Rect;
using namespace ui;

namespace {

using Lines = std::vector<std::string>;

struct BlockDelegate : ViewAnimationDelegate {
    explicit BlockDelegate(Lines* log) : log(log) {}
    void animationDidStop(const std::string& id, bool finished, void*) override {
        log->push_back("delegate " + id + (finished ? " finished" : " cut"));
    }
    Lines* log;
};

struct LayerDelegateRecorder : AnimationDelegate {
    explicit LayerDelegateRecorder(Lines* log) : log(log) {}
    void animationDidStop(Animation&, bool finished) override { log->push_back(finished ? "finished" : "cut"); }
    Lines* log;
};

// A view whose delegate for its own animations is itself: it dies with the view.
struct SelfWatchingView : View, BlockDelegate {
    explicit SelfWatchingView(Lines* log) : View(Rect(0, 0, 50, 50)), BlockDelegate(log) {}
};

}  // namespace

TEST(AnimationEnds, WhatGoesMidAnimationEndsUnfinished) {
    std::shared_ptr<LayerDelegateRecorder> layerDelegate;
    struct Case {
        const char* name;
        // Starts an animation of something only `owner` keeps alive; the ends go to `log`.
        std::function<void(uitest::Screen&, std::shared_ptr<void>& owner, Lines& log)> start;
        Lines expected;
    };
    const Case cases[] = {
        {"view dropped mid-fade",
         [](uitest::Screen& s, std::shared_ptr<void>& owner, Lines& log) {
             auto v = std::make_shared<View>(Rect(0, 0, 50, 50));
             s.window->addSubview(v);
             s.host.runUntilIdle();
             View::animate(0.5, [&] { v->setAlpha(0); },
                           [&log](bool finished) { log.push_back(finished ? "completion finished" : "completion cut"); });
             v->removeFromSuperview();
             owner = v;
         },
         {"completion cut"}},
        {"view that is its own animation delegate",
         [](uitest::Screen& s, std::shared_ptr<void>& owner, Lines& log) {
             auto v = std::make_shared<SelfWatchingView>(&log);
             s.window->addSubview(v);
             s.host.runUntilIdle();
             View::beginAnimations("fade");
             View::setAnimationDuration(0.5);
             View::setAnimationDelegate(v.get());
             View::setAnimationDidStopCallback(
                 [&log](const std::string& id, bool finished, void*) { log.push_back(id + (finished ? " done" : " cut")); });
             v->setAlpha(0);
             View::commitAnimations();
             v->removeFromSuperview();
             owner = v;
         },
         // The delegate went with the view: not told; the callback is.
         {"fade cut"}},
        {"layer dropped with a basic animation",
         [&](uitest::Screen& s, std::shared_ptr<void>& owner, Lines& log) {
             auto layer = Layer::create();
             s.window->layer().addSublayer(layer);
             auto a = BasicAnimation::make("opacity");
             a->fromValue = 1.0;
             a->toValue = 0.0;
             a->duration = 0.5;
             // The delegate outlives the layer: it hears of the end too.
             layerDelegate = std::make_shared<LayerDelegateRecorder>(&log);
             a->delegate = layerDelegate.get();
             a->onStop = [&log](Animation&, bool finished) { log.push_back(finished ? "onStop finished" : "onStop cut"); };
             layer->addAnimation(a, "fade");
             layer->removeFromSuperlayer();
             owner = layer;
         },
         {"cut", "onStop cut"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uitest::Screen s;
        Lines log;
        std::shared_ptr<void> owner;
        c.start(s, owner, log);
        s.host.advance(0.1);
        EXPECT_TRUE(log.empty()) << "ended before it was dropped";
        owner.reset();
        EXPECT_TRUE(log.empty()) << "told inside the destructor";
        s.host.runUntilIdle();  // told on the next turn
        EXPECT_EQ(log, c.expected);
        s.host.advance(1);
        EXPECT_EQ(log, c.expected) << "told twice";
    }
}

namespace {

// A controller with a button and a delayed call, both aimed at itself.
struct Screenful : ViewController {
    explicit Screenful(int* calls) : calls(calls) {}
    void tapped(Control&) { bump(); }
    void bump() {
        ++*calls;
        ++ownCalls;  // touches the object: through a dangling pointer the sanitizer objects
    }
    int* calls;
    int ownCalls = 0;
};

}  // namespace

// Gone owners are skipped: the button's target, a delayed call and a timer of a controller that
// has gone call nothing; the same for a live controller do.
TEST(WeakOwners, AControllerThatHasGoneIsNotCalled) {
    for (bool drop : {false, true}) {
        SCOPED_TRACE(drop ? "dropped" : "kept");
        uitest::Screen s;
        int calls = 0;
        auto button = std::make_shared<Button>();
        button->setFrame(Rect(10, 10, 100, 40));
        s.window->addSubview(button);
        auto c = std::make_shared<Screenful>(&calls);
        button->addTarget(c.get(), &Screenful::tapped, kControlEventTouchUpInside);
        Screenful* raw = c.get();
        fnd::RunLoop::current().performAfterDelay(raw, "bump", 0.2, [raw] { raw->bump(); });
        auto timer = fnd::Timer::scheduled(raw, 0.1, true, [raw](fnd::Timer&) { raw->bump(); });
        s.host.runUntilIdle();
        if (drop) c.reset();
        s.host.advance(0.25);  // the delayed call and two timer ticks
        s.host.tap(Point(50, 30));
        EXPECT_EQ(calls, drop ? 0 : 4);
        EXPECT_EQ(timer->isValid(), !drop) << "a timer whose owner has gone ends";
        timer->invalidate();
    }
}

// A navigation controller dropped while a push slides and its bar hides: the ends of those
// animations find it gone, even with its bar still held elsewhere.
TEST(WeakOwners, NavigationControllerDroppedMidSlide) {
    uitest::Screen s;
    auto root = std::make_shared<ViewController>();
    auto nav = std::make_shared<NavigationController>(root);
    s.window->addSubview(nav->view());
    s.host.runUntilIdle();
    nav->pushViewController(std::make_shared<ViewController>(), true);
    nav->setNavigationBarHidden(true, true);
    s.host.advance(0.1);
    nav->view()->removeFromSuperview();
    std::shared_ptr<View> bar = nav->navigationBar().sharedFromThis();
    nav.reset();
    s.host.advance(1);  // the ends of the slide and of the bar's move find it gone
}
