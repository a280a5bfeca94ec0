#include "ui/Compositor.h"

#include <cairo.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#include "gfx/PixelBuffer.h"
#include "ui/Screen.h"
#include "ui/View.h"
#include "ui/detail/Animator.h"
#include "ui/detail/LayerCache.h"

namespace ui {

namespace detail {

SurfaceRef& SurfaceRef::operator=(SurfaceRef&& o) noexcept {
    if (this != &o) {
        reset(o.s_);
        o.s_ = nullptr;
    }
    return *this;
}

void SurfaceRef::reset(cairo_surface_t* s) {
    if (s_) cairo_surface_destroy(s_);
    s_ = s;
}

}  // namespace detail

namespace {
std::atomic<std::uint64_t> gChangeGeneration{1};
bool gDraftShown = false;  // the last frame drew a layer in motion the quick way
std::atomic<bool> gDraftWhileScaling{false};
}  // namespace

using gfx::AffineTransform;
using gfx::Point;
using gfx::Rect;
using gfx::Transform3D;

namespace {

// A plane-to-plane projective map for row vectors: [x y 1] * m.
struct H3 {
    double m[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
};

H3 mul(const H3& a, const H3& b) {
    H3 r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double s = 0;
            for (int k = 0; k < 3; ++k) s += a.m[i][k] * b.m[k][j];
            r.m[i][j] = s;
        }
    return r;
}

// A layer's points lie in its z = 0 plane and the result is seen flat (as the platform
// flattens each layer into its superlayer), so z drops out of both ends.
H3 flatten(const Transform3D& t) {
    H3 h;
    h.m[0][0] = t.m11, h.m[0][1] = t.m12, h.m[0][2] = t.m14;
    h.m[1][0] = t.m21, h.m[1][1] = t.m22, h.m[1][2] = t.m24;
    h.m[2][0] = t.m41, h.m[2][1] = t.m42, h.m[2][2] = t.m44;
    return h;
}

H3 fromAffine(const AffineTransform& a) {
    H3 h;
    h.m[0][0] = a.a, h.m[0][1] = a.b, h.m[0][2] = 0;
    h.m[1][0] = a.c, h.m[1][1] = a.d, h.m[1][2] = 0;
    h.m[2][0] = a.tx, h.m[2][1] = a.ty, h.m[2][2] = 1;
    return h;
}

double det(const H3& h) {
    const auto& m = h.m;
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
           m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

bool inverse(const H3& h, H3* out) {
    double d = det(h);
    if (!(std::fabs(d) > 1e-300) || !std::isfinite(d)) return false;
    const auto& m = h.m;
    auto& r = out->m;
    r[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) / d;
    r[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / d;
    r[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / d;
    r[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) / d;
    r[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / d;
    r[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / d;
    r[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) / d;
    r[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / d;
    r[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / d;
    return true;
}

bool isAffine(const H3& h) {
    double scale = std::fabs(h.m[2][2]);
    return scale > 0 && std::fabs(h.m[0][2]) <= 1e-12 * scale && std::fabs(h.m[1][2]) <= 1e-12 * scale;
}

AffineTransform toAffine(const H3& h) {
    double w = h.m[2][2];
    return AffineTransform(h.m[0][0] / w, h.m[0][1] / w, h.m[1][0] / w, h.m[1][1] / w, h.m[2][0] / w,
                           h.m[2][1] / w);
}

struct Projected {
    double x, y, w;
};
Projected apply(const H3& h, double x, double y) {
    return {x * h.m[0][0] + y * h.m[1][0] + h.m[2][0], x * h.m[0][1] + y * h.m[1][1] + h.m[2][1],
            x * h.m[0][2] + y * h.m[1][2] + h.m[2][2]};
}

struct Covers;

struct Target {
    cairo_t* cr;
    int width, height;  // pixels of the surface
    double scale;       // pixels per point, for shadow sizes
    double now;
    bool committed = false;  // draw the committed look instead of the presentation
    const Covers* covers = nullptr;  // what later layers paint opaque, on the screen's target
};

// Whole device pixels, [x0, x1) x [y0, y1).
struct Box {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
    bool meets(const Box& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
    Box meet(const Box& o) const {
        return {std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
    }
};

// The areas a frame paints opaque, in the order it paints them: a layer's background and
// contents under a page drawn over them whole (a page sliding away over the one coming in) are
// painted only where they still show. Each area is whole pixels that its step sets outright.
struct Covers {
    // Paint steps: a layer's background is step 2i, its contents 2i + 1, i in drawing order.
    std::unordered_map<const Layer*, int> step;
    std::vector<std::pair<int, Box>> opaque;  // in order of their steps
    // False when drawing would run display, whose app code may change what covers what.
    bool steady = true;
};

const std::vector<std::shared_ptr<Layer>>& sublayersOf(const Layer& layer, bool committed) {
    return committed ? layer.committedSublayers() : layer.sublayers();
}

void setMatrix(cairo_t* cr, const AffineTransform& t) {
    cairo_matrix_t m;
    cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
    cairo_set_matrix(cr, &m);
}

void roundedRectPath(cairo_t* cr, const Rect& r, double radius) {
    radius = std::min({radius, r.size.width / 2, r.size.height / 2});
    if (!(radius > 0)) {
        cairo_rectangle(cr, r.origin.x, r.origin.y, r.size.width, r.size.height);
        return;
    }
    double x0 = r.minX(), y0 = r.minY(), x1 = r.maxX(), y1 = r.maxY();
    cairo_new_sub_path(cr);
    cairo_arc(cr, x1 - radius, y0 + radius, radius, -M_PI / 2, 0);
    cairo_arc(cr, x1 - radius, y1 - radius, radius, 0, M_PI / 2);
    cairo_arc(cr, x0 + radius, y1 - radius, radius, M_PI / 2, M_PI);
    cairo_arc(cr, x0 + radius, y0 + radius, radius, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

void setColor(cairo_t* cr, const gfx::Color& c, double opacity) {
    cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha * opacity);
}

// Draws an image so that it covers `dst` (points of the current user space).
void paintImage(cairo_t* cr, const gfx::Image& img, const Rect& dst, double alpha,
                cairo_filter_t filter = CAIRO_FILTER_GOOD) {
    if (dst.isEmpty() || !(alpha > 0)) return;
    cairo_surface_t* surf = img.createSurface();
    if (!surf) return;
    cairo_pattern_t* p = cairo_pattern_create_for_surface(surf);
    cairo_matrix_t m;
    cairo_matrix_init_scale(&m, img.pixelWidth() / dst.size.width, img.pixelHeight() / dst.size.height);
    cairo_matrix_translate(&m, -dst.origin.x, -dst.origin.y);
    cairo_pattern_set_matrix(p, &m);
    cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(p, filter);
    cairo_save(cr);
    cairo_set_source(cr, p);
    cairo_rectangle(cr, dst.origin.x, dst.origin.y, dst.size.width, dst.size.height);
    cairo_clip(cr);
    cairo_paint_with_alpha(cr, alpha);
    cairo_restore(cr);
    cairo_pattern_destroy(p);
    cairo_surface_destroy(surf);
}

void scaleSmoothly(const gfx::Image& img, cairo_surface_t* scaled, bool inBands = true);

// An ARGB32 surface whose pixels are not cleared (the caller paints every one), from
// gfx::PixelBuffer: a large one is mapped on its own and goes back to the system once let go,
// where the heap would keep a page's worth of free memory after it.
cairo_surface_t* createUnclearedSurface(int w, int h) {
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, w);
    if (w <= 0 || h <= 0 || stride <= 0) return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    auto* pixels = new gfx::PixelBuffer(std::size_t(stride) * std::size_t(h));
    if (!*pixels) {
        delete pixels;
        return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    }
    cairo_surface_t* s = cairo_image_surface_create_for_data(pixels->data(), CAIRO_FORMAT_ARGB32, w, h, stride);
    static const cairo_user_data_key_t kPixelsKey{};
    if (cairo_surface_set_user_data(s, &kPixelsKey, pixels,
                                    [](void* p) { delete static_cast<gfx::PixelBuffer*>(p); }) != CAIRO_STATUS_SUCCESS)
        delete pixels;  // only on an error surface, which never touches them
    return s;
}

// Images scaled to the pixels they cover, shared by the layers that show the same image at the
// same size: a page shown in a spread is scaled once, and the layer that turns it away takes the
// copy the page's own view made. The most recently used copies are kept, up to a bound on their
// bytes; a copy whose image is gone is dropped. Copies asked for ahead are made one at a time on
// a thread of their own, which shares the list under the lock.
class SharedScaledImages {
public:
    // A new reference to the copy of `image` at w x h pixels, or null.
    cairo_surface_t* find(const gfx::ImagePtr& image, int w, int h) {
        std::lock_guard<std::mutex> lock(mutex_);
        return findLocked(image, w, h);
    }
    // Keeps `scaled` as the copy of `image` at w x h, unless one was kept meanwhile (a copy
    // made ahead and one a frame made while it was on its way): a new reference to the copy
    // kept, which the caller draws from, so that an image has one copy at a size.
    cairo_surface_t* keep(const gfx::ImagePtr& image, int w, int h, cairo_surface_t* scaled) {
        std::lock_guard<std::mutex> lock(mutex_);
        return keepLocked(image, w, h, scaled);
    }
    // The bytes of the copies kept of the image.
    std::size_t bytesOf(const gfx::ImagePtr& image) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::size_t bytes = 0;
        for (const Entry& e : entries_)
            if (e.image.lock() == image) bytes += std::size_t(e.width) * std::size_t(e.height) * 4;
        return bytes;
    }
    // Lets go of the copies whose images are gone.
    void dropGone() {
        std::lock_guard<std::mutex> lock(mutex_);
        dropGoneLocked();
    }
    // The copy made ahead, unless there is one or it is on its way.
    void prepare(const gfx::ImagePtr& image, int w, int h) {
        std::lock_guard<std::mutex> lock(mutex_);
        dropGoneLocked();
        if (hasLocked(image, w, h)) return;
        for (const Job& j : jobs_)
            if (j.width == w && j.height == h && j.image.lock() == image) return;
        jobs_.push_back({image, w, h});
        ++asked_;
        if (!worker_) {
            worker_ = true;
            std::thread([this] { work(); }).detach();
        }
        wake_.notify_one();
    }

    // Until the copies asked for so far are made (or found needless), at most `seconds`.
    bool waitForPrepared(double seconds) {
        std::unique_lock<std::mutex> lock(mutex_);
        const std::uint64_t target = asked_;
        return done_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return finished_ >= target; });
    }

private:
    static constexpr std::size_t kMaxBytes = 48u << 20;
    struct Entry {
        std::weak_ptr<const gfx::Image> image;
        int width = 0, height = 0;
        detail::SurfaceRef surface;
    };
    struct Job {
        std::weak_ptr<const gfx::Image> image;
        int width = 0, height = 0;
    };
    bool hasLocked(const gfx::ImagePtr& image, int w, int h) const {
        return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) {
            return e.width == w && e.height == h && e.image.lock() == image;
        });
    }
    void dropGoneLocked() {
        std::erase_if(entries_, [](const Entry& e) { return e.image.expired(); });
    }
    // find, the copy becoming the most recently used.
    cairo_surface_t* findLocked(const gfx::ImagePtr& image, int w, int h) {
        dropGoneLocked();
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (it->width != w || it->height != h || it->image.lock() != image) continue;
            Entry used = std::move(*it);
            entries_.erase(it);
            entries_.insert(entries_.begin(), std::move(used));
            return cairo_surface_reference(entries_.front().surface.get());
        }
        return nullptr;
    }
    cairo_surface_t* keepLocked(const gfx::ImagePtr& image, int w, int h, cairo_surface_t* scaled) {
        if (cairo_surface_t* kept = findLocked(image, w, h)) return kept;
        Entry e;
        e.image = image;
        e.width = w;
        e.height = h;
        e.surface.reset(cairo_surface_reference(scaled));
        entries_.insert(entries_.begin(), std::move(e));
        std::size_t bytes = 0;
        for (auto it = entries_.begin(); it != entries_.end();) {
            const std::size_t size = std::size_t(it->width) * std::size_t(it->height) * 4;
            if (bytes + size > kMaxBytes) {
                it = entries_.erase(it);
            } else {
                bytes += size;
                ++it;
            }
        }
        return cairo_surface_reference(scaled);
    }
    // The worker lives as long as the program; it holds an image only while scaling it, and
    // leaves the band workers to the frames.
    void work() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return !jobs_.empty(); });
            Job job = std::move(jobs_.front());
            jobs_.erase(jobs_.begin());
            gfx::ImagePtr image = job.image.lock();
            // Gone, or shown meanwhile by a frame that made the copy itself.
            if (!image || hasLocked(image, job.width, job.height)) {
                ++finished_;
                done_.notify_all();
                continue;
            }
            lock.unlock();
            cairo_surface_t* scaled = createUnclearedSurface(job.width, job.height);
            const bool made = cairo_surface_status(scaled) == CAIRO_STATUS_SUCCESS;
            if (made) scaleSmoothly(*image, scaled, false);
            lock.lock();
            if (made) cairo_surface_destroy(keepLocked(image, job.width, job.height, scaled));
            lock.unlock();
            cairo_surface_destroy(scaled);
            image.reset();
            lock.lock();
            ++finished_;
            done_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::vector<Entry> entries_;
    std::vector<Job> jobs_;
    std::uint64_t asked_ = 0, finished_ = 0;
    bool worker_ = false;
};

SharedScaledImages& sharedScaled() {
    static SharedScaledImages* shared = new SharedScaledImages;  // outlives every layer
    return *shared;
}

}  // namespace

// A layer that lets go of an image may have held it last: the copies of images gone go too,
// rather than stay until the next copy is asked for (a book closed would leave its pages'
// copies behind).
detail::LayerCache::Scaled::~Scaled() {
    source.reset();
    sharedScaled().dropGone();
}

namespace {

// paintImage for a layer's contents, keeping the image scaled to the pixels it covers when the
// map only scales and moves: a large image shown small is then scaled once, not every frame.
// Not `shown` (covered whole): nothing is painted, but a copy the frame would have the thread
// make is asked for all the same, for the frames that show it. `lookUp` false: the shared copies
// are not looked at, so a layer painted box by box is drafted or smooth in every box alike.
void paintContents(cairo_t* cr, int targetWidth, int targetHeight, detail::LayerCache::Scaled* cache,
                   const gfx::ImagePtr& img, const Rect& dst, double alpha, bool shown = true,
                   bool lookUp = true) {
    if (dst.isEmpty() || !(alpha > 0)) return;
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    const double dw = m.xx * dst.size.width, dh = m.yy * dst.size.height;
    const double x0 = m.xx * dst.origin.x + m.x0, y0 = m.yy * dst.origin.y + m.y0;
    const double w = std::round(dw), h = std::round(dh);
    const bool scalesOnly = cache && m.xy == 0 && m.yx == 0 && m.xx > 0 && m.yy > 0;
    // Drawn at its own size, or larger than the screen could show: no copy is worth keeping.
    if (!scalesOnly || !(w >= 1 && h >= 1) || (w == img->pixelWidth() && h == img->pixelHeight()) ||
        w * h > 2.0 * targetWidth * targetHeight || !std::isfinite(x0) || !std::isfinite(y0)) {
        if (shown) paintImage(cr, *img, dst, alpha);
        return;
    }
    const int iw = int(w), ih = int(h);
    if (lookUp && (cache->source != img || cache->width != iw || cache->height != ih || !cache->surface)) {
        if (cairo_surface_t* made = sharedScaled().find(img, iw, ih)) {
            cache->surface.reset(made);
            cache->source = img;
            cache->width = iw;
            cache->height = ih;
        }
    }
    // A large image arriving just in time (a page turned to at once) would hold the frame while
    // it is scaled: the frame shows it sampled the quick way and the copy comes from the thread.
    constexpr double kDraftPixels = 1 << 20;
    if ((cache->source != img || cache->width != iw || cache->height != ih || !cache->surface) &&
        gDraftWhileScaling.load(std::memory_order_relaxed) &&
        std::max(w * h, double(img->pixelWidth()) * img->pixelHeight()) >= kDraftPixels) {
        sharedScaled().prepare(img, iw, ih);
        if (!shown) return;
        paintImage(cr, *img, dst, alpha, CAIRO_FILTER_BILINEAR);
        gDraftShown = true;
        return;
    }
    if (!shown) return;
    if (cache->source != img || cache->width != iw || cache->height != ih || !cache->surface) {
        cairo_surface_t* scaled = createUnclearedSurface(iw, ih);
        if (cairo_surface_status(scaled) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(scaled);
            paintImage(cr, *img, dst, alpha);
            return;
        }
        scaleSmoothly(*img, scaled);
        cache->surface.reset(sharedScaled().keep(img, iw, ih, scaled));
        cairo_surface_destroy(scaled);
        cache->source = img;
        cache->width = iw;
        cache->height = ih;
    }
    const bool exact = x0 == std::round(x0) && y0 == std::round(y0) && dw == w && dh == h;
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_translate(cr, x0, y0);
    cairo_scale(cr, dw / w, dh / h);
    cairo_set_source_surface(cr, cache->surface.get(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), exact ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_BILINEAR);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_rectangle(cr, 0, 0, w, h);
    cairo_clip(cr);
    cairo_paint_with_alpha(cr, alpha);
    cairo_restore(cr);
}

Rect contentsRect(const Rect& b, gfx::Size img, ContentsGravity g) {
    double iw = img.width, ih = img.height;
    switch (g) {
        case ContentsGravity::Resize: return b;
        case ContentsGravity::ResizeAspect:
        case ContentsGravity::ResizeAspectFill: {
            if (!(iw > 0 && ih > 0)) return b;
            double sx = b.size.width / iw, sy = b.size.height / ih;
            double s = g == ContentsGravity::ResizeAspect ? std::min(sx, sy) : std::max(sx, sy);
            return Rect(b.midX() - iw * s / 2, b.midY() - ih * s / 2, iw * s, ih * s);
        }
        default: break;
    }
    double x = b.midX() - iw / 2, y = b.midY() - ih / 2;
    switch (g) {
        case ContentsGravity::Left:
        case ContentsGravity::TopLeft:
        case ContentsGravity::BottomLeft: x = b.minX(); break;
        case ContentsGravity::Right:
        case ContentsGravity::TopRight:
        case ContentsGravity::BottomRight: x = b.maxX() - iw; break;
        default: break;
    }
    switch (g) {
        case ContentsGravity::Top:
        case ContentsGravity::TopLeft:
        case ContentsGravity::TopRight: y = b.minY(); break;
        case ContentsGravity::Bottom:
        case ContentsGravity::BottomLeft:
        case ContentsGravity::BottomRight: y = b.maxY() - ih; break;
        default: break;
    }
    return Rect(x, y, iw, ih);
}

// The area a layer's drawing covers in its own coordinates: its bounds, plus its sublayers'
// frames unless it clips to the bounds.
Rect coveredRect(const Layer& layer, const LayerState& s, bool committed) {
    Rect r = s.bounds;
    if (s.masksToBounds) return r;
    for (const auto& sub : sublayersOf(layer, committed)) {
        const LayerState& ss = committed ? sub->committedState() : sub->modelState();
        if (ss.hidden) continue;
        Rect f = ss.toSuperlayer().affine().apply(ss.bounds);
        if (!s.sublayerTransform.isIdentity())
            f = s.sublayerTransformAboutAnchor().affine().apply(f);
        if (!f.isEmpty()) r = r.unionWith(f);
    }
    return r;
}

const Layer::AnimationEntry* activeTransition(const Layer& layer, double now, double* progress) {
    for (const auto& e : layer.animationEntries()) {
        if (!dynamic_cast<const Transition*>(e.animation.get())) continue;
        double elapsed = now - e.begin;
        auto p = e.animation->progressAt(elapsed);
        if (!p) {
            if (elapsed < 0) p = 0;  // waiting for its delay: the old look stays
            else continue;
        }
        *progress = *p;
        return &e;
    }
    return nullptr;
}

void drawTree(const Target& t, Layer& layer, const H3& parentToDevice, const Transform3D& parentSub,
              double inheritedOpacity);

// Geometry that cairo can take: a non-finite value would put the whole frame's cairo context
// into its error state, so such a layer (with its sublayers) is left out.
bool drawable(const LayerState& s) {
    auto ok = [](double v) { return std::isfinite(v) && std::fabs(v) < 1e7; };
    const Rect& b = s.bounds;
    if (!ok(b.origin.x) || !ok(b.origin.y) || !ok(b.size.width) || !ok(b.size.height)) return false;
    if (!ok(s.position.x) || !ok(s.position.y) || !ok(s.anchorPoint.x) || !ok(s.anchorPoint.y) || !ok(s.zPosition))
        return false;
    for (const Transform3D* t : {&s.transform, &s.sublayerTransform}) {
        const double* m = &t->m11;
        for (int i = 0; i < 16; ++i)
            if (!std::isfinite(m[i])) return false;
    }
    return ok(s.borderWidth) && ok(s.cornerRadius) && ok(s.shadowRadius) && ok(s.shadowOffset.width) &&
           ok(s.shadowOffset.height) && std::isfinite(s.opacity) && std::isfinite(s.shadowOpacity);
}

// Device pixel coordinates as integers, kept to a range that converts safely.
int clampPixel(double v) { return int(std::clamp(v, -1e6, 1e6)); }
void drawBody(const Target& t, Layer& layer, const LayerState& s, const H3& toDevice,
              double opacity, bool withTransition);
struct Offscreen {
    cairo_surface_t* surface = nullptr;
    Rect rect;         // bounds coordinates covered
    double factor = 1;  // pixels per point
    ~Offscreen() {
        if (surface) cairo_surface_destroy(surface);
    }
};
bool renderOffscreen(Layer& layer, const LayerState& s, double scale, double now, bool withTransition,
                     bool committed, Offscreen* out);

// Box blur of an A8 surface in place, three passes each way (close to a Gaussian). The passes
// down the columns run over whole rows at a time, for the memory's sake.
void blurA8(cairo_surface_t* a8, int radius) {
    if (radius < 1) return;
    cairo_surface_flush(a8);
    const int w = cairo_image_surface_get_width(a8), h = cairo_image_surface_get_height(a8);
    const int stride = cairo_image_surface_get_stride(a8);
    unsigned char* d = cairo_image_surface_get_data(a8);
    if (!d || w <= 0 || h <= 0) return;
    const int win = 2 * radius + 1;
    // sum / win without a division: exact for sums below 2^32 / win.
    const std::uint64_t inverse = ((std::uint64_t(1) << 32) + std::uint64_t(win) - 1) / std::uint64_t(win);
    auto divide = [&](std::uint32_t sum) { return (unsigned char)((std::uint64_t(sum) * inverse) >> 32); };
    std::vector<unsigned char> line(static_cast<std::size_t>(w));
    auto across = [&](unsigned char* row) {
        std::memcpy(line.data(), row, std::size_t(w));
        std::uint32_t sum = 0;
        for (int i = 0; i <= radius && i < w; ++i) sum += line[std::size_t(i)];
        for (int i = 0; i < w; ++i) {
            row[i] = divide(sum);
            int out = i - radius, in = i + radius + 1;
            if (out >= 0) sum -= line[std::size_t(out)];
            if (in < w) sum += line[std::size_t(in)];
        }
    };
    std::vector<unsigned char> src(std::size_t(w) * std::size_t(h));
    std::vector<std::uint32_t> sums(static_cast<std::size_t>(w));
    auto down = [&] {
        for (int y = 0; y < h; ++y) std::memcpy(&src[std::size_t(y) * w], d + std::size_t(y) * stride, std::size_t(w));
        std::fill(sums.begin(), sums.end(), 0u);
        for (int y = 0; y <= radius && y < h; ++y) {
            const unsigned char* r = &src[std::size_t(y) * w];
            for (int x = 0; x < w; ++x) sums[std::size_t(x)] += r[x];
        }
        for (int y = 0; y < h; ++y) {
            unsigned char* row = d + std::size_t(y) * stride;
            for (int x = 0; x < w; ++x) row[x] = divide(sums[std::size_t(x)]);
            int out = y - radius, in = y + radius + 1;
            if (out >= 0) {
                const unsigned char* r = &src[std::size_t(out) * w];
                for (int x = 0; x < w; ++x) sums[std::size_t(x)] -= r[x];
            }
            if (in < h) {
                const unsigned char* r = &src[std::size_t(in) * w];
                for (int x = 0; x < w; ++x) sums[std::size_t(x)] += r[x];
            }
        }
    };
    for (int k = 0; k < 3; ++k) {
        for (int y = 0; y < h; ++y) across(d + std::size_t(y) * stride);
        down();
    }
    cairo_surface_mark_dirty(a8);
}

// Whether a layer's own drawing stays as it is while its content generation does: nothing in
// its tree animates, except its own placement.
bool drawingIsSteady(const Layer& layer, bool root) {
    for (const auto& e : layer.animationEntries()) {
        if (!root) return false;
        auto* basic = dynamic_cast<const BasicAnimation*>(e.animation.get());
        if (!basic || !isPlacementKeyPath(basic->keyPath)) return false;
    }
    for (const auto& sub : layer.sublayers())
        if (!drawingIsSteady(*sub, false)) return false;
    return true;
}

void displayAll(Layer& layer);

// The shadow is the layer's alpha, blurred and offset, under the layer. Only the part that can
// reach the target is made (the layer's device box within the target, widened by the blur),
// and it is kept for the next frames while the layer's drawing and its map (up to whole pixels)
// stay the same.
void drawWithShadow(const Target& t, Layer& layer, const LayerState& s, const H3& toDevice, double opacity) {
    const AffineTransform a = toAffine(toDevice);
    const int radius = int(std::lround(std::clamp(s.shadowRadius * t.scale / 2, 0.0, 256.0)));
    const int margin = 3 * radius + 1;  // how far three box passes spread
    const double offX = s.shadowOffset.width * t.scale, offY = s.shadowOffset.height * t.scale;
    // The body's device box, within the area whose shadow can fall on the target.
    Rect box = a.apply(coveredRect(layer, s, t.committed));
    Rect reach(-offX - margin, -offY - margin, t.width + 2.0 * margin, t.height + 2.0 * margin);
    box = box.intersection(reach);
    if (box.isNull() || box.isEmpty() || !std::isfinite(box.size.width) || !std::isfinite(box.size.height)) {
        drawBody(t, layer, s, toDevice, opacity, true);
        return;
    }
    const double baseX = std::floor(a.tx), baseY = std::floor(a.ty);
    const int bx0 = clampPixel(std::floor(box.minX())) - margin, by0 = clampPixel(std::floor(box.minY())) - margin;
    const int bw = clampPixel(std::ceil(box.maxX())) + margin - bx0, bh = clampPixel(std::ceil(box.maxY())) + margin - by0;

    const bool cacheable = !t.committed && drawingIsSteady(layer, true);
    detail::LayerCache::Shadow* cached = cacheable ? &layer.compositorCache().shadow : nullptr;
    const double linear[4] = {a.a, a.b, a.c, a.d};
    const double fraction[2] = {a.tx - baseX, a.ty - baseY};
    bool hit = cached && cached->mask && cached->generation == layer.contentGeneration() &&
               std::equal(linear, linear + 4, cached->linear) && std::equal(fraction, fraction + 2, cached->fraction) &&
               cached->opacity == opacity && cached->radius == radius && cached->x == bx0 - int(baseX) &&
               cached->y == by0 - int(baseY) && cairo_image_surface_get_width(cached->mask.get()) == bw &&
               cairo_image_surface_get_height(cached->mask.get()) == bh;
    detail::SurfaceRef made;
    cairo_surface_t* mask = hit ? cached->mask.get() : nullptr;
    if (!mask) {
        made.reset(cairo_image_surface_create(CAIRO_FORMAT_A8, bw, bh));
        if (cairo_surface_status(made.get()) != CAIRO_STATUS_SUCCESS) {
            drawBody(t, layer, s, toDevice, opacity, true);
            return;
        }
        cairo_t* cr = cairo_create(made.get());
        Target sub{cr, bw, bh, t.scale, t.now, t.committed};
        H3 shifted = toDevice;
        const double w = toDevice.m[2][2];
        shifted.m[2][0] -= bx0 * w, shifted.m[2][1] -= by0 * w;
        drawBody(sub, layer, s, shifted, opacity, true);
        cairo_destroy(cr);
        blurA8(made.get(), radius);
        mask = made.get();
        if (cached) {
            cached->mask = std::move(made);
            cached->generation = layer.contentGeneration();
            std::copy(linear, linear + 4, cached->linear);
            std::copy(fraction, fraction + 2, cached->fraction);
            cached->opacity = opacity;
            cached->radius = radius;
            cached->x = bx0 - int(baseX);
            cached->y = by0 - int(baseY);
        }
    }
    cairo_save(t.cr);
    cairo_identity_matrix(t.cr);
    setColor(t.cr, *s.shadowColor, s.shadowOpacity);
    cairo_mask_surface(t.cr, mask, bx0 + offX, by0 + offY);
    cairo_restore(t.cr);
    drawBody(t, layer, s, toDevice, opacity, true);
}

// A layer that shows nothing but its contents image can be mapped straight from the image.
bool contentsOnly(const Layer& layer, const LayerState& s, bool committed) {
    if (!s.contents || s.fadingContents || !sublayersOf(layer, committed).empty()) return false;
    if ((s.backgroundColor && s.backgroundColor->alpha > 0) || s.borderWidth > 0) return false;
    for (const auto& e : layer.animationEntries())
        if (dynamic_cast<const Transition*>(e.animation.get())) return false;
    if (s.masksToBounds) {
        // Only gravities that keep the image inside the bounds need no clipping.
        return s.cornerRadius <= 0 &&
               (s.contentsGravity == ContentsGravity::Resize || s.contentsGravity == ContentsGravity::ResizeAspect);
    }
    return true;
}

// A few threads kept for sampling the bands of a layer seen in perspective at once.
class BandWorkers {
public:
    static BandWorkers& shared() {
        static BandWorkers w;
        return w;
    }
    int threads() const { return int(workers_.size()) + 1; }
    // Runs job(0) to job(count - 1) spread over the workers and the calling thread; returns
    // once all have run.
    void run(int count, const std::function<void(int)>& job) {
        if (count <= 1 || workers_.empty()) {
            for (int i = 0; i < count; ++i) job(i);
            return;
        }
        std::lock_guard<std::mutex> one(callers_);  // one round at a time
        std::unique_lock<std::mutex> lock(mutex_);
        job_ = &job;
        count_ = count;
        next_ = 0;
        left_ = count;
        ++round_;
        wake_.notify_all();
        work(lock);
        done_.wait(lock, [&] { return left_ == 0; });
        job_ = nullptr;
    }

private:
    BandWorkers() {
        unsigned n = std::min(4u, std::max(1u, std::thread::hardware_concurrency()));
        for (unsigned i = 1; i < n; ++i)
            workers_.emplace_back([this] {
                std::unique_lock<std::mutex> lock(mutex_);
                std::uint64_t seen = 0;
                for (;;) {
                    wake_.wait(lock, [&] { return stop_ || (round_ != seen && job_); });
                    if (stop_) return;
                    seen = round_;
                    work(lock);
                }
            });
    }
    ~BandWorkers() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        for (auto& w : workers_) w.join();
    }
    // Takes jobs of the current round until none is left (called with the lock held).
    void work(std::unique_lock<std::mutex>& lock) {
        while (job_ && next_ < count_) {
            int i = next_++;
            const std::function<void(int)>* job = job_;
            lock.unlock();
            (*job)(i);
            lock.lock();
            if (--left_ == 0) done_.notify_all();
        }
    }

