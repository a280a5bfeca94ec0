#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fnd/Error.h"
#include "online/UploadContentDelegate.h"

namespace korvane {

class UploadManager;

// One transfer of a local file to online storage, kept by its manager while it runs; reports
// progress, finish, cancel and failure to its observers and measures its speed. Subclasses run
// the transfer. Main thread only.
class UploadContent : public std::enable_shared_from_this<UploadContent> {
public:
    enum State : int {
        kStateMade = 0,
        kStateRunning = 1,
        kStateFinished = 2,
        kStateCancelled = 3,
        kStateFailed = 4,
    };
    static constexpr double kSpeedWindowSeconds = 3.0;
    // Posted when an upload has finished, with the upload as object and {"pathArray": [local path]}.
    static constexpr const char* kNotificationUpdatedRemoteContents = "NotificationUpdatedRemoteContents";
    static constexpr const char* kPathArrayKey = "pathArray";

    virtual ~UploadContent();
    UploadContent(const UploadContent&) = delete;
    UploadContent& operator=(const UploadContent&) = delete;

    virtual void startUploading() {}
    // Stops a running upload and reports the cancel; in any other state it does nothing.
    virtual void cancel() {}

    // Observers are not owned: one that has gone away is skipped and forgotten. Adding one twice
    // has no effect.
    void addDelegate(const std::shared_ptr<UploadContentDelegate>& delegate);
    void removeDelegate(const UploadContentDelegate* delegate);
    std::vector<std::shared_ptr<UploadContentDelegate>> delegates() const;

    // Asks the user to confirm stopping the upload; "Stop" cancels it.
    void showConfirmationToStopUploading();
    void onStopUploading() { cancel(); }

    std::shared_ptr<UploadManager> uploadManager() const { return manager_.lock(); }
    // The local file.
    const std::string& path() const { return path_; }
    // Bytes sent so far, and the local file's size.
    std::int64_t recievedSize() const { return recievedSize_; }
    void setRecievedSize(std::int64_t size) { recievedSize_ = size; }
    std::int64_t expectedSize() const { return expectedSize_; }
    void setExpectedSize(std::int64_t size) { expectedSize_ = size; }
    int stat() const { return stat_; }
    // Seconds on the shared clock at the start of the current speed window.
    double lastTime() const { return lastTime_; }
    std::int64_t lastSize() const { return lastSize_; }
    float uploadSpeed() const { return uploadSpeed_; }
    bool alertError() const { return alertError_; }

protected:
    UploadContent(const std::shared_ptr<UploadManager>& manager, std::string path, bool alertError);

    void setStat(int stat) { stat_ = stat; }
    // Starts the speed window (no report).
    void handleStartDownloading();
    void handleProgress();
    void handleDidFinishUploading();
    void handleDidCancelUploading();
    void handleDidFailWithError(const fnd::Error& error);
    void removeSelfFromManager();

private:
    struct Observer {
        const UploadContentDelegate* key;
        std::weak_ptr<UploadContentDelegate> ref;
    };
    template <class F>
    void tellObservers(F&& f);
    void scheduleRemoval();

    std::vector<Observer> delegates_;
    std::weak_ptr<UploadManager> manager_;
    std::string path_;
    std::int64_t recievedSize_ = 0;
    std::int64_t expectedSize_ = 0;
    int stat_ = kStateMade;
    double lastTime_ = 0;
    std::int64_t lastSize_ = 0;
    float uploadSpeed_ = 0;
    bool alertError_ = false;
};

}  // namespace korvane
