/*
 * Ads Settings screen: one section of four switch rows, each bound to a preference key. Each time
 * the table asks for a row's cell, a new switch is made from the stored value and kept in that
 * row's field. Flipping it calls the row's handler, which writes the key back and synchronizes at
 * once.
 */
#include "settings/SettingsAdViewController.h"

#include "core/Preferences.h"
#include "dialogs/TableViewCellUtils.h"
#include "fnd/Localization.h"
#include "ui/TableViewCell.h"

namespace korvane {

namespace {

// Writes the switch's new position under `key`; `sender` must be a ui::Switch, as the controls
// makeSwitch creates are.
void store(const char* key, ui::Control& sender) {
    Preferences::setBool(key, static_cast<ui::Switch&>(sender).isOn());
    Preferences::synchronize();
}

}  // namespace

void SettingsAdViewController::viewDidLoad() {
    SettingsBaseViewController::viewDidLoad();
    setTitle(fnd::L("Ads Settings"));
}

void SettingsAdViewController::viewDidUnload() {
    // The switches go with the view, and cellForRowAtIndexPath makes them again when the table is
    // rebuilt. The base call runs last and releases the table itself.
    switchShowAdOnFileList_.reset();
    switchShowAdOnMenu_.reset();
    switchShowAdOnFirstPage_.reset();
    switchShowAdOnLastPage_.reset();
    switchShowAdOnFileInfo_.reset();
    SettingsBaseViewController::viewDidUnload();
}

int SettingsAdViewController::numberOfSectionsInTableView(ui::TableView&) { return 1; }

// Four rows, one per entry of the table in cellForRowAtIndexPath; the two counts must change
// together.
int SettingsAdViewController::numberOfRowsInSection(ui::TableView&, int section) { return section == 0 ? 4 : 0; }

std::optional<std::string> SettingsAdViewController::titleForHeaderInSection(ui::TableView&, int section) {
    return section == 0 ? fnd::L("Show Ads on:") : std::string();
}

std::optional<std::string> SettingsAdViewController::titleForFooterInSection(ui::TableView&, int section) {
    if (section == 0) return fnd::L("Please relaunch the application after changing any settings.");
    return std::nullopt;
}

std::shared_ptr<ui::TableViewCell> SettingsAdViewController::cellForRowAtIndexPath(ui::TableView&,
                                                                                   const ui::IndexPath& indexPath) {
    if (indexPath.section != 0) return nullptr;
    using Self = SettingsAdViewController;
    struct Row {
        const char* title;
        const char* key;
        void (Self::*handler)(ui::Control&);
        std::shared_ptr<ui::Switch> Self::*field;
    };
    // Each row ties a title, a preference key, the handler its switch reports to and the field
    // that keeps the switch. Row 2, for example, reads kShowAdOnFirstPageKey, binds
    // onShowAdOnFirstPage and fills switchShowAdOnFirstPage_.
    static const Row rows[] = {
        {"File List", Preferences::kShowAdOnFileListKey, &Self::onShowAdOnFileList, &Self::switchShowAdOnFileList_},
        {"Menu", Preferences::kShowAdOnMenuKey, &Self::onShowAdOnMenu, &Self::switchShowAdOnMenu_},
        {"First Page", Preferences::kShowAdOnFirstPageKey, &Self::onShowAdOnFirstPage, &Self::switchShowAdOnFirstPage_},
        {"Last Page", Preferences::kShowAdOnLastPageKey, &Self::onShowAdOnLastPage, &Self::switchShowAdOnLastPage_},
    };
    // Rows outside 0 to 3 get no cell instead of reading past the table.
    if (indexPath.row < 0 || indexPath.row >= int(std::size(rows))) return nullptr;
    const Row& row = rows[indexPath.row];
    this->*row.field = makeSwitch(Preferences::getBool(row.key), row.handler);
    return cell(fnd::L(row.title), this->*row.field);
}

void SettingsAdViewController::didSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& indexPath) {
    deselect(indexPath);
}

void SettingsAdViewController::onShowAdOnFileList(ui::Control& sender) {
    store(Preferences::kShowAdOnFileListKey, sender);
}
void SettingsAdViewController::onShowAdOnMenu(ui::Control& sender) { store(Preferences::kShowAdOnMenuKey, sender); }
void SettingsAdViewController::onShowAdOnFirstPage(ui::Control& sender) {
    store(Preferences::kShowAdOnFirstPageKey, sender);
}
void SettingsAdViewController::onShowAdOnLastPage(ui::Control& sender) {
    store(Preferences::kShowAdOnLastPageKey, sender);
}
void SettingsAdViewController::onShowAdOnFileInfo(ui::Control& sender) {
    store(Preferences::kShowAdOnFileInfoKey, sender);
}

}  // namespace korvane
