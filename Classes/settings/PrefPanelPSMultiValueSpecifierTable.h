#pragma once
#include <memory>

#include "settings/PrefPanelSpecifier.h"
#include "ui/TableViewController.h"

namespace korvane {

// The choices of a multi-value row, the current one checked; a pick is stored at once (the
// page's owner is not told) and the page shows it when it is back in view.
class PrefPanelPSMultiValueSpecifierTable : public ui::TableViewController {
public:
    explicit PrefPanelPSMultiValueSpecifierTable(std::shared_ptr<PrefPanelSpecifier> setting = nullptr);

    void viewDidLoad() override;
    // The stored value, else the default.
    std::optional<fnd::Value> getValue() const;
    // Stores the value under the key without telling the specifier's delegate.
    void setValue(const fnd::Value& value);

    int numberOfSectionsInTableView(ui::TableView& tableView) override;
    int numberOfRowsInSection(ui::TableView& tableView, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& tableView,
                                                             const ui::IndexPath& indexPath) override;
    std::optional<ui::IndexPath> willSelectRowAtIndexPath(ui::TableView& tableView,
                                                          const ui::IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

    const std::shared_ptr<PrefPanelSpecifier>& setting() const { return setting_; }
    void setSetting(std::shared_ptr<PrefPanelSpecifier> setting) { setting_ = std::move(setting); }

private:
    const fnd::Array* values() const;

    std::shared_ptr<PrefPanelSpecifier> setting_;
};

}  // namespace korvane
