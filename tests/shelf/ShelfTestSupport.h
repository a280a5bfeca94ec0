#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <thread>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

#include "core/AppWindow.h"
#include "core/IdlingWindow.h"
#include "core/RecentsData.h"
#include "core/CoreTestSupport.h"
#include "core/ThemeManager.h"
#include "fnd/Bundle.h"
#include "fnd/DeviceFacts.h"
#include "fnd/RunLoop.h"
#include "host/HeadlessHost.h"
#include "platform/ui/UiTestHelpers.h"
#include "support/MainLoopWait.h"
#include "ui/Screen.h"
#include "ui/Window.h"

namespace shelftest {

// Turns the main loop until the condition holds (other threads' posts are picked up as they
// come; the manual clock does not move); false, with a test failure, only when it hangs. The
// loop sleeps between turns rather than spinning: the work waited for (helper processes, the
// local peer's threads) gets the processor.
inline bool runMainUntil(const std::function<bool()>& done) {
    if (kvtest::runMainLoopUntil(done)) return true;
    ADD_FAILURE() << "timed out waiting on the main run loop";
    return false;
}

// The devices the screen pictures are taken on: a phone at scale 2 and a tablet at scale 1.
struct SnapshotScreen {
    const char* name;
    host::HeadlessOptions options;
};
inline void PrintTo(const SnapshotScreen& s, std::ostream* os) { *os << s.name; }
inline const SnapshotScreen kSnapshotScreens[] = {
    {"phone@2", {.device = host::DeviceKind::Phone, .scale = 2}},
    {"tablet@1", {.device = host::DeviceKind::Tablet, .scale = 1}},
};

inline std::string name(const host::HeadlessOptions& o) {
    return std::string(o.device == host::DeviceKind::Phone ? "phone@" : "tablet@") + std::to_string(int(o.scale));
}

// A fresh app home on a headless device (the manual clock) with a black key window that is the
// application's main window, the package's resources and the current theme's shelf layout for
// that device.
class ShelfTest : public kvtest::HomeTest {
protected:
    void SetUp() override {
        HomeTest::SetUp();
        fnd::Bundle::setMainBundlePath((kvtest::binaryDir() / "bin" / "resources").string());
        // The history is read once per process; an earlier test's web page would reopen the browser.
        korvane::RecentsData::resetDefaultRecentsDataForTesting();
    }
    void TearDown() override {
        if (window) window->setHidden(true);
        window.reset();
        korvane::setAppWindow(nullptr);
        host.reset();
    }
    // Starts the device; a second call replaces the first. The window is the application's
    // idle-detecting main window (detection off until a test sets an interval).
    void start(host::HeadlessOptions options = {}, bool statusBar = false) {
        if (window) window->setHidden(true);
        window.reset();
        host.reset();
        host = std::make_unique<host::HeadlessHost>(options);
        korvane::initGlobalPaths();
        korvane::ThemeManager::resetForTesting();
        ui::Application::shared().setStatusBarHidden(!statusBar);
        window = std::make_shared<korvane::IdlingWindow>(ui::Screen::mainScreen().bounds());
        window->setBackgroundColor(gfx::Color::black());
        window->makeKeyAndVisible();
        korvane::setAppWindow(window);
        host->runUntilIdle();
    }
    // Straight colour of the pixel under a point of a fresh frame.
    uitest::RGBA pixel(gfx::Point p) { return uitest::unpack(host->pixelAt(p)); }

    std::unique_ptr<host::HeadlessHost> host;
    std::shared_ptr<korvane::IdlingWindow> window;
};

}  // namespace shelftest