    std::mutex callers_, mutex_;
    std::condition_variable wake_, done_;
    std::vector<std::thread> workers_;
    const std::function<void(int)>* job_ = nullptr;
    int count_ = 0, next_ = 0, left_ = 0;
    std::uint64_t round_ = 0;
    bool stop_ = false;
};

// Draws `img` over the whole of `scaled` with the smooth filter. A large copy (a page shown on
// the screen) is drawn in bands of rows at once: the smooth filter costs tens of milliseconds
// for a screen of pixels, which a page's first frame waited for. A band's map differs from the
// whole's by its first row, which lands on a source row the drawing's fixed-point map holds
// exactly only when source rows per row do: other ratios are drawn whole, so each pixel always
// comes out as the whole drawing makes it.
void scaleSmoothly(const gfx::Image& img, cairo_surface_t* scaled, bool inBands) {
    const int width = cairo_image_surface_get_width(scaled), height = cairo_image_surface_get_height(scaled);
    const double sx = double(width) / img.pixelWidth(), sy = double(height) / img.pixelHeight();
    auto draw = [&](cairo_surface_t* target, int top) {
        cairo_t* sc = cairo_create(target);
        cairo_surface_t* src = img.createSurface();
        cairo_translate(sc, 0, -top);
        cairo_scale(sc, sx, sy);
        cairo_set_source_surface(sc, src, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(sc), CAIRO_FILTER_GOOD);
        cairo_pattern_set_extend(cairo_get_source(sc), CAIRO_EXTEND_PAD);
        cairo_set_operator(sc, CAIRO_OPERATOR_SOURCE);
        cairo_paint(sc);
        cairo_destroy(sc);
        cairo_surface_destroy(src);
    };
    BandWorkers& workers = BandWorkers::shared();
    constexpr int kRowsPerBand = 64;
    const bool exactRows = (std::int64_t(img.pixelHeight()) * 65536) % height == 0;
    const int bands = !inBands || !exactRows || double(width) * height < 256.0 * 256.0
                          ? 1
                          : std::min(workers.threads(), height / kRowsPerBand);
    if (bands <= 1) {
        draw(scaled, 0);
        return;
    }
    cairo_surface_flush(scaled);
    unsigned char* data = cairo_image_surface_get_data(scaled);
    const int stride = cairo_image_surface_get_stride(scaled);
    workers.run(bands, [&](int band) {
        const int y0 = height * band / bands, y1 = height * (band + 1) / bands;
        cairo_surface_t* rows = cairo_image_surface_create_for_data(data + std::size_t(y0) * std::size_t(stride),
                                                                    CAIRO_FORMAT_ARGB32, width, y1 - y0, stride);
        draw(rows, y0);
        cairo_surface_flush(rows);
        cairo_surface_destroy(rows);
    });
    cairo_surface_mark_dirty(scaled);
}

// A pixel-aligned piece of the target and the affine map (device to source pixels) it samples
// the source through.
struct Tile {
    int x0, y0, x1, y1;
    cairo_matrix_t m;
};

// Premultiplied ARGB32 pixels with each channel in a 16-bit lane, so that the four channels
// are weighed and blended in one 64-bit operation.
inline std::uint64_t spread(std::uint32_t p) {
    return (std::uint64_t(p) | (std::uint64_t(p) << 24)) & 0x00ff00ff00ff00ffull;
}
inline std::uint32_t gather(std::uint64_t x) {
    return std::uint32_t(x & 0x00ff00ffu) | std::uint32_t((x >> 24) & 0xff00ff00u);
}
// x * f / 255 in each lane, rounded (f from 0 to 255).
inline std::uint64_t scaleLanes(std::uint64_t x, std::uint32_t f) {
    std::uint64_t t = x * f + 0x0080008000800080ull;
    return ((t + ((t >> 8) & 0x00ff00ff00ff00ffull)) >> 8) & 0x00ff00ff00ff00ffull;
}
// a + (b - a) * w / 256 in each lane (w from 0 to 256).
inline std::uint64_t mixLanes(std::uint64_t a, std::uint64_t b, std::uint32_t w) {
    return ((a * (256 - w) + b * w) >> 8) & 0x00ff00ff00ff00ffull;
}

// Puts a premultiplied pixel over the target's, weighed by the layer's opacity first.
inline void over(std::uint32_t* out, std::uint32_t s, std::uint32_t alpha) {
    if (!s) return;
    std::uint64_t sl = spread(s);
    if (alpha < 255) {
        sl = scaleLanes(sl, alpha);
        s = gather(sl);
    }
    const std::uint32_t sa = s >> 24;
    *out = sa == 255 ? s : gather(sl + scaleLanes(spread(*out), 255 - sa));
}

// The context's clip as boxes of whole device pixels within the target; false when it is more
// than that (rounded or turned clips, fractions of pixels) or the target is not one whose
// pixels can be written straight: not a plain ARGB32/RGB24 image, or drawn through a group.
bool directTarget(const Target& t, std::vector<Box>* clips) {
    cairo_t* cr = t.cr;
    cairo_surface_t* target = cairo_get_target(cr);
    if (cairo_get_group_target(cr) != target || cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE) return false;
    cairo_format_t f = cairo_image_surface_get_format(target);
    if (f != CAIRO_FORMAT_ARGB32 && f != CAIRO_FORMAT_RGB24) return false;
    double ox = 0, oy = 0;
    cairo_surface_get_device_offset(target, &ox, &oy);
    if (ox != 0 || oy != 0) return false;
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_rectangle_list_t* list = cairo_copy_clip_rectangle_list(cr);
    cairo_restore(cr);
    bool whole = list->status == CAIRO_STATUS_SUCCESS;
    for (int i = 0; whole && i < list->num_rectangles; ++i) {
        const cairo_rectangle_t& r = list->rectangles[i];
        whole = r.x == std::floor(r.x) && r.y == std::floor(r.y) && r.width == std::floor(r.width) &&
                r.height == std::floor(r.height);
        clips->push_back({std::max(0, clampPixel(r.x)), std::max(0, clampPixel(r.y)),
                          std::min(t.width, clampPixel(r.x + r.width)), std::min(t.height, clampPixel(r.y + r.height))});
    }
    cairo_rectangle_list_destroy(list);
    return whole;
}

// The source of a projective draw as the sampling loops read it.
struct SampleSource {
    const std::uint8_t* data;
    std::size_t stride;
    int width, height;
    std::uint32_t opaqueBits;  // or-ed into each pixel of an RGB24 source
    bool narrow;               // columns, rows and the row length in pixels all below 2^15
};

// One run of pixels along a row, wholly inside the source: the source point (16.16) starts at
// (u, v) and moves by (du, dv) per pixel; `ahead` is how far, in bytes, the same point of the
// next row lies, whose line is asked for now (a map that turns the source walks it across rows,
// which the memory's own look-ahead does not follow; a prefetch never faults). Everything the
// loop needs is local, so it stays in registers. How the pixels meet the target: an opaque
// source at full opacity replaces them; at full opacity a source with alpha goes over them; else
// it goes over them weighed by the opacity.
enum class Blend { Copy, Over, OverWithAlpha };
template <bool kNearest, Blend kBlend>
void sampleRun(std::uint32_t* __restrict out, int n, std::int64_t u, std::int64_t v, std::int64_t du,
               std::int64_t dv, const SampleSource& source, std::ptrdiff_t ahead, std::uint32_t alpha) {
    const std::uint8_t* const src = source.data;
    const std::size_t stride = source.stride;
    const std::uint32_t opaqueBits = source.opaqueBits;
    int i = 0;
#if defined(__SSE2__)
    // Nearest pixels four at a time: the four source indices come from one multiply-add of
    // (column, row) pairs by (1, row length), which needs both to fit 16 bits.
    if constexpr (kNearest && kBlend != Blend::OverWithAlpha) {
        if (source.narrow && n >= 4) {
            const auto* pixels = reinterpret_cast<const std::uint32_t*>(src);
            const auto lane = [](std::int64_t base, std::int64_t step) {
                return _mm_setr_epi32(int(base), int(base + step), int(base + 2 * step), int(base + 3 * step));
            };
            __m128i U = lane(u, du), V = lane(v, dv);
            const __m128i stepU = _mm_set1_epi32(int(4 * du)), stepV = _mm_set1_epi32(int(4 * dv));
            const __m128i rowHigh = _mm_set1_epi32(int(0xffff0000u));
            const __m128i weights = _mm_set1_epi32(int((std::uint32_t(stride / 4) << 16) | 1u));
            const __m128i opaque = _mm_set1_epi32(int(opaqueBits)), alphaBits = _mm_set1_epi32(int(0xff000000u));
            for (; i + 4 <= n; i += 4) {
                const __m128i at = _mm_madd_epi16(_mm_or_si128(_mm_srli_epi32(U, 16), _mm_and_si128(V, rowHigh)), weights);
                const int i0 = _mm_cvtsi128_si32(at), i1 = _mm_cvtsi128_si32(_mm_shuffle_epi32(at, 0x55));
                const int i2 = _mm_cvtsi128_si32(_mm_shuffle_epi32(at, 0xaa)), i3 = _mm_cvtsi128_si32(_mm_shuffle_epi32(at, 0xff));
                __builtin_prefetch(src + std::size_t(i0) * 4 + ahead);
                const __m128i px = _mm_or_si128(
                    _mm_unpacklo_epi64(_mm_unpacklo_epi32(_mm_cvtsi32_si128(int(pixels[i0])), _mm_cvtsi32_si128(int(pixels[i1]))),
                                       _mm_unpacklo_epi32(_mm_cvtsi32_si128(int(pixels[i2])), _mm_cvtsi32_si128(int(pixels[i3])))),
                    opaque);
                U = _mm_add_epi32(U, stepU);
                V = _mm_add_epi32(V, stepV);
                if constexpr (kBlend == Blend::Over) {
                    const __m128i full = _mm_cmpeq_epi32(_mm_and_si128(px, alphaBits), alphaBits);
                    if (_mm_movemask_epi8(full) != 0xffff) {
                        alignas(16) std::uint32_t four[4];
                        _mm_store_si128(reinterpret_cast<__m128i*>(four), px);
                        for (int k = 0; k < 4; ++k) {
                            const std::uint32_t sa = four[k] >> 24;
                            if (sa == 255)
                                out[i + k] = four[k];
                            else if (sa)
                                out[i + k] = gather(spread(four[k]) + scaleLanes(spread(out[i + k]), 255 - sa));
                        }
                        continue;
                    }
                }
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), px);
            }
            u += du * i;
            v += dv * i;
        }
    }
#endif
    for (; i < n; ++i, u += du, v += dv) {
        const std::uint8_t* p = src + std::size_t(v >> 16) * stride + std::size_t(u >> 16) * 4;
        __builtin_prefetch(p + ahead);
        std::uint32_t s;
        if constexpr (kNearest) {
            std::memcpy(&s, p, 4);
            s |= opaqueBits;
        } else {
            std::uint32_t tl, tr, bl, br;
            std::memcpy(&tl, p, 4);
            std::memcpy(&tr, p + 4, 4);
            std::memcpy(&bl, p + stride, 4);
            std::memcpy(&br, p + stride + 4, 4);
            const std::uint32_t fx = std::uint32_t(u >> 8) & 0xff, fy = std::uint32_t(v >> 8) & 0xff;
            std::uint64_t top = mixLanes(spread(tl | opaqueBits), spread(tr | opaqueBits), fx);
            std::uint64_t bottom = mixLanes(spread(bl | opaqueBits), spread(br | opaqueBits), fx);
            s = gather(mixLanes(top, bottom, fy));
        }
        if constexpr (kBlend == Blend::Copy) {
            out[i] = s;
        } else if constexpr (kBlend == Blend::Over) {
            const std::uint32_t sa = s >> 24;
            if (sa == 255)
                out[i] = s;
            else if (sa)
                out[i] = gather(spread(s) + scaleLanes(spread(out[i]), 255 - sa));
        } else {
            over(out + i, s, alpha);
        }
    }
}

