// The shelf's ad strips: none with the ad settings off (no request leaves for any ad server);
// with "show_ad_on_filelist" on, a house ad from a local peer in the tablet's cover shelf strip
// (the cache banner lifted above it) and in the file list's strip.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

#include "Mediator/AdView.h"
#include "Mediator/Coral/BrowserViewController.h"
#include "Mediator/Coral/CoralView.h"
#include "Mediator/Indigo/IndigoAdBrowserViewController.h"
#include "Mediator/MediatorConfigStore.h"
#include "Mediator/MediatorView.h"
#include "Mediator/MediatorWebBrowserController.h"
#include "gfx/Image.h"
#include "shelf/BookshelfFolderListViewController.h"
#include "shelf/ShelfScreenSupport.h"
#include "support/HouseAdServer.h"
#include "support/HttpTestServer.h"
#include "support/ReplyGate.h"
#include "ui/AlertView.h"
#include "ui/Application.h"
#include "ui/NavigationBar.h"
#include "ui/Toolbar.h"
#include "ui/WebView.h"

using namespace korvane;

namespace {

// The screens of the shelf that carry a strip.
struct StripScreen {
    const char* name;
    host::DeviceKind device;
    bool list;  // the file list, else the cover shelf
};
const StripScreen kTabletShelf{"tablet shelf", host::DeviceKind::Tablet, false};
const StripScreen kPhoneFileList{"phone file list", host::DeviceKind::Phone, true};

class ShelfAdStripTest : public shelftest::ShelfScreenTest {
protected:
    void SetUp() override {
        ShelfScreenTest::SetUp();
        kvtest::pointAdServersAt(server);
        MediatorConfigStore::resetStore();
    }
    void TearDown() override {
        ShelfScreenTest::TearDown();
        MediatorConfigStore::resetStore();
    }
    void openOn(host::DeviceKind device) {
        host::HeadlessOptions options;
        options.device = device;
        Preferences::reloadDefaultValues();
        shelftest::writeCoverBook(docs("Alpha.cbz"), gfx::Color::rgba(0.2, 0.5, 0.8, 1), "Alpha");
        open(options);
        settle();
    }
    void serveHouseAd() { kvtest::serveHouseAd(server, gfx::Color::rgba(0.1, 0.6, 0.3, 1)); }
    bool bannerShown(AdView& strip) {
        return shelftest::runMainUntil([&] {
            host->runUntilIdle();
            return strip.mediatorView() && strip.mediatorView()->adExists();
        });
    }
    size_t adRequests() { return kvtest::houseAdRequests(server); }
    std::shared_ptr<AdView> stripOf(const StripScreen& screen) {
        return screen.list ? shelf->detailListViewController()->adView() : shelf->adView();
    }
    void pass(double seconds) { kvtest::passSeconds(*host, seconds); }
    void snapshot(const std::string& what) {
        if (const char* dir = std::getenv("KV_SNAPSHOT_DIR")) host->writeSnapshot(std::string(dir) + "/ads-" + what + ".png");
    }
    static kvtest::HttpReply html(const std::string& body) {
        kvtest::HttpReply r;
        r.contentType = "text/html";
        r.body = body;
        return r;
    }
    // The banner picture of the peer's image ads: 320 x 50, green.
    void serveBanner() {
        fnd::Data png = gfx::Image::filled(320, 50, 0xff20a040)->encodePNG();
        kvtest::HttpReply image;
        image.contentType = "image/png";
        image.body = std::string(png.begin(), png.end());
        server.on("/banner.png", image);
    }
    void rotation(const std::string& rations, int refresh = 30) {
        server.on("/getInfo.php", kvtest::jsonReply(R"({"extra": {"transition": 0, "refresh_interval": )" +
                                                    std::to_string(refresh) + R"(}, "rations": [)" + rations + "]}"));
    }
    // An image ad; refresh 0: the banner asks again only when the rotation says.
    kvtest::HttpReply indigoAd(int refresh = 30) {
        kvtest::HttpReply r;
        r.contentType = "text/xml";
        r.body = "<ad type=\"imageAd\"><clicktype>inapp</clicktype><skippreflight>yes</skippreflight><clickurl>" +
                 server.url("/landing") + "</clickurl><imageurl>" + server.url("/banner.png") +
                 "</imageurl><bannerwidth>320</bannerwidth><bannerheight>50</bannerheight>" +
                 (refresh > 0 ? "<refresh>" + std::to_string(refresh) + "</refresh>" : std::string()) + "</ad>";
        return r;
    }
    void serveIndigo(int refresh = 30) {
        serveBanner();
        server.on("/request.php", indigoAd(refresh));
        server.on("/landing", html("<html><head><title>Landing</title></head><body>Landing</body></html>"));
    }
    // The Coral banner page: one link to the Coral click address over the whole banner.
    kvtest::HttpReply coralPage() {
        return html("<html><head><title>Banner</title></head><body style='margin:0'><a href='" +
                    server.url("/www/delivery/ck.php?oaparams=7") +
                    "' style='display:block;width:320px;height:50px;background:#20a040'></a></body></html>");
    }
    void serveCoral() {
        // Links naming the image server's host reload the banner: its pages come from another
        // name of the peer.
        Preferences::setString(Preferences::kCoralImageServerURLKey, "http://localhost:" + std::to_string(server.port()));
        server.on("/apps/korvane.html", coralPage());
        server.on("/www/delivery/ck.php", html("<html><head><title>Landing</title></head><body>Landing</body></html>"));
    }

