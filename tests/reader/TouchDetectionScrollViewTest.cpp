// The touch-classifying scroll view: scripted touch sequences and what they are reported as
// (single taps 0.2 s after the lift, drags, double taps and whether they held their first tap
// back, quick taps that make no double tap, two-finger taps, pinches), touches that begin on the
// content, and a drag the scroll view takes over to pan.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "reader/ReaderTestSupport.h"
#include "reader/TouchDetectionScrollView.h"
#include "ui/Window.h"

using gfx::Point;
using korvane::TouchDetectionScrollView;
using ui::TouchPhase;

namespace touchdetectionscrollviewtest {
namespace {

// %g prints whole numbers without decimals, so the logs read "(100,100)" rather than
// "(100.000000,100.000000)".
std::string pt(Point p) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "(%g,%g)", p.x, p.y);
    return buf;
}

// Records the classified reports; the raw ones and the tap tracking are counted apart.
struct Recorder : korvane::TouchDetectionScrollViewDelegate {
    // The raw callbacks add one letter each to raw (b, m, e, c), so a whole gesture reads as a
    // string like "bme".
    void touchDetectionScrollViewTouchesBegan(TouchDetectionScrollView&, const ui::TouchSet&, ui::Event*) override {
        raw += "b";
    }
    void touchDetectionScrollViewTouchesMoved(TouchDetectionScrollView&, const ui::TouchSet&, ui::Event*) override {
        raw += "m";
    }
    void touchDetectionScrollViewTouchesEnded(TouchDetectionScrollView&, const ui::TouchSet&, ui::Event*) override {
        raw += "e";
    }
    void touchDetectionScrollViewTouchesCancelled(TouchDetectionScrollView&, const ui::TouchSet&, ui::Event*) override {
        raw += "c";
    }
    // Tap tracking writes a letter (B, M, E) and the point to taps, separately from the classified
    // log.
    void touchDetectionScrollViewBeginTapAtPoint(TouchDetectionScrollView&, Point p) override { tap('B', p); }
    void touchDetectionScrollViewMoveTapAtPoint(TouchDetectionScrollView&, Point p) override { tap('M', p); }
    void touchDetectionScrollViewEndTapAtPoint(TouchDetectionScrollView&, Point p) override { tap('E', p); }
    // p is where the finger lifted and start is where it came down; after a drag the two differ.
    // "marked" shows what tapMarked() reports at the moment the single tap is delivered.
    void touchDetectionScrollViewGotSingleTap(TouchDetectionScrollView& view, Point p, Point start) override {
        log.push_back("single " + pt(p) + " from " + pt(start) + (view.tapMarked() ? " marked" : ""));
    }
    void touchDetectionScrollViewGotDoubleTapAtPoint(TouchDetectionScrollView& view, Point p) override {
        // "held": its first tap was not reported on its own.
        log.push_back("double " + pt(p) + (view.firstTapHeldBack() ? " held" : "") +
                      (view.heldTapMarked() ? " (marked)" : "") + (view.tapMarked() ? " marked" : ""));
    }
    void touchDetectionScrollViewGotTwoFingerTapAtPoint(TouchDetectionScrollView&, Point p) override {
        log.push_back("two " + pt(p));
    }
    // Logs the centre of the two fingers, the distance between them now, and the distance at the
    // previous report.
    void touchDetectionScrollViewCenterDistance(TouchDetectionScrollView&, Point c, float d, float prev) override {
        char buf[96];
        std::snprintf(buf, sizeof buf, "pinch %s %g %g", pt(c).c_str(), d, prev);
        log.push_back(buf);
    }
    // Logs the current, previous and starting points of a one-finger drag, in that order.
    void touchDetectionScrollViewCurrentPoint(TouchDetectionScrollView&, Point cur, Point prev, Point start) override {
        log.push_back("drag " + pt(cur) + " " + pt(prev) + " " + pt(start));
    }
    void tap(char what, Point p) {
        taps.push_back(what);
        taps.append(pt(p));
    }
    std::vector<std::string> log;
    std::string raw, taps;
};

