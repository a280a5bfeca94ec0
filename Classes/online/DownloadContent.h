#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fnd/Error.h"
#include "fnd/Value.h"
#include "online/DownloadContentDelegate.h"

namespace korvane {

class DownloadManager;

// One transfer from the network into the device, kept by its manager while it runs. It writes
// into a temporary file beside its destination ("<destination>.part"), or, when the caller wants
// the bytes in memory, into a file of the app's temporary folder; reports start, progress,
// finish, cancel and failure to its observers; measures its speed; and on success moves the
// temporary file into place. Nothing is ever written under the destination's own name until the
// whole file is there. Subclasses run the transfer (HTTP, Cloud).
//
// Thread-safe: the fields are guarded by a recursive lock per download, which is never held
// while observers are told. Reports are told one at a time (a second lock, taken only around
// reports), and once a download is final no other report follows its final one.
class DownloadContent : public std::enable_shared_from_this<DownloadContent> {
public:
    enum State : int {
        kStateMade = 0,
        kStateRunning = 1,
        kStateFinished = 2,
        kStateCancelled = 3,
        kStateFailed = 4,
    };
    // Cache policies: answer from the download cache when it holds the URL; make the HTTP request
    // ignore any locally cached response; anything else uses the platform's default.
    static constexpr int kCachePolicyDownloadCache = 5;
    static constexpr int kCachePolicyReloadIgnoringLocalCache = 1;
    // Speed is measured over windows at least this long.
    static constexpr double kSpeedWindowSeconds = 3.0;
    // Bytes a download without destination may hold in memory; a longer body fails it.
    static constexpr std::int64_t kMaxDataLength = std::int64_t(64) << 20;

    // Posted when a download creates its temporary file, on the download's thread, with the
    // download as object and {"pathArray": [temporary path]}.
    static constexpr const char* kNotificationUpdatedContentsFiles = "NotificationUpdatedContentsFiles";
    static constexpr const char* kPathArrayKey = "pathArray";

    virtual ~DownloadContent();
    DownloadContent(const DownloadContent&) = delete;
    DownloadContent& operator=(const DownloadContent&) = delete;

    // A new destination (nullopt: the bytes in memory) and a temporary file to match; the
    // temporary file's folder is created. A temporary file already being written moves along.
    void changePath(std::optional<std::string> path);
    virtual void startDownloading() {}
    // Stops a running download and reports the cancel; in any other state it does nothing.
    virtual void cancel() {}

    // Observers are not owned: one that has gone away is skipped and forgotten. Adding one twice
    // has no effect.
    void addDelegate(const std::shared_ptr<DownloadContentDelegate>& delegate);
    // From now on the observer hears nothing, also in a report that is under way.
    void removeDelegate(const DownloadContentDelegate* delegate);
    std::vector<std::shared_ptr<DownloadContentDelegate>> delegates() const;

    // Asks the user to confirm stopping the download; "Stop" cancels it. Main thread.
    void showConfirmationToStopDownloading();

    // The manager that keeps the download (null once it has gone).
    std::shared_ptr<DownloadManager> downloadManager() const { return manager_.lock(); }
    int contentID() const;
    void setContentID(int contentID);
    // The destination; nullopt when the caller wants the bytes in memory.
    std::optional<std::string> path() const;
    // The file being written; nullopt once the file is in place, or when the bytes came from the
    // download cache into memory.
    std::optional<std::string> temporaryFilePath() const;
    // The downloaded bytes, set on success for downloads without a destination.
    std::optional<fnd::Data> data() const;
    std::int64_t recievedSize() const;
    void setRecievedSize(std::int64_t size);
    // -1 when the server does not say.
    std::int64_t expectedSize() const;
    void setExpectedSize(std::int64_t size);
    int stat() const;
    std::string MIMEType() const;
    // Seconds on the shared clock at the start of the current speed window.
    double lastTime() const;
    std::int64_t lastSize() const;
    // Bytes per second over the last closed window.
    float downloadSpeed() const;
    bool overwrite() const;
    int cachePolicy() const;
    // The download was answered from the download cache without a transfer.
    bool cachehit() const;
    std::optional<std::string> identifier() const;
    fnd::Dictionary userInfo() const;
    bool alertError() const;
    // Whether a failure is told to the user in an alert.
    void setAlertError(bool alert);

