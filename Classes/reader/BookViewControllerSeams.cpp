// The reading screen's ad strip: made when the book opens, only when an ad setting of the
// reader is on; shown on the first and last pages by their settings, as read then.
#include "Mediator/AdView.h"
#include "core/Preferences.h"
#include "reader/BookViewController.h"

namespace korvane {

void BookViewController::initAdView() {
    if (!isViewLoaded() || !adStrip_.readSettings()) return;
    adStrip_.make(this);
    adStrip_.place(*view());
}

void BookViewController::releaseAdView() { adStrip_.release(); }

bool BookViewController::isAdEnabledOnFirstLastPages() const {
    return isAdEnabledOnFirstPage() || isAdEnabledOnLastPage();
}

bool BookViewController::isAdEnabledOnFirstPage() const { return adStrip_.isOn(Preferences::kShowAdOnFirstPageKey); }

bool BookViewController::isAdEnabledOnLastPage() const { return adStrip_.isOn(Preferences::kShowAdOnLastPageKey); }

void BookViewController::showAdView() {
    const std::shared_ptr<AdView>& strip = adView();
    if (!strip || !isAdEnabledOnFirstLastPages()) return;
    // Over the pages, which may have been laid above it since it was made.
    if (ui::View* parent = strip->superview()) parent->bringSubviewToFront(strip.get());
    strip->showAds();
}

void BookViewController::hideAdView() {
    if (adView() && isAdEnabledOnFirstLastPages()) adView()->hideAds();
}

}  // namespace korvane
