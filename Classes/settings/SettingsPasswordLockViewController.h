#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dialogs/PasswordPromptView.h"
#include "dialogs/TextPromptViewDelegate.h"
#include "settings/SettingsBaseViewController.h"
#include "settings/SettingsItemListDelegate.h"

namespace korvane {

// "Password Lock": sets and changes the start-up and folder passwords (only their digests are
// stored, by the password lock), switches the start-up password on and off with the current
// password, and picks how long the application may stay away before the passwords are asked
// again.
//
// Setting or changing a password: the current one first (when one is set), then the new one,
// then the new one again. Every wrong or empty entry ends the flow with one alert and leaves the
// stored digest as it was; cancelling at any step ends it too.
class SettingsPasswordLockViewController : public SettingsBaseViewController,
                                           public TextPromptViewDelegate,
                                           public PasswordPromptViewDelegate,
                                           public SettingsItemListDelegate {
public:
    // The prompts' identifiers.
    static constexpr const char* kOldPassword = "OldPassword";
    static constexpr const char* kNewPassword = "NewPassword";
    static constexpr const char* kConfirmPassword = "ConfirmPassword";
    static constexpr const char* kAskStartupPassword = "AskStartupPassword";

    SettingsPasswordLockViewController();
    ~SettingsPasswordLockViewController() override;

    // The expiration choice's title for a number of seconds; nullopt when none has it.
    std::optional<std::string> getTitleOfValue(int value) const;
    // Its index; -1 when none has it.
    int getIndexOfValue(int value) const;

    void viewDidLoad() override;
    void viewDidUnload() override;
    // Reloads the rows, which show what a prompt or the list left behind.
    void viewWillAppear(bool animated) override;

    int numberOfSectionsInTableView(ui::TableView& tableView) override;
    int numberOfRowsInSection(ui::TableView& tableView, int section) override;
    std::optional<std::string> titleForHeaderInSection(ui::TableView& tableView, int section) override;
    std::optional<std::string> titleForFooterInSection(ui::TableView& tableView, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& tableView,
                                                             const ui::IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

    // The "Enable" switch moved: both directions need the current start-up password.
    void onAskStartupPassword(ui::Control& sender);
    void passwordPromptViewSuccessed(PasswordPromptView& prompt) override;
    void passwordPromptViewFailed(PasswordPromptView& prompt) override;
    void passwordPromptViewCanceled(PasswordPromptView& prompt) override;
    void onChangeStartupPassword();
    void onChangeFolderPassword();
    void textPromptViewOK(TextPromptView& prompt, const std::string& text) override;
    void requireOldPassword();
    void requireNewPassword();
    void confirmNewPassword();
    // Ends the flow; nothing is stored.
    void textPromptViewCancel(TextPromptView& prompt) override;
    void settingsItemList(SettingsItemListViewController& list, int index) override;

    const std::shared_ptr<ui::Switch>& switchAskStartupPassword() const { return switchAskStartupPassword_; }
    void setSwitchAskStartupPassword(std::shared_ptr<ui::Switch> s) { switchAskStartupPassword_ = std::move(s); }
    const std::shared_ptr<ui::Switch>& switchRequireImmediately() const { return switchRequireImmediately_; }
    void setSwitchRequireImmediately(std::shared_ptr<ui::Switch> s) { switchRequireImmediately_ = std::move(s); }
    const std::vector<std::string>& titlesRequirePassword() const { return titlesRequirePassword_; }
    void setTitlesRequirePassword(std::vector<std::string> t) { titlesRequirePassword_ = std::move(t); }
    const std::vector<int>& valuesRequirePassword() const { return valuesRequirePassword_; }
    void setValuesRequirePassword(std::vector<int> v) { valuesRequirePassword_ = std::move(v); }
    // The key of the password being set or changed; null when no flow runs.
    const char* prefkeyPassword() const { return prefkeyPassword_; }

private:
    void showTextPrompt(const std::string& title, const char* identifier);
    void forgetPrompt();

    std::optional<std::string> newPassword_;  // between the new and the confirming prompt
    std::shared_ptr<ui::Switch> switchAskStartupPassword_;
    std::shared_ptr<ui::Switch> switchRequireImmediately_;
    const char* prefkeyPassword_ = nullptr;  // one of the two key constants
    std::vector<std::string> titlesRequirePassword_;
    std::vector<int> valuesRequirePassword_;
    // The prompt on screen, told to forget this screen when it goes first.
    std::weak_ptr<TextPromptView> prompt_;
};

}  // namespace korvane
