// The tablet browser's ad strip in the bottom-right corner of the tray: kept while the browser
// comes and goes (hidden while away, shown five seconds after each coming back and after each
// switch of list tab or step in the history), dropped when its setting is found off.
#include "Mediator/AdView.h"
#include "online/WebBrowserViewController.h"

namespace korvane {

void WebBrowserViewController::updateAdView() {
    if (!adStrip_.readSettings()) releaseAdView();
    else if (!adView() && trayView_ && adStrip_.make(this)) adStrip_.place(*trayView_);
}

void WebBrowserViewController::releaseAdView() { adStrip_.release(); }

void WebBrowserViewController::hideAndShowAds() {
    if (!adView()) return;
    adView()->hideAds();
    adView()->showAdsAfterDelay(5.0);
}

}  // namespace korvane