    kvtest::HttpTestServer server;
};

const char* const kIndigoRation =
    R"({"type": 17, "nid": "e", "nname": "ne", "weight": 100, "priority": 1, "key": "Indigo|;|customIndigo"})";
const char* const kCoralRation =
    R"({"type": 17, "nid": "c", "nname": "coral", "weight": 100, "priority": 1, "key": "Coral|;|customCoral"})";

TEST_F(ShelfAdStripTest, AdsOffMakeNoStripAndNoRequest) {
    openOn(host::DeviceKind::Tablet);
    host->advance(3);
    EXPECT_FALSE(shelf->adView());
    shelf->setListType(BookshelfViewController::kListTypeList);
    host->advance(3);
    ASSERT_TRUE(shelf->detailListViewController());
    EXPECT_FALSE(shelf->detailListViewController()->adView());
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(ShelfAdStripTest, TabletShelfStripShowsAHouseAd) {
    Preferences::setBool("show_ad_on_filelist", true);
    serveHouseAd();
    openOn(host::DeviceKind::Tablet);
    auto strip = shelf->adView();
    ASSERT_TRUE(strip);
    host->advance(2.1);  // shown two seconds after the shelf
    EXPECT_FALSE(strip->isHidden());
    ASSERT_TRUE(bannerShown(*strip));
    host->advance(1);
    const gfx::Rect screen = shelf->view()->bounds();
    EXPECT_EQ(strip->frame(), gfx::Rect(screen.size.width - 320, screen.size.height - 50, 320, 50));
    // The cache banner sits above the strip.
    shelf->createProgressBarOfCacheGeneration();
    shelf->progress(docs("Alpha.cbz"), 0, 2);
    ASSERT_TRUE(shelf->progressHUD());
    EXPECT_LE(shelf->progressHUD()->frame().maxY(), screen.size.height - 50 - 4 + 0.01);
    snapshot("shelf-tablet");
    // List mode: the cover strip goes, the list makes its own.
    shelf->setListType(BookshelfViewController::kListTypeList);
    host->advance(0.5);
    EXPECT_FALSE(shelf->adView());
}

TEST_F(ShelfAdStripTest, FileListStripShowsAHouseAdOnlyWithEditing) {
    Preferences::setBool("show_ad_on_filelist", true);
    serveHouseAd();
    openOn(host::DeviceKind::Phone);
    EXPECT_FALSE(shelf->adView()) << "no cover strip on a phone";
    shelf->setListType(BookshelfViewController::kListTypeList);
    host->advance(0.5);
    auto& list = *shelf->detailListViewController();
    ASSERT_TRUE(list.allowEdit());
    auto strip = list.adView();
    ASSERT_TRUE(strip);
    host->advance(2.1);
    ASSERT_TRUE(bannerShown(*strip));
    host->advance(1);
    EXPECT_EQ(strip->frame().size, gfx::Size(320, 50));
    snapshot("file-list");
    // Entering edit mode drops the strip; leaving it makes a new one.
    list.setEditing(true, false);
    EXPECT_FALSE(list.adView());
    list.setEditing(false, false);
    EXPECT_TRUE(list.adView());
}

// Requests of the house ad per minute of each strip while shown, while its screen is covered and
// with the setting off: one per refresh interval (30 s) while shown, none otherwise.
TEST_F(ShelfAdStripTest, StripsAskOncePerRefreshWhileShownAndNeverWhileCoveredOrOff) {
    for (const StripScreen& c : {kTabletShelf, kPhoneFileList}) {
        SCOPED_TRACE(c.name);
        Preferences::setBool("show_ad_on_filelist", true);
        kvtest::serveHouseAd(server, gfx::Color::rgba(0.1, 0.6, 0.3, 1), 30);
        const size_t start = adRequests();
        openOn(c.device);
        if (c.list) {
            shelf->setListType(BookshelfViewController::kListTypeList);
            host->advance(0.5);
        }
        auto strip = stripOf(c);
        ASSERT_TRUE(strip);
        pass(2.1);
        ASSERT_TRUE(bannerShown(*strip));
        const size_t shown = adRequests();
        EXPECT_EQ(shown - start, 1u);
        pass(60);
        ASSERT_TRUE(shelftest::runMainUntil([&] { return adRequests() >= shown + 2; }));
        EXPECT_EQ(adRequests(), shown + 2) << "a minute shown";

        // Covered by another screen: the strip goes and nothing is asked.
        auto cover = std::make_shared<ui::ViewController>();
        navigation->presentModalViewController(cover, false);
        host->runUntilIdle();
        const size_t covered = adRequests();
        pass(60);
        EXPECT_EQ(adRequests(), covered) << "a minute covered";

        // Switched off meanwhile: back on the screen, no strip and no request.
        Preferences::setBool("show_ad_on_filelist", false);
        navigation->dismissModalViewController(false);
        host->runUntilIdle();
        EXPECT_FALSE(stripOf(c));
        pass(60);
        EXPECT_EQ(adRequests(), covered) << "a minute off";
        close();
        MediatorConfigStore::resetStore();
    }
}

// The phone file list's house banner opens its page while the next house ad is asked; the list
// hides under the page and the next banner comes in meanwhile. The user closes the page: the
// list shows its strip with that banner two seconds later, and the rotation goes on.
TEST_F(ShelfAdStripTest, FileListStripComesBackWithItsBannerAfterTheAdsPageCloses) {
    Preferences::setBool("show_ad_on_filelist", true);
    serveHouseAd();
    server.on("/getInfo.php", kvtest::jsonReply(R"({"extra": {"transition": 7, "refresh_interval": 30}, "rations": [)"
                                                R"({"type": 9, "nid": "h", "nname": "house", "weight": 100, "priority": 1}]})"));
    openOn(host::DeviceKind::Phone);
    shelf->setListType(BookshelfViewController::kListTypeList);
    host->advance(0.5);
    auto& list = *shelf->detailListViewController();
    std::shared_ptr<AdView> strip = list.adView();
    ASSERT_TRUE(strip);
    pass(2.1);
    ASSERT_TRUE(bannerShown(*strip));
    pass(1.5);

    // The next house ad waits at its server.
    auto gate = std::make_shared<kvtest::ReplyGate>();
    server.on(kvtest::kHouseAdPath, kvtest::ReplyGate::holding(gate, kvtest::houseAd(server)));
    for (int s = 0; s < 31 && !strip->mediatorView()->isRequesting(); ++s) pass(1);
    ASSERT_TRUE(strip->mediatorView()->isRequesting());

    // A tap on the banner opens its page over the screen.
    const gfx::Rect r = strip->convertRectTo(strip->bounds(), nullptr);
    host->tap(gfx::Point(r.midX(), r.midY()));
    auto browser = [&]() -> MediatorWebBrowserController* {
        for (ui::ViewController* c = navigation.get(); c; c = c->modalViewController())
            if (auto* b = dynamic_cast<MediatorWebBrowserController*>(c)) return b;
        return nullptr;
    };
    ASSERT_TRUE(browser());
    pass(1);
    // The next banner comes in under it.
    gate->open();
    ASSERT_TRUE(shelftest::runMainUntil([&] {
        host->runUntilIdle();
        return !strip->mediatorView()->isRequesting();
    }));
    pass(2);

    // The user closes the page.
    MediatorWebBrowserController* page = browser();
    ASSERT_TRUE(page);
    ui::View* close = page->toolBar->viewForItem(page->closeButton.get());
    ASSERT_TRUE(close);
    const gfx::Rect c = close->convertRectTo(close->bounds(), nullptr);
    host->tap(gfx::Point(c.midX(), c.midY()));
    pass(1);
    ASSERT_FALSE(browser());
    pass(2.1);
    // The screen's new strip asks the local server again: its reply comes in real time.
    ASSERT_TRUE(shelftest::runMainUntil([&] {
        host->runUntilIdle();
        auto s = list.adView();
        return s && s->mediatorView()->adExists() && s->frame().size.height > 0;
    })) << "the strip shows no banner";
    std::shared_ptr<AdView> shown = list.adView();
    ASSERT_TRUE(shown);
    EXPECT_FALSE(shown->isHidden());
    EXPECT_TRUE(shown->mediatorView()->adExists());
    EXPECT_EQ(shown->frame().size, gfx::Size(320, 50)) << "the strip shows no banner";
    EXPECT_FALSE(shown->mediatorView()->showingModalView());

    // The rotation goes on: the next refresh asks again.
    const size_t asked = adRequests();
    pass(31);
    EXPECT_TRUE(shelftest::runMainUntil([&] { return adRequests() > asked; })) << "no request after the page";
    gate->open();
}

// The networks whose banners the shelf's strips show, each served by the local peer: how its
// banner comes and how its page (its own browser) is told and closed.
struct BannerNetwork {
    const char* name;
    std::function<void()> serve;
    const char* landing;  // the page a tap opens
    std::function<bool(ui::ViewController&)> isPage;
    std::function<ui::View*(ui::ViewController&)> closeButton;
    // The page has loaded (its bar changes while it loads).
    std::function<bool(ui::ViewController&)> loaded;
    // The strip's banner of this network has come and takes taps.
    std::function<bool(AdView&)> ready;
    // Holds the network's next answers at the peer (null: every turn makes a new banner).
    std::function<void(const std::shared_ptr<kvtest::ReplyGate>&)> holdAnswers;
    const char* clickPing = nullptr;
};

// A banner's tap opens its page over the screen that carries the strip: the phone's file list
// (restored at start) and the tablet's cover shelf, for the house ad and for the banners the
// strip makes itself (Indigo, Coral). The tap loads the ad's address in the page; the user closes
// the page, the status bar is back as it was, the same strip is there again with the same banner
// two seconds after the screen appears, and its tap opens the page again.
TEST_F(ShelfAdStripTest, EveryNetworksBannerOpensItsPageAgainFromTheFileListAndTheShelf) {
    const kvtest::HttpReply houseAd = kvtest::jsonReply(
        R"({"ad_text": "", "ad_type": 1, "launch_type": 2, "webview_animation_type": 0, "redirect_url": ")" +
        server.url("/landing") + R"(", "metrics_url": ")" + server.url("/houseclick") + R"(", "img_url": ")" +
        server.url("/banner.png") + "\"}");
    const kvtest::HttpReply indigoReply = indigoAd();
    // Every network's page is a web page: without a web engine no half of the test can run.
    if (std::string why; !ui::WebView::isEngineAvailable(&why)) GTEST_SKIP() << "no web engine here: " << why;
    const BannerNetwork networks[] = {
        {"house",
         [&] {
             serveHouseAd();
             server.on(kvtest::kHouseAdPath, houseAd);
             server.on("/landing", html("<html><body><h1>Landing</h1></body></html>"));
         },
         "/landing", [](ui::ViewController& v) { return dynamic_cast<MediatorWebBrowserController*>(&v) != nullptr; },
         [](ui::ViewController& v) {
             auto& page = dynamic_cast<MediatorWebBrowserController&>(v);
             return page.toolBar->viewForItem(page.closeButton.get());
         },
         [](ui::ViewController& v) {
             auto& page = dynamic_cast<MediatorWebBrowserController&>(v);
             return page.webView->request() && !page.webView->isLoading();
         },
         [](AdView& strip) { return strip.mediatorView()->adExists(); },
         [&](const std::shared_ptr<kvtest::ReplyGate>& gate) {
             server.on(kvtest::kHouseAdPath, kvtest::ReplyGate::holding(gate, houseAd));
         },
         "/houseclick"},
        {"Indigo",
         [&] {
             serveIndigo();
             rotation(kIndigoRation);
         },
         "/landing", [](ui::ViewController& v) { return dynamic_cast<IndigoAdBrowserViewController*>(&v) != nullptr; },
         [](ui::ViewController& v) -> ui::View* {
             return dynamic_cast<IndigoAdBrowserViewController&>(v).closeButton();
         },
         [](ui::ViewController& v) {
             auto& page = dynamic_cast<IndigoAdBrowserViewController&>(v);
             return !page.webView()->isLoading() &&
                    page.webView()->stringByEvaluatingJavaScriptFromString("document.title") == "Landing";
         },
         [](AdView& strip) {
             return strip.indigoView() && strip.indigoView()->isBannerLoaded() &&
                    strip.mediatorView()->viewWithTag(MediatorView::kBannerTag) == strip.indigoView().get();
         },
         [&](const std::shared_ptr<kvtest::ReplyGate>& gate) {
             server.on("/request.php", kvtest::ReplyGate::holding(gate, indigoReply));
         }},
        {"Coral",
         [&] {
             serveCoral();
             rotation(kCoralRation);
         },
         "/www/delivery/ck.php",
         [](ui::ViewController& v) { return dynamic_cast<BrowserViewController*>(&v) != nullptr; },
         [](ui::ViewController& v) -> ui::View* {
             for (const auto& sub : v.view()->subviews())
                 if (auto* bar = dynamic_cast<ui::NavigationBar*>(sub.get())) return bar->rightView();
             return nullptr;
         },
         [](ui::ViewController& v) {
             auto& page = dynamic_cast<BrowserViewController&>(v);
             return page.item() && page.item()->title() == "Landing";
         },
         [](AdView& strip) {
             return strip.coralView() && strip.coralView()->adLoaded() &&
                    strip.mediatorView()->viewWithTag(MediatorView::kBannerTag) == strip.coralView()->view().get();
         },
         nullptr},
    };
    for (const BannerNetwork& n : networks) {
        for (const StripScreen& c : {kPhoneFileList, kTabletShelf}) {
            SCOPED_TRACE(std::string(n.name) + " on the " + c.name);
            MediatorConfigStore::resetStore();
            kvtest::pointAdServersAt(server);
            Preferences::setBool("show_ad_on_filelist", true);
            n.serve();
            Preferences::setInteger("bookshelf_list_type", c.list ? 1 : 0);
            openOn(c.device);
            ASSERT_EQ(shelf->listType(),
                      c.list ? BookshelfViewController::kListTypeList : BookshelfViewController::kListTypeCover);
            auto strip = [&] { return stripOf(c); };
            // The page, presented by whichever controller the banner found.
            auto page = [&]() -> ui::ViewController* {
                std::vector<ui::ViewController*> roots{navigation.get(), shelf.get()};
                if (shelf->detailListViewController()) roots.push_back(shelf->detailListViewController().get());
                for (ui::ViewController* r : roots)
                    for (ui::ViewController* v = r; v; v = v->modalViewController())
                        if (n.isPage(*v)) return v;
                return nullptr;
            };
            ASSERT_TRUE(strip());
            pass(2.1);
            auto ready = [&] {
                return shelftest::runMainUntil([&] {
                    host->runUntilIdle();
                    return strip() && n.ready(*strip()) && strip()->frame().size.height > 0;
                });
            };
            ASSERT_TRUE(ready()) << "no banner";
            pass(1.5);
            const bool statusBarHidden = ui::Application::shared().isStatusBarHidden();
            auto gate = std::make_shared<kvtest::ReplyGate>();
            for (int round = 1; round <= 2; ++round) {
                SCOPED_TRACE(round == 1 ? "first banner" : "after the page closed");
                // Shown again, the strip asks anew: the banner on show takes the tap while the
                // answer is held. A network that makes a new banner each turn is tapped once
                // that banner has come.
                if (round == 1 || !n.holdAnswers) {
                    ASSERT_TRUE(ready()) << "no banner";
                }
                // Only the screen keeps its strip (and the strip its banner).
                const std::weak_ptr<AdView> tapped = strip();
                ASSERT_TRUE(strip());
                const size_t clicks = n.clickPing ? server.requestsFor(n.clickPing).size() : 0;
                const size_t landings = server.requestsFor(n.landing).size();
                const gfx::Rect r = onScreen(*strip());
                host->tap(gfx::Point(r.midX(), r.midY()));
                ASSERT_TRUE(shelftest::runMainUntil([&] {
                    host->runUntilIdle();
                    return page() != nullptr;
                })) << "no page";
                EXPECT_TRUE(shelftest::runMainUntil([&] {
                    host->runUntilIdle();
                    return server.requestsFor(n.landing).size() > landings;
                })) << "the page did not load the ad's address";
                if (n.clickPing) {
                    EXPECT_TRUE(shelftest::runMainUntil([&] {
                        return server.requestsFor(n.clickPing).size() == clicks + 1;
                    })) << "no click ping";
                }
                EXPECT_TRUE(shelftest::runMainUntil([&] {
                    host->runUntilIdle();
                    return page() && n.loaded(*page());
                })) << "the page did not load";
                if (n.holdAnswers) n.holdAnswers(gate);
                pass(1);
                // The user closes the page with its button, which lies on the screen.
                ASSERT_TRUE(page());
                ui::View* close = n.closeButton(*page());
                ASSERT_TRUE(close);
                const gfx::Rect b = onScreen(*close);
                EXPECT_EQ(page()->view()->window()->hitTest(gfx::Point(b.midX(), b.midY()), nullptr), close)
                    << "the close button is not under the finger";
                EXPECT_LE(b.maxX(), onScreen(*page()->view()).maxX() + 0.01);
                host->tap(gfx::Point(b.midX(), b.midY()));
                pass(1);
                ASSERT_FALSE(page()) << "the page did not close";
                EXPECT_EQ(ui::Application::shared().isStatusBarHidden(), statusBarHidden) << "the status bar";
                // The screen shows its strip again two seconds after it appears: the same strip,
                // with a banner at once.
                pass(1.1);
                const std::shared_ptr<AdView> back = strip();
                ASSERT_TRUE(back);
                EXPECT_EQ(back, tapped.lock()) << "a new strip";
                EXPECT_FALSE(back->isHidden());
                EXPECT_EQ(back->frame().size, gfx::Size(320, 50)) << "the strip shows no banner";
                EXPECT_TRUE(back->mediatorView()->adExists());
                EXPECT_FALSE(back->mediatorView()->showingModalView());
            }
            gate->open();
            close();
        }
    }
    MediatorConfigStore::resetStore();
}

// The pages of the banners the strip makes itself (Indigo, Coral), driven as a user does: a tap
// on the banner, a tap on the page's close button.
class ShelfBannerPageTest : public ShelfAdStripTest {
protected:
    struct Network {
        const char* name;
        bool indigo;
        const char* ration;
        const char* nid;
    };
    // Half the rotation's traffic each, first by priority.
    static constexpr Network kIndigo{
        "Indigo", true,
        R"({"type": 17, "nid": "e", "nname": "ne", "weight": 50, "priority": 1, "key": "Indigo|;|customIndigo"})", "e"};
    static constexpr Network kCoral{
        "Coral", false,
        R"({"type": 17, "nid": "c", "nname": "coral", "weight": 50, "priority": 1, "key": "Coral|;|customCoral"})", "c"};

