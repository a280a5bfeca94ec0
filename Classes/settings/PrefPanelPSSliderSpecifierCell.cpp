/*
 * Lays a slider across the row. setUIValues applies the range and end images from the specifier,
 * centres the slider vertically with 9-point side margins, and shows the stored value. When the
 * finger lifts inside the slider, slideAction stores its value as a float. This cell sets no
 * title.
 */
#include "settings/PrefPanelPSSliderSpecifierCell.h"

#include <cmath>

#include "core/PathUtils.h"
#include "ui/Slider.h"

namespace korvane {

PrefPanelPSSliderSpecifierCell::~PrefPanelPSSliderSpecifierCell() {
    // Removes the target because its lambda captures this.
    if (valueSlider_) valueSlider_->removeTarget(this);
}

void PrefPanelPSSliderSpecifierCell::setupCell() {
    PrefPanelTableCell::setupCell();
    valueSlider_ = std::make_shared<ui::Slider>();
    valueSlider_->setAutoresizingMask(ui::kAutoresizingFlexibleWidth);
    valueSlider_->addTarget(
        this, [this](ui::Control&, ui::Event*) { slideAction(); }, ui::kControlEventTouchUpInside);
    contentView().addSubview(valueSlider_);
}

void PrefPanelPSSliderSpecifierCell::setUIValues() {
    PrefPanelTableCell::setUIValues();
    // Each end of the range is set only when its entry exists; otherwise the slider keeps the end
    // it already had.
    if (const fnd::Value* min = entry("MinimumValue")) valueSlider_->setMinimumValue(min->toReal());
    if (const fnd::Value* max = entry("MaximumValue")) valueSlider_->setMaximumValue(max->toReal());
    auto image = [this](const char* name) {
        const fnd::Value* v = entry(name);
        // Only a string name loads an image; anything else passes an empty image, which replaces
        // any image set before.
        return v && v->isString() ? loadImageNamed(*v->string()) : gfx::ImagePtr();
    };
    valueSlider_->setMinimumValueImage(image("MinimumValueImage"));
    valueSlider_->setMaximumValueImage(image("MaximumValueImage"));
    gfx::Size content = contentView().bounds().size;
    double height = valueSlider_->sizeThatFits(gfx::Size()).height;
    // Example: content 300 by 44 and a fitted height of 23 give the frame (9, round(10.5) = 11,
    // 282, 23).
    valueSlider_->setFrame(gfx::Rect(9, std::round((content.height - height) / 2), content.width - 18, height));
    std::optional<fnd::Value> value = setting() ? setting()->getValue() : std::nullopt;
    // Without a stored value the slider keeps its current position.
    if (value) valueSlider_->setValue(value->toReal());
}

void PrefPanelPSSliderSpecifierCell::slideAction() {
    if (setting()) setting()->setValue(fnd::Value(static_cast<float>(valueSlider_->value())));
}

}  // namespace korvane
