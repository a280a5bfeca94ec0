// The reader's ad strip and the menu's banner: none with the ad settings off (no request leaves
// for any ad server), a house ad from a local peer with them on.
#include <gtest/gtest.h>

#include <cstdlib>

#include "Mediator/AdView.h"
#include "Mediator/MediatorConfigStore.h"
#include "Mediator/MediatorView.h"
#include "Mediator/MediatorWebBrowserController.h"
#include "core/Preferences.h"
#include "engine/PageBookSupport.h"
#include "gfx/Context.h"
#include "reader/BookViewController.h"
#include "reader/BookViewMenuController.h"
#include "reader/ReaderTestSupport.h"
#include "support/HouseAdServer.h"
#include "support/HttpTestServer.h"
#include "ui/Application.h"
#include "ui/Window.h"

using namespace korvane;
using readertest::waitFor;

namespace {

struct Case {
    const char* name;
    host::DeviceKind device;
    double scale;
};

class ReaderAdStripTest : public readertest::ScreenTest, public ::testing::WithParamInterface<Case> {
protected:
    void SetUp() override {
        openScreen(GetParam().device, GetParam().scale);
        kvtest::pointAdServersAt(server);
        Preferences::setInteger("page_turn_effect", 0);
        MediatorConfigStore::resetStore();
        owner = std::make_shared<ui::ViewController>();
        window->setRootViewController(owner.get());
        host->runUntilIdle();
    }
    void TearDown() override {
        if (auto* open = BookViewController::existing()) open->closeSelfView();
        host->advance(1.0);
        host->runUntilIdle();
        readertest::drainPageLoads();
        window->setRootViewController(nullptr);
        owner.reset();
        MediatorConfigStore::resetStore();
        closeScreen();
    }
    BookViewController* open(const std::string& path) {
        BookViewController::openDocument(owner.get(), path, nullptr, 0);
        host->advance(1.0);
        host->runUntilIdle();
        return BookViewController::existing();
    }
    // Runs the loop with the clock standing still until the condition holds (bounded in real time).
    bool runUntil(const std::function<bool()>& pred) {
        return waitFor([&] {
            host->runUntilIdle();
            return pred();
        });
    }
    void serveHouseAd(int refreshInterval = 0) {
        kvtest::serveHouseAd(server, gfx::Color::rgba(0.95, 0.6, 0.1, 1), refreshInterval);
    }
    gfx::Size screenSize() const { return window->bounds().size; }
    gfx::Point middle() const { return gfx::Point(screenSize().width / 2, screenSize().height * 0.6); }
    gfx::Point right() const { return gfx::Point(screenSize().width * 0.9, screenSize().height * 0.7); }
    gfx::Point left() const { return gfx::Point(screenSize().width * 0.1, screenSize().height * 0.7); }
    void settle() {
        host->settle();
        readertest::waitFor([&] {
            auto* reader = BookViewController::existing();
            return !reader || !reader->isLoadingCurrentPage();
        });
        host->runUntilIdle();
    }
    // A tap, read once the wait for a second tap is over.
    void tap(gfx::Point p) {
        host->tap(p);
        host->advance(0.3);
        settle();
    }
    size_t adRequests() { return kvtest::houseAdRequests(server); }
    void pass(double seconds) { kvtest::passSeconds(*host, seconds); }
    static bool hasStrip(ui::View& root) {
        if (dynamic_cast<AdView*>(&root)) return true;
        for (const auto& v : root.subviews())
            if (hasStrip(*v)) return true;
        return false;
    }
    void snapshot(const std::string& what) {
        if (const char* dir = std::getenv("KV_SNAPSHOT_DIR"))
            host->writeSnapshot(std::string(dir) + "/ads-" + what + "-" + GetParam().name + ".png");
    }

