/*
 * Drives a search bar on a headless test screen with typed keys and taps, and checks the order of
 * calls a recording delegate sees. It also checks how showing the cancel button reshapes the text
 * field, and that a subclass with an empty drawRect leaves the bar's background out. Each test
 * builds its own screen and lets the host settle before it reads frames or pixels.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UiTestHelpers.h"
#include "ui/Button.h"
#include "ui/Keyboard.h"
#include "ui/SearchBar.h"
#include "ui/TextField.h"

using gfx::Point;
using gfx::Rect;
using namespace ui;
using Key = host::HeadlessHost::Key;
using Log = std::vector<std::string>;

namespace {

// Records each delegate callback as a string, in call order. The should-callbacks approve through
// note, so editing goes ahead. A text change is refused only when its replacement string is
// exactly "!".
struct BarLog : SearchBarDelegate {
    bool searchBarShouldBeginEditing(SearchBar&) override { return note("should-begin"); }
    void searchBarTextDidBeginEditing(SearchBar&) override { note("did-begin"); }
    bool searchBarShouldEndEditing(SearchBar&) override { return note("should-end"); }
    void searchBarTextDidEndEditing(SearchBar&) override { note("did-end"); }
    // Refusals are not logged, so a rejected keystroke leaves no entry at all.
    bool searchBarShouldChangeTextInRange(SearchBar&, TextRange, const std::string& s) override {
        return s != "!";
    }
    void searchBarTextDidChange(SearchBar&, const std::string& text) override { note("changed '" + text + "'"); }
    void searchBarSearchButtonClicked(SearchBar&) override { note("search"); }
    // Resigning here is what produces the should-end and did-end entries right after "cancel".
    void searchBarCancelButtonClicked(SearchBar& bar) override {
        note("cancel");
        bar.resignFirstResponder();
    }
    // Returns true so that a should-callback can log and approve in one expression.
    bool note(std::string s) {
        log.push_back(std::move(s));
        return true;
    }
    Log log;
};

// A bar that leaves its background out, as a screen over a panel of its own does.
struct ClearBar : SearchBar {
    using SearchBar::SearchBar;
    // Drawing nothing here leaves the window's colour visible wherever no subview covers the bar.
    void drawRect(gfx::Context&, const Rect&) override {}
};

}  // namespace

TEST(UiSearchBar, EditingReachesTheDelegateAndTheButtonsAnswer) {
    uitest::Screen s;
    auto bar = std::make_shared<SearchBar>(Rect(0, 0, 320, 44));
    BarLog log;
    bar->setDelegate(&log);
    bar->setPlaceholder("Search");
    s.window->addSubview(bar);
    // Settling first lets layout run, so this is the full-width field frame from before the cancel
    // button appears; the last check compares against it.
    s.host.runUntilIdle();
    Rect field = bar->textField().frame();

    ASSERT_TRUE(bar->becomeFirstResponder());
    EXPECT_TRUE(bar->isEditing());
    EXPECT_EQ(bar->textField().returnKeyType(), ReturnKeyType::Search);
    // The '!' is vetoed by BarLog, so the log shows 'a' then 'ab', and Backspace brings it back to
    // 'a'.
    s.host.typeText("a!b");
    s.host.pressKey(Key::Backspace);
    s.host.pressKey(Key::Return);
    EXPECT_EQ(log.log, (Log{"should-begin", "did-begin", "changed 'a'", "changed 'ab'", "changed 'a'", "search"}));
    // The search key leaves the editing to the delegate.
    EXPECT_TRUE(bar->isEditing());
    EXPECT_EQ(bar->text(), "a");
    // The clear button changes the text too.
    Rect clear = bar->textField().convertRectTo(
        bar->textField().clearButtonRectForBounds(bar->textField().bounds()), nullptr);
    // The clear button's rect was converted with a null target, so it is in the coordinates
    // host.tap takes.
    log.log.clear();
    s.host.tap(Point(clear.midX(), clear.midY()));
    EXPECT_EQ(log.log, (Log{"changed ''"}));

    // The cancel button takes room from the field and answers a tap.
    bar->setShowsCancelButton(true);
    // Layout must run before the cancel button's frame can be read.
    s.host.runUntilIdle();
    ASSERT_NE(bar->cancelButton(), nullptr);
    Rect cancel = bar->cancelButton()->frame();
    EXPECT_LT(bar->textField().frame().maxX(), cancel.minX());
    EXPECT_LT(bar->textField().frame().size.width, field.size.width);
    log.log.clear();
    s.host.tap(Point(cancel.midX(), cancel.midY()));
    // The cancel entry comes first, then the resign that BarLog's cancel handler triggers.
    EXPECT_EQ(log.log, (Log{"cancel", "should-end", "did-end"}));
    EXPECT_FALSE(Keyboard::shared().isVisible());
    bar->setShowsCancelButton(false);
    s.host.runUntilIdle();
    // Hiding the cancel button gives the field back exactly the frame it had before.
    EXPECT_EQ(bar->textField().frame(), field);
}

TEST(UiSearchBar, BackgroundDrawingCanBeLeftOut) {
    uitest::Screen s;
    // Red behind both bars makes it visible whether a bar painted its own background.
    s.window->setBackgroundColor(gfx::Color(1, 0, 0));
    auto drawn = std::make_shared<SearchBar>(Rect(0, 0, 320, 44));
    auto clear = std::make_shared<ClearBar>(Rect(0, 100, 320, 44));
    s.window->addSubview(drawn);
    s.window->addSubview(clear);
    // Between the field and the bar's edge: the bar's own grey-blue, or the red behind it.
    EXPECT_FALSE(uitest::near(s.host.pixelAt(Point(2, 22)), 255, 0, 0, 60));
    EXPECT_TRUE(uitest::near(s.host.pixelAt(Point(2, 122)), 255, 0, 0));
    // The field itself is drawn either way.
    EXPECT_TRUE(uitest::near(s.host.pixelAt(Point(160, 122)), 255, 255, 255));
}
