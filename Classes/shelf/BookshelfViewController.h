#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Mediator/AdStripPlacement.h"
#include "core/ContentsManagerDelegate.h"
#include "fnd/NotificationCenter.h"
#include "fnd/Value.h"
#include "gfx/Color.h"
#include "online/WebBrowserViewDelegate.h"
#include "online/WebServicesDelegate.h"
#include "reader/BookViewDelegate.h"
#include "gfx/Geometry.h"
#include "shelf/BookshelfCoverCellDelegate.h"
#include "shelf/BookshelfFolderListViewDelegate.h"
#include "shelf/ContentLayoutViewCellDelegate.h"
#include "shelf/ContentLayoutViewDelegate.h"
#include "shelf/FolderSelectorViewDelegate.h"
#include "ui/PopoverController.h"
#include "ui/ViewController.h"

namespace ui {
class BarButtonItem;
class Button;
class ImageView;
class Label;
class SegmentedControl;
class View;
}  // namespace ui

namespace korvane {

class AdView;
class BookmarkNode;
class BookshelfCoverCell;
class BookshelfFolderListViewController;
class BookshelfLayout;
class ContentInfo;
class ContentLayoutView;
class ContentsManager;
class ImageCacheGenerator;
class IndicatorView;
class RecentProperty;

// The application's main screen, the root of the main navigation controller, on screen whenever
// no book is open. It shows one folder of the library either as the cover shelf (pages of covers
// laid out by the theme's shelf layout) or as a list, with the folder's name, a mode switch and
// Edit in the navigation bar and the tabs to the other screens in the toolbar. It lists the
// folder again when its files change, saves the folder's shelf picture, opens a tapped book
// through the application delegate, and runs the background generation of page caches with its
// progress banner. Once a page of covers is made, the next page's covers are prepared ahead
// (CoverPreparer).
//
// Its operations are spread over four source files by concern: the screen and its bars (this
// file's .cpp), the cover shelf's listing (Listing), the cache generation (Cache) and the tabs
// (Tabs). One instance, made by the main interface file. Main thread only, but for the cache
// generator's question whether it may go on, which reads two atomic values.
class BookshelfViewController : public ui::ViewController,
                                public ContentLayoutViewDelegate,
                                public ContentLayoutViewCellDelegate,
                                public ContentLayoutViewCellImageDelegate,
                                public BookshelfCoverCellDelegate,
                                public ContentsManagerDelegate,
                                public BookshelfFolderListViewDelegate,
                                public ui::PopoverControllerDelegate,
                                public BookViewDelegate,
                                public WebServicesDelegate,
                                public WebBrowserViewDelegate,
                                public FolderSelectorViewDelegate {
public:
    static constexpr int kListTypeCover = 0;
    static constexpr int kListTypeList = 1;
    static constexpr const char* kLayoutFileTablet = "bookshelflayout.xml";
    static constexpr const char* kLayoutFilePhone = "bookshelflayout_iPhone.xml";
    static constexpr const char* kContentsHashFile = "contents.hash";
    static constexpr double kPostProcessDelay = 0.2;
    static constexpr double kProgressFadeDelay = 5.0;
    static constexpr double kProgressFadeDuration = 0.5;
    static constexpr double kTitleWidth = 364;
    // Tab numbers of setCurrentTab.
    enum Tab : int { kTabBookshelves = 0, kTabWeb = 1, kTabBookmarks = 2, kTabRecents = 3, kTabSettings = 4 };

    // ---- arithmetic ----
    // The banner's frame in a view of those bounds for text of that size (none: 20 x 6), 4
    // points from the bottom-right corner and never wider than the view less 8; above a visible
    // ad strip of that height.
    static gfx::Rect progressHUDFrame(const gfx::Rect& viewBounds, std::optional<gfx::Size> textSize,
                                      std::optional<double> adStripHeight);
    // "Optimizing <title> <page + 1>/<total>".
    static std::string progressText(const std::string& path, int page, int totalPages);
    // The phone's tab buttons: 44 points in portrait, 32 in landscape.
    static double toolbarIconSize(bool portrait) { return portrait ? 44 : 32; }
    // The 4-byte listing hash of a folder's "contents.hash" (native byte order); 0 when the file
    // is missing or shorter.
    static std::uint32_t readContentsHash(const std::string& path);

    // The screens behind the Bookshelves, Bookmarks and Recents tabs, made by the subsystem that
    // builds them. Each maker gets the screen and whether the result goes into a tablet popover;
    // on a phone the result is presented modally. A tab whose maker is missing does nothing.
    // The bookmarks and history have popover classes of their own, which a tablet takes when
    // they are installed. openBrowser, when set, stands in for the in-app browser (tests).
    struct TabScreens {
        std::function<std::shared_ptr<ui::ViewController>(BookshelfViewController&, bool popover)> bookshelves;
        std::function<std::shared_ptr<ui::ViewController>(BookshelfViewController&, bool popover)> bookmarks;
        std::function<std::shared_ptr<ui::ViewController>(BookshelfViewController&, bool popover)> recents;
        std::function<std::shared_ptr<ui::PopoverController>(BookshelfViewController&)> bookmarksPopover;
        std::function<std::shared_ptr<ui::PopoverController>(BookshelfViewController&)> recentsPopover;
        std::function<void(BookshelfViewController&, const std::optional<std::string>& url)> openBrowser;
    };
    static void setTabScreens(TabScreens screens);
    static const TabScreens& tabScreens();

    // The one screen while it lives; it is never made here.
    static BookshelfViewController* get();

    BookshelfViewController();
    ~BookshelfViewController() override;

    // ---- entry points of the other subsystems ----
    // The folder on screen: the list's in list mode, else the cover shelf's.
    std::string getCurrentDir() const;
    // The folder on screen (or a folder of the tree) is password-locked.
    bool isSecurityLocked() const;
    // After a wrong or cancelled folder password on return: popovers and the folder tree go,
    // the reader closes and the library root is shown.
    void resetForSecurity();
    void setRequestedURL(std::optional<std::string> url) { requestedURL_ = std::move(url); }
    const std::optional<std::string>& requestedURL() const { return requestedURL_; }
    void setCurrentDir(const std::string& path);
    // Shows an entry's folder with the entry in view.
    void setCurrentItem(const std::string& path);

    // ---- the screen (BookshelfViewController.cpp) ----
    void loadView() override;
    void viewDidLoad() override;
    void viewDidUnload() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) override;
    void willRotateToInterfaceOrientation(ui::InterfaceOrientation to, double duration) override;
    void didRotateFromInterfaceOrientation(ui::InterfaceOrientation from) override;
    void didReceiveMemoryWarning() override;
    void setEditing(bool editing, bool animated) override;
    void setListType(int listType);
    int listType() const { return listType_; }
    void onListType();
    void onEdit();
    void setTitleOnNavigationBar(const std::string& text);
    void setNavigationBar();
    void setToolbar();
    void setToolbarIconsSize(int orientation);
    void resetNavigationBar();
    void resetToolbar();
    void startOrientation(int orientation);
    void endOrientation();
    void notificationUpdatedTheme();
    // The launch's order. Until firstScreenShown(), covers asked for wait in their queue (the
    // preparer's threads do not start) and, with `contents` (a book handed over at launch will
    // cover the shelf at once), the screen's contents wait too: the folder's listing, the pages
    // of covers, the bars' pictures. An appearance after the launch's makes them at once.
    void holdUntilFirstScreen(bool contents);
    // Makes the held contents now (the book did not open after all).
    void makeHeldContents();
    // The launch's first screen is on the window: what was held comes now.
    void firstScreenShown();
    bool holdsContents() const { return contentsHeld_; }
    // Bar pictures are laid into the bars as views: the bars here have no picture of their own.
    static bool isBackgroundImageOfBarSupported() { return false; }

