// Page turns as the screen shows them, on a phone at scale 2 and a tablet at scale 1: a flip at
// 30 and 60 degrees (the turning page is a trapezoid, its outer edge nearer the eye), a fade and
// a slide half way. Set KV_SNAPSHOT_DIR to keep the pictures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include "reader/PageTransitionFadeSinglePage.h"
#include "reader/PageTransitionFlipSinglePage.h"
#include "reader/PageTransitionSlideSinglePage.h"
#include "reader/PageTransitionView.h"
#include "reader/ReaderTestSupport.h"
#include "ui/Window.h"

using namespace korvane;
using gfx::Point;
using gfx::Rect;

namespace pagetransitionsnapshottest {
namespace {

constexpr std::uint32_t kOld = 0xFFE00000, kNew = 0xFF0000E0;
constexpr double kPi = 3.14159265358979323846;

bool isOld(std::uint32_t p) { return uitest::near(p, 0xE0, 0, 0, 24); }
bool isNew(std::uint32_t p) { return uitest::near(p, 0, 0, 0xE0, 24); }

struct DeviceCase {
    host::DeviceKind kind;
    double scale;
    const char* name;
};

class PageTransitionSnapshotTest : public readertest::ScreenTest, public testing::WithParamInterface<DeviceCase> {
protected:
    void SetUp() override {
        kvtest::HomeTest::SetUp();
        openScreen(GetParam().kind, GetParam().scale);
        const Rect b = window->bounds();
        page = Rect(b.size.width / 8, b.size.height / 8, b.size.width * 3 / 4, b.size.height * 3 / 4);
        window->addSubview(readertest::colourPage(page, kNew));  // the page the turn uncovers
        transitionView = std::make_shared<PageTransitionView>(b);
        window->addSubview(transitionView);
        host->runUntilIdle();
    }
    void TearDown() override {
        transitionView.reset();
        ScreenTest::TearDown();
    }
    readertest::Frame shoot(const std::string& what) {
        readertest::Frame frame(*host);
        if (const char* dir = std::getenv("KV_SNAPSHOT_DIR"))
            host->writeSnapshot(std::string(dir) + "/turn-" + what + "-" + GetParam().name + ".png");
        return frame;
    }

    Rect page;
    std::shared_ptr<PageTransitionView> transitionView;
};

TEST_P(PageTransitionSnapshotTest, AFlipTurnsThePageAsATrapezoid) {
    transitionView->addTransition(
        std::make_shared<PageTransitionFlipSinglePage>(readertest::colourPage(page, kOld), 1));
    const double midY = page.origin.y + page.size.height / 2;
    const double left = page.origin.x + 2;
    for (int degrees : {30, 60}) {
        SCOPED_TRACE(degrees);
        host->advanceFrames(6);  // a third of the turn: 30 degrees more
        const readertest::Frame frame = shoot("flip" + std::to_string(degrees));

        // The hinge stays where the page's left edge was, the page's full height.
        const auto hinge = frame.columnExtent(left, isOld);
        ASSERT_TRUE(hinge);
        EXPECT_NEAR(hinge->first, page.origin.y, page.size.height * 0.02);
        EXPECT_NEAR(hinge->second, page.origin.y + page.size.height, page.size.height * 0.02);

        // The outer edge comes in, foreshortened, and stands taller than the hinge: nearer the eye.
        double outer = left;
        while (outer < page.origin.x + page.size.width && isOld(frame.at(Point(outer + 1, midY)))) outer += 1;
        const double flat = page.size.width * std::cos(degrees * kPi / 180);
        EXPECT_GT(outer - page.origin.x, flat * 0.95);
        EXPECT_LT(outer - page.origin.x, flat * 1.25);
        const auto edge = frame.columnExtent(outer - 2, isOld);
        ASSERT_TRUE(edge);
        EXPECT_LT(edge->first, hinge->first - page.size.height * 0.02);
        EXPECT_GT(edge->second, hinge->second + page.size.height * 0.02);

        // Beyond it, the page beneath.
        EXPECT_TRUE(isNew(frame.at(Point((outer + page.origin.x + page.size.width) / 2 + 4, midY))));
    }
}

TEST_P(PageTransitionSnapshotTest, AFadeHalfWayShowsBothPages) {
    transitionView->addTransition(
        std::make_shared<PageTransitionFadeSinglePage>(readertest::colourPage(page, kOld), 1));
    host->advanceFrames(9);  // 0.15 of 0.3 s
    const readertest::Frame frame = shoot("fade-half");
    const Point middle(page.origin.x + page.size.width / 2, page.origin.y + page.size.height / 2);
    EXPECT_TRUE(uitest::near(frame.at(middle), 0x70, 0, 0x70, 12));
}

TEST_P(PageTransitionSnapshotTest, ASlideHalfWayHasMovedHalfAScreen) {
    transitionView->addTransition(
        std::make_shared<PageTransitionSlideSinglePage>(readertest::colourPage(page, kOld), 1));
    host->advanceFrames(6);  // 0.1 of 0.2 s
    const readertest::Frame frame = shoot("slide-half");
    const double w = window->bounds().size.width;
    const double midY = page.origin.y + page.size.height / 2;
    const double movedRight = page.origin.x + page.size.width - w / 2;  // the leaving page's right edge now
    EXPECT_TRUE(isNew(frame.at(Point(movedRight + 4, midY)))) << "uncovered";
    EXPECT_TRUE(uitest::near(frame.at(Point(movedRight - 4, midY)), 0x70, 0, 0x70, 12)) << "half faded over the new";
    EXPECT_TRUE(uitest::near(frame.at(Point(page.origin.x / 2, midY)), 0xEF, 0x80, 0x80, 12)) << "half faded over white";
}

INSTANTIATE_TEST_SUITE_P(Devices, PageTransitionSnapshotTest,
                         testing::Values(DeviceCase{host::DeviceKind::Phone, 2, "phone2"},
                                         DeviceCase{host::DeviceKind::Tablet, 1, "tablet1"}),
                         [](const testing::TestParamInfo<DeviceCase>& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace pagetransitionsnapshottest
