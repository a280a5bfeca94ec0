// JPEG through TurboJPEG: header probe, decode (optionally reduced by 1/2, 1/4, 1/8 in the IDCT,
// which is what makes thumbnails cheap) and encode. A decode to an exact size under the
// picture's reads rows through the same library's scanline interface, reduced in the IDCT as far
// as the size allows, and averages them down as they come.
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
#include <optional>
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

// The source pixels each result pixel covers along a side of `from` pixels made `to` (to <= from),
// and the share of each in the whole (4096), span shares for every result pixel (those it does
// not cover are 0). Moved back, the first pixel of a cover near the far edge leaves room for
// all span shares, so a loop over them never leaves the side.
struct Covers {
    static constexpr int kWhole = 4096;

    std::vector<int> first, last;      // last: the last pixel it covers
    std::vector<std::uint16_t> share;  // span for each result pixel, from first
    int span = 0;

    Covers(int from, int to, bool movedBack) {
        // Measured in 1/to of a source pixel, result pixel i spans [i from, (i + 1) from).
        auto begin = [&](int i) { return std::int64_t(i) * from; };
        for (int i = 0; i < to; ++i) span = std::max(span, int((begin(i + 1) - 1) / to - begin(i) / to + 1));
        first.resize(std::size_t(to));
        last.resize(std::size_t(to));
        share.assign(std::size_t(to) * std::size_t(span), 0);
        for (int i = 0; i < to; ++i) {
            const int covered = int(begin(i) / to);
            const int start = movedBack ? std::max(0, std::min(covered, from - span)) : covered;
            first[std::size_t(i)] = start;
            last[std::size_t(i)] = int((begin(i + 1) - 1) / to);
            std::uint16_t* s = &share[std::size_t(i) * std::size_t(span)];
            int sum = 0, largest = covered - start;
            for (int j = covered; j <= last[std::size_t(i)]; ++j) {
                const std::int64_t part = std::min(begin(i + 1), std::int64_t(j + 1) * to) - std::max(begin(i), std::int64_t(j) * to);
                const int k = j - start;
                s[k] = std::uint16_t((part * kWhole + from / 2) / from);
                sum += s[k];
                if (s[k] > s[largest]) largest = k;
            }
            // The shares add up to exactly the whole, so a flat colour stays exactly itself.
            s[largest] = std::uint16_t(s[largest] + kWhole - sum);
        }
    }

    std::uint32_t shareOf(int i, int pixel) const {
        return share[std::size_t(i) * std::size_t(span) + std::size_t(pixel - first[std::size_t(i)])];
    }
};

// Each pixel of a smaller picture the mean of the area of the source it covers, made from the
// source's rows given one at a time, so the source is never held whole. Rows are summed down
// as they come (a loop the compiler runs on vectors), and each finished row of sums is then
// summed across. In integers: a channel's sum is at most 255 x 4096 x 4096, within 32 bits.
class AreaMean {
public:
    AreaMean(int sourceWidth, int sourceHeight, int width, int height, std::uint8_t* out, std::size_t outStride)
        : sourceBytes_(std::size_t(sourceWidth) * 4), width_(width), out_(out), outStride_(outStride),
          down_(sourceHeight, height, false), across_(sourceWidth, width, true) {
        sums_[0].assign(sourceBytes_, 0);
        sums_[1].assign(sourceBytes_, 0);
    }

    // The next source row, four bytes a pixel.
    void add(const std::uint8_t* source) {
        const int y = next_++, row = done_;
        accumulate(sums_[current_].data(), source, down_.shareOf(row, y));
        if (y != down_.last[std::size_t(row)]) return;
        // The row's lower part, when it is split, belongs to the next result row.
        if (std::size_t(row) + 1 < down_.first.size() && down_.first[std::size_t(row) + 1] == y)
            accumulate(sums_[1 - current_].data(), source, down_.shareOf(row + 1, y));
        std::uint32_t* sums = sums_[current_].data();
        std::uint8_t* dst = out_ + std::size_t(row) * outStride_;
        switch (across_.span) {
            case 1: across<1>(sums, dst); break;
            case 2: across<2>(sums, dst); break;
            case 3: across<3>(sums, dst); break;
            case 4: across<4>(sums, dst); break;
            default: across<0>(sums, dst); break;
        }
        std::fill(sums_[current_].begin(), sums_[current_].end(), 0u);
        current_ = 1 - current_;
        ++done_;
    }

private:
    void accumulate(std::uint32_t* sums, const std::uint8_t* row, std::uint32_t share) const {
        for (std::size_t i = 0; i < sourceBytes_; ++i) sums[i] += share * row[i];
    }

    // One result row from a row of sums down; N source pixels a result pixel (0: the span).
    // Two channels' sums go in one 64-bit word: neither can carry into the other.
    template <int N>
    void across(const std::uint32_t* sums, std::uint8_t* dst) const {
        const int count = N ? N : across_.span;
        const std::uint16_t* share = across_.share.data();
        constexpr std::uint64_t kHalf = (std::uint64_t(1) << 23) * 0x100000001u;  // rounding, both halves
        for (int x = 0; x < width_; ++x, dst += 4, share += count) {
            const std::uint32_t* p = sums + std::size_t(across_.first[std::size_t(x)]) * 4;
            std::uint64_t low = kHalf, high = kHalf;
            for (int k = 0; k < count; ++k, p += 4) {
                std::uint64_t pair[2];
                std::memcpy(pair, p, sizeof pair);
                low += share[k] * pair[0];
                high += share[k] * pair[1];
            }
            const std::uint64_t bytes[2] = {low >> 24 & 0xFF000000FFu, high >> 24 & 0xFF000000FFu};
            std::uint32_t channels[4];
            std::memcpy(channels, bytes, sizeof channels);
            for (int ch = 0; ch < 4; ++ch) dst[ch] = std::uint8_t(channels[ch]);
        }
    }

