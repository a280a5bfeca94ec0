#pragma once
#include <cmath>
#include <cstdint>

#include "core/AppWindow.h"
#include "platform/ui/UiTestHelpers.h"

namespace dialogtest {

// A headless screen whose window, white, is the application's main window.
struct AppScreen : uitest::Screen {
    explicit AppScreen(host::HeadlessOptions o = {}) : uitest::Screen(o) {
        window->setBackgroundColor(gfx::Color(1, 1, 1));
        korvane::setAppWindow(window);
    }
};

// One drawn frame of the screen, probed at points.
struct Frame {
    explicit Frame(host::HeadlessHost& host) : image(host.snapshot()) {}
    std::uint32_t at(gfx::Point p) const {
        if (!image) return 0;
        double s = image->scale();
        int x = int(std::floor(p.x * s)), y = int(std::floor(p.y * s));
        if (x < 0 || y < 0 || x >= image->pixelWidth() || y >= image->pixelHeight()) return 0;
        return image->pixel(x, y);
    }
    gfx::ImagePtr image;
};

}  // namespace dialogtest
