#pragma once
#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Mediator/AdStripPlacement.h"
#include "dialogs/TouchDetectionViewDelegate.h"
#include "engine/AsyncImageViewDelegate.h"
#include "fnd/Date.h"
#include "fnd/NotificationCenter.h"
#include "core/BookmarkNode.h"
#include "online/WebBrowserViewDelegate.h"
#include "online/WebServicesDelegate.h"
#include "reader/BookViewMenuController.h"
#include "reader/CanvasViewDelegate.h"
#include "reader/FirstPageMenu.h"
#include "reader/LastPageMenu.h"
#include "reader/NoteMenuDelegate.h"
#include "reader/PageTransitionDelegate.h"
#include "reader/PageTrayViewDelegate.h"
#include "reader/SearchViewDelegate.h"
#include "reader/TOCViewDelegate.h"
#include "reader/TouchDetectionScrollViewDelegate.h"
#include "shelf/BookmarksViewDelegate.h"
#include "shelf/BookshelfFolderListViewDelegate.h"
#include "shelf/RecentBooksViewDelegate.h"
#include "ui/ScrollView.h"
#include "ui/ViewController.h"

namespace fnd {
class Timer;
}
namespace ui {
class Label;
}

namespace korvane {

class AdView;
class BookViewDelegate;
class ContentInfo;
class FileInfo;
class FileProperty;
class ImageCacheGenerator;
class NoteData;
class NoteMenu;
class NotificationView;
class OpenedBook;
class RecentProperty;
class SearchViewController;
class PageHUD;
class PagePool;
class PageTransitionPage;
class PageTransitionView;
class PageTrayView;
class TouchDetectionScrollView;
class TouchDetectionView;

// The reading screen: one book at a time, at most one screen in the process. Other screens open
// and close books through the class operations. It loads the book's saved state behind its
// folder's password, shows one or two pages (by the page style of the orientation, the book's
// direction and its front cover) in page slots inside a touch-classifying scroll view, turns
// them with the chosen effect, zooms them through zoom levels with tiles, reads taps by zones,
// lays the page HUD, cache progress and notices over them, and saves the reading position when
// it closes, when the application resigns active and when it is ended, and in the book's record
// a little after the page or layout changed (a process killed without warning loses at most the
// last turn).
//
// Its operations are spread over files by concern: BookViewController.cpp (opening, closing,
// saving), BookViewControllerLayout.cpp, BookViewControllerTurning.cpp, BookViewControllerZoom.cpp,
// BookViewControllerGestures.cpp, BookViewControllerOverlays.cpp. Main thread only.
class BookViewController : public ui::ViewController,
                           public TouchDetectionScrollViewDelegate,
                           public AsyncImageViewDelegate,
                           public ui::ScrollViewDelegate,
                           public PageTransitionDelegate,
                           public TouchDetectionViewDelegate,
                           public CanvasViewDelegate,
                           public BookViewMenuReader,
                           public BookViewMenuDelegate,
                           public FirstPageMenuDelegate,
                           public LastPageMenuDelegate,
                           public NoteMenuDelegate,
                           public PageTrayViewDelegate,
                           public SearchViewDelegate,
                           public TOCViewDelegate,
                           public BookshelfFolderListViewDelegate,
                           public BookmarksViewDelegate,
                           public RecentBooksViewDelegate,
                           public WebServicesDelegate,
                           public WebBrowserViewDelegate {
public:
    // Areas of the tap zones.
    enum TapArea : int { kTapClose = 0, kTapMenu = 1, kTapNext = 2, kTapPrev = 3 };
    // Page styles of an orientation.
    enum PageStyle : int { kStyleSinglePage = 0, kStyleSinglePageScroll = 1, kStyleDoublePage = 2 };
    // Effects of page_turn_effect.
    enum TurnEffect : int { kEffectNone = 0, kEffectFlip = 1, kEffectFade = 2, kEffectSlide = 3 };

    static constexpr double kMaxScaleLevel = 7.0;

    // Installs the reader in the application delegate, so handed-over documents and the shelf's
    // taps open books here.
    static void install();

    // The shared screen, made on first use; null after it closed for `existing`.
    static std::shared_ptr<BookViewController> get();
    static BookViewController* existing();
    static bool isOpening();

    // Opens the book over the owner once its folder's password (if any) is given: page -1 is
    // the page saved for the book. A missing book or one without pages shows an error alert and
    // presents nothing; a path outside Documents is ignored with a logged line; a wrong or
    // cancelled password ends the opening silently. With a screen already open it changes the
    // document.
    static void openDocument(ui::ViewController* owner, const std::string& path, BookViewDelegate* delegate,
                             int page = -1);
    static void openContent(ui::ViewController* owner, std::shared_ptr<ContentInfo> content,
                            BookViewDelegate* delegate, int page = -1);
    // The error alert of a failed opening: 0 not found, 1 invalid file, 2 a PDF locked by a
    // password; other codes show nothing.
    static void alertError(const std::string& path, int code);

    BookViewController();
    ~BookViewController() override;

    // ---- the book ----
    void setContent(std::shared_ptr<ContentInfo> content);
    void setContent(std::shared_ptr<ContentInfo> content, int pageIndex);
    // Behind the folder password: saves the open book and shows the other at the page (-1: its
    // saved page). Refused books alert and leave the open one as it is.
    void changeDocument(const std::string& path, int page = -1);
    const std::shared_ptr<ContentInfo>& contentInfo() const { return contentInfo_; }
    const std::shared_ptr<FileInfo>& fileInfo() const { return fileInfo_; }
    const std::shared_ptr<FileProperty>& fileProperty() const { return fileProperty_; }
    int currentPage() const override { return currentPage_; }
    int numberOfPages() const;
    BookViewDelegate* delegate() const { return delegate_; }
    void setDelegate(BookViewDelegate* delegate) { delegate_ = delegate; }

    // ---- view tree ----
    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void didReceiveMemoryWarning() override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) override;
    void openView();
    void closeView();
    void closeSelfView() override;
    bool isOpened() const { return isOpened_; }
    // The open book's pages in view have their pictures (a page that cannot be made has its
    // placeholder): the screen shows the book, not slots waiting for it.
    bool showsPagesInView() const;
    // Lays the open book out again after its settings changed.
    void refresh() override;
    void saveCurrentStates();
    void addHistory();
    void setBackgroundColor();

