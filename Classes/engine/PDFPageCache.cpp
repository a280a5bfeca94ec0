// The three per-page cache files of the text engine: page text, character boxes and link
// annotations. Numbers are little-endian, floats 32-bit IEEE, as the files were always written.
#include <fcntl.h>
#include <sys/stat.h>
#include <unicode/uchar.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <bit>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "core/PathUtils.h"
#include "engine/PDFData.h"
#include "engine/PDFPage.h"
#include "engine/PageTextFile.h"
#include "engine/ResourceCacheManager.h"
#include "engine/ResourceObject.h"
#include "fnd/Files.h"
#include "fnd/Log.h"
#include "fnd/Strings.h"

namespace korvane {

namespace {

constexpr std::size_t kHeaderSize = 24;
constexpr std::size_t kBoxRecordSize = 20;
constexpr std::size_t kAnnotationFixedSize = 28;
// Cache files larger than this are not ours.
constexpr std::uint64_t kMaxCacheFileBytes = std::uint64_t(256) << 20;

void putU32(fnd::Data& d, std::size_t at, std::uint32_t v) {
    d[at] = static_cast<std::uint8_t>(v);
    d[at + 1] = static_cast<std::uint8_t>(v >> 8);
    d[at + 2] = static_cast<std::uint8_t>(v >> 16);
    d[at + 3] = static_cast<std::uint8_t>(v >> 24);
}
void putF32(fnd::Data& d, std::size_t at, double v) {
    float f = static_cast<float>(v);
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    putU32(d, at, bits);
}
std::uint32_t getU32(const std::uint8_t* d) {
    return std::uint32_t(d[0]) | std::uint32_t(d[1]) << 8 | std::uint32_t(d[2]) << 16 | std::uint32_t(d[3]) << 24;
}
double getF32(const std::uint8_t* d) {
    std::uint32_t bits = getU32(d);
    float f;
    std::memcpy(&f, &bits, 4);
    return static_cast<double>(f);
}
std::uint32_t getU32(const fnd::Data& d, std::size_t at) { return getU32(d.data() + at); }
double getF32(const fnd::Data& d, std::size_t at) { return getF32(d.data() + at); }

void putHeader(fnd::Data& d, const gfx::Rect& crop, std::uint32_t count) {
    putU32(d, 0, 0);
    putF32(d, 4, crop.origin.x);
    putF32(d, 8, crop.origin.y);
    putF32(d, 12, crop.size.width);
    putF32(d, 16, crop.size.height);
    putU32(d, 20, count);
}

gfx::Rect getHeaderCrop(const fnd::Data& d) {
    return gfx::Rect(getF32(d, 4), getF32(d, 8), getF32(d, 12), getF32(d, 16));
}

// The URI part of an annotation record: the bytes, a zero byte, padding to a multiple of 4.
std::size_t paddedURISize(std::size_t length) { return (length + 4) & ~std::size_t(3); }

// The cache file of a page in a book's cache folder.
std::string cachePathIn(const std::string& cacheFolder, const char* folder, const char* file, int page) {
    return fnd::appendingPathComponent(fnd::appendingPathComponent(cacheFolder, folder), fnd::format(file, page));
}

std::optional<std::string> cachePath(const std::string& path, const char* folder, const char* file, int page) {
    if (page < 0) return std::nullopt;
    auto dir = getCacheDirectoryOfPath(path);
    if (!dir) return std::nullopt;
    return cachePathIn(*dir, folder, file, page);
}

bool writeWhole(const std::optional<std::string>& path, const void* bytes, std::size_t n) {
    if (!path) return false;
    std::string folder = fnd::deletingLastPathComponent(*path);
    if (!fnd::createDirectory(folder, true)) return false;
    // Cache files are made again when damaged: no waiting for the disk, the rename stays.
    return fnd::writeFileAtomically(*path, bytes, n, nullptr, 0644, fnd::Durability::Unsynced);
}

// The folder and file name of each kind of cache file, by page.
struct CacheKind {
    const char* folder;
    const char* file;
};
constexpr CacheKind kTextCache{"t", "t.%d"};
constexpr CacheKind kBoxCache{"tp", "p.%d"};
constexpr CacheKind kAnnotationCache{"a", "a.%d"};

}  // namespace

// ---- the page text file ----

namespace pagetext {

namespace {

// The folding of this process: the scheme and the Unicode version its case folding and
// combining classes come from.
std::uint32_t currentFolding() {
    UVersionInfo version;
    u_getUnicodeVersion(version);
    return kFoldingScheme << 24 | std::uint32_t(version[0]) << 16 | std::uint32_t(version[1]) << 8 | version[2];
}

void copyUnits(const std::uint8_t* from, std::size_t n, char16_t* to) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(to, from, n * 2);
    } else {
        for (std::size_t i = 0; i < n; ++i) to[i] = static_cast<char16_t>(from[2 * i] | from[2 * i + 1] << 8);
    }
}

void putUnits(std::u16string_view units, std::uint8_t* to) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(to, units.data(), units.size() * 2);
    } else {
        for (std::size_t i = 0; i < units.size(); ++i) {
            to[2 * i] = static_cast<std::uint8_t>(units[i]);
            to[2 * i + 1] = static_cast<std::uint8_t>(units[i] >> 8);
        }
    }
}

}  // namespace

