/*
 * Keeps the list of downloads started through it and the operation queue that their HTTP
 * connections run on. Each add method builds a general or Cloud download, adds the observer,
 * appends it to contents_ and only then starts it. Lookups walk a copy of the list taken under
 * lock_, so no download is called while the lock is held. Removal cancels each download outside
 * the lock, then erases it. defaultManager is one shared instance; make builds others.
 */
#include "online/DownloadManager.h"

#include <algorithm>

#include "core/StringUtils.h"
#include "online/DownloadContentCloud.h"
#include "online/DownloadContentGeneral.h"
#include "online/RemoteContentInfo.h"

namespace korvane {

// Heap-allocated and never deleted, so it survives static destruction while other threads may
// still use it.
const std::shared_ptr<DownloadManager>& DownloadManager::defaultManager() {
    static auto* manager = new std::shared_ptr<DownloadManager>(make());  // never released
    return *manager;
}

// Built with new because the constructor is private.
std::shared_ptr<DownloadManager> DownloadManager::make() { return std::shared_ptr<DownloadManager>(new DownloadManager); }

DownloadManager::DownloadManager() : operationQueue_(std::make_shared<fnd::OperationQueue>()) {
    // Operations beyond kMaxConcurrentOperationCount wait in the queue.
    operationQueue_->setMaxConcurrentOperationCount(kMaxConcurrentOperationCount);
}

DownloadManager::~DownloadManager() {
    // Cancels the queued and running operations on the way out.
    if (operationQueue_) operationQueue_->cancelAllOperations();
}

// Returned as a copy, so callers can walk it while other threads add or remove downloads.
std::vector<std::shared_ptr<DownloadContent>> DownloadManager::contents() const {
    std::lock_guard guard(lock_);
    return contents_;
}

std::shared_ptr<DownloadContent> DownloadManager::keepAndStart(std::shared_ptr<DownloadContent> content,
                                                               const std::shared_ptr<DownloadContentDelegate>& delegate) {
    // A null download gives null, with nothing kept or started.
    if (!content) return nullptr;
    // The observer is added before the start, so it hears the first report.
    if (delegate) content->addDelegate(delegate);
    // Kept before it starts: a download that ends at once is still found during its reports.
    {
        std::lock_guard guard(lock_);
        contents_.push_back(content);
    }
    // Started outside lock_, since its reports may call back into the manager.
    content->startDownloading();
    return content;
}

std::shared_ptr<DownloadContent> DownloadManager::addDownloadContent(const fnd::URL& url, const std::string& saveTo,
                                                                     bool overwrite) {
    return addDownloadContent(url, std::optional<std::string>(saveTo), nullptr, overwrite, 0);
}

std::shared_ptr<DownloadContent> DownloadManager::addDownloadContent(
    const fnd::URL& url, const std::optional<std::string>& saveTo,
    const std::shared_ptr<DownloadContentDelegate>& delegate, bool overwrite, int cachePolicy) {
    return keepAndStart(DownloadContentGeneral::make(shared_from_this(), url, saveTo, overwrite, cachePolicy), delegate);
}

std::shared_ptr<DownloadContent> DownloadManager::addDownloadContentWithRequest(
    const fnd::URLRequest& request, const std::optional<std::string>& saveTo,
    const std::shared_ptr<DownloadContentDelegate>& delegate, bool overwrite, int cachePolicy,
    const std::optional<std::string>& identifier, const fnd::Dictionary& userInfo) {
    return keepAndStart(DownloadContentGeneral::make(shared_from_this(), request, saveTo, overwrite, cachePolicy,
                                                     identifier, userInfo),
                        delegate);
}

std::shared_ptr<DownloadContent> DownloadManager::addDownloadContentWithRemoteContentInfo(
    const RemoteContentInfo& remoteContentInfo, const std::string& saveTo,
    const std::shared_ptr<DownloadContentDelegate>& delegate, bool overwrite) {
    // Only Cloud entries are handled; any other type returns nullptr without adding anything.
    if (remoteContentInfo.remoteType() != RemoteContentInfo::kRemoteTypeCloud) return nullptr;
    return keepAndStart(DownloadContentCloud::make(shared_from_this(), remoteContentInfo.path(), saveTo, overwrite),
                        delegate);
}

bool DownloadManager::downloadingFileExistsAt(const std::optional<std::string>& path) const {
    if (!path) return false;
    return getDownloadContentByPath(*path) != nullptr;
}

// Only general downloads match. The URLs must be equal, and either neither side has a path or both
// paths are equal by isEqualToPath.
std::shared_ptr<DownloadContent> DownloadManager::getDownloadContent(const fnd::URL& url,
                                                                     const std::optional<std::string>& saveTo) const {
    for (const auto& content : contents()) {
        auto general = std::dynamic_pointer_cast<DownloadContentGeneral>(content);
        if (!general || !(general->url() == url)) continue;
        const auto path = general->path();
        if (path.has_value() != saveTo.has_value()) continue;
        if (!path || isEqualToPath(*path, *saveTo)) return content;
    }
    return nullptr;
}

// Downloads without a path never match; the first equal path wins.
std::shared_ptr<DownloadContent> DownloadManager::getDownloadContentByPath(const std::string& path) const {
    for (const auto& content : contents()) {
        const auto p = content->path();
        if (p && isEqualToPath(*p, path)) return content;
    }
    return nullptr;
}

std::shared_ptr<DownloadContent> DownloadManager::getDownloadContentByTemporaryPath(const std::string& path) const {
    for (const auto& content : contents()) {
        const auto p = content->temporaryFilePath();
        if (p && isEqualToPath(*p, path)) return content;
    }
    return nullptr;
}

void DownloadManager::removeDownloadContent(const std::shared_ptr<DownloadContent>& content) {
    if (!content) return;
    auto keep = content;  // the caller's reference may be the one in the list
    // Cancelled before lock_ is taken, because cancel reports to observers that may call back into
    // the manager.
    keep->cancel();
    std::lock_guard guard(lock_);
    auto it = std::find(contents_.begin(), contents_.end(), keep);
    if (it != contents_.end()) contents_.erase(it);
}

// Only downloads in the copy are erased, so one added by an observer while the others were being
// cancelled stays listed.
void DownloadManager::cancelAllDownloadingContents() {
    const auto all = contents();
    for (const auto& content : all) content->cancel();
    std::lock_guard guard(lock_);
    std::erase_if(contents_, [&all](const std::shared_ptr<DownloadContent>& c) {
        return std::find(all.begin(), all.end(), c) != all.end();
    });
}

std::shared_ptr<fnd::OperationQueue> DownloadManager::operationQueue() const {
    std::lock_guard guard(lock_);
    return operationQueue_;
}

// Downloads that start after this call use the new queue; ones already queued keep their own
// operations.
void DownloadManager::setOperationQueue(std::shared_ptr<fnd::OperationQueue> queue) {
    std::lock_guard guard(lock_);
    operationQueue_ = std::move(queue);
}

}  // namespace korvane
