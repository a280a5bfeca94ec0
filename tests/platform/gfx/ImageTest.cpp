#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <turbojpeg.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <cstring>

#include "gfx/AreaMean.h"
#include "gfx/Image.h"
#include "gfx/JPEGWriter.h"
#include "support/ExifWriter.h"
#include "support/TestPictures.h"
#include "support/TestSupport.h"

using gfx::DecodeOptions;
using gfx::Image;
using gfx::ImageFormat;
using gfx::ImagePtr;

namespace imagetest {
namespace {

fnd::Data readFixture(const std::string& name) {
    std::string s = kvtest::readFixture("images/" + name);
    return fnd::Data(s.begin(), s.end());
}

unsigned channel(std::uint32_t argb, int shift) { return argb >> shift & 0xFF; }

// Within `tol` on every channel.
::testing::AssertionResult near(std::uint32_t got, std::uint32_t want, unsigned tol) {
    for (int shift : {24, 16, 8, 0}) {
        int d = int(channel(got, shift)) - int(channel(want, shift));
        if (std::abs(d) > int(tol))
            return ::testing::AssertionFailure()
                   << std::hex << "got 0x" << got << ", want 0x" << want << " (+-" << std::dec << tol << ")";
    }
    return ::testing::AssertionSuccess();
}

// A 2000 x 3000 style picture, smaller: quadrants of solid colour, so scaling keeps them.
ImagePtr quadrants(int w, int h) {
    std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
    auto* p = reinterpret_cast<std::uint32_t*>(px.data());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            bool left = x < w / 2, top = y < h / 2;
            p[y * w + x] = top ? (left ? 0xFFFF0000u : 0xFF00FF00u) : (left ? 0xFF0000FFu : 0xFFFFFFFFu);
        }
    return Image::fromARGB32(w, h, std::move(px), std::size_t(w) * 4);
}

void expectQuadrants(const Image& img, unsigned tol) {
    int w = img.pixelWidth(), h = img.pixelHeight();
    EXPECT_TRUE(near(img.pixel(w / 4, h / 4), 0xFFFF0000u, tol));
    EXPECT_TRUE(near(img.pixel(3 * w / 4, h / 4), 0xFF00FF00u, tol));
    EXPECT_TRUE(near(img.pixel(w / 4, 3 * h / 4), 0xFF0000FFu, tol));
    EXPECT_TRUE(near(img.pixel(3 * w / 4, 3 * h / 4), 0xFFFFFFFFu, tol));
}

TEST(ImageDecode, EveryFixtureFormatDecodesUpright) {
    struct Case {
        const char* file;
        ImageFormat format;
        int w, h;
    } cases[] = {
        {"quad.gif", ImageFormat::GIF, 8, 8},
        {"quad.bmp", ImageFormat::BMP, 8, 8},
        {"quad.tiff", ImageFormat::TIFF, 8, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        fnd::Data bytes = readFixture(c.file);
        ASSERT_FALSE(bytes.empty());
        EXPECT_EQ(Image::detectFormat(bytes.data(), bytes.size()), c.format);
        auto probed = Image::probeSize(bytes);
        ASSERT_TRUE(probed.has_value());
        EXPECT_EQ(*probed, (gfx::PixelSize{c.w, c.h}));
        fnd::Error err;
        ImagePtr img = Image::decode(bytes, {}, &err);
        ASSERT_TRUE(img) << err.localizedDescription();
        EXPECT_EQ(img->pixelWidth(), c.w);
        EXPECT_EQ(img->pixelHeight(), c.h);
        expectQuadrants(*img, 2);
    }
}

void putLE(std::string& s, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s.push_back(char(v >> (8 * i) & 0xFF));
}

// One image of an icon file: a bitmap of one opaque colour (32 or 24 bits, with its mask), or
// a PNG. The directory may state other sizes than the image's own.
struct IconPart {
    int w, h;
    std::uint32_t argb;
    bool png = false;
    int depth = 32;
    int statedW = -1, statedH = -1;  // directory bytes; -1: the true size
    bool outside = false;            // the directory points past the end of the file
};

std::string iconData(const IconPart& p) {
    if (p.png) {
        fnd::Data d = Image::filled(p.w, p.h, p.argb)->encodePNG();
        return std::string(d.begin(), d.end());
    }
    std::string s;
    putLE(s, 40, 4);
    putLE(s, std::uint32_t(p.w), 4);
    putLE(s, std::uint32_t(p.h * 2), 4);
    putLE(s, 1, 2);
    putLE(s, std::uint32_t(p.depth), 2);
    s.append(24, '\0');
    const std::size_t row = std::size_t(p.w) * std::size_t(p.depth / 8);
    std::string line;
    for (int x = 0; x < p.w; ++x) {
        line.push_back(char(p.argb & 0xFF));
        line.push_back(char(p.argb >> 8 & 0xFF));
        line.push_back(char(p.argb >> 16 & 0xFF));
        if (p.depth == 32) line.push_back(char(0xFF));
    }
    line.append((4 - row % 4) % 4, '\0');
    for (int y = 0; y < p.h; ++y) s += line;
    s.append(std::size_t((p.w + 31) / 32 * 4) * std::size_t(p.h), '\0');  // mask: all shown
    return s;
}

std::string iconFile(const std::vector<IconPart>& parts, int type = 1) {
    std::string head, data;
    putLE(head, 0, 2);
    putLE(head, std::uint32_t(type), 2);
    putLE(head, std::uint32_t(parts.size()), 2);
    const std::size_t first = 6 + 16 * parts.size();
    for (const IconPart& p : parts) {
        const std::string bytes = iconData(p);
        head.push_back(char((p.statedW < 0 ? p.w : p.statedW) % 256));
        head.push_back(char((p.statedH < 0 ? p.h : p.statedH) % 256));
        head.append(2, '\0');
        putLE(head, 1, 2);
        putLE(head, std::uint32_t(p.depth), 2);
        putLE(head, std::uint32_t(bytes.size()), 4);
        putLE(head, std::uint32_t(p.outside ? 1u << 30 : first + data.size()), 4);
        if (!p.outside) data += bytes;
    }
    return head + data;
}

// The size probe names the image the decoder returns: the largest, then the deepest.
TEST(ImageDecode, IconProbeAndDecoderAgreeOnTheImageShown) {
    const std::uint32_t red = 0xFFFF0000u, green = 0xFF00FF00u, blue = 0xFF0000FFu;
    const struct {
        const char* what;
        std::string file;
        gfx::PixelSize size;
        std::uint32_t colour;
    } cases[] = {
        {"a PNG image beside a smaller bitmap", iconFile({{128, 128, blue}, {256, 256, red, true}}), {256, 256}, red},
        {"the PNG image first", iconFile({{256, 256, red, true}, {128, 128, blue}}), {256, 256}, red},
        {"bitmaps out of order", iconFile({{16, 16, red}, {48, 48, green}, {32, 32, blue}}), {48, 48}, green},
        {"same size, deeper wins", iconFile({{32, 32, green, false, 24}, {32, 32, blue}}), {32, 32}, blue},
        {"a 256 bitmap", iconFile({{256, 256, green, false, 24}, {128, 128, blue}}), {256, 256}, green},
        {"only a PNG image", iconFile({{64, 40, red, true}}), {64, 40}, red},
        {"a cursor", iconFile({{24, 24, green}}, 2), {24, 24}, green},
        {"an entry outside the file", iconFile({{64, 64, red, false, 32, -1, -1, true}, {16, 16, blue}}), {16, 16}, blue},
        {"a directory that overstates", iconFile({{48, 48, green, false, 32, 0, 0}, {32, 32, blue}}), {48, 48}, green},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(c.file.data());
        EXPECT_EQ(Image::probeSize(bytes, c.file.size()), c.size);
        fnd::Error err;
        ImagePtr img = Image::decode(bytes, c.file.size(), {}, &err);
        ASSERT_TRUE(img) << err.localizedDescription();
        EXPECT_EQ((gfx::PixelSize{img->pixelWidth(), img->pixelHeight()}), c.size);
        EXPECT_TRUE(near(img->pixel(c.size.width / 2, c.size.height / 2), c.colour, 0));
    }
}

TEST(ImageDecode, IconAndCursorKeepTransparency) {
    for (const char* file : {"quad.ico", "quad.cur"}) {
        SCOPED_TRACE(file);
        fnd::Data bytes = readFixture(file);
        ImageFormat f;
        auto probed = Image::probeSize(bytes.data(), bytes.size(), &f);
        EXPECT_EQ(f, std::string(file).ends_with(".cur") ? ImageFormat::CUR : ImageFormat::ICO);
        ASSERT_TRUE(probed.has_value());
        EXPECT_EQ(*probed, (gfx::PixelSize{16, 16}));
        fnd::Error err;
        ImagePtr img = Image::decode(bytes, {}, &err);
        ASSERT_TRUE(img) << err.localizedDescription();
        EXPECT_EQ(img->pixelWidth(), 16);
        EXPECT_TRUE(img->hasAlpha());
        EXPECT_TRUE(near(img->pixel(3, 3), 0xFFFF0000u, 1));
        EXPECT_TRUE(near(img->pixel(12, 3), 0xFF00FF00u, 1));
        EXPECT_TRUE(near(img->pixel(3, 12), 0xFF0000FFu, 1));
        EXPECT_EQ(img->pixel(12, 12), 0u);  // transparent quadrant
    }
}

TEST(ImageDecode, XbmIsBlackOnWhite) {
    fnd::Data bytes = readFixture("quad.xbm");
    EXPECT_EQ(Image::detectFormat(bytes.data(), bytes.size()), ImageFormat::XBM);
    EXPECT_EQ(Image::probeSize(bytes), (gfx::PixelSize{16, 8}));
    fnd::Error err;
    ImagePtr img = Image::decode(bytes, {}, &err);
    ASSERT_TRUE(img) << err.localizedDescription();
    EXPECT_EQ(img->pixelWidth(), 16);
    EXPECT_EQ(img->pixelHeight(), 8);
    EXPECT_EQ(img->pixel(2, 4) & 0xFFFFFF, 0u);            // set bits are black
    EXPECT_EQ(img->pixel(12, 4) & 0xFFFFFF, 0xFFFFFFu);    // clear bits white
}

TEST(ImageDecode, PngRoundTripKeepsPixelsAndAlpha) {
    // Premultiplied values that survive straight-alpha storage exactly.
    const std::uint32_t colours[] = {0xFFFF0000u, 0x80400000u, 0x00000000u, 0xFF123456u,
                                     0x7F7F7F7Fu, 0x01010000u, 0xFE00FE10u, 0xFFFFFFFFu};
    std::vector<std::uint8_t> px(8 * 3 * 4);
    auto* p = reinterpret_cast<std::uint32_t*>(px.data());
    for (int i = 0; i < 24; ++i) p[i] = colours[(i * 5) % 8];
    ImagePtr src = Image::fromARGB32(8, 3, px, 32);
    ASSERT_TRUE(src);
    fnd::Data png = src->encodePNG();
    ASSERT_FALSE(png.empty());
    EXPECT_EQ(Image::detectFormat(png.data(), png.size()), ImageFormat::PNG);

    // libpng itself reads back the same straight pixels.
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&img, png.data(), png.size()));
    EXPECT_EQ(img.width, 8u);
    EXPECT_EQ(img.height, 3u);
    img.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> rgba(PNG_IMAGE_SIZE(img));
    ASSERT_TRUE(png_image_finish_read(&img, nullptr, rgba.data(), 0, nullptr));
    for (int i = 0; i < 24; ++i) {
        std::uint32_t v = p[i], a = v >> 24;
        const std::uint8_t* q = &rgba[std::size_t(i) * 4];
        EXPECT_EQ(q[3], a) << i;
        if (a == 255) {
            EXPECT_EQ(q[0], channel(v, 16)) << i;
            EXPECT_EQ(q[1], channel(v, 8)) << i;
            EXPECT_EQ(q[2], channel(v, 0)) << i;
        }
    }
    // And our decoder gives the premultiplied words back exactly.
    ImagePtr back = Image::decode(png);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->hasAlpha());
    for (int i = 0; i < 24; ++i) EXPECT_EQ(back->pixel(i % 8, i / 8), p[i]) << i;
}

