/*
 * Builds immutable premultiplied ARGB32 images, recognises image formats by their content, reads
 * pixel sizes from headers, and routes decoding to per-format codecs. The factories and pixel
 * operations all end in fromARGB32, except withScale, which reuses the existing pixels. fromARGB32
 * checks the size limits and wraps the buffer in a shared owner; the Image and any cairo surface
 * made from it keep that owner alive. decode detects the format first. For any format but JPEG it
 * requires probeSize to yield an allowed size, and for BMP it requires the tables to fit in the
 * file, before it calls a codec. File entry points read through readFile, which accepts only
 * regular files and caps how much it reads.
 */
#include "gfx/Image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "fnd/Log.h"
#include "gfx/detail/CairoUtil.h"
#include "gfx/detail/Codecs.h"

namespace gfx {

namespace detail {

// Puts the message under the localized-description key of an error in the image domain, so callers
// can show it as it is.
fnd::Error imageError(int code, const std::string& message) {
    fnd::Dictionary info;
    info[fnd::kLocalizedDescriptionKey] = message;
    return fnd::Error(kImageErrorDomain, code, std::move(info));
}

// Callers may pass a null error pointer; the error is then not built at all.
void setError(fnd::Error* out, int code, const std::string& message) {
    if (out) *out = imageError(code, message);
}

// Converts straight-alpha RGB or RGBA rows into premultiplied native-endian ARGB words, repacked
// tightly at 4 * width bytes per row. Any channel count other than 3 or 4 yields null. The image
// is marked as having alpha only if some pixel's alpha is below 255.
ImagePtr imageFromStraight(int width, int height, const std::uint8_t* src, std::size_t srcStride,
                           int channels, double scale) {
    if (!Image::sizeAllowed(width, height) || (channels != 3 && channels != 4)) return nullptr;
    std::size_t stride = std::size_t(width) * 4;
    PixelBuffer px(stride * std::size_t(height));
    if (!px) return nullptr;
    bool alpha = false;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* s = src + std::size_t(y) * srcStride;
        auto* d = reinterpret_cast<std::uint32_t*>(px.data() + std::size_t(y) * stride);
        for (int x = 0; x < width; ++x, s += channels) {
            std::uint32_t a = channels == 4 ? s[3] : 255;
            std::uint32_t r = s[0], g = s[1], b = s[2];
            if (a != 255) {
                alpha = true;
                // Rounded premultiply: with r = 200 and a = 128, (25600 + 127) / 255 = 100. Pixels
                // whose alpha is 255 skip this step and keep their values exactly.
                r = (r * a + 127) / 255;
                g = (g * a + 127) / 255;
                b = (b * a + 127) / 255;
            }
            d[x] = a << 24 | r << 16 | g << 8 | b;
        }
    }
    return Image::fromARGB32(width, height, std::move(px), stride, scale, alpha);
}

}  // namespace detail

using detail::setError;

namespace {

// Fixed-width readers for header fields. The le forms read the least significant byte first, and
// the be forms read the most significant byte first.
std::uint16_t le16(const std::uint8_t* p) { return std::uint16_t(p[0] | p[1] << 8); }
std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}
std::uint16_t be16(const std::uint8_t* p) { return std::uint16_t(p[0] << 8 | p[1]); }
std::uint32_t be32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 |
           std::uint32_t(p[3]);
}

// A buffer shorter than the magic does not match, so the memcmp never reads past n.
bool startsWith(const std::uint8_t* b, std::size_t n, const char* magic, std::size_t m) {
    return n >= m && std::memcmp(b, magic, m) == 0;
}

// XBM files are C source: optional comments and blank space, then "#define name_width N".
bool looksLikeXBM(const std::uint8_t* b, std::size_t n) {
    // Skips whitespace and C block comments in turn. An unterminated comment moves i to n or
    // beyond, so the final check fails.
    std::size_t i = 0;
    while (i < n) {
        if (std::isspace(b[i])) {
            ++i;
        } else if (i + 1 < n && b[i] == '/' && b[i + 1] == '*') {
            i += 2;
            while (i + 1 < n && !(b[i] == '*' && b[i + 1] == '/')) ++i;
            i += 2;
        } else {
            break;
        }
    }
    return i < n && startsWith(b + i, n - i, "#define", 7);
}

