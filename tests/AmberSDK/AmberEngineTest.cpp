// The Amber engine against the local fake ad server: requests, refreshing, JSON image ads and
// the replies that are not ads.
#include <gtest/gtest.h>

#include "AmberBannerAdView.h"
#include "AmberGenericAdView.h"
#include "AmberHTMLAdView.h"
#include "AmberIntersticialAdView.h"
#include "AmberLog.h"
#include "AmberJSONAdView.h"
#include "AmberTestSupport.h"
#include "AmberVideoCache.h"
#include "fnd/Strings.h"

using namespace korvane;
using ambertest::Recorder;
using kvtest::HttpReply;

namespace {

// Adds to ambertest::AmberFixture the helpers these tests share: a banner made in one call, the
// query of the last ad request taken apart, and an image ad served as JSON.
class AmberEngineTest : public ambertest::AmberFixture {
protected:
    // Makes a 320x53 ad of the given type for ad place "apid-7". With load it asks for an ad at
    // once, and with timer it starts refreshing. The view is added to root only when the factory
    // made one; with no view, null comes back.
    std::shared_ptr<AmberGenericAdView> banner(Recorder& r, bool load = true, bool timer = false, int type = 1) {
        auto view = AmberAdView::adWithFrame(gfx::Rect(0, 0, 320, 53), type, std::string("apid-7"), &r, load, timer);
        auto engine = std::static_pointer_cast<AmberGenericAdView>(view);
        if (engine) root->addSubview(engine);
        return engine;
    }
    // The query of the last ad request, parameter by parameter.
    std::map<std::string, std::string> lastQuery() {
        auto requests = server.requestsFor("/getAd.php5");
        std::map<std::string, std::string> q;
        if (requests.empty()) return q;
        std::string target = requests.back().target;
        // Takes the text after '?'. With no '?', find gives npos and npos + 1 wraps to 0, so the
        // whole target is split. A repeated key keeps its last value.
        for (const auto& part : fnd::split(target.substr(target.find('?') + 1), "&")) {
            auto eq = part.find('=');
            // A part with no '=' uses the whole part as both key and value, because eq + 1 wraps
            // to 0. A value that cannot be unescaped is stored as "?".
            q[part.substr(0, eq)] = fnd::percentUnescape(part.substr(eq + 1)).value_or("?");
        }
        return q;
    }
    // Serves a 320x53 PNG of the given colour at picturePath, and an ad reply pointing to it whose
    // tap-through is /landing. Calling it again puts the new ad in place of the old one, which the
    // refresh test depends on.
    void serveImageAd(const std::string& picturePath, std::uint32_t colour, std::vector<std::pair<std::string, std::string>> headers = {}) {
        server.on(picturePath, reply(png(320, 53, colour), "image/png"));
        HttpReply ad = reply(R"({"type":"image","image":{"content-url":")" + server.url(picturePath) +
                                 R"(","tap-through":")" + server.url("/landing") + R"("}})",
                             "application/json");
        ad.headers = std::move(headers);
        server.on("/getAd.php5", ad);
    }
};

