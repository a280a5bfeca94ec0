/*
 * Decodes books' cover thumbnails, rounds their corners and draws their pictures off the main
 * thread, then hands the results back in the order they were asked for. request and prefetch queue
 * Jobs under mutex_ with consecutive order numbers. Detached workers pop the jobs and post each
 * Result to the main thread, where arrived puts them back in order and finish keeps the cover and
 * calls its waiters. waiting_ marks keys with a job on its way so that no key is queued twice.
 * kept_, useOrder_ and keptBytes_ make a least-recently-used cache that only the main thread
 * touches.
 */
#include "shelf/CoverPreparer.h"

#include <chrono>
#include <cmath>

#include "engine/ImageLoader.h"
#include "engine/ImageUtil.h"
#include "engine/ResourceCacheManager.h"
#include "fnd/Thread.h"
#include "shelf/CoverImageView.h"

namespace korvane {

namespace {

// Allocated once and never destroyed, like shared(), so detached workers can still lock it while
// the process ends.
std::mutex& hookLock() {
    static auto* lock = new std::mutex;
    return *lock;
}

std::function<void(const std::string&)>& preparationHook() {
    static auto* hook = new std::function<void(const std::string&)>;
    return *hook;
}

// Four bytes per pixel, 0 for null, widened to 64 bits before multiplying: 600 × 800 gives
// 1,920,000.
std::uint64_t pixelBytes(const gfx::ImagePtr& image) {
    return image ? std::uint64_t(image->pixelWidth()) * std::uint64_t(image->pixelHeight()) * 4 : 0;
}

std::optional<fnd::Date> validCacheDateOfCover(const std::string& path) {
    auto loader = ImageLoader::initWithPath(path, 0, ImageLoader::kSizeThumbnail);
    return loader ? loader->validCacheDate() : std::nullopt;
}

}  // namespace

CoverPreparer& CoverPreparer::shared() {
    // Never destroyed: the worker may still wait on it while the process ends.
    static auto* preparer = new CoverPreparer;
    return *preparer;
}

void CoverPreparer::setPreparationHookForTesting(std::function<void(const std::string& path)> hook) {
    std::lock_guard lock(hookLock());
    preparationHook() = std::move(hook);
}

// The radius is kept in rounded hundredths, so 4.5 and 4.504 both give 450 and share a key.
CoverPreparer::Key CoverPreparer::keyOf(const std::string& path, double radius) {
    return {ResourceCacheManager::normalizePath(path), std::lround(radius * 100)};
}

std::optional<CoverPreparer::Cover> CoverPreparer::preparedCover(const std::string& path, double radius) {
    auto it = kept_.find(keyOf(path, radius));
    if (it == kept_.end()) return std::nullopt;
    // A book changed, a cache file made again or the caches cleared since it was read.
    if (validCacheDateOfCover(it->second.path) != it->second.cacheDate) {
        forget(it);
        return std::nullopt;
    }
    // Moves the key to the front of the use order; splice keeps the iterator stored in Kept valid
    // for forget.
    useOrder_.splice(useOrder_.begin(), useOrder_, it->second.use);
    return it->second.cover;
}

void CoverPreparer::request(const std::string& path, const CoverLook& look, Done done) {
    const double radius = CoverImageView::cornerRadiusOfType(look.type);
    const Key key = keyOf(path, radius);
    // Unlike prefetch, this ignores kept_. When a job for the key is already on its way, nothing
    // is queued and done joins that job's waiters, getting the cover in that job's look.
    enqueue(key, path, radius, look);
    if (done) waiting_[key].push_back(std::move(done));
}

void CoverPreparer::prefetch(const std::vector<std::pair<std::string, CoverLook>>& covers) {
    for (const auto& [path, look] : covers) {
        const double radius = CoverImageView::cornerRadiusOfType(look.type);
        const Key key = keyOf(path, radius);
        if (!kept_.count(key)) enqueue(key, path, radius, look);
    }
}

// Only the cache is emptied; queued jobs and their waiters stay, and their covers are kept again
// when they arrive.
void CoverPreparer::releaseAll() {
    kept_.clear();
    useOrder_.clear();
    keptBytes_ = 0;
}

bool CoverPreparer::waitUntilIdle(double seconds) {
    std::unique_lock lock(mutex_);
    const auto idle = [this] { return jobs_.empty() && running_ == 0; };
    // Also wakes when jobs sit queued behind a hold, since no worker will take them; idle() then
    // returns false.
    changed_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return idle() || (held_ && !jobs_.empty()); });
    return idle();
}

void CoverPreparer::holdWorkers() {
    std::lock_guard lock(mutex_);
    held_ = true;
}

void CoverPreparer::releaseWorkers() {
    {
        std::lock_guard lock(mutex_);
        held_ = false;
    }
    changed_.notify_all();
    startWorkersIfDue();
}

