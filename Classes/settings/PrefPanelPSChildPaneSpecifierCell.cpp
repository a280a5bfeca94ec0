/*
 * Makes the row selectable with a disclosure arrow and shows only the specifier's title; nothing
 * in this class opens the child page.
 */
#include "settings/PrefPanelPSChildPaneSpecifierCell.h"

namespace korvane {

void PrefPanelPSChildPaneSpecifierCell::setupCell() {
    PrefPanelTableCell::setupCell();
    setDisclosure(true);
    setCanSelectCell(true);
}

void PrefPanelPSChildPaneSpecifierCell::setUIValues() {
    PrefPanelTableCell::setUIValues();
    setTitle();
}

}  // namespace korvane
