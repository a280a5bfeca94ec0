/*
 * Downloads one file from online storage into its destination through a CloudTransferClient made
 * on first use. startDownloading marks the download running and asks for the file's metadata; the
 * metadata callback sets the expected size and starts loading into the temporary file; progress,
 * completion and failure callbacks then feed the base class handlers. Every callback and cancel
 * first check that the state is Running, so answers arriving after a cancel, failure or finish are
 * ignored.
 */
#include "online/DownloadContentCloud.h"

#include <cerrno>

#include "core/ErrorMessages.h"

namespace korvane {

std::shared_ptr<DownloadContentCloud> DownloadContentCloud::make(const std::shared_ptr<DownloadManager>& manager,
                                                                 std::string remotePath, std::string saveTo,
                                                                 bool overwrite) {
    return std::shared_ptr<DownloadContentCloud>(
        new DownloadContentCloud(manager, std::move(remotePath), std::move(saveTo), overwrite));
}

// Always a file destination, the default cache policy, no identifier or user info, and failures
// shown to the user in an alert.
DownloadContentCloud::DownloadContentCloud(const std::shared_ptr<DownloadManager>& manager, std::string remotePath,
                                           std::string saveTo, bool overwrite)
    : DownloadContent(manager, std::move(saveTo), overwrite, 0, std::nullopt, {}, true),
      remotePath_(std::move(remotePath)) {}

DownloadContentCloud::~DownloadContentCloud() {
    // Dropping the client stops its calls without reports.
    restClient_.reset();
}

fnd::Error DownloadContentCloud::clientUnavailableError() {
    return fnd::Error(CloudErrorDomain, 0, fnd::Dictionary{{"error", fnd::Value("Online storage is not available.")}});
}

// Made on first use and kept; when make gives null, callers fail with clientUnavailableError.
CloudTransferClient* DownloadContentCloud::restClient() {
    if (!restClient_) restClient_ = CloudTransferClient::make(this);
    return restClient_.get();
}

void DownloadContentCloud::startDownloading() {
    // The start is reported while the state is still Made, before Running is set; a missing
    // temporary file (an invalid destination) then fails with EINVAL.
    if (stat() != kStateMade) return;
    handleStartDownloading();
    {
        std::lock_guard guard(lock());
        setCachehit(false);
        setStat(kStateRunning);
    }
    if (!temporaryFilePath()) {
        handleDidFailWithError(fnd::Error::posix(EINVAL, path().value_or("")));
        return;
    }
    loadMetadata();
}

void DownloadContentCloud::loadMetadata() {
    if (CloudTransferClient* client = restClient())
        client->loadMetadata(remotePath_);
    else
        handleDidFailWithError(clientUnavailableError());
}

void DownloadContentCloud::loadFile() {
    const auto temporary = temporaryFilePath();
    CloudTransferClient* client = restClient();
    if (client && temporary)
        client->loadFile(remotePath_, *temporary);
    else
        handleDidFailWithError(clientUnavailableError());
}

void DownloadContentCloud::cancel() {
    if (stat() != kStateRunning) return;
    // Without a client no request was ever sent, yet the cancel is still reported.
    if (restClient_) {
        restClient_->cancelFileLoad(remotePath_);
        // The record request too, should the cancel come before the file load.
        restClient_->cancel();
    }
    handleDidCancelLoading();
}

void DownloadContentCloud::cloudClientLoadedMetadata(const CloudMetadata& metadata) {
    if (stat() != kStateRunning) return;
    setExpectedSize(metadata.totalBytes());
    loadFile();
}

void DownloadContentCloud::cloudClientLoadMetadataFailed(const fnd::Error& error) {
    if (stat() != kStateRunning) return;
    handleDidFailWithError(error);
}

void DownloadContentCloud::cloudClientLoadProgress(float progress) {
    if (stat() != kStateRunning) return;
    if (!(progress >= 0)) progress = 0;  // NaN too
    if (progress > 1) progress = 1;
    // Example: an expected size of 2000000 and progress 0.25 give 500000 received bytes.
    setRecievedSize(static_cast<std::int64_t>(static_cast<float>(expectedSize()) * progress));
    handleProgress();
}

void DownloadContentCloud::cloudClientLoadedFile(const std::string&) {
    if (stat() != kStateRunning) return;
    handleDidFinishLoading();
}

void DownloadContentCloud::cloudClientLoadFileFailed(const fnd::Error& error) {
    if (stat() != kStateRunning) return;
    handleDidFailWithError(error);
}

}  // namespace korvane
