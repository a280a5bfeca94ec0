// The interstitial at application start, through the application's own launch on a headless
// phone: with ads on its splash covers the window at the first activation and the application's
// start goes on once the ad has gone, its page run once, on the screen; with ads off (the
// default) nothing of it is made. And the shelf's strips with Teal banners through the same
// launch: impressions at every brightness, and taps on a banner whose page has closed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "Mediator/AdView.h"
#include "Mediator/MediatorConfigStore.h"
#include "Mediator/MediatorNetworkReachabilityWrapper.h"
#include "Mediator/MediatorServices.h"
#include "Mediator/MediatorView.h"
#include "MediatorSDKStage.h"
#include "support/RarWriter.h"
#include "support/ReplyGate.h"
#include "TealBannerView.h"
#include "TealBrowserController.h"
#include "TealInterstitial.h"
#include "TealInterstitialAppController.h"
#include "TealObjectPrivate.h"
#include "TealWebAppViewController.h"
#include "core/ContentInfo.h"
#include "core/IdlingWindow.h"
#include "core/KorvaneAppDelegate.h"
#include "core/PasswordPromptFake.h"
#include "core/PathUtils.h"
#include "core/SecurityLockedView.h"
#include "core/SecurityManager.h"
#include "engine/ImageLoader.h"
#include "fnd/Clock.h"
#include "fnd/Date.h"
#include "fnd/DeviceFacts.h"
#include "fnd/Log.h"
#include "fnd/Strings.h"
#include "gfx/Context.h"
#include "host/DocumentHandOver.h"
#include "host/HeadlessHost.h"
#include "online/Cloud/CloudSession.h"
#include "online/WebServicesViewController.h"
#include "reader/BookViewController.h"
#include "reader/BookViewMenuController.h"
#include "shelf/BookshelfFolderListViewController.h"
#include "shelf/BookshelfViewController.h"
#include "ui/AlertView.h"
#include "ui/Application.h"
#include "ui/NavigationController.h"

using namespace korvane;
using tealads::html;

namespace {

// The manual clock's time 0 as a date, so that the password's time runs with the device's clock.
double clockDate() { return 700000000 + fnd::sharedClock()->now(); }

void endWebProcesses();

class TealLaunchAdTest : public tealads::TealNetworkStage {
protected:
    void SetUp() override {
        std::string why;
        if (!ui::WebView::isEngineAvailable(&why)) GTEST_SKIP() << "no web engine here: " << why;
        fnd::DeviceFacts facts;
        facts.idiom = fnd::DeviceFacts::Idiom::Phone;
        facts.screenScale = 1.0;
        facts.model = "iPhone";
        fnd::setDeviceFacts(facts);
        setUpNetwork();
        std::filesystem::create_directories(home_ / "Documents");
        std::filesystem::create_directories(home_ / "Library");
        initGlobalPaths();
        resetCachedVersionDatesForTesting();
        Preferences::reloadDefaultValues();
        mediatorsdk::pointTheAdSettingsAt(hostAndPort(), "");
        Preferences::setString(AdNetworkSettings::kTealLaunchAdUnitKey, std::string("launch"));
        KorvaneAppDelegate::setAnalyticsURLProvider([] { return std::optional<std::string>(); });
        KorvaneAppDelegate::setProcessExitHandler([this](int status) { exits.push_back(status); });
        WebServicesViewController::setWebsitesListDownloader([](const std::string&, const std::string&) {});
        ImageLoader::resumeCreationMarkers();
        device = std::make_unique<host::HeadlessHost>();
        fnd::Date::setNowFunctionForTesting(&clockDate);
    }
    void TearDown() override {
        if (!device) return;
        keepShown.reset();
        splash.reset();
        if (BookViewController* reader = BookViewController::existing()) reader->closeSelfView();
        if (delegate) {
            endTheApplication();
            ImageLoader::waitForRunningCreation();
            app().reset();
        }
        MediatorNetworkReachabilityWrapper::setFlagsFunctionForTesting(nullptr);
        MediatorConfigStore::resetStore();
        CloudSession::setSharedSession(nullptr);
        SecurityManager::defaultManager().clearArguments();
        SecurityManager::clearAllowedPathList();
        WebServicesViewController::setWebsitesListDownloader(nullptr);
        KorvaneAppDelegate::setAnalyticsURLProvider(nullptr);
        KorvaneAppDelegate::setProcessExitHandler(nullptr);
        KorvaneAppDelegate::setReaderOperations({});
        fnd::Date::setNowFunctionForTesting(nullptr);
        device.reset();
        tearDownNetwork();
    }

    ui::Application& app() { return ui::Application::shared(); }

    // The application ends, and what it lets go of on its last turns (an ad's closing, releases
    // posted to the loop) goes now, not in the next test.
    void endTheApplication() {
        app().terminate();
        device->runUntilIdle();
        ui::AlertView::dismissAll();
        app().setDelegate(nullptr);
        delegate.reset();
        device->advance(2);  // past any closing animation
        device->runUntilIdle();
    }

    // The launch up to the main screen; the first activation comes on the next turn.
    void launch() {
        delegate = std::make_unique<KorvaneAppDelegate>();
        app().setDelegate(delegate.get());
        app().launch({});
    }
    // The launch's ad, once it is presented over the splash.
    TealWebAppViewController* presentedAd(TealInterstitialAppController& splash) {
        if (!runUntil([&] { return dynamic_cast<TealWebAppViewController*>(splash.modalViewController()); }))
            return nullptr;
        auto* shown = static_cast<TealWebAppViewController*>(splash.modalViewController());
        device->advance(0.5);
        if (!runUntil([&] { return !shown->webView()->isLoading(); })) return nullptr;
        return shown;
    }
    // The launch until its ad is presented over the splash (`splash`); the ad's screen is kept
    // until the test ends.
    TealWebAppViewController* launchUntilTheAdShows() {
        launch();
        device->runUntilIdle();
        splash = delegate->launchSplash();
        if (!splash) return nullptr;
        TealWebAppViewController* shown = presentedAd(*splash);
        if (shown) keepShown = shown->shared_from_this();
        return shown;
    }
    // The ad's page closes it; true once the splash has put the window back.
    bool closeByThePage(TealWebAppViewController& shown) {
        shown.webView()->stringByEvaluatingJavaScriptFromString("location.href='tealmsg:///close';");
        bool gone = runUntil([&] {
            device->advance(0.5);
            return !delegate->isShowingLaunchAd();
        });
        device->advance(1);
        device->runUntilIdle();
        return gone;
    }
    std::vector<ui::View*> windowViews() const {
        std::vector<ui::View*> views;
        for (const auto& v : delegate->window()->subviews()) views.push_back(v.get());
        return views;
    }

    // The launch goes straight on to the main screen, with nothing of the ad made or asked for.
    void expectNoLaunchAd() {
        const std::size_t webViews = ui::WebView::liveCount();
        const std::size_t requests = server().requests().size();
        launch();
        const std::vector<ui::View*> mainScreen = windowViews();
        device->runUntilIdle();
        EXPECT_FALSE(delegate->isShowingLaunchAd());
        EXPECT_FALSE(delegate->launchInterstitial());
        EXPECT_EQ(delegate->enterForegroundPhase(), 3);  // the start went straight on
        EXPECT_EQ(windowViews(), mainScreen);

        app().resignActive();
        device->runUntilIdle();
        app().becomeActive();
        device->runUntilIdle();
        device->advance(10);  // past any splash time-out
        EXPECT_FALSE(delegate->launchInterstitial());
        EXPECT_EQ(ui::WebView::liveCount(), webViews);
        EXPECT_EQ(server().requests().size(), requests);
    }

    // A tablet in place of the phone, before the launch.
    void useTablet() {
        device.reset();
        fnd::DeviceFacts facts;
        facts.idiom = fnd::DeviceFacts::Idiom::Pad;
        facts.screenScale = 1.0;
        facts.model = "iPad";
        fnd::setDeviceFacts(facts);
        host::HeadlessOptions options;
        options.device = host::DeviceKind::Tablet;
        device = std::make_unique<host::HeadlessHost>(options);
    }
    // The mediation service at the web peer, its configuration one Teal entry for the shelf's
    // strips (refresh interval 0: no refresh timer); the network counts as reachable.
    // Launches to the shelf and waits for its strip's first banner; null if it never came.
    BookshelfViewController* launchToTheShelfsStrip() {
        launch();
        device->runUntilIdle();
        BookshelfViewController* shelf = BookshelfViewController::get();
        if (!shelf) return nullptr;
        device->advance(2.5);  // the strip shows two seconds after its screen
        const bool shown = runUntil([&] {
            device->runUntilIdle();
            std::shared_ptr<AdView> s = shelf->adView();
            return s && s->mediatorView()->adExists() && !s->mediatorView()->isRequesting();
        });
        return shown ? shelf : nullptr;
    }

