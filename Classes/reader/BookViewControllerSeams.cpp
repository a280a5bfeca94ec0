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
    adView_->setFrame(gfx::Rect(gfx::Point(0, 0), adView_->frame().size));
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
    if (adView_ && isAdEnabledOnFirstLastPages()) adView_->showAds();
}

void BookViewController::hideAdView() {
    if (adView_ && isAdEnabledOnFirstLastPages()) adView_->hideAds();
}

}  // namespace korvane
