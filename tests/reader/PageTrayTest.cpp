// The page tray on a headless phone: the stack of layers over the page, a page shown first as a
// thumbnail, then as the full page, then sharpened by the tiles of a zoom level; the sharper
// whole page; placing the page on whole points; emptying and refilling the slot; link areas
// from a PDF's annotations and from addresses found in its text.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/Preferences.h"
#include "engine/AsyncImageView.h"
#include "engine/ImageLoader.h"
#include "engine/PDFSearch.h"
#include "engine/PageBookSupport.h"
#include "fnd/RunLoop.h"
#include "reader/CanvasShapeLink.h"
#include "reader/CanvasView.h"
#include "reader/NoteView.h"
#include "reader/PageTrayView.h"
#include "reader/ReaderTestSupport.h"
#include "engine/TextPdf.h"
#include "ui/Window.h"

using namespace korvane;
using gfx::Point;
using gfx::Rect;
using gfx::Size;

namespace {

using readertest::waitFor;

// Returns the tile container's subviews in stacking order, cast to AsyncImageView; tests compare
// these pointers to tell a kept tile from one made anew.
std::vector<std::shared_ptr<AsyncImageView>> tilesOf(const PageTrayView& tray) {
    std::vector<std::shared_ptr<AsyncImageView>> tiles;
    for (const auto& v : tray.tileContainerView()->subviews())
        tiles.push_back(std::static_pointer_cast<AsyncImageView>(v));
    return tiles;
}

// Each tile as a (column, row) pair in the container's order, so expectations also check the order
// in which tiles were added.
std::vector<std::pair<int, int>> cellsOf(const PageTrayView& tray) {
    std::vector<std::pair<int, int>> cells;
    for (const auto& t : tilesOf(tray)) cells.emplace_back(t->column(), t->row());
    return cells;
}

// Frames of the link shapes' views on a layer, in shape order; shapes of any other kind are
// skipped.
std::vector<Rect> areasOf(const CanvasView& layer) {
    std::vector<Rect> areas;
    for (const auto& shape : layer.shapes())
        if (auto link = std::dynamic_pointer_cast<CanvasShapeLink>(shape)) areas.push_back(link->view()->frame());
    return areas;
}

// Each test starts with a three-page book of 480 by 720 pages, and a tray and content view both
// filling the window. The third page carries the extra flag that the damaged-page test relies on.
class PageTrayTest : public readertest::ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        book = docs("book.cbz");
        kvtest::writePageBook(book, {{480, 720}, {480, 720}, {480, 720, true}});
        tray = std::make_shared<PageTrayView>(window->bounds());
        content = std::make_shared<AsyncImageView>(window->bounds());
        tray->setContentView(content);
        window->addSubview(tray);
        host->runUntilIdle();
    }
    void TearDown() override {
        tray.reset();
        content.reset();
        ScreenTest::TearDown();
    }
    void makeCache(int page) {
        // Writes a page's full-size image ahead of time, so setContentPath can show it at once
        // from the cache instead of loading it later.
        ASSERT_TRUE(ImageLoader::initWithPath(book, page, ImageLoader::kSizeFullPage)->createImage());
    }
    // The tray's subviews from bottom to top, for checking the layer order.
    std::vector<const ui::View*> stack() const {
        std::vector<const ui::View*> views;
        for (const auto& v : tray->subviews()) views.push_back(v.get());
        return views;
    }

    std::string book;
    std::shared_ptr<PageTrayView> tray;
    std::shared_ptr<AsyncImageView> content;
};

TEST_F(PageTrayTest, LayersStackOverThePage) {
    auto bare = std::make_shared<PageTrayView>(Rect(0, 0, 100, 100));
    EXPECT_EQ(bare->subviews().size(), 2u) << "the tile container and the note view";
    EXPECT_TRUE(bare->tileContainerView()->isHidden());
    EXPECT_TRUE(bare->noteView()->isHidden());
    EXPECT_EQ(bare->path(), "");
    EXPECT_EQ(bare->page(), 0);

    // With a content view set, the order from the bottom is page, tiles, search highlights, links,
    // notes; only the link layer takes touches.
    EXPECT_EQ(stack(), (std::vector<const ui::View*>{content.get(), tray->tileContainerView().get(),
                                                     tray->searchLayer().get(), tray->linkLayer().get(),
                                                     tray->noteView().get()}));
    EXPECT_FALSE(tray->searchLayer()->isUserInteractionEnabled());
    EXPECT_TRUE(tray->linkLayer()->isUserInteractionEnabled());
    EXPECT_EQ(content->contentMode(), ui::ContentMode::ScaleToFill);

    // A cached page lets asyncLoadFinalContent create the instant content view, which goes in at
    // index 1, under the tiles.
    makeCache(0);
    tray->setContentPath(book, 0, true);
    tray->layoutContentView();
    tray->asyncLoadFinalContent();
    ASSERT_TRUE(tray->instantContentView());
    EXPECT_EQ(stack()[1], tray->instantContentView().get()) << "directly above the content view";

    // A content view taken away (by the page pool) is put back under the layers.
    content->removeFromSuperview();
    // Moving to another page drops the instant view and puts the removed content view back at the
    // bottom, with the note view still on top.
    tray->setContentPath(book, 1, true);
    EXPECT_FALSE(tray->instantContentView());
    EXPECT_EQ(stack().front(), content.get());
    EXPECT_EQ(stack().back(), tray->noteView().get());
    EXPECT_TRUE(tray->isEqualToPath(book, 1));
    EXPECT_FALSE(tray->isEqualToPath(book, 0));
}

