#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Mediator/AdStripPlacement.h"
#include "dialogs/FlatSlider.h"
#include "dialogs/TouchDetectionViewDelegate.h"
#include "fnd/NotificationCenter.h"
#include "reader/BrowsingSettingsViewDelegate.h"
#include "reader/PageNavigator.h"
#include "ui/PopoverController.h"
#include "ui/ViewController.h"

namespace ui {
class BarButtonItem;
class Button;
class ImageView;
class Label;
class NavigationController;
}  // namespace ui

namespace korvane {

class AdView;
class BookViewMenuController;
class BookmarksViewDelegate;
class BookshelfFolderListViewDelegate;
class RecentBooksViewDelegate;
class ContentInfo;
class PageNavigatorItem;
class TOCViewDelegate;
class TouchDetectionView;
class WebServicesDelegate;

// Hears the overlay menu. The reading screen implements both.
class BookViewMenuDelegate {
public:
    virtual ~BookViewMenuDelegate() = default;
    // A thumbnail was tapped: the page (from 0) of its cell.
    virtual void bookViewMenuOnSelect(BookViewMenuController& menu, int page) = 0;
    // The menu asks to be closed.
    virtual void bookViewMenuOnClose(BookViewMenuController& menu) = 0;
};

// What the menu needs of the reading screen that opens it.
class BookViewMenuReader {
public:
    virtual ~BookViewMenuReader() = default;
    // The reading screen as a controller: its view, navigation controller and item, toolbar
    // items, interface orientation and modal presentations.
    virtual ui::ViewController& readerViewController() = 0;
    // The orientation the screen last laid out for.
    virtual ui::InterfaceOrientation orientation() const = 0;
    virtual bool isOrientationPortrait() const = 0;
    // 2 is double pages.
    virtual int portraitPageStyle() const = 0;
    virtual int landscapePageStyle() const = 0;
    // 0 left to right, 1 right to left.
    virtual int pageDirection() const = 0;
    virtual int currentPage() const = 0;
    virtual std::vector<int> getArrayOfPagesShowing() const = 0;
    virtual void closeSelfView() = 0;
    virtual void openBrowser(const std::optional<std::string>& url) = 0;
    virtual void openSearchWindow() = 0;
    virtual void showNoteMenu(bool show) = 0;
    virtual int originPortraitPageStyle() const = 0;
    virtual void setOriginPortraitPageStyle(int style) = 0;
    virtual int originLandscapePageStyle() const = 0;
    virtual void setOriginLandscapePageStyle(int style) = 0;
    virtual int originPageDirection() const = 0;
    virtual void setOriginPageDirection(int direction) = 0;
    virtual int originStartWithFrontCover() const = 0;
    virtual void setOriginStartWithFrontCover(int start) = 0;
    virtual void refresh() = 0;
    // The receivers of the folder list's and the web-site list's choices (null: none).
    virtual BookshelfFolderListViewDelegate* folderListDelegate() { return nullptr; }
    virtual WebServicesDelegate* webServicesDelegate() { return nullptr; }
    virtual TOCViewDelegate* tocDelegate() { return nullptr; }
    virtual RecentBooksViewDelegate* recentsDelegate() { return nullptr; }
    virtual BookmarksViewDelegate* bookmarksDelegate() { return nullptr; }
};

// The menu the reading screen lays over the page when the user taps the menu zone: the status
// bar, the reading screen's navigation bar (book name and page, with a "Library" button that
// closes the book) and toolbar of tools are shown, and a panel at the bottom holds the book's
// title, a page label and the page navigator (thumbnails and slider). The toolbar reaches the
// library folder, the history, the bookmarks or table of contents, the web, search, pen notes
// and the book's layout settings: pushed or presented on a phone, in popovers from their bar
// items on a tablet (the other toolbar buttons stay live). A tapped thumbnail goes back to the
// reading screen through the delegate.
//
// The reading screen makes one menu, keeps it, and opens and closes it; the menu holds the
// reading screen only while open. Screens of other subsystems that are not part of the program
// yet are made through the hooks of Screens; a tool whose hook is empty does nothing. Main
// thread only.
class BookViewMenuController : public ui::ViewController,
                               public PageNavigatorDelegate,
                               public TouchDetectionViewDelegate,
                               public ui::PopoverControllerDelegate,
                               public BrowsingSettingsViewDelegate {
public:
    // Screens the tools open that other subsystems make. `popover` asks for the tablet's
    // variant (the menu puts it in a popover). The reading screen is the delegate of each. The
    // history, the bookmark lists and the table of contents are made here when their hook is
    // empty; the book information and the book's settings have no screen until theirs is set.
    struct Screens {
        std::function<std::shared_ptr<ui::ViewController>(BookViewMenuController&, bool popover)> recents;
        // The bookmark lists, shown when `list_type_of_bookmarks` is not 0; the table of contents
        // of the book otherwise.
        std::function<std::shared_ptr<ui::ViewController>(BookViewMenuController&, bool popover)> bookmarks;
        std::function<std::shared_ptr<ui::ViewController>(BookViewMenuController&, bool popover)> tableOfContents;
        std::function<std::shared_ptr<ui::ViewController>(BookViewMenuController&, bool popover)> bookInfo;
        // The in-book settings for the book; they report to the menu's changed... operations.
        std::function<std::shared_ptr<ui::ViewController>(BookViewMenuController&, bool popover)> browsingSettings;
    };
    static void setScreens(Screens screens);
    static const Screens& screens();

    // Tablet popovers, by tool.
    enum PopoverKind : int {
        kPopoverLibrary = 0,
        kPopoverRecents,
        kPopoverBookmarks,
        kPopoverWeb,
        kPopoverBookInfo,
        kPopoverOperations,
        kPopoverCount
    };

    BookViewMenuController();
    ~BookViewMenuController() override;

    // ---- opening and closing ----
    // Lays the menu over the reading screen's view for the book at the page.
    void openPageNavigator(BookViewMenuReader& reader, std::shared_ptr<ContentInfo> content, int currentPage,
                           BookViewMenuDelegate* delegate);
    // Safe when closed.
    void closePageNavigator();
    bool isOpening() const { return pageNavigator_ != nullptr; }
    // The menu is fading in over the page, from its opening for as long as the fade takes. It
    // takes no touch meanwhile: a finger that comes down then was aimed at the page under it, and
    // reaches the page.
    bool isArriving() const { return arriving_; }
    // The menu takes touches from now on, fading in or not. Also when it closes.
    void arrived();
    // The reading screen is going: the menu forgets it and its delegate without touching them.
    void detachReader() {
        reader_ = nullptr;
        delegate_ = nullptr;
    }

    void loadView() override;
    void viewDidLoad() override;
    void viewDidUnload() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) override;
    void willRotateToInterfaceOrientation(ui::InterfaceOrientation to, double duration) override;
    void didRotateFromInterfaceOrientation(ui::InterfaceOrientation from) override;

