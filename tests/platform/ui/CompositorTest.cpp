#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "UiTestHelpers.h"
#include "fnd/Files.h"
#include "gfx/FrameBuffers.h"
#include "gfx/PixelBuffer.h"
#include "host/FrameRenderer.h"
#include "support/TestSupport.h"
#include "ui/Compositor.h"
#include "ui/Layer.h"
#include "ui/Transaction.h"
#include "ui/View.h"

using gfx::Point;
using gfx::Rect;
using namespace ui;
using uitest::near;

namespace {

const gfx::Color kRed(1, 0, 0), kGreen(0, 1, 0), kBlue(0, 0, 1), kWhite(1, 1, 1);

gfx::ImagePtr solid(int w, int h, gfx::Color c) { return gfx::Image::filled(w, h, c.argb32()); }

// A 100 x 100 red layer in the middle of the screen (centre 160, 240), inside a host layer that
// gives its sublayers a perspective with the eye 500 points away.
struct PerspectiveScene : uitest::Screen {
    explicit PerspectiveScene(host::HeadlessOptions o = {}) : uitest::Screen(o) {
        hostView = std::make_shared<View>(Rect(0, 0, 320, 480));
        window->addSubview(hostView);
        gfx::Transform3D p;
        p.m34 = -1.0 / 500;
        hostView->layer().setSublayerTransform(p);
        page = Layer::create();
        page->setBounds(Rect(0, 0, 100, 100));
        page->setPosition(Point(160, 240));
        page->setBackgroundColor(kRed);
        hostView->layer().addSublayer(page);
    }
    void turn(double radians) {
        Transaction::withoutActions([&] { page->setTransform(gfx::Transform3D::makeRotation(radians, 0, 1, 0)); });
    }
    std::shared_ptr<View> hostView;
    std::shared_ptr<Layer> page;
};

}  // namespace

// Turned 45 degrees about y, the right edge goes away from the eye and the left edge comes
// closer: left edge at x = 160 - 35.36 / 0.9293 = 121.96 spanning y 240 +- 53.8, right edge at
// x = 160 + 35.36 / 1.0707 = 193.0 spanning 240 +- 46.7.
TEST(Compositor, PerspectiveRotationDrawsATrapezoid) {
    PerspectiveScene s;
    s.turn(M_PI / 4);
    auto img = s.host.snapshot();
    auto at = [&](double x, double y) { return img->pixel(int(x), int(y)); };
    EXPECT_TRUE(near(at(160, 240), 255, 0, 0));
    EXPECT_TRUE(near(at(124, 189), 255, 0, 0)) << "tall near edge, top";
    EXPECT_TRUE(near(at(124, 291), 255, 0, 0)) << "tall near edge, bottom";
    EXPECT_TRUE(near(at(191, 197), 255, 0, 0)) << "short far edge, inside";
    EXPECT_TRUE(near(at(191, 190), 0, 0, 0)) << "short far edge, above it";
    EXPECT_TRUE(near(at(191, 290), 0, 0, 0)) << "short far edge, below it";
    EXPECT_TRUE(near(at(119, 240), 0, 0, 0)) << "left of the near edge";
    EXPECT_TRUE(near(at(196, 240), 0, 0, 0)) << "right of the far edge";

    // The same scene at scale 2 has the same shape in points.
    PerspectiveScene s2(host::HeadlessOptions{host::DeviceKind::Phone, 2});
    s2.turn(M_PI / 4);
    EXPECT_TRUE(near(s2.host.pixelAt(Point(124, 189)), 255, 0, 0));
    EXPECT_TRUE(near(s2.host.pixelAt(Point(191, 190)), 0, 0, 0));
}

TEST(Compositor, SingleSidedLayersVanishPastNinetyDegrees) {
    PerspectiveScene s;
    s.page->setContents(solid(100, 100, kGreen));  // contents over the red background
    s.turn(M_PI / 3);
    EXPECT_TRUE(near(s.host.pixelAt(Point(160, 240)), 0, 255, 0));
    s.turn(M_PI / 2);  // edge-on
    EXPECT_TRUE(near(s.host.pixelAt(Point(160, 240)), 0, 0, 0));
    s.turn(M_PI * 0.6);  // the back shows, mirrored, while double-sided
    EXPECT_TRUE(near(s.host.pixelAt(Point(160, 240)), 0, 255, 0));
    s.page->setDoubleSided(false);
    EXPECT_TRUE(near(s.host.pixelAt(Point(160, 240)), 0, 0, 0));
    s.turn(M_PI / 3);  // facing the eye again
    EXPECT_TRUE(near(s.host.pixelAt(Point(160, 240)), 0, 255, 0));
    // Turned about x the same way.
    Transaction::withoutActions([&] { s.page->setTransform(gfx::Transform3D::makeRotation(M_PI * 0.7, -1, 0, 0)); });
    EXPECT_TRUE(near(s.host.pixelAt(Point(160, 240)), 0, 0, 0));
}

TEST(Compositor, SiblingsAreOrderedByZPosition) {
    uitest::Screen s;
    auto red = Layer::create(), blue = Layer::create();
    red->setFrame(Rect(50, 50, 100, 100));
    red->setBackgroundColor(kRed);
    blue->setFrame(Rect(100, 100, 100, 100));
    blue->setBackgroundColor(kBlue);
    s.window->layer().addSublayer(red);
    s.window->layer().addSublayer(blue);
    EXPECT_TRUE(near(s.host.pixelAt(Point(125, 125)), 0, 0, 255));  // later sublayer on top
    red->setZPosition(1);
    EXPECT_TRUE(near(s.host.pixelAt(Point(125, 125)), 255, 0, 0));
    EXPECT_TRUE(near(s.host.pixelAt(Point(175, 175)), 0, 0, 255));
    blue->setZPosition(2);
    EXPECT_TRUE(near(s.host.pixelAt(Point(125, 125)), 0, 0, 255));
}

namespace {

struct SquareView : View {
    using View::View;
    void drawRect(gfx::Context& c, const Rect& rect) override {
        ++draws;
        lastRect = rect;
        c.setFillColor(color);
        c.fillRect(Rect(10, 10, 20, 20));
    }
    int draws = 0;
    Rect lastRect;
    gfx::Color color = kGreen;
};

}  // namespace

TEST(Compositor, DrawRectAndBackgroundsThroughTheHeadlessScreen) {
    for (double scale : {1.0, 2.0}) {
        uitest::Screen s(host::HeadlessOptions{host::DeviceKind::Phone, scale});
        auto v = std::make_shared<SquareView>(Rect(50, 60, 100, 100));
        v->setBackgroundColor(kBlue);
        s.window->addSubview(v);
        s.host.runUntilIdle();
        EXPECT_EQ(v->draws, 1) << "drawn once at the end of the turn it was shown";
        EXPECT_EQ(v->lastRect, Rect(0, 0, 100, 100));
        EXPECT_TRUE(near(s.host.pixelAt(Point(65, 75)), 0, 255, 0)) << scale;
        EXPECT_TRUE(near(s.host.pixelAt(Point(79.6, 89.6)), 0, 255, 0)) << scale;
        EXPECT_TRUE(near(s.host.pixelAt(Point(81, 91)), 0, 0, 255)) << scale;
        EXPECT_TRUE(near(s.host.pixelAt(Point(55, 65)), 0, 0, 255)) << scale;
        EXPECT_TRUE(near(s.host.pixelAt(Point(45, 65)), 0, 0, 0)) << scale;
        EXPECT_EQ(v->draws, 1) << "not drawn again without a reason";
        auto img = s.host.snapshot();
        EXPECT_EQ(img->pixelWidth(), int(320 * scale));
        EXPECT_EQ(img->pixelHeight(), int(480 * scale));

        // Part of it drawn again: only that part changes.
        v->color = kRed;
        v->setNeedsDisplayInRect(Rect(0, 0, 20, 100));
        s.host.runUntilIdle();
        EXPECT_EQ(v->draws, 2);
        EXPECT_EQ(v->lastRect, Rect(0, 0, 20, 100));
        EXPECT_TRUE(near(s.host.pixelAt(Point(65, 75)), 255, 0, 0)) << scale;
        EXPECT_TRUE(near(s.host.pixelAt(Point(75, 75)), 0, 255, 0)) << scale;
    }
}

namespace {

// Draws a green square when asked to, calling the base drawRect first when asked to.
struct SometimesDrawingView : View {
    using View::View;
    void drawRect(gfx::Context& c, const Rect& rect) override {
        if (callsBase) View::drawRect(c, rect);
        if (!drawsSquare) return;
        c.setFillColor(kGreen);
        c.fillRect(Rect(10, 10, 20, 20));
    }
    bool callsBase = false;
    bool drawsSquare = false;
};

}  // namespace

