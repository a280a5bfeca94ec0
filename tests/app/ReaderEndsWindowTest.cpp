// The ends of a book in a real window on an X server of its own (Xvfb): every click past the
// first or the last page brings up its panel, right from the book's opening on, and a click on
// the panel's "Back to Library" closes the book instead of reaching the page under it. Input goes
// through the X server as a user's would. Skipped where Xvfb is not installed; not built in the
// sanitizer tree (tests/CMakeLists.txt).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fnd/PropertyList.h"
#include "fnd/UserDefaults.h"
#include "support/ProgramHome.h"
#include "support/TestSupport.h"
#include "support/VirtualDisplay.h"
#include "support/ProgramWindow.h"  // last: the X headers' short names

namespace {

using kvtest::Rgb;

// Pages of one colour each, 2:3, so that a page fills the phone's 320 x 480 screen.
std::string endsWindowPdf(const std::vector<Rgb>& colours) {
    std::string pdf = "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n";
    std::string kids;
    for (size_t i = 0; i < colours.size(); ++i) kids += std::to_string(3 + 2 * i) + " 0 R ";
    pdf += "2 0 obj<</Type/Pages/Count " + std::to_string(colours.size()) + "/Kids[" + kids + "]>>endobj\n";
    for (size_t i = 0; i < colours.size(); ++i) {
        char content[96];
        std::snprintf(content, sizeof content, "%.3f %.3f %.3f rg 0 0 200 300 re f", colours[i].r / 255.0,
                      colours[i].g / 255.0, colours[i].b / 255.0);
        pdf += std::to_string(3 + 2 * i) + " 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 300]/Contents " +
               std::to_string(4 + 2 * i) + " 0 R>>endobj\n";
        pdf += std::to_string(4 + 2 * i) + " 0 obj<</Length " + std::to_string(std::strlen(content)) + ">>stream\n" +
               content + "\nendstream endobj\n";
    }
    return pdf + "trailer<</Root 1 0 R>>\n%%EOF\n";
}

}  // namespace

