#pragma once
#include <functional>
#include <memory>
#include <string>

#include "fnd/Error.h"
#include "online/Cloud/CloudMetadata.h"

namespace korvane {

// What a Cloud transfer hears from its client, on the main run loop. Progress runs from 0 to 1.
class CloudTransferClientDelegate {
public:
    virtual ~CloudTransferClientDelegate() = default;
    virtual void cloudClientLoadedMetadata(const CloudMetadata& metadata) { (void)metadata; }
    virtual void cloudClientLoadMetadataFailed(const fnd::Error& error) { (void)error; }
    virtual void cloudClientLoadProgress(float progress) { (void)progress; }
    virtual void cloudClientLoadedFile(const std::string& destinationPath) { (void)destinationPath; }
    virtual void cloudClientLoadFileFailed(const fnd::Error& error) { (void)error; }
    virtual void cloudClientUploadProgress(float progress) { (void)progress; }
    virtual void cloudClientUploadedFile(const std::string& destinationPath, const std::string& sourcePath) {
        (void)destinationPath, (void)sourcePath;
    }
    virtual void cloudClientUploadFileFailed(const fnd::Error& error) { (void)error; }
};

// The Cloud calls that downloads and uploads make: a small face over the Cloud REST client, so
// transfers do not depend on how the client talks to the service. Each transfer owns its
// clients; dropping one stops its calls without reports.
class CloudTransferClient {
public:
    using Maker = std::function<std::unique_ptr<CloudTransferClient>(CloudTransferClientDelegate* delegate)>;

    // A client on the shared Cloud session reporting to the delegate (not owned); null when no
    // Cloud client can be had.
    static std::unique_ptr<CloudTransferClient> make(CloudTransferClientDelegate* delegate);
    // Replaces the maker (tests); null restores the built-in one.
    static void setMaker(Maker maker);

    virtual ~CloudTransferClient() = default;
    virtual void loadMetadata(const std::string& path) = 0;
    virtual void loadFile(const std::string& path, const std::string& destinationPath) = 0;
    // Stops the download of that path without reports.
    virtual void cancelFileLoad(const std::string& path) = 0;
    // Sends the local file into the remote folder under the name.
    virtual void uploadFile(const std::string& filename, const std::string& toPath, const std::string& fromPath) = 0;
    // Stops every call in flight without reports.
    virtual void cancel() = 0;
};

}  // namespace korvane
