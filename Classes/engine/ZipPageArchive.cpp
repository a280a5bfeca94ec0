/*
 * Reads ZIP archives through minizip as a sorted list of page images; it can also unpack a whole
 * archive to a folder or write a new deflated one. Opening installs a read-only I/O layer
 * (BufferedFile over pread) and hands its pointer back through the opaque field, so stored pages
 * can later be read straight from its descriptor. Listing walks the central directory once, keeps
 * non-empty page-named entries with their directory positions, and stable-sorts them.
 * ZipFileWithIndex jumps to a remembered position, checks the name there, vets flags, method and
 * sizes, then reads by one pread plus CRC or through minizip's inflate. Reader and writer handles
 * are separate fields, each closed by its own call.
 */
#include "engine/ZipPageArchive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unzip.h>
#include <zip.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <limits>
#include <new>

#include "core/WorkTally.h"
#include "engine/ArchivePageNames.h"
#include "fnd/Files.h"
#include "fnd/Strings.h"

namespace korvane {

namespace {

// Largest piece asked of unzReadCurrentFile at once; its count is passed as unsigned, which 64 KB
// fits.
constexpr std::size_t kReadChunk = 64 * 1024;

// Deflate cannot expand data by more than about 1032:1; a declared size beyond that is a lie.
constexpr std::uint64_t kMaxDeflateRatio = 1100;

// minizip reads the central directory a few bytes at a time; through stdio that is one locked
// fread per field. This reader keeps its own block buffer over pread instead. (No memory
// mapping: a file truncated under a mapping would kill the process.)
struct BufferedFile {
    // Size of the block buffer; a read asking at least this much bypasses the buffer entirely.
    static constexpr std::size_t kBlock = 64 * 1024;
    // Descriptor the block and every direct page read come from.
    int fd = -1;
    // The offset minizip believes it is at; seeks change only this.
    std::uint64_t pos = 0;
    // File offset of block[0]; with blockLength it says which file bytes the buffer holds, so a
    // seek inside that range needs no new read.
    std::uint64_t blockStart = 0;
    std::size_t blockLength = 0;
    // Last errno from a failed pread, reported through errorBuffered.
    int error = 0;
    unsigned char block[kBlock];
};

// Retries only when a signal interrupts the call; a short count is returned as is, so callers
// compare it with what they wanted.
ssize_t preadAll(int fd, void* to, std::size_t n, std::uint64_t at) {
    for (;;) {
        ssize_t got = ::pread(fd, to, n, static_cast<off_t>(at));
        if (got >= 0 || errno != EINTR) return got;
    }
}

// Refuses every mode but plain read, so nothing can be written through this layer.
voidpf ZCALLBACK openBuffered(voidpf opened, const void* filename, int mode) {
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) return nullptr;
    int fd = ::open(static_cast<const char*>(filename), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    // Allocation failure returns null, which minizip takes as a failed open; the descriptor is
    // closed first so it does not stay open.
    auto* f = new (std::nothrow) BufferedFile;
    if (!f) {
        ::close(fd);
        return nullptr;
    }
    f->fd = fd;
    // The archive keeps the file to read stored entries straight from it.
    if (opened) *static_cast<BufferedFile**>(opened) = f;
    return f;
}

// Copies from the block while pos lies inside it, otherwise reads a large remainder directly or
// refills the block at pos and loops. Fewer bytes than asked come back at end of file or on error.
// Example: block holds 0..65535, pos 65530, size 10: six bytes come from the block, then pos 65536
// is outside it, four bytes remain, so the block is refilled from 65536 and the last four copied.
uLong ZCALLBACK readBuffered(voidpf, voidpf stream, void* buf, uLong size) {
    auto* f = static_cast<BufferedFile*>(stream);
    auto* out = static_cast<unsigned char*>(buf);
    uLong done = 0;
    while (done < size) {
        if (f->pos >= f->blockStart && f->pos < f->blockStart + f->blockLength) {
            std::size_t off = static_cast<std::size_t>(f->pos - f->blockStart);
            std::size_t n = std::min<std::size_t>(f->blockLength - off, size - done);
            std::memcpy(out + done, f->block + off, n);
            done += n;
            f->pos += n;
            continue;
        }
        if (size - done >= BufferedFile::kBlock) {  // large reads skip the buffer
            ssize_t got = preadAll(f->fd, out + done, size - done, f->pos);
            if (got < 0) f->error = errno;
            if (got <= 0) break;
            done += static_cast<uLong>(got);
            f->pos += static_cast<std::uint64_t>(got);
            continue;
        }
        // The refill starts at pos, so the next pass copies from offset 0 of the block.
        ssize_t got = preadAll(f->fd, f->block, BufferedFile::kBlock, f->pos);
        if (got < 0) f->error = errno;
        if (got <= 0) break;
        f->blockStart = f->pos;
        f->blockLength = static_cast<std::size_t>(got);
    }
    return done;
}

// Reports zero bytes written, so any write through this layer fails.
uLong ZCALLBACK writeNothing(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T ZCALLBACK tellBuffered(voidpf, voidpf stream) { return static_cast<BufferedFile*>(stream)->pos; }

// Moves only pos; the block stays usable because it is keyed by file offset, not by read order.
long ZCALLBACK seekBuffered(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto* f = static_cast<BufferedFile*>(stream);
    std::uint64_t base = 0;
    switch (origin) {
        case ZLIB_FILEFUNC_SEEK_SET: break;
        case ZLIB_FILEFUNC_SEEK_CUR: base = f->pos; break;
        case ZLIB_FILEFUNC_SEEK_END: {
            struct stat st {};
            // The end is measured again on each such seek, so a file that changed size since
            // opening is seen as it is now.
            if (::fstat(f->fd, &st) != 0) return -1;
            base = static_cast<std::uint64_t>(st.st_size);
            break;
        }
        default: return -1;
    }
    // Offsets are unsigned here; a seek back from the end arrives as a wrapped value.
    f->pos = base + offset;
    return 0;
}

// Frees the BufferedFile along with the descriptor, so any other copy of the pointer must be
// dropped too, as ZipCloseFile does with file_.
int ZCALLBACK closeBuffered(voidpf, voidpf stream) {
    auto* f = static_cast<BufferedFile*>(stream);
    int rc = ::close(f->fd);
    delete f;
    return rc;
}

int ZCALLBACK errorBuffered(voidpf, voidpf stream) { return static_cast<BufferedFile*>(stream)->error; }

// unzOpen2_64 passes path to openBuffered, which stores the new BufferedFile through opened.
unzFile openReader(const std::string& path, BufferedFile** opened) {
    zlib_filefunc64_def io{};
    io.opaque = opened;
    io.zopen64_file = openBuffered;
    io.zread_file = readBuffered;
    io.zwrite_file = writeNothing;
    io.ztell64_file = tellBuffered;
    io.zseek64_file = seekBuffered;
    io.zclose_file = closeBuffered;
    io.zerror_file = errorBuffered;
    return unzOpen2_64(path.c_str(), &io);
}

// Cast the class's untyped handles back to minizip's types.
unzFile reader(void* p) { return static_cast<unzFile>(p); }
zipFile writer(void* p) { return static_cast<zipFile>(p); }

// Set when the entry's name is stored as UTF-8.
constexpr uLong kUTF8NameFlag = 1u << 11;

// The current entry's information and name (the bytes up to the first zero byte, as UTF-8).
bool currentEntry(unzFile uf, unz_file_info64& info, std::string& name) {
    char small[256];
    if (unzGetCurrentFileInfo64(uf, &info, small, sizeof small, nullptr, 0, nullptr, 0) != UNZ_OK) return false;
    // A name shorter than the buffer arrived whole in the first call; a longer one is fetched
    // again into a buffer sized from size_filename.
    if (info.size_filename < sizeof small) {
        name.assign(small, info.size_filename);
    } else {
        // One byte more than the name, so it fits with a terminator.
        std::string big(info.size_filename + 1, '\0');
        if (unzGetCurrentFileInfo64(uf, &info, big.data(), static_cast<uLong>(big.size()), nullptr, 0, nullptr, 0) !=
            UNZ_OK)
            return false;
        big.resize(info.size_filename);
        name = std::move(big);
    }
    if (auto zero = name.find('\0'); zero != std::string::npos) name.resize(zero);
    name = zipEntryNameToUTF8(name, (info.flag & kUTF8NameFlag) != 0);
    return true;
}

// Stored or deflated: the reader would take other methods it cannot decode for stored data.
bool readableMethod(const unz_file_info64& info) {
    // Method 0 is stored; Z_DEFLATED is 8.
    return info.compression_method == 0 || info.compression_method == Z_DEFLATED;
}

// Sizes that the entry's own record makes impossible.
bool plausibleSize(const unz_file_info64& info) {
    // Stored data is not compressed, so both sizes must be equal.
    if (info.compression_method == 0) return info.uncompressed_size == info.compressed_size;
    // Dividing rather than multiplying keeps large sizes from overflowing. Example: 1000
    // compressed bytes allow at most 1,101,099 uncompressed, since 1,101,099 / 1100 is 1000.
    if (info.compression_method == Z_DEFLATED)
        return info.uncompressed_size / kMaxDeflateRatio <= info.compressed_size;
    // Any other method is impossible to read here.
    return false;
}

// A safe relative path below the unpack folder, or nothing.
std::optional<std::string> safeEntryPath(std::string name) {
    // Backslashes become separators, so "a\..\b" is checked part by part like "a/../b".
    std::replace(name.begin(), name.end(), '\\', '/');
    if (name.empty() || name[0] == '/') return std::nullopt;
    std::string out;
    for (const std::string& part : fnd::split(name, "/")) {
        // Empty and "." parts drop out: "a//./b" becomes "a/b".
        if (part.empty() || part == ".") continue;
        // A colon anywhere refuses the name, as in "C:x".
        if (part == ".." || part.find(':') != std::string::npos) return std::nullopt;
        if (!out.empty()) out += '/';
        out += part;
    }
    // A name made only of separators and dots, such as "./", names nothing.
    if (out.empty()) return std::nullopt;
    return out;
}

}  // namespace

ZipPageArchive::ZipPageArchive() = default;

// The result is dropped; failure shows as isOpen() false and no pages.
ZipPageArchive::ZipPageArchive(const std::string& path) { ZipOpenFile(path); }

// Closing the writer as well finishes a ZIP still being written, with its central directory.
ZipPageArchive::~ZipPageArchive() {
    ZipCloseFile();
    CloseZipFile2();
}

// Default listener: messages go nowhere.
void ZipPageArchive::OutputErrorMessage(const std::string&) {}

// True when a comes strictly before b, the strict order stable_sort needs.
bool ZipPageArchive::compareZipEntryNames(const ZipNameIndexMapping& a, const ZipNameIndexMapping& b) {
    return compareArchivePageNames(a.filename, b.filename) < 0;
}

// Any open archive is closed first, so a failed open leaves nothing open and no pages.
bool ZipPageArchive::openUnlisted(const std::string& path) {
    ZipCloseFile();
    BufferedFile* file = nullptr;
    unzFile uf = openReader(path, &file);
    if (!uf) {
        OutputErrorMessage("Failed");
        return false;
    }
    // Stored before the global info is read, so ZipCloseFile can release them if that read fails.
    unzFile_ = uf;
    file_ = file;
    unz_global_info64 gi{};
    if (unzGetGlobalInfo64(uf, &gi) != UNZ_OK) {
        OutputErrorMessage("Failed");
        ZipCloseFile();
        return false;
    }
    globalInfo_.numberEntry = gi.number_entry;
    globalInfo_.sizeComment = gi.size_comment;
    return true;
}

bool ZipPageArchive::ZipOpenFile(const std::string& path) {
    if (!openUnlisted(path)) return false;
    // An archive whose directory cannot be walked is not opened: it could not give pages anyway.
    if (!ZipParseFileNames()) {
        ZipCloseFile();
        return false;
    }
    return true;
}

bool ZipPageArchive::ZipOpenFile(const std::string& path, const PageList& listed) {
    // Lists of unequal length are refused before anything is closed, so an archive already open
    // stays open.
    if (listed.names.size() != listed.positions.size() || !openUnlisted(path)) return false;
    // Taken as given; each page read compares the name found at the position with this list.
    fileNameList_ = listed.names;
    positions_ = listed.positions;
    return true;
}

bool ZipPageArchive::ZipParseFileNames() {
    unzFile uf = reader(unzFile_);
    if (!uf) return false;
    // Counted on every listing attempt, also those that then fail.
    WorkTally::count(WorkTally::kArchiveListing);
    if (unzGoToFirstFile(uf) != UNZ_OK) {
        OutputErrorMessage("Failed");
        return false;
    }
    std::vector<std::pair<ZipNameIndexMapping, EntryPosition>> found;
    // Counts every entry, skipped ones included, so a mapping's index is its place in the archive.
    std::int64_t index = 0;
    for (;;) {
        unz_file_info64 info{};
        std::string name;
        // Indexes are stored as 32-bit, so an archive with more entries fails listing instead of
        // wrapping.
        if (!currentEntry(uf, info, name) || index > std::numeric_limits<std::int32_t>::max()) {
            OutputErrorMessage("Failed");
            return false;
        }
        // Zero-size entries are skipped even when their name looks like a page.
        if (info.uncompressed_size != 0 && isArchivePageName(name)) {
            // Taken while the entry is current, so a later read can jump straight back to it.
            unz64_file_pos pos{};
            if (unzGetFilePos64(uf, &pos) != UNZ_OK) {
                OutputErrorMessage("Failed");
                return false;
            }
            found.push_back({{std::move(name), static_cast<std::int32_t>(index)},
                             {pos.pos_in_zip_directory, pos.num_of_file}});
        }
        ++index;
        int rc = unzGoToNextFile(uf);
        // The normal end of the walk; any other non-OK code fails the listing.
        if (rc == UNZ_END_OF_LIST_OF_FILE) break;
        if (rc != UNZ_OK) {
            OutputErrorMessage("Failed");
            return false;
        }
    }
    // Entries of the very same name keep their archive order.
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return compareZipEntryNames(a.first, b.first); });
    // The old lists are replaced only here, after the whole walk succeeded.
    fileNameList_.clear();
    positions_.clear();
    fileNameList_.reserve(found.size());
    positions_.reserve(found.size());
    for (auto& [mapping, pos] : found) {
        fileNameList_.push_back(std::move(mapping));
        positions_.push_back(pos);
    }
    return true;
}

