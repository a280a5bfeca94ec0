/*
 * Exercises modal alert views on a headless screen. It covers button numbering, the layout of two
 * or of several buttons, the blocking of touches to the views behind, the order of delegate calls,
 * and the ways an alert ends: by a tap, by a system cancel, or by the program. While an alert is
 * shown it can be reached through frontAlert, and the original window becomes key again once the
 * alert is dismissed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UiTestHelpers.h"
#include "ui/AlertView.h"
#include "ui/Button.h"
#include "ui/Control.h"

using gfx::Point;
using gfx::Rect;
using namespace ui;

namespace alertviewtest {
namespace {

using Lines = std::vector<std::string>;

struct Recorder : AlertViewDelegate {
    void alertViewClickedButtonAtIndex(AlertView&, int i) override { log.push_back("clicked " + std::to_string(i)); }
    void willPresentAlertView(AlertView&) override { log.push_back("will-present"); }
    void didPresentAlertView(AlertView&) override { log.push_back("did-present"); }
    void alertViewWillDismissWithButtonIndex(AlertView&, int i) override {
        log.push_back("will-dismiss " + std::to_string(i));
    }
    void alertViewDidDismissWithButtonIndex(AlertView&, int i) override {
        log.push_back("did-dismiss " + std::to_string(i));
    }
    Lines log;
};

// Converts the view's centre to window coordinates, then to screen coordinates when the view is in
// a window. A view with no window keeps the first converted point.
Point centreOnScreen(View* v) {
    Rect r = v->convertRectTo(v->bounds(), nullptr);
    Window* w = v->window();
    Point c(r.midX(), r.midY());
    return w ? w->convertPointToScreen(c) : c;
}

TEST(UiAlertView, ShownModallyAndAnsweredByATap) {
    uitest::Screen s;
    // A full-screen control behind the alert counts every touch that reaches it, to show whether
    // the alert blocks them.
    auto behind = std::make_shared<Control>(Rect(0, 0, 320, 480));
    s.window->addSubview(behind);
    int behindTouches = 0;
    behind->addTarget(nullptr, [&](Control&, Event*) { ++behindTouches; }, kControlEventAllTouchEvents);

    Recorder rec;
    auto alert = std::make_shared<AlertView>("Delete", "Remove the book?", &rec, "Cancel",
                                             std::vector<std::string>{"Delete"});
    EXPECT_EQ(alert->numberOfButtons(), 2);
    EXPECT_EQ(alert->cancelButtonIndex(), 0);
    EXPECT_EQ(alert->firstOtherButtonIndex(), 1);
    alert->setTag(7);
    // The weak pointer shows when the alert finally releases itself after it is dismissed.
    std::weak_ptr<AlertView> weak = alert;
    alert->show();
    alert.reset();  // it keeps itself while shown
    auto shown = AlertView::frontAlert();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->tag(), 7);
    EXPECT_TRUE(shown->isVisible());
    EXPECT_EQ(rec.log, (Lines{"will-present", "did-present"}));
    // Showing the alert moves key status away from the test's window.
    EXPECT_NE(Application::shared().keyWindow(), s.window.get());

    // The pair: cancel on the left, side by side, within the centred panel.
    Button* cancel = shown->buttonAtIndex(0);
    Button* del = shown->buttonAtIndex(1);
    ASSERT_TRUE(cancel && del);
    EXPECT_EQ(cancel->currentTitle(), "Cancel");
    EXPECT_LT(centreOnScreen(cancel).x, centreOnScreen(del).x);
    EXPECT_NEAR(centreOnScreen(cancel).y, centreOnScreen(del).y, 0.01);
    // The panel is centred on the 320-point-wide screen.
    EXPECT_NEAR(centreOnScreen(shown.get()).x, 160, 0.5);

    // Touches outside the panel go nowhere below.
    s.host.tap(Point(10, 10));
    EXPECT_EQ(behindTouches, 0);
    // Drops the test's last strong reference, so only the alert's hold on itself remains.
    shown.reset();
    s.host.tap(centreOnScreen(del));
    EXPECT_EQ(rec.log, (Lines{"will-present", "did-present", "clicked 1", "will-dismiss 1", "did-dismiss 1"}));
    EXPECT_TRUE(AlertView::visibleAlerts().empty());
    EXPECT_EQ(Application::shared().keyWindow(), s.window.get());
    // The alert is freed only after pending work has run, not at the moment it is dismissed.
    s.host.runUntilIdle();
    EXPECT_TRUE(weak.expired());
    s.host.advance(1);
    // Once time has moved on, a tap at the same point reaches the control behind.
    s.host.tap(Point(10, 10));
    EXPECT_GT(behindTouches, 0);
}

TEST(UiAlertView, ColumnsCancelsAndDelegatesThatLeave) {
    uitest::Screen s;
    // A delegate that detaches itself from the alert inside the click callback.
    struct Leaving : Recorder {
        void alertViewClickedButtonAtIndex(AlertView& a, int i) override {
            Recorder::alertViewClickedButtonAtIndex(a, i);
            a.setDelegate(nullptr);
        }
    } rec;
    auto alert = std::make_shared<AlertView>("Choose", "", &rec);
    for (const char* t : {"One", "Two", "Three"}) alert->addButtonWithTitle(t);
    alert->addButtonWithTitle("Cancel");
    // Cancel is added as an ordinary button and only then marked as the cancel button by its
    // index.
    alert->setCancelButtonIndex(3);
    alert->show();
    // A column in index order, the cancel button at the bottom.
    double last = -1;
    for (int i = 0; i < 4; ++i) {
        double y = centreOnScreen(alert->buttonAtIndex(i)).y;
        EXPECT_GT(y, last) << i;
        last = y;
    }
    EXPECT_EQ(alert->buttonTitleAtIndex(2), "Three");
    // An index past the end gives an empty title.
    EXPECT_EQ(alert->buttonTitleAtIndex(9), "");
    // A delegate that lets go in the click gets nothing after it.
    alert->pressButton(2);
    EXPECT_EQ(rec.log, (Lines{"will-present", "did-present", "clicked 2"}));
    EXPECT_FALSE(alert->isVisible());

    // A system cancel without a cancel handler of the delegate's presses the cancel button.
    Recorder plain;
    auto second = std::make_shared<AlertView>("T", "M", &plain, "Close");
    second->show();
    // Recorder has no cancel handler of its own, so the cancel falls back to pressing the cancel
    // button at index 0.
    second->cancelAlert();
    EXPECT_EQ(plain.log, (Lines{"will-present", "did-present", "clicked 0", "will-dismiss 0", "did-dismiss 0"}));
    // Dismissed by the program: no click.
    Recorder third;
    auto other = std::make_shared<AlertView>("T", "M", &third, std::nullopt, std::vector<std::string>{"OK"});
    other->show();
    // With animation off, the dismissal is finished when the call returns, and no click is
    // reported because the program, not a tap, chose the button.
    other->dismissWithClickedButtonIndex(0, false);
    EXPECT_EQ(third.log, (Lines{"will-present", "did-present", "will-dismiss 0", "did-dismiss 0"}));
}

}  // namespace
}  // namespace alertviewtest
