/*
 * Provides the RAR handle functions on top of per-format readers. RAROpenArchiveEx checks that the
 * path is a regular file, picks openRar4 or openRar5 by the leading signature bytes, and wraps the
 * reader in a heap Archive. RARReadHeaderEx asks the reader for the next header and keeps a copy
 * in that Archive, and RARProcessFile or RARProcessFileToMemory then skip, test or extract that
 * entry. The haveHeader flag links the calls: only a successful header read sets it, and each
 * skip, test or extract clears it before calling the reader, so one header allows one processing
 * call and a second call gives BadArgument.
 */
#include "unrar/Unrar.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "unrar/Reader.h"

namespace fs = std::filesystem;

namespace unrar {

// The object behind an ArchiveHandle. header is the last header read, which RARProcessFile uses
// for the entry's name and folder flag; haveHeader says whether that entry may still be processed.
struct Archive {
    std::unique_ptr<detail::Reader> reader;
    bool haveHeader = false;
    HeaderDataEx header;
};

namespace detail {

// Splits the name at '/' and refuses it if any piece is empty, "." or "..", so "a//b", "./a" and
// "a/../b" all fail, as do a leading slash and an embedded NUL.
bool isSafeRelativeName(const std::string& name) {
    if (name.empty() || name.front() == '/' || name.find('\0') != std::string::npos) return false;
    std::size_t start = 0;
    // Using <= makes the loop look at the piece after a trailing slash too: for "a/" the second
    // pass has start 2 == size, finds an empty piece and refuses the name.
    while (start <= name.size()) {
        std::size_t slash = name.find('/', start);
        if (slash == std::string::npos) slash = name.size();
        std::string_view part(name.data() + start, slash - start);
        if (part.empty() || part == "." || part == "..") return false;
        start = slash + 1;
    }
    return true;
}

}  // namespace detail

namespace {

// Writes bytes to target through a temporary file in the same folder, renamed over it at the end.
int writeWhole(const fs::path& target, const std::vector<std::uint8_t>& bytes) {
    // A bare name such as "book.cbz" has an empty parent; "." keeps the temporary file in the
    // current folder, so the final rename never leaves that folder.
    fs::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    // For "/x/book.cbz" the template is "/x/.book.cbz.XXXXXX"; mkostemp replaces the X's with a
    // unique suffix and creates and opens that file exclusively.
    std::string leaf = ".";
    leaf.append(target.filename().string()).append(".XXXXXX");
    std::string tmpl = (folder / leaf).string();
    int fd = mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0) return CreateError;
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        // A write cut off by a signal before it wrote anything is retried; any other failure, or a
        // zero-byte write, removes the temporary file.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ::close(fd);
            ::unlink(tmpl.c_str());
            return WriteError;
        }
        done += static_cast<std::size_t>(n);
    }
    // mkostemp creates the file readable by its owner only; 0644 gives it ordinary permissions
    // before it appears under the target name.
    fchmod(fd, 0644);
    // The rename swaps in the finished file in one step, so an existing target is either left
    // alone or fully replaced, never half written.
    if (::close(fd) != 0 || ::rename(tmpl.c_str(), target.c_str()) != 0) {
        ::unlink(tmpl.c_str());
        return CloseError;
    }
    return Success;
}

}  // namespace

ArchiveHandle RAROpenArchiveEx(OpenArchiveDataEx* data) {
    if (!data) return nullptr;
    // These are reset before any check, so every early return leaves them zero; the chosen reader
    // gets *data by reference and may fill them in.
    data->Flags = 0;
    data->Format = 0;
    data->VolumeCount = 0;
    if (data->OpenMode != OpenModeList && data->OpenMode != OpenModeExtract) {
        data->OpenResult = BadArgument;
        return nullptr;
    }
    // The format by its signature: RAR 5 adds one byte to the older marker.
    std::error_code ec;
    // The error_code overload does not throw; a missing path, a folder or a device all end here as
    // OpenError.
    if (data->ArcName.empty() || !fs::is_regular_file(data->ArcName, ec)) {
        data->OpenResult = OpenError;
        return nullptr;
    }
    std::ifstream f(data->ArcName, std::ios::binary);
    if (!f) {
        data->OpenResult = OpenError;
        return nullptr;
    }
    char sig[8] = {};
    f.read(sig, sizeof sig);
    // Only the bytes actually read are compared: a 5-byte file has n == 5, so only the 4-byte
    // check can match.
    std::size_t n = static_cast<std::size_t>(f.gcount());
    f.close();
    const bool extractMode = data->OpenMode == OpenModeExtract;
    // Input that matches no signature stays BadArchive; a reader that fails sets result itself
    // through the reference it is given.
    int result = BadArchive;
    std::unique_ptr<detail::Reader> reader;
    // Both longer signatures must be tried before the 6-byte prefix below, which they share; a
    // prefix match without either ending is a format the readers do not take.
    if (n >= 7 && std::memcmp(sig, "Rar!\x1a\x07\x00", 7) == 0) {
        reader = detail::openRar4(data->ArcName, extractMode, *data, result);
    } else if (n >= 8 && std::memcmp(sig, "Rar!\x1a\x07\x01\x00", 8) == 0) {
        reader = detail::openRar5(data->ArcName, extractMode, *data, result);
    } else if ((n >= 6 && std::memcmp(sig, "Rar!\x1a\x07", 6) == 0) || (n >= 4 && std::memcmp(sig, "RE~^", 4) == 0)) {
        result = UnknownFormat;  // a later RAR version, or the one before 1.5
    }
    // This is set before the allocation; if the allocation fails it becomes NoMemory, and the
    // local unique_ptr destroys the reader.
    data->OpenResult = reader ? Success : result;
    if (!reader) return nullptr;
    auto* archive = new (std::nothrow) Archive;
    if (!archive) {
        data->OpenResult = NoMemory;
        return nullptr;
    }
    archive->reader = std::move(reader);
    return archive;
}

