#include "gfx/FrameBuffers.h"

#include <algorithm>
#include <atomic>

namespace gfx {

FrameBuffers::FrameBuffers(int w, int h, double scale, bool hasAlpha, int maxBuffers)
    : width_(w), height_(h), bytesPerRow_(std::size_t(std::max(w, 0)) * 4), scale_(scale), hasAlpha_(hasAlpha),
      maxBuffers_(std::max(2, maxBuffers)) {}

FrameBuffers::Frame FrameBuffers::acquire() {
    Frame f;
    if (!Image::sizeAllowed(width_, height_)) return f;
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& b : buffers_) {
        // Only the pool holds it: nobody can make a new reference to it but us.
        if (b.use_count() == 1) {
            std::atomic_thread_fence(std::memory_order_acquire);  // the last reader's reads are done
            f.pixels_ = b;
            break;
        }
    }
    if (!f.pixels_ && int(buffers_.size()) >= maxBuffers_) {
        // The frame waiting to be taken is dropped for the one about to be written.
        if (!pending_) return f;
        f.pixels_ = std::move(pending_);
        pending_.reset();
    }
    if (!f.pixels_) {
        buffers_.push_back(std::make_shared<std::vector<std::uint8_t>>(bytesPerRow_ * std::size_t(height_)));
        f.pixels_ = buffers_.back();
    }
    f.bytesPerRow_ = bytesPerRow_;
    f.width_ = width_;
    f.height_ = height_;
    return f;
}

void FrameBuffers::submit(Frame frame) {
    if (!frame.pixels_) return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (std::find(buffers_.begin(), buffers_.end(), frame.pixels_) == buffers_.end()) return;
    pending_ = std::move(frame.pixels_);  // an overtaken frame's buffer is free again
}

ImagePtr FrameBuffers::takeLatest() {
    std::shared_ptr<std::vector<std::uint8_t>> px;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        px = std::move(pending_);
        pending_.reset();
    }
    if (!px) return nullptr;
    std::shared_ptr<const std::uint8_t> first(px, px->data());
    return std::make_shared<const Image>(width_, height_, bytesPerRow_, std::move(first), scale_, hasAlpha_);
}

}  // namespace gfx
