// HTML ads and the overlays, with the real web engine against the local fake ad server. Web
// engines are slow to start: each test walks a whole story with one banner.
#include <gtest/gtest.h>

#include <cstdlib>

#include "AmberFullscreenOverlayView.h"
#include "AmberGenericAdView.h"
#include "AmberHTMLAdView.h"
#include "AmberJSONAdView.h"
#include "AmberJSONVideoAdView.h"
#include "AmberVideoCache.h"
#include "AmberModalOverlayView.h"
#include "AmberTestSupport.h"
#include "ui/Accelerometer.h"
#include "ui/Device.h"

using namespace korvane;
using ambertest::Recorder;
using kvtest::HttpReply;

namespace {

// An ad page: a coloured block that links to the landing page, and the page's answers.
std::string adPage(const std::string& colour, const std::string& link, const std::string& functions) {
    return "<a id='ad' href='" + link + "' style='display:block;width:320px;height:53px;background:" + colour +
           "'>&nbsp;</a><script>" + functions + "</script>";
}

const char* kLandingPage =
    "<html><body style='margin:0;background:#ffffff'><p>Landing</p><a id='next' href='/landing2' "
    "style='display:block;height:80px;background:#ff00ff'>next</a><script>"
    "var closeMe = false; var samples = [];"
    "function shouldCloseOverlay() { return closeMe ? 'true' : 'false'; }"
    "function shouldAccelerate() { return 'true'; }"
    "function didAccelerate(x, y, z) { samples.push([x, y, z].join(',')); }"
    "</script></body></html>";

// Kept for a look only where KV_SNAPSHOT_DIR names a folder.
void keepSnapshot(host::HeadlessHost& host, const std::string& name) {
    if (const char* dir = std::getenv("KV_SNAPSHOT_DIR")) {
        EXPECT_TRUE(host.writeSnapshot(std::string(dir) + "/amber-" + name + ".png")) << name;
    }
}

class AmberHTMLAdTest : public ambertest::AmberFixture {
protected:
    void SetUp() override {
        std::string why;
        if (!ui::WebView::isEngineAvailable(&why)) GTEST_SKIP() << "no web engine here: " << why;
        AmberFixture::SetUp();
        // The pages' answers are read synchronously; on a busy machine the engine may take
        // longer than the usual bound, and an empty answer would stop a poll.
        scriptTimeout_ = ui::WebView::synchronousScriptTimeout();
        ui::WebView::setSynchronousScriptTimeout(30);
        server.on("/landing", reply(kLandingPage, "text/html"));
        server.on("/landing2", reply("<html><body style='background:#00ffff'>second</body></html>", "text/html"));
    }
    void TearDown() override {
        ui::WebView::setSynchronousScriptTimeout(scriptTimeout_);
        AmberFixture::TearDown();
    }
    std::shared_ptr<AmberGenericAdView> banner(Recorder& r, bool timer) {
        auto view = std::static_pointer_cast<AmberGenericAdView>(
            AmberAdView::adWithFrame(gfx::Rect(0, 0, 320, 53), 1, std::string("html"), &r, true, timer));
        root->addSubview(view);
        return view;
    }
    // A green banner made and tapped: the full-screen overlay it opened (null on a failure).
    std::shared_ptr<AmberFullscreenOverlayView> tappedBannersOverlay(Recorder& r,
                                                                     std::shared_ptr<AmberGenericAdView>& view) {
        view = banner(r, false);
        if (!waitFor([&] { return r.outcomes() > 0; })) return nullptr;
        advance(1);
        if (!pixelIs({160, 26}, 0, 255, 0)) return nullptr;
        screen->host.tap({160, 26});
        if (!waitFor([&] { return view->overlayView() != nullptr; })) return nullptr;
        return std::dynamic_pointer_cast<AmberFullscreenOverlayView>(view->overlayView());
    }
    double scriptTimeout_ = 3;
    // The overlays in the application's root view.
    int overlaysShown() const {
        int n = 0;
        for (const auto& v : root->subviews()) n += dynamic_cast<AmberOverlayView*>(v.get()) != nullptr;
        return n;
    }
    bool pixelIs(gfx::Point p, int red, int green, int blue) {
        return waitFor([&] { return uitest::near(screen->host.pixelAt(p), red, green, blue, 24); });
    }
};

TEST_F(AmberHTMLAdTest, HtmlAdShowsCrossfadesRefreshesResizesAndOpensAModalOverlayThatThePageCloses) {
    server.on("/getAd.php5",
              reply(adPage("#00ff00", server.url("/landing"), "function transitionDuration(){return '0.5';}"),
                    "text/html"));
    Recorder r;
    r.refresh = 15;
    auto view = banner(r, true);
    ASSERT_TRUE(waitFor([&] { return r.outcomes() > 0; }));
    ASSERT_EQ(r.calls, std::vector<std::string>{"succeeded"});
    auto& html = *view->htmlAdView();
    // The page that loaded in the hidden web view is now the showing one.
    AmberWebView* first = html.showingWebView().get();
    EXPECT_FALSE(first->isHidden());
    EXPECT_TRUE(html.hiddenWebView()->isHidden());
    EXPECT_NE(first->ad()->pageText().find(AmberHTMLAd::kStylePrefix), std::string::npos);
    advance(0.6);
    EXPECT_TRUE(pixelIs({160, 26}, 0, 255, 0));

    // The next ad on the delegate's schedule, with a page that asks for a 250-point banner.
    server.on("/getAd.php5", reply(adPage("#0000ff", server.url("/landing"),
                                          "function shouldResizeAdTo(){return '250';}"
                                          "function shouldShowModal(){return 'true';}"
                                          "function modalBorderColor(){return '#ff8000';}"
                                          "function shouldShowTitlebar(){return 'true';}"
                                          "function overlayTitle(){return 'Our offer';}"),
                                   "text/html"));
    advance(15);
    EXPECT_EQ(r.count("refresh"), 1);
    ASSERT_TRUE(waitFor([&] { return r.outcomes() > 1; }));
    EXPECT_EQ(r.calls.back(), "succeeded");
    EXPECT_NE(html.showingWebView().get(), first);
    advance(1.0);  // the fade (0.8 s without an answer) and the resize poll's first tick
    EXPECT_EQ(view->frame().size.height, 250);
    EXPECT_FALSE(view->isTimerRunning());
    EXPECT_TRUE(pixelIs({160, 26}, 0, 0, 255));

    // A tap on the ad's link: the modal overlay (the page asks for one) with the landing page.
    screen->host.tap({160, 26});
    ASSERT_TRUE(waitFor([&] { return view->overlayView() != nullptr; }));
    EXPECT_EQ(r.count("tapped"), 1);
    auto modal = std::dynamic_pointer_cast<AmberModalOverlayView>(view->overlayView());
    ASSERT_TRUE(modal);
    EXPECT_EQ(modal->title(), "Our offer");
    // The application frame less 10 points all round (the bounce scales it meanwhile).
    EXPECT_EQ(modal->bounds().size, gfx::Size(300, 460));
    EXPECT_EQ(modal->center(), gfx::Point(160, 240));
    ASSERT_TRUE(waitFor([&] { return modal->isClosePollRunning(); }));
    EXPECT_TRUE(modal->listensToAccelerometer());
    EXPECT_EQ(r.count("modalWillAppear"), 1);
    EXPECT_EQ(r.count("modalDidAppear"), 1);

    // Orientation hint and accelerometer samples reach the page's scripts.
    auto& page = *modal->webView();
    ui::Device::currentDevice().beginGeneratingDeviceOrientationNotifications();
    ui::Application::shared().setStatusBarOrientation(ui::InterfaceOrientation::LandscapeLeft);
    screen->host.rotate(ui::DeviceOrientation::LandscapeLeft);
    EXPECT_EQ(page.stringByEvaluatingJavaScriptFromString("document.body.getAttribute('orientation')"), "90");
    ui::Application::shared().setStatusBarOrientation(ui::InterfaceOrientation::Portrait);
    screen->host.rotate(ui::DeviceOrientation::Portrait);
    EXPECT_EQ(page.stringByEvaluatingJavaScriptFromString("String(document.body.hasAttribute('orientation'))"), "false");
    ui::Device::currentDevice().endGeneratingDeviceOrientationNotifications();
    ui::Accelerometer::sharedAccelerometer().accelerate({1, 0, 0, 10});
    ui::Accelerometer::sharedAccelerometer().accelerate({1, 0, 0, 11});
    EXPECT_EQ(page.stringByEvaluatingJavaScriptFromString("samples.join(';')"),
              "0.1,0,0;0.19,0,0");

    advance(0.5);
    screen->host.settle();
    keepSnapshot(screen->host, "modal-overlay");

    // The page says "false" a few times, then "true": the overlay closes at the next tick. The
    // banner's page stops asking for its height first: its poll stops the refresh each second it
    // answers 250, so only the close may start it again.
    html.showingWebView()->webView()->stringByEvaluatingJavaScriptFromString("shouldResizeAdTo = undefined");
    advance(3);
    EXPECT_TRUE(view->overlayView());
    EXPECT_FALSE(view->isTimerRunning());
    page.stringByEvaluatingJavaScriptFromString("closeMe = true");
    advance(1);
    EXPECT_FALSE(view->overlayView());
    EXPECT_EQ(r.count("dismissed"), 1);
    EXPECT_TRUE(view->isTimerRunning());
    EXPECT_FALSE(modal->listensToAccelerometer());
    view->disableAdRefresh();
}

TEST_F(AmberHTMLAdTest, FullScreenOverlaySlidesOrFlipsInAndItsBarFollowsThePage) {
    // A tablet (a screen not as high as the first phones) with the status bar shown.
    root.reset();
    screen.reset();
    host::HeadlessOptions tablet;
    tablet.device = host::DeviceKind::Tablet;
    screen = std::make_unique<uitest::Screen>(tablet);
    root = std::make_shared<ui::View>(screen->window->bounds());
    screen->window->addSubview(root);
    ui::Application::shared().setStatusBarHidden(false);
    // The ad asks for a full-screen overlay that flips in.
    server.on("/getAd.php5", reply(adPage("#00ff00", server.url("/landing"),
                                          "function overlayTransition(){return 'FlipLeft';}"
                                          "function shouldShowModal(){return 'false';}"),
                                   "text/html"));
    Recorder r;
    std::shared_ptr<AmberGenericAdView> view;
    auto overlay = tappedBannersOverlay(r, view);
    ASSERT_TRUE(overlay);
    EXPECT_EQ(overlay->transition(), "FlipLeft");
    // A flip does not slide: the overlay is in place at once, in the application's root view,
    // its page starting below the status bar.
    const gfx::Rect bar = ui::Application::shared().statusBarFrame();
    ASSERT_GT(bar.size.height, 0);
    const gfx::Rect window = screen->window->bounds();
    EXPECT_EQ(overlay->frame(), gfx::Rect(0, bar.maxY(), window.size.width, window.size.height - bar.maxY()));
    EXPECT_GE(overlay->webView()->convertRectTo(overlay->webView()->bounds(), nullptr).origin.y, bar.maxY());
    EXPECT_EQ(overlay->superview(), root.get());
    // No title bar: the bottom bar has back, forward, a space and close, back and forward off.
    EXPECT_FALSE(overlay->titleBar());
    ASSERT_TRUE(overlay->bottomBar());
    EXPECT_EQ(overlay->bottomBar()->items().size(), 4u);
    ASSERT_TRUE(waitFor([&] { return overlay->isClosePollRunning(); }));
    EXPECT_FALSE(overlay->backItem()->isEnabled());
    EXPECT_FALSE(overlay->forwardItem()->isEnabled());
    EXPECT_TRUE(overlay->closeItem()->isEnabled());
    // The landing page defines neither bar function: both polls stop at their first tick.
    advance(1);
    EXPECT_FALSE(overlay->isShowBarPollRunning());
    EXPECT_FALSE(overlay->isEnableBarPollRunning());
    screen->host.settle();
    keepSnapshot(screen->host, "fullscreen-overlay");

    // The user follows a link: back becomes possible.
    overlay->webView()->stringByEvaluatingJavaScriptFromString("document.getElementById('next').click()");
    ASSERT_TRUE(waitFor([&] { return overlay->webView()->canGoBack() && overlay->backItem()->isEnabled(); }));
    // Close from the bar.
    overlay->closeButtonClicked();
    EXPECT_FALSE(view->overlayView());
    EXPECT_EQ(r.count("dismissed"), 1);
}

TEST_F(AmberHTMLAdTest, JsonAdOverlaySlidesUpFromBelow) {
    server.on("/pic.png", reply(png(320, 53, 0xffff0000), "image/png"));
    server.on("/getAd.php5", reply(R"({"type":"image","image":{"content-url":")" + server.url("/pic.png") +
                                       R"(","tap-through":")" + server.url("/landing") + R"("}})",
                                   "application/json"));
    Recorder r;
    auto view = banner(r, false);
    ASSERT_TRUE(waitFor([&] { return r.outcomes() > 0; }));
    advance(1);
    screen->host.tap({160, 26});
    auto overlay = std::dynamic_pointer_cast<AmberFullscreenOverlayView>(view->overlayView());
    ASSERT_TRUE(overlay);
    EXPECT_EQ(overlay->transition(), "SlideUp");
    const double height = screen->window->bounds().size.height;
    // Halfway through the 0.6 s slide the overlay is on its way up from below the screen.
    advance(0.3);
    double y = overlay->layer().presentationLayer()->frame().origin.y;
    EXPECT_GT(y, 0);
    EXPECT_LT(y, height);
    advance(0.4);
    EXPECT_EQ(overlay->frame().origin.y, ui::Application::shared().statusBarFrame().maxY()) << "below the status bar";
    overlay->closeButtonClicked();
    EXPECT_FALSE(view->overlayView());
}

