// The folder list on a headless device (the manual clock): its rows and cells, the texts of a
// row, edit mode with its checks and buttons, renaming with the name rule, moving and deleting
// the checked files behind the progress popup, Cancel, a refused batch, a running download's row,
// the reader's uses, and snapshots of the list and its edit mode.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/ContentsManager.h"
#include "core/FolderProperty.h"
#include "core/PathUtils.h"
#include "core/RecentsData.h"
#include "dialogs/IndicatorView.h"
#include "dialogs/ProgressPopupView.h"
#include "engine/AsyncImageView.h"
#include "fnd/Log.h"
#include "online/DownloadManager.h"
#include "online/RemoteContentInfo.h"
#include "online/TransferTestSupport.h"
#include "reader/BookInfoViewController.h"
#include "shelf/BookshelfFolderListFileCell.h"
#include "shelf/BookshelfFolderListPopoverController.h"
#include "shelf/BookshelfFolderListViewController.h"
#include "shelf/FolderSelectorViewController.h"
#include "shelf/ShelfScreenSupport.h"
#include "ui/ActivityIndicatorView.h"
#include "ui/BarButtonItem.h"
#include "ui/Button.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/PopoverController.h"
#include "ui/ProgressView.h"
#include "ui/TableView.h"
#include "ui/Toolbar.h"

namespace fs = std::filesystem;
using gfx::Point;
using gfx::Rect;
using korvane::BookshelfFolderListFileCell;
using korvane::BookshelfFolderListViewController;
using korvane::BookshelfViewController;
using korvane::ContentInfo;
using shelftest::kSnapshotScreens;
using shelftest::SnapshotScreen;