int RARReadHeaderEx(ArchiveHandle handle, HeaderDataEx* header) {
    if (!handle || !header) return BadArgument;
    // Cleared before the reader runs, so after a failed read there is no entry left to process.
    handle->haveHeader = false;
    // The header is read into the handle's own copy and copied out only on Success, so the
    // caller's struct is untouched on EndArchive or an error.
    int r = handle->reader->next(handle->header);
    if (r != Success) return r;
    handle->haveHeader = true;
    *header = handle->header;
    return Success;
}

int RARProcessFileToMemory(ArchiveHandle handle, std::vector<std::uint8_t>& out) {
    if (!handle || !handle->haveHeader) return BadArgument;
    // Cleared even if the extraction then fails: calling again without a new header gives
    // BadArgument.
    handle->haveHeader = false;
    return handle->reader->extract(&out);
}

int RARProcessFile(ArchiveHandle handle, int operation, const char* destPath, const char* destName) {
    if (!handle || !handle->haveHeader) return BadArgument;
    // Skip and test ignore both destination arguments; an unknown operation returns before
    // haveHeader is cleared, so the entry can still be processed.
    switch (operation) {
        case OperationSkip:
            handle->haveHeader = false;
            return handle->reader->skip();
        case OperationTest:
            handle->haveHeader = false;
            return handle->reader->extract(nullptr);
        case OperationExtract:
            break;
        default:
            return BadArgument;
    }
    handle->haveHeader = false;
    const HeaderDataEx& h = handle->header;
    // An empty destName counts as absent, the same as null.
    const bool named = destName && *destName;
    fs::path target;
    if (!named) {
        // An unsafe name is skipped so the reader moves past its data, then refused; a destName
        // given by the caller is used as is, without this check.
        if (!detail::isSafeRelativeName(h.FileName)) {
            handle->reader->skip();
            return CreateError;
        }
        // For example, destPath "/books" and FileName "comics/a.cbz" give "/books/comics/a.cbz".
        target = fs::path(destPath && *destPath ? destPath : ".") / h.FileName;
    } else {
        target = destName;
    }
    // A folder's data is skipped; with destName nothing is created, otherwise create_directories
    // also succeeds when the folder already exists.
    if (h.isDirectory()) {
        handle->reader->skip();
        if (named) return Success;
        std::error_code ec;
        fs::create_directories(target, ec);
        return ec ? CreateError : Success;
    }
    std::vector<std::uint8_t> bytes;
    // The whole entry is decoded into memory before any folder or file is created, so a failed
    // decode leaves nothing on disk.
    int r = handle->reader->extract(&bytes);
    if (r != Success) return r;
    if (!named) {
        std::error_code ec;
        // Parent folders are created only for the entry's own name; with destName, its folder must
        // already exist or mkostemp fails with CreateError.
        fs::create_directories(target.parent_path(), ec);
        if (ec) return CreateError;
    }
    return writeWhole(target, bytes);
}

int RARCloseArchive(ArchiveHandle handle) {
    if (!handle) return BadArgument;
    // Deleting the Archive destroys the reader through its unique_ptr.
    delete handle;
    return Success;
}

const char* resultName(int code) {
    switch (code) {
        case Success: return "success";
        case EndArchive: return "end of archive";
        case BadData: return "damaged header or data";
        case BadArchive: return "not a RAR archive";
        case UnknownFormat: return "unsupported RAR format or method";
        case OpenError: return "cannot open the archive";
        case CreateError: return "cannot create the destination";
        case CloseError: return "cannot complete the destination";
        case ReadError: return "read error";
        case WriteError: return "write error";
        case NoMemory: return "entry too large or out of memory";
        case MissingPassword: return "encrypted: no password given";
        case BadArgument: return "bad argument";
        default: return "unknown result";
    }
}

}  // namespace unrar