TEST_F(PageTrayTest, ThumbnailThenFullPageThenTiles) {
    makeCache(0);
    const double thumbWidth = Preferences::getThumbnailImageWidth();

    // While pages turn the slot may hold a thumbnail.
    auto thumbnail = std::make_shared<AsyncImageView>(window->bounds());
    thumbnail->loadImageWithPath(book, 0, true, ImageLoader::kSizeThumbnail);
    tray->setContentView(thumbnail);
    tray->layoutContentView();
    ASSERT_TRUE(tray->loadedImage());
    EXPECT_EQ(thumbnail->image()->size().width, thumbWidth);
    // The 480 by 720 page fits the 320 by 480 window exactly at two thirds scale, so the thumbnail
    // gets the same frame.
    EXPECT_EQ(thumbnail->frame(), Rect(0, 0, 320, 480)) << "fitted like the page";
    readertest::Frame small(*host);
    EXPECT_EQ(kvtest::pageOfColour(small.at(Point(160, 240))), 0);

    // Then the full page, at once from its cache file.
    tray->setContentView(content);
    tray->setContentPath(book, 0, true);
    tray->layoutContentView();
    ASSERT_TRUE(tray->loadedImage());
    EXPECT_EQ(content->image()->size(), Size(480, 720));
    EXPECT_EQ(tray->noteView()->frame(), Rect(0, 0, 320, 480));
    // The note view's frame is the page on screen, and srcRect is the same area in page pixels,
    // here the whole 480 by 720.
    EXPECT_EQ(tray->noteView()->srcRect(), Rect(0, 0, 480, 720));

    // Zoomed in to level 1: the slot is twice its size; the screen shows its top-left part.
    tray->setFrame(Rect(0, 0, 640, 960));
    tray->layoutContentView();
    // The visible rect is the window inside a 640 by 960 slot; the tiles made are the four
    // top-left cells, listed row by row.
    tray->layoutTiles(*window, window->bounds(), 1, 1.0);
    EXPECT_FALSE(tray->tileContainerView()->isHidden());
    EXPECT_EQ(cellsOf(*tray), (std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {0, 1}, {1, 1}}));
    ASSERT_TRUE(waitFor([&] {
        for (const auto& t : tilesOf(*tray))
            if (t->loading()) return false;
        return true;
    }));
    for (const auto& t : tilesOf(*tray)) {
        ASSERT_TRUE(t->image());
        // Each tile's image is 480 pixels square while its frame is 320 points square.
        EXPECT_EQ(t->image()->size(), Size(480, 480));
        EXPECT_EQ(t->frame().size, Size(320, 320));
    }
    content->setHidden(true);  // what shows now is the tiles' own drawing
    readertest::Frame sharp(*host);
    EXPECT_EQ(kvtest::pageOfColour(sharp.at(Point(100, 400))), 0);
    content->setHidden(false);
    EXPECT_EQ(tray->noteView()->frame(), Rect(0, 0, 320, 480)) << "the note view covers what is on screen";
    // Half the slot shows in each direction, so the visible source is half the page: 480 by 720
    // halved gives 240 by 360.
    EXPECT_EQ(tray->noteView()->srcRect(), Rect(0, 0, 240, 360));

    // Laid out again unchanged: nothing new. Scrolled right: the left column goes, a new one comes.
    const auto before = tilesOf(*tray);
    tray->layoutTiles(*window, window->bounds(), 1, 1.0);
    EXPECT_EQ(tilesOf(*tray), before);
    tray->layoutTiles(*window, Rect(320, 0, 320, 480), 1, 1.0);
    // Shifting the view one column right keeps the column 1 tiles in place and appends the column
    // 2 tiles after them.
    EXPECT_EQ(cellsOf(*tray), (std::vector<std::pair<int, int>>{{1, 0}, {1, 1}, {2, 0}, {2, 1}}));
    EXPECT_EQ(tray->visibleTiles(), (TileRange{1, 0, 2, 1}));
    // Reloaded unchanged: every tile made anew.
    const auto kept = tilesOf(*tray);
    tray->reloadTiles(*window, Rect(320, 0, 320, 480), 1, 1.0);
    ASSERT_EQ(tilesOf(*tray).size(), kept.size());
    // reloadTiles replaces each tile even with the same range: no new pointer is among the kept
    // ones.
    for (const auto& t : tilesOf(*tray)) EXPECT_EQ(std::count(kept.begin(), kept.end(), t), 0);

    // Scrolled off the page altogether: the note view shows nothing.
    tray->updateNoteViewFrame(*window);
    // At y 600 the slot starts below the 480-point window, so nothing of the page is visible and
    // both rects collapse to zero.
    tray->setFrame(Rect(0, 600, 640, 960));
    tray->updateNoteViewFrame(*window);
    EXPECT_EQ(tray->noteView()->frame(), Rect(0, 0, 0, 0));
    EXPECT_EQ(tray->noteView()->srcRect(), Rect(0, 0, 0, 0));

    // Releasing empties and hides the container and resets the range; the wait lets a released
    // tile's load finish before the test ends.
    tray->releaseTiles();
    EXPECT_TRUE(tray->tileContainerView()->subviews().empty());
    EXPECT_TRUE(tray->tileContainerView()->isHidden());
    EXPECT_EQ(tray->visibleTiles(), TileRange());
    ASSERT_TRUE(waitFor([&] { return !kept.front()->loading(); }));
}

