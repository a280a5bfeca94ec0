/*
 * Drives a folder's information sheet. It is a grouped table in which each section holds one row,
 * and the BookshelfInfoView is the header of the first section. Sections map to logical rows
 * through logicalRow, so every table callback uses the same mapping, and whether the Cloud row
 * exists is decided in viewDidLoad. Switch changes write the folder's FolderProperty and save it
 * at once. The lock switch first passes through a folder-password prompt and is put back on
 * failure or cancel. Clearing goes through a confirm alert, then CacheClearing, whose end returns
 * through didFinish or the popup's cancel.
 */
#include "shelf/BookshelfInfoViewController.h"

#include "core/ContentInfo.h"
#include "core/ContentsManager.h"
#include "core/DeviceUtils.h"
#include "core/FolderProperty.h"
#include "core/KorvaneAppDelegate.h"
#include "core/PathUtils.h"
#include "core/Preferences.h"
#include "core/SecurityManager.h"
#include "dialogs/AlertUtils.h"
#include "dialogs/ProgressPopupView.h"
#include "dialogs/TableViewCellUtils.h"
#include "fnd/Localization.h"
#include "shelf/BookshelfInfoView.h"
#include "shelf/ShelfPathUtils.h"
#include "ui/NavigationController.h"
#include "ui/Switch.h"
#include "ui/TableViewCell.h"

namespace korvane {

// The lock row has a footer only when the folder cannot be locked, and the expand row always has
// one. The Cloud and Clear Cache rows get nullopt.
std::optional<std::string> BookshelfInfoViewController::footerText(int row, bool lockable) {
    if (row == kRowPasswordLock && !lockable) return fnd::L("This folder cannot be locked.");
    if (row == kRowExpandSubfolders) return fnd::L("Expands subfolders of this folder when open the bookshelf list.");
    return std::nullopt;
}

// Any name that is empty, starts with a dot, or equals the URL cache folder's name is kept when
// the caches folder itself is cleared.
bool BookshelfInfoViewController::isCacheOfNoFolder(const std::string& name) {
    return name.empty() || name.front() == '.' || name == KorvaneAppDelegate::kURLCacheFolder;
}

BookshelfInfoViewController::BookshelfInfoViewController(const std::string& path, BookshelfInfoViewDelegate* delegate)
    : delegate_(delegate), path_(path), name_(getFolderDisplayName(path)) {
    folderProperty_ = std::make_shared<FolderProperty>(path);
}

// Cancels an open prompt and abandons a running clearing so that neither reports back to a
// destroyed controller, then detaches the table's data source and delegate, which point at this
// object.
BookshelfInfoViewController::~BookshelfInfoViewController() {
    if (passwordPrompt_) passwordPrompt_->cancel();
    cacheClearing_.abandon();
    if (tableView_) {
        tableView_->setDataSource(nullptr);
        tableView_->setDelegate(nullptr);
    }
}

// The info view is made here, with the table, so that the header callbacks find it when the table
// first asks.
void BookshelfInfoViewController::loadView() {
    tableView_ = std::make_shared<ui::TableView>(gfx::Rect(0, 0, 400, 580), ui::TableViewStyle::Grouped);
    tableView_->setAutoresizingMask(ui::kAutoresizingFlexibleWidth | ui::kAutoresizingFlexibleHeight);
    tableView_->setDataSource(this);
    tableView_->setDelegate(this);
    setView(tableView_);
    initInfoView();
}

void BookshelfInfoViewController::viewDidLoad() {
    // Also fills folderPropertyFilePath_, which the Cloud settings screen is later opened with.
    contentsSourceType_ = ContentsManager::getContentsSourceTypeByPath(path_, &folderPropertyFilePath_);
    // The Cloud row appears only for a non-zero source type, and only when this folder is the one
    // whose path came back, so only at that top folder.
    showNetworkSettings_ = contentsSourceType_ != 0 && isSamePath(path_, folderPropertyFilePath_);
    setTitle(fnd::L("Info"));
}

// Drops the info view and table; a later loadView makes both again.
void BookshelfInfoViewController::viewDidUnload() {
    releaseInfoView();
    setTitle({});
    tableView_.reset();
}

void BookshelfInfoViewController::initInfoView() {
    infoView_ = std::make_shared<BookshelfInfoView>(gfx::Rect(0, 0, 320, 100), ContentInfo::initWithPath(path_));
}

void BookshelfInfoViewController::releaseInfoView() {
    if (infoView_) infoView_->removeFromSuperview();
    infoView_.reset();
}

void BookshelfInfoViewController::viewWillAppear(bool /*animated*/) {
    // Clears any selection left from a pushed screen, such as the Cloud settings row.
    if (!tableView_) return;
    for (const auto& cell : tableView_->visibleCells()) cell->setSelected(false);
}

bool BookshelfInfoViewController::shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) {
    return isOrientationAllowed(static_cast<InterfaceOrientation>(orientation));
}