// Views that draw nothing get no bitmap (a plain full-screen view would cost megabytes), and
// whatever a view draws still shows, whichever way its drawing changes between displays.
TEST(Compositor, ViewsThatDrawNothingHaveNoBitmap) {
    struct Case {
        const char* what;
        bool overrides, callsBase, drawsFirst, drawsThen;
        bool givenContents;  // contents set on the layer by hand
    };
    const std::vector<Case> cases = {
        {"plain view", false, false, false, false, false},
        {"plain view with contents of its own", false, false, false, false, true},
        {"override drawing nothing", true, false, false, false, false},
        {"override calling the base, drawing nothing", true, true, false, false, true},
        {"override drawing", true, false, true, true, false},
        {"override calling the base, then drawing", true, true, true, true, false},
        {"drawing, then nothing", true, false, true, false, false},
        {"nothing, then drawing", true, false, false, true, false},
        {"calling the base: nothing, then drawing", true, true, false, true, false},
    };
    for (const auto& k : cases) {
        for (double scale : {1.0, 2.0}) {
            uitest::Screen s(host::HeadlessOptions{host::DeviceKind::Phone, scale});
            std::shared_ptr<View> v;
            SometimesDrawingView* drawing = nullptr;
            if (k.overrides) {
                auto d = std::make_shared<SometimesDrawingView>(Rect(50, 60, 100, 100));
                d->callsBase = k.callsBase;
                d->drawsSquare = k.drawsFirst;
                drawing = d.get();
                v = d;
            } else {
                v = std::make_shared<View>(Rect(50, 60, 100, 100));
            }
            v->setBackgroundColor(kBlue);
            gfx::ImagePtr own = gfx::Image::filled(int(40 * scale), int(40 * scale), kRed.argb32(), scale);
            if (k.givenContents) v->layer().setContents(own);
            s.window->addSubview(v);
            for (int round = 0; round < 2; ++round) {
                bool draws = round == 0 ? k.drawsFirst : k.drawsThen;
                if (round == 1) {
                    if (drawing) drawing->drawsSquare = k.drawsThen;
                    v->setNeedsDisplay();
                }
                s.host.runUntilIdle();
                std::string where = std::string(k.what) + ", round " + std::to_string(round) + ", scale " +
                                    std::to_string(scale);
                const gfx::ImagePtr& c = v->layer().contents();
                if (draws) {
                    ASSERT_TRUE(c) << where;
                    EXPECT_EQ(c->pixelWidth(), int(100 * scale)) << where;
                    EXPECT_TRUE(near(s.host.pixelAt(Point(65, 75)), 0, 255, 0)) << where;
                } else if (k.givenContents) {
                    EXPECT_EQ(c, own) << where;
                    EXPECT_TRUE(near(s.host.pixelAt(Point(65, 75)), 255, 0, 0)) << where;
                } else {
                    // A view that drew before may keep a cleared bitmap.
                    if (round == 0 || !k.drawsFirst) {
                        EXPECT_FALSE(c) << where;
                    }
                    EXPECT_TRUE(near(s.host.pixelAt(Point(65, 75)), 0, 0, 255)) << where;
                }
                if (!k.givenContents) {
                    EXPECT_TRUE(near(s.host.pixelAt(Point(55, 65)), 0, 0, 255)) << where;
                }
            }
        }
    }
}

TEST(Compositor, ContentModeScalesOldDrawingUnlessRedraw) {
    uitest::Screen s;
    auto v = std::make_shared<SquareView>(Rect(0, 0, 100, 100));
    s.window->addSubview(v);
    s.host.runUntilIdle();
    v->setFrame(Rect(0, 0, 200, 200));  // scale to fill: the square doubles
    EXPECT_TRUE(near(s.host.pixelAt(Point(50, 50)), 0, 255, 0));
    EXPECT_EQ(v->draws, 1);
    v->setContentMode(ContentMode::Redraw);
    v->setFrame(Rect(0, 0, 100, 100));
    EXPECT_TRUE(near(s.host.pixelAt(Point(25, 25)), 0, 255, 0));
    EXPECT_TRUE(near(s.host.pixelAt(Point(35, 35)), 0, 0, 0));
    EXPECT_EQ(v->draws, 2);
    v->setContentMode(ContentMode::TopLeft);
    v->setFrame(Rect(0, 0, 300, 300));
    EXPECT_TRUE(near(s.host.pixelAt(Point(25, 25)), 0, 255, 0));
    EXPECT_TRUE(near(s.host.pixelAt(Point(50, 50)), 0, 0, 0));
}

TEST(Compositor, AlphaClippingCornersBordersAndShadows) {
    uitest::Screen s;
    s.window->setBackgroundColor(kWhite);
    auto half = std::make_shared<View>(Rect(0, 0, 50, 50));
    half->setBackgroundColor(gfx::Color::black());
    half->setAlpha(0.5);
    s.window->addSubview(half);
    EXPECT_TRUE(near(s.host.pixelAt(Point(25, 25)), 128, 128, 128, 3));
    // Opacity multiplies down the tree.
    auto inner = std::make_shared<View>(Rect(0, 0, 10, 10));
    inner->setBackgroundColor(gfx::Color::black());
    inner->setAlpha(0.5);
    half->addSubview(inner);
    EXPECT_TRUE(near(s.host.pixelAt(Point(5, 5)), 96, 96, 96, 3));

    auto clip = std::make_shared<View>(Rect(100, 100, 50, 50));
    auto sticking = std::make_shared<View>(Rect(25, 25, 50, 50));
    sticking->setBackgroundColor(kRed);
    clip->addSubview(sticking);
    s.window->addSubview(clip);
    EXPECT_TRUE(near(s.host.pixelAt(Point(160, 160)), 255, 0, 0));
    clip->setClipsToBounds(true);
    EXPECT_TRUE(near(s.host.pixelAt(Point(160, 160)), 255, 255, 255));
    EXPECT_TRUE(near(s.host.pixelAt(Point(140, 140)), 255, 0, 0));

    auto round = Layer::create();
    round->setFrame(Rect(200, 0, 100, 100));
    round->setBackgroundColor(kBlue);
    round->setCornerRadius(20);
    round->setBorderWidth(4);
    round->setBorderColor(kGreen);
    s.window->layer().addSublayer(round);
    EXPECT_TRUE(near(s.host.pixelAt(Point(201, 1)), 255, 255, 255)) << "corner cut off";
    EXPECT_TRUE(near(s.host.pixelAt(Point(250, 2)), 0, 255, 0)) << "border";
    EXPECT_TRUE(near(s.host.pixelAt(Point(250, 50)), 0, 0, 255)) << "inside";

    auto shadowed = Layer::create();
    shadowed->setFrame(Rect(50, 300, 100, 50));
    shadowed->setBackgroundColor(kWhite);
    shadowed->setShadowOpacity(1);
    shadowed->setShadowRadius(0);
    shadowed->setShadowOffset(gfx::Size(0, 10));
    s.window->layer().addSublayer(shadowed);
    EXPECT_TRUE(near(s.host.pixelAt(Point(100, 355)), 0, 0, 0)) << "shadow below";
    EXPECT_TRUE(near(s.host.pixelAt(Point(100, 345)), 255, 255, 255)) << "the layer over its shadow";
    EXPECT_TRUE(near(s.host.pixelAt(Point(100, 365)), 255, 255, 255)) << "past the shadow";
    Transaction::withoutActions([&] { shadowed->setShadowRadius(6); });
    auto p = uitest::unpack(s.host.pixelAt(Point(100, 362)));
    EXPECT_GT(p.r, 20);  // blurred: softer at the shadow's edge
    EXPECT_LT(p.r, 235);
}

TEST(Compositor, ContentsGravityAndTransitions) {
    uitest::Screen s;
    auto layer = Layer::create();
    layer->setFrame(Rect(100, 100, 100, 100));
    layer->setContents(solid(20, 10, kGreen));
    layer->setContentsGravity(ContentsGravity::BottomRight);
    s.window->layer().addSublayer(layer);
    EXPECT_TRUE(near(s.host.pixelAt(Point(195, 195)), 0, 255, 0));
    EXPECT_TRUE(near(s.host.pixelAt(Point(175, 195)), 0, 0, 0));
    Transaction::withoutActions([&] { layer->setContentsGravity(ContentsGravity::ResizeAspect); });
    EXPECT_TRUE(near(s.host.pixelAt(Point(150, 150)), 0, 255, 0));
    EXPECT_TRUE(near(s.host.pixelAt(Point(150, 120)), 0, 0, 0));  // letterboxed: 100 x 50 in the middle

    // Fade: halfway, the old and new look are mixed. The old look is the one at the end of
    // the last turn.
    Transaction::withoutActions([&] {
        layer->setContentsGravity(ContentsGravity::Resize);
        layer->setContents(solid(10, 10, kRed));
    });
    s.host.runUntilIdle();
    auto fade = Transition::make(Transition::Type::Fade);
    fade->duration = 1;
    layer->addAnimation(fade);
    Transaction::withoutActions([&] { layer->setContents(solid(10, 10, kBlue)); });
    s.host.advance(0.5);
    EXPECT_TRUE(near(s.host.pixelAt(Point(150, 150)), 128, 0, 128, 12));
    s.host.advance(0.6);
    EXPECT_TRUE(near(s.host.pixelAt(Point(150, 150)), 0, 0, 255));

    // Push from the right, linear: halfway the old look has moved half a width to the left.
    auto push = Transition::make(Transition::Type::Push, Transition::Subtype::FromRight);
    push->duration = 1;
    layer->addAnimation(push, "push");
    Transaction::withoutActions([&] { layer->setContents(solid(10, 10, kGreen)); });
    s.host.advance(0.5);
    EXPECT_TRUE(near(s.host.pixelAt(Point(80, 150)), 0, 0, 255)) << "old, moved out to the left";
    EXPECT_TRUE(near(s.host.pixelAt(Point(160, 150)), 0, 255, 0)) << "new, half in";
    EXPECT_TRUE(near(s.host.pixelAt(Point(230, 150)), 0, 255, 0)) << "new, still outside the bounds";
    s.host.advance(0.6);
    EXPECT_TRUE(near(s.host.pixelAt(Point(80, 150)), 0, 0, 0));
    EXPECT_FALSE(layer->hasAnimations());

    // A contents animation cross-fades the two images.
    auto swap = BasicAnimation::make("contents");
    swap->fromValue = solid(10, 10, kRed);
    swap->toValue = solid(10, 10, kBlue);
    swap->duration = 1;
    layer->addAnimation(swap, "animateContents");
    s.host.advance(0.5);
    EXPECT_TRUE(near(s.host.pixelAt(Point(150, 150)), 128, 0, 128, 12));
}

