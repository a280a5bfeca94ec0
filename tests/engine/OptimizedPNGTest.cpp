/*
 * Tests optimizedData, which writes an image in a PNG form that starts with a CgBI chunk and
 * stores its pixels as raw deflate of Sub-filtered, premultiplied B G R A rows, sized in points.
 * The ordinary decoder rejects that form, so the helpers take it apart: chunksOf splits and
 * CRC-checks the chunks, and inflateRaw unpacks the data. toStandardPNG then rebuilds a plain RGBA
 * PNG that gfx::Image::decode can read back. Tests check the byte layout directly and compare
 * decoded pixels against the source.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "engine/OptimizedPNG.h"
#include "gfx/Image.h"

using korvane::optimizedData;

namespace {

std::uint32_t readU32(const fnd::Data& d, std::size_t at) {
    // PNG stores its integers big-endian; there is no bounds check, so callers keep at + 4 within
    // the data.
    return std::uint32_t(d[at]) << 24 | std::uint32_t(d[at + 1]) << 16 | std::uint32_t(d[at + 2]) << 8 | d[at + 3];
}

struct Chunk {
    std::string type;
    fnd::Data data;
    // True when the stored CRC matches one computed over the type and data bytes.
    bool crcOK;
};

// The chunks after the signature, with their CRC checked.
std::vector<Chunk> chunksOf(const fnd::Data& file) {
    std::vector<Chunk> out;
    // Skips the 8-byte signature.
    std::size_t at = 8;
    // Each chunk costs 12 bytes beyond its data (length, type and CRC), so an empty IEND takes
    // exactly 12. A chunk whose length runs past the end stops the loop.
    while (at + 12 <= file.size()) {
        std::uint32_t len = readU32(file, at);
        if (at + 12 + len > file.size()) break;
        Chunk c;
        c.type.assign(reinterpret_cast<const char*>(&file[at + 4]), 4);
        c.data.assign(file.begin() + long(at + 8), file.begin() + long(at + 8 + len));
        // The CRC covers len + 4 bytes starting at the type, and leaves out the length field.
        uLong crc = crc32(0, &file[at + 4], len + 4);
        c.crcOK = crc == readU32(file, at + 8 + len);
        out.push_back(std::move(c));
        at += 12 + len;
    }
    // If the loop stops early, the final check reports bytes that are left over.
    EXPECT_EQ(at, file.size()) << "bytes after the last chunk";
    return out;
}

// Inflates a raw deflate stream (no zlib header) that must end exactly at the end of the data.
fnd::Data inflateRaw(const fnd::Data& in) {
    z_stream z{};
    // Negative window bits make zlib inflate a raw deflate stream that has no zlib header or
    // checksum.
    EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
    fnd::Data out;
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = uInt(in.size());
    std::uint8_t buf[65536];
    int rc;
    // Drains 64 KiB at a time until inflate returns anything but Z_OK.
    do {
        z.next_out = buf;
        z.avail_out = sizeof buf;
        rc = inflate(&z, Z_NO_FLUSH);
        out.insert(out.end(), buf, buf + (sizeof buf - z.avail_out));
    } while (rc == Z_OK);
    // Z_STREAM_END together with no input left means the stream ended exactly at the end of the
    // data.
    EXPECT_EQ(rc, Z_STREAM_END);
    EXPECT_EQ(z.avail_in, 0u);
    inflateEnd(&z);
    return out;
}

void appendChunk(fnd::Data& out, const std::string& type, const fnd::Data& data) {
    // The length counts only the data; the CRC is computed from the type onward.
    korvane::appendUInt(out, std::uint32_t(data.size()));
    std::size_t start = out.size();
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), data.begin(), data.end());
    korvane::appendUInt(out, std::uint32_t(crc32(0, &out[start], uInt(out.size() - start))));
}

// The file as an ordinary PNG: the CgBI chunk dropped, rows unfiltered, B G R A premultiplied
// pixels turned into straight R G B A, compressed with a zlib wrapper.
fnd::Data toStandardPNG(const fnd::Data& file) {
    std::vector<Chunk> chunks = chunksOf(file);
    fnd::Data ihdr, idat;
    for (const Chunk& c : chunks) {
        if (c.type == "IHDR") ihdr = c.data;
        // Data split over several IDAT chunks is joined in order before inflating.
        if (c.type == "IDAT") idat.insert(idat.end(), c.data.begin(), c.data.end());
    }
    const std::uint32_t w = readU32(ihdr, 0), h = readU32(ihdr, 4);
    fnd::Data rows = inflateRaw(idat);
    // Each row is one filter byte plus 4 bytes per pixel.
    EXPECT_EQ(rows.size(), std::size_t(h) * (4 * w + 1));
    fnd::Data plain;
    for (std::uint32_t y = 0; y < h && rows.size() == std::size_t(h) * (4 * w + 1); ++y) {
        std::uint8_t* row = &rows[y * (4 * w + 1)];
        EXPECT_EQ(row[0], 1) << "row " << y << " filter";
        plain.push_back(0);
        // Undoes the Sub filter in place by adding the already-restored byte one pixel (4 bytes)
        // to the left; the first pixel has no left neighbour and is left as it is.
        for (std::uint32_t i = 4; i < 4 * w; ++i) row[1 + i] = std::uint8_t(row[1 + i] + row[1 + i - 4]);
        for (std::uint32_t x = 0; x < w; ++x) {
            const std::uint8_t* p = &row[1 + 4 * x];
            int b = p[0], g = p[1], r = p[2], a = p[3];
            // Rounded un-premultiply, for example v 64 and a 128 give (16320 + 64) / 128 = 128;
            // clear pixels become 0.
            auto straight = [a](int v) { return a ? std::min(255, (v * 255 + a / 2) / a) : 0; };
            plain.push_back(std::uint8_t(straight(r)));
            plain.push_back(std::uint8_t(straight(g)));
            plain.push_back(std::uint8_t(straight(b)));
            plain.push_back(std::uint8_t(a));
        }
    }
    // compress writes a zlib-wrapped stream, which is what a standard IDAT holds; compressBound
    // sizes the buffer for the worst case.
    uLongf len = compressBound(plain.size());
    fnd::Data z(len);
    EXPECT_EQ(compress(z.data(), &len, plain.data(), plain.size()), Z_OK);
    z.resize(len);
    // Keeps the 8-byte signature and writes no CgBI chunk.
    fnd::Data out(file.begin(), file.begin() + 8);
    appendChunk(out, "IHDR", ihdr);
    appendChunk(out, "IDAT", z);
    appendChunk(out, "IEND", {});
    return out;
}

// Opaque colours, a gradient of alpha and a few fully clear pixels.
gfx::ImagePtr sample(int w, int h, double scale = 1) {
    std::vector<std::uint8_t> rgba(std::size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &rgba[(std::size_t(y) * w + x) * 4];
            p[0] = std::uint8_t(x * 255 / std::max(1, w - 1));
            p[1] = std::uint8_t(y * 255 / std::max(1, h - 1));
            p[2] = std::uint8_t((x * 7 + y * 13) & 0xFF);
            // In the bottom half, alpha is (x * 31) mod 256, so column 0 is fully clear.
            p[3] = y < h / 2 ? 255 : std::uint8_t((x * 31) & 0xFF);
        }
    return gfx::Image::fromRGBA(w, h, rgba.data(), std::size_t(w) * 4, scale);
}

}  // namespace

TEST(OptimizedPNG, FileLayout) {
    gfx::ImagePtr image = sample(37, 21);
    std::optional<fnd::Data> file = optimizedData(*image);
    ASSERT_TRUE(file);
    const fnd::Data& f = *file;
    const std::uint8_t head[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A,  // signature
                                 0, 0, 0, 4, 'C', 'g', 'B', 'I', 0x30, 0x00, 0x20, 0x06, 0x17, 0x9E, 0x80, 0x65,
                                 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 0, 37, 0, 0, 0, 21, 8, 6, 0, 0, 0};
    ASSERT_GT(f.size(), sizeof head + 12);
    EXPECT_TRUE(std::equal(head, head + sizeof head, f.begin()));
    // The file must end with an empty IEND chunk and its CRC.
    const std::uint8_t tail[] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    EXPECT_TRUE(std::equal(tail, tail + sizeof tail, f.end() - long(sizeof tail)));

    std::vector<Chunk> chunks = chunksOf(f);
    ASSERT_EQ(chunks.size(), 4u);
    EXPECT_EQ(chunks[0].type, "CgBI");
    EXPECT_EQ(chunks[1].type, "IHDR");
    EXPECT_EQ(chunks[2].type, "IDAT");
    EXPECT_EQ(chunks[3].type, "IEND");
    for (const Chunk& c : chunks) EXPECT_TRUE(c.crcOK) << c.type;

    // IDAT is raw deflate (no zlib header) of Sub-filtered rows of B, G, R, A, premultiplied.
    fnd::Data rows = inflateRaw(chunks[2].data);
    // 21 rows of 1 + 4 × 37 = 149 bytes.
    ASSERT_EQ(rows.size(), 21u * (4 * 37 + 1));
    // A pixel word holds blue in its low byte, then green, red, and alpha in the top byte.
    const std::uint32_t first = image->pixel(0, 3), second = image->pixel(1, 3);
    const std::uint8_t* row3 = &rows[3 * (4 * 37 + 1)];
    EXPECT_EQ(row3[0], 1);
    EXPECT_EQ(row3[1], first & 0xFF);          // B
    EXPECT_EQ(row3[2], first >> 8 & 0xFF);     // G
    EXPECT_EQ(row3[3], first >> 16 & 0xFF);    // R
    EXPECT_EQ(row3[4], first >> 24);           // A
    // Sub stores each byte as its difference from the same byte of the previous pixel, wrapped
    // modulo 256 by the uint8_t cast.
    EXPECT_EQ(row3[5], std::uint8_t((second & 0xFF) - (first & 0xFF)));
    EXPECT_EQ(row3[8], std::uint8_t((second >> 24) - (first >> 24)));
}

TEST(OptimizedPNG, ReadsBackThroughLibpngWithTheSamePixels) {
    gfx::ImagePtr image = sample(64, 48);
    std::optional<fnd::Data> file = optimizedData(*image);
    ASSERT_TRUE(file);
    // The form itself is not an ordinary PNG.
    EXPECT_FALSE(gfx::Image::decode(*file));

    fnd::Error error;
    gfx::ImagePtr back = gfx::Image::decode(toStandardPNG(*file), {}, &error);
    ASSERT_TRUE(back) << error.localizedDescription();
    ASSERT_EQ(back->pixelWidth(), 64);
    ASSERT_EQ(back->pixelHeight(), 48);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            const std::uint32_t a = image->pixel(x, y), b = back->pixel(x, y);
            for (int s = 0; s < 32; s += 8) {
                // Exact for opaque pixels; straight alpha in between rounds by one at most.
                const int tol = (a >> 24) == 255 ? 0 : 1;
                ASSERT_LE(std::abs(int(a >> s & 0xFF) - int(b >> s & 0xFF)), tol) << x << "," << y;
            }
        }
}

// The IHDR width sits at 32: 8 bytes of signature, 16 for the CgBI chunk with its 4 data bytes,
// then 8 for the IHDR length and type. The height follows at 36.
TEST(OptimizedPNG, UsesThePointSize) {
    // 40 x 30 pixels at scale 2 is written as 20 x 15.
    gfx::ImagePtr image = gfx::Image::filled(40, 30, 0xFF336699, 2.0);
    std::optional<fnd::Data> file = optimizedData(*image);
    ASSERT_TRUE(file);
    EXPECT_EQ(readU32(*file, 32), 20u);
    EXPECT_EQ(readU32(*file, 36), 15u);
    gfx::ImagePtr back = gfx::Image::decode(toStandardPNG(*file));
    ASSERT_TRUE(back);
    // A uniform colour survives the halving exactly.
    EXPECT_EQ(back->pixel(10, 7), 0xFF336699u);
    // Under one point: nothing to write.
    EXPECT_FALSE(optimizedData(*gfx::Image::filled(1, 1, 0xFF000000, 2.0)));
}

TEST(OptimizedPNG, DataThatDoesNotShrinkStillMakesACompleteStream) {
    // Noise: the filtered rows do not compress, so the output outgrows a buffer of the input's size.
    std::mt19937 rng(7);
    std::vector<std::uint8_t> argb(96 * 96 * 4);
    auto* p = reinterpret_cast<std::uint32_t*>(argb.data());
    for (int i = 0; i < 96 * 96; ++i) {
        const std::uint32_t a = rng() & 0xFF;
        auto c = [&] { return std::uint32_t(rng() % (a + 1)); };
        p[i] = a << 24 | c() << 16 | c() << 8 | c();
    }
    gfx::ImagePtr image = gfx::Image::fromARGB32(96, 96, std::move(argb), 96 * 4);
    std::optional<fnd::Data> file = optimizedData(*image);
    ASSERT_TRUE(file);
    std::vector<Chunk> chunks = chunksOf(*file);
    ASSERT_EQ(chunks.size(), 4u);
    // The IDAT is larger than the raw 96 × 385 = 36960 row bytes, which shows that the output
    // grew.
    EXPECT_GT(chunks[2].data.size(), 96u * (4 * 96 + 1));
    gfx::ImagePtr back = gfx::Image::decode(toStandardPNG(*file));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pixel(50, 60), image->pixel(50, 60));
}

TEST(OptimizedPNG, EncodedDataIsDecodedFirst) {
    gfx::ImagePtr image = sample(16, 16);
    // The PNG-data overload decodes its input before writing.
    fnd::Data png = image->encodePNG();
    ASSERT_FALSE(png.empty());
    std::optional<fnd::Data> fromData = optimizedData(png);
    ASSERT_TRUE(fromData);
    gfx::ImagePtr back = gfx::Image::decode(toStandardPNG(*fromData));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pixel(3, 2), image->pixel(3, 2));

    testing::internal::CaptureStderr();
    // Data that is not an image gives no result and writes a line to stderr.
    EXPECT_FALSE(optimizedData(fnd::Data{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'}));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Can't decode NSData into image."), std::string::npos);
}
