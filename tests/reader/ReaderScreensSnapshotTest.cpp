// The reader's secondary screens as the screen shows them, on a phone at scale 2 and a tablet at
// scale 1, checked with pixel probes: the table of contents, the search panel with results, a
// book's information sheet and the in-book settings. Set KV_SNAPSHOT_DIR to keep the pictures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "core/ContentInfo.h"
#include "engine/PageBookSupport.h"
#include "engine/ResourceCacheManager.h"
#include "reader/BookInfoView.h"
#include "reader/BookInfoViewController.h"
#include "reader/BrowsingSettingsViewController.h"
#include "reader/ReaderScreensSupport.h"
#include "reader/ReaderTestSupport.h"
#include "reader/SearchResultCell.h"
#include "reader/SearchViewController.h"
#include "reader/TOCCell.h"
#include "reader/TOCViewController.h"
#include "reader/TOCViewDelegate.h"
#include "shelf/CoverImageView.h"
#include "ui/ActivityIndicatorView.h"
#include "ui/Label.h"
#include "ui/SearchBar.h"
#include "ui/SegmentedControl.h"
#include "ui/TextField.h"
#include "ui/TableView.h"

using namespace korvane;
using gfx::Point;
using gfx::Rect;

namespace readerscreenssnapshottest {
namespace {

// The device each test runs on. `name` ends both the GoogleTest instance name and each snapshot's
// file name, so it must differ between cases.
struct DeviceCase {
    host::DeviceKind kind;
    double scale;
    const char* name;
};

// Reports page 0 as the search's starting page and ignores every chosen result, so the screens can
// be presented without a reading screen behind them.
struct NoReader : SearchViewDelegate, TOCViewDelegate {
    int searchViewPageFrom(SearchViewController&) override { return 0; }
    void searchViewSelectedIndex(SearchViewController&, int, const SearchResults&) override {}
};

class ReaderScreensSnapshotTest : public settingstest::SettingsScreenTest, public testing::WithParamInterface<DeviceCase> {
protected:
    // Opens the headless device given by the parameter, then shows a plain controller as the root
    // that each test presents its screen over.
    void SetUp() override {
        SettingsScreenTest::SetUp();
        open({GetParam().kind, GetParam().scale});
        root = show(std::make_shared<ui::ViewController>());
    }
    // The search panel is closed before the page loads are drained. Then the caches are released,
    // and only after that does the base TearDown run, so no loader thread from this test is still
    // working when the fixture's home goes away.
    void TearDown() override {
        if (search) search->close();
        search.reset();
        readertest::drainPageLoads();
        korvane::ResourceCacheManager::releaseAllCache();
        SettingsScreenTest::TearDown();
    }
    // Takes the frame before anything else. When KV_SNAPSHOT_DIR is set, the frame is also written
    // as "<dir>/<what>-<name>.png", for example "toc-phone.png".
    dialogtest::Frame shoot(const std::string& what) {
        dialogtest::Frame frame(host());
        if (const char* dir = std::getenv("KV_SNAPSHOT_DIR"))
            host().writeSnapshot(std::string(dir) + "/" + what + "-" + GetParam().name + ".png");
        return frame;
    }
    // Pixels of the rectangle (window points) that pass the test.
    template <typename Test>
    static int count(const dialogtest::Frame& frame, const Rect& r, Test test) {
        // Steps one point at a time in x and y. The count is therefore a number of point samples,
        // and the same thresholds apply at scale 1 and scale 2.
        int n = 0;
        for (double y = r.origin.y; y < r.maxY(); y += 1)
            for (double x = r.origin.x; x < r.maxX(); x += 1) n += test(frame.at(Point(x, y))) ? 1 : 0;
        return n;
    }
    // Only red and green are tested, so a dark blue-grey also counts as dark.
    static bool dark(std::uint32_t p) { return uitest::unpack(p).r < 110 && uitest::unpack(p).g < 110; }
    static bool light(std::uint32_t p) { return uitest::unpack(p).r > 200 && uitest::unpack(p).g > 200; }
    // Converts to window coordinates (a null target view), the same space that frame.at() is
    // probed in.
    static Rect onScreen(const ui::View& v) { return v.convertRectTo(v.bounds(), nullptr); }