    void SetUp() override {
        ShelfAdStripTest::SetUp();
        webEngine = ui::WebView::isEngineAvailable(&why);
    }
    // Coral's banner is a web page: without a web engine its half cannot run, and the test
    // reports skipped (after the Indigo half, which comes first, has run).
    bool runs(const Network& n) const { return n.indigo || webEngine; }
    // The house ad whose tap opens a page of the test server's "/landing", and that page when open.
    kvtest::HttpReply houseAdToLanding() {
        return kvtest::jsonReply(
            R"({"ad_text": "", "ad_type": 1, "launch_type": 2, "webview_animation_type": 0, "redirect_url": ")" +
            server.url("/landing") + R"(", "img_url": ")" + server.url("/banner.png") + "\"}");
    }
    MediatorWebBrowserController* housePage() const {
        for (ui::ViewController* c = navigation.get(); c; c = c->modalViewController())
            if (auto* b = dynamic_cast<MediatorWebBrowserController*>(c)) return b;
        return nullptr;
    }
    // Opens the screen with the strip; `darts` pick the rotation's networks in turn.
    void openWithStrip(const StripScreen& c, const Network& n, const std::vector<double>& darts = {}) {
        MediatorConfigStore::resetStore();
        kvtest::pointAdServersAt(server);
        n.indigo ? serveIndigo(indigoRefresh) : serveCoral();
        if (serveMore) serveMore();  // over the network's own answers
        Preferences::setBool("show_ad_on_filelist", true);
        Preferences::setInteger("bookshelf_list_type", c.list ? 1 : 0);
        screen = c;
        host::HeadlessOptions options;
        options.device = c.device;
        Preferences::reloadDefaultValues();
        shelftest::writeCoverBook(docs("Alpha.cbz"), gfx::Color::rgba(0.2, 0.5, 0.8, 1), "Alpha");
        open(options);
        // Before the rotation's first pick.
        if (!darts.empty() && strip()) strip()->mediatorView()->setTestDarts(darts);
        settle();
    }
    std::shared_ptr<AdView> strip() {
        if (!shelf) return nullptr;
        if (!screen.list) return shelf->adView();
        return shelf->detailListViewController() ? shelf->detailListViewController()->adView() : nullptr;
    }
    bool until(const std::function<bool()>& done) {
        return shelftest::runMainUntil([&] {
            host->runUntilIdle();
            return done();
        });
    }
    bool bannerOnShow(const Network& n) {
        auto s = strip();
        if (!s) return false;
        ui::View* shown = s->mediatorView()->viewWithTag(MediatorView::kBannerTag);
        if (n.indigo) return s->indigoView() && s->indigoView()->isBannerLoaded() && shown == s->indigoView().get();
        return s->coralView() && s->coralView()->adLoaded() && shown == s->coralView()->view().get();
    }
    // A rotation of Coral and, second in priority, the house network.
    static std::string coralThenHouse() {
        return std::string(kCoral.ration) + R"(, {"type": 9, "nid": "h", "nname": "house", "weight": 50, "priority": 2})";
    }
    // A rotation of Coral and, second in priority, Indigo.
    static std::string coralThenIndigo() {
        return std::string(kCoral.ration) + "," +
               R"({"type": 17, "nid": "e", "nname": "ne", "weight": 50, "priority": 2, "key": "Indigo|;|customIndigo"})";
    }
    // The strip's first banner on show, as a user waits for it before a tap.
    void awaitBanner(const Network& n) {
        pass(2.1);
        ASSERT_TRUE(until([&] { return bannerOnShow(n); })) << "no banner";
        pass(1.5);
    }
    // The network's page, presented by whichever controller the banner found.
    ui::ViewController* page(const Network& n) {
        std::vector<ui::ViewController*> roots{navigation.get(), shelf.get()};
        if (shelf->detailListViewController()) roots.push_back(shelf->detailListViewController().get());
        for (ui::ViewController* r : roots)
            for (ui::ViewController* v = r; v; v = v->modalViewController())
                if (n.indigo ? dynamic_cast<IndigoAdBrowserViewController*>(v) != nullptr
                             : dynamic_cast<BrowserViewController*>(v) != nullptr)
                    return v;
        return nullptr;
    }
    void tap(ui::View& v) {
        const gfx::Rect r = onScreen(v);
        host->tap(gfx::Point(r.midX(), r.midY()));
    }
    void tapBanner(const Network& n) {
        tap(*strip());
        ASSERT_TRUE(until([&] { return page(n) != nullptr; })) << "no page";
    }
    void tapClose(const Network& n) {
        ui::ViewController* p = page(n);
        ASSERT_TRUE(p);
        ui::View* close = nullptr;
        if (n.indigo) {
            close = dynamic_cast<IndigoAdBrowserViewController&>(*p).closeButton();
        } else {
            for (const auto& sub : p->view()->subviews())
                if (auto* bar = dynamic_cast<ui::NavigationBar*>(sub.get())) close = bar->rightView();
        }
        ASSERT_TRUE(close);
        tap(*close);
    }
    // Impression pings of the network.
    size_t impressions(const std::string& nid) {
        kvtest::houseAdRequests(server);  // a fence: earlier pings first
        size_t n = 0;
        for (const auto& r : server.requestsFor("/exmet.php"))
            if (r.target.find("nid=" + nid + "&") != std::string::npos) ++n;
        return n;
    }
    // Every request of the rotation and its networks.
    size_t asked() {
        kvtest::houseAdRequests(server);
        return server.requestsFor("/request.php").size() + server.requestsFor("/ads/feed.php").size() +
               server.requestsFor("/apps/korvane.html").size() + server.requestsFor("/exmet.php").size();
    }

    // Requests for one path, earlier pings first.
    size_t count(const char* path) {
        kvtest::houseAdRequests(server);
        return server.requestsFor(path).size();
    }
    // A Coral banner on show and the next Coral turn's page held at the server.
    void secondCoralTurnHeld(const StripScreen& c, const std::shared_ptr<kvtest::ReplyGate>& gate) {
        rotation(kCoral.ration);
        openWithStrip(c, kCoral);
        ASSERT_NO_FATAL_FAILURE(awaitBanner(kCoral));
        server.on("/apps/korvane.html", kvtest::ReplyGate::holding(gate, coralPage()));
        for (int s = 0; s < 35 && gate->held() == 0; ++s) pass(1);
        ASSERT_TRUE(until([&] { return gate->held() > 0; })) << "no second Coral turn";
        pass(1);
    }

    void TearDown() override {
        if (HasFailure())
            for (const auto& r : server.requests()) std::printf("  asked %s\n", r.target.substr(0, 60).c_str());
        ShelfAdStripTest::TearDown();
    }

    StripScreen screen = kPhoneFileList;
    int indigoRefresh = 30;
    std::function<void()> serveMore;
    bool webEngine = false;
    std::string why;
};

// The rotation timer asks the next network (Slate) before the banner is tapped; its answer comes
// while the banner's page is open. The page still holds the rotation: no Slate banner is counted
// under it. The user closes the page: the status bar is back, the hold ends, the Slate banner is
// shown and counted, and the rotation goes on.
TEST_F(ShelfBannerPageTest, AnotherNetworksAnswerUnderTheBannersPageWaitsForItsClose) {
    const kvtest::HttpReply slateFeed = kvtest::jsonReply(
        R"([{"ad_text": "", "ad_type": 1, "launch_type": 2, "landing_url": ")" + server.url("/slatelanding") +
        R"(", "img_url": ")" + server.url("/banner.png") + "\"}]");
    const char* slateRation = R"({"type": 12, "nid": "s", "nname": "slate", "weight": 50, "priority": 2, "key": "sk"})";
    indigoRefresh = 0;  // only the rotation's timer asks
    for (const Network& n : {kIndigo, kCoral}) {
        if (!runs(n)) GTEST_SKIP() << "Coral: no web engine here: " << why;
        for (const StripScreen& c : {kPhoneFileList, kTabletShelf}) {
            SCOPED_TRACE(std::string(n.name) + " on the " + c.name);
            serveBanner();
            server.on("/ads/feed.php", slateFeed);
            rotation(std::string(n.ration) + "," + slateRation);
            openWithStrip(c, n, {10, 60});  // the banner first, then Slate
            ASSERT_TRUE(strip());
            ASSERT_NO_FATAL_FAILURE(awaitBanner(n));
            const bool statusBarHidden = ui::Application::shared().isStatusBarHidden();
            const size_t slateSeen = impressions("s");  // the peer counts for every row

            auto gate = std::make_shared<kvtest::ReplyGate>();
            server.on("/ads/feed.php", kvtest::ReplyGate::holding(gate, slateFeed));
            for (int s = 0; s < 31 && !strip()->mediatorView()->isRequesting(); ++s) pass(1);
            ASSERT_TRUE(strip()->mediatorView()->isRequesting()) << "the timer asked nothing";
            ASSERT_TRUE(bannerOnShow(n));
            const std::weak_ptr<AdView> tapped = strip();
            ASSERT_NO_FATAL_FAILURE(tapBanner(n));
            pass(1);
            gate->open();
            ASSERT_TRUE(until([&] { return tapped.lock() && !tapped.lock()->mediatorView()->isRequesting(); }));
            pass(2);
            ASSERT_TRUE(page(n));
            EXPECT_EQ(impressions("s"), slateSeen) << "a banner counted under the page";

            ASSERT_NO_FATAL_FAILURE(tapClose(n));
            pass(1);
            ASSERT_FALSE(page(n)) << "the page did not close";
            EXPECT_EQ(ui::Application::shared().isStatusBarHidden(), statusBarHidden) << "the status bar";
            pass(1.1);
            ASSERT_TRUE(strip());
            EXPECT_FALSE(strip()->mediatorView()->showingModalView()) << "the rotation is still held";
            EXPECT_TRUE(until([&] { return impressions("s") == slateSeen + 1; })) << "the Slate banner is not counted";
            const size_t before = asked();
            pass(62);
            EXPECT_TRUE(until([&] { return asked() > before; })) << "the rotation never went on";
            close();
        }
    }
    MediatorConfigStore::resetStore();
}

