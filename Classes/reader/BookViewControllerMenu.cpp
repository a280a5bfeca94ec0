// The reading screen's overlay menu and what the screens opened from it hand back, the search
// hits marked on the pages, and the panels at either end of the book.
#include <algorithm>
#include <cmath>

#include "core/ContentInfo.h"
#include "core/DeviceUtils.h"
#include "core/PathUtils.h"
#include "core/Preferences.h"
#include "core/RecentProperty.h"
#include "dialogs/AlertUtils.h"
#include "fnd/Localization.h"
#include "fnd/Log.h"
#include "fnd/RunLoop.h"
#include "fnd/URL.h"
#include "engine/AsyncImageView.h"
#include "online/WebBrowserViewController.h"
#include "online/WebServicesViewController.h"
#include "reader/BookViewController.h"
#include "reader/CanvasView.h"
#include "reader/NoteMenu.h"
#include "reader/PageHUD.h"
#include "reader/PageTrayView.h"
#include "reader/SearchViewController.h"
#include "reader/TOCViewController.h"
#include "reader/TouchDetectionScrollView.h"
#include "shelf/BookmarksBooksViewController.h"
#include "shelf/BookshelfFolderListViewController.h"
#include "shelf/RecentBooksViewController.h"
#include "ui/NavigationController.h"

