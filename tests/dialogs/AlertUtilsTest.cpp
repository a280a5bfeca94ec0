/*
 * Tests the alert helper functions, each of which shows a ui::AlertView and answers through a
 * callback object that AlertViewDelegate::liveCount counts. The first test drives a table of
 * cases: show an alert, check its titles, press a button or cancel, then check which receiver
 * operation ran and that the callback object is gone. The second test checks that an object passed
 * to a choice alert stays alive until the answer, and that a real tap reaches the alert. It also
 * checks that an answer can show the next alert.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dialogs/AlertUtils.h"
#include "dialogs/AlertViewDelegate.h"
#include "platform/ui/UiTestHelpers.h"
#include "ui/AlertView.h"
#include "ui/Button.h"

using Log = std::vector<std::string>;
using Titles = std::vector<std::string>;

namespace {

// Returns the alert the ui layer reports as frontmost; each case calls it right after a show call
// to reach the alert that call just put up.
std::shared_ptr<ui::AlertView> front() { return ui::AlertView::frontAlert(); }

// A receiver with the operations the alert functions call.
struct Receiver {
    void onOK() { log.push_back("ok"); }
    void onCancel() { log.push_back("cancel"); }
    // The object is cast to std::string, so choice cases must pass a std::any holding one; any
    // other type makes std::any_cast throw std::bad_any_cast.
    void onSelect(int index, const std::any& object) {
        log.push_back("select " + std::to_string(index) + " " + std::any_cast<std::string>(object));
    }
    // Records calls in order; the loop clears it before each case, so a case's expected log holds
    // only its own calls.
    Log log;
};

}  // namespace

TEST(AlertFunctions, ShowAndAnswer) {
    uitest::Screen s;
    Receiver r;
    struct Case {
        const char* name;
        std::function<void()> show;
        Titles buttons;
        int press;  // -1: the system cancels
        Log expected;
    };
    // The cases show that a confirm alert with no button title gets "OK", and that a choice alert
    // appends "Cancel" after the given titles. With three titles, Cancel is index 3 and runs the
    // cancel operation instead of onSelect.
    const Case cases[] = {
        {"plain alert", [] { korvane::showAlert("Note", "Done."); }, {"OK"}, 0, {}},
        {"alert with a target", [&] { korvane::showAlertWithTarget("Error", "Wrong password entered.", &r, &Receiver::onOK); },
         {"OK"}, 0, {"ok"}},
        {"confirm: nil title gives OK", [&] {
             korvane::showConfirmAlert("Delete", "Sure?", std::nullopt, &r, &Receiver::onOK, &Receiver::onCancel);
         }, {"OK", "Cancel"}, 0, {"ok"}},
        {"confirm: cancel", [&] {
             korvane::showConfirmAlert("Delete", "Sure?", std::string("Delete"), &r, &Receiver::onOK, &Receiver::onCancel);
         }, {"Delete", "Cancel"}, 1, {"cancel"}},
        {"confirm: system cancel", [&] {
             korvane::showConfirmAlert("Delete", "Sure?", std::string("Delete"), &r, &Receiver::onOK, &Receiver::onCancel);
         }, {"Delete", "Cancel"}, -1, {"cancel"}},
        {"choice: a title", [&] {
             korvane::showChoiceAlert("Remote Sync", "Changed.", {"Sync", "Open", "Keep"}, &r, &Receiver::onSelect,
                                      &Receiver::onCancel, std::any(std::string("cell")));
         }, {"Sync", "Open", "Keep", "Cancel"}, 2, {"select 2 cell"}},
        {"choice: Cancel is the last button", [&] {
             korvane::showChoiceAlert("Remote Sync", "Changed.", {"Sync", "Open", "Keep"}, &r, &Receiver::onSelect,
                                      &Receiver::onCancel, std::any(std::string("cell")));
         }, {"Sync", "Open", "Keep", "Cancel"}, 3, {"cancel"}},
        {"choice: system cancel", [&] {
             korvane::showChoiceAlert("T", "M", {"One"}, &r, &Receiver::onSelect, &Receiver::onCancel,
                                      std::any(std::string("x")));
         }, {"One", "Cancel"}, -1, {"cancel"}},
        {"a receiver that answers nothing", [&] {
             // The receiver type is named explicitly because both operations are nullptr and so
             // give the call nothing to deduce it from.
             korvane::showConfirmAlert<Receiver>("T", "M", std::nullopt, &r, nullptr, nullptr);
         }, {"OK", "Cancel"}, 1, {}},
        {"no receiver", [&] {
             // The cast gives the null receiver the type Receiver, so the member pointers match
             // it.
             korvane::showConfirmAlert("T", "M", std::nullopt, static_cast<Receiver*>(nullptr), &Receiver::onOK,
                                       &Receiver::onCancel);
         }, {"OK", "Cancel"}, 0, {}},
    };
    for (const Case& c : cases) {
        r.log.clear();
        c.show();
        auto alert = front();
        ASSERT_TRUE(alert) << c.name;
        EXPECT_EQ(alert->buttonTitles(), c.buttons) << c.name;
        // "Cancel" is an ordinary last button, never the alert's cancel button.
        EXPECT_EQ(alert->cancelButtonIndex(), -1) << c.name;
        // Exactly one callback object is live while the alert is up; it must drop to zero after
        // the answer.
        EXPECT_EQ(korvane::AlertViewDelegate::liveCount(), 1u) << c.name;
        // Presses of -1 use cancelAlert, the path where no button is touched.
        if (c.press >= 0)
            alert->pressButton(c.press);
        else
            alert->cancelAlert();
        EXPECT_EQ(r.log, c.expected) << c.name;
        EXPECT_FALSE(alert->isVisible()) << c.name;
        EXPECT_EQ(alert->delegate(), nullptr) << c.name;
        // The callback object let go of itself.
        EXPECT_EQ(korvane::AlertViewDelegate::liveCount(), 0u) << c.name;
    }
    // After every case no alert is left visible, so no case leaked one into the next.
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
}

TEST(AlertFunctions, TheObjectLivesUntilTheAnswerAndTapsWork) {
    uitest::Screen s;
    // After cell is reset below, the copy held in the std::any inside the alert's callback object
    // is the only owner. weakCell expires only when that object is freed after the answer.
    auto cell = std::make_shared<int>(42);
    std::weak_ptr<int> weakCell = cell;
    int chosen = -1, got = 0;
    korvane::showChoiceAlert(
        "Delete selected folders", "Are you sure?", {"Delete Local", "Delete Local and Remote"},
        [&](int index, const std::any& object) {
            chosen = index;
            got = *std::any_cast<std::shared_ptr<int>>(object);
        },
        nullptr, std::any(cell));
    cell.reset();
    EXPECT_FALSE(weakCell.expired());  // the alert's callback object holds it
    auto alert = front();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Delete selected folders");
    EXPECT_EQ(alert->message(), "Are you sure?");
    // A real tap on the second button.
    ui::Button* b = alert->buttonAtIndex(1);
    ASSERT_TRUE(b);
    // The button's bounds are converted to window coordinates (a null target view) and then to a
    // screen point, so the tap goes through hit testing rather than pressButton.
    gfx::Rect r = b->convertRectTo(b->bounds(), nullptr);
    s.host.tap(b->window()->convertPointToScreen(gfx::Point(r.midX(), r.midY())));
    EXPECT_EQ(chosen, 1);
    EXPECT_EQ(got, 42);
    EXPECT_TRUE(weakCell.expired());
    EXPECT_FALSE(alert->isVisible());

    // Cancel without a cancel operation closes quietly.
    korvane::showChoiceAlert("T", "M", {"A"}, [&](int i, const std::any&) { chosen = i + 100; }, nullptr);
    front()->pressButton(1);
    // chosen still holds 1 from the tap above. Had the select operation run for Cancel, which is
    // index 1 after "A", it would be 101.
    EXPECT_EQ(chosen, 1);
    EXPECT_EQ(korvane::AlertViewDelegate::liveCount(), 0u);
    // An answer may show the next alert.
    korvane::showAlertWithTarget("First", "", [] { korvane::showAlert("Second", ""); });
    front()->pressButton(0);
    ASSERT_TRUE(front());
    EXPECT_EQ(front()->title(), "Second");
    front()->pressButton(0);
    EXPECT_FALSE(front());
}
