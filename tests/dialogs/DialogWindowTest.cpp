// The dialogs in a real window: an SDL window on an X server of its own (Xvfb) shows what the
// headless screen shows. Skipped where Xvfb is not installed, and in sanitizer builds.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "dialogs/DialogTestSupport.h"
#include "dialogs/DrawnAlertView.h"
#include "dialogs/ProgressPopupView.h"
#include "host/FrameRenderer.h"
#include "host/SDLWindowHost.h"

extern char** environ;

namespace {

std::optional<std::string> findProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        std::filesystem::path p = std::filesystem::path(dir) / name;
        if (::access(p.c_str(), X_OK) == 0) return p.string();
    }
    return std::nullopt;
}

// An X server on a display of its own for the life of the object.
class VirtualDisplay {
public:
    VirtualDisplay() {
        auto xvfb = findProgram("Xvfb");
        if (!xvfb) {
            error = "Xvfb is not installed";
            return;
        }
        int fds[2];
        if (::pipe(fds) != 0) {
            error = "no pipe";
            return;
        }
        // The server writes its display number to the pipe once it takes clients.
        std::string fd = std::to_string(fds[1]);
        const char* argv[] = {xvfb->c_str(), "-displayfd", fd.c_str(), "-screen", "0", "1280x1100x24",
                              "-nolisten", "tcp", "-noreset", nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        int rc = posix_spawn(&pid_, xvfb->c_str(), &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (rc != 0) {
            ::close(fds[0]);
            pid_ = 0;
            error = "Xvfb did not start";
            return;
        }
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        char c;
        while (::poll(&p, 1, 20000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        if (number.empty()) {
            error = "Xvfb gave no display";
            return;
        }
        display = ":" + number;
    }
    ~VirtualDisplay() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    std::string display;
    std::string error;

private:
    pid_t pid_ = 0;
};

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
#if defined(__SANITIZE_ADDRESS__)
    // SDL's X11 video keeps D-Bus and driver allocations to the end, which the leak checker
    // would report against this program.
    GTEST_SKIP() << "the X11 client libraries are not leak-clean";
#endif
    VirtualDisplay x;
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
