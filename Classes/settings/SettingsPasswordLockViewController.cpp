/*
 * Runs the password lock screen: it sets or changes the startup and folder passwords, switches the
 * startup prompt, and picks how long before switching apps asks again. Password changes go through
 * a chain of secure text prompts, old then new then confirm. prefkeyPassword_ names the stored
 * password the chain changes, and newPassword_ holds the typed one until it is confirmed. Each
 * next prompt is queued on the main run loop, and prompt_ weakly tracks the prompt on screen so it
 * can be detached before another opens or this screen goes away.
 */
#include "settings/SettingsPasswordLockViewController.h"

#include "core/Preferences.h"
#include "core/SecurityManager.h"
#include "dialogs/AlertUtils.h"
#include "dialogs/TableViewCellUtils.h"
#include "fnd/Localization.h"
#include "fnd/RunLoop.h"
#include "settings/SettingsItemListViewController.h"
#include "ui/TableViewCell.h"

namespace korvane {

namespace {

constexpr const char* kAskStartupPasswordKey = "ask_startup_password";
constexpr const char* kExpirationKey = "password_expiration_time";

// A key counts as set only when its stored string is non-empty.
bool hasPassword(const char* key) { return !Preferences::getString(key).value_or("").empty(); }

void wrongPassword() { showAlert(fnd::L("Error"), fnd::L("Wrong password entered.")); }

}  // namespace

SettingsPasswordLockViewController::SettingsPasswordLockViewController() {
    // Seconds before the password is asked again, paired by position with their titles; 0 is
    // "Immediately".
    const std::pair<const char*, int> choices[] = {
        {"Immediately", 0},        {"After 1 minute", 60},    {"After 3 minutes", 180}, {"After 5 minutes", 300},
        {"After 10 minutes", 600}, {"After 30 minutes", 1800}, {"After 1 hour", 3600},   {"After 4 hours", 14400},
    };
    for (const auto& [title, seconds] : choices) {
        titlesRequirePassword_.push_back(fnd::L(title));
        valuesRequirePassword_.push_back(seconds);
    }
}

SettingsPasswordLockViewController::~SettingsPasswordLockViewController() {
    // Detaching the prompt and cancelling queued steps keeps neither from calling into this screen
    // once it is destroyed; the typed new password is then zeroed in place.
    forgetPrompt();
    fnd::RunLoop::main().cancelPerformRequests(this);
    // The typed password does not outlive the screen.
    if (newPassword_) std::fill(newPassword_->begin(), newPassword_->end(), '\0');
}

void SettingsPasswordLockViewController::forgetPrompt() {
    // Only a prompt that is still alive is detached; a PasswordPromptView has a second delegate of
    // its own, which is cleared too.
    auto prompt = prompt_.lock();
    if (!prompt) return;
    prompt->setPromptDelegate(nullptr);
    if (auto* password = dynamic_cast<PasswordPromptView*>(prompt.get())) password->setDelegatePasswordPromptView(nullptr);
    prompt_.reset();
}

std::optional<std::string> SettingsPasswordLockViewController::getTitleOfValue(int value) const {
    int index = getIndexOfValue(value);
    if (index < 0) return std::nullopt;
    return titlesRequirePassword_[index];
}

int SettingsPasswordLockViewController::getIndexOfValue(int value) const {
    for (size_t i = 0; i < valuesRequirePassword_.size() && i < titlesRequirePassword_.size(); ++i)
        if (valuesRequirePassword_[i] == value) return int(i);
    return -1;
}

void SettingsPasswordLockViewController::viewDidLoad() {
    SettingsBaseViewController::viewDidLoad();
    setTitle(fnd::L("Password Lock"));
}

void SettingsPasswordLockViewController::viewDidUnload() {
    switchAskStartupPassword_.reset();
    switchRequireImmediately_.reset();
    SettingsBaseViewController::viewDidUnload();
}

void SettingsPasswordLockViewController::viewWillAppear(bool animated) {
    SettingsBaseViewController::viewWillAppear(animated);
    if (tableView()) tableView()->reloadData();
}

int SettingsPasswordLockViewController::numberOfSectionsInTableView(ui::TableView&) { return 3; }

int SettingsPasswordLockViewController::numberOfRowsInSection(ui::TableView&, int section) {
    switch (section) {
        case 0: return 2;
        case 1: return 1;
        case 2: return 1;
        default: return 0;
    }
}

std::optional<std::string> SettingsPasswordLockViewController::titleForHeaderInSection(ui::TableView&, int section) {
    switch (section) {
        case 0: return fnd::L("Startup Password");
        case 1: return fnd::L("Folder Password");
        case 2: return fnd::L("Expiration Time");
        default: return std::nullopt;
    }
}

std::optional<std::string> SettingsPasswordLockViewController::titleForFooterInSection(ui::TableView&, int section) {
    switch (section) {
        case 0:
            return fnd::L("Startup Password required when launching the application. Be careful as there is no way "
                          "to recover it but to reinstall the application.");
        case 1:
            return fnd::L("Folder Password required when accessing protected folders. Be careful as there is no way "
                          "to recover it but to reinstall the application.");
        case 2: return fnd::L("Password required when switching apps for a specified time interval.");
        default: return std::nullopt;
    }
}

std::shared_ptr<ui::TableViewCell> SettingsPasswordLockViewController::cellForRowAtIndexPath(
    ui::TableView&, const ui::IndexPath& indexPath) {
    auto changeOrSet = [](const char* key) {
        // Reads "Change Password" when that key has a stored password and "Set Password"
        // otherwise, so setting one and reloading changes the label.
        return cellWithTextButton(hasPassword(key) ? fnd::L("Change Password") : fnd::L("Set Password"));
    };
    if (indexPath.section == 0 && indexPath.row == 0) return changeOrSet(SecurityManager::kStartupPasswordKey);
    if (indexPath.section == 0 && indexPath.row == 1) {
        switchAskStartupPassword_ = makeSwitch(Preferences::getBool(kAskStartupPasswordKey),
                                               &SettingsPasswordLockViewController::onAskStartupPassword);
        // Without a startup password the switch is greyed out, and onAskStartupPassword also turns
        // it back off in that case.
        switchAskStartupPassword_->setEnabled(hasPassword(SecurityManager::kStartupPasswordKey));
        return cell(fnd::L("Enable"), switchAskStartupPassword_);
    }
    if (indexPath.section == 1 && indexPath.row == 0) return changeOrSet(SecurityManager::kFolderPasswordKey);
    if (indexPath.section == 2 && indexPath.row == 0)
        return cellWithDisclosure(fnd::L("Require Password"),
                                  getTitleOfValue(Preferences::getInteger(kExpirationKey)).value_or(""));
    return nullptr;
}

void SettingsPasswordLockViewController::didSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& indexPath) {
    deselect(indexPath);
    if (indexPath.section == 0 && indexPath.row == 0) {
        onChangeStartupPassword();
    } else if (indexPath.section == 1 && indexPath.row == 0) {
        onChangeFolderPassword();
    } else if (indexPath.section == 2 && indexPath.row == 0) {
        // The seconds are copied into a fnd::Array for the list; a stored value that is not in the
        // list checks no row.
        fnd::Array values;
        for (int v : valuesRequirePassword_) values.emplace_back(v);
        push(std::make_shared<SettingsItemListViewController>(fnd::L("Require Password"), std::move(values),
                                                              titlesRequirePassword_,
                                                              getIndexOfValue(Preferences::getInteger(kExpirationKey)),
                                                              this));
    }
}

