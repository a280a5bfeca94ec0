#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "settings/SettingsBaseViewController.h"
#include "settings/SettingsItemListDelegate.h"

namespace ui {
class Switch;
}

namespace korvane {

// "History Settings": how many days the history keeps books and web pages (picked from a list;
// "Never" keeps nothing) and whether the last file reopens at start.
class SettingsHistoryViewController : public SettingsBaseViewController, public SettingsItemListDelegate {
public:
    SettingsHistoryViewController();

    // The title of the choice with that number of days; nullopt for none.
    std::optional<std::string> getTitleOfValue(int value) const;
    // Its index; -1 for none.
    int getIndexOfValue(int value) const;

    void viewDidLoad() override;
    void viewDidUnload() override;
    void viewWillAppear(bool animated) override;

    int numberOfSectionsInTableView(ui::TableView& tableView) override;
    int numberOfRowsInSection(ui::TableView& tableView, int section) override;
    std::optional<std::string> titleForHeaderInSection(ui::TableView& tableView, int section) override;
    std::optional<std::string> titleForFooterInSection(ui::TableView& tableView, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& tableView,
                                                             const ui::IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    void settingsItemList(SettingsItemListViewController& list, int index) override;

    void onResumeLastFile(ui::Control& sender);

    const std::shared_ptr<ui::Switch>& switchResumeLastFile() const { return switchResumeLastFile_; }
    void setSwitchResumeLastFile(std::shared_ptr<ui::Switch> s) { switchResumeLastFile_ = std::move(s); }
    const std::vector<std::string>& titleList() const { return titleList_; }
    void setTitleList(std::vector<std::string> list) { titleList_ = std::move(list); }
    const std::vector<int>& valueList() const { return valueList_; }
    void setValueList(std::vector<int> list) { valueList_ = std::move(list); }

private:
    std::shared_ptr<ui::Switch> switchResumeLastFile_;
    std::vector<int> valueList_;
    std::vector<std::string> titleList_;
};

}  // namespace korvane
