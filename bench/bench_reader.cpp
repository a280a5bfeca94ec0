// The reading surface on a tablet at scale 2 (1536 x 2048 pixels), each figure next to a floor
// measured in the same run: one full-screen cairo_paint of each of two page images (the page
// beneath and the page that moves), which is the least a frame of a turn must draw.
//   - frames of a page turn (flip, fade and slide; one page and a spread) over real page images
//     (comic pages made by the page loader from JPEGs): counters ours_ms (mean), max_ms (the
//     slowest frame), floor_ms and ratio = ours / floor, max_ratio = max / floor; cpu_ms and
//     cpu_ratio: the processor time of a frame (all threads) against the floor's. Goal: every
//     frame under 16.7 ms and within 3x of the floor.
//   - a tap to the first frame of the turn it starts: the touch, the scroll view's report, the
//     page taken from the page pool into the slot, the transition set up and the first frame
//     drawn (the scroll view's 0.2 s single-tap wait runs on the manual clock and costs nothing
//     here; it comes on top in use).
//   - peak resident memory while turning through 300 pages of 4000 x 3000 JPEG (CBZ), with the
//     page pool filled around each page, slide turns stepped and drawn frame by frame: peak_MB
//     against the resident size before the first turn (base_MB, ratio = peak / base). Goal:
//     under 300 MB.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <cairo.h>
#include <stdlib.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/PathUtils.h"
#include "core/Preferences.h"
#include "engine/AsyncImageView.h"
#include "engine/ImageLoader.h"
#include "engine/PagePool.h"
#include "engine/ResourceCacheManager.h"
#include "fnd/Files.h"
#include "fnd/OperationQueue.h"
#include "fnd/RunLoop.h"
#include "fnd/UserDefaults.h"
#include "gfx/Image.h"
#include "host/FrameRenderer.h"
#include "host/HeadlessHost.h"
#include "reader/PageTransitionFadeDoublePage.h"
#include "reader/PageTransitionFadeSinglePage.h"
#include "reader/PageTransitionFlipDoublePage.h"
#include "reader/PageTransitionFlipSinglePage.h"
#include "reader/PageTransitionSlideDoublePage.h"
#include "reader/PageTransitionSlideSinglePage.h"
#include "reader/PageTransitionView.h"
#include "reader/PageTrayView.h"
#include "reader/TouchDetectionScrollView.h"
#include "ui/Screen.h"
#include "ui/Window.h"

#include "AppHome.h"
#include "BenchSupport.h"
#include "PaintFloor.h"

namespace fs = std::filesystem;
using namespace korvane;
using kvbench::Clock;
using kvbench::ms;
using kvbench::resetPeak;
using kvbench::statusMB;
using kvbench::writeStoredCbz;

namespace {

// Processor time of the whole process (all threads) so far: on a shared machine it shows the
// work a frame costs apart from the time spent waiting for a processor.
double cpuMs() {
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// A comic-like page: framed panels of soft shading with ink hatching and a little grain.
std::string comicPage(int width, int height, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> px(static_cast<std::size_t>(width) * height * 4);
    const int cols = width > height ? 3 : 2, rows = width > height ? 2 : 3;
    const int pw = width / cols, ph = height / rows;
    std::vector<int> tint;
    for (int i = 0; i < cols * rows * 3; ++i) tint.push_back(static_cast<int>(rng() % 170 + 50));
    std::uniform_int_distribution<int> grain(-6, 6);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int c = std::min(x / pw, cols - 1), r = std::min(y / ph, rows - 1), i = (r * cols + c) * 3;
            const int lx = x - c * pw, ly = y - r * ph;
            int red = 250, green = 250, blue = 244;
            const bool gutter = lx < 24 || ly < 24 || lx >= pw - 24 || ly >= ph - 24;
            if (!gutter) {
                const bool ink = lx < 32 || ly < 32 || lx >= pw - 32 || ly >= ph - 32 ||
                                 ((lx * 3 + ly + static_cast<int>(seed) * 11) % 131) < 4;
                const int shade = (lx + ly) / 24;
                red = ink ? 24 : std::min(255, tint[i] + shade / 5);
                green = ink ? 24 : std::min(255, tint[i + 1] + shade / 6);
                blue = ink ? 24 : std::min(255, tint[i + 2] + shade / 7);
            }
            const int n = grain(rng);
            const std::uint32_t v = 0xFF000000u | std::uint32_t(std::clamp(red + n, 0, 255)) << 16 |
                                    std::uint32_t(std::clamp(green + n, 0, 255)) << 8 |
                                    std::uint32_t(std::clamp(blue + n, 0, 255));
            std::memcpy(&px[(static_cast<std::size_t>(y) * width + x) * 4], &v, 4);
        }
    }
    auto image = gfx::Image::fromARGB32(width, height, std::move(px), static_cast<std::size_t>(width) * 4);
    fnd::Data jpeg = image->encodeJPEG(0.85);
    return std::string(jpeg.begin(), jpeg.end());
}

