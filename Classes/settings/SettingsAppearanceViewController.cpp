/*
 * Appearance screen: one row shows the stored theme's name and opens a pick-one list built from
 * ThemeManager's themes. The screen is the list's delegate, so a pick comes back through
 * settingsItemList. That method stores the theme key, refreshes the row, rethemes the list's bars
 * and posts NotificationUpdatedTheme.
 */
#include "settings/SettingsAppearanceViewController.h"

#include "core/Preferences.h"
#include "core/ThemeManager.h"
#include "dialogs/TableViewCellUtils.h"
#include "fnd/Localization.h"
#include "fnd/NotificationCenter.h"
#include "settings/SettingsItemListViewController.h"
#include "ui/NavigationController.h"
#include "ui/TableViewCell.h"

namespace korvane {

namespace {
constexpr const char* kUserInterfaceColor = "user_interface_color";

// The stored theme key, or an empty string when none is stored. A key that matches no theme gives
// no title, so the row's detail is left blank.
fnd::Value storedTheme() { return fnd::Value(Preferences::getString(kUserInterfaceColor).value_or("")); }
}  // namespace

SettingsAppearanceViewController::SettingsAppearanceViewController() {
    fnd::Array values;
    std::vector<std::string> titles;
    values.reserve(10);
    titles.reserve(10);
    // Values are theme keys and titles are their names, in the order getThemes returns them, so a
    // picked index maps to a key through the same position.
    for (const auto& theme : ThemeManager::getThemes()) {
        values.emplace_back(theme->key());
        titles.push_back(theme->name());
    }
    uiColorViewController_ =
        std::make_shared<SettingsItemListViewController>(std::nullopt, std::move(values), std::move(titles), 0, this);
}

void SettingsAppearanceViewController::setUiColorViewController(std::shared_ptr<SettingsItemListViewController> list) {
    uiColorViewController_ = std::move(list);
}

void SettingsAppearanceViewController::viewDidLoad() {
    SettingsBaseViewController::viewDidLoad();
    setTitle(fnd::L("Appearance Settings"));
}

int SettingsAppearanceViewController::numberOfSectionsInTableView(ui::TableView&) { return 1; }

int SettingsAppearanceViewController::numberOfRowsInSection(ui::TableView&, int section) {
    return section == 0 ? 1 : 0;
}

std::optional<std::string> SettingsAppearanceViewController::titleForHeaderInSection(ui::TableView&, int section) {
    if (section == 0) return fnd::L("User Interface");
    return std::nullopt;
}

std::optional<std::string> SettingsAppearanceViewController::titleForFooterInSection(ui::TableView&, int) {
    return std::nullopt;
}

std::shared_ptr<ui::TableViewCell> SettingsAppearanceViewController::cellForRowAtIndexPath(
    ui::TableView&, const ui::IndexPath& indexPath) {
    if (indexPath.section != 0 || indexPath.row != 0 || !uiColorViewController_) return nullptr;
    // The list's title serves both as the row's label and as the pushed list's title.
    uiColorViewController_->setTitle(fnd::L("Color"));
    return cellWithDisclosure(uiColorViewController_->title(),
                              uiColorViewController_->getTitleOfValue(storedTheme()).value_or(""));
}

void SettingsAppearanceViewController::didSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& indexPath) {
    deselect(indexPath);
    if (indexPath.section != 0 || indexPath.row != 0 || !uiColorViewController_) return;
    // The list is kept: it may still be on a stack that is being popped.
    if (uiColorViewController_->navigationController()) return;
    // The check mark starts on the stored theme each time the list is opened.
    uiColorViewController_->setCurrentItemIndex(uiColorViewController_->getIndexOfValue(storedTheme()));
    push(uiColorViewController_);
}

void SettingsAppearanceViewController::settingsItemList(SettingsItemListViewController& list, int index) {
    // Only the theme list is handled; a pick from any other list is ignored.
    if (&list != uiColorViewController_.get()) return;
    const fnd::Value& value = list.values().at(size_t(index));
    if (!value.isString()) return;
    Preferences::setString(kUserInterfaceColor, *value.string());
    Preferences::synchronize();
    // Reloads row 0 of section 0 so its detail shows the new theme's name.
    if (tableView())
        tableView()->reloadRowsAtIndexPaths({ui::IndexPath::forRow(0, 0)}, ui::TableViewRowAnimation::None);
    // The list is still on screen, so its navigation bar and toolbar are themed here rather than
    // waiting for this screen's viewWillAppear.
    if (ui::NavigationController* navigation = list.navigationController()) {
        ThemeManager::setNavigationBarTheme(&navigation->navigationBar(), isInPopover());
        ThemeManager::setToolbarTheme(&navigation->toolbar(), isInPopover());
    }
    fnd::NotificationCenter::defaultCenter().post(NotificationUpdatedTheme);
}

}  // namespace korvane
