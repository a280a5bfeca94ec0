/*
 * Exercises the strip's ad network views against the fixture's local HTTP server, window and
 * headless host. Indigo banners turn XML ad answers into one load or failure event for their
 * delegate. House ads draw their pictures upright and forward taps. Coral signs its query, reports
 * its page once and pings its installation. AdView sizes, places, shows and hides strips and swaps
 * custom events in or rolls them over. AdPageTest adds a root presenter and captures every URL
 * handed to the system in `opened`, so that the web-engine tests can tell what left the app apart
 * from what loaded inside. IndigoTapTest builds on AdPageTest to check what an image ad's tap
 * does.
 */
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
#include "ui/Application.h"
#include "ui/Button.h"
#include "ui/NavigationBar.h"
#include "ui/WebView.h"
#include "Mediator/Coral/BrowserViewController.h"

using namespace korvane;
using namespace mediationtest;

namespace {

// Fills a w×h bitmap with a single orange colour and returns its PNG encoding as a string, ready
// to be served as an image reply.
std::string pngBytes(int w, int h) {
    auto c = gfx::Context::createBitmap(w, h, 1, gfx::Origin::TopLeft);
    c->setFillColor(gfx::Color::rgba(0.9, 0.5, 0, 1));
    c->fillRect(gfx::Rect(0, 0, w, h));
    fnd::Data d = c->makeImage()->encodePNG();
    return std::string(d.begin(), d.end());
}

// A picture whose upper part is red and lower part blue, decoded as a house ad's PNG is.
gfx::ImagePtr topHeavyPicture(int w, int h) {
    // Blue is painted first and red over the top third. With h = 60, red covers rows 0 to 20; with
    // h = 39, rows 0 to 13. TopLeft origin makes row 0 the top, so a flipped drawing would put the
    // red at the bottom.
    auto c = gfx::Context::createBitmap(w, h, 1, gfx::Origin::TopLeft);
    c->setFillColor(gfx::Color::rgba(0, 0, 1, 1));
    c->fillRect(gfx::Rect(0, 0, w, h));
    c->setFillColor(gfx::Color::rgba(1, 0, 0, 1));
    c->fillRect(gfx::Rect(0, 0, w, h / 3.0));
    return gfx::Image::decode(c->makeImage()->encodePNG());
}

// Only the red byte (bits 16 to 23) and the blue byte (the low byte) are compared; green is
// ignored. So isRed needs red above 200 and blue under 60, and isBlue the reverse.
bool isRed(std::uint32_t argb) { return ((argb >> 16) & 0xff) > 200 && (argb & 0xff) < 60; }
bool isBlue(std::uint32_t argb) { return (argb & 0xff) > 200 && ((argb >> 16) & 0xff) < 60; }

// Counts adTapped calls so that the tests can check how many taps reached the delegate.
struct TapCounter : MediatorCustomAdViewDelegate {
    void adTapped(MediatorCustomAdView&) override { ++taps; }
    int taps = 0;
};

// Records each delegate callback, in order, as a short string in events. id is the publisher id
// returned to the banner and shows up as s=pub-1 in the request. mayBegin is returned as is; the
// cases that leave it empty still see the action go ahead.
struct IndigoHost : IndigoBannerViewDelegate {
    std::optional<std::string> publisherIdForIndigoBannerView(IndigoBannerView&) override { return id; }
    std::optional<bool> indigoBannerViewActionShouldBegin(IndigoBannerView&, bool leaves) override {
        events.push_back(leaves ? "begin:leaves" : "begin:stays");
        return mayBegin;
    }
    std::optional<bool> mayBegin;
    void indigoBannerViewDidLoadIndigoAd(IndigoBannerView&) override { events.push_back("loaded"); }
    // A failure is recorded as "failed:<code>:<description>", so the no-inventory case expects
    // error code 2 and the others code 0.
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
    // Each case gives the XML the server answers with, the single event it must cause, and the
    // refresh value. A positive refresh must leave the refresh timer running, even after the
    // no-inventory failure.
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
        // The handler is replaced for each case. A banner placed in the window sends its request
        // once it is given a delegate, and the loop waits for that.
        server.on("/request.php", reply(200, c.xml, "text/xml"));
        IndigoHost indigoHost;
        auto banner = std::make_shared<IndigoBannerView>(gfx::Rect(0, 0, 320, 50));
        window->addSubview(banner);
        banner->setDelegate(&indigoHost);
        // Waiting ends at the first event; the check after it also requires that no second event
        // came.
        ASSERT_TRUE(runUntil([&] { return !indigoHost.events.empty(); }));
        EXPECT_EQ(indigoHost.events, std::vector<std::string>{c.event});
        EXPECT_EQ(banner->isRefreshTimerActive(), c.refresh > 0);
        if (c.event == "loaded") {
            // A loaded image or text ad leaves exactly one subview in the banner.
            EXPECT_EQ(banner->subviews().size(), 1u);
        }
        const auto request = server.requestsFor("/request.php").back();
        EXPECT_EQ(request.header("Accept"), "text/xml");
        // The target must begin with rt=iphone_app and the u field. %2F, %20 and %28 are the
        // percent-encoded '/', space and '('.
        EXPECT_EQ(request.target.rfind("/request.php?rt=iphone_app&u=Indigo%2F3.0.1%20%28", 0), 0u) << request.target;
        // Device identifier, version, live mode and publisher id must follow one another in this
        // order.
        EXPECT_NE(request.target.find("&o=" + mediatorDeviceIdentifier() + "&v=3.0.1&m=live&s=pub-1&"), std::string::npos);
        // The delegate is cleared so that the banner keeps no pointer to indigoHost, which goes
        // out of scope at the end of the iteration.
        banner->setDelegate(nullptr);
        banner->removeFromSuperview();
    }
    // Refusals before any request.
    IndigoHost noId;
    // An empty publisher id: setDelegate must put up the error label and send no request, so the
    // request count stays the same.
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
    // Both frames are given in window coordinates, so pixelAt and tap below read points at y 100
    // to 150 for the banner and y 200 to 250 for the icon.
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

