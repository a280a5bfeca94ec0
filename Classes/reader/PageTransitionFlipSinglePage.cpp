/*
 * Swings one page about its outer hinge in perspective. The constructor copies the page image's
 * bitmap and frame into a one-sided layer. Each step sets anchor, position and rotation from
 * flipSinglePagePlacement for the view's current frame.
 */
#include "reader/PageTransitionFlipSinglePage.h"

#include "engine/AsyncImageView.h"
#include "reader/PageTransitionGeometry.h"
#include "ui/Transaction.h"

namespace korvane {

PageTransitionFlipSinglePage::PageTransitionFlipSinglePage(std::shared_ptr<AsyncImageView> frontImage, int animation)
    : animation_(animation), frontImage_(std::move(frontImage)) {
    setDuration(kDuration);
    setPageLayer(layerForImageView(frontImage_.get(), false));
}

void PageTransitionFlipSinglePage::calcAnimation(float t) {
    const gfx::Rect frame = frontImage_ ? frontImage_->frame() : gfx::Rect();
    const auto placement = flipSinglePagePlacement(animation_, t, frame);
    // Unknown codes leave the layer as it was.
    if (!placement) return;
    ui::Transaction::withoutActions([&] {
        ui::Layer& layer = *pageLayer();
        layer.setAnchorPoint(placement->anchorPoint);
        layer.setPosition(placement->position);
        layer.setTransform(placement->transform());
    });
}

}  // namespace korvane