void SettingsPasswordLockViewController::onAskStartupPassword(ui::Control& sender) {
    auto& control = static_cast<ui::Switch&>(sender);
    if (!hasPassword(SecurityManager::kStartupPasswordKey)) {
        control.setOn(false);
        return;
    }
    // The new switch state is stored only after the startup password is entered; any previous
    // prompt is detached first.
    forgetPrompt();
    auto prompt = std::make_shared<PasswordPromptView>(fnd::L("Enter startup password"), this,
                                                       SecurityManager::kStartupPasswordKey, kAskStartupPassword);
    prompt_ = prompt;
    prompt->show();
}

void SettingsPasswordLockViewController::passwordPromptViewSuccessed(PasswordPromptView& prompt) {
    prompt_.reset();
    // The identifier tells the startup-switch prompt apart; on success the switch's current state
    // becomes the stored setting.
    if (prompt.identifier() == kAskStartupPassword && switchAskStartupPassword_)
        Preferences::setBool(kAskStartupPasswordKey, switchAskStartupPassword_->isOn());
}

void SettingsPasswordLockViewController::passwordPromptViewFailed(PasswordPromptView& prompt) {
    prompt_.reset();
    if (prompt.identifier() == kAskStartupPassword && switchAskStartupPassword_)
        switchAskStartupPassword_->setOn(!switchAskStartupPassword_->isOn(), true);
    wrongPassword();
}

void SettingsPasswordLockViewController::passwordPromptViewCanceled(PasswordPromptView& prompt) {
    prompt_.reset();
    if (prompt.identifier() == kAskStartupPassword && switchAskStartupPassword_)
        switchAskStartupPassword_->setOn(!switchAskStartupPassword_->isOn(), true);
}

