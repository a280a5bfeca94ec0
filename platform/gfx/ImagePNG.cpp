// PNG through libpng's simplified interface, which handles palettes, grey, 16-bit samples and
// transparency chunks for us, and reports errors without jumping through our frames.
#include <png.h>

#include <bit>
#include <cstring>

#include "fnd/Log.h"
#include "gfx/detail/Codecs.h"

namespace gfx::detail {

namespace {

// Straight alpha in the byte order of our ARGB32 words.
constexpr png_uint_32 kNativeBGRA =
    std::endian::native == std::endian::little ? PNG_FORMAT_BGRA : PNG_FORMAT_ARGB;
constexpr png_uint_32 kNativeBGRX =
    std::endian::native == std::endian::little ? PNG_FORMAT_BGR : PNG_FORMAT_RGB;

struct ImageGuard {
    png_image* img;
    ~ImageGuard() { png_image_free(img); }
};

}  // namespace

ImagePtr decodePNG(const std::uint8_t* b, std::size_t n, const DecodeOptions& opts,
                   fnd::Error* error) {
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    ImageGuard guard{&img};
    if (!png_image_begin_read_from_memory(&img, b, n)) {
        setError(error, kImageErrorCorrupt, std::string("The PNG header cannot be read: ") + img.message);
        return nullptr;
    }
    if (img.width > png_uint_32(Image::kMaxSide) || img.height > png_uint_32(Image::kMaxSide) ||
        !Image::sizeAllowed(int(img.width), int(img.height))) {
        setError(error, kImageErrorTooLarge,
                 fnd::format("The image is too large (%u x %u).", img.width, img.height));
        return nullptr;
    }
    // Read before the format is overwritten on the next line, since after that it always reports
    // alpha; this flag alone records whether the source had transparency.
    bool alpha = (img.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    // Every source, including grey, palette and 16-bit ones, is converted to four bytes per pixel
    // with straight alpha; opaque sources get alpha 255 throughout.
    img.format = kNativeBGRA;
    int w = int(img.width), h = int(img.height);
    std::size_t stride = std::size_t(w) * 4;
    PixelBuffer px(stride * std::size_t(h));
    if (!px) {
        setError(error, kImageErrorTooLarge, fnd::format("No memory for the image (%d x %d).", w, h));
        return nullptr;
    }
    if (!png_image_finish_read(&img, nullptr, px.data(), png_int_32(w) * 4, nullptr)) {
        setError(error, kImageErrorCorrupt, std::string("The PNG data cannot be decoded: ") + img.message);
        return nullptr;
    }
    // Premultiplies each non-opaque pixel with rounding. For example, a = 128 and red 200 gives
    // (200·128 + 127) / 255 = 100.
    if (alpha) {
        auto* p = reinterpret_cast<std::uint32_t*>(px.data());
        for (std::size_t i = 0, count = std::size_t(w) * std::size_t(h); i < count; ++i) {
            std::uint32_t v = p[i], a = v >> 24;
            if (a == 255) continue;
            std::uint32_t r = ((v >> 16 & 0xFF) * a + 127) / 255;
            std::uint32_t g = ((v >> 8 & 0xFF) * a + 127) / 255;
            std::uint32_t bl = ((v & 0xFF) * a + 127) / 255;
            p[i] = a << 24 | r << 16 | g << 8 | bl;
        }
    }
    return Image::fromARGB32(w, h, std::move(px), stride, opts.scale, alpha);
}

// Writes straight alpha, dropping the alpha channel entirely when every pixel is opaque.
fnd::Data encodePNG(const Image& image, fnd::Error* error) {
    int w = image.pixelWidth(), h = image.pixelHeight();
    bool alpha = false;
    // Stops at the first pixel whose alpha is not 255. The inner break leaves the row, and
    // `!alpha` ends the outer loop.
    for (int y = 0; y < h && !alpha; ++y)
        for (int x = 0; x < w; ++x)
            if (image.pixel(x, y) >> 24 != 255) {
                alpha = true;
                break;
            }
    // Straight alpha (or no alpha at all when every pixel is opaque).
    std::size_t stride = std::size_t(w) * (alpha ? 4 : 3);
    std::vector<std::uint8_t> rows(stride * std::size_t(h));
    for (int y = 0; y < h; ++y) {
        std::uint8_t* d = rows.data() + std::size_t(y) * stride;
        for (int x = 0; x < w; ++x) {
            std::uint32_t v = image.pixel(x, y), a = v >> 24;
            std::uint32_t r = v >> 16 & 0xFF, g = v >> 8 & 0xFF, bl = v & 0xFF;
            // Reverses the premultiplication with rounding. For example, a = 128 and red 100 gives
            // (100·255 + 64) / 128 = 199. The result is clamped in case a channel exceeds its
            // alpha. Fully transparent pixels keep their stored channels.
            if (a != 255 && a != 0) {
                r = std::min<std::uint32_t>(255, (r * 255 + a / 2) / a);
                g = std::min<std::uint32_t>(255, (g * 255 + a / 2) / a);
                bl = std::min<std::uint32_t>(255, (bl * 255 + a / 2) / a);
            }
            if (alpha) {
                // The word is copied in native byte order, which is exactly the layout
                // `kNativeBGRA` describes.
                std::uint32_t out = a << 24 | r << 16 | g << 8 | bl;
                std::memcpy(d, &out, 4);
                d += 4;
            } else if (std::endian::native == std::endian::little) {
                *d++ = std::uint8_t(bl), *d++ = std::uint8_t(g), *d++ = std::uint8_t(r);
            } else {
                *d++ = std::uint8_t(r), *d++ = std::uint8_t(g), *d++ = std::uint8_t(bl);
            }
        }
    }
    // Like the decoder's struct, it is zeroed and versioned before use, and the guard frees
    // whatever libpng allocated on every return.
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    img.width = png_uint_32(w);
    img.height = png_uint_32(h);
    img.format = alpha ? kNativeBGRA : kNativeBGRX;
    ImageGuard guard{&img};
    png_alloc_size_t size = 0;
    // First pass measures, second writes.
    if (!png_image_write_to_memory(&img, nullptr, &size, 0, rows.data(), 0, nullptr) || size == 0) {
        setError(error, kImageErrorEncode, std::string("PNG encoding failed: ") + img.message);
        return {};
    }
    fnd::Data out(size);
    if (!png_image_write_to_memory(&img, out.data(), &size, 0, rows.data(), 0, nullptr)) {
        setError(error, kImageErrorEncode, std::string("PNG encoding failed: ") + img.message);
        return {};
    }
    // The second call stores the number of bytes actually written in `size`, so the buffer is
    // trimmed to that.
    out.resize(size);
    return out;
}

}  // namespace gfx::detail
