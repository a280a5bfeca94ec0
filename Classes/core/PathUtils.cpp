/*
 * Builds and checks the application's file paths: the Documents, Inbox and Caches folders that
 * initGlobalPaths fixes once under the home directory, paths made relative to them, each
 * document's cache and contents-info folders, file-name checks, numbered unique names, plain file
 * operations and the modification dates of the cache-version files. initGlobalPaths has to run
 * before any getter, since every getter reads the one process-wide GlobalPaths it fills. Three of
 * the version dates are read from disk once and then kept under their own mutex, so any thread may
 * ask for them; resetCachedVersionDatesForTesting makes the next call read again.
 */
#include "core/PathUtils.h"

#include <filesystem>
#include <mutex>

#include "core/DeviceUtils.h"
#include "core/StringUtils.h"
#include "fnd/Bundle.h"
#include "fnd/Files.h"
#include "fnd/Localization.h"
#include "fnd/Log.h"
#include "fnd/Process.h"
#include "fnd/Strings.h"
#include "gfx/NamedImages.h"

namespace korvane {

namespace {

struct GlobalPaths {
    std::string documents;
    std::string inbox;
    std::string caches;
    std::set<std::string> imageExtensions;
};

GlobalPaths& globals() {
    // Never destroyed: page loads still running on their threads at exit read the paths.
    static auto* g = new GlobalPaths;
    return *g;
}

// Returns what follows the range where the base occurs in path, compared without case; that range
// need not sit at the start of path. With base "/h/Documents" and path "/h/Documents/a/b.pdf" the
// result is "/a/b.pdf".
std::optional<std::string> relativeTo(std::string_view path, const std::string& base) {
    std::string trimmed = base;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    auto range = rangeOfStringIgnoringCase(path, trimmed);
    if (!range) return std::nullopt;
    return std::string(path.substr(range->first + range->second));
}

std::optional<fnd::Date> modificationDate(const std::string& path) {
    auto attrs = fnd::attributesOfItem(path, true);
    if (!attrs) return std::nullopt;
    return attrs->modificationDate;
}

// The loaded flag tells "not read yet" apart from "read, file missing", so a missing file is
// cached as none and not looked up again.
struct CachedDate {
    std::mutex mutex;
    bool loaded = false;
    std::optional<fnd::Date> value;
};
CachedDate gPageTextDate, gPageTextPropertyDate, gAnnotationDate;

// Check and load happen under the lock, so concurrent first callers read the file only once.
std::optional<fnd::Date> cachedDate(CachedDate& c, const char* file) {
    std::lock_guard lock(c.mutex);
    if (!c.loaded) {
        c.value = modificationDate(homePath(file));
        c.loaded = true;
    }
    return c.value;
}

}  // namespace

std::string homePath(std::string_view relative) {
    return fnd::appendingPathComponent(fnd::homeDirectory(), relative);
}

void initGlobalPaths() {
    GlobalPaths& g = globals();
    g.documents = homePath("Documents");
    g.inbox = fnd::appendingPathComponent(g.documents, "Inbox");
    // Unlike documents and inbox, caches ends in "/"; relativeTo trims it again.
    g.caches = homePath("Library/Caches") + "/";
    // Stored in lower case; isImageFile lowercases its argument before the lookup.
    g.imageExtensions = {"tiff", "tif", "jpg", "jpeg", "gif", "png", "bmp", "bmpf", "ico", "cur", "xbm"};
}

const std::string& getDocumentsPath() { return globals().documents; }
const std::string& getInboxPath() { return globals().inbox; }
const std::string& getCachesPath() { return globals().caches; }
const std::set<std::string>& getImageExtensions() { return globals().imageExtensions; }

std::optional<std::string> getPathRelativeToDocuments(std::string_view path) {
    return relativeTo(path, getDocumentsPath());
}

std::optional<std::string> getPathRelativeToCaches(std::string_view path) {
    return relativeTo(path, getCachesPath());
}

std::optional<std::string> getCacheDirectoryOfPath(std::string_view path) {
    auto rel = getPathRelativeToDocuments(path);
    if (!rel) return std::nullopt;
    return fnd::appendingPathComponent(getCachesPath(), *rel);
}

std::string getContentsInfoPath(std::string_view relativePath) {
    return fnd::appendingPathComponent(homePath(kContentsInfoFolder), relativePath);
}

// Resolves symbolic links in both Documents and path (the tail of path need not exist), then
// spells the result with the unresolved Documents prefix: Documents "/h/Documents" resolving to
// "/x/Documents" turns "/x/Documents/a.pdf" into "/h/Documents/a.pdf". Any failure to resolve
// gives none.
std::optional<std::string> getResolvedDocumentsPath(const std::string& path) {
    std::error_code ec;
    const std::string root = std::filesystem::canonical(getDocumentsPath(), ec).string();
    if (ec) return std::nullopt;
    const std::string real = fnd::standardizingPath(std::filesystem::weakly_canonical(path, ec).string());
    if (ec) return std::nullopt;
    if (real == root) return getDocumentsPath();
    // The "/" after root keeps a sibling such as "/x/Documents2" from counting as inside.
    if (!fnd::hasPrefix(real, root + "/")) return std::nullopt;
    return getDocumentsPath() + real.substr(root.size());
}

std::optional<std::string> getNoteFilePath(std::string_view documentPath, int page) {
    // A negative page has no note file.
    if (page < 0) return std::nullopt;
    auto rel = getPathRelativeToDocuments(documentPath);
    if (!rel) return std::nullopt;
    return fnd::appendingPathComponent(getContentsInfoPath(*rel), fnd::format(kNoteFileFormat, page));
}

std::string getTitleFromPath(std::string_view path) {
    return fnd::deletingPathExtension(fnd::lastPathComponent(path));
}

std::string getFolderDisplayName(std::string_view folderPath) {
    if (isEqualToPath(folderPath, getDocumentsPath()) || folderPath == "/") return kLibraryRootDisplayName;
    return fnd::lastPathComponent(folderPath);
}

std::optional<std::string> getBundleResourcePath(std::string_view fileName) {
    std::string last = fnd::lastPathComponent(fileName);
    return fnd::Bundle::main().pathForResource(fnd::deletingPathExtension(last), fnd::pathExtension(last));
}

// The folder's own cached icon, under its scale-2 name on a scale-2 screen, is preferred;
// otherwise the bundle's icon.
std::optional<std::string> getBookshelfIconPath(std::string_view folderPath) {
    if (auto cacheDir = getCacheDirectoryOfPath(folderPath)) {
        std::string name = kBookshelfIconName;
        if (getScreenScale() == 2.0) name = stringByAppending2x(name);
        std::string candidate = fnd::appendingPathComponent(*cacheDir, name);
        if (fileExistsAtPath(candidate)) return candidate;
    }
    return getBundleResourcePath(kBookshelfIconName);
}

bool isSupportedDocumentFile(std::string_view fileName) {
    // Dot files are refused; the extension is matched without case.
    if (fileName.empty() || fileName.front() == '.') return false;
    std::string ext = fnd::toLower(fnd::pathExtension(fileName));
    return ext == "pdf" || ext == "zip" || ext == "cbz" || ext == "rar" || ext == "cbr";
}

bool isImageFile(std::string_view extension) {
    return getImageExtensions().count(fnd::toLower(extension)) > 0;
}

bool isPDFFile(std::string_view path) { return fnd::equalsIgnoringCase(fnd::pathExtension(path), "pdf"); }

// Gives the localized reason for refusing the name, or none when it is acceptable. Lengths are
// counted in bytes, not characters.
std::optional<std::string> fileNameRefusal(std::string_view name) {
    constexpr std::size_t kMaxNameBytes = 255;  // NAME_MAX of the file systems we run on
    if (name.empty()) return fnd::L("The name is empty.");
    if (name == "." || name == "..") return fnd::L("\u201c.\u201d and \u201c..\u201d cannot be used as names.");
    if (name.size() > kMaxNameBytes) return fnd::L("The name is too long.");
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (c == '/' || c == ':') return fnd::L("A name cannot contain \u201c/\u201d or \u201c:\u201d.");
        bool control = c < 0x20 || c == 0x7f;
        // C1 controls, U+0080 to U+009F, are 0xC2 0x80..0x9F in UTF-8.
        if (c == 0xc2 && i + 1 < name.size()) {
            const auto next = static_cast<unsigned char>(name[i + 1]);
            control = control || (next >= 0x80 && next <= 0x9f);
        }
        if (control) return fnd::L("A name cannot contain control characters.");
    }
    return std::nullopt;
}

