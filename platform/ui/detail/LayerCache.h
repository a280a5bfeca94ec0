#pragma once
#include <cstdint>

#include "gfx/Geometry.h"
#include "gfx/Image.h"

typedef struct _cairo_surface cairo_surface_t;

namespace ui::detail {

// A cairo surface held by one owner.
class SurfaceRef {
public:
    SurfaceRef() = default;
    explicit SurfaceRef(cairo_surface_t* s) : s_(s) {}
    ~SurfaceRef() { reset(); }
    SurfaceRef(SurfaceRef&& o) noexcept : s_(o.s_) { o.s_ = nullptr; }
    SurfaceRef& operator=(SurfaceRef&& o) noexcept;
    SurfaceRef(const SurfaceRef&) = delete;
    SurfaceRef& operator=(const SurfaceRef&) = delete;
    void reset(cairo_surface_t* s = nullptr);
    cairo_surface_t* get() const { return s_; }
    explicit operator bool() const { return s_ != nullptr; }

private:
    cairo_surface_t* s_ = nullptr;
};

// What the compositor keeps of a layer from one frame to the next, so that a frame costs what
// changed. Each part says what it was made from; a part whose inputs differ is made again.
// Main thread.
struct LayerCache {
    // The shadow's shape: the layer drawn in alpha only and blurred, in device pixels. Made for
    // one linear map and fraction of a pixel, so moving by whole pixels keeps it.
    struct Shadow {
        SurfaceRef mask;
        std::uint64_t generation = 0;
        double linear[4] = {};
        double fraction[2] = {};
        double opacity = 0;
        int radius = 0;
        int x = 0, y = 0;  // the mask's top-left, from the map's whole-pixel translation
    } shadow;

    // The contents image scaled to the pixels it covers.
    struct Scaled {
        Scaled() = default;
        Scaled(const Scaled&) = delete;
        Scaled& operator=(const Scaled&) = delete;
        ~Scaled();
        gfx::ImagePtr source;
        SurfaceRef surface;
        int width = 0, height = 0;
    } scaled;

    // The layer with its sublayers drawn flat, for showing it in perspective.
    struct Flat {
        SurfaceRef surface;
        gfx::Rect rect;
        double factor = 0;
        double scale = 0;
        std::uint64_t generation = 0;
    } flat;

    // The layer sampled in perspective at rest, in device pixels from (x, y), and what from.
    struct Projected {
        SurfaceRef surface;
        int x = 0, y = 0;
        std::uint64_t generation = 0;
        const void* source = nullptr;
        double map[9] = {};
    } projected;

    // The projective map the layer was last drawn with, to tell whether it moves.
    bool drawnInPerspective = false;
    double lastMap[9] = {};
};

}  // namespace ui::detail