std::optional<Layout> layoutOf(const fnd::Data& bytes) {
    if (bytes.size() < kHeaderSize || getU32(bytes, 0) != kMark || getU32(bytes, 12) != 0) return std::nullopt;
    const std::uint64_t length = getU32(bytes, 4);
    if (kHeaderSize + 4 * length != bytes.size()) return std::nullopt;
    return Layout{static_cast<std::size_t>(length), getU32(bytes, 8) == currentFolding()};
}

void copyText(const fnd::Data& bytes, const Layout& layout, char16_t* to) {
    copyUnits(bytes.data() + kHeaderSize, layout.length, to);
}

void copyFolded(const fnd::Data& bytes, const Layout& layout, char16_t* to) {
    copyUnits(bytes.data() + kHeaderSize + 2 * layout.length, layout.length, to);
}

fnd::Data encode(std::u16string_view text, std::u16string_view folded) {
    fnd::Data d(kHeaderSize + 4 * text.size());
    putU32(d, 0, kMark);
    putU32(d, 4, static_cast<std::uint32_t>(text.size()));
    putU32(d, 8, currentFolding());
    putU32(d, 12, 0);
    putUnits(text, d.data() + kHeaderSize);
    putUnits(folded.substr(0, text.size()), d.data() + kHeaderSize + 2 * text.size());
    return d;
}

}  // namespace pagetext

std::optional<std::string> PDFPage::getPageTextCachePath(const std::string& path, int page) {
    return cachePath(path, kTextCache.folder, kTextCache.file, page);
}

std::optional<std::string> PDFPage::getPageTextPropertyCachePath(const std::string& path, int page) {
    return cachePath(path, kBoxCache.folder, kBoxCache.file, page);
}

std::optional<std::string> PDFPage::getAnnotationCachePath(const std::string& path, int page) {
    return cachePath(path, kAnnotationCache.folder, kAnnotationCache.file, page);
}

