#pragma once
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/ProgressDelegate.h"
#include "fnd/Date.h"

namespace korvane {

// The page-image cache as a whole: the date every cache check compares against (the
// modification date of "Library/CACHE_VERSION.txt"), invalidating every page image at once by
// moving that date, and clearing a folder's cache files on a background thread while a screen
// watches the progress.
class ImageCacheManager {
public:
    // The shared instance, made on first use and never freed.
    static ImageCacheManager& defaultManager();

    // The version file's modification date; nothing when the file is missing.
    std::optional<fnd::Date> getDateOfCacheVersionFile() const;
    // Gives the version file a new modification date, so every page-image cache file written
    // before the call counts as missing and every one written after it counts as valid. The
    // file keeps its content (it is made empty when missing). Errors are ignored.
    void updateDateOfCacheVersionFile();

    // Deletes the entries of cacheDirectory (folders with everything in them) on a new thread.
    // The delegate hears didStart, then for each entry "Deleting Caches." with the entry's name
    // and the share done before it, then "Completed Deleting Caches." with 1.0 and didFinish, all
    // on the main thread. Nothing is deleted without a delegate, and nothing outside the caches
    // folder ever is (such a run only reports that it is complete). A delegate that is gone by
    // the time a report arrives is not called.
    void clearCache(const std::string& cacheDirectory, std::weak_ptr<ProgressDelegate> delegate);
    // The same, leaving the entries (by name) for which `keep` answers true.
    void clearCache(const std::string& cacheDirectory, std::weak_ptr<ProgressDelegate> delegate,
                    std::function<bool(const std::string& name)> keep);
    // The running clearing stops before its next entry and reports nothing more.
    void cancel();
    bool isCancelled() const { return cancel_; }

    // Moves "property.plist" files of the old layout from cache folders below `folder` to the
    // information folders of the same relative paths, where none is yet.
    void moveOldPropertyFileRecursive(const std::string& folder);
    // Removes every file below `folder` except property lists (extension "plist", any case);
    // folders stay.
    void deleteCacheFilesRecursive(const std::string& folder);

    // Clearing threads still running.
    int numberOfRunningClears() const;
    // Waits until no clearing thread runs; false when the time ran out.
    bool waitForClearsForTesting(double timeoutSeconds);
    // Called on the clearing thread before each entry, with its index and name.
    void setEntryHookForTesting(std::function<void(int index, const std::string& name)> hook);

    ImageCacheManager(const ImageCacheManager&) = delete;
    ImageCacheManager& operator=(const ImageCacheManager&) = delete;

private:
    ImageCacheManager() = default;

    void clearCacheThread(const std::string& cacheDirectory, const std::weak_ptr<ProgressDelegate>& delegate,
                          const std::function<bool(const std::string&)>& keep);

    std::atomic<bool> cancel_{false};
    mutable std::mutex runningLock_;
    std::condition_variable runningChanged_;
    int running_ = 0;
    std::function<void(int, const std::string&)> entryHook_;  // under runningLock_
};

}  // namespace korvane