std::optional<PixelSize> probeXBM(const std::uint8_t* b, std::size_t n) {
    // Only the first 4096 bytes are searched, so a size defined after that point is not found.
    std::string head(reinterpret_cast<const char*>(b), std::min<std::size_t>(n, 4096));
    // Returns the value of the first #define whose name ends in the suffix, or -1 if there is
    // none. For example, "#define icon_width 16" gives 16 for "_width".
    auto find = [&](const char* suffix) -> long {
        std::size_t pos = 0;
        while ((pos = head.find("#define", pos)) != std::string::npos) {
            std::size_t lineEnd = head.find('\n', pos);
            std::string line = head.substr(pos, lineEnd == std::string::npos ? std::string::npos
                                                                             : lineEnd - pos);
            char name[256];
            long value = 0;
            if (std::sscanf(line.c_str(), "#define %255s %ld", name, &value) == 2) {
                std::string s(name);
                std::string suf(suffix);
                if (s.size() >= suf.size() && s.compare(s.size() - suf.size(), suf.size(), suf) == 0)
                    return value;
            }
            // Moves past this "#define" so the next search finds the following one.
            pos += 7;
        }
        return -1;
    };
    long w = find("_width"), h = find("_height");
    // The 1 << 30 cap keeps the later int casts in range; zero or negative sizes count as no size.
    if (w <= 0 || h <= 0 || w > 1 << 30 || h > 1 << 30) return std::nullopt;
    return PixelSize{int(w), int(h)};
}

std::optional<PixelSize> probeTIFF(const std::uint8_t* b, std::size_t n) {
    if (n < 8) return std::nullopt;
    // detectFormat has already matched "II" or "MM", so any first byte other than 'I' means
    // big-endian.
    bool little = b[0] == 'I';
    auto u16 = [&](std::size_t off) { return little ? le16(b + off) : be16(b + off); };
    auto u32 = [&](std::size_t off) { return little ? le32(b + off) : be32(b + off); };
    // The first directory offset sits at byte 4. Each entry is 12 bytes long and follows a 2-byte
    // entry count, and its value sits at entry offset 8.
    std::size_t ifd = u32(4);
    if (ifd < 8 || ifd + 2 > n) return std::nullopt;
    unsigned count = u16(ifd);
    long w = -1, h = -1;
    for (unsigned i = 0; i < count; ++i) {
        std::size_t e = ifd + 2 + std::size_t(i) * 12;
        // An entry that runs past the data ends the scan, so a truncated directory may leave the
        // width or height at -1.
        if (e + 12 > n) break;
        unsigned tag = u16(e), type = u16(e + 2);
        // Type 3 is read as a 16-bit value and type 4 as a 32-bit value; any other type gives -1,
        // which the range check below rejects.
        long value = type == 3 ? long(u16(e + 8)) : type == 4 ? long(u32(e + 8)) : -1;
        // Tag 256 supplies the width and tag 257 the height; if a tag repeats, its last entry
        // wins.
        if (tag == 256) w = value;
        if (tag == 257) h = value;
    }
    if (w <= 0 || h <= 0 || w > 1 << 30 || h > 1 << 30) return std::nullopt;
    return PixelSize{int(w), int(h)};
}

std::optional<PixelSize> probeBMP(const std::uint8_t* b, std::size_t n) {
    if (n < 26) return std::nullopt;
    std::uint32_t headerSize = le32(b + 14);
    long w, h;
    // A 12-byte info header stores 16-bit sizes. Larger headers store signed 32-bit sizes at the
    // same offset.
    if (headerSize == 12) {
        w = le16(b + 18);
        h = le16(b + 20);
    } else {
        w = std::int32_t(le32(b + 18));
        h = std::int32_t(le32(b + 22));
        // A negative height marks rows stored from the top. Only the magnitude matters here, so
        // -480 gives 480.
        if (h < 0) h = -h;
    }
    if (w <= 0 || h <= 0 || w > 1 << 30 || h > 1 << 30) return std::nullopt;
    return PixelSize{int(w), int(h)};
}

