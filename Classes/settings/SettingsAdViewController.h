/*
 * Declares the ads screen on top of SettingsBaseViewController. The table callbacks give one
 * section of switch rows, one value-changed handler per ad place stores its switch, and a field
 * per place keeps the switch last made for that place's row.
 */
#pragma once
#include <memory>
#include <optional>
#include <string>

#include "settings/SettingsBaseViewController.h"

namespace korvane {

// "Ads Settings": switches the ad banners on and off place by place. The file-information
// switch belongs to the screen but has no row, so that place keeps its stored value.
class SettingsAdViewController : public SettingsBaseViewController {
public:
    // Calls the base first, then sets the localized title.
    void viewDidLoad() override;
    // Releases the switches, then lets the base release bars, title and table.
    void viewDidUnload() override;

    int numberOfSectionsInTableView(ui::TableView& tableView) override;
    int numberOfRowsInSection(ui::TableView& tableView, int section) override;
    std::optional<std::string> titleForHeaderInSection(ui::TableView& tableView, int section) override;
    std::optional<std::string> titleForFooterInSection(ui::TableView& tableView, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& tableView,
                                                             const ui::IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

    // Each handler writes the switch's position under its place's preference key and synchronizes;
    // the sender must be a ui::Switch.
    void onShowAdOnFileList(ui::Control& sender);
    void onShowAdOnMenu(ui::Control& sender);
    void onShowAdOnFirstPage(ui::Control& sender);
    void onShowAdOnLastPage(ui::Control& sender);
    void onShowAdOnFileInfo(ui::Control& sender);

    // The accessors give the switch now shown in a row, or null before its cell is made and after
    // viewDidUnload. A switch set from outside is replaced the next time the row's cell is made.
    const std::shared_ptr<ui::Switch>& switchShowAdOnFileList() const { return switchShowAdOnFileList_; }
    void setSwitchShowAdOnFileList(std::shared_ptr<ui::Switch> s) { switchShowAdOnFileList_ = std::move(s); }
    const std::shared_ptr<ui::Switch>& switchShowAdOnMenu() const { return switchShowAdOnMenu_; }
    void setSwitchShowAdOnMenu(std::shared_ptr<ui::Switch> s) { switchShowAdOnMenu_ = std::move(s); }
    const std::shared_ptr<ui::Switch>& switchShowAdOnFirstPage() const { return switchShowAdOnFirstPage_; }
    void setSwitchShowAdOnFirstPage(std::shared_ptr<ui::Switch> s) { switchShowAdOnFirstPage_ = std::move(s); }
    const std::shared_ptr<ui::Switch>& switchShowAdOnLastPage() const { return switchShowAdOnLastPage_; }
    void setSwitchShowAdOnLastPage(std::shared_ptr<ui::Switch> s) { switchShowAdOnLastPage_ = std::move(s); }
    const std::shared_ptr<ui::Switch>& switchShowAdOnFileInfo() const { return switchShowAdOnFileInfo_; }
    void setSwitchShowAdOnFileInfo(std::shared_ptr<ui::Switch> s) { switchShowAdOnFileInfo_ = std::move(s); }

private:
    std::shared_ptr<ui::Switch> switchShowAdOnFileList_;
    std::shared_ptr<ui::Switch> switchShowAdOnMenu_;
    std::shared_ptr<ui::Switch> switchShowAdOnFirstPage_;
    std::shared_ptr<ui::Switch> switchShowAdOnLastPage_;
    std::shared_ptr<ui::Switch> switchShowAdOnFileInfo_;
};

}  // namespace korvane
