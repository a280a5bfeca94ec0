/*
 * Bookmark screen: one switch row for whether a new bookmark's name is filled in automatically.
 * The switch is made from the stored `auto_fill_bookmark_name` value each time its cell is asked
 * for, and onAutoFill writes the same key back at once.
 */
#include "settings/SettingsBookmarkViewController.h"

#include "core/Preferences.h"
#include "dialogs/TableViewCellUtils.h"
#include "fnd/Localization.h"
#include "ui/TableViewCell.h"

namespace korvane {

void SettingsBookmarkViewController::viewDidLoad() {
    SettingsBaseViewController::viewDidLoad();
    setTitle(fnd::L("Bookmark Settings"));
}

void SettingsBookmarkViewController::viewDidUnload() {
    // The switch goes with the view; the base then releases bars, title and table.
    switchAutoFill_.reset();
    SettingsBaseViewController::viewDidUnload();
}

int SettingsBookmarkViewController::numberOfSectionsInTableView(ui::TableView&) { return 1; }

int SettingsBookmarkViewController::numberOfRowsInSection(ui::TableView&, int section) { return section == 0 ? 1 : 0; }

std::optional<std::string> SettingsBookmarkViewController::titleForHeaderInSection(ui::TableView&, int section) {
    if (section == 0) return fnd::L("Add Bookmark");
    return std::nullopt;
}

std::optional<std::string> SettingsBookmarkViewController::titleForFooterInSection(ui::TableView&, int section) {
    if (section == 0)
        return fnd::L("If this option is on, new bookmark name will be filled automatically when you add bookmark.");
    return std::nullopt;
}

std::shared_ptr<ui::TableViewCell> SettingsBookmarkViewController::cellForRowAtIndexPath(
    ui::TableView&, const ui::IndexPath& indexPath) {
    if (indexPath.section != 0 || indexPath.row != 0) return nullptr;
    // A new switch replaces the previous one each time, so it always starts at the stored value.
    switchAutoFill_ =
        makeSwitch(Preferences::getBool("auto_fill_bookmark_name"), &SettingsBookmarkViewController::onAutoFill);
    return cell(fnd::L("Auto Fill Name"), switchAutoFill_);
}

void SettingsBookmarkViewController::didSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& indexPath) {
    deselect(indexPath);
}

void SettingsBookmarkViewController::onAutoFill(ui::Control& sender) {
    // This is the same key cellForRowAtIndexPath reads; the sender must be the switch made there.
    Preferences::setBool("auto_fill_bookmark_name", static_cast<ui::Switch&>(sender).isOn());
    Preferences::synchronize();
}

}  // namespace korvane
