// Background generation of page caches while the device is idle, and the banner that tells which
// book is being prepared.
#include <algorithm>

#include "Mediator/AdView.h"
#include "core/AppWindow.h"
#include "core/IdlingWindow.h"
#include "core/PathUtils.h"
#include "core/Preferences.h"
#include "engine/ImageCacheGenerator.h"
#include "fnd/Localization.h"
#include "fnd/Log.h"
#include "shelf/BookshelfFolderListViewController.h"
#include "shelf/BookshelfViewController.h"
#include "ui/Label.h"

namespace korvane {

// The generator's delegate. The worker asks it whether it may go on: it reads the two atomic
// values the screen writes on the main thread. Its main-thread reports go to the screen while
// the screen keeps it; the screen lets go of it (and the generator of it) before it goes.
class BookshelfViewController::CacheGenerationControl : public ImageCacheGeneratorDelegate {
public:
    // The control gets the screen's own shared atomics, so the worker still reads live values
    // after the screen lets go of this control.
    CacheGenerationControl(BookshelfViewController* owner, std::shared_ptr<std::atomic<bool>> idle,
                           std::shared_ptr<std::atomic<int>> suspended)
        : owner_(owner), idle_(std::move(idle)), suspended_(std::move(suspended)) {}
    // stopAutoGenerationCache calls this so that later reports from the generator stop here and
    // never reach the screen.
    void detach() { owner_ = nullptr; }

