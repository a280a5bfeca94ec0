/*
 * Backs the history settings screen: two one-row sections, one showing how many days history is
 * kept and one switch for resuming the last file. The constructor builds parallel title and day
 * lists. Tapping the first row pushes a SettingsItemListViewController over those lists with this
 * screen as delegate, and the pick comes back to be stored as the matching day count.
 */
#include "settings/SettingsHistoryViewController.h"

#include "core/Preferences.h"
#include "dialogs/TableViewCellUtils.h"
#include "fnd/Localization.h"
#include "settings/SettingsItemListViewController.h"
#include "ui/Switch.h"
#include "ui/TableViewCell.h"

namespace korvane {

namespace {
constexpr const char* kHistoryExpiration = "history_expiration";
constexpr const char* kResumeLastFile = "resume_last_file";
}  // namespace

SettingsHistoryViewController::SettingsHistoryViewController() {
    // Titles are localized and paired with days by position, 0 standing for "Never", so the two
    // lists must keep the same length and order.
    const std::pair<const char*, int> choices[] = {
        {"1 day", 1},   {"2 days", 2},   {"3 days", 3},   {"7 days", 7}, {"14 days", 14},
        {"30 days", 30}, {"60 days", 60}, {"90 days", 90}, {"Never", 0},
    };
    for (const auto& [title, days] : choices) {
        titleList_.push_back(fnd::L(title));
        valueList_.push_back(days);
    }
}

std::optional<std::string> SettingsHistoryViewController::getTitleOfValue(int value) const {
    // For example, a stored 7 gives index 3 and "7 days"; a stored 5 matches nothing and gives
    // nullopt.
    int index = getIndexOfValue(value);
    if (index < 0) return std::nullopt;
    return titleList_[index];
}

int SettingsHistoryViewController::getIndexOfValue(int value) const {
    // Bounded by both lists, so a returned index is valid in titleList_ even after a setter has
    // changed one list alone.
    for (size_t i = 0; i < valueList_.size() && i < titleList_.size(); ++i)
        if (valueList_[i] == value) return int(i);
    return -1;
}

void SettingsHistoryViewController::viewDidLoad() {
    SettingsBaseViewController::viewDidLoad();
    setTitle(fnd::L("History Settings"));
}

void SettingsHistoryViewController::viewDidUnload() {
    switchResumeLastFile_.reset();
    SettingsBaseViewController::viewDidUnload();
}

void SettingsHistoryViewController::viewWillAppear(bool animated) {
    SettingsBaseViewController::viewWillAppear(animated);
    if (tableView()) tableView()->reloadData();
}

int SettingsHistoryViewController::numberOfSectionsInTableView(ui::TableView&) { return 2; }

int SettingsHistoryViewController::numberOfRowsInSection(ui::TableView&, int section) {
    return section == 0 || section == 1 ? 1 : 0;
}

// Every section gets an empty header title rather than nullopt.
std::optional<std::string> SettingsHistoryViewController::titleForHeaderInSection(ui::TableView&, int) {
    return std::string();
}

std::optional<std::string> SettingsHistoryViewController::titleForFooterInSection(ui::TableView&, int section) {
    if (section == 0) return fnd::L("Keeps books and websites in history for a specified days.");
    if (section == 1) return fnd::L("Resumes the last file on startup.");
    return std::nullopt;
}

std::shared_ptr<ui::TableViewCell> SettingsHistoryViewController::cellForRowAtIndexPath(
    ui::TableView&, const ui::IndexPath& indexPath) {
    if (indexPath.section == 0 && indexPath.row == 0) {
        auto c = cell(fnd::L("Remember History"),
                      getTitleOfValue(Preferences::getInteger(kHistoryExpiration)).value_or(""));
        c->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
        return c;
    }
    if (indexPath.section == 1 && indexPath.row == 0) {
        // A new switch is made on every build and replaces the kept one, so viewDidUnload's reset
        // drops only the latest.
        switchResumeLastFile_ =
            makeSwitch(Preferences::getBool(kResumeLastFile), &SettingsHistoryViewController::onResumeLastFile);
        return cell(fnd::L("Resume Last File"), switchResumeLastFile_);
    }
    return nullptr;
}

void SettingsHistoryViewController::didSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& indexPath) {
    deselect(indexPath);
    if (indexPath.section != 0) return;
    // The ints are copied into a fnd::Array for the list screen; its checked row is the stored
    // value's index, or -1 when there is none.
    fnd::Array values;
    for (int v : valueList_) values.emplace_back(v);
    push(std::make_shared<SettingsItemListViewController>(
        fnd::L("Remember History"), std::move(values), titleList_,
        getIndexOfValue(Preferences::getInteger(kHistoryExpiration)), this));
}

void SettingsHistoryViewController::settingsItemList(SettingsItemListViewController&, int index) {
    // Indexes outside valueList_ are ignored; otherwise the days at that index are stored, e.g.
    // index 8 stores 0 for "Never".
    if (index < 0 || index >= int(valueList_.size())) return;
    Preferences::setInteger(kHistoryExpiration, valueList_[index]);
}

void SettingsHistoryViewController::onResumeLastFile(ui::Control& sender) {
    // Stored and synchronized on each toggle.
    Preferences::setBool(kResumeLastFile, static_cast<ui::Switch&>(sender).isOn());
    Preferences::synchronize();
}

}  // namespace korvane
