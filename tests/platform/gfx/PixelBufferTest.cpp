#include <cairo.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "fnd/Clock.h"
#include "gfx/Image.h"
#include "gfx/PixelBuffer.h"

using gfx::PixelBuffer;

namespace pixelbuffertest {
namespace {

constexpr std::size_t kMB = std::size_t(1) << 20;

// Time stands still (the pool gives blocks back by the shared clock), and the pool starts empty.
class PixelBufferTest : public testing::Test {
protected:
    void SetUp() override {
        fnd::setSharedClock(clock_);
        PixelBuffer::releaseKept();
    }
    void TearDown() override {
        PixelBuffer::releaseKept();
        fnd::setSharedClock(nullptr);
    }

    std::shared_ptr<fnd::ManualClock> clock_ = std::make_shared<fnd::ManualClock>(100);
};

void fill(const PixelBuffer& b, std::uint8_t value) { std::memset(b.data(), value, b.size()); }

bool filledWith(const std::uint8_t* p, std::size_t n, std::uint8_t value) {
    for (std::size_t i = 0; i < n; ++i)
        if (p[i] != value) return false;
    return true;
}

// A page's block let go is the next page's: the same memory, not cleared, resized to what is
// asked (pages of the same book differ a little in size).
TEST_F(PixelBufferTest, ALargeBlockLetGoIsTheNextOne) {
    std::uint8_t* first = nullptr;
    {
        PixelBuffer page(3 * kMB);
        ASSERT_TRUE(page);
        EXPECT_EQ(page.size(), 3 * kMB);
        fill(page, 0x5A);
        first = page.data();
    }
    EXPECT_EQ(PixelBuffer::kept().blocks, 1);
    EXPECT_EQ(PixelBuffer::kept().bytes, 3 * kMB);

    {
        PixelBuffer same(3 * kMB);
        EXPECT_EQ(same.data(), first);
        EXPECT_TRUE(filledWith(same.data(), same.size(), 0x5A)) << "not cleared";
        EXPECT_EQ(PixelBuffer::kept().blocks, 0);
    }
    {
        PixelBuffer smaller(2 * kMB + 100);
        EXPECT_EQ(smaller.data(), first) << "made smaller in place";
        EXPECT_TRUE(filledWith(smaller.data(), smaller.size(), 0x5A));
    }
    EXPECT_EQ(PixelBuffer::kept().bytes, 2 * kMB + 4096) << "the tail went back";
    {
        PixelBuffer larger(5 * kMB);
        ASSERT_TRUE(larger);
        EXPECT_TRUE(filledWith(larger.data(), 2 * kMB + 100, 0x5A)) << "the kept part stays";
        fill(larger, 1);  // the rest is there to write
        EXPECT_EQ(PixelBuffer::kept().blocks, 0);
    }

    // Of several kept, the nearest in size is taken.
    std::vector<PixelBuffer> blocks;
    for (std::size_t mb : {2, 8, 4}) {
        blocks.emplace_back(mb * kMB);
        fill(blocks.back(), std::uint8_t(mb));
    }
    blocks.clear();
    PixelBuffer near(7 * kMB);
    EXPECT_TRUE(filledWith(near.data(), near.size(), 8));
    EXPECT_EQ(PixelBuffer::kept().bytes, 6 * kMB);

    // Of equals, the one kept last: a maker taking turns with its own block (a page after a
    // page) leaves an older one, another maker's, to age and go.
    PixelBuffer::releaseKept();
    PixelBuffer older(3 * kMB), newer(3 * kMB);
    const std::uint8_t* newest = newer.data();
    older = PixelBuffer();
    clock_->advance(PixelBuffer::kKeepSeconds / 2);
    for (int page = 0; page < 3; ++page) {
        newer = PixelBuffer();
        newer = PixelBuffer(3 * kMB);
        EXPECT_EQ(newer.data(), newest);
    }
    clock_->advance(PixelBuffer::kKeepSeconds / 2);
    EXPECT_EQ(PixelBuffer::kept().blocks, 0) << "the older one went";
}

// What is kept is bounded in blocks and in bytes, the longest kept going first, and goes back
// once unused for a while or on request. Small blocks come from the heap and are never kept.
TEST_F(PixelBufferTest, WhatIsKeptIsBoundedAndGivenBack) {
    {
        std::vector<PixelBuffer> many;
        for (int i = 0; i < PixelBuffer::kKeptBlocks + 2; ++i) many.emplace_back(kMB);
    }
    EXPECT_EQ(PixelBuffer::kept().blocks, PixelBuffer::kKeptBlocks);

    PixelBuffer::releaseKept();
    {
        std::vector<PixelBuffer> large;
        const std::size_t each = (PixelBuffer::kKeptBytes / 3 / kMB + 1) * kMB;
        for (int i = 0; i < 3; ++i) large.emplace_back(each);
        large[0] = PixelBuffer();
        large[1] = PixelBuffer();
        EXPECT_EQ(PixelBuffer::kept().bytes, 2 * each);
    }
    EXPECT_EQ(PixelBuffer::kept().blocks, 2) << "the first did not fit beside the other two";
    EXPECT_LE(PixelBuffer::kept().bytes, PixelBuffer::kKeptBytes);

    PixelBuffer::releaseKept();
    { PixelBuffer huge(PixelBuffer::kKeptBytes + kMB); }
    EXPECT_EQ(PixelBuffer::kept().blocks, 0) << "larger than all that may be kept";

    { PixelBuffer small(PixelBuffer::kPooledBytes - 1); }
    EXPECT_EQ(PixelBuffer::kept().blocks, 0);

    PixelBuffer early(2 * kMB), late(3 * kMB);
    early = PixelBuffer();
    clock_->advance(PixelBuffer::kKeepSeconds / 2);
    late = PixelBuffer();
    EXPECT_EQ(PixelBuffer::kept().blocks, 2);
    clock_->advance(PixelBuffer::kKeepSeconds / 2);
    EXPECT_EQ(PixelBuffer::kept().bytes, 3 * kMB) << "the one unused long enough went back";
    clock_->advance(PixelBuffer::kKeepSeconds);
    EXPECT_EQ(PixelBuffer::kept().blocks, 0);

    { PixelBuffer again(2 * kMB); }
    PixelBuffer::releaseKept();
    EXPECT_EQ(PixelBuffer::kept().blocks, 0);
    EXPECT_FALSE(PixelBuffer(0));
}

// An image holds its pixels' block; the block is kept for the next image once the last holder
// (a copy at another scale, a cairo surface) has gone.
TEST_F(PixelBufferTest, AnImageHoldsItsBlockUntilItsLastHolderGoes) {
    PixelBuffer pixels(640 * 480 * 4);
    fill(pixels, 0xFF);
    const std::uint8_t* at = pixels.data();
    gfx::ImagePtr image = gfx::Image::fromARGB32(640, 480, std::move(pixels), 640 * 4);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->data(), at);
    EXPECT_EQ(image->pixel(639, 479), 0xFFFFFFFFu);
    gfx::ImagePtr twice = image->withScale(2);
    image.reset();
    EXPECT_EQ(PixelBuffer::kept().blocks, 0);
    cairo_surface_t* surface = twice->createSurface();
    twice.reset();
    EXPECT_EQ(PixelBuffer::kept().blocks, 0) << "the surface still reads it";
    cairo_surface_destroy(surface);
    EXPECT_EQ(PixelBuffer::kept().blocks, 1);

    EXPECT_FALSE(gfx::Image::fromARGB32(640, 480, PixelBuffer(640 * 4 * 479), 640 * 4)) << "too small";
}

}  // namespace
}  // namespace pixelbuffertest