// An info header or a colour table larger than the whole file is damage; the loader would try
// to allocate it (and abort when that fails).
bool bmpTablesFit(const std::uint8_t* b, std::size_t n) {
    // Files too short to hold a header size are left for the decoder to reject.
    if (n < 18) return true;
    const std::uint32_t headerSize = le32(b + 14);
    if (headerSize > n) return false;
    // Only headers of at least 40 bytes carry the colour count at offset 46.
    if (headerSize < 40 || n < 50) return true;
    const std::uint64_t colours = le32(b + 46);
    // The count is widened to 64 bits first, so 0xFFFFFFFF * 4 cannot wrap around into a small
    // value.
    return colours * 4 <= n;
}

}  // namespace

// ---- construction ----

Image::Image(int w, int h, std::size_t stride, std::shared_ptr<const std::uint8_t> px, double scale,
             bool hasAlpha)
    : width_(w), height_(h), stride_(stride), pixels_(std::move(px)),
      scale_(scale > 0 && std::isfinite(scale) ? scale : 1), hasAlpha_(hasAlpha) {}

// Both limits apply. For example, 8192 x 8192 x 4 is exactly 256 MiB and is allowed, while 20000 x
// 20000 passes the side limit but fails the byte limit.
bool Image::sizeAllowed(int w, int h) {
    if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide) return false;
    return std::size_t(w) * std::size_t(h) * 4 <= kMaxBytes;
}

ImagePtr Image::fromARGB32(int w, int h, std::vector<std::uint8_t> pixels, std::size_t stride,
                           double scale, bool hasAlpha) {
    if (!sizeAllowed(w, h) || stride < std::size_t(w) * 4 || stride % 4 != 0 ||
        pixels.size() < stride * std::size_t(h))
        return nullptr;
    // The aliasing shared_ptr shares ownership of the vector while pointing at its first byte. The
    // Image, withScale copies and cairo surfaces made from it all keep the vector alive.
    auto shared = std::make_shared<const std::vector<std::uint8_t>>(std::move(pixels));
    std::shared_ptr<const std::uint8_t> first(shared, shared->data());
    return std::make_shared<const Image>(w, h, stride, std::move(first), scale, hasAlpha);
}

// Same checks and ownership as the vector overload, for a PixelBuffer; the other factories build
// their pixels in a PixelBuffer and hand it on through this overload.
ImagePtr Image::fromARGB32(int w, int h, PixelBuffer pixels, std::size_t stride, double scale, bool hasAlpha) {
    if (!sizeAllowed(w, h) || stride < std::size_t(w) * 4 || stride % 4 != 0 || pixels.size() < stride * std::size_t(h))
        return nullptr;
    // The buffer is moved into a const shared holder, so it can no longer change after the check
    // above.
    auto shared = std::make_shared<const PixelBuffer>(std::move(pixels));
    std::shared_ptr<const std::uint8_t> first(shared, shared->data());
    return std::make_shared<const Image>(w, h, stride, std::move(first), scale, hasAlpha);
}

ImagePtr Image::copyARGB32(int w, int h, const std::uint8_t* pixels, std::size_t stride,
                           double scale, bool hasAlpha) {
    // The source stride may be larger than the row; the copy repacks rows tightly at 4 * width
    // bytes and drops any padding.
    if (!pixels || !sizeAllowed(w, h) || stride < std::size_t(w) * 4) return nullptr;
    std::size_t rowBytes = std::size_t(w) * 4;
    PixelBuffer px(rowBytes * std::size_t(h));
    if (!px) return nullptr;
    for (int y = 0; y < h; ++y)
        std::memcpy(px.data() + std::size_t(y) * rowBytes, pixels + std::size_t(y) * stride,
                    rowBytes);
    return fromARGB32(w, h, std::move(px), rowBytes, scale, hasAlpha);
}

ImagePtr Image::fromRGBA(int w, int h, const std::uint8_t* rgba, std::size_t stride,
                         double scale) {
    // The stride check lives here because imageFromStraight trusts srcStride.
    if (!rgba || stride < std::size_t(w) * 4) return nullptr;
    return detail::imageFromStraight(w, h, rgba, stride, 4, scale);
}

ImagePtr Image::filled(int w, int h, std::uint32_t argb, double scale) {
    if (!sizeAllowed(w, h)) return nullptr;
    std::size_t stride = std::size_t(w) * 4;
    PixelBuffer px(stride * std::size_t(h));
    if (!px) return nullptr;
    auto* p = reinterpret_cast<std::uint32_t*>(px.data());
    // The word is stored as given, without premultiplying; the image counts as having alpha unless
    // the top byte is 255.
    std::fill(p, p + std::size_t(w) * std::size_t(h), argb);
    return fromARGB32(w, h, std::move(px), stride, scale, (argb >> 24) != 255);
}

