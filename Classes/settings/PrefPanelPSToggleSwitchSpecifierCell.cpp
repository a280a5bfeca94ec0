/*
 * Puts a switch at the right edge of the row. getBool turns the stored value into on or off,
 * setBool turns on or off back into a stored value, and switchAction connects the switch's value
 * changes to setBool. setupCell must run before setUIValues, which uses valueSwitch_ without a
 * check.
 */
#include "settings/PrefPanelPSToggleSwitchSpecifierCell.h"

#include <cmath>

#include "ui/Switch.h"

namespace korvane {

PrefPanelPSToggleSwitchSpecifierCell::~PrefPanelPSToggleSwitchSpecifierCell() {
    if (valueSwitch_) valueSwitch_->removeTarget(this);
}

bool PrefPanelPSToggleSwitchSpecifierCell::getBool() const {
    std::optional<fnd::Value> value = setting() ? setting()->getValue() : std::nullopt;
    if (!value) return false;
    // "TrueValue" is compared first, so a value equal to both entries reads as on. Example: with
    // TrueValue "YES" and FalseValue "NO", a stored "NO" is off, and a stored value matching
    // neither falls through to toBool.
    if (const fnd::Value* t = entry("TrueValue"); t && *t == *value) return true;
    if (const fnd::Value* f = entry("FalseValue"); f && *f == *value) return false;
    return value->toBool();
}

void PrefPanelPSToggleSwitchSpecifierCell::setBool(bool flag) {
    if (!setting()) return;
    // Example: switching on with TrueValue "YES" stores "YES"; without that entry it stores a
    // boolean true.
    if (const fnd::Value* stored = entry(flag ? "TrueValue" : "FalseValue"))
        setting()->setValue(*stored);
    else
        setting()->setValue(fnd::Value(flag));
}

void PrefPanelPSToggleSwitchSpecifierCell::switchAction() { setBool(valueSwitch_->isOn()); }

void PrefPanelPSToggleSwitchSpecifierCell::setupCell() {
    PrefPanelTableCell::setupCell();
    valueSwitch_ = std::make_shared<ui::Switch>();
    gfx::Size content = contentView().bounds().size;
    gfx::Size size = valueSwitch_->bounds().size;
    // The switch keeps its own size. Example: content 320 by 44 and a switch 79 by 27 give x =
    // round(232) = 232 and y = round(8.5) = 9; the flexible left margin keeps it against the right
    // edge.
    valueSwitch_->setFrame(gfx::Rect(std::round(content.width - 9 - size.width),
                                     std::round((content.height - size.height) / 2), size.width, size.height));
    valueSwitch_->setAutoresizingMask(ui::kAutoresizingFlexibleLeftMargin);
    valueSwitch_->addTarget(
        this, [this](ui::Control&, ui::Event*) { switchAction(); }, ui::kControlEventValueChanged);
    contentView().addSubview(valueSwitch_);
}

void PrefPanelPSToggleSwitchSpecifierCell::setUIValues() {
    PrefPanelTableCell::setUIValues();
    setTitle();
    // The switch is set from getBool on every refresh, so it shows mapped values such as
    // "TrueValue".
    valueSwitch_->setOn(getBool());
}

}  // namespace korvane
