#include "engine/PDFImage.h"

#include <cairo.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "core/DeviceUtils.h"
#include "core/GeometryUtils.h"
#include "core/Preferences.h"
#include "engine/ImageUtil.h"
#include "engine/ResourceCGPDFDocument.h"
#include "engine/ResourceCacheManager.h"
#include "fnd/Localization.h"
#include "gfx/Context.h"
#include "pdf/Document.h"
#include "pdf/Page.h"
#include "pdf/Render.h"

namespace korvane {

namespace {

// Full coverage antialiasing, as the platform draws pages.
constexpr int kPageAntialiasLevel = 8;

// Bounds beyond this cannot give a bitmap we would make anyway; keeping them below it keeps the
// fitting arithmetic exact.
constexpr double kMaxBound = 1 << 24;

void setError(fnd::Error* error, int code, const std::string& text) {
    if (!error) return;
    fnd::Dictionary info;
    info[fnd::kLocalizedDescriptionKey] = text;
    *error = fnd::Error(pdf::kErrorDomain, code, std::move(info));
}

// The bitmap side as an int when it is one we may make.
bool bitmapSide(double v, int* out) {
    if (!(v >= 1) || v > gfx::Image::kMaxSide) return false;
    *out = static_cast<int>(v);
    return true;
}

}  // namespace

PDFImage::PDFImage(const std::string& path, gfx::Rect srcRect, int width, int height,
                   gfx::InterpolationQuality interpolationQuality)
    : sourcePath_(path),
      srcRect_(srcRect),
      width_(width),
      height_(height),
      scale_(static_cast<float>(getScreenScale())),
      interpolationQuality_(interpolationQuality) {
    pdfDocument_ = openDocument(sourcePath_);
    numPages_ = pdfDocument_ ? pdfDocument_->cgPDFDocument()->pageCount() : 0;
}

PDFImage::PDFImage(const std::string& path, int width, int height, gfx::InterpolationQuality interpolationQuality)
    : PDFImage(path, gfx::Rect::zero(), width, height, interpolationQuality) {}

PDFImage::~PDFImage() = default;

std::shared_ptr<ResourceCGPDFDocument> PDFImage::openDocument(const std::string& path) {
    std::shared_ptr<ResourceCGPDFDocument> holder = ResourceCacheManager::createCGPDFDocument(path);
    return holder && holder->cgPDFDocument() ? holder : nullptr;
}

gfx::ImagePtr PDFImage::getPageImage(int page, fnd::Error* error) {
    image_ = getPageImageWithSize(page, srcRect_, width_, height_, error);
    return image_;
}

gfx::ImagePtr PDFImage::getPageUIImage(int page, fnd::Error* error) {
    gfx::ImagePtr image = getPageImage(page, error);
    return image ? image->withScale(scale_) : nullptr;
}

PDFImage::Oversampling PDFImage::oversampling(int antialiasQuality, int width, int height, double scale) {
    double factor = 1;
    int halvings = 0;
    switch (antialiasQuality) {
        case 2: factor = 1.5, halvings = 1; break;
        case 4: factor = 2, halvings = 1; break;
        case 16: factor = 4, halvings = 2; break;
        default: break;
    }
    return {std::trunc(width * factor * scale), std::trunc(height * factor * scale), halvings};
}

gfx::Size PDFImage::rotatedBoxSize(const pdf::Page& page) {
    const gfx::Rect crop = page.boxRect(pdf::Box::Crop);
    // The rotation is a multiple of 90 degrees: a quarter turn swaps the sides.
    const bool quarter = page.rotationAngle() % 180 != 0;
    const double w = std::trunc(crop.width()), h = std::trunc(crop.height());
    return quarter ? gfx::Size(h, w) : gfx::Size(w, h);
}

gfx::ImagePtr PDFImage::getPageImageWithSize(int page, gfx::Rect srcRect, int width, int height,
                                             fnd::Error* error) {
    if (!pdfDocument_) pdfDocument_ = openDocument(sourcePath_);
    // The document is let go after this draw, so the next one asks the cache again.
    const std::shared_ptr<ResourceCGPDFDocument> holder = std::move(pdfDocument_);
    const std::shared_ptr<pdf::Document> document = holder ? holder->cgPDFDocument() : nullptr;
    if (!document) {
        setError(error, pdf::kErrorCannotOpen, "The document cannot be opened.");
        return nullptr;
    }
    if (!document->isUnlocked()) {
        // There is no way to give a password: say so rather than that the page is missing.
        setError(error, pdf::kErrorLocked,
                 fnd::L("This PDF document is protected by a password and cannot be opened."));
        return nullptr;
    }
    std::shared_ptr<pdf::Page> pdfPage;
    if (page >= 0 && page < document->pageCount()) pdfPage = document->page(page + 1);
    if (!pdfPage) {
        setError(error, pdf::kErrorBadArgument, "The document has no such page.");
        return nullptr;
    }

    const Oversampling o = oversampling(Preferences::getAntialiasQuality(), width, height, scale_);
    if (!(o.width >= 1 && o.height >= 1)) {
        setError(error, pdf::kErrorBadArgument, "The page image would be empty.");
        return nullptr;
    }
    if (o.width > INT_MAX || o.height > INT_MAX) {
        setError(error, pdf::kErrorTooLarge, "The page image would be too large.");
        return nullptr;
    }
    gfx::ImagePtr image =
        createImageByPDFPage(*pdfPage, srcRect, static_cast<int>(o.width), static_cast<int>(o.height), error);
    for (int i = 0; i < o.halvings && image; ++i) {
        // Halved, but a side of one pixel (a very thin page) stays one.
        const gfx::Size half(std::max(image->pixelWidth() / 2, 1), std::max(image->pixelHeight() / 2, 1));
        image = ImageUtil::createCGImage(half, image, gfx::Rect::zero(), gfx::InterpolationQuality::Default);
    }
    return image;
}

gfx::ImagePtr PDFImage::createImageByPDFPage(const pdf::Page& page, gfx::Rect srcRect, int width, int height,
                                             fnd::Error* error) const {
    const gfx::Size box = rotatedBoxSize(page);
    const double BW = box.width, BH = box.height;
    if (!(BW >= 1 && BH >= 1)) {
        setError(error, pdf::kErrorRenderFailed, "The page has no area.");
        return nullptr;
    }
    const double W = width, H = height;
    const double sx = srcRect.origin.x, sy = srcRect.origin.y, sw = srcRect.size.width, sh = srcRect.size.height;
    const bool wholePage = sw == 0 && sh == 0;
    const bool tile = sw > 0 && sh > 0;

    // The page's size on the bitmap, and the bitmap's size.
    double fittedW = BW, fittedH = BH, bitmapW = W, bitmapH = H;
    if (wholePage) {
        // A page at least as wide as tall is a spread: it may take twice the width.
        const gfx::Size bounds(std::min(BW < BH ? W : 2 * W, kMaxBound), std::min(H, kMaxBound));
        const gfx::Size fitted = fitSizeInSize(gfx::Size(BW, BH), bounds);
        fittedW = bitmapW = std::trunc(fitted.width);
        fittedH = bitmapH = std::trunc(fitted.height);
    }
    int bw = 0, bh = 0;
    if (!(bitmapW >= 1 && bitmapH >= 1)) {
        setError(error, pdf::kErrorBadArgument, "The page image would be empty.");
        return nullptr;
    }
    if (!bitmapSide(bitmapW, &bw) || !bitmapSide(bitmapH, &bh) || !gfx::Image::sizeAllowed(bw, bh)) {
        setError(error, pdf::kErrorTooLarge, "The page image would be too large.");
        return nullptr;
    }

    const double tileScaleX = W / (sw * BW), tileScaleY = H / (sh * BH);
    // The engine works in single precision: a part so small that the scale leaves that range
    // cannot be drawn.
    auto drawable = [](double v) { return std::isfinite(static_cast<float>(v)); };
    if (tile && !(drawable(tileScaleX) && drawable(tileScaleY) && drawable(sx * BW) && drawable(sy * BH))) {
        setError(error, pdf::kErrorBadArgument, "The page part is too small to draw.");
        return nullptr;
    }

    // Opaque white premultiplied ARGB is all ones, so the fill is the allocation. The context
    // draws straight into this buffer, which then becomes the image without a copy.
    const std::size_t stride = static_cast<std::size_t>(bw) * 4;
    std::vector<std::uint8_t> pixels(stride * static_cast<std::size_t>(bh), 0xFF);
    cairo_surface_t* surface = cairo_image_surface_create_for_data(pixels.data(), CAIRO_FORMAT_ARGB32, bw, bh,
                                                                   static_cast<int>(stride));
    std::unique_ptr<gfx::Context> context = gfx::Context::createForSurface(surface, 1, gfx::Origin::BottomLeft);
    cairo_surface_destroy(surface);  // the context holds its own reference
    if (!context) {
        setError(error, pdf::kErrorRenderFailed, "The page bitmap cannot be made.");
        return nullptr;
    }

    if (tile) {
        // The chosen part of the page, measured from its top-left, onto the whole bitmap.
        context->translateCTM(0, bitmapH);
        context->scaleCTM(tileScaleX, tileScaleY);
        context->translateCTM(-sx * BW, sy * BH);
        context->translateCTM(0, -bitmapH);
    }
    context->translateCTM(0, bitmapH - fittedH);
    context->scaleCTM(fittedW / BW, fittedH / BH);
    context->concatCTM(page.drawingTransform(pdf::Box::Crop, gfx::Rect(0, 0, BW, BH), 0, true));

    context->setInterpolationQuality(interpolationQuality_);
    const bool drawn = pdf::drawPage(*context, page, kPageAntialiasLevel, error);
    context->setInterpolationQuality(gfx::InterpolationQuality::Default);
    context.reset();
    if (!drawn) return nullptr;
    return gfx::Image::fromARGB32(bw, bh, std::move(pixels), stride);
}

}  // namespace korvane
