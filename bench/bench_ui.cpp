// Frame costs of the compositor on a tablet at scale 2 (1536 x 2048 pixels), each reported next
// to the floor: one full-screen cairo_paint of an opaque image of the same size, measured in the
// same iterations (counters ours_ms, floor_ms, ratio = ours / floor, and min_ms, min_ratio from
// the fastest iterations, which matter on a machine shared with other work):
//   - a plain full-screen view and a 768 x 8000 point scroll content appearing (display and one
//     frame), with how much the resident memory rose while that happened once (peak_MB);
//   - frames of a screen with a shadowed panel while a small view moves, shadow off and on, and
//     with the panel changing size every frame; and of a screen with a large image shown scaled;
//   - a page turned in perspective: the same frame again (0: flat, drawn by cairo), and frames of
//     a turn in motion, every one at a new angle, for a bare page and for a page with sublayers;
// and, on a phone, a screen of plain views and a tap through a deep hierarchy.
#include <benchmark/benchmark.h>

#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/FrameRenderer.h"
#include "host/HeadlessHost.h"
#include "ui/Layer.h"
#include "ui/Screen.h"
#include "ui/Transaction.h"
#include "ui/View.h"
#include "ui/Window.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Scene {
    explicit Scene(host::DeviceKind kind) : host(host::HeadlessOptions{kind, 2}) {
        ui::Application::shared().setStatusBarHidden(true);
        window = std::make_shared<ui::Window>(ui::Screen::mainScreen().bounds());
        window->setBackgroundColor(gfx::Color::white(1));
        window->makeKeyAndVisible();
        host.runUntilIdle();
        const gfx::Rect b = ui::Screen::mainScreen().bounds();
        frame = gfx::Context::createBitmap(int(b.size.width * 2), int(b.size.height * 2), 2, true,
                                           gfx::Origin::TopLeft);
        floorSource = cairo_image_surface_create(CAIRO_FORMAT_RGB24, frame->pixelWidth(), frame->pixelHeight());
        cairo_t* cr = cairo_create(floorSource);
        cairo_set_source_rgb(cr, 0.3, 0.6, 0.9);
        cairo_paint(cr);
        cairo_destroy(cr);
    }
    ~Scene() { cairo_surface_destroy(floorSource); }

    // One full-screen paint of an opaque image into the frame.
    void floorPaint() {
        cairo_t* cr = frame->cairo();
        cairo_save(cr);
        cairo_identity_matrix(cr);
        cairo_set_source_surface(cr, floorSource, 0, 0);
        cairo_paint(cr);
        cairo_restore(cr);
        cairo_surface_flush(cairo_get_target(cr));
        benchmark::DoNotOptimize(frame->data());
    }

    // Times `work` and the floor paint in the same iteration. Besides the means, the fastest of
    // each (min_ms, min_ratio): on a machine shared with other work, the runs that nothing
    // interrupted.
    template <typename F>
    void measure(benchmark::State& state, F&& work) {
        Clock::duration ours{}, floor{};
        Clock::duration oursMin = Clock::duration::max(), floorMin = Clock::duration::max();
        for (auto _ : state) {
            auto t0 = Clock::now();
            work();
            auto t1 = Clock::now();
            floorPaint();
            auto t2 = Clock::now();
            ours += t1 - t0;
            floor += t2 - t1;
            oursMin = std::min(oursMin, t1 - t0);
            floorMin = std::min(floorMin, t2 - t1);
        }
        const double n = double(state.iterations());
        auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
        state.counters["ours_ms"] = ms(ours) / n;
        state.counters["floor_ms"] = ms(floor) / n;
        state.counters["ratio"] = ms(ours) / ms(floor);
        state.counters["min_ms"] = ms(oursMin);
        state.counters["min_ratio"] = ms(oursMin) / ms(floorMin);
    }

    void render() {
        host::FrameRenderer::render(*frame);
        benchmark::DoNotOptimize(frame->data());
    }

    host::HeadlessHost host;
    std::shared_ptr<ui::Window> window;
    std::unique_ptr<gfx::Context> frame;
    cairo_surface_t* floorSource = nullptr;
};

