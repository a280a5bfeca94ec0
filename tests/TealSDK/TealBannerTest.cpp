// A banner against the local ad network: the engine's states, the reload timer on the manual
// clock, the failures and their codes, and what ads switched off leave undone.
#include <gtest/gtest.h>

#include <cstdlib>

#include "TealAdStage.h"
#include "TealGestureUtil.h"
#include "TealObjectPrivate.h"
#include "TealRequestError.h"
#include "TealSignals.h"
#include "ui/Accelerometer.h"
#include "ui/Application.h"

using namespace korvane;
using tealads::html;

namespace {

class TealBannerTest : public tealads::TealAdStage {};

TEST_F(TealBannerTest, BannerGoesThroughItsStatesShowsTheAdAndReloadsOnTheServersInterval) {
    server().on("/ad", html(tealads::adPage("#00c000", "<p>Teal ad</p>"), {{"X-Teal-Refresh-Rate", "2"}}));
    tealads::Listener listener;
    auto banner = makeBanner(listener, "slot-1");
    std::vector<int> states{banner->engine().state()};
    banner->engine().setStateChangeHandler([&](int s) { states.push_back(s); });

    auto request = TealRequest::request();
    request->setGender(2);
    request->addKeyword("comics");
    banner->loadRequest(request);
    ASSERT_TRUE(runUntil([&] { return listener.ended(); }));
    ASSERT_EQ(listener.events, std::vector<std::string>{"receive"});
    // New, script fetch, URL building, ad fetch, loading into the web view, shown.
    EXPECT_EQ(states, (std::vector<int>{0, 3, 1, 3, 4, 5, 6}));
    EXPECT_FALSE(banner->webView()->isHidden());
    EXPECT_FALSE(banner->hasAutoRefreshed());

    auto ads = server().requestsFor("/ad");
    ASSERT_EQ(ads.size(), 1u);
    // The script saw the banner's frame and the SDK's version; the request signal rode along.
    EXPECT_NE(ads[0].target.find("slot=slot-1&kind=banner&w=320&preqs=1&js=teal-sdk-i-v4.0.2"), std::string::npos)
        << ads[0].target;
    EXPECT_NE(ads[0].target.find("&ms="), std::string::npos) << ads[0].target;

    // The page shows on the screen.
    ASSERT_TRUE(runUntil([&] { return uitest::near(screen->host.pixelAt({160, 470}), 0, 192, 0); }));
    if (const char* dir = std::getenv("KV_SNAPSHOT_DIR"))
        screen->host.writeSnapshot(std::string(dir) + "/teal-banner.png");

    // The server's interval: a full reload on the manual clock, the script kept for a day.
    EXPECT_TRUE(banner->engine().hasReloadTimer());
    EXPECT_EQ(banner->engine().reloadSeconds(), 2);
    listener.events.clear();
    screen->host.advance(2.1);
    ASSERT_TRUE(runUntil([&] { return listener.ended(); }));
    EXPECT_EQ(listener.events, std::vector<std::string>{"receive"});
    EXPECT_TRUE(banner->hasAutoRefreshed());
    EXPECT_EQ(requestsFor("/ad"), 2);
    EXPECT_EQ(requestsFor("/teal/sdk-core-v40.js"), 1);

    // In the background no reload runs; back in front a full interval starts again.
    fnd::NotificationCenter::defaultCenter().post(ui::kApplicationDidEnterBackgroundNotification);
    EXPECT_FALSE(banner->engine().hasReloadTimer());
    screen->host.advance(5);
    EXPECT_EQ(requestsFor("/ad"), 2);
    fnd::NotificationCenter::defaultCenter().post(ui::kApplicationWillEnterForegroundNotification);
    EXPECT_TRUE(banner->engine().hasReloadTimer());
    banner->engine().cancelPendingActions();
    EXPECT_FALSE(banner->engine().hasReloadTimer());
}

TEST_F(TealBannerTest, AnApplicationMadeNewAfterALaunchStillGetsAds) {
    server().on("/ad", html(tealads::adPage("#00c000")));
    tealads::Listener listener;
    auto banner = makeBanner(listener, "again");
    // An earlier run of the application launched and went; the new one has not launched yet,
    // and asks for an ad as an application may before its launch ends.
    ui::Application& app = ui::Application::shared();
    app.launch();
    ASSERT_TRUE(TealObjectPrivate::launched());
    app.reset();
    EXPECT_FALSE(TealObjectPrivate::launched());
    banner->loadRequest(nullptr);
    ASSERT_TRUE(runUntil([&] { return listener.ended(); }));
    EXPECT_EQ(listener.events, std::vector<std::string>{"receive"});
}

TEST_F(TealBannerTest, TheEngineListensToTheAccelerometerHubFromItsFirstAdUntilItGoes) {
    server().on("/ad", html(tealads::adPage("#00c000")));
    ui::Accelerometer& hub = ui::Accelerometer::sharedAccelerometer();
    const std::size_t others = hub.listenerCount();
    tealads::Listener listener;
    auto banner = makeBanner(listener, "moving");
    EXPECT_EQ(hub.listenerCount(), others);  // made, not loaded: not listening yet
    banner->loadRequest(nullptr);
    ASSERT_TRUE(runUntil([&] { return listener.ended(); }));
    ASSERT_EQ(listener.events, std::vector<std::string>{"receive"});
    EXPECT_EQ(hub.listenerCount(), others + 1);

    // A reading of the hub is what the next record carries.
    hub.accelerate({0.5, -0.25, 1.0, 42});
    const std::array<int, 4> moved{50, -25, 100, 42};
    EXPECT_EQ(GatherSignalFacts(kSignalMovement).movement, moved);

    // The banner gone, its listener is gone; later readings reach no record.
    banner->removeFromSuperview();
    banner.reset();
    EXPECT_FALSE(TealGestureUtil::isListeningToAccelerometer());
    EXPECT_EQ(hub.listenerCount(), others);
    hub.accelerate({1, 1, 1, 50});
    EXPECT_EQ(GatherSignalFacts(kSignalMovement).movement, moved);
}

TEST_F(TealBannerTest, FailuresReachTheListenerWithTheirCodes) {
    struct Case {
        std::string name, slot;
        kvtest::HttpReply reply;
        std::string event;
        int state;
        double reload;
    };
    kvtest::HttpReply rejected = html("bad", {});
    rejected.status = 400;
    kvtest::HttpReply broken = html("oops", {{"X-Teal-Refresh-Rate", "7"}});
    broken.status = 500;
    const Case cases[] = {
        {"rejected parameters", "s400", rejected, "fail 0", 7, 0},
        {"server error", "s500", broken, "fail 2", 7, 7},
        {"empty ad", "sempty", html(" \n\t ", {{"X-Teal-Refresh-Rate", "5"}}), "fail 1", 7, 5},
        {"script refuses the request", "invalid", html("unused"), "fail 0", 3, 0},
        {"script cannot serve", "noserve", html("unused"), "fail 0", 3, 0},
        {"ad URL not https on the ad host", "elsewhere", html("unused"), "fail 0", 4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server().on("/ad", c.reply);
        const int before = requestsFor("/ad");
        tealads::Listener listener;
        auto banner = makeBanner(listener, c.slot);
        banner->loadRequest(nullptr);
        ASSERT_TRUE(runUntil([&] { return listener.ended(); }));
        EXPECT_EQ(listener.events, std::vector<std::string>{c.event});
        EXPECT_EQ(banner->engine().state(), c.state);
        EXPECT_EQ(banner->engine().hasReloadTimer(), c.reload > 0);
        if (c.reload > 0) {
            EXPECT_EQ(banner->engine().reloadSeconds(), c.reload);
        }
        if (c.slot == "elsewhere") {
            EXPECT_EQ(requestsFor("/ad"), before);
        }
        ASSERT_FALSE(listener.errors.empty());
        EXPECT_EQ(listener.errors[0].domain, TealRequestError::kDomain);
        // Only an invalid request carries the request's parameters.
        EXPECT_EQ(listener.errors[0].userInfo.count("js") == 1, listener.errors[0].code == 0);
        banner->removeFromSuperview();
    }
}

TEST_F(TealBannerTest, ScriptFailureWithoutCopyReportsANetworkErrorAndAdsOffFetchNothing) {
    kvtest::HttpReply missing = html("gone");
    missing.status = 404;
    server().on("/teal/sdk-core-v40.js", missing);
    tealads::Listener listener;
    auto banner = makeBanner(listener, "slot-2");
    banner->loadRequest(nullptr);
    ASSERT_TRUE(runUntil([&] { return listener.ended(); }));
    EXPECT_EQ(listener.events, std::vector<std::string>{"fail 2"});
    EXPECT_EQ(banner->engine().state(), 2);
    EXPECT_EQ(requestsFor("/ad"), 0);

    // No root screen: refused at once.
    tealads::Listener orphanListener;
    auto orphan = std::make_shared<TealBannerView>(gfx::Rect(0, 0, 320, 50));
    orphan->setDelegate(&orphanListener);
    orphan->loadRequest(nullptr);
    EXPECT_EQ(orphanListener.events, std::vector<std::string>{"fail 0"});

    // Ads switched off: no script, no ad, no page.
    const int scripts = requestsFor("/teal/sdk-core-v40.js");
    TealAdSettings::shared().setAdsEnabled(false);
    tealads::Listener offListener;
    auto off = makeBanner(offListener, "slot-3");
    off->loadRequest(nullptr);
    EXPECT_EQ(offListener.events, std::vector<std::string>{"fail 0"});
    EXPECT_EQ(off->engine().buildAdWebView(), nullptr);
    screen->host.runUntilIdle();
    EXPECT_EQ(requestsFor("/teal/sdk-core-v40.js"), scripts);
}

TEST_F(TealBannerTest, WithoutTheNetworksHostsNothingIsFetched) {
    // A new installation sets no host; the ad places are on.
    TealAdSettings::shared().setScriptHost("");
    TealAdSettings::shared().setAdHost("");
    const std::size_t requests = server().requests().size();
    ::testing::internal::CaptureStderr();
    for (const char* slot : {"slot-a", "slot-b"}) {
        tealads::Listener listener;
        auto banner = makeBanner(listener, slot);
        banner->loadRequest(nullptr);
        EXPECT_EQ(listener.events, std::vector<std::string>{"fail 0"});
        EXPECT_EQ(banner->engine().buildAdWebView(), nullptr);
        banner->removeFromSuperview();
    }
    screen->host.runUntilIdle();
    const std::string console = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(server().requests().size(), requests);
    const std::string line = "The ad hosts are not set";
    const auto first = console.find(line);
    EXPECT_NE(first, std::string::npos) << console;
    if (first != std::string::npos) { EXPECT_EQ(console.find(line, first + 1), std::string::npos) << console; }
}

}  // namespace
