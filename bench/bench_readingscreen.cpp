// The reading screen itself on a tablet at scale 2 (1536 x 2048 pixels), read as a user reads:
// a book of camera photos (4000 x 3000 JPEG, CBZ) opened in the reader, a tap on the right side
// of the page for each forward turn and on its upper part for each backward turn (the default
// tap zones and slide effect), and a while between turns (half a second of real time at least) in which the page
// pool fills around the new page. Every frame from the tap until the turn has settled and the
// pool has filled is timed (the clock's frame step with what it runs, and the screen drawn into
// the same pixels each time, as the window draws it).
//   - ForwardTurnFrames: 30 turns forward to pages not seen yet.
//   - BackwardTurnFrames: 30 turns forward (untimed), then 30 back over them.
//   - QuickTapFrames: quick taps over pages already seen, one every 12 frames, back (forward:0)
//     and forward again (forward:1); paced:1 with every frame paced to 60 a second (taps 0.2 s
//     apart in real time), paced:0 with the frames run one after the other (the background
//     work has no time between taps). draft:1 as the window draws (a page arriving just in time
//     drawn the quick way while its scaled copy is made), draft:0 with every frame finished at
//     once.
//   - PdfLinkTurnFrames: 30 forward turns from the first page of a PDF with many links, the
//     Debian reference (261 pages, 4,580 link annotations, 3,038 named destinations in a name
//     tree of 1,365 nodes): each new page's links are made from the document (its annotation
//     cache built, its named destinations placed) after its turn. draft as for QuickTapFrames:
//     1 as the window draws, 0 with a page image that arrives during the turn scaled at once.
// Counters: frames, slow_frames (over 16.7 ms), max_ms (the slowest frame), cpu_max_ms and
// cpu_slow_frames (the same by the main thread's processor time), tap_cpu_max_ms and
// tap_cpu_mean_ms (the main thread's processor time of the frames that hold a tap: its most and
// its mean), turn_cpu_max_ms and turn_cpu_mean_ms (the same of the frames in which the page
// turned: the tap recognised, the pages fetched and the transition set up), turn_max_ms (the mean
// of each turn's slowest frame), first_max_ms (the first backward turn's slowest frame), floor_ms
// (the floor measured after each turn, its mean: the turn's two page images painted over the
// whole screen), max_ratio = max / floor, turns; taps and turned (pages turned by them).
// Goal: no frame over 16.7 ms; quick taps no slower than forward turns to new pages
// (max_ms <= max(33 ms, ForwardTurnFrames' max_ms)), and a quick tap's turn frame no more than
// 8 ms of the main thread's processor time (turn_cpu_max_ms).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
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
#include "ui/Compositor.h"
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
        PageTrayView::waitForLinkLoads(60);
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

// A book of camera photos in the home's Documents.
std::string photoBook(int pages) {
    const std::string book = getDocumentsPath() + "/photos.cbz";
    std::vector<std::string> photos;
    for (unsigned i = 0; i < 3; ++i) photos.push_back(kvbench::cameraPhoto(4000, 3000, i));
    kvbench::writeStoredCbz(book, photos, pages);
    return book;
}

