#pragma once
#include <string>

#include "settings/PrefPanelTableCell.h"

namespace korvane {

// A row with a fixed set of choices: its title and the current choice's title, opening the
// pick-one table.
class PrefPanelPSMultiValueSpecifierCell : public PrefPanelTableCell {
public:
    using PrefPanelTableCell::PrefPanelTableCell;
    // The localized title of the current value's choice; "" when the value is none of them.
    std::string getValueTitle() const;
    void setupCell() override;
    void setUIValues() override;
};

}  // namespace korvane