namespace {

Point centre(const Rect& r) { return Point(r.midX(), r.midY()); }

class FolderListTest : public shelftest::ShelfScreenTest {
protected:
    void TearDown() override {
        // The cover shelf behind the list may hold covers it stopped loading: take the screen
        // down without waiting for them.
        if (shelf) {
            host->runUntilIdle();
            window->setRootViewController(nullptr);
            navigation.reset();
            shelf.reset();
            korvane::ImageLoader::waitForRunningCreation();
            korvane::ImageLoader::waitForBackgroundLoads(kvtest::kHangSeconds);
            host->runUntilIdle();
        }
        ShelfScreenTest::TearDown();
    }
    void books(const std::string& folder, const std::vector<std::string>& names) {
        fs::create_directories(docs(folder));
        for (const auto& name : names) kvtest::writeComicBook(docs(folder.empty() ? name : folder + "/" + name), 1, 20, 30);
    }
    // The main screen in list mode over Documents.
    BookshelfFolderListViewController& openList(host::HeadlessOptions options = {}, bool settleCovers = true) {
        open(options);
        if (settleCovers) settle();  // the cover shelf's own loads end before it steps aside
        shelf->setListType(BookshelfViewController::kListTypeList);
        host->advance(0.5);
        return *shelf->detailListViewController();
    }
    BookshelfFolderListFileCell& row(int index) {
        auto cell = std::dynamic_pointer_cast<BookshelfFolderListFileCell>(
            shelf->detailListViewController()->tableView()->cellForRowAtIndexPath(ui::IndexPath::forRow(index, 0)));
        EXPECT_TRUE(cell) << "row " << index;
        return *cell;
    }
    void tapRow(int index) {
        host->tap(centre(onScreen(row(index))));
        host->advance(0.3);
    }
    std::vector<std::string> rowTitles() {
        std::vector<std::string> titles;
        auto& list = *shelf->detailListViewController();
        for (int i = 0; i < int(list.sortedContents().size()); ++i) titles.push_back(row(i).titleLabel()->text());
        return titles;
    }
    std::vector<std::string> filesIn(const std::string& folder) {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(docs(folder)))
            if (e.is_regular_file()) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::shared_ptr<ui::AlertView> alert() { return ui::AlertView::frontAlert(); }
    // Every file and folder under the home folder but the caches, relative to the home.
    std::vector<std::string> everyFile() {
        std::vector<std::string> all;
        for (const auto& e : fs::recursive_directory_iterator(home.str())) {
            const std::string relative = fs::relative(e.path(), home.str()).string();
            if (relative.rfind("Library/Caches", 0) != 0 && relative.rfind("Library/Preferences", 0) != 0)
                all.push_back(relative);
        }
        std::sort(all.begin(), all.end());
        return all;
    }
};

// ---- arithmetic ----

TEST(FolderListCellTexts, PagesTransferLinesAndBadges) {
    EXPECT_EQ(BookshelfFolderListFileCell::pagesDisplay(0, 0).text, "- / -");
    EXPECT_EQ(BookshelfFolderListFileCell::pagesDisplay(0, 0).progress, 0);
    EXPECT_EQ(BookshelfFolderListFileCell::pagesDisplay(9, 10).text, "10 / 10");
    EXPECT_EQ(BookshelfFolderListFileCell::pagesDisplay(9, 10).progress, 1);
    EXPECT_EQ(BookshelfFolderListFileCell::pagesDisplay(0, 4).text, "1 / 4");

    struct Case {
        std::int64_t expected, received;
        double speed;
        const char* text;
        double progress;
    };
    const Case cases[] = {
        {1500000, 500000, 100000, "10 sec. remaining. 0.5 / 1.4 MB (97.7 KB/s)", 1.0 / 3},
        {1000001, 0, 2000000, "1 sec. remaining. 0.0 / 1.0 MB (1.9 MB/s)", 0},
        {1000000, 0, 1024, "16 min. remaining. 0.0 / 976.6 KB (1.0 KB/s)", 0},
        {3000000000, 0, 512 * 1024, "2 hours remaining. 0.0 / 2.8 GB (512.0 KB/s)", 0},
        {100000000, 0, 10000, "3 hours remaining. 0.0 / 95.4 MB (9.8 KB/s)", 0},
        {1000000, 999000, 1000, "1 sec. remaining. 975.6 / 976.6 KB (1.0 KB/s)", 0.999},
        {1500000, 500000, 0, " 0.5 / 1.4 MB (0.0 KB/s)", 1.0 / 3},        // no speed: no time
        {0, 2500000, 4096, " 2.4 MB (4.0 KB/s)", 0},                      // no length: bytes so far
        {-1, 512, 0, " 0.5 KB (0.0 KB/s)", 0},
    };
    for (const Case& c : cases) {
        const auto shown = BookshelfFolderListFileCell::transferDisplay(c.expected, c.received, c.speed);
        EXPECT_EQ(shown.text, c.text) << c.expected << " " << c.received << " " << c.speed;
        EXPECT_NEAR(shown.progress, c.progress, 1e-9);
    }

    const std::pair<int, std::optional<int>> badges[] = {{0, 2}, {3, 2}, {4, 1}, {5, 1}, {1, 0}, {2, 0}, {7, std::nullopt}};
    for (const auto& [state, code] : badges) EXPECT_EQ(BookshelfFolderListFileCell::badgeCodeForSyncStat(state), code) << state;
}

TEST(FolderListDecisions, ActionsMovesIntoItselfAndRenamedPaths) {
    for (int count : {0, 1, 2, 5}) {
        const auto states = BookshelfFolderListViewController::actionStates(count);
        EXPECT_EQ(states.rename, count == 1) << count;
        EXPECT_EQ(states.move, count >= 1) << count;
        EXPECT_EQ(states.remove, count >= 1) << count;
    }

    struct Move {
        std::vector<std::string> paths;
        const char* to;
        bool refused;
    };
    const Move moves[] = {
        {{"/d/A"}, "/d/A", true},
        {{"/d/A"}, "/d/A/B/C", true},
        {{"/d/A/"}, "/d/A/B", true},
        {{"/d/x.pdf", "/d/A"}, "/d/A/B", true},
        {{"/d/A"}, "/d/AB", false},      // a sibling that begins with the same letters
        {{"/d/A"}, "/d/a/B", false},     // paths compared exactly
        {{"/d/A/x.pdf"}, "/d/B", false},
        {{"/d/A"}, "/d", false},
    };
    for (const Move& m : moves)
        EXPECT_EQ(BookshelfFolderListViewController::isMoveIntoItself(m.paths, m.to), m.refused) << m.to;

    struct Rename {
        std::string typed;
        std::optional<std::string> result;
    };
    const Rename renames[] = {
        {"New Name", "/d/New Name.pdf"},
        {"New.Name", "/d/New.Name.pdf"},
        {"日本語", "/d/日本語.pdf"},
        {std::string(251, 'x'), "/d/" + std::string(251, 'x') + ".pdf"},
        {std::string(252, 'x'), std::nullopt},  // the extension makes it 256 bytes
        {"", std::nullopt},
        {"..", std::nullopt},
        {".", std::nullopt},
        {"../../escape", std::nullopt},
        {"a/b", std::nullopt},
        {"a:b", std::nullopt},
        {"tab\there", std::nullopt},
        {std::string("nul\0x", 5), std::nullopt},
        {std::string(300, 'y'), std::nullopt},
    };
    for (const Rename& r : renames)
        EXPECT_EQ(BookshelfFolderListViewController::renamedPath("/d/Old.pdf", r.typed), r.result) << r.typed.size();
    EXPECT_EQ(BookshelfFolderListViewController::renamedPath("/d/README", "Notes"), std::optional<std::string>("/d/Notes"));
}

// ---- the list ----

TEST_F(FolderListTest, RowsShowTheFolderBooksInNameOrderWithTheirCells) {
    books("", {"b10.cbz", "B2.cbz", "a.cbz"});
    kvtest::writeTextPdf(docs("Guide.pdf"), 3);
    fs::create_directories(docs("Sub"));  // folders are not rows
    auto& list = openList();
    EXPECT_EQ(rowTitles(), (std::vector<std::string>{"a", "B2", "b10", "Guide"}));
    EXPECT_EQ(list.titleForHeaderInSection(*list.tableView(), 0), std::optional<std::string>("Files: 4"));
    EXPECT_EQ(*list.heightForRowAtIndexPath(*list.tableView(), ui::IndexPath::forRow(0, 0)), 74);

    auto& guide = row(3);
    EXPECT_EQ(guide.cellType(), BookshelfFolderListFileCell::kCellTypeNormal);
    EXPECT_EQ(guide.typeLabel()->text().substr(0, 5), "PDF  ");
    EXPECT_EQ(guide.pagesLabel()->text(), "1 / 3");
    // The small lines are as high as their text, on the line under the title.
    for (const auto& label : {guide.pagesLabel(), guide.typeLabel()}) {
        SCOPED_TRACE(label->text());
        EXPECT_GE(label->frame().size.height, gfx::measureLine(label->text(), label->font()).height);
        EXPECT_NEAR(label->frame().midY(), 59, 1);
    }
    EXPECT_FALSE(guide.downloadBaseView()->isHidden() == false);
    EXPECT_EQ(guide.accessoryView().get(), static_cast<ui::View*>(guide.buttonInfo().get()));
    EXPECT_FALSE(guide.iconSyncStat() && guide.iconSyncStat()->image());  // a local folder has no badge
    // The thumbnail arrives and is fitted into the cover's box.
    ASSERT_TRUE(shelftest::runMainUntil([&] { return guide.coverImage()->image() != nullptr; }));
    const Rect cover = guide.coverImage()->frame();
    EXPECT_LE(cover.size.width, 64);
    EXPECT_LE(cover.size.height, 74);
    EXPECT_TRUE(cover.size.width == 64 || cover.size.height == 74);

    // A tap hands the book to the main screen, which opens it.
    tapRow(1);
    EXPECT_EQ(opened, std::vector<std::string>{docs("B2.cbz")});
    // The info button shows the book's information sheet.
    row(3).onInfo();
    host->advance(1);
    auto* sheetNavigation = dynamic_cast<ui::NavigationController*>(navigation->modalViewController());
    ASSERT_TRUE(sheetNavigation);
    auto* sheet = dynamic_cast<korvane::BookInfoViewController*>(sheetNavigation->topViewController());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->contentInfo(), list.sortedContents()[3]);
    navigation->dismissModalViewController(false);
    host->advance(1);

    // A folder without books: one empty section.
    list.setCurrentDir(docs("Sub"));
    host->advance(0.3);
    EXPECT_TRUE(list.sortedContents().empty());
    EXPECT_EQ(list.titleForHeaderInSection(*list.tableView(), 0), std::optional<std::string>("Files: 0"));
    EXPECT_EQ(shelf->navigationItem().title(), "Sub");
}

