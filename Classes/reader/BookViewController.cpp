// The reading screen's opening road, its view tree, closing and saving, and the page cache of
// the open book.
#include "reader/BookViewController.h"

#include <algorithm>
#include <filesystem>

#include "core/AppWindow.h"
#include "core/ContentInfo.h"
#include "core/DeviceUtils.h"
#include "core/FileInfo.h"
#include "core/FileProperty.h"
#include "core/IdlingWindow.h"
#include "core/KorvaneAppDelegate.h"
#include "core/PathUtils.h"
#include "core/Preferences.h"
#include "core/RecentProperty.h"
#include "core/RecentsData.h"
#include "core/SecurityManager.h"
#include "core/StoredPaths.h"
#include "dialogs/TouchDetectionView.h"
#include "engine/AsyncImageView.h"
#include "engine/ImageCacheGenerator.h"
#include "engine/ImageLoader.h"
#include "engine/OpenedBook.h"
#include "engine/PagePool.h"
#include "engine/PagePreviews.h"
#include "engine/ResourceCGPDFDocument.h"
#include "engine/ResourceCacheManager.h"
#include "fnd/Files.h"
#include "fnd/Localization.h"
#include "fnd/Log.h"
#include "fnd/RunLoop.h"
#include "fnd/Strings.h"
#include "gfx/Color.h"
#include "pdf/Document.h"
#include "reader/BookViewDelegate.h"
#include "reader/PageTransitionView.h"
#include "reader/PageTrayLayout.h"
#include "reader/PageTrayView.h"
#include "reader/SearchViewController.h"
#include "settings/SettingsConnections.h"
#include "reader/CanvasView.h"
#include "reader/TouchDetectionScrollView.h"
#include "shelf/BookshelfViewController.h"
#include "ui/AlertView.h"
#include "ui/Application.h"
#include "ui/Compositor.h"
#include "ui/NavigationController.h"
#include "ui/Screen.h"

