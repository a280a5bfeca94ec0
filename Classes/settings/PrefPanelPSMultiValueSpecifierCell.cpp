/*
 * Shows a multi-value row with its title and, as the detail, the localized title of the current
 * choice; the row is selectable and has a disclosure arrow. getValueTitle pairs the "Values" and
 * "Titles" arrays by index.
 */
#include "settings/PrefPanelPSMultiValueSpecifierCell.h"

#include "settings/PrefPanel.h"

namespace korvane {

std::string PrefPanelPSMultiValueSpecifierCell::getValueTitle() const {
    const fnd::Value* values = entry("Values");
    const fnd::Value* titles = entry("Titles");
    if (!setting() || !values || !values->array() || !titles || !titles->array()) return std::string();
    std::optional<fnd::Value> value = setting()->getValue();
    if (!value) return std::string();
    const fnd::Array& list = *values->array();
    for (size_t i = 0; i < list.size(); ++i) {
        // Only the first entry in "Values" equal to the stored value counts. Example: Values [0,
        // 1, 2], Titles ["Off", "Low", "High"] and a stored 1 give "Low", localized with the
        // specifier's strings table.
        if (!(list[i] == *value)) continue;
        // A match whose index has no title gives "" instead of reading past the end of "Titles".
        if (i >= titles->array()->size()) return std::string();
        auto title = titles->array()->at(i).toString();
        return title ? PrefPanel::localizedString(*title, setting()->stringsTable()) : std::string();
    }
    return std::string();
}

void PrefPanelPSMultiValueSpecifierCell::setupCell() {
    PrefPanelTableCell::setupCell();
    setDisclosure(true);
    setCanSelectCell(true);
}

void PrefPanelPSMultiValueSpecifierCell::setUIValues() {
    PrefPanelTableCell::setUIValues();
    setTitle();
    setDetail(getValueTitle());
}

}  // namespace korvane
