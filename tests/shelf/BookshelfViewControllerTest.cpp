// The main screen on a headless device (the manual clock): the listing and its order, pages and
// slots per device and orientation, covers made as pages come into view, folders, the password
// lock, the shelf picture, files notifications, the list mode, and the bars and tabs.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/ContentsManager.h"
#include "core/FolderProperty.h"
#include "core/PasswordPromptFake.h"
#include "core/Preferences.h"
#include "core/RecentProperty.h"
#include "core/RecentsData.h"
#include "online/DownloadContent.h"
#include "online/WebBrowserViewController.h"
#include "online/WebServicesViewController.h"
#include "settings/SettingsConnections.h"
#include "settings/SettingsViewController.h"
#include "shelf/BookshelfFolderListViewController.h"
#include "shelf/ShelfScreenSupport.h"
#include "support/HttpTestServer.h"
#include "ui/BarButtonItem.h"
#include "ui/AlertView.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/PopoverController.h"
#include "ui/TableView.h"
#include "ui/TextField.h"
#include "ui/Toolbar.h"
#include "ui/WebView.h"

namespace fs = std::filesystem;
using gfx::Point;
using gfx::Rect;
using korvane::BookshelfViewController;

namespace bookshelfviewcontrollertest {
namespace {

Point centre(const Rect& r) { return Point(r.midX(), r.midY()); }

class BookshelfScreenTest : public shelftest::ShelfScreenTest {
protected:
    // Small one-page comics, quick to make and to cover.
    void books(const std::string& folder, int count, const std::string& prefix = "Book ") {
        fs::create_directories(docs(folder));
        for (int i = 0; i < count; ++i) {
            char name[64];
            std::snprintf(name, sizeof name, "%s%02d.cbz", prefix.c_str(), i + 1);
            kvtest::writeComicBook(docs(folder.empty() ? name : folder + "/" + name), 1, 20, 30);
        }
    }
    // The toolbar's tabs in tabItems() order, tapped as a user taps them.
    enum TabButton { kBookshelvesTab, kBookmarksTab, kRecentsTab, kWebTab, kSettingsTab };
    void tapTab(TabButton tab) { host->tap(centre(onScreen(*shelf->tabItems()[std::size_t(tab)]->customView()))); }
    void tapCover(int item) {
        auto c = cell(item);
        ASSERT_TRUE(c) << "item " << item << " is not on a made page";
        host->tap(centre(onScreen(*c)));
        host->advance(0.2);
    }
    std::string lockedFolder(const std::string& name) {
        fs::create_directories(docs(name));
        korvane::FolderProperty property(docs(name));
        property.setPasswordLock(true);
        EXPECT_TRUE(property.save());
        return docs(name);
    }
};

// While closed, every page image creation (covers included) waits at its start. Made closed;
// opened when it goes, and no creation outlives it.
class CreationGate {
public:
    CreationGate() {
        korvane::ImageLoader::setCreationHookForTesting([this](const std::string&, int) {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return open_; });
        });
    }
    ~CreationGate() {
        open();
        korvane::ImageLoader::setCreationHookForTesting(nullptr);
        korvane::ImageLoader::waitForRunningCreation();
    }
    CreationGate(const CreationGate&) = delete;
    CreationGate& operator=(const CreationGate&) = delete;
    void open() { set(true); }
    void close() { set(false); }

private:
    void set(bool open) {
        {
            std::lock_guard lock(mutex_);
            open_ = open;
        }
        changed_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

// A screen made by a tab's maker, remembered.
struct FakeScreens {
    std::vector<std::string> made;
    std::vector<std::optional<std::string>> browsed;
    BookshelfViewController::TabScreens screens() {
        auto maker = [this](const char* name) {
            return [this, name](BookshelfViewController&, bool popover) {
                made.push_back(std::string(name) + (popover ? " popover" : ""));
                auto c = std::make_shared<ui::ViewController>();
                c->setTitle(name);
                c->setContentSizeForViewInPopover({320, 400});
                return std::shared_ptr<ui::ViewController>(c);
            };
        };
        BookshelfViewController::TabScreens s;
        s.bookshelves = maker("Bookshelves");
        s.bookmarks = maker("Bookmarks");
        s.recents = maker("Recents");
        s.openBrowser = [this](BookshelfViewController&, const std::optional<std::string>& url) { browsed.push_back(url); };
        return s;
    }
};

// The folder's books by name, ignoring case and with numbers as people read them; its
// sub-folders are reached elsewhere.
TEST_F(BookshelfScreenTest, TheShelfListsTheFoldersBooksByName) {
    for (const char* name : {"b.cbz", "A.cbz", "Zeta.cbz", "alpha.cbz", "10 Tales.cbz", "2 Tales.cbz"})
        kvtest::writeComicBook(docs(name), 1, 20, 30);
    kvtest::writeTextPdf(docs("c.pdf"), 2);
    books("Comics", 2);
    open();
    EXPECT_EQ(listed(), (std::vector<std::string>{"2 Tales.cbz", "10 Tales.cbz", "A.cbz", "alpha.cbz", "b.cbz", "c.pdf",
                                                  "Zeta.cbz"}));
    EXPECT_EQ(shelf->titleLabel()->text(), "My Library");
    EXPECT_EQ(shelf->title(), "My Library");
    EXPECT_EQ(shelf->getCurrentDir(), docs());
    // Each book on its slot of page 0, in the same order.
    settle();
    for (int i = 0; i < 7; ++i) {
        auto c = cell(i);
        ASSERT_TRUE(c) << i;
        EXPECT_EQ(c->page(), 0);
        EXPECT_TRUE(c->loaded()) << i;
    }
    EXPECT_EQ(cell(2)->frame(), Rect(224, 14, 72, 96));
    EXPECT_EQ(cell(3)->frame(), Rect(24, 138, 72, 96));
}

TEST_F(BookshelfScreenTest, PagesAndSlotsFollowTheDeviceAndTheOrientation) {
    struct Case {
        host::DeviceKind device;
        int books;
        int portraitPages, landscapePages;
        gfx::Size portraitPage, landscapePage;
        std::size_t portraitSlots, landscapeSlots;
    };
    for (const Case& c : {Case{host::DeviceKind::Phone, 20, 3, 2, {320, 372}, {480, 236}, 9, 10},
                          Case{host::DeviceKind::Tablet, 35, 3, 2, {768, 916}, {1024, 660}, 16, 18}}) {
        SCOPED_TRACE(c.books);
        fs::remove_all(docs());
        fs::create_directories(docs());
        books("", c.books);
        open({.device = c.device});
        settle();
        EXPECT_EQ(covers()->numberOfPages(), c.portraitPages);
        EXPECT_EQ(covers()->sizePage(), c.portraitPage);
        EXPECT_EQ(covers()->pages()[0]->cellHolders().size(), c.portraitSlots);
        host->rotate(ui::DeviceOrientation::LandscapeLeft);
        host->advance(1);
        EXPECT_TRUE(ui::isLandscape(ui::InterfaceOrientation(shelf->orientation())));
        EXPECT_EQ(covers()->numberOfPages(), c.landscapePages);
        EXPECT_EQ(covers()->sizePage(), c.landscapePage);
        settle();
        EXPECT_EQ(covers()->pages()[0]->cellHolders().size(), c.landscapeSlots);
        if (c.device == host::DeviceKind::Phone) {
            // The phone's tabs shrink to 32 points in landscape; turning within landscape keeps them.
            EXPECT_EQ(shelf->tabItems()[0]->customView()->frame().size, gfx::Size(32, 32));
            host->rotate(ui::DeviceOrientation::LandscapeRight);
            host->advance(1);
            EXPECT_EQ(shelf->tabItems()[0]->customView()->frame().size, gfx::Size(32, 32));
        }
        host->rotate(ui::DeviceOrientation::Portrait);
        host->advance(1);
        EXPECT_EQ(covers()->numberOfPages(), c.portraitPages);
        EXPECT_EQ(shelf->tabItems()[0]->customView()->frame().size, gfx::Size(44, 44));
        close();
    }
}

// Only the page in view and, once its covers are in, the next one are made; the others come
// when they are scrolled to.
TEST_F(BookshelfScreenTest, CoversLoadLazilyAsPagesScroll) {
    books("", 30);  // 4 pages of 9
    // Covers are made on other threads in real time: they are held back while the clock moves,
    // so none arrives before the step that waits for them.
    CreationGate gate;
    open();
    EXPECT_EQ(madePages(), std::vector<int>{0});
    gate.open();
    settle();
    EXPECT_EQ(madePages(), (std::vector<int>{0, 1}));
    for (int i = 0; i < 18; ++i) EXPECT_TRUE(cell(i) && cell(i)->loaded()) << i;
    EXPECT_FALSE(cell(18)) << "page 2 is not made";

    // A finger pages the shelf on to page 2; its covers come once it is there.
    gate.close();
    flickOnFromPage(1);
    ASSERT_EQ(covers()->getCurrentPageIndex(), 2);
    EXPECT_EQ(madePages(), (std::vector<int>{0, 1, 2}));
    gate.open();
    settle();
    EXPECT_TRUE(cell(18) && cell(18)->loaded());
    EXPECT_EQ(madePages(), (std::vector<int>{0, 1, 2, 3}));
    ASSERT_TRUE(cell(29));
    EXPECT_EQ(cell(29)->page(), 3);
}

// A folder chosen elsewhere is listed; "Comics" and "comics" are two folders; Home goes back.
TEST_F(BookshelfScreenTest, AFolderOpensAndHomeComesBack) {
    books("", 2);
    books("Comics", 3, "Comic ");
    books("comics", 1, "Other ");
    open({.device = host::DeviceKind::Tablet});
    shelf->folderSelectorViewControllerOnSelect(nullptr, "/Comics");
    EXPECT_EQ(shelf->getCurrentDir(), docs("Comics"));
    EXPECT_EQ(shelf->titleLabel()->text(), "Comics");
    EXPECT_EQ(listed(), (std::vector<std::string>{"Comic 01.cbz", "Comic 02.cbz", "Comic 03.cbz"}));
    shelf->folderSelectorViewControllerOnSelect(nullptr, "/comics");
    EXPECT_EQ(listed(), (std::vector<std::string>{"Other 01.cbz"}));
    // Nothing outside the library.
    shelf->folderSelectorViewControllerOnSelect(nullptr, "/../..");
    EXPECT_EQ(shelf->getCurrentDir(), docs("comics"));
    // Home, on the tablet's toolbar.
    host->tap(centre(onScreen(*shelf->homeButton()->customView())));
    host->advance(0.5);
    EXPECT_EQ(shelf->getCurrentDir(), docs());
    EXPECT_EQ(shelf->titleLabel()->text(), "My Library");
    EXPECT_EQ(listed().size(), 2u);
    // An entry brought into view: its folder, and its page.
    books("Many", 20);
    shelf->setCurrentItem(docs("Many/Book 15.cbz"));
    EXPECT_EQ(shelf->getCurrentDir(), docs("Many"));
    EXPECT_EQ(covers()->getCurrentPageIndex(), 0) << "16 to a tablet page";
    shelf->setCurrentItem(docs("Many/Book 18.cbz"));
    EXPECT_EQ(covers()->getCurrentPageIndex(), 1);
}

// A book in a locked folder asks for the folder password before it opens, once in a run.
TEST_F(BookshelfScreenTest, ALockedFolderAsksItsPasswordOncePerRun) {
    kvtest::FakePrompts prompts;
    korvane::SecurityManager::setPassword(korvane::SecurityManager::kFolderPasswordKey, "open sesame");
    const std::string secret = lockedFolder("Secret");
    books("Secret", 2);
    open();
    shelf->setCurrentDir(secret);
    EXPECT_TRUE(shelf->isSecurityLocked());
    settle();
    tapCover(0);
    ASSERT_EQ(prompts.open().size(), 1u);
    EXPECT_TRUE(opened.empty());
    prompts.open()[0]->type("open sesame");
    EXPECT_EQ(opened, std::vector<std::string>{secret + "/Book 01.cbz"});
    tapCover(1);
    EXPECT_TRUE(prompts.open().empty()) << "asked once in this run";
    EXPECT_EQ(opened.back(), secret + "/Book 02.cbz");
    // The next run asks again; a wrong password opens nothing.
    korvane::SecurityManager::clearAllowedPathList();
    tapCover(1);
    ASSERT_EQ(prompts.open().size(), 1u);
    prompts.open()[0]->type("open says me");
    EXPECT_EQ(opened.size(), 2u);
}

TEST_F(BookshelfScreenTest, ATapOpensTheBookThroughTheApplicationDelegate) {
    books("", 3);
    open();
    settle();
    tapCover(2);
    EXPECT_EQ(opened, std::vector<std::string>{docs("Book 03.cbz")});
    // Without a reader the tap is only logged.
    korvane::KorvaneAppDelegate::setReaderOperations({});
    tapCover(1);
    EXPECT_EQ(opened.size(), 1u);
    // The reader closes on a book: it comes into view again with its details read anew.
    shelf->bookViewDelegateWillClose(docs("Book 02.cbz"));
    shelf->viewWillAppear(false);
    EXPECT_FALSE(shelf->lastOpenedItemPath());
}

// The folder's picture for the folder tree: written when the listing's hash differs from the one
// kept beside it, in the folder's cache folder.
TEST_F(BookshelfScreenTest, TheShelfPictureIsSavedWhenTheFolderChanged) {
    books("Comics", 3);
    fs::create_directories(docs("Empty"));
    const fs::path cache = home / "Library/Caches/Comics";
    open();
    shelf->setCurrentDir(docs("Comics"));
    settle();
    ASSERT_TRUE(shelf->didSaveThumbnail());
    ASSERT_TRUE(fs::exists(cache / "bookshelf_icon.png"));
    auto picture = gfx::Image::decodeFile((cache / "bookshelf_icon.png").string());
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->size(), gfx::Size(86, 100));
    EXPECT_EQ(BookshelfViewController::readContentsHash((cache / "contents.hash").string()),
              shelf->contentsManager()->hashOfContents());
    EXPECT_EQ(fs::file_size(cache / "contents.hash"), 4u);
    // Unchanged: not written again.
    fs::remove(cache / "bookshelf_icon.png");
    shelf->setCurrentDir(docs());
    settle();
    shelf->setCurrentDir(docs("Comics"));
    settle();
    EXPECT_FALSE(fs::exists(cache / "bookshelf_icon.png"));
    // A new book changes the hash.
    books("Comics", 4);
    shelf->setCurrentDir(docs());
    settle();
    shelf->setCurrentDir(docs("Comics"));
    settle();
    EXPECT_TRUE(fs::exists(cache / "bookshelf_icon.png"));
    // A picture that cannot be written leaves the hash as it was, so the next listing tries again.
    const std::uint32_t before = BookshelfViewController::readContentsHash((cache / "contents.hash").string());
    books("Comics", 5);
    fs::remove(cache / "bookshelf_icon.png");
    fs::create_directories(cache / "bookshelf_icon.png" / "in the way");
    shelf->setCurrentDir(docs());
    settle();
    shelf->setCurrentDir(docs("Comics"));
    settle();
    EXPECT_TRUE(shelf->didSaveThumbnail());
    EXPECT_EQ(BookshelfViewController::readContentsHash((cache / "contents.hash").string()), before);
    fs::remove_all(cache / "bookshelf_icon.png");
    shelf->setCurrentDir(docs());
    settle();
    shelf->setCurrentDir(docs("Comics"));
    settle();
    EXPECT_TRUE(fs::is_regular_file(cache / "bookshelf_icon.png"));
    EXPECT_EQ(BookshelfViewController::readContentsHash((cache / "contents.hash").string()),
              shelf->contentsManager()->hashOfContents());
    // An empty folder's hash is 0 like a missing file's: nothing is written.
    shelf->setCurrentDir(docs("Empty"));
    settle();
    EXPECT_TRUE(shelf->didSaveThumbnail());
    EXPECT_FALSE(fs::exists(home / "Library/Caches/Empty/contents.hash"));
}

// "NotificationUpdatedContentsFiles" lists the folder again when a path it names lies in it, or
// when it names none; posted on another thread, the listing happens on the main thread.
TEST_F(BookshelfScreenTest, FilesNotificationsListTheFolderAgainWhenTheyConcernIt) {
    books("", 2);
    open();
    auto post = [](std::optional<std::vector<std::string>> paths) {
        fnd::Dictionary info;
        if (paths) {
            fnd::Array array;
            for (const auto& p : *paths) array.push_back(fnd::Value(p));
            info[korvane::DownloadContent::kPathArrayKey] = fnd::Value(array);
        }
        fnd::NotificationCenter::defaultCenter().post(korvane::DownloadContent::kNotificationUpdatedContentsFiles,
                                                      nullptr, info);
    };
    kvtest::writeComicBook(docs("New.cbz"), 1, 20, 30);
    post(std::vector<std::string>{docs("Elsewhere/x.cbz"), docs("new.cbz/inside.cbz")});
    post(std::vector<std::string>{});
    EXPECT_EQ(listed().size(), 2u);
    post(std::vector<std::string>{docs("Elsewhere/x.cbz"), docs("New.cbz")});
    EXPECT_EQ(listed().size(), 3u);
    kvtest::writeComicBook(docs("Newer.cbz"), 1, 20, 30);
    post(std::nullopt);
    EXPECT_EQ(listed().size(), 4u);
    kvtest::writeComicBook(docs("Newest.cbz"), 1, 20, 30);
    std::thread([&] { post(std::vector<std::string>{docs("Newest.cbz.part")}); }).join();
    EXPECT_EQ(listed().size(), 4u) << "not on the posting thread";
    host->runUntilIdle();
    EXPECT_EQ(listed().size(), 5u);
    // A rename elsewhere changes the folder's hash: listed again at once.
    auto entry = korvane::ContentInfo::initWithPath(docs("Newest.cbz"));
    ASSERT_TRUE(entry->rename("Renamed"));
    EXPECT_NE(std::find(listed().begin(), listed().end(), "Renamed.cbz"), listed().end());
}

TEST_F(BookshelfScreenTest, TheListModeShowsTheSameFolderAndIsRemembered) {
    books("", 3);
    books("Comics", 2, "Comic ");
    open();
    shelf->setListType(BookshelfViewController::kListTypeList);
    host->advance(0.5);
    auto list = shelf->detailListViewController();
    ASSERT_TRUE(list);
    EXPECT_EQ(shelf->currentListViewController(), list.get());
    EXPECT_TRUE(shelf->bookshelfView()->isHidden());
    EXPECT_FALSE(list->view()->isHidden());
    EXPECT_EQ(list->sortedContents().size(), 3u);
    EXPECT_EQ(korvane::Preferences::getInteger("bookshelf_list_type"), 1);
    // A row opens its book.
    const Rect row = onScreen(*list->tableView()->cellForRowAtIndexPath(ui::IndexPath::forRow(1, 0)));
    host->tap(centre(row));
    host->advance(0.5);
    EXPECT_EQ(opened, std::vector<std::string>{docs("Book 02.cbz")});
    // The list's folder is the screen's, and the cover shelf follows it.
    list->setCurrentDir(docs("Comics"));
    EXPECT_EQ(shelf->getCurrentDir(), docs("Comics"));
    EXPECT_EQ(shelf->pathContentsFolder(), docs());
    shelf->setListType(BookshelfViewController::kListTypeCover);
    EXPECT_EQ(shelf->pathContentsFolder(), docs("Comics"));
    EXPECT_EQ(listed(), (std::vector<std::string>{"Comic 01.cbz", "Comic 02.cbz"}));
    EXPECT_FALSE(shelf->bookshelfView()->isHidden());
    EXPECT_EQ(korvane::Preferences::getInteger("bookshelf_list_type"), 0);

    // A screen made with list mode remembered shows the list at once and lists the cover shelf
    // only at the first switch.
    shelf->setListType(BookshelfViewController::kListTypeList);
    close();
    open();
    EXPECT_EQ(shelf->listType(), BookshelfViewController::kListTypeList);
    ASSERT_TRUE(shelf->detailListViewController());
    EXPECT_FALSE(shelf->contentsManager());
    shelf->onListType();
    shelf->setListType(BookshelfViewController::kListTypeCover);
    EXPECT_TRUE(shelf->contentsManager());
    EXPECT_EQ(listed().size(), 3u);
}

// Edit on the cover shelf edits in the list; the list's cover-shelf item ends the editing and
// goes back to the covers.
TEST_F(BookshelfScreenTest, EditMovesToTheListAndTheShelfItemEndsIt) {
    books("", 3);
    open();
    ASSERT_EQ(shelf->navigationItem().rightBarButtonItem(), shelf->editButton());
    ASSERT_TRUE(shelf->editButton()->isEnabled());
    shelf->editButton()->press();
    host->advance(0.5);
    EXPECT_EQ(shelf->listType(), BookshelfViewController::kListTypeList);
    EXPECT_TRUE(shelf->isEditing());
    auto list = shelf->detailListViewController();
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->isEditing());
    EXPECT_EQ(korvane::Preferences::getInteger("bookshelf_list_type"), 1);

