// The shelf's ad strips: none with the ad settings off (no request leaves for any ad server);
// with "show_ad_on_filelist" on, a house ad from a local peer in the tablet's cover shelf strip
// (the cache banner lifted above it) and in the file list's strip.
#include <gtest/gtest.h>

#include <cstdlib>

#include "Mediator/AdView.h"
#include "Mediator/MediatorConfigStore.h"
#include "Mediator/MediatorView.h"
#include "Mediator/MediatorWebBrowserController.h"
#include "shelf/BookshelfFolderListViewController.h"
#include "shelf/ShelfScreenSupport.h"
#include "support/HouseAdServer.h"
#include "support/HttpTestServer.h"
#include "support/ReplyGate.h"
#include "ui/Toolbar.h"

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
        }, 20);
    }
    size_t adRequests() { return kvtest::houseAdRequests(server); }
    std::shared_ptr<AdView> stripOf(const StripScreen& screen) {
        return screen.list ? shelf->detailListViewController()->adView() : shelf->adView();
    }
    void pass(double seconds) { kvtest::passSeconds(*host, seconds); }
    void snapshot(const std::string& what) {
        if (const char* dir = std::getenv("KV_SNAPSHOT_DIR")) host->writeSnapshot(std::string(dir) + "/ads-" + what + ".png");
    }

    kvtest::HttpTestServer server;
};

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
        ASSERT_TRUE(shelftest::runMainUntil([&] { return adRequests() >= shown + 2; }, 20));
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
    }, 20));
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
    }, 20)) << "the strip shows no banner";
    std::shared_ptr<AdView> shown = list.adView();
    ASSERT_TRUE(shown);
    EXPECT_FALSE(shown->isHidden());
    EXPECT_TRUE(shown->mediatorView()->adExists());
    EXPECT_EQ(shown->frame().size, gfx::Size(320, 50)) << "the strip shows no banner";
    EXPECT_FALSE(shown->mediatorView()->showingModalView());

    // The rotation goes on: the next refresh asks again.
    const size_t asked = adRequests();
    pass(31);
    EXPECT_TRUE(shelftest::runMainUntil([&] { return adRequests() > asked; }, 20)) << "no request after the page";
    gate->open();
}

// A house banner's tap opens its page in the in-app browser over the screen that carries the
// strip: the phone's file list (restored at start) and the tablet's cover shelf. The tap pings
// the ad's click address and loads its address in the page; the user closes the page and the
// screen shows its strip again with the banner, whose tap opens its page again.
TEST_F(ShelfAdStripTest, AHouseBannersTapOpensItsPageFromTheFileListAndTheShelf) {
    for (const StripScreen& c : {kPhoneFileList, kTabletShelf}) {
        SCOPED_TRACE(c.name);
        MediatorConfigStore::resetStore();
        Preferences::setBool("show_ad_on_filelist", true);
        serveHouseAd();
        server.on(kvtest::kHouseAdPath,
                  kvtest::jsonReply(R"({"ad_text": "", "ad_type": 1, "launch_type": 2, "webview_animation_type": 0,)"
                                    R"( "redirect_url": ")" +
                                    server.url("/landing") + R"(", "metrics_url": ")" + server.url("/houseclick") +
                                    R"(", "img_url": ")" + server.url("/banner.png") + "\"}"));
        kvtest::HttpReply landing;
        landing.contentType = "text/html";
        landing.body = "<html><body><h1>Landing</h1></body></html>";
        server.on("/landing", landing);
        Preferences::setInteger("bookshelf_list_type", c.list ? 1 : 0);
        openOn(c.device);
        ASSERT_EQ(shelf->listType(),
                  c.list ? BookshelfViewController::kListTypeList : BookshelfViewController::kListTypeCover);
        auto strip = [&] { return stripOf(c); };
        auto browser = [&]() -> MediatorWebBrowserController* {
            for (ui::ViewController* v = navigation.get(); v; v = v->modalViewController())
                if (auto* b = dynamic_cast<MediatorWebBrowserController*>(v)) return b;
            return nullptr;
        };
        ASSERT_TRUE(strip());
        pass(2.1);
        ASSERT_TRUE(bannerShown(*strip()));
        pass(1.5);
        for (int round = 1; round <= 2; ++round) {
            SCOPED_TRACE(round == 1 ? "first banner" : "after the page closed");
            ASSERT_TRUE(strip());
            ASSERT_TRUE(strip()->mediatorView()->adExists()) << "no banner on the strip";
            const size_t clicks = server.requestsFor("/houseclick").size();
            const gfx::Rect r = onScreen(*strip());
            host->tap(gfx::Point(r.midX(), r.midY()));
            MediatorWebBrowserController* page = browser();
            ASSERT_TRUE(page) << "no page";
            ASSERT_TRUE(page->webView);
            ASSERT_TRUE(page->webView->request());
            EXPECT_EQ(page->webView->request()->url().absoluteString(), server.url("/landing"));
            EXPECT_TRUE(
                shelftest::runMainUntil([&] { return server.requestsFor("/houseclick").size() == clicks + 1; }, 20))
                << "no click ping";
            pass(1);
            // The user closes the page.
            ui::View* close = page->toolBar->viewForItem(page->closeButton.get());
            ASSERT_TRUE(close);
            const gfx::Rect b = onScreen(*close);
            host->tap(gfx::Point(b.midX(), b.midY()));
            pass(1);
            ASSERT_FALSE(browser());
            // The screen shows its strip again two seconds after it appears, with that banner.
            pass(1.1);
        }
        close();
    }
    MediatorConfigStore::resetStore();
}

}  // namespace
