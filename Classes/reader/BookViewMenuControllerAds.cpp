// The reader menu's ad banner: made on opening when the menu's ad setting is on, placed right
// on top of the menu panel, paused while the menu is away.
#include "Mediator/AdView.h"
#include "core/DeviceUtils.h"
#include "dialogs/TouchDetectionView.h"
#include "reader/BookViewMenuController.h"

namespace korvane {

namespace {
bool isPortrait(ui::InterfaceOrientation o) {
    return o == ui::InterfaceOrientation::Portrait || o == ui::InterfaceOrientation::PortraitUpsideDown;
}
}  // namespace

void BookViewMenuController::initAdView() {
    if (!reader_ || !adStrip_.readSettings()) return;
    ui::ViewController& presenter = reader_->readerViewController();
    const bool portrait = isPortrait(presenter.interfaceOrientation());
    adStrip_.make(&presenter);
    const std::shared_ptr<AdView>& strip = adView();
    strip->setFrame(gfx::Rect(0, 0, strip->frame().size.width, 0));
    layoutAdView();
    adStrip_.place(*view());
    // showAds acts on a hidden strip only: it shows, resumes and refreshes.
    if (isTablet() || portrait) showAdView();
}

void BookViewMenuController::layoutAdView() {
    if (!adView() || !viewMenuBase) return;
    const gfx::Size size = adView()->frame().size;
    const gfx::Rect base = viewMenuBase->frame();
    adView()->setFrame(gfx::Rect(base.size.width - size.width, base.origin.y - size.height, size.width, size.height));
}

void BookViewMenuController::showAdView() {
    if (!adView()) return;
    layoutAdView();
    // The strip places itself at the bottom of its superview; the menu wants it on the panel.
    adView()->showAds();
    layoutAdView();
}

void BookViewMenuController::hideAdView() {
    if (adView()) adView()->hideAds();
}

void BookViewMenuController::resumeAd() {
    if (adView() && !adView()->isHidden()) {
        adView()->resume();
        adView()->refreshAd();
    }
}

void BookViewMenuController::pauseAd() {
    if (adView()) adView()->pause();
}

void BookViewMenuController::releaseAdView() { adStrip_.release(); }

}  // namespace korvane