// One batch of finger changes, sent after waiting waitBefore seconds.
struct Step {
    struct Finger {
        char name;
        TouchPhase phase;
        Point at;
    };
    std::vector<Finger> fingers;
    double waitBefore = 0;
    bool markAfter = false;  // the touches under way then are marked
};
Step::Finger down(char n, double x, double y) { return {n, TouchPhase::Began, Point(x, y)}; }
Step::Finger move(char n, double x, double y) { return {n, TouchPhase::Moved, Point(x, y)}; }
Step::Finger up(char n, double x, double y) { return {n, TouchPhase::Ended, Point(x, y)}; }

class TouchDetectionScrollViewTest : public readertest::ScreenTest {
protected:
    // The scroll view has the window's bounds, and its content is exactly that size, so it has no
    // room to scroll unless a test widens the content. The run loop is drained so the view is in
    // place before any touches are played.
    void SetUp() override {
        ScreenTest::SetUp();
        scrollView = std::make_shared<TouchDetectionScrollView>(window->bounds());
        scrollView->setContentSize(window->bounds().size);
        scrollView->setDelaysContentTouches(false);
        scrollView->setTouchDetectionScrollViewDelegate(&recorder);
        window->addSubview(scrollView);
        host->runUntilIdle();
    }
    // A finger named by a letter gets a host finger when the letter is first used and keeps it for
    // later steps. All fingers of a step go to the host as one batch. A step with no fingers sends
    // nothing but can still mark what is under way.
    void play(const std::vector<Step>& steps) {
        for (const Step& step : steps) {
            if (step.waitBefore > 0) host->advance(step.waitBefore);
            std::vector<ui::Application::FingerInput> inputs;
            for (const auto& f : step.fingers) {
                if (!fingers.count(f.name)) fingers[f.name] = host->newFinger();
                inputs.push_back({fingers[f.name], f.phase, f.at});
            }
            if (!inputs.empty()) host->touches(inputs);
            if (step.markAfter) scrollView->markTouchesUnderWay();
        }
    }

    Recorder recorder;
    std::map<char, int> fingers;
    std::shared_ptr<TouchDetectionScrollView> scrollView;
};

