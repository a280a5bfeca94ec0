#include "fnd/Files.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "fnd/Strings.h"

namespace fs = std::filesystem;

namespace fnd {

namespace {

// The home folder, empty until first asked or set. Never destroyed: background work (a page
// being made when the process ends) may still ask for it after static destruction.
struct Home {
    std::mutex mutex;
    std::string path;
};
Home& home() {
    static auto* h = new Home;
    return *h;
}

std::string defaultHome() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::string(xdg) + "/korvane";
    if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.local/share/korvane";
    return "/tmp/korvane";
}

bool hasParentStep(const std::string& path) {
    for (std::size_t i = 0; (i = path.find("..", i)) != std::string::npos; i += 2)
        if ((i == 0 || path[i - 1] == '/') && (i + 2 == path.size() || path[i + 2] == '/')) return true;
    return false;
}

// The folder the system means by the path: links of the part that exists followed, the rest
// taken as written; the path itself where that cannot be told.
std::string resolvedAsTheSystemDoes(const std::string& path) {
    std::error_code ec;
    fs::path resolved = fs::weakly_canonical(path, ec);
    return ec ? path : resolved.string();
}

bool fail(Error* error, int err, const std::string& path) {
    if (error) *error = Error::posix(err, path);
    return false;
}

bool fail(Error* error, const std::error_code& ec, const std::string& path) {
    return fail(error, ec.value() ? ec.value() : EIO, path);
}

std::string parentOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

void fsyncDirectory(const std::string& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);  // best effort: makes the rename itself durable
    ::close(fd);
}

}  // namespace

std::string homeDirectory() {
    Home& h = home();
    std::lock_guard lock(h.mutex);
    if (h.path.empty()) h.path = standardizingPath(defaultHome());
    return h.path;
}

void setHomeDirectory(std::string path) {
    Home& h = home();
    std::lock_guard lock(h.mutex);
    // Paths of the library are compared with those made from the home: "lib/./" (as a relative
    // --home made absolute gives) or "lib//" must not be another spelling of it. A ".." is
    // resolved as the system resolves it (after a link it leaves the link's target, not the link).
    h.path = standardizingPath(hasParentStep(path) ? resolvedAsTheSystemDoes(path) : path);
}

std::string temporaryDirectory() {
    std::string dir = homeDirectory() + "/tmp";
    std::error_code ec;
    fs::create_directories(dir, ec);
    return dir;
}

namespace {

FileAttributes fileAttributesOfStat(const struct stat& st) {
    FileAttributes a;
    if (S_ISREG(st.st_mode)) a.type = FileAttributes::Type::Regular;
    else if (S_ISDIR(st.st_mode)) a.type = FileAttributes::Type::Directory;
    else if (S_ISLNK(st.st_mode)) a.type = FileAttributes::Type::Symlink;
    else a.type = FileAttributes::Type::Other;
    a.size = static_cast<std::uint64_t>(st.st_size);
    a.modificationDate = Date::fromUnix(static_cast<double>(st.st_mtim.tv_sec) +
                                        static_cast<double>(st.st_mtim.tv_nsec) * 1e-9);
    return a;
}

}  // namespace

std::optional<FileAttributes> attributesOfItem(const std::string& path, bool followSymlink) {
    struct stat st;
    int rc = followSymlink ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
    if (rc != 0) return std::nullopt;
    return fileAttributesOfStat(st);
}

bool setModificationDate(const std::string& path, Date date, Error* error) {
    double unix = date.timeIntervalSince1970();
    double whole = std::floor(unix);
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;  // access time stays
    times[1].tv_sec = static_cast<time_t>(whole);
    long nsec = std::lround((unix - whole) * 1e9);
    if (nsec >= 1000000000L) {
        times[1].tv_sec += 1;
        nsec -= 1000000000L;
    }
    times[1].tv_nsec = nsec;
    if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) return fail(error, errno, path);
    return true;
}

std::optional<FileIdentity> fileIdentity(const std::string& path) {
    struct statx st {};
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_INO | STATX_BTIME, &st) != 0) return std::nullopt;
    FileIdentity id{makedev(st.stx_dev_major, st.stx_dev_minor), st.stx_ino, 0, 0};
    if (st.stx_mask & STATX_BTIME) {
        id.bornSeconds = st.stx_btime.tv_sec;
        id.bornNanoseconds = st.stx_btime.tv_nsec;
    }
    return id;
}

bool itemExists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

bool fileExists(const std::string& path, bool* isDirectory) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        if (isDirectory) *isDirectory = false;
        return false;
    }
    if (isDirectory) *isDirectory = S_ISDIR(st.st_mode);
    return true;
}

bool createDirectory(const std::string& path, bool withIntermediates, Error* error) {
    if (path.empty()) return fail(error, ENOENT, path);
    if (!withIntermediates) {
        if (::mkdir(path.c_str(), 0755) != 0) return fail(error, errno, path);
        return true;
    }
    std::error_code ec;
    fs::create_directories(path, ec);
    if (ec) return fail(error, ec, path);
    bool isDir = false;
    if (!fileExists(path, &isDir) || !isDir) return fail(error, ENOTDIR, path);
    return true;
}