TEST(ImageDecode, OpaquePngHasNoAlphaAndKeepsScale) {
    ImagePtr src = quadrants(6, 4);
    fnd::Data png = src->encodePNG();
    DecodeOptions o;
    o.scale = 2;
    ImagePtr back = Image::decode(png, o);
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->hasAlpha());
    EXPECT_EQ(back->scale(), 2);
    EXPECT_EQ(back->size(), gfx::Size(3, 2));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) EXPECT_EQ(back->pixel(x, y), src->pixel(x, y));
}

TEST(ImageDecode, SixteenBitGreyAndPalettePngs) {
    // Written with libpng's own encoder in the layouts our encoder never produces.
    auto write = [](png_uint_32 format, const void* pixels, int w, int h, const void* colormap,
                    int entries) {
        png_image img;
        std::memset(&img, 0, sizeof img);
        img.version = PNG_IMAGE_VERSION;
        img.width = png_uint_32(w);
        img.height = png_uint_32(h);
        img.format = format;
        img.colormap_entries = png_uint_32(entries);
        png_alloc_size_t size = 0;
        EXPECT_TRUE(png_image_write_to_memory(&img, nullptr, &size, 0, pixels, 0, colormap));
        fnd::Data out(size);
        EXPECT_TRUE(png_image_write_to_memory(&img, out.data(), &size, 0, pixels, 0, colormap));
        out.resize(size);
        return out;
    };
    // 16-bit linear grey with alpha: opaque white, and a half-transparent black.
    const std::uint16_t ga16[] = {65535, 65535, 0, 32768};
    ImagePtr a = Image::decode(write(PNG_FORMAT_LINEAR_Y_ALPHA, ga16, 2, 1, nullptr, 0));
    ASSERT_TRUE(a);
    EXPECT_TRUE(near(a->pixel(0, 0), 0xFFFFFFFFu, 1));
    EXPECT_TRUE(near(a->pixel(1, 0), 0x80000000u, 1));
    // 8-bit grey.
    const std::uint8_t g8[] = {0, 128, 255};
    ImagePtr g = Image::decode(write(PNG_FORMAT_GRAY, g8, 3, 1, nullptr, 0));
    ASSERT_TRUE(g);
    EXPECT_EQ(g->pixel(0, 0), 0xFF000000u);
    EXPECT_TRUE(near(g->pixel(1, 0), 0xFF808080u, 1));
    EXPECT_EQ(g->pixel(2, 0), 0xFFFFFFFFu);
    // Palette with a transparent entry.
    const std::uint8_t map[] = {255, 0, 0, 255, 0, 0, 255, 0};
    const std::uint8_t idx[] = {0, 1, 0, 1};
    ImagePtr pal = Image::decode(write(PNG_FORMAT_RGBA_COLORMAP, idx, 2, 2, map, 2));
    ASSERT_TRUE(pal);
    EXPECT_TRUE(pal->hasAlpha());
    EXPECT_EQ(pal->pixel(0, 0), 0xFFFF0000u);
    EXPECT_EQ(pal->pixel(1, 0), 0u);
}