    // ---- the cover shelf's listing (BookshelfViewControllerListing.cpp) ----
    int getItemIndex(const std::optional<std::string>& path) const;
    void setContentsFolder(const std::string& path, const std::optional<std::string>& url);
    void setContentPath(const std::string& path, const std::optional<std::string>& url);
    void initContents(const std::optional<std::string>& path, const std::optional<std::string>& url);
    void updateContents();
    void updateContentLayoutViewIfNeeded();
    void updateContentLayoutView();
    void setNeedsToReload();
    void reload();
    void reloadIfUpdated();
    void funcReloadForce() { reload(); }
    void postProcessAfterCompletesLoadingCellImages();
    // Covers whose loads were stopped while the shelf was out of sight load again.
    void reloadStoppedCovers();
    // Has the covers of that shelf page prepared off the main thread, so that making the page
    // only shows them.
    void prefetchCoversOfPage(ContentLayoutView& view, int page);
    void saveThumbnailIfNeeded();
    void saveThumbnail();
    void handleSelectContent(const std::shared_ptr<ContentInfo>& entry);
    void onRemoteSyncSync(int index, BookshelfCoverCell& cell);
    void onRemoteSyncUpload(int index, BookshelfCoverCell& cell);
    void updateItem(const std::string& path);
    // The reader closes on its book: it comes into view at the next appearance.
    void bookViewDelegateWillClose(BookViewController& reader) override;
    void bookViewDelegateWillClose(const std::string& path) { lastOpenedItemPath_ = path; }

