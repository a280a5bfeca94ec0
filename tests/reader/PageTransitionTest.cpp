// Page turns: where the flip, fade and slide layers stand at a given progress, the codes the
// reading screen hands them, each transition stepping frame by frame to its end and reporting
// once (forward and backward, both page directions, single page and spread), pages moving on
// their own clocks, cancelling, clock jumps, and how the turning page looks on screen.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "reader/PageTransitionDelegate.h"
#include "reader/PageTransitionFadeDoublePage.h"
#include "reader/PageTransitionFadeSinglePage.h"
#include "reader/PageTransitionFlipDoublePage.h"
#include "reader/PageTransitionFlipSinglePage.h"
#include "reader/PageTransitionGeometry.h"
#include "reader/PageTransitionSlideDoublePage.h"
#include "reader/PageTransitionSlideSinglePage.h"
#include "reader/PageTransitionView.h"
#include "reader/ReaderTestSupport.h"
#include "ui/DisplayLink.h"
#include "ui/Window.h"

using namespace korvane;
using gfx::Point;
using gfx::Rect;

namespace pagetransitiontest {
namespace {

// Three distinct opaque colours, so the old page, the new page and a spread's back can be told
// apart in layer contents.
constexpr double kPi = 3.14159265358979323846;
constexpr std::uint32_t kOld = 0xFFE00000, kNew = 0xFF0000E0, kBack = 0xFF00B000;

// Compares all 16 entries within 1e-5, because rotations built through sine and cosine rarely
// match exactly.
bool nearTransform(const gfx::Transform3D& a, const gfx::Transform3D& b) {
    const double x[] = {a.m11, a.m12, a.m13, a.m14, a.m21, a.m22, a.m23, a.m24,
                        a.m31, a.m32, a.m33, a.m34, a.m41, a.m42, a.m43, a.m44};
    const double y[] = {b.m11, b.m12, b.m13, b.m14, b.m21, b.m22, b.m23, b.m24,
                        b.m31, b.m32, b.m33, b.m34, b.m41, b.m42, b.m43, b.m44};
    for (int i = 0; i < 16; ++i)
        if (std::fabs(x[i] - y[i]) > 1e-5) return false;
    return true;
}

gfx::Transform3D rotation(double angle, double x, double y, double z) {
    return gfx::Transform3D::makeRotation(angle, x, y, z);
}

// ---- arithmetic ----

TEST(PageTransitionGeometry, FlipSinglePage) {
    // An anchor of (0, 0) puts the position at the frame's origin (10, 20), and (1, 0) puts it at
    // the right edge, 10 + 100 = 110. Angles run linearly in t: code 1 at t 0.5 is -pi/2 * 0.5.
    // Codes 0 and 3 arrive from edge-on, codes 1 and 2 leave. Codes 4 and 5 turn about the top
    // edge on axis (-1, 0, 0): 5 leaves and 4 arrives. Codes outside 0 to 5 yield nothing.
    const Rect frame(10, 20, 100, 150);
    const struct {
        int code;
        float t;
        Point anchor, position;
        RotationAxis axis;
        double angle;
    } cases[] = {
        {0, 0.0f, {0, 0}, {10, 20}, {0, 1, 0}, -kPi / 2},  // comes in from edge-on about the left edge
        {0, 1.0f, {0, 0}, {10, 20}, {0, 1, 0}, 0},
        {1, 0.5f, {0, 0}, {10, 20}, {0, 1, 0}, -kPi / 4},  // leaves about the left edge
        {1, 1.0f, {0, 0}, {10, 20}, {0, 1, 0}, -kPi / 2},
        {2, 0.5f, {1, 0}, {110, 20}, {0, 1, 0}, kPi / 4},  // leaves about the right edge
        {3, 0.0f, {1, 0}, {110, 20}, {0, 1, 0}, kPi / 2},
        {3, 1.0f, {1, 0}, {110, 20}, {0, 1, 0}, 0},
        {4, 0.5f, {0, 0}, {10, 20}, {-1, 0, 0}, -kPi / 4},  // about the top edge
        {5, 1.0f, {0, 0}, {10, 20}, {-1, 0, 0}, -kPi / 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << c.code << " t " << c.t);
        auto p = flipSinglePagePlacement(c.code, c.t, frame);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->anchorPoint, c.anchor);
        EXPECT_EQ(p->position, c.position);
        EXPECT_EQ(p->axis, c.axis);
        EXPECT_NEAR(p->angle, c.angle, 1e-6);
    }
    EXPECT_FALSE(flipSinglePagePlacement(6, 0.5f, frame));
    EXPECT_FALSE(flipSinglePagePlacement(-1, 0.5f, frame));
}

TEST(PageTransitionGeometry, FlipDoublePageSwitchesToTheBackAtHalfWay) {
    const gfx::Size host(768, 1024);
    const Rect front(384, 10, 384, 500), back(0, 30, 384, 500);
    const struct {
        int code;
        float t;
        bool back;
        Point anchor, position;
        RotationAxis axis;
        double angle;
    } cases[] = {
        {1, 0.49f, false, {0, 0}, {384, 10}, {0, 1, 0}, -0.49 * kPi},  // the right page folds up
        {1, 0.5f, true, {1, 0}, {384, 30}, {0, 1, 0}, kPi / 2},         // the back unfolds on the left
        {1, 1.0f, true, {1, 0}, {384, 30}, {0, 1, 0}, 0},
        {0, 0.25f, false, {1, 0}, {384, 10}, {0, 1, 0}, kPi / 4},
        {0, 0.75f, true, {0, 0}, {384, 30}, {0, 1, 0}, 1.75 * kPi},
        {2, 0.25f, false, {0, 1}, {384, 512}, {-1, 0, 0}, kPi / 4},
        {2, 1.0f, true, {0, 0}, {0, 512}, {-1, 0, 0}, 2 * kPi},
        {3, 0.25f, false, {0, 0}, {384, 512}, {-1, 0, 0}, -kPi / 4},
        {3, 0.75f, true, {0, 1}, {384, 512}, {-1, 0, 0}, kPi / 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << c.code << " t " << c.t);
        auto p = flipDoublePagePlacement(c.code, c.t, host, front, back);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->back, c.back);
        EXPECT_EQ(p->anchorPoint, c.anchor);
        EXPECT_EQ(p->position, c.position);
        EXPECT_EQ(p->axis, c.axis);
        EXPECT_NEAR(p->angle, c.angle, 1e-5);
    }
    EXPECT_FALSE(flipDoublePagePlacement(4, 0.5f, host, front, back));
}

