#include "UnfinishedWrites.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "FtpConnection.h"
#include "core/BookmarksData.h"
#include "core/FileProperty.h"
#include "core/FolderProperty.h"
#include "core/PathUtils.h"
#include "core/RecentsData.h"
#include "engine/ImageLoader.h"
#include "engine/PDFPage.h"
#include "fnd/Files.h"
#include "fnd/Strings.h"
#include "fnd/Thread.h"
#include "fnd/UserDefaults.h"
#include "host/DocumentHandOver.h"
#include "keychain/Keychain.h"

namespace {

using NameTest = std::function<bool(std::string_view)>;
using PathTest = std::function<bool(const std::string&)>;

std::mutex& hookLock() {
    static auto* lock = new std::mutex;
    return *lock;
}

std::function<void(const std::string&)>& walkHook() {
    static auto* hook = new std::function<void(const std::string&)>;
    return *hook;
}

// The folder (a path under the home) opened one name at a time from the home, no name followed
// when it is a link: whatever the walk removes is inside the home. -1 when it is not a folder
// there.
int openFolderInHome(const std::string& folder) {
    const std::string home = korvane::homePath("");
    if (folder.size() <= home.size() || !folder.starts_with(home) || folder[home.size()] != '/') return -1;
    int fd = ::open(home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (const std::string& name : fnd::split(folder.substr(home.size() + 1), "/")) {
        if (fd < 0) break;
        if (name.empty()) continue;
        const int next = name == "." || name == ".."
                             ? -1
                             : ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(fd);
        fd = next;
    }
    return fd;
}

// Whether the file was last written before the time.
bool writtenBefore(const struct stat& st, const timespec& before) {
    return st.st_mtim.tv_sec < before.tv_sec ||
           (st.st_mtim.tv_sec == before.tv_sec && st.st_mtim.tv_nsec < before.tv_nsec);
}

// How one folder is cleared.
struct Clearing {
    PathTest unwanted;
    bool below = false;                       // also in the folders under it
    std::optional<timespec> before;           // only files last written before this
    const std::atomic<bool>* stop = nullptr;  // the walk ends at the next file once set
    bool tellHook = false;                    // a test's hook hears of each file considered
};

// A folder of fixed files, cleared at once.
Clearing atOnce(PathTest unwanted) { return {std::move(unwanted), false, std::nullopt, nullptr, false}; }

// A tree walked while the program runs: only what a run before this one left.
Clearing walked(PathTest unwanted, const timespec& before, const std::atomic<bool>* stop) {
    return {std::move(unwanted), true, before, stop, true};
}

bool stopped(const Clearing& c) { return c.stop && c.stop->load(std::memory_order_relaxed); }

// Removes the plain files in the open folder `fd` (at `path`) that `c` picks, and gives the names
// of the folders in it when `c.below`. Names are looked at and removed relative to the open
// folder, so a folder swapped for a link meanwhile leads nowhere; links are neither followed nor
// removed; what cannot be read or removed stays.
std::vector<std::string> clearFiles(int fd, const std::string& path, const Clearing& c) {
    std::vector<std::string> folders;
    const int listing = ::dup(fd);
    DIR* dir = listing < 0 ? nullptr : ::fdopendir(listing);
    if (!dir) {
        if (listing >= 0) ::close(listing);
        return folders;
    }
    // The names first: removing while reading a folder may skip entries.
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(dir);
    for (const std::string& name : names) {
        if (stopped(c)) break;
        struct stat st {};
        if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            if (c.below) folders.push_back(name);
            continue;
        }
        const std::string file = path + "/" + name;
        if (!S_ISREG(st.st_mode) || !c.unwanted(file)) continue;
        if (c.tellHook) {
            std::function<void(const std::string&)> hook;
            {
                std::lock_guard lock(hookLock());
                hook = walkHook();
            }
            if (hook) hook(file);
            if (stopped(c)) break;
        }
        // Its time read now, at the removal: the one read above may be older than the file.
        if (c.before && (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
                         !writtenBefore(st, *c.before)))
            continue;
        ::unlinkat(fd, name.c_str(), 0);
    }
    return folders;
}

// Clears the open folder `fd` (at `path`), and the folders under it when `c.below`; takes `fd`.
// One folder is open at a time however deep the tree goes (a descriptor a level would run out
// of them and starve the program's other work): the walk goes down by name from the open
// folder, never through a link, and back up by "..", going on only when that is the folder it
// came down from, so a folder moved out of the home meanwhile leads nowhere.
void clearFolder(int fd, std::string path, const Clearing& c) {
    struct Level {
        dev_t device = 0;
        ino_t inode = 0;
        std::size_t pathSize = 0;
        std::vector<std::string> folders;  // still to walk, the last first
    };
    std::vector<Level> levels;
    for (;;) {
        struct stat st {};
        if (::fstat(fd, &st) != 0) break;
        Level level{st.st_dev, st.st_ino, path.size(), clearFiles(fd, path, c)};
        std::sort(level.folders.rbegin(), level.folders.rend());
        levels.push_back(std::move(level));
        // The next folder: one still to walk below, else back up.
        bool down = false;
        while (!down && !levels.empty() && !stopped(c)) {
            Level& at = levels.back();
            if (!at.folders.empty()) {
                const std::string name = std::move(at.folders.back());
                at.folders.pop_back();
                const int sub = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (sub < 0) continue;
                ::close(fd);
                fd = sub;
                path.resize(at.pathSize);
                path += '/';
                path += name;
                down = true;
                continue;
            }
            levels.pop_back();
            if (levels.empty()) break;
            const int up = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::close(fd);
            fd = up;
            if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_dev != levels.back().device ||
                st.st_ino != levels.back().inode) {
                levels.clear();
                break;
            }
            path.resize(levels.back().pathSize);
        }
        if (!down) break;
    }
    if (fd >= 0) ::close(fd);
}