    kvtest::HttpTestServer server;
    std::shared_ptr<ui::ViewController> owner;
};

TEST_P(ReaderAdStripTest, AdsOffMakeNoStripAndNoRequest) {
    const std::string book = docs("quiet.cbz");
    kvtest::writePageBook(book, kvtest::plainPages(3));
    BookViewController* reader = open(book);
    ASSERT_TRUE(reader);
    reader->openCatalogView();
    host->advance(1.0);
    ASSERT_TRUE(reader->isMenuOpen());
    EXPECT_FALSE(reader->adView());
    EXPECT_FALSE(reader->menuController()->adView());
    EXPECT_FALSE(hasStrip(*window));
    host->advance(60);
    EXPECT_TRUE(server.requests().empty());
}

TEST_P(ReaderAdStripTest, MenuBannerShowsAHouseAd) {
    Preferences::setBool("show_ad_on_menu", true);
    serveHouseAd();
    const std::string book = docs("ads.cbz");
    kvtest::writePageBook(book, kvtest::plainPages(2));
    BookViewController* reader = open(book);
    ASSERT_TRUE(reader);
    ASSERT_TRUE(reader->adView());
    EXPECT_TRUE(reader->adView()->isHidden()) << "hidden until an end of the book";
    tap(middle());
    ASSERT_TRUE(reader->isMenuOpen());
    auto menuAd = reader->menuController()->adView();
    ASSERT_TRUE(menuAd);
    EXPECT_FALSE(menuAd->isHidden());
    ASSERT_TRUE(runUntil([&] { return menuAd->mediatorView() && menuAd->mediatorView()->adExists(); }));
    host->advance(1.0);
    EXPECT_EQ(menuAd->frame().size, gfx::Size(320, 50));
    snapshot("menu");
}

TEST_P(ReaderAdStripTest, MenuBannerPausesUnderAScreenOverTheReaderAndAsksOnceAtEachOpening) {
    Preferences::setBool("show_ad_on_menu", true);
    serveHouseAd(30);
    const std::string book = docs("ads.cbz");
    kvtest::writePageBook(book, kvtest::plainPages(2));
    BookViewController* reader = open(book);
    ASSERT_TRUE(reader);
    tap(middle());
    ASSERT_TRUE(reader->isMenuOpen());
    auto menuAd = reader->menuController()->adView();
    ASSERT_TRUE(menuAd);
    ASSERT_TRUE(runUntil([&] { return menuAd->mediatorView()->adExists(); }));
    EXPECT_EQ(adRequests(), 1u) << "the reader's own strip, hidden, asks for nothing";
    // Shown for a minute: one ad per refresh interval of 30 s.
    pass(60);
    ASSERT_TRUE(runUntil([&] { return server.requestsFor(kvtest::kHouseAdPath).size() >= 3; }));
    EXPECT_EQ(adRequests(), 3u);

    // A screen over the reader: the banner pauses and asks nothing, refresh interval or not.
    auto cover = std::make_shared<ui::ViewController>();
    reader->presentModalViewController(cover, false);
    host->runUntilIdle();
    EXPECT_TRUE(menuAd->mediatorView()->isIgnoringNewAdRequests());
    pass(95);
    EXPECT_EQ(adRequests(), 3u);
    // Back on the reader: it goes on and asks at once.
    reader->dismissModalViewController(false);
    host->runUntilIdle();
    EXPECT_FALSE(menuAd->mediatorView()->isIgnoringNewAdRequests());
    ASSERT_TRUE(runUntil([&] { return server.requestsFor(kvtest::kHouseAdPath).size() >= 4; }));
    EXPECT_EQ(adRequests(), 4u);

    // Closed and opened again by taps: one new banner, one request.
    tap(gfx::Point(screenSize().width / 2, 90));  // on the page above the panel
    ASSERT_FALSE(reader->isMenuOpen());
    pass(6);
    tap(middle());
    ASSERT_TRUE(reader->isMenuOpen());
    auto reopened = reader->menuController()->adView();
    ASSERT_TRUE(runUntil([&] { return reopened->mediatorView()->adExists(); }));
    pass(2);
    EXPECT_EQ(adRequests(), 5u);
}

struct EndCase {
    bool first, last;
};

// Turning past either end of the book is what shows the reader's strip (with that end's
// setting on); a page turn hides it, and reaching the last page by a turn does not show it.
TEST_P(ReaderAdStripTest, FirstAndLastPageStripShowsOnlyWhenTurningPastAnEnd) {
    serveHouseAd(30);
    Preferences::setInteger("tap_zones", 1);  // left back, right on
    int n = 0;
    for (const EndCase c : {EndCase{true, false}, EndCase{false, true}, EndCase{true, true}}) {
        SCOPED_TRACE(std::string("first ") + (c.first ? "on" : "off") + ", last " + (c.last ? "on" : "off"));
        Preferences::setBool("show_ad_on_first_page", c.first);
        Preferences::setBool("show_ad_on_last_page", c.last);
        const std::string book = docs("ends" + std::to_string(++n) + ".cbz");
        kvtest::writePageBook(book, kvtest::plainPages(3));
        const size_t before = adRequests();
        BookViewController* reader = open(book);
        ASSERT_TRUE(reader);
        settle();
        ASSERT_EQ(reader->currentPage(), 0);
        auto strip = reader->adView();
        ASSERT_TRUE(strip);
        EXPECT_TRUE(strip->isHidden());

        tap(left());  // back at page 0
        EXPECT_EQ(reader->currentPage(), 0);
        EXPECT_EQ(strip->isHidden(), !c.first);
        if (c.first) {
            ASSERT_TRUE(runUntil([&] { return strip->mediatorView()->adExists(); }));
            const gfx::Rect bounds = reader->view()->bounds();
            EXPECT_EQ(strip->frame().maxY(), bounds.size.height) << "on the bottom edge";
            EXPECT_EQ(strip->frame().maxX(), bounds.size.width);
        }
        pass(5.5);  // the first-page menu has gone, and the next ad is not too soon
        tap(right());
        tap(right());
        EXPECT_EQ(reader->currentPage(), 2);
        EXPECT_TRUE(strip->isHidden()) << "a turn hides it; the last page reached is not past it";
        tap(right());  // on past the last page
        EXPECT_EQ(reader->currentPage(), 2);
        EXPECT_EQ(strip->isHidden(), !c.last);
        if (c.last) { ASSERT_TRUE(runUntil([&] { return server.requestsFor(kvtest::kHouseAdPath).size() > before + c.first; })); }
        size_t expected = size_t(c.first) + size_t(c.last);  // one ad each time it showed
        if (c.last && !c.first) {
            pass(60);  // shown for a minute: one more ad per refresh interval of 30 s
            expected += 2;
        } else {
            pass(3);
        }
        tap(left());
        EXPECT_TRUE(strip->isHidden());
        pass(60);  // hidden a minute: nothing
        EXPECT_EQ(adRequests() - before, expected);
        reader->closeSelfView();
        settle();
    }
}

// A house ad's page opens in the ad browser over the reader, from the menu's banner (the status
// bar shows with the menu) and from the strip past the first page (no status bar): either way
// the page starts just below the status bar, the toolbar ends at the screen's bottom, and Done
// takes the browser away.
TEST_P(ReaderAdStripTest, TheAdBrowserStartsBelowTheStatusBarWhereverItOpens) {
    Preferences::setBool("show_ad_on_menu", true);
    Preferences::setBool("show_ad_on_first_page", true);
    Preferences::setInteger("tap_zones", 1);  // left back, right on
    serveHouseAd();
    const std::string book = docs("browser.cbz");
    kvtest::writePageBook(book, kvtest::plainPages(3));
    auto inWindow = [](const ui::View& v) { return v.convertRectTo(v.bounds(), nullptr); };
    auto middleOf = [&](const ui::View& v) {
        const gfx::Rect r = inWindow(v);
        return gfx::Point(r.midX(), r.midY());
    };
    auto shownBrowser = [&]() -> MediatorWebBrowserController* {
        ui::ViewController* top = owner.get();
        while (top->modalViewController()) top = top->modalViewController();
        return dynamic_cast<MediatorWebBrowserController*>(top);
    };
    for (const bool fromMenu : {true, false}) {
        SCOPED_TRACE(fromMenu ? "from the menu's banner" : "from the first-page strip");
        BookViewController* reader = open(book);
        ASSERT_TRUE(reader);
        settle();
        if (fromMenu)
            tap(middle());
        else
            tap(left());  // back past the first page
        EXPECT_EQ(reader->isMenuOpen(), fromMenu);
        EXPECT_EQ(ui::Application::shared().isStatusBarHidden(), !fromMenu);
        std::shared_ptr<AdView> banner = fromMenu ? reader->menuController()->adView() : reader->adView();
        ASSERT_TRUE(banner);
        ASSERT_FALSE(banner->isHidden());
        ASSERT_TRUE(runUntil([&] { return banner->mediatorView() && banner->mediatorView()->adExists(); }));
        host->advance(1.0);

        tap(middleOf(*banner));
        host->advance(1.0);
        settle();
        MediatorWebBrowserController* browser = shownBrowser();
        ASSERT_TRUE(browser) << "the tap opened no ad browser";
        snapshot(fromMenu ? "browser-from-menu" : "browser-from-strip");
        const gfx::Rect page = inWindow(*browser->webView), bar = inWindow(*browser->toolBar);
        EXPECT_EQ(page.origin.y, ui::Application::shared().statusBarFrame().maxY()) << "under the status bar";
        EXPECT_EQ(page.maxY(), bar.origin.y);
        EXPECT_EQ(bar.maxY(), window->bounds().size.height);

        ui::View* done = browser->toolBar->viewForItem(browser->closeButton.get());
        ASSERT_TRUE(done);
        tap(middleOf(*done));
        host->advance(1.0);
        settle();
        EXPECT_FALSE(shownBrowser());
        reader->closeSelfView();
        settle();
    }
}

// The open book's cache pill, shown while the menu is open, lies clear of the menu's banner.
TEST_P(ReaderAdStripTest, TheCachePillStaysOffTheMenuBanner) {
    Preferences::setBool("show_ad_on_menu", true);
    Preferences::setBool("show_progress_of_cache_generation", true);
    serveHouseAd();
    const std::string book = docs("pill.cbz");
    kvtest::writePageBook(book, kvtest::plainPages(4));
    BookViewController* reader = open(book);
    ASSERT_TRUE(reader);
    reader->openCatalogView();
    host->advance(1.0);
    auto menuAd = reader->menuController()->adView();
    ASSERT_TRUE(menuAd);
    ASSERT_TRUE(runUntil([&] { return menuAd->mediatorView() && menuAd->mediatorView()->adExists(); }));
    host->advance(1.0);
    reader->progress(book, 2, 4);
    host->advance(0.6);
    ASSERT_TRUE(reader->progressHUD());
    auto inWindow = [&](const ui::View& v) { return v.convertRectTo(v.bounds(), nullptr); };
    EXPECT_FALSE(inWindow(*reader->progressHUD()).intersects(inWindow(*menuAd))) << "the pill covers the banner";
    EXPECT_TRUE(window->bounds().contains(inWindow(*reader->progressHUD())));
    snapshot("menu-pill");
}

INSTANTIATE_TEST_SUITE_P(Devices, ReaderAdStripTest,
                         ::testing::Values(Case{"phone2", host::DeviceKind::Phone, 2},
                                           Case{"tablet1", host::DeviceKind::Tablet, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
