/*
 * Keeps a folder tree's rows in two sections: local folders in section 0, headed by baseDir_'s own
 * row, and online-storage folders in section 1. Both are filled from a ContentsManager listing of
 * baseDir_; local sub-folders appear only when their parent is opened. Opening a row lists that
 * folder with a second manager and inserts its sub-folders right below the parent. After a full
 * load, rows whose folder property asks for it are opened one after another. Create, rename, move
 * and remove go through a third manager; their reports update the rows before the delegate hears
 * index paths. The table view's sections and cells are built from the same rows.
 */
#include "shelf/FolderListDataSourceLocalFileSystem.h"

#include <algorithm>

#include "core/ContentInfo.h"
#include "core/ContentsManager.h"
#include "core/FolderProperty.h"
#include "core/PathUtils.h"
#include "fnd/Localization.h"
#include "fnd/RunLoop.h"
#include "fnd/Strings.h"
#include "gfx/Image.h"
#include "online/ContentsSource.h"
#include "shelf/CoverImageView.h"
#include "shelf/FolderListDataSourceDelegate.h"
#include "shelf/FolderSelectorCell.h"
#include "shelf/ShelfPathUtils.h"
#include "ui/Label.h"

namespace korvane {

namespace {

// Name under which the delayed expandSubFolder call is registered, so reload can cancel just that
// request.
constexpr const char* kExpandSelector = "expandSubFolder";

// The path is the folder or lies below it, compared byte for byte.
bool isAtOrInside(std::string_view path, std::string_view folder) {
    if (isSamePath(path, folder)) return true;
    // The slash keeps a sibling with a longer name out: for folder "/a/b", "/a/b/c" is inside and
    // "/a/bc" is not.
    std::string prefix(folder);
    if (prefix.empty() || prefix.back() != '/') prefix += '/';
    return path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0;
}

// A new row is closed and unselected.
FolderRow makeRow(std::shared_ptr<ContentInfo> content) {
    FolderRow row;
    row.contentInfo = std::move(content);
    return row;
}

// The image file of a folder's shelf picture; the package's own through the shared image cache
// (at the screen's scale).
gfx::ImagePtr imageAtPath(const std::optional<std::string>& path) {
    // Returns null for no path. The bundle's shelf icon goes through loadImageNamed; other files
    // are decoded directly, and a name containing "@2x." gets scale 2.
    if (!path) return nullptr;
    if (*path == getBundleResourcePath(kBookshelfIconName)) return loadImageNamed(kBookshelfIconName);
    auto image = gfx::Image::decodeFile(*path);
    if (image && path->find("@2x.") != std::string::npos) image = image->withScale(2.0);
    return image;
}

}  // namespace

// Nothing is listed until reload().
FolderListDataSourceLocalFileSystem::FolderListDataSourceLocalFileSystem(std::string baseDir, std::string currentDir,
                                                                         FolderListDataSourceDelegate* delegate,
                                                                         FolderListCellDelegate* cellDelegate,
                                                                         bool editable)
    : FolderListDataSource(delegate, cellDelegate, editable),
      baseDir_(std::move(baseDir)),
      currentDir_(std::move(currentDir)) {}

FolderListDataSourceLocalFileSystem::~FolderListDataSourceLocalFileSystem() {
    // Pending delayed calls for this object are cancelled, and all three managers lose their
    // delegate, so none reports into this object after it is gone.
    fnd::RunLoop::main().cancelPerformRequests(this);
    for (auto* manager : {contentsManager_.get(), contentsManagerSub_.get(), operations_.get()})
        if (manager) manager->setDelegate(nullptr);
    setDelegate(nullptr);
}

// ---- rows ----

std::optional<int> FolderListDataSourceLocalFileSystem::sectionOfPath(const std::string& path) {
    // Local storage maps to section 0 and cloud storage to section 1; a path of any other source
    // type has no section, so its rows are never found by path.
    switch (ContentsManager::getContentsSourceTypeByPath(path)) {
        case ContentsSource::kTypeLocalFileSystem: return 0;
        case ContentsSource::kTypeCloud: return 1;
        default: return std::nullopt;
    }
}

std::vector<FolderRow>* FolderListDataSourceLocalFileSystem::getDirectoryArray(int section) {
    // Null for a section outside the array.
    if (section < 0 || section >= kNumberOfSections) return nullptr;
    return &sections_[std::size_t(section)];
}

FolderRow* FolderListDataSourceLocalFileSystem::getItem(const ui::IndexPath& indexPath) {
    auto* rows = getDirectoryArray(indexPath.section);
    // Null outside the rows. The pointer lasts only until that section's vector next gains or
    // loses a row.
    if (!rows || indexPath.row < 0 || std::size_t(indexPath.row) >= rows->size()) return nullptr;
    return &(*rows)[std::size_t(indexPath.row)];
}

FolderRow* FolderListDataSourceLocalFileSystem::getItemByPath(const std::string& path) {
    auto indexPath = getIndexPathByPath(path);
    return indexPath ? getItem(*indexPath) : nullptr;
}

// A linear scan of the path's own section; the first matching row wins, and rows without content
// are skipped.
std::optional<ui::IndexPath> FolderListDataSourceLocalFileSystem::getIndexPathByPath(const std::string& path) {
    auto section = sectionOfPath(path);
    if (!section) return std::nullopt;
    const auto& rows = sections_[std::size_t(*section)];
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].contentInfo && isSamePath(rows[i].contentInfo->path(), path)) return ui::IndexPath::forRow(int(i), *section);
    return std::nullopt;
}

