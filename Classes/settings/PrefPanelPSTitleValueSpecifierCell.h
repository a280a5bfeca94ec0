#pragma once
#include <string>

#include "settings/PrefPanelTableCell.h"

namespace korvane {

// A read-only value: its title and the value (or the title of its choice); with an address in
// "PrefPanelURL" it opens that address and shows a disclosure arrow.
class PrefPanelPSTitleValueSpecifierCell : public PrefPanelTableCell {
public:
    using PrefPanelTableCell::PrefPanelTableCell;
    // Without choices the stored value itself; with choices the title of the current one (not
    // localized), "" when it is none of them or the choices do not pair up.
    std::string getValueTitle() const;
    void setUIValues() override;
};

}  // namespace korvane
