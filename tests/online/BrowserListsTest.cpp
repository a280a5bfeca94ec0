// The bookmarks and history buttons of the in-app browser open the real lists, and a choice made
// in them comes back to the browser: a web page loads in it, a book goes to the browser's owner.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/BookmarkNode.h"
#include "core/BookmarksData.h"
#include "core/BrowsingListScreens.h"
#include "core/CoreTestSupport.h"
#include "core/PathUtils.h"
#include "core/Preferences.h"
#include "core/RecentProperty.h"
#include "core/RecentsData.h"
#include "dialogs/DialogTestSupport.h"
#include "online/BrowserTestSupport.h"
#include "online/WebBrowserViewController.h"
#include "online/WebBrowserViewDelegate.h"
#include "online/WebServicesViewController.h"
#include "reader/AddBookmarkViewController.h"
#include "shelf/BookmarksBooksViewController.h"
#include "shelf/RecentBooksViewController.h"
#include "support/HttpTestServer.h"
#include "support/MainLoopWait.h"
#include "ui/AlertView.h"
#include "ui/BarButtonItem.h"
#include "ui/NavigationController.h"
#include "ui/TableView.h"

using namespace korvane;
using kvtest::HttpReply;
using kvtest::runMainLoopUntil;

namespace {

// One peer for the whole process: the engine keeps its connections open after a page is gone.
kvtest::HttpTestServer& server() {
    static auto* s = new kvtest::HttpTestServer();
    return *s;
}

HttpReply page(const std::string& title) {
    HttpReply r;
    r.contentType = "text/html; charset=utf-8";
    r.body = "<html><head><title>" + title + "</title></head><body></body></html>";
    return r;
}

class BrowserListsTest : public browsertest::BrowserScreenTest {
protected:
    void SetUp() override {
        BrowserScreenTest::SetUp();
        if (IsSkipped()) return;
        BookmarksData::resetDefaultBookmarksDataForTesting();
        installBrowsingListScreens();
    }
    void TearDown() override {
        BrowserScreenTest::TearDown();
        RecentsData::resetDefaultRecentsDataForTesting();
        BookmarksData::resetDefaultBookmarksDataForTesting();
    }

    // The browser over the presenter, without the web-site list over it.
    WebBrowserViewController& open() {
        if (auto b = WebBrowserViewController::sharedBrowser(); b && b->view()->window()) return *b;
        WebBrowserViewController::presentModalBrowser(*presenter, std::nullopt, &owner);
        settle();
        auto browser = WebBrowserViewController::sharedBrowser();
        if (over(*browser)) browser->dismissModalViewController(false);
        settle();
        return *browser;
    }
    // The list the browser presents, as its navigation controller's top screen.
    template <typename T>
    T* over(WebBrowserViewController& b) {
        ui::NavigationController* navigation = b.navigationController();
        ui::ViewController* shown = navigation ? navigation->modalViewController() : b.modalViewController();
        auto* nav = dynamic_cast<ui::NavigationController*>(shown);
        return nav ? dynamic_cast<T*>(nav->topViewController()) : nullptr;
    }
    ui::ViewController* over(WebBrowserViewController& b) {
        ui::NavigationController* navigation = b.navigationController();
        return navigation ? navigation->modalViewController() : b.modalViewController();
    }
    // A tap on a toolbar button of the browser.
    void tapItem(ui::BarButtonItem& item) {
        ui::View* v = item.view();
        ASSERT_TRUE(v && v->window());
        const gfx::Rect r = v->convertRectTo(v->bounds(), nullptr);
        screen->host.tap(gfx::Point(r.midX(), r.midY()));
        settle();
    }
    void tapRow(ui::TableView& table, int row) {
        const gfx::Rect r = table.rectForRowAtIndexPath(ui::IndexPath{0, row});
        screen->host.tap(table.convertPointTo(gfx::Point(r.minX() + r.size.width * 0.4, r.midY()), nullptr));
        settle();
    }
    bool loaded(WebBrowserViewController& b, const std::string& url, int requestsBefore, const std::string& path) {
        return runMainLoopUntil([&] {
            return int(server().requestsFor(path).size()) > requestsBefore && b.URL() && b.URL()->absoluteString() == url;
        });
    }
};

TEST_F(BrowserListsTest, BookmarksAndHistoryButtonsOpenTheListsAndChoicesLoadInTheBrowser) {
    server().on("/marked", page("Marked"));
    server().on("/visited", page("Visited"));
    const std::string marked = server().url("/marked"), visited = server().url("/visited");
    BookmarksData& tree = BookmarksData::getDefaultBookmarksData();
    tree.addBookmark(BookmarkNode::initWithURL(marked, std::string("Marked"), std::nullopt, std::nullopt), nullptr);
    auto book = tree.addBookmark(BookmarkNode::initBook("a", "/Comics/a.cbz"), nullptr);
    tree.addBookmark(BookmarkNode::initWithPath("/Comics/a.cbz", std::string("Twelve"), 11, std::nullopt, std::nullopt),
                     book);
    ASSERT_TRUE(RecentsData::getDefaultRecentsData().addRecentData(
        RecentProperty::initWithURL(visited, std::string("Visited"), fnd::Date(800000000))));
    Preferences::setInteger("type_of_list_in_history", 1);

    // Bookmarks: the root with the toolbar and its add button (the browser offers its page).
    WebBrowserViewController& b = open();
    tapItem(*b.bookmarksButton());
    auto* list = over<BookmarksBooksViewController>(b);
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->showToolbar());
    EXPECT_FALSE(list->navigationController()->isToolbarHidden());
    ASSERT_TRUE(list->buttonNewBookmark());
    EXPECT_TRUE(list->buttonNewBookmark()->isEnabled());
    int before = int(server().requestsFor("/marked").size());
    tapRow(list->tableView(), 1);
    EXPECT_FALSE(over(b)) << "the list closes";
    EXPECT_TRUE(loaded(b, marked, before, "/marked"));

