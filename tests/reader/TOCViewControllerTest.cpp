// The table of contents: the outline as indented rows with page numbers, a chosen row handed to
// the opener, the placeholder of a book without outline, the switch to the bookmark list, and
// the bars on phone and tablet.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/Preferences.h"
#include "reader/ReaderScreensSupport.h"
#include "reader/TOCCell.h"
#include "reader/TOCViewController.h"
#include "reader/TOCViewDelegate.h"
#include "ui/BarButtonItem.h"
#include "ui/Label.h"
#include "ui/NavigationController.h"
#include "ui/SegmentedControl.h"
#include "ui/TableView.h"
#include "ui/Toolbar.h"

using korvane::TOCCell;
using korvane::TOCViewController;
using readerscreens::OutlineItem;

namespace {

struct Opener : korvane::TOCViewDelegate {
    void tocViewControllerOnSelect(TOCViewController&, const fnd::Dictionary& entry) override {
        if (beforeReading) beforeReading();
        chosen.push_back(fnd::Value(entry));
    }
    std::vector<fnd::Value> chosen;
    // What the opener does first (a phone's reader takes the screen away).
    std::function<void()> beforeReading;
};

class TOCViewControllerTest : public settingstest::SettingsScreenTest {
protected:
    // setBookmarkListMaker is called on the class, not on a screen, so a maker set by one test
    // would still be in place for the next unless it is cleared here, before the base fixture
    // tears down.
    void TearDown() override {
        TOCViewController::setBookmarkListMaker({});
        SettingsScreenTest::TearDown();
    }
    // Writes a PDF with the given outline and page count (13 unless given) and returns its path.
    // Each item is indent, title and destination; "%Pn" points at page index n, which the list
    // shows as n + 1.
    std::string book(const std::vector<OutlineItem>& items, int pages = 13) {
        const std::string path = docs("outline.pdf");
        readerscreens::writeOutlinePdf(path, pages, items);
        return path;
    }
    // Each row as "indent|title|page" as the list shows it.
    std::vector<std::string> rows(TOCViewController& screen) {
        // Loads the view first, so tableView() is set before it is read.
        screen.view();
        std::vector<std::string> out;
        ui::TableView& table = *screen.tableView();
        for (int r = 0; r < screen.numberOfRowsInSection(table, 0); ++r) {
            auto cell = screen.cellForRowAtIndexPath(table, ui::IndexPath::forRow(r, 0));
            // A cell that is not a TOCCell is the placeholder row; the parentheses keep "(No
            // Chapters)" apart from any real "indent|title|page" row.
            if (auto toc = std::dynamic_pointer_cast<TOCCell>(cell))
                out.push_back(std::to_string(toc->indentationLevel()) + "|" + toc->label()->text() + "|" +
                              toc->detailTextLabel()->text());
            else
                out.push_back("(" + cell->textLabel().text() + ")");
        }
        return out;
    }
    Opener opener;
};

// Rows keep the outline's order and depth. The shown page is the destination index plus one ("%P0"
// → "1", "%P12" → "13"), while the entry keeps the index itself. Items whose action or named
// destination does not resolve, and the web link, show an empty page.
TEST_F(TOCViewControllerTest, OutlineBecomesIndentedRowsInReadingOrder) {
    auto screen = std::make_shared<TOCViewController>(
        book({{0, "Chapter 1", "%P0"},
              {1, "Section 1.1", "%P2"},
              {1, "Section 1.2", "%P3"},
              {2, "Deeper", "%P4"},
              {0, "Chapter 2", "%P12"},
              // An action that does not resolve wins over a destination that does.
              {0, "Both|/A << /S /GoTo /D (nowhere) >>", "%P5"},
              {0, "Web|/A << /S /URI /URI (http://example.com/) >>", ""},
              {0, "Named", "(missing)"}}),
        &opener);
    EXPECT_EQ(rows(*screen), (std::vector<std::string>{"0|Chapter 1|1", "1|Section 1.1|3", "1|Section 1.2|4",
                                                       "2|Deeper|5", "0|Chapter 2|13", "0|Both|", "0|Web|",
                                                       "0|Named|"}));
    const fnd::Array& entries = screen->tableOfContentsArray();
    // One entry for each outline item, the unresolved ones included.
    ASSERT_EQ(entries.size(), 8u);
    // "Deeper" points at "%P4": its entry holds 4 although its row shows "5".
    EXPECT_EQ(entries[3]["pagenumber"], fnd::Value(4));
    EXPECT_EQ(entries[3]["indent"], fnd::Value(2));
    // "Both" has a working destination, but its failing action takes precedence, so the entry has
    // no "pagenumber" key at all.
    EXPECT_FALSE(entries[5].contains("pagenumber"));
}

// Rows are chosen by section and row; row 1 is "Middle", whose "%P6" arrives as pagenumber 6, the
// same index the entry stores.
TEST_F(TOCViewControllerTest, ChoosingARowHandsItsEntryToTheOpener) {
    auto screen = show(std::make_shared<TOCViewController>(
        book({{0, "Intro", "%P0"}, {0, "Middle", "%P6"}, {0, "Unresolved", "(nowhere)"}}), &opener));
    tapRow(*screen->tableView(), 0, 1);
    ASSERT_EQ(opener.chosen.size(), 1u);
    EXPECT_EQ(opener.chosen[0]["title"], fnd::Value("Middle"));
    EXPECT_EQ(opener.chosen[0]["pagenumber"], fnd::Value(6));
    EXPECT_EQ(top(), screen.get()) << "the opener closes the screen, not the screen itself";

    // Row 2's named destination does not resolve, yet choosing it still calls the opener.
    tapRow(*screen->tableView(), 0, 2);
    ASSERT_EQ(opener.chosen.size(), 2u);
    EXPECT_FALSE(opener.chosen[1].contains("pagenumber")) << "still handed over, without a page";
}

// The opener may release every owner of the screen while the screen is still reporting the choice.
// The entry must stay readable inside that call, and the screen must go away once the run loop has
// drained.
TEST_F(TOCViewControllerTest, AnOpenerMayDropTheScreenBeforeReadingTheEntry) {
    std::weak_ptr<TOCViewController> weak;
    {
        auto screen = show(std::make_shared<TOCViewController>(book({{0, "Intro", "%P0"}, {0, "End", "%P7"}}), &opener));
        weak = screen;
    }
    // Clearing the window's root and the navigation controller drops the last strong references to
    // the screen.
    opener.beforeReading = [&] {
        this->screen->window->setRootViewController(nullptr);
        navigation.reset();
    };
    ASSERT_FALSE(weak.expired());
    // Only the navigation controller holds the screen while it reports.
    TOCViewController* screen = weak.lock().get();
    auto table = screen->tableView();
    screen->didSelectRowAtIndexPath(*table, ui::IndexPath::forRow(1, 0));
    ASSERT_EQ(opener.chosen.size(), 1u);
    EXPECT_EQ(opener.chosen[0]["pagenumber"], fnd::Value(7));
    // The screen is only expected to be gone after the pending work has run, not while
    // didSelectRowAtIndexPath is still on the stack.
    host().runUntilIdle();
    EXPECT_TRUE(weak.expired()) << "gone once the call returned";
}

// Four ways to have no chapters: a PDF with an empty outline, a catalog cut off in the middle, an
// archive that is not really one, and a file that does not exist. Each shows only the placeholder.
// Tapping it neither calls the opener nor leaves a row selected.
TEST_F(TOCViewControllerTest, BooksWithoutOutlineShowThePlaceholder) {
    const std::string noOutline = book({});
    const std::string damaged = docs("damaged.pdf");
    fnd::writeFileAtomically(damaged, std::string_view("%PDF-1.4\n1 0 obj << /Type /Catalog /Outlines 9 0 R"));
    const std::string archive = docs("pages.cbz");
    fnd::writeFileAtomically(archive, std::string_view("PK no archive"));
    for (const std::string& path : {noOutline, damaged, archive, docs("missing.pdf")}) {
        SCOPED_TRACE(path);
        auto screen = show(std::make_shared<TOCViewController>(path, &opener));
        EXPECT_EQ(rows(*screen), std::vector<std::string>{"(No Chapters)"});
        tapRow(*screen->tableView(), 0, 0);
        EXPECT_TRUE(opener.chosen.empty());
        EXPECT_FALSE(screen->tableView()->indexPathForSelectedRow());
    }
}

// Depths 0 through 12 give 13 rows. The test scrolls to row 12 and lets the run loop settle, so
// the table has made that row's cell before it is read.
TEST_F(TOCViewControllerTest, DeepRowsIndentTheirTitle) {
    std::vector<OutlineItem> items;
    for (int depth = 0; depth <= 12; ++depth) items.push_back({depth, "Level " + std::to_string(depth), "%P1"});
    auto screen = show(std::make_shared<TOCViewController>(book(items), &opener));
    ui::TableView& table = *screen->tableView();
    table.scrollToRowAtIndexPath(ui::IndexPath::forRow(12, 0), ui::TableViewScrollPosition::Middle, false);
    host().runUntilIdle();
    auto cell = std::dynamic_pointer_cast<TOCCell>(table.cellForRowAtIndexPath(ui::IndexPath::forRow(12, 0)));
    ASSERT_TRUE(cell);
    cell->layoutIfNeeded();
    // At depth 12 the title starts 202 points in.
    EXPECT_EQ(cell->label()->frame().origin.x, 202);
    EXPECT_EQ(cell->label()->text(), "Level 12");
    // The page number keeps at least 30 points and a margin at the right.
    const double contentWidth = cell->contentView().bounds().size.width;
    // Say the page label is 20 wide: 30 is kept anyway, so the title ends at contentWidth − 40.
    EXPECT_EQ(cell->label()->frame().maxX(), contentWidth - 10 - std::max(30.0, cell->detailTextLabel()->frame().size.width));
}

TEST_F(TOCViewControllerTest, BookmarksSwitchStoresTheChoiceAndReplacesTheScreen) {
    // The maker gets the screen's delegate. The title it sets shows whether the delegate was
    // passed on.
    TOCViewController::setBookmarkListMaker([](korvane::TOCViewDelegate* delegate) {
        auto list = std::make_shared<ui::ViewController>();
        list->setTitle(delegate ? "Bookmarks for the reader" : "Bookmarks");
        return list;
    });
    auto screen = show(std::make_shared<TOCViewController>(book({{0, "One", "%P0"}}), &opener));
    ASSERT_TRUE(screen->segment());
    EXPECT_EQ(screen->segment()->selectedSegmentIndex(), 0);
    EXPECT_FALSE(navigation->isToolbarHidden());
    // Choosing segment 1 stores the preference. After 0.5 s of transition the bookmark list has
    // replaced the contents screen, rather than been pushed on top, so the stack still holds one
    // controller.
    settingstest::choose(*screen->segment(), 1);
    host().advance(0.5);
    EXPECT_EQ(korvane::Preferences::getInteger("list_type_of_bookmarks"), 1);
    ASSERT_EQ(navigation->viewControllers().size(), 1u);
    EXPECT_EQ(top()->title(), "Bookmarks for the reader");

    // Without a bookmark list the choice is still stored.
    TOCViewController::setBookmarkListMaker({});
    auto again = show(std::make_shared<TOCViewController>(book({{0, "One", "%P0"}}), &opener));
    settingstest::choose(*again->segment(), 0);
    EXPECT_EQ(korvane::Preferences::getInteger("list_type_of_bookmarks"), 0);
    settingstest::choose(*again->segment(), 1);
    EXPECT_EQ(korvane::Preferences::getInteger("list_type_of_bookmarks"), 1);
    EXPECT_EQ(top(), again.get());
}

// Presented modally from another controller, the phone screen gets a title and a close button as
// its left bar item; pressing it dismisses the screen from the presenter.
TEST_F(TOCViewControllerTest, PhonesGetACloseButtonTabletsDoNot) {
    auto presenter = show(std::make_shared<ui::ViewController>());
    auto phone = std::make_shared<TOCViewController>(book({{0, "One", "%P0"}}), &opener);
    phone->presentFromController(*presenter);
    host().advance(1.0);
    EXPECT_EQ(phone->title(), "Table of Contents");
    ASSERT_TRUE(phone->buttonClose());
    EXPECT_EQ(phone->navigationItem().leftBarButtonItem(), phone->buttonClose());
    phone->buttonClose()->press();
    host().advance(1.0);
    EXPECT_FALSE(presenter->modalViewController()) << "Close dismisses the screen";

    // On a tablet there is no close button, and the popover size is the one listed.
    open({host::DeviceKind::Tablet, 1});
    auto tablet = std::make_shared<TOCViewController>(book({{0, "One", "%P0"}}), &opener);
    show(tablet);
    EXPECT_FALSE(tablet->buttonClose());
    EXPECT_FALSE(tablet->navigationItem().leftBarButtonItem());
    EXPECT_EQ(tablet->contentSizeForViewInPopover(), gfx::Size(320, 460)) << "the interface file's size";
}

}  // namespace