TEST_F(FolderListTest, TheItemIsScrolledToAndTheSameFolderIsNotListedAgain) {
    std::vector<std::string> names;
    for (int i = 0; i < 30; ++i) names.push_back(fnd::format("Book %02d.cbz", i));
    books("Many", names);
    books("", {"Top.cbz"});
    auto& list = openList();
    auto topOf = [&](int row) {
        return list.tableView()->rectForRowAtIndexPath(ui::IndexPath::forRow(row, 0)).minY();
    };
    list.setCurrentDir(docs("Many"), docs("many/book 10.cbz"));  // another case: still found
    host->advance(0.3);
    ASSERT_EQ(list.sortedContents().size(), 30u);
    EXPECT_DOUBLE_EQ(list.tableView()->contentOffset().y, topOf(10));
    // The same folder again: only the scroll, nothing listed (an added file stays unseen).
    books("Many", {"Zed.cbz"});
    list.setCurrentDir(docs("Many"), docs("Many/Book 02.cbz"));
    EXPECT_EQ(list.sortedContents().size(), 30u);
    EXPECT_DOUBLE_EQ(list.tableView()->contentOffset().y, topOf(2));
    // An item of no row is forgotten; nothing moves.
    list.setCurrentDir(docs("Many"), docs("Many/Nothing.cbz"));
    EXPECT_DOUBLE_EQ(list.tableView()->contentOffset().y, topOf(2));
}

// A folder chosen from the Bookshelves tab after scrolling far down another starts at its top
// with its rows in view.
TEST_F(FolderListTest, ANewFolderStartsAtItsTop) {
    std::vector<std::string> names;
    for (int i = 0; i < 30; ++i) names.push_back(fnd::format("Book %02d.cbz", i));
    books("Many", names);
    books("Few", {"One.cbz", "Two.cbz"});
    auto& list = openList();
    list.setCurrentDir(docs("Many"), docs("Many/Book 25.cbz"));
    host->advance(0.3);
    ASSERT_GT(list.tableView()->contentOffset().y, 500);
    shelf->setCurrentDir(docs("Few"));
    host->advance(0.3);
    ASSERT_EQ(list.sortedContents().size(), 2u);
    EXPECT_EQ(list.tableView()->contentOffset().y, -list.tableView()->contentInset().top);
    EXPECT_GE(list.tableView()->visibleCells().size(), 2u) << "its rows show";
    EXPECT_EQ(rowTitles(), (std::vector<std::string>{"One", "Two"}));
}

// An online folder whose listing fails: the cover shelf only stops its indicator (the covers it
// had come back with the next listing that works); the list stops its indicator, says what
// failed and keeps the rows it had.
TEST_F(FolderListTest, AFailedListingStopsTheIndicatorAndTheListSaysWhy) {
    shelftest::UnreliableCloud cloud(docs("Cloud"));
    books("Cloud", {"A.cbz", "B.cbz"});
    open();
    settle();
    shelf->setCurrentDir(docs("Cloud"));
    host->advance(0.5);
    ASSERT_EQ(shelf->sortedContents().size(), 2u);

    cloud.failing = true;
    shelf->reload();
    EXPECT_FALSE(shelf->loadingIndicator()->isHidden()) << "shown while the listing runs";
    host->advance(0.5);
    EXPECT_TRUE(shelf->loadingIndicator()->isHidden());
    EXPECT_FALSE(alert()) << "the shelf says nothing";
    cloud.failing = false;
    shelf->reload();
    host->advance(0.5);
    EXPECT_EQ(shelf->sortedContents().size(), 2u);

    shelf->setListType(BookshelfViewController::kListTypeList);
    host->advance(0.5);
    auto& list = *shelf->detailListViewController();
    ASSERT_EQ(list.sortedContents().size(), 2u);
    cloud.failing = true;
    list.reload();
    host->advance(0.5);
    EXPECT_TRUE(list.loadingIndicator()->isHidden());
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->title(), "Error");
    EXPECT_EQ(alert()->message(), "The network connection was lost.");
    EXPECT_EQ(rowTitles(), (std::vector<std::string>{"A", "B"})) << "the rows of the last listing stay";
    ui::AlertView::dismissAll();
}

TEST_F(FolderListTest, EditModeChecksRowsAndEnablesTheActions) {
    books("", {"A.cbz", "B.cbz", "C.cbz"});
    auto& list = openList();
    const auto ownerItems = shelf->toolbarItems();
    shelf->onEdit();
    host->advance(0.5);
    ASSERT_TRUE(list.isEditing());
    EXPECT_EQ(shelf->navigationItem().title(), "Selected: 0");
    EXPECT_EQ(shelf->navigationItem().leftBarButtonItem(), list.buttonSelectAll());
    const auto& items = shelf->toolbarItems();
    ASSERT_EQ(items.size(), 4u);
    EXPECT_TRUE(items[0]->isFlexibleSpace());
    EXPECT_EQ(items[1]->title(), "Rename");
    EXPECT_EQ(items[2]->title(), "Move");
    EXPECT_EQ(items[3]->title(), "Delete");
    auto enabled = [&] {
        return std::vector<bool>{list.buttonRename()->isEnabled(), list.buttonMove()->isEnabled(),
                                 list.buttonDelete()->isEnabled()};
    };
    EXPECT_EQ(enabled(), (std::vector<bool>{false, false, false}));

    tapRow(1);
    EXPECT_TRUE(row(1).checkmark());
    EXPECT_EQ(list.countSelectedCells(), 1);
    EXPECT_EQ(shelf->navigationItem().title(), "Selected: 1");
    EXPECT_EQ(enabled(), (std::vector<bool>{true, true, true}));
    EXPECT_TRUE(opened.empty());  // a tap in edit mode checks, it does not open
    tapRow(2);
    EXPECT_EQ(enabled(), (std::vector<bool>{false, true, true}));  // rename takes exactly one
    EXPECT_EQ(list.getSelectedPathList(), (std::vector<std::string>{docs("B.cbz"), docs("C.cbz")}));
    EXPECT_EQ(list.buttonSelectAll()->title(), "Select All");  // checking by hand keeps the wording
    tapRow(1);
    EXPECT_FALSE(row(1).checkmark());
    EXPECT_EQ(list.getSelectedPathList(), std::vector<std::string>{docs("C.cbz")});

    list.onSelectAll();
    EXPECT_EQ(list.countSelectedCells(), 3);
    EXPECT_EQ(list.buttonSelectAll()->title(), "Deselect All");
    EXPECT_TRUE(row(0).checkmark() && row(1).checkmark() && row(2).checkmark());
    list.onSelectAll();
    EXPECT_EQ(list.countSelectedCells(), 0);
    EXPECT_EQ(list.buttonSelectAll()->title(), "Select All");

    // Done: everything unchecked, the owner's tabs back.
    tapRow(0);
    shelf->setEditing(false, true);
    host->advance(0.5);
    EXPECT_FALSE(list.isEditing());
    EXPECT_EQ(list.countSelectedCells(), 0);
    EXPECT_FALSE(row(0).checkmark());
    EXPECT_EQ(shelf->toolbarItems(), ownerItems);
    EXPECT_EQ(shelf->navigationItem().title(), "My Library");

    // Edit on the cover shelf goes to the list in edit mode; the cover item ends editing.
    shelf->setListType(BookshelfViewController::kListTypeCover);
    host->advance(0.5);
    shelf->onEdit();
    host->advance(0.5);
    EXPECT_EQ(shelf->listType(), BookshelfViewController::kListTypeList);
    EXPECT_TRUE(list.isEditing());
    list.onIconList();
    host->advance(0.5);
    EXPECT_EQ(shelf->listType(), BookshelfViewController::kListTypeCover);
    EXPECT_FALSE(list.isEditing());
    EXPECT_FALSE(shelf->isEditing());
    shelf->setListType(BookshelfViewController::kListTypeList);
    host->advance(0.5);

    // The Inbox has no Rename.
    books("Inbox", {"Mail.cbz"});
    list.setCurrentDir(korvane::getInboxPath());
    host->advance(0.3);
    shelf->onEdit();
    host->advance(0.5);
    ASSERT_EQ(shelf->toolbarItems().size(), 3u);
    EXPECT_EQ(shelf->toolbarItems()[1]->title(), "Move");
}

