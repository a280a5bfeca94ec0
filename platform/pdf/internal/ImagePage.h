#pragma once
// Pages that are one JPEG and nothing else (scanned books, comics): drawn by decoding the JPEG
// at the size it is shown, which is far cheaper than decoding it whole and scaling it down.
#include <mupdf/fitz.h>

#include <cstdint>
#include <optional>
#include <string>

#include "fnd/Value.h"
#include "pdf/internal/Render.h"

namespace pdf {
class Page;
}

namespace pdf::detail {

// The image of such a page: its JPEG bytes and where it lands.
struct SingleImage {
    fnd::Data jpeg;
    int width = 0, height = 0;  // as the image dictionary gives them
    int components = 3;         // 1 (DeviceGray) or 3 (DeviceRGB)
    fz_matrix placement;        // the image's unit square to page space
};

// The image when the page's content is only "q <matrix> cm /Name Do Q" of an 8-bit DeviceRGB or
// DeviceGray JPEG without masks, decode arrays or filters besides DCTDecode, and the page draws
// nothing else (no annotation appearances). Call with the document locked.
std::optional<SingleImage> singleImageOf(const Page& page);

// What a JPEG's frame header says about decoding it.
struct JpegFrame {
    bool found = false;
    bool progressive = false;
    int width = 0, height = 0, components = 0;
    // What the decoder holds while decoding a progressive file: every coefficient of the image.
    std::uint64_t coefficientBytes = 0;
};
JpegFrame jpegFrame(const unsigned char* bytes, std::size_t n);

// Whether every image the page's content draws (its own and its forms' XObjects) can be decoded
// within the bound the image loader keeps: decoded whole within gfx::Image::kMaxBytes, or a
// baseline JPEG, which the engine decodes reduced to the size it is shown. A progressive JPEG
// needs all its coefficients whatever the size shown. False, with what was too large in
// `what`, when one cannot. Call with the document locked.
bool imagesWithinBound(const Page& page, std::string* what);

// Draws it through `device` (page space to pixels, y down) into the region of the bitmap, when
// the image lands upright and the region shows most of it. False, with nothing drawn, when
// the page must be drawn the usual way instead (turned or tiled image, a JPEG that does not
// decode as its dictionary says).
bool drawSingleImage(const SingleImage& image, const fz_matrix& device, const fz_irect& region,
                     unsigned char* pixels, int stride, Smoothing smoothing);

}  // namespace pdf::detail