bool isValidFileName(std::string_view name) { return !fileNameRefusal(name); }

std::optional<std::string> pathForFileNameInFolder(std::string_view folder, std::string_view name) {
    if (!isValidFileName(name) || folder.empty()) return std::nullopt;
    std::string path = fnd::appendingPathComponent(folder, name);
    std::string_view parent = folder;
    while (parent.size() > 1 && parent.back() == '/') parent.remove_suffix(1);
    // The path is accepted only when it splits back into exactly this folder (trailing slashes
    // ignored) and this name; any change the join made gives none.
    if (fnd::deletingLastPathComponent(path) != parent || fnd::lastPathComponent(path) != name) return std::nullopt;
    return path;
}

bool isDirectoryAtPath(const std::string& path) {
    bool dir = false;
    return fnd::fileExists(path, &dir) && dir;
}

bool fileExistsAtPath(const std::string& path) { return fnd::fileExists(path); }

void createDirectoryIfMissing(const std::string& path) {
    if (!fnd::fileExists(path)) fnd::createDirectory(path, true);
}

std::uint64_t getFileSize(const std::string& path) {
    auto attrs = fnd::attributesOfItem(path);
    // A missing or unreadable file reads as 0 bytes, the same as an empty one.
    return attrs ? attrs->size : 0;
}

