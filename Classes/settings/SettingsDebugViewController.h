#pragma once
#include <memory>
#include <optional>
#include <string>

#include "settings/SettingsBaseViewController.h"

namespace korvane {

// "Debug Settings": two test flags and a reset of every setting to its built-in default. No
// row of the settings tree opens it; its texts are not localized.
class SettingsDebugViewController : public SettingsBaseViewController {
public:
    void viewDidLoad() override;
    void viewDidUnload() override;

    int numberOfSectionsInTableView(ui::TableView& tableView) override;
    int numberOfRowsInSection(ui::TableView& tableView, int section) override;
    std::optional<std::string> titleForHeaderInSection(ui::TableView& tableView, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& tableView,
                                                             const ui::IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

    // Every setting back to its default (passwords, FTP login and ad switches included).
    void onResetPreferences();
    void onTestFlag0(ui::Control& sender);
    void onTestAd(ui::Control& sender);

    const std::shared_ptr<ui::Switch>& switchTestFlag0() const { return switchTestFlag0_; }
    void setSwitchTestFlag0(std::shared_ptr<ui::Switch> s) { switchTestFlag0_ = std::move(s); }
    const std::shared_ptr<ui::Switch>& switchTestAd() const { return switchTestAd_; }
    void setSwitchTestAd(std::shared_ptr<ui::Switch> s) { switchTestAd_ = std::move(s); }

private:
    std::shared_ptr<ui::Switch> switchTestFlag0_;
    std::shared_ptr<ui::Switch> switchTestAd_;
};

}  // namespace korvane
