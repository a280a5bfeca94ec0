// Thumbnails from a large JPEG: decoding straight at 1/8 through TurboJPEG's scaled IDCT, then a
// small rescale, against decoding every pixel and scaling the whole picture down.
// Pages a little smaller than the picture (a tablet page at scale 2, 1365 x 2048, from the
// 2000 x 3000 picture: no halving covers it): averaged down row by row as decoded, against
// decoding every pixel and scaling the whole picture down, with the memory each takes at its
// peak (peak_MB, above what the process held before).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <fstream>
#include <string>

#include <algorithm>
#include <cstdint>
#include <random>

#include "gfx/Image.h"

#include "ProcessMemory.h"

namespace {

constexpr int kWidth = 2000, kHeight = 3000;
constexpr int kThumbWidth = 116, kThumbHeight = 174;  // the phone thumbnail of such a page

// Three kinds of 2000 x 3000 picture, stored as typical JPEGs at quality 0.85 (4:2:0):
// 0, a digital comic page: flat-coloured panels with black borders, soft shading and a few lines
//    of lettering;
// 1, a scanned text page: dense lines of dark "glyphs" on paper, mild grain on every pixel;
// 2, a grainy photo: strong independent noise on every pixel, the worst case for decoding.
fnd::Data makeJpeg(int kind) {
    std::vector<std::uint8_t> px(std::size_t(kWidth) * kHeight * 4);
    auto* p = reinterpret_cast<std::uint32_t*>(px.data());
    std::mt19937 rng(7);
    int amount = kind == 0 ? 0 : kind == 1 ? 3 : 12;
    std::uniform_int_distribution<int> grain(-amount, amount);
    auto clamp = [](int v) { return std::uint32_t(v < 0 ? 0 : v > 255 ? 255 : v); };
    auto glyph = [](int x, int y) {
        return (y % 40) > 12 && (y % 40) < 32 && ((x * 7 + (y / 40) * 13) % 37) < 22;
    };
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            int g = amount ? grain(rng) : 0;
            int r, gr, b;
            if (kind == 0) {
                // A 2 x 3 grid of panels, 12 px borders, each panel its own colour and shading.
                int px0 = x % 1000, py0 = y % 1000, panel = (y / 1000) * 2 + x / 1000;
                bool border = px0 < 12 || px0 >= 988 || py0 < 12 || py0 >= 988;
                bool lettering = py0 > 60 && py0 < 300 && px0 > 80 && px0 < 600 && glyph(x, y);
                if (border || lettering) {
                    r = gr = b = 10;
                } else {
                    r = 80 + panel * 30 + py0 / 12, gr = 140 + panel * 15 - py0 / 20, b = 200 - panel * 25;
                }
            } else if (kind == 1) {
                r = gr = b = (x > 150 && x < 1850 && glyph(x, y)) ? 25 : 240;
            } else {
                r = x * 255 / kWidth, gr = y * 255 / kHeight, b = ((x / 50 + y / 50) % 2) * 200;
            }
            p[std::size_t(y) * kWidth + x] =
                0xFF000000u | clamp(r + g) << 16 | clamp(gr + g) << 8 | clamp(b + g);
        }
    auto img = gfx::Image::fromARGB32(kWidth, kHeight, std::move(px), std::size_t(kWidth) * 4);
    return img->encodeJPEG(0.85);
}

const fnd::Data& pageJpeg(int kind) {
    static const fnd::Data data[3] = {makeJpeg(0), makeJpeg(1), makeJpeg(2)};
    return data[kind];
}

void thumbnailScaled(benchmark::State& state) {
    const fnd::Data& jpeg = pageJpeg(int(state.range(0)));
    auto quality = gfx::InterpolationQuality(state.range(1));
    gfx::DecodeOptions opts;
    opts.targetPixelWidth = kThumbWidth;
    opts.targetPixelHeight = kThumbHeight;
    for (auto _ : state) {
        gfx::ImagePtr img = gfx::Image::decode(jpeg, opts);
        gfx::ImagePtr thumb = img->scaled(kThumbWidth, kThumbHeight, quality);
        benchmark::DoNotOptimize(thumb->pixel(0, 0));
    }
}

void thumbnailFull(benchmark::State& state) {
    const fnd::Data& jpeg = pageJpeg(int(state.range(0)));
    auto quality = gfx::InterpolationQuality(state.range(1));
    for (auto _ : state) {
        gfx::ImagePtr img = gfx::Image::decode(jpeg);
        gfx::ImagePtr thumb = img->scaled(kThumbWidth, kThumbHeight, quality);
        benchmark::DoNotOptimize(thumb->pixel(0, 0));
    }
}

void decodeOnly(benchmark::State& state) {
    const fnd::Data& jpeg = pageJpeg(int(state.range(0)));
    gfx::DecodeOptions opts;
    opts.scaleDenominator = int(state.range(1));
    state.counters["jpeg_KiB"] = double(jpeg.size()) / 1024;
    for (auto _ : state) benchmark::DoNotOptimize(gfx::Image::decode(jpeg, opts));
}


// Argument: 0 the whole picture decoded and scaled (Medium, as a page is), 1 averaged.
void pageFromPicture(benchmark::State& state) {
    constexpr int kPageWidth = 1365, kPageHeight = 2048;
    const fnd::Data& jpeg = pageJpeg(2);
    const bool averaged = state.range(0) == 1;
    double peak = 0;
    for (auto _ : state) {
        // What earlier rounds freed goes back first, so that the peak counts this round's pages.
        malloc_trim(0);
        std::ofstream("/proc/self/clear_refs") << "5";
        const double before = kvbench::statusMB("VmRSS:");
        gfx::ImagePtr page;
        if (averaged) {
            gfx::DecodeOptions opts;
            opts.targetPixelWidth = kPageWidth;
            opts.targetPixelHeight = kPageHeight;
            opts.exactTargetSize = true;
            page = gfx::Image::decode(jpeg, opts);
        } else {
            page = gfx::Image::decode(jpeg)->scaled(kPageWidth, kPageHeight, gfx::InterpolationQuality::Medium);
        }
        benchmark::DoNotOptimize(page->pixel(0, 0));
        peak = std::max(peak, kvbench::statusMB("VmHWM:") - before);
    }
    state.counters["peak_MB"] = peak;
}

// Arguments: the picture (0 comic page, 1 scanned text page, 2 grainy photo) and the interpolation quality (High = 3, as
// the thumbnails use; Medium = 4) or the scale denominator.
BENCHMARK(thumbnailScaled)->ArgsProduct({{0, 1, 2}, {3, 4}})->Unit(benchmark::kMillisecond);
BENCHMARK(thumbnailFull)->ArgsProduct({{0, 1, 2}, {3, 4}})->Unit(benchmark::kMillisecond);
BENCHMARK(decodeOnly)->ArgsProduct({{0, 1, 2}, {1, 8}})->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK(pageFromPicture)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