TEST_F(AmberHTMLAdTest, ASmallBannerStillRefreshesAModalYesStaysAndThePageUnderAnOverlayLoadsNothing) {
    server.on("/getAd.php5", reply(adPage("#00ff00", server.url("/landing"),
                                          "var modal = false;"
                                          "function shouldShowModal(){return modal ? 'true' : 'false';}"
                                          "function shouldResizeAdTo(){return '40';}"),
                                   "text/html"));
    Recorder r;
    r.refresh = 15;
    auto view = banner(r, true);
    ASSERT_TRUE(waitFor([&] { return r.outcomes() > 0; }));

    // The page asks for 40 points every second: the banner is 53 high, and the refresh still
    // comes at the end of its interval.
    advance(1.0);
    EXPECT_EQ(view->frame().size.height, 53);
    EXPECT_TRUE(view->isTimerRunning());
    advance(14.5);
    EXPECT_EQ(r.count("refresh"), 1);
    ASSERT_TRUE(waitFor([&] { return r.outcomes() > 1; }));
    advance(1.0);

    // The page says no to a modal overlay, then yes, then no again: the yes stays.
    auto& html = *view->htmlAdView();
    std::shared_ptr<AmberBasicAd> ad = html.ad();
    ui::WebView& page = *html.showingWebView()->webView();
    EXPECT_FALSE(ad->shouldShowModal());
    page.stringByEvaluatingJavaScriptFromString("modal = true");
    EXPECT_TRUE(ad->shouldShowModal());
    page.stringByEvaluatingJavaScriptFromString("modal = false");
    EXPECT_TRUE(ad->shouldShowModal());

    // So a tap opens the modal overlay. While it shows, the page's height answers start no
    // refresh, and the page under it loads nothing.
    screen->host.tap({160, 26});
    ASSERT_TRUE(waitFor([&] { return view->overlayView() != nullptr; }));
    auto modal = std::dynamic_pointer_cast<AmberModalOverlayView>(view->overlayView());
    ASSERT_TRUE(modal);
    advance(2.0);
    EXPECT_FALSE(view->isTimerRunning());
    AmberWebView& under = *html.showingWebView();
    const fnd::URLRequest elsewhere(*fnd::URL::parse(server.url("/landing2")));
    const int taps = r.count("tapped");
    EXPECT_FALSE(under.webViewShouldStartLoadWithRequest(page, elsewhere, ui::WebViewNavigationType::Other));
    EXPECT_FALSE(under.webViewShouldStartLoadWithRequest(page, elsewhere, ui::WebViewNavigationType::LinkClicked));
    EXPECT_EQ(r.count("tapped"), taps);
    // The other web view, where the next ad would load, is not held back.
    AmberWebView& next = *html.hiddenWebView();
    EXPECT_TRUE(next.webViewShouldStartLoadWithRequest(*next.webView(), elsewhere, ui::WebViewNavigationType::Other));

    // Closed, the refresh runs again and the page loads as before.
    modal->cancel();
    EXPECT_FALSE(view->overlayView());
    EXPECT_TRUE(view->isTimerRunning());
    EXPECT_TRUE(under.webViewShouldStartLoadWithRequest(page, elsewhere, ui::WebViewNavigationType::Other));
    view->disableAdRefresh();
}

