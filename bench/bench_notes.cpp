// Pen stroke latency on a tablet at scale 2 (1536 x 2048 pixels): a 500-point stroke drawn over a
// full-page note view, each touch followed by a frame of the screen (touch in to pixels), next to
// the floor measured in the same iterations: for each point, cairo stroking the new segment onto a
// full-page surface and one full-screen paint of that surface (counters ours_ms, floor_ms and
// ratio = ours / floor, per stroke; min_ms and min_ratio for the fastest runs).
#include <benchmark/benchmark.h>

#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "core/Preferences.h"
#include "fnd/DeviceFacts.h"
#include "fnd/Files.h"
#include "host/HeadlessHost.h"
#include "reader/NoteData.h"
#include "reader/NoteView.h"
#include "ui/Screen.h"
#include "ui/Window.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPoints = 500;

// A wavy line across the page, in screen points.
gfx::Point strokePoint(int i) {
    const double t = double(i) / (kPoints - 1);
    return gfx::Point{40 + t * 680, 512 + 300 * std::sin(t * 6 * M_PI)};
}

// The least any display of the stroke costs: the segment stroked onto a page-sized surface, and
// that surface painted once over a page-sized frame.
struct Floor {
    Floor() {
        surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1536, 2048);
        target = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1536, 2048);
    }
    ~Floor() {
        cairo_surface_destroy(surface);
        cairo_surface_destroy(target);
    }
    void stroke() {
        cairo_t* cr = cairo_create(surface);
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        cairo_paint(cr);
        cairo_destroy(cr);
        for (int i = 1; i < kPoints; ++i) {
            cr = cairo_create(surface);
            cairo_scale(cr, 2, 2);
            cairo_set_line_width(cr, 2);
            cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
            cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
            cairo_set_source_rgba(cr, 0, 0.11, 0.66, 1);
            const gfx::Point a = strokePoint(i - 1), b = strokePoint(i);
            cairo_move_to(cr, a.x, a.y);
            cairo_line_to(cr, b.x, b.y);
            cairo_stroke(cr);
            cairo_destroy(cr);
            cr = cairo_create(target);
            cairo_set_source_rgb(cr, 1, 1, 1);
            cairo_paint(cr);
            cairo_set_source_surface(cr, surface, 0, 0);
            cairo_paint(cr);
            cairo_destroy(cr);
            cairo_surface_flush(target);
            benchmark::DoNotOptimize(cairo_image_surface_get_data(target));
        }
    }
    cairo_surface_t* surface;
    cairo_surface_t* target;
};

// Passes the touches on to the note view, as the reading screen does in note mode.
class Stage : public ui::View {
public:
    using ui::View::View;
    void touchesBegan(const ui::TouchSet& t, ui::Event* e) override { note->touchesBegan(t, e); }
    void touchesMoved(const ui::TouchSet& t, ui::Event* e) override { note->touchesMoved(t, e); }
    void touchesEnded(const ui::TouchSet& t, ui::Event* e) override { note->touchesEnded(t, e); }
    void touchesCancelled(const ui::TouchSet& t, ui::Event* e) override { note->touchesCancelled(t, e); }
    std::shared_ptr<korvane::NoteView> note;
};

void BM_StrokeLatency500PointsTabletAt2(benchmark::State& state) {
    const auto home = std::filesystem::temp_directory_path() / ("kvbench-notes-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home);
    fnd::setHomeDirectory(home.string());
    fnd::DeviceFacts facts;
    facts.idiom = fnd::DeviceFacts::Idiom::Pad;
    facts.screenScale = 2;
    facts.model = "iPad";
    fnd::setDeviceFacts(facts);
    korvane::Preferences::reloadDefaultValues();
    {
        host::HeadlessHost host(host::HeadlessOptions{host::DeviceKind::Tablet, 2});
        ui::Application::shared().setStatusBarHidden(true);
        auto window = std::make_shared<ui::Window>(ui::Screen::mainScreen().bounds());
        window->setBackgroundColor(gfx::Color::white(1));
        window->makeKeyAndVisible();
        auto stage = std::make_shared<Stage>(window->bounds());
        window->addSubview(stage);
        auto view = std::make_shared<korvane::NoteView>(window->bounds());
        view->setScale(gfx::Size{0.5, 0.5});
        view->setSrcRect(gfx::Rect(0, 0, 1536, 2048));
        stage->addSubview(view);
        stage->note = view;
        host.runUntilIdle();
        host.snapshot();
        Floor floor;

        Clock::duration ours{}, floorTime{};
        Clock::duration oursMin = Clock::duration::max(), floorMin = Clock::duration::max();
        for (auto _ : state) {
            auto note = std::make_shared<korvane::NoteData>(gfx::Size{1536, 2048});
            view->setDataSource(note);
            view->refresh();
            host.snapshot();
            auto t0 = Clock::now();
            const int finger = host.touchDown(strokePoint(0));
            host.snapshot();
            for (int i = 1; i < kPoints; ++i) {
                host.touchMove(finger, strokePoint(i));
                benchmark::DoNotOptimize(host.snapshot());
            }
            host.touchUp(finger);
            benchmark::DoNotOptimize(host.snapshot());
            auto t1 = Clock::now();
            floor.stroke();
            auto t2 = Clock::now();
            if (note->drawables().size() != 1) std::abort();
            ours += t1 - t0;
            floorTime += t2 - t1;
            oursMin = std::min(oursMin, t1 - t0);
            floorMin = std::min(floorMin, t2 - t1);
        }
        const double n = double(state.iterations());
        auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
        state.counters["ours_ms"] = ms(ours) / n;
        state.counters["floor_ms"] = ms(floorTime) / n;
        state.counters["ratio"] = ms(ours) / ms(floorTime);
        state.counters["min_ms"] = ms(oursMin);
        state.counters["min_ratio"] = ms(oursMin) / ms(floorMin);
        window.reset();
        host.runUntilIdle();
    }
    std::filesystem::remove_all(home);
}
BENCHMARK(BM_StrokeLatency500PointsTabletAt2)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
