/*
 * Holds the HTTP cache's two capacities and its absolute disk folder under a per-instance mutex. A
 * process-wide shared instance is created lazily and replaced under a separate global mutex. The
 * lookup, store and removal methods take their arguments and change no state.
 */
#include "fnd/URLCache.h"

#include "fnd/Files.h"
#include "fnd/Strings.h"

namespace fnd {

namespace {
std::mutex gSharedMutex;
std::shared_ptr<URLCache> gShared;
}  // namespace

URLCache::URLCache(std::uint64_t memoryCapacity, std::uint64_t diskCapacity, std::string diskPath)
    : memoryCapacity_(memoryCapacity), diskCapacity_(diskCapacity) {
    // An empty name falls back to "URLCache". A name without a leading "/" is placed under the
    // home folder's Library/Caches, so "Feeds" gives <home>/Library/Caches/Feeds.
    if (diskPath.empty()) diskPath = "URLCache";
    diskPath_ = hasPrefix(diskPath, "/")
                    ? diskPath
                    : appendingPathComponent(appendingPathComponent(homeDirectory(), "Library/Caches"), diskPath);
}

std::shared_ptr<URLCache> URLCache::sharedURLCache() {
    std::lock_guard lock(gSharedMutex);
    // The first caller finding no installed cache creates the default one. After
    // setSharedURLCache(nullptr), the next call creates a fresh default.
    if (!gShared) gShared = std::make_shared<URLCache>(4 * 1024 * 1024, 20 * 1024 * 1024, "URLCache");
    return gShared;
}

void URLCache::setSharedURLCache(std::shared_ptr<URLCache> cache) {
    std::lock_guard lock(gSharedMutex);
    gShared = std::move(cache);
}

std::uint64_t URLCache::memoryCapacity() const {
    std::lock_guard lock(mutex_);
    return memoryCapacity_;
}

std::uint64_t URLCache::diskCapacity() const {
    std::lock_guard lock(mutex_);
    return diskCapacity_;
}

void URLCache::setMemoryCapacity(std::uint64_t bytes) {
    std::lock_guard lock(mutex_);
    memoryCapacity_ = bytes;
}

void URLCache::setDiskCapacity(std::uint64_t bytes) {
    std::lock_guard lock(mutex_);
    diskCapacity_ = bytes;
}

std::optional<CachedURLResponse> URLCache::cachedResponseForRequest(const URLRequest&) const {
    return std::nullopt;
}

void URLCache::storeCachedResponse(const CachedURLResponse&, const URLRequest&) {}

void URLCache::removeCachedResponseForRequest(const URLRequest&) {}

void URLCache::removeAllCachedResponses() {}

}  // namespace fnd
