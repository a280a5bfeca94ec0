// Interstitials: loaded, presented full-screen with "onshow", closed by the page with "onhide",
// tracking pings from the ad's redirect, and the splash at start with its time-out.
#include <gtest/gtest.h>

#include <cstdlib>

#include "TealAdStage.h"
#include "TealNotification.h"
#include "TealInterstitial.h"
#include "TealObjectPrivate.h"
#include "TealViewController.h"
#include "TealWebAppViewController.h"
#include "ui/Application.h"

using namespace korvane;
using tealads::html;

namespace {

class TealFullScreenTest : public tealads::TealAdStage {
protected:
    // Reads the page's tealEvents array joined by commas, so the order of "onshow" and "onhide"
    // can be compared as one string.
    std::string events(TealWebAppViewController& c) {
        return c.webView()->stringByEvaluatingJavaScriptFromString("tealEvents.join(',')");
    }
};

TEST_F(TealFullScreenTest, InterstitialPresentsShowsAndRelinquishesWithThePagesEvents) {
    // The ad's address redirects once, naming its tracking pings and its orientation.
    server().on("/ad", [&] {
        // A 302 to /interstitial whose headers carry two space-separated tracking URLs and the
        // orientation. The test expects two pending tracking URLs and supportedOrientations 2 from
        // them.
        kvtest::HttpReply r;
        r.status = 302;
        r.headers = {{"Location", url("/interstitial")},
                     {"X-Teal-Tracking-Urls", url("/imp?n=1") + " " + url("/imp?n=2")},
                     {"X-Teal-Orientation", "portrait"}};
        return r;
    }());
    server().on("/interstitial", html(tealads::adPage("#c00000", "<h1>Full screen</h1>")));
    server().on("/imp", html("ok"));
    tealads::InterstitialListener listener;
    auto interstitial = std::make_shared<TealInterstitial>();
    interstitial->setDelegate(&listener);
    interstitial->setAdUnitID("full");

    ::testing::internal::CaptureStderr();
    // Presenting before any load only writes the "not ready" line to stderr; nothing is presented,
    // as the later event list shows.
    interstitial->presentFromRootViewController(root.get());
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("Cannot present interstitial.  It is not ready."),
              std::string::npos);

    interstitial->loadRequest(nullptr);
    ASSERT_TRUE(runUntil([&] { return listener.ended(); }));
    ASSERT_TRUE(interstitial->isReady()) << listener.events.size();
    auto ads = server().requestsFor("/ad");
    ASSERT_EQ(ads.size(), 1u);
    // An interstitial asks for kind interstitial_mb with width 0.
    EXPECT_NE(ads[0].target.find("kind=interstitial_mb&w=0"), std::string::npos) << ads[0].target;
    EXPECT_EQ(interstitial->engine().pendingTrackingURLs().size(), 2u);
    EXPECT_EQ(interstitial->engine().supportedOrientations(), 2);

    // The page that loaded is the one presented; the ad is then used up.
    const ui::WebView* loaded = interstitial->engine().webView();
    // Presenting uses up the loaded page. The controller gets that same web view, while the engine
    // moves to a new one and isReady turns false.
    interstitial->presentFromRootViewController(root.get());
    screen->host.advance(0.5);
    auto* shown = dynamic_cast<TealWebAppViewController*>(root->modalViewController());
    ASSERT_TRUE(shown);
    // Holding a shared pointer keeps the controller alive after it is dismissed, so events(*shown)
    // can still be read at the end.
    std::shared_ptr<ui::ViewController> keep = shown->shared_from_this();
    EXPECT_EQ(shown->webView(), loaded);
    EXPECT_FALSE(interstitial->isReady());
    EXPECT_NE(interstitial->engine().webView(), loaded);
    EXPECT_TRUE(listener.has("i:willPresent"));
    // With orientation value 2, portrait upside down is allowed and landscape left is refused.
    EXPECT_TRUE(shown->shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation::PortraitUpsideDown));
    EXPECT_FALSE(shown->shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation::LandscapeLeft));
    // The page's onshow handler records the SDK version string it was given.
    ASSERT_TRUE(runUntil([&] { return events(*shown) == "onshow:teal-sdk-i-v4.0.2"; })) << events(*shown);
    ASSERT_TRUE(runUntil([&] { return requestsFor("/imp") == 2; }));
    ASSERT_TRUE(runUntil([&] { return uitest::near(screen->host.pixelAt({160, 300}), 192, 0, 0); }));
    if (const char* dir = std::getenv("KV_SNAPSHOT_DIR"))
        screen->host.writeSnapshot(std::string(dir) + "/teal-interstitial.png");

    // The page's own settings turn it; then it closes itself.
    shown->webView()->stringByEvaluatingJavaScriptFromString(
        "location.href='tealmsg:///settings?supportedorientations=landscape';");
    // A tealmsg settings URL from the page itself changes supportedOrientations from 2 to 3.
    ASSERT_TRUE(runUntil([&] { return shown->supportedOrientations() == 3; }));
    shown->webView()->stringByEvaluatingJavaScriptFromString("location.href='tealmsg:///close';");
    // Advancing the manual clock on each poll lets the dismissal's timed steps run until
    // didDismiss arrives.
    ASSERT_TRUE(runUntil([&] {
        screen->host.advance(0.5);
        return listener.has("i:didDismiss");
    }));
    EXPECT_EQ(listener.events,
              (std::vector<std::string>{"i:receive", "i:willPresent", "i:willDismiss", "i:didDismiss"}));
    EXPECT_EQ(events(*shown), "onshow:teal-sdk-i-v4.0.2,onhide");
    EXPECT_EQ(root->modalViewController(), nullptr);
}