    // ---- the open book's page cache ----
    void startGeneratingCacheOfContent(int fromPage);
    void endGeneratingCache();
    const std::shared_ptr<ImageCacheGenerator>& imageCacheGenerator() const { return imageCacheGenerator_; }
    bool generatedCurrentBookCache() const { return generatedCurrentBookCache_; }

    // ---- layout (BookViewControllerLayout.cpp) ----
    // -1: the default setting applies.
    int originPortraitPageStyle() const override { return originPortraitPageStyle_; }
    int originLandscapePageStyle() const override { return originLandscapePageStyle_; }
    int originPageDirection() const override { return originPageDirection_; }
    int originStartWithFrontCover() const override { return originStartWithFrontCover_; }
    void setOriginPortraitPageStyle(int style) override;
    void setOriginLandscapePageStyle(int style) override;
    void setOriginPageDirection(int direction) override { originPageDirection_ = direction; }
    void setOriginStartWithFrontCover(int on) override;
    int portraitPageStyle() const override { return portraitPageStyle_; }
    int landscapePageStyle() const override { return landscapePageStyle_; }
    // 0 left to right, 1 right to left: the book's own choice, the direction the document
    // declares, else the default setting (worked out at each call).
    int pageDirection() const override;
    bool startWithFrontCover() const { return startWithFrontCover_ != 0; }
    // The page style of a default setting: 0 single, 1 double, 2 single-page scroll.
    static int pageStyleOfDefault(int setting);