TEST_F(PageTrayTest, TilesWaitForThePageImage) {
    // With no page image loaded yet, laying out tiles leaves the container hidden and reloading
    // makes no tiles.
    tray->layoutTiles(*window, window->bounds(), 1, 1.0);
    EXPECT_TRUE(tray->tileContainerView()->isHidden());
    tray->reloadTiles(*window, window->bounds(), 1, 1.0);
    EXPECT_TRUE(tray->tileContainerView()->subviews().empty());
}

TEST_F(PageTrayTest, TheSharperPageReplacesTheContentViewWhenItArrives) {
    makeCache(1);
    tray->setContentPath(book, 1, true);
    tray->layoutContentView();
    tray->asyncLoadFinalContent();
    // The sharper image goes into an instant view over the content view, with the same frame and a
    // destination of the 320 by 480 on-screen size.
    auto instant = tray->instantContentView();
    ASSERT_TRUE(instant);
    EXPECT_EQ(instant->frame(), content->frame());
    EXPECT_EQ(instant->loader()->dstRect(), Rect(0, 0, 320, 480));
    EXPECT_FALSE(content->isHidden());
    ASSERT_TRUE(waitFor([&] { return !instant->loading(); }));
    // Only once the sharper image has arrived is the content view hidden under it.
    EXPECT_TRUE(content->isHidden());
    EXPECT_EQ(instant->image()->size(), Size(320, 480));

    // Another page takes the instant view out of the hierarchy and shows the content view again;
    // the wait keeps its load from outliving the test.
    tray->setContentPath(book, 0, true);
    EXPECT_FALSE(tray->instantContentView());
    EXPECT_EQ(instant->superview(), nullptr);
    EXPECT_FALSE(content->isHidden());
    ASSERT_TRUE(waitFor([&] { return !content->loading(); }));
}

TEST_F(PageTrayTest, ThePageLandsOnWholePoints) {
    tray->setFrame(Rect(0, 10, 320, 460));
    // A 1000 by 1500 image fitted to the 460-point height is 306.67 wide, rounded to 307, leaving
    // 13 of the tray's 320 points spare.
    content->setImage(gfx::Image::filled(1000, 1500, kvtest::pageColour(3)));
    const struct {
        int position;
        Rect frame;
    } cases[] = {{4, Rect(7, 0, 307, 460)}, {0, Rect(0, 0, 307, 460)}, {6, Rect(13, 0, 307, 460)}};
    for (const auto& c : cases) {
        tray->setContentPosition(c.position, true);
        EXPECT_EQ(content->frame(), c.frame) << c.position;
        EXPECT_EQ(tray->linkLayer()->frame(), c.frame);
        EXPECT_EQ(tray->tileContainerView()->frame(), c.frame);
    }
    content->setImage(nullptr);
    tray->layoutContentView();
    EXPECT_EQ(content->frame(), Rect(0, 0, 320, 460)) << "without an image: the whole tray";
}

