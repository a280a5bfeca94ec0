/*
 * Uploads one file to Cloud using two clients: restClient_ sends the file, and restClientSub_ then
 * loads the uploaded file's metadata. Only that metadata turns the upload into finished. Every
 * client callback is ignored unless the upload is running, so reports that arrive after a cancel,
 * a failure or a finish have no effect.
 */
#include "online/UploadContentCloud.h"

#include "core/PathUtils.h"
#include "fnd/RunLoop.h"
#include "fnd/Strings.h"
#include "online/DownloadContentCloud.h"

namespace korvane {

std::shared_ptr<UploadContentCloud> UploadContentCloud::make(const std::shared_ptr<UploadManager>& manager,
                                                             std::string remotePath, std::string path) {
    return std::shared_ptr<UploadContentCloud>(new UploadContentCloud(manager, std::move(remotePath), std::move(path)));
}

UploadContentCloud::UploadContentCloud(const std::shared_ptr<UploadManager>& manager, std::string remotePath,
                                       std::string path)
    : UploadContent(manager, std::move(path), true),
      remotePath_(std::move(remotePath)),
      restClient_(CloudTransferClient::make(this)),
      restClientSub_(CloudTransferClient::make(this)) {}

UploadContentCloud::~UploadContentCloud() {
    // A deferred uploadFile request that is still pending is withdrawn so it cannot run for this
    // object.
    fnd::RunLoop::current().cancelPerformRequests(this, "uploadFile");
    // Dropping the clients stops their calls without reports.
    restClient_.reset();
    restClientSub_.reset();
}

void UploadContentCloud::startUploading() {
    // Only a new upload starts; a second call does nothing.
    if (stat() != kStateMade) return;
    handleStartDownloading();
    setStat(kStateRunning);
    setExpectedSize(static_cast<std::int64_t>(getFileSize(path())));
    std::weak_ptr<UploadContent> weak = weak_from_this();
    // The upload begins on a later run loop turn, and the weak reference lets that call lapse if
    // the upload is gone by then.
    fnd::RunLoop::current().performAfterDelay(this, "uploadFile", 0, [weak] {
        if (auto self = std::static_pointer_cast<UploadContentCloud>(weak.lock())) self->uploadFile();
    });
}

void UploadContentCloud::uploadFile() {
    if (stat() != kStateRunning) return;
    if (!restClient_) {
        handleDidFailWithError(DownloadContentCloud::clientUnavailableError());
        return;
    }
    // The remote path's last component is sent as the file name and the rest of the path as the
    // destination folder.
    restClient_->uploadFile(fnd::lastPathComponent(remotePath_), fnd::deletingLastPathComponent(remotePath_), path());
}

void UploadContentCloud::cancel() {
    if (stat() != kStateRunning) return;
    fnd::RunLoop::current().cancelPerformRequests(this, "uploadFile");
    if (restClient_) restClient_->cancel();
    if (restClientSub_) restClientSub_->cancel();
    handleDidCancelUploading();
}

void UploadContentCloud::cloudClientUploadProgress(float progress) {
    if (stat() != kStateRunning) return;
    // Progress is clamped to the range 0 to 1 before scaling. With an expected size of 1000 bytes,
    // 0.25 gives 250 and 1.7 gives 1000.
    if (!(progress >= 0)) progress = 0;  // NaN too
    if (progress > 1) progress = 1;
    setRecievedSize(static_cast<std::int64_t>(static_cast<float>(expectedSize()) * progress));
    handleProgress();
}

void UploadContentCloud::cloudClientUploadedFile(const std::string& destinationPath, const std::string&) {
    if (stat() != kStateRunning) return;
    if (!restClientSub_) {
        handleDidFailWithError(DownloadContentCloud::clientUnavailableError());
        return;
    }
    // The file is now on the server, but finishing waits for its metadata from the second client.
    restClientSub_->loadMetadata(destinationPath);
}

void UploadContentCloud::cloudClientUploadFileFailed(const fnd::Error& error) {
    if (stat() != kStateRunning) return;
    handleDidFailWithError(error);
}

void UploadContentCloud::cloudClientLoadedMetadata(const CloudMetadata& metadata) {
    if (stat() != kStateRunning) return;
    // The metadata is stored before reporting so an observer can read it in
    // uploadContentDidUpload.
    metadata_ = metadata;
    handleDidFinishUploading();
}

void UploadContentCloud::cloudClientLoadMetadataFailed(const fnd::Error& error) {
    if (stat() != kStateRunning) return;
    handleDidFailWithError(error);
}

void UploadContentCloud::cloudClientLoadFileFailed(const fnd::Error& error) {
    if (stat() != kStateRunning) return;
    handleDidFailWithError(error);
}

}  // namespace korvane