    ui::InterfaceOrientation orientation() const override { return orientation_; }
    bool isOrientationPortrait() const override;
    int pageStyle() const;
    int numberOfPagesInView() const;
    bool isScrollMode() const { return pageStyle() == kStyleSinglePageScroll; }
    bool isSinglePageScroll() const { return isScrollMode(); }
    bool isVertical() const;
    gfx::Size sizeContentArea() const;
    gfx::Size getPageSize(const AsyncImageView* view) const;
    gfx::Size getCurrentPageSize() const;
    gfx::Size getCurrentContentSize() const;
    std::vector<int> getArrayOfPagesShowing() const override;
    // The page shown in slot i (0, 1) of a view starting at page: -1 for an empty slot.
    int pageOfSlot(int slot, int page) const;

    void setPage(int page) { setPage(page, true); }
    void setPage(int page, bool addHistory);
    void resetContentView(bool animated = false);
    void updatePageTrayImage();
    void layoutSubviews();
    void layoutPageTray();
    void fitTrayToContentSize();
    void setStartingScrollPosition();
    void resetScrollView(bool resetContentOffset = true);
    void updateScrollViewParam();
    void loadLinks();
    void didFinishChangingPageImage();
    void willRotateToInterfaceOrientation(ui::InterfaceOrientation to, double duration) override;
    void didRotateFromInterfaceOrientation(ui::InterfaceOrientation from) override;

    // ---- turning (BookViewControllerTurning.cpp) ----
    void nextPage();
    void prevPage();
    void nextPage(int numberOfPages, bool slide);
    void prevPage(int numberOfPages, bool slide);
    // A slot in view holds a page of the book whose image has not arrived.
    bool isLoadingCurrentPage() const;
    void didFinishPageTurningTransition();
    void requestFillPagePool();
    void fillPagePool();
    void cancelFillPagePool();
    // The run of further turns after a swipe of that length along the reading axis.
    void startTurningPages(double swipeLength);
    void stopTurningPages();
    void timerFuncTurningPages();
    int numPagesWillBeTurned() const { return numPagesWillBeTurned_; }
    bool isTurningPages() const { return timerTurningPages_ != nullptr; }
    // When the last forward turn began, on the run loops' clock.
    std::optional<double> timeTurnedPage() const { return timeTurnedPage_; }
    const std::shared_ptr<PageTransitionView>& transitionView() const { return transitionView_; }
    // The animation codes handed to the transition objects.
    static int flipSingleAnimation(bool vertical, int direction, bool forward);
    static int flipDoubleAnimation(bool vertical, int direction, bool forward);
    static int fadeSlideAnimation(int direction, bool forward);

    // ---- zoom (BookViewControllerZoom.cpp) ----
    void beginZoom();
    void endZoom();
    void updateZoomLevel();
    void reloadTiles();
    void layoutTiles();
    void updateNoteViews();
    bool isZooming() const { return isZooming_; }
    double scaleLevel() const { return scaleLevel_; }
    const std::shared_ptr<TouchDetectionView>& zoomBase() const { return zoomBase_; }

    // ---- taps and gestures (BookViewControllerGestures.cpp) ----
    static int tapZones();
    static void setTapZones(int layout);
    // The area of an upright point in a screen of the size, by layout and direction.
    static TapArea tapArea(int layout, int pageDirection, bool adaptToDirection, gfx::Point point, gfx::Size size);
    // A point of the window turned upright for the interface orientation.
    static gfx::Point uprightPoint(gfx::Point windowPoint, ui::InterfaceOrientation orientation, gfx::Size windowSize);
    // The area of the scroll view's last touch.
    TapArea getTapArea() const;
    // Turns pages when the finger moved 20 points or more along the reading axis.
    bool handleSwipe(gfx::Point point, gfx::Point startPoint);
    static bool swiped(gfx::Point point, gfx::Point startPoint);
    bool handleBeginTap(gfx::Point point);
    bool handleMoveTap(gfx::Point point);
    bool handleTouch(gfx::Point point);
    void handleCancelTap();
    void showTapZones();
    void showInstruction() { showTapZones(); }
    const std::shared_ptr<TouchDetectionView>& tapZonesExplanation() const { return tapZonesExplanation_; }
    bool noteMode() const { return noteMode_; }