int ZipPageArchive::ZipGetNumImages() const { return static_cast<int>(fileNameList_.size()); }

// index counts pages in sorted order, not entries in the archive.
std::optional<fnd::Data> ZipPageArchive::ZipFileWithIndex(int index) {
    unzFile uf = reader(unzFile_);
    // Also fails with no archive open, or an empty list.
    if (!uf || index < 0 || index >= ZipGetNumImages()) return std::nullopt;
    const EntryPosition& where = positions_[static_cast<std::size_t>(index)];
    unz64_file_pos pos{where.posInZipDirectory, where.numOfFile};
    unz_file_info64 info{};
    std::string name;
    if (unzGoToFilePos64(uf, &pos) != UNZ_OK || !currentEntry(uf, info, name) ||
        name != fileNameList_[static_cast<std::size_t>(index)].filename) {
        OutputErrorMessage("Failed");
        return std::nullopt;
    }
    // No password is ever given: an encrypted entry has no usable bytes.
    if ((info.flag & 1) != 0 || info.uncompressed_size == 0 || info.uncompressed_size > kMaxEntrySize ||
        !readableMethod(info) || !plausibleSize(info)) {
        OutputErrorMessage("Error occurs");
        return std::nullopt;
    }
    // A null password; encrypted entries were refused just above.
    if (unzOpenCurrentFilePassword(uf, nullptr) != UNZ_OK) {
        OutputErrorMessage("Error occurs");
        return std::nullopt;
    }
    // Fits size_t: the size was checked against kMaxEntrySize.
    const std::size_t size = static_cast<std::size_t>(info.uncompressed_size);
    fnd::Data bytes;
    try {
        // A 256 MB page may not fit in memory; the exception is caught and the open entry closed,
        // so the reader is left ready for the next page.
        bytes.resize(size);
    } catch (const std::bad_alloc&) {
        unzCloseCurrentFile(uf);
        OutputErrorMessage("Error occurs");
        return std::nullopt;
    }
    // The descriptor is reached through file_; deflated entries and a missing file_ go through
    // minizip.
    if (info.compression_method == 0 && file_) {
        // Stored (as a comic's pages usually are): one read straight into the page and its own
        // CRC check, where the reader would take it 16 KB at a time through two copies.
        const ZPOS64_T at = unzGetCurrentFileZStreamPos64(uf);
        unzCloseCurrentFile(uf);
        const ssize_t got = preadAll(static_cast<BufferedFile*>(file_)->fd, bytes.data(), size, at);
        // A truncated file gives a short count and fails; a whole read must also match the CRC the
        // directory records.
        if (got < 0 || static_cast<std::size_t>(got) != size || crc32_z(0, bytes.data(), size) != info.crc) {
            OutputErrorMessage("Failed to reading zip file");
            return std::nullopt;
        }
        return bytes;
    }
    std::size_t got = 0;
    while (got < size) {
        // At most kReadChunk, so the count fits unsigned.
        unsigned chunk = static_cast<unsigned>(std::min(kReadChunk, size - got));
        int n = unzReadCurrentFile(uf, bytes.data() + got, chunk);
        if (n <= 0) {  // an error, or the data ended before the declared size
            unzCloseCurrentFile(uf);
            OutputErrorMessage("Failed to reading zip file");
            return std::nullopt;
        }
        got += static_cast<std::size_t>(n);
    }
    // Closing checks the CRC of what was read: damaged data is no page.
    if (unzCloseCurrentFile(uf) != UNZ_OK) {
        OutputErrorMessage("Failed to reading zip file");
        return std::nullopt;
    }
    return bytes;
}

