// A camera-like photo as JPEG, for the benchmarks that read books of photos.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "gfx/Image.h"

namespace kvbench {

// A soft sky-to-ground gradient of the seed's colour (seed % 3: mostly red, green or blue), a
// blurred shape and sensor noise, which JPEG compresses as it does real photos.
inline std::string cameraPhoto(int width, int height, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> px(static_cast<std::size_t>(width) * height * 4);
    const int base[3][3] = {{200, 70, 60}, {60, 170, 80}, {60, 90, 210}};
    const int* c = base[seed % 3];
    std::normal_distribution<double> noise(0, 5);
    const double cx = width * (0.3 + 0.1 * (seed % 4)), cy = height * 0.55, r = height * 0.25;
    for (int y = 0; y < height; ++y) {
        const double t = double(y) / height;
        for (int x = 0; x < width; ++x) {
            const double d = std::hypot(x - cx, y - cy) / r;
            const double blob = d < 1 ? 0.35 * (1 - d * d) : 0;
            const double n = noise(rng);
            auto channel = [&](int i) {
                return std::uint32_t(std::clamp(int(c[i] * (0.7 + 0.5 * t) + 255 * blob + n), 0, 255));
            };
            const std::uint32_t v = 0xFF000000u | channel(0) << 16 | channel(1) << 8 | channel(2);
            std::memcpy(&px[(static_cast<std::size_t>(y) * width + x) * 4], &v, 4);
        }
    }
    auto image = gfx::Image::fromARGB32(width, height, std::move(px), static_cast<std::size_t>(width) * 4);
    const fnd::Data jpeg = image->encodeJPEG(0.9);
    return std::string(jpeg.begin(), jpeg.end());
}

}  // namespace kvbench
