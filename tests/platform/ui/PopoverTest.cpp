// Popovers: the arrow and frame chosen for an anchor, and what touches outside do, through the
// headless tablet on the manual clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UiTestHelpers.h"
#include "ui/BarButtonItem.h"
#include "ui/Button.h"
#include "ui/PopoverController.h"
#include "ui/Toolbar.h"
#include "ui/ViewController.h"

using gfx::Point;
using gfx::Rect;
using gfx::Size;
using namespace ui;

namespace popovertest {
namespace {

// Only the device kind changes from the defaults, which makes popovers available (on the phone
// defaults in the last test, presenting shows nothing).
host::HeadlessOptions tablet() {
    host::HeadlessOptions o;
    o.device = host::DeviceKind::Tablet;
    return o;
}

// Records the delegate's calls; answers should-dismiss with `allow`.
struct Recorder : PopoverControllerDelegate {
    // Set before presenting; a false answer leaves the popover up after an outside touch, and only
    // "should" is logged.
    bool allow = true;
    // Records, in order, "should" for each should-dismiss query and "did" for each did-dismiss
    // notice, so tests can compare whole sequences.
    std::vector<std::string> calls;
    bool popoverControllerShouldDismissPopover(PopoverController&) override {
        calls.push_back("should");
        return allow;
    }
    void popoverControllerDidDismissPopover(PopoverController&) override { calls.push_back("did"); }
};

// A content controller whose view counts the touches it gets.
struct Content : ViewController {
    struct Catch : View {
        // Counts touches that reach the content itself; a touch on the panel's border or outside
        // it leaves this at zero.
        int touches = 0;
        void touchesBegan(const TouchSet&, Event*) override { ++touches; }
    };
    void loadView() override { setView(std::make_shared<Catch>()); }
    // The cast holds because loadView installs a Catch as the controller's view.
    int touches() { return static_cast<Catch&>(*view()).touches; }
};

}  // namespace

TEST(UiPopover, PlacementPicksTheFirstArrowThatFits) {
    // Each row gives placement's inputs and the expected arrow, panel frame, content frame within
    // the panel and arrow offset.
    struct Case {
        const char* name;
        Size content;
        Rect anchor;
        // A bitmask of permitted arrow directions; the last row shows that 0 behaves like
        // kPopoverArrowDirectionAny.
        unsigned permitted;
        unsigned direction;
        Rect frame, contentFrame;
        // Measured along the edge that carries the arrow, from the frame's left or top. For the
        // 200 x 100 row the anchor's midX is 320, and the frame starts at x = 320 - 216/2 = 212,
        // so the offset is 108.
        double arrowOffset;
    };
    const Rect area(0, 0, 768, 1004);  // a tablet's application frame in portrait
    const Case cases[] = {
        {"item at the top right: below it, pushed in from the edge", {320, 400}, {700, 0, 44, 44},
         kPopoverArrowDirectionAny, kPopoverArrowDirectionUp, {422, 44, 336, 429}, {8, 21, 320, 400}, 300},
        {"item at the bottom left: above it, pushed in from the edge", {320, 400}, {100, 960, 44, 44},
         kPopoverArrowDirectionAny, kPopoverArrowDirectionDown, {10, 531, 336, 429}, {8, 8, 320, 400}, 112},
        {"sideways only: right of the anchor", {300, 200}, {20, 500, 40, 40},
         kPopoverArrowDirectionLeft | kPopoverArrowDirectionRight, kPopoverArrowDirectionLeft,
         {60, 412, 329, 216}, {21, 8, 300, 200}, 108},
        {"no room to the right: left of the anchor", {300, 200}, {600, 500, 40, 40},
         kPopoverArrowDirectionLeft | kPopoverArrowDirectionRight, kPopoverArrowDirectionRight,
         {271, 412, 329, 216}, {8, 8, 300, 200}, 108},
        {"too tall either way: the roomier side, content shrunk", {320, 1100}, {300, 480, 100, 40},
         kPopoverArrowDirectionUp | kPopoverArrowDirectionDown, kPopoverArrowDirectionUp,
         {182, 520, 336, 474}, {8, 21, 320, 445}, 168},
        {"arrow stops short of the corner", {200, 100}, {750, 100, 10, 10}, kPopoverArrowDirectionUp,
         kPopoverArrowDirectionUp, {542, 110, 216, 129}, {8, 21, 200, 100}, 191},
        {"nothing permitted counts as any", {200, 100}, {300, 300, 40, 40}, 0, kPopoverArrowDirectionUp,
         {212, 340, 216, 129}, {8, 21, 200, 100}, 108},
    };
    // The expected frames imply a 10-point margin from the area's edges. In the first row, a
    // 336-wide panel centred under midX 722 would end at x = 890. It is pushed in to x = 422,
    // ending at 758.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Called statically with no screen or window, so the numbers depend only on the content
        // size, anchor, area and mask.
        PopoverPlacement p = PopoverController::placement(c.content, c.anchor, area, c.permitted);
        EXPECT_EQ(p.arrowDirection, c.direction);
        EXPECT_EQ(p.frame, c.frame);
        EXPECT_EQ(p.contentFrame, c.contentFrame);
        EXPECT_DOUBLE_EQ(p.arrowOffset, c.arrowOffset);
    }
}