TEST_F(AmberHTMLAdTest, AnAdThatOpensInTheBrowserHandsItsTappedLinkToTheSystemBrowser) {
    HttpReply ad = reply(adPage("#ff00ff", server.url("/landing"), ""), "text/html");
    ad.headers = {{"X-Openinbrowser", "true"}};
    server.on("/getAd.php5", ad);
    Recorder r;
    r.refresh = 15;
    auto view = banner(r, true);
    ASSERT_TRUE(waitFor([&] { return r.outcomes() > 0; }));
    EXPECT_TRUE(view->openClickInBrowser());
    advance(1);
    ASSERT_TRUE(pixelIs({160, 26}, 255, 0, 255));
    screen->host.tap({160, 26});
    ASSERT_TRUE(waitFor([&] { return r.count("tapped") == 1; }));
    EXPECT_EQ(opened, std::vector<std::string>{server.url("/landing")});
    EXPECT_FALSE(view->overlayView());
    EXPECT_FALSE(view->isTimerRunning());
    EXPECT_EQ(r.count("modalWillAppear"), 0);
    view->disableAdRefresh();
}

TEST_F(AmberHTMLAdTest, ABannersPageOpensNothingByItselfAndOneTouchOpensOneThing) {
    // The page clicks its own link at once and on a timer, and names a URL to open on load.
    const std::string selfClick = "document.getElementById('ad').click();"
                                  "setInterval(function(){document.getElementById('ad').click();}, 50);"
                                  "function shouldOpen(){return '" + server.url("/landing2") + "';}";
    for (bool inBrowser : {true, false}) {
        SCOPED_TRACE(inBrowser ? "system browser" : "overlay");
        HttpReply ad = reply(adPage("#ff00ff", server.url("/landing"), selfClick), "text/html");
        if (inBrowser) ad.headers = {{"X-Openinbrowser", "true"}};
        server.on("/getAd.php5", ad);
        Recorder r;
        auto view = banner(r, false);
        ASSERT_TRUE(waitFor([&] { return r.outcomes() > 0; }));
        advance(1);
        ASSERT_TRUE(pixelIs({160, 26}, 255, 0, 255));
        // The page's script has clicked many times by the time its answers have been read.
        auto& page = *view->htmlAdView()->showingWebView()->webView();
        ASSERT_TRUE(waitFor([&] { return page.stringByEvaluatingJavaScriptFromString("1") == "1"; }));
        advance(1);
        screen->host.runUntilIdle();
        EXPECT_EQ(r.count("tapped"), 0);
        EXPECT_TRUE(opened.empty());
        EXPECT_FALSE(view->overlayView());
        EXPECT_EQ(overlaysShown(), 0);

        // The user's tap opens the page's URL once, however often the script clicks after it.
        screen->host.tap({160, 26});
        ASSERT_TRUE(waitFor([&] { return r.count("tapped") == 1; }));
        for (int i = 0; i < 5; ++i) {
            advance(0.2);
            screen->host.runUntilIdle();
        }
        EXPECT_EQ(r.count("tapped"), 1);
        if (inBrowser) {
            EXPECT_EQ(opened, std::vector<std::string>{server.url("/landing2")});
            EXPECT_FALSE(view->overlayView());
        } else {
            EXPECT_TRUE(opened.empty());
            EXPECT_TRUE(view->overlayView());
            EXPECT_EQ(overlaysShown(), 1);
            if (auto overlay = std::dynamic_pointer_cast<AmberFullscreenOverlayView>(view->overlayView()))
                overlay->closeButtonClicked();
        }
        view->removeFromSuperview();
        opened.clear();
    }
}

