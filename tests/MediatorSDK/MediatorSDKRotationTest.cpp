// The rotation view with a configuration naming Teal (type 1) and Amber (type 6), against the
// local stand-in networks: a banner from each through its adapter, a bad reply rolling over to
// the other network, a network timed out closing its request, full-screen content announced to
// the host, a click credited to the banner on screen while the next one is asked; and adapters
// that have stopped being delegates hearing nothing more from either SDK.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "AmberJSONAdView.h"
#include "AmberJSONImageAdView.h"
#include "Mediator/MediatorAdapterAmber.h"
#include "Mediator/MediatorAdapterTeal.h"
#include "Mediator/MediatorServices.h"
#include "MediatorSDKStage.h"
#include "TealBrowserController.h"
#include "TealObjectPrivate.h"
#include "ui/ImageView.h"
#include "ui/WebView.h"

using namespace korvane;

namespace {

class MediatorSDKRotationTest : public mediatorsdk::MediatorSDKStage {
protected:
    static std::string encode(const std::string& s) { return fnd::percentEscape(s, "&=?/:%+# "); }
    // The ad page sends a message through a frame of its own, as an ad's script does.
    static void send(ui::WebView& web, const std::string& url) {
        web.stringByEvaluatingJavaScriptFromString("var f = document.createElement('iframe'); f.src = '" + url +
                                                   "'; document.body.appendChild(f);");
    }
    // This test's metric pings at "/exmet.php" or "/exclick.php".
    std::vector<kvtest::HttpRequestRecord> pings(const std::string& path) const { return webRequestsFor(path); }
    // This test's pings at the path for a network type.
    int pingsOfType(const std::string& path, int type) const {
        int n = 0;
        for (const auto& r : pings(path))
            n += r.target.find("&type=" + std::to_string(type) + "&") != std::string::npos;
        return n;
    }
    int impressions(int type) const { return pingsOfType("/exmet.php", type); }
    static std::string adapterName(MediatorView& view) {
        return view.currAdapter() ? view.currAdapter()->adapterClassName() : "";
    }
};

TEST_F(MediatorSDKRotationTest, TealAndAmberBannersComeThroughTheirAdapters) {
    serveTealAd("#00c000");
    serveAmberImageAd(0xffff0000);
    serveConfig(ration(1, "t", 50, 1, "teal-unit") + "," + ration(6, "a", 50, 2, "amber-apid"));
    const size_t amberBefore = plain().requestsFor("/getAd.php5").size();
    auto view = makeRotationView({10, 60});

    // The first dart picks Teal.
    ASSERT_TRUE(runUntil([&] { return host.count("ad") == 1 && banner(*view); }));
    EXPECT_EQ(adapterName(*view), "MediatorAdapterTeal");
    auto* teal = dynamic_cast<TealBannerView*>(banner(*view));
    ASSERT_TRUE(teal);
    EXPECT_EQ(teal, view->currAdapter()->adNetworkView().get());
    auto ads = server().requestsFor("/ad");
    ASSERT_FALSE(ads.empty());
    EXPECT_NE(ads.back().target.find("slot=teal-unit&kind=banner&w=320"), std::string::npos) << ads.back().target;
    ASSERT_TRUE(runUntil([&] { return impressions(1) == 1; }));
    // The page shows at the foot of the screen.
    ASSERT_TRUE(runUntil([&] { return uitest::near(screen->host.pixelAt({160, 455}), 0, 192, 0); }));
    EXPECT_EQ(plain().requestsFor("/getAd.php5").size(), amberBefore);

    // The next cycle's dart picks Amber.
    view->buildPrioritizedAdNetCfgsAndMakeRequest();
    ASSERT_TRUE(runUntil([&] { return host.count("ad") == 2 && dynamic_cast<AmberAdView*>(banner(*view)); }));
    EXPECT_EQ(adapterName(*view), "MediatorAdapterAmber");
    auto* amber = dynamic_cast<AmberGenericAdView*>(banner(*view));
    ASSERT_TRUE(amber);
    EXPECT_EQ(amber->getApid(), "amber-apid");
    auto q = lastQuery(plain(), "/getAd.php5");
    EXPECT_EQ(q["sdkapid"], "amber-apid");
    EXPECT_EQ(q["adtype"], "AmberBannerAdTop");
    EXPECT_EQ(q["vendor"], "mediator");
    ASSERT_TRUE(runUntil([&] { return impressions(6) == 1; }));
    // The image fades in; the banner does not refresh by itself.
    screen->host.advance(1.5);
    EXPECT_TRUE(uitest::near(screen->host.pixelAt({160, 455}), 255, 0, 0));
    EXPECT_FALSE(amber->isTimerRunning());
    EXPECT_EQ(host.count("backup"), 0);
    EXPECT_EQ(plain().requestsFor("/getAd.php5").size(), amberBefore + 1);
    if (const char* dir = std::getenv("KV_SNAPSHOT_DIR"))
        screen->host.writeSnapshot(std::string(dir) + "/mediator-amber.png");
}

TEST_F(MediatorSDKRotationTest, ABadReplyRollsOverToTheOtherNetwork) {
    struct Case {
        const char* name;
        bool amberFirst;
        const char* shownAdapter;
    };
    const Case cases[] = {
        {"Amber's truncated JSON rolls over to Teal", true, "MediatorAdapterTeal"},
        {"Teal's server error rolls over to Amber", false, "MediatorAdapterAmber"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MediatorConfigStore::resetStore();
        host.events.clear();
        if (c.amberFirst) {
            serveTealAd("#00c000");
            plain().on("/getAd.php5", reply(R"({"type":"image","image":{"content-url":")", "application/json"));
        } else {
            kvtest::HttpReply broken = tealads::html("<html>oops</html>");
            broken.status = 500;
            server().on("/ad", broken);
            serveAmberImageAd(0xff0000ff);
        }
        // Priority 1 for the failing network, chosen first by weight too.
        serveConfig(c.amberFirst ? ration(6, "a", 50, 1, "amber-apid") + "," + ration(1, "t", 50, 2, "teal-unit")
                                 : ration(1, "t", 50, 1, "teal-unit") + "," + ration(6, "a", 50, 2, "amber-apid"));
        auto view = makeRotationView({10});
        ASSERT_TRUE(runUntil([&] { return (host.count("ad") == 1 && banner(*view)) || host.count("fail:120") > 0; }));
        EXPECT_EQ(host.events, (std::vector<std::string>{"backup", "ad"}));
        EXPECT_EQ(adapterName(*view), c.shownAdapter);
        ASSERT_TRUE(banner(*view));
        EXPECT_EQ(banner(*view), view->currAdapter()->adNetworkView().get());
        // The failed network's adapter is no longer the current one and has no banner shown.
        EXPECT_EQ(view->pendingAdapterCount(), 0u);
        view->removeFromSuperview();
        views.clear();
        screen->host.runUntilIdle();
    }
}

// A network whose server holds its answer past the rotation's time-out is let go with its
// request: the SDK view's connection closes as the other network is asked, whose banner is
// shown, and the late answer reaches no one.
TEST_F(MediatorSDKRotationTest, ATimedOutNetworkClosesItsRequestAndTheOtherIsShown) {
    const struct {
        const char* name;
        int heldType;
        const char* shownAdapter;
    } cases[] = {
        {"Amber's server holds its answer", 6, "MediatorAdapterTeal"},
        {"Teal's server holds its answer", 1, "MediatorAdapterAmber"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MediatorConfigStore::resetStore();
        host.events.clear();
        serveTealAd("#00c000");
        serveAmberImageAd(0xff0000ff);
        const bool amberHeld = c.heldType == 6;
        auto gate = makeGate();
        if (amberHeld)
            plain().on("/getAd.php5", mediatorsdk::Gate::holding(gate, amberImageAd()));
        else
            server().on("/ad", mediatorsdk::Gate::holding(gate, tealads::html(tealads::adPage("#00c000"))));
        // The held network first, by priority and by weight.
        serveConfig(amberHeld ? ration(6, "a", 50, 1, "amber-apid") + "," + ration(1, "t", 50, 2, "teal-unit")
                              : ration(1, "t", 50, 1, "teal-unit") + "," + ration(6, "a", 50, 2, "amber-apid"));
        auto view = makeRotationView({10});
        ASSERT_TRUE(runUntil([&] { return gate->held() == 1; }));

        screen->host.advance(MediatorView::kAdRequestTimeout + 0.1);
        ASSERT_TRUE(runUntil([&] { return host.count("ad") == 1 && banner(*view); }));
        EXPECT_EQ(adapterName(*view), c.shownAdapter);
        EXPECT_TRUE(runUntil([&] { return gate->left() == 1; })) << "the timed-out request is still open";

        // Opened now, the gate's answer goes to a closed connection: nothing changes.
        ui::View* shown = banner(*view);
        gate->open();
        screen->host.runUntilIdle();
        EXPECT_EQ(host.events, (std::vector<std::string>{"backup", "ad"}));
        EXPECT_EQ(banner(*view), shown);
        EXPECT_EQ(view->pendingAdapterCount(), 0u);
        view->removeFromSuperview();
        views.clear();
        screen->host.runUntilIdle();
    }
}

TEST_F(MediatorSDKRotationTest, FullScreenContentOfEitherNetworkReachesTheHost) {
    serveTealAd("#2040ff");
    serveAmberImageAd(0xffff0000);
    serveConfig(ration(1, "t", 50, 1, "teal-unit") + "," + ration(6, "a", 50, 2, "amber-apid"));
    auto view = makeRotationView({10, 60});
    ASSERT_TRUE(runUntil([&] { return host.count("ad") == 1 && banner(*view); }));
    auto* teal = dynamic_cast<TealBannerView*>(banner(*view));
    ASSERT_TRUE(teal);

    // Teal: the ad page opens the in-ad browser over the host's controller on the user's tap.
    teal->webView()->stringByEvaluatingJavaScriptFromString(
        "document.body.style.height='50px';document.body.onclick=function(){var f=document.createElement('iframe');"
        "f.src='tealmsg:///open?a=browser&u=" + encode(plain().url("/landing")) + "';document.body.appendChild(f);};");
    screen->host.advance(0.5);
    screen->host.tap({160, 455});
    ASSERT_TRUE(runUntil([&] { return dynamic_cast<TealBrowserController*>(root->modalViewController()); }));
    EXPECT_EQ(host.count("will-present"), 1);
    EXPECT_TRUE(view->showingModalView());
    // No new ad while the content shows.
    view->buildPrioritizedAdNetCfgsAndMakeRequest();
    EXPECT_EQ(adapterName(*view), "MediatorAdapterTeal");
    screen->host.advance(0.5);
    static_cast<TealBrowserController*>(root->modalViewController())->relinquishScreen();
    ASSERT_TRUE(runUntil([&] {
        screen->host.advance(0.5);
        return host.count("did-dismiss") == 1;
    }));
    EXPECT_FALSE(view->showingModalView());

    // Amber: a tap on the image ad opens its overlay.
    view->buildPrioritizedAdNetCfgsAndMakeRequest();
    ASSERT_TRUE(runUntil([&] { return host.count("ad") == 2 && dynamic_cast<AmberAdView*>(banner(*view)); }));
    auto* amber = dynamic_cast<AmberGenericAdView*>(banner(*view));
    ASSERT_TRUE(amber);
    screen->host.advance(1.5);
    screen->host.tap({160, 455});
    ASSERT_TRUE(amber->overlayView());
    EXPECT_EQ(host.count("will-present"), 2);
    EXPECT_TRUE(view->showingModalView());
    amber->overlayClosed();
    EXPECT_EQ(host.count("did-dismiss"), 2);
    EXPECT_FALSE(view->showingModalView());
    // Each tap was its banner's click, reported once (the Teal one first).
    ASSERT_TRUE(runUntil([&] { return pingsOfType("/exclick.php", 6) > 0; }));
    EXPECT_EQ(pingsOfType("/exclick.php", 6), 1);
    EXPECT_EQ(pings("/exclick.php").size(), 2u);
    // Closing the overlay does not start a refresh the rotation view did not ask for.
    EXPECT_FALSE(amber->isTimerRunning());
}

// A touch on the banner is the click of the network whose banner it is, also while the
// rotation waits for the next network's answer (the previous banner stays until that answer);
// each banner's click is reported once. Amber and Teal take turns on the refresh timer, each
// answer held at its server while the user taps.
TEST_F(MediatorSDKRotationTest, AClickPingNamesTheNetworkOfTheBannerOnScreen) {
    serveTealAd("#00c000");
    serveAmberImageAd(0xffff0000);
    serveConfig(ration(6, "a", 50, 1, "amber-apid") + "," + ration(1, "t1", 50, 2, "teal-unit"), 30);
    auto view = makeRotationView({10, 60});  // Amber, Teal, Amber, Teal
    ASSERT_TRUE(runUntil([&] { return host.count("ad") == 1 && dynamic_cast<AmberAdView*>(banner(*view)); }));

    // A tap on the banner, and the click ping it should send ("" for none). This test's click
    // pings are counted as a whole, so one that came late would still show at a later tap.
    const std::string amber = "nid=a&type=6", teal = "nid=t1&type=1";
    size_t clicks = 0;
    int fences = 0;
    auto lastClick = [&] {
        auto q = lastQuery(plain(), "/exclick.php");
        return "nid=" + q["nid"] + "&type=" + q["type"];
    };
    auto tap = [&](const std::string& ping) {
        screen->host.tap({160, 455});
        // Amber's landing page opens over the screen; the user closes it.
        auto* shownAmber = dynamic_cast<AmberGenericAdView*>(banner(*view));
        if (shownAmber && shownAmber->overlayView()) shownAmber->overlayClosed();
        if (!ping.empty()) {
            ++clicks;
            ASSERT_TRUE(runUntil([&] { return pings("/exclick.php").size() >= clicks; }))
                << "no click ping, want " << ping;
            EXPECT_EQ(lastClick(), ping);
        } else {
            // A ping sent after the tap, as a fence: one the tap sent would mostly come first.
            const std::string fence = "/fence-" + std::to_string(++fences);
            mediatorSendPing(*fnd::URL::parse(plain().url(fence)));
            ASSERT_TRUE(runUntil([&] { return !plain().requestsFor(fence).empty(); }));
        }
        EXPECT_EQ(pings("/exclick.php").size(), clicks) << "the last: " << lastClick();
    };
    // The refresh timer asks the next network, whose answer its server holds until the gate opens.
    auto rotateSlowlyTo = [&](int type) {
        auto gate = makeGate();
        const char* path = type == 1 ? "/ad" : "/getAd.php5";
        kvtest::HttpTestServer& peer = type == 1 ? server() : plain();
        const kvtest::HttpReply answer = type == 1 ? tealads::html(tealads::adPage("#00c000")) : amberImageAd();
        peer.on(path, mediatorsdk::Gate::holding(gate, answer));
        const size_t asked = peer.requestsFor(path).size();
        for (int s = 0; s < 31 && !view->isRequesting(); ++s) screen->host.advance(1);
        EXPECT_EQ(view->currAdapter()->networkConfig()->networkType(), type);
        EXPECT_TRUE(runUntil([&] { return peer.requestsFor(path).size() == asked + 1; }));
        return gate;
    };
    auto shown = [&](int ads, int type) {
        return runUntil([&] {
            return host.count("ad") == ads && (type == 1 ? dynamic_cast<TealBannerView*>(banner(*view)) != nullptr
                                                         : dynamic_cast<AmberAdView*>(banner(*view)) != nullptr);
        });
    };

    tap(amber);  // Amber's banner, nothing asked
    auto gate = rotateSlowlyTo(1);
    tap("");  // Amber's banner, clicked already, while Teal is asked
    tap("");
    gate->open();
    ASSERT_TRUE(shown(2, 1));
    gate = rotateSlowlyTo(6);
    tap(teal);  // Teal's banner, not clicked yet, while Amber is asked
    tap("");
    gate->open();
    ASSERT_TRUE(shown(3, 6));
    tap(amber);  // the new Amber banner
    tap("");
    gate = rotateSlowlyTo(1);
    tap("");  // Amber's banner, clicked already, while Teal is asked
    gate->open();
    ASSERT_TRUE(shown(4, 1));
    tap(teal);  // the new Teal banner
    tap("");
}

// An answer that comes after stopBeingDelegate (or after the adapter has gone without it)
// reaches nothing: the SDK views live on, the adapter is freed (the sanitizer tree would see a
// call into it), the owner hears nothing, and the Amber view no longer refreshes.
TEST_F(MediatorSDKRotationTest, AfterStopBeingDelegateNeitherSDKCallsBack) {
    for (bool explicitStop : {true, false}) {
        SCOPED_TRACE(explicitStop ? "stopBeingDelegate, then freed" : "freed without stopBeingDelegate");
        owner = mediatorsdk::Owner();

        // Amber: the ad's reply is held back until the adapter has let go.
        kvtest::HttpReply held = reply(R"({"type":"image","image":{"content-url":")" + plain().url("/amber.png") +
                                           R"("}})",
                                       "application/json");
        auto gate = makeGate();
        plain().on("/amber.png", reply(png(320, 53, 0xff00ff00), "image/png"));
        plain().on("/getAd.php5", mediatorsdk::Gate::holding(gate, held));
        const size_t amberAsked = plain().requestsFor("/getAd.php5").size();
        auto amberAdapter = makeAdapter<MediatorAdapterAmber>(6, "pub-amber");
        amberAdapter->getAd();
        auto amber = std::dynamic_pointer_cast<AmberGenericAdView>(amberAdapter->adNetworkView());
        ASSERT_TRUE(amber);
        root->view()->addSubview(amber);
        ASSERT_TRUE(runUntil([&] { return plain().requestsFor("/getAd.php5").size() == amberAsked + 1; }));
        amber->enableAdRefresh();  // as if it refreshed by itself
        ASSERT_TRUE(amber->isTimerRunning());

        // Teal: the same with the ad page.
        kvtest::HttpReply page = tealads::html(tealads::adPage("#00c000"));
        server().on("/ad", mediatorsdk::Gate::holding(gate, page));
        const int tealAsked = requestsFor("/ad");
        auto tealAdapter = makeAdapter<MediatorAdapterTeal>(1, "pub-teal");
        tealAdapter->getAd();
        auto teal = std::dynamic_pointer_cast<TealBannerView>(tealAdapter->adNetworkView());
        ASSERT_TRUE(teal);
        ASSERT_TRUE(runUntil([&] { return requestsFor("/ad") == tealAsked + 1; }));

        if (explicitStop) {
            amberAdapter->stopBeingDelegate();
            tealAdapter->stopBeingDelegate();
            EXPECT_FALSE(amber->isTimerRunning());
            EXPECT_FALSE(amber->refreshTimerEnabled());
            EXPECT_EQ(amber->delegate(), nullptr);
            EXPECT_EQ(teal->delegate(), nullptr);
        }
        std::weak_ptr<MediatorAdNetworkAdapter> amberGone = amberAdapter, tealGone = tealAdapter;
        adapters.clear();
        amberAdapter.reset();
        tealAdapter.reset();
        ASSERT_TRUE(amberGone.expired());
        ASSERT_TRUE(tealGone.expired());
        EXPECT_FALSE(amber->isTimerRunning());
        EXPECT_EQ(amber->delegate(), nullptr);
        EXPECT_EQ(teal->delegate(), nullptr);

        // The answers arrive: both SDKs show their ads, and tell no one.
        gate->open();
        ASSERT_TRUE(runUntil([&] {
            auto image = amber->jsonAdView()->imageAdView()->imageView()->image();
            return image && teal->engine().state() >= 6;
        }));
        EXPECT_EQ(teal->engine().state(), 6);
        screen->host.runUntilIdle();
        EXPECT_TRUE(owner.events.empty()) << owner.events.front();

        // No refresh: two minutes on, the Amber server has heard nothing more.
        screen->host.advance(120);
        screen->host.runUntilIdle();
        EXPECT_EQ(plain().requestsFor("/getAd.php5").size(), amberAsked + 1);
        amber->removeFromSuperview();
        teal->engine().cancelPendingActions();
    }
}

}  // namespace