    // History: the web page loads in the browser.
    tapItem(*b.recentsButton());
    auto* history = over<RecentBooksViewController>(b);
    ASSERT_TRUE(history);
    before = int(server().requestsFor("/visited").size());
    // The marked page may have joined the history by now: the row of the visited one.
    int row = -1;
    ASSERT_TRUE(history->recents());
    for (std::size_t i = 0; i < history->recents()->size(); ++i)
        if ((*history->recents())[i]->url() == visited) row = int(i);
    ASSERT_GE(row, 0);
    tapRow(history->tableView(), row);
    EXPECT_FALSE(over(b));
    EXPECT_TRUE(loaded(b, visited, before, "/visited"));

    // A page bookmark goes to the browser's owner, and the browser goes.
    tapItem(*b.bookmarksButton());
    list = over<BookmarksBooksViewController>(b);
    ASSERT_TRUE(list);
    tapRow(list->tableView(), 0);
    list = over<BookmarksBooksViewController>(b);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->title(), "a");
    tapRow(list->tableView(), 0);
    settle();
    EXPECT_EQ(owner.opened, (std::vector<std::pair<std::string, int>>{{"/Comics/a.cbz", 11}}));
    EXPECT_FALSE(b.view()->window());
}

// Adding from inside the browser bookmarks the page on show under its title, and the new
// bookmark is on disk at once.
TEST_F(BrowserListsTest, TheAddButtonBookmarksThePageOnShow) {
    server().on("/here", page("Here"));
    const std::string here = server().url("/here");
    WebBrowserViewController& b = open();
    const int before = int(server().requestsFor("/here").size());
    b.setURL(fnd::URL::parse(here));
    ASSERT_TRUE(loaded(b, here, before, "/here"));
    ASSERT_TRUE(runMainLoopUntil([&] { return b.titleLabel()->text() == "Here"; }));
    tapItem(*b.bookmarksButton());
    auto* list = over<BookmarksBooksViewController>(b);
    ASSERT_TRUE(list);
    list->buttonNewBookmark()->press();
    settle();
    auto* nav = list->navigationController();
    auto* editor = dynamic_cast<AddBookmarkViewController*>(nav->topViewController());
    ASSERT_TRUE(editor);
    ASSERT_TRUE(editor->nameTextField());
    EXPECT_EQ(editor->nameTextField()->text(), "Here");
    editor->onDone();
    settle();
    EXPECT_EQ(nav->topViewController(), list);
    BookmarksData fresh;
    fresh.load();
    ASSERT_EQ(fresh.rootNode()->nodeChildren().size(), 1u);
    EXPECT_EQ(fresh.rootNode()->nodeChildren()[0]->URL(), here);
    EXPECT_EQ(fresh.rootNode()->nodeChildren()[0]->name(), "Here");
}

}  // namespace
