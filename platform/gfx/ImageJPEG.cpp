// JPEG through TurboJPEG: header probe, decode (optionally reduced by 1/2, 1/4, 1/8 in the IDCT,
// which is what makes thumbnails cheap) and encode.
#include <turbojpeg.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>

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

bool readHeader(tjhandle h, const std::uint8_t* b, std::size_t n, int* w, int* hh, int* cs) {
    if (!h || n > 0xFFFFFFFFul) return false;
    int subsamp = 0;
    return tjDecompressHeader3(h, b, static_cast<unsigned long>(n), w, hh, &subsamp, cs) == 0 &&
           *w > 0 && *hh > 0;
}

}  // namespace

std::optional<PixelSize> probeJPEG(const std::uint8_t* b, std::size_t n) {
    int w = 0, h = 0, cs = 0;
    if (!readHeader(decompressor().get(), b, n, &w, &h, &cs)) {
        decompressor().discard();
        return std::nullopt;
    }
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
    int denom = chooseDenominator(w, hh, opts);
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