// A tablet at scale 2 in a fresh app home, with the reading screen's views: a touch-classifying
// scroll view holding a page slot and the transition view over it, and a page pool.
struct Reader : TouchDetectionScrollViewDelegate {
    explicit Reader(const std::string& name) : host(host::HeadlessOptions{host::DeviceKind::Tablet, 2}) {
        home = kvbench::makeAppHome("reader");
        book = getDocumentsPath() + "/" + name;

        ui::Application::shared().setStatusBarHidden(true);
        window = std::make_shared<ui::Window>(ui::Screen::mainScreen().bounds());
        window->setBackgroundColor(gfx::Color::white(1));
        window->makeKeyAndVisible();
        const gfx::Rect b = window->bounds();
        scrollView = std::make_shared<TouchDetectionScrollView>(b);
        scrollView->setContentSize(b.size);
        scrollView->setDelaysContentTouches(false);
        scrollView->setTouchDetectionScrollViewDelegate(this);
        window->addSubview(scrollView);
        tray = std::make_shared<PageTrayView>(b);
        tray->setContentPosition(4);
        scrollView->addSubview(tray);
        transitionView = std::make_shared<PageTransitionView>(b);
        scrollView->addSubview(transitionView);
        pool = PagePool::initWithCapacity(7, window, {});
        frame = gfx::Context::createBitmap(int(b.size.width * 2), int(b.size.height * 2), 2, true, gfx::Origin::TopLeft);
        host.runUntilIdle();
    }
    ~Reader() override {
        pool.reset();
        transitionView->cancel();
        window.reset();
        host.runUntilIdle();
        ResourceCacheManager::releaseAllCache();
        std::error_code ec;
        fs::remove_all(home, ec);
    }

    // The pool filled around the page, its images in.
    void fill(int page) {
        pool->preload(book, page, 1, 1);
        fnd::OperationQueue::mainQueue().waitUntilAllOperationsAreFinished();
        for (const auto& view : pool->pageArray())
            while (view->loading()) fnd::RunLoop::main().runOnce(1.0);
    }
    std::shared_ptr<AsyncImageView> fullPage(int page) {
        if (auto view = pool->popPage(book, page)) return view;
        auto view = std::make_shared<AsyncImageView>(window->bounds());
        view->loadImageWithPath(book, page, true, ImageLoader::kSizeFullPage);
        while (view->loading()) fnd::RunLoop::main().runOnce(1.0);
        return view;
    }
    // A forward slide turn of one page, as the reading screen makes it: the new page into the
    // slot from the pool, the leaving page over it in the transition view.
    void turnForward() {
        std::shared_ptr<AsyncImageView> leaving = tray->contentView();
        tray->setContentView(fullPage(++current));
        tray->layoutContentView();
        if (leaving) {
            leaving->setFrame(tray->convertRectTo(leaving->frame(), transitionView.get()));
            scrollView->bringSubviewToFront(transitionView.get());
            transitionView->addTransition(std::make_shared<PageTransitionSlideSinglePage>(leaving, 1));
        }
    }
    void touchDetectionScrollViewTouchesBegan(TouchDetectionScrollView&, const ui::TouchSet&, ui::Event*) override {}
    void touchDetectionScrollViewTouchesMoved(TouchDetectionScrollView&, const ui::TouchSet&, ui::Event*) override {}
    void touchDetectionScrollViewTouchesEnded(TouchDetectionScrollView&, const ui::TouchSet&, ui::Event*) override {}
    void touchDetectionScrollViewTouchesCancelled(TouchDetectionScrollView&, const ui::TouchSet&, ui::Event*) override {}
    void touchDetectionScrollViewGotSingleTap(TouchDetectionScrollView&, gfx::Point, gfx::Point) override {
        turnForward();
    }
    void draw() {
        host::FrameRenderer::render(*frame);
        benchmark::DoNotOptimize(frame->data());
    }

