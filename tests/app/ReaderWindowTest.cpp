// The reading screen in a real window on an X server of its own (Xvfb): `korvane --open` shows
// the book's first page; a click on the right turns it; Ctrl+R turns the device; SIGTERM ends the
// program in order with the position saved. Input goes through the X server as a user's would.
// Skipped where Xvfb is not installed; not built in the sanitizer tree (tests/CMakeLists.txt).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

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