void SettingsPasswordLockViewController::onChangeStartupPassword() {
    // Every later step of the chain reads the key chosen here. With a stored password the old one
    // must be entered first; otherwise the chain starts at the new one.
    prefkeyPassword_ = SecurityManager::kStartupPasswordKey;
    if (hasPassword(prefkeyPassword_))
        requireOldPassword();
    else
        requireNewPassword();
}

void SettingsPasswordLockViewController::onChangeFolderPassword() {
    prefkeyPassword_ = SecurityManager::kFolderPasswordKey;
    if (hasPassword(prefkeyPassword_))
        requireOldPassword();
    else
        requireNewPassword();
}

void SettingsPasswordLockViewController::showTextPrompt(const std::string& title, const char* identifier) {
    // Only one prompt is tracked at a time; the previous one is detached so its answer cannot
    // reach this screen.
    forgetPrompt();
    auto prompt = std::make_shared<TextPromptView>(title, this, identifier);
    prompt->inputTextField().setSecureTextEntry(true);
    prompt_ = prompt;
    prompt->show();
}

void SettingsPasswordLockViewController::requireOldPassword() {
    showTextPrompt(fnd::L("Enter old password"), kOldPassword);
}

void SettingsPasswordLockViewController::requireNewPassword() {
    showTextPrompt(fnd::L("Enter new password"), kNewPassword);
}

void SettingsPasswordLockViewController::confirmNewPassword() {
    showTextPrompt(fnd::L("Confirm new password"), kConfirmPassword);
}

void SettingsPasswordLockViewController::textPromptViewOK(TextPromptView& prompt, const std::string& text) {
    prompt_.reset();
    // The result is judged by the identifier of the prompt that closed.
    const std::string& identifier = prompt.identifier();
    // Each step goes on once the closing prompt is gone, on the next turn.
    auto next = [this](const char* selector, void (SettingsPasswordLockViewController::*step)()) {
        // Queued with zero delay on the main run loop under this object and a selector name, so
        // the destructor's cancelPerformRequests drops any step still waiting.
        fnd::RunLoop::main().performAfterDelay(this, selector, 0, later(step));
    };
    if (identifier == kOldPassword) {
        // A wrong old password ends the chain by clearing the key, so a later confirm cannot store
        // anything.
        if (prefkeyPassword_ && SecurityManager::isEqualToPassword(prefkeyPassword_, text)) {
            next("requireNewPassword", &SettingsPasswordLockViewController::requireNewPassword);
        } else {
            prefkeyPassword_ = nullptr;
            wrongPassword();
        }
    } else if (identifier == kNewPassword) {
        // An empty new password is refused and ends the chain; any other text is kept until the
        // confirm prompt.
        if (!text.empty()) {
            newPassword_ = text;
            next("confirmNewPassword", &SettingsPasswordLockViewController::confirmNewPassword);
        } else {
            prefkeyPassword_ = nullptr;
            showAlert(fnd::L("Error"), fnd::L("Password requires more than one character."));
        }
    } else if (identifier == kConfirmPassword) {
        // Storing needs the key, a kept new password and an exact match: "abcd" then "abcd" stores
        // it, while "abcd" then "abce" shows the wrong-password alert.
        if (prefkeyPassword_ && newPassword_ && text == *newPassword_) {
            SecurityManager::setPassword(prefkeyPassword_, *newPassword_);
            // Reloading turns "Set Password" into "Change Password" and enables the startup switch
            // once a startup password has been set.
            if (tableView()) tableView()->reloadData();
        } else {
            wrongPassword();
        }
        // Whatever the outcome, the confirm step ends the chain: the key is cleared and the kept
        // password is zeroed before it is dropped.
        prefkeyPassword_ = nullptr;
        if (newPassword_) std::fill(newPassword_->begin(), newPassword_->end(), '\0');
        newPassword_.reset();
    }
}

void SettingsPasswordLockViewController::textPromptViewCancel(TextPromptView&) {
    prompt_.reset();
    // Cancelling any prompt of the chain ends it and drops the key and the kept password.
    prefkeyPassword_ = nullptr;
    newPassword_.reset();
}

void SettingsPasswordLockViewController::settingsItemList(SettingsItemListViewController&, int index) {
    // Out-of-range indexes are ignored; otherwise the seconds at the picked index are stored, e.g.
    // index 2 stores 180.
    if (index < 0 || index >= int(valuesRequirePassword_.size())) return;
    Preferences::setInteger(kExpirationKey, valuesRequirePassword_[index]);
}

}  // namespace korvane