    auto covers = shelf->icontypeButton();
    ASSERT_TRUE(covers);
    covers->press();
    host->advance(0.5);
    EXPECT_EQ(shelf->listType(), BookshelfViewController::kListTypeCover);
    EXPECT_FALSE(shelf->isEditing());
    EXPECT_FALSE(list->isEditing());
    EXPECT_EQ(shelf->navigationItem().rightBarButtonItem(), shelf->editButton());
    EXPECT_EQ(shelf->navigationItem().leftBarButtonItem(), shelf->listtypeButton());
    EXPECT_EQ(listed().size(), 3u);
}

TEST_F(BookshelfScreenTest, TheToolbarHoldsTheTabsOfEachDevice) {
    struct Case {
        host::DeviceKind device;
        std::vector<const char*> items;  // "tab", "flex", "5"
    };
    for (const Case& c :
         {Case{host::DeviceKind::Phone, {"tab", "flex", "tab", "flex", "tab", "flex", "tab", "flex", "tab"}},
          Case{host::DeviceKind::Tablet, {"flex", "tab", "5", "tab", "5", "tab", "5", "tab", "5", "tab", "5", "tab"}}}) {
        open({.device = c.device});
        const auto& items = shelf->toolbarItems();
        ASSERT_EQ(items.size(), c.items.size());
        for (std::size_t i = 0; i < items.size(); ++i) {
            const std::string kind = c.items[i];
            if (kind == "flex")
                EXPECT_TRUE(items[i]->isFlexibleSpace()) << i;
            else if (kind == "5")
                EXPECT_EQ(items[i]->width(), 5) << i;
            else
                EXPECT_TRUE(items[i]->customView()) << i;
        }
        // The tablet's group sits at the right end; Home is its last button.
        auto& toolbar = navigation->toolbar();
        EXPECT_TRUE(toolbar.viewForItem(shelf->homeButton().get()) || c.device == host::DeviceKind::Phone);
        if (c.device == host::DeviceKind::Tablet) {
            EXPECT_GT(onScreen(*shelf->homeButton()->customView()).maxX(), 768 - 12);
        }
        // Every tab is on; one whose screen is not installed does nothing when tapped.
        for (std::size_t i = 0; i < 6; ++i) EXPECT_TRUE(shelf->tabItems()[i]->isEnabled()) << i;
        tapTab(kBookmarksTab);
        host->advance(1);
        EXPECT_FALSE(navigation->modalViewController());
        close();
    }
}