namespace {

// What cacheFileValid needs of an open file's status.
fnd::FileAttributes attributesOfStat(const struct stat& st) {
    fnd::FileAttributes a;
    a.type = S_ISREG(st.st_mode) ? fnd::FileAttributes::Type::Regular : fnd::FileAttributes::Type::Other;
    a.size = static_cast<std::uint64_t>(st.st_size);
    a.modificationDate = fnd::Date::fromUnix(static_cast<double>(st.st_mtim.tv_sec) +
                                             static_cast<double>(st.st_mtim.tv_nsec) * 1e-9);
    return a;
}

// A cache file is valid when it is not older than the document nor than its version file (a
// missing version date counts as valid).
bool cacheFileValid(const std::optional<fnd::FileAttributes>& cache, const fnd::Date& documentDate,
                    const std::optional<fnd::Date>& versionDate) {
    if (!cache || cache->type != fnd::FileAttributes::Type::Regular) return false;
    if (documentDate > cache->modificationDate) return false;
    return !(versionDate && *versionDate > cache->modificationDate);
}

// ---- the text engine's revision ----

// Beside a book's text caches ("t" and "tp" in its cache folder): the revision of the extraction
// that made them, as decimal ASCII. Without it they are of a build from before revisions.
constexpr const char* kTextRevisionFile = "TEXT_REVISION.txt";
constexpr const char* kTextCacheFolders[] = {"t", "tp"};

// What this process knows of each book's revision, by its cache folder; a book is looked up
// once, and only a build brings it to this revision. A book once current stays so.
struct Revisions {
    std::mutex mutex;
    std::map<std::string, bool> current;
};

Revisions& revisions() {
    static auto* known = new Revisions;  // lives until exit: builds may run on other threads
    return *known;
}

std::string revisionFile(const std::string& cacheFolder) {
    return fnd::appendingPathComponent(cacheFolder, kTextRevisionFile);
}

bool storedRevisionIsCurrent(const std::string& cacheFolder) {
    auto bytes = fnd::readFile(revisionFile(cacheFolder), nullptr, 64);
    return bytes && fnd::trim(std::string(bytes->begin(), bytes->end())) == std::to_string(PDFPage::kTextRevision);
}

// Whether the book's text caches are of this revision; stale ones are never read.
bool textRevisionCurrent(const std::string& cacheFolder) {
    Revisions& known = revisions();
    {
        std::lock_guard lock(known.mutex);
        auto it = known.current.find(cacheFolder);
        if (it != known.current.end()) return it->second;
    }
    const bool current = storedRevisionIsCurrent(cacheFolder);
    std::lock_guard lock(known.mutex);
    // A build may have brought the book to the revision meanwhile: that stands.
    return known.current.emplace(cacheFolder, current).first->second;
}

bool textRevisionCurrentOfDocument(const std::string& path) {
    auto folder = getCacheDirectoryOfPath(path);
    return folder && textRevisionCurrent(*folder);
}

bool writeRevisionFile(const std::string& cacheFolder) {
    const std::string revision = std::to_string(PDFPage::kTextRevision);
    if (fnd::createDirectory(cacheFolder, true) && fnd::writeFileAtomically(revisionFile(cacheFolder), revision))
        return true;
    fnd::logLine("PDFPage: cannot record the text revision in " + cacheFolder);
    return false;
}

// Before a text or box file of the book is written, with the build lock held: text caches of
// another revision all go first, pages not read yet too, and the revision is recorded. False
// when they cannot go; then nothing may be written beside them.
bool bringTextCachesToRevision(const std::string& path) {
    auto folder = getCacheDirectoryOfPath(path);
    if (!folder) return false;
    if (textRevisionCurrent(*folder)) {
        // A cleared cache folder loses the record with the caches: the caches made since are ours.
        if (!fnd::fileExists(revisionFile(*folder))) writeRevisionFile(*folder);
        return true;
    }
    for (const char* name : kTextCacheFolders) {
        const std::string stale = fnd::appendingPathComponent(*folder, name);
        if (fnd::attributesOfItem(stale) && !fnd::removeItem(stale)) {
            fnd::logLine("PDFPage: cannot remove the old text caches in " + stale);
            return false;
        }
    }
    // Should the record fail, the caches still are right for this run; the next one makes them again.
    writeRevisionFile(*folder);
    std::lock_guard lock(revisions().mutex);
    revisions().current[*folder] = true;
    return true;
}

}  // namespace

void PDFPage::forgetTextRevisionsForTesting() {
    std::lock_guard lock(revisions().mutex);
    revisions().current.clear();
}

