#include "reader/BookViewController.h"

#include <algorithm>
#include <filesystem>

#include "core/ContentInfo.h"
#include "core/FileInfo.h"
#include "core/FileProperty.h"
#include "core/KorvaneAppDelegate.h"
#include "core/PathUtils.h"
#include "core/Preferences.h"
#include "core/RecentProperty.h"
#include "core/RecentsData.h"
#include "core/SecurityManager.h"
#include "engine/AsyncImageView.h"
#include "engine/ImageLoader.h"
#include "engine/PagePool.h"
#include "fnd/Date.h"
#include "fnd/Localization.h"
#include "fnd/Log.h"
#include "reader/BookViewDelegate.h"
#include "reader/PageTrayView.h"
#include "reader/TouchDetectionScrollView.h"
#include "shelf/BookshelfViewController.h"
#include "ui/AlertView.h"
#include "ui/Application.h"
#include "gfx/Color.h"
#include "core/StoredPaths.h"
#include "fnd/Strings.h"
#include "ui/Screen.h"

namespace korvane {

namespace {

std::shared_ptr<BookViewController>& sharedInstance() {
    static std::shared_ptr<BookViewController> instance;
    return instance;
}

constexpr int kPagePoolCapacity = 7;
constexpr int kPreloadingPages = 2;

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

}  // namespace

// ---- class operations ----

void BookViewController::install() {
    KorvaneAppDelegate::ReaderOperations operations;
    operations.openContent = [](BookshelfViewController* presenting, std::shared_ptr<ContentInfo> content) {
        openContent(presenting, std::move(content), presenting);
    };
    operations.openContentAtPage = [](BookshelfViewController* presenting, std::shared_ptr<ContentInfo> content,
                                      int page) { openContent(presenting, std::move(content), presenting, page); };
    operations.isOpening = [] { return isOpening(); };
    operations.close = [] {
        if (BookViewController* reader = existing()) reader->closeSelfView();
    };
    KorvaneAppDelegate::setReaderOperations(std::move(operations));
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
    if (!content) return;
    auto path = acceptedPath(content->path());
    if (!path) return;
    if (*path != content->path()) content = ContentInfo::initWithPath(*path);
    if (auto* open = existing(); open && open->isOpened()) {
        open->setDelegate(delegate);
        open->changeDocument(*path, page);
        return;
    }
    if (content->type() == ContentInfo::kTypeNotFound) {
        alertError(*path, 0);
        return;
    }
    if (FileInfo::countPagesOfDocument(*path) <= 0) {
        alertError(*path, 1);
        return;
    }
    auto screen = get();
    screen->setDelegate(delegate);
    if (page != -1) {
        screen->setContent(content, page);
    } else {
        screen->setContent(content);
    }
    if (owner) {
        owner->setModalTransitionStyle(ui::ModalTransitionStyle::CrossDissolve);
        owner->presentModalViewController(screen, true);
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
    } else {
        return;
    }
    if (auto at = message.find("%@"); at != std::string::npos) message.replace(at, 2, name);
    auto alert = std::make_shared<ui::AlertView>(title, message, nullptr, fnd::L("Cancel"));
    alert->show();
}

// ---- life ----

BookViewController::BookViewController() {
    resignToken_ = fnd::NotificationCenter::defaultCenter().addObserver(
        ui::kApplicationWillResignActiveNotification, nullptr, [this](const fnd::Notification&) {
            saveCurrentStates();
        });
}

BookViewController::~BookViewController() {
    fnd::NotificationCenter::defaultCenter().removeObserver(resignToken_);
    if (scrollView_) scrollView_->setTouchDetectionScrollViewDelegate(nullptr);
}

int BookViewController::numberOfPages() const { return contentInfo_ ? contentInfo_->numberOfPages() : 0; }

void BookViewController::setContent(std::shared_ptr<ContentInfo> content) {
    contentInfo_ = std::move(content);
    if (!contentInfo_) return;
    const std::string path = contentInfo_->path();
    fileInfo_ = std::make_shared<FileInfo>(path);
    contentInfo_->setNumberOfPages(fileInfo_->numPages());
    fileProperty_ = std::make_shared<FileProperty>(path);
    Preferences::setString("file_path_opening", path);
    Preferences::synchronize();
    currentPage_ = fileProperty_->lastPage();
    originPageDirection_ = fileProperty_->pageDirection();
    originPortraitPageStyle_ = fileProperty_->portraitPageStyle();
    originLandscapePageStyle_ = fileProperty_->landscapePageStyle();
    originStartWithFrontCover_ = fileProperty_->startWithFrontCover();
}

void BookViewController::setContent(std::shared_ptr<ContentInfo> content, int pageIndex) {
    setContent(std::move(content));
    currentPage_ = pageIndex;
}

void BookViewController::changeDocument(const std::string& path, int page) {
    auto accepted = acceptedPath(path);
    if (!accepted) return;
    auto content = ContentInfo::initWithPath(*accepted);
    if (content->type() == ContentInfo::kTypeNotFound) {
        alertError(*accepted, 0);
        return;
    }
    if (FileInfo::countPagesOfDocument(*accepted) <= 0) {
        alertError(*accepted, 1);
        return;
    }
    closeView();
    if (page != -1) {
        setContent(content, page);
    } else {
        setContent(content);
    }
    openView();
}

// ---- view tree ----

void BookViewController::loadView() {
    auto root = std::make_shared<ui::View>(ui::Screen::mainScreen().applicationFrame());
    root->setAutoresizingMask(ui::kAutoresizingFlexibleWidth | ui::kAutoresizingFlexibleHeight);
    setView(root);
    pagePool_ = PagePool::initWithCapacity(kPagePoolCapacity, root, std::weak_ptr<AsyncImageViewDelegate>());
}

void BookViewController::viewWillAppear(bool /*animated*/) {
    ui::Application::shared().setStatusBarHidden(true, ui::StatusBarAnimation::Fade);
    openView();
}

void BookViewController::openView() {
    if (isOpened_ || !contentInfo_) return;
    createViewIfNecessary();
    isOpened_ = true;
    setPage(currentPage_);
}

void BookViewController::createViewIfNecessary() {
    if (tray_) return;
    ui::View& root = *view();
    const gfx::Rect bounds = root.bounds();
    scrollView_ = std::make_shared<TouchDetectionScrollView>(bounds);
    scrollView_->setBackgroundColor(gfx::Color::clear());
    scrollView_->setAutoresizingMask(ui::kAutoresizingFlexibleWidth | ui::kAutoresizingFlexibleHeight);
    scrollView_->setTouchDetectionScrollViewDelegate(this);
    scrollView_->setMinimumZoomScale(1.0);
    scrollView_->setMaximumZoomScale(256.0);
    scrollView_->setContentSize(bounds.size);
    root.addSubview(scrollView_);
    tray_ = std::make_shared<ui::View>(bounds);
    tray_->setBackgroundColor(gfx::Color::clear());
    tray_->setUserInteractionEnabled(true);
    scrollView_->addSubview(tray_);
    for (auto& slot : currentPageTray_) {
        slot = std::make_shared<PageTrayView>(bounds);
        slot->setUserInteractionEnabled(true);
        slot->setContentView(createPageImageView());
        tray_->addSubview(slot);
    }
    currentPageTray_[1]->setHidden(true);
    Preferences::setInteger("count_book_opened", Preferences::getInteger("count_book_opened") + 1);
    setBackgroundColor();
}

std::shared_ptr<AsyncImageView> BookViewController::createPageImageView() {
    auto image = std::make_shared<AsyncImageView>(view()->bounds());
    image->setDelegate(std::dynamic_pointer_cast<AsyncImageViewDelegate>(shared_from_this()));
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

void BookViewController::closeView() {
    if (!isOpened_) return;
    isOpened_ = false;
    saveCurrentStates();
    if (scrollView_) {
        scrollView_->setTouchDetectionScrollViewDelegate(nullptr);
        scrollView_->removeFromSuperview();
    }
    scrollView_.reset();
    tray_.reset();
    for (auto& slot : currentPageTray_) {
        if (slot) {
            if (slot->contentView()) slot->contentView()->cancel();
            slot->removeFromSuperview();
        }
        slot.reset();
    }
    if (pagePool_) pagePool_->cancel();
}

void BookViewController::closeSelfView() {
    closeView();
    if (delegate_) delegate_->bookViewDelegateWillClose(*this);
    ui::Application::shared().setStatusBarHidden(false, ui::StatusBarAnimation::Fade);
    auto keep = sharedInstance();  // lives to the end of the dismissal
    if (presentingViewController()) dismissModalViewController(true);
    sharedInstance().reset();
}

void BookViewController::saveCurrentStates() {
    if (!contentInfo_ || !fileProperty_) return;
    const fnd::Date now = fnd::Date::now();
    contentInfo_->setLastDate(now);
    fileProperty_->setNumberOfPages(numberOfPages());
    fileProperty_->setLastPage(currentPage_);
    fileProperty_->setPortraitPageStyle(originPortraitPageStyle_);
    fileProperty_->setLandscapePageStyle(originLandscapePageStyle_);
    fileProperty_->setPageDirection(originPageDirection_);
    fileProperty_->setStartWithFrontCover(originStartWithFrontCover_);
    fileProperty_->setLastDate(now);
    if (!fileProperty_->save()) fnd::logLine("reader: could not save the reading state of " + contentInfo_->path());
    const std::string path = contentInfo_->path();
    if (!SecurityManager::isSecurityLockedFolder(fnd::deletingLastPathComponent(path))) {
        if (auto relative = getPathRelativeToDocuments(path)) {
            RecentsData& recents = RecentsData::getDefaultRecentsData();
            auto recent = recents.getMostRecentPage();
            if (recent && recent->page() == currentPage_ && storedPathIsWithin(recent->path(), *relative) &&
                storedPathIsWithin(*relative, recent->path())) {
                recent->setDate(now);
            } else {
                recents.addRecentData(RecentProperty::initWithPath(*relative, currentPage_, now));
            }
            recents.save();
        }
    }
    Preferences::setString("file_path_opening", isOpened_ ? path : std::string());
    Preferences::synchronize();
}

// ---- pages ----

int BookViewController::pageDirection() const {
    if (originPageDirection_ != -1) return originPageDirection_;
    if (contentInfo_) {
        const int declared = contentInfo_->pageDirection();
        if (declared == 1) return 0;
        if (declared == 2) return 1;
    }
    return Preferences::getInteger("default_page_direction") == 1 ? 1 : 0;
}

void BookViewController::setPage(int page) {
    const int count = numberOfPages();
    if (count <= 0) return;
    currentPage_ = std::clamp(page, 0, count - 1);
    if (!isOpened_) return;
    const std::string path = contentInfo_->path();
    auto& slot = currentPageTray_[0];
    if (auto pooled = pagePool_->popPage(path, currentPage_)) {
        pooled->setFrame(slot->bounds());
        pooled->setDelegate(std::dynamic_pointer_cast<AsyncImageViewDelegate>(shared_from_this()));
        slot->setContentView(pooled);
    }
    slot->setContentPath(path, currentPage_, true);
    layoutPageTray();
    pagePool_->preload(path, currentPage_, 1, kPreloadingPages);
}

void BookViewController::layoutPageTray() {
    auto& slot = currentPageTray_[0];
    if (!slot || !tray_) return;
    slot->setFrame(tray_->bounds());
    slot->setContentPosition(4);
    slot->layoutContentView();
}

void BookViewController::nextPage() {
    if (currentPage_ + 1 < numberOfPages()) setPage(currentPage_ + 1);
}

void BookViewController::prevPage() {
    if (currentPage_ > 0) setPage(currentPage_ - 1);
}

// ---- tap zones ----

int BookViewController::tapZones() {
    const int layout = Preferences::getInteger("tap_zones");
    return layout == 0 || layout == 1 ? layout : 2;
}

void BookViewController::setTapZones(int layout) { Preferences::setInteger("tap_zones", layout); }

BookViewController::TapArea BookViewController::tapArea(int layout, int pageDirection, bool adaptToDirection,
                                                        gfx::Point p, gfx::Size size) {
    const double w = size.width, h = size.height;
    const bool reversed = adaptToDirection && pageDirection == 1 && layout != 2;
    auto turn = [reversed](bool forward) { return (forward != reversed) ? kTapNext : kTapPrev; };
    if (layout == 0) {
        if (p.y <= h / 7) return kTapClose;
        if (p.y <= 4 * h / 7) return kTapMenu;
        return turn(p.x > w / 2);
    }
    const bool left = p.x <= w / 3, right = p.x > 2 * w / 3;
    if (left || right) {
        if (layout == 1) return turn(right);
        return p.y < 0.4 * h ? kTapPrev : kTapNext;
    }
    return p.y <= h / 3 ? kTapClose : kTapMenu;
}

BookViewController::TapArea BookViewController::getTapArea(gfx::Point point) const {
    const gfx::Size size = scrollView_ ? scrollView_->bounds().size : gfx::Size();
    const bool adapt = Preferences::getBool("adapt_tap_zones_to_direction");
    return tapArea(tapZones(), pageDirection(), adapt, point, size);
}

void BookViewController::touchDetectionScrollViewGotSingleTap(TouchDetectionScrollView& view, gfx::Point point,
                                                              gfx::Point /*startPoint*/) {
    // Points of the scroll view's content, made relative to what is on screen.
    const gfx::Point onScreen{point.x - view.contentOffset().x, point.y - view.contentOffset().y};
    switch (getTapArea(onScreen)) {
    case kTapClose: closeSelfView(); break;
    case kTapMenu: break;  // the menu overlay is not built yet
    case kTapNext: nextPage(); break;
    case kTapPrev: prevPage(); break;
    }
}

void BookViewController::asyncImageViewDidLoad(AsyncImageView& /*view*/, const gfx::ImagePtr& /*image*/) {
    layoutPageTray();
}

}  // namespace korvane