// Samples a source seen through a projective map straight into the pixels of an ARGB32/RGB24
// image whose top-left is device pixel (originX, originY), within the clip boxes, in bands of
// rows drawn on several threads at once. Along a row the map is taken exactly every few pixels
// (each point costs one division) and followed linearly in between, as far as it stays within
// a tenth of a source pixel of the map (a third for the quick nearest-pixel look), so each pixel
// costs a fetch or four and a store or a blend. `opaque`: the source's pixels all have full
// alpha. False (nothing drawn) when a surface is not a plain image.
bool sampleInBands(cairo_surface_t* target, int originX, int originY, const std::vector<Box>& clips,
                   cairo_surface_t* source, const H3& deviceToSource, int ix0, int iy0, int ix1, int iy1,
                   bool nearest, double opacity, bool opaque = false) {
    auto plain = [](cairo_surface_t* surf) {
        if (cairo_surface_get_type(surf) != CAIRO_SURFACE_TYPE_IMAGE) return false;
        cairo_format_t f = cairo_image_surface_get_format(surf);
        return f == CAIRO_FORMAT_ARGB32 || f == CAIRO_FORMAT_RGB24;
    };
    if (!plain(target) || !plain(source)) return false;
    cairo_surface_flush(target);
    cairo_surface_flush(source);
    const auto* src = cairo_image_surface_get_data(source);
    auto* dst = cairo_image_surface_get_data(target);
    if (!src || !dst) return false;
    SampleSource in{src, std::size_t(cairo_image_surface_get_stride(source)), cairo_image_surface_get_width(source),
                    cairo_image_surface_get_height(source),
                    cairo_image_surface_get_format(source) == CAIRO_FORMAT_RGB24 ? 0xff000000u : 0, false};
    in.narrow = in.width < 32768 && in.height < 32768 && in.stride / 4 < 32768 && in.stride % 4 == 0;
    const std::size_t dstStride = std::size_t(cairo_image_surface_get_stride(target));
    const int sw = in.width, sh = in.height;
    const std::uint32_t alpha = std::uint32_t(std::lround(std::clamp(opacity, 0.0, 1.0) * 255));
    const bool copy = alpha == 255 && (opaque || in.opaqueBits);
    const H3 h = deviceToSource;
    // Bilinear weights come from the point half a pixel up and left (between pixel centres).
    const double shift = nearest ? 0 : 0.5;
    const int reach = nearest ? 0 : 1;  // bilinear also reads the next pixel right and down
    // Source points in 16.16 fixed point; beyond this range (absurd zoom) nothing is drawn.
    constexpr double kOne = 65536.0, kFar = double(std::int64_t(1) << 46);
    auto fixed = [](double v) {
        double t = v * kOne + 0.5;
        std::int64_t i = std::int64_t(t);
        return i - (double(i) > t);  // floor
    };
    struct Point16 {
        std::int64_t u, v;
        bool ok;
    };
    // The map's terms at a device point; the source point is (X / W, Y / W).
    struct Terms {
        double X, Y, W;
    };
    auto termsAt = [&](double x, double y) {
        return Terms{x * h.m[0][0] + y * h.m[1][0] + h.m[2][0], x * h.m[0][1] + y * h.m[1][1] + h.m[2][1],
                     x * h.m[0][2] + y * h.m[1][2] + h.m[2][2]};
    };
    auto pointOf = [&](const Terms& t, Point16* down) -> Point16 {
        *down = Point16{0, 0, false};
        if (!(t.W > 0)) return {0, 0, false};
        const double r = 1 / t.W, su = t.X * r, sv = t.Y * r;
        double u = su - shift, v = sv - shift;
        if (!(std::fabs(u) < kFar / kOne && std::fabs(v) < kFar / kOne)) return {0, 0, false};
        // d(X / W)/dy = (dX/dy - (X / W) dW/dy) / W.
        const double du = (h.m[1][0] - su * h.m[1][2]) * r, dv = (h.m[1][1] - sv * h.m[1][2]) * r;
        if (std::fabs(du) < 1e6 && std::fabs(dv) < 1e6) *down = Point16{std::int64_t(du * kOne), std::int64_t(dv * kOne), true};
        return {fixed(u), fixed(v), true};
    };
    auto inside = [&](const Point16& p) {
        std::int64_t iu = p.u >> 16, iv = p.v >> 16;
        return iu >= 0 && iv >= 0 && iu + reach < sw && iv + reach < sh;
    };
    auto fetch = [&](std::int64_t ix, std::int64_t iy) -> std::uint32_t {
        if (ix < 0 || iy < 0 || ix >= sw || iy >= sh) return 0;
        std::uint32_t p;
        std::memcpy(&p, src + std::size_t(iy) * in.stride + std::size_t(ix) * 4, 4);
        return p | in.opaqueBits;
    };
    auto sampleChecked = [&](std::int64_t u, std::int64_t v) -> std::uint32_t {
        const std::int64_t iu = u >> 16, iv = v >> 16;
        if (nearest) return fetch(iu, iv);
        const std::uint32_t fx = std::uint32_t(u >> 8) & 0xff, fy = std::uint32_t(v >> 8) & 0xff;
        std::uint64_t top = mixLanes(spread(fetch(iu, iv)), spread(fetch(iu + 1, iv)), fx);
        std::uint64_t bottom = mixLanes(spread(fetch(iu, iv + 1)), spread(fetch(iu + 1, iv + 1)), fx);
        return gather(mixLanes(top, bottom, fy));
    };
    using Run = void (*)(std::uint32_t*, int, std::int64_t, std::int64_t, std::int64_t, std::int64_t,
                         const SampleSource&, std::ptrdiff_t, std::uint32_t);
    const Run runs[2][3] = {
        {&sampleRun<false, Blend::Copy>, &sampleRun<false, Blend::Over>, &sampleRun<false, Blend::OverWithAlpha>},
        {&sampleRun<true, Blend::Copy>, &sampleRun<true, Blend::Over>, &sampleRun<true, Blend::OverWithAlpha>}};
    const Run run = runs[nearest ? 1 : 0][copy ? 0 : alpha == 255 ? 1 : 2];

    // Pixels x0 to x1 of row y, where the map goes from a to b (the point of pixel x1); the next
    // row's point lies `down` from a.
    auto chunk = [&](std::uint32_t* out, int x0, int x1, int shiftOfStep, Point16 a, Point16 b, Point16 down) {
        const int n = x1 - x0;
        std::int64_t du, dv;
        if (n == 1 << shiftOfStep) {
            du = (b.u - a.u) >> shiftOfStep, dv = (b.v - a.v) >> shiftOfStep;
        } else {
            du = (b.u - a.u) / n, dv = (b.v - a.v) / n;
        }
        Point16 last{a.u + du * (n - 1), a.v + dv * (n - 1), true};
        if (inside(a) && inside(last)) {
            const std::ptrdiff_t ahead =
                down.ok ? std::ptrdiff_t(((a.v + down.v) >> 16) - (a.v >> 16)) * std::ptrdiff_t(in.stride) +
                              std::ptrdiff_t(((a.u + down.u) >> 16) - (a.u >> 16)) * 4
                        : 0;
            run(out + x0, n, a.u, a.v, du, dv, in, ahead, alpha);
            return;
        }
        // Wholly past one edge (the points between lie on the line between the ends): nothing.
        const std::int64_t uLimit = std::int64_t(sw) << 16, vLimit = std::int64_t(sh) << 16, margin = 2 << 16;
        if ((a.u < -margin && last.u < -margin) || (a.v < -margin && last.v < -margin) ||
            (a.u >= uLimit + margin && last.u >= uLimit + margin) || (a.v >= vLimit + margin && last.v >= vLimit + margin))
            return;
        std::int64_t u = a.u, v = a.v;
        for (int x = x0; x < x1; ++x, u += du, v += dv) over(out + x, sampleChecked(u, v), alpha);
    };

    // How far along a row the map may be followed linearly. Along a row X, Y and W grow by
    // fixed steps (a, b, c per pixel), so u = X / W bends by u'' = -2 c u' / W with
    // u' = (a W - c X) / W^2 = K / W^2, K fixed along the row: over a run of L pixels the line
    // strays at most L^2 / 8 * 2 |c| |K| / W^3 from the map. Kept under a tenth of a source
    // pixel (a third while the layer moves, drawn the quick way), in steps of a power of two
    // from 8 to 128 pixels.
    const double tolerance = nearest ? 0.33 : 0.1;
    auto stepShift = [&](const Terms& left, const Terms& right) {
        const double c = h.m[0][2];
        const double w = std::min(left.W, right.W);
        if (!(w > 0)) return 4;
        if (c == 0) return 7;
        const double ku = std::fabs(h.m[0][0] * left.W - c * left.X), kv = std::fabs(h.m[0][1] * left.W - c * left.Y);
        const double bend = 2 * std::fabs(c) * std::max(ku, kv) / (w * w * w);
        if (!(bend > 0)) return 7;
        const double length = std::sqrt(8 * tolerance / bend);
        int shiftOfStep = 3;
        while (shiftOfStep < 7 && double(2 << shiftOfStep) <= length) ++shiftOfStep;
        return shiftOfStep;
    };
    BandWorkers& workers = BandWorkers::shared();
    const int rows = iy1 - iy0;
    // Bands small enough that a worker held up elsewhere keeps little of the frame waiting.
    const int bands = std::max(1, std::min(workers.threads() * 4, rows / 16));
    workers.run(bands, [&](int band) {
        const int by0 = iy0 + rows * band / bands, by1 = iy0 + rows * (band + 1) / bands;
        for (int y = by0; y < by1; ++y) {
            auto* out = reinterpret_cast<std::uint32_t*>(dst + std::size_t(y - originY) * dstStride) - originX;
            for (const Box& c : clips) {
                if (y < c.y0 || y >= c.y1) continue;
                const int x0 = std::max(ix0, c.x0), x1 = std::min(ix1, c.x1);
                if (x1 <= x0) continue;
                const Terms first = termsAt(x0 + 0.5, y + 0.5);
                const int shiftOfStep = stepShift(first, termsAt(x1 + 0.5, y + 0.5));
                const int step = 1 << shiftOfStep;
                Point16 down{0, 0, false};
                Point16 a = pointOf(first, &down);
                for (int x = x0; x < x1; x += step) {
                    const int xe = std::min(x + step, x1);
                    Point16 nextDown{0, 0, false};
                    const Point16 b = pointOf(termsAt(xe + 0.5, y + 0.5), &nextDown);
                    if (a.ok && b.ok) chunk(out, x, xe, shiftOfStep, a, b, down);
                    a = b;
                    down = nextDown;
                }
            }
        }
    });
    cairo_surface_mark_dirty(target);
    return true;
}