    // The screen on top of the main screen's.
    ui::ViewController* topScreen() {
        ui::ViewController* top = delegate->mainNavigationController().get();
        while (top->modalViewController()) top = top->modalViewController();
        return top;
    }
    // Taps the strip; true once Teal's in-ad page is on top and has asked for the landing.
    bool tapOpensTheInAdPage(AdView& strip) {
        const gfx::Rect seen = strip.convertRectTo(strip.bounds(), nullptr);
        const std::size_t landings = webServer().requestsFor("/landing").size();
        device->tap(gfx::Point(seen.midX(), seen.midY()));
        return runUntil([&] {
            device->runUntilIdle();
            return dynamic_cast<TealBrowserController*>(topScreen()) &&
                   webServer().requestsFor("/landing").size() > landings;
        });
    }
    bool tapOpensTheInAdPage(BookshelfViewController& shelf) { return tapOpensTheInAdPage(*shelf.adView()); }
    // Taps Done on the in-ad page on top, once its toolbar is there; true once the page has gone.
    bool tapDone() {
        auto page = [&] { return dynamic_cast<TealBrowserController*>(topScreen()); };
        if (!runUntil([&] {
                device->advance(0.1);
                return page() && page()->toolbar() && page()->vars().doneButton;
            }))
            return false;
        device->advance(1);
        ui::View* done = page()->toolbar()->viewForItem(page()->vars().doneButton.get());
        if (!done) return false;
        const gfx::Rect d = done->convertRectTo(done->bounds(), nullptr);
        device->tap(gfx::Point(d.midX(), d.midY()));
        return runUntil([&] {
            device->advance(0.1);
            return page() == nullptr;
        });
    }

    // True once the banner's ad is on show with its page in.
    bool adOnShow(TealBannerView& banner) {
        return runUntil([&] {
            device->runUntilIdle();
            return banner.engine().state() == 6 && !banner.webView()->isLoading();
        });
    }

    // Ends the web processes; true once `heard` (the banner's count of ended pages) has grown.
    bool pageLostAndHeard(const std::function<int()>& heard) {
        const int before = heard();
        endWebProcesses();
        return runUntil([&] {
            device->runUntilIdle();
            return heard() > before;
        });
    }

    void serveTealStrips(int refreshInterval) {
        MediatorConfigStore::resetStore();
        MediatorNetworkReachabilityWrapper::setFlagsFunctionForTesting(
            [](const std::string&) { return std::uint32_t(MediatorReachabilityReachable); });
        Preferences::setString(Preferences::kMediatorServerURLKey, webServer().url(""));
        webServer().on(
            "/getInfo.php",
            kvtest::jsonReply(
                R"({"extra": {"transition": 0, "refresh_interval": )" + std::to_string(refreshInterval) +
                R"(}, "rations": [)"
                R"({"type": 1, "nid": "t", "nname": "teal", "weight": 100, "priority": 1, "key": "shelf"}]})"));
    }

    // The tablet's shelf in its grid, with no launch ad and Teal strips refreshed every
    // `stripRefresh` seconds.
    void useTheTabletShelf(int stripRefresh) {
        useTablet();
        Preferences::setString(AdNetworkSettings::kTealLaunchAdUnitKey, std::string());
        Preferences::setInteger("bookshelf_list_type", 0);
        serveTealStrips(stripRefresh);
    }
    // Serves the landing page; answers a link to it that fills a banner.
    std::string landingLink() {
        webServer().on("/landing", html(tealads::adPage("#ffffff", "<p>landing</p>")));
        return "<a href='" + webServer().url("/landing") + "' style='display:block;width:320px;height:50px'></a>";
    }

    // The tablet shelf's Teal banner once its ad (`ad`) is on show, or null; `shelfOut` gets the
    // shelf.
    TealBannerView* tabletShelfBanner(kvtest::HttpReply ad, BookshelfViewController** shelfOut) {
        useTheTabletShelf(120);
        landingLink();
        server().on("/ad", std::move(ad));
        BookshelfViewController* shelf = launchToTheShelfsStrip();
        *shelfOut = shelf;
        if (!shelf) return nullptr;
        auto* banner =
            dynamic_cast<TealBannerView*>(shelf->adView()->mediatorView()->viewWithTag(MediatorView::kBannerTag));
        return banner && adOnShow(*banner) ? banner : nullptr;
    }

    // Moves the clock on to each tick of the rotation's refresh timer until one asks for a banner
    // (a tick too soon after the last request asks nothing): true once a request is under way.
    bool ticksUntilTheRotationAsks(MediatorView& rotation) {
        for (int tick = 0; tick < 3 && !rotation.isRequesting() && rotation.refreshTimer(); ++tick)
            device->advance(rotation.refreshTimer()->fireDate() - device->now());
        return rotation.isRequesting();
    }
    // The clock moved on a second at a time, the loop run at each, as time passes on a screen.
    void secondsPass(int seconds) {
        for (int s = 0; s < seconds; ++s) {
            device->advance(1);
            device->runUntilIdle();
        }
    }

    std::unique_ptr<host::HeadlessHost> device;
    std::unique_ptr<KorvaneAppDelegate> delegate;
    std::shared_ptr<TealInterstitialAppController> splash;
    std::shared_ptr<ui::ViewController> keepShown;
    kvtest::FakePrompts prompts;
    std::vector<int> exits;
};

TEST_F(TealLaunchAdTest, WithAdsOnTheSplashCoversTheWindowUntilTheAdHasGoneThenTheStartGoesOn) {
    server().on("/ad", html(tealads::adPage("#c00000", "<h1>At launch</h1>")));
    const int asked = requestsFor("/ad");
    launch();
    const std::vector<ui::View*> mainScreen = windowViews();
    ASSERT_FALSE(mainScreen.empty());

    // The first activation: the splash alone covers the window and the foreground phases wait.
    device->runUntilIdle();
    ASSERT_TRUE(delegate->isShowingLaunchAd());
    splash = delegate->launchSplash();
    ASSERT_TRUE(splash);
    EXPECT_EQ(windowViews(), std::vector<ui::View*>{splash->view().get()});
    EXPECT_EQ(delegate->enterForegroundPhase(), 0);

    // The ad comes from the local network for the launch's ad unit and is presented.
    TealWebAppViewController* shown = presentedAd(*splash);
    ASSERT_TRUE(shown);
    std::shared_ptr<ui::ViewController> keep = shown->shared_from_this();
    auto ads = server().requestsFor("/ad");
    ASSERT_EQ(int(ads.size()), asked + 1);
    EXPECT_NE(ads.back().target.find("slot=launch&kind=interstitial_mb"), std::string::npos) << ads.back().target;

    // The page closes itself: the window is the main screen again, with no splash left in it,
    // and the start goes on.
    ASSERT_TRUE(closeByThePage(*shown));
    splash.reset();
    EXPECT_FALSE(delegate->launchSplash());
    EXPECT_EQ(windowViews(), mainScreen);
    EXPECT_EQ(delegate->enterForegroundPhase(), 3);

    // Once per process: a return from the background asks for no ad.
    app().resignActive();
    device->runUntilIdle();
    app().becomeActive();
    device->runUntilIdle();
    EXPECT_FALSE(delegate->isShowingLaunchAd());
    EXPECT_EQ(requestsFor("/ad"), asked + 1);
    EXPECT_EQ(windowViews(), mainScreen);
}

TEST_F(TealLaunchAdTest, TheShownAdsPageRunsOnceAndIsThePageOnScreen) {
    // The page sends a load pixel with an id of its own making, as an ad counts its impression;
    // its load waits for the pixel.
    kvtest::HttpReply pixel;
    auto png = gfx::Image::filled(1, 1, 0xffffffff)->encodePNG();
    pixel.body.assign(png.begin(), png.end());
    pixel.contentType = "image/png";
    webServer().on("/pixel", pixel);
    const std::string counting = "<script>var pixelId = String(Math.random()).slice(2);"
                                 "var img = document.createElement('img'); img.src = '" +
                                 webServer().url("/pixel") + "?id=' + pixelId; document.body.appendChild(img);</script>";
    server().on("/ad", html(tealads::adPage("#c0c000", counting)));
    const int asked = requestsFor("/ad");
    TealWebAppViewController* shown = launchUntilTheAdShows();
    ASSERT_TRUE(shown);
    ASSERT_EQ(requestsFor("/ad"), asked + 1);

    // The page on the screen is the one that counted itself, and no other copy of it ran.
    const std::string id = shown->webView()->stringByEvaluatingJavaScriptFromString("pixelId");
    ASSERT_FALSE(id.empty());
    auto pixelIds = [&] {
        std::vector<std::string> ids;
        for (const auto& pixel : webRequestsFor("/pixel")) ids.push_back(pixel.target.substr(pixel.target.find("id=") + 3));
        return ids;
    };
    ASSERT_TRUE(runUntil([&] {
        auto ids = pixelIds();
        return std::find(ids.begin(), ids.end(), id) != ids.end();
    }));
    EXPECT_EQ(pixelIds(), std::vector<std::string>{id});
    EXPECT_FALSE(shown->webView()->isHidden());
    EXPECT_EQ(shown->webView()->superview(), shown->view().get());

    ASSERT_TRUE(closeByThePage(*shown));
    splash.reset();
    EXPECT_EQ(pixelIds(), std::vector<std::string>{id});
}

TEST_F(TealLaunchAdTest, ALockThatCameWhileTheAdShowedStaysInFrontOfTheScreenPutBack) {
    server().on("/ad", html(tealads::adPage("#0000c0")));
    Preferences::setBool("ask_startup_password", true);
    SecurityManager::setPassword("startup_password", "open sesame");
    Preferences::setInteger("password_expiration_time", 0);
    TealWebAppViewController* shown = launchUntilTheAdShows();
    ASSERT_TRUE(shown);

    // The user leaves while the ad shows and comes back: covered, and still behind the ad.
    app().resignActive();
    device->runUntilIdle();
    std::shared_ptr<SecurityLockedView> lock = delegate->securityLockedView();
    ASSERT_TRUE(lock);
    device->advance(1);
    app().becomeActive();
    device->runUntilIdle();
    EXPECT_TRUE(delegate->isShowingLaunchAd());

    // The ad goes: the main screen comes back behind the lock, which stays until the password.
    ASSERT_TRUE(closeByThePage(*shown));
    EXPECT_EQ(delegate->securityLockedView(), lock);
    const std::vector<ui::View*> views = windowViews();
    auto at = [&](const ui::View* v) { return std::find(views.begin(), views.end(), v) - views.begin(); };
    const ui::View* mainView = delegate->mainNavigationController()->view().get();
    ASSERT_LT(at(mainView), long(views.size()));
    ASSERT_LT(at(lock.get()), long(views.size()));
    EXPECT_LT(at(mainView), at(lock.get()));
    // The start-up password is asked now; given, the screen uncovers.
    ASSERT_EQ(prompts.open().size(), 1u);
    prompts.open()[0]->type("open sesame");
    EXPECT_FALSE(delegate->securityLockedView());
    EXPECT_EQ(delegate->enterForegroundPhase(), 3);
    EXPECT_TRUE(exits.empty());
}

TEST_F(TealLaunchAdTest, ADocumentHandedOverWhileTheAdShowsIsOnScreenOnceTheAdHasGone) {
    server().on("/ad", html(tealads::adPage("#00c000")));
    std::vector<std::string> opened;
    std::shared_ptr<ui::ViewController> reader;
    KorvaneAppDelegate::setReaderOperations(
        {[&](BookshelfViewController* shelf, std::shared_ptr<ContentInfo> content) {
             opened.push_back(content->path());
             reader = std::make_shared<ui::ViewController>();
             shelf->presentModalViewController(reader, false);
         },
         [&] { return reader != nullptr; },
         {},
         {}});
    TealWebAppViewController* shown = launchUntilTheAdShows();
    ASSERT_TRUE(shown);

    kvtest::TempDir elsewhere;
    kvtest::writeFile(elsewhere / "Comic.cbz", "PK comic");
    auto copy = host::handOverDocument((elsewhere / "Comic.cbz").string());
    device->runUntilIdle();
    ASSERT_TRUE(copy);
    EXPECT_EQ(kvtest::readFile(*copy), "PK comic");
    EXPECT_TRUE(delegate->isShowingLaunchAd()) << "the ad stays in front until it goes";
    EXPECT_TRUE(opened.empty()) << "no reader under the splash, where it could never show";

    ASSERT_TRUE(closeByThePage(*shown));
    splash.reset();
    EXPECT_EQ(opened, std::vector<std::string>{*copy});
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->view()->window(), delegate->window().get()) << "the book is on the screen, not lost behind it";
}