// Each factory type code must give the expected frame, ad-type text and class, and no factory call
// may send a request.
TEST_F(AmberEngineTest, FactoriesMakeTheKindsOfTheirTypes) {
    Recorder r;
    // The server lives as long as the process: only this test's requests count.
    const size_t asked = server.requestsFor("/getAd.php5").size();
    struct Case {
        int type;
        gfx::Rect frame;
        const char* text;
        bool interstitial;
    };
    // Every case passes the frame (5,6,100,20). Types 1 and 2 keep it, type 3 becomes 300x250 at
    // the same origin, and the interstitial types 4 and 5 get an empty frame. Types 0 and 7 fall
    // back to a top banner of 320x53.
    const Case cases[] = {
        {1, {5, 6, 100, 20}, "AmberBannerAdTop", false},    {2, {5, 6, 100, 20}, "AmberBannerAdBottom", false},
        {3, {5, 6, 300, 250}, "AmberBannerAdRectangle", false}, {4, {}, "AmberFullScreenAdLaunch", true},
        {5, {}, "AmberFullScreenAdTransition", true},        {0, {5, 6, 320, 53}, "AmberBannerAdTop", false},
        {7, {5, 6, 320, 53}, "AmberBannerAdTop", false},
    };
    for (const auto& c : cases) {
        // No ad place, no load and no timer, so only the factory itself is tested.
        auto view = AmberAdView::adWithFrame(gfx::Rect(5, 6, 100, 20), c.type, std::nullopt, &r, false, false);
        ASSERT_TRUE(view) << c.type;
        auto* engine = static_cast<AmberGenericAdView*>(view.get());
        EXPECT_EQ(view->frame(), c.frame) << c.type;
        EXPECT_EQ(engine->adTypeText(), c.text) << c.type;
        EXPECT_EQ(dynamic_cast<AmberIntersticialAdView*>(view.get()) != nullptr, c.interstitial) << c.type;
        // With no ad place given, the view reports "357".
        EXPECT_EQ(engine->getApid(), "357");
    }
    // A null delegate makes the factory refuse to build a view.
    EXPECT_FALSE(AmberAdView::adWithFrame(gfx::Rect(), 1, std::nullopt, nullptr));
    // interstitialWithType accepts only interstitial types: banner type 1 is refused and type 5 is
    // accepted.
    EXPECT_FALSE(AmberAdView::interstitialWithType(1, std::nullopt, &r, false));
    EXPECT_TRUE(AmberAdView::interstitialWithType(5, std::nullopt, &r, false));
    EXPECT_EQ(AmberAdView::version(), "4.1.0");
    EXPECT_EQ(server.requestsFor("/getAd.php5").size(), asked) << "making a view asks for no ad";
}

// The delegate's interval is clamped to the range 15 to 60 seconds, and no answer gives 60. For
// example, 5 becomes 15 and 3600 becomes 60.
TEST_F(AmberEngineTest, RefreshIntervalKeepsWithinItsBounds) {
    const std::pair<std::optional<int>, int> cases[] = {{5, 15}, {15, 15}, {45, 45}, {60, 60}, {3600, 60}, {std::nullopt, 60}};
    for (const auto& [answer, seconds] : cases) {
        Recorder r;
        r.refresh = answer;
        // load is false, so the interval is read without any request.
        auto view = banner(r, false, true);
        EXPECT_EQ(view->refreshAdTime(), seconds);
        // root keeps the view alive after r goes out of scope at the end of the iteration.
        // Stopping the timer keeps it from calling a dead recorder.
        view->disableAdRefresh();
    }
}

// The request must carry the device and SDK values plus the delegate's own data, and data with a
// value outside its allowed list must stop the request.
TEST_F(AmberEngineTest, RequestCarriesDeviceValuesAndCheckedRequestData) {
    serveImageAd("/pic.png", 0xffff0000);
    Recorder r;
    // "red&blue" checks that a value is escaped and is not split into a second parameter.
    r.data = fnd::Dictionary{{"gender", "male"}, {"color", "red&blue"}, {"acid", "42"}};
    r.accelerometer = false;
    auto view = banner(r);
    ASSERT_TRUE(waitFor([&] { return r.outcomes() > 0; }));
    auto q = lastQuery();
    EXPECT_EQ(q["umber"], "false");
    EXPECT_EQ(q["sdkapid"], "apid-7");
    EXPECT_EQ(q["auid"], AmberGenericAdView::deviceID());
    EXPECT_EQ(q["amberisdk"], "4.1.0-11.1.20.i");
    EXPECT_EQ(q["adtype"], "AmberBannerAdTop");
    EXPECT_EQ(q["hswd"], "320");
    EXPECT_EQ(q["hsht"], "53");
    EXPECT_EQ(q["accelerometer"], "false");
    EXPECT_EQ(q["gender"], "male");
    EXPECT_EQ(q["color"], "red&blue");  // a value cannot add parameters of its own
    EXPECT_EQ(server.requestsFor("/getAd.php5").back().header("User-Agent"), "AmberSDK/4.1.0");
    // An unknown key gives an empty string.
    EXPECT_EQ(view->getValueFromRequestParameters("acid"), "42");
    EXPECT_EQ(view->getValueFromRequestParameters("none"), "");

    // A listed key with a value outside its list: nothing is sent, the request fails.
    const auto before = server.requestsFor("/getAd.php5").size();
    // "male" was accepted above, so only the capital letter makes this value fall outside the
    // list.
    r.data = fnd::Dictionary{{"gender", "Male"}};
    view->refreshAd();
    // The failure is checked with no waiting, so it is reported during refreshAd itself.
    EXPECT_EQ(r.calls.back(), "failed");
    EXPECT_EQ(server.requestsFor("/getAd.php5").size(), before);
}

