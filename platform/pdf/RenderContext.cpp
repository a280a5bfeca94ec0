/*
 * Implements drawPage and drawPageArea on a cairo-backed gfx::Context; both forward to draw, which
 * reads the context's transform, interpolation quality, alpha, blend mode and clip, then takes one
 * of two paths. When the target is an ARGB32 image surface, drawing is opaque with normal
 * blending, and the clip is made of whole-pixel rectangles, it renders straight into the surface's
 * pixels once per clip rectangle. Otherwise it renders into a zeroed buffer covering the clip's
 * extent and draws that buffer as an image through the context, so alpha, blending and irregular
 * clips still apply.
 */
#include <cairo.h>

#include <cmath>
#include <vector>

#include "gfx/Context.h"
#include "gfx/Image.h"
#include "pdf/Document.h"
#include "pdf/Page.h"
#include "pdf/Render.h"
#include "pdf/internal/Render.h"

namespace pdf {

namespace {

// The 1e-6 tolerance absorbs floating error in cairo's clip rectangles, so 10.0000000003 still
// counts as the whole pixel 10.
bool nearInteger(double v) { return std::fabs(v - std::round(v)) < 1e-6; }

// The context's clip as whole device pixels (rows from the top), when it is exactly that.
bool pixelAlignedClip(cairo_t* cr, std::vector<detail::DeviceRect>* out) {
    // With the identity matrix, cairo reports the clip rectangles in device pixels rather than
    // user space; save and restore put the CTM back before anything else runs.
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_rectangle_list_t* list = cairo_copy_clip_rectangle_list(cr);
    cairo_restore(cr);
    // cairo gives a non-success status when the clip cannot be expressed as rectangles, so that
    // case reads as "not pixel-aligned" instead of as a failure.
    bool ok = list->status == CAIRO_STATUS_SUCCESS;
    for (int i = 0; ok && i < list->num_rectangles; ++i) {
        const cairo_rectangle_t& r = list->rectangles[i];
        if (!nearInteger(r.x) || !nearInteger(r.y) || !nearInteger(r.width) || !nearInteger(r.height)) {
            ok = false;
            break;
        }
        auto x = static_cast<int>(std::round(r.x)), y = static_cast<int>(std::round(r.y));
        // Stored as edges: a rectangle at (10, 20) of size 30×5 becomes {10, 20, 40, 25}.
        out->push_back({x, y, x + static_cast<int>(std::round(r.width)), y + static_cast<int>(std::round(r.height))});
    }
    // The list is destroyed on every path, including the error status.
    cairo_rectangle_list_destroy(list);
    return ok;
}

bool draw(gfx::Context& context, const Page& page, const gfx::Rect* area, int antialias, fnd::Error* error) {
    const gfx::AffineTransform toDevice = context.userToDevice();
    // A near-zero determinant collapses the page onto a line or a point, so nothing could be
    // visible; success is reported without rendering.
    if (std::fabs(toDevice.a * toDevice.d - toDevice.b * toDevice.c) < 1e-12) return true;  // draws nothing
    cairo_t* cr = context.cairo();
    cairo_surface_t* surface = cairo_get_target(cr);
    const int width = context.pixelWidth(), height = context.pixelHeight();
    const gfx::AffineTransform ctm = context.ctm();
    // The context's interpolation quality picks how images are resampled.
    detail::Smoothing smoothing = detail::Smoothing::Best;
    // None gives no smoothing, Low and Medium give Fast, and any other quality keeps Best.
    switch (context.interpolationQuality()) {
        case gfx::InterpolationQuality::None: smoothing = detail::Smoothing::None; break;
        case gfx::InterpolationQuality::Low:
        case gfx::InterpolationQuality::Medium: smoothing = detail::Smoothing::Fast; break;
        default: break;
    }

    std::vector<detail::DeviceRect> clips;
    // pixelAlignedClip is evaluated last, so clips is filled only when every cheaper condition
    // already holds.
    const bool direct = cairo_surface_get_type(surface) == CAIRO_SURFACE_TYPE_IMAGE &&
                        cairo_image_surface_get_format(surface) == CAIRO_FORMAT_ARGB32 &&
                        context.alpha() == 1.0 && context.blendMode() == gfx::BlendMode::Normal &&
                        pixelAlignedClip(cr, &clips);
    if (direct) {
        // Flushing before the raw writes lands pending cairo drawing first; mark_dirty afterwards
        // makes cairo reread the pixels.
        cairo_surface_flush(surface);
        bool ok = true;
        for (const detail::DeviceRect& clip : clips) {
            // Every clip rectangle is rendered with the same ctm; placing `ok` after the call
            // keeps rendering the remaining rectangles after one fails, while still reporting the
            // failure.
            ok = detail::renderInto(page, area, ctm, context.data(), width, height, context.bytesPerRow(),
                                    antialias, smoothing, &clip, error) &&
                 ok;
        }
        cairo_surface_mark_dirty(surface);
        return ok;
    }

    // Through a transparent image of the clip's extent, drawn with the context's own state.
    double x1, y1, x2, y2;
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
    cairo_restore(cr);
    // The clip extents are rounded outward to whole pixels and limited to the bitmap: x extents
    // 2.5 to 10.2 give columns 2 up to (not including) 11.
    detail::DeviceRect box{std::max(0, static_cast<int>(std::floor(x1))), std::max(0, static_cast<int>(std::floor(y1))),
                           std::min(width, static_cast<int>(std::ceil(x2))),
                           std::min(height, static_cast<int>(std::ceil(y2)))};
    // A clip that misses the bitmap leaves nothing to draw, which counts as success.
    if (box.x1 <= box.x0 || box.y1 <= box.y0) return true;
    const int bw = box.x1 - box.x0, bh = box.y1 - box.y0;
    // The zero fill is fully transparent in premultiplied ARGB, so only what the page paints
    // shows.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(bw) * static_cast<std::size_t>(bh) * 4, 0);
    // The buffer's y-up origin is the box's bottom-left corner: with height 100 and box rows 20 to
    // 60 from the top, the box bottom lies 40 up, so ty drops by 40.
    gfx::AffineTransform shifted = ctm;
    shifted.tx -= box.x0;
    shifted.ty -= height - box.y1;
    if (!detail::renderInto(page, area, shifted, pixels.data(), bw, bh, static_cast<std::size_t>(bw) * 4, antialias,
                            smoothing, nullptr, error))
        return false;
    gfx::ImagePtr image = gfx::Image::fromARGB32(bw, bh, std::move(pixels), static_cast<std::size_t>(bw) * 4);
    if (!image) return false;
    auto inverse = toDevice.inverse();
    // A non-invertible transform draws nothing and still reports success.
    if (!inverse) return true;
    context.save();
    // User space becomes the bitmap's y-up pixel space for this one image.
    context.concatCTM(gfx::AffineTransform::concat(gfx::AffineTransform(1, 0, 0, -1, 0, height), *inverse));
    // The buffer already matches device resolution, so it is copied without resampling.
    context.setInterpolationQuality(gfx::InterpolationQuality::None);
    context.drawImage(*image, gfx::Rect(box.x0, height - box.y1, bw, bh));
    context.restore();
    return true;
}

}  // namespace

bool drawPage(gfx::Context& context, const Page& page, int antialias, fnd::Error* error) {
    return draw(context, page, nullptr, antialias, error);
}

bool drawPageArea(gfx::Context& context, const Page& page, const gfx::Rect& area, int antialias,
                  fnd::Error* error) {
    // The area is passed by address; drawPage passes null for the whole page.
    return draw(context, page, &area, antialias, error);
}

}  // namespace pdf