    // (160, 125) lies inside the banner's frame, so the tap goes to the banner's delegate and not
    // to the icon's.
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
    // A fixed time makes the expected query string reproducible.
    const long long t = 1700000000;
    // By hand: xid is SHA-1 of the identifier, sgt SHA-1 of xid, the time and the salt.
    const std::string id = mediatorDeviceIdentifier();
    const std::string xid = crypto::hexString(crypto::sha1(id), false);
    const std::string sgt = crypto::hexString(crypto::sha1(xid + "1700000000" + "Rk7TzW2qLm9VbX4cNh6JsD3e"), false);
    EXPECT_EQ(coral.extendedURLmd5(t), "xid=" + xid + "&uti=1700000000&sgt=" + sgt);
    // 40 hex characters are the 20 bytes of a SHA-1 digest.
    EXPECT_EQ(xid.size(), 40u);
    // Another second changes the time and the signature, not the identifier.
    const std::string later = coral.extendedURLmd5(t + 1);
    // "xid=" is 4 characters, the digest 40 and "&" one, so the first 45 characters are the
    // identifier part, unchanged from one second to the next.
    EXPECT_EQ(later.substr(0, 45), ("xid=" + xid + "&").substr(0, 45));
    // The old signature must not appear anywhere in the later string.
    EXPECT_EQ(later.find(sgt), std::string::npos);
    // The salt is a setting.
    Preferences::setString(Preferences::kCoralSigningSaltKey, "other");
    // Changing the preference changes the result, so the salt is read from Preferences on each
    // call.
    EXPECT_NE(coral.extendedURLmd5(t), "xid=" + xid + "&uti=1700000000&sgt=" + sgt);
}