// With the screens behind the tabs: modal screens on a phone (the folder tree kept), popovers on
// a tablet, one at a time; the choices come back to the shelf.
TEST_F(BookshelfScreenTest, TabsOpenTheirScreensAndTheChoicesComeBack) {
    FakeScreens fakes;
    BookshelfViewController::setTabScreens(fakes.screens());
    books("", 2);
    books("Comics", 1);
    open();
    for (std::size_t i = 0; i < 5; ++i) EXPECT_TRUE(shelf->tabItems()[i]->isEnabled()) << i;
    tapTab(kBookshelvesTab);
    host->advance(1);
    // Presented through the navigation controller, the outermost container.
    ASSERT_TRUE(navigation->modalViewController());
    EXPECT_EQ(navigation->modalViewController(), shelf->folderSelectorViewController().get());
    shelf->folderSelectorViewControllerOnSelect(navigation->modalViewController(), "/Comics");
    host->advance(1);
    EXPECT_FALSE(navigation->modalViewController());
    EXPECT_EQ(shelf->getCurrentDir(), docs("Comics"));
    tapTab(kBookshelvesTab);
    host->advance(1);
    EXPECT_EQ(fakes.made, std::vector<std::string>{"Bookshelves"}) << "the folder tree is kept";
    ASSERT_TRUE(navigation->modalViewController());
    navigation->dismissModalViewController(false);
    host->advance(1);
    // Settings and the web-site list as modal screens.
    tapTab(kSettingsTab);
    host->advance(1);
    auto* settings = dynamic_cast<ui::NavigationController*>(navigation->modalViewController());
    ASSERT_TRUE(settings);
    EXPECT_TRUE(dynamic_cast<korvane::SettingsViewController*>(settings->topViewController()));
    navigation->dismissModalViewController(false);
    host->advance(1);
    tapTab(kWebTab);
    host->advance(1);
    auto* sites = dynamic_cast<ui::NavigationController*>(navigation->modalViewController());
    ASSERT_TRUE(sites);
    auto* list = dynamic_cast<korvane::WebServicesViewController*>(sites->topViewController());
    ASSERT_TRUE(list);
    fnd::Dictionary site;
    site["url"] = fnd::Value(std::string("https://books.example/"));
    shelf->webServicesDelegateDidSelectService(*list, site);
    host->advance(1);
    EXPECT_FALSE(navigation->modalViewController()) << "the list closes before the browser opens";
    EXPECT_EQ(fakes.browsed.back(), "https://books.example/");
    // History: a web page goes to the browser, a book to the reader at its page.
    auto web = korvane::RecentProperty::initWithURL("https://example.org/", std::nullopt, fnd::Date());
    shelf->recentBooksViewControllerOnSelectContent(nullptr, *web);
    EXPECT_EQ(fakes.browsed.back(), "https://example.org/");
    auto book = korvane::RecentProperty::initWithPath("/Book 02.cbz", 7, fnd::Date());
    shelf->recentBooksViewControllerOnSelectContent(nullptr, *book);
    EXPECT_EQ(opened, std::vector<std::string>{docs("Book 02.cbz") + "#7"});
    close();

    open({.device = host::DeviceKind::Tablet});
    fakes.made.clear();
    tapTab(kBookmarksTab);
    host->advance(1);
    ASSERT_TRUE(shelf->popover(BookshelfViewController::kTabBookmarks));
    EXPECT_TRUE(shelf->popover(BookshelfViewController::kTabBookmarks)->isPopoverVisible());
    EXPECT_EQ(shelf->popover(BookshelfViewController::kTabBookmarks)->popoverArrowDirection(),
              ui::kPopoverArrowDirectionDown);
    tapTab(kRecentsTab);
    host->advance(1);
    EXPECT_FALSE(shelf->popover(BookshelfViewController::kTabBookmarks)->isPopoverVisible()) << "one at a time";
    EXPECT_TRUE(shelf->popover(BookshelfViewController::kTabRecents)->isPopoverVisible());
    tapTab(kBookmarksTab);
    host->advance(1);
    EXPECT_EQ(fakes.made, (std::vector<std::string>{"Bookmarks popover", "Recents popover"})) << "popovers are kept";
    // Settings and the web-site list in their own popovers.
    auto topOf = [&](int tab) -> ui::ViewController* {
        ui::PopoverController* p = shelf->popover(tab);
        auto* nav = p ? dynamic_cast<ui::NavigationController*>(p->contentViewController().get()) : nullptr;
        return nav ? nav->topViewController() : nullptr;
    };
    tapTab(kSettingsTab);
    host->advance(1);
    EXPECT_TRUE(dynamic_cast<korvane::SettingsViewController*>(topOf(BookshelfViewController::kTabSettings)));
    EXPECT_TRUE(shelf->popover(BookshelfViewController::kTabSettings)->isPopoverVisible());
    EXPECT_FALSE(shelf->popover(BookshelfViewController::kTabBookmarks)->isPopoverVisible());
    tapTab(kWebTab);
    host->advance(1);
    auto* sitesList = dynamic_cast<korvane::WebServicesViewController*>(topOf(BookshelfViewController::kTabWeb));
    ASSERT_TRUE(sitesList);
    EXPECT_TRUE(shelf->popover(BookshelfViewController::kTabWeb)->isPopoverVisible());
    fnd::Dictionary chosen;
    chosen["url"] = fnd::Value(std::string("https://books.example/"));
    shelf->webServicesDelegateDidSelectService(*sitesList, chosen);
    host->advance(1);
    EXPECT_FALSE(shelf->popover(BookshelfViewController::kTabWeb)->isPopoverVisible());
    EXPECT_EQ(fakes.browsed.back(), "https://books.example/");
    // The folder tree's popover closes when a folder is chosen.
    shelf->onBookshelves();
    host->advance(1);
    shelf->folderSelectorViewControllerOnSelect(nullptr, "/Comics");
    host->advance(1);
    EXPECT_FALSE(shelf->popover(BookshelfViewController::kTabBookshelves)->isPopoverVisible());
    EXPECT_EQ(shelf->getCurrentDir(), docs("Comics"));
}

