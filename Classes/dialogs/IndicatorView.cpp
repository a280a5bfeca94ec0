/*
 * Builds a fixed 100 x 100 rounded square around a centre point with a spinner in its middle.
 * showIndicator toggles visibility and spinning together.
 */
#include "dialogs/IndicatorView.h"

#include "ui/ActivityIndicatorView.h"

namespace korvane {

// Centre (160, 240) gives the frame (110, 190, 100, 100).
IndicatorView::IndicatorView(gfx::Point center) : ui::View(gfx::Rect(center.x - 50, center.y - 50, 100, 100)) {
    setAutoresizingMask(ui::kAutoresizingFlexibleLeftMargin | ui::kAutoresizingFlexibleRightMargin |
                        ui::kAutoresizingFlexibleTopMargin | ui::kAutoresizingFlexibleBottomMargin);
    setBackgroundColor(gfx::Color(0, 0, 0, 0.3));
    setOpaque(false);
    layer().setCornerRadius(20);
    indicator_ = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::WhiteLarge);
    // (50, 50) is the middle of the square in its own coordinates.
    indicator_->setCenter(gfx::Point(50, 50));
    addSubview(indicator_);
    setHidden(true);
}

void IndicatorView::showIndicator(bool show) {
    setHidden(!show);
    if (show)
        indicator_->startAnimating();
    else
        indicator_->stopAnimating();
}

}  // namespace korvane
