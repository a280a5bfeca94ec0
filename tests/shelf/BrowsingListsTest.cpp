// The history and the bookmarks browser behind the main screen's Recents and Bookmarks tabs:
// what they list and in which order, their edits, and the choices that come back to the shelf.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/BookmarkNode.h"
#include "core/BookmarksData.h"
#include "core/BrowsingListScreens.h"
#include "core/FolderProperty.h"
#include "core/Preferences.h"
#include "core/RecentProperty.h"
#include "core/RecentsData.h"
#include "dialogs/TextFieldViewController.h"
#include "engine/AsyncImageView.h"
#include "online/WebBrowserViewController.h"
#include "reader/AddBookmarkViewController.h"
#include "shelf/BookmarkBookCell.h"
#include "shelf/BookmarkFolderCell.h"
#include "shelf/BookmarkFolderSelectorCell.h"
#include "shelf/BookmarkFolderSelectorViewController.h"
#include "shelf/BookmarkPageCell.h"
#include "shelf/BookmarkWebCell.h"
#include "shelf/BookmarksBooksViewController.h"
#include "shelf/BookmarksViewDelegate.h"
#include "shelf/BrowsingListUtils.h"
#include "shelf/CoverImageView.h"
#include "shelf/RecentBookCell.h"
#include "shelf/RecentBooksViewController.h"
#include "shelf/RecentWebCell.h"
#include "shelf/SelectableTableViewCell.h"
#include "shelf/ShelfScreenSupport.h"
#include "support/HttpTestServer.h"
#include "ui/AlertView.h"
#include "ui/BarButtonItem.h"
#include "ui/Label.h"
#include "ui/SegmentedControl.h"
#include "ui/TableView.h"

namespace fs = std::filesystem;
using gfx::Point;
using gfx::Rect;
using korvane::BookmarkNode;
using korvane::BookmarksBooksViewController;
using korvane::BookmarksData;
using korvane::BookshelfViewController;
using korvane::RecentBooksViewController;
using korvane::RecentProperty;
using korvane::RecentsData;

namespace browsingliststest {
namespace {

// Gives the middle of a rectangle. The helpers below tap there for bar items, edit buttons and
// segments.
Point centre(const Rect& r) { return Point(r.midX(), r.midY()); }

// Turns a day count into a date n whole days of 86400 seconds after a fixed base. For example,
// day(1) is 800086400 and day(3) is 800259200, so a larger n always sorts as newer.
fnd::Date day(int n) { return fnd::Date(800000000.0 + n * 86400.0); }

// Drives the shelf's Recents and Bookmarks tabs. It checks rows, taps, alerts, and the bookmark
// files on disk, using the shared default history and bookmark data.
class BrowsingListsTest : public shelftest::ShelfScreenTest {
protected:
    // Both default stores are emptied before each test, so entries left by an earlier test never
    // show up in a list.
    void SetUp() override {
        ShelfScreenTest::SetUp();
        RecentsData::resetDefaultRecentsDataForTesting();
        BookmarksData::resetDefaultBookmarksDataForTesting();
        // Puts the browser list screens back to a default-constructed value so each test starts
        // from the same state.
        korvane::WebBrowserListScreens::shared() = {};
        BookshelfViewController::TabScreens tabs;
        // Records the URL the shelf would open in a browser, or "(none)" when none is given. Tests
        // compare `browsed` against this list instead of opening a browser.
        tabs.openBrowser = [this](BookshelfViewController&, const std::optional<std::string>& url) {
            browsed.push_back(url.value_or("(none)"));
        };
        BookshelfViewController::setTabScreens(tabs);
        korvane::installBrowsingListScreens();
    }
    // Closes alerts and the modal list first, then lets the host run, and waits for image loads to
    // finish before the base fixture tears the screen down. The stores are reset again afterwards
    // so the next test finds them empty.
    void TearDown() override {
        ui::AlertView::dismissAll();
        if (navigation) navigation->dismissModalViewController(false);
        korvane::WebBrowserListScreens::shared() = {};
        settle();
        korvane::ImageLoader::waitForBackgroundLoads(kvtest::kHangSeconds);
        ShelfScreenTest::TearDown();
        RecentsData::resetDefaultRecentsDataForTesting();
        BookmarksData::resetDefaultBookmarksDataForTesting();
    }
    // Moves the host clock on by one and runs until idle, so animations, dismissals and deferred
    // work finish. It does nothing when no screen was ever opened, which keeps TearDown harmless
    // after an early failure.
    void settle() {
        if (!host) return;
        host->advance(1);
        host->runUntilIdle();
    }

    // The navigation controller presented over the shelf (phone) or in the tab's popover (tablet).
    ui::NavigationController* listNavigation(int tab) {
        // A visible popover for the tab wins. Otherwise it falls back to the modal view controller
        // over the shelf. Either way the result is null when that controller is not a navigation
        // controller.
        if (auto* p = shelf->popover(tab); p && p->isPopoverVisible())
            return dynamic_cast<ui::NavigationController*>(p->contentViewController().get());
        return dynamic_cast<ui::NavigationController*>(navigation->modalViewController());
    }
    template <typename T>
    T* top(int tab) {
        // Returns null when there is no list navigation or its top controller is not a T. This is
        // why tests wrap the result in ASSERT_TRUE.
        auto* nav = listNavigation(tab);
        return nav ? dynamic_cast<T*>(nav->topViewController()) : nullptr;
    }
    RecentBooksViewController* history() { return top<RecentBooksViewController>(BookshelfViewController::kTabRecents); }
    BookmarksBooksViewController* bookmarks() {
        return top<BookmarksBooksViewController>(BookshelfViewController::kTabBookmarks);
    }

