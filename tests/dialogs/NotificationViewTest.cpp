/*
 * Tests the centred notification box: how its size follows the measured text, its fade-in, hold
 * and fade-out on the host clock, recentring on each show, and its drawn look. The size functions
 * are checked alone, then against a live view whose title label text is set before each show. The
 * timing tests read the layer's presentation opacity, which is what is on screen during an
 * animation, rather than the view's alpha.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "dialogs/NotificationView.h"
#include "dialogs/DialogTestSupport.h"
#include "ui/Label.h"

using gfx::Rect;
using gfx::Size;

namespace {

// Builds n repeats of a 7-character word plus space, long enough to force wrapping or cutting at a
// given count.
std::string manyWords(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "notice ";
    return s;
}

// Presentation opacity shows mid-animation values; the view's alpha already holds the end value.
double shownAlpha(const ui::View& v) { return v.layer().presentationState().opacity; }

}  // namespace

// Empty text gets a fixed 10x10 box; other text is measured in bold 17 point, word-wrapped within
// the superview less 48 points each way. The frame adds 24 points and is centred with truncation:
// 10x10 becomes 34x34, and (320 - 34) / 2 = 143, (480 - 34) / 2 = 223.
TEST(NotificationView, BoxSizeFollowsTheText) {
    const gfx::Font font = gfx::Font::boldSystemFont(17);
    struct Case {
        const char* name;
        std::string text;
        Size superview;
    };
    const Case cases[] = {
        {"empty", "", {320, 480}},
        {"one line", "No notes and bookmarks.", {320, 480}},
        {"wrapping on a phone", manyWords(30), {320, 480}},
        {"wrapping on a tablet", manyWords(60), {768, 1024}},
        {"cut to the height", manyWords(400), {320, 240}},
    };
    for (const Case& c : cases) {
        // The 400-word case can't fit 240 - 48 = 192 points, so the text height is capped there.
        Size text = korvane::notificationTextSize(c.text, c.superview);
        if (c.text.empty()) {
            EXPECT_EQ(text, Size(10, 10)) << c.name;
        } else {
            EXPECT_EQ(text, gfx::measureText(c.text, font, c.superview.width - 48, gfx::LineBreakMode::WordWrap,
                                             c.superview.height - 48))
                << c.name;
            EXPECT_LE(text.width, c.superview.width - 48) << c.name;
            EXPECT_LE(text.height, c.superview.height - 48) << c.name;
        }
        Rect f = korvane::notificationFrame(text, c.superview);
        EXPECT_EQ(f.size, Size(text.width + 24, text.height + 24)) << c.name;
        EXPECT_EQ(f.origin.x, std::trunc((c.superview.width - f.size.width) / 2)) << c.name;
        EXPECT_EQ(f.origin.y, std::trunc((c.superview.height - f.size.height) / 2)) << c.name;
    }
    EXPECT_EQ(korvane::notificationFrame(Size(10, 10), Size(320, 480)), Rect(143, 223, 34, 34));
}

TEST(NotificationView, FadesInHoldsAndFadesOut) {
    uitest::Screen s;
    auto notice = std::make_shared<korvane::NotificationView>();
    s.window->addSubview(notice);
    // Before any show the notice is fully transparent.
    EXPECT_EQ(notice->alpha(), 0);
    notice->titleLabel()->setText("No notes and bookmarks.");
    notice->show(3.0);
    // Seconds from the show -> alpha on screen.
    struct Probe {
        double at, alpha;
    };
    // Fade-in over 0.3 s, held at full alpha until 2.3 s, then faded out over 0.3 s to zero at 2.6
    // s; each probe allows 0.02 of timing slack.
    const Probe probes[] = {{0, 0}, {0.15, 0.5}, {0.3, 1}, {1.5, 1}, {2.3, 1}, {2.45, 0.5}, {2.6, 0}, {5, 0}};
    double now = 0;
    for (const Probe& p : probes) {
        // Advances by the gap since the last probe, so each probe's time is measured from the
        // show.
        s.host.advance(p.at - now);
        now = p.at;
        EXPECT_NEAR(shownAlpha(*notice), p.alpha, 0.02) << "at " << p.at;
    }
    // After the fade-out the notice stays in its superview with alpha 0; the next show can reuse
    // it.
    EXPECT_EQ(notice->superview(), s.window.get());
    EXPECT_EQ(notice->alpha(), 0);
}

TEST(NotificationView, ANewNoticeDuringTheHoldKeepsTheEarlierFadeOut) {
    uitest::Screen s;
    auto notice = std::make_shared<korvane::NotificationView>(std::string("First"));
    s.window->addSubview(notice);
    notice->show();
    // At 1.3 s the first notice is in its hold, so the second show must not restart the fade-in
    // from 0.
    s.host.advance(1.3);
    notice->titleLabel()->setText("Second, a little longer");
    notice->show();
    // No flicker: it stays as visible as it was.
    EXPECT_NEAR(shownAlpha(*notice), 1, 1e-9);
    s.host.advance(0.3);
    EXPECT_NEAR(shownAlpha(*notice), 1, 1e-9);
    // The first notice's hold ends 2.3 s after it was shown: its fade-out comes then.
    s.host.advance(0.85);
    EXPECT_NEAR(shownAlpha(*notice), 0.5, 0.02);
    s.host.advance(0.2);
    EXPECT_NEAR(shownAlpha(*notice), 0, 1e-9);
}

TEST(NotificationView, CentredAgainOnEveryShow) {
    uitest::Screen s;
    auto host = std::make_shared<ui::View>(Rect(0, 0, 320, 480));
    s.window->addSubview(host);
    auto notice = std::make_shared<korvane::NotificationView>(std::string(""));
    host->addSubview(notice);
    notice->show();
    // Empty text gives the 34x34 box centred in 320x480, as traced in the size test.
    EXPECT_EQ(notice->frame(), Rect(143, 223, 34, 34));
    // The screen turned between two notices.
    host->setFrame(Rect(0, 0, 480, 320));
    notice->titleLabel()->setText(manyWords(40));
    notice->show();
    Size text = korvane::notificationTextSize(manyWords(40), Size(480, 320));
    EXPECT_EQ(notice->frame(), korvane::notificationFrame(text, Size(480, 320)));
    EXPECT_EQ(notice->titleLabel()->frame().size, text);
    // The label sits 12 points in, half of the 24-point padding.
    EXPECT_EQ(notice->titleLabel()->frame().origin, gfx::Point(12, 12));
}

TEST(NotificationView, DrawnAsAHalfBlackRoundedBox) {
    for (auto options : {host::HeadlessOptions{.device = host::DeviceKind::Phone, .scale = 2},
                         host::HeadlessOptions{.device = host::DeviceKind::Tablet, .scale = 1}}) {
        uitest::Screen s(options);
        // A white window makes half-black at 0.5 show as 128 grey.
        s.window->setBackgroundColor(gfx::Color(1, 1, 1));
        auto notice = std::make_shared<korvane::NotificationView>(std::string("No notes and bookmarks."));
        s.window->addSubview(notice);
        notice->show();
        s.host.advance(0.3);
        Rect f = notice->frame();
        dialogtest::Frame frame(s.host);
        // Half black inside, left of the text; white outside and in the rounded corner.
        EXPECT_TRUE(uitest::near(frame.at(gfx::Point(f.minX() + 4, f.midY())), 128, 128, 128, 4));
        // The 1-point corner sample gets a tolerance of 8, since the rounded corner's edge may be
        // partly covered.
        EXPECT_TRUE(uitest::near(frame.at(gfx::Point(f.minX() + 1, f.minY() + 1)), 255, 255, 255, 8));
        EXPECT_TRUE(uitest::near(frame.at(gfx::Point(f.minX() - 2, f.midY())), 255, 255, 255, 0));
        // Some white text in the middle row.
        Rect t = notice->titleLabel()->convertRectTo(notice->titleLabel()->bounds(), nullptr);
        int bright = 0;
        // Samples the label's middle row every half point, so the scale-2 phone pixels are each
        // reached; a few bright pixels are enough to show white text.
        for (double x = t.minX(); x < t.maxX(); x += 0.5)
            if (uitest::unpack(frame.at(gfx::Point(x, t.midY()))).r > 230) ++bright;
        EXPECT_GT(bright, 3);
    }
}
