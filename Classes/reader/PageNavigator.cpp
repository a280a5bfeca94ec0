/*
 * Keeps a sideways-scrolling strip of page thumbnails in step with a page slider and its end
 * labels. Static arithmetic maps pages, offsets, slider values and track taps to one another,
 * mirrored when direction is non-zero; the instance methods apply it. Each scroll calls
 * resetContentView, which works out which pages should have cells, drops the cells outside that
 * range, makes cells for pages that entered it and moves the slider to the range's middle.
 * prevMinPage_/prevMaxPage_ hold the last range so an unchanged scroll returns early; clearItems
 * sets them to -1 to force a full rebuild.
 */
#include "reader/PageNavigator.h"

#include <algorithm>
#include <cmath>

#include "dialogs/TouchDetectionView.h"
#include "fnd/Log.h"
#include "fnd/Strings.h"
#include "ui/Label.h"

namespace korvane {

namespace {

double cellWidth() { return PageNavigatorItem::cellSize().width; }

}  // namespace

// ---- arithmetic ----

double PageNavigator::cellX(int page, int pages, int direction, double cw) {
    // Mirrored when direction is non-zero: with 10 pages and cw 100, page 0 sits at 900 and page 9
    // at 0.
    return direction == 0 ? cw * page : cw * (pages - 1 - page);
}

double PageNavigator::centredOffset(int page, int pages, int direction, double cw, double w) {
    // Half the cell width, rounded down to a whole point. Example, direction 0, cw 108, w 320:
    // page 5 gives 540 + 54 - 160 = 434; page 0 gives -106 and is clamped to 0.
    const double half = double(int(cw) / 2);
    if (direction == 0) {
        const double x = cw * page + half - w * 0.5;
        return x > 0 ? x : 0;
    }
    const double x = cw * (pages - 1 - page) + half - w * 0.5;
    // When mirrored, the clamp is at the content's far end, cw * pages - w, where page 0 lies.
    const double end = cw * pages - w;
    return x >= end ? end : x;
}

PageNavigator::Range PageNavigator::visibleRange(double x, int pages, int direction, double cw, double w) {
    int first, last;
    if (direction == 0) {
        // One cell of margin before the visible part and up to two after it. Example: x 434, cw
        // 108, w 320 gives first trunc(3.02) = 3 and last trunc(3 + 2.96 + 2) = 7.
        first = int(std::trunc(x / cw - 1));
        last = int(std::trunc(first + w / cw + 2));
    } else {
        // Mirrored, with 10 pages and the same x, cw and w: last is trunc(9 - 2.02) = 6 and first
        // is trunc(6 - 3.96) = 2.
        last = int(std::trunc((pages - 1) - (x / cw - 2)));
        first = int(std::trunc(last - (w / cw + 1)));
    }
    // Clamped to real pages, so a negative first (x near 0) becomes 0.
    return Range{std::max(first, 0), std::min(last, pages - 1)};
}

int PageNavigator::pageForSliderValue(double value, int pages, int direction) {
    // Slider values count from the left, so a mirrored strip reads them backwards: value 3.7 with
    // 10 pages gives page 9 - 3 = 6.
    const int v = int(std::trunc(value));
    return direction == 0 ? v : pages - 1 - v;
}

int PageNavigator::pageForTrackTap(double x, double trackX, double trackWidth, int pages, int direction) {
    // A track with no width sends every tap to page 0 instead of dividing by zero.
    if (trackWidth <= 0) return 0;
    // Example: track at 40, 200 wide, tap at 140, 10 pages: f is 5, which is page 5 at direction 0
    // and trunc(9 - 5) = 4 mirrored. The clamp keeps taps past either end on the first or last
    // page.
    const double f = (x - trackX) / trackWidth * pages;
    const int page = direction == 0 ? int(std::trunc(f)) : int(std::trunc((pages - 1) - f));
    return std::clamp(page, 0, std::max(pages - 1, 0));
}

PageNavigator::SliderRow PageNavigator::sliderRowLayout(gfx::Size row, double coverWidth, double backcoverWidth,
                                                        int direction) {
    const double pw = row.width, ph = row.height;
    const gfx::Rect left(0, 0, direction == 0 ? coverWidth : backcoverWidth, ph);
    const double rightWidth = direction == 0 ? backcoverWidth : coverWidth;
    const gfx::Rect right(pw - rightWidth, 0, rightWidth, ph);
    // Example: row 320 x 30, cover 20, backcover 40, direction 0: cover (0, 0, 20, 30), backcover
    // (280, 0, 40, 30), slider base (20, 0, 260, 30). Mirrored, the cover gets the right-hand
    // rect.
    const gfx::Rect base(left.size.width, 0, pw - (coverWidth + backcoverWidth), ph);
    return direction == 0 ? SliderRow{left, right, base} : SliderRow{right, left, base};
}

// ---- life ----

PageNavigator::PageNavigator(const gfx::Rect& frame, int numberOfContents, const std::string& path, int currentPage,
                             int direction, int numPagesShowing, std::shared_ptr<TouchDetectionView> sliderBase,
                             std::shared_ptr<FlatSlider> slider, std::shared_ptr<ui::Label> coverPageLabel,
                             std::shared_ptr<ui::Label> backcoverPageLabel)
    : ui::View(frame),
      pageSliderBase_(std::move(sliderBase)),
      pageSlider_(std::move(slider)),
      coverPageLabel_(std::move(coverPageLabel)),
      backcoverPageLabel_(std::move(backcoverPageLabel)),
      path_(path) {
    setBackgroundColor(gfx::Color(0.2, 0.8, 0.8, 0));
    setClearsContextBeforeDrawing(false);
    setClipsToBounds(false);

    numItemsHorizontal_ = numberOfContents;
    numItemsVertical_ = 1;
    KV_ASSERT(numItemsHorizontal_ > 0, "numItemsHorizontal > 0");
    KV_ASSERT(numItemsVertical_ > 0, "numItemsVertical > 0");
    // With numItemsHorizontal_ equal to the page count, rows is 1 and columns is the page count,
    // so the container and the scroll content are cell width times pages wide.
    const int rows = (numberOfContents + numItemsHorizontal_ - 1) / numItemsHorizontal_;
    const int columns = std::min(numberOfContents, numItemsHorizontal_);

    const gfx::Size cell = PageNavigatorItem::cellSize();
    scrollView_ = std::make_shared<ui::ScrollView>(bounds());
    scrollView_->setDelegate(this);
    scrollView_->setBackgroundColor(gfx::Color::clear());
    scrollView_->setShowsHorizontalScrollIndicator(false);
    scrollView_->setAutoresizingMask(ui::kAutoresizingFlexibleWidth);
    addSubview(scrollView_);
    pageContainer_ = std::make_shared<ui::View>(gfx::Rect(0, 0, cell.width * columns, cell.height * rows));
    pageContainer_->setBackgroundColor(gfx::Color::clear());
    scrollView_->addSubview(pageContainer_);
    scrollView_->setContentSize(pageContainer_->frame().size);

    if (pageSliderBase_) pageSliderBase_->setDelegate(this);
    if (pageSlider_) {
        pageSlider_->setMinimumValue(0);
        pageSlider_->setMaximumValue(numberOfContents - 1);
        pageSlider_->setValue(currentPage);
        pageSlider_->addTarget(this, [this](ui::Control&, ui::Event*) { sliderUpdateValue(); },
                               ui::kControlEventValueChanged);
        pageSlider_->setDelegate(this);
    }

    // direction_ starts at 0 so that setDirection sees any non-zero direction as a change and
    // mirrors the layout. numPages_ and the -1 range are set before it because setPage and
    // resetContentView read them, and the -1 range makes the first pass build every visible cell.
    direction_ = 0;
    numPagesShowing_ = numPagesShowing;
    if (coverPageLabel_) coverPageLabel_->setText("1");
    if (backcoverPageLabel_) backcoverPageLabel_->setText(fnd::format("%d", numberOfContents));
    numPages_ = numberOfContents;
    prevMinPage_ = prevMaxPage_ = -1;
    sliderCurrentPage_ = currentPage_ = currentPage;

    setDirection(direction, false);
    setPage(currentPage);
    resetSliderLayout();
    resetContentView();
    setSliderLayout();
}

PageNavigator::~PageNavigator() {
    // The slider and its base are shared with the menu's panel and may outlive this view, so its
    // target is removed and so is any delegate still pointing here; a delegate set by another
    // object is left alone.
    if (pageSlider_) {
        pageSlider_->removeTarget(this, ui::kControlEventAllEvents);
        if (pageSlider_->delegate() == this) pageSlider_->setDelegate(nullptr);
    }
    if (pageSliderBase_ && pageSliderBase_->delegate() == this) pageSliderBase_->setDelegate(nullptr);
    if (scrollView_) scrollView_->setDelegate(nullptr);
    for (auto& item : items_) item->setDelegate(nullptr);
}

// ---- strip ----

void PageNavigator::setPage(int page, bool animated) {
    sliderCurrentPage_ = page;
    const double x = centredOffset(page, numPages_, direction_, cellWidth(), scrollView_->bounds().size.width);
    scrollView_->setContentOffset(gfx::Point(x, scrollView_->contentOffset().y), animated);
}

void PageNavigator::setDirection(int direction, bool /*animated*/) {
    if (direction == direction_) return;
    direction_ = direction;
    // Cells placed for the old direction are all dropped, and the strip is re-centred on the same
    // page before the cells are rebuilt.
    clearItems();
    setPage(sliderCurrentPage_);
    resetContentView();
    setSliderLayout();
}

void PageNavigator::setNumPagesShowing(int count) {
    numPagesShowing_ = count;
    // Cells made later get their highlight in resetContentView.
    updateItemHighlight();
}

PageNavigatorItem* PageNavigator::itemForPage(int page) const {
    for (const auto& item : items_)
        if (item->page() == page) return item.get();
    return nullptr;
}

void PageNavigator::resetContentView() {
    const double cw = cellWidth();
    const Range range =
        visibleRange(scrollView_->contentOffset().x, numPages_, direction_, cw, scrollView_->bounds().size.width);
    // Most scroll events end here: the range has not changed, so no cell is touched.
    if (range.first == prevMinPage_ && range.last == prevMaxPage_) return;

    // Collected first because releasing a cell erases it from items_, which would break a loop
    // over items_.
    std::vector<std::shared_ptr<PageNavigatorItem>> released;
    for (const auto& item : items_)
        if (item->page() < range.first || item->page() > range.last) released.push_back(item);
    for (const auto& item : released) releasePageNavigatorItem(item);

    if (pageSlider_) {
        // The slider shows the middle of the range: range 3..7 gives value 5 at direction 0, and
        // 10 - 1 - 3 - 2 = 4 mirrored with 10 pages.
        const int mid = (range.last - range.first) / 2;
        const int value = direction_ == 0 ? range.first + mid : numPages_ - 1 - range.first - mid;
        pageSlider_->setValue(value, true);
    }

    const gfx::Size cell = PageNavigatorItem::cellSize();
    const gfx::Size thumb = PageNavigatorItem::thumbnailSize();
    for (int p = range.first; p <= range.last; ++p) {
        // Pages of the previous range still have cells, so only the pages that entered are made:
        // scrolling from 3..7 to 4..8 releases page 3 and makes page 8.
        if (p >= prevMinPage_ && p <= prevMaxPage_) continue;
        auto item = pageNavigatorItem();
        // The thumbnail goes back to its default frame at (4, 12) until its image arrives and
        // resizes it.
        item->resetWithFrame(gfx::Rect(4, 12, thumb.width, thumb.height));
        item->setFrame(gfx::Rect(cellX(p, numPages_, direction_, cw), 0, cell.width, cell.height));
        item->label()->setText(fnd::format("%d", p + 1));
        item->setPath(path_);
        // Path and page are set before pageNavigatorItemWillShown, which loads the thumbnail for
        // them.
        item->setPage(p);
        item->setHighlighted(isShowing(p));
        item->pageNavigatorItemWillShown();
    }
    prevMinPage_ = range.first;
    prevMaxPage_ = range.last;
}

void PageNavigator::updateItemHighlight() {
    for (const auto& item : items_) item->setHighlighted(isShowing(item->page()));
}

void PageNavigator::clearItems() {
    // The -1 range stops the next resetContentView from returning early, so it rebuilds every
    // visible cell.
    prevMinPage_ = prevMaxPage_ = -1;
    while (!items_.empty()) releasePageNavigatorItem(items_.back());
}

std::shared_ptr<PageNavigatorItem> PageNavigator::pageNavigatorItem() {
    auto item = PageNavigatorItem::make(gfx::Point(0, 0));
    item->setDelegate(this);
    item->setPage(-1);
    pageContainer_->addSubview(item);
    items_.push_back(item);
    return item;
}

void PageNavigator::releasePageNavigatorItem(const std::shared_ptr<PageNavigatorItem>& item) {
    // The image is released before the cell leaves the container, and the delegate is cleared so a
    // cell still held elsewhere no longer reports taps here.
    item->pageNavigatorItemDidHidden();
    item->setDelegate(nullptr);
    item->removeFromSuperview();
    items_.erase(std::remove(items_.begin(), items_.end(), item), items_.end());
}

// ---- slider ----

void PageNavigator::setSliderLayout() {
    // Needs both labels and a slider base that is already in a view; otherwise the row is left as
    // it is.
    if (!coverPageLabel_ || !backcoverPageLabel_ || !pageSliderBase_) return;
    ui::View* parent = pageSliderBase_->superview();
    if (!parent) return;
    auto measured = [](const ui::Label& label) {
        // Each label is as wide as its text with a space on either side, rounded up.
        return std::ceil(gfx::measureLine(" " + label.text() + " ", label.font()).width);
    };
    const SliderRow row = sliderRowLayout(parent->frame().size, measured(*coverPageLabel_),
                                          measured(*backcoverPageLabel_), direction_);
    ui::Label& left = direction_ == 0 ? *coverPageLabel_ : *backcoverPageLabel_;
    ui::Label& right = direction_ == 0 ? *backcoverPageLabel_ : *coverPageLabel_;
    coverPageLabel_->setFrame(row.coverLabel);
    backcoverPageLabel_->setFrame(row.backcoverLabel);
    pageSliderBase_->setFrame(row.sliderBase);
    // Each text leans on the slider.
    left.setTextAlignment(gfx::TextAlignment::Right);
    right.setTextAlignment(gfx::TextAlignment::Left);
    left.setAutoresizingMask(ui::kAutoresizingFlexibleRightMargin | ui::kAutoresizingFlexibleHeight);
    right.setAutoresizingMask(ui::kAutoresizingFlexibleLeftMargin | ui::kAutoresizingFlexibleHeight);
    pageSliderBase_->setAutoresizingMask(ui::kAutoresizingFlexibleWidth | ui::kAutoresizingFlexibleHeight);
}

void PageNavigator::sliderUpdateValue() {
    if (!pageSlider_) return;
    // Dragging only scrolls the strip; the reader's page stays the same.
    setPage(pageForSliderValue(pageSlider_->value(), numPages_, direction_));
}

void PageNavigator::tappedSliderTrackAtPoint(gfx::Point point) {
    if (!pageSlider_) return;
    const int page = pageForTrackTap(point.x, pageSlider_->frame().origin.x, pageSlider_->bounds().size.width,
                                     numPages_, direction_);
    setPage(page, false);
}

// ---- delegates ----

void PageNavigator::scrollViewDidScroll(ui::ScrollView& /*scrollView*/) { resetContentView(); }

void PageNavigator::itemWasTapped(PageNavigatorItem& item) {
    if (delegate_) delegate_->itemWasTapped(item);
}

void PageNavigator::touchDetectionViewGotSingleTapAtPoint(TouchDetectionView& /*view*/, gfx::Point point) {
    tappedSliderTrackAtPoint(point);
}

void PageNavigator::sliderTrackTapped(FlatSlider& slider, gfx::Point point) {
    // The slider reports points in its own coordinates, and tappedSliderTrackAtPoint wants the
    // base's, so the point is converted; with no base it is passed on unchanged.
    const gfx::Point inBase =
        pageSliderBase_ ? slider.convertPointTo(point, pageSliderBase_.get()) : point;
    tappedSliderTrackAtPoint(inBase);
}

}  // namespace korvane