bool BookshelfInfoViewController::isLockable() const {
    // A missing property or a missing lockable bit both mean not lockable, which also disables the
    // lock switch.
    return folderProperty_ && (folderProperty_->folderAttribute() & FolderAttributeLockable) != 0;
}

// ---- table ----

int BookshelfInfoViewController::numberOfSectionsInTableView(ui::TableView&) { return showNetworkSettings_ ? 4 : 3; }

// Every section has exactly one row; the section number alone picks the logical row.
int BookshelfInfoViewController::numberOfRowsInSection(ui::TableView&, int) { return 1; }

// An empty title rather than nullopt, given for every section.
std::optional<std::string> BookshelfInfoViewController::titleForHeaderInSection(ui::TableView&, int) {
    return std::string();
}

// Example without the Cloud row: section 0 maps to row 1, the lock row, whose footer depends on
// isLockable.
std::optional<std::string> BookshelfInfoViewController::titleForFooterInSection(ui::TableView&, int section) {
    return footerText(logicalRow(section, showNetworkSettings_), isLockable());
}

std::optional<double> BookshelfInfoViewController::heightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) {
    return kRowHeight;
}

// Only section 0 gets the info view as its header; others get none.
std::shared_ptr<ui::View> BookshelfInfoViewController::viewForHeaderInSection(ui::TableView&, int section) {
    return section == 0 ? std::static_pointer_cast<ui::View>(infoView_) : nullptr;
}

std::optional<double> BookshelfInfoViewController::heightForHeaderInSection(ui::TableView&, int section) {
    // Reads the info view's current frame height; 0 when the view has been released.
    return section == 0 && infoView_ ? infoView_->frame().size.height : 0.0;
}

std::shared_ptr<ui::TableViewCell> BookshelfInfoViewController::cellForRowAtIndexPath(ui::TableView&,
                                                                                     const ui::IndexPath& indexPath) {
    // The switch callbacks capture a weak pointer, so a switch that fires after the controller is
    // gone does nothing.
    std::weak_ptr<ViewController> weak = weak_from_this();
    auto onChange = [weak](void (BookshelfInfoViewController::*action)()) {
        return [weak, action](ui::Control&, ui::Event*) {
            if (auto self = weak.lock()) (static_cast<BookshelfInfoViewController&>(*self).*action)();
        };
    };
    switch (logicalRow(indexPath.section, showNetworkSettings_)) {
        case kRowCloudSettings: return cellWithDisclosure(fnd::L("Cloud Settings"), std::string());
        case kRowPasswordLock:
            // A new switch is made each time the row's cell is built, replacing the member, so the
            // member always refers to the switch last handed to the table.
            switchPasswordLock_ = std::make_shared<ui::Switch>();
            switchPasswordLock_->setOn(folderProperty_->passwordLock());
            switchPasswordLock_->setEnabled(isLockable());
            // Disabled when the folder is not lockable, but still showing the stored setting.
            switchPasswordLock_->addTarget(this, onChange(&BookshelfInfoViewController::onPasswordSwitch),
                                           ui::kControlEventValueChanged);
            return cell(fnd::L("Password Lock"), switchPasswordLock_);
        case kRowExpandSubfolders:
            switchExpandTree_ = std::make_shared<ui::Switch>();
            switchExpandTree_->setOn(folderProperty_->expandSubfolders());
            switchExpandTree_->addTarget(this, onChange(&BookshelfInfoViewController::onExpandTree),
                                         ui::kControlEventValueChanged);
            return cell(fnd::L("Expand Subfolders"), switchExpandTree_);
        // Logical row 3, the only one left.
        default: return cellWithTextButton(fnd::L("Clear Cache"));
    }
}

void BookshelfInfoViewController::didSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) {
    const int row = logicalRow(indexPath.section, showNetworkSettings_);
    if (row == kRowClearCache) {
        // Deselected at once because this row only triggers the confirm alert and keeps no state.
        table.deselectRowAtIndexPath(indexPath, false);
        onClearCache();
    } else if (row == kRowCloudSettings) {
        // Without a navigation controller the tap does nothing; the pushed screen reports sign-in
        // and sign-out back through this controller.
        if (ui::NavigationController* nav = navigationController())
            nav->pushViewController(std::make_shared<CloudSettingsViewController>(folderPropertyFilePath_, this), true);
    }
}

// ---- the folder's settings ----

void BookshelfInfoViewController::onExpandTree() {
    if (!switchExpandTree_) return;
    // The new value is written to the property file at once; there is no separate save step.
    folderProperty_->setExpandSubfolders(switchExpandTree_->isOn());
    folderProperty_->save();
}

