#include "UnfinishedWrites.h"

#include <time.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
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

namespace fs = std::filesystem;

namespace {

using NameTest = std::function<bool(std::string_view)>;
using PathTest = std::function<bool(const fs::path&)>;

// Removes the plain files in `folder` that `unwanted` picks, with `below` also those in the
// folders under it; with `before`, only those last written before it. Links are neither
// followed nor removed; what cannot be read or removed stays.
void removeFilesWhere(const std::string& folder, bool below, const PathTest& unwanted,
                      std::optional<fs::file_time_type> before = std::nullopt) {
    std::vector<fs::path> found;
    std::error_code ec;
    auto consider = [&](const fs::directory_entry& entry) {
        std::error_code statusError;
        if (entry.symlink_status(statusError).type() == fs::file_type::regular && unwanted(entry.path()))
            found.push_back(entry.path());
    };
    if (below) {
        fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
        for (fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) consider(*it);
    } else {
        fs::directory_iterator it(folder, ec);
        for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) consider(*it);
    }
    for (const fs::path& path : found) {
        if (before) {
            // Read now, at the removal: the time the walk saw may be older than the file.
            const fs::file_time_type written = fs::last_write_time(path, ec);
            if (ec || written >= *before) continue;
        }
        fs::remove(path, ec);
    }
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
void removeFiles(const std::string& folder, bool below, const NameTest& unwanted,
                 std::optional<fs::file_time_type> before = std::nullopt) {
    removeFilesWhere(
        folder, below, [&unwanted](const fs::path& p) { return unwanted(p.filename().native()); }, before);
}

// A page image's or a text cache's temporary in a book's cache folder.
bool isCacheTemporary(const fs::path& path) {
    return korvane::ImageLoader::isCacheFileTemporaryName(path.filename().native()) ||
           korvane::PDFPage::isCacheFileTemporary(path.native());
}

// Now as the file system stamps files: its clock runs a tick behind, so a file written a moment
// after a finer `now` may bear an earlier time.
fs::file_time_type fileSystemNow() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    const auto since = std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
    return std::chrono::file_clock::from_sys(
        std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(since)));
}

bool isRecordTemporary(std::string_view name) {
    using namespace korvane;
    const auto target = fnd::atomicWriteTarget(name);
    return target && (*target == FileProperty::kFileName || *target == FolderProperty::kFileName ||
                      *target == BookmarksData::kBookFileName || isNoteFileName(*target));
}

}  // namespace

UnfinishedWritesRemoval::UnfinishedWritesRemoval() {
    using namespace korvane;
    const fs::file_time_type start = fileSystemNow();

    // The files written whole in a few folders of their own, by folder: a temporary beside one of
    // them bears its name.
    std::map<std::string, std::set<std::string>> written;
    for (const std::string& file :
         {homePath(std::string("Library/Preferences/") + fnd::UserDefaults::kDomainName + ".plist"),
          RecentsData::filePath(), BookmarksData::filePath(), homePath(kCacheVersionFile),
          homePath(kPageTextCacheVersionFile), homePath(kPageTextPropertyCacheVersionFile),
          homePath(kAnnotationCacheVersionFile), keychain::storePath()})
        written[fnd::deletingLastPathComponent(file)].insert(fnd::lastPathComponent(file));
    for (const auto& folder : written)
        removeFiles(folder.first, false, [&names = folder.second](std::string_view name) {
            const auto target = fnd::atomicWriteTarget(name);
            return target && names.contains(std::string(*target));
        });
    removeFiles(getInboxPath(), false, &host::isUnfinishedHandOverName);

    auto done = std::make_shared<std::promise<void>>();
    trees_ = done->get_future();
    fnd::detachThread(
        [done, start, records = homePath(kContentsInfoFolder), library = getDocumentsPath(), caches = getCachesPath()] {
            // Said to the waiter however the walk ends.
            struct Ended {
                std::shared_ptr<std::promise<void>> done;
                ~Ended() { done->set_value(); }
            } ended{done};
            removeFiles(records, true, &isRecordTemporary, start);
            removeFiles(library, true, &korvane::FtpConnection::isUploadTemporaryName, start);
            removeFilesWhere(caches, true, &isCacheTemporary, start);
        },
        0.25);
}

UnfinishedWritesRemoval::~UnfinishedWritesRemoval() { wait(); }

void UnfinishedWritesRemoval::wait() {
    if (trees_.valid()) trees_.wait();
}