    // Scrolls the row into view first, without animation, so its rectangle is on screen when
    // tapped.
    void tapRow(ui::TableView& table, int row) {
        table.scrollToRowAtIndexPath(ui::IndexPath{0, row}, ui::TableViewScrollPosition::None, false);
        host->runUntilIdle();
        // The tap lands at 40% of the row's width. On a 320-point row that is x = 128, which stays
        // clear of the accessory edit button on the right.
        const Rect r = table.rectForRowAtIndexPath(ui::IndexPath{0, row});
        // Left of the accessory button.
        host->tap(table.convertPointTo(Point(r.minX() + r.size.width * 0.4, r.midY()), nullptr));
        settle();
    }
    void tapItem(ui::BarButtonItem& item) {
        // Taps the item's own view when it is in a window. Items with no view on screen are
        // pressed directly instead.
        if (ui::View* v = item.view(); v && v->window())
            host->tap(centre(onScreen(*v)));
        else
            item.press();
        settle();
    }
    void tapSegment(ui::SegmentedControl& segment, int index) {
        // Taps the middle of the segment's frame, converted to window coordinates, so the
        // control's own tap handling runs.
        host->tap(segment.convertPointTo(centre(segment.segmentFrame(index)), nullptr));
        settle();
    }
    template <typename Cell>
    std::shared_ptr<Cell> cellAt(ui::TableView& table, int row) {
        // Null when the row's cell is not of the asked kind or the table gives no cell for it.
        return std::dynamic_pointer_cast<Cell>(table.cellForRowAtIndexPath(ui::IndexPath{0, row}));
    }
    // The text of each row's title, whatever its kind.
    std::vector<std::string> rowTitles(ui::TableView& table) {
        // Tries each known cell kind in turn and reads its title label. Any other cell gives its
        // plain text in brackets, such as "[No History]". A row with no cell gives "(not in
        // view)".
        std::vector<std::string> titles;
        for (int row = 0; row < table.numberOfRowsInSection(0); ++row) {
            auto cell = table.cellForRowAtIndexPath(ui::IndexPath{0, row});
            if (auto c = std::dynamic_pointer_cast<korvane::RecentBookCell>(cell)) titles.push_back(c->titleLabel()->text());
            else if (auto c = std::dynamic_pointer_cast<korvane::RecentWebCell>(cell)) titles.push_back(c->titleLabel()->text());
            else if (auto c = std::dynamic_pointer_cast<korvane::BookmarkFolderCell>(cell)) titles.push_back(c->titleLabel()->text());
            else if (auto c = std::dynamic_pointer_cast<korvane::BookmarkBookCell>(cell)) titles.push_back(c->titleLabel()->text());
            else if (auto c = std::dynamic_pointer_cast<korvane::BookmarkPageCell>(cell)) titles.push_back(c->titleLabel()->text());
            else if (auto c = std::dynamic_pointer_cast<korvane::BookmarkWebCell>(cell)) titles.push_back(c->titleLabel()->text());
            else if (cell) titles.push_back("[" + std::string(cell->textLabel().text()) + "]");
            else titles.push_back("(not in view)");
        }
        return titles;
    }
    // The assertion here only leaves this helper, but the test is still marked failed.
    static void addRecent(std::shared_ptr<RecentProperty> entry) {
        ASSERT_TRUE(RecentsData::getDefaultRecentsData().addRecentData(entry));
    }
    // The tree as the files on disk hold it now: each node's name, children in brackets.
    static std::string treeOnDisk() {
        // A fresh store loaded from the files, not the in-memory default, so the text shows what
        // was actually written. For example, it reads "Bookmarks[Trips[Later,Forecast],Reading]",
        // and "?" stands for a node without a name.
        BookmarksData fresh;
        fresh.load();
        std::function<std::string(const BookmarkNode&)> text = [&](const BookmarkNode& n) {
            std::string out = n.name().value_or("?");
            // A node without children prints its bare name with no brackets, so an empty root
            // reads just "Bookmarks".
            if (n.nodeChildren().empty()) return out;
            out += "[";
            for (std::size_t i = 0; i < n.nodeChildren().size(); ++i) {
                if (i) out += ",";
                out += text(*n.nodeChildren()[i]);
            }
            return out + "]";
        };
        return text(*fresh.rootNode());
    }
    // The same shared default store the lists show and edit.
    static BookmarksData& tree() { return BookmarksData::getDefaultBookmarksData(); }
    // Waits until every cover and icon asked for has arrived.
    void waitForImages() {
        korvane::ImageLoader::waitForRunningCreation();
        korvane::ImageLoader::waitForBackgroundLoads(kvtest::kHangSeconds);
        host->runUntilIdle();
        settle();
    }

    // URLs handed to the openBrowser hook, in the order the shelf asked for them.
    std::vector<std::string> browsed;
};

// ---- the history ----

// Books newest first with their pages from 1; the switch shows the web pages, stores the
// choice, and the next opening starts there. One section, rows of 64 points.
TEST_F(BrowsingListsTest, HistoryListsBooksOrWebPagesNewestFirst) {
    // Two books and two web pages. Alpine (day 2) must come before Blue Harbour (day 1), and its
    // stored page 4 must show as "P.5".
    addRecent(RecentProperty::initWithPath("/Comics/Blue Harbour.cbz", 0, day(1)));
    addRecent(RecentProperty::initWithPath("/Alpine.cbz", 4, day(2)));
    addRecent(RecentProperty::initWithURL("https://old.example/", std::string("Old page"), day(1)));
    addRecent(RecentProperty::initWithURL("https://new.example/a", std::string("New page"), day(3)));
    open();
    shelf->onRecents();
    settle();
    auto* list = history();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->title(), "History");
    ASSERT_TRUE(list->buttonClose());
    EXPECT_EQ(list->navigationItem().leftBarButtonItem(), list->buttonClose());
    EXPECT_EQ(list->navigationItem().rightBarButtonItem()->title(), "Clear");
    ASSERT_TRUE(list->segment());
    EXPECT_EQ(list->segment()->titleForSegmentAtIndex(0), "Books");
    EXPECT_EQ(list->segment()->titleForSegmentAtIndex(1), "Websites");
    EXPECT_EQ(list->segment()->selectedSegmentIndex(), 0);
    // The history keeps its toolbar when shown from the shelf, unlike the bookmarks browser, whose
    // toolbar is hidden there.
    EXPECT_FALSE(list->navigationController()->isToolbarHidden());

    ui::TableView& table = list->tableView();
    EXPECT_EQ(table.numberOfSections(), 1);
    EXPECT_EQ(rowTitles(table), (std::vector<std::string>{"Alpine", "Blue Harbour"}));
    EXPECT_EQ(cellAt<korvane::RecentBookCell>(table, 0)->pageLabel()->text(), "P.5");
    EXPECT_EQ(cellAt<korvane::RecentBookCell>(table, 1)->pageLabel()->text(), "P.1") << "page 0 shows as 1";
    // Book rows format their date with true and web rows with false, so the two kinds are checked
    // against the matching call.
    EXPECT_EQ(cellAt<korvane::RecentBookCell>(table, 1)->dateLabel()->text(), korvane::formatListDate(day(1), true));
    EXPECT_EQ(table.rectForRowAtIndexPath(ui::IndexPath{0, 1}).size.height, 64);

