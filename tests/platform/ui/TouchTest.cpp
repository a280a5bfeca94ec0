/*
 * Tests how touches find their view and how they are delivered to it, on a headless host with no
 * real screen. Each TouchView appends one line per touch callback, and one tap count, touch
 * pointer and location per touch, to a Log that it points at but does not own. The tests drive
 * fingers through the host (touchDown, touchMove, touchUp, tap, touches) and compare the log with
 * the calls they expect. Between phases a test resets the log by assigning to it, which keeps its
 * address, so the views' pointers stay valid and indices start again at 0. The perspective test
 * also renders a snapshot, finds a red mark in it and taps where the mark is drawn.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "UiTestHelpers.h"
#include "ui/Application.h"
#include "ui/View.h"
#include "ui/Window.h"

using gfx::Point;
using gfx::Rect;
using namespace ui;

namespace touchtest {
namespace {

// Logs every touch call it gets: "<name> <phase> <count>[ tap<tapCount>]".
struct Log {
    // Gets one entry per callback, while the three vectors below get one entry per touch in that
    // callback. They line up with each other but not with this one when a call carries several
    // touches.
    std::vector<std::string> lines;
    std::vector<int> tapCounts;
    std::vector<Point> locations;
    // Kept only to compare touches by identity, to tell whether two calls carried the same touch
    // object.
    std::vector<const Touch*> touches;
};

struct TouchView : View {
    TouchView(Log* log, std::string name, Rect frame) : View(frame), log(log), name(std::move(name)) {}
    void note(const char* phase, const TouchSet& t) {
        log->lines.push_back(name + " " + phase + " " + std::to_string(t.size()));
        for (auto& touch : t) {
            log->tapCounts.push_back(touch->tapCount());
            log->touches.push_back(touch.get());
            // Given in this view's own coordinates; the point may lie outside its bounds, as
            // AFingerStaysWithTheViewItBeganOn checks.
            log->locations.push_back(touch->locationInView(this));
        }
    }
    void touchesBegan(const TouchSet& t, Event*) override { note("began", t); }
    void touchesMoved(const TouchSet& t, Event*) override { note("moved", t); }
    void touchesEnded(const TouchSet& t, Event*) override { note("ended", t); }
    void touchesCancelled(const TouchSet& t, Event*) override { note("cancelled", t); }
    // Not owned: it points at a TouchScreen's log or at a Log local to a test, which must outlive
    // the view's callbacks.
    Log* log;
    std::string name;
};

struct TouchScreen : uitest::Screen {
    // Without a parent the view goes straight on the window. A view added later sits in front of
    // its earlier siblings, as the hit tests rely on.
    std::shared_ptr<TouchView> add(const std::string& name, Rect frame, View* parent = nullptr) {
        auto v = std::make_shared<TouchView>(&log, name, frame);
        (parent ? parent : window.get())->addSubview(v);
        return v;
    }
    // Shared by every view this screen adds; tests reset it with `s.log = {}` rather than
    // replacing the screen.
    Log log;
};

using Lines = std::vector<std::string>;

TEST(HitTest, SkipsHiddenTransparentAndUntouchableViewsAndFollowsTransforms) {
    TouchScreen s;
    auto back = s.add("back", Rect(0, 0, 320, 480));
    auto front = s.add("front", Rect(100, 100, 100, 100));
    auto inner = s.add("inner", Rect(10, 10, 20, 20), front.get());
    // The event is null because the test only asks which view is found; no touch is delivered.
    auto hit = [&](Point p) { return s.window->hitTest(p, nullptr); };
    // Window (115, 115) is (15, 15) in front, which is inside inner's (10..30) square.
    EXPECT_EQ(hit(Point(115, 115)), inner.get());
    EXPECT_EQ(hit(Point(150, 150)), front.get());
    EXPECT_EQ(hit(Point(50, 50)), back.get());
    // Subviews outside their superview's bounds are not found through it.
    auto outside = s.add("outside", Rect(150, 150, 20, 20), front.get());
    // outside spans window (250..270), past front's edge at 200, so the point falls through to
    // back.
    EXPECT_EQ(hit(Point(260, 260)), back.get());

    // Each variant sets all three properties, so exactly one of hidden, near-transparent or not
    // interactive blocks front at a time.
    for (int variant = 0; variant < 3; ++variant) {
        front->setHidden(variant == 0);
        front->setAlpha(variant == 1 ? 0.005 : 1);
        front->setUserInteractionEnabled(variant != 2);
        EXPECT_EQ(hit(Point(115, 115)), back.get()) << "variant " << variant;
    }
    front->setUserInteractionEnabled(true);
    // Since 0.005 missed and 0.02 hits, the alpha cut-off lies above 0.005 and at or below 0.02.
    front->setAlpha(0.02);  // faint but touchable
    EXPECT_EQ(hit(Point(150, 150)), front.get());

    // Doubled in size about its centre: (50, 50) to (250, 250); inner now covers (70..110).
    front->setTransform(gfx::AffineTransform::makeScale(2, 2));
    // The scale is about front's centre (150, 150), so window p maps to 150 + (p - 150) / 2 in the
    // superview. 60 gives 105, which is (5, 5) in front and outside inner.
    EXPECT_EQ(hit(Point(60, 60)), front.get());
    // 100 maps to 125, which is (25, 25) in front and inside inner's 10..30.
    EXPECT_EQ(hit(Point(100, 100)), inner.get());
    // 40 maps to 95, which is (-5, -5) in front, so back is found.
    EXPECT_EQ(hit(Point(40, 40)), back.get());
}

// Returns t combined with a matrix that is the identity except for m34, which adds perspective to
// the turned page.
gfx::Transform3D withPerspective(const gfx::Transform3D& t, double m34) {
    gfx::Transform3D p;
    p.m34 = m34;
    return gfx::Transform3D::concat(t, p);
}

// Allows ±40 per channel on the unpremultiplied components, much looser than uitest::near's
// default of 8, so blended edge pixels of the turned mark still count.
bool close(std::uint32_t pixel, int r, int g, int b) {
    uitest::RGBA c = uitest::unpack(pixel);
    return std::abs(c.r - r) <= 40 && std::abs(c.g - g) <= 40 && std::abs(c.b - b) <= 40;
}

// Centre of the pixels of a colour in a frame, in screen points; nothing when there are none.
std::optional<Point> centreOf(const gfx::Image& img, int r, int g, int b) {
    // Sums pixel centres (x + 0.5) and divides by the count and by the image scale. At scale 2, a
    // single matching pixel at x 10 gives 10.5 / 2 = 5.25 points.
    double sx = 0, sy = 0;
    int n = 0;
    for (int y = 0; y < img.pixelHeight(); ++y)
        for (int x = 0; x < img.pixelWidth(); ++x)
            if (close(img.pixel(x, y), r, g, b)) sx += x + 0.5, sy += y + 0.5, ++n;
    if (n == 0) return std::nullopt;
    return Point(sx / n / img.scale(), sy / n / img.scale());
}

// A page shown in perspective is hit where it is drawn: a tap on the spot where a mark of the
// page is seen reaches the page at the mark's point, and a tap where the turned page no longer
// covers its old frame misses it.
TEST(HitTest, TapsLandWherePagesInPerspectiveAreSeen) {
    // Thirty degrees, in radians.
    const double turn = 30 * M_PI / 180;
    struct Case {
        const char* name;
        gfx::Point anchor;
        gfx::Transform3D pageTransform;
        gfx::Transform3D parentSublayerTransform;
    };
    // Perspective only; the fourth case applies it as the stage's sublayer transform while the
    // page itself only rotates.
    gfx::Transform3D perspectiveOnly;
    perspectiveOnly.m34 = -0.0005;
    // The anchor sets the hinge: (0, 0.5) turns about the left edge's middle and (0.5, 0) about
    // the top edge's middle.
    const Case cases[] = {
        {"turned about y", Point(0.5, 0.5), withPerspective(gfx::Transform3D::makeRotation(turn, 0, 1, 0), -0.0005), {}},
        {"turned back about y, hinged on the left", Point(0, 0.5),
         withPerspective(gfx::Transform3D::makeRotation(-turn, 0, 1, 0), -0.0005), {}},
        {"tilted about x, hinged at the top", Point(0.5, 0),
         withPerspective(gfx::Transform3D::makeRotation(turn, 1, 0, 0), -0.0005), {}},
        {"perspective from the superview", Point(0.5, 0.5), gfx::Transform3D::makeRotation(turn, 0, 1, 0),
         perspectiveOnly},
    };
    const Point mark(140, 210);  // page coordinates of the mark's centre
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TouchScreen s;
        auto stage = s.add("stage", Rect(0, 0, 320, 480));
        stage->setBackgroundColor(gfx::Color::black());
        stage->layer().setSublayerTransform(c.parentSublayerTransform);
        auto page = s.add("page", Rect(60, 90, 200, 300), stage.get());
        page->setBackgroundColor(gfx::Color(1, 1, 1));
        // A 6-point square centred on the mark. Disabling interaction makes the hit test return
        // the page itself, so the page receives the tap.
        auto dot = std::make_shared<View>(Rect(mark.x - 3, mark.y - 3, 6, 6));
        dot->setBackgroundColor(gfx::Color(1, 0, 0));
        dot->setUserInteractionEnabled(false);
        page->addSubview(dot);
        // Changing the anchor point moves the frame, so the frame is saved here and set again
        // afterwards, keeping the untransformed page at (60, 90, 200, 300).
        Rect frame = page->frame();
        page->layer().setAnchorPoint(c.anchor);
        page->setFrame(frame);
        page->layer().setTransform(c.pageTransform);
        // Lets layout and rendering settle so the snapshot shows the transformed page.
        s.host.runUntilIdle();

        gfx::ImagePtr shot = s.host.snapshot();
        ASSERT_TRUE(shot);
        auto seen = centreOf(*shot, 255, 0, 0);
        ASSERT_TRUE(seen) << "the mark is not drawn";
        // Without the turn the mark would be seen at (60 + 140, 90 + 210) = (200, 300). Requiring
        // more than 3 points of distance makes sure the transform actually matters to the tap.
        EXPECT_GT(std::hypot(seen->x - (frame.minX() + mark.x), seen->y - (frame.minY() + mark.y)), 3)
            << "the turn moved nothing: the case shows no fault";
        s.log = {};
        s.host.tap(*seen);
        // The page alone must get both phases, and nothing may reach the stage.
        ASSERT_EQ(s.log.lines, (Lines{"page began 1", "page ended 1"}));
        // The screen point must map back through the 3D transform to the mark's page coordinates,
        // within a point.
        EXPECT_NEAR(s.log.locations[0].x, mark.x, 1.0);
        EXPECT_NEAR(s.log.locations[0].y, mark.y, 1.0);

        // A spot of the old frame that the turned page leaves black.
        std::optional<Point> uncovered;
        // Walks down the old frame's left and right edges, 2 points in and every 4 points,
        // converting points to pixels by the image scale. It keeps the first spot that is drawn
        // black.
        for (double y = frame.minY() + 2; y < frame.maxY() && !uncovered; y += 4)
            for (double x : {frame.minX() + 2, frame.maxX() - 2})
                if (!uncovered && close(shot->pixel(int(x * shot->scale()), int(y * shot->scale())), 0, 0, 0))
                    uncovered = Point(x, y);
        ASSERT_TRUE(uncovered);
        s.log = {};
        s.host.tap(*uncovered);
        // The black spot belongs to the stage, so the turned page must not claim its untransformed
        // frame there.
        EXPECT_EQ(s.log.lines, (Lines{"stage began 1", "stage ended 1"}));
    }
}

// With "allow user interaction" a view in motion is hit where it is seen; without it, at the
// place it is going to (its model frame).
TEST(HitTest, AnimatedViewsAreHitAtTheirPresentationFrameWhenInteractionIsAllowed) {
    for (bool allow : {true, false}) {
        SCOPED_TRACE(allow ? "allowed" : "not allowed");
        TouchScreen s;
        auto back = s.add("back", Rect(0, 0, 320, 480));
        auto mover = s.add("mover", Rect(0, 0, 50, 50), back.get());
        s.host.runUntilIdle();
        // Linear over one second from x 0 to 200; after half a second the view is drawn at x
        // 100..150, while its model frame is already 200..250.
        View::animate(1.0, 0, kAnimationOptionCurveLinear | (allow ? kAnimationOptionAllowUserInteraction : 0u),
                      [&] { mover->setFrame(Rect(200, 0, 50, 50)); });
        s.host.advance(0.5);  // seen at x 100
        // This spot is on the drawn view; the next tap is on the model frame only.
        s.host.tap(Point(110, 20));
        s.host.tap(Point(210, 20));
        if (allow) {
            EXPECT_EQ(s.log.lines, (Lines{"mover began 1", "mover ended 1", "back began 1", "back ended 1"}));
            // 110 minus the drawn x of 100 gives 10 in the mover's coordinates.
            EXPECT_NEAR(s.log.locations[0].x, 10, 1);
        } else {
            // Without the option the drawn position is ignored: the tap at 110 falls to back, and
            // the tap at 210 finds the mover's model frame.
            EXPECT_EQ(s.log.lines, (Lines{"back began 1", "back ended 1", "mover began 1", "mover ended 1"}));
        }
    }
}

TEST(TouchDelivery, AFingerStaysWithTheViewItBeganOn) {
    TouchScreen s;
    auto a = s.add("a", Rect(0, 0, 160, 480));
    auto b = s.add("b", Rect(160, 0, 160, 480));
    // Returns an id that names this finger in later calls.
    int f = s.host.touchDown(Point(50, 50));
    s.host.touchMove(f, Point(200, 60));
    s.host.touchUp(f);
    // Moving into b does not hand the touch over; a gets every phase.
    EXPECT_EQ(s.log.lines, (Lines{"a began 1", "a moved 1", "a ended 1"}));
    // One touch object for the finger's whole life.
    ASSERT_EQ(s.log.touches.size(), 3u);
    EXPECT_EQ(s.log.touches[0], s.log.touches[1]);
    EXPECT_EQ(s.log.touches[0], s.log.touches[2]);
    // Locations are in the receiving view's coordinates, even outside it.
    EXPECT_EQ(s.log.locations.back(), Point(200, 60));
    s.log = {};
    // A move to the same point is no event.
    f = s.host.touchDown(Point(200, 10));
    s.host.touchMove(f, Point(200, 10));
    s.host.touchCancel(f);
    EXPECT_EQ(s.log.lines, (Lines{"b began 1", "b cancelled 1"}));
    // b starts at x 160, so the window point (200, 10) is (40, 10) in b.
    EXPECT_EQ(s.log.locations.front(), Point(40, 10));
}

TEST(TouchDelivery, TapCounts) {
    TouchScreen s;
    s.add("v", Rect(0, 0, 320, 480));
    auto lastTap = [&] { return s.log.tapCounts.back(); };
    s.host.tap(Point(100, 100));
    EXPECT_EQ(lastTap(), 1);
    s.host.advance(0.2);
    // Moved (5, -2) and 0.2 s after the first tap, so it counts as a second tap.
    s.host.tap(Point(105, 98));
    EXPECT_EQ(lastTap(), 2);  // double tap
    s.host.advance(0.2);
    s.host.tap(Point(100, 100));
    EXPECT_EQ(lastTap(), 3);
    s.host.advance(kMultiTapInterval + 0.05);
    s.host.tap(Point(100, 100));
    EXPECT_EQ(lastTap(), 1);  // too late
    s.host.advance(0.1);
    // Inside the time window but 100 and 200 points away, so the count starts again.
    s.host.tap(Point(200, 300));
    EXPECT_EQ(lastTap(), 1);  // too far

    // A small wobble is still a tap; a real move is not, from then on.
    s.log = {};
    s.host.advance(1);
    int f = s.host.touchDown(Point(50, 50));
    s.host.touchMove(f, Point(55, 53));
    s.host.touchUp(f);
    // A (5, 3) wobble keeps tap count 1 on began, moved and ended alike.
    EXPECT_EQ(s.log.tapCounts, (std::vector<int>{1, 1, 1}));
    s.log = {};
    s.host.advance(1);
    f = s.host.touchDown(Point(50, 50));
    s.host.touchMove(f, Point(80, 50));
    s.host.touchMove(f, Point(50, 50));
    s.host.touchUp(f);
    // After a 30-point move the count drops to 0 and stays there, even after the finger returns to
    // its start.
    EXPECT_EQ(s.log.tapCounts, (std::vector<int>{1, 0, 0, 0}));
    // Nor does a lift after a move start a double tap.
    s.host.advance(0.1);
    s.host.tap(Point(50, 50));
    // The earlier touch ended with count 0, so this tap 0.1 s later starts at 1 rather than 2.
    EXPECT_EQ(lastTap(), 1);

    // A finger held too long loses its tap count.
    s.log = {};
    s.host.advance(1);
    f = s.host.touchDown(Point(10, 10));
    s.host.advance(kTapHoldLimit + 0.1);
    s.host.touchUp(f);
    // Held past kTapHoldLimit, the touch began with count 1 and ends with 0.
    EXPECT_EQ(s.log.tapCounts, (std::vector<int>{1, 0}));
}

TEST(TouchDelivery, EventsCarryAllFingersAndStationaryOnes) {
    TouchScreen s;
    auto v = s.add("v", Rect(0, 0, 320, 480));
    v->setMultipleTouchEnabled(true);
    // Added after v and covering the same area, so it is in front and receives both fingers while
    // v receives none. It records counts from its last touchesMoved call.
    struct Spy : View {
        using View::View;
        void touchesMoved(const TouchSet& t, Event* e) override {
            moved = t.size();
            all = e->allTouches().size();
            mine = e->touchesForView(this).size();
            for (auto& x : e->allTouches())
                if (x->phase() == TouchPhase::Stationary) ++stationary;
        }
        size_t moved = 0, all = 0, mine = 0;
        int stationary = 0;
    };
    auto spy = std::make_shared<Spy>(Rect(0, 0, 320, 480));
    spy->setMultipleTouchEnabled(true);
    s.window->addSubview(spy);
    int f1 = s.host.touchDown(Point(10, 10));
    int f2 = s.host.touchDown(Point(100, 100));
    // Only f2 moves: the moved set holds 1 touch, but the event holds both fingers, with f1
    // stationary and both belonging to the spy.
    s.host.touchMove(f2, Point(120, 120));
    EXPECT_EQ(spy->moved, 1u);
    EXPECT_EQ(spy->all, 2u);
    EXPECT_EQ(spy->mine, 2u);
    EXPECT_EQ(spy->stationary, 1);
    // Two fingers lifted in one event arrive in one call.
    s.host.touches({{f1, TouchPhase::Ended, Point(10, 10)}, {f2, TouchPhase::Ended, Point(120, 120)}});
    // After one event ends both fingers, the application tracks no active touch.
    EXPECT_EQ(Application::shared().activeTouchCount(), 0u);
}

TEST(TouchDelivery, MultipleTouchOffDeliversOnlyTheFirstFinger) {
    TouchScreen s;
    auto v = s.add("v", Rect(0, 0, 320, 480));
    int f1 = s.host.touchDown(Point(10, 10));
    int f2 = s.host.touchDown(Point(100, 100));
    // With multiple touch off (the default here), the second finger's down, move and up never
    // reach v.
    s.host.touchMove(f2, Point(150, 150));
    s.host.touchUp(f2);
    s.host.touchUp(f1);
    EXPECT_EQ(s.log.lines, (Lines{"v began 1", "v ended 1"}));

    s.log = {};
    v->setMultipleTouchEnabled(true);
    f1 = s.host.touchDown(Point(10, 10));
    f2 = s.host.touchDown(Point(100, 100));
    s.host.touches({{f1, TouchPhase::Ended, Point(10, 10)}, {f2, TouchPhase::Ended, Point(100, 100)}});
    // Each touchDown is its own event, giving two began calls; the joint lift is one event, so one
    // ended call carries both touches.
    EXPECT_EQ(s.log.lines, (Lines{"v began 1", "v began 1", "v ended 2"}));

    // Two fingers coming down together on a single-touch view: only one gets through.
    s.log = {};
    v->setMultipleTouchEnabled(false);
    // newFinger only reserves ids; the next line puts both fingers down in a single event.
    int g1 = s.host.newFinger(), g2 = s.host.newFinger();
    s.host.touches({{g1, TouchPhase::Began, Point(10, 10)}, {g2, TouchPhase::Began, Point(20, 20)}});
    s.host.touches({{g1, TouchPhase::Ended, Point(10, 10)}, {g2, TouchPhase::Ended, Point(20, 20)}});
    EXPECT_EQ(s.log.lines, (Lines{"v began 1", "v ended 1"}));
}

TEST(TouchDelivery, UserInteractionOffPassesToTheViewBehind) {
    TouchScreen s;
    auto back = s.add("back", Rect(0, 0, 320, 480));
    auto front = s.add("front", Rect(0, 0, 320, 240));
    front->setUserInteractionEnabled(false);
    s.host.tap(Point(100, 100));
    EXPECT_EQ(s.log.lines, (Lines{"back began 1", "back ended 1"}));
    // Turning it off during a touch does not take the touch away.
    s.log = {};
    front->setUserInteractionEnabled(true);
    int f = s.host.touchDown(Point(100, 100));
    // Switching interaction off after the touch began does not redirect it; front keeps getting
    // its touches.
    front->setUserInteractionEnabled(false);
    s.host.touchUp(f);
    EXPECT_EQ(s.log.lines, (Lines{"front began 1", "front ended 1"}));
}

TEST(TouchDelivery, ExclusiveTouchKeepsOtherViewsOut) {
    TouchScreen s;
    auto a = s.add("a", Rect(0, 0, 160, 480));
    auto b = s.add("b", Rect(160, 0, 160, 480));
    a->setExclusiveTouch(true);
    int f1 = s.host.touchDown(Point(50, 50));
    // b is kept out while a tracks, so b logs nothing for this finger.
    int f2 = s.host.touchDown(Point(250, 50));  // b is kept out while a tracks
    s.host.touchUp(f2);
    s.host.touchUp(f1);
    EXPECT_EQ(s.log.lines, (Lines{"a began 1", "a ended 1"}));

    s.log = {};
    f2 = s.host.touchDown(Point(250, 50));  // b first
    // The rule works both ways: an exclusive view is kept out while another view tracks a touch.
    f1 = s.host.touchDown(Point(50, 50));   // then the exclusive view is kept out
    s.host.touchUp(f1);
    s.host.touchUp(f2);
    EXPECT_EQ(s.log.lines, (Lines{"b began 1", "b ended 1"}));

    // Without exclusivity both get their touches.
    s.log = {};
    a->setExclusiveTouch(false);
    f1 = s.host.touchDown(Point(50, 50));
    f2 = s.host.touchDown(Point(250, 50));
    s.host.touchUp(f1);
    s.host.touchUp(f2);
    // Lines interleave in the order the fingers act, each on its own view.
    EXPECT_EQ(s.log.lines, (Lines{"a began 1", "b began 1", "a ended 1", "b ended 1"}));
}

// Overrides only began, so the other phases pass to `next`, here the parent view.
struct RecordingResponder : Responder {
    explicit RecordingResponder(Log* log, Responder* next = nullptr) : log(log), next(next) {}
    Responder* nextResponder() const override { return next; }
    void touchesBegan(const TouchSet& t, Event*) override {
        log->lines.push_back("controller began " + std::to_string(t.size()));
    }
    Log* log;
    Responder* next;
};

struct RecordingWindow : Window {
    RecordingWindow(Log* log, Rect frame) : Window(frame), log(log) {}
    void touchesEnded(const TouchSet& t, Event*) override { log->lines.push_back("window ended " + std::to_string(t.size())); }
    // Counts each event, then forwards it so delivery still happens.
    void sendEvent(Event& e) override {
        ++events;
        Window::sendEvent(e);
    }
    Log* log;
    int events = 0;
};

TEST(ResponderChain, UnhandledTouchesTravelUpToControllerSuperviewAndWindow) {
    host::HeadlessHost host;
    Log log;
    auto window = std::make_shared<RecordingWindow>(&log, Rect(0, 0, 320, 480));
    window->makeKeyAndVisible();
    auto parent = std::make_shared<TouchView>(&log, "parent", Rect(0, 0, 320, 480));
    // Neither middle nor leaf handles touches, so a touch that starts at leaf passes up to parent.
    auto middle = std::make_shared<View>(Rect(0, 0, 200, 200));  // handles nothing
    auto leaf = std::make_shared<View>(Rect(0, 0, 100, 100));    // handles nothing
    window->addSubview(parent);
    parent->addSubview(middle);
    middle->addSubview(leaf);
    EXPECT_EQ(leaf->nextResponder(), middle.get());
    EXPECT_EQ(window->nextResponder(), &Application::shared());

    host.tap(Point(50, 50));
    EXPECT_EQ(log.lines, (Lines{"parent began 1", "parent ended 1"}));

    // The view of a controller passes to the controller first; the controller decides where
    // the chain goes on (here: the superview).
    log = {};
    RecordingResponder controller(&log, parent.get());
    // Makes the controller middle's next responder; the controller in turn names parent as its
    // next.
    middle->setViewController(nullptr, &controller);
    EXPECT_EQ(middle->nextResponder(), &controller);
    host.tap(Point(50, 50));
    // The controller takes began; ended, which it does not override, goes on to parent.
    EXPECT_EQ(log.lines, (Lines{"controller began 1", "parent ended 1"}));

    // Touches on the window itself reach its own handlers; every event passed its sendEvent.
    log = {};
    parent->removeFromSuperview();
    host.tap(Point(50, 50));
    // With parent gone, the tap lands on the window. Began is not overridden there, so only ended
    // is logged.
    EXPECT_EQ(log.lines, (Lines{"window ended 1"}));
    // Three taps, each a down event and an up event, make 6 calls to sendEvent.
    EXPECT_EQ(window->events, 6);
}

TEST(TouchDelivery, WindowsInFrontGetTheTouchesAndHiddenOnesNone) {
    host::HeadlessHost host;
    Log log;
    auto back = std::make_shared<Window>(Rect(0, 0, 320, 480));
    auto front = std::make_shared<Window>(Rect(0, 0, 320, 240));
    back->addSubview(std::make_shared<TouchView>(&log, "back", Rect(0, 0, 320, 480)));
    front->addSubview(std::make_shared<TouchView>(&log, "front", Rect(0, 0, 320, 240)));
    back->makeKeyAndVisible();
    // The window made key last is last in the application's window list and is searched first.
    front->makeKeyAndVisible();
    EXPECT_TRUE(front->isKeyWindow());
    EXPECT_EQ(Application::shared().windows().back(), front.get());
    host.tap(Point(10, 10));
    // y 300 is below front's 240 height, so back gets this tap.
    host.tap(Point(10, 300));
    front->setHidden(true);
    // A hidden window is skipped, so this time back gets the point it had lost to front.
    host.tap(Point(10, 10));
    EXPECT_EQ(log.lines, (Lines{"front began 1", "front ended 1", "back began 1", "back ended 1", "back began 1",
                                "back ended 1"}));
}

TEST(TouchDelivery, LocationsFollowTheReceiversTransform) {
    TouchScreen s;
    auto v = s.add("v", Rect(100, 100, 100, 100));
    // Scaled about its centre (150, 150), so a window point p maps to (p - 150) / 2 + 50 in v.
    v->setTransform(gfx::AffineTransform::makeScale(2, 2));  // now covers (50..250)
    int f = s.host.touchDown(Point(60, 70));
    s.host.touchMove(f, Point(240, 250));
    s.host.touchUp(f);
    ASSERT_EQ(s.log.locations.size(), 3u);
    // (60, 70) maps to (-45 + 50, -40 + 50) = (5, 10).
    EXPECT_EQ(s.log.locations[0], Point(5, 10));
    // (240, 250) maps to (45 + 50, 50 + 50) = (95, 100), even though the move ends outside v's
    // untransformed frame.
    EXPECT_EQ(s.log.locations[1], Point(95, 100));
}

}  // namespace
}  // namespace touchtest