// Gives Coral its key, offers no presenting controller and records each success or failure in
// order.
struct CoralHost : CoralViewDelegate {
    std::vector<std::string> adKey() override { return key; }
    ui::ViewController* currentViewControllerForAd() override { return nullptr; }
    void requestAdSuccess(CoralView&) override { events.push_back("success"); }
    void requestAdFail(CoralView&) override { events.push_back("fail"); }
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
    // Three parts: the page address, then the two numbers that the ping must carry as site_id and
    // zone_id.
    coralHost.key = {server.url("/apps/p.html"), "1040", "2210"};
    coral = std::make_shared<CoralView>();
    coral->coralDelegate(&coralHost);
    // The page is the key's address; the signed query comes with start().
    const auto url = coral->pageURL();
    ASSERT_TRUE(url);
    EXPECT_EQ(url->absoluteString().rfind(server.url("/apps/p.html?"), 0), 0u) << url->absoluteString();
    coral->pageFinishedWithTitle("Banner");
    // The same title twice must still give only one success: Coral reports once per load.
    coral->pageFinishedWithTitle("Banner");
    EXPECT_EQ(coralHost.events, std::vector<std::string>{"success"});
    ASSERT_TRUE(runUntil([&] { return !server.requestsFor("/www/delivery/safe/ai.php").empty(); }));
    const std::string ping = server.requestsFor("/www/delivery/safe/ai.php")[0].target;
    EXPECT_NE(ping.find("?sdk_version=3.2&site_id=1040&zone_id=2210&lang="), std::string::npos) << ping;
    // device_id is the MD5 string of the identifier, unlike xid, which the previous test builds
    // from SHA-1.
    EXPECT_NE(ping.find("&device_id=" + coral::md5String(mediatorDeviceIdentifier()) + "&os_type="), std::string::npos);
    // A "404 Not Found" title is taken as a failed page and reported after the earlier success.
    coral->pageFinishedWithTitle("404 Not Found");
    EXPECT_EQ(coralHost.events.back(), "fail");
    // Going to the background sends the termination ping without waiting for it.
    coral->appDidEnterBackground();
    EXPECT_FALSE(coral->isVisible());
    // The termination ping must still reach the server after the view has gone invisible.
    ASSERT_TRUE(runUntil([&] { return !server.requestsFor("/www/delivery/safe/at.php").empty(); }));
}

// Banners with the real web engine, in the view of the window's root controller, which presents
// their browsers.
struct CoralPresentingHost : CoralViewDelegate {
    std::vector<std::string> adKey() override { return key; }
    // Returning the root controller lets Coral present its in-ad browser modally over it.
    ui::ViewController* currentViewControllerForAd() override { return presenter; }
    std::vector<std::string> key;
    ui::ViewController* presenter = nullptr;
};

class AdPageTest : public AdStripTest {
protected:
    void SetUp() override {
        std::string why;
        // The skip comes before the base SetUp, so a skipped test never gets a presenter, and
        // TearDown returns early on that.
        if (!ui::WebView::isEngineAvailable(&why)) GTEST_SKIP() << "no web engine here: " << why;
        AdStripTest::SetUp();
        // Only links naming the image server reload the banner; the pages come from the ad server.
        Preferences::setString(Preferences::kCoralImageServerURLKey, "http://images.invalid");
        // Every URL the app hands to the system is recorded and reported as opened, so the tests
        // see what would leave the app.
        ui::Application::shared().setOpenURLHandler([this](const std::string& url) {
            opened.push_back(url);
            return true;
        });
        presenter = std::make_shared<ui::ViewController>();
        window->setRootViewController(presenter.get());
        coralHost.presenter = presenter.get();
    }
    void TearDown() override {
        // No presenter means SetUp was skipped: there is nothing to undo, and the base TearDown is
        // not called either.
        if (!presenter) return;
        ui::Application::shared().setOpenURLHandler({});
        // A modal browser is dismissed without animation, and one second is then let pass so that
        // the dismissal completes before the views go.
        if (presenter->modalViewController()) presenter->dismissModalViewController(false);
        host.advance(1);
        if (coral) coral->coralDelegate(nullptr);
        coral.reset();
        // The root controller is cleared before the base fixture tears the window down.
        window->setRootViewController(nullptr);
        AdStripTest::TearDown();
    }
    // Shows the banner page at `path` and waits until it has been drawn.
    void showBanner(const std::string& path) {
        coralHost.key = {server.url(path), "1040", "2210"};
        coral = std::make_shared<CoralView>();
        coral->coralDelegate(&coralHost);
        coral->start();
        // The frame is set after start. The wait then lasts until the ad has loaded and the web
        // view has drawn at least one frame, so that taps land on drawn content.
        coral->setFrame(gfx::Rect(0, 0, 320, 50));
        presenter->view()->addSubview(coral->view());
        ASSERT_TRUE(runUntil([&] { return coral->adLoaded() && coral->webView()->framesReceived() > 0; }));
    }
    // Runs scripts in a page and waits until the page has answered after them.
    void runScripts(ui::WebView& page, const std::vector<std::string>& scripts) {
        for (const auto& s : scripts) page.stringByEvaluatingJavaScriptFromString(s);
        // The page answers "1" only once it has run the scripts before it; runUntilIdle then
        // drains the host work those scripts queued.
        ASSERT_TRUE(runUntil([&] { return page.stringByEvaluatingJavaScriptFromString("1") == "1"; }));
        host.runUntilIdle();
    }

