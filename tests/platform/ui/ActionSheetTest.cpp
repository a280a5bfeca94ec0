// Action sheets: button numbering, layout on a phone, the popover on a tablet, delegate calls.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "UiTestHelpers.h"
#include "ui/ActionSheet.h"
#include "ui/BarButtonItem.h"
#include "ui/Button.h"
#include "ui/PopoverController.h"
#include "ui/Toolbar.h"

using gfx::Point;
using gfx::Rect;
using namespace ui;

namespace {

// A delegate that logs each callback as a short string with its button index, so that whole call
// sequences can be compared at once.
struct Recorder : ActionSheetDelegate {
    std::vector<std::string> calls;
    void actionSheetClickedButtonAtIndex(ActionSheet&, int i) override { calls.push_back("clicked " + std::to_string(i)); }
    void willPresentActionSheet(ActionSheet&) override { calls.push_back("will-present"); }
    void didPresentActionSheet(ActionSheet&) override { calls.push_back("did-present"); }
    void actionSheetWillDismissWithButtonIndex(ActionSheet&, int i) override {
        calls.push_back("will-dismiss " + std::to_string(i));
    }
    void actionSheetDidDismissWithButtonIndex(ActionSheet&, int i) override {
        calls.push_back("did-dismiss " + std::to_string(i));
    }
};

using Calls = std::vector<std::string>;

// Converts the button's bounds using a null target view and taps the centre of the result.
// ASSERT_TRUE only returns from this helper, so a null button records a failure but the calling
// test carries on.
void tapButton(host::HeadlessHost& host, Button* b) {
    ASSERT_TRUE(b);
    const Rect r = b->convertRectTo(b->bounds(), nullptr);
    host.tap(Point(r.midX(), r.midY()));
}

}  // namespace

// Buttons are numbered with the destructive button first, then the others in order, then cancel
// last. A role that has no button gets index -1, and so does firstOther when there are no other
// buttons.
TEST(UiActionSheet, ButtonsAreNumberedDestructiveOthersCancel) {
    struct Case {
        std::optional<std::string> cancel, destructive;
        std::vector<std::string> others;
        std::vector<std::string> titles;
        int cancelIndex, destructiveIndex, firstOther;
    };
    // In the first case Delete gets 0, A gets 1, B gets 2 and Cancel gets 3.
    const Case cases[] = {
        {"Cancel", "Delete", {"A", "B"}, {"Delete", "A", "B", "Cancel"}, 3, 0, 1},
        {"Cancel", std::nullopt, {"A"}, {"A", "Cancel"}, 1, -1, 0},
        {std::nullopt, "Delete", {}, {"Delete"}, -1, 0, -1},
        {std::nullopt, std::nullopt, {"A", "B"}, {"A", "B"}, -1, -1, 0},
    };
    for (const Case& c : cases) {
        ActionSheet sheet(std::nullopt, nullptr, c.cancel, c.destructive, c.others);
        std::vector<std::string> titles;
        for (int i = 0; i < sheet.numberOfButtons(); ++i) titles.push_back(sheet.buttonTitleAtIndex(i));
        EXPECT_EQ(titles, c.titles);
        EXPECT_EQ(sheet.cancelButtonIndex(), c.cancelIndex);
        EXPECT_EQ(sheet.destructiveButtonIndex(), c.destructiveIndex);
        EXPECT_EQ(sheet.firstOtherButtonIndex(), c.firstOther);
    }
    ActionSheet sheet(std::nullopt, nullptr, "Cancel", std::nullopt, {});
    // A button added later goes after the existing cancel button and takes index 1.
    EXPECT_EQ(sheet.addButtonWithTitle("Later"), 1);
    // An index past the end gives an empty title instead of failing.
    EXPECT_EQ(sheet.buttonTitleAtIndex(5), "");
}

