#include "pdf/Render.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "pdf/Document.h"
#include "pdf/Page.h"
#include "pdf/internal/Fitz.h"
#include "pdf/internal/ImagePage.h"
#include "pdf/internal/Render.h"

namespace pdf {

using detail::Access;
using detail::DocLock;
using detail::fitz;

namespace {

fnd::Error renderError(int code, const std::string& text) {
    fnd::Dictionary info;
    info[fnd::kLocalizedDescriptionKey] = text;
    return fnd::Error(kErrorDomain, code, std::move(info));
}

bool fail(fnd::Error* error, int code, const std::string& text) {
    if (error) *error = renderError(code, text);
    return false;
}

// Everything the engine needs for one draw, in plain values.
struct RenderJob {
    fz_page* page;
    pdf_obj* pageObj;
    fz_matrix device;  // page space -> pixels (y down)
    fz_rect clip;      // page space
    int skipClip;
    fz_irect region;   // pixels to touch
    unsigned char* pixels;
    int stride;
    int interpolate;
};

void renderBody(void* p, fz_context* c) {
    auto* j = static_cast<RenderJob*>(p);
    fz_pixmap* target = nullptr;
    fz_device* dev = nullptr;
    fz_path* path = nullptr;
    fz_var(target);
    fz_var(dev);
    fz_var(path);
    fz_try(c) {
        // The engine puts the page's own transform (rotation, crop origin, y flip) in front of
        // the one it is given; undo it so that `device` alone maps page space.
        fz_rect mediabox;
        fz_matrix pageCtm;
        pdf_page_obj_transform(c, j->pageObj, &mediabox, &pageCtm);
        // The target is the region's own pixmap (origin at the region's corner, rows of the
        // whole bitmap), so everything is shifted by the region's offset.
        fz_matrix device = fz_concat(j->device, fz_translate(static_cast<float>(-j->region.x0),
                                                             static_cast<float>(-j->region.y0)));
        fz_matrix ctm = fz_concat(fz_invert_matrix(pageCtm), device);
        unsigned char* origin = j->pixels + static_cast<std::ptrdiff_t>(j->region.y0) * j->stride +
                                static_cast<std::ptrdiff_t>(j->region.x0) * 4;
        target = fz_new_pixmap_with_data(c, fz_device_bgr(c), j->region.x1 - j->region.x0,
                                         j->region.y1 - j->region.y0, nullptr, 1, j->stride, origin);
        dev = fz_new_draw_device(c, fz_identity, target);
        if (!j->interpolate) fz_enable_device_hints(c, dev, FZ_DONT_INTERPOLATE_IMAGES);
        if (!j->skipClip) {
            path = fz_new_path(c);
            fz_rectto(c, path, j->clip.x0, j->clip.y0, j->clip.x1, j->clip.y1);
            fz_clip_path(c, dev, path, 0, device, fz_infinite_rect);
        }
        fz_run_page(c, j->page, dev, ctm, nullptr);
        if (!j->skipClip) fz_pop_clip(c, dev);
        fz_close_device(c, dev);
    }
    fz_always(c) {
        fz_drop_device(c, dev);
        fz_drop_path(c, path);
        fz_drop_pixmap(c, target);
    }
    fz_catch(c) { fz_rethrow(c); }
}

bool finite(const gfx::AffineTransform& t) {
    return std::isfinite(t.a) && std::isfinite(t.b) && std::isfinite(t.c) && std::isfinite(t.d) &&
           std::isfinite(t.tx) && std::isfinite(t.ty);
}

}  // namespace

namespace detail {

bool renderInto(const Page& page, const gfx::Rect* area, const gfx::AffineTransform& transform,
                std::uint8_t* pixels, int width, int height, std::size_t bytesPerRow, int antialias,
                Smoothing smoothing, const DeviceRect* deviceClip, fnd::Error* error) {
    if (!pixels || width <= 0 || height <= 0 || bytesPerRow < static_cast<std::size_t>(width) * 4 ||
        bytesPerRow > static_cast<std::size_t>(INT_MAX) || !finite(transform))
        return fail(error, kErrorBadArgument, "The page cannot be drawn into this bitmap.");
    if (width > kMaxRenderDimension || height > kMaxRenderDimension ||
        std::int64_t(width) * height > kMaxRenderPixels) {
        logFailure("refused a " + std::to_string(width) + "x" + std::to_string(height) + " page render");
        return fail(error, kErrorTooLarge, "The page image would be too large.");
    }

    // Page space to the engine's pixels, whose y runs down from the top row.
    const fz_matrix device{static_cast<float>(transform.a),  static_cast<float>(-transform.b),
                           static_cast<float>(transform.c),  static_cast<float>(-transform.d),
                           static_cast<float>(transform.tx), static_cast<float>(height - transform.ty)};

    // Clip: the crop box, cut to the asked area.
    gfx::Rect crop = page.boxRect(Box::Crop);
    fz_rect clip{static_cast<float>(crop.origin.x), static_cast<float>(crop.origin.y),
                 static_cast<float>(crop.origin.x + crop.size.width),
                 static_cast<float>(crop.origin.y + crop.size.height)};
    if (area) {
        double ax0 = std::min(area->origin.x, area->origin.x + area->size.width);
        double ax1 = std::max(area->origin.x, area->origin.x + area->size.width);
        double ay0 = std::min(area->origin.y, area->origin.y + area->size.height);
        double ay1 = std::max(area->origin.y, area->origin.y + area->size.height);
        clip.x0 = std::max(clip.x0, static_cast<float>(ax0));
        clip.y0 = std::max(clip.y0, static_cast<float>(ay0));
        clip.x1 = std::min(clip.x1, static_cast<float>(ax1));
        clip.y1 = std::min(clip.y1, static_cast<float>(ay1));
        if (!(clip.x1 > clip.x0 && clip.y1 > clip.y0)) return true;  // nothing of the page there
    }

    // Pixels to touch: the bitmap, cut to the caller's clip and to the clip's bounding box.
    fz_rect onDevice = fz_transform_rect(clip, device);
    fz_irect region{0, 0, width, height};
    if (deviceClip) {
        region.x0 = std::max(region.x0, deviceClip->x0);
        region.y0 = std::max(region.y0, deviceClip->y0);
        region.x1 = std::min(region.x1, deviceClip->x1);
        region.y1 = std::min(region.y1, deviceClip->y1);
    }
    auto clampInt = [](double v) { return static_cast<int>(std::clamp(v, -1e9, 1e9)); };
    // Under an axis-aligned transform the clip is a rectangle of pixels: snap its edges to the
    // nearest pixel boundary and only touch those pixels, which costs nothing. Otherwise the
    // engine clips to the turned rectangle with a mask.
    const bool rectilinear = (device.b == 0 && device.c == 0) || (device.a == 0 && device.d == 0);
    if (rectilinear) {
        region.x0 = std::max(region.x0, clampInt(std::floor(onDevice.x0 + 0.5)));
        region.y0 = std::max(region.y0, clampInt(std::floor(onDevice.y0 + 0.5)));
        region.x1 = std::min(region.x1, clampInt(std::floor(onDevice.x1 + 0.5)));
        region.y1 = std::min(region.y1, clampInt(std::floor(onDevice.y1 + 0.5)));
    } else {
        region.x0 = std::max(region.x0, clampInt(std::floor(onDevice.x0)));
        region.y0 = std::max(region.y0, clampInt(std::floor(onDevice.y0)));
        region.x1 = std::min(region.x1, clampInt(std::ceil(onDevice.x1)));
        region.y1 = std::min(region.y1, clampInt(std::ceil(onDevice.y1)));
    }
    if (region.x1 <= region.x0 || region.y1 <= region.y0) return true;

    const auto& doc = Access::pageDoc(page);
    DocLock lock(doc->mutex);
    fz_context* ctx = fitz();
    // A page that is one JPEG: decoded at the size it is shown, without holding the document.
    if (rectilinear) {
        if (auto image = singleImageOf(page)) {
            lock.unlock();
            if (drawSingleImage(*image, device, region, pixels, static_cast<int>(bytesPerRow), smoothing)) return true;
            lock.lock();
        }
    }
    // An image too large to decode in bounded memory leaves the page to its placeholder.
    std::string tooLarge;
    if (!imagesWithinBound(page, &tooLarge)) {
        logFailure("refused page " + std::to_string(page.pageNumber()) + ": " + tooLarge);
        return fail(error, kErrorTooLarge, "The page holds an image too large to show.");
    }
    fz_page* loaded = Access::loadedPage(page);
    if (!loaded) {
        logFailure("cannot load page " + std::to_string(page.pageNumber()) + ": " + lastError());
        return fail(error, kErrorRenderFailed, "The page could not be drawn.");
    }
    fz_set_aa_level(ctx, std::clamp(antialias, 0, 8));
    // Settings of this thread's context: they stay until the next draw sets them again.
    if (smoothing == Smoothing::Fast)
        fz_tune_image_scale(ctx, [](void*, int, int, int, int) { return 0; }, nullptr);
    else
        fz_tune_image_scale(ctx, nullptr, nullptr);
    RenderJob job{loaded,
                  Access::pageObject(page),
                  device,
                  clip,
                  rectilinear ? 1 : 0,
                  region,
                  pixels,
                  static_cast<int>(bytesPerRow),
                  smoothing == Smoothing::None ? 0 : 1};
    if (!guardCall(ctx, renderBody, &job)) {
        logFailure("cannot draw page " + std::to_string(page.pageNumber()) + ": " + lastError());
        return fail(error, kErrorRenderFailed, "The page could not be drawn.");
    }
    return true;
}

}  // namespace detail

bool renderPage(const Page& page, const gfx::AffineTransform& transform, std::uint8_t* pixels, int width,
                int height, std::size_t bytesPerRow, int antialias, fnd::Error* error) {
    return detail::renderInto(page, nullptr, transform, pixels, width, height, bytesPerRow, antialias,
                              detail::Smoothing::Best, nullptr, error);
}

bool renderPageArea(const Page& page, const gfx::Rect& area, const gfx::AffineTransform& transform,
                    std::uint8_t* pixels, int width, int height, std::size_t bytesPerRow, int antialias,
                    fnd::Error* error) {
    return detail::renderInto(page, &area, transform, pixels, width, height, bytesPerRow, antialias,
                              detail::Smoothing::Best, nullptr, error);
}

}  // namespace pdf
