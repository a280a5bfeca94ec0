#include "engine/PagePreviews.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "engine/ImageLoader.h"
#include "engine/ResourceCacheManager.h"
#include "fnd/Thread.h"

namespace korvane {

namespace {

struct Keeper {
    std::mutex mutex;
    std::condition_variable asked, done;
    // The run asked for last, whether the thread has taken it yet, and whether a run is being
    // decoded or waits to be.
    std::string path;
    int page = 0, first = 0, last = -1;
    bool pending = false, running = false, started = false;
    // The thumbnails held, by page, of the book `keptPath`.
    std::string keptPath;
    std::map<int, gfx::ImagePtr> kept;
};

Keeper& keeper() {
    static auto* k = new Keeper;  // lives until exit, as its thread does
    return *k;
}

bool inRun(const Keeper& k, const std::string& path, int page) {
    return k.path == path && page >= k.first && page <= k.last;
}

// The page, then alternately the next and the previous ones outward.
std::vector<int> nearestFirst(int page, int first, int last) {
    std::vector<int> order;
    for (int d = 0; page + d <= last || page - d >= first; ++d) {
        if (page + d >= first && page + d <= last) order.push_back(page + d);
        if (d > 0 && page - d >= first && page - d <= last) order.push_back(page - d);
    }
    return order;
}

// One thread for the program's life: a thread started per turn took a malloc arena of its own,
// or one another thread had just let go of, and left the memory it freed in it, some MB a thread.
[[noreturn]] void work() {
    Keeper& k = keeper();
    std::unique_lock lock(k.mutex);
    for (;;) {
        k.asked.wait(lock, [&] { return k.pending; });
        while (k.pending) {
            k.pending = false;
            const std::string path = k.path;
            const std::vector<int> order = nearestFirst(k.page, k.first, k.last);
            std::vector<gfx::ImagePtr> dropped;  // freed without the lock
            for (auto it = k.kept.begin(); it != k.kept.end();) {
                if (k.keptPath == path && inRun(k, path, it->first)) {
                    ++it;
                } else {
                    dropped.push_back(std::move(it->second));
                    it = k.kept.erase(it);
                }
            }
            k.keptPath = path;
            lock.unlock();
            dropped.clear();
            for (int page : order) {
                {
                    std::lock_guard check(k.mutex);
                    if (k.pending) break;
                }
                auto loader = ImageLoader::initWithPath(path, page, ImageLoader::kSizeThumbnail);
                const auto cachePath = ImageLoader::getCachePath(path, page, ImageLoader::kSizeThumbnail);
                if (!loader || !cachePath || !loader->existCacheImage()) continue;
                // Asked again each run: one held here is found at once, one the cache let go of
                // (emptied on a memory warning) is decoded again. Shared, not kept by the cache: the
                // thumbnails of the pages a reader left go with this run.
                gfx::ImagePtr image = ResourceCacheManager::createUIImage(*cachePath, ResourceHold::Share);
                std::lock_guard keep(k.mutex);
                if (image && k.keptPath == path && inRun(k, path, page)) k.kept[page] = std::move(image);
            }
            lock.lock();
        }
        k.running = false;
        k.done.notify_all();
    }
}

void ask(const std::string& path, int page, int first, int last) {
    Keeper& k = keeper();
    std::lock_guard lock(k.mutex);
    k.path = path;
    k.page = page;
    k.first = first;
    k.last = last;
    k.pending = true;
    k.running = true;
    if (!k.started) {
        k.started = true;
        fnd::detachThread(work);
    }
    k.asked.notify_one();
}

}  // namespace

void PagePreviews::keep(const std::string& path, int page, int first, int last) {
    if (path.empty()) return;
    ask(path, page, std::max(0, first), last);
}

void PagePreviews::clear() { ask(std::string(), 0, 0, -1); }

bool PagePreviews::waitUntilDone(double seconds) {
    Keeper& k = keeper();
    std::unique_lock lock(k.mutex);
    return k.done.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return !k.running; });
}

}  // namespace korvane
