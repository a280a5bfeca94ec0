// The reading screen in a real window on an X server of its own (Xvfb): `korvane --open` shows
// the book's first page; a click on the right turns it; Ctrl+R turns the device; SIGTERM ends the
// program in order with the position saved. A program killed after some turns (SIGKILL, as a
// phone ends an app) opens the page it last showed at the next start. Input goes through the X
// server as a user's would. Skipped where Xvfb is not installed; not built in the sanitizer tree
// (tests/CMakeLists.txt).
#include <signal.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "fnd/PropertyList.h"
#include "support/ProgramHome.h"
#include "support/TestSupport.h"
#include "support/VirtualDisplay.h"
#include "support/ProgramWindow.h"  // last: the X headers' short names

namespace {

using kvtest::Rgb;

bool looksLike(Rgb p, Rgb want) { return kvtest::near(p, want, 16); }

// A PDF of 2:3 pages, each filled with its colour and with a black square in its middle.
std::string colourPdf(const std::vector<Rgb>& colours) {
    std::string pdf = "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n";
    std::string kids;
    for (size_t i = 0; i < colours.size(); ++i) kids += std::to_string(3 + 2 * i) + " 0 R ";
    pdf += "2 0 obj<</Type/Pages/Count " + std::to_string(colours.size()) + "/Kids[" + kids + "]>>endobj\n";
    for (size_t i = 0; i < colours.size(); ++i) {
        char content[160];
        std::snprintf(content, sizeof content, "%.3f %.3f %.3f rg 0 0 200 300 re f 0 0 0 rg 90 135 20 30 re f",
                      colours[i].r / 255.0, colours[i].g / 255.0, colours[i].b / 255.0);
        pdf += std::to_string(3 + 2 * i) + " 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 300]/Contents " +
               std::to_string(4 + 2 * i) + " 0 R>>endobj\n";
        pdf += std::to_string(4 + 2 * i) + " 0 obj<</Length " + std::to_string(std::strlen(content)) + ">>stream\n" +
               content + "\nendstream endobj\n";
    }
    return pdf + "trailer<</Root 1 0 R>>\n%%EOF\n";
}

}  // namespace

TEST(ReaderWindow, UnderXvfbABookOpensTurnsRotatesAndKeepsItsPage) {
    kvtest::VirtualDisplay x;
    if (x.display.empty()) GTEST_SKIP() << x.error;
    kvtest::XClient client(x.display);
    ASSERT_TRUE(client.connected());
    if (!client.canType()) GTEST_SKIP() << "libXtst is not installed";
    const std::vector<Rgb> colours{{200, 40, 40}, {40, 160, 60}, {50, 70, 200}};
    kvtest::TempDir dir;
    kvtest::writeFile(dir / "book.pdf", colourPdf(colours));
    kvtest::Program korvane({(kvtest::binaryDir() / "bin" / "korvane").string(), "--home", kvtest::programHome(dir / "home"), "--device",
                     "phone", "--scale", "1", "--open", (dir / "book.pdf").string()},
                    // No input method between the keys and the program, so a key is read in turn.
                    {"DISPLAY=" + x.display, "SDL_VIDEODRIVER=x11", "XMODIFIERS=@im=none", "SDL_IM_MODULE=none"});
    ASSERT_TRUE(korvane.started());
    const std::optional<Window> window = kvtest::waitForWindow(client, korvane);
    ASSERT_TRUE(window) << "the program ended without a window";
    const Window w = *window;
    auto at = [&](int px, int py) { return client.pixel(w, px, py); };
    // A 2:3 page fills the 320 x 480 phone screen, its black square in the middle.
    ASSERT_TRUE(kvtest::waitUntil([&] { return looksLike(at(160, 100), colours[0]); })) << "the book's first page never showed";
    EXPECT_TRUE(kvtest::waitUntil([&] { return looksLike(at(160, 240), {0, 0, 0}); }));

    client.click(w, 300, 380);
    EXPECT_TRUE(kvtest::waitUntil([&] { return looksLike(at(160, 100), colours[1]); })) << "a click on the right did not turn";

    // Ctrl+R turns the device: the page, fitted to the landscape screen, leaves the top middle
    // of the portrait window to the background.
    client.type(w, XK_r, true);
    EXPECT_TRUE(kvtest::waitUntil([&] { return !looksLike(at(160, 8), colours[1]) && !looksLike(at(160, 8), {0, 0, 0}); }))
        << "Ctrl+R did not turn the screen";

    EXPECT_TRUE(korvane.running());
    EXPECT_EQ(korvane.stop(), 0) << "the program did not end cleanly when asked: " << korvane.howItEnded();
    bool saved = false;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir / "home"))
        if (entry.path().filename() == "property.plist" &&
            kvtest::readFile(entry.path()).find("lastPage") != std::string::npos)
            saved = true;
    EXPECT_TRUE(saved) << "the reading position was not saved";
}

