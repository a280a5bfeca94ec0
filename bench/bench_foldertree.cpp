// The folder tree on a phone at scale 2: expanding a folder of 1,000 sub-folders (listed,
// sorted, inserted into the table, laid out and drawn) and collapsing it again. Floor: listing
// the same folder through the local contents source and drawing one frame, the least any
// expansion needs. Counters ours_ms, floor_ms, ratio.
#include <benchmark/benchmark.h>
#include <stdlib.h>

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
#include "fnd/Files.h"
#include "fnd/RunLoop.h"
#include "fnd/UserDefaults.h"
#include "gfx/Context.h"
#include "host/FrameRenderer.h"
#include "host/HeadlessHost.h"
#include "online/ContentsSourceLocalFileSystem.h"
#include "shelf/FolderListDataSourceLocalFileSystem.h"
#include "shelf/FolderSelectorCell.h"
#include "shelf/FolderSelectorViewController.h"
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

// The expand check expects kFolders + 2 rows in section 0 once Big is open, so this count sets
// both the fixture and the check.
constexpr int kFolders = 1000;

struct Tree {
    Tree() : host(host::HeadlessOptions{host::DeviceKind::Phone, 2}) {
        char dir[] = "/tmp/kvbench-tree-XXXXXX";
        home = mkdtemp(dir);
        fnd::setHomeDirectory(home);
        fs::create_directories(home + "/Library/Caches");
        // create_directories also makes Documents and Big on the first pass; %04d gives names of
        // one width (i = 7 gives "Shelf 0007"), so they sort in number order.
        for (int i = 0; i < kFolders; ++i) {
            char name[64];
            std::snprintf(name, sizeof name, "/Documents/Big/Shelf %04d", i);
            fs::create_directories(home + name);
        }
        initGlobalPaths();
        fnd::UserDefaults::standard().resetForTesting();
        Preferences::reloadDefaultValues();
        ThemeManager::resetForTesting();
        window = std::make_shared<IdlingWindow>(ui::Screen::mainScreen().bounds());
        window->makeKeyAndVisible();
        setAppWindow(window);
        // Unlike the list bench, the tree controller is built once here and the host is drained,
        // so its first listing is done before any timing starts.
        tree = std::make_shared<FolderSelectorViewController>("Bookshelves", nullptr, getDocumentsPath(), true);
        navigation = std::make_shared<ui::NavigationController>(tree);
        window->setRootViewController(navigation.get());
        host.runUntilIdle();
        const gfx::Rect b = window->bounds();
        frame = gfx::Context::createBitmap(int(b.size.width * 2), int(b.size.height * 2), 2, true, gfx::Origin::TopLeft);
    }
    ~Tree() {
        // The root is cleared before the controllers are released, and the host is drained before
        // the temporary home is removed without throwing.
        window->setRootViewController(nullptr);
        navigation.reset();
        tree.reset();
        setAppWindow(nullptr);
        window.reset();
        host.runUntilIdle();
        std::error_code ec;
        fs::remove_all(home, ec);
    }
    // Looks up Big's row in the data source on every call and dereferences the result, so Big must
    // be listed; iterations call it afresh instead of keeping an index path.
    ui::IndexPath big() { return *tree->folderListDataSource().getIndexPathByPath(getDocumentsPath() + "/Big"); }
    void draw() {
        tree->view()->window()->layoutIfNeeded();
        host::FrameRenderer::render(*frame);
        benchmark::DoNotOptimize(frame->data());
    }

    host::HeadlessHost host;
    std::string home;
    std::shared_ptr<IdlingWindow> window;
    std::shared_ptr<FolderSelectorViewController> tree;
    std::shared_ptr<ui::NavigationController> navigation;
    std::unique_ptr<gfx::Context> frame;
};

FolderSelectorCell& cellOf(Tree& t, const ui::IndexPath& ip) {
    // The table's cell for ip is dereferenced after the cast, so the row must have a cell there
    // and it must be a FolderSelectorCell.
    return *std::dynamic_pointer_cast<FolderSelectorCell>(t.tree->tableView()->cellForRowAtIndexPath(ip));
}

void BM_TreeExpandThousandFolders(benchmark::State& state) {
    Tree t;
    auto source = std::make_shared<ContentsSourceLocalFileSystem>();
    source->setBaseDirectory(getDocumentsPath());
    source->setDirectory(getDocumentsPath() + "/Big");
    Clock::duration ours{}, floor{};
    for (auto _ : state) {
        const ui::IndexPath big = t.big();
        const auto t0 = Clock::now();
        t.tree->folderListCellOpenSubContents(cellOf(t, big), big);
        t.draw();
        const auto t1 = Clock::now();
        source->reload();
        benchmark::DoNotOptimize(source->directories().data());
        // The floor's frame is drawn with Big still open, so it renders the same expanded tree
        // that ours just laid out.
        t.draw();
        const auto t2 = Clock::now();
        ours += t1 - t0;
        floor += t2 - t1;
        state.PauseTiming();
        // Checked with timing paused; the collapse and the drain that follow, also paused, undo
        // the expansion, so each iteration starts with Big closed.
        if (t.tree->folderListDataSource().numberOfRowsInSection(*t.tree->tableView(), 0) != kFolders + 2)
            state.SkipWithError("the folder did not open");
        t.tree->folderListCellCloseSubContents(cellOf(t, big), big);
        t.host.runUntilIdle();
        state.ResumeTiming();
    }
    const double n = double(state.iterations());
    reportAgainstFloor(state, ours, floor, n);
}
BENCHMARK(BM_TreeExpandThousandFolders)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_TreeCollapseThousandFolders(benchmark::State& state) {
    Tree t;
    Clock::duration ours{}, floor{};
    for (auto _ : state) {
        // Opening Big and drawing it happen with timing paused, so ours holds only the collapse
        // and the frame that shows it.
        state.PauseTiming();
        const ui::IndexPath big = t.big();
        t.tree->folderListCellOpenSubContents(cellOf(t, big), big);
        t.draw();
        state.ResumeTiming();
        const auto t0 = Clock::now();
        t.tree->folderListCellCloseSubContents(cellOf(t, big), big);
        t.draw();
        const auto t1 = Clock::now();
        // A second draw with nothing changed is the floor: the collapsed tree redrawn without
        // removing rows.
        t.draw();
        const auto t2 = Clock::now();
        ours += t1 - t0;
        floor += t2 - t1;
        state.PauseTiming();
        // Queued work left by the collapse finishes outside the timing, before the next opening.
        t.host.runUntilIdle();
        state.ResumeTiming();
    }
    const double n = double(state.iterations());
    reportAgainstFloor(state, ours, floor, n);
}
BENCHMARK(BM_TreeCollapseThousandFolders)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
