/*
 * Slides one page off or onto the screen while fading it. The constructor copies the page view's
 * bitmap and frame into a one-sided layer. Each step places the layer along the path
 * slidePlacement gives between the view's centre and a point one host size away.
 */
#include "reader/PageTransitionSlideSinglePage.h"

#include "engine/AsyncImageView.h"
#include "reader/PageTransitionGeometry.h"
#include "ui/Transaction.h"

namespace korvane {

PageTransitionSlideSinglePage::PageTransitionSlideSinglePage(std::shared_ptr<AsyncImageView> frontImage, int animation)
    : animation_(animation), frontImage_(std::move(frontImage)) {
    setDuration(kDuration);
    setPageLayer(layerForImageView(frontImage_.get(), false));
}

void PageTransitionSlideSinglePage::calcAnimation(float t) {
    ui::Layer& layer = *pageLayer();
    const gfx::Point rest = restingCenter(frontImage_ ? frontImage_->frame() : gfx::Rect());
    const gfx::Size host = layer.superlayer() ? layer.superlayer()->frame().size : gfx::Size();
    const auto placement = slidePlacement(animation_, t, rest, host, minOpacity_, maxOpacity_);
    // Unknown codes leave the layer where it was.
    if (!placement) return;
    ui::Transaction::withoutActions([&] {
        layer.setOpacity(placement->opacity);
        layer.setPosition(placement->position);
    });
}

}  // namespace korvane
