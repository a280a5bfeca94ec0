/*
 * Runs the shelf screen in one of two modes. The cover mode shows the shelf inside bookshelfView_
 * and takes its bar pictures from the shelf layout, and the list mode shows detailList_, a
 * BookshelfFolderListViewController added beside it in tabContentView_. listType_,
 * pathContentsFolder_ and the list's own folder are the state both modes share, and setListType
 * keeps them in step when the mode switches. Notification handlers hold a weak reference and
 * always run on the main thread. At launch, holdUntilFirstScreen can hold CoverPreparer's workers
 * and the building of the screen's contents, and makeHeldContents and firstScreenShown undo that
 * hold. viewWillAppear sets the navigation bar, then the toolbar.
 */
#include "shelf/BookshelfViewController.h"

#include <cmath>

#include "Mediator/AdView.h"
#include "core/ContentInfo.h"
#include "core/ContentsManager.h"
#include "core/DeviceUtils.h"
#include "core/IdlingWindow.h"
#include "core/PathUtils.h"
#include "core/Preferences.h"
#include "core/SecurityManager.h"
#include "core/Theme.h"
#include "core/ThemeManager.h"
#include "dialogs/IndicatorView.h"
#include "engine/ImageCacheGenerator.h"
#include "engine/ResourceCacheManager.h"
#include "fnd/Localization.h"
#include "fnd/RunLoop.h"
#include "fnd/URL.h"
#include "online/DownloadContent.h"
#include "online/WebBrowserViewController.h"
#include "settings/SettingsConnections.h"
#include "online/UploadContent.h"
#include "shelf/BookshelfFolderListViewController.h"
#include "shelf/BookshelfLayout.h"
#include "shelf/ContentLayoutView.h"
#include "shelf/CoverPreparer.h"
#include "shelf/FolderSelectorViewController.h"
#include "shelf/ShelfPathUtils.h"
#include "ui/BarButtonItem.h"
#include "ui/Button.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/NavigationController.h"
#include "ui/Screen.h"