    // Choosing Websites stores 1 under the history list-type preference, which decides the segment
    // chosen at the next opening.
    tapSegment(*list->segment(), 1);
    EXPECT_EQ(korvane::Preferences::getInteger("type_of_list_in_history"), 1);
    EXPECT_EQ(rowTitles(table), (std::vector<std::string>{"New page", "Old page"}));
    auto web = cellAt<korvane::RecentWebCell>(table, 0);
    ASSERT_TRUE(web);
    EXPECT_EQ(web->urlLabel()->text(), "https://new.example/a");
    EXPECT_EQ(web->dateLabel()->text(), korvane::formatListDate(day(3), false));

    // Close dismisses the modal history, so the next onRecents builds a new list that must read
    // the stored choice.
    tapItem(*list->buttonClose());
    EXPECT_FALSE(navigation->modalViewController());
    shelf->onRecents();
    settle();
    ASSERT_TRUE(history());
    EXPECT_EQ(history()->segment()->selectedSegmentIndex(), 1) << "the next opening starts on Websites";
    EXPECT_EQ(rowTitles(history()->tableView()), (std::vector<std::string>{"New page", "Old page"}));

    // A stored list type of neither kind: no segment selected and no rows.
    history()->onClose();
    settle();
    // The value 7 matches neither segment, 0 for Books or 1 for Websites.
    korvane::Preferences::setInteger("type_of_list_in_history", 7);
    shelf->onRecents();
    settle();
    EXPECT_EQ(history()->segment()->selectedSegmentIndex(), -1);
    EXPECT_EQ(history()->tableView().numberOfRowsInSection(0), 0);
}

// A book goes back to the shelf, which opens it at its page; a web page opens the browser; a
// stored path that would lead outside Documents opens nothing.
TEST_F(BrowsingListsTest, HistoryChoicesComeBackToTheShelf) {
    fs::create_directories(docs("Comics"));
    kvtest::writeComicBook(docs("Comics/B.cbz"), 6, 20, 30);
    // The "/.." path must be refused. The doubled slash in the second entry is normalised away, so
    // it opens docs/Comics/B.cbz.
    addRecent(RecentProperty::initWithPath("/../outside.cbz", 1, day(1)));
    addRecent(RecentProperty::initWithPath("/Comics//B.cbz", 4, day(2)));
    addRecent(RecentProperty::initWithURL("https://site.example/page", std::string("Site"), day(2)));
    open();
    shelf->onRecents();
    settle();
    ASSERT_TRUE(history());
    // Row 0 is B (day 2), the newest book. The shelf records the open as the path plus "#" and the
    // stored page.
    tapRow(history()->tableView(), 0);
    EXPECT_FALSE(navigation->modalViewController()) << "the history closes first";
    EXPECT_EQ(opened, std::vector<std::string>{docs("Comics/B.cbz") + "#4"});

    shelf->onRecents();
    settle();
    // Row 1 is the "/../outside.cbz" entry, which normalisation refuses.
    tapRow(history()->tableView(), 1);
    EXPECT_EQ(opened.size(), 1u) << "nothing outside the library opens";
    EXPECT_TRUE(history()) << "and the history stays";

    // On the Websites segment, row 0 is the single web page.
    tapSegment(*history()->segment(), 1);
    tapRow(history()->tableView(), 0);
    EXPECT_FALSE(navigation->modalViewController());
    EXPECT_EQ(browsed, std::vector<std::string>{"https://site.example/page"});
}

// Clear asks first; only "Clear" empties the history, web pages too while the books are on
// show. The empty list has one grey "No History" row that does nothing. An entry that leaves
// the history (a book in a folder locked since) is gone the next time the list is shown.
TEST_F(BrowsingListsTest, HistoryClearsAfterAskingAndDropsGoneEntries) {
    // Secret (day 1) sits in a folder that is locked later. Open (day 2) is listed first while
    // Secret is still shown.
    fs::create_directories(docs("Locked"));
    addRecent(RecentProperty::initWithPath("/Locked/Secret.cbz", 0, day(1)));
    addRecent(RecentProperty::initWithPath("/Open.cbz", 2, day(2)));
    addRecent(RecentProperty::initWithURL("https://site.example/", std::string("Site"), day(2)));
    open();
    shelf->onRecents();
    settle();
    EXPECT_EQ(rowTitles(history()->tableView()), (std::vector<std::string>{"Open", "Secret"}));
    history()->onClose();
    settle();

    // Locks the folder through its saved property file. The next showing of the history must leave
    // Secret out.
    korvane::FolderProperty property(docs("Locked"));
    property.setPasswordLock(true);
    ASSERT_TRUE(property.save());
    shelf->onRecents();
    settle();
    auto* list = history();
    EXPECT_EQ(rowTitles(list->tableView()), (std::vector<std::string>{"Open"}));

    tapItem(*list->buttonClear());
    auto alert = ui::AlertView::frontAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Clear History");
    EXPECT_EQ(alert->message(), "Are you sure you want to clear all history?");
    EXPECT_EQ(alert->buttonTitles(), (std::vector<std::string>{"Clear", "Cancel"}));
    // Button 1 is Cancel: the rows and the one stored web page must both stay.
    alert->pressButton(1);
    settle();
    EXPECT_EQ(rowTitles(list->tableView()), (std::vector<std::string>{"Open"}));
    EXPECT_EQ(RecentsData::getDefaultRecentsData().arrayWebs().size(), 1u);

    tapItem(*list->buttonClear());
    // Button 0 is Clear. It empties the web pages as well, even though only the Books segment is
    // on show.
    ui::AlertView::frontAlert()->pressButton(0);
    settle();
    EXPECT_EQ(rowTitles(list->tableView()), (std::vector<std::string>{"[No History]"}));
    EXPECT_TRUE(RecentsData::getDefaultRecentsData().arrayWebs().empty()) << "web pages go too";
    // Passes when the history file is gone or the stored array is empty.
    EXPECT_FALSE(fs::exists(RecentsData::filePath()) && !RecentsData::getDefaultRecentsData().array().empty());
    // The placeholder row takes a tap but opens nothing and leaves the history showing.
    tapRow(list->tableView(), 0);
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(history());
}

// ---- the bookmarks browser ----

// Folders, tags, books, pages by page number, then web bookmarks; other kinds by name ignoring
// case.
TEST_F(BrowsingListsTest, BookmarksListInDisplayOrder) {
    // The nodes are added in a scrambled order so the expected rows show the sort, not the
    // insertion order.
    auto root = tree().rootNode();
    auto tag = BookmarkNode::initFolder("a");
    // Turning a folder into a tag places it after the plain folders. The expected order puts "a"
    // after "Y" and "z".
    tag->setNodeType(BookmarkNode::BookmarkNodeTypeTag);
    for (const auto& node : {BookmarkNode::initWithURL("https://b.example/", std::string("b"), std::nullopt, std::nullopt),
                             BookmarkNode::initWithPath("/x.cbz", std::string("three"), 3, std::nullopt, std::nullopt),
                             BookmarkNode::initWithPath("/x.cbz", std::string("one"), 1, std::nullopt, std::nullopt),
                             BookmarkNode::initFolder("z"), tag, BookmarkNode::initFolder("Y"),
                             BookmarkNode::initBook("Book", "/x.cbz")})
        root->addChildNode(node);
    open();
    shelf->onBookmarks();
    settle();
    auto* list = bookmarks();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->title(), "Bookmarks");
    // The folders Y and z sort ignoring case. The pages are ordered by page number, so "one" (page
    // 1) comes before "three" (page 3).
    EXPECT_EQ(rowTitles(list->tableView()), (std::vector<std::string>{"Y", "z", "a", "Book", "one", "three", "b"}));
    // Row 4 is "one", stored as page 1, which shows as "P.2".
    EXPECT_EQ(cellAt<korvane::BookmarkPageCell>(list->tableView(), 4)->pageLabel()->text(), "P.2");
    EXPECT_TRUE(list->navigationController()->isToolbarHidden()) << "no toolbar from the shelf";
    EXPECT_EQ(list->navigationItem().leftBarButtonItem(), list->buttonClose());
}