// Rows for the path and everything shown below it, in row order.
std::vector<ui::IndexPath> FolderListDataSourceLocalFileSystem::getIndexPathListWithSubDirectory(const std::string& path) {
    std::vector<ui::IndexPath> list;
    auto section = sectionOfPath(path);
    if (!section) return list;
    const auto& rows = sections_[std::size_t(*section)];
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].contentInfo && isAtOrInside(rows[i].contentInfo->path(), path))
            list.push_back(ui::IndexPath::forRow(int(i), *section));
    return list;
}

std::vector<std::string> FolderListDataSourceLocalFileSystem::pathListByDeletingSubDirectory(
    const std::vector<std::string>& paths) {
    std::vector<std::string> kept;
    for (const auto& path : paths) {
        bool inside = false;
        for (const auto& earlier : kept)
            if (isAtOrInside(path, earlier)) inside = true;
        if (!inside) kept.push_back(path);
    }
    return kept;
}

std::vector<ui::IndexPath> FolderListDataSourceLocalFileSystem::getIndexPathListWithSubDirectoryByPathList(
    const std::vector<std::string>& paths) {
    std::vector<ui::IndexPath> list;
    for (const auto& path : paths) {
        auto some = getIndexPathListWithSubDirectory(path);
        list.insert(list.end(), some.begin(), some.end());
    }
    return list;
}

bool FolderListDataSourceLocalFileSystem::takenByMask(FolderRow& row, int sourceMask) {
    // A row without content counts as syncStat 0. The local mask takes rows with syncStat 0,
    // local-and-online takes the others, and any other mask takes none.
    const int syncStat = row.contentInfo ? row.contentInfo->syncStat() : 0;
    if (sourceMask == ContentsManager::kSourceMaskLocal) return syncStat == 0;
    if (sourceMask == ContentsManager::kSourceMaskLocalAndOnline) return syncStat != 0;
    return false;
}

void FolderListDataSourceLocalFileSystem::removeItemWithSubDirectoryByPath(const std::string& path, int sourceMask) {
    auto section = sectionOfPath(path);
    if (!section) return;
    // In the local section, rows leave with the local change whatever mask was given.
    if (*section == 0) sourceMask = ContentsManager::kSourceMaskLocal;
    auto& rows = sections_[std::size_t(*section)];
    // remove_if keeps the order of the rows that stay.
    rows.erase(std::remove_if(rows.begin(), rows.end(),
                              [&](FolderRow& row) {
                                  return row.contentInfo && isAtOrInside(row.contentInfo->path(), path) &&
                                         takenByMask(row, sourceMask);
                              }),
               rows.end());
}

