/*
 * Implements a drawing context over a cairo context and its surface, which is either an ARGB32
 * bitmap, a caller's image surface or a recording surface. Path geometry, line style and the
 * matrix live in cairo. Colours, alpha, blend mode, shadow, mask and a singular transform live in
 * gs_, which save() and restore() stack in step with cairo_save and cairo_restore. Every paint
 * passes through composite(), which draws into cairo groups when a shadow or mask is set. The
 * shape shortcuts use PathKeeper so the caller's path survives them, and a thread-local stack
 * records the current context.
 */
#include "gfx/Context.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "fnd/Log.h"
#include "gfx/detail/CairoUtil.h"
#include "gfx/detail/Text.h"

namespace gfx {

using detail::fromCairo;
using detail::toCairo;

// Holds one reference to an A8 coverage surface the size of the context's pixels. Saved states
// share it through shared_ptr, and copying is deleted so the surface is destroyed exactly once.
struct Context::Mask {
    cairo_surface_t* surface;  // A8 coverage in device pixels
    explicit Mask(cairo_surface_t* s) : surface(s) {}
    ~Mask() { cairo_surface_destroy(surface); }
    Mask(const Mask&) = delete;
    Mask& operator=(const Mask&) = delete;
};

// Keeps the caller's path out of the way of a temporary one and puts it back afterwards:
// operations such as fillRect must not disturb a path under construction.
class Context::PathKeeper {
public:
    // Copies the path only when there is a current point. Otherwise path_ stays null, and the
    // destructor leaves an empty path.
    explicit PathKeeper(cairo_t* cr) : cr_(cr) {
        if (cairo_has_current_point(cr)) path_ = cairo_copy_path(cr);
        cairo_new_path(cr);
    }
    ~PathKeeper() {
        // Clears the temporary path first. A copy whose status is not success is dropped rather
        // than appended, so the caller then finds an empty path.
        cairo_new_path(cr_);
        if (path_) {
            if (path_->status == CAIRO_STATUS_SUCCESS) cairo_append_path(cr_, path_);
            cairo_path_destroy(path_);
        }
    }
    PathKeeper(const PathKeeper&) = delete;
    PathKeeper& operator=(const PathKeeper&) = delete;

private:
    cairo_t* cr_;
    cairo_path_t* path_ = nullptr;
};

namespace {

// Stack of current contexts for each thread; the top is the current one. The destructor removes
// every entry for its context, so no dangling pointer stays behind.
thread_local std::vector<Context*> tCurrent;

// A fold over &&, so the result is true only when every argument is finite.
template <class... T>
bool finite(T... v) {
    return (std::isfinite(double(v)) && ...);
}

bool finiteRect(const Rect& r) {
    return finite(r.origin.x, r.origin.y, r.size.width, r.size.height);
}

// A zero or non-finite determinant marks a matrix that cairo cannot invert. A scale of (2, 0) has
// determinant 0, for example.
bool invertible(const AffineTransform& t) {
    double det = t.a * t.d - t.b * t.c;
    return std::isfinite(det) && det != 0 && finite(t.tx, t.ty);
}

// PlusDarker shares darken's cairo operator, and PlusLighter uses ADD, which sums source and
// destination.
cairo_operator_t cairoOperator(BlendMode m) {
    switch (m) {
        case BlendMode::Normal: return CAIRO_OPERATOR_OVER;
        case BlendMode::Multiply: return CAIRO_OPERATOR_MULTIPLY;
        case BlendMode::Screen: return CAIRO_OPERATOR_SCREEN;
        case BlendMode::Overlay: return CAIRO_OPERATOR_OVERLAY;
        case BlendMode::Darken: return CAIRO_OPERATOR_DARKEN;
        case BlendMode::Lighten: return CAIRO_OPERATOR_LIGHTEN;
        case BlendMode::ColorDodge: return CAIRO_OPERATOR_COLOR_DODGE;
        case BlendMode::ColorBurn: return CAIRO_OPERATOR_COLOR_BURN;
        case BlendMode::SoftLight: return CAIRO_OPERATOR_SOFT_LIGHT;
        case BlendMode::HardLight: return CAIRO_OPERATOR_HARD_LIGHT;
        case BlendMode::Difference: return CAIRO_OPERATOR_DIFFERENCE;
        case BlendMode::Exclusion: return CAIRO_OPERATOR_EXCLUSION;
        case BlendMode::Hue: return CAIRO_OPERATOR_HSL_HUE;
        case BlendMode::Saturation: return CAIRO_OPERATOR_HSL_SATURATION;
        case BlendMode::Color: return CAIRO_OPERATOR_HSL_COLOR;
        case BlendMode::Luminosity: return CAIRO_OPERATOR_HSL_LUMINOSITY;
        case BlendMode::Clear: return CAIRO_OPERATOR_CLEAR;
        case BlendMode::Copy: return CAIRO_OPERATOR_SOURCE;
        case BlendMode::SourceIn: return CAIRO_OPERATOR_IN;
        case BlendMode::SourceOut: return CAIRO_OPERATOR_OUT;
        case BlendMode::SourceAtop: return CAIRO_OPERATOR_ATOP;
        case BlendMode::DestinationOver: return CAIRO_OPERATOR_DEST_OVER;
        case BlendMode::DestinationIn: return CAIRO_OPERATOR_DEST_IN;
        case BlendMode::DestinationOut: return CAIRO_OPERATOR_DEST_OUT;
        case BlendMode::DestinationAtop: return CAIRO_OPERATOR_DEST_ATOP;
        case BlendMode::XOR: return CAIRO_OPERATOR_XOR;
        case BlendMode::PlusDarker: return CAIRO_OPERATOR_DARKEN;
        case BlendMode::PlusLighter: return CAIRO_OPERATOR_ADD;
    }
    return CAIRO_OPERATOR_OVER;
}

// User space to image pixels for an image drawn into r (standardized, not empty).
cairo_matrix_t imageMatrix(int w, int h, const Rect& r, bool topAtMinY) {
    // A 100x50 image drawn into Rect(10, 20, 200, 100) gives sx = sy = 0.5. With topAtMinY, user
    // (10, 20) maps to pixel (0, 0). Without it, y is mirrored, so user y 120 maps to pixel row 0.
    double sx = w / r.size.width, sy = h / r.size.height;
    cairo_matrix_t m;
    if (topAtMinY)
        cairo_matrix_init(&m, sx, 0, 0, sy, -r.origin.x * sx, -r.origin.y * sy);
    else
        cairo_matrix_init(&m, sx, 0, 0, -sy, -r.origin.x * sx, (r.origin.y + r.size.height) * sy);
    return m;
}

// Three passes of a box blur approach a gaussian; edges count as transparent.
void boxBlurA8(std::uint8_t* data, int w, int h, int stride, int radius) {
    // A radius of 0 or less leaves the data untouched. Each pass copies its row or column into
    // line first, because results are written back in place while the running sum still needs the
    // unblurred neighbours.
    if (radius <= 0) return;
    std::vector<std::uint8_t> line(std::size_t(std::max(w, h)));
    auto pass = [&](std::uint8_t* base, int count, int step) {
        for (int i = 0; i < count; ++i) line[std::size_t(i)] = base[std::size_t(i) * step];
        int window = 2 * radius + 1;
        long sum = 0;
        // Preloads the first radius samples. The add step at i = 0 then brings in sample radius,
        // so the first window covers [-radius, radius].
        for (int i = 0; i < std::min(radius, count); ++i) sum += line[std::size_t(i)];
        for (int i = 0; i < count; ++i) {
            int add = i + radius, drop = i - radius - 1;
            if (add < count) sum += line[std::size_t(add)];
            if (drop >= 0) sum -= line[std::size_t(drop)];
            // Dividing by the full window even at the edges counts missing neighbours as 0, so
            // borders fade. With radius 1, the edge samples 255, 255 give (510 + 1) / 3 = 170.
            base[std::size_t(i) * step] = std::uint8_t((sum + window / 2) / window);
        }
    };
    for (int round = 0; round < 3; ++round) {
        for (int y = 0; y < h; ++y) pass(data + std::size_t(y) * stride, w, 1);
        for (int x = 0; x < w; ++x) pass(data + x, h, stride);
    }
}

// An opaque image's brightness as an A8 surface of its size (white shows, black hides).
cairo_surface_t* luminanceSurface(const Image& img) {
    // The surface is returned unchanged when its creation fails, and the caller destroys it either
    // way.
    int w = img.pixelWidth(), h = img.pixelHeight();
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) return s;
    // Flushes before writing straight into the pixel memory; mark_dirty afterwards tells cairo the
    // bytes changed.
    cairo_surface_flush(s);
    std::uint8_t* d = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint32_t v = img.pixel(x, y);
            unsigned r = v >> 16 & 0xFF, g = v >> 8 & 0xFF, b = v & 0xFF;
            // The weights 77, 150 and 29 sum to 256, so adding 128 and shifting by 8 rounds. White
            // gives (65280 + 128) >> 8 = 255.
            d[std::size_t(y) * stride + x] = std::uint8_t((r * 77 + g * 150 + b * 29 + 128) >> 8);
        }
    cairo_surface_mark_dirty(s);
    return s;
}

}  // namespace