// Leaving codes (0, 1, 4) fade as 1 - t and arriving codes (2, 3, 5) fade as t. Slides move by t
// times the host's width or height. Code 0 at 0.5 gives 160 + 160 = 320. Code 2 at 0 gives 160 +
// 320 = 480. Code 4 at 0.25 gives 240 + 120 = 360. Code 5 at 0.25 gives 240 - 0.75 * 480 = -120.
TEST(PageTransitionGeometry, FadeAndSlide) {
    const Point rest(160, 240);
    const gfx::Size host(320, 480);
    const struct {
        int code;
        float t;
        double fadeOpacity;
        Point slidePosition;
    } cases[] = {
        {0, 0.5f, 0.5, {320, 240}},   // leaves to the right
        {1, 0.5f, 0.5, {0, 240}},     // leaves to the left
        {1, 1.0f, 0.0, {-160, 240}},
        {2, 0.0f, 0.0, {480, 240}},   // arrives from the right
        {3, 0.5f, 0.5, {0, 240}},     // arrives from the left
        {3, 1.0f, 1.0, {160, 240}},
        {4, 0.25f, 0.75, {160, 360}},  // leaves downward
        {5, 0.25f, 0.25, {160, -120}},  // arrives from above
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << c.code << " t " << c.t);
        auto fade = fadePlacement(c.code, c.t, rest, 0.0, 1.0);
        ASSERT_TRUE(fade);
        EXPECT_NEAR(fade->opacity, c.fadeOpacity, 1e-6);
        EXPECT_EQ(fade->position, rest) << "a fade does not move";
        auto slide = slidePlacement(c.code, c.t, rest, host, 0.0, 1.0);
        ASSERT_TRUE(slide);
        EXPECT_NEAR(slide->opacity, c.fadeOpacity, 1e-6);
        EXPECT_NEAR(slide->position.x, c.slidePosition.x, 1e-4);
        EXPECT_NEAR(slide->position.y, c.slidePosition.y, 1e-4);
    }
    EXPECT_FALSE(fadePlacement(6, 0.5f, rest, 0, 1));
    EXPECT_FALSE(slidePlacement(6, 0.5f, rest, host, 0, 1));

    // A spread rests at half its container, which reaches to the taller page's bottom.
    EXPECT_EQ(spreadContainerFrame(Rect(0, 0, 101, 150), Rect(101, 0, 100, 181)), Rect(0, 0, 201, 181));
    // The 201 by 181 container's exact centre is (100.5, 90.5), and the expectation (100, 90)
    // drops the fractions. A single page rests at its own centre: (10 + 50, 20 + 75).
    EXPECT_EQ(spreadRestingCenter(Rect(0, 0, 101, 150), Rect(101, 0, 100, 181)), Point(100, 90));
    EXPECT_EQ(restingCenter(Rect(10, 20, 100, 150)), Point(60, 95));
}