    int contentLayoutViewNumberOfCells(ContentLayoutView& view) override;
    std::shared_ptr<ContentLayoutViewCell> contentLayoutViewCellAtIndex(ContentLayoutView& view, int index,
                                                                        int pageIndex) override;
    void contentLayoutViewDidLoadPage(ContentLayoutView& view, int page) override;
    void contentLayoutViewCellDidLoadImage(ContentLayoutViewCell& cell) override;
    void contentLayoutViewCellGotSingleTapAtPoint(ContentLayoutViewCell& cell, gfx::Point point) override;
    void bookshelfCoverCellCanceledDownloading(BookshelfCoverCell& cell) override;
    void bookshelfCoverCellFailedToDownload(BookshelfCoverCell& cell, const fnd::Error& error) override;
    void bookshelfCoverCellCanceledUploading(BookshelfCoverCell&) override {}
    void bookshelfCoverCellFailedToUpload(BookshelfCoverCell&, const fnd::Error&) override {}
    void contentsManagerWillStartLoading(ContentsManager& manager, const std::string& directory) override;
    void contentsManagerLoaded(ContentsManager& manager, const std::string& directory) override;
    void contentsManagerLoadFailed(ContentsManager& manager, const std::optional<fnd::Error>& error) override;
    void bookshelfFolderListViewOnChangeFolder(BookshelfFolderListViewController& list, const std::string& folder,
                                               const std::optional<std::string>& url) override;
    void bookshelfFolderListViewOnSelectContent(BookshelfFolderListViewController& list, const std::string& path) override;
    void bookshelfFolderListViewOnDeleteContents(BookshelfFolderListViewController&, const std::vector<std::string>&) override;
    void bookshelfFolderListViewOnMoveContents(BookshelfFolderListViewController&, const std::vector<std::string>&) override;
    void bookshelfFolderListViewOnRenameContent(BookshelfFolderListViewController&, const std::string&) override;

    // ---- cache generation, banner and ad strip (BookshelfViewControllerCache.cpp) ----
    void startAutoGenerationCache();
    void stopAutoGenerationCache();
    void suspendGeneratingCache();
    void resumeGeneratingCache();
    // Worker thread: the window is idle and nothing holds the generation.
    bool shouldCacheGeneratorContinue() const;
    void progress(const std::string& path, int page, int totalPages);
    void finishCacheGeneration() {}
    void finishGeneratingAllCache();
    void createProgressBarOfCacheGeneration();
    void releaseProgressBarOfCacheGeneration();
    void adjustProgressHUDFrameForAds();
    void hideProgressOfCacheGeneration();
    // The cover shelf's ad strip: only a tablet with the file list's ad setting on has one, made
    // at each showing of the cover mode and released at each hiding.
    void releaseAdView();
    void showAds();
    void hideAds();
    const std::shared_ptr<AdView>& adView() const { return adStrip_.view(); }
    int countSuspendCacheGeneration() const { return suspendCount_->load(); }
    const std::shared_ptr<ImageCacheGenerator>& imageCacheGenerator() const { return imageCacheGenerator_; }
    const std::shared_ptr<ui::View>& progressHUD() const { return progressHUD_; }
    const std::shared_ptr<ui::Label>& progressLabel() const { return progressLabel_; }