bool PDFPage::isCacheFileTemporary(const std::string& path) {
    const std::string name = fnd::lastPathComponent(path);
    const auto target = fnd::atomicWriteTarget(name);
    if (!target) return false;
    if (*target == kTextRevisionFile) return true;
    const std::string folder = fnd::lastPathComponent(fnd::deletingLastPathComponent(path));
    for (const CacheKind& kind : {kTextCache, kBoxCache, kAnnotationCache}) {
        // "<letter>.<page>" in the kind's folder
        const std::string_view file = kind.file;
        const std::string_view prefix = file.substr(0, file.find('%'));
        if (folder != kind.folder || !target->starts_with(prefix) || target->size() == prefix.size()) continue;
        const std::string_view page = target->substr(prefix.size());
        return std::all_of(page.begin(), page.end(), [](char c) { return c >= '0' && c <= '9'; });
    }
    return false;
}

bool PDFPage::isCacheNewer(const std::optional<std::string>& cachePath, const std::string& pdfPath,
                           const std::optional<fnd::Date>& versionDate) {
    if (!cachePath) return false;
    auto cache = fnd::attributesOfItem(*cachePath, true);
    if (!cache) return false;
    auto pdf = fnd::attributesOfItem(pdfPath, true);
    return pdf && cacheFileValid(cache, pdf->modificationDate, versionDate);
}

bool PDFPage::readValidPageText(const std::string& cacheFolder, int page, const fnd::Date& documentDate,
                                fnd::Data& bytes) {
    if (page < 0 || !textRevisionCurrent(cacheFolder)) return false;
    const std::string file = cachePathIn(cacheFolder, kTextCache.folder, kTextCache.file, page);
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    // The dates of the open file, and its bytes in one read into the buffer kept.
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 &&
              cacheFileValid(attributesOfStat(st), documentDate, getPageTextCacheVersionDate()) &&
              static_cast<std::uint64_t>(st.st_size) <= kMaxCacheFileBytes;
    std::size_t got = 0;
    if (ok) {
        bytes.resize(static_cast<std::size_t>(st.st_size));
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        // Shorter than its status said: what was read, which its header tells from the whole.
        bytes.resize(got);
    }
    ::close(fd);
    return ok;
}

bool PDFPage::pageTextCacheExists(const std::string& path, int page) {
    return textRevisionCurrentOfDocument(path) &&
           isCacheNewer(getPageTextCachePath(path, page), path, getPageTextCacheVersionDate()) &&
           isCacheNewer(getPageTextPropertyCachePath(path, page), path, getPageTextPropertyCacheVersionDate());
}

bool PDFPage::annotationCacheExists(const std::string& path, int page) {
    return isCacheNewer(getAnnotationCachePath(path, page), path, getAnnotationCacheVersionDate());
}

// ---- build runs ----

struct PDFPage::BuildRun::State {
    std::string path;
    int holders = 0;
    std::shared_ptr<PDFData> data;
    std::optional<ResourceObject> file;  // the file's facts when data was made
    // Fonts by the identity of their dictionaries; the handle keeps the identity valid.
    std::map<const void*, std::pair<pdf::Dictionary, std::shared_ptr<PDFFont>>> fonts;
    ScanBuffers scan;
};

namespace {

// Fonts kept by one run at most; beyond it the run starts over (hostile documents).
constexpr std::size_t kMaxRunFonts = 4096;

// The runs that are on, by their document's key; guarded by the build lock.
std::map<std::string, std::shared_ptr<PDFPage::BuildRun::State>>& runs() {
    static auto* table = new std::map<std::string, std::shared_ptr<PDFPage::BuildRun::State>>;  // lives until exit
    return *table;
}

}  // namespace

PDFPage::BuildRun::BuildRun(const std::string& path) : key_(ResourceCacheManager::normalizePath(path)) {
    std::lock_guard lock(buildLock());
    auto& state = runs()[key_];
    if (!state) {
        state = std::make_shared<State>();
        state->path = path;
    }
    ++state->holders;
}