// On a tablet the shelf's strip gets a Teal banner while the launch ad covers the window: its
// impression counts once the ad has gone and the banner is on the screen, not behind the ad;
// the same at every brightness, for the dimmed screen hides nothing and the ad hides the banner
// under the dimming too.
class TealLaunchAdBrightnessTest : public TealLaunchAdTest, public ::testing::WithParamInterface<float> {};

TEST_P(TealLaunchAdBrightnessTest, TheShelfStripsBannerBehindTheLaunchAdCountsOnceSeen) {
    Preferences::setFloat("brightness", GetParam());
    useTablet();
    serveTealStrips(30);
    server().on("/ad", html(tealads::adPage("#c000c0")));
    TealWebAppViewController* shown = launchUntilTheAdShows();
    ASSERT_TRUE(shown);
    ASSERT_TRUE(delegate->brightnessLayer());
    EXPECT_FLOAT_EQ(delegate->brightness(), GetParam());

    // The shelf's strip shows its banner behind the ad.
    BookshelfViewController* shelf = BookshelfViewController::get();
    ASSERT_TRUE(shelf);
    auto bannerIn = [&] {
        std::shared_ptr<AdView> strip = shelf->adView();
        return strip && strip->mediatorView() && strip->mediatorView()->adExists() &&
               !strip->mediatorView()->isRequesting();
    };
    device->advance(2.5);  // the strip shows two seconds after the shelf
    ASSERT_TRUE(runUntil([&] {
        device->runUntilIdle();
        return bannerIn();
    }));
    EXPECT_TRUE(delegate->isShowingLaunchAd());
    device->advance(3);
    int fences = 0;
    auto impressions = [&] {
        const std::string fence = "/launch-fence-" + std::to_string(++fences);
        mediatorSendPing(*fnd::URL::parse(webServer().url(fence)));
        runUntil([&] { return !webRequestsFor(fence).empty(); });
        return webRequestsFor("/exmet.php").size();
    };
    EXPECT_EQ(impressions(), 0u) << "counted behind the launch ad";

    // The ad goes: the banner is on the screen and counts, once.
    ASSERT_TRUE(closeByThePage(*shown));
    splash.reset();
    device->advance(1);
    EXPECT_TRUE(runUntil([&] { return impressions() == 1; }));
    device->advance(5);
    EXPECT_EQ(impressions(), 1u);

    // The next banner (the refresh, 30 s on) comes under the app's busy overlay, which takes
    // touches: it counts once the overlay has gone.
    MediatorView& rotation = *shelf->adView()->mediatorView();
    ui::View* first = rotation.viewWithTag(MediatorView::kBannerTag);
    KorvaneAppDelegate::openIndicator(*delegate->window(), "Working");
    ASSERT_TRUE(ticksUntilTheRotationAsks(rotation));
    ASSERT_TRUE(runUntil([&] {
        device->runUntilIdle();
        return !rotation.isRequesting() && rotation.viewWithTag(MediatorView::kBannerTag) != first;
    }));
    device->advance(3);
    EXPECT_EQ(impressions(), 1u) << "counted under the overlay";
    KorvaneAppDelegate::closeIndicator();
    device->advance(1.5);
    EXPECT_TRUE(runUntil([&] { return impressions() == 2; }));
}

INSTANTIATE_TEST_SUITE_P(Brightness, TealLaunchAdBrightnessTest, ::testing::Values(1.0f, 0.9f, 0.5f),
                         [](const ::testing::TestParamInfo<float>& info) {
                             return "Brightness" + std::to_string(int(info.param * 100 + 0.5f));
                         });

// The strip of the phone's file list (restored at start) and of the tablet's shelf, through the
// app itself, with a Teal banner whose link opens the ad's page in the in-ad browser. Twenty
// times the user taps the banner as soon as the screen shows its strip again, and closes the
// page with Done: every tap opens the page, for the screen keeps its strip, with the banner that
// opened the page, while the page covers it. Every third tap the strip's next banner (its
// rotation's timer, every five seconds) replaces the touched one before the finger lifts: the
// touched banner's page opens all the same.
class TealStripTapTest : public TealLaunchAdTest, public ::testing::WithParamInterface<bool> {};

TEST_P(TealStripTapTest, EveryTapOnTheBannerOpensItsPage) {
    const bool tablet = GetParam();
    if (tablet) useTablet();
    Preferences::setString(AdNetworkSettings::kTealLaunchAdUnitKey, std::string());  // no launch ad
    Preferences::setInteger("bookshelf_list_type", tablet ? 0 : 1);
    serveTealStrips(5);
    webServer().on("/landing", html(tealads::adPage("#ffffff", "<p>landing</p>")));
    server().on("/ad", html(tealads::adPage("#00c000", "<a href='" + webServer().url("/landing") +
                                                           "' style='display:block;width:320px;height:50px'></a>")));
    launch();
    device->runUntilIdle();
    BookshelfViewController* shelf = BookshelfViewController::get();
    ASSERT_TRUE(shelf);
    auto strip = [&]() -> std::shared_ptr<AdView> {
        if (tablet) return shelf->adView();
        return shelf->detailListViewController() ? shelf->detailListViewController()->adView() : nullptr;
    };
    auto shownPage = [&] { return dynamic_cast<TealBrowserController*>(topScreen()); };
    auto onScreen = [](const ui::View& v) { return v.convertRectTo(v.bounds(), nullptr); };
    device->advance(2.5);  // the strip shows two seconds after its screen
    ASSERT_TRUE(runUntil([&] {
        device->runUntilIdle();
        std::shared_ptr<AdView> s = strip();
        return s && s->mediatorView()->adExists() && !s->mediatorView()->isRequesting();
    }));
    device->advance(1);

    // Where the user sees the banner, and whether a banner shows there now.
    const gfx::Rect seen = onScreen(*strip());
    const gfx::Point where(seen.midX(), seen.midY());
    auto bannerThere = [&] {
        std::shared_ptr<AdView> s = strip();
        return s && s->window() && !s->isHidden() && s->mediatorView()->adExists() && onScreen(*s).contains(where);
    };
    std::string opened;  // one mark a tap: 'o' opened the page, '-' nothing
    for (int tap = 1; tap <= 20; ++tap) {
        SCOPED_TRACE("tap " + std::to_string(tap));
        // Nothing can open without a banner under the finger: no wait for a page then.
        const bool there = bannerThere();
        const int finger = device->touchDown(where);
        if (there && tap % 3 == 0) {
            // The strip's next banner comes in while the finger rests on the banner: the
            // strip's own request on showing, when still under way, else the timer's.
            MediatorView& rotation = *strip()->mediatorView();
            ui::View* touched = rotation.viewWithTag(MediatorView::kBannerTag);
            ASSERT_TRUE(ticksUntilTheRotationAsks(rotation));
            ASSERT_TRUE(runUntil([&] {
                device->runUntilIdle();
                return !rotation.isRequesting() && rotation.viewWithTag(MediatorView::kBannerTag) != touched;
            }));
            device->settle();
        }
        device->touchUp(finger);
        if (!there || !runUntil([&] {
                device->runUntilIdle();
                return shownPage() != nullptr;
            })) {
            opened += '-';
            // The user waits for a banner to show there before the next tap.
            ASSERT_TRUE(runUntil([&] {
                device->runUntilIdle();
                return bannerThere();
            }));
            continue;
        }
        opened += 'o';
        // The user closes the page with Done once its toolbar is there.
        ASSERT_TRUE(tapDone());
        device->advance(2.1);  // the screen shows its strip again
    }
    EXPECT_EQ(opened, std::string(20, 'o'));
}

