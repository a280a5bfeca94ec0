/*
 * Declares the REST-backed transfer client, which is both the client the transfers call and the
 * REST client's delegate, so one object carries requests down and replies back up.
 */
#pragma once
#include <memory>
#include <string>

#include "online/Cloud/CloudRestClient.h"
#include "online/Cloud/CloudRestClientDelegate.h"
#include "online/CloudTransferClient.h"

namespace korvane {

class CloudSession;

// The transfers' Cloud client over the Cloud REST client: calls go to a REST client of its own on
// the session, replies come back to the transfer on the main run loop.
class CloudRestTransferClient : public CloudTransferClient, public CloudRestClientDelegate {
public:
    // Null without a session.
    static std::unique_ptr<CloudRestTransferClient> make(std::shared_ptr<CloudSession> session,
                                                         CloudTransferClientDelegate* delegate);
    // Stops listening to the REST client and stops its calls in flight.
    ~CloudRestTransferClient() override;

    // Each request goes unchanged to the REST client.
    void loadMetadata(const std::string& path) override;
    void loadFile(const std::string& path, const std::string& destinationPath) override;
    void cancelFileLoad(const std::string& path) override;
    void uploadFile(const std::string& filename, const std::string& toPath, const std::string& fromPath) override;
    void cancel() override;

    // Shares the underlying REST client; whoever keeps it after this object is destroyed holds a
    // client with no delegate.
    const std::shared_ptr<CloudRestClient>& restClient() const { return client_; }

    // Replies of the REST client.
    void restClientLoadedMetadata(CloudRestClient& client, const CloudMetadata& metadata) override;
    void restClientLoadMetadataFailedWithError(CloudRestClient& client, const fnd::Error& error) override;
    // Each bool reply in this class returns true.
    bool restClientLoadedFile(CloudRestClient& client, const std::string& destinationPath) override;
    void restClientLoadProgress(CloudRestClient& client, float progress, const std::string& destinationPath) override;
    void restClientLoadFileFailedWithError(CloudRestClient& client, const fnd::Error& error) override;
    bool restClientUploadedFileFrom(CloudRestClient& client, const std::string& destinationPath,
                                    const std::string& sourcePath) override;
    bool restClientUploadProgressForFileFrom(CloudRestClient& client, float progress, const std::string& destinationPath,
                                             const std::string& sourcePath) override;
    void restClientUploadFileFailedWithError(CloudRestClient& client, const fnd::Error& error) override;

private:
    // Private: instances come only from make, which checks the session and the REST client first.
    CloudRestTransferClient(std::shared_ptr<CloudRestClient> client, CloudTransferClientDelegate* delegate);

    // Never null, because make returns null rather than constructing with a missing client.
    std::shared_ptr<CloudRestClient> client_;
    // Not owned; may be null, in which case replies are dropped.
    CloudTransferClientDelegate* delegate_;
};

}  // namespace korvane