// Names typed into the rename screen as a user would: the good one renames the file (its
// extension kept) and its row; every hostile one is refused with the failure text and why, and
// nothing anywhere changes.
TEST_F(FolderListTest, RenameTakesValidNamesAndRefusesTheOthers) {
    books("", {"Old.cbz", "Taken.cbz"});
    auto& list = openList();
    shelf->onEdit();
    host->advance(0.5);
    tapRow(0);
    list.onRename();
    host->advance(1);
    ASSERT_TRUE(list.renameTextFieldViewController());
    EXPECT_EQ(list.renameTextFieldViewController()->textFolderName().text(), "Old");

    const auto before = everyFile();
    struct Case {
        std::string typed;
        const char* message;
    };
    const Case refused[] = {
        {"a/b", "Cannot rename the file/directory. (code:1001)\nA name cannot contain \u201c/\u201d or \u201c:\u201d."},
        {"../../../escape", "Cannot rename the file/directory. (code:1001)\nA name cannot contain \u201c/\u201d or \u201c:\u201d."},
        {"..", "Cannot rename the file/directory. (code:1001)\n\u201c.\u201d and \u201c..\u201d cannot be used as names."},
        {"a:b", "Cannot rename the file/directory. (code:1001)\nA name cannot contain \u201c/\u201d or \u201c:\u201d."},
        {"line\nbreak", "Cannot rename the file/directory. (code:1001)\nA name cannot contain control characters."},
        {std::string("nul\0x", 5), "Cannot rename the file/directory. (code:1001)\nA name cannot contain control characters."},
        {std::string(300, 'n'), "Cannot rename the file/directory. (code:1001)\nThe name is too long."},
        {"", "Cannot rename the file/directory. (code:1001)\nThe name is empty."},
        {"Taken", "A file of the proposed name already exists."},
        {"Old", "A file of the proposed name already exists."},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.typed.size() < 40 ? c.typed : "long name");
        list.textFieldViewControllerOnEnter(*list.renameTextFieldViewController(), c.typed);
        host->advance(0.3);
        auto shown = alert();
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->title(), "Error");
        EXPECT_EQ(shown->message(), c.message);
        shown->pressButton(0);
        host->advance(0.3);
        EXPECT_TRUE(list.renameTextFieldViewController());  // the screen stays for another try
    }
    EXPECT_EQ(everyFile(), before);

    // The book's cache folder goes with it.
    korvane::ImageLoader::waitForBackgroundLoads(kvtest::kHangSeconds);
    host->runUntilIdle();
    ASSERT_TRUE(fs::exists(home.str() + "/Library/Caches/Old.cbz"));
    list.textFieldViewControllerOnEnter(*list.renameTextFieldViewController(), "New Title.pdf");
    host->advance(1);
    EXPECT_FALSE(alert());
    EXPECT_FALSE(list.renameTextFieldViewController());
    EXPECT_EQ(filesIn(""), (std::vector<std::string>{"New Title.pdf.cbz", "Taken.cbz"}));
    EXPECT_EQ(list.sortedContents()[0]->path(), docs("New Title.pdf.cbz"));
    EXPECT_EQ(row(0).titleLabel()->text(), "New Title.pdf");
    EXPECT_FALSE(fs::exists(home.str() + "/Library/Caches/Old.cbz"));
    EXPECT_TRUE(fs::exists(home.str() + "/Library/Caches/New Title.pdf.cbz"));
    EXPECT_TRUE(list.dirtyContents());
}

TEST_F(FolderListTest, MoveTakesTheCheckedFilesToTheChosenFolderBehindThePopup) {
    books("", {"A.cbz", "B.cbz", "C.cbz"});
    fs::create_directories(docs("Dest"));
    // A book in the history: the entry follows the book.
    korvane::RecentsData::resetDefaultRecentsDataForTesting();
    ASSERT_TRUE(korvane::RecentsData::getDefaultRecentsData().addRecentData(
        korvane::RecentProperty::initWithPath("/C.cbz", 4, fnd::Date::now())));
    auto& list = openList();
    shelf->onEdit();
    host->advance(0.5);
    tapRow(0);
    tapRow(2);
    // Move asks the folder tree for the destination, the moving files kept from being chosen.
    list.onMove();
    host->advance(1);
    auto chooser = list.moveChooser();
    ASSERT_TRUE(chooser);
    EXPECT_EQ(chooser->view()->tag(), BookshelfFolderListViewController::kChooserTagMoveDestination);
    EXPECT_EQ(chooser->excludedPaths(), (std::vector<std::string>{docs("A.cbz"), docs("C.cbz")}));
    EXPECT_TRUE(navigation->modalViewController());

    list.folderSelectorViewControllerOnSelect(chooser.get(), "/Dest");
    ASSERT_TRUE(list.progressPopupView());
    EXPECT_TRUE(list.progressPopupView()->superview());
    EXPECT_EQ(list.progressPopupView()->titleLabel()->text(), "Moving Files");
    EXPECT_FALSE(list.moveChooser());
    host->advance(1);
    EXPECT_FALSE(navigation->modalViewController());  // the chooser went away
    EXPECT_FALSE(list.progressPopupView());
    EXPECT_EQ(filesIn("Dest"), (std::vector<std::string>{"A.cbz", "C.cbz"}));
    const auto history = korvane::RecentsData::getDefaultRecentsData().arrayBooks();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0]->path(), "/Dest/C.cbz");
    EXPECT_EQ(history[0]->page(), 4);
    EXPECT_EQ(rowTitles(), std::vector<std::string>{"B"});
    EXPECT_EQ(list.countSelectedCells(), 0);
    EXPECT_TRUE(list.dirtyContents());
    EXPECT_FALSE(alert());

    // Back on the shelf, the moved books are in their new folder.
    list.setDirtyContents(false);
    list.setCurrentDir(docs("Dest"));
    host->advance(0.3);
    EXPECT_EQ(rowTitles(), (std::vector<std::string>{"A", "C"}));
}