INSTANTIATE_TEST_SUITE_P(Screens, TealStripTapTest, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& info) {
    return std::string(info.param ? "TabletShelf" : "PhoneFileList");
});

// All the strips' Teal banners are pages of one process group. On the tablet shelf, a Teal-only
// rotation, the banner on show is replaced by the next one, and its page goes (at the strip's
// next request, which gets no ad) with a leaving handler that runs without end, or for 300 ms.
// The user taps the banner on show at once, waiting for nothing: its page opens over the shelf
// and asks for its landing page.
class TealStripGoingTest : public TealLaunchAdTest, public ::testing::WithParamInterface<bool> {};

TEST_P(TealStripGoingTest, TheBannerOnShowOpensItsPageWhateverTheReplacedOneDoesAsItGoes) {
    const bool hangs = GetParam();
    useTablet();
    Preferences::setString(AdNetworkSettings::kTealLaunchAdUnitKey, std::string());  // no launch ad
    Preferences::setInteger("bookshelf_list_type", 0);
    serveTealStrips(120);
    webServer().on("/landing", html(tealads::adPage("#ffffff", "<p>landing</p>")));
    const std::string link =
        "<a href='" + webServer().url("/landing") + "' style='display:block;width:320px;height:50px'></a>";
    const std::string going = hangs ? "for (;;) {}" : "var t = Date.now(); while (Date.now() - t < 300) {}";
    server().on("/ad", html(tealads::adPage("#c00000", link + "<script>addEventListener('pagehide', function() {" +
                                                              going + "});</script>")));
    BookshelfViewController* shelf = launchToTheShelfsStrip();
    ASSERT_TRUE(shelf);
    MediatorView& rotation = *shelf->adView()->mediatorView();
    auto nextTurn = [&](bool comes) {
        ui::View* before = rotation.viewWithTag(MediatorView::kBannerTag);
        return ticksUntilTheRotationAsks(rotation) && runUntil([&] {
                   device->runUntilIdle();
                   return !rotation.isRequesting() && (!comes || rotation.viewWithTag(MediatorView::kBannerTag) != before);
               });
    };
    // The next banner replaces the first; the first's page goes as the turn after asks.
    server().on("/ad", html(tealads::adPage("#00c000", link)));
    ASSERT_TRUE(nextTurn(true));
    const ui::View* onShow = rotation.viewWithTag(MediatorView::kBannerTag);
    device->settle();
    server().on("/ad", html(""));
    ASSERT_TRUE(nextTurn(false));
    ASSERT_EQ(rotation.viewWithTag(MediatorView::kBannerTag), onShow);

    // The user taps the banner at once: its page opens over the shelf and asks for the landing page.
    EXPECT_TRUE(tapOpensTheInAdPage(*shelf)) << "the tap opened nothing";
}

INSTANTIATE_TEST_SUITE_P(Going, TealStripGoingTest, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& info) {
    return std::string(info.param ? "WithoutEnd" : "ForAMoment");
});

// Every web process of the app's ends (killed, as the system does under memory pressure).
void endWebProcesses() {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream comm(entry.path() / "comm");
        std::string name;
        std::ifstream stat(entry.path() / "stat");
        std::string pid, state;
        long parent = 0;
        if (!(comm >> name) || name != "WPEWebProcess" || !(stat >> pid)) continue;
        std::string line;
        std::getline(stat, line);
        std::istringstream rest(line.substr(line.rfind(')') + 2));
        if (rest >> state >> parent && parent == ::getpid()) ::kill(std::stoi(pid), SIGKILL);
    }
}

// Hears, for the web view it watches, that the page's process ended, handing every call on to
// the view's own delegate (put back as it goes): a loss is tested once it has been heard.
class LostPageWatch : public ui::WebViewDelegate {
public:
    explicit LostPageWatch(ui::WebView& view) : view_(view), inner_(view.delegate()) { view_.setDelegate(this); }
    ~LostPageWatch() override {
        if (view_.delegate() == this) view_.setDelegate(inner_);
    }
    int heard() const { return heard_; }

    bool webViewShouldStartLoadWithRequest(ui::WebView& v, const fnd::URLRequest& r, ui::WebViewNavigationType t) override {
        return !inner_ || inner_->webViewShouldStartLoadWithRequest(v, r, t);
    }
    void webViewDidStartLoad(ui::WebView& v) override {
        if (inner_) inner_->webViewDidStartLoad(v);
    }
    void webViewDidFinishLoad(ui::WebView& v) override {
        if (inner_) inner_->webViewDidFinishLoad(v);
    }
    void webViewDidFailLoadWithError(ui::WebView& v, const fnd::Error& e) override {
        if (inner_) inner_->webViewDidFailLoadWithError(v, e);
    }
    void webViewWebContentProcessDidTerminate(ui::WebView& v) override {
        ++heard_;
        if (inner_) inner_->webViewWebContentProcessDidTerminate(v);
    }
    void webViewDecideUnshowableResponse(ui::WebView& v, const fnd::URLRequest& r, const fnd::URLResponse& response,
                                         std::function<void(std::optional<std::string>)> answer) override {
        if (inner_) inner_->webViewDecideUnshowableResponse(v, r, response, std::move(answer));
        else answer(std::nullopt);
    }
    void webViewDidSaveResponse(ui::WebView& v, const std::string& path) override {
        if (inner_) inner_->webViewDidSaveResponse(v, path);
    }
    void webViewDidFailToSaveResponse(ui::WebView& v, const std::string& path, const fnd::Error& e) override {
        if (inner_) inner_->webViewDidFailToSaveResponse(v, path, e);
    }

private:
    ui::WebView& view_;
    ui::WebViewDelegate* inner_;
    int heard_ = 0;
};

// The web processes end under the tablet shelf's Teal banner on show (killed, as the system does
// under memory pressure): the banner asks for a fresh ad at once rather than stay dead until the
// strip's next turn, and the user's tap opens its page.
TEST_F(TealLaunchAdTest, ABannerWhosePageProcessEndsAsksAFreshAdAndOpensItsPage) {
    useTablet();
    Preferences::setString(AdNetworkSettings::kTealLaunchAdUnitKey, std::string());  // no launch ad
    Preferences::setInteger("bookshelf_list_type", 0);
    serveTealStrips(120);
    webServer().on("/landing", html(tealads::adPage("#ffffff", "<p>landing</p>")));
    server().on("/ad", html(tealads::adPage("#00c000", "<a href='" + webServer().url("/landing") +
                                                           "' style='display:block;width:320px;height:50px'></a>")));
    BookshelfViewController* shelf = launchToTheShelfsStrip();
    ASSERT_TRUE(shelf);
    MediatorView& rotation = *shelf->adView()->mediatorView();
    auto* banner = dynamic_cast<TealBannerView*>(rotation.viewWithTag(MediatorView::kBannerTag));
    ASSERT_TRUE(banner);
    ASSERT_TRUE(runUntil([&] {
        device->runUntilIdle();
        return banner->engine().state() == 6 && !banner->webView()->isLoading();
    }));
    const int asked = requestsFor("/ad");
    endWebProcesses();
    EXPECT_TRUE(runUntil([&] {
        device->runUntilIdle();
        return requestsFor("/ad") > asked && banner->engine().state() == 6 && !banner->webView()->isLoading();
    })) << "the banner did not ask again";
    EXPECT_EQ(rotation.viewWithTag(MediatorView::kBannerTag), banner) << "the strip changed its banner";
    EXPECT_TRUE(tapOpensTheInAdPage(*shelf)) << "the tap opened nothing";
}