bool removeItem(const std::string& path, Error* error) {
    if (!itemExists(path)) return fail(error, ENOENT, path);
    std::error_code ec;
    fs::remove_all(path, ec);
    if (ec) return fail(error, ec, path);
    return true;
}

bool copyItem(const std::string& src, const std::string& dst, Error* error) {
    std::error_code ec;
    auto st = fs::symlink_status(src, ec);
    if (ec || !fs::exists(st)) return fail(error, ec ? ec.value() : ENOENT, src);
    if (itemExists(dst)) return fail(error, EEXIST, dst);
    if (fs::is_symlink(st)) {
        fs::copy_symlink(src, dst, ec);
    } else if (fs::is_directory(st)) {
        fs::copy(src, dst, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    } else {
        fs::copy_file(src, dst, fs::copy_options::none, ec);
    }
    if (ec) {
        std::error_code ignored;
        fs::remove_all(dst, ignored);  // dst did not exist before: leave nothing half-made
        return fail(error, ec, dst);
    }
    return true;
}

bool moveItem(const std::string& src, const std::string& dst, Error* error) {
    if (!itemExists(src)) return fail(error, ENOENT, src);
    if (::renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE) == 0) return true;
    int err = errno;
    if (err == EINVAL || err == ENOSYS) {
        // The file system cannot refuse replacement itself: check, then rename.
        if (itemExists(dst)) return fail(error, EEXIST, dst);
        if (::rename(src.c_str(), dst.c_str()) == 0) return true;
        err = errno;
    }
    if (err != EXDEV) return fail(error, err, err == EEXIST ? dst : src);
    // Another file system: copy, then remove the source. A failed copy leaves the source as it was.
    if (!copyItem(src, dst, error)) return false;
    std::error_code ec;
    fs::remove_all(src, ec);
    if (ec) return fail(error, ec, src);
    return true;
}

namespace {

std::mutex writeFailureLock;
std::function<int(const std::string&)> writeFailure;

int failureForTesting(const std::string& path) {
    std::function<int(const std::string&)> hook;
    {
        std::lock_guard guard(writeFailureLock);
        hook = writeFailure;
    }
    return hook ? hook(path) : 0;
}

// Whether `a` and `b` are one file (two names of it), the same symlink text, or files of the
// same bytes.
bool sameItem(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    if (::lstat(a.c_str(), &sa) != 0 || ::lstat(b.c_str(), &sb) != 0) return false;
    if ((sa.st_mode & S_IFMT) != (sb.st_mode & S_IFMT)) return false;
    if (sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino) return true;
    std::error_code ec;
    if (S_ISLNK(sa.st_mode)) return fs::read_symlink(a, ec) == fs::read_symlink(b, ec) && !ec;
    if (!S_ISREG(sa.st_mode) || sa.st_size != sb.st_size) return false;
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    char ba[8192], bb[8192];
    while (fa && fb) {
        fa.read(ba, sizeof ba);
        fb.read(bb, sizeof bb);
        if (fa.gcount() != fb.gcount() || std::memcmp(ba, bb, std::size_t(fa.gcount())) != 0) return false;
    }
    return fa.eof() && fb.eof();
}

// Puts `path` at "<path><suffix>.<n>", the first n from 1 that is free; `place` must refuse a
// taken name with EEXIST, never replace it.
template <typename Place>
std::optional<std::string> placeAside(const std::string& path, std::string_view suffix, Error* error, Place place) {
    // Beyond this many copies something keeps spoiling the file; better to stop than to count on.
    constexpr int kMaxCopies = 10000;
    for (int n = 1; n <= kMaxCopies; ++n) {
        std::string aside = path;
        aside += suffix;
        aside += '.';
        aside += std::to_string(n);
        Error placeError;
        if (place(aside, &placeError)) return aside;
        if (!(placeError.domain == kPOSIXErrorDomain && placeError.code == EEXIST)) {
            if (error) *error = std::move(placeError);
            return std::nullopt;
        }
    }
    fail(error, EEXIST, path);
    return std::nullopt;
}

}  // namespace

std::optional<std::string> moveAside(const std::string& path, std::string_view suffix, Error* error) {
    // moveItem never replaces: a taken name answers EEXIST, even against a concurrent mover.
    return placeAside(path, suffix, error, [&](const std::string& aside, Error* e) { return moveItem(path, aside, e); });
}