// Fade and slide take no vertical flag. Left to right, a forward turn leaves to the left (1) and a
// backward turn arrives from the left (3). Right to left, the sides swap (0 and 2).
TEST(PageTransitionGeometry, CodesForEachTurn) {
    const struct {
        bool forward;
        int direction;
        bool vertical;
        int flipSingle, flipDouble, fadeSlide;
    } cases[] = {
        {true, 0, false, 1, 1, 1},  {false, 0, false, 0, 0, 3},  // left-to-right book
        {true, 1, false, 2, 0, 0},  {false, 1, false, 3, 1, 2},  // right-to-left book
        {true, 0, true, 5, 3, 1},   {false, 1, true, 4, 2, 2},   // pages running vertically
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.forward << " " << c.direction << " " << c.vertical);
        EXPECT_EQ(flipSinglePageAnimation(c.forward, c.direction, c.vertical), c.flipSingle);
        EXPECT_EQ(flipDoublePageAnimation(c.forward, c.direction, c.vertical), c.flipDouble);
        EXPECT_EQ(fadeSlidePageAnimation(c.forward, c.direction), c.fadeSlide);
    }
}

// ---- on screen, frame by frame ----

// Hears finished pages and checks that the page's layer is still shown, at its end, when told.
struct Finish : PageTransitionDelegate {
    // Records whether the page's layer is still in the host's layer at the moment of the report,
    // then runs the optional hook so a case can check the end state before the layer goes.
    void pageTransitionViewDidFinishAnimationPage(PageTransitionView& view,
                                                  const std::shared_ptr<PageTransitionPage>& page) override {
        finished.push_back(page);
        layerStillShown.push_back(page->pageLayer()->superlayer() == &view.layer());
        if (onFinish) onFinish(*page);
    }
    std::vector<std::shared_ptr<PageTransitionPage>> finished;
    std::vector<bool> layerStillShown;
    std::function<void(PageTransitionPage&)> onFinish;
};

class PageTransitionScreenTest : public readertest::ScreenTest {
protected:
    // The transition view covers the whole window and reports to `finish`.
    void SetUp() override {
        ScreenTest::SetUp();
        const Rect b = window->bounds();
        transitionView = std::make_shared<PageTransitionView>(b, &finish);
        window->addSubview(transitionView);
        host->runUntilIdle();
    }
    void TearDown() override {
        transitionView.reset();
        ScreenTest::TearDown();
    }
    // Frames until the page is reported (at most 2 s of them); how many it took.
    int runToEnd() {
        // At 60 frames a second, 120 frames is 2 s. A transition that never reports ends the loop
        // and returns 120, which then fails the frame-count checks.
        const std::size_t before = finish.finished.size();
        int frames = 0;
        while (finish.finished.size() == before && frames < 120) {
            host->advanceFrames(1);
            ++frames;
        }
        return frames;
    }

    Finish finish;
    std::shared_ptr<PageTransitionView> transitionView;
};

// An m34 of -0.0005 is the perspective term, equal to -1/2000, which the host applies to every
// page layer as a sublayer transform. Before any transition there is no display link and no page.
TEST_F(PageTransitionScreenTest, TheHostSeesItsPagesInPerspective) {
    EXPECT_TRUE(nearTransform(transitionView->layer().sublayerTransform(), PageTransitionView::getProjectionMatrix()));
    EXPECT_DOUBLE_EQ(PageTransitionView::getProjectionMatrix().m34, -0.0005);
    EXPECT_FALSE(transitionView->displayLink());
    EXPECT_EQ(transitionView->getNumberOfPagesInTransition(), 0);
}

