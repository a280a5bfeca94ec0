/*
 * Tests for a text field, the pasteboard and the on-screen keyboard, driven through a headless
 * host. Taps, typed text, key presses and input-method composition enter through the host. The
 * tests then check the field's text, caret, delegate calls, control events, keyboard notifications
 * and snapshot pixels. Recorder gathers delegate calls and control events into one ordered log,
 * which tests drain with take(). KeyboardLog watches the default notification center for the four
 * keyboard notifications. FieldScreen builds a window holding one field, with a Recorder as its
 * delegate.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "UiTestHelpers.h"
#include "fnd/NotificationCenter.h"
#include "ui/AlertView.h"
#include "ui/Button.h"
#include "ui/Keyboard.h"
#include "ui/Pasteboard.h"
#include "ui/TextField.h"

using gfx::Point;
using gfx::Rect;
using namespace ui;
using Key = host::HeadlessHost::Key;
using Log = std::vector<std::string>;

namespace textfieldtest {
namespace {

// Formats a range as "location,length", so {1,0} becomes "1,0"; expected logs can then be written
// as plain strings.
std::string rangeText(TextRange r) { return std::to_string(r.location) + "," + std::to_string(r.length); }

// Writes every delegate call and control event into one log, and answers as told.
struct Recorder : TextFieldDelegate {
    bool textFieldShouldBeginEditing(TextField&) override {
        log.push_back("should-begin");
        return allowBegin;
    }
    void textFieldDidBeginEditing(TextField&) override { log.push_back("did-begin"); }
    bool textFieldShouldEndEditing(TextField&) override {
        log.push_back("should-end");
        return allowEnd;
    }
    void textFieldDidEndEditing(TextField&) override { log.push_back("did-end"); }
    // Logs the asked range and replacement, then refuses when the replacement holds any byte of
    // `refused`. find_first_of compares single bytes, so one UTF-8 lead byte can refuse a whole
    // group of characters. An empty `refused` refuses nothing.
    bool textFieldShouldChangeCharactersInRange(TextField&, TextRange range, const std::string& s) override {
        log.push_back("change " + rangeText(range) + " '" + s + "'");
        return s.find_first_of(refused) == std::string::npos;
    }
    bool textFieldShouldClear(TextField&) override {
        log.push_back("should-clear");
        return allowClear;
    }
    // Always agrees; whether editing then ends is decided by the field and its return-key event
    // targets, as the first test shows.
    bool textFieldShouldReturn(TextField&) override {
        log.push_back("should-return");
        return true;
    }
    // Adds one target per editing event, each pushing its label into the same log as the delegate
    // calls, so a test can check how events and delegate calls interleave.
    void listen(TextField& field) {
        const std::pair<unsigned, const char*> events[] = {{kControlEventEditingDidBegin, "event begin"},
                                                           {kControlEventEditingChanged, "event changed"},
                                                           {kControlEventEditingDidEnd, "event end"},
                                                           {kControlEventEditingDidEndOnExit, "event exit"}};
        for (auto [bit, name] : events)
            field.addTarget(this, [this, name = std::string(name)](Control&, Event*) { log.push_back(name); }, bit);
    }
    // Hands back the log and leaves it empty, so each check sees only what happened since the
    // previous take.
    Log take() { return std::exchange(log, {}); }

    Log log;
    std::string refused;
    // All three default to true, so a Recorder permits everything until a test turns one off.
    bool allowBegin = true, allowEnd = true, allowClear = true;
};

// The keyboard's notifications as they arrive, with the end frame.
struct KeyboardLog {
    // Observes the four keyboard notifications for any sender and records each name with its end
    // frame, so ends[i] belongs to names[i].
    KeyboardLog() {
        auto& nc = fnd::NotificationCenter::defaultCenter();
        for (const char* name : {kKeyboardWillShowNotification, kKeyboardDidShowNotification,
                                 kKeyboardWillHideNotification, kKeyboardDidHideNotification})
            tokens.push_back(nc.addObserver(name, nullptr, [this](const fnd::Notification& n) {
                names.push_back(n.name);
                ends.push_back(Keyboard::rectFromUserInfo(n.userInfo, kKeyboardFrameEndUserInfoKey));
            }));
    }
    // Removing the observers stops callbacks that capture this from running once the log is gone.
    ~KeyboardLog() {
        for (auto t : tokens) fnd::NotificationCenter::defaultCenter().removeObserver(t);
    }
    std::vector<fnd::NotificationCenter::Token> tokens;
    std::vector<std::string> names;
    std::vector<Rect> ends;
};

// A window with a 200x31 rounded-rect field at (20,40), using the 17-point system font and the
// recorder as delegate. The point (120,55) used for taps lies inside it: x from 20 to 220, y from
// 40 to 71.
struct FieldScreen : uitest::Screen {
    explicit FieldScreen(host::HeadlessOptions o = {}) : uitest::Screen(o) {
        field = std::make_shared<TextField>(Rect(20, 40, 200, 31));
        field->setBorderStyle(TextBorderStyle::RoundedRect);
        field->setFont(gfx::Font::systemFont(17));
        field->setDelegate(&recorder);
        window->addSubview(field);
        // Lets pending run-loop work finish before any test step runs.
        host.runUntilIdle();
    }
    // Taps the field to start editing, then drops the begin calls so the test's log starts empty.
    void focus() {
        host.tap(Point(120, 55));
        recorder.take();
    }
    std::shared_ptr<TextField> field;
    Recorder recorder;
};

}  // namespace

TEST(UiTextField, TypedTextReachesTheDelegateInOrder) {
    FieldScreen s;
    KeyboardLog keyboard;
    auto* rec = &s.recorder;
    // The keyboard's notifications join the same log.
    auto token = fnd::NotificationCenter::defaultCenter().addObserver(
        "", nullptr, [rec](const fnd::Notification& n) {
            // rfind with position 0 is a prefix test. Only keyboard names containing "Will" are
            // kept, so only will-show and will-hide join the log.
            if (n.name.rfind("Keyboard", 0) == 0 && n.name.find("Will") != std::string::npos) rec->log.push_back(n.name);
        });
    s.recorder.listen(*s.field);
    s.host.tap(Point(120, 55));
    EXPECT_TRUE(s.field->isFirstResponder());
    EXPECT_TRUE(s.field->isEditing());
    s.host.typeText("ab");
    s.host.pressKey(Key::Backspace);
    s.host.typeText("\n");
    // Removed before the checks, and before s goes away, because the callback writes through rec
    // into s.
    fnd::NotificationCenter::defaultCenter().removeObserver(token);
    // Each typed character is asked about and then announced. Backspace at caret 2 asks to replace
    // range 1,1 with nothing. Return asks should-return, fires the exit event and then ends
    // editing; will-hide comes last.
    EXPECT_EQ(s.recorder.take(), (Log{"should-begin", "did-begin", "event begin", kKeyboardWillShowNotification,
                                      "change 0,0 'a'", "event changed", "change 1,0 'b'", "event changed",
                                      "change 1,1 ''", "event changed", "should-return", "event exit",
                                      "should-end", "did-end", "event end", kKeyboardWillHideNotification}));
    EXPECT_EQ(s.field->text(), "a");
    EXPECT_FALSE(s.field->isFirstResponder());
    // Without a target for the return key's event the field keeps editing; the newline never
    // goes into the text.
    s.field->removeTarget(nullptr);
    s.focus();
    s.host.typeText("\n");
    // Only should-return: with no targets there is no exit event, and the newline never reaches
    // textFieldShouldChangeCharactersInRange.
    EXPECT_EQ(s.recorder.take(), (Log{"should-return"}));
    EXPECT_TRUE(s.field->isEditing());
    EXPECT_EQ(s.field->text(), "a");
    // Text set by the program is neither asked about nor announced.
    s.recorder.listen(*s.field);
    // Targets are back in place here, yet setText still logs neither a change call nor a changed
    // event.
    s.field->setText("set");
    EXPECT_EQ(s.recorder.take(), Log{});
}

TEST(UiTextField, ShouldChangeSeesUtf16RangesAndCanRefuse) {
    struct Case {
        const char* typed;
        const char* refused;
        int backspaces;
        const char* text;
        Log changes;  // the delegate's change calls
    };
    // Locations count UTF-16 units. A refused character is still logged, and the next one is asked
    // at the same location because the text did not grow. For example, '/' is asked at 1 and 'b'
    // again at 1.
    const Case cases[] = {
        {"a/b:c", "/:", 0, "abc",
         {"change 0,0 'a'", "change 1,0 '/'", "change 1,0 'b'", "change 2,0 ':'", "change 2,0 'c'"}},
        // A character outside the basic plane is two units; backspace takes it whole.
        {"a\U0001F600b", "", 2, "a", {"change 0,0 'a'", "change 1,0 '\U0001F600'", "change 3,0 'b'", "change 3,1 ''", "change 1,2 ''"}},
        {"\u00e9t\u00e9", "", 1, "\u00e9t", {"change 0,0 '\u00e9'", "change 1,0 't'", "change 2,0 '\u00e9'", "change 2,1 ''"}},
        // A refused deletion keeps the text.
        {"ab", "", 0, "ab", {"change 0,0 'a'", "change 1,0 'b'"}},
    };
    for (const Case& c : cases) {
        FieldScreen s;
        s.recorder.refused = c.refused;
        s.focus();
        s.host.typeText(c.typed);
        for (int i = 0; i < c.backspaces; ++i) s.host.pressKey(Key::Backspace);
        EXPECT_EQ(s.field->text(), c.text) << c.typed;
        Log changes;
        // Keeps only the change lines, so the comparison depends on nothing else in the log.
        for (auto& line : s.recorder.take())
            if (line.rfind("change", 0) == 0) changes.push_back(line);
        EXPECT_EQ(changes, c.changes) << c.typed;
    }
    // A delegate that refuses deletions: backspace does nothing.
    struct NoDeletes : TextFieldDelegate {
        // Accepts any non-empty replacement and refuses empty ones, which is what a backspace asks
        // for.
        bool textFieldShouldChangeCharactersInRange(TextField&, TextRange, const std::string& s) override {
            return !s.empty();
        }
    } noDeletes;
    FieldScreen s;
    // From here on the recorder gets no calls; noDeletes alone answers.
    s.field->setDelegate(&noDeletes);
    s.focus();
    s.host.typeText("xy");
    s.host.pressKey(Key::Backspace);
    EXPECT_EQ(s.field->text(), "xy");
}

TEST(UiTextField, ComposedJapaneseInputReachesTheFieldThroughTheHost) {
    FieldScreen s;
    s.focus();
    s.host.typeText("A");
    // Home moves the caret to 0, in front of "A", so the later commit lands before it.
    s.host.pressKey(Key::Home);
    // The input method composes: nothing is asked and the text stays as it was.
    s.host.composeText("\u306b", 1);
    // The second argument matches the marked selection's location: passing 2 below gives {2,0}.
    s.host.composeText("\u306b\u307b\u3093", 3);
    s.host.composeText("\u65e5\u672c", 2);
    EXPECT_EQ(s.field->markedText(), "\u65e5\u672c");
    EXPECT_EQ(s.field->markedSelection(), (TextRange{2, 0}));
    EXPECT_EQ(s.field->text(), "A");
    // Only the earlier 'A' was asked about; none of the three compositions reached the delegate.
    EXPECT_EQ(s.recorder.take(), Log{"change 0,0 'A'"});
    // Editing keys leave the composition to the input method.
    s.host.pressKey(Key::Backspace);
    s.host.pressKey(Key::End);
    EXPECT_EQ(s.field->markedText(), "\u65e5\u672c");
    // The marked text is drawn underlined: a dark row under the line that plain text lacks.
    gfx::ImagePtr composing = s.host.snapshot();
    // Committed: asked about like typing, at the caret.
    s.host.commitText("\u65e5\u672c");
    // Asked as an insertion at the caret, 0,0. The caret then ends at 2, after the two committed
    // units.
    EXPECT_EQ(s.recorder.take(), Log{"change 0,0 '\u65e5\u672c'"});
    EXPECT_EQ(s.field->text(), "\u65e5\u672cA");
    EXPECT_EQ(s.field->markedText(), "");
    EXPECT_EQ(s.field->caretPosition(), 2u);
    gfx::ImagePtr committed = s.host.snapshot();
    ASSERT_TRUE(composing && committed);
    // The underline: dark pixels under the marked text that the committed text lacks.
    Rect caret = s.field->convertRectTo(s.field->caretRect(), nullptr);
    Rect frame = s.field->frame();
    auto darkPixels = [&](const gfx::ImagePtr& img) {
        int n = 0;
        for (int y = int(frame.minY()); y < int(frame.maxY()); ++y)
            for (int x = int(frame.minX()) + 8; x < int(caret.minX()) - 1; ++x) n += uitest::unpack(img->pixel(x, y)).r < 100;
        return n;
    };
    double markedWidth = caret.minX() - frame.minX() - 8;
    // The composing picture needs more dark pixels than the committed one, by more than half the
    // span's width. That is an underline covering at least half the marked text.
    EXPECT_GT(darkPixels(composing) - darkPixels(committed), markedWidth * 0.5);

    // An abandoned composition leaves nothing; one refused at commit leaves nothing either.
    s.host.composeText("\u304b", 1);
    // An empty composition with caret 0 abandons the marked text.
    s.host.composeText("", 0);
    EXPECT_EQ(s.field->markedText(), "");
    s.recorder.refused = "\xe3";  // the lead byte of every kana
    s.host.composeText("\u304b", 1);
    // The refused commit leaves the text as "日本A" and still clears the marked text.
    s.host.commitText("\u304b");
    EXPECT_EQ(s.field->text(), "\u65e5\u672cA");
    EXPECT_EQ(s.field->markedText(), "");
    // Ending the editing commits what is being composed.
    s.recorder.refused = "";
    s.host.composeText("\u3042", 1);
    // Resigning commits "あ" at caret 2, between "日本" and "A".
    s.field->resignFirstResponder();
    EXPECT_EQ(s.field->text(), "\u65e5\u672c\u3042A");
}

TEST(UiTextField, SecureEntryNeverShowsTheTextInASnapshot) {
    host::HeadlessOptions o;
    // Scale 2 doubles the pixel grid, so small differences in glyph shapes show up in the
    // comparison.
    o.scale = 2;
    // Builds a fresh screen for each picture, so earlier pictures leave no state behind. Editing
    // types the text through the host; otherwise setText puts it in directly.
    auto picture = [&](const std::string& secret, bool secure, bool editing) {
        FieldScreen s(o);
        s.field->setSecureTextEntry(secure);
        if (editing) {
            s.focus();
            s.host.typeText(secret);
        } else {
            s.field->setText(secret);
        }
        EXPECT_EQ(s.field->text(), secret);
        return s.host.snapshot();
    };
    // Compares pixel by pixel and relies on both images sharing one size, which holds because
    // every screen uses the same options.
    auto same = [](const gfx::ImagePtr& a, const gfx::ImagePtr& b) {
        for (int y = 0; y < a->pixelHeight(); ++y)
            for (int x = 0; x < a->pixelWidth(); ++x)
                if (a->pixel(x, y) != b->pixel(x, y)) return false;
        return true;
    };
    for (bool editing : {false, true}) {
        // Two secrets of one length give the same picture, unlike the same secrets in the clear.
        gfx::ImagePtr a = picture("hunter2", true, editing), b = picture("WMWMWMW", true, editing);
        EXPECT_TRUE(same(a, b)) << editing;
        EXPECT_FALSE(same(picture("hunter2", false, editing), picture("WMWMWMW", false, editing))) << editing;
        // The bullets do show: the picture differs from an empty field.
        EXPECT_FALSE(same(a, picture("", true, editing))) << editing;
    }
    // Turned on after the text was drawn, the next picture shows only bullets.
    FieldScreen s(o);
    s.field->setText("hunter2");
    // Draws once with the text in the clear before secure entry is turned on.
    s.host.snapshot();
    s.field->setSecureTextEntry(true);
    gfx::ImagePtr after = s.host.snapshot();
    // Matching a fresh secure picture of other text shows that "hunter2" is no longer drawn
    // anywhere.
    EXPECT_TRUE(same(after, picture("WMWMWMW", true, false)));
}

TEST(UiTextField, CaretKeysAndTapsPlaceTheInsertion) {
    struct Case {
        std::vector<Key> keys;
        const char* typed;
        const char* text;
    };
    // Every case starts from "abcde" with the caret at 5. Left twice gives 3, so "abcXde". Home
    // then Left stays at 0, and End then Right stays at 5. Left then Backspace removes 'd', giving
    // "abce".
    const Case cases[] = {
        {{Key::Left, Key::Left}, "X", "abcXde"},
        {{Key::Home}, "X", "Xabcde"},
        {{Key::Home, Key::Right, Key::End}, "X", "abcdeX"},
        {{Key::Home, Key::Left}, "X", "Xabcde"},
        {{Key::End, Key::Right}, "X", "abcdeX"},
        {{Key::Left, Key::Backspace}, "", "abce"},
        // Select all: typing replaces the text, backspace takes it all, left and right end the
        // selection at its start and end.
        {{Key::SelectAll}, "X", "X"},
        {{Key::SelectAll, Key::Backspace}, "X", "X"},
        {{Key::SelectAll, Key::Left}, "X", "Xabcde"},
        {{Key::SelectAll, Key::Right}, "X", "abcdeX"},
        {{Key::SelectAll, Key::Home}, "X", "Xabcde"},
    };
    // A new screen per case keeps one case's text and caret out of the next.
    for (const Case& c : cases) {
        FieldScreen s;
        s.focus();
        s.host.typeText("abcde");
        for (Key k : c.keys) s.host.pressKey(k);
        s.host.typeText(c.typed);
        EXPECT_EQ(s.field->text(), c.text);
    }
    // A tap while editing puts the caret at the nearest character boundary.
    FieldScreen s;
    s.focus();
    s.host.typeText("MMMMMMMMMM");
    double x0 = s.field->convertRectTo(s.field->caretRect(), nullptr).minX();
    s.host.pressKey(Key::Home);
    double start = s.field->convertRectTo(s.field->caretRect(), nullptr).minX();
    // The ten identical M's give the width of one character, as the caret's travel from end to
    // start divided by 10.
    double perChar = (x0 - start) / 10;
    s.host.tap(Point(start + perChar * 3.2, 55));
    // 3.2 characters in rounds to boundary 3, and 6.8 to 7; the nearest boundary wins, not the one
    // on the left.
    EXPECT_EQ(s.field->caretPosition(), 3u);
    s.host.tap(Point(start + perChar * 6.8, 55));
    EXPECT_EQ(s.field->caretPosition(), 7u);
    // A field narrower than its text keeps the caret in view as it moves.
    s.host.typeText(std::string(40, 'W'));
    Rect caret = s.field->caretRect();
    // caretRect and textRectForBounds are both in the field's own coordinates; half a point of
    // tolerance allows for rounding.
    EXPECT_LE(caret.maxX(), s.field->textRectForBounds(s.field->bounds()).maxX() + 0.5);
    s.host.pressKey(Key::Home);
    caret = s.field->caretRect();
    EXPECT_GE(caret.minX(), s.field->textRectForBounds(s.field->bounds()).minX() - 0.5);
}

TEST(UiTextField, ClearButtonFollowsItsModeAndAsksTheDelegate) {
    struct Case {
        TextFieldViewMode mode;
        bool editing;
        bool shown;
    };
    // Each mode against editing and not editing; the clear button is shown only where the third
    // value says so.
    const Case cases[] = {
        {TextFieldViewMode::Never, true, false},         {TextFieldViewMode::WhileEditing, true, true},
        {TextFieldViewMode::WhileEditing, false, false}, {TextFieldViewMode::UnlessEditing, false, true},
        {TextFieldViewMode::UnlessEditing, true, false}, {TextFieldViewMode::Always, false, true},
    };
    for (const Case& c : cases) {
        FieldScreen s;
        s.field->setClearButtonMode(c.mode);
        s.field->setText("text");
        // Text is set first, so any hidden button in these cases is down to the mode rather than
        // to an empty field.
        if (c.editing) s.focus();
        EXPECT_EQ(s.field->isClearButtonShown(), c.shown) << int(c.mode) << c.editing;
        // The text makes room for the button.
        Rect text = s.field->textRectForBounds(s.field->bounds());
        // When the button is shown, the text rect must end at or before the button's left side.
        EXPECT_EQ(text.maxX() <= s.field->clearButtonRectForBounds(s.field->bounds()).minX(), c.shown);
    }
    FieldScreen s;
    s.field->setClearButtonMode(TextFieldViewMode::WhileEditing);
    s.recorder.listen(*s.field);
    s.focus();
    s.host.typeText("abc");
    s.recorder.take();
    // In window coordinates, since the host taps in window space.
    Rect button = s.field->convertRectTo(s.field->clearButtonRectForBounds(s.field->bounds()), nullptr);
    s.recorder.allowClear = false;
    s.host.tap(Point(button.midX(), button.midY()));
    EXPECT_EQ(s.field->text(), "abc");
    s.recorder.allowClear = true;
    s.host.tap(Point(button.midX(), button.midY()));
    EXPECT_EQ(s.field->text(), "");
    // Two clear requests, only the second allowed. Clearing is announced with a changed event but
    // never asked of textFieldShouldChangeCharactersInRange.
    EXPECT_EQ(s.recorder.take(), (Log{"should-clear", "should-clear", "event changed"}));
    // Once the text is empty the button is no longer shown.
    EXPECT_FALSE(s.field->isClearButtonShown());
}

TEST(UiTextField, OneFirstResponderAtATime) {
    FieldScreen s;
    KeyboardLog keyboard;
    auto other = std::make_shared<TextField>(Rect(20, 100, 200, 31));
    Recorder otherRecorder;
    other->setDelegate(&otherRecorder);
    s.window->addSubview(other);
    s.focus();
    // (100,115) falls inside the second field, which spans y from 100 to 131.
    s.host.tap(Point(100, 115));
    EXPECT_TRUE(other->isFirstResponder());
    EXPECT_FALSE(s.field->isEditing());
    // The first field is asked to end and does; its begin calls were already dropped by focus().
    EXPECT_EQ(s.recorder.take(), (Log{"should-end", "did-end"}));
    // The keyboard stayed up as the focus moved.
    EXPECT_EQ(keyboard.names, (std::vector<std::string>{kKeyboardWillShowNotification}));
    EXPECT_TRUE(Keyboard::shared().isVisible());

    // A field that will not end its editing keeps the focus.
    otherRecorder.allowEnd = false;
    s.host.tap(Point(120, 55));
    EXPECT_TRUE(other->isFirstResponder());
    EXPECT_FALSE(s.field->isEditing());
    // The newcomer is asked should-begin and agrees, yet stays out because the other field refuses
    // to end.
    EXPECT_EQ(s.recorder.take(), (Log{"should-begin"}));
    otherRecorder.allowEnd = true;
    // One that will not begin is never the first responder; nor is a disabled one.
    s.recorder.allowBegin = false;
    EXPECT_FALSE(s.field->becomeFirstResponder());
    s.recorder.allowBegin = true;
    s.field->setEnabled(false);
    EXPECT_FALSE(s.field->becomeFirstResponder());
    // Tapping the disabled field leaves the focus where it is and does not ask the other field to
    // end.
    s.host.tap(Point(120, 55));
    EXPECT_TRUE(other->isFirstResponder());
    s.field->setEnabled(true);

    // Taken off the screen while editing: editing ends unasked, the keyboard goes.
    other->removeFromSuperview();
    s.host.runUntilIdle();
    EXPECT_FALSE(other->isEditing());
    EXPECT_EQ(Responder::current(), nullptr);
    EXPECT_EQ(keyboard.names.back(), kKeyboardWillHideNotification);
    // The single should-end is the one it refused at the earlier tap. Removal added did-end
    // without asking again.
    EXPECT_EQ(otherRecorder.log, (Log{"should-begin", "did-begin", "should-end", "did-end"}));
    // Destroyed while editing: the keyboard goes too.
    ASSERT_TRUE(s.field->becomeFirstResponder());
    s.field->removeFromSuperview();
    // Dropping this pointer takes the field away while it is still editing; the keyboard reports
    // hidden without the run loop being run.
    s.field.reset();
    EXPECT_FALSE(Keyboard::shared().isVisible());
}

TEST(UiTextField, PasteGoesInAsTypingWould) {
    FieldScreen s;
    s.focus();
    s.host.typeText("ab");
    // The caret now sits at 1, between "a" and "b".
    s.host.pressKey(Key::Left);
    // Nothing on the pasteboard: nothing happens.
    s.host.pressKey(Key::Paste);
    EXPECT_EQ(s.field->text(), "ab");
    Pasteboard::general().setString("one\ntwo");
    s.recorder.take();
    s.host.pressKey(Key::Paste);
    // The newline becomes a space, and the whole string goes in at the caret in one asked change,
    // 1,0.
    EXPECT_EQ(s.field->text(), "aone twob");
    EXPECT_EQ(s.recorder.take(), Log{"change 1,0 'one two'"});
    s.recorder.refused = "/";
    Pasteboard::general().setString("x/y");
    s.host.pressKey(Key::Paste);
    // A single refused character refuses the whole paste.
    EXPECT_EQ(s.field->text(), "aone twob");
}

TEST(UiPasteboard, GeneralStringAndNamedItems) {
    uitest::Screen s;
    Pasteboard& general = Pasteboard::general();
    EXPECT_FALSE(general.string());
    general.setString("copied");
    EXPECT_EQ(general.string(), "copied");
    // setString stores one item whose plain-text entry holds the string.
    ASSERT_EQ(general.items().size(), 1u);
    EXPECT_EQ(*general.items()[0][Pasteboard::kPlainTextType].string(), "copied");

    // With create false, an unknown name gives null; with true, the board is made. Asking again
    // returns the same pointer.
    EXPECT_EQ(Pasteboard::withName("jar", false), nullptr);
    Pasteboard* jar = Pasteboard::withName("jar", true);
    ASSERT_NE(jar, nullptr);
    EXPECT_EQ(Pasteboard::withName("jar", false), jar);
    fnd::Dictionary item;
    item["data"] = fnd::Value(fnd::Data{1, 2, 3});
    jar->setItems({fnd::Value(item), fnd::Value(item)});
    jar->setPersistent(true);
    EXPECT_EQ(Pasteboard::withName("jar", true)->items().size(), 2u);
    // The jar's items hold only a "data" entry, so it has no string. The general board's string
    // stays unchanged.
    EXPECT_FALSE(jar->string());
    EXPECT_EQ(general.string(), "copied");
    Pasteboard::removeWithName("jar");
    EXPECT_EQ(Pasteboard::withName("jar", false), nullptr);

    // Behind a system clipboard the general pasteboard reads and writes through it.
    std::optional<std::string> system;
    Pasteboard::setSystemClipboard({[&] { return system; }, [&](const std::string& v) { system = v; }});
    // Once the clipboard is set, reads come from its getter, and the getter's empty optional hides
    // the earlier "copied".
    EXPECT_FALSE(general.string());
    general.setString("to the desktop");
    EXPECT_EQ(system, "to the desktop");
    system = "from the desktop";
    EXPECT_EQ(general.string(), "from the desktop");
    // Clearing the hooks keeps later code from calling lambdas that hold the local system, which
    // ends with this test.
    Pasteboard::setSystemClipboard({});
}

TEST(UiKeyboard, WillShowArrivesWithTheEndFrame) {
    struct Case {
        host::DeviceKind device;
        InterfaceOrientation orientation;
        Rect end;
    };
    // End frames on the screen, in points. On a 320x480 phone in portrait, 264 + 216 = 480, so the
    // keyboard sits at the bottom. In landscape it is a 162-wide strip, at x 0 or at 158 (158 +
    // 162 = 320). On a 768x1024 tablet, 760 + 264 = 1024 and 416 + 352 = 768.
    const Case cases[] = {
        {host::DeviceKind::Phone, InterfaceOrientation::Portrait, Rect(0, 264, 320, 216)},
        {host::DeviceKind::Phone, InterfaceOrientation::PortraitUpsideDown, Rect(0, 0, 320, 216)},
        {host::DeviceKind::Phone, InterfaceOrientation::LandscapeRight, Rect(0, 0, 162, 480)},
        {host::DeviceKind::Phone, InterfaceOrientation::LandscapeLeft, Rect(158, 0, 162, 480)},
        {host::DeviceKind::Tablet, InterfaceOrientation::Portrait, Rect(0, 760, 768, 264)},
        {host::DeviceKind::Tablet, InterfaceOrientation::LandscapeLeft, Rect(416, 0, 352, 1024)},
    };
    for (const Case& c : cases) {
        host::HeadlessOptions o;
        o.device = c.device;
        FieldScreen s(o);
        // The orientation is set before editing starts, so the first will-show already carries the
        // turned frame.
        Application::shared().setStatusBarOrientation(c.orientation);
        KeyboardLog keyboard;
        ASSERT_TRUE(s.field->becomeFirstResponder());
        ASSERT_EQ(keyboard.names, (std::vector<std::string>{kKeyboardWillShowNotification}));
        EXPECT_EQ(keyboard.ends[0], c.end) << int(c.orientation);
        EXPECT_EQ(Keyboard::shared().frame(), c.end);
        // Did-show once the slide is over, on the run loop's clock.
        s.host.advance(0.28);
        EXPECT_EQ(keyboard.names.size(), 1u);
        // Did-show comes after 0.28 s but by 0.32 s of run-loop time.
        s.host.advance(0.04);
        ASSERT_EQ(keyboard.names.size(), 2u);
        EXPECT_EQ(keyboard.names[1], kKeyboardDidShowNotification);
        EXPECT_EQ(Keyboard::shared().window()->frame(), c.end);
        s.field->resignFirstResponder();
        ASSERT_EQ(keyboard.names.size(), 3u);
        EXPECT_EQ(keyboard.names[2], kKeyboardWillHideNotification);
        // The will-hide end frame lies wholly off the screen.
        EXPECT_FALSE(keyboard.ends[2].intersects(ui::Screen::mainScreen().bounds()));
        s.host.advance(0.32);
        EXPECT_EQ(keyboard.names.back(), kKeyboardDidHideNotification);
        EXPECT_TRUE(Keyboard::shared().window()->isHidden());
    }
    // Drawn over the screen's bottom while up; the interface turning moves it with a will-show.
    FieldScreen s;
    KeyboardLog keyboard;
    s.field->becomeFirstResponder();
    // Right after becoming first responder, the point near the bottom still shows near-black. Once
    // the slide is over, the keyboard covers it and that is no longer so.
    EXPECT_TRUE(uitest::near(s.host.pixelAt(Point(160, 470)), 0, 0, 0));
    s.host.advance(0.35);
    EXPECT_FALSE(uitest::near(s.host.pixelAt(Point(160, 470)), 0, 0, 0, 60));
    // It takes the taps that land on it; once gone, they reach the view beneath.
    auto beneath = std::make_shared<Control>(Rect(0, 400, 320, 80));
    int taps = 0;
    beneath->addTarget(nullptr, [&](Control&, Event*) { ++taps; }, kControlEventTouchUpInside);
    s.window->addSubview(beneath);
    // (160,450) lies both in the keyboard's portrait frame (y 264 to 480) and in the control's (y
    // 400 to 480); the keyboard takes the tap.
    s.host.tap(Point(160, 450));
    EXPECT_EQ(taps, 0);
    Application::shared().setStatusBarOrientation(InterfaceOrientation::LandscapeLeft);
    s.host.runUntilIdle();
    EXPECT_EQ(keyboard.names.back(), kKeyboardWillShowNotification);
    EXPECT_EQ(keyboard.ends.back(), Rect(158, 0, 162, 480));
    s.field->resignFirstResponder();
    s.host.advance(0.35);
    // After the keyboard has hidden, the same point reaches the control.
    s.host.tap(Point(160, 450));
    EXPECT_EQ(taps, 1);
}

TEST(UiTextField, TextTooWideShrinksDownToTheMinimumFontSize) {
    struct Case {
        bool adjusts;
        std::string text;
        double minimum;
        bool shrinks, atMinimum;
    };
    // At the 17-point default, short text keeps its size. A long title shrinks but stays above 9.
    // 120 W's shrink all the way to the 10 minimum. Without adjusting, even 120 W's stay at 17.
    const Case cases[] = {
        {true, "Short", 10, false, false},
        {true, "A title rather too long for the field", 9, true, false},
        {true, std::string(120, 'W'), 10, true, true},
        {false, std::string(120, 'W'), 10, false, false},
    };
    for (const Case& c : cases) {
        FieldScreen s;
        s.field->setAdjustsFontSizeToFitWidth(c.adjusts);
        s.field->setMinimumFontSize(c.minimum);
        s.field->setText(c.text);
        gfx::Font f = s.field->fontForLayout();
        EXPECT_EQ(f.size < 17, c.shrinks) << c.text;
        EXPECT_EQ(f.size == c.minimum, c.atMinimum) << c.text;
        // The size never drops below the minimum, and never drops at all when it does not shrink.
        EXPECT_GE(f.size, c.shrinks ? c.minimum : 17);
        // Shrunk above the minimum, the text fits.
        if (c.shrinks && !c.atMinimum) {
            // Measured in the layout font, the text must fit within the text rect's width.
            EXPECT_LE(gfx::measureLine(c.text, f).width, s.field->textRectForBounds(s.field->bounds()).size.width);
        }
    }
}

// An alert that comes while the keyboard is up lies above it: its button over the keyboard's
// area is seen and takes the tap.
TEST(UiKeyboard, AlertsLieAboveIt) {
    FieldScreen s;
    ASSERT_TRUE(s.field->becomeFirstResponder());
    // Waits out the keyboard's slide so its frame is final.
    s.host.advance(0.35);
    std::string message = "The first search makes the text cache.";
    // Six extra lines make the alert tall enough that its button reaches down over the keyboard,
    // which the assert below checks.
    for (int i = 0; i < 6; ++i) message += "\nA line of the message.";
    auto alert = std::make_shared<AlertView>("Info", message, nullptr, "OK", std::vector<std::string>{});
    alert->show();
    s.host.advance(0.5);
    Button* ok = alert->buttonAtIndex(0);
    ASSERT_TRUE(ok);
    const Rect button = ok->convertRectTo(ok->bounds(), nullptr);
    const Rect keyboard = Keyboard::shared().frame();
    ASSERT_TRUE(button.intersects(keyboard)) << "the button must lie over the keyboard for this test";
    // Moves the tap at least 4 points below the keyboard's top, so it lands where button and
    // keyboard overlap.
    const Point at(button.midX(), std::max(button.midY(), keyboard.minY() + 4));
    s.host.tap(at);
    s.host.advance(0.5);
    // The alert went away, so the tap reached its button rather than the keyboard.
    EXPECT_FALSE(alert->isVisible());
    s.field->resignFirstResponder();
    s.host.advance(0.35);
}

}  // namespace textfieldtest