// Ads switched off in the settings while the banner's page is open; the user closes the page.
// The screen comes back without a strip (its strip, and the banner, go as the page closes).
TEST_F(ShelfBannerPageTest, AdsSwitchedOffUnderTheBannersPageLeaveNoStripOnceItCloses) {
    for (const Network& n : {kIndigo, kCoral}) {
        if (!runs(n)) GTEST_SKIP() << "Coral: no web engine here: " << why;
        for (const StripScreen& c : {kPhoneFileList, kTabletShelf}) {
            SCOPED_TRACE(std::string(n.name) + " on the " + c.name);
            rotation(n.ration);
            openWithStrip(c, n);
            ASSERT_NO_FATAL_FAILURE(awaitBanner(n));
            const bool statusBarHidden = ui::Application::shared().isStatusBarHidden();
            ASSERT_NO_FATAL_FAILURE(tapBanner(n));
            pass(1);
            Preferences::setBool("show_ad_on_filelist", false);
            const size_t before = asked();
            ASSERT_NO_FATAL_FAILURE(tapClose(n));
            pass(1);
            EXPECT_FALSE(page(n)) << "the page did not close";
            EXPECT_EQ(ui::Application::shared().isStatusBarHidden(), statusBarHidden) << "the status bar";
            pass(2.1);
            EXPECT_FALSE(strip());
            pass(62);
            EXPECT_EQ(asked(), before) << "asked with ads off";
            close();
        }
    }
    MediatorConfigStore::resetStore();
}

// The app goes to the background with the Coral page open and comes back: Coral closes its page
// itself, and with it the hold, so the rotation goes on. A page of another network, opened from a
// strip that has kept a Coral banner from an earlier turn, stays open and holds until the user
// closes it.
TEST_F(ShelfBannerPageTest, ComingBackFromTheBackgroundClosesOnlyTheCoralPage) {
    if (!runs(kCoral)) GTEST_SKIP() << "Coral: no web engine here: " << why;
    for (const StripScreen& c : {kPhoneFileList, kTabletShelf}) {
        SCOPED_TRACE(c.name);
        rotation(kCoral.ration);
        openWithStrip(c, kCoral);
        ASSERT_NO_FATAL_FAILURE(awaitBanner(kCoral));
        ASSERT_NO_FATAL_FAILURE(tapBanner(kCoral));
        pass(1);
        ui::Application::shared().enterBackground();
        host->runUntilIdle();
        ui::Application::shared().enterForeground();
        pass(1);
        EXPECT_FALSE(page(kCoral)) << "the page stayed open";
        pass(2.1);
        ASSERT_TRUE(until([&] { return strip() != nullptr; }));
        EXPECT_FALSE(strip()->mediatorView()->showingModalView()) << "the rotation is still held";
        const size_t before = asked();
        pass(62);
        EXPECT_TRUE(until([&] { return asked() > before; })) << "the rotation never went on";
        close();

        // Coral, then Indigo: the strip keeps the Coral banner's view.
        serveIndigo();
        rotation(coralThenIndigo());
        openWithStrip(c, kCoral, {10, 60});
        pass(2.1);
        ASSERT_TRUE(until([&] { return bannerOnShow(kCoral); })) << "no Coral banner";
        for (int s = 0; s < 35 && !bannerOnShow(kIndigo); ++s) pass(1);
        ASSERT_TRUE(until([&] { return bannerOnShow(kIndigo); })) << "no Indigo banner";
        ASSERT_TRUE(strip()->coralView());
        pass(1.5);
        const bool statusBarHidden = ui::Application::shared().isStatusBarHidden();
        ASSERT_NO_FATAL_FAILURE(tapBanner(kIndigo));
        pass(1);
        ui::Application::shared().enterBackground();
        host->runUntilIdle();
        ui::Application::shared().enterForeground();
        pass(1);
        ASSERT_TRUE(page(kIndigo)) << "the Indigo page went when the app came back";
        ASSERT_NO_FATAL_FAILURE(tapClose(kIndigo));
        pass(1);
        EXPECT_FALSE(page(kIndigo));
        EXPECT_EQ(ui::Application::shared().isStatusBarHidden(), statusBarHidden) << "the status bar";
        pass(1.1);
        ASSERT_TRUE(strip());
        EXPECT_FALSE(strip()->mediatorView()->showingModalView()) << "the rotation is still held";
        close();
    }
    MediatorConfigStore::resetStore();
}

// An Indigo turn is counted once its banner is seen: not while its answer is still held at its
// server with nothing of it on show, and never for an answer of no ad.
TEST_F(ShelfBannerPageTest, AnIndigoTurnIsCountedOnlyOnceItsBannerIsSeen) {
    indigoRefresh = 0;  // only the rotation asks
    for (const StripScreen& c : {kPhoneFileList, kTabletShelf}) {
        for (const bool noAd : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (noAd ? ", no ad" : ", an ad"));
            rotation(kIndigo.ration);
            const size_t seen = impressions("e");
            kvtest::HttpReply answer = indigoAd(0);
            if (noAd) answer.body = "<ad type=\"noAd\"/>";
            auto gate = std::make_shared<kvtest::ReplyGate>();
            serveMore = [&] { server.on("/request.php", kvtest::ReplyGate::holding(gate, answer)); };
            openWithStrip(c, kIndigo);
            serveMore = nullptr;
            pass(2.1);
            ASSERT_TRUE(until([&] { return gate->held() > 0; })) << "Indigo was not asked";
            pass(1);
            EXPECT_FALSE(bannerOnShow(kIndigo));
            EXPECT_EQ(impressions("e"), seen) << "counted while the answer is held";
            gate->open();
            if (noAd) {
                ASSERT_TRUE(until([&] { return !strip()->mediatorView()->isRequesting(); }));
                pass(2);
                EXPECT_FALSE(bannerOnShow(kIndigo));
                EXPECT_EQ(impressions("e"), seen) << "an answer of no ad counted";
            } else {
                ASSERT_TRUE(until([&] { return bannerOnShow(kIndigo); })) << "no banner";
                pass(2);
                EXPECT_EQ(impressions("e"), seen + 1) << "not counted once, once seen";
            }
            close();
        }
    }
    MediatorConfigStore::resetStore();
}

// A Coral turn, then an Indigo turn (its answer free). The Indigo banner on show, the app goes to
// the background and back while the Coral page would now answer "404 Not Found": the Coral banner
// left from the earlier turn asks for no page, pings the Coral server for nothing, and takes no
// turn nor counts one; the Indigo banner stays.
TEST_F(ShelfBannerPageTest, ACoralBannerLeftFromAnEarlierTurnAsksPingsAndTurnsNothing) {
    if (!runs(kCoral)) GTEST_SKIP() << "Coral: no web engine here: " << why;
    for (const StripScreen& c : {kPhoneFileList, kTabletShelf}) {
        SCOPED_TRACE(c.name);
        serveIndigo(0);
        rotation(coralThenIndigo());
        openWithStrip(c, kCoral, {10, 60});  // Coral, then Indigo
        pass(2.1);
        ASSERT_TRUE(until([&] { return bannerOnShow(kCoral); })) << "no Coral banner";
        for (int s = 0; s < 35 && !bannerOnShow(kIndigo); ++s) pass(1);
        ASSERT_TRUE(until([&] { return bannerOnShow(kIndigo); })) << "no Indigo banner";
        pass(2);
        server.on("/apps/korvane.html", html("<html><head><title>404 Not Found</title></head><body>x</body></html>"));
        const size_t indigoAsked = server.requestsFor("/request.php").size();
        const size_t seen = impressions("e") + impressions("c");
        const size_t coralPages = server.requestsFor("/apps/korvane.html").size();
        const size_t pings = server.requestsFor("/www/delivery/safe/at.php").size() +
                             server.requestsFor("/www/delivery/safe/ai.php").size();
        ui::Application::shared().enterBackground();
        host->runUntilIdle();
        ui::Application::shared().enterForeground();
        pass(3);
        kvtest::houseAdRequests(server);  // a fence: earlier requests first
        EXPECT_EQ(server.requestsFor("/apps/korvane.html").size(), coralPages) << "the left Coral banner asked";
        EXPECT_EQ(server.requestsFor("/www/delivery/safe/at.php").size() +
                      server.requestsFor("/www/delivery/safe/ai.php").size(),
                  pings)
            << "the left Coral banner pinged";
        EXPECT_EQ(server.requestsFor("/request.php").size(), indigoAsked) << "a turn taken";
        EXPECT_EQ(impressions("e") + impressions("c"), seen) << "a turn counted";
        EXPECT_TRUE(bannerOnShow(kIndigo)) << "the Indigo banner went";
        close();
    }
    MediatorConfigStore::resetStore();
}

// A Coral turn whose page keeps asking its server while it runs (its question waits there), then
// an Indigo turn. Once the Indigo banner has taken the strip, the Coral banner, neither on show
// nor with its page open, drops its question, asks nothing more and lets go of its page.
TEST_F(ShelfBannerPageTest, ACoralBannerReplacedByAnIndigoTurnLetsGoOfItsPage) {
    if (!runs(kCoral)) GTEST_SKIP() << "Coral: no web engine here: " << why;
    for (const StripScreen& c : {kPhoneFileList, kTabletShelf}) {
        SCOPED_TRACE(c.name);
        serveIndigo(0);
        rotation(coralThenIndigo());
        auto gate = std::make_shared<kvtest::ReplyGate>();
        serveMore = [&] {
            kvtest::HttpReply running = coralPage();
            running.body.insert(running.body.find("</body>"),
                                "<script>function tick() { fetch('/coraltick?' + Date.now()).finally(function() "
                                "{ setTimeout(tick, 100); }); } tick();</script>");
            server.on("/apps/korvane.html", running);
            server.on("/coraltick", kvtest::ReplyGate::holding(gate, html("tick")));
        };
        openWithStrip(c, kCoral, {10, 60});  // Coral, then Indigo
        serveMore = nullptr;
        pass(2.1);
        ASSERT_TRUE(until([&] { return bannerOnShow(kCoral); })) << "no Coral banner";
        ASSERT_TRUE(until([&] { return gate->held() > 0; })) << "the Coral page does not run";
        const size_t live = ui::WebView::liveCount();
        for (int s = 0; s < 35 && !bannerOnShow(kIndigo); ++s) pass(1);
        ASSERT_TRUE(until([&] { return bannerOnShow(kIndigo); })) << "no Indigo banner";
        EXPECT_LT(ui::WebView::liveCount(), live) << "the replaced Coral banner keeps its page";
        EXPECT_TRUE(until([&] { return gate->held() == 0; })) << "the replaced page still waits for its answer";
        const size_t ticks = count("/coraltick");
        pass(5);
        EXPECT_EQ(count("/coraltick"), ticks) << "the replaced page asked again";
        EXPECT_TRUE(bannerOnShow(kIndigo)) << "the Indigo banner went";
        gate->open();
        close();
    }
    MediatorConfigStore::resetStore();
}

