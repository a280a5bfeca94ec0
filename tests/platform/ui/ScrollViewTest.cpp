#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "UiTestHelpers.h"
#include "ui/Button.h"
#include "ui/ScrollView.h"

using gfx::Point;
using gfx::Rect;
using gfx::Size;
using namespace ui;

namespace scrollviewtest {
namespace {

using Lines = std::vector<std::string>;

// Logs the delegate calls that end or begin something (not every did-scroll).
struct Recorder : ScrollViewDelegate {
    Lines calls;
    View* zoom = nullptr;
    int scrolls = 0, zooms = 0;
    void scrollViewDidScroll(ScrollView&) override { ++scrolls; }
    void scrollViewWillBeginDragging(ScrollView&) override { calls.push_back("will-drag"); }
    void scrollViewDidEndDragging(ScrollView&, bool decelerate) override {
        calls.push_back(decelerate ? "end-drag decelerate" : "end-drag");
    }
    void scrollViewWillBeginDecelerating(ScrollView&) override { calls.push_back("will-decelerate"); }
    void scrollViewDidEndDecelerating(ScrollView&) override { calls.push_back("end-decelerate"); }
    void scrollViewDidEndScrollingAnimation(ScrollView&) override { calls.push_back("end-animation"); }
    View* viewForZoomingInScrollView(ScrollView&) override { return zoom; }
    void scrollViewWillBeginZooming(ScrollView&, View*) override { calls.push_back("will-zoom"); }
    void scrollViewDidZoom(ScrollView&) override { ++zooms; }
    void scrollViewDidEndZooming(ScrollView&, View* v, double scale) override {
        calls.push_back("end-zoom " + std::to_string(int(std::lround(scale * 100))) + (v == zoom ? "" : " ?"));
    }
};

// A scroll view over the whole phone screen.
struct ScrollScreen : uitest::Screen {
    explicit ScrollScreen(host::HeadlessOptions o = {}) : uitest::Screen(o) {
        scroll = std::make_shared<ScrollView>(Rect(0, 0, 320, 480));
        scroll->setDelegate(&recorder);
        window->addSubview(scroll);
        host.runUntilIdle();
    }
    // A finger from `from` along `by` in `steps` moves, one frame apart, then lifted (or held
    // for `rest` seconds first).
    void drag(Point from, Point by, int steps, double rest = 0, bool lift = true) {
        int f = host.touchDown(from);
        for (int i = 1; i <= steps; ++i) {
            host.advanceFrames(1);
            host.touchMove(f, Point(from.x + by.x * i / steps, from.y + by.y * i / steps));
        }
        if (rest > 0) host.advance(rest);
        if (lift) host.touchUp(f);
    }
    // Runs frames until the scroll view stops moving; the offsets on the way.
    std::vector<Point> settle() {
        std::vector<Point> path;
        for (int i = 0; i < 600 && (scroll->isDecelerating() || scroll->isZoomBouncing()); ++i) {
            host.advanceFrames(1);
            path.push_back(scroll->contentOffset());
        }
        host.advance(0.5);
        return path;
    }
    Recorder recorder;
    std::shared_ptr<ScrollView> scroll;
};

const char* eventName(unsigned e) {
    switch (e) {
        case kControlEventTouchDown: return "down";
        case kControlEventTouchDragInside: return "drag-in";
        case kControlEventTouchDragOutside: return "drag-out";
        case kControlEventTouchUpInside: return "up-in";
        case kControlEventTouchUpOutside: return "up-out";
        case kControlEventTouchCancel: return "cancel";
        default: return nullptr;
    }
}

// A button inside a row of a scroll view's content: whether the scroll view takes the finger
// from it, and what the button sees.
TEST(ScrollViewClaim, ADragOnAButtonInARowGoesToTheScrollView) {
    struct Case {
        const char* name;
        bool delays;
        bool scrollEnabled;
        double holdFirst;  // seconds the finger rests before it moves
        Point move;        // in 6 frames, then lifted
        Lines button;
        double offsetY;
    };
    const Case cases[] = {
        // The first frame's 10 points are not yet a drag.
        {"drag up, no delay", false, true, 0, {0, -60}, {"down", "drag-in", "cancel"}, 60},
        {"quick drag, delayed: the button never hears of it", true, true, 0, {0, -60}, {}, 60},
        {"held first, delayed", true, true, 0.2, {0, -60}, {"down", "drag-in", "cancel"}, 60},
        {"held, but not long enough", true, true, 0.1, {0, -60}, {}, 60},
        {"a tap, delayed: down and up arrive on the lift", true, true, 0, {0, 0}, {"down", "up-in"}, 0},
        {"a wobble under the threshold stays a tap", false, true, 0, {0, 8}, {"down", "drag-in", "up-in"}, 0},
        {"sideways, and the content cannot go sideways", false, true, 0, {40, 0},
         {"down", "drag-in", "up-in"}, 0},
        {"scrolling off", false, false, 0, {0, -60}, {"down", "drag-in", "up-in"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScrollScreen s;
        s.scroll->setContentSize(Size(320, 2000));
        s.scroll->setDelaysContentTouches(c.delays);
        s.scroll->setScrollEnabled(c.scrollEnabled);
        auto row = std::make_shared<View>(Rect(0, 200, 320, 44));
        s.scroll->addSubview(row);
        auto button = std::make_shared<Button>();
        button->setFrame(Rect(220, 0, 100, 44));
        row->addSubview(button);
        Lines seen;
        for (unsigned bit = 1; bit <= kControlEventTouchCancel; bit <<= 1)
            if (const char* n = eventName(bit))
                button->addTarget(nullptr, [&seen, n](Control&, Event*) {
                    if (seen.empty() || seen.back() != n) seen.push_back(n);
                }, bit);
        s.drag(Point(260, 222), Point(0, 0), 0, c.holdFirst, false);
        int f = 1;  // the only finger down
        for (int i = 1; i <= 6; ++i) {
            s.host.advanceFrames(1);
            s.host.touchMove(f, Point(260 + c.move.x * i / 6, 222 + c.move.y * i / 6));
        }
        s.host.touchUp(f);
        s.settle();
        EXPECT_EQ(seen, c.button);
        EXPECT_FALSE(button->isHighlighted());
        // The drag takes the content along from where it claimed the finger: the finger's way
        // less the threshold it had to cross first, at most.
        if (c.offsetY > 0) {
            EXPECT_GT(s.scroll->contentOffset().y, c.offsetY - ScrollView::kScrollDragThreshold - 2);
        } else {
            EXPECT_EQ(s.scroll->contentOffset().y, 0);
        }
        EXPECT_EQ(Application::shared().activeTouchCount(), 0u);
    }
}

// Nested scroll views: the inner one, innermost first, takes sideways drags; the outer one takes
// vertical ones, and the inner one is told the finger is gone.
TEST(ScrollViewClaim, NestedScrollViewsSplitTheDirections) {
    ScrollScreen s;
    s.scroll->setContentSize(Size(320, 2000));
    s.scroll->setDelaysContentTouches(false);
    auto strip = std::make_shared<ScrollView>(Rect(0, 100, 320, 100));
    strip->setContentSize(Size(2000, 100));
    strip->setDelaysContentTouches(false);
    Recorder stripLog;
    strip->setDelegate(&stripLog);
    s.scroll->addSubview(strip);

    s.drag(Point(200, 150), Point(-100, 0), 5, 0.5);
    EXPECT_GT(strip->contentOffset().x, 50);
    EXPECT_EQ(s.scroll->contentOffset().y, 0);

    s.drag(Point(200, 150), Point(0, -100), 5, 0.5);
    s.settle();
    EXPECT_GT(s.scroll->contentOffset().y, 50);
    EXPECT_EQ(stripLog.calls, (Lines{"will-drag", "end-drag"}));  // only the first drag
    EXPECT_FALSE(strip->isTracking());
}

TEST(ApplicationTouches, CancellingOneTouchLeavesTheOthers) {
    uitest::Screen s;
    struct Spy : View {
        using View::View;
        void note(const char* what, const TouchSet& t) {
            for (auto& x : t) {
                if (!first) first = x;
                log.push_back(std::string(what) + (x == first ? " a" : " b") +
                              (std::string(what) == "cancelled" && x->phase() != TouchPhase::Cancelled ? "?" : ""));
            }
        }
        void touchesBegan(const TouchSet& t, Event*) override { note("began", t); }
        void touchesMoved(const TouchSet& t, Event*) override { note("moved", t); }
        void touchesEnded(const TouchSet& t, Event*) override { note("ended", t); }
        void touchesCancelled(const TouchSet& t, Event*) override { note("cancelled", t); }
        std::shared_ptr<Touch> first;
        Lines log;
    };
    auto v = std::make_shared<Spy>(Rect(0, 0, 320, 480));
    v->setMultipleTouchEnabled(true);
    s.window->addSubview(v);
    int a = s.host.touchDown(Point(10, 10));
    int b = s.host.touchDown(Point(100, 100));
    Application::shared().cancelTouch(v->first.get());
    s.host.runUntilIdle();
    EXPECT_EQ(Application::shared().activeTouchCount(), 1u);
    // The cancelled finger is still down: its moves and lift go nowhere; the other goes on.
    s.host.touchMove(a, Point(40, 40));
    s.host.touchMove(b, Point(120, 120));
    s.host.touchUp(a);
    s.host.touchUp(b);
    EXPECT_EQ(v->log, (Lines{"began a", "began b", "cancelled a", "moved b", "ended b"}));
    // The finger may come down again.
    v->log.clear();
    v->first = nullptr;
    s.host.tap(Point(40, 40));
    EXPECT_EQ(v->log, (Lines{"began a", "ended a"}));
}

// A flick up the content: the offsets frame by frame until it rests, and the delegate's calls.
struct Flick {
    std::vector<Point> path;
    Lines calls;
};
Flick flick(double distance, bool bounces, double contentHeight) {
    ScrollScreen s;
    s.scroll->setContentSize(Size(320, contentHeight));
    s.scroll->setBounces(bounces);
    s.drag(Point(160, 400), Point(0, -distance), 6);
    Flick out;
    out.path.push_back(s.scroll->contentOffset());
    auto rest = s.settle();
    out.path.insert(out.path.end(), rest.begin(), rest.end());
    out.calls = s.recorder.calls;
    return out;
}

TEST(ScrollViewMotion, DecelerationLandsOnTheSameOffsetsEveryRun) {
    Flick a = flick(240, true, 5000), b = flick(240, true, 5000);
    ASSERT_GT(a.path.size(), 20u);
    EXPECT_EQ(a.path, b.path);
    EXPECT_EQ(a.calls, (Lines{"will-drag", "end-drag decelerate", "will-decelerate", "end-decelerate"}));
    // It goes on past where the finger let go, never back, slowing down all the way (offsets
    // are whole pixels, so compare the way made in stretches of ten frames).
    EXPECT_GT(a.path.back().y, a.path.front().y + 200);
    for (std::size_t i = 1; i < a.path.size(); ++i) EXPECT_GE(a.path[i].y, a.path[i - 1].y) << i;
    for (std::size_t i = 10; i + 10 < a.path.size(); i += 10)
        EXPECT_LE(a.path[i + 10].y - a.path[i].y, a.path[i].y - a.path[i - 10].y) << i;
}

TEST(ScrollViewMotion, AFlickAtTheEdgeBouncesBackOrStops) {
    // Content 800 high in a 480 high view: 320 to go.
    for (bool bounces : {true, false}) {
        SCOPED_TRACE(bounces ? "bounces" : "no bounce");
        Flick a = flick(240, bounces, 800), b = flick(240, bounces, 800);
        EXPECT_EQ(a.path, b.path);
        double furthest = 0;
        for (auto& p : a.path) furthest = std::max(furthest, p.y);
        EXPECT_EQ(a.path.back().y, 320);
        if (bounces)
            EXPECT_GT(furthest, 330);
        else
            EXPECT_EQ(furthest, 320);
    }
}

TEST(ScrollViewMotion, PulledPastTheTopSpringsBack) {
    for (bool bounces : {true, false}) {
        ScrollScreen s;
        s.scroll->setContentSize(Size(320, 2000));
        s.scroll->setBounces(bounces);
        s.drag(Point(160, 100), Point(0, 100), 5, 0.3, false);
        // The content follows half of the finger's way past the edge, counted from where the
        // drag began (the first move of 20 points).
        EXPECT_EQ(s.scroll->contentOffset().y, bounces ? -40 : 0);
        s.host.touchUp(1);
        s.settle();
        EXPECT_EQ(s.scroll->contentOffset().y, 0);
    }
    // Short content: only with always-bounce does it drag at all.
    for (bool always : {false, true}) {
        ScrollScreen s;
        s.scroll->setContentSize(Size(320, 300));
        s.scroll->setAlwaysBounceVertical(always);
        s.drag(Point(160, 100), Point(0, 60), 3, 0, false);
        EXPECT_EQ(s.scroll->isDragging(), always);
        EXPECT_EQ(s.scroll->contentOffset().y < 0, always);
        s.host.touchUp(1);
        s.settle();
        EXPECT_EQ(s.scroll->contentOffset().y, 0);
    }
}

TEST(ScrollViewMotion, PagingComesToRestOnAPage) {
    struct Case {
        const char* name;
        int startPage;
        double distance;  // finger leftwards
        int frames;       // over which it moves
        double rest;      // seconds it rests before lifting
        int page;
    };
    const Case cases[] = {
        {"a slow short drag stays", 3, 100, 20, 0.2, 3},
        {"a slow drag past halfway turns", 3, 200, 20, 0.2, 4},
        {"a slow drag back past halfway", 3, -200, 20, 0.2, 2},
        {"a quick short flick turns", 3, 40, 3, 0, 4},
        {"a quick flick back turns back", 3, -40, 3, 0, 2},
        {"a long fast flick turns one page only", 3, 300, 3, 0, 4},
        {"the last page stays", 49, 100, 3, 0, 49},
        {"the first page stays", 0, -100, 3, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Point> paths[2];
        for (auto& path : paths) {
            ScrollScreen s;
            s.scroll->setPagingEnabled(true);
            s.scroll->setContentSize(Size(320 * 50, 480));
            s.scroll->setContentOffset(Point(320 * c.startPage, 0));
            s.recorder.calls.clear();
            s.drag(Point(200, 200), Point(-c.distance, 0), c.frames, c.rest);
            path = s.settle();
            EXPECT_EQ(s.scroll->contentOffset(), Point(320 * c.page, 0));
            if (!path.empty()) {
                EXPECT_EQ(s.recorder.calls.back(), "end-decelerate");
            }
        }
        EXPECT_EQ(paths[0], paths[1]);
    }
}

TEST(ScrollViewMotion, DirectionalLockKeepsADragOnOneAxis) {
    for (bool lock : {false, true}) {
        ScrollScreen s;
        s.scroll->setContentSize(Size(2000, 2000));
        s.scroll->setDirectionalLockEnabled(lock);
        s.drag(Point(250, 300), Point(-100, -30), 5, 0.3);
        EXPECT_GT(s.scroll->contentOffset().x, 50);
        EXPECT_EQ(s.scroll->contentOffset().y > 0, !lock);
    }
}

TEST(ScrollViewMotion, AnimatedOffsetEasesToItsEndAndATouchStopsMotion) {
    ScrollScreen s;
    s.scroll->setContentSize(Size(320, 3000));
    s.scroll->setContentOffset(Point(0, 600), true);
    s.host.advance(0.1);
    double mid = s.scroll->contentOffset().y;
    EXPECT_GT(mid, 0);
    EXPECT_LT(mid, 600);
    s.host.advance(0.3);
    EXPECT_EQ(s.scroll->contentOffset().y, 600);
    EXPECT_EQ(s.recorder.calls, (Lines{"end-animation"}));

    // Bring a rectangle into view with the least movement.
    s.scroll->scrollRectToVisible(Rect(0, 1200, 320, 100), false);
    EXPECT_EQ(s.scroll->contentOffset().y, 1300 - 480);
    s.scroll->scrollRectToVisible(Rect(0, 1000, 320, 10), false);  // in view already
    EXPECT_EQ(s.scroll->contentOffset().y, 820);
    s.scroll->scrollRectToVisible(Rect(0, 500, 320, 10), false);
    EXPECT_EQ(s.scroll->contentOffset().y, 500);

    // A finger on decelerating content stops it where it is; the button under it hears nothing.
    auto button = std::make_shared<Button>();
    button->setFrame(Rect(0, 0, 320, 3000));
    int downs = 0;
    button->addTarget(nullptr, [&](Control&, Event*) { ++downs; }, kControlEventTouchDown | kControlEventTouchUpInside);
    s.scroll->addSubview(button);
    s.scroll->setDelaysContentTouches(false);
    s.drag(Point(160, 400), Point(0, -200), 4);
    ASSERT_TRUE(s.scroll->isDecelerating());
    s.host.advanceFrames(3);
    downs = 0;
    double stopped = s.scroll->contentOffset().y;
    s.host.tap(Point(160, 240));
    s.host.advance(1);
    EXPECT_FALSE(s.scroll->isDecelerating());
    EXPECT_EQ(s.scroll->contentOffset().y, stopped);
    EXPECT_EQ(downs, 0);
}

// A scroll view over the screen zooming a 320 x 480 page between 1x and 4x.
struct ZoomScreen : ScrollScreen {
    ZoomScreen() {
        page = std::make_shared<View>(Rect(0, 0, 320, 480));
        scroll->addSubview(page);
        scroll->setContentSize(Size(320, 480));
        scroll->setMaximumZoomScale(4);
        recorder.zoom = page.get();
    }
    std::shared_ptr<View> page;
};

TEST(ScrollViewZoom, ZoomToRectFillsTheViewWithinTheLimits) {
    struct Case {
        const char* name;
        Rect rect;  // in the page's coordinates
        double scale;
        Point offset;
    };
    const Case cases[] = {
        // 80 x 120 fills 320 x 480 at 4x; its centre (140, 160) comes to the middle.
        {"inside", Rect(100, 100, 80, 120), 4, Point(140 * 4 - 160, 160 * 4 - 240)},
        // A narrow rectangle: the smaller of the two ratios.
        {"narrow", Rect(0, 0, 160, 60), 2, Point(0, 0)},
        {"past the maximum, near the edge", Rect(300, 400, 10, 10), 4, Point(1280 - 320, 405 * 4 - 240)},
        {"past the minimum", Rect(-100, -100, 1000, 1000), 1, Point(0, 0)},
        {"empty: the maximum", Rect(160, 240, 0, 0), 4, Point(160 * 4 - 160, 240 * 4 - 240)},
    };
    for (bool animated : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (animated ? " animated" : ""));
            ZoomScreen s;
            s.scroll->zoomToRect(c.rect, animated);
            if (animated) {
                s.host.advance(ScrollView::kScrollAnimationDuration / 2);
                double half = s.scroll->zoomScale();
                if (c.scale > 1) {
                    EXPECT_GT(half, 1);
                    EXPECT_LT(half, c.scale);
                }
                s.host.advance(ScrollView::kScrollAnimationDuration);
            }
            EXPECT_DOUBLE_EQ(s.scroll->zoomScale(), c.scale);
            EXPECT_EQ(s.scroll->contentOffset(), c.offset);
            EXPECT_EQ(s.scroll->contentSize(), Size(320 * c.scale, 480 * c.scale));
            EXPECT_EQ(s.page->frame(), Rect(0, 0, 320 * c.scale, 480 * c.scale));
            EXPECT_EQ(s.recorder.calls, (Lines{"end-zoom " + std::to_string(int(c.scale * 100))}));
            EXPECT_GT(s.recorder.zooms, 0);
        }
    }
}

TEST(ScrollViewZoom, TwoFingersPinchAboutTheirMidpoint) {
    ZoomScreen s;
    s.scroll->setDelaysContentTouches(false);
    int a = s.host.newFinger(), b = s.host.newFinger();
    s.host.touches({{a, TouchPhase::Began, Point(140, 240)}, {b, TouchPhase::Began, Point(180, 240)}});
    // Apart to four times the distance about (160, 240), in steps.
    for (int i = 1; i <= 6; ++i) {
        s.host.advanceFrames(1);
        double half = 20 + 60.0 * i / 6;
        s.host.touches({{a, TouchPhase::Moved, Point(160 - half, 240)}, {b, TouchPhase::Moved, Point(160 + half, 240)}});
    }
    EXPECT_TRUE(s.scroll->isZooming());
    EXPECT_NEAR(s.scroll->zoomScale(), 4, 1e-9);
    // The page point under the fingers stays under them.
    EXPECT_NEAR(s.scroll->contentOffset().x, 160 * 4 - 160, 1e-6);
    EXPECT_NEAR(s.scroll->contentOffset().y, 240 * 4 - 240, 1e-6);
    // On past the maximum: it gives at half strength, then springs back to the limit.
    for (int i = 1; i <= 3; ++i) {
        s.host.advanceFrames(1);
        double half = 80 + 40.0 * i;
        s.host.touches({{a, TouchPhase::Moved, Point(160 - half, 240)}, {b, TouchPhase::Moved, Point(160 + half, 240)}});
    }
    double past = s.scroll->zoomScale();
    EXPECT_GT(past, 4.5);
    EXPECT_LT(past, 4 * 200.0 / 80);
    s.host.touches({{a, TouchPhase::Ended, Point(40, 240)}, {b, TouchPhase::Ended, Point(280, 240)}});
    EXPECT_TRUE(s.scroll->isZoomBouncing());
    s.settle();
    EXPECT_EQ(s.scroll->zoomScale(), 4);
    EXPECT_EQ(s.recorder.calls, (Lines{"will-zoom", "end-zoom 400"}));
    // Back about the same midpoint.
    EXPECT_NEAR(s.scroll->contentOffset().x, 160 * 4 - 160, 1e-6);
    EXPECT_NEAR(s.scroll->contentOffset().y, 240 * 4 - 240, 1e-6);
}

// A subclass that takes the raw touches (a reader's page view): it sees taps and swipes that
// do not scroll, and a cancel when a drag or pinch takes over.
TEST(ScrollViewZoom, ARawTouchSubclassStillPansAndZooms) {
    struct Raw : ScrollView {
        using ScrollView::ScrollView;
        void touchesBegan(const TouchSet& t, Event*) override { log.push_back("began " + std::to_string(t.size())); }
        void touchesMoved(const TouchSet&, Event*) override {
            if (log.empty() || log.back() != "moved") log.push_back("moved");
        }
        void touchesEnded(const TouchSet& t, Event*) override { log.push_back("ended " + std::to_string(t.size())); }
        void touchesCancelled(const TouchSet& t, Event*) override {
            log.push_back("cancelled " + std::to_string(t.size()));
        }
        Lines log;
    };
    uitest::Screen s;
    auto raw = std::make_shared<Raw>(Rect(0, 0, 320, 480));
    raw->setMultipleTouchEnabled(true);
    raw->setDelaysContentTouches(false);
    raw->setMaximumZoomScale(4);
    Recorder rec;
    raw->setDelegate(&rec);
    auto page = std::make_shared<View>(Rect(0, 0, 320, 480));
    raw->addSubview(page);
    raw->setContentSize(Size(320, 480));
    rec.zoom = page.get();
    s.window->addSubview(raw);
    auto drag = [&](Point from, Point by) {
        int f = s.host.touchDown(from);
        for (int i = 1; i <= 5; ++i) {
            s.host.advanceFrames(1);
            s.host.touchMove(f, Point(from.x + by.x * i / 5, from.y + by.y * i / 5));
        }
        s.host.touchUp(f);
        s.host.advance(1);
    };

    // Unzoomed, the content fits: a swipe stays the subclass's (through the page's default
    // forwarding) and nothing scrolls.
    drag(Point(250, 240), Point(-150, 0));
    EXPECT_EQ(raw->log, (Lines{"began 1", "moved", "ended 1"}));
    EXPECT_EQ(raw->contentOffset(), Point(0, 0));

    // A pinch zooms; the subclass hears the first finger begin (the page does not take a second
    // one), then loses it.
    raw->log.clear();
    int a = s.host.newFinger(), b = s.host.newFinger();
    s.host.touches({{a, TouchPhase::Began, Point(140, 240)}, {b, TouchPhase::Began, Point(180, 240)}});
    s.host.advanceFrames(1);
    s.host.touches({{a, TouchPhase::Moved, Point(120, 240)}, {b, TouchPhase::Moved, Point(200, 240)}});
    s.host.touches({{a, TouchPhase::Ended, Point(120, 240)}, {b, TouchPhase::Ended, Point(200, 240)}});
    s.host.advance(1);
    EXPECT_EQ(raw->log, (Lines{"began 1", "cancelled 1"}));
    EXPECT_DOUBLE_EQ(raw->zoomScale(), 2);

    // Zoomed, a drag pans the page and cancels the raw touch.
    raw->log.clear();
    Point before = raw->contentOffset();
    drag(Point(250, 240), Point(-150, 0));
    EXPECT_EQ(raw->log, (Lines{"began 1", "cancelled 1"}));
    EXPECT_GT(raw->contentOffset().x, before.x + 100);
    // A tap still reaches it.
    raw->log.clear();
    s.host.tap(Point(100, 100));
    EXPECT_EQ(raw->log, (Lines{"began 1", "ended 1"}));
}

// A delegate that keeps the scale between 1 and 2 by doubling its page's real size each time
// the scale passes 2 (as a reader does to keep zoomed pages sharp): pinches and animated zooms
// go on through the rescaling.
TEST(ScrollViewZoom, ADelegateMayRescaleThePageWhileItZooms) {
    struct Levels : Recorder {
        ScrollView* scroll = nullptr;
        int level = 0;
        bool changing = false;
        void scrollViewDidZoom(ScrollView& s) override {
            Recorder::scrollViewDidZoom(s);
            if (changing) return;
            int step = s.zoomScale() >= 2 && level < 3 ? 1 : s.zoomScale() <= 1 && level > 0 ? -1 : 0;
            if (!step) return;
            double f = step > 0 ? 0.5 : 2;
            level += step;
            Point o = s.contentOffset();
            Size cs = s.contentSize();
            changing = true;
            s.setMaximumZoomScale(s.maximumZoomScale() * f);
            s.setMinimumZoomScale(level == 0 ? 1 : s.minimumZoomScale() * f);
            s.setZoomScale(s.zoomScale() * f);
            s.setContentOffset(o);
            s.setContentSize(cs);
            zoom->setFrame(Rect(0, 0, cs.width, cs.height));
            changing = false;
        }
        double magnification() const { return scroll->zoomScale() * (1 << level); }
    };
    for (bool pinch : {true, false}) {
        SCOPED_TRACE(pinch ? "pinch" : "animated zoom to a rectangle");
        uitest::Screen s;
        auto scroll = std::make_shared<ScrollView>(Rect(0, 0, 320, 480));
        scroll->setDelaysContentTouches(false);
        Levels levels;
        levels.scroll = scroll.get();
        auto page = std::make_shared<View>(Rect(0, 0, 320, 480));
        levels.zoom = page.get();
        scroll->addSubview(page);
        scroll->setContentSize(Size(320, 480));
        scroll->setMaximumZoomScale(16);
        scroll->setDelegate(&levels);
        s.window->addSubview(scroll);
        if (pinch) {
            int a = s.host.newFinger(), b = s.host.newFinger();
            s.host.touches({{a, TouchPhase::Began, Point(140, 240)}, {b, TouchPhase::Began, Point(180, 240)}});
            for (int i = 1; i <= 12; ++i) {
                s.host.advanceFrames(1);
                double half = 20 + 60.0 * i / 12;
                s.host.touches({{a, TouchPhase::Moved, Point(160 - half, 240)}, {b, TouchPhase::Moved, Point(160 + half, 240)}});
            }
            s.host.touches({{a, TouchPhase::Ended, Point(80, 240)}, {b, TouchPhase::Ended, Point(240, 240)}});
        } else {
            scroll->zoomToRect(Rect(140, 180, 40, 60), true);
        }
        s.host.advance(1);
        // 4x passes 2 and 4 (levels 1 and 2); 8x passes 8 too.
        EXPECT_EQ(levels.level, pinch ? 2 : 3);
        EXPECT_NEAR(levels.magnification(), pinch ? 4 : 8, 1e-9);
        double m = levels.magnification();
        EXPECT_NEAR(scroll->contentSize().width, 320 * m, 1e-6);
        EXPECT_EQ(page->frame().size, scroll->contentSize());
        // The page point between the fingers (or the rectangle's centre) is in the middle.
        EXPECT_NEAR(scroll->contentOffset().x, 160 * m - 160, 1e-6);
        EXPECT_NEAR(scroll->contentOffset().y, (pinch ? 240 : 210) * m - 240, 1e-6);
        EXPECT_EQ(levels.calls.back(), "end-zoom " + std::to_string(int(std::lround(scroll->zoomScale() * 100))));
    }
}

}  // namespace
}  // namespace scrollviewtest