    // Whether a path names a file a download may be given as destination: absolute, with a
    // last component that is a name (not empty, "." or "..").
    static bool isValidDestinationPath(const std::string& path);
    // The file a download of `destination` is written to until it is whole: "<destination>.part"
    // (".n.part" for the n-th of one destination), cut short to fit the file system's limit.
    static std::string temporaryPathBeside(const std::string& destination, int n = 0);

protected:
    DownloadContent(const std::shared_ptr<DownloadManager>& manager, std::optional<std::string> path, bool overwrite,
                    int cachePolicy, std::optional<std::string> identifier, fnd::Dictionary userInfo, bool alertError);

    // None of these may be called with the lock held: they tell observers.
    // Starts the speed window and reports the start.
    void handleStartDownloading();
    // Reports progress, then refreshes the speed once the window is old enough.
    void handleProgress();
    // Moves the temporary file into place (or reads it into memory), reports the finish and
    // schedules the removal from the manager. A file that cannot be put in place fails the
    // download instead. Does nothing in a final state.
    virtual void handleDidFinishLoading();
    virtual void handleDidCancelLoading();
    void handleDidFailWithError(const fnd::Error& error);
    // The manager drops the download (it cancels first, which does nothing in a final state).
    void removeSelfFromManager();

    // For subclasses, under the lock.
    std::recursive_mutex& lock() const { return lock_; }
    void setStat(int stat) { stat_ = stat; }
    void setCachehit(bool hit) { cachehit_ = hit; }
    void setMIMETypeLocked(std::string type) { MIMEType_ = std::move(type); }
    void setDataLocked(std::optional<fnd::Data> data) { data_ = std::move(data); }
    // Forgets the temporary file (the file itself stays).
    void dropTemporaryFilePathLocked();
    // Starts a new speed window with nothing received.
    void resetSpeedWindowLocked();
    bool isFinalLocked() const { return stat_ >= kStateFinished; }
    // Tells the observers in order, one report at a time; `tell` answers false to stop there.
    // A report that is not final stops as soon as the download is final.
    void report(const std::function<bool(DownloadContentDelegate&)>& tell, bool finalReport = false);

private:
    struct Observer {
        const DownloadContentDelegate* key;
        std::weak_ptr<DownloadContentDelegate> ref;
    };

    std::vector<std::shared_ptr<DownloadContentDelegate>> observersForReport();
    bool isStillObserver(const DownloadContentDelegate* delegate) const;
    void deleteTemporaryFile();
    void scheduleRemoval();
    // Moves the finished temporary file to the destination by the overwrite rule; the final path.
    std::optional<std::string> moveIntoPlaceLocked(fnd::Error* error);

    mutable std::recursive_mutex lock_;
    std::recursive_mutex reportLock_;
    std::vector<Observer> delegates_;
    std::weak_ptr<DownloadManager> manager_;
    int contentID_ = 0;
    std::optional<std::string> path_;
    std::optional<std::string> temporaryFilePath_;
    bool temporaryPathReserved_ = false;
    std::optional<fnd::Data> data_;
    std::int64_t recievedSize_ = 0;
    std::int64_t expectedSize_ = 0;
    int stat_ = kStateMade;
    std::string MIMEType_;
    double lastTime_ = 0;
    std::int64_t lastSize_ = 0;
    float downloadSpeed_ = 0;
    bool overwrite_ = false;
    int cachePolicy_ = 0;
    bool cachehit_ = false;
    std::optional<std::string> identifier_;
    fnd::Dictionary userInfo_;
    bool alertError_ = false;
};

}  // namespace korvane