    // ---- tabs (BookshelfViewControllerTabs.cpp) ----
    void dismissAllPopovers(bool animated = true);
    void setCurrentTab(int tab);
    void goHome();
    void onBookshelves();
    void onRecents();
    void onBookmarks();
    void onWeb();
    void onSettings();
    void onHome();
    // Answers of the screens behind the tabs; `chooser` is the screen the choice was made in.
    void folderSelectorViewControllerOnSelect(ui::ViewController* chooser, const std::string& relativePath) override;
    void recentBooksViewControllerOnSelectContent(ui::ViewController* chooser, const RecentProperty& entry);
    void bookmarksViewControllerOnSelectContent(ui::ViewController* chooser, const BookmarkNode& node);
    void webServicesDelegateDidSelectService(WebServicesViewController& list, const fnd::Dictionary& site) override;
    std::shared_ptr<BookmarkNode> bookmarksBookmarkNode() const { return nullptr; }
    // The in-app browser over the screen at the address (its empty page for none), with the
    // web-site list over it unless withSiteList is false.
    void openBrowser(const std::optional<std::string>& url, bool withSiteList = true);
    void browserViewDelegateOnSelectContent(WebBrowserViewController& browser, const std::string& relativePath,
                                            int page) override;
    void browserViewDelegateOnClose(WebBrowserViewController&) override { hideBrowser(); }
    void hideBrowser() {}
    void closeBrowser() {}
    void popoverControllerDidDismissPopover(ui::PopoverController&) override {}

    // ---- state ----
    const std::optional<std::string>& pathContentsFolder() const { return pathContentsFolder_; }
    const std::vector<std::shared_ptr<ContentInfo>>& sortedContents() const { return sortedContents_; }
    ContentsManager* contentsManager() const { return contentsManager_.get(); }
    const std::shared_ptr<ContentLayoutView>& contentLayoutView() const { return contentLayoutView_; }
    const std::shared_ptr<BookshelfFolderListViewController>& detailListViewController() const { return detailList_; }
    ui::ViewController* currentListViewController() const { return currentList_; }
    const std::shared_ptr<IndicatorView>& loadingIndicator() const { return loadingIndicator_; }
    const std::shared_ptr<ui::Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<ui::View>& tabContentView() const { return tabContentView_; }
    const std::shared_ptr<ui::View>& bookshelfView() const { return bookshelfView_; }
    const std::shared_ptr<ui::View>& contentAreaView() const { return contentAreaView_; }
    const std::shared_ptr<ui::ImageView>& navbarBackgroundView() const { return navbarBackgroundView_; }
    const std::shared_ptr<ui::ImageView>& toolbarBackgroundView() const { return toolbarBackgroundView_; }
    const std::optional<gfx::Color>& tintColor() const { return tintColor_; }
    const std::shared_ptr<ui::BarButtonItem>& listtypeButton() const { return listtypeButton_; }
    const std::shared_ptr<ui::BarButtonItem>& icontypeButton() const { return icontypeButton_; }
    const std::shared_ptr<ui::BarButtonItem>& editButton() const { return editButton_; }
    // The tab items in the order Bookshelves, Bookmarks, Recents, Web, Settings, Home.
    std::vector<std::shared_ptr<ui::BarButtonItem>> tabItems() const;
    const std::shared_ptr<ui::BarButtonItem>& homeButton() const { return homeButton_; }
    ui::PopoverController* popover(int tab) const;
    const std::shared_ptr<ui::ViewController>& folderSelectorViewController() const { return folderSelector_; }
    bool isShowing() const { return isShowing_; }
    bool needsToReload() const { return needsToReload_; }
    bool dirtyContents() const { return dirtyContents_; }
    bool didSaveThumbnail() const { return didSaveThumbnail_; }
    const std::optional<std::string>& lastOpenedItemPath() const { return lastOpenedItemPath_; }
    int orientation() const { return orientation_; }

private:
    class CacheGenerationControl;

