// The ends of a book in a real window on an X server of its own (Xvfb): every click past the
// first or the last page brings up its panel, right from the book's opening on, and a click on
// the panel's "Back to Library" closes the book instead of reaching the page under it. Input goes
// through the X server as a user's would. Skipped where Xvfb is not installed; not built in the
// sanitizer tree (tests/CMakeLists.txt).
#include <gtest/gtest.h>

#include <cstdio>
#include <chrono>
#include <cstring>
#include <filesystem>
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

// Polls for at most `seconds` of real time.
bool endsWithin(double seconds, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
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
    // The panel lies in the middle of the screen (280 x 210); this point is on its background,
    // left of its buttons. (The default tap zones: the side thirds turn back above 0.4 of the
    // height and forward below it; the middle column holds the menu.)
    auto panelShown = [&](Rgb page) { return !kvtest::near(at(24, 250), page, 16); };
    auto pageShown = [&](Rgb page) { return kvtest::near(at(24, 250), page, 16) && kvtest::near(at(160, 60), page, 16); };
    // Once the panel over `page` rests (its pop-in over: one colour for a quarter of a second),
    // whether its fade is seen: a colour between its own and the page's. False when the panel went
    // without a fade seen, or did not rest within ten seconds.
    auto fadeBegins = [&](Rgb page) {
        using Clock = std::chrono::steady_clock;
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        Rgb rest = at(24, 250);
        auto restSince = Clock::now();
        while (Clock::now() < deadline) {
            const Rgb now = at(24, 250);
            if (!kvtest::near(now, rest, 4)) {
                const bool rested =
                    !kvtest::near(rest, page, 16) && Clock::now() - restSince >= std::chrono::milliseconds(250);
                if (rested) return !kvtest::near(now, page, 16);
                rest = now;
                restSince = Clock::now();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    };
    ASSERT_TRUE(kvtest::waitUntil([&] { return pageShown(colours[0]); })) << "the book's first page never showed";

    // At once after the opening, then again and again: each click shows the panel; a click on
    // the screen beside the panel closes it.
    auto clicksPastTheEnd = [&](Rgb page, int px, int py) {
        int shown = 0;
        for (int i = 0; i < 20; ++i) {
            EXPECT_TRUE(endsWithin(10, [&] { return pageShown(page); })) << "click " << i << ": the panel stayed";
            client.click(w, px, py);
            if (!endsWithin(5, [&] { return panelShown(page); })) continue;
            ++shown;
            client.click(w, 160, 440);  // below the panel: cancels it
        }
        return shown;
    };
    EXPECT_EQ(clicksPastTheEnd(colours[0], 300, 60), 20) << "No Previous Page";
    ASSERT_TRUE(endsWithin(10, [&] { return pageShown(colours[0]); }));
    client.click(w, 300, 380);
    ASSERT_TRUE(kvtest::waitUntil([&] { return pageShown(colours[1]); })) << "a click on the right did not turn";
    EXPECT_EQ(clicksPastTheEnd(colours[1], 300, 380), 20) << "Reached the Last Page";

    // "Back to Library" in the middle column, over the menu's zone, late in the panel's life
    // (while it fades out on its own): the book closes, the menu does not open. A panel whose
    // fade went by unseen (the program drew it all between two looks) is shown again.
    bool fading = false;
    for (int shown = 0; shown < 5 && !fading; ++shown) {
        ASSERT_TRUE(endsWithin(10, [&] { return pageShown(colours[1]); }));
        client.click(w, 300, 380);
        ASSERT_TRUE(endsWithin(5, [&] { return panelShown(colours[1]); }));
        fading = fadeBegins(colours[1]);
    }
    ASSERT_TRUE(fading) << "the panel's fade was never seen";
    client.click(w, 160, 314);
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