TEST(Compositor, SnapshotsOfTheScreenAndOfALayer) {
    uitest::Screen s(host::HeadlessOptions{host::DeviceKind::Tablet, 2});
    EXPECT_EQ(Screen::mainScreen().bounds(), Rect(0, 0, 768, 1024));
    auto v = std::make_shared<View>(Rect(0, 0, 100, 100));
    v->setBackgroundColor(kRed);
    s.window->addSubview(v);
    kvtest::TempDir dir;
    std::string path = (dir / "screen.png").string();
    fnd::Error error;
    ASSERT_TRUE(s.host.writeSnapshot(path, &error)) << error.localizedDescription();
    auto img = gfx::Image::decodeFile(path);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->pixelWidth(), 1536);
    EXPECT_EQ(img->pixelHeight(), 2048);
    EXPECT_TRUE(near(img->pixel(10, 10), 255, 0, 0));
    EXPECT_TRUE(near(img->pixel(300, 300), 0, 0, 0));
    // The status bar lies over the top 20 points while shown.
    Application::shared().setStatusBarHidden(false);
    EXPECT_FALSE(near(s.host.pixelAt(Point(400, 5)), 0, 0, 0));
    Application::shared().setStatusBarHidden(true);
    EXPECT_TRUE(near(s.host.pixelAt(Point(400, 5)), 0, 0, 0));

    EXPECT_FALSE(s.host.writeSnapshot((dir / "missing" / "x.png").string(), &error));

    Rect covered;
    auto shot = Compositor::snapshot(v->layer(), &covered, 1);
    ASSERT_TRUE(shot);
    EXPECT_EQ(covered, Rect(0, 0, 100, 100));
    EXPECT_EQ(shot->pixelWidth(), 100);
}

// Nonsense geometry from the application leaves the odd layer out; the rest of the frame draws.
TEST(Compositor, BadGeometryIsLeftOutWithoutHarmingTheFrame) {
    uitest::Screen s;
    const double nan = std::nan(""), inf = INFINITY;
    std::vector<std::shared_ptr<Layer>> bad;
    auto add = [&](const std::function<void(Layer&)>& f) {
        auto l = Layer::create();
        l->setFrame(Rect(0, 0, 50, 50));
        l->setBackgroundColor(kRed);
        l->setContents(solid(4, 4, kRed));
        Transaction::withoutActions([&] { f(*l); });
        s.window->layer().addSublayer(l);
        bad.push_back(l);
    };
    add([&](Layer& l) { l.setBounds(Rect(0, 0, nan, 10)); });
    add([&](Layer& l) { l.setPosition(Point(inf, 0)); });
    add([&](Layer& l) { l.setBounds(Rect(0, 0, 1e12, 1e12)); });
    add([&](Layer& l) {
        gfx::Transform3D t;
        t.m11 = nan;
        l.setTransform(t);
    });
    add([&](Layer& l) {
        gfx::Transform3D t;
        t.m34 = -1.0 / 20;  // the eye inside the layer
        l.setSublayerTransform(t);
        auto sub = Layer::create();
        sub->setFrame(Rect(-500, -500, 1000, 1000));
        sub->setBackgroundColor(kRed);
        sub->setTransform(gfx::Transform3D::makeRotation(1.2, 0, 1, 0));
        l.addSublayer(sub);
    });
    add([&](Layer& l) {
        l.setShadowOpacity(1);
        l.setShadowRadius(1e9);
    });
    add([&](Layer& l) { l.setCornerRadius(nan); });
    auto v = std::make_shared<SquareView>(Rect(0, 0, 1e9, 1e9));  // too big to draw into
    s.window->addSubview(v);
    auto good = Layer::create();
    good->setFrame(Rect(200, 200, 50, 50));
    good->setBackgroundColor(kBlue);
    s.window->layer().addSublayer(good);
    EXPECT_TRUE(near(s.host.pixelAt(Point(225, 225)), 0, 0, 255));
    EXPECT_EQ(s.host.pixelAt(Point(nan, 3)), 0u);
}

// Halfway through each movement (linear timing) of a 100-point-wide layer at x 100..200 whose
// look goes from blue to green: which look shows at a few points.
TEST(Compositor, TransitionMovementsBySubtype) {
    using T = Transition::Type;
    using S = Transition::Subtype;
    struct Case {
        T type;
        S subtype;
        Point probe;
        int r, g, b;
    };
    const Case cases[] = {
        {T::MoveIn, S::FromRight, Point(120, 150), 0, 0, 255},  // old stays put
        {T::MoveIn, S::FromRight, Point(170, 150), 0, 255, 0},  // new half in, over it
        {T::MoveIn, S::FromLeft, Point(120, 150), 0, 255, 0},
        {T::MoveIn, S::FromLeft, Point(170, 150), 0, 0, 255},
        {T::Reveal, S::FromRight, Point(80, 150), 0, 0, 255},   // old moves out to the left
        {T::Reveal, S::FromRight, Point(170, 150), 0, 255, 0},  // uncovering the new
        {T::Push, S::FromTop, Point(150, 120), 0, 255, 0},      // new comes down from above
        {T::Push, S::FromTop, Point(150, 180), 0, 0, 255},      // old pushed down
        {T::Push, S::FromBottom, Point(150, 80), 0, 0, 255},    // old pushed up and out
        {T::Push, S::FromBottom, Point(150, 220), 0, 255, 0},
    };
    for (const Case& c : cases) {
        uitest::Screen s;
        auto layer = Layer::create();
        layer->setFrame(Rect(100, 100, 100, 100));
        layer->setContents(solid(10, 10, kBlue));
        s.window->layer().addSublayer(layer);
        auto tr = Transition::make(c.type, c.subtype);
        tr->duration = 1;
        layer->addAnimation(tr);
        layer->setContents(solid(10, 10, kGreen));
        s.host.advance(0.5);
        EXPECT_TRUE(near(s.host.pixelAt(c.probe), c.r, c.g, c.b))
            << "type " << int(c.type) << " subtype " << int(c.subtype) << " at " << c.probe.x << ", " << c.probe.y;
    }
}

// The usual way to cross-fade two views: swap them, then add the transition (or the other way
// round); either way the transition starts from the look of the last turn.
TEST(Compositor, TransitionStartsFromTheLastTurnsLook) {
    for (bool transitionFirst : {false, true}) {
        uitest::Screen s;
        auto container = std::make_shared<View>(Rect(100, 100, 100, 100));
        auto a = std::make_shared<View>(Rect(0, 0, 100, 100));
        auto b = std::make_shared<View>(Rect(0, 0, 100, 100));
        a->setBackgroundColor(kRed);
        b->setBackgroundColor(kBlue);
        b->setHidden(true);
        container->addSubview(a);
        container->addSubview(b);
        s.window->addSubview(container);
        s.host.runUntilIdle();
        std::vector<bool> stopped;
        auto fade = Transition::make(Transition::Type::Fade);
        fade->duration = 1;
        fade->onStop = [&](Animation&, bool finished) { stopped.push_back(finished); };
        if (transitionFirst) container->layer().addAnimation(fade, "swap");
        a->setHidden(true);
        b->setHidden(false);
        if (!transitionFirst) container->layer().addAnimation(fade, "swap");
        s.host.advance(0.5);
        EXPECT_TRUE(near(s.host.pixelAt(Point(150, 150)), 128, 0, 128, 12)) << transitionFirst;
        s.host.advance(0.6);
        EXPECT_TRUE(near(s.host.pixelAt(Point(150, 150)), 0, 0, 255)) << transitionFirst;
        EXPECT_EQ(stopped, std::vector<bool>{true});
    }
}