// The layer with its sublayers drawn flat for showing in perspective: kept from frame to frame
// while nothing but its placement changes (a page turning), else drawn anew.
cairo_surface_t* flatLayer(const Target& t, Layer& layer, const LayerState& s, Rect* area) {
    if (t.committed || !drawingIsSteady(layer, true)) {
        Offscreen off;
        if (!renderOffscreen(layer, s, t.scale, t.now, !t.committed, t.committed, &off)) return nullptr;
        *area = off.rect;
        return cairo_surface_reference(off.surface);
    }
    displayAll(layer);
    detail::LayerCache::Flat& flat = layer.compositorCache().flat;
    if (!flat.surface || flat.generation != layer.contentGeneration() || flat.scale != t.scale) {
        Offscreen off;
        flat.surface.reset();
        if (!renderOffscreen(layer, s, t.scale, t.now, true, false, &off)) return nullptr;
        flat.surface.reset(cairo_surface_reference(off.surface));
        flat.rect = off.rect;
        flat.generation = layer.contentGeneration();
        flat.scale = t.scale;
    }
    *area = flat.rect;
    return cairo_surface_reference(flat.surface.get());
}

// Draws a bitmap seen in perspective: sampled straight into the target's pixels where the target
// allows (sampleInBands), else the slow way through cairo in pixel-aligned tiles, each with the
// affine map that matches the projective one within a third of a pixel. Outside the bitmap the
// sampling gives nothing, so the layer's outline comes out soft. While the layer moves (its map
// differs from the last frame's) the sampling takes the nearest pixel; at rest it is bilinear,
// and kept for the next frames while nothing in the layer changes.
void drawProjective(const Target& t, Layer& layer, const LayerState& s, const H3& toDevice, double opacity) {
    cairo_surface_t* source = nullptr;
    Rect area;
    bool opaque = false;
    if (contentsOnly(layer, s, t.committed)) {
        area = contentsRect(s.bounds, s.contents->size(), s.contentsGravity);
        source = s.contents->createSurface();
        opaque = !s.contents->hasAlpha();
    } else {
        source = flatLayer(t, layer, s, &area);
    }
    if (!source) return;
    detail::SurfaceRef keepSource(source);
    if (area.isEmpty()) return;
    int ow = cairo_image_surface_get_width(source), oh = cairo_image_surface_get_height(source);
    H3 srcToLocal;  // source pixels to bounds coordinates
    srcToLocal.m[0][0] = area.size.width / ow, srcToLocal.m[1][1] = area.size.height / oh;
    srcToLocal.m[2][0] = area.origin.x, srcToLocal.m[2][1] = area.origin.y;
    H3 srcToDevice = mul(srcToLocal, toDevice), deviceToSrc;
    if (!inverse(srcToDevice, &deviceToSrc)) return;
    auto toSource = [&](double x, double y) {
        Projected p = apply(deviceToSrc, x, y);
        return Point(p.x / p.w, p.y / p.w);
    };
    auto toDeviceAt = [&](double u, double v) {
        Projected p = apply(srcToDevice, u, v);
        return Point(p.x / p.w, p.y / p.w);
    };

    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    for (auto [cx, cy] : {std::pair{0, 0}, {ow, 0}, {0, oh}, {ow, oh}}) {
        Point p = toDeviceAt(cx, cy);
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return;
        x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
    }
    int ix0 = std::max(0, clampPixel(std::floor(x0))), iy0 = std::max(0, clampPixel(std::floor(y0)));
    int ix1 = std::min(t.width, clampPixel(std::ceil(x1))), iy1 = std::min(t.height, clampPixel(std::ceil(y1)));
    if (ix1 <= ix0 || iy1 <= iy0) return;

    // For the slow way: tiles, each with the affine map (device to source) that agrees with the
    // true one at its centre and along its middle lines.
    auto fit = [&](double tx0, double ty0, double tx1, double ty1, cairo_matrix_t* m) {
        double cx = (tx0 + tx1) / 2, cy = (ty0 + ty1) / 2;
        Point c = toSource(cx, cy);
        Point l = toSource(tx0, cy), r = toSource(tx1, cy), tp = toSource(cx, ty0), bt = toSource(cx, ty1);
        double a = (r.x - l.x) / (tx1 - tx0), b = (r.y - l.y) / (tx1 - tx0);
        double cc = (bt.x - tp.x) / (ty1 - ty0), d = (bt.y - tp.y) / (ty1 - ty0);
        cairo_matrix_init(m, a, b, cc, d, c.x - (a * cx + cc * cy), c.y - (b * cx + d * cy));
    };
    // How far the fitted map puts a tile's corners from where they belong, in device pixels.
    auto tileError = [&](double tx0, double ty0, double tx1, double ty1) {
        cairo_matrix_t m;
        fit(tx0, ty0, tx1, ty1, &m);
        double worst = 0;
        for (auto [x, y] : {std::pair{tx0, ty0}, {tx1, ty0}, {tx0, ty1}, {tx1, ty1}}) {
            double u = x, v = y;
            cairo_matrix_transform_point(&m, &u, &v);
            Point back = toDeviceAt(u, v);
            worst = std::max(worst, std::hypot(back.x - x, back.y - y));
        }
        return worst;
    };
    auto fitTiles = [&] {
        int W = ix1 - ix0, H = iy1 - iy0;
        int nx = 1, ny = 1;
        for (int round = 0; round < 24; ++round) {
            double worst = 0, worstX = 0, worstY = 0;
            for (int j = 0; j < ny; ++j)
                for (int i = 0; i < nx; ++i) {
                    double tx0 = ix0 + double(W) * i / nx, tx1 = ix0 + double(W) * (i + 1) / nx;
                    double ty0 = iy0 + double(H) * j / ny, ty1 = iy0 + double(H) * (j + 1) / ny;
                    double e = tileError(tx0, ty0, tx1, ty1);
                    if (e > worst) {
                        worst = e;
                        // Which way splitting helps more.
                        worstX = tileError(tx0, ty0, (tx0 + tx1) / 2, ty1);
                        worstY = tileError(tx0, ty0, tx1, (ty0 + ty1) / 2);
                    }
                }
            if (worst <= 0.33) break;
            bool splitX = worstX <= worstY;
            if (splitX && nx * 2 <= W) nx *= 2;
            else if (ny * 2 <= H) ny *= 2;
            else if (nx * 2 <= W) nx *= 2;
            else break;
            if (nx * ny > 8192) break;
        }
        std::vector<Tile> tiles;
        tiles.reserve(std::size_t(nx) * std::size_t(ny));
        for (int j = 0; j < ny; ++j) {
            int ty0 = iy0 + H * j / ny, ty1 = iy0 + H * (j + 1) / ny;
            for (int i = 0; i < nx; ++i) {
                int tx0 = ix0 + W * i / nx, tx1 = ix0 + W * (i + 1) / nx;
                if (tx1 <= tx0 || ty1 <= ty0) continue;
                Tile tile{tx0, ty0, tx1, ty1, {}};
                fit(tx0, ty0, tx1, ty1, &tile.m);
                tiles.push_back(tile);
            }
        }
        return tiles;
    };

    // Moving: drawn with another map than last time, or seen in perspective for the first time
    // (a page that starts to turn): the quick way, its finished look due once it rests.
    bool moving = false;
    detail::LayerCache* cache = t.committed ? nullptr : &layer.compositorCache();
    if (cache) {
        const double* m = &toDevice.m[0][0];
        moving = !cache->drawnInPerspective || !std::equal(m, m + 9, cache->lastMap);
        std::copy(m, m + 9, cache->lastMap);
        cache->drawnInPerspective = true;
        if (moving) gDraftShown = true;
    }

    // At rest, the layer as sampled is kept and only painted again while nothing in it changes.
    if (cache && !moving && drawingIsSteady(layer, true)) {
        const void* sourceId = contentsOnly(layer, s, t.committed) ? static_cast<const void*>(s.contents.get())
                                                                   : static_cast<const void*>(&cache->flat);
        detail::LayerCache::Projected& kept = cache->projected;
        const int kw = ix1 - ix0, kh = iy1 - iy0;
        bool hit = kept.surface && kept.generation == layer.contentGeneration() && kept.source == sourceId &&
                   kept.x == ix0 && kept.y == iy0 && cairo_image_surface_get_width(kept.surface.get()) == kw &&
                   cairo_image_surface_get_height(kept.surface.get()) == kh &&
                   std::equal(cache->lastMap, cache->lastMap + 9, kept.map);
        if (!hit) {
            kept.surface.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kw, kh));
            if (cairo_surface_status(kept.surface.get()) != CAIRO_STATUS_SUCCESS ||
                !sampleInBands(kept.surface.get(), ix0, iy0, {Box{ix0, iy0, ix1, iy1}}, source, deviceToSrc, ix0, iy0,
                               ix1, iy1, false, 1, opaque)) {
                kept.surface.reset();
            } else {
                kept.generation = layer.contentGeneration();
                kept.source = sourceId;
                kept.x = ix0;
                kept.y = iy0;
                std::copy(cache->lastMap, cache->lastMap + 9, kept.map);
            }
        }
        if (kept.surface) {
            cairo_t* cr = t.cr;
            cairo_save(cr);
            cairo_identity_matrix(cr);
            cairo_set_source_surface(cr, kept.surface.get(), ix0, iy0);
            cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
            cairo_rectangle(cr, ix0, iy0, kw, kh);
            cairo_clip(cr);
            cairo_paint_with_alpha(cr, opacity);
            cairo_restore(cr);
            return;
        }
    } else if (cache) {
        cache->projected.surface.reset();
    }
    std::vector<Box> clips;
    if (directTarget(t, &clips) &&
        sampleInBands(cairo_get_target(t.cr), 0, 0, clips, source, deviceToSrc, ix0, iy0, ix1, iy1, moving, opacity,
                      opaque))
        return;

    const std::vector<Tile> tiles = fitTiles();
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(source);
    cairo_pattern_set_filter(pattern, moving ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_BILINEAR);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_NONE);
    cairo_t* cr = t.cr;
    cairo_save(cr);
    cairo_identity_matrix(cr);
    for (const Tile& tile : tiles) {
        cairo_pattern_set_matrix(pattern, &tile.m);
        cairo_set_source(cr, pattern);
        cairo_rectangle(cr, tile.x0, tile.y0, tile.x1 - tile.x0, tile.y1 - tile.y0);
        if (opacity >= 1) {
            cairo_fill(cr);
        } else {
            cairo_save(cr);
            cairo_clip(cr);
            cairo_paint_with_alpha(cr, opacity);
            cairo_restore(cr);
        }
    }
    cairo_restore(cr);
    cairo_pattern_destroy(pattern);
}