PDFPage::BuildRun::~BuildRun() {
    std::lock_guard lock(buildLock());
    auto it = runs().find(key_);
    if (it != runs().end() && --it->second->holders <= 0) runs().erase(it);
}

std::shared_ptr<PDFPage::BuildRun::State> PDFPage::currentRun(const std::string& path) {
    auto it = runs().find(ResourceCacheManager::normalizePath(path));
    return it == runs().end() ? nullptr : it->second;
}

std::shared_ptr<PDFData> PDFPage::runDocument(BuildRun::State& run) {
    if (run.data && run.file && run.file->isValidForFile(run.path)) return run.data;
    run.fonts.clear();
    run.file = ResourceObject::forFile(run.path);
    run.data = std::make_shared<PDFData>(run.path);
    return run.data;
}

PDFPage::ScanBuffers* PDFPage::scanBuffers() { return run_ ? &run_->scan : nullptr; }

std::shared_ptr<PDFFont> PDFPage::makeFont(const pdf::Dictionary& dict) {
    if (run_) {
        auto it = run_->fonts.find(dict.identity());
        if (it != run_->fonts.end()) return it->second.second;
    }
    auto font = std::make_shared<PDFFont>();
    font->initWithDict(dict);
    if (run_ && dict.identity()) {
        if (run_->fonts.size() >= kMaxRunFonts) run_->fonts.clear();
        run_->fonts.emplace(dict.identity(), std::make_pair(dict, font));
    }
    return font;
}

// ---- builds ----

bool PDFPage::generatePageTextCache() {
    std::lock_guard lock(buildLock());
    run_ = currentRun(path_);
    bool ok = false;
    if (parsePage(page_, kParseFonts)) {
        if (pageTextCacheExists(path_, page_)) {
            ok = true;  // built by another thread meanwhile
        } else {
            ok = scanPageContent(page_) && savePageTextCache() && savePageTextPropertyCache();
        }
    }
    releaseFont();
    releaseStacks();
    closeDocument();
    run_.reset();
    return ok;
}

bool PDFPage::generateAnnotationCache() {
    std::lock_guard lock(buildLock());
    run_ = currentRun(path_);
    bool ok = false;
    if (parsePage(page_, kParseAnnotations)) {
        ok = annotationCacheExists(path_, page_) || saveAnnotationCache();
    }
    closeDocument();
    run_.reset();
    return ok;
}

// ---- writing ----

bool PDFPage::savePageTextCache() {
    if (!bringTextCachesToRevision(path_)) return false;
    // A surrogate without its pair is no character: it reads as U+FFFD, as it did from UTF-8.
    std::u16string text = text_;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] < 0xD800 || text[i] > 0xDFFF) continue;
        if (text[i] <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) ++i;
        else text[i] = u'\uFFFD';
    }
    const fnd::Data d = pagetext::encode(text, foldedForSearch(text));
    return writeWhole(getPageTextCachePath(path_, page_), d.data(), d.size());
}

bool PDFPage::savePageTextPropertyCache() {
    if (!bringTextCachesToRevision(path_)) return false;
    const std::size_t count = textProperties_.size();
    fnd::Data d(kHeaderSize + kBoxRecordSize * count);
    putHeader(d, cropBox_, static_cast<std::uint32_t>(count));
    std::size_t at = kHeaderSize;
    for (const PDFTextProperty& p : textProperties_) {
        putF32(d, at, p.pos().x);
        putF32(d, at + 4, p.pos().y);
        putF32(d, at + 8, p.size().width);
        putF32(d, at + 12, p.size().height);
        putU32(d, at + 16, p.vertical() ? 1 : 0);
        at += kBoxRecordSize;
    }
    return writeWhole(getPageTextPropertyCachePath(path_, page_), d.data(), d.size());
}