namespace korvane {

namespace {

std::shared_ptr<BookViewController>& sharedInstance() {
    static std::shared_ptr<BookViewController> instance;
    return instance;
}

constexpr int kPagePoolCapacity = 7;
constexpr double kBackgroundLoadingDelay = 0.3;
// How long after a turn, a layout change or a stroke the change is written.
constexpr double kSaveDelay = 2.0;

// A path that reaches the reader from outside, made lexical and kept only under Documents.
std::optional<std::string> acceptedPath(const std::string& path) {
    const std::string normal = std::filesystem::path(path).lexically_normal().string();
    auto relative = getPathRelativeToDocuments(normal);
    if (!relative || relative->empty()) {
        fnd::logLine("reader: ignored a book outside Documents: " + path);
        return std::nullopt;
    }
    return normal;
}

// A path the reader accepts, as an entry of that path; null for one outside Documents.
std::shared_ptr<ContentInfo> acceptedContent(std::shared_ptr<ContentInfo> content) {
    if (!content) return nullptr;
    auto path = acceptedPath(content->path());
    if (!path) return nullptr;
    return *path == content->path() ? content : ContentInfo::initWithPath(*path);
}

// The book read once for this opening, or null after the alert that refuses it. A PDF that
// needs a password has its own alert: there is no way to give one, and it is not broken either.
std::shared_ptr<const OpenedBook> openOrRefuse(ContentInfo& content) {
    const std::string path = content.path();
    int refusal = -1;
    std::shared_ptr<const OpenedBook> book;
    if (content.type() == ContentInfo::kTypeNotFound) {
        refusal = 0;
    } else {
        book = OpenedBook::open(path);
        if (book->isPasswordLocked()) refusal = 2;
        else if (book->numberOfPages() <= 0) refusal = 1;
    }
    if (refusal < 0) return book;
    BookViewController::alertError(path, refusal);
    return nullptr;
}

}  // namespace

// The generator's delegate. The worker asks it whether it may go on from its own thread: it
// reads an atomic the screen writes on the main thread. The main-thread reports reach the
// screen while it keeps this object; the screen detaches it before it goes, so the worker
// never holds the screen itself.
class BookViewController::CacheGenerationControl : public ImageCacheGeneratorDelegate {
public:
    CacheGenerationControl(BookViewController* owner, std::shared_ptr<std::atomic<bool>> mayGo)
        : owner_(owner), mayGo_(std::move(mayGo)) {}
    void detach() { owner_ = nullptr; }
    bool shouldCacheGeneratorContinue() override { return mayGo_->load(); }
    void startCacheGeneration(const std::string& path) override {
        if (owner_) owner_->startCacheGeneration(path);
    }
    void progress(const std::string& path, int page, int totalPages) override {
        if (owner_) owner_->progress(path, page, totalPages);
    }
    void finishCacheGeneration() override {
        if (owner_) owner_->finishCacheGeneration();
    }

private:
    BookViewController* owner_;
    std::shared_ptr<std::atomic<bool>> mayGo_;
};

// ---- class operations ----

void BookViewController::install() {
    KorvaneAppDelegate::ReaderOperations operations;
    // The application delegate asks for the folder password before it calls these.
    operations.openContent = [](BookshelfViewController* presenting, std::shared_ptr<ContentInfo> content) {
        openAllowedContent(presenting, std::move(content), presenting, -1);
    };
    operations.openContentAtPage = [](BookshelfViewController* presenting, std::shared_ptr<ContentInfo> content,
                                      int page) {
        openAllowedContent(presenting, std::move(content), presenting, page);
    };
    operations.isOpening = [] { return isOpening(); };
    operations.showsPagesInView = [] {
        BookViewController* reader = existing();
        return reader && reader->showsPagesInView();
    };
    operations.close = [] {
        if (BookViewController* reader = existing()) reader->closeSelfView();
    };
    KorvaneAppDelegate::setReaderOperations(std::move(operations));
    SettingsConnections::shared().showTapZones = [] {
        if (BookViewController* reader = existing()) reader->showTapZones();
    };
}

std::shared_ptr<BookViewController> BookViewController::get() {
    auto& instance = sharedInstance();
    if (!instance) {
        instance = std::make_shared<BookViewController>();
        instance->setModalTransitionStyle(ui::ModalTransitionStyle::CrossDissolve);
    }
    return instance;
}

BookViewController* BookViewController::existing() { return sharedInstance().get(); }

bool BookViewController::isOpening() { return sharedInstance() != nullptr; }

void BookViewController::openDocument(ui::ViewController* owner, const std::string& path, BookViewDelegate* delegate,
                                      int page) {
    openContent(owner, ContentInfo::initWithPath(path), delegate, page);
}

void BookViewController::openContent(ui::ViewController* owner, std::shared_ptr<ContentInfo> content,
                                     BookViewDelegate* delegate, int page) {
    content = acceptedContent(std::move(content));
    if (!content) return;
    std::weak_ptr<ui::ViewController> weakOwner;
    if (owner) weakOwner = owner->weak_from_this();
    const bool hadOwner = owner != nullptr;
    const std::string path = content->path();
    SecurityManager::requireAccessingAtPath(
        path, [weakOwner, hadOwner, content, delegate, page](const std::string&, int result, const std::any&) {
            if (result != SecurityManager::kResultAllowed) return;
            auto owner = weakOwner.lock();
            if (hadOwner && !owner) return;  // the owner went while the password was asked
            openAllowedContent(owner.get(), content, delegate, page);
        });
}

void BookViewController::openAllowedContent(ui::ViewController* owner, std::shared_ptr<ContentInfo> content,
                                            BookViewDelegate* delegate, int page) {
    content = acceptedContent(std::move(content));
    if (!content) return;
    if (auto* open = existing(); open && open->isOpened()) {
        open->setDelegate(delegate);
        open->changeAllowedDocument(content->path(), page);
        return;
    }
    auto book = openOrRefuse(*content);
    if (!book) return;
    auto screen = get();
    screen->setDelegate(delegate);
    screen->setOpenedContent(content, std::move(book));
    if (page != -1) screen->currentPage_ = page;
    if (owner) {
        // In a navigation controller of its own, whose bars the overlay menu shows.
        auto navigation = std::make_shared<ui::NavigationController>(screen);
        navigation->setWantsFullScreenLayout(true);
        navigation->setNavigationBarHidden(true, false);
        navigation->setToolbarHidden(true, false);
        owner->setModalTransitionStyle(ui::ModalTransitionStyle::CrossDissolve);
        // A book handed over at launch is the first screen: nothing shows yet to fade it in over.
        owner->presentModalViewController(navigation,
                                          ui::Application::shared().applicationState() == ui::ApplicationState::Active);
    }
}

void BookViewController::alertError(const std::string& path, int code) {
    std::string name;
    if (auto relative = getPathRelativeToDocuments(path); relative && !relative->empty()) {
        name = relative->substr(1);
    } else {
        name = std::filesystem::path(path).stem().string();
    }
    std::string title, message;
    if (code == 0) {
        title = fnd::L("Not Found");
        message = fnd::L("'%@' is not found.");
    } else if (code == 1) {
        title = fnd::L("Invalid File");
        message = fnd::L(
            "'%@' is corrupt or unsupported format. In most cases, this error occurs when file transfer couldn't "
            "complete. In that case, please delete the file to clear its cache and transfer it again.");
    } else if (code == 2) {
        // The file is whole: nothing here asks to delete it.
        title = name;
        message = fnd::L("This PDF document is protected by a password and cannot be opened.");
    } else {
        return;
    }
    if (auto at = message.find("%@"); at != std::string::npos) message.replace(at, 2, name);
    auto alert = std::make_shared<ui::AlertView>(title, message, nullptr, fnd::L("Cancel"));
    alert->show();
}

// ---- life ----

BookViewController::BookViewController() : generatorMayGo_(std::make_shared<std::atomic<bool>>(false)) {
    orientation_ = ui::Application::shared().statusBarOrientation();
    auto& center = fnd::NotificationCenter::defaultCenter();
    observers_.push_back(center.addObserver(ui::kApplicationWillResignActiveNotification, nullptr,
                                            [this](const fnd::Notification&) { saveCurrentStates(); }));
    // Ended without a resign (the host's terminate path resigns first, but a terminate that
    // comes while inactive does not): the position is saved either way.
    observers_.push_back(center.addObserver(ui::kApplicationWillTerminateNotification, nullptr,
                                            [this](const fnd::Notification&) {
                                                saveCurrentStates();
                                                endGeneratingCache();
                                            }));
    observers_.push_back(center.addObserver(kIdlingWindowIdleNotification, nullptr,
                                            [this](const fnd::Notification&) { notificationIdling(true); }));
    observers_.push_back(center.addObserver(kIdlingWindowActiveNotification, nullptr,
                                            [this](const fnd::Notification&) { notificationIdling(false); }));
}

BookViewController::~BookViewController() {
    auto& center = fnd::NotificationCenter::defaultCenter();
    for (auto token : observers_) center.removeObserver(token);
    fnd::RunLoop::main().cancelPerformRequests(this);
    stopTurningPages();
    endGeneratingCache();
    if (scrollView_) {
        scrollView_->setTouchDetectionScrollViewDelegate(nullptr);
        scrollView_->setDelegate(nullptr);
    }
    if (transitionView_) transitionView_->setDelegate(nullptr);
    // The menu and the end-of-book panels hold this screen raw; they let go while it is whole.
    if (menuController_) menuController_->detachReader();
    if (firstPageMenu_) firstPageMenu_->setDelegate(nullptr);
    if (lastPageMenu_) lastPageMenu_->setDelegate(nullptr);
    for (const auto& weak : fadingPageMenus_) {
        const auto menu = weak.lock();
        if (auto* first = dynamic_cast<FirstPageMenu*>(menu.get())) first->setDelegate(nullptr);
        if (auto* last = dynamic_cast<LastPageMenu*>(menu.get())) last->setDelegate(nullptr);
    }
    releaseNoteMenu();
}

std::weak_ptr<AsyncImageViewDelegate> BookViewController::selfAsImageDelegate() {
    return std::dynamic_pointer_cast<AsyncImageViewDelegate>(shared_from_this());
}

int BookViewController::numberOfPages() const { return contentInfo_ ? contentInfo_->numberOfPages() : 0; }

void BookViewController::setContent(std::shared_ptr<ContentInfo> content) {
    auto book = content ? OpenedBook::open(content->path()) : nullptr;
    setOpenedContent(std::move(content), std::move(book));
}

void BookViewController::setOpenedContent(std::shared_ptr<ContentInfo> content,
                                          std::shared_ptr<const OpenedBook> book) {
    contentInfo_ = std::move(content);
    openedBook_ = std::move(book);
    if (!contentInfo_) return;
    const std::string path = contentInfo_->path();
    fileInfo_ = std::make_shared<FileInfo>(path, openedBook_->numberOfPages());
    contentInfo_->setNumberOfPages(fileInfo_->numPages());
    fileProperty_ = std::make_shared<FileProperty>(path);
    // The record goes with this book: one moved away meanwhile, or another put in its place,
    // gets none of its writes.
    fileProperty_->bindToDocumentFile();
    Preferences::setString("file_path_opening", path);
    Preferences::synchronize();
    currentPage_ = fileProperty_->lastPage();
    setOriginPageDirection(fileProperty_->pageDirection());
    setOriginPortraitPageStyle(fileProperty_->portraitPageStyle());
    setOriginLandscapePageStyle(fileProperty_->landscapePageStyle());
    setOriginStartWithFrontCover(fileProperty_->startWithFrontCover());
    recordedPosition_ = position();
    startGeneratingCacheOfContent(currentPage_);
}

void BookViewController::setContent(std::shared_ptr<ContentInfo> content, int pageIndex) {
    setContent(std::move(content));
    currentPage_ = pageIndex;
}

void BookViewController::changeDocument(const std::string& path, int page) {
    auto accepted = acceptedPath(path);
    if (!accepted) return;
    std::weak_ptr<ViewController> weak = weak_from_this();
    SecurityManager::requireAccessingAtPath(*accepted, [weak, page](const std::string& path, int result,
                                                                     const std::any&) {
        if (result != SecurityManager::kResultAllowed) return;
        if (auto self = std::static_pointer_cast<BookViewController>(weak.lock()))
            self->changeAllowedDocument(path, page);
    });
}

void BookViewController::changeAllowedDocument(const std::string& path, int page) {
    auto accepted = acceptedPath(path);
    if (!accepted) return;
    auto content = ContentInfo::initWithPath(*accepted);
    auto book = openOrRefuse(*content);
    if (!book) return;
    // What the menu put over the reader (the settings, the information, the browser) is of the
    // book before and writes to its record: it goes with that book, as the menu does. Each pass
    // dismisses the topmost screen itself, never the reader's navigation: one already on its way
    // out (a list that chose this book) must not leave the reader to be dismissed in its place.
    // What the menu pushed over the reader (the phone's book information) goes too.
    ui::NavigationController* navigation = navigationController();
    ui::ViewController* top = navigation ? navigation : static_cast<ui::ViewController*>(this);
    auto presentedOverTop = [top](const ui::ViewController* which) {
        for (ui::ViewController* c = top->modalViewController(); c; c = c->modalViewController())
            if (c == which) return true;
        return false;
    };
    while (ui::ViewController* last = top->modalViewController()) {
        while (last->modalViewController()) last = last->modalViewController();
        const auto keep = last->shared_from_this();
        keep->dismissModalViewController(false);
        if (presentedOverTop(keep.get())) break;  // one that stays would loop
    }
    if (navigation) navigation->popToViewController(this, false);
    closeView();
    setOpenedContent(content, std::move(book));
    if (page != -1) currentPage_ = page;
    openView();
}

// ---- view tree ----

void BookViewController::loadView() {
    auto root = std::make_shared<ui::View>(ui::Screen::mainScreen().applicationFrame());
    root->setAutoresizingMask(ui::kAutoresizingFlexibleWidth | ui::kAutoresizingFlexibleHeight);
    setView(root);
    pagePool_ = PagePool::initWithCapacity(kPagePoolCapacity, root, selfAsImageDelegate());
}

void BookViewController::viewWillAppear(bool animated) {
    const ui::InterfaceOrientation now = interfaceOrientation();
    if (now != orientation_ && isOpened_) {
        const ui::InterfaceOrientation old = orientation_;
        willRotateToInterfaceOrientation(now, 0);
        didRotateFromInterfaceOrientation(old);
    }
    orientation_ = now;
    if (ui::NavigationController* navigation = navigationController()) {
        navigation->setNavigationBarHidden(true, true);
        navigation->setToolbarHidden(true, true);
    }
    ui::Application& app = ui::Application::shared();
    app.setStatusBarHidden(!menuOpen_, ui::StatusBarAnimation::Fade);
    app.setStatusBarStyle(ui::StatusBarStyle::BlackTranslucent);
    // Laid over the whole screen, so the status bar coming with the menu moves no page.
    setWantsFullScreenLayout(true);
    if (ui::NavigationController* navigation = navigationController()) {
        // Its navigation controller lays it over the whole screen. Framed below a status bar
        // shown for the open menu, the page would drop by the bar and stay there after the menu
        // closed.
        navigation->view()->setNeedsLayout();
    } else {
        const gfx::Rect statusBar = app.statusBarFrame();
        gfx::Size size = ui::Screen::mainScreen().applicationFrame().size;
        if (ui::isLandscape(now)) size = gfx::Size(size.height, size.width);
        view()->setFrame(gfx::Rect(0, std::min(statusBar.size.width, statusBar.size.height), size.width, size.height));
    }
    openView();
    if (menuController_ && menuController_->isOpening()) menuController_->viewWillAppear(animated);
}

void BookViewController::viewWillDisappear(bool animated) {
    hideAdView();
    // The menu's banner pauses while a screen covers the reader.
    if (menuController_ && menuController_->isOpening()) menuController_->viewWillDisappear(animated);
    ui::Application::shared().setStatusBarStyle(ui::StatusBarStyle::BlackOpaque);
}

void BookViewController::didReceiveMemoryWarning() {
    ResourceCacheManager::releaseAllCache();
    PagePreviews::clear();
}

bool BookViewController::shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) {
    return isOrientationAllowed(static_cast<InterfaceOrientation>(orientation));
}

