#pragma once
#include <optional>
#include <string>
#include <vector>

#include "fnd/Error.h"

namespace korvane {

// Library file operations that keep each item's information folder, cache folder, bookmarks and
// history in step. Paths are absolute.
class FileUtil {
public:
    static bool moveFile(const std::string& path, const std::string& dstPath, bool overwrite = false,
                         std::string* movedPath = nullptr);
    // Moves the item into the folder under its own name (a free " - n" name when taken).
    static bool moveFileAndDirectoryWithCache(const std::string& path, const std::string& toDirectory,
                                              std::string* movedPath = nullptr);
    static bool renameFileAndDirectoryWithCache(const std::string& path, const std::string& toPath);
    static bool removeFileAndDirectoryWithCache(const std::string& path, fnd::Error* error = nullptr);
    // Creates the folder, or "<name>1", "<name>2", ... when the name is taken.
    static bool createDirectory(const std::string& path, std::string* createdPath = nullptr);
    // createDirectory, then binds the new folder to the Cloud storage ({"type": "cloud"}) and saves
    // that at once. False, with no folder left behind, when the binding could not be saved.
    static bool createCloudDirectory(const std::string& path, std::string* createdPath = nullptr);
    // The MIME type by the file's first bytes, else by its extension; nullopt when unknown.
    static std::optional<std::string> getMIMEType(const std::string& path);
    static void postNotificationUpdatedContentsFiles(const std::vector<std::string>& paths);

private:
    static void moveCompanionFolders(const std::string& oldPath, const std::string& newPath);
};

}  // namespace korvane