// A creative that follows its own link as it loads (a scripted click, no touch): the banner
// loads it as before, and no in-ad page opens, since nobody tapped.
TEST_F(TealLaunchAdTest, ACreativeThatClicksItsOwnLinkAsItLoadsGoesThereWithoutAnInAdPage) {
    useTablet();
    Preferences::setString(AdNetworkSettings::kTealLaunchAdUnitKey, std::string());
    Preferences::setInteger("bookshelf_list_type", 0);
    serveTealStrips(120);
    webServer().on("/creative", html(tealads::adPage("#c00000", "<p>the creative</p>")));
    server().on("/ad",
                html(tealads::adPage("#00c000", "<a id='g' href='" + webServer().url("/creative") +
                                                    "'>x</a><script>document.getElementById('g').click()</script>")));
    BookshelfViewController* shelf = launchToTheShelfsStrip();
    ASSERT_TRUE(shelf);
    auto* banner =
        dynamic_cast<TealBannerView*>(shelf->adView()->mediatorView()->viewWithTag(MediatorView::kBannerTag));
    ASSERT_TRUE(banner);
    EXPECT_TRUE(runUntil([&] {
        device->runUntilIdle();
        return !webServer().requestsFor("/creative").empty();
    })) << "the creative's own navigation never happened";
    device->settle();
    EXPECT_FALSE(dynamic_cast<TealBrowserController*>(topScreen())) << "an in-ad page opened with no tap";
}

// A banner that loses its page asks again only while it can be seen, and at most once in 30 s: an
// ad whose page ends its process each time is not asked for again and again, and none is asked
// for in the background, where nobody would see it.
TEST_F(TealLaunchAdTest, ABannerThatLosesItsPageAsksAgainOnlyInSightAndNotAgainAndAgain) {
    useTablet();
    Preferences::setString(AdNetworkSettings::kTealLaunchAdUnitKey, std::string());  // no launch ad
    Preferences::setInteger("bookshelf_list_type", 0);
    serveTealStrips(120);  // the strip's next request comes after all of this
    server().on("/ad", html(tealads::adPage("#00c000")));
    BookshelfViewController* shelf = launchToTheShelfsStrip();
    ASSERT_TRUE(shelf);
    auto* banner = dynamic_cast<TealBannerView*>(shelf->adView()->mediatorView()->viewWithTag(MediatorView::kBannerTag));
    ASSERT_TRUE(banner);
    const auto shown = [&] { return adOnShow(*banner); };
    LostPageWatch watch(*banner->webView());
    const auto lost = [&] {
        ASSERT_TRUE(pageLostAndHeard([&] { return watch.heard(); })) << "the page's end was not heard";
    };
    ASSERT_TRUE(shown());
    const int asked = requestsFor("/ad");
    lost();
    ASSERT_TRUE(runUntil([&] {
        device->runUntilIdle();
        return requestsFor("/ad") == asked + 1;
    })) << "the banner did not ask again";
    ASSERT_TRUE(shown());

    // Lost again at once: asked for again once 30 s have passed since, not before.
    lost();
    device->advance(20);
    device->runUntilIdle();
    EXPECT_EQ(requestsFor("/ad"), asked + 1) << "asked again for every loss";
    device->advance(11);
    EXPECT_TRUE(runUntil([&] {
        device->runUntilIdle();
        return requestsFor("/ad") == asked + 2;
    })) << "not asked again 30 s on";
    ASSERT_TRUE(shown());

    // Lost in the background: not asked for there.
    device->advance(31);
    ui::Application::shared().enterBackground();
    device->runUntilIdle();
    lost();
    device->advance(5);
    device->runUntilIdle();
    EXPECT_EQ(requestsFor("/ad"), asked + 2) << "asked in the background";
    ui::Application::shared().enterForeground();
    device->runUntilIdle();
}

TEST_F(TealLaunchAdTest, WithAdsOffNoAdObjectWebViewOrRequestIsMade) {
    // Every ad place off, as a new installation has them.
    fnd::UserDefaults::standard().removeObject("show_ad_on_filelist");
    ASSERT_FALSE(AdNetworkSettings::adsOn());
    expectNoLaunchAd();
}

TEST_F(TealLaunchAdTest, WithoutALaunchAdUnitNoAdObjectWebViewOrRequestIsMade) {
    ASSERT_TRUE(AdNetworkSettings::adsOn());
    Preferences::setString(AdNetworkSettings::kTealLaunchAdUnitKey, std::string());
    expectNoLaunchAd();
}

// The application ends while its launch ad shows: the ad's screen, which keeps itself until it
// is closed, goes with it, and so does its web view (with the page's processes).
TEST_F(TealLaunchAdTest, AnApplicationThatEndsWithTheAdOnScreenLeavesNothingOfIt) {
    server().on("/ad", html(tealads::adPage("#c0c000")));
    const std::size_t webViews = ui::WebView::liveCount();
    ASSERT_TRUE(launchUntilTheAdShows());
    std::weak_ptr<ui::ViewController> ad = keepShown;
    keepShown.reset();
    splash.reset();
    endTheApplication();
    EXPECT_TRUE(ad.expired());
    EXPECT_EQ(ui::WebView::liveCount(), webViews);
}

// The user closes the launch ad and the application ends before the close has run its course
// (the ad is let go, its screen still on its way out): it ends cleanly, leaving nothing of it.
TEST_F(TealLaunchAdTest, AnApplicationThatEndsAsItsLaunchAdClosesLeavesNothingOfIt) {
    server().on("/ad", html(tealads::adPage("#c0c000")));
    const std::size_t webViews = ui::WebView::liveCount();
    TealWebAppViewController* shown = launchUntilTheAdShows();
    ASSERT_TRUE(shown);
    std::weak_ptr<ui::ViewController> ad = keepShown;
    keepShown.reset();
    device->advance(1);
    device->runUntilIdle();
    ui::Button* close = shown->closeButton();
    ASSERT_TRUE(close && close->window());
    const gfx::Rect at = close->convertRectTo(close->bounds(), nullptr);
    device->tap(gfx::Point(at.midX(), at.midY()));
    splash.reset();
    endTheApplication();
    EXPECT_TRUE(ad.expired());
    EXPECT_EQ(ui::WebView::liveCount(), webViews);
}

// What the launch ad hands to the desktop after a touch: the page asks for another application
// whenever the SDK tells it the orientation (after each load) or says goodbye
// ("onhide"), and links to the same from its top.
struct TouchCase {
    const char* name;
    bool tapsTheLink;  // else a touch where nothing is linked
    double secondsLater;
    enum class Then { Nothing, Closes } then;
    std::size_t handOffs;
};

class TealLaunchAdTouchTest : public TealLaunchAdTest, public ::testing::WithParamInterface<TouchCase> {};

TEST_P(TealLaunchAdTouchTest, ATouchOpensOneThingOnItsOwnPageAndNothingForTheAppsCalls) {
    const TouchCase& c = GetParam();
    const std::string other = "tealmsg:///open?a=app&u=" + fnd::percentEscape(webServer().url("/app"), "&=?/:%+# ");
    const std::string asks = "location.href = '" + other + "%3Fby%3D' + by;";
    server().on("/ad", html(tealads::adPage("#c0c0c0",
                                            "<a href='" + other +
                                                "%3Fby%3Dtap' style='display:block;height:100px;"
                                                "background:#0000ff'></a><div style='height:300px'></div><script>"
                                                "window.onorientationchange = function() { var by = 'orientation'; " +
                                                asks +
                                                "};"
                                                "var told = TEAL_ReceiveMessage; TEAL_ReceiveMessage = function(n, i) {"
                                                "told(n, i); if (n != 'onhide') return; var by = 'onhide'; " +
                                                asks +
                                                "};"
                                                "</script>")));
    std::vector<std::string> opened;
    app().setOpenURLHandler([&](const std::string& u) {
        opened.push_back(u);
        return true;
    });
    TealWebAppViewController* shown = launchUntilTheAdShows();
    ASSERT_TRUE(shown);
    ui::WebView& web = *shown->webView();
    tealads::OpenMessages asked(web);
    ASSERT_TRUE(runUntil([&] { return uitest::near(device->pixelAt({160, 50}), 0, 0, 255); }));
    // Waits for one more ask of the page to be decided, and a hand-off's delay to run.
    auto settle = [&](int before) {
        ASSERT_TRUE(runUntil([&] { return asked.count() > before; }));
        for (int i = 0; i < 5; ++i) {
            device->advance(0.1);
            device->runUntilIdle();
        }
    };
    // The ask of the load (no touch yet) is decided once a script of the app has come back.
    ASSERT_TRUE(runUntil([&] { return web.stringByEvaluatingJavaScriptFromString("1") == "1"; }));
    device->runUntilIdle();
    ASSERT_TRUE(opened.empty()) << "no touch yet";
    const int before = asked.count();

    device->tap(c.tapsTheLink ? gfx::Point(160, 50) : gfx::Point(160, 300));
    device->runUntilIdle();
    device->advance(c.secondsLater);
    switch (c.then) {
        case TouchCase::Then::Nothing: break;
        case TouchCase::Then::Closes: ASSERT_TRUE(closeByThePage(*shown)); break;
    }
    settle(before);
    EXPECT_EQ(opened.size(), c.handOffs) << (opened.empty() ? "" : opened[0]);
    if (c.tapsTheLink && !opened.empty()) {
        EXPECT_NE(opened[0].find("by=tap"), std::string::npos) << opened[0];
    }
    app().setOpenURLHandler({});
}

INSTANTIATE_TEST_SUITE_P(Touches, TealLaunchAdTouchTest,
                         ::testing::Values(TouchCase{"TapOnTheLink", true, 0, TouchCase::Then::Nothing, 1},
                                           TouchCase{"ClosesSixSecondsLater", false, 6, TouchCase::Then::Closes, 0},
                                           TouchCase{"ClosesASecondLater", false, 1, TouchCase::Then::Closes, 0}),
                         [](const ::testing::TestParamInfo<TouchCase>& info) { return std::string(info.param.name); });