std::vector<ui::IndexPath> FolderListDataSourceLocalFileSystem::getIndexPathList(
    const std::vector<ui::IndexPath>& indexPaths, int sourceMask) {
    std::vector<ui::IndexPath> kept;
    for (const auto& indexPath : indexPaths) {
        // Index paths outside the rows are dropped.
        FolderRow* row = getItem(indexPath);
        if (!row) continue;
        // Rows of local folders always leave with the local change.
        const int mask = indexPath.section == 0 ? ContentsManager::kSourceMaskLocal : sourceMask;
        if (takenByMask(*row, mask)) kept.push_back(indexPath);
    }
    return kept;
}

std::vector<ui::IndexPath> FolderListDataSourceLocalFileSystem::getSelectedItems() {
    // Section by section, each in row order.
    std::vector<ui::IndexPath> list;
    for (int s = 0; s < kNumberOfSections; ++s)
        for (std::size_t i = 0; i < sections_[std::size_t(s)].size(); ++i)
            if (sections_[std::size_t(s)][i].selected) list.push_back(ui::IndexPath::forRow(int(i), s));
    return list;
}

std::vector<std::string> FolderListDataSourceLocalFileSystem::getPathListFromIndexPathList(
    const std::vector<ui::IndexPath>& indexPaths) {
    std::vector<std::string> paths;
    // Invalid index paths and rows without content give no path.
    for (const auto& indexPath : indexPaths)
        if (FolderRow* row = getItem(indexPath); row && row->contentInfo) paths.push_back(row->contentInfo->path());
    return paths;
}

void FolderListDataSourceLocalFileSystem::addContent(const std::shared_ptr<ContentInfo>& content,
                                                     const ui::IndexPath& indexPath) {
    auto* rows = getDirectoryArray(indexPath.section);
    if (!rows) return;
    // The row is clamped into the section: -3 inserts at 0, and anything past the end appends. An
    // invalid section adds nothing.
    const std::size_t at = std::min(rows->size(), std::size_t(std::max(0, indexPath.row)));
    rows->insert(rows->begin() + std::ptrdiff_t(at), makeRow(content));
}

std::optional<ui::IndexPath> FolderListDataSourceLocalFileSystem::addContent(const std::shared_ptr<ContentInfo>& content) {
    // Appends to the end of the path's section and returns the new place. Returns nothing for null
    // content or a path without a section.
    if (!content) return std::nullopt;
    auto section = sectionOfPath(content->path());
    if (!section || *section > 1) return std::nullopt;
    auto& rows = sections_[std::size_t(*section)];
    rows.push_back(makeRow(content));
    return ui::IndexPath::forRow(int(rows.size() - 1), *section);
}

// ---- listing ----

void FolderListDataSourceLocalFileSystem::reload() {
    // A pending expansion is dropped along with the walk's state.
    fnd::RunLoop::main().cancelPerformRequests(this, kExpandSelector);
    expanding_ = false;
    if (contentsManager_) contentsManager_->setDelegate(nullptr);
    // The old manager may be reporting right now; it goes on the next turn.
    if (contentsManager_) {
        // Ownership moves into a shared_ptr held by an empty posted task, so the old manager is
        // destroyed on a later turn, not inside its own callback.
        std::shared_ptr<ContentsManager> old(std::move(contentsManager_));
        fnd::RunLoop::main().post([old] {});
    }
    contentsManager_ = std::make_unique<ContentsManager>(baseDir_, std::nullopt, this);
    // The listing comes back through contentsManagerLoaded.
    contentsManager_->reload();
}

void FolderListDataSourceLocalFileSystem::contentsManagerLoaded(ContentsManager& manager, const std::string&) {
    // Reports are routed by manager identity; a listing from any other manager is ignored.
    if (&manager == contentsManager_.get())
        fullLoad(manager);
    else if (&manager == contentsManagerSub_.get())
        subLoad(manager);
}

