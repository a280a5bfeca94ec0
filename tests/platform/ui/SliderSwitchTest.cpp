// Slider geometry and dragging, and the switch, through the headless host on the manual clock.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "UiTestHelpers.h"
#include "ui/Slider.h"
#include "ui/Switch.h"

using gfx::Point;
using gfx::Rect;
using gfx::Size;
using namespace ui;

namespace sliderswitchtest {
namespace {

// Truncates the double sizes with int() before building the image.
gfx::ImagePtr solid(double w, double h, std::uint32_t argb) { return gfx::Image::filled(int(w), int(h), argb); }

// Every value-changed with the value it carried, and the touch-ups.
struct SliderLog {
    // Both targets are registered under this log. Each value-changed records the slider's value at
    // that moment, and each touch-up-inside is counted.
    explicit SliderLog(Slider& s) {
        s.addTarget(this, [this](Control& c, Event*) { changes.push_back(static_cast<Slider&>(c).value()); },
                    kControlEventValueChanged);
        s.addTarget(this, [this](Control&, Event*) { ++upInside; }, kControlEventTouchUpInside);
    }
    std::vector<double> changes;
    int upInside = 0;
};

}  // namespace

TEST(UiSlider, RectanglesFollowTheImagesAndTheValue) {
    // With the drawn 23-point thumb, travel is 200 - 23 = 177. The thumb's x is the value's
    // fraction of the range times that travel: 0.5 gives 88.5, expected as 89. A range of -10..10
    // at 10 gives 177. The 9-point track and 23-point thumb are centred in the 30-point height, at
    // y 10 and 3.
    struct Case {
        const char* name;
        Size minImage, maxImage, thumb;  // zero size: none (thumb: the drawn 23 x 23)
        double trackImageHeight;         // 0: the drawn 9-point track
        double min, max, value;
        Rect minImageRect, maxImageRect, track, thumbRect;
    };
    // Bounds 200 x 30 throughout.
    const Case cases[] = {
        {"plain at the minimum", {}, {}, {}, 0, 0, 1, 0,
         Rect(0, 15, 0, 0), Rect(200, 15, 0, 0), Rect(0, 10, 200, 9), Rect(0, 3, 23, 23)},
        {"plain in the middle", {}, {}, {}, 0, 0, 1, 0.5,
         Rect(0, 15, 0, 0), Rect(200, 15, 0, 0), Rect(0, 10, 200, 9), Rect(89, 3, 23, 23)},
        {"plain at the maximum of another range", {}, {}, {}, 0, -10, 10, 10,
         Rect(0, 15, 0, 0), Rect(200, 15, 0, 0), Rect(0, 10, 200, 9), Rect(177, 3, 23, 23)},
        {"value images narrow the track", {16, 16}, {20, 24}, {}, 0, 0, 1, 1,
         Rect(0, 7, 16, 16), Rect(180, 3, 20, 24), Rect(20, 10, 156, 9), Rect(153, 3, 23, 23)},
        {"own thumb and a taller track", {}, {}, {30, 12}, 12, 0, 4, 1,
         Rect(0, 15, 0, 0), Rect(200, 15, 0, 0), Rect(0, 9, 200, 12), Rect(43, 9, 30, 12)},
        {"empty range keeps the thumb at the start", {}, {}, {}, 0, 5, 5, 5,
         Rect(0, 15, 0, 0), Rect(200, 15, 0, 0), Rect(0, 10, 200, 9), Rect(0, 3, 23, 23)},
    };
    // A single screen serves all cases, since these sliders are never added to the window; only
    // geometry is checked.
    uitest::Screen s;
    // With value images, the 16-point image at x 0 and the 20-point image at x 180 leave a track
    // from 20 to 176, 4 points from each. The thumb at value 1 is 176 - 23 = 153. With the
    // 30-point thumb, value 1 of 0..4 gives 0.25 × 170 = 42.5, expected as 43. An empty range
    // keeps the thumb at x 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Slider slider(Rect(10, 10, 200, 30));
        if (c.minImage.width > 0) slider.setMinimumValueImage(solid(c.minImage.width, c.minImage.height, 0xff0000ff));
        if (c.maxImage.width > 0) slider.setMaximumValueImage(solid(c.maxImage.width, c.maxImage.height, 0xff00ff00));
        if (c.thumb.width > 0) slider.setThumbImage(solid(c.thumb.width, c.thumb.height, 0xffff0000));
        // Track images 12 high replace the 9-point drawn track, so the track becomes 12 high at y
        // 9.
        if (c.trackImageHeight > 0) {
            slider.setMinimumTrackImage(stretchableImage(solid(10, c.trackImageHeight, 0xff000080), 4, 0));
            slider.setMaximumTrackImage(stretchableImage(solid(10, c.trackImageHeight, 0xff808080), 4, 0));
        }
        slider.setMinimumValue(c.min);
        slider.setMaximumValue(c.max);
        slider.setValue(c.value);
        const Rect b = slider.bounds();
        EXPECT_EQ(slider.minimumValueImageRectForBounds(b), c.minImageRect);
        EXPECT_EQ(slider.maximumValueImageRectForBounds(b), c.maxImageRect);
        EXPECT_EQ(slider.trackRectForBounds(b), c.track);
        // The explicit call and the slider's own current thumb must agree on the same rect.
        EXPECT_EQ(slider.thumbRectForBounds(b, c.track, c.value), c.thumbRect);
        EXPECT_EQ(slider.currentThumbRect(), c.thumbRect);
    }
}

