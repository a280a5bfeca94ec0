#pragma once
#include <memory>
#include <optional>
#include <string>

#include "fnd/Value.h"
#include "settings/SettingsBaseViewController.h"

namespace korvane {

// "Web Settings": one switch per site of the in-app browser's site list that has a text for the
// current locale; a site switched off is left out of the browser's list. A site seen for the
// first time is stored as shown when the screen is made.
class SettingsWebViewController : public SettingsBaseViewController {
public:
    SettingsWebViewController();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidUnload() override {}

    int numberOfSectionsInTableView(ui::TableView& tableView) override;
    int numberOfRowsInSection(ui::TableView& tableView, int section) override;
    std::optional<std::string> titleForHeaderInSection(ui::TableView& tableView, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& tableView,
                                                             const ui::IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

    // The switch's tag is its row; a tag outside the rows does nothing.
    void onSwitch(ui::Control& sender);

    // One dictionary per row: "Title", "Key" (the site's setting) and "DefaultValue" (true).
    const fnd::Array& services() const { return services_; }
    void setServices(fnd::Array services) { services_ = std::move(services); }

private:
    fnd::Array services_;
};

}  // namespace korvane
