/*
 * A grouped table controller that lists the online storages that can be added; for now the only
 * entry is "Cloud". Each entry pairs a name and an icon with a member-function handler, and
 * selecting a row calls that handler. onCloud creates the Cloud bookshelf directory under
 * Documents and reports the new path to the delegate. It then pushes a settings controller for
 * that path when there is a navigation controller.
 */
#include "online/OnlineStorageListViewController.h"

#include "core/ContentsManager.h"
#include "core/DeviceUtils.h"
#include "core/FileUtil.h"
#include "core/PathUtils.h"
#include "dialogs/AlertUtils.h"
#include "fnd/Localization.h"
#include "fnd/Strings.h"
#include "online/CloudSettingsViewController.h"
#include "ui/NavigationController.h"
#include "ui/TableViewCell.h"

namespace korvane {

OnlineStorageListViewController::OnlineStorageListViewController(OnlineStorageListViewDelegate* delegate)
    : ui::TableViewController(ui::TableViewStyle::Grouped), delegate_(delegate) {
    // The list is filled before anything asks the table for rows.
    initStorageList();
    setTitle(fnd::L("Online Storages"));
    setContentSizeForViewInPopover(kViewSize);
}

void OnlineStorageListViewController::initStorageList() {
    // To add a storage, add an entry here with its own handler; an entry with a null handler is
    // shown but does nothing.
    storageList_ = {Entry{"Cloud", "icon_cloud.png", &OnlineStorageListViewController::onCloud}};
}

void OnlineStorageListViewController::loadView() {
    ui::TableViewController::loadView();
    // After the base view is loaded, its frame is reset to kViewSize and the popover size is taken
    // from the resulting bounds.
    view()->setFrame(gfx::Rect(gfx::Point(), kViewSize));
    setContentSizeForViewInPopover(view()->bounds().size);
}

bool OnlineStorageListViewController::shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) {
    // The table's orientation is cast to the type that isOrientationAllowed takes.
    return isOrientationAllowed(static_cast<InterfaceOrientation>(orientation));
}

int OnlineStorageListViewController::numberOfSectionsInTableView(ui::TableView&) { return 1; }

// The section index is ignored because there is only one section.
int OnlineStorageListViewController::numberOfRowsInSection(ui::TableView&, int) { return int(storageList_.size()); }

// Only section 0 has a footer.
std::optional<std::string> OnlineStorageListViewController::titleForFooterInSection(ui::TableView&, int section) {
    if (section != 0) return std::nullopt;
    return fnd::L("Choose an online storage you want to add.");
}

std::shared_ptr<ui::TableViewCell> OnlineStorageListViewController::cellForRowAtIndexPath(
    ui::TableView& tableView, const ui::IndexPath& indexPath) {
    auto cell = tableView.dequeueReusableCellWithIdentifier(kCellIdentifier);
    if (!cell) cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, kCellIdentifier);
    // For a row outside the list, the cell is returned without being filled in.
    if (indexPath.row < 0 || std::size_t(indexPath.row) >= storageList_.size()) return cell;
    const Entry& entry = storageList_[std::size_t(indexPath.row)];
    cell->textLabel().setText(entry.name);
    cell->imageView().setImage(ui::StretchableImage(loadImageNamed(entry.icon)));
    cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
    return cell;
}

void OnlineStorageListViewController::didSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) {
    // The row is deselected with animation first, even for an out-of-range row.
    tableView.deselectRowAtIndexPath(indexPath, true);
    if (indexPath.row < 0 || std::size_t(indexPath.row) >= storageList_.size()) return;
    // The handler is called through a pointer to member, on this controller.
    if (auto selector = storageList_[std::size_t(indexPath.row)].selector) (this->*selector)();
}

void OnlineStorageListViewController::onCloud() {
    // If the directory already exists, an alert is shown and nothing is created or reported.
    if (ContentsManager::existsCloudDirectory()) {
        showAlert(fnd::L("Cloud already exists."), "");
        return;
    }
    std::string created;
    // The path of the created directory is returned in created, and that path is what the delegate
    // and the settings controller receive.
    if (!FileUtil::createCloudDirectory(fnd::appendingPathComponent(getDocumentsPath(), "Cloud"), &created)) {
        showAlert(fnd::L("Error"), fnd::L("Failed to create a bookshelf."));
        return;
    }
    // This keeps the controller alive through the delegate call and the push. shared_from_this
    // requires the controller to be owned by a shared_ptr.
    auto keep = shared_from_this();
    if (delegate_) delegate_->onlineStorageListViewControllerAdded(*this, created);
    // Without a navigation controller, the delegate is still told but no settings screen is shown.
    if (ui::NavigationController* navigation = navigationController())
        navigation->pushViewController(std::make_shared<CloudSettingsViewController>(created, nullptr), true);
}

}  // namespace korvane