    // ---- overlays (BookViewControllerOverlays.cpp) ----
    void createHUD();
    void releaseHUD();
    void showPageHUD() { showPageHUD(true); }
    void showPageHUD(bool animated);
    // The HUD's page text: "%d-%d / %d" for two pages shown, else "%d / %d".
    static std::string pageHUDText(int currentPage, int pagesShown, int numberOfPages);
    const std::shared_ptr<PageHUD>& pageHUD() const { return pageHUD_; }
    void createProgressBarOfCacheGeneration();
    void releaseProgressBarOfCacheGeneration();
    void hideProgressOfCacheGeneration();
    const std::shared_ptr<ui::View>& progressHUD() const { return progressHUD_; }
    const std::shared_ptr<ui::Label>& progressLabel() const { return progressLabel_; }
    void initNotificationView();
    void releaseNotificationView();
    void showNotification(const std::string& text);
    const std::shared_ptr<NotificationView>& notificationView() const { return notificationView_; }
    // The next (or previous) document of the open book's folder, in file order; none at either end.
    std::optional<std::string> getNextPrevFilePath(bool next) const;
    // The ends' settings as read when the strip was made.
    bool isAdEnabledOnFirstLastPages() const;
    bool isAdEnabledOnFirstPage() const;
    bool isAdEnabledOnLastPage() const;
    void initAdView();
    void releaseAdView();
    void showAdView();
    void hideAdView();
    // The ad strip; made only when an ad setting of the reader is on.
    const std::shared_ptr<AdView>& adView() const { return adStrip_.view(); }

    // ---- cache generator reports (main thread) ----
    // The book has pages to make: the progress shows at once, from the page in view, even
    // while the generator waits for the menu to close.
    void startCacheGeneration(const std::string& path);
    void progress(const std::string& path, int page, int totalPages);
    // Bottom right, 4 points from the edges and lifted above every bar it would lie on (bars in
    // the screen view's coordinates).
    static gfx::Rect progressHUDFrame(gfx::Size area, gfx::Size size, const std::vector<gfx::Rect>& bars);
    // The bars showing over the pages: the menu's, the note menu and the navigation bars.
    std::vector<gfx::Rect> barsOverPages();
    // Sizes the progress to its text and places it clear of the bars; again when bars come or go.
    void placeProgressOfCacheGeneration();
    void finishCacheGeneration();
    // Whether the worker may go on: not while the menu is open or the page zoomed, and only
    // while the window is idle. Any thread.
    bool shouldCacheGeneratorContinue() const;

    // ---- the overlay menu, hand-offs and search markers (BookViewControllerMenu.cpp) ----
    // Saves the note, closes the end-of-book menus and lays the menu over the page.
    void openCatalogView();
    void closeCatalog();
    // Closes the menu, then shows the page.
    void closeCatalogWithPage(int page);
    bool isMenuOpen() const { return menuOpen_; }
    const std::shared_ptr<BookViewMenuController>& menuController() const { return menuController_; }
    // The in-app browser over the reading screen; an address that does not parse opens none.
    void openBrowser(const std::string& url);
    void openBrowser(const std::optional<std::string>& url) override;
    void hideBrowser();
    void closeBrowser();
    void openSearchWindow() override;
    void closeSearchWindow();
    const std::shared_ptr<SearchViewController>& searchViewController() const { return searchViewController_; }
    void clearSearchMarker();
    // The marker runs of one hit in page space: consecutive characters along a line (or down a
    // column of vertical text) join; any other character starts a new run.
    static std::vector<gfx::Rect> searchMarkerRuns(const PDFSearchResult& hit);
    // A run's marker frame on a page image of that size (PDF space grows upward).
    static gfx::Rect searchMarkerFrame(const gfx::Rect& run, const gfx::Rect& cropRect, gfx::Size contentSize);
    void addSearchResultMarker(PageTrayView& slot, const gfx::Rect& rect, const gfx::Rect& cropRect);