    // Runs on the worker thread and reads only the atomics, never owner_, so it still answers
    // after detach. It is true only while the window is idle and no suspension is outstanding.
    bool shouldCacheGeneratorContinue() override { return idle_->load() && suspended_->load() == 0; }
    void progress(const std::string& path, int page, int totalPages) override {
        if (owner_) owner_->progress(path, page, totalPages);
    }
    void finishCacheGeneration() override {
        if (owner_) owner_->finishCacheGeneration();
    }
    void finishGeneratingAllCache() override {
        if (owner_) owner_->finishGeneratingAllCache();
    }

private:
    // Not owned; cleared by detach.
    BookshelfViewController* owner_;
    std::shared_ptr<std::atomic<bool>> idle_;
    std::shared_ptr<std::atomic<int>> suspended_;
};

// ---- arithmetic ----

gfx::Rect BookshelfViewController::progressHUDFrame(const gfx::Rect& viewBounds, std::optional<gfx::Size> textSize,
                                                    std::optional<double> adStripHeight) {
    // Example: text 100 x 14 in bounds 320 x 480 gives width 120 and height 20, so the frame is
    // (196, 456, 120, 20). An ad strip 50 high moves y to 480 - 50 - 20 - 4 = 406.
    double width = textSize ? textSize->width + 20 : 20;
    const double height = textSize ? textSize->height + 6 : 6;
    const double w = viewBounds.size.width, h = viewBounds.size.height;
    // The clamp keeps a 4-point margin on both sides, because x then comes to w - (w - 8) - 4 = 4.
    if (width >= w - 8) width = w - 8;
    gfx::Rect frame(w - width - 4, h - height - 4, width, height);
    // Only y changes, so the banner sits 4 points above the strip's top.
    if (adStripHeight) frame.origin.y = h - *adStripHeight - height - 4;
    return frame;
}

std::string BookshelfViewController::progressText(const std::string& path, int page, int totalPages) {
    // page is zero-based, so page 0 of 12 reads "1/12".
    return fnd::format(fnd::LF("Optimizing %@ %d/%d").c_str(), getTitleFromPath(path).c_str(), page + 1, totalPages);
}

// ---- generation control ----

void BookshelfViewController::refreshWindowIdle() {
    // Without an IdlingWindow the screen counts as not idle, which holds the generation.
    auto window = std::dynamic_pointer_cast<IdlingWindow>(getAppWindow());
    windowIdle_->store(window && window->isIdling());
}

void BookshelfViewController::startAutoGenerationCache() {
    // Any earlier generator is cancelled and its control detached first, so at most one generator
    // reports to the screen.
    stopAutoGenerationCache();
    cacheControl_ = std::make_shared<CacheGenerationControl>(this, windowIdle_, suspendCount_);
    imageCacheGenerator_ = ImageCacheGenerator::create();
    imageCacheGenerator_->setDelegate(cacheControl_);
    // A fresh generator starts with no holds, and suspensions left from before are dropped.
    suspendCount_->store(0);
    refreshWindowIdle();
    // The generator is always made, but it works through the documents folder only when the
    // preference is on.
    if (Preferences::getBool("auto_generation_cache"))
        imageCacheGenerator_->startGeneratingCacheInDirectory(getDocumentsPath(), true);
}

void BookshelfViewController::stopAutoGenerationCache() {
    if (imageCacheGenerator_) {
        // Clearing the delegate before cancelling keeps the cancelled generator from reporting
        // through this control.
        imageCacheGenerator_->setDelegate({});
        imageCacheGenerator_->cancel();
    }
    if (cacheControl_) cacheControl_->detach();
    imageCacheGenerator_.reset();
    cacheControl_.reset();
}

void BookshelfViewController::suspendGeneratingCache() {
    // Suspensions nest: the worker goes on only once every suspend has been matched by a resume.
    suspendCount_->fetch_add(1);
    if (imageCacheGenerator_) imageCacheGenerator_->suspend();
}

void BookshelfViewController::resumeGeneratingCache() {
    // The count never drops below zero, so an unmatched resume, such as one after a restart reset
    // the count, leaves it at zero.
    if (suspendCount_->load() >= 1) suspendCount_->fetch_sub(1);
    // The idle flag is read again, so the worker's check sees the window's current state once it
    // resumes.
    refreshWindowIdle();
    // The generator is told to resume even while other suspensions remain, but
    // shouldCacheGeneratorContinue stays false until the count is zero.
    if (imageCacheGenerator_) imageCacheGenerator_->resume();
}

bool BookshelfViewController::shouldCacheGeneratorContinue() const {
    return windowIdle_->load() && suspendCount_->load() == 0;
}

void BookshelfViewController::notificationIdling() {
    windowIdle_->store(true);
    if (imageCacheGenerator_) imageCacheGenerator_->resume();
}

void BookshelfViewController::notificationActive() {
    // Activity holds the worker through the flag, and the banner hides at once.
    windowIdle_->store(false);
    hideProgressOfCacheGeneration();
}

void BookshelfViewController::finishGeneratingAllCache() { hideProgressOfCacheGeneration(); }

// ---- the banner ----

void BookshelfViewController::createProgressBarOfCacheGeneration() {
    // The banner starts hidden and zero-sized; progress shows it and adjustProgressHUDFrameForAds
    // sizes it. Touches pass through it to the shelf.
    progressHUD_ = std::make_shared<ui::View>(gfx::Rect());
    progressHUD_->setAutoresizingMask(ui::kAutoresizingFlexibleRightMargin | ui::kAutoresizingFlexibleTopMargin);
    progressHUD_->setBackgroundColor(gfx::Color::white(0.25, 0.64));
    progressHUD_->setUserInteractionEnabled(false);
    progressHUD_->setHidden(true);
    progressLabel_ = std::make_shared<ui::Label>(gfx::Rect());
    progressLabel_->setAutoresizingMask(ui::kAutoresizingFlexibleWidth | ui::kAutoresizingFlexibleHeight);
    progressLabel_->setTextColor(gfx::Color::whiteColor());
    progressLabel_->setBackgroundColor(gfx::Color::clear());
    progressLabel_->setTextAlignment(gfx::TextAlignment::Center);
    progressLabel_->setBaselineAdjustment(ui::BaselineAdjustment::AlignCenters);
    progressLabel_->setLineBreakMode(gfx::LineBreakMode::MiddleTruncation);
    progressLabel_->setFont(gfx::Font::named("Helvetica-Bold", 12));
    progressLabel_->setShadowColor(gfx::Color::white(0.25, 1));
    progressLabel_->setShadowOffset(gfx::Size(0, 1));
    progressHUD_->addSubview(progressLabel_);
    // The banner is made only on the first report and sits on the screen's root view.
    view()->addSubview(progressHUD_);
    adjustProgressHUDFrameForAds();
}

void BookshelfViewController::releaseProgressBarOfCacheGeneration() {
    if (progressLabel_) progressLabel_->removeFromSuperview();
    if (progressHUD_) progressHUD_->removeFromSuperview();
    progressLabel_.reset();
    progressHUD_.reset();
}

void BookshelfViewController::progress(const std::string& path, int page, int totalPages) {
    // Reports that come before the view is loaded are dropped.
    if (!isViewLoaded()) return;
    if (!Preferences::getBool("show_progress_of_cache_generation")) {
        // With the setting off the banner only hides; its text still updates below.
        if (progressHUD_) progressHUD_->setHidden(true);
    } else {
        if (!progressHUD_) createProgressBarOfCacheGeneration();
        progressHUD_->setHidden(false);
        progressHUD_->setAlpha(1.0);
        // Each report shows the banner five seconds more, then it fades.
        std::weak_ptr<ui::View> banner = progressHUD_;
        ui::View::animate(kProgressFadeDuration, kProgressFadeDelay, ui::kAnimationOptionBeginFromCurrentState, [banner] {
            if (auto b = banner.lock()) b->setAlpha(0);
        });
        // The banner is brought to the front so that views added later do not cover it.
        view()->bringSubviewToFront(progressHUD_.get());
    }
    if (progressLabel_) progressLabel_->setText(progressText(path, page, totalPages));
    adjustProgressHUDFrameForAds();
}

void BookshelfViewController::adjustProgressHUDFrameForAds() {
    // There is nothing to size until the banner has been made.
    if (!progressHUD_ || !progressLabel_) return;
    std::optional<gfx::Size> text;
    // Empty text leaves the minimum 20 x 6 frame.
    if (!progressLabel_->text().empty()) {
        const gfx::Size s = gfx::measureLine(progressLabel_->text(), progressLabel_->font());
        text = s;
    }
    // The ad strip of the current mode, while it shows, lifts the banner above itself.
    std::optional<double> strip;
    // In list mode the list's ad strip counts; otherwise the cover shelf's strip does.
    const AdView* ad = listType_ == kListTypeList && detailList_ ? detailList_->adView().get() : adView().get();
    if (ad && !ad->isHidden()) strip = ad->frame().size.height;
    const gfx::Rect frame = progressHUDFrame(view()->bounds(), text, strip);
    progressHUD_->setFrame(frame);
    // A radius of half the height rounds both ends fully.
    progressHUD_->layer().setCornerRadius(frame.size.height / 2);
}

void BookshelfViewController::hideProgressOfCacheGeneration() {
    // The banner is hidden, not released, so the next report shows it again at full alpha.
    if (progressHUD_) progressHUD_->setHidden(true);
}

}  // namespace korvane
