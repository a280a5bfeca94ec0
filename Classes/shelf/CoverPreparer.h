#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fnd/Date.h"
#include "gfx/Geometry.h"
#include "gfx/Image.h"

namespace korvane {

// How a cover view draws a cover (CoverImageView): enough to draw its picture away from the view.
struct CoverLook {
    int type = 0;  // CoverImageView::CoverImageType
    bool shadow = true;
    double shadowSize = 0, shadowAlpha = 0;
    gfx::Size shadowOffset;
    bool reverseHorizontal = false;
    bool centredVertically = false;
    gfx::Size cover;  // the cover rectangle
    double scale = 1;  // of the view's layer
    bool operator==(const CoverLook&) const = default;
};

// Books' covers read from their cache files (the thumbnail of page 0), decoded and given their
// rounded copy on a thread of its own, so that the cover shelf's main thread only shows finished
// pictures: a page of covers decoded and rounded in one frame cost that frame four times its time.
// The shelf asks ahead for the covers of the page it will make next (prefetch), with the look of
// the slot each will stand in, and for the cover of each cell it shows (request), with the cell's
// look. A cover comes with its picture as the cover view would draw it in that look, so that a
// new page of covers costs the main thread no drawing either.
//
// Finished covers are kept, the least recently used going first beyond kBudgetBytes, and each is
// checked against its cache file when it is taken: a book or cache file changed since gives
// nothing. A book without a valid cache file gives no cover; making one is ImageLoader's work.
//
// A few worker threads take the jobs in the order they were asked for, and their results reach
// the main thread in that order. Every call is for the main thread, where all reports arrive.
// Made on first use; lives until exit.
class CoverPreparer {
public:
    struct Cover {
        gfx::ImagePtr image;    // as decoded from the cache file
        gfx::ImagePtr rounded;  // the image with its corners rounded at radius; the image itself at 0
        double radius = 0;
        gfx::ImagePtr picture;  // the cover drawn in that look (null: not asked for)
        CoverLook look;
    };
    using Done = std::function<void(const std::optional<Cover>& cover)>;

    // Covers kept at most, in pixel bytes of their pictures.
    static constexpr std::uint64_t kBudgetBytes = 32ull << 20;
    // Worker threads: a first page of covers no prefetch prepared comes in a third of the time.
    static constexpr int kWorkers = 3;

    static CoverPreparer& shared();

    // The finished cover of the book at that radius, when one is kept and its cache file is still
    // the one it was read from.
    std::optional<Cover> preparedCover(const std::string& path, double radius);
    // Prepares the cover with its picture in that look, unless it is on its way already (then it
    // comes as that job makes it); done hears on a later turn with it, or with nothing when the
    // book has no valid cache file or it does not decode.
    void request(const std::string& path, const CoverLook& look, Done done);
    // Prepares those covers, each with its picture in its look, to be kept, skipping the ones kept
    // or on their way.
    void prefetch(const std::vector<std::pair<std::string, CoverLook>>& covers);
    // Forgets the kept covers (memory warnings, tests). Jobs on their way still report.
    void releaseAll();
    // Returns once no job waits or runs, false after that many seconds, or at once when jobs
    // wait held (nothing would run them meanwhile). Their results may still be on their way to
    // the main thread.
    bool waitUntilIdle(double seconds);
    // While held, jobs wait in their queue, in order, until releaseWorkers(); the worker threads
    // start with the first job not held. The launch holds them so that its first frame has the
    // processor to itself. A job under way when the hold comes is finished.
    void holdWorkers();
    void releaseWorkers();

    // Called on the worker thread with the book's path at the start of each job; null removes
    // it. For tests that hold a job back or check where it runs.
    static void setPreparationHookForTesting(std::function<void(const std::string& path)> hook);

private:
    using Key = std::pair<std::string, long>;  // the path as the cache compares it, the radius in 1/100 points
    struct Kept {
        Cover cover;
        std::string path;
        fnd::Date cacheDate;
        std::uint64_t bytes = 0;
        std::list<Key>::iterator use;
    };
    struct Job {
        Key key;
        std::string path;
        double radius = 0;
        std::optional<CoverLook> look;
        std::uint64_t order = 0;
    };
    struct Result {
        Key key;
        std::string path;
        std::optional<Cover> cover;
        fnd::Date cacheDate;
    };

    CoverPreparer() = default;
    static Key keyOf(const std::string& path, double radius);
    // Queues the job unless one for the key is on its way; true when it was queued.
    bool enqueue(const Key& key, const std::string& path, double radius, std::optional<CoverLook> look);
    // Starts the worker threads when jobs wait and nothing holds them.
    void startWorkersIfDue();
    void work();
    // On the main thread: takes the results in the order of their jobs, keeps them and tells
    // whoever waits for them.
    void arrived(std::uint64_t order, Result result);
    void finish(const Result& result);
    void forget(std::map<Key, Kept>::iterator it);

    // Main thread.
    std::map<Key, Kept> kept_;
    std::list<Key> useOrder_;  // most recent first
    std::uint64_t keptBytes_ = 0;
    std::map<Key, std::vector<Done>> waiting_;  // jobs on their way, with who waits for them
    std::map<std::uint64_t, Result> early_;     // results that came before an earlier job's
    std::uint64_t nextOrder_ = 0, nextResult_ = 0;

    // Shared with the worker.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Job> jobs_;
    int running_ = 0;       // jobs being done
    bool started_ = false;  // the worker threads exist
    bool held_ = false;     // they may not start yet
};

}  // namespace korvane