// The page the book's record holds (-1 while there is none): the only record of the home, the
// book's, handed over at the first start.
int recordedPage(const std::filesystem::path& home) {
    const auto records = home / "Library/Korvane/ContentsInfo";
    if (!std::filesystem::exists(records)) return -1;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(records)) {
        if (entry.path().filename() != "property.plist") continue;
        auto stored = fnd::readPropertyListFile(entry.path().string());
        const fnd::Value* page = stored ? stored->find("lastPage") : nullptr;
        return page ? int(page->toInteger(-1)) : -1;
    }
    return -1;
}

TEST(ReaderWindow, AfterAKillTheNextStartOpensThePageLastShown) {
    kvtest::VirtualDisplay x;
    if (x.display.empty()) GTEST_SKIP() << x.error;
    kvtest::XClient client(x.display);
    ASSERT_TRUE(client.connected());
    if (!client.canType()) GTEST_SKIP() << "libXtst is not installed";
    const std::vector<Rgb> colours{{200, 40, 40},  {40, 160, 60},  {50, 70, 200},  {220, 200, 40},
                                   {190, 50, 180}, {40, 190, 200}, {230, 130, 30}, {120, 120, 120}};
    kvtest::TempDir dir;
    kvtest::writeFile(dir / "book.pdf", colourPdf(colours));
    const std::string home = kvtest::programHome(dir / "home");
    const std::vector<std::string> env{"DISPLAY=" + x.display, "SDL_VIDEODRIVER=x11", "XMODIFIERS=@im=none",
                                       "SDL_IM_MODULE=none"};
    const std::string program = (kvtest::binaryDir() / "bin" / "korvane").string();
    constexpr int kTurns = 5;
    {
        kvtest::Program korvane(
            {program, "--home", home, "--device", "phone", "--scale", "1", "--open", (dir / "book.pdf").string()}, env);
        ASSERT_TRUE(korvane.started());
        const std::optional<Window> window = kvtest::waitForWindow(client, korvane);
        ASSERT_TRUE(window) << "the program ended without a window";
        auto shows = [&](int page) { return looksLike(client.pixel(*window, 160, 100), colours[page]); };
        ASSERT_TRUE(kvtest::waitUntil([&] { return shows(0); })) << "the book's first page never showed";
        for (int page = 1; page <= kTurns; ++page) {
            client.click(*window, 300, 380);
            ASSERT_TRUE(kvtest::waitUntil([&] { return shows(page); })) << "the click to page " << page + 1;
        }
        // Written a little after the last turn, with the program still running; then it is
        // killed without warning.
        EXPECT_TRUE(kvtest::waitUntil([&] { return recordedPage(home) == kTurns; }))
            << "the record holds page " << recordedPage(home) << " while page " << kTurns << " shows";
        // Not while a page is being made: that leaves the crash marker, and the next start asks
        // about that page before it opens anything. Held, the program makes none.
        const auto marker = std::filesystem::path(home) / "Library/Korvane/page_in_process";
        auto makingAPage = [&] {
            std::error_code error;
            const auto size = std::filesystem::file_size(marker, error);
            return !error && size > 0;
        };
        ASSERT_TRUE(kvtest::waitUntil([&] {
            if (!korvane.hold()) return false;
            if (!makingAPage()) return true;
            korvane.resume();
            return false;
        })) << "the program never stood still between two pages";
        ASSERT_EQ(::kill(korvane.pid(), SIGKILL), 0);
        EXPECT_EQ(korvane.waitForExit(), -1);
    }
    EXPECT_EQ(recordedPage(home), kTurns);
    // The killed program's window is gone before the next one is looked for.
    ASSERT_TRUE(kvtest::waitUntil([&] { return !client.findWindow("Korvane"); }));

    kvtest::Program again({program, "--home", home, "--device", "phone", "--scale", "1"}, env);
    ASSERT_TRUE(again.started());
    const std::optional<Window> window = kvtest::waitForWindow(client, again);
    ASSERT_TRUE(window) << "the program ended without a window";
    EXPECT_TRUE(kvtest::waitUntil([&] { return looksLike(client.pixel(*window, 160, 100), colours[kTurns]); }))
        << "the next start did not open the page last shown";
    EXPECT_EQ(again.stop(), 0) << again.howItEnded();
    EXPECT_EQ(recordedPage(home), kTurns);
}
