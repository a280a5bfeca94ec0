// JPEG through TurboJPEG: header probe, decode (optionally reduced by 1/2, 1/4, 1/8 in the IDCT,
// which is what makes thumbnails cheap) and encode. A decode to an exact size a little under the
// picture's reads rows through the same library's scanline interface and averages them down as
// they come.
#include <cstddef>
#include <cstdio>
// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>
#include <turbojpeg.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <csetjmp>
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
        if (b[pos] != 0xFF) {  // stray bytes before a marker, which the decoder skips too
            ++pos;
            continue;
        }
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
                // A SHORT as the standard has it, or any other integer type writers use:
                // BYTE, LONG and the signed SBYTE, SSHORT and SLONG (whose values 1-8 read the
                // same; negative ones fall outside).
                std::uint32_t value = 0;
                switch (u16(e + 2)) {
                    case 1:
                    case 6: value = t[e + 8]; break;
                    case 3:
                    case 8: value = u16(e + 8); break;
                    case 4:
                    case 9: value = u32(e + 8); break;
                    default: break;
                }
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

// ---- averaged decode ----

// The library's errors end the decode through a jump back into it; warnings (a file cut short)
// leave a usable picture, as the one-call decode treats them.
struct JumpingErrors {
    jpeg_error_mgr base;
    std::jmp_buf back;
    char message[JMSG_LENGTH_MAX];
};

void jumpBack(j_common_ptr info) {
    auto* errors = reinterpret_cast<JumpingErrors*>(info->err);
    (*info->err->format_message)(info, errors->message);
    std::longjmp(errors->back, 1);
}

void ignoreMessage(j_common_ptr) {}

// As the one-call decode limits them: a progressive file of endless scans is refused.
void limitScans(j_common_ptr info) {
    auto* d = reinterpret_cast<j_decompress_ptr>(info);
    if (d->progressive_mode && d->input_scan_number > 500) {
        std::snprintf(reinterpret_cast<JumpingErrors*>(info->err)->message, JMSG_LENGTH_MAX,
                      "Progressive JPEG image has more than 500 scans");
        std::longjmp(reinterpret_cast<JumpingErrors*>(info->err)->back, 1);
    }
}

// Where each source column or row goes in the result: whole into one cell, or split between two
// at a cell's edge (a source pixel is never wider than a cell, as the result is smaller).
struct Spread {
    std::vector<int> cell;
    std::vector<float> first;  // the part in `cell`; the rest goes to cell + 1
};

Spread spreadOver(int source, int cells) {
    Spread s;
    s.cell.resize(std::size_t(source));
    s.first.resize(std::size_t(source));
    const double step = double(source) / cells;
    for (int x = 0; x < source; ++x) {
        const int c = std::min(cells - 1, int(x / step));
        const double edge = (c + 1) * step;
        s.cell[std::size_t(x)] = c;
        s.first[std::size_t(x)] = c + 1 < cells && x + 1 > edge ? float(edge - x) : 1.0f;
    }
    return s;
}