// A banner whose page is lost where nobody sees it leaves the next ad to the strip, and a loss
// waiting ends with the banner's next ad, whoever asked for it: the strip hidden and kept (the
// reader's menu strip), the banner replaced by the strip's next one, the server's reload.
enum class LostOutOfTurn { InAHiddenStrip, ReplacedByTheStrip, AfterTheServersReload };
const char* const kLostOutOfTurnNames[] = {"InAHiddenStrip", "ReplacedByTheStrip", "AfterTheServersReload"};
class TealLostPageTest : public TealLaunchAdTest, public ::testing::WithParamInterface<LostOutOfTurn> {};

TEST_P(TealLostPageTest, ALostPageIsAskedForOnlyInSightAndOnlyWhileItStands) {
    const LostOutOfTurn when = GetParam();
    useTheTabletShelf(when == LostOutOfTurn::ReplacedByTheStrip ? 25 : 120);
    const std::string link = landingLink();
    if (when == LostOutOfTurn::AfterTheServersReload)
        server().on("/ad", html(tealads::adPage("#00c000", link), {{"X-Teal-Refresh-Rate", "20"}}));
    else
        server().on("/ad", html(tealads::adPage("#00c000", link)));
    BookshelfViewController* shelf = launchToTheShelfsStrip();
    ASSERT_TRUE(shelf);
    AdView& strip = *shelf->adView();
    MediatorView& rotation = *strip.mediatorView();
    auto* banner = dynamic_cast<TealBannerView*>(rotation.viewWithTag(MediatorView::kBannerTag));
    ASSERT_TRUE(banner);
    std::weak_ptr<ui::View> alive = banner->shared_from_this();
    const auto shown = [&] { return adOnShow(*banner); };
    LostPageWatch watch(*banner->webView());
    const auto lost = [&] {
        ASSERT_TRUE(pageLostAndHeard([&] { return watch.heard(); })) << "the page's end was not heard";
    };
    ASSERT_TRUE(shown());
    switch (when) {
        case LostOutOfTurn::InAHiddenStrip: {
            strip.hideAds();
            device->runUntilIdle();
            const int asked = requestsFor("/ad");
            lost();
            secondsPass(40);
            EXPECT_EQ(banner->engine().state(), 6) << "the hidden banner asked for an ad";
            EXPECT_EQ(requestsFor("/ad"), asked);
            break;
        }
        case LostOutOfTurn::ReplacedByTheStrip: {
            lost();  // asked at once
            ASSERT_TRUE(shown());
            lost();  // waits for 30 s after the first ask
            server().on("/ad", html(tealads::adPage("#0000c0")));
            ASSERT_TRUE(ticksUntilTheRotationAsks(rotation));
            ASSERT_TRUE(runUntil([&] {
                device->runUntilIdle();
                return !rotation.isRequesting() && rotation.viewWithTag(MediatorView::kBannerTag) != banner;
            }));
            const double at = device->now();
            bool askedAgain = false;  // the replaced banner, while it lasts, leaves its ad as it is
            for (int s = 0; s < 12; ++s) {  // past the 30 s; the strip's next request is 25 s on
                secondsPass(1);
                if (auto b = std::static_pointer_cast<TealBannerView>(alive.lock())) askedAgain |= b->engine().state() != 6;
            }
            ASSERT_LT(device->now() - at, 25);
            EXPECT_FALSE(askedAgain) << "the replaced banner asked for an ad";
            break;
        }
        case LostOutOfTurn::AfterTheServersReload: {
            lost();  // asked at once; the server's reload 20 s after that ad
            ASSERT_TRUE(shown());
            const int asked = requestsFor("/ad");
            secondsPass(1);
            lost();  // waits for 30 s after the first ask
            secondsPass(20);  // the server's reload brings a fresh ad
            ASSERT_TRUE(shown());
            ASSERT_EQ(requestsFor("/ad"), asked + 1) << "the server's reload did not come";
            secondsPass(15);  // past the 30 s; the next reload is 20 s after the last
            EXPECT_EQ(banner->engine().state(), 6) << "an ad whose page runs was asked for again";
            EXPECT_EQ(requestsFor("/ad"), asked + 1);
            break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Lost, TealLostPageTest,
                         ::testing::Values(LostOutOfTurn::InAHiddenStrip, LostOutOfTurn::ReplacedByTheStrip,
                                           LostOutOfTurn::AfterTheServersReload),
                         [](const ::testing::TestParamInfo<LostOutOfTurn>& info) {
                             return std::string(kLostOutOfTurnNames[int(info.param)]);
                         });

// The in-ad page is open over a banner that reloads on the server's interval: a trip to the
// background and back does not start the reload behind the page, where its ad and impression
// would count unseen; Done does.
TEST_F(TealLaunchAdTest, TheServersReloadWaitsBehindTheInAdPageThroughATripToTheBackground) {
    useTheTabletShelf(120);
    server().on("/ad", html(tealads::adPage("#00c000", landingLink()), {{"X-Teal-Refresh-Rate", "20"}}));
    BookshelfViewController* shelf = launchToTheShelfsStrip();
    ASSERT_TRUE(shelf);
    auto* banner = dynamic_cast<TealBannerView*>(shelf->adView()->mediatorView()->viewWithTag(MediatorView::kBannerTag));
    ASSERT_TRUE(banner);
    ASSERT_TRUE(runUntil([&] {
        device->runUntilIdle();
        return banner->engine().state() == 6 && !banner->webView()->isLoading();
    }));
    ASSERT_TRUE(tapOpensTheInAdPage(*shelf));
    const int asked = requestsFor("/ad");
    ui::Application::shared().enterBackground();
    device->runUntilIdle();
    device->advance(3);
    ui::Application::shared().enterForeground();
    ui::Application::shared().becomeActive();
    device->runUntilIdle();
    for (int s = 0; s < 45; ++s) {
        device->advance(1);
        device->runUntilIdle();
    }
    EXPECT_EQ(banner->engine().state(), 6) << "the banner reloaded behind its open page";
    EXPECT_EQ(requestsFor("/ad"), asked);
}

// The user reads a book on the tablet, opens the menu and taps its Teal banner: the in-ad page
// opens over the reader. Another book is handed over from outside meanwhile, and the reader takes
// it, dismissing what covers it, the in-ad page included, with no Done: the page's leaving ends its
// full screen all the same. The banners go on asking the server on its interval, and the page's
// screen goes.
TEST_F(TealLaunchAdTest, ABookHandedOverOverTheInAdPageEndsItsFullScreen) {
    useTheTabletShelf(120);
    Preferences::setBool(Preferences::kShowAdOnMenuKey, true);
    BookViewController::install();
    server().on("/ad", html(tealads::adPage("#00c000", landingLink()), {{"X-Teal-Refresh-Rate", "20"}}));
    BookshelfViewController* shelf = launchToTheShelfsStrip();
    ASSERT_TRUE(shelf);

    // Two comics, as another application hands them over.
    kvtest::TempDir elsewhere;
    for (const char* name : {"First.cbr", "Second.cbr"}) {
        std::vector<kvtest::RarEntry> pages;
        for (int i = 0; i < 3; ++i) {
            auto page = gfx::Context::createBitmap(60, 90, 1, true, gfx::Origin::TopLeft);
            page->setFillColor(gfx::Color::rgba(0.2 * i, 0.5, 0.3, 1));
            page->fillRect(gfx::Rect(0, 0, 60, 90));
            const fnd::Data jpeg = page->makeImage()->encodeJPEG(0.9);
            pages.push_back({fnd::format("p%03d.jpg", i), std::string(jpeg.begin(), jpeg.end())});
        }
        kvtest::writeFile(elsewhere / name, kvtest::makeRar4(pages));
    }
    ASSERT_TRUE(host::handOverDocument((elsewhere / "First.cbr").string()));
    BookViewController* reader = nullptr;
    ASSERT_TRUE(runUntil([&] {
        device->advance(0.1);
        reader = BookViewController::existing();
        return reader && reader->isOpened() && reader->view()->window();
    })) << "the book did not open";
    device->advance(1);

    // The menu, by a tap in the page's middle, with its banner.
    const gfx::Rect screen = delegate->window()->bounds();
    device->tap(gfx::Point(screen.midX(), screen.size.height * 0.6));
    device->advance(0.3);
    device->runUntilIdle();
    ASSERT_TRUE(reader->isMenuOpen());
    std::shared_ptr<AdView> menuStrip = reader->menuController()->adView();
    ASSERT_TRUE(menuStrip);
    TealBannerView* menuBanner = nullptr;
    ASSERT_TRUE(runUntil([&] {
        device->runUntilIdle();
        menuBanner = dynamic_cast<TealBannerView*>(menuStrip->mediatorView()->viewWithTag(MediatorView::kBannerTag));
        return menuBanner && menuBanner->engine().state() == 6 && !menuBanner->webView()->isLoading();
    })) << "no banner in the menu";
    device->advance(1);
    ASSERT_TRUE(tapOpensTheInAdPage(*menuStrip));
    std::weak_ptr<ui::ViewController> page = topScreen()->weak_from_this();

    // The second book comes while the page is open: the reader shows it, with nothing over it.
    const int asked = requestsFor("/ad");
    auto second = host::handOverDocument((elsewhere / "Second.cbr").string());
    ASSERT_TRUE(second);
    ASSERT_TRUE(runUntil([&] {
        device->advance(0.1);
        return reader->contentInfo() && reader->contentInfo()->path() == *second;
    })) << "the reader did not take the second book";
    device->advance(1);
    device->runUntilIdle();
    EXPECT_EQ(topScreen(), reader->navigationController()) << "something still covers the reader";

    EXPECT_TRUE(page.expired()) << "the in-ad page's screen is kept";

    // The menu again, with its strip: its banner asks the server again, past the reload at the
    // latest.
    device->tap(gfx::Point(screen.midX(), screen.size.height * 0.6));
    device->advance(0.3);
    device->runUntilIdle();
    ASSERT_TRUE(reader->isMenuOpen());
    for (int s = 0; s < 25 && requestsFor("/ad") == asked; ++s) {
        device->advance(1);
        device->runUntilIdle();
    }
    EXPECT_TRUE(runUntil([&] {
        device->runUntilIdle();
        return requestsFor("/ad") > asked;
    })) << "the menu's banner never asked the server again";
}

// The user taps the banner while its next ad loads in place (the server's reload, its page held on
// an image): the tap opens the in-ad page, and never loads into the 320x50 banner, whether it is on
// a link or on an element whose click handler sets the page's location.
struct ReloadTap {
    const char* name;
    const char* element;  // what fills the banner; %s is the landing page's address
};

class TealReloadTapTest : public TealLaunchAdTest, public ::testing::WithParamInterface<ReloadTap> {};

TEST_P(TealReloadTapTest, ATapWhileTheBannerReloadsInPlaceOpensTheInAdPage) {
    useTheTabletShelf(120);
    landingLink();  // serves the landing page the rows link to
    auto gate = std::make_shared<kvtest::ReplyGate>();
    webServer().on("/held", kvtest::ReplyGate::holding(gate, html("")));
    const std::string link = fnd::replaceAll(GetParam().element, "%s", webServer().url("/landing"));
    server().on("/ad", html(tealads::adPage("#00c000", link), {{"X-Teal-Refresh-Rate", "5"}}));
    BookshelfViewController* shelf = launchToTheShelfsStrip();
    ASSERT_TRUE(shelf);
    auto* banner = dynamic_cast<TealBannerView*>(shelf->adView()->mediatorView()->viewWithTag(MediatorView::kBannerTag));
    ASSERT_TRUE(banner);
    ASSERT_TRUE(runUntil([&] {
        device->runUntilIdle();
        return banner->engine().state() == 6 && !banner->webView()->isLoading();
    }));
    server().on("/ad", html(tealads::adPage("#0000c0", link + "<img src='" + webServer().url("/held") + "'>"),
                            {{"X-Teal-Refresh-Rate", "5"}}));
    device->advance(5);  // the server's reload
    ASSERT_TRUE(runUntil([&] {
        device->runUntilIdle();
        return banner->engine().state() == 5 && !webRequestsFor("/held").empty();
    })) << "the next ad's page did not come";
    EXPECT_TRUE(tapOpensTheInAdPage(*shelf)) << "the tap opened no in-ad page";
    const std::optional<fnd::URLRequest> inBanner = banner->webView()->request();
    EXPECT_TRUE(!inBanner || inBanner->url().path() != "/landing") << "the landing page loaded into the banner";
    gate->open();
}

INSTANTIATE_TEST_SUITE_P(
    Taps, TealReloadTapTest,
    ::testing::Values(ReloadTap{"OnALink", "<a href='%s' style='display:block;width:320px;height:50px'></a>"},
                      ReloadTap{"OnAHandlerThatSetsTheLocation",
                                "<div onclick=\"location.href='%s'\" style='width:320px;height:50px'></div>"},
                      ReloadTap{"OnAHandlerThatOpensAWindow",
                                "<div onclick=\"window.open('%s')\" style='width:320px;height:50px'></div>"}),
    [](const ::testing::TestParamInfo<ReloadTap>& info) { return std::string(info.param.name); });

// A creative's links within its own page (a carousel's arrow, a "#" link whose click handler does
// the work): the user's tap moves the page, and nothing opens, whether the ad is on show or the
// banner's next ad loads in place.
class TealOwnPageLinkTest : public TealLaunchAdTest, public ::testing::WithParamInterface<bool> {};

TEST_P(TealOwnPageLinkTest, ATapOnALinkWithinTheAdsPageMovesItAndOpensNothing) {
    const bool whileTheNextLoads = GetParam();
    // Once moved, the page pings the web peer through the SDK (no script of the test's runs in the
    // page before the tap is decided: the engine would take it for the user's).
    const std::string carousel =
        "<div style='width:320px;height:50px;overflow:hidden'><a href='#second' "
        "style='display:block;width:320px;height:50px;background:#0000c0'></a>"
        "<div id='second' style='height:50px;background:#c0c000'></div></div>"
        "<script>onhashchange = function() { location.href = 'tealmsg:///httpTrack?u=" +
        fnd::percentEscape(webServer().url("/moved"), "&=?/:%+# ") + "'; };</script>";
    BookshelfViewController* shelf = nullptr;
    TealBannerView* banner = tabletShelfBanner(
        html(tealads::adPage("#00c000", carousel), {{"X-Teal-Refresh-Rate", whileTheNextLoads ? "5" : "120"}}), &shelf);
    ASSERT_TRUE(banner);
    auto gate = std::make_shared<kvtest::ReplyGate>();
    if (whileTheNextLoads) {
        // The server's reload: the next ad's page is in, held on an image.
        webServer().on("/held", kvtest::ReplyGate::holding(gate, html("")));
        server().on("/ad", html(tealads::adPage("#00c000", carousel + "<img src='" + webServer().url("/held") + "'>"),
                                {{"X-Teal-Refresh-Rate", "120"}}));
        device->advance(5);
        ASSERT_TRUE(runUntil([&] {
            device->runUntilIdle();
            return banner->engine().state() == 5 && !webRequestsFor("/held").empty();
        })) << "the next ad's page did not come";
    }
    ui::WebView& web = *banner->webView();
    device->tap(web.convertPointTo(gfx::Point(160, 25), nullptr));
    // The tap is decided one way or the other: the page moved, or an in-ad page opened.
    const bool decided = runUntil([&] {
        device->runUntilIdle();
        return dynamic_cast<TealBrowserController*>(topScreen()) || !webRequestsFor("/moved").empty();
    });
    device->settle();
    EXPECT_TRUE(decided) << "the tap did nothing at all";
    EXPECT_FALSE(dynamic_cast<TealBrowserController*>(topScreen())) << "the ad's own page opened full screen";
    EXPECT_EQ(web.stringByEvaluatingJavaScriptFromString("location.hash"), "#second") << "the page did not move";
    gate->open();
}

INSTANTIATE_TEST_SUITE_P(States, TealOwnPageLinkTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "WhileTheNextAdLoads" : "OnShow");
                         });

