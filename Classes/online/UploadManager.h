#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "online/UploadContent.h"

namespace korvane {

class RemoteContentInfo;

// Keeps every live upload, from the add operation that makes it until one run-loop turn after
// its final report. Local paths are compared without regard to case. Main thread only.
class UploadManager : public std::enable_shared_from_this<UploadManager> {
public:
    // The shared manager, made on first use, alive until exit.
    static const std::shared_ptr<UploadManager>& defaultManager();
    // A manager of its own (tests).
    static std::shared_ptr<UploadManager> make();
    ~UploadManager();
    UploadManager(const UploadManager&) = delete;
    UploadManager& operator=(const UploadManager&) = delete;

    const std::vector<std::shared_ptr<UploadContent>>& contents() const { return contents_; }

    // A Cloud upload of the local file to the record's path, started; null for a record of
    // another online service.
    std::shared_ptr<UploadContent> addUploadContentWithRemoteContentInfo(
        const RemoteContentInfo& remoteContentInfo, const std::string& path,
        const std::shared_ptr<UploadContentDelegate>& delegate);
    bool uploadingFileExistsAt(const std::optional<std::string>& path) const;
    // The first live upload of that local file, or null.
    std::shared_ptr<UploadContent> getUploadContentByPath(const std::string& path) const;
    // Cancels the upload, then drops it.
    void removeUploadContent(const std::shared_ptr<UploadContent>& content);
    void cancelAllUploadingContents();

private:
    UploadManager() = default;
    std::vector<std::shared_ptr<UploadContent>> contents_;
};

}  // namespace korvane
