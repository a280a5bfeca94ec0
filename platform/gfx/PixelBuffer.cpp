#include "gfx/PixelBuffer.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <iterator>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "fnd/Clock.h"
#include "fnd/Sanitizers.h"
#if KV_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace gfx {

namespace {

// Under the address checker a kept block, and the part of a mapping past the bytes asked for,
// are out of bounds, as the heap's own blocks would be.
void poison([[maybe_unused]] const void* p, [[maybe_unused]] std::size_t n) {
#if KV_ASAN
    ASAN_POISON_MEMORY_REGION(p, n);
#endif
}
void unpoison([[maybe_unused]] const void* p, [[maybe_unused]] std::size_t n) {
#if KV_ASAN
    ASAN_UNPOISON_MEMORY_REGION(p, n);
#endif
}

struct Block {
    std::uint8_t* data = nullptr;
    std::size_t mapped = 0;
    double keptAt = 0;
};

std::size_t pageRounded(std::size_t bytes) {
    static const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
    return (bytes + page - 1) / page * page;
}

std::uint8_t* mapFresh(std::size_t length) {
    void* p = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : static_cast<std::uint8_t*>(p);
}

void unmap(const std::vector<Block>& blocks) {
    for (const Block& b : blocks) {
        unpoison(b.data, b.mapped);
        ::munmap(b.data, b.mapped);
    }
}

double now() { return fnd::sharedClock()->now(); }

class Pool {
public:
    // A mapping of exactly `length` bytes, a kept one resized when there is one.
    std::uint8_t* take(std::size_t length) {
        std::vector<Block> stale;
        Block reused;
        {
            std::lock_guard lock(mutex_);
            expireLocked(now(), stale);
            // The nearest in size: the least to map afresh or to give back. Of equals the one
            // kept last, so that a maker taking turns with its own block leaves the others to
            // age and go.
            auto distance = [&](const Block& b) { return b.mapped > length ? b.mapped - length : length - b.mapped; };
            auto nearest = std::min_element(kept_.rbegin(), kept_.rend(),
                                            [&](const Block& a, const Block& b) { return distance(a) < distance(b); });
            if (nearest != kept_.rend()) {
                reused = *nearest;
                bytes_ -= reused.mapped;
                kept_.erase(std::next(nearest).base());
            }
        }
        unmap(stale);
        if (!reused.data) return mapFresh(length);
        unpoison(reused.data, reused.mapped);
        if (reused.mapped == length) return reused.data;
        // Smaller: the tail goes back to the system. Larger: the kept pages stay, only the
        // rest is new (the mapping may move, its pages with it).
        void* p = ::mremap(reused.data, reused.mapped, length, MREMAP_MAYMOVE);
        if (p != MAP_FAILED) return static_cast<std::uint8_t*>(p);
        ::munmap(reused.data, reused.mapped);
        return mapFresh(length);
    }

    void give(std::uint8_t* data, std::size_t length) {
        std::vector<Block> gone;
        {
            std::lock_guard lock(mutex_);
            poison(data, length);
            kept_.push_back({data, length, now()});
            bytes_ += length;
            while (!kept_.empty() &&
                   (int(kept_.size()) > PixelBuffer::kKeptBlocks || bytes_ > PixelBuffer::kKeptBytes)) {
                gone.push_back(kept_.front());
                bytes_ -= kept_.front().mapped;
                kept_.pop_front();
            }
            if (!reaper_) {
                reaper_ = true;
                std::thread([this] { reap(); }).detach();
            }
        }
        changed_.notify_one();
        unmap(gone);
    }

    PixelBuffer::Kept kept() {
        std::vector<Block> stale;
        PixelBuffer::Kept k;
        {
            std::lock_guard lock(mutex_);
            expireLocked(now(), stale);
            k.blocks = int(kept_.size());
            k.bytes = bytes_;
        }
        unmap(stale);
        return k;
    }

    void releaseAll() {
        std::vector<Block> all;
        {
            std::lock_guard lock(mutex_);
            all.assign(kept_.begin(), kept_.end());
            kept_.clear();
            bytes_ = 0;
        }
        unmap(all);
    }

private:
    // Moves the blocks kept for kKeepSeconds or longer into `out`. Called locked.
    void expireLocked(double time, std::vector<Block>& out) {
        while (!kept_.empty() && time - kept_.front().keptAt >= PixelBuffer::kKeepSeconds) {
            out.push_back(kept_.front());
            bytes_ -= kept_.front().mapped;
            kept_.pop_front();
        }
    }

    // While blocks are kept, looks again every kKeepSeconds of real time and gives back those
    // kept too long; asleep while none are.
    [[noreturn]] void reap() {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (kept_.empty()) changed_.wait(lock);
            else changed_.wait_for(lock, std::chrono::duration<double>(PixelBuffer::kKeepSeconds));
            std::vector<Block> stale;
            expireLocked(now(), stale);
            if (stale.empty()) continue;
            const bool idle = kept_.empty();
            lock.unlock();
            unmap(stale);
            // No large block asked for in a while: no page or photo is being made, and the free
            // memory their making left in the heap (the compressed picture, the encoded file)
            // goes back too.
            if (idle) malloc_trim(0);
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Block> kept_;  // oldest first
    std::size_t bytes_ = 0;
    bool reaper_ = false;
};

Pool& pool() {
    static Pool* p = new Pool;  // lives until exit: its thread never ends
    return *p;
}

}  // namespace

PixelBuffer::PixelBuffer(std::size_t bytes) {
    if (bytes == 0) return;
    if (bytes < kPooledBytes) {
        data_ = static_cast<std::uint8_t*>(std::malloc(bytes));
    } else {
        const std::size_t length = pageRounded(bytes);
        data_ = pool().take(length);
        if (data_) {
            mapped_ = length;
            unpoison(data_, bytes);
            poison(data_ + bytes, length - bytes);
        }
    }
    if (data_) size_ = bytes;
}

PixelBuffer::~PixelBuffer() { release(); }

PixelBuffer::PixelBuffer(PixelBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, 0)) {}

PixelBuffer& PixelBuffer::operator=(PixelBuffer&& other) noexcept {
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        mapped_ = std::exchange(other.mapped_, 0);
    }
    return *this;
}

void PixelBuffer::release() {
    if (!data_) return;
    if (mapped_) pool().give(data_, mapped_);
    else std::free(data_);
    data_ = nullptr;
    size_ = mapped_ = 0;
}

PixelBuffer::Kept PixelBuffer::kept() { return pool().kept(); }

void PixelBuffer::releaseKept() { pool().releaseAll(); }

}  // namespace gfx
