// The reader's ad strip and the menu's banner: none with the ad settings off (no request leaves
// for any ad server), a house ad from a local peer with them on.
#include <gtest/gtest.h>

#include <cstdlib>

#include "Mediator/AdView.h"
#include "Mediator/MediatorConfigStore.h"
#include "Mediator/MediatorView.h"
#include "core/Preferences.h"
#include "engine/PageBookSupport.h"
#include "gfx/Context.h"
#include "reader/BookViewController.h"
#include "reader/BookViewMenuController.h"
#include "reader/ReaderTestSupport.h"
#include "support/HttpTestServer.h"
#include "ui/Window.h"

using namespace korvane;
using readertest::waitFor;

namespace {

const char* const kAdServerKeys[] = {Preferences::kMediatorServerURLKey, Preferences::kSlateServerURLKey,
                                     Preferences::kCoralImageServerURLKey, Preferences::kCoralAdServerURLKey,
                                     Preferences::kIndigoServerURLKey};

struct Case {
    const char* name;
    host::DeviceKind device;
    double scale;
};

class ReaderAdStripTest : public readertest::ScreenTest, public ::testing::WithParamInterface<Case> {
protected:
    void SetUp() override {
        openScreen(GetParam().device, GetParam().scale);
        for (const char* key : kAdServerKeys) Preferences::setString(key, server.url(""));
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
    void serveHouseAd() {
        auto context = gfx::Context::createBitmap(320, 50, 1, gfx::Origin::TopLeft);
        context->setFillColor(gfx::Color::rgba(0.95, 0.6, 0.1, 1));
        context->fillRect(gfx::Rect(0, 0, 320, 50));
        context->setFillColor(gfx::Color::rgba(0.2, 0.1, 0.5, 1));
        context->fillRect(gfx::Rect(10, 10, 300, 30));
        const fnd::Data png = context->makeImage()->encodePNG();
        kvtest::HttpReply image;
        image.body.assign(png.begin(), png.end());
        image.contentType = "image/png";
        server.on("/banner.png", image);
        kvtest::HttpReply config;
        config.body = R"({"extra": {"transition": 0, "refresh_interval": 0},
            "rations": [{"type": 9, "nid": "h", "nname": "house", "weight": 100, "priority": 1}]})";
        server.on("/getInfo.php", config);
        kvtest::HttpReply ad;
        ad.body = R"({"ad_text": "", "ad_type": 1, "launch_type": 2, "webview_animation_type": 0,
            "redirect_url": "https://127.0.0.1:1/", "img_url": ")" + server.url("/banner.png") + "\"}";
        server.on("/custom.php", ad);
    }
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
    host->advance(10);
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
    reader->openCatalogView();
    host->advance(1.0);
    auto menuAd = reader->menuController()->adView();
    ASSERT_TRUE(menuAd);
    EXPECT_FALSE(menuAd->isHidden());
    ASSERT_TRUE(runUntil([&] { return menuAd->mediatorView() && menuAd->mediatorView()->adExists(); }));
    host->advance(1.0);
    EXPECT_EQ(menuAd->frame().size, gfx::Size(320, 50));
    snapshot("menu");
    // Paused while the menu is away.
    reader->menuController()->viewWillDisappear(false);
    EXPECT_TRUE(menuAd->mediatorView()->isIgnoringNewAdRequests());
    reader->menuController()->viewWillAppear(false);
    EXPECT_FALSE(menuAd->mediatorView()->isIgnoringNewAdRequests());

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
