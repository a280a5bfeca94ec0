/*
 * Drives the Cloud account screen from two facts: whether the shared session is linked, read when
 * the view loads, and the account information the REST client returns. A signed-out screen has
 * three sections (name and password fields, Sign in, Remove); a signed-in one has four (name,
 * storage figures, Sign out, Remove). Sign-in, sign-out and removal flip linked_ and call reload,
 * so the table is rebuilt with the other layout. Long steps show a progress popup, and the name
 * that signed in is saved in the folder's property.
 */
#include "online/CloudSettingsViewController.h"

#include "core/DeviceUtils.h"
#include "core/ErrorMessages.h"
#include "core/FileUtil.h"
#include "core/FolderProperty.h"
#include "core/StringUtil.h"
#include "dialogs/AlertUtils.h"
#include "dialogs/ProgressPopupView.h"
#include "dialogs/TableViewCellUtils.h"
#include "fnd/Localization.h"
#include "fnd/RunLoop.h"
#include "online/Cloud/CloudRestClient.h"
#include "online/Cloud/CloudSession.h"
#include "ui/NavigationController.h"
#include "ui/TableViewCell.h"

namespace korvane {
namespace {

// Key of the user name in the folder property's network settings dictionary.
constexpr const char* kUsernameKey = "username";

}  // namespace

// The folder property is built for the same path that removal later deletes.
CloudSettingsViewController::CloudSettingsViewController(std::string folderPropertyPath,
                                                         CloudSettingsViewDelegate* delegate)
    : delegate_(delegate),
      folderPropertyPath_(std::move(folderPropertyPath)),
      folderProperty_(std::make_unique<FolderProperty>(folderPropertyPath_)) {}

CloudSettingsViewController::~CloudSettingsViewController() {
    // Every object that calls back into this screen is detached first, so a late reply or popup
    // event cannot reach a destroyed controller.
    if (restClient_) restClient_->setDelegate(nullptr);
    if (progressPopupView_) progressPopupView_->setDelegate(nullptr);
    if (tableView_) {
        tableView_->setDataSource(nullptr);
        tableView_->setDelegate(nullptr);
    }
}

void CloudSettingsViewController::loadView() {
    setTitle(fnd::L("Cloud Settings"));
    tableView_ = std::make_shared<ui::TableView>(gfx::Rect(gfx::Point(), kViewSize), ui::TableViewStyle::Grouped);
    tableView_->setAutoresizingMask(ui::kAutoresizingFlexibleWidth | ui::kAutoresizingFlexibleHeight);
    tableView_->setDataSource(this);
    tableView_->setDelegate(this);
    setView(tableView_);
    std::shared_ptr<CloudSession> session = CloudSession::sharedSession();
    // The signed-in state is taken here; after this, only sign-in and sign-out change linked_.
    linked_ = session && session->isLinked();
    if (session) {
        // The REST client exists whenever a session does, even signed out, because sign-in goes
        // through it.
        restClient_ = CloudRestClient::initWithSession(session);
        restClient_->setDelegate(this);
        if (linked_) restClient_->loadAccountInfo();
    }
    // The popover takes the table's size, which is kViewSize.
    setContentSizeForViewInPopover(tableView_->bounds().size);
}

void CloudSettingsViewController::viewDidUnload() {
    // The next loadView makes the table again; the text fields are kept, so typed text survives.
    tableView_.reset();
    ui::ViewController::viewDidUnload();
}

bool CloudSettingsViewController::shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) {
    return isOrientationAllowed(static_cast<InterfaceOrientation>(orientation));
}

void CloudSettingsViewController::reload() {
    // Signed out, this only redraws.
    if (linked_ && restClient_) restClient_->loadAccountInfo();
    if (tableView_) tableView_->reloadData();
}

std::optional<std::string> CloudSettingsViewController::storedUsername() const {
    const auto& settings = folderProperty_->networkSettings();
    if (!settings) return std::nullopt;
    auto it = settings->find(kUsernameKey);
    // No settings, no entry, or a value that is not a string all give nullopt.
    if (it == settings->end() || !it->second.string()) return std::nullopt;
    return *it->second.string();
}

// ---- table ----

int CloudSettingsViewController::numberOfSectionsInTableView(ui::TableView&) { return linked_ ? 4 : 3; }

int CloudSettingsViewController::numberOfRowsInSection(ui::TableView&, int section) {
    // Signed in, section 1 holds Used, Free and Capacity; signed out, section 0 holds the two
    // fields; every other section is a single row.
    if (linked_) return section == 1 ? 3 : 1;
    return section == 0 ? 2 : 1;
}

