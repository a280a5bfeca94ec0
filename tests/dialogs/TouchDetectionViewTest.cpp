/*
 * Drives a TouchDetectionView through scripted finger sequences on a test screen and checks which
 * delegate callbacks fire, and in what order. Recorder turns each callback into one text line,
 * with points formatted by pt. A Step holds the fingers that change together, plus an optional
 * wait that advances the host clock before they are sent. The table test checks each case's log
 * and then checks that the view's flags are back at rest. The second test checks the values a new
 * view starts with, and that a tap works with no delegate set.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "dialogs/TouchDetectionView.h"
#include "platform/ui/UiTestHelpers.h"
#include "ui/Touch.h"

using gfx::Point;
using ui::TouchPhase;

namespace touchdetectionviewtest {
namespace {

// %g drops trailing zeros, so Point(150, 200) prints as "(150,200)" and the expected logs can be
// written as plain strings.
std::string pt(Point p) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "(%g,%g)", p.x, p.y);
    return buf;
}

// Each override appends exactly one line, so the log's order is the order in which the view called
// its delegate.
struct Recorder : korvane::TouchDetectionViewDelegate {
    void touchDetectionViewGotSingleTapAtPoint(korvane::TouchDetectionView&, Point p) override {
        log.push_back("single " + pt(p));
    }
    void touchDetectionViewGotTwoFingerTapAtPoint(korvane::TouchDetectionView&, Point p) override {
        log.push_back("two " + pt(p));
    }
    // The line holds the centre, then d, then prev. In the pinch case, a at (100,100) and b moved
    // to (100,250) give centre (100,175) and distance 150 for both values. After a moves to
    // (100,50), the centre is (100,150), d is 200 and prev is 150.
    void touchDetectionViewCenterDistance(korvane::TouchDetectionView&, Point c, float d, float prev) override {
        char buf[96];
        std::snprintf(buf, sizeof buf, "pinch %s %g %g", pt(c).c_str(), d, prev);
        log.push_back(buf);
    }
    // Holds the current, previous and start points. For the drag case the second move logs current
    // (120,90), previous (80,60) and start (50,50).
    void touchDetectionViewCurrentPoint(korvane::TouchDetectionView&, Point cur, Point prev, Point start) override {
        log.push_back("drag " + pt(cur) + " " + pt(prev) + " " + pt(start));
    }
    std::vector<std::string> log;
};

// One event of the script: fingers (by letter) with their phase and point.
struct Step {
    // name is only a script label; the test loop maps it to a host finger id the first time it
    // appears.
    struct Finger {
        char name;
        TouchPhase phase;
        Point at;
    };
    std::vector<Finger> fingers;
    // The number of seconds to advance the host clock before this step's touches are sent. Only
    // values above zero cause a wait.
    double waitBefore = 0;
};

Step::Finger down(char n, double x, double y) { return {n, TouchPhase::Began, Point(x, y)}; }
Step::Finger move(char n, double x, double y) { return {n, TouchPhase::Moved, Point(x, y)}; }
Step::Finger up(char n, double x, double y) { return {n, TouchPhase::Ended, Point(x, y)}; }
// A cancel carries a default Point, because only the phase is used to end the finger.
Step::Finger cancel(char n) { return {n, TouchPhase::Cancelled, Point()}; }

using Log = std::vector<std::string>;

}  // namespace

TEST(TouchDetectionView, TouchSequencesAndTheirCallbacks) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
        Log expected;
    };
    // The centres are midpoints of the two fingers: (100,100) and (200,300) give (150,200). A
    // 1.2-second wait before the first lift, or a third finger, gives an empty log.
    const Case cases[] = {
        {"single tap", {{{down('a', 100, 100)}}, {{up('a', 100, 100)}}}, {"single (100,100)"}},
        {"drag, ending with a tap at the lift point",
         {{{down('a', 50, 50)}}, {{move('a', 80, 60)}}, {{move('a', 120, 90)}}, {{up('a', 120, 90)}}},
         {"drag (80,60) (50,50) (50,50)", "drag (120,90) (80,60) (50,50)", "single (120,90)"}},
        {"two fingers lifted together",
         {{{down('a', 100, 100), down('b', 200, 300)}}, {{up('a', 100, 100), up('b', 200, 300)}}},
         {"two (150,200)"}},
        {"two fingers lifted one after the other",
         {{{down('a', 100, 100)}}, {{down('b', 200, 200)}}, {{up('a', 100, 100)}}, {{up('b', 200, 200)}}},
         {"two (150,150)"}},
        {"the first finger held too long",
         {{{down('a', 100, 100)}}, {{down('b', 200, 200)}}, {{up('a', 100, 100)}, 1.2}, {{up('b', 200, 200)}}},
         {}},
        {"three fingers",
         {{{down('a', 100, 100)}}, {{down('b', 200, 200)}}, {{down('c', 150, 300)}},
          {{up('a', 100, 100), up('b', 200, 200), up('c', 150, 300)}}},
         {}},
        {"a pinch: the first report has equal distances",
         {{{down('a', 100, 100), down('b', 100, 200)}}, {{move('b', 100, 250)}}, {{move('a', 100, 50)}},
          {{up('a', 100, 50), up('b', 100, 250)}}},
         {"pinch (100,175) 150 150", "pinch (100,150) 200 150"}},
        {"cancelled, then a fresh tap",
         {{{down('a', 100, 100), down('b', 200, 200)}}, {{cancel('a'), cancel('b')}}, {{down('c', 60, 60)}, 1},
          {{up('c', 60, 60)}}},
         {"single (60,60)"}},
    };
    for (const Case& c : cases) {
        // A new Screen, view and Recorder are made for each case, so no touch state carries over
        // from one case to the next.
        uitest::Screen s;
        auto view = std::make_shared<korvane::TouchDetectionView>(s.window->bounds());
        Recorder rec;
        view->setDelegate(&rec);
        s.window->addSubview(view);
        // Maps each letter to its host finger id. A letter seen in a later step reuses the same
        // id, so a Moved or Ended phase reaches the finger that Began.
        std::map<char, int> fingers;
        for (const Step& step : c.steps) {
            if (step.waitBefore > 0) s.host.advance(step.waitBefore);
            std::vector<ui::Application::FingerInput> inputs;
            for (const auto& f : step.fingers) {
                if (!fingers.count(f.name)) fingers[f.name] = s.host.newFinger();
                inputs.push_back({fingers[f.name], f.phase, f.at});
            }
            // All fingers of one step are sent in a single touches call, which is how "lifted
            // together" differs from "lifted one after the other".
            s.host.touches(inputs);
        }
        EXPECT_EQ(rec.log, c.expected) << c.name;
        // Every gesture leaves the view ready for the next.
        EXPECT_TRUE(view->twoFingerTapIsPossible()) << c.name;
        EXPECT_FALSE(view->multipleTouches()) << c.name;
        EXPECT_FALSE(view->trackingPinch()) << c.name;
    }
}

TEST(TouchDetectionView, SetUpAsATransparentStretchingLayer) {
    korvane::TouchDetectionView view(gfx::Rect(0, 0, 100, 100));
    EXPECT_TRUE(view.isMultipleTouchEnabled());
    EXPECT_TRUE(view.isUserInteractionEnabled());
    EXPECT_EQ(view.autoresizingMask(), unsigned(ui::kAutoresizingFlexibleWidth | ui::kAutoresizingFlexibleHeight));
    EXPECT_FALSE(view.backgroundColor());
    EXPECT_TRUE(view.twoFingerTapIsPossible());
    EXPECT_EQ(view.pinchDistance(), 0);
    // The midpoint is the average of each coordinate: ((0+20)/2, (10+30)/2) = (10,20).
    EXPECT_EQ(korvane::midPointOfPoints(Point(0, 10), Point(20, 30)), Point(10, 20));
    // Without a delegate nothing breaks.
    uitest::Screen s;
    auto lone = std::make_shared<korvane::TouchDetectionView>(s.window->bounds());
    s.window->addSubview(lone);
    s.host.tap(Point(5, 5));
    // The view records where the tap landed even though no delegate is set to hear about it.
    EXPECT_EQ(lone->tapLocation(), Point(5, 5));
}

}  // namespace touchdetectionviewtest