bool PDFPage::saveAnnotationCache() {
    std::size_t total = kHeaderSize;
    for (const auto& a : annotations_) {
        const auto& uri = a->action() ? a->action()->URI() : std::nullopt;
        total += kAnnotationFixedSize + paddedURISize(uri ? uri->size() : 0);
    }
    fnd::Data d(total, 0);
    putHeader(d, cropBox_, static_cast<std::uint32_t>(annotations_.size()));
    std::size_t at = kHeaderSize;
    for (const auto& a : annotations_) {
        const auto& action = a->action();
        std::string uri = action && action->URI() ? *action->URI() : std::string();
        gfx::Rect r = a->rect();
        putU32(d, at, static_cast<std::uint32_t>(a->type()));
        putF32(d, at + 4, r.origin.x);
        putF32(d, at + 8, r.origin.y);
        putF32(d, at + 12, r.size.width);
        putF32(d, at + 16, r.size.height);
        putU32(d, at + 20, static_cast<std::uint32_t>(action ? action->pageNumber() : 0));
        putU32(d, at + 24, static_cast<std::uint32_t>(uri.size()));
        std::memcpy(d.data() + at + kAnnotationFixedSize, uri.data(), uri.size());
        at += kAnnotationFixedSize + paddedURISize(uri.size());
    }
    return writeWhole(getAnnotationCachePath(path_, page_), d.data(), d.size());
}

// ---- reading ----

PDFPage::Load PDFPage::readPageText() {
    auto path = getPageTextCachePath(path_, page_);
    if (!path || !textRevisionCurrentOfDocument(path_)) return Load::Missing;
    auto bytes = fnd::readFile(*path, nullptr, kMaxCacheFileBytes);
    if (!bytes) return fnd::fileExists(*path) ? Load::Damaged : Load::Missing;
    const auto layout = pagetext::layoutOf(*bytes);
    if (!layout) return Load::Damaged;
    text_.resize(layout->length);
    pagetext::copyText(*bytes, *layout, text_.data());
    return Load::Ok;
}

PDFPage::Load PDFPage::readPageTextProperties() {
    auto path = getPageTextPropertyCachePath(path_, page_);
    if (!path || !textRevisionCurrentOfDocument(path_)) return Load::Missing;
    auto bytes = fnd::readFile(*path, nullptr, kMaxCacheFileBytes);
    if (!bytes) return fnd::fileExists(*path) ? Load::Damaged : Load::Missing;
    const fnd::Data& d = *bytes;
    if (d.size() < kHeaderSize) return Load::Damaged;
    const std::uint64_t count = getU32(d, 20);
    // The count must describe the file exactly; anything else is a damaged file.
    if (kHeaderSize + count * kBoxRecordSize != d.size()) return Load::Damaged;
    cropBox_ = getHeaderCrop(d);
    textProperties_.clear();
    textProperties_.reserve(static_cast<std::size_t>(count));
    for (std::size_t at = kHeaderSize; at + kBoxRecordSize <= d.size(); at += kBoxRecordSize) {
        textProperties_.emplace_back(gfx::Point(getF32(d, at), getF32(d, at + 4)),
                                     gfx::Size(getF32(d, at + 8), getF32(d, at + 12)), (getU32(d, at + 16) & 1) != 0);
    }
    return Load::Ok;
}