// The whole pixels a device rectangle covers entirely.
Box innerBox(const Rect& r) {
    if (r.isNull() || r.isEmpty()) return {};
    return {clampPixel(std::ceil(r.minX())), clampPixel(std::ceil(r.minY())), clampPixel(std::floor(r.maxX())),
            clampPixel(std::floor(r.maxY()))};
}

// The whole pixels a device rectangle touches.
Box outerBox(const Rect& r) {
    if (r.isNull() || r.isEmpty()) return {};
    return {clampPixel(std::floor(r.minX())), clampPixel(std::floor(r.minY())), clampPixel(std::ceil(r.maxX())),
            clampPixel(std::ceil(r.maxY()))};
}

bool waitsForDisplay(const Layer& layer) {
    if (layer.needsDisplay()) return true;
    for (const auto& l : layer.sublayers())
        if (waitsForDisplay(*l)) return true;
    return false;
}

// Walks the tree as drawTree draws it, numbering the layers it draws straight into the target
// and noting what each paints opaque: an opaque background or contents without alpha, not
// rounded, at full opacity, only scaled and moved, within the clips above it. A layer drawn
// another way (in perspective, in a transition) covers nothing and is not numbered, nor are its
// sublayers. A layer that waits for display leaves the covers unsteady: its display runs while
// the frame draws and may hide, move or change any layer.
void collectCovers(Layer& layer, const H3& parentToDevice, const Transform3D& parentSub, double inheritedOpacity,
                   const Box& clip, bool clipKnown, double now, Covers& covers, int& next) {
    if (!covers.steady) return;
    if (layer.needsDisplay()) {
        covers.steady = false;
        return;
    }
    const LayerState s = layer.presentationState(now);
    if (s.hidden || !drawable(s)) return;
    const double opacity = inheritedOpacity * std::clamp(s.opacity, 0.0, 1.0);
    if (!(opacity > 0.002)) return;
    const H3 toDevice = mul(flatten(Transform3D::concat(s.toSuperlayer(), parentSub)), parentToDevice);
    const double d = det(toDevice);
    if (!std::isfinite(d) || std::fabs(d) < 1e-12 || (!s.doubleSided && d < 0)) return;
    // Drawn apart (in perspective, in a transition, or its shape made for a shadow): its
    // sublayers are displayed by that drawing, not walked here.
    const bool shadow = s.shadowOpacity > 0 && s.shadowColor && s.shadowColor->alpha > 0;
    if (shadow && waitsForDisplay(layer)) covers.steady = false;
    if (!isAffine(toDevice) || toDevice.m[2][2] <= 0) {
        if (waitsForDisplay(layer)) covers.steady = false;
        return;
    }
    const int i = next++;
    covers.step[&layer] = i;
    double progress = 0;
    if (activeTransition(layer, now, &progress)) {
        if (waitsForDisplay(layer)) covers.steady = false;
        return;
    }
    const AffineTransform a = toAffine(toDevice);
    const bool straight = a.b == 0 && a.c == 0 && a.a > 0 && a.d > 0;
    if (clipKnown && straight && opacity >= 1) {
        const Box bounds = innerBox(a.apply(s.bounds));
        if (s.backgroundColor && s.backgroundColor->alpha >= 1 && s.cornerRadius <= 0) {
            const Box b = bounds.meet(clip);
            if (!b.empty()) covers.opaque.push_back({2 * i, b});
        }
        if (s.contents && !s.contents->hasAlpha() && !s.fadingContents && !(s.masksToBounds && s.cornerRadius > 0)) {
            Box b = innerBox(a.apply(contentsRect(s.bounds, s.contents->size(), s.contentsGravity))).meet(clip);
            if (s.masksToBounds) b = b.meet(bounds);
            if (!b.empty()) covers.opaque.push_back({2 * i + 1, b});
        }
    }
    const auto& subs = layer.sublayers();
    if (subs.empty()) return;
    Box inner = clip;
    bool known = clipKnown;
    if (s.masksToBounds) {
        known = known && straight && s.cornerRadius <= 0;
        if (known) inner = clip.meet(innerBox(a.apply(s.bounds)));
    }
    std::vector<std::shared_ptr<Layer>> order(subs.begin(), subs.end());
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& x, const auto& y) { return x->zPosition() < y->zPosition(); });
    const Transform3D sub = s.sublayerTransformAboutAnchor();
    for (const auto& l : order) collectCovers(*l, toDevice, sub, opacity, inner, known, now, covers, next);
}

