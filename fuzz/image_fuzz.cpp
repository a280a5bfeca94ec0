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
    // A page a little smaller than the picture: averaged as it is decoded.
    if (auto probed = gfx::Image::probeSize(data, size); probed && size > 0 && (data[size - 1] & 4)) {
        gfx::DecodeOptions exact;
        exact.targetPixelWidth = int(std::int64_t(probed->width) * 3 / 4);
        exact.targetPixelHeight = int(std::int64_t(probed->height) * 3 / 4);
        exact.exactTargetSize = true;
        if (gfx::ImagePtr img = gfx::Image::decode(data, size, exact)) img->pixel(0, 0);
    }
    return 0;
}