// ---- formats ----

ImageFormat Image::detectFormat(const std::uint8_t* b, std::size_t n) {
    if (!b) return ImageFormat::Unknown;
    // The start marker alone: the decoder skips stray bytes between it and the first segment.
    if (n >= 3 && b[0] == 0xFF && b[1] == 0xD8) return ImageFormat::JPEG;
    // Formats are tried in a fixed order. XBM comes last because it is recognised by scanning text
    // rather than by a fixed magic.
    if (startsWith(b, n, "\x89PNG\r\n\x1a\n", 8)) return ImageFormat::PNG;
    if (startsWith(b, n, "GIF87a", 6) || startsWith(b, n, "GIF89a", 6)) return ImageFormat::GIF;
    if (startsWith(b, n, "BM", 2) && n >= 26) return ImageFormat::BMP;
    // Two zero bytes, then type 1 or 2 with a zero high byte, then a non-zero entry count at
    // offset 4.
    if (n >= 6 && b[0] == 0 && b[1] == 0 && b[3] == 0 && le16(b + 4) > 0) {
        if (b[2] == 1) return ImageFormat::ICO;
        if (b[2] == 2) return ImageFormat::CUR;
    }
    if (startsWith(b, n, "II*\0", 4) || startsWith(b, n, "MM\0*", 4)) return ImageFormat::TIFF;
    if (looksLikeXBM(b, n)) return ImageFormat::XBM;
    return ImageFormat::Unknown;
}

// These lower-case names also appear in decode's error messages.
const char* Image::formatName(ImageFormat f) {
    switch (f) {
        case ImageFormat::JPEG: return "jpeg";
        case ImageFormat::PNG: return "png";
        case ImageFormat::GIF: return "gif";
        case ImageFormat::BMP: return "bmp";
        case ImageFormat::ICO: return "ico";
        case ImageFormat::CUR: return "cur";
        case ImageFormat::TIFF: return "tiff";
        case ImageFormat::XBM: return "xbm";
        case ImageFormat::Unknown: break;
    }
    return "unknown";
}

std::optional<PixelSize> Image::probeSize(const std::uint8_t* b, std::size_t n, ImageFormat* fmt) {
    ImageFormat f = detectFormat(b, n);
    if (fmt) *fmt = f;
    std::optional<PixelSize> s;
    switch (f) {
        case ImageFormat::JPEG: s = detail::probeJPEG(b, n); break;
        case ImageFormat::PNG:
            // The PNG signature is followed by the first chunk. If that chunk is IHDR, its
            // big-endian width and height sit at offsets 16 and 20.
            if (n >= 24 && std::memcmp(b + 12, "IHDR", 4) == 0) {
                std::uint32_t w = be32(b + 16), h = be32(b + 20);
                if (w > 0 && h > 0 && w <= (1u << 30) && h <= (1u << 30))
                    s = PixelSize{int(w), int(h)};
            }
            break;
        case ImageFormat::GIF:
            // The GIF logical screen size is stored as little-endian 16-bit values at offsets 6
            // and 8.
            if (n >= 10 && le16(b + 6) > 0 && le16(b + 8) > 0)
                s = PixelSize{le16(b + 6), le16(b + 8)};
            break;
        case ImageFormat::BMP: s = probeBMP(b, n); break;
        case ImageFormat::ICO:
        case ImageFormat::CUR: s = detail::probeICO(b, n); break;
        case ImageFormat::TIFF: s = probeTIFF(b, n); break;
        case ImageFormat::XBM: s = probeXBM(b, n); break;
        case ImageFormat::Unknown: break;
    }
    return s;
}

std::optional<PixelSize> Image::probeSize(const fnd::Data& d, ImageFormat* fmt) {
    return probeSize(d.data(), d.size(), fmt);
}

