#pragma once
#include <cstdint>
#include <memory>

#include "fnd/Error.h"
#include "fnd/Value.h"

namespace gfx {

// A JPEG file written from rows as they come, as Image::encodeJPEG writes a whole image (quality
// from 0 to 1, colour subsampled 4:2:0, alpha dropped as premultiplied values): a picture made
// row by row (Image::decodeRows) need never be held whole. Rows are premultiplied ARGB32, top
// first. One thread at a time.
class JPEGWriter {
public:
    JPEGWriter(int pixelWidth, int pixelHeight, double quality);
    ~JPEGWriter();
    JPEGWriter(const JPEGWriter&) = delete;
    JPEGWriter& operator=(const JPEGWriter&) = delete;

    // The next row (pixelWidth x 4 bytes); ignored once every row is in or writing failed.
    void addRow(const std::uint8_t* row);
    // The file, once every row is in; empty with *error when rows are missing or writing failed.
    fnd::Data finish(fnd::Error* error = nullptr);

private:
    struct Compressor;
    std::unique_ptr<Compressor> c_;
};

}  // namespace gfx
