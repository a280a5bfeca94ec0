// The floor of a frame of the reading surface: two page images painted over the whole screen,
// one after the other (the page beneath and the page that moves), the least a turn's frame draws.
#pragma once
#include <benchmark/benchmark.h>
#include <cairo.h>

#include "gfx/Context.h"
#include "gfx/Image.h"

#include "BenchSupport.h"

namespace kvbench {

struct PaintFloor {
    PaintFloor(const gfx::ImagePtr& a, const gfx::ImagePtr& b, gfx::Context& target)
        : first(a->createSurface()), second(b->createSurface()), frame(target) {}
    ~PaintFloor() {
        cairo_surface_destroy(first);
        cairo_surface_destroy(second);
    }
    PaintFloor(const PaintFloor&) = delete;
    PaintFloor& operator=(const PaintFloor&) = delete;
    Clock::duration paint() {
        const auto t0 = Clock::now();
        cairo_t* cr = frame.cairo();
        cairo_save(cr);
        cairo_identity_matrix(cr);
        for (cairo_surface_t* s : {first, second}) {
            cairo_set_source_surface(cr, s, 0, 0);
            cairo_paint(cr);
        }
        cairo_restore(cr);
        cairo_surface_flush(cairo_get_target(cr));
        benchmark::DoNotOptimize(frame.data());
        return Clock::now() - t0;
    }
    cairo_surface_t* first;
    cairo_surface_t* second;
    gfx::Context& frame;
};

}  // namespace kvbench
