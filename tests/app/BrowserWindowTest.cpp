// The tablet's browser in a real window on an X server of its own (Xvfb), with its web-site list
// pointed at pages of a local peer: a site chosen in the list over the browser closes the list,
// and the browser's own list popover goes with the browser when it is closed, instead of staying
// over the shelf. Input goes through the X server as a user's would. Skipped where Xvfb or the web
// engine is missing; not built in the sanitizer tree (tests/CMakeLists.txt).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>

#include "support/HttpTestServer.h"
#include "support/ProgramHome.h"
#include "support/TestSupport.h"
#include "support/VirtualDisplay.h"
#include "ui/web/WebEngine.h"
#include "support/ProgramWindow.h"  // last: the X headers' short names

namespace {

using kvtest::Rgb;

bool browserWindowLooksLike(Rgb p, Rgb want) { return kvtest::near(p, want, 16); }

std::string colourPage(const char* name, Rgb c) {
    return "<html><head><title>" + std::string(name) + "</title></head><body style='margin:0;background:rgb(" +
           std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")'></body></html>";
}

}  // namespace

TEST(ProgramBrowserWindow, OnATabletTheSiteListsCloseOnAChoiceAndWithTheBrowser) {
    std::string why;
    if (!ui::web::WebEngine::isAvailable(&why)) GTEST_SKIP() << "no web engine here: " << why;
    kvtest::VirtualDisplay x;
    if (x.display.empty()) GTEST_SKIP() << x.error;
    kvtest::XClient client(x.display);
    ASSERT_TRUE(client.connected());

    const Rgb red{200, 40, 40}, green{40, 160, 60}, shelfPage{232, 211, 176}, white{255, 255, 255};
    kvtest::HttpTestServer sites;
    for (auto [path, name, colour] : {std::tuple{"/red", "Red", red}, std::tuple{"/green", "Green", green}}) {
        kvtest::HttpReply page;
        page.body = colourPage(name, colour);
        page.contentType = "text/html";
        sites.on(path, page);
    }
    kvtest::TempDir dir;
    const std::string home = kvtest::programHome(dir / "home");
    // The list the program would have fetched: two sites of the local peer.
    kvtest::writeFile(dir / "home/Library/Korvane/System/websites.xml",
                      "<websites><website id='red'><localize id='en'><name>Red</name><url>" + sites.url("/red") +
                          "</url></localize></website><website id='green'><localize id='en'><name>Green</name><url>" +
                          sites.url("/green") + "</url></localize></website></websites>");
    kvtest::Program korvane({(kvtest::binaryDir() / "bin" / "korvane").string(), "--home", home, "--device", "tablet",
                             "--scale", "1"},
                            {"DISPLAY=" + x.display, "SDL_VIDEODRIVER=x11"});
    ASSERT_TRUE(korvane.started());
    const std::optional<Window> window = kvtest::waitForWindow(client, korvane);
    ASSERT_TRUE(window) << "the program ended without a window";
    const Window w = *window;
    auto at = [&](int px, int py) { return client.pixel(w, px, py); };
    auto shows = [&](int px, int py, Rgb colour) {
        return kvtest::waitUntil([&] { return browserWindowLooksLike(at(px, py), colour); });
    };
    // Points of the 768 x 1024 screen: the toolbars' globe buttons, the first row of a list in a
    // popover and the second row of the list in a sheet, and the middle of the screen.
    constexpr int shelfGlobeX = 601, browserGlobeX = 395, closeX = 740, barY = 1001;
    constexpr int midX = 360, midY = 600;
    ASSERT_TRUE(shows(midX, midY, shelfPage)) << "the shelf never showed";

    // The shelf's Web tab: its list in a popover; Red opens the browser, with the list over it.
    client.click(w, shelfGlobeX, barY);
    ASSERT_TRUE(shows(590, midY, white)) << "the shelf's site list did not open";
    client.click(w, 560, 101);
    ASSERT_TRUE(kvtest::waitUntil([&] {
        return browserWindowLooksLike(at(20, 900), {red.r * 6 / 10, red.g * 6 / 10, red.b * 6 / 10}) &&
               browserWindowLooksLike(at(midX, midY), white);
    })) << "the browser did not open at the site with the list over it";

    // Green in that list: the list goes and the page shows.
    client.click(w, 300, 319);
    EXPECT_TRUE(shows(midX, midY, green)) << "the site list stayed over the page";

    // The browser's own list, in a popover: closing the browser takes it away too.
    client.click(w, browserGlobeX, barY);
    ASSERT_TRUE(shows(browserGlobeX, midY, white)) << "the browser's site list did not open";
    client.click(w, closeX, barY);
    EXPECT_TRUE(shows(browserGlobeX, midY, shelfPage)) << "the site list stayed over the shelf";
    EXPECT_TRUE(korvane.running());
    EXPECT_EQ(korvane.stop(), 0) << "the program did not end cleanly when asked: " << korvane.howItEnded();
}
