/*
 * Implements the storage-independent parts of a contents source. Change stamps hash file names,
 * dates and sizes; paths are mapped to the base folder; the last listing of files and folders can
 * be searched by path. Checks keep a rename or move inside the managed root. Report methods
 * forward each outcome to the delegate, and the move and removal reports also update the cached
 * listing before telling it.
 */
#include "online/ContentsSource.h"

#include <charconv>
#include <filesystem>
#include <system_error>

#include "core/ContentInfo.h"
#include "core/ErrorMessages.h"
#include "core/PathUtils.h"
#include "core/StringUtils.h"
#include "fnd/Files.h"
#include "fnd/Strings.h"

namespace korvane {

namespace {

// Linear search with isEqualToPath: null entries are skipped, the first match wins, and -1 means
// absent.
int indexByPath(const ContentsSource::ContentInfoArray& array, std::string_view path) {
    for (size_t i = 0; i < array.size(); ++i)
        if (array[i] && isEqualToPath(array[i]->path(), path)) return static_cast<int>(i);
    return -1;
}

// Removes only the first entry that matches the path; false when none does.
bool eraseByPath(ContentsSource::ContentInfoArray& array, std::string_view path) {
    const int index = indexByPath(array, path);
    if (index < 0) return false;
    array.erase(array.begin() + index);
    return true;
}

// "/a/b/./c", "/a/../b", "a/b" and "" are not paths an operation accepts.
bool isPlainAbsolutePath(std::string_view path) {
    if (path.empty() || path.front() != '/') return false;
    if (path.find('\0') != std::string_view::npos) return false;
    for (const std::string& part : fnd::split(path, "/"))
        if (part == "." || part == "..") return false;
    return true;
}

// The folder `folder` is the item `item` or lies below it, after resolving the symbolic links
// that exist on the way. The item's own last component is not resolved: a link is moved itself.
bool resolvedContains(const std::string& folder, const std::string& item) {
    std::error_code ec;
    // weakly_canonical resolves the part that exists and keeps the rest literally, so a
    // destination that does not exist yet still compares; any error counts as not contained.
    const auto a = std::filesystem::weakly_canonical(folder, ec);
    if (ec) return false;
    auto b = std::filesystem::weakly_canonical(fnd::deletingLastPathComponent(item), ec);
    if (ec) return false;
    b /= fnd::lastPathComponent(item);
    // Every component of the item must match the folder's in order, so the item is a prefix of the
    // folder: folder "/r/a/b" with item "/r/a" gives true, folder "/r/ab" with item "/r/a" gives
    // false.
    auto ai = a.begin();
    for (auto bi = b.begin(); bi != b.end(); ++bi, ++ai) {
        if (bi->empty()) continue;  // the trailing "" of a path ending in "/"
        if (ai == a.end() || *ai != *bi) return false;
    }
    return true;
}

}  // namespace

ContentsSource::ContentsSource() = default;
ContentsSource::~ContentsSource() = default;

// ---- change stamps ----

std::uint32_t ContentsSource::stableStringHash(std::string_view text) {
    // XORs in each byte and then multiplies, with 32-bit wraparound, so the result depends only on
    // the bytes and a stamp saved earlier can be compared later.
    std::uint32_t hash = 2166136261u;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 16777619u;
    }
    return hash;
}

std::string ContentsSource::stampText(std::string_view name, fnd::Date date, std::uint64_t size) {
    // to_chars, unlike printf, does not follow the C locale's decimal point.
    char number[64];
    // Name, date and size are joined with no separator; for example "a.txt", 1.5 s after 1970 and
    // 255 bytes give "a.txt1.500000ff".
    std::string text(name);
    auto r = std::to_chars(number, number + sizeof number, date.timeIntervalSince1970(), std::chars_format::fixed, 6);
    text.append(number, r.ptr);
    // Only the low 32 bits of the size are written, in lowercase hex, so sizes that differ by a
    // multiple of 2^32 stamp alike.
    r = std::to_chars(number, number + sizeof number, static_cast<std::uint32_t>(size & 0xffffffffu), 16);
    text.append(number, r.ptr);
    return text;
}

