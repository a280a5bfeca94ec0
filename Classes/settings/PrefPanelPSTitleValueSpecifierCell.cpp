/*
 * Shows a read-only row with its title and, as the detail, the text from getValueTitle. A
 * "PrefPanelURL" entry also makes the row selectable with a disclosure arrow.
 */
#include "settings/PrefPanelPSTitleValueSpecifierCell.h"

namespace korvane {

std::string PrefPanelPSTitleValueSpecifierCell::getValueTitle() const {
    if (!setting()) return std::string();
    std::optional<fnd::Value> value = setting()->getValue();
    const fnd::Value* titles = entry("Titles");
    const fnd::Value* values = entry("Values");
    // With neither list, the stored value is shown as text. With only one list, a list that is not
    // an array, an empty "Titles", lists of different lengths or no stored value, the detail is
    // "".
    if (!titles && !values) return value ? prefPanelValueText(*value) : std::string();
    if (!titles || !values || !titles->array() || !values->array() || titles->array()->empty() ||
        titles->array()->size() != values->array()->size() || !value)
        return std::string();
    const fnd::Array& list = *values->array();
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == *value) return titles->array()->at(i).toString().value_or("");
    return std::string();
}

void PrefPanelPSTitleValueSpecifierCell::setUIValues() {
    PrefPanelTableCell::setUIValues();
    // Only the entry's presence is checked, not its type.
    if (entry("PrefPanelURL")) {
        setDisclosure(true);
        setCanSelectCell(true);
    }
    setTitle();
    setDetail(getValueTitle());
}

}  // namespace korvane