// A screen of 50 views is drawn once; with nothing changed, the host gives the same frame again
// without drawing, however long time runs. Every kind of change makes the next frame new, and
// shows in it. View 0 (green) is at the top-left under view 2 (blue, from 20, 20); view 1
// draws a square when asked; the others fill the lower half.
TEST(Compositor, SteadyScreenIsNotDrawnAgain) {
    using Views = std::vector<std::shared_ptr<View>>;
    struct Change {
        const char* what;
        std::function<void(uitest::Screen&, Views&)> make;
        Point probe;
        gfx::Color expect;
    };
    const std::vector<Change> changes = {
        {"background colour", [](auto&, Views& v) { v[0]->setBackgroundColor(kRed); }, Point(5, 5), kRed},
        {"a view moved", [](auto&, Views& v) { v[0]->setCenter(Point(300, 160)); }, Point(300, 160), kGreen},
        {"a view hidden", [](auto&, Views& v) { v[0]->setHidden(true); }, Point(5, 5), gfx::Color::black()},
        {"a view faded", [](auto&, Views& v) { v[0]->setAlpha(0); }, Point(5, 5), gfx::Color::black()},
        {"a view removed", [](auto&, Views& v) { v[0]->removeFromSuperview(); }, Point(5, 5), gfx::Color::black()},
        {"a view brought to the front",
         [](uitest::Screen& s, Views& v) { s.window->bringSubviewToFront(v[0].get()); }, Point(25, 25), kGreen},
        {"a view drawing",
         [](auto&, Views& v) {
             static_cast<SometimesDrawingView&>(*v[1]).drawsSquare = true;
             v[1]->setNeedsDisplay();
         },
         Point(15, 115), kGreen},
        {"a sublayer added",
         [](auto&, Views& v) {
             auto l = Layer::create();
             l->setFrame(Rect(0, 0, 4, 4));
             l->setBackgroundColor(kWhite);
             v[0]->layer().addSublayer(l);
         },
         Point(1, 1), kWhite},
        {"contents replaced", [](auto&, Views& v) { v[0]->layer().replaceContents(solid(4, 4, kRed)); },
         Point(5, 5), kRed},
        {"the status bar shown", [](auto&, auto&) { ui::Application::shared().setStatusBarHidden(false); },
         Point(200, 10), gfx::Color::white(0.78)},
        {"a window in front",
         [](uitest::Screen& s, auto&) {
             auto w = std::make_shared<ui::Window>(Rect(0, 0, 320, 480));
             w->setBackgroundColor(kWhite);
             w->makeKeyAndVisible();
             s.window = w;  // keeps it
         },
         Point(5, 5), kWhite},
    };
    for (const auto& c : changes) {
        uitest::Screen s;
        Views views;
        for (int i = 0; i < 50; ++i) {
            Rect f = i == 0 ? Rect(0, 0, 40, 40)
                   : i == 1 ? Rect(0, 100, 40, 40)
                   : i == 2 ? Rect(20, 20, 36, 36)
                            : Rect((i % 8) * 40, 200 + (i / 8) * 40, 36, 36);
            std::shared_ptr<View> v =
                i == 1 ? std::make_shared<SometimesDrawingView>(f) : std::make_shared<View>(f);
            v->setBackgroundColor(i == 0 ? kGreen : kBlue);
            s.window->addSubview(v);
            views.push_back(v);
        }
        const int drawn = s.host.framesDrawn();
        gfx::ImagePtr first = s.host.snapshot();
        EXPECT_EQ(s.host.framesDrawn(), drawn + 1) << c.what;
        s.host.advance(2);
        s.host.tap(Point(300, 150));  // nothing there to touch
        EXPECT_EQ(s.host.snapshot(), first) << c.what << ": nothing changed";
        EXPECT_EQ(s.host.framesDrawn(), drawn + 1) << c.what;

        c.make(s, views);
        s.host.runUntilIdle();
        gfx::ImagePtr next = s.host.snapshot();
        EXPECT_NE(next, first) << c.what;
        EXPECT_TRUE(near(next->pixel(int(c.probe.x), int(c.probe.y)), int(std::lround(c.expect.red * 255)),
                         int(std::lround(c.expect.green * 255)), int(std::lround(c.expect.blue * 255))))
            << c.what;
        EXPECT_EQ(s.host.snapshot(), next) << c.what << ": steady again";
    }
}

// While an animation runs, every frame at a new time is new; once it ends, its last frame is
// drawn and then no more.
TEST(Compositor, AnimationsAreDrawnUntilTheirLastFrame) {
    uitest::Screen s;
    auto v = std::make_shared<View>(Rect(0, 0, 100, 100));
    v->setBackgroundColor(kRed);
    s.window->addSubview(v);
    gfx::ImagePtr before = s.host.snapshot();
    View::animate(0.5, [&] { v->setCenter(Point(250, 50)); });
    s.host.runUntilIdle();
    EXPECT_EQ(s.host.snapshot(), s.host.snapshot()) << "the same time draws the same frame";
    gfx::ImagePtr last = before;
    for (int i = 0; i < 5; ++i) {
        s.host.advance(0.1);
        gfx::ImagePtr f = s.host.snapshot();
        EXPECT_NE(f, last) << i;
        last = f;
    }
    s.host.advance(0.1);
    gfx::ImagePtr end = s.host.snapshot();
    EXPECT_TRUE(near(end->pixel(250, 50), 255, 0, 0));
    EXPECT_TRUE(near(end->pixel(150, 50), 0, 0, 0));
    s.host.advance(1);
    EXPECT_EQ(s.host.snapshot(), end);
}

namespace {

// A shadowed panel with a sublayer, as its look is described.
struct PanelLook {
    Point center{160, 200};
    double angle = 0;
    double alpha = 1;
    double cornerRadius = 8;
    double shadowRadius = 6;
    gfx::Size shadowOffset{0, 4};
    gfx::Color stripe = kBlue;
    Rect stripeFrame{10, 10, 80, 20};
};

struct ShadowScene : uitest::Screen {
    explicit ShadowScene(double scale) : uitest::Screen(host::HeadlessOptions{host::DeviceKind::Phone, scale}) {
        window->setBackgroundColor(kWhite);
        panel = std::make_shared<View>(Rect(0, 0, 120, 90));
        panel->setBackgroundColor(gfx::Color(0.9, 0.9, 0.8));
        panel->layer().setShadowOpacity(0.8);
        stripe = Layer::create();
        panel->layer().addSublayer(stripe);
        window->addSubview(panel);
    }
    void show(const PanelLook& l) {
        Transaction::withoutActions([&] {
            panel->setCenter(l.center);
            panel->setTransform(gfx::AffineTransform::makeRotation(l.angle));
            panel->setAlpha(l.alpha);
            panel->layer().setCornerRadius(l.cornerRadius);
            panel->layer().setShadowRadius(l.shadowRadius);
            panel->layer().setShadowOffset(l.shadowOffset);
            stripe->setBackgroundColor(l.stripe);
            stripe->setFrame(l.stripeFrame);
        });
        host.runUntilIdle();
    }
    std::shared_ptr<View> panel;
    std::shared_ptr<Layer> stripe;
};

::testing::AssertionResult sameFrames(const gfx::Image& a, const gfx::Image& b) {
    if (a.pixelWidth() != b.pixelWidth() || a.pixelHeight() != b.pixelHeight())
        return ::testing::AssertionFailure() << "sizes differ";
    for (int y = 0; y < a.pixelHeight(); ++y)
        for (int x = 0; x < a.pixelWidth(); ++x) {
            auto p = uitest::unpack(a.pixel(x, y)), q = uitest::unpack(b.pixel(x, y));
            if (std::abs(p.r - q.r) > 2 || std::abs(p.g - q.g) > 2 || std::abs(p.b - q.b) > 2)
                return ::testing::AssertionFailure() << "pixel " << x << ", " << y << ": (" << p.r << ", " << p.g
                                                     << ", " << p.b << ") against (" << q.r << ", " << q.g << ", "
                                                     << q.b << ")";
        }
    return ::testing::AssertionSuccess();
}

}  // namespace

// Shadows are kept from frame to frame; after each change the frame is the one a fresh screen
// draws for the new look (a kept shadow that should have been made again shows as a
// difference).
TEST(Compositor, KeptShadowsFollowEveryChange) {
    struct Step {
        const char* what;
        std::function<void(PanelLook&)> change;
    };
    const std::vector<Step> steps = {
        {"nothing", [](PanelLook&) {}},
        {"moved by whole points", [](PanelLook& l) { l.center = Point(170, 230); }},
        {"moved by a fraction of a point", [](PanelLook& l) { l.center = Point(170.25, 230.5); }},
        {"a sublayer recoloured", [](PanelLook& l) { l.stripe = kRed; }},
        {"a sublayer sticking out", [](PanelLook& l) { l.stripeFrame = Rect(60, 70, 90, 40); }},
        {"rounder corners", [](PanelLook& l) { l.cornerRadius = 30; }},
        {"half transparent", [](PanelLook& l) { l.alpha = 0.5; }},
        {"a wider blur", [](PanelLook& l) { l.shadowRadius = 14; }},
        {"a longer offset", [](PanelLook& l) { l.shadowOffset = gfx::Size(6, 12); }},
        {"turned", [](PanelLook& l) { l.angle = 0.3; }},
        {"half off the screen", [](PanelLook& l) { l.center = Point(-30, 470); }},
        {"back", [](PanelLook& l) { l = PanelLook(); }},
    };
    for (double scale : {1.0, 2.0}) {
        // One screen at a time: first the frames of one panel changed step by step...
        std::vector<gfx::ImagePtr> frames;
        std::vector<PanelLook> looks;
        {
            ShadowScene kept(scale);
            PanelLook look;
            kept.show(look);
            kept.host.snapshot();
            for (const auto& step : steps) {
                step.change(look);
                kept.show(look);
                frames.push_back(kept.host.snapshot());
                looks.push_back(look);
            }
        }
        // ...then each look on a screen of its own.
        for (std::size_t i = 0; i < steps.size(); ++i) {
            ShadowScene fresh(scale);
            fresh.show(looks[i]);
            EXPECT_TRUE(sameFrames(*frames[i], *fresh.host.snapshot())) << steps[i].what << ", scale " << scale;
        }
    }
    // Half off the screen, the shadow of the part outside still reaches in.
    ShadowScene s(1);
    PanelLook l;
    l.center = Point(-58, 200);  // the panel's right edge at x = 2, its shadow's at 12
    l.shadowOffset = gfx::Size(10, 0);
    l.shadowRadius = 2;
    s.show(l);
    EXPECT_TRUE(near(s.host.pixelAt(Point(6, 200)), 51, 51, 51, 3)) << "shadow on screen";
    EXPECT_TRUE(near(s.host.pixelAt(Point(16, 200)), 255, 255, 255, 3)) << "past the shadow";
}

namespace {

// Stripes of four colours, 10 pixels each, across a w x h image.
gfx::ImagePtr stripes(int w, int h, bool vertical) {
    const std::uint32_t colours[] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
    std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
    auto* p = reinterpret_cast<std::uint32_t*>(px.data());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) p[y * w + x] = colours[((vertical ? x : y) / 10) % 4];
    return gfx::Image::fromARGB32(w, h, std::move(px), std::size_t(w) * 4);
}

