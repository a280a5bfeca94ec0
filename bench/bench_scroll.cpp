// Frames of scrolling on a phone at scale 2 (640 x 960 pixels), each reported next to the
// floor: one full-screen cairo_paint of an opaque image of the same size, measured in the same
// iterations (counters ours_ms, floor_ms and ratio = ours / floor). A frame is what the host
// does for one display refresh: move the content, run the end-of-turn layout and display pass,
// and draw the screen.
//   - a plain table of 1,000 rows scrolled by a fixed step per frame (12 points: a new row every
//     few frames; 44: a new row every frame), its cells reused from the queue;
//   - a paging scroll view of 50 pages flicked page after page, its motion on the clock.
#include <benchmark/benchmark.h>

#include <cairo.h>

#include <chrono>
#include <string>

#include "host/FrameRenderer.h"
#include "host/HeadlessHost.h"
#include "ui/Label.h"
#include "ui/Screen.h"
#include "ui/ScrollView.h"
#include "ui/TableView.h"
#include "ui/Window.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Scene {
    Scene() : host(host::HeadlessOptions{host::DeviceKind::Phone, 2}) {
        ui::Application::shared().setStatusBarHidden(true);
        window = std::make_shared<ui::Window>(ui::Screen::mainScreen().bounds());
        window->setBackgroundColor(gfx::Color::white(1));
        window->makeKeyAndVisible();
        host.runUntilIdle();
        const gfx::Rect b = ui::Screen::mainScreen().bounds();
        frame = gfx::Context::createBitmap(int(b.size.width * 2), int(b.size.height * 2), 2, true, gfx::Origin::TopLeft);
        floorSource = cairo_image_surface_create(CAIRO_FORMAT_RGB24, frame->pixelWidth(), frame->pixelHeight());
        cairo_t* cr = cairo_create(floorSource);
        cairo_set_source_rgb(cr, 0.3, 0.6, 0.9);
        cairo_paint(cr);
        cairo_destroy(cr);
    }
    ~Scene() { cairo_surface_destroy(floorSource); }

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

    // Times `work` (one frame) and the floor paint in the same iteration.
    template <typename F>
    void measure(benchmark::State& state, F&& work) {
        Clock::duration ours{}, floor{};
        for (auto _ : state) {
            auto t0 = Clock::now();
            work();
            host::FrameRenderer::render(*frame);
            benchmark::DoNotOptimize(frame->data());
            auto t1 = Clock::now();
            floorPaint();
            auto t2 = Clock::now();
            ours += t1 - t0;
            floor += t2 - t1;
        }
        const double n = double(state.iterations());
        state.counters["ours_ms"] = std::chrono::duration<double, std::milli>(ours).count() / n;
        state.counters["floor_ms"] = std::chrono::duration<double, std::milli>(floor).count() / n;
        state.counters["ratio"] =
            std::chrono::duration<double>(ours).count() / std::chrono::duration<double>(floor).count();
    }

    host::HeadlessHost host;
    std::shared_ptr<ui::Window> window;
    std::unique_ptr<gfx::Context> frame;
    cairo_surface_t* floorSource = nullptr;
};

struct Rows : ui::TableViewDataSource {
    int made = 0;
    int numberOfRowsInSection(ui::TableView&, int) override { return 1000; }
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& t, const ui::IndexPath& ip) override {
        auto cell = t.dequeueReusableCellWithIdentifier("Row");
        if (!cell) {
            ++made;
            cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Value1, "Row");
            cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
        }
        cell->textLabel().setText("Book " + std::to_string(ip.row + 1));
        cell->detailTextLabel()->setText(std::to_string((ip.row * 37) % 500 + 1) + " pages");
        return cell;
    }
};

void BM_TableScrollFrame(benchmark::State& state) {
    Scene s;
    Rows rows;
    auto table = std::make_shared<ui::TableView>(s.window->bounds());
    table->setDataSource(&rows);
    s.window->addSubview(table);
    s.host.runUntilIdle();
    const double step = double(state.range(0));
    const double end = table->maximumContentOffset().y;
    double y = 0;
    s.measure(state, [&] {
        y += step;
        if (y > end) y = 0;
        table->setContentOffset(gfx::Point(0, y));
        s.host.runUntilIdle();
    });
    state.counters["cells_made"] = rows.made;
    table->setDataSource(nullptr);
}
BENCHMARK(BM_TableScrollFrame)->Arg(12)->Arg(44)->Unit(benchmark::kMillisecond);

void BM_PagingScrollFrame(benchmark::State& state) {
    Scene s;
    const gfx::Size page = s.window->bounds().size;
    auto scroll = std::make_shared<ui::ScrollView>(s.window->bounds());
    scroll->setPagingEnabled(true);
    scroll->setContentSize(gfx::Size(page.width * 50, page.height));
    for (int i = 0; i < 50; ++i) {
        auto v = std::make_shared<ui::View>(gfx::Rect(page.width * i, 0, page.width, page.height));
        v->setBackgroundColor(gfx::Color(0.2 + 0.015 * i, 0.5, 0.8 - 0.01 * i));
        auto label = std::make_shared<ui::Label>(gfx::Rect(20, 200, page.width - 40, 60));
        label->setText("Page " + std::to_string(i + 1));
        label->setFont(gfx::Font::boldSystemFont(40));
        label->setTextAlignment(gfx::TextAlignment::Center);
        v->addSubview(label);
        scroll->addSubview(v);
    }
    s.window->addSubview(scroll);
    s.host.runUntilIdle();
    // A flick is four frames of finger (down, two moves, up); then the content pages on by
    // itself until it rests, and the next flick starts (back again from the last page).
    int step = 0, finger = 0;
    double direction = -1;
    int turns = 0;
    s.measure(state, [&] {
        if (step == 0 && scroll->isDecelerating()) {
            s.host.advanceFrames(1);
            return;
        }
        double x = page.width / 2;
        switch (step) {
            case 0:
                if (scroll->contentOffset().x >= page.width * 49) direction = 1;
                if (scroll->contentOffset().x <= 0) direction = -1;
                finger = s.host.touchDown(gfx::Point(x, 240));
                break;
            case 1: s.host.touchMove(finger, gfx::Point(x + direction * 30, 240)); break;
            case 2: s.host.touchMove(finger, gfx::Point(x + direction * 60, 240)); break;
            case 3:
                s.host.touchUp(finger);
                ++turns;
                break;
        }
        step = (step + 1) % 4;
        s.host.advanceFrames(1);
    });
    state.counters["pages_turned"] = turns;
}
BENCHMARK(BM_PagingScrollFrame)->Unit(benchmark::kMillisecond);

}  // namespace
