// The bookmark editor: rows by node kind, name checks with their alerts, and the new node handed
// to the receiver, which here stores a page bookmark in the shared bookmark tree.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/BookmarksData.h"
#include "reader/AddBookmarkViewController.h"
#include "reader/ReaderTestSupport.h"
#include "ui/AlertView.h"
#include "ui/BarButtonItem.h"
#include "ui/Label.h"
#include "ui/NavigationController.h"
#include "ui/TableViewCell.h"
#include "ui/TextField.h"
#include "ui/Window.h"

using namespace korvane;

namespace {

// Adds page bookmarks under their book, as the bookmark screens do; refuses the names listed.
struct Receiver : AddBookmarkViewDelegate {
    // Counts each save and keeps the node, but stores only page nodes: it looks up the book node
    // by the page's path, adds a top-level book node named "book" for that path when none exists,
    // and puts the page under it. A page node is expected to carry a path, since it is
    // dereferenced unchecked.
    void addBookmarkViewOnSave(AddBookmarkViewController&, const BookmarkNode::Ptr& node) override {
        ++saves;
        saved = node;
        if (!node || node->nodeType() != BookmarkNode::BookmarkNodeTypePage) return;
        BookmarksData& data = BookmarksData::getDefaultBookmarksData();
        auto book = data.getBookmarkNodeOfBook(*node->path());
        if (!book) book = data.addBookmark(BookmarkNode::initBook("book", *node->path()), nullptr);
        data.addBookmark(node, book);
    }
    void addBookmarkViewOnCancel(AddBookmarkViewController&) override { ++cancels; }
    // Records every name the screen asks about, in order, and refuses only the exact name "Taken",
    // so any other text, including an empty one, would pass here.
    bool addBookmarkViewValidateName(AddBookmarkViewController&, const std::string& name) override {
        asked.push_back(name);
        return name != "Taken";
    }
    int saves = 0, cancels = 0;
    BookmarkNode::Ptr saved;
    std::vector<std::string> asked;
};

class AddBookmarkTest : public readertest::ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        // Drops the shared tree held in memory so each test starts fresh; the save test calls it
        // again later to make the next getDefaultBookmarksData read back what was written.
        BookmarksData::resetDefaultBookmarksDataForTesting();
    }
    // Alerts go first, then the window lets go of the navigation controller before the fixture
    // drops it and the screen, and the idle run lets any work they queued finish before the base
    // fixture tears the host down.
    void TearDown() override {
        ui::AlertView::dismissAll();
        window->setRootViewController(nullptr);
        navigation.reset();
        screen.reset();
        host->runUntilIdle();
        ScreenTest::TearDown();
    }
    // Each call replaces the screen and navigation shown before it; advancing the clock a second
    // lets the screen finish appearing, which the tests need before they read its table or its
    // keyboard focus.
    void show(BookmarkNode::Ptr node) {
        screen = std::make_shared<AddBookmarkViewController>(std::move(node), &receiver);
        navigation = std::make_shared<ui::NavigationController>(screen);
        window->setRootViewController(navigation.get());
        host->advance(1.0);
        host->runUntilIdle();
    }
    // The idle run after the press lets the save, or the alert for a refused name, happen before
    // the test checks them.
    void tapDone() {
        screen->buttonDone()->press();
        host->runUntilIdle();
    }
    // An empty string when no alert is up, which is what the accepted case expects.
    std::string alertMessage() {
        auto alert = ui::AlertView::frontAlert();
        return alert ? alert->message() : std::string();
    }

    Receiver receiver;
    std::shared_ptr<AddBookmarkViewController> screen;
    std::shared_ptr<ui::NavigationController> navigation;
};

// A page node gets a second section for its page row, while a web node has one section with two
// rows, name and URL. Node types without a kind of their own, such as a tag or an unknown 99, fall
// back to the name layout.
TEST_F(AddBookmarkTest, RowsFollowTheNodeKind) {
    struct Case {
        BookmarkNode::Ptr node;
        int type, sections, rowsInFirst;
    } cases[] = {
        {BookmarkNode::initBook("A book", "/a.cbz"), AddBookmarkViewController::kTypeName, 1, 1},
        {BookmarkNode::initFolder("Folder"), AddBookmarkViewController::kTypeFolder, 1, 1},
        {BookmarkNode::initWithPath("/a.cbz", std::string("P"), 0, std::nullopt, std::nullopt),
         AddBookmarkViewController::kTypePage, 2, 1},
        {BookmarkNode::initWithURL("https://example.org/x?y=1", std::string("W"), std::nullopt, std::nullopt),
         AddBookmarkViewController::kTypeWeb, 1, 2},
    };
    for (const Case& c : cases) {
        // Failures are labelled with the numeric type of the case.
        SCOPED_TRACE(c.type);
        show(c.node);
        EXPECT_EQ(screen->type(), c.type);
        EXPECT_EQ(screen->title(), "Edit");
        ui::TableView& table = *screen->tableView();
        EXPECT_EQ(table.numberOfSections(), c.sections);
        EXPECT_EQ(table.numberOfRowsInSection(0), c.rowsInFirst);
        ASSERT_TRUE(screen->nameTextField());
        EXPECT_EQ(screen->nameTextField()->text(), *c.node->name());
        EXPECT_TRUE(screen->nameTextField()->isFirstResponder()) << "the keyboard opens at once";
    }
    EXPECT_EQ(AddBookmarkViewController::typeForNodeType(BookmarkNode::BookmarkNodeTypeTag),
              AddBookmarkViewController::kTypeName);
    EXPECT_EQ(AddBookmarkViewController::typeForNodeType(99), AddBookmarkViewController::kTypeName);
}