// One image ad is shown, then replaced on the delegate's schedule, and a tap opens an overlay that
// pauses refreshing.
TEST_F(AmberEngineTest, ImageAdShowsRefreshesAndOpensItsOverlayOnATap) {
    serveImageAd("/red.png", 0xffff0000);
    Recorder r;
    r.refresh = 20;
    auto view = banner(r, true, true);
    ASSERT_TRUE(waitFor([&] { return r.outcomes() > 0; }));
    EXPECT_EQ(r.calls, std::vector<std::string>{"succeeded"});
    auto& json = *view->jsonAdView();
    EXPECT_EQ(json.jsonAd()->adType(), 1);
    // The cross-fade ends and the engine fades the JSON view in.
    advance(1.5);
    EXPECT_FALSE(json.isHidden());
    EXPECT_TRUE(view->htmlAdView()->isHidden());
    ASSERT_TRUE(json.imageAdView()->imageView()->image());
    // The middle of the banner shows the red picture.
    EXPECT_TRUE(uitest::near(screen->host.pixelAt({160, 26}), 255, 0, 0));

    // The next one comes on the delegate's schedule and cross-fades over the first.
    serveImageAd("/blue.png", 0xff0000ff);
    // The timer counts from the view's creation: 1.5 + 17.5 = 19 s gives no refresh yet, and one
    // more second reaches the 20 s interval.
    advance(17.5);
    EXPECT_EQ(r.count("refresh"), 0);
    advance(1.0);
    EXPECT_EQ(r.count("refresh"), 1);
    ASSERT_TRUE(waitFor([&] { return r.outcomes() > 1; }));
    EXPECT_EQ(r.calls.back(), "succeeded");
    advance(1.0);
    EXPECT_TRUE(uitest::near(screen->host.pixelAt({160, 26}), 0, 0, 255));

    // A tap opens the full-screen overlay with the tap-through page and stops refreshing.
    screen->host.tap({160, 26});
    ASSERT_TRUE(view->overlayView());
    EXPECT_FALSE(view->isTimerRunning());
    EXPECT_EQ(r.count("modalWillAppear"), 1);
    EXPECT_EQ(r.count("modalDidAppear"), 1);
    // Closing the overlay reports the dismissal and starts the timer again.
    view->overlayClosed();
    EXPECT_EQ(r.count("dismissed"), 1);
    EXPECT_FALSE(view->overlayView());
    EXPECT_TRUE(view->isTimerRunning());
    view->disableAdRefresh();
}

// The refresh header restarts the timer from the answer's arrival, but only on a reply with a
// length; the open-in-browser header sends taps to the system browser.
TEST_F(AmberEngineTest, RefreshHeaderRestartsTheTimerOnlyWithALength) {
    server.on("/red.png", reply(png(8, 8, 0xffff0000), "image/png"));
    const std::string body = R"({"type":"image","image":{"content-url":")" + server.url("/red.png") + R"("}})";
    HttpReply withLength = reply(body, "application/json");
    // stallBeforeHeaders holds the reply until releaseStalls, so the test can place 10 s between
    // the request and its answer.
    withLength.headers = {{"X-Amber-Refresh", "1"}, {"X-Openinbrowser", "true"}};
    withLength.stallBeforeHeaders = true;
    server.on("/getAd.php5", withLength);
    Recorder r;
    r.refresh = 30;
    auto view = banner(r, false, true);
    const auto asked = [&] { return server.requestsFor("/getAd.php5").size(); };
    const auto before = asked();

    advance(30);  // the first tick asks; the answer comes 10 s later
    ASSERT_TRUE(waitFor([&] { return asked() > before; }));
    advance(10);
    server.releaseStalls();
    ASSERT_TRUE(waitFor([&] { return r.outcomes() == 1; }));
    EXPECT_TRUE(view->openClickInBrowser());
    EXPECT_EQ(view->adMimeType(), "application/json");
    // Timeline: tick at 30 s, answer at 40 s, restart, so the next tick is due at 70 s. At 60 s
    // there is still only one refresh.
    advance(20);  // 30 s after the first tick: the timer was restarted, so no tick yet
    EXPECT_EQ(r.count("refresh"), 1);

    // The copy keeps the stall. Chunked framing sends no length, and dropping X-Openinbrowser
    // shows that this flag is read afresh from each reply.
    HttpReply chunked = withLength;
    chunked.framing = HttpReply::Framing::Chunked;
    chunked.headers = {{"X-Amber-Refresh", "1"}};
    server.on("/getAd.php5", chunked);
    advance(10);  // 30 s after the answer: the second tick
    EXPECT_EQ(r.count("refresh"), 2);
    ASSERT_TRUE(waitFor([&] { return asked() > before + 1; }));
    advance(10);
    server.releaseStalls();
    ASSERT_TRUE(waitFor([&] { return r.outcomes() == 2; }));
    EXPECT_FALSE(view->openClickInBrowser());
    // The answer came at 80 s and did not restart the timer, so the third tick comes at 100 s.
    advance(20);  // no restart: the third tick is 30 s after the second
    EXPECT_EQ(r.count("refresh"), 3);
    // The third request is stalled. Releasing it lets its outcome arrive before the test ends.
    view->disableAdRefresh();
    server.releaseStalls();
    ASSERT_TRUE(waitFor([&] { return r.outcomes() == 3; }));
}