// On a tablet the destination chooser comes in a popover from the Move button.
TEST_F(FolderListTest, OnATabletTheDestinationComesFromAPopover) {
    books("", {"A.cbz", "B.cbz"});
    fs::create_directories(docs("Dest"));
    auto& list = openList({.device = host::DeviceKind::Tablet});
    shelf->onEdit();
    host->advance(0.5);
    tapRow(1);
    list.onMove();
    host->advance(1);
    ASSERT_TRUE(list.popoverFolderSelector());
    EXPECT_TRUE(list.popoverFolderSelector()->isPopoverVisible());
    EXPECT_EQ(list.popoverFolderSelector()->popoverArrowDirection(), ui::kPopoverArrowDirectionDown);
    EXPECT_FALSE(navigation->modalViewController());
    list.folderSelectorViewControllerOnSelect(list.moveChooser().get(), "/Dest");
    host->advance(1);
    EXPECT_FALSE(list.popoverFolderSelector());
    EXPECT_EQ(filesIn("Dest"), std::vector<std::string>{"B.cbz"});
    EXPECT_EQ(rowTitles(), std::vector<std::string>{"A"});
}

// In a folder bound to online storage the delete question offers the local copy alone or both,
// and a move keeps the online side only inside the same storage.
TEST_F(FolderListTest, AnOnlineFolderAsksWhichCopiesToDelete) {
    books("Cloud", {"A.cbz", "B.cbz"});
    fs::create_directories(docs("Cloud/Sub"));
    fs::create_directories(docs("Local"));
    korvane::FolderProperty property(docs("Cloud"));
    fnd::Dictionary settings;
    settings["type"] = fnd::Value(std::string(korvane::FolderProperty::kNetworkTypeCloud));
    property.setNetworkSettings(settings);
    ASSERT_TRUE(property.save());
    EXPECT_EQ(BookshelfFolderListViewController::moveSourceMask(docs("Cloud"), docs("Cloud/Sub")), 3);
    EXPECT_EQ(BookshelfFolderListViewController::moveSourceMask(docs("Cloud"), docs("Local")), 1);
    EXPECT_EQ(BookshelfFolderListViewController::moveSourceMask(docs(), docs("Local")), 3);
    EXPECT_EQ(BookshelfFolderListViewController::moveSourceMask(docs(), docs("Cloud/Sub")), 1);

    auto& list = openList();
    list.setCurrentDir(docs("Cloud"));
    host->advance(0.5);
    ASSERT_EQ(list.sortedContents().size(), 2u);
    shelf->onEdit();
    host->advance(0.5);
    tapRow(0);
    list.onDelete();
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->buttonTitles(), (std::vector<std::string>{"Delete Local", "Delete Local and Remote", "Cancel"}));
    alert()->pressButton(2);
    host->runUntilIdle();
    EXPECT_EQ(filesIn("Cloud").size(), 2u);
    list.onDelete();
    alert()->pressButton(0);  // the local copy
    host->runUntilIdle();
    EXPECT_EQ(filesIn("Cloud"), std::vector<std::string>{"B.cbz"});
}

// A folder is never moved into itself or below it: the list refuses before asking anyone, and
// the batch itself refuses too when asked directly; nothing moves.
TEST_F(FolderListTest, AFolderIntoItselfIsRefused) {
    start();
    books("Outer/Inner", {"Deep.cbz"});
    const auto before = everyFile();
    korvane::ContentsManager manager(docs());
    struct Report : korvane::ContentsManagerDelegate {
        std::optional<std::int64_t> code;
        std::vector<std::string> moved;
        void contentsManagerMoveFilesFailed(korvane::ContentsManager&, const fnd::Error& error,
                                            const std::vector<std::string>& done, const std::string&, int) override {
            code = error.code;
            moved = done;
        }
    } report;
    manager.setDelegate(&report);
    for (const char* into : {"Outer", "Outer/Inner"}) {
        report.code.reset();
        ASSERT_TRUE(manager.moveFiles({docs("Outer")}, docs(into), korvane::ContentsManager::kSourceMaskLocal));
        fnd::RunLoop::current().runUntilIdle();  // no screen, so no host here
        EXPECT_EQ(report.code, std::optional<std::int64_t>(1003)) << into;
        EXPECT_TRUE(report.moved.empty());
    }
    EXPECT_EQ(everyFile(), before);
    EXPECT_TRUE(BookshelfFolderListViewController::isMoveIntoItself({docs("Outer")}, docs("Outer/Inner")));
}

TEST_F(FolderListTest, DeleteAsksThenRemovesTheCheckedFiles) {
    books("", {"A.cbz", "B.cbz", "C.cbz"});
    auto& list = openList();
    shelf->onEdit();
    host->advance(0.5);
    tapRow(0);
    tapRow(1);
    list.onDelete();
    auto question = alert();
    ASSERT_TRUE(question);
    EXPECT_EQ(question->title(), "Delete selected files");
    EXPECT_EQ(question->message(), "Are you sure you want to delete the files?");
    EXPECT_EQ(question->buttonTitles(), (std::vector<std::string>{"Delete", "Cancel"}));
    question->pressButton(1);  // Cancel
    host->runUntilIdle();
    EXPECT_EQ(filesIn("").size(), 3u);
    EXPECT_FALSE(list.progressPopupView());

    korvane::ImageLoader::waitForBackgroundLoads(kvtest::kHangSeconds);
    host->runUntilIdle();
    ASSERT_TRUE(fs::exists(home.str() + "/Library/Caches/A.cbz"));
    list.onDelete();
    alert()->pressButton(0);
    ASSERT_TRUE(list.progressPopupView());
    EXPECT_EQ(list.progressPopupView()->titleLabel()->text(), "Deleting Files");
    host->runUntilIdle();
    EXPECT_FALSE(list.progressPopupView());
    EXPECT_EQ(filesIn(""), std::vector<std::string>{"C.cbz"});
    EXPECT_EQ(rowTitles(), std::vector<std::string>{"C"});
    EXPECT_FALSE(fs::exists(home.str() + "/Library/Caches/A.cbz"));  // with its cache folder
    EXPECT_TRUE(list.dirtyContents());
}

