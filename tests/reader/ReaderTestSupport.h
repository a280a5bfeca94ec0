#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/CoreTestSupport.h"
#include "engine/AsyncImageView.h"
#include "fnd/RunLoop.h"
#include "gfx/Image.h"
#include "platform/ui/UiTestHelpers.h"

namespace readertest {

// A headless device (phone or tablet, scale 1 or 2, manual clock) with a white key window over
// the screen, in a fresh app home whose settings match the device.
class ScreenTest : public kvtest::HomeTest {
protected:
    void SetUp() override { openScreen(host::DeviceKind::Phone, 1); }
    void TearDown() override { closeScreen(); }
    void openScreen(host::DeviceKind kind, double scale);
    void closeScreen();
    host::HeadlessHost& device() { return *host; }

    std::unique_ptr<host::HeadlessHost> host;
    std::shared_ptr<ui::Window> window;
};

// A screen whose root is a plain controller, for the reading screen to be presented over; a
// reader still open at the end is closed and the loads it started are waited for.
class ReaderOwnerTest : public ScreenTest {
protected:
    void SetUp() override;
    void TearDown() override;

    std::shared_ptr<ui::ViewController> owner;
};

// One drawn frame of the screen, probed at points.
struct Frame {
    explicit Frame(host::HeadlessHost& host) : image(host.snapshot()) {}
    std::uint32_t at(gfx::Point p) const {
        if (!image) return 0;
        const double s = image->scale();
        const int x = int(std::floor(p.x * s)), y = int(std::floor(p.y * s));
        if (x < 0 || y < 0 || x >= image->pixelWidth() || y >= image->pixelHeight()) return 0;
        return image->pixel(x, y);
    }
    // The first and last row (in points) of the column at x whose pixels pass the test.
    template <typename Test>
    std::optional<std::pair<double, double>> columnExtent(double x, Test test) const {
        if (!image) return std::nullopt;
        const double s = image->scale();
        const int px = int(std::floor(x * s));
        int first = -1, last = -1;
        for (int y = 0; y < image->pixelHeight(); ++y)
            if (test(image->pixel(px, y))) {
                if (first < 0) first = y;
                last = y;
            }
        if (first < 0) return std::nullopt;
        return std::make_pair(first / s, (last + 1) / s);
    }
    gfx::ImagePtr image;
};

// Runs what the main loop has until the condition holds, for work of other threads (page images,
// address detection) that ends in the main loop or on its own thread; the clock stays where it
// is. False after 60 s of real time.
bool waitFor(const std::function<bool()>& done);

// Waits until every page image started in the background so far has been made (they are made
// one at a time, in order), a closed book's cache generation has stopped, the pages' links asked
// for are made and the books' records asked for are written, so no loader or writer thread
// outlives the test's home folder.
void drainPageLoads();

// For a test that kills a process of its own: a GoogleTest death test run as this program again
// ("threadsafe" style), whose child works in the parent's home instead of the one it made. Call
// after the fixture's home is set: in the parent it notes the home for the child and returns
// false; in the child it moves to that home (paths, settings read afresh) and returns true.
// forgetKilledProcessHome() in the parent's TearDown.
bool shareHomeWithKilledProcess(const std::string& home);
void forgetKilledProcessHome();
// Waits for the record writes asked so far, then the process dies at once, as a phone ends an
// app (SIGKILL).
[[noreturn]] void killAfterWrites();

// Waits until the pages' links asked for so far have been made and lets the main loop put them
// on their pages.
void landLinks();

// A page image view showing a plain picture of one colour, pixelWidth x pixelHeight at the
// screen scale, at the frame.
std::shared_ptr<korvane::AsyncImageView> colourPage(const gfx::Rect& frame, std::uint32_t argb);

// A PDF of that many pages, each filled with kvtest::pageColour of its index.
void writeColourPdf(const std::string& path, int pages);

}  // namespace readertest
