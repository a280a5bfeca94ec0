/*
 * Encodes an image as PNG bytes at its truncated point size, rescaling the pixels first when the
 * pixel size differs. Each row is Sub-filtered in the stored channel order and raw-deflated, then
 * wrapped in the signature, a fixed extra chunk, IHDR, IDAT and IEND. Chunk lengths are big-endian
 * and each CRC comes from zlib. Any failure gives nullopt: a bad size, failed scaling, oversized
 * data, a deflate error or undecodable input.
 */
#include "engine/OptimizedPNG.h"

#include <zlib.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

#include "fnd/Log.h"

namespace korvane {

namespace {

void appendBytes(fnd::Data& data, std::string_view bytes) {
    const std::size_t old = data.size();
    data.resize(old + bytes.size());
    std::memcpy(data.data() + old, bytes.data(), bytes.size());
}

// length, type, data, CRC-32 over type and data.
void appendChunk(fnd::Data& out, std::string_view type, const std::uint8_t* data, std::size_t size) {
    // The length counts only the data, not the type or the CRC.
    appendUInt(out, static_cast<std::uint32_t>(size));
    // Marks where the type begins, so the CRC covers the type and the data but not the length.
    const std::size_t start = out.size();
    appendBytes(out, type);
    appendBytes(out, std::string_view(reinterpret_cast<const char*>(data), size));
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32_z(crc, out.data() + start, out.size() - start);
    appendUInt(out, static_cast<std::uint32_t>(crc));
}

// One filter byte (1, Sub) per row, then B, G, R, A of each pixel minus the same channel of the
// pixel before it, modulo 256.
fnd::Data filteredRows(const gfx::Image& image) {
    const int w = image.pixelWidth(), h = image.pixelHeight();
    // Each row takes w * 4 + 1 bytes; for example, w = 3 gives 13 bytes per row.
    fnd::Data out(static_cast<std::size_t>(h) * (static_cast<std::size_t>(w) * 4 + 1));
    std::uint8_t* o = out.data();
    for (int y = 0; y < h; ++y) {
        // Rows are addressed by bytesPerRow, so padded rows are read correctly. Channels come from
        // the 32-bit word by shifting: 0x80FF4020 gives b 0x20, g 0x40, r 0xFF, a 0x80.
        const auto* row = reinterpret_cast<const std::uint32_t*>(image.data() + static_cast<std::size_t>(y) * image.bytesPerRow());
        *o++ = 1;
        // The predecessors reset on each row, so the first pixel of a row is stored unchanged.
        std::uint8_t pb = 0, pg = 0, pr = 0, pa = 0;
        for (int x = 0; x < w; ++x) {
            const std::uint32_t p = row[x];
            const auto b = static_cast<std::uint8_t>(p), g = static_cast<std::uint8_t>(p >> 8),
                       r = static_cast<std::uint8_t>(p >> 16), a = static_cast<std::uint8_t>(p >> 24);
            *o++ = static_cast<std::uint8_t>(b - pb);
            *o++ = static_cast<std::uint8_t>(g - pg);
            *o++ = static_cast<std::uint8_t>(r - pr);
            *o++ = static_cast<std::uint8_t>(a - pa);
            pb = b, pg = g, pr = r, pa = a;
        }
    }
    return out;
}

// Raw deflate in one step. The output buffer is sized so that the stream always completes,
// even when the data does not shrink.
std::optional<fnd::Data> rawDeflate(const fnd::Data& input) {
    z_stream z{};
    // A negative window size asks zlib for a raw stream with no header or checksum.
    int rc = deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -8, 9, Z_DEFAULT_STRATEGY);
    // zlib 1.2.9 and later refuse a 256-byte window for raw streams; older ones quietly used 512
    // bytes, which is what we ask for then.
    if (rc == Z_STREAM_ERROR) rc = deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -9, 9, Z_DEFAULT_STRATEGY);
    if (rc != Z_OK) return std::nullopt;
    fnd::Data out(deflateBound(&z, input.size()));
    z.next_in = const_cast<Bytef*>(input.data());
    z.avail_in = static_cast<uInt>(input.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    rc = deflate(&z, Z_FINISH);
    // The buffer is trimmed to what was written, and deflateEnd then frees the stream on both the
    // success and failure paths.
    out.resize(z.total_out);
    deflateEnd(&z);
    if (rc != Z_STREAM_END) return std::nullopt;
    return out;
}

}  // namespace

