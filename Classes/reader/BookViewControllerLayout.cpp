// The reading screen's page layout: page style per orientation, direction, front cover, the
// size and place of the page slots, which pages fill them, and rotation.
#include <algorithm>
#include <cmath>

#include "Mediator/AdView.h"
#include "core/ContentInfo.h"
#include "core/GeometryUtils.h"
#include "core/Preferences.h"
#include "dialogs/TouchDetectionView.h"
#include "engine/AsyncImageView.h"
#include "engine/PagePool.h"
#include "reader/BookViewController.h"
#include "reader/NoteMenu.h"
#include "reader/PageTransitionView.h"
#include "reader/PageTrayView.h"
#include "reader/TouchDetectionScrollView.h"
#include "ui/Screen.h"

namespace korvane {

namespace {

// Floors both sides so every page size is whole points; a 1023-point-wide landscape area in
// double-page style gives 511-point pages, leaving one point of the area uncovered.
gfx::Size wholePoints(double w, double h) { return gfx::Size(std::floor(w), std::floor(h)); }

}  // namespace

// ---- the book's own choices ----

int BookViewController::pageStyleOfDefault(int setting) {
    // Turns a stored layout preference into a style constant; for example, 2 becomes
    // kStyleSinglePageScroll.
    switch (setting) {
    case 1: return kStyleDoublePage;
    case 2: return kStyleSinglePageScroll;
    default: return kStyleSinglePage;  // 0, and anything unexpected
    }
}

// -1 means the book makes no choice of its own. The raw value is kept, and the effective style
// falls back to the preference as it stands at this call, so later preference changes apply only
// when this setter runs again.
void BookViewController::setOriginPortraitPageStyle(int style) {
    originPortraitPageStyle_ = style;
    portraitPageStyle_ = style != -1 ? style : pageStyleOfDefault(Preferences::getInteger("default_layout_in_portrait"));
}

void BookViewController::setOriginLandscapePageStyle(int style) {
    originLandscapePageStyle_ = style;
    landscapePageStyle_ =
        style != -1 ? style : pageStyleOfDefault(Preferences::getInteger("default_layout_in_landscape"));
}

// For -1 the effective value becomes 0 or 1 from the preference; any other value is used as given.
void BookViewController::setOriginStartWithFrontCover(int on) {
    originStartWithFrontCover_ = on;
    startWithFrontCover_ = on != -1 ? on : (Preferences::getBool("default_start_with_front_cover") ? 1 : 0);
}

// The book's own setting comes first, then the content's declared direction (1 gives 0, 2 gives
// 1), then the preference. Each fallback yields only 0 or 1, and elsewhere 1 reverses the turn
// direction and the slot order.
int BookViewController::pageDirection() const {
    if (originPageDirection_ != -1) return originPageDirection_;
    if (contentInfo_) {
        const int declared = contentInfo_->pageDirection();
        if (declared == 1) return 0;
        if (declared == 2) return 1;
    }
    return Preferences::getInteger("default_page_direction") == 1 ? 1 : 0;
}

// ---- what is in view ----

bool BookViewController::isOrientationPortrait() const { return !ui::isLandscape(orientation_); }

// Goes by orientation_, which only didRotateFromInterfaceOrientation updates, not by the live
// interface orientation.
int BookViewController::pageStyle() const {
    return isOrientationPortrait() ? portraitPageStyle_ : landscapePageStyle_;
}

// Only double-page style fills two slots; the scroll style counts as one.
int BookViewController::numberOfPagesInView() const { return pageStyle() == kStyleDoublePage ? 2 : 1; }

// Slots with no page (pageOfSlot gives -1, as beside a lone front cover) do not block the result;
// any slot with a page but no loaded image makes it false.
bool BookViewController::showsPagesInView() const {
    if (!isOpened_ || !tray_) return false;
    for (int i = 0; i < numberOfPagesInView(); ++i)
        if (pageOfSlot(i, currentPage_) >= 0 && !(currentPageTray_[i] && currentPageTray_[i]->loadedImage())) return false;
    return true;
}

// Landscape is always horizontal; in portrait, double pages stack top and bottom and the scroll
// style runs vertically.
bool BookViewController::isVertical() const {
    return isOrientationPortrait() && (portraitPageStyle_ == kStyleSinglePageScroll ||
                                       portraitPageStyle_ == kStyleDoublePage);
}

gfx::Size BookViewController::sizeContentArea() const {
    // The loaded view's bounds are used when they exist; before the view loads, the screen's
    // application frame stands in.
    if (isViewLoaded()) return const_cast<BookViewController*>(this)->view()->bounds().size;
    return ui::Screen::mainScreen().applicationFrame().size;
}

gfx::Size BookViewController::getPageSize(const AsyncImageView* view) const {
    const gfx::Size area = sizeContentArea();
    const double W = area.width, H = area.height;
    const bool landscape = !isOrientationPortrait();
    // For a 1024x768 landscape area, double-page style gives two 512x768 pages; for a 768x1024
    // portrait area it gives two 768x512 pages.
    switch (pageStyle()) {
    case kStyleDoublePage: return landscape ? wholePoints(W / 2, H) : wholePoints(W, H / 2);
    case kStyleSinglePageScroll: {
        const gfx::ImagePtr image = view ? view->image() : nullptr;
        // With no image yet, or a zero side, the page is the whole area, which also avoids
        // dividing by a zero height.
        if (!image || image->size().width <= 0 || image->size().height <= 0) return wholePoints(W, H);
        // The box has the image's aspect, fitted to the width in landscape and to the height in
        // portrait. Taking the max with W and H keeps the page at least the area's size on both
        // axes.
        const double a = image->size().width / image->size().height;
        const gfx::Size box = landscape ? gfx::Size(W, W / a) : gfx::Size(H * a, H);
        const gfx::Size fitted = fitSizeInSize(image->size(), box);
        return wholePoints(std::max(W, fitted.width), std::max(H, fitted.height));
    }
    default: return wholePoints(W, H);
    }
}

gfx::Size BookViewController::getCurrentPageSize() const {
    // Only slot 0's view is passed; the double-page and single-page sizes do not depend on it.
    return getPageSize(currentPageTray_[0] ? currentPageTray_[0]->contentView().get() : nullptr);
}

// Doubles along the axis on which isVertical stacks the pages, so the content spans both slots.
gfx::Size BookViewController::getCurrentContentSize() const {
    gfx::Size size = getCurrentPageSize();
    if (pageStyle() == kStyleDoublePage) {
        if (isOrientationPortrait())
            size.height *= 2;
        else
            size.width *= 2;
    }
    return size;
}

// With a front cover, the double view of page 0 leaves slot 0 empty (-1) and puts page 0 in slot
// 1. Past the end also gives -1: with 10 pages, page 9 in slot 1 is 10, so -1.
int BookViewController::pageOfSlot(int slot, int page) const {
    int p = page + slot;
    if (numberOfPagesInView() == 2 && page == 0 && startWithFrontCover()) p -= 1;
    return p < 0 || p >= numberOfPages() ? -1 : p;
}

// Agrees with pageOfSlot: the front-cover view of page 0 lists only page 0, and other views list
// consecutive pages up to the last one.
std::vector<int> BookViewController::getArrayOfPagesShowing() const {
    if (numberOfPagesInView() == 2 && startWithFrontCover() && currentPage_ == 0) return {0};
    std::vector<int> pages;
    for (int i = 0; i < numberOfPagesInView() && currentPage_ + i < numberOfPages(); ++i)
        pages.push_back(currentPage_ + i);
    return pages;
}

// ---- showing a page ----

void BookViewController::setPage(int page, bool addHistoryEntry) {
    // Runs before currentPage_ changes.
    if (addHistoryEntry) addHistory();
    const int count = numberOfPages();
    // Clamps into range; for example, page 15 of a 10-page book becomes 9. An empty book gives 0.
    currentPage_ = count > 0 ? std::clamp(page, 0, count - 1) : 0;
    // The page number is stored even before the view exists; the rest waits for a loaded view and
    // a tray.
    if (!isViewLoaded() || !tray_) return;
    hideAdView();
    saveNote();
    clearSearchMarker();
    // Resets the offset before the images change; didFinishChangingPageImage then sets the
    // starting position for the new layout.
    if (scrollView_) scrollView_->setContentOffset(gfx::Point());
    updatePageTrayImage();
    layoutPageTray();
    didFinishPageTurningTransition();
    didFinishChangingPageImage();
    showPageHUD();
    startGeneratingCacheOfContent(currentPage_);
}

// The view gets this controller as its delegate before it goes into the tray and is laid out
// there.
void BookViewController::placeInSlot(int slot, const std::shared_ptr<AsyncImageView>& view) {
    auto& tray = currentPageTray_[slot];
    if (!tray || !view) return;
    view->setDelegate(selfAsImageDelegate());
    tray->setContentView(view);
    tray->layoutContentView();
    // A view replaced before its page came had its load cancelled (a leaf of a run of turns, a
    // pooled page): in a slot it is asked again, so what a slot shows ends as its page.
    view->reloadIfNeeded();
}

void BookViewController::emptySlot(int slot) {
    if (auto& tray = currentPageTray_[slot]) tray->setContentPath(std::nullopt, 0, true);
}

// For each slot: empty it if it has no page; keep it if it already shows this path and page with
// an image; otherwise take a pooled view, or make a fresh one in double-page style. Then point the
// slot at the page.
void BookViewController::updatePageTrayImage() {
    if (!contentInfo_ || !currentPageTray_[0]) return;
    const std::string path = contentInfo_->path();
    const int n = numberOfPagesInView();
    for (int i = 0; i < n; ++i) {
        auto& tray = currentPageTray_[i];
        const int page = pageOfSlot(i, currentPage_);
        if (page < 0) {
            emptySlot(i);
            continue;
        }
        if (tray->isEqualToPath(path, page) && tray->loadedImage()) continue;
        if (auto pooled = takeFromPool(page)) {
            pooled->setFrame(tray->bounds());
            placeInSlot(i, pooled);
        } else if (n == 2 && !tray->isEqualToPath(path, page)) {
            auto fresh = std::make_shared<AsyncImageView>(gfx::Rect(0, 0, 1, 1));
            placeInSlot(i, fresh);
        }
        tray->setContentPath(path, page, true);
    }
}

// The note is saved before the pages change; links load after layout, so they meet the new frames;
// the scroll values are recorded last.
void BookViewController::resetContentView(bool /*animated*/) {
    if (!tray_) return;
    saveNote();
    updatePageTrayImage();
    layoutSubviews();
    loadLinks();
    updateScrollViewParam();
    didFinishChangingPageImage();
}

void BookViewController::layoutSubviews() {
    if (!scrollView_) return;
    scrollView_->setContentSize(getCurrentContentSize());
    // Bounces only in the scroll style.
    scrollView_->setBounces(isSinglePageScroll());
    layoutPageTray();
}

void BookViewController::layoutPageTray() {
    if (!tray_ || !currentPageTray_[0]) return;
    const int n = numberOfPagesInView();
    const gfx::Size page = getCurrentPageSize();
    const bool vertical = isVertical();
    // The tray spans the pages in view along the stacking axis.
    tray_->setFrame(vertical ? gfx::Rect(0, 0, page.width, page.height * n)
                             : gfx::Rect(0, 0, page.width * n, page.height));
    if (n == 1) {
        auto& slot = currentPageTray_[0];
        slot->setFrame(gfx::Rect(gfx::Point(), page));
        slot->setContentPosition(4);
        slot->layoutContentView();
        // In single-page style the second slot stays in the tray but hidden.
        currentPageTray_[1]->setHidden(true);
        return;
    }
    const int direction = pageDirection();
    for (int i = 0; i < 2; ++i) {
        // Horizontal with direction 1 swaps the places: slot 0 goes on the right and slot 1 on the
        // left.
        auto& slot = currentPageTray_[(!vertical && direction == 1) ? 1 - i : i];
        const gfx::Size size = getPageSize(slot->contentView().get());
        slot->setFrame(vertical ? gfx::Rect(0, size.height * i, size.width, size.height)
                                : gfx::Rect(size.width * i, 0, size.width, size.height));
    }
    // The two pages meet at the fold.
    int first = 7, second = 1;
    if (vertical) {
        first = 5;
        second = 3;
    } else if (direction == 1) {
        first = 1;
        second = 7;
    }
    currentPageTray_[0]->setContentPosition(first);
    currentPageTray_[1]->setContentPosition(second);
    currentPageTray_[0]->layoutContentView();
    currentPageTray_[1]->layoutContentView();
    currentPageTray_[1]->setHidden(false);
}

void BookViewController::fitTrayToContentSize() {
    // Applies only to the scroll style and never while zooming.
    if (!isSinglePageScroll() || !scrollView_ || !tray_ || isZooming_) return;
    const gfx::Size c = getCurrentContentSize();
    const gfx::Size b = scrollView_->bounds().size;
    auto& slot = currentPageTray_[0];
    if (!isOrientationPortrait()) {
        // Content that fits the bounds gets a content size one point larger than the bounds on
        // that axis, so it always exceeds the view there.
        if (c.height <= b.height) {
            tray_->setFrame(gfx::Rect(gfx::Point(), b));
            scrollView_->setContentSize(gfx::Size(c.width, b.height + 1));
            slot->setContentPosition(4);
        } else {
            tray_->setFrame(gfx::Rect(gfx::Point(), c));
            scrollView_->setContentSize(c);
            slot->setContentPosition(3);
        }
    } else {
        if (c.width <= b.width) {
            tray_->setFrame(gfx::Rect(gfx::Point(), b));
            scrollView_->setContentSize(gfx::Size(b.width + 1, c.height));
            slot->setContentPosition(4);
        } else {
            tray_->setFrame(gfx::Rect(gfx::Point(), c));
            scrollView_->setContentSize(c);
            // Wider content in portrait is positioned by the page direction.
            slot->setContentPosition(pageDirection() == 1 ? 7 : 1);
        }
    }
    slot->setFrame(tray_->bounds());
    slot->layoutContentView();
}

void BookViewController::setStartingScrollPosition() {
    if (!scrollView_) return;
    // Portrait scroll with direction 1 starts at the right end: content 2048 wide in 768-point
    // bounds gives an offset of 1280.
    if (isOrientationPortrait() && isSinglePageScroll() && pageDirection() == 1) {
        scrollView_->setContentOffset(
            gfx::Point(scrollView_->contentSize().width - scrollView_->bounds().size.width, 0));
    } else {
        scrollView_->setContentOffset(gfx::Point());
    }
}

void BookViewController::didFinishChangingPageImage() {
    fitTrayToContentSize();
    setStartingScrollPosition();
    // Every turn, jump and layout change ends here.
    scheduleSave();
}

void BookViewController::resetScrollView(bool resetContentOffset) {
    if (!scrollView_) return;
    const int n = numberOfPagesInView();
    const gfx::Size page = getCurrentPageSize();
    // d is the size of all the pages in view; it becomes the content size only in the scroll
    // style, and the content area otherwise.
    const gfx::Size d = isVertical() ? gfx::Size(page.width, page.height * n) : gfx::Size(page.width * n, page.height);
    scrollView_->setAlwaysBounceHorizontal(false);
    scrollView_->setAlwaysBounceVertical(false);
    scrollView_->setMinimumZoomScale(1.0);
    scrollView_->setMaximumZoomScale(256.0);
    scrollView_->setZoomScale(1.0);
    // The offset is cleared before the content size changes, then placed again by direction once
    // the new size is set.
    if (resetContentOffset) scrollView_->setContentOffset(gfx::Point());
    scrollView_->setContentSize(isSinglePageScroll() ? d : sizeContentArea());
    if (resetContentOffset) {
        if (isSinglePageScroll() && pageDirection() == 1)
            scrollView_->setContentOffset(
                gfx::Point(scrollView_->contentSize().width - scrollView_->bounds().size.width, 0));
        else
            scrollView_->setContentOffset(gfx::Point());
    }
    // The zoom base matches the size of all the pages, whatever the content size is.
    if (zoomBase_) zoomBase_->setFrame(gfx::Rect(gfx::Point(), d));
}

void BookViewController::updateScrollViewParam() {
    if (!scrollView_) return;
    // These are recorded for comparison after the view changes.
    contentOffset_ = scrollView_->contentOffset();
    contentSize_ = scrollView_->contentSize();
    zoomScale_ = scrollView_->zoomScale();
}

void BookViewController::loadLinks() {
    for (int i = 0; i < numberOfPagesInView(); ++i)
        if (auto& slot = currentPageTray_[i]) slot->loadLinks();
}

// ---- rotation ----

void BookViewController::willRotateToInterfaceOrientation(ui::InterfaceOrientation to, double duration) {
    // The menu is told only while it is opening.
    if (menuController_ && menuController_->isOpening()) menuController_->willRotateToInterfaceOrientation(to, duration);
    if (adView()) adView()->rotateToOrientation(static_cast<int>(to));
    // Zoom ends before rotating, so the new layout starts at scale 1.
    endZoom();
    if (noteMenu_) noteMenu_->rotateToOrientation(to);  // its pickers close
    // The tray fades out over the rotation, and didRotateFromInterfaceOrientation fades it back
    // in.
    if (tray_) {
        tray_->setAlpha(1);
        ui::View::animate(0.3, [tray = tray_] { tray->setAlpha(0); });
    }
}

void BookViewController::didRotateFromInterfaceOrientation(ui::InterfaceOrientation from) {
    // Updated even when nothing is shown, so pageStyle follows the new orientation on the next
    // layout.
    orientation_ = interfaceOrientation();
    if (!isViewLoaded() || !isOpened_) return;
    // Rebuilds the slots, sizes and links for the style of the new orientation.
    resetContentView(false);
    if (menuController_ && menuController_->isOpening()) menuController_->didRotateFromInterfaceOrientation(from);
    placeProgressOfCacheGeneration();
    if (tray_) {
        // Set to 0 first, so the fade-in starts from hidden even if the fade-out did not finish.
        tray_->setAlpha(0);
        ui::View::animate(0.3, [tray = tray_] { tray->setAlpha(1); });
    }
}

}  // namespace korvane
