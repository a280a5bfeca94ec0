/*
 * Gives the view a clear background and an image subview that is stretched over it and resizes
 * with it.
 */
#include "reader/FloatingView.h"

namespace korvane {

FloatingView::FloatingView(const gfx::Rect& frame) : ui::View(frame) {
    setOpaque(false);
    setBackgroundColor(std::nullopt);
    // Sized from bounds() so that it covers the view from the start.
    backgroundImageView_ = std::make_shared<ui::ImageView>(bounds());
    backgroundImageView_->setAutoresizingMask(ui::kAutoresizingFlexibleWidth | ui::kAutoresizingFlexibleHeight);
    backgroundImageView_->setContentMode(ui::ContentMode::ScaleToFill);
    addSubview(backgroundImageView_);
}

}  // namespace korvane
