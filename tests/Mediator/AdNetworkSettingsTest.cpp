/*
 * Checks that AdNetworkSettings passes the app's ad preferences on to the Amber and Teal network
 * settings singletons. SetUp points the home directory at a temporary folder and clears the user
 * defaults. TearDown resets both network singletons and the defaults, then restores the old home,
 * so no setting carries over from one test to the next. The first test turns each ad-place
 * preference on and off and expects both networks to follow it. The second test checks that the
 * host strings set as preferences reach each network, trimmed or left at a default as the
 * expectations show.
 */
#include <gtest/gtest.h>

#include <string>

#include "AmberSettings.h"
#include "Mediator/AdNetworkSettings.h"
#include "TealAdSettings.h"
#include "core/Preferences.h"
#include "fnd/Files.h"
#include "fnd/UserDefaults.h"
#include "support/TestSupport.h"

using namespace korvane;

namespace {

class AdNetworkSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The home in use is saved here so that TearDown can put it back after the test has run
        // under the temporary one.
        oldHome_ = fnd::homeDirectory();
        fnd::setHomeDirectory(home_.str());
        fnd::UserDefaults::standard().resetForTesting();
    }
    void TearDown() override {
        AmberSettings::shared().resetForTesting();
        TealAdSettings::shared().resetForTesting();
        fnd::UserDefaults::standard().resetForTesting();
        fnd::setHomeDirectory(oldHome_);
    }
    // Both helpers read the singletons' current state, so each check below sees whatever the
    // latest preference change left there.
    static bool amberOn() { return AmberSettings::shared().adsEnabled(); }
    static bool tealOn() { return TealAdSettings::shared().adsEnabled(); }

    // Every preference written by the tests lands under this temporary home, which is created for
    // the fixture and dropped with it.
    kvtest::TempDir home_;
    std::string oldHome_;
};

TEST_F(AdNetworkSettingsTest, BothNetworksFollowTheOneRuleOfThePlacesThatShowAStrip) {
    struct Case {
        const char* key;
        bool on;
    };
    // "show_ad_on_fileinfo" names no place: the settings screen has no switch for it.
    const Case cases[] = {{"show_ad_on_menu", true},
                          {"show_ad_on_first_page", true},
                          {"show_ad_on_last_page", true},
                          {"show_ad_on_filelist", true},
                          {"show_ad_on_fileinfo", false}};
    // handToNetworks is called only once, before the loop; the later setBool calls are still
    // expected to reach both networks, so the networks follow preference changes made after the
    // hand-over.
    AdNetworkSettings::handToNetworks();
    EXPECT_FALSE(amberOn());
    EXPECT_FALSE(tealOn());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        Preferences::setBool(c.key, true);
        // adsOn is true for any one of the four place keys; show_ad_on_fileinfo alone leaves it
        // false, and the networks then stay off too.
        EXPECT_EQ(AdNetworkSettings::adsOn(), c.on);
        EXPECT_EQ(amberOn(), c.on);
        EXPECT_EQ(tealOn(), c.on);
        Preferences::setBool(c.key, false);
        EXPECT_FALSE(amberOn());
        EXPECT_FALSE(tealOn());
    }
}

TEST_F(AdNetworkSettingsTest, TheNetworksGetTheirHostsFromTheSettings) {
    Preferences::setString(AdNetworkSettings::kAmberAdServerKey, std::string("https://ads.example:8443/"));
    Preferences::setString(AdNetworkSettings::kAmberMapHostKey, std::string("maps.example"));
    Preferences::setString(AdNetworkSettings::kTealScriptHostKey, std::string("script.example"));
    Preferences::setString(AdNetworkSettings::kTealAdHostKey, std::string("teal.example:444"));
    Preferences::setString(AdNetworkSettings::kTealLaunchAdUnitKey, std::string("launch"));
    AdNetworkSettings::handToNetworks();

    const AmberSettings& amber = AmberSettings::shared();
    EXPECT_EQ(amber.adServer(), "https://ads.example:8443");
    EXPECT_EQ(amber.adServerHost(), "ads.example");
    EXPECT_EQ(amber.conversionServer(), "");
    EXPECT_EQ(amber.mapHost(), "maps.example");
    EXPECT_EQ(amber.storeHost(), "itunes.apple.com") << "the SDK's own default where nothing is set";
    const TealAdSettings& teal = TealAdSettings::shared();
    EXPECT_EQ(teal.scriptHost(), "script.example");
    EXPECT_EQ(teal.adHost(), "teal.example:444");
    EXPECT_EQ(teal.launchAdUnit(), "launch");
    // The test never sets this preference, yet after handToNetworks it must hold a 32-character
    // value, and Teal's locationKey must match it.
    EXPECT_EQ(teal.locationKey(), Preferences::getString(Preferences::kTealLocationKeyKey));
    EXPECT_EQ(teal.locationKey().size(), 32u);
}

}  // namespace