void BookViewController::openView() {
    if (isOpened_ || !contentInfo_) return;
    createViewIfNecessary();
    isOpened_ = true;
    resetContentView(false);
}

void BookViewController::createViewIfNecessary() {
    if (tray_) return;
    ui::View& root = *view();
    const gfx::Rect bounds = root.bounds();
    scrollView_ = std::make_shared<TouchDetectionScrollView>(bounds);
    scrollView_->setBackgroundColor(gfx::Color::clear());
    scrollView_->setAutoresizingMask(ui::kAutoresizingFlexibleWidth | ui::kAutoresizingFlexibleHeight);
    scrollView_->setTouchDetectionScrollViewDelegate(this);
    scrollView_->setDelegate(this);
    scrollView_->setBouncesZoom(true);
    scrollView_->setDelaysContentTouches(false);
    root.addSubview(scrollView_);
    contentOffset_ = gfx::Point();
    contentSize_ = sizeContentArea();
    zoomScale_ = 1.0;

    tray_ = std::make_shared<ui::View>(bounds);
    tray_->setBackgroundColor(gfx::Color::clear());
    tray_->setUserInteractionEnabled(true);
    scrollView_->addSubview(tray_);

    zoomBase_ = std::make_shared<TouchDetectionView>(scrollView_->bounds());
    zoomBase_->setBackgroundColor(gfx::Color::clear());
    zoomBase_->setAutoresizingMask(ui::kAutoresizingFlexibleWidth | ui::kAutoresizingFlexibleHeight);
    // Taps on a zoomed page belong to the scroll view's classification, as on an unzoomed one
    // (its own would keep them, so a double tap could never zoom back out).
    zoomBase_->setUserInteractionEnabled(false);
    zoomBase_->setHidden(true);
    scrollView_->addSubview(zoomBase_);

    scrollView_->setMinimumZoomScale(1.0);
    scrollView_->setZoomScale(1.0);
    scrollView_->setMaximumZoomScale(256.0);
    scrollView_->setBounces(true);
    scrollView_->setBouncesZoom(false);
    scrollView_->setContentSize(contentSize_);
    prevContentFrame_ = gfx::Rect(gfx::Point(), contentSize_);

    for (auto& slot : currentPageTray_) {
        slot = std::make_shared<PageTrayView>(bounds);
        slot->setUserInteractionEnabled(true);
        slot->setContentView(createPageImageView());
        if (slot->linkLayer()) slot->linkLayer()->setDelegate(this);
        slot->setDelegate(std::dynamic_pointer_cast<PageTrayViewDelegate>(shared_from_this()));
        tray_->addSubview(slot);
    }
    transitionView_ = std::make_shared<PageTransitionView>(bounds, this);
    transitionView_->setAutoresizingMask(ui::kAutoresizingFlexibleWidth | ui::kAutoresizingFlexibleHeight);
    tray_->addSubview(transitionView_);

    createHUD();
    initNoteMenu();
    initNotificationView();
    initAdView();
    setPage(currentPage_, false);
    Preferences::setInteger("count_book_opened", Preferences::getInteger("count_book_opened") + 1);
    setBackgroundColor();
}

