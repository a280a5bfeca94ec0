#pragma once
#include <cstddef>
#include <cstdint>

namespace gfx {

// Memory for the pixels of an image, not cleared: whoever fills one writes every byte that is
// read (a decode writes every pixel, so clearing first only doubled its work).
//
// A block of kPooledBytes or more (a page, a photo, a cover being made) is mapped on its own and,
// when let go, kept for the next large block, which takes the kept one nearest its size resized
// in place: a page made after a page takes no fresh memory, which the kernel would clear and
// fault in a page at a time. What is kept is bounded, kKeptBlocks blocks and kKeptBytes bytes
// (the longest kept go first), and given back once unused for kKeepSeconds of the shared clock
// (fnd::sharedClock), by a thread of the pool's own while nothing else asks for memory; when the
// last one goes, the heap's free memory is given back too (nothing large is being made). A block
// given back leaves the process at once; none ever sits in the heap between others in use.
// Smaller blocks come from the heap. Any thread.
class PixelBuffer {
public:
    static constexpr std::size_t kPooledBytes = std::size_t(1) << 20;
    static constexpr int kKeptBlocks = 4;
    static constexpr std::size_t kKeptBytes = std::size_t(64) << 20;
    static constexpr double kKeepSeconds = 1;

    PixelBuffer() = default;
    // `bytes` of uncleared memory; empty (no data) when none can be had or bytes is 0.
    explicit PixelBuffer(std::size_t bytes);
    ~PixelBuffer();
    PixelBuffer(PixelBuffer&& other) noexcept;
    PixelBuffer& operator=(PixelBuffer&& other) noexcept;
    PixelBuffer(const PixelBuffer&) = delete;
    PixelBuffer& operator=(const PixelBuffer&) = delete;

    std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }
    explicit operator bool() const { return data_ != nullptr; }

    // The large blocks kept for reuse, after those unused for too long have been given back.
    struct Kept {
        int blocks = 0;
        std::size_t bytes = 0;
    };
    static Kept kept();
    // Gives every kept block back now (memory is short, or a burst of pages is over).
    static void releaseKept();

private:
    void release();

    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t mapped_ = 0;  // the mapping's length; 0 for a block from the heap
};

}  // namespace gfx