// unzClose calls closeBuffered, which frees the BufferedFile, so file_ is cleared with it. Always
// true.
bool ZipPageArchive::ZipCloseFile() {
    if (unzFile_) unzClose(reader(unzFile_));
    unzFile_ = nullptr;
    file_ = nullptr;
    fileNameList_.clear();
    positions_.clear();
    globalInfo_ = {};
    return true;
}

bool ZipPageArchive::unpackCurrentEntry(const std::string& folder, bool overwrite) {
    unzFile uf = reader(unzFile_);
    unz_file_info64 info{};
    std::string name;
    if (!currentEntry(uf, info, name)) {
        OutputErrorMessage("Error occurs while getting file info");
        return false;
    }
    // Judged on the raw name, before separators are normalized.
    const bool isFolder = !name.empty() && (name.back() == '/' || name.back() == '\\');
    auto relative = safeEntryPath(name);
    if (!relative) {
        OutputErrorMessage("Error occurs");
        return false;
    }
    const std::string target = fnd::appendingPathComponent(folder, *relative);
    // A folder entry only creates its directory; no data is read.
    if (isFolder) return fnd::createDirectory(target, true);
    // Parent folders are made first, for entries listed before or without their folder entries.
    if (!fnd::createDirectory(fnd::deletingLastPathComponent(target), true)) {
        OutputErrorMessage("Error occurs");
        return false;
    }
    bool isDirectory = false;
    // An existing directory at the target is never replaced by a file.
    if (fnd::fileExists(target, &isDirectory)) {
        if (isDirectory) {
            OutputErrorMessage("Error occurs");
            return false;
        }
        // A declined overwrite skips the entry yet counts as success.
        if (!overwrite && delegate_ && !delegate_->shouldOverwriteFile(target)) return true;
    }
    // No size limits here, unlike page reads: the entry is streamed in 4 KB pieces, so its size
    // does not bound memory.
    if ((info.flag & 1) != 0 || !readableMethod(info) || unzOpenCurrentFilePassword(uf, nullptr) != UNZ_OK) {
        OutputErrorMessage("Error occurs");
        return false;
    }
    // Written beside the target and renamed into place only when the entry read whole.
    const std::string temporary = target + ".unzip-part";
    // "wb" truncates a part file left by an earlier failed run.
    std::FILE* out = std::fopen(temporary.c_str(), "wb");
    if (!out) {
        unzCloseCurrentFile(uf);
        OutputErrorMessage("Error occurs");
        return false;
    }
    bool ok = true;
    char buffer[4096];
    for (;;) {
        int n = unzReadCurrentFile(uf, buffer, sizeof buffer);
        if (n < 0) {
            OutputErrorMessage("Failed to reading zip file");
            ok = false;
            break;
        }
        // Zero means the entry's data has ended.
        if (n == 0) break;
        if (std::fwrite(buffer, 1, static_cast<std::size_t>(n), out) != static_cast<std::size_t>(n)) {
            OutputErrorMessage("Error occurs");
            ok = false;
            break;
        }
    }
    // Closing checks the CRC; its message is given only when nothing failed before, so the first
    // failure's message stands.
    if (unzCloseCurrentFile(uf) != UNZ_OK && ok) {
        OutputErrorMessage("Failed to reading zip file");
        ok = false;
    }
    // A failed close, flushing included, fails the entry too.
    if (std::fclose(out) != 0) ok = false;
    // The part file sits in the target's folder, so rename swaps it in whole and replaces an
    // existing file.
    if (ok) ok = std::rename(temporary.c_str(), target.c_str()) == 0;
    // On any failure only the part file is removed; an existing target stays untouched.
    if (!ok) std::remove(temporary.c_str());
    return ok;
}