// How much of a paint step later steps cover.
enum class Covered { None, Part, All };

// Paints the next paint step of a layer (`area` in the layer's coordinates, `a` its map to the
// device) where no later step paints opaque over it: None, when nothing of it is covered, and
// it is left to the caller; Part, when `paint` ran once for each uncovered box of whole pixels,
// clipped to it alone (one clip of several boxes, or a turned map, shades edges otherwise than
// the whole paint does); All, when nothing of it shows.
Covered paintUncovered(const Target& t, const Layer& layer, int part, const AffineTransform& a, const Rect& area,
                       const std::function<void()>& paint) {
    if (!t.covers || a.b != 0 || a.c != 0 || !(a.a > 0) || !(a.d > 0)) return Covered::None;
    const auto it = t.covers->step.find(&layer);
    if (it == t.covers->step.end()) return Covered::None;
    const int step = 2 * it->second + part;
    const Rect device = a.apply(area);
    // Only the whole pixels the step itself covers are left out: its edges are painted.
    const Box own = innerBox(device);
    if (own.empty()) return Covered::None;
    std::vector<Box> left{outerBox(device)}, next;
    bool cut = false;
    const auto& opaque = t.covers->opaque;
    const auto later = std::upper_bound(opaque.begin(), opaque.end(), step,
                                        [](int at, const std::pair<int, Box>& cover) { return at < cover.first; });
    for (auto c = later; c != opaque.end(); ++c) {
        const Box& box = c->second;
        if (!box.meets(own)) continue;
        const Box hole = box.meet(own);
        cut = true;
        next.clear();
        for (const Box& b : left) {
            if (!b.meets(hole)) {
                next.push_back(b);
                continue;
            }
            // What of b lies above, below, left and right of the hole.
            const Box pieces[4] = {{b.x0, b.y0, b.x1, hole.y0},
                                   {b.x0, hole.y1, b.x1, b.y1},
                                   {b.x0, std::max(b.y0, hole.y0), hole.x0, std::min(b.y1, hole.y1)},
                                   {hole.x1, std::max(b.y0, hole.y0), b.x1, std::min(b.y1, hole.y1)}};
            for (const Box& p : pieces)
                if (!p.empty()) next.push_back(p);
        }
        left.swap(next);
        // Too many pieces cost more than they save.
        if (left.size() > 16) return Covered::None;
    }
    if (!cut) return Covered::None;
    if (left.empty()) return Covered::All;
    cairo_t* cr = t.cr;
    for (const Box& b : left) {
        cairo_save(cr);
        cairo_matrix_t m;
        cairo_get_matrix(cr, &m);
        cairo_identity_matrix(cr);
        cairo_new_path(cr);
        cairo_rectangle(cr, b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0);
        cairo_clip(cr);
        cairo_set_matrix(cr, &m);
        paint();
        cairo_restore(cr);
    }
    return Covered::Part;
}

