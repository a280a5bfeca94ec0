/*
 * Adapts the Cloud REST client to the transfer client interface. Each instance makes its own REST
 * client on the given session and registers itself as that client's delegate. Every request passes
 * straight through to the REST client. Each REST reply becomes the matching transfer delegate
 * call, with the REST-client argument and the progress paths dropped, and replies are dropped when
 * no transfer delegate is set. Destruction detaches and cancels the REST client, so a transfer
 * that drops this object gets no further reports.
 */
#include "online/CloudRestTransferClient.h"

#include "online/Cloud/CloudSession.h"

namespace korvane {

std::unique_ptr<CloudRestTransferClient> CloudRestTransferClient::make(std::shared_ptr<CloudSession> session,
                                                                       CloudTransferClientDelegate* delegate) {
    // A null session, or a REST client that cannot be made on it, gives null instead of an
    // instance.
    if (!session) return nullptr;
    auto client = CloudRestClient::initWithSession(std::move(session));
    if (!client) return nullptr;
    return std::unique_ptr<CloudRestTransferClient>(new CloudRestTransferClient(std::move(client), delegate));
}

CloudRestTransferClient::CloudRestTransferClient(std::shared_ptr<CloudRestClient> client,
                                                 CloudTransferClientDelegate* delegate)
    : client_(std::move(client)), delegate_(delegate) {
    // From here on the REST client's replies arrive in the restClient... methods below.
    client_->setDelegate(this);
}

CloudRestTransferClient::~CloudRestTransferClient() {
    // Dropping the REST client stops its calls without reports.
    client_->setDelegate(nullptr);
    client_->cancel();
}

void CloudRestTransferClient::loadMetadata(const std::string& path) { client_->loadMetadata(path); }

void CloudRestTransferClient::loadFile(const std::string& path, const std::string& destinationPath) {
    client_->loadFile(path, destinationPath);
}

void CloudRestTransferClient::cancelFileLoad(const std::string& path) { client_->cancelFileLoad(path); }

void CloudRestTransferClient::uploadFile(const std::string& filename, const std::string& toPath,
                                         const std::string& fromPath) {
    client_->uploadFile(filename, toPath, fromPath);
}

void CloudRestTransferClient::cancel() { client_->cancel(); }

void CloudRestTransferClient::restClientLoadedMetadata(CloudRestClient&, const CloudMetadata& metadata) {
    if (delegate_) delegate_->cloudClientLoadedMetadata(metadata);
}

void CloudRestTransferClient::restClientLoadMetadataFailedWithError(CloudRestClient&, const fnd::Error& error) {
    if (delegate_) delegate_->cloudClientLoadMetadataFailed(error);
}

// The file is at destinationPath by now; true is returned whether or not a transfer delegate heard
// it.
bool CloudRestTransferClient::restClientLoadedFile(CloudRestClient&, const std::string& destinationPath) {
    if (delegate_) delegate_->cloudClientLoadedFile(destinationPath);
    return true;
}

void CloudRestTransferClient::restClientLoadProgress(CloudRestClient&, float progress, const std::string&) {
    if (delegate_) delegate_->cloudClientLoadProgress(progress);
}

void CloudRestTransferClient::restClientLoadFileFailedWithError(CloudRestClient&, const fnd::Error& error) {
    if (delegate_) delegate_->cloudClientLoadFileFailed(error);
}

bool CloudRestTransferClient::restClientUploadedFileFrom(CloudRestClient&, const std::string& destinationPath,
                                                         const std::string& sourcePath) {
    if (delegate_) delegate_->cloudClientUploadedFile(destinationPath, sourcePath);
    return true;
}

// The REST client's two paths are ignored; the transfer sees only the fraction.
bool CloudRestTransferClient::restClientUploadProgressForFileFrom(CloudRestClient&, float progress, const std::string&,
                                                                  const std::string&) {
    if (delegate_) delegate_->cloudClientUploadProgress(progress);
    return true;
}

void CloudRestTransferClient::restClientUploadFileFailedWithError(CloudRestClient&, const fnd::Error& error) {
    if (delegate_) delegate_->cloudClientUploadFileFailed(error);
}

}  // namespace korvane