std::shared_ptr<AsyncImageView> BookViewController::createPageImageView() {
    auto image = std::make_shared<AsyncImageView>(view()->bounds());
    image->setDelegate(selfAsImageDelegate());
    image->setContentMode(ui::ContentMode::ScaleToFill);
    return image;
}

void BookViewController::setBackgroundColor() {
    if (!view()) return;
    switch (Preferences::getInteger("background_color")) {
    case 1: view()->setBackgroundColor(gfx::Color::black()); break;
    case 2: view()->setBackgroundColor(gfx::Color::whiteColor()); break;
    default: view()->setBackgroundColor(gfx::Color::white(0.42)); break;  // no textured cloth on this platform
    }
}

void BookViewController::refresh() {
    resetContentView(false);
    setBackgroundColor();
}

void BookViewController::requestLoadingPagesInBackground() {
    cancelLoadingPagesInBackground();
    // Loading in the background is left to the page pool; the hook stays for its timing.
    fnd::RunLoop::main().performAfterDelay(this, "loadPagesInBackground", kBackgroundLoadingDelay, [] {});
}

void BookViewController::cancelLoadingPagesInBackground() {
    fnd::RunLoop::main().cancelPerformRequests(this, "loadPagesInBackground");
}

void BookViewController::closeView() {
    if (!isOpened_) return;
    cancelLoadingPagesInBackground();
    cancelFillPagePool();
    stopTurningPages();
    closeCatalog();
    closePopupMenus();
    isOpened_ = false;
    saveCurrentStates();
    if (isZooming_) endZoom();
    if (transitionView_) {
        transitionView_->cancel();
        transitionView_->setDelegate(nullptr);
    }
    if (scrollView_) {
        scrollView_->setTouchDetectionScrollViewDelegate(nullptr);
        scrollView_->setDelegate(nullptr);
        scrollView_->removeFromSuperview();
    }
    scrollView_.reset();
    tray_.reset();
    zoomBase_.reset();
    for (auto& slot : currentPageTray_) {
        if (slot) {
            if (slot->linkLayer()) slot->linkLayer()->setDelegate(nullptr);
            if (slot->contentView()) slot->contentView()->cancel();
            slot->releaseTiles();
            slot->removeFromSuperview();
        }
        slot.reset();
    }
    transitionView_.reset();
    if (tapZonesExplanation_) {
        tapZonesExplanation_->removeFromSuperview();
        tapZonesExplanation_.reset();
    }
    releaseNotificationView();
    releaseNoteMenu();
    if (searchViewController_) searchViewController_->close();
    searchViewController_.reset();
    releaseHUD();
    releaseAdView();
    if (imageCacheGenerator_) imageCacheGenerator_->cancel();
    releaseProgressBarOfCacheGeneration();
    if (pagePool_) pagePool_->cancel();
    PagePreviews::clear();
}