struct PictureLook {
    Rect frame{20, 30, 200, 150};
    double angle = 0;
    bool verticalStripes = true;
    ContentMode mode = ContentMode::ScaleAspectFit;
};

}  // namespace

// Contents drawn scaled are kept scaled from frame to frame; after each change the frame is the
// one a fresh screen draws for the new look.
TEST(Compositor, KeptScaledContentsFollowEveryChange) {
    const gfx::ImagePtr across = stripes(600, 400, true), down = stripes(600, 400, false);
    struct Step {
        const char* what;
        std::function<void(PictureLook&)> change;
    };
    const std::vector<Step> steps = {
        {"nothing", [](PictureLook&) {}},
        {"moved by whole points", [](PictureLook& l) { l.frame.origin = Point(40, 60); }},
        {"moved by a fraction of a point", [](PictureLook& l) { l.frame.origin = Point(40.3, 60.5); }},
        {"made larger", [](PictureLook& l) { l.frame.size = gfx::Size(280, 300); }},
        {"another image", [](PictureLook& l) { l.verticalStripes = false; }},
        {"filling", [](PictureLook& l) { l.mode = ContentMode::ScaleToFill; }},
        {"turned", [](PictureLook& l) { l.angle = 0.2; }},
        {"back", [](PictureLook& l) { l = PictureLook(); }},
    };
    auto run = [&](double scale, const std::vector<PictureLook>& looks, bool oneScreen) {
        std::vector<gfx::ImagePtr> frames;
        std::unique_ptr<uitest::Screen> s;
        std::shared_ptr<View> v;
        for (const auto& look : looks) {
            if (!s || !oneScreen) {
                v.reset();
                s.reset();
                s = std::make_unique<uitest::Screen>(host::HeadlessOptions{host::DeviceKind::Phone, scale});
                v = std::make_shared<View>();
                s->window->addSubview(v);
            }
            v->setTransform(gfx::AffineTransform());
            v->setFrame(look.frame);
            v->setTransform(gfx::AffineTransform::makeRotation(look.angle));
            v->setContentMode(look.mode);
            v->layer().setContents(look.verticalStripes ? across : down);
            s->host.runUntilIdle();
            frames.push_back(s->host.snapshot());
        }
        return frames;
    };
    for (double scale : {1.0, 2.0}) {
        std::vector<PictureLook> looks;
        PictureLook look;
        looks.push_back(look);
        for (const auto& step : steps) {
            step.change(look);
            looks.push_back(look);
        }
        std::vector<gfx::ImagePtr> kept = run(scale, looks, true), fresh = run(scale, looks, false);
        for (std::size_t i = 1; i < looks.size(); ++i)
            EXPECT_TRUE(sameFrames(*kept[i], *fresh[i])) << steps[i - 1].what << ", scale " << scale;
    }
    // And the scaled picture is the image's: stripes 10 pixels wide shown at a third of the size.
    uitest::Screen s;
    auto v = std::make_shared<View>(Rect(0, 0, 200, 400));
    v->setContentMode(ContentMode::TopLeft);
    v->layer().setContents(across);
    v->setContentMode(ContentMode::ScaleAspectFit);  // 600 x 400 into 200 wide: 200 x 133
    s.window->addSubview(v);
    EXPECT_TRUE(near(s.host.pixelAt(Point(1.5, 200)), 255, 0, 0));
    EXPECT_TRUE(near(s.host.pixelAt(Point(5, 200)), 0, 255, 0));
    EXPECT_TRUE(near(s.host.pixelAt(Point(8.5, 200)), 0, 0, 255));
}

// Layers that show the same image at the same size share its scaled copy; each layer still shows
// its own image, also after the layer that made the copy is gone or the image it showed is.
TEST(Compositor, ScaledCopiesAreSharedOnlyByTheSameImageAtTheSameSize) {
    uitest::Screen s;
    gfx::ImagePtr across = stripes(600, 400, true), down = stripes(600, 400, false);
    auto view = [&](const gfx::ImagePtr& image, Rect frame) {
        auto v = std::make_shared<View>(frame);
        v->setContentMode(ContentMode::ScaleToFill);
        v->layer().setContents(image);
        s.window->addSubview(v);
        return v;
    };
    // Stripes 10 pixels wide at a third of the size: red, green, blue, white, 3.33 points each.
    auto shows = [&](Point origin, bool vertical) {
        auto at = [&](double along) {
            return s.host.pixelAt(vertical ? Point(origin.x + along, origin.y + 60) : Point(origin.x + 60, origin.y + along));
        };
        return near(at(1.5), 255, 0, 0) && near(at(5), 0, 255, 0) && near(at(8.5), 0, 0, 255);
    };
    auto first = view(across, Rect(0, 0, 200, 133));
    s.host.runUntilIdle();
    auto second = view(across, Rect(0, 150, 200, 133));
    auto other = view(down, Rect(0, 300, 200, 133));
    EXPECT_TRUE(shows(Point(0, 0), true));
    EXPECT_TRUE(shows(Point(0, 150), true));
    EXPECT_TRUE(shows(Point(0, 300), false)) << "another image at the same size";
    first->removeFromSuperview();
    first.reset();
    EXPECT_TRUE(shows(Point(0, 150), true));
    // A new image in place of one that is gone.
    across.reset();
    second->layer().setContents(nullptr);
    s.host.runUntilIdle();
    second->layer().setContents(stripes(600, 400, false));
    EXPECT_TRUE(shows(Point(0, 150), false));
    EXPECT_TRUE(shows(Point(0, 300), false));
}

// A copy asked for ahead that a frame needs before it is made (a page turned to at once) leaves
// one copy of the image at that size, not the frame's and the one made ahead.
TEST(Compositor, AnImageHasOneScaledCopyAtASize) {
    uitest::Screen s(host::HeadlessOptions{host::DeviceKind::Phone, 2});
    // A large image first keeps the thread that makes copies ahead busy.
    const gfx::ImagePtr large = gfx::Image::filled(4000, 3000, 0xFF808080u);
    const gfx::ImagePtr page = stripes(1200, 1600, true);
    Compositor::prepareContents(large, gfx::Size(300, 225), ContentsGravity::Resize);
    Compositor::prepareContents(page, gfx::Size(300, 400), ContentsGravity::Resize);
    auto v = std::make_shared<View>(Rect(10, 20, 300, 400));
    v->setContentMode(ContentMode::ScaleToFill);
    v->layer().setContents(page);
    s.window->addSubview(v);
    s.host.runUntilIdle();
    EXPECT_TRUE(near(s.host.pixelAt(Point(11.5, 60)), 255, 0, 0));
    ASSERT_TRUE(Compositor::waitForPreparedContents(kvtest::kHangSeconds));
    EXPECT_EQ(Compositor::scaledCopyBytes(page), std::size_t(600) * 800 * 4);
    EXPECT_EQ(Compositor::scaledCopyBytes(large), std::size_t(600) * 450 * 4);
}

// As a window draws: a large image shown before its scaled copy is made (a page turned to at
// once) is drawn the quick way while the copy is made on the copies' thread, and the frame once
// it is made is the finished one, as a frame drawn without drafts shows it at once.
TEST(Compositor, ALargeImageArrivingUnscaledIsDraftedUntilItsCopyIsMade) {
    uitest::Screen s(host::HeadlessOptions{host::DeviceKind::Phone, 2});
    struct Drafts {
        Drafts() { Compositor::setDraftWhileScaling(true); }
        ~Drafts() { Compositor::setDraftWhileScaling(false); }
    };
    auto v = std::make_shared<View>(Rect(10, 20, 300, 400));
    v->setContentMode(ContentMode::ScaleToFill);
    s.window->addSubview(v);
    v->layer().setContents(stripes(1200, 1600, true));
    s.host.runUntilIdle();
    const gfx::ImagePtr finished = host::FrameRenderer::renderImage();
    EXPECT_FALSE(Compositor::finishedLookDue()) << "without drafts the first frame is finished";
    ASSERT_TRUE(Compositor::waitForPreparedContents(kvtest::kHangSeconds));

    Drafts drafts;
    const gfx::ImagePtr page = stripes(1200, 1600, true);  // the same pixels, not scaled yet
    v->layer().setContents(page);
    s.host.runUntilIdle();
    const gfx::ImagePtr draft = host::FrameRenderer::renderImage();
    EXPECT_TRUE(Compositor::finishedLookDue()) << "drawn the quick way";
    EXPECT_TRUE(near(draft->pixel(2 * 11 + 1, 2 * 60), 255, 0, 0)) << "the page is shown meanwhile";
    ASSERT_TRUE(Compositor::waitForPreparedContents(kvtest::kHangSeconds));
    EXPECT_EQ(Compositor::scaledCopyBytes(page), std::size_t(600) * 800 * 4) << "made on the copies' thread";
    EXPECT_TRUE(host::FrameRenderer::frameIsDue());
    const gfx::ImagePtr settled = host::FrameRenderer::renderImage();
    EXPECT_FALSE(Compositor::finishedLookDue());
    ASSERT_EQ(settled->pixelWidth(), finished->pixelWidth());
    int differing = 0;
    for (int y = 0; y < settled->pixelHeight(); ++y)
        for (int x = 0; x < settled->pixelWidth(); ++x) differing += settled->pixel(x, y) != finished->pixel(x, y);
    EXPECT_EQ(differing, 0) << "the finished look, as drawn without drafts";
}

