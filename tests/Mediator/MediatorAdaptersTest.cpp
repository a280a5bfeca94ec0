/*
 * Drives the concrete adapters (house ad, slate feed, custom event and generic developer request)
 * against the fixture's local HTTP server and checks what each one reports to a recording owner.
 * make<A> writes a one-entry ration for the given network type and key and builds a registry
 * holding only A. It then constructs the adapter with either the fixture's host or a host the test
 * passes in. Fetching tests run the main loop until the owner hears any outcome, then inspect the
 * server's recorded requests and the view the adapter produced. The last test checks the URL
 * policy applied to ad content.
 */
#include <gtest/gtest.h>

#include "Mediator/MediatorAdapterCustom.h"
#include "Mediator/MediatorAdapterEvent.h"
#include "Mediator/MediatorAdapterGeneric.h"
#include "Mediator/MediatorAdapterSlate.h"
#include "Mediator/MediatorError.h"
#include "Mediator/MediatorServices.h"
#include "MediationTestSupport.h"
#include "gfx/Context.h"

using namespace korvane;
using namespace mediationtest;

namespace mediatoradapterstest {
namespace {

// Records what adapters report, as the rotation view would hear it.
struct Owner : MediatorAdapterOwner {
    // Keeps the delivered view so a test can compare it with adapter->adView().
    void adapterDidReceiveAdView(MediatorAdNetworkAdapter&, const std::shared_ptr<ui::View>& v) override {
        received = v;
        events.push_back("received");
    }
    // Keeps the last error so that each case can check its domain and code.
    void adapterDidFailAd(MediatorAdNetworkAdapter&, const fnd::Error& e) override {
        error = e;
        events.push_back("failed");
    }
    void adapterDidFinishAdRequest(MediatorAdNetworkAdapter&) override { events.push_back("finished"); }
    // Logs "modal" when a hold is taken and "unmodal" from the hold's callback. The fetch tests
    // expect a single outcome entry, so a hold taken during a fetch would fail their event checks.
    std::unique_ptr<MediatorFullScreenHold> holdForFullScreen() override {
        events.push_back("modal");
        return std::make_unique<MediatorFullScreenHold>([this] { events.push_back("unmodal"); });
    }
    std::shared_ptr<ui::View> received;
    fnd::Error error;
    std::vector<std::string> events;
};

// Host for the custom-event and generic adapters. It records every event name it is asked to run,
// reports success for all of them except customSaffron, and takes a developer-fulfilled request
// only when developer is set.
struct EventHost : RecordingHost {
    bool mediatorCustomEvent(const std::string& name, MediatorView&) override {
        performed.push_back(name);
        return name != "customSaffron";  // one event it does not implement
    }
    bool developer = false;
    bool mediatorReceivedRequestForDeveloperToFufill(MediatorView&) override { return developer; }
    std::vector<std::string> performed;
};

// Renders a solid w by h bitmap and encodes it as PNG, returned as a byte string so the test
// server can serve it as an image body.
std::string pngBytes(int w, int h) {
    auto c = gfx::Context::createBitmap(w, h, 1, gfx::Origin::TopLeft);
    c->setFillColor(gfx::Color::rgba(0, 0.6, 0, 1));
    c->fillRect(gfx::Rect(0, 0, w, h));
    fnd::Data d = c->makeImage()->encodePNG();
    return std::string(d.begin(), d.end());
}

class MediatorAdaptersTest : public MediationTest {
protected:
    template <class A>
    std::shared_ptr<A> make(int type, const std::string& key, MediatorDelegate* delegate = nullptr) {
        // The ration fields mirror one configuration entry with a fixed id, name and priority, and
        // only the type and key change from test to test.
        fnd::Value ration;
        ration["type"] = type;
        ration["nid"] = "n1";
        ration["nname"] = "net";
        ration["priority"] = 1;
        ration["key"] = key;
        // The registry is local to this call and holds only A, so the entry can only resolve to
        // that class.
        MediatorAdNetworkRegistry registry;
        registry.registerClass(MediatorAdapterClass::of<A>());
        auto entry = MediatorAdNetworkConfig::make(ration, registry);
        // Each call replaces the fixture's config, so the test can inspect the same config the new
        // adapter was given; its app key shows up as appid in the house-ad query.
        config = std::make_shared<MediatorConfig>("app-key", std::weak_ptr<MediatorConfigDelegate>());
        return std::make_shared<A>(delegate ? delegate : &host_, &owner, config, entry);
    }
    // Any owner event, delivery or failure, ends a request for these tests; the event list then
    // tells which one happened.
    bool finished() { return !owner.events.empty(); }