bool PDFPage::readMatchBoxes(std::vector<PDFSearchResult>& results, const fnd::Date& documentDate,
                             const std::string& cacheFolder, std::vector<std::uint8_t>& records) {
    if (page_ < 0 || !textRevisionCurrent(cacheFolder)) return false;
    const std::string path = cachePathIn(cacheFolder, kBoxCache.folder, kBoxCache.file, page_);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    auto readAt = [fd](std::uint8_t* d, std::size_t n, std::uint64_t at) {
        return n == 0 || ::pread(fd, d, n, static_cast<off_t>(at)) == static_cast<ssize_t>(n);
    };
    struct stat st {};
    // The dates of the open file itself; its size tells the records' count, which the header must
    // say too, as a whole read wants it.
    bool ok = ::fstat(fd, &st) == 0 &&
              cacheFileValid(attributesOfStat(st), documentDate, getPageTextPropertyCacheVersionDate()) &&
              static_cast<std::uint64_t>(st.st_size) >= kHeaderSize &&
              (static_cast<std::uint64_t>(st.st_size) - kHeaderSize) % kBoxRecordSize == 0;
    const std::uint64_t count = ok ? (static_cast<std::uint64_t>(st.st_size) - kHeaderSize) / kBoxRecordSize : 0;
    // The stored records of each result as the file's bytes: [from, to).
    const auto stored = [count](const PDFSearchResult& r) {
        const std::uint64_t from = std::min<std::uint64_t>(static_cast<std::uint64_t>(std::max(r.location, 0)), count);
        const std::uint64_t to = std::min(count, from + static_cast<std::uint64_t>(std::max(r.length, 0)));
        return std::make_pair(kHeaderSize + from * kBoxRecordSize, kHeaderSize + to * kBoxRecordSize);
    };
    // A read costs about as much as copying tens of kilobytes more: results this near one another
    // (they come in the order of the text), and the header, are read in one go. Bounded, so that
    // the buffer kept stays small beside a huge page's file.
    constexpr std::uint64_t kNear = 32 << 10;
    constexpr std::uint64_t kMostRead = 1 << 20;
    fnd::Data header(kHeaderSize);
    bool haveHeader = false;
    std::uint64_t readFrom = 0, readTo = 0;  // the bytes of the file in `records`
    for (std::size_t r = 0; ok && r < results.size(); ++r) {
        PDFSearchResult& result = results[r];
        const auto [from, to] = stored(result);
        if (from < readFrom || to > readTo) {
            readFrom = !haveHeader && from <= kNear ? 0 : from;
            readTo = to;
            for (std::size_t k = r + 1; k < results.size(); ++k) {
                const auto [nextFrom, nextTo] = stored(results[k]);
                if (nextFrom < readTo || nextFrom - readTo > kNear || nextTo - readFrom > kMostRead) break;
                readTo = std::max(readTo, nextTo);
            }
            const std::size_t bytes = static_cast<std::size_t>(readTo - readFrom);
            // Grown only: its bytes are filled by the read.
            if (records.size() < bytes) records.resize(bytes);
            ok = readAt(records.data(), bytes, readFrom);
            if (ok && readFrom == 0) {
                std::memcpy(header.data(), records.data(), kHeaderSize);
                haveHeader = true;
            }
        }
        result.rects.clear();
        result.rects.reserve(static_cast<std::size_t>(std::max(result.length, 0)));
        for (std::size_t at = static_cast<std::size_t>(from - readFrom), end = static_cast<std::size_t>(to - readFrom);
             ok && at < end; at += kBoxRecordSize) {
            const std::uint8_t* record = records.data() + at;
            result.rects.emplace_back(gfx::Point(getF32(record), getF32(record + 4)),
                                      gfx::Size(getF32(record + 8), getF32(record + 12)), (getU32(record + 16) & 1) != 0);
        }
        // Characters past the boxes get the stand-in a whole read gives them.
        while (ok && result.rects.size() < static_cast<std::size_t>(std::max(result.length, 0)))
            result.rects.emplace_back(gfx::Point(0, 0), gfx::Size(10, 10), false);
    }
    if (ok && !haveHeader) ok = readAt(header.data(), kHeaderSize, 0);
    ok = ok && getU32(header, 20) == count;
    ::close(fd);
    if (ok) cropBox_ = getHeaderCrop(header);
    return ok;
}