namespace korvane {

namespace {

// The shelf that the settings callbacks reach. The constructor sets it, and the destructor clears
// it only while it still points at that same shelf.
BookshelfViewController* gBookshelf = nullptr;

// Orientation values 1 and 2 count as portrait; any other value, 0 included, counts as landscape.
bool isPortrait(int orientation) { return orientation == 1 || orientation == 2; }

// A 44 x 44 custom button with a picture, as the bars here hold them.
std::shared_ptr<ui::Button> pictureButton(const std::string& imageName, std::function<void()> action) {
    // The button keeps a fixed 44 x 44 frame with no autoresizing; setToolbarIconsSize later
    // resizes the phone toolbar buttons. The action is moved into the handler, which fires on
    // touch up inside.
    auto button = std::make_shared<ui::Button>(ui::ButtonType::Custom);
    button->setFrame(gfx::Rect(0, 0, 44, 44));
    button->setAutoresizingMask(ui::kAutoresizingNone);
    button->setContentMode(ui::ContentMode::ScaleAspectFit);
    button->setImage(loadImageNamed(imageName));
    button->addTarget(nullptr, [action = std::move(action)](ui::Control&, ui::Event*) { action(); },
                      ui::kControlEventTouchUpInside);
    return button;
}

// Null when the item is null or its custom view is not a Button, such as a title item; callers
// skip those items.
ui::Button* buttonOf(const std::shared_ptr<ui::BarButtonItem>& item) {
    return item ? dynamic_cast<ui::Button*>(item->customView().get()) : nullptr;
}

}  // namespace

// Null before any shelf is made or after the registered one is destroyed.
BookshelfViewController* BookshelfViewController::get() { return gBookshelf; }

// orientation_ is seeded here so that the first viewWillAppear can tell whether a rotation
// happened before the screen showed. Cache generation starts before any view loads.
BookshelfViewController::BookshelfViewController() {
    gBookshelf = this;
    orientation_ = static_cast<int>(ui::Application::shared().statusBarOrientation());
    pathContentsFolder_ = getDocumentsPath();
    startAutoGenerationCache();
    // What the settings screens ask of the shelf: the cache generation held while the FTP
    // server runs, and the help page in the browser over the shelf.
    auto& settings = SettingsConnections::shared();
    // Each callback looks the shelf up through get() at call time, not through a captured this, so
    // it does nothing once the shelf is gone.
    settings.suspendGeneratingCache = [] {
        if (BookshelfViewController* shelf = get()) shelf->suspendGeneratingCache();
    };
    settings.resumeGeneratingCache = [] {
        if (BookshelfViewController* shelf = get()) shelf->resumeGeneratingCache();
    };
    // The help page alone: no site list over it.
    settings.openBrowser = [](const std::string& url) {
        if (BookshelfViewController* shelf = get()) shelf->openBrowser(url, false);
    };
    // get() may be null here; the presenter is whichever controller the settings side passes in.
    settings.presentModalBrowser = [](ui::ViewController& presenter, const std::string& url) {
        // The shelf opens what the user picks in the browser's lists.
        WebBrowserViewController::presentModalBrowser(presenter, fnd::URL::parse(url), get(), false);
    };
}

// The CoverPreparer hold is released only if it is still held, which keeps it paired with
// holdUntilFirstScreen. Views and popovers go first, then ads and cache generation, and any
// pending main-loop requests aimed at this shelf are cancelled. The global is cleared only if it
// still points here, so a newer shelf stays registered.
BookshelfViewController::~BookshelfViewController() {
    if (coversHeld_) CoverPreparer::shared().releaseWorkers();
    viewDidUnload();
    if (popoverShelvesList_) popoverShelvesList_->dismissPopoverAnimated(false);
    popoverShelvesList_.reset();
    folderSelector_.reset();
    currentList_ = nullptr;
    detailList_.reset();
    releaseAdView();
    stopAutoGenerationCache();
    fnd::RunLoop::main().cancelPerformRequests(this);
    currentFile_.reset();
    pathContentsFolder_.reset();
    if (gBookshelf == this) gBookshelf = nullptr;
}

// ---- views ----

void BookshelfViewController::loadView() {
    // Only the base view takes the application frame with its origin. The others get bounds at the
    // origin and flexible size, so they follow the base. The nesting is base > tab content >
    // bookshelf > content area, and the detail list is added to tabContentView_ later, so the two
    // modes swap by order and by hiding.
    const gfx::Rect frame = ui::Screen::mainScreen().applicationFrame();
    const gfx::Rect bounds(0, 0, frame.size.width, frame.size.height);
    auto fill = [&bounds] {
        auto v = std::make_shared<ui::View>(bounds);
        v->setAutoresizingMask(ui::kAutoresizingFlexibleWidth | ui::kAutoresizingFlexibleHeight);
        return v;
    };
    baseView_ = fill();
    baseView_->setFrame(frame);
    baseView_->setBackgroundColor(gfx::Color::black());
    tabContentView_ = fill();
    bookshelfView_ = fill();
    contentAreaView_ = fill();
    bookshelfView_->addSubview(contentAreaView_);
    tabContentView_->addSubview(bookshelfView_);
    baseView_->addSubview(tabContentView_);
    setView(baseView_);
}

// While contents are held for the launch, building waits for makeHeldContents or the second
// viewWillAppear.
void BookshelfViewController::viewDidLoad() {
    if (!contentsHeld_) makeContents();
}

// initNavigationBar calls setListType, which may make the detail list in tabContentView_ or start
// the contents. That call happens before the bar and toolbar buttons exist, so viewWillAppear sets
// the bars again. The indicator needs the loaded view's bounds.
void BookshelfViewController::makeContents() {
    initContentLayoutView();
    initNavigationBar();
    initToolbar();
    initLoadingIndicator();
    observeNotifications();
}

// currentList_ is a raw pointer into detailList_, so it is cleared together with the list.
// Popovers are dismissed without animation and released. The bars and content layout view are then
// released, and makeContents builds them again.
void BookshelfViewController::viewDidUnload() {
    if (detailList_ && detailList_->isViewLoaded()) detailList_->view()->removeFromSuperview();
    detailList_.reset();
    currentList_ = nullptr;
    stopObservingNotifications();
    // Each popover member is visited through its address so that it can be both dismissed and
    // reset.
    for (auto* p : {&popoverBookmarks_, &popoverRecents_, &popoverWeb_, &popoverSettings_}) {
        if (*p) (*p)->dismissPopoverAnimated(false);
        p->reset();
    }
    releaseLoadingIndicator();
    releaseToolbar();
    releaseNavigationBar();
    releaseContentLayoutView();
    releaseProgressBarOfCacheGeneration();
}

// The tokens are kept in observers_ so that stopObservingNotifications can remove them.
void BookshelfViewController::observeNotifications() {
    auto& center = fnd::NotificationCenter::defaultCenter();
    std::weak_ptr<ViewController> weak = weak_from_this();
    // Every handler runs on the main thread and only while the screen lives; a notification
    // posted elsewhere (a download's thread) is carried over.
    auto onMain = [weak](std::function<void(BookshelfViewController&)> work) {
        // onMain drops the notification itself; its handlers need only the shelf.
        return [weak, work](const fnd::Notification& n) {
            auto run = [weak, work] {
                if (auto self = weak.lock()) work(static_cast<BookshelfViewController&>(*self));
            };
            (void)n;
            if (fnd::RunLoop::isMainThread())
                run();
            else
                fnd::RunLoop::main().post(run);
        };
    };
    // withInfo copies the notification and clears its object before the hop, so the posted closure
    // carries no sender object; the rest of the notification reaches the handler.
    auto withInfo = [weak](std::function<void(BookshelfViewController&, const fnd::Notification&)> work) {
        return [weak, work](const fnd::Notification& n) {
            fnd::Notification copy = n;
            copy.object = nullptr;
            auto run = [weak, work, copy] {
                if (auto self = weak.lock()) work(static_cast<BookshelfViewController&>(*self), copy);
            };
            if (fnd::RunLoop::isMainThread())
                run();
            else
                fnd::RunLoop::main().post(run);
        };
    };
    observers_.push_back(center.addObserver(ContentInfo::kNotificationChangedNameOfContent, nullptr,
                                            onMain([](BookshelfViewController& s) { s.notificationChangedNameOfContent(); })));
    observers_.push_back(center.addObserver(
        DownloadContent::kNotificationUpdatedContentsFiles, nullptr,
        withInfo([](BookshelfViewController& s, const fnd::Notification& n) { s.notificationUpdatedContentsFiles(n); })));
    observers_.push_back(center.addObserver(kIdlingWindowIdleNotification, nullptr,
                                            onMain([](BookshelfViewController& s) { s.notificationIdling(); })));
    observers_.push_back(center.addObserver(kIdlingWindowActiveNotification, nullptr,
                                            onMain([](BookshelfViewController& s) { s.notificationActive(); })));
    observers_.push_back(center.addObserver(ui::kApplicationDidBecomeActiveNotification, nullptr,
                                            onMain([](BookshelfViewController& s) { s.notificationApplicationDidBecomeActive(); })));
    observers_.push_back(center.addObserver(
        UploadContent::kNotificationUpdatedRemoteContents, nullptr,
        withInfo([](BookshelfViewController& s, const fnd::Notification& n) { s.notificationUpdatedRemoteContents(n); })));
    observers_.push_back(center.addObserver(NotificationUpdatedTheme, nullptr,
                                            onMain([](BookshelfViewController& s) { s.notificationUpdatedTheme(); })));
}

// Clearing the list lets a later observeNotifications start from an empty set of tokens.
void BookshelfViewController::stopObservingNotifications() {
    for (auto token : observers_) fnd::NotificationCenter::defaultCenter().removeObserver(token);
    observers_.clear();
}

// The content layout view's own layout wins over the theme's. The result is null when neither has
// one, and every caller checks for that.
std::shared_ptr<BookshelfLayout> BookshelfViewController::layout() const {
    if (contentLayoutView_ && contentLayoutView_->layout()) return contentLayoutView_->layout();
    auto theme = ThemeManager::getCurrentTheme();
    return theme ? theme->bookshelfLayout() : nullptr;
}

// Returned as an int so it can be compared with orientation_ and passed to isPortrait.
int BookshelfViewController::currentInterfaceOrientation() const { return static_cast<int>(interfaceOrientation()); }

// ---- navigation bar ----

void BookshelfViewController::initNavigationBar() {
    // The picture is sized like the navigation bar, or 320 x 44 when there is no navigation
    // controller. applyBarPicture resizes it later anyway.
    navbarBackgroundView_ = std::make_shared<ui::ImageView>(
        navigationController() ? navigationController()->navigationBar().bounds() : gfx::Rect(0, 0, 320, 44));
    navbarBackgroundView_->setAutoresizingMask(ui::kAutoresizingFlexibleWidth | ui::kAutoresizingFlexibleHeight);

    // A long folder name shrinks from 20 down to 16 points before its tail is cut.
    titleLabel_ = std::make_shared<ui::Label>(gfx::Rect(0, 0, kTitleWidth, 44));
    titleLabel_->setFont(gfx::Font::boldSystemFont(20));
    titleLabel_->setAdjustsFontSizeToFitWidth(true);
    titleLabel_->setMinimumFontSize(16);
    titleLabel_->setTextAlignment(gfx::TextAlignment::Center);
    titleLabel_->setLineBreakMode(gfx::LineBreakMode::TailTruncation);
    titleLabel_->setBackgroundColor(gfx::Color::clear());
    titleLabel_->setTextColor(gfx::Color::whiteColor());
    titleLabel_->setAlpha(0.8);
    titleLabel_->layer().setShadowColor(gfx::Color::black());
    titleLabel_->layer().setShadowRadius(1.5);
    titleLabel_->layer().setShadowOffset(gfx::Size(1, 1.5));
    titleLabel_->layer().setShadowOpacity(0.7);

    // Any nonzero stored value means list mode; setListType stores 1 for list and 0 for cover.
    setListType(Preferences::getInteger("bookshelf_list_type") != 0 ? kListTypeList : kListTypeCover);

    std::weak_ptr<ViewController> weak = weak_from_this();
    // The actions capture a weak reference, so a button never keeps the controller alive and does
    // nothing after it is gone.
    auto listButton = pictureButton("btn_detaillist_a.png", [weak] {
        if (auto self = weak.lock()) static_cast<BookshelfViewController&>(*self).onListType();
    });
    listtypeButton_ = ui::BarButtonItem::withCustomView(listButton);
    editButton_ = ui::BarButtonItem::withTitle(fnd::L("Edit"), ui::BarButtonItemStyle::Bordered, [weak](ui::BarButtonItem&) {
        if (auto self = weak.lock()) static_cast<BookshelfViewController&>(*self).onEdit();
    });
    // The same fallback to the documents folder as in getCurrentDir.
    setTitleOnNavigationBar(getFolderDisplayName(pathContentsFolder_.value_or(getDocumentsPath())));
}

void BookshelfViewController::releaseNavigationBar() {
    titleLabel_.reset();
    tintColor_.reset();
    listtypeButton_.reset();
    icontypeButton_.reset();
    editButton_.reset();
    if (navbarBackgroundView_) navbarBackgroundView_->removeFromSuperview();
    navbarBackgroundView_.reset();
}

// The picture goes to index 0, behind the bar's own subviews, and is resized to the bar. A missing
// bar or picture makes this a no-op.
void BookshelfViewController::applyBarPicture(ui::View* bar, const std::shared_ptr<ui::ImageView>& picture) {
    if (!bar || !picture) return;
    picture->removeFromSuperview();
    picture->setFrame(bar->bounds());
    bar->insertSubview(picture, 0);
}

// In list mode the bar gets a themed button that returns to covers, the standard edit item and no
// picture. In cover mode it gets the layout's picture and tint for the current orientation, the
// list-type button and Edit.
void BookshelfViewController::setNavigationBar() {
    ui::NavigationController* nav = navigationController();
    ui::NavigationBar* bar = nav ? &nav->navigationBar() : nullptr;
    ui::NavigationItem& item = navigationItem();
    std::weak_ptr<ViewController> weak = weak_from_this();
    if (listType_ == kListTypeList) {
        // This button is rebuilt on every list-mode call, so it always has the current theme's
        // picture.
        icontypeButton_ = ui::BarButtonItem::withImage(
            loadImageNamed(ThemeManager::getFilenameWithSuffix("btn_iconlist.png")), ui::BarButtonItemStyle::Bordered,
            [weak](ui::BarButtonItem&) {
                if (auto self = weak.lock()) static_cast<BookshelfViewController&>(*self).setListType(kListTypeCover);
            });
        item.setLeftBarButtonItem(icontypeButton_);
        item.setRightBarButtonItem(editButtonItem());
        item.setTitleView(titleLabel_);
        if (navbarBackgroundView_) navbarBackgroundView_->removeFromSuperview();
        ThemeManager::setNavigationBarTheme(bar, false);
    } else {
        const auto shelfLayout = layout();
        const bool portrait = isPortrait(currentInterfaceOrientation());
        if (navbarBackgroundView_ && shelfLayout)
            navbarBackgroundView_->setImage(portrait ? shelfLayout->navigationbarImagePortrait()
                                                     : shelfLayout->navigationbarImageLandscape());
        if (shelfLayout)
            tintColor_ = portrait ? shelfLayout->navigationbarColorPortrait() : shelfLayout->navigationbarColorLandscape();
        item.setTitleView(titleLabel_);
        item.setRightBarButtonItem(editButton_);
        item.setLeftBarButtonItem(listtypeButton_);
        ThemeManager::setNavigationBarTheme(bar, false);
        if (bar) bar->setTintColor(tintColor_);
        applyBarPicture(bar, navbarBackgroundView_);
    }
    // The bar is shown with animation in both modes.
    if (nav) nav->setNavigationBarHidden(false, true);
}

// Clears what the cover mode put on the bar; setListType calls it before rebuilding the bar for
// the list.
void BookshelfViewController::resetNavigationBar() {
    if (ui::NavigationController* nav = navigationController()) nav->navigationBar().setTintColor(std::nullopt);
    if (navbarBackgroundView_) navbarBackgroundView_->removeFromSuperview();
}

// The label, the controller's title and the detail list's label all show the same folder name.
void BookshelfViewController::setTitleOnNavigationBar(const std::string& text) {
    if (titleLabel_) titleLabel_->setText(text);
    setTitle(text);
    if (detailList_ && detailList_->titleLabel()) detailList_->titleLabel()->setText(text);
}

// ---- toolbar ----

void BookshelfViewController::initToolbar() {
    // As with the navigation bar, the picture falls back to 320 x 44 without a navigation
    // controller.
    ui::NavigationController* nav = navigationController();
    toolbarBackgroundView_ = std::make_shared<ui::ImageView>(nav ? nav->toolbar().bounds() : gfx::Rect(0, 0, 320, 44));
    toolbarBackgroundView_->setAutoresizingMask(ui::kAutoresizingFlexibleWidth | ui::kAutoresizingFlexibleHeight);
    std::weak_ptr<ViewController> weak = weak_from_this();
    // Each tab button calls a member function through a pointer on the still-living controller.
    auto tab = [weak](const char* image, void (BookshelfViewController::*action)()) {
        return ui::BarButtonItem::withCustomView(pictureButton(image, [weak, action] {
            if (auto self = weak.lock()) (static_cast<BookshelfViewController&>(*self).*action)();
        }));
    };
    bookshelvesButton_ = tab("btn_bookshelf_a.png", &BookshelfViewController::onBookshelves);
    recentsButton_ = tab("btn_recents_a.png", &BookshelfViewController::onRecents);
    bookmarksButton_ = tab("btn_bookmark_a.png", &BookshelfViewController::onBookmarks);
    webButton_ = tab("btn_browser_a.png", &BookshelfViewController::onWeb);
    settingsButton_ = tab("btn_settings_a.png", &BookshelfViewController::onSettings);
    homeButton_ = tab("btn_home_a.png", &BookshelfViewController::onHome);
    std::vector<std::shared_ptr<ui::BarButtonItem>> items;
    // On a tablet a flexible space pushes the six buttons to the right, with 5-point gaps. On a
    // phone a flexible space follows each of the first four buttons and settings comes last, so
    // the home button is made but never put in the bar.
    if (isTablet()) {
        items.push_back(ui::BarButtonItem::flexibleSpace());
        for (const auto& b : {bookshelvesButton_, bookmarksButton_, recentsButton_, webButton_, settingsButton_}) {
            items.push_back(b);
            items.push_back(ui::BarButtonItem::fixedSpace(5));
        }
        items.push_back(homeButton_);
    } else {
        for (const auto& b : {bookshelvesButton_, bookmarksButton_, recentsButton_, webButton_}) {
            items.push_back(b);
            items.push_back(ui::BarButtonItem::flexibleSpace());
        }
        items.push_back(settingsButton_);
    }
    setToolbarItems(items, false);
    setToolbarIconsSize(currentInterfaceOrientation());
}

// Six items, home included even on phones. Entries are null after releaseToolbar.
std::vector<std::shared_ptr<ui::BarButtonItem>> BookshelfViewController::tabItems() const {
    return {bookshelvesButton_, bookmarksButton_, recentsButton_, webButton_, settingsButton_, homeButton_};
}

void BookshelfViewController::releaseToolbar() {
    bookshelvesButton_.reset();
    recentsButton_.reset();
    bookmarksButton_.reset();
    webButton_.reset();
    settingsButton_.reset();
    homeButton_.reset();
    if (toolbarBackgroundView_) toolbarBackgroundView_->removeFromSuperview();
    toolbarBackgroundView_.reset();
}

// Tablets keep the 44-point buttons. On phones the five bar buttons become squares of
// toolbarIconSize for the orientation, and the toolbar is laid out again.
void BookshelfViewController::setToolbarIconsSize(int orientation) {
    if (isTablet()) return;
    const double size = toolbarIconSize(isPortrait(orientation));
    for (const auto& item : {bookshelvesButton_, bookmarksButton_, recentsButton_, webButton_, settingsButton_})
        if (auto* button = buttonOf(item)) button->setFrame(gfx::Rect(0, 0, size, size));
    if (ui::NavigationController* nav = navigationController()) nav->toolbar().setNeedsLayout();
}

// The cover mode uses the plain pictures and the layout's toolbar background. The list mode uses
// the theme's suffixed pictures and removes that background.
void BookshelfViewController::setToolbar() {
    ui::NavigationController* nav = navigationController();
    ui::Toolbar* toolbar = nav ? &nav->toolbar() : nullptr;
    struct Picture {
        const std::shared_ptr<ui::BarButtonItem>* item;
        const char* onShelf;  // the plain picture over the shelf's toolbar
        const char* themed;   // the theme's picture over the list's toolbar
    };
    const Picture pictures[] = {{&bookshelvesButton_, "btn_bookshelf_a.png", "btn_bookshelf.png"},
                                {&recentsButton_, "btn_recents_a.png", "btn_recents.png"},
                                {&bookmarksButton_, "btn_bookmark_a.png", "btn_bookmark.png"},
                                {&webButton_, "btn_browser_a.png", "btn_browser.png"},
                                {&settingsButton_, "btn_settings_a.png", "btn_settings.png"},
                                {&homeButton_, "btn_home_a.png", "btn_home.png"}};
    for (const Picture& p : pictures) {
        auto* button = buttonOf(*p.item);
        // Skips items that are missing or not Buttons.
        if (!button) continue;
        button->setImage(loadImageNamed(listType_ == kListTypeCover ? std::string(p.onShelf)
                                                                    : ThemeManager::getFilenameWithSuffix(p.themed)));
    }
    if (listType_ == kListTypeCover) {
        if (const auto shelfLayout = layout(); shelfLayout && toolbarBackgroundView_)
            toolbarBackgroundView_->setImage(isPortrait(currentInterfaceOrientation()) ? shelfLayout->toolbarImagePortrait()
                                                                                       : shelfLayout->toolbarImageLandscape());
        applyBarPicture(toolbar, toolbarBackgroundView_);
    } else if (toolbarBackgroundView_) {
        toolbarBackgroundView_->removeFromSuperview();
    }
    ThemeManager::setToolbarTheme(toolbar, false);
    if (nav) nav->setToolbarHidden(false, true);
}

void BookshelfViewController::resetToolbar() {
    if (ui::NavigationController* nav = navigationController()) nav->toolbar().setTintColor(std::nullopt);
    if (toolbarBackgroundView_) toolbarBackgroundView_->removeFromSuperview();
}

// ---- loading indicator ----

void BookshelfViewController::initLoadingIndicator() {
    // The centre is truncated to whole points. For bounds 0, 0, 375, 667 the centre is (187.5,
    // 333.5), which becomes (187, 333).
    const gfx::Rect b = view()->bounds();
    loadingIndicator_ = std::make_shared<IndicatorView>(gfx::Point(std::trunc(b.midX()), std::trunc(b.midY())));
    loadingIndicator_->setBackgroundColor(gfx::Color::clear());
    view()->addSubview(loadingIndicator_);
}

void BookshelfViewController::releaseLoadingIndicator() {
    if (loadingIndicator_) loadingIndicator_->removeFromSuperview();
    loadingIndicator_.reset();
}

// ---- folder on show ----

std::string BookshelfViewController::getCurrentDir() const {
    // In list mode the list's folder counts, since the list can move to another folder on its own.
    if (listType_ == kListTypeList && detailList_) return detailList_->currentDir();
    return pathContentsFolder_.value_or(getDocumentsPath());
}

// True when the shown folder is locked, or when the kept folder selector reports a lock. If that
// selector sits in a navigation controller, the controller's first view controller is checked; an
// empty stack counts as no lock.
bool BookshelfViewController::isSecurityLocked() const {
    if (SecurityManager::isSecurityLockedFolder(getCurrentDir())) return true;
    // The folder tree kept from its tab, when a locked folder is open in it.
    ui::ViewController* tree = folderSelector_.get();
    if (auto* nav = dynamic_cast<ui::NavigationController*>(tree))
        tree = nav->viewControllers().empty() ? nullptr : nav->viewControllers().front().get();
    auto* selector = dynamic_cast<FolderSelectorViewController*>(tree);
    return selector && selector->isSecurityLocked();
}

// Tablets show the folder tree in popovers. Phones present it modally and dismiss it only while it
// is presented. In both cases the selector is dropped and the shelf goes home.
void BookshelfViewController::resetForSecurity() {
    if (isTablet()) {
        dismissAllPopovers(false);
        popoverShelvesList_.reset();
    } else if (folderSelector_ && folderSelector_->presentingViewController()) {
        folderSelector_->dismissModalViewController(false);
    }
    folderSelector_.reset();
    goHome();
}

// In list mode the folder goes to the list; otherwise it goes to the cover contents.
void BookshelfViewController::setCurrentDir(const std::string& path) {
    setTitleOnNavigationBar(getFolderDisplayName(path));
    if (listType_ == kListTypeList && detailList_)
        detailList_->setCurrentDir(path);
    else
        setContentsFolder(path, std::nullopt);
}

// The title shows the folder that parentFolderOfPath gives. In list mode the list opens that
// folder at the item; otherwise setContentPath gets the item path.
void BookshelfViewController::setCurrentItem(const std::string& path) {
    const std::string parent = parentFolderOfPath(path);
    setTitleOnNavigationBar(getFolderDisplayName(parent));
    if (listType_ == kListTypeList && detailList_)
        detailList_->setCurrentDir(parent, path);
    else
        setContentPath(path, std::nullopt);
}

// ---- appearance ----

void BookshelfViewController::viewWillAppear(bool animated) {
    isShowing_ = true;
    // While contents are held, the first appearance only marks itself passed, and the second
    // builds the contents and goes on.
    if (contentsHeld_) {
        // The launch's appearance, which the book handed over covers at once, shows nothing;
        // another one comes with the contents.
        if (!heldAppearancePassed_) {
            heldAppearancePassed_ = true;
            return;
        }
        contentsHeld_ = false;
        if (isViewLoaded()) makeContents();
    }
    const int now = currentInterfaceOrientation();
    // A rotation while hidden is replayed with zero duration. With orientation_ 1 and now 3,
    // willRotate gets 3, then didRotate gets 1 and sets orientation_ to 3.
    if (now != orientation_) {
        const int old = orientation_;
        willRotateToInterfaceOrientation(static_cast<ui::InterfaceOrientation>(now), 0);
        didRotateFromInterfaceOrientation(static_cast<ui::InterfaceOrientation>(old));
    }
    setNavigationBar();
    setToolbar();
    // The cover mode refreshes changed contents and covers, then updates the item opened last. The
    // list mode passes the appearance on to its child.
    if (listType_ == kListTypeCover) {
        reloadIfUpdated();
        reloadStoppedCovers();
        if (lastOpenedItemPath_) updateItem(*lastOpenedItemPath_);
        showAds();
    } else if (detailList_) {
        detailList_->beginAppearanceTransition(true, animated);
        if (lastOpenedItemPath_) detailList_->updateItem(*lastOpenedItemPath_);
    }
    if (lastOpenedItemPath_) {
        // The path is copied before the reset, which destroys the string it refers to. It is
        // applied once only.
        const std::string path = *lastOpenedItemPath_;
        lastOpenedItemPath_.reset();
        setCurrentItem(path);
    }
    // Paired with suspendGeneratingCache in viewWillDisappear.
    resumeGeneratingCache();
}

void BookshelfViewController::viewDidAppear(bool /*animated*/) {
    // Nothing is on screen yet while contents are held.
    if (contentsHeld_) return;
    if (listType_ == kListTypeList) {
        if (detailList_) detailList_->endAppearanceTransition();
    } else if (ui::NavigationController* nav = navigationController()) {
        // The bar's own views may have come above the picture meanwhile.
        if (navbarBackgroundView_ && navbarBackgroundView_->superview()) applyBarPicture(&nav->navigationBar(), navbarBackgroundView_);
    }
}

// isShowing_ and the cache suspension are set even while held, so suspend and resume stay paired.
void BookshelfViewController::viewWillDisappear(bool animated) {
    isShowing_ = false;
    suspendGeneratingCache();
    if (contentsHeld_) return;
    // Cover loading is cancelled and ads are hidden while the screen is away. The list gets a
    // full, immediate disappearance.
    if (listType_ == kListTypeCover) {
        if (contentLayoutView_) contentLayoutView_->cancelLoadingImages();
        hideAds();
    } else if (detailList_) {
        detailList_->beginAppearanceTransition(false, animated);
        detailList_->endAppearanceTransition();
    }
}

// ---- the launch's order ----

void BookshelfViewController::holdUntilFirstScreen(bool contents) {
    // The workers are held at most once, however often this is called. contents decides whether
    // building the screen waits too.
    if (!coversHeld_) CoverPreparer::shared().holdWorkers();
    coversHeld_ = true;
    contentsHeld_ = contents;
}

void BookshelfViewController::makeHeldContents() {
    if (!contentsHeld_) return;
    contentsHeld_ = false;
    // A view that is not yet loaded is built in viewDidLoad, since the flag is now false.
    if (!isViewLoaded()) return;  // made as the view loads
    makeContents();
    // If the screen is already showing, its appearance is replayed so the bars and covers get set.
    if (isShowing_) {
        viewWillAppear(false);
        viewDidAppear(false);
    }
}

void BookshelfViewController::firstScreenShown() {
    makeHeldContents();
    // The hold from holdUntilFirstScreen is released once; later calls do nothing.
    if (!coversHeld_) return;
    coversHeld_ = false;
    CoverPreparer::shared().releaseWorkers();
}

// ---- rotation ----

bool BookshelfViewController::shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) {
    // The UI orientation is cast to the app's own type for the allowance check.
    return isOrientationAllowed(static_cast<InterfaceOrientation>(orientation));
}