void BookViewController::closeSelfView() {
    closeView();
    endGeneratingCache();
    openedBook_.reset();  // the open is over: the book is read afresh next time
    if (delegate_) delegate_->bookViewDelegateWillClose(*this);
    ui::Application::shared().setStatusBarHidden(false, ui::StatusBarAnimation::Fade);
    auto keep = sharedInstance();  // lives to the end of the dismissal
    ui::NavigationController* navigation = navigationController();
    if (presentingViewController() || (navigation && navigation->presentingViewController()))
        dismissModalViewController(true);
    sharedInstance().reset();
    // The last reference goes on the main loop, after the dismissal's own work.
    fnd::RunLoop::main().post([keep] {});
}

void BookViewController::saveCurrentStates() {
    if (!contentInfo_ || !fileProperty_) return;
    cancelScheduledSave();
    const fnd::Date now = fnd::Date::now();
    saveRecord(now, false);
    saveNote();
    const std::string path = contentInfo_->path();
    if (!SecurityManager::isSecurityLockedFolder(fnd::deletingLastPathComponent(path))) {
        addHistory();
        RecentsData::getDefaultRecentsData().save();
    }
    Preferences::setString("file_path_opening", isOpened_ ? path : std::string());
    Preferences::synchronize();
}

BookViewController::RecordedPosition BookViewController::position() const {
    return {currentPage_, originPortraitPageStyle_, originLandscapePageStyle_, originPageDirection_,
            originStartWithFrontCover_};
}

