// JPEG through TurboJPEG: header probe and encode. Decodes (optionally reduced by 1/2, 1/4, 1/8
// in the IDCT, which is what makes thumbnails cheap) read rows through the same library's
// scanline interface; one to an exact size under the picture's is reduced in the IDCT as far as
// the size allows and averaged down as the rows come.
#include <cstddef>
#include <cstdio>
// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>
#include <turbojpeg.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "fnd/Log.h"
#include "gfx/AreaMean.h"
#include "gfx/JPEGWriter.h"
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
PixelBuffer turnUpright(const PixelBuffer& px, int w, int h, int orientation) {
    const int ow = swapsSides(orientation) ? h : w, oh = swapsSides(orientation) ? w : h;
    PixelBuffer out(std::size_t(ow) * std::size_t(oh) * 4);
    if (!out) return out;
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

}  // namespace

// The library's errors end the decode (or the encode) through a jump back into it; warnings (a
// file cut short) leave a usable picture, as the one-call decode treats them.
struct JumpingErrors {
    jpeg_error_mgr base;
    std::jmp_buf back;
    char message[JMSG_LENGTH_MAX];
};

namespace {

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

// Where the rows of a decode to a size go: `at(y)` is where result row y is to be written (null:
// no memory for it), `made(y)` is told once it is.
struct RowTarget {
    std::function<std::uint8_t*(int y)> at;
    std::function<void(int y)> made;
};

// The picture at exactly w x h (each at most the picture's side, as stored): read reduced in the
// decoder as far as it can be (1/2, 1/4 or 1/8), so that a page takes no more of the decoder's
// work than it shows, then each pixel the mean of the area it covers, the rows averaged as they
// come, so the picture is never held whole. With `eighths`, read at that many eighths of its size,
// which must be w x h. Every row of the result is made or the decode fails: an error of the
// library before the last row ends it, where a file cut short reads on (its warning) as the
// grey the library gives missing data. False with *error on failure.
bool decodeToSize(const std::uint8_t* b, std::size_t n, int w, int h, const RowTarget& target, fnd::Error* error,
                  unsigned eighths = 0) {
    jpeg_decompress_struct info{};
    JumpingErrors errors{};
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = jumpBack;
    errors.base.output_message = ignoreMessage;
    jpeg_progress_mgr progress{};
    progress.progress_monitor = limitScans;
    // Everything the jump may skip lives out here.
    std::vector<std::uint8_t> rows;
    std::vector<JSAMPROW> pointers;
    std::optional<AreaMean> mean;
    // Every row made: an error in what follows the image data (a marker scribbled over) spoils none.
    volatile bool allMade = false;
    if (setjmp(errors.back)) {
        jpeg_destroy_decompress(&info);
        if (allMade) return true;
        setError(error, kImageErrorCorrupt, std::string("The JPEG data cannot be decoded: ") + errors.message);
        return false;
    }
    jpeg_create_decompress(&info);
    info.progress = &progress;
    jpeg_mem_src(&info, b, static_cast<unsigned long>(n));
    jpeg_read_header(&info, TRUE);
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    info.out_color_space = cmyk ? JCS_CMYK : std::endian::native == std::endian::little ? JCS_EXT_BGRA : JCS_EXT_ARGB;
    // The strongest of the decoder's halvings (1/8, 1/4, 1/2) that still covers the size. Its
    // other reductions (3/8, 5/8...) were no faster and followed the area mean less closely.
    info.scale_denom = 8;
    for (const unsigned num : {1u, 2u, 4u, 8u}) {
        info.scale_num = eighths ? eighths : num;
        jpeg_calc_output_dimensions(&info);
        if (eighths || (int(info.output_width) >= w && int(info.output_height) >= h)) break;
    }
    jpeg_start_decompress(&info);
    const int sw = int(info.output_width), sh = int(info.output_height);
    if (w > sw || h > sh) {
        jpeg_destroy_decompress(&info);
        setError(error, kImageErrorCorrupt, "The JPEG image is smaller than its header said.");
        return false;
    }
    // At the size asked for, the rows go straight where they belong.
    const bool direct = sw == w && sh == h;
    const int batch = std::max(1, info.rec_outbuf_height);
    if (!direct) {
        rows.resize(std::size_t(sw) * 4 * std::size_t(batch));
        mean.emplace(sw, sh, w, h);
    }
    pointers.resize(std::size_t(batch));
    bool room = true;
    while (room && int(info.output_scanline) < sh) {
        const int y = int(info.output_scanline);
        const int want = std::min(batch, sh - y);
        for (int k = 0; k < want && room; ++k) {
            pointers[std::size_t(k)] = direct ? target.at(y + k) : rows.data() + std::size_t(k) * std::size_t(sw) * 4;
            room = pointers[std::size_t(k)] != nullptr;
        }
        if (!room) break;
        const int got = int(jpeg_read_scanlines(&info, pointers.data(), JDIMENSION(want)));
        for (int k = 0; k < got && room; ++k) {
            std::uint8_t* row = pointers[std::size_t(k)];
            if (cmyk) {
                // Stored the Adobe way (inverted): 255 means no ink.
                for (std::size_t i = 0; i < std::size_t(sw) * 4; i += 4) {
                    unsigned c = row[i], m = row[i + 1], ye = row[i + 2], kk = row[i + 3];
                    const std::uint32_t v = 0xFF000000u | (c * kk + 127) / 255 << 16 | (m * kk + 127) / 255 << 8 |
                                            (ye * kk + 127) / 255;
                    std::memcpy(&row[i], &v, 4);
                }
            }
            if (direct) {
                target.made(y + k);
                continue;
            }
            const int next = mean->rowsMade();
            std::uint8_t* out = target.at(next);
            room = out != nullptr;
            if (room && mean->add(row, out)) target.made(next);
        }
        if (got == 0) break;  // not reached: a file cut short reads on as blank rows
    }
    const bool whole = int(info.output_scanline) == sh;
    if (whole) {
        allMade = true;
        jpeg_finish_decompress(&info);
    }
    jpeg_destroy_decompress(&info);
    if (!room) {
        setError(error, kImageErrorTooLarge, fnd::format("No memory for the image (%d x %d).", w, h));
        return false;
    }
    if (!whole) {
        setError(error, kImageErrorCorrupt, "The JPEG data ended before its last row.");
        return false;
    }
    return true;
}

// What a decode of these bytes with these options makes: the stored size and orientation, and
// the exact size (as stored) when it is one. False with *error when the header does not read or
// the picture is beyond what we decode.
struct Plan {
    int width = 0, height = 0, colourSpace = 0, orientation = 1;
    int exactWidth = 0, exactHeight = 0;  // 0: not to an exact size
};

bool planDecode(tjhandle h, const std::uint8_t* b, std::size_t n, const DecodeOptions& opts, Plan* plan,
                fnd::Error* error) {
    if (!readHeader(h, b, n, &plan->width, &plan->height, &plan->colourSpace)) {
        setError(error, kImageErrorCorrupt,
                 std::string("The JPEG header cannot be read: ") + (h ? tjGetErrorStr2(h) : "no decoder"));
        decompressor().discard();
        return false;
    }
    const int w = plan->width, hh = plan->height;
    if (w > Image::kMaxSide * 4 || hh > Image::kMaxSide * 4 || static_cast<long long>(w) * hh > kMaxSourcePixels) {
        setError(error, kImageErrorTooLarge, fnd::format("The image is too large (%d x %d).", w, hh));
        return false;
    }
    plan->orientation = opts.applyOrientation ? exifOrientation(b, n) : 1;
    // The target size is the upright picture's.
    const bool swaps = swapsSides(plan->orientation);
    const int storedWidth = swaps ? opts.targetPixelHeight : opts.targetPixelWidth;
    const int storedHeight = swaps ? opts.targetPixelWidth : opts.targetPixelHeight;
    if (opts.exactTargetSize && storedWidth > 0 && storedHeight > 0 && storedWidth <= w && storedHeight <= hh &&
        (storedWidth < w || storedHeight < hh) && Image::sizeAllowed(storedWidth, storedHeight)) {
        plan->exactWidth = storedWidth;
        plan->exactHeight = storedHeight;
    }
    return true;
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
    Plan plan;
    if (!planDecode(decompressor().get(), b, n, opts, &plan, error)) return nullptr;
    const int w = plan.width, hh = plan.height, orientation = plan.orientation;
    int ow = plan.exactWidth, oh = plan.exactHeight;
    unsigned eighths = 0;
    if (!plan.exactWidth) {
        const int denom = swapsSides(orientation) ? chooseDenominator(hh, w, opts) : chooseDenominator(w, hh, opts);
        tjscalingfactor sf{1, denom};
        ow = TJSCALED(w, sf);
        oh = TJSCALED(hh, sf);
        eighths = unsigned(8 / denom);
        if (!Image::sizeAllowed(ow, oh)) {
            setError(error, kImageErrorTooLarge, fnd::format("The image is too large (%d x %d).", ow, oh));
            return nullptr;
        }
    }
    // Row by row, whole or reduced: the one-call decode took an error met after a warning (a
    // header cut short) for a warning and kept the rows it never wrote.
    const std::size_t stride = std::size_t(ow) * 4;
    PixelBuffer px;
    const RowTarget rows{[&](int y) -> std::uint8_t* {
                             if (!px) px = PixelBuffer(stride * std::size_t(oh));
                             return px ? px.data() + std::size_t(y) * stride : nullptr;
                         },
                         [](int) {}};
    if (!decodeToSize(b, n, ow, oh, rows, error, eighths)) return nullptr;
    if (orientation != 1) {
        px = turnUpright(px, ow, oh, orientation);
        if (!px) return nullptr;
        if (swapsSides(orientation)) std::swap(ow, oh);
    }
    return Image::fromARGB32(ow, oh, std::move(px), std::size_t(ow) * 4, opts.scale, false);
}

bool decodeJPEGRows(const std::uint8_t* b, std::size_t n, const DecodeOptions& opts,
                    const std::function<void(const std::uint8_t* row)>& row, fnd::Error* error) {
    Plan plan;
    if (!planDecode(decompressor().get(), b, n, opts, &plan, error)) return false;
    if (!plan.exactWidth || plan.orientation != 1) {
        setError(error, kImageErrorUnsupported,
                 "Only an upright picture decoded to a size under its own comes in rows.");
        return false;
    }
    // The decoder hands over a few rows at a time (at most 4: its tallest block of rows).
    const std::size_t rowBytes = std::size_t(plan.exactWidth) * 4;
    std::vector<std::uint8_t> scratch(rowBytes * 4);
    const RowTarget rows{[&](int y) { return scratch.data() + std::size_t(y % 4) * rowBytes; },
                         [&](int y) { row(scratch.data() + std::size_t(y % 4) * rowBytes); }};
    return decodeToSize(b, n, plan.exactWidth, plan.exactHeight, rows, error);
}

bool decodeJPEGScaled(const std::uint8_t* b, std::size_t n, unsigned eighths, std::uint8_t* pixels,
                      std::size_t stride, fnd::Error* error) {
    int w = 0, h = 0, cs = 0;
    if (eighths < 1 || eighths > 8 || !readHeader(decompressor().get(), b, n, &w, &h, &cs)) {
        setError(error, kImageErrorCorrupt, "The JPEG header cannot be read.");
        decompressor().discard();
        return false;
    }
    const tjscalingfactor f{int(eighths), 8};
    const RowTarget rows{[&](int y) { return pixels + std::size_t(y) * stride; }, [](int) {}};
    return decodeToSize(b, n, TJSCALED(w, f), TJSCALED(h, f), rows, error, eighths);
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

namespace gfx {

struct JPEGWriter::Compressor {
    jpeg_compress_struct info{};
    detail::JumpingErrors errors{};
    unsigned char* out = nullptr;
    unsigned long size = 0;
    int width = 0, height = 0;
    bool failed = false, started = false;

    ~Compressor() {
        jpeg_destroy_compress(&info);
        std::free(out);
    }
};

JPEGWriter::JPEGWriter(int pixelWidth, int pixelHeight, double quality) : c_(std::make_unique<Compressor>()) {
    Compressor& c = *c_;
    c.info.err = jpeg_std_error(&c.errors.base);
    c.errors.base.error_exit = detail::jumpBack;
    c.errors.base.output_message = detail::ignoreMessage;
    jpeg_create_compress(&c.info);
    c.width = pixelWidth;
    c.height = pixelHeight;
    if (!Image::sizeAllowed(pixelWidth, pixelHeight)) {
        c.failed = true;
        std::snprintf(c.errors.message, sizeof c.errors.message, "No image of %d x %d can be written.", pixelWidth,
                      pixelHeight);
        return;
    }
    if (!std::isfinite(quality)) quality = 0;
    const int q = std::max(1, int(std::lround(std::clamp(quality, 0.0, 1.0) * 100)));
    if (setjmp(c.errors.back)) {
        c.failed = true;
        return;
    }
    jpeg_mem_dest(&c.info, &c.out, &c.size);
    c.info.image_width = JDIMENSION(pixelWidth);
    c.info.image_height = JDIMENSION(pixelHeight);
    c.info.input_components = 4;
    c.info.in_color_space = std::endian::native == std::endian::little ? JCS_EXT_BGRX : JCS_EXT_XRGB;
    jpeg_set_defaults(&c.info);  // 4:2:0
    jpeg_set_quality(&c.info, q, TRUE);
    // The fast transform, as the one-call encoder uses: the file is the same whichever way it
    // was written.
    c.info.dct_method = JDCT_IFAST;
    jpeg_start_compress(&c.info, TRUE);
    c.started = true;
}

JPEGWriter::~JPEGWriter() = default;

void JPEGWriter::addRow(const std::uint8_t* row) {
    Compressor& c = *c_;
    if (c.failed || !c.started || int(c.info.next_scanline) >= c.height) return;
    if (setjmp(c.errors.back)) {
        c.failed = true;
        return;
    }
    JSAMPROW line = const_cast<JSAMPROW>(row);  // only read
    jpeg_write_scanlines(&c.info, &line, 1);
}

fnd::Data JPEGWriter::finish(fnd::Error* error) {
    Compressor& c = *c_;
    if (!c.failed && c.started && int(c.info.next_scanline) < c.height) {
        detail::setError(error, kImageErrorEncode, "JPEG encoding failed: rows are missing.");
        return {};
    }
    if (!c.failed && c.started) {
        if (setjmp(c.errors.back)) {
            c.failed = true;
        } else {
            jpeg_finish_compress(&c.info);
            c.started = false;
        }
    }
    if (c.failed) {
        detail::setError(error, kImageErrorEncode, std::string("JPEG encoding failed: ") + c.errors.message);
        return {};
    }
    return fnd::Data(c.out, c.out + c.size);
}

}  // namespace gfx
