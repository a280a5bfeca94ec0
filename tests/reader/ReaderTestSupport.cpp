/*
 * Opens and closes the headless device, its white window and the app home for reader tests. It
 * also provides waits that stop background work from outliving a test. openScreen first closes any
 * screen already open, and closeScreen drains the page loads before it drops the window and the
 * host. Death tests share the parent's home through an environment variable, and killAfterWrites
 * ends the child once its records are written. Small fixtures make solid-colour page views and
 * PDFs.
 */
#include "reader/ReaderTestSupport.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

#include "core/FileProperty.h"
#include "core/PathUtils.h"
#include "core/Preferences.h"
#include "engine/ImageCacheGenerator.h"
#include "engine/ImageLoader.h"
#include "engine/PageBookSupport.h"
#include "engine/ResourceCacheManager.h"
#include "engine/TextPdf.h"
#include "fnd/Files.h"
#include "fnd/Log.h"
#include "fnd/UserDefaults.h"
#include "reader/BookViewController.h"
#include "reader/PageTrayView.h"
#include "support/MainLoopWait.h"
#include "support/TestSupport.h"
#include "ui/Screen.h"
#include "ui/ViewController.h"
#include "ui/Window.h"

namespace readertest {

void ScreenTest::openScreen(host::DeviceKind kind, double scale) {
    // Does nothing when no screen is open; otherwise the earlier device is torn down before the
    // new one is made.
    closeScreen();
    host = std::make_unique<host::HeadlessHost>(host::HeadlessOptions{kind, scale});
    // The device facts (idiom, scale and model name) are set to match the host's kind.
    useDevice(kind == host::DeviceKind::Tablet ? fnd::DeviceFacts::Idiom::Pad : fnd::DeviceFacts::Idiom::Phone, scale,
              kind == host::DeviceKind::Tablet ? "iPad" : "iPhone");
    // Cached resources are dropped before the new screen draws anything.
    korvane::ResourceCacheManager::releaseAllCache();
    ui::Application::shared().setStatusBarHidden(true);
    window = std::make_shared<ui::Window>(ui::Screen::mainScreen().bounds());
    window->setBackgroundColor(gfx::Color(1, 1, 1));
    window->makeKeyAndVisible();
    // Runs the main loop until idle so the window is on screen before the test starts.
    host->runUntilIdle();
}

void ScreenTest::closeScreen() {
    if (!host) return;
    // Loads are drained while the window and host still exist, so their results still have
    // somewhere to land; only then are the window and host released.
    drainPageLoads();
    window.reset();
    host->runUntilIdle();
    host.reset();
    korvane::ResourceCacheManager::releaseAllCache();
}

void ReaderOwnerTest::SetUp() {
    ScreenTest::SetUp();
    owner = std::make_shared<ui::ViewController>();
    window->setRootViewController(owner.get());
    host->runUntilIdle();
}

void ReaderOwnerTest::TearDown() {
    // Closes any reader still open. One second of clock lets the closing finish before the loads
    // it started are drained and the root is detached.
    if (auto* open = korvane::BookViewController::existing()) open->closeSelfView();
    host->advance(1.0);
    host->runUntilIdle();
    drainPageLoads();
    window->setRootViewController(nullptr);
    owner.reset();
    ScreenTest::TearDown();
}

bool waitFor(const std::function<bool()>& done) { return kvtest::runMainLoopUntil(done); }

namespace {
constexpr const char* kKilledProcessHome = "KV_KILLED_PROCESS_HOME";
}  // namespace

bool shareHomeWithKilledProcess(const std::string& home) {
    // The threadsafe style runs the test program again for the child, so the child starts with the
    // environment that the parent set here.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const char* shared = std::getenv(kKilledProcessHome);
    // In the parent the variable is not set yet. It is set for the child to inherit, and false is
    // returned.
    if (!shared) {
        ::setenv(kKilledProcessHome, home.c_str(), 1);
        return false;
    }
    // In the child, the paths, user defaults and preferences are reloaded from the parent's home.
    fnd::setHomeDirectory(shared);
    korvane::initGlobalPaths();
    fnd::UserDefaults::standard().resetForTesting();
    korvane::Preferences::reloadDefaultValues();
    return true;
}

void forgetKilledProcessHome() { ::unsetenv(kKilledProcessHome); }

void killAfterWrites() {
    waitFor([] { return korvane::FileProperty::pendingWrites() == 0; });
    // SIGKILL ends the process without cleanup. abort() is reached only if raise returns, which
    // keeps the [[noreturn]] promise.
    std::raise(SIGKILL);
    std::abort();
}

void drainPageLoads() {
    struct Last : korvane::ImageLoaderDelegate {
        // The callback marks that this last-queued load has come out of the one-at-a-time queue,
        // which means every earlier load has come out too.
        void imageLoaderDidLoadImage(const gfx::ImagePtr&) override { done = true; }
        bool done = false;
    } last;
    // A book that does not exist gives a load that starts no real work, used only as a marker at
    // the end of the queue.
    auto loader = korvane::ImageLoader::initWithPath(korvane::getDocumentsPath() + "/no such book.cbz", 0,
                                                     korvane::ImageLoader::kSizeThumbnail);
    loader->setDelegate(&last);
    loader->loadInBackground();
    waitFor([&] { return last.done; });
    // The closed book's cache generation stops at its next page.
    korvane::ImageCacheGenerator::waitForRunningThreads(kvtest::kHangSeconds);
    // Pages' links asked for write their annotation caches.
    korvane::PageTrayView::waitForLinkLoads(kvtest::kHangSeconds);
    // Books' records written in the background.
    waitFor([] { return korvane::FileProperty::pendingWrites() == 0; });
}

void landLinks() {
    // Fails the test if the links are not done within kHangSeconds. Running until idle then
    // applies whatever the loads posted to the main loop.
    EXPECT_TRUE(korvane::PageTrayView::waitForLinkLoads(kvtest::kHangSeconds));
    fnd::RunLoop::main().runUntilIdle();
}

std::shared_ptr<korvane::AsyncImageView> colourPage(const gfx::Rect& frame, std::uint32_t argb) {
    const double scale = ui::Screen::mainScreen().scale();
    auto view = std::make_shared<korvane::AsyncImageView>(frame);
    // The pixel size is the frame size times the screen scale, for example a 100 x 50 frame at
    // scale 2 gives 200 x 100 pixels.
    view->setImage(gfx::Image::filled(int(frame.size.width * scale), int(frame.size.height * scale), argb, scale));
    return view;
}

void writeColourPdf(const std::string& path, int pages) {
    kvtest::TextPdf pdf;
    for (int i = 0; i < pages; ++i) {
        const std::uint32_t c = kvtest::pageColour(i);
        // Splits the 0xRRGGBB colour into channels from 0 to 1 and fills the whole 612 x 792 page.
        // For example, 0xFF8000 gives "1.0000 0.5020 0.0000 rg".
        pdf.page(fnd::format("%.4f %.4f %.4f rg 0 0 612 792 re f", ((c >> 16) & 255) / 255.0, ((c >> 8) & 255) / 255.0,
                             (c & 255) / 255.0),
                 "");
    }
    ASSERT_TRUE(fnd::writeFileAtomically(path, std::string_view(pdf.build())));
}

}  // namespace readertest