    CoralPresentingHost coralHost;
    std::shared_ptr<ui::ViewController> presenter;
    std::shared_ptr<CoralView> coral;
    std::vector<std::string> opened;
};

TEST_F(AdPageTest, TheBannerOpensNothingUntouchedAndEachTapOpensOneThing) {
    const std::string click = server.url("/www/delivery/ck.php?oaparams=2__bannerid=7");
    const std::string store = "http://itunes.example/app/1";
    // The left half (x 0 to 160) is the green click link, the right half (x 160 to 320) the blue
    // store link.
    server.on("/coral/ad.html",
              reply(200,
                    "<html><head><title>Banner</title></head><body style='margin:0'>"
                    "<a id='click' href='" + click + "' style='position:absolute;left:0;top:0;width:160px;height:50px;"
                    "background:#00ff00'></a><a id='store' href='" + store + "' style='position:absolute;left:160px;"
                    "top:0;width:160px;height:50px;background:#0000ff'></a></body></html>",
                    "text/html"));
    server.on("/www/delivery/ck.php", reply(200, "<html><head><title>Landing</title></head></html>", "text/html"));
    showBanner("/coral/ad.html");
    ui::WebView& page = *coral->webView();

    // The page's own clicks and address changes open neither the in-ad browser nor the system.
    runScripts(page, {"document.getElementById('click').click()", "document.getElementById('store').click()",
                      "location.href = '" + store + "'"});
    EXPECT_TRUE(opened.empty());
    EXPECT_FALSE(coral->browserController());
    EXPECT_FALSE(presenter->modalViewController());

    // A tap on the store half hands exactly that link to the system (anything the scripts had
    // started would have been decided before it).
    host.tap({240, 25});
    ASSERT_TRUE(runUntil([&] { return !opened.empty(); }));
    EXPECT_EQ(opened, std::vector<std::string>{store});
    EXPECT_FALSE(coral->browserController());
    // After the tap has been used, further scripted clicks must still open nothing more.
    runScripts(page, {"document.getElementById('store').click()", "document.getElementById('click').click()"});
    EXPECT_EQ(opened.size(), 1u) << "one touch opens one thing";
    EXPECT_FALSE(coral->browserController());

    // A tap on the click half presents the in-ad browser at the click address with the signed query.
    host.tap({80, 25});
    ASSERT_TRUE(runUntil([&] { return coral->browserController() != nullptr; }));
    EXPECT_EQ(presenter->modalViewController(), coral->browserController().get());
    const std::string prefix = server.url("/www/delivery/ck.php?");
    const std::string shown = coral->browserController()->url()->absoluteString();
    // The signed query from extendedURL is placed before the link's own oaparams, right after the
    // click path.
    EXPECT_EQ(shown, prefix + coral->extendedURL() + "&oaparams=2__bannerid=7");
    EXPECT_EQ(shown.find(prefix + "v=3.2&retina="), 0u) << shown;
    EXPECT_EQ(opened.size(), 1u);
}

