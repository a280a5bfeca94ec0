#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/HeadlessHost.h"
#include "ui/Screen.h"
#include "ui/Window.h"

namespace uitest {

// A headless phone with one visible key window over the whole screen, black.
struct Screen {
    explicit Screen(host::HeadlessOptions options = {}) : host(options) {
        // Out of the way of pixel probes near the top.
        ui::Application::shared().setStatusBarHidden(true);
        window = std::make_shared<ui::Window>(ui::Screen::mainScreen().bounds());
        window->setBackgroundColor(gfx::Color::black());
        window->makeKeyAndVisible();
        host.runUntilIdle();
    }
    host::HeadlessHost host;
    std::shared_ptr<ui::Window> window;
};

// Straight (not premultiplied) components of a premultiplied ARGB pixel.
struct RGBA {
    int r, g, b, a;
};
inline RGBA unpack(std::uint32_t p) {
    int a = int(p >> 24);
    auto ch = [&](int shift) {
        int v = int((p >> shift) & 0xff);
        return a ? std::min(255, (v * 255 + a / 2) / a) : 0;
    };
    return RGBA{ch(16), ch(8), ch(0), a};
}

// A pixel is close to a colour (straight 0..255 components, alpha ignored).
inline ::testing::AssertionResult near(std::uint32_t pixel, int r, int g, int b, int tolerance = 8) {
    RGBA c = unpack(pixel);
    if (std::abs(c.r - r) <= tolerance && std::abs(c.g - g) <= tolerance && std::abs(c.b - b) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << c.r << ", " << c.g << ", " << c.b << ", a " << c.a
                                         << ") is not near (" << r << ", " << g << ", " << b << ")";
}

}  // namespace uitest