TEST_F(AmberHTMLAdTest, ATouchThatOpenedNothingIsNotSpentByTheAppsCallsAndATapOnTheLinkOpensOnce) {
    // The page clicks its link whenever the SDK asks it something: its height each second, and
    // what to open after each load. The link covers the left half; the right half is bare.
    const std::string clicks =
        "function shouldResizeAdTo(){document.getElementById('ad').click();return '0';}"
        "function shouldOpen(){document.getElementById('ad').click();return '';}";
    HttpReply ad = reply("<a id='ad' href='" + server.url("/landing") +
                             "' style='display:block;width:160px;"
                             "height:53px;background:#ff00ff'>&nbsp;</a><script>" +
                             clicks + "</script>",
                         "text/html");
    ad.headers = {{"X-Openinbrowser", "true"}};
    server.on("/getAd.php5", ad);
    Recorder r;
    r.refresh = 15;
    auto view = banner(r, true);
    ASSERT_TRUE(waitFor([&] { return r.outcomes() > 0; }));
    advance(1);
    ASSERT_TRUE(pixelIs({80, 26}, 255, 0, 255));
    auto settle = [&](int seconds) {
        for (int i = 0; i < seconds * 4; ++i) {
            advance(0.25);
            screen->host.runUntilIdle();
        }
        auto& page = *view->htmlAdView()->showingWebView()->webView();
        ASSERT_TRUE(waitFor([&] { return page.stringByEvaluatingJavaScriptFromString("1") == "1"; }));
        screen->host.runUntilIdle();
    };
    settle(1);
    EXPECT_EQ(r.count("tapped"), 0) << "no touch yet";

    // A touch on the bare half; the height questions of the next seconds click the link.
    screen->host.tap({240, 26});
    settle(6);
    EXPECT_EQ(r.count("tapped"), 0) << "opened for the height question after a touch";
    EXPECT_TRUE(opened.empty());

    // Two refreshes later the ad is back in the web view that was touched; its question of
    // what to open clicks the link. (Each refresh waits for the one before to have shown.)
    for (int outcomes : {2, 3}) {
        ASSERT_TRUE(waitFor([&] {
            advance(0.5);
            return r.outcomes() >= outcomes;
        }));
    }
    settle(2);
    EXPECT_EQ(r.count("tapped"), 0) << "opened for the question after a load";
    EXPECT_TRUE(opened.empty());

    // A tap on the link opens it once, however often the questions click after it.
    screen->host.tap({80, 26});
    ASSERT_TRUE(waitFor([&] { return r.count("tapped") == 1; }));
    settle(3);
    EXPECT_EQ(r.count("tapped"), 1);
    EXPECT_EQ(opened, std::vector<std::string>{server.url("/landing")});

    // A touch on the bare half, and the page goes on to a second page of its own, whose
    // answers click its link: the touch stayed with the first page.
    server.on("/second-ad", ad);
    auto& page = *view->htmlAdView()->showingWebView()->webView();
    screen->host.tap({240, 26});
    page.stringByEvaluatingJavaScriptFromString("location.href = '" + server.url("/second-ad") + "';");
    ASSERT_TRUE(waitFor([&] { return !server.requestsFor("/second-ad").empty() && !page.isLoading(); }));
    settle(3);
    EXPECT_EQ(r.count("tapped"), 1) << "opened on the second page with the first page's touch";
    EXPECT_EQ(opened.size(), 1u);
    view->disableAdRefresh();
}