TEST_F(PageTransitionScreenTest, EveryTransitionStepsToItsEndAndReportsOnce) {
    const Rect left(0, 40, 160, 240), right(160, 40, 160, 240), page(20, 40, 280, 400);
    auto single = [&](std::uint32_t c = kOld) { return readertest::colourPage(page, c); };
    struct Case {
        std::string name;
        std::function<std::shared_ptr<PageTransitionPage>()> make;
        double duration;
        // The end state, checked while the delegate is told.
        std::function<void(const ui::Layer&)> atEnd;
        // Half way (progress 0.5): checked on the frame that reaches it.
        std::function<void(const ui::Layer&)> halfWay;
    };
    auto opacityIs = [](double o) { return [o](const ui::Layer& l) { EXPECT_NEAR(l.opacity(), o, 1e-6); }; };
    auto placed = [](Point position, double opacity) {
        return [=](const ui::Layer& l) {
            EXPECT_NEAR(l.position().x, position.x, 1e-4);
            EXPECT_NEAR(l.position().y, position.y, 1e-4);
            EXPECT_NEAR(l.opacity(), opacity, 1e-6);
        };
    };
    auto turned = [](double angle, RotationAxis axis, Point anchor) {
        return [=](const ui::Layer& l) {
            EXPECT_TRUE(nearTransform(l.transform(), rotation(angle, axis.x, axis.y, axis.z))) << angle;
            EXPECT_EQ(l.anchorPoint(), anchor);
        };
    };
    std::shared_ptr<AsyncImageView> front, back;
    // Captures `front` and `back` by reference, because each case's make() assigns them only when
    // it is called, after this lambda is built.
    auto spreadShows = [&](bool showsBack, double angle, Point anchor) {
        return [&, showsBack, angle, anchor](const ui::Layer& l) {
            EXPECT_EQ(l.contents(), showsBack ? back->image() : front->image());
            EXPECT_TRUE(nearTransform(l.transform(), rotation(angle, 0, 1, 0))) << angle;
            EXPECT_EQ(l.anchorPoint(), anchor);
        };
    };
    const RotationAxis y{0, 1, 0}, x{-1, 0, 0};
    // Slides travel by this width: forward left to right ends at 160 - 320, and half way is 160 -
    // 160.
    const double w = 320;  // the host's width
    // Single pages rest at (20 + 140, 40 + 200) = (160, 240). Spreads rest at y 140, half of 280,
    // the pages' bottom edge (40 + 240). Durations are 0.3 s for flips, fades and double slides,
    // 0.4 s for a spread's sheet, and 0.2 s for single slides.
    const Case cases[] = {
        // flip, one page: forward and backward in both directions, and vertically
        {"flip single, forward, left-to-right", [&] { return std::make_shared<PageTransitionFlipSinglePage>(single(), 1); },
         0.3, turned(-kPi / 2, y, {0, 0}), turned(-kPi / 4, y, {0, 0})},
        {"flip single, backward, left-to-right", [&] { return std::make_shared<PageTransitionFlipSinglePage>(single(), 0); },
         0.3, turned(0, y, {0, 0}), turned(-kPi / 4, y, {0, 0})},
        {"flip single, forward, right-to-left", [&] { return std::make_shared<PageTransitionFlipSinglePage>(single(), 2); },
         0.3, turned(kPi / 2, y, {1, 0}), turned(kPi / 4, y, {1, 0})},
        {"flip single, backward, right-to-left", [&] { return std::make_shared<PageTransitionFlipSinglePage>(single(), 3); },
         0.3, turned(0, y, {1, 0}), turned(kPi / 4, y, {1, 0})},
        {"flip single, forward, vertical", [&] { return std::make_shared<PageTransitionFlipSinglePage>(single(), 5); },
         0.3, turned(-kPi / 2, x, {0, 0}), turned(-kPi / 4, x, {0, 0})},
        {"flip single, backward, vertical", [&] { return std::make_shared<PageTransitionFlipSinglePage>(single(), 4); },
         0.3, turned(0, x, {0, 0}), turned(-kPi / 4, x, {0, 0})},
        // flip, a sheet of a spread
        {"flip double, forward, left-to-right",
         [&] {
             // Forward left to right turns the right page over onto the left. It ends showing the
             // back, hung on its right edge at angle 0, and half way it shows the back at pi/2.
             front = readertest::colourPage(right, kOld), back = readertest::colourPage(left, kBack);
             return std::make_shared<PageTransitionFlipDoublePage>(front, back, 1);
         },
         0.4, spreadShows(true, 0, {1, 0}), spreadShows(true, kPi / 2, {1, 0})},
        {"flip double, forward, right-to-left",
         [&] {
             // A spread is the same with the pages swapped and code 0. The sheet ends at 2pi, hung
             // on its left edge, and half way it shows the back at 1.5pi.
             front = readertest::colourPage(left, kOld), back = readertest::colourPage(right, kBack);
             return std::make_shared<PageTransitionFlipDoublePage>(front, back, 0);
         },
         0.4, spreadShows(true, 2 * kPi, {0, 0}), spreadShows(true, 1.5 * kPi, {0, 0})},
        {"flip double, backward, left-to-right",
         [&] {
             front = readertest::colourPage(left, kOld), back = readertest::colourPage(right, kBack);
             return std::make_shared<PageTransitionFlipDoublePage>(front, back, 0);
         },
         0.4, spreadShows(true, 2 * kPi, {0, 0}), spreadShows(true, 1.5 * kPi, {0, 0})},
        {"flip double, backward, right-to-left",
         [&] {
             front = readertest::colourPage(right, kOld), back = readertest::colourPage(left, kBack);
             return std::make_shared<PageTransitionFlipDoublePage>(front, back, 1);
         },
         0.4, spreadShows(true, 0, {1, 0}), spreadShows(true, kPi / 2, {1, 0})},
        // fade
        {"fade single, forward, left-to-right", [&] { return std::make_shared<PageTransitionFadeSinglePage>(single(), 1); },
         0.3, placed({160, 240}, 0), opacityIs(0.5)},
        {"fade single, backward, left-to-right", [&] { return std::make_shared<PageTransitionFadeSinglePage>(single(), 3); },
         0.3, placed({160, 240}, 1), opacityIs(0.5)},
        {"fade single, forward, right-to-left", [&] { return std::make_shared<PageTransitionFadeSinglePage>(single(), 0); },
         0.3, placed({160, 240}, 0), opacityIs(0.5)},
        {"fade single, backward, right-to-left", [&] { return std::make_shared<PageTransitionFadeSinglePage>(single(), 2); },
         0.3, placed({160, 240}, 1), opacityIs(0.5)},
        {"fade double, forward",
         [&] {
             return std::make_shared<PageTransitionFadeDoublePage>(readertest::colourPage(left, kOld),
                                                                   readertest::colourPage(right, kBack), 1);
         },
         0.3, placed({160, 140}, 0), opacityIs(0.5)},
        {"fade double, backward",
         [&] {
             return std::make_shared<PageTransitionFadeDoublePage>(readertest::colourPage(left, kOld),
                                                                   readertest::colourPage(right, kBack), 3);
         },
         0.3, placed({160, 140}, 1), opacityIs(0.5)},
        // slide
        {"slide single, forward, left-to-right", [&] { return std::make_shared<PageTransitionSlideSinglePage>(single(), 1); },
         0.2, placed({160 - w, 240}, 0), placed({160 - w / 2, 240}, 0.5)},
        {"slide single, backward, left-to-right", [&] { return std::make_shared<PageTransitionSlideSinglePage>(single(), 3); },
         0.2, placed({160, 240}, 1), placed({160 - w / 2, 240}, 0.5)},
        {"slide single, forward, right-to-left", [&] { return std::make_shared<PageTransitionSlideSinglePage>(single(), 0); },
         0.2, placed({160 + w, 240}, 0), placed({160 + w / 2, 240}, 0.5)},
        {"slide single, backward, right-to-left", [&] { return std::make_shared<PageTransitionSlideSinglePage>(single(), 2); },
         0.2, placed({160, 240}, 1), placed({160 + w / 2, 240}, 0.5)},
        {"slide double, forward, right-to-left",
         [&] {
             return std::make_shared<PageTransitionSlideDoublePage>(readertest::colourPage(left, kOld),
                                                                    readertest::colourPage(right, kBack), 0);
         },
         0.3, placed({160 + w, 140}, 0), placed({160 + w / 2, 140}, 0.5)},
        {"slide double, backward, left-to-right",
         [&] {
             return std::make_shared<PageTransitionSlideDoublePage>(readertest::colourPage(left, kOld),
                                                                    readertest::colourPage(right, kBack), 3);
         },
         0.3, placed({160, 140}, 1), placed({160 - w / 2, 140}, 0.5)},
    };
    // `onFinish` is replaced for each case so the end state is checked against that case's
    // expectations while the delegate is told.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto page = c.make();
        EXPECT_DOUBLE_EQ(page->duration(), c.duration);
        finish.onFinish = [&](PageTransitionPage& p) { c.atEnd(*p.pageLayer()); };
        // Adding a transition starts a display link and puts the page's layer into the host's
        // layer.
        transitionView->addTransition(page);
        EXPECT_TRUE(transitionView->displayLink());
        EXPECT_EQ(page->pageLayer()->superlayer(), &transitionView->layer());

        // Half the duration in whole frames, then the rest frame by frame.
        const int half = int(std::lround(c.duration * 60 / 2));
        // Half the duration in frames: 0.3 s gives 9, 0.4 s gives 12 and 0.2 s gives 6.
        host->advanceFrames(half);
        ASSERT_TRUE(finish.finished.empty()) << "not before its time";
        c.halfWay(*page->pageLayer());
        const int rest = runToEnd();
        ASSERT_EQ(finish.finished.size(), 1u);
        EXPECT_EQ(finish.finished[0], page);
        EXPECT_TRUE(finish.layerStillShown[0]) << "told before the layer goes";
        // The frame at the duration, or the next one (whichever first lies past it on the clock).
        const int due = int(std::lround(c.duration * 60));
        // For example, 0.3 s is due at frame 18, and either 18 or 19 is accepted.
        EXPECT_GE(half + rest, due);
        EXPECT_LE(half + rest, due + 1);
        // Once reported, the layer is gone, no page remains and the display link has stopped.
        EXPECT_EQ(page->pageLayer()->superlayer(), nullptr);
        EXPECT_EQ(transitionView->getNumberOfPagesInTransition(), 0);
        EXPECT_FALSE(transitionView->displayLink());

        // Ten more frames must bring no second report. The lists are then cleared for the next
        // case.
        host->advanceFrames(10);
        EXPECT_EQ(finish.finished.size(), 1u) << "told once";
        finish.finished.clear();
        finish.layerStillShown.clear();
    }
}

