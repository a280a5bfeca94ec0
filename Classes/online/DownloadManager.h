#pragma once
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fnd/OperationQueue.h"
#include "fnd/URL.h"
#include "fnd/URLRequest.h"
#include "fnd/Value.h"
#include "online/DownloadContent.h"

namespace korvane {

class RemoteContentInfo;

// Keeps every live download, from the add operation that makes it until one run-loop turn after
// its final report, and runs HTTP downloads on its operation queue (at most 16 at a time, each
// on a thread of its own; further ones wait in state 1). Paths are compared without regard to
// case.
//
// Thread-safe. The manager's lock is never held while a download's lock is taken, so observers
// may call the manager from inside any report.
class DownloadManager : public std::enable_shared_from_this<DownloadManager> {
public:
    static constexpr int kMaxConcurrentOperationCount = 16;

    // The shared manager, made on first use, alive until exit.
    static const std::shared_ptr<DownloadManager>& defaultManager();
    // A manager of its own (tests).
    static std::shared_ptr<DownloadManager> make();
    // Cancels the queued operations.
    ~DownloadManager();
    DownloadManager(const DownloadManager&) = delete;
    DownloadManager& operator=(const DownloadManager&) = delete;

    std::vector<std::shared_ptr<DownloadContent>> contents() const;

    // An HTTP(S) download of the URL to the path, with no observer and cache policy 0.
    std::shared_ptr<DownloadContent> addDownloadContent(const fnd::URL& url, const std::string& saveTo, bool overwrite);
    // A GET of the URL (time-out 20 s) to the path, or into memory when there is no path; the
    // observer (if any) is added before the download starts.
    std::shared_ptr<DownloadContent> addDownloadContent(const fnd::URL& url, const std::optional<std::string>& saveTo,
                                                        const std::shared_ptr<DownloadContentDelegate>& delegate,
                                                        bool overwrite, int cachePolicy);
    // The same for a request of the caller's, used unchanged.
    std::shared_ptr<DownloadContent> addDownloadContentWithRequest(
        const fnd::URLRequest& request, const std::optional<std::string>& saveTo,
        const std::shared_ptr<DownloadContentDelegate>& delegate, bool overwrite, int cachePolicy,
        const std::optional<std::string>& identifier, const fnd::Dictionary& userInfo);
    // A Cloud download of the record's path; null for a record of another online service.
    std::shared_ptr<DownloadContent> addDownloadContentWithRemoteContentInfo(
        const RemoteContentInfo& remoteContentInfo, const std::string& saveTo,
        const std::shared_ptr<DownloadContentDelegate>& delegate, bool overwrite);

    // Whether a live download has that destination.
    bool downloadingFileExistsAt(const std::optional<std::string>& path) const;
    // The live HTTP download of an equal URL to the same destination, or null.
    std::shared_ptr<DownloadContent> getDownloadContent(const fnd::URL& url, const std::optional<std::string>& saveTo) const;
    // The first live download (in the order added) with that destination / temporary file.
    std::shared_ptr<DownloadContent> getDownloadContentByPath(const std::string& path) const;
    std::shared_ptr<DownloadContent> getDownloadContentByTemporaryPath(const std::string& path) const;

    // Cancels the download, then drops it.
    void removeDownloadContent(const std::shared_ptr<DownloadContent>& content);
    // Cancels every live download, then drops them.
    void cancelAllDownloadingContents();

    std::shared_ptr<fnd::OperationQueue> operationQueue() const;
    void setOperationQueue(std::shared_ptr<fnd::OperationQueue> queue);

private:
    DownloadManager();
    std::shared_ptr<DownloadContent> keepAndStart(std::shared_ptr<DownloadContent> content,
                                                  const std::shared_ptr<DownloadContentDelegate>& delegate);

    mutable std::recursive_mutex lock_;
    std::vector<std::shared_ptr<DownloadContent>> contents_;
    std::shared_ptr<fnd::OperationQueue> operationQueue_;
};

}  // namespace korvane