// Every entry is tried; one failing makes the result false but the walk goes on, while a failed
// step to the next entry stops it at once. The walk moves the reader's current entry, which page
// reads do not rely on since they jump by position.
bool ZipPageArchive::ZipFileTo(const std::string& folder, bool overwrite) {
    unzFile uf = reader(unzFile_);
    if (!uf || unzGoToFirstFile(uf) != UNZ_OK) {
        OutputErrorMessage("Error occurs");
        return false;
    }
    bool all = true;
    for (;;) {
        if (!unpackCurrentEntry(folder, overwrite)) all = false;
        int rc = unzGoToNextFile(uf);
        if (rc == UNZ_END_OF_LIST_OF_FILE) break;
        if (rc != UNZ_OK) {
            OutputErrorMessage("Error occurs");
            return false;
        }
    }
    return all;
}

bool ZipPageArchive::CreateZipFile2(const std::string& zipPath) {
    // A ZIP still being written is finished first.
    CloseZipFile2();
    zipFile_ = zipOpen64(zipPath.c_str(), APPEND_STATUS_CREATE);
    return zipFile_ != nullptr;
}

// The whole source file is read into memory and then deflated into one new entry.
bool ZipPageArchive::addFileToZip(const std::string& file, const std::string& newname) {
    zipFile zf = writer(zipFile_);
    if (!zf) return false;
    auto data = fnd::readFile(file);
    if (!data) return false;
    zip_fileinfo zi{};
    // The entry is dated now, in local time, not with the source file's date.
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    zi.tmz_date.tm_sec = static_cast<uInt>(local.tm_sec);
    zi.tmz_date.tm_min = static_cast<uInt>(local.tm_min);
    zi.tmz_date.tm_hour = static_cast<uInt>(local.tm_hour);
    zi.tmz_date.tm_mday = static_cast<uInt>(local.tm_mday);
    // Month stays 0-based, as struct tm gives it.
    zi.tmz_date.tm_mon = static_cast<uInt>(local.tm_mon);
    zi.tmz_date.tm_year = static_cast<uInt>(local.tm_year + 1900);
    // Zip64 is asked only from 0xffffffff bytes up, the limit of the 32-bit size fields.
    const int zip64 = data->size() >= 0xffffffffu ? 1 : 0;
    if (zipOpenNewFileInZip64(zf, newname.c_str(), &zi, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                              Z_DEFAULT_COMPRESSION, zip64) != ZIP_OK)
        return false;
    bool ok = true;
    for (std::size_t off = 0; ok && off < data->size();) {
        // Pieces of at most 1 MiB keep each length within the unsigned count zipWriteInFileInZip
        // takes.
        unsigned n = static_cast<unsigned>(std::min<std::size_t>(data->size() - off, 1u << 20));
        ok = zipWriteInFileInZip(zf, data->data() + off, n) == ZIP_OK;
        off += n;
    }
    // The entry is closed even after a failed write, so the archive stays writable; both steps
    // must succeed.
    return zipCloseFileInZip(zf) == ZIP_OK && ok;
}

bool ZipPageArchive::CloseZipFile2() {
    // No writer open counts as success.
    if (!zipFile_) return true;
    bool ok = zipClose(writer(zipFile_), nullptr) == ZIP_OK;
    // Cleared even when closing failed, so a later create starts fresh.
    zipFile_ = nullptr;
    return ok;
}

}  // namespace korvane
