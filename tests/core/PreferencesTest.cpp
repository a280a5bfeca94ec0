/*
 * Tests the preference layer: typed defaults per device idiom, colour text conversion, setters,
 * reset and persistence, device-derived sizes and URLs, keychain-backed passwords, and recovery
 * from a damaged settings file. Every test runs in a fresh home directory from kvtest::HomeTest,
 * so writes land in a throwaway Library/Preferences. A simulated next launch is always the same
 * pair of calls: fnd::UserDefaults::standard().resetForTesting() drops in-memory state, then
 * Preferences::reloadDefaultValues() registers the defaults again and reads whatever is on disk.
 * expectedDefaults() holds the expected table in order, and expectAnswers() checks one key through
 * the getter that matches its kind.
 */
#include "core/CoreTestSupport.h"
#include "core/Preferences.h"
#include "fnd/Bundle.h"
#include "keychain/Keychain.h"

#include <sys/stat.h>

using namespace korvane;
using Idiom = fnd::DeviceFacts::Idiom;

// Fixture with no members of its own; the inherited home directory and useDevice() are what the
// tests below rely on.
class PreferencesTest : public kvtest::HomeTest {};

namespace {

// Expected defaults: key, phone value, tablet value (as the typed getters answer them).
struct Default {
    // Must be a key Preferences knows; expectAnswers dereferences kindOfKey() for it without a
    // check.
    const char* key;
    // Value answered while the device idiom is a phone, in the form the typed getter returns it,
    // so colours are "r,g,b,a" text.
    fnd::Value phone;
    // Value answered after useDevice(Idiom::Pad, ...); equal to phone for every entry added
    // through same().
    fnd::Value tablet;
};

// Order matters: the first test compares this list position by position with
// Preferences::tableKeys(), so a key inserted here must go at the same index there.
const std::vector<Default>& expectedDefaults() {
    // Built once by an immediately invoked lambda and kept as a function-local static, so later
    // calls return the same vector.
    static const std::vector<Default> table = [] {
        std::vector<Default> t;
        // Adds an entry whose phone and tablet values are equal; the three keys that differ by
        // idiom use push_back directly.
        auto same = [&](const char* k, fnd::Value v) { t.push_back({k, v, v}); };
        same("app_version_ID", 0);                 same("showed_updates_version_id", 0);
        same("count_application_launched", 0);     same("count_book_opened", 0);
        same("theme", "Default");                  same("history_expiration", 30);
        same("brightness", 1.0);                   same("page_turn_effect", 3);
        same("turn_multiple_pages", true);         same("transition_speed", 0.7);
        same("background_color", 0);               same("tap_zones", 2);
        same("adapt_tap_zones_to_direction", true); same("image_quality", 1);
        same("list_type_of_bookmarks", 0);         same("type_of_list_in_history", 0);
        same("show_progress_of_cache_generation", true);
        same("auto_generation_cache", false);      same("auto_generation_text_cache", false);
        same("default_layout_in_portrait", 0);
        // Phone expects layout 2 and tablet 1, matching getDefaultLayoutInLandscape() in the
        // device test below.
        t.push_back({"default_layout_in_landscape", 2, 1});
        same("default_page_direction", 0);         same("default_start_with_front_cover", true);
        same("show_page_number", true);            same("show_link", true);
        same("url_detection2", false);             same("enable_double_tap_to_zoom", true);
        same("screen_orientation", 0);             same("pdf_path_in_process", "");
        same("pdf_page_in_process", 0);            same("bookshelf_list_type", 0);
        same("file_path_opening", "");             same("resume_last_file", true);
        same("show_ad_on_menu", false);            same("show_ad_on_first_page", false);
        same("show_ad_on_last_page", false);       same("show_ad_on_filelist", false);
        same("show_ad_on_fileinfo", false);        same("ask_startup_password", false);
        same("startup_password", "");              same("folder_password", "");
        same("password_expiration_time", 0);
        same("last_time_app_was_used", fnd::Date::fromUnix(0));
        same("flag_info_search", false);           same("user_interface_color", "default");
        same("auto_fill_bookmark_name", true);     same("pen_type_index", 0);
        same("pen_size_index", 0);                 same("pen_palette_index", 0);
        // The first pen size default is idiom-dependent: 8 on a phone, 2 on a tablet.
        t.push_back({"pen_size0", 8, 2});
        same("pen_size1", 8);                      same("pen_size2", 20);
        same("eraser_size", 40);
        // The first palette default also depends on idiom, and it is stored as text, not as a
        // colour object.
        t.push_back({"pen_palette0", "255,3,160,90", "0,28,168,255"});
        same("pen_palette1", "244,40,55,255");     same("pen_palette2", "255,3,160,90");
        same("pen_palette3", "0,0,0,255");         same("pen_palette4", "0,0,255,127");
        same("notemenu_position", 1);              same("debug_test_flag0", false);
        same("debug_test_ad", false);              same("ftp_enabled", false);
        same("ftp_ipaddress", "");                 same("ftp_port", "2121");
        same("ftp_username", "korvane");           same("ftp_password", "");
        return t;
    }();
    return table;
}

// Checks one key with the getter that matches Preferences::kindOfKey(key), converting the expected
// fnd::Value to the same type first.
void expectAnswers(const char* key, const fnd::Value& expected) {
    SCOPED_TRACE(key);
    EXPECT_TRUE(Preferences::hasValue(key));
    // Colour keys fall through to the String case, so a colour default is compared as its
    // "r,g,b,a" text.
    switch (*Preferences::kindOfKey(key)) {
    case Preferences::Kind::Integer: EXPECT_EQ(Preferences::getInteger(key), expected.toInteger()); break;
    case Preferences::Kind::Boolean: EXPECT_EQ(Preferences::getBool(key), expected.toBool()); break;
    // The expected value is narrowed to float before comparing, because getFloat returns float;
    // transition_speed 0.7 would not match as a double.
    case Preferences::Kind::Float: EXPECT_FLOAT_EQ(Preferences::getFloat(key), static_cast<float>(expected.toReal())); break;
    case Preferences::Kind::String:
    case Preferences::Kind::Color: EXPECT_EQ(Preferences::getString(key), *expected.string()); break;
    case Preferences::Kind::Date: EXPECT_EQ(Preferences::getDate(key), *expected.date()); break;
    }
}

}  // namespace