TEST(ImageDecode, JpegRoundTripAndQuality) {
    ImagePtr src = quadrants(64, 48);
    fnd::Data hi = src->encodeJPEG(0.9);
    fnd::Data lo = src->encodeJPEG(0.1);
    ASSERT_FALSE(hi.empty());
    ASSERT_FALSE(lo.empty());
    EXPECT_GT(hi.size(), lo.size());
    EXPECT_EQ(Image::detectFormat(hi.data(), hi.size()), ImageFormat::JPEG);
    EXPECT_EQ(Image::probeSize(hi), (gfx::PixelSize{64, 48}));
    ImagePtr back = Image::decode(hi);
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->hasAlpha());
    expectQuadrants(*back, 12);
    // Out-of-range qualities are clamped, not refused.
    EXPECT_FALSE(src->encodeJPEG(-1).empty());
    EXPECT_FALSE(src->encodeJPEG(7).empty());
}

TEST(ImageDecode, JpegScaledDecodePicksTheStrongestFactorThatStillCovers) {
    fnd::Data jpeg = quadrants(2000, 3000)->encodeJPEG(0.8);
    struct Case {
        int tw, th, denom;
        int w, h;
    } cases[] = {
        {0, 0, 1, 2000, 3000},      // nothing asked: full size
        {0, 0, 4, 500, 750},        // explicit denominator
        {0, 0, 3, 2000, 3000},      // not a supported denominator: full size
        {116, 174, 1, 250, 375},    // a thumbnail: 1/8 still covers it
        {250, 375, 1, 250, 375},    // exactly 1/8
        {251, 0, 1, 500, 750},      // one pixel more needs 1/4
        {0, 376, 1, 500, 750},
        {480, 720, 1, 500, 750},
        {501, 10, 1, 1000, 1500},
        {1001, 0, 1, 2000, 3000},
        {4000, 6000, 8, 2000, 3000},  // larger than the image: never scaled up; target wins
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tw << "x" << c.th << " 1/" << c.denom);
        DecodeOptions o;
        o.targetPixelWidth = c.tw;
        o.targetPixelHeight = c.th;
        o.scaleDenominator = c.denom;
        ImagePtr img = Image::decode(jpeg, o);
        ASSERT_TRUE(img);
        EXPECT_EQ(img->pixelWidth(), c.w);
        EXPECT_EQ(img->pixelHeight(), c.h);
    }
    DecodeOptions eighth;
    eighth.scaleDenominator = 8;
    expectQuadrants(*Image::decode(jpeg, eighth), 12);
}

// Quadrants of the given colours, top-left, top-right, bottom-left, bottom-right.
ImagePtr quadrantsOf(int w, int h, std::array<std::uint32_t, 4> c) {
    std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
    auto* p = reinterpret_cast<std::uint32_t*>(px.data());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) p[y * w + x] = c[(y < h / 2 ? 0 : 2) + (x < w / 2 ? 0 : 1)];
    return Image::fromARGB32(w, h, std::move(px), std::size_t(w) * 4);
}

