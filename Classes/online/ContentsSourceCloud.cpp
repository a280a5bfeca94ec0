/*
 * The Cloud source of the library: it maps local paths at or below the base folder onto remote
 * Cloud paths, lists a folder from the server's metadata merged with the files on disk, and sends
 * create, rename, move and remove requests to the server, changing the local copy only when the
 * reply arrives. Two clients are used: restClientRename for renames and restClient for everything
 * else. Both replies to moveFrom arrive in the same callbacks, and the client that answered tells
 * them apart. Each listing is cached per folder as a metadata record plus a hash file. The hash
 * goes with the next request so the server can answer "unchanged", and the record stands in when
 * there is no session or the request fails. Every entry point and callback holds keepAlive() while
 * it reports, and a move keeps its two paths in moveFromPath_ and moveToDirectoryPath_ until its
 * reply comes back.
 */
#include "online/ContentsSourceCloud.h"

#include <cerrno>

#include "core/ContentInfo.h"
#include "core/ContentsManager.h"
#include "core/ErrorMessages.h"
#include "core/FileProperty.h"
#include "core/FileUtil.h"
#include "core/PathUtils.h"
#include "core/StringUtils.h"
#include "fnd/Files.h"
#include "fnd/Strings.h"
#include "online/Cloud/CloudPathUtils.h"
#include "online/Cloud/CloudSession.h"
#include "online/CloudMetadataRecord.h"
#include "online/RemoteContentInfo.h"