    // BookViewMenuReader
    ui::ViewController& readerViewController() override { return *this; }
    BookshelfFolderListViewDelegate* folderListDelegate() override { return this; }
    WebServicesDelegate* webServicesDelegate() override { return this; }
    TOCViewDelegate* tocDelegate() override { return this; }
    RecentBooksViewDelegate* recentsDelegate() override { return this; }
    BookmarksViewDelegate* bookmarksDelegate() override { return this; }
    // BookViewMenuDelegate
    void bookViewMenuOnSelect(BookViewMenuController& menu, int page) override;
    void bookViewMenuOnClose(BookViewMenuController& menu) override;
    // Choices of the screens opened from the menu: on a phone the screen that reported is
    // dismissed first; then the menu closes and the choice is acted on.
    void bookshelfFolderListViewOnSelectContent(BookshelfFolderListViewController& list,
                                                const std::string& path) override;
    void bookmarksViewControllerOnSelectContent(BookmarksBooksViewController& list, const BookmarkNode& node) override;
    void recentBooksViewControllerOnSelectContent(RecentBooksViewController& list, const RecentProperty& entry) override;
    void tocViewControllerOnSelect(TOCViewController& screen, const fnd::Dictionary& entry) override;
    void webServicesDelegateDidSelectService(WebServicesViewController& list, const fnd::Dictionary& service) override;
    void browserViewDelegateOnClose(WebBrowserViewController& browser) override;
    void browserViewDelegateOnSelectContent(WebBrowserViewController& browser, const std::string& path,
                                            int page) override;
    // SearchViewDelegate
    int searchViewPageFrom(SearchViewController& screen) override;
    void searchViewSelectedIndex(SearchViewController& screen, int index, const SearchResults& results) override;

    // ---- ends of the book (BookViewControllerMenu.cpp) ----
    // Shown at a turn past either end; they close by themselves after 2.5 s.
    void showFirstPageMenu();
    void showLastPageMenu();
    void closeFirstPageMenu(bool animated);
    void closeLastPageMenu(bool animated);
    void closePopupMenus();
    const std::shared_ptr<FirstPageMenu>& firstPageMenu() const { return firstPageMenu_; }
    const std::shared_ptr<LastPageMenu>& lastPageMenu() const { return lastPageMenu_; }
    void firstPageMenuOpenPreviousFile(FirstPageMenu& menu) override;
    void firstPageMenuJumpToLastPage(FirstPageMenu& menu) override;
    void firstPageMenuBackToBookshelf(FirstPageMenu& menu) override;
    void firstPageMenuCancel(FirstPageMenu& menu) override;
    void lastPageMenuOpenNext(LastPageMenu& menu) override;
    void lastPageMenuJumpToFirstPage(LastPageMenu& menu) override;
    void lastPageMenuBackToBookshelf(LastPageMenu& menu) override;
    void lastPageMenuCancel(LastPageMenu& menu) override;

