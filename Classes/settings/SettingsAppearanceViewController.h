#pragma once
#include <memory>
#include <optional>
#include <string>

#include "settings/SettingsBaseViewController.h"
#include "settings/SettingsItemListDelegate.h"

namespace korvane {

class SettingsItemListViewController;

// "Appearance Settings": the colour theme of the user interface, picked from the list of the
// built-in themes and applied at once: the bars in view are themed again and
// "NotificationUpdatedTheme" tells every other screen.
class SettingsAppearanceViewController : public SettingsBaseViewController, public SettingsItemListDelegate {
public:
    SettingsAppearanceViewController();

    void viewDidLoad() override;
    void viewDidUnload() override {}

    int numberOfSectionsInTableView(ui::TableView& tableView) override;
    int numberOfRowsInSection(ui::TableView& tableView, int section) override;
    std::optional<std::string> titleForHeaderInSection(ui::TableView& tableView, int section) override;
    std::optional<std::string> titleForFooterInSection(ui::TableView& tableView, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& tableView,
                                                             const ui::IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    void settingsItemList(SettingsItemListViewController& list, int index) override;

    // The theme list, made with the screen and kept for its life.
    const std::shared_ptr<SettingsItemListViewController>& uiColorViewController() const { return uiColorViewController_; }
    void setUiColorViewController(std::shared_ptr<SettingsItemListViewController> list);

private:
    std::shared_ptr<SettingsItemListViewController> uiColorViewController_;
};

}  // namespace korvane
