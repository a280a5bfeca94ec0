// The paged cover view: page rectangles and counts per device and orientation, lazy pages and
// cells, reloads that keep or bring a page into view, taps, and the page's picture.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

#include "core/DeviceUtils.h"
#include "gfx/Image.h"
#include "shelf/BookshelfLayout.h"
#include "shelf/ContentLayoutPageView.h"
#include "shelf/ContentLayoutView.h"
#include "shelf/ContentLayoutViewCell.h"
#include "shelf/ShelfTestSupport.h"

using gfx::Point;
using gfx::Rect;
using korvane::ContentLayoutPageView;
using korvane::ContentLayoutView;
using korvane::ContentLayoutViewCell;

namespace {

// Items as plain coloured cells; remembers which items it was asked for and the taps.
struct Items : korvane::ContentLayoutViewDelegate, korvane::ContentLayoutViewCellDelegate {
    int count = 0;
    std::vector<int> asked;
    std::vector<int> loadedPages;
    std::vector<std::pair<int, Point>> taps;
    int numberOfCells() const { return count; }
    int contentLayoutViewNumberOfCells(ContentLayoutView&) override { return count; }
    std::shared_ptr<ContentLayoutViewCell> contentLayoutViewCellAtIndex(ContentLayoutView&, int index,
                                                                        int pageIndex) override {
        asked.push_back(index);
        if (index >= count) return nullptr;
        auto cell = std::make_shared<ContentLayoutViewCell>(Rect(0, 0, 128, 128));
        cell->setTag(index);
        cell->setPage(pageIndex);
        cell->setDelegate(this);
        cell->setBackgroundColor(gfx::Color(1, 0, 0));
        return cell;
    }
    void contentLayoutViewDidLoadPage(ContentLayoutView&, int page) override { loadedPages.push_back(page); }
    void contentLayoutViewCellGotSingleTapAtPoint(ContentLayoutViewCell& cell, Point p) override {
        taps.push_back({cell.tag(), p});
    }
};

class ContentLayoutViewTest : public shelftest::ShelfTest {
protected:
    // A cover view over the screen in the orientation, reloaded with `count` items.
    std::shared_ptr<ContentLayoutView> shelf(int count, int orientation = 1) {
        items.count = count;
        const Rect page = ContentLayoutView::pageRect(korvane::isTablet(), ContentLayoutView::isPortraitOrientation(orientation));
        view = std::make_shared<ContentLayoutView>(page, &items, "unused.xml", orientation, std::nullopt, 0);
        window->addSubview(view);
        view->reload();
        host->runUntilIdle();
        return view;
    }
    std::vector<int> madePages() const {
        std::vector<int> made;
        for (std::size_t i = 0; i < view->pages().size(); ++i)
            if (view->pages()[i]) made.push_back(int(i));
        return made;
    }
    void TearDown() override {
        if (view) view->setContentLayoutViewDelegate(nullptr);
        view.reset();
        ShelfTest::TearDown();
    }
    Items items;
    std::shared_ptr<ContentLayoutView> view;
};

TEST(ContentLayoutArithmetic, PagesOffsetsAndSlots) {
    EXPECT_EQ(ContentLayoutView::pageRect(true, true), Rect(0, 0, 768, 916));
    EXPECT_EQ(ContentLayoutView::pageRect(true, false), Rect(0, 0, 1024, 660));
    EXPECT_EQ(ContentLayoutView::pageRect(false, true), Rect(0, 0, 320, 372));
    EXPECT_EQ(ContentLayoutView::pageRect(false, false), Rect(0, 0, 480, 236));

    struct Offset {
        double x, width;
        int pages;
        int page;
        bool between;
    };
    for (const Offset& c : {Offset{0, 320, 3, 0, false}, Offset{319.9, 320, 3, 0, true}, Offset{320, 320, 3, 1, false},
                            Offset{640.7, 320, 3, 2, false}, Offset{5000, 320, 3, 2, true}, Offset{-40, 320, 3, 0, true},
                            Offset{100, 0, 3, 0, false}, Offset{100, 0.5, 3, 0, false}, Offset{700, 320, 0, 0, true}}) {
        SCOPED_TRACE(testing::Message() << c.x << " / " << c.width << " of " << c.pages);
        EXPECT_EQ(ContentLayoutView::pageIndexAtOffset(c.x, c.width, c.pages), c.page);
        EXPECT_EQ(ContentLayoutView::isBetweenPages(c.x, c.width), c.between);
    }

    // (x, y) is the bottom centre of the slot.
    EXPECT_EQ(ContentLayoutPageView::cellFrame(Rect(100, 200, 80, 120)), Rect(60, 80, 80, 120));
    EXPECT_EQ(ContentLayoutPageView::cellFrame(Rect()), Rect());

    EXPECT_EQ(ContentLayoutPageView::thumbnailBitmapSize({320, 480}), gfx::Size(320, 372));
    EXPECT_FALSE(ContentLayoutPageView::thumbnailBitmapSize({320, 108}));
    EXPECT_FALSE(ContentLayoutPageView::thumbnailBitmapSize({0, 1024}));
}

// The package layouts: 9 and 10 covers a page on a phone, 16 and 18 on a tablet; the page list
// is as long as the longer orientation needs; each slot gets the item of page * slots + slot.
TEST_F(ContentLayoutViewTest, PagesAndSlotsFollowTheLayoutOfEachDeviceAndOrientation) {
    struct Case {
        host::DeviceKind device;
        int orientation;
        int items;
        int pages, maxPages;
        gfx::Size page;
        int slots;
    };
    for (const Case& c : {Case{host::DeviceKind::Phone, 1, 20, 3, 3, {320, 372}, 9},
                          Case{host::DeviceKind::Phone, 3, 20, 2, 3, {480, 236}, 10},
                          Case{host::DeviceKind::Phone, 2, 0, 1, 1, {320, 372}, 9},
                          Case{host::DeviceKind::Tablet, 1, 35, 3, 2 + 1, {768, 916}, 16},
                          Case{host::DeviceKind::Tablet, 4, 36, 2, 3, {1024, 660}, 18}}) {
        SCOPED_TRACE(testing::Message() << c.items << " items, orientation " << c.orientation);
        start({.device = c.device});
        items = Items();
        shelf(c.items, c.orientation);
        EXPECT_EQ(view->numberOfPages(), c.pages);
        EXPECT_EQ(view->maxNumberOfPages(), c.maxPages);
        EXPECT_EQ(int(view->pages().size()), c.maxPages);
        EXPECT_EQ(view->sizePage(), c.page);
        EXPECT_EQ(view->contentSize(), gfx::Size(c.page.width * c.pages, c.page.height));
        // Page 0 only, with one cell per slot asked for.
        EXPECT_EQ(madePages(), std::vector<int>{0});
        std::vector<int> first;
        for (int i = 0; i < c.slots; ++i) first.push_back(i);
        EXPECT_EQ(items.asked, first);
        EXPECT_EQ(int(view->pages()[0]->cellHolders().size()), std::min(c.items, c.slots));
        EXPECT_TRUE(view->pages()[0]->backgroundImage()) << "the template's picture";
        view->removeFromSuperview();
    }
}

TEST_F(ContentLayoutViewTest, PagesAreMadeAsTheyComeIntoViewAndAskForTheirCellsATurnLater) {
    start();
    shelf(30);  // 4 pages of 9
    ASSERT_EQ(view->numberOfPages(), 4);
    items.asked.clear();
    // Between pages 0 and 1: page 1 is made, its cells come on the next turn.
    view->setContentOffset(Point(100, 0));
    EXPECT_EQ(madePages(), (std::vector<int>{0, 1}));
    EXPECT_TRUE(items.asked.empty());
    EXPECT_FALSE(view->didCompleteLoadingImagesAtPage(1));
    host->runUntilIdle();
    EXPECT_EQ(items.asked, (std::vector<int>{9, 10, 11, 12, 13, 14, 15, 16, 17}));
    EXPECT_TRUE(view->didCompleteLoadingImagesAtPage(1));
    // Exactly on page 3: that page alone; its last six slots stay empty.
    items.asked.clear();
    view->setContentOffset(Point(960, 0));
    host->runUntilIdle();
    EXPECT_EQ(madePages(), (std::vector<int>{0, 1, 3}));
    EXPECT_EQ(items.asked, (std::vector<int>{27, 28, 29, 30, 31, 32, 33, 34, 35}));
    EXPECT_EQ(view->pages()[3]->cellHolders().size(), 3u);
    EXPECT_EQ(view->pages()[3]->cellHolders()[0]->frame(), Rect(24, 14, 72, 96));
    EXPECT_EQ(items.loadedPages, (std::vector<int>{0, 1, 3}));
    // A finger paging the shelf makes the pages on its way.
    view->setContentOffset(Point(0, 0));
    const int finger = host->touchDown(Point(300, 200));
    host->touchMove(finger, Point(250, 200));
    host->advance(0.05);
    host->touchMove(finger, Point(60, 200));
    host->advance(0.05);
    host->touchUp(finger);
    host->advance(1);
    EXPECT_EQ(view->getCurrentPageIndex(), 1);
    EXPECT_EQ(view->contentOffset(), Point(320, 0));
}

TEST_F(ContentLayoutViewTest, ReloadKeepsThePageOrBringsTheItemIntoView) {
    start();
    shelf(40);  // 5 pages
    view->setContentOffset(Point(3 * 320, 0));
    host->runUntilIdle();
    // Same count: page 3 stays, alone.
    view->reload();
    host->runUntilIdle();
    EXPECT_EQ(view->getCurrentPageIndex(), 3);
    EXPECT_EQ(madePages(), std::vector<int>{3});
    // Fewer items: the last page that is left.
    items.count = 10;
    view->reload();
    EXPECT_EQ(view->getCurrentPageIndex(), 1);
    // An item to show decides the page; setting it scrolls at once.
    items.count = 40;
    view->setCurrentItemIndex(30);
    EXPECT_EQ(view->contentOffset(), Point(960, 0));
    view->reload();
    EXPECT_EQ(view->getCurrentPageIndex(), 3);
    // Turning the device: landscape pages of 10, item 30 on page 3 of 4.
    view->startOrientation(3);
    EXPECT_EQ(view->numberOfPages(), 4);
    EXPECT_EQ(view->sizePage(), gfx::Size(480, 236));
    EXPECT_EQ(view->contentOffset(), Point(3 * 480, 0));
    // Orientations outside 1 to 4 change nothing.
    view->startOrientation(7);
    view->startOrientation(0);
    EXPECT_EQ(view->orientation(), 3);
    EXPECT_EQ(view->sizePage(), gfx::Size(480, 236));
}

// A layout without templates, or whose templates have no slots, shows one page and no covers.
TEST_F(ContentLayoutViewTest, ALayoutWithoutSlotsIsOneEmptyPage) {
    start();
    for (const char* xml : {"<r/>", "<r><layout><pages><page><cells/></page></pages></layout></r>",
                            "<r><layout><pages><page><cells><cell><rect>1 2 3</rect></cell></cells></page></pages></layout></r>"}) {
        SCOPED_TRACE(xml);
        auto layout = std::make_shared<korvane::BookshelfLayout>();
        const std::string text = xml;
        layout->loadXmlData(fnd::Data(text.begin(), text.end()));
        items = Items();
        items.count = 50;
        view = std::make_shared<ContentLayoutView>(Rect(0, 0, 320, 372), &items, "", 1, std::nullopt, 0);
        view->setLayout(layout);
        window->addSubview(view);
        view->reload();
        host->runUntilIdle();
        EXPECT_EQ(view->numberOfPages(), 1);
        EXPECT_EQ(madePages(), std::vector<int>{0});
        EXPECT_TRUE(view->pages()[0]->cellHolders().empty());
        EXPECT_TRUE(view->didCompleteLoadingImagesAtPage(0));
        view->removeFromSuperview();
    }
}

TEST_F(ContentLayoutViewTest, ATapOnACoverReachesTheDelegateWithThePointInTheCell) {
    start();
    shelf(12);
    // Item 4 stands in the middle of the second row: (124, 138, 72, 96).
    host->tap(Point(130, 150));
    host->advance(0.2);
    ASSERT_EQ(items.taps.size(), 1u);
    EXPECT_EQ(items.taps[0].first, 4);
    EXPECT_EQ(items.taps[0].second, Point(6, 12));
    // Between the covers: the shelf, nobody told.
    host->tap(Point(10, 10));
    host->advance(0.2);
    EXPECT_EQ(items.taps.size(), 1u);

    // A finger that starts on a cover and travels is no tap, whether the shelf pages along
    // (sideways) or cannot move that way at all (up or down); within the slop it still is one.
    const struct {
        Point to;
        bool tap;
    } drags[] = {{Point(130, 400), false}, {Point(130, 20), false}, {Point(136, 156), true}};
    for (const auto& d : drags) {
        items.taps.clear();
        const int finger = host->touchDown(Point(130, 150));
        host->touchMove(finger, Point((130 + d.to.x) / 2, (150 + d.to.y) / 2));
        host->touchMove(finger, d.to);
        host->touchUp(finger, d.to);
        host->advance(1);
        EXPECT_EQ(items.taps.size(), d.tap ? 1u : 0u) << d.to.x << "," << d.to.y;
        EXPECT_EQ(view->contentOffset(), Point(0, 0)) << "nothing moved";
    }
}

// The picture of a page: 86 x 100 points, always the portrait arrangement, "@2x" on scale 2; a
// landscape page shows its landscape arrangement again afterwards.
TEST_F(ContentLayoutViewTest, ThePagePictureShowsThePortraitArrangement) {
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        start({.scale = scale});
        items = Items();
        shelf(12, 3);
        ASSERT_EQ(view->pages()[0]->cellHolders().size(), 10u);
        const std::string path = home.str() + "/Library/Caches/Comics/bookshelf_icon.png";
        ASSERT_TRUE(view->saveThumbnail(path, 0));
        EXPECT_FALSE(view->saveThumbnail(path, 1)) << "page 1 is not made";
        const std::string written = scale == 2 ? home.str() + "/Library/Caches/Comics/bookshelf_icon@2x.png" : path;
        auto image = gfx::Image::decodeFile(written);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->pixelWidth(), int(86 * scale));
        EXPECT_EQ(image->pixelHeight(), int(100 * scale));
        // Portrait: the first cover at (24, 14)-(96, 110) of 320 x 372, so red near (16, 16) of
        // the picture; landscape would have put it at (12, 12)-(84, 108).
        auto at = [&](double x, double y) {
            return uitest::unpack(image->pixel(int(x * 86 / 320 * scale), int(y * 100 / 372 * scale)));
        };
        EXPECT_GT(at(60, 60).r, 200);
        EXPECT_LT(at(60, 60).g, 60);
        EXPECT_GT(at(18, 60).g, 150) << "the shelf left of the portrait cover";
        // Back in landscape, cells asked anew.
        EXPECT_EQ(view->pages()[0]->orientation(), 3);
        EXPECT_EQ(view->pages()[0]->cellHolders().size(), 10u);
        EXPECT_EQ(view->pages()[0]->cellHolders()[5]->frame(), Rect(12, 130, 72, 96));
        view->removeFromSuperview();
    }
}

}  // namespace