// Colours without a location are spread evenly by index, so three colours get 0, 0.5 and 1.
// Non-finite locations become 0, and the rest are clamped to 0..1. stable_sort keeps colours with
// equal locations in the order given.
Gradient Gradient::make(const std::vector<gfx::Color>& colors, const std::vector<double>& locations) {
    Gradient g;
    for (std::size_t i = 0; i < colors.size(); ++i) {
        double loc;
        if (i < locations.size()) loc = locations[i];
        else loc = colors.size() > 1 ? double(i) / double(colors.size() - 1) : 0;
        g.stops.push_back({std::isfinite(loc) ? std::clamp(loc, 0.0, 1.0) : 0.0, colors[i]});
    }
    std::stable_sort(g.stops.begin(), g.stops.end(),
                     [](const Stop& a, const Stop& b) { return a.location < b.location; });
    return g;
}

// ---- creation ----

Context::Context(cairo_surface_t* surface, int w, int h, double scale, Origin origin, bool opaque)
    : surface_(surface), cr_(cairo_create(surface)), pixelWidth_(w), pixelHeight_(h),
      scale_(scale), origin_(origin), opaque_(opaque) {
    // The base matrix turns user units into device pixels by scale_, flipping y for a bottom-left
    // origin. The context owns the surface reference it is given and destroys it in the
    // destructor.
    cairo_matrix_t m = toCairo(baseMatrix());
    cairo_set_matrix(cr_, &m);
    cairo_set_line_width(cr_, 1);  // the platform's default; cairo's is 2
}

Context::~Context() {
    auto& stack = tCurrent;
    // Removes this context from the calling thread's stack. A context still pushed on another
    // thread is not reached here.
    stack.erase(std::remove(stack.begin(), stack.end(), this), stack.end());
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
}

std::unique_ptr<Context> Context::createBitmap(int w, int h, double scale, bool opaque,
                                               Origin origin) {
    // !(scale > 0) also rejects NaN. cairo returns an error surface rather than null on failure,
    // hence the status check and destroy.
    if (!Image::sizeAllowed(w, h) || !(scale > 0) || !std::isfinite(scale)) return nullptr;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    std::unique_ptr<Context> c(new Context(s, w, h, scale, origin, opaque));
    // A new image surface starts transparent. Painting black with SOURCE gives an opaque bitmap
    // alpha 255 everywhere.
    if (opaque) {
        cairo_save(c->cr_);
        cairo_set_source_rgb(c->cr_, 0, 0, 0);
        cairo_set_operator(c->cr_, CAIRO_OPERATOR_SOURCE);
        cairo_paint(c->cr_);
        cairo_restore(c->cr_);
    }
    return c;
}

std::unique_ptr<Context> Context::createForSurface(cairo_surface_t* surface, double scale,
                                                   Origin origin) {
    // Only image surfaces are accepted, because pixel access reads their memory. The context takes
    // its own reference, so the caller keeps and releases theirs.
    if (!surface || cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS || !(scale > 0) ||
        !std::isfinite(scale))
        return nullptr;
    int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    if (w <= 0 || h <= 0) return nullptr;
    // An RGB24 surface counts as opaque, which makes makeImage force alpha to 255.
    bool opaque = cairo_image_surface_get_format(surface) == CAIRO_FORMAT_RGB24;
    return std::unique_ptr<Context>(
        new Context(cairo_surface_reference(surface), w, h, scale, origin, opaque));
}

std::unique_ptr<Context> Context::createRecording(int w, int h, double scale, Origin origin) {
    if (!Image::sizeAllowed(w, h) || !(scale > 0) || !std::isfinite(scale)) return nullptr;
    // The extents bound what the recording keeps. recording_ turns off every pixel accessor and
    // makeImage.
    cairo_rectangle_t extents{0, 0, double(w), double(h)};
    cairo_surface_t* s = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &extents);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    std::unique_ptr<Context> c(new Context(s, w, h, scale, origin, false));
    c->recording_ = true;
    return c;
}

