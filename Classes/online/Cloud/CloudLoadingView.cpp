/*
 * Draws the busy overlay for the Cloud screens. The view covers the whole window, is transparent
 * and ignores touches; drawRect paints only a translucent rounded box centred in it.
 * layoutSubviews places the indicator (or an image in the same spot) above the box centre and the
 * title along its bottom. show attaches the view to the key window and starts the indicator;
 * dismissAnimated fades it out and then calls finishDismiss, which stops the indicator and
 * detaches the view.
 */
#include "online/Cloud/CloudLoadingView.h"

#include <cmath>
#include <numbers>

#include "ui/Window.h"

namespace korvane {

CloudLoadingView::CloudLoadingView(std::optional<std::string> title) {
    ui::Window* key = ui::Application::shared().keyWindow();
    // Without a key window yet, the frame falls back to 320 by 480 points; show resizes it later
    // anyway.
    setFrame(key ? key->frame() : gfx::Rect(0, 0, 320, 480));
    setOpaque(false);
    setBackgroundColor(gfx::Color::clear());
    // Touches pass through to the screen underneath, so the overlay alone never blocks input.
    setUserInteractionEnabled(false);
    setAutoresizingMask(ui::kAutoresizingFlexibleWidth | ui::kAutoresizingFlexibleHeight);
    activityIndicator_ = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::WhiteLarge);
    titleLabel_ = std::make_shared<ui::Label>();
    titleLabel_->setText(title.value_or(""));
    titleLabel_->setTextColor(gfx::Color::whiteColor());
    titleLabel_->setBackgroundColor(gfx::Color::clear());
    titleLabel_->setTextAlignment(gfx::TextAlignment::Center);
    titleLabel_->setFont(gfx::Font::boldSystemFont(16));
    imageView_ = std::make_shared<ui::ImageView>();
    imageView_->setHidden(true);
    addSubview(activityIndicator_);
    addSubview(imageView_);
    addSubview(titleLabel_);
}

gfx::Rect CloudLoadingView::beveledBoxFrame() const {
    const gfx::Rect b = bounds();
    // Example: bounds of 320 by 480 give a box at (80, 160), size 160 by 160. Rounding keeps the
    // box on whole points.
    return gfx::Rect(std::round(b.midX() - kBoxSize / 2), std::round(b.midY() - kBoxSize / 2), kBoxSize, kBoxSize);
}

void CloudLoadingView::setImage(gfx::ImagePtr image) {
    // A null image brings the indicator back into view; a real image hides and stops it.
    hasImage_ = image != nullptr;
    imageView_->setImage(ui::StretchableImage(image));
    imageView_->setHidden(!hasImage_);
    activityIndicator_->setHidden(hasImage_);
    if (hasImage_) activityIndicator_->stopAnimating();
    setNeedsLayout();
}

// Portrait and any other orientation not listed use no rotation; the other three turn the view by
// a half or quarter turn.
void CloudLoadingView::setOrientation(ui::InterfaceOrientation orientation) {
    orientation_ = orientation;
    double angle = 0;
    switch (orientation) {
        case ui::InterfaceOrientation::PortraitUpsideDown: angle = std::numbers::pi; break;
        case ui::InterfaceOrientation::LandscapeLeft: angle = -std::numbers::pi / 2; break;
        case ui::InterfaceOrientation::LandscapeRight: angle = std::numbers::pi / 2; break;
        default: break;
    }
    setTransform(gfx::AffineTransform::makeRotation(angle));
}

void CloudLoadingView::drawRect(gfx::Context& context, const gfx::Rect&) {
    // Black at about half opacity (128/255); everything outside the box stays clear.
    context.setFillColor(gfx::Color(0, 0, 0, 128.0 / 255.0));
    context.beginPath();
    context.addRoundedRect(beveledBoxFrame(), kCornerRadius);
    context.fillPath();
}

void CloudLoadingView::layoutSubviews() {
    const gfx::Rect box = beveledBoxFrame();
    // The indicator sits 10 points above the box centre to leave room for the title below it.
    const gfx::Point middle(box.midX(), box.midY() - 10);
    const gfx::Size indicator = activityIndicator_->bounds().size;
    activityIndicator_->setFrame(gfx::Rect(middle.x - indicator.width / 2, middle.y - indicator.height / 2,
                                           indicator.width, indicator.height));
    // The image view takes the indicator's frame, so either one appears in the same place.
    imageView_->setFrame(activityIndicator_->frame());
    const double lineHeight = 22;
    // The title is a 22-point line inset 10 points from the sides and bottom. Example: a box at
    // (80, 160) gives a title rect of (90, 288, 140, 22).
    titleLabel_->setFrame(gfx::Rect(box.origin.x + 10, box.maxY() - 10 - lineHeight, box.size.width - 20, lineHeight));
}

void CloudLoadingView::show() {
    // An image, when set, replaces the spinner, so the spinner is not started in that case.
    if (!hasImage_) activityIndicator_->startAnimating();
    ui::Window* key = ui::Application::shared().keyWindow();
    // With no key window the view is not attached; the indicator still runs.
    if (!key) return;
    setFrame(key->bounds());
    key->addSubview(sharedFromThis());
}

void CloudLoadingView::dismissAnimated(bool animated) {
    if (!animated) {
        finishDismiss();
        return;
    }
    std::weak_ptr<ui::View> weak = weak_from_this();
    // The completion captures the view weakly, so a view destroyed during the 0.8-second fade is
    // not touched.
    ui::View::animate(kFadeDuration, [this] { setAlpha(0); }, [weak](bool) {
        if (auto self = weak.lock()) static_cast<CloudLoadingView&>(*self).finishDismiss();
    });
}

void CloudLoadingView::finishDismiss() {
    activityIndicator_->stopAnimating();
    removeFromSuperview();
}

}  // namespace korvane
