/*
 * Lists and changes the files of the current folder synchronously, each operation reporting
 * through the base class's handle calls before it returns. Each one first takes a keep-alive
 * reference, since the owner may drop the source from inside any report.
 */
#include "online/ContentsSourceLocalFileSystem.h"

#include <algorithm>
#include <cerrno>

#include "core/ContentInfo.h"
#include "core/ErrorMessages.h"
#include "core/FileUtil.h"
#include "fnd/Files.h"
#include "fnd/Strings.h"

namespace korvane {

ContentsSourceLocalFileSystem::ContentsSourceLocalFileSystem() = default;
ContentsSourceLocalFileSystem::~ContentsSourceLocalFileSystem() = default;

void ContentsSourceLocalFileSystem::reload() {
    auto self = keepAlive();
    handleWillStartLoading();

    const std::string folder = currentDirectory();
    std::vector<std::string> names;
    if (!folder.empty()) {
        if (auto found = fnd::contentsOfDirectory(folder)) names = std::move(*found);
    }
    // The name sort below is stable and sorts by title, so "a.pdf" and "a.cbz" tie; byte order
    // first keeps such ties the same on every listing, whatever order the folder hands out its
    // names in.
    std::sort(names.begin(), names.end());

    ContentInfoArray directories;
    ContentInfoArray contents;
    // The stamp is a wrapping 32-bit sum of per-file hashes, so it does not depend on listing
    // order; an item with no date adds nothing.
    std::uint32_t sum = 0;
    for (const std::string& name : names) {
        if (name.empty() || name.front() == '.') continue;
        auto entry = ContentInfo::initWithPath(fnd::appendingPathComponent(folder, name));
        const std::string type = entry->type();
        // An item that went away since the folder was read has nothing to stamp or show.
        if (type == ContentInfo::kTypeNotFound) continue;
        if (auto date = entry->date()) sum += hashOfFile(name, *date, entry->size());
        if (type == ContentInfo::kTypeFolder) {
            directories.push_back(std::move(entry));
        } else if (type != ContentInfo::kTypeUnknown) {
            contents.push_back(std::move(entry));
        }
    }
    setDirectories(ContentInfo::sortContents(std::move(directories), 0, false));
    setContents(ContentInfo::sortContents(std::move(contents), 0, false));
    setHashOfContents(sum);
    handleDidReload();
}

void ContentsSourceLocalFileSystem::createFolder(const std::string& path) {
    auto self = keepAlive();
    std::string created;
    // A trailing '/' is refused so the checked last component is really the folder being made; the
    // path must also lie inside the managed root.
    if (isValidItemName(fnd::lastPathComponent(path)) && path.back() != '/' && isManagedPath(path) &&
        FileUtil::createDirectory(path, &created)) {
        // The reported path is the one actually created, which may carry a number when the
        // asked-for name was taken.
        handleCreatedFolder(created, ContentInfo::initWithPath(created));
        return;
    }
    handleCreateFolderFailedWithError(makeError(kKorvaneErrorCreateFolder));
}

void ContentsSourceLocalFileSystem::renamePath(const std::string& path, const std::string& toName) {
    auto self = keepAlive();
    fnd::Error error;
    if (!validateRenamePath(path, toName, &error)) {
        handleRenamePathFailedWithError(error);
        return;
    }
    // The new name stays in the item's own folder.
    const std::string toPath = fnd::appendingPathComponent(fnd::deletingLastPathComponent(path), toName);
    if (!FileUtil::renameFileAndDirectoryWithCache(path, toPath)) {
        handleRenamePathFailedWithError(makeError(kKorvaneErrorRename));
        return;
    }
    handleRenamedPath(path, toPath);
}

void ContentsSourceLocalFileSystem::movePath(const std::string& path, const std::string& toDirectoryPath) {
    auto self = keepAlive();
    fnd::Error error;
    if (!validateMovePath(path, toDirectoryPath, &error)) {
        handleMovePathFailedWithError(error, path, toDirectoryPath);
        return;
    }
    std::string movedPath;
    if (!FileUtil::moveFileAndDirectoryWithCache(path, toDirectoryPath, &movedPath)) {
        handleMovePathFailedWithError(makeError(kKorvaneErrorMove), path, toDirectoryPath);
        return;
    }
    // The reported destination is the actual new path, which may differ from the asked-for name
    // when that name was taken.
    handleMovedPath(path, movedPath);
}

void ContentsSourceLocalFileSystem::removePath(const std::string& path) {
    auto self = keepAlive();
    fnd::Error error;
    // A path isManagedPath refuses fails with EPERM before anything is touched.
    if (!isManagedPath(path)) {
        handleRemovePathFailedWithError(fnd::Error::posix(EPERM, path));
        return;
    }
    if (!FileUtil::removeFileAndDirectoryWithCache(path, &error)) {
        handleRemovePathFailedWithError(error);
        return;
    }
    handleRemovedPath(path);
}

}  // namespace korvane