std::optional<std::string> copyAside(const std::string& path, std::string_view suffix, Error* error, bool* made) {
    if (made) *made = false;
    return placeAside(path, suffix, error, [&](const std::string& aside, Error* e) {
        // One kept already (a run that ended before the file was replaced) is kept once.
        if (itemExists(aside)) return sameItem(path, aside) || fail(e, EEXIST, aside);
        // A second name for the same file costs nothing and is there whole or not at all.
        if (::link(path.c_str(), aside.c_str()) == 0) {
            if (made) *made = true;
            return true;
        }
        const int err = errno;
        if (err == EEXIST || err == ENOENT) return fail(e, err, err == EEXIST ? aside : path);
        // A file system without hard links: a file is copied, never a folder's whole tree.
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0) return fail(e, errno, path);
        if (S_ISDIR(st.st_mode)) return fail(e, EISDIR, path);
        if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return fail(e, err, path);
        if (const int refused = failureForTesting(aside)) return fail(e, refused, aside);
        if (!copyItem(path, aside, e)) return false;
        if (made) *made = true;
        return true;
    });
}

std::optional<std::vector<std::string>> contentsOfDirectory(const std::string& path, Error* error) {
    std::error_code ec;
    fs::directory_iterator it(path, ec);
    if (ec) {
        fail(error, ec, path);
        return std::nullopt;
    }
    std::vector<std::string> names;
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        names.push_back(it->path().filename().string());
    }
    if (ec) {
        fail(error, ec, path);
        return std::nullopt;
    }
    return names;
}

std::optional<Data> readFile(const std::string& path, Error* error, std::uint64_t maxBytes,
                             FileAttributes* attributes) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        fail(error, errno, path);
        return std::nullopt;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        fail(error, errno, path);
        ::close(fd);
        return std::nullopt;
    }
    if (!S_ISREG(st.st_mode)) {  // folders, pipes and devices are not documents
        fail(error, S_ISDIR(st.st_mode) ? EISDIR : EINVAL, path);
        ::close(fd);
        return std::nullopt;
    }
    if (static_cast<std::uint64_t>(st.st_size) > maxBytes) {
        fail(error, EFBIG, path);
        ::close(fd);
        return std::nullopt;
    }
    if (attributes) *attributes = fileAttributesOfStat(st);
    Data out;
    out.reserve(static_cast<size_t>(st.st_size));
    std::uint8_t buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(error, errno, path);
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        if (out.size() + static_cast<size_t>(n) > maxBytes) {  // grew while we read
            fail(error, EFBIG, path);
            ::close(fd);
            return std::nullopt;
        }
        out.insert(out.end(), buf, buf + n);
    }
    ::close(fd);
    return out;
}

namespace {
// mkstemp's template: it puts six letters or digits in place of the X's.
constexpr std::string_view kTemporarySuffix = "XXXXXX";

}  // namespace

void setWriteFailureForTesting(std::function<int(const std::string& path)> hook) {
    std::lock_guard guard(writeFailureLock);
    writeFailure = std::move(hook);
}

bool writeFileAtomically(const std::string& path, const void* bytes, size_t n, Error* error,
                         unsigned mode, Durability durability) {
    const bool sync = durability == Durability::Synced;
    if (path.empty() || path.back() == '/') return fail(error, EISDIR, path);
    if (const int refused = failureForTesting(path)) return fail(error, refused, path);
    std::string dir = parentOf(path);
    std::string name = path.substr(path.find_last_of('/') + 1);
    std::string tmp = (dir == "/" ? "" : dir) + "/." + name + "." + std::string(kTemporarySuffix);
    int fd = ::mkstemp(tmp.data());
    if (fd < 0) return fail(error, errno, path);
    auto abandon = [&](int err) {
        ::close(fd);
        ::unlink(tmp.c_str());
        return fail(error, err, path);
    };
    if (::fchmod(fd, static_cast<mode_t>(mode & 07777)) != 0) return abandon(errno);
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    size_t left = n;
    while (left > 0) {
        ssize_t w = ::write(fd, p, left);
        if (w < 0) {
            if (errno == EINTR) continue;
            return abandon(errno);
        }
        p += w;
        left -= static_cast<size_t>(w);
    }
    if (sync && ::fsync(fd) != 0) return abandon(errno);
    if (::close(fd) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        return fail(error, err, path);
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        return fail(error, err, path);
    }
    if (sync) fsyncDirectory(dir);
    return true;
}

bool writeFileAtomically(const std::string& path, const Data& data, Error* error, unsigned mode) {
    return writeFileAtomically(path, data.data(), data.size(), error, mode);
}

bool writeFileAtomically(const std::string& path, std::string_view text, Error* error,
                         unsigned mode) {
    return writeFileAtomically(path, text.data(), text.size(), error, mode);
}

std::optional<std::string_view> temporaryTarget(std::string_view temporaryName) {
    const std::string_view& t = temporaryName;
    const size_t n = kTemporarySuffix.size();
    // a name, ".", the suffix
    if (t.size() < n + 2 || t[t.size() - n - 1] != '.') return std::nullopt;
    for (char c : t.substr(t.size() - n))
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return std::nullopt;
    return t.substr(0, t.size() - n - 1);
}

std::optional<std::string_view> atomicWriteTarget(std::string_view temporaryName) {
    if (temporaryName.empty() || temporaryName.front() != '.') return std::nullopt;
    return temporaryTarget(temporaryName.substr(1));
}

}  // namespace fnd