TEST_F(AdPageTest, TheInAdBrowserFollowsItsPagesLeavesOnlyOnATouchAndClosesBackToTheBanner) {
    const std::string store = "http://itunes.example/app/2";
    server.on("/coral/ad.html",
              reply(200, "<html><head><title>Banner</title></head><body style='margin:0'><a href='" +
                             server.url("/www/delivery/ck.php?oaparams=9") +
                             "' style='display:block;width:320px;height:50px;background:#00ff00'></a></body></html>",
                    "text/html"));
    // The landing page tries to leave by itself as soon as it has loaded.
    server.on("/www/delivery/ck.php",
              reply(200, "<html><head><title>Landing</title></head><body style='margin:0'>"
                         "<a id='next' href='/coral/next' style='display:block;height:100px;background:#ff0000'></a>"
                         "<a id='store' href='" + store + "' style='display:block;height:100px;background:#0000ff'></a>"
                         "<script>location.href = 'http://itunes.example/by-itself';</script></body></html>",
                    "text/html"));
    server.on("/coral/next", reply(200, "<html><head><title>Next</title></head></html>", "text/html"));
    showBanner("/coral/ad.html");
    // A single link covers the whole 320×50 banner, so a tap at its centre follows it.
    host.tap({160, 25});
    ASSERT_TRUE(runUntil([&] { return coral->browserController() != nullptr; }));
    auto browser = coral->browserController();
    // The landing page's own script tries to leave as soon as it loads; opened must still be empty
    // once it has shown.
    ASSERT_TRUE(runUntil([&] { return browser->item() && browser->item()->title() == "Landing"; }));
    ui::WebView& page = *browser->webView();
    ASSERT_TRUE(runUntil([&] { return page.framesReceived() > 0; }));
    EXPECT_FALSE(browser->backButton()->isEnabled()) << "nothing to go back to on the first page";

    // The page's own store links open nothing; the user's tap on one leaves the application.
    runScripts(page, {"document.getElementById('store').click()"});
    EXPECT_TRUE(opened.empty());
    auto tapAt = [&](ui::View& v, gfx::Point p) { host.tap(v.convertPointTo(p, window.get())); };
    // The two links are 100 points tall each, so y 150 is on the store link and y 50, further
    // down, on the next link.
    tapAt(page, {160, 150});
    ASSERT_TRUE(runUntil([&] { return !opened.empty(); }));
    EXPECT_EQ(opened, std::vector<std::string>{store});
    EXPECT_EQ(browser->item()->title(), "Landing") << "the store link does not load inside";

    // A second page: its title shows and Back is enabled; Back returns to the landing page.
    tapAt(page, {160, 50});
    ASSERT_TRUE(runUntil([&] { return browser->item()->title() == "Next"; }));
    EXPECT_TRUE(browser->backButton()->isEnabled());
    // The navigation bar is taken to be the browser view's first subview, with Back as its left
    // view and Done as its right view.
    auto* bar = dynamic_cast<ui::NavigationBar*>(browser->view()->subviews().front().get());
    ASSERT_TRUE(bar && bar->leftView() && bar->rightView());
    tapAt(*bar->leftView(), {bar->leftView()->bounds().midX(), bar->leftView()->bounds().midY()});
    ASSERT_TRUE(runUntil([&] { return browser->item()->title() == "Landing"; }));
    EXPECT_EQ(opened.size(), 1u);

    // Done closes the browser and the banner reloads with a fresh query.
    const size_t pageLoads = server.requestsFor("/coral/ad.html").size();
    tapAt(*bar->rightView(), {bar->rightView()->bounds().midX(), bar->rightView()->bounds().midY()});
    host.advance(1);  // the animated dismissal
    EXPECT_FALSE(presenter->modalViewController());
    EXPECT_FALSE(coral->browserController());
    ASSERT_TRUE(runUntil([&] { return server.requestsFor("/coral/ad.html").size() == pageLoads + 1 && coral->adLoaded(); }));
    // The reloaded banner keeps the 320×50 frame it was given.
    EXPECT_EQ(coral->view()->frame(), gfx::Rect(0, 0, 320, 50));
    EXPECT_EQ(opened.size(), 1u);
}

