// The application program in a real window on an X server of its own (Xvfb): `korvane` starts on
// the cover shelf with the starter book, and a click on that book's cover opens it in the reader.
// The clicks go through the X server to the program's window as a user's would. Skipped where Xvfb
// is not installed; not built in the sanitizer tree (tests/CMakeLists.txt).
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/ProgramHome.h"
#include "support/TestSupport.h"
#include "support/VirtualDisplay.h"

// Last: it brings the X headers.
#include "support/ProgramWindow.h"

using kvtest::near;
using kvtest::Rgb;
using kvtest::waitUntil;

TEST(ShelfWindow, UnderXvfbTheProgramShowsTheShelfAndABookOpensWithAClick) {
    kvtest::VirtualDisplay x;
    if (x.display.empty()) GTEST_SKIP() << x.error;
    kvtest::XClient client(x.display);
    ASSERT_TRUE(client.connected());

    // Points of the screen: the navigation bar's wood, the shelf page beside the first cover,
    // and the starter book's cover on the first slot.
    struct Case {
        const char* device;
        double scale;
        int barX, barY, pageX, pageY, coverX, coverY;
    };
    const Rgb wood{92, 64, 38}, shelfPage{232, 211, 176};
    for (const Case& c : {Case{"phone", 2, 60, 24, 250, 240, 60, 125}, Case{"tablet", 1, 60, 24, 600, 400, 96, 200}}) {
        SCOPED_TRACE(c.device);
        kvtest::TempDir dir;
        kvtest::Program korvane({(kvtest::binaryDir() / "bin" / "korvane").string(), "--home", kvtest::programHome(dir / "home"),
                         "--device", c.device, "--scale", c.scale == 2 ? "2" : "1"},
                        {"DISPLAY=" + x.display, "SDL_VIDEODRIVER=x11"});
        ASSERT_TRUE(korvane.started());
        const std::optional<Window> window = kvtest::waitForWindow(client, korvane);
        ASSERT_TRUE(window) << "the program ended without a window";
        auto at = [&](int px, int py) { return client.pixel(*window, int(px * c.scale), int(py * c.scale)); };

        // The shelf with the starter book's cover on it.
        ASSERT_TRUE(waitUntil([&] {
            return near(at(c.barX, c.barY), wood) && near(at(c.pageX, c.pageY), shelfPage) &&
                   !near(at(c.coverX, c.coverY), shelfPage);
        })) << "the shelf never showed in the window";
        EXPECT_TRUE(std::filesystem::exists(dir / "home/Documents/Getting Started.pdf"));

        // A click on the cover: the reader takes the screen with the book's first page.
        client.click(*window, int(c.coverX * c.scale), int(c.coverY * c.scale));
        EXPECT_TRUE(waitUntil([&] { return !near(at(c.barX, c.barY), wood) && !near(at(c.pageX, c.pageY), shelfPage); }))
            << "the click did not open the book";
        EXPECT_TRUE(korvane.running());
        EXPECT_EQ(korvane.stop(), 0) << "the program did not end cleanly when asked: " << korvane.howItEnded();
    }
}
