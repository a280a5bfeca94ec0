// The page navigator: where the strip centres a page, which cells exist for an offset, what the
// slider and its track stand for in both directions, and the strip on screen: cells made and
// dropped as it scrolls, the reader's pages highlighted, a tapped cell reported.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "dialogs/TouchDetectionView.h"
#include "engine/PageBookSupport.h"
#include "reader/PageNavigator.h"
#include "reader/ReaderTestSupport.h"
#include "ui/Label.h"
#include "ui/Window.h"

using namespace korvane;

// The left-to-right expectations equal page*cw + cw/2 - w/2, held at 0 or above: page 0 gives 62 -
// 160 = -98, which becomes 0. Nothing holds them at the far end, since 12178 is past the 12400 -
// 320 = 12080 limit. The right-to-left 5-page expectations equal 5*124 - 320 = 300 minus the
// left-to-right result: 300 - 0 = 300 for page 0, and 300 - 398 = -98 for page 4.
TEST(PageNavigatorArithmetic, CentringOffsets) {
    struct Case {
        int page, pages, direction;
        double cw, w, offset;
    } cases[] = {
        {0, 100, 0, 124, 320, 0},                           // never before the first cell
        {10, 100, 0, 124, 320, 124 * 10 + 62 - 160},        // 1142
        {0, 5, 1, 124, 320, 300},                           // page 0 at the right end
        {4, 5, 1, 124, 320, 0 + 62 - 160},                  // may lie before the strip's start
        {99, 100, 0, 124, 320, 124 * 99 + 62 - 160},        // may scroll past the last cell
        {3, 10, 0, 194, 768, 194 * 3 + 97 - 384},           // tablet cells
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(PageNavigator::centredOffset(c.page, c.pages, c.direction, c.cw, c.w), c.offset)
            << c.page << "/" << c.pages << " dir " << c.direction;
}

TEST(PageNavigatorArithmetic, VisibleRangesAndCellPositions) {
    struct Case {
        double x;
        int pages, direction, first, last;
    } cases[] = {
        {0, 100, 0, 0, 4},        // trunc(-1) = -1 -> 0; trunc(-1 + 2.58 + 2) = 3? see below
        {1142, 100, 0, 8, 12},
        {300, 5, 1, 0, 3},
        {0, 1, 0, 0, 0},
        {0, 1, 1, 0, 0},
    };
    // Worked by hand: x 0, cw 124, w 320: first = trunc(-1) = -1, last = trunc(-1 + 320/124 + 2) = 3.
    cases[0].last = 3;
    // The 1142 case, worked: 1142 / 124 = 9.21, so first = trunc(8.21) = 8 and last = trunc(8.21 +
    // 2.58 + 2) = 12. With a single page both ends are held at 0. The right-to-left offset 300
    // shows pages 0 to 3, the same range as offset 0 left to right.
    for (const Case& c : cases) {
        const auto r = PageNavigator::visibleRange(c.x, c.pages, c.direction, 124, 320);
        EXPECT_EQ(r.first, c.first) << c.x;
        EXPECT_EQ(r.last, c.last) << c.x;
    }
    // Right to left, the cells are mirrored: page p of 5 sits at (5 - 1 - p) * 124, so page 0 is
    // at 496 and page 4 is at 0.
    EXPECT_DOUBLE_EQ(PageNavigator::cellX(0, 5, 0, 124), 0);
    EXPECT_DOUBLE_EQ(PageNavigator::cellX(0, 5, 1, 124), 496);
    EXPECT_DOUBLE_EQ(PageNavigator::cellX(4, 5, 1, 124), 0);
}

// Slider values truncate to a page (7.9 gives 7), and right to left they mirror to pages - 1 -
// value. The track cases use a track starting at 10, 200 wide, with 10 pages: (110 - 10) / 200 *
// 10 = 5, 209.9 gives 9.995 and so 9, and points off either end hold at 0 or 9. Right to left the
// same point gives 9 - 5 = 4.
TEST(PageNavigatorArithmetic, SliderValuesAndTrackTaps) {
    EXPECT_EQ(PageNavigator::pageForSliderValue(7.9, 20, 0), 7);
    EXPECT_EQ(PageNavigator::pageForSliderValue(0, 20, 1), 19) << "the left end is the last page right to left";
    EXPECT_EQ(PageNavigator::pageForSliderValue(19, 20, 1), 0);
    struct Case {
        double x;
        int direction, page;
    } cases[] = {{10, 0, 0}, {10 + 100, 0, 5}, {10 + 199.9, 0, 9}, {400, 0, 9}, {-50, 0, 0},
                 {10, 1, 9}, {10 + 100, 1, 4}, {400, 1, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(PageNavigator::pageForTrackTap(c.x, 10, 200, 10, c.direction), c.page) << c.x << " dir " << c.direction;
}

// With a 500-wide row, a 20-wide cover label and a 30-wide back label, the slider base gets 500 -
// 20 - 30 = 450. Right to left, the whole row is mirrored, so the cover label sits at 500 - 20 =
// 480.
TEST(PageNavigatorArithmetic, SliderRowPutsPageOneAtTheReadingStart) {
    using R = gfx::Rect;
    struct Case {
        int direction;
        R cover, back, base;
    } cases[] = {
        {0, R(0, 0, 20, 40), R(470, 0, 30, 40), R(20, 0, 450, 40)},
        {1, R(480, 0, 20, 40), R(0, 0, 30, 40), R(30, 0, 450, 40)},
    };
    for (const Case& c : cases) {
        const auto row = PageNavigator::sliderRowLayout(gfx::Size{500, 40}, 20, 30, c.direction);
        EXPECT_EQ(row.coverLabel, c.cover) << c.direction;
        EXPECT_EQ(row.backcoverLabel, c.back) << c.direction;
        EXPECT_EQ(row.sliderBase, c.base) << c.direction;
    }
}

namespace {

// Records the page of each cell the navigator reports as tapped.
struct Taps : PageNavigatorDelegate {
    void itemWasTapped(PageNavigatorItem& item) override { pages.push_back(item.page()); }
    std::vector<int> pages;
};

class PageNavigatorTest : public readertest::ScreenTest {
protected:
    // Writes a book with the requested number of plain pages, then builds a 300 by 30 row holding
    // the two labels and a slider base. The navigator is handed those views and lays them out.
    // Running until idle lets the first layout and scroll finish before anything is asserted.
    std::shared_ptr<PageNavigator> make(int pages, int current, int direction, int showing) {
        book = docs("strip.cbz");
        kvtest::writePageBook(book, kvtest::plainPages(pages));
        row = std::make_shared<ui::View>(gfx::Rect(10, 400, 300, 30));
        window->addSubview(row);
        cover = std::make_shared<ui::Label>();
        back = std::make_shared<ui::Label>();
        base = std::make_shared<TouchDetectionView>(gfx::Rect(0, 0, 300, 30));
        slider = std::make_shared<FlatSlider>(gfx::Rect(0, 3, 300, 24));
        // A flexible width makes the slider stretch with the base when the base's width changes.
        slider->setAutoresizingMask(ui::kAutoresizingFlexibleWidth);
        base->addSubview(slider);
        row->addSubview(cover);
        row->addSubview(back);
        row->addSubview(base);
        auto navigator = std::make_shared<PageNavigator>(gfx::Rect(0, 100, 320, 210), pages, book, current, direction,
                                                         showing, base, slider, cover, back);
        navigator->setDelegate(&taps);
        window->addSubview(navigator);
        host->runUntilIdle();
        return navigator;
    }
    std::string book;
    std::shared_ptr<ui::View> row;
    std::shared_ptr<ui::Label> cover, back;
    std::shared_ptr<TouchDetectionView> base;
    std::shared_ptr<FlatSlider> slider;
    Taps taps;
};

// Labels show one-based page numbers, so a single page gives "1" at both ends and a slider range
// of 0 to 0.
TEST_F(PageNavigatorTest, OnePageBook) {
    auto navigator = make(1, 0, 0, 1);
    EXPECT_EQ(navigator->items().size(), 1u);
    EXPECT_EQ(slider->minimumValue(), 0);
    EXPECT_EQ(slider->maximumValue(), 0);
    EXPECT_EQ(cover->text(), "1");
    EXPECT_EQ(back->text(), "1");
    EXPECT_TRUE(navigator->itemForPage(0)->highlighted());
}

// Page 10 of 40, two pages showing: offset 124*10 + 62 - 160 = 1142, cells 8 to 12 (five of them),
// and the cell for page 10 at 10 * 124 = 1240. Only pages 10 and 11 are highlighted, because two
// pages are showing.
TEST_F(PageNavigatorTest, ScrollingMakesAndDropsCellsAndTheSliderFollows) {
    auto navigator = make(40, 10, 0, 2);
    EXPECT_EQ(navigator->scrollView()->contentOffset().x, 124 * 10 + 62 - 160);
    EXPECT_EQ(navigator->prevMinPage(), 8);
    EXPECT_EQ(navigator->prevMaxPage(), 12);
    EXPECT_EQ(navigator->items().size(), 5u);
    EXPECT_TRUE(navigator->itemForPage(10)->highlighted());
    EXPECT_TRUE(navigator->itemForPage(11)->highlighted());
    EXPECT_FALSE(navigator->itemForPage(12)->highlighted());
    EXPECT_EQ(navigator->itemForPage(10)->label()->text(), "11");
    EXPECT_EQ(navigator->itemForPage(10)->frame().origin.x, 1240);

    // Moving the strip to page 30 changes the range to 28 to 32 and drops page 10's cell. Page 30
    // is not highlighted because the reader's page is still 10.
    navigator->setPage(30);
    EXPECT_EQ(navigator->page(), 30);
    EXPECT_EQ(navigator->prevMinPage(), 28);
    EXPECT_FALSE(navigator->itemForPage(10)) << "cells out of range are dropped";
    ASSERT_TRUE(navigator->itemForPage(30));
    EXPECT_FALSE(navigator->itemForPage(30)->highlighted());
    // After a second on the host clock, the slider stands at the middle of the range, 28 + 2 = 30.
    host->advance(1.0);
    EXPECT_EQ(int(slider->value()), 28 + (32 - 28) / 2);

    // With one page showing, only the reader's page 10 stays highlighted.
    navigator->setNumPagesShowing(1);
    navigator->setPage(10);
    EXPECT_TRUE(navigator->itemForPage(10)->highlighted());
    EXPECT_FALSE(navigator->itemForPage(11)->highlighted());
}

TEST_F(PageNavigatorTest, SliderAndTrackMoveTheStripRightToLeft) {
    auto navigator = make(20, 0, 1, 1);
    EXPECT_EQ(cover->frame().origin.x, row->bounds().size.width - cover->frame().size.width)
        << "page 1's label at the right end";
    EXPECT_EQ(back->frame().origin.x, 0);
    EXPECT_EQ(base->frame().origin.x, back->frame().size.width);

    // Right to left, the slider's left end means page 19. The strip's centre is its offset plus
    // half the 320-wide viewport, and it must fall inside page 19's cell.
    slider->setValue(0);  // dragged to its left end
    navigator->sliderUpdateValue();
    EXPECT_EQ(navigator->page(), 19);
    const double centre = navigator->scrollView()->contentOffset().x + 160;
    const gfx::Rect last = navigator->itemForPage(19)->frame();
    EXPECT_GE(centre, last.origin.x);
    EXPECT_LE(centre, last.maxX()) << "the last page's cell in the middle";

    // A tap on the track's right quarter, in the slider base's coordinates.
    navigator->tappedSliderTrackAtPoint(gfx::Point(base->bounds().size.width * 0.76, 10));
    // Right to left, the track's right side maps to the low pages.
    EXPECT_EQ(navigator->page(), 3);
    // Neither the slider nor the track changes the reader's page; they move only the strip's page.
    EXPECT_EQ(navigator->currentPage(), 0) << "the reader's page is not touched";
}

// With page 2 current, the visible range includes page 3's cell. The point (60, 80) is inside that
// cell, which is 124 wide.
TEST_F(PageNavigatorTest, ATappedCellIsReported) {
    auto navigator = make(10, 2, 0, 1);
    PageNavigatorItem* item = navigator->itemForPage(3);
    ASSERT_TRUE(item);
    host->tap(item->convertPointTo(gfx::Point(60, 80), window.get()));
    host->runUntilIdle();
    EXPECT_EQ(taps.pages, (std::vector<int>{3}));
}

// Thumbnails load asynchronously, so the test polls until an image is set and loading has stopped.
// It then runs until idle so the cell lays out around the image.
TEST_F(PageNavigatorTest, ThumbnailsArriveAndTheCellLaysOutAroundThem) {
    auto navigator = make(6, 0, 0, 1);
    PageNavigatorItem* item = navigator->itemForPage(1);
    ASSERT_TRUE(item);
    ASSERT_TRUE(readertest::waitFor([&] { return item->imageView()->image() && !item->imageView()->loading(); }));
    host->runUntilIdle();
    // 60 x 90 pages fit the 116 x 174 thumbnail exactly.
    EXPECT_EQ(item->imageView()->frame(), gfx::Rect(4, 12, 116, 174));
    EXPECT_FALSE(item->shadowView()->isHidden());
    // The tall page's shadow reaches 4 points left and above the image, 8 to the right (128 - 116
    // - 4) and 12 below (190 - 174 - 4). The wide page's shadow height is 77 + 12 = 89, which
    // leaves 8 below the image instead of 12.
    EXPECT_EQ(item->shadowView()->frame(), gfx::Rect(0, 8, 128, 190)) << "a tall page's shadow";
    EXPECT_EQ(PageNavigatorItem::shadowFrameForImageFrame(gfx::Rect(4, 40, 116, 77), false),
              gfx::Rect(0, 36, 128, 89)) << "a wide page's shadow is 4 points shorter";
}

}  // namespace
