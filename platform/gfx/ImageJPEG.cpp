// JPEG through TurboJPEG: header probe, decode (optionally reduced by 1/2, 1/4, 1/8 in the IDCT,
// which is what makes thumbnails cheap) and encode.
#include <turbojpeg.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "fnd/Log.h"
#include "gfx/detail/Codecs.h"

namespace gfx::detail {

namespace {

struct TjDeleter {
    void operator()(void* h) const { tjDestroy(h); }
};
using TjHandle = std::unique_ptr<void, TjDeleter>;

// One handle of each kind per thread; they are not safe to share. A handle that saw an error
// can be left mid-stream and refuse the next image, so it is replaced after any failure.
struct ThreadHandle {
    bool compress;
    TjHandle h;
    tjhandle get() {
        if (!h) h.reset(compress ? tjInitCompress() : tjInitDecompress());
        return h.get();
    }
    void discard() { h.reset(); }
};

ThreadHandle& decompressor() {
    thread_local ThreadHandle t{false, nullptr};
    return t;
}

ThreadHandle& compressor() {
    thread_local ThreadHandle t{true, nullptr};
    return t;
}

constexpr int kBGRA = std::endian::native == std::endian::little ? TJPF_BGRA : TJPF_ARGB;

// A large source is still fine when it is read reduced, but not without bound: progressive
// files keep all their coefficients in memory while decoding.
constexpr long long kMaxSourcePixels = 256LL << 20;

int chooseDenominator(int w, int h, const DecodeOptions& o) {
    if (o.targetPixelWidth > 0 || o.targetPixelHeight > 0) {
        for (int denom : {8, 4, 2}) {
            tjscalingfactor sf{1, denom};
            if (TJSCALED(w, sf) >= o.targetPixelWidth && TJSCALED(h, sf) >= o.targetPixelHeight)
                return denom;
        }
        return 1;
    }
    switch (o.scaleDenominator) {
        case 2:
        case 4:
        case 8: return o.scaleDenominator;
        default: return 1;
    }
}

// ---- EXIF orientation ----

// The orientation tag of the EXIF segment before the image data: 1 (upright) when there is none
// or it holds anything but 2-8.
int exifOrientation(const std::uint8_t* b, std::size_t n) {
    auto be16 = [](const std::uint8_t* p) { return unsigned(p[0]) << 8 | p[1]; };
    std::size_t pos = 2;  // after the start-of-image marker
    while (pos + 4 <= n) {
        if (b[pos] != 0xFF) return 1;
        const unsigned marker = b[pos + 1];
        if (marker == 0xFF) {  // fill byte
            ++pos;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) return 1;  // image data or its end: no more metadata
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // markers without a length
            pos += 2;
            continue;
        }
        const std::size_t length = be16(b + pos + 2);
        if (length < 2 || pos + 2 + length > n) return 1;
        const std::uint8_t* seg = b + pos + 4;
        const std::size_t segLength = length - 2;
        if (marker == 0xE1 && segLength >= 6 && std::memcmp(seg, "Exif\0\0", 6) == 0) {
            const std::uint8_t* t = seg + 6;
            const std::size_t tn = segLength - 6;
            if (tn < 8) return 1;
            const bool big = t[0] == 'M' && t[1] == 'M';
            if (!big && !(t[0] == 'I' && t[1] == 'I')) return 1;
            auto u16 = [&](std::size_t at) { return big ? unsigned(t[at]) << 8 | t[at + 1] : unsigned(t[at + 1]) << 8 | t[at]; };
            auto u32 = [&](std::size_t at) {
                return big ? std::uint32_t(u16(at)) << 16 | u16(at + 2) : std::uint32_t(u16(at + 2)) << 16 | u16(at);
            };
            if (u16(2) != 42) return 1;
            const std::size_t ifd = u32(4);
            if (ifd < 8 || ifd + 2 > tn) return 1;
            const unsigned count = u16(ifd);
            for (unsigned i = 0; i < count; ++i) {
                const std::size_t e = ifd + 2 + std::size_t(i) * 12;
                if (e + 12 > tn) return 1;
                if (u16(e) != 0x0112) continue;
                // A short as the standard has it, or a long as some writers store it.
                const unsigned type = u16(e + 2);
                const std::uint32_t value = type == 3 ? u16(e + 8) : type == 4 ? u32(e + 8) : 0;
                return u32(e + 4) == 1 && value >= 1 && value <= 8 ? int(value) : 1;
            }
            return 1;
        }
        pos += 2 + length;
    }
    return 1;
}

bool swapsSides(int orientation) { return orientation >= 5; }

// The stored pixels turned upright. For each pixel of the upright picture, where it is stored:
// 2 mirrored, 3 turned half round, 4 upside down, 5 transposed, 6 turned a quarter to the left
// (shown turned right), 7 transposed across the other diagonal, 8 turned a quarter to the right.
std::vector<std::uint8_t> turnUpright(const std::vector<std::uint8_t>& px, int w, int h, int orientation) {
    const int ow = swapsSides(orientation) ? h : w, oh = swapsSides(orientation) ? w : h;
    std::vector<std::uint8_t> out(std::size_t(ow) * std::size_t(oh) * 4);
    const auto* src = reinterpret_cast<const std::uint32_t*>(px.data());
    auto* dst = reinterpret_cast<std::uint32_t*>(out.data());
    auto source = [&](int x, int y) -> std::uint32_t {
        int sx = x, sy = y;
        switch (orientation) {
            case 2: sx = w - 1 - x; break;
            case 3: sx = w - 1 - x; sy = h - 1 - y; break;
            case 4: sy = h - 1 - y; break;
            case 5: sx = y; sy = x; break;
            case 6: sx = y; sy = h - 1 - x; break;
            case 7: sx = w - 1 - y; sy = h - 1 - x; break;
            case 8: sx = w - 1 - y; sy = x; break;
            default: break;
        }
        return src[std::size_t(sy) * std::size_t(w) + std::size_t(sx)];
    };
    // In tiles, so that reading down columns of the source stays in the cache.
    constexpr int kTile = 64;
    for (int ty = 0; ty < oh; ty += kTile)
        for (int tx = 0; tx < ow; tx += kTile)
            for (int y = ty; y < std::min(oh, ty + kTile); ++y)
                for (int x = tx; x < std::min(ow, tx + kTile); ++x)
                    dst[std::size_t(y) * std::size_t(ow) + std::size_t(x)] = source(x, y);
    return out;
}

bool readHeader(tjhandle h, const std::uint8_t* b, std::size_t n, int* w, int* hh, int* cs) {
    if (!h || n > 0xFFFFFFFFul) return false;
    int subsamp = 0;
    *w = *hh = 0;
    // The library reads past what it can mend (stray bytes before a marker, say) with a warning,
    // and its own tools decode such files: only its errors refuse one.
    const bool read = tjDecompressHeader3(h, b, static_cast<unsigned long>(n), w, hh, &subsamp, cs) == 0 ||
                      tjGetErrorCode(h) == TJERR_WARNING;
    return read && *w > 0 && *hh > 0;
}

}  // namespace