TEST_F(TouchDetectionScrollViewTest, TouchSequencesAndWhatTheyAreReportedAs) {
    using Log = std::vector<std::string>;
    struct Case {
        const char* name;
        std::vector<Step> steps;
        Log expected;
    };
    // Two-finger taps report the midpoint of the lift points. For example, (160,100) and (200,200)
    // give (180,150), and lifts at (110,100) and (200,210) give (155,155). In the pinch, the
    // fingers start 100 apart; the first report, after b moves to 250, has 150 and 150, centre
    // (100,175); the next, after a moves to 50, has 200 and the previous 150.
    const Case cases[] = {
        {"single tap", {{{down('a', 100, 100)}}, {{up('a', 100, 100)}}}, {"single (100,100) from (100,100)"}},
        {"a drag ends with a single tap from where it began",
         {{{down('a', 50, 50)}}, {{move('a', 80, 60)}}, {{move('a', 120, 90)}}, {{up('a', 120, 90)}}},
         {"drag (80,60) (50,50) (50,50)", "drag (120,90) (80,60) (50,50)", "single (120,90) from (50,50)"}},
        {"a double tap within 0.2 s",
         {{{down('a', 100, 100)}}, {{up('a', 100, 100)}}, {{down('b', 102, 101)}, 0.1}, {{up('b', 102, 101)}}},
         {"double (102,101) held"}},
        {"a second tap after 0.2 s: the first was taken on its own, so two single taps",
         {{{down('a', 100, 100)}}, {{up('a', 100, 100)}}, {{down('b', 100, 100)}, 0.25}, {{up('b', 100, 100)}}},
         {"single (100,100) from (100,100)", "single (100,100) from (100,100)"}},
        {"a triple tap: the third tap's double holds no tap back",
         {{{down('a', 100, 100)}},
          {{up('a', 100, 100)}},
          {{down('b', 100, 100)}, 0.1},
          {{up('b', 100, 100)}},
          {{down('c', 100, 100)}, 0.1},
          {{up('c', 100, 100)}}},
         {"double (100,100) held", "double (100,100)"}},
        {"a quick tap far from the one before: two single taps",
         {{{down('a', 100, 100)}}, {{up('a', 100, 100)}}, {{down('b', 100, 200)}, 0.1}, {{up('b', 100, 200)}}},
         {"single (100,100) from (100,100)", "single (100,200) from (100,200)"}},
        {"a quick tap elsewhere, then one where the first was: the first was taken on its own, so three single taps",
         {{{down('a', 100, 100)}},
          {{up('a', 100, 100)}},
          {{down('b', 100, 200)}, 0.1},
          {{up('b', 100, 200)}},
          {{down('c', 100, 100)}, 0.1},
          {{up('c', 100, 100)}}},
         {"single (100,100) from (100,100)", "single (100,200) from (100,200)", "single (100,100) from (100,100)"}},
        {"then two where the first was: they are a double tap",
         {{{down('a', 100, 100)}},
          {{up('a', 100, 100)}},
          {{down('b', 100, 200)}, 0.1},
          {{up('b', 100, 200)}},
          {{down('c', 100, 100)}, 0.1},
          {{up('c', 100, 100)}},
          {{down('d', 100, 100)}, 0.1},
          {{up('d', 100, 100)}}},
         {"single (100,100) from (100,100)", "single (100,200) from (100,200)", "double (100,100) held"}},
        {"a quick drag from where a tap lifted: the tap, then the drag",
         {{{down('a', 100, 100)}},
          {{up('a', 100, 100)}},
          {{down('b', 100, 100)}, 0.1},
          {{move('b', 140, 100)}},
          {{up('b', 140, 100)}}},
         {"drag (140,100) (100,100) (100,100)", "single (100,100) from (100,100)", "single (140,100) from (100,100)"}},
        {"two fingers just after a tap: the tap, then the two-finger tap",
         {{{down('a', 100, 100)}},
          {{up('a', 100, 100)}},
          {{down('b', 160, 100), down('c', 200, 200)}, 0.1},
          {{up('b', 160, 100), up('c', 200, 200)}}},
         {"single (100,100) from (100,100)", "two (180,150)"}},
        {"two fingers lifted together",
         {{{down('a', 100, 100), down('b', 200, 300)}}, {{up('a', 100, 100), up('b', 200, 300)}}},
         {"two (150,200)"}},
        {"two fingers lifted one after the other",
         {{{down('a', 100, 100)}}, {{down('b', 200, 200)}}, {{up('a', 110, 100)}}, {{up('b', 200, 210)}}},
         {"two (155,155)"}},
        {"a quick tap where a finger of a two-finger tap lifted: a single tap",
         {{{down('a', 100, 100), down('b', 200, 300)}},
          {{up('a', 100, 100), up('b', 200, 300)}},
          {{down('c', 100, 100)}, 0.1},
          {{up('c', 100, 100)}}},
         {"two (150,200)", "single (100,100) from (100,100)"}},
        {"two quick taps there: a double tap",
         {{{down('a', 100, 100), down('b', 200, 300)}},
          {{up('a', 100, 100), up('b', 200, 300)}},
          {{down('c', 100, 100)}, 0.1},
          {{up('c', 100, 100)}},
          {{down('d', 100, 100)}, 0.1},
          {{up('d', 100, 100)}}},
         {"two (150,200)", "double (100,100) held"}},
        {"three fingers are no two-finger tap",
         {{{down('a', 100, 100)}},
          {{down('b', 200, 200)}},
          {{down('c', 150, 300)}},
          {{up('a', 100, 100), up('b', 200, 200), up('c', 150, 300)}}},
         {}},
        {"a pinch: the first report has equal distances",
         {{{down('a', 100, 100), down('b', 100, 200)}},
          {{move('b', 100, 250)}},
          {{move('a', 100, 50)}},
          {{up('a', 100, 50), up('b', 100, 250)}}},
         {"pinch (100,175) 150 150", "pinch (100,150) 200 150"}},
    };
    // The log is reset for each case, but the same view and finger names carry over, so each case
    // must leave the view at rest.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorder.log.clear();
        play(c.steps);
        // Stopping at 0.19 s and then 0.21 s after the last step brackets the 0.2 s wait. A single
        // tap must be the only report that arrives in between.
        host->advance(0.19);
        const std::size_t beforeDelay = recorder.log.size();
        host->advance(0.02);
        EXPECT_EQ(recorder.log, c.expected);
        // Only cases whose last report is a single tap are timed. A double tap is reported as the
        // second finger lifts.
        if (!c.expected.empty() && c.expected.back().rfind("single", 0) == 0) {
            EXPECT_EQ(beforeDelay + 1, recorder.log.size()) << "the single tap waits 0.2 s";
        }
        // Every gesture leaves the view ready for the next.
        EXPECT_TRUE(scrollView->twoFingerTapIsPossible());
        EXPECT_FALSE(scrollView->multipleTouches());
        EXPECT_FALSE(scrollView->trackingPinch());
        // Waiting a full second ensures no earlier tap can pair with the next case's first touch.
        host->advance(1.0);  // no tap counts carry over
    }
}

