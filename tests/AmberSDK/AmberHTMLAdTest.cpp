// HTML ads and the overlays, with the real web engine against the local fake ad server. Web
// engines are slow to start: each test walks a whole story with one banner.
#include <gtest/gtest.h>

#include "AmberFullscreenOverlayView.h"
#include "AmberGenericAdView.h"
#include "AmberHTMLAdView.h"
#include "AmberJSONAdView.h"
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

std::string snapshotPath(const std::string& name) {
    std::filesystem::create_directories(kvtest::binaryDir() / "amber-snapshots");
    return (kvtest::binaryDir() / "amber-snapshots" / (name + ".png")).string();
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
    double scriptTimeout_ = 3;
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
    EXPECT_TRUE(screen->host.writeSnapshot(snapshotPath("modal-overlay")));

    // The page says "false" a few times, then "true": the overlay closes at the next tick.
    advance(3);
    EXPECT_TRUE(view->overlayView());
    page.stringByEvaluatingJavaScriptFromString("closeMe = true");
    advance(1);
    EXPECT_FALSE(view->overlayView());
    EXPECT_EQ(r.count("dismissed"), 1);
    EXPECT_TRUE(view->isTimerRunning());
    EXPECT_FALSE(modal->listensToAccelerometer());
    view->disableAdRefresh();
}

TEST_F(AmberHTMLAdTest, FullScreenOverlaySlidesOrFlipsInAndItsBarFollowsThePage) {
    // The ad asks for a full-screen overlay that flips in.
    server.on("/getAd.php5", reply(adPage("#00ff00", server.url("/landing"),
                                          "function overlayTransition(){return 'FlipLeft';}"
                                          "function shouldShowModal(){return 'false';}"),
                                   "text/html"));
    Recorder r;
    auto view = banner(r, false);
    ASSERT_TRUE(waitFor([&] { return r.outcomes() > 0; }));
    advance(1);
    ASSERT_TRUE(pixelIs({160, 26}, 0, 255, 0));
    screen->host.tap({160, 26});
    ASSERT_TRUE(waitFor([&] { return view->overlayView() != nullptr; }));
    auto overlay = std::dynamic_pointer_cast<AmberFullscreenOverlayView>(view->overlayView());
    ASSERT_TRUE(overlay);
    EXPECT_EQ(overlay->transition(), "FlipLeft");
    // A flip does not slide: the overlay is in place at once, in the application's root view.
    EXPECT_EQ(overlay->frame(), screen->window->bounds());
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
    EXPECT_TRUE(screen->host.writeSnapshot(snapshotPath("fullscreen-overlay")));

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
    EXPECT_EQ(overlay->frame().origin.y, 0);
    overlay->closeButtonClicked();
    EXPECT_FALSE(view->overlayView());
}

}  // namespace
