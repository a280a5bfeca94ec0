/*
 * Drives controls, buttons, image views, stretchable images and the activity indicator through the
 * headless host and checks what they report and draw. The control tests attach an EventLog, which
 * registers one target per touch-event bit and records each event's name, starred when the sender
 * was highlighted at that moment, then compare the recorded sequence with an expected list. The
 * other tests build images with solid and corners, place views in a uitest::Screen window where
 * drawing is needed, and read back frames, states or pixels. Per-state button values are checked
 * to fall back to the normal state.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UiTestHelpers.h"
#include "ui/ActivityIndicatorView.h"
#include "ui/Button.h"
#include "ui/Control.h"
#include "ui/ImageView.h"
#include "ui/StretchableImage.h"

using gfx::Point;
using gfx::Rect;
using namespace ui;

namespace {

// Maps a single event bit to a short name. A value with several bits set, or an unlisted bit,
// gives "?".
const char* eventName(unsigned e) {
    switch (e) {
        case kControlEventTouchDown: return "down";
        case kControlEventTouchDownRepeat: return "repeat";
        case kControlEventTouchDragInside: return "drag-in";
        case kControlEventTouchDragOutside: return "drag-out";
        case kControlEventTouchDragEnter: return "enter";
        case kControlEventTouchDragExit: return "exit";
        case kControlEventTouchUpInside: return "up-in";
        case kControlEventTouchUpOutside: return "up-out";
        case kControlEventTouchCancel: return "cancel";
        default: return "?";
    }
}

// Records every touch event of a control, one name per event bit, with the highlight state.
struct EventLog {
    void attach(Control& c) {
        // Every power of two from 1 up to kControlEventTouchCancel gets its own target, so each
        // logged name comes from exactly one bit. A bit in that range with no name would log as
        // "?".
        for (unsigned bit = 1; bit <= kControlEventTouchCancel; bit <<= 1)
            c.addTarget(this, [this, bit](Control& sender, Event*) {
                // The star shows the highlight at the moment of delivery, e.g. "down*" means the
                // control was already highlighted when TouchDown fired.
                names.push_back(std::string(eventName(bit)) + (sender.isHighlighted() ? "*" : ""));
            }, bit);
    }
    std::vector<std::string> names;
};

using Names = std::vector<std::string>;

// A solid image of one colour.
gfx::ImagePtr solid(int w, int h, std::uint32_t argb, double scale = 1) { return gfx::Image::filled(w, h, argb, scale); }

// An image whose four corner pixels (cw x ch each) have their own colours, the rest grey.
gfx::ImagePtr corners(int w, int h, int cw, int ch) {
    // Four bytes per pixel with a row stride of w * 4, the same stride passed to fromARGB32 below.
    std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
    auto set = [&](int x, int y, std::uint32_t c) {
        // Byte i takes bits 8i to 8i+7 of the colour, low byte first; for example 0xff00ff00 is
        // stored as 00, ff, 00, ff.
        for (int i = 0; i < 4; ++i) px[(std::size_t(y) * w + x) * 4 + i] = std::uint8_t(c >> (8 * i));
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // For 20 x 10 with 4 x 3 corners: left is x < 4, right is x >= 16, top is y < 3,
            // bottom is y >= 7.
            bool left = x < cw, right = x >= w - cw, top = y < ch, bottom = y >= h - ch;
            // Grey is 0x80 per channel, which the tests read back as 128.
            std::uint32_t c = 0xff808080;
            // Later ifs overwrite earlier ones, so where corners overlap (w < 2cw or h < 2ch) the
            // bottom-right yellow wins.
            if (left && top) c = 0xffff0000;
            if (right && top) c = 0xff00ff00;
            if (left && bottom) c = 0xff0000ff;
            if (right && bottom) c = 0xffffff00;
            set(x, y, c);
        }
    return gfx::Image::fromARGB32(w, h, std::move(px), std::size_t(w) * 4);
}

}  // namespace

TEST(UiControl, TouchSequencesSendTheirEvents) {
    struct Case {
        const char* name;
        std::vector<Point> path;  // down, moves..., up at the last point
        bool cancel;
        Names expected;
    };
    // The control covers (100, 100)-(200, 150); 70 points around it still count as inside.
    const Case cases[] = {
        {"tap", {{150, 120}}, false, {"down*", "up-in"}},
        {"wobble inside", {{150, 120}, {160, 125}}, false, {"down*", "drag-in*", "up-in"}},
        {"out and back", {{150, 120}, {150, 300}, {150, 130}}, false,
         {"down*", "drag-out", "exit", "drag-in*", "enter*", "up-in"}},
        {"lifted outside", {{150, 120}, {300, 300}}, false, {"down*", "drag-out", "exit", "up-out"}},
        {"lifted within the slop", {{150, 120}, {260, 130}}, false, {"down*", "drag-in*", "up-in"}},
        {"cancelled", {{150, 120}}, true, {"down*", "cancel"}},
    };
    // A new Screen and control for each case, so no tracking, highlight or tap timing carries over
    // from one case into the next.
    for (const Case& c : cases) {
        uitest::Screen s;
        auto control = std::make_shared<Control>(Rect(100, 100, 100, 50));
        s.window->addSubview(control);
        EventLog log;
        log.attach(*control);
        // The returned finger id ties the later move, up and cancel calls to this touch.
        int f = s.host.touchDown(c.path.front());
        EXPECT_TRUE(control->isTracking()) << c.name;
        // Every point after the first is a move; the finger lifts wherever the last point left it,
        // since touchUp takes no point.
        for (std::size_t i = 1; i < c.path.size(); ++i) s.host.touchMove(f, c.path[i]);
        if (c.cancel)
            s.host.touchCancel(f);
        else
            s.host.touchUp(f);
        // In "out and back", (150, 300) is 150 below the bottom edge, beyond the 70 slop, so the
        // control sends drag-out and exit and drops the highlight. In "lifted within the slop",
        // (260, 130) is only 60 right of the edge, so it still counts as inside.
        EXPECT_EQ(log.names, c.expected) << c.name;
        // Both up and cancel must leave the highlight and the tracking off.
        EXPECT_FALSE(control->isHighlighted()) << c.name;
        EXPECT_FALSE(control->isTracking()) << c.name;
    }
}

TEST(UiControl, DisabledControlsLetTouchesThroughAndTargetsCanBeRemoved) {
    uitest::Screen s;
    auto behind = std::make_shared<Control>(Rect(0, 0, 320, 480));
    auto control = std::make_shared<Control>(Rect(100, 100, 100, 50));
    s.window->addSubview(behind);
    // Added last, control sits above behind at the tap point.
    s.window->addSubview(control);
    EventLog front, back;
    front.attach(*control);
    back.attach(*behind);
    control->setEnabled(false);
    // Only the disabled bit is set, with no highlighted or selected bits alongside.
    EXPECT_EQ(control->state(), unsigned(kControlStateDisabled));
    // The tap passes through the disabled control to behind, which covers the whole 320 x 480
    // window.
    s.host.tap(Point(150, 120));
    EXPECT_TRUE(front.names.empty());
    EXPECT_EQ(back.names, (Names{"down*", "up-in"}));

    control->setEnabled(true);
    // A full second separates these taps, unlike the 0.1 s gap below that does count as a repeat.
    s.host.advance(1);
    int hits = 0;
    int other = 0;
    control->addTarget(&hits, [&](Control&, Event*) { ++hits; }, kControlEventTouchUpInside);
    control->addTarget(&other, [&](Control&, Event*) { ++other; }, kControlEventTouchUpInside);
    // Targets are keyed by the pointer given, so only the hits lambda goes. The other lambda and
    // the front log stay.
    control->removeTarget(&hits, kControlEventTouchUpInside);
    s.host.tap(Point(150, 120));
    EXPECT_EQ(hits, 0);
    EXPECT_EQ(other, 1);
    // A second tap soon after is a repeat.
    front.names.clear();
    s.host.advance(0.1);
    // A tap 0.1 s later and a point or two away adds "repeat*" after the down, still highlighted.
    s.host.tap(Point(152, 121));
    EXPECT_EQ(front.names, (Names{"down*", "repeat*", "up-in"}));
    // Called with only nullptr, removeTarget clears every target, including the EventLog's, so no
    // event has a target left.
    control->removeTarget(nullptr);
    EXPECT_EQ(control->allControlEvents(), 0u);
}

TEST(UiButton, ValuesPerStateFallBackToNormal) {
    auto b = Button::buttonWithType(ButtonType::Custom);
    b->setTitle("Open");
    b->setTitle("Opening", kControlStateHighlighted);
    // Without a state argument the colour applies to the normal state.
    b->setTitleColor(gfx::Color(1, 0, 0));
    b->setTitleColor(gfx::Color(0, 0, 1), kControlStateSelected);
    gfx::ImagePtr normal = solid(10, 10, 0xff00ff00), selected = solid(10, 10, 0xffff00ff);
    b->setImage(normal);
    b->setImage(selected, kControlStateSelected);

    EXPECT_EQ(b->currentTitle(), "Open");
    EXPECT_EQ(b->titleLabel().text(), "Open");
    EXPECT_EQ(b->currentTitleColor(), gfx::Color(1, 0, 0));
    EXPECT_EQ(b->imageView().image(), normal);

    b->setHighlighted(true);
    EXPECT_EQ(b->titleLabel().text(), "Opening");
    EXPECT_EQ(b->currentTitleColor(), gfx::Color(1, 0, 0));  // none of its own: the normal one
    // No highlighted image: the normal one, darkened.
    ASSERT_TRUE(b->imageView().image());
    EXPECT_NE(b->imageView().image(), normal);
    // The green channel drops from 255 to about 166 (within 6) in the darkened copy.
    EXPECT_TRUE(uitest::near(b->imageView().image()->pixel(5, 5), 0, 166, 0, 6));
    // With adjustment off, the highlighted button shows the normal image object itself.
    b->setAdjustsImageWhenHighlighted(false);
    EXPECT_EQ(b->imageView().image(), normal);

    b->setHighlighted(false);
    b->setSelected(true);
    EXPECT_EQ(b->titleLabel().text(), "Open");
    EXPECT_EQ(b->currentTitleColor(), gfx::Color(0, 0, 1));
    EXPECT_EQ(b->imageView().image(), selected);

    b->setSelected(false);
    // Clearing the title leaves an empty currentTitle and hides the label instead of showing empty
    // text.
    b->setTitle(std::nullopt);
    EXPECT_EQ(b->currentTitle(), "");
    EXPECT_TRUE(b->titleLabel().isHidden());
    // The disabled look fades the normal image.
    b->setEnabled(false);
    // The top byte is the alpha, which falls below 0xff when disabled.
    EXPECT_LT(b->imageView().image()->pixel(5, 5) >> 24, 0xffu);
}

TEST(UiButton, ImageAndTitleSitSideBySideWithinTheInsets) {
    uitest::Screen s;
    auto b = Button::buttonWithType(ButtonType::Custom);
    b->setFrame(Rect(10, 10, 200, 40));
    b->setImage(solid(20, 20, 0xffffffff));
    b->setTitle("Go");
    s.window->addSubview(b);
    s.host.runUntilIdle();
    Rect image = b->imageView().frame(), title = b->titleLabel().frame();
    EXPECT_EQ(image.size, gfx::Size(20, 20));
    // The image's right edge meets the title's left edge with no gap.
    EXPECT_DOUBLE_EQ(image.maxX(), title.minX());
    // The pair is centred.
    EXPECT_NEAR((image.minX() + title.maxX()) / 2, 100, 0.5);
    EXPECT_NEAR(image.midY(), 20, 0.5);

    b->setContentHorizontalAlignment(ControlContentHorizontalAlignment::Left);
    b->setContentEdgeInsets(EdgeInsets{0, 8, 0, 0});
    s.host.runUntilIdle();
    // Left alignment with a left inset of 8 starts the image at x = 8.
    EXPECT_DOUBLE_EQ(b->imageView().frame().minX(), 8);
    b->setContentHorizontalAlignment(ControlContentHorizontalAlignment::Right);
    b->setContentEdgeInsets(EdgeInsets{0, 0, 0, 8});
    s.host.runUntilIdle();
    // Right alignment with a right inset of 8 ends the title at 200 - 8 = 192.
    EXPECT_DOUBLE_EQ(b->titleLabel().frame().maxX(), 192);

    // sizeToFit takes the content plus the insets.
    b->setContentEdgeInsets(EdgeInsets{2, 3, 4, 5});
    b->sizeToFit();
    // Uses the title width measured before the insets changed: 20 + title + 3 + 5. The height is
    // the taller of the two, plus 2 + 4.
    EXPECT_EQ(b->frame().size.width, 20 + title.size.width + 8);
    EXPECT_EQ(b->frame().size.height, std::max(20.0, title.size.height) + 6);
}

TEST(UiButton, TapsSendTouchUpInsideAndTheBackgroundIsDrawnPerState) {
    uitest::Screen s;
    auto b = Button::buttonWithType(ButtonType::Custom);
    b->setFrame(Rect(50, 50, 100, 40));
    b->setBackgroundImage(solid(10, 10, 0xffff0000));
    b->setBackgroundImage(solid(10, 10, 0xff0000ff), kControlStateHighlighted);
    s.window->addSubview(b);
    int taps = 0;
    b->addTarget(&taps, [&](Control&, Event*) { ++taps; }, kControlEventTouchUpInside);
    // The normal red background is already visible at the button's centre, before any touch.
    EXPECT_TRUE(uitest::near(s.host.pixelAt(Point(100, 70)), 255, 0, 0));
    int f = s.host.touchDown(Point(100, 70));
    // While the finger is down the button is highlighted and draws its blue background.
    EXPECT_TRUE(uitest::near(s.host.pixelAt(Point(100, 70)), 0, 0, 255));
    s.host.touchUp(f);
    EXPECT_EQ(taps, 1);
    EXPECT_TRUE(uitest::near(s.host.pixelAt(Point(100, 70)), 255, 0, 0));

    // The info button comes in its own size and glows while pressed.
    auto info = Button::buttonWithType(ButtonType::InfoLight);
    // The info button has its own 18 x 19 size without any frame being set.
    EXPECT_EQ(info->frame().size, gfx::Size(18, 19));
    EXPECT_TRUE(info->showsTouchWhenHighlighted());
}

TEST(UiStretchableImage, CapsKeepTheirSizeAndTheMiddleStretches) {
    // 20 x 10 with 4 x 3 corners; caps of half the image (10, 5).
    StretchableImage img = stretchableImage(corners(20, 10, 4, 3), 10, 5);
    EXPECT_TRUE(img.hasCaps());
    gfx::ImagePtr out = renderStretchableImage(img, gfx::Size(200, 100));
    ASSERT_TRUE(out);
    ASSERT_EQ(out->pixelWidth(), 200);
    auto at = [&](int x, int y) { return out->pixel(x, y); };
    // Corners stay 4 x 3.
    EXPECT_TRUE(uitest::near(at(0, 0), 255, 0, 0, 2));
    // (3, 2) is the last pixel of the 4 x 3 red corner, and (5, 4) just beyond it is grey, so the
    // corner was not scaled.
    EXPECT_TRUE(uitest::near(at(3, 2), 255, 0, 0, 2));
    EXPECT_TRUE(uitest::near(at(5, 4), 128, 128, 128, 2));
    // 196 = 200 - 4 is the first column of the green corner.
    EXPECT_TRUE(uitest::near(at(196, 0), 0, 255, 0, 2));
    // 97 = 100 - 3 is the first row of the blue corner.
    EXPECT_TRUE(uitest::near(at(0, 97), 0, 0, 255, 2));
    EXPECT_TRUE(uitest::near(at(199, 99), 255, 255, 0, 2));
    // The stretched middle is the grey column and row.
    EXPECT_TRUE(uitest::near(at(100, 50), 128, 128, 128, 2));
    // The middle of the top edge is grey: only the part between the corners stretched.
    EXPECT_TRUE(uitest::near(at(100, 1), 128, 128, 128, 2));

    // Without caps the whole image scales: the red corner grows tenfold.
    gfx::ImagePtr plain = renderStretchableImage(StretchableImage(corners(20, 10, 4, 3)), gfx::Size(200, 100));
    // Without caps the image scales tenfold in both directions, so red covers 0..39 x 0..29 and
    // (30, 20) falls inside it.
    EXPECT_TRUE(uitest::near(plain->pixel(30, 20), 255, 0, 0, 2));
    // Caps larger than the image are cut to fit.
    StretchableImage big = stretchableImage(corners(20, 10, 4, 3), 50, 50);
    // Caps are clamped to one less than the image size: 20 - 1 = 19 and 10 - 1 = 9.
    EXPECT_EQ(big.leftCapWidth, 19);
    EXPECT_EQ(big.topCapHeight, 9);
    // Drawn smaller than its caps, the caps shrink rather than overlap.
    gfx::ImagePtr small = renderStretchableImage(img, gfx::Size(10, 5));
    ASSERT_TRUE(small);
    // At 10 x 5, smaller than the 10 + 10 caps, red still starts at (0, 0) and yellow still ends
    // at (9, 4).
    EXPECT_TRUE(uitest::near(small->pixel(0, 0), 255, 0, 0, 2));
    EXPECT_TRUE(uitest::near(small->pixel(9, 4), 255, 255, 0, 2));
}

TEST(UiImageView, ContentModesAndStretchableImagesOnScreen) {
    uitest::Screen s;
    auto view = ImageView::withImage(solid(20, 10, 0xff00ff00));
    // Made from an image, the view takes the image's 20 x 10 size as its frame.
    EXPECT_EQ(view->frame(), Rect(0, 0, 20, 10));
    EXPECT_FALSE(view->isUserInteractionEnabled());
    view->setFrame(Rect(0, 0, 200, 200));
    view->setContentMode(ContentMode::ScaleAspectFit);
    s.window->addSubview(view);
    // Aspect fit: 200 x 100, centred vertically.
    EXPECT_TRUE(uitest::near(s.host.pixelAt(Point(100, 100)), 0, 255, 0));
    EXPECT_TRUE(uitest::near(s.host.pixelAt(Point(100, 20)), 0, 0, 0));
    view->setContentMode(ContentMode::ScaleToFill);
    // Scale to fill covers the whole 200 x 200 view, so the band turns green.
    EXPECT_TRUE(uitest::near(s.host.pixelAt(Point(100, 20)), 0, 255, 0));

    // A stretchable image keeps its corners at the view's size, and follows a resize.
    auto panel = std::make_shared<ImageView>(Rect(0, 250, 100, 50));
    panel->setImage(stretchableImage(corners(20, 10, 4, 3), 10, 5));
    s.window->addSubview(panel);
    // The panel spans y 250..300, so its yellow corner covers x 96..99 and y 297..299. (94, 294)
    // lies just outside it, in grey.
    EXPECT_TRUE(uitest::near(s.host.pixelAt(Point(98, 298)), 255, 255, 0, 4));
    EXPECT_TRUE(uitest::near(s.host.pixelAt(Point(94, 294)), 128, 128, 128, 4));
    panel->setFrame(Rect(0, 250, 300, 100));
    // After the resize the corner moves to x 296..299 and y 347..349, still 4 x 3.
    EXPECT_TRUE(uitest::near(s.host.pixelAt(Point(298, 348)), 255, 255, 0, 4));
    EXPECT_TRUE(uitest::near(s.host.pixelAt(Point(290, 340)), 128, 128, 128, 4));

    // Highlighted shows the highlighted image when there is one.
    view->setHighlightedImage(solid(2, 2, 0xffff0000));
    view->setHighlighted(true);
    // The 2 x 2 red highlighted image fills the view as well, so (100, 20) turns red.
    EXPECT_TRUE(uitest::near(s.host.pixelAt(Point(100, 20)), 255, 0, 0));
}

TEST(UiActivityIndicator, TurnsOnTheClockAndHidesWhenStopped) {
    uitest::Screen s;
    auto spinner = std::make_shared<ActivityIndicatorView>(ActivityIndicatorViewStyle::WhiteLarge);
    // The WhiteLarge style gives the spinner its own 37 x 37 size.
    EXPECT_EQ(spinner->frame().size, gfx::Size(37, 37));
    s.window->addSubview(spinner);
    // Before it starts animating the spinner is hidden, since it hides when stopped.
    EXPECT_TRUE(spinner->isHidden());
    spinner->startAnimating();
    EXPECT_TRUE(spinner->isAnimating());
    EXPECT_FALSE(spinner->isHidden());
    int start = spinner->phase();
    s.host.advance(0.5);  // six steps of 1/12 s
    // The phase wraps at 12.
    EXPECT_EQ(spinner->phase(), (start + 6) % 12);
    spinner->stopAnimating();
    EXPECT_TRUE(spinner->isHidden());
    int stopped = spinner->phase();
    s.host.advance(1);
    // A stopped spinner keeps its phase as time passes.
    EXPECT_EQ(spinner->phase(), stopped);

    spinner->setHidesWhenStopped(false);
    // Turning off hidesWhenStopped shows the spinner at once, even while it is stopped.
    EXPECT_FALSE(spinner->isHidden());
    spinner->setCenter(Point(100, 100));
    spinner->setStyle(ActivityIndicatorViewStyle::Gray);
    // The Gray style's 20 x 20 size stays centred on (100, 100), giving the origin (90, 90).
    EXPECT_EQ(spinner->frame(), Rect(90, 90, 20, 20));
}