void BookViewController::saveRecord(const fnd::Date& now, bool inBackground) {
    contentInfo_->setLastDate(now);
    fileProperty_->setNumberOfPages(numberOfPages());
    fileProperty_->setLastPage(currentPage_);
    fileProperty_->setPortraitPageStyle(originPortraitPageStyle_);
    fileProperty_->setLandscapePageStyle(originLandscapePageStyle_);
    fileProperty_->setPageDirection(originPageDirection_);
    fileProperty_->setStartWithFrontCover(originStartWithFrontCover_);
    fileProperty_->setLastDate(now);
    if (inBackground) {
        // The write takes as long as the disk does; the main thread only hands the fields over.
        fileProperty_->saveInBackground();
    } else if (!fileProperty_->save()) {
        fnd::logLine("reader: could not save the reading state of " + contentInfo_->path());
        return;
    }
    recordedPosition_ = position();
}

void BookViewController::scheduleSave() {
    if (savePending_ || !isOpened_ || !fileProperty_ || !hasUnsavedChanges()) return;
    savePending_ = true;
    fnd::RunLoop::main().performAfterDelay(this, "saveChanges", kSaveDelay, [this] {
        savePending_ = false;
        saveChanges();
    });
}

void BookViewController::cancelScheduledSave() {
    savePending_ = false;
    fnd::RunLoop::main().cancelPerformRequests(this, "saveChanges");
}