// The reading screen with a book (of photos) open at its first page, its images in.
struct OpenBook {
    explicit OpenBook(Tablet& tablet, int pages) : OpenBook(tablet, photoBook(pages)) {}
    OpenBook(Tablet& tablet, const std::string& book) : t(tablet) {
        t.window->startTimer();  // the tap that opens the book
        BookViewController::openDocument(t.owner.get(), book, nullptr, 0);
        t.host.runUntilIdle();
        reader = BookViewController::existing();
        while (!reader->pageTray(0) || reader->isLoadingCurrentPage()) {
            t.host.advanceFrames(1);
            t.landLoads();
        }
        t.host.advance(1.0);
        t.landLoads();
        const gfx::Rect screen = ui::Screen::mainScreen().bounds();
        right = gfx::Point(screen.size.width * 0.9, screen.size.height * 0.75);
        // The default tap zones: the upper part of either side turns back.
        back = gfx::Point(screen.size.width * 0.1, screen.size.height * 0.25);
        // The window's frame: drawn into the same pixels each time, as the window host draws.
        screenFrame = gfx::Context::createBitmap(int(screen.size.width * 2), int(screen.size.height * 2), 2, true,
                                                 gfx::Origin::TopLeft);
        floorFrame = gfx::Context::createBitmap(int(screen.size.width * 2), int(screen.size.height * 2), 2, true,
                                                gfx::Origin::TopLeft);
        host::FrameRenderer::render(*screenFrame);  // the open page, shown
    }
    // One frame: the clock's step with what it runs and the screen drawn when due. Timed.
    Clock::duration frame(const std::optional<gfx::Point>& tap) {
        const int page = reader->currentPage();
        const auto t0 = Clock::now();
        const double cpu0 = mainThreadCpuMs();
        if (tap) t.host.tap(*tap);
        t.host.advanceFrames(1);
        if (host::FrameRenderer::frameIsDue()) host::FrameRenderer::render(*screenFrame);
        const auto d = Clock::now() - t0;
        const double cpu = mainThreadCpuMs() - cpu0;
        if (tap) {
            tapCpuSlowest = std::max(tapCpuSlowest, cpu);
            tapCpuTotal += cpu;
            ++tapFrames;
        }
        if (reader->currentPage() != page) {
            turnCpuSlowest = std::max(turnCpuSlowest, cpu);
            turnCpuTotal += cpu;
            ++turnFrames;
        }
        cpuSlowest = std::max(cpuSlowest, cpu);
        cpuSlow += cpu > 1000.0 / 60;
        slowest = std::max(slowest, d);
        slow += ms(d) > 1000.0 / 60;
        ++frames;
        return d;
    }
    // A tap and the frames until the turn has settled and the pool has filled; the slowest.
    Clock::duration turn(gfx::Point at) {
        const gfx::ImagePtr leaving = reader->pageTray(0)->contentView()->image();
        Clock::duration turnSlowest{};
        for (int f = 0; f < kFramesPerTurn; ++f)
            turnSlowest = std::max(turnSlowest, frame(f == 0 ? std::optional(at) : std::nullopt));
        // The floor beside the turn: the leaving page and the new one over the whole screen.
        const gfx::ImagePtr arrived = reader->pageTray(0)->contentView()->image();
        if (leaving && arrived) {
            kvbench::PaintFloor floor(leaving, arrived, *floorFrame);
            floorTotal += floor.paint();
            ++floors;
        }
        return turnSlowest;
    }
    // The user reads the page (half a second of real time at least): the pool fills around it.
    void read() {
        t.host.advance(0.5);
        t.landLoads();
        t.host.advance(0.5);
        t.landLoads();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        t.landLoads();
    }
    // The processor time of the main thread (this one), in ms.
    static double mainThreadCpuMs() {
        timespec c{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c);
        return static_cast<double>(c.tv_sec) * 1e3 + static_cast<double>(c.tv_nsec) / 1e6;
    }
    void resetCounts() {
        cpuSlowest = tapCpuSlowest = tapCpuTotal = turnCpuSlowest = turnCpuTotal = 0;
        cpuSlow = tapFrames = turnFrames = 0;
        slowest = {};
        floorTotal = {};
        frames = slow = floors = 0;
    }
    double floorMs() const { return floors ? ms(floorTotal) / floors : 0; }
    void report(benchmark::State& state) const {
        state.counters["frames"] = frames;
        state.counters["slow_frames"] = slow;
        state.counters["max_ms"] = ms(slowest);
        state.counters["cpu_max_ms"] = cpuSlowest;
        state.counters["cpu_slow_frames"] = cpuSlow;
        state.counters["tap_cpu_max_ms"] = tapCpuSlowest;
        state.counters["tap_cpu_mean_ms"] = tapFrames ? tapCpuTotal / tapFrames : 0;
        state.counters["turn_cpu_max_ms"] = turnCpuSlowest;
        state.counters["turn_cpu_mean_ms"] = turnFrames ? turnCpuTotal / turnFrames : 0;
        state.counters["floor_ms"] = floorMs();
        state.counters["max_ratio"] = floorMs() > 0 ? ms(slowest) / floorMs() : 0;
    }

    Tablet& t;
    BookViewController* reader = nullptr;
    gfx::Point right, back;
    std::unique_ptr<gfx::Context> screenFrame, floorFrame;
    Clock::duration slowest{}, floorTotal{};
    // The most processor time of the main thread in one frame (ms), and the frames that took more
    // of it than a frame lasts: the main thread's own work, whatever else the machine runs.
    double cpuSlowest = 0;
    int cpuSlow = 0;
    // The same for the frames that hold a tap, and for those in which the page turned (the tap
    // recognised once the double tap's wait is over, the pages fetched, the transition set up).
    double tapCpuSlowest = 0, tapCpuTotal = 0, turnCpuSlowest = 0, turnCpuTotal = 0;
    int tapFrames = 0, turnFrames = 0;
    int frames = 0, slow = 0, floors = 0;
};

// kTurns forward turns to pages not seen yet, each page read a while, timed and reported.
void readForward(OpenBook& b, benchmark::State& state) {
    Clock::duration turnSlowestTotal{};
    int turns = 0;
    for (auto _ : state) {
        for (turns = 0; turns < kTurns; ++turns) {
            const int before = b.reader->currentPage();
            turnSlowestTotal += b.turn(b.right);
            if (b.reader->currentPage() != before + 1) {
                state.SkipWithError("a tap did not turn the page");
                return;
            }
            b.read();
        }
    }
    b.report(state);
    state.counters["turn_max_ms"] = ms(turnSlowestTotal) / std::max(1, turns);
    state.counters["turns"] = turns;
}

void BM_ForwardTurnFrames(benchmark::State& state) {
    Tablet t;
    OpenBook b(t, kPages);
    readForward(b, state);
}
BENCHMARK(BM_ForwardTurnFrames)->Iterations(1)->Unit(benchmark::kSecond);