TEST_F(AmberHTMLAdTest, OnlyATapInTheOverlayHandsAMapToTheBrowserAndOnlyAMapsOwnHostIsOne) {
    // A landing page with a map link on top; its own script goes where the test puts in `next`.
    const std::string landing =
        "<html><body style='margin:0;background:#ffffff'><a id='map' href='http://maps.google.com/?q=tapped' "
        "style='display:block;height:100px;background:#ff00ff'>map</a><div style='height:200px'>bare</div><script>"
        "var next = []; setInterval(function() { if (!next.length) return;"
        "location.href = next.shift(); }, 20);</script></body></html>";
    server.on("/map-landing", reply(landing, "text/html"));
    server.on("/elsewhere", reply(landing, "text/html"));
    server.on("/getAd.php5",
              reply(adPage("#00ff00", server.url("/map-landing"), "function shouldShowModal(){return 'false';}"),
                    "text/html"));
    Recorder r;
    std::shared_ptr<AmberGenericAdView> view;
    auto overlay = tappedBannersOverlay(r, view);
    ASSERT_TRUE(overlay);
    // The overlay hears its page's finish (its spinner stops) and starts the close poll then;
    // this page has no shouldCloseOverlay(), so the poll's first tick, a second on, ends it.
    ASSERT_TRUE(waitFor([&] { return !overlay->spinner()->isAnimating(); }));
    EXPECT_TRUE(overlay->isClosePollRunning());
    advance(1);
    EXPECT_FALSE(overlay->isClosePollRunning());
    ui::WebView& page = *overlay->webView();
    const gfx::Point top = page.convertRectTo(page.bounds(), nullptr).origin;
    const gfx::Point mapLink(top.x + 160, top.y + 50), bare(top.x + 160, top.y + 200);
    // The page the engine shows, loaded whole, asked of the page itself: the server's seeing a
    // page's request comes before the engine's loading flag is up, and pixels of the page before
    // look the same.
    auto shown = [&] {
        return page.stringByEvaluatingJavaScriptFromString("location.href + ' ' + document.readyState");
    };
    auto shows = [&](const std::string& path) {
        return waitFor([&] { return !opened.empty() || shown() == server.url(path) + " complete"; });
    };
    auto state = [&] {
        return "shown: " + shown() + "; /map-landing asked " +
               std::to_string(server.requestsFor("/map-landing").size()) + ", /elsewhere " +
               std::to_string(server.requestsFor("/elsewhere").size()) + "; next: " +
               page.stringByEvaluatingJavaScriptFromString("typeof next == 'object' ? next.join() : 'none'");
    };
    ASSERT_TRUE(shows("/map-landing")) << state();
    ASSERT_TRUE(pixelIs(mapLink, 255, 0, 255));

    // A touch on the bare part; then the page's own script goes to a page of another host that
    // names the map's host in its query, and from there to the map itself (then on to a page
    // of its own, which tells that the map was decided).
    screen->host.tap(bare);
    auto goes = [&](const std::string& list, const std::string& last) {
        page.stringByEvaluatingJavaScriptFromString("next.push(" + list + ");");
        ASSERT_TRUE(shows(last)) << state();
        screen->host.runUntilIdle();
        EXPECT_TRUE(opened.empty()) << "handed to the browser: " << opened.size() << " " << opened[0];
        EXPECT_EQ(view->overlayView(), overlay) << "the overlay stays";
        EXPECT_EQ(r.count("leaving"), 0);
    };
    goes("'" + server.url("/elsewhere?x=maps.google.com") + "'", "/elsewhere?x=maps.google.com");
    if (HasFailure()) return;
    ASSERT_TRUE(pixelIs(mapLink, 255, 0, 255));
    goes("'http://maps.google.com/?q=script', '" + server.url("/elsewhere?n=2") + "'", "/elsewhere?n=2");
    if (HasFailure()) return;

    // The user's tap on the map link: handed to the browser once, and the overlay closes.
    ASSERT_TRUE(pixelIs(mapLink, 255, 0, 255));
    screen->host.tap(mapLink);
    ASSERT_TRUE(waitFor([&] { return !opened.empty(); })) << state();
    EXPECT_EQ(opened, std::vector<std::string>{"http://maps.google.com/?q=tapped"});
    EXPECT_EQ(r.count("leaving"), 1);
    EXPECT_FALSE(view->overlayView());
}

