#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fnd/Error.h"
#include "fnd/Value.h"
#include "gfx/Geometry.h"
#include "gfx/PixelBuffer.h"

typedef struct _cairo_surface cairo_surface_t;

namespace gfx {

// The platform's numbering, so stored settings convert directly.
enum class InterpolationQuality { Default = 0, None = 1, Low = 2, High = 3, Medium = 4 };

enum class ImageFormat { Unknown, JPEG, PNG, GIF, BMP, ICO, CUR, TIFF, XBM };

inline constexpr const char* kImageErrorDomain = "KVImageErrorDomain";
enum ImageErrorCode : int {
    kImageErrorUnsupported = 1,  // not one of the formats we read
    kImageErrorCorrupt = 2,      // the codec refused the bytes
    kImageErrorTooLarge = 3,     // the pixel size is beyond what we allocate
    kImageErrorEncode = 4,       // the encoder failed
};

struct PixelSize {
    int width = 0, height = 0;
    bool operator==(const PixelSize&) const = default;
};

struct DecodeOptions {
    // JPEG only: decode directly at 1/2, 1/4 or 1/8 of the size. With a target size the
    // strongest reduction whose result still has at least that many pixels on each side is
    // taken (a 0 side does not constrain); otherwise scaleDenominator (1, 2, 4 or 8) is used.
    // Other formats always decode at full size.
    int targetPixelWidth = 0;
    int targetPixelHeight = 0;
    int scaleDenominator = 1;
    // JPEG only, with both target sides, when the target fits inside the picture and is not its
    // size: the result has exactly the target size. The picture is decoded at the strongest
    // reduction (1/2, 1/4, 1/8, as above) that still covers the target, and each result pixel
    // is the mean of the area it covers in that, made a few rows at a time, so the picture is
    // never held whole (a 12 megapixel photo made into a 2730 x 2048 page held 48 MB). Other
    // cases decode as without it.
    bool exactTargetSize = false;
    // JPEG only: turn the picture upright by the EXIF orientation (1-8) a camera recorded, so
    // sizes (and the target size above) are those of the upright picture; 5-8 swap width and
    // height. Off for JPEG data whose container says how to draw it (an image inside a PDF).
    bool applyOrientation = true;
    // The decoded image's scale: its size in points is its pixel size divided by this.
    double scale = 1;
};

class Image;
using ImagePtr = std::shared_ptr<const Image>;

// Immutable pixels in premultiplied ARGB32 (native-endian 32-bit words, cairo's layout), rows
// from the top, with a scale. Shared freely between threads.
class Image {
public:
    // Anything larger is refused rather than allocated.
    static constexpr int kMaxSide = 20000;
    static constexpr std::size_t kMaxBytes = std::size_t(256) << 20;
    static bool sizeAllowed(int pixelWidth, int pixelHeight);

    // Takes premultiplied ARGB32 rows (bytesPerRow >= 4 * width, a multiple of 4). Null when the
    // size is empty, not allowed or the buffer too small.
    static ImagePtr fromARGB32(int pixelWidth, int pixelHeight, std::vector<std::uint8_t> pixels,
                               std::size_t bytesPerRow, double scale = 1, bool hasAlpha = true);
    static ImagePtr fromARGB32(int pixelWidth, int pixelHeight, PixelBuffer pixels, std::size_t bytesPerRow,
                               double scale = 1, bool hasAlpha = true);
    static ImagePtr copyARGB32(int pixelWidth, int pixelHeight, const std::uint8_t* pixels,
                               std::size_t bytesPerRow, double scale = 1, bool hasAlpha = true);
    // Straight (not premultiplied) R, G, B, A bytes.
    static ImagePtr fromRGBA(int pixelWidth, int pixelHeight, const std::uint8_t* rgba,
                             std::size_t bytesPerRow, double scale = 1);
    // One colour everywhere.
    static ImagePtr filled(int pixelWidth, int pixelHeight, std::uint32_t argb, double scale = 1);

    // Format by content; Unknown for anything we do not read.
    static ImageFormat detectFormat(const std::uint8_t* bytes, std::size_t size);
    static const char* formatName(ImageFormat f);

    // Decodes by content. Null with *error set when the bytes are not an image we read, are
    // damaged beyond use, or describe an image too large to allocate.
    static ImagePtr decode(const std::uint8_t* bytes, std::size_t size,
                           const DecodeOptions& options = {}, fnd::Error* error = nullptr);
    static ImagePtr decode(const fnd::Data& data, const DecodeOptions& options = {},
                           fnd::Error* error = nullptr);
    static ImagePtr decodeFile(const std::string& path, const DecodeOptions& options = {},
                               fnd::Error* error = nullptr);
    // A JPEG decoded as decode() decodes it with options.exactTargetSize, each row of the result
    // (targetPixelWidth x 4 bytes, targetPixelHeight rows) handed to `row` as soon as it is made
    // and then forgotten: whoever takes the rows (JPEGWriter, AreaMean) never needs the picture
    // whole. Only a picture that needs no turning upright and is decoded to a size under its own
    // comes in rows; false with *error for anything else (kImageErrorUnsupported), and for damage
    // (the rows handed on are then of no use).
    static bool decodeRows(const fnd::Data& data, const DecodeOptions& options,
                           const std::function<void(const std::uint8_t* row)>& row, fnd::Error* error = nullptr);

    // The pixel size from the header alone, without decoding; for a JPEG, upright by its EXIF
    // orientation (as decoded with the default options).
    static std::optional<PixelSize> probeSize(const std::uint8_t* bytes, std::size_t size,
                                              ImageFormat* format = nullptr);
    static std::optional<PixelSize> probeSize(const fnd::Data& data, ImageFormat* format = nullptr);
    static std::optional<PixelSize> probeFile(const std::string& path, ImageFormat* format = nullptr);

    // JPEG at a quality from 0 to 1 (alpha is dropped, as premultiplied values); PNG keeps alpha.
    // Empty data with *error set on failure.
    fnd::Data encodeJPEG(double quality, fnd::Error* error = nullptr) const;
    fnd::Data encodePNG(fnd::Error* error = nullptr) const;

    int pixelWidth() const { return width_; }
    int pixelHeight() const { return height_; }
    std::size_t bytesPerRow() const { return stride_; }
    const std::uint8_t* data() const { return pixels_.get(); }
    double scale() const { return scale_; }
    Size size() const { return Size(width_ / scale_, height_ / scale_); }
    bool hasAlpha() const { return hasAlpha_; }
    // Premultiplied 0xAARRGGBB at (x, y) from the top-left; 0 outside.
    std::uint32_t pixel(int x, int y) const;

    // The same pixels with another scale (no copy).
    ImagePtr withScale(double scale) const;
    // The part inside a rectangle of pixels measured from the top-left (clipped to the image);
    // null when nothing is left.
    ImagePtr cropped(const Rect& pixelRect) const;
    // The whole image drawn into a new image of the given pixel size.
    ImagePtr scaled(int pixelWidth, int pixelHeight,
                    InterpolationQuality quality = InterpolationQuality::Default,
                    double scale = 1) const;

    // A cairo surface over these pixels (no copy; it keeps them alive). Never draw into it.
    // The caller destroys it.
    cairo_surface_t* createSurface() const;

    // pixels points at the first row and keeps whatever holds them alive.
    Image(int w, int h, std::size_t stride, std::shared_ptr<const std::uint8_t> pixels, double scale, bool hasAlpha);

private:
    int width_, height_;
    std::size_t stride_;
    std::shared_ptr<const std::uint8_t> pixels_;
    double scale_;
    bool hasAlpha_;
};

}  // namespace gfx