TEST(ReaderEndsWindow, EveryClickPastAnEndShowsItsPanelAndItsButtonsTakeTheClick) {
    kvtest::VirtualDisplay x;
    if (x.display.empty()) GTEST_SKIP() << x.error;
    kvtest::XClient client(x.display);
    ASSERT_TRUE(client.connected());
    if (!client.canType()) GTEST_SKIP() << "libXtst is not installed";
    const std::vector<Rgb> colours{{200, 40, 40}, {40, 160, 60}};
    kvtest::TempDir dir;
    kvtest::writeFile(dir / "book.pdf", endsWindowPdf(colours));
    const std::string home = kvtest::programHome(dir / "home");
    kvtest::Program korvane({(kvtest::binaryDir() / "bin" / "korvane").string(), "--home", home, "--device", "phone",
                             "--scale", "1", "--open", (dir / "book.pdf").string()},
                            {"DISPLAY=" + x.display, "SDL_VIDEODRIVER=x11", "XMODIFIERS=@im=none", "SDL_IM_MODULE=none"});
    ASSERT_TRUE(korvane.started());
    const std::optional<Window> window = kvtest::waitForWindow(client, korvane);
    ASSERT_TRUE(window) << "the program ended without a window";
    const Window w = *window;
    auto at = [&](int px, int py) { return client.pixel(w, px, py); };
    // The panel (280 x 210) pops in from the middle of the screen, so the middle shows it from its
    // first frame on; (24, 250) is on its background, left of its buttons, once it has popped in;
    // (160, 60) is under the menu's top bar. (The default tap zones: the side thirds turn back
    // above 0.4 of the height and forward below it; the middle column holds the menu.)
    auto panelShown = [&](Rgb page) { return !kvtest::near(at(160, 240), page, 16); };
    auto pageShown = [&](Rgb page) {
        return kvtest::near(at(24, 250), page, 16) && kvtest::near(at(160, 60), page, 16) &&
               kvtest::near(at(160, 240), page, 16);
    };
    using Clock = std::chrono::steady_clock;
    // The program runs on the real clock, and a loaded machine may leave it waiting longer than a
    // panel lives (it fades out on its own 2.5 s after it showed, and while it fades all but its
    // buttons is the page's again). So a click that must reach a panel at a given point of its
    // life goes in while the program is held (SIGSTOP): held while waiting for its next turn, it
    // reads the click, as it goes on, before it fires a timer or draws a frame.
    auto clickWhileHeld = [&](int px, int py, const std::function<bool()>& stillInTime) {
        if (!korvane.hold()) return false;
        const bool inTime = korvane.heldWhileWaiting() && stillInTime();
        if (inTime) {
            client.click(w, px, py);
            client.sync();
        }
        korvane.resume();
        return inTime;
    };
    ASSERT_TRUE(kvtest::waitUntil([&] { return pageShown(colours[0]); })) << "the book's first page never showed";

    // At once after the opening, then again and again: each click shows the panel; a click on the
    // screen beside the panel closes it. The panel's time runs from the tap, which the page takes
    // a fifth of a second after the click (it waits for a second tap): the click beside goes in
    // well before 2.7 s have passed since the click past the end, or the panel goes by itself.
    auto clicksPastTheEnd = [&](Rgb page, int px, int py) {
        int shown = 0;
        for (int i = 0; i < 20; ++i) {
            EXPECT_TRUE(kvtest::waitUntil([&] { return pageShown(page); })) << "click " << i << ": the panel stayed";
            const auto clicked = Clock::now();
            client.click(w, px, py);
            if (!kvtest::waitUntil([&] { return panelShown(page); })) continue;
            ++shown;
            const auto timeUp = clicked + std::chrono::seconds(2);
            while (Clock::now() < timeUp && !clickWhileHeld(160, 440, [&] { return Clock::now() < timeUp; }))
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return shown;
    };
    EXPECT_EQ(clicksPastTheEnd(colours[0], 300, 60), 20) << "No Previous Page";
    ASSERT_TRUE(kvtest::waitUntil([&] { return pageShown(colours[0]); }));
    client.click(w, 300, 380);
    ASSERT_TRUE(kvtest::waitUntil([&] { return pageShown(colours[1]); })) << "a click on the right did not turn";
    EXPECT_EQ(clicksPastTheEnd(colours[1], 300, 380), 20) << "Reached the Last Page";

    // "Back to Library" in the middle column, over the menu's zone, while the panel fades out on
    // its own: the book closes, the menu does not open. Once a frame of the fade shows, the click
    // goes in while the program is held with the fade still on the screen (a frame that ended the
    // fade would have shown before the program waited again). A panel whose fade is not caught so
    // is shown again.
    const Rgb page = colours[1];
    auto clickWhileItFades = [&] {
        const auto deadline = Clock::now() + kvtest::kHangBound;
        Rgb rest = at(24, 250);
        auto restSince = Clock::now();
        bool rested = false;  // one colour, not the page's, for a quarter of a second: popped in
        while (Clock::now() < deadline) {
            const Rgb now = at(24, 250);
            if (rested && !kvtest::near(now, rest, 4)) {
                if (kvtest::near(now, page, 16)) return false;  // gone between two looks
                auto fading = [&] {
                    client.sync();  // what it drew before it stopped is on the screen
                    const Rgb held = at(24, 250);
                    return !kvtest::near(held, rest, 4) && !kvtest::near(held, page, 16);
                };
                if (clickWhileHeld(160, 314, fading)) return true;
            } else if (!kvtest::near(now, rest, 4)) {
                rest = now;
                restSince = Clock::now();
            }
            rested =
                rested || (!kvtest::near(rest, page, 16) && Clock::now() - restSince >= std::chrono::milliseconds(250));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    };
    bool clicked = false;
    for (int shown = 0; shown < 20 && !clicked; ++shown) {
        ASSERT_TRUE(kvtest::waitUntil([&] { return pageShown(page); }));
        client.click(w, 300, 380);
        ASSERT_TRUE(kvtest::waitUntil([&] { return panelShown(page); }));
        clicked = clickWhileItFades();
    }
    ASSERT_TRUE(clicked) << "no fade of the panel was caught";
    const auto prefs = std::filesystem::path(home) / "Library/Preferences" /
                       (std::string(fnd::UserDefaults::kDomainName) + ".plist");
    EXPECT_TRUE(kvtest::waitUntil([&] {
        auto stored = fnd::readPropertyListFile(prefs.string());
        if (!stored || !stored->isDictionary()) return false;
        const fnd::Value* open = stored->find("file_path_opening");
        return open && open->string() && open->string()->empty();
    })) << "Back to Library did not close the book";
    EXPECT_TRUE(korvane.running());
    EXPECT_EQ(korvane.stop(), 0) << korvane.howItEnded();
}
