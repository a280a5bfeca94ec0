// The dialogs as drawn on the headless screen of a phone at scale 2 and a tablet at scale 1,
// checked with pixel probes at places the layout fixes.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "dialogs/DialogTestSupport.h"
#include "dialogs/DrawnAlertView.h"
#include "dialogs/IndicatorView.h"
#include "dialogs/ProgressPopupView.h"
#include "ui/Button.h"
#include "ui/Label.h"

using gfx::Point;
using gfx::Rect;

namespace {

const host::HeadlessOptions kScreens[] = {
    {.device = host::DeviceKind::Phone, .scale = 2},
    {.device = host::DeviceKind::Tablet, .scale = 1},
};

std::string name(const host::HeadlessOptions& o) {
    return std::string(o.device == host::DeviceKind::Phone ? "phone@" : "tablet@") + std::to_string(int(o.scale));
}

Rect onScreen(const ui::View& v) { return v.convertRectTo(v.bounds(), nullptr); }

// Pixels brighter than the threshold along a row of a rectangle: text drawn in white.
int brightAlong(const dialogtest::Frame& f, const Rect& r, double y, int threshold = 230) {
    int n = 0;
    for (double x = r.minX(); x < r.maxX(); x += 0.5)
        if (uitest::unpack(f.at(Point(x, y))).r > threshold) ++n;
    return n;
}

}  // namespace

TEST(DialogSnapshot, ProgressPopup) {
    for (const auto& options : kScreens) {
        SCOPED_TRACE(name(options));
        dialogtest::AppScreen s(options);
        auto popup = std::make_shared<korvane::ProgressPopupView>("Clearing Cache...", nullptr);
        popup->presentModalView();
        s.host.runUntilIdle();
        dialogtest::Frame f(s.host);
        Rect panel = onScreen(*popup->contentView());
        // The screen dimmed to 60% around the panel.
        EXPECT_TRUE(uitest::near(f.at(Point(panel.minX() - 4, panel.midY())), 153, 153, 153, 2));
        EXPECT_TRUE(uitest::near(f.at(Point(3, 3)), 153, 153, 153, 2));
        // The grey panel, its corners rounded.
        EXPECT_TRUE(uitest::near(f.at(Point(panel.minX() + 5, panel.midY())), 66, 66, 66, 4));
        EXPECT_TRUE(uitest::near(f.at(Point(panel.minX() + 0.5, panel.minY() + 0.5)), 153, 153, 153, 6));
        // The Cancel button's grey face with its title in white.
        Rect button = onScreen(*popup->cancelButton());
        EXPECT_TRUE(uitest::near(f.at(Point(button.minX() + 6, button.midY())), 94, 94, 94, 4));
        EXPECT_GT(brightAlong(f, button, button.midY()), 4);
        // The title in white above the spinning indicator.
        EXPECT_GT(brightAlong(f, onScreen(*popup->titleLabel()), onScreen(*popup->titleLabel()).midY()), 4);
        popup->dismissModalView();
    }
}

TEST(DrawnAlertSnapshot, PanelButtonsAndText) {
    for (const auto& options : kScreens) {
        SCOPED_TRACE(name(options));
        dialogtest::AppScreen s(options);
        auto alert = std::make_shared<korvane::DrawnAlertView>(
            "Enter folder password", "The folder is locked.", nullptr, std::string("Cancel"),
            std::vector<std::string>{"OK"});
        alert->show();
        s.host.advance(0.5);
        dialogtest::Frame f(s.host);
        Rect panel = onScreen(*alert);
        // The dark blue panel with its light border; the corner shows the shaded screen.
        EXPECT_TRUE(uitest::near(f.at(Point(panel.minX() + 5, panel.minY() + 14)), 38, 51, 82, 10));
        EXPECT_TRUE(uitest::near(f.at(Point(panel.minX() + 0.5, panel.midY())), 232, 236, 244, 16));
        auto corner = uitest::unpack(f.at(Point(panel.minX() + 0.5, panel.minY() + 0.5)));
        EXPECT_EQ(corner.r, corner.b);  // grey shade, not the panel's blue
        // Cancel on the dark face, OK on the light one, titles in white.
        Rect cancel = onScreen(*alert->buttonAtIndex(0)), ok = onScreen(*alert->buttonAtIndex(1));
        EXPECT_LT(cancel.maxX(), ok.minX());
        EXPECT_TRUE(uitest::near(f.at(Point(cancel.minX() + 5, cancel.midY())), 39, 50, 77, 4));
        EXPECT_TRUE(uitest::near(f.at(Point(ok.minX() + 5, ok.midY())), 85, 103, 143, 4));
        EXPECT_GT(brightAlong(f, cancel, cancel.midY()), 4);
        EXPECT_GT(brightAlong(f, ok, ok.midY()), 4);
        // Title and message in white.
        ui::View* title = nullptr;
        ui::View* message = nullptr;
        for (const auto& sub : alert->subviews())
            if (auto* l = dynamic_cast<ui::Label*>(sub.get())) (l->text() == alert->title() ? title : message) = l;
        ASSERT_TRUE(title && message);
        EXPECT_GT(brightAlong(f, onScreen(*title), onScreen(*title).midY()), 4);
        EXPECT_GT(brightAlong(f, onScreen(*message), onScreen(*message).midY()), 4);
        // A pressed button lights up.
        int finger = s.host.touchDown(Point(ok.midX(), ok.midY()));
        dialogtest::Frame pressed(s.host);
        EXPECT_TRUE(uitest::near(pressed.at(Point(ok.minX() + 5, ok.midY())), 61, 120, 216, 4));
        s.host.touchUp(finger);
        s.host.advance(0.3);
        EXPECT_FALSE(alert->isVisible());
    }
}

TEST(DialogSnapshot, LoadingIndicator) {
    for (const auto& options : kScreens) {
        SCOPED_TRACE(name(options));
        dialogtest::AppScreen s(options);
        Rect screen = s.window->bounds();
        auto indicator = std::make_shared<korvane::IndicatorView>(Point(screen.midX(), screen.midY()));
        s.window->addSubview(indicator);
        dialogtest::Frame hidden(s.host);
        EXPECT_TRUE(uitest::near(hidden.at(Point(screen.midX() - 45, screen.midY())), 255, 255, 255, 0));
        indicator->showIndicator(true);
        dialogtest::Frame f(s.host);
        Rect box = indicator->frame();
        // Black at 30% over white inside the rounded square, white in its cut corner and outside.
        EXPECT_TRUE(uitest::near(f.at(Point(box.minX() + 4, box.midY())), 178, 178, 178, 3));
        EXPECT_TRUE(uitest::near(f.at(Point(box.minX() + 1, box.minY() + 1)), 255, 255, 255, 6));
        EXPECT_TRUE(uitest::near(f.at(Point(box.minX() - 2, box.midY())), 255, 255, 255, 0));
        // The white wheel in the middle.
        int bright = 0;
        for (double x = box.midX() - 18; x < box.midX() + 18; x += 0.5)
            for (double y = box.midY() - 18; y < box.midY() + 18; y += 3)
                if (uitest::unpack(f.at(Point(x, y))).r > 230) ++bright;
        EXPECT_GT(bright, 10);
    }
}
