#pragma once
#include <memory>
#include <string>

#include "online/CloudTransferClient.h"
#include "online/DownloadContent.h"

namespace korvane {

// A download of one file of the Cloud storage, run by the Cloud client on the main thread: the
// file's record first (for its size), then the file itself into the temporary file. Failures
// alert and reach the observers.
class DownloadContentCloud : public DownloadContent, public CloudTransferClientDelegate {
public:
    static std::shared_ptr<DownloadContentCloud> make(const std::shared_ptr<DownloadManager>& manager,
                                                      std::string remotePath, std::string saveTo, bool overwrite);
    // The error of a Cloud transfer when no Cloud client can be had.
    static fnd::Error clientUnavailableError();
    ~DownloadContentCloud() override;

    void startDownloading() override;
    void cancel() override;

    const std::string& remotePath() const { return remotePath_; }
    void setRemotePath(std::string remotePath) { remotePath_ = std::move(remotePath); }
    // Made on first use, with this download as its delegate; null when there is no Cloud client.
    CloudTransferClient* restClient();
    void setRestClient(std::unique_ptr<CloudTransferClient> client) { restClient_ = std::move(client); }

    // Replies of the client.
    void cloudClientLoadedMetadata(const CloudMetadata& metadata) override;
    void cloudClientLoadMetadataFailed(const fnd::Error& error) override;
    void cloudClientLoadProgress(float progress) override;
    void cloudClientLoadedFile(const std::string& destinationPath) override;
    void cloudClientLoadFileFailed(const fnd::Error& error) override;

private:
    DownloadContentCloud(const std::shared_ptr<DownloadManager>& manager, std::string remotePath, std::string saveTo,
                         bool overwrite);
    void loadMetadata();
    void loadFile();

    std::string remotePath_;
    std::unique_ptr<CloudTransferClient> restClient_;
};

}  // namespace korvane
