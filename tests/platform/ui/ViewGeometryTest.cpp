/*
 * Tests view geometry, hierarchy and layout. It checks autoresizing masks,
 * frame/bounds/center/transform relations, point and rect conversion between views and windows,
 * subview ordering kept in step with layers, move hooks, and when deferred layout runs. Most tests
 * build a host first, then small view trees of shared pointers, drive them through setters and
 * compare frames with the tolerant helpers below. Tests that need the end of a run-loop turn use
 * uitest::Screen and call runUntilIdle so that deferred layout runs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "UiTestHelpers.h"
#include "fnd/RunLoop.h"
#include "ui/Compositor.h"
#include "ui/View.h"
#include "ui/Window.h"

using gfx::Point;
using gfx::Rect;
using gfx::Size;
using namespace ui;

namespace {

::testing::AssertionResult rectNear(const Rect& a, const Rect& b, double eps = 1e-3) {
    // Passes only if all four components differ by less than eps; the failure message prints both
    // rects so a wrong case in a table can be read off directly.
    if (std::fabs(a.origin.x - b.origin.x) < eps && std::fabs(a.origin.y - b.origin.y) < eps &&
        std::fabs(a.size.width - b.size.width) < eps && std::fabs(a.size.height - b.size.height) < eps)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.origin.x << ", " << a.origin.y << ", " << a.size.width << ", "
                                         << a.size.height << ") vs (" << b.origin.x << ", " << b.origin.y << ", "
                                         << b.size.width << ", " << b.size.height << ")";
}

::testing::AssertionResult pointNear(const Point& a, const Point& b, double eps = 1e-6) {
    // The default tolerance is much tighter than rectNear's, since the points checked here only go
    // through one or two transforms.
    if (std::fabs(a.x - b.x) < eps && std::fabs(a.y - b.y) < eps) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ") vs (" << b.x << ", " << b.y << ")";
}

}  // namespace

// Parent 100 x 100 grows to the given size; the child starts at (10, 20, 30, 40), so its right
// margin is 60 and its bottom margin 40. Flexible parts share the change in proportion to their
// lengths.
TEST(Autoresizing, MasksTable) {
    host::HeadlessHost host;
    struct Case {
        unsigned mask;
        Size parent;
        Rect expected;
    };
    // One-letter aliases keep each table row on one line; rows combine them with bitwise or.
    const unsigned L = kAutoresizingFlexibleLeftMargin, W = kAutoresizingFlexibleWidth,
                   R = kAutoresizingFlexibleRightMargin, T = kAutoresizingFlexibleTopMargin,
                   H = kAutoresizingFlexibleHeight, B = kAutoresizingFlexibleBottomMargin;
    // Growth is 100 in width and 50 in height, shared among the flexible parts by their lengths.
    // For L|W, the left margin 10 and width 30 total 40, so x gains 25 to reach 35 and the width
    // gains 75 to reach 105. For H|B, height 40 and bottom margin 40 split 50, so the height
    // becomes 65. When shrinking to 50 wide with L|W|R, the -50 spreads over 10+30+60, giving x 5
    // and width 15.
    const Case cases[] = {
        {kAutoresizingNone, {200, 150}, {10, 20, 30, 40}},
        {W, {200, 150}, {10, 20, 130, 40}},
        {L, {200, 150}, {110, 20, 30, 40}},
        {R, {200, 150}, {10, 20, 30, 40}},
        {L | R, {200, 150}, {10 + 100.0 * 10 / 70, 20, 30, 40}},
        {L | W, {200, 150}, {35, 20, 105, 40}},
        {W | R, {200, 150}, {10, 20, 30 + 100.0 / 3, 40}},
        {L | W | R, {200, 150}, {20, 20, 60, 40}},
        {H, {200, 150}, {10, 20, 30, 90}},
        {T, {200, 150}, {10, 70, 30, 40}},
        {T | B, {200, 150}, {10, 20 + 50.0 * 20 / 60, 30, 40}},
        {H | B, {200, 150}, {10, 20, 30, 65}},
        {W | H, {200, 150}, {10, 20, 130, 90}},
        {L | B, {200, 150}, {110, 20, 30, 40}},
        // Shrinking: the width gives up what it has and stops at zero.
        {W, {50, 100}, {10, 20, 0, 40}},
        {L | W | R, {50, 100}, {5, 20, 15, 40}},
        {B, {100, 60}, {10, 20, 30, 40}},
    };
    // Each case builds a fresh parent and child, so no resize carries over from an earlier row.
    for (const Case& c : cases) {
        auto parent = std::make_shared<View>(Rect(0, 0, 100, 100));
        auto child = std::make_shared<View>(Rect(10, 20, 30, 40));
        child->setAutoresizingMask(c.mask);
        parent->addSubview(child);
        // The parent is resized through setFrame here; the next test shows that setBounds also
        // drives autoresizing.
        parent->setFrame(Rect(0, 0, c.parent.width, c.parent.height));
        EXPECT_TRUE(rectNear(child->frame(), c.expected)) << "mask " << c.mask;
    }
}

// With both margins zero they grow equally: the 100 extra width splits 50/50, so the child's x
// becomes 50. The child's height grows by 200, and the grandchild's flexible height follows it
// from 80 to 280.
TEST(Autoresizing, ZeroMarginsShareEquallyAndNestedViewsFollow) {
    host::HeadlessHost host;
    auto parent = std::make_shared<View>(Rect(0, 0, 100, 100));
    auto child = std::make_shared<View>(Rect(0, 0, 100, 100));
    child->setAutoresizingMask(kAutoresizingFlexibleLeftMargin | kAutoresizingFlexibleRightMargin |
                               kAutoresizingFlexibleHeight);
    auto grandchild = std::make_shared<View>(Rect(10, 10, 80, 80));
    grandchild->setAutoresizingMask(kAutoresizingFlexibleHeight);
    parent->addSubview(child);
    child->addSubview(grandchild);
    parent->setBounds(Rect(0, 0, 200, 300));
    EXPECT_TRUE(rectNear(child->frame(), Rect(50, 0, 100, 300)));
    EXPECT_TRUE(rectNear(grandchild->frame(), Rect(10, 10, 80, 280)));

    // Switched off on the parent: nothing moves.
    parent->setAutoresizesSubviews(false);
    // With autoresizing off on the parent, the child keeps its 300-high frame even though the
    // parent shrinks back.
    parent->setBounds(Rect(0, 0, 100, 100));
    EXPECT_TRUE(rectNear(child->frame(), Rect(50, 0, 100, 300)));
}

// The center of (10, 20, 100, 50) is (60, 45). A 40x20 bounds size kept about center (100, 100)
// gives origin (80, 90). Scaling by (2, 3) makes the frame 80x60 about the same center, so (60,
// 70). Setting a 160x120 frame then divides by the scale, giving bounds 80x40.
TEST(ViewGeometry, FrameBoundsCenterAndTransform) {
    host::HeadlessHost host;
    auto v = std::make_shared<View>(Rect(10, 20, 100, 50));
    EXPECT_EQ(v->center(), Point(60, 45));
    EXPECT_EQ(v->bounds(), Rect(0, 0, 100, 50));
    v->setCenter(Point(100, 100));
    EXPECT_EQ(v->frame(), Rect(50, 75, 100, 50));
    v->setBounds(Rect(5, 5, 40, 20));  // size about the centre; origin shifts the content only
    EXPECT_EQ(v->frame(), Rect(80, 90, 40, 20));
    v->setTransform(gfx::AffineTransform::makeScale(2, 3));
    EXPECT_TRUE(rectNear(v->frame(), Rect(60, 70, 80, 60)));
    EXPECT_EQ(v->bounds(), Rect(5, 5, 40, 20));
    // A frame set under a transform keeps the transform and scales the bounds.
    v->setFrame(Rect(0, 0, 160, 120));
    EXPECT_TRUE(rectNear(v->frame(), Rect(0, 0, 160, 120)));
    EXPECT_TRUE(rectNear(v->bounds(), Rect(5, 5, 80, 40)));
}

// The child's bounds point (0, 0) lies (-50, -25) from its center (150, 125). A quarter turn maps
// that to (25, -50), which is (175, 75) in the parent. The window adds the parent's origin (20,
// 30) and subtracts its bounds origin (10, 0), giving (185, 105).
TEST(ViewGeometry, ConvertsThroughTransformsAndBoundsOrigins) {
    uitest::Screen screen;
    auto parent = std::make_shared<View>(Rect(20, 30, 200, 200));
    parent->setBounds(Rect(10, 0, 200, 200));  // content scrolled 10 points left
    auto child = std::make_shared<View>(Rect(100, 100, 100, 50));
    screen.window->addSubview(parent);
    parent->addSubview(child);
    child->setTransform(gfx::AffineTransform::makeRotation(M_PI / 2));

    // The child's top-left corner turns a quarter round its centre (150, 125).
    EXPECT_TRUE(pointNear(child->convertPointTo(Point(0, 0), parent.get()), Point(175, 75)));
    EXPECT_TRUE(pointNear(parent->convertPointTo(Point(175, 75), child.get()), Point(0, 0)));
    EXPECT_TRUE(pointNear(child->convertPointFrom(Point(175, 75), parent.get()), Point(0, 0)));
    EXPECT_TRUE(rectNear(child->convertRectTo(child->bounds(), parent.get()), Rect(125, 75, 50, 100)));
    EXPECT_TRUE(rectNear(child->frame(), Rect(125, 75, 50, 100)));
    // Up to the window: the parent's origin adds, its bounds origin subtracts.
    EXPECT_TRUE(pointNear(child->convertPointTo(Point(0, 0), nullptr), Point(175 + 20 - 10, 75 + 30)));
    EXPECT_TRUE(pointNear(child->convertPointFrom(Point(185, 105), nullptr), Point(0, 0)));

    // Between siblings, one of them scaled.
    auto sibling = std::make_shared<View>(Rect(0, 0, 50, 50));
    // In the parent, (175, 75) less the sibling's center (25, 25) and divided by its scale 2 gives
    // (75, 25). Adding the sibling's bounds center (25, 25) gives (100, 50).
    sibling->setTransform(gfx::AffineTransform::makeScale(2, 2));  // frame (-25, -25, 100, 100)
    parent->addSubview(sibling);
    Point p = child->convertPointTo(Point(0, 0), sibling.get());
    EXPECT_TRUE(pointNear(p, Point((175 + 25) / 2.0, (75 + 25) / 2.0)));
    EXPECT_TRUE(pointNear(sibling->convertPointTo(p, child.get()), Point(0, 0)));
}

// vb's origin is (5, 5) in window b, which is (5, 105) on screen since b sits at y 100. In window
// a, less va's origin (10, 10), that is (-5, 95).
TEST(ViewGeometry, ConvertsBetweenWindows) {
    host::HeadlessHost host;
    auto a = std::make_shared<Window>(Rect(0, 0, 320, 480));
    auto b = std::make_shared<Window>(Rect(0, 100, 320, 200));
    auto va = std::make_shared<View>(Rect(10, 10, 10, 10));
    auto vb = std::make_shared<View>(Rect(5, 5, 10, 10));
    a->addSubview(va);
    b->addSubview(vb);
    EXPECT_EQ(vb->convertPointTo(Point(0, 0), va.get()), Point(-5, 95));
    EXPECT_EQ(b->convertPointToScreen(Point(1, 2)), Point(1, 102));
}

namespace {

// Each hook appends its name and, where an argument is given, whether it was null. Tests compare
// whole logs to pin the order of the hook calls.
struct HookView : View {
    explicit HookView(std::vector<std::string>* log, std::string name) : log(log), name(std::move(name)) {}
    void willMoveToSuperview(View* s) override { log->push_back(name + " willMoveToSuperview " + (s ? "view" : "nil")); }
    void didMoveToSuperview() override { log->push_back(name + " didMoveToSuperview"); }
    void willMoveToWindow(Window* w) override { log->push_back(name + " willMoveToWindow " + (w ? "window" : "nil")); }
    void didMoveToWindow() override { log->push_back(name + " didMoveToWindow"); }
    void didAddSubview(View*) override { log->push_back(name + " didAddSubview"); }
    void willRemoveSubview(View*) override { log->push_back(name + " willRemoveSubview"); }
    void layoutSubviews() override { log->push_back(name + " layoutSubviews"); }
    std::vector<std::string>* log;
    std::string name;
};

}  // namespace

// The order lambda checks every time that the parent's layer sublayers match its subviews one for
// one. Trace: cab, bring c to the front gives abc, send b to the back gives bac, b above a gives
// abc, c below a gives cab, exchanging 0 and 2 gives bac, and re-adding b moves it last, giving
// acb.
TEST(ViewHierarchy, OrderOperationsKeepViewsAndLayersInStep) {
    host::HeadlessHost host;
    auto p = std::make_shared<View>();
    auto a = std::make_shared<View>(), b = std::make_shared<View>(), c = std::make_shared<View>();
    p->addSubview(a);
    p->addSubview(b);
    p->insertSubview(c, 0);  // c a b
    auto order = [&] {
        std::string s;
        for (auto& v : p->subviews()) s += v == a ? "a" : v == b ? "b" : v == c ? "c" : "?";
        std::string l;
        for (auto& layer : p->layer().sublayers())
            l += layer == a->layerPtr() ? "a" : layer == b->layerPtr() ? "b" : layer == c->layerPtr() ? "c" : "?";
        EXPECT_EQ(s, l) << "layers out of step with the views";
        return s;
    };
    EXPECT_EQ(order(), "cab");
    p->bringSubviewToFront(c.get());
    EXPECT_EQ(order(), "abc");
    p->sendSubviewToBack(b.get());
    EXPECT_EQ(order(), "bac");
    p->insertSubviewAbove(b, a.get());
    EXPECT_EQ(order(), "abc");
    p->insertSubviewBelow(c, a.get());
    EXPECT_EQ(order(), "cab");
    p->exchangeSubviews(0, 2);
    EXPECT_EQ(order(), "bac");
    p->addSubview(b);  // already there: moves to the front
    EXPECT_EQ(order(), "acb");
    a->removeFromSuperview();
    EXPECT_EQ(order(), "cb");
    EXPECT_EQ(a->superview(), nullptr);
    EXPECT_EQ(a->layer().superlayer(), nullptr);

    // No cycles: a view cannot become a subview of its own descendant.
    c->addSubview(a);
    // p is already a's ancestor through c, so making p a subview of a would close a loop; the call
    // leaves p without a superview.
    a->addSubview(p);
    EXPECT_EQ(p->superview(), nullptr);
    EXPECT_TRUE(a->isDescendantOfView(p.get()));
    a->setTag(7);
    // viewWithTag finds a two levels down, so the search goes beyond direct subviews; a tag no
    // view has yields null.
    EXPECT_EQ(p->viewWithTag(7), a.get());
    EXPECT_EQ(p->viewWithTag(8), nullptr);
}

// Adding into a detached parent fires only the superview hooks. Adding into the window sends
// willMoveToWindow down the tree before any didMoveToWindow, and didMoveToSuperview comes last.
// Layout waits for runUntilIdle and runs the parent before the child.
TEST(ViewHierarchy, MoveHooksAndLayoutAtTheEndOfTheTurn) {
    uitest::Screen screen;
    std::vector<std::string> log;
    auto parent = std::make_shared<HookView>(&log, "P");
    auto child = std::make_shared<HookView>(&log, "C");
    parent->addSubview(child);
    EXPECT_EQ(log, (std::vector<std::string>{"C willMoveToSuperview view", "C didMoveToSuperview", "P didAddSubview"}));
    log.clear();
    screen.window->addSubview(parent);
    EXPECT_EQ(log, (std::vector<std::string>{"P willMoveToSuperview view", "P willMoveToWindow window",
                                             "C willMoveToWindow window", "P didMoveToWindow",
                                             "C didMoveToWindow", "P didMoveToSuperview"}));
    log.clear();
    screen.host.runUntilIdle();
    EXPECT_EQ(log, (std::vector<std::string>{"P layoutSubviews", "C layoutSubviews"}));
    log.clear();
    // A size change lays out once, at the end of the turn; a move alone does not.
    parent->setFrame(Rect(0, 0, 50, 50));
    parent->setFrame(Rect(0, 0, 60, 50));
    parent->setCenter(Point(100, 100));
    EXPECT_TRUE(log.empty());
    screen.host.runUntilIdle();
    EXPECT_EQ(log, (std::vector<std::string>{"P layoutSubviews"}));
    log.clear();
    parent->setNeedsLayout();
    // layoutIfNeeded runs the pending layout at once instead of waiting for the end of the turn.
    parent->layoutIfNeeded();
    EXPECT_EQ(log, (std::vector<std::string>{"P layoutSubviews"}));
    log.clear();
    // The parent is told first, then the child's window and superview hooks run with null.
    child->removeFromSuperview();
    EXPECT_EQ(log, (std::vector<std::string>{"P willRemoveSubview", "C willMoveToSuperview nil",
                                             "C willMoveToWindow nil", "C didMoveToWindow",
                                             "C didMoveToSuperview"}));
}

namespace {
// Lays its child out over its left half.
struct HalvingView : View {
    std::shared_ptr<View> child = std::make_shared<View>();
    HalvingView() { addSubview(child); }
    // The child takes half the current width, so a 120-wide view gives a 60-wide child.
    void layoutSubviews() override { child->setFrame(Rect(0, 0, bounds().size.width / 2, 10)); }
};
}  // namespace

// Whatever comes due in the next turn (a delay-0 call, a 0-second timer, a posted task) sees the
// layout of a change made in this turn; so does a snapshot taken right after the change.
TEST(ViewLayout, WorkOfTheNextTurnSeesThisTurnsLayout) {
    uitest::Screen screen;
    auto v = std::make_shared<HalvingView>();
    screen.window->addSubview(v);
    screen.host.runUntilIdle();
    using Schedule = std::function<void(std::function<void()>)>;
    struct Case {
        const char* name;
        Schedule schedule;
    };
    int token = 0;
    std::vector<std::shared_ptr<fnd::Timer>> timers;
    const Case cases[] = {
        {"delayed call", [&](std::function<void()> f) { fnd::RunLoop::current().performAfterDelay(&token, "c", 0, f); }},
        {"timer", [&](std::function<void()> f) {
             timers.push_back(fnd::Timer::scheduled(0, false, [f](fnd::Timer&) { f(); }));
         }},
        {"posted task", [&](std::function<void()> f) { fnd::RunLoop::current().post(f); }},
    };
    // Each case adds 20, so the widths are 120, 140 and 160, and the expected child widths are 60,
    // 70 and 80.
    double width = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        width += 20;
        std::optional<Rect> seen;
        // The change is made inside a turn, as an event or a timer would make it.
        fnd::RunLoop::current().post([&, w = width] {
            v->setFrame(Rect(0, 0, w, 50));
            c.schedule([&] { seen = v->child->frame(); });
        });
        screen.host.runUntilIdle();
        // Stops the case if the scheduled work never ran during runUntilIdle.
        ASSERT_TRUE(seen);
        EXPECT_EQ(*seen, Rect(0, 0, width / 2, 10));
    }

    // This change is made outside any turn, yet after the snapshot the child already has half of
    // 40, which is 20.
    v->setFrame(Rect(0, 0, 40, 50));
    Rect covered;
    auto shot = Compositor::snapshot(v->layer(), &covered, 1);
    EXPECT_EQ(v->child->frame(), Rect(0, 0, 20, 10));
}

namespace {
struct FittingView : View {
    // The argument is ignored, so any proposed size yields 33x44.
    Size sizeThatFits(const Size&) const override { return Size(33, 44); }
};
}  // namespace

TEST(ViewGeometry, SizeToFitKeepsTheOrigin) {
    host::HeadlessHost host;
    auto v = std::make_shared<FittingView>();
    v->setFrame(Rect(5, 6, 1, 1));
    // Only the size comes from sizeThatFits; the origin (5, 6) stays.
    v->sizeToFit();
    EXPECT_EQ(v->frame(), Rect(5, 6, 33, 44));
}