// An Indigo image ad whose button is tapped: the click leaves, checks its redirects or opens the
// browser at once, as the answer says.
class IndigoTapTest : public AdPageTest {
protected:
    // Serves a PNG and an imageAd answer carrying the given click fields and a refresh of 30, adds
    // the banner to the presenter's view and waits for its load. The events are then cleared, so
    // each case sees only what its tap causes.
    std::shared_ptr<IndigoBannerView> showImageAd(const std::string& clickFields) {
        server.on("/banner.png", reply(200, pngBytes(320, 50), "image/png"));
        server.on("/request.php", reply(200, "<ad type=\"imageAd\">" + clickFields + "<imageurl>" +
                                                 server.url("/banner.png") +
                                                 "</imageurl><bannerwidth>320</bannerwidth><bannerheight>50"
                                                 "</bannerheight><refresh>30</refresh></ad>",
                                             "text/xml"));
        auto banner = std::make_shared<IndigoBannerView>(gfx::Rect(0, 0, 320, 50));
        presenter->view()->addSubview(banner);
        banner->setDelegate(&indigoHost);
        EXPECT_TRUE(runUntil([&] { return !indigoHost.events.empty(); }));
        EXPECT_EQ(indigoHost.events, std::vector<std::string>{"loaded"});
        indigoHost.events.clear();
        return banner;
    }
    // Dismisses any browser without animation, lets a second pass, then detaches indigoHost before
    // the banner is removed.
    void closeBanner(const std::shared_ptr<IndigoBannerView>& banner) {
        if (presenter->modalViewController()) presenter->dismissModalViewController(false);
        host.advance(1);
        banner->setDelegate(nullptr);
        banner->removeFromSuperview();
    }
    IndigoHost indigoHost;
};

