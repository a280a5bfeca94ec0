// Setting, changing and switching the passwords on the password lock page, as a user types them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/Preferences.h"
#include "core/SecurityManager.h"
#include "dialogs/TextPromptView.h"
#include "settings/SettingsPasswordLockViewController.h"
#include "settings/SettingsScreenSupport.h"
#include "ui/Responder.h"

using korvane::Preferences;
using korvane::SecurityManager;
using settingstest::rowOf;

namespace {

// The prompt that holds the keyboard, when one is up.
korvane::TextPromptView* frontPrompt() {
    for (auto* v = dynamic_cast<ui::View*>(ui::Responder::current()); v; v = v->superview())
        if (auto* prompt = dynamic_cast<korvane::TextPromptView*>(v)) return prompt;
    return nullptr;
}

class PasswordLockPage : public settingstest::SettingsScreenTest {
protected:
    void SetUp() override {
        SettingsScreenTest::SetUp();
        page = show(std::make_shared<korvane::SettingsPasswordLockViewController>());
    }
    // What the user does at one prompt: types and presses return, or cancels. Gives the prompt's
    // title, or "(none)" when no prompt was up.
    std::string answer(const std::string& typed) {
        host().advance(0.5);
        korvane::TextPromptView* prompt = frontPrompt();
        if (!prompt) return "(none)";
        std::string title = prompt->title();
        EXPECT_TRUE(prompt->inputTextField().isSecureTextEntry()) << title;
        if (typed == "<cancel>")
            prompt->cancel();
        else
            host().typeText(typed + "\n");
        host().advance(0.5);
        return title;
    }
    std::shared_ptr<korvane::SettingsPasswordLockViewController> page;
};

TEST_F(PasswordLockPage, SetAndChangeAPassword) {
    struct Case {
        const char* name;
        const char* key;
        int section;
        std::optional<std::string> stored;  // the password set before
        std::vector<std::string> typed;    // one entry per prompt
        std::vector<std::string> prompts;  // the prompts' titles as they came
        std::string alert;
        std::optional<std::string> after;  // the password that opens the lock afterwards
    };
    const Case cases[] = {
        {"set", SecurityManager::kStartupPasswordKey, 0, std::nullopt, {"abc", "abc"},
         {"Enter new password", "Confirm new password"}, "(no alert)", "abc"},
        {"confirmation differs", SecurityManager::kStartupPasswordKey, 0, std::nullopt, {"abc", "abd"},
         {"Enter new password", "Confirm new password"}, "Error / Wrong password entered.", std::nullopt},
        {"empty new password", SecurityManager::kFolderPasswordKey, 1, std::nullopt, {""},
         {"Enter new password"}, "Error / Password requires more than one character.", std::nullopt},
        {"cancelled", SecurityManager::kFolderPasswordKey, 1, std::nullopt, {"<cancel>"}, {"Enter new password"},
         "(no alert)", std::nullopt},
        {"change", SecurityManager::kFolderPasswordKey, 1, "old", {"old", "new", "new"},
         {"Enter old password", "Enter new password", "Confirm new password"}, "(no alert)", "new"},
        {"wrong old password", SecurityManager::kStartupPasswordKey, 0, "old", {"olf"}, {"Enter old password"},
         "Error / Wrong password entered.", "old"},
        {"change cancelled at the confirmation", SecurityManager::kStartupPasswordKey, 0, "old",
         {"old", "new", "<cancel>"}, {"Enter old password", "Enter new password", "Confirm new password"},
         "(no alert)", "old"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Preferences::setString(SecurityManager::kStartupPasswordKey, std::string());
        Preferences::setString(SecurityManager::kFolderPasswordKey, std::string());
        if (c.stored) SecurityManager::setPassword(c.key, *c.stored);
        page->tableView()->reloadData();
        EXPECT_EQ(rowOf(*page, c.section, 0), c.stored ? "Change Password" : "Set Password");
        tapRow(*page->tableView(), c.section, 0);
        std::vector<std::string> prompts;
        for (const std::string& typed : c.typed) prompts.push_back(answer(typed));
        EXPECT_EQ(prompts, c.prompts);
        EXPECT_EQ(answer("extra"), "(none)");  // the flow has ended
        EXPECT_EQ(settingstest::alertText(), c.alert);
        ui::AlertView::dismissAll();
        if (c.after) {
            EXPECT_TRUE(SecurityManager::isEqualToPassword(c.key, *c.after));
            EXPECT_EQ(Preferences::getString(c.key)->size(), 32u);  // a digest, never the password
        } else {
            EXPECT_EQ(Preferences::getString(c.key), "");
        }
        EXPECT_EQ(page->prefkeyPassword(), nullptr);
        // The page shows the outcome: the row's text and, for the start-up password, the switch.
        auto cell = page->tableView()->cellForRowAtIndexPath(ui::IndexPath::forRow(0, c.section));
        ASSERT_TRUE(cell);
        EXPECT_EQ(settingstest::describe(*cell), c.after ? "Change Password" : "Set Password");
        if (c.section == 0) {
            EXPECT_EQ(rowOf(*page, 0, 1), c.after ? "Enable [off]" : "Enable [off] (disabled)");
        }
    }
}

// Switching the start-up lock on or off needs the current start-up password; a wrong one or a
// cancel puts the switch back and changes nothing.
TEST_F(PasswordLockPage, EnableNeedsTheStartupPassword) {
    struct Case {
        const char* name;
        bool stored;     // a start-up password "pw" is set
        bool askBefore;  // the lock was on
        std::string typed;
        std::string prompt;
        bool switchAfter, askAfter;
        std::string alert;
    };
    const Case cases[] = {
        {"on with the password", true, false, "pw", "Enter startup password", true, true, "(no alert)"},
        {"on with a wrong password", true, false, "px", "Enter startup password", false, false,
         "Error / Wrong password entered."},
        {"on cancelled", true, false, "<cancel>", "Enter startup password", false, false, "(no alert)"},
        {"off with the password", true, true, "pw", "Enter startup password", false, false, "(no alert)"},
        {"off cancelled", true, true, "<cancel>", "Enter startup password", true, true, "(no alert)"},
        {"no password set", false, false, "pw", "(none)", false, false, "(no alert)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Preferences::setString(SecurityManager::kStartupPasswordKey, std::string());
        if (c.stored) SecurityManager::setPassword(SecurityManager::kStartupPasswordKey, "pw");
        Preferences::setBool("ask_startup_password", c.askBefore);
        page->tableView()->reloadData();
        host().runUntilIdle();
        auto cell = page->tableView()->cellForRowAtIndexPath(ui::IndexPath::forRow(1, 0));
        ASSERT_TRUE(cell);
        auto control = settingstest::controlIn<ui::Switch>(*cell);
        ASSERT_TRUE(control);
        EXPECT_EQ(control->isOn(), c.askBefore);
        settingstest::flip(*control);
        EXPECT_EQ(answer(c.typed), c.prompt);
        EXPECT_EQ(control->isOn(), c.switchAfter);
        EXPECT_EQ(Preferences::getBool("ask_startup_password"), c.askAfter);
        EXPECT_EQ(settingstest::alertText(), c.alert);
        ui::AlertView::dismissAll();
    }
}

}  // namespace
