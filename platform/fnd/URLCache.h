#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "fnd/URLRequest.h"
#include "fnd/URLResponse.h"
#include "fnd/Value.h"

namespace fnd {

// A response and its body as a cache keeps them.
struct CachedURLResponse {
    std::shared_ptr<const URLResponse> response;
    Data data;
};

// The HTTP cache's settings: memory and disk capacities and a folder under the app's caches
// folder. This store keeps nothing yet: lookups always miss and stores are dropped, so loads
// always go to the network. That is a correct cache (an HTTP cache may drop anything at any
// time); only speed differs. Thread-safe.
class URLCache {
public:
    // diskPath: a folder name under <home>/Library/Caches/ (or an absolute path).
    URLCache(std::uint64_t memoryCapacity, std::uint64_t diskCapacity, std::string diskPath);

    // The cache the app installed, else a default one (4 MB memory, 20 MB disk, "URLCache").
    static std::shared_ptr<URLCache> sharedURLCache();
    static void setSharedURLCache(std::shared_ptr<URLCache> cache);

    std::uint64_t memoryCapacity() const;
    std::uint64_t diskCapacity() const;
    void setMemoryCapacity(std::uint64_t bytes);
    void setDiskCapacity(std::uint64_t bytes);
    std::uint64_t currentMemoryUsage() const { return 0; }
    std::uint64_t currentDiskUsage() const { return 0; }
    // Absolute folder of the disk store (not created while nothing is stored).
    const std::string& diskPath() const { return diskPath_; }

    std::optional<CachedURLResponse> cachedResponseForRequest(const URLRequest& request) const;
    void storeCachedResponse(const CachedURLResponse& cached, const URLRequest& request);
    void removeCachedResponseForRequest(const URLRequest& request);
    void removeAllCachedResponses();

private:
    mutable std::mutex mutex_;
    std::uint64_t memoryCapacity_;
    std::uint64_t diskCapacity_;
    std::string diskPath_;
};

}  // namespace fnd