// Coming back to the browser through the Web tab shows the page it showed: a book saved from
// that page is neither fetched nor offered again, and the address stays the page's.
TEST_F(BookshelfScreenTest, TheWebTabReopensThePageNotTheBookSavedFromIt) {
    std::string why;
    if (!ui::WebView::isEngineAvailable(&why)) GTEST_SKIP() << "no web engine here: " << why;
    kvtest::HttpTestServer server;
    kvtest::HttpReply shop;
    shop.contentType = "text/html; charset=utf-8";
    shop.body = "<html><head><title>Free comics</title><style>body{margin:0}a{display:block;height:60px}</style>"
                "</head><body><a href='/files/comic.cbz'>a comic</a></body></html>";
    server.on("/shop", shop);
    kvtest::HttpReply comic;
    comic.contentType = "application/zip";
    comic.body = "PK\x03\x04 a small comic";
    server.on("/files/comic.cbz", comic);
    korvane::WebServicesViewController::resetWebsitesForTesting();
    kvtest::writeFile(korvane::WebServicesViewController::getWebsitesFilePath(),
                      "<websites><website id='shop'><localize id='en'><name>Shop</name><url>" + server.url("/shop") +
                          "</url></localize></website></websites>");
    korvane::WebBrowserViewController::resetForTesting();
    korvane::RecentsData::resetDefaultRecentsDataForTesting();
    open();
    auto tapWebTab = [&] {
        tapTab(kWebTab);
        host->advance(1);
    };
    auto chooseFirstSite = [&](ui::ViewController* presented) {
        auto* nav = dynamic_cast<ui::NavigationController*>(presented);
        auto* list = nav ? dynamic_cast<korvane::WebServicesViewController*>(nav->topViewController()) : nullptr;
        ASSERT_TRUE(list);
        auto row = list->tableView().cellForRowAtIndexPath(ui::IndexPath::forRow(0, 0));
        ASSERT_TRUE(row);
        host->tap(centre(onScreen(*row)));
        host->advance(1);
    };
    auto alertTitled = [](const std::string& title) {
        auto a = ui::AlertView::frontAlert();
        return a && a->title() == title ? a : nullptr;
    };
    tapWebTab();
    chooseFirstSite(navigation->modalViewController());
    auto browser = korvane::WebBrowserViewController::sharedBrowser();
    ASSERT_TRUE(browser && browser->navigationController());
    chooseFirstSite(browser->navigationController()->modalViewController());
    // The frames go on while the page loads and while the link's tap is answered.
    auto frames = [&](const std::function<bool()>& done) {
        return shelftest::runMainUntil([&] {
            host->advance(0.02);
            return done();
        });
    };
    ASSERT_TRUE(frames([&] {
        return browser->titleLabel()->text() == "Free comics" && browser->webView()->request() &&
               !browser->webView()->isLoading();
    }));
    host->advance(0.5);
    const gfx::Rect web = browser->webView()->convertRectTo(browser->webView()->bounds(), nullptr);
    host->tap(Point(100, web.origin.y + 30));
    ASSERT_TRUE(frames([&] { return alertTitled("Download File") != nullptr; }));
    alertTitled("Download File")->pressButton(0);
    ASSERT_TRUE(frames([&] { return fs::exists(docs("comic.cbz")); }));
    host->advance(1);
    const std::size_t fetches = server.requestsFor("/files/comic.cbz").size();
    host->tap(centre(onScreen(*browser->closeButton()->customView())));
    host->advance(1);
    ASSERT_EQ(navigation->modalViewController(), nullptr);

    tapWebTab();
    ASSERT_EQ(korvane::WebBrowserViewController::sharedBrowser(), browser);
    EXPECT_EQ(browser->URL()->absoluteString(), server.url("/shop"));
    EXPECT_EQ(browser->addressTextField()->text(), server.url("/shop"));
    frames([&] { return !browser->webView()->isLoading(); });
    host->advance(1);
    EXPECT_EQ(alertTitled("Download File"), nullptr) << "the saved book was offered again";
    EXPECT_EQ(server.requestsFor("/files/comic.cbz").size(), fetches) << "the saved book was fetched again";
    EXPECT_FALSE(fs::exists(docs("comic - 1.cbz")));
    ui::AlertView::dismissAll();
    navigation->dismissModalViewController(false);
    host->advance(1);
    korvane::WebBrowserViewController::resetForTesting();
}

