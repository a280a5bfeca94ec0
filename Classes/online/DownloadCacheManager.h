#pragma once
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "fnd/Value.h"

namespace korvane {

// The cache key of a URL: the MD5 digest of the URL text's UTF-8 bytes (unchanged, not resolved
// against a base) as 32 upper-case hex digits. Keys are the only file names the cache uses, so a
// URL can never name a path.
std::string downloadCacheKeyForURLString(std::string_view urlString);

// Small files fetched from the web again and again (site icons), kept under a name made from
// their URL so that a later download can be answered from the device. Entries never expire;
// `clearAllCache` empties the cache.
//
// Folders below the home folder: type 0 "Library/Caches/.dcm/co/", type 1 (site icons)
// "Library/Caches/.dcm/fi/"; other types have none. Every operation but `defaultManager` and
// `getCachePathForType` holds the cache's lock, so downloads finishing on their own threads and
// the settings screen never interleave.
class DownloadCacheManager {
public:
    static constexpr int kCacheTypeContent = 0;
    static constexpr int kCacheTypeFavicon = 1;

    static DownloadCacheManager& defaultManager();

    // The type's folder (with a trailing "/"), nullopt for other types.
    std::optional<std::string> getCachePathForType(int cacheType) const;

    // The cached bytes of a URL; nullopt when there are none.
    std::optional<fnd::Data> getCachedData(const std::string& url, int cacheType);
    // The path of the cached file of a URL when it exists.
    std::optional<std::string> getCachedDataPath(const std::string& url, int cacheType);
    // Copies the file at `dataPath` into the cache under the URL's key, replacing an older entry;
    // the cache folder is made when missing. The copy is written whole beside the entry and renamed
    // over it, so a reader sees the old file or the new one. False when nothing was stored.
    bool storeURLToCache(const std::string& url, const std::string& dataPath, int cacheType);
    // Deletes both folders with everything in them.
    void clearAllCache();

    DownloadCacheManager(const DownloadCacheManager&) = delete;
    DownloadCacheManager& operator=(const DownloadCacheManager&) = delete;

private:
    DownloadCacheManager() = default;
    std::recursive_mutex mutex_;
};

}  // namespace korvane
