#pragma once
#include <memory>

#include "settings/PrefPanelTableCell.h"

namespace ui {
class Slider;
}

namespace korvane {

// A slider across the row, storing its value as a number when the finger lifts.
class PrefPanelPSSliderSpecifierCell : public PrefPanelTableCell {
public:
    using PrefPanelTableCell::PrefPanelTableCell;
    ~PrefPanelPSSliderSpecifierCell() override;
    void slideAction();
    void setupCell() override;
    void setUIValues() override;

    const std::shared_ptr<ui::Slider>& valueSlider() const { return valueSlider_; }
    void setValueSlider(std::shared_ptr<ui::Slider> slider) { valueSlider_ = std::move(slider); }

private:
    std::shared_ptr<ui::Slider> valueSlider_;
};

}  // namespace korvane