// An HTML strip's rotations as the rotation view makes them: each new banner loads while the
// one on show stays, in a process of its own, then the one before goes. The third banner's ad
// comes in the page of the first, which made no page of its own, and nothing of the first ad reaches it: not the
// navigation its script had under way, not its history.
TEST_F(AmberHTMLAdTest, AStripsNextBannerTakesOverThePageOfOneThatWentAndHearsNothingOfItsAd) {
    server.on("/late", reply("<html><body style='background:#ffff00'>late</body></html>", "text/html"));
    auto rotate = [&](Recorder& r, const std::string& colour, const std::string& functions) {
        server.on("/getAd.php5", reply(adPage(colour, server.url("/landing"), functions), "text/html"));
        auto view = banner(r, false);
        EXPECT_TRUE(waitFor([&] { return r.outcomes() > 0; }));
        return view;
    };
    auto pageOf = [](AmberGenericAdView& view) -> ui::WebView& {
        return *view.htmlAdView()->showingWebView()->webView();
    };
    Recorder r1, r2, r3;
    auto first = rotate(r1, "#ff0000",
                        "function leaveLater(){ setTimeout(function(){ location.href = '" + server.url("/late") +
                            "'; }, 150); return 'ok'; }");
    const std::uint64_t firstPage = pageOf(*first).pageID();
    auto second = rotate(r2, "#00ff00", "");
    EXPECT_NE(pageOf(*second).pageID(), firstPage);
    // The first banner goes with its page about to navigate.
    ASSERT_EQ(pageOf(*first).stringByEvaluatingJavaScriptFromString("leaveLater()"), "ok");
    first->removeFromSuperview();
    first.reset();
    // As in a strip, the first banner's page has gone by the time the rotation comes again.
    ASSERT_TRUE(waitFor([] { return ui::WebView::lastKeptPageReady(ui::kAdStripProcessGroup); }));

    auto third = rotate(r3, "#0000ff", "var done = false; setTimeout(function(){ done = true; }, 600);");
    ui::WebView& page = pageOf(*third);
    EXPECT_EQ(page.pageID(), firstPage);
    advance(1);  // the cross-fade
    EXPECT_TRUE(pixelIs({160, 26}, 0, 0, 255));
    // Later than the first page's navigation would have come.
    ASSERT_TRUE(waitFor([&] { return page.stringByEvaluatingJavaScriptFromString("String(done)") == "true"; }));
    advance(1);
    screen->host.runUntilIdle();
    EXPECT_TRUE(pixelIs({160, 26}, 0, 0, 255));
    EXPECT_TRUE(server.requestsFor("/late").empty());
    EXPECT_FALSE(page.canGoBack());
    EXPECT_EQ(r3.calls, std::vector<std::string>{"succeeded"});
    EXPECT_EQ(r2.calls, std::vector<std::string>{"succeeded"});
}