void drawTree(const Target& t, Layer& layer, const H3& parentToDevice, const Transform3D& parentSub,
              double inheritedOpacity) {
    LayerState s;
    if (t.committed) {
        s = layer.committedState();
    } else {
        layer.displayIfNeeded();
        layer.markRendered();
        s = layer.presentationState(t.now);
    }
    if (s.hidden || !drawable(s)) return;
    double opacity = inheritedOpacity * std::clamp(s.opacity, 0.0, 1.0);
    if (!(opacity > 0.002)) return;
    H3 toDevice = mul(flatten(Transform3D::concat(s.toSuperlayer(), parentSub)), parentToDevice);
    double d = det(toDevice);
    if (!std::isfinite(d) || std::fabs(d) < 1e-12) return;  // edge-on
    if (!s.doubleSided && d < 0) return;                       // facing away
    if (isAffine(toDevice)) {
        if (toDevice.m[2][2] <= 0) return;
        if (detail::LayerCache* c = t.committed ? nullptr : layer.compositorCacheIfAny()) {
            // Flat again: what was kept for perspective goes.
            c->flat.surface.reset();
            c->projected.surface.reset();
            c->drawnInPerspective = false;
        }
        if (s.shadowOpacity > 0 && s.shadowColor && s.shadowColor->alpha > 0) {
            if (!t.committed) displayAll(layer);  // its shape must be the one drawn below
            drawWithShadow(t, layer, s, toDevice, opacity);
        } else {
            drawBody(t, layer, s, toDevice, opacity, true);
        }
        return;
    }
    // Seen in perspective: everything must lie in front of the eye.
    Rect r = coveredRect(layer, s, t.committed);
    for (auto [x, y] : {std::pair{r.minX(), r.minY()}, {r.maxX(), r.minY()}, {r.minX(), r.maxY()},
                        {r.maxX(), r.maxY()}})
        if (!(apply(toDevice, x, y).w > 1e-6)) return;
    drawProjective(t, layer, s, toDevice, opacity);
}

// A flip at progress p: the old look turning away over the first half, the new one turning in
// over the second, each as a card about the vertical middle of the layer, seen in perspective.
void drawFlip(const Target& t, const LayerState& s, const H3& toDevice, double opacity, bool fromLeft,
              const gfx::ImagePtr& oldLook, const Rect& oldRect, const gfx::ImagePtr& newLook, const Rect& newRect,
              double p) {
    double angle = std::clamp(p, 0.0, 1.0) * M_PI;
    bool first = angle < M_PI / 2;
    const gfx::ImagePtr& look = first ? oldLook : newLook;
    const Rect& rect = first ? oldRect : newRect;
    if (!look || rect.isEmpty()) return;
    double turn = first ? angle : angle - M_PI;
    if (!fromLeft) turn = -turn;
    LayerState card;
    card.bounds = Rect(0, 0, rect.size.width, rect.size.height);
    card.position = Point(s.bounds.midX(), rect.midY());
    card.anchorPoint = Point((s.bounds.midX() - rect.minX()) / rect.size.width, 0.5);
    Transform3D eye;
    eye.m34 = -1.0 / (2.5 * std::max(s.bounds.size.width, s.bounds.size.height));
    card.transform = Transform3D::concat(Transform3D::makeRotation(turn, 0, 1, 0), eye);
    card.contents = look;
    H3 cardToDevice = mul(flatten(card.toSuperlayer()), toDevice);
    if (!(std::fabs(det(cardToDevice)) > 1e-12)) return;  // edge-on, half-way
    for (auto [x, y] : {std::pair{0.0, 0.0}, {card.bounds.size.width, 0.0}, {0.0, card.bounds.size.height},
                        {card.bounds.size.width, card.bounds.size.height}})
        if (!(apply(cardToDevice, x, y).w > 1e-6)) return;
    Layer standIn;  // holds nothing: the card is its contents alone
    drawProjective(t, standIn, card, cardToDevice, opacity);
}

// A page curl at progress p, in the layer's coordinates (the context's matrix set): the page
// lifts from the bottom-right corner along a fold line that sweeps up and to the left, showing
// its pale back folded over it and `under` where it has lifted.
void drawCurl(cairo_t* cr, const Rect& b, double p, double opacity, const std::function<void(double)>& drawPage,
              const std::function<void(double)>& drawUnder) {
    const double nx = -0.26, ny = -0.966;  // the fold's normal: up, a little to the left
    const Point origin(b.maxX(), b.maxY());
    const double reach = -(b.size.width * nx + b.size.height * ny);  // to the top-left corner
    const double d = std::clamp(p, 0.0, 1.0) * reach * 1.02;
    const Point onFold(origin.x + nx * d, origin.y + ny * d);
    const double big = 4 * (b.size.width + b.size.height) + 1;
    // The half-plane on the normal's side of the fold (still flat) or the other (lifted).
    auto halfPlane = [&](double side) {
        double tx = -ny, ty = nx;
        cairo_move_to(cr, onFold.x + tx * big, onFold.y + ty * big);
        cairo_line_to(cr, onFold.x - tx * big, onFold.y - ty * big);
        cairo_line_to(cr, onFold.x - tx * big + side * nx * big, onFold.y - ty * big + side * ny * big);
        cairo_line_to(cr, onFold.x + tx * big + side * nx * big, onFold.y + ty * big + side * ny * big);
        cairo_close_path(cr);
    };
    drawUnder(opacity);
    cairo_save(cr);
    halfPlane(1);
    cairo_clip(cr);
    drawPage(opacity);
    cairo_restore(cr);
    // The lifted part, folded over the fold line onto the flat part: the page's back.
    double k = onFold.x * nx + onFold.y * ny;
    cairo_matrix_t mirror;
    cairo_matrix_init(&mirror, 1 - 2 * nx * nx, -2 * nx * ny, -2 * nx * ny, 1 - 2 * ny * ny, 2 * k * nx, 2 * k * ny);
    cairo_save(cr);
    cairo_transform(cr, &mirror);
    halfPlane(-1);
    cairo_clip(cr);
    cairo_rectangle(cr, b.origin.x, b.origin.y, b.size.width, b.size.height);
    cairo_clip(cr);
    cairo_set_source_rgba(cr, 0.93, 0.93, 0.93, opacity);
    cairo_paint(cr);
    cairo_restore(cr);
    // Its shadow on what the lift uncovered.
    cairo_save(cr);
    halfPlane(-1);
    cairo_clip(cr);
    cairo_rectangle(cr, b.origin.x, b.origin.y, b.size.width, b.size.height);
    cairo_clip(cr);
    cairo_pattern_t* shade = cairo_pattern_create_linear(onFold.x, onFold.y, onFold.x - nx * 24, onFold.y - ny * 24);
    cairo_pattern_add_color_stop_rgba(shade, 0, 0, 0, 0, 0.35 * opacity);
    cairo_pattern_add_color_stop_rgba(shade, 1, 0, 0, 0, 0);
    cairo_set_source(cr, shade);
    cairo_paint(cr);
    cairo_pattern_destroy(shade);
    cairo_restore(cr);
}

void drawTransition(const Target& t, Layer& layer, const LayerState& s, const H3& toDevice, double opacity,
                    const Layer::AnimationEntry& e, double p) {
    Offscreen now;
    bool haveNew = renderOffscreen(layer, s, t.scale, t.now, false, false, &now);
    const auto& tr = static_cast<const Transition&>(*e.animation);
    if (tr.type == Transition::Type::FlipFromLeft || tr.type == Transition::Type::FlipFromRight) {
        gfx::ImagePtr newLook;
        if (haveNew)
            newLook = gfx::Image::copyARGB32(cairo_image_surface_get_width(now.surface),
                                             cairo_image_surface_get_height(now.surface),
                                             cairo_image_surface_get_data(now.surface),
                                             std::size_t(cairo_image_surface_get_stride(now.surface)), now.factor);
        drawFlip(t, s, toDevice, opacity, tr.type == Transition::Type::FlipFromLeft, e.snapshot, e.snapshotRect,
                 newLook, now.rect, p);
        return;
    }
    double dx = 0, dy = 0;  // one full step of movement, towards where things go
    switch (tr.subtype) {
        case Transition::Subtype::FromRight: dx = -s.bounds.size.width; break;
        case Transition::Subtype::FromLeft: dx = s.bounds.size.width; break;
        case Transition::Subtype::FromTop: dy = s.bounds.size.height; break;
        case Transition::Subtype::FromBottom: dy = -s.bounds.size.height; break;
    }
    double oldAlpha = opacity, newAlpha = opacity;
    Point oldShift, newShift;
    switch (tr.type) {
        case Transition::Type::Fade: break;
        case Transition::Type::Push:
            oldShift = Point(dx * p, dy * p);
            newShift = Point(-dx * (1 - p), -dy * (1 - p));
            break;
        case Transition::Type::MoveIn: newShift = Point(-dx * (1 - p), -dy * (1 - p)); break;
        case Transition::Type::Reveal: oldShift = Point(dx * p, dy * p); break;
        default: break;  // flips and curls move in their own way
    }
    cairo_save(t.cr);
    setMatrix(t.cr, toAffine(toDevice));
    if (s.masksToBounds && tr.type != Transition::Type::Fade) {
        roundedRectPath(t.cr, s.bounds, s.cornerRadius);
        cairo_clip(t.cr);
    }
    auto drawImageAt = [&](cairo_surface_t* surf, const Rect& rect, Point shift, double alpha) {
        if (!surf || rect.isEmpty() || !(alpha > 0)) return;
        cairo_save(t.cr);
        cairo_translate(t.cr, rect.origin.x + shift.x, rect.origin.y + shift.y);
        cairo_scale(t.cr, rect.size.width / cairo_image_surface_get_width(surf),
                    rect.size.height / cairo_image_surface_get_height(surf));
        cairo_set_source_surface(t.cr, surf, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(t.cr), CAIRO_FILTER_GOOD);
        cairo_paint_with_alpha(t.cr, alpha);
        cairo_restore(t.cr);
    };
    cairo_surface_t* oldSurf = e.snapshot ? e.snapshot->createSurface() : nullptr;
    if (tr.type == Transition::Type::CurlUp || tr.type == Transition::Type::CurlDown) {
        // Down lays the new look over the old one: an up curl run backwards with the two swapped.
        bool up = tr.type == Transition::Type::CurlUp;
        auto oldLook = [&](double a) { drawImageAt(oldSurf, e.snapshotRect, Point(), a); };
        auto newLook = [&](double a) {
            if (haveNew) drawImageAt(now.surface, now.rect, Point(), a);
        };
        cairo_rectangle(t.cr, s.bounds.origin.x, s.bounds.origin.y, s.bounds.size.width, s.bounds.size.height);
        cairo_clip(t.cr);
        if (up)
            drawCurl(t.cr, s.bounds, p, opacity, oldLook, newLook);
        else
            drawCurl(t.cr, s.bounds, 1 - p, opacity, newLook, oldLook);
    } else if (tr.type == Transition::Type::Fade) {
        // A true cross-fade: the two looks add up to one, then the layer's opacity applies.
        cairo_push_group(t.cr);
        drawImageAt(oldSurf, e.snapshotRect, oldShift, 1 - p);
        cairo_set_operator(t.cr, CAIRO_OPERATOR_ADD);
        if (haveNew) drawImageAt(now.surface, now.rect, newShift, p);
        cairo_pop_group_to_source(t.cr);
        cairo_paint_with_alpha(t.cr, opacity);
    } else if (tr.type == Transition::Type::Reveal) {
        if (haveNew) drawImageAt(now.surface, now.rect, newShift, newAlpha);
        drawImageAt(oldSurf, e.snapshotRect, oldShift, oldAlpha);
    } else {
        drawImageAt(oldSurf, e.snapshotRect, oldShift, oldAlpha);
        if (haveNew) drawImageAt(now.surface, now.rect, newShift, newAlpha);
    }
    if (oldSurf) cairo_surface_destroy(oldSurf);
    cairo_restore(t.cr);
}