// Checks all 66 defaults on a phone, then again after switching to a tablet, without writing
// anything in between, so each answer comes from the registered defaults.
TEST_F(PreferencesTest, FreshInstallAnswersEveryDefaultOnPhoneAndTablet) {
    // Both counts are pinned at 66 so that a key added on one side only fails here, before the
    // per-index comparison reads past the end.
    ASSERT_EQ(Preferences::tableKeys().size(), 66u);
    ASSERT_EQ(expectedDefaults().size(), 66u);
    for (size_t i = 0; i < 66; ++i) EXPECT_EQ(Preferences::tableKeys()[i], expectedDefaults()[i].key);

    for (const auto& d : expectedDefaults()) expectAnswers(d.key, d.phone);
    // Switching idiom alone changes the three idiom-dependent defaults; no reload is called.
    useDevice(Idiom::Pad, 1.0, "iPad");
    for (const auto& d : expectedDefaults()) expectAnswers(d.key, d.tablet);

    // A key outside the table has no value: the string getter answers nullopt and the integer
    // getter answers 0.
    EXPECT_FALSE(Preferences::hasValue("website_example"));
    EXPECT_EQ(Preferences::getString("website_example"), std::nullopt);
    EXPECT_EQ(Preferences::getInteger("website_example"), 0);
    // app_version is not among the 66 table keys, but getString still answers it with the main
    // bundle's version.
    EXPECT_EQ(Preferences::getString("app_version"), fnd::Bundle::main().bundleVersion());
}

TEST_F(PreferencesTest, ColoursAsText) {
    struct Case { std::vector<double> components; const char* text; };
    // Each component list is read as gray, gray+alpha, RGB, or RGBA, and each channel is scaled by
    // 255 and truncated: 0.5 becomes 127 (from 127.5), 0.1 becomes 25, 0.3 becomes 76. With three
    // components alpha is 255. Five components give opaque black.
    const Case cases[] = {
        {{0.5, 1.0}, "127,127,127,255"},
        {{0.5}, "127,127,127,255"},
        {{0.2, 0.5}, "51,51,51,127"},
        {{1.0, 0.0, 0.5}, "255,0,127,255"},
        {{0.1, 0.2, 0.3, 0.4}, "25,51,76,102"},
        {{0.1, 0.2, 0.3, 0.4, 0.5}, "0,0,0,255"},
    };
    // setColor and setColorComponents both store text, so getString reads the colour back as
    // "r,g,b,a".
    Preferences::setColor("pen_palette3", gfx::Color::white(0.5));
    EXPECT_EQ(Preferences::getString("pen_palette3"), "127,127,127,255");
    for (const auto& c : cases) {
        Preferences::setColorComponents("pen_palette1", c.components);
        EXPECT_EQ(Preferences::getString("pen_palette1"), c.text);
    }

    struct Parse { const char* text; std::array<double, 4> rgba; };
    // Parsing divides each field by 255. Missing blue becomes 0 and missing alpha 1, so "10,20"
    // gives (10/255, 20/255, 0, 1). Empty text gives opaque black, and non-numeric fields give all
    // zeros, alpha included.
    const Parse parses[] = {
        {"10,20", {10 / 255.0, 20 / 255.0, 0, 1}},
        {"255,3,160,90", {1, 3 / 255.0, 160 / 255.0, 90 / 255.0}},
        {"", {0, 0, 0, 1}},
        {"x,y,z,w", {0, 0, 0, 0}},
    };
    for (const auto& p : parses) {
        Preferences::setString("pen_palette2", std::string(p.text));
        auto c = Preferences::getColor("pen_palette2").components();
        // components() must always return four values, so the loop below indexes 0 to 3 without a
        // check.
        ASSERT_EQ(c.size(), 4u);
        for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(c[i], p.rgba[i]) << p.text << " #" << i;
    }
}

