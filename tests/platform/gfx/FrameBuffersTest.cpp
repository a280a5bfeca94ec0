#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "gfx/FrameBuffers.h"

using gfx::FrameBuffers;
using gfx::ImagePtr;

namespace {

void fill(const FrameBuffers::Frame& f, std::uint32_t value) {
    for (int y = 0; y < f.pixelHeight(); ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(f.data() + std::size_t(y) * f.bytesPerRow());
        for (int x = 0; x < f.pixelWidth(); ++x) row[x] = value;
    }
}

// Every pixel of the image is the same word.
bool uniform(const gfx::Image& img, std::uint32_t* value) {
    *value = img.pixel(0, 0);
    for (int y = 0; y < img.pixelHeight(); ++y)
        for (int x = 0; x < img.pixelWidth(); ++x)
            if (img.pixel(x, y) != *value) return false;
    return true;
}

}  // namespace

// A taken frame is an image over the very pixels written; the buffer is written again only once
// the image is gone; overtaken frames go back to the pool; at the limit nothing is handed out.
TEST(FrameBuffers, FramesAreShownWithoutCopiesAndNeverWrittenWhileKept) {
    FrameBuffers pool(8, 4, 2, false, 2);
    EXPECT_FALSE(pool.takeLatest()) << "nothing submitted yet";

    FrameBuffers::Frame a = pool.acquire();
    ASSERT_TRUE(a);
    EXPECT_EQ(a.pixelWidth(), 8);
    EXPECT_EQ(a.bytesPerRow(), 32u);
    const std::uint8_t* aPixels = a.data();
    fill(a, 0xFF112233u);
    pool.submit(std::move(a));
    ImagePtr shown = pool.takeLatest();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->data(), aPixels) << "no copy";
    EXPECT_EQ(shown->pixel(7, 3), 0xFF112233u);
    EXPECT_EQ(shown->scale(), 2);
    EXPECT_FALSE(shown->hasAlpha());
    EXPECT_FALSE(pool.takeLatest()) << "taken once";

    // While it is shown, the next frames go to the other buffer, each dropping the one before
    // that was never taken.
    for (std::uint32_t k = 0; k < 3; ++k) {
        FrameBuffers::Frame b = pool.acquire();
        ASSERT_TRUE(b);
        EXPECT_NE(b.data(), aPixels);
        EXPECT_FALSE(pool.acquire()) << "both buffers in use";
        fill(b, 0xFF000000u | k);
        pool.submit(std::move(b));
    }
    ImagePtr next = pool.takeLatest();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->pixel(0, 0), 0xFF000002u);
    EXPECT_EQ(shown->pixel(0, 0), 0xFF112233u) << "the shown frame was not written";

    // With both images kept the pool is exhausted; dropping one frees its buffer.
    EXPECT_FALSE(pool.acquire());
    shown.reset();
    FrameBuffers::Frame c = pool.acquire();
    ASSERT_TRUE(c);
    EXPECT_EQ(c.data(), aPixels) << "the freed buffer is used again";
    EXPECT_EQ(reinterpret_cast<const std::uint32_t*>(c.data())[0], 0xFF112233u) << "holding the old frame";
    c = FrameBuffers::Frame();  // given back unused
    EXPECT_TRUE(pool.acquire());

    FrameBuffers other(8, 4);
    pool.submit(other.acquire());
    EXPECT_FALSE(pool.takeLatest()) << "a frame of another pool is ignored";
    EXPECT_FALSE(FrameBuffers(0, 4).acquire());
    EXPECT_FALSE(FrameBuffers(30000, 4).acquire());
}

// A producer thread writes numbered frames as fast as it can while this thread takes the newest
// and keeps the last few: every frame taken is whole (one number throughout) and stays as it
// was while it is kept.
TEST(FrameBuffers, AProducerThreadNeverTearsAFrameThatIsKept) {
    FrameBuffers pool(64, 64, 1, true, 3);
    std::atomic<bool> done{false};
    std::atomic<int> written{0};
    std::thread producer([&] {
        for (std::uint32_t n = 1; !done.load(); ++n) {
            FrameBuffers::Frame f = pool.acquire();
            if (!f) {
                std::this_thread::yield();
                continue;
            }
            fill(f, n);
            pool.submit(std::move(f));
            written.fetch_add(1);
        }
    });
    struct Kept {
        ImagePtr image;
        std::uint32_t value;
    };
    std::vector<Kept> kept;
    int taken = 0;
    std::uint32_t last = 0;
    while (taken < 300) {
        ImagePtr img = pool.takeLatest();
        if (!img) {
            std::this_thread::yield();
            continue;
        }
        ++taken;
        std::uint32_t v = 0;
        ASSERT_TRUE(uniform(*img, &v)) << "frame " << taken << " is torn";
        EXPECT_GT(v, last) << "frames come newest last";
        last = v;
        kept.push_back({img, v});
        if (kept.size() > 1) kept.erase(kept.begin());  // one shown, at most one more in the pool's hands
        for (const auto& k : kept) {
            std::uint32_t now = 0;
            ASSERT_TRUE(uniform(*k.image, &now));
            ASSERT_EQ(now, k.value) << "a kept frame was written";
        }
    }
    done = true;
    producer.join();
    EXPECT_GE(written.load(), taken);
}
