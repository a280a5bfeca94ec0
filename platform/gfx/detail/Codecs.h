#pragma once
// Codec entry points shared by the image sources; not part of the public interface.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "gfx/Image.h"

namespace gfx::detail {

// What a decoded picture shows where its file gives no pixels (cut short, or a part that did not
// decode): the mid grey the JPEG library gives to scan data cut short, for every format, so a
// damaged page looks the same whatever its format, and does not pass for the paper as white
// would. A decoder that cannot tell which pixels it made refuses the file instead.
constexpr std::uint8_t kMissingGrey = 0x80;

fnd::Error imageError(int code, const std::string& message);
void setError(fnd::Error* out, int code, const std::string& message);

ImagePtr decodeJPEG(const std::uint8_t* bytes, std::size_t size, const DecodeOptions& options,
                    fnd::Error* error);
std::optional<PixelSize> probeJPEG(const std::uint8_t* bytes, std::size_t size);
bool decodeJPEGRows(const std::uint8_t* bytes, std::size_t size, const DecodeOptions& options,
                    const std::function<void(const std::uint8_t* row)>& row, fnd::Error* error);
// The picture as stored (no turn), reduced in the decoder to `eighths` eighths of its sides (1 to
// 8, each side rounded up), as premultiplied ARGB32 rows at `pixels`, `stride` bytes apart, the
// size of a JPEG library decode at that scale. Every row is made, as decodeJPEG makes them (a file
// cut short reads on as the missing grey), or the decode fails with *error.
bool decodeJPEGScaled(const std::uint8_t* bytes, std::size_t size, unsigned eighths, std::uint8_t* pixels,
                      std::size_t stride, fnd::Error* error);
fnd::Data encodeJPEG(const Image& image, double quality, fnd::Error* error);

ImagePtr decodePNG(const std::uint8_t* bytes, std::size_t size, const DecodeOptions& options,
                   fnd::Error* error);
fnd::Data encodePNG(const Image& image, fnd::Error* error);

// Icons and cursors: the size of the image we show of them, and that image decoded.
std::optional<PixelSize> probeICO(const std::uint8_t* bytes, std::size_t size);
ImagePtr decodeICO(ImageFormat format, const std::uint8_t* bytes, std::size_t size, const DecodeOptions& options,
                   fnd::Error* error);

// GIF, BMP, ICO, CUR, TIFF and XBM, through the matching gdk-pixbuf loader only.
ImagePtr decodeWithPixbuf(ImageFormat format, const std::uint8_t* bytes, std::size_t size,
                          const DecodeOptions& options, fnd::Error* error);

// Straight RGB(A) rows to premultiplied ARGB32.
ImagePtr imageFromStraight(int width, int height, const std::uint8_t* src, std::size_t srcStride,
                           int channels, double scale);

}  // namespace gfx::detail
