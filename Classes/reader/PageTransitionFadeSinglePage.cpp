/*
 * Cross-fades one page. The constructor copies the page image view's bitmap and frame into a
 * one-sided layer, and each step sets that layer's opacity from fadePlacement while holding it at
 * the view's centre.
 */
#include "reader/PageTransitionFadeSinglePage.h"

#include "engine/AsyncImageView.h"
#include "reader/PageTransitionGeometry.h"
#include "ui/Transaction.h"

namespace korvane {

PageTransitionFadeSinglePage::PageTransitionFadeSinglePage(std::shared_ptr<AsyncImageView> frontImage, int animation)
    : animation_(animation), frontImage_(std::move(frontImage)) {
    setDuration(kDuration);
    setPageLayer(layerForImageView(frontImage_.get(), false));
}

void PageTransitionFadeSinglePage::calcAnimation(float t) {
    ui::Layer& layer = *pageLayer();
    // A missing front view gives an empty rect, so the layer rests at that rect's centre.
    const gfx::Point rest = restingCenter(frontImage_ ? frontImage_->frame() : gfx::Rect());
    const auto placement = fadePlacement(animation_, t, rest, minOpacity_, maxOpacity_);
    if (!placement) return;
    ui::Transaction::withoutActions([&] {
        layer.setOpacity(placement->opacity);
        layer.setPosition(placement->position);
    });
}

}  // namespace korvane