// Coral on show and the Indigo turn's answer held: the user taps the Coral banner, the Indigo
// answer comes under its page, the user closes the page. The Indigo banner shows, and the Coral
// banner, now shown by no one, asks and pings nothing when the app goes to the background and
// back.
TEST_F(ShelfBannerPageTest, ACoralBannerTappedDuringAnIndigoTurnGoesQuietOnceReplaced) {
    if (!runs(kCoral)) GTEST_SKIP() << "Coral: no web engine here: " << why;
    for (const StripScreen& c : {kPhoneFileList, kTabletShelf}) {
        SCOPED_TRACE(c.name);
        serveIndigo();
        auto gate = std::make_shared<kvtest::ReplyGate>();
        server.on("/request.php", kvtest::ReplyGate::holding(gate, indigoAd()));
        rotation(coralThenIndigo());
        openWithStrip(c, kCoral, {10, 60, 60, 60});  // Coral, then Indigo on
        pass(2.1);
        ASSERT_TRUE(until([&] { return bannerOnShow(kCoral); })) << "no Coral banner";
        // The Indigo turn starts with its banner made; its request reaches the server a little later.
        for (int s = 0; s < 65 && !strip()->indigoView(); ++s) pass(1);
        ASSERT_TRUE(strip()->indigoView()) << "no Indigo turn";
        ASSERT_TRUE(until([&] { return gate->held() > 0; })) << "Indigo was not asked";
        ASSERT_TRUE(bannerOnShow(kCoral)) << "the Coral banner went before the answer";
        const bool statusBarHidden = ui::Application::shared().isStatusBarHidden();
        ASSERT_NO_FATAL_FAILURE(tapBanner(kCoral));
        pass(1);
        gate->open();
        pass(3);
        ASSERT_TRUE(page(kCoral)) << "the page went";
        ASSERT_NO_FATAL_FAILURE(tapClose(kCoral));
        pass(1);
        EXPECT_FALSE(page(kCoral));
        EXPECT_EQ(ui::Application::shared().isStatusBarHidden(), statusBarHidden) << "the status bar";
        pass(1.1);
        ASSERT_TRUE(strip());
        EXPECT_FALSE(strip()->mediatorView()->showingModalView()) << "the rotation is still held";
        EXPECT_TRUE(until([&] { return bannerOnShow(kIndigo); })) << "no Indigo banner after the page";
        pass(2);
        const size_t coralPages = server.requestsFor("/apps/korvane.html").size();
        const size_t pings = server.requestsFor("/www/delivery/safe/at.php").size() +
                             server.requestsFor("/www/delivery/safe/ai.php").size();
        ui::Application::shared().enterBackground();
        host->runUntilIdle();
        ui::Application::shared().enterForeground();
        pass(3);
        kvtest::houseAdRequests(server);
        EXPECT_EQ(server.requestsFor("/apps/korvane.html").size(), coralPages) << "the left Coral banner asked";
        EXPECT_EQ(server.requestsFor("/www/delivery/safe/at.php").size() +
                      server.requestsFor("/www/delivery/safe/ai.php").size(),
                  pings)
            << "the left Coral banner pinged";
        EXPECT_TRUE(bannerOnShow(kIndigo)) << "the Indigo banner went";
        close();
    }
    MediatorConfigStore::resetStore();
}

// Coral on show, the next Coral turn's page held at its server: the banner on show still takes
// the user's tap (its page opens with the ad's address, its click is pinged). The held page comes
// under the page and is not counted there; the user closes the page. The strip goes on with a
// banner that opens its own page, and the banners it replaced ask and ping nothing more across
// the background.
TEST_F(ShelfBannerPageTest, ACoralBannerTakesTapsUntilTheNextCoralBannerReplacesIt) {
    if (!runs(kCoral)) GTEST_SKIP() << "Coral: no web engine here: " << why;
    auto clicks = [&] {
        kvtest::houseAdRequests(server);  // a fence: earlier pings first
        size_t n = 0;
        for (const auto& r : server.requestsFor("/exclick.php"))
            if (r.target.find("nid=c&") != std::string::npos) ++n;
        return n;
    };
    auto landings = [&] { return server.requestsFor("/www/delivery/ck.php").size(); };
    for (const StripScreen& c : {kPhoneFileList, kTabletShelf}) {
        SCOPED_TRACE(c.name);
        rotation(kCoral.ration);
        openWithStrip(c, kCoral);
        ASSERT_NO_FATAL_FAILURE(awaitBanner(kCoral));
        auto gate = std::make_shared<kvtest::ReplyGate>();
        server.on("/apps/korvane.html", kvtest::ReplyGate::holding(gate, coralPage()));
        for (int s = 0; s < 35 && gate->held() == 0; ++s) pass(1);
        ASSERT_TRUE(until([&] { return gate->held() > 0; })) << "no second Coral turn";
        pass(1);
        const size_t seen = impressions("c");
        const size_t clicked = clicks();
        const size_t landed = landings();
        const bool statusBarHidden = ui::Application::shared().isStatusBarHidden();
        tap(*strip());
        EXPECT_TRUE(until([&] { return page(kCoral) != nullptr; })) << "the banner on show took no tap";
        EXPECT_TRUE(until([&] { return landings() == landed + 1; })) << "the ad's address was not opened";
        EXPECT_EQ(clicks(), clicked + 1) << "the click was not pinged once";
        gate->open();
        pass(2);
        EXPECT_EQ(impressions("c"), seen) << "counted under the page";
        ASSERT_TRUE(page(kCoral)) << "the page went";
        ASSERT_NO_FATAL_FAILURE(tapClose(kCoral));
        pass(1);
        EXPECT_FALSE(page(kCoral));
        EXPECT_EQ(ui::Application::shared().isStatusBarHidden(), statusBarHidden) << "the status bar";
        // Shown again, the strip asks anew; its banner, once loaded, takes the next tap.
        pass(2.1);
        auto settled = [&] { return bannerOnShow(kCoral) && !strip()->coralView()->webView()->isLoading(); };
        ASSERT_TRUE(until(settled)) << "no banner after the page";
        pass(2);
        ASSERT_TRUE(until(settled));
        EXPECT_GT(impressions("c"), seen) << "the banners shown after the page are not counted";
        const size_t clickedAgain = clicks();
        tap(*strip());
        EXPECT_TRUE(until([&] { return page(kCoral) != nullptr; })) << "the new banner took no tap";
        EXPECT_TRUE(until([&] { return clicks() == clickedAgain + 1; })) << "the new banner's click was not pinged";
        if (page(kCoral)) {
            ASSERT_NO_FATAL_FAILURE(tapClose(kCoral));
        }
        pass(3.1);
        ASSERT_TRUE(until(settled));
        pass(2);

        // Across the background only the banner on show pings on the way out and asks on the way back.
        kvtest::houseAdRequests(server);
        const size_t pages = server.requestsFor("/apps/korvane.html").size();
        const size_t pings = server.requestsFor("/www/delivery/safe/at.php").size();
        ui::Application::shared().enterBackground();
        host->runUntilIdle();
        ui::Application::shared().enterForeground();
        pass(1);
        EXPECT_TRUE(until([&] { return server.requestsFor("/apps/korvane.html").size() > pages; }))
            << "the banner on show did not ask again";
        pass(2);
        kvtest::houseAdRequests(server);
        EXPECT_EQ(server.requestsFor("/apps/korvane.html").size(), pages + 1) << "a replaced banner asked";
        EXPECT_EQ(server.requestsFor("/www/delivery/safe/at.php").size(), pings + 1) << "a replaced banner pinged";
        close();
    }
    MediatorConfigStore::resetStore();
}

// A Coral turn whose page never answers (held at its server), the rotation's refresh later than
// the page's 60 s time-out: the turn ends as a failed one at the time-out, not before, and the
// rotation goes on to its next network (a house banner), then asks Coral again at its refresh.
TEST_F(ShelfBannerPageTest, ACoralPageThatNeverAnswersEndsItsTurnAtItsTimeOut) {
    if (!runs(kCoral)) GTEST_SKIP() << "Coral: no web engine here: " << why;
    for (const StripScreen& c : {kPhoneFileList, kTabletShelf}) {
        SCOPED_TRACE(c.name);
        serveHouseAd();
        rotation(coralThenHouse(), 90);
        kvtest::HttpReply never = coralPage();
        never.stallBeforeHeaders = true;
        serveMore = [&] { server.on("/apps/korvane.html", never); };
        const size_t pagesBefore = count("/apps/korvane.html");  // the round before asked it too
        openWithStrip(c, kCoral, {10});  // Coral first, the house ad on roll-over
        serveMore = nullptr;
        pass(2.1);
        ASSERT_TRUE(until([&] { return count("/apps/korvane.html") > pagesBefore; })) << "the Coral page was not asked";
        const size_t houseAsked = adRequests();
        const size_t pages = count("/apps/korvane.html");
        for (int s = 0; s < 55; ++s) pass(1);
        EXPECT_EQ(adRequests(), houseAsked) << "the turn ended before its time-out";
        EXPECT_FALSE(strip()->mediatorView()->adExists());
        for (int s = 0; s < 20 && !strip()->mediatorView()->adExists(); ++s) pass(1);
        EXPECT_TRUE(until([&] { return strip()->mediatorView()->adExists(); })) << "the turn never ended";
        EXPECT_EQ(adRequests(), houseAsked + 1) << "the rotation did not go on to its next network";
        for (int s = 0; s < 35 && strip()->currentAdNetwork() != AdView::kCoral; ++s) pass(1);
        EXPECT_TRUE(until([&] { return count("/apps/korvane.html") > pages; })) << "no Coral turn at the next refresh";
        close();
    }
    server.releaseStalls();  // once released, the server holds no reply again: after both rounds
    MediatorConfigStore::resetStore();
}

// Coral pages whose server never lets their load end, though their first bytes came: a stream
// too slow to pass the page's bytes, a stall after 2,000 bytes, a picture that waits on a host
// that never answers. The turn ends as a failed one at the page's time-out, the page lets go of
// what it asked for, and the rotation goes on to the house ad.
TEST_F(ShelfBannerPageTest, ACoralPageWhoseLoadNeverEndsEndsItsTurnAtItsTimeOut) {
    if (!runs(kCoral)) GTEST_SKIP() << "Coral: no web engine here: " << why;
    kvtest::HttpTestServer silent;
    kvtest::HttpReply held = html("");
    held.stallBeforeHeaders = true;
    silent.on("/held.png", held);
    auto endless = [&](size_t bytesPerSecond, size_t chunk) {  // under the page's bytes within its time-out
        kvtest::HttpReply r = html("<html><head><title>Banner</title></head><body style='margin:0'>");
        r.framing = kvtest::HttpReply::Framing::Chunked;
        r.chunkSize = chunk;
        r.endlessFiller = "<p>and the banner goes on</p>\n";
        r.bytesPerSecond = bytesPerSecond;
        return r;
    };
    kvtest::HttpReply stalled = coralPage();
    stalled.body += std::string(64 * 1024, ' ');
    stalled.stallAfterBytes = 2000;
    const kvtest::HttpReply waitsOnSilentHost = html(
        "<html><head><title>Banner</title></head><body style='margin:0'><img src='" + silent.url("/held.png") +
        "' width=320 height=50></body></html>");
    const struct {
        const char* name;
        kvtest::HttpReply page;
    } cases[] = {
        {"a stream at 2 KB/s", endless(2048, 512)},
        {"a stall after 2,000 bytes", stalled},
        {"a picture on a silent host", waitsOnSilentHost},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        serveHouseAd();
        rotation(coralThenHouse(), 90);
        serveMore = [&] { server.on("/apps/korvane.html", c.page); };
        const size_t pagesBefore = count("/apps/korvane.html");
        openWithStrip(kPhoneFileList, kCoral, {10});  // Coral first, the house ad on roll-over
        serveMore = nullptr;
        pass(2.1);
        ASSERT_TRUE(until([&] { return count("/apps/korvane.html") > pagesBefore; })) << "the Coral page was not asked";
        const size_t houseAsked = adRequests();
        for (int s = 0; s < 55; ++s) pass(1);
        EXPECT_EQ(adRequests(), houseAsked) << "the turn ended before its time-out";
        for (int s = 0; s < 10 && !strip()->mediatorView()->adExists(); ++s) pass(1);
        EXPECT_TRUE(until([&] { return strip()->mediatorView()->adExists(); })) << "the turn never ended";
        EXPECT_EQ(adRequests(), houseAsked + 1) << "the rotation did not go on to its next network";
        EXPECT_FALSE(bannerOnShow(kCoral));
        EXPECT_TRUE(until([&] {
            return server.openConnections("/apps/korvane.html") == 0 && silent.openConnections("/held.png") == 0;
        })) << "the page still holds its requests";
        close();
    }
    server.releaseStalls();
    silent.releaseStalls();
    MediatorConfigStore::resetStore();
}

