/*
 * Keeps the list of live uploads and is the one place they are made, found and dropped. An add
 * makes a Cloud upload only for a Cloud record, gives it the optional delegate, stores it and then
 * starts it. Lookups compare local paths through isEqualToPath and return the first match. Removal
 * cancels each upload before erasing it from contents_.
 */
#include "online/UploadManager.h"

#include <algorithm>

#include "core/StringUtils.h"
#include "online/RemoteContentInfo.h"
#include "online/UploadContentCloud.h"

namespace korvane {

const std::shared_ptr<UploadManager>& UploadManager::defaultManager() {
    // Heap-held and never freed, so the manager outlives every static destructor; the
    // function-local static makes it once, on the first call.
    static auto* manager = new std::shared_ptr<UploadManager>(make());  // never released
    return *manager;
}

std::shared_ptr<UploadManager> UploadManager::make() { return std::shared_ptr<UploadManager>(new UploadManager); }

UploadManager::~UploadManager() = default;

std::shared_ptr<UploadContent> UploadManager::addUploadContentWithRemoteContentInfo(
    const RemoteContentInfo& remoteContentInfo, const std::string& path,
    const std::shared_ptr<UploadContentDelegate>& delegate) {
    if (remoteContentInfo.remoteType() != RemoteContentInfo::kRemoteTypeCloud) return nullptr;
    // shared_from_this needs the manager already owned by a shared_ptr, which holds because the
    // constructor is private and only make builds one.
    std::shared_ptr<UploadContent> content = UploadContentCloud::make(shared_from_this(), remoteContentInfo.path(), path);
    if (delegate) content->addDelegate(delegate);
    // Stored before starting, so the upload is already listed when it begins and reports.
    contents_.push_back(content);
    content->startUploading();
    return content;
}

bool UploadManager::uploadingFileExistsAt(const std::optional<std::string>& path) const {
    return path && getUploadContentByPath(*path) != nullptr;
}

std::shared_ptr<UploadContent> UploadManager::getUploadContentByPath(const std::string& path) const {
    for (const auto& content : contents_)
        if (isEqualToPath(content->path(), path)) return content;
    return nullptr;
}

void UploadManager::removeUploadContent(const std::shared_ptr<UploadContent>& content) {
    if (!content) return;
    // The local copy keeps the upload alive through cancel and erase even when the caller passed a
    // reference to the very element being erased.
    auto keep = content;
    keep->cancel();
    auto it = std::find(contents_.begin(), contents_.end(), keep);
    if (it != contents_.end()) contents_.erase(it);
}

void UploadManager::cancelAllUploadingContents() {
    // A copy is iterated because a cancel may change contents_; afterwards only uploads present at
    // the start are erased, so any added during the cancels stay listed.
    const auto all = contents_;
    for (const auto& content : all) content->cancel();
    std::erase_if(contents_, [&all](const std::shared_ptr<UploadContent>& c) {
        return std::find(all.begin(), all.end(), c) != all.end();
    });
}

}  // namespace korvane
