// The toolbar's tabs: the screens they open (modally on a phone, in popovers on a tablet), the
// choices those screens report back, and Home.
#include "core/BookmarkNode.h"
#include "core/ContentInfo.h"
#include "core/DeviceUtils.h"
#include "core/KorvaneAppDelegate.h"
#include "core/PathUtils.h"
#include "core/RecentProperty.h"
#include "core/RecentsData.h"
#include "fnd/Log.h"
#include "fnd/URL.h"
#include "online/WebBrowserViewController.h"
#include "online/WebServicesPopoverController.h"
#include "online/WebServicesViewController.h"
#include "settings/SettingsPopoverController.h"
#include "settings/SettingsViewController.h"
#include "shelf/BookshelfFolderListViewController.h"
#include "shelf/BookshelfViewController.h"
#include "shelf/ShelfPathUtils.h"
#include "ui/BarButtonItem.h"

namespace korvane {

namespace {

// One set of tab screen makers is shared by every shelf controller. It is allocated once and never
// deleted, so it stays valid even during static destruction.
BookshelfViewController::TabScreens& screens() {
    static auto* s = new BookshelfViewController::TabScreens;
    return *s;
}

}  // namespace

void BookshelfViewController::setTabScreens(TabScreens tabScreens) {
    // Replacing the makers does not affect popovers or a folder tree that were already made; those
    // keep the screens they were built with.
    screens() = std::move(tabScreens);
}

const BookshelfViewController::TabScreens& BookshelfViewController::tabScreens() { return screens(); }

// Gives no popover for an unknown tab, or for one whose popover has not been made yet.
ui::PopoverController* BookshelfViewController::popover(int tab) const {
    switch (tab) {
        case kTabBookshelves: return popoverShelvesList_.get();
        case kTabWeb: return popoverWeb_.get();
        case kTabBookmarks: return popoverBookmarks_.get();
        case kTabRecents: return popoverRecents_.get();
        case kTabSettings: return popoverSettings_.get();
        default: return nullptr;
    }
}

void BookshelfViewController::dismissAllPopovers(bool animated) {
    // Only popovers already made are dismissed. They are kept, so their next showing reuses them.
    for (const auto* p : {&popoverShelvesList_, &popoverRecents_, &popoverBookmarks_, &popoverWeb_, &popoverSettings_})
        if (*p) (*p)->dismissPopoverAnimated(animated);
}

namespace {

// Only the bookshelves, bookmarks and recents tabs take their screens from the shared makers; any
// other tab gets no maker. Call sites pass false to get a modal screen and true to get popover
// content.
const std::function<std::shared_ptr<ui::ViewController>(BookshelfViewController&, bool)>* makerOf(int tab) {
    const auto& s = screens();
    switch (tab) {
        case BookshelfViewController::kTabBookshelves: return &s.bookshelves;
        case BookshelfViewController::kTabBookmarks: return &s.bookmarks;
        case BookshelfViewController::kTabRecents: return &s.recents;
        default: return nullptr;
    }
}

}  // namespace

void BookshelfViewController::setCurrentTab(int tab) {
    // On a phone, the web and settings screens are made fresh on each tap and present themselves.
    // The other tabs do nothing until a maker is set.
    if (tab == kTabWeb) {
        std::make_shared<WebServicesViewController>(this)->presentFromController(*this);
        return;
    }
    if (tab == kTabSettings) {
        std::make_shared<SettingsViewController>()->presentFromController(*this);
        return;
    }
    const auto* maker = makerOf(tab);
    if (!maker || !*maker) return;
    if (tab == kTabBookshelves) {
        // The folder tree is made once and kept.
        if (!folderSelector_) folderSelector_ = (*maker)(*this, false);
        if (folderSelector_) presentModalViewController(folderSelector_, true);
        return;
    }
    // The bookmarks and recents screens are made anew on each tap.
    if (auto screen = (*maker)(*this, false)) presentModalViewController(screen, true);
}

// Tablet: closes the open popovers, makes the tab's popover at its first use and shows it above
// the tab's button.
void BookshelfViewController::presentTab(int tab, ui::BarButtonItem* anchor) {
    dismissAllPopovers(true);
    std::shared_ptr<ui::PopoverController>* field = nullptr;
    switch (tab) {
        case kTabBookshelves: field = &popoverShelvesList_; break;
        case kTabWeb: field = &popoverWeb_; break;
        case kTabBookmarks: field = &popoverBookmarks_; break;
        case kTabRecents: field = &popoverRecents_; break;
        case kTabSettings: field = &popoverSettings_; break;
        default: return;
    }
    // A popover is made only at its tab's first use, and its delegate is set then. The bookmarks
    // and recents tabs prefer their own popover makers; otherwise the modal-style screen is made
    // with true and wrapped. If making fails the field stays empty, so the next tap tries again.
    if (!*field) {
        if (tab == kTabWeb) {
            *field = WebServicesPopoverController::make(this);
        } else if (tab == kTabSettings) {
            *field = SettingsPopoverController::make();
        } else if (tab == kTabBookmarks && screens().bookmarksPopover) {
            *field = screens().bookmarksPopover(*this);
        } else if (tab == kTabRecents && screens().recentsPopover) {
            *field = screens().recentsPopover(*this);
        } else {
            const auto* maker = makerOf(tab);
            if (!maker || !*maker) return;
            auto content = (*maker)(*this, true);
            if (!content) return;
            *field = ui::PopoverController::make(content);
            // Shared with the phone path, so both show the same folder tree once it exists.
            if (tab == kTabBookshelves) folderSelector_ = content;
        }
        if (!*field) return;
        (*field)->setDelegate(this);
    }
    // Without a button to anchor to, the popover is made but not shown.
    if (anchor) (*field)->presentPopoverFromBarButtonItem(*anchor, ui::kPopoverArrowDirectionDown, true);
}

void BookshelfViewController::onBookshelves() {
    if (isTablet())
        presentTab(kTabBookshelves, bookshelvesButton_.get());
    else
        setCurrentTab(kTabBookshelves);
}

void BookshelfViewController::onRecents() {
    if (isTablet())
        presentTab(kTabRecents, recentsButton_.get());
    else
        setCurrentTab(kTabRecents);
}

void BookshelfViewController::onBookmarks() {
    if (isTablet())
        presentTab(kTabBookmarks, bookmarksButton_.get());
    else
        setCurrentTab(kTabBookmarks);
}

void BookshelfViewController::onWeb() {
    // On a tablet the open popovers close first, so a reopened browser is not left under one.
    if (isTablet()) dismissAllPopovers(true);
    // The page of this run's browser, when it showed one; else the list of sites.
    if (auto page = WebBrowserViewController::pageToReopen()) {
        openBrowser(page);
        return;
    }
    if (isTablet())
        presentTab(kTabWeb, webButton_.get());
    else
        setCurrentTab(kTabWeb);
}

void BookshelfViewController::onSettings() {
    if (isTablet())
        presentTab(kTabSettings, settingsButton_.get());
    else
        setCurrentTab(kTabSettings);
}

void BookshelfViewController::onHome() {
    dismissAllPopovers(true);
    // Away from the documents folder, Home goes there. Already there, it relists whichever listing
    // is visible: the detail list in list mode, otherwise the cover shelf.
    if (!isSamePath(getCurrentDir(), getDocumentsPath())) {
        setCurrentDir(getDocumentsPath());
    } else if (listType_ == kListTypeList && detailList_) {
        detailList_->reload();
    } else {
        reload();
    }
}

void BookshelfViewController::goHome() {
    // Unlike onHome, this closes the reader, forgets the last book, and resets the folder even
    // when it is already the documents folder.
    KorvaneAppDelegate::closeReader();
    lastOpenedItemPath_.reset();
    setCurrentDir(getDocumentsPath());
}

// ---- the choices of the screens behind the tabs ----

void BookshelfViewController::closeChooser(ui::ViewController* chooser, int tab, bool animated) {
    // On a tablet the tab's popover closes and the chooser is not used. On a phone the chooser's
    // own modal screen is dismissed, and a null chooser closes nothing.
    if (isTablet()) {
        if (ui::PopoverController* p = popover(tab)) p->dismissPopoverAnimated(animated);
    } else if (chooser) {
        chooser->dismissModalViewController(animated);
    }
}

void BookshelfViewController::folderSelectorViewControllerOnSelect(ui::ViewController* chooser,
                                                                   const std::string& relativePath) {
    auto path = libraryPathFromRelative(relativePath);
    // The chooser closes before the path is checked, so a choice outside the library still closes
    // it.
    closeChooser(chooser, kTabBookshelves, true);
    if (!path) {
        fnd::logLine("Bookshelf: a folder outside the library was chosen; ignored");
        return;
    }
    setTitleOnNavigationBar(getFolderDisplayName(*path));
    setCurrentDir(*path);
}

void BookshelfViewController::recentBooksViewControllerOnSelectContent(ui::ViewController* chooser,
                                                                       const RecentProperty& entry) {
    // Closing is animated only on a tablet. After a book is chosen the recents popover is thrown
    // away, so the next use builds a fresh one, while a web entry leaves it in place.
    closeChooser(chooser, kTabRecents, isTablet());
    if (entry.recentType() == RecentProperty::RecentTypeWeb) {
        openBrowser(entry.url());
        return;
    }
    if (popoverRecents_) popoverRecents_->dismissPopoverAnimated(true);
    popoverRecents_.reset();
    openEntry(entry.path(), entry.page());
}

void BookshelfViewController::bookmarksViewControllerOnSelectContent(ui::ViewController* chooser,
                                                                     const BookmarkNode& node) {
    // Web bookmarks open in the browser. Page bookmarks close the browser first and then open the
    // book; a missing path becomes an empty one, which openEntry refuses. Other node types only
    // close the chooser.
    closeChooser(chooser, kTabBookmarks, isTablet());
    if (node.nodeType() == BookmarkNode::BookmarkNodeTypeWeb) {
        openBrowser(node.URL());
    } else if (node.nodeType() == BookmarkNode::BookmarkNodeTypePage) {
        closeBrowser();
        openEntry(node.path().value_or(""), node.page());
    }
}

void BookshelfViewController::webServicesDelegateDidSelectService(WebServicesViewController& list,
                                                                  const fnd::Dictionary& site) {
    closeChooser(&list, kTabWeb, false);
    std::optional<std::string> url;
    // A missing, non-string or empty "url" leaves the address empty, and the browser is still
    // opened.
    if (auto it = site.find("url"); it != site.end())
        if (const std::string* text = it->second.string(); text && !text->empty()) url = *text;
    openBrowser(url);
}

void BookshelfViewController::openBrowser(const std::optional<std::string>& url, bool withSiteList) {
    // A browser opener set among the tab makers takes the place of the built-in modal browser.
    if (const auto& open = screens().openBrowser) {
        open(*this, url);
        return;
    }
    // An address that does not parse is handed on as none.
    WebBrowserViewController::presentModalBrowser(*this, url ? fnd::URL::parse(*url) : std::nullopt, this,
                                                  withSiteList);
}

void BookshelfViewController::browserViewDelegateOnSelectContent(WebBrowserViewController&,
                                                                 const std::string& relativePath, int page) {
    openEntry(relativePath, page);
}

void BookshelfViewController::openEntry(const std::string& relativePath, std::optional<int> page) {
    auto path = libraryPathFromRelative(relativePath);
    // Both an empty relative path and one that does not resolve into the library are refused. The
    // page may be absent.
    if (!path || relativePath.empty()) {
        fnd::logLine("Bookshelf: a book outside the library was chosen; ignored");
        return;
    }
    KorvaneAppDelegate::openContent(this, ContentInfo::initWithPath(*path), page);
}

}  // namespace korvane