// A Coral page that keeps asking a host that never answers (a picture, a beacon, a store's
// question) and keeps its own host busy from its timers: once replaced by the house ad, or once
// its turn failed at its time-out, it is stopped for good. What it waits on is let go, its timers
// ask nothing more, and the next Coral turn's page runs alone in the same web process. So are
// the requests it sends once, each to a silent host of its own, in ways that get round a plain
// replacement of its beacons and kept-alive fetches.
TEST_F(ShelfBannerPageTest, AReplacedOrFailedCoralPageIsStoppedForGood) {
    if (!runs(kCoral)) GTEST_SKIP() << "Coral: no web engine here: " << why;
    // Sent on the timer's first turn, each to its own silent host B. The policy's way is the
    // page's Content-Security-Policy header, whose reports go to B. A way that sends goes out
    // as an ordinary request: one that never reached B would prove nothing.
    const struct {
        const char* name;
        const char* script;
        bool policy;
        bool sends = false;
    } ways[] = {
        {"a beacon through the prototype", "Navigator.prototype.sendBeacon.call(navigator, B, 'x');", false, true},
        {"a beacon once the page's own is deleted", "delete navigator.sendBeacon; navigator.sendBeacon(B, 'x');",
         false, true},
        {"a kept-alive request of a frame's",
         "var f = document.createElement('iframe'); document.body.appendChild(f);"
         " fetch(new f.contentWindow.Request(B, {mode: 'no-cors', keepalive: true})).catch(function() {});",
         false},
        {"a kept-alive request of its own",
         "fetch(new Request(B, {mode: 'no-cors', keepalive: true})).catch(function() {});", false},
        {"keepalive read again by the engine",
         "var k = 0; fetch(B, {mode: 'no-cors', get keepalive() { return k++ > 0; }}).catch(function() {});",
         false, true},
        {"a worker's kept-alive fetch",
         "new Worker(URL.createObjectURL(new Blob(['fetch(\"' + B +"
         " '\", {mode: \"no-cors\", keepalive: true}).catch(function() {});'])));",
         false, true},
        {"a link's ping",
         "var a = document.createElement('a'); a.href = 'about:blank'; a.ping = B; document.body.appendChild(a);"
         " a.click(); a.remove();",
         false},
        {"a report of the page's policy", "new Image().src = 'http://127.0.0.2:1/refused.png';", true},
        {"a service worker's requests and timer",
         "navigator.serviceWorker.register('/sw.js?b=' + encodeURIComponent(B)).catch(function() {});", false},
    };
    kvtest::HttpReply picture;
    picture.contentType = "image/png";
    const fnd::Data png = gfx::Image::filled(8, 8, 0xff20a040)->encodePNG();
    picture.body.assign(png.begin(), png.end());
    server.on("/flood.png", picture);
    server.on("/alive", html(""));
    // A worker that outlives the page would ask B and tick from its own timer.
    kvtest::HttpReply serviceWorker;
    serviceWorker.contentType = "text/javascript";
    serviceWorker.body =
        "fetch(new URL(location.href).searchParams.get('b'), {mode: 'no-cors', keepalive: true})"
        ".catch(function() {});"
        "setInterval(function() { fetch('/alive?worker').catch(function() {}); }, 100);";
    server.on("/sw.js", serviceWorker);
    const struct {
        const char* name;
        bool loads;  // or its picture waits on the silent host, and its turn fails at the time-out
        int refresh;
        std::vector<double> darts;
    } cases[] = {
        // Coral, the house ad at the refresh, then Coral again.
        {"replaced by the house ad", true, 30, {10, 60}},
        // Coral, the house ad on roll-over at the time-out, Coral again at the refresh.
        {"failed at its time-out", false, 90, {10, 10}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::HttpTestServer silent;  // one a case: a released stall is never held again
        kvtest::HttpReply held = html("");
        held.stallBeforeHeaders = true;
        for (const char* path : {"/held.png", "/beacon", "/store"}) silent.on(path, held);
        std::vector<std::unique_ptr<kvtest::HttpTestServer>> wayHosts;
        std::string sending;
        std::string policy;
        for (const auto& w : ways) {
            wayHosts.push_back(std::make_unique<kvtest::HttpTestServer>());
            wayHosts.back()->on("/b", held);
            const std::string i = std::to_string(wayHosts.size() - 1);
            sending += " (function(B) { try { " + std::string(w.script) + " fetch('/ran?" + i +
                    "'); } catch (e) { fetch('/threw?" + i + "'); } })('" + wayHosts.back()->url("/b") + "');";
            if (w.policy)
                policy = "img-src 'self' " + silent.url("") + "; report-uri " + wayHosts.back()->url("/b");
        }
        const std::string page =
            "<html><head><title>Banner</title></head><body style='margin:0'>" +
            (c.loads ? std::string() : "<img src='" + silent.url("/held.png") + "' width=320 height=50>") +
            "<script>var n = 0; setInterval(function() {"
            " navigator.sendBeacon('" + silent.url("/beacon") + "', 'x');"
            " fetch('" + silent.url("/store") + "?' + n, {mode: 'no-cors', keepalive: true}).catch(function() {});"
            " if (n == 0) {" + sending + " }"
            " fetch('/alive?' + (n++)).catch(function() {});"
            " for (var i = 0; i < 20; ++i) { var img = new Image(); img.src = '/flood.png?' + n + '-' + i; }"
            " }, 100);</script></body></html>";
        kvtest::HttpReply pageReply = html(page);
        pageReply.headers.emplace_back("Content-Security-Policy", policy);
        serveHouseAd();
        rotation(coralThenHouse(), c.refresh);
        serveMore = [&] { server.on("/apps/korvane.html", pageReply); };
        const size_t alivesBefore = count("/alive");
        const size_t ranBefore = count("/ran");
        openWithStrip(kPhoneFileList, kCoral, c.darts);
        serveMore = nullptr;
        pass(2.1);
        ASSERT_TRUE(until([&] {
            return count("/alive") > alivesBefore + 3 && silent.openConnections("/store") > 0 &&
                   silent.openConnections("/beacon") > 0 && count("/ran") >= ranBefore + std::size(ways);
        })) << "the page does not run: " << count("/alive") - alivesBefore << " timers, "
            << silent.openConnections("/store") << " questions and " << silent.openConnections("/beacon")
            << " beacons held, " << count("/ran") - ranBefore << " ways ran, " << count("/threw") << " threw";
        for (size_t i = 0; i < std::size(ways); ++i) {
            if (!ways[i].sends) continue;
            EXPECT_TRUE(until([&] { return !wayHosts[i]->requests().empty(); })) << ways[i].name << ": never sent";
        }
        const size_t houseAsked = adRequests();
        for (int s = 0; s < 70 && adRequests() == houseAsked; ++s) pass(1);
        ASSERT_TRUE(until([&] { return strip()->mediatorView()->adExists() && !bannerOnShow(kCoral); }))
            << "the house ad never took the strip";
        // The next Coral turn's page asks for two fences from timers of its own. By the first
        // the old page has had all the time it takes to go; between the two its timer would
        // fire many times over.
        server.on("/apps/korvane.html",
                  html("<html><head><title>Banner</title></head><body><script>"
                       "setTimeout(function() { fetch('/fence?1'); }, 1000);"
                       "setTimeout(function() { fetch('/fence?2'); }, 3000);</script></body></html>"));
        const size_t fences = count("/fence");
        for (int s = 0; s < 35 && count("/fence") == fences; ++s) pass(1);
        ASSERT_TRUE(until([&] { return count("/fence") > fences; })) << "no next Coral turn";
        // By now the old page is long gone: whatever it sent is let go with it.
        std::vector<size_t> wayAsked;
        for (size_t i = 0; i < std::size(ways); ++i) {
            EXPECT_EQ(wayHosts[i]->openConnections("/b"), 0u) << ways[i].name << ": held after the page went";
            wayAsked.push_back(wayHosts[i]->requests().size());
        }
        EXPECT_TRUE(until([&] {
            return silent.openConnections("/held.png") == 0 && silent.openConnections("/store") == 0 &&
                   silent.openConnections("/beacon") == 0;
        })) << "the old page still waits on the silent host: "
            << silent.openConnections("/held.png") << " pictures, " << silent.openConnections("/store")
            << " questions, " << silent.openConnections("/beacon") << " beacons";
        const size_t alives = count("/alive");
        const size_t floods = count("/flood.png");
        const size_t silentAsked = silent.requests().size();
        ASSERT_TRUE(until([&] { return count("/fence") > fences + 1; })) << "the next page's second fence";
        EXPECT_EQ(count("/alive"), alives) << "a script of the old page still runs";
        EXPECT_EQ(count("/flood.png"), floods) << "the old page still floods its host";
        EXPECT_EQ(silent.requests().size(), silentAsked) << "the old page still asks the silent host";
        for (size_t i = 0; i < std::size(ways); ++i)
            EXPECT_EQ(wayHosts[i]->requests().size(), wayAsked[i]) << ways[i].name << ": asked after the page went";
        close();
        silent.releaseStalls();
        for (const auto& h : wayHosts) h->releaseStalls();
    }
    MediatorConfigStore::resetStore();
}

// A Coral page that loops in its script as it goes, once the house ad replaced it: neither the
// next Coral turn nor the house ad's page the user opens waits on it (its process ends with it).
TEST_F(ShelfBannerPageTest, ACoralPageThatHangsAsItGoesLeavesTheNextPagesAProcessThatAnswers) {
    if (!runs(kCoral)) GTEST_SKIP() << "Coral: no web engine here: " << why;
    const kvtest::HttpReply hangs =
        html("<html><head><title>Banner</title></head><body style='margin:0'><script>"
             "addEventListener('pagehide', function() { for (;;) {} });"
             "</script></body></html>");
    const kvtest::HttpReply houseAd = houseAdToLanding();
    server.on("/landing", html("<html><head><title>Landing</title></head><body><script>fetch('/landed');"
                               "</script></body></html>"));
    for (const bool limited : {true, false}) {
        SCOPED_TRACE(limited ? "the next Coral page" : "the house ad's page");
        serveHouseAd();
        server.on(kvtest::kHouseAdPath, houseAd);
        rotation(coralThenHouse(), 30);
        serveMore = [&] { server.on("/apps/korvane.html", hangs); };
        openWithStrip(kPhoneFileList, kCoral, {10, 60});  // Coral, then the house ad at the refresh
        serveMore = nullptr;
        pass(2.1);
        ASSERT_TRUE(until([&] { return bannerOnShow(kCoral); })) << "no Coral banner";
        const size_t houseAsked = adRequests();
        for (int s = 0; s < 35 && adRequests() == houseAsked; ++s) pass(1);
        ASSERT_TRUE(until([&] { return strip()->mediatorView()->adExists() && !bannerOnShow(kCoral); }))
            << "the house ad never took the strip";
        if (limited) {
            server.on("/apps/korvane.html", html("<html><head><title>Banner</title></head><body><script>"
                                                 "setTimeout(function() { fetch('/fence?1'); }, 1000);"
                                                 "</script></body></html>"));
            const size_t fences = count("/fence");
            for (int s = 0; s < 35 && count("/fence") == fences; ++s) pass(1);
            EXPECT_TRUE(until([&] { return count("/fence") > fences; })) << "the next Coral page never ran";
            EXPECT_TRUE(until([&] { return bannerOnShow(kCoral); })) << "the next Coral page never came in";
        } else {
            pass(1.5);
            const size_t landed = count("/landed");
            tap(*strip());
            ASSERT_TRUE(until([&] { return housePage() != nullptr; })) << "the house ad's page did not open";
            EXPECT_TRUE(until([&] { return count("/landed") > landed; })) << "the house ad's page never ran";
            EXPECT_TRUE(until([&] {
                MediatorWebBrowserController* page = housePage();
                return page && page->webView->request() && !page->webView->isLoading();
            })) << "the house ad's page load never ended";
        }
        close();
    }
    MediatorConfigStore::resetStore();
}

// The house ad's page kept for the next ad page hangs as it goes (a handler of its leaving that
// never ends): the next time the user opens it, the page does not wait on that process but loads
// in a new one.
TEST_F(ShelfBannerPageTest, AKeptPageThatHangsAsItGoesLeavesTheNextPageAProcessThatAnswers) {
    if (!runs(kCoral)) GTEST_SKIP() << "no web engine here: " << why;
    const kvtest::HttpReply houseAd = houseAdToLanding();
    server.on("/landing", html("<html><head><title>Landing</title></head><body><script>fetch('/landed');"
                               "addEventListener('pagehide', function() { for (;;) {} });</script></body></html>"));
    serveHouseAd();
    serveMore = [&] { server.on(kvtest::kHouseAdPath, houseAd); };
    rotation(R"({"type": 9, "nid": "h", "nname": "house", "weight": 100, "priority": 1})", 120);
    openWithStrip(kPhoneFileList, kCoral);
    serveMore = nullptr;
    pass(2.1);
    ASSERT_TRUE(until([&] { return strip()->mediatorView()->adExists(); })) << "no house banner";
    pass(1.5);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first page" : "the page opened again");
        const size_t landed = count("/landed");
        tap(*strip());
        ASSERT_TRUE(until([&] { return housePage() != nullptr; })) << "the house ad's page did not open";
        ASSERT_TRUE(until([&] {
            MediatorWebBrowserController* page = housePage();
            return page && page->webView->request() && !page->webView->isLoading() && count("/landed") > landed;
        })) << "the house ad's page load never ended";
        MediatorWebBrowserController* page = housePage();
        ui::View* closeView = page->toolBar->viewForItem(page->closeButton.get());
        ASSERT_TRUE(closeView);
        tap(*closeView);
        pass(1);
        ASSERT_TRUE(until([&] { return housePage() == nullptr; })) << "the page did not close";
        pass(2.1);
    }
    close();
    MediatorConfigStore::resetStore();
}