// A scaled copy whose image and layers are gone goes back to the system at once: it is a large
// pixel block let go (gfx::PixelBuffer gives those back), not free memory left in the heap, nor a
// copy kept for an image nobody shows.
TEST(Compositor, AScaledCopyLetGoGoesBackToTheSystem) {
    uitest::Screen s(host::HeadlessOptions{host::DeviceKind::Phone, 2});
    gfx::ImagePtr page = stripes(1200, 1600, true);
    auto v = std::make_shared<View>(Rect(10, 20, 300, 400));
    v->setContentMode(ContentMode::ScaleToFill);
    v->layer().setContents(page);
    s.window->addSubview(v);
    EXPECT_TRUE(near(s.host.pixelAt(Point(11.5, 60)), 255, 0, 0));
    ASSERT_EQ(Compositor::scaledCopyBytes(page), std::size_t(600) * 800 * 4);
    s.host.runUntilIdle();
    gfx::PixelBuffer::releaseKept();
    v->removeFromSuperview();
    v.reset();
    page.reset();
    s.host.runUntilIdle();
    EXPECT_EQ(gfx::PixelBuffer::kept().blocks, 1);
    EXPECT_GE(gfx::PixelBuffer::kept().bytes, std::size_t(600) * 800 * 4);
}

// A large image shown smaller is drawn exactly as one smooth scaling of the whole image makes it,
// whatever its size and ratio (large copies are made in bands of rows at once, and copies made
// ahead in the background in one piece).
TEST(Compositor, ScaledContentsAreTheWholeImageSmoothlyScaled) {
    struct Case {
        int imageWidth, imageHeight;
        Rect frame;  // on a phone at scale 2, on whole pixels
    };
    const Case cases[] = {
        {960, 1440, Rect(0, 0, 320, 480)},     // a page on the screen
        {960, 1242, Rect(0, 26, 320, 414)},    // a letter-sized page, fitted
        {1280, 1600, Rect(0, 40, 320, 400)},   // halved
        {1000, 1333, Rect(3, 5, 306.5, 458.5)},  // ratios that are no simple fractions
        {700, 300, Rect(10, 100, 300, 129)},   // wide and short
    };
    for (const Case& c : cases) {
        for (bool ahead : {false, true}) {
            SCOPED_TRACE(std::to_string(c.imageWidth) + " x " + std::to_string(c.imageHeight) +
                         (ahead ? ", made ahead" : ""));
            std::vector<std::uint8_t> px(std::size_t(c.imageWidth) * c.imageHeight * 4);
            std::uint32_t seed = 12345;
            for (std::size_t i = 0; i < px.size(); ++i) {
                seed = seed * 1664525u + 1013904223u;
                px[i] = i % 4 == 3 ? 255 : std::uint8_t(seed >> 24);
            }
            const gfx::ImagePtr image =
                gfx::Image::fromARGB32(c.imageWidth, c.imageHeight, std::move(px), std::size_t(c.imageWidth) * 4);
            uitest::Screen s(host::HeadlessOptions{host::DeviceKind::Phone, 2});
            if (ahead) {
                Compositor::prepareContents(image, c.frame.size, ContentsGravity::Resize);
                ASSERT_TRUE(Compositor::waitForPreparedContents(kvtest::kHangSeconds));
            }
            auto v = std::make_shared<View>(c.frame);
            v->setContentMode(ContentMode::ScaleToFill);
            v->layer().setContents(image);
            s.window->addSubview(v);
            s.host.runUntilIdle();
            const gfx::ImagePtr frame = s.host.snapshot();

            const int w = int(std::round(c.frame.size.width * 2)), h = int(std::round(c.frame.size.height * 2));
            cairo_surface_t* whole = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
            cairo_t* cr = cairo_create(whole);
            cairo_surface_t* src = image->createSurface();
            cairo_scale(cr, double(w) / c.imageWidth, double(h) / c.imageHeight);
            cairo_set_source_surface(cr, src, 0, 0);
            cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
            cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
            cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
            cairo_paint(cr);
            cairo_destroy(cr);
            cairo_surface_destroy(src);
            cairo_surface_flush(whole);
            const unsigned char* data = cairo_image_surface_get_data(whole);
            const int stride = cairo_image_surface_get_stride(whole);
            const int left = int(std::round(c.frame.minX() * 2)), top = int(std::round(c.frame.minY() * 2));
            int differ = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const std::uint32_t want =
                        reinterpret_cast<const std::uint32_t*>(data + std::size_t(y) * stride)[x];
                    if (frame->pixel(left + x, top + y) != want) ++differ;
                }
            cairo_surface_destroy(whole);
            EXPECT_EQ(differ, 0) << "pixels unlike the whole image's smooth scaling";
        }
    }
}

// The screen is black where no window lies; a window over the whole screen with an opaque
// background hides what lies under it, and one that is smaller, see-through or fading does not.
TEST(Compositor, WindowsOverTheScreen) {
    struct Case {
        const char* what;
        Rect frame;
        gfx::Color background;
        double alpha;
        std::uint32_t overRed, overBlack;  // pixels at (2, 2) and at (318, 478)
    };
    const Case cases[] = {
        {"opaque, whole screen", Rect(0, 0, 320, 480), kBlue, 1, 0xff0000ffu, 0xff0000ffu},
        {"smaller", Rect(10, 10, 300, 460), kBlue, 1, 0xffff0000u, 0xff000000u},
        {"see-through background", Rect(0, 0, 320, 480), gfx::Color(0, 0, 1, 0.5), 1, 0xff7f0080u, 0xff000080u},
        {"half faded", Rect(0, 0, 320, 480), kBlue, 0.5, 0xff7f0080u, 0xff000080u},
    };
    for (const Case& c : cases) {
        uitest::Screen s;
        s.window->setFrame(Rect(0, 0, 160, 480));  // a red window under the left half
        s.window->setBackgroundColor(kRed);
        auto top = std::make_shared<Window>(c.frame);
        top->setBackgroundColor(c.background);
        top->setAlpha(c.alpha);
        top->setHidden(false);
        s.host.runUntilIdle();
        // Drawn over a frame that still holds an earlier picture (green), as a window host does.
        auto context = gfx::Context::createBitmap(320, 480, 1, true, gfx::Origin::TopLeft);
        context->setFillColor(kGreen);
        context->fillRect(Rect(0, 0, 320, 480));
        host::FrameRenderer::render(*context);
        gfx::ImagePtr frame = context->makeImage();
        auto is = [](std::uint32_t p, std::uint32_t want) {
            return near(p, int(want >> 16) & 0xff, int(want >> 8) & 0xff, int(want) & 0xff, 1);
        };
        EXPECT_TRUE(is(frame->pixel(2, 2), c.overRed)) << c.what;
        EXPECT_TRUE(is(frame->pixel(318, 478), c.overBlack)) << c.what << ": where no window lies under it";
    }
}

// Frames made elsewhere are swapped in as a layer's contents without a copy: the screen shows
// each new one, and the buffer of the frame it replaced is free to be written again.
TEST(Compositor, FramesFromBuffersAreSwappedInWithoutCopies) {
    for (double scale : {1.0, 2.0}) {
        uitest::Screen s(host::HeadlessOptions{host::DeviceKind::Phone, scale});
        auto video = Layer::create();
        video->setFrame(Rect(10, 20, 100, 50));
        s.window->layer().addSublayer(video);
        gfx::FrameBuffers pool(int(100 * scale), int(50 * scale), scale, false, 2);
        std::vector<const std::uint8_t*> written;
        for (gfx::Color c : {kRed, kGreen, kBlue, kWhite}) {
            gfx::FrameBuffers::Frame f = pool.acquire();
            ASSERT_TRUE(f) << "a buffer is free once its frame is replaced on the screen";
            written.push_back(f.data());
            for (int y = 0; y < f.pixelHeight(); ++y)
                for (int x = 0; x < f.pixelWidth(); ++x)
                    reinterpret_cast<std::uint32_t*>(f.data() + y * f.bytesPerRow())[x] = c.argb32();
            pool.submit(std::move(f));
            video->replaceContents(pool.takeLatest());
            EXPECT_EQ(video->contents()->data(), written.back()) << "no copy";
            EXPECT_TRUE(near(s.host.pixelAt(Point(60, 45)), int(c.red * 255), int(c.green * 255), int(c.blue * 255)));
        }
        EXPECT_EQ(written[2], written[0]) << "two buffers take turns";
        EXPECT_EQ(written[3], written[1]);
    }
}

namespace {

// How many pixels of a frame inside a box are neither of two colours nor the background (that
// is, blended at edges).
int blendedPixels(const gfx::Image& img, Rect box, std::vector<std::uint32_t> pure) {
    int n = 0;
    for (int y = int(box.minY()); y < int(box.maxY()); ++y)
        for (int x = int(box.minX()); x < int(box.maxX()); ++x)
            if (std::find(pure.begin(), pure.end(), img.pixel(x, y) | 0xff000000u) == pure.end()) ++n;
    return n;
}

gfx::ImagePtr checker(int w, int h, int square, std::uint32_t a, std::uint32_t b) {
    std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
    auto* p = reinterpret_cast<std::uint32_t*>(px.data());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) p[y * w + x] = ((x / square + y / square) % 2) ? a : b;
    return gfx::Image::fromARGB32(w, h, std::move(px), std::size_t(w) * 4);
}

}  // namespace