std::uint32_t ContentsSource::hashOfFile(std::string_view name, fnd::Date date, std::uint64_t size) {
    return stableStringHash(stampText(name, date, size));
}

std::uint32_t ContentsSource::hashOfDirectory(const std::string& path) const {
    // Adding the per-item hashes with unsigned wraparound makes the result independent of listing
    // order; an unreadable folder gives 0, as an empty one does.
    std::uint32_t sum = 0;
    auto names = fnd::contentsOfDirectory(path);
    if (!names) return 0;
    for (const std::string& name : *names) {
        // Empty and dot-prefixed names are left out, so hidden files do not change the stamp;
        // items whose attributes cannot be read are skipped too.
        if (name.empty() || name.front() == '.') continue;
        auto attributes = fnd::attributesOfItem(fnd::appendingPathComponent(path, name), false);
        if (!attributes) continue;
        sum += hashOfFile(name, attributes->modificationDate, attributes->size);
    }
    return sum;
}

// ---- where ----

void ContentsSource::setDirectory(const std::string& path) {
    // A path equal to the current one by isEqualToPath leaves the stored string untouched.
    if (!currentDirectory_.empty() && isEqualToPath(path, currentDirectory_)) return;
    currentDirectory_ = path;
}

std::optional<std::string> ContentsSource::getPathFromBaseDirectory(std::string_view path) const {
    if (baseDirectory_.empty() || path.empty()) return std::nullopt;
    std::string base = baseDirectory_;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    if (!containsPath(path, base)) return std::nullopt;
    // The base may match with another byte length ignoring case ("ß" and "ss").
    auto range = rangeOfStringIgnoringCase(path, base);
    if (!range || range->first != 0) return std::nullopt;
    // What follows the match, with trailing slashes cut: base "/docs/" and path "/docs/a/b/" give
    // "/a/b", while path "/docs" or "/docs/" gives "".
    std::string rest(path.substr(range->second));
    while (rest.size() > 1 && rest.back() == '/') rest.pop_back();
    if (rest == "/") rest.clear();
    return rest;
}

std::optional<std::string> ContentsSource::currentPathFromBaseDirectory() const {
    return getPathFromBaseDirectory(currentDirectory_);
}

// ---- the last listing ----

int ContentsSource::contentIndexByPath(std::string_view path) const { return indexByPath(contents_, path); }
int ContentsSource::directoryIndexByPath(std::string_view path) const { return indexByPath(directories_, path); }

// Files are searched before folders, so a path present in both lists yields the file entry; the
// result is null when it is in neither.
std::shared_ptr<ContentInfo> ContentsSource::contentInfoByPath(std::string_view path) const {
    if (int i = contentIndexByPath(path); i >= 0) return contents_[static_cast<size_t>(i)];
    if (int i = directoryIndexByPath(path); i >= 0) return directories_[static_cast<size_t>(i)];
    return nullptr;
}

// ---- validation ----

bool ContentsSource::isValidItemName(std::string_view name) { return isValidFileName(name); }

std::string ContentsSource::rootDirectory() const {
    // Without a base folder, the documents folder is the root.
    return baseDirectory_.empty() ? getDocumentsPath() : baseDirectory_;
}

bool ContentsSource::isManagedPath(std::string_view path) const {
    const std::string root = rootDirectory();
    // The root itself is refused, compared both as given and after standardizing both paths, so
    // another spelling of the root is refused too.
    if (!isPlainAbsolutePath(path) || root.empty()) return false;
    return containsPath(path, root) && !isEqualToPath(path, root) &&
           !isEqualToPath(fnd::standardizingPath(path), fnd::standardizingPath(root));
}

fnd::Error ContentsSource::makeError(int code, fnd::Dictionary userInfo) {
    return fnd::Error(KorvaneErrorDomain, code, std::move(userInfo));
}

bool ContentsSource::validateRenamePath(const std::string& path, const std::string& toName, fnd::Error* error) {
    if (isValidItemName(toName) && isManagedPath(path)) return true;
    if (error) *error = makeRenameError(toName);
    return false;
}