void BookshelfViewController::willRotateToInterfaceOrientation(ui::InterfaceOrientation to, double duration) {
    const int next = static_cast<int>(to);
    // Phone icons are resized only when the orientation changes between portrait and landscape.
    if (!isTablet() && isPortrait(next) != isPortrait(orientation_)) setToolbarIconsSize(next);
    startOrientation(next);
    if (listType_ == kListTypeList && detailList_) detailList_->willRotateToInterfaceOrientation(to, duration);
    // Only the cover mode shows ads, so only it rotates them.
    if (listType_ == kListTypeCover && adView()) adView()->rotateToOrientation(next);
}

// Both bar pictures are updated in either mode. The tint changes only in cover mode, since the
// list mode's bar has no layout tint.
void BookshelfViewController::startOrientation(int orientation) {
    const auto shelfLayout = layout();
    const bool portrait = isPortrait(orientation);
    if (shelfLayout) {
        if (navbarBackgroundView_)
            navbarBackgroundView_->setImage(portrait ? shelfLayout->navigationbarImagePortrait()
                                                     : shelfLayout->navigationbarImageLandscape());
        if (toolbarBackgroundView_)
            toolbarBackgroundView_->setImage(portrait ? shelfLayout->toolbarImagePortrait()
                                                      : shelfLayout->toolbarImageLandscape());
        if (listType_ == kListTypeCover) {
            tintColor_ = portrait ? shelfLayout->navigationbarColorPortrait() : shelfLayout->navigationbarColorLandscape();
            if (ui::NavigationController* nav = navigationController()) nav->navigationBar().setTintColor(tintColor_);
        }
    }
    if (contentLayoutView_) contentLayoutView_->startOrientation(orientation);
}

