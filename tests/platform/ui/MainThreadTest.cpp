// Views and layers belong to the main thread; pictures drawn elsewhere come in through it.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "UiTestHelpers.h"
#include "fnd/RunLoop.h"
#include "gfx/Context.h"
#include "ui/Label.h"
#include "ui/Layer.h"

using gfx::Point;
using gfx::Rect;
using namespace ui;

namespace {

gfx::ImagePtr solid(const gfx::Color& c) {
    auto ctx = gfx::Context::createBitmap(8, 8, 1, gfx::Origin::TopLeft);
    ctx->setFillColor(c);
    ctx->fillRect(Rect(0, 0, 8, 8));
    return ctx->makeImage();
}

}  // namespace

// Frames drawn on a worker and submitted in order: the newest is what the layer shows after the
// main loop's turn; a layer gone before that turn is skipped.
TEST(MainThread, PicturesDrawnOnAWorkerReachTheLayerThroughTheMainLoop) {
    uitest::Screen s;
    auto layer = Layer::create();
    layer->setFrame(Rect(0, 0, 100, 100));
    s.window->layer().addSublayer(layer);
    auto gone = Layer::create();
    std::thread worker([&] {
        const gfx::Color colors[] = {gfx::Color(1, 0, 0), gfx::Color(0, 1, 0), gfx::Color(0, 0, 1)};
        for (const auto& c : colors) layer->submitContents(solid(c));
        gone->submitContents(solid(colors[0]));
    });
    worker.join();
    gone.reset();
    EXPECT_EQ(layer->contents(), nullptr) << "set off the main thread";
    s.host.runUntilIdle();
    ASSERT_TRUE(layer->contents());
    EXPECT_TRUE(uitest::near(s.host.pixelAt(Point(50, 50)), 0, 0, 255));

    // On the main thread it is at once, and overtakes what a worker sent before.
    std::thread late([&] { layer->submitContents(solid(gfx::Color(1, 0, 0))); });
    late.join();
    layer->submitContents(solid(gfx::Color(0, 1, 0)));
    s.host.runUntilIdle();
    EXPECT_TRUE(uitest::near(s.host.pixelAt(Point(50, 50)), 0, 255, 0));
}

// Today's fault this guards: a label set from a worker stays stale without a word. A debug
// build stops there instead.
TEST(MainThreadDeathTest, AViewChangedFromAWorkerStopsADebugBuild) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    uitest::Screen s;
    auto label = std::make_shared<Label>(Rect(0, 0, 100, 20));
    s.window->addSubview(label);
    s.host.runUntilIdle();
    EXPECT_DEBUG_DEATH(
        {
            std::thread worker([&] { label->setText("from a worker"); });
            worker.join();
        },
        "off the main thread");
}