// Folders and books open the next level; a page goes back to the shelf and opens at its page,
// a web bookmark opens the browser; a page whose path leads outside Documents opens nothing.
TEST_F(BrowsingListsTest, BookmarksWalkIntoFoldersAndChoicesComeBack) {
    fs::create_directories(docs("Comics"));
    kvtest::writeComicBook(docs("Comics/a.cbz"), 8, 20, 30);
    auto folder = tree().addFolder("Comics", std::nullopt, nullptr);
    auto book = tree().addBookmark(BookmarkNode::initBook("a", "/Comics/a.cbz"), folder);
    tree().addBookmark(BookmarkNode::initWithPath("/Comics/a.cbz", std::string("Start"), 0, std::nullopt, std::nullopt), book);
    tree().addBookmark(BookmarkNode::initWithPath("/Comics/a.cbz", std::string("Fight"), 6, std::nullopt, std::nullopt), book);
    tree().addBookmark(BookmarkNode::initWithURL("https://news.example/", std::string("News"), std::nullopt, std::nullopt),
                       nullptr);
    // The path is set after the node is built, so the stored tree holds a path that climbs out of
    // Documents.
    auto stray = BookmarkNode::initWithPath("/Comics/a.cbz", std::string("Stray"), 1, std::nullopt, std::nullopt);
    stray->setPath(std::string("/Comics/../../etc/passwd"));
    tree().rootNode()->addChildNode(stray);
    open();
    shelf->onBookmarks();
    settle();
    ASSERT_TRUE(bookmarks());
    // The root lists the folder, then the stray page, then the web bookmark, in display order.
    EXPECT_EQ(rowTitles(bookmarks()->tableView()), (std::vector<std::string>{"Comics", "Stray", "News"}));
    tapRow(bookmarks()->tableView(), 0);
    auto* level = bookmarks();
    ASSERT_TRUE(level);
    EXPECT_EQ(level->title(), "Comics");
    EXPECT_FALSE(level->enabledCloseButton()) << "a deeper level has the back button";
    // Row 0 of the Comics level is the book "a", which opens its own list of pages.
    tapRow(level->tableView(), 0);
    ASSERT_TRUE(bookmarks());
    EXPECT_EQ(bookmarks()->title(), "a");
    // The stack now holds the root, Comics and the book "a".
    EXPECT_EQ(listNavigation(BookshelfViewController::kTabBookmarks)->viewControllers().size(), 3u);
    EXPECT_EQ(rowTitles(bookmarks()->tableView()), (std::vector<std::string>{"Start", "Fight"}));
    // Row 1 is Fight, because page 6 sorts after Start's page 0. It opens as "#6".
    tapRow(bookmarks()->tableView(), 1);
    EXPECT_FALSE(navigation->modalViewController()) << "the browser closes first";
    EXPECT_EQ(opened, std::vector<std::string>{docs("Comics/a.cbz") + "#6"});

    // Reopening starts again at the root. There, row 1 is the stray page and row 2 is News.
    shelf->onBookmarks();
    settle();
    tapRow(bookmarks()->tableView(), 1);
    EXPECT_EQ(opened.size(), 1u) << "nothing outside the library opens";
    tapRow(bookmarks()->tableView(), 2);
    EXPECT_FALSE(navigation->modalViewController());
    EXPECT_EQ(browsed, std::vector<std::string>{"https://news.example/"});
}