    host::HeadlessHost host;
    std::string home, book;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<TouchDetectionScrollView> scrollView;
    std::shared_ptr<PageTrayView> tray;
    std::shared_ptr<PageTransitionView> transitionView;
    std::shared_ptr<PagePool> pool;
    std::unique_ptr<gfx::Context> frame;
    int current = 0;
};

// Four comic pages at the tablet's page-image size (1536 x 2048 pixels), as the loader makes them.
std::vector<std::shared_ptr<AsyncImageView>> pageViews(Reader& r, int count) {
    std::vector<std::string> jpegs;
    for (int i = 0; i < count; ++i) jpegs.push_back(comicPage(1800, 2400, 100 + i));
    writeStoredCbz(r.book, jpegs, count);
    std::vector<std::shared_ptr<AsyncImageView>> views;
    for (int i = 0; i < count; ++i) views.push_back(r.fullPage(i));
    return views;
}

enum class Kind { FlipSingle, FlipDouble, FadeSingle, FadeDouble, SlideSingle, SlideDouble };

void BM_TurnFrame(benchmark::State& state) {
    const Kind kind = static_cast<Kind>(state.range(0));
    Reader r("frames.cbz");
    auto pages = pageViews(r, 4);
    const gfx::Rect b = r.window->bounds();
    // Beneath: the page (or spread) the turn uncovers.
    auto beneath = std::make_shared<AsyncImageView>(b);
    beneath->setImage(pages[3]->image());
    r.tray->setContentView(beneath);
    r.tray->layoutContentView();
    const gfx::Rect left(0, b.size.height / 4, b.size.width / 2, b.size.height / 2);
    const gfx::Rect right(b.size.width / 2, b.size.height / 4, b.size.width / 2, b.size.height / 2);
    auto placed = [&](int i, const gfx::Rect& f) {
        auto v = std::make_shared<AsyncImageView>(f);
        v->setImage(pages[static_cast<std::size_t>(i)]->image());
        return v;
    };
    auto make = [&]() -> std::shared_ptr<PageTransitionPage> {
        switch (kind) {
            case Kind::FlipSingle: return std::make_shared<PageTransitionFlipSinglePage>(placed(0, b), 1);
            case Kind::FlipDouble:
                return std::make_shared<PageTransitionFlipDoublePage>(placed(1, right), placed(2, left), 1);
            case Kind::FadeSingle: return std::make_shared<PageTransitionFadeSinglePage>(placed(0, b), 1);
            case Kind::FadeDouble:
                return std::make_shared<PageTransitionFadeDoublePage>(placed(0, left), placed(1, right), 1);
            case Kind::SlideSingle: return std::make_shared<PageTransitionSlideSinglePage>(placed(0, b), 1);
            case Kind::SlideDouble:
                return std::make_shared<PageTransitionSlideDoublePage>(placed(0, left), placed(1, right), 1);
        }
        return nullptr;
    };
    kvbench::PaintFloor floor(pages[0]->image(), pages[3]->image(), *r.frame);
    r.draw();
    Clock::duration ours{}, floorTime{}, slowest{}, slowestFloor{};
    double cpuOurs = 0, cpuFloor = 0;
    int frames = 0;
    for (auto _ : state) {
        const double c0 = cpuMs();
        const auto t0 = Clock::now();
        if (r.transitionView->getNumberOfPagesInTransition() == 0) r.transitionView->addTransition(make());
        r.host.advanceFrames(1);
        r.draw();
        const auto d = Clock::now() - t0;
        const double c1 = cpuMs();
        const auto f = floor.paint();
        const double c2 = cpuMs();
        cpuOurs += c1 - c0;
        cpuFloor += c2 - c1;
        ours += d;
        floorTime += f;
        slowest = std::max(slowest, d);
        slowestFloor = std::max(slowestFloor, f);
        ++frames;
    }
    state.counters["ours_ms"] = ms(ours) / frames;
    state.counters["max_ms"] = ms(slowest);
    state.counters["floor_ms"] = ms(floorTime) / frames;
    state.counters["ratio"] = ms(ours) / ms(floorTime);
    state.counters["max_ratio"] = ms(slowest) / (ms(floorTime) / frames);
    state.counters["cpu_ratio"] = cpuOurs / cpuFloor;
    state.counters["cpu_ms"] = cpuOurs / frames;
}
BENCHMARK(BM_TurnFrame)
    ->ArgName("kind")
    ->DenseRange(0, 5)
    ->Iterations(240)
    ->Unit(benchmark::kMillisecond);