// A camera stores the picture as its sensor saw it and says in EXIF how to turn it. Every row
// stores the same upright picture (red, green over blue, white; 320 x 160) the way that
// orientation describes; decoding must give it back upright, at every decode size.
TEST(ImageDecode, JpegExifOrientationTurnsThePictureUpright) {
    const std::uint32_t R = 0xFFFF0000u, G = 0xFF00FF00u, B = 0xFF0000FFu, W = 0xFFFFFFFFu;
    const struct {
        int orientation;
        bool sidesSwapped;
        std::array<std::uint32_t, 4> stored;
    } cases[] = {
        {1, false, {R, G, B, W}},
        {2, false, {G, R, W, B}},  // mirrored left to right
        {3, false, {W, B, G, R}},  // half a turn
        {4, false, {B, W, R, G}},  // mirrored top to bottom
        {5, true, {R, B, G, W}},   // across the main diagonal
        {6, true, {G, W, R, B}},   // stored a quarter turn to the left
        {7, true, {W, G, B, R}},   // across the other diagonal
        {8, true, {B, R, W, G}},   // stored a quarter turn to the right
        {0, false, {R, G, B, W}},  // values outside 1-8 mean upright
        {9, false, {R, G, B, W}},
        {-2, false, {R, G, B, W}},
    };
    // The tag is a SHORT by the standard; writers store it in every integer type there is
    // (BYTE, LONG, SBYTE, SSHORT, SLONG), cameras among them.
    for (const auto& c : cases) {
        for (int form = 0; form < 12; ++form) {
            const bool bigEndian = form & 1;
            const int type = std::array{3, 1, 4, 6, 8, 9}[static_cast<std::size_t>(form / 2)];
            SCOPED_TRACE(testing::Message() << "orientation " << c.orientation << (bigEndian ? " MM" : " II")
                                            << " type " << type);
            const int sw = c.sidesSwapped ? 160 : 320, sh = c.sidesSwapped ? 320 : 160;
            fnd::Data plain = quadrantsOf(sw, sh, c.stored)->encodeJPEG(0.9);
            const std::string tagged = kvtest::withExifOrientation(std::string(plain.begin(), plain.end()),
                                                                   c.orientation, bigEndian, type);
            const fnd::Data jpeg(tagged.begin(), tagged.end());
            EXPECT_EQ(Image::probeSize(jpeg), (gfx::PixelSize{320, 160}));

            const struct {
                int denom, tw, th;
                int w, h;
            } sizes[] = {
                {1, 0, 0, 320, 160},
                {2, 0, 0, 160, 80},
                {1, 40, 20, 40, 20},   // the target is the upright picture's: 1/8 covers it
                {1, 80, 21, 80, 40},
            };
            for (const auto& z : sizes) {
                DecodeOptions o;
                o.scaleDenominator = z.denom;
                o.targetPixelWidth = z.tw;
                o.targetPixelHeight = z.th;
                ImagePtr img = Image::decode(jpeg, o);
                ASSERT_TRUE(img);
                EXPECT_EQ((gfx::PixelSize{img->pixelWidth(), img->pixelHeight()}), (gfx::PixelSize{z.w, z.h}));
                expectQuadrants(*img, 16);
            }

            // Told to leave it as stored (a JPEG inside a PDF), the decoder does.
            DecodeOptions asStored;
            asStored.applyOrientation = false;
            ImagePtr raw = Image::decode(jpeg, asStored);
            ASSERT_TRUE(raw);
            EXPECT_EQ((gfx::PixelSize{raw->pixelWidth(), raw->pixelHeight()}), (gfx::PixelSize{sw, sh}));
            EXPECT_TRUE(near(raw->pixel(sw / 4, sh / 4), c.stored[0], 16));
        }
    }
}

TEST(ImageDecode, CmykJpegBecomesRgb) {
    // TurboJPEG stores CMYK inverted, the way most such files are: 255 = no ink.
    const std::uint8_t cmyk[] = {255, 255, 255, 255, 255, 255, 255, 0,
                                 255, 255, 255, 255, 255, 255, 255, 0};
    tjhandle h = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    ASSERT_EQ(tjCompress2(h, cmyk, 2, 8, 2, TJPF_CMYK, &out, &size, TJSAMP_444, 100, 0), 0);
    fnd::Data bytes(out, out + size);
    tjFree(out);
    tjDestroy(h);
    ImagePtr img = Image::decode(bytes);
    ASSERT_TRUE(img);
    EXPECT_TRUE(near(img->pixel(0, 0), 0xFFFFFFFFu, 3));
    EXPECT_TRUE(near(img->pixel(1, 0), 0xFF000000u, 3));
}

using kvtest::rings;

// Each pixel of a w x h result the exact mean of the area of the source it covers.
std::vector<double> areaMean(const Image& src, int w, int h) {
    std::vector<double> out(std::size_t(w) * h * 3);
    const double sx = double(src.pixelWidth()) / w, sy = double(src.pixelHeight()) / h;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double sum[3] = {0, 0, 0}, weight = 0;
            for (int yy = int(y * sy); yy < std::min(src.pixelHeight(), int(std::ceil((y + 1) * sy))); ++yy)
                for (int xx = int(x * sx); xx < std::min(src.pixelWidth(), int(std::ceil((x + 1) * sx))); ++xx) {
                    const double wgt = (std::min<double>(xx + 1, (x + 1) * sx) - std::max<double>(xx, x * sx)) *
                                       (std::min<double>(yy + 1, (y + 1) * sy) - std::max<double>(yy, y * sy));
                    if (wgt <= 0) continue;
                    weight += wgt;
                    for (int k = 0; k < 3; ++k) sum[k] += wgt * double(src.pixel(xx, yy) >> (8 * k) & 0xFF);
                }
            for (int k = 0; k < 3; ++k) out[(std::size_t(y) * w + x) * 3 + std::size_t(k)] = sum[k] / weight;
        }
    return out;
}