void FolderListDataSourceLocalFileSystem::fullLoad(ContentsManager& manager) {
    // Section 0 gets only baseDir_'s row; section 1 gets the listed directories whose source is
    // not local storage.
    for (auto& rows : sections_) rows.clear();
    sections_[0].reserve(32);
    sections_[0].push_back(makeRow(ContentInfo::initWithPath(baseDir_)));
    for (const auto& directory : manager.directories()) {
        if (!directory) continue;
        if (ContentsManager::getContentsSourceTypeByPath(directory->path()) != ContentsSource::kTypeLocalFileSystem)
            sections_[1].push_back(makeRow(directory));
    }
    // Resetting this makes subLoad ignore a sub-listing still on its way from before the reload.
    workingIndexPath_.reset();
    handleDidLoad();
    expandSectionIndex_ = 0;
    expandDirectoryIndex_ = 0;
    // The expansion walk starts on a later turn, after the delegate has seen the loaded rows.
    fnd::RunLoop::main().performAfterDelay(this, kExpandSelector, 0, [this] { expandSubFolder(); });
}

void FolderListDataSourceLocalFileSystem::expandSubFolder() {
    expanding_ = true;
    // expandSectionIndex_ and expandDirectoryIndex_ survive between calls. After opening row i the
    // walk resumes at i + 1, where subLoad inserted the new sub-folders, so nested folders that
    // ask for expansion open depth-first.
    while (expandSectionIndex_ < kNumberOfSections) {
        auto& rows = sections_[std::size_t(expandSectionIndex_)];
        while (std::size_t(expandDirectoryIndex_) < rows.size()) {
            const int index = expandDirectoryIndex_++;
            FolderRow& row = rows[std::size_t(index)];
            auto property = row.contentInfo ? row.contentInfo->folderProperty() : nullptr;
            if (property && property->expandSubfolders() && !row.opened) {
                openSubContents(ui::IndexPath::forRow(index, expandSectionIndex_));
                return;  // resumes when the listing has been added
            }
        }
        expandDirectoryIndex_ = 0;
        ++expandSectionIndex_;
    }
    expandSectionIndex_ = 0;
    expanding_ = false;
}

std::optional<std::string> FolderListDataSourceLocalFileSystem::getPathFromDocuments(const ui::IndexPath& indexPath) {
    FolderRow* row = getItem(indexPath);
    if (!row || !row->contentInfo) return std::nullopt;
    auto relative = getPathRelativeToDocuments(row->contentInfo->path());
    if (!relative) return std::nullopt;
    // baseDir_'s own row is relative "", reported as "/".
    return relative->empty() ? std::string("/") : *relative;
}

void FolderListDataSourceLocalFileSystem::openSubContents(const ui::IndexPath& indexPath) {
    FolderRow* row = getItem(indexPath);
    if (!row || !row->contentInfo) return;
    const std::string folder = row->contentInfo->path();
    // The row is marked opened before its listing arrives; subLoad turns it back when no
    // sub-folders come.
    workingIndexPath_ = indexPath;
    row->opened = true;
    // Only one sub-listing runs at a time. An earlier one is replaced, and with its delegate
    // cleared its results no longer arrive; it is destroyed on a later turn like in reload.
    if (contentsManagerSub_) {
        contentsManagerSub_->setDelegate(nullptr);
        std::shared_ptr<ContentsManager> old(std::move(contentsManagerSub_));
        fnd::RunLoop::main().post([old] {});
    }
    contentsManagerSub_ = std::make_unique<ContentsManager>(folder, std::nullopt, this);
    contentsManagerSub_->reload();
}

