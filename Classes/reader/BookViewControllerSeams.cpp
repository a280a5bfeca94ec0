// The reading screen's ad strip: made when the book opens, only when an ad setting of the
// reader is on; shown on the first and last pages by their settings.
#include "Mediator/AdView.h"
#include "core/DeviceUtils.h"
#include "reader/BookViewController.h"

namespace korvane {

void BookViewController::initAdView() {
    if (!isAdEnabled() || !isViewLoaded()) return;
    // The reader's answers to the strip's open and close notices do nothing: no delegate.
    adView_ = AdView::make(isTablet() ? AdView::kTabletStrip : AdView::kPhoneStrip, AdView::kMediator, nullptr, this);
    adView_->setContentMode(ui::ContentMode::BottomRight);
    adView_->setAutoresizingMask(ui::kAutoresizingFlexibleLeftMargin | ui::kAutoresizingFlexibleTopMargin);
    // Anchored at the view's bottom-right corner: the strip keeps that corner as it takes its
    // banner's size (at the origin a banner would land above and left of the screen).
    const gfx::Size bounds = view()->bounds().size;
    adView_->setFrame(gfx::Rect(bounds.width - adView_->frame().size.width, bounds.height - adView_->frame().size.height,
                                adView_->frame().size.width, adView_->frame().size.height));
    view()->addSubview(adView_);
    adView_->hideAds();
}

void BookViewController::releaseAdView() {
    if (!adView_) return;
    adView_->cancelPreviousRequests();
    adView_->removeFromSuperview();
    adView_.reset();
}

void BookViewController::showAdView() {
    if (!adView_ || !isAdEnabledOnFirstLastPages()) return;
    // Over the pages, which may have been laid above it since it was made.
    if (ui::View* parent = adView_->superview()) parent->bringSubviewToFront(adView_.get());
    adView_->showAds();
}

void BookViewController::hideAdView() {
    if (adView_ && isAdEnabledOnFirstLastPages()) adView_->hideAds();
}

}  // namespace korvane