// Settings → Support shows the help page alone, on both devices: no site list comes over it.
TEST_F(BookshelfScreenTest, SupportShowsTheHelpPageWithoutTheSiteList) {
    std::string why;
    if (!ui::WebView::isEngineAvailable(&why)) GTEST_SKIP() << "no web engine here: " << why;
    for (auto device : {host::DeviceKind::Phone, host::DeviceKind::Tablet}) {
        SCOPED_TRACE(device == host::DeviceKind::Phone ? "phone" : "tablet");
        korvane::WebBrowserViewController::resetForTesting();
        open({.device = device});
        tapTab(kSettingsTab);
        host->advance(1);
        korvane::SettingsViewController* settings = nullptr;
        if (auto* popover = shelf->popover(BookshelfViewController::kTabSettings)) {
            auto* nav = dynamic_cast<ui::NavigationController*>(popover->contentViewController().get());
            settings = nav ? dynamic_cast<korvane::SettingsViewController*>(nav->topViewController()) : nullptr;
        } else if (auto* nav = dynamic_cast<ui::NavigationController*>(navigation->modalViewController())) {
            settings = dynamic_cast<korvane::SettingsViewController*>(nav->topViewController());
        }
        ASSERT_TRUE(settings);
        const ui::IndexPath support = ui::IndexPath::forRow(1, 3);
        settings->tableView()->scrollToRowAtIndexPath(support, ui::TableViewScrollPosition::Middle, false);
        host->advance(0.5);
        auto row = settings->tableView()->cellForRowAtIndexPath(support);
        ASSERT_TRUE(row);
        host->tap(centre(onScreen(*row)));
        host->advance(1);
        auto browser = korvane::WebBrowserViewController::sharedBrowser();
        ASSERT_TRUE(browser && browser->navigationController());
        host->advance(1);
        EXPECT_EQ(browser->navigationController()->modalViewController(), nullptr) << "the site list came up";
        EXPECT_TRUE(browser->view()->window()) << "the help page is on the screen";
        ui::AlertView::dismissAll();
        close();
    }
    korvane::WebBrowserViewController::resetForTesting();
}

