// What the Teal and Amber adapters make of the host's optional answers and the network entry:
// the Teal request and ad unit, the Amber request data, ad type and placement id, as built and
// as they reach the local stand-in networks.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>

#include "Mediator/MediatorAdapterAmber.h"
#include "Mediator/MediatorAdapterTeal.h"
#include "AmberLog.h"
#include "MediatorSDKStage.h"
#include "TealObjectPrivate.h"
#include "TealRequestPrivate.h"

using namespace korvane;
using mediatorsdk::Host;

namespace {

// Fixture on MediatorSDKStage, which supplies host, root, owner, the server accessors and
// makeAdapter used below.
class MediatorAdapterRequestTest : public mediatorsdk::MediatorSDKStage {
protected:
    // A host that answers nothing but the presenting controller.
    void resetHost() {
        // A default-constructed Host drops the previous case's answers; only the presenter is set
        // back, to the root controller.
        host = Host();
        host.presenter = root.get();
    }
};

// Each component is held to 0..1, multiplied by 255 and truncated: 0.5 gives 127.5 and so 7F,
// 0.999 gives 254.7 and so FE, 0.004 gives 1.02 and so 01, 0.2 gives 51 and so 33. Alpha is
// ignored, NaN comes out as 00, and a grey repeats its one component three times.
TEST(MediatorAdapterTealColour, HexFormOfGreyAndRGBColours) {
    const struct {
        const char* name;
        std::optional<gfx::Color> colour;
        std::optional<std::string> hex;
    } cases[] = {
        {"grey 0.5: 127.5 truncated, three times", gfx::Color::white(0.5), "7F7F7F"},
        {"black", gfx::Color::black(), "000000"},
        {"white", gfx::Color::whiteColor(), "FFFFFF"},
        {"grey with alpha", gfx::Color::white(0.2, 0.3), "333333"},
        {"RGB", gfx::Color::rgba(1, 0.5, 0), "FF7F00"},
        {"RGB just below whole steps", gfx::Color::rgba(0.999, 0.004, 0.2), "FE0133"},
        {"components outside 0..1 are held to it", gfx::Color::rgba(1.5, -0.2, std::nan("")), "FF0000"},
        {"no colour", std::nullopt, std::nullopt},
    };
    // An absent colour gives an absent string, not an empty one.
    for (const auto& c : cases) EXPECT_EQ(MediatorAdapterTeal::hexStringFromUIColor(c.colour), c.hex) << c.name;
}

// Only test mode and the colours add extra parameters; gender maps exactly "m" to 1 and "f" to 2,
// any other answer giving 0; a location is passed only when the entry's locationOn is set and the
// host gave one.
TEST_F(MediatorAdapterRequestTest, TealRequestFollowsTheHostsAnswers) {
    // A fixed Unix time, so the expected birthday compares exactly.
    const fnd::Date birth = fnd::Date::fromUnix(631152000);  // 1990-01-01
    struct Case {
        const char* name;
        std::function<void(Host&)> answer;
        bool locationOn;
        std::optional<fnd::Dictionary> extras;
        int gender;
        bool location;
        std::optional<fnd::Date> birthday;
        std::optional<std::vector<std::string>> keywords;
        std::string adUnit;
    };
    const std::vector<Case> cases = {
        {"answers nothing", [](Host&) {}, true, std::nullopt, 0, false, std::nullopt, std::nullopt, "pub-teal"},
        {"test mode and both colours",
         [](Host& h) {
             // Test mode shows only as the "adtest" extra; isTesting stays false in every case.
             h.testMode = true;
             h.adBackground = gfx::Color::white(0.5);
             h.adText = gfx::Color::rgba(1, 0, 0.2);
         },
         true, fnd::Dictionary{{"adtest", "on"}, {"color_bg", "7F7F7F"}, {"color_text", "FF0033"}}, 0, false,
         std::nullopt, std::nullopt, "pub-teal"},
        {"test mode off", [](Host& h) { h.testMode = false; }, true, std::nullopt, 0, false, std::nullopt,
         std::nullopt, "pub-teal"},
        {"text colour alone", [](Host& h) { h.adText = gfx::Color::black(); }, true,
         fnd::Dictionary{{"color_text", "000000"}}, 0, false, std::nullopt, std::nullopt, "pub-teal"},
        {"gender m", [](Host& h) { h.genderAnswer = "m"; }, true, std::nullopt, 1, false, std::nullopt, std::nullopt,
         "pub-teal"},
        {"gender f", [](Host& h) { h.genderAnswer = "f"; }, true, std::nullopt, 2, false, std::nullopt, std::nullopt,
         "pub-teal"},
        {"gender M (upper case)", [](Host& h) { h.genderAnswer = "M"; }, true, std::nullopt, 0, false, std::nullopt,
         std::nullopt, "pub-teal"},
        {"gender female", [](Host& h) { h.genderAnswer = "female"; }, true, std::nullopt, 0, false, std::nullopt,
         std::nullopt, "pub-teal"},
        {"location with locationOn NO", [](Host& h) { h.location = MediatorLocation{35.5, 139.25, 10}; }, false,
         std::nullopt, 0, false, std::nullopt, std::nullopt, "pub-teal"},
        {"location with locationOn YES", [](Host& h) { h.location = MediatorLocation{35.5, 139.25, 10}; }, true,
         std::nullopt, 0, true, std::nullopt, std::nullopt, "pub-teal"},
        {"location answered without one",
         [](Host& h) { h.location = std::optional<MediatorLocation>(); }, true, std::nullopt, 0, false, std::nullopt,
         std::nullopt, "pub-teal"},
        {"birthday and keywords",
         [&](Host& h) {
             h.birth = birth;
             h.words = std::vector<std::string>{"comics", "manga"};
         },
         true, std::nullopt, 0, false, birth, std::vector<std::string>{"comics", "manga"}, "pub-teal"},
        {"the host's publisher id", [](Host& h) { h.tealId = "host-unit"; }, true, std::nullopt, 0, false,
         std::nullopt, std::nullopt, "host-unit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetHost();
        c.answer(host);
        // A new adapter per case, from network type 1, the entry's ad unit and the case's
        // locationOn flag, reads the host as it was just answered.
        auto adapter = makeAdapter<MediatorAdapterTeal>(1, "pub-teal", c.locationOn);
        auto request = adapter->makeRequest();
        ASSERT_TRUE(request);
        EXPECT_EQ(request->additionalParameters(), c.extras);
        EXPECT_EQ(request->gender(), c.gender);
        // The location is read through the private request type, and its coordinates are compared
        // with float tolerance.
        auto& priv = static_cast<TealRequestPrivate&>(*request);
        EXPECT_EQ(priv.location().has_value(), c.location);
        if (c.location) {
            EXPECT_FLOAT_EQ(priv.location()->latitude(), 35.5f);
            EXPECT_FLOAT_EQ(priv.location()->longitude(), 139.25f);
        }
        EXPECT_EQ(request->birthday(), c.birthday);
        EXPECT_EQ(request->keywords(), c.keywords);
        EXPECT_FALSE(request->isTesting());
        // The host's own publisher id, when answered, replaces the entry's ad unit.
        EXPECT_EQ(adapter->publisherId(), c.adUnit);
    }
}

// With no host answers the banner is 320 by 50, presents from the root controller, has the adapter
// as its delegate, and its engine's request holds preqs but none of the targeting keys; the ad
// request names the entry's ad unit as its slot.
TEST_F(MediatorAdapterRequestTest, TealBannerOfAHostThatAnswersNothingCarriesOnlyTheEntrysAdUnit) {
    serveTealAd("#00a0f0");
    auto adapter = makeAdapter<MediatorAdapterTeal>(1, "pub-teal");
    adapter->getAd();
    // runUntil drives the event loop until the owner hears its first event, so the checks after it
    // see a finished request.
    ASSERT_TRUE(runUntil([&] { return !owner.events.empty(); }));
    ASSERT_EQ(owner.events, std::vector<std::string>{"received"});
    auto* banner = adapter->banner();
    ASSERT_TRUE(banner);
    EXPECT_EQ(owner.received.get(), banner);
    EXPECT_EQ(banner->frame(), gfx::Rect(0, 0, 320, 50));
    EXPECT_EQ(banner->adUnitID(), "pub-teal");
    EXPECT_EQ(banner->rootViewController(), root.get());
    EXPECT_EQ(banner->delegate(), static_cast<TealBannerViewDelegate*>(adapter.get()));
    // What the SDK sends: none of the targeting entries.
    ASSERT_TRUE(banner->engine().request());
    const fnd::Dictionary sent = banner->engine().request()->parameters();
    for (const char* key : {"extras", "cust_gender", "cust_age", "kw", "uule", "testing"})
        EXPECT_EQ(sent.count(key), 0u) << key;
    EXPECT_EQ(sent.count("preqs"), 1u);
    auto ads = server().requestsFor("/ad");
    ASSERT_FALSE(ads.empty());
    EXPECT_NE(ads.back().target.find("slot=pub-teal&kind=banner&w=320"), std::string::npos) << ads.back().target;
}

// Each case is checked twice: through the adapter's request data and through the query that
// reached the ad server.
TEST_F(MediatorAdapterRequestTest, AmberRequestFollowsTheHostsAnswers) {
    // Every request fails at the server: only what was asked matters here.
    plain().on("/getAd.php5", reply("<html>no</html>", "text/html", 500));
    const double now = fnd::Date::now().timeIntervalSince1970();
    // Thirty years of 365.2425 days plus one day before now, so the birth date is past a thirtieth
    // birthday and the expected age is 30.
    const fnd::Date thirtyAndADay = fnd::Date::fromUnix(now - (30 * 365.2425 + 1) * 86400);
    using D = fnd::Dictionary;
    struct Case {
        const char* name;
        std::function<void(Host&)> answer;
        D data;
        const char* adType;
        const char* apid;
    };
    // Vendor is always sent; "m" and "f" become upper case and any other gender an empty sex; a
    // location is sent even with locationOn off, an empty answer sending zeros; a negative age
    // sends no age even beside a birth date; the host's placement id and ad type 2 replace the
    // entry's id and the top banner type.
    const std::vector<Case> cases = {
        {"answers nothing", [](Host&) {}, D{{"vendor", "mediator"}}, "AmberBannerAdTop", "pub-amber"},
        {"gender m", [](Host& h) { h.genderAnswer = "m"; }, D{{"vendor", "mediator"}, {"sex", "M"}},
         "AmberBannerAdTop", "pub-amber"},
        {"gender f", [](Host& h) { h.genderAnswer = "f"; }, D{{"vendor", "mediator"}, {"sex", "F"}},
         "AmberBannerAdTop", "pub-amber"},
        {"gender M (upper case)", [](Host& h) { h.genderAnswer = "M"; }, D{{"vendor", "mediator"}, {"sex", ""}},
         "AmberBannerAdTop", "pub-amber"},
        {"location answered without one (locationOn NO)",
         [](Host& h) { h.location = std::optional<MediatorLocation>(); },
         D{{"vendor", "mediator"}, {"lat", "0.000000"}, {"long", "0.000000"}}, "AmberBannerAdTop", "pub-amber"},
        {"a location (locationOn NO)", [](Host& h) { h.location = MediatorLocation{35.5, 139.25, 10}; },
         D{{"vendor", "mediator"}, {"lat", "35.500000"}, {"long", "139.250000"}}, "AmberBannerAdTop", "pub-amber"},
        {"negative amberAge", [](Host& h) { h.amberAgeAnswer = -3; }, D{{"vendor", "mediator"}}, "AmberBannerAdTop",
         "pub-amber"},
        {"negative amberAge beside a date of birth",
         [&](Host& h) {
             h.amberAgeAnswer = -1;
             h.birth = thirtyAndADay;
         },
         D{{"vendor", "mediator"}}, "AmberBannerAdTop", "pub-amber"},
        {"amberAge", [](Host& h) { h.amberAgeAnswer = 41; }, D{{"vendor", "mediator"}, {"age", "41"}},
         "AmberBannerAdTop", "pub-amber"},
        {"date of birth alone", [&](Host& h) { h.birth = thirtyAndADay; }, D{{"vendor", "mediator"}, {"age", "30"}},
         "AmberBannerAdTop", "pub-amber"},
        {"postal code", [](Host& h) { h.postal = "94103"; }, D{{"vendor", "mediator"}, {"zip", "94103"}},
         "AmberBannerAdTop", "pub-amber"},
        {"the host's placement id and ad type",
         [](Host& h) {
             h.amberId = "host-apid";
             h.amberType = 2;
         },
         D{{"vendor", "mediator"}}, "AmberBannerAdBottom", "host-apid"},
    };
    // Keys the SDK adds about the device; every other key in the query must come from the request
    // data.
    const std::set<std::string> deviceKeys = {"umber", "sdkapid", "auid", "amberisdk", "ua", "dv",
                                              "dm", "adtype", "hswd", "hsht", "accelerometer"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetHost();
        c.answer(host);
        // The owner is reset per case, so the event and error checks see only this adapter's
        // outcome.
        owner = mediatorsdk::Owner();
        // Counting first lets the check below require exactly one new ad request per case.
        const size_t before = plain().requestsFor("/getAd.php5").size();
        // Network type 6 with locationOn false, so the location cases show what is sent whatever
        // the flag.
        auto adapter = makeAdapter<MediatorAdapterAmber>(6, "pub-amber", /*locationOn=*/false);
        adapter->getAd();
        ASSERT_TRUE(runUntil([&] { return !owner.events.empty(); }));
        // The bad reply fails the request, with no error object.
        EXPECT_EQ(owner.events, std::vector<std::string>{"failed"});
        EXPECT_EQ(owner.error, fnd::Error());
        EXPECT_EQ(adapter->currentRequestData(), c.data);

        auto* view = dynamic_cast<AmberGenericAdView*>(adapter->banner());
        ASSERT_TRUE(view);
        // The Amber view is 320 by 53, with its own refresh timer neither enabled nor running.
        EXPECT_EQ(view->frame(), gfx::Rect(0, 0, 320, 53));
        EXPECT_FALSE(view->refreshTimerEnabled());
        EXPECT_FALSE(view->isTimerRunning());
        EXPECT_EQ(view->delegate(), static_cast<AmberAdDelegate*>(adapter.get()));

        // What reached the ad server: the device values and exactly the request data.
        ASSERT_EQ(plain().requestsFor("/getAd.php5").size(), before + 1);
        auto q = lastQuery(plain(), "/getAd.php5");
        EXPECT_EQ(q["sdkapid"], c.apid);
        EXPECT_EQ(q["adtype"], c.adType);
        EXPECT_EQ(q["auid"], AmberGenericAdView::deviceID());
        EXPECT_EQ(q["hswd"], "320");
        EXPECT_EQ(q["hsht"], "53");
        std::set<std::string> extra;
        // Comparing the leftover query keys with the data's keys catches both missing and
        // unexpected targeting values.
        for (const auto& [key, value] : q)
            if (!deviceKeys.count(key)) extra.insert(key);
        std::set<std::string> expected;
        for (const auto& [key, value] : c.data) {
            expected.insert(key);
            // Each data value is compared as the string the query carries, e.g. lat "35.500000".
            EXPECT_EQ(q[key], *value.string()) << key;
        }
        EXPECT_EQ(extra, expected);
        // The adapter is detached from its view before it goes out of scope at the end of the
        // iteration.
        adapter->stopBeingDelegate();
    }
}

// With every ad place switched off even an adapter made by hand sends nothing: the SDKs refuse
// the request, which fails at once.
TEST_F(MediatorAdapterRequestTest, WithAdsOffNeitherAdapterSendsAnything) {
    // The preference turns the ad place off; both getAd calls report failed at once, before the
    // event loop runs, with code 0.
    Preferences::setBool("show_ad_on_filelist", false);
    serveTealAd("#00a0f0");
    plain().on("/getAd.php5", reply("<html>ad</html>", "text/html"));
    const size_t plainBefore = plain().requests().size();
    const int scriptBefore = requestsFor("/teal/sdk-core-v40.js");
    const int adsBefore = requestsFor("/ad");

    auto amber = makeAdapter<MediatorAdapterAmber>(6, "pub-amber");
    amber->getAd();
    EXPECT_EQ(owner.events, std::vector<std::string>{"failed"});
    auto teal = makeAdapter<MediatorAdapterTeal>(1, "pub-teal");
    teal->getAd();
    EXPECT_EQ(owner.events, (std::vector<std::string>{"failed", "failed"}));
    EXPECT_EQ(owner.error.code, 0);
    // Running the loop and two minutes on gives any delayed script load or ad request time to
    // appear, so the unchanged counts show none was sent.
    screen->host.runUntilIdle();
    screen->host.advance(120);
    EXPECT_EQ(plain().requests().size(), plainBefore);
    EXPECT_EQ(requestsFor("/teal/sdk-core-v40.js"), scriptBefore);
    EXPECT_EQ(requestsFor("/ad"), adsBefore);
}

}  // namespace

namespace {

// The publisher ids of both networks and the installation's identifier stay out of the console,
// while the lines themselves are written.
TEST_F(MediatorAdapterRequestTest, NoPublisherIdReachesTheConsole) {
    // Amber's server fails so its request ends quickly; the captured standard error must hold the
    // ad URL and log lines with the ids shown as (hidden), and neither id nor the device
    // identifier anywhere.
    serveTealAd("#00a0f0");
    plain().on("/getAd.php5", reply("<html>no</html>", "text/html", 500));
    ::testing::internal::CaptureStderr();
    auto amber = makeAdapter<MediatorAdapterAmber>(6, "secret-amber-apid");
    amber->getAd();
    auto teal = makeAdapter<MediatorAdapterTeal>(1, "secret-teal-unit");
    teal->getAd();
    // A video's log pixel, with the values its events send.
    AmberLog::log({{"component", "video_play"}, {"apid", "secret-amber-apid"}, {"auid", AmberGenericAdView::deviceID()}},
                  4, "");
    // The result is kept and asserted only after the capture ends, so a timeout still gives
    // standard error back.
    const bool ended = runUntil([&] { return owner.events.size() == 2; });
    screen->host.runUntilIdle();
    const std::string console = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ended);
    EXPECT_NE(console.find("AD URL: "), std::string::npos) << console;
    EXPECT_NE(console.find("sdkapid=(hidden)&auid=(hidden)&"), std::string::npos) << console;
    EXPECT_NE(console.find("AmberLog: "), std::string::npos) << console;
    EXPECT_NE(console.find("&apid=(hidden)&auid=(hidden)"), std::string::npos) << console;
    EXPECT_EQ(console.find("secret-"), std::string::npos) << console;
    EXPECT_EQ(console.find(AmberGenericAdView::deviceID()), std::string::npos) << console;
    // The ids did go to the networks.
    EXPECT_EQ(lastQuery(plain(), "/getAd.php5")["sdkapid"], "secret-amber-apid");
    EXPECT_NE(server().requestsFor("/ad").back().target.find("slot=secret-teal-unit"), std::string::npos);
}

}  // namespace
