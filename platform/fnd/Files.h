#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fnd/Date.h"
#include "fnd/Error.h"
#include "fnd/Value.h"

// File helpers that never throw. Failures return false / nullopt and, when asked, an
// fnd::Error in the POSIX domain (code = errno, user info names the path).
namespace fnd {

// The app's sandbox root, chosen by the host; spelled one way (standardizingPath: no "." or
// doubled or trailing slashes, ".." resolved textually). Before the host sets it,
// $XDG_DATA_HOME/korvane (or ~/.local/share/korvane).
std::string homeDirectory();
void setHomeDirectory(std::string path);

// <home>/tmp, created on demand: app-private scratch space, never the shared /tmp.
std::string temporaryDirectory();

struct FileAttributes {
    enum class Type { Regular, Directory, Symlink, Other } type = Type::Other;
    std::uint64_t size = 0;
    Date modificationDate;  // sub-second precision
};

// followSymlink = false describes a symlink itself (type Symlink).
std::optional<FileAttributes> attributesOfItem(const std::string& path, bool followSymlink = false);
bool setModificationDate(const std::string& path, Date date, Error* error = nullptr);

// Which file a path names (followed through links). Another file put at the path later, even one
// given a freed inode number again, differs (its birth time does, where the file system keeps one).
struct FileIdentity {
    std::uint64_t device = 0, inode = 0;
    std::int64_t bornSeconds = 0, bornNanoseconds = 0;
    bool operator==(const FileIdentity&) const = default;
};
std::optional<FileIdentity> fileIdentity(const std::string& path);

// Follows symlinks: a dangling link does not exist.
bool fileExists(const std::string& path, bool* isDirectory = nullptr);
// The item itself, symlinks not followed: a dangling link exists.
bool itemExists(const std::string& path);

// Without intermediates the parent must exist and the folder must not; with them an existing
// folder is success.
bool createDirectory(const std::string& path, bool withIntermediates, Error* error = nullptr);

// Removes a file, a symlink (not its target) or a whole folder. A missing item is an error.
bool removeItem(const std::string& path, Error* error = nullptr);

// Renames; across file systems copies then removes the source. Fails when dst exists.
bool moveItem(const std::string& src, const std::string& dst, Error* error = nullptr);

// Keeps a file (or folder) the program could not read out of the way of the next write: renames
// it beside itself to "<path><suffix>.<n>" with the first n from 1 that is free, so an earlier
// copy is never replaced. The new path; nullopt (with the error) when nothing was moved.
inline constexpr const char* kDamagedSuffix = ".damaged";
std::optional<std::string> moveAside(const std::string& path, std::string_view suffix = kDamagedSuffix,
                                     Error* error = nullptr);
// The same, but the file stays at its path too (a second name for it, or a copy), so nothing is
// missing at the path should the process end before the file there is replaced. A copy kept
// already that is the same file or holds the same bytes is the one returned; `made` tells
// whether this call made it.
std::optional<std::string> copyAside(const std::string& path, std::string_view suffix = kDamagedSuffix,
                                     Error* error = nullptr, bool* made = nullptr);

// Copies a file or a folder recursively (symlinks stay symlinks). Fails when dst exists.
bool copyItem(const std::string& src, const std::string& dst, Error* error = nullptr);

// Names in the folder, unsorted, without "." and "..".
std::optional<std::vector<std::string>> contentsOfDirectory(const std::string& path,
                                                            Error* error = nullptr);

// The whole file; a file larger than maxBytes is refused (EFBIG) rather than cut short. With
// `attributes`, also what the open file's own status says (one path lookup for both).
std::optional<Data> readFile(const std::string& path, Error* error = nullptr,
                             std::uint64_t maxBytes = UINT64_MAX, FileAttributes* attributes = nullptr);

// Whether a write waits until its bytes are on the disk. Files the program can make again
// (caches) need not: after a crash they are missing or damaged, and rebuilt.
enum class Durability { Synced, Unsynced };

// Writes a temporary file beside path, syncs it and renames it over path, so readers see the
// old file or the new one and never a part. On any failure the old file is left untouched.
// The file gets exactly `mode` (0644 by default; pass 0600 for secrets). Unsynced skips the
// syncs of the file and its folder; the rename stays.
bool writeFileAtomically(const std::string& path, const void* bytes, size_t n,
                         Error* error = nullptr, unsigned mode = 0644,
                         Durability durability = Durability::Synced);
bool writeFileAtomically(const std::string& path, const Data& data, Error* error = nullptr,
                         unsigned mode = 0644);
bool writeFileAtomically(const std::string& path, std::string_view text, Error* error = nullptr,
                         unsigned mode = 0644);

// For tests: asked with the path before each writeFileAtomically and copyAside's copy; an errno
// other than 0 fails the write with it, as a full disk (ENOSPC) or a read-only folder (EACCES)
// would. Empty: none.
void setWriteFailureForTesting(std::function<int(const std::string& path)> hook);

// The file name a temporary of writeFileAtomically was made for: ".<name>.XXXXXX", the last six
// letters or digits, gives <name>; any other name nullopt. A process killed mid-write leaves
// such a file beside <name>; only the process that owns <name> should remove it.
std::optional<std::string_view> atomicWriteTarget(std::string_view temporaryName);
// The same for a temporary made by mkstemp beside its file, not hidden: "<name>.XXXXXX".
std::optional<std::string_view> temporaryTarget(std::string_view temporaryName);

}  // namespace fnd
