// The dialogs in a real window: an SDL window on an X server of its own (Xvfb) shows what the
// headless screen shows. Skipped where Xvfb is not installed; not built in the sanitizer tree
// (tests/CMakeLists.txt).
#include <gtest/gtest.h>


#include <cstdlib>
#include <memory>
#include <string>

#include "dialogs/DialogTestSupport.h"
#include "dialogs/DrawnAlertView.h"
#include "dialogs/ProgressPopupView.h"
#include "host/FrameRenderer.h"
#include "host/SDLWindowHost.h"
#include "support/VirtualDisplay.h"


namespace {

// The window's pixels agree with the headless renderer's picture of the same screen, at a grid
// of points all over it.
void expectWindowShowsTheScreen(host::SDLWindowHost& window) {
    window.present();
    gfx::ImagePtr shown = window.readWindowPixels();
    gfx::ImagePtr rendered = host::FrameRenderer::renderImage();
    ASSERT_TRUE(shown && rendered);
    ASSERT_EQ(shown->pixelWidth(), rendered->pixelWidth());
    ASSERT_EQ(shown->pixelHeight(), rendered->pixelHeight());
    int differing = 0;
    for (int y = 3; y < shown->pixelHeight(); y += 17)
        for (int x = 5; x < shown->pixelWidth(); x += 13) {
            uitest::RGBA a = uitest::unpack(shown->pixel(x, y)), b = uitest::unpack(rendered->pixel(x, y));
            if (std::abs(a.r - b.r) > 2 || std::abs(a.g - b.g) > 2 || std::abs(a.b - b.b) > 2) ++differing;
        }
    EXPECT_EQ(differing, 0);
}

// Pumps the window's loop until the view has no animation left.
void settle(host::SDLWindowHost& window, const ui::View& view) {
    for (int i = 0; i < 400 && view.layer().hasAnimations(); ++i) window.pumpOnce(0.01);
    window.pumpOnce(0);
    EXPECT_FALSE(view.layer().hasAnimations());
}

}  // namespace

TEST(DialogWindow, UnderXvfbTheWindowShowsTheDialogs) {
    kvtest::VirtualDisplay x;
    if (x.display.empty()) GTEST_SKIP() << x.error;
    ::setenv("DISPLAY", x.display.c_str(), 1);
    ::setenv("SDL_VIDEODRIVER", "x11", 1);
    for (auto [device, scale] : {std::pair{host::DeviceKind::Phone, 2.0}, std::pair{host::DeviceKind::Tablet, 1.0}}) {
        SCOPED_TRACE(scale == 2 ? "phone@2" : "tablet@1");
        host::SDLWindowHost window(host::WindowHostOptions{.device = device, .scale = scale});
        std::string error;
        ASSERT_TRUE(window.open(&error)) << error;
        ui::Application::shared().setStatusBarHidden(true);
        auto screen = std::make_shared<ui::Window>(ui::Screen::mainScreen().bounds());
        screen->setBackgroundColor(gfx::Color(1, 1, 1));
        screen->makeKeyAndVisible();
        korvane::setAppWindow(screen);

        auto popup = std::make_shared<korvane::ProgressPopupView>("Clearing Cache...", nullptr);
        popup->presentModalView();
        window.pumpOnce(0);
        expectWindowShowsTheScreen(window);
        popup->dismissModalView();

        auto alert = std::make_shared<korvane::DrawnAlertView>("Enter folder password", "The folder is locked.",
                                                               nullptr, std::string("Cancel"),
                                                               std::vector<std::string>{"OK"});
        alert->show();
        window.pumpOnce(0);
        ASSERT_TRUE(alert->isVisible());
        settle(window, *alert);
        expectWindowShowsTheScreen(window);
        // Not a blank window: the alert's blue panel is there.
        gfx::ImagePtr shown = window.readWindowPixels();
        gfx::Rect panel = alert->convertRectTo(alert->bounds(), nullptr);
        EXPECT_TRUE(uitest::near(shown->pixel(int((panel.minX() + 5) * scale), int((panel.minY() + 14) * scale)), 38,
                                 51, 82, 10));
        alert->dismissWithClickedButtonIndex(0, false);
    }
}