// The sheet lasts 0.4 s. Eleven frames is 0.183 s, still before half way, so the front shows. The
// twelfth frame reaches 0.2 s and swaps to the back. Both faces hang on x 160, where the front's
// left edge meets the back's right edge.
TEST_F(PageTransitionScreenTest, ASheetTurnsOverAtHalfWayStillOnTheSpine) {
    auto front = readertest::colourPage(Rect(160, 40, 160, 240), kOld);
    auto back = readertest::colourPage(Rect(0, 40, 160, 240), kBack);
    auto sheet = std::make_shared<PageTransitionFlipDoublePage>(front, back, 1);
    transitionView->addTransition(sheet);
    const ui::Layer& layer = *sheet->pageLayer();
    host->advanceFrames(11);  // 0.183 of 0.4 s
    EXPECT_EQ(layer.contents(), front->image());
    EXPECT_EQ(layer.anchorPoint(), Point(0, 0)) << "the front hangs on its left edge, the spine";
    host->advanceFrames(1);  // 0.2 s: half way
    EXPECT_EQ(layer.contents(), back->image());
    EXPECT_EQ(layer.anchorPoint(), Point(1, 0)) << "the back hangs on its right edge, the same spine";
    EXPECT_EQ(layer.position(), Point(160, 40));
    // Cancelled so nothing is left running into teardown.
    transitionView->cancel();
}