// A missing a is never newer; a missing or unreadable b makes any a with a date newer.
bool isFileNewerThan(const std::string& a, const std::string& b) {
    auto da = modificationDate(a);
    if (!da) return false;
    auto db = modificationDate(b);
    if (!db) return true;
    return *da > *db;
}

// Cuts the name so name plus suffix fit in kMaxFileNameBytes, keeping the whole suffix. When the
// suffix alone reaches the limit nothing is cut. With an 8-byte suffix such as " - 2.pdf" the name
// keeps kMaxFileNameBytes minus 8 bytes, fewer if that cut lands inside a multibyte UTF-8
// character.
std::string nameWithSuffixFitting(const std::string& name, const std::string& suffix) {
    if (name.size() + suffix.size() <= kMaxFileNameBytes || suffix.size() >= kMaxFileNameBytes) return name + suffix;
    size_t keep = kMaxFileNameBytes - suffix.size();
    // Back to the first byte of a character.
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xc0) == 0x80) --keep;
    return name.substr(0, keep) + suffix;
}

// "/f/Report.pdf" with n 2 gives "/f/Report - 2.pdf"; without an extension, "/f/Report - 2".
std::string numberedFilePath(const std::string& path, int n) {
    const std::string folder = fnd::deletingLastPathComponent(path);
    const std::string name = fnd::lastPathComponent(path);
    const std::string ext = fnd::pathExtension(name);
    const std::string stem = fnd::deletingPathExtension(name);
    std::string suffix = fnd::format(" - %d", n);
    if (!ext.empty()) suffix += "." + ext;
    return fnd::appendingPathComponent(folder, nameWithSuffixFitting(stem, suffix));
}

// Tries " - 1", " - 2" and so on until a path is free.
std::string makeUniqueFilePath(const std::string& path) {
    if (!fnd::fileExists(path)) return path;
    for (int n = 1;; ++n) {
        std::string candidate = numberedFilePath(path, n);
        if (!fnd::fileExists(candidate)) return candidate;
    }
}

// Numbers differently from makeUniqueFilePath ("-1", no spaces, no length fitting): "/f/a.pdf"
// taken becomes "/f/a-1.pdf". Returns the path copied to, or none when the copy fails.
std::optional<std::string> copyFileToUniquePath(const std::string& source, const std::string& destination) {
    std::string target = destination;
    if (fnd::fileExists(target)) {
        const std::string stem = fnd::deletingPathExtension(destination);
        const std::string ext = fnd::pathExtension(destination);
        for (int n = 1;; ++n) {
            target = stem + fnd::format("-%d", n);
            if (!ext.empty()) target += "." + ext;
            if (!fnd::fileExists(target)) break;
        }
    }
    if (!fnd::copyItem(source, target)) return std::nullopt;
    return target;
}

// False when the source is missing or the destination exists without overwrite. With overwrite the
// destination is removed first, so a copy that then fails leaves no destination.
bool copyFileReplacing(const std::string& source, const std::string& destination, bool overwrite) {
    if (!fnd::fileExists(source)) return false;
    if (fnd::fileExists(destination)) {
        if (!overwrite) return false;
        if (!fnd::removeItem(destination)) return false;
    }
    return fnd::copyItem(source, destination);
}

std::uint64_t getFreeMemory() {
    auto bytes = fnd::freeMemoryBytes();
    // Failure is logged and reads as 0 free bytes.
    if (!bytes) {
        fnd::logLine("Failed to fetch vm statistics");
        return 0;
    }
    return *bytes;
}

gfx::ImagePtr loadImageNamed(std::string_view name) { return gfx::imageNamed(name); }

// Unlike the three below, read from disk on every call.
std::optional<fnd::Date> getCacheVersionDate() { return modificationDate(homePath(kCacheVersionFile)); }

std::optional<fnd::Date> getPageTextCacheVersionDate() {
    return cachedDate(gPageTextDate, kPageTextCacheVersionFile);
}

std::optional<fnd::Date> getPageTextPropertyCacheVersionDate() {
    return cachedDate(gPageTextPropertyDate, kPageTextPropertyCacheVersionFile);
}

std::optional<fnd::Date> getAnnotationCacheVersionDate() {
    return cachedDate(gAnnotationDate, kAnnotationCacheVersionFile);
}

void resetCachedVersionDatesForTesting() {
    // Only the flags are reset; each value is overwritten by the next read.
    for (CachedDate* c : {&gPageTextDate, &gPageTextPropertyDate, &gAnnotationDate}) {
        std::lock_guard lock(c->mutex);
        c->loaded = false;
    }
}

}  // namespace korvane