    NoReader reader;
    std::shared_ptr<ui::ViewController> root;
    std::shared_ptr<SearchViewController> search;
};

TEST_P(ReaderScreensSnapshotTest, TableOfContents) {
    const std::string book = docs("outline.pdf");
    // Nine pages. Chapter One goes to page 0, its nested section to page 3, and Chapter Two to
    // page 8. Row 1 of the table is therefore the depth-1 section.
    readerscreens::writeOutlinePdf(book, 9, {{0, "Chapter One", "%P0"}, {1, "A Section", "%P3"}, {0, "Chapter Two", "%P8"}});
    auto toc = std::make_shared<TOCViewController>(book, &reader);
    toc->presentFromController(*root);
    // One second of clock lets the presentation finish before the frame is taken.
    host().advance(1.0);
    const dialogtest::Frame frame = shoot("toc");
    ui::TableView& table = *toc->tableView();
    auto second = std::dynamic_pointer_cast<TOCCell>(table.cellForRowAtIndexPath(ui::IndexPath::forRow(1, 0)));
    ASSERT_TRUE(second);
    const Rect title = onScreen(*second->label());
    EXPECT_GT(count(frame, title, dark), 20) << "the section's title";
    // A depth-1 row must start its title at least 26 points right of the cell's left edge.
    EXPECT_GE(title.origin.x - onScreen(*second).origin.x, 26) << "indented one level";
    // Any pixel that is not near white counts, whatever grey the page number is drawn in.
    EXPECT_GT(count(frame, onScreen(*second->detailTextLabel()), [](std::uint32_t p) { return !light(p); }), 3)
        << "its page number";
    // The row between the titles stays white.
    const Rect row = onScreen(*second);
    // Probed in the middle of the row, one point below its top edge.
    EXPECT_TRUE(uitest::near(frame.at(Point(row.midX(), row.origin.y + 1)), 255, 255, 255, 12));
}

TEST_P(ReaderScreensSnapshotTest, SearchPanelWithResults) {
    const std::string book = docs("words.pdf");
    // Three pages. "word" is found once on page 0 and twice on page 2, which gives 3 matches in
    // two rows; row 1 is page 2, labelled "P. 3".
    readerscreens::writeTextPdf(book, {{"one word"}, {"no"}, {"word and word"}});
    search = std::make_shared<SearchViewController>(&reader);
    search->open(*root->view(), ContentInfo::initWithPath(book));
    host().advance(0.5);
    search->searchBar()->setText("word");
    search->search();
    // The spinner stops when the run has reported its last result.
    ASSERT_TRUE(readertest::waitFor([&] { return !search->indicatorSearching()->isAnimating(); }));
    host().advance(0.5);  // the keyboard is down
    // Waits until row 1's page thumbnail has loaded, so the snapshot shows the page rather than an
    // empty frame.
    ASSERT_TRUE(readertest::waitFor([&] {
        auto cell = search->tableView()->cellForRowAtIndexPath(ui::IndexPath::forRow(1, 0));
        return cell && !std::static_pointer_cast<SearchResultCell>(cell)->pageImage()->loading();
    }));
    host().runUntilIdle();
    const dialogtest::Frame frame = shoot("search");

    const Rect panel = onScreen(*search->view());
    EXPECT_EQ(panel.maxX(), root->view()->bounds().maxX());
    const Rect progress = onScreen(*search->labelProgress());
    EXPECT_EQ(search->labelProgress()->text(), "3 matches found");
    EXPECT_GT(count(frame, progress, light), 15) << "white text on the dark panel";
    // Probed two points inside the label's bottom-right corner, where there is no text, so the
    // pixel is the panel's background.
    EXPECT_TRUE(dark(frame.at(Point(progress.maxX() - 2, progress.maxY() - 2)))) << "the panel is dark";
    // Outside the panel the screen behind shows.
    EXPECT_TRUE(uitest::near(frame.at(Point(panel.origin.x - 12, panel.midY())), 255, 255, 255, 40));

    auto cell = std::static_pointer_cast<SearchResultCell>(search->tableView()->cellForRowAtIndexPath(ui::IndexPath::forRow(1, 0)));
    EXPECT_EQ(cell->pageLabel()->text(), "P. 3");
    EXPECT_GT(count(frame, onScreen(*cell->pageLabel()), dark), 15);
    // The page's thumbnail: a white page with its shadow.
    const Rect cover = onScreen(*cell->pageImage()).insetBy(CoverImageView::kShadowMargin, CoverImageView::kShadowMargin);
    EXPECT_GT(count(frame, cover, light), int(cover.size.width * cover.size.height / 3)) << "the white page";
    // Red between 20 and 200 is neither the white page nor black. It is probed over the whole
    // image view, margins included, where the shadow lies.
    auto shade = [](std::uint32_t p) { return uitest::unpack(p).r < 200 && uitest::unpack(p).r > 20; };
    EXPECT_GT(count(frame, onScreen(*cell->pageImage()), shade), 20) << "its shadow";
    // Inset by 4 points so the field's own border is not counted.
    EXPECT_GT(count(frame, onScreen(search->searchBar()->textField()).insetBy(4, 4), dark), 15)
        << "the word in the search field";
}

TEST_P(ReaderScreensSnapshotTest, BookInformationSheet) {
    const std::string book = docs("Comics/Alpha.cbz");
    // The folder is created first so the book can be written inside it.
    std::filesystem::create_directories(docs("Comics"));
    // Three plain 60 x 90 pages, each in its own colour. pageOfColour turns the probed pixel back
    // into a page index, and 0 means the cover shows the first page.
    kvtest::writePageBook(book, kvtest::plainPages(3, 60, 90));
    auto sheet = std::make_shared<BookInfoViewController>(ContentInfo::initWithPath(book), nullptr);
    sheet->presentFromController(*root);
    host().advance(1.0);
    ASSERT_TRUE(readertest::waitFor([&] { return !sheet->infoView()->imageView()->loading(); }));
    host().advance(0.5);
    const dialogtest::Frame frame = shoot("info");
    const BookInfoView& info = *sheet->infoView();
    const Rect image = onScreen(*info.imageView()).insetBy(CoverImageView::kShadowMargin, CoverImageView::kShadowMargin);
    EXPECT_EQ(kvtest::pageOfColour(frame.at(Point(image.midX(), image.maxY() - 10))), 0) << "the cover is page 1";
    EXPECT_GT(count(frame, onScreen(*info.titleLabel()), dark), 20) << "the name";
    // Blue must exceed red by more than 10, with red below 140.
    auto blueGrey = [](std::uint32_t p) {
        auto c = uitest::unpack(p);
        return c.b > c.r + 10 && c.r < 140;
    };
    EXPECT_GT(count(frame, onScreen(*info.sizeHeader()), blueGrey), 10) << "the facts in blue-grey";
    EXPECT_GT(count(frame, onScreen(*info.pagesLabel()), blueGrey), 3);
}

TEST_P(ReaderScreensSnapshotTest, InBookSettings) {
    const std::string book = docs("Book.pdf");
    readerscreens::writeTextPdf(book, {{"x"}});
    auto settings = std::make_shared<BrowsingSettingsViewController>(ContentInfo::initWithPath(book), nullptr);
    settings->presentFromController(*root);
    host().advance(1.0);
    ui::TableView& table = *settings->tableView();
    // Scrolls the page-layout section to the top without animation, so the layout controls are on
    // screen in the frame.
    table.scrollToRowAtIndexPath(ui::IndexPath::forRow(0, BrowsingSettingsViewController::kSectionPageLayout),
                                 ui::TableViewScrollPosition::Top, false);
    host().advance(0.5);
    const dialogtest::Frame frame = shoot("settings");
    auto portrait = settings->layoutSegment(BrowsingSettingsViewController::kRowPortrait);
    ASSERT_TRUE(portrait);
    ASSERT_EQ(portrait->numberOfSegments(), 4);
    const Rect control = onScreen(*portrait);
    // At least 44 points per segment, less one point of tolerance: 4 × 44 − 1 = 175.
    EXPECT_GE(control.size.width, 4 * 44 - 1);
    EXPECT_GT(count(frame, control, dark), 40) << "the segment pictures";
    // The control's superview holds the row's title as well as the pictures, so it needs more dark
    // samples than the control alone.
    EXPECT_GT(count(frame, onScreen(*portrait->superview()), dark), 60) << "title and pictures";
}

// Two cases, a phone at scale 2 and a tablet at scale 1. Each test is named after its case, for
// example TableOfContents/phone.
INSTANTIATE_TEST_SUITE_P(Devices, ReaderScreensSnapshotTest,
                         testing::Values(DeviceCase{host::DeviceKind::Phone, 2, "phone"},
                                         DeviceCase{host::DeviceKind::Tablet, 1, "tablet"}),
                         [](const testing::TestParamInfo<DeviceCase>& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace readerscreenssnapshottest