// Removes the plain files in `folder`, a folder under the home, that `unwanted` picks (see
// Clearing); a folder reached through a link is not walked.
void removeFilesWhere(const std::string& folder, const Clearing& c) {
    const int fd = openFolderInHome(folder);
    if (fd >= 0) clearFolder(fd, fnd::appendingPathComponent(folder, ""), c);
}

// "n.12" for a page's note, as the note file name's format makes it.
bool isNoteFileName(std::string_view name) {
    const std::string_view format = korvane::kNoteFileFormat;
    const std::string_view prefix = format.substr(0, format.find('%'));
    if (!name.starts_with(prefix) || name.size() == prefix.size()) return false;
    for (char c : name.substr(prefix.size()))
        if (c < '0' || c > '9') return false;
    return true;
}

// The files whose names `unwanted` picks.
PathTest byName(const NameTest& unwanted) {
    return [unwanted](const std::string& path) { return unwanted(fnd::lastPathComponent(path)); };
}

// A page image's or a text cache's temporary in a book's cache folder.
bool isCacheTemporary(const std::string& path) {
    return korvane::ImageLoader::isCacheFileTemporaryName(fnd::lastPathComponent(path)) ||
           korvane::PDFPage::isCacheFileTemporary(path);
}

// Now as the file system stamps files: its clock runs a tick behind, so a file written a moment
// after a finer `now` may bear an earlier time.
timespec fileSystemNow() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return now;
}

bool isRecordTemporary(std::string_view name) {
    using namespace korvane;
    const auto target = fnd::atomicWriteTarget(name);
    return target && (*target == FileProperty::kFileName || *target == FolderProperty::kFileName ||
                      *target == BookmarksData::kBookFileName || isNoteFileName(*target));
}

}  // namespace

UnfinishedWritesRemoval::UnfinishedWritesRemoval() : stop_(std::make_shared<std::atomic<bool>>(false)) {
    using namespace korvane;
    const timespec start = fileSystemNow();

    // The files written whole in a few folders of their own, by folder: a temporary beside one of
    // them bears its name.
    std::map<std::string, std::set<std::string>> written;
    for (const std::string& file :
         {homePath(std::string("Library/Preferences/") + fnd::UserDefaults::kDomainName + ".plist"),
          RecentsData::filePath(), BookmarksData::filePath(), homePath(kCacheVersionFile),
          homePath(kPageTextCacheVersionFile), homePath(kPageTextPropertyCacheVersionFile),
          homePath(kAnnotationCacheVersionFile), keychain::storePath(), ImageLoader::creationMarkerPath()})
        written[fnd::deletingLastPathComponent(file)].insert(fnd::lastPathComponent(file));
    for (const auto& folder : written)
        removeFilesWhere(folder.first, atOnce(byName([&names = folder.second](std::string_view name) {
                             const auto target = fnd::atomicWriteTarget(name);
                             return target && names.contains(std::string(*target));
                         })));
    removeFilesWhere(getInboxPath(), atOnce(byName(&host::isUnfinishedHandOverName)));

    auto done = std::make_shared<std::promise<void>>();
    trees_ = done->get_future();
    fnd::detachThread(
        [done, start, stop = stop_, records = homePath(kContentsInfoFolder), library = getDocumentsPath(),
         caches = getCachesPath()] {
            // Said to the waiter however the walk ends.
            struct Ended {
                std::shared_ptr<std::promise<void>> done;
                ~Ended() { done->set_value(); }
            } ended{done};
            removeFilesWhere(records, walked(byName(&isRecordTemporary), start, stop.get()));
            removeFilesWhere(library,
                             walked(byName(&korvane::FtpConnection::isUploadTemporaryName), start, stop.get()));
            removeFilesWhere(caches, walked(&isCacheTemporary, start, stop.get()));
        },
        0.25);
}

UnfinishedWritesRemoval::~UnfinishedWritesRemoval() {
    stop();
    wait();
}

void UnfinishedWritesRemoval::stop() { stop_->store(true, std::memory_order_relaxed); }

void UnfinishedWritesRemoval::wait() {
    if (trees_.valid()) trees_.wait();
}

void UnfinishedWritesRemoval::setWalkHookForTesting(std::function<void(const std::string& file)> hook) {
    std::lock_guard lock(hookLock());
    walkHook() = std::move(hook);
}
