// Icons and cursors: a directory of images, of which we show one. The choice is ours, made the
// same way for the size probe and for decoding, so the two always agree: the largest image, then
// the deepest. PNG images inside go to our PNG decoder (the icon loader of gdk-pixbuf skips
// them); bitmap images go to that loader alone, in an icon file of that one image.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "gfx/detail/Codecs.h"

namespace gfx::detail {

namespace {

std::uint16_t le16(const std::uint8_t* p) { return std::uint16_t(p[0] | p[1] << 8); }
std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
std::uint32_t be32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | std::uint32_t(p[3]);
}
void put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (8 * i));
}

constexpr std::size_t kHeader = 6, kEntry = 16;
constexpr int kMaxBitmapSide = 256;  // what an icon directory entry can describe

struct IconImage {
    std::size_t entry = 0;   // offset of its directory entry
    std::size_t offset = 0;  // its data
    std::size_t size = 0;    // bytes of its data present in the file
    PixelSize pixels;
    int depth = 0;
    bool png = false;
};

// What one directory entry holds, from its data's own header; nothing when it is unusable.
std::optional<IconImage> readEntry(const std::uint8_t* b, std::size_t n, std::size_t e) {
    IconImage img;
    img.entry = e;
    img.offset = le32(b + e + 12);
    const std::size_t declared = le32(b + e + 8);
    if (img.offset < kHeader + kEntry || img.offset >= n || declared == 0) return std::nullopt;
    img.size = std::min(declared, n - img.offset);
    const std::uint8_t* d = b + img.offset;
    if (img.size >= 24 && std::memcmp(d, "\x89PNG\r\n\x1a\n", 8) == 0 && std::memcmp(d + 12, "IHDR", 4) == 0) {
        const std::uint32_t w = be32(d + 16), h = be32(d + 20);
        if (w == 0 || h == 0 || w > (1u << 30) || h > (1u << 30)) return std::nullopt;
        img.png = true;
        img.pixels = {int(w), int(h)};
        img.depth = 32;
        return img;
    }
    // A bitmap: an info header whose height counts the image and its mask.
    if (img.size < 16 || le32(d) < 40) return std::nullopt;
    const auto w = std::int32_t(le32(d + 4)), h2 = std::int32_t(le32(d + 8));
    const int h = h2 / 2;
    if (w <= 0 || w > kMaxBitmapSide || h <= 0 || h > kMaxBitmapSide) return std::nullopt;
    img.pixels = {w, h};
    img.depth = le16(d + 14);
    return img;
}

std::optional<IconImage> chooseImage(const std::uint8_t* b, std::size_t n) {
    if (n < kHeader) return std::nullopt;
    const unsigned count = le16(b + 4);
    std::optional<IconImage> best;
    for (unsigned i = 0; i < count; ++i) {
        const std::size_t e = kHeader + std::size_t(i) * kEntry;
        if (e + kEntry > n) break;
        auto img = readEntry(b, n, e);
        if (!img) continue;
        const long long area = static_cast<long long>(img->pixels.width) * img->pixels.height;
        const long long bestArea = best ? static_cast<long long>(best->pixels.width) * best->pixels.height : 0;
        if (!best || area > bestArea || (area == bestArea && img->depth > best->depth)) best = img;
    }
    return best;
}

}  // namespace

std::optional<PixelSize> probeICO(const std::uint8_t* b, std::size_t n) {
    auto img = chooseImage(b, n);
    if (!img) return std::nullopt;
    return img->pixels;
}

ImagePtr decodeICO(ImageFormat format, const std::uint8_t* b, std::size_t n, const DecodeOptions& opts,
                   fnd::Error* error) {
    auto img = chooseImage(b, n);
    if (!img) {
        setError(error, kImageErrorCorrupt, std::string("The ") + Image::formatName(format) + " holds no usable image.");
        return nullptr;
    }
    if (img->png) return decodePNG(b + img->offset, img->size, opts, error);
    // The one image, its directory entry saying the size its bitmap header says.
    std::vector<std::uint8_t> single(kHeader + kEntry + img->size);
    std::memcpy(single.data(), b, 4);  // reserved and type (icon or cursor)
    single[4] = 1;
    std::memcpy(single.data() + kHeader, b + img->entry, kEntry);
    single[kHeader] = std::uint8_t(img->pixels.width % 256);
    single[kHeader + 1] = std::uint8_t(img->pixels.height % 256);
    put32(single.data() + kHeader + 8, std::uint32_t(img->size));
    put32(single.data() + kHeader + 12, std::uint32_t(kHeader + kEntry));
    std::memcpy(single.data() + kHeader + kEntry, b + img->offset, img->size);
    return decodeWithPixbuf(format, single.data(), single.size(), opts, error);
}

}  // namespace gfx::detail
