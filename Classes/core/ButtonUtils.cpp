/*
 * Makes a custom button whose image background stretches from a centre cap, so one small image can
 * fill a button of any size.
 */
#include "core/ButtonUtils.h"

#include "ui/StretchableImage.h"

namespace korvane {

std::shared_ptr<ui::Button> buttonWithBackgroundImage(const gfx::ImagePtr& image) {
    auto button = ui::Button::buttonWithType(ui::ButtonType::Custom);
    // A null image leaves the button without a background image; the font, clear colour and
    // autoresizing are still applied.
    if (image) {
        gfx::Size size = image->size();
        button->setBackgroundImage(ui::stretchableImage(image, int(size.width / 2), int(size.height / 2)),
                                   ui::kControlStateNormal);
    }
    button->titleLabel().setFont(gfx::Font::boldSystemFont(17));
    button->setBackgroundColor(gfx::Color::clear());
    button->setAutoresizingMask(ui::kAutoresizingFlexibleWidth | ui::kAutoresizingFlexibleHeight);
    return button;
}

}  // namespace korvane