// Edit mode: checked rows count in "Move (n)" and "Delete (n)"; delete asks first and writes
// the tree at once; deleting every row leaves no rows until the list is shown again.
TEST_F(BrowsingListsTest, BookmarksCheckAndDeleteRows) {
    // Three folders and one web bookmark. The right bar button puts the list into edit mode.
    for (const char* name : {"A", "B", "C"}) tree().addFolder(name, std::nullopt, nullptr);
    tree().addBookmark(BookmarkNode::initWithURL("https://w.example/", std::string("W"), std::nullopt, std::nullopt), nullptr);
    open();
    shelf->onBookmarks();
    settle();
    auto* list = bookmarks();
    ASSERT_TRUE(list);
    tapItem(*list->navigationItem().rightBarButtonItem());
    ASSERT_TRUE(list->isEditing());
    EXPECT_FALSE(list->navigationController()->isToolbarHidden());
    EXPECT_FALSE(list->navigationItem().leftBarButtonItem()) << "no Close while editing";
    ASSERT_TRUE(list->buttonMove() && list->buttonDelete() && list->buttonNewFolder());
    EXPECT_TRUE(list->buttonNewFolder()->isEnabled());
    EXPECT_FALSE(list->buttonMove()->isEnabled());
    EXPECT_FALSE(list->buttonDelete()->isEnabled());

    ui::TableView& table = list->tableView();
    // Rows 0, 1 and 3 are A, B and W. Each tap toggles a check, so the second pass below clears
    // all three.
    for (int row : {0, 1, 3}) tapRow(table, row);
    EXPECT_EQ(list->countSelected(), 3);
    EXPECT_EQ(list->buttonMove()->title(), "Move (3)");
    EXPECT_EQ(list->buttonDelete()->title(), "Delete (3)");
    EXPECT_TRUE(cellAt<korvane::SelectableTableViewCell>(table, 0)->checkmark());
    EXPECT_FALSE(cellAt<korvane::SelectableTableViewCell>(table, 2)->checkmark());
    for (int row : {0, 1, 3}) tapRow(table, row);
    EXPECT_FALSE(list->buttonMove()->isEnabled());
    EXPECT_FALSE(list->buttonDelete()->isEnabled());
    EXPECT_TRUE(opened.empty() && browsed.empty()) << "a tap in edit mode only checks";

    // Checks B and W. Cancel must keep all four rows, and Delete must leave A and C on screen and
    // on disk.
    tapRow(table, 1);
    tapRow(table, 3);
    tapItem(*list->buttonDelete());
    auto alert = ui::AlertView::frontAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Delete selected bookmarks");
    EXPECT_EQ(alert->buttonTitles(), (std::vector<std::string>{"Delete", "Cancel"}));
    alert->pressButton(1);
    settle();
    EXPECT_EQ(rowTitles(table), (std::vector<std::string>{"A", "B", "C", "W"}));
    tapItem(*list->buttonDelete());
    ui::AlertView::frontAlert()->pressButton(0);
    settle();
    EXPECT_EQ(rowTitles(table), (std::vector<std::string>{"A", "C"}));
    EXPECT_EQ(treeOnDisk(), "Bookmarks[A,C]");
    EXPECT_EQ(list->countSelected(), 0);

    // With A and C checked, deleting both empties the list. No placeholder row appears until
    // refresh rebuilds the rows.
    tapRow(table, 0);
    tapRow(table, 1);
    tapItem(*list->buttonDelete());
    ui::AlertView::frontAlert()->pressButton(0);
    settle();
    EXPECT_EQ(table.numberOfRowsInSection(0), 0) << "no rows, not even the empty row, until shown again";
    EXPECT_EQ(treeOnDisk(), "Bookmarks");
    list->refresh();
    EXPECT_EQ(rowTitles(table), (std::vector<std::string>{"[No Bookmarks]"}));
}

// New folders (a taken name refused), renames through the edit screen, moves through the
// folder selector; each change is on disk at once.
TEST_F(BrowsingListsTest, BookmarksNewFolderRenameAndMove) {
    // Two folders and one web bookmark. Row 2 is the web bookmark Weather, whose accessory view is
    // its edit button.
    tree().addFolder("Later", std::nullopt, nullptr);
    tree().addFolder("Trips", std::nullopt, nullptr);
    tree().addBookmark(BookmarkNode::initWithURL("https://w.example/", std::string("Weather"), std::nullopt, std::nullopt),
                       nullptr);
    open();
    shelf->onBookmarks();
    settle();
    auto* list = bookmarks();
    ASSERT_TRUE(list);
    ui::TableView& table = list->tableView();

    // Rename: the row's edit button opens the edit screen; a sibling's name is refused.
    ui::View* editButton = table.cellForRowAtIndexPath(ui::IndexPath{0, 2})->accessoryDisplayView();
    ASSERT_TRUE(editButton);
    host->tap(centre(onScreen(*editButton)));
    settle();
    auto* editor = top<korvane::AddBookmarkViewController>(BookshelfViewController::kTabBookmarks);
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->title(), "Edit");
    ASSERT_TRUE(editor->nameTextField() && editor->urlTextField());
    EXPECT_EQ(editor->nameTextField()->text(), "Weather");
    EXPECT_EQ(editor->urlTextField()->text(), "https://w.example/");
    // Trips is already a sibling's name, so Done must refuse it with an alert and keep the editor
    // open.
    editor->nameTextField()->setText("Trips");
    editor->onDone();
    settle();
    ASSERT_TRUE(ui::AlertView::frontAlert());
    EXPECT_EQ(ui::AlertView::frontAlert()->message(), "The name you entered is already exists.");
    ui::AlertView::frontAlert()->pressButton(0);
    settle();
    editor->nameTextField()->setText("Forecast");
    editor->onDone();
    settle();
    EXPECT_EQ(bookmarks(), list) << "the edit screen goes";
    EXPECT_EQ(rowTitles(table), (std::vector<std::string>{"Later", "Trips", "Forecast"}));
    // The disk keeps the order of insertion, and the rename changes the name in place.
    EXPECT_EQ(treeOnDisk(), "Bookmarks[Later,Trips,Forecast]");

    // New folder, and a taken name.
    tapItem(*list->navigationItem().rightBarButtonItem());
    // Both names close the text screen. Reading is added, and Later raises the taken-name alert,
    // which is checked after the loop.
    for (const char* name : {"Reading", "Later"}) {
        tapItem(*list->buttonNewFolder());
        // On a phone the new-folder screen is presented modally over the modal bookmarks browser.
        auto* nav = dynamic_cast<ui::NavigationController*>(navigation->modalViewController()->modalViewController());
        ASSERT_TRUE(nav) << name;
        auto* text = dynamic_cast<korvane::TextFieldViewController*>(nav->topViewController());
        ASSERT_TRUE(text);
        EXPECT_EQ(text->title(), "New Folder");
        text->textFolderName().setText(name);
        text->onEnter();
        settle();
        EXPECT_FALSE(navigation->modalViewController()->modalViewController()) << name;
    }
    ASSERT_TRUE(ui::AlertView::frontAlert());
    EXPECT_EQ(ui::AlertView::frontAlert()->message(), "The name you entered is already exists.");
    ui::AlertView::frontAlert()->pressButton(0);
    settle();
    // The list sorts by name, while the file keeps Reading last, where it was appended.
    EXPECT_EQ(rowTitles(table), (std::vector<std::string>{"Later", "Reading", "Trips", "Forecast"}));
    EXPECT_EQ(treeOnDisk(), "Bookmarks[Later,Trips,Forecast,Reading]");

    // Move Later, Trips and Forecast into Trips: Trips cannot go into itself.
    for (int row : {0, 2, 3}) tapRow(table, row);
    tapItem(*list->buttonMove());
    auto* selector = top<korvane::BookmarkFolderSelectorViewController>(BookshelfViewController::kTabBookmarks);
    ASSERT_TRUE(selector);
    std::vector<std::string> targets;
    for (const auto& node : selector->items()) targets.push_back(node->name().value_or("?"));
    // The selector offers the root and folders only. The web bookmark Forecast is not a target.
    // Row 2 is Trips.
    EXPECT_EQ(targets, (std::vector<std::string>{"Bookmarks", "Later", "Trips", "Reading"}));
    tapRow(*selector->tableView(), 2);
    EXPECT_EQ(bookmarks(), list) << "the selector goes";
    ASSERT_TRUE(ui::AlertView::frontAlert());
    EXPECT_EQ(ui::AlertView::frontAlert()->title(), "Error");
    EXPECT_EQ(ui::AlertView::frontAlert()->message(), "These bookmarks were not moved: Trips");
    ui::AlertView::frontAlert()->pressButton(0);
    settle();
    // Later and Forecast move into Trips. Trips stays at the root and is named in the error alert.
    EXPECT_EQ(rowTitles(table), (std::vector<std::string>{"Reading", "Trips"}));
    EXPECT_EQ(treeOnDisk(), "Bookmarks[Trips[Later,Forecast],Reading]");
}