namespace {

// Reads at most `limit` bytes of a file; false with errno when it cannot be opened or read.
// Only regular files: a pipe or a device would block the reader or never end.
bool readFile(const std::string& path, std::size_t limit, fnd::Data* out, int* err) {
    // O_NONBLOCK lets the open return at once on a FIFO, so the fstat check below can reject it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        *err = errno;
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        return false;
    }
    // Reads append until EOF or the limit, with EINTR retried. Bytes beyond the limit are left
    // unread without any error.
    out->clear();
    std::uint8_t buf[65536];
    bool failed = false;
    while (out->size() < limit) {
        const std::size_t want = std::min(sizeof buf, limit - out->size());
        const ssize_t got = ::read(fd, buf, want);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            failed = true;
            break;
        }
        if (got == 0) break;
        out->insert(out->end(), buf, buf + got);
    }
    *err = failed ? EIO : 0;
    ::close(fd);
    return !failed;
}

// Caps a whole-file read at 1 GiB.
constexpr std::size_t kMaxFileBytes = std::size_t(1) << 30;

}  // namespace

std::optional<PixelSize> Image::probeFile(const std::string& path, ImageFormat* fmt) {
    fnd::Data head;
    int err = 0;
    // Headers we read sit in the first bytes, except JPEG's, which may follow large metadata.
    if (!readFile(path, 256 * 1024, &head, &err)) return std::nullopt;
    std::optional<PixelSize> s = probeSize(head, fmt);
    // Only JPEG gets a second, whole-file attempt; other formats with no size in the first 256 KiB
    // stay without one.
    if (!s && detectFormat(head.data(), head.size()) == ImageFormat::JPEG) {
        fnd::Data all;
        if (readFile(path, kMaxFileBytes, &all, &err)) s = probeSize(all, fmt);
    }
    return s;
}

ImagePtr Image::decode(const std::uint8_t* b, std::size_t n, const DecodeOptions& opts,
                       fnd::Error* error) {
    ImageFormat f = detectFormat(b, n);
    if (f == ImageFormat::Unknown) {
        setError(error, kImageErrorUnsupported, "The data is not an image in a format we read.");
        return nullptr;
    }
    // JPEG skips this check; only the other formats are refused here on the strength of their
    // header size.
    if (f != ImageFormat::JPEG) {
        // The header must name a sensible size before any decoder allocates for it.
        auto s = probeSize(b, n);
        if (!s) {
            setError(error, kImageErrorCorrupt,
                     std::string("The ") + formatName(f) + " header gives no image size.");
            return nullptr;
        }
        if (!sizeAllowed(s->width, s->height)) {
            setError(error, kImageErrorTooLarge,
                     fnd::format("The image is too large (%d x %d).", s->width, s->height));
            return nullptr;
        }
        if (f == ImageFormat::BMP && !bmpTablesFit(b, n)) {
            setError(error, kImageErrorCorrupt, "The bmp header or colour table is larger than the file.");
            return nullptr;
        }
    }
    switch (f) {
        case ImageFormat::JPEG: return detail::decodeJPEG(b, n, opts, error);
        case ImageFormat::PNG: return detail::decodePNG(b, n, opts, error);
        case ImageFormat::ICO:
        case ImageFormat::CUR: return detail::decodeICO(f, b, n, opts, error);
        // GIF, BMP, TIFF and XBM all go to the pixbuf decoder.
        default: return detail::decodeWithPixbuf(f, b, n, opts, error);
    }
}

ImagePtr Image::decode(const fnd::Data& d, const DecodeOptions& opts, fnd::Error* error) {
    return decode(d.data(), d.size(), opts, error);
}

bool Image::decodeRows(const fnd::Data& data, const DecodeOptions& options,
                       const std::function<void(const std::uint8_t* row)>& row, fnd::Error* error) {
    // The content is checked before any decoding, so non-JPEG data never reaches the row decoder.
    if (detectFormat(data.data(), data.size()) != ImageFormat::JPEG) {
        setError(error, kImageErrorUnsupported, "Only a JPEG comes in rows.");
        return false;
    }
    return detail::decodeJPEGRows(data.data(), data.size(), options, row, error);
}

ImagePtr Image::decodeFile(const std::string& path, const DecodeOptions& opts, fnd::Error* error) {
    fnd::Data bytes;
    int err = 0;
    if (!readFile(path, kMaxFileBytes, &bytes, &err)) {
        // A read failure is reported as a POSIX error that names the path; decode failures come
        // from decode itself.
        if (error) *error = fnd::Error::posix(err, path);
        return nullptr;
    }
    return decode(bytes, opts, error);
}

