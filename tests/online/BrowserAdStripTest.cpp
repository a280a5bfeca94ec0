// The tablet browser's ad strip against a local ad server: hidden while the browser is away and
// shown again five seconds after it comes back, one house-ad request per refresh interval while
// shown and none while hidden, and gone once "show_ad_on_filelist" is off.
#include <gtest/gtest.h>

#include "BrowserTestSupport.h"
#include "Mediator/AdView.h"
#include "Mediator/MediatorConfigStore.h"
#include "Mediator/MediatorView.h"
#include "Mediator/MediatorWebBrowserController.h"
#include "core/Preferences.h"
#include "support/HouseAdServer.h"
#include "support/MainLoopWait.h"
#include "ui/NavigationController.h"

using namespace korvane;

namespace {

class BrowserAdStripTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        if (!ui::WebView::isEngineAvailable(&why)) GTEST_SKIP() << "no web engine here: " << why;
        host::HeadlessOptions options;
        options.device = host::DeviceKind::Tablet;
        screen = std::make_unique<dialogtest::AppScreen>(options);
        fnd::setHomeDirectory(home.str());
        std::filesystem::create_directories(home / "Documents");
        std::filesystem::create_directories(home / "Library");
        initGlobalPaths();
        Preferences::reloadDefaultValues();
        RecentsData::resetDefaultRecentsDataForTesting();
        WebServicesViewController::resetWebsitesForTesting();
        WebBrowserViewController::resetForTesting();
        WebBrowserListScreens::shared() = {};
        MediatorConfigStore::resetStore();
        kvtest::pointAdServersAt(server);
        kvtest::serveHouseAd(server, gfx::Color::rgba(0.1, 0.6, 0.3, 1), 30);
        Preferences::setBool("show_ad_on_filelist", true);
        presenter = std::make_shared<ui::ViewController>();
        screen->window->setRootViewController(presenter.get());
        screen->host.advance(0.6);
    }
    void TearDown() override {
        if (!screen) return;
        ui::AlertView::dismissAll();
        presenter->dismissModalViewController(false);
        WebBrowserViewController::resetForTesting();
        WebBrowserListScreens::shared() = {};
        screen->window->setRootViewController(nullptr);
        presenter.reset();
        screen.reset();
        MediatorConfigStore::resetStore();
    }
    // Opened as every opener does; the web-site list that comes up over it is taken down.
    WebBrowserViewController& open() {
        WebBrowserViewController::presentModalBrowser(*presenter, fnd::URL::parse(server.url("/none")), &owner);
        auto browser = WebBrowserViewController::sharedBrowser();
        auto list = [&]() -> ui::ViewController* {
            ui::NavigationController* navigation = browser->navigationController();
            return navigation ? navigation->modalViewController() : nullptr;
        };
        for (int i = 0; i < 20 && !list(); ++i) screen->host.advance(0.1);
        EXPECT_TRUE(list());
        if (list()) browser->navigationController()->dismissModalViewController(false);
        screen->host.runUntilIdle();
        // Its page in, as a user sees it before time goes on: a page still loading when a minute
        // has passed on the clock fails at its time-out.
        EXPECT_TRUE(kvtest::runMainLoopUntil([&] {
            screen->host.runUntilIdle();
            return browser->webView() && !browser->webView()->isLoading();
        })) << "the browser's page never came";
        return *browser;
    }
    void tapClose(WebBrowserViewController& browser) {
        ui::View& close = *browser.closeButton()->customView();
        screen->host.tap(close.convertPointTo(gfx::Point(close.bounds().midX(), close.bounds().midY()), nullptr));
        screen->host.advance(0.6);
    }
    // Seconds since the browser last came on the screen.
    double sinceOpened() const { return screen->host.now() - opened; }
    size_t adRequests() { return kvtest::houseAdRequests(server); }
    void pass(double seconds) { kvtest::passSeconds(screen->host, seconds); }
    bool adArrived(size_t count) {
        return kvtest::runMainLoopUntil([&] {
            screen->host.runUntilIdle();
            return server.requestsFor(kvtest::kHouseAdPath).size() >= count;
        });
    }

    std::unique_ptr<dialogtest::AppScreen> screen;
    kvtest::TempDir home;
    kvtest::HttpTestServer server;
    std::shared_ptr<ui::ViewController> presenter;
    browsertest::Owner owner;
    double opened = 0;
};