TEST_F(IndigoTapTest, ATapLeavesChecksRedirectsOrOpensTheBrowserAsTheAnswerSays) {
    const std::string store = "http://itunes.apple.com/app/id1";
    server.redirect("/to-store", store);
    server.redirect("/to-landing", server.url("/landing"));
    server.on("/landing", reply(200, "<html><head><title>Landing</title></head></html>", "text/html"));
    server.on("/plain", reply(200, "<html><head><title>Plain</title></head></html>", "text/html"));
    // Without clicktype the delegate is asked with leaves = true; with inapp it is asked with
    // leaves = false. A link on the store host, direct or reached by redirect, is handed to the
    // system even in the app.
    const struct {
        const char* name;
        std::string fields;
        std::optional<bool> mayBegin;
        std::vector<std::string> opened;         // handed to the system
        std::optional<std::string> browserURL;   // "" for a browser showing fetched data
        std::vector<std::string> asked;          // what the delegate was asked
    } cases[] = {
        {"leaves the application", "<clickurl>" + server.url("/to-landing") + "</clickurl>", std::nullopt,
         {server.url("/to-landing")}, std::nullopt, {"begin:leaves"}},
        {"the host says no", "<clicktype>inapp</clicktype><clickurl>" + server.url("/to-landing") + "</clickurl>", false,
         {}, std::nullopt, {"begin:stays"}},
        {"a store link leaves even in the app", "<clicktype>inapp</clicktype><clickurl>" + store + "</clickurl>",
         std::nullopt, {store}, std::nullopt, {"begin:stays"}},
        {"a redirect to the store leaves", "<clicktype>inapp</clicktype><clickurl>" + server.url("/to-store") +
         "</clickurl>", std::nullopt, {store}, std::nullopt, {"begin:stays"}},
        {"a redirect to a page opens it", "<clicktype>inapp</clicktype><clickurl>" + server.url("/to-landing") +
         "</clickurl>", std::nullopt, {}, server.url("/landing"), {"begin:stays"}},
        {"a page without redirect is shown as fetched", "<clicktype>inapp</clicktype><clickurl>" +
         server.url("/plain") + "</clickurl>", std::nullopt, {}, std::string(), {"begin:stays"}},
        {"no preflight", "<clicktype>inapp</clicktype><skippreflight>yes</skippreflight><clickurl>" +
         server.url("/to-landing") + "</clickurl>", true, {}, server.url("/landing"), {"begin:stays"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        opened.clear();
        indigoHost.events.clear();
        indigoHost.mayBegin = c.mayBegin;
        auto banner = showImageAd(c.fields);
        // The timer runs before the tap, so the later checks show the browser pausing it and its
        // close resuming it.
        ASSERT_TRUE(banner->isRefreshTimerActive());
        host.tap({160, 25});
        // Waiting only happens when something is expected to leave the app.
        if (!c.opened.empty()) { ASSERT_TRUE(runUntil([&] { return opened.size() == c.opened.size(); })); }
        if (c.browserURL) {
            ASSERT_TRUE(runUntil([&] { return banner->browser() != nullptr; }));
            EXPECT_EQ(presenter->modalViewController(), banner->browser().get());
            EXPECT_TRUE(banner->isBannerViewActionInProgress());
            EXPECT_FALSE(banner->isRefreshTimerActive()) << "no refresh under the browser";
            // Without a redirect the browser shows the fetched data itself, so it has no URL and
            // only its title tells the page.
            if (c.browserURL->empty()) {
                EXPECT_FALSE(banner->browser()->url());
                ASSERT_TRUE(runUntil([&] { return banner->browser()->webView()->title() == "Plain"; }));
            } else {
                // Without the check first the browser follows the redirect itself: its address
                // is the landing page's once that page is shown.
                ASSERT_TRUE(runUntil([&] { return banner->browser()->webView()->title() == "Landing"; }));
                EXPECT_EQ(banner->browser()->url()->absoluteString(), *c.browserURL);
            }
            // Its close button hands the banner back its refresh.
            host.tap(banner->browser()->closeButton()->convertPointTo(gfx::Point(16, 16), window.get()));
            ASSERT_TRUE(runUntil([&] { return !banner->isBannerViewActionInProgress(); }));
            host.advance(1);
            EXPECT_FALSE(presenter->modalViewController());
            EXPECT_TRUE(banner->isRefreshTimerActive());
        } else {
            // When no browser is expected, pending work is drained first, so that a late browser
            // or a late action would show up.
            host.runUntilIdle();
            EXPECT_FALSE(banner->browser());
            EXPECT_FALSE(banner->isBannerViewActionInProgress());
        }
        // Exact equality, so anything opened beyond the expected links fails the case.
        EXPECT_EQ(opened, c.opened);
        EXPECT_EQ(indigoHost.events, c.asked);
        closeBanner(banner);
    }
}

TEST_F(IndigoTapTest, TheBrowsersPageLeavesOnlyOnATouch) {
    const std::string store = "http://itunes.apple.com/app/id2";
    // The landing page tries to leave by itself as soon as it has loaded.
    server.on("/landing", reply(200, "<html><head><title>Landing</title></head><body style='margin:0'>"
                                     "<a id='store' href='" + store + "' style='display:block;height:200px;"
                                     "background:#0000ff'></a><script>document.getElementById('store').click();"
                                     "</script></body></html>",
                                "text/html"));
    auto banner = showImageAd("<clicktype>inapp</clicktype><skippreflight>yes</skippreflight><clickurl>" +
                              server.url("/landing") + "</clickurl>");
    host.tap({160, 25});
    ASSERT_TRUE(runUntil([&] { return banner->browser() != nullptr; }));
    ui::WebView& page = *banner->browser()->webView();
    ASSERT_TRUE(runUntil([&] { return page.title() == "Landing" && page.framesReceived() > 0; }));
    runScripts(page, {"document.getElementById('store').click()"});
    EXPECT_TRUE(opened.empty());
    host.tap(page.convertPointTo(gfx::Point(100, 100), window.get()));
    ASSERT_TRUE(runUntil([&] { return !opened.empty(); }));
    EXPECT_EQ(opened, std::vector<std::string>{store});
    closeBanner(banner);
}

TEST_F(AdStripTest, StripSizesPlacesShowsAndHides) {
    // Type 3 allows 250 points and type 2 66; every other type here, including the unknown -1,
    // gets 60.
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
    // The frame (0, 400, 320, 60) has its bottom-right corner at (320, 460); a 300×50 size keeping
    // that corner starts at (20, 410).
    strip->layoutWithSize(gfx::Size(300, 50), false);
    EXPECT_EQ(strip->frame(), gfx::Rect(20, 410, 300, 50)) << "the bottom-right corner stays";
    strip->setContentMode(ui::ContentMode::ScaleToFill);
    strip->layoutWithSize(gfx::Size(300, 50), false);
    EXPECT_EQ(strip->frame(), gfx::Rect(0, 0, 300, 50));
    strip->setFrame(gfx::Rect(0, 0, 0, 50));
    strip->setContentMode(ui::ContentMode::BottomRight);
    // With a zero-width frame, the BottomRight layout of a 320-wide rectangle still starts at x 0.
    EXPECT_EQ(strip->layoutRect(gfx::Rect(0, 0, 320, 50)).origin.x, 0);

    strip->setFrame(gfx::Rect(0, 0, 320, 50));
    strip->hideAds();
    EXPECT_TRUE(strip->isHidden());
    strip->showAdsWithAnimated(true);
    host.settle();
    EXPECT_FALSE(strip->isHidden());
    // 480 minus the strip's 50 gives 430.
    EXPECT_EQ(strip->frame().origin.y, 430) << "superview height minus the strip's";
    strip->hideAds();
    strip->showAdsAfterDelay(2.0);
    // Cancelling drops the delayed show set just before, so the strip stays hidden after three
    // seconds.
    strip->cancelPreviousRequests();
    host.advance(3);
    EXPECT_TRUE(strip->isHidden()) << "the cancelled show does not come";
    EXPECT_EQ(server.requests().size(), 0u);
}

TEST_F(AdStripTest, CustomEventsSwapInCoralOrIndigoOrRollOver) {
    // Transition and refresh are off. The first ration carries the customIndigo event; the second,
    // keyed 101, is the network the rotation rolls over to.
    serveConfig(config("\"transition\": 0, \"refresh_interval\": 0",
                       ration(17, "e", 100, 1, "Indigo|;|customIndigo") + "," + ration(101, "a", 0, 2)));
    // Indigo's request is answered with noAd, so the custom event fails and the rotation moves on.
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
    // Asking for the view builds it, and with it the toolbar and its ten items.
    browser.view();
    ASSERT_TRUE(browser.toolBar);
    ASSERT_EQ(browser.toolBar->items().size(), 10u);
    // Before any load, the toolbar shows Reload and not Stop.
    browser.viewWillAppear(false);
    auto has = [&](const std::shared_ptr<ui::BarButtonItem>& item) {
        const auto& items = browser.toolBar->items();
        return std::find(items.begin(), items.end(), item) != items.end();
    };
    EXPECT_TRUE(has(browser.reloadButton));
    EXPECT_FALSE(has(browser.stopButton));
    // A load that starts swaps Reload for Stop and leaves Reload and Back disabled.
    browser.webViewDidStartLoad(*browser.webView);
    EXPECT_FALSE(has(browser.reloadButton));
    EXPECT_TRUE(has(browser.stopButton));
    EXPECT_FALSE(browser.reloadButton->isEnabled());
    EXPECT_FALSE(browser.backButton->isEnabled());
    // A failed load swaps them back, enables Reload, disables Stop and turns the network activity
    // indicator off.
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