std::optional<std::string> CloudSettingsViewController::titleForHeaderInSection(ui::TableView&, int section) {
    if (section == 0) return fnd::L("Cloud Account");
    if (linked_ && section == 1) return fnd::L("Cloud Storage");
    return std::nullopt;
}

std::shared_ptr<ui::TableViewCell> CloudSettingsViewController::cellForRowAtIndexPath(ui::TableView&,
                                                                                     const ui::IndexPath& indexPath) {
    if (linked_) {
        switch (indexPath.section) {
            case 0: return cell(fnd::L("Username"), storedUsername().value_or(""));
            case 1: {
                const CloudQuota& quota = accountInfo_.quota();
                const std::int64_t used = quota.totalConsumedBytes(), total = quota.totalBytes();
                // Rows 0, 1 and 2 show used, total minus used, and total: 3 GB used of 10 GB shows
                // 3 GB, 7 GB and 10 GB.
                const std::int64_t value = indexPath.row == 0 ? used : indexPath.row == 1 ? total - used : total;
                const char* title = indexPath.row == 0 ? "Used" : indexPath.row == 1 ? "Free" : "Capacity";
                return cell(fnd::L(title), StringUtil::getDisplayStringForByteSize(value));
            }
            case 2: return cellWithTextButton(fnd::L("Sign out"));
            default: return cellWithTextButton(fnd::L("Remove Cloud Folder"));
        }
    }
    if (indexPath.section == 0) {
        if (indexPath.row == 0) {
            // Each field is made once and then reused, so its text survives reloadData; the name
            // starts as the stored one.
            if (!usernameTextField_) {
                usernameTextField_ = std::make_shared<ui::TextField>();
                usernameTextField_->setPlaceholder(fnd::L("Email Address"));
                usernameTextField_->setKeyboardType(ui::KeyboardType::EmailAddress);
                usernameTextField_->setReturnKeyType(ui::ReturnKeyType::Next);
                usernameTextField_->setAutocapitalizationType(ui::TextAutocapitalizationType::None);
                usernameTextField_->setAutocorrectionType(ui::TextAutocorrectionType::No);
                usernameTextField_->setText(storedUsername().value_or(""));
                usernameTextField_->setDelegate(this);
            }
            return cell(std::optional<std::string>(fnd::L("Username")), usernameTextField_);
        }
        if (!passwordTextField_) {
            passwordTextField_ = std::make_shared<ui::TextField>();
            passwordTextField_->setPlaceholder(fnd::L("Required"));
            passwordTextField_->setAutocapitalizationType(ui::TextAutocapitalizationType::None);
            passwordTextField_->setAutocorrectionType(ui::TextAutocorrectionType::No);
            passwordTextField_->setSecureTextEntry(true);
            passwordTextField_->setReturnKeyType(ui::ReturnKeyType::Done);
            passwordTextField_->setDelegate(this);
        }
        return cell(std::optional<std::string>(fnd::L("Password")), passwordTextField_);
    }
    // Signed out, section 1 is Sign in and section 2 is the removal.
    return cellWithTextButton(fnd::L(indexPath.section == 1 ? "Sign in" : "Remove Cloud Folder"));
}

void CloudSettingsViewController::endEditing() {
    if (usernameTextField_) usernameTextField_->resignFirstResponder();
    if (passwordTextField_) passwordTextField_->resignFirstResponder();
}

void CloudSettingsViewController::didSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) {
    tableView.deselectRowAtIndexPath(indexPath, true);
    // Any tap ends editing before a button acts.
    endEditing();
    // Every button section has one row, so only row 0 can act; taps on the signed-in name row stop
    // here as well.
    if (indexPath.row != 0) return;
    if (linked_) {
        if (indexPath.section == 2) onSignout();
        if (indexPath.section == 3) onRemoveCloud();
    } else {
        if (indexPath.section == 1) onSignin();
        if (indexPath.section == 2) onRemoveCloud();
    }
}

bool CloudSettingsViewController::textFieldShouldReturn(ui::TextField& field) {
    // The fields are told apart by identity: Return in the name moves to the password, and Return
    // in the password signs in.
    if (&field == usernameTextField_.get()) {
        if (passwordTextField_) passwordTextField_->becomeFirstResponder();
    } else if (&field == passwordTextField_.get()) {
        endEditing();
        onSignin();
    }
    return true;
}

// ---- signing in and out ----

void CloudSettingsViewController::showPopup(const std::string& title) {
    // At most one popup exists; showing a new one dismisses the old.
    dismissPopup();
    progressPopupView_ = std::make_shared<ProgressPopupView>(title, this);
    progressPopupView_->presentModalView();
}

void CloudSettingsViewController::dismissPopup() {
    if (!progressPopupView_) return;
    // Detached before dismissing, so the popup no longer calls this screen.
    progressPopupView_->setDelegate(nullptr);
    progressPopupView_->dismissModalView();
    progressPopupView_.reset();
}

