// The reader menu's ad banner: made on opening when "show_ad_on_menu" is on, placed right on
// top of the menu panel, paused while the menu is away.
#include "Mediator/AdView.h"
#include "core/DeviceUtils.h"
#include "core/Preferences.h"
#include "dialogs/TouchDetectionView.h"
#include "reader/BookViewMenuController.h"

namespace korvane {

namespace {
bool isPortrait(ui::InterfaceOrientation o) {
    return o == ui::InterfaceOrientation::Portrait || o == ui::InterfaceOrientation::PortraitUpsideDown;
}
}  // namespace

bool BookViewMenuController::isAdEnabled() { return Preferences::getBool("show_ad_on_menu"); }

void BookViewMenuController::initAdView() {
    if (!isAdEnabled() || !reader_) return;
    releaseAdView();
    ui::ViewController& presenter = reader_->readerViewController();
    const bool portrait = isPortrait(presenter.interfaceOrientation());
    // The menu's answers to the strip's open and close notices do nothing: no delegate.
    adView_ = AdView::make(isTablet() ? AdView::kTabletStrip : AdView::kPhoneStrip, AdView::kMediator, nullptr,
                           &presenter);
    adView_->setContentMode(ui::ContentMode::BottomRight);
    // Hidden and paused until shown: a strip that stays hidden (a phone in landscape) asks for
    // nothing when its configuration comes.
    adView_->hideAds();
    adView_->setAutoresizingMask(ui::kAutoresizingFlexibleLeftMargin | ui::kAutoresizingFlexibleTopMargin);
    adView_->setFrame(gfx::Rect(0, 0, adView_->frame().size.width, 0));
    layoutAdView();
    view()->addSubview(adView_);
    // showAds acts on a hidden strip only: it shows, resumes and refreshes.
    if (isTablet() || portrait) showAdView();
}

void BookViewMenuController::layoutAdView() {
    if (!adView_ || !viewMenuBase) return;
    const gfx::Size size = adView_->frame().size;
    const gfx::Rect base = viewMenuBase->frame();
    adView_->setFrame(gfx::Rect(base.size.width - size.width, base.origin.y - size.height, size.width, size.height));
}

void BookViewMenuController::showAdView() {
    if (!adView_) return;
    layoutAdView();
    // The strip places itself at the bottom of its superview; the menu wants it on the panel.
    adView_->showAds();
    layoutAdView();
}

void BookViewMenuController::hideAdView() {
    if (adView_) adView_->hideAds();
}

void BookViewMenuController::resumeAd() {
    if (adView_ && !adView_->isHidden()) {
        adView_->resume();
        adView_->refreshAd();
    }
}

void BookViewMenuController::pauseAd() {
    if (adView_) adView_->pause();
}

void BookViewMenuController::releaseAdView() {
    if (!adView_) return;
    adView_->cancelPreviousRequests();
    adView_->removeFromSuperview();
    adView_.reset();
}

}  // namespace korvane
