/*
 * Builds the server-side record of a library entry in one of three ways: field by field, from a
 * Cloud metadata record, or by copying a local entry's values over an existing record.
 */
#include "online/RemoteContentInfo.h"

#include "core/ContentInfo.h"
#include "fnd/Strings.h"
#include "online/Cloud/CloudMetadata.h"

namespace korvane {

RemoteContentInfo::RemoteContentInfo(int remoteType, std::string path, std::string fileType, std::uint64_t size,
                                     std::optional<fnd::Date> date, bool isDirectory, int numberOfFiles,
                                     int numberOfSubDirectories, std::int64_t revision,
                                     std::optional<std::string> hash)
    : remoteType_(remoteType),
      path_(std::move(path)),
      fileType_(std::move(fileType)),
      size_(size),
      date_(date),
      isDirectory_(isDirectory),
      numberOfFiles_(numberOfFiles),
      numberOfSubDirectories_(numberOfSubDirectories),
      revision_(revision),
      hash_(std::move(hash)) {}

std::shared_ptr<RemoteContentInfo> RemoteContentInfo::initWithCloudMetadata(const CloudMetadata& metadata) {
    // A metadata record without a path gives an empty path, and the content type is then taken
    // from an empty last component.
    std::string path = metadata.path().value_or("");
    // A negative byte count from the server means nothing; keep 0 rather than a huge size.
    std::uint64_t size = metadata.totalBytes() > 0 ? static_cast<std::uint64_t>(metadata.totalBytes()) : 0;
    // File and subfolder counts start at 0, and synced keeps its default of false.
    return std::make_shared<RemoteContentInfo>(kRemoteTypeCloud, path,
                                               ContentInfo::getContentType(fnd::lastPathComponent(path)), size,
                                               metadata.lastModifiedDate(), metadata.isDirectory(), 0, 0,
                                               metadata.revision(), metadata.hash());
}

void RemoteContentInfo::copyParamsFromContentInfo(ContentInfo& contentInfo) {
    fileType_ = contentInfo.type();
    size_ = contentInfo.size();
    date_ = contentInfo.date();
    // The folder flag follows the copied type, so after this call it cannot disagree with
    // fileType.
    isDirectory_ = fileType_ == ContentInfo::kTypeFolder;
    revision_ = contentInfo.revision();
    hash_.reset();
}

}  // namespace korvane
