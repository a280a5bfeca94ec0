// The cover shelf's listing: the folder's books sorted by name as cover cells, listed again when
// its files change, the folder's shelf picture, and taps on covers.
#include <algorithm>
#include <cstring>

#include "core/ContentInfo.h"
#include "core/ContentsManager.h"
#include "core/DeviceUtils.h"
#include "core/KorvaneAppDelegate.h"
#include "core/PathUtils.h"
#include "dialogs/AlertUtils.h"
#include "dialogs/IndicatorView.h"
#include "fnd/Files.h"
#include "fnd/Localization.h"
#include "fnd/RunLoop.h"
#include "fnd/Strings.h"
#include "online/DownloadContent.h"
#include "online/UploadContent.h"
#include "reader/BookViewController.h"
#include "shelf/BookshelfCoverCell.h"
#include "shelf/BookshelfFolderListViewController.h"
#include "shelf/BookshelfViewController.h"
#include "shelf/ContentLayoutPageView.h"
#include "shelf/ContentLayoutView.h"
#include "shelf/CoverPreparer.h"
#include "shelf/ShelfPathUtils.h"
#include "ui/Screen.h"

namespace korvane {

namespace {

// The paths a files notification names, or nothing when it names none.
std::optional<std::vector<std::string>> pathsOf(const fnd::Notification& notification) {
    // An absent key is the only case that gives nothing, which callers take as "reload anyway". A
    // value that is not an array gives an empty list, and entries that are not strings are
    // skipped, so in either case callers may find no path in their folder and do nothing.
    auto it = notification.userInfo.find(DownloadContent::kPathArrayKey);
    if (it == notification.userInfo.end()) return std::nullopt;
    std::vector<std::string> paths;
    if (const fnd::Array* array = it->second.array())
        for (const auto& value : *array)
            if (const std::string* path = value.string()) paths.push_back(*path);
    return paths;
}

}  // namespace

// Reads the hash that saveThumbnail writes as four raw bytes in host byte order, and copies them
// back the same way. A missing file, or one shorter than four bytes, reads as 0.
std::uint32_t BookshelfViewController::readContentsHash(const std::string& path) {
    auto bytes = fnd::readFile(path, nullptr, 64);
    if (!bytes || bytes->size() < 4) return 0;
    std::uint32_t hash = 0;
    std::memcpy(&hash, bytes->data(), 4);
    return hash;
}

// The index is into sortedContents_, the order the cells are served in, not into the manager's
// unsorted list. No path gives -1, which the layout view takes as no chosen item.
int BookshelfViewController::getItemIndex(const std::optional<std::string>& path) const {
    return path ? indexOfEntryWithPath(sortedContents_, *path) : -1;
}

// Choosing the folder already shown keeps the listing and its page as they are. Otherwise any
// pending book is dropped, so the new listing opens with no item chosen.
void BookshelfViewController::setContentsFolder(const std::string& path, const std::optional<std::string>& url) {
    if (pathContentsFolder_ && isSamePath(*pathContentsFolder_, path)) return;
    currentFile_.reset();
    initContents(path, url);
}

void BookshelfViewController::setContentPath(const std::string& path, const std::optional<std::string>& url) {
    // Set before initContents so that, once the new folder's listing loads,
    // updateContentLayoutView can turn it into an index. In the same-folder branch it is used at
    // once and cleared, so a later reload does not jump back to it.
    currentFile_ = path;
    const std::string parent = parentFolderOfPath(path);
    if (pathContentsFolder_ && isSamePath(*pathContentsFolder_, parent)) {
        if (contentLayoutView_) contentLayoutView_->setCurrentItemIndex(getItemIndex(path));
        currentFile_.reset();
    } else {
        initContents(parent, url);
    }
}

// No path means the documents folder. Cells are released before the reload so the old folder's
// covers are not shown for the new one. didSaveThumbnail_ is reset so the new folder's shelf
// picture can be saved once its first page loads. The manager is made once and afterwards only
// pointed at the new folder.
void BookshelfViewController::initContents(const std::optional<std::string>& path, const std::optional<std::string>& url) {
    const std::string folder = path.value_or(getDocumentsPath());
    pathContentsFolder_ = folder;
    setTitleOnNavigationBar(getFolderDisplayName(folder));
    if (contentLayoutView_) contentLayoutView_->releaseCells();
    didSaveThumbnail_ = false;
    if (!contentsManager_)
        contentsManager_ = std::make_unique<ContentsManager>(folder, url, this);
    else
        contentsManager_->setDirectory(folder, url);
    // This controller is handed to the manager. The load reports arrive in the contentsManager
    // methods further down, which rebuild sortedContents_ and refill the layout view.
    contentsManager_->reload();
}

void BookshelfViewController::updateContents() {
    // Without a manager the list is empty, so the layout view is told there are no cells.
    sortedContents_ = contentsManager_ ? ContentInfo::sortContents(contentsManager_->contents(), 0, false)
                                       : std::vector<std::shared_ptr<ContentInfo>>();
}

void BookshelfViewController::initContentLayoutView() {
    // The bundle lookup falls back to the bare file name when it finds nothing. Without a content
    // area the view gets an empty frame and is not added to any view, but it is still filled when
    // a manager exists.
    const char* name = isTablet() ? kLayoutFileTablet : kLayoutFilePhone;
    contentLayoutView_ = std::make_shared<ContentLayoutView>(
        contentAreaView_ ? contentAreaView_->bounds() : gfx::Rect(), this, getBundleResourcePath(name).value_or(name),
        currentInterfaceOrientation(), std::nullopt, 0);
    if (contentAreaView_) contentAreaView_->addSubview(contentLayoutView_);
    updateContentLayoutViewIfNeeded();
}

void BookshelfViewController::updateContentLayoutViewIfNeeded() {
    if (contentsManager_) updateContentLayoutView();
}

void BookshelfViewController::updateContentLayoutView() {
    if (!contentLayoutView_) return;
    contentLayoutView_->setCurrentDir(pathContentsFolder_);
    // The pending book, if any, becomes the index to show; otherwise -1. It is cleared after the
    // reload so only this one listing jumps to it.
    contentLayoutView_->setCurrentItemIndex(currentFile_ ? getItemIndex(currentFile_) : -1);
    contentLayoutView_->reload();
    currentFile_.reset();
}

void BookshelfViewController::releaseContentLayoutView() {
    if (!contentLayoutView_) return;
    // The delegate is cleared first, so no cell callback reaches this controller while its cells
    // are released and the view is taken down.
    contentLayoutView_->setContentLayoutViewDelegate(nullptr);
    contentLayoutView_->releaseCells();
    contentLayoutView_->removeFromSuperview();
    contentLayoutView_.reset();
    if (titleLabel_) titleLabel_->setText({});
}

// ---- listing again ----

void BookshelfViewController::setNeedsToReload() {
    // The flag records that the listing is stale while the shelf is hidden, for reloadIfUpdated to
    // act on later. When the shelf is showing, reload runs at once and clears the flag again.
    needsToReload_ = true;
    if (isShowing_) reload();
}

void BookshelfViewController::reload() {
    // The flag is cleared even when there is no manager to reload.
    needsToReload_ = false;
    if (!contentsManager_) return;
    contentsManager_->reload();
    updateContents();
}

void BookshelfViewController::reloadIfUpdated() {
    if (!contentsManager_) return;
    // A pending flag, or any difference between the hash of the listed entries and a fresh hash of
    // the folder, forces a reload. For example, a file copied into the folder changes the folder's
    // hash but not the listed one, so the two differ and the shelf relists.
    if (needsToReload_ || contentsManager_->hashOfContents() !=
                              contentsManager_->hashOfDirectory(pathContentsFolder_.value_or(getDocumentsPath())))
        reload();
}

void BookshelfViewController::notificationChangedNameOfContent() {
    // In list mode with a detail list, only that list is checked and the cover shelf is left as it
    // is.
    if (listType_ == kListTypeList && detailList_)
        detailList_->reloadIfUpdated();
    else
        reloadIfUpdated();
}

void BookshelfViewController::notificationUpdatedContentsFiles(const fnd::Notification& notification) {
    // A notice that names no paths relists at once. Otherwise the shelf relists once, at the first
    // path whose parent folder is the one shown; an empty path list relists nothing.
    const auto paths = pathsOf(notification);
    if (!paths) {
        reload();
        return;
    }
    for (const auto& path : *paths) {
        if (pathContentsFolder_ && isSamePath(parentFolderOfPath(path), *pathContentsFolder_)) {
            reload();
            return;
        }
    }
}

void BookshelfViewController::notificationUpdatedRemoteContents(const fnd::Notification& notification) {
    // The folder compared is the detail list's in list mode, and otherwise the shelf's. A notice
    // with no paths counts as concerning it; otherwise one path whose parent matches is enough.
    // For example, a path in /Docs/A concerns a listing of /Docs/A but not one of /Docs.
    const std::string folder = listType_ == kListTypeList && detailList_ ? detailList_->currentDir()
                                                                          : pathContentsFolder_.value_or(getDocumentsPath());
    const auto paths = pathsOf(notification);
    bool concerned = !paths;
    if (paths)
        for (const auto& path : *paths)
            if (isSamePath(parentFolderOfPath(path), folder)) concerned = true;
    if (!concerned) return;
    // Both listings are marked stale, and the shelf relists at once only while it is showing.
    if (detailList_) detailList_->setNeedsToReload();
    setNeedsToReload();
}

void BookshelfViewController::notificationApplicationDidBecomeActive() {
    // The shelf relists now only if it is showing; otherwise the flag waits for reloadIfUpdated.
    setNeedsToReload();
    if (detailList_) detailList_->setNeedsToReload();
}

// ---- the listing's reports ----

void BookshelfViewController::contentsManagerWillStartLoading(ContentsManager&, const std::string&) {
    if (loadingIndicator_) loadingIndicator_->showIndicator(true);
    // The old cells are dropped while loading, so stale covers are not shown for entries that may
    // have changed.
    if (contentLayoutView_) contentLayoutView_->releaseCells();
}

void BookshelfViewController::contentsManagerLoaded(ContentsManager&, const std::string&) {
    // The list is sorted again from the finished load, and updateContentLayoutView then uses up
    // any pending book index.
    updateContents();
    updateContentLayoutView();
    if (loadingIndicator_) loadingIndicator_->showIndicator(false);
}

void BookshelfViewController::contentsManagerLoadFailed(ContentsManager&, const std::optional<fnd::Error>&) {
    // Only the indicator is hidden here. The cells released when loading started stay released
    // until a later load succeeds.
    if (loadingIndicator_) loadingIndicator_->showIndicator(false);
}

// ---- cells ----

int BookshelfViewController::contentLayoutViewNumberOfCells(ContentLayoutView&) {
    // This count must match the range contentLayoutViewCellAtIndex serves from the same
    // sortedContents_.
    return static_cast<int>(sortedContents_.size());
}

std::shared_ptr<ContentLayoutViewCell> BookshelfViewController::contentLayoutViewCellAtIndex(ContentLayoutView&, int index,
                                                                                             int pageIndex) {
    // An index outside the sorted list gives no cell. The cell's page is recorded so
    // contentLayoutViewCellDidLoadImage can tell whether a finished image belongs to the page in
    // view.
    if (index < 0 || index >= static_cast<int>(sortedContents_.size())) return nullptr;
    auto cell = std::make_shared<BookshelfCoverCell>(gfx::Rect(0, 0, 128, 128));
    cell->setDelegate(this);
    cell->setDelegateBookshelfCoverCell(this);
    cell->setImageDelegate(this);
    cell->setPage(pageIndex);
    cell->setContentInfo(sortedContents_[static_cast<std::size_t>(index)]);
    return cell;
}

void BookshelfViewController::contentLayoutViewCellDidLoadImage(ContentLayoutViewCell& cell) {
    if (!contentLayoutView_) return;
    // Images that finish on other pages are ignored. The follow-up work runs only when the last
    // image of the current page arrives.
    const int page = contentLayoutView_->getCurrentPageIndex();
    if (cell.page() == page && contentLayoutView_->didCompleteLoadingImagesAtPage(page))
        postProcessAfterCompletesLoadingCellImages();
}

void BookshelfViewController::contentLayoutViewDidLoadPage(ContentLayoutView& view, int page) {
    // The covers in view come first: the next page's are asked for once they are in.
    if (page != view.getCurrentPageIndex() || view.didCompleteLoadingImagesAtPage(page)) prefetchCoversOfPage(view, page + 1);
    // The delayed call holds the controller only weakly, so nothing runs if the controller has
    // gone by then.
    std::weak_ptr<ViewController> weak = weak_from_this();
    fnd::RunLoop::main().performAfterDelay(this, "postProcessAfterCompletesLoadingCellImages", kPostProcessDelay, [weak] {
        if (auto self = weak.lock()) static_cast<BookshelfViewController&>(*self).postProcessAfterCompletesLoadingCellImages();
    });
}

void BookshelfViewController::postProcessAfterCompletesLoadingCellImages() {
    if (!contentLayoutView_) return;
    // The covers in view are there: the next page's may come, and the page be made.
    const int current = contentLayoutView_->getCurrentPageIndex();
    if (contentLayoutView_->didCompleteLoadingImagesAtPage(current)) {
        prefetchCoversOfPage(*contentLayoutView_, current + 1);
        contentLayoutView_->loadPagesIfNeeded(2);
    }
    saveThumbnailIfNeeded();
}

void BookshelfViewController::prefetchCoversOfPage(ContentLayoutView& view, int page) {
    const std::vector<gfx::Rect> frames = view.cellFrames();
    const int perPage = static_cast<int>(frames.size());
    // Nothing is fetched when there are no cell frames, or when the page is outside the layout
    // view's pages.
    if (perPage <= 0 || page < 0 || page >= view.numberOfPages()) return;
    const double scale = ui::Screen::mainScreen().scale();
    std::vector<std::pair<std::string, CoverLook>> covers;
    // Cells on a page are indexes page*perPage up to the next page's start, clamped to the list.
    // For example, with 12 frames per page, page 1 covers indexes 12 to 23, and index 14 takes its
    // size from frames[2]. Entries without a cover path are skipped.
    const int end = std::min(static_cast<int>(sortedContents_.size()), (page + 1) * perPage);
    for (int i = page * perPage; i < end; ++i)
        if (auto path = BookshelfCoverCell::coverPathOf(*sortedContents_[static_cast<std::size_t>(i)]))
            covers.emplace_back(*path, BookshelfCoverCell::coverLook(frames[static_cast<std::size_t>(i % perPage)].size, scale));
    CoverPreparer::shared().prefetch(covers);
}

void BookshelfViewController::reloadStoppedCovers() {
    if (!contentLayoutView_) return;
    for (const auto& page : contentLayoutView_->pages()) {
        if (!page) continue;
        const auto cells = page->cellHolders();
        for (const auto& cell : cells)
            if (!cell->loaded() && !cell->loading()) cell->loadImage();
    }
}

// ---- the shelf picture ----

void BookshelfViewController::saveThumbnailIfNeeded() {
    // A shelf picture is made at most once per listing, because initContents resets the flag. It
    // is made only while page 0 is in view and all its covers are in. The save is deferred with no
    // delay and held weakly.
    if (didSaveThumbnail_ || !contentLayoutView_) return;
    if (contentLayoutView_->getCurrentPageIndex() != 0 || !contentLayoutView_->didCompleteLoadingImagesAtPage(0)) return;
    std::weak_ptr<ViewController> weak = weak_from_this();
    fnd::RunLoop::main().performAfterDelay(this, "saveThumbnail", 0, [weak] {
        if (auto self = weak.lock()) static_cast<BookshelfViewController&>(*self).saveThumbnail();
    });
}

void BookshelfViewController::saveThumbnail() {
    if (contentsManager_ && contentLayoutView_) {
        if (auto dir = getCacheDirectoryOfPath(contentsManager_->currentDirectory())) {
            const std::string hashFile = fnd::appendingPathComponent(*dir, kContentsHashFile);
            // A missing hash file reads as 0, so any nonzero current hash leads to a new picture.
            const std::uint32_t stored = readContentsHash(hashFile);
            const std::uint32_t current = contentsManager_->hashOfContents();
            // The hash marks the picture as made: a picture that could not be written is tried
            // again at the next listing.
            if (stored != current &&
                contentLayoutView_->saveThumbnail(fnd::appendingPathComponent(*dir, kBookshelfIconName), 0)) {
                if (fnd::fileExists(hashFile)) fnd::removeItem(hashFile);
                createDirectoryIfMissing(*dir);
                // The hash is written as its raw four bytes, which readContentsHash reads back.
                fnd::writeFileAtomically(hashFile, &current, sizeof current);
            }
        }
    }
    // Set even when nothing was written or there was no cache folder, so the next try comes only
    // with the next listing.
    didSaveThumbnail_ = true;
}

// ---- taps ----

void BookshelfViewController::contentLayoutViewCellGotSingleTapAtPoint(ContentLayoutViewCell& tapped, gfx::Point) {
    auto* cell = dynamic_cast<BookshelfCoverCell*>(&tapped);
    // Taps on cells that are not cover cells, or that have no entry, do nothing. A cell that is
    // transferring never opens its book: the tap asks to stop its upload or, if it has none, its
    // download.
    if (!cell || !cell->contentInfo()) return;
    if (cell->cellType() == BookshelfCoverCell::kCellTypeTransfer) {
        if (cell->uploadContent())
            cell->uploadContent()->showConfirmationToStopUploading();
        else if (cell->downloadContent())
            cell->downloadContent()->showConfirmationToStopDownloading();
        return;
    }
    const auto& entry = cell->contentInfo();
    // Books with no remote side open directly.
    if (!entry->remoteContentInfo()) {
        handleSelectContent(entry);
        return;
    }
    std::weak_ptr<ViewController> weak = weak_from_this();
    // The alert's answer holds the cell strongly but the controller only weakly, so the cell
    // survives until the answer while a closed shelf is not kept alive.
    auto held = std::static_pointer_cast<BookshelfCoverCell>(cell->sharedFromThis());
    // A changed remote file asks whether to download or open. A file never synced starts
    // downloading without asking. A local file never uploaded asks whether to upload or open. Any
    // other state opens the book.
    switch (entry->syncStat()) {
        case ContentInfo::kSyncStatModified:
            showChoiceAlert(fnd::L("Remote Sync"), fnd::L("This remote file has been changed. What would you like to do?"),
                            {fnd::L("Sync (Download)"), fnd::L("Open")},
                            [weak, held](int index, const std::any&) {
                                if (auto self = weak.lock(); self && held)
                                    static_cast<BookshelfViewController&>(*self).onRemoteSyncSync(index, *held);
                            },
                            {});
            break;
        case ContentInfo::kSyncStatNotSynced:
            cell->startDownloading();
            dirtyContents_ = true;
            break;
        case ContentInfo::kSyncStatNone:
            showChoiceAlert(fnd::L("Remote Sync"), fnd::L("This local file hasn't been uploaded. What would you like to do?"),
                            {fnd::L("Upload"), fnd::L("Open")},
                            [weak, held](int index, const std::any&) {
                                if (auto self = weak.lock(); self && held)
                                    static_cast<BookshelfViewController&>(*self).onRemoteSyncUpload(index, *held);
                            },
                            {});
            break;
        default: handleSelectContent(entry); break;
    }
}

void BookshelfViewController::onRemoteSyncSync(int index, BookshelfCoverCell& cell) {
    // Index 0 is the first button, "Sync (Download)", and 1 is "Open". Any other index does
    // nothing.
    if (index == 0) {
        cell.startDownloading();
        dirtyContents_ = true;
    } else if (index == 1 && cell.contentInfo()) {
        handleSelectContent(cell.contentInfo());
    }
}

void BookshelfViewController::onRemoteSyncUpload(int index, BookshelfCoverCell& cell) {
    // Index 0 is "Upload" and 1 is "Open". Any other index does nothing.
    if (index == 0) {
        cell.startUploading();
        dirtyContents_ = true;
    } else if (index == 1 && cell.contentInfo()) {
        handleSelectContent(cell.contentInfo());
    }
}

void BookshelfViewController::handleSelectContent(const std::shared_ptr<ContentInfo>& entry) {
    KorvaneAppDelegate::openContent(this, entry);
}

void BookshelfViewController::bookshelfCoverCellCanceledDownloading(BookshelfCoverCell&) {
    // The forced reload is queued for a later pass of the main run loop and held weakly. A failed
    // download goes through here too, so the two end the same way.
    dirtyContents_ = true;
    std::weak_ptr<ViewController> weak = weak_from_this();
    fnd::RunLoop::main().performAfterDelay(this, "funcReloadForce", 0, [weak] {
        if (auto self = weak.lock()) static_cast<BookshelfViewController&>(*self).funcReloadForce();
    });
}

void BookshelfViewController::bookshelfCoverCellFailedToDownload(BookshelfCoverCell& cell, const fnd::Error&) {
    bookshelfCoverCellCanceledDownloading(cell);
}

// ---- the reader and the list ----

void BookshelfViewController::bookViewDelegateWillClose(BookViewController& reader) {
    // Remembers which book the reader had open when it closes; goHome clears this again.
    if (reader.contentInfo()) lastOpenedItemPath_ = reader.contentInfo()->path();
}

void BookshelfViewController::updateItem(const std::string& path) {
    if (!contentsManager_) return;
    // The entry is looked up in the manager's unsorted list. Only that entry reloads itself; the
    // shelf is not relisted, and a path that is not listed is ignored.
    const int index = indexOfEntryWithPath(contentsManager_->contents(), path);
    if (index >= 0) contentsManager_->contents()[static_cast<std::size_t>(index)]->reload();
}

void BookshelfViewController::bookshelfFolderListViewOnChangeFolder(BookshelfFolderListViewController&,
                                                                     const std::string& folder,
                                                                     const std::optional<std::string>& url) {
    setContentsFolder(folder, url);
}

void BookshelfViewController::bookshelfFolderListViewOnSelectContent(BookshelfFolderListViewController&,
                                                                     const std::string& path) {
    // The shelves popover is closed before the book opens.
    if (popoverShelvesList_) popoverShelvesList_->dismissPopoverAnimated(true);
    KorvaneAppDelegate::openContent(this, ContentInfo::initWithPath(path));
}

void BookshelfViewController::bookshelfFolderListViewOnDeleteContents(BookshelfFolderListViewController&,
                                                                      const std::vector<std::string>&) {
    // Deleting, moving or renaming relists only when the folder's hash no longer matches the
    // listing, or a reload is pending.
    reloadIfUpdated();
}

void BookshelfViewController::bookshelfFolderListViewOnMoveContents(BookshelfFolderListViewController&,
                                                                    const std::vector<std::string>&) {
    reloadIfUpdated();
}

void BookshelfViewController::bookshelfFolderListViewOnRenameContent(BookshelfFolderListViewController&,
                                                                     const std::string&) {
    reloadIfUpdated();
}

}  // namespace korvane