    RecordingHost host_;
    Owner owner;
    std::shared_ptr<MediatorConfig> config;
};

// Covers the whole path of a house ad: the description is fetched, the banner is downloaded, the
// view is delivered to the owner, and a tap both pings the metrics address and opens the landing
// address.
TEST_F(MediatorAdaptersTest, HouseAdIsFetchedShownAndItsClickPinged) {
    // The click ping and banner point at the test server, but the landing address is never
    // fetched; it is only passed to the open-URL handler and compared.
    server.on("/custom.php", reply(200, R"({"ad_text": "Read more", "redirect_url": "http://127.0.0.1:1/landing",
        "metrics_url": ")" + server.url("/click") + R"(", "ad_type": 1, "launch_type": 1,
        "webview_animation_type": 0, "img_url": ")" + server.url("/banner.png") + R"("})", "application/json"));
    server.on("/banner.png", reply(200, pngBytes(320, 50), "image/png"));
    std::vector<std::string> opened;
    // Replaces the application's URL opener so the tap is recorded rather than launching anything.
    // The handler is cleared at the end so later tests don't inherit it.
    ui::Application::shared().setOpenURLHandler([&](const std::string& u) {
        opened.push_back(u);
        return true;
    });
    auto adapter = make<MediatorAdapterCustom>(9, "house");
    adapter->getAd();
    adapter->getAd();  // a second request while one runs does nothing
    ASSERT_TRUE(runUntil([&] { return finished(); }));
    ASSERT_EQ(owner.events, std::vector<std::string>{"received"});
    ASSERT_TRUE(adapter->adView());
    EXPECT_EQ(owner.received, adapter->adView());
    ASSERT_TRUE(adapter->adView()->image());
    // Only one description request arrived despite two getAd calls, which confirms that the second
    // call was ignored.
    EXPECT_EQ(server.requestsFor("/custom.php").size(), 1u);
    const std::string query = server.requestsFor("/custom.php")[0].target;
    // The query carries the app version, the config's app key as appid, the ration's nid and a 0,0
    // location with the comma percent-encoded as %2C.
    EXPECT_NE(query.find("?appver=300&country_code="), std::string::npos) << query;
    EXPECT_NE(query.find("&appid=app-key&nid=n1&location=0.000000%2C0.000000&location_timestamp="), std::string::npos)
        << query;
    EXPECT_FALSE(adapter->shouldSendExMetric());

    // Simulates releasing a tap on the ad view. The click ping is sent asynchronously, so the loop
    // runs until the server records it.
    adapter->adView()->buttonTapUp();
    ASSERT_TRUE(runUntil([&] { return !server.requestsFor("/click").empty(); }));
    EXPECT_EQ(opened, std::vector<std::string>{"http://127.0.0.1:1/landing"});
    ui::Application::shared().setOpenURLHandler(nullptr);
}

// The feed replies with an array of ads. The adapter takes the ad type and text from the entry and
// fetches its icon from the test server before delivering.
TEST_F(MediatorAdaptersTest, SlateAdComesFromTheFeedWithTheInstallationIdentifier) {
    server.on("/ads/feed.php", reply(200, R"([{"ad_text": "Slate", "landing_url": "https://127.0.0.1:1/x", "ad_type": 2,
        "launch_type": 2, "img_url": ")" + server.url("/icon.png") + R"("}])", "application/json"));
    server.on("/icon.png", reply(200, pngBytes(39, 39), "image/png"));
    auto adapter = make<MediatorAdapterSlate>(12, "slate-key");
    adapter->getAd();
    ASSERT_TRUE(runUntil([&] { return finished(); }));
    ASSERT_EQ(owner.events, std::vector<std::string>{"received"});
    EXPECT_EQ(adapter->adView()->adType(), 2);
    EXPECT_EQ(adapter->adView()->animType(), 4);
    ASSERT_TRUE(adapter->adView()->textLabel());
    EXPECT_EQ(adapter->adView()->textLabel()->text(), "Slate");
    const std::string query = server.requestsFor("/ads/feed.php")[0].target;
    // The query carries a fixed apikey, the ration key as appkey, the installation identifier from
    // mediatorDeviceIdentifier() and a 320 by 50 size.
    EXPECT_NE(query.find("&apikey=wbtqe&appkey=slate-key&deviceid=" + mediatorDeviceIdentifier() +
                         "&width=320&height=50&fmt=json&ua="),
              std::string::npos)
        << query;
    EXPECT_NE(query.find("&test=0"), std::string::npos);
}

// Each bad description or image reply must produce exactly one failure, in the mediator error
// domain, with the listed code, and afterwards the adapter must no longer be requesting. Malformed
// JSON gives the JSON code, and JSON of the wrong shape or out-of-range values gives the data
// code. Bodies of 10 MB at either stage give the connection code, and an image that isn't an
// image, or an image address that isn't on the web, gives the image code.
TEST_F(MediatorAdaptersTest, HostileRepliesFailTheRequestCleanly) {
    const std::string image = server.url("/image");
    // good is a valid description pointing at /image, so the image-stage cases decide the outcome
    // through their picture reply alone; cases that fail earlier leave /image with a default
    // reply.
    const std::string good = R"({"ad_type": 1, "launch_type": 1, "webview_animation_type": 0, "img_url": ")" + image + "\"}";
    const struct {
        const char* name;
        kvtest::HttpReply description;
        kvtest::HttpReply picture;
        int code;
    } cases[] = {
        {"truncated JSON", reply(200, good.substr(0, 30), "application/json"), {}, MediatorErrorCustomJSON},
        {"not a dictionary", reply(200, "[1, 2]", "application/json"), {}, MediatorErrorCustomData},
        {"wrong types", reply(200, R"({"ad_type": "x", "launch_type": [], "img_url": 7})", "application/json"), {},
         MediatorErrorCustomData},
        {"ad type out of range", reply(200, R"({"ad_type": 6, "launch_type": 1, "webview_animation_type": 0})", "application/json"),
         {}, MediatorErrorCustomData},
        {"missing launch type", reply(200, R"({"ad_type": 1})", "application/json"), {}, MediatorErrorCustomData},
        {"10 MB description", reply(200, std::string(10 << 20, ' '), "application/json"), {}, MediatorErrorCustomConnection},
        {"HTML where an image is expected", reply(200, good, "application/json"),
         reply(200, "<html><body>not an image</body></html>", "text/html"), MediatorErrorCustomImage},
        {"10 MB image", reply(200, good, "application/json"), reply(200, std::string(10 << 20, 'x'), "image/png"),
         MediatorErrorCustomConnection},
        {"image address of another scheme",
         reply(200, R"({"ad_type": 1, "launch_type": 1, "webview_animation_type": 0, "img_url": "file:///etc/passwd"})",
               "application/json"),
         {}, MediatorErrorCustomImage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both routes are reassigned each round, so every case sees only its own replies.
        server.on("/custom.php", c.description);
        server.on("/image", c.picture);
        owner = Owner();
        // A fresh adapter for each case, so no request state carries over from the previous one.
        auto adapter = make<MediatorAdapterCustom>(9, "house");
        adapter->getAd();
        ASSERT_TRUE(runUntil([&] { return finished(); }));
        EXPECT_EQ(owner.events, std::vector<std::string>{"failed"});
        EXPECT_EQ(owner.error.domain, MediatorErrorDomain);
        EXPECT_EQ(owner.error.code, c.code);
        EXPECT_FALSE(adapter->isRequesting());
    }
    // The feed: an empty array fails without an error object; an object is no feed.
    const struct {
        const char* body;
        int code;
    } feeds[] = {{"[]", 0}, {"{}", MediatorErrorCustomData}, {"[1]", 0}};
    for (const auto& f : feeds) {
        SCOPED_TRACE(f.body);
        server.on("/ads/feed.php", reply(200, f.body, "application/json"));
        // The reset matters here: the empty-feed cases expect code 0, and a stale error from the
        // previous round would break that check.
        owner = Owner();
        auto adapter = make<MediatorAdapterSlate>(12, "k");
        adapter->getAd();
        ASSERT_TRUE(runUntil([&] { return finished(); }));
        EXPECT_EQ(owner.events, std::vector<std::string>{"failed"});
        EXPECT_EQ(owner.error.code, f.code);
    }
}

// A rotation view that records its adapters' reports instead of acting on them.
struct RecordingView : MediatorView {
    using MediatorView::MediatorView;
    void adapterDidReceiveAdView(MediatorAdNetworkAdapter&, const std::shared_ptr<ui::View>&) override {
        outcomes.push_back("received");
    }
    void adapterDidFailAd(MediatorAdNetworkAdapter&, const fnd::Error&) override { outcomes.push_back("failed"); }
    void adapterDidFinishAdRequest(MediatorAdNetworkAdapter&) override { outcomes.push_back("finished"); }
    // The test reads each case's single outcome from here, not from the fixture's owner.
    std::vector<std::string> outcomes;
};

// The event name is the part of the ration key after the first |;| and before any next one. Only
// names on the adapter's allow list reach the host. An allowed name the host refuses, a name off
// the list, a key without a separator and an empty name all fail. Each case yields exactly one
// outcome straight from getAd, with no loop run.
TEST_F(MediatorAdaptersTest, CustomEventsRunOnlyFromTheAllowList) {
    EventHost eventHost;
    auto view = std::make_shared<RecordingView>(&eventHost);
    const struct {
        const char* key;
        const char* performed;  // "" when nothing may run
        const char* outcome;
    } cases[] = {
        {"Coral|;|customCoral", "customCoral", "finished"},
        {"x|;|customIndigo", "customIndigo", "finished"},
        {"x|;|customCoralJa|;|more", "customCoralJa", "finished"},
        {"x|;|customSaffron", "customSaffron", "failed"},  // allowed, but the host does not implement it
        {"x|;|dealloc", "", "failed"},
        {"x|;|removeFromSuperview", "", "failed"},
        {"customCoral", "", "failed"},  // no separator
        {"x|;|", "", "failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        eventHost.performed.clear();
        view->outcomes.clear();
        auto adapter = make<MediatorAdapterEvent>(17, c.key, &eventHost);
        // The outcome goes to this view, so it is checked on view->outcomes.
        adapter->setMediatorView(view.get());
        adapter->getAd();
        const std::vector<std::string> expected =
            *c.performed ? std::vector<std::string>{c.performed} : std::vector<std::string>{};
        EXPECT_EQ(eventHost.performed, expected);
        EXPECT_EQ(view->outcomes, std::vector<std::string>{c.outcome});
    }
    // The allow list matches exactly, so a change of case is enough to refuse a name.
    EXPECT_TRUE(MediatorAdapterEvent::isAllowedEvent("customIndigo"));
    EXPECT_FALSE(MediatorAdapterEvent::isAllowedEvent("customindigo"));

    // The developer request counts as done when the host takes it, else fails.
    for (bool takes : {true, false}) {
        eventHost.developer = takes;
        view->outcomes.clear();
        // Network type 16 with an empty key; this outcome also arrives within getAd, without
        // running the loop.
        auto adapter = make<MediatorAdapterGeneric>(16, "", &eventHost);
        adapter->setMediatorView(view.get());
        adapter->getAd();
        EXPECT_EQ(view->outcomes, std::vector<std::string>{takes ? "finished" : "failed"});
    }
}

// Only http and https with a host are allowed, and the scheme is matched case-insensitively.
// mailto needs confirmation, while every other scheme, an address without a host and a string that
// isn't a URL are refused.
TEST(MediatorServicesTest, AdContentOpensOnlyWebAddressesAndMailAfterAsking) {
    const struct {
        const char* url;
        AdURLDecision decision;
    } cases[] = {
        {"http://example.org/a", AdURLDecision::Allow},
        {"HTTPS://example.org/", AdURLDecision::Allow},
        {"mailto:ads@example.org", AdURLDecision::Confirm},
        {"file:///etc/passwd", AdURLDecision::Refuse},
        {"tel:+15551234", AdURLDecision::Refuse},
        {"sms:+15551234", AdURLDecision::Refuse},
        {"itms-apps://itunes.apple.com/app/id1", AdURLDecision::Refuse},
        {"myapp://open", AdURLDecision::Refuse},
        {"javascript:alert(1)", AdURLDecision::Refuse},
        {"http:///no-host", AdURLDecision::Refuse},
        {"not a url at all", AdURLDecision::Refuse},
    };
    for (const auto& c : cases) EXPECT_EQ(mediatorAdURLDecision(std::string_view(c.url)), c.decision) << c.url;
}

}  // namespace
}  // namespace mediatoradapterstest