// Covers the lifetime of a stored value: set, read back in another form, reset by nullopt, written
// to disk, read by a new launch and by an outside reader, and finally cleared by resetPreferences.
TEST_F(PreferencesTest, SettersResetAndPersistence) {
    Preferences::setString("ftp_port", std::string("2200"));
    EXPECT_EQ(Preferences::getString("ftp_port"), "2200");
    // The key's default is text, yet getInteger parses the stored "2200" into a number.
    EXPECT_EQ(Preferences::getInteger("ftp_port"), 2200);  // numbers read from text
    Preferences::setString("ftp_port", std::nullopt);       // back to the default
    EXPECT_EQ(Preferences::getString("ftp_port"), "2121");

    Preferences::setBool("ask_startup_password", true);
    Preferences::setFloat("brightness", 0.25f);
    Preferences::setDate("last_time_app_was_used", fnd::Date(123456.5));
    Preferences::setString("ftp_port", std::string("2300"));
    // Writes to disk; without it the reload below would lose the four values just set.
    ASSERT_TRUE(Preferences::synchronize());

    // Another run reads what was stored.
    fnd::UserDefaults::standard().resetForTesting();
    // Together with resetForTesting above, this makes the getters below read only what
    // synchronize() wrote.
    Preferences::reloadDefaultValues();
    EXPECT_TRUE(Preferences::getBool("ask_startup_password"));
    EXPECT_FLOAT_EQ(Preferences::getFloat("brightness"), 0.25f);
    EXPECT_EQ(Preferences::getDate("last_time_app_was_used"), fnd::Date(123456.5));
    EXPECT_EQ(Preferences::getString("ftp_port"), "2300");

    // The stored file is a binary property list under Library/Preferences.
    std::string out;
    // The settings file lives at Library/Preferences/<kDomainName>.plist under the test home.
    std::string file = home.str() + "/Library/Preferences/" + fnd::UserDefaults::kDomainName + ".plist";
    ASSERT_EQ(kvtest::runCommand(kvtest::python3() +
                                     " -c \"import plistlib,sys; d=plistlib.load(open(sys.argv[1],'rb')); "
                                     "print(d['ftp_port'], d['ask_startup_password'])\" '" +
                                     file + "'",
                                 &out),
              0);
    // Python's plistlib reads the file; "True" shows the flag is stored as a property-list
    // boolean, and ftp_port is stored as text.
    EXPECT_EQ(out, "2300 True\n");

    Preferences::setString("app_version", std::string("kept"));
    // Resets every table key to its default; app_version is outside the table, so the value set
    // just above survives.
    Preferences::resetPreferences();
    EXPECT_EQ(Preferences::getString("ftp_port"), "2121");
    EXPECT_FALSE(Preferences::getBool("ask_startup_password"));
    EXPECT_EQ(Preferences::getString("app_version"), "kept");
    // The mediator key is a fixed string, unchanged by a reset.
    EXPECT_EQ(Preferences::getMediatorKey(), "3b8e07d1f5a24c69e0b7a4d2c81f95e6");
}

