// Page turning on the reading screen: one step forward or back by the pages in view with the
// chosen effect, runs of turns after a long swipe, a one-page turn after a drag, and how the
// page slots are settled when the animations end.
#include <algorithm>
#include <cmath>

#include "core/ContentInfo.h"
#include "core/DeviceUtils.h"
#include "core/StringUtils.h"
#include "core/Preferences.h"
#include "engine/AsyncImageView.h"
#include "engine/ImageLoader.h"
#include "engine/PagePool.h"
#include "engine/PagePreviews.h"
#include "fnd/Clock.h"
#include "fnd/Log.h"
#include "fnd/RunLoop.h"
#include "reader/BookViewController.h"
#include "reader/PageTransitionFadeDoublePage.h"
#include "reader/PageTransitionFadeSinglePage.h"
#include "reader/PageTransitionFlipDoublePage.h"
#include "reader/PageTransitionFlipSinglePage.h"
#include "reader/PageTransitionSlideDoublePage.h"
#include "reader/PageTransitionSlideSinglePage.h"
#include "reader/PageTransitionView.h"
#include "reader/PageTrayView.h"
#include "reader/TouchDetectionScrollView.h"

namespace korvane {

namespace {

// The thumbnails the next quick taps either way show as previews (n pages in view), decoded
// ahead off the main thread.
void keepPreviewsNear(const std::string& path, int page, int n, int pages) {
    PagePreviews::keep(path, page, page - 2 * n, std::min(pages - 1, page + 3 * n - 1));
}

// Classes of transition, to tell whether a new one may follow the running ones.
enum TransitionKind : int { kFlipSingle, kFlipDouble, kFadeSingle, kFadeDouble, kSlideSingle, kSlideDouble };

constexpr double kFillPagePoolDelay = 0.1;
constexpr double kTurningInterval = 0.125;
constexpr double kDragThreshold = 20;

}  // namespace

// ---- animation codes ----

int BookViewController::flipSingleAnimation(bool vertical, int direction, bool forward) {
    if (vertical) return forward ? 5 : 4;
    if (direction == 0) return forward ? 1 : 0;
    return forward ? 2 : 3;
}

int BookViewController::flipDoubleAnimation(bool vertical, int direction, bool forward) {
    if (vertical) return forward ? 3 : 2;
    if (direction == 0) return forward ? 1 : 0;
    return forward ? 0 : 1;
}

int BookViewController::fadeSlideAnimation(int direction, bool forward) {
    if (direction == 0) return forward ? 1 : 3;
    return forward ? 0 : 2;
}

// ---- steps ----

void BookViewController::nextPage() { nextPage(numberOfPagesInView(), false); }

void BookViewController::prevPage() { prevPage(numberOfPagesInView(), false); }

void BookViewController::nextPage(int n, bool /*slide*/) {
    if (!isOpened_) return;
    if (currentPage_ < numberOfPages() - n) {
        hideAdView();
        closePopupMenus();
        if (isLoadingCurrentPage()) return;
        saveNote();
        clearSearchMarker();
        cancelFillPagePool();
        endZoom();
        setStartingScrollPosition();
        turnWithEffect(true, n);
        showPageHUD();
        timeTurnedPage_ = fnd::sharedClock()->now();
    } else {
        showLastPageMenu();
        if (isAdEnabledOnLastPage()) showAdView();
    }
}

void BookViewController::prevPage(int n, bool /*slide*/) {
    if (!isOpened_) return;
    if (currentPage_ > 0) {
        hideAdView();
        closePopupMenus();
        if (isLoadingCurrentPage()) return;
        saveNote();
        clearSearchMarker();
        cancelFillPagePool();
        endZoom();
        setStartingScrollPosition();
        turnWithEffect(false, n);
        showPageHUD();
    } else {
        showFirstPageMenu();
        if (isAdEnabledOnFirstPage()) showAdView();
    }
}

void BookViewController::turnWithEffect(bool forward, int n) {
    switch (Preferences::getInteger("page_turn_effect")) {
    case kEffectNone: forward ? nextPageWithNoTransition(n) : prevPageWithNoTransition(n); break;
    case kEffectFlip: forward ? nextPageWithFlipTransition(n) : prevPageWithFlipTransition(n); break;
    case kEffectFade: forward ? nextPageWithFadeOrSlide(n, false) : prevPageWithFadeOrSlide(n, false); break;
    case kEffectSlide: forward ? nextPageWithFadeOrSlide(n, true) : prevPageWithFadeOrSlide(n, true); break;
    default: break;  // an unknown effect turns nothing
    }
    if (contentInfo_) keepPreviewsNear(contentInfo_->path(), currentPage_, numberOfPagesInView(), numberOfPages());
}

bool BookViewController::isLoadingCurrentPage() const {
    if (!contentInfo_) return false;
    for (int i = 0; i < numberOfPagesInView(); ++i) {
        const auto& slot = currentPageTray_[i];
        if (!slot || !slot->contentView()) continue;
        const auto& content = slot->contentView();
        if (content->path().empty() || content->page() < 0 || content->page() >= numberOfPages()) continue;
        // A view keeps the old page's image while the new one comes; the preview of its own page
        // is that page.
        if (!slot->loadedImage() || (content->loading() && !content->showsPreview())) return true;
    }
    return false;
}

// From the cover alone, a two-page step lands on pages 1 and 2: one page less. A one-page step
// from the cover already does (the cover alone is a view of its own).
int BookViewController::frontCoverAdjust() const {
    if (numberOfPagesInView() == 2 && startWithFrontCover() && currentPage_ == 0 && currentPageTray_[1] &&
        currentPageTray_[1]->page() == 0 && !currentPageTray_[1]->path().empty())
        return -1;
    return 0;
}

bool BookViewController::transitionBusy() const {
    return transitionView_ && !transitionView_->pageLayers().empty();
}

bool BookViewController::isThumbnail(const std::shared_ptr<AsyncImageView>& view) {
    return view && view->imageSize() == ImageLoader::kSizeThumbnail;
}

std::shared_ptr<AsyncImageView> BookViewController::fetchPage(int page) {
    if (!contentInfo_ || page < 0 || page >= numberOfPages()) return nullptr;
    const std::string& path = contentInfo_->path();
    const bool busy = transitionBusy();
    if (!busy) {
        if (auto pooled = takeFromPool(page)) return pooled;
    }
    auto view = std::make_shared<AsyncImageView>(leafFrame());
    view->setDelegate(selfAsImageDelegate());
    if (busy) view->loadImageWithPath(path, page, true, ImageLoader::kSizeThumbnail);
    else view->loadPageWithPreview(path, page);
    return view;
}

std::shared_ptr<AsyncImageView> BookViewController::leafImage(int page, bool thumbnail) {
    auto view = std::make_shared<AsyncImageView>(leafFrame());
    view->setShowIndicator(false);
    if (!contentInfo_ || page < 0 || page >= numberOfPages()) return view;
    if (thumbnail) view->loadImageWithPath(contentInfo_->path(), page, true, ImageLoader::kSizeThumbnail);
    else view->loadPageWithPreview(contentInfo_->path(), page);
    return view;
}

std::shared_ptr<AsyncImageView> BookViewController::fullSizeView(int page) {
    if (!contentInfo_ || page < 0 || page >= numberOfPages()) return nullptr;
    if (auto pooled = takeFromPool(page)) return pooled;
    auto view = std::make_shared<AsyncImageView>(leafFrame());
    view->setDelegate(selfAsImageDelegate());
    view->loadPageWithPreview(contentInfo_->path(), page);
    return view;
}

std::shared_ptr<AsyncImageView> BookViewController::takeFromPool(int page) {
    if (!pagePool_ || !contentInfo_) return nullptr;
    auto view = pagePool_->popPage(contentInfo_->path(), page);
    // A pooled view stays listed after it was taken; one that was taken, shown and replaced
    // before its image came had its load cancelled: it is asked again. One whose page is still
    // on its way shows the page's thumbnail meanwhile.
    if (view && view->needsReload()) view->loadPageWithPreview(contentInfo_->path(), page);
    if (view) view->setDelegate(selfAsImageDelegate());
    return view;
}

// The slot's own image when it shows the page (in full, its preview while the page comes, or,
// while turns run, its thumbnail): nothing is read or decoded on the turn, and the leaf takes
// the scaled copy the slot's view already drew. Otherwise the page in full, or its thumbnail
// while turns run.
std::shared_ptr<AsyncImageView> BookViewController::leafOfSlot(int slot, int page) {
    const bool busy = transitionBusy();
    const auto& tray = currentPageTray_[slot];
    const std::shared_ptr<AsyncImageView> shown = tray ? tray->contentView() : nullptr;
    if (!contentInfo_ || !shown || !shown->image() || (shown->loading() && !shown->showsPreview()) ||
        shown->page() != page || !(shown->imageSize() == ImageLoader::kSizeFullPage || (busy && isThumbnail(shown))) ||
        !isEqualToPath(shown->path(), contentInfo_->path()))
        return leafImage(page, busy);
    auto view = std::make_shared<AsyncImageView>(leafFrame());
    view->setShowIndicator(false);
    view->setLoadedImage(contentInfo_->path(), page, shown->imageSize(), shown->image());
    return view;
}

gfx::Rect BookViewController::leafFrame() const { return gfx::Rect(gfx::Point(), sizeContentArea()); }

// Frames a leaf as slot i frames its content, in the transition view's coordinates.
void BookViewController::layoutLeafAsSlot(const std::shared_ptr<AsyncImageView>& leaf, int slot) {
    auto& tray = currentPageTray_[slot];
    if (!leaf || !tray) return;
    PageTrayView::layoutContentView(*leaf, tray->contentPosition(), tray->bounds().size);
    if (transitionView_) leaf->setFrame(tray->convertRectTo(leaf->frame(), transitionView_.get()));
}

void BookViewController::setSlotPage(int slot, int page) {
    if (auto view = fetchPage(page))
        placeInSlot(slot, view);
    else
        emptySlot(slot);
}

// ---- no effect ----

void BookViewController::nextPageWithNoTransition(int n) {
    const int adjust = n >= 2 ? frontCoverAdjust() : 0;
    const int first = n == 1 ? currentPage_ + 1 : currentPage_ + n + adjust;
    for (int i = 0; i < numberOfPagesInView(); ++i) setSlotPage(i, first + i);
    currentPage_ = first;
    didFinishPageTurningTransition();
    didFinishChangingPageImage();
}

void BookViewController::prevPageWithNoTransition(int n) {
    for (int i = 0; i < numberOfPagesInView(); ++i) setSlotPage(i, currentPage_ - n + i);
    currentPage_ = std::max(0, currentPage_ - n);
    didFinishPageTurningTransition();
    didFinishChangingPageImage();
}

// ---- flip ----

void BookViewController::nextPageWithFlipTransition(int n) {
    const int adjust = n >= 2 ? frontCoverAdjust() : 0;
    const bool vertical = isVertical();
    const int direction = pageDirection();
    if (n >= 2 && numberOfPagesInView() == 2) {
        const int base = currentPage_ + adjust;
        setSlotPage(1, base + 3);
        auto front = leafImage(base + 1, true);
        auto back = leafImage(base + 2, true);
        layoutLeafAsSlot(front, 1);
        layoutLeafAsSlot(back, 1);
        startTransition(std::make_shared<PageTransitionFlipDoublePage>(front, back,
                                                                       flipDoubleAnimation(vertical, direction, true)),
                        kFlipDouble, flipDoubleAnimation(vertical, direction, true));
    } else {
        auto leaf = leafImage(currentPage_, true);
        layoutLeafAsSlot(leaf, 0);
        setSlotPage(0, currentPage_ + 1);
        if (numberOfPagesInView() == 2) setSlotPage(1, currentPage_ + 2);
        const int code = flipSingleAnimation(vertical, direction, true);
        startTransition(std::make_shared<PageTransitionFlipSinglePage>(leaf, code), kFlipSingle, code);
    }
    currentPage_ += n + adjust;
}

void BookViewController::prevPageWithFlipTransition(int n) {
    const bool vertical = isVertical();
    const int direction = pageDirection();
    if (n >= 2 && numberOfPagesInView() == 2) {
        setSlotPage(0, currentPage_ - 2);
        auto front = leafImage(currentPage_, true);
        auto back = leafImage(currentPage_ - 1, true);
        layoutLeafAsSlot(front, 0);
        layoutLeafAsSlot(back, 1);
        const int code = flipDoubleAnimation(vertical, direction, false);
        startTransition(std::make_shared<PageTransitionFlipDoublePage>(front, back, code), kFlipDouble, code);
    } else {
        auto leaf = fetchPage(currentPage_ - 1);
        if (!leaf) leaf = leafImage(-1, true);
        leaf->setFrame(leafFrame());
        layoutLeafAsSlot(leaf, 0);
        const int code = flipSingleAnimation(vertical, direction, false);
        startTransition(std::make_shared<PageTransitionFlipSinglePage>(leaf, code), kFlipSingle, code);
    }
    currentPage_ = std::max(0, currentPage_ - n);
}

// ---- fade and slide ----

void BookViewController::nextPageWithFadeOrSlide(int n, bool slide) {
    const int adjust = n >= 2 ? frontCoverAdjust() : 0;
    const int inView = numberOfPagesInView();
    // The leaving images first: fetching the new pages may take the old ones' views.
    std::array<std::shared_ptr<AsyncImageView>, 2> leaving;
    for (int i = 0; i < inView; ++i) {
        const int page = currentPage_ + adjust + i;
        leaving[i] = leafOfSlot(i, page);
        if (page < 0 || page >= numberOfPages()) leaving[i] = leafImage(-1, true);
        layoutLeafAsSlot(leaving[i], i);
    }
    const int first = n == 1 ? currentPage_ + 1 : currentPage_ + n + adjust;
    for (int i = 0; i < inView; ++i) setSlotPage(i, first + i);
    const int code = fadeSlideAnimation(pageDirection(), true);
    if (n >= 2 && inView == 2) {
        if (slide)
            startTransition(std::make_shared<PageTransitionSlideDoublePage>(leaving[0], leaving[1], code),
                            kSlideDouble, code);
        else
            startTransition(std::make_shared<PageTransitionFadeDoublePage>(leaving[0], leaving[1], code), kFadeDouble,
                            code);
    } else if (slide) {
        startTransition(std::make_shared<PageTransitionSlideSinglePage>(leaving[0], code), kSlideSingle, code);
    } else {
        startTransition(std::make_shared<PageTransitionFadeSinglePage>(leaving[0], code), kFadeSingle, code);
    }
    currentPage_ += n + adjust;
}

void BookViewController::prevPageWithFadeOrSlide(int n, bool slide) {
    const int inView = numberOfPagesInView();
    std::array<std::shared_ptr<AsyncImageView>, 2> coming;
    for (int i = 0; i < inView; ++i) {
        coming[i] = fetchPage(currentPage_ - n + i);
        if (!coming[i]) coming[i] = leafImage(-1, true);
        coming[i]->setFrame(leafFrame());
        layoutLeafAsSlot(coming[i], i);
    }
    const int code = fadeSlideAnimation(pageDirection(), false);
    if (n >= 2 && inView == 2) {
        if (slide)
            startTransition(std::make_shared<PageTransitionSlideDoublePage>(coming[0], coming[1], code), kSlideDouble,
                            code);
        else
            startTransition(std::make_shared<PageTransitionFadeDoublePage>(coming[0], coming[1], code), kFadeDouble,
                            code);
    } else if (slide) {
        startTransition(std::make_shared<PageTransitionSlideSinglePage>(coming[0], code), kSlideSingle, code);
    } else {
        startTransition(std::make_shared<PageTransitionFadeSinglePage>(coming[0], code), kFadeSingle, code);
    }
    currentPage_ = std::max(0, currentPage_ - n);
}

void BookViewController::startTransition(const std::shared_ptr<PageTransitionPage>& page, int kind, int code) {
    if (!transitionView_ || !tray_) return;
    tray_->bringSubviewToFront(transitionView_.get());
    // Turns of the same kind and direction pile up, so a run of fast turns shows every leaf.
    if (transitionBusy() && !(transitionKind_ == kind && transitionCode_ == code)) transitionView_->cancel();
    transitionKind_ = kind;
    transitionCode_ = code;
    transitionView_->addTransition(page);
}

// ---- settling when a transition ends ----

void BookViewController::pageTransitionViewDidFinishAnimationPage(PageTransitionView& view,
                                                                  const std::shared_ptr<PageTransitionPage>& page) {
    if (!isOpened_ || !contentInfo_) return;
    const bool last = view.getNumberOfPagesInTransition() == 1;
    // The images the finished page carried, and whether it turned backward (a backward turn
    // brings its pages in over the old ones, which the slots take over as each one lands).
    std::vector<std::shared_ptr<AsyncImageView>> images;
    bool backward = false;
    if (auto flip = std::dynamic_pointer_cast<PageTransitionFlipSinglePage>(page)) {
        const int code = flip->animation();
        backward = code == 0 || code == 3 || code == 4;
        images = {flip->frontImage()};
        if (backward && !last) placeInSlot(0, flip->frontImage());
    } else if (auto flip2 = std::dynamic_pointer_cast<PageTransitionFlipDoublePage>(page)) {
        const int code = flip2->animation();
        backward = isVertical() ? code == 2 : (pageDirection() == 0 ? code == 0 : code == 1);
        images = {flip2->frontImage(), flip2->backImage()};
        // The sheet's back lands on the side it turned to.
        if (!last) placeInSlot(backward ? 1 : 0, flip2->backImage());
    } else {
        std::shared_ptr<AsyncImageView> first, second;
        int code = -1;
        if (auto p = std::dynamic_pointer_cast<PageTransitionFadeSinglePage>(page)) {
            first = p->frontImage(), code = p->animation();
        } else if (auto p = std::dynamic_pointer_cast<PageTransitionSlideSinglePage>(page)) {
            first = p->frontImage(), code = p->animation();
        } else if (auto p = std::dynamic_pointer_cast<PageTransitionFadeDoublePage>(page)) {
            first = p->firstImage(), second = p->secondImage(), code = p->animation();
        } else if (auto p = std::dynamic_pointer_cast<PageTransitionSlideDoublePage>(page)) {
            first = p->firstImage(), second = p->secondImage(), code = p->animation();
        }
        backward = code == 2 || code == 3;
        images = {first, second};
        if (backward && !last) {
            placeInSlot(0, first);
            if (second) placeInSlot(1, second);
        }
    }
    if (last) {
        // Nothing moves any more: each slot in view gets its page in full, taking a full-size
        // image the page brought where there is one.
        const std::string& path = contentInfo_->path();
        for (int i = 0; i < numberOfPagesInView(); ++i) {
            const int target = pageOfSlot(i, currentPage_);
            auto& tray = currentPageTray_[i];
            if (!tray || target < 0) continue;
            if (tray->isEqualToPath(path, target) && !isThumbnail(tray->contentView())) continue;
            for (const auto& image : images) {
                if (image && image->image() && !isThumbnail(image) && image->page() == target &&
                    isEqualToPath(image->path(), path)) {
                    placeInSlot(i, image);
                    break;
                }
            }
        }
        settlingLastTransition_ = true;
        didFinishPageTurningTransition();
        settlingLastTransition_ = false;
    }
    didFinishChangingPageImage();
}

void BookViewController::didFinishPageTurningTransition() {
    // Also while the view tree is being built, so the pool is filled before the first turn.
    if (!contentInfo_ || !tray_) return;
    // Once nothing moves, every slot in view shows its page in full: the pages a run of turns
    // passed over are dropped here.
    if (!transitionBusy() || settlingLastTransition_) {
        const std::string& path = contentInfo_->path();
        for (int i = 0; i < numberOfPagesInView(); ++i) {
            auto& tray = currentPageTray_[i];
            if (!tray) continue;
            const int target = pageOfSlot(i, currentPage_);
            if (target < 0) {
                if (!tray->path().empty()) emptySlot(i);
            } else if (!tray->isEqualToPath(path, target) || isThumbnail(tray->contentView())) {
                placeInSlot(i, fullSizeView(target));
            }
        }
        layoutPageTray();
    }
    if (isTablet() && !isOrientationPortrait() && isSinglePageScroll()) {
        for (int i = 0; i < numberOfPagesInView(); ++i)
            if (auto& tray = currentPageTray_[i]) tray->asyncLoadFinalContent();
    }
    requestFillPagePool();
}

void BookViewController::requestFillPagePool() {
    cancelFillPagePool();
    fnd::RunLoop::main().performAfterDelay(this, "fillPagePool", kFillPagePoolDelay, [this] { fillPagePool(); });
}

void BookViewController::cancelFillPagePool() { fnd::RunLoop::main().cancelPerformRequests(this, "fillPagePool"); }

void BookViewController::fillPagePool() {
    if (!tray_ || !contentInfo_ || !pagePool_) return;
    const int n = numberOfPagesInView();
    pagePool_->preload(contentInfo_->path(), currentPage_, n, n, numberOfPages());
    keepPreviewsNear(contentInfo_->path(), currentPage_, n, numberOfPages());
    loadLinks();
}

// ---- runs of turns ----

void BookViewController::startTurningPages(double swipeLength) {
    stopTurningPages();
    velocity_ = swipeLength;
    if (!Preferences::getBool("turn_multiple_pages")) return;
    const double unit = isTablet() ? 120 : 60;
    numPagesWillBeTurned_ = static_cast<int>(std::fabs(swipeLength) / unit);
    timerTurningPages_ = fnd::Timer::make(kTurningInterval, true, [this](fnd::Timer&) { timerFuncTurningPages(); });
    fnd::RunLoop::main().addTimer(timerTurningPages_);
}

void BookViewController::stopTurningPages() {
    if (timerTurningPages_) timerTurningPages_->invalidate();
    timerTurningPages_.reset();
}

void BookViewController::timerFuncTurningPages() {
    --numPagesWillBeTurned_;
    if (numPagesWillBeTurned_ < 1) {
        velocity_ = 0;
        stopTurningPages();
        return;
    }
    bool forward;
    if (isVertical())
        forward = velocity_ < 0;
    else
        forward = pageDirection() == 0 ? velocity_ < 0 : velocity_ > 0;
    forward ? nextPage() : prevPage();
}

// ---- turning by dragging ----

void BookViewController::scrollViewWillBeginDragging(ui::ScrollView& scrollView) {
    contentOffsetDidBeginScroll_ = scrollView.contentOffset();
}

void BookViewController::scrollViewDidEndDragging(ui::ScrollView& scrollView, bool /*decelerate*/) {
    if (isZooming_ || isSinglePageScroll() || noteMode_) return;
    const gfx::Point end = scrollView.contentOffset();
    if (isOrientationPortrait() && pageStyle() == kStyleDoublePage) {
        const double d = contentOffsetDidBeginScroll_.y - end.y;
        if (d < -kDragThreshold)
            nextPage(1, true);
        else if (d > kDragThreshold)
            prevPage(1, true);
        return;
    }
    const double d = contentOffsetDidBeginScroll_.x - end.x;
    const bool rtl = pageDirection() == 1;
    if (d < -kDragThreshold)
        rtl ? prevPage(1, true) : nextPage(1, true);
    else if (d > kDragThreshold)
        rtl ? nextPage(1, true) : prevPage(1, true);
}

}  // namespace korvane