// A write that fails leaves the files as they were and tells the user; the change stays in
// the list and goes to disk with the next write that works.
TEST_F(BrowsingListsTest, BookmarksFailedWriteIsToldAndKeepsTheFile) {
    // Adding a folder writes the file at once, so `before` holds what is on disk.
    tree().addFolder("Kept", std::nullopt, nullptr);
    const std::string before = kvtest::readFile(BookmarksData::filePath());
    ASSERT_FALSE(before.empty());
    open();
    shelf->onBookmarks();
    settle();
    auto* list = bookmarks();
    ASSERT_TRUE(list);
    // The folder cannot take a new file in place of the old one.
    const fs::path library = fs::path(BookmarksData::filePath()).parent_path();
    const fs::path moved = library.string() + ".real";
    fs::rename(library, moved);
    kvtest::writeFile(library.string(), "not a folder");
    tapItem(*list->navigationItem().rightBarButtonItem());
    // Hands the name Fresh straight to the controller's text-screen callback, as if a new-folder
    // screen had been confirmed.
    list->textFieldViewControllerOnEnter(
        *std::make_shared<korvane::TextFieldViewController>(nullptr, "New Folder", std::nullopt, std::nullopt), "Fresh");
    settle();
    ASSERT_TRUE(ui::AlertView::frontAlert());
    EXPECT_EQ(ui::AlertView::frontAlert()->message(), "The bookmarks could not be saved.");
    ui::AlertView::frontAlert()->pressButton(0);
    fs::remove(library);
    // Puts the real directory back before checking that the file is byte for byte what it was.
    fs::rename(moved, library);
    EXPECT_EQ(kvtest::readFile(BookmarksData::filePath()), before);
    EXPECT_EQ(rowTitles(list->tableView()), (std::vector<std::string>{"Fresh", "Kept"}));
    // Still in edit mode, this checks Kept (row 1) and deletes it. That write works and carries
    // the unsaved Fresh with it.
    tapRow(list->tableView(), 1);
    tapItem(*list->buttonDelete());
    ui::AlertView::frontAlert()->pressButton(0);
    settle();
    EXPECT_EQ(treeOnDisk(), "Bookmarks[Fresh]");
}

// The selector: the root and every folder and book below it, depth first and indented by depth;
// pages, web bookmarks and anything below a tag never show; the list the move starts from is
// checked.
TEST_F(BrowsingListsTest, FolderSelectorListsFoldersAndBooksByDepth) {
    // Builds a root with folder A, book B holding page p, tag T holding folder C, and web bookmark
    // W. Only Bookmarks, A and B may appear.
    auto a = tree().addFolder("A", std::nullopt, nullptr);
    auto b = tree().addBookmark(BookmarkNode::initBook("B", "/b.cbz"), a);
    tree().addBookmark(BookmarkNode::initWithPath("/b.cbz", std::string("p"), 2, std::nullopt, std::nullopt), b);
    auto tag = BookmarkNode::initFolder("T");
    tag->setNodeType(BookmarkNode::BookmarkNodeTypeTag);
    tree().rootNode()->addChildNode(tag);
    tag->addChildNode(BookmarkNode::initFolder("C"));
    tree().addBookmark(BookmarkNode::initWithURL("https://w.example/", std::string("W"), std::nullopt, std::nullopt), nullptr);
    start();
    // Records the name of each node chosen in the selector, or "(none)" for a null node.
    struct Choice : korvane::BookmarkFolderSelectorDelegate {
        std::vector<std::string> chosen;
        void bookmarkFolderSelectorOnSelect(korvane::BookmarkFolderSelectorViewController&,
                                            const std::shared_ptr<BookmarkNode>& node) override {
            chosen.push_back(node ? node->name().value_or("?") : "(none)");
        }
    } choice;
    // Runs once with the root as the current list and once with A, so a different row carries the
    // checkmark each time.
    for (const auto& current : {tree().rootNode(), a}) {
        auto selector = std::make_shared<korvane::BookmarkFolderSelectorViewController>(tree(), current, &choice);
        auto nav = std::make_shared<ui::NavigationController>(selector);
        window->setRootViewController(nav.get());
        settle();
        EXPECT_EQ(selector->title(), "Bookmarks");
        EXPECT_EQ(selector->contentSizeForViewInPopover(), gfx::Size(400, 580));
        ui::TableView& table = *selector->tableView();
        ASSERT_EQ(table.numberOfRowsInSection(0), 3);
        const char* names[] = {"Bookmarks", "A", "B"};
        for (int row = 0; row < 3; ++row) {
            auto cell = cellAt<korvane::BookmarkFolderSelectorCell>(table, row);
            ASSERT_TRUE(cell);
            EXPECT_EQ(cell->textLabel()->text(), names[row]);
            EXPECT_EQ(cell->indentationLevel(), row);
            // Each depth level moves the content right by one indentation width, so row 2 starts
            // at twice that width.
            EXPECT_EQ(cell->contentView().frame().minX(), row * cell->indentationWidth());
            const bool checked = selector->items()[std::size_t(row)] == current;
            EXPECT_EQ(cell->accessoryType() == ui::TableViewCellAccessoryType::Checkmark, checked) << names[row];
        }
        // Row 1 is A in both runs, so A is chosen twice.
        tapRow(table, 1);
        window->setRootViewController(nullptr);
        settle();
    }
    EXPECT_EQ(choice.chosen, (std::vector<std::string>{"A", "A"}));
}

