/*
 * Draws images whose caps keep their size while a single column and row stretch, and builds new
 * images by drawing into bitmaps. The constructor cuts the caps to fit the image. spans splits
 * each axis into a lead cap, a one-point stretching strip and a trail. drawStretchableImage crops
 * each source cell at the image's pixel scale and draws it into its destination cell.
 * renderStretchableImage, darkenedImage and fadedImage all draw into top-left-origin bitmaps.
 */
#include "ui/StretchableImage.h"

#include <algorithm>
#include <cmath>

namespace ui {

using gfx::Rect;

StretchableImage::StretchableImage(gfx::ImagePtr img, int leftCap, int topCap)
    : image(std::move(img)), leftCapWidth(std::max(0, leftCap)), topCapHeight(std::max(0, topCap)) {
    if (!image) return;
    gfx::Size s = image->size();
    // Leaves at least one column to stretch. For example, an 11-point-wide image with a cap of 20
    // gets a cap of 10.
    leftCapWidth = std::min(leftCapWidth, std::max(0, int(std::floor(s.width)) - 1));
    topCapHeight = std::min(topCapHeight, std::max(0, int(std::floor(s.height)) - 1));
}

StretchableImage stretchableImage(gfx::ImagePtr image, int leftCapWidth, int topCapHeight) {
    return StretchableImage(std::move(image), leftCapWidth, topCapHeight);
}

namespace {

// One axis cut into up to three spans: source [start, end) in points and where each goes.
struct Span {
    double src0, src1, dst0, dst1;
};

// For example, the drawn track (length 11, cap 5) drawn 100 wide gives [0,5)→[0,5), [5,6)→[5,95)
// and [6,11)→[95,100). Drawn 6 wide, the 10 points of caps scale by 0.6 to 3 each, and the middle
// span is left empty.
int spans(double imageLength, int cap, double destStart, double destLength, Span out[3]) {
    if (cap <= 0) {
        out[0] = Span{0, imageLength, destStart, destStart + destLength};
        return 1;
    }
    // The trail is what lies after the stretching column; it is 0 when the cap plus one reaches
    // the end of the image.
    double lead = cap, trail = std::max(0.0, imageLength - cap - 1);
    // Caps that do not fit shrink in proportion.
    double fixed = lead + trail, k = fixed > destLength && fixed > 0 ? destLength / fixed : 1;
    double l = lead * k, t = trail * k;
    out[0] = Span{0, lead, destStart, destStart + l};
    out[1] = Span{lead, lead + 1, destStart + l, destStart + destLength - t};
    out[2] = Span{lead + 1, imageLength, destStart + destLength - t, destStart + destLength};
    return 3;
}

}  // namespace

void drawStretchableImage(gfx::Context& context, const StretchableImage& image, const Rect& rect, double alpha) {
    // The negated test also rejects a NaN alpha.
    if (!image.image || rect.isEmpty() || !(alpha > 0)) return;
    const gfx::Image& img = *image.image;
    Rect r = rect.standardized();
    context.save();
    // The alpha is multiplied into the context's own, and restore brings back the caller's alpha.
    if (alpha < 1) context.setAlpha(context.alpha() * alpha);
    if (!image.hasCaps()) {
        context.drawImageUpright(img, r);
        context.restore();
        return;
    }
    gfx::Size size = img.size();
    double scale = img.scale();
    Span xs[3], ys[3];
    int nx = spans(size.width, image.leftCapWidth, r.minX(), r.size.width, xs);
    int ny = spans(size.height, image.topCapHeight, r.minY(), r.size.height, ys);
    for (int j = 0; j < ny; ++j) {
        for (int i = 0; i < nx; ++i) {
            const Span &x = xs[i], &y = ys[j];
            // Skips empty cells, such as a collapsed middle or a zero-length trail.
            if (x.src1 - x.src0 <= 0 || y.src1 - y.src0 <= 0 || x.dst1 - x.dst0 <= 0 || y.dst1 - y.dst0 <= 0) continue;
            // Source spans are in points, and cropping is in pixels. For example, at scale 2 the
            // strip from 5 to 6 becomes pixel x 10, width 2.
            Rect pixels(std::round(x.src0 * scale), std::round(y.src0 * scale), std::round((x.src1 - x.src0) * scale),
                        std::round((y.src1 - y.src0) * scale));
            gfx::ImagePtr part = img.cropped(pixels);
            if (!part) continue;
            context.drawImageUpright(*part, Rect(x.dst0, y.dst0, x.dst1 - x.dst0, y.dst1 - y.dst0));
        }
    }
    context.restore();
}

gfx::ImagePtr renderStretchableImage(const StretchableImage& image, gfx::Size size) {
    if (!image.image || !(size.width > 0 && size.height > 0)) return nullptr;
    double scale = image.image->scale();
    // The 1e-9 stops a product such as 20.0000000001 from rounding up to an extra pixel.
    auto ctx = gfx::Context::createBitmap(int(std::ceil(size.width * scale - 1e-9)),
                                          int(std::ceil(size.height * scale - 1e-9)), scale, gfx::Origin::TopLeft);
    if (!ctx) return nullptr;
    drawStretchableImage(*ctx, image, Rect(0, 0, size.width, size.height));
    return ctx->makeImage();
}

namespace {

template <typename F>
gfx::ImagePtr redraw(const gfx::ImagePtr& image, const F& f) {
    if (!image) return nullptr;
    auto ctx = gfx::Context::createBitmap(image->pixelWidth(), image->pixelHeight(), image->scale(),
                                          gfx::Origin::TopLeft);
    if (!ctx) return nullptr;
    // The rectangle is in points; at the image's scale it covers the whole pixel bitmap.
    f(*ctx, Rect(0, 0, image->size().width, image->size().height));
    return ctx->makeImage();
}

}  // namespace

gfx::ImagePtr darkenedImage(const gfx::ImagePtr& image, double amount) {
    return redraw(image, [&](gfx::Context& c, const Rect& r) {
        c.drawImageUpright(*image, r);
        // SourceAtop paints only where the image already has coverage, so transparent pixels stay
        // transparent while the rest darken by the given amount of black.
        c.setBlendMode(gfx::BlendMode::SourceAtop);
        c.setFillColor(gfx::Color::white(0, std::clamp(amount, 0.0, 1.0)));
        c.fillRect(r);
    });
}

gfx::ImagePtr fadedImage(const gfx::ImagePtr& image, double alpha) {
    return redraw(image, [&](gfx::Context& c, const Rect& r) {
        // Drawn once into an empty bitmap, so every pixel's alpha is scaled by the clamped value.
        c.setAlpha(std::clamp(alpha, 0.0, 1.0));
        c.drawImageUpright(*image, r);
    });
}

}  // namespace ui
