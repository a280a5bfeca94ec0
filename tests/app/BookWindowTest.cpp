// The reading screen of the real program in its window on an X server of its own (Xvfb): a book
// handed over with --open (the first screen, the shelf made behind it), and one opened from the
// shelf, read with the mouse and keys through the X server as a user would. The book's pages are
// each of one flat colour, so the window's pixels tell which page shows. Skipped where Xvfb is not
// installed; not built in the sanitizer tree (tests/CMakeLists.txt).
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/PageBookSupport.h"
#include "support/ProgramHome.h"
#include "support/TestSupport.h"
#include "support/VirtualDisplay.h"
// Last: it brings the X headers.
#include "support/ProgramWindow.h"

namespace fs = std::filesystem;
using kvtest::Rgb;

namespace {

constexpr int kPages = 4;
// The shelf's navigation bar.
constexpr Rgb kWood{92, 64, 38};

Rgb colourOf(int page) {
    const std::uint32_t c = kvtest::pageColour(page);
    return {int((c >> 16) & 0xff), int((c >> 8) & 0xff), int(c & 0xff)};
}

// The page whose colour the pixel shows, or -1.
int pageAt(Rgb p) {
    for (int page = 0; page < kPages; ++page)
        if (kvtest::near(p, colourOf(page), 30)) return page;
    return -1;
}

// Square pages: on an upright screen the page fills the width, with the reader's background
// above and below it.
void writeColourBook(const fs::path& path) {
    fs::create_directories(path.parent_path());
    kvtest::writePageBook(path.string(), kvtest::plainPages(kPages, 120, 120));
}

struct Device {
    const char* name;
    const char* scaleArg;
    int scale;
};

const Device kDevices[] = {{"phone", "2", 2}, {"tablet", "1", 1}};

class Reader {
public:
    Reader(kvtest::XClient& client, const std::string& display, const Device& device, const fs::path& home,
           const std::vector<std::string>& extra)
        : client_(client), program_(arguments(device, home, extra), {"DISPLAY=" + display, "SDL_VIDEODRIVER=x11"}) {}

    kvtest::Program& program() { return program_; }

    // Waits for the program's window; false when the program ended without one.
    bool findWindow() {
        window_ = kvtest::waitForWindow(client_, program_);
        return window_.has_value();
    }
    Window window() const { return *window_; }
    kvtest::WindowPicture picture() { return client_.picture(*window_); }

    // The page filling the window's width along its middle row (left, centre and right agree),
    // or -1 while none does (a turn still moving, the shelf, a menu).
    int pageAcross() {
        auto [w, h] = client_.size(*window_);
        const int y = h / 2;
        const int left = pageAt(client_.pixel(*window_, w / 10, y)), mid = pageAt(client_.pixel(*window_, w / 2, y)),
                  right = pageAt(client_.pixel(*window_, w - w / 10, y));
        return left == mid && mid == right ? mid : -1;
    }
    bool waitForPage(int page) {
        return kvtest::waitUntil([&] { return pageAcross() == page || !program_.running(); }) && pageAcross() == page;
    }

private:
    static std::vector<std::string> arguments(const Device& device, const fs::path& home,
                                              const std::vector<std::string>& extra) {
        std::vector<std::string> args{(kvtest::binaryDir() / "bin" / "korvane").string(), "--home", kvtest::programHome(home),
                                      "--device", device.name, "--scale", device.scaleArg};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }

    kvtest::XClient& client_;
    kvtest::Program program_;
    std::optional<Window> window_;
};

}  // namespace

