/*
 * Picks a contents source for each folder from a mutex-guarded table of makers indexed by source
 * type, falling back to the local file system source, then relays that source's reports to the
 * delegate. Single operations go to a cached per-type source and return at once; their outcome
 * arrives as a report. A batch stores its path list and runs one step per run-loop turn. Each step
 * issues one operation, and only that item's success report schedules the next step. A failure
 * report, or a step that finds the index past the end, clears the batch state and reports the
 * items done so far.
 */
#include "core/ContentsManager.h"

#include <algorithm>
#include <mutex>

#include "core/FolderProperty.h"
#include "core/PathUtils.h"
#include "fnd/Files.h"
#include "fnd/Log.h"
#include "fnd/RunLoop.h"
#include "fnd/Strings.h"
#include "online/ContentsSourceLocalFileSystem.h"

namespace korvane {

namespace {

// Each batch kind has its own selector, so a failed move batch cancels only its pending step and
// leaves a running removal batch alone.
constexpr const char* kMoveStepSelector = "moveFilesStep";
constexpr const char* kRemoveStepSelector = "removeFilesStep";

// Maps each source type to its maker. The mutex guards the array between registration and lookup.
struct Makers {
    std::mutex mutex;
    std::array<ContentsManager::SourceMaker, ContentsSource::kNumberOfTypes> makers;
};

// A function-local static is built on first use, so registration works regardless of the order in
// which files are statically initialized.
Makers& makers() {
    static Makers m;
    return m;
}

}  // namespace

// ---- class operations ----

void ContentsManager::setContentsSourceMaker(int type, SourceMaker maker) {
    // Type 0, the local file system, and types out of range are ignored. Slot 0 therefore stays
    // empty, and makeContentsSource(0) always takes the local fallback.
    if (type <= ContentsSource::kTypeLocalFileSystem || type >= ContentsSource::kNumberOfTypes) return;
    std::lock_guard lock(makers().mutex);
    makers().makers[static_cast<size_t>(type)] = std::move(maker);
}

std::shared_ptr<ContentsSource> ContentsManager::makeContentsSource(int type) {
    if (type < 0 || type >= ContentsSource::kNumberOfTypes) return nullptr;
    // The maker is copied under the lock and called after it is released, so a maker that itself
    // registers or makes sources cannot deadlock on the non-recursive mutex.
    SourceMaker maker;
    {
        std::lock_guard lock(makers().mutex);
        maker = makers().makers[static_cast<size_t>(type)];
    }
    // An empty slot, or a maker that returns nullptr, yields a local file system source. Any
    // in-range type therefore gets a non-null source.
    if (maker) {
        if (auto source = maker()) return source;
    }
    return std::make_shared<ContentsSourceLocalFileSystem>();
}

int ContentsManager::getContentsSourceTypeByPath(const std::string& path, std::string* baseDirectory) {
    if (!path.empty()) {
        std::string base;
        // Only the network type "cloud" selects type 2. Any other network type falls through to
        // the local source with Documents as base.
        auto type = FolderProperty::getNetworkTypeByPath(path, &base);
        if (type && *type == FolderProperty::kNetworkTypeCloud) {
            if (baseDirectory) *baseDirectory = base;
            return ContentsSource::kTypeCloud;
        }
    }
    if (baseDirectory) *baseDirectory = getDocumentsPath();
    return ContentsSource::kTypeLocalFileSystem;
}

std::string ContentsManager::getBaseDirectoryByPath(const std::string& path) {
    std::string base;
    getContentsSourceTypeByPath(path, &base);
    return base;
}

bool ContentsManager::existsCloudDirectory() {
    const std::string& documents = getDocumentsPath();
    // Only direct entries of Documents are checked, and plain files are skipped. An unreadable
    // Documents answers false.
    auto names = fnd::contentsOfDirectory(documents);
    if (!names) return false;
    for (const std::string& name : *names) {
        const std::string path = fnd::appendingPathComponent(documents, name);
        bool isDirectory = false;
        if (!fnd::fileExists(path, &isDirectory) || !isDirectory) continue;
        if (getContentsSourceTypeByPath(path) == ContentsSource::kTypeCloud) return true;
    }
    return false;
}

bool ContentsManager::copyFile(const std::string& path, const std::string& dstPath, bool overwrite) {
    // With overwrite off, the target is made unique first, so the existence check below normally
    // passes. With overwrite on, an existing target is removed before copying.
    const std::string target = overwrite ? dstPath : makeUniqueFilePath(dstPath);
    // This check comes before the source check, so identical paths answer true even when nothing
    // exists there.
    if (path == target) return true;
    if (!fnd::fileExists(path)) return false;
    if (fnd::fileExists(target)) {
        if (!overwrite) return false;
        if (!fnd::removeItem(target)) return false;
    }
    createDirectoryIfMissing(fnd::deletingLastPathComponent(target));
    // The result of creating the target's folder is not checked; copyItem's result is the answer.
    return fnd::copyItem(path, target);
}

ContentsManager& ContentsManager::getDefaultManager() {
    // Never deleted, so the reference stays valid during static destruction at exit.
    static ContentsManager* manager = new ContentsManager(getDocumentsPath());
    return *manager;
}

// ---- life ----

ContentsManager::ContentsManager(const std::string& path, std::optional<std::string> url,
                                 ContentsManagerDelegate* delegate)
    : delegate_(delegate), loop_(&fnd::RunLoop::current()) {
    // The run loop is captured at construction; every batch step is scheduled on it, whichever
    // thread later calls moveFiles.
    setDirectory(path, std::move(url));
}

ContentsManager::~ContentsManager() {
    // Pending batch steps capture this, so they must be cancelled before the manager goes away.
    loop_->cancelPerformRequests(this);
    // A source may outlive this manager while it finishes an operation: it must not report here.
    if (contentsSource_) contentsSource_->setDelegate(nullptr);
    for (auto& source : subContentsSources_)
        if (source) source->setDelegate(nullptr);
}

void ContentsManager::setDirectory(const std::string& path, std::optional<std::string> url) {
    std::string base;
    const int type = getContentsSourceTypeByPath(path, &base);
    auto source = makeContentsSource(type);
    // The new source is fully configured before it replaces the old one. The old one's delegate is
    // then cleared so its late reports no longer arrive here.
    source->setDelegate(this);
    source->setBaseDirectory(base);
    source->setDirectory(path);
    source->setURL(std::move(url));
    if (contentsSource_) contentsSource_->setDelegate(nullptr);
    contentsSource_ = std::move(source);
    contentsSourceType_ = type;
}

// setDirectory always installs a non-null source (types 0 and 2 are both in range), so this
// dereference relies on the constructor having run it.
const std::string& ContentsManager::currentDirectory() const { return contentsSource_->currentDirectory(); }

void ContentsManager::reload() {
    // The local reference keeps the source alive through its own reload even if contentsSource_ is
    // replaced.
    auto source = contentsSource_;  // the delegate may open another folder meanwhile
    source->reload();
}

// ---- the last listing ----

std::uint32_t ContentsManager::hashOfDirectory(const std::string& path) const {
    return contentsSource_->hashOfDirectory(path);
}
std::uint32_t ContentsManager::hashOfContents() const { return contentsSource_->hashOfContents(); }
int ContentsManager::numberOfContents() const { return contentsSource_->numberOfContents(); }
int ContentsManager::numberOfDirectories() const { return contentsSource_->numberOfDirectories(); }
const ContentsSource::ContentInfoArray& ContentsManager::contents() const { return contentsSource_->contentsArray(); }
const ContentsSource::ContentInfoArray& ContentsManager::directories() const {
    return contentsSource_->directoriesArray();
}
int ContentsManager::contentIndexByPath(std::string_view path) const { return contentsSource_->contentIndexByPath(path); }
int ContentsManager::directoryIndexByPath(std::string_view path) const {
    return contentsSource_->directoryIndexByPath(path);
}

// ---- sources for operations ----

std::shared_ptr<ContentsSource> ContentsManager::contentsSourceByType(int type) {
    if (type < 0 || type >= ContentsSource::kNumberOfTypes) return nullptr;
    auto& slot = subContentsSources_[static_cast<size_t>(type)];
    // One source per type is cached for operations. The delegate is set again on every call, and
    // type 0 is repointed at Documents because contentsSourceByPath may have changed its folders.
    if (!slot) slot = makeContentsSource(type);
    slot->setDelegate(this);
    if (type == ContentsSource::kTypeLocalFileSystem) {
        slot->setBaseDirectory(getDocumentsPath());
        slot->setDirectory(getDocumentsPath());
    }
    return slot;
}

std::shared_ptr<ContentsSource> ContentsManager::contentsSourceByPath(const std::string& path) {
    std::string base;
    const int type = getContentsSourceTypeByPath(path, &base);
    auto source = contentsSourceByType(type);
    // Both the base and the current folder are set to the base, so the operation's source lists
    // from the top of its storage.
    if (source) {
        source->setBaseDirectory(base);
        source->setDirectory(base);
    }
    return source;
}

std::shared_ptr<ContentsSource> ContentsManager::sourceForOperation(const std::string& path, int sourceMask) {
    // Only the exact value 3 routes by path. Mask 1 or any other value uses the local source, even
    // for an item in online storage.
    if (sourceMask == kSourceMaskLocalAndOnline) return contentsSourceByPath(path);
    return contentsSourceByType(ContentsSource::kTypeLocalFileSystem);
}

// ---- single operations (the local source reports before they return; nothing here may
// touch the manager after the call into the source: the delegate may have destroyed it) ----

bool ContentsManager::createFolder(const std::string& path) {
    // The local shared_ptr keeps the source alive through the call even if a report destroys the
    // manager.
    auto source = contentsSourceByPath(path);
    source->createFolder(path);
    return true;
}

bool ContentsManager::renameContent(const std::string& path, const std::string& toName, int sourceMask) {
    auto source = sourceForOperation(path, sourceMask);
    source->renamePath(path, toName);
    return true;
}

bool ContentsManager::moveContent(const std::string& path, const std::string& toDirectoryPath, int sourceMask) {
    auto source = sourceForOperation(path, sourceMask);
    source->movePath(path, toDirectoryPath);
    return true;
}

bool ContentsManager::moveDirectory(const std::string& path, const std::string& toDirectoryPath, int sourceMask) {
    return moveContent(path, toDirectoryPath, sourceMask);
}

void ContentsManager::removeContent(const std::string& path, int sourceMask) {
    auto source = sourceForOperation(path, sourceMask);
    source->removePath(path);
}

void ContentsManager::removeDirectory(const std::string& path, int sourceMask) { removeContent(path, sourceMask); }

// ---- batches ----

bool ContentsManager::moveFiles(std::vector<std::string> paths, const std::string& toDirectoryPath, int sourceMask) {
    // A present list marks a running move batch. Starting a second one is refused rather than
    // queued.
    if (moveFilePathList_) return false;
    moveFilePathList_ = std::move(paths);
    moveFileDestPath_ = toDirectoryPath;
    moveFileSourceMask_ = sourceMask;
    moveFilePathIndex_ = 0;
    movedFilePathList_.clear();
    movedFilePathList_.reserve(moveFilePathList_->size());
    scheduleMoveStep();
    return true;
}

void ContentsManager::cancelMoveFiles() {
    // Truncates the list to the items already issued. Example: 5 paths with index 2 become a list
    // of 2. When item 1's success schedules the next step, that step sees 2 >= 2 and reports the
    // two moved paths as the result.
    if (moveFilePathList_) moveFilePathList_->resize(std::min(moveFilePathIndex_, moveFilePathList_->size()));
}

void ContentsManager::cancelRemoveFiles() {
    if (removeFilePathList_) removeFilePathList_->resize(std::min(removeFilePathIndex_, removeFilePathList_->size()));
}

void ContentsManager::scheduleMoveStep() {
    // A zero delay still defers the step to a later run-loop turn. The next item therefore never
    // starts inside the previous item's report.
    loop_->performAfterDelay(this, kMoveStepSelector, 0, [this] { moveStep(); });
}

void ContentsManager::moveStep() {
    if (!moveFilePathList_) return;
    if (moveFilePathIndex_ >= moveFilePathList_->size()) {
        // The batch state is moved into locals and cleared before the delegate runs. The delegate
        // can then start a new batch, or destroy the manager, without this step touching members
        // afterwards.
        const std::vector<std::string> moved = std::move(movedFilePathList_);
        const std::string target = std::move(moveFileDestPath_);
        const int mask = moveFileSourceMask_;
        moveFilePathList_.reset();
        movedFilePathList_.clear();
        moveFileDestPath_.clear();
        if (delegate_) delegate_->contentsManagerMovedFiles(*this, moved, target, mask);
        return;
    }
    // The index advances before the move. The item is copied because a local source reports during
    // moveContent, and that report may reset or shrink the list.
    const std::string item = (*moveFilePathList_)[moveFilePathIndex_++];
    const std::string target = moveFileDestPath_;
    // No step is scheduled here; only the success report schedules the next one. Until some report
    // arrives, the batch stays running and further moveFiles calls answer false.
    moveContent(item, target, moveFileSourceMask_);
}

bool ContentsManager::removeFiles(std::vector<std::string> paths, int sourceMask) {
    if (removeFilePathList_) return false;
    removeFilePathList_ = std::move(paths);
    removeFileSourceMask_ = sourceMask;
    removeFilePathIndex_ = 0;
    removedFilePathList_.clear();
    removedFilePathList_.reserve(removeFilePathList_->size());
    scheduleRemoveStep();
    return true;
}

void ContentsManager::scheduleRemoveStep() {
    loop_->performAfterDelay(this, kRemoveStepSelector, 0, [this] { removeStep(); });
}

void ContentsManager::removeStep() {
    // Mirrors moveStep for removals, with no destination.
    if (!removeFilePathList_) return;
    if (removeFilePathIndex_ >= removeFilePathList_->size()) {
        const std::vector<std::string> removed = std::move(removedFilePathList_);
        const int mask = removeFileSourceMask_;
        removeFilePathList_.reset();
        removedFilePathList_.clear();
        if (delegate_) delegate_->contentsManagerRemovedFiles(*this, removed, mask);
        return;
    }
    const std::string item = (*removeFilePathList_)[removeFilePathIndex_++];
    removeContent(item, removeFileSourceMask_);
}

// ---- reports of the sources ----

void ContentsManager::contentsSourceWillStartLoading(ContentsSource& source) {
    // The folder reported is the reporting source's, which may be an operation source rather than
    // the listed one.
    if (delegate_) delegate_->contentsManagerWillStartLoading(*this, source.currentDirectory());
}

void ContentsManager::contentsSourceDidReload(ContentsSource& source) {
    if (delegate_) delegate_->contentsManagerLoaded(*this, source.currentDirectory());
}

void ContentsManager::contentsSourceFailed(ContentsSource&, const std::optional<fnd::Error>& error) {
    if (delegate_) delegate_->contentsManagerLoadFailed(*this, error);
}

void ContentsManager::contentsSourceCreatedFolder(ContentsSource&, const std::string& path,
                                                  const std::shared_ptr<ContentInfo>& contentInfo) {
    if (delegate_) delegate_->contentsManagerCreatedFolder(*this, path, contentInfo);
}

void ContentsManager::contentsSourceCreateFolderFailed(ContentsSource&, const fnd::Error& error) {
    if (delegate_) delegate_->contentsManagerCreateFolderFailed(*this, error);
}

void ContentsManager::contentsSourceRenamedPath(ContentsSource&, const std::string& path, const std::string& toPath) {
    if (delegate_) delegate_->contentsManagerRenamedPath(*this, path, toPath);
}

void ContentsManager::contentsSourceRenamePathFailed(ContentsSource&, const fnd::Error& error) {
    if (delegate_) delegate_->contentsManagerRenamePathFailed(*this, error);
}

void ContentsManager::contentsSourceMovedPath(ContentsSource&, const std::string& path, const std::string& toPath) {
    // While a move batch runs, any moved report counts as batch progress. The destination path is
    // what gets collected.
    if (moveFilePathList_) {
        movedFilePathList_.push_back(toPath);
        scheduleMoveStep();
        return;
    }
    if (delegate_) delegate_->contentsManagerMovedPath(*this, path, toPath);
}

void ContentsManager::contentsSourceMovePathFailed(ContentsSource&, const fnd::Error& error, const std::string&,
                                                   const std::string&) {
    if (moveFilePathList_) {
        const std::vector<std::string> moved = std::move(movedFilePathList_);
        const std::string target = std::move(moveFileDestPath_);
        const int mask = moveFileSourceMask_;
        // Resetting the list ends the batch, so isMovingFiles turns false before the delegate
        // hears of the failure. The failed item's from and to paths are not passed on.
        moveFilePathList_.reset();
        movedFilePathList_.clear();
        moveFileDestPath_.clear();
        loop_->cancelPerformRequests(this, kMoveStepSelector);
        if (delegate_) delegate_->contentsManagerMoveFilesFailed(*this, error, moved, target, mask);
        return;
    }
    if (delegate_) delegate_->contentsManagerMovePathFailed(*this, error);
}

void ContentsManager::contentsSourceRemovedPath(ContentsSource&, const std::string& path) {
    if (removeFilePathList_) {
        // Removal collects the original path, whereas a move collects the destination.
        removedFilePathList_.push_back(path);
        scheduleRemoveStep();
        return;
    }
    if (delegate_) delegate_->contentsManagerRemovedPath(*this, path);
}

void ContentsManager::contentsSourceRemovePathFailed(ContentsSource&, const fnd::Error& error) {
    if (removeFilePathList_) {
        const std::vector<std::string> removed = std::move(removedFilePathList_);
        const int mask = removeFileSourceMask_;
        removeFilePathList_.reset();
        removedFilePathList_.clear();
        // Cancels a step that may already be scheduled, so no further removal starts after the
        // failure.
        loop_->cancelPerformRequests(this, kRemoveStepSelector);
        if (delegate_) delegate_->contentsManagerRemoveFilesFailed(*this, error, removed, mask);
        return;
    }
    if (delegate_) delegate_->contentsManagerRemovePathFailed(*this, error);
}

}  // namespace korvane