// The flip lasts 0.3 s and the slide 0.2 s. After 12 + 7 = 19 frames the flip is at 0.317 s and
// done, while the slide is at 0.117 s. Six more frames put the slide at 0.217 s, past its 0.2 s.
// The display link stops only once no page remains.
TEST_F(PageTransitionScreenTest, PagesMoveOnTheirOwnClocks) {
    const Rect page(20, 40, 280, 400);
    auto first = std::make_shared<PageTransitionFlipSinglePage>(readertest::colourPage(page, kOld), 1);
    auto second = std::make_shared<PageTransitionSlideSinglePage>(readertest::colourPage(page, kNew), 1);
    transitionView->addTransition(first);
    host->advanceFrames(12);  // 0.2 s
    transitionView->addTransition(second);
    EXPECT_EQ(transitionView->getNumberOfPagesInTransition(), 2);
    EXPECT_EQ(transitionView->layer().sublayers().back(), second->pageLayer()) << "on top of the earlier one";
    // Code 1 leaves, so at progress 0 the page is fully opaque.
    EXPECT_EQ(second->pageLayer()->opacity(), 1.0) << "drawn at its start";

    host->advanceFrames(7);  // 0.317 s for the first, 0.117 s for the second
    ASSERT_EQ(finish.finished.size(), 1u);
    EXPECT_EQ(finish.finished[0], first);
    EXPECT_EQ(transitionView->getNumberOfPagesInTransition(), 1);
    EXPECT_TRUE(transitionView->displayLink());
    host->advanceFrames(6);
    ASSERT_EQ(finish.finished.size(), 2u);
    EXPECT_EQ(finish.finished[1], second);
    EXPECT_FALSE(transitionView->displayLink());
}

