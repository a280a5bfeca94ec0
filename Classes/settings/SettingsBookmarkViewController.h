/*
 * Declares the bookmark screen: table callbacks for one section with one switch row, the handler
 * that stores that switch, and the field holding the switch last shown.
 */
#pragma once
#include <memory>
#include <optional>
#include <string>

#include "settings/SettingsBaseViewController.h"

namespace korvane {

// "Bookmark Settings": whether a new bookmark's name is filled in by itself.
class SettingsBookmarkViewController : public SettingsBaseViewController {
public:
    void viewDidLoad() override;
    void viewDidUnload() override;

    int numberOfSectionsInTableView(ui::TableView& tableView) override;
    int numberOfRowsInSection(ui::TableView& tableView, int section) override;
    std::optional<std::string> titleForHeaderInSection(ui::TableView& tableView, int section) override;
    std::optional<std::string> titleForFooterInSection(ui::TableView& tableView, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& tableView,
                                                             const ui::IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

    // Writes the switch's new position and synchronizes; the sender must be a ui::Switch.
    void onAutoFill(ui::Control& sender);

    // Null before the row's cell is made and after viewDidUnload.
    const std::shared_ptr<ui::Switch>& switchAutoFill() const { return switchAutoFill_; }
    void setSwitchAutoFill(std::shared_ptr<ui::Switch> s) { switchAutoFill_ = std::move(s); }

private:
    std::shared_ptr<ui::Switch> switchAutoFill_;
};

}  // namespace korvane
