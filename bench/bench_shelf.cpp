// The cover shelf of a 1,000-book library (500 CBZ, 500 PDF) on a phone at scale 2 (640 x 960
// pixels), each figure next to a floor measured in the same run.
//   - launch to the first shelf screen drawn, covers cached: the main screen made, the folder
//     listed and sorted, page 0's nine covers read from their cache files and shown, the first
//     frame drawn. Floor: reading the folder's names, decoding those nine cache files and one
//     full-screen paint (the least any first screen needs). Counters ours_ms, floor_ms, ratio.
//     Goal: under 300 ms.
//   - scrolling frames with covers cached: the shelf flicked page after page (a page and its
//     covers made as it comes into view, the next page's covers prepared ahead). Floor: the
//     same flicks again from the first page, every page on the way made with its covers in.
//     Counters frames, frames_over_16_7ms, max_ms (slowest frame), ours_ms (mean), floor_ms
//     (mean), floor_max_ms, floor_frames_over_16_7ms, ratio (means) and max_ratio (slowest
//     frames); and the main thread's processor time in its busiest frame, max_cpu_ms against
//     floor_max_cpu_ms, which a machine busy with other work lengthens far less than the wall
//     clock. Goal: no frame over 16.7 ms.
//   - the same frames with no cover cached while the background generator makes the caches on
//     its own thread (covers arriving from background loads as pages come into view). Goal:
//     every frame under 16.7 ms.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/AppWindow.h"
#include "core/IdlingWindow.h"
#include "core/PathUtils.h"
#include "core/Preferences.h"
#include "core/ThemeManager.h"
#include "engine/ImageCacheGenerator.h"
#include "engine/ImageCacheManager.h"
#include "engine/ImageLoader.h"
#include "engine/ResourceCacheManager.h"
#include "fnd/Files.h"
#include "fnd/RunLoop.h"
#include "fnd/UserDefaults.h"
#include "gfx/Context.h"
#include "gfx/Image.h"
#include "host/FrameRenderer.h"
#include "host/HeadlessHost.h"
#include "shelf/BookshelfViewController.h"
#include "shelf/ContentLayoutPageView.h"
#include "shelf/ContentLayoutView.h"
#include "shelf/ContentLayoutViewCell.h"
#include "shelf/CoverPreparer.h"
#include "ui/NavigationController.h"
#include "ui/Screen.h"

#include "AppHome.h"
#include "BenchSupport.h"
#include "BookLibrary.h"

namespace fs = std::filesystem;
using namespace korvane;
using kvbench::Clock;
using kvbench::ms;
using kvbench::reportAgainstFloor;