// A photo wanted smaller than it is comes out at exactly the wanted size: decoded reduced as far
// as a halving in the decoder still covers the size (none, 1/2, 1/4, 1/8), then each pixel the
// mean of what it covers in that, made without holding the photo whole. Other wishes decode as
// they always did.
TEST(ImageDecode, JpegToAnExactSizeIsTheAreaMean) {
    const fnd::Data jpeg = rings(400, 300)->encodeJPEG(0.95);
    const ImagePtr whole = Image::decode(jpeg);
    ASSERT_TRUE(whole);
    const struct {
        int tw, th;
        int w, h;
        int reduced;  // the decoder's reduction the mean is taken over
    } cases[] = {
        {300, 225, 300, 225, 1},  // 3/4: every other source pixel split between two
        {273, 205, 273, 205, 1},  // no common step
        {399, 299, 399, 299, 1},  // a pixel short
        {400, 299, 400, 299, 1},  // one side only smaller
        {201, 151, 201, 151, 1},  // just over half
        {200, 150, 200, 150, 2},  // a halving gives exactly this size
        {180, 120, 180, 120, 2},  // the half averaged down
        {199, 151, 199, 151, 1},  // one side over half: no halving
        {90, 60, 90, 60, 4},      // the quarter averaged down
        {37, 29, 37, 29, 8},      // the eighth (50 x 38) averaged down
        {400, 300, 400, 300, 1},  // the picture's own size
        {500, 100, 400, 300, 1},  // wider than the picture: never scaled up
        {300, 0, 400, 300, 1},    // one side only: no exact size
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tw << "x" << c.th);
        DecodeOptions o;
        o.targetPixelWidth = c.tw;
        o.targetPixelHeight = c.th;
        o.exactTargetSize = true;
        const ImagePtr img = Image::decode(jpeg, o);
        ASSERT_TRUE(img);
        ASSERT_EQ((gfx::PixelSize{img->pixelWidth(), img->pixelHeight()}), (gfx::PixelSize{c.w, c.h}));
        EXPECT_FALSE(img->hasAlpha());
        DecodeOptions reduced;
        reduced.scaleDenominator = c.reduced;
        const ImagePtr source = Image::decode(jpeg, reduced);
        ASSERT_TRUE(source);
        const std::vector<double> want = areaMean(*source, c.w, c.h);
        double worst = 0;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                for (int k = 0; k < 3; ++k)
                    worst = std::max(worst, std::abs(double(img->pixel(x, y) >> (8 * k) & 0xFF) -
                                                     want[(std::size_t(y) * c.w + x) * 3 + std::size_t(k)]));
        EXPECT_LE(worst, 1.0);
        EXPECT_EQ(img->pixel(0, 0) >> 24, 0xFFu);
    }

    // The size wished for is the upright picture's; a photo stored a quarter turned (EXIF 6)
    // comes out upright.
    const std::uint32_t R = 0xFFFF0000u, G = 0xFF00FF00u, B = 0xFF0000FFu, W = 0xFFFFFFFFu;
    const fnd::Data stored = quadrantsOf(160, 320, {G, W, R, B})->encodeJPEG(0.9);
    const std::string turned = kvtest::withExifOrientation(std::string(stored.begin(), stored.end()), 6, false);
    DecodeOptions o;
    o.targetPixelWidth = 240;
    o.targetPixelHeight = 120;
    o.exactTargetSize = true;
    const ImagePtr upright = Image::decode(fnd::Data(turned.begin(), turned.end()), o);
    ASSERT_TRUE(upright);
    EXPECT_EQ((gfx::PixelSize{upright->pixelWidth(), upright->pixelHeight()}), (gfx::PixelSize{240, 120}));
    expectQuadrants(*upright, 16);

    // CMYK comes out as the ordinary decode shows it.
    std::vector<std::uint8_t> ink(64 * 64 * 4);
    for (std::size_t i = 0; i < ink.size(); i += 4) {
        const bool left = (i / 4) % 64 < 32;
        ink[i] = left ? 255 : 0, ink[i + 1] = 255, ink[i + 2] = 255, ink[i + 3] = left ? 255 : 128;
    }
    tjhandle h = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    ASSERT_EQ(tjCompress2(h, ink.data(), 64, 256, 64, TJPF_CMYK, &out, &size, TJSAMP_444, 100, 0), 0);
    const fnd::Data cmyk(out, out + size);
    tjFree(out);
    tjDestroy(h);
    const ImagePtr plain = Image::decode(cmyk);
    o.targetPixelWidth = 48;
    o.targetPixelHeight = 48;
    const ImagePtr averaged = Image::decode(cmyk, o);
    ASSERT_TRUE(plain && averaged);
    EXPECT_TRUE(near(averaged->pixel(8, 24), plain->pixel(10, 32), 3));
    EXPECT_TRUE(near(averaged->pixel(40, 24), plain->pixel(54, 32), 3));
}

// Bytes cut short or damaged on the averaged way: an image or an error, as the ordinary decode.
TEST(ImageDecode, JpegToAnExactSizeSurvivesDamage) {
    const fnd::Data jpeg = rings(400, 300)->encodeJPEG(0.9);
    DecodeOptions o;
    o.targetPixelWidth = 300;
    o.targetPixelHeight = 225;
    o.exactTargetSize = true;
    // Cut short: the part that is there, at the size asked.
    const ImagePtr cut = Image::decode(jpeg.data(), jpeg.size() / 2, o);
    ASSERT_TRUE(cut);
    EXPECT_EQ((gfx::PixelSize{cut->pixelWidth(), cut->pixelHeight()}), (gfx::PixelSize{300, 225}));
    // Scan data overwritten: whatever the library makes of it, never a crash.
    fnd::Data damaged = jpeg;
    for (std::size_t i = damaged.size() / 3; i < damaged.size() / 3 + 64; ++i) damaged[i] = 0xFF;
    fnd::Error error;
    if (!Image::decode(damaged, o, &error)) {
        EXPECT_EQ(error.code, gfx::kImageErrorCorrupt);
    }
    // A quantisation table the colour needs is missing: the library stops once the header is
    // read, which this way meets after the size is known. Refused with an error.
    const std::string bytes(jpeg.begin(), jpeg.end());
    const std::size_t first = bytes.find("\xFF\xDB"), second = bytes.find("\xFF\xDB", first + 2);
    ASSERT_NE(second, std::string::npos);
    const std::size_t length = (std::size_t(std::uint8_t(bytes[second + 2])) << 8) | std::uint8_t(bytes[second + 3]);
    const std::string missing = bytes.substr(0, second) + bytes.substr(second + 2 + length);
    error = fnd::Error();
    EXPECT_FALSE(Image::decode(fnd::Data(missing.begin(), missing.end()), o, &error));
    EXPECT_EQ(error.code, gfx::kImageErrorCorrupt);
}