// A Coral page whose answer never ends, sent as fast as the connection takes it: the turn ends
// as a failed one at the page's bytes, with no move of the clock, and the server has sent little
// more than those bytes (what the connections' buffers hold besides) when the page lets go of
// it. The rotation goes on to the house ad, and the next Coral turn at the refresh is cut alike.
TEST_F(ShelfBannerPageTest, ACoralPageThatStreamsWithoutEndIsCutAtItsBytes) {
    if (!runs(kCoral)) GTEST_SKIP() << "Coral: no web engine here: " << why;
    // Loopback buffers of both ends, at their largest, on top of the page's bytes.
    constexpr size_t kBuffered = 16u << 20;
    kvtest::HttpReply endless = html("<html><head><title>Banner</title></head><body style='margin:0'>");
    endless.framing = kvtest::HttpReply::Framing::Chunked;
    endless.chunkSize = 64 * 1024;
    endless.endlessFiller = "<p>and the banner goes on</p>\n";
    serveHouseAd();
    rotation(coralThenHouse());
    serveMore = [&] { server.on("/apps/korvane.html", endless); };
    size_t houseAsked = adRequests();
    size_t sentBefore = server.bodyBytesSent("/apps/korvane.html");
    size_t pages = count("/apps/korvane.html");
    openWithStrip(kPhoneFileList, kCoral, {10, 10});  // Coral first at each pick, the house ad on roll-over
    serveMore = nullptr;
    for (int turn = 0; turn < 2; ++turn) {
        SCOPED_TRACE(turn == 0 ? "first turn" : "turn at the refresh");
        if (turn > 0) {
            houseAsked = adRequests();
            sentBefore = server.bodyBytesSent("/apps/korvane.html");
            pages = count("/apps/korvane.html");
        }
        turn == 0 ? pass(2.1) : pass(30);
        ASSERT_TRUE(until([&] { return count("/apps/korvane.html") > pages; })) << "the Coral page was not asked";
        EXPECT_TRUE(until([&] { return adRequests() > houseAsked; })) << "the turn did not end at the page's bytes";
        EXPECT_EQ(adRequests(), houseAsked + 1) << "the rotation did not go on to its next network";
        EXPECT_TRUE(until([&] { return server.openConnections("/apps/korvane.html") == 0; }))
            << "the page still holds its answer";
        EXPECT_LE(server.bodyBytesSent("/apps/korvane.html") - sentBefore, CoralView::kPageByteLimit + kBuffered)
            << "the page took in far more than its bytes";
        EXPECT_FALSE(bannerOnShow(kCoral));
    }
    close();
    MediatorConfigStore::resetStore();
}

// A Coral banner whose page, once in and counted, streams from its own script without end, as
// fast as the connection takes it: past the page's bytes its requests end, and the server has
// sent little more than what the web engine's processes read ahead meanwhile. Its turn is not
// failed again: the banner stays on show and takes the strip until the refresh, which asks
// Coral again.
TEST_F(ShelfBannerPageTest, ACoralBannerThatStreamsAfterItsPageCameInStaysForItsTurn) {
    if (!runs(kCoral)) GTEST_SKIP() << "Coral: no web engine here: " << why;
    kvtest::HttpReply stream;
    stream.contentType = "text/plain";
    stream.body = "x";
    stream.framing = kvtest::HttpReply::Framing::Chunked;
    stream.chunkSize = 64 * 1024;
    stream.endlessFiller = "and on and on\n";
    const kvtest::HttpReply streaming = html(
        "<html><head><title>Banner</title></head><body style='margin:0'>"
        "<a href='" + server.url("/www/delivery/ck.php?oaparams=7") +
        "' style='display:block;width:320px;height:50px;background:#20a040'></a><script>"
        "addEventListener('load', () => setTimeout(() => fetch('/stream').then(r => {"
        " const reader = r.body.getReader(); const pump = () => reader.read().then(pump); pump(); }), 0));"
        "</script></body></html>");
    serveHouseAd();
    rotation(coralThenHouse());
    serveMore = [&] {
        server.on("/apps/korvane.html", streaming);
        server.on("/stream", stream);
    };
    openWithStrip(kPhoneFileList, kCoral, {10, 10});
    serveMore = nullptr;
    const size_t houseAsked = adRequests();
    ASSERT_NO_FATAL_FAILURE(awaitBanner(kCoral));
    EXPECT_EQ(impressions(kCoral.nid), 1u);
    ASSERT_TRUE(until([&] { return server.bodyBytesSent("/stream") > CoralView::kPageByteLimit; })) << "no stream";
    EXPECT_TRUE(until([&] { return server.openConnections("/stream") == 0; })) << "the page still streams";
    // What the engine's processes read ahead of the page before they hear it cut, on a busy
    // machine (about 200 MB at a load of 35 on eight cores).
    constexpr size_t kInFlight = 512u << 20;
    EXPECT_LE(server.bodyBytesSent("/stream"), CoralView::kPageByteLimit + kInFlight)
        << "the stream went on past the page's cut";
    const auto banner = strip()->coralView();
    for (int s = 0; s < 20; ++s) pass(1);
    EXPECT_EQ(adRequests(), houseAsked) << "the turn was failed after its banner came";
    EXPECT_TRUE(bannerOnShow(kCoral)) << "the banner left before its turn ended";
    EXPECT_EQ(strip()->coralView(), banner);
    const size_t pages = count("/apps/korvane.html");
    for (int s = 0; s < 15 && count("/apps/korvane.html") == pages; ++s) pass(1);
    EXPECT_GT(count("/apps/korvane.html"), pages) << "no Coral turn at the refresh";
    close();
    MediatorConfigStore::resetStore();
}

// A Coral banner whose page streams from its script, slowly enough to stay under its bytes for
// its whole turn, and that once hidden starts a stream at full speed and never gives its thread
// back: whatever it does, once the house ad has replaced it its requests end at once, and the
// next Coral turn's page runs.
TEST_F(ShelfBannerPageTest, ACoralPageThatStreamsAfterItLeftTheScreenIsStoppedAtOnce) {
    if (!runs(kCoral)) GTEST_SKIP() << "Coral: no web engine here: " << why;
    kvtest::HttpReply slow;
    slow.contentType = "text/plain";
    slow.body = "x";
    slow.framing = kvtest::HttpReply::Framing::Chunked;
    slow.chunkSize = 4 * 1024;
    slow.endlessFiller = "and on and on\n";
    slow.bytesPerSecond = 32 * 1024;
    kvtest::HttpReply flood = slow;
    flood.chunkSize = 64 * 1024;
    flood.bytesPerSecond = 0;
    const kvtest::HttpReply streaming = html(
        "<html><head><title>Banner</title></head><body style='margin:0;background:#20a040'><script>"
        "function drain(path) { fetch(path).then(r => { const reader = r.body.getReader();"
        " const pump = () => reader.read().then(pump); pump(); }); }"
        "addEventListener('load', () => drain('/stream'));"
        "document.addEventListener('visibilitychange', () => { if (!document.hidden) return;"
        " drain('/flood'); const t = Date.now(); while (Date.now() - t < 600000) {} });"
        "</script></body></html>");
    serveHouseAd();
    rotation(coralThenHouse());
    serveMore = [&] {
        server.on("/apps/korvane.html", streaming);
        server.on("/stream", slow);
        server.on("/flood", flood);
    };
    openWithStrip(kPhoneFileList, kCoral, {10, 60});  // Coral, the house ad at the refresh, then Coral
    serveMore = nullptr;
    ASSERT_NO_FATAL_FAILURE(awaitBanner(kCoral));
    ASSERT_TRUE(until([&] { return server.openConnections("/stream") > 0; })) << "no stream";
    const size_t houseAsked = adRequests();
    for (int s = 0; s < 35 && adRequests() == houseAsked; ++s) pass(1);
    ASSERT_TRUE(until([&] { return strip()->mediatorView()->adExists() && !bannerOnShow(kCoral); }))
        << "the house ad never took the strip";
    EXPECT_LT(server.bodyBytesSent("/stream"), CoralView::kPageByteLimit) << "the page passed its bytes on show";
    EXPECT_TRUE(until([&] { return server.openConnections("/stream") == 0 && server.openConnections("/flood") == 0; }))
        << "the replaced page still streams: " << server.openConnections("/stream") << " slow, "
        << server.openConnections("/flood") << " at full speed, " << server.bodyBytesSent("/flood") / 1024
        << " KB sent at full speed";
    // The next Coral turn's page runs its script.
    server.on("/apps/korvane.html", html("<html><head><title>Banner</title></head><body><script>"
                                         "fetch('/next-page-runs');</script></body></html>"));
    const size_t runs = count("/next-page-runs");
    for (int s = 0; s < 35 && count("/next-page-runs") == runs; ++s) pass(1);
    EXPECT_TRUE(until([&] { return count("/next-page-runs") > runs; })) << "no next Coral turn runs";
    close();
    MediatorConfigStore::resetStore();
}