    // ---- pen notes and page bookmarks (BookViewControllerNotes.cpp) ----
    static constexpr int kNotFound = 2147483647;
    void setNoteMode(bool on) { noteMode_ = on; }
    void initNoteMenu();
    void releaseNoteMenu();
    const std::shared_ptr<NoteMenu>& noteMenu() const { return noteMenu_; }
    void showNoteMenu(bool show) override;
    bool isShowingNoteMenu() const;
    // Undo and redo follow the notes of the pages in view.
    void updateNoteMenu();
    bool noteHidden() const { return noteHidden_; }
    void saveNote();
    void clearNote();
    static bool existsNote(const std::string& path, int page);
    bool isReverseTurningPagesDirection() const;
    // From a page, kNotFound when there is none.
    int getNextBookmarkedPage(int page) const;
    int getPrevBookmarkedPage(int page) const;
    int getNextNotePage(int page) const;
    int getPrevNotePage(int page) const;
    BookmarkNode::Ptr getBookmarkNodeAtPage(int page) const;
    void nextNotePage();
    void prevNotePage();
    // A new page bookmark for the current page, named when `auto_fill_bookmark_name` is on.
    BookmarkNode::Ptr bookmarksBookmarkNode() override;
    // The name of the page's bookmark, for the HUD; none without one.
    std::optional<std::string> pageBookmarkName(int page) const;
    // The pen toolbar sits at the bottom of the screen (the HUD then goes to the top).
    bool isNoteMenuAtBottom() const;
    void noteMenuOnPen() override {}
    void noteMenuOnEraser() override {}
    void noteMenuOnUndo() override;
    void noteMenuOnRedo() override;
    void noteMenuOnHide() override;
    void noteMenuOnClear() override;
    void noteMenuOnNextNote() override;
    void noteMenuOnPrevNote() override;
    void noteMenuOnNext() override;
    void noteMenuOnPrev() override;
    void noteMenuOnEnable() override;
    void noteMenuOnDisable() override;
    void noteMenuOnCancel() override;
    void pageTrayViewDidLoadNote(PageTrayView& tray, const std::shared_ptr<NoteData>& note) override;
    void pageTrayViewWillReleaseNote(PageTrayView& tray, const std::shared_ptr<NoteData>& note) override;

    // ---- views ----
    const std::shared_ptr<TouchDetectionScrollView>& scrollView() const { return scrollView_; }
    const std::shared_ptr<ui::View>& tray() const { return tray_; }
    const std::shared_ptr<PageTrayView>& pageTray(int i) const { return currentPageTray_[i]; }
    const std::shared_ptr<PagePool>& pagePool() const { return pagePool_; }

    // ---- TouchDetectionScrollViewDelegate ----
    void touchDetectionScrollViewTouchesBegan(TouchDetectionScrollView& view, const ui::TouchSet& touches,
                                              ui::Event* event) override;
    void touchDetectionScrollViewTouchesMoved(TouchDetectionScrollView& view, const ui::TouchSet& touches,
                                              ui::Event* event) override;
    void touchDetectionScrollViewTouchesEnded(TouchDetectionScrollView& view, const ui::TouchSet& touches,
                                              ui::Event* event) override;
    void touchDetectionScrollViewTouchesCancelled(TouchDetectionScrollView& view, const ui::TouchSet& touches,
                                                  ui::Event* event) override;
    bool touchDetectionScrollViewMarksNewTouches(TouchDetectionScrollView& view) override;
    void touchDetectionScrollViewBeginTapAtPoint(TouchDetectionScrollView& view, gfx::Point point) override;
    void touchDetectionScrollViewMoveTapAtPoint(TouchDetectionScrollView& view, gfx::Point point) override;
    void touchDetectionScrollViewGotSingleTap(TouchDetectionScrollView& view, gfx::Point point,
                                              gfx::Point startPoint) override;
    void touchDetectionScrollViewGotDoubleTapAtPoint(TouchDetectionScrollView& view, gfx::Point point) override;
    void touchDetectionScrollViewCenterDistance(TouchDetectionScrollView& view, gfx::Point center, float distance,
                                                float prevDistance) override;

    // ---- ScrollViewDelegate ----
    void scrollViewDidScroll(ui::ScrollView& scrollView) override;
    void scrollViewWillBeginDragging(ui::ScrollView& scrollView) override;
    void scrollViewDidEndDragging(ui::ScrollView& scrollView, bool decelerate) override;
    ui::View* viewForZoomingInScrollView(ui::ScrollView& scrollView) override;
    void scrollViewWillBeginZooming(ui::ScrollView& scrollView, ui::View* view) override;
    void scrollViewDidZoom(ui::ScrollView& scrollView) override;
    void scrollViewDidEndZooming(ui::ScrollView& scrollView, ui::View* view, double scale) override;