// Sets device facts directly with fnd::setDeviceFacts and checks every size, quality and URL
// derived from them.
TEST_F(PreferencesTest, DeviceSizesAndAddresses) {
    struct Case { Idiom idiom; double scale; std::string model; std::string hw; bool multitask;
                  int pageW, pageH, thumbW, thumbH, tile, aa, landscape; const char* analytics; };
    // Phones use 480x720 pages, 116x174 thumbnails and 480 tiles; tablets use 768x1024, 186x248
    // and 1024. Antialias quality is 4 on a 1.0-scale phone and 0 at scale 2.0 or on a tablet.
    // Each model, hardware identifier and multitasking combination maps to its own analytics page,
    // and the simulator model gets no analytics URL.
    const Case cases[] = {
        {Idiom::Phone, 1.0, "iPhone", "iPhone2,1", true, 480, 720, 116, 174, 480, 4, 2, "2/0.html"},
        {Idiom::Phone, 1.0, "iPhone", "iPhone1,2", false, 480, 720, 116, 174, 480, 4, 2, "6/0.html"},
        {Idiom::Phone, 2.0, "iPhone", "iPhone3,1", true, 480, 720, 116, 174, 480, 0, 2, "3/0.html"},
        {Idiom::Phone, 1.0, "iPod touch", "iPod3,1", true, 480, 720, 116, 174, 480, 4, 2, "4/0.html"},
        {Idiom::Phone, 1.0, "iPod touch", "iPod2,1", false, 480, 720, 116, 174, 480, 4, 2, "7/0.html"},
        {Idiom::Phone, 2.0, "iPod touch", "iPod4,1", true, 480, 720, 116, 174, 480, 0, 2, "5/0.html"},
        {Idiom::Pad, 1.0, "iPad", "iPad1,1", false, 768, 1024, 186, 248, 1024, 0, 1, "1/0.html"},
        {Idiom::Pad, 1.0, "iPad", "iPad2,1", true, 768, 1024, 186, 248, 1024, 0, 1, "8/0.html"},
        {Idiom::Phone, 1.0, "Linux", "x86_64", true, 480, 720, 116, 174, 480, 4, 2, "0/0.html"},
        {Idiom::Phone, 1.0, "iPhone Simulator", "i386", true, 480, 720, 116, 174, 480, 4, 2, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model + " " + c.hw);
        fnd::DeviceFacts f;
        f.idiom = c.idiom;
        f.screenScale = c.scale;
        f.model = c.model;
        f.hardwareIdentifier = c.hw;
        f.multitaskingSupported = c.multitask;
        // Each case replaces the facts as a whole; the getters below re-derive from them on every
        // call.
        fnd::setDeviceFacts(f);
        EXPECT_EQ(Preferences::getPageImageWidth(), c.pageW);
        EXPECT_EQ(Preferences::getPageImageHeight(), c.pageH);
        // The ratio is height over width: 720/480 = 1.5 on a phone and 1024/768 ≈ 1.333 on a
        // tablet.
        EXPECT_FLOAT_EQ(Preferences::getPageImageAspectRatio(), static_cast<float>(c.pageH) / c.pageW);
        EXPECT_EQ(Preferences::getThumbnailImageWidth(), c.thumbW);
        EXPECT_EQ(Preferences::getThumbnailImageHeight(), c.thumbH);
        EXPECT_EQ(Preferences::getPageTileWidth(), c.tile);
        EXPECT_EQ(Preferences::getPageTileHeight(), c.tile);
        EXPECT_EQ(Preferences::getAntialiasQuality(), c.aa);
        EXPECT_EQ(Preferences::getDefaultLayoutInLandscape(), c.landscape);
        auto url = Preferences::getAnalyticsURL();
        // A nullptr expectation means getAnalyticsURL() must return an empty optional, not an
        // empty string.
        if (c.analytics) {
            ASSERT_TRUE(url);
            EXPECT_EQ(*url, std::string("https://service.korvane.app/b/") + c.analytics);
        } else {
            EXPECT_FALSE(url);
        }
    }
    // Only the path after "/data" is pinned; the host part of the websites URL is not compared.
    EXPECT_EQ(Preferences::getWebsitesFileURL().substr(Preferences::getWebsitesFileURL().find("/data")), "/data/websites.xml");
    EXPECT_NE(Preferences::getHelpSiteEnURL().find("/en/help"), std::string::npos);
    EXPECT_NE(Preferences::getHelpSiteJaURL().find("/ja/help"), std::string::npos);
}

