// The search panel: a word found over the pages of a PDF from the reader's page round to the
// first page, progress and result lines, rows handed back with their pages and character boxes,
// stepping through rows, cancelling, the keyboard, and books without text.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/ContentInfo.h"
#include "engine/PDFSearch.h"
#include "engine/ResourceCacheManager.h"
#include "reader/ReaderScreensSupport.h"
#include "reader/ReaderTestSupport.h"
#include "reader/SearchResultCell.h"
#include "reader/SearchViewController.h"
#include "dialogs/TouchDetectionView.h"
#include "shelf/CoverImageView.h"
#include "ui/ActivityIndicatorView.h"
#include "ui/Keyboard.h"
#include "ui/Label.h"
#include "ui/SearchBar.h"
#include "ui/TableView.h"

using korvane::ContentInfo;
using korvane::PDFSearch;
using korvane::SearchResultCell;
using korvane::SearchResults;
using korvane::SearchViewController;

namespace searchviewcontrollertest {
namespace {

// The start page can be set by the test. Each chosen row index is recorded in order, and the
// results handed over with the latest choice are kept.
struct Reader : korvane::SearchViewDelegate {
    int searchViewPageFrom(SearchViewController&) override { return pageFrom; }
    void searchViewSelectedIndex(SearchViewController&, int index, const SearchResults& results) override {
        chosen.push_back(index);
        last = results;
    }
    int pageFrom = 0;
    std::vector<int> chosen;
    SearchResults last;
};

// Records the progress lines in the order they were shown.
class RecordingSearch : public SearchViewController {
public:
    using SearchViewController::SearchViewController;
    // Only reports from the controller's current run are recorded, so lines from a replaced run
    // never reach `progress`.
    void mainThreadUpdateProgress(const std::shared_ptr<PDFSearch>& search, int page) override {
        SearchViewController::mainThreadUpdateProgress(search, page);
        if (search == pdfSearch()) progress.push_back(labelProgress()->text());
    }
    std::vector<std::string> progress;
};

class SearchViewControllerTest : public settingstest::SettingsScreenTest {
protected:
    void SetUp() override {
        SettingsScreenTest::SetUp();
        // A plain controller is shown, and the panel opens over its view.
        host_ = show(std::make_shared<ui::ViewController>());
    }
    void TearDown() override {
        // Closing the panel and waiting for its runs comes before draining the loads, so no search
        // thread is left running when the home is removed.
        if (screen_) {
            screen_->close();
            finishRuns();
        }
        screen_.reset();
        readertest::drainPageLoads();
        korvane::ResourceCacheManager::releaseAllCache();
        SettingsScreenTest::TearDown();
    }
    // A 12-page book: "apple" once on page 0, three times on page 10, once on page 11; other
    // pages have other words.
    std::string twelvePages() {
        // That makes 5 matches in total, on pages 0, 10 and 11.
        std::vector<std::vector<std::string>> pages(12, std::vector<std::string>{"nothing to see here"});
        pages[0] = {"an apple a day"};
        pages[10] = {"apple pie", "and apple juice", "apple"};
        pages[11] = {"the last apple"};
        const std::string path = docs("fruit.pdf");
        readerscreens::writeTextPdf(path, pages);
        return path;
    }
    std::shared_ptr<RecordingSearch> openPanel(const std::string& path) {
        screen_ = std::make_shared<RecordingSearch>(&reader);
        screen_->open(*host_->view(), ContentInfo::initWithPath(path));
        // Half a second lets the panel's opening finish.
        host().advance(0.5);
        return screen_;
    }
    void searchFor(const std::string& word) {
        screen_->searchBar()->setText(word);
        screen_->search();
        finishRuns();
    }
    // Runs the main loop until the current run's last report is in (the spinner stops with it)
    // and the threads of replaced runs are gone.
    void finishRuns() {
        EXPECT_TRUE(readertest::waitFor([&] { return !screen_->indicatorSearching()->isAnimating(); }));
        // A replaced run is gone once its object has expired, meaning no thread holds it any more.
        for (auto& old : oldRuns_) EXPECT_TRUE(readertest::waitFor([&] { return old.expired(); }));
        oldRuns_.clear();
        host().runUntilIdle();
    }
    std::vector<int> pagesOfRows() const {
        std::vector<int> pages;
        // Each row maps to the page of its first hit, or −1 for a row without hits.
        for (const auto& entry : screen_->results()) pages.push_back(entry.empty() ? -1 : entry.front().page);
        return pages;
    }
    std::shared_ptr<SearchResultCell> row(int r) {
        return std::dynamic_pointer_cast<SearchResultCell>(
            screen_->tableView()->cellForRowAtIndexPath(ui::IndexPath::forRow(r, 0)));
    }

