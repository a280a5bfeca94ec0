/*
 * Fades a whole spread in or out as one unit. The constructor wraps both page images in one
 * container layer. Each step gives that layer the opacity that fadePlacement computes for the
 * progress, and holds the layer at the spread's resting centre.
 */
#include "reader/PageTransitionFadeDoublePage.h"

#include "engine/AsyncImageView.h"
#include "reader/PageTransitionGeometry.h"
#include "ui/Transaction.h"

namespace korvane {

PageTransitionFadeDoublePage::PageTransitionFadeDoublePage(std::shared_ptr<AsyncImageView> firstImage,
                                                         std::shared_ptr<AsyncImageView> secondImage, int animation)
    : animation_(animation), firstImage_(std::move(firstImage)), secondImage_(std::move(secondImage)) {
    setDuration(kDuration);
    setPageLayer(layerForSpread(firstImage_.get(), secondImage_.get()));
}

void PageTransitionFadeDoublePage::calcAnimation(float t) {
    ui::Layer& layer = *pageLayer();
    // The centre is recomputed each step from the views' current frames. A missing view counts as
    // an empty rect.
    const gfx::Point rest = spreadRestingCenter(firstImage_ ? firstImage_->frame() : gfx::Rect(),
                                                secondImage_ ? secondImage_->frame() : gfx::Rect());
    const auto placement = fadePlacement(animation_, t, rest, minOpacity_, maxOpacity_);
    if (!placement) return;
    ui::Transaction::withoutActions([&] {
        layer.setOpacity(placement->opacity);
        layer.setPosition(placement->position);
    });
}

}  // namespace korvane
