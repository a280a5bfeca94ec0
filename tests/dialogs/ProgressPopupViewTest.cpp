/*
 * Tests the progress popup: the pure layout that stacks title, spinning indicator and cancel
 * button in a 280-point-wide panel, and a live popup whose cancel button reports to its delegate
 * on each tap without closing. The owner passed to the constructor is the delegate; the popup is
 * closed only by dismissModalView, called by the owner.
 */
#include <gtest/gtest.h>

#include <memory>

#include "core/AppWindow.h"
#include "dialogs/ProgressPopupView.h"
#include "dialogs/DialogTestSupport.h"
#include "ui/ActivityIndicatorView.h"
#include "ui/Button.h"
#include "ui/Label.h"

using gfx::Rect;

namespace {

struct Counter : korvane::ProgressPopupViewDelegate {
    // Counts cancel calls, so repeated taps can be checked one by one.
    void progressPopupViewCancel(korvane::ProgressPopupView&) override { ++cancels; }
    int cancels = 0;
};

}  // namespace

TEST(ProgressPopupLayout, StacksBelowTheIndicator) {
    struct Case {
        gfx::Size indicator;
        Rect indicatorFrame, buttonFrame, panel;
    };
    // Traced for the 20-point indicator: x = (280 - 20) / 2 = 130, y = 58 under the 48-point-high
    // title; the button starts 20 points below the indicator (78 + 20 = 98), and the panel ends 8
    // points below the button (98 + 46 + 8 = 152). The 37-point row gives 121.5, 114.5 and 168.5
    // by the same steps.
    const Case cases[] = {
        {{20, 20}, Rect(130, 58, 20, 20), Rect(8, 98, 264, 46), Rect(0, 0, 280, 152)},
        // Half a point is cut from the centre, not from the edges.
        {{37, 37}, Rect(121.5, 57.5, 37, 37), Rect(8, 114.5, 264, 46), Rect(0, 0, 280, 168.5)},
    };
    for (const Case& c : cases) {
        auto l = korvane::progressPopupLayout(c.indicator);
        EXPECT_EQ(l.titleFrame, Rect(8, 8, 264, 40));
        EXPECT_EQ(l.indicatorFrame, c.indicatorFrame) << c.indicator.width;
        EXPECT_EQ(l.buttonFrame, c.buttonFrame) << c.indicator.width;
        EXPECT_EQ(l.panelFrame, c.panel) << c.indicator.width;
    }
}

TEST(ProgressPopupView, CancelTellsTheOwnerEveryTimeAndStays) {
    dialogtest::AppScreen s;
    Counter owner;
    auto popup = std::make_shared<korvane::ProgressPopupView>("Clearing Cache...", &owner);
    EXPECT_EQ(popup->titleLabel()->text(), "Clearing Cache...");
    EXPECT_TRUE(popup->indicator()->isAnimating());
    EXPECT_EQ(popup->cancelButton()->currentTitle(), "Cancel");
    // With no progress bar or detail label made, both getters return null.
    EXPECT_FALSE(popup->progress());
    EXPECT_FALSE(popup->detailLabel());
    // The parts in their order over the panel's background.
    const auto& parts = popup->contentView()->subviews();
    ASSERT_EQ(parts.size(), 4u);
    EXPECT_EQ(parts[1], popup->titleLabel());
    EXPECT_EQ(parts[2], popup->indicator());
    EXPECT_EQ(parts[3], popup->cancelButton());

    popup->presentModalView();
    s.host.runUntilIdle();
    // The 280x152 panel is centred in 320x480: (320 - 280) / 2 = 20, (480 - 152) / 2 = 164.
    EXPECT_EQ(popup->contentView()->frame(), Rect(20, 164, 280, 152));
    Rect b = popup->cancelButton()->convertRectTo(popup->cancelButton()->bounds(), nullptr);
    for (int press = 1; press <= 2; ++press) {
        s.host.tap(gfx::Point(b.midX(), b.midY()));
        // Each tap adds one cancel, and the popup stays presented after both.
        EXPECT_EQ(owner.cancels, press);
        EXPECT_TRUE(popup->modal());
        EXPECT_EQ(popup->superview(), s.window.get());
    }
    // The owner changes the title while the work runs, then ends it.
    popup->titleLabel()->setText("Moving...");
    popup->dismissModalView();
    EXPECT_EQ(popup->superview(), nullptr);
    // Without a delegate Cancel does nothing.
    popup->setDelegate(nullptr);
    // Calling the cancel handler directly with no delegate leaves the count at 2.
    popup->onCancel();
    EXPECT_EQ(owner.cancels, 2);
}