// A creative whose click handler opens its landing page in a new window (window.open), as many
// do: the user's tap opens the in-ad page at the landing page, as a link's does.
TEST_F(TealLaunchAdTest, ATapWhoseHandlerOpensAWindowOpensTheInAdPage) {
    BookshelfViewController* shelf = nullptr;
    TealBannerView* banner =
        tabletShelfBanner(html(tealads::adPage("#00c000", "<div onclick=\"window.open('" + webServer().url("/landing") +
                                                              "')\" style='width:320px;height:50px'></div>")),
                          &shelf);
    ASSERT_TRUE(banner);
    EXPECT_TRUE(tapOpensTheInAdPage(*shelf)) << "the tap opened nothing";
    EXPECT_NE(banner->webView()->request()->url().path(), "/landing") << "the landing page loaded into the banner";
}

// A creative that opens a window by itself as it loads (a popup, no touch), by a script or by a
// scripted click on a link to a new window: nothing opens, and the banner keeps its ad.
class TealOwnWindowTest : public TealLaunchAdTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(TealOwnWindowTest, ACreativesOwnWindowAsItLoadsOpensNothing) {
    webServer().on("/popup", html(tealads::adPage("#c00000", "<p>the popup</p>")));
    const std::string popup = fnd::replaceAll(GetParam(), "%s", webServer().url("/popup"));
    BookshelfViewController* shelf = nullptr;
    TealBannerView* banner = tabletShelfBanner(html(tealads::adPage("#00c000", popup)), &shelf);
    ASSERT_TRUE(banner);
    device->settle();
    EXPECT_TRUE(webRequestsFor("/popup").empty()) << "the popup's page was loaded";
    EXPECT_FALSE(dynamic_cast<TealBrowserController*>(topScreen())) << "an in-ad page opened with no tap";
    EXPECT_EQ(banner->engine().state(), 6);
    EXPECT_NE(banner->webView()->request()->url().path(), "/popup") << "the popup took the banner's place";
}

INSTANTIATE_TEST_SUITE_P(Popups, TealOwnWindowTest,
                         ::testing::Values("<script>window.open('%s')</script>",
                                           "<a id='g' href='%s' target='_blank'>x</a>"
                                           "<script>document.getElementById('g').click()</script>"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.index == 0 ? "ByScript" : "ByAScriptedClickOnANewWindowsLink");
                         });

