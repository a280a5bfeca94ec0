// The cover shelf's ad strip: made anew each time the cover mode shows (so a setting switched
// off meanwhile leaves none), raised two seconds later, released when the mode hides.
#include "Mediator/AdView.h"
#include "shelf/BookshelfViewController.h"

namespace korvane {

void BookshelfViewController::releaseAdView() { adStrip_.release(); }

void BookshelfViewController::showAds() {
    releaseAdView();
    if (!adStrip_.readSettings()) return;
    adStrip_.make(this);
    adStrip_.place(*view());
    adView()->showAdsAfterDelay(2.0);
}

void BookshelfViewController::hideAds() {
    if (adView()) adView()->hideAds();
    releaseAdView();
}

}  // namespace korvane
