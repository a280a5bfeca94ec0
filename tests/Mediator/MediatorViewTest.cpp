#include <gtest/gtest.h>

#include "Mediator/MediatorError.h"
#include "Mediator/MediatorServices.h"
#include "MediationTestSupport.h"
#include "support/HouseAdServer.h"
#include "support/ReplyGate.h"
#include "ui/ImageView.h"

using namespace korvane;
using namespace mediationtest;

namespace {

class MediatorViewTest : public MediationTest {
protected:
    std::shared_ptr<MediatorView> makeView() {
        auto v = std::make_shared<MediatorView>(&hostDelegate);
        window->addSubview(v);
        v->startGetConfig();
        return v;
    }
    ui::View* banner(MediatorView& v) { return v.viewWithTag(MediatorView::kBannerTag); }
    RecordingHost hostDelegate;
};

TEST_F(MediatorViewTest, FailedNetworkRollsOverByPriorityAndTheBannerIsReported) {
    // By weight the dart picks 101; it fails, and the roll-over goes to the next by priority.
    serveConfig(config("\"transition\": 0, \"refresh_interval\": 30",
                       ration(102, "b", 70, 3) + "," + ration(101, "a", 30, 1) + "," + ration(103, "c", 0, 2)));
    Script::shared().answers[101] = {false};
    Script::shared().answers[103] = {true};
    auto view = makeView();
    view->setTestDarts({10});
    ASSERT_TRUE(runUntil([&] { return banner(*view) != nullptr; }));
    EXPECT_EQ(Script::shared().requests[101], 1);
    EXPECT_EQ(Script::shared().requests[103], 1) << "priority 2 comes before priority 3";
    EXPECT_EQ(Script::shared().requests[102], 0);
    EXPECT_EQ(hostDelegate.count("backup"), 1);
    EXPECT_EQ(hostDelegate.count("ad"), 1);
    EXPECT_FALSE(view->isRequesting());
    // The impression of the shown banner went to the metrics server with its nid and type.
    ASSERT_TRUE(runUntil([&] { return !server.requestsFor("/exmet.php").empty(); }));
    const std::string ping = server.requestsFor("/exmet.php")[0].target;
    EXPECT_NE(ping.find("appid=app-key&nid=c&type=103&country_code="), std::string::npos) << ping;
    EXPECT_NE(ping.find("&appver=300&client=1"), std::string::npos) << ping;
    EXPECT_EQ(server.requestsFor("/getInfo.php")[0].target, "/getInfo.php?appid=app-key&appver=300&client=1");
}

TEST_F(MediatorViewTest, DartsPickByWeightAndAnEmptyRotationReportsNoMoreNetworks) {
    serveConfig(config("\"transition\": 0, \"refresh_interval\": 0", ration(101, "a", 30, 1) + "," + ration(102, "b", 70, 2)));
    Script::shared().answers[101] = {false};
    Script::shared().answers[102] = {false};
    auto view = makeView();
    // Darts 0, 29.99 pick the first; 30 and anything past the total pick the second.
    const struct { double dart; int type; } cases[] = {{0, 101}, {29.99, 101}, {30, 102}, {150, 102}};
    ASSERT_TRUE(runUntil([&] { return view->config() && view->config()->hasConfig(); }));
    for (const auto& c : cases) {
        view->setTestDarts({c.dart});
        view->buildPrioritizedAdNetCfgsAndMakeRequest();
        EXPECT_EQ(view->currAdapter()->networkConfig()->networkType(), c.type) << c.dart;
        // Both fail: the second failure finds nothing left to roll over to.
        hostDelegate.events.clear();
        ASSERT_TRUE(runUntil([&] { return !view->isRequesting() && view->prioritizedAdNetCfgs().empty() &&
                                          !hostDelegate.events.empty() &&
                                          hostDelegate.events.back().rfind("fail:", 0) == 0; }));
        EXPECT_EQ(hostDelegate.events.back(), "fail:120") << c.dart;
    }
}

TEST_F(MediatorViewTest, RefreshTimerRunsOnTheClockAndFreshRequestsAreGuarded) {
    serveConfig(config("\"transition\": 0, \"refresh_interval\": 30", ration(101, "a", 100, 1)));
    auto view = makeView();
    ASSERT_TRUE(runUntil([&] { return banner(*view) != nullptr; }));
    ASSERT_TRUE(view->refreshTimer());
    EXPECT_EQ(Script::shared().requests[101], 1);

    // Asked too soon after the last request; then guarded by the flags, in order.
    host.advance(2);
    view->requestFreshAd();
    EXPECT_EQ(hostDelegate.events.back(), "fail:110");
    view->ignoreNewAdRequests();
    view->requestFreshAd();
    EXPECT_EQ(hostDelegate.events.back(), "fail:80");
    view->doNotIgnoreNewAdRequests();
    view->setShowingModalView(true);
    view->requestFreshAd();
    EXPECT_EQ(hostDelegate.events.back(), "fail:140");
    view->setShowingModalView(false);

    host.advance(27.9);  // 29.9 s after the config: the timer has not fired
    EXPECT_EQ(Script::shared().requests[101], 1);
    host.advance(0.2);
    host.runUntilIdle();
    EXPECT_EQ(Script::shared().requests[101], 2);

    // While the app is inactive the timer fires without a request.
    fnd::NotificationCenter::defaultCenter().post(ui::kApplicationWillResignActiveNotification);
    host.advance(30.1);
    EXPECT_EQ(Script::shared().requests[101], 2);
    fnd::NotificationCenter::defaultCenter().post(ui::kApplicationDidBecomeActiveNotification);
    host.advance(30);
    host.runUntilIdle();
    EXPECT_EQ(Script::shared().requests[101], 3);

    // Taken off the screen: no timer.
    view->removeFromSuperview();
    EXPECT_FALSE(view->refreshTimer());
}

TEST_F(MediatorViewTest, ShortRefreshIntervalStartsNoTimer) {
    serveConfig(config("\"transition\": 0, \"refresh_interval\": 4", ration(101, "a", 100, 1)));
    auto view = makeView();
    ASSERT_TRUE(runUntil([&] { return banner(*view) != nullptr; }));
    EXPECT_FALSE(view->refreshTimer());
}

TEST_F(MediatorViewTest, SlideTransitionEndsWithTheOldBannerAndAdapterReleased) {
    serveConfig(config("\"transition\": 5, \"refresh_interval\": 0", ration(101, "a", 50, 1) + "," + ration(102, "b", 50, 2)));
    auto view = makeView();
    view->setTestDarts({10, 60});
    ASSERT_TRUE(runUntil([&] { return banner(*view) != nullptr; }));
    ui::View* first = banner(*view);
    EXPECT_EQ(hostDelegate.count("animated"), 1);

    host.advance(5);
    view->requestFreshAd();
    ASSERT_TRUE(runUntil([&] { return banner(*view) != first; }));
    ui::View* second = banner(*view);
    EXPECT_EQ(view->subviews().size(), 2u) << "both banners while the new one slides in";
    EXPECT_EQ(Script::shared().detached[101], 0);
    host.advance(0.5);
    EXPECT_EQ(view->subviews().size(), 2u);
    host.advance(0.6);
    host.runUntilIdle();
    ASSERT_EQ(view->subviews().size(), 1u);
    EXPECT_EQ(view->subviews()[0].get(), second);
    EXPECT_EQ(second->frame().origin.x, 0);
    EXPECT_FALSE(view->lastAdapter()) << "the did-stop drops the adapter of the old banner";
    EXPECT_EQ(Script::shared().detached[101], 1);
    EXPECT_EQ(hostDelegate.count("animated"), 2);
}

TEST_F(MediatorViewTest, ATouchedBannerSendsOneClickPing) {
    serveConfig(config("\"transition\": 0, \"refresh_interval\": 0", ration(101, "a", 100, 1)));
    auto view = makeView();
    ASSERT_TRUE(runUntil([&] { return banner(*view) != nullptr; }));
    host.tap(gfx::Point(20, 20));
    host.tap(gfx::Point(30, 20));
    ASSERT_TRUE(runUntil([&] { return !server.requestsFor("/exclick.php").empty(); }));
    // A later request as a fence: a second click ping would have gone out before it.
    mediatorSendPing(*fnd::URL::parse(server.url("/fence")));
    ASSERT_TRUE(runUntil([&] { return !server.requestsFor("/fence").empty(); }));
    EXPECT_EQ(server.requestsFor("/exclick.php").size(), 1u);
}

// What lies in front of a banner decides whether it is seen: a view that takes no touches and
// lets the banner show through (a tint, as the app's brightness layer is) hides nothing, at any
// strength; a full-screen ad, an overlay or a screen that takes touches hides it, translucent or
// not, also under a tint; so does a picture or an opaque fill in front. A hidden banner counts
// once what hid it has gone.
TEST_F(MediatorViewTest, ATintInFrontHidesNothingAndACoverHidesTheBanner) {
    const auto black = [](double alpha) { return gfx::Color::rgba(0, 0, 0, alpha); };
    // A view over the whole window, filled with the colour at the view's alpha.
    const auto front = [&](gfx::Color fill, double alpha, bool touches) {
        auto v = std::make_shared<ui::View>(window->bounds());
        v->setBackgroundColor(fill);
        v->setAlpha(alpha);
        v->setUserInteractionEnabled(touches);
        return v;
    };
    const struct {
        const char* name;
        std::function<std::vector<std::shared_ptr<ui::View>>()> make;  // back to front
        bool seen;
    } cases[] = {
        {"a tint of brightness 0.9", [&] { return std::vector{front(black(1), 0.1, false)}; }, true},
        {"a tint of brightness 0.5", [&] { return std::vector{front(black(1), 0.5, false)}; }, true},
        {"a tint of brightness 0.1", [&] { return std::vector{front(black(1), 0.9, false)}; }, true},
        {"a translucent fill that takes no touches", [&] { return std::vector{front(black(0.4), 1, false)}; }, true},
        {"an opaque fill that takes no touches", [&] { return std::vector{front(black(1), 1, false)}; }, false},
        {"a picture that takes no touches",
         [&] {
             auto picture = std::make_shared<ui::ImageView>(window->bounds());
             picture->setImage(gfx::Image::filled(32, 32, 0xff808080));
             return std::vector<std::shared_ptr<ui::View>>{picture};
         },
         false},
        {"a tint holding an opaque panel",
         [&] {
             auto tint = front(black(0.3), 1, false);
             auto panel = std::make_shared<ui::View>(window->bounds());
             panel->setBackgroundColor(gfx::Color::white(1));
             tint->addSubview(panel);
             return std::vector{tint};
         },
         false},
        {"a translucent overlay that takes touches", [&] { return std::vector{front(black(0.4), 1, true)}; }, false},
        {"a screen fading in", [&] { return std::vector{front(gfx::Color::white(1), 0.5, true)}; }, false},
        {"an overlay under a tint",
         [&] {
             return std::vector{front(black(0.4), 1, true), front(black(1), 0.5, false)};
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MediatorConfigStore::resetStore();
        serveConfig(config("\"transition\": 0, \"refresh_interval\": 0", ration(101, "a", 100, 1)));
        const size_t before = server.requestsFor("/exmet.php").size();
        auto impressions = [&] {
            // A later request as a fence: an impression ping sent before it arrives first.
            static int fences = 0;
            const std::string fence = "/cover-fence" + std::to_string(++fences);
            mediatorSendPing(*fnd::URL::parse(server.url(fence)));
            runUntil([&] { return !server.requestsFor(fence).empty(); });
            return server.requestsFor("/exmet.php").size() - before;
        };
        const std::vector<std::shared_ptr<ui::View>> inFront = c.make();
        for (const auto& v : inFront) window->addSubview(v);
        auto view = std::make_shared<MediatorView>(&hostDelegate);
        window->insertSubviewBelow(view, inFront.front().get());
        view->startGetConfig();
        ASSERT_TRUE(runUntil([&] { return banner(*view) != nullptr; }));
        host.advance(3);
        EXPECT_EQ(impressions(), c.seen ? 1u : 0u);
        // What hid it goes: it is seen now, once in all.
        for (const auto& v : inFront) v->removeFromSuperview();
        host.advance(1.5);
        EXPECT_EQ(impressions(), 1u);
        view->removeFromSuperview();
    }
}

// A download that fails is fetched three times in all, then reported; a document that does not
// parse is dropped at once, without a word to the view. No network is asked in any case.
TEST_F(MediatorViewTest, HostileConfigurationsEndWithoutAnAd) {
    const struct {
        const char* name;
        kvtest::HttpReply reply;
        size_t fetches;
        std::vector<std::string> events;
        std::string fresh;  // what asking for an ad then reports
    } cases[] = {
        {"truncated JSON", reply(200, "{\"rations\": [{\"type\": 101, \"nid\"", "application/json"), 1, {}, "fail:100"},
        {"HTML", reply(200, "<html><body>oops</body></html>", "text/html"), 1, {}, "fail:100"},
        // Read as a configuration with ads off.
        {"wrong types", reply(200, "{\"extra\": [], \"rations\": {\"type\": \"x\"}}", "application/json"), 1,
         {"off"}, "fail:120"},
        {"10 MB body", reply(200, std::string(10 << 20, '['), "application/json"), 3, {"fail:10"}, "fail:100"},
        {"server error", reply(500, "", "text/plain"), 3, {"fail:11"}, "fail:100"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MediatorConfigStore::resetStore();
        server.on("/getInfo.php", c.reply);
        const size_t before = server.requestsFor("/getInfo.php").size();
        hostDelegate.events.clear();
        auto view = makeView();
        ASSERT_TRUE(runUntil([&] {
            return server.requestsFor("/getInfo.php").size() - before >= c.fetches &&
                   !MediatorConfigStore::sharedStore()->fetchingConfig() &&
                   hostDelegate.events.size() >= c.events.size();
        }));
        host.advance(1);
        EXPECT_EQ(server.requestsFor("/getInfo.php").size() - before, c.fetches);
        EXPECT_EQ(hostDelegate.events, c.events);
        EXPECT_EQ(banner(*view), nullptr);
        view->requestFreshAd();
        EXPECT_EQ(hostDelegate.events.back(), c.fresh);
        EXPECT_EQ(Script::shared().requests[101], 0);
        view->removeFromSuperview();
    }
}

TEST_F(MediatorViewTest, ASecondFetchThatSucceedsStartsTheRotation) {
    int fetches = 0;
    server.on("/getInfo.php", [&fetches](const kvtest::HttpRequestRecord&) {
        if (fetches++ == 0) return reply(500, "", "text/plain");
        return reply(200, config("\"transition\": 0, \"refresh_interval\": 0", ration(101, "a", 100, 1)),
                     "application/json");
    });
    auto view = makeView();
    ASSERT_TRUE(runUntil([&] { return banner(*view) != nullptr; }));
    EXPECT_EQ(server.requestsFor("/getInfo.php").size(), 2u);
    EXPECT_EQ(Script::shared().requests[101], 1);
    EXPECT_EQ(hostDelegate.count("ad"), 1);
    EXPECT_EQ(hostDelegate.count("fail:11"), 0) << "a failure before the last try is not reported";
}

TEST_F(MediatorViewTest, ARollOverWithoutANetworkReportsCode130AndAsksNoOtherNetwork) {
    serveConfig(config("\"transition\": 0, \"refresh_interval\": 0", ration(101, "a", 100, 1) + "," + ration(102, "b", 0, 2)));
    Script::shared().hangs[101] = true;
    auto view = makeView();
    ASSERT_TRUE(runUntil([&] { return Script::shared().requests[101] == 1; }));
    // The network goes; the first one times out, and the check before the roll-over fails.
    MediatorNetworkReachabilityWrapper::setFlagsFunctionForTesting([](const std::string&) { return std::uint32_t(0); });
    host.advance(MediatorView::kAdRequestTimeout + 0.1);
    ASSERT_TRUE(runUntil([&] { return !hostDelegate.events.empty(); }));
    EXPECT_EQ(hostDelegate.events, std::vector<std::string>{"fail:130"});
    ASSERT_TRUE(view->lastError());
    EXPECT_EQ(view->lastError()->localizedDescription(), "No network connection for rollover");
    EXPECT_EQ(Script::shared().requests[101], 1);
    EXPECT_EQ(Script::shared().requests[102], 0);
    EXPECT_FALSE(view->rollOverReachability());
    EXPECT_FALSE(view->isRequesting());
}

TEST_F(MediatorViewTest, OneRequestAtATimeAndAHungRequestEndsAtItsTimeOut) {
    serveConfig(config("\"transition\": 0, \"refresh_interval\": 8", ration(101, "a", 100, 1) + "," + ration(102, "b", 0, 2)));
    Script::shared().hangs[101] = true;
    auto view = makeView();
    ASSERT_TRUE(runUntil([&] { return Script::shared().requests[101] == 1; }));
    // The host asks too, and the refresh timer fires twice: the pending request is not doubled.
    view->requestFreshAd();
    EXPECT_EQ(hostDelegate.events.back(), "fail:90");
    host.advance(8.1);
    host.advance(8.1);
    EXPECT_EQ(Script::shared().requests[101], 1);
    EXPECT_EQ(Script::shared().requests[102], 0);
    EXPECT_TRUE(view->isRequesting());
    // At the time-out the network counts as failed: the next one by priority is asked.
    host.advance(MediatorView::kAdRequestTimeout - 16.2 + 0.1);
    ASSERT_TRUE(runUntil([&] { return banner(*view) != nullptr; }));
    EXPECT_EQ(Script::shared().requests[102], 1);
    EXPECT_EQ(Script::shared().detached[101], 1) << "the hung adapter is let go";
    EXPECT_EQ(hostDelegate.count("backup"), 1);
}

// A network that has not answered by the time-out is let go with its request: its connection is
// closed before the next network is asked, so the server never holds two requests of the view
// at once, and the late answer goes nowhere.
TEST_F(MediatorViewTest, ATimedOutRequestIsCancelledBeforeTheNextNetworkIsAsked) {
    kvtest::serveHouseAd(server, gfx::Color::rgba(0.2, 0.4, 0.8, 1));
    serveConfig(config("\"transition\": 0, \"refresh_interval\": 0", ration(9, "a", 100, 1) + "," + ration(9, "b", 0, 2)));
    auto gate = std::make_shared<kvtest::ReplyGate>();
    server.on(kvtest::kHouseAdPath, kvtest::ReplyGate::holding(gate, kvtest::houseAd(server)));
    auto view = makeView();
    ASSERT_TRUE(runUntil([&] { return gate->held() == 1; }));

    host.advance(MediatorView::kAdRequestTimeout + 0.1);
    ASSERT_TRUE(runUntil([&] { return server.requestsFor(kvtest::kHouseAdPath).size() == 2; }));
    EXPECT_EQ(view->currAdapter()->networkConfig()->nid(), "b");
    EXPECT_TRUE(runUntil([&] { return gate->left() == 1 && gate->held() == 1; }))
        << "the first request's client is still there";
    EXPECT_EQ(gate->mostHeld(), 1) << "two requests of the view open at the server at once";

    gate->open();
    ASSERT_TRUE(runUntil([&] { return banner(*view) != nullptr; }));
    // A later request as a fence: the late answer's picture would have been asked before it.
    mediatorSendPing(*fnd::URL::parse(server.url("/fence")));
    ASSERT_TRUE(runUntil([&] { return !server.requestsFor("/fence").empty(); }));
    EXPECT_EQ(server.requestsFor("/banner.png").size(), 1u);
    EXPECT_EQ(hostDelegate.count("ad"), 1);
    EXPECT_FALSE(view->isRequesting());

    // A view that goes while its request waits closes it too.
    auto next = std::make_shared<kvtest::ReplyGate>();
    server.on(kvtest::kHouseAdPath, kvtest::ReplyGate::holding(next, kvtest::houseAd(server)));
    host.advance(MediatorView::kMinimumRequestInterval + 0.1);
    view->requestFreshAd();
    ASSERT_TRUE(runUntil([&] { return next->held() == 1; }));
    view->removeFromSuperview();
    view.reset();
    EXPECT_TRUE(runUntil([&] { return next->left() == 1; }));
    next->open();
}

TEST_F(MediatorViewTest, AConfigurationThatArrivesAsTheHostAsksStartsOneRequest) {
    serveConfig(config("\"transition\": 0, \"refresh_interval\": 0", ration(101, "a", 100, 1) + "," + ration(102, "b", 100, 2)));
    Script::shared().hangs[101] = Script::shared().hangs[102] = true;
    auto first = makeView();
    ASSERT_TRUE(runUntil([&] { return first->isRequesting(); }));
    first->removeFromSuperview();
    first.reset();
    // The store has the configuration: it comes on the next turn, after the host's own ask.
    auto view = makeView();
    view->requestFreshAd();
    host.runUntilIdle();
    host.advance(1);
    EXPECT_EQ(Script::shared().requests[101] + Script::shared().requests[102], 2) << "one for each view";
}

TEST_F(MediatorViewTest, APausedViewAsksNothingWhenItsConfigurationArrives) {
    serveConfig(config("\"transition\": 0, \"refresh_interval\": 10", ration(101, "a", 100, 1)));
    auto view = makeView();
    view->ignoreNewAdRequests();
    ASSERT_TRUE(runUntil([&] { return view->config() && view->config()->hasConfig(); }));
    host.advance(60);
    EXPECT_EQ(Script::shared().requests[101], 0);
    // Going on again, the host's ask brings the banner, and the timer runs from there.
    view->doNotIgnoreNewAdRequests();
    view->requestFreshAd();
    ASSERT_TRUE(runUntil([&] { return banner(*view) != nullptr; }));
    EXPECT_EQ(Script::shared().requests[101], 1);
    host.advance(10.1);
    host.runUntilIdle();
    EXPECT_EQ(Script::shared().requests[101], 2);
}

}  // namespace