void BookshelfInfoViewController::flipBack() {
    // Restores the stored lock value, so a refused change shows no effect.
    if (switchPasswordLock_) switchPasswordLock_->setOn(folderProperty_->passwordLock(), false);
}

void BookshelfInfoViewController::onPasswordSwitch() {
    // Without a folder password set in the preferences, a missing or empty value, the lock cannot
    // be changed, and the switch is put back.
    if (Preferences::getString(SecurityManager::kFolderPasswordKey).value_or("").empty()) {
        showAlert(fnd::L("Please set a folder password"),
                  fnd::L("You haven't set a folder password for accessing protected folders. Please set a folder "
                         "password in Application Settings."));
        flipBack();
        return;
    }
    requireFolderPassword();
}

void BookshelfInfoViewController::requireFolderPassword() {
    // Only one prompt at a time: an older one is cancelled before the new one is shown.
    if (passwordPrompt_) passwordPrompt_->cancel();
    std::weak_ptr<ViewController> weak = weak_from_this();
    passwordPrompt_ = showPasswordPrompt(
        {fnd::L("Enter folder password"), SecurityManager::kFolderPasswordKey, kPasswordIdentifier},
        [weak](PasswordPromptAnswer answer) {
            // A weak pointer again, so an answer that arrives after the controller is destroyed is
            // dropped.
            if (auto self = weak.lock()) static_cast<BookshelfInfoViewController&>(*self).passwordPromptAnswered(answer);
        });
}

void BookshelfInfoViewController::passwordPromptAnswered(PasswordPromptAnswer answer) {
    // Cleared first so that the destructor does not cancel a prompt that has already answered.
    passwordPrompt_.reset();
    switch (answer) {
        case PasswordPromptAnswer::Successed:
            // Stores the switch's current position; if the switch no longer exists, the lock is
            // written as off.
            folderProperty_->setPasswordLock(switchPasswordLock_ && switchPasswordLock_->isOn());
            folderProperty_->save();
            handleUpdated();
            break;
        case PasswordPromptAnswer::Failed:
            showAlert(fnd::L("Error"), fnd::L("Wrong password entered."));
            flipBack();
            break;
        // A cancel changes nothing stored and only puts the switch back.
        case PasswordPromptAnswer::Canceled: flipBack(); break;
    }
}

void BookshelfInfoViewController::handleUpdated() {
    // Only the lock change asks for an update; the Cloud sign-in and sign-out ask for a reload
    // instead.
    if (delegate_) delegate_->bookshelfInfoViewRequireUpdate(*this);
}

void BookshelfInfoViewController::cloudSettingsViewControllerSignedIn(CloudSettingsViewController&) {
    if (delegate_) delegate_->bookshelfInfoViewRequireReload(*this);
}

void BookshelfInfoViewController::cloudSettingsViewControllerSignedOut(CloudSettingsViewController&) {
    if (delegate_) delegate_->bookshelfInfoViewRequireReload(*this);
}

// ---- clearing the caches ----

void BookshelfInfoViewController::onClearCache() {
    std::weak_ptr<ViewController> weak = weak_from_this();
    showConfirmAlert(fnd::L("Clear Cache"), fnd::L("Are you sure you want to clear the cache of this folder?"),
                     fnd::L("Clear"),
                     [weak] {
                         if (auto self = weak.lock()) static_cast<BookshelfInfoViewController&>(*self).clearCache();
                     },
                     {});
}

void BookshelfInfoViewController::clearCache() {
    // An empty string when the path has no cache directory.
    const std::string folder = getCacheDirectoryOfPath(path_).value_or(std::string());
    // The library's top folder is the caches folder itself, which holds other caches too.
    std::function<bool(const std::string&)> keep;
    // Only when the folder is the caches folder itself does the keep filter apply; for any other
    // folder, nothing below it is spared.
    if (!folder.empty() && isSamePath(folder, getCachesPath())) keep = &isCacheOfNoFolder;
    // Shares ownership with the controller while pointing at its ProgressDelegate part, so the
    // clearing can hold that interface alive.
    std::shared_ptr<ProgressDelegate> self(weak_from_this().lock(), static_cast<ProgressDelegate*>(this));
    cacheClearing_.start(folder, this, self, std::move(keep));
}

// Both the normal end and the user's cancel end the clearing through this same call.
void BookshelfInfoViewController::finishedClearCache() { cacheClearing_.finish(this); }

void BookshelfInfoViewController::didFinish() { finishedClearCache(); }

void BookshelfInfoViewController::progressPopupViewCancel(ProgressPopupView&) { finishedClearCache(); }

}  // namespace korvane
