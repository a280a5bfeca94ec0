// The folder list on a phone at scale 2 over a folder of 10,000 books. First draw: making the
// list, listing and sorting the folder, filling the table and drawing the first frame; floor:
// listing the same folder through the local contents source and drawing one frame. Scroll: one
// frame after moving the table by a screenful (rows reused and refilled, covers asked for);
// floor: drawing one frame without a change. Counters ours_ms, floor_ms, ratio.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <zip.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "core/AppWindow.h"
#include "core/IdlingWindow.h"
#include "core/PathUtils.h"
#include "core/Preferences.h"
#include "core/ThemeManager.h"
#include "engine/ImageLoader.h"
#include "fnd/Files.h"
#include "fnd/RunLoop.h"
#include "fnd/UserDefaults.h"
#include "gfx/Context.h"
#include "host/FrameRenderer.h"
#include "host/HeadlessHost.h"
#include "online/ContentsSourceLocalFileSystem.h"
#include "shelf/BookshelfFolderListViewController.h"
#include "ui/NavigationController.h"
#include "ui/Screen.h"
#include "ui/TableView.h"

#include "BenchSupport.h"

namespace fs = std::filesystem;
using namespace korvane;
using kvbench::Clock;
using kvbench::ms;
using kvbench::reportAgainstFloor;

namespace {

// The fixture and the first-draw check share this count: the list's sorted contents must hold
// exactly kBooks entries.
constexpr int kBooks = 10000;

// A one-page comic book: a small JPEG in a ZIP.
void writeBook(const std::string& path) {
    // A 60 by 90 bitmap at scale 1, filled with one colour, encoded as JPEG at quality 0.8 and
    // stored as the ZIP's only entry, page001.jpg.
    auto page = gfx::Context::createBitmap(60, 90, 1, true, gfx::Origin::TopLeft);
    page->setFillColor(gfx::Color::rgba(0.3, 0.5, 0.8));
    page->fillRect(gfx::Rect(0, 0, 60, 90));
    const fnd::Data jpeg = page->makeImage()->encodeJPEG(0.8);
    zipFile zip = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
    zip_fileinfo info{};
    zipOpenNewFileInZip(zip, "page001.jpg", &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, Z_DEFAULT_COMPRESSION);
    zipWriteInFileInZip(zip, jpeg.data(), static_cast<unsigned>(jpeg.size()));
    zipCloseFileInZip(zip);
    zipClose(zip, nullptr);
}

struct Library {
    Library() : host(host::HeadlessOptions{host::DeviceKind::Phone, 2}) {
        // mkdtemp fills in the XXXXXX of this buffer in place, giving each Library a home of its
        // own.
        char dir[] = "/tmp/kvbench-list-XXXXXX";
        home = mkdtemp(dir);
        fnd::setHomeDirectory(home);
        fs::create_directories(home + "/Library/Caches");
        folder = home + "/Documents/Big";
        fs::create_directories(folder);
        writeBook(folder + "/Book 00000.cbz");
        // Only the first book is encoded; the other 9,999 are byte copies of it. %05d keeps every
        // name the same width (i = 42 gives "/Book 00042.cbz"), so the names sort in number order.
        for (int i = 1; i < kBooks; ++i) {
            char name[64];
            std::snprintf(name, sizeof name, "/Book %05d.cbz", i);
            fs::copy_file(folder + "/Book 00000.cbz", folder + name);
        }
        initGlobalPaths();
        fnd::UserDefaults::standard().resetForTesting();
        Preferences::reloadDefaultValues();
        ThemeManager::resetForTesting();
        window = std::make_shared<IdlingWindow>(ui::Screen::mainScreen().bounds());
        window->makeKeyAndVisible();
        setAppWindow(window);
        const gfx::Rect b = window->bounds();
        // The frame is rendered at scale 2 over the window's bounds in points: a 320 by 480 window
        // would give a 640 by 960 bitmap.
        frame = gfx::Context::createBitmap(int(b.size.width * 2), int(b.size.height * 2), 2, true, gfx::Origin::TopLeft);
    }
    ~Library() {
        // The list is closed while the window still exists, and the host is drained after the
        // window goes, before the folder is removed; the error code keeps a failed removal from
        // throwing.
        close();
        setAppWindow(nullptr);
        window.reset();
        host.runUntilIdle();
        std::error_code ec;
        fs::remove_all(home, ec);
    }
    void open() {
        // Each call builds a new list controller on the folder, so every first-draw iteration
        // starts from a fresh one.
        list = std::make_shared<BookshelfFolderListViewController>(folder, std::nullopt, nullptr, false, false, nullptr,
                                                                   false, false);
        navigation = std::make_shared<ui::NavigationController>(list);
        window->setRootViewController(navigation.get());
    }
    void close() {
        // Does nothing when no list is open. The image loader waits and the drain keep cover work
        // started by this list from running into the next timed section.
        if (!list) return;
        window->setRootViewController(nullptr);
        navigation.reset();
        list.reset();
        ImageLoader::waitForRunningCreation();
        ImageLoader::waitForBackgroundLoads(60);
        host.runUntilIdle();
    }
    void draw() {
        // Pending layout comes first, then the whole window is rendered into the frame;
        // DoNotOptimize keeps the pixels counted as used.
        window->layoutIfNeeded();
        host::FrameRenderer::render(*frame);
        benchmark::DoNotOptimize(frame->data());
    }