// A file that leaves the folder through work started elsewhere on the list's manager, removed
// or moved away: its row slides out to the right, in view or not, the other rows keep their
// cells and checks, and every row still opens its own file.
TEST_F(FolderListTest, AFileLeavingFromElsewhereTakesOnlyItsRow) {
    const std::vector<std::string> names = {"A.cbz", "B.cbz", "C.cbz", "D.cbz", "E.cbz", "F.cbz",
                                            "G.cbz", "H.cbz", "I.cbz", "J.cbz", "K.cbz", "L.cbz"};
    for (const bool moved : {false, true}) {
        SCOPED_TRACE(moved ? "moved" : "removed");
        fs::remove_all(docs("Elsewhere"));
        fs::create_directories(docs("Elsewhere"));
        books("", names);
        auto& list = openList();
        auto& table = *list.tableView();
        auto leave = [&](const std::string& name) {
            const int mask = korvane::ContentsManager::kSourceMaskLocal;
            if (moved) {
                EXPECT_TRUE(list.contentsManager()->moveContent(docs(name), docs("Elsewhere"), mask));
            } else {
                list.contentsManager()->removeContent(docs(name), mask);
            }
            EXPECT_FALSE(fs::exists(docs(name)));
        };
        shelf->onEdit();
        host->advance(0.5);
        tapRow(2);
        tapRow(3);
        ASSERT_LT(table.indexPathsForVisibleRows().size(), 10u) << "the tenth row must be out of view";
        const auto leavingCell = table.cellForRowAtIndexPath(ui::IndexPath::forRow(1, 0));
        const auto cellOfC = table.cellForRowAtIndexPath(ui::IndexPath::forRow(2, 0));
        ASSERT_TRUE(leavingCell && cellOfC);

        leave("B.cbz");
        EXPECT_EQ(leavingCell->superview(), &table) << "the row slides out";
        EXPECT_GE(leavingCell->frame().minX(), table.bounds().size.width) << "to the right";
        host->advance(0.5);
        EXPECT_NE(leavingCell->superview(), &table);
        EXPECT_TRUE(table.cellForRowAtIndexPath(ui::IndexPath::forRow(1, 0)) == cellOfC) << "C kept its cell";
        EXPECT_EQ(row(0).titleLabel()->text(), "A");
        EXPECT_EQ(row(1).titleLabel()->text(), "C");
        EXPECT_TRUE(row(1).checkmark() && row(2).checkmark() && !row(3).checkmark());
        EXPECT_EQ(list.getSelectedPathList(), (std::vector<std::string>{docs("C.cbz"), docs("D.cbz")}));
        EXPECT_EQ(shelf->navigationItem().title(), "Selected: 2");

        leave("K.cbz");  // out of view
        host->advance(0.5);
        EXPECT_EQ(table.numberOfRowsInSection(0), 10);
        EXPECT_EQ(list.getSelectedPathList(), (std::vector<std::string>{docs("C.cbz"), docs("D.cbz")}));

        shelf->setEditing(false, true);
        host->advance(0.5);
        for (const auto& [at, name] : std::vector<std::pair<int, std::string>>{{8, "J.cbz"}, {9, "L.cbz"}}) {
            table.scrollToRowAtIndexPath(ui::IndexPath::forRow(at, 0), ui::TableViewScrollPosition::Middle, false);
            host->runUntilIdle();
            opened.clear();
            tapRow(at);
            EXPECT_EQ(opened, std::vector<std::string>{docs(name)});
        }
        if (moved) {
            EXPECT_EQ(filesIn("Elsewhere"), (std::vector<std::string>{"B.cbz", "K.cbz"}));
        }
    }
}

// Cancel on the popup stops the batch at the next item: the item under way is removed, the rest
// stay, and the list shows what really happened.
TEST_F(FolderListTest, CancelStopsTheBatchAtTheNextItem) {
    books("", {"A.cbz", "B.cbz", "C.cbz", "D.cbz"});
    auto& list = openList();
    shelf->onEdit();
    host->advance(0.5);
    list.onSelectAll();
    list.deleteSelectedFiles(korvane::ContentsManager::kSourceMaskLocal);
    ASSERT_TRUE(list.progressPopupView());
    ASSERT_TRUE(fnd::RunLoop::main().runOnce(0));  // the first item
    EXPECT_EQ(filesIn("").size(), 3u);
    list.progressPopupView()->onCancel();
    EXPECT_FALSE(list.progressPopupView());
    host->runUntilIdle();
    EXPECT_EQ(filesIn(""), (std::vector<std::string>{"B.cbz", "C.cbz", "D.cbz"}));
    EXPECT_EQ(rowTitles(), (std::vector<std::string>{"B", "C", "D"}));
    EXPECT_FALSE(list.contentsManager()->isRemovingFiles());
    EXPECT_FALSE(alert());
}

// A batch of the same kind already running: the manager answers NO, and the list takes its
// popup down and says so instead of waiting for a result that never comes.
TEST_F(FolderListTest, ARefusedBatchDismissesThePopupAndShowsAnError) {
    books("", {"A.cbz", "B.cbz"});
    books("Keep", {"K.cbz"});
    auto& list = openList();
    shelf->onEdit();
    host->advance(0.5);
    tapRow(0);
    ASSERT_TRUE(list.contentsManager()->removeFiles({docs("Keep/K.cbz")}, korvane::ContentsManager::kSourceMaskLocal));
    list.deleteSelectedFiles(korvane::ContentsManager::kSourceMaskLocal);
    EXPECT_FALSE(list.progressPopupView());
    auto shown = alert();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->title(), "Error");
    shown->pressButton(0);

    // The same for a move while another move runs.
    fs::create_directories(docs("Dest"));
    ASSERT_TRUE(list.contentsManager()->moveFiles({docs("B.cbz")}, docs("Dest"), korvane::ContentsManager::kSourceMaskLocal));
    list.moveSelectedFiles(docs("Dest"));
    EXPECT_FALSE(list.progressPopupView());
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->title(), "Error");
    alert()->pressButton(0);
    host->runUntilIdle();
    EXPECT_TRUE(fs::exists(docs("A.cbz")));  // the refused batches touched nothing
}