// Back over the pages read: kTurns forward turns as above (untimed), then as many backward turns
// timed the same way. first_max_ms: the slowest frame of the first backward turn.
void BM_BackwardTurnFrames(benchmark::State& state) {
    Tablet t;
    OpenBook b(t, kPages);
    Clock::duration turnSlowestTotal{}, first{};
    int turns = 0;
    for (auto _ : state) {
        for (int i = 0; i < kTurns; ++i) {
            b.turn(b.right);
            b.read();
        }
        if (b.reader->currentPage() != kTurns) {
            state.SkipWithError("a tap did not turn the page forward");
            return;
        }
        b.resetCounts();
        for (turns = 0; turns < kTurns; ++turns) {
            const int before = b.reader->currentPage();
            const Clock::duration slowest = b.turn(b.back);
            if (turns == 0) first = slowest;
            turnSlowestTotal += slowest;
            if (b.reader->currentPage() != before - 1) {
                state.SkipWithError("a tap did not turn the page back");
                return;
            }
            b.read();
        }
    }
    b.report(state);
    state.counters["turn_max_ms"] = ms(turnSlowestTotal) / std::max(1, turns);
    state.counters["first_max_ms"] = ms(first);
    state.counters["turns"] = turns;
}
BENCHMARK(BM_BackwardTurnFrames)->Iterations(1)->Unit(benchmark::kSecond);

// Quick taps over pages already seen, one every 12 frames (0.2 s of the clock), alternating
// between two points of the zone so no two make a double tap. Direction 0: back over the pages
// read forward; 1: forward again over pages read forward and then back. Paced, the frames come
// 60 a second in real time; unpaced, one right after the other. Every frame of the taps is
// timed, until the last turn has settled. taps: taps given, turned: pages turned.
void BM_QuickTapFrames(benchmark::State& state) {
    constexpr int kSeen = 20, kTaps = 16;
    constexpr int kFramesPerTap = 12;  // 0.2 s
    const bool forward = state.range(0) == 1;
    const bool paced = state.range(2) == 1;
    // draft 1: a page arriving just in time is drawn the quick way while its copy is scaled, as
    // the window host draws; 0: every frame finished at once.
    ui::Compositor::setDraftWhileScaling(state.range(1) == 1);
    Tablet t;
    OpenBook b(t, kPages);
    int turned = 0;
    for (auto _ : state) {
        for (int i = 0; i < kSeen; ++i) {
            b.turn(b.right);
            b.read();
        }
        if (forward)
            for (int i = 0; i < kSeen; ++i) {
                b.turn(b.back);
                b.read();
            }
        const int start = b.reader->currentPage();
        if (start != (forward ? 0 : kSeen)) {
            state.SkipWithError("a tap did not turn the page while reading");
            return;
        }
        b.resetCounts();
        const gfx::Point zone = forward ? b.right : b.back;
        const gfx::Point points[2] = {zone, gfx::Point(zone.x, zone.y - 60)};
        const gfx::ImagePtr first = b.reader->pageTray(0)->contentView()->image();
        const auto frameTime = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / 60));
        for (int f = 0; f < kTaps * kFramesPerTap + kFramesPerTurn; ++f) {
            const auto t0 = Clock::now();
            const bool tap = f % kFramesPerTap == 0 && f / kFramesPerTap < kTaps;
            b.frame(tap ? std::optional(points[(f / kFramesPerTap) % 2]) : std::nullopt);
            if (paced) std::this_thread::sleep_until(t0 + frameTime);
        }
        turned = std::abs(b.reader->currentPage() - start);
        const gfx::ImagePtr last = b.reader->pageTray(0)->contentView()->image();
        if (first && last) {
            kvbench::PaintFloor floor(first, last, *b.floorFrame);
            b.floorTotal += floor.paint();
            ++b.floors;
        }
    }
    b.report(state);
    state.counters["taps"] = kTaps;
    state.counters["turned"] = turned;
    ui::Compositor::setDraftWhileScaling(false);
}
BENCHMARK(BM_QuickTapFrames)
    ->ArgNames({"forward", "draft", "paced"})
    ->Args({0, 1, 1})
    ->Args({1, 1, 1})
    ->Args({0, 1, 0})
    ->Args({1, 1, 0})
    ->Args({0, 0, 1})
    ->Args({1, 0, 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// Forward turns through the Debian reference, timed as ForwardTurnFrames.
void BM_PdfLinkTurnFrames(benchmark::State& state) {
    const std::string reference = "/usr/share/debian-reference/debian-reference.en.pdf";
    if (!fs::exists(reference)) {
        state.SkipWithError("no Debian reference (scripts/install-deps.sh installs it)");
        return;
    }
    ui::Compositor::setDraftWhileScaling(state.range(0) == 1);
    Tablet t;
    const std::string book = getDocumentsPath() + "/debian-reference.en.pdf";
    fs::copy_file(reference, book);
    OpenBook b(t, book);
    readForward(b, state);
    ui::Compositor::setDraftWhileScaling(false);
}
BENCHMARK(BM_PdfLinkTurnFrames)->ArgName("draft")->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