TEST_F(PageTrayTest, AnEmptySlotForgetsItsPage) {
    makeCache(0);
    tray->setContentPath(book, 0, true);
    tray->linkLayer()->addLink(Rect(0, 0, 10, 10), std::string("http://x.example"), -1);
    tray->setContentPath(std::nullopt, 0, true);
    EXPECT_FALSE(tray->loadedImage());
    EXPECT_EQ(tray->path(), "");
    EXPECT_EQ(tray->page(), 0);
    EXPECT_TRUE(tray->linkLayer()->shapes().empty());
    EXPECT_TRUE(tray->linkLayer()->subviews().empty());
    EXPECT_FALSE(content->isHidden());
}

TEST_F(PageTrayTest, ADamagedPageShowsItsPlaceholderAndCanBeLeft) {
    // Page 2 is the one written with the damage flag; its load still ends with an image, so
    // loadedImage is true.
    tray->setContentPath(book, 2, true);
    ASSERT_TRUE(waitFor([&] { return !content->loading(); }));
    EXPECT_TRUE(tray->loadedImage()) << "the reader may turn past it";
    tray->setContentPath(book, 1, true);
    ASSERT_TRUE(waitFor([&] { return !content->loading(); }));
    tray->layoutContentView();
    EXPECT_EQ(kvtest::pageOfColour(readertest::Frame(*host).at(Point(160, 240))), 1);
}

// ---- links ----

class PageTrayLinkTest : public PageTrayTest {
protected:
    // One US Letter page with link annotations and an address in its text, shown at half size.
    std::string linkedPdf() {
        kvtest::TextPdf pdf;
        const int f = pdf.standardFont("Helvetica");
        // The second page's object number is reserved first, so the GoTo action on page one can
        // point at it; the number is passed back in when that page is made.
        const int second = pdf.builder().reserve();
        const std::string annots =
            "/Annots [<< /Subtype /Link /Rect [72 700 172 712] /A << /S /URI /URI (https://example.org/a) >> >> "
            "<< /Subtype /Link /Rect [72 600 172 612] /A << /S /GoTo /D [" + std::to_string(second) +
            " 0 R /Fit] >> >> "
            "<< /Subtype /Link /Rect [72 500 172 512] /A << /S /URI /URI (file:///etc/passwd) >> >> "
            "<< /Subtype /Link /Rect [300 300 400 312] /A << /S /URI /URI (mailto:someone@example.org) >> >>]";
        // The first line's address lies under the first annotation (y 700 to 712); the second
        // line's, at y 400, has no annotation over it.
        pdf.page("BT /F1 10 Tf 72 702 Td (see http://example.net/b there) Tj ET BT /F1 10 Tf 72 400 Td "
                 "(and http://example.com/c here) Tj ET",
                 "/F1 " + std::to_string(f) + " 0 R", "", annots);
        pdf.page("", "/F1 " + std::to_string(f) + " 0 R", "", "", "[0 0 612 792]", second);
        const std::string path = docs("links.pdf");
        kvtest::writeFile(path, pdf.build());
        return path;
    }
    // Sets path, page and frame directly, without setContentPath; 306 by 396 is half of 612 by
    // 792, so PDF points map to view points by halving and flipping y.
    void showPage(const std::string& path) {
        content->setPath(path);
        content->setPage(0);
        content->setFrame(Rect(0, 0, 306, 396));
    }
};