// A decode to an exact size can hand its rows on as they are made: the very rows the whole
// decode makes, reduced by the decoder or not, without an image. What needs the picture whole
// (turning it upright) or is no reduction is refused; damage is an error.
TEST(ImageDecode, JpegRowsAreTheRowsOfTheDecodeToASize) {
    const fnd::Data jpeg = rings(400, 300)->encodeJPEG(0.9);
    for (const auto& size : {std::pair{300, 225}, {200, 150}, {180, 120}, {37, 29}, {400, 299}}) {
        const int w = size.first, h = size.second;  // plain names: the row handler captures them
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        DecodeOptions o;
        o.targetPixelWidth = w;
        o.targetPixelHeight = h;
        o.exactTargetSize = true;
        const ImagePtr whole = Image::decode(jpeg, o);
        ASSERT_TRUE(whole);
        int rows = 0;
        bool same = true;
        fnd::Error error;
        ASSERT_TRUE(Image::decodeRows(
            jpeg, o,
            [&](const std::uint8_t* row) {
                if (rows < h) same = same && std::memcmp(row, whole->data() + std::size_t(rows) * whole->bytesPerRow(),
                                                         std::size_t(w) * 4) == 0;
                ++rows;
            },
            &error))
            << error.localizedDescription();
        EXPECT_EQ(rows, h);
        EXPECT_TRUE(same);
    }

    auto refused = [](const fnd::Data& bytes, const DecodeOptions& o) {
        fnd::Error error;
        int rows = 0;
        const bool decoded = Image::decodeRows(bytes, o, [&](const std::uint8_t*) { ++rows; }, &error);
        return decoded ? -1 : error.code;
    };
    DecodeOptions o;
    o.targetPixelWidth = 120;
    o.targetPixelHeight = 90;
    o.exactTargetSize = true;
    const std::string stored = std::string(jpeg.begin(), jpeg.end());
    const std::string turned = kvtest::withExifOrientation(stored, 6, false);
    EXPECT_EQ(refused(fnd::Data(turned.begin(), turned.end()), o), gfx::kImageErrorUnsupported) << "turned";
    EXPECT_EQ(refused(rings(400, 300)->encodePNG(), o), gfx::kImageErrorUnsupported) << "not a JPEG";
    DecodeOptions own = o;
    own.targetPixelWidth = 400;
    own.targetPixelHeight = 300;
    EXPECT_EQ(refused(jpeg, own), gfx::kImageErrorUnsupported) << "its own size";
    own.exactTargetSize = false;
    EXPECT_EQ(refused(jpeg, own), gfx::kImageErrorUnsupported) << "no exact size";
    const std::string headerOnly = stored.substr(0, stored.find("\xFF\xDA"));
    EXPECT_EQ(refused(fnd::Data(headerOnly.begin(), headerOnly.end()), o), gfx::kImageErrorCorrupt);
}

// A JPEG written row by row is the very file encodeJPEG writes of the whole image; a file short
// of rows is refused, extra rows are ignored.
TEST(ImageEncode, JpegWrittenRowByRowIsTheWholeImagesFile) {
    const ImagePtr image = rings(321, 203);
    for (double quality : {0.3, 0.9}) {
        SCOPED_TRACE(quality);
        gfx::JPEGWriter writer(321, 203, quality);
        for (int y = 0; y < 203 + 2; ++y)
            writer.addRow(image->data() + std::size_t(std::min(y, 202)) * image->bytesPerRow());
        fnd::Error error;
        const fnd::Data rows = writer.finish(&error);
        ASSERT_FALSE(rows.empty()) << error.localizedDescription();
        EXPECT_EQ(rows, image->encodeJPEG(quality));
    }
    gfx::JPEGWriter shortOfRows(64, 64, 0.8);
    for (int y = 0; y < 63; ++y) shortOfRows.addRow(image->data() + std::size_t(y) * image->bytesPerRow());
    fnd::Error error;
    EXPECT_TRUE(shortOfRows.finish(&error).empty());
    EXPECT_EQ(error.code, gfx::kImageErrorEncode);
    gfx::JPEGWriter none(0, 10, 0.8);
    none.addRow(image->data());
    EXPECT_TRUE(none.finish(&error).empty());
}

// Rows made smaller as they come: each result pixel the area mean of what it covers, a flat
// colour exactly itself, and each result row out as soon as its last source row is in.
TEST(AreaMean, RowsComeOutAsTheAreaMeanOfTheRowsIn) {
    const ImagePtr src = rings(97, 61);
    for (const auto& [w, h] : {std::pair{97, 61}, {60, 40}, {13, 61}, {1, 1}, {48, 30}}) {
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        gfx::AreaMean mean(97, 61, w, h);
        std::vector<std::uint8_t> out(std::size_t(w) * h * 4);
        int lastSourceRow = -1;
        for (int y = 0; y < 61; ++y) {
            const int before = mean.rowsMade();
            if (mean.add(src->data() + std::size_t(y) * src->bytesPerRow(), out.data() + std::size_t(before) * w * 4)) {
                EXPECT_EQ(mean.rowsMade(), before + 1);
                // Result row r covers source rows up to (r + 1) * 61 / h.
                EXPECT_EQ(y, int(std::ceil(double(before + 1) * 61 / h)) - 1) << "out once its last row is in";
                lastSourceRow = y;
            }
        }
        EXPECT_EQ(mean.rowsMade(), h);
        EXPECT_EQ(lastSourceRow, 60);
        const ImagePtr made = Image::fromARGB32(w, h, out, std::size_t(w) * 4);
        const std::vector<double> want = areaMean(*src, w, h);
        double worst = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int k = 0; k < 3; ++k)
                    worst = std::max(worst, std::abs(double(made->pixel(x, y) >> (8 * k) & 0xFF) -
                                                     want[(std::size_t(y) * w + x) * 3 + std::size_t(k)]));
        EXPECT_LE(worst, 1.0);
    }
    const std::uint32_t flat = 0x80402010u;
    std::vector<std::uint32_t> row(1000, flat), out(7);
    gfx::AreaMean mean(1000, 1000, 7, 7);
    for (int y = 0; y < 1000; ++y) {
        if (!mean.add(reinterpret_cast<const std::uint8_t*>(row.data()), reinterpret_cast<std::uint8_t*>(out.data())))
            continue;
        for (std::uint32_t v : out) {
            ASSERT_EQ(v, flat);
        }
    }
}