// While a layer in perspective moves, and when it is first seen in perspective (a page that
// starts to turn), it is sampled the quick way (nearest pixel: no blended pixels); the frame
// after it comes to rest is due and shows it smooth (bilinear), and the headless host's
// snapshots always show the settled look.
TEST(Compositor, PerspectiveIsQuickWhileMovingAndSmoothAtRest) {
    PerspectiveScene s;
    const std::uint32_t a = 0xff2040c0u, b = 0xfff0e0a0u;
    s.page->setContents(checker(100, 100, 10, a, b));
    const Rect inside(135, 215, 50, 50);  // well inside the page at these angles
    const std::vector<std::uint32_t> pure = {a, b};
    s.turn(0.5);
    gfx::ImagePtr first = host::FrameRenderer::renderImage();
    EXPECT_EQ(blendedPixels(*first, inside, pure), 0) << "first seen in perspective: quick";
    EXPECT_TRUE(Compositor::finishedLookDue());
    gfx::ImagePtr settled = host::FrameRenderer::renderImage();
    EXPECT_GT(blendedPixels(*settled, inside, pure), 100) << "then at rest: smooth";
    EXPECT_FALSE(Compositor::finishedLookDue());

    s.turn(0.6);
    gfx::ImagePtr moving = host::FrameRenderer::renderImage();
    EXPECT_EQ(blendedPixels(*moving, inside, pure), 0) << "moving: nearest pixels only";
    EXPECT_TRUE(Compositor::finishedLookDue());
    EXPECT_TRUE(host::FrameRenderer::frameIsDue()) << "the finished look is due";

    gfx::ImagePtr rest = host::FrameRenderer::renderImage();
    EXPECT_GT(blendedPixels(*rest, inside, pure), 100) << "at rest again: smooth";
    EXPECT_FALSE(Compositor::finishedLookDue());
    EXPECT_FALSE(host::FrameRenderer::frameIsDue());

    s.turn(0.7);
    EXPECT_GT(blendedPixels(*s.host.snapshot(), inside, pure), 100) << "snapshots settle";
    EXPECT_FALSE(Compositor::finishedLookDue());

    // Turning through an animation: the frames in between are quick, the last one smooth.
    s.page->setTransform(gfx::Transform3D::makeRotation(0.3, 0, 1, 0));  // animates (0.25 s)
    s.host.runUntilIdle();
    s.host.advance(0.1);
    EXPECT_EQ(blendedPixels(*s.host.snapshot(), inside, pure), 0);
    s.host.advance(0.3);
    EXPECT_GT(blendedPixels(*s.host.snapshot(), inside, pure), 100);
}

// Drawn the quick way in motion, an image with opaque, half-transparent and clear stripes
// shows each pixel once over what lies under it: opaque ones replace it, half-transparent ones
// blend with it once, clear ones leave it.
TEST(Compositor, PerspectiveInMotionPutsEachPixelOverTheFrameOnce) {
    PerspectiveScene s;
    s.window->setBackgroundColor(kWhite);
    std::vector<std::uint8_t> px(100 * 100 * 4);
    auto* p = reinterpret_cast<std::uint32_t*>(px.data());
    const std::uint32_t stripes[3] = {0xff0000ffu, 0x80800000u, 0};  // blue, half red, clear
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) p[y * 100 + x] = stripes[(x / 7) % 3];
    Transaction::withoutActions([&] {
        s.page->setBackgroundColor(std::nullopt);
        s.page->setContents(gfx::Image::fromARGB32(100, 100, std::move(px), 400));
    });
    for (double angle : {0.5, 0.62, 0.3}) {
        s.turn(angle);
        gfx::ImagePtr frame = host::FrameRenderer::renderImage();
        EXPECT_TRUE(Compositor::finishedLookDue()) << "drawn the quick way";
        int seen[3] = {0, 0, 0}, other = 0;
        for (int y = 215; y < 265; ++y)
            for (int x = 100; x < 220; ++x) {
                const std::uint32_t c = frame->pixel(x, y);
                if (near(c, 0, 0, 255)) ++seen[0];
                else if (near(c, 255, 127, 127, 2)) ++seen[1];
                else if (near(c, 255, 255, 255)) ++seen[2];
                else ++other;
            }
        EXPECT_EQ(other, 0) << angle;
        EXPECT_GT(seen[0], 500) << angle;
        EXPECT_GT(seen[1], 500) << angle;
        EXPECT_GT(seen[2], 500) << angle;
    }
}

// Layers in perspective are drawn in bands on several threads straight into the frame, or the
// slow way where the frame is clipped by more than whole-pixel rectangles; either way the clip,
// the opacity and the shape are the same.
TEST(Compositor, PerspectiveHonoursClipsAndOpacityOnEveryPath) {
    struct Case {
        const char* what;
        double scale;
        bool clipped;
        double clipCorner;  // rounded corners take the slow way
        double alpha;
    };
    const std::vector<Case> cases = {
        {"plain", 1, false, 0, 1},
        {"plain at scale 2", 2, false, 0, 1},
        {"clipped", 1, true, 0, 1},
        {"clipped at scale 2", 2, true, 0, 1},
        {"clipped with round corners", 1, true, 10, 1},
        {"half transparent", 1, false, 0, 0.5},
        {"half transparent, round corners", 2, true, 10, 0.5},
    };
    for (const auto& c : cases) {
        PerspectiveScene s(host::HeadlessOptions{host::DeviceKind::Phone, c.scale});
        s.window->setBackgroundColor(kWhite);
        if (c.clipped) {
            // Only the left half of the page shows.
            auto clip = std::make_shared<View>(Rect(0, 0, 160, 480));
            clip->setClipsToBounds(true);
            clip->layer().setCornerRadius(c.clipCorner);
            s.window->addSubview(clip);
            clip->addSubview(s.hostView);
        }
        Transaction::withoutActions([&] {
            s.page->setPosition(Point(160, 240));
            s.hostView->setAlpha(c.alpha);
        });
        s.turn(M_PI / 4);
        const int v = c.alpha < 1 ? 128 : 0;  // red over white at the alpha
        EXPECT_TRUE(near(s.host.pixelAt(Point(140, 240)), 255, v, v, 3)) << c.what;
        EXPECT_TRUE(near(s.host.pixelAt(Point(124, 200)), 255, v, v, 3)) << c.what << ": near edge";
        EXPECT_TRUE(near(s.host.pixelAt(Point(119, 240)), 255, 255, 255, 3)) << c.what << ": left of it";
        if (c.clipped)
            EXPECT_TRUE(near(s.host.pixelAt(Point(175, 240)), 255, 255, 255, 3)) << c.what << ": clipped away";
        else
            EXPECT_TRUE(near(s.host.pixelAt(Point(175, 240)), 255, v, v, 3)) << c.what << ": right half";
    }
}

// A layer with sublayers is flattened once and kept while it only turns; after every other
// change the frame is the one a fresh screen draws.
TEST(Compositor, KeptFlatLayersFollowEveryChange) {
    struct Look {
        double angle = 0.5;
        gfx::Color stripe = kBlue;
        Rect stripeFrame{10, 10, 60, 20};
        gfx::Size size{100, 100};
        double alpha = 1;
    };
    struct Step {
        const char* what;
        std::function<void(Look&)> change;
    };
    const std::vector<Step> steps = {
        {"turned", [](Look& l) { l.angle = 0.7; }},
        {"turned back", [](Look& l) { l.angle = 0.5; }},
        {"a sublayer recoloured", [](Look& l) { l.stripe = kGreen; }},
        {"a sublayer moved", [](Look& l) { l.stripeFrame = Rect(20, 60, 60, 20); }},
        {"a sublayer sticking out", [](Look& l) { l.stripeFrame = Rect(80, 60, 60, 20); }},
        {"made larger", [](Look& l) { l.size = gfx::Size(140, 120); }},
        {"faded", [](Look& l) { l.alpha = 0.6; }},
        {"turned the other way", [](Look& l) { l.angle = -0.6; }},
    };
    auto show = [](PerspectiveScene& s, std::shared_ptr<Layer>& stripe, const Look& l) {
        Transaction::withoutActions([&] {
            s.page->setBounds(Rect(0, 0, l.size.width, l.size.height));
            s.page->setOpacity(l.alpha);
            stripe->setFrame(l.stripeFrame);
            stripe->setBackgroundColor(l.stripe);
        });
        s.turn(l.angle);
    };
    for (double scale : {1.0, 2.0}) {
        std::vector<Look> looks;
        std::vector<gfx::ImagePtr> frames;
        {
            PerspectiveScene s(host::HeadlessOptions{host::DeviceKind::Phone, scale});
            auto stripe = Layer::create();
            s.page->addSublayer(stripe);
            Look l;
            show(s, stripe, l);
            s.host.snapshot();
            for (const auto& step : steps) {
                step.change(l);
                show(s, stripe, l);
                looks.push_back(l);
                frames.push_back(s.host.snapshot());
            }
        }
        for (std::size_t i = 0; i < steps.size(); ++i) {
            PerspectiveScene s(host::HeadlessOptions{host::DeviceKind::Phone, scale});
            auto stripe = Layer::create();
            s.page->addSublayer(stripe);
            show(s, stripe, looks[i]);
            EXPECT_TRUE(sameFrames(*frames[i], *s.host.snapshot())) << steps[i].what << ", scale " << scale;
        }
    }
}

// What a page drawn over another leaves of it is all that is painted of it, and the frame is the
// one drawing both in full makes (the layer's own bitmap, drawn apart, paints everything): for
// pages over pages at whole and fractional places, scaled, see-through, clipped above, rounded,
// turned, or covering only part.
namespace {

// An image of random pixels, some of them see-through with `alpha`.
gfx::ImagePtr noise(int w, int h, std::uint32_t seed, bool alpha) {
    std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
    for (std::size_t i = 0; i < px.size(); i += 4) {
        seed = seed * 1664525u + 1013904223u;
        const std::uint8_t a = alpha && (seed >> 8) % 3 == 0 ? std::uint8_t(seed >> 16) : 255;
        for (int k = 0; k < 3; ++k) px[i + k] = std::uint8_t(((seed >> (8 * k)) & 0xff) * a / 255);
        px[i + 3] = a;
    }
    return gfx::Image::fromARGB32(w, h, std::move(px), std::size_t(w) * 4, 1, alpha);
}

}  // namespace