bool ContentsSource::validateMovePath(const std::string& path, const std::string& toDirectoryPath,
                                      fnd::Error* error) {
    int code = 0;
    // The checks run in order and the first failing one sets the code; moving "/r/a/x" to "/r/a"
    // gives the same-folder code.
    if (path.empty() || toDirectoryPath.empty()) {
        code = kKorvaneErrorInvalidMovePath;
    } else if (isEqualToPath(fnd::deletingLastPathComponent(path), toDirectoryPath)) {
        code = kKorvaneErrorMoveToSameFolder;
    } else {
        const std::string root = rootDirectory();
        // The destination only has to be a plain absolute path that containsPath places under the
        // root, while the source must pass the stricter isManagedPath.
        const bool destinationInside = isPlainAbsolutePath(toDirectoryPath) && containsPath(toDirectoryPath, root);
        // A folder cannot go into itself or below itself, by name or through a link.
        const bool intoItself = containsPath(toDirectoryPath, path) || resolvedContains(toDirectoryPath, path);
        // For example, moving "/r/a" into "/r/a/b" is refused as a move into itself.
        if (!isManagedPath(path) || !destinationInside || intoItself) code = kKorvaneErrorInvalidMovePath;
    }
    if (code == 0) return true;
    // The error carries both paths, under the source and destination keys.
    if (error) {
        *error = makeError(code, fnd::Dictionary{{kSrcPathKey, fnd::Value(path)},
                                                 {kDstPathKey, fnd::Value(toDirectoryPath)}});
    }
    return false;
}

// ---- reports ----

void ContentsSource::handleWillStartLoading() {
    if (delegate_) delegate_->contentsSourceWillStartLoading(*this);
}

void ContentsSource::handleDidReload() {
    if (delegate_) delegate_->contentsSourceDidReload(*this);
}

void ContentsSource::handleFailedWithError(const std::optional<fnd::Error>& error) {
    if (delegate_) delegate_->contentsSourceFailed(*this, error);
}

void ContentsSource::handleCreatedFolder(const std::string& path, const std::shared_ptr<ContentInfo>& contentInfo) {
    if (delegate_) delegate_->contentsSourceCreatedFolder(*this, path, contentInfo);
}

void ContentsSource::handleCreateFolderFailedWithError(const fnd::Error& error) {
    if (delegate_) delegate_->contentsSourceCreateFolderFailed(*this, error);
}

void ContentsSource::handleRenamedPath(const std::string& path, const std::string& toPath) {
    if (delegate_) delegate_->contentsSourceRenamedPath(*this, path, toPath);
}

void ContentsSource::handleRenamePathFailedWithError(const fnd::Error& error) {
    if (delegate_) delegate_->contentsSourceRenamePathFailed(*this, error);
}

void ContentsSource::handleMovedPath(const std::string& path, const std::string& toPath) {
    // A move that keeps the parent folder leaves the listing alone; otherwise an entry at toPath
    // is taken out of the files or, failing that, the folders, before the delegate is told.
    if (!isEqualToPath(fnd::deletingLastPathComponent(path), fnd::deletingLastPathComponent(toPath))) {
        if (!eraseByPath(contents_, toPath)) eraseByPath(directories_, toPath);
    }
    if (delegate_) delegate_->contentsSourceMovedPath(*this, path, toPath);
}

void ContentsSource::handleMovePathFailedWithError(const fnd::Error& error, const std::string& fromPath,
                                                   const std::string& toPath) {
    if (delegate_) delegate_->contentsSourceMovePathFailed(*this, error, fromPath, toPath);
}

void ContentsSource::handleRemovedPath(const std::string& path) {
    // Files are tried before folders and at most one entry goes; the listing is updated before the
    // delegate is told, so the delegate sees the new state.
    if (!eraseByPath(contents_, path)) eraseByPath(directories_, path);
    if (delegate_) delegate_->contentsSourceRemovedPath(*this, path);
}

void ContentsSource::handleRemovePathFailedWithError(const fnd::Error& error) {
    if (delegate_) delegate_->contentsSourceRemovePathFailed(*this, error);
}

}  // namespace korvane
