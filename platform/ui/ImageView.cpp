/*
 * Draws a StretchableImage into the view's layer, choosing the highlighted image while highlighted
 * and rendering stretchable images at the current bounds size. renderedSize_ records the size last
 * rendered, so layout asks for a redraw only when the bounds of a stretchable image change.
 */
#include "ui/ImageView.h"

namespace ui {

ImageView::ImageView(const gfx::Rect& frame) : View(frame) {
    setUserInteractionEnabled(false);
    setOpaque(false);
}

ImageView::ImageView(const StretchableImage& image) : ImageView(gfx::Rect(gfx::Point(), image.size())) {
    setImage(image);
}

void ImageView::setImage(const StretchableImage& image) {
    if (image == image_) return;
    image_ = image;
    setNeedsDisplay();
}

void ImageView::setHighlightedImage(const StretchableImage& image) {
    if (image == highlightedImage_) return;
    highlightedImage_ = image;
    // While the view is not highlighted the new image is not on screen, so no redraw is needed.
    if (highlighted_) setNeedsDisplay();
}

void ImageView::setHighlighted(bool highlighted) {
    if (highlighted_ == highlighted) return;
    highlighted_ = highlighted;
    setNeedsDisplay();
}

const StretchableImage& ImageView::displayedImage() const {
    return highlighted_ && highlightedImage_ ? highlightedImage_ : image_;
}

// Always the normal image's size, whatever size is offered and whatever the highlight state.
gfx::Size ImageView::sizeThatFits(const gfx::Size&) const { return image_.size(); }

bool ImageView::displayLayer(Layer& layer) {
    const StretchableImage& shown = displayedImage();
    // A stretchable image is drawn at the view's size; a plain one is the contents as it is.
    if (shown.hasCaps()) {
        renderedSize_ = bounds().size;
        layer.replaceContents(renderStretchableImage(shown, renderedSize_));
    } else {
        // Cleared for a plain image, which layoutSubviews does not redraw on a resize.
        renderedSize_ = gfx::Size();
        layer.replaceContents(shown.image);
    }
    return true;
}

void ImageView::layoutSubviews() {
    if (displayedImage().hasCaps() && !(bounds().size == renderedSize_)) setNeedsDisplay();
}

}  // namespace ui
