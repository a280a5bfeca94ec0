// The application package's own settings pages.
#include <gtest/gtest.h>

#include <set>

#include "core/Preferences.h"
#include "fnd/Bundle.h"
#include "fnd/Locale.h"
#include "fnd/PropertyList.h"
#include "fnd/UserDefaults.h"
#include "settings/PrefPanel.h"
#include "settings/PrefPanelReader.h"
#include "settings/PrefPanelReaderRegisterDefaults.h"
#include "settings/SettingsTestSupport.h"

using namespace korvane;

namespace {

// Points the main bundle at the source tree's resources folder and fixes the locale to US English,
// so the pages and strings tables come from the checked-in package; TearDown puts the saved bundle
// path back and clears the locale override.
class PackagePagesTest : public kvtest::HomeTest {
protected:
    void SetUp() override {
        HomeTest::SetUp();
        // Read before the path is replaced, so TearDown can restore the bundle the base fixture
        // set up.
        saved_ = fnd::Bundle::main().bundlePath();
        fnd::Bundle::setMainBundlePath((kvtest::sourceDir() / "resources").string());
        fnd::setCurrentLocaleForTesting(fnd::Locale{"en_US", "en", "US"});
    }
    void TearDown() override {
        fnd::Bundle::setMainBundlePath(saved_);
        fnd::setCurrentLocaleForTesting(std::nullopt);
    }

    // Every page reachable from the two top pages.
    static std::vector<std::string> allPages() {
        // Depth-first walk with an explicit stack. pages keeps first-visit order, and a name
        // already in it is skipped, so a child pane pointing back up the tree cannot loop. Each
        // page is read with PrefPanelReader, and the File entry of each child pane row names a
        // further page to visit.
        std::vector<std::string> pages;
        std::vector<std::string> todo{"Root", "RootSubset"};
        while (!todo.empty()) {
            std::string name = todo.back();
            todo.pop_back();
            if (std::find(pages.begin(), pages.end(), name) != pages.end()) continue;
            pages.push_back(name);
            PrefPanelReader reader(name);
            for (const auto& section : reader.settings())
                for (const auto& s : section)
                    if (s->isType(kPSChildPaneSpecifier)) todo.push_back(*s->valueForKey("File")->string());
        }
        return pages;
    }

