/*
 * Pages a shelf of covers horizontally. Page sizes come from fixed per-device rectangles, page
 * counts from the current theme's BookshelfLayout, and the item count and cells from the delegate.
 * reload first asks the delegate for the count. reloadPages then drops every page, makes one slot
 * per index for the larger of the two orientations' counts, sets the content size and offset, and
 * makes the current page. Scrolling makes missing pages, and each new page asks cellAtIndex for
 * its cells one run-loop turn later. Page load reports are passed on to the delegate with the page
 * index.
 */
#include "shelf/ContentLayoutView.h"

#include <algorithm>
#include <cmath>

#include "core/DeviceUtils.h"
#include "core/Theme.h"
#include "core/ThemeManager.h"
#include "fnd/RunLoop.h"
#include "shelf/BookshelfLayout.h"
#include "shelf/ContentLayoutPageView.h"
#include "shelf/ContentLayoutViewCell.h"

namespace korvane {

gfx::Rect ContentLayoutView::pageRect(bool tablet, bool portrait) {
    if (tablet) return portrait ? gfx::Rect(0, 0, 768, 916) : gfx::Rect(0, 0, 1024, 660);
    return portrait ? gfx::Rect(0, 0, 320, 372) : gfx::Rect(0, 0, 480, 236);
}

int ContentLayoutView::pageIndexAtOffset(double offsetX, double pageWidth, int numberOfPages) {
    const double width = std::trunc(pageWidth);
    // A width below one point, a NaN width or a non-finite offset gives page 0.
    if (!(width >= 1) || !std::isfinite(offsetX)) return 0;
    // An offset of 650.7 on 320.4-point pages gives trunc(650 / 320) = 2. With only 2 pages, the
    // clamp below turns that into 1.
    const double index = std::trunc(std::trunc(offsetX) / width);
    const int last = std::max(0, numberOfPages - 1);
    if (index <= 0) return 0;
    if (index >= last) return last;
    return static_cast<int>(index);
}

bool ContentLayoutView::isBetweenPages(double offsetX, double pageWidth) {
    const double width = std::trunc(pageWidth);
    if (!(width >= 1) || !std::isfinite(offsetX)) return false;
    // On 320-point pages, offset 330 leaves 10 and counts as between pages; offset 640 leaves 0
    // and does not.
    return std::fmod(std::trunc(offsetX), width) != 0;
}

ContentLayoutView::ContentLayoutView(const gfx::Rect& frame, ContentLayoutViewDelegate* delegate,
                                     std::string pathLayoutFile, int orientation,
                                     std::optional<std::string> currentDir, int currentItemIndex)
    : ui::ScrollView(frame), delegate_(delegate) {
    orientation_ = isValidOrientation(orientation) ? orientation : 1;
    setPathLayoutFile(std::move(pathLayoutFile));
    setCurrentDir(std::move(currentDir));
    currentItemIndex_ = currentItemIndex;
    const bool tablet = isTablet();
    boundsInPortrait_ = pageRect(tablet, true);
    boundsInLandscape_ = pageRect(tablet, false);
    // Starts from the portrait size whatever the orientation. startOrientation and reloadPages
    // later replace it with the size from pageBounds().
    sizePage_ = gfx::Size(std::trunc(boundsInPortrait_.size.width), std::trunc(boundsInPortrait_.size.height));
    commonInitialize();
}

void ContentLayoutView::commonInitialize() {
    // Without a theme, layout_ stays null and countPages answers 1.
    if (auto theme = ThemeManager::getCurrentTheme()) layout_ = theme->bookshelfLayout();
    setCurrentItemIndex(-1);
    setDirectionalLockEnabled(true);
    setPagingEnabled(true);
    setBounces(false);
    setAutoresizingMask(ui::kAutoresizingFlexibleWidth | ui::kAutoresizingFlexibleHeight);
    setDelegate(this);
    // Before the first reload: one empty shelf page.
    pages_.assign(1, nullptr);
    pages_[0] = createPage(0);
    addSubview(pages_[0]);
}

ContentLayoutView::~ContentLayoutView() {
    setDelegate(nullptr);
    // Drops a pending delayed reload before the pages are released.
    fnd::RunLoop::main().cancelPerformRequests(this);
    layout_.reset();
    releaseCells();
    releasePages();
}

void ContentLayoutView::releaseCells() {
    for (const auto& page : pages_)
        if (page) page->releaseCells();
}

void ContentLayoutView::releasePages() {
    for (const auto& page : pages_) {
        if (!page) continue;
        page->removeFromSuperview();
        // Parent and delegate are cleared, so a page that is still held elsewhere stops calling
        // back into this view.
        page->setParent(nullptr);
        page->setDelegate(nullptr);
    }
    pages_.clear();
}

int ContentLayoutView::countPages(int items, bool portrait) const {
    // At least one page even for zero items. The layout is asked with 1 for portrait and 0 for
    // landscape.
    return layout_ ? std::max(1, layout_->countNumberOfPages(items, portrait ? 1 : 0)) : 1;
}

void ContentLayoutView::startOrientation(int orientation) {
    if (!isValidOrientation(orientation)) return;
    orientation_ = orientation;
    const gfx::Rect rect = pageBounds();
    // Uses the item count from the last reloadCells; the delegate is asked again in reload.
    numberOfPages_ = countPages(numberOfCells_, isPortraitOrientation(orientation));
    sizePage_ = gfx::Size(std::trunc(rect.size.width), std::trunc(rect.size.height));
    reload();
}

void ContentLayoutView::setCurrentItemIndex(int index) {
    currentItemIndex_ = index;
    if (index == -1 || !layout_) return;
    const int page = layout_->pageIndexOfContent(index, isPortraitOrientation(orientation_) ? 1 : 0);
    // On 320-point pages, an item on page 2 gives the offset 640.
    setContentOffset(gfx::Point(pageBounds().size.width * page, 0));
}

void ContentLayoutView::reloadWithDelay(double seconds) {
    std::weak_ptr<View> weak = weak_from_this();
    fnd::RunLoop::main().performAfterDelay(this, "reload", seconds, [weak] {
        if (auto self = std::static_pointer_cast<ContentLayoutView>(weak.lock())) self->reload();
    });
}

void ContentLayoutView::reload() {
    reloadCells();
    reloadPages();
}

// A negative count from the delegate becomes 0.
void ContentLayoutView::reloadCells() { numberOfCells_ = delegate_ ? std::max(0, delegate_->contentLayoutViewNumberOfCells(*this)) : 0; }

void ContentLayoutView::reloadPages() {
    const bool portrait = isPortraitOrientation(orientation_);
    const gfx::Rect rect = pageBounds();
    sizePage_ = gfx::Size(std::trunc(rect.size.width), std::trunc(rect.size.height));
    const int inPortrait = countPages(numberOfCells_, true);
    const int inLandscape = countPages(numberOfCells_, false);
    maxNumberOfPages_ = std::max(inPortrait, inLandscape);
    numberOfPages_ = portrait ? inPortrait : inLandscape;
    // Read from the offset before the content size changes. A remembered item index overrides it
    // below.
    int current = getCurrentPageIndex();
    releasePages();
    pages_.assign(static_cast<std::size_t>(maxNumberOfPages_), nullptr);
    if (currentItemIndex_ != -1 && layout_) current = layout_->pageIndexOfContent(currentItemIndex_, portrait ? 1 : 0);
    setContentSize(gfx::Size(sizePage_.width * numberOfPages_, sizePage_.height));
    // Clamped to the new page count: page 5 with 3 pages gives page 2, offset 2 × width.
    setContentOffset(gfx::Point(std::max(0, std::min(current, numberOfPages_ - 1)) * sizePage_.width, 0));
    setZoomScale(1.0);
    loadCurrentPageIfNeeded();
}

int ContentLayoutView::getCurrentPageIndex() const {
    return pageIndexAtOffset(contentOffset().x, sizePage_.width, numberOfPages_);
}

std::shared_ptr<ContentLayoutPageView> ContentLayoutView::createPage(int index) {
    auto page = std::make_shared<ContentLayoutPageView>(
        gfx::Rect(sizePage_.width * index, 0, sizePage_.width, sizePage_.height), index, layout_, this, orientation_);
    page->setDelegate(this);
    return page;
}

void ContentLayoutView::loadPagesIfNeeded(int count) {
    const int current = getCurrentPageIndex();
    for (int i = current; i < current + count; ++i) {
        // Stops at the first index outside pages_, since every later index is outside too.
        if (i < 0 || i >= static_cast<int>(pages_.size())) break;
        auto& slot = pages_[static_cast<std::size_t>(i)];
        if (slot) continue;
        slot = createPage(i);
        addSubview(slot);
        // Cells are asked for a turn later, so a scroll that makes a page stays smooth.
        std::weak_ptr<View> weak = slot;
        // Tagged with the page, so the page's destructor cancels it. The weak pointer skips a page
        // that is already released.
        fnd::RunLoop::main().performAfterDelay(slot.get(), "loadCells", 0, [weak] {
            if (auto page = std::static_pointer_cast<ContentLayoutPageView>(weak.lock())) page->loadCells();
        });
    }
}

void ContentLayoutView::cancelLoadingImages() {
    for (const auto& page : pages_)
        if (page) page->cancelLoadingImages();
}

void ContentLayoutView::loadCellImagesIfNeeded() {
    const int current = getCurrentPageIndex();
    // pageIndexAtOffset never answers below 0, so only the upper bound needs checking.
    if (current < static_cast<int>(pages_.size()) && pages_[static_cast<std::size_t>(current)])
        pages_[static_cast<std::size_t>(current)]->updateCellsIfNeeded();
}

std::shared_ptr<ContentLayoutViewCell> ContentLayoutView::cellAtIndex(int index, int pageIndex) {
    return delegate_ ? delegate_->contentLayoutViewCellAtIndex(*this, index, pageIndex) : nullptr;
}

std::vector<gfx::Rect> ContentLayoutView::cellFrames() const {
    return ContentLayoutPageView::cellFrames(layout_.get(), isPortraitOrientation(orientation_));
}

bool ContentLayoutView::didCompleteLoadingImagesAtPage(int page) const {
    if (page < 0 || page >= static_cast<int>(pages_.size()) || !pages_[static_cast<std::size_t>(page)]) return false;
    return pages_[static_cast<std::size_t>(page)]->didCompleteLoadingImages();
}

bool ContentLayoutView::saveThumbnail(const std::string& path, int page) {
    if (page < 0 || page >= static_cast<int>(pages_.size()) || !pages_[static_cast<std::size_t>(page)]) return false;
    return pages_[static_cast<std::size_t>(page)]->saveThumbnail(path);
}

void ContentLayoutView::scrollViewDidScroll(ui::ScrollView& /*scrollView*/) {
    // With at least three 320-point pages, offset 330 makes both page 1 and page 2.
    loadPagesIfNeeded(isBetweenPages(contentOffset().x, sizePage_.width) ? 2 : 1);
}

void ContentLayoutView::contentLayoutPageViewDidLoad(ContentLayoutPageView& page) {
    // The page passes on its own index, so the delegate learns which page finished.
    if (delegate_) delegate_->contentLayoutViewDidLoadPage(*this, page.pageIndex());
}

}  // namespace korvane