TEST(UiPopover, TouchesOutsideDismissUnlessTheyPassThrough) {
    struct Case {
        const char* name;
        Point touch;
        bool allow;           // the delegate's answer to should-dismiss
        bool passthrough;     // the button under the touch passes through
        bool stillVisible;
        std::vector<std::string> calls;
        int buttonTaps, contentTouches;
    };
    // The anchor is at (300, 300, 40, 40); the popover (200 x 100 of content) hangs below it,
    // from (212, 340) to (428, 469). A button sits at (600, 800).
    const Case cases[] = {
        {"inside the content", {320, 400}, true, false, true, {}, 0, 1},
        {"on the panel's border", {214, 460}, true, false, true, {}, 0, 0},
        {"outside", {100, 100}, true, false, false, {"should", "did"}, 0, 0},
        {"outside, on a button that does not pass through", {620, 810}, true, false, false, {"should", "did"}, 0, 0},
        {"on a passthrough button", {620, 810}, true, true, true, {}, 1, 0},
        {"outside, the delegate refuses", {100, 100}, false, false, true, {"should"}, 0, 0},
    };
    // A fresh Screen per case keeps windows, touches and the popover registry from carrying over
    // between cases.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uitest::Screen s(tablet());
        auto anchor = std::make_shared<View>(Rect(300, 300, 40, 40));
        auto button = Button::buttonWithType(ButtonType::Custom);
        button->setFrame(Rect(600, 800, 60, 30));
        int taps = 0;
        // The tap counter's address serves only as the target identity; the lambda does the
        // counting.
        button->addTarget(&taps, [&](Control&, Event*) { ++taps; }, kControlEventTouchUpInside);
        s.window->addSubview(anchor);
        s.window->addSubview(button);
        auto content = std::make_shared<Content>();
        content->setContentSizeForViewInPopover(Size(200, 100));
        auto popover = PopoverController::make(content);
        Recorder recorder;
        recorder.allow = c.allow;
        popover->setDelegate(&recorder);
        // Without this, the button row shows that a touch that dismisses the popover is not
        // delivered to the control beneath it.
        if (c.passthrough) popover->setPassthroughViews({button});
        popover->presentPopoverFromRect(anchor->bounds(), anchor.get(), kPopoverArrowDirectionAny, true);
        // The presentation is animated, so the clock must move before visibility and appearance
        // are checked.
        s.host.advance(0.3);
        ASSERT_TRUE(popover->isPopoverVisible());
        // This matches the "nothing permitted" placement row, which has the same anchor and
        // content size.
        EXPECT_EQ(popover->popoverView()->frame(), Rect(212, 340, 216, 129));
        // The content view sits at the origin of its container, not at the panel's window
        // position. The 8/21 border inset belongs to the panel.
        EXPECT_EQ(content->view()->frame(), Rect(0, 0, 200, 100));
        EXPECT_TRUE(content->hasAppeared());

        // For the border case, (214, 460) lies inside the frame (212..428, 340..469) but left of
        // the content, which starts at x = 212 + 8 = 220.
        s.host.tap(c.touch);
        // Did-dismiss waits for the fade.
        s.host.advance(0.1);
        // Only dismissing cases check this midway state: should-dismiss has been asked, but
        // did-dismiss has not yet arrived.
        if (!c.stillVisible) {
            EXPECT_EQ(recorder.calls, std::vector<std::string>{"should"});
        }
        s.host.advance(0.3);
        EXPECT_EQ(popover->isPopoverVisible(), c.stillVisible);
        EXPECT_EQ(recorder.calls, c.calls);
        EXPECT_EQ(taps, c.buttonTaps);
        EXPECT_EQ(content->touches(), c.contentTouches);
        // Dismissal makes the content disappear and removes its view from the window. Cases that
        // keep the popover leave both in place.
        EXPECT_EQ(content->hasAppeared(), c.stillVisible);
        EXPECT_EQ(content->view()->window() != nullptr, c.stillVisible);
    }
}

