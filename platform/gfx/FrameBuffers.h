#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "gfx/Image.h"

namespace gfx {

// Frames made elsewhere (a web page, a video) shown without a copy per frame: a small pool of
// premultiplied ARGB32 buffers of one size. The producer takes a free buffer on any thread,
// writes a frame into it and submits it; the main thread takes the newest submitted frame as an
// Image over the same pixels and makes it a layer's contents (ui::Layer::replaceContents). A
// buffer is handed out for writing again only once no Image over it is left, so pixels that are
// on the screen (or kept by anyone) are never written to. A submitted frame that a newer one
// overtakes before it is taken goes straight back to the pool.
class FrameBuffers {
public:
    // A buffer being written; hand it back with submit(), or drop it to give it back unused.
    class Frame {
    public:
        Frame() = default;
        std::uint8_t* data() const { return pixels_ ? pixels_->data() : nullptr; }
        std::size_t bytesPerRow() const { return bytesPerRow_; }
        int pixelWidth() const { return width_; }
        int pixelHeight() const { return height_; }
        explicit operator bool() const { return pixels_ != nullptr; }

    private:
        friend class FrameBuffers;
        std::shared_ptr<std::vector<std::uint8_t>> pixels_;
        std::size_t bytesPerRow_ = 0;
        int width_ = 0, height_ = 0;
    };

    // At most maxBuffers buffers are made (at least 2: one shown, one written).
    FrameBuffers(int pixelWidth, int pixelHeight, double scale = 1, bool hasAlpha = true, int maxBuffers = 4);

    int pixelWidth() const { return width_; }
    int pixelHeight() const { return height_; }

    // Any thread. A buffer to write the next frame into, holding whatever an earlier frame left.
    // When every buffer is in use, the frame waiting to be taken is dropped and its buffer
    // handed out; empty when there is none either (every buffer shown, kept or being written)
    // or the size is not one an Image may have.
    Frame acquire();
    // Any thread. The frame is complete and becomes the newest one; a frame of another pool or
    // an empty one is ignored.
    void submit(Frame frame);
    // The newest frame submitted since the last call, as an image over its pixels; null when
    // there is none.
    ImagePtr takeLatest();

private:
    const int width_, height_;
    const std::size_t bytesPerRow_;
    const double scale_;
    const bool hasAlpha_;
    const int maxBuffers_;
    std::mutex mutex_;
    std::vector<std::shared_ptr<std::vector<std::uint8_t>>> buffers_;
    std::shared_ptr<std::vector<std::uint8_t>> pending_;
};

}  // namespace gfx