// Stray bytes before a marker are what the JPEG library skips with a warning, and its own
// tools show such files: they decode, wherever the bytes sit, straight after the start marker
// too. What the library refuses (a file without its frame header) stays refused.
TEST(ImageDecode, JpegWithStrayBytesBeforeAMarkerDecodes) {
    const std::uint32_t R = 0xFFFF0000u, G = 0xFF00FF00u, B = 0xFF0000FFu, W = 0xFFFFFFFFu;
    const fnd::Data plain = quadrantsOf(320, 160, {R, G, B, W})->encodeJPEG(0.9);
    const std::string jpeg(plain.begin(), plain.end());
    for (const char* marker : {"\xFF\xE0", "\xFF\xDB", "\xFF\xC0", "\xFF\xC4", "\xFF\xDA", "\xFF\xD9"}) {
        SCOPED_TRACE(testing::Message() << "before " << std::hex << (static_cast<unsigned>(marker[1]) & 0xFF));
        const std::size_t at = std::string_view(marker).substr(1) == "\xD9" ? jpeg.size() - 2 : jpeg.find(marker, 2);
        ASSERT_NE(at, std::string::npos);
        if (marker[1] == '\xE0') { ASSERT_EQ(at, 2u) << "the first segment follows the start marker"; }
        const std::string stray = jpeg.substr(0, at) + std::string("\x00\x11\x22\x33", 4) + jpeg.substr(at);
        const fnd::Data bytes(stray.begin(), stray.end());
        EXPECT_EQ(Image::probeSize(bytes), (gfx::PixelSize{320, 160}));
        for (int denom : {1, 4}) {
            DecodeOptions o;
            o.scaleDenominator = denom;
            fnd::Error error;
            ImagePtr img = Image::decode(bytes, o, &error);
            ASSERT_TRUE(img) << error.localizedDescription();
            EXPECT_EQ(img->pixelWidth(), 320 / denom);
            expectQuadrants(*img, 16);
        }
    }
    // The orientation of a photo whose metadata follows such bytes still turns it.
    const fnd::Data stored = quadrantsOf(160, 320, {G, W, R, B})->encodeJPEG(0.9);
    const std::string turned = kvtest::withExifOrientation(std::string(stored.begin(), stored.end()), 6, false);
    const std::string strayTurned = turned.substr(0, 2) + std::string("\x00\x11\x22", 3) + turned.substr(2);
    const ImagePtr upright = Image::decode(fnd::Data(strayTurned.begin(), strayTurned.end()));
    ASSERT_TRUE(upright);
    EXPECT_EQ((gfx::PixelSize{upright->pixelWidth(), upright->pixelHeight()}), (gfx::PixelSize{320, 160}));
    expectQuadrants(*upright, 16);

    std::string headless = jpeg;
    const std::size_t sof = headless.find("\xFF\xC0", 2);
    ASSERT_NE(sof, std::string::npos);
    headless.erase(sof, 2 + ((static_cast<unsigned char>(headless[sof + 2]) << 8) | static_cast<unsigned char>(headless[sof + 3])));
    fnd::Error error;
    EXPECT_FALSE(Image::decode(fnd::Data(headless.begin(), headless.end()), {}, &error));
    EXPECT_EQ(error.code, gfx::kImageErrorCorrupt);
}

TEST(ImageDecode, BadInputGivesErrorsNotCrashes) {
    fnd::Error err;
    EXPECT_FALSE(Image::decode(fnd::Data{}, {}, &err));
    EXPECT_EQ(err.code, gfx::kImageErrorUnsupported);
    fnd::Data text = {'h', 'e', 'l', 'l', 'o'};
    EXPECT_FALSE(Image::decode(text, {}, &err));
    EXPECT_EQ(err.domain, gfx::kImageErrorDomain);
    EXPECT_FALSE(Image::probeSize(text).has_value());

    // A bitmap that claims an info header or a colour table of gigabytes is refused before the
    // loader tries to allocate it.
    for (std::size_t field : {std::size_t(14), std::size_t(46)}) {
        fnd::Data huge = readFixture("quad.bmp");
        for (std::size_t i = field; i < field + 4; ++i) huge[i] = 0xF9;
        EXPECT_FALSE(Image::decode(huge, {}, &err)) << field;
        EXPECT_EQ(err.code, gfx::kImageErrorCorrupt) << field;
    }

    // Every fixture cut short, and with its body scribbled over, must fail or decode cleanly.
    std::vector<fnd::Data> samples;
    for (const char* f : {"quad.gif", "quad.bmp", "quad.ico", "quad.cur", "quad.tiff", "quad.xbm"})
        samples.push_back(readFixture(f));
    samples.push_back(quadrants(40, 30)->encodePNG());
    samples.push_back(quadrants(40, 30)->encodeJPEG(0.8));
    for (const fnd::Data& s : samples) {
        for (std::size_t cut : {std::size_t(3), std::size_t(10), s.size() / 2, s.size() - 1}) {
            fnd::Data part(s.begin(), s.begin() + std::ptrdiff_t(std::min(cut, s.size())));
            ImagePtr img = Image::decode(part, {}, &err);
            if (img) {
                EXPECT_GT(img->pixelWidth(), 0);
            }
        }
        fnd::Data scribbled = s;
        for (std::size_t i = 12; i < scribbled.size(); i += 7) scribbled[i] ^= 0x5A;
        ImagePtr img = Image::decode(scribbled, {}, &err);
        if (img) {
            EXPECT_GT(img->pixelWidth(), 0);
        }
    }
}

TEST(ImageDecode, AFailedJpegDoesNotSpoilTheNextOne) {
    fnd::Data good = quadrants(16, 16)->encodeJPEG(0.8);
    fnd::Data cut(good.begin(), good.begin() + 20);
    fnd::Data garbage = good;
    for (std::size_t i = 2; i < garbage.size(); i += 3) garbage[i] = 0xFF;
    for (const fnd::Data& bad : {cut, garbage}) {
        Image::decode(bad);
        Image::probeSize(bad);
        EXPECT_EQ(Image::probeSize(good), (gfx::PixelSize{16, 16}));
        ImagePtr img = Image::decode(good);
        ASSERT_TRUE(img);
        expectQuadrants(*img, 12);
    }
}