bool BookViewController::hasUnsavedChanges() const {
    if (position() != recordedPosition_) return true;
    for (const auto& slot : currentPageTray_)
        if (slot && slot->hasUnwrittenNote()) return true;
    return false;
}

void BookViewController::saveChanges() {
    if (!isOpened_ || !contentInfo_ || !fileProperty_) return;
    // A book deleted or moved while the write waited gets nothing at its old place (the
    // record's writer looks again before it writes, and writes only to the book read).
    if (!fnd::fileExists(contentInfo_->path())) return;
    if (position() != recordedPosition_) saveRecord(fnd::Date::now(), true);
    for (auto& slot : currentPageTray_)
        if (slot) slot->writeNote();
}

void BookViewController::addHistory() {
    if (!contentInfo_) return;
    const std::string path = contentInfo_->path();
    if (SecurityManager::isSecurityLockedFolder(fnd::deletingLastPathComponent(path))) return;
    auto relative = getPathRelativeToDocuments(path);
    if (!relative) return;
    const fnd::Date now = fnd::Date::now();
    RecentsData& recents = RecentsData::getDefaultRecentsData();
    auto recent = recents.getMostRecentPage();
    if (recent && recent->page() == currentPage_ && storedPathIsWithin(recent->path(), *relative) &&
        storedPathIsWithin(*relative, recent->path())) {
        recent->setDate(now);
    } else {
        recents.addRecentData(RecentProperty::initWithPath(*relative, currentPage_, now));
    }
}