// Ink at x = -10 with width 5 ends at -5, left of the clamped 0, so it counts as no ink.
bool Context::hasInk() const {
    if (!recording_) return false;
    double x, y, w, h;
    cairo_recording_surface_ink_extents(surface_, &x, &y, &w, &h);
    // Ink extents are not clipped to the recording's area.
    double x0 = std::max(x, 0.0), y0 = std::max(y, 0.0);
    double x1 = std::min(x + w, double(pixelWidth_)), y1 = std::min(y + h, double(pixelHeight_));
    return x1 > x0 && y1 > y0;
}

// Replays only into a non-recording context. The recording is painted with the identity matrix, no
// clip and OVER, so it lands pixel for pixel, and the target's state comes back after the restore.
void Context::replay(Context& target) const {
    if (!recording_ || target.recording_) return;
    cairo_t* cr = target.cr_;
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_reset_clip(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_set_source_surface(cr, surface_, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
}

AffineTransform Context::baseMatrix() const {
    // For a bottom-left origin with scale 2 and pixel height 100, user (0, 0) maps to device (0,
    // 100) and user y 50 to device row 0.
    if (origin_ == Origin::TopLeft) return AffineTransform(scale_, 0, 0, scale_, 0, 0);
    return AffineTransform(scale_, 0, 0, -scale_, 0, pixelHeight_);
}

// ---- the bitmap ----

ImagePtr Context::makeImage() const {
    // Flushes so cairo's pending drawing is in memory. Rows are then copied one at a time, since
    // cairo's stride may exceed width times 4.
    if (recording_) return nullptr;
    cairo_surface_flush(surface_);
    const std::uint8_t* src = cairo_image_surface_get_data(surface_);
    if (!src) return nullptr;
    std::size_t stride = std::size_t(cairo_image_surface_get_stride(surface_));
    std::size_t rowBytes = std::size_t(pixelWidth_) * 4;
    PixelBuffer px(rowBytes * std::size_t(pixelHeight_));
    if (!px) return nullptr;
    for (int y = 0; y < pixelHeight_; ++y)
        std::memcpy(px.data() + std::size_t(y) * rowBytes, src + std::size_t(y) * stride, rowBytes);
    if (opaque_) {
        // Whatever alpha is left (a cleared area, say) reads as composited over black.
        auto* p = reinterpret_cast<std::uint32_t*>(px.data());
        for (std::size_t i = 0, n = std::size_t(pixelWidth_) * pixelHeight_; i < n; ++i)
            p[i] |= 0xFF000000u;
    }
    // Alpha is reported as present only for non-opaque contexts, matching the fill above.
    return Image::fromARGB32(pixelWidth_, pixelHeight_, std::move(px), rowBytes, scale_, !opaque_);
}

// Flushes before handing out the pointer. After writing through it, callers call dataChanged() so
// cairo stops using any cached copy.
std::uint8_t* Context::data() {
    if (recording_) return nullptr;
    cairo_surface_flush(surface_);
    return cairo_image_surface_get_data(surface_);
}

void Context::dataChanged() {
    if (!recording_) cairo_surface_mark_dirty(surface_);
}

std::size_t Context::bytesPerRow() const {
    if (recording_) return 0;
    return std::size_t(cairo_image_surface_get_stride(surface_));
}

std::uint32_t Context::pixel(int x, int y) const {
    // Recordings and out-of-range coordinates read as 0. Reads use the surface's stride, not width
    // times 4.
    if (recording_ || x < 0 || y < 0 || x >= pixelWidth_ || y >= pixelHeight_) return 0;
    cairo_surface_flush(surface_);
    const std::uint8_t* d = cairo_image_surface_get_data(surface_);
    if (!d) return 0;
    std::uint32_t v;
    std::memcpy(&v, d + std::size_t(y) * bytesPerRow() + std::size_t(x) * 4, 4);
    // The top byte of an RGB24 pixel is unused, so it is set to 0xFF to read as opaque.
    if (cairo_image_surface_get_format(surface_) == CAIRO_FORMAT_RGB24) v |= 0xFF000000u;
    return v;
}

// ---- current context ----

void Context::pushCurrent(Context& c) { tCurrent.push_back(&c); }

// Popping an empty stack does nothing. Each push should be paired with a pop on the same thread.
void Context::popCurrent() {
    if (!tCurrent.empty()) tCurrent.pop_back();
}

Context* Context::currentContext() { return tCurrent.empty() ? nullptr : tCurrent.back(); }

// ---- state ----

void Context::save() {
    // gs_ and cairo's own state are pushed together, so both stacks keep the same depth.
    saved_.push_back(gs_);
    cairo_save(cr_);
}

void Context::restore() {
    // An unmatched restore does nothing, so cairo_restore is never called without a matching save.
    if (saved_.empty()) return;
    gs_ = std::move(saved_.back());
    saved_.pop_back();
    cairo_restore(cr_);
}

bool Context::canDraw() const {
    // False while a singular transform is set or once cairo has entered an error status; every
    // paint checks it first.
    return !gs_.singularCTM && cairo_status(cr_) == CAIRO_STATUS_SUCCESS;
}

AffineTransform Context::userToDevice() const {
    // While a singular transform is set, cairo still holds the last invertible matrix, so the
    // singular one is read from gs_.
    if (gs_.singularCTM) return *gs_.singularCTM;
    cairo_matrix_t m;
    cairo_get_matrix(cr_, &m);
    return fromCairo(m);
}

AffineTransform Context::ctm() const {
    // Appends a flip about the pixel height, so the result is given in y-up device terms. With
    // pixel height 100, identity user-to-device sends user (0, 0) to (0, 100).
    AffineTransform flip(1, 0, 0, -1, 0, pixelHeight_);
    return AffineTransform::concat(userToDevice(), flip);
}

void Context::setCairoMatrix(const AffineTransform& t) {
    // Non-finite matrices are ignored. A singular one is kept only in gs_, because cairo would
    // enter an error state on it. canDraw stays false until an invertible matrix is set.
    if (!finite(t.a, t.b, t.c, t.d, t.tx, t.ty)) return;
    if (invertible(t)) {
        gs_.singularCTM.reset();
        cairo_matrix_t m = toCairo(t);
        cairo_set_matrix(cr_, &m);
    } else {
        gs_.singularCTM = t;
    }
}

void Context::concatCTM(const AffineTransform& t) {
    // New transforms are applied before the current one. Once scaleCTM(0, 1) makes the matrix
    // singular, later concatenations keep the determinant 0; only restore() or a fresh invertible
    // matrix ends it.
    setCairoMatrix(AffineTransform::concat(t, userToDevice()));
}

void Context::translateCTM(double tx, double ty) {
    concatCTM(AffineTransform::makeTranslation(tx, ty));
}

void Context::scaleCTM(double sx, double sy) { concatCTM(AffineTransform::makeScale(sx, sy)); }

void Context::rotateCTM(double radians) { concatCTM(AffineTransform::makeRotation(radians)); }

void Context::setFillColor(const gfx::Color& c) { gs_.fill = c; }

void Context::setStrokeColor(const gfx::Color& c) { gs_.stroke = c; }

void Context::setAlpha(double a) {
    // NaN and infinite values are ignored; others are clamped, so 1.5 becomes 1.
    if (std::isfinite(a)) gs_.alpha = std::clamp(a, 0.0, 1.0);
}

void Context::setLineWidth(double w) {
    // Negative widths become 0, and non-finite ones are ignored.
    if (std::isfinite(w)) cairo_set_line_width(cr_, std::max(w, 0.0));
}

double Context::lineWidth() const { return cairo_get_line_width(cr_); }

void Context::setLineCap(LineCap cap) {
    cairo_set_line_cap(cr_, cap == LineCap::Round    ? CAIRO_LINE_CAP_ROUND
                            : cap == LineCap::Square ? CAIRO_LINE_CAP_SQUARE
                                                     : CAIRO_LINE_CAP_BUTT);
}

void Context::setLineJoin(LineJoin join) {
    cairo_set_line_join(cr_, join == LineJoin::Round   ? CAIRO_LINE_JOIN_ROUND
                             : join == LineJoin::Bevel ? CAIRO_LINE_JOIN_BEVEL
                                                       : CAIRO_LINE_JOIN_MITER);
}

void Context::setMiterLimit(double limit) {
    // Limits below 1 are raised to 1.
    if (std::isfinite(limit)) cairo_set_miter_limit(cr_, std::max(limit, 1.0));
}

void Context::setLineDash(double phase, const std::vector<double>& lengths) {
    // cairo puts itself into an error state for negative or all-zero dashes; treat them as solid.
    bool valid = !lengths.empty() && std::isfinite(phase);
    bool anyPositive = false;
    for (double l : lengths) {
        if (!std::isfinite(l) || l < 0) valid = false;
        if (l > 0) anyPositive = true;
    }
    if (valid && anyPositive) cairo_set_dash(cr_, lengths.data(), int(lengths.size()), phase);
    else cairo_set_dash(cr_, nullptr, 0, 0);
}

void Context::setShouldAntialias(bool antialias) {
    cairo_set_antialias(cr_, antialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
}

void Context::setShadow(Size offset, double blur) {
    // The default shadow is black at one-third alpha.
    setShadow(offset, blur, gfx::Color(0, 0, 0, 1.0 / 3.0));
}

void Context::setShadow(Size offset, double blur, std::optional<gfx::Color> color) {
    // A missing colour, a colour with zero, negative or NaN alpha, or a non-finite offset or blur
    // turns the shadow off. A negative blur becomes 0.
    if (!color || !(color->alpha > 0) || !finite(offset.width, offset.height, blur)) {
        gs_.shadow = false;
        return;
    }
    gs_.shadow = true;
    gs_.shadowOffset = offset;
    gs_.shadowBlur = std::max(blur, 0.0);
    gs_.shadowColor = *color;
}

// ---- paths ----

void Context::beginPath() { cairo_new_path(cr_); }

void Context::moveTo(double x, double y) {
    // Non-finite coordinates are dropped, and the path stays as it was. The other path builders
    // below do the same.
    if (finite(x, y)) cairo_move_to(cr_, x, y);
}

void Context::lineTo(double x, double y) {
    if (finite(x, y)) cairo_line_to(cr_, x, y);
}

void Context::curveTo(double x1, double y1, double x2, double y2, double x, double y) {
    if (finite(x1, y1, x2, y2, x, y)) cairo_curve_to(cr_, x1, y1, x2, y2, x, y);
}

void Context::quadCurveTo(double cpx, double cpy, double x, double y) {
    if (!finite(cpx, cpy, x, y)) return;
    double x0 = cpx, y0 = cpy;
    // Raises the quadratic to a cubic whose controls lie two-thirds of the way from each end
    // toward (cpx, cpy). From (0, 0) via (3, 3) to (6, 0), that gives (2, 2) and (4, 2). With no
    // current point, the curve starts at the control point.
    if (cairo_has_current_point(cr_)) cairo_get_current_point(cr_, &x0, &y0);
    else cairo_move_to(cr_, cpx, cpy);
    cairo_curve_to(cr_, x0 + 2.0 / 3.0 * (cpx - x0), y0 + 2.0 / 3.0 * (cpy - y0),
                   x + 2.0 / 3.0 * (cpx - x), y + 2.0 / 3.0 * (cpy - y), x, y);
}

void Context::closePath() {
    // cairo gets a close only when there is a current point.
    if (cairo_has_current_point(cr_)) cairo_close_path(cr_);
}

void Context::addArc(double x, double y, double radius, double start, double end, bool clockwise) {
    // A negative radius or any non-finite argument adds nothing.
    if (!finite(x, y, radius, start, end) || radius < 0) return;
    // Angles grow counter-clockwise in y-up terms, which is cairo's increasing direction too.
    if (clockwise) cairo_arc_negative(cr_, x, y, radius, start, end);
    else cairo_arc(cr_, x, y, radius, start, end);
}

void Context::addArcToPoint(double x1, double y1, double x2, double y2, double radius) {
    if (!finite(x1, y1, x2, y2, radius) || radius < 0) return;
    // With no current point, this only moves to the corner point.
    if (!cairo_has_current_point(cr_)) {
        cairo_move_to(cr_, x1, y1);
        return;
    }
    double x0, y0;
    cairo_get_current_point(cr_, &x0, &y0);
    double ax = x0 - x1, ay = y0 - y1, bx = x2 - x1, by = y2 - y1;
    double la = std::hypot(ax, ay), lb = std::hypot(bx, by);
    double cross = ax * by - ay * bx;
    // Zero radius, zero-length legs or collinear points draw a straight line to the corner. The
    // collinearity test scales with both leg lengths, so it does not depend on units.
    if (radius == 0 || la == 0 || lb == 0 || std::fabs(cross) < 1e-12 * la * lb) {
        cairo_line_to(cr_, x1, y1);
        return;
    }
    ax /= la, ay /= la, bx /= lb, by /= lb;
    double theta = std::acos(std::clamp(ax * bx + ay * by, -1.0, 1.0));  // angle at the corner
    // The tangent points lie radius / tan(theta / 2) from the corner along each leg. A right-angle
    // corner with radius 10 gives dist 10.
    double dist = radius / std::tan(theta / 2);
    double t1x = x1 + ax * dist, t1y = y1 + ay * dist;
    double t2x = x1 + bx * dist, t2y = y1 + by * dist;
    double mx = ax + bx, my = ay + by, ml = std::hypot(mx, my);
    // The centre lies on the bisector at radius / sin(theta / 2), about 14.14 in the right-angle
    // example.
    double h = radius / std::sin(theta / 2);
    double cx = x1 + mx / ml * h, cy = y1 + my / ml * h;
    double a1 = std::atan2(t1y - cy, t1x - cx), a2 = std::atan2(t2y - cy, t2x - cx);
    // The turn from the incoming to the outgoing line decides the arc's direction.
    double turn = (x1 - x0) * (y2 - y1) - (y1 - y0) * (x2 - x1);
    // cairo_arc first draws a line from the current point to the arc's start, which supplies the
    // straight leg up to the first tangent point.
    if (turn > 0) cairo_arc(cr_, cx, cy, radius, a1, a2);
    else cairo_arc_negative(cr_, cx, cy, radius, a1, a2);
}

void Context::addRect(const Rect& r) {
    // A null or non-finite rect adds nothing. Negative sizes go to cairo unstandardized.
    if (!r.isNull() && finiteRect(r))
        cairo_rectangle(cr_, r.origin.x, r.origin.y, r.size.width, r.size.height);
}

void Context::addRects(const std::vector<Rect>& rects) {
    for (const Rect& r : rects) addRect(r);
}

void Context::addLines(const std::vector<Point>& points) {
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (i == 0) moveTo(points[i].x, points[i].y);
        else lineTo(points[i].x, points[i].y);
    }
}

void Context::addEllipseInRect(const Rect& r) {
    Rect s = r.standardized();
    if (s.isEmpty() || !finiteRect(s)) return;
    // Builds a unit circle under a temporary translate and scale, then puts the saved matrix back,
    // so only the path carries the ellipse's scale. new_sub_path keeps it from joining an earlier
    // point.
    cairo_matrix_t saved;
    cairo_get_matrix(cr_, &saved);
    cairo_new_sub_path(cr_);
    cairo_translate(cr_, s.midX(), s.midY());
    cairo_scale(cr_, s.size.width / 2, s.size.height / 2);
    cairo_arc(cr_, 0, 0, 1, 0, 2 * M_PI);
    cairo_close_path(cr_);
    cairo_set_matrix(cr_, &saved);
}

void Context::addRoundedRect(const Rect& r, double radius) {
    Rect s = r.standardized();
    if (s.isEmpty() || !finiteRect(s)) return;
    // The radius is capped at half the shorter side, so a 20x10 rect with radius 8 uses 5. NaN,
    // zero or negative radii give a plain rectangle.
    double rad = std::isfinite(radius) ? std::min({radius, s.size.width / 2, s.size.height / 2}) : 0;
    if (rad <= 0) {
        addRect(s);
        return;
    }
    double x0 = s.minX(), y0 = s.minY(), x1 = s.maxX(), y1 = s.maxY();
    cairo_new_sub_path(cr_);
    // The four arcs run through increasing angles, starting at the corner with the largest x and
    // smallest y. Each arc is joined to the previous one by a straight edge.
    cairo_arc(cr_, x1 - rad, y0 + rad, rad, -M_PI / 2, 0);
    cairo_arc(cr_, x1 - rad, y1 - rad, rad, 0, M_PI / 2);
    cairo_arc(cr_, x0 + rad, y1 - rad, rad, M_PI / 2, M_PI);
    cairo_arc(cr_, x0 + rad, y0 + rad, rad, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr_);
}

// Judged by the current point, so a path holding only a move counts as not empty.
bool Context::isPathEmpty() const { return !cairo_has_current_point(cr_); }

std::optional<Point> Context::currentPoint() const {
    if (!cairo_has_current_point(cr_)) return std::nullopt;
    double x, y;
    cairo_get_current_point(cr_, &x, &y);
    return Point(x, y);
}

Rect Context::pathBoundingBox() const {
    // An empty path gives Rect::null(); otherwise the extents are in current user space.
    if (isPathEmpty()) return Rect::null();
    double x1, y1, x2, y2;
    cairo_path_extents(cr_, &x1, &y1, &x2, &y2);
    return Rect(x1, y1, x2 - x1, y2 - y1);
}

// ---- compositing ----

void Context::setSourceColor(const gfx::Color& c) {
    // The colour's own alpha is multiplied by the state alpha, so 0.5 with state alpha 0.5 gives
    // 0.25.
    cairo_set_source_rgba(cr_, c.red, c.green, c.blue, c.alpha * gs_.alpha);
}

void Context::composite(const std::function<void()>& draw) {
    cairo_operator_t op = cairoOperator(gs_.blend);
    const Mask* mask = gs_.mask.get();
    // With no shadow and no mask, drawing goes straight to the target under the blend operator.
    if (!gs_.shadow && !mask) {
        cairo_set_operator(cr_, op);
        draw();
        return;
    }
    // Draw into a group first, so the shadow and the mask apply to the shape as a whole.
    cairo_push_group(cr_);
    // Inside the group, drawing uses OVER, so the blend mode applies only once, when the finished
    // group is composited.
    cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
    draw();
    cairo_pattern_t* content = cairo_pop_group(cr_);
    if (gs_.shadow) {
        // A second group holds the shadow, with the content painted over it. Both then blend into
        // the target as one.
        cairo_push_group(cr_);
        paintShadow(content);
        cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
        cairo_set_source(cr_, content);
        cairo_paint(cr_);
        cairo_pattern_t* both = cairo_pop_group(cr_);
        cairo_pattern_destroy(content);
        content = both;
    }
    cairo_save(cr_);
    cairo_set_operator(cr_, op);
    cairo_set_source(cr_, content);  // locked to the current user space
    if (mask) {
        // The mask is in device pixels, so the matrix is reset before masking. The content stays
        // in place because set_source fixed its position.
        cairo_identity_matrix(cr_);
        cairo_mask_surface(cr_, mask->surface, 0, 0);
    } else {
        cairo_paint(cr_);
    }
    cairo_restore(cr_);
    cairo_pattern_destroy(content);
}

void Context::paintShadow(void* contentPattern) {
    auto* content = static_cast<cairo_pattern_t*>(contentPattern);
    // Renders the content's coverage under the current matrix into a full-size A8 surface and
    // blurs it there. The shadow colour is then painted through it in device pixels, offset by the
    // shadow offset.
    cairo_surface_t* a = cairo_image_surface_create(CAIRO_FORMAT_A8, pixelWidth_, pixelHeight_);
    if (cairo_surface_status(a) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(a);
        return;
    }
    cairo_t* c = cairo_create(a);
    cairo_matrix_t m;
    cairo_get_matrix(cr_, &m);
    cairo_set_matrix(c, &m);
    cairo_set_source(c, content);
    cairo_paint(c);
    cairo_destroy(c);
    cairo_surface_flush(a);
    // The radius is half the blur in device pixels, capped at 256, so blur 6 at scale 2 gives
    // radius 6.
    int radius = int(std::lround(gs_.shadowBlur * scale_ / 2));
    boxBlurA8(cairo_image_surface_get_data(a), pixelWidth_, pixelHeight_,
              cairo_image_surface_get_stride(a), std::min(radius, 256));
    cairo_surface_mark_dirty(a);

    double dx = gs_.shadowOffset.width * scale_;
    // Device y runs down, so for a bottom-left origin a positive offset is negated and moves the
    // shadow up.
    double dy = gs_.shadowOffset.height * scale_ * (origin_ == Origin::TopLeft ? 1 : -1);
    const gfx::Color& sc = gs_.shadowColor;
    cairo_save(cr_);
    cairo_identity_matrix(cr_);
    cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
    cairo_set_source_rgba(cr_, sc.red, sc.green, sc.blue, sc.alpha);
    cairo_mask_surface(cr_, a, dx, dy);
    cairo_restore(cr_);
    cairo_surface_destroy(a);
}

// ---- painting ----

void Context::fillPath(FillRule rule) {
    // The path is cleared afterwards in every case, including when a singular transform or empty
    // path skips the fill.
    if (canDraw() && !isPathEmpty()) {
        cairo_set_fill_rule(cr_, rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD
                                                           : CAIRO_FILL_RULE_WINDING);
        composite([&] {
            setSourceColor(gs_.fill);
            // The preserving fill keeps the path for the new_path call below; drawPath also relies
            // on it for its stroke.
            cairo_fill_preserve(cr_);
        });
    }
    cairo_new_path(cr_);
}

void Context::strokePath() {
    if (canDraw() && !isPathEmpty()) {
        composite([&] {
            setSourceColor(gs_.stroke);
            cairo_stroke_preserve(cr_);
        });
    }
    cairo_new_path(cr_);
}

void Context::drawPath(PathDrawingMode mode) {
    switch (mode) {
        case PathDrawingMode::Fill: fillPath(FillRule::Winding); return;
        case PathDrawingMode::EOFill: fillPath(FillRule::EvenOdd); return;
        case PathDrawingMode::Stroke: strokePath(); return;
        case PathDrawingMode::FillStroke:
        case PathDrawingMode::EOFillStroke: break;
    }
    if (canDraw() && !isPathEmpty()) {
        cairo_set_fill_rule(cr_, mode == PathDrawingMode::EOFillStroke ? CAIRO_FILL_RULE_EVEN_ODD
                                                                       : CAIRO_FILL_RULE_WINDING);
        // Fill and stroke share one composite, so the shadow and mask treat their union as one
        // shape.
        composite([&] {
            setSourceColor(gs_.fill);
            cairo_fill_preserve(cr_);
            setSourceColor(gs_.stroke);
            cairo_stroke_preserve(cr_);
        });
    }
    cairo_new_path(cr_);
}

void Context::fillRect(const Rect& r) {
    // PathKeeper sets the caller's path aside, and fillPath clears only the temporary rect. The
    // caller's path returns when keep is destroyed.
    PathKeeper keep(cr_);
    addRect(r);
    fillPath();
}

void Context::fillRects(const std::vector<Rect>& rects) {
    PathKeeper keep(cr_);
    addRects(rects);
    fillPath();
}

void Context::strokeRect(const Rect& r) {
    PathKeeper keep(cr_);
    addRect(r);
    strokePath();
}

void Context::strokeRect(const Rect& r, double width) {
    // Only the line width changes inside cairo's save; gs_ is left alone.
    cairo_save(cr_);
    setLineWidth(width);
    strokeRect(r);
    cairo_restore(cr_);
}

void Context::fillEllipseInRect(const Rect& r) {
    PathKeeper keep(cr_);
    addEllipseInRect(r);
    fillPath();
}

void Context::strokeEllipseInRect(const Rect& r) {
    PathKeeper keep(cr_);
    addEllipseInRect(r);
    strokePath();
}

void Context::strokeLineSegments(const std::vector<Point>& points) {
    PathKeeper keep(cr_);
    // Points are taken in pairs as separate segments; an odd last point is ignored.
    for (std::size_t i = 0; i + 1 < points.size(); i += 2) {
        moveTo(points[i].x, points[i].y);
        lineTo(points[i + 1].x, points[i + 1].y);
    }
    strokePath();
}

void Context::clearRect(const Rect& r) {
    // The CLEAR operator is applied directly, not through composite, so shadow, mask, alpha and
    // blend mode do not apply. cairo's clip still does.
    if (!canDraw() || r.isNull() || !finiteRect(r)) return;
    PathKeeper keep(cr_);
    cairo_save(cr_);
    cairo_set_operator(cr_, CAIRO_OPERATOR_CLEAR);
    cairo_rectangle(cr_, r.origin.x, r.origin.y, r.size.width, r.size.height);
    cairo_fill(cr_);
    cairo_restore(cr_);
}

// ---- clipping ----

void Context::clip(FillRule rule) {
    // Under a singular transform, the path is discarded and the clip is left unchanged.
    if (gs_.singularCTM) {
        cairo_new_path(cr_);
        return;
    }
    cairo_set_fill_rule(cr_, rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD
                                                       : CAIRO_FILL_RULE_WINDING);
    cairo_clip(cr_);  // an empty path clips everything away
}

void Context::clipToRect(const Rect& r) {
    PathKeeper keep(cr_);
    // A null or non-finite rect leaves the path empty, so the clip below removes everything.
    if (!r.isNull() && finiteRect(r))
        cairo_rectangle(cr_, r.origin.x, r.origin.y, r.size.width, r.size.height);
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
    cairo_clip(cr_);
}

void Context::clipToRects(const std::vector<Rect>& rects) {
    PathKeeper keep(cr_);
    for (const Rect& r : rects)
        if (!r.isNull() && finiteRect(r))
            cairo_rectangle(cr_, r.origin.x, r.origin.y, r.size.width, r.size.height);
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
    cairo_clip(cr_);
}

void Context::clipToMask(const Rect& r, const Image& mask) {
    // Rasterises the mask image at device size under the current matrix, mapped with y mirrored
    // and edges padded. Images without alpha mask by luminance. The result narrows gs_.mask rather
    // than cairo's clip, so restore() undoes it.
    if (!canDraw()) return;
    Rect s = r.standardized();
    if (s.isEmpty() || !finiteRect(s)) {
        // An empty or non-finite rect clips everything away.
        clipToRect(Rect(0, 0, 0, 0));
        return;
    }
    cairo_surface_t* m = cairo_image_surface_create(CAIRO_FORMAT_A8, pixelWidth_, pixelHeight_);
    if (cairo_surface_status(m) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(m);
        return;
    }
    cairo_t* c = cairo_create(m);
    cairo_matrix_t ctm;
    cairo_get_matrix(cr_, &ctm);
    cairo_set_matrix(c, &ctm);
    cairo_surface_t* src = mask.hasAlpha() ? mask.createSurface() : luminanceSurface(mask);
    cairo_pattern_t* p = cairo_pattern_create_for_surface(src);
    cairo_matrix_t pm = imageMatrix(mask.pixelWidth(), mask.pixelHeight(), s, false);
    cairo_pattern_set_matrix(p, &pm);
    cairo_pattern_set_filter(p, detail::cairoFilter(gs_.quality));
    cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
    cairo_set_source(c, p);
    // Only the rect is filled, so coverage outside it stays 0.
    cairo_rectangle(c, s.origin.x, s.origin.y, s.size.width, s.size.height);
    cairo_fill(c);
    if (gs_.mask) {
        // Masks nest: the new one only narrows the old.
        cairo_identity_matrix(c);
        cairo_set_operator(c, CAIRO_OPERATOR_DEST_IN);
        cairo_set_source_surface(c, gs_.mask->surface, 0, 0);
        cairo_paint(c);
    }
    cairo_destroy(c);
    cairo_pattern_destroy(p);
    cairo_surface_destroy(src);
    gs_.mask = std::make_shared<const Mask>(m);
}

Rect Context::clipBoundingBox() const {
    double x1, y1, x2, y2;
    // Reports cairo's clip in user space; a mask set by clipToMask is not included.
    cairo_clip_extents(cr_, &x1, &y1, &x2, &y2);
    return Rect(x1, y1, x2 - x1, y2 - y1);
}

// ---- gradients ----

namespace {

cairo_pattern_t* withStops(cairo_pattern_t* p, const Gradient& g, unsigned options) {
    // Stop colours carry only their own alpha; the state alpha is applied later by
    // paint_with_alpha.
    for (const Gradient::Stop& s : g.stops)
        cairo_pattern_add_color_stop_rgba(p, s.location, s.color.red, s.color.green, s.color.blue,
                                          s.color.alpha);
    // Either extend option pads both ends, and the draw functions then clip away the side not
    // asked for.
    bool extend = options & (kGradientDrawsBeforeStartLocation | kGradientDrawsAfterEndLocation);
    cairo_pattern_set_extend(p, extend ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_NONE);
    return p;
}

// A length that reaches past everything visible from the given points.
double farDistance(cairo_t* cr, std::initializer_list<Point> points) {
    double x1, y1, x2, y2;
    cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
    // Adds the clip's diagonal and the magnitudes of the clip corners and given points, doubles
    // the sum and adds 1. The result is capped at 1e7.
    double far = std::hypot(x2 - x1, y2 - y1) + std::fabs(x1) + std::fabs(y1) + std::fabs(x2) +
                 std::fabs(y2);
    for (const Point& p : points) far += std::fabs(p.x) + std::fabs(p.y);
    return std::min(far * 2 + 1, 1e7);
}

}  // namespace

void Context::drawLinearGradient(const Gradient& g, Point start, Point end, unsigned options) {
    // Does nothing without stops, under a singular transform, or with non-finite points.
    if (!canDraw() || g.stops.empty() || !finite(start.x, start.y, end.x, end.y)) return;
    cairo_pattern_t* p = withStops(cairo_pattern_create_linear(start.x, start.y, end.x, end.y), g, options);
    bool before = options & kGradientDrawsBeforeStartLocation;
    bool after = options & kGradientDrawsAfterEndLocation;
    PathKeeper keep(cr_);
    composite([&] {
        cairo_save(cr_);
        double dx = end.x - start.x, dy = end.y - start.y, len = std::hypot(dx, dy);
        // With both options or neither, PAD or NONE already gives the right result. When start
        // equals end, len is 0 and no clip is added.
        if (before != after && len > 0) {
            // Padding goes both ways in cairo; cut away the side that must stay unpainted.
            double ux = dx / len, uy = dy / len, nx = -uy, ny = ux;
            double far = farDistance(cr_, {start, end});
            // Builds a rectangle far wider and longer than anything visible, bounded by the line
            // through base perpendicular to the gradient. It extends back past end for
            // before-only, or forward past start for after-only.
            Point base = before ? end : start;
            double dir = before ? -1 : 1;
            cairo_move_to(cr_, base.x + nx * far, base.y + ny * far);
            cairo_line_to(cr_, base.x - nx * far, base.y - ny * far);
            cairo_line_to(cr_, base.x - nx * far + dir * ux * far, base.y - ny * far + dir * uy * far);
            cairo_line_to(cr_, base.x + nx * far + dir * ux * far, base.y + ny * far + dir * uy * far);
            cairo_close_path(cr_);
            cairo_clip(cr_);
        }
        cairo_set_source(cr_, p);
        cairo_paint_with_alpha(cr_, gs_.alpha);
        cairo_restore(cr_);
    });
    cairo_pattern_destroy(p);
}

void Context::drawRadialGradient(const Gradient& g, Point c0, double r0, Point c1, double r1,
                                 unsigned options) {
    // Negative or non-finite radii and centres draw nothing.
    if (!canDraw() || g.stops.empty() || !finite(c0.x, c0.y, r0, c1.x, c1.y, r1) || r0 < 0 ||
        r1 < 0)
        return;
    cairo_pattern_t* p = withStops(cairo_pattern_create_radial(c0.x, c0.y, r0, c1.x, c1.y, r1), g, options);
    bool before = options & kGradientDrawsBeforeStartLocation;
    bool after = options & kGradientDrawsAfterEndLocation;
    PathKeeper keep(cr_);
    composite([&] {
        cairo_save(cr_);
        if (before && !after) {
            // Everything up to the end circle, but not beyond it.
            cairo_new_sub_path(cr_);
            cairo_arc(cr_, c1.x, c1.y, r1, 0, 2 * M_PI);
            cairo_clip(cr_);
        } else if (after && !before) {
            // Everything outside the start circle.
            double far = farDistance(cr_, {c0, c1});
            cairo_rectangle(cr_, -far, -far, 2 * far, 2 * far);
            cairo_new_sub_path(cr_);
            cairo_arc(cr_, c0.x, c0.y, r0, 0, 2 * M_PI);
            cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_EVEN_ODD);
            cairo_clip(cr_);
        }
        cairo_set_source(cr_, p);
        cairo_paint_with_alpha(cr_, gs_.alpha);
        cairo_restore(cr_);
    });
    cairo_pattern_destroy(p);
}

// ---- images ----

bool Context::userSpaceFlipped() const {
    // True when user-space y runs down the bitmap, as in views.
    return userToDevice().d > 0;
}

// A cairo surface is made from the image on every draw and destroyed at the end.
void Context::drawImageImpl(const Image& image, const Rect& r, bool topAtMinY) {
    Rect s = r.standardized();
    if (!canDraw() || s.isEmpty() || !finiteRect(s)) return;
    cairo_surface_t* surf = image.createSurface();
    cairo_pattern_t* p = cairo_pattern_create_for_surface(surf);
    cairo_matrix_t m = imageMatrix(image.pixelWidth(), image.pixelHeight(), s, topAtMinY);
    cairo_pattern_set_matrix(p, &m);
    cairo_pattern_set_filter(p, detail::cairoFilter(gs_.quality));
    cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
    PathKeeper keep(cr_);
    composite([&] {
        cairo_save(cr_);
        cairo_set_source(cr_, p);
        cairo_rectangle(cr_, s.origin.x, s.origin.y, s.size.width, s.size.height);
        // cairo_fill cannot take an alpha, so a partial alpha clips to the rect and paints with
        // that alpha instead.
        if (gs_.alpha >= 1) {
            cairo_fill(cr_);
        } else {
            cairo_clip(cr_);
            cairo_paint_with_alpha(cr_, gs_.alpha);
        }
        cairo_restore(cr_);
    });
    cairo_pattern_destroy(p);
    cairo_surface_destroy(surf);
}

void Context::drawImage(const Image& image, const Rect& r) { drawImageImpl(image, r, false); }

void Context::drawImageUpright(const Image& image, const Rect& r) {
    // In a space where y runs down, the image's top row goes at minY, so it is shown upright.
    drawImageImpl(image, r, userSpaceFlipped());
}

// ---- text ----

namespace {

// Runs draw in a user space where y runs down the bitmap and `top` is the visual top edge of
// the band [minY, maxY], so text comes out upright whichever way the caller's space points.
void withDownwardY(cairo_t* cr, bool flip, double minY, double maxY,
                   const std::function<void()>& draw) {
    // The flip maps y to minY + maxY - y, swapping the band's edges, so in the band 10..30, y 10
    // maps to 30.
    cairo_save(cr);
    if (flip) {
        cairo_translate(cr, 0, minY + maxY);
        cairo_scale(cr, 1, -1);
    }
    draw();
    cairo_restore(cr);
}

}  // namespace

Size Context::drawText(const std::string& text, const Rect& r, const Font& font, LineBreakMode mode,
                       TextAlignment alignment) {
    Rect s = r.standardized();
    if (!canDraw() || text.empty() || s.isNull() || !finiteRect(s)) return Size();
    detail::LayoutRequest req;
    // A zero width or height becomes 1e-3 so the layout still gets a positive box.
    req.width = s.size.width > 0 ? s.size.width : 1e-3;
    req.maxHeight = s.size.height > 0 ? s.size.height : 1e-3;
    req.mode = mode;
    req.alignment = alignment;
    Size drawn;
    PathKeeper keep(cr_);
    withDownwardY(cr_, !userSpaceFlipped(), s.minY(), s.maxY(), [&] {
        PangoLayout* layout = detail::makeLayout(cr_, text, font, req);
        detail::LayoutFit fit = detail::fitLayout(layout, req);
        drawn = Size(std::min(fit.width, s.size.width), fit.height);
        composite([&] {
            cairo_save(cr_);
            if (!fit.allLines) {
                // When fitLayout reports that not all lines fit, only the top fit.height of the
                // rect is kept. The clip is widened by 1e4 each side so glyphs hanging past the
                // rect edges are kept.
                cairo_rectangle(cr_, s.minX() - 1e4, s.minY(), s.size.width + 2e4, fit.height);
                cairo_clip(cr_);
            }
            setSourceColor(gs_.fill);
            cairo_move_to(cr_, s.minX(), s.minY());
            pango_cairo_show_layout(cr_, layout);
            cairo_restore(cr_);
        });
        // The layout is released inside the flip, once the composite that draws it has finished.
        g_object_unref(layout);
    });
    // Rounds up with a small tolerance, so a width of 12 plus rounding noise stays 12 rather than
    // becoming 13.
    return Size(std::ceil(drawn.width - 1e-9), std::ceil(drawn.height - 1e-9));
}

Size Context::drawText(const std::string& text, Point p, const Font& font, double maxWidth,
                       LineBreakMode mode) {
    if (!canDraw() || text.empty() || !finite(p.x, p.y)) return Size();
    detail::LayoutRequest req;
    req.width = maxWidth;
    req.mode = mode;
    req.singleLine = true;
    Size drawn;
    PathKeeper keep(cr_);
    bool flip = !userSpaceFlipped();
    // In y-up space the point is still the visual top-left: the line hangs below it.
    withDownwardY(cr_, flip, p.y, p.y, [&] {
        PangoLayout* layout = detail::makeLayout(cr_, text, font, req);
        detail::LayoutFit fit = detail::fitLayout(layout, req);
        // A non-positive or non-finite maxWidth means no cap. When the text is wider than the cap,
        // it is clipped to maxWidth and that width is reported.
        bool capped = maxWidth > 0 && std::isfinite(maxWidth) && fit.width > maxWidth;
        drawn = Size(capped ? maxWidth : fit.width, fit.height);
        composite([&] {
            cairo_save(cr_);
            if (capped) {
                cairo_rectangle(cr_, p.x, p.y - 1e4, maxWidth, 2e4);
                cairo_clip(cr_);
            }
            setSourceColor(gs_.fill);
            cairo_move_to(cr_, p.x, p.y);
            pango_cairo_show_layout(cr_, layout);
            cairo_restore(cr_);
        });
        g_object_unref(layout);
    });
    return Size(std::ceil(drawn.width - 1e-9), std::ceil(drawn.height - 1e-9));
}

}  // namespace gfx