fnd::Data Image::encodeJPEG(double quality, fnd::Error* error) const {
    return detail::encodeJPEG(*this, quality, error);
}

fnd::Data Image::encodePNG(fnd::Error* error) const { return detail::encodePNG(*this, error); }

// ---- pixels ----

std::uint32_t Image::pixel(int x, int y) const {
    // Out-of-range coordinates return 0, which reads as fully transparent black.
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
    std::uint32_t v;
    // memcpy reads the word whatever the alignment of the shared bytes.
    std::memcpy(&v, data() + std::size_t(y) * stride_ + std::size_t(x) * 4, 4);
    return v;
}

ImagePtr Image::withScale(double scale) const {
    // Shares pixels_ and the stride; the constructor replaces a non-positive or non-finite scale
    // with 1.
    return std::make_shared<const Image>(width_, height_, stride_, pixels_, scale, hasAlpha_);
}

ImagePtr Image::cropped(const Rect& pixelRect) const {
    // Fractional edges are widened first, then clipped to the image. For example, x 10.5 with
    // width 5 becomes x 10 with width 6.
    Rect r = pixelRect.integral().intersection(Rect(0, 0, width_, height_));
    if (r.isEmpty()) return nullptr;
    int x = int(r.origin.x), y = int(r.origin.y), w = int(r.size.width), h = int(r.size.height);
    // The source pointer starts at the crop's top-left corner. copyARGB32 then repacks the rows,
    // so the result does not share this image's pixels.
    return copyARGB32(w, h, data() + std::size_t(y) * stride_ + std::size_t(x) * 4, stride_,
                      scale_, hasAlpha_);
}

ImagePtr Image::scaled(int w, int h, InterpolationQuality quality, double scale) const {
    if (!sizeAllowed(w, h)) return nullptr;
    std::size_t stride = std::size_t(w) * 4;
    // The vector starts out zeroed, so anything the fill does not reach stays transparent.
    std::vector<std::uint8_t> px(stride * std::size_t(h));
    cairo_surface_t* dst =
        cairo_image_surface_create_for_data(px.data(), CAIRO_FORMAT_ARGB32, w, h, int(stride));
    cairo_surface_t* src = createSurface();
    cairo_t* cr = cairo_create(dst);
    // Scaling the context lets the fill rectangle below be given in source pixels; it then covers
    // the whole destination.
    cairo_scale(cr, double(w) / width_, double(h) / height_);
    cairo_set_source_surface(cr, src, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), detail::cairoFilter(quality));
    // PAD repeats the edge pixels when filtering near the border, so the edges do not fade to
    // transparent.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    // SOURCE replaces the destination pixels instead of blending with them.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_rectangle(cr, 0, 0, width_, height_);
    cairo_fill(cr);
    bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    cairo_surface_destroy(src);
    // The surfaces are finished and destroyed before px moves on, so cairo keeps no pointer into
    // the buffer.
    cairo_surface_finish(dst);
    cairo_surface_destroy(dst);
    if (!ok) return nullptr;
    return fromARGB32(w, h, std::move(px), stride, scale, hasAlpha_);
}

namespace {
// cairo identifies user data by the key's address; its contents are not used.
const cairo_user_data_key_t kPixelsKey{};
void releasePixels(void* p) { delete static_cast<std::shared_ptr<const std::uint8_t>*>(p); }
}  // namespace

cairo_surface_t* Image::createSurface() const {
    // cairo wants a mutable pointer; we only ever read through this surface.
    auto* bytes = const_cast<std::uint8_t*>(data());
    cairo_surface_t* s = cairo_image_surface_create_for_data(bytes, CAIRO_FORMAT_ARGB32, width_,
                                                             height_, int(stride_));
    // A heap copy of the owner is released by releasePixels when cairo destroys the surface, so
    // the pixels outlive this Image if need be.
    auto* keep = new std::shared_ptr<const std::uint8_t>(pixels_);
    if (cairo_surface_set_user_data(s, &kPixelsKey, keep, releasePixels) != CAIRO_STATUS_SUCCESS)
        delete keep;  // only on an error surface, which never reads the pixels
    return s;
}

}  // namespace gfx