// A reused row always comes back unchecked; the mark lies left of the content, in sight only
// while editing moves the content right.
TEST_F(BrowsingListsTest, SelectableCellStartsUncheckedWhenReused) {
    start();
    auto cell = std::make_shared<korvane::SelectableTableViewCell>(ui::TableViewCellStyle::Default, "x");
    // A 320 by 64 frame gives the cell a layout, so the mark's place can be read.
    cell->setFrame(Rect(0, 0, 320, 64));
    ASSERT_TRUE(cell->checkmarkImageView());
    EXPECT_FALSE(cell->checkmark());
    cell->setCheckmark(true);
    EXPECT_TRUE(cell->checkmark());
    EXPECT_EQ(cell->checkmarkImageView()->image(), korvane::loadImageNamed("icon_check_filled.png"));
    // The mark sits 30 points left of the cell's origin, out of sight until editing shifts the
    // content right.
    EXPECT_EQ(cell->checkmarkImageView()->frame().minX(), -30);
    // Reuse clears the check and puts the empty image back.
    cell->prepareForReuse();
    EXPECT_FALSE(cell->checkmark());
    EXPECT_EQ(cell->checkmarkImageView()->image(), korvane::loadImageNamed("icon_check_empty.png"));
}

// Paths handed on from the history and the bookmark tree: normalised, and nothing that could
// step outside Documents.
TEST(BrowsingListPaths, StoredBookPathsAreNormalisedOrRefused) {
    struct Case {
        const char* stored;
        std::optional<std::string> normal;
    };
    // A doubled or trailing slash is tidied. Any "." or ".." segment, a relative or empty path, a
    // bare "/", or a control character is refused. A name that merely starts with ".." is kept.
    const Case cases[] = {
        {"/a.cbz", "/a.cbz"},
        {"/Comics//b.cbz", "/Comics/b.cbz"},
        {"/Comics/b.cbz/", "/Comics/b.cbz"},
        {"/Comics/../../etc/passwd", std::nullopt},
        {"/./a.cbz", std::nullopt},
        {"a.cbz", std::nullopt},
        {"", std::nullopt},
        {"/", std::nullopt},
        {"/a\nb.cbz", std::nullopt},
        {"/..hidden/a.cbz", "/..hidden/a.cbz"},
    };
    for (const Case& c : cases) EXPECT_EQ(korvane::normalizedStoredBookPath(c.stored), c.normal) << c.stored;
    // The explicit length keeps the NUL byte inside the view. A plain C string would end at the
    // NUL and give "/a" instead.
    EXPECT_EQ(korvane::normalizedStoredBookPath(std::string_view("/a\0b", 4)), std::nullopt);
    // The title drops the folders and the extension. A name that starts with a dot is kept whole.
    EXPECT_EQ(korvane::titleOfStoredPath("/Comics/Blue Harbour.cbz"), "Blue Harbour");
    EXPECT_EQ(korvane::titleOfStoredPath("/.hidden"), ".hidden");
}

// On a tablet both lists come up in their own popovers from the tabs, sized to the list; a
// choice closes the popover and comes back to the shelf.
TEST_F(BrowsingListsTest, TabletPopoversHandChoicesToTheShelf) {
    addRecent(RecentProperty::initWithPath("/Night.cbz", 2, day(1)));
    tree().addBookmark(BookmarkNode::initWithURL("https://maps.example/", std::string("Maps"), std::nullopt, std::nullopt),
                       nullptr);
    // Opens the shelf with the tablet option, so both lists appear in popovers from their tabs.
    open({.device = host::DeviceKind::Tablet});
    shelf->onBookmarks();
    settle();
    ui::PopoverController* popover = shelf->popover(BookshelfViewController::kTabBookmarks);
    ASSERT_TRUE(popover && popover->isPopoverVisible());
    EXPECT_EQ(popover->popoverContentSize(), gfx::Size(400, 580));
    EXPECT_EQ(popover->popoverArrowDirection(), ui::kPopoverArrowDirectionDown);
    ASSERT_TRUE(bookmarks());
    EXPECT_FALSE(listNavigation(BookshelfViewController::kTabBookmarks)->isNavigationBarHidden());
    EXPECT_FALSE(bookmarks()->buttonClose()) << "no Close in a popover";
    // Row 0 is Maps, the only bookmark. Choosing it closes the popover and opens the browser.
    tapRow(bookmarks()->tableView(), 0);
    EXPECT_FALSE(popover->isPopoverVisible());
    EXPECT_EQ(browsed, std::vector<std::string>{"https://maps.example/"});

    shelf->onRecents();
    settle();
    popover = shelf->popover(BookshelfViewController::kTabRecents);
    ASSERT_TRUE(popover && popover->isPopoverVisible());
    EXPECT_EQ(popover->popoverContentSize(), gfx::Size(400, 580));
    EXPECT_EQ(popover->popoverArrowDirection(), ui::kPopoverArrowDirectionDown);
    ASSERT_TRUE(history());
    EXPECT_FALSE(listNavigation(BookshelfViewController::kTabRecents)->isNavigationBarHidden());
    EXPECT_FALSE(history()->buttonClose());
    // Row 0 is Night, opened at its stored page 2.
    tapRow(history()->tableView(), 0);
    EXPECT_FALSE(shelf->popover(BookshelfViewController::kTabRecents) &&
                 shelf->popover(BookshelfViewController::kTabRecents)->isPopoverVisible());
    EXPECT_EQ(opened, std::vector<std::string>{docs("Night.cbz") + "#2"});
}

