/*
 * Shows a pick-one list: rows come from the values array, labels from the parallel titles, and
 * currentItemIndex_ marks the checked row. A tap moves the mark, redraws the table and reports the
 * row index to the delegate, which maps it to its own setting.
 */
#include "settings/SettingsItemListViewController.h"

#include "dialogs/TableViewCellUtils.h"
#include "settings/SettingsTexts.h"
#include "ui/Label.h"
#include "ui/TableViewCell.h"

namespace korvane {

SettingsItemListViewController::SettingsItemListViewController(const std::optional<std::string>& title,
                                                               fnd::Array values, std::vector<std::string> titles,
                                                               int currentItemIndex,
                                                               SettingsItemListDelegate* delegate)
    : delegate_(delegate), currentItemIndex_(currentItemIndex), values_(std::move(values)), titles_(std::move(titles)) {
    setTitle(title.value_or(""));
}

std::optional<std::string> SettingsItemListViewController::getTitleOfValue(const fnd::Value& value) const {
    int index = getIndexOfValue(value);
    // The index is also checked against titles_, since values_ and titles_ are set separately and
    // may differ in length.
    if (index < 0 || index >= int(titles_.size())) return std::nullopt;
    return titles_[index];
}

int SettingsItemListViewController::getIndexOfValue(const fnd::Value& value) const {
    for (size_t i = 0; i < values_.size(); ++i)
        if (values_[i] == value) return int(i);
    return -1;
}

// The row count follows the values; a row without a title shows an empty label.
int SettingsItemListViewController::numberOfRowsInSection(ui::TableView&, int) { return int(values_.size()); }

std::shared_ptr<ui::TableViewCell> SettingsItemListViewController::cellForRowAtIndexPath(
    ui::TableView&, const ui::IndexPath& indexPath) {
    const int row = indexPath.row;
    auto cell = cellWithTextAndDisclosure(row < int(titles_.size()) ? titles_[row] : std::string());
    // An index of -1 or past the end matches no row, so nothing is checked.
    if (row == currentItemIndex_) {
        cell->setAccessoryType(ui::TableViewCellAccessoryType::Checkmark);
        cell->textLabel().setTextColor(kSettingsValueColor);
    } else {
        cell->setAccessoryType(ui::TableViewCellAccessoryType::None);
        cell->textLabel().setTextColor(gfx::Color::black());
    }
    return cell;
}

void SettingsItemListViewController::didSelectRowAtIndexPath(ui::TableView& tableView,
                                                             const ui::IndexPath& indexPath) {
    deselect(indexPath);
    // The mark moves and the table redraws before the delegate is told.
    currentItemIndex_ = indexPath.row;
    tableView.reloadData();
    if (delegate_) delegate_->settingsItemList(*this, indexPath.row);
}

}  // namespace korvane
