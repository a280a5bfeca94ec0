#include <gtest/gtest.h>

#include "Mediator/AdView.h"
#include "Mediator/Coral/CoralDigest.h"
#include "Mediator/Coral/CoralView.h"
#include "Mediator/Indigo/IndigoBannerView.h"
#include "Mediator/MediatorCustomAdView.h"
#include "Mediator/MediatorServices.h"
#include "Mediator/MediatorWebBrowserController.h"
#include "MediationTestSupport.h"
#include "crypto/Crypto.h"
#include "gfx/Context.h"
#include "ui/Button.h"

using namespace korvane;
using namespace mediationtest;

namespace {

std::string pngBytes(int w, int h) {
    auto c = gfx::Context::createBitmap(w, h, 1, gfx::Origin::TopLeft);
    c->setFillColor(gfx::Color::rgba(0.9, 0.5, 0, 1));
    c->fillRect(gfx::Rect(0, 0, w, h));
    fnd::Data d = c->makeImage()->encodePNG();
    return std::string(d.begin(), d.end());
}

// A picture whose upper part is red and lower part blue, decoded as a house ad's PNG is.
gfx::ImagePtr topHeavyPicture(int w, int h) {
    auto c = gfx::Context::createBitmap(w, h, 1, gfx::Origin::TopLeft);
    c->setFillColor(gfx::Color::rgba(0, 0, 1, 1));
    c->fillRect(gfx::Rect(0, 0, w, h));
    c->setFillColor(gfx::Color::rgba(1, 0, 0, 1));
    c->fillRect(gfx::Rect(0, 0, w, h / 3.0));
    return gfx::Image::decode(c->makeImage()->encodePNG());
}

bool isRed(std::uint32_t argb) { return ((argb >> 16) & 0xff) > 200 && (argb & 0xff) < 60; }
bool isBlue(std::uint32_t argb) { return (argb & 0xff) > 200 && ((argb >> 16) & 0xff) < 60; }

struct TapCounter : MediatorCustomAdViewDelegate {
    void adTapped(MediatorCustomAdView&) override { ++taps; }
    int taps = 0;
};

struct IndigoHost : IndigoBannerViewDelegate {
    std::optional<std::string> publisherIdForIndigoBannerView(IndigoBannerView&) override { return id; }
    void indigoBannerViewDidLoadIndigoAd(IndigoBannerView&) override { events.push_back("loaded"); }
    void indigoBannerViewDidFailToReceiveAdWithError(IndigoBannerView&, const fnd::Error& e) override {
        events.push_back("failed:" + std::to_string(e.code) + ":" + e.localizedDescription());
    }
    std::optional<std::string> id = std::string("pub-1");
    std::vector<std::string> events;
};

class AdStripTest : public MediationTest {};

TEST_F(AdStripTest, IndigoImageAndTextBannersAndTheirFailures) {
    server.on("/banner.png", reply(200, pngBytes(300, 50), "image/png"));
    server.on("/page.html", reply(200, "<html><body>not an image</body></html>", "text/html"));
    const std::string image = server.url("/banner.png");
    const struct {
        const char* name;
        std::string xml;
        std::string event;
        int refresh;
    } cases[] = {
        {"image ad",
         "<ad type=\"imageAd\"><clickurl>http://127.0.0.1:1/c</clickurl><imageurl>" + image +
             "</imageurl><bannerwidth>300</bannerwidth><bannerheight>50</bannerheight><refresh>30</refresh></ad>",
         "loaded", 30},
        {"text ad", "<ad type=\"textAd\"><htmlString>&lt;b&gt;Hi&lt;/b&gt;</htmlString></ad>", "loaded", 0},
        {"error root", "<error>Publisher unknown</error>", "failed:0:Publisher unknown", 0},
        {"no inventory", "<ad type=\"noAd\"><refresh>30</refresh></ad>", "failed:2:No inventory for ad request", 30},
        {"unknown type", "<ad type=\"video\"/>", "failed:0:Unknown ad type 'video'", 0},
        {"HTML where an image is expected",
         "<ad type=\"imageAd\"><imageurl>" + server.url("/page.html") + "</imageurl></ad>",
         "failed:0:Error loading banner image", 0},
        {"not XML", "{\"ad\": 1}", "failed:0:Error parsing xml response from server", 0},
        {"truncated XML", "<ad type=\"imageAd\"><imageurl>", "failed:0:Error parsing xml response from server", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.on("/request.php", reply(200, c.xml, "text/xml"));
        IndigoHost indigoHost;
        auto banner = std::make_shared<IndigoBannerView>(gfx::Rect(0, 0, 320, 50));
        window->addSubview(banner);
        banner->setDelegate(&indigoHost);
        ASSERT_TRUE(runUntil([&] { return !indigoHost.events.empty(); }));
        EXPECT_EQ(indigoHost.events, std::vector<std::string>{c.event});
        EXPECT_EQ(banner->isRefreshTimerActive(), c.refresh > 0);
        if (c.event == "loaded") {
            EXPECT_EQ(banner->subviews().size(), 1u);
        }
        const auto request = server.requestsFor("/request.php").back();
        EXPECT_EQ(request.header("Accept"), "text/xml");
        EXPECT_EQ(request.target.rfind("/request.php?rt=iphone_app&u=Indigo%2F3.0.1%20%28", 0), 0u) << request.target;
        EXPECT_NE(request.target.find("&o=" + mediatorDeviceIdentifier() + "&v=3.0.1&m=live&s=pub-1&"), std::string::npos);
        banner->setDelegate(nullptr);
        banner->removeFromSuperview();
    }
    // Refusals before any request.
    IndigoHost noId;
    noId.id = std::string();
    auto banner = std::make_shared<IndigoBannerView>(gfx::Rect(0, 0, 320, 50));
    const size_t before = server.requestsFor("/request.php").size();
    banner->setDelegate(&noId);
    ASSERT_TRUE(banner->errorLabel());
    EXPECT_EQ(server.requestsFor("/request.php").size(), before);
}

TEST_F(AdStripTest, HouseAdPicturesAreDrawnUprightAndATapReachesTheDelegate) {
    TapCounter taps;
    // The banner picture centred (and cut: it is taller than the view); the icon in its box.
    auto banner = MediatorCustomAdView::make(&taps, "", std::nullopt, std::nullopt, MediatorCustomAdView::kBannerImage,
                                             1, 0, std::nullopt, std::nullopt);
    banner->setImage(topHeavyPicture(320, 60));
    auto icon = MediatorCustomAdView::make(&taps, "Text", std::nullopt, std::nullopt,
                                           MediatorCustomAdView::kIconWithText, 1, 0, gfx::Color::rgba(0, 0.5, 0, 1),
                                           gfx::Color::whiteColor());
    icon->setImage(topHeavyPicture(39, 39));
    banner->setFrame(gfx::Rect(0, 100, 320, 50));
    icon->setFrame(gfx::Rect(0, 200, 320, 50));
    window->addSubview(banner);
    window->addSubview(icon);
    // Banner: picture rows -5..55 on the view's rows 0..50; red is its top 20 rows.
    EXPECT_TRUE(isRed(host.pixelAt(gfx::Point(160, 102)))) << std::hex << host.pixelAt(gfx::Point(160, 102));
    EXPECT_TRUE(isBlue(host.pixelAt(gfx::Point(160, 147)))) << std::hex << host.pixelAt(gfx::Point(160, 147));
    // Icon: a 39-point box at (4, 5.5); red is its top 13 rows.
    EXPECT_TRUE(isRed(host.pixelAt(gfx::Point(23, 200 + 5.5 + 6)))) << std::hex << host.pixelAt(gfx::Point(23, 211));
    EXPECT_TRUE(isBlue(host.pixelAt(gfx::Point(23, 200 + 5.5 + 33)))) << std::hex << host.pixelAt(gfx::Point(23, 238));

    host.tap(gfx::Point(160, 125));
    host.runUntilIdle();
    EXPECT_EQ(taps.taps, 1);
    // A tap with no delegate does nothing.
    banner->setDelegate(nullptr);
    host.tap(gfx::Point(160, 125));
    host.runUntilIdle();
    EXPECT_EQ(taps.taps, 1);
}

TEST_F(AdStripTest, CoralQueryIsSignedAsTheRulesSay) {
    CoralView coral;
    const long long t = 1700000000;
    // By hand: xid is SHA-1 of the identifier, sgt SHA-1 of xid, the time and the salt.
    const std::string id = mediatorDeviceIdentifier();
    const std::string xid = crypto::hexString(crypto::sha1(id), false);
    const std::string sgt = crypto::hexString(crypto::sha1(xid + "1700000000" + "Rk7TzW2qLm9VbX4cNh6JsD3e"), false);
    EXPECT_EQ(coral.extendedURLmd5(t), "xid=" + xid + "&uti=1700000000&sgt=" + sgt);
    EXPECT_EQ(xid.size(), 40u);
    // Another second changes the time and the signature, not the identifier.
    const std::string later = coral.extendedURLmd5(t + 1);
    EXPECT_EQ(later.substr(0, 45), ("xid=" + xid + "&").substr(0, 45));
    EXPECT_EQ(later.find(sgt), std::string::npos);
    // The salt is a setting.
    Preferences::setString(Preferences::kCoralSigningSaltKey, "other");
    EXPECT_NE(coral.extendedURLmd5(t), "xid=" + xid + "&uti=1700000000&sgt=" + sgt);
}

struct CoralHost : CoralViewDelegate {
    std::vector<std::string> adKey() override { return key; }
    ui::ViewController* currentViewControllerForAd() override { return nullptr; }
    void requestAdSuccess() override { events.push_back("success"); }
    void requestAdFail() override { events.push_back("fail"); }
    std::vector<std::string> key;
    std::vector<std::string> events;
};

TEST_F(AdStripTest, CoralReportsOnceAndPingsItsInstallation) {
    CoralHost coralHost;
    coralHost.key = {"x", "y"};
    auto coral = std::make_shared<CoralView>();
    coral->coralDelegate(&coralHost);
    coral->start();
    EXPECT_EQ(coralHost.events, (std::vector<std::string>{"fail", "fail"})) << "a key of two parts fails twice";

    coralHost.events.clear();
    coralHost.key = {server.url("/apps/p.html"), "1040", "2210"};
    coral = std::make_shared<CoralView>();
    coral->coralDelegate(&coralHost);
    // The page is the key's address; the signed query comes with start().
    const auto url = coral->pageURL();
    ASSERT_TRUE(url);
    EXPECT_EQ(url->absoluteString().rfind(server.url("/apps/p.html?"), 0), 0u) << url->absoluteString();
    coral->pageFinishedWithTitle("Banner");
    coral->pageFinishedWithTitle("Banner");
    EXPECT_EQ(coralHost.events, std::vector<std::string>{"success"});
    ASSERT_TRUE(runUntil([&] { return !server.requestsFor("/www/delivery/safe/ai.php").empty(); }));
    const std::string ping = server.requestsFor("/www/delivery/safe/ai.php")[0].target;
    EXPECT_NE(ping.find("?sdk_version=3.2&site_id=1040&zone_id=2210&lang="), std::string::npos) << ping;
    EXPECT_NE(ping.find("&device_id=" + coral::md5String(mediatorDeviceIdentifier()) + "&os_type="), std::string::npos);
    coral->pageFinishedWithTitle("404 Not Found");
    EXPECT_EQ(coralHost.events.back(), "fail");
    // Going to the background sends the termination ping without waiting for it.
    coral->appDidEnterBackground();
    EXPECT_FALSE(coral->isVisible());
    ASSERT_TRUE(runUntil([&] { return !server.requestsFor("/www/delivery/safe/at.php").empty(); }));
}

TEST_F(AdStripTest, StripSizesPlacesShowsAndHides) {
    for (auto [type, height] : {std::pair{3, 250.0}, {2, 66.0}, {0, 60.0}, {1, 60.0}, {4, 60.0}, {-1, 60.0}})
        EXPECT_EQ(AdView::adViewMaxHeightForType(type), height) << type;

    // Without the rotation view (mask 0) nothing is fetched.
    auto strip = AdView::make(AdView::kPhoneStrip, 0, nullptr, nullptr);
    EXPECT_EQ(strip->frame(), gfx::Rect(0, 0, 0, 0));
    EXPECT_EQ(strip->adViewMaxHeight(), 60);
    auto parent = std::make_shared<ui::View>(gfx::Rect(0, 0, 320, 480));
    parent->addSubview(strip);
    strip->setContentMode(ui::ContentMode::BottomRight);
    strip->setFrame(gfx::Rect(0, 400, 320, 60));
    strip->layoutWithSize(gfx::Size(300, 50), false);
    EXPECT_EQ(strip->frame(), gfx::Rect(20, 410, 300, 50)) << "the bottom-right corner stays";
    strip->setContentMode(ui::ContentMode::ScaleToFill);
    strip->layoutWithSize(gfx::Size(300, 50), false);
    EXPECT_EQ(strip->frame(), gfx::Rect(0, 0, 300, 50));
    strip->setFrame(gfx::Rect(0, 0, 0, 50));
    strip->setContentMode(ui::ContentMode::BottomRight);
    EXPECT_EQ(strip->layoutRect(gfx::Rect(0, 0, 320, 50)).origin.x, 0);

    strip->setFrame(gfx::Rect(0, 0, 320, 50));
    strip->hideAds();
    EXPECT_TRUE(strip->isHidden());
    strip->showAdsWithAnimated(true);
    host.settle();
    EXPECT_FALSE(strip->isHidden());
    EXPECT_EQ(strip->frame().origin.y, 430) << "superview height minus the strip's";
    strip->hideAds();
    strip->showAdsAfterDelay(2.0);
    strip->cancelPreviousRequests();
    host.advance(3);
    EXPECT_TRUE(strip->isHidden()) << "the cancelled show does not come";
    EXPECT_EQ(server.requests().size(), 0u);
}

TEST_F(AdStripTest, CustomEventsSwapInCoralOrIndigoOrRollOver) {
    serveConfig(config("\"transition\": 0, \"refresh_interval\": 0",
                       ration(17, "e", 100, 1, "Indigo|;|customIndigo") + "," + ration(101, "a", 0, 2)));
    server.on("/request.php", reply(200, "<ad type=\"noAd\"/>", "text/xml"));
    auto strip = AdView::make(AdView::kPhoneStrip, AdView::kMediator, nullptr, nullptr);
    window->addSubview(strip);
    // The Indigo banner comes; it has no ad, so the rotation rolls over to the next network.
    ASSERT_TRUE(runUntil([&] { return Script::shared().requests[101] == 1; }));
    ASSERT_TRUE(runUntil([&] { return strip->currentAdNetwork() == AdView::kMediator; }));
    EXPECT_FALSE(strip->indigoView()) << "the rotation's banner releases Indigo";
    EXPECT_EQ(server.requestsFor("/request.php").size(), 1u);
    // Coral is not in the mask: its event rolls over at once.
    EXPECT_TRUE(strip->mediatorCustomEvent("customCoral", *strip->mediatorView()));
    EXPECT_FALSE(strip->coralView());
}

TEST_F(AdStripTest, AdBrowserToolbarFollowsTheLoad) {
    MediatorWebBrowserController browser;
    browser.view();
    ASSERT_TRUE(browser.toolBar);
    ASSERT_EQ(browser.toolBar->items().size(), 10u);
    browser.viewWillAppear(false);
    auto has = [&](const std::shared_ptr<ui::BarButtonItem>& item) {
        const auto& items = browser.toolBar->items();
        return std::find(items.begin(), items.end(), item) != items.end();
    };
    EXPECT_TRUE(has(browser.reloadButton));
    EXPECT_FALSE(has(browser.stopButton));
    browser.webViewDidStartLoad(*browser.webView);
    EXPECT_FALSE(has(browser.reloadButton));
    EXPECT_TRUE(has(browser.stopButton));
    EXPECT_FALSE(browser.reloadButton->isEnabled());
    EXPECT_FALSE(browser.backButton->isEnabled());
    browser.webViewDidFailLoadWithError(*browser.webView, fnd::Error("x", 1));
    EXPECT_TRUE(has(browser.reloadButton));
    EXPECT_TRUE(browser.reloadButton->isEnabled());
    EXPECT_FALSE(browser.stopButton->isEnabled());
    EXPECT_FALSE(ui::Application::shared().isNetworkActivityIndicatorVisible());
    // Only web pages load inside; other schemes are refused.
    EXPECT_TRUE(browser.webViewShouldStartLoadWithRequest(*browser.webView, fnd::URLRequest(*fnd::URL::parse("https://a.b/")),
                                                          ui::WebViewNavigationType::LinkClicked));
    EXPECT_FALSE(browser.webViewShouldStartLoadWithRequest(*browser.webView, fnd::URLRequest(*fnd::URL::parse("tel:123")),
                                                           ui::WebViewNavigationType::LinkClicked));
}

}  // namespace
