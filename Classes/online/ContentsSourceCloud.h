#pragma once
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "online/Cloud/CloudMetadata.h"
#include "online/Cloud/CloudRestClient.h"
#include "online/Cloud/CloudRestClientDelegate.h"
#include "online/ContentsSource.h"

namespace korvane {

// Lists a folder of the Cloud bookshelf: what the user's Cloud holds at the same place merged
// with the local copies, so that remote-only, up-to-date, outdated and local-only books all
// show. Folder operations go to the server first and are then repeated on the local copy.
//
// The base folder stands for the Cloud's root "/". The last listing of each folder the server
// sent is kept, with its hash, in the folder's cache directory ("CLOUD_METADATA_HASH",
// "CLOUD_METADATA"), so that an unchanged folder costs one short request and a folder can still
// be listed offline. Remote paths are only ever mapped back onto the device through
// localPathForCloudPath, and entries that do not lie directly in the listed folder are left out,
// so nothing the server says can reach outside the base folder.
//
// Main thread only: the REST clients report on the main run loop.
class ContentsSourceCloud : public ContentsSource, public CloudRestClientDelegate {
public:
    static constexpr const char* kMetadataHashFileName = "CLOUD_METADATA_HASH";
    static constexpr const char* kMetadataFileName = "CLOUD_METADATA";

    // Makes ContentsManager serve folders bound to the Cloud with this source. The start-up code
    // calls it once, after the shared Cloud session is installed.
    static void registerContentsSourceMaker();

    ContentsSourceCloud();
    ~ContentsSourceCloud() override;

    int contentsSourceType() const override { return kTypeCloud; }

    // Made on first use over the shared session with this source as delegate; nullptr while
    // there is no shared session. The second one carries renames only.
    std::shared_ptr<CloudRestClient> restClient();
    std::shared_ptr<CloudRestClient> restClientRename();

    // "/" joined with the name's place below the listed folder; nullopt for an empty name or
    // when the listed folder is not under the base.
    std::optional<std::string> getRemotePathOfFilename(const std::string& filename) const;
    // "/" joined with the part of the path below the base ("/" for the base itself); nullopt
    // when the path is not at or below the base.
    std::optional<std::string> getRemotePathFromLocalPath(const std::string& path) const;
    // The base joined with the remote path; nullopt for a path that would leave the base.
    std::optional<std::string> getLocalPathFromRemotePath(const std::string& remotePath) const;

    // Asks the server for the listed folder (with the stored hash when there is one) and
    // reports the merged listing. A failed request lists the stored record (or only the local
    // files) and is reported as a normal reload.
    void reload() override;

    // The cache of the folder at a remote path.
    void clearCache(const std::string& remotePath) const;
    // The stored hash when both cache files exist.
    std::optional<std::string> loadHash(const std::string& remotePath) const;
    // Both create the cache folder when missing and replace the file whole.
    bool saveHash(const std::string& remotePath, const std::string& hash) const;
    bool saveMetadata(const std::string& remotePath, const CloudMetadata& metadata) const;
    std::optional<CloudMetadata> loadCachedMetadata(const std::string& remotePath) const;

    void requestFileList();
    // Builds the listing from a record (nullptr: local entries only).
    void loadMetadata(const CloudMetadata* metadata);
    static bool pathExistsInPathSet(const std::set<std::string>& pathSet, const std::string& path);
    void loadLocalContents(const std::set<std::string>& pathSet);

    // The item is made on the server only; it lists as remote-only until something is
    // downloaded into it.
    void createFolder(const std::string& path) override;
    void renamePath(const std::string& path, const std::string& toName) override;
    void movePath(const std::string& path, const std::string& toDirectoryPath) override;
    // Deletes on the server, then the local copy where there is one. The base folder itself
    // (the whole Cloud) is refused.
    void removePath(const std::string& path) override;

    // Saves the record's revisions as the local revisions of the books below path, as far as
    // the record lists children.
    void updateRevisionRecursive(const std::string& path, const CloudMetadata& metadata);

    const std::optional<std::string>& moveFromPath() const { return moveFromPath_; }
    void setMoveFromPath(std::optional<std::string> v) { moveFromPath_ = std::move(v); }
    const std::optional<std::string>& moveToDirectoryPath() const { return moveToDirectoryPath_; }
    void setMoveToDirectoryPath(std::optional<std::string> v) { moveToDirectoryPath_ = std::move(v); }

    // ---- replies of the REST clients
    void restClientLoadedMetadata(CloudRestClient& client, const CloudMetadata& metadata) override;
    void restClientMetadataUnchangedAtPath(CloudRestClient& client, const std::string& path) override;
    void restClientLoadMetadataFailedWithError(CloudRestClient& client, const fnd::Error& error) override;
    void restClientCreatedFolder(CloudRestClient& client, const CloudMetadata& folder) override;
    void restClientCreateFolderFailedWithError(CloudRestClient& client, const fnd::Error& error) override;
    void restClientMovedPathMetadata(CloudRestClient& client, const std::string& fromPath, const std::string& toPath,
                                     const CloudMetadata& metadata) override;
    void restClientMovePathFailedWithError(CloudRestClient& client, const fnd::Error& error) override;
    void restClientDeletedPath(CloudRestClient& client, const std::string& path) override;
    void restClientDeletePathFailedWithError(CloudRestClient& client, const fnd::Error& error) override;

private:
    std::shared_ptr<CloudRestClient> makeClient();
    // The remote folder being listed; nullopt when the listed folder is not under the base.
    std::optional<std::string> currentRemotePath() const;
    // Lists the stored record of the folder (or only the local files) as a normal reload.
    void listFromStoredRecord(const std::optional<std::string>& remotePath);
    std::optional<std::string> cacheFilePath(const std::string& remotePath, const char* name) const;
    // The error reported when no client can be made (no shared session).
    static fnd::Error notLinkedError(const std::string& remotePath);

    std::shared_ptr<CloudRestClient> restClient_;
    std::shared_ptr<CloudRestClient> restClientRename_;
    std::optional<std::string> moveFromPath_;
    std::optional<std::string> moveToDirectoryPath_;
};

}  // namespace korvane
