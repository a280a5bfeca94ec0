/*
 * Compares and builds shelf paths with trailing slashes set aside, turns a Documents-relative path
 * into a library path while refusing any with a ".." part or no leading slash, and finds an entry
 * by path, preferring an exact match.
 */
#include "shelf/ShelfPathUtils.h"

#include "core/ContentInfo.h"
#include "core/PathUtils.h"
#include "core/StringUtils.h"
#include "fnd/Strings.h"

namespace korvane {

namespace {

std::string_view withoutTrailingSlashes(std::string_view p) {
    while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
    return p;
}

}  // namespace

bool isSamePath(std::string_view a, std::string_view b) { return withoutTrailingSlashes(a) == withoutTrailingSlashes(b); }

std::string parentFolderOfPath(std::string_view path) {
    return fnd::deletingLastPathComponent(withoutTrailingSlashes(path));
}

std::optional<std::string> libraryPathFromRelative(std::string_view relativePath) {
    const std::string& documents = getDocumentsPath();
    if (relativePath.empty()) return documents;
    if (relativePath.front() != '/') return std::nullopt;
    for (const std::string& part : fnd::split(relativePath, "/"))
        if (part == "..") return std::nullopt;
    // "/a/b/" becomes Documents + "/a/b"; "/" stays, giving Documents + "/".
    return documents + std::string(withoutTrailingSlashes(relativePath));
}

int indexOfEntryWithPath(const std::vector<std::shared_ptr<ContentInfo>>& entries, std::string_view path) {
    if (path.empty()) return -1;
    int folded = -1;
    int foldedCount = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!entries[i]) continue;
        const std::string p = entries[i]->path();
        // An exact match wins at once, even when looser matches came earlier.
        if (isSamePath(p, path)) return static_cast<int>(i);
        if (isEqualToPath(withoutTrailingSlashes(p), withoutTrailingSlashes(path))) {
            folded = static_cast<int>(i);
            ++foldedCount;
        }
    }
    // Two or more isEqualToPath matches are ambiguous, so none is chosen.
    return foldedCount == 1 ? folded : -1;
}

}  // namespace korvane
