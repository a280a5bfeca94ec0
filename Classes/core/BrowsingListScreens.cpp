/*
 * Installs the factories that build the recent-books and bookmarks lists for the bookshelf's tabs,
 * for the reader's switch between its table of contents and its bookmark list, and for the in-app
 * browser's buttons. Two delegate objects that live for the whole process stand between the lists
 * and their openers. The shelf delegate looks up the current bookshelf on each call, and the
 * browser delegate looks up the shared browser. So a choice made after that screen is gone is
 * dropped, and a bookmark-node request answers nullptr. The factories only act once
 * installBrowsingListScreens has stored them; a later call overwrites them with equal closures.
 */
#include "core/BrowsingListScreens.h"

#include <memory>

#include "core/BookmarkNode.h"
#include "core/DeviceUtils.h"
#include "online/WebBrowserViewController.h"
#include "reader/TOCViewController.h"
#include "reader/TOCViewDelegate.h"
#include "shelf/BookmarksBooksViewController.h"
#include "shelf/BookmarksViewDelegate.h"
#include "shelf/BookshelfViewController.h"
#include "shelf/RecentBooksPopoverController.h"
#include "shelf/RecentBooksViewController.h"
#include "shelf/RecentBooksViewDelegate.h"
#include "ui/NavigationController.h"

namespace korvane {
namespace {

// The main screen's side: choices go to the one main screen while it lives.
class ShelfListsDelegate : public RecentBooksViewDelegate, public BookmarksViewDelegate {
public:
    // The shelf is looked up on every call instead of being kept, so the delegate never refers to
    // a shelf that no longer exists.
    void recentBooksViewControllerOnSelectContent(RecentBooksViewController& list, const RecentProperty& entry) override {
        if (BookshelfViewController* shelf = BookshelfViewController::get())
            shelf->recentBooksViewControllerOnSelectContent(&list, entry);
    }
    void bookmarksViewControllerOnSelectContent(BookmarksBooksViewController& list, const BookmarkNode& node) override {
        if (BookshelfViewController* shelf = BookshelfViewController::get())
            shelf->bookmarksViewControllerOnSelectContent(&list, node);
    }
    // nullptr when no bookshelf exists, so the list gets no node to show.
    std::shared_ptr<BookmarkNode> bookmarksBookmarkNode() override {
        BookshelfViewController* shelf = BookshelfViewController::get();
        return shelf ? shelf->bookmarksBookmarkNode() : nullptr;
    }
};

// The in-app browser's side: there is one browser per process.
class BrowserListsDelegate : public RecentBooksViewDelegate, public BookmarksViewDelegate {
public:
    // The list argument is not passed on: the browser's operations take only the chosen entry or
    // node.
    void recentBooksViewControllerOnSelectContent(RecentBooksViewController&, const RecentProperty& entry) override {
        if (auto browser = WebBrowserViewController::sharedBrowser()) browser->recentBooksViewControllerOnSelectContent(entry);
    }
    void bookmarksViewControllerOnSelectContent(BookmarksBooksViewController&, const BookmarkNode& node) override {
        if (auto browser = WebBrowserViewController::sharedBrowser()) browser->bookmarksViewControllerOnSelectContent(node);
    }
    std::shared_ptr<BookmarkNode> bookmarksBookmarkNode() override {
        auto browser = WebBrowserViewController::sharedBrowser();
        return browser ? browser->bookmarksBookmarkNode() : nullptr;
    }
};

ShelfListsDelegate& shelfDelegate() {
    static auto* d = new ShelfListsDelegate;  // lives until the process ends, as the screens may
    return *d;
}

BrowserListsDelegate& browserDelegate() {
    // As with the shelf delegate, the lists keep only its address, so the object is never freed.
    static auto* d = new BrowserListsDelegate;
    return *d;
}

// The list in a navigation controller; for a popover, sized to the list.
std::shared_ptr<ui::ViewController> inNavigation(const std::shared_ptr<ui::ViewController>& list, bool popover) {
    auto navigation = std::make_shared<ui::NavigationController>(list);
    if (popover) {
        // Called only to build the list's view, so the popover size read next comes from the built
        // list.
        list->view();
        navigation->setContentSizeForViewInPopover(list->contentSizeForViewInPopover());
    } else if (isTablet()) {
        navigation->setModalPresentationStyle(ui::ModalPresentationStyle::FormSheet);
    }
    return navigation;
}

}  // namespace

void installBrowsingListScreens() {
    // The current tab screens are copied, four entries are replaced and the set is stored back, so
    // entries not named here keep their values.
    BookshelfViewController::TabScreens tabs = BookshelfViewController::tabScreens();
    tabs.recents = [](BookshelfViewController&, bool popover) {
        auto list = std::make_shared<RecentBooksViewController>(&shelfDelegate());
        // The recents list takes its popover size from its view's bounds before inNavigation
        // copies that size to the navigation controller.
        if (popover) list->setContentSizeForViewInPopover(list->view()->bounds().size);
        return inNavigation(list, popover);
    };
    tabs.bookmarks = [](BookshelfViewController&, bool popover) {
        auto list = std::make_shared<BookmarksBooksViewController>(&shelfDelegate(), nullptr, false, false);
        return inNavigation(list, popover);
    };
    tabs.recentsPopover = [](BookshelfViewController&) -> std::shared_ptr<ui::PopoverController> {
        return RecentBooksPopoverController::make(&shelfDelegate());
    };
    tabs.bookmarksPopover = [](BookshelfViewController&) -> std::shared_ptr<ui::PopoverController> {
        return BookmarksBooksPopoverController::make(&shelfDelegate(), std::nullopt, false, false);
    };
    BookshelfViewController::setTabScreens(std::move(tabs));

    // The reader's table of contents and its bookmark list switch to each other; the reading
    // screen is the delegate of both.
    TOCViewController::setBookmarkListMaker([](TOCViewDelegate* delegate) -> std::shared_ptr<ui::ViewController> {
        // The cast is null when the reading screen's delegate is not also a BookmarksViewDelegate,
        // and the bookmark list is then made with a null delegate.
        auto* receiver = dynamic_cast<BookmarksViewDelegate*>(delegate);
        return std::make_shared<BookmarksBooksViewController>(receiver, nullptr, true, true);
    });
    BookmarksBooksViewController::setTOCScreenMaker(
        [](const std::string& path, BookmarksViewDelegate* delegate) -> std::shared_ptr<ui::ViewController> {
            return std::make_shared<TOCViewController>(path, dynamic_cast<TOCViewDelegate*>(delegate));
        });

    // The browser's hooks use the browser delegate, so choices made in these lists go to the
    // shared browser and not to the shelf.
    WebBrowserListScreens& browser = WebBrowserListScreens::shared();
    browser.presentBookmarks = [](WebBrowserViewController& b) {
        std::make_shared<BookmarksBooksViewController>(&browserDelegate(), nullptr, true, false)->presentFromController(b);
    };
    browser.presentHistory = [](WebBrowserViewController& b) {
        std::make_shared<RecentBooksViewController>(&browserDelegate())->presentFromController(b);
    };
    browser.makeBookmarksPopover = [](WebBrowserViewController&) -> std::shared_ptr<ui::PopoverController> {
        return BookmarksBooksPopoverController::make(&browserDelegate(), std::nullopt, true, false);
    };
    browser.makeHistoryPopover = [](WebBrowserViewController&) -> std::shared_ptr<ui::PopoverController> {
        return RecentBooksPopoverController::make(&browserDelegate());
    };
}

}  // namespace korvane
