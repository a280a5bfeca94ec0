#pragma once
#include <memory>
#include <optional>
#include <string>

#include "online/Cloud/CloudMetadata.h"
#include "online/CloudTransferClient.h"
#include "online/UploadContent.h"

namespace korvane {

// An upload of one local file to a Cloud path: the file is sent, then the server is asked for
// the uploaded file's record (so the book's saved revision can follow the server's). A failure
// of either step alerts and fails the upload. Main thread only.
class UploadContentCloud : public UploadContent, public CloudTransferClientDelegate {
public:
    // Both clients are made here, on the shared Cloud session, with the upload as delegate.
    static std::shared_ptr<UploadContentCloud> make(const std::shared_ptr<UploadManager>& manager,
                                                    std::string remotePath, std::string path);
    ~UploadContentCloud() override;

    // The upload begins on the next run-loop turn, so a cancel in the same turn sends nothing.
    void startUploading() override;
    void cancel() override;

    const std::string& remotePath() const { return remotePath_; }
    void setRemotePath(std::string remotePath) { remotePath_ = std::move(remotePath); }
    CloudTransferClient* restClient() const { return restClient_.get(); }
    CloudTransferClient* restClientSub() const { return restClientSub_.get(); }
    // The uploaded file's record, once the upload has finished.
    const std::optional<CloudMetadata>& metadata() const { return metadata_; }

    // Replies of the clients.
    void cloudClientUploadProgress(float progress) override;
    void cloudClientUploadedFile(const std::string& destinationPath, const std::string& sourcePath) override;
    void cloudClientUploadFileFailed(const fnd::Error& error) override;
    void cloudClientLoadedMetadata(const CloudMetadata& metadata) override;
    void cloudClientLoadMetadataFailed(const fnd::Error& error) override;
    void cloudClientLoadFileFailed(const fnd::Error& error) override;

private:
    UploadContentCloud(const std::shared_ptr<UploadManager>& manager, std::string remotePath, std::string path);
    void uploadFile();

    std::string remotePath_;
    std::unique_ptr<CloudTransferClient> restClient_;
    std::unique_ptr<CloudTransferClient> restClientSub_;
    std::optional<CloudMetadata> metadata_;
};

}  // namespace korvane
