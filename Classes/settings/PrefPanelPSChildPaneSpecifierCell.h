#pragma once
#include "settings/PrefPanelTableCell.h"

namespace korvane {

// A row that opens another page: its title and a disclosure arrow, selectable.
class PrefPanelPSChildPaneSpecifierCell : public PrefPanelTableCell {
public:
    using PrefPanelTableCell::PrefPanelTableCell;
    void setupCell() override;
    void setUIValues() override;
};

}  // namespace korvane