    host::HeadlessHost host;
    std::string home;
    std::string folder;
    std::shared_ptr<IdlingWindow> window;
    std::shared_ptr<BookshelfFolderListViewController> list;
    std::shared_ptr<ui::NavigationController> navigation;
    std::unique_ptr<gfx::Context> frame;
};

void BM_ListFirstDrawTenThousandBooks(benchmark::State& state) {
    Library l;
    auto source = std::make_shared<ContentsSourceLocalFileSystem>();
    source->setBaseDirectory(getDocumentsPath());
    source->setDirectory(l.folder);
    Clock::duration ours{}, floor{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        l.open();
        l.draw();
        const auto t1 = Clock::now();
        // The floor's frame redraws the list that the timed open already built, so it costs one
        // frame beside the listing; the count check and the close run with timing paused.
        source->reload();
        benchmark::DoNotOptimize(source->contents().data());
        l.draw();
        const auto t2 = Clock::now();
        ours += t1 - t0;
        floor += t2 - t1;
        state.PauseTiming();
        if (l.list->sortedContents().size() != std::size_t(kBooks)) state.SkipWithError("the folder was not listed");
        l.close();
        state.ResumeTiming();
    }
    const double n = double(state.iterations());
    reportAgainstFloor(state, ours, floor, n);
}
BENCHMARK(BM_ListFirstDrawTenThousandBooks)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_ListScrollFrameTenThousandBooks(benchmark::State& state) {
    Library l;
    // The list is opened and drawn before the loop, so the first draw's listing and sorting stay
    // out of every scroll frame.
    l.open();
    l.draw();
    ui::TableView& table = *l.list->tableView();
    const double page = table.bounds().size.height;
    // end is the last offset that still fills a screen, and y wraps to the top once past it: with
    // a page of 1,000 and content of 5,000, y runs 1,000, 2,000, 3,000, 4,000, then 5,000 exceeds
    // 4,000 and becomes 0.
    const double end = table.contentSize().height - page;
    double y = 0;
    Clock::duration ours{}, floor{};
    for (auto _ : state) {
        y += page;
        if (y > end) y = 0;
        const auto t0 = Clock::now();
        table.setContentOffset(gfx::Point(0, y), false);
        l.draw();
        const auto t1 = Clock::now();
        // Drawing again with nothing moved gives the floor: the same frame without reused rows to
        // refill.
        l.draw();
        const auto t2 = Clock::now();
        ours += t1 - t0;
        floor += t2 - t1;
        state.PauseTiming();
        // Covers arrive between frames, as they would while the finger moves.
        l.host.runUntilIdle();
        state.ResumeTiming();
    }
    const double n = double(state.iterations());
    reportAgainstFloor(state, ours, floor, n);
}
BENCHMARK(BM_ListScrollFrameTenThousandBooks)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace
