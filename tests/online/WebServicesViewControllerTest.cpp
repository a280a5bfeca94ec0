/*
 * Tests the web-services site list: parsing an XML site file into dictionaries of attributes plus
 * a per-locale "localizelist", choosing between the downloaded copy under the home folder and the
 * bundled fallback, picking a site's entry for the current locale, filtering enabled sites by
 * preference, requesting a download, and drawing the list screen. parseWebsitesList installs its
 * result as the current list, which getWebsites then returns. A usable list stays in force until
 * resetWebsitesForTesting. The fixture resets that list and points the main bundle at a temporary
 * folder before each test, then restores both, so each test writes its own files before the first
 * getWebsites call.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "XmlModel/XmlDocument.h"
#include "XmlModel/XmlElement.h"
#include "core/CoreTestSupport.h"
#include "dialogs/DialogTestSupport.h"
#include "fnd/Bundle.h"
#include "fnd/Locale.h"
#include "online/WebServicesViewController.h"
#include "ui/TableView.h"
#include "ui/ViewController.h"

using namespace korvane;
using WS = WebServicesViewController;

namespace {

// A site file with one site per entry: id and the locale keys it has.
std::string siteFile(const std::vector<std::pair<std::string, std::vector<std::string>>>& sites) {
    std::string xml = "<websites>";
    for (const auto& [id, locales] : sites) {
        xml += "<website id='" + id + "'>";
        for (const auto& l : locales) xml += "<localize id='" + l + "'><name>" + id + "-" + l + "</name><url>https://" + id + "/" + l + "</url></localize>";
        xml += "</website>";
    }
    return xml + "</websites>";
}

// Keeps list order and puts "?" where a site's id gives no string, so a wrong site shows up in the
// failure message instead of failing the lookup.
std::vector<std::string> ids(const fnd::Array& sites) {
    std::vector<std::string> out;
    for (const auto& s : sites) out.push_back(s["id"].toString().value_or("?"));
    return out;
}

// Relies on HomeTest's temporary home folder, which is where getWebsitesFilePath places the
// downloaded copy.
class WebServicesTest : public kvtest::HomeTest {
protected:
    void SetUp() override {
        HomeTest::SetUp();
        // Clears any list a previous test left cached before the locale and bundle change, so the
        // first getWebsites call here reads this test's files.
        WS::resetWebsitesForTesting();
        setLocale("en_US");
        // The previous main bundle path is saved so TearDown can put it back. Pointing the main
        // bundle at the temporary folder makes writeFallback's bundle/websites.xml the fallback
        // copy.
        previousBundle_ = fnd::Bundle::main().bundlePath();
        fnd::Bundle::setMainBundlePath(bundle.str());
    }
    void TearDown() override {
        fnd::Bundle::setMainBundlePath(previousBundle_);
        fnd::setCurrentLocaleForTesting(std::nullopt);
        // Drops an injected downloader so a lambda that captures a finished test's locals by
        // reference is never called later.
        WS::setWebsitesListDownloader(nullptr);
        WS::resetWebsitesForTesting();
    }
    void setLocale(const char* name) { fnd::setCurrentLocaleForTesting(fnd::Locale::fromPosixName(name)); }
    void writeDownloaded(const std::string& xml) { kvtest::writeFile(WS::getWebsitesFilePath(), xml); }
    void writeFallback(const std::string& xml) { kvtest::writeFile(bundle / "websites.xml", xml); }
    // Turns the chosen entry into its name, or nullopt when no entry matches, so a locale case
    // compares a single value.
    std::optional<std::string> nameFor(const fnd::Dictionary& site) {
        const auto entry = WS::getWebsiteForCurrentLocale(site);
        if (!entry) return std::nullopt;
        return fnd::Value(*entry)["name"].toString();
    }

    kvtest::TempDir bundle;

private:
    std::string previousBundle_;
};

TEST_F(WebServicesTest, SitesAreReadFromTheRootsWebsiteChildren) {
    // The root element's name is not checked. Element names match in any letter case, and text and
    // comment nodes are skipped. Attributes are copied as strings. A localize without an id is
    // dropped, and so are unknown children such as <extra>.
    kvtest::writeFile(home / "list.xml",
                      "<Root>text<!-- c --><WEBSITE id='a' category='c1' lock='1'>"
                      "  <localize id='en'><name>Old</name><name>A</name><url>https://a/</url><extra>x</extra></localize>"
                      "  <localize><name>no key</name></localize>"
                      "  <LOCALIZE id='ja'><NAME>A ja</NAME></LOCALIZE>"
                      "  <localize id='ja'><name>A ja 2</name></localize>"
                      "</WEBSITE>"
                      "<other><website id='nested'/></other>"
                      "<WebSite/>"
                      "<website id='amp'><localize id='en'><name>Fish &amp; Chips</name><url/></localize></website>"
                      "</Root>");
    ASSERT_TRUE(WS::parseWebsitesList((home / "list.xml").string()));
    const auto sites = WS::getWebsites();
    ASSERT_TRUE(sites);
    // Three sites: "a", the bare <WebSite/> and "amp". The website inside <other> is not a direct
    // child of the root, so it is left out.
    ASSERT_EQ(sites->size(), 3u);
    const fnd::Value& a = (*sites)[0];
    EXPECT_EQ(a["id"], fnd::Value("a"));
    EXPECT_EQ(a["category"], fnd::Value("c1"));
    EXPECT_EQ(a["lock"], fnd::Value("1"));
    const fnd::Value expectedList(fnd::Dictionary{
        {"en", fnd::Dictionary{{"name", "A"}, {"url", "https://a/"}}},
        {"ja", fnd::Dictionary{{"name", "A ja 2"}}},
    });
    // The second <name> replaced "Old". The ja entry comes from the later localize with that id,
    // even though the earlier one was spelled in upper case.
    EXPECT_EQ(a["localizelist"], expectedList);
    EXPECT_EQ((*sites)[1], fnd::Value(fnd::Dictionary{}));  // a bare website is still a site
    // The entity is decoded, and an empty <url/> still yields an empty string rather than no key.
    EXPECT_EQ((*sites)[2]["localizelist"]["en"], fnd::Value(fnd::Dictionary{{"name", "Fish & Chips"}, {"url", ""}}));
}

TEST_F(WebServicesTest, UnusableFilesAreRefused) {
    kvtest::writeFile(home / "empty.xml", "<websites/>");
    kvtest::writeFile(home / "others.xml", "<websites><site id='a'/><other><website/></other></websites>");
    kvtest::writeFile(home / "broken.xml", "<websites><website id='a'>");
    kvtest::writeFile(home / "text.xml", "not xml at all");
    // The padding alone is kMaxFileLength bytes, so the file is over the limit. It is refused for
    // its size even though it holds a well-formed site.
    kvtest::writeFile(home / "huge.xml", "<websites><website id='a'/>" + std::string(WS::kMaxFileLength, ' ') + "</websites>");
    std::filesystem::create_directories(home / "folder.xml");
    // Refused in turn: a root with no website children, websites only under other names or nested,
    // unclosed XML, non-XML text, the oversized file, a directory and a missing file. A call with
    // no path at all is refused as well.
    for (const char* name : {"empty.xml", "others.xml", "broken.xml", "text.xml", "huge.xml", "folder.xml", "missing.xml"}) {
        EXPECT_FALSE(WS::parseWebsitesList((home / name).string())) << name;
    }
    EXPECT_FALSE(WS::parseWebsitesList(std::nullopt));
}

TEST_F(WebServicesTest, TheDownloadedCopyWinsWhenUsable) {
    writeFallback(siteFile({{"fallback", {"en"}}}));
    writeDownloaded(siteFile({{"downloaded", {"en"}}}));
    ASSERT_TRUE(WS::getWebsites());
    EXPECT_EQ(ids(*WS::getWebsites()), std::vector<std::string>{"downloaded"});

    // The list read first stays in force for the run, whatever is downloaded meanwhile.
    writeDownloaded(siteFile({{"newer", {"en"}}}));
    // The file changed on disk, but the cached list is returned unchanged.
    EXPECT_EQ(ids(*WS::getWebsites()), std::vector<std::string>{"downloaded"});
    WS::resetWebsitesForTesting();
    // After the reset, the next call reads the files again and now takes the newer download.
    EXPECT_EQ(ids(*WS::getWebsites()), std::vector<std::string>{"newer"});
}

TEST_F(WebServicesTest, AnUnusableDownloadFallsBackToThePackageCopy) {
    writeFallback(siteFile({{"fallback", {"en"}}}));
    // Bad downloads tried: a root with no sites, truncated HTML, and an empty file. Each one is
    // preceded by a reset so the choice between the copies is made again.
    for (const std::string& bad : {std::string("<websites></websites>"), std::string("<html>oops"), std::string()}) {
        SCOPED_TRACE(bad);
        WS::resetWebsitesForTesting();
        writeDownloaded(bad);
        ASSERT_TRUE(WS::getWebsites());
        EXPECT_EQ(ids(*WS::getWebsites()), std::vector<std::string>{"fallback"});
        EXPECT_TRUE(std::filesystem::exists(WS::getWebsitesFilePath()));  // left for the next download
    }
}

TEST_F(WebServicesTest, WithoutAnyUsableCopyEachUseTriesAgain) {
    // With neither copy present, nothing is cached. The fallback written afterwards is therefore
    // picked up by the very next call.
    EXPECT_FALSE(WS::getWebsites());
    EXPECT_TRUE(WS::getEnabledWebsites().empty());
    writeFallback(siteFile({{"late", {"en"}}}));
    ASSERT_TRUE(WS::getWebsites());
    EXPECT_EQ(ids(*WS::getWebsites()), std::vector<std::string>{"late"});
}

TEST_F(WebServicesTest, EntriesFollowTheLocaleThenTheLanguageThenEnglish) {
    const fnd::Dictionary enJa{{"localizelist", fnd::Dictionary{{"en", fnd::Dictionary{{"name", "en"}}},
                                                                  {"ja", fnd::Dictionary{{"name", "ja"}}}}}};
    const fnd::Dictionary frOnly{{"localizelist", fnd::Dictionary{{"fr", fnd::Dictionary{{"name", "fr"}}}}}};
    const fnd::Dictionary portuguese{{"localizelist", fnd::Dictionary{{"pt", fnd::Dictionary{{"name", "pt"}}},
                                                                        {"pt_BR", fnd::Dictionary{{"name", "pt_BR"}}}}}};
    struct Case {
        const char* locale;
        const fnd::Dictionary& site;
        std::optional<std::string> name;
    };
    // The lookup order is the full locale key, then its language, then "en". Traces: ja_US finds
    // "ja"; de_DE tries de_DE, de, en and gets "en"; pt_PT falls to "pt". en_US with only "fr",
    // and en_GB with only pt keys, find nothing, because other languages are never used.
    const Case cases[] = {
        {"ja_JP", enJa, "ja"},      {"ja_US", enJa, "ja"},          {"en_US", enJa, "en"},
        {"de_DE", enJa, "en"},      {"en_US", frOnly, std::nullopt}, {"fr_CA", frOnly, "fr"},
        {"pt_BR", portuguese, "pt_BR"}, {"pt_PT", portuguese, "pt"}, {"en_GB", portuguese, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        setLocale(c.locale);
        EXPECT_EQ(nameFor(c.site), c.name);
    }
    // A site with no localizelist, or one whose localizelist is not a dictionary, gives no entry.
    EXPECT_EQ(nameFor(fnd::Dictionary{{"id", "x"}}), std::nullopt);
    EXPECT_EQ(nameFor(fnd::Dictionary{{"localizelist", "not a table"}}), std::nullopt);
}

TEST_F(WebServicesTest, EnabledSitesHaveAnEntryHereAndAreNotSwitchedOff) {
    // A site is enabled when it has an entry for the current locale and its "website_<id>"
    // preference is not false. An unset preference counts as on, and results keep file order.
    // en_US gives on and yes (off is switched off, french and japanese have no en entry).
    writeFallback(siteFile({{"on", {"en"}}, {"off", {"en"}}, {"yes", {"en"}}, {"french", {"fr"}}, {"japanese", {"ja"}}}));
    Preferences::setBool("website_off", false);
    Preferences::setBool("website_yes", true);
    EXPECT_EQ(ids(WS::getEnabledWebsites()), (std::vector<std::string>{"on", "yes"}));
    setLocale("fr_FR");
    EXPECT_EQ(ids(WS::getEnabledWebsites()), (std::vector<std::string>{"on", "yes", "french"}));
    // ja_JP then drops "on" and adds "japanese".
    Preferences::setBool("website_on", false);
    setLocale("ja_JP");
    EXPECT_EQ(ids(WS::getEnabledWebsites()), (std::vector<std::string>{"yes", "japanese"}));
    EXPECT_EQ(WS::websiteSettingKey(fnd::Dictionary{{"id", "abc"}}), "website_abc");
    // A site with no id still gets a key, with "(null)" in the id's place.
    EXPECT_EQ(WS::websiteSettingKey(fnd::Dictionary{}), "website_(null)");
}

TEST_F(WebServicesTest, RequestingTheListFetchesIntoTheDownloadedCopysPlace) {
    std::vector<std::pair<std::string, std::string>> calls;
    // The injected downloader is given the source URL and the destination path, and the test only
    // records them.
    WS::setWebsitesListDownloader([&](const std::string& url, const std::string& path) { calls.emplace_back(url, path); });
    WS::requestWebsitesList();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].first.ends_with("/data/websites.xml"));
    // The destination is the same path getWebsitesFilePath returns, so the next read picks up what
    // was fetched.
    EXPECT_EQ(calls[0].second, home.str() + "/Library/Korvane/System/websites.xml");
    // The built-in fetch leaves no file of its own.
    WS::setWebsitesListDownloader(nullptr);
    WS::requestWebsitesList();
    EXPECT_FALSE(std::filesystem::exists(WS::getWebsitesFilePath()));
}

TEST_F(WebServicesTest, ThePackageCopyIsAUsableList) {
    // Uses the real resources folder from the source tree, so this checks the list that actually
    // ships.
    fnd::Bundle::setMainBundlePath((kvtest::sourceDir() / "resources").string());
    const auto path = WS::getFallbackWebsitesFilePath();
    ASSERT_TRUE(path);
    ASSERT_TRUE(WS::parseWebsitesList(*path));
    const auto sites = WS::getWebsites();
    ASSERT_TRUE(sites);
    for (const char* locale : {"en_US", "ja_JP"}) {
        setLocale(locale);
        const auto enabled = WS::getEnabledWebsites();
        // For each locale at least three sites are enabled, and each has an https URL and a
        // non-empty name.
        EXPECT_GE(enabled.size(), 3u) << locale;
        for (const auto& site : enabled) {
            const auto entry = WS::getWebsiteForCurrentLocale(*site.dictionary());
            ASSERT_TRUE(entry);
            EXPECT_TRUE(fnd::Value(*entry)["url"].toString().value_or("").starts_with("https://"));
            EXPECT_FALSE(fnd::Value(*entry)["name"].toString().value_or("").empty());
        }
    }
}

// The list's rows on each device: the separator runs under the whole row, and a chosen row is
// blue across its width (the name's label lets both show through).
TEST_F(WebServicesTest, RowSeparatorsAndTheSelectionSpanTheRow) {
    // No addresses: the rows' icons fetch nothing.
    writeDownloaded("<websites><website id='a'><localize id='en'><name>One</name></localize></website>"
                    "<website id='b'><localize id='en'><name>Two</name></localize></website></websites>");
    // Runs once per device kind, because phone and tablet lay out the rows differently.
    for (auto device : {host::DeviceKind::Phone, host::DeviceKind::Tablet}) {
        SCOPED_TRACE(device == host::DeviceKind::Phone ? "phone" : "tablet");
        host::HeadlessOptions o;
        o.device = device;
        dialogtest::AppScreen screen(o);
        auto presenter = std::make_shared<ui::ViewController>();
        screen.window->setRootViewController(presenter.get());
        // The list is presented modally over a plain root controller. The host clock is then
        // advanced so the presentation has settled before pixels are read.
        auto list = std::make_shared<WS>(nullptr);
        list->presentFromController(*presenter);
        screen.host.advance(0.6);
        ui::TableView& table = list->tableView();
        ASSERT_EQ(table.numberOfRowsInSection(0), 2);
        // The row's rectangle is converted out of the table's coordinates, since frame pixels are
        // read in window coordinates.
        const gfx::Rect row = table.convertRectTo(table.rectForRowAtIndexPath(ui::IndexPath::forRow(0, 0)), nullptr);
        // Samples the row's middle and a point 40 from its right edge, half a point above its
        // bottom. The separator must reach both, not stop at a label inset.
        for (double x : {row.minX() + row.size.width * 0.5, row.maxX() - 40}) {
            const std::uint32_t line = dialogtest::Frame(screen.host).at(gfx::Point(x, row.maxY() - 0.5));
            EXPECT_TRUE(uitest::near(line, 224, 224, 224, 12)) << "no separator at x " << x << ": " << std::hex << line;
        }
        table.selectRowAtIndexPath(ui::IndexPath::forRow(0, 0), false, ui::TableViewScrollPosition::None);
        screen.host.advance(0.1);
        // After selection, points 60 from the left, in the middle and 40 from the right, each 4
        // below the row's top, must all be within tolerance of the selection colour.
        for (double x : {row.minX() + 60, row.minX() + row.size.width * 0.5, row.maxX() - 40}) {
            const std::uint32_t fill = dialogtest::Frame(screen.host).at(gfx::Point(x, row.minY() + 4));
            EXPECT_TRUE(uitest::near(fill, 5, 117, 232, 16)) << "not blue at x " << x << ": " << std::hex << fill;
        }
        // The list is dismissed and the root controller detached. presenter is destroyed at the
        // end of each pass, and the window must not keep pointing at it.
        presenter->dismissModalViewController(false);
        screen.host.advance(0.6);
        screen.window->setRootViewController(nullptr);
    }
}

}  // namespace
