/*
 * Builds one switch row per site in the browser's site list that has an entry for the current
 * locale. The constructor turns each such site into a row dictionary (Title, Key, DefaultValue)
 * and stores true for any key not yet set. Each cell reads its switch state from Preferences by
 * the row's Key. onSwitch writes the state back, using the switch's tag as the row index.
 */
#include "settings/SettingsWebViewController.h"

#include "core/Preferences.h"
#include "dialogs/TableViewCellUtils.h"
#include "fnd/Localization.h"
#include "online/WebServicesViewController.h"
#include "ui/TableViewCell.h"

namespace korvane {

SettingsWebViewController::SettingsWebViewController() {
    auto sites = WebServicesViewController::getWebsites();
    // With no site list there are no rows, and nothing is stored.
    if (!sites) return;
    for (const fnd::Value& site : *sites) {
        const fnd::Dictionary* record = site.dictionary();
        if (!record) continue;
        std::optional<fnd::Dictionary> entry = WebServicesViewController::getWebsiteForCurrentLocale(*record);
        if (!entry) continue;
        auto name = entry->find("name");
        std::string key = WebServicesViewController::websiteSettingKey(*record);
        fnd::Value row = fnd::Value::makeDictionary();
        // A missing or non-string name gives the row an empty title instead of skipping the site.
        row["Title"] = name != entry->end() && name->second.isString() ? name->second : fnd::Value("");
        row["Key"] = key;
        row["DefaultValue"] = true;
        services_.push_back(std::move(row));
        // Only an absent key is written, so a site the user switched off stays off when the screen
        // is made again.
        if (!Preferences::hasValue(key)) Preferences::setBool(key, true);
    }
}

void SettingsWebViewController::viewDidLoad() {
    SettingsBaseViewController::viewDidLoad();
    setTitle(fnd::L("Web Settings"));
}

void SettingsWebViewController::viewWillAppear(bool animated) {
    SettingsBaseViewController::viewWillAppear(animated);
    if (tableView()) tableView()->reloadData();
}

int SettingsWebViewController::numberOfSectionsInTableView(ui::TableView&) { return 1; }

int SettingsWebViewController::numberOfRowsInSection(ui::TableView&, int section) {
    return section == 0 ? int(services_.size()) : 0;
}

std::optional<std::string> SettingsWebViewController::titleForHeaderInSection(ui::TableView&, int section) {
    if (section == 0) return fnd::L("Web Services");
    return std::nullopt;
}

std::shared_ptr<ui::TableViewCell> SettingsWebViewController::cellForRowAtIndexPath(ui::TableView&,
                                                                                    const ui::IndexPath& indexPath) {
    // An index outside the rows built in the constructor yields no cell.
    if (indexPath.section != 0 || indexPath.row < 0 || indexPath.row >= int(services_.size())) return nullptr;
    const fnd::Value& row = services_[indexPath.row];
    auto control = makeSwitch(Preferences::getBool(row["Key"].toString().value_or("")),
                              &SettingsWebViewController::onSwitch);
    // onSwitch maps the tag back to services_, so the rows must keep their order while the switch
    // is on screen.
    control->setTag(indexPath.row);
    return cell(row["Title"].toString().value_or(""), control);
}

void SettingsWebViewController::didSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& indexPath) {
    deselect(indexPath);
}

void SettingsWebViewController::onSwitch(ui::Control& sender) {
    const int tag = sender.tag();
    // The tag is checked against the current rows, which setServices may have replaced since the
    // cell was made.
    if (tag < 0 || tag >= int(services_.size())) return;
    auto key = services_[tag]["Key"].toString();
    if (!key) return;
    Preferences::setBool(*key, static_cast<ui::Switch&>(sender).isOn());
    Preferences::synchronize();
}

}  // namespace korvane
