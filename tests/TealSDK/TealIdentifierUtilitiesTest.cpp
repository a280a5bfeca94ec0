/*
 * Tests TealIdentifierUtilities: parsing and comparing the system version, short number text,
 * audio route codes, the per-installation identifier and the device parameters. SetUp moves the
 * home directory to a temporary one and clears the user defaults, so no installation id is stored
 * at the start. TearDown removes the audio route source and restores the device facts, defaults
 * and home. setVersion changes only the system version, so the other facts stay as the platform
 * gave them.
 */
#include <gtest/gtest.h>

#include "TealIdentifierUtilities.h"
#include "fnd/DeviceFacts.h"
#include "fnd/Files.h"
#include "fnd/UserDefaults.h"
#include "support/TestSupport.h"

using namespace korvane;

namespace {

class TealIdentifierTest : public ::testing::Test {
protected:
    void SetUp() override {
        oldHome_ = fnd::homeDirectory();
        oldFacts_ = fnd::deviceFacts();
        fnd::setHomeDirectory(dir_.path().string());
        fnd::UserDefaults::standard().resetForTesting();
    }
    void TearDown() override {
        TealIdentifierUtilities::setAudioRouteSource(nullptr);
        fnd::setDeviceFacts(oldFacts_);
        fnd::UserDefaults::standard().resetForTesting();
        fnd::setHomeDirectory(oldHome_);
    }
    void setVersion(const std::string& v) {
        fnd::DeviceFacts f = fnd::deviceFacts();
        f.systemVersion = v;
        fnd::setDeviceFacts(f);
    }
    kvtest::TempDir dir_;
    std::string oldHome_;
    fnd::DeviceFacts oldFacts_;
};

TEST_F(TealIdentifierTest, SystemVersionComparisons) {
    setVersion("4.2");
    // Starting at -1 shows that getOSMajor writes each field: "4.2" has no third part and yields
    // bug 0.
    int major = -1, minor = -1, bug = -1;
    TealIdentifierUtilities::getOSMajor(&major, &minor, &bug);
    EXPECT_EQ(major, 4);
    EXPECT_EQ(minor, 2);
    EXPECT_EQ(bug, 0);
    // Null pointers are accepted for parts the caller does not want.
    TealIdentifierUtilities::getOSMajor(nullptr, &minor, nullptr);
    // Comparison uses the whole triple: 4.2.0 counts as at least 4.2.0 and 3.9.9, but not 4.2.1 or
    // 5.0.0.
    EXPECT_FALSE(TealIdentifierUtilities::isOSAtLeastMajor(4, 2, 1));
    EXPECT_TRUE(TealIdentifierUtilities::isOSAtLeastMajor(4, 2, 0));
    EXPECT_TRUE(TealIdentifierUtilities::isOSAtLeastMajor(3, 9, 9));
    EXPECT_FALSE(TealIdentifierUtilities::isOSAtLeastMajor(5, 0, 0));
}

TEST_F(TealIdentifierTest, NumbersAsShortText) {
    // Whole values drop the decimal point (2.0 gives "2"), while 1.5 keeps its fraction.
    EXPECT_EQ(TealIdentifierUtilities::stringWithFloat(2.0), "2");
    EXPECT_EQ(TealIdentifierUtilities::stringWithFloat(320), "320");
    EXPECT_EQ(TealIdentifierUtilities::stringWithFloat(1.5), "1.5");
    EXPECT_EQ(TealIdentifierUtilities::stringWithFloat(100), "100");
}

TEST_F(TealIdentifierTest, AudioRouteCodes) {
    TealIdentifierUtilities& ids = TealIdentifierUtilities::sharedInstance();
    // Both no route and "Speaker" map to 1, the two head routes to 2, an empty name to 3 and
    // "LineOut" to 5.
    const std::pair<std::optional<std::string>, int> table[] = {
        {std::nullopt, 1}, {"Speaker", 1}, {"Headphone", 2}, {"Headset", 2}, {"", 3}, {"LineOut", 5}};
    for (const auto& [route, code] : table) {
        // The lambda copies the route, so the source stays valid after this loop pass ends.
        TealIdentifierUtilities::setAudioRouteSource([r = route] { return r; });
        EXPECT_EQ(ids.audioRoute(), code) << route.value_or("(none)");
    }
}

TEST_F(TealIdentifierTest, IdentifierIsPerInstallationAndStable) {
    TealIdentifierUtilities& ids = TealIdentifierUtilities::sharedInstance();
    // The identifier is 32 uppercase hex characters, its Base64 form is 22 characters with no '+',
    // '/' or '=', and the stored installation id is 36 characters long.
    const std::string hex = ids.deviceIdentifier();
    ASSERT_EQ(hex.size(), 32u);
    EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    EXPECT_EQ(ids.deviceIdentifierBase64().size(), 22u);
    EXPECT_EQ(ids.deviceIdentifierBase64().find_first_of("+/="), std::string::npos);
    auto stored = fnd::UserDefaults::standard().stringForKey(TealIdentifierUtilities::kInstallationIdKey);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->size(), 36u);
    EXPECT_EQ(ids.deviceIdentifier(), hex);

    // Kept: the same installation read again has the same one; another installation (another
    // home) has another.
    fnd::UserDefaults::standard().resetForTesting();
    // After the defaults are cleared, the same home still gives the same identifier; a new home
    // gives a new one, which is stored and then returned again.
    EXPECT_EQ(ids.deviceIdentifier(), hex);
    kvtest::TempDir otherHome;
    fnd::setHomeDirectory(otherHome.str());
    fnd::UserDefaults::standard().resetForTesting();
    const std::string other = ids.deviceIdentifier();
    EXPECT_NE(other, hex);
    EXPECT_TRUE(fnd::UserDefaults::standard().stringForKey(TealIdentifierUtilities::kInstallationIdKey).has_value());
    EXPECT_EQ(ids.deviceIdentifier(), other);
}

TEST_F(TealIdentifierTest, ParametersDescribeTheDevice) {
    TealIdentifierUtilities::setAudioRouteSource([] { return std::optional<std::string>(""); });
    fnd::Dictionary p = TealIdentifierUtilities::sharedInstance().parameters();
    EXPECT_EQ(p["u_audio"], fnd::Value("3"));
    EXPECT_EQ(p["u_so"], fnd::Value("p"));
    EXPECT_TRUE(p.count("u_w") && p.count("u_h") && p.count("u_sd") && p.count("isu") && p.count("platform"));
    // 480 is the application frame height plus the status bar, per the check's own note.
    EXPECT_EQ(p["u_h"], fnd::Value("480"));  // the application frame plus the status bar
    EXPECT_FALSE(p.count("ios_ipadc"));  // a phone
    const std::string* app = p["app_name"].string();
    ASSERT_NE(app, nullptr);
    EXPECT_NE(app->find("iphone."), std::string::npos);
}

}  // namespace
