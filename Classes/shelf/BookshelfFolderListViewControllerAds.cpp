// The file list's ad strip: made anew each time the list shows and leaves editing, raised two
// seconds later, released when the list hides or starts editing.
#include "Mediator/AdView.h"
#include "shelf/BookshelfFolderListViewController.h"

namespace korvane {

bool BookshelfFolderListViewController::isAdEnabled() { return allowEdit_ && adStrip_.readSettings(); }

void BookshelfFolderListViewController::releaseAdView() { adStrip_.release(); }

void BookshelfFolderListViewController::showAds() {
    releaseAdView();
    if (!tableView_ || !isAdEnabled()) return;
    adStrip_.make(parentController_ ? parentController_ : this);
    adStrip_.place(*view());
    adView()->showAdsAfterDelay(2.0);
}

void BookshelfFolderListViewController::hideAds() {
    if (adView()) adView()->hideAds();
    releaseAdView();
}

}  // namespace korvane