    // Texts a page shows through its strings table: titles, footers and choice titles (the
    // segment type's "Titles" are image names).
    static std::set<std::string> shownTexts(const std::string& name) {
        std::set<std::string> out;
        // valueForKey gives the raw entry rather than the translated text, and the raw text is
        // what a strings table is keyed by.
        auto dictionary = PrefPanel::loadPage(name);
        for (const auto& s : PrefPanelReader::readSpecifiers(name, fnd::Value(*dictionary))) {
            for (const char* entry : {"Title", "Description", "PrefPanelTitle"})
                if (const fnd::Value* v = s->valueForKey(entry); v && v->string() && !v->string()->empty())
                    out.insert(*v->string());
            // Choice titles are taken from the multi-value type alone; empty or non-text values
            // are skipped only for the three single entries above.
            if (s->isType(kPSMultiValueSpecifier))
                for (const fnd::Value& t : *s->valueForKey("Titles")->array()) out.insert(*t.string());
        }
        return out;
    }

private:
    std::string saved_;
};

// Checks each reachable page against the settings store. Each page must name Root as its strings
// table. The reader must keep as many specifiers as the page has entries, so none was dropped as
// invalid. Each keyed row's key must be one of the Preferences table keys, and its DefaultValue
// must equal the store's default. When the row has Values, that default must be among them.
TEST_F(PackagePagesTest, EveryEntryIsValidAndEveryDefaultIsTheStoresOwn) {
    std::vector<std::string> pages = allPages();
    EXPECT_EQ(pages.size(), 4u) << "Root, RootSubset and the two child pages";
    const auto& tableKeys = Preferences::tableKeys();
    for (const std::string& name : pages) {
        SCOPED_TRACE(name);
        auto dictionary = PrefPanel::loadPage(name);
        ASSERT_TRUE(dictionary);
        EXPECT_EQ((*dictionary)["StringsTable"], fnd::Value("Root"));
        const fnd::Array& entries = *(*dictionary)["PreferenceSpecifiers"].array();
        PrefPanelSpecifierList specifiers = PrefPanelReader::readSpecifiers(name, fnd::Value(*dictionary));
        EXPECT_EQ(specifiers.size(), entries.size()) << "no entry of the package's pages is left out";
        for (const auto& s : specifiers) {
            if (!s->hasKey()) continue;
            const std::string key = *s->getKey();
            SCOPED_TRACE(key);
            if (key == "app_version") continue;  // stored at start-up, not in the table
            EXPECT_NE(std::find(tableKeys.begin(), tableKeys.end(), key), tableKeys.end());
            const fnd::Value def = *s->valueForKey("DefaultValue");
            EXPECT_EQ(def, Preferences::get().getDefaultValue(key)) << "phone defaults";
            if (const fnd::Value* values = s->valueForKey("Values")) {
                const fnd::Array& list = *values->array();
                EXPECT_NE(std::find(list.begin(), list.end(), def), list.end()) << "the default is one of the choices";
            }
        }
    }
}

// Root has seven sections, and footers()[4] belongs to the fifth, Default Layout. The last
// section, About, holds one row, whose value must equal the main bundle's version.
TEST_F(PackagePagesTest, RootShowsItsSectionsAndTheVersion) {
    PrefPanelReader root("Root");
    EXPECT_EQ(root.headers(), (std::vector<std::string>{"Effects Settings", "Appearance", "Control Settings",
                                                        "Display Information", "Default Layout", "More Settings",
                                                        "About"}));
    EXPECT_EQ(root.footers()[4], "These layout settings are used for default settings of all contents.");
    const auto& about = root.settings().back();
    ASSERT_EQ(about.size(), 1u);
    EXPECT_EQ(about[0]->getValue(), fnd::Value(fnd::Bundle::main().bundleVersion()));

    PrefPanelReader subset("RootSubset");
    ASSERT_FALSE(subset.settings().empty());
    // at(0) throws instead of reading past an empty first section.
    const auto& brightness = subset.settings()[0].at(0);
    EXPECT_TRUE(brightness->isType(kPSSliderSpecifier));
    EXPECT_EQ(brightness->getValue(), fnd::Value(1.0));
}

// The ja.lproj table is read straight from the source tree and parsed on its own. It must have no
// parse errors and a key for every text a reachable page shows. The locale switch then checks that
// the reader uses the table for Root's first header.
TEST_F(PackagePagesTest, JapaneseTableCoversEveryShownText) {
    const std::string table = kvtest::readFile(kvtest::sourceDir() / "resources/PrefPanel.bundle/ja.lproj/Root.strings");
    fnd::StringsTableParse parse = fnd::parseStringsTable(table);
    EXPECT_EQ(parse.errorCount, 0u) << parse.firstError;
    for (const std::string& name : allPages())
        for (const std::string& text : shownTexts(name)) EXPECT_TRUE(parse.entries.count(text)) << name << ": " << text;

    fnd::setCurrentLocaleForTesting(fnd::Locale{"ja_JP", "ja", "JP"});
    EXPECT_EQ(PrefPanelReader("Root").headers().front(), "エフェクト設定");
}

// The loader walks from Root alone, so RootSubset is not among its files. Each value it collected,
// app_version aside, must already be what UserDefaults answers for that key.
TEST_F(PackagePagesTest, RegisteringThePackagesDefaultsChangesNoAnswer) {
    // The pages' defaults agree with the store's, so even the full loader is harmless.
    PrefPanelReaderRegisterDefaults probe;
    for (const auto& [key, value] : probe.values()) {
        if (key == "app_version") continue;
        EXPECT_EQ(fnd::UserDefaults::standard().objectForKey(key), value) << key;
    }
    EXPECT_EQ(probe.files(), (std::vector<std::string>{"Root", "Bookmark", "Ads"}));
}

}  // namespace