void FolderListDataSourceLocalFileSystem::subLoad(ContentsManager& manager) {
    // Nothing is waited for, as after a full reload.
    if (!workingIndexPath_) return;
    // Rows may have moved while an online listing was on its way: find the parent by its path.
    ui::IndexPath parent = *workingIndexPath_;
    FolderRow* row = getItem(parent);
    if (!row || !row->contentInfo || !isSamePath(row->contentInfo->path(), manager.currentDirectory())) {
        auto found = getIndexPathByPath(manager.currentDirectory());
        // The parent's folder is no longer shown, so nothing is inserted; an expansion walk still
        // goes on with the next row.
        if (!found) {
            workingIndexPath_.reset();
            if (expanding_) fnd::RunLoop::main().performAfterDelay(this, kExpandSelector, 0, [this] { expandSubFolder(); });
            return;
        }
        parent = *found;
    }
    auto& rows = sections_[std::size_t(parent.section)];
    std::vector<std::shared_ptr<ContentInfo>> inserted;
    std::vector<FolderRow> added;
    for (const auto& directory : manager.directories()) {
        if (!directory) continue;
        // A bound top folder lives in its own section.
        if (isSamePath(directory->path(), ContentsManager::getBaseDirectoryByPath(directory->path())) &&
            ContentsManager::getContentsSourceTypeByPath(directory->path()) != ContentsSource::kTypeLocalFileSystem)
            continue;
        added.push_back(makeRow(directory));
        inserted.push_back(directory);
    }
    // The sub-folders go right below the parent: with the parent at row 3, two sub-folders become
    // rows 4 and 5.
    rows.insert(rows.begin() + parent.row + 1, std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
    // With no sub-folders the row stays closed, and the delegate hears an empty list.
    if (inserted.empty()) rows[std::size_t(parent.row)].opened = false;
    handleDidLoadSubContents(parent, inserted);
    workingIndexPath_.reset();
    if (expanding_) fnd::RunLoop::main().performAfterDelay(this, kExpandSelector, 0, [this] { expandSubFolder(); });
}

void FolderListDataSourceLocalFileSystem::contentsManagerLoadFailed(ContentsManager& manager,
                                                                    const std::optional<fnd::Error>& error) {
    // A failed sub-listing ends the expansion walk; the delegate hears the failure from any
    // manager.
    if (&manager == contentsManagerSub_.get()) {
        workingIndexPath_.reset();
        expanding_ = false;
    }
    handleFailedWithError(error);
}

void FolderListDataSourceLocalFileSystem::closeSubContents(const ui::IndexPath& indexPath) {
    FolderRow* row = getItem(indexPath);
    if (!row) return;
    row->opened = false;
    std::string prefix = row->contentInfo ? row->contentInfo->path() : std::string();
    // Without content the prefix is just "/".
    if (prefix.empty() || prefix.back() != '/') prefix += '/';
    auto& rows = sections_[std::size_t(indexPath.section)];
    std::vector<std::shared_ptr<ContentInfo>> removed;
    std::size_t end = std::size_t(indexPath.row) + 1;
    // Removes the run of rows right after the parent whose paths start with the prefix; rows
    // without content are removed too and do not end the run. Closing "/a" takes "/a/b" and
    // "/a/b/c" and stops at "/b".
    while (end < rows.size()) {
        const auto& info = rows[end].contentInfo;
        if (info) {
            const std::string path = info->path();
            if (path.compare(0, prefix.size(), prefix) != 0) break;
        }
        removed.push_back(info);
        ++end;
    }
    rows.erase(rows.begin() + indexPath.row + 1, rows.begin() + std::ptrdiff_t(end));
    // The removed contents go to the delegate, null entries included.
    handleDidUnloadSubContents(indexPath, removed);
}

void FolderListDataSourceLocalFileSystem::updateContentInfo(const ui::IndexPath& indexPath) {
    // Only the row's ContentInfo is reloaded; the row itself stays.
    if (FolderRow* row = getItem(indexPath); row && row->contentInfo) row->contentInfo->reload();
}

// ---- operations ----

ContentsManager& FolderListDataSourceLocalFileSystem::operationsManager() {
    // A manager of its own, so that a reload of the tree never ends a running batch.
    if (!operations_) operations_ = std::make_unique<ContentsManager>(baseDir_, std::nullopt, this);
    return *operations_;
}

// The result arrives in contentsManagerCreatedFolder or contentsManagerCreateFolderFailed.
void FolderListDataSourceLocalFileSystem::createFolder(const std::string& path) { operationsManager().createFolder(path); }

void FolderListDataSourceLocalFileSystem::contentsManagerCreatedFolder(ContentsManager&, const std::string& path,
                                                                       const std::shared_ptr<ContentInfo>& contentInfo) {
    // When the report has no ContentInfo, one is made from the path.
    auto content = contentInfo ? contentInfo : ContentInfo::initWithPath(path);
    std::optional<ui::IndexPath> indexPath;
    // With the parent shown at (0, 2), the new row goes to (0, 3), first below it. Without a shown
    // parent it goes to the end of its section, or gets no index path when its path has no
    // section.
    if (auto parent = getIndexPathByPath(fnd::deletingLastPathComponent(content->path()))) {
        indexPath = ui::IndexPath::forRow(parent->row + 1, parent->section);
        addContent(content, *indexPath);
    } else {
        indexPath = addContent(content);
    }
    if (delegate()) delegate()->folderListDataSourceCreatedFolder(*this, indexPath);
}

void FolderListDataSourceLocalFileSystem::contentsManagerCreateFolderFailed(ContentsManager&, const fnd::Error& error) {
    if (delegate()) delegate()->folderListDataSourceCreateFolderFailed(*this, error);
}

void FolderListDataSourceLocalFileSystem::rename(const ui::IndexPath& indexPath, const std::string& toName,
                                                 int sourceMask) {
    FolderRow* row = getItem(indexPath);
    // A missing row is ignored, with nothing reported.
    if (!row || !row->contentInfo) return;
    operationsManager().renameContent(row->contentInfo->path(), toName, sourceMask);
}

void FolderListDataSourceLocalFileSystem::contentsManagerRenamedPath(ContentsManager&, const std::string& path,
                                                                     const std::string& toPath) {
    if (auto indexPath = getIndexPathByPath(path)) {
        auto& rows = sections_[std::size_t(indexPath->section)];
        // The renamed folder's shown sub-folders follow it, so their rows still lead somewhere.
        for (std::size_t i = std::size_t(indexPath->row); i < rows.size(); ++i) {
            auto& info = rows[i].contentInfo;
            if (!info) continue;
            const std::string old = info->path();
            if (!isAtOrInside(old, path)) {
                if (i > std::size_t(indexPath->row)) break;
                continue;
            }
            info = ContentInfo::initWithPath(toPath + old.substr(std::min(old.size(), path.size())));
            info->reload();
        }
    }
    // The delegate hears of the rename even when no row showed the folder.
    if (delegate()) delegate()->folderListDataSourceRenamedPath(*this, path, toPath);
}

void FolderListDataSourceLocalFileSystem::contentsManagerRenamePathFailed(ContentsManager&, const fnd::Error& error) {
    if (delegate()) delegate()->folderListDataSourceRenamePathFailed(*this, error);
}

bool FolderListDataSourceLocalFileSystem::move(const std::vector<ui::IndexPath>& indexPaths, const std::string& toPath,
                                               int sourceMask) {
    // Invalid rows are dropped and sub-folders of other chosen folders are absorbed by them.
    auto paths = pathListByDeletingSubDirectory(getPathListFromIndexPathList(indexPaths));
    if (paths.empty()) return false;
    ContentsManager& manager = operationsManager();
    // False when nothing is left to move or a move batch is running.
    if (manager.isMovingFiles()) return false;
    // Kept so the report's count can be mapped back to these paths.
    movingPaths_ = paths;
    return manager.moveFiles(std::move(paths), toPath, sourceMask);
}

bool FolderListDataSourceLocalFileSystem::remove(const std::vector<ui::IndexPath>& indexPaths, int sourceMask) {
    auto paths = pathListByDeletingSubDirectory(getPathListFromIndexPathList(indexPaths));
    if (paths.empty()) return false;
    ContentsManager& manager = operationsManager();
    if (manager.isRemovingFiles()) return false;
    removingPaths_ = paths;
    return manager.removeFiles(std::move(paths), sourceMask);
}

void FolderListDataSourceLocalFileSystem::cancelMoveAndRemove() {
    // A no-op when no operation was ever started.
    if (!operations_) return;
    operations_->cancelMoveFiles();
    operations_->cancelRemoveFiles();
}

std::vector<ui::IndexPath> FolderListDataSourceLocalFileSystem::takeDoneRows(const std::vector<std::string>& sources,
                                                                             int sourceMask) {
    std::vector<ui::IndexPath> gathered;
    for (const auto& path : sources) {
        // Every row is gathered before any is removed, so the index paths are those before the
        // removal, as the delegate expects.
        auto some = getIndexPathList(getIndexPathListWithSubDirectory(path), sourceMask);
        gathered.insert(gathered.end(), some.begin(), some.end());
    }
    for (const auto& path : sources) removeItemWithSubDirectoryByPath(path, sourceMask);
    // Sorted and made unique, since overlapping sources can list a row twice.
    std::sort(gathered.begin(), gathered.end());
    gathered.erase(std::unique(gathered.begin(), gathered.end()), gathered.end());
    return gathered;
}

void FolderListDataSourceLocalFileSystem::contentsManagerMovedFiles(ContentsManager&,
                                                                    const std::vector<std::string>& movedFiles,
                                                                    const std::string& toPath, int sourceMask) {
    // Only the report's count is used: the first as many of movingPaths_ as the report lists are
    // taken as moved.
    std::vector<std::string> sources(movingPaths_.begin(),
                                     movingPaths_.begin() + std::ptrdiff_t(std::min(movedFiles.size(), movingPaths_.size())));
    movingPaths_.clear();
    auto rows = takeDoneRows(sources, sourceMask);
    // The destination's row learns that it has sub-folders now (its expander).
    if (FolderRow* destination = getItemByPath(toPath); destination && destination->contentInfo)
        destination->contentInfo->reload();
    if (delegate()) delegate()->folderListDataSourceMovedIndexPathList(*this, rows, toPath);
}

void FolderListDataSourceLocalFileSystem::contentsManagerMoveFilesFailed(ContentsManager&, const fnd::Error& error,
                                                                         const std::vector<std::string>& movedFiles,
                                                                         const std::string& toPath, int sourceMask) {
    std::vector<std::string> sources(movingPaths_.begin(),
                                     movingPaths_.begin() + std::ptrdiff_t(std::min(movedFiles.size(), movingPaths_.size())));
    movingPaths_.clear();
    auto rows = takeDoneRows(sources, sourceMask);
    if (delegate()) delegate()->folderListDataSourceMovePathListFailed(*this, error, rows, toPath);
}

void FolderListDataSourceLocalFileSystem::contentsManagerRemovedFiles(ContentsManager&,
                                                                      const std::vector<std::string>& removedFiles,
                                                                      int sourceMask) {
    // The report lists the removed paths, so removingPaths_ is only cleared.
    removingPaths_.clear();
    auto rows = takeDoneRows(removedFiles, sourceMask);
    if (delegate()) delegate()->folderListDataSourceRemovedIndexPathList(*this, rows);
}

void FolderListDataSourceLocalFileSystem::contentsManagerRemoveFilesFailed(ContentsManager&, const fnd::Error& error,
                                                                           const std::vector<std::string>& removedFiles,
                                                                           int sourceMask) {
    removingPaths_.clear();
    auto rows = takeDoneRows(removedFiles, sourceMask);
    if (delegate()) delegate()->folderListDataSourceRemovePathListFailed(*this, error, rows);
}

// ---- table ----

int FolderListDataSourceLocalFileSystem::numberOfSectionsInTableView(ui::TableView&) { return kNumberOfSections; }

std::optional<std::string> FolderListDataSourceLocalFileSystem::titleForHeaderInSection(ui::TableView&, int section) {
    if (section == 0) return fnd::L("Local Storage");
    // The online header appears only when section 1 has rows.
    if (section == 1 && !sections_[1].empty()) return fnd::L("Online Storage");
    return std::nullopt;
}

int FolderListDataSourceLocalFileSystem::numberOfRowsInSection(ui::TableView&, int section) {
    // Any section other than 0 or 1 has no rows.
    if (section < 0 || section > 1) return 0;
    return int(sections_[std::size_t(section)].size());
}

std::shared_ptr<ui::TableViewCell> FolderListDataSourceLocalFileSystem::cellForRowAtIndexPath(
    ui::TableView& tableView, const ui::IndexPath& indexPath) {
    auto cell = std::dynamic_pointer_cast<FolderSelectorCell>(
        tableView.dequeueReusableCellWithIdentifier(FolderSelectorCell::kReuseIdentifier));
    if (!cell)
        cell = std::make_shared<FolderSelectorCell>(ui::TableViewCellStyle::Default, FolderSelectorCell::kReuseIdentifier,
                                                    &tableView, folderListCellDelegate());
    FolderRow* row = indexPath.section <= 1 ? getItem(indexPath) : nullptr;
    // A cell for a missing row comes back as dequeued or new, without setup.
    if (!row || !row->contentInfo) return cell;
    ContentInfo& info = *row->contentInfo;
    const std::string path = info.path();
    auto property = info.folderProperty();
    std::string base;
    const int type = ContentsManager::getContentsSourceTypeByPath(path, &base);
    // A bound top folder is an online-storage folder whose path is its source's base directory.
    const bool boundTop = type == ContentsSource::kTypeCloud && isSamePath(path, base);

    // 1. Lock, 2. icon.
    cell->setLocked(property && property->passwordLock());
    CoverImageView& icon = cell->iconImage();
    if (boundTop)
        icon.setImage(loadImageNamed("icon_cloud.png"));
    else if (cell->locked())
        icon.setImage(loadImageNamed(kBookshelfIconName));
    else
        icon.setImage(imageAtPath(getBookshelfIconPath(path)));
    icon.setCoverImageType(CoverImageView::kTypeRounded);
    icon.setShadow(false);
    // 3. Upload badge for a folder of online storage that exists only here.
    cell->setSyncStat(type != ContentsSource::kTypeLocalFileSystem && !boundTop && info.syncStat() == 0 ? 1 : 0);
    // 4. Name.
    const std::string relative = getPathFromDocuments(indexPath).value_or("/");
    cell->nameLabel().setText(getFolderDisplayName(path));
    // 5. Indentation: the depth below Documents, or below the bound top folder.
    int parts = 1;
    // The relative path starts with "/", so its slash count is its depth. "/A/B" gives parts 3, so
    // a local row gets level 2; for online rows, "/T/S" gives level 1.
    if (relative != "/") parts = int(std::count(relative.begin(), relative.end(), '/')) + 1;
    int level = 0;
    if (type == ContentsSource::kTypeLocalFileSystem)
        level = relative == "/" ? 0 : (parts >= 2 ? parts - 1 : 0);
    else
        level = parts >= 2 ? parts - 2 : 0;
    cell->setIndentationLevel(level);
    cell->setIndentationWidth(kIndentationWidth);
    // 6. The info button only where folders may be changed.
    cell->setAccessoryType(ui::TableViewCellAccessoryType::None);
    // The accessory view is removed only when folders may not be changed; otherwise it is left as
    // it is.
    if (!editable() && cell->accessoryView()) cell->setAccessoryView(nullptr);
    // 7, 8. Expander.
    cell->setOpenedSubContents(row->opened);
    const bool isBase = isSamePath(path, baseDir_) || boundTop;
    // The expander shows for remote folders, base folders and folders with sub-folders.
    cell->setShowSubContentsButton(info.remoteContentInfo() || isBase || info.numberOfSubDirectories() > 0);
    // 9.
    cell->setCheckmark(row->selected);
    cell->layoutContentView();
    return cell;
}

}  // namespace korvane