// While the next Coral turn's page is held, the banner on show is tapped and its page closed,
// with its close button or by the way to the background and back: the held page then comes, and
// a new Coral banner (this turn's, or a later one's) takes the strip and is counted. Across the
// background meanwhile only one banner pings on the way out and asks on the way back, the one
// whose turn it is.
TEST_F(ShelfBannerPageTest, ABannerKeptOnShowDuringACoralTurnLeavesTheTurnToTheNewOne) {
    if (!runs(kCoral)) GTEST_SKIP() << "Coral: no web engine here: " << why;
    for (const bool byBackground : {false, true})
        for (const StripScreen& c : {kPhoneFileList, kTabletShelf}) {
            SCOPED_TRACE(std::string(c.name) + (byBackground ? ", page closed by the background" : ", page closed"));
            auto gate = std::make_shared<kvtest::ReplyGate>();
            ASSERT_NO_FATAL_FAILURE(secondCoralTurnHeld(c, gate));
            const size_t seen = impressions("c");
            ASSERT_NO_FATAL_FAILURE(tapBanner(kCoral));
            pass(0.5);  // the page fully up
            if (byBackground) {
                const size_t pings = count("/www/delivery/safe/at.php");
                ui::Application::shared().enterBackground();
                host->runUntilIdle();
                pass(1);
                EXPECT_EQ(count("/www/delivery/safe/at.php"), pings + 1) << "termination pings on the way out";
                const size_t pages = count("/apps/korvane.html");
                ui::Application::shared().enterForeground();
                host->runUntilIdle();
                ASSERT_TRUE(until([&] { return count("/apps/korvane.html") > pages; })) << "no page asked on the way back";
                pass(1);
                EXPECT_EQ(count("/apps/korvane.html"), pages + 1) << "pages asked on the way back";
            } else {
                ASSERT_NO_FATAL_FAILURE(tapClose(kCoral));
            }
            pass(1);
            ASSERT_FALSE(page(kCoral)) << "the page did not close";
            server.on("/apps/korvane.html", coralPage());
            gate->open();
            // The strip's own Coral banner, not the one kept on show.
            EXPECT_TRUE(until([&] { return bannerOnShow(kCoral); })) << "no new banner came";
            pass(2.5);
            EXPECT_GT(impressions("c"), seen) << "the new banner was not counted";
            close();
        }
    MediatorConfigStore::resetStore();
}

// An Indigo refresh still under way when a Coral turn starts: its answer sets no refresh again,
// and the Indigo banner on show asks nothing more while the Coral page is held.
TEST_F(ShelfBannerPageTest, AnIndigoRefreshUnderWayAsACoralTurnStartsAsksNothingMore) {
    if (!runs(kCoral)) GTEST_SKIP() << "Coral: no web engine here: " << why;
    for (const StripScreen& c : {kPhoneFileList, kTabletShelf}) {
        SCOPED_TRACE(c.name);
        serveIndigo(20);
        rotation(coralThenIndigo());
        std::vector<double> darts(12, 10);  // Indigo, then Coral on
        darts[0] = 60;
        openWithStrip(c, kCoral, darts);
        pass(2.1);
        ASSERT_TRUE(until([&] { return bannerOnShow(kIndigo); })) << "no Indigo banner";
        auto indigoGate = std::make_shared<kvtest::ReplyGate>();
        auto coralGate = std::make_shared<kvtest::ReplyGate>();
        server.on("/request.php", kvtest::ReplyGate::holding(indigoGate, indigoAd(20)));
        const size_t before = count("/request.php");
        server.on("/apps/korvane.html", kvtest::ReplyGate::holding(coralGate, coralPage()));
        for (int s = 0; s < 35 && coralGate->held() == 0; ++s) pass(1);
        ASSERT_TRUE(until([&] { return coralGate->held() > 0; })) << "no Coral turn";
        // Asked and held since: under way as the Coral turn started.
        ASSERT_GT(count("/request.php"), before) << "the Indigo refresh was not under way";
        indigoGate->open();
        pass(1);
        const size_t asked = count("/request.php");
        for (int s = 0; s < 25; ++s) {
            pass(1);
            ASSERT_TRUE(bannerOnShow(kIndigo)) << "the Indigo banner went before the Coral one came";
        }
        EXPECT_EQ(count("/request.php"), asked) << "the Indigo banner asked during the Coral turn";
        coralGate->open();
        close();
    }
    MediatorConfigStore::resetStore();
}

// An Indigo turn (its answer asks again every 30 s), then a Coral turn, its page answered at once
// or held at its server a while. The Indigo banner stays on show until the Coral banner comes,
// and from the Coral turn on asks for no ad, even one whose answer of no ad would roll the
// rotation over, counts nothing and never comes back on show.
TEST_F(ShelfBannerPageTest, AnIndigoBannerLeftFromAnEarlierTurnAsksAndTurnsNothing) {
    if (!runs(kCoral)) GTEST_SKIP() << "Coral: no web engine here: " << why;
    for (const StripScreen& c : {kPhoneFileList, kTabletShelf}) {
        for (const bool held : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (held ? ", the Coral page held" : ", the Coral page at once"));
            serveIndigo(30);
            rotation(coralThenIndigo());
            auto gate = std::make_shared<kvtest::ReplyGate>();
            std::vector<double> darts(12, 10);  // Indigo, then Coral on
            darts[0] = 60;
            openWithStrip(c, kCoral, darts);
            pass(2.1);
            ASSERT_TRUE(until([&] { return bannerOnShow(kIndigo); })) << "no Indigo banner";
            pass(2);
            server.on("/request.php", html("<ad type=\"noAd\"/>"));
            size_t indigoAsked = server.requestsFor("/request.php").size();
            const size_t indigoSeen = impressions("e");
            if (held) {
                server.on("/apps/korvane.html", kvtest::ReplyGate::holding(gate, coralPage()));
                for (int s = 0; s < 35 && gate->held() == 0; ++s) pass(1);
                ASSERT_TRUE(until([&] { return gate->held() > 0; })) << "no Coral turn";
                indigoAsked = server.requestsFor("/request.php").size();
                for (int s = 0; s < 35; ++s) {
                    pass(1);
                    ASSERT_TRUE(bannerOnShow(kIndigo)) << "the Indigo banner went before the Coral one came";
                }
                gate->open();
            }
            for (int s = 0; s < 35 && !bannerOnShow(kCoral); ++s) pass(1);
            ASSERT_TRUE(until([&] { return bannerOnShow(kCoral); })) << "no Coral banner";
            for (int s = 0; s < 65; ++s) {
                pass(1);
                ASSERT_FALSE(bannerOnShow(kIndigo)) << "the Indigo banner came back after " << s << " s";
            }
            kvtest::houseAdRequests(server);  // a fence: earlier requests first
            EXPECT_EQ(server.requestsFor("/request.php").size(), indigoAsked) << "the left Indigo banner asked";
            EXPECT_EQ(impressions("e"), indigoSeen) << "the left Indigo banner counted";
            EXPECT_TRUE(until([&] { return bannerOnShow(kCoral); })) << "the Coral banner went";
            gate->open();
            close();
        }
    }
    MediatorConfigStore::resetStore();
}

// The tablet shelf drops its strip while the banner's page is open (list mode with ads off, then
// the cover mode); the user closes the page. The status bar is as it was before the tap, and the
// cover mode's next strip is not held.
TEST_F(ShelfBannerPageTest, AStripDroppedUnderItsBannersPageLeavesTheStatusBarAsItWas) {
    for (const Network& n : {kIndigo, kCoral}) {
        if (!runs(n)) GTEST_SKIP() << "Coral: no web engine here: " << why;
        SCOPED_TRACE(n.name);
        rotation(n.ration);
        openWithStrip(kTabletShelf, n);
        ASSERT_NO_FATAL_FAILURE(awaitBanner(n));
        const bool statusBarHidden = ui::Application::shared().isStatusBarHidden();
        ASSERT_NO_FATAL_FAILURE(tapBanner(n));
        pass(1);
        shelf->setListType(BookshelfViewController::kListTypeList);
        host->runUntilIdle();
        Preferences::setBool("show_ad_on_filelist", false);
        shelf->setListType(BookshelfViewController::kListTypeCover);
        host->runUntilIdle();
        ASSERT_FALSE(shelf->adView()) << "the strip stayed";
        Preferences::setBool("show_ad_on_filelist", true);
        pass(1);
        ASSERT_TRUE(page(n)) << "the page went with its strip";
        ASSERT_NO_FATAL_FAILURE(tapClose(n));
        pass(1);
        EXPECT_FALSE(page(n)) << "the page did not close";
        EXPECT_EQ(ui::Application::shared().isStatusBarHidden(), statusBarHidden) << "the status bar";
        shelf->setListType(BookshelfViewController::kListTypeList);
        host->runUntilIdle();
        shelf->setListType(BookshelfViewController::kListTypeCover);
        pass(1.1);
        ASSERT_TRUE(until([&] { return strip() != nullptr; })) << "no strip";
        EXPECT_FALSE(strip()->mediatorView()->showingModalView()) << "the new strip is held";
        close();
    }
    MediatorConfigStore::resetStore();
}

// The Coral page still loading when the app goes to the background and back: Coral closes it;
// no network spinner is left in the status bar and no alert comes over the screen when its
// answer comes late.
TEST_F(ShelfBannerPageTest, TheCoralPageClosedWhileLoadingLeavesNoSpinner) {
    if (!runs(kCoral)) GTEST_SKIP() << "Coral: no web engine here: " << why;
    for (const StripScreen& c : {kPhoneFileList, kTabletShelf}) {
        SCOPED_TRACE(c.name);
        rotation(kCoral.ration);
        openWithStrip(c, kCoral);
        auto gate = std::make_shared<kvtest::ReplyGate>();
        server.on("/www/delivery/ck.php",
                  kvtest::ReplyGate::holding(gate, html("<html><head><title>Landing</title></head><body>L</body></html>")));
        ASSERT_NO_FATAL_FAILURE(awaitBanner(kCoral));
        ASSERT_NO_FATAL_FAILURE(tapBanner(kCoral));
        ASSERT_TRUE(until([&] { return gate->held() > 0; })) << "the landing was not asked";
        // The engine reports the load's start on its own time: the server may see the request
        // first.
        ASSERT_TRUE(until([&] { return ui::Application::shared().isNetworkActivityIndicatorVisible(); }))
            << "no spinner while loading";
        pass(0.5);
        ui::Application::shared().enterBackground();
        host->runUntilIdle();
        ui::Application::shared().enterForeground();
        pass(1);
        EXPECT_FALSE(page(kCoral)) << "the page stayed open";
        EXPECT_FALSE(ui::Application::shared().isNetworkActivityIndicatorVisible()) << "the spinner stayed";
        gate->open();
        pass(2);
        EXPECT_FALSE(ui::Application::shared().isNetworkActivityIndicatorVisible()) << "the spinner came back";
        EXPECT_TRUE(ui::AlertView::visibleAlerts().empty()) << "an alert came";
        ui::AlertView::dismissAll();
        ui::Application::shared().setNetworkActivityIndicatorVisible(false);
        close();
    }
    MediatorConfigStore::resetStore();
}

}  // namespace
