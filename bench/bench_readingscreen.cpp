// The reading screen itself on a tablet at scale 2 (1536 x 2048 pixels), read as a user reads:
// a book of camera photos (4000 x 3000 JPEG, CBZ) opened in the reader, a tap on the right side
// of the page for each forward turn (the default slide effect), and a while between turns (half
// a second of real time at least) in which the page pool fills around the new page. Every frame from the tap until the turn has
// settled is timed (the clock's frame step with what it runs, and the screen drawn into the
// same pixels each time, as the window draws it).
// Counters: frames, slow_frames (over 16.7 ms), max_ms (the slowest frame), turn_max_ms (the mean
// of each turn's slowest frame), floor_ms (the floor measured after each turn, its mean: the
// turn's two page images painted over the whole screen), max_ratio = max / floor and turns.
// Goal: no frame over 16.7 ms.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/AppWindow.h"
#include "core/IdlingWindow.h"
#include "core/KorvaneAppDelegate.h"
#include "core/PathUtils.h"
#include "core/Preferences.h"
#include "engine/AsyncImageView.h"
#include "engine/ImageLoader.h"
#include "engine/ResourceCacheManager.h"
#include "fnd/Files.h"
#include "fnd/OperationQueue.h"
#include "fnd/UserDefaults.h"
#include "gfx/Context.h"
#include "host/FrameRenderer.h"
#include "host/HeadlessHost.h"
#include "reader/BookViewController.h"
#include "reader/PageTrayView.h"
#include "ui/Application.h"
#include "ui/Screen.h"
#include "ui/ViewController.h"
#include "ui/Window.h"

#include "AppHome.h"
#include "BenchSupport.h"
#include "CameraPhoto.h"
#include "PaintFloor.h"

namespace fs = std::filesystem;
using namespace korvane;
using kvbench::Clock;
using kvbench::ms;

namespace {

constexpr int kPages = 40, kTurns = 30;
// From the tap to a settled page: the single tap's wait, the slide and a little more.
constexpr int kFramesPerTurn = 60;

struct Tablet {
    Tablet() : host(host::HeadlessOptions{host::DeviceKind::Tablet, 2}) {
        home = kvbench::makeAppHome("readingscreen");
        kvbench::showAppWindow(window, owner);
        host.runUntilIdle();
    }
    ~Tablet() {
        host.advance(1.0);
        if (auto* reader = BookViewController::existing()) reader->closeSelfView();
        host.advance(1.0);
        ImageLoader::waitForBackgroundLoads(60);
        ImageLoader::waitForRunningCreation();
        host.runUntilIdle();
        kvbench::takeDownAppWindow(window, owner);
        host.runUntilIdle();
        ResourceCacheManager::releaseAllCache();
        std::error_code ec;
        fs::remove_all(home, ec);
    }
    // What the loads started so far bring has landed on the main thread.
    void landLoads() {
        ImageLoader::waitForBackgroundLoads(60);
        fnd::OperationQueue::mainQueue().waitUntilAllOperationsAreFinished();
        host.runUntilIdle();
    }

    host::HeadlessHost host;
    std::string home;
    std::shared_ptr<IdlingWindow> window;
    std::shared_ptr<ui::ViewController> owner;
};

void BM_ForwardTurnFrames(benchmark::State& state) {
    Tablet t;
    const std::string book = getDocumentsPath() + "/photos.cbz";
    {
        std::vector<std::string> photos;
        for (unsigned i = 0; i < 3; ++i) photos.push_back(kvbench::cameraPhoto(4000, 3000, i));
        kvbench::writeStoredCbz(book, photos, kPages);
    }
    t.window->startTimer();  // the tap that opens the book
    BookViewController::openDocument(t.owner.get(), book, nullptr, 0);
    t.host.runUntilIdle();
    BookViewController& reader = *BookViewController::existing();
    while (!reader.pageTray(0) || reader.isLoadingCurrentPage()) {
        t.host.advanceFrames(1);
        t.landLoads();
    }
    t.host.advance(1.0);
    t.landLoads();

    const gfx::Rect screen = ui::Screen::mainScreen().bounds();
    const gfx::Point right(screen.size.width * 0.9, screen.size.height * 0.75);
    // The window's frame: drawn into the same pixels each time, as the window host draws.
    auto screenFrame = gfx::Context::createBitmap(int(screen.size.width * 2), int(screen.size.height * 2), 2, true,
                                                  gfx::Origin::TopLeft);
    auto frame = gfx::Context::createBitmap(int(screen.size.width * 2), int(screen.size.height * 2), 2, true,
                                            gfx::Origin::TopLeft);
    host::FrameRenderer::render(*screenFrame);  // the open page, shown
    Clock::duration slowest{}, floorTotal{}, turnSlowestTotal{};
    int frames = 0, slow = 0, turns = 0;
    for (auto _ : state) {
        for (turns = 0; turns < kTurns; ++turns) {
            const int before = reader.currentPage();
            const gfx::ImagePtr leaving = reader.pageTray(0)->contentView()->image();
            Clock::duration turnSlowest{};
            for (int f = 0; f < kFramesPerTurn; ++f) {
                const auto t0 = Clock::now();
                if (f == 0) t.host.tap(right);
                t.host.advanceFrames(1);
                if (host::FrameRenderer::frameIsDue()) host::FrameRenderer::render(*screenFrame);
                const auto d = Clock::now() - t0;
                slowest = std::max(slowest, d);
                turnSlowest = std::max(turnSlowest, d);
                slow += ms(d) > 1000.0 / 60;
                ++frames;
            }
            turnSlowestTotal += turnSlowest;
            if (reader.currentPage() != before + 1) {
                state.SkipWithError("a tap did not turn the page");
                return;
            }
            // The floor beside the turn: the leaving page and the new one over the whole screen.
            const gfx::ImagePtr arrived = reader.pageTray(0)->contentView()->image();
            if (leaving && arrived) {
                kvbench::PaintFloor floor(leaving, arrived, *frame);
                floorTotal += floor.paint();
            }
            // The user reads the page (half a second of real time at least): the pool fills
            // around it meanwhile.
            t.host.advance(0.5);
            t.landLoads();
            t.host.advance(0.5);
            t.landLoads();
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            t.landLoads();
        }
    }
    const double floorMs = ms(floorTotal) / std::max(1, turns);
    state.counters["frames"] = frames;
    state.counters["slow_frames"] = slow;
    state.counters["max_ms"] = ms(slowest);
    state.counters["turn_max_ms"] = ms(turnSlowestTotal) / std::max(1, turns);
    state.counters["floor_ms"] = floorMs;
    state.counters["max_ratio"] = floorMs > 0 ? ms(slowest) / floorMs : 0;
    state.counters["turns"] = turns;
}
BENCHMARK(BM_ForwardTurnFrames)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
