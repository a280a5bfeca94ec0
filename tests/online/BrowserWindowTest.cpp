// The browser in a real window on an X server of its own (Xvfb): a page from the local peer
// shows in the window, the mouse wheel scrolls it, a click follows its link. The windows are kept
// as snapshots (phone at scale 2, tablet at scale 1) under the build folder. Skipped where Xvfb is
// not installed; not built in the sanitizer tree (tests/CMakeLists.txt).
#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "core/AppWindow.h"
#include "core/PathUtils.h"
#include "core/RecentsData.h"
#include "fnd/Files.h"
#include "host/SDLWindowHost.h"
#include "online/DownloadManager.h"
#include "online/WebBrowserViewController.h"
#include "online/WebServicesViewController.h"
#include "platform/ui/UiTestHelpers.h"
#include "support/HttpTestServer.h"
#include "support/TestSupport.h"
#include "support/VirtualDisplay.h"
#include "ui/NavigationController.h"
#include "ui/Screen.h"
#include "ui/Window.h"

using namespace korvane;

namespace {

// Pumps the window until the condition holds (false after the bound).
bool pumpUntil(host::SDLWindowHost& window, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + kvtest::kHangBound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        window.pumpOnce(0.05);
    }
    return true;
}

// The window's pixel under a point of the screen.
std::uint32_t windowPixel(host::SDLWindowHost& window, gfx::Point p) {
    window.present();
    gfx::ImagePtr shown = window.readWindowPixels();
    const gfx::Rect r = window.windowRectForScreenRect(gfx::Rect(p.x, p.y, 1, 1));
    if (!shown) return 0;
    return shown->pixel(int(r.origin.x), int(r.origin.y));
}

SDL_Event click(bool down, gfx::Point at) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = int(at.x);
    e.button.y = int(at.y);
    return e;
}

SDL_Event wheel(gfx::Point at, float notches) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = int(notches);
    e.wheel.preciseY = notches;
    e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    e.wheel.mouseX = int(at.x);
    e.wheel.mouseY = int(at.y);
    return e;
}

}  // namespace