namespace {

constexpr int kBooks = 1000;

// A phone at scale 2 in a fresh app home holding the library, with its covers cached or not.
struct Library {
    explicit Library(bool cached) : host(host::HeadlessOptions{host::DeviceKind::Phone, 2}) {
        home = kvbench::makeAppHome("shelf");
        ThemeManager::resetForTesting();
        ImageCacheManager::defaultManager().updateDateOfCacheVersionFile();
        for (const std::string& book : kvbench::writeBookLibrary(home + "/Documents", kBooks))
            if (cached) ImageLoader::initWithPath(book, 0, ImageLoader::kSizeThumbnail)->createImage(false);
        ui::Application::shared().setStatusBarHidden(false);
        window = std::make_shared<IdlingWindow>(ui::Screen::mainScreen().bounds());
        window->setBackgroundColor(gfx::Color::black());
        window->makeKeyAndVisible();
        setAppWindow(window);
        const gfx::Rect b = window->bounds();
        frame = gfx::Context::createBitmap(int(b.size.width * 2), int(b.size.height * 2), 2, true, gfx::Origin::TopLeft);
        floorSource = cairo_image_surface_create(CAIRO_FORMAT_RGB24, frame->pixelWidth(), frame->pixelHeight());
        cairo_t* cr = cairo_create(floorSource);
        cairo_set_source_rgb(cr, 0.3, 0.6, 0.9);
        cairo_paint(cr);
        cairo_destroy(cr);
        host.runUntilIdle();
    }
    ~Library() {
        close();
        setAppWindow(nullptr);
        window.reset();
        CoverPreparer::shared().waitUntilIdle(30);
        CoverPreparer::shared().releaseAll();
        ImageLoader::waitForRunningCreation();
        cairo_surface_destroy(floorSource);
        std::error_code ec;
        fs::remove_all(home, ec);
    }
    void open() {
        shelf = std::make_shared<BookshelfViewController>();
        navigation = std::make_shared<ui::NavigationController>(shelf);
        window->setRootViewController(navigation.get());
        host.runUntilIdle();
    }
    void close() {
        if (!shelf) return;
        shelf->stopAutoGenerationCache();
        window->setRootViewController(nullptr);
        navigation.reset();
        shelf.reset();
        host.runUntilIdle();
    }
    void draw() {
        host::FrameRenderer::render(*frame);
        benchmark::DoNotOptimize(frame->data());
    }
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
    // Runs the loop until page 0 shows that many covers (they arrive from other threads), for at
    // most that long in real time.
    void waitForCovers(int count, double seconds) {
        const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
        while (coversShown() < count && Clock::now() < end)
            if (!fnd::RunLoop::main().runOnce(0)) std::this_thread::sleep_for(std::chrono::microseconds(100));
        host.runUntilIdle();
    }
    int coversShown() const {
        int n = 0;
        if (auto view = shelf ? shelf->contentLayoutView() : nullptr)
            if (auto page = view->pages().empty() ? nullptr : view->pages()[0])
                for (const auto& cell : page->cellHolders()) n += cell->loaded() ? 1 : 0;
        return n;
    }

    host::HeadlessHost host;
    std::string home;
    std::shared_ptr<IdlingWindow> window;
    std::shared_ptr<BookshelfViewController> shelf;
    std::shared_ptr<ui::NavigationController> navigation;
    std::unique_ptr<gfx::Context> frame;
    cairo_surface_t* floorSource = nullptr;
};

void BM_ShelfLaunchToFirstScreen(benchmark::State& state) {
    Library library(true);
    // The first page's cover cache files, for the floor.
    std::vector<std::string> covers;
    for (int i = 0; i < 9; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "%s/Documents/Book %04d.%s", library.home.c_str(), i, i % 2 ? "pdf" : "cbz");
        if (auto cache = ImageLoader::getCachePath(name, 0, ImageLoader::kSizeThumbnail)) covers.push_back(*cache);
    }
    Clock::duration ours{}, floor{};
    int shown = 0;
    for (auto _ : state) {
        ResourceCacheManager::releaseAllCache();
        CoverPreparer::shared().releaseAll();
        const auto t0 = Clock::now();
        library.open();
        library.waitForCovers(9, 5);
        library.draw();
        const auto t1 = Clock::now();
        shown += library.coversShown();
        const auto names = fnd::contentsOfDirectory(getDocumentsPath());
        benchmark::DoNotOptimize(names);
        for (const auto& cover : covers) benchmark::DoNotOptimize(gfx::Image::decodeFile(cover));
        library.floorPaint();
        const auto t2 = Clock::now();
        ours += t1 - t0;
        floor += t2 - t1;
        state.PauseTiming();
        library.close();
        state.ResumeTiming();
    }
    const double n = double(state.iterations());
    reportAgainstFloor(state, ours, floor, n);
    state.counters["covers_shown"] = shown / n;
}
BENCHMARK(BM_ShelfLaunchToFirstScreen)->Unit(benchmark::kMillisecond)->Iterations(10);

