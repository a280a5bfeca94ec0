#pragma once
#include <optional>
#include <string>
#include <vector>

#include "fnd/Value.h"
#include "settings/SettingsBaseViewController.h"
#include "settings/SettingsItemListDelegate.h"

namespace korvane {

// A settings page of choices: one row per title, the current one checked and in the value
// colour. A pick moves the check and is told to the delegate; the screen stays until the user
// goes back. The values mean nothing here: the pushing screen maps the index to its setting.
class SettingsItemListViewController : public SettingsBaseViewController {
public:
    // An index outside the list (-1: the stored value is none of the choices) checks no row.
    SettingsItemListViewController(const std::optional<std::string>& title, fnd::Array values,
                                   std::vector<std::string> titles, int currentItemIndex,
                                   SettingsItemListDelegate* delegate);

    SettingsItemListDelegate* delegate() const { return delegate_; }
    void setDelegate(SettingsItemListDelegate* delegate) { delegate_ = delegate; }  // not owned
    int currentItemIndex() const { return currentItemIndex_; }
    void setCurrentItemIndex(int index) { currentItemIndex_ = index; }
    const fnd::Array& values() const { return values_; }
    void setValues(fnd::Array values) { values_ = std::move(values); }
    const std::vector<std::string>& titles() const { return titles_; }
    void setTitles(std::vector<std::string> titles) { titles_ = std::move(titles); }

    // The title of the first value equal to `value`; nullopt when none is.
    std::optional<std::string> getTitleOfValue(const fnd::Value& value) const;
    // The index of the first value equal to `value`; -1 when none is.
    int getIndexOfValue(const fnd::Value& value) const;

    // Neither does anything (not even the base's).
    void viewDidLoad() override {}
    void viewDidUnload() override {}

    int numberOfRowsInSection(ui::TableView& tableView, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& tableView,
                                                             const ui::IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

private:
    SettingsItemListDelegate* delegate_ = nullptr;
    int currentItemIndex_ = -1;
    fnd::Array values_;
    std::vector<std::string> titles_;
};

}  // namespace korvane
