/*
 * Turns one sheet of a spread about the spine. The constructor builds a two-sided layer from the
 * front image, and each step takes anchor, position and rotation from flipDoublePagePlacement.
 * When the placement switches to the back half, the step also swaps the layer's bitmap to the back
 * image.
 */
#include "reader/PageTransitionFlipDoublePage.h"

#include "engine/AsyncImageView.h"
#include "reader/PageTransitionGeometry.h"
#include "ui/Transaction.h"

namespace korvane {

PageTransitionFlipDoublePage::PageTransitionFlipDoublePage(std::shared_ptr<AsyncImageView> frontImage,
                                                           std::shared_ptr<AsyncImageView> backImage, int animation)
    : animation_(animation), frontImage_(std::move(frontImage)), backImage_(std::move(backImage)) {
    setDuration(kDuration);
    setPageLayer(layerForImageView(frontImage_.get(), true));
}

void PageTransitionFlipDoublePage::calcAnimation(float t) {
    ui::Layer& layer = *pageLayer();
    // The spine lies across the middle of the superlayer. Without one the size is empty.
    const gfx::Size host = layer.superlayer() ? layer.superlayer()->frame().size : gfx::Size();
    const gfx::Rect front = frontImage_ ? frontImage_->frame() : gfx::Rect();
    const gfx::Rect back = backImage_ ? backImage_->frame() : gfx::Rect();
    const auto placement = flipDoublePagePlacement(animation_, t, host, front, back);
    if (!placement) return;
    ui::Transaction::withoutActions([&] {
        const std::shared_ptr<AsyncImageView>& shown = placement->back ? backImage_ : frontImage_;
        gfx::ImagePtr bitmap = shown ? shown->image() : nullptr;
        // Contents are replaced only when the shown side changes, not on every frame.
        if (layer.contents() != bitmap) layer.setContents(std::move(bitmap));
        layer.setAnchorPoint(placement->anchorPoint);
        layer.setPosition(placement->position);
        layer.setTransform(placement->transform());
    });
}

}  // namespace korvane