TEST(UiSlider, DraggingTheThumbSetsTheValueAndReports) {
    struct Case {
        const char* name;
        bool continuous;
        double startValue;
        std::vector<double> xs;  // down, moves..., up at the last (screen x; the slider is 23 high at y 100)
        double endValue;
        std::vector<double> changes;
        int upInside;
    };
    // The slider covers x 50..250 (thumb travel 177 points): value 0 puts the thumb's centre at
    // 61.5, value 1 at 238.5.
    const Case cases[] = {
        {"continuous drag reports each step", true, 0, {61, 61 + 44.25, 61 + 88.5}, 0.5, {0.25, 0.5}, 1},
        {"grab off-centre keeps the offset", true, 0.5, {155, 155 + 17.7}, 0.6, {0.6}, 1},
        {"past the end stops at the maximum, lifted outside", true, 0.5, {150, 400, 500}, 1, {1}, 0},
        {"not continuous reports once at the end", false, 0, {61, 100, 61 + 88.5}, 0.5, {0.5}, 1},
        {"not continuous, back where it began", false, 0.5, {150, 200, 150}, 0.5, {}, 1},
        {"a touch on the track leaves the value", true, 0, {200, 220}, 0, {}, 1},
    };
    // Dragging from 61 by 44.25 (0.25 × 177) gives value 0.25, and from 155 by 17.7 gives 0.6. The
    // grab 5 points right of the 0.5 centre at 150 stays as an offset. Moves to 400 and 500 clamp
    // at 1, and the second move changes nothing, so there is one report. Lifting at 500 is
    // outside, so no touch-up-inside. A drag that ends at its start value reports nothing. A touch
    // at 200 is far from the thumb at 50..73, so the value stays, but the lift still counts as
    // inside.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uitest::Screen s;
        auto slider = std::make_shared<Slider>(Rect(50, 100, 200, 23));
        s.window->addSubview(slider);
        slider->setContinuous(c.continuous);
        slider->setValue(c.startValue);
        SliderLog log(*slider);
        // y 111 is inside the slider's 100..123 frame.
        int f = s.host.touchDown(Point(c.xs.front(), 111));
        for (std::size_t i = 1; i < c.xs.size(); ++i) s.host.touchMove(f, Point(c.xs[i], 111));
        s.host.touchUp(f);
        EXPECT_NEAR(slider->value(), c.endValue, 1e-3);
        ASSERT_EQ(log.changes.size(), c.changes.size());
        for (std::size_t i = 0; i < c.changes.size(); ++i) EXPECT_NEAR(log.changes[i], c.changes[i], 1e-3);
        EXPECT_EQ(log.upInside, c.upInside);
        // The thumb is drawn where the value says.
        const Rect thumb = slider->currentThumbRect();
        // The thumb rect is slider-local, so the frame origin is added for the window pixel.
        EXPECT_TRUE(uitest::near(s.host.pixelAt(Point(50 + thumb.midX(), 100 + thumb.midY())), 255, 255, 255));
    }
}

