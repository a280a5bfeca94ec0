/*
 * Tests for a multi-line text view through the headless host: editing, line-aware caret keys,
 * scrolling, wrapping and read-only mode. ViewLog answers every delegate question with yes, except
 * newline inserts when refuseNewlines is set. It logs each call, including the text after each
 * change, and counts scroll callbacks apart from the log. ViewScreen places a 200x100 view with
 * the 16-point system font at (20,40).
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UiTestHelpers.h"
#include "ui/Keyboard.h"
#include "ui/TextView.h"

using gfx::Point;
using gfx::Rect;
using namespace ui;
using Key = host::HeadlessHost::Key;
using Log = std::vector<std::string>;

namespace {

struct ViewLog : TextViewDelegate {
    bool textViewShouldBeginEditing(TextView&) override { return note("should-begin"); }
    void textViewDidBeginEditing(TextView&) override { note("did-begin"); }
    bool textViewShouldEndEditing(TextView&) override { return note("should-end"); }
    void textViewDidEndEditing(TextView&) override { note("did-end"); }
    bool textViewShouldChangeTextInRange(TextView&, TextRange r, const std::string& s) override {
        note("change " + std::to_string(r.location) + "," + std::to_string(r.length) + " '" + s + "'");
        // Refuses only a replacement that is exactly one newline, as the Return key sends.
        return !(refuseNewlines && s == "\n");
    }
    void textViewDidChange(TextView& v) override { note("did-change '" + v.text() + "'"); }
    void scrollViewDidScroll(ScrollView&) override { ++scrolls; }
    // Returns true so the should-methods can log and agree in one step.
    bool note(std::string s) {
        log.push_back(std::move(s));
        return true;
    }
    Log log;
    bool refuseNewlines = false;
    int scrolls = 0;
};

struct ViewScreen : uitest::Screen {
    ViewScreen() {
        view = std::make_shared<TextView>(Rect(20, 40, 200, 100));
        view->setFont(gfx::Font::systemFont(16));
        view->setDelegate(&log);
        window->addSubview(view);
        host.runUntilIdle();
    }
    std::shared_ptr<TextView> view;
    ViewLog log;
};

std::string lines(int n) {
    std::string s;
    for (int i = 1; i <= n; ++i) s += "Line " + std::to_string(i) + (i < n ? "\n" : "");
    return s;
}

}  // namespace

TEST(UiTextView, EditsLikeAFieldAndReturnBreaksTheLine) {
    ViewScreen s;
    s.host.tap(Point(120, 60));
    EXPECT_TRUE(s.view->isFirstResponder());
    EXPECT_TRUE(Keyboard::shared().isVisible());
    s.host.typeText("ab\ncd");
    EXPECT_EQ(s.view->text(), "ab\ncd");
    // Unlike the field, the view takes "\n" as text, asked at 2,0. Each asked change is followed
    // by did-change showing the new text.
    EXPECT_EQ(s.log.log, (Log{"should-begin", "did-begin", "change 0,0 'a'", "did-change 'a'", "change 1,0 'b'",
                              "did-change 'ab'", "change 2,0 '\n'", "did-change 'ab\n'", "change 3,0 'c'",
                              "did-change 'ab\nc'", "change 4,0 'd'", "did-change 'ab\ncd'"}));
    EXPECT_TRUE(s.view->isEditing());
    // Home and end go to the ends of the caret's line.
    Rect second = s.view->caretRect();
    s.host.pressKey(Key::Home);
    // The caret was at 5, at the end of "cd". Home goes to 3, the start of its line; Left then
    // reaches 2, the end of the first line, and Home goes to 0.
    EXPECT_EQ(s.view->caretPosition(), 3u);
    s.host.pressKey(Key::Left);
    s.host.pressKey(Key::Home);
    EXPECT_EQ(s.view->caretPosition(), 0u);
    Rect first = s.view->caretRect();
    // The two caret tops differ by about one line height, within a point.
    EXPECT_NEAR(second.minY() - first.minY(), gfx::Font::systemFont(16).lineHeight(), 1);
    s.host.pressKey(Key::End);
    EXPECT_EQ(s.view->caretPosition(), 2u);
    // A delegate can keep line breaks out.
    s.log.refuseNewlines = true;
    s.host.pressKey(Key::Return);
    EXPECT_EQ(s.view->text(), "ab\ncd");
    // A tap on the second line puts the caret there.
    Rect c = s.view->convertRectTo(second, nullptr);
    s.host.tap(Point(c.minX() - 2, c.midY()));
    // Tapping just left of the old caret on the second line lands at an offset of 3 or more, which
    // lies on that line.
    EXPECT_GE(s.view->caretPosition(), 3u);
    // Marked text joins when committed.
    s.host.pressKey(Key::End);
    s.host.composeText("\u304b\u306a", 2);
    EXPECT_EQ(s.view->text(), "ab\ncd");
    s.host.commitText("\u4eee\u540d");
    // The commit goes in at the caret End left at 5, after "cd".
    EXPECT_EQ(s.view->text(), "ab\ncd\u4eee\u540d");
    ASSERT_TRUE(s.view->resignFirstResponder());
    EXPECT_EQ(s.log.log.back(), "did-end");
    EXPECT_FALSE(Keyboard::shared().isVisible());
}

TEST(UiTextView, TallTextScrollsAndTheCaretStaysInView) {
    ViewScreen s;
    s.view->setText(lines(3));
    s.host.runUntilIdle();
    double shortHeight = s.view->contentSize().height;
    s.view->setText(lines(30));
    s.host.runUntilIdle();
    EXPECT_GT(s.view->contentSize().height, shortHeight * 5);
    // A fresh setText leaves the view scrolled to the top.
    EXPECT_EQ(s.view->contentOffset(), Point(0, 0));
    // Typing at the end brings the caret into view.
    ASSERT_TRUE(s.view->becomeFirstResponder());
    s.host.typeText("!");
    Rect visible = s.view->bounds();
    // Bounds' origin follows the scroll offset, so a top above 0 means the view scrolled to bring
    // the caret in.
    EXPECT_GT(visible.minY(), 0);
    EXPECT_TRUE(visible.contains(s.view->caretRect())) << s.view->caretRect().minY() << " in " << visible.minY();
    // A narrower view wraps into more lines.
    double tall = s.view->contentSize().height;
    s.view->setText("A rather long line of text that has to wrap in a narrow view.");
    s.host.runUntilIdle();
    double wide = s.view->contentSize().height;
    s.view->setFrame(Rect(20, 40, 100, 100));
    s.host.runUntilIdle();
    EXPECT_GT(s.view->contentSize().height, wide);
    EXPECT_GT(tall, wide);
}

TEST(UiTextView, ReadOnlyShowsAndScrollsButTakesNoFocus) {
    ViewScreen s;
    s.view->setEditable(false);
    s.view->setText(lines(30));
    s.host.runUntilIdle();
    s.host.tap(Point(120, 60));
    EXPECT_FALSE(s.view->isFirstResponder());
    EXPECT_FALSE(Keyboard::shared().isVisible());
    EXPECT_FALSE(s.view->becomeFirstResponder());
    // A drag moves the text.
    int f = s.host.touchDown(Point(120, 120));
    // Moves the finger from y 120 to 50 in 10-point steps, dragging the content up by 70 points.
    for (int y = 110; y >= 50; y -= 10) s.host.touchMove(f, Point(120, y));
    s.host.touchUp(f);
    s.host.advance(2);
    EXPECT_GT(s.view->contentOffset().y, 40);
    EXPECT_GT(s.log.scrolls, 0);
    // Scrolling reaches the scroll count only; no editing call is logged.
    EXPECT_EQ(s.log.log, Log{});
    // Made read-only while editing: the focus goes.
    s.view->setEditable(true);
    ASSERT_TRUE(s.view->becomeFirstResponder());
    s.view->setEditable(false);
    EXPECT_FALSE(s.view->isFirstResponder());
    // Becoming read-only ends editing with did-end and without asking should-end.
    EXPECT_EQ(s.log.log, (Log{"should-begin", "did-begin", "did-end"}));
}
