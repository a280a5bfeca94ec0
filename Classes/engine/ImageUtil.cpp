#include "engine/ImageUtil.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>
#include <memory>

namespace korvane {

namespace {

// A transparent bitmap of a size given in (possibly fractional) pixels, truncated; null when the
// size is empty or beyond what an image may hold.
std::unique_ptr<gfx::Context> makeBitmap(double width, double height) {
    if (!std::isfinite(width) || !std::isfinite(height)) return nullptr;
    const double w = std::trunc(width), h = std::trunc(height);
    if (w < 1 || h < 1 || w > gfx::Image::kMaxSide || h > gfx::Image::kMaxSide) return nullptr;
    return gfx::Context::createBitmap(static_cast<int>(w), static_cast<int>(h), 1, false, gfx::Origin::BottomLeft);
}

bool finiteRect(const gfx::Rect& r) {
    return std::isfinite(r.origin.x) && std::isfinite(r.origin.y) && std::isfinite(r.size.width) &&
           std::isfinite(r.size.height);
}

// A premultiplied pixel, as blue-red and green-alpha halves of 8 bits a channel, laid over white.
// Premultiplied colour never exceeds alpha, so adding the white left uncovered stays within the
// channel.
inline std::uint32_t packedOverWhite(std::uint32_t br, std::uint32_t ga) {
    constexpr std::uint32_t M = 0x00FF00FF;
    const std::uint32_t under = 255 - (ga >> 16);
    br = (br + under * 0x00010001) & M;
    const std::uint32_t g = ((ga & 0xFF) + under) & 0xFF;
    return 0xFF000000u | br | g << 8;
}

// Each 2 x 2 block averaged and laid over white: what drawing at exactly half the size gives
// with the default filter (within one level of rounding), in a fraction of the time.
gfx::ImagePtr halveOntoWhite(const gfx::Image& src) {
    const int w = src.pixelWidth() / 2, h = src.pixelHeight() / 2;
    if (!gfx::Image::sizeAllowed(w, h)) return nullptr;
    gfx::PixelBuffer out(static_cast<std::size_t>(w) * h * 4);
    if (!out) return nullptr;
    auto* o = reinterpret_cast<std::uint32_t*>(out.data());
    for (int y = 0; y < h; ++y) {
        const auto* r0 = reinterpret_cast<const std::uint32_t*>(src.data() + static_cast<std::size_t>(2 * y) * src.bytesPerRow());
        const auto* r1 = reinterpret_cast<const std::uint32_t*>(src.data() + static_cast<std::size_t>(2 * y + 1) * src.bytesPerRow());
        for (int x = 0; x < w; ++x) {
            // Blue and red in one word, green and alpha in another, 16 bits per channel sum.
            constexpr std::uint32_t M = 0x00FF00FF;
            const std::uint32_t p0 = r0[2 * x], p1 = r0[2 * x + 1], p2 = r1[2 * x], p3 = r1[2 * x + 1];
            std::uint32_t br = (p0 & M) + (p1 & M) + (p2 & M) + (p3 & M);
            std::uint32_t ga = (p0 >> 8 & M) + (p1 >> 8 & M) + (p2 >> 8 & M) + (p3 >> 8 & M);
            o[x] = packedOverWhite((br + 0x00020002) >> 2 & M, (ga + 0x00020002) >> 2 & M);
        }
        o += w;
    }
    return gfx::Image::fromARGB32(w, h, std::move(out), static_cast<std::size_t>(w) * 4);
}

// The source pixels one result pixel covers along a side, and the share of each in `whole`.
struct Cover {
    int first = 0, count = 0;
    std::uint16_t share[4] = {};
};

// Covers along a side of `from` pixels made `to` (from is 2 to or 2 to + 1): each result pixel
// takes the source area under it, whole pixels and the parts at its ends.
std::vector<Cover> coversOf(int from, int to, int whole) {
    std::vector<Cover> covers(static_cast<std::size_t>(to));
    for (int i = 0; i < to; ++i) {
        // Measured in 1/to of a source pixel, result pixel i spans [i from, (i + 1) from).
        const std::int64_t begin = std::int64_t(i) * from, end = begin + from;
        Cover& c = covers[static_cast<std::size_t>(i)];
        c.first = static_cast<int>(begin / to);
        int sum = 0, largest = 0;
        for (std::int64_t j = c.first; j * to < end && c.count < 4; ++j, ++c.count) {
            const std::int64_t part = std::min(end, (j + 1) * to) - std::max(begin, j * to);
            const int share = static_cast<int>((part * whole + from / 2) / from);
            c.share[c.count] = static_cast<std::uint16_t>(share);
            sum += share;
            if (share > c.share[largest]) largest = c.count;
        }
        // The shares add up to exactly the whole, so white stays white.
        c.share[largest] = static_cast<std::uint16_t>(c.share[largest] + whole - sum);
    }
    return covers;
}

// One result row from N source rows of twice its width: each pair of columns summed, the rows
// weighted by their shares (out of 128), laid over white. Blue and red share one word, green and
// alpha another, 16 bits a channel: 128 x 510 fits.
template <int N>
void averageRowPairs(const std::uint32_t* const* rows, const std::uint16_t* shares, std::uint32_t* out, int w) {
    constexpr std::uint32_t M = 0x00FF00FF;
    for (int x = 0; x < w; ++x) {
        std::uint32_t br = 0, ga = 0;
        for (int k = 0; k < N; ++k) {
            const std::uint32_t p0 = rows[k][2 * x], p1 = rows[k][2 * x + 1];
            br += shares[k] * ((p0 & M) + (p1 & M));
            ga += shares[k] * ((p0 >> 8 & M) + (p1 >> 8 & M));
        }
        out[x] = packedOverWhite((br + 0x00800080) >> 8 & M, (ga + 0x00800080) >> 8 & M);
    }
}

// Each result pixel the average of the source area under it, laid over white: the box filter
// that drawing at the smaller size with the default filter applies, for sides of an odd number
// of pixels too.
gfx::ImagePtr reduceOntoWhite(const gfx::Image& src, int w, int h) {
    if (!gfx::Image::sizeAllowed(w, h)) return nullptr;
    const int sw = src.pixelWidth(), sh = src.pixelHeight();
    gfx::PixelBuffer out(static_cast<std::size_t>(w) * h * 4);
    if (!out) return nullptr;
    auto rowOf = [&](int y) { return src.data() + static_cast<std::size_t>(y) * src.bytesPerRow(); };

    if (sw == 2 * w) {
        const std::vector<Cover> down = coversOf(sh, h, 128);
        auto* o = reinterpret_cast<std::uint32_t*>(out.data());
        for (int y = 0; y < h; ++y, o += w) {
            const Cover& d = down[static_cast<std::size_t>(y)];
            const std::uint32_t* rows[4] = {};
            for (int k = 0; k < d.count; ++k) rows[k] = reinterpret_cast<const std::uint32_t*>(rowOf(d.first + k));
            switch (d.count) {
                case 2: averageRowPairs<2>(rows, d.share, o, w); break;
                case 3: averageRowPairs<3>(rows, d.share, o, w); break;
                default: averageRowPairs<4>(rows, d.share, o, w); break;
            }
        }
        return gfx::Image::fromARGB32(w, h, std::move(out), static_cast<std::size_t>(w) * 4);
    }

    // An odd width: the rows under a result row summed first (shares out of 256, so a channel
    // stays within 16 bits), then the columns.
    const std::vector<Cover> across = coversOf(sw, w, 256), down = coversOf(sh, h, 256);
    const std::size_t bytes = static_cast<std::size_t>(sw) * 4;
    std::vector<std::uint16_t> sums(bytes);
    std::uint8_t* o = out.data();
    for (int y = 0; y < h; ++y) {
        const Cover& d = down[static_cast<std::size_t>(y)];
        std::fill(sums.begin(), sums.end(), 0);
        for (int k = 0; k < d.count; ++k) {
            const std::uint8_t* row = rowOf(d.first + k);
            for (std::size_t i = 0; i < bytes; ++i) sums[i] = static_cast<std::uint16_t>(sums[i] + d.share[k] * row[i]);
        }
        for (int x = 0; x < w; ++x) {
            const Cover& a = across[static_cast<std::size_t>(x)];
            std::uint32_t c[4] = {};
            for (int k = 0; k < a.count; ++k) {
                const std::uint16_t* p = sums.data() + static_cast<std::size_t>(a.first + k) * 4;
                for (int ch = 0; ch < 4; ++ch) c[ch] += a.share[k] * p[ch];
            }
            const std::uint32_t under = 255 - ((c[3] + 32768) >> 16);
            for (int ch = 0; ch < 3; ++ch) o[ch] = static_cast<std::uint8_t>(((c[ch] + 32768) >> 16) + under);
            o[3] = 255;
            o += 4;
        }
    }
    return gfx::Image::fromARGB32(w, h, std::move(out), static_cast<std::size_t>(w) * 4);
}

}  // namespace

gfx::ImagePtr ImageUtil::createCGImage(gfx::Size size, const gfx::ImagePtr& srcImage, gfx::Rect srcRect,
                                       gfx::InterpolationQuality interpolationQuality) {
    if (!srcImage) return nullptr;
    const double sw = srcImage->pixelWidth(), sh = srcImage->pixelHeight();
    gfx::Rect r = srcRect;
    if (r.size.width == 0 && r.size.height == 0) r = gfx::Rect(0, 0, sw, sh);
    // Exactly half of the whole source with the filter that averages the four pixels.
    const bool averaging = interpolationQuality == gfx::InterpolationQuality::Default ||
                           interpolationQuality == gfx::InterpolationQuality::Medium;
    if (averaging && r.identical(gfx::Rect(0, 0, sw, sh)) && sw >= 2 && sh >= 2) {
        const double w = std::trunc(size.width), h = std::trunc(size.height);
        if (w * 2 == sw && h * 2 == sh) return halveOntoWhite(*srcImage);
        // A side of an odd number of pixels: the same average over the area each pixel covers.
        if ((w * 2 == sw || w * 2 + 1 == sw) && (h * 2 == sh || h * 2 + 1 == sh))
            return reduceOntoWhite(*srcImage, static_cast<int>(w), static_cast<int>(h));
    }

    if (!std::isfinite(size.width) || !std::isfinite(size.height)) return nullptr;
    const double W = std::trunc(size.width), H = std::trunc(size.height);
    if (W < 1 || H < 1 || W > gfx::Image::kMaxSide || H > gfx::Image::kMaxSide) return nullptr;
    const int w = static_cast<int>(W), h = static_cast<int>(H);
    if (!gfx::Image::sizeAllowed(w, h)) return nullptr;
    // Opaque white premultiplied ARGB is all ones, so the white underneath is the allocation's
    // own fill, and the bitmap drawn into becomes the image without a copy.
    const std::size_t stride = static_cast<std::size_t>(w) * 4;
    gfx::PixelBuffer pixels(stride * static_cast<std::size_t>(h));
    if (!pixels) return nullptr;
    std::memset(pixels.data(), 0xFF, pixels.size());

    // A rectangle without area (or with absurd numbers) shows nothing of the source.
    if (r.size.width != 0 && r.size.height != 0 && finiteRect(r)) {
        cairo_surface_t* surface = cairo_image_surface_create_for_data(pixels.data(), CAIRO_FORMAT_ARGB32, w, h,
                                                                       static_cast<int>(stride));
        std::unique_ptr<gfx::Context> context = gfx::Context::createForSurface(surface, 1, gfx::Origin::BottomLeft);
        cairo_surface_destroy(surface);  // the context holds its own reference
        if (!context) return nullptr;
        // The whole source drawn into the bitmap's rectangle, then stretched and moved so that
        // the chosen part covers the bitmap exactly.
        context->scaleCTM(sw / r.size.width, sh / r.size.height);
        context->translateCTM(-r.origin.x * W / sw, -(sh - r.origin.y - r.size.height) * H / sh);
        context->setInterpolationQuality(interpolationQuality);
        context->drawImage(*srcImage, gfx::Rect(0, 0, W, H));
        context.reset();  // flushes the drawing into the pixels
    }
    return gfx::Image::fromARGB32(w, h, std::move(pixels), stride);
}

gfx::ImagePtr ImageUtil::createImage(gfx::Size size, const gfx::ImagePtr& srcImage, gfx::Rect srcRect,
                                     gfx::InterpolationQuality interpolationQuality) {
    if (!srcImage) return nullptr;
    return createImage(size, srcImage, srcRect, srcImage->scale(), interpolationQuality);
}

gfx::ImagePtr ImageUtil::createImage(gfx::Size size, const gfx::ImagePtr& srcImage, gfx::Rect srcRect,
                                     double scale, gfx::InterpolationQuality interpolationQuality) {
    if (!srcImage || !(scale > 0) || !std::isfinite(scale)) return nullptr;
    const gfx::Size pixels(std::trunc(size.width) * scale, std::trunc(size.height) * scale);
    gfx::ImagePtr image = createCGImage(pixels, srcImage, srcRect, interpolationQuality);
    return image ? image->withScale(scale) : nullptr;
}

gfx::ImagePtr ImageUtil::createImage(gfx::Size size, const gfx::ImagePtr& srcImage,
                                     gfx::InterpolationQuality interpolationQuality) {
    return createImage(size, srcImage, gfx::Rect::zero(), interpolationQuality);
}

gfx::ImagePtr ImageUtil::createSuperSampleImage(const gfx::ImagePtr& srcImage,
                                                gfx::InterpolationQuality interpolationQuality) {
    if (!srcImage) return nullptr;
    const gfx::Size half(srcImage->pixelWidth() / 2, srcImage->pixelHeight() / 2);
    return createCGImage(half, srcImage, gfx::Rect::zero(), interpolationQuality);
}

gfx::ImagePtr ImageUtil::createRoundCornerImage(const gfx::ImagePtr& image, double cornerRadius) {
    if (!image) return nullptr;
    // The pixel size is the point size times the scale, which is the pixel size itself.
    const double W = image->pixelWidth(), H = image->pixelHeight();
    auto context = makeBitmap(W, H);
    if (!context) return nullptr;
    const double r = cornerRadius * image->scale();
    if (r > 0 && std::isfinite(r)) {
        // In units of the radius: from the middle of the right edge round all four corners with
        // arcs of radius 1 tangent to the edges.
        const double fw = W / r, fh = H / r;
        context->scaleCTM(r, r);
        context->beginPath();
        context->moveTo(fw, fh / 2);
        context->addArcToPoint(fw, fh, fw / 2, fh, 1);
        context->addArcToPoint(0, fh, 0, fh / 2, 1);
        context->addArcToPoint(0, 0, fw / 2, 0, 1);
        context->addArcToPoint(fw, 0, fw, fh / 2, 1);
        context->closePath();
        context->clip();
        context->scaleCTM(1 / r, 1 / r);
    }
    context->drawImage(*image, gfx::Rect(0, 0, W, H));
    gfx::ImagePtr result = context->makeImage();
    return result ? result->withScale(image->scale()) : nullptr;
}

gfx::ImagePtr ImageUtil::createCGImageWithWidth(int width, int height, double red, double green, double blue,
                                                double alpha, const gfx::ImagePtr& mask) {
    auto context = makeBitmap(width, height);
    if (!context) return nullptr;
    const gfx::Rect all(0, 0, context->pixelWidth(), context->pixelHeight());
    context->setFillColor(gfx::Color(red, green, blue, alpha));
    if (mask) context->clipToMask(all, *mask);
    context->fillRect(all);
    return context->makeImage();
}

gfx::ImagePtr ImageUtil::createCGImageWithWidth(int width, int height, const std::vector<double>& c,
                                                const gfx::ImagePtr& mask) {
    switch (c.size()) {
        case 1: return createCGImageWithWidth(width, height, c[0], c[0], c[0], 1, mask);
        case 2: return createCGImageWithWidth(width, height, c[0], c[0], c[0], c[1], mask);
        case 3: return createCGImageWithWidth(width, height, c[0], c[1], c[2], 1, mask);
        case 4: return createCGImageWithWidth(width, height, c[0], c[1], c[2], c[3], mask);
        default: return nullptr;
    }
}

gfx::ImagePtr ImageUtil::createCGImageWithWidth(int width, int height, const gfx::Color& color,
                                                const gfx::ImagePtr& mask) {
    return createCGImageWithWidth(width, height, color.components(), mask);
}

gfx::ImagePtr ImageUtil::createCGImageWithWidth(int width, int height, double /*cornerRadius*/,
                                                const gfx::Color& /*borderColor*/, double /*borderWidth*/,
                                                const gfx::Gradient& gradient, gfx::Point gradientStartPoint,
                                                gfx::Point gradientEndPoint) {
    auto context = makeBitmap(width, height);
    if (!context) return nullptr;
    context->drawLinearGradient(gradient, gradientStartPoint, gradientEndPoint, 0);
    return context->makeImage();
}

}  // namespace korvane