TEST(Compositor, PagesUnderOpaquePagesLookAsDrawnInFull) {
    struct Case {
        const char* name;
        std::function<void(Layer& root, Layer& under, Layer& holder, Layer& over)> set;
        // Run by the display of a layer drawn between the two pages, while the frame draws.
        std::function<void(Layer& over)> whileDrawing = nullptr;
    };
    // A layer whose display runs app code that changes other layers.
    struct Meddler : LayerDelegate {
        std::function<void()> run;
        bool displayLayer(Layer&) override {
            run();
            return true;
        }
    };
    const Case cases[] = {
        {"on the same whole pixels", [](Layer&, Layer&, Layer&, Layer&) {}},
        {"a fraction of a pixel off",
         [](Layer&, Layer&, Layer&, Layer& over) { over.setFrame(Rect(10.3, 19.8, 150.2, 100.1)); }},
        {"covering part", [](Layer&, Layer&, Layer&, Layer& over) { over.setFrame(Rect(60, 50, 150, 100)); }},
        {"fitted in larger bounds",
         [](Layer&, Layer&, Layer&, Layer& over) {
             over.setFrame(Rect(0, 0, 180, 200));
             over.setContentsGravity(ContentsGravity::ResizeAspect);
         }},
        {"nearly opaque", [](Layer&, Layer&, Layer&, Layer& over) { over.setOpacity(0.98f); }},
        {"see-through pixels", [](Layer&, Layer&, Layer&, Layer&) {}},
        {"clipped by a fractional holder",
         [](Layer&, Layer&, Layer& holder, Layer&) {
             holder.setFrame(Rect(0.25, 0.75, 90.3, 130.6));
             holder.setMasksToBounds(true);
         }},
        {"clipped by a rounded holder",
         [](Layer&, Layer&, Layer& holder, Layer&) {
             holder.setMasksToBounds(true);
             holder.setCornerRadius(30);
         }},
        {"rounded itself",
         [](Layer&, Layer&, Layer&, Layer& over) {
             over.setMasksToBounds(true);
             over.setCornerRadius(12);
         }},
        {"turned a little",
         [](Layer&, Layer&, Layer&, Layer& over) { over.setTransform(gfx::Transform3D::makeRotation(0.02, 0, 0, 1)); }},
        {"an opaque background over a background",
         [](Layer&, Layer& under, Layer&, Layer& over) {
             under.setContents(nullptr);
             under.setBackgroundColor(kRed);
             over.setContents(nullptr);
             over.setBackgroundColor(kBlue);
             over.setFrame(Rect(20.5, 30, 100, 60.5));
         }},
        {"hidden", [](Layer&, Layer&, Layer&, Layer& over) { over.setHidden(true); }},
        {"under a sliding page in its transition",
         [](Layer&, Layer&, Layer& holder, Layer&) {
             auto t = Transition::make(Transition::Type::Push, Transition::Subtype::FromRight);
             t->duration = 10;
             holder.addAnimation(t, "turn");
         }},
        {"at fractions of a pixel, covered in part",
         [](Layer&, Layer& under, Layer&, Layer& over) {
             under.setFrame(Rect(10.3, 20.6, 150.2, 100.3));
             over.setFrame(Rect(60, 50, 150, 100));
         }},
        {"a background at fractions of a pixel, a cover ending mid-pixel over it",
         [](Layer&, Layer& under, Layer&, Layer& over) {
             under.setContents(nullptr);
             under.setBackgroundColor(kRed);
             under.setFrame(Rect(10.3, 20.6, 150.2, 100.3));
             over.setFrame(Rect(40.25, 35.5, 100.3, 60.8));
         }},
        {"a rounded background under a cover in part",
         [](Layer&, Layer& under, Layer&, Layer& over) {
             under.setBackgroundColor(kRed);
             under.setCornerRadius(12);
             under.setMasksToBounds(true);
             over.setFrame(Rect(60.5, 50, 150, 100));
         }},
        {"a turned page under a cover in part",
         [](Layer&, Layer& under, Layer&, Layer& over) {
             under.setTransform(gfx::Transform3D::makeRotation(0.05, 0, 0, 1));
             over.setFrame(Rect(60, 50.25, 150, 100));
         }},
        {"the cover hidden while the frame draws", [](Layer&, Layer&, Layer&, Layer&) {},
         [](Layer& over) { over.setHidden(true); }},
        {"the cover moved while the frame draws", [](Layer&, Layer&, Layer&, Layer&) {},
         [](Layer& over) { over.setFrame(Rect(100, 120, 150, 100)); }},
        {"the cover made see-through while the frame draws", [](Layer&, Layer&, Layer&, Layer&) {},
         [](Layer& over) { over.setOpacity(0.5f); }},
    };
    uitest::Screen s(host::HeadlessOptions{host::DeviceKind::Phone, 2});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool alpha = std::string(c.name) == "see-through pixels";
        Meddler meddler;  // outlives the layers
        std::shared_ptr<Layer> root = Layer::create(), under = Layer::create(), holder = Layer::create(),
                               over = Layer::create();
        Transaction::withoutActions([&] {
            root->setFrame(Rect(0, 0, 200, 220));
            root->setBackgroundColor(kWhite);
            root->setMasksToBounds(true);
            under->setFrame(Rect(10, 20, 150, 100));
            under->setContents(noise(450, 300, 7, false));
            holder->setFrame(Rect(0, 0, 200, 220));
            over->setFrame(Rect(10, 20, 150, 100));
            over->setContents(noise(600, 400, 99, alpha));
            under->addSublayer(Layer::create());  // a page's own sublayers go under the cover too
            under->sublayers()[0]->setFrame(Rect(5, 5, 20, 20));
            under->sublayers()[0]->setBackgroundColor(kGreen);
            root->addSublayer(under);
            root->addSublayer(holder);
            holder->addSublayer(over);
            c.set(*root, *under, *holder, *over);
        });
        if (c.whileDrawing) {
            auto between = Layer::create();
            meddler.run = [&] { Transaction::withoutActions([&] { c.whileDrawing(*over); }); };
            Transaction::withoutActions([&] {
                between->setFrame(Rect(0, 0, 10, 10));
                between->setDelegate(&meddler);
                root->insertSublayer(between, 1);
            });
            between->setNeedsDisplay();
        }
        auto frame = gfx::Context::createBitmap(400, 440, 2, gfx::Origin::TopLeft);
        ASSERT_TRUE(frame);
        Compositor::render(*root, *frame);
        const gfx::ImagePtr drawn = frame->makeImage();
        Rect covered;
        const gfx::ImagePtr whole = Compositor::snapshot(*root, &covered, 2);
        ASSERT_TRUE(drawn && whole);
        ASSERT_EQ(covered, Rect(0, 0, 200, 220));
        ASSERT_EQ(whole->pixelWidth(), 400);
        int differ = 0;
        for (int y = 0; y < 440; ++y)
            for (int x = 0; x < 400; ++x) differ += drawn->pixel(x, y) != whole->pixel(x, y);
        EXPECT_EQ(differ, 0) << "pixels unlike the frame drawn in full";
    }
}

// As a window draws a quick turn: a large page coming in before its copy is made, drawn the quick
// way under the leaving page that covers all of it but strips, shows in the strips as drafted in
// full.
TEST(Compositor, ADraftedPageUnderACoverShowsAsDraftedInFull) {
    uitest::Screen s(host::HeadlessOptions{host::DeviceKind::Phone, 2});
    struct Drafts {
        Drafts() { Compositor::setDraftWhileScaling(true); }
        ~Drafts() { Compositor::setDraftWhileScaling(false); }
    } drafts;
    auto frame = [](bool covered) {
        std::shared_ptr<Layer> root = Layer::create(), under = Layer::create(), over = Layer::create();
        Transaction::withoutActions([&] {
            root->setFrame(Rect(0, 0, 200, 220));
            root->setBackgroundColor(kWhite);
            root->setMasksToBounds(true);
            under->setFrame(Rect(10.25, 20, 150, 100.3));
            under->setContents(noise(1200, 900, 7, false));  // not scaled yet: drafted
            over->setFrame(Rect(10, 21.5, 140, 100));
            over->setBackgroundColor(kBlue);
            over->setHidden(!covered);
            root->addSublayer(under);
            root->addSublayer(over);
        });
        auto context = gfx::Context::createBitmap(400, 440, 2, gfx::Origin::TopLeft);
        if (context) Compositor::render(*root, *context);
        return context ? context->makeImage() : nullptr;
    };
    const gfx::ImagePtr covered = frame(true), whole = frame(false);
    ASSERT_TRUE(Compositor::waitForPreparedContents(kvtest::kHangSeconds));
    ASSERT_TRUE(covered && whole);
    int differ = 0, compared = 0;
    for (int y = 0; y < 440; ++y)
        for (int x = 0; x < 400; ++x) {
            if (x >= 20 && x < 300 && y >= 43 && y < 243) continue;  // the cover
            ++compared;
            differ += covered->pixel(x, y) != whole->pixel(x, y);
        }
    EXPECT_EQ(differ, 0) << "of " << compared << " pixels outside the cover";
}