TEST(ImageDecode, AbsurdSizesAreRefusedBeforeAllocation) {
    // A PNG header claiming 30000 x 30000.
    fnd::Data png = quadrants(2, 2)->encodePNG();
    auto putBE = [&](std::size_t off, std::uint32_t v) {
        png[off] = std::uint8_t(v >> 24), png[off + 1] = std::uint8_t(v >> 16);
        png[off + 2] = std::uint8_t(v >> 8), png[off + 3] = std::uint8_t(v);
    };
    putBE(16, 30000);
    putBE(20, 30000);
    fnd::Error err;
    EXPECT_FALSE(Image::decode(png, {}, &err));
    EXPECT_EQ(err.code, gfx::kImageErrorTooLarge);
    EXPECT_EQ(Image::probeSize(png), (gfx::PixelSize{30000, 30000}));

    // A GIF whose screen is 65535 x 65535 (beyond 256 MiB of pixels).
    fnd::Data gif = readFixture("quad.gif");
    gif[6] = gif[7] = gif[8] = gif[9] = 0xFF;
    EXPECT_FALSE(Image::decode(gif, {}, &err));
    EXPECT_EQ(err.code, gfx::kImageErrorTooLarge);

    // A BMP of 19000 x 19000 is inside the side limit but past the byte limit.
    fnd::Data bmp = readFixture("quad.bmp");
    for (std::size_t off : {std::size_t(18), std::size_t(22)}) {
        std::uint32_t v = 19000;
        std::memcpy(&bmp[off], &v, 4);
    }
    EXPECT_FALSE(Image::decode(bmp, {}, &err));
    EXPECT_EQ(err.code, gfx::kImageErrorTooLarge);

    EXPECT_TRUE(Image::sizeAllowed(8192, 8192));
    EXPECT_FALSE(Image::sizeAllowed(20001, 10));
    EXPECT_FALSE(Image::sizeAllowed(0, 10));
    EXPECT_FALSE(Image::sizeAllowed(9000, 9000));
}

TEST(ImageDecode, ThreadsDecodeSideBySide) {
    // Pages are decoded on background threads while the main thread decodes icons.
    const fnd::Data jpeg = quadrants(64, 64)->encodeJPEG(0.9);
    const fnd::Data png = quadrants(32, 32)->encodePNG();
    const fnd::Data gif = readFixture("quad.gif");
    const fnd::Data bad(jpeg.begin(), jpeg.begin() + 40);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                Image::decode(bad);
                DecodeOptions o;
                o.scaleDenominator = 1 << ((i + t) % 4);
                ImagePtr a = Image::decode(jpeg, o);
                ImagePtr b = Image::decode(png);
                ImagePtr c = Image::decode(gif);
                fnd::Data again = b ? b->encodeJPEG(0.5) : fnd::Data{};
                if (!a || a->pixelWidth() != 64 / o.scaleDenominator || !b || !c || again.empty() ||
                    !near(a->pixel(2, 2), 0xFFFF0000u, 16) || b->pixel(31, 31) != 0xFFFFFFFFu)
                    ++failures;
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
}

TEST(ImageFile, DecodeAndProbeFromDisk) {
    kvtest::TempDir dir;
    fnd::Data jpeg = quadrants(40, 20)->encodeJPEG(0.8);
    kvtest::writeFile(dir / "a.jpg", std::string(jpeg.begin(), jpeg.end()));
    EXPECT_EQ(Image::probeFile((dir / "a.jpg").string()), (gfx::PixelSize{40, 20}));
    ImagePtr img = Image::decodeFile((dir / "a.jpg").string());
    ASSERT_TRUE(img);
    EXPECT_EQ(img->pixelWidth(), 40);
    fnd::Error err;
    EXPECT_FALSE(Image::decodeFile((dir / "missing.png").string(), {}, &err));
    EXPECT_EQ(err.domain, fnd::kPOSIXErrorDomain);
    EXPECT_FALSE(Image::probeFile((dir / "missing.png").string()).has_value());

    // Only regular files are read: a pipe would block the reader, a folder has no bytes.
    ASSERT_EQ(::mkfifo((dir / "pipe.jpg").c_str(), 0600), 0);
    EXPECT_FALSE(Image::decodeFile((dir / "pipe.jpg").string(), {}, &err));
    EXPECT_EQ(err.code, EINVAL);
    EXPECT_FALSE(Image::probeFile((dir / "pipe.jpg").string()).has_value());
    std::filesystem::create_directories(dir / "folder.jpg");
    EXPECT_FALSE(Image::decodeFile((dir / "folder.jpg").string(), {}, &err));
    EXPECT_EQ(err.code, EISDIR);
}

TEST(ImageUtilities, CropAndScale) {
    ImagePtr src = quadrants(100, 80);
    ImagePtr tl = src->cropped(gfx::Rect(0, 0, 50, 40));
    ASSERT_TRUE(tl);
    EXPECT_EQ(tl->pixelWidth(), 50);
    EXPECT_EQ(tl->pixelHeight(), 40);
    for (int y : {0, 39})
        for (int x : {0, 49}) EXPECT_EQ(tl->pixel(x, y), 0xFFFF0000u);
    ImagePtr br = src->cropped(gfx::Rect(90, 70, 50, 50));  // clipped to the image
    ASSERT_TRUE(br);
    EXPECT_EQ(br->pixelWidth(), 10);
    EXPECT_EQ(br->pixelHeight(), 10);
    EXPECT_EQ(br->pixel(5, 5), 0xFFFFFFFFu);
    EXPECT_FALSE(src->cropped(gfx::Rect(200, 0, 5, 5)));

    for (auto q : {gfx::InterpolationQuality::None, gfx::InterpolationQuality::Low,
                   gfx::InterpolationQuality::Medium, gfx::InterpolationQuality::High,
                   gfx::InterpolationQuality::Default}) {
        SCOPED_TRACE(int(q));
        ImagePtr small = src->scaled(10, 8, q, 2);
        ASSERT_TRUE(small);
        EXPECT_EQ(small->scale(), 2);
        EXPECT_EQ(small->size(), gfx::Size(5, 4));
        expectQuadrants(*small, 2);
        EXPECT_EQ(small->pixel(0, 0) >> 24, 0xFFu);  // edges stay opaque
        EXPECT_EQ(small->pixel(9, 7) >> 24, 0xFFu);
        ImagePtr big = src->scaled(300, 240, q);
        ASSERT_TRUE(big);
        expectQuadrants(*big, 2);
    }
    // Nearest keeps hard edges; smoothing filters blend across them.
    ImagePtr two = Image::fromARGB32(2, 1, {0, 0, 0, 255, 255, 255, 255, 255}, 8);
    ImagePtr nearest = two->scaled(8, 1, gfx::InterpolationQuality::None);
    ImagePtr smooth = two->scaled(8, 1, gfx::InterpolationQuality::Medium);
    EXPECT_EQ(nearest->pixel(3, 0), 0xFF000000u);
    EXPECT_EQ(nearest->pixel(4, 0), 0xFFFFFFFFu);
    unsigned mid = channel(smooth->pixel(3, 0), 0);
    EXPECT_GT(mid, 10u);
    EXPECT_LT(mid, 245u);
    EXPECT_FALSE(src->scaled(0, 5));
}

}  // namespace
}  // namespace imagetest