TEST_F(BrowserAdStripTest, StripShowsFiveSecondsAfterEachOpeningAndAsksNothingWhileClosedOrOff) {
    opened = screen->host.now();
    WebBrowserViewController& browser = open();
    auto strip = browser.adView();
    ASSERT_TRUE(strip);
    pass(4.8 - sinceOpened());
    EXPECT_TRUE(strip->isHidden());
    EXPECT_EQ(adRequests(), 0u) << "a hidden strip asks for nothing, its configuration come or not";
    pass(0.4);
    EXPECT_FALSE(strip->isHidden());
    ASSERT_TRUE(adArrived(1));
    ASSERT_TRUE(kvtest::runMainLoopUntil([&] {
        screen->host.runUntilIdle();
        return strip->mediatorView()->adExists();
    }));
    // Shown for a minute: one ad per refresh interval of 30 s.
    pass(60);
    ASSERT_TRUE(adArrived(3));
    EXPECT_EQ(adRequests(), 3u);

    // Closed by its button: hidden, and no more requests.
    tapClose(browser);
    ASSERT_EQ(presenter->modalViewController(), nullptr);
    EXPECT_TRUE(strip->isHidden());
    const size_t closed = adRequests();
    pass(95);
    EXPECT_EQ(adRequests(), closed);

    // Opened again: back five seconds later, and asking again.
    opened = screen->host.now();
    open();
    EXPECT_EQ(browser.adView(), strip);
    pass(4.8 - sinceOpened());
    EXPECT_TRUE(strip->isHidden());
    pass(0.4);
    EXPECT_FALSE(strip->isHidden());
    ASSERT_TRUE(adArrived(closed + 1));
    tapClose(browser);
    ASSERT_EQ(presenter->modalViewController(), nullptr);

    // The setting goes off while the browser is away: the next opening has no strip at all.
    Preferences::setBool("show_ad_on_filelist", false);
    const size_t off = adRequests();
    open();
    EXPECT_FALSE(browser.adView());
    EXPECT_EQ(strip->superview(), nullptr);
    pass(95);
    EXPECT_EQ(adRequests(), off);
}

// The house banner in the browser's strip, opened as a user opens the browser: a tap on it pings
// its click and opens its page over the browser; the page closes back to the browser with its
// strip, whose banner opens the page again.
TEST_F(BrowserAdStripTest, AHouseBannerInTheStripOpensItsPage) {
    server.on(kvtest::kHouseAdPath,
              kvtest::jsonReply(R"({"ad_text": "", "ad_type": 1, "launch_type": 2, "webview_animation_type": 0, )"
                                R"("redirect_url": ")" +
                                server.url("/landing") + R"(", "metrics_url": ")" + server.url("/houseclick") +
                                R"(", "img_url": ")" + server.url("/banner.png") + "\"}"));
    kvtest::HttpReply landing;
    landing.contentType = "text/html";
    landing.body = "<html><head><title>Landing</title></head><body>Landing</body></html>";
    server.on("/landing", landing);
    WebBrowserViewController& browser = open();
    auto strip = browser.adView();
    ASSERT_TRUE(strip);
    // The page, presented by whichever controller the banner found.
    auto page = [&]() -> MediatorWebBrowserController* {
        for (ui::ViewController* root :
             {static_cast<ui::ViewController*>(presenter.get()), static_cast<ui::ViewController*>(&browser)})
            for (ui::ViewController* c = root; c; c = c->modalViewController())
                if (auto* p = dynamic_cast<MediatorWebBrowserController*>(c)) return p;
        return nullptr;
    };
    auto clicks = [&] {
        adRequests();  // a fence: earlier pings first
        return server.requestsFor("/houseclick").size();
    };
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round == 1 ? "first opening" : "after the page closed");
        pass(5.2);
        ASSERT_FALSE(strip->isHidden());
        ASSERT_TRUE(kvtest::runMainLoopUntil([&] {
            screen->host.runUntilIdle();
            return strip->mediatorView()->adExists() && !strip->mediatorView()->isRequesting() &&
                   strip->frame().size.height > 0;
        })) << "no banner";
        pass(1);
        const size_t clicked = clicks();
        const size_t landed = server.requestsFor("/landing").size();
        const gfx::Rect r = strip->convertRectTo(strip->bounds(), nullptr);
        screen->host.tap(gfx::Point(r.midX(), r.midY()));
        EXPECT_TRUE(kvtest::runMainLoopUntil([&] {
            screen->host.runUntilIdle();
            return page() != nullptr;
        })) << "the tap opened no page";
        EXPECT_TRUE(kvtest::runMainLoopUntil([&] { return clicks() == clicked + 1; })) << "no click ping";
        EXPECT_TRUE(kvtest::runMainLoopUntil([&] {
            screen->host.runUntilIdle();
            return server.requestsFor("/landing").size() > landed;
        })) << "the page did not load the ad's address";
        // The user closes the page once it has loaded: the toolbar's buttons are made anew as a
        // load ends, and a tap across that lands on none.
        EXPECT_TRUE(kvtest::runMainLoopUntil([&] {
            screen->host.runUntilIdle();
            MediatorWebBrowserController* p = page();
            return p && p->webView->request() && !p->webView->isLoading();
        })) << "the page did not load";
        MediatorWebBrowserController* shown = page();
        ASSERT_TRUE(shown);
        pass(1);
        ui::View* close = shown->toolBar->viewForItem(shown->closeButton.get());
        ASSERT_TRUE(close);
        const gfx::Rect c = close->convertRectTo(close->bounds(), nullptr);
        screen->host.tap(gfx::Point(c.midX(), c.midY()));
        pass(1);
        ASSERT_FALSE(page()) << "the page did not close";
        EXPECT_EQ(browser.adView(), strip);
    }
}

}  // namespace