TEST(BrowserWindow, UnderXvfbAPageShowsScrollsAndFollowsALink) {
    std::string why;
    if (!ui::WebView::isEngineAvailable(&why)) GTEST_SKIP() << "no web engine here: " << why;
    kvtest::VirtualDisplay x;
    if (x.display.empty()) GTEST_SKIP() << x.error;
    ::setenv("DISPLAY", x.display.c_str(), 1);
    ::setenv("SDL_VIDEODRIVER", "x11", 1);

    static auto* server = new kvtest::HttpTestServer();  // lives on: see the browser tests
    kvtest::HttpReply page;
    page.contentType = "text/html";
    page.body = "<html><head><title>Window page</title></head><body style='margin:0'>"
                "<a href='/next' style='display:block;height:200px;background:#ff0000'>next</a>"
                "<div style='height:3000px;background:#00ff00'></div></body></html>";
    // The browser also fetches a page its web view loads by itself, on a thread of its own; the
    // peer holds that fetch until the page has been used, as a slow server does.
    server->on("/start", kvtest::HttpTestServer::Handler([page](const kvtest::HttpRequestRecord& r) {
        kvtest::HttpReply reply = page;
        reply.stallBeforeHeaders = !r.hasHeader("Upgrade-Insecure-Requests");  // not the web view's
        return reply;
    }));
    kvtest::HttpReply next;
    next.contentType = "text/html";
    next.body = "<html><head><title>Next page</title></head><body style='margin:0;background:#0000ff'></body></html>";
    server->on("/next", next);

    for (auto [device, scale, name] : {std::tuple{host::DeviceKind::Phone, 2.0, "browser-phone"},
                                       std::tuple{host::DeviceKind::Tablet, 1.0, "browser-tablet"}}) {
        SCOPED_TRACE(name);
        host::SDLWindowHost window(host::WindowHostOptions{.device = device, .scale = scale});
        ASSERT_TRUE(window.open(&why)) << why;
        kvtest::TempDir home;
        fnd::setHomeDirectory(home.str());
        std::filesystem::create_directories(home / "Documents");
        std::filesystem::create_directories(home / "Library");
        initGlobalPaths();
        RecentsData::resetDefaultRecentsDataForTesting();
        WebServicesViewController::resetWebsitesForTesting();
        WebBrowserViewController::resetForTesting();
        auto screen = std::make_shared<ui::Window>(ui::Screen::mainScreen().bounds());
        screen->setBackgroundColor(gfx::Color(1, 1, 1));
        screen->makeKeyAndVisible();
        setAppWindow(screen);
        auto presenter = std::make_shared<ui::ViewController>();
        screen->setRootViewController(presenter.get());

        WebBrowserViewController::presentModalBrowser(*presenter, fnd::URL::parse(server->url("/start")), nullptr);
        auto browser = WebBrowserViewController::sharedBrowser();
        // The web-site list comes up over the browser; the test goes on with the page.
        ASSERT_TRUE(pumpUntil(window, [&] { return browser->navigationController() &&
                                                   browser->navigationController()->modalViewController(); }));
        browser->dismissModalViewController(false);
        const gfx::Rect web = browser->webView()->convertRectTo(browser->webView()->bounds(), nullptr);
        const gfx::Point inLink(web.midX(), web.origin.y + 100);
        const gfx::Point below(web.midX(), web.origin.y + 300);

        // The page in the window: the red link over the green block.
        ASSERT_TRUE(pumpUntil(window, [&] {
            return uitest::near(windowPixel(window, inLink), 255, 0, 0) && uitest::near(windowPixel(window, below), 0, 255, 0);
        })) << "the page never showed in the window";
        if (const char* dir = std::getenv("KV_SNAPSHOT_DIR")) {
            ASSERT_TRUE(window.device().writeSnapshot(std::string(dir) + "/" + name + ".png"));
        }

        // Three notches of the wheel down: the link goes up out of sight.
        const gfx::Rect at = window.windowRectForScreenRect(gfx::Rect(below.x, below.y, 1, 1));
        window.handleEvent(wheel(at.origin, -3));
        ASSERT_TRUE(pumpUntil(window, [&] { return uitest::near(windowPixel(window, inLink), 0, 255, 0); }))
            << "the wheel did not scroll the page";
        EXPECT_EQ(browser->webView()->stringByEvaluatingJavaScriptFromString("window.scrollY"), "120");

        // Back to the top, then a click on the link: the next page comes through the browser's fetch.
        browser->webView()->stringByEvaluatingJavaScriptFromString("window.scrollTo(0, 0)");
        ASSERT_TRUE(pumpUntil(window, [&] { return uitest::near(windowPixel(window, inLink), 255, 0, 0); }));
        const gfx::Rect link = window.windowRectForScreenRect(gfx::Rect(inLink.x, inLink.y, 1, 1));
        window.handleEvent(click(true, link.origin));
        window.handleEvent(click(false, link.origin));
        ASSERT_TRUE(pumpUntil(window, [&] {
            return browser->titleLabel()->text() == "Next page" && uitest::near(windowPixel(window, inLink), 0, 0, 255);
        })) << "the click did not follow the link";
        EXPECT_EQ(browser->URL()->absoluteString(), server->url("/next"));

        // The fetch writes under the home: it ends before the home goes, or it makes it again.
        server->releaseStalls();
        ASSERT_TRUE(pumpUntil(window, [] { return DownloadManager::defaultManager()->contents().empty(); }))
            << "the browser's fetches never ended";
        presenter->dismissModalViewController(false);
        window.pumpOnce(0);
        WebBrowserViewController::resetForTesting();
        screen->setRootViewController(nullptr);
        setAppWindow(nullptr);
    }
}
