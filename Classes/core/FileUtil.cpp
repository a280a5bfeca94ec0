/*
 * Library file operations that carry each item's information folder, cache folder, bookmarks and
 * recents along with it, plus uniquely named folder creation and MIME sniffing. moveFile is the
 * primitive that the move and rename operations build on. They then call moveCompanionFolders with
 * the path the item really landed on, so the companions follow even when a free name was picked.
 * Removal deletes the item first and touches its companions only once that succeeded.
 */
#include "core/FileUtil.h"

#include <cstdio>
#include <mutex>

#include "core/BookmarksData.h"
#include "core/FolderProperty.h"
#include "core/PathUtils.h"
#include "core/RecentsData.h"
#include "fnd/Files.h"
#include "fnd/Log.h"
#include "fnd/Strings.h"

namespace korvane {

bool FileUtil::moveFile(const std::string& path, const std::string& dstPath, bool overwrite,
                        std::string* movedPath) {
    // Cleared first, so a caller never reads a stale path after a false return.
    if (movedPath) movedPath->clear();
    if (!fnd::fileExists(path) || path == dstPath) return false;
    // Without overwrite a free name is picked, so the existence check below can only refuse when
    // that name is still taken.
    std::string dst = overwrite ? dstPath : makeUniqueFilePath(dstPath);
    if (fnd::fileExists(dst)) {
        if (!overwrite) return false;
        // With overwrite the old item is removed before the move; if that removal fails, nothing
        // has been moved.
        if (!fnd::removeItem(dst)) return false;
    }
    createDirectoryIfMissing(fnd::deletingLastPathComponent(dst));
    if (!fnd::moveItem(path, dst)) return false;
    if (movedPath) *movedPath = dst;
    return true;
}

void FileUtil::moveCompanionFolders(const std::string& oldPath, const std::string& newPath) {
    auto oldRel = getPathRelativeToDocuments(oldPath);
    auto newRel = getPathRelativeToDocuments(newPath);
    if (oldRel && newRel) {
        std::string oldInfo = getContentsInfoPath(*oldRel);
        // Moved with overwrite, so an information folder already at the new path is replaced by
        // the moving item's.
        if (fnd::fileExists(oldInfo)) moveFile(oldInfo, getContentsInfoPath(*newRel), true);
    }
    auto oldCache = getCacheDirectoryOfPath(oldPath);
    auto newCache = getCacheDirectoryOfPath(newPath);
    if (oldCache && newCache && fnd::fileExists(*oldCache)) moveFile(*oldCache, *newCache, true);
    // Bookmarks and history follow the item. Documents itself (the empty relative path) never moves.
    if (oldRel && newRel && !oldRel->empty() && !newRel->empty()) {
        BookmarksData::getDefaultBookmarksData().replaceBookPathFrom(*oldRel, *newRel);
        RecentsData::getDefaultRecentsData().move(*oldRel, *newRel);
    }
}

bool FileUtil::moveFileAndDirectoryWithCache(const std::string& path, const std::string& toDirectory,
                                             std::string* movedPath) {
    std::string moved;
    const std::string dst = fnd::appendingPathComponent(toDirectory, fnd::lastPathComponent(path));
    // Overwrite is off here, so a taken name becomes a free one; `moved` then differs from `dst`,
    // and the companions must follow `moved`.
    if (!moveFile(path, dst, false, &moved)) {
        if (movedPath) movedPath->clear();
        return false;
    }
    moveCompanionFolders(path, moved);
    if (movedPath) *movedPath = moved;
    return true;
}

bool FileUtil::renameFileAndDirectoryWithCache(const std::string& path, const std::string& toPath) {
    // Refused up front, so the overwrite passed to moveFile never removes an existing item; it
    // only keeps the exact name instead of a free one.
    if (fnd::fileExists(toPath)) return false;
    if (!moveFile(path, toPath, true)) return false;
    moveCompanionFolders(path, toPath);
    return true;
}

bool FileUtil::removeFileAndDirectoryWithCache(const std::string& path, fnd::Error* error) {
    // Companions are cleaned only after the item itself is gone; failures in removing the
    // information or cache folder are ignored and still return true.
    if (!fnd::removeItem(path, error)) return false;
    if (auto rel = getPathRelativeToDocuments(path)) {
        std::string info = getContentsInfoPath(*rel);
        if (fnd::fileExists(info)) fnd::removeItem(info);
    }
    if (auto cache = getCacheDirectoryOfPath(path); cache && fnd::fileExists(*cache)) fnd::removeItem(*cache);
    if (auto rel = getPathRelativeToDocuments(path); rel && !rel->empty()) {
        BookmarksData::getDefaultBookmarksData().removeByBookPath(*rel);
        RecentsData::getDefaultRecentsData().remove(*rel);
    }
    return true;
}

bool FileUtil::createDirectory(const std::string& path, std::string* createdPath) {
    std::string candidate = path;
    // Digits are appended with no separator: with "New" and "New1" taken, "New2" is created.
    for (int n = 1; fnd::fileExists(candidate); ++n) candidate = path + std::to_string(n);
    if (!fnd::createDirectory(candidate, true)) return false;
    if (createdPath) *createdPath = candidate;
    return true;
}

bool FileUtil::createCloudDirectory(const std::string& path, std::string* createdPath) {
    if (createdPath) createdPath->clear();
    std::string created;
    if (!createDirectory(path, &created)) return false;
    FolderProperty property(created);
    property.setNetworkSettings(fnd::Dictionary{{"type", fnd::Value(FolderProperty::kNetworkTypeCloud)}});
    if (!property.save()) {
        // A folder without its binding would pass for a local one; take it away again.
        fnd::removeItem(created);
        return false;
    }
    if (createdPath) *createdPath = created;
    return true;
}

std::optional<std::string> FileUtil::getMIMEType(const std::string& path) {
    static std::mutex classLock;  // the page loaders ask from background threads
    std::lock_guard lock(classLock);

    const std::string ext = fnd::toLower(fnd::pathExtension(path));
    // Partial downloads are typed as octet-stream before any bytes are read.
    if (ext == "part") return std::string(kMIMETypeOctetStream);

    unsigned char head[4];
    size_t got = 0;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        got = std::fread(head, 1, sizeof head, f);
        std::fclose(f);
    }
    // Fewer than four bytes, or a file that cannot be opened, falls through to the extension
    // alone.
    if (got == sizeof head) {
        // The signature outranks the extension. A ZIP named ".rar" gives ZIP, and only cbz or epub
        // refine it.
        if (head[0] == 'P' && head[1] == 'K') {
            if (ext == "cbz") return std::string(kMIMETypeCBZ);
            if (ext == "epub") return std::string(kMIMETypeEPUB);
            return std::string(kMIMETypeZIP);
        }
        if (head[0] == 'R' && head[1] == 'a' && head[2] == 'r' && head[3] == '!')
            return std::string(ext == "cbr" ? kMIMETypeCBR : kMIMETypeRAR);
        if (head[0] == '%' && head[1] == 'P' && head[2] == 'D' && head[3] == 'F') return std::string(kMIMETypePDF);
    }
    if (ext == "zip") return std::string(kMIMETypeZIP);
    if (ext == "cbz") return std::string(kMIMETypeCBZ);
    if (ext == "rar") return std::string(kMIMETypeRAR);
    if (ext == "cbr") return std::string(kMIMETypeCBR);
    if (ext == "pdf") return std::string(kMIMETypePDF);
    return std::nullopt;
}

void FileUtil::postNotificationUpdatedContentsFiles(const std::vector<std::string>&) {}

}  // namespace korvane