// The page row's detail shows the stored index plus one, so index 0 shows as "1".
TEST_F(AddBookmarkTest, APageBookmarkSavedWithItsNameGoesIntoTheBookmarkTree) {
    show(BookmarkNode::initWithPath("/Comics/a.cbz", std::string("a - P.1"), 0, std::nullopt, std::nullopt));
    auto pageCell = screen->tableView()->cellForRowAtIndexPath(ui::IndexPath{1, 0});
    ASSERT_TRUE(pageCell);
    EXPECT_EQ(pageCell->textLabel().text(), "Page");
    ASSERT_TRUE(pageCell->detailTextLabel());
    EXPECT_EQ(pageCell->detailTextLabel()->text(), "1") << "page index 0 shows as 1";

    tapDone();  // the name unchanged: saved without asking the receiver
    EXPECT_EQ(receiver.saves, 1);
    EXPECT_TRUE(receiver.asked.empty());
    auto book = BookmarksData::getDefaultBookmarksData().getBookmarkNodeOfBook("/Comics/a.cbz");
    ASSERT_TRUE(book);
    ASSERT_EQ(book->nodeChildren().size(), 1u);
    const BookmarkNode& page = *book->nodeChildren()[0];
    EXPECT_EQ(page.nodeType(), BookmarkNode::BookmarkNodeTypePage);
    EXPECT_EQ(page.page(), 0);
    EXPECT_EQ(page.name().value_or(""), "a - P.1");
    EXPECT_TRUE(page.date().has_value());
    EXPECT_FALSE(screen->nameTextField()->isFirstResponder()) << "the keyboard closed";

    // It is on disk, in the book's own file.
    BookmarksData::resetDefaultBookmarksDataForTesting();
    // Finding the page after the reset shows the save reached storage and did not stay only in
    // memory.
    auto reloaded = BookmarksData::getDefaultBookmarksData().getBookmarkNodeOfBook("/Comics/a.cbz");
    ASSERT_TRUE(reloaded);
    EXPECT_EQ(reloaded->nodeChildren().size(), 1u);
}

// Cases run in order on one screen: the empty name is refused by the screen itself before the
// receiver is asked, "Taken" is refused by the receiver, and "Chapter 2" is saved with the node's
// page index 2 kept.
TEST_F(AddBookmarkTest, EmptyAndTakenNamesKeepTheScreenWithAnAlert) {
    show(BookmarkNode::initWithPath("/a.cbz", std::string("a - P.3"), 2, std::nullopt, std::nullopt));
    struct Case {
        std::string name, alert;
        bool saved;
    } cases[] = {
        {"", "Name requires more than one character.", false},
        {"Taken", "The name you entered is already exists.", false},
        {"Chapter 2", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the previous case's alert so alertMessage reports only this case's one.
        ui::AlertView::dismissAll();
        const int before = receiver.saves;
        screen->nameTextField()->setText(c.name);
        tapDone();
        EXPECT_EQ(alertMessage(), c.alert);
        EXPECT_EQ(receiver.saves, before + (c.saved ? 1 : 0));
    }
    EXPECT_EQ(receiver.asked, (std::vector<std::string>{"Taken", "Chapter 2"})) << "an empty name is not asked about";
    ASSERT_TRUE(receiver.saved);
    EXPECT_EQ(receiver.saved->name().value_or(""), "Chapter 2");
    EXPECT_EQ(receiver.saved->page(), 2);
}

// The web node is saved twice from the same screen, first with an edited URL, then with text that
// is no URL, which leaves the saved node without one. A book keeps its path while taking the new
// name, and cancelling a folder screen only counts a cancel.
TEST_F(AddBookmarkTest, WebNodesTakeTheEditedURLAndOtherKindsTheirOwnFields) {
    show(BookmarkNode::initWithURL("https://example.org/a", std::string("Site"), std::nullopt, std::nullopt));
    ASSERT_TRUE(screen->urlTextField());
    EXPECT_EQ(screen->urlTextField()->text(), "https://example.org/a");
    screen->urlTextField()->setText("https://example.org/b");
    tapDone();
    ASSERT_TRUE(receiver.saved);
    EXPECT_EQ(receiver.saved->nodeType(), BookmarkNode::BookmarkNodeTypeWeb);
    EXPECT_EQ(receiver.saved->URL().value_or(""), "https://example.org/b");

    screen->urlTextField()->setText("not a url at all");
    screen->nameTextField()->setText("Other");
    tapDone();
    EXPECT_FALSE(receiver.saved->URL().has_value()) << "text that is no URL leaves the bookmark without one";

    show(BookmarkNode::initBook("Old", "/b.pdf"));
    screen->nameTextField()->setText("New");
    tapDone();
    EXPECT_EQ(receiver.saved->nodeType(), BookmarkNode::BookmarkNodeTypeBook);
    EXPECT_EQ(receiver.saved->path().value_or(""), "/b.pdf");
    EXPECT_EQ(receiver.saved->name().value_or(""), "New");

    show(BookmarkNode::initFolder("F"));
    // Calls the cancel handler directly instead of pressing a button, so nothing is saved and the
    // saves count is left as it was.
    screen->onCancel();
    EXPECT_EQ(receiver.cancels, 1);
}

}  // namespace
