/*
 * Tests the flat popover in three layers: the pure layout functions that place the panel and its
 * arrow for an anchor rectangle, the controller that builds, fades and tears down the view tree in
 * a host view, and the pixels it draws. A flat slider test at the end checks that track taps go
 * only to the slider delegate while thumb drags still change the value. The controller and drawing
 * tests run on a headless screen from the dialog test support, whose host clock and taps drive all
 * animation and touch.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "dialogs/DialogTestSupport.h"
#include "dialogs/FlatPopoverController.h"
#include "dialogs/FlatSlider.h"
#include "dialogs/TouchDetectionView.h"
#include "gfx/NamedImages.h"
#include "ui/ImageView.h"
#include "ui/PopoverController.h"
#include "ui/ViewController.h"

using gfx::Point;
using gfx::Rect;
using gfx::Size;
using korvane::FlatPopoverArrow;

namespace {

// Short names for the permitted-direction bit masks passed to the layout and present calls, so
// each table row fits on one line.
constexpr unsigned kUp = ui::kPopoverArrowDirectionUp, kDown = ui::kPopoverArrowDirectionDown,
                   kAny = ui::kPopoverArrowDirectionAny;

// A picker-like controller: a clear view of the content size.
std::shared_ptr<ui::ViewController> picker(Size size) {
    // The clear, non-opaque view lets the panel's own background show through in the drawing test,
    // and the popover content size set here is what the layout pads into the panel.
    auto c = std::make_shared<ui::ViewController>();
    auto v = std::make_shared<ui::View>(Rect(Point(), size));
    v->setBackgroundColor(gfx::Color::clear());
    v->setOpaque(false);
    c->setView(v);
    c->setContentSizeForViewInPopover(size);
    return c;
}

}  // namespace

// In every row the panel is the content plus 12 points (185x238 becomes 197x250) and is centred on
// the rectangle's middle: 140 + 20 = 160, and 160 - 98.5 = 61.5.
TEST(FlatPopoverLayout, PanelPlacement) {
    const Rect screen(0, 0, 320, 480);
    struct Case {
        const char* name;
        Rect rect;
        Size content;
        unsigned permitted;
        Rect panel;
        FlatPopoverArrow arrow;
    };
    // Traced numbers: below the rectangle the panel starts 19 points under its bottom (50 + 30 +
    // 19 = 99); above, it ends 19 points over its top (440 - 19 - 250 = 171). A panel that would
    // leave the screen sideways is held 4 points in, as in the rows with x = 4. In the "fits
    // exactly" row, 211 + 19 + 250 = 480 ends exactly at the screen's bottom and still counts as
    // room below.
    const Case cases[] = {
        {"room below", Rect(140, 50, 40, 30), {185, 238}, kAny, Rect(61.5, 99, 197, 250), FlatPopoverArrow::Top},
        {"no room below: above", Rect(100, 440, 40, 30), {185, 238}, kAny, Rect(21.5, 171, 197, 250),
         FlatPopoverArrow::Bottom},
        {"up not permitted", Rect(140, 50, 40, 30), {185, 100}, kDown, Rect(61.5, -81, 197, 112),
         FlatPopoverArrow::Unchanged},
        {"down not permitted, no room below", Rect(100, 440, 40, 30), {185, 238}, kUp, Rect(21.5, 171, 197, 250),
         FlatPopoverArrow::Unchanged},
        {"neither fits: above anyway", Rect(100, 200, 40, 30), {300, 400}, kAny, Rect(4, -231, 312, 412),
         FlatPopoverArrow::Unchanged},
        {"near the left edge", Rect(0, 50, 20, 20), {185, 238}, kAny, Rect(4, 89, 197, 250), FlatPopoverArrow::Top},
        {"fits exactly", Rect(100, 0, 120, 211), {185, 238}, kUp, Rect(61.5, 230, 197, 250), FlatPopoverArrow::Top},
    };
    for (const Case& c : cases) {
        // The layout is a pure function of the anchor, the screen, the content size and the
        // permitted mask, so it is checked here without any views.
        auto l = korvane::layoutFlatPopover(c.rect, screen, c.content, c.permitted);
        EXPECT_EQ(l.panelFrame, c.panel) << c.name;
        EXPECT_EQ(l.arrow, c.arrow) << c.name;
    }
}

// The arrow is 30x19. Its x is the rectangle's middle minus half the arrow's width, rounded down
// in these rows: 20.5 + 20 - 15 = 25.5 gives 25. A top arrow sits 1 point below the rectangle
// (maxY -19 gives y -18), a bottom arrow 1 point above it (269 - 19 - 1 = 249), and Unchanged
// leaves out that gap (250).
TEST(FlatPopoverLayout, ArrowPointsAtTheMiddleOfTheRectangle) {
    const Size arrow(30, 19);
    struct Case {
        Rect rectInPanel;
        FlatPopoverArrow which;
        Point origin;
    };
    const Case cases[] = {
        {Rect(20.5, -49, 40, 30), FlatPopoverArrow::Top, Point(25, -18)},
        {Rect(78.5, 269, 40, 30), FlatPopoverArrow::Bottom, Point(83, 249)},
        {Rect(78.5, 269, 40, 30), FlatPopoverArrow::Unchanged, Point(83, 250)},
        // A panel pushed right of its rectangle: the arrow still points at its middle.
        {Rect(-4, -39, 20, 20), FlatPopoverArrow::Top, Point(-9, -18)},
    };
    for (const Case& c : cases) EXPECT_EQ(korvane::flatPopoverArrowOrigin(c.rectInPanel, arrow, c.which), c.origin);
}

TEST(FlatPopoverController, PresentTapOutsideAndPresentAgain) {
    dialogtest::AppScreen s;
    auto host = std::make_shared<ui::View>(s.window->bounds());
    s.window->addSubview(host);
    auto content = picker({185, 238});
    korvane::FlatPopoverController popover(content);
    EXPECT_FALSE(popover.isPopoverVisible());
    // getFrameRect returns the frame the panel would get, without presenting; it matches the
    // layout row "no room below: above".
    EXPECT_EQ(popover.getFrameRect(Rect(100, 440, 40, 30), host.get(), kDown), Rect(21.5, 171, 197, 250));

    const Rect anchor(100, 440, 40, 30);
    // The anchor sits near the screen's bottom, so the panel goes above it and takes the bottom
    // arrow image checked below.
    popover.presentPopoverFromRect(anchor, host, kAny, true);
    ASSERT_TRUE(popover.isPopoverVisible());
    EXPECT_EQ(popover.touchDetectionView()->superview(), host.get());
    EXPECT_EQ(popover.touchDetectionView()->frame(), host->bounds());
    EXPECT_EQ(popover.popoverView()->frame(), Rect(21.5, 171, 197, 250));
    EXPECT_EQ(content->view()->superview(), popover.contentView().get());
    // The content view is inset 6 points on each side, which is where the 12 extra points of the
    // panel come from.
    EXPECT_EQ(popover.contentView()->frame(), Rect(6, 6, 185, 238));
    EXPECT_EQ(popover.arrowImageView()->superview(), popover.foregroundImageView().get());
    EXPECT_EQ(popover.arrowImageView()->image(), gfx::imageNamed("popover_bottom_arrow.png"));
    // Under the content, the content, over it: background, content view, frame.
    const auto& parts = popover.popoverView()->subviews();
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0], popover.backgroundImageView());
    EXPECT_EQ(parts[1], popover.contentView());
    EXPECT_EQ(parts[2], popover.foregroundImageView());
    // The arrow's tip touches the rectangle's top, in the middle.
    Rect arrow = popover.arrowImageView()->convertRectTo(popover.arrowImageView()->bounds(), host.get());
    // The 1-point gap between the arrow and the rectangle is the one traced in the arrow-origin
    // test.
    EXPECT_EQ(arrow.maxY(), anchor.minY() - 1);
    EXPECT_NEAR(arrow.midX(), anchor.midX(), 0.5);
    // The catcher fades in.
    EXPECT_NEAR(popover.touchDetectionView()->layer().presentationState().opacity, 0, 1e-9);
    // The fade-in of the full-host touch catcher takes 0.2 s on the host clock.
    s.host.advance(0.2);
    EXPECT_NEAR(popover.touchDetectionView()->layer().presentationState().opacity, 1, 1e-9);

    // A tap outside the panel fades everything out, then the views go.
    s.host.tap(Point(300, 20));
    ASSERT_TRUE(popover.isPopoverVisible());
    s.host.advance(0.1);
    EXPECT_NEAR(popover.touchDetectionView()->layer().presentationState().opacity, 0.5, 0.05);
    // After 0.25 s in all the fade is over and every view the popover added is gone from the host,
    // including the content controller's view.
    s.host.advance(0.15);
    EXPECT_FALSE(popover.isPopoverVisible());
    EXPECT_TRUE(host->subviews().empty());
    EXPECT_EQ(content->view()->superview(), nullptr);

    // Presented again near the top: below the rectangle with the top arrow; then closed at once.
    popover.presentPopoverFromRect(Rect(140, 50, 40, 30), host, kAny, false);
    EXPECT_EQ(popover.popoverView()->frame(), Rect(61.5, 99, 197, 250));
    EXPECT_EQ(popover.arrowImageView()->image(), gfx::imageNamed("popover_top_arrow.png"));
    EXPECT_EQ(popover.touchDetectionView()->alpha(), 1);
    popover.dismissPopoverAnimated(false);
    EXPECT_FALSE(popover.isPopoverVisible());

    // Presenting while the last one fades out: the late fade does not take the new views.
    popover.presentPopoverFromRect(anchor, host, kAny, false);
    // The animated dismiss starts a fade whose end would remove views; the present that follows
    // must keep that late completion from removing the new panel.
    popover.dismissPopoverAnimated(true);
    popover.presentPopoverFromRect(anchor, host, kAny, false);
    s.host.advance(0.5);
    EXPECT_TRUE(popover.isPopoverVisible());
    // Only the touch catcher sits directly in the host, so one subview means exactly one presented
    // popover.
    EXPECT_EQ(host->subviews().size(), 1u);
}

TEST(FlatPopoverController, DrawnPanelArrowAndShadow) {
    // The phone at scale 2 and the tablet at scale 1 run the same checks, so the drawing must not
    // depend on device or pixel density.
    for (auto options : {host::HeadlessOptions{.device = host::DeviceKind::Phone, .scale = 2},
                         host::HeadlessOptions{.device = host::DeviceKind::Tablet, .scale = 1}}) {
        dialogtest::AppScreen s(options);
        auto host = std::make_shared<ui::View>(s.window->bounds());
        s.window->addSubview(host);
        korvane::FlatPopoverController popover(picker({185, 238}));
        const Rect anchor(100, 60, 40, 30);
        popover.presentPopoverFromRect(anchor, host, kAny, false);
        dialogtest::Frame f(s.host);
        Rect panel = popover.popoverView()->frame();
        // The light background shows through the clear content; the dark frame around it.
        EXPECT_TRUE(uitest::near(f.at(Point(panel.midX(), panel.midY())), 242, 242, 242, 2));
        EXPECT_TRUE(uitest::near(f.at(Point(panel.midX(), panel.minY() + 2)), 46, 46, 46, 3));
        EXPECT_TRUE(uitest::near(f.at(Point(panel.minX() + 2, panel.midY())), 46, 46, 46, 3));
        // The arrow between the rectangle and the panel, pointing at the rectangle's middle.
        EXPECT_TRUE(uitest::near(f.at(Point(anchor.midX(), anchor.maxY() + 12)), 46, 46, 46, 3));
        // 3 points under the rectangle and 14 points to the side is outside the arrow's triangle,
        // so the white window shows there.
        EXPECT_TRUE(uitest::near(f.at(Point(anchor.midX() + 14, anchor.maxY() + 3)), 255, 255, 255, 3));
        // A soft shadow just below the panel.
        auto below = uitest::unpack(f.at(Point(panel.midX(), panel.maxY() + 2)));
        EXPECT_LT(below.r, 230);
        EXPECT_GT(below.r, 60);
        EXPECT_TRUE(uitest::near(f.at(Point(panel.midX(), panel.maxY() + 12)), 255, 255, 255, 2));
    }
}

namespace {
// Records the point each track tap reports, in the slider's own coordinates.
struct TapRecorder : korvane::FlatSliderDelegate {
    void sliderTrackTapped(korvane::FlatSlider&, Point p) override { taps.push_back(p); }
    std::vector<Point> taps;
};
}  // namespace

// The slider sits at (20, 100), so window points map to slider points by subtracting that origin.
TEST(FlatSlider, TrackTapsGoToTheDelegateAndTheThumbStillDrags) {
    uitest::Screen s;
    auto slider = std::make_shared<korvane::FlatSlider>(Rect(20, 100, 280, 23));
    TapRecorder delegate;
    slider->setDelegate(&delegate);
    slider->setValue(0.5);
    int changes = 0;
    slider->addTarget(
        nullptr, [&](ui::Control&, ui::Event*) { ++changes; }, ui::kControlEventValueChanged);
    s.window->addSubview(slider);
    s.host.runUntilIdle();

    // A tap on the track left of the thumb.
    s.host.tap(Point(40, 111));
    ASSERT_EQ(delegate.taps.size(), 1u);
    // (40, 111) in the window is (20, 11) in the slider, left of the thumb at value 0.5; the tap
    // neither moves the value nor fires value-changed.
    EXPECT_EQ(delegate.taps[0], Point(20, 11));
    EXPECT_EQ(slider->value(), 0.5);
    EXPECT_EQ(changes, 0);

    // A drag that starts on the thumb moves it; the delegate hears nothing.
    Rect thumb = slider->convertRectTo(slider->currentThumbRect(), nullptr);
    int finger = s.host.touchDown(Point(thumb.midX(), thumb.midY()));
    s.host.touchMove(finger, Point(thumb.midX() + 60, thumb.midY()));
    s.host.touchUp(finger);
    // A 60-point drag along a 280-point track from 0.5 leaves the value above 0.6, and the
    // delegate gets no tap for it.
    EXPECT_GT(slider->value(), 0.6);
    EXPECT_GT(changes, 0);
    EXPECT_EQ(delegate.taps.size(), 1u);

    // Without a delegate a track tap does nothing at all.
    slider->setDelegate(nullptr);
    double value = slider->value();
    // With no delegate the same track tap still leaves the value unmoved.
    s.host.tap(Point(40, 111));
    EXPECT_EQ(slider->value(), value);
}
