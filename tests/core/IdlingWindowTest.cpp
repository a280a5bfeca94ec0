#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/IdlingWindow.h"
#include "fnd/NotificationCenter.h"
#include "host/HeadlessHost.h"
#include "ui/Application.h"
#include "ui/Screen.h"

using gfx::Point;

namespace {

// A headless phone whose key window is an IdlingWindow, with its notifications logged.
struct IdleScreen {
    IdleScreen() {
        ui::Application::shared().setStatusBarHidden(true);
        window = std::make_shared<korvane::IdlingWindow>(ui::Screen::mainScreen().bounds());
        window->makeKeyAndVisible();
        auto& nc = fnd::NotificationCenter::defaultCenter();
        for (const char* name : {korvane::kIdlingWindowIdleNotification, korvane::kIdlingWindowActiveNotification})
            tokens.push_back(nc.addObserver(name, nullptr, [this](const fnd::Notification& n) {
                EXPECT_EQ(n.object, window.get());
                EXPECT_TRUE(n.userInfo.empty());
                log.push_back(n.name == korvane::kIdlingWindowIdleNotification ? "idle" : "active");
            }));
        host.runUntilIdle();
    }
    ~IdleScreen() {
        for (auto t : tokens) fnd::NotificationCenter::defaultCenter().removeObserver(t);
    }
    // Runs a script of steps: "interval S", "wait S", "tap", "down", "move", "up".
    void run(const std::string& script) {
        std::istringstream in(script);
        std::string step;
        while (in >> step) {
            if (step == "interval" || step == "wait") {
                double s;
                in >> s;
                if (step == "interval")
                    window->setIdleTimeInterval(s);
                else
                    host.advance(s);
            } else if (step == "tap") {
                host.tap(Point(100, 100 + 40 * taps++));  // apart, so no tap counts up
            } else if (step == "down") {
                finger = host.touchDown(Point(50, 50));
            } else if (step == "move") {
                host.touchMove(finger, Point(50 + 20 * ++moves, 60));
            } else if (step == "up") {
                host.touchUp(finger);
            } else {
                ADD_FAILURE() << "unknown step " << step;
            }
        }
    }
    host::HeadlessHost host;
    std::shared_ptr<korvane::IdlingWindow> window;
    std::vector<fnd::NotificationCenter::Token> tokens;
    std::vector<std::string> log;
    int finger = 0, taps = 0, moves = 0;
};

using Log = std::vector<std::string>;

}  // namespace

TEST(IdlingWindow, IdleAndActiveNotificationsUnderTheClock) {
    struct Case {
        const char* name;
        const char* script;
        Log expected;
        bool idlingAtEnd;
    };
    const Case cases[] = {
        {"starts at once", "interval 3 wait 2.9", {}, false},
        {"idle after the interval", "interval 3 wait 3.05", {"idle"}, true},
        {"a touch puts the timer back", "interval 3 wait 2 tap wait 2", {}, false},
        {"idle, then a touch", "interval 3 wait 3.1 tap", {"idle", "active"}, false},
        {"idle again after the touch", "interval 3 wait 3.1 tap wait 3.1", {"idle", "active", "idle"}, true},
        {"two touches while idle: one active", "interval 3 wait 3.1 tap tap", {"idle", "active"}, false},
        // Moves do not count: a long drag goes idle, its end wakes it.
        {"a long drag", "interval 3 down move wait 1 move wait 1 move wait 1.1 move", {"idle"}, true},
        {"the drag ends", "interval 3 down move wait 3.1 move up", {"idle", "active"}, false},
        // Off: no timer ever, so every touch finds the window idle.
        {"interval 0", "tap wait 5 tap", {"active", "active", "active", "active"}, true},
        // Turned off while a timer is pending: the first touch drops the timer but leaves it
        // counted as pending, so nothing more is ever posted.
        {"off after on", "interval 3 interval 0 tap wait 5 tap", {}, false},
    };
    for (const Case& c : cases) {
        IdleScreen s;
        s.run(c.script);
        EXPECT_EQ(s.log, c.expected) << c.name;
        EXPECT_EQ(s.window->isIdling(), c.idlingAtEnd) << c.name;
    }
}

TEST(IdlingWindow, TouchesStillReachViewsAndAGoneWindowPostsNothing) {
    IdleScreen s;
    struct Counter : ui::View {
        using View::View;
        void touchesBegan(const ui::TouchSet&, ui::Event*) override { ++began; }
        int began = 0;
    };
    auto view = std::make_shared<Counter>(gfx::Rect(0, 0, 320, 480));
    s.window->addSubview(view);
    s.window->setIdleTimeInterval(3);
    s.host.tap(Point(10, 10));
    EXPECT_EQ(view->began, 1);
    EXPECT_DOUBLE_EQ(s.window->idleTimeInterval(), 3);
    EXPECT_FALSE(s.window->isIdling());
    // Releasing the window drops its pending timer.
    s.window->removeFromSuperview();
    korvane::IdlingWindow* gone = s.window.get();
    s.window.reset();
    (void)gone;
    s.host.advance(5);
    EXPECT_TRUE(s.log.empty());
    // Nonsense intervals count as off.
    korvane::IdlingWindow w;
    w.setIdleTimeInterval(-2);
    EXPECT_EQ(w.idleTimeInterval(), 0);
    EXPECT_TRUE(w.isIdling());
}
