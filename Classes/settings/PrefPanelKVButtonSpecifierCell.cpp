/*
 * Lays out a button-style settings row. setupCell adds a bold, centered title label once, and
 * setUIValues fills in the setting's title and centers the label by its measured size.
 */
#include "settings/PrefPanelKVButtonSpecifierCell.h"

#include <cmath>

#include "gfx/Font.h"
#include "ui/Label.h"

namespace korvane {

PrefPanelKVButtonSpecifierCell::~PrefPanelKVButtonSpecifierCell() { labelButtonTitle_.reset(); }

void PrefPanelKVButtonSpecifierCell::setupCell() {
    PrefPanelTableCell::setupCell();
    labelButtonTitle_ = std::make_shared<ui::Label>();
    labelButtonTitle_->setFont(gfx::Font::boldSystemFont(17));
    labelButtonTitle_->setTextAlignment(gfx::TextAlignment::Center);
    labelButtonTitle_->setBackgroundColor(gfx::Color::clear());
    // Flexible side margins keep the label centered when the cell's width changes.
    labelButtonTitle_->setAutoresizingMask(ui::kAutoresizingFlexibleLeftMargin | ui::kAutoresizingFlexibleRightMargin);
    contentView().addSubview(labelButtonTitle_);
}

void PrefPanelKVButtonSpecifierCell::setUIValues() {
    PrefPanelTableCell::setUIValues();
    if (setting()) labelButtonTitle_->setText(setting()->localizedTitle());
    gfx::Size text = gfx::measureLine(labelButtonTitle_->text(), labelButtonTitle_->font());
    gfx::Rect b = bounds();
    // Centers the label by its measured size. Example: bounds of 320 by 44 and text of 100 by 20
    // give a frame at x 110, y 12.
    labelButtonTitle_->setFrame(gfx::Rect(std::round((b.size.width - text.width) / 2),
                                          std::round((b.size.height - text.height) / 2), text.width, text.height));
    // Button rows can be selected, which lets a tap reach them.
    setCanSelectCell(true);
}

}  // namespace korvane