// What a reader or a browser offers to the bookmarks browser.
struct Offer : korvane::BookmarksViewDelegate {
    std::shared_ptr<BookmarkNode> node;
    std::vector<std::string> chosen;
    std::shared_ptr<BookmarkNode> bookmarksBookmarkNode() override { return node; }
    void bookmarksViewControllerOnSelectContent(BookmarksBooksViewController&, const BookmarkNode& n) override {
        chosen.push_back(n.path().value_or(n.URL().value_or("?")));
    }
};

// The reader's stack: the root, each folder on the way and the book's own level. Its add button
// follows what is offered: a page only in a list that is no book or the book of that very path
// (compared exactly), a web page in any list but a book's. A new page bookmark goes into its
// book, made when the tree has none.
TEST_F(BrowsingListsTest, ReaderStackAndAddingAPageBookmark) {
    auto folder = tree().addFolder("Comics", std::nullopt, nullptr);
    auto book = tree().addBookmark(BookmarkNode::initBook("a", "/Comics/a.cbz"), folder);
    start();
    Offer offer;
    // Given the book's path, the stack is built down to the book's own level. Its top list starts
    // on segment 1.
    auto stackNav = std::make_shared<korvane::BookmarksNavigationController>(&offer, std::string("/Comics/a.cbz"), true);
    std::vector<std::string> titles;
    for (const auto& c : stackNav->viewControllers()) {
        // Loads each controller's view before its title is read.
        c->view();
        titles.push_back(c->title());
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"Bookmarks", "Comics", "a"}));
    auto* top = dynamic_cast<BookmarksBooksViewController*>(stackNav->topViewController());
    ASSERT_TRUE(top && top->segment());
    EXPECT_EQ(top->segment()->selectedSegmentIndex(), 1);
    // A path the tree does not hold gives a stack with the root alone.
    EXPECT_EQ(std::make_shared<korvane::BookmarksNavigationController>(&offer, std::string("/None.cbz"), false)
                  ->viewControllers()
                  .size(),
              1u);

    struct Case {
        std::shared_ptr<BookmarkNode> listNode;
        std::shared_ptr<BookmarkNode> offered;
        bool enabled;
    };
    auto page = [](const char* path) {
        return BookmarkNode::initWithPath(path, std::string("p"), 4, std::nullopt, std::nullopt);
    };
    auto web = BookmarkNode::initWithURL("https://x.example/", std::string("x"), std::nullopt, std::nullopt);
    // Each case pairs a list (null for the root) with an offer. "/comics/A.cbz" differs from the
    // book's path only in case and must be refused. A folder offered counts as nothing to add.
    const Case cases[] = {
        {nullptr, nullptr, false},          {nullptr, page("/b.cbz"), true},       {folder, web, true},
        {book, web, false},                 {book, page("/Comics/a.cbz"), true},   {book, page("/comics/A.cbz"), false},
        {book, page("/b.cbz"), false},      {nullptr, BookmarkNode::initFolder("f"), false},
    };
    for (const Case& c : cases) {
        offer.node = c.offered;
        // A fresh list per case. Loading its view and refreshing it set the add button from the
        // current offer.
        auto list = std::make_shared<BookmarksBooksViewController>(&offer, c.listNode, true, false);
        list->view();
        list->refresh();
        EXPECT_EQ(list->buttonNewBookmark()->isEnabled(), c.enabled)
            << (c.listNode ? c.listNode->name().value_or("") : "root") << " / "
            << (c.offered ? c.offered->path().value_or(c.offered->URL().value_or("")) : "nothing");
    }

    // Adding a page of a book the tree does not know, from the root, then one of the known book
    // from the book's own list.
    auto nav = std::make_shared<ui::NavigationController>(
        std::make_shared<BookmarksBooksViewController>(&offer, nullptr, true, false));
    window->setRootViewController(nav.get());
    settle();
    auto* root = dynamic_cast<BookmarksBooksViewController*>(nav->topViewController());
    // This page's book is unknown to the tree. Adding it from the root creates book "b" at the
    // root with the page inside.
    offer.node = page("/New/b.cbz");
    root->refresh();
    tapItem(*root->buttonNewBookmark());
    auto* editor = dynamic_cast<korvane::AddBookmarkViewController*>(nav->topViewController());
    ASSERT_TRUE(editor);
    editor->onDone();
    settle();
    EXPECT_EQ(nav->topViewController(), root);
    // The new book takes its name from the path's file title and holds the page "p".
    EXPECT_EQ(treeOnDisk(), "Bookmarks[Comics[a],b[p]]");
    EXPECT_EQ(rowTitles(root->tableView()), (std::vector<std::string>{"Comics", "b"}));

    nav->pushViewController(std::make_shared<BookmarksBooksViewController>(&offer, book, true, false), false);
    settle();
    auto* bookList = dynamic_cast<BookmarksBooksViewController*>(nav->topViewController());
    // A page of the known book, added from the book's own list. Its stored page 4 shows as "P.5".
    offer.node = page("/Comics/a.cbz");
    bookList->refresh();
    tapItem(*bookList->buttonNewBookmark());
    editor = dynamic_cast<korvane::AddBookmarkViewController*>(nav->topViewController());
    ASSERT_TRUE(editor);
    editor->nameTextField()->setText("Big fight");
    editor->onDone();
    settle();
    EXPECT_EQ(rowTitles(bookList->tableView()), (std::vector<std::string>{"Big fight"}));
    EXPECT_EQ(cellAt<korvane::BookmarkPageCell>(bookList->tableView(), 0)->pageLabel()->text(), "P.5");
    EXPECT_EQ(treeOnDisk(), "Bookmarks[Comics[a[Big fight]],b[p]]");
    // The chosen page goes to the delegate.
    tapRow(bookList->tableView(), 0);
    EXPECT_EQ(offer.chosen, std::vector<std::string>{"/Comics/a.cbz"});
    // Detaches the navigation controller from the window before the local shared pointer releases
    // it.
    window->setRootViewController(nullptr);
}

}  // namespace
}  // namespace browsingliststest
