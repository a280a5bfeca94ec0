// Image bytes from outside (archive pages, downloads, icons): sniffing, header probes and every
// decoder must give an image or an error, never crash or hang.
#include <cstddef>
#include <cstdint>

#include "gfx/Image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    gfx::Image::probeSize(data, size);
    gfx::DecodeOptions options;
    if (size > 0) options.scaleDenominator = 1 << (data[size - 1] & 3);
    if (gfx::ImagePtr img = gfx::Image::decode(data, size, options)) {
        img->pixel(img->pixelWidth() - 1, img->pixelHeight() - 1);
        img->cropped(gfx::Rect(1, 1, 3, 3));
    }
    return 0;
}