// The picture at exactly w x h (each below the picture's side, as stored), each pixel the mean of
// the area it covers; the rows are read and averaged a few at a time, so the picture is never held
// whole. Null with *error on failure.
std::vector<std::uint8_t> decodeAveraged(const std::uint8_t* b, std::size_t n, int w, int h, fnd::Error* error) {
    jpeg_decompress_struct info{};
    JumpingErrors errors{};
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = jumpBack;
    errors.base.output_message = ignoreMessage;
    jpeg_progress_mgr progress{};
    progress.progress_monitor = limitScans;
    std::vector<std::uint8_t> out;
    // Everything the jump may skip lives out here.
    std::vector<std::uint8_t> row;
    // Sums of the result row being made and of the one after it; their buffers are never
    // swapped, so what the jump leaves behind is still theirs to free.
    std::vector<float> across, sums[2];
    Spread columns, rows;
    if (setjmp(errors.back)) {
        jpeg_destroy_decompress(&info);
        setError(error, kImageErrorCorrupt, std::string("The JPEG data cannot be decoded: ") + errors.message);
        return {};
    }
    jpeg_create_decompress(&info);
    info.progress = &progress;
    jpeg_mem_src(&info, b, static_cast<unsigned long>(n));
    jpeg_read_header(&info, TRUE);
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    info.out_color_space = cmyk ? JCS_CMYK : std::endian::native == std::endian::little ? JCS_EXT_BGRA : JCS_EXT_ARGB;
    jpeg_start_decompress(&info);
    const int sw = int(info.output_width), sh = int(info.output_height);
    if (w > sw || h > sh) {
        jpeg_destroy_decompress(&info);
        setError(error, kImageErrorCorrupt, "The JPEG image is smaller than its header said.");
        return {};
    }
    columns = spreadOver(sw, w);
    rows = spreadOver(sh, h);
    row.resize(std::size_t(sw) * 4);
    across.assign(std::size_t(w) * 4, 0);
    sums[0].assign(std::size_t(w) * 4, 0);
    sums[1].assign(std::size_t(w) * 4, 0);
    int current = 0;
    out.resize(std::size_t(w) * std::size_t(h) * 4);
    const float area = float(double(sw) / w * (double(sh) / h));
    int done = 0;  // result rows written
    auto emit = [&](const std::vector<float>& sums) {
        std::uint8_t* dst = out.data() + std::size_t(done) * std::size_t(w) * 4;
        for (std::size_t i = 0; i < sums.size(); ++i)
            dst[i] = std::uint8_t(std::clamp(sums[i] / area + 0.5f, 0.0f, 255.0f));
        ++done;
    };
    for (int y = 0; y < sh; ++y) {
        JSAMPROW line = row.data();
        jpeg_read_scanlines(&info, &line, 1);
        if (cmyk) {
            // Stored the Adobe way (inverted): 255 means no ink.
            for (std::size_t i = 0; i + 3 < row.size(); i += 4) {
                unsigned c = row[i], m = row[i + 1], ye = row[i + 2], k = row[i + 3];
                const std::uint32_t v = 0xFF000000u | (c * k + 127) / 255 << 16 | (m * k + 127) / 255 << 8 |
                                        (ye * k + 127) / 255;
                std::memcpy(&row[i], &v, 4);
            }
        }
        std::fill(across.begin(), across.end(), 0.0f);
        for (int x = 0; x < sw; ++x) {
            const std::size_t c = std::size_t(columns.cell[std::size_t(x)]) * 4;
            const float f = columns.first[std::size_t(x)];
            const std::uint8_t* p = &row[std::size_t(x) * 4];
            for (int k = 0; k < 4; ++k) across[c + k] += f * p[k];
            if (f < 1.0f)
                for (int k = 0; k < 4; ++k) across[c + 4 + k] += (1.0f - f) * p[k];
        }
        std::vector<float>& now = sums[current];
        std::vector<float>& next = sums[1 - current];
        const float f = rows.first[std::size_t(y)];
        for (std::size_t i = 0; i < across.size(); ++i) now[i] += f * across[i];
        if (f < 1.0f)
            for (std::size_t i = 0; i < across.size(); ++i) next[i] += (1.0f - f) * across[i];
        // The row closes its cell when the next source row starts another.
        if (y + 1 == sh || rows.cell[std::size_t(y) + 1] != rows.cell[std::size_t(y)]) {
            emit(now);
            std::fill(now.begin(), now.end(), 0.0f);
            current = 1 - current;
        }
    }
    while (done < h) emit(sums[current]);  // not reached: every result row has source rows
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return out;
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
    // No halving covers the target: averaged down as the rows come rather than held whole.
    const int storedWidth = swapsSides(orientation) ? opts.targetPixelHeight : opts.targetPixelWidth;
    const int storedHeight = swapsSides(orientation) ? opts.targetPixelWidth : opts.targetPixelHeight;
    if (opts.exactTargetSize && denom == 1 && storedWidth > 0 && storedHeight > 0 && storedWidth < w &&
        storedHeight < hh && Image::sizeAllowed(storedWidth, storedHeight)) {
        std::vector<std::uint8_t> px = decodeAveraged(b, n, storedWidth, storedHeight, error);
        if (px.empty()) return nullptr;
        int ow = storedWidth, oh = storedHeight;
        if (orientation != 1) {
            px = turnUpright(px, ow, oh, orientation);
            if (swapsSides(orientation)) std::swap(ow, oh);
        }
        return Image::fromARGB32(ow, oh, std::move(px), std::size_t(ow) * 4, opts.scale, false);
    }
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
