#pragma once
// Pictures the image tests decode, scale and compare.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "gfx/Image.h"

namespace kvtest {

// Fine detail in every channel: a resampling off by a pixel, or blurring, shows.
inline gfx::ImagePtr rings(int w, int h) {
    std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double r = std::hypot(x - w * 0.4, y - h * 0.6);
            const auto v = [](double f) { return std::uint32_t(std::clamp(f, 0.0, 255.0)); };
            const std::uint32_t c = 0xFF000000u | v(128 + 120 * std::sin(r / 3.0)) << 16 |
                                    v(255.0 * (x + y) / (w + h)) << 8 | v(128 + 100 * std::cos(x / 5.0));
            std::memcpy(&px[(std::size_t(y) * w + x) * 4], &c, 4);
        }
    return gfx::Image::fromARGB32(w, h, std::move(px), std::size_t(w) * 4);
}

}  // namespace kvtest