TEST(UiActionSheet, OnAPhoneItSlidesUpFromTheToolbarAndReportsThePress) {
    struct Case {
        const char* name;
        int pressed;  // -1: a tap on the dimmed screen above the sheet
        Calls after;  // the calls after the presentation's
    };
    const Case cases[] = {
        {"an other button", 1, {"clicked 1", "will-dismiss 1", "did-dismiss 1"}},
        {"the destructive button", 0, {"clicked 0", "will-dismiss 0", "did-dismiss 0"}},
        {"the cancel button", 3, {"clicked 3", "will-dismiss 3", "did-dismiss 3"}},
        {"the dimmed screen does nothing", -1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new screen, window and sheet.
        uitest::Screen s;
        // A 44-point toolbar along the bottom edge of a 480-point screen, since 436 + 44 = 480.
        auto bar = std::make_shared<Toolbar>(Rect(0, 436, 320, 44));
        s.window->addSubview(bar);
        Recorder recorder;
        auto sheet = std::make_shared<ActionSheet>("Choose", &recorder, "Cancel", "Delete", std::vector<std::string>{"A", "B"});
        sheet->showFromToolbar(*bar);
        // Half a second lets the presentation finish before the checks run.
        s.host.advance(0.5);
        ASSERT_TRUE(sheet->isVisible());
        EXPECT_EQ(recorder.calls, (Calls{"will-present", "did-present"}));
        // A column at the bottom of the screen: Delete, A, B, then Cancel set apart.
        const Rect f = sheet->frame();
        EXPECT_EQ(f.maxY(), 480);
        EXPECT_EQ(f.size.width, 320);
        double y = 0;
        // Each button must start below the bottom of the one before it, so the four are stacked in
        // index order without overlap.
        for (int i : {0, 1, 2, 3}) {
            const Rect b = sheet->buttonAtIndex(i)->frame();
            EXPECT_GT(b.minY(), y) << i;
            y = b.maxY();
        }
        // A 16-point gap sets the cancel button apart from B.
        EXPECT_EQ(sheet->buttonAtIndex(3)->frame().minY() - sheet->buttonAtIndex(2)->frame().maxY(), 16);
        recorder.calls.clear();
        // The point (160, 100) lies above the sheet, on the dimmed part of the screen.
        if (c.pressed >= 0)
            tapButton(s.host, sheet->buttonAtIndex(c.pressed));
        else
            s.host.tap(Point(160, 100));
        // After 0.1 s the click and will-dismiss have arrived, but the slide is still running.
        s.host.advance(0.1);
        // Did-dismiss waits for the slide.
        if (!c.after.empty()) {
            // The first two expected calls can only be read when the case expects any calls.
            EXPECT_EQ(recorder.calls, (Calls{c.after[0], c.after[1]}));
        }
        s.host.advance(0.5);
        EXPECT_EQ(recorder.calls, c.after);
        // Only the tap on the dimmed screen leaves the sheet shown.
        EXPECT_EQ(sheet->isVisible(), c.pressed < 0);
        EXPECT_EQ(ActionSheet::visibleSheets().size(), c.pressed < 0 ? 1u : 0u);
    }
}

TEST(UiActionSheet, OnATabletItShowsInAPopoverWithoutTheCancelButton) {
    host::HeadlessOptions o;
    o.device = host::DeviceKind::Tablet;
    uitest::Screen s(o);
    // A toolbar across the top of the 768-point-wide screen, where the flexible space pushes the
    // Action item to the right end.
    auto bar = std::make_shared<Toolbar>(Rect(0, 0, 768, 44));
    auto item = BarButtonItem::withSystemItem(BarButtonSystemItem::Action);
    bar->setItems({BarButtonItem::flexibleSpace(), item});
    s.window->addSubview(bar);
    s.host.runUntilIdle();
    Recorder recorder;
    auto sheet = std::make_shared<ActionSheet>(std::nullopt, &recorder, "Cancel", std::nullopt,
                                               std::vector<std::string>{"Open In...", "Email File"});
    sheet->showFromBarButtonItem(*item, true);
    s.host.advance(0.5);
    ASSERT_TRUE(sheet->isVisible());
    auto popovers = PopoverController::visiblePopovers();
    ASSERT_EQ(popovers.size(), 1u);
    // The item sits on a bar at the top of the screen, so the arrow points up toward it.
    EXPECT_EQ(popovers[0]->popoverArrowDirection(), unsigned(kPopoverArrowDirectionUp));
    EXPECT_EQ(sheet->frame().size.width, ActionSheet::kTabletWidth);
    // Indexes 0 and 1 are the two other buttons, and index 2 belongs to the cancel button, which
    // has no view in a popover.
    EXPECT_TRUE(sheet->buttonAtIndex(1));
    EXPECT_EQ(sheet->buttonAtIndex(2), nullptr);  // no cancel button in a popover

    // A touch outside is the cancel button's press.
    recorder.calls.clear();
    // The point (100, 600) is far below the popover and counts as a press of the cancel button at
    // index 2, with the full sequence of delegate calls.
    s.host.tap(Point(100, 600));
    s.host.advance(0.5);
    EXPECT_EQ(recorder.calls, (Calls{"clicked 2", "will-dismiss 2", "did-dismiss 2"}));
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_TRUE(PopoverController::visiblePopovers().empty());

    // Shown again, a press on a button closes the popover too.
    recorder.calls.clear();
    // Shown without animation, the sheet is visible at once without time being advanced, and it
    // reports will-present and did-present again.
    sheet->showFromBarButtonItem(*item, false);
    ASSERT_TRUE(sheet->isVisible());
    tapButton(s.host, sheet->buttonAtIndex(0));
    s.host.advance(0.5);
    EXPECT_EQ(recorder.calls, (Calls{"will-present", "did-present", "clicked 0", "will-dismiss 0", "did-dismiss 0"}));
    EXPECT_TRUE(PopoverController::visiblePopovers().empty());
}
