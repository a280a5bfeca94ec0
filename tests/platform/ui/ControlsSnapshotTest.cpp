// The controls drawn on a phone at scale 2 and a tablet at scale 1, checked with pixel probes.
#include <gtest/gtest.h>

#include <string>

#include "UiTestHelpers.h"
#include "ui/PageControl.h"
#include "ui/PopoverController.h"
#include "ui/ProgressView.h"
#include "ui/SegmentedControl.h"
#include "ui/Slider.h"
#include "ui/Switch.h"
#include "ui/ViewController.h"

using gfx::Point;
using gfx::Rect;
using gfx::Size;
using namespace ui;

TEST(UiControlsSnapshot, ControlsDrawTheirPartsAtBothScales) {
    struct Device {
        const char* name;
        host::DeviceKind kind;
        double scale;
    };
    for (const Device d : {Device{"phone@2", host::DeviceKind::Phone, 2}, Device{"tablet@1", host::DeviceKind::Tablet, 1}}) {
        SCOPED_TRACE(d.name);
        host::HeadlessOptions o;
        o.device = d.kind;
        o.scale = d.scale;
        uitest::Screen s(o);
        auto slider = std::make_shared<Slider>(Rect(20, 40, 200, 23));
        slider->setValue(0.5);
        auto sw = std::make_shared<Switch>(Rect(20, 80, 0, 0));
        sw->setOn(true);
        auto seg = std::make_shared<SegmentedControl>(std::vector<SegmentItem>{"One", "Two"});
        seg->setFrame(Rect(20, 120, 200, 44));
        seg->setSelectedSegmentIndex(1);
        auto progress = std::make_shared<ProgressView>(ProgressViewStyle::Default);
        progress->setFrame(Rect(20, 180, 200, 9));
        progress->setProgress(0.25);
        auto pages = std::make_shared<PageControl>(Rect(20, 200, 200, 36));
        pages->setNumberOfPages(3);
        pages->setCurrentPage(0);
        for (auto v : std::vector<std::shared_ptr<View>>{slider, sw, seg, progress, pages}) s.window->addSubview(v);
        s.host.runUntilIdle();

        const Rect thumb = slider->currentThumbRect();
        // Slider: the blue track left of the thumb, grey right of it, the white thumb.
        EXPECT_TRUE(uitest::near(s.host.pixelAt(Point(20 + thumb.minX() - 20, 40 + 11.5)), 41, 115, 237, 16));
        EXPECT_TRUE(uitest::near(s.host.pixelAt(Point(20 + thumb.maxX() + 20, 40 + 11.5)), 199, 201, 207, 16));
        EXPECT_TRUE(uitest::near(s.host.pixelAt(Point(20 + thumb.midX(), 40 + thumb.midY())), 255, 255, 255, 8));
        // Switch on: blue at the left; its knob light at the right.
        EXPECT_TRUE(uitest::near(s.host.pixelAt(Point(26, 83)), 41, 115, 237, 16));
        EXPECT_TRUE(uitest::near(s.host.pixelAt(Point(20 + 94 - 19, 80 + 13)), 250, 250, 250, 16));
        // Segmented: the second segment selected, the first white.
        EXPECT_TRUE(uitest::near(s.host.pixelAt(Point(20 + 190, 126)), 41, 115, 237, 16));
        EXPECT_TRUE(uitest::near(s.host.pixelAt(Point(20 + 10, 126)), 247, 247, 247, 16));
        // Progress: a quarter filled.
        EXPECT_TRUE(uitest::near(s.host.pixelAt(Point(20 + 30, 184)), 41, 115, 237, 16));
        EXPECT_TRUE(uitest::near(s.host.pixelAt(Point(20 + 150, 184)), 247, 247, 247, 16));
        // Page control: the first dot bright.
        const Rect dot = pages->dotRect(0);
        EXPECT_TRUE(uitest::near(s.host.pixelAt(Point(20 + dot.midX(), 200 + dot.midY())), 255, 255, 255, 16));

        if (d.kind == host::DeviceKind::Tablet) {
            // A popover: its dark panel and the white content inside.
            auto content = std::make_shared<ViewController>();
            content->setContentSizeForViewInPopover(Size(200, 100));
            auto popover = PopoverController::make(content);
            popover->presentPopoverFromRect(Rect(300, 300, 40, 40), s.window.get(), kPopoverArrowDirectionAny, false);
            content->view()->setBackgroundColor(gfx::Color::whiteColor());
            const Rect f = popover->popoverView()->frame();
            EXPECT_TRUE(uitest::near(s.host.pixelAt(Point(f.minX() + 3, f.minY() + 40)), 23, 33, 54, 16));
            EXPECT_TRUE(uitest::near(s.host.pixelAt(Point(f.midX(), f.minY() + 60)), 255, 255, 255, 8));
            // The arrow's tip region just below the anchor is panel-coloured.
            EXPECT_TRUE(uitest::near(s.host.pixelAt(Point(320, 340 + 9)), 23, 33, 54, 16));
        }
        if (const char* out = std::getenv("KV_SNAPSHOT_DIR"))
            s.host.writeSnapshot(std::string(out) + "/controls-" + d.name + ".png");
    }
}