    // BookshelfViewController.cpp
    void initNavigationBar();
    void releaseNavigationBar();
    void initToolbar();
    void releaseToolbar();
    void initLoadingIndicator();
    void releaseLoadingIndicator();
    void observeNotifications();
    void stopObservingNotifications();
    std::shared_ptr<BookshelfLayout> layout() const;
    int currentInterfaceOrientation() const;
    void applyBarPicture(ui::View* bar, const std::shared_ptr<ui::ImageView>& picture);
    // What viewDidLoad makes: the cover shelf, the bars, the indicator, the observers.
    void makeContents();
    // BookshelfViewControllerListing.cpp
    void initContentLayoutView();
    void releaseContentLayoutView();
    void notificationChangedNameOfContent();
    void notificationUpdatedContentsFiles(const fnd::Notification& notification);
    void notificationUpdatedRemoteContents(const fnd::Notification& notification);
    void notificationApplicationDidBecomeActive();
    // BookshelfViewControllerCache.cpp
    void notificationIdling();
    void notificationActive();
    void refreshWindowIdle();
    // BookshelfViewControllerTabs.cpp
    void presentTab(int tab, ui::BarButtonItem* anchor);
    void closeChooser(ui::ViewController* chooser, int tab, bool animated);
    void openEntry(const std::string& relativePath, std::optional<int> page);

    // The cover shelf's listing.
    std::optional<std::string> pathContentsFolder_;
    std::unique_ptr<ContentsManager> contentsManager_;
    std::vector<std::shared_ptr<ContentInfo>> sortedContents_;
    std::optional<std::string> currentFile_;
    std::optional<std::string> lastOpenedItemPath_;
    bool isShowing_ = false;
    bool needsToReload_ = false;
    bool dirtyContents_ = false;
    bool didSaveThumbnail_ = false;
    int orientation_ = 1;
    int listType_ = kListTypeCover;
    ui::ViewController* currentList_ = nullptr;
    std::shared_ptr<BookshelfFolderListViewController> detailList_;
    std::optional<gfx::Color> tintColor_;
    // Bars.
    std::shared_ptr<ui::BarButtonItem> listtypeButton_, icontypeButton_, editButton_;
    std::shared_ptr<ui::Label> titleLabel_;
    std::shared_ptr<ui::ImageView> navbarBackgroundView_, toolbarBackgroundView_;
    std::shared_ptr<ui::BarButtonItem> bookshelvesButton_, bookmarksButton_, recentsButton_, webButton_, settingsButton_,
        homeButton_;
    // Views of the screen.
    std::shared_ptr<ui::View> baseView_, tabContentView_, bookshelfView_, contentAreaView_;
    std::shared_ptr<ContentLayoutView> contentLayoutView_;
    std::shared_ptr<IndicatorView> loadingIndicator_;
    // Tabs.
    std::shared_ptr<ui::PopoverController> popoverShelvesList_, popoverBookmarks_, popoverRecents_, popoverWeb_,
        popoverSettings_;
    std::shared_ptr<ui::ViewController> folderSelector_;
    std::optional<std::string> requestedURL_;
    // Cache generation.
    std::shared_ptr<ImageCacheGenerator> imageCacheGenerator_;
    std::shared_ptr<CacheGenerationControl> cacheControl_;
    // Written on the main thread, read by the generator's worker.
    std::shared_ptr<std::atomic<int>> suspendCount_ = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<bool>> windowIdle_ = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<ui::View> progressHUD_;
    AdStripSlot adStrip_{AdStripHost::Shelf};
    std::shared_ptr<ui::Label> progressLabel_;
    std::vector<fnd::NotificationCenter::Token> observers_;
    // The launch's order.
    bool coversHeld_ = false, contentsHeld_ = false, heldAppearancePassed_ = false;
};

}  // namespace korvane