// Big-endian: 13 becomes 00 00 00 0D.
void appendUInt(fnd::Data& data, std::uint32_t value) {
    data.push_back(static_cast<std::uint8_t>(value >> 24));
    data.push_back(static_cast<std::uint8_t>(value >> 16));
    data.push_back(static_cast<std::uint8_t>(value >> 8));
    data.push_back(static_cast<std::uint8_t>(value));
}

std::optional<fnd::Data> optimizedData(const gfx::Image& image) {
    const gfx::Size points = image.size();
    // The point size, not the pixel size, sets the output: a 200 x 100 pixel image at scale 2 is
    // written as 100 x 50.
    const double w = std::trunc(points.width), h = std::trunc(points.height);
    // The negated test also rejects NaN.
    if (!(w >= 1 && h >= 1) || !gfx::Image::sizeAllowed(static_cast<int>(w), static_cast<int>(h))) return std::nullopt;
    const int W = static_cast<int>(w), H = static_cast<int>(h);
    gfx::ImagePtr scaled;
    const gfx::Image* pixels = &image;
    // When the sizes already match, the image itself is read without scaling.
    if (W != image.pixelWidth() || H != image.pixelHeight()) {
        scaled = image.scaled(W, H);
        if (!scaled) return std::nullopt;
        pixels = scaled.get();
    }
    const fnd::Data filtered = filteredRows(*pixels);
    // avail_in is a uInt, so input larger than that cannot be passed in one step.
    if (filtered.size() > std::numeric_limits<uInt>::max()) return std::nullopt;
    std::optional<fnd::Data> compressed = rawDeflate(filtered);
    if (!compressed) return std::nullopt;

    fnd::Data out;
    // The 80 extra bytes cover the fixed parts: 8 for the signature, 16 for the extra chunk, 25
    // for IHDR, 12 of IDAT overhead and 12 for IEND.
    out.reserve(compressed->size() + 80);
    appendBytes(out, std::string_view("\x89PNG\r\n\x1a\n", 8));
    // The extra chunk's length; its type, 4 data bytes and CRC follow as one fixed string.
    appendUInt(out, 4);
    appendBytes(out, std::string_view("CgBI\x30\x00\x20\x06\x17\x9e\x80\x65", 12));
    fnd::Data ihdr;
    appendUInt(ihdr, static_cast<std::uint32_t>(W));
    appendUInt(ihdr, static_cast<std::uint32_t>(H));
    // In the PNG standard, colour type 6 at 8 bits means four 8-bit channels with alpha.
    const std::uint8_t rest[] = {8, 6, 0, 0, 0};  // bit depth, colour type, compression, filter, interlace
    ihdr.insert(ihdr.end(), rest, rest + sizeof rest);
    appendChunk(out, "IHDR", ihdr.data(), ihdr.size());
    appendChunk(out, "IDAT", compressed->data(), compressed->size());
    // IEND carries no data; its type and CRC are written as fixed bytes.
    appendUInt(out, 0);
    appendBytes(out, std::string_view("IEND\xae\x42\x60\x82", 8));
    return out;
}

std::optional<fnd::Data> optimizedData(const fnd::Data& imageData) {
    gfx::ImagePtr image = gfx::Image::decode(imageData);
    if (!image) {
        fnd::logLine("Can't decode NSData into image.");
        return std::nullopt;
    }
    return optimizedData(*image);
}

}  // namespace korvane