void drawBody(const Target& t, Layer& layer, const LayerState& s, const H3& toDevice, double opacity,
              bool withTransition) {
    if (withTransition && !t.committed) {
        double p = 0;
        if (const auto* e = activeTransition(layer, t.now, &p)) {
            drawTransition(t, layer, s, toDevice, opacity, *e, p);
            return;
        }
    }
    cairo_t* cr = t.cr;
    cairo_save(cr);
    const AffineTransform a = toAffine(toDevice);
    setMatrix(cr, a);
    const Rect& b = s.bounds;
    if (s.backgroundColor && s.backgroundColor->alpha > 0) {
        auto fill = [&] {
            roundedRectPath(cr, b, s.cornerRadius);
            setColor(cr, *s.backgroundColor, opacity);
            cairo_fill(cr);
        };
        if (paintUncovered(t, layer, 0, a, b, fill) == Covered::None) fill();
    }
    cairo_save(cr);
    if (s.masksToBounds) {
        roundedRectPath(cr, b, s.cornerRadius);
        cairo_clip(cr);
    }
    if (s.fadingContents && s.contentsMix < 1) {
        // Cross-fade: the two images add up to one, then the layer's opacity applies.
        cairo_push_group(cr);
        paintImage(cr, *s.fadingContents, contentsRect(b, s.fadingContents->size(), s.contentsGravity),
                   1 - s.contentsMix);
        cairo_set_operator(cr, CAIRO_OPERATOR_ADD);
        if (s.contents)
            paintImage(cr, *s.contents, contentsRect(b, s.contents->size(), s.contentsGravity), s.contentsMix);
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, opacity);
    } else if (s.contents) {
        const Rect dst = contentsRect(b, s.contents->size(), s.contentsGravity);
        // The copy is looked for once a frame: one the thread finishes between two boxes would
        // show the page half drafted, half smooth.
        bool first = true;
        auto paint = [&](bool shown) {
            paintContents(cr, t.width, t.height, t.committed ? nullptr : &layer.compositorCache().scaled, s.contents,
                          dst, opacity, shown, std::exchange(first, false));
        };
        const Covered covered = paintUncovered(t, layer, 1, a, dst, [&] { paint(true); });
        if (covered != Covered::Part) paint(covered == Covered::None);
    }

    const auto& subs = sublayersOf(layer, t.committed);
    if (!subs.empty()) {
        // Keep the sublayers alive while drawing (display may run app code).
        std::vector<std::shared_ptr<Layer>> order(subs.begin(), subs.end());
        auto z = [&](const Layer& l) { return t.committed ? l.committedState().zPosition : l.zPosition(); };
        std::stable_sort(order.begin(), order.end(),
                         [&](const auto& a, const auto& c) { return z(*a) < z(*c); });
        Transform3D sub = s.sublayerTransformAboutAnchor();
        for (const auto& l : order) drawTree(t, *l, toDevice, sub, opacity);
        setMatrix(cr, toAffine(toDevice));
    }
    cairo_restore(cr);  // the clip ends here: the border lies over it
    if (s.borderWidth > 0 && s.borderColor.alpha > 0) {
        double w = s.borderWidth;
        Rect inner(b.origin.x + w / 2, b.origin.y + w / 2, b.size.width - w, b.size.height - w);
        if (inner.size.width > 0 && inner.size.height > 0) {
            roundedRectPath(cr, inner, std::max(0.0, s.cornerRadius - w / 2));
            cairo_set_line_width(cr, w);
            setColor(cr, s.borderColor, opacity);
            cairo_stroke(cr);
        } else {
            roundedRectPath(cr, b, s.cornerRadius);
            setColor(cr, s.borderColor, opacity);
            cairo_fill(cr);
        }
    }
    cairo_restore(cr);
}

bool renderOffscreen(Layer& layer, const LayerState& s, double scale, double now, bool withTransition,
                     bool committed, Offscreen* out) {
    Rect r = coveredRect(layer, s, committed);
    if (r.isEmpty() || !std::isfinite(r.size.width) || !std::isfinite(r.size.height)) return false;
    double f = scale > 0 ? scale : 1;
    // Keep the bitmap within reason, whatever the layer claims.
    double longest = std::max(r.size.width, r.size.height) * f;
    if (longest > 4096) f *= 4096 / longest;
    int w = std::max(1, int(std::ceil(r.size.width * f))), h = std::max(1, int(std::ceil(r.size.height * f)));
    cairo_surface_t* surf = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    if (cairo_surface_status(surf) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surf);
        return false;
    }
    cairo_t* cr = cairo_create(surf);
    Target sub{cr, w, h, f, now, committed};
    // Bounds coordinates to bitmap pixels, with the layer itself untransformed.
    H3 toOff;
    toOff.m[0][0] = f, toOff.m[1][1] = f;
    toOff.m[2][0] = -r.origin.x * f, toOff.m[2][1] = -r.origin.y * f;
    drawBody(sub, layer, s, toOff, 1.0, withTransition);
    cairo_destroy(cr);
    cairo_surface_flush(surf);
    out->surface = surf;
    out->rect = r;
    out->factor = f;
    return true;
}

void displayAll(Layer& layer) {
    layer.displayIfNeeded();
    std::vector<std::shared_ptr<Layer>> subs = layer.sublayers();
    for (auto& l : subs) displayAll(*l);
}

}  // namespace

void Compositor::render(Layer& root, gfx::Context& context) {
    render(root, context, detail::Animator::shared().now());
}

void Compositor::render(Layer& root, gfx::Context& context, double clockTime) {
    cairo_t* cr = context.cairo();
    cairo_surface_t* surf = cairo_get_target(cr);
    Target t{cr, cairo_image_surface_get_width(surf), cairo_image_surface_get_height(surf), context.scale(),
             clockTime};
    std::shared_ptr<Layer> keep = root.weak_from_this().lock();
    Covers covers;
    int steps = 0;
    collectCovers(root, fromAffine(context.userToDevice()), Transform3D(), 1.0, Box{0, 0, t.width, t.height}, true,
                  clockTime, covers, steps);
    if (covers.steady && !covers.opaque.empty()) t.covers = &covers;
    cairo_save(cr);
    drawTree(t, root, fromAffine(context.userToDevice()), Transform3D(), 1.0);
    cairo_restore(cr);
    cairo_surface_mark_dirty(surf);
}

namespace {

gfx::ImagePtr snapshotImpl(Layer& layer, Rect* rect, double scale, bool committed) {
    if (!(scale > 0)) scale = Screen::mainScreen().scale();
    double now = detail::Animator::shared().now();
    if (!committed) {
        // Laid out first: the views the layer belongs to, from the root of their tree.
        for (Layer* l = &layer; l; l = l->superlayer()) {
            if (auto* v = dynamic_cast<View*>(l->delegate())) {
                while (v->superview()) v = v->superview();
                v->layoutIfNeeded();
                break;
            }
        }
        displayAll(layer);
    }
    Offscreen off;
    LayerState s = committed ? layer.committedState() : layer.presentationState(now);
    if (!drawable(s) || !renderOffscreen(layer, s, scale, now, !committed, committed, &off)) {
        if (rect) *rect = Rect();
        return nullptr;
    }
    if (rect) *rect = off.rect;
    int w = cairo_image_surface_get_width(off.surface), h = cairo_image_surface_get_height(off.surface);
    return gfx::Image::copyARGB32(w, h, cairo_image_surface_get_data(off.surface),
                                  std::size_t(cairo_image_surface_get_stride(off.surface)), off.factor);
}

}  // namespace

gfx::ImagePtr Compositor::snapshot(Layer& layer, Rect* rect, double scale) {
    return snapshotImpl(layer, rect, scale, false);
}

gfx::ImagePtr Compositor::snapshotCommitted(Layer& layer, Rect* rect, double scale) {
    return snapshotImpl(layer, rect, scale, true);
}

void Compositor::displayTree(Layer& root) { displayAll(root); }

void Compositor::prepareContents(const gfx::ImagePtr& contents, gfx::Size bounds, ContentsGravity gravity,
                                 double scale) {
    if (!contents || !(bounds.width > 0 && bounds.height > 0)) return;
    if (!(scale > 0)) scale = Screen::mainScreen().scale();
    const Rect dst = contentsRect(Rect(gfx::Point(), bounds), contents->size(), gravity);
    const double w = std::round(scale * dst.size.width), h = std::round(scale * dst.size.height);
    const gfx::Size screen = Screen::mainScreen().bounds().size;
    // As paintContents decides: no copy at the image's own size or larger than the screen.
    if (!(w >= 1 && h >= 1) || (w == contents->pixelWidth() && h == contents->pixelHeight()) ||
        w * h > 2.0 * screen.width * screen.height * scale * scale)
        return;
    sharedScaled().prepare(contents, int(w), int(h));
}

void Compositor::setDraftWhileScaling(bool draft) { gDraftWhileScaling.store(draft, std::memory_order_relaxed); }

bool Compositor::draftWhileScaling() { return gDraftWhileScaling.load(std::memory_order_relaxed); }

bool Compositor::waitForPreparedContents(double seconds) { return sharedScaled().waitForPrepared(seconds); }

std::size_t Compositor::scaledCopyBytes(const gfx::ImagePtr& image) { return sharedScaled().bytesOf(image); }


std::uint64_t Compositor::changeGeneration() { return gChangeGeneration.load(std::memory_order_relaxed); }

void Compositor::noteChange() { gChangeGeneration.fetch_add(1, std::memory_order_relaxed); }

bool Compositor::finishedLookDue() { return gDraftShown; }

void Compositor::beginFrame() { gDraftShown = false; }

}  // namespace ui