// ---- the open book's page cache ----

void BookViewController::startGeneratingCacheOfContent(int fromPage) {
    endGeneratingCache();
    if (!contentInfo_) return;
    generatorControl_ = std::make_shared<CacheGenerationControl>(this, generatorMayGo_);
    imageCacheGenerator_ = ImageCacheGenerator::create();
    imageCacheGenerator_->setDelegate(generatorControl_);
    imageCacheGenerator_->setDocumentPath(contentInfo_->path(), numberOfPages(), std::max(0, fromPage));
    updateGeneratorGate();
    imageCacheGenerator_->startThread();
}

void BookViewController::endGeneratingCache() {
    if (generatorControl_) generatorControl_->detach();
    if (imageCacheGenerator_) {
        imageCacheGenerator_->setDelegate({});
        imageCacheGenerator_->cancel();
    }
    imageCacheGenerator_.reset();
    generatorControl_.reset();
}

bool BookViewController::shouldCacheGeneratorContinue() const { return generatorMayGo_->load(); }

// The worker's gate: shut while the menu is open or the page zoomed, open while the window idles.
void BookViewController::updateGeneratorGate(std::optional<bool> windowIdle) {
    bool idle = true;
    if (windowIdle)
        idle = *windowIdle;
    else if (auto window = std::dynamic_pointer_cast<IdlingWindow>(getAppWindow()))
        idle = window->isIdling();
    const bool go = idle && !menuOpen_ && !isZooming_;
    generatorMayGo_->store(go);
    if (imageCacheGenerator_) imageCacheGenerator_->resume();
}

void BookViewController::notificationIdling(bool idle) {
    if (!idle) hideProgressOfCacheGeneration();
    updateGeneratorGate(idle);
}

void BookViewController::asyncImageViewDidLoad(AsyncImageView& view, const gfx::ImagePtr& image) {
    bool inSlot = false;
    for (auto& slot : currentPageTray_) {
        if (slot && slot->contentView().get() == &view) {
            slot->layoutContentView();
            fitTrayToContentSize();
            inSlot = true;
        }
    }
    // A page loaded ahead is scaled to its slot's pixels now, in the background, rather than on
    // the first frame of the turn that brings it in.
    if (!inSlot && image && view.imageSize() == ImageLoader::kSizeFullPage) {
        for (int i = 0; i < numberOfPagesInView(); ++i)
            if (const auto& slot = currentPageTray_[i])
                ui::Compositor::prepareContents(
                    image, fitPageContent(image->size(), slot->contentPosition(), slot->bounds().size).size,
                    ui::ContentsGravity::Resize);
    }
}

}  // namespace korvane
