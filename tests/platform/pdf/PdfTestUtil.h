#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "pdf/Document.h"
#include "pdf/Page.h"

namespace kvtest {

inline std::shared_ptr<pdf::Document> openPdf(const std::string& bytes) {
    return pdf::Document::openData(fnd::Data(bytes.begin(), bytes.end()));
}

// Premultiplied ARGB32 pixels (BGRA bytes), rows top-down, filled with opaque white.
struct Bitmap {
    int width, height;
    std::size_t stride;
    std::vector<std::uint8_t> pixels;

    Bitmap(int w, int h, std::size_t extraPerRow = 0)
        : width(w), height(h), stride(static_cast<std::size_t>(w) * 4 + extraPerRow),
          pixels(stride * static_cast<std::size_t>(h), 0xFF) {}

    // Pixel (x, y) with y counted from the bottom row up, as drawing coordinates are.
    struct RGBA {
        int r, g, b, a;
        bool operator==(const RGBA&) const = default;
    };
    RGBA at(int x, int yUp) const {
        const std::uint8_t* p = &pixels[static_cast<std::size_t>(height - 1 - yUp) * stride + static_cast<std::size_t>(x) * 4];
        return {p[2], p[1], p[0], p[3]};
    }
};

inline std::ostream& operator<<(std::ostream& os, const Bitmap::RGBA& c) {
    return os << "rgba(" << c.r << "," << c.g << "," << c.b << "," << c.a << ")";
}

}  // namespace kvtest
