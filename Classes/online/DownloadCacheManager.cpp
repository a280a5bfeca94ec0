/*
 * Keeps downloaded data and favicons in two cache folders under the home directory, one file per
 * URL named by the MD5 hex digest of the URL string. Lookups map a URL to that file and read it;
 * stores copy a given file into place so a reader never sees a partly written entry; clearAllCache
 * removes both folders, which the next store makes again.
 */
#include "online/DownloadCacheManager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "crypto/Crypto.h"
#include "fnd/Files.h"
#include "fnd/Log.h"
#include "fnd/Strings.h"

namespace korvane {

namespace {

constexpr const char* kContentFolder = "Library/Caches/.dcm/co/";
constexpr const char* kFaviconFolder = "Library/Caches/.dcm/fi/";

// The folders end in "/", so a key is appended to the result directly.
std::string cacheFolderPath(const char* relative) { return fnd::homeDirectory() + "/" + relative; }

// Copies a regular file into a new file beside `target` and renames it over `target`.
bool copyReplacingAtomically(const std::string& source, const std::string& target) {
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    struct stat st {};
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(in);
        return false;
    }
    // The temporary file lies beside the target, in the same folder, so the final rename replaces
    // the target in one step.
    std::string temporary = target + ".XXXXXX";
    const int out = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = true;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            // An interrupted read or write is retried rather than treated as a failure.
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buffer + done, static_cast<size_t>(n - done));
            if (w < 0) {
                if (errno == EINTR) continue;
                ok = false;
                break;
            }
            done += w;
        }
        if (!ok) break;
    }
    ::close(in);
    // mkostemp makes the file readable by its owner only; 0644 gives the entry the usual file
    // permissions.
    ok = ::fchmod(out, 0644) == 0 && ok;
    ok = ::close(out) == 0 && ok;
    if (ok) ok = std::rename(temporary.c_str(), target.c_str()) == 0;
    // Any failure removes the temporary file and leaves an existing target untouched.
    if (!ok) ::unlink(temporary.c_str());
    return ok;
}

}  // namespace

std::string downloadCacheKeyForURLString(std::string_view urlString) {
    // Equal URL strings always give the same key, so storing a URL again replaces its entry.
    return crypto::hexString(crypto::md5(urlString), true);
}

DownloadCacheManager& DownloadCacheManager::defaultManager() {
    // Never deleted, so the manager stays usable even while static objects are being destroyed at
    // exit.
    static DownloadCacheManager* manager = new DownloadCacheManager();
    return *manager;
}

std::optional<std::string> DownloadCacheManager::getCachePathForType(int cacheType) const {
    switch (cacheType) {
        case kCacheTypeContent: return cacheFolderPath(kContentFolder);
        case kCacheTypeFavicon: return cacheFolderPath(kFaviconFolder);
        // An unknown type has no folder, so the callers find nothing and store nothing.
        default: return std::nullopt;
    }
}

std::optional<fnd::Data> DownloadCacheManager::getCachedData(const std::string& url, int cacheType) {
    std::lock_guard lock(mutex_);
    const auto path = getCachedDataPath(url, cacheType);
    if (!path) return std::nullopt;
    return fnd::readFile(*path);
}

std::optional<std::string> DownloadCacheManager::getCachedDataPath(const std::string& url, int cacheType) {
    std::lock_guard lock(mutex_);
    const auto folder = getCachePathForType(cacheType);
    if (!folder) return std::nullopt;
    std::string path = *folder + downloadCacheKeyForURLString(url);
    bool isDirectory = false;
    // A folder at the entry's path does not count as a cached entry.
    if (!fnd::fileExists(path, &isDirectory) || isDirectory) return std::nullopt;
    return path;
}

bool DownloadCacheManager::storeURLToCache(const std::string& url, const std::string& dataPath, int cacheType) {
    std::lock_guard lock(mutex_);
    const auto folder = getCachePathForType(cacheType);
    if (!folder) return false;
    const std::string target = *folder + downloadCacheKeyForURLString(url);
    // When the data already is the cache entry there is nothing to copy.
    if (dataPath == target) return true;
    if (!fnd::createDirectory(*folder, true)) return false;
    if (!copyReplacingAtomically(dataPath, target)) {
        fnd::logLine("DownloadCacheManager#storeURLToCache Error copying into the cache");
        return false;
    }
    return true;
}

void DownloadCacheManager::clearAllCache() {
    std::lock_guard lock(mutex_);
    for (const char* folder : {kContentFolder, kFaviconFolder}) {
        const std::string path = cacheFolderPath(folder);
        if (fnd::fileExists(path)) fnd::removeItem(path);
    }
}

}  // namespace korvane
