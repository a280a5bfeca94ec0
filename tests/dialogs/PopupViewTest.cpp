/*
 * Tests the popup overlay helpers and views: where the content centre goes for each orientation
 * and presentation mode, the pop-in scale chain timed in 1/60-second frames, and how the popup and
 * its base view turn, present, dismiss and draw. The orientation tests set the shared
 * application's status-bar orientation, which outlives each screen, so every one puts it back to
 * portrait at the end. Transforms are read back through the helpers below, as a scale and an
 * angle, both from the model transform and from the presentation state that is on screen.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>

#include "core/AppWindow.h"
#include "dialogs/PopupBaseView.h"
#include "dialogs/PopupUtils.h"
#include "dialogs/PopupView.h"
#include "dialogs/DialogTestSupport.h"
#include "ui/Device.h"

using gfx::Point;
using gfx::Rect;
using gfx::Size;
using ui::InterfaceOrientation;

namespace popupviewtest {
namespace {

// The scale of a transform (its first column's length) and its turn.
double scaleOf(const gfx::Transform3D& t) { return std::hypot(t.m11, t.m12); }
// atan2 of the first column gives the turn in radians, from -pi to pi.
double angleOf(const gfx::Transform3D& t) { return std::atan2(t.m12, t.m11); }
// Reads the on-screen scale during an animation rather than the model transform's scale.
double shownScale(const ui::View& v) { return scaleOf(v.layer().presentationState().transform); }

using dialogtest::AppScreen;

TEST(PopupUtils, ContentCenter) {
    struct Case {
        Size screen;
        bool modal;
        InterfaceOrientation orientation;
        Point expected;
    };
    // Not modal, a landscape orientation swaps the screen's sides, so the centre is (240, 160);
    // modal popups always use the portrait centre. Odd sizes truncate: 321 / 2 = 160.5 gives 160.
    const Case cases[] = {
        {{320, 480}, false, InterfaceOrientation::Portrait, {160, 240}},
        {{320, 480}, false, InterfaceOrientation::LandscapeLeft, {240, 160}},
        {{320, 480}, false, InterfaceOrientation::LandscapeRight, {240, 160}},
        // Presented popups cover the portrait window and turn their panel instead.
        {{320, 480}, true, InterfaceOrientation::LandscapeRight, {160, 240}},
        {{320, 480}, true, InterfaceOrientation::PortraitUpsideDown, {160, 240}},
        {{768, 1024}, false, InterfaceOrientation::Portrait, {384, 512}},
        {{321, 481}, false, InterfaceOrientation::Portrait, {160, 240}},
        {{321, 481}, false, InterfaceOrientation::LandscapeLeft, {240, 160}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(korvane::popupContentCenter(c.screen, c.modal, c.orientation), c.expected)
            << c.screen.width << "x" << c.screen.height << " modal " << c.modal << " orientation " << int(c.orientation);
}

TEST(PopupUtils, PopInStepsThroughItsScalesOnTheClock) {
    AppScreen s;
    auto view = std::make_shared<ui::View>(Rect(60, 140, 200, 200));
    s.window->addSubview(view);
    // Pop-in starts from the given base transform, here identity, so only the scales are seen.
    korvane::popIn(view, gfx::AffineTransform::identity());
    // Time (from the start) -> the scale on screen.
    struct Probe {
        int frames;  // 1/60 s each
        double scale;
    };
    // Traced in frames: 12 frames is 0.2 s up to 1.1, 4 more frames (1/15 s) down to 0.9, and 8
    // more frames (2/15 s) back to 1.0.
    const Probe probes[] = {
        {0, 0.6},   // jumps to 0.6 at once
        {6, 0.85},  // halfway up, eased: the middle of the range
        {12, 1.1},  // 0.2 s
        {14, 1.0},  // halfway down to 0.9
        {16, 0.9},  // 0.2 + 1/15 s
        {20, 0.95},
        {24, 1.0},  // 0.2 + 1/15 + 2/15 s
        {40, 1.0},
    };
    int at = 0;
    for (const Probe& p : probes) {
        s.host.advanceFrames(p.frames - at);
        at = p.frames;
        EXPECT_NEAR(shownScale(*view), p.scale, 0.005) << "after " << p.frames << " frames";
    }
    // Once the chain ends no animation is left and the model transform is back to the base
    // transform.
    EXPECT_FALSE(view->layer().hasAnimations());
    EXPECT_TRUE(view->transform().isIdentity());

    // The scales ride on the view's turn, which stays.
    gfx::AffineTransform turn = korvane::popupRotation(InterfaceOrientation::LandscapeRight);
    // The scales compose with a quarter-turn base: at 12 frames the scale is 1.1 and the angle
    // still pi/2, and at the end the view holds exactly the turn.
    korvane::popIn(view, turn);
    s.host.advanceFrames(12);
    EXPECT_NEAR(shownScale(*view), 1.1, 0.005);
    EXPECT_NEAR(angleOf(view->layer().presentationState().transform), std::numbers::pi / 2, 1e-6);
    s.host.advanceFrames(20);
    EXPECT_EQ(view->transform(), turn);

    // Something else setting the transform midway does not make the chain jump.
    korvane::popIn(view, gfx::AffineTransform::identity());
    s.host.advanceFrames(6);
    // A transform set halfway up must not change the remaining steps: the scale still reaches 1.1
    // at 12 frames and 1.0 at 14.
    view->setTransform(gfx::AffineTransform::identity());
    s.host.advanceFrames(6);
    EXPECT_NEAR(shownScale(*view), 1.1, 0.005);
    s.host.advanceFrames(2);
    EXPECT_NEAR(shownScale(*view), 1.0, 0.005);

    // A view dropped midway ends the chain quietly.
    std::weak_ptr<ui::View> weak = view;
    korvane::popIn(view, gfx::AffineTransform::identity());
    s.host.advanceFrames(3);
    view->removeFromSuperview();
    view.reset();
    s.host.advanceFrames(30);
    // Expired means the chain, which was still running, did not keep the view alive after it was
    // removed.
    EXPECT_TRUE(weak.expired());
}

TEST(PopupView, PresentTurnsThePanelAndDismissRemoves) {
    struct Case {
        InterfaceOrientation orientation;
        Size madeSize;
        double angle;
    };
    // A new popup takes the portrait or landscape screen size from the current orientation; once
    // presented it covers the 320x480 portrait window and turns only its content view by the
    // case's angle.
    const Case cases[] = {
        {InterfaceOrientation::Portrait, {320, 480}, 0},
        {InterfaceOrientation::PortraitUpsideDown, {320, 480}, std::numbers::pi},
        {InterfaceOrientation::LandscapeRight, {480, 320}, std::numbers::pi / 2},
        {InterfaceOrientation::LandscapeLeft, {480, 320}, -std::numbers::pi / 2},
    };
    for (const Case& c : cases) {
        AppScreen s;
        // Set before the popup is made, since its initial frame depends on it.
        ui::Application::shared().setStatusBarOrientation(c.orientation);
        auto popup = std::make_shared<korvane::PopupView>();
        EXPECT_EQ(popup->frame(), Rect(Point(), c.madeSize)) << int(c.orientation);
        EXPECT_FALSE(popup->modal());
        ASSERT_FALSE(popup->subviews().empty());
        EXPECT_EQ(popup->subviews().front(), popup->contentView());
        popup->contentView()->setFrame(Rect(0, 0, 280, 152));

        popup->presentModalView();
        s.host.runUntilIdle();
        EXPECT_TRUE(popup->modal());
        EXPECT_EQ(popup->superview(), s.window.get());
        EXPECT_EQ(popup->frame(), Rect(0, 0, 320, 480));
        EXPECT_EQ(popup->contentView()->center(), Point(160, 240));
        // The absolute value is compared because pi and -pi are the same turn and atan2 may give
        // either.
        EXPECT_NEAR(std::abs(angleOf(gfx::Transform3D::makeAffine(popup->contentView()->transform()))),
                    std::abs(c.angle), 1e-9)
            << int(c.orientation);
        // Presenting tints the covering view black at 0.4 alpha.
        EXPECT_EQ(popup->backgroundColor(), gfx::Color(0, 0, 0, 0.4));

        popup->dismissModalView();
        EXPECT_FALSE(popup->modal());
        EXPECT_EQ(popup->superview(), nullptr);
        // It can be presented again.
        popup->presentModalView();
        EXPECT_EQ(popup->superview(), s.window.get());
        popup->dismissModalView();
        // The shared application keeps the orientation across cases, so it goes back to portrait
        // for the next one.
        ui::Application::shared().setStatusBarOrientation(InterfaceOrientation::Portrait);
    }
}

TEST(PopupView, FollowsRotationsOnlyWhilePresented) {
    AppScreen s;
    auto popup = std::make_shared<korvane::PopupView>();
    popup->contentView()->setFrame(Rect(0, 0, 200, 100));
    // Added straight to the window without presentModalView, so modal() stays false and rotations
    // must be ignored.
    s.window->addSubview(popup);  // on screen but not presented
    ui::Device::currentDevice().beginGeneratingDeviceOrientationNotifications();
    auto& app = ui::Application::shared();
    app.setStatusBarOrientation(InterfaceOrientation::LandscapeLeft);
    s.host.rotate(ui::DeviceOrientation::LandscapeRight);
    // A popup that is not presented keeps its content unturned and starts no animation on
    // rotation.
    EXPECT_TRUE(popup->contentView()->transform().isIdentity());
    EXPECT_FALSE(popup->contentView()->layer().hasAnimations());
    popup->removeFromSuperview();

    app.setStatusBarOrientation(InterfaceOrientation::Portrait);
    s.host.rotate(ui::DeviceOrientation::Portrait);
    popup->presentModalView();
    s.host.runUntilIdle();
    app.setStatusBarOrientation(InterfaceOrientation::LandscapeRight);
    s.host.rotate(ui::DeviceOrientation::LandscapeLeft);
    // Turned over 0.3 s.
    const ui::View& panel = *popup->contentView();
    // The model transform takes the new angle at once, while the presentation state moves toward
    // it.
    EXPECT_NEAR(angleOf(gfx::Transform3D::makeAffine(panel.transform())), std::numbers::pi / 2, 1e-9);
    // 9 frames is 0.15 s, half of the 0.3 s turn, so the angle must sit well inside 0 to pi/2.
    s.host.advanceFrames(9);
    double mid = angleOf(panel.layer().presentationState().transform);
    EXPECT_GT(mid, 0.2);
    EXPECT_LT(mid, std::numbers::pi / 2 - 0.2);
    s.host.advanceFrames(9);
    EXPECT_NEAR(angleOf(panel.layer().presentationState().transform), std::numbers::pi / 2, 1e-6);
    popup->dismissModalView();
    app.setStatusBarOrientation(InterfaceOrientation::Portrait);
}

TEST(PopupView, ShowPopsThePanelIn) {
    AppScreen s;
    auto popup = std::make_shared<korvane::PopupView>();
    popup->contentView()->setFrame(Rect(0, 0, 200, 100));
    popup->presentModalView();
    // show(false) leaves the identity transform and starts no animation.
    popup->show(false);
    s.host.runUntilIdle();
    EXPECT_TRUE(popup->contentView()->transform().isIdentity());
    EXPECT_FALSE(popup->contentView()->layer().hasAnimations());
    popup->show(true);
    // show(true) runs the same chain as popIn: 0.6 at once, 1.1 after 12 frames, 1.0 after 24.
    EXPECT_NEAR(shownScale(*popup->contentView()), 0.6, 1e-9);
    s.host.advanceFrames(12);
    EXPECT_NEAR(shownScale(*popup->contentView()), 1.1, 0.005);
    s.host.advanceFrames(12);
    EXPECT_NEAR(shownScale(*popup->contentView()), 1.0, 1e-9);
}

TEST(PopupBaseView, ContentSquareAndTurnedSubviews) {
    struct Case {
        host::DeviceKind device;
        Rect content;
    };
    // The content is a square as wide as the portrait screen, centred vertically: (480 - 320) / 2
    // = 80 on the phone, (1024 - 768) / 2 = 128 on the tablet.
    const Case cases[] = {
        {host::DeviceKind::Phone, Rect(0, 80, 320, 320)},
        {host::DeviceKind::Tablet, Rect(0, 128, 768, 768)},
    };
    for (const Case& c : cases) {
        AppScreen s(host::HeadlessOptions{.device = c.device});
        auto& app = ui::Application::shared();
        app.setStatusBarOrientation(InterfaceOrientation::LandscapeLeft);
        auto overlay = std::make_shared<korvane::PopupBaseView>();
        // The overlay covers the whole main screen even in landscape.
        EXPECT_EQ(overlay->frame(), ui::Screen::mainScreen().bounds());
        EXPECT_EQ(overlay->contentView()->frame(), c.content);
        auto extra = std::make_shared<ui::View>(Rect(10, 10, 50, 50));
        // Added before presenting, so it is turned along with the content view.
        overlay->addSubview(extra);

        overlay->presentModalView();
        EXPECT_TRUE(overlay->modal());
        EXPECT_EQ(overlay->superview(), s.window.get());
        s.host.runUntilIdle();
        // Every subview is turned, without animation.
        for (const auto& v : overlay->subviews()) {
            // LandscapeLeft turns every subview by -pi/2, as the model transform with no
            // animation.
            EXPECT_NEAR(angleOf(gfx::Transform3D::makeAffine(v->transform())), -std::numbers::pi / 2, 1e-9);
            EXPECT_FALSE(v->layer().hasAnimations());
        }
        overlay->dismissModalView();
        EXPECT_FALSE(overlay->modal());
        EXPECT_EQ(overlay->superview(), nullptr);
        app.setStatusBarOrientation(InterfaceOrientation::Portrait);
    }
}

TEST(PopupBaseView, RadialShadeOnScreen) {
    struct Case {
        host::HeadlessOptions options;
    };
    // One phone at scale 2 and one tablet at scale 1, so the shading is checked at both pixel
    // densities.
    const Case cases[] = {
        {{.device = host::DeviceKind::Phone, .scale = 2}},
        {{.device = host::DeviceKind::Tablet, .scale = 1}},
    };
    for (const Case& c : cases) {
        AppScreen s(c.options);
        auto overlay = std::make_shared<korvane::PopupBaseView>();
        overlay->presentModalView();
        s.host.runUntilIdle();
        Size screen = ui::Screen::mainScreen().bounds().size;
        Point mid(screen.width / 2, screen.height / 2);
        // Black growing from clear in the middle to 0.5 half a width out and 0.7 a width out.
        auto shade = [&](Point p) {
            // t is the distance from the screen's middle in screen widths; the shade rises 1:1 up
            // to t = 0.5, then at 0.4 per width.
            double t = std::hypot(p.x - mid.x, p.y - mid.y) / screen.width;
            return t <= 0.5 ? t : 0.5 + (t - 0.5) * 0.4;
        };
        dialogtest::Frame frame(s.host);
        for (Point p : {mid, Point(mid.x + screen.width / 4, mid.y), Point(1, mid.y), Point(1, 1),
                        Point(screen.width - 1, screen.height - 1)}) {
            // Over the overlay the grey is 255 times what the shade leaves: at a quarter width out
            // t = 0.25 gives 191; at (1, 1) on the phone t ≈ 287 / 320 ≈ 0.897 gives a shade ≈
            // 0.659 and grey 87.
            int grey = int(std::lround(255 * (1 - shade(p))));
            EXPECT_TRUE(uitest::near(frame.at(p), grey, grey, grey, 5)) << p.x << "," << p.y;
        }
        overlay->dismissModalView();
    }
}

}  // namespace
}  // namespace popupviewtest