    // ---- PageTransitionDelegate ----
    void pageTransitionViewDidFinishAnimationPage(PageTransitionView& view,
                                                  const std::shared_ptr<PageTransitionPage>& page) override;

    // ---- TouchDetectionViewDelegate (the tap-zone explanation) ----
    void touchDetectionViewGotSingleTapAtPoint(TouchDetectionView& view, gfx::Point point) override;

    // ---- CanvasViewDelegate ----
    void canvasViewTouchedLink(CanvasShapeLink& link) override;

    // ---- AsyncImageViewDelegate ----
    void asyncImageViewDidLoad(AsyncImageView& view, const gfx::ImagePtr& image) override;

private:
    class CacheGenerationControl;

    // The opening after the folder password was given (or needed none): `openContent` and the
    // shelf's taps, which the application delegate has let through already.
    static void openAllowedContent(ui::ViewController* owner, std::shared_ptr<ContentInfo> content,
                                   BookViewDelegate* delegate, int page);
    void changeAllowedDocument(const std::string& path, int page);
    // The book as the opening read it, for the page loads of this open.
    void setOpenedContent(std::shared_ptr<ContentInfo> content, std::shared_ptr<const OpenedBook> book);
    std::weak_ptr<AsyncImageViewDelegate> selfAsImageDelegate();
    void createViewIfNecessary();
    std::shared_ptr<AsyncImageView> createPageImageView();
    void requestLoadingPagesInBackground();
    void cancelLoadingPagesInBackground();
    void notificationIdling(bool idle);
    // `windowIdle`: the window's state when the caller knows it better than the window can tell
    // (its idle notice comes before its timer is dropped).
    void updateGeneratorGate(std::optional<bool> windowIdle = std::nullopt);

    // The page and layout the book's record holds once written.
    struct RecordedPosition {
        int page, portraitStyle, landscapeStyle, direction, frontCover;
        bool operator==(const RecordedPosition&) const = default;
    };
    RecordedPosition position() const;
    // Writes the book's record (page, layout, page count, date), now or on the record's writer;
    // either way after every write asked before it.
    void saveRecord(const fnd::Date& now, bool inBackground);
    // A change of what the screen keeps (a turn, a layout, a page's note) is written a while after
    // the first change of a run, with the changes made meanwhile: quick changes write once, none
    // waits longer than the delay, and a run of them is written at least once a delay. The saves
    // at close, resign and end take its place.
    void scheduleSave();
    void cancelScheduledSave();
    bool hasUnsavedChanges() const;
    // The delayed write: the record and the notes in view, in the background.
    void saveChanges();

    // A single tap on the page; `marked`: it was under way when the menu opened.
    void singleTap(TouchDetectionScrollView& view, gfx::Point point, gfx::Point startPoint, bool marked);

    // turning
    void turnWithEffect(bool forward, int n);
    void nextPageWithNoTransition(int n);
    void prevPageWithNoTransition(int n);
    void nextPageWithFlipTransition(int n);
    void prevPageWithFlipTransition(int n);
    void nextPageWithFadeOrSlide(int n, bool slide);
    void prevPageWithFadeOrSlide(int n, bool slide);
    int frontCoverAdjust() const;
    bool transitionBusy() const;
    // A view of the page from the pool or loaded now (full size; a thumbnail while busy); null
    // outside the book.
    std::shared_ptr<AsyncImageView> fetchPage(int page);
    // A new view as large as the screen's view, loaded now: a thumbnail or the full page.
    std::shared_ptr<AsyncImageView> leafImage(int page, bool thumbnail);
    std::shared_ptr<AsyncImageView> leafOfSlot(int slot, int page);
    std::shared_ptr<AsyncImageView> fullSizeView(int page);
    std::shared_ptr<AsyncImageView> takeFromPool(int page);
    gfx::Rect leafFrame() const;
    void layoutLeafAsSlot(const std::shared_ptr<AsyncImageView>& leaf, int slot);
    void setSlotPage(int slot, int page);
    void placeInSlot(int slot, const std::shared_ptr<AsyncImageView>& view);
    void emptySlot(int slot);
    static bool isThumbnail(const std::shared_ptr<AsyncImageView>& view);
    void startTransition(const std::shared_ptr<PageTransitionPage>& page, int kind, int code);

