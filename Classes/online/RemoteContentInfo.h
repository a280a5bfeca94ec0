#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "fnd/Date.h"

namespace korvane {

class CloudMetadata;
class ContentInfo;

// The online side of one library entry of an online folder: where the item lives on the server,
// what it is, how big and how new it is there, and whether the local copy is known to match.
class RemoteContentInfo {
public:
    // remoteType values: the online service.
    static constexpr int kRemoteTypeCloud = 0;

    RemoteContentInfo() = default;
    // initWithType:path:fileType:size:date:isDirectory:numberOfFiles:numberOfSubDirectories:revision:hash:
    // — synced starts NO.
    RemoteContentInfo(int remoteType, std::string path, std::string fileType, std::uint64_t size,
                      std::optional<fnd::Date> date, bool isDirectory, int numberOfFiles, int numberOfSubDirectories,
                      std::int64_t revision, std::optional<std::string> hash);
    // Type Cloud; the record's path, the content type of its last component, its bytes, date,
    // folder flag, revision and hash; counts 0; not synced.
    static std::shared_ptr<RemoteContentInfo> initWithCloudMetadata(const CloudMetadata& metadata);

    // Type, size and date from the local entry, the folder flag from its type being "folder",
    // the revision from its saved revision; the hash is cleared.
    void copyParamsFromContentInfo(ContentInfo& contentInfo);

    int remoteType() const { return remoteType_; }
    void setRemoteType(int v) { remoteType_ = v; }
    const std::string& path() const { return path_; }
    void setPath(std::string v) { path_ = std::move(v); }
    // "PDF", "ZIP", "CBZ", "RAR", "CBR", "part", "Unknown", or "NotFound" for a local-only entry.
    const std::string& fileType() const { return fileType_; }
    void setFileType(std::string v) { fileType_ = std::move(v); }
    std::uint64_t size() const { return size_; }
    void setSize(std::uint64_t v) { size_ = v; }
    const std::optional<fnd::Date>& date() const { return date_; }
    void setDate(std::optional<fnd::Date> v) { date_ = v; }
    bool isDirectory() const { return isDirectory_; }
    void setIsDirectory(bool v) { isDirectory_ = v; }
    int numberOfFiles() const { return numberOfFiles_; }
    void setNumberOfFiles(int v) { numberOfFiles_ = v; }
    int numberOfSubDirectories() const { return numberOfSubDirectories_; }
    void setNumberOfSubDirectories(int v) { numberOfSubDirectories_ = v; }
    bool synced() const { return synced_; }
    void setSynced(bool v) { synced_ = v; }
    std::int64_t revision() const { return revision_; }
    void setRevision(std::int64_t v) { revision_ = v; }
    const std::optional<std::string>& hash() const { return hash_; }
    void setHash(std::optional<std::string> v) { hash_ = std::move(v); }

private:
    int remoteType_ = kRemoteTypeCloud;
    std::string path_;
    std::string fileType_;
    std::uint64_t size_ = 0;
    std::optional<fnd::Date> date_;
    bool isDirectory_ = false;
    int numberOfFiles_ = 0;
    int numberOfSubDirectories_ = 0;
    bool synced_ = false;
    std::int64_t revision_ = 0;
    std::optional<std::string> hash_;
};

}  // namespace korvane