// A web download running into the folder: its ".part" row shows the transfer view and cannot
// be checked; Select All leaves it out.
TEST_F(FolderListTest, ARunningDownloadRowShowsItsTransferAndCannotBeChecked) {
    books("", {"A.cbz"});
    transfertest::ScriptedPeer peer;
    ASSERT_TRUE(peer.isRunning());
    auto download = korvane::DownloadManager::defaultManager()->addDownloadContent(
        transfertest::url(peer.url("/book.pdf")), docs("Web Book.pdf"), true);
    ASSERT_TRUE(download);
    ASSERT_TRUE(transfertest::waitUntil([&] { return peer.accepted() == 1; }));
    peer.send(0, transfertest::ScriptedPeer::head(1500000, "application/pdf") + std::string(500000, 'x'));
    ASSERT_TRUE(transfertest::runMainUntil([&] {
        return download->recievedSize() == 500000 && download->temporaryFilePath() &&
               fs::exists(*download->temporaryFilePath());
    }));
    auto& list = openList({}, false);  // the shelf's cover of the download never loads
    ASSERT_EQ(list.sortedContents().size(), 2u);
    const int partRow = list.sortedContents()[0]->type() == ContentInfo::kTypePart ? 0 : 1;
    auto& part = row(partRow);
    EXPECT_EQ(part.cellType(), BookshelfFolderListFileCell::kCellTypeTransfer);
    EXPECT_FALSE(part.downloadBaseView()->isHidden());
    EXPECT_TRUE(part.coverImage()->isHidden());
    EXPECT_TRUE(part.indicator()->isAnimating());
    EXPECT_EQ(part.accessoryView().get(), static_cast<ui::View*>(part.buttonCancel().get()));
    EXPECT_EQ(part.labelDownloadTitle()->text(), "Web Book.pdf.part");
    EXPECT_NEAR(part.progressDownload()->progress(), 1.0 / 3, 1e-9);
    EXPECT_NE(part.labelDownloadProgress()->text().find("0.5 / 1.4 MB"), std::string::npos);

    // Outside edit mode a tap does nothing.
    tapRow(partRow);
    EXPECT_TRUE(opened.empty());
    shelf->onEdit();
    host->advance(0.5);
    tapRow(partRow);
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->message(), "You cannot select an item downloading/uploading in progress.");
    alert()->pressButton(0);
    EXPECT_EQ(list.countSelectedCells(), 0);
    list.onSelectAll();
    EXPECT_EQ(list.countSelectedCells(), 1);
    EXPECT_EQ(list.getSelectedPathList(), std::vector<std::string>{docs("A.cbz")});
    EXPECT_FALSE(row(partRow).checkmark());


    // The row's cancel button asks first; Stop ends the download and the list drops its row.
    shelf->setEditing(false, false);
    list.setDirtyContents(false);
    row(partRow).onCancel();
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->title(), "Stop downloading");
    alert()->pressButton(1);  // Cancel: nothing stops
    EXPECT_EQ(download->stat(), korvane::DownloadContent::kStateRunning);
    row(partRow).onCancel();
    alert()->pressButton(0);  // Stop
    ASSERT_TRUE(transfertest::runMainUntil([&] { return list.sortedContents().size() == 1; }));
    EXPECT_EQ(download->stat(), korvane::DownloadContent::kStateCancelled);
    EXPECT_EQ(rowTitles(), std::vector<std::string>{"A"});
    EXPECT_TRUE(list.dirtyContents());
    host->runUntilIdle();
}

// Rows of an online folder: the file only online is dimmed with its type icon and no info
// button; the badges follow the sync states.
TEST_F(FolderListTest, OnlineRowsShowTheirStateAndBadge) {
    start();
    books("Cloud", {"Here.cbz"});
    auto remote = [](const std::string& path, const std::string& type) {
        return std::make_shared<korvane::RemoteContentInfo>(korvane::RemoteContentInfo::kRemoteTypeCloud, path, type, 2048,
                                                            std::nullopt, false, 0, 0, 3, std::nullopt);
    };
    struct Case {
        const char* what;
        std::shared_ptr<ContentInfo> entry;
        int cellType;
        int badge;
        double alpha;
    };
    auto onlineOnly = ContentInfo::initWithPath(docs("Cloud/There.pdf"), remote("/There.pdf", "PDF"));
    auto notUploaded = ContentInfo::initWithPath(docs("Cloud/Here.cbz"), remote("/Here.cbz", "NotFound"));
    auto modified = ContentInfo::initWithPath(docs("Cloud/Here.cbz"), remote("/Here.cbz", "CBZ"));
    for (const Case& c : {Case{"online only", onlineOnly, 1, 0, 0.4}, Case{"not uploaded", notUploaded, 0, 2, 1.0},
                          Case{"changed online", modified, 0, 1, 1.0}}) {
        SCOPED_TRACE(c.what);
        auto cell = std::make_shared<BookshelfFolderListFileCell>(BookshelfFolderListFileCell::kReuseIdentifier, nullptr,
                                                                  nullptr);
        window->addSubview(cell);
        cell->setContentInfo(c.entry);
        EXPECT_EQ(cell->cellType(), c.cellType);
        EXPECT_EQ(cell->syncStat(), c.badge);
        EXPECT_DOUBLE_EQ(cell->textBaseView()->alpha(), c.alpha);
        if (c.cellType == 1) {
            EXPECT_EQ(cell->accessoryView(), nullptr);
            EXPECT_TRUE(cell->pagesLabel()->isHidden());
            EXPECT_EQ(cell->coverImage()->frame(), Rect(14, 15, 44, 44));
            EXPECT_EQ(cell->coverImage()->image(), ContentInfo::getFileIcon("PDF"));
            EXPECT_EQ(cell->titleLabel()->text(), "There");
        } else {
            ASSERT_TRUE(cell->iconSyncStat());
            EXPECT_EQ(cell->iconSyncStat()->image(),
                      korvane::loadImageNamed(c.badge == 2 ? "icon_sync_upload.png" : "icon_sync_modified.png"));
        }
        cell->removeFromSuperview();
    }
    korvane::ImageLoader::waitForBackgroundLoads(kvtest::kHangSeconds);
}

