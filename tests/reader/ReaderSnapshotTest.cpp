// The page HUD and the placeholder of a damaged page as the screen shows them, on a phone at
// scale 2 and a tablet at scale 1, checked with pixel probes. Set KV_SNAPSHOT_DIR to keep the
// pictures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "engine/AsyncImageView.h"
#include "gfx/Font.h"
#include "engine/PageBookSupport.h"
#include "reader/PageHUD.h"
#include "reader/PageTrayView.h"
#include "reader/ReaderTestSupport.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/Window.h"

using namespace korvane;
using gfx::Point;
using gfx::Rect;

namespace readersnapshottest {
namespace {

// The device each test runs on. `name` ends both the test's instance name and its snapshot file
// name.
struct DeviceCase {
    host::DeviceKind kind;
    double scale;
    const char* name;
};

class ReaderSnapshotTest : public readertest::ScreenTest, public testing::WithParamInterface<DeviceCase> {
protected:
    // Calls HomeTest::SetUp directly instead of ScreenTest::SetUp, which would first open a phone
    // at scale 1. openScreen then opens only the parameter's device.
    void SetUp() override {
        kvtest::HomeTest::SetUp();
        openScreen(GetParam().kind, GetParam().scale);
    }
    readertest::Frame shoot(const std::string& what) {
        readertest::Frame frame(*host);
        if (const char* dir = std::getenv("KV_SNAPSHOT_DIR"))
            host->writeSnapshot(std::string(dir) + "/" + what + "-" + GetParam().name + ".png");
        return frame;
    }
    // Pixels of the rectangle (points) that pass the test.
    template <typename Test>
    int count(const readertest::Frame& frame, const Rect& r, Test test) {
        int n = 0;
        for (double y = r.origin.y; y < r.origin.y + r.size.height; y += 1)
            for (double x = r.origin.x; x < r.origin.x + r.size.width; x += 1) n += test(frame.at(Point(x, y))) ? 1 : 0;
        return n;
    }
};

TEST_P(ReaderSnapshotTest, PageHUD) {
    auto hud = std::make_shared<PageHUD>();
    window->addSubview(hud);
    // Only the origin is given. The size is read back from frame() after the content is set.
    hud->setFrame(Rect(20, window->bounds().size.height - 60, 0, 0));
    hud->pageLabel()->setText("12 / 300");
    hud->bookmarkLabel()->setText("Chapter 2");
    hud->setShowPen(true);
    hud->setShowBookmark(true);
    hud->showWithAnimated(true);
    // 0.6 s of clock lets the fade-in run to the end, so the probed colours are the final ones.
    host->advance(0.6);  // faded in
    const readertest::Frame frame = shoot("hud");
    const Rect f = hud->frame();

    EXPECT_TRUE(uitest::near(frame.at(Point(f.origin.x + f.size.width / 2, f.origin.y + 1)), 128, 128, 128, 6))
        << "half-transparent black over the white page";
    // At the HUD's very corner the rounded end leaves the white window showing.
    EXPECT_TRUE(uitest::near(frame.at(Point(f.origin.x + 0.5, f.origin.y + 0.5)), 255, 255, 255, 6))
        << "rounded ends";
    auto white = [](std::uint32_t p) { return uitest::near(p, 255, 255, 255, 30); };
    // Subview frames are relative to the HUD. Offsetting them by its origin gives window points
    // for the probes.
    EXPECT_GT(count(frame, hud->pageLabel()->frame().offsetBy(f.origin.x, f.origin.y), white), 20) << "the page text";
    EXPECT_GT(count(frame, hud->bookmarkLabel()->frame().offsetBy(f.origin.x, f.origin.y), white), 20)
        << "the bookmark's name";
    EXPECT_GT(count(frame, hud->penIcon()->frame().offsetBy(f.origin.x, f.origin.y), white), 10) << "the pen";
    const Rect mark = hud->bookmarkIcon()->frame().offsetBy(f.origin.x, f.origin.y);
    // The centre of the bookmark icon, compared to the red 0xE04B3C within 12.
    EXPECT_TRUE(uitest::near(frame.at(Point(mark.origin.x + mark.size.width / 2, mark.origin.y + mark.size.height / 2)),
                             0xE0, 0x4B, 0x3C, 12))
        << "the bookmark";
}

// A bookmark name longer than the screen: the HUD stops 10 points short of the right edge, the
// name cut with an ellipsis, the rounded end whole.
TEST_P(ReaderSnapshotTest, PageHUDWithALongBookmarkName) {
    auto hud = std::make_shared<PageHUD>();
    window->addSubview(hud);
    const double width = window->bounds().size.width;
    hud->setFrame(Rect(10, window->bounds().size.height - 60, 0, 0));
    // With x = 10 and a maximum width of window width − 20, the right edge should land 10 points
    // short of the window's right edge.
    hud->setMaximumWidth(width - 20);
    hud->pageLabel()->setText("12 / 300");
    std::string name = "The chapter in which everyone finally meets at the lighthouse";
    while (gfx::measureLine(name, hud->bookmarkLabel()->font()).width < 2 * width) name += " and the long night goes on";
    hud->bookmarkLabel()->setText(name);
    hud->setShowBookmark(true);
    // Shown without animation; a tenth of a second lets it lay out and draw.
    hud->showWithAnimated(false);
    host->advance(0.1);
    const readertest::Frame frame = shoot("hud-long-bookmark");
    const Rect f = hud->frame();
    EXPECT_EQ(f.maxX(), width - 10);
    // In HUD coordinates, the label ends at least 10 points before the HUD's right end, so the cut
    // text stays clear of the rounded end.
    EXPECT_LE(hud->bookmarkLabel()->frame().maxX(), f.size.width - 10);
    // Probed half the HUD's height in from the right end, one point below the top, which lies
    // inside the rounded cap.
    EXPECT_TRUE(uitest::near(frame.at(Point(f.maxX() - f.size.height / 2, f.origin.y + 1)), 128, 128, 128, 6))
        << "the right end is drawn";
    EXPECT_TRUE(uitest::near(frame.at(Point(f.maxX() + 3, f.midY())), 255, 255, 255, 6)) << "nothing past the end";
}

TEST_P(ReaderSnapshotTest, PlaceholderOfADamagedPage) {
    const std::string book = docs("damaged.cbz");
    // Two 600 x 800 pages, the second marked damaged by the third field. setContentPath below
    // opens page index 1.
    kvtest::writePageBook(book, {{600, 800}, {600, 800, true}});
    auto tray = std::make_shared<PageTrayView>(window->bounds());
    auto content = std::make_shared<AsyncImageView>(window->bounds());
    tray->setContentView(content);
    window->addSubview(tray);
    tray->setContentPosition(4);
    tray->setContentPath(book, 1, true);
    ASSERT_TRUE(readertest::waitFor([&] { return !content->loading(); }));
    tray->layoutContentView();
    const readertest::Frame frame = shoot("placeholder");

    ASSERT_TRUE(content->image());
    const Rect f = content->frame();
    const gfx::Size s = content->image()->size();
    // k converts the image's own units to screen points. The probes below are given in image
    // units, for example at(20, 20) is 20 × k points inside the image's top-left corner.
    const double k = f.size.width / s.width;
    auto at = [&](double x, double y) { return frame.at(Point(f.origin.x + x * k, f.origin.y + y * k)); };
    EXPECT_TRUE(uitest::near(at(20, 20), 237, 237, 237, 4)) << "a pale sheet, not a blank";
    EXPECT_TRUE(uitest::near(at(s.width / 2 - 12, s.height * 0.38), 0xD6, 0x45, 0x41, 12)) << "the sign";
    // "Page 2" under the sign, in dark grey.
    const double textTop = s.height * 0.38 + 22 + 12;
    const Rect band(f.origin.x + (s.width / 2 - 40) * k, f.origin.y + textTop * k, 80 * k, 24 * k);
    // Red below 140 picks out the dark grey text against the pale sheet.
    EXPECT_GT(count(frame, band, [](std::uint32_t p) { return uitest::unpack(p).r < 140; }), 20);
}

// Two cases, a phone at scale 2 and a tablet at scale 1, with names that carry the scale.
INSTANTIATE_TEST_SUITE_P(Devices, ReaderSnapshotTest,
                         testing::Values(DeviceCase{host::DeviceKind::Phone, 2, "phone2"},
                                         DeviceCase{host::DeviceKind::Tablet, 1, "tablet1"}),
                         [](const testing::TestParamInfo<DeviceCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace readersnapshottest
