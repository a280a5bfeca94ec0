/*
 * Checks the drawn prompt alerts: the text prompt's answer, the password prompt that compares
 * typed text with the value stored under a preference key, where a drawn alert sits relative to
 * the keyboard, and the folder-password lock when it asks through the drawn prompt. Each case
 * builds its own dialogtest::AppScreen and shows a prompt. act() then drives the prompt with typed
 * text, a button tap, an application deactivation or the owner's cancel. The recording delegates'
 * logs are compared afterwards. The advance() calls give the show and fade steps time to run
 * before anything is read.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/CoreTestSupport.h"
#include "core/PasswordPromptPresenter.h"
#include "core/SecurityManager.h"
#include "dialogs/DialogTestSupport.h"
#include "dialogs/PasswordPromptView.h"
#include "dialogs/TextPromptView.h"
#include "ui/AlertView.h"
#include "ui/Button.h"
#include "ui/Keyboard.h"
#include "ui/TextField.h"

using gfx::Point;
using gfx::Rect;
using Log = std::vector<std::string>;

namespace {

// Logs each answer as "<identifier> ok [text]" or "<identifier> cancel". The brackets keep leading
// and trailing spaces and an empty string visible. A " (gone)" suffix marks an OK heard after the
// prompt stopped being visible, so expected logs without it require the answer to come while the
// prompt is still up.
struct TextAnswers : korvane::TextPromptViewDelegate {
    void textPromptViewOK(korvane::TextPromptView& p, const std::string& text) override {
        log.push_back(p.identifier() + " ok [" + text + "]" + (p.isVisible() ? "" : " (gone)"));
    }
    void textPromptViewCancel(korvane::TextPromptView& p) override { log.push_back(p.identifier() + " cancel"); }
    Log log;
};

// Logs the password outcome as success, failed or canceled; as in TextAnswers, "(gone)" on success
// would mean the delegate was told only after the prompt was hidden.
struct PasswordAnswers : korvane::PasswordPromptViewDelegate {
    void passwordPromptViewSuccessed(korvane::PasswordPromptView& p) override {
        log.push_back(std::string("success") + (p.isVisible() ? "" : " (gone)"));
    }
    void passwordPromptViewFailed(korvane::PasswordPromptView&) override { log.push_back("failed"); }
    void passwordPromptViewCanceled(korvane::PasswordPromptView&) override { log.push_back("canceled"); }
    Log log;
};

// Taps the centre of the alert's button at index. The rect is converted with a null target view
// into the coordinates that host.tap takes. ASSERT_TRUE in a void helper only returns from the
// helper, so a missing button fails the test while the caller carries on.
void tapButton(host::HeadlessHost& host, korvane::DrawnAlertView& alert, int index) {
    ui::Button* b = alert.buttonAtIndex(index);
    ASSERT_TRUE(b);
    Rect r = b->convertRectTo(b->bounds(), nullptr);
    host.tap(Point(r.midX(), r.midY()));
}

// What the user does with a shown prompt.
enum class Act { TypeAndOK, TypeAndReturn, CancelButton, ResignActive, OwnerCancel };

// Drives a shown prompt one way. Index 1 is OK and index 0 is Cancel, as the title checks in the
// first test expect. TypeAndReturn ends the text with a newline so the return key answers instead
// of a button.
void act(dialogtest::AppScreen& s, korvane::TextPromptView& prompt, Act a, const std::string& text) {
    switch (a) {
        case Act::TypeAndOK:
            s.host.typeText(text);
            tapButton(s.host, prompt, 1);
            break;
        case Act::TypeAndReturn: s.host.typeText(text + "\n"); break;
        case Act::CancelButton:
            s.host.typeText(text);
            tapButton(s.host, prompt, 0);
            break;
        // Becoming active first makes the following resignActive a real change of state, whatever
        // state the shared application was left in.
        case Act::ResignActive:
            ui::Application::shared().becomeActive();
            ui::Application::shared().resignActive();
            break;
        case Act::OwnerCancel: prompt.cancel(); break;
    }
}

// Settings in a fresh home, for the password digests.
class PasswordPromptTest : public kvtest::HomeTest {};

// Each case must log exactly one answer. OK and return pass the text unchanged, surrounding spaces
// and the empty string included. The Cancel button, deactivation and the owner's cancel() each log
// a cancel, even when text was typed.
TEST(TextPromptView, AnswersOnceWithTheTextAsTyped) {
    struct Case {
        Act act;
        std::string text;
        Log expected;
    };
    const Case cases[] = {
        {Act::TypeAndOK, "  New Folder  ", {"Rename ok [  New Folder  ]"}},
        {Act::TypeAndReturn, "Comics", {"Rename ok [Comics]"}},
        {Act::TypeAndReturn, "", {"Rename ok []"}},
        {Act::CancelButton, "typed", {"Rename cancel"}},
        {Act::ResignActive, "", {"Rename cancel"}},
        {Act::OwnerCancel, "", {"Rename cancel"}},
    };
    for (const Case& c : cases) {
        dialogtest::AppScreen s;
        TextAnswers answers;
        auto prompt = std::make_shared<korvane::TextPromptView>("Folder name", &answers, "Rename");
        EXPECT_EQ(prompt->buttonTitleAtIndex(0), "Cancel");
        EXPECT_EQ(prompt->buttonTitleAtIndex(1), "OK");
        EXPECT_EQ(prompt->cancelButtonIndex(), 0);
        EXPECT_EQ(prompt->style(), korvane::DrawnAlertView::Style::TextInput);
        EXPECT_EQ(prompt->inputTextField().clearButtonMode(), ui::TextFieldViewMode::WhileEditing);
        EXPECT_EQ(prompt->inputTextField().autocapitalizationType(), ui::TextAutocapitalizationType::None);
        EXPECT_EQ(prompt->inputTextField().autocorrectionType(), ui::TextAutocorrectionType::No);
        // Held weakly so that, after dismissal, the test can tell whether anything besides this
        // shared_ptr still keeps the prompt alive.
        std::weak_ptr<korvane::TextPromptView> weak = prompt;
        prompt->show();
        s.host.advance(0.5);
        ASSERT_TRUE(prompt->isVisible());
        EXPECT_TRUE(prompt->inputTextField().isFirstResponder());
        EXPECT_TRUE(ui::Keyboard::shared().isVisible());
        act(s, *prompt, c.act, c.text);
        // Nothing more answers: the buttons, the return key and the owner's cancel once gone.
        if (auto* ok = prompt->buttonAtIndex(1)) {
            // The null check above covers a button already torn down; if the OK button is still
            // there, tapping it again must not add a second answer.
            Rect r = ok->convertRectTo(ok->bounds(), nullptr);
            s.host.tap(Point(r.midX(), r.midY()));
        }
        s.host.typeText("\n");
        prompt->cancel();
        // Drops the only strong reference held here; weak.expired() below fails if the dismissed
        // prompt is still held anywhere else.
        prompt.reset();
        s.host.advance(0.5);
        EXPECT_EQ(answers.log, c.expected) << int(c.act);
        EXPECT_TRUE(weak.expired()) << int(c.act);
        EXPECT_FALSE(ui::Keyboard::shared().isVisible()) << int(c.act);
    }
}

TEST(TextPromptView, SitsInTheMiddleOfTheFreeScreenWhileTheKeyboardIsUp) {
    dialogtest::AppScreen s;
    TextAnswers answers;
    auto prompt = std::make_shared<korvane::TextPromptView>("Old password", &answers, "OldPassword");
    prompt->show();
    s.host.advance(0.5);
    ASSERT_TRUE(prompt->isKeyboardVisible());
    Rect keyboard = ui::Keyboard::shared().frame();
    // With the portrait keyboard, the alert is centred in the free band above it, so its centre y
    // is half the keyboard's top edge. integral() must leave the frame unchanged, meaning it sits
    // on whole points.
    EXPECT_NEAR(prompt->center().y, keyboard.minY() / 2, 0.5);
    EXPECT_EQ(prompt->frame(), prompt->frame().integral());
    EXPECT_LE(prompt->frame().maxY(), keyboard.minY());
    prompt->cancel();
    s.host.advance(0.5);
    EXPECT_FALSE(prompt->isVisible());
}

// drawnAlertCenterAboveKeyboard centres the alert in the part of the 320x480 screen that the
// keyboard leaves free, along the axis the keyboard takes up in that orientation.
TEST(DrawnAlertLayout, CenterAboveTheKeyboard) {
    const gfx::Size screen(320, 480);
    using O = ui::InterfaceOrientation;
    struct Case {
        O orientation;
        Rect keyboard;
        Point center;
    };
    // Worked cases. A portrait keyboard from y 264 leaves 0..264, so the centre y is 132. Upside
    // down it covers 0..216, leaving 216..480 and centre y 348. LandscapeRight covers x 0..162,
    // leaving 162..320 and centre x 241. LandscapeLeft covers x 158..320, so the centre x is 79.
    // The other coordinate stays at the screen's middle.
    const Case cases[] = {
        {O::Portrait, Rect(0, 264, 320, 216), Point(160, 132)},
        {O::PortraitUpsideDown, Rect(0, 0, 320, 216), Point(160, 348)},
        {O::LandscapeRight, Rect(0, 0, 162, 480), Point(241, 240)},
        {O::LandscapeLeft, Rect(158, 0, 162, 480), Point(79, 240)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(korvane::drawnAlertCenterAboveKeyboard(screen, c.keyboard, c.orientation), c.center)
            << int(c.orientation);
    // The keyboard's own frames for each orientation leave the alert in the free part.
    uitest::Screen phone;
    // Second pass, with the frames the keyboard reports for each status bar orientation: the
    // computed centre must fall outside the keyboard.
    for (O o : {O::Portrait, O::PortraitUpsideDown, O::LandscapeRight, O::LandscapeLeft}) {
        ui::Application::shared().setStatusBarOrientation(o);
        Rect k = ui::Keyboard::frameForOrientation(o);
        Point c = korvane::drawnAlertCenterAboveKeyboard(screen, k, o);
        EXPECT_FALSE(k.contains(c)) << int(o);
    }
    // The status bar orientation lives on the shared application, so it is set back to portrait
    // for later tests.
    ui::Application::shared().setStatusBarOrientation(O::Portrait);
}

// The cases cover case sensitivity (Secret against secret), return on an empty field and an empty
// password set through setPassword, which accepts empty input. An unset password is written
// directly as an empty preference string, bypassing setPassword; then even empty input must fail.
TEST_F(PasswordPromptTest, ChecksTheTypedPasswordAgainstTheStoredDigest) {
    struct Case {
        const char* name;
        std::optional<std::string> password;  // set in the settings; nullopt: none set
        Act act;
        std::string typed;
        Log expected;
    };
    const Case cases[] = {
        {"right password", "secret", Act::TypeAndOK, "secret", {"success"}},
        {"wrong password", "secret", Act::TypeAndOK, "Secret", {"failed"}},
        {"return on an empty field", "secret", Act::TypeAndReturn, "", {"failed"}},
        {"empty password stored", "", Act::TypeAndReturn, "", {"success"}},
        {"nothing stored", std::nullopt, Act::TypeAndReturn, "", {"failed"}},
        {"cancel", "secret", Act::CancelButton, "secret", {"canceled"}},
        {"resigning active", "secret", Act::ResignActive, "", {"canceled"}},
    };
    for (const Case& c : cases) {
        dialogtest::AppScreen s;
        if (c.password)
            korvane::SecurityManager::setPassword("folder_password", *c.password);
        else
            korvane::Preferences::setString("folder_password", std::string());
        PasswordAnswers answers;
        auto prompt = std::make_shared<korvane::PasswordPromptView>("Enter folder password", &answers,
                                                                    "folder_password", "EnterFolderPassword");
        EXPECT_TRUE(prompt->inputTextField().isSecureTextEntry());
        EXPECT_EQ(prompt->passwordPrefKey(), "folder_password");
        prompt->show();
        s.host.advance(0.5);
        // The log is read before any advance, so the delegate must be told during act() itself.
        // Only after a further 0.3 s must the prompt be hidden.
        act(s, *prompt, c.act, c.typed);
        // The owner hears before the alert fades; then it goes.
        EXPECT_EQ(answers.log, c.expected) << c.name;
        s.host.advance(0.3);
        EXPECT_FALSE(prompt->isVisible()) << c.name;
    }
}

// Installs the drawn presenter globally and asks through
// SecurityManager::requireFolderPasswordWithTarget, whose callback gets an integer result. The
// test expects 0 for the right password, 1 for a wrong one, and 2 for a request replaced by a
// later one.
TEST_F(PasswordPromptTest, TheLockAsksThroughTheDrawnPrompt) {
    dialogtest::AppScreen s;
    korvane::setPasswordPromptPresenter(korvane::drawnPasswordPromptPresenter());
    korvane::SecurityManager::setPassword("folder_password", "open sesame");
    struct Case {
        std::string typed;
        int result;
    };
    for (const Case& c : {Case{"open sesame", 0}, Case{"open", 1}}) {
        std::vector<int> results;
        // Results are collected in a vector, so a duplicate callback shows up as a failure rather
        // than being overwritten.
        korvane::SecurityManager::requireFolderPasswordWithTarget([&](int r, const std::any&) { results.push_back(r); });
        s.host.advance(0.5);
        // While it asks, the drawn prompt must be the window's only subview.
        ASSERT_EQ(s.window->subviews().size(), 1u) << c.typed;
        // The trailing newline answers through the return key rather than a button.
        s.host.typeText(c.typed + "\n");
        s.host.advance(0.5);
        EXPECT_EQ(results, std::vector<int>{c.result}) << c.typed;
        // A wrong password is told with the system alert.
        if (auto alert = ui::AlertView::frontAlert()) alert->pressButton(0);
        EXPECT_TRUE(s.window->subviews().empty()) << c.typed;
    }
    // A request while a prompt is up cancels the first; the first prompt goes.
    std::vector<int> first, second;
    korvane::SecurityManager::requireFolderPasswordWithTarget([&](int r, const std::any&) { first.push_back(r); });
    s.host.advance(0.5);
    // A second request arrives while the first prompt is still up. The first callback must get 2,
    // and the window must still hold a single prompt, the one answered below.
    korvane::SecurityManager::requireFolderPasswordWithTarget([&](int r, const std::any&) { second.push_back(r); });
    s.host.advance(0.5);
    EXPECT_EQ(first, std::vector<int>{2});
    EXPECT_EQ(s.window->subviews().size(), 1u);
    s.host.typeText("open sesame\n");
    s.host.advance(0.5);
    EXPECT_EQ(second, std::vector<int>{0});
    // The presenter is global state, so it is cleared so that later tests do not ask through the
    // drawn prompt.
    korvane::setPasswordPromptPresenter(nullptr);
}

// Renders the password prompt on a phone at scale 2 and a tablet at scale 1, then samples pixels.
// The field near its right end must read white, and the panel beside it must read within tolerance
// of a fixed colour. The field must end above button 0, and the whole panel must stay above the
// keyboard.
TEST(PromptSnapshot, FieldAndButtonsAboveTheKeyboard) {
    for (auto options : {host::HeadlessOptions{.device = host::DeviceKind::Phone, .scale = 2},
                         host::HeadlessOptions{.device = host::DeviceKind::Tablet, .scale = 1}}) {
        dialogtest::AppScreen s(options);
        // No delegate is given; the prompt is closed without animation at the end, so no answer is
        // needed.
        auto prompt = std::make_shared<korvane::PasswordPromptView>("Enter folder password", nullptr,
                                                                    "folder_password", "EnterFolderPassword");
        prompt->show();
        s.host.advance(0.5);
        s.host.typeText("hunter2");
        dialogtest::Frame f(s.host);
        Rect field = prompt->inputTextField().convertRectTo(prompt->inputTextField().bounds(), nullptr);
        Rect panel = prompt->convertRectTo(prompt->bounds(), nullptr);
        // The white field on the dark panel, between the title and the buttons.
        EXPECT_TRUE(uitest::near(f.at(Point(field.maxX() - 30, field.midY())), 255, 255, 255, 6));
        // Sampled 5 points inside the panel's left edge on the field's middle line, so the point
        // is on the panel and not on the field.
        EXPECT_TRUE(uitest::near(f.at(Point(panel.minX() + 5, field.midY())), 38, 51, 82, 10));
        EXPECT_LT(field.maxY(), prompt->buttonAtIndex(0)->convertRectTo(prompt->buttonAtIndex(0)->bounds(), nullptr).minY());
        // The whole alert clear of the keyboard.
        EXPECT_LE(panel.maxY(), ui::Keyboard::shared().frame().minY());
        // Dismissed without animation so the next device starts with no prompt on screen.
        prompt->dismissWithClickedButtonIndex(0, false);
    }
}

}  // namespace