// Resident memory in MB: now, or the peak since resetPeak().
double residentMB(const char* field) {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return 0;
    char line[256];
    double kb = 0;
    std::size_t n = std::strlen(field);
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, field, n) == 0) kb = std::atof(line + n + 1);
    std::fclose(f);
    return kb / 1024;
}
void resetPeak() {
    if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

// A view that appears, is shown in one frame and goes again. peak_MB: how much the resident
// memory rose at most while that happened once.
void appearingView(benchmark::State& state, gfx::Size size) {
    Scene s(host::DeviceKind::Tablet);
    auto scroller = std::make_shared<ui::View>(ui::Screen::mainScreen().bounds());
    scroller->setClipsToBounds(true);
    s.window->addSubview(scroller);
    auto once = [&] {
        auto v = std::make_shared<ui::View>(gfx::Rect(0, 0, size.width, size.height));
        v->setBackgroundColor(gfx::Color(0.95, 0.95, 0.9));
        scroller->addSubview(v);
        s.render();
        v->removeFromSuperview();
    };
    once();
    resetPeak();
    double before = residentMB("VmRSS:");
    once();
    double peak = residentMB("VmHWM:") - before;
    s.measure(state, once);
    state.counters["peak_MB"] = peak;
}

void BM_PlainFullScreenViewAppears(benchmark::State& state) { appearingView(state, gfx::Size(768, 1024)); }
BENCHMARK(BM_PlainFullScreenViewAppears)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ScrollContent768x8000Appears(benchmark::State& state) { appearingView(state, gfx::Size(768, 8000)); }
BENCHMARK(BM_ScrollContent768x8000Appears)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 500 x 400 panel with rounded corners and a few rows, shadowed (arguments 1 and 2) or not,
// while a small view moves elsewhere on the screen so that every frame is drawn; with argument 2
// the panel itself grows a little every frame (popping in), so its shadow is made anew each time.
void BM_FrameWithShadowedPanel(benchmark::State& state) {
    Scene s(host::DeviceKind::Tablet);
    auto panel = std::make_shared<ui::View>(gfx::Rect(134, 300, 500, 400));
    panel->setBackgroundColor(gfx::Color::white(0.97));
    panel->layer().setCornerRadius(10);
    if (state.range(0)) {
        panel->layer().setShadowOpacity(0.5);
        panel->layer().setShadowRadius(10);
        panel->layer().setShadowOffset(gfx::Size(0, 4));
    }
    for (int i = 0; i < 6; ++i) {
        auto row = std::make_shared<ui::View>(gfx::Rect(20, 20 + 60 * i, 460, 44));
        row->setBackgroundColor(gfx::Color(0.2, 0.4, 0.8, 0.3));
        panel->addSubview(row);
    }
    s.window->addSubview(panel);
    auto mover = std::make_shared<ui::View>(gfx::Rect(10, 10, 40, 40));
    mover->setBackgroundColor(gfx::Color(1, 0.5, 0));
    s.window->addSubview(mover);
    s.host.runUntilIdle();
    int k = 0;
    s.measure(state, [&] {
        ++k;
        mover->setCenter(gfx::Point(30 + (k % 100), 30));
        if (state.range(0) == 2) panel->setTransform(gfx::AffineTransform::makeScale(0.9 + 0.001 * (k % 100), 0.9 + 0.001 * (k % 100)));
        s.render();
    });
}
BENCHMARK(BM_FrameWithShadowedPanel)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 3000 x 4000 pixel cover shown aspect-fit in a 700 x 900 point view, while a small view moves
// elsewhere on the screen so that every frame is drawn.
void BM_FrameWithScaledImage(benchmark::State& state) {
    Scene s(host::DeviceKind::Tablet);
    auto cover = std::make_shared<ui::View>(gfx::Rect(34, 60, 700, 900));
    cover->layer().setContents(gfx::Image::filled(3000, 4000, gfx::Color(0.3, 0.5, 0.2).argb32()));
    cover->setContentMode(ui::ContentMode::ScaleAspectFit);
    s.window->addSubview(cover);
    auto mover = std::make_shared<ui::View>(gfx::Rect(10, 10, 40, 40));
    mover->setBackgroundColor(gfx::Color(1, 0.5, 0));
    s.window->addSubview(mover);
    s.host.runUntilIdle();
    int k = 0;
    s.measure(state, [&] {
        mover->setCenter(gfx::Point(30 + (++k % 100), 30));
        s.render();
    });
}
BENCHMARK(BM_FrameWithScaledImage)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 600 x 800 point page (1200 x 1600 pixels) in a view whose sublayers see it in perspective.
struct PageScene : Scene {
    explicit PageScene(bool withSubviews) : Scene(host::DeviceKind::Tablet) {
        hostView = std::make_shared<ui::View>(ui::Screen::mainScreen().bounds());
        window->addSubview(hostView);
        gfx::Transform3D p;
        p.m34 = -0.0005;
        hostView->layer().setSublayerTransform(p);
        page = ui::Layer::create();
        page->setBounds(gfx::Rect(0, 0, 600, 800));
        page->setPosition(gfx::Point(384, 512));
        page->setContents(gfx::Image::filled(1200, 1600, gfx::Color(0.8, 0.2, 0.2).argb32(), 2));
        if (withSubviews) {
            // A page view as the reader has them: the page image, a header strip and a badge.
            for (int i = 0; i < 3; ++i) {
                auto sub = ui::Layer::create();
                sub->setBounds(gfx::Rect(0, 0, 560 - 120 * i, 40 + 20 * i));
                sub->setPosition(gfx::Point(300, 60 + 200 * i));
                sub->setBackgroundColor(gfx::Color(0.1 * i, 0.3, 0.6, 0.8));
                sub->setCornerRadius(6);
                page->addSublayer(sub);
            }
        }
        hostView->layer().addSublayer(page);
        host.runUntilIdle();
    }
    void turn(double degrees) {
        ui::Transaction::withoutActions(
            [&] { page->setTransform(gfx::Transform3D::makeRotation(degrees * M_PI / 180, 0, 1, 0)); });
    }
    std::shared_ptr<ui::View> hostView;
    std::shared_ptr<ui::Layer> page;
};

// The same frame again and again, the page turned by the angle given in degrees (0: flat).
void BM_PageTurnedInPerspective(benchmark::State& state) {
    PageScene s(false);
    s.turn(double(state.range(0)));
    s.render();
    s.measure(state, [&] { s.render(); });
}
BENCHMARK(BM_PageTurnedInPerspective)->Arg(0)->Arg(30)->Arg(60)->Unit(benchmark::kMillisecond)->UseRealTime();

// Frames of a turn in motion: every frame at the next angle, from 1 to 89 degrees.
void BM_PerspectiveTurnInMotion(benchmark::State& state) {
    PageScene s(state.range(0) != 0);
    int k = 0;
    s.measure(state, [&] {
        s.turn(1 + (k++ % 89));
        s.render();
    });
}
BENCHMARK(BM_PerspectiveTurnInMotion)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FrameOfPlainViews(benchmark::State& state) {
    Scene s(host::DeviceKind::Phone);
    for (int i = 0; i < 40; ++i) {
        auto v = std::make_shared<ui::View>(gfx::Rect(8 * (i % 5), 11 * i, 300, 40));
        v->setBackgroundColor(gfx::Color(0.1 * (i % 10), 0.5, 1 - 0.02 * i, 0.8));
        s.window->addSubview(v);
    }
    s.host.runUntilIdle();
    s.measure(state, [&] { s.render(); });
}
BENCHMARK(BM_FrameOfPlainViews)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TapThroughADeepHierarchy(benchmark::State& state) {
    Scene s(host::DeviceKind::Phone);
    ui::View* parent = s.window.get();
    for (int i = 0; i < 30; ++i) {
        auto v = std::make_shared<ui::View>(gfx::Rect(1, 1, 300, 460));
        parent->addSubview(v);
        parent = v.get();
    }
    for (auto _ : state) {
        s.host.tap(gfx::Point(100, 100));
        s.host.advance(0.5);  // keep taps from counting up
    }
}
BENCHMARK(BM_TapThroughADeepHierarchy)->Unit(benchmark::kMicrosecond);

}  // namespace