void CoverPreparer::startWorkersIfDue() {
    {
        std::lock_guard lock(mutex_);
        if (started_ || held_ || jobs_.empty()) return;
        started_ = true;
    }
    for (int i = 0; i < kWorkers; ++i) fnd::detachThread([this] { work(); });
}

bool CoverPreparer::enqueue(const Key& key, const std::string& path, double radius, std::optional<CoverLook> look) {
    // A key in waiting_ means a job for it is queued or running; the entry is made empty here and
    // erased by finish.
    if (waiting_.count(key)) return false;
    waiting_[key];
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back({key, path, radius, look, nextOrder_++});
    }
    changed_.notify_all();
    startWorkersIfDue();
    return true;
}

void CoverPreparer::work() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            // running_ rises under the same lock as the pop, so waitUntilIdle never sees an empty
            // queue with nothing running while a job is in between.
            changed_.wait(lock, [this] { return !jobs_.empty() && !held_; });
            job = std::move(jobs_.front());
            jobs_.pop_front();
            ++running_;
        }
        {
            std::function<void(const std::string&)> hook;
            {
                std::lock_guard lock(hookLock());
                hook = preparationHook();
            }
            if (hook) hook(job.path);
        }
        std::optional<Cover> cover;
        fnd::Date cacheDate;
        // cover stays empty when the loader, the cache date, the decode or the rounding fails; a
        // result is posted in every case, so arrived never waits for a missing order number.
        if (auto loader = ImageLoader::initWithPath(job.path, 0, ImageLoader::kSizeThumbnail)) {
            if (auto date = loader->validCacheDate()) {
                // A file that does not decode is removed by the loader, so the page is made again.
                if (gfx::ImagePtr image = loader->createCacheImage()) {
                    gfx::ImagePtr rounded =
                        job.radius > 0 ? ImageUtil::createRoundCornerImage(image, job.radius) : image;
                    if (rounded) {
                        cover = Cover{image, rounded, job.radius, nullptr, {}};
                        if (job.look) {
                            cover->picture = CoverImageView::drawPicture(image, rounded, *job.look);
                            cover->look = *job.look;
                        }
                    }
                    cacheDate = *date;
                }
            }
        }
        // Posted before running_ drops, so once waitUntilIdle reports idle, every result has at
        // least been posted.
        fnd::performOnMainThread(
            [order = job.order, result = Result{job.key, job.path, cover, cacheDate}]() mutable {
                shared().arrived(order, std::move(result));
            },
            false);
        {
            std::lock_guard lock(mutex_);
            --running_;
        }
        changed_.notify_all();
    }
}

void CoverPreparer::arrived(std::uint64_t order, Result result) {
    early_.emplace(order, std::move(result));
    // Workers may finish out of order. If order 1 arrives before 0, it waits in early_; when 0
    // arrives, 0 and then 1 are finished, and nextResult_ becomes 2.
    for (auto it = early_.find(nextResult_); it != early_.end(); it = early_.find(nextResult_)) {
        const Result next = std::move(it->second);
        early_.erase(it);
        ++nextResult_;
        finish(next);
    }
}

void CoverPreparer::finish(const Result& result) {
    const Key& key = result.key;
    const std::optional<Cover>& cover = result.cover;
    std::vector<Done> waiting;
    // The waiters are taken out before they are called, so a done that requests the same key
    // queues a new job.
    if (auto it = waiting_.find(key); it != waiting_.end()) {
        waiting = std::move(it->second);
        waiting_.erase(it);
    }
    if (cover) {
        if (auto it = kept_.find(key); it != kept_.end()) forget(it);
        useOrder_.push_front(key);
        // The rounded copy counts only when it is a separate image, which happens only for a
        // radius above 0. A rounded 600 × 800 cover without a picture is 3,840,000 bytes.
        const std::uint64_t bytes = pixelBytes(cover->image) +
                                    (cover->rounded != cover->image ? pixelBytes(cover->rounded) : 0) +
                                    pixelBytes(cover->picture);
        kept_[key] = Kept{*cover, result.path, result.cacheDate, bytes, useOrder_.begin()};
        keptBytes_ += bytes;
        // The oldest go; the newest stays even when it alone is over the budget.
        while (keptBytes_ > kBudgetBytes && useOrder_.size() > 1) forget(kept_.find(useOrder_.back()));
    }
    for (const auto& done : waiting) done(cover);
}

void CoverPreparer::forget(std::map<Key, Kept>::iterator it) {
    // An end iterator is ignored, so a find result may be passed unchecked.
    if (it == kept_.end()) return;
    keptBytes_ -= it->second.bytes;
    useOrder_.erase(it->second.use);
    kept_.erase(it);
}

}  // namespace korvane