namespace korvane {

namespace {

// Delay handed to performAfterDelay, after which an end-of-book panel closes itself unless it was
// closed sooner.
constexpr double kPageMenuAutoClose = 2.5;
// Length of the fade given to ui::View::animate when an end-of-book panel closes with animation.
constexpr double kPageMenuFade = 0.2;

// On a phone the screen that reported is taken away first: popped when it lies on the reading
// screen's own stack, else dismissed.
void takeAwayChooser(BookViewController& reader, ui::ViewController* chooser, bool animated) {
    // On a tablet the chooser is left where it is, and a null chooser leaves nothing to take away.
    if (isTablet() || !chooser) return;
    // The chooser counts as the reader's own when it shares the reader's navigation controller.
    ui::NavigationController* own = reader.navigationController();
    if (own && chooser->navigationController() == own) {
        // Popping back to the reader removes every screen pushed above it, not only the chooser.
        own->popToViewController(&reader, animated);
        return;
    }
    // A chooser that neither was presented nor sits in a presented navigation controller is left
    // in place.
    if (chooser->presentingViewController() ||
        (chooser->navigationController() && chooser->navigationController()->presentingViewController()))
        chooser->dismissModalViewController(animated);
}

// Stored book paths are relative to the documents folder, and the two parts are joined as plain
// text with no separator added.
std::string libraryPath(const std::string& relative) { return getDocumentsPath() + relative; }

}  // namespace

// ---- the menu ----

void BookViewController::openCatalogView() {
    // Until a book is opened and its content info exists, the menu does not open.
    if (!isOpened_ || !contentInfo_) return;
    // Pen notes on the pages are written out before the menu covers them.
    saveNote();
    hideAdView();
    // Both end-of-book panels close with a fade, so neither stays over the menu.
    closePopupMenus();
    // The menu controller is built on the first opening and reused after that.
    if (!menuController_) menuController_ = std::make_shared<BookViewMenuController>();
    // Set before updateGeneratorGate and placeProgressOfCacheGeneration run, because barsOverPages
    // reads menuOpen_ to count the menu's views as bars.
    menuOpen_ = true;
    // A tap whose finger is down now, or that waits to be reported, was meant for the page: it
    // closes the menu, or does nothing once a later tap has.
    if (scrollView_) scrollView_->markTouchesUnderWay();
    // The menu's toolbar lets the page show through: a folded note bar or the page HUD under it
    // would show too.
    if (noteMenu_) noteMenu_->setHidden(true);
    if (pageHUD_) pageHUD_->hideAtOnce();
    // Runs after menuOpen_ changes, as closeCatalog does on the way out.
    updateGeneratorGate();
    // The navigator starts at currentPage_, and this controller receives its select and close
    // calls.
    menuController_->openPageNavigator(*this, contentInfo_, currentPage_, this);
    // A finger down as it opens may go on to press the menu with another: the menu takes that one
    // at once. Opened with no finger down, it lets the page have the touches of its fade-in.
    if (scrollView_ && scrollView_->markedFingersDown()) menuController_->arrived();
    // Runs once the menu's views exist, so that barsOverPages can lift the pill above them.
    placeProgressOfCacheGeneration();
}

void BookViewController::closeCatalog() {
    // The navigator is told to close even when menuOpen_ is already false.
    if (menuController_) menuController_->closePageNavigator();
    // The guard makes a second close harmless, so the note menu and the gate are not touched
    // twice.
    if (menuOpen_) {
        menuOpen_ = false;
        // Undoes the setHidden(true) made in openCatalogView. Whether the note menu is really seen
        // still depends on its alpha.
        if (noteMenu_) noteMenu_->setHidden(false);
        updateGeneratorGate();
    }
    // Placed again now that the menu's views no longer count among the bars.
    placeProgressOfCacheGeneration();
}

void BookViewController::closeCatalogWithPage(int page) {
    // The menu closes before the turn, so setPage runs with menuOpen_ already false.
    closeCatalog();
    setPage(page, true);
}

void BookViewController::bookViewMenuOnSelect(BookViewMenuController& /*menu*/, int page) {
    closeCatalogWithPage(page);
}

void BookViewController::bookViewMenuOnClose(BookViewMenuController& /*menu*/) {
    closeCatalog();
    // Each page slot that has a content view gets the chance to reload after the menu has covered
    // it.
    for (auto& slot : currentPageTray_)
        if (slot && slot->contentView()) slot->contentView()->reloadIfNeeded();
}

// ---- choices of the screens opened from the menu ----

// The choice is copied before the chooser goes: dismissing it may free what the arguments refer to.
void BookViewController::tocViewControllerOnSelect(TOCViewController& screen, const fnd::Dictionary& entry) {
    // When the entry has no page number, page stays empty, and the chooser and menu close without
    // a turn.
    std::optional<int> page;
    if (auto it = entry.find(TOCViewController::kPageNumber); it != entry.end())
        page = int(it->second.toInteger(currentPage_));
    // The page has already been copied out of entry at this point, so freeing the chooser cannot
    // lose it.
    takeAwayChooser(*this, &screen, true);
    closeCatalog();
    if (page) setPage(*page, true);
}

void BookViewController::bookmarksViewControllerOnSelectContent(BookmarksBooksViewController& list,
                                                                const BookmarkNode& node) {
    // All three fields are copied before takeAwayChooser can free the node.
    const int type = node.nodeType();
    const std::optional<std::string> url = node.URL(), path = node.path();
    const int page = node.page();
    takeAwayChooser(*this, &list, true);
    closeCatalog();
    // A web bookmark opens the browser even when it has no URL. A page bookmark with no path only
    // closes the menu.
    if (type == BookmarkNode::BookmarkNodeTypeWeb) {
        openBrowser(url);
    } else if (type == BookmarkNode::BookmarkNodeTypePage && path) {
        // A browser shown over the reader is hidden first, so the book that opens can be seen.
        hideBrowser();
        changeDocument(libraryPath(*path), page);
    }
}

void BookViewController::recentBooksViewControllerOnSelectContent(RecentBooksViewController& list,
                                                                  const RecentProperty& entry) {
    const bool web = entry.recentType() == RecentProperty::RecentTypeWeb;
    // The strings are copied by value, because entry may belong to the list that is about to go.
    const std::string url = entry.url(), path = entry.path();
    const int page = entry.page();
    takeAwayChooser(*this, &list, true);
    closeCatalog();
    if (web) {
        // An empty URL string is still passed on, and openBrowser decides from it what to open.
        openBrowser(std::optional<std::string>(url));
        return;
    }
    hideBrowser();
    changeDocument(libraryPath(path), page);
}

void BookViewController::webServicesDelegateDidSelectService(WebServicesViewController& list,
                                                             const fnd::Dictionary& service) {
    std::optional<std::string> url;
    // A missing, non-string or empty "url" leaves url empty, and the browser then opens with no
    // address.
    if (auto it = service.find("url"); it != service.end())
        if (const std::string* text = it->second.string(); text && !text->empty()) url = *text;
    // Unlike the other choosers, this one is taken away without animation.
    takeAwayChooser(*this, &list, false);
    closeCatalog();
    openBrowser(url);
}

void BookViewController::bookshelfFolderListViewOnSelectContent(BookshelfFolderListViewController& list,
                                                                const std::string& path) {
    // Copied because path may refer to storage inside the list that takeAwayChooser frees.
    const std::string chosen = path;
    takeAwayChooser(*this, &list, true);
    closeCatalog();
    changeDocument(chosen);
}

// ---- the browser ----

void BookViewController::openBrowser(const std::string& url) { openBrowser(std::optional<std::string>(url)); }

void BookViewController::openBrowser(const std::optional<std::string>& url) {
    // An absent url opens the browser with no address; otherwise the address comes from
    // URL::parse.
    WebBrowserViewController::presentModalBrowser(*this, url ? fnd::URL::parse(*url) : std::nullopt, this);
}

void BookViewController::hideBrowser() {
    // The shared browser is only hidden, not released, and nothing happens when no browser is
    // showing.
    if (auto browser = WebBrowserViewController::sharedBrowser(); browser && browser->isShowingBrowser())
        browser->showBrowser(false);
}

void BookViewController::closeBrowser() { hideBrowser(); }

void BookViewController::browserViewDelegateOnClose(WebBrowserViewController& /*browser*/) { hideBrowser(); }

void BookViewController::browserViewDelegateOnSelectContent(WebBrowserViewController& /*browser*/,
                                                            const std::string& path, int page) {
    // A book the browser reports is opened at the page it names, resolved from the documents
    // folder.
    changeDocument(libraryPath(path), page);
}

// ---- search ----

void BookViewController::openSearchWindow() {
    // The search window needs both an open book and the view to lay itself on.
    if (!contentInfo_ || !view()) return;
    // The search controller is created once, with this controller as its delegate, and reused
    // later.
    if (!searchViewController_) searchViewController_ = std::make_shared<SearchViewController>(this);
    searchViewController_->open(*view(), contentInfo_);
    // The notice about building the text cache appears on the first search only. The flag is saved
    // at once so the notice does not return after a restart.
    if (!Preferences::getBool("flag_info_search")) {
        showAlert(fnd::L("Info"),
                  fnd::L("When you search a keyword for the first time, the search speed might be slow because "
                         "Korvane generates text cache. The speed will be faster after complete generating cache."));
        Preferences::setBool("flag_info_search", true);
        Preferences::synchronize();
    }
}

void BookViewController::closeSearchWindow() {
    if (searchViewController_) searchViewController_->close();
}

// Searching starts from the page that is open now.
int BookViewController::searchViewPageFrom(SearchViewController& /*screen*/) { return currentPage_; }

// Joins the boxes of one hit into runs. Horizontal boxes to the right of the run's left edge widen
// it, and vertical boxes below it lengthen it; any other box closes the run and starts a new one.
std::vector<gfx::Rect> BookViewController::searchMarkerRuns(const PDFSearchResult& hit) {
    std::vector<gfx::Rect> runs;
    // A hit with no boxes yields no runs and so no markers.
    if (hit.rects.empty()) return runs;
    gfx::Rect run = hit.rects.front().rect();
    for (size_t i = 1; i < hit.rects.size(); ++i) {
        const PDFTextProperty& box = hit.rects[i];
        const gfx::Rect b = box.rect();
        // Horizontal example: run x=10 w=5, then box x=15 w=5 gives width 15+5-10 = 10, and the
        // height becomes the taller of the two.
        if (!box.vertical() && b.origin.x > run.origin.x) {
            run.size.width = b.origin.x + b.size.width - run.origin.x;
            run.size.height = std::max(run.size.height, b.size.height);
        } else if (box.vertical() && b.origin.y < run.origin.y) {
            run.origin.y = b.origin.y;
            run.size.height += b.size.height;
            run.size.width = std::max(run.size.width, b.size.width);
        } else {
            // A box that wraps back, or changes direction, ends the current run.
            runs.push_back(run);
            run = b;
        }
    }
    // The last open run is always kept, so one box gives one run.
    runs.push_back(run);
    return runs;
}

// Maps a run from cropped page coordinates into content-view points, flipping y. The frame is
// widened by 10% on each side and made 30% taller than the run.
gfx::Rect BookViewController::searchMarkerFrame(const gfx::Rect& run, const gfx::Rect& crop, gfx::Size content) {
    // A crop box with no area cannot be scaled, so an empty rect is returned.
    if (crop.size.width <= 0 || crop.size.height <= 0) return gfx::Rect();
    const double sx = content.width / crop.size.width, sy = content.height / crop.size.height;
    const double w = run.size.width * sx, h = run.size.height * sy;
    // Example: crop (0,0,100,200), content 300x600 gives sx=sy=3. Run (10,150,20,10) then gives
    // w=60, h=30 and a frame of (24,117,72,39).
    return gfx::Rect((run.origin.x - crop.origin.x) * sx - 0.1 * w,
                     (crop.origin.y + crop.size.height - (run.origin.y + run.size.height)) * sy - 0.1 * h, 1.2 * w,
                     1.3 * h);
}

void BookViewController::addSearchResultMarker(PageTrayView& slot, const gfx::Rect& rect, const gfx::Rect& cropRect) {
    // A slot without a content view or a search layer gets no marker.
    if (!slot.contentView() || !slot.searchLayer()) return;
    const gfx::Rect frame = searchMarkerFrame(rect, cropRect, slot.contentView()->bounds().size);
    auto marker = std::make_shared<ui::View>(frame);
    marker->setBackgroundColor(gfx::Color(1, 1, 0, 0.2));
    // The corners are rounded by a quarter of the frame's shorter side.
    marker->layer().setCornerRadius(std::min(frame.size.width, frame.size.height) / 4);
    marker->layer().setBorderColor(gfx::Color(1, 1, 0, 0.8));
    marker->layer().setBorderWidth(1.5);
    slot.searchLayer()->addView(marker, gfx::Color(0, 0, 1, 0.4));
}

void BookViewController::searchViewSelectedIndex(SearchViewController& /*screen*/, int index,
                                                 const SearchResults& results) {
    // An index outside results, or one pointing at an entry with no hits, changes nothing.
    if (results.empty() || index < 0 || size_t(index) >= results.size() || results[size_t(index)].empty()) return;
    // The page is taken from the entry's first hit, and the reader turns there.
    const int p = results[size_t(index)].front().page;
    setPage(p, true);
    // Later entries are matched to the other pages in view only while each one lies on the next
    // page. Example: index 3 on page 10 with two slots marks entry 4 only when its first hit is on
    // page 11.
    for (int i = 0; i < int(currentPageTray_.size()); ++i) {
        const size_t entry = size_t(index + i);
        if (entry >= results.size() || results[entry].empty() || results[entry].front().page != p + i) break;
        PageTrayView* slot = nullptr;
        for (auto& s : currentPageTray_)
            if (s && !s->isHidden() && s->page() == p + i) slot = s.get();
        // A page that is not in view stops the marking.
        if (!slot) break;
        // The page's earlier markers are removed before the new ones are drawn.
        if (slot->searchLayer()) slot->searchLayer()->clearShapes();
        for (const PDFSearchResult& hit : results[entry])
            for (const gfx::Rect& run : searchMarkerRuns(hit)) addSearchResultMarker(*slot, run, hit.cropBox);
    }
}

void BookViewController::clearSearchMarker() {
    // Every slot is cleared, hidden ones included.
    for (auto& slot : currentPageTray_)
        if (slot) slot->clearSearchMarker();
}

// ---- ends of the book ----

void BookViewController::showFirstPageMenu() {
    // Only one first-page panel exists at a time, and a repeated call starts no second timer.
    if (firstPageMenu_ || !view()) return;
    firstPageMenu_ = std::make_shared<FirstPageMenu>(this);
    firstPageMenu_->setFrame(view()->bounds());
    view()->addSubview(firstPageMenu_);
    firstPageMenu_->show(true);
    // The request is named so that closeFirstPageMenu can cancel it.
    fnd::RunLoop::main().performAfterDelay(this, "closeFirstPageMenu", kPageMenuAutoClose,
                                           [this] { closeFirstPageMenu(true); });
}

void BookViewController::showLastPageMenu() {
    if (lastPageMenu_ || !view()) return;
    lastPageMenu_ = std::make_shared<LastPageMenu>(this);
    lastPageMenu_->setFrame(view()->bounds());
    view()->addSubview(lastPageMenu_);
    lastPageMenu_->show(true);
    fnd::RunLoop::main().performAfterDelay(this, "closeLastPageMenu", kPageMenuAutoClose,
                                           [this] { closeLastPageMenu(true); });
}

namespace {

// Off the screen at once; the panel may be closing from its own touch handling, so it goes
// after that returns.
template <typename Menu>
void dropPageMenu(Menu& menu) {
    // With the delegate cleared, the panel can no longer report a choice.
    menu.setDelegate(nullptr);
    // The extra owner keeps the panel alive after removeFromSuperview drops the view's hold on it.
    std::shared_ptr<ui::View> keep = menu.sharedFromThis();
    menu.removeFromSuperview();
    // The posted task holds keep until the run loop reaches it, which is after the panel's own
    // handling has returned.
    fnd::RunLoop::main().post([keep] {});
}

template <typename Menu>
void closePageMenu(std::shared_ptr<Menu>& field, bool animated, double alpha,
                   std::vector<std::weak_ptr<PageMenuPopup>>& fading) {
    // The field is emptied at once, so a new panel can open while the old one fades and a second
    // close finds nothing.
    std::shared_ptr<Menu> menu = std::move(field);
    if (!menu) return;
    if (!animated) {
        dropPageMenu(*menu);
        return;
    }
    // Seen while it fades, it keeps its delegate and its buttons (a tap on one is the user's
    // answer); a tap beside the panel reaches the page.
    menu->setFading(true);
    std::erase_if(fading, [](const auto& m) { return m.expired(); });
    fading.push_back(menu);
    // The first-page panel fades to 0.1 and the last-page panel to 0. Either way, dropPageMenu
    // runs when the fade ends.
    ui::View::animate(kPageMenuFade, 0, 0, [menu, alpha] { menu->setAlpha(alpha); },
                      [menu](bool) { dropPageMenu(*menu); });
}

}  // namespace

void BookViewController::closeFirstPageMenu(bool animated) {
    // Cancelling the timer keeps a late auto-close from shutting a panel opened after this one.
    fnd::RunLoop::main().cancelPerformRequests(this, "closeFirstPageMenu");
    closePageMenu(firstPageMenu_, animated, 0.1, fadingPageMenus_);
}

void BookViewController::closeLastPageMenu(bool animated) {
    fnd::RunLoop::main().cancelPerformRequests(this, "closeLastPageMenu");
    closePageMenu(lastPageMenu_, animated, 0, fadingPageMenus_);
}

void BookViewController::closePopupMenus() {
    closeFirstPageMenu(true);
    closeLastPageMenu(true);
}

void BookViewController::firstPageMenuOpenPreviousFile(FirstPageMenu& menu) {
    // Closing the field drops the current panel. dropPageMenu(menu) also covers a panel that
    // reported while fading and is no longer held in the field.
    closeFirstPageMenu(false);
    dropPageMenu(menu);
    // false asks for the file before this one in the folder.
    auto path = getNextPrevFilePath(false);
    if (!path) {
        showAlert(fnd::L("No Previous File"), fnd::L("This is the first file in current folder."));
        return;
    }
    // No page is given here, unlike in lastPageMenuOpenNext.
    changeDocument(*path);
}

void BookViewController::firstPageMenuJumpToLastPage(FirstPageMenu& menu) {
    closeFirstPageMenu(false);
    dropPageMenu(menu);
    // Jumps to the last page, counted from zero.
    setPage(numberOfPages() - 1, true);
}

void BookViewController::firstPageMenuBackToBookshelf(FirstPageMenu& menu) {
    closeFirstPageMenu(false);
    dropPageMenu(menu);
    closeSelfView();
}

void BookViewController::firstPageMenuCancel(FirstPageMenu& menu) {
    closeFirstPageMenu(false);
    dropPageMenu(menu);
}

void BookViewController::lastPageMenuOpenNext(LastPageMenu& menu) {
    closeLastPageMenu(false);
    dropPageMenu(menu);
    auto path = getNextPrevFilePath(true);
    if (!path) {
        showAlert(fnd::L("No Next File"), fnd::L("This is the last file in current folder."));
        return;
    }
    // The next file opens at its first page.
    changeDocument(*path, 0);
}

void BookViewController::lastPageMenuJumpToFirstPage(LastPageMenu& menu) {
    closeLastPageMenu(false);
    dropPageMenu(menu);
    setPage(0, true);
}

void BookViewController::lastPageMenuBackToBookshelf(LastPageMenu& menu) {
    closeLastPageMenu(false);
    dropPageMenu(menu);
    closeSelfView();
}

void BookViewController::lastPageMenuCancel(LastPageMenu& menu) {
    closeLastPageMenu(false);
    dropPageMenu(menu);
}

}  // namespace korvane