TEST_F(AmberEngineTest, NothingIsRequestedWhileAdsAreOff) {
    serveImageAd("/red.png", 0xffff0000);
    // With ads switched off, neither ad requests nor conversions may reach the server.
    AmberSettings::shared().setAdsEnabled(false);
    const auto before = server.requests().size();
    Recorder r;
    auto view = banner(r);
    // The failure is already recorded when the factory returns.
    EXPECT_EQ(r.calls, std::vector<std::string>{"failed"});
    view->startConversionTrackerWithGoalId("goal");
    AmberAdView::startSynchronousConversionTrackerWithGoalId("goal");
    // Runs any queued work, so a late request would show up in the count below.
    fnd::RunLoop::main().runUntilIdle();
    // This counts every request, not only ad requests, so the conversion trackers are covered too.
    EXPECT_EQ(server.requests().size(), before);
}

TEST_F(AmberEngineTest, NothingIsRequestedWhileTheServersAreNotSet) {
    // A new installation: no server is set, whatever the ad places say.
    serveImageAd("/red.png", 0xffff0000);
    AmberSettings& settings = AmberSettings::shared();
    // Clears all four servers through pointers to member functions.
    for (auto set : {&AmberSettings::setAdServer, &AmberSettings::setConversionServer, &AmberSettings::setDemoLogServer,
                     &AmberSettings::setLiveLogServer})
        (settings.*set)("");
    const auto before = server.requests().size();
    ::testing::internal::CaptureStderr();
    Recorder r;
    auto view = banner(r);
    view->refreshAd();
    view->startConversionTrackerWithGoalId("goal");
    AmberAdView::startSynchronousConversionTrackerWithGoalId("goal");
    AmberLog::log({{"auid", "x"}}, 4, "");
    AmberLog::log({{"version", "live"}}, 4, "");
    fnd::RunLoop::main().runUntilIdle();
    const std::string console = ::testing::internal::GetCapturedStderr();
    // Two failures: the load asked for at creation, and the explicit refreshAd.
    EXPECT_EQ(r.count("failed"), 2);
    EXPECT_EQ(server.requests().size(), before);
    const std::string line = "the ad servers are not set";
    // The message must appear exactly once, although several calls met the missing servers.
    const auto first = console.find(line);
    EXPECT_NE(first, std::string::npos) << console;
    if (first != std::string::npos) { EXPECT_EQ(console.find(line, first + 1), std::string::npos) << console; }
}