TEST(UiPopover, DismissFromCodeFromABarItemAndNotOnAPhone) {
    {
        uitest::Screen s(tablet());
        auto bar = std::make_shared<Toolbar>(Rect(0, 980, 768, 44));
        auto item = BarButtonItem::withTitle("Open", BarButtonItemStyle::Bordered);
        int otherTaps = 0;
        auto other = BarButtonItem::withTitle("Other", BarButtonItemStyle::Bordered,
                                              [&](BarButtonItem&) { ++otherTaps; });
        // The flexible space pushes "Other" to the right end, away from the item the popover hangs
        // from.
        bar->setItems({item, BarButtonItem::flexibleSpace(), other});
        s.window->addSubview(bar);
        // Lays the toolbar out, so that viewForItem and the item views' frames are valid before
        // the popover is anchored to them.
        s.host.runUntilIdle();
        auto content = std::make_shared<Content>();
        content->setContentSizeForViewInPopover(Size(300, 200));
        auto popover = PopoverController::make(content);
        Recorder recorder;
        popover->setDelegate(&recorder);
        // Not animated, so the popover is visible at once, without advancing the clock.
        popover->presentPopoverFromBarButtonItem(*item, kPopoverArrowDirectionAny, false);
        ASSERT_TRUE(popover->isPopoverVisible());
        // The toolbar sits at the bottom of the 1004-point area, so only the space above the item
        // fits and the arrow points down.
        EXPECT_EQ(popover->popoverArrowDirection(), unsigned(kPopoverArrowDirectionDown));
        const Rect panel = popover->popoverView()->frame();
        View* itemView = bar->viewForItem(item.get());
        // The panel's bottom edge meets the item's top edge in window coordinates.
        EXPECT_EQ(panel.maxY(), itemView->convertRectTo(itemView->bounds(), s.window.get()).minY());
        // The bar passes touches through: its other item works and the popover stays.
        const Rect otherFrame = bar->viewForItem(other.get())->frame();
        // y = 1000 falls inside the toolbar, which spans 980 to 1024.
        s.host.tap(Point(otherFrame.midX(), 1000));
        EXPECT_EQ(otherTaps, 1);
        EXPECT_TRUE(popover->isPopoverVisible());
        // A dismissal from code does not tell the delegate.
        popover->dismissPopoverAnimated(true);
        // Visibility drops immediately, even though the dismissal is animated.
        EXPECT_FALSE(popover->isPopoverVisible());
        s.host.advance(0.5);
        EXPECT_TRUE(recorder.calls.empty());
        // The shared list of visible popovers is emptied once the dismissal has run.
        EXPECT_TRUE(PopoverController::visiblePopovers().empty());
        // It can be shown again.
        popover->presentPopoverFromBarButtonItem(*item, kPopoverArrowDirectionAny, false);
        EXPECT_TRUE(popover->isPopoverVisible());
    }
    {
        uitest::Screen s;  // a phone
        auto anchor = std::make_shared<View>(Rect(100, 100, 40, 40));
        s.window->addSubview(anchor);
        auto popover = PopoverController::make(std::make_shared<Content>());
        popover->presentPopoverFromRect(anchor->bounds(), anchor.get(), kPopoverArrowDirectionAny, false);
        EXPECT_FALSE(popover->isPopoverVisible());
        // Only the anchor remains in the window; on a phone no panel view is added.
        EXPECT_EQ(s.window->subviews().size(), 1u);
    }
}

}  // namespace popovertest
