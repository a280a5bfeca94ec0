#include "engine/ImageCacheManager.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "core/PathUtils.h"
#include "fnd/Files.h"
#include "fnd/Localization.h"
#include "fnd/Log.h"
#include "fnd/RunLoop.h"
#include "fnd/Strings.h"
#include "fnd/Thread.h"

namespace korvane {

namespace {

std::string versionFilePath() { return fnd::appendingPathComponent(fnd::homeDirectory(), kCacheVersionFile); }

std::optional<fnd::Date> modificationDate(const std::string& path) {
    auto attributes = fnd::attributesOfItem(path, true);
    if (!attributes) return std::nullopt;
    return attributes->modificationDate;
}

// Writes the file anew so the file system stamps it with its own clock, and answers the stamp.
std::optional<fnd::Date> restamp(const std::string& path, const std::string& content) {
    if (!fnd::writeFileAtomically(path, std::string_view(content))) return std::nullopt;
    return modificationDate(path);
}

std::string normalized(const std::string& path) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::weakly_canonical(std::filesystem::path(path), ec);
    if (ec) p = std::filesystem::path(path).lexically_normal();
    std::string s = p.string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

// The folder is the caches folder or lies inside it, after resolving "..", links and the like.
bool isInsideCaches(const std::string& folder) {
    if (folder.empty() || getCachesPath().empty()) return false;
    const std::string root = normalized(getCachesPath());
    const std::string path = normalized(folder);
    return path == root || fnd::hasPrefix(path, root + "/");
}

// Entries in name order, so a run reports the same order on every file system.
std::vector<std::string> sortedEntries(const std::string& folder) {
    auto names = fnd::contentsOfDirectory(folder);
    if (!names) return {};
    std::sort(names->begin(), names->end());
    return *names;
}

bool isDirectory(const std::string& path) {
    auto attributes = fnd::attributesOfItem(path, false);  // a link to a folder is not entered
    return attributes && attributes->type == fnd::FileAttributes::Type::Directory;
}

void toMainThread(std::function<void()> call) {
    if (fnd::RunLoop::isMainThread())
        call();
    else
        fnd::performOnMainThread(std::move(call), false);
}

}  // namespace

ImageCacheManager& ImageCacheManager::defaultManager() {
    static ImageCacheManager* manager = new ImageCacheManager;  // never freed: threads may outlive exit
    return *manager;
}

// ---- the version file ----

std::optional<fnd::Date> ImageCacheManager::getDateOfCacheVersionFile() const {
    return modificationDate(versionFilePath());
}

void ImageCacheManager::updateDateOfCacheVersionFile() {
    // A cache file is valid while it is not older than the version file, and file systems stamp
    // files with a clock coarser than ours: a date of "now" from our clock can equal the stamp of
    // a cache file written a moment ago (which would stay valid) or lie ahead of the stamp of
    // one written a moment later (which would be made again for nothing). So the date comes
    // from the file system's own clock: stamp the file once, then again until the stamp has
    // moved on. Every file written before the call is then strictly older than the final stamp,
    // and every file written after it is not older.
    const std::string path = versionFilePath();
    std::string content;
    if (auto bytes = fnd::readFile(path, nullptr, 1 << 16)) content.assign(bytes->begin(), bytes->end());
    fnd::createDirectory(fnd::deletingLastPathComponent(path), true);

    const auto first = restamp(path, content);
    if (!first) {
        fnd::logLine("Cannot renew the cache version file " + path);
        return;
    }
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::seconds(3);  // past any file system's tick
    for (;;) {
        const auto stamp = restamp(path, content);
        if (!stamp || *stamp > *first) return;
        if (Clock::now() > deadline) {
            // A clock that does not move: step past the coarsest stamps there are (2 s).
            fnd::setModificationDate(path, first->addingTimeInterval(2.0));
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// ---- clearing ----

void ImageCacheManager::clearCache(const std::string& cacheDirectory, std::weak_ptr<ProgressDelegate> delegate) {
    clearCache(cacheDirectory, std::move(delegate), nullptr);
}

void ImageCacheManager::clearCache(const std::string& cacheDirectory, std::weak_ptr<ProgressDelegate> delegate,
                                   std::function<bool(const std::string&)> keep) {
    cancel_ = false;
    toMainThread([delegate] {
        if (auto d = delegate.lock()) d->didStart();
    });
    {
        std::lock_guard lock(runningLock_);
        ++running_;
    }
    fnd::detachThread([this, cacheDirectory, delegate, keep = std::move(keep)] {
        clearCacheThread(cacheDirectory, delegate, keep);
        std::lock_guard lock(runningLock_);
        --running_;
        runningChanged_.notify_all();
    });
}

void ImageCacheManager::clearCacheThread(const std::string& cacheDirectory,
                                         const std::weak_ptr<ProgressDelegate>& delegate,
                                         const std::function<bool(const std::string&)>& keep) {
    // The reports hold the delegate weakly: this thread never owns a screen, so a screen is
    // never freed here.
    auto report = [delegate](std::string title, std::string detail, float progress) {
        fnd::performOnMainThread(
            [delegate, title = std::move(title), detail = std::move(detail), progress] {
                if (auto d = delegate.lock()) d->updateWithTitle(title, detail, progress);
            },
            false);
    };

    if (!cacheDirectory.empty() && !delegate.expired()) {
        if (!isInsideCaches(cacheDirectory)) {
            fnd::logLine("Not clearing " + cacheDirectory + ": it is not a cache folder");
        } else {
            std::vector<std::string> names = sortedEntries(cacheDirectory);
            if (keep) names.erase(std::remove_if(names.begin(), names.end(), keep), names.end());
            const std::size_t count = names.size();
            std::function<void(int, const std::string&)> hook;
            {
                std::lock_guard lock(runningLock_);
                hook = entryHook_;
            }
            for (std::size_t i = 0; i < count; ++i) {
                if (hook) hook(static_cast<int>(i), names[i]);
                if (cancel_) return;
                report(fnd::L("Deleting Caches."), names[i], static_cast<float>(i) / static_cast<float>(count));
                fnd::removeItem(fnd::appendingPathComponent(cacheDirectory, names[i]));  // failures are skipped
            }
        }
    }
    if (cancel_) return;
    report(fnd::L("Completed Deleting Caches."), "", 1.0f);
    fnd::performOnMainThread(
        [delegate] {
            if (auto d = delegate.lock()) d->didFinish();
        },
        false);
}

void ImageCacheManager::cancel() { cancel_ = true; }

int ImageCacheManager::numberOfRunningClears() const {
    std::lock_guard lock(runningLock_);
    return running_;
}

bool ImageCacheManager::waitForClearsForTesting(double timeoutSeconds) {
    std::unique_lock lock(runningLock_);
    return runningChanged_.wait_for(lock, std::chrono::duration<double>(timeoutSeconds), [this] { return running_ == 0; });
}

void ImageCacheManager::setEntryHookForTesting(std::function<void(int index, const std::string& name)> hook) {
    std::lock_guard lock(runningLock_);
    entryHook_ = std::move(hook);
}

// ---- tidying ----

void ImageCacheManager::moveOldPropertyFileRecursive(const std::string& folder) {
    auto relative = getPathRelativeToCaches(folder);
    if (!relative) return;
    const std::string oldFile = fnd::appendingPathComponent(folder, "property.plist");
    const std::string infoFolder = getContentsInfoPath(*relative);
    const std::string newFile = fnd::appendingPathComponent(infoFolder, "property.plist");
    if (fnd::fileExists(oldFile) && !fnd::fileExists(newFile)) {
        fnd::createDirectory(infoFolder, true);
        if (!fnd::moveItem(oldFile, newFile)) fnd::logLine("Cannot move " + oldFile + " to " + newFile);
    }
    for (const std::string& name : sortedEntries(folder)) {
        const std::string child = fnd::appendingPathComponent(folder, name);
        if (isDirectory(child)) moveOldPropertyFileRecursive(child);
    }
}

void ImageCacheManager::deleteCacheFilesRecursive(const std::string& folder) {
    for (const std::string& name : sortedEntries(folder)) {
        const std::string child = fnd::appendingPathComponent(folder, name);
        if (isDirectory(child))
            deleteCacheFilesRecursive(child);
        else if (!fnd::equalsIgnoringCase(fnd::pathExtension(name), "plist"))
            fnd::removeItem(child);
    }
}

}  // namespace korvane
