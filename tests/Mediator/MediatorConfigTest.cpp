/*
 * Tests how MediatorConfig parses both the current dictionary format, with a rations array, and
 * the legacy array of dictionaries. It also covers the extra settings, colours, location flag, URL
 * building, delegate bookkeeping and the value readers beneath them. Each test makes a fresh
 * config bound to the test registry and a recording delegate, so ration types can resolve and
 * notifications can be counted. parse() turns the outcome into 0 or an error code, so tables of
 * documents can list what each should give. A final randomized test mutates valid documents to
 * check that the parser's invariants hold for any input.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "Mediator/MediatorColor.h"
#include "Mediator/MediatorConfig.h"
#include "Mediator/MediatorError.h"
#include "Mediator/MediatorValueReaders.h"
#include "MediatorTestAdapters.h"

using namespace korvane;

namespace mediatorconfigtest {
namespace {

fnd::Data bytes(const std::string& s) { return fnd::Data(s.begin(), s.end()); }

struct RecordingDelegate : MediatorConfigDelegate {
    int received = 0;
    int failed = 0;
    std::optional<fnd::URL> base;
    void mediatorConfigDidReceiveConfig(MediatorConfig&) override { ++received; }
    void mediatorConfigDidFail(MediatorConfig&, const fnd::Error&) override { ++failed; }
    std::optional<fnd::URL> mediatorConfigURL() override { return base; }
};

class MediatorConfigTest : public ::testing::Test {
protected:
    // Clears the location-services hook that ColoursAndLocation replaces, so it can't leak into
    // later tests.
    void TearDown() override { MediatorConfig::setLocationServicesEnabledFunction(nullptr); }

    // Sets the test registry before any parse so that ration types can be resolved.
    std::shared_ptr<MediatorConfig> make() {
        auto c = std::make_shared<MediatorConfig>("0123456789abcdef0123456789abcdef", delegate);
        c->setAdNetworkRegistry(registry.get());
        return c;
    }
    // Parses a document; the error code, or 0 on success.
    int parse(MediatorConfig& c, const std::string& doc) {
        fnd::Error e;
        return c.parseConfig(bytes(doc), &e) ? 0 : static_cast<int>(e.code);
    }

    std::unique_ptr<MediatorAdNetworkRegistry> registry = mediatortest::makeTestRegistry();
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
};

// The key is a plain string, which becomes the pubId and a single credential.
const char* kRation1 = R"({"type": 1, "nid": "a1", "nname": "teal", "priority": 1, "weight": 60, "key": "kq-secret"})";
// The key is a dictionary: pubid becomes the pubId and both fields count as credentials.
const char* kRation2 = R"({"type": 6, "nid": "a2", "nname": "amber", "priority": 2, "weight": 40,
                           "key": {"pubid": "p", "site": "s"}})";

// Both rations survive in document order with weight read as traffic percentage. The delegate
// hears success once, and the description omits the key value.
TEST_F(MediatorConfigTest, CurrentFormatKeepsUsableEntriesInOrder) {
    auto c = make();
    ASSERT_EQ(parse(*c, std::string(R"({"rations": [)") + kRation1 + "," + kRation2 + "]}"), 0);
    EXPECT_TRUE(c->hasConfig());
    EXPECT_FALSE(c->adsAreOff());
    EXPECT_FALSE(c->legacy());
    ASSERT_EQ(c->adNetworkConfigs().size(), 2u);
    const auto& a = *c->adNetworkConfigs()[0];
    EXPECT_EQ(a.networkType(), 1);
    EXPECT_EQ(a.nid(), "a1");
    EXPECT_EQ(a.networkName(), "teal");
    EXPECT_EQ(a.trafficPercentage(), 60);
    EXPECT_EQ(a.pubId(), "kq-secret");
    ASSERT_TRUE(a.credentials());
    EXPECT_EQ(a.credentials()->size(), 1u);
    EXPECT_EQ(a.adapterClass().networkType, 1);
    const auto& b = *c->adNetworkConfigs()[1];
    EXPECT_EQ(b.pubId(), "p");
    EXPECT_EQ(b.credentials()->size(), 2u);
    EXPECT_EQ(delegate->received, 1);
    // Key material stays out of the description used in logs.
    EXPECT_EQ(c->description().find("kq-secret"), std::string::npos);
}

// Documents that end up without ads, and rations that are skipped, whatever their defect.
TEST_F(MediatorConfigTest, BadOrEmptyRationsGiveAdsOffOrAreSkipped) {
    struct Case {
        const char* doc;
        bool adsOff;
        size_t entries;
    };
    // Some rows leave no usable traffic: rations missing or not an array, non-object entries,
    // priority or type 0, type 99, and a missing or mistyped type or nid. Zero or missing weights
    // keep both entries but leave ads off. A negative weight drops only that ration, while 1e308
    // and a string that overflows drop both. Numeric strings are read as numbers, and type 1e40 is
    // dropped.
    const Case cases[] = {
        {R"({"rations": []})", true, 0},
        {R"({"extra": {"refresh_interval": 20}})", true, 0},
        {R"({"rations": "many"})", true, 0},
        {R"({"rations": [1, "x", null, [], true]})", true, 0},
        {R"({"rations": [{"type": 1, "nid": "a", "nname": "n", "priority": 1, "weight": 0},
                         {"type": 6, "nid": "b", "nname": "m", "priority": 2}]})", true, 2},
        {R"({"rations": [{"type": 1, "nid": "a", "nname": "n", "priority": 0, "weight": 5}]})", true, 0},
        {R"({"rations": [{"type": 0, "nid": "a", "nname": "n", "priority": 1, "weight": 5}]})", true, 0},
        {R"({"rations": [{"type": 99, "nid": "a", "nname": "n", "priority": 1, "weight": 5}]})", true, 0},
        {R"({"rations": [{"nid": "a", "nname": "n", "priority": 1, "weight": 5}]})", true, 0},
        {R"({"rations": [{"type": [1], "nid": "a", "nname": "n", "priority": 1, "weight": 5}]})", true, 0},
        {R"({"rations": [{"type": 1, "nid": 7, "nname": "n", "priority": 1, "weight": 5}]})", true, 0},
        // Hostile weights: negative, endless, absurd.
        {R"({"rations": [{"type": 1, "nid": "a", "nname": "n", "priority": 1, "weight": -50},
                         {"type": 6, "nid": "b", "nname": "m", "priority": 2, "weight": 50}]})", false, 1},
        {R"({"rations": [{"type": 1, "nid": "a", "nname": "n", "priority": 1, "weight": 1e308},
                         {"type": 6, "nid": "b", "nname": "m", "priority": 2, "weight": "1e999"}]})", true, 0},
        {R"({"rations": [{"type": "1", "nid": "a", "nname": "n", "priority": "3", "weight": "25.5"}]})", false, 1},
        {R"({"rations": [{"type": 1e40, "nid": "a", "nname": "n", "priority": 1, "weight": 5}]})", true, 0},
    };
    // Every row parses successfully: defects in rations never fail the document, they only remove
    // entries or turn ads off.
    for (const Case& k : cases) {
        auto c = make();
        EXPECT_EQ(parse(*c, k.doc), 0) << k.doc;
        EXPECT_TRUE(c->hasConfig()) << k.doc;
        EXPECT_EQ(c->adsAreOff(), k.adsOff) << k.doc;
        EXPECT_EQ(c->adNetworkConfigs().size(), k.entries) << k.doc;
    }
}

// Bytes that aren't JSON give the JSON code, and so does a document over kMaxConfigBytes even
// though it is otherwise valid. Valid JSON of the wrong shape gives the invalid code. That
// includes legacy arrays whose keys have no underscore, an empty name before it or nothing after
// it.
TEST_F(MediatorConfigTest, DocumentsThatCannotBeUsedFailAndStayUnconfigured) {
    struct Case {
        std::string doc;
        int code;
    };
    const Case cases[] = {
        {"", MediatorErrorConfigJSON},
        {"{\"rations\": [", MediatorErrorConfigJSON},
        {"garbage", MediatorErrorConfigJSON},
        {"42", MediatorErrorConfigInvalid},
        {"\"text\"", MediatorErrorConfigInvalid},
        {"[1, 2]", MediatorErrorConfigInvalid},
        {"[{\"nounderscore\": 1}]", MediatorErrorConfigInvalid},
        {"[{\"_ration\": 1}]", MediatorErrorConfigInvalid},
        {"[{\"teal_\": 1}]", MediatorErrorConfigInvalid},
        {std::string(MediatorConfig::kMaxConfigBytes + 1, ' ') + "{}", MediatorErrorConfigJSON},
    };
    for (const Case& k : cases) {
        auto c = make();
        EXPECT_EQ(parse(*c, k.doc), k.code) << k.doc.substr(0, 40);
        EXPECT_FALSE(c->hasConfig());
    }
    EXPECT_EQ(delegate->received, 0);
    EXPECT_EQ(delegate->failed, 0) << "a failed parse tells nobody";
}

// A second parse is refused with the invalid code and a fixed message, and it leaves the first
// result and the single success notice untouched.
TEST_F(MediatorConfigTest, ParsesOnlyOnce) {
    auto c = make();
    ASSERT_EQ(parse(*c, std::string(R"({"rations": [)") + kRation1 + "]}"), 0);
    fnd::Error e;
    EXPECT_FALSE(c->parseConfig(bytes(R"({"rations": []})"), &e));
    EXPECT_EQ(e.code, MediatorErrorConfigInvalid);
    EXPECT_EQ(e.domain, MediatorErrorDomain);
    EXPECT_EQ(e.localizedDescription(), "Already has config, will not parse");
    EXPECT_FALSE(c->adsAreOff());
    EXPECT_EQ(c->adNetworkConfigs().size(), 1u);
    EXPECT_EQ(delegate->received, 1);
}

// refresh_interval values of 30000 or more, including 1e30, become 0, and smaller values are kept.
// Negative or non-numeric values leave the default of 60. cycle_time, even as a string, is used
// only when refresh_interval is absent. transition accepts 0 to 8 with a default of 8, and
// banner_animation_type is read only when transition is missing.
TEST_F(MediatorConfigTest, ExtraSettings) {
    struct Case {
        const char* extra;
        double refresh;
        int transition;
    };
    const Case cases[] = {
        {R"({"refresh_interval": 30000})", 0, 8},
        {R"({"refresh_interval": 29999})", 29999, 8},
        {R"({"refresh_interval": 1e30})", 0, 8},
        {R"({"refresh_interval": 45, "cycle_time": 90})", 45, 8},
        {R"({"cycle_time": "90"})", 90, 8},
        {R"({"refresh_interval": -5})", 60, 8},
        {R"({"refresh_interval": [5]})", 60, 8},
        {R"({"transition": 9})", 60, 8},
        {R"({"transition": -1})", 60, 8},
        {R"({"transition": 3, "banner_animation_type": 5})", 60, 3},
        {R"({"banner_animation_type": 0})", 60, 0},
    };
    for (const Case& k : cases) {
        auto c = make();
        ASSERT_EQ(parse(*c, std::string(R"({"extra": )") + k.extra + "}"), 0) << k.extra;
        EXPECT_EQ(c->refreshInterval(), k.refresh) << k.extra;
        EXPECT_EQ(c->bannerAnimationType(), k.transition) << k.extra;
    }
}

// Colour components run from 0 to 255 and are divided by 255, so 255 gives 1.0, and a dictionary
// without blue yields no colour. location_on 0 turns location off, fullscreen_max_ads is read as
// given, and the wait interval keeps 60.
TEST_F(MediatorConfigTest, ColoursAndLocation) {
    auto c = make();
    ASSERT_EQ(parse(*c, R"({"extra": {"background_color_rgb": {"red": 255, "green": 0, "blue": 0},
                                      "text_color_rgb": {"red": 0, "green": 0},
                                      "location_on": 0, "fullscreen_max_ads": 7}})"),
              0);
    ASSERT_TRUE(c->backgroundColor());
    EXPECT_EQ(*c->backgroundColor(), gfx::Color::rgba(1, 0, 0, 1));
    EXPECT_FALSE(c->textColor()) << "a colour without blue is no colour";
    EXPECT_FALSE(c->locationOn());
    EXPECT_EQ(c->fullscreenMaxAds(), 7);
    EXPECT_EQ(c->fullscreenWaitInterval(), 60);

    // Once location services report off, location_on 1 no longer turns location on.
    MediatorConfig::setLocationServicesEnabledFunction([] { return false; });
    auto off = make();
    ASSERT_EQ(parse(*off, R"({"extra": {"location_on": 1}})"), 0);
    EXPECT_FALSE(off->locationOn()) << "the user switched location services off";

    // An unparsed config answers with its defaults: grey at 0.3, white text and location on.
    auto plain = make();
    EXPECT_EQ(plain->backgroundColor(), gfx::Color::rgba(0.3, 0.3, 0.3, 1));
    EXPECT_EQ(plain->textColor(), gfx::Color::whiteColor());
    EXPECT_TRUE(plain->locationOn());

    // Clamping traced through: 510 / 255 = 2 is clamped to 1, "-3" is read as -3 and clamped to 0,
    // and 51 / 255 = 0.2. alpha is taken as given, 0.5, with no division.
    auto half = mediatorColorWithDict(fnd::Value(fnd::Dictionary{
        {"red", 510}, {"green", "-3"}, {"blue", 51}, {"alpha", 0.5}}));
    ASSERT_TRUE(half);
    EXPECT_EQ(*half, gfx::Color::rgba(1, 0, 0.2, 0.5)) << "out-of-range components are clamped";
}

// The first dictionary holds name_ration, name_key and name_priority groups, and the one at index
// 3 holds extra settings. teal becomes type 1 with nid "1", mediator_12 becomes type 12 named
// after its key prefix, and dontcare and zinc leave no entry.
TEST_F(MediatorConfigTest, LegacyFormat) {
    auto c = make();
    ASSERT_EQ(parse(*c, R"([{"teal_ration": 50, "teal_key": "k", "teal_priority": 1,
                              "mediator_12_ration": 20, "mediator_12_priority": 2,
                              "dontcare_ration": 5, "zinc_ration": 5, "zinc_priority": 3},
                             {}, {}, {"refresh_interval": 15}, {"ignored": 1}])"),
              0);
    EXPECT_TRUE(c->legacy());
    EXPECT_FALSE(c->adsAreOff());
    EXPECT_EQ(c->refreshInterval(), 15);
    ASSERT_EQ(c->adNetworkConfigs().size(), 2u);
    const MediatorAdNetworkConfig* teal = nullptr;
    const MediatorAdNetworkConfig* m12 = nullptr;
    for (const auto& n : c->adNetworkConfigs()) {
        if (n->networkType() == 1) teal = n.get();
        if (n->networkType() == 12) m12 = n.get();
    }
    ASSERT_TRUE(teal && m12);
    EXPECT_EQ(teal->trafficPercentage(), 50);
    EXPECT_EQ(teal->pubId(), "k");
    EXPECT_EQ(teal->nid(), "1");
    EXPECT_EQ(m12->networkName(), "mediator_12");

    // empty_ration at 100 forces ads off even beside a usable ration and an unrelated key.
    auto off = make();
    ASSERT_EQ(parse(*off, R"([{"teal_ration": 50, "teal_priority": 1, "empty_ration": 100, "bad": 1}])"), 0);
    EXPECT_TRUE(off->adsAreOff()) << "empty_ration 100 wins whatever else is there";
}

// forerunner's share of 31 goes to the two mediator networks that have priorities: 31 / 2 = 15.5,
// kept as 15 each. Both take forerunner's key, and forerunner itself gets no entry.
TEST_F(MediatorConfigTest, LegacyForerunnerShareIsSplitBetweenMediatorNetworks) {
    auto c = make();
    ASSERT_EQ(parse(*c, R"([{"forerunner_ration": 31, "forerunner_key": "fk",
                              "mediator_10_priority": 1, "mediator_12_priority": 2}])"),
              0);
    ASSERT_EQ(c->adNetworkConfigs().size(), 2u);
    for (const auto& n : c->adNetworkConfigs()) {
        EXPECT_NE(n->networkName(), "forerunner");
        EXPECT_EQ(n->trafficPercentage(), 15);
        EXPECT_EQ(n->pubId(), "fk");
    }
    EXPECT_FALSE(c->adsAreOff());
}

// The default URL carries appid, appver and client. A delegate's base URL supplies the scheme,
// host and path, its own query is dropped, and the app key is percent-encoded, with space as %20
// and & as %26.
TEST_F(MediatorConfigTest, ConfigurationURL) {
    auto c = make();
    EXPECT_EQ(c->configURL().path(), "/getInfo.php");
    EXPECT_EQ(c->configURL().query(), "appid=0123456789abcdef0123456789abcdef&appver=300&client=1");

    delegate->base = fnd::URL::parse("http://127.0.0.1:8080/cfg/get?old=1");
    auto custom = std::make_shared<MediatorConfig>("a b&c", delegate);
    EXPECT_EQ(custom->configURL().absoluteString(), "http://127.0.0.1:8080/cfg/get?appid=a%20b%26c&appver=300&client=1");
}

// The delegate registered at creation isn't added twice, and removal reports whether the delegate
// was present. Delegates are held weakly, so the one destroyed in the inner block is simply not
// told when the parse succeeds.
TEST_F(MediatorConfigTest, DelegatesAreKeptOnceAndNotOwned) {
    auto c = make();
    EXPECT_FALSE(c->addDelegate(delegate)) << "already added at creation";
    auto other = std::make_shared<RecordingDelegate>();
    EXPECT_TRUE(c->addDelegate(other));
    c->notifyDelegatesOfFailure(MediatorError::errorWithCode(10, "x"));
    EXPECT_EQ(delegate->failed, 1);
    EXPECT_EQ(other->failed, 1);
    EXPECT_TRUE(c->removeDelegate(other.get()));
    EXPECT_FALSE(c->removeDelegate(other.get()));
    {
        auto gone = std::make_shared<RecordingDelegate>();
        c->addDelegate(gone);
    }
    ASSERT_EQ(parse(*c, R"({"rations": []})"), 0);
    EXPECT_EQ(delegate->received, 1);
    EXPECT_EQ(other->received, 0);
}

// Null or non-scalar input returns false and leaves the target alone. Strings give their leading
// number after whitespace (" 42abc" → 42, "abc" → 0), doubles truncate (3.9 → 3), true gives 1,
// and out-of-range values clamp to the int limits. The double reader accepts a leading exponent
// form and rejects NaN, while the float reader lets an oversized double become infinity.
TEST(MediatorValueReaders, NumbersAndStrings) {
    int i = -7;
    EXPECT_FALSE(mediatorIntVal(&i, nullptr));
    fnd::Value arr = fnd::Value::makeArray();
    EXPECT_FALSE(mediatorIntVal(&i, &arr));
    EXPECT_EQ(i, -7);
    struct Case {
        fnd::Value v;
        int expected;
    };
    const Case cases[] = {{fnd::Value(12), 12},         {fnd::Value(" 42abc"), 42}, {fnd::Value("abc"), 0},
                          {fnd::Value("-9"), -9},       {fnd::Value(3.9), 3},       {fnd::Value(true), 1},
                          {fnd::Value("99999999999"), 2147483647}, {fnd::Value(-1e300), -2147483647 - 1},
                          {fnd::Value(static_cast<long long>(1) << 40), 2147483647}};
    for (const Case& k : cases) {
        ASSERT_TRUE(mediatorIntVal(&i, &k.v)) << k.v.debugDescription();
        EXPECT_EQ(i, k.expected) << k.v.debugDescription();
    }
    double d = 0;
    fnd::Value s("2.5e1xyz");
    ASSERT_TRUE(mediatorDoubleVal(&d, &s));
    EXPECT_EQ(d, 25.0);
    fnd::Value nan(std::nan(""));
    d = 1;
    EXPECT_FALSE(mediatorDoubleVal(&d, &nan));
    EXPECT_EQ(d, 1);
    float f = 0;
    fnd::Value big(1e300);
    ASSERT_TRUE(mediatorFloatVal(&f, &big));
    EXPECT_TRUE(std::isinf(f));
}

// Mangled documents (bytes flipped, cut short, spliced) never crash the parser and leave either
// a configuration or an error.
TEST_F(MediatorConfigTest, MangledDocumentsNeverCrash) {
    // One seed per format, so even rounds mutate the current document and odd rounds the legacy
    // one.
    const std::string seeds[] = {
        std::string(R"({"extra": {"background_color_rgb": {"red": 1, "green": 2, "blue": 3, "alpha": 0.5},
                                  "refresh_interval": 30, "transition": 2, "location_on": 1},
                       "rations": [)") + kRation1 + "," + kRation2 + "]}",
        R"([{"teal_ration": 50, "teal_key": "k", "teal_priority": 1, "forerunner_ration": 10,
             "mediator_10_priority": 1}, {}, {}, {"cycle_time": 5}])",
    };
    // A fixed seed makes the 3000 rounds identical on every run.
    std::mt19937 rng(1234);
    // Characters that JSON syntax uses, so edits tend to produce near-valid documents; sizeof - 1
    // skips the terminating null.
    const char alphabet[] = "{}[]\":,-0123456789eE.ntfrul\\ _";
    for (int round = 0; round < 3000; ++round) {
        std::string doc = seeds[round % 2];
        // Each round makes 1 to 6 edits, each one replacing a character, deleting 1 to 8,
        // inserting one or cutting off the rest.
        int edits = 1 + static_cast<int>(rng() % 6);
        for (int e = 0; e < edits && !doc.empty(); ++e) {
            size_t pos = rng() % doc.size();
            switch (rng() % 4) {
            case 0: doc[pos] = alphabet[rng() % (sizeof(alphabet) - 1)]; break;
            case 1: doc.erase(pos, 1 + rng() % 8); break;
            case 2: doc.insert(pos, 1, alphabet[rng() % (sizeof(alphabet) - 1)]); break;
            default: doc.resize(pos); break;
            }
        }
        auto c = make();
        fnd::Error err;
        bool ok = c->parseConfig(bytes(doc), &err);
        // Success must match hasConfig, a failure must stay in the mediator domain, and anything
        // kept must respect the parser's ranges.
        EXPECT_EQ(ok, c->hasConfig());
        if (!ok) {
            EXPECT_EQ(err.domain, MediatorErrorDomain);
        }
        for (const auto& n : c->adNetworkConfigs()) {
            EXPECT_GE(n->trafficPercentage(), 0);
            EXPECT_NE(n->priority(), 0);
        }
        EXPECT_GE(c->bannerAnimationType(), 0);
        EXPECT_LE(c->bannerAnimationType(), 8);
        EXPECT_GE(c->refreshInterval(), 0);
    }
    // Deep nesting.
    auto deep = make();
    // 100,000 nested brackets; the only check is that the call returns.
    std::string nested = "{\"rations\": " + std::string(100000, '[') + std::string(100000, ']') + "}";
    deep->parseConfig(bytes(nested));
}

}  // namespace
}  // namespace mediatorconfigtest