std::optional<PixelSize> probeJPEG(const std::uint8_t* b, std::size_t n) {
    int w = 0, h = 0, cs = 0;
    if (!readHeader(decompressor().get(), b, n, &w, &h, &cs)) {
        decompressor().discard();
        return std::nullopt;
    }
    if (swapsSides(exifOrientation(b, n))) std::swap(w, h);
    return PixelSize{w, h};
}

ImagePtr decodeJPEG(const std::uint8_t* b, std::size_t n, const DecodeOptions& opts,
                    fnd::Error* error) {
    tjhandle h = decompressor().get();
    int w = 0, hh = 0, cs = 0;
    if (!readHeader(h, b, n, &w, &hh, &cs)) {
        setError(error, kImageErrorCorrupt,
                 std::string("The JPEG header cannot be read: ") + (h ? tjGetErrorStr2(h) : "no decoder"));
        decompressor().discard();
        return nullptr;
    }
    if (w > Image::kMaxSide * 4 || hh > Image::kMaxSide * 4 ||
        static_cast<long long>(w) * hh > kMaxSourcePixels) {
        setError(error, kImageErrorTooLarge, fnd::format("The image is too large (%d x %d).", w, hh));
        return nullptr;
    }
    const int orientation = opts.applyOrientation ? exifOrientation(b, n) : 1;
    // The target size is the upright picture's.
    int denom = swapsSides(orientation) ? chooseDenominator(hh, w, opts) : chooseDenominator(w, hh, opts);
    tjscalingfactor sf{1, denom};
    int ow = TJSCALED(w, sf), oh = TJSCALED(hh, sf);
    if (!Image::sizeAllowed(ow, oh)) {
        setError(error, kImageErrorTooLarge, fnd::format("The image is too large (%d x %d).", ow, oh));
        return nullptr;
    }
    bool cmyk = cs == TJCS_CMYK || cs == TJCS_YCCK;
    std::size_t stride = std::size_t(ow) * 4;
    std::vector<std::uint8_t> px(stride * std::size_t(oh));
    int rc = tjDecompress2(h, b, static_cast<unsigned long>(n), px.data(), ow, int(stride), oh,
                           cmyk ? TJPF_CMYK : kBGRA, TJFLAG_LIMITSCANS);
    // Warnings (a truncated file, say) still leave a usable image, as other readers show it.
    if (rc != 0) {
        bool fatal = tjGetErrorCode(h) != TJERR_WARNING;
        if (fatal)
            setError(error, kImageErrorCorrupt, std::string("The JPEG data cannot be decoded: ") + tjGetErrorStr2(h));
        decompressor().discard();
        if (fatal) return nullptr;
    }
    if (cmyk) {
        // Stored the Adobe way (inverted): 255 means no ink.
        for (std::size_t i = 0; i + 3 < px.size(); i += 4) {
            unsigned c = px[i], m = px[i + 1], y = px[i + 2], k = px[i + 3];
            std::uint32_t r = (c * k + 127) / 255, g = (m * k + 127) / 255, bl = (y * k + 127) / 255;
            std::uint32_t v = 0xFF000000u | r << 16 | g << 8 | bl;
            std::memcpy(&px[i], &v, 4);
        }
    }
    if (orientation != 1) {
        px = turnUpright(px, ow, oh, orientation);
        if (swapsSides(orientation)) std::swap(ow, oh);
        stride = std::size_t(ow) * 4;
    }
    return Image::fromARGB32(ow, oh, std::move(px), stride, opts.scale, false);
}

fnd::Data encodeJPEG(const Image& image, double quality, fnd::Error* error) {
    tjhandle h = compressor().get();
    if (!h) {
        setError(error, kImageErrorEncode, "No JPEG encoder.");
        return {};
    }
    if (!std::isfinite(quality)) quality = 0;
    int q = static_cast<int>(std::lround(std::clamp(quality, 0.0, 1.0) * 100));
    q = std::max(q, 1);
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    int rc = tjCompress2(h, image.data(), image.pixelWidth(), int(image.bytesPerRow()),
                         image.pixelHeight(), kBGRA, &out, &outSize, TJSAMP_420, q, 0);
    fnd::Data result;
    if (rc == 0 && out) result.assign(out, out + outSize);
    else setError(error, kImageErrorEncode, std::string("JPEG encoding failed: ") + tjGetErrorStr2(h));
    if (out) tjFree(out);
    if (rc != 0) compressor().discard();
    return result;
}

}  // namespace gfx::detail