// The reader's library: pushed on a phone with the Bookshelves item and no editing; in a
// popover on a tablet, sized to the list.
TEST_F(FolderListTest, TheReaderUsesTheListWithoutEditing) {
    books("Comics", {"One.cbz", "Two.cbz"});
    start();
    struct Chooser : korvane::BookshelfFolderListViewDelegate {
        std::vector<std::string> chosen;
        void bookshelfFolderListViewOnSelectContent(BookshelfFolderListViewController&, const std::string& path) override {
            chosen.push_back(path);
        }
    } reader;
    auto root = std::make_shared<ui::ViewController>();
    auto nav = std::make_shared<ui::NavigationController>(root);
    window->setRootViewController(nav.get());
    auto list = std::make_shared<BookshelfFolderListViewController>(docs("Comics"), std::nullopt, &reader, false, false,
                                                                    nullptr, false, false);
    nav->pushViewController(list, true);
    host->advance(1);
    EXPECT_EQ(list->sortedContents().size(), 2u);
    EXPECT_EQ(list->navigationItem().title(), "Comics");
    EXPECT_FALSE(list->navigationItem().rightBarButtonItem());  // no Edit
    ASSERT_EQ(list->toolbarItems().size(), 1u);
    EXPECT_EQ(list->toolbarItems()[0]->title(), "Bookshelves");
    auto cell = list->tableView()->cellForRowAtIndexPath(ui::IndexPath::forRow(1, 0));
    host->tap(centre(cell->convertRectTo(cell->bounds(), nullptr)));
    host->advance(0.3);
    EXPECT_EQ(reader.chosen, std::vector<std::string>{docs("Comics/Two.cbz")});

    // "Bookshelves" goes to another folder in the same list.
    books("Other", {"X.cbz"});
    list->onBookshelf();
    host->advance(1);
    ASSERT_TRUE(list->bookshelvesChooser());
    EXPECT_EQ(nav->topViewController(), list->bookshelvesChooser().get());
    list->folderSelectorViewControllerOnSelect(list->bookshelvesChooser().get(), "/Other");
    host->advance(1);
    EXPECT_EQ(nav->topViewController(), list.get());
    EXPECT_EQ(list->currentDir(), docs("Other"));
    EXPECT_EQ(list->sortedContents().size(), 1u);
    window->setRootViewController(nullptr);
    nav.reset();
    list.reset();
    host->runUntilIdle();

    start({.device = host::DeviceKind::Tablet});
    auto popover = korvane::BookshelfFolderListPopoverController::make(docs("Comics"), &reader, false, false);
    auto content = std::dynamic_pointer_cast<ui::NavigationController>(popover->contentViewController());
    ASSERT_TRUE(content);
    auto inPopover = popover->list();
    ASSERT_TRUE(inPopover);
    EXPECT_EQ(content->topViewController(), inPopover.get());
    EXPECT_FALSE(inPopover->allowEdit());
    EXPECT_FALSE(content->isToolbarHidden());
    EXPECT_EQ(popover->popoverContentSize(), inPopover->view()->bounds().size);
    korvane::ImageLoader::waitForBackgroundLoads(kvtest::kHangSeconds);
}

// ---- snapshots ----

class FolderListSnapshot : public FolderListTest, public ::testing::WithParamInterface<SnapshotScreen> {
protected:
    void snapshot(const std::string& what) {
        if (const char* dir = std::getenv("KV_SNAPSHOT_DIR"))
            host->writeSnapshot(std::string(dir) + "/folder-list-" + what + "-" + GetParam().name + ".png");
    }
    bool isRed(const uitest::RGBA& c) { return c.r > 170 && c.g < 90 && c.b < 90; }
    bool isBlue(const uitest::RGBA& c) { return c.b > 170 && c.r < 90; }
};

// The list and its edit mode: covers on the left of their rows with the names beside them; in
// edit mode the rows step aside for their check marks, the checked one filled.
TEST_P(FolderListSnapshot, TheListAndItsEditMode) {
    shelftest::writeCoverBook(docs("Alpine Tales.cbz"), {0.80, 0.20, 0.20}, "Alpine Tales");
    shelftest::writeCoverBook(docs("Blue Harbour.cbz"), {0.20, 0.45, 0.80}, "Blue Harbour");
    shelftest::writeCoverBook(docs("Copper Sun.cbz"), {0.95, 0.65, 0.10}, "Copper Sun");
    auto& list = openList(GetParam().options);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(shelftest::runMainUntil([&] { return row(i).coverImage()->image() != nullptr; }));
    host->advance(0.5);
    snapshot("normal");
    const Rect first = onScreen(row(0));
    const Rect cover = onScreen(*row(0).coverImage());
    EXPECT_TRUE(isRed(pixel(Point(cover.midX(), cover.minY() + 6)))) << cover.minX();
    int dark = 0;
    for (double x = first.minX() + 80; x < first.minX() + 200; x += 0.5)
        if (pixel(Point(x, first.minY() + 27)).r < 100) ++dark;
    EXPECT_GT(dark, 6);
    // The info button's blue ring on the right.
    int blue = 0;
    for (double x = first.maxX() - 45; x < first.maxX(); x += 0.5) {
        const auto c = pixel(Point(x, first.midY()));
        if (c.b > 150 && c.r < 120) ++blue;
    }
    EXPECT_GT(blue, 1);

    shelf->onEdit();
    host->advance(0.5);
    tapRow(0);
    host->advance(0.5);
    snapshot("edit");
    EXPECT_TRUE(isBlue(pixel(Point(first.minX() + 17, first.midY() + 6))));  // the filled mark, below its tick
    const Rect second = onScreen(row(1));
    const auto ring = pixel(Point(second.minX() + 17, second.midY()));  // an empty mark: white inside
    EXPECT_GT(ring.r, 230);
    EXPECT_GT(ring.b, 230);
    // The cover stepped right by the mark's width.
    const Rect moved = onScreen(*row(0).coverImage());
    EXPECT_DOUBLE_EQ(moved.minX() - cover.minX(), ui::TableViewCell::kEditingIndent);
    EXPECT_EQ(list.countSelectedCells(), 1);
}

INSTANTIATE_TEST_SUITE_P(Screens, FolderListSnapshot, ::testing::ValuesIn(kSnapshotScreens));

}  // namespace
