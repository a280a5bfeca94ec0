#pragma once
#include <memory>

#include "settings/PrefPanelTableCell.h"

namespace ui {
class Switch;
}

namespace korvane {

// A switch at the right edge. A specifier with "TrueValue"/"FalseValue" stores those values for
// on and off; without them it stores a boolean.
class PrefPanelPSToggleSwitchSpecifierCell : public PrefPanelTableCell {
public:
    using PrefPanelTableCell::PrefPanelTableCell;
    ~PrefPanelPSToggleSwitchSpecifierCell() override;

    // The current value: "TrueValue" is on, "FalseValue" off, anything else by its own truth.
    bool getBool() const;
    void setBool(bool flag);
    void switchAction();
    void setUIValues() override;
    void setupCell() override;

    const std::shared_ptr<ui::Switch>& valueSwitch() const { return valueSwitch_; }
    void setValueSwitch(std::shared_ptr<ui::Switch> s) { valueSwitch_ = std::move(s); }

private:
    std::shared_ptr<ui::Switch> valueSwitch_;
};

}  // namespace korvane