// For each password key, checks that its value is kept out of the settings plist and stored under
// its keychain service, and that it survives a reload, a reset, removal, and migration of a plain
// value left in the settings.
TEST_F(PreferencesTest, PasswordsLiveInTheKeychainNotInTheSettingsFile) {
    struct Case {
        const char* key;
        const char* service;
    };
    // Both lock passwords share one keychain service and are told apart by account (the key), so
    // removing one must not touch the other.
    const Case cases[] = {
        {"ftp_password", "Korvane FTP"},
        {"startup_password", "Korvane password lock"},
        {"folder_password", "Korvane password lock"},
    };
    const std::string plist = home.str() + "/Library/Preferences/" + fnd::UserDefaults::kDomainName + ".plist";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(Preferences::getString(c.key), "");
        // Space, tab and percent sign in the value check that it comes back byte for byte, with no
        // escaping.
        Preferences::setString(c.key, std::string("pa ss\tw%rd"));
        ASSERT_TRUE(Preferences::synchronize());
        EXPECT_EQ(Preferences::getString(c.key), "pa ss\tw%rd");
        EXPECT_TRUE(Preferences::hasValue(c.key));

        // Not in the settings plist; in a 0600 file under Library.
        EXPECT_EQ(kvtest::readFile(plist).find("pa ss"), std::string::npos);
        // Masking st_mode with 0777 drops the file-type bits and leaves only permissions, which
        // must be owner read/write.
        struct stat st {};
        ASSERT_EQ(::stat(keychain::storePath().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(keychain::findPassword(c.service, c.key), "pa ss\tw%rd");

        // Another run still has it; a reset puts the default back; nullopt removes it.
        fnd::UserDefaults::standard().resetForTesting();
        // The password comes back after a reload, although nothing for it was written to the
        // plist.
        Preferences::reloadDefaultValues();
        EXPECT_EQ(Preferences::getString(c.key), "pa ss\tw%rd");
        Preferences::resetPreferences();
        EXPECT_EQ(Preferences::getString(c.key), "");
        Preferences::setString(c.key, std::string("x"));
        // Setting nullopt deletes the keychain item, and the getter falls back to the empty
        // default.
        Preferences::setString(c.key, std::nullopt);
        EXPECT_EQ(keychain::findPassword(c.service, c.key), std::nullopt);
        EXPECT_EQ(Preferences::getString(c.key), "");

        // A value an older settings file holds moves over on first read.
        fnd::UserDefaults::standard().setObject(c.key, std::string("legacy"));
        EXPECT_EQ(Preferences::getString(c.key), "legacy");
        auto left = fnd::UserDefaults::standard().objectForKey(c.key);
        // After that first read, the plain value must no longer be in UserDefaults; the keychain
        // holds it instead.
        EXPECT_FALSE(left && left->string() && *left->string() == "legacy");
        EXPECT_EQ(keychain::findPassword(c.service, c.key), "legacy");
        Preferences::setString(c.key, std::nullopt);
    }
}

// A settings file that cannot be read loses the start-up lock's switch, never the lock: while
// the keychain holds a start-up password, the switch is put back on and written at once.
TEST_F(PreferencesTest, DamagedSettingsKeepTheStartupLockTheKeychainHolds) {
    const std::string plist = home.str() + "/Library/Preferences/" + fnd::UserDefaults::kDomainName + ".plist";
    // Runs once with a stored start-up password and once without, so the restored switch must
    // follow the keychain and not default to on.
    for (bool password : {true, false}) {
        SCOPED_TRACE(password ? "with a start-up password" : "without one");
        Preferences::setString("startup_password", password ? std::optional<std::string>("0123ABCD") : std::nullopt);
        Preferences::setBool("ask_startup_password", password);
        Preferences::setInteger("count_application_launched", 7);
        ASSERT_TRUE(Preferences::synchronize());
        EXPECT_EQ(Preferences::settingsKeptAsideAs(), std::nullopt);

        // Thirty bytes of a property list cannot be parsed, which forces the damaged-file path on
        // the next reload.
        kvtest::writeFile(plist, kvtest::readFile(plist).substr(0, 30));  // cut short
        fnd::UserDefaults::standard().resetForTesting();
        Preferences::reloadDefaultValues();
        // A non-empty settingsKeptAsideAs() shows the unreadable file was moved aside instead of
        // overwritten.
        ASSERT_TRUE(Preferences::settingsKeptAsideAs());
        // The launch count falls back to 0, which proves the old file's values were dropped, not
        // recovered.
        EXPECT_EQ(Preferences::getInteger("count_application_launched"), 0) << "the file was not read";
        EXPECT_EQ(Preferences::getBool("ask_startup_password"), password);

        // What the next process reads: the lock, already on disk.
        fnd::UserDefaults::standard().resetForTesting();
        Preferences::reloadDefaultValues();
        // The second reload finds a readable file, so nothing is moved aside. The switch read next
        // is the one written at once during recovery.
        EXPECT_EQ(Preferences::settingsKeptAsideAs(), std::nullopt);
        EXPECT_EQ(Preferences::getBool("ask_startup_password"), password);
        EXPECT_EQ(Preferences::getString("startup_password"), password ? "0123ABCD" : "");
    }
}