    // ---- the ad banner (only with the menu's ad setting on) ----
    void initAdView();
    void layoutAdView();
    void showAdView();
    void hideAdView();
    void resumeAd();
    void pauseAd();
    void releaseAdView();
    const std::shared_ptr<AdView>& adView() const { return adStrip_.view(); }

    // ---- tools ----
    void onClose();
    void onLibrary();
    void onRecents();
    void onBookmarks();
    void onWeb();
    void onSearch();
    void onPen();
    void onOperations();
    void onInfo();
    void onCloseMenu();
    void dismissAllPopovers(bool animated = true);
    // Close, Library, Recents, Bookmarks, Web, Search, Pen, Info, Settings.
    std::vector<std::shared_ptr<ui::Button>> getButtonsArray() const;

    // ---- texts ----
    // "P.5-6 of 10" or "P.5 of 10"; "P.5-6" or "P.5".
    static std::string pageLabelText(int currentPage, int numberOfPages, bool doublePages);
    static std::string pageTitleText(int currentPage, bool doublePages);
    // Double pages in the reading screen's current orientation.
    bool showsDoublePages() const;

    // ---- the in-book settings' reports ----
    void changedPortraitPageStyle(int style) override;
    void changedLandscapePageStyle(int style) override;
    void changedPageDirection(int direction) override;
    void changedStartWithFrontCover(int start) override;
    void browsingSettingsViewControllerChangedLayout() override;
    void changedBrightness(float value);