// The touches under way when they are marked (as the reading screen does when its menu opens)
// are reported marked: a finger down, a tap waiting for a second one, a tap held back by it.
// Touches that come down later are not. A marked finger's tap is reported as it lifts, so a
// second tap there is a tap of its own.
TEST_F(TouchDetectionScrollViewTest, MarkedTouchesAreReportedMarkedAndLaterOnesNot) {
    using Log = std::vector<std::string>;
    struct Case {
        const char* name;
        std::vector<Step> steps;
        Log expected;
    };
    // Marking on the down step marks that finger. Marking on its lift step marks the tap waiting
    // for a partner. A marked finger's tap is reported alone, so a close second tap 0.1 s later is
    // a single tap too, not a double. Marking applies only to touches under way: an empty step
    // before any touch, or after the last tap was already reported at 0.25 s, marks nothing.
    const Case cases[] = {
        {"a finger down",
         {{{down('a', 100, 100)}, 0, true}, {{up('a', 100, 100)}}},
         {"single (100,100) from (100,100) marked"}},
        {"a tap waiting",
         {{{down('a', 100, 100)}}, {{up('a', 100, 100)}, 0, true}},
         {"single (100,100) from (100,100) marked"}},
        {"a finger down, then a quick tap elsewhere",
         {{{down('a', 100, 100)}, 0, true}, {{up('a', 100, 100)}}, {{down('b', 100, 200)}, 0.1}, {{up('b', 100, 200)}}},
         {"single (100,100) from (100,100) marked", "single (100,200) from (100,200)"}},
        {"a finger down, then a second tap there",
         {{{down('a', 100, 100)}, 0, true}, {{up('a', 100, 100)}}, {{down('b', 102, 101)}, 0.1}, {{up('b', 102, 101)}}},
         {"single (100,100) from (100,100) marked", "single (102,101) from (102,101)"}},
        {"a tap held back by a finger down",
         {{{down('a', 100, 100)}}, {{up('a', 100, 100)}}, {{down('b', 102, 101)}, 0.1, true}, {{up('b', 102, 101)}}},
         {"double (102,101) held (marked) marked"}},
        {"nothing under way",
         {{{}, 0, true}, {{down('a', 100, 100)}}, {{up('a', 100, 100)}}},
         {"single (100,100) from (100,100)"}},
        {"a tap reported before",
         {{{down('a', 100, 100)}},
          {{up('a', 100, 100)}},
          {{}, 0.25, true},
          {{down('b', 100, 200)}},
          {{up('b', 100, 200)}}},
         {"single (100,100) from (100,100)", "single (100,200) from (100,200)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorder.log.clear();
        play(c.steps);
        // 0.25 s is past the 0.2 s wait, so every single tap has been reported.
        host->advance(0.25);
        EXPECT_EQ(recorder.log, c.expected);
        host->advance(1.0);  // no tap counts carry over
    }
}

// The page covers (40,60) to (240,360) in the scroll view, so every point played lands on it. Raw
// callbacks, tap tracking and the classified reports must all still arrive. After the drag, both
// the current point and the tap location are where the finger lifted.
TEST_F(TouchDetectionScrollViewTest, RawTouchesAndTapTrackingOfTheContent) {
    // A touch that begins on a view of the content reaches the classification through the chain.
    auto page = std::make_shared<ui::View>(gfx::Rect(40, 60, 200, 300));
    scrollView->addSubview(page);
    host->runUntilIdle();
    play({{{down('a', 50, 70)}}, {{move('a', 70, 75)}}, {{up('a', 70, 75)}}});
    host->advance(0.3);
    EXPECT_EQ(recorder.raw, "bme");
    EXPECT_EQ(recorder.taps, "B(50,70)M(70,75)E(70,75)");
    EXPECT_EQ(recorder.log, (std::vector<std::string>{"drag (70,75) (50,70) (50,70)", "single (70,75) from (50,70)"}));
    EXPECT_EQ(scrollView->currentPointInWindow(), Point(70, 75));
    EXPECT_EQ(scrollView->tapLocation(), Point(70, 75));
}

// A view of the content that takes one finger only: a second finger on it is counted in the
// event but never reaches the scroll view, lifted together with the first or after it.
TEST_F(TouchDetectionScrollViewTest, TwoFingersOnAOneFingerPageLeaveTheNextTapASingleTap) {
    auto page = std::make_shared<ui::View>(gfx::Rect(40, 60, 200, 300));
    ASSERT_FALSE(page->isMultipleTouchEnabled());
    scrollView->addSubview(page);
    host->runUntilIdle();
    // Both fingers down and up together, the first lifted first, or the second lifted first.
    const std::vector<Step> twoFingers[] = {
        {{{down('a', 100, 100), down('b', 150, 250)}}, {{up('a', 100, 100), up('b', 150, 250)}}},
        {{{down('a', 100, 100)}}, {{down('b', 150, 250)}}, {{up('a', 100, 100)}}, {{up('b', 150, 250)}}},
        {{{down('a', 100, 100)}}, {{down('b', 150, 250)}}, {{up('b', 150, 250)}}, {{up('a', 100, 100)}}},
    };
    for (const auto& steps : twoFingers) {
        // The trace names the case by its index in the array.
        SCOPED_TRACE(testing::PrintToString(&steps - twoFingers));
        // Clearing the map gives each round fresh host fingers, instead of reusing the previous
        // round's ones.
        fingers.clear();
        play(steps);
        host->advance(1.0);
        recorder.log.clear();
        // Played one second after the two fingers, this tap at (60,300) lies on the page. Nothing
        // left behind by the second finger may turn it into a two-finger tap or a double tap.
        play({{{down('t', 60, 300)}}, {{up('t', 60, 300)}}});
        host->advance(0.3);
        EXPECT_EQ(recorder.log, std::vector<std::string>{"single (60,300) from (60,300)"});
        EXPECT_FALSE(scrollView->multipleTouches());
        host->advance(1.0);
    }
}

TEST_F(TouchDetectionScrollViewTest, ADragTheScrollViewTakesPansAndEndsTheGesture) {
    // Making the content three windows wide gives the view room to scroll sideways. The 80-point
    // drag from x 200 to 120 then makes it pan.
    scrollView->setContentSize(gfx::Size(window->bounds().size.width * 3, window->bounds().size.height));
    play({{{down('a', 200, 100)}}, {{move('a', 180, 100)}}, {{move('a', 120, 100)}}, {{up('a', 120, 100)}}});
    host->advance(2.0);
    EXPECT_GT(scrollView->contentOffset().x, 50) << "it still pans";
    // Once the view takes the drag for panning, the touch is cancelled and a 'c' appears among the
    // raw letters.
    EXPECT_NE(recorder.raw.find('c'), std::string::npos) << "the gesture was cancelled";
    // A pan may report nothing, or drag reports, but it must not end with a single tap.
    EXPECT_TRUE(recorder.log.empty() || recorder.log.back().rfind("single", 0) != 0) << "no tap after a pan";
}

}  // namespace

}  // namespace touchdetectionscrollviewtest