TEST_F(AmberHTMLAdTest, AnInterstitialsTapsOpenItsOverlayEachReplacingTheLastAndOnlyItsPageStopsTheRefresh) {
    Recorder r;
    auto view = std::static_pointer_cast<AmberGenericAdView>(
        AmberAdView::interstitialWithType(4, std::string("full"), &r, false));
    ASSERT_TRUE(view);
    view->setFrame(root->bounds());
    root->addSubview(view);
    view->enableAdRefresh();

    // The overlay's way (an image's tap-through, a page's own URL): the refresh goes on.
    view->showOverlayForOpenURL(fnd::URLRequest(*fnd::URL::parse(server.url("/landing"))), *view->jsonAdView());
    auto first = view->overlayView();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->superview(), root.get());
    EXPECT_TRUE(view->isTimerRunning());
    view->showOverlayForOpenURL(fnd::URLRequest(*fnd::URL::parse(server.url("/landing2"))), *view->jsonAdView());
    auto second = view->overlayView();
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_FALSE(first->superview());  // replaced, not left behind
    EXPECT_EQ(overlaysShown(), 1);
    EXPECT_TRUE(view->isTimerRunning());

    // A tapped link of its HTML page opens the overlay too; the page's tap stops the refresh.
    auto& html = *view->htmlAdView();
    html.webViewWasTapped(*html.showingWebView(), fnd::URLRequest(*fnd::URL::parse(server.url("/landing"))));
    EXPECT_EQ(r.count("tapped"), 1);
    auto third = std::dynamic_pointer_cast<AmberFullscreenOverlayView>(view->overlayView());
    ASSERT_TRUE(third);
    EXPECT_NE(third, second);
    EXPECT_FALSE(second->superview());
    EXPECT_EQ(overlaysShown(), 1);
    EXPECT_FALSE(view->isTimerRunning());

    third->closeButtonClicked();
    EXPECT_FALSE(view->overlayView());
    EXPECT_EQ(overlaysShown(), 0);
    EXPECT_EQ(r.count("dismissed"), 1);
    EXPECT_TRUE(view->isTimerRunning());
    view->disableAdRefresh();
}