    Reader reader;
    std::shared_ptr<ui::ViewController> host_;
    std::shared_ptr<RecordingSearch> screen_;
    std::vector<std::weak_ptr<PDFSearch>> oldRuns_;
};

TEST_F(SearchViewControllerTest, FindsAWordFromTheReadersPageRoundToTheFirst) {
    openPanel(twelvePages());
    // The run starts at page 10 and wraps around to page 0, so progress is shown 1-based from
    // "P.11" and the rows come in the order they were found.
    reader.pageFrom = 10;
    searchFor("apple");

    ASSERT_FALSE(screen_->progress.empty());
    EXPECT_EQ(screen_->progress.front(), "Searching... P.11 of 12");
    EXPECT_EQ(screen_->progress.size(), 12u) << "one line per page searched";
    EXPECT_EQ(screen_->progress.back(), "Searching... P.10 of 12");
    EXPECT_EQ(pagesOfRows(), (std::vector<int>{10, 11, 0}));
    EXPECT_EQ(screen_->countMatches(), 5);
    EXPECT_EQ(screen_->labelProgress()->text(), "5 matches found");
    EXPECT_FALSE(screen_->indicatorSearching()->isAnimating());

    ASSERT_EQ(screen_->tableView()->numberOfRowsInSection(0), 3);
    host().runUntilIdle();
    auto first = row(0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->pageLabel()->text(), "P. 11");
    EXPECT_EQ(first->textLabel().text(), "3 matches");
    // Search thumbnails use the plain cover type.
    EXPECT_EQ(first->pageImage()->coverImageType(), korvane::CoverImageView::kTypePlain);
    EXPECT_EQ(row(1)->pageLabel()->text(), "P. 12");
    EXPECT_EQ(row(1)->textLabel().text(), "1 match");
}

TEST_F(SearchViewControllerTest, AChosenRowHandsBackItsPageAndBoxes) {
    openPanel(twelvePages());
    searchFor("apple");
    // With pageFrom left at 0 the run goes in page order, so row 1 is page 10 with its three hits.
    ASSERT_EQ(pagesOfRows(), (std::vector<int>{0, 10, 11}));
    host().runUntilIdle();
    // Converts row 1's rectangle to window points so the tap can land at its centre.
    const gfx::Rect r = screen_->tableView()->convertRectTo(
        screen_->tableView()->rectForRowAtIndexPath(ui::IndexPath::forRow(1, 0)), nullptr);
    host().tap(gfx::Point(r.midX(), r.midY()));
    host().advance(0.5);

    ASSERT_EQ(reader.chosen, std::vector<int>{1});
    // The whole list of rows is handed over, not just the chosen row.
    ASSERT_EQ(reader.last.size(), 3u);
    const auto& hits = reader.last[1];
    ASSERT_EQ(hits.size(), 3u);
    for (const auto& hit : hits) {
        EXPECT_EQ(hit.page, 10);
        ASSERT_EQ(hit.rects.size(), 5u) << "one box per character of the word";
        // The crop box is the whole 612 x 792 page that writeTextPdf makes.
        EXPECT_EQ(hit.cropBox, gfx::Rect(0, 0, 612, 792));
    }
    // The first hit starts the first line, 72 points in, near the top of the page.
    EXPECT_NEAR(hits[0].rects[0].pos().x, 72, 1);
    // PDF coordinates grow upward. The first line is set at 700, so its first box lies above 680,
    // and the next line, 14 points lower, has a smaller y.
    EXPECT_GT(hits[0].rects[0].pos().y, 680);
    EXPECT_LT(hits[0].rects[0].pos().x, hits[0].rects[4].pos().x);
    // The second hit lies on the next line down.
    EXPECT_LT(hits[1].rects[0].pos().y, hits[0].rects[0].pos().y);
}

TEST_F(SearchViewControllerTest, NextAndPreviousStepThroughTheRows) {
    openPanel(twelvePages());
    screen_->onNext();
    screen_->onPrev();
    EXPECT_TRUE(reader.chosen.empty()) << "nothing to step through yet";
    searchFor("apple");
    screen_->onNext();  // no selection: the first row
    screen_->onNext();
    screen_->onNext();
    screen_->onNext();  // already on the last row
    // Each step that moves the selection calls the delegate once. A step past either end calls
    // nothing, which is why four onNext calls give only three entries.
    EXPECT_EQ(reader.chosen, (std::vector<int>{0, 1, 2}));
    screen_->onPrev();
    screen_->onPrev();
    screen_->onPrev();  // already on the first row
    EXPECT_EQ(reader.chosen, (std::vector<int>{0, 1, 2, 1, 0}));
    ASSERT_TRUE(screen_->tableView()->indexPathForSelectedRow());
    EXPECT_EQ(screen_->tableView()->indexPathForSelectedRow()->row, 0);
}

TEST_F(SearchViewControllerTest, BooksWithoutTextAndEmptyWordsEndWithNoMatches) {
    const std::string imagesOnly = docs("images.pdf");
    // The pages of an outline-only PDF have no contents, so there is no text to find.
    readerscreens::writeOutlinePdf(imagesOnly, 3, {});
    const std::string damaged = docs("damaged.pdf");
    // Cut off inside the first object, with no xref table and no trailer.
    fnd::writeFileAtomically(damaged, std::string_view("%PDF-1.4\n1 0 obj << /Type /Page /Contents 2 0 R"));
    struct Case {
        std::string path, word;
    } cases[] = {{twelvePages(), ""}, {twelvePages(), "banana"}, {imagesOnly, "apple"}, {damaged, "apple"},
                 {docs("missing.pdf"), "apple"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " / '" + c.word + "'");
        // Each case opens a fresh panel; the previous one is closed first.
        if (screen_) screen_->close();
        openPanel(c.path);
        searchFor(c.word);
        EXPECT_TRUE(screen_->results().empty());
        EXPECT_EQ(screen_->tableView()->numberOfRowsInSection(0), 0);
        EXPECT_EQ(screen_->labelProgress()->text(), "No matches Found");
        EXPECT_FALSE(screen_->indicatorSearching()->isAnimating());
    }
}

TEST_F(SearchViewControllerTest, ANewSearchReplacesTheRunningOne) {
    // 150 pages, each with "apple" twice and "more" once. The second search, for "more", must
    // therefore find exactly 150 matches, one per page.
    std::vector<std::vector<std::string>> pages(150, std::vector<std::string>{"apple and more apple"});
    const std::string big = docs("big.pdf");
    readerscreens::writeTextPdf(big, pages);
    openPanel(big);
    screen_->searchBar()->setText("apple");
    screen_->search();
    std::shared_ptr<PDFSearch> first = screen_->pdfSearch();
    // Kept only as a weak pointer, so finishRuns can wait for the first run's object to be freed.
    oldRuns_.push_back(first);
    screen_->searchBar()->setText("more");
    screen_->search();
    EXPECT_TRUE(first->isCancelled()) << "cancelled at once";
    EXPECT_NE(screen_->pdfSearch(), first);
    // The old run's cancel report changes nothing while the new run goes on.
    screen_->mainThreadCancelledSearch(first);
    EXPECT_TRUE(screen_->indicatorSearching()->isAnimating());
    // Drops the test's own strong reference, so the weak pointer can expire once the run's thread
    // lets go.
    first.reset();
    finishRuns();
    EXPECT_EQ(screen_->countMatches(), 150) << "only the new run's matches";
    EXPECT_EQ(screen_->results().size(), 150u);
    EXPECT_EQ(screen_->labelProgress()->text(), "150 matches found");
}

TEST_F(SearchViewControllerTest, ClosingCancelsTheRunAndKeepsTheResults) {
    // 200 pages give the run enough work that close() comes while it is still going.
    std::vector<std::vector<std::string>> pages(200, std::vector<std::string>{"apple"});
    const std::string big = docs("big.pdf");
    readerscreens::writeTextPdf(big, pages);
    openPanel(big);
    screen_->searchBar()->setText("apple");
    screen_->search();
    std::weak_ptr<PDFSearch> run = screen_->pdfSearch();
    oldRuns_.push_back(run);
    screen_->close();
    EXPECT_FALSE(screen_->pdfSearch());
    {
        // One lock, as the run may go between two; released before the run is waited for.
        const std::shared_ptr<PDFSearch> stillRunning = run.lock();
        EXPECT_TRUE(!stillRunning || stillRunning->isCancelled());
    }
    finishRuns();
    EXPECT_FALSE(screen_->indicatorSearching()->isAnimating());
    const std::size_t rows = screen_->results().size();
    EXPECT_LT(rows, 200u) << "the run stopped";
    // After the run stops, the label shows the summary for whatever had been found by then.
    EXPECT_EQ(screen_->labelProgress()->text(), SearchViewController::resultText(screen_->countMatches()));
    EXPECT_FALSE(screen_->isOpen());

    // Reopening the panel keeps the rows from the stopped run.
    screen_->open(*host_->view(), ContentInfo::initWithPath(big));
    host().advance(0.5);
    EXPECT_EQ(screen_->results().size(), rows) << "the list stays until the next search";
    EXPECT_TRUE(screen_->searchBar()->isEditing()) << "the bar takes the keyboard again";
}

TEST_F(SearchViewControllerTest, PanelSitsRightFollowsTheKeyboardAndClosesOnATapOutside) {
    openPanel(twelvePages());
    const gfx::Rect hostBounds = host_->view()->bounds();
    ui::View& panel = *screen_->view();
    EXPECT_EQ(panel.frame().maxX(), hostBounds.maxX());
    EXPECT_EQ(panel.frame().origin.y, 0);
    EXPECT_EQ(panel.alpha(), 1);
    EXPECT_EQ(screen_->baseView()->frame(), hostBounds);
    ASSERT_TRUE(ui::Keyboard::shared().isVisible()) << "the bar took the keyboard";
    const double keyboard = ui::Keyboard::shared().frame().size.height;
    // The panel stops 15 points above the keyboard. Once the keyboard goes down, it stops 15
    // points above the host's bottom edge.
    EXPECT_EQ(panel.frame().size.height, hostBounds.size.height - keyboard - 15);

    screen_->searchBar()->resignFirstResponder();
    host().advance(0.5);
    EXPECT_EQ(panel.frame().size.height, hostBounds.size.height - 15);

    // A tap 10 points from the left edge lands outside the panel, on the base view, which closes
    // the panel and removes the base view.
    host().tap(gfx::Point(10, hostBounds.size.height / 2));
    host().advance(0.5);
    EXPECT_FALSE(screen_->isOpen());
    EXPECT_FALSE(screen_->baseView()->superview());
}

}  // namespace
}  // namespace searchviewcontrollertest