TEST_F(PageTrayLinkTest, AnnotationsBecomeAreasOnce) {
    showPage(linkedPdf());
    // loadLinks marks the page as handled at once but builds the areas off the main thread, so the
    // layer stays empty until the wait.
    tray->loadLinks();
    EXPECT_TRUE(tray->loadedLink());
    EXPECT_TRUE(tray->linkLayer()->shapes().empty()) << "made off the main thread";
    ASSERT_TRUE(waitFor([&] { return !tray->waitingForLinks(); }));
    EXPECT_FALSE(tray->pdfSearch()) << "address detection is off by default";
    // [72 700 172 712] becomes x 72/2 = 36, y (792 - 712)/2 = 40, width 50, height 6; the same
    // sums give y 90 for the GoTo link and (150, 240) for the mailto link.
    EXPECT_EQ(areasOf(*tray->linkLayer()), (std::vector<Rect>{Rect(36, 40, 50, 6), Rect(36, 90, 50, 6),
                                                               Rect(150, 240, 50, 6)}))
        << "a file address opens nothing and makes no area";
    std::vector<std::pair<std::optional<std::string>, int>> targets;
    for (const auto& shape : tray->linkLayer()->shapes()) {
        auto link = std::dynamic_pointer_cast<CanvasShapeLink>(shape);
        targets.emplace_back(link->url(), link->targetPage());
    }
    EXPECT_EQ(targets[0].first, "https://example.org/a");
    EXPECT_EQ(targets[1].first, std::nullopt);
    EXPECT_EQ(targets[1].second, 1);
    EXPECT_EQ(targets[2].first, "mailto:someone@example.org");

    tray->loadLinks();
    EXPECT_FALSE(tray->waitingForLinks());
    EXPECT_EQ(tray->linkLayer()->shapes().size(), 3u) << "loaded once per page";

    // Page images of an archive have no links.
    auto other = std::make_shared<PageTrayView>(Rect(0, 0, 320, 480));
    auto view = std::make_shared<AsyncImageView>(Rect(0, 0, 320, 480));
    other->setContentView(view);
    view->setPath(book);
    other->loadLinks();
    EXPECT_TRUE(other->linkLayer()->shapes().empty());
    EXPECT_TRUE(other->loadedLink());
}

TEST_F(PageTrayLinkTest, DetectedAddressesGoWhereNoAreaLiesYet) {
    // With address detection on, a PDFSearch starts only after the annotation areas are in.
    Preferences::setBool("url_detection2", true);
    showPage(linkedPdf());
    tray->loadLinks();
    EXPECT_FALSE(tray->pdfSearch()) << "the links come first";
    ASSERT_TRUE(waitFor([&] { return !tray->waitingForLinks(); }));
    std::weak_ptr<PDFSearch> detection = tray->pdfSearch();
    ASSERT_FALSE(detection.expired());
    ASSERT_TRUE(waitFor([&] { return detection.expired(); })) << "its thread ended and the tray let it go";
    const auto areas = areasOf(*tray->linkLayer());
    ASSERT_EQ(areas.size(), 4u) << "one address lies under the first annotation";
    // The first text address is covered by an annotation and skipped. In Helvetica 10, "and " is
    // 19.46 points wide, so x is (72 + 19.46)/2 ≈ 45.7 and y is near (792 - 400)/2 = 196.
    EXPECT_NEAR(areas[3].origin.x, 45.7, 1) << "after \"and \"";
    EXPECT_NEAR(areas[3].origin.y, 192, 4);

    // A page changed while the detection runs gets nothing of it.
    tray->setContentPath(std::nullopt, 0, true);
    showPage(linkedPdf());
    tray->loadLinks();
    ASSERT_TRUE(waitFor([&] { return !tray->waitingForLinks(); }));
    std::weak_ptr<PDFSearch> running = tray->pdfSearch();
    ASSERT_FALSE(running.expired());
    // Emptying the slot while the detection runs must discard its results.
    tray->setContentPath(std::nullopt, 0, true);
    ASSERT_TRUE(waitFor([&] { return running.expired(); }));
    fnd::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(tray->linkLayer()->shapes().empty());
}

TEST_F(PageTrayLinkTest, OverwriteDecidesAboutOverlaps) {
    showPage(linkedPdf());
    const Rect crop(0, 0, 612, 792);
    PageTrayView::addLinkMarker(*tray, Rect(72, 700, 100, 12), crop, std::string("http://a.example"), -1, true);
    // With the last argument false, a URL over an existing area adds nothing.
    PageTrayView::addLinkMarker(*tray, Rect(80, 705, 10, 10), crop, std::string("http://b.example"), -1, false);
    EXPECT_EQ(tray->linkLayer()->shapes().size(), 1u) << "a detected address over an area adds nothing";
    // A page target with the flag true is added even over the existing area.
    PageTrayView::addLinkMarker(*tray, Rect(80, 705, 10, 10), crop, std::nullopt, 3, true);
    EXPECT_EQ(tray->linkLayer()->shapes().size(), 2u) << "a PDF link is added anyway";
    PageTrayView::addLinkMarker(*tray, Rect(0, 0, 10, 10), crop, std::nullopt, -1, true);
    PageTrayView::addLinkMarker(*tray, Rect(0, 0, 10, 10), crop, std::string("javascript:alert(1)"), -1, true);
    EXPECT_EQ(tray->linkLayer()->shapes().size(), 2u) << "nowhere to go: no area";
}

}  // namespace