// Settings → Support on a phone opens the browser over the settings with the shelf as its
// owner: a book picked from the browser's history opens.
TEST_F(BookshelfScreenTest, TheHelpPagesBrowserHandsBooksToTheShelf) {
    std::string why;
    if (!ui::WebView::isEngineAvailable(&why)) GTEST_SKIP() << "no web engine here: " << why;
    books("", 2);
    open();
    auto settings = std::make_shared<korvane::SettingsViewController>();
    settings->presentFromController(*shelf);
    host->advance(1);
    korvane::WebBrowserViewController::resetForTesting();
    korvane::SettingsConnections::openHelpPage(settings.get(), "about:blank", false);
    host->advance(1);
    auto browser = korvane::WebBrowserViewController::sharedBrowser();
    ASSERT_TRUE(browser);
    EXPECT_EQ(browser->delegate(), static_cast<korvane::WebBrowserViewDelegate*>(shelf.get()));
    auto book = korvane::RecentProperty::initWithPath("/Book 02.cbz", 3, fnd::Date());
    browser->recentBooksViewControllerOnSelectContent(*book);
    host->advance(1);
    EXPECT_EQ(opened, std::vector<std::string>{docs("Book 02.cbz") + "#3"});
    navigation->dismissModalViewController(false);
    host->advance(1);
    korvane::WebBrowserViewController::resetForTesting();
}

