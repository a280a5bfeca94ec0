/*
 * One thumbnail cell of the page strip: a shadow, a page image loaded in the background and a page
 * number, plus a translucent blue highlight made on first use. The owner sets path and page, then
 * calls pageNavigatorItemWillShown to start loading. When the image arrives,
 * asyncImageViewChangedImage fits it into the thumbnail box, standing on the bottom edge, and
 * moves the label, shadow and highlight to match. pageNavigatorItemDidHidden drops the image, and
 * a touch that ends on the cell goes to the delegate.
 */
#include "reader/PageNavigatorItem.h"

#include <cmath>

#include "core/DeviceUtils.h"
#include "core/GeometryUtils.h"
#include "core/Preferences.h"
#include "engine/AsyncImageView.h"
#include "engine/ImageLoader.h"
#include "gfx/NamedImages.h"
#include "ui/ImageView.h"
#include "ui/Label.h"

namespace korvane {

gfx::Size PageNavigatorItem::thumbnailSize() {
    return gfx::Size(Preferences::getThumbnailImageWidth(), Preferences::getThumbnailImageHeight());
}

gfx::Size PageNavigatorItem::cellSize() {
    const gfx::Size t = thumbnailSize();
    // A 4-point margin on each side and 12 points above the thumbnail.
    return gfx::Size(t.width + 8, t.height + 12);
}

gfx::Rect PageNavigatorItem::imageFrameForImageSize(gfx::Size imageSize) {
    const gfx::Size t = thumbnailSize();
    // Example: thumbnail 100 x 140, image fitted to 100 x 70 gives (4, 82, 100, 70); fitted to 70
    // x 140 it gives (19, 12, 70, 140).
    const gfx::Size f = fitSizeInSize(imageSize, t);
    // Standing on the cell's bottom edge: a row of tall and wide pages keeps one baseline, and
    // the numbers under it one line.
    return gfx::Rect(std::trunc((t.width - f.width) * 0.5 + 4), std::trunc(t.height - f.height + 12), f.width,
                     f.height);
}

gfx::Rect PageNavigatorItem::shadowFrameForImageFrame(const gfx::Rect& image, bool tall) {
    // The shadow starts 4 points up and left of the image and reaches further right and down. On a
    // phone, a tall 70 x 140 image at (19, 12) gets (15, 8, 82, 156); a wide page gets 4 points
    // less height.
    const double a = isTablet() ? 16 : 12, b = isTablet() ? 20 : 16;
    return gfx::Rect(image.origin.x - 4, image.origin.y - 4, image.size.width + a,
                     image.size.height + b - (tall ? 0 : 4));
}

std::shared_ptr<PageNavigatorItem> PageNavigatorItem::make(gfx::Point position) {
    auto item = std::make_shared<PageNavigatorItem>(position);
    // Set here rather than in the constructor, because the shared pointer to the item exists only
    // after make_shared returns.
    item->imageView_->setDelegate(std::static_pointer_cast<AsyncImageViewDelegate>(item));
    return item;
}

PageNavigatorItem::PageNavigatorItem(gfx::Point position) : ui::View(gfx::Rect(position, cellSize())) {
    const gfx::Size t = thumbnailSize();
    setBackgroundColor(gfx::Color::clear());
    setUserInteractionEnabled(true);

    shadowView_ = std::make_shared<ui::ImageView>(bounds());
    shadowView_->setBackgroundColor(gfx::Color::clear());
    shadowView_->setContentMode(ui::ContentMode::ScaleToFill);
    shadowView_->setImage(gfx::imageNamed(isTablet() ? "thumbnail_shadow_ipad.png" : "thumbnail_shadow_iphone.png"));
    // Hidden until an image arrives.
    shadowView_->setHidden(true);
    addSubview(shadowView_);

    imageView_ = std::make_shared<AsyncImageView>(gfx::Rect(4, 12, t.width, t.height));
    imageView_->setBackgroundColor(gfx::Color::clear());
    imageView_->setContentMode(ui::ContentMode::ScaleToFill);
    imageView_->setEnableNoteView(true);
    addSubview(imageView_);

    // 50 points wide, centred under the default thumbnail frame, one point below it.
    label_ = std::make_shared<ui::Label>(gfx::Rect(std::trunc((t.width - 50) / 2) + 4, 12 + 1 + t.height, 50, 16));
    label_->setBackgroundColor(gfx::Color::clear());
    label_->setFont(gfx::Font::named("Helvetica-Bold", 13));
    label_->setTextColor(gfx::Color::white(0.9, 1));
    label_->setTextAlignment(gfx::TextAlignment::Center);
    label_->setBaselineAdjustment(ui::BaselineAdjustment::AlignCenters);
    addSubview(label_);
}

PageNavigatorItem::~PageNavigatorItem() {
    if (highlightView_) highlightView_->removeFromSuperview();
    if (imageView_) {
        // An empty delegate means the image view cannot call back into this destroyed cell.
        imageView_->setDelegate(std::weak_ptr<AsyncImageViewDelegate>());
        imageView_->releaseImage();
    }
}

void PageNavigatorItem::resetWithFrame(const gfx::Rect& frame) {
    imageView_->setFrame(frame);
    setNeedsDisplay();
}

void PageNavigatorItem::setHighlighted(bool highlighted) {
    highlighted_ = highlighted;
    if (highlighted) {
        // Made once and reused; each highlight re-inserts it below the image so it shows as a
        // frame around it.
        if (!highlightView_) {
            highlightView_ = std::make_shared<ui::View>();
            highlightView_->setBackgroundColor(gfx::Color(23 / 255.0, 124 / 255.0, 250 / 255.0, 0.5));
            highlightView_->layer().setBorderWidth(1);
            highlightView_->layer().setBorderColor(gfx::Color(51 / 255.0, 104 / 255.0, 211 / 255.0, 0.7));
        }
        insertSubviewBelow(highlightView_, imageView_.get());
        setHighlightViewFrame();
        highlightView_->setHidden(false);
    } else if (highlightView_) {
        highlightView_->setHidden(true);
    }
}

void PageNavigatorItem::setHighlightViewFrame() {
    if (!highlightView_) return;
    // Example on a phone: image (19, 12, 70, 140) gives (15, 8, 78, 148).
    const double m = isTablet() ? 6 : 4;
    const gfx::Rect f = imageView_->frame();
    highlightView_->setFrame(gfx::Rect(f.origin.x - m, f.origin.y - m, f.size.width + 2 * m, f.size.height + 2 * m));
}

void PageNavigatorItem::pageNavigatorItemWillShown() {
    // Drops any earlier image first; path_ and page_ must already be set.
    imageView_->releaseImage();
    imageView_->loadImageWithPath(path_, page_, true, ImageLoader::kSizeThumbnail);
}

void PageNavigatorItem::pageNavigatorItemDidHidden() {
    imageView_->releaseImage();
    shadowView_->setHidden(true);
}

void PageNavigatorItem::asyncImageViewChangedImage(AsyncImageView& view, const gfx::ImagePtr& image) {
    // Calls for another view, or without an image, are ignored, and the cell keeps its default
    // layout.
    if (&view != imageView_.get() || !image) return;
    view.setOpaque(false);
    const gfx::Size size = image->size();
    const gfx::Rect frame = imageFrameForImageSize(size);
    view.setFrame(frame);
    gfx::Rect labelFrame = label_->frame();
    // The cell's bounds are 8 points wider than the thumbnail, so centring in them matches the
    // image's centring with its 4-point offset.
    labelFrame.origin.x = std::trunc((bounds().size.width - frame.size.width) * 0.5);
    labelFrame.origin.y = frame.origin.y + 1 + frame.size.height;
    labelFrame.size.width = frame.size.width;
    label_->setFrame(labelFrame);
    // Whether the page is tall or wide comes from the fitted size, and it sets the shadow's
    // height.
    const bool tall = fitSizeInSize(size, thumbnailSize()).height > fitSizeInSize(size, thumbnailSize()).width;
    shadowView_->setFrame(shadowFrameForImageFrame(frame, tall));
    shadowView_->setAlpha(0.4);
    shadowView_->setHidden(false);
    view.setOpaque(true);
    // The highlight follows the image's new frame.
    setHighlightViewFrame();
    setNeedsDisplay();
}

void PageNavigatorItem::touchesEnded(const ui::TouchSet& /*touches*/, ui::Event* /*event*/) {
    // Every touch end the cell receives is reported as a tap.
    if (delegate_) delegate_->itemWasTapped(*this);
}

}  // namespace korvane