    // ---- delegates ----
    void itemWasTapped(PageNavigatorItem& item) override;
    void touchDetectionViewGotSingleTapAtPoint(TouchDetectionView& view, gfx::Point point) override;
    void popoverControllerDidDismissPopover(ui::PopoverController&) override {}

    // ---- fields ----
    BookViewMenuDelegate* delegate() const { return delegate_; }
    void setDelegate(BookViewMenuDelegate* delegate) { delegate_ = delegate; }  // not owned
    BookViewMenuReader* bookViewController() const { return reader_; }
    const std::shared_ptr<ContentInfo>& contentInfo() const { return contentInfo_; }
    const std::shared_ptr<PageNavigator>& pageNavigator() const { return pageNavigator_; }
    ui::PopoverController* popover(int kind) const { return popovers_[size_t(kind)].get(); }
    // The screen a phone tool pushed or presented last (null when none).
    ui::ViewController* lastShownScreen() const { return lastShown_.lock().get(); }
    const std::vector<std::shared_ptr<ui::BarButtonItem>>& arrayToolbarItems() const { return arrayToolbarItems_; }
    const std::shared_ptr<ui::BarButtonItem>& barButtonClose() const { return barButtonClose_; }

    // Outlets of the menu's panel.
    std::shared_ptr<TouchDetectionView> baseView;
    std::shared_ptr<ui::Label> labelTitle, labelPage;
    std::shared_ptr<TouchDetectionView> viewSliderBase, viewMenuBase;
    std::shared_ptr<FlatSlider> slider;
    std::shared_ptr<ui::View> sliderBackground;
    std::shared_ptr<ui::Label> coverPageLabel, backcoverPageLabel;
    std::shared_ptr<ui::View> viewPageNaviBase, viewThumbnailsBase;
    std::shared_ptr<ui::ImageView> imageMenuSkin;
    // Tool buttons.
    std::shared_ptr<ui::Button> buttonClose, buttonLibrary, buttonBookmarks, buttonRecents, buttonWeb, buttonSearch,
        buttonPen, buttonOperations, buttonInfo, buttonCloseMenu;

private:
    void initToolbar();
    void setToolbar();
    void resetToolbar();
    void setToolbarIconsSize(ui::InterfaceOrientation orientation);
    void setNavigationBar();
    void resetNavigationBar();
    void setSkinToInterfaceOrientation(ui::InterfaceOrientation orientation);
    void setSliderImages(int direction);
    void notificationChangedNameOfContent(const fnd::Notification& notification);
    // Tablet: in a popover from the bar item of the tool; phone: presented from the reading screen.
    void showScreen(const std::shared_ptr<ui::ViewController>& screen, PopoverKind kind, ui::BarButtonItem* anchor,
                    bool pushOnPhone = false);
    void presentPopover(const std::shared_ptr<ui::PopoverController>& popover, PopoverKind kind,
                        ui::BarButtonItem* anchor);
    std::shared_ptr<ui::Button> makeButton(const char* image, void (BookViewMenuController::*action)());
    double toolbarHeight(ui::InterfaceOrientation orientation) const;
    void updateNavigatorLayout();

    BookViewMenuDelegate* delegate_ = nullptr;
    BookViewMenuReader* reader_ = nullptr;
    std::shared_ptr<ContentInfo> contentInfo_;
    std::shared_ptr<PageNavigator> pageNavigator_;
    bool arriving_ = false;
    std::shared_ptr<ui::BarButtonItem> barButtonLibrary_, barButtonRecents_, barButtonBookmarks_, barButtonWeb_,
        barButtonClose_, barButtonSearch_, barButtonPen_, barButtonOperations_, barButtonInfo_, barButtonCloseMenu_;
    std::vector<std::shared_ptr<ui::BarButtonItem>> arrayToolbarItems_;
    std::shared_ptr<ui::PopoverController> popovers_[kPopoverCount];
    std::weak_ptr<ui::ViewController> lastShown_;
    fnd::NotificationCenter::Token renameToken_ = 0;
    AdStripSlot adStrip_{AdStripHost::ReaderMenu};
};

}  // namespace korvane