void CloudSettingsViewController::onSignin() {
    showPopup(fnd::L("Signing in..."));
    // Whatever the fields hold is sent, with an empty string for a field not yet made; the reply
    // arrives in restClientDidLogin or restClientLoginFailedWithError.
    if (restClient_)
        restClient_->loginWithEmail(usernameTextField_ ? usernameTextField_->text() : std::string(),
                                    passwordTextField_ ? passwordTextField_->text() : std::string());
}

void CloudSettingsViewController::progressPopupViewCancel(ProgressPopupView&) {
    // Only the popup goes; a reply that comes later is still taken.
    dismissPopup();
}

void CloudSettingsViewController::restClientDidLogin(CloudRestClient&) {
    // Holds this screen alive through the delegate call at the end, which may let go of it.
    auto keep = shared_from_this();
    auto& settings = folderProperty_->networkSettings();
    // The settings dictionary is created on first sign-in; an empty name field leaves the stored
    // name as it was.
    if (!settings) settings = fnd::Dictionary();
    if (usernameTextField_ && !usernameTextField_->text().empty()) (*settings)[kUsernameKey] = usernameTextField_->text();
    folderProperty_->save();
    // linked_ is set before reload, so reload asks for account information and the table switches
    // to the signed-in layout.
    linked_ = true;
    reload();
    dismissPopup();
    if (delegate_) delegate_->cloudSettingsViewControllerSignedIn(*this);
}

void CloudSettingsViewController::restClientLoginFailedWithError(CloudRestClient&, const fnd::Error& error) {
    dismissPopup();
    showAlert(fnd::L("Unable to Sign in"), localizedMessage(error));
}

void CloudSettingsViewController::restClientLoadedAccountInfo(CloudRestClient&, const CloudAccountInfo& info) {
    // The stored info feeds the storage rows; a failed load keeps the previous info and only
    // alerts.
    accountInfo_ = info;
    if (tableView_) tableView_->reloadData();
}

void CloudSettingsViewController::restClientLoadAccountInfoFailedWithError(CloudRestClient&, const fnd::Error& error) {
    showAlert(fnd::L("Error"), localizedMessage(error));
}

void CloudSettingsViewController::signout() {
    // Without a session, only the local state is reset.
    if (auto session = CloudSession::sharedSession()) session->unlink();
    linked_ = false;
    // signout does not redraw: signoutOK reloads afterwards, while removeCloudOK leaves for the
    // root instead.
    if (delegate_) delegate_->cloudSettingsViewControllerSignedOut(*this);
}

void CloudSettingsViewController::onSignout() {
    // The confirmation holds only a weak reference, so a screen closed before the tap is not
    // revived or touched.
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    showConfirmAlert(fnd::L("Sign out"), fnd::L("Are you sure you want to sign out?"), fnd::L("Sign out"),
                     [weak] {
                         if (auto s = weak.lock()) static_cast<CloudSettingsViewController&>(*s).signoutOK();
                     },
                     {});
}

void CloudSettingsViewController::signoutOK() {
    signout();
    // linked_ is now false, so reload only rebuilds the signed-out layout.
    reload();
}

void CloudSettingsViewController::onRemoveCloud() {
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    showConfirmAlert(fnd::L("Remove Cloud Folder"),
                     fnd::L("Are you sure you want to remove this Cloud folder? This action will remove all local "
                            "copies in the folder."),
                     fnd::L("Remove"),
                     [weak] {
                         if (auto s = weak.lock()) static_cast<CloudSettingsViewController&>(*s).removeCloudOK();
                     },
                     {});
}

void CloudSettingsViewController::removeCloudOK() {
    // Signing out comes first, so the session is unlinked before the folder's local copies go.
    signout();
    showPopup(fnd::L("Removing Cloud Folder..."));
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    // Even with a zero delay, the removal runs on a later turn of the main run loop, after this
    // call returns.
    fnd::RunLoop::main().performAfterDelay(this, "removeCloudDirectory", 0, [weak] {
        if (auto s = weak.lock()) static_cast<CloudSettingsViewController&>(*s).removeCloudDirectory();
    });
}

void CloudSettingsViewController::removeCloudDirectory() {
    // Keeps this screen alive while the popup is dismissed and the navigation stack is popped,
    // either of which may release it.
    auto keep = shared_from_this();
    FileUtil::removeFileAndDirectoryWithCache(folderPropertyPath_);  // a failure is not told
    dismissPopup();
    // Goes back to the root, because the folder this screen belongs to is gone.
    if (ui::NavigationController* navigation = navigationController()) navigation->popToRootViewController(true);
}

}  // namespace korvane
