#pragma once
#include <optional>
#include <string>

#include "fnd/Error.h"

namespace korvane {

class CloudAccountInfo;
class CloudMetadata;
class CloudRestClient;

// What a REST client reports, on the main run loop. Every operation is optional; the default
// bodies do nothing. Three families have fallbacks, where the client calls the first operation
// the delegate implements: those operations answer true when implemented, and their default
// bodies answer false. Progress values run from 0 to 1.
class CloudRestClientDelegate {
public:
    virtual ~CloudRestClientDelegate() = default;

    virtual void restClientDidLogin(CloudRestClient& client) { (void)client; }
    virtual void restClientLoginFailedWithError(CloudRestClient& client, const fnd::Error& error) {
        (void)client, (void)error;
    }

    virtual void restClientLoadedMetadata(CloudRestClient& client, const CloudMetadata& metadata) {
        (void)client, (void)metadata;
    }
    // The folder is unchanged since the hash that was sent.
    virtual void restClientMetadataUnchangedAtPath(CloudRestClient& client, const std::string& path) {
        (void)client, (void)path;
    }
    virtual void restClientLoadMetadataFailedWithError(CloudRestClient& client, const fnd::Error& error) {
        (void)client, (void)error;
    }

    virtual void restClientLoadedAccountInfo(CloudRestClient& client, const CloudAccountInfo& info) {
        (void)client, (void)info;
    }
    virtual void restClientLoadAccountInfoFailedWithError(CloudRestClient& client, const fnd::Error& error) {
        (void)client, (void)error;
    }

    // A file download ended: the first of these three that answers true is the one called.
    virtual bool restClientLoadedFile(CloudRestClient& client, const std::string& destinationPath) {
        (void)client, (void)destinationPath;
        return false;
    }
    virtual bool restClientLoadedFileContentType(CloudRestClient& client, const std::string& destinationPath,
                                                 const std::optional<std::string>& contentType) {
        (void)client, (void)destinationPath, (void)contentType;
        return false;
    }
    virtual bool restClientLoadedFileContentTypeETag(CloudRestClient& client, const std::string& destinationPath,
                                                     const std::optional<std::string>& contentType,
                                                     const std::optional<std::string>& eTag) {
        (void)client, (void)destinationPath, (void)contentType, (void)eTag;
        return false;
    }
    virtual void restClientLoadProgress(CloudRestClient& client, float progress, const std::string& destinationPath) {
        (void)client, (void)progress, (void)destinationPath;
    }
    virtual void restClientLoadFileFailedWithError(CloudRestClient& client, const fnd::Error& error) {
        (void)client, (void)error;
    }

    virtual void restClientLoadedThumbnail(CloudRestClient& client, const std::string& destinationPath) {
        (void)client, (void)destinationPath;
    }
    virtual void restClientLoadThumbnailFailedWithError(CloudRestClient& client, const fnd::Error& error) {
        (void)client, (void)error;
    }

    // An upload ended: restClientUploadedFileFrom when it answers true, else restClientUploadedFile.
    virtual bool restClientUploadedFileFrom(CloudRestClient& client, const std::string& destinationPath,
                                            const std::string& sourcePath) {
        (void)client, (void)destinationPath, (void)sourcePath;
        return false;
    }
    virtual void restClientUploadedFile(CloudRestClient& client, const std::string& sourcePath) {
        (void)client, (void)sourcePath;
    }
    // Upload progress: the first form when it answers true, else the second.
    virtual bool restClientUploadProgressForFileFrom(CloudRestClient& client, float progress,
                                                     const std::string& destinationPath, const std::string& sourcePath) {
        (void)client, (void)progress, (void)destinationPath, (void)sourcePath;
        return false;
    }
    virtual void restClientUploadProgressForFile(CloudRestClient& client, float progress, const std::string& sourcePath) {
        (void)client, (void)progress, (void)sourcePath;
    }
    virtual void restClientUploadFileFailedWithError(CloudRestClient& client, const fnd::Error& error) {
        (void)client, (void)error;
    }

    virtual void restClientCreatedFolder(CloudRestClient& client, const CloudMetadata& folder) {
        (void)client, (void)folder;
    }
    virtual void restClientCreateFolderFailedWithError(CloudRestClient& client, const fnd::Error& error) {
        (void)client, (void)error;
    }
    virtual void restClientDeletedPath(CloudRestClient& client, const std::string& path) { (void)client, (void)path; }
    virtual void restClientDeletePathFailedWithError(CloudRestClient& client, const fnd::Error& error) {
        (void)client, (void)error;
    }
    virtual void restClientCopiedPath(CloudRestClient& client, const std::string& fromPath, const std::string& toPath) {
        (void)client, (void)fromPath, (void)toPath;
    }
    virtual void restClientCopyPathFailedWithError(CloudRestClient& client, const fnd::Error& error) {
        (void)client, (void)error;
    }
    // Part of the protocol but never sent: a move reports restClientMovedPathMetadata.
    virtual void restClientMovedPath(CloudRestClient& client, const std::string& fromPath, const std::string& toPath) {
        (void)client, (void)fromPath, (void)toPath;
    }
    virtual void restClientMovedPathMetadata(CloudRestClient& client, const std::string& fromPath,
                                             const std::string& toPath, const CloudMetadata& metadata) {
        (void)client, (void)fromPath, (void)toPath, (void)metadata;
    }
    virtual void restClientMovePathFailedWithError(CloudRestClient& client, const fnd::Error& error) {
        (void)client, (void)error;
    }
    virtual void restClientCreatedAccount(CloudRestClient& client) { (void)client; }
    virtual void restClientCreateAccountFailedWithError(CloudRestClient& client, const fnd::Error& error) {
        (void)client, (void)error;
    }
};

}  // namespace korvane