void BM_TapToFirstFrame(benchmark::State& state) {
    Reader r("tap.cbz");
    std::vector<std::string> jpegs;
    for (int i = 0; i < 4; ++i) jpegs.push_back(comicPage(1800, 2400, 200 + i));
    writeStoredCbz(r.book, jpegs, 200);
    r.tray->setContentView(r.fullPage(0));
    r.tray->layoutContentView();
    kvbench::PaintFloor floor(r.tray->contentView()->image(), r.tray->contentView()->image(), *r.frame);
    const gfx::Point tap(700, 500);
    Clock::duration ours{}, floorTime{}, slowest{};
    int turns = 0;
    for (auto _ : state) {
        // Untimed: the pool prepared around the page as after a turn; the last turn finished.
        state.PauseTiming();
        r.host.advance(0.5);
        r.fill(r.current);
        r.draw();
        state.ResumeTiming();
        const auto t0 = Clock::now();
        r.host.tap(tap);
        r.host.advance(TouchDetectionScrollView::kSingleTapDelay);
        r.draw();
        const auto d = Clock::now() - t0;
        ours += d;
        slowest = std::max(slowest, d);
        floorTime += floor.paint();
        ++turns;
    }
    state.counters["ours_ms"] = ms(ours) / turns;
    state.counters["max_ms"] = ms(slowest);
    state.counters["floor_ms"] = ms(floorTime) / turns;
    state.counters["ratio"] = ms(ours) / ms(floorTime);
    state.counters["pages_turned"] = r.current;
}
BENCHMARK(BM_TapToFirstFrame)->Iterations(40)->Unit(benchmark::kMillisecond);

void BM_TurningMemory(benchmark::State& state) {
    constexpr int kPages = 300;
    Reader r("big.cbz");
    {
        std::vector<std::string> jpegs;
        for (int i = 0; i < 3; ++i) jpegs.push_back(comicPage(4000, 3000, 300 + i));
        writeStoredCbz(r.book, jpegs, kPages);
    }
    ResourceCacheManager::releaseAllCache();
    double base = 0, peak = 0;
    for (auto _ : state) {
        r.tray->setContentView(r.fullPage(0));
        r.tray->layoutContentView();
        r.draw();
        base = statusMB("VmRSS:");
        resetPeak();
        while (r.current < kPages - 1) {
            r.fill(r.current);
            r.turnForward();
            while (r.transitionView->getNumberOfPagesInTransition() > 0) {
                r.host.advanceFrames(1);
                r.draw();
            }
            r.host.advance(0.1);
        }
        peak = statusMB("VmHWM:");
    }
    state.counters["base_MB"] = base;
    state.counters["peak_MB"] = peak;
    state.counters["ratio"] = peak / base;
    state.counters["pages"] = r.current + 1;
}
BENCHMARK(BM_TurningMemory)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