    BookViewDelegate* delegate_ = nullptr;
    std::shared_ptr<ContentInfo> contentInfo_;
    std::shared_ptr<FileInfo> fileInfo_;
    std::shared_ptr<FileProperty> fileProperty_;
    std::shared_ptr<const OpenedBook> openedBook_;
    int currentPage_ = 0;
    ui::InterfaceOrientation orientation_ = ui::InterfaceOrientation::Portrait;
    bool isOpened_ = false;
    int originPageDirection_ = -1;
    int originPortraitPageStyle_ = -1;
    int originLandscapePageStyle_ = -1;
    int originStartWithFrontCover_ = -1;
    int portraitPageStyle_ = 0;
    int landscapePageStyle_ = 0;
    int startWithFrontCover_ = 0;
    std::optional<RecordedPosition> recordedPosition_;
    bool savePending_ = false;

    std::shared_ptr<TouchDetectionScrollView> scrollView_;
    std::shared_ptr<ui::View> tray_;
    std::shared_ptr<TouchDetectionView> zoomBase_;
    std::array<std::shared_ptr<PageTrayView>, 2> currentPageTray_;
    std::shared_ptr<PageTransitionView> transitionView_;
    std::shared_ptr<PagePool> pagePool_;
    gfx::Point contentOffset_;
    gfx::Size contentSize_;
    double zoomScale_ = 1;
    gfx::Rect prevContentFrame_;

    // zoom
    bool isZooming_ = false;
    bool changingZoomLevel_ = false;
    double scaleLevel_ = 0, maxScaleLevel_ = kMaxScaleLevel, minScaleLevel_ = 0;
    bool doubleTapZoomingOut_ = false;
    gfx::Point contentOffsetDidBeginScroll_;

    // turning
    std::shared_ptr<fnd::Timer> timerTurningPages_;
    double velocity_ = 0;
    int numPagesWillBeTurned_ = 0;
    std::optional<double> timeTurnedPage_;
    int transitionKind_ = -1;  // class of the last transition started
    int transitionCode_ = -1;
    bool settlingLastTransition_ = false;  // the last page in motion is being reported

    // gestures
    std::shared_ptr<TouchDetectionView> tapZonesExplanation_;
    bool noteMode_ = false;

    // overlays
    std::shared_ptr<PageHUD> pageHUD_;
    std::shared_ptr<ui::View> progressHUD_;
    std::shared_ptr<ui::Label> progressLabel_;
    std::shared_ptr<NotificationView> notificationView_;
    AdStripSlot adStrip_{AdStripHost::Reader};
    bool menuOpen_ = false;

    // cache generation
    std::shared_ptr<ImageCacheGenerator> imageCacheGenerator_;
    std::shared_ptr<CacheGenerationControl> generatorControl_;
    bool generatedCurrentBookCache_ = false;
    std::shared_ptr<std::atomic<bool>> generatorMayGo_;

    std::vector<fnd::NotificationCenter::Token> observers_;

    // menu, hand-offs, notes
    std::shared_ptr<BookViewMenuController> menuController_;
    std::shared_ptr<SearchViewController> searchViewController_;
    std::shared_ptr<FirstPageMenu> firstPageMenu_;
    std::shared_ptr<LastPageMenu> lastPageMenu_;
    // Panels closed while they still fade out (and answer taps): they hold this screen raw.
    std::vector<std::weak_ptr<PageMenuPopup>> fadingPageMenus_;
    std::shared_ptr<NoteMenu> noteMenu_;
    bool noteHidden_ = false;
    std::vector<std::pair<std::weak_ptr<NoteData>, int>> noteObservers_;
};

}  // namespace korvane
