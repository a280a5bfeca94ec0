/*
 * Tests DrawnAlertView and the pure function layoutDrawnAlert. The layout test rebuilds every
 * expected frame from measured text heights and fixed spacing: a 284-point panel with 10-point
 * sides, giving a 264-point content width, 16 on top, 5 between parts and 15 at the bottom. The
 * view tests show alerts on a headless AppScreen driven by a manual clock. A Recorder logs the
 * delegate callbacks so their order can be compared. They cover who owns a shown alert, the pop-in
 * animation, rotation, stacking of two alerts and a scrolling message.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/AppWindow.h"
#include "dialogs/DrawnAlertLayout.h"
#include "dialogs/DrawnAlertView.h"
#include "dialogs/PopupBaseView.h"
#include "dialogs/DialogTestSupport.h"
#include "ui/Button.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/TextView.h"

using gfx::Rect;
using gfx::Size;
using korvane::DrawnAlertView;
using Log = std::vector<std::string>;

namespace {

// Long enough to wrap at 264 points; the layout test asserts that it wraps before relying on it.
const std::string kLongTitle = "A title long enough to need more than one line on the panel of the alert";
const std::string kLongMessage =
    "This message runs over several lines: it says what happened, why it matters, and what the "
    "user may do about it, so that the panel has to grow to hold it all.";

// Forty copies of one sentence, far more than a 358-point panel can hold, so the message must
// scroll.
std::string veryLong() {
    std::string s;
    for (int i = 0; i < 40; ++i) s += "A line of a message far too long for any panel. ";
    return s;
}

// Measures text word-wrapped at the given width; the expected frames are derived from this same
// measurement.
double wrappedHeight(const std::string& text, const gfx::Font& font, double width) {
    return gfx::measureText(text, font, width, gfx::LineBreakMode::WordWrap, 1000).height;
}

// Each callback logs its name and index, so a case can check both the order (clicked, cancel,
// will, did) and the index passed.
struct Recorder : korvane::DrawnAlertViewDelegate {
    void alertViewClickedButtonAtIndex(DrawnAlertView&, int i) override { log.push_back("clicked " + std::to_string(i)); }
    void alertViewCancel(DrawnAlertView&) override { log.push_back("cancel"); }
    void alertViewWillDismissWithButtonIndex(DrawnAlertView&, int i) override {
        log.push_back("will " + std::to_string(i));
    }
    void alertViewDidDismissWithButtonIndex(DrawnAlertView&, int i) override { log.push_back("did " + std::to_string(i)); }
    Log log;
};

using dialogtest::AppScreen;

// Reads the presentation layer's transform, which is the value mid-animation. hypot(m11, m12) is
// the x-axis scale whatever the rotation; for example, a plain 0.6 scale has m11 = 0.6 and m12 =
// 0, giving 0.6.
double shownScale(const ui::View& v) {
    const gfx::Transform3D t = v.layer().presentationState().transform;
    return std::hypot(t.m11, t.m12);
}

}  // namespace

TEST(DrawnAlertLayout, FollowsTheMeasuredText) {
    const double bh = 43;
    const gfx::Font titleFont = korvane::drawnAlertTitleFont(), messageFont = korvane::drawnAlertMessageFont();
    // A long title and a long message over three buttons in a column.
    {
        // No width is given, so the default 284 applies and the content width is 284 - 2 * 10 =
        // 264.
        korvane::DrawnAlertLayoutInput in{.title = kLongTitle, .message = kLongMessage, .buttonCount = 3, .buttonHeight = bh};
        auto l = korvane::layoutDrawnAlert(in);
        double th = wrappedHeight(kLongTitle, titleFont, 264), mh = wrappedHeight(kLongMessage, messageFont, 264);
        ASSERT_GT(th, titleFont.lineHeight() * 1.5) << "the title wraps";
        ASSERT_GT(mh, messageFont.lineHeight() * 2.5) << "the message wraps";
        EXPECT_EQ(l.titleFrame, Rect(10, 16, 264, th));
        EXPECT_EQ(l.messageFrame, Rect(10, 16 + th + 5, 264, mh));
        ASSERT_EQ(l.buttonFrames.size(), 3u);
        // The first button starts one 5-point gap below the message; each later button starts bh +
        // 5 further down.
        double y = 16 + th + 5 + mh + 5;
        for (const Rect& b : l.buttonFrames) {
            EXPECT_EQ(b, Rect(10, y, 264, bh));
            y += bh + 5;
        }
        EXPECT_TRUE(l.buttonsStacked);
        EXPECT_FALSE(l.messageScrolls);
        // The loop leaves y one gap past the last button, so y - 5 is that button's bottom, and 15
        // more is the panel's bottom edge.
        EXPECT_EQ(l.size, Size(284, y - 5 + 15));
        // A wider panel takes fewer lines.
        in.width = 400;
        auto wide = korvane::layoutDrawnAlert(in);
        EXPECT_EQ(wide.titleFrame.size, Size(380, wrappedHeight(kLongTitle, titleFont, 380)));
        EXPECT_LT(wide.size.height, l.size.height);
    }
    // A message too long for the largest height scrolls, and the panel is exactly that high.
    for (double maxHeight : {358.0, 300.0}) {
        korvane::DrawnAlertLayoutInput in{.maxHeight = maxHeight, .title = "T", .message = veryLong(), .buttonCount = 1,
                                          .buttonHeight = bh};
        auto l = korvane::layoutDrawnAlert(in);
        double th = wrappedHeight("T", titleFont, 264);
        EXPECT_TRUE(l.messageScrolls);
        EXPECT_EQ(l.size, Size(284, maxHeight));
        EXPECT_EQ(l.messageFrame.size.height, maxHeight - (16 + th + 5 + 5 + bh + 15));
        EXPECT_EQ(l.buttonFrames.at(0).maxY() + 15, maxHeight);
    }
    // Button arrangements.
    struct Case {
        const char* name;
        int buttons;
        bool stack;
        bool field;
        std::vector<Rect> frames;  // relative to the first button's y
    };
    // Two buttons sit side by side, each (264 - 10) / 2 = 127 wide, with the second at 10 + 127 +
    // 10 = 147. stackButtons puts two in a column, three are stacked without the request, and no
    // buttons gives no frames.
    const Case cases[] = {
        {"two side by side", 2, false, false, {Rect(10, 0, 127, bh), Rect(147, 0, 127, bh)}},
        {"two stacked on request", 2, true, false, {Rect(10, 0, 264, bh), Rect(10, bh + 5, 264, bh)}},
        {"one", 1, false, false, {Rect(10, 0, 264, bh)}},
        {"three", 3, false, true,
         {Rect(10, 0, 264, bh), Rect(10, bh + 5, 264, bh), Rect(10, 2 * (bh + 5), 264, bh)}},
        {"none", 0, false, false, {}},
    };
    for (const Case& c : cases) {
        korvane::DrawnAlertLayoutInput in{.title = "Title", .message = "", .hasTextField = c.field,
                                          .textFieldHeight = 31, .buttonCount = c.buttons, .buttonHeight = bh,
                                          .stackButtons = c.stack};
        auto l = korvane::layoutDrawnAlert(in);
        double th = wrappedHeight("Title", titleFont, 264);
        // The first button sits below the title gap, and also below the 31-point field and its
        // 5-point gap when a field is present.
        double top = 16 + th + 5 + (c.field ? 31 + 5 : 0);
        ASSERT_EQ(l.buttonFrames.size(), c.frames.size()) << c.name;
        for (std::size_t i = 0; i < c.frames.size(); ++i)
            EXPECT_EQ(l.buttonFrames[i], c.frames[i].offsetBy(0, top)) << c.name << " button " << i;
        if (c.field) {
            // The field takes the place a message would have, right after the title's gap.
            EXPECT_EQ(l.textFieldFrame, Rect(10, 16 + th + 5, 264, 31)) << c.name;
        }
        EXPECT_TRUE(l.messageFrame.isEmpty()) << c.name;
        // The height of the button block, since the frames are relative to its top.
        double area = c.frames.empty() ? 0 : c.frames.back().maxY();
        // No message: its gap stays in the height.
        EXPECT_EQ(l.size.height, 16 + th + 5 + 0 + (c.field ? 36 : 0) + 5 + area + 15) << c.name;
    }
    // Without a title the message starts at the top.
    korvane::DrawnAlertLayoutInput untitledInput;
    untitledInput.message = "Hello";
    untitledInput.buttonCount = 1;
    untitledInput.buttonHeight = bh;
    // A default input with no title; the message moves up to (10, 16), the place the title would
    // take.
    auto untitled = korvane::layoutDrawnAlert(untitledInput);
    EXPECT_TRUE(untitled.titleFrame.isEmpty());
    EXPECT_EQ(untitled.messageFrame.origin, gfx::Point(10, 16));
}

// The cancel title takes index 0 and the other titles follow from 1. Indexes outside 0 to
// numberOfButtons - 1 give nullopt. Setting the cancel index to numberOfButtons is ignored and
// leaves 0, while an index in range is kept. addButtonWithTitle returns the new button's index.
TEST(DrawnAlertView, ButtonsAndProperties) {
    Recorder r;
    auto alert = std::make_shared<DrawnAlertView>("Title", "Message", &r, std::string("Cancel"),
                                                  std::vector<std::string>{"OK", "Later"});
    EXPECT_EQ(alert->numberOfButtons(), 3);
    EXPECT_EQ(alert->cancelButtonIndex(), 0);
    EXPECT_EQ(alert->firstOtherButtonIndex(), 1);
    EXPECT_EQ(alert->buttonTitleAtIndex(2), "Later");
    EXPECT_EQ(alert->buttonTitleAtIndex(3), std::nullopt);
    EXPECT_EQ(alert->buttonTitleAtIndex(-1), std::nullopt);
    alert->setCancelButtonIndex(alert->numberOfButtons());
    EXPECT_EQ(alert->cancelButtonIndex(), 0);
    alert->setCancelButtonIndex(2);
    EXPECT_EQ(alert->cancelButtonIndex(), 2);
    EXPECT_EQ(alert->addButtonWithTitle("More"), 3);
    EXPECT_EQ(alert->title(), "Title");
    EXPECT_EQ(alert->message(), "Message");

    // With no cancel button and no other buttons, both indexes are -1. A width of -5 is ignored
    // and the default 284 is kept.
    auto plain = std::make_shared<DrawnAlertView>("T", "", nullptr, std::nullopt);
    EXPECT_EQ(plain->cancelButtonIndex(), -1);
    EXPECT_EQ(plain->firstOtherButtonIndex(), -1);
    EXPECT_EQ(plain->width(), 284);
    EXPECT_EQ(plain->maxHeight(), 358);
    plain->setWidth(-5);
    EXPECT_EQ(plain->width(), 284);
    plain->setWidth(300);
    EXPECT_EQ(plain->width(), 300);
    // The frame constructor takes the width and the maximum height from the rectangle's size.
    DrawnAlertView framed(Rect(0, 0, 250, 200));
    EXPECT_EQ(framed.width(), 250);
    EXPECT_EQ(framed.maxHeight(), 200);
}

TEST(DrawnAlertView, CallbacksInOrder) {
    struct Case {
        const char* name;
        std::optional<std::string> cancel;
        std::vector<std::string> others;
        // What happens to the shown alert: a button index, -1 the application resigning active,
        // -2 a dismissal call with index 5 and no animation.
        int action;
        Log expected;
    };
    // The cancel callback follows clicked only when the clicked button is the cancel button.
    // Resigning active sends cancel, then will and did with the cancel index, or -1 when there is
    // none. A dismissal by the owner sends only will and did, with the index it was given, even 5.
    const Case cases[] = {
        {"only a cancel button", "Cancel", {}, 0, {"clicked 0", "cancel", "will 0", "did 0"}},
        {"another button", "Cancel", {"OK"}, 1, {"clicked 1", "will 1", "did 1"}},
        {"no cancel button", std::nullopt, {"A", "B", "C"}, 0, {"clicked 0", "will 0", "did 0"}},
        {"resigning active", "Cancel", {"OK"}, -1, {"cancel", "will 0", "did 0"}},
        {"resigning active without a cancel button", std::nullopt, {"OK"}, -1, {"cancel", "will -1", "did -1"}},
        {"dismissed by the owner", "Cancel", {"OK"}, -2, {"will 5", "did 5"}},
    };
    for (const Case& c : cases) {
        // A fresh screen for each case, so the empty-subviews check at the end sees only this
        // case's overlay.
        AppScreen s;
        Recorder r;
        auto alert = std::make_shared<DrawnAlertView>("Title", "Message", &r, c.cancel, c.others);
        std::weak_ptr<DrawnAlertView> weak = alert;
        alert->show();
        // The test drops its own reference, so weak expiring at the end shows that the overlay
        // released the alert.
        alert.reset();  // the overlay holds it while shown
        s.host.runUntilIdle();
        ASSERT_FALSE(weak.expired()) << c.name;
        auto shown = weak.lock();
        ASSERT_TRUE(shown->isVisible()) << c.name;
        if (c.action >= 0) {
            ui::Button* b = shown->buttonAtIndex(c.action);
            ASSERT_TRUE(b) << c.name;
            s.host.advance(0.5);  // popped in
            gfx::Rect r2 = b->convertRectTo(b->bounds(), nullptr);
            s.host.tap(gfx::Point(r2.midX(), r2.midY()));
            // A second tap while the overlay fades is not a second answer.
            s.host.tap(gfx::Point(r2.midX(), r2.midY()));
        } else if (c.action == -1) {
            // Makes the application active first, so resignActive is a change of state the alert
            // reacts to.
            ui::Application::shared().becomeActive();
            ui::Application::shared().resignActive();
        } else {
            shown->dismissWithClickedButtonIndex(5, false);
        }
        // Drops the last reference the test holds before the 0.3 s fade-out, after which the
        // overlay must have let the alert go.
        shown.reset();
        s.host.advance(0.3);
        EXPECT_EQ(r.log, c.expected) << c.name;
        EXPECT_TRUE(weak.expired()) << c.name;
        EXPECT_TRUE(s.window->subviews().empty()) << c.name;
    }
}

// show only schedules the alert: it is not visible until the run loop turns.
TEST(DrawnAlertView, ShowsOnTheNextTurnCentredAndPoppingIn) {
    AppScreen s;
    Recorder r;
    auto alert = std::make_shared<DrawnAlertView>(kLongTitle, kLongMessage, &r, std::string("Cancel"),
                                                  std::vector<std::string>{"One", "Two"});
    alert->show();
    EXPECT_FALSE(alert->isVisible());
    s.host.runUntilIdle();
    ASSERT_TRUE(alert->isVisible());
    auto* overlay = dynamic_cast<korvane::PopupBaseView*>(alert->superview());
    ASSERT_TRUE(overlay);
    EXPECT_EQ(overlay->superview(), s.window.get());
    EXPECT_TRUE(overlay->modal());
    // Sized by its layout, centred on the screen, on whole points (a half point grows the frame).
    auto layout = alert->computeLayout();
    EXPECT_EQ(alert->bounds().size.width, layout.size.width);
    EXPECT_NEAR(alert->bounds().size.height, layout.size.height, 1);
    Rect f = alert->frame();
    EXPECT_EQ(f, f.integral());
    EXPECT_LE(std::abs(f.midX() - 160), 0.5);
    EXPECT_LE(std::abs(f.midY() - 240), 0.5);
    // The parts sit where the layout says.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(alert->buttonAtIndex(i)->frame(), layout.buttonFrames[i]);
    // The pop-in on the alert itself, on the manual clock.
    EXPECT_NEAR(shownScale(*alert), 0.6, 1e-9);
    s.host.advanceFrames(12);
    EXPECT_NEAR(shownScale(*alert), 1.1, 0.005);
    s.host.advanceFrames(4);
    EXPECT_NEAR(shownScale(*alert), 0.9, 0.005);
    s.host.advanceFrames(8);
    EXPECT_NEAR(shownScale(*alert), 1.0, 1e-9);
    EXPECT_TRUE(alert->transform().isIdentity());

    // Not wider than the screen allows.
    auto wide = std::make_shared<DrawnAlertView>("T", "M", nullptr, std::string("OK"));
    // A requested 1000 reads back as 300 once the alert is shown, and the bounds use the clamped
    // width.
    wide->setWidth(1000);
    wide->show();
    s.host.runUntilIdle();
    EXPECT_EQ(wide->width(), 300);
    EXPECT_EQ(wide->bounds().size.width, 300);
    wide->dismissWithClickedButtonIndex(0, false);
    alert->dismissWithClickedButtonIndex(0, false);
}

// With a landscape-left status bar the alert is turned by -π/2 at unit scale after the pop-in.
// Orientation is set back to portrait at the end so later tests start upright.
TEST(DrawnAlertView, TurnedWithTheStatusBar) {
    AppScreen s;
    ui::Application::shared().setStatusBarOrientation(ui::InterfaceOrientation::LandscapeLeft);
    auto alert = std::make_shared<DrawnAlertView>("T", "M", nullptr, std::string("OK"));
    alert->show();
    s.host.advance(1);
    // It pops in turned, and stays turned.
    gfx::AffineTransform t = alert->transform();
    EXPECT_NEAR(std::atan2(t.b, t.a), -M_PI / 2, 1e-9);
    EXPECT_NEAR(std::hypot(t.a, t.b), 1, 1e-9);
    alert->dismissWithClickedButtonIndex(0, false);
    ui::Application::shared().setStatusBarOrientation(ui::InterfaceOrientation::Portrait);
}

// Each alert gets its own overlay in the window, and the later one is in front. Answering the
// front alert leaves the one behind shown and untouched; answering both empties the window.
TEST(DrawnAlertView, ASecondAlertStacksOverTheFirst) {
    AppScreen s;
    Recorder first, second;
    auto a = std::make_shared<DrawnAlertView>("First", "", &first, std::string("OK"));
    auto b = std::make_shared<DrawnAlertView>("Second", "", &second, std::string("OK"));
    a->show();
    b->show();
    s.host.advance(0.5);
    ASSERT_TRUE(a->isVisible());
    ASSERT_TRUE(b->isVisible());
    const auto& layers = s.window->subviews();
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_EQ(layers[1].get(), b->superview());  // in front
    // A tap on the middle reaches the front alert.
    ui::Button* ok = b->buttonAtIndex(0);
    Rect r = ok->convertRectTo(ok->bounds(), nullptr);
    s.host.tap(gfx::Point(r.midX(), r.midY()));
    s.host.advance(0.3);
    EXPECT_EQ(second.log, (Log{"clicked 0", "cancel", "will 0", "did 0"}));
    EXPECT_TRUE(first.log.empty());
    EXPECT_TRUE(a->isVisible());
    ok = a->buttonAtIndex(0);
    r = ok->convertRectTo(ok->bounds(), nullptr);
    s.host.tap(gfx::Point(r.midX(), r.midY()));
    s.host.advance(0.3);
    EXPECT_EQ(first.log, (Log{"clicked 0", "cancel", "will 0", "did 0"}));
    EXPECT_TRUE(s.window->subviews().empty());
}

// A message too long for 358 points is shown in a non-editable text view inside the alert, framed
// at the layout's message frame. The given mask image view is placed in the alert at the same
// frame.
TEST(DrawnAlertView, AMessageTooLongScrolls) {
    AppScreen s;
    auto alert = std::make_shared<DrawnAlertView>("What's New", veryLong(), nullptr, std::string("OK"));
    auto mask = std::make_shared<ui::ImageView>();
    alert->setMessageTextViewMaskImageView(mask);
    alert->show();
    s.host.advance(0.5);
    EXPECT_TRUE(alert->usesMessageTextView());
    EXPECT_EQ(alert->bounds().size.height, 358);
    ui::TextView* text = alert->messageTextView();
    ASSERT_TRUE(text);
    EXPECT_EQ(text->superview(), alert.get());
    EXPECT_EQ(text->text(), veryLong());
    EXPECT_FALSE(text->isEditable());
    auto layout = alert->computeLayout();
    EXPECT_EQ(text->frame(), layout.messageFrame);
    EXPECT_EQ(mask->frame(), layout.messageFrame);
    EXPECT_EQ(mask->superview(), alert.get());
    // It scrolls: the text is taller than its view, and no label shows the message.
    EXPECT_GT(text->contentSize().height, text->bounds().size.height);
    for (const auto& v : alert->subviews()) {
        if (auto* l = dynamic_cast<ui::Label*>(v.get())) {
            EXPECT_NE(l->text(), veryLong());
        }
    }
    alert->dismissWithClickedButtonIndex(0, false);
    EXPECT_FALSE(alert->isVisible());
}
