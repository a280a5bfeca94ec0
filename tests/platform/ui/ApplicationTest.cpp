/*
 * Tests of the application lifecycle, URL hand-over, status bar geometry, device idiom and
 * orientation, and background task ids, each against a host::HeadlessHost made before the shared
 * application, screen or device is used. A recording delegate and a notification observer turn
 * callbacks and notifications into lists of short strings, which the tests compare with expected
 * sequences. Work the application defers, such as activation after launch, runs only when the host
 * is driven with runUntilIdle, and it is dropped when that host is destroyed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UiTestHelpers.h"
#include "fnd/NotificationCenter.h"
#include "ui/Application.h"
#include "ui/Device.h"
#include "ui/Screen.h"

using gfx::Rect;
using namespace ui;

namespace {

// Appends one short line per callback so whole sequences can be compared; didFinishLaunching and
// openURL return true, so every launch and hand-over is accepted.
struct Delegate : ApplicationDelegate {
    bool didFinishLaunching(Application& app, const fnd::Dictionary& options) override {
        log.push_back(std::string("launch") + (options.empty() ? "" : " with options"));
        // Read inside the callback, so it shows the state the application is in while launch is
        // still running, not after it.
        stateAtLaunch = app.applicationState();
        return true;
    }
    void didBecomeActive(Application&) override { log.push_back("active"); }
    void willResignActive(Application& app) override {
        log.push_back("resign");
        stateAtResign = app.applicationState();
    }
    void didEnterBackground(Application&) override { log.push_back("background"); }
    void willEnterForeground(Application&) override { log.push_back("foreground"); }
    void willTerminate(Application&) override { log.push_back("terminate"); }
    bool openURL(Application&, const std::string& url, const std::string& source, const fnd::Value&) override {
        log.push_back("open " + url + (source.empty() ? "" : " from " + source));
        return true;
    }
    std::vector<std::string> log;
    // Background as the default means a callback that never runs leaves a value that the Inactive
    // and Active expectations will not match.
    ApplicationState stateAtLaunch = ApplicationState::Background;
    ApplicationState stateAtResign = ApplicationState::Background;
};

// Records the application's notifications by short name.
struct Observer {
    // Subscribes to six lifecycle notifications, filtered to those sent by Application::shared(),
    // and keeps each token for removal.
    Observer() {
        for (const char* n : {kApplicationDidFinishLaunchingNotification, kApplicationDidBecomeActiveNotification,
                              kApplicationWillResignActiveNotification, kApplicationDidEnterBackgroundNotification,
                              kApplicationWillEnterForegroundNotification, kApplicationWillTerminateNotification})
            tokens.push_back(fnd::NotificationCenter::defaultCenter().addObserver(
                n, &Application::shared(), [this](const fnd::Notification& note) { names.push_back(note.name); }));
    }
    // Removing every token matters because each handler captures this; a handler left registered
    // would write into a destroyed Observer in a later test.
    ~Observer() {
        for (auto t : tokens) fnd::NotificationCenter::defaultCenter().removeObserver(t);
    }
    std::vector<fnd::NotificationCenter::Token> tokens;
    std::vector<std::string> names;
};

using Lines = std::vector<std::string>;

}  // namespace

// launch reports to the delegate at once in the Inactive state, but becoming Active waits for the
// host's next turn.
TEST(ApplicationLifecycle, LaunchActivatesOnTheNextTurnAndPhasesComeInOrder) {
    host::HeadlessHost host;
    Application& app = Application::shared();
    Delegate d;
    Observer o;
    app.setDelegate(&d);
    app.launch();
    EXPECT_EQ(d.log, (Lines{"launch"}));
    EXPECT_EQ(d.stateAtLaunch, ApplicationState::Inactive);
    EXPECT_EQ(app.applicationState(), ApplicationState::Inactive);
    host.runUntilIdle();
    EXPECT_EQ(app.applicationState(), ApplicationState::Active);

    // From Active, entering the background passes through resign first, so the log gains "resign"
    // then "background"; terminate likewise resigns before "terminate".
    app.enterBackground();
    EXPECT_EQ(d.stateAtResign, ApplicationState::Active) << "resigning is told while still active";
    EXPECT_EQ(app.applicationState(), ApplicationState::Background);
    app.enterForeground();
    app.resignActive();
    app.becomeActive();
    app.terminate();
    EXPECT_EQ(d.log, (Lines{"launch", "active", "resign", "background", "foreground", "active", "resign", "active",
                            "resign", "terminate"}));
    // The notifications follow the delegate calls one for one, with the finished-launch
    // notification standing for "launch".
    EXPECT_EQ(o.names, (Lines{kApplicationDidFinishLaunchingNotification, kApplicationDidBecomeActiveNotification,
                              kApplicationWillResignActiveNotification, kApplicationDidEnterBackgroundNotification,
                              kApplicationWillEnterForegroundNotification, kApplicationDidBecomeActiveNotification,
                              kApplicationWillResignActiveNotification, kApplicationDidBecomeActiveNotification,
                              kApplicationWillResignActiveNotification, kApplicationWillTerminateNotification}));
}

TEST(ApplicationLifecycle, HandedOverURLs) {
    host::HeadlessHost host;
    Application& app = Application::shared();
    Delegate d;
    app.setDelegate(&d);
    // Not running yet: launched with the URL, which the delegate then opens.
    app.handOverURL("file:///Documents/Inbox/a.pdf", "com.example.mail");
    host.runUntilIdle();
    EXPECT_EQ(d.log, (Lines{"launch with options", "open file:///Documents/Inbox/a.pdf from com.example.mail",
                            "active"}));
    d.log.clear();
    // From the background: brought forward around the hand-over.
    app.enterBackground();
    d.log.clear();
    // From the background the hand-over is bracketed synchronously: foreground, open, then active.
    EXPECT_TRUE(app.handOverURL("file:///b.zip"));
    EXPECT_EQ(d.log, (Lines{"foreground", "open file:///b.zip", "active"}));
    d.log.clear();
    // Already active, only the open is reported.
    EXPECT_TRUE(app.handOverURL("file:///c.rar"));
    EXPECT_EQ(d.log, (Lines{"open file:///c.rar"}));

    // Leaving for another application goes through the host's handler.
    EXPECT_FALSE(app.openURL("http://example.com/"));
    std::vector<std::string> opened;
    app.setOpenURLHandler([&](const std::string& u) {
        opened.push_back(u);
        return true;
    });
    EXPECT_TRUE(app.openURL("http://example.com/"));
    EXPECT_EQ(opened, (Lines{"http://example.com/"}));
}

// The first host is destroyed with the launch's activation still pending; a fresh host's
// runUntilIdle then finds nothing, so the log stays at "launch".
TEST(ApplicationLifecycle, ResetDropsAPendingActivation) {
    Delegate d;
    {
        host::HeadlessHost host;
        Application::shared().setDelegate(&d);
        Application::shared().launch();
    }
    host::HeadlessHost host;
    host.runUntilIdle();
    EXPECT_EQ(d.log, (Lines{"launch"}));
}

TEST(StatusBar, FramesFollowOrientationAndVisibility) {
    host::HeadlessHost host;
    Application& app = Application::shared();
    Screen& screen = Screen::mainScreen();
    struct Case {
        InterfaceOrientation o;
        Rect bar, appFrame;
    };
    // On the 320 by 480 screen the bar is 20 points thick and the application frame is the
    // remainder, e.g. 480 - 20 = 460 tall in portrait and 320 - 20 = 300 wide in landscape.
    const Case cases[] = {
        {InterfaceOrientation::Portrait, {0, 0, 320, 20}, {0, 20, 320, 460}},
        {InterfaceOrientation::PortraitUpsideDown, {0, 460, 320, 20}, {0, 0, 320, 460}},
        // Home button right: the content's top (and the bar) along the screen's right edge.
        {InterfaceOrientation::LandscapeRight, {300, 0, 20, 480}, {0, 0, 300, 480}},
        {InterfaceOrientation::LandscapeLeft, {0, 0, 20, 480}, {20, 0, 300, 480}},
    };
    std::vector<std::int64_t> told;
    auto token = fnd::NotificationCenter::defaultCenter().addObserver(
        kApplicationDidChangeStatusBarOrientationNotification, nullptr, [&](const fnd::Notification& n) {
            // toInteger(-1) makes a missing or non-integer value show up as -1 in the comparison.
            told.push_back(n.userInfo.at(kStatusBarOrientationUserInfoKey).toInteger(-1));
        });
    for (const Case& c : cases) {
        app.setStatusBarOrientation(c.o);
        EXPECT_EQ(app.statusBarFrame(), c.bar);
        EXPECT_EQ(screen.applicationFrame(), c.appFrame);
    }
    fnd::NotificationCenter::defaultCenter().removeObserver(token);
    // Four settings yield three notifications, so setting Portrait first sends none.
    EXPECT_EQ(told, (std::vector<std::int64_t>{1, 2, 3}));  // the orientation before each change
    // A hidden bar has an empty frame, and the application frame becomes the whole screen even
    // though the last orientation set was landscape.
    app.setStatusBarHidden(true, true);
    EXPECT_EQ(app.lastStatusBarAnimation(), StatusBarAnimation::Fade);
    EXPECT_TRUE(app.statusBarFrame().isEmpty());
    EXPECT_EQ(screen.applicationFrame(), Rect(0, 0, 320, 480));
    app.setStatusBarStyle(StatusBarStyle::BlackTranslucent);
    EXPECT_EQ(app.statusBarStyle(), StatusBarStyle::BlackTranslucent);
    app.setIdleTimerDisabled(true);
    app.setNetworkActivityIndicatorVisible(true);
    EXPECT_TRUE(app.isIdleTimerDisabled());
    EXPECT_TRUE(app.isNetworkActivityIndicatorVisible());
}

TEST(UiDevice, IdiomScaleAndOrientationNotifications) {
    {
        // Device kind and scale come from the host: inside this scope a tablet at scale 2; once it
        // is gone, the next default host reports a phone screen.
        host::HeadlessHost host(host::HeadlessOptions{host::DeviceKind::Tablet, 2});
        EXPECT_EQ(Device::currentDevice().userInterfaceIdiom(), UserInterfaceIdiom::Pad);
        EXPECT_EQ(Device::currentDevice().model(), "iPad");
        EXPECT_EQ(Screen::mainScreen().bounds(), Rect(0, 0, 768, 1024));
        EXPECT_EQ(Screen::mainScreen().scale(), 2);
    }
    host::HeadlessHost host;
    Device& device = Device::currentDevice();
    EXPECT_EQ(device.userInterfaceIdiom(), UserInterfaceIdiom::Phone);
    EXPECT_EQ(Screen::mainScreen().bounds(), Rect(0, 0, 320, 480));
    int notes = 0;
    auto token = fnd::NotificationCenter::defaultCenter().addObserver(
        kDeviceOrientationDidChangeNotification, nullptr, [&](const fnd::Notification&) { ++notes; });
    host.rotate(DeviceOrientation::LandscapeLeft);  // not generating: silent, and reads unknown
    EXPECT_EQ(notes, 0);
    EXPECT_EQ(device.orientation(), DeviceOrientation::Unknown);
    // Starting generation makes orientation report the earlier rotation at once without sending a
    // notification, since notes reaches only 1 after the next rotation.
    device.beginGeneratingDeviceOrientationNotifications();
    EXPECT_EQ(device.orientation(), DeviceOrientation::LandscapeLeft);
    host.rotate(DeviceOrientation::Portrait);
    host.rotate(DeviceOrientation::Portrait);  // no change, no notification
    EXPECT_EQ(notes, 1);
    // After ending generation, rotations no longer notify.
    device.endGeneratingDeviceOrientationNotifications();
    host.rotate(DeviceOrientation::LandscapeRight);
    EXPECT_EQ(notes, 1);
    fnd::NotificationCenter::defaultCenter().removeObserver(token);

    // A device that cannot tell its idiom says so; the application decides what that means.
    fnd::DeviceFacts facts = fnd::deviceFacts();
    facts.idiom = fnd::DeviceFacts::Idiom::Unspecified;
    // The idiom is read from the device facts on each call, so changing the facts changes what the
    // same Device reports.
    fnd::setDeviceFacts(facts);
    EXPECT_EQ(device.userInterfaceIdiom(), UserInterfaceIdiom::Unspecified);
}

TEST(UiBackgroundTasks, IdsAreNeverZeroAndEndRemovesThem) {
    host::HeadlessHost host;
    Application& app = Application::shared();
    auto a = app.beginBackgroundTask();
    auto b = app.beginBackgroundTask([] {});
    EXPECT_NE(a, 0u);
    EXPECT_NE(a, b);
    EXPECT_EQ(app.backgroundTaskCount(), 2u);
    app.endBackgroundTask(a);
    // Ending an id that was already ended leaves the count unchanged, so the count is 1, not 0.
    app.endBackgroundTask(a);
    EXPECT_EQ(app.backgroundTaskCount(), 1u);
}
