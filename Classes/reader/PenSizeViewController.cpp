/*
 * Lays the images out as a grid of equal buttons sized by the first image, and reports the index
 * of the tapped button to the delegate.
 */
#include "reader/PenSizeViewController.h"

#include "ui/Button.h"

namespace korvane {

gfx::Size PenSizeViewController::calcViewSize() const {
    // With no images or a null first image, the size is zero.
    if (images_.empty() || !images_[0]) return gfx::Size{};
    const gfx::Size s = images_[0]->size();
    // numRows_ acts as the column count. The height uses integer division: 5 images with numRows_
    // 2 give a view 2 cells wide and 2 cells tall.
    return gfx::Size{s.width * numRows_, s.height * double(int(images_.size()) / numRows_)};
}

void PenSizeViewController::loadView() {
    const gfx::Size size = calcViewSize();
    auto view = std::make_shared<ui::View>(gfx::Rect(0, 0, size.width, size.height));
    const gfx::Size cell = images_.empty() || !images_[0] ? gfx::Size{} : images_[0]->size();
    for (size_t i = 0; i < images_.size(); ++i) {
        auto b = ui::Button::buttonWithType(ui::ButtonType::Custom);
        b->setImage(ui::StretchableImage(images_[i]));
        b->setTag(int(i));
        // Row by row across the columns; one column in use.
        const int col = int(i) % numRows_, row = int(i) / numRows_;
        // Every cell takes the first image's size, whatever the size of its own image.
        b->setFrame(gfx::Rect(cell.width * col, cell.height * row, cell.width, cell.height));
        b->addTarget(this, &PenSizeViewController::onSelectedPenSize, ui::kControlEventTouchUpInside);
        view->addSubview(b);
    }
    setView(view);
    setContentSizeForViewInPopover(size);
}

void PenSizeViewController::onSelectedPenSize(ui::Control& button) {
    // The tag is the image's index in images_.
    if (delegate_) delegate_->penSizeViewControllerSelectedItem(*this, button.tag());
}

}  // namespace korvane
