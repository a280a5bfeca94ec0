#pragma once
#include <string>

#include "online/ContentsSource.h"

namespace korvane {

// The contents source over the device's own file system: folders under Documents. Listings and
// file operations complete, and report, before they return. Operations touch only items inside
// the source's root (its base folder, Documents while none is set), never the root itself.
class ContentsSourceLocalFileSystem : public ContentsSource {
public:
    ContentsSourceLocalFileSystem();
    ~ContentsSourceLocalFileSystem() override;

    int contentsSourceType() const override { return kTypeLocalFileSystem; }

    // Lists the current folder: names beginning with "." are skipped; folders go to the folder
    // array, files of the supported types to the file array, other files are left out but
    // counted in the change stamp. Both arrays are sorted by name as people read names
    // (ContentInfo::sortContents; equal titles in byte order of their file names). An unreadable
    // folder is listed as empty; a listing never fails.
    void reload() override;
    // Creates the folder (a free name with a number appended when taken); code 1000 on failure,
    // also for a last component that is not a plain item name.
    void createFolder(const std::string& path) override;
    // Renames within the item's folder, with its information and cache folders, bookmarks and
    // history; code 1001 on failure (for example when the new name exists).
    void renamePath(const std::string& path, const std::string& toName) override;
    // Moves into the folder (a free " - n" name when taken), with the item's information and
    // cache folders, bookmarks and history; a refused move reports the validation error,
    // a failed one code 1002.
    void movePath(const std::string& path, const std::string& toDirectoryPath) override;
    // Removes the item with its information and cache folders, bookmarks and history; a failure
    // reports the file system's error.
    void removePath(const std::string& path) override;
};

}  // namespace korvane