TEST(BookWindow, ABookHandedOverTurnsZoomsTurnsWithTheDeviceAndReopensWhereItWasLeft) {
    kvtest::VirtualDisplay x;
    if (x.display.empty()) GTEST_SKIP() << x.error;
    kvtest::XClient client(x.display);
    ASSERT_TRUE(client.connected());
    if (!client.canType()) GTEST_SKIP() << "libXtst is not installed";

    for (const Device& device : kDevices) {
        SCOPED_TRACE(device.name);
        kvtest::TempDir dir;
        const fs::path book = dir / "Colours.cbz", home = dir / "home";
        writeColourBook(book);
        {
            Reader reader(client, x.display, device, home, {"--open", book.string()});
            ASSERT_TRUE(reader.program().started());
            ASSERT_TRUE(reader.findWindow()) << "the program ended without a window";
            const Window w = reader.window();
            // Plain names, not a structured binding: the waits below capture them.
            const std::pair<int, int> size = client.size(w);
            const int width = size.first, height = size.second;
            ASSERT_LT(width, height) << "an upright device";
            // The book is the first screen: nothing of the shelf (the wood of its navigation bar)
            // shows before its page, and the shelf is made behind it afterwards (its picture of
            // the library's covers is saved).
            bool shelfSeen = false;
            ASSERT_TRUE(kvtest::waitUntil([&] {
                shelfSeen = shelfSeen || kvtest::near(client.pixel(w, 60 * device.scale, 24 * device.scale), kWood);
                return reader.pageAcross() == 0 || !reader.program().running();
            }) && reader.pageAcross() == 0) << "the book's first page never showed";
            EXPECT_FALSE(shelfSeen) << "the shelf showed before the book";
            EXPECT_TRUE(kvtest::waitUntil([&] { return fs::exists(home / "Library/Caches/contents.hash"); }))
                << "the shelf was never made behind the book";

            // The tap zones with the default layout: the lower part of the right (or left) column
            // turns forward, the upper part back.
            client.click(w, width * 5 / 6, height * 3 / 4);
            ASSERT_TRUE(reader.waitForPage(1)) << "a click on the right turned no page forward";
            client.click(w, width / 6, height * 3 / 4);
            ASSERT_TRUE(reader.waitForPage(2)) << "a click low on the left turned no page forward";
            client.click(w, width / 6, height / 5);
            ASSERT_TRUE(reader.waitForPage(1)) << "a click high on the left turned no page back";

            // Above the square page, the reader's background; a pinch outward around the middle
            // (Ctrl adds the mirrored finger) zooms the page over it.
            const int probeX = width / 2, probeY = height / 10;
            ASSERT_EQ(pageAt(client.pixel(w, probeX, probeY)), -1) << "the page is not square on the screen";
            client.drag(w, width / 2 + width / 20, height / 2 + width / 20, width / 2 + width / 3,
                        height / 2 + height / 3, 12, true);
            ASSERT_TRUE(kvtest::waitUntil([&] { return pageAt(client.pixel(w, probeX, probeY)) == 1; }))
                << "the pinch did not zoom the page";

            // Ctrl+R turns the device: the window turns sideways, and the page still shows.
            client.type(w, XK_r, true);
            EXPECT_TRUE(kvtest::waitUntil([&] {
                auto [cw, ch] = client.size(w);
                return cw == height && ch == width;
            })) << "the window did not turn";
            EXPECT_TRUE(kvtest::waitUntil([&] {
                const kvtest::WindowPicture p = reader.picture();
                return p.width > p.height && p.find(colourOf(1), 8, 30).has_value();
            })) << "the page did not show on the turned device";
            client.type(w, XK_r, true);  // upright again, the page as before
            EXPECT_TRUE(kvtest::waitUntil([&] {
                auto [cw, ch] = client.size(w);
                return cw == width && ch == height;
            }));
            EXPECT_TRUE(reader.waitForPage(1));

            EXPECT_EQ(reader.program().stop(), 0)
                << "the program did not end cleanly when asked: " << reader.program().howItEnded();
        }
        {
            // Started again without a document, the program resumes the book at the page left.
            Reader reader(client, x.display, device, home, {});
            ASSERT_TRUE(reader.program().started());
            ASSERT_TRUE(reader.findWindow()) << "the program ended without a window";
            EXPECT_TRUE(reader.waitForPage(1)) << "the book did not reopen at the page where it was left";
            EXPECT_EQ(reader.program().stop(), 0) << reader.program().howItEnded();
        }
    }
}

TEST(BookWindow, ABookOnTheShelfOpensWithAClickOnItsCover) {
    kvtest::VirtualDisplay x;
    if (x.display.empty()) GTEST_SKIP() << x.error;
    kvtest::XClient client(x.display);
    ASSERT_TRUE(client.connected());

    for (const Device& device : kDevices) {
        SCOPED_TRACE(device.name);
        kvtest::TempDir dir;
        const fs::path home = dir / "home";
        writeColourBook(home / "Documents" / "Colours.cbz");
        Reader reader(client, x.display, device, home, {});
        ASSERT_TRUE(reader.program().started());
        ASSERT_TRUE(reader.findWindow()) << "the program ended without a window";

        // The cover on the shelf is the first page in small.
        std::optional<std::pair<int, int>> cover;
        ASSERT_TRUE(kvtest::waitUntil([&] {
            cover = reader.picture().find(colourOf(0), 4, 30);
            return cover.has_value() || !reader.program().running();
        }) && cover) << "the book's cover never showed on the shelf";
        EXPECT_EQ(reader.pageAcross(), -1) << "the shelf, not a page, fills the window";
        // A little inside the cover rather than on its edge.
        client.click(reader.window(), cover->first + 8 * device.scale, cover->second + 8 * device.scale);
        EXPECT_TRUE(reader.waitForPage(0)) << "the click on the cover did not open the book";
        EXPECT_EQ(reader.program().stop(), 0) << "the program did not end cleanly when asked: " << reader.program().howItEnded();
    }
}