PDFPage::Load PDFPage::readAnnotations() {
    auto path = getAnnotationCachePath(path_, page_);
    if (!path) return Load::Missing;
    auto bytes = fnd::readFile(*path, nullptr, kMaxCacheFileBytes);
    if (!bytes) return fnd::fileExists(*path) ? Load::Damaged : Load::Missing;
    const fnd::Data& d = *bytes;
    if (d.size() < kHeaderSize) return Load::Damaged;
    const std::uint32_t count = getU32(d, 20);
    std::vector<std::shared_ptr<PDFLinkAnnotation>> list;
    std::size_t at = kHeaderSize;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (d.size() - at < kAnnotationFixedSize) return Load::Damaged;
        const std::uint64_t length = getU32(d, at + 24);
        if (length > d.size()) return Load::Damaged;
        const std::size_t recordSize = kAnnotationFixedSize + paddedURISize(static_cast<std::size_t>(length));
        if (d.size() - at < recordSize) return Load::Damaged;
        auto a = std::make_shared<PDFLinkAnnotation>();
        a->setType(0);
        a->setRect(gfx::Rect(getF32(d, at + 4), getF32(d, at + 8), getF32(d, at + 12), getF32(d, at + 16)));
        auto action = std::make_shared<PDFAction>();
        action->setPageNumber(static_cast<std::int32_t>(getU32(d, at + 20)));
        std::string uri(reinterpret_cast<const char*>(d.data() + at + kAnnotationFixedSize), static_cast<std::size_t>(length));
        uri = uri.substr(0, uri.find('\0'));
        bool ascii = std::all_of(uri.begin(), uri.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        if (!uri.empty() && ascii) action->setURI(std::move(uri));
        a->setAction(std::move(action));
        list.push_back(std::move(a));
        at += recordSize;
    }
    if (at != d.size()) return Load::Damaged;
    cropBox_ = getHeaderCrop(d);
    annotations_ = std::move(list);
    return Load::Ok;
}

bool PDFPage::loadPageTextFromCache() { return readPageText() == Load::Ok; }
bool PDFPage::loadPageTextPropertyFromCache() { return readPageTextProperties() == Load::Ok; }
bool PDFPage::loadAnnotationFromCache() { return readAnnotations() == Load::Ok; }

bool PDFPage::loadIfNotLoaded(bool& loaded, bool (PDFPage::*valid)() const, bool (PDFPage::*build)(),
                              Load (PDFPage::*read)(), const std::vector<std::optional<std::string>>& files) {
    if (loaded) return true;
    if (!(this->*valid)()) (this->*build)();
    Load result = (this->*read)();
    if (result == Load::Damaged) {
        // A damaged cache counts as missing: drop the family's files and build them again.
        fnd::logLine("PDFPage: damaged text cache of page " + std::to_string(page_) + " rebuilt");
        for (const auto& f : files)
            if (f) fnd::removeItem(*f);
        (this->*build)();
        result = (this->*read)();
    }
    loaded = true;
    return result == Load::Ok;
}

bool PDFPage::loadPageTextFromCacheIfNotLoaded() {
    return loadIfNotLoaded(loadedPageText_, &PDFPage::textCachesValid, &PDFPage::generatePageTextCache,
                           &PDFPage::readPageText,
                           {getPageTextCachePath(path_, page_), getPageTextPropertyCachePath(path_, page_)});
}

bool PDFPage::loadPageTextPropertyFromCacheIfNotLoaded() {
    return loadIfNotLoaded(loadedPageTextProperty_, &PDFPage::textCachesValid, &PDFPage::generatePageTextCache,
                           &PDFPage::readPageTextProperties,
                           {getPageTextCachePath(path_, page_), getPageTextPropertyCachePath(path_, page_)});
}

bool PDFPage::loadAnnotationFromCacheIfNotLoaded() {
    return loadIfNotLoaded(loadedAnnotation_, &PDFPage::annotationCacheValid, &PDFPage::generateAnnotationCache,
                           &PDFPage::readAnnotations, {getAnnotationCachePath(path_, page_)});
}

}  // namespace korvane
