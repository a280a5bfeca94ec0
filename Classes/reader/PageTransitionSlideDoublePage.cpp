/*
 * Slides a whole spread off or onto the screen while fading it. The constructor wraps both page
 * images in one container layer. Each step moves that layer between its resting centre and a point
 * one host width or height away, with opacity from the same code's fade.
 */
#include "reader/PageTransitionSlideDoublePage.h"

#include "engine/AsyncImageView.h"
#include "reader/PageTransitionGeometry.h"
#include "ui/Transaction.h"

namespace korvane {

PageTransitionSlideDoublePage::PageTransitionSlideDoublePage(std::shared_ptr<AsyncImageView> firstImage,
                                                         std::shared_ptr<AsyncImageView> secondImage, int animation)
    : animation_(animation), firstImage_(std::move(firstImage)), secondImage_(std::move(secondImage)) {
    setDuration(kDuration);
    setPageLayer(layerForSpread(firstImage_.get(), secondImage_.get()));
}

void PageTransitionSlideDoublePage::calcAnimation(float t) {
    ui::Layer& layer = *pageLayer();
    const gfx::Point rest = spreadRestingCenter(firstImage_ ? firstImage_->frame() : gfx::Rect(),
                                                secondImage_ ? secondImage_->frame() : gfx::Rect());
    // The slide distance comes from the superlayer's size, so it is empty until the layer has been
    // added to a host.
    const gfx::Size host = layer.superlayer() ? layer.superlayer()->frame().size : gfx::Size();
    const auto placement = slidePlacement(animation_, t, rest, host, minOpacity_, maxOpacity_);
    if (!placement) return;
    ui::Transaction::withoutActions([&] {
        layer.setOpacity(placement->opacity);
        layer.setPosition(placement->position);
    });
}

}  // namespace korvane