// A conversion reports firstlaunch=1 until one conversion has succeeded, and 0 afterwards.
TEST_F(AmberEngineTest, ConversionSaysFirstLaunchUntilOneSucceeds) {
    server.on("/handleConversion", reply("ok", "text/plain"));
    Recorder r;
    auto view = banner(r, false);
    // The empty goal is refused and sends nothing, which is why exactly two conversion requests
    // are awaited.
    view->startConversionTrackerWithGoalId("");  // refused, logged
    AmberAdView::startSynchronousConversionTrackerWithGoalId("g1");
    view->startConversionTrackerWithGoalId("g2");
    ASSERT_TRUE(waitFor([&] { return server.requestsFor("/handleConversion").size() == 2; }));
    auto requests = server.requestsFor("/handleConversion");
    // The synchronous g1 request goes first and carries firstlaunch=1. Its "ok" reply makes the
    // later g2 carry 0.
    EXPECT_NE(requests[0].target.find("goalid=g1&auid=" + AmberGenericAdView::deviceID() + "&firstlaunch=1"),
              std::string::npos);
    EXPECT_NE(requests[1].target.find("goalid=g2"), std::string::npos);
    EXPECT_NE(requests[1].target.find("firstlaunch=0"), std::string::npos);
}

// Replies that are not ads: each ends in the failure call, with nothing shown or cached.
TEST_F(AmberEngineTest, HostileRepliesFailTheRequest) {
    const std::string picture = server.url("/pic.png");
    const std::string notAPicture = server.url("/not-a-picture.png");
    server.on("/pic.png", reply(png(4, 4, 0xff00ff00), "image/png"));
    server.on("/not-a-picture.png", reply("GIF89a but not really", "image/png"));
    server.on("/empty.png", reply("", "image/png"));
    // 10 << 20 is 10,485,760 bytes.
    server.on("/huge.png", reply(std::string(10 << 20, 'x'), "image/png"));
    server.on("/video.webm", reply("this is no video at all, only text", "video/webm"));
    struct Case {
        const char* name;
        HttpReply reply;
    };
    auto json = [&](std::string body) { return reply(std::move(body), "application/json"); };
    HttpReply truncated = json(R"({"type":"image","image":{"content-url":")" + picture + R"("}})");
    // The server closes the connection after 20 bytes of the reply.
    truncated.dropAfterBytes = 20;
    const Case cases[] = {
        {"truncated JSON", json(R"({"type":"image","image":{"content-url":")" + picture)},
        {"reply cut short", truncated},
        {"wrong types", json(R"({"type":"image","image":{"content-url":["x"]}})")},
        {"HTML where JSON is expected", json("<html><body><a href='x'>ad</a></body></html>")},
        {"image that does not decode", json(R"({"type":"image","image":{"content-url":")" + notAPicture + R"("}})")},
        {"empty image", json(R"({"type":"image","image":{"content-url":")" + server.url("/empty.png") + R"("}})")},
        {"10 MB image", json(R"({"type":"image","image":{"content-url":")" + server.url("/huge.png") + R"("}})")},
        {"10 MB reply", reply(std::string(10 << 20, ' '), "text/html")},
        {"server error", reply("<html>oops</html>", "text/html", 500)},
        {"empty reply", reply("", "text/html")},
        {"video that is not one",
         json(R"({"type":"video","video":{"id":"bad-video","content-url":")" + server.url("/video.webm") + R"("}})")},
    };
    Recorder r;
    auto view = banner(r, false);
    for (const auto& c : cases) {
        server.on("/getAd.php5", c.reply);
        // Cleared for each case, so each case is checked on its own calls.
        r.calls.clear();
        view->refreshAd();
        // Also waits for the request to finish, so that one case cannot overlap the next.
        ASSERT_TRUE(waitFor([&] { return r.outcomes() > 0 && !view->isRequestRunning(); })) << c.name;
        EXPECT_EQ(r.calls, (std::vector<std::string>{"refresh", "failed"})) << c.name;
        EXPECT_FALSE(view->jsonAdView()->imageAdView()->imageView()->image()) << c.name;
    }
    // The video's download runs after its request has failed; it leaves nothing behind.
    auto* video = view->jsonAdView()->videoAdView().get();
    // Waits until the video has no cache or its download has stopped, so the file checks below see
    // the final state.
    ASSERT_TRUE(waitFor([&] { return !video->cache() || !video->cache()->isDownloading(); }));
    EXPECT_FALSE(AmberVideoCache::cacheExists("bad-video"));
    EXPECT_FALSE(fnd::fileExists(AmberVideoCache::pendingVideoPath()));
    auto files = fnd::contentsOfDirectory(AmberVideoCache::cacheFolder());
    // The cache folder may be missing or empty, and either passes.
    EXPECT_TRUE(!files || files->empty());
}

}  // namespace