TEST_F(TealFullScreenTest, APageThatOpensWithoutATouchIsRefusedOnceForItRunsOnce) {
    // The page's script navigates to a tel: URL on load, with no touch involved.
    server().on("/ad", html(tealads::adPage("#c0c0c0", "<script>location.href = 'tel:12345';</script>")));
    tealads::InterstitialListener listener;
    auto interstitial = std::make_shared<TealInterstitial>();
    interstitial->setDelegate(&listener);
    tealads::ConsoleCapture console;
    interstitial->loadRequest(nullptr);
    ASSERT_TRUE(runUntil([&] { return listener.ended(); }));
    ASSERT_TRUE(interstitial->isReady());
    interstitial->presentFromRootViewController(root.get());
    screen->host.advance(0.5);
    auto* shown = dynamic_cast<TealWebAppViewController*>(root->modalViewController());
    ASSERT_TRUE(shown);
    std::shared_ptr<ui::ViewController> keep = shown->shared_from_this();
    ASSERT_TRUE(runUntil([&] {
        return !shown->webView()->isLoading() &&
               shown->webView()->stringByEvaluatingJavaScriptFromString("document.readyState") == "complete";
    }));
    screen->host.runUntilIdle();
    // Even after the page completes and the loop goes idle, the refusal is logged exactly once.
    EXPECT_EQ(tealads::linesWith(console.text(), "Refused to open without a touch: tel:12345"), 1) << console.text();
    // Closes the modal; the half second lets the dismissal finish before the stage is torn down.
    shown->relinquishScreen();
    screen->host.advance(0.5);
}

TEST_F(TealFullScreenTest, SplashCoversTheWindowUntilTheAdFailsOrTimesOut) {
    auto cover = std::make_shared<ui::View>(gfx::Rect(0, 0, 320, 480));
    screen->window->addSubview(cover);
    // The count includes the cover view, so restoring it proves the splash left the window as it
    // found it.
    const std::size_t before = screen->window->subviews().size();
    tealads::InterstitialListener listener;
    auto interstitial = std::make_shared<TealInterstitial>();
    interstitial->setDelegate(&listener);

    // No ad to show: counted, the listener told, the window back as it was.
    server().on("/ad", html("   "));
    // While loading, the splash is the window's only subview; afterwards the cover view has the
    // window as its superview again.
    interstitial->loadAndDisplayRequest(nullptr, screen->window.get(), nullptr);
    EXPECT_EQ(screen->window->subviews().size(), 1u);  // the splash alone
    ASSERT_TRUE(runUntil([&] { return listener.ended(); }));
    EXPECT_EQ(listener.events, std::vector<std::string>{"i:fail 1"});
    screen->host.runUntilIdle();
    EXPECT_EQ(screen->window->subviews().size(), before);
    EXPECT_EQ(cover->superview(), screen->window.get());
    // A no-fill outcome is counted under aoi_nofill in the shared statistics.
    fnd::Dictionary reported = TealStatistics::sharedStatistics().parameters();
    EXPECT_EQ(reported.count("aoi_nofill"), 1u);

    // An ad that does not come in time: the splash gives up after the time-out.
    server().on("/ad", [] {
        auto r = html(tealads::adPage("#000000"));
        // The stalled reply sends no headers, so only the time-out can end this load; 5.1 seconds
        // on the manual clock passes it.
        r.stallBeforeHeaders = true;
        return r;
    }());
    listener.events.clear();
    tealads::ConsoleCapture timedOut;
    interstitial->loadAndDisplayRequest(nullptr, screen->window.get(), nullptr);
    ASSERT_TRUE(runUntil([&] { return requestsFor("/ad") == 2; }));
    screen->host.advance(5.1);
    EXPECT_NE(timedOut.text().find("Interstitial request timed out."), std::string::npos);
    EXPECT_TRUE(listener.has("i:didDismiss"));
    screen->host.runUntilIdle();
    EXPECT_EQ(screen->window->subviews().size(), before);
    EXPECT_EQ(TealStatistics::sharedStatistics().parameters().count("aoi_timedout"), 1u);
    // Cancelling the engine's actions and releasing the stall keeps the held connection from
    // outliving this step.
    interstitial->engine().cancelPendingActions();
    server().releaseStalls();

    // The page's settings message sets the time-out (its keys arrive lower-cased), within bounds.
    for (const auto& [value, expected] : {std::pair<const char*, int>{"3", 3}, {"999", 10}, {"-4", 0}}) {
        TealNotificationCenter::postNotificationFromURL(
            *fnd::URL::parse(std::string("tealmsg:///settings?applicationTimeout=") + value), nullptr);
        screen->host.runUntilIdle();
        EXPECT_EQ(fnd::UserDefaults::standard().integerForKey(TealInterstitial::kApplicationTimeoutKey), expected)
            << value;
    }

    // A time-out of 0 shows no splash.
    fnd::UserDefaults::standard().setInteger(TealInterstitial::kApplicationTimeoutKey, 0);
    ::testing::internal::CaptureStderr();
    // With a stored time-out of 0, the line about zero time-out goes to stderr and no splash is
    // added, so the subview count is unchanged.
    interstitial->loadAndDisplayRequest(nullptr, screen->window.get(), nullptr);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("Interstitial has zero timeout.  Not displaying."),
              std::string::npos);
    EXPECT_EQ(screen->window->subviews().size(), before);
}

}  // namespace