TEST_F(AmberHTMLAdTest, AVideosCompletionPageIsItsURLElseItsHTMLAndTheRefreshWaitsForItsClose) {
    server.on("/done", reply("<html><body>done by url</body></html>", "text/html"));
    server.on("/clip.webm", reply("no such clip", "text/plain", 404));
    Recorder r;
    r.refresh = 15;
    auto view = std::static_pointer_cast<AmberGenericAdView>(
        AmberAdView::adWithFrame(gfx::Rect(0, 0, 320, 53), 1, std::string("video"), &r, false, false));
    root->addSubview(view);
    view->enableAdRefresh();
    struct Case {
        const char* name;
        std::string onCompletion;
        std::string shows;
    };
    const Case cases[] = {
        {"url and html: the url", R"({"url":")" + server.url("/done") + R"(","html":"<p>done by html</p>"})",
         "done by url"},
        {"html only", R"({"html":"<p>done by html</p>"})", "done by html"},
        {"a url that is none, and html", R"({"url":"","html":"<p>done by html</p>"})", "done by html"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string json = R"({"type":"video","video":{"id":"clip)" + std::to_string(++n) +
                                 R"(","content-url":")" + server.url("/clip.webm") +
                                 R"(","onCompletion":)" + c.onCompletion + "}}";
        view->jsonAdView()->loadWithAdContents(fnd::Data(json.begin(), json.end()));
        auto& video = *view->jsonAdView()->videoAdView();
        // Not cached: its download fails here, and the refresh runs again.
        ASSERT_TRUE(waitFor([&] { return video.cache() && !video.cache()->isDownloading(); }));
        ASSERT_TRUE(view->isTimerRunning());

        // The video ends with its completion page: shown in the overlay, the refresh stopped
        // until the overlay closes.
        video.showOnCompletionView();
        auto overlay = std::dynamic_pointer_cast<AmberFullscreenOverlayView>(view->overlayView());
        ASSERT_TRUE(overlay);
        EXPECT_EQ(overlay->videoAdView().get(), &video);
        EXPECT_FALSE(view->isTimerRunning());
        ASSERT_TRUE(waitFor([&] {
            return overlay->webView()->stringByEvaluatingJavaScriptFromString(
                       "document.body ? document.body.textContent : ''") == c.shows;
        }));
        advance(3);
        EXPECT_FALSE(view->isTimerRunning());
        overlay->closeButtonClicked();
        EXPECT_TRUE(view->isTimerRunning());
    }
    EXPECT_EQ(r.count("dismissed"), 3);
    view->disableAdRefresh();
}

}  // namespace