// One flick after another over the shelf's pages: four frames of finger, then frames until the
// page rests; back from the last page to the first.
class Flicks {
public:
    explicit Flicks(Library& library) : library_(library), view_(library.shelf->contentLayoutView()) {}
    // The next frame of the flicks, drawn.
    void frame() {
        if (!(step_ == 0 && view_->isDecelerating())) {
            const double x = 160;
            switch (step_) {
                case 0:
                    if (view_->getCurrentPageIndex() >= view_->numberOfPages() - 1) direction_ = 1;
                    if (view_->getCurrentPageIndex() <= 0) direction_ = -1;
                    finger_ = library_.host.touchDown(gfx::Point(x, 250));
                    break;
                case 1: library_.host.touchMove(finger_, gfx::Point(x + direction_ * 40, 250)); break;
                case 2: library_.host.touchMove(finger_, gfx::Point(x + direction_ * 80, 250)); break;
                case 3: library_.host.touchUp(finger_); break;
            }
            step_ = (step_ + 1) % 4;
        }
        library_.host.advanceFrames(1);
        library_.draw();
    }

private:
    Library& library_;
    std::shared_ptr<ContentLayoutView> view_;
    int step_ = 0, finger_ = 0;
    double direction_ = -1;
};

// The processor time this thread has used, in milliseconds.
double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Frame times: their sum, the slowest and how many missed 60 frames a second; and the most
// processor time the main thread spent in one frame.
struct FrameTimes {
    Clock::duration total{}, slowest{};
    double busiestCpuMs = 0;
    int slow = 0;
    template <typename Frame>
    void time(Frame&& frame) {
        const double cpu = threadCpuMs();
        const auto t0 = Clock::now();
        frame();
        const Clock::duration d = Clock::now() - t0;
        busiestCpuMs = std::max(busiestCpuMs, threadCpuMs() - cpu);
        total += d;
        slowest = std::max(slowest, d);
        if (ms(d) > 1000.0 / 60) ++slow;
    }
};

void scrollFrames(benchmark::State& state, Library& library) {
    auto view = library.shelf->contentLayoutView();
    FrameTimes ours, floor;
    Flicks flicks(library);
    for (auto _ : state) ours.time([&] { flicks.frame(); });
    const auto made = std::count_if(view->pages().begin(), view->pages().end(), [](const auto& p) { return p != nullptr; });
    // The floor: the same flicks from the first page again, once the pages made on the way have
    // their covers.
    library.host.advance(2);
    CoverPreparer::shared().waitUntilIdle(30);
    ImageLoader::waitForBackgroundLoads(30);
    library.host.advance(1);
    view->setContentOffset(gfx::Point(0, 0));
    library.host.advance(1);
    Flicks again(library);
    for (benchmark::IterationCount i = 0; i < state.iterations(); ++i) floor.time([&] { again.frame(); });
    const double n = double(state.iterations());
    state.counters["frames"] = n;
    state.counters["frames_over_16_7ms"] = ours.slow;
    state.counters["max_ms"] = ms(ours.slowest);
    state.counters["ours_ms"] = ms(ours.total) / n;
    state.counters["floor_ms"] = ms(floor.total) / n;
    state.counters["floor_max_ms"] = ms(floor.slowest);
    state.counters["floor_frames_over_16_7ms"] = floor.slow;
    state.counters["max_cpu_ms"] = ours.busiestCpuMs;
    state.counters["floor_max_cpu_ms"] = floor.busiestCpuMs;
    state.counters["ratio"] = ms(ours.total) / ms(floor.total);
    state.counters["max_ratio"] = ms(ours.slowest) / ms(floor.slowest);
    state.counters["pages_made"] = double(made);
}

void BM_ShelfScrollFrameCached(benchmark::State& state) {
    Library library(true);
    library.open();
    scrollFrames(state, library);
}
BENCHMARK(BM_ShelfScrollFrameCached)->Unit(benchmark::kMillisecond)->Iterations(600);

void BM_ShelfScrollFrameWhileGenerating(benchmark::State& state) {
    Library library(false);
    Preferences::setBool("auto_generation_cache", true);
    library.open();
    const bool running = library.shelf->imageCacheGenerator() && library.shelf->shouldCacheGeneratorContinue();
    scrollFrames(state, library);
    state.counters["generator_ran"] = running ? 1 : 0;
}
BENCHMARK(BM_ShelfScrollFrameWhileGenerating)->Unit(benchmark::kMillisecond)->Iterations(600);

}  // namespace
