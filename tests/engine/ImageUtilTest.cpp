/*
 * Tests ImageUtil's scaled copies, half-size super-sampling, rounded corners and solid-colour and
 * gradient bitmaps by reading single pixels of the results against expected colours. The helpers
 * build source images by writing whole 32-bit pixel words into a byte buffer that
 * gfx::Image::fromARGB32 then takes over. Results are checked through pixelIs, which allows a
 * small difference in each channel. A few tests instead compare against a reference drawn with
 * gfx::Context, or against the source pixel for pixel.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "engine/ImageUtil.h"
#include "gfx/Image.h"

using korvane::ImageUtil;

namespace {

// Whole pixel words with alpha in the top byte, then red, green and blue; every one is opaque.
constexpr std::uint32_t kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF, kYellow = 0xFFFFFF00,
                        kWhite = 0xFFFFFFFF;

// Quadrants of a w x h image: red top-left, green top-right, blue bottom-left, yellow
// bottom-right (rows from the top).
gfx::ImagePtr quadrants(int w, int h, double scale = 1) {
    // Four bytes per pixel; the width is widened to size_t before multiplying so the product is
    // not computed in int.
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
    auto* p = reinterpret_cast<std::uint32_t*>(px.data());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p[y * w + x] = y < h / 2 ? (x < w / 2 ? kRed : kGreen) : (x < w / 2 ? kBlue : kYellow);
    // The row stride is exactly w * 4 bytes with no padding; scale is passed through, so a
    // 100-pixel side at scale 2 is 50 points.
    return gfx::Image::fromARGB32(w, h, std::move(px), static_cast<std::size_t>(w) * 4, scale);
}

// Channels within tol of each other.
bool near(std::uint32_t a, std::uint32_t b, int tol = 3) {
    // Compares the four 8-bit lanes at shifts 0, 8, 16 and 24, so alpha is checked too; 0xFFFF7F7F
    // against 0xFFFF8080 differs by 1 in two lanes and passes a tolerance of 1.
    for (int s = 0; s < 32; s += 8)
        if (std::abs(int(a >> s & 0xFF) - int(b >> s & 0xFF)) > tol) return false;
    return true;
}

::testing::AssertionResult pixelIs(const gfx::Image& img, int x, int y, std::uint32_t want, int tol = 3) {
    std::uint32_t got = img.pixel(x, y);
    // Returning an AssertionResult lets a failure report the coordinates and both pixel values in
    // hex.
    if (near(got, want, tol)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel " << x << "," << y << " is 0x" << std::hex << got << ", want 0x"
                                         << want;
}

}  // namespace

// Each case's rectangle lies wholly inside one quadrant of the 1000 x 800 source: the quadrants
// split at x 500 and y 400, so 600,500 of size 100 x 50 is yellow.
TEST(ImageUtilScaledCopy, SourceRectangleFillsTheBitmap) {
    gfx::ImagePtr src = quadrants(1000, 800);
    struct Case {
        gfx::Rect rect;
        std::uint32_t colour;
    };
    // Rectangles measured from the top-left of the source.
    const Case cases[] = {
        {gfx::Rect(0, 0, 500, 400), kRed},
        {gfx::Rect(500, 0, 500, 400), kGreen},
        {gfx::Rect(0, 400, 500, 400), kBlue},
        {gfx::Rect(500, 400, 500, 400), kYellow},
        {gfx::Rect(600, 500, 100, 50), kYellow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rect.origin.x << "," << c.rect.origin.y);
        // The 250.9 x 200.2 request comes out as 250 x 200 pixels at scale 1, so fractions are
        // dropped rather than rounded up.
        gfx::ImagePtr out = ImageUtil::createCGImage(gfx::Size(250.9, 200.2), src, c.rect, gfx::InterpolationQuality::High);
        ASSERT_TRUE(out);
        EXPECT_EQ(out->pixelWidth(), 250);
        EXPECT_EQ(out->pixelHeight(), 200);
        EXPECT_EQ(out->scale(), 1.0);
        // Sample points sit one pixel in from each corner and at the centre, with a tolerance of 8
        // for High-quality filtering at the edges.
        for (auto [x, y] : {std::pair{1, 1}, {125, 100}, {248, 1}, {1, 198}, {248, 198}})
            EXPECT_TRUE(pixelIs(*out, x, y, c.colour, 8));
    }
    // The zero rectangle is the whole source, quadrants in place.
    gfx::ImagePtr whole = ImageUtil::createCGImage(gfx::Size(100, 80), src, gfx::Rect::zero(), gfx::InterpolationQuality::Medium);
    ASSERT_TRUE(whole);
    // The 100 x 80 result splits its quadrants at 50,40, so the points at 10 and 90 across and 10
    // and 70 down sit well clear of the seams.
    EXPECT_TRUE(pixelIs(*whole, 10, 10, kRed));
    EXPECT_TRUE(pixelIs(*whole, 90, 10, kGreen));
    EXPECT_TRUE(pixelIs(*whole, 10, 70, kBlue));
    EXPECT_TRUE(pixelIs(*whole, 90, 70, kYellow));
}

TEST(ImageUtilScaledCopy, TransparencyComesOutWhite) {
    // Left half clear, right half half-transparent red (premultiplied).
    std::vector<std::uint8_t> px(20 * 10 * 4);
    auto* p = reinterpret_cast<std::uint32_t*>(px.data());
    // 0x80800000 is premultiplied: alpha 0x80 with red 0x80, which is full red at half coverage.
    for (int i = 0; i < 200; ++i) p[i] = (i % 20) < 10 ? 0x00000000u : 0x80800000u;
    // A stride of 80 is 20 pixels times 4 bytes.
    gfx::ImagePtr src = gfx::Image::fromARGB32(20, 10, std::move(px), 80);
    // The same size with no interpolation copies pixel for pixel, so only compositing changes the
    // values.
    gfx::ImagePtr out = ImageUtil::createCGImage(gfx::Size(20, 10), src, gfx::Rect::zero(), gfx::InterpolationQuality::None);
    ASSERT_TRUE(out);
    EXPECT_TRUE(pixelIs(*out, 3, 5, kWhite, 0));
    // Over white, red = 0x80 + 255 × (1 − 128/255) ≈ 255, while green and blue = 255 × 127/255 =
    // 127, which gives 0xFFFF7F7F.
    EXPECT_TRUE(pixelIs(*out, 15, 5, 0xFFFF7F7F, 1));
}

TEST(ImageUtilScaledCopy, PointSizesUseTheSourceScaleOrTheOneGiven) {
    // The 100 x 100 pixels at scale 2 measure 50 x 50 points.
    gfx::ImagePtr src = quadrants(100, 100, 2.0);
    gfx::ImagePtr a = ImageUtil::createImage(gfx::Size(25.7, 30.2), src, gfx::InterpolationQuality::High);
    ASSERT_TRUE(a);
    // The width is 50 and not 51, so 25.7 points is cut to 25 before it is multiplied by the scale
    // of 2.
    EXPECT_EQ(a->pixelWidth(), 50);
    EXPECT_EQ(a->pixelHeight(), 60);
    EXPECT_EQ(a->scale(), 2.0);
    EXPECT_EQ(a->size(), gfx::Size(25, 30));

    // With an explicit scale of 3, 25 x 30 points become 75 x 90 pixels; the centre pixel 37,45
    // shows the source's bottom-right colour.
    gfx::ImagePtr b = ImageUtil::createImage(gfx::Size(25, 30), src, gfx::Rect(50, 50, 50, 50), 3.0,
                                             gfx::InterpolationQuality::High);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->pixelWidth(), 75);
    EXPECT_EQ(b->pixelHeight(), 90);
    EXPECT_EQ(b->scale(), 3.0);
    EXPECT_TRUE(pixelIs(*b, 37, 45, kYellow));
}

TEST(ImageUtilScaledCopy, NothingForAbsentSourcesAndImpossibleSizes) {
    gfx::ImagePtr src = quadrants(10, 10);
    EXPECT_FALSE(ImageUtil::createCGImage(gfx::Size(10, 10), nullptr, gfx::Rect::zero(), gfx::InterpolationQuality::Default));
    // Each size is refused: zero, below one pixel (0.9 is cut to 0), negative, far too large, too
    // wide for a single row, and NaN.
    for (gfx::Size size : {gfx::Size(0, 10), gfx::Size(10, 0.9), gfx::Size(-5, 10), gfx::Size(1e9, 1e9),
                           gfx::Size(30000, 1), gfx::Size(std::nan(""), 5)}) {
        SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
        EXPECT_FALSE(ImageUtil::createCGImage(size, src, gfx::Rect::zero(), gfx::InterpolationQuality::Default));
    }
    // A scale of 0 is refused just as a bad size is.
    EXPECT_FALSE(ImageUtil::createImage(gfx::Size(10, 10), src, gfx::Rect::zero(), 0.0, gfx::InterpolationQuality::Default));
    // Halving a 1 x 1 image leaves no pixels, so nothing is made.
    EXPECT_FALSE(ImageUtil::createSuperSampleImage(quadrants(1, 1)));
    // A source rectangle without area shows nothing of the source: plain white.
    gfx::ImagePtr empty = ImageUtil::createCGImage(gfx::Size(4, 4), src, gfx::Rect(2, 2, 0, 5), gfx::InterpolationQuality::Default);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(pixelIs(*empty, 1, 1, kWhite, 0));
}

TEST(ImageUtilSuperSample, HalvesEachSideAndKeepsTheLayout) {
    // Integer halving: 961 / 2 = 480 and 1243 / 2 = 621, with the quadrant seams near 240 and 310
    // in the result.
    gfx::ImagePtr out = ImageUtil::createSuperSampleImage(quadrants(961, 1243));
    ASSERT_TRUE(out);
    EXPECT_EQ(out->pixelWidth(), 480);
    EXPECT_EQ(out->pixelHeight(), 621);
    EXPECT_TRUE(pixelIs(*out, 100, 100, kRed));
    EXPECT_TRUE(pixelIs(*out, 400, 100, kGreen));
    EXPECT_TRUE(pixelIs(*out, 100, 500, kBlue));
    EXPECT_TRUE(pixelIs(*out, 400, 500, kYellow));

    // Halving averages: a one-pixel checkerboard becomes even grey.
    std::vector<std::uint8_t> px(8 * 8 * 4);
    auto* p = reinterpret_cast<std::uint32_t*>(px.data());
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) p[y * 8 + x] = (x + y) % 2 ? 0xFF000000u : kWhite;
    gfx::ImagePtr grey = ImageUtil::createSuperSampleImage(gfx::Image::fromARGB32(8, 8, std::move(px), 32));
    ASSERT_TRUE(grey);
    EXPECT_TRUE(pixelIs(*grey, 1, 1, 0xFF808080, 8));
    EXPECT_TRUE(pixelIs(*grey, 2, 3, 0xFF808080, 8));
}

TEST(ImageUtilSuperSample, MatchesDrawingTheSourceAtHalfSizeOverWhite) {
    // Random premultiplied pixels, some clear, some half covered, most opaque. A side of an odd
    // number of pixels is spread over the whole result, not cut at its end; the two filters
    // round their weights apart by up to two levels.
    const std::pair<int, int> sizes[] = {{64, 48}, {65, 48}, {64, 49}, {65, 49}, {3, 5}, {191, 273}};
    // The odd sizes make the result floor each side, for example 65 to 32.
    for (auto [w, h] : sizes) {
        std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
        auto* p = reinterpret_cast<std::uint32_t*>(px.data());
        std::uint32_t seed = 12345;
        // A fixed-seed linear congruential step keeps every run the same; the comma expression
        // advances seed and then returns it shifted right by 8.
        auto next = [&] { return seed = seed * 1664525u + 1013904223u, seed >> 8; };
        for (int i = 0; i < w * h; ++i) {
            // Pixel 0 and every seventh pixel are clear; of the rest, every fifth gets a random
            // alpha, so pixel 35 is clear because the seven test comes first.
            const std::uint32_t a = i % 7 == 0 ? 0 : i % 5 == 0 ? next() % 256 : 255;
            // Drawing each channel from 0 to a keeps it at or below alpha, as premultiplied pixels
            // require.
            auto c = [&] { return next() % (a + 1); };
            p[i] = a << 24 | c() << 16 | c() << 8 | c();
        }
        gfx::ImagePtr src = gfx::Image::fromARGB32(w, h, std::move(px), std::size_t(w) * 4);
        for (auto quality : {gfx::InterpolationQuality::Default, gfx::InterpolationQuality::Medium,
                             gfx::InterpolationQuality::Low, gfx::InterpolationQuality::High}) {
            SCOPED_TRACE(testing::Message() << w << "x" << h << " quality " << int(quality));
            gfx::ImagePtr half = ImageUtil::createSuperSampleImage(src, quality);
            ASSERT_TRUE(half);
            ASSERT_EQ(half->pixelWidth(), w / 2);
            ASSERT_EQ(half->pixelHeight(), h / 2);
            // The reference is a white half-size bitmap with the source drawn scaled into it at
            // the same quality, so both paths composite over white.
            auto ref = gfx::Context::createBitmap(w / 2, h / 2);
            ref->setFillColor(gfx::Color::whiteColor());
            ref->fillRect(gfx::Rect(0, 0, w / 2, h / 2));
            ref->setInterpolationQuality(quality);
            ref->drawImage(*src, gfx::Rect(0, 0, w / 2, h / 2));
            // Tracks the largest single-channel difference over every pixel and lane.
            int worst = 0;
            for (int y = 0; y < h / 2; ++y)
                for (int x = 0; x < w / 2; ++x)
                    for (int s = 0; s < 32; s += 8)
                        worst = std::max(worst, std::abs(int(half->pixel(x, y) >> s & 0xFF) -
                                                         int(ref->pixel(x, y) >> s & 0xFF)));
            EXPECT_LE(worst, 2);
        }
    }
}

TEST(ImageUtilRoundCorners, ClipsQuarterCirclesOfTheRadius) {
    // 100 x 80 pixels at scale 2: a radius of 5 points is 10 pixels.
    gfx::ImagePtr src = gfx::Image::filled(100, 80, kRed, 2.0);
    // The radius is in points, so at scale 2 it reaches 10 pixels from each corner.
    gfx::ImagePtr out = ImageUtil::createRoundCornerImage(src, 5);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->pixelWidth(), 100);
    EXPECT_EQ(out->pixelHeight(), 80);
    EXPECT_EQ(out->scale(), 2.0);
    // Outside the arcs at every corner, inside just past them, and all along the edges' middles.
    for (auto [x, y] : {std::pair{0, 0}, {1, 1}, {99, 0}, {98, 1}, {0, 79}, {1, 78}, {99, 79}, {98, 78}})
        EXPECT_EQ(out->pixel(x, y), 0u) << x << "," << y;
    for (auto [x, y] : {std::pair{5, 5}, {94, 5}, {5, 74}, {94, 74}, {50, 0}, {0, 40}, {99, 40}, {50, 79}, {50, 40}})
        EXPECT_TRUE(pixelIs(*out, x, y, kRed, 0)) << x << "," << y;

    // Radius 0: the image itself, pixel for pixel.
    gfx::ImagePtr q = quadrants(33, 21, 3.0);
    // A radius of 0 must leave every pixel and the scale exactly as they were.
    gfx::ImagePtr same = ImageUtil::createRoundCornerImage(q, 0);
    ASSERT_TRUE(same);
    ASSERT_EQ(same->pixelWidth(), 33);
    ASSERT_EQ(same->pixelHeight(), 21);
    EXPECT_EQ(same->scale(), 3.0);
    for (int y = 0; y < 21; ++y)
        for (int x = 0; x < 33; ++x) ASSERT_EQ(same->pixel(x, y), q->pixel(x, y)) << x << "," << y;

    EXPECT_FALSE(ImageUtil::createRoundCornerImage(nullptr, 4));
}

TEST(ImageUtilSolidColour, ComponentsByCount) {
    struct Case {
        std::vector<double> components;
        bool made;
        std::uint32_t pixel;
    };
    // One component is an opaque grey, two are grey and alpha, three are opaque RGB, and four are
    // RGBA. Results are premultiplied, so 0,1,0,0.25 gives alpha and green of 0x40. Zero or five
    // components make nothing.
    const Case cases[] = {
        {{0.5}, true, 0xFF808080},
        {{0.5, 1}, true, 0xFF808080},
        {{1, 0.5}, true, 0x80808080},  // premultiplied
        {{1, 0, 0}, true, kRed},
        {{0, 0, 1, 1}, true, kBlue},
        {{0, 1, 0, 0.25}, true, 0x40004000},
        {{}, false, 0},
        {{1, 1, 1, 1, 1}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.components.size());
        gfx::ImagePtr img = ImageUtil::createCGImageWithWidth(6, 4, c.components);
        ASSERT_EQ(bool(img), c.made);
        if (!img) continue;
        EXPECT_EQ(img->pixelWidth(), 6);
        EXPECT_EQ(img->pixelHeight(), 4);
        // Checking opposite corners shows that the whole 6 x 4 bitmap is filled.
        EXPECT_TRUE(pixelIs(*img, 0, 0, c.pixel, 1));
        EXPECT_TRUE(pixelIs(*img, 5, 3, c.pixel, 1));
    }
    // A grey colour object of 0.5 is opaque mid-grey.
    gfx::ImagePtr grey = ImageUtil::createCGImageWithWidth(3, 3, gfx::Color::white(0.5));
    ASSERT_TRUE(grey);
    EXPECT_TRUE(pixelIs(*grey, 1, 1, 0xFF808080, 1));
    EXPECT_TRUE(pixelIs(*ImageUtil::createCGImageWithWidth(2, 2, gfx::Color(0, 0, 1)), 0, 0, kBlue, 0));
    EXPECT_FALSE(ImageUtil::createCGImageWithWidth(0, 3, 1, 0, 0, 1));
    // 100000 squared pixels is refused, just like a zero width.
    EXPECT_FALSE(ImageUtil::createCGImageWithWidth(100000, 100000, 1, 0, 0, 1));
}

TEST(ImageUtilSolidColour, MaskCutsTheColourOut) {
    // An opaque mask without alpha reads by brightness: white shows, black hides. Top half white.
    std::vector<std::uint8_t> px(10 * 10 * 4);
    auto* p = reinterpret_cast<std::uint32_t*>(px.data());
    for (int i = 0; i < 100; ++i) p[i] = i < 50 ? kWhite : 0xFF000000u;
    // Rows 0 to 4 of the 10 x 10 mask are white; the final false marks the mask as having no
    // alpha, as the test's comment describes.
    gfx::ImagePtr mask = gfx::Image::fromARGB32(10, 10, std::move(px), 40, 1, false);
    // Components 0,0,1,1 are opaque blue.
    gfx::ImagePtr img = ImageUtil::createCGImageWithWidth(20, 20, 0, 0, 1, 1, mask);
    ASSERT_TRUE(img);
    // The mask is stretched over the whole bitmap, upright.
    EXPECT_TRUE(pixelIs(*img, 10, 2, kBlue, 0));
    EXPECT_TRUE(pixelIs(*img, 10, 8, kBlue, 0));
    EXPECT_EQ(img->pixel(10, 12), 0u);
    EXPECT_EQ(img->pixel(10, 19), 0u);
}

TEST(ImageUtilGradient, DrawsFromStartToEnd) {
    gfx::Gradient g = gfx::Gradient::make({gfx::Color(1, 0, 0), gfx::Color(0, 0, 1)});
    // The gradient runs left to right along x from 0 to 100, so the middle pixel is close to half
    // red and half blue.
    gfx::ImagePtr img = ImageUtil::createCGImageWithWidth(100, 10, 4, gfx::Color::black(), 2, g, gfx::Point(0, 0),
                                                          gfx::Point(100, 0));
    ASSERT_TRUE(img);
    EXPECT_TRUE(pixelIs(*img, 0, 5, kRed, 6));
    EXPECT_TRUE(pixelIs(*img, 99, 5, kBlue, 6));
    EXPECT_TRUE(pixelIs(*img, 50, 5, 0xFF7F007F, 6));
    // The corner radius and border are not used: corners are painted too.
    EXPECT_TRUE(pixelIs(*img, 0, 0, kRed, 6));
}