TEST(UiSlider, AnimatedValueGlidesAndCodeChangesSendNothing) {
    uitest::Screen s;
    auto slider = std::make_shared<Slider>(Rect(50, 100, 200, 23));
    s.window->addSubview(slider);
    SliderLog log(*slider);
    // The model value changes at once while the thumb layer animates towards it.
    slider->setValue(1, true);
    EXPECT_EQ(slider->value(), 1);
    s.host.advance(0.1);
    // Halfway through the thumb is between the ends on screen...
    auto& thumbLayer = slider->subviews().back()->layer();
    const double midway = thumbLayer.presentationState().position.x;
    // The thumb centre runs from 11.5 at value 0 to 188.5 at value 1 in slider coordinates.
    // Halfway it must be at least 20 points from either end.
    EXPECT_GT(midway, 11.5 + 20);
    EXPECT_LT(midway, 188.5 - 20);
    s.host.advance(0.2);
    // By 0.3 in total, the animation has reached its end.
    EXPECT_DOUBLE_EQ(thumbLayer.presentationState().position.x, 188.5);
    // The value is clamped to the minimum, 0, and code-driven changes send no value-changed.
    slider->setValue(-5);
    EXPECT_EQ(slider->value(), 0);
    EXPECT_TRUE(log.changes.empty());
    // Shrinking the range past the value drags the value along.
    slider->setValue(0.8);
    slider->setMaximumValue(0.5);
    EXPECT_EQ(slider->value(), 0.5);
}

TEST(UiSwitch, TapsAndDragsFlipItAndReportOnce) {
    struct Case {
        const char* name;
        bool startOn;
        std::vector<Point> path;  // down, moves..., up at the last
        bool endOn;
        int changes;
    };
    // The switch is at (100, 100), 94 x 27.
    const Case cases[] = {
        {"tap turns it on", false, {{140, 110}}, true, 1},
        {"tap turns it off", true, {{140, 110}}, false, 1},
        {"short drag right ends on", false, {{120, 110}, {160, 110}}, true, 1},
        {"drag that comes back stays", false, {{120, 110}, {160, 110}, {121, 110}}, false, 0},
        {"lifted far outside without dragging", false, {{140, 110}, {140, 300}}, false, 0},
    };
    // A tap flips the state. A drag right from 120 to 160 ends on, but coming back to 121 leaves
    // it off. Lifting at y 300 with no horizontal move changes nothing.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uitest::Screen s;
        auto sw = std::make_shared<Switch>(Rect(100, 100, 10, 10));
        // The switch takes its fixed kSize whatever frame it is given, here 10 × 10.
        EXPECT_EQ(sw->frame().size, Switch::kSize);
        s.window->addSubview(sw);
        sw->setOn(c.startOn);
        int changes = 0;
        sw->addTarget(&changes, [&](Control&, Event*) { ++changes; }, kControlEventValueChanged);
        int f = s.host.touchDown(c.path.front());
        for (std::size_t i = 1; i < c.path.size(); ++i) s.host.touchMove(f, c.path[i]);
        s.host.touchUp(f);
        // Lets any settling animation finish before the strip offset is read.
        s.host.advance(0.3);
        EXPECT_EQ(sw->isOn(), c.endOn);
        EXPECT_EQ(changes, c.changes);
        // The strip rests at 0 when on and at -56 when off.
        EXPECT_EQ(sw->stripOffset(), c.endOn ? 0 : -56);
    }
}

TEST(UiSwitch, SetOnAnimatesWithoutReportingAndDisabledIgnoresTaps) {
    uitest::Screen s;
    auto sw = std::make_shared<Switch>(Rect(100, 100, 94, 27));
    s.window->addSubview(sw);
    int changes = 0;
    sw->addTarget(&changes, [&](Control&, Event*) { ++changes; }, kControlEventValueChanged);
    // Animated, yet it sends no value-changed, as the final count of 0 shows.
    sw->setOn(true, true);
    EXPECT_TRUE(sw->isOn());
    s.host.advance(0.1);
    // The first subview's layer is read as the strip.
    auto& strip = sw->subviews().front()->layer();
    const double midway = strip.presentationState().position.x;
    EXPECT_GT(midway, -56 + 66 + 5);  // the strip is 132 wide: its centre runs from 10 to 66
    EXPECT_LT(midway, 66 - 5);
    s.host.advance(0.2);
    // On: the blue half shows at the left, off: the grey one at the right.
    EXPECT_TRUE(uitest::near(s.host.pixelAt(Point(106, 103)), 41, 115, 237, 12));
    // Not animated, so settling the host is enough to draw the off state.
    sw->setOn(false);
    s.host.runUntilIdle();
    EXPECT_TRUE(uitest::near(s.host.pixelAt(Point(188, 103)), 237, 237, 237, 12));
    EXPECT_EQ(changes, 0);
    sw->setEnabled(false);
    // A disabled switch neither flips nor reports on a tap.
    s.host.tap(Point(140, 110));
    EXPECT_FALSE(sw->isOn());
    EXPECT_EQ(changes, 0);
}

}  // namespace sliderswitchtest