// The shelf's Web tab: a site chosen there opens the browser, whose every opening brings the
// site list up over it. Choosing a site in that list closes it on both devices; on a tablet the
// list is a sheet, which a tap beside it does not close, so it has a Close button.
TEST_F(BookshelfScreenTest, TheSiteListOverTheBrowserClosesWhenASiteIsChosen) {
    std::string why;
    if (!ui::WebView::isEngineAvailable(&why)) GTEST_SKIP() << "no web engine here: " << why;
    korvane::WebServicesViewController::resetWebsitesForTesting();
    kvtest::writeFile(korvane::WebServicesViewController::getWebsitesFilePath(),
                      "<websites><website id='blank'><localize id='en'><name>Blank</name><url>about:blank</url>"
                      "</localize></website></websites>");
    auto topOf = [](ui::ViewController* presented) -> korvane::WebServicesViewController* {
        auto* nav = dynamic_cast<ui::NavigationController*>(presented);
        return nav ? dynamic_cast<korvane::WebServicesViewController*>(nav->topViewController()) : nullptr;
    };
    auto choose = [&](korvane::WebServicesViewController& list) {
        auto row = list.tableView().cellForRowAtIndexPath(ui::IndexPath::forRow(0, 0));
        ASSERT_TRUE(row);
        host->tap(centre(onScreen(*row)));
        host->advance(1);
    };
    for (auto device : {host::DeviceKind::Phone, host::DeviceKind::Tablet}) {
        SCOPED_TRACE(device == host::DeviceKind::Phone ? "phone" : "tablet");
        korvane::WebBrowserViewController::resetForTesting();
        korvane::RecentsData::resetDefaultRecentsDataForTesting();
        open({.device = device});
        tapTab(kWebTab);
        host->advance(1);
        auto* shelfList = device == host::DeviceKind::Phone
                              ? topOf(navigation->modalViewController())
                              : topOf(shelf->popover(BookshelfViewController::kTabWeb)->contentViewController().get());
        ASSERT_TRUE(shelfList);
        choose(*shelfList);
        auto browser = korvane::WebBrowserViewController::sharedBrowser();
        ASSERT_TRUE(browser);
        ASSERT_TRUE(browser->navigationController());
        auto* overBrowser = topOf(browser->navigationController()->modalViewController());
        ASSERT_TRUE(overBrowser) << "every opening brings the site list up";
        EXPECT_TRUE(overBrowser->buttonClose()) << "a way out of the list";
        choose(*overBrowser);
        EXPECT_EQ(browser->navigationController()->modalViewController(), nullptr) << "the list stayed";
        EXPECT_EQ(browser->URL()->absoluteString(), "about:blank");
        // Opened again from the browser's own button, the list closes with its Close button.
        browser->setCurrentTab(0);
        host->advance(1);
        overBrowser = topOf(browser->navigationController()->modalViewController());
        ASSERT_TRUE(overBrowser && overBrowser->buttonClose());
        overBrowser->buttonClose()->press();
        host->advance(1);
        EXPECT_EQ(browser->navigationController()->modalViewController(), nullptr);
        navigation->dismissModalViewController(false);
        host->advance(1);
        close();
    }
    korvane::WebBrowserViewController::resetForTesting();
}

}  // namespace
}  // namespace bookshelfviewcontrollertest