namespace korvane {

// ContentsManager makes this source through the maker when a source of type kTypeCloud is asked
// for.
void ContentsSourceCloud::registerContentsSourceMaker() {
    ContentsManager::setContentsSourceMaker(kTypeCloud, [] { return std::make_shared<ContentsSourceCloud>(); });
}

ContentsSourceCloud::ContentsSourceCloud() = default;

ContentsSourceCloud::~ContentsSourceCloud() {
    moveFromPath_.reset();
    moveToDirectoryPath_.reset();
    // Dropping a client cancels its calls without callbacks; detach first all the same.
    for (auto* client : {&restClient_, &restClientRename_}) {
        if (*client) (*client)->setDelegate(nullptr);
        client->reset();
    }
}

// Null when there is no shared session. Every caller treats that as not signed in, or falls back
// to the stored record. The client holds this as a raw delegate pointer, which is why the
// destructor detaches it.
std::shared_ptr<CloudRestClient> ContentsSourceCloud::makeClient() {
    auto session = CloudSession::sharedSession();
    if (!session) return nullptr;
    auto client = CloudRestClient::initWithSession(std::move(session));
    client->setDelegate(this);
    return client;
}

// Made on first use. While no session exists it stays null and creation is tried again on the next
// call.
std::shared_ptr<CloudRestClient> ContentsSourceCloud::restClient() {
    if (!restClient_) restClient_ = makeClient();
    return restClient_;
}

// Kept apart from restClient only so that restClientMovedPathMetadata and
// restClientMovePathFailedWithError can tell a rename from a move by the identity of the answering
// client.
std::shared_ptr<CloudRestClient> ContentsSourceCloud::restClientRename() {
    if (!restClientRename_) restClientRename_ = makeClient();
    return restClientRename_;
}

// Reported in place of a server call when makeClient gave null; the remote path goes into userInfo
// under "path".
fnd::Error ContentsSourceCloud::notLinkedError(const std::string& remotePath) {
    return fnd::Error(CloudErrorDomain, 401, {{"path", remotePath}, {"error", "Not signed in to the Cloud."}});
}

// ---- path mapping

std::optional<std::string> ContentsSourceCloud::getRemotePathOfFilename(const std::string& filename) const {
    // The remote path of a name in the current folder; nullopt for an empty name or when the
    // current folder is not at or below the base.
    if (filename.empty()) return std::nullopt;
    auto folder = currentRemotePath();
    if (!folder) return std::nullopt;
    return fnd::appendingPathComponent(*folder, filename);
}

// Example: with base "/x/Cloud", "/x/Cloud/Books/" gives "/Books/", which is trimmed to "/Books".
// The base itself gives "/", and "/" is never trimmed away.
std::optional<std::string> ContentsSourceCloud::getRemotePathFromLocalPath(const std::string& path) const {
    auto below = getPathFromBaseDirectory(path);
    if (!below) return std::nullopt;
    if (below->empty() || *below == "/") return std::string("/");
    if (below->front() != '/') return std::nullopt;  // "/Cloud2" is not below "/Cloud"
    std::string remote = *below;
    while (remote.size() > 1 && remote.back() == '/') remote.pop_back();
    return remote;
}

// The inverse mapping, done by localPathForCloudPath; nullopt until a base folder is set.
std::optional<std::string> ContentsSourceCloud::getLocalPathFromRemotePath(const std::string& remotePath) const {
    if (baseDirectory().empty()) return std::nullopt;
    return localPathForCloudPath(baseDirectory(), remotePath);
}

std::optional<std::string> ContentsSourceCloud::currentRemotePath() const {
    auto below = currentPathFromBaseDirectory();
    if (!below) return std::nullopt;
    return getRemotePathFromLocalPath(currentDirectory());
}

// ---- cache of listings

std::optional<std::string> ContentsSourceCloud::cacheFilePath(const std::string& remotePath, const char* name) const {
    // The cache files sit in the cache directory of the local folder that the remote path maps to;
    // nullopt when either mapping fails.
    auto local = getLocalPathFromRemotePath(remotePath);
    if (!local) return std::nullopt;
    auto cacheDirectory = getCacheDirectoryOfPath(*local);
    if (!cacheDirectory) return std::nullopt;
    return fnd::appendingPathComponent(*cacheDirectory, name);
}

// Both files go together, so a later request neither sends a stale hash nor lists from a stale
// record.
void ContentsSourceCloud::clearCache(const std::string& remotePath) const {
    for (const char* name : {kMetadataHashFileName, kMetadataFileName})
        if (auto file = cacheFilePath(remotePath, name); file && fnd::fileExists(*file)) fnd::removeItem(*file);
}

// A hash counts only while the metadata record also exists, because an "unchanged" reply is
// answered from that record. Without the record, the request asks for a full listing.
std::optional<std::string> ContentsSourceCloud::loadHash(const std::string& remotePath) const {
    auto hashFile = cacheFilePath(remotePath, kMetadataHashFileName);
    auto metadataFile = cacheFilePath(remotePath, kMetadataFileName);
    if (!hashFile || !metadataFile || !fnd::fileExists(*hashFile) || !fnd::fileExists(*metadataFile))
        return std::nullopt;
    auto data = fnd::readFile(*hashFile, nullptr, 4096);
    if (!data) return std::nullopt;
    std::string text(data->begin(), data->end());
    // Only a plain token goes back to the server.
    for (unsigned char c : text)
        if (c < 0x21 || c > 0x7e) return std::nullopt;
    // An empty hash file counts as no hash, so the request goes out without one.
    if (text.empty()) return std::nullopt;
    return text;
}

bool ContentsSourceCloud::saveHash(const std::string& remotePath, const std::string& hash) const {
    auto file = cacheFilePath(remotePath, kMetadataHashFileName);
    if (!file) return false;
    // Made here too, so that the very first listing of a folder already stores its hash.
    const std::string folder = fnd::deletingLastPathComponent(*file);
    if (!fnd::fileExists(folder) && !fnd::createDirectory(folder, true)) return false;
    // The atomic write keeps a half-written token from being read back and sent.
    return fnd::writeFileAtomically(*file, std::string_view(hash));
}

// False when the path cannot be mapped or the record cannot be written; the listing path ignores
// the result.
bool ContentsSourceCloud::saveMetadata(const std::string& remotePath, const CloudMetadata& metadata) const {
    auto file = cacheFilePath(remotePath, kMetadataFileName);
    return file && CloudMetadataRecord::writeToFile(metadata, *file);
}

std::optional<CloudMetadata> ContentsSourceCloud::loadCachedMetadata(const std::string& remotePath) const {
    auto file = cacheFilePath(remotePath, kMetadataFileName);
    if (!file) return std::nullopt;
    return CloudMetadataRecord::initWithFile(*file);
}

// ---- listing

void ContentsSourceCloud::reload() {
    // Taken before handleWillStartLoading, since the delegate may drop this source from inside
    // that report.
    auto self = keepAlive();
    handleWillStartLoading();
    requestFileList();
}

// The folder is listed in one of three ways. Outside the bound folder, only local files are listed
// and the reload finishes at once. Without a session, the stored record is used. Otherwise the
// request is sent and one of the three restClient listing callbacks finishes it later.
void ContentsSourceCloud::requestFileList() {
    auto remote = currentRemotePath();
    if (!remote) {
        // A folder outside the bound one has no place on the server: only its local files.
        loadMetadata(nullptr);
        handleDidReload();
        return;
    }
    auto client = restClient();
    if (!client) {
        listFromStoredRecord(*remote);
        return;
    }
    client->loadMetadata(*remote, loadHash(*remote));
}

// With no remote path or no stored record, only local entries are listed. This path always ends in
// handleDidReload and never in a failure report.
void ContentsSourceCloud::listFromStoredRecord(const std::optional<std::string>& remotePath) {
    std::optional<CloudMetadata> stored;
    if (remotePath) stored = loadCachedMetadata(*remotePath);
    loadMetadata(stored ? &*stored : nullptr);
    handleDidReload();
}

// The hash and the record are stored only after a listing that matches the current folder. The
// hash is stored only when the reply carries one.
void ContentsSourceCloud::restClientLoadedMetadata(CloudRestClient& client, const CloudMetadata& metadata) {
    auto self = keepAlive();
    auto remote = currentRemotePath();
    // A listing of another folder (a late reply, or a confused server) is not this folder's.
    if (!remote || !metadata.path() || !isEqualToCloudPath(*metadata.path(), *remote)) {
        (void)client;
        listFromStoredRecord(remote);
        return;
    }
    loadMetadata(&metadata);
    if (metadata.hash()) saveHash(*metadata.path(), *metadata.hash());
    saveMetadata(*metadata.path(), metadata);
    handleDidReload();
}

// The server found the sent hash current, so the folder is listed again from the stored record. If
// that record has gone, the cache is cleared so the next request asks without a hash, and the
// failure is reported with no error.
void ContentsSourceCloud::restClientMetadataUnchangedAtPath(CloudRestClient&, const std::string& path) {
    auto self = keepAlive();
    auto stored = loadCachedMetadata(path);
    if (stored) {
        loadMetadata(&*stored);
        handleDidReload();
        return;
    }
    clearCache(path);
    handleFailedWithError(std::nullopt);
}

// The failed folder is taken from the error's "path" entry when present, else from the current
// folder. A failed request still lists the stored record and ends in handleDidReload.
void ContentsSourceCloud::restClientLoadMetadataFailedWithError(CloudRestClient&, const fnd::Error& error) {
    auto self = keepAlive();
    std::optional<std::string> remote;
    if (auto it = error.userInfo.find("path"); it != error.userInfo.end()) remote = it->second.toString();
    if (!remote) remote = currentRemotePath();
    listFromStoredRecord(remote);
}

// Builds both arrays from the record's children, appends the local entries the server did not
// name, stamps the folder and sorts. Example: with remote folder "/Books", the child
// "/Books/a.pdf" becomes currentDirectory()/a.pdf. A file of unknown content type is skipped, but
// a folder is kept whatever its name.
void ContentsSourceCloud::loadMetadata(const CloudMetadata* metadata) {
    ContentInfoArray directories;
    ContentInfoArray contents;
    std::set<std::string> names;
    const std::string folder = currentDirectory();
    auto remoteFolder = currentRemotePath();
    // A missing record, a record without contents, or an unmapped current folder leaves only the
    // local entries.
    if (metadata && metadata->contents() && remoteFolder && !folder.empty()) {
        for (const CloudMetadata& child : *metadata->contents()) {
            // A stored record is read back unchecked: only entries directly inside the listed
            // folder, named as plain items, are mapped onto it.
            if (!child.path() || !isDirectChildCloudPath(*remoteFolder, *child.path())) continue;
            const std::string name = fnd::lastPathComponent(*child.path());
            if (!isValidItemName(name)) continue;
            const std::string localPath = fnd::appendingPathComponent(folder, name);
            const std::string contentType = ContentInfo::getContentType(localPath);
            if (!child.isDirectory() && contentType == ContentInfo::kTypeUnknown) continue;
            auto remote = std::make_shared<RemoteContentInfo>(
                RemoteContentInfo::kRemoteTypeCloud, *child.path(), contentType,
                child.totalBytes() > 0 ? static_cast<std::uint64_t>(child.totalBytes()) : 0, child.lastModifiedDate(),
                child.isDirectory(), 0, 0, child.revision(), child.hash());
            auto entry = ContentInfo::initWithPath(localPath, remote);
            if (child.isDirectory()) {
                directories.push_back(std::move(entry));
            } else {
                entry->setDownloadable(true);
                contents.push_back(std::move(entry));
            }
            names.insert(localPath);
        }
    }
    // The arrays are replaced first because loadLocalContents appends to them.
    setDirectories(std::move(directories));
    setContents(std::move(contents));
    loadLocalContents(names);
    // The stamp comes from the local disk, not from the server listing, so hashOfContents reflects
    // what is on disk now.
    setHashOfContents(hashOfDirectory(folder));
    setDirectories(ContentInfo::sortContents(directoriesArray(), 0, false));
    setContents(ContentInfo::sortContents(contentsArray(), 0, false));
}

// A linear scan because the match ignores case, which the set's own ordering cannot find.
bool ContentsSourceCloud::pathExistsInPathSet(const std::set<std::string>& pathSet, const std::string& path) {
    for (const std::string& p : pathSet)
        if (isEqualToPath(p, path)) return true;
    return false;
}

// Adds the on-disk items the server listing did not name, which are kept in their place while
// unsynced. Hidden names are skipped. Folders go to directoriesArray and files of a known type to
// contentsArray; anything else is dropped.
void ContentsSourceCloud::loadLocalContents(const std::set<std::string>& pathSet) {
    const std::string folder = currentDirectory();
    if (folder.empty()) return;
    auto names = fnd::contentsOfDirectory(folder);
    if (!names) return;
    for (const std::string& name : *names) {
        if (name.empty() || name.front() == '.') continue;
        const std::string localPath = fnd::appendingPathComponent(folder, name);
        if (pathExistsInPathSet(pathSet, localPath)) continue;
        auto remote = std::make_shared<RemoteContentInfo>(RemoteContentInfo::kRemoteTypeCloud,
                                                          getRemotePathOfFilename(name).value_or(""),
                                                          ContentInfo::kTypeNotFound, 0, std::nullopt, false, 0, 0, 0,
                                                          std::nullopt);
        auto entry = ContentInfo::initWithPath(localPath, remote);
        const std::string type = entry->type();
        if (type == ContentInfo::kTypeFolder)
            directoriesArray().push_back(std::move(entry));
        else if (type != ContentInfo::kTypeUnknown && type != ContentInfo::kTypeNotFound)
            contentsArray().push_back(std::move(entry));
    }
}

// ---- creating a folder

void ContentsSourceCloud::createFolder(const std::string& path) {
    auto self = keepAlive();
    auto remote = getRemotePathFromLocalPath(path);
    // The folder must map to a remote path, lie inside the managed root and carry a plain name.
    // Nothing is made on disk here or on success; only the entry built from the reply is reported.
    if (!remote || !isManagedPath(path) || !isValidItemName(fnd::lastPathComponent(path))) {
        handleCreateFolderFailedWithError(makeError(kKorvaneErrorCreateFolder));
        return;
    }
    auto client = restClient();
    if (!client) {
        handleCreateFolderFailedWithError(notLinkedError(*remote));
        return;
    }
    client->createFolder(*remote);
}

void ContentsSourceCloud::restClientCreatedFolder(CloudRestClient&, const CloudMetadata& folder) {
    auto self = keepAlive();
    std::optional<std::string> local;
    if (folder.path()) local = getLocalPathFromRemotePath(*folder.path());
    // The reply's path is mapped back and checked again before any entry is built from it.
    if (!local || !isManagedPath(*local)) {
        handleCreateFolderFailedWithError(fnd::Error(CloudErrorDomain, kCloudErrorInvalidReply));
        return;
    }
    auto entry = ContentInfo::initWithPath(*local, RemoteContentInfo::initWithCloudMetadata(folder));
    handleCreatedFolder(*local, entry);
}

void ContentsSourceCloud::restClientCreateFolderFailedWithError(CloudRestClient&, const fnd::Error& error) {
    auto self = keepAlive();
    handleCreateFolderFailedWithError(error);
}

// ---- renaming and moving

void ContentsSourceCloud::renamePath(const std::string& path, const std::string& toName) {
    auto self = keepAlive();
    fnd::Error error;
    // A new name is one plain name: "../x" would move the item on the server.
    if (!validateRenamePath(path, toName, &error)) {
        handleRenamePathFailedWithError(error);
        return;
    }
    // The target is a sibling in the same folder, e.g. "/x/Cloud/a.pdf" with "b.pdf" gives
    // "/x/Cloud/b.pdf".
    const std::string toPath = fnd::appendingPathComponent(fnd::deletingLastPathComponent(path), toName);
    auto from = getRemotePathFromLocalPath(path);
    auto to = getRemotePathFromLocalPath(toPath);
    if (!from || !to) {
        handleRenamePathFailedWithError(makeError(kKorvaneErrorRename));
        return;
    }
    auto client = restClientRename();
    if (!client) {
        handleRenamePathFailedWithError(notLinkedError(*from));
        return;
    }
    client->moveFrom(*from, *to);
}

void ContentsSourceCloud::movePath(const std::string& path, const std::string& toDirectoryPath) {
    auto self = keepAlive();
    fnd::Error error;
    if (!validateMovePath(path, toDirectoryPath, &error)) {
        handleMovePathFailedWithError(error, path, toDirectoryPath);
        return;
    }
    auto from = getRemotePathFromLocalPath(path);
    auto toFolder = getRemotePathFromLocalPath(toDirectoryPath);
    if (!from || !toFolder) {
        handleMovePathFailedWithError(makeError(kKorvaneErrorInvalidMovePath, {{kSrcPathKey, path}, {kDstPathKey, toDirectoryPath}}),
                                      path, toDirectoryPath);
        return;
    }
    // Stored before the client check; the reply and failure callbacks read them back to report the
    // move.
    moveFromPath_ = path;
    moveToDirectoryPath_ = toDirectoryPath;
    auto client = restClient();
    if (!client) {
        handleMovePathFailedWithError(notLinkedError(*from), path, toDirectoryPath);
        return;
    }
    // Example: "/x/Cloud/a.pdf" into "/x/Cloud/Sub" is sent as "/a.pdf" to "/Sub/a.pdf".
    client->moveFrom(*from, fnd::appendingPathComponent(*toFolder, fnd::lastPathComponent(path)));
}

// Walks the local tree alongside the record, matching children by name ignoring case, and writes
// the record's revision into the FileProperty of each file. It stops at paths missing on disk and
// at folders whose record lists no children.
void ContentsSourceCloud::updateRevisionRecursive(const std::string& path, const CloudMetadata& metadata) {
    bool isDirectory = false;
    if (!fnd::fileExists(path, &isDirectory)) return;
    if (isDirectory) {
        if (!metadata.contents()) return;
        auto names = fnd::contentsOfDirectory(path);
        if (!names) return;
        for (const std::string& name : *names) {
            for (const CloudMetadata& child : *metadata.contents()) {
                if (!child.path() || !isEqualToPath(fnd::lastPathComponent(*child.path()), name)) continue;
                updateRevisionRecursive(fnd::appendingPathComponent(path, name), child);
                break;
            }
        }
        return;
    }
    // A file's name must equal the record's last component exactly, with case counted.
    if (!metadata.path() || fnd::lastPathComponent(path) != fnd::lastPathComponent(*metadata.path())) return;
    FileProperty property(path);
    property.setRevision(metadata.revision());
    property.save();
}

void ContentsSourceCloud::restClientMovedPathMetadata(CloudRestClient& client, const std::string& fromPath,
                                                      const std::string& toPath, const CloudMetadata& metadata) {
    auto self = keepAlive();
    // A rename reply comes from restClientRename_; every other reply is a move.
    const bool isRename = &client == restClientRename_.get();
    auto oldLocal = getLocalPathFromRemotePath(fromPath);
    auto newLocal = getLocalPathFromRemotePath(toPath);
    // Both ends must map back into the managed root, or nothing local is touched.
    if (!oldLocal || !newLocal || !isManagedPath(*oldLocal) || !isManagedPath(*newLocal)) {
        const fnd::Error error(CloudErrorDomain, kCloudErrorInvalidReply);
        if (isRename)
            handleRenamePathFailedWithError(error);
        else
            handleMovePathFailedWithError(error, moveFromPath_.value_or(""), moveToDirectoryPath_.value_or(""));
        return;
    }
    if (auto entry = contentInfoByPath(*oldLocal)) {
        // Saved while the book's record still sits at the old place; the local rename or move
        // below carries it along.
        if (fnd::fileExists(*oldLocal)) entry->setRevision(metadata.revision());
        entry->setPath(*newLocal);
        entry->setName(getTitleFromPath(*newLocal));
        auto remote = RemoteContentInfo::initWithCloudMetadata(metadata);
        // The record names the item where the server put it, which is where we asked it to go.
        remote->setPath(toPath);
        remote->setSynced(true);
        entry->setRemoteContentInfo(remote);
    }
    // An item not on disk (never downloaded) is only renamed in the arrays and reported.
    if (isRename) {
        if (fnd::fileExists(*oldLocal) && !FileUtil::renameFileAndDirectoryWithCache(*oldLocal, *newLocal)) {
            handleRenamePathFailedWithError(makeError(kKorvaneErrorRename));
            return;
        }
        updateRevisionRecursive(*newLocal, metadata);
        handleRenamedPath(*oldLocal, *newLocal);
        return;
    }
    std::string movedPath = *newLocal;
    if (fnd::fileExists(*oldLocal)) {
        std::string actual;
        const std::string folder = fnd::deletingLastPathComponent(*newLocal);
        // A server folder need not exist locally yet, so it is made before the move.
        if (!fnd::fileExists(folder)) fnd::createDirectory(folder, true);
        if (!FileUtil::moveFileAndDirectoryWithCache(*oldLocal, folder, &actual)) {
            handleMovePathFailedWithError(makeError(kKorvaneErrorMove), moveFromPath_.value_or(*oldLocal),
                                          moveToDirectoryPath_.value_or(folder));
            return;
        }
        // The move reports the path the item actually got, which is then stamped and reported in
        // place of newLocal.
        movedPath = actual;
    }
    updateRevisionRecursive(movedPath, metadata);
    handleMovedPath(*oldLocal, movedPath);
}

void ContentsSourceCloud::restClientMovePathFailedWithError(CloudRestClient& client, const fnd::Error& error) {
    auto self = keepAlive();
    // The client that answered decides whether the failure is reported as a rename or as a move.
    if (&client == restClientRename_.get())
        handleRenamePathFailedWithError(error);
    else
        handleMovePathFailedWithError(error, moveFromPath_.value_or(""), moveToDirectoryPath_.value_or(""));
}

// ---- removing

void ContentsSourceCloud::removePath(const std::string& path) {
    auto self = keepAlive();
    auto remote = getRemotePathFromLocalPath(path);
    // Never the base itself: its remote path is the whole Cloud.
    if (!remote || *remote == "/" || !isManagedPath(path)) {
        // Refused locally with EPERM before any request is sent.
        handleRemovePathFailedWithError(fnd::Error::posix(EPERM, path));
        return;
    }
    auto client = restClient();
    if (!client) {
        handleRemovePathFailedWithError(notLinkedError(*remote));
        return;
    }
    client->deletePath(*remote);
}

// The local copy is removed only after the server confirms. An item that was never on disk is
// still reported as removed.
void ContentsSourceCloud::restClientDeletedPath(CloudRestClient&, const std::string& path) {
    auto self = keepAlive();
    auto local = getLocalPathFromRemotePath(path);
    if (!local || !isManagedPath(*local)) {
        handleRemovePathFailedWithError(fnd::Error(CloudErrorDomain, kCloudErrorInvalidReply));
        return;
    }
    if (fnd::fileExists(*local)) {
        fnd::Error error;
        // If the local removal fails, that error is reported even though the server copy is
        // already gone.
        if (!FileUtil::removeFileAndDirectoryWithCache(*local, &error)) {
            handleRemovePathFailedWithError(error);
            return;
        }
    }
    handleRemovedPath(*local);
}

void ContentsSourceCloud::restClientDeletePathFailedWithError(CloudRestClient&, const fnd::Error& error) {
    auto self = keepAlive();
    handleRemovePathFailedWithError(error);
}

}  // namespace korvane