TEST_F(PageTransitionScreenTest, CancelEndsEverythingWithoutAWord) {
    const Rect page(20, 40, 280, 400);
    auto a = std::make_shared<PageTransitionFadeSinglePage>(readertest::colourPage(page, kOld), 1);
    auto b = std::make_shared<PageTransitionFadeSinglePage>(readertest::colourPage(page, kOld), 1);
    transitionView->addTransition(a);
    transitionView->addTransition(b);
    host->advanceFrames(3);
    // Cancelling drops both pages and their layers and stops the display link, without telling the
    // delegate.
    transitionView->cancel();
    EXPECT_EQ(transitionView->getNumberOfPagesInTransition(), 0);
    EXPECT_TRUE(transitionView->layer().sublayers().empty());
    EXPECT_FALSE(transitionView->displayLink());
    host->advanceFrames(30);
    EXPECT_TRUE(finish.finished.empty());

    auto c = std::make_shared<PageTransitionFadeSinglePage>(readertest::colourPage(page, kOld), 3);
    transitionView->addTransition(c);
    // A transition added after a cancel starts a fresh display link.
    EXPECT_TRUE(transitionView->displayLink()) << "a new display link";
    runToEnd();
    ASSERT_EQ(finish.finished.size(), 1u);
    EXPECT_EQ(finish.finished[0], c);
}

// A 5 s jump before the first frame holds progress at 1. That frame draws opacity 0 and reports in
// the same step.
TEST_F(PageTransitionScreenTest, ProgressStaysWithinItsBoundsWhenTheClockJumps) {
    const Rect page(20, 40, 280, 400);
    auto late = std::make_shared<PageTransitionFadeSinglePage>(readertest::colourPage(page, kOld), 1);
    finish.onFinish = [](PageTransitionPage& p) { EXPECT_EQ(p.pageLayer()->opacity(), 0.0) << "drawn at 1 first"; };
    transitionView->addTransition(late);
    host->clock()->advance(5.0);
    host->advanceFrames(1);
    ASSERT_EQ(finish.finished.size(), 1u) << "a late frame draws the end and finishes in the same frame";

    auto early = std::make_shared<PageTransitionSlideSinglePage>(readertest::colourPage(page, kOld), 3);
    transitionView->addTransition(early);
    // Setting the clock 10 s back holds progress at 0. For code 3, which arrives from the left,
    // that means opacity 0 and x 160 - 320.
    host->clock()->set(host->now() - 10.0);
    transitionView->stepAnimation();
    EXPECT_EQ(early->pageLayer()->opacity(), 0.0) << "progress 0, not below";
    EXPECT_NEAR(early->pageLayer()->position().x, 160 - 320, 1e-6);
    // progressAt holds any time outside the duration to 0 or 1.
    EXPECT_EQ(early->progressAt(early->startTime() + 99), 1.0f);
    EXPECT_EQ(early->progressAt(early->startTime() - 99), 0.0f);
    transitionView->cancel();
}

}  // namespace
}  // namespace pagetransitiontest
