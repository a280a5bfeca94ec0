#pragma once
#include <cstdint>
#include <optional>

#include "fnd/Value.h"
#include "gfx/Image.h"

namespace korvane {

// The program's own PNG writer. It writes the "CgBI" form that the phone's own image tools
// read: a CgBI chunk before IHDR, pixels premultiplied in B, G, R, A order with the Sub filter
// on every row, and IDAT holding raw deflate data without a zlib header or checksum. Ordinary
// PNG readers do not read this form.

// Appends a 32-bit value in big-endian order.
void appendUInt(fnd::Data& data, std::uint32_t value);

// The image as such a file, at its size in points (truncated). Nothing when that size is empty.
std::optional<fnd::Data> optimizedData(const gfx::Image& image);
// The same for encoded image data, decoded first. Nothing (and a console line) when the data is
// not an image we read.
std::optional<fnd::Data> optimizedData(const fnd::Data& imageData);

}  // namespace korvane