    std::size_t sourceBytes_;
    int width_;
    std::uint8_t* out_;
    std::size_t outStride_;
    Covers down_, across_;
    std::vector<std::uint32_t> sums_[2];
    int next_ = 0, done_ = 0, current_ = 0;
};

// The picture at exactly w x h (each at most the picture's side, as stored): read reduced in the
// decoder as far as it can be (1/2, 1/4 or 1/8), so that a page takes no more of the decoder's
// work than it shows, then each pixel the mean of the area it covers, the rows averaged as they
// come, so the picture is never held whole. Empty with *error on failure.
PixelBuffer decodeToSize(const std::uint8_t* b, std::size_t n, int w, int h, fnd::Error* error) {
    jpeg_decompress_struct info{};
    JumpingErrors errors{};
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = jumpBack;
    errors.base.output_message = ignoreMessage;
    jpeg_progress_mgr progress{};
    progress.progress_monitor = limitScans;
    // Everything the jump may skip lives out here.
    PixelBuffer out;
    std::vector<std::uint8_t> rows;
    std::vector<JSAMPROW> pointers;
    std::optional<AreaMean> mean;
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
    // The strongest of the decoder's halvings (1/8, 1/4, 1/2) that still covers the size. Its
    // other reductions (3/8, 5/8...) were no faster and followed the area mean less closely.
    info.scale_denom = 8;
    for (const unsigned num : {1u, 2u, 4u, 8u}) {
        info.scale_num = num;
        jpeg_calc_output_dimensions(&info);
        if (int(info.output_width) >= w && int(info.output_height) >= h) break;
    }
    jpeg_start_decompress(&info);
    const int sw = int(info.output_width), sh = int(info.output_height);
    if (w > sw || h > sh) {
        jpeg_destroy_decompress(&info);
        setError(error, kImageErrorCorrupt, "The JPEG image is smaller than its header said.");
        return {};
    }
    const std::size_t stride = std::size_t(w) * 4;
    out = PixelBuffer(stride * std::size_t(h));
    if (!out) {
        jpeg_destroy_decompress(&info);
        setError(error, kImageErrorTooLarge, fnd::format("No memory for the image (%d x %d).", w, h));
        return {};
    }
    // At the size asked for, the rows go straight into the result.
    const bool direct = sw == w && sh == h;
    const int batch = std::max(1, info.rec_outbuf_height);
    if (!direct) {
        rows.resize(std::size_t(sw) * 4 * std::size_t(batch));
        mean.emplace(sw, sh, w, h, out.data(), stride);
    }
    pointers.resize(std::size_t(batch));
    while (int(info.output_scanline) < sh) {
        const int y = int(info.output_scanline);
        const int want = std::min(batch, sh - y);
        for (int k = 0; k < want; ++k)
            pointers[std::size_t(k)] = direct ? out.data() + std::size_t(y + k) * stride
                                              : rows.data() + std::size_t(k) * std::size_t(sw) * 4;
        const int got = int(jpeg_read_scanlines(&info, pointers.data(), JDIMENSION(want)));
        for (int k = 0; k < got; ++k) {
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
            if (!direct) mean->add(row);
        }
        if (got == 0) break;  // not reached: a file cut short reads on as blank rows
    }
    const bool whole = int(info.output_scanline) == sh;
    if (whole) jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    if (!whole) {
        setError(error, kImageErrorCorrupt, "The JPEG data ended before its last row.");
        return {};
    }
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
    if (opts.exactTargetSize && storedWidth > 0 && storedHeight > 0 && storedWidth <= w && storedHeight <= hh &&
        (storedWidth < w || storedHeight < hh) && Image::sizeAllowed(storedWidth, storedHeight)) {
        PixelBuffer px = decodeToSize(b, n, storedWidth, storedHeight, error);
        if (!px) return nullptr;
        int ow = storedWidth, oh = storedHeight;
        if (orientation != 1) {
            px = turnUpright(px, ow, oh, orientation);
            if (!px) return nullptr;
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
    PixelBuffer px(stride * std::size_t(oh));
    if (!px) {
        setError(error, kImageErrorTooLarge, fnd::format("No memory for the image (%d x %d).", ow, oh));
        return nullptr;
    }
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
        std::uint8_t* p = px.data();
        for (std::size_t i = 0; i + 3 < px.size(); i += 4) {
            unsigned c = p[i], m = p[i + 1], y = p[i + 2], k = p[i + 3];
            std::uint32_t r = (c * k + 127) / 255, g = (m * k + 127) / 255, bl = (y * k + 127) / 255;
            std::uint32_t v = 0xFF000000u | r << 16 | g << 8 | bl;
            std::memcpy(&p[i], &v, 4);
        }
    }
    if (orientation != 1) {
        px = turnUpright(px, ow, oh, orientation);
        if (!px) return nullptr;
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
