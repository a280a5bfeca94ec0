#include <gtest/gtest.h>

#include "core/ButtonUtils.h"
#include "host/HeadlessHost.h"
#include "ui/Application.h"
#include "ui/Screen.h"
#include "ui/Window.h"

TEST(ButtonUtils, BackgroundImageButtonStretchesFromTheCentre) {
    host::HeadlessHost host;
    ui::Application::shared().setStatusBarHidden(true);
    // 21 x 11: red edge columns, blue edge rows, a grey middle; caps 10 and 5 (truncated halves).
    const int w = 21, h = 11;
    std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint32_t c = 0xff808080;
            if (x < 2 || x >= w - 2) c = 0xffff0000;
            if (y < 2 || y >= h - 2) c = 0xff0000ff;
            for (int i = 0; i < 4; ++i) px[(std::size_t(y) * w + x) * 4 + i] = std::uint8_t(c >> (8 * i));
        }
    gfx::ImagePtr image = gfx::Image::fromARGB32(w, h, std::move(px), std::size_t(w) * 4);
    auto button = korvane::buttonWithBackgroundImage(image);
    EXPECT_EQ(button->buttonType(), ui::ButtonType::Custom);
    ui::StretchableImage bg = button->backgroundImageForState(ui::kControlStateNormal);
    EXPECT_EQ(bg.image, image);
    EXPECT_EQ(bg.leftCapWidth, 10);
    EXPECT_EQ(bg.topCapHeight, 5);
    EXPECT_EQ(button->titleLabel().font(), gfx::Font::boldSystemFont(17));
    EXPECT_TRUE(!button->backgroundColor() || button->backgroundColor()->alpha == 0);
    EXPECT_EQ(button->autoresizingMask(), unsigned(ui::kAutoresizingFlexibleWidth | ui::kAutoresizingFlexibleHeight));

    // On screen at 200 x 60: the edges keep their 2 points, the middle stretches.
    auto window = std::make_shared<ui::Window>(ui::Screen::mainScreen().bounds());
    window->makeKeyAndVisible();
    button->setFrame(gfx::Rect(50, 50, 200, 60));
    window->addSubview(button);
    auto channel = [&](gfx::Point p, int shift) { return int((host.pixelAt(p) >> shift) & 0xff); };
    EXPECT_EQ(channel({51, 80}, 16), 255);   // red left edge
    EXPECT_EQ(channel({248, 80}, 16), 255);  // red right edge
    EXPECT_EQ(channel({150, 51}, 0), 255);   // blue top edge
    EXPECT_EQ(channel({150, 80}, 16), 128);  // grey middle
    EXPECT_EQ(channel({53, 80}, 16), 128);   // just inside the edge
    // A missing image makes a plain button.
    EXPECT_FALSE(korvane::buttonWithBackgroundImage(nullptr)->currentBackgroundImage());
}