void BookshelfViewController::endOrientation() {
    if (contentLayoutView_) contentLayoutView_->endOrientation();
}

void BookshelfViewController::didRotateFromInterfaceOrientation(ui::InterfaceOrientation from) {
    endOrientation();
    if (listType_ == kListTypeList && detailList_) detailList_->didRotateFromInterfaceOrientation(from);
    // orientation_ is read from the current orientation rather than taken from from, and it is set
    // last.
    orientation_ = currentInterfaceOrientation();
}

void BookshelfViewController::didReceiveMemoryWarning() {
    ui::ViewController::didReceiveMemoryWarning();
    // Drops both the resource cache and the prepared covers.
    ResourceCacheManager::releaseAllCache();
    CoverPreparer::shared().releaseAll();
}

// Both bars are rebuilt from the new theme; the list also updates its theme when it is the mode
// shown.
void BookshelfViewController::notificationUpdatedTheme() {
    setNavigationBar();
    setToolbar();
    if (listType_ == kListTypeList && detailList_) detailList_->updateTheme();
}

// ---- modes ----

void BookshelfViewController::setListType(int listType) {
    // Editing exists only in the list, so it ends when the list is left.
    if (isEditing() && listType != kListTypeList) setEditing(false, true);
    const int old = listType_;
    listType_ = listType;
    if (listType == kListTypeList) {
        if (old != kListTypeList && contentLayoutView_) contentLayoutView_->cancelLoadingImages();
        hideAds();
        resetNavigationBar();
        resetToolbar();
        setNavigationBar();
        setToolbar();
        // A newly made list opens the shelf's folder itself, so only a list that already existed
        // is brought up to date below.
        const bool existed = detailList_ != nullptr;
        if (!existed) {
            detailList_ = std::make_shared<BookshelfFolderListViewController>(
                pathContentsFolder_.value_or(getDocumentsPath()), std::nullopt, this, true, true, this, false, true);
            detailList_->view()->setFrame(tabContentView_ ? tabContentView_->bounds() : gfx::Rect());
            detailList_->view()->setAutoresizingMask(ui::kAutoresizingFlexibleWidth | ui::kAutoresizingFlexibleHeight);
            if (tabContentView_) tabContentView_->addSubview(detailList_->view());
        }
        currentList_ = detailList_.get();
        // The list gets appearance calls only while the screen shows.
        if (isShowing_) {
            detailList_->beginAppearanceTransition(true, false);
            detailList_->endAppearanceTransition();
        }
        if (tabContentView_) tabContentView_->bringSubviewToFront(detailList_->view().get());
        if (existed) {
            // A different folder means the list's cells are released and the folder set. Otherwise
            // a dirty shelf makes the list reload in full, and else it reloads only on updates.
            if (pathContentsFolder_ && !isSamePath(*pathContentsFolder_, detailList_->currentDir())) {
                detailList_->releaseAllCells();
                detailList_->setCurrentDir(*pathContentsFolder_);
            } else if (dirtyContents_) {
                dirtyContents_ = false;
                detailList_->reload();
            } else {
                detailList_->reloadIfUpdated();
            }
        }
        if (bookshelfView_) bookshelfView_->setHidden(true);
        detailList_->view()->setHidden(false);
    } else {
        // With no contents manager yet, the contents start from the list's folder when a list
        // exists, so both modes show one folder.
        const bool hadManager = contentsManager_ != nullptr;
        if (!hadManager)
            initContents(detailList_ ? std::optional<std::string>(detailList_->currentDir()) : pathContentsFolder_,
                         std::nullopt);
        if (old != kListTypeCover && detailList_ && isShowing_) {
            detailList_->beginAppearanceTransition(false, false);
            detailList_->endAppearanceTransition();
        }
        if (tabContentView_ && bookshelfView_) tabContentView_->bringSubviewToFront(bookshelfView_.get());
        currentList_ = nullptr;
        if (hadManager) {
            // Mirrors the list's sync: a folder change reloads the shelf's folder, dirty list
            // contents trigger a full reload, and otherwise the shelf reloads only on updates.
            if (detailList_ && !(pathContentsFolder_ && isSamePath(detailList_->currentDir(), *pathContentsFolder_))) {
                if (contentLayoutView_) contentLayoutView_->releaseCells();
                setContentsFolder(detailList_->currentDir(), std::nullopt);
            } else if (detailList_ && detailList_->dirtyContents()) {
                detailList_->setDirtyContents(false);
                reload();
            } else {
                reloadIfUpdated();
            }
            reloadStoppedCovers();
        }
        if (bookshelfView_) bookshelfView_->setHidden(false);
        if (detailList_ && detailList_->isViewLoaded()) detailList_->view()->setHidden(true);
        setNavigationBar();
        setToolbar();
        showAds();
    }
    // Read back by initNavigationBar on the next build.
    Preferences::setInteger("bookshelf_list_type", listType_ == kListTypeList ? 1 : 0);
    Preferences::synchronize();
}

// Returning to covers goes through icontypeButton_.
void BookshelfViewController::onListType() { setListType(kListTypeList); }

void BookshelfViewController::onEdit() { setEditing(true, true); }

// The base state is set first, so setListType sees editing as on and, since it moves to the list,
// keeps it on. Switching from covers sets currentList_ to the detail list, which then takes the
// editing state.
void BookshelfViewController::setEditing(bool editing, bool animated) {
    ui::ViewController::setEditing(editing, true);
    if (editing && listType_ == kListTypeCover) setListType(kListTypeList);
    if (currentList_) currentList_->setEditing(editing, animated);
}

}  // namespace korvane