// The user taps the banner while its next ad is being fetched (the server's reload): the in-ad
// page opens, and the ad that comes in meanwhile does not load behind it, where its page would
// run and count its impression unseen; an ad shows once the page is closed with Done.
TEST_F(TealLaunchAdTest, AnAdThatComesInBehindTheInAdPageWaitsForItsDone) {
    BookshelfViewController* shelf = nullptr;
    TealBannerView* banner =
        tabletShelfBanner(html(tealads::adPage("#00c000", landingLink()), {{"X-Teal-Refresh-Rate", "5"}}), &shelf);
    ASSERT_TRUE(banner);
    webServer().on("/impression", html(""));
    auto gate = std::make_shared<kvtest::ReplyGate>();
    const std::string next =
        tealads::adPage("#0000c0", landingLink() + "<img src='" + webServer().url("/impression") + "'>");
    server().on("/ad", kvtest::ReplyGate::holding(gate, html(next, {{"X-Teal-Refresh-Rate", "120"}})));
    const int asked = requestsFor("/ad");
    device->advance(5);  // the server's reload: its request waits at the gate
    ASSERT_TRUE(runUntil([&] {
        device->runUntilIdle();
        return banner->engine().state() == 4 && requestsFor("/ad") > asked;
    }));
    ASSERT_TRUE(tapOpensTheInAdPage(*shelf)) << "the tap opened no in-ad page";
    gate->open();
    ASSERT_TRUE(runUntil([&] {
        device->runUntilIdle();
        return banner->engine().adHTMLString().value_or("").find("/impression") != std::string::npos;
    })) << "the next ad never came in";
    device->settle();
    EXPECT_NE(banner->engine().state(), 5) << "the next ad loads behind the in-ad page";
    EXPECT_NE(banner->engine().state(), 6) << "the next ad loaded behind the in-ad page";
    EXPECT_TRUE(webRequestsFor("/impression").empty()) << "the next ad's impression counted unseen";

    // Done: the page goes, and the ad that came in shows where the user sees it, with no request
    // of its own.
    const int askedBeforeDone = requestsFor("/ad");
    ASSERT_TRUE(tapDone());
    EXPECT_TRUE(adOnShow(*banner)) << "no ad showed after Done";
    EXPECT_FALSE(webRequestsFor("/impression").empty()) << "the ad shown is not the one that came in";
    device->advance(5);
    device->runUntilIdle();
    EXPECT_EQ(requestsFor("/ad"), askedBeforeDone) << "asked again for the ad that came in";
}

// A banner whose page is lost out of sight, in a strip that shows again: the strip's own refresh
// as it shows brings the next banner, and the server hears one request for it, not the strip's
// and the lost banner's both. The in-ad page open for a moment or read for a while, then Done (the
// shelf shows its strip two seconds later); the strip hidden a while and shown again (the reader's
// strip between its first and last pages).
struct LostThenShown {
    const char* name;
    int inAdPageSeconds;  // 0: the strip hidden instead
};

class TealLostThenShownTest : public TealLaunchAdTest, public ::testing::WithParamInterface<LostThenShown> {};

TEST_P(TealLostThenShownTest, TheStripShownAgainAsksTheServerOnce) {
    const LostThenShown& c = GetParam();
    BookshelfViewController* shelf = nullptr;
    TealBannerView* banner = tabletShelfBanner(html(tealads::adPage("#00c000", landingLink())), &shelf);
    ASSERT_TRUE(banner);
    AdView& strip = *shelf->adView();
    MediatorView& rotation = *strip.mediatorView();
    std::weak_ptr<ui::View> lostBanner = banner->shared_from_this();
    std::shared_ptr<ui::View> web = banner->webView()->sharedFromThis();  // outlives the watch
    LostPageWatch watch(*banner->webView());
    device->advance(1);
    int asked = 0;
    if (c.inAdPageSeconds > 0) {
        ASSERT_TRUE(tapOpensTheInAdPage(*shelf));
        asked = requestsFor("/ad");
        ASSERT_TRUE(pageLostAndHeard([&] { return watch.heard(); }));
        secondsPass(c.inAdPageSeconds);
        ASSERT_TRUE(tapDone());
    } else {
        strip.hideAds();
        device->runUntilIdle();
        asked = requestsFor("/ad");
        ASSERT_TRUE(pageLostAndHeard([&] { return watch.heard(); }));
        secondsPass(10);
        ASSERT_EQ(requestsFor("/ad"), asked) << "asked while hidden";
        strip.showAds();
    }
    secondsPass(3);  // the strip shows again, and asks: its last request is old enough
    const auto settled = [&] {
        auto old = std::static_pointer_cast<TealBannerView>(lostBanner.lock());
        return !rotation.isRequesting() && rotation.viewWithTag(MediatorView::kBannerTag) != old.get() &&
               (!old || (old->engine().state() == 6 && !old->webView()->isLoading()));
    };
    ASSERT_TRUE(runUntil([&] {
        device->runUntilIdle();
        return settled();
    })) << "the strip brought no new banner";
    EXPECT_EQ(requestsFor("/ad"), asked + 1) << "the strip and the lost banner both asked the server";
}

INSTANTIATE_TEST_SUITE_P(Lost, TealLostThenShownTest,
                         ::testing::Values(LostThenShown{"InAdPageOpenAMoment", 2},
                                           LostThenShown{"InAdPageReadAWhile", 30},
                                           LostThenShown{"StripHiddenAWhile", 0}),
                         [](const ::testing::TestParamInfo<LostThenShown>& info) { return std::string(info.param.name); });

// The banner's page is lost while the application is away; the user comes back to the start-up
// password's lock: nothing is asked for behind the lock, where nobody sees the banner.
TEST_F(TealLaunchAdTest, ALostPageIsNotAskedForBehindThePasswordLock) {
    useTheTabletShelf(120);
    server().on("/ad", html(tealads::adPage("#00c000")));
    Preferences::setBool("ask_startup_password", true);
    SecurityManager::setPassword("startup_password", "open sesame");
    Preferences::setInteger("password_expiration_time", 0);
    BookshelfViewController* shelf = launchToTheShelfsStrip();
    ASSERT_TRUE(shelf);
    for (const auto& p : prompts.open()) p->type("open sesame");
    device->runUntilIdle();
    ASSERT_FALSE(delegate->securityLockedView());
    auto* banner = dynamic_cast<TealBannerView*>(shelf->adView()->mediatorView()->viewWithTag(MediatorView::kBannerTag));
    ASSERT_TRUE(banner);
    ASSERT_TRUE(adOnShow(*banner));
    LostPageWatch watch(*banner->webView());
    device->advance(40);  // past the 30 s between asks
    device->runUntilIdle();
    app().resignActive();
    device->runUntilIdle();
    app().enterBackground();
    device->runUntilIdle();
    ASSERT_TRUE(pageLostAndHeard([&] { return watch.heard(); }));
    device->advance(60);
    device->runUntilIdle();
    app().enterForeground();
    device->runUntilIdle();
    app().becomeActive();
    device->runUntilIdle();
    ASSERT_TRUE(delegate->securityLockedView()) << "no lock on return";
    bool asked = banner->engine().state() != 6;
    for (int s = 0; s < 10 && !asked; ++s) {
        device->advance(1);
        device->runUntilIdle();
        asked = banner->engine().state() != 6;
    }
    EXPECT_FALSE(asked) << "the lost page was asked for behind the lock";
    for (const auto& p : prompts.open()) p->type("open sesame");
    device->runUntilIdle();
}

// The user opens one of the tablet shelf's popovers (the shelf, its banner and strip all still in
// sight around it) as the banner's page is lost: the banner asks for its ad again, as it does
// with nothing open, and takes a tap once the popover is closed, rather than stay dead until the
// strip's next turn.
TEST_F(TealLaunchAdTest, ABannerThatLostItsPageBesideAPopoverTakesATap) {
    BookshelfViewController* shelf = nullptr;
    TealBannerView* banner = tabletShelfBanner(html(tealads::adPage("#00c000", landingLink())), &shelf);
    ASSERT_TRUE(banner);
    device->advance(40);  // past the 30 s between asks
    device->runUntilIdle();
    ui::View* tab = shelf->tabItems()[0]->customView().get();
    const gfx::Rect t = tab->convertRectTo(tab->bounds(), nullptr);
    device->tap(gfx::Point(t.midX(), t.midY()));
    device->advance(1);
    device->runUntilIdle();
    auto* popover = shelf->popover(BookshelfViewController::kTabBookshelves);
    ASSERT_TRUE(popover && popover->isPopoverVisible());
    LostPageWatch watch(*banner->webView());
    const int asked = requestsFor("/ad");
    ASSERT_TRUE(pageLostAndHeard([&] { return watch.heard(); })) << "the page's end was not heard";
    const bool askedBeside = runUntil([&] {
        device->runUntilIdle();
        return requestsFor("/ad") > asked;
    });
    // Closed by a tap beside it.
    device->tap(gfx::Point(10, 80));
    device->advance(1);
    device->runUntilIdle();
    ASSERT_FALSE(popover->isPopoverVisible());
    for (int s = 0; s < 20; ++s) {
        device->advance(1);
        device->runUntilIdle();
    }
    EXPECT_TRUE(askedBeside) << "the banner in sight beside the popover asked nothing";
    EXPECT_TRUE(adOnShow(*banner));
    EXPECT_TRUE(tapOpensTheInAdPage(*shelf)) << "the banner took no tap after the popover closed";
}

}  // namespace
