/*
 * Tests PrefPanelReader, which splits a page's property list into sections with headers, footers
 * and rows. It also tests PrefPanelReaderRegisterDefaults, which follows child panes from Root,
 * collects each row's DefaultValue and registers the values with UserDefaults. The
 * PrefPanelPackageTest fixture supplies folder(), writePage, writeStrings and useLanguage. Each
 * test writes its pages first and only then builds a reader or loader, which reads them on
 * construction. rowNames flattens a reader's sections so a whole layout can be compared in one
 * expectation.
 */
#include <gtest/gtest.h>

#include "fnd/Log.h"
#include "fnd/UserDefaults.h"
#include "settings/PrefPanel.h"
#include "settings/PrefPanelReader.h"
#include "settings/PrefPanelReaderRegisterDefaults.h"
#include "settings/SettingsTestSupport.h"

using namespace korvane;
using kvtest::childPane;
using kvtest::dict;
using kvtest::group;
using kvtest::page;
using kvtest::toggle;

namespace {

// Each section's row keys (or titles for keyless rows).
std::vector<std::vector<std::string>> rowNames(const PrefPanelReader& r) {
    // A keyless row falls back to its translated title. Each section gives one inner list even
    // when it has no rows, so an empty section shows as {}.
    std::vector<std::vector<std::string>> out;
    for (const auto& section : r.settings()) {
        out.emplace_back();
        for (const auto& s : section) out.back().push_back(s->getKey().value_or(s->localizedTitle()));
    }
    return out;
}

class PrefPanelReaderTest : public kvtest::PrefPanelPackageTest {};

// Trace: early and also_early come before any group, so they open a section with an empty header
// and footer, and no_default is dropped. The Both group uses its PrefPanelTitle for header and
// footer and ignores Title. That group has no rows because the Empty group starts right after it,
// so b lands under Empty.
TEST_F(PrefPanelReaderTest, GroupsOpenSectionsAndRowsBeforeTheFirstGroupGetAnUnnamedOne) {
    writeStrings("en", "Root", "\"General\" = \"General Settings\";\n");
    writePage("Root", page({
                          toggle("early", true),
                          dict({{"Type", "PSTitleValueSpecifier"}, {"Key", "also_early"}, {"DefaultValue", ""}}),
                          dict({{"Type", "PSGroupSpecifier"}, {"Title", "General"}, {"Description", "Below"}}),
                          toggle("a", false),
                          toggle("no_default", fnd::Value()),  // nulls are not written: no default, dropped
                          dict({{"Type", "PSGroupSpecifier"}, {"PrefPanelTitle", "Both"}, {"Title", "Ignored"}}),
                          group("Empty"),
                          toggle("b", true),
                      }));
    PrefPanelReader r("Root");
    EXPECT_EQ(r.file(), "Root");
    EXPECT_EQ(r.headers(), (std::vector<std::string>{"", "General Settings", "Both", "Empty"}));
    // General is translated through the Root table, but Below has no entry and stays as written. A
    // group without a Description gives an empty footer.
    EXPECT_EQ(r.footers(), (std::vector<std::string>{"", "Below", "Both", ""}));
    EXPECT_EQ(rowNames(r), (std::vector<std::vector<std::string>>{{"early", "also_early"}, {"a"}, {}, {"b"}}));
    for (const auto& section : r.settings())
        for (const auto& s : section) EXPECT_EQ(s->stringsTable(), "Root");
}

TEST_F(PrefPanelReaderTest, MalformedPagesGiveWhatCanBeRead) {
    kvtest::writeFile(folder() / "Garbage.plist", "<?xml version=\"1.0\"?><plist><dict><key>x</key>");
    kvtest::writeFile(folder() / "Binaryish.plist", std::string("bplist00\xff\xff\x00\x01", 12));
    writePage("ArrayRoot", fnd::Value::makeArray({group("x")}));
    writePage("NoList", dict({{"StringsTable", "Root"}}));
    writePage("ListNotArray", dict({{"PreferenceSpecifiers", "text"}}));
    // Each case gives three empty lists with no section made: a missing file, a broken or
    // unreadable list, an array at the root, and a PreferenceSpecifiers that is missing or not an
    // array. So do an empty name and names that leave the folder.
    for (const char* name : {"Missing", "Garbage", "Binaryish", "ArrayRoot", "NoList", "ListNotArray", "", "../Root",
                             "/etc/passwd"}) {
        PrefPanelReader r(name);
        EXPECT_TRUE(r.headers().empty()) << name;
        EXPECT_TRUE(r.settings().empty()) << name;
        EXPECT_TRUE(r.footers().empty()) << name;
    }

    // Entries of the wrong kind are skipped, the rest stays; a table name that is no text
    // leaves the texts as they are.
    fnd::Value p = page({fnd::Value(3), group("G"), fnd::Value("row"), toggle("kept", true),
                         fnd::Value::makeArray({toggle("nested", true)})});
    p["StringsTable"] = 12;
    writePage("Partial", p);
    PrefPanelReader partial("Partial");
    // No unnamed section appears, because nothing valid comes before G: the number, the bare
    // string and the nested array are skipped.
    EXPECT_EQ(partial.headers(), std::vector<std::string>{"G"});
    EXPECT_EQ(rowNames(partial), (std::vector<std::vector<std::string>>{{"kept"}}));
    EXPECT_EQ(partial.settings()[0][0]->stringsTable(), std::nullopt);
}

// A binary list reads like an XML one. A page in a language folder is used only while that
// language is current; otherwise the unlocalized page answers.
TEST_F(PrefPanelReaderTest, PagesMayBeBinaryAndLocalizedPerLanguage) {
    ASSERT_TRUE(fnd::writePropertyListFile((folder() / "Bin.plist").string(), page({group("Binary")}),
                                           fnd::PlistFormat::Binary));
    EXPECT_EQ(PrefPanelReader("Bin").headers(), std::vector<std::string>{"Binary"});

    std::filesystem::create_directories(folder() / "ja.lproj");
    writePage("Local", page({group("Everywhere")}));
    ASSERT_TRUE(fnd::writePropertyListFile((folder() / "ja.lproj" / "Local.plist").string(), page({group("Japan")}),
                                           fnd::PlistFormat::XML));
    EXPECT_EQ(PrefPanelReader("Local").headers(), std::vector<std::string>{"Everywhere"});
    useLanguage("ja");
    EXPECT_EQ(PrefPanelReader("Local").headers(), std::vector<std::string>{"Japan"});
}

// With the folder gone there is no bundle, and translation returns the text itself. The loader
// still records Root as a file it tried but collects no values.
TEST_F(PrefPanelReaderTest, NoFolderInThePackageReadsNothing) {
    std::filesystem::remove_all(folder());
    EXPECT_EQ(PrefPanel::bundle(), nullptr);
    EXPECT_TRUE(PrefPanelReader("Root").settings().empty());
    EXPECT_EQ(PrefPanel::localizedString("Text", std::string("Root")), "Text");
    PrefPanelReaderRegisterDefaults loader;
    EXPECT_EQ(loader.files(), std::vector<std::string>{"Root"});
    EXPECT_TRUE(loader.values().empty());
}

// Trace: Root sets k=1, and then A sets k=2 and m=2. A skips Back, since Root is already read, and
// reads C, which skips Up and sets c_only. Back in Root, m=1 is set and Self is skipped. B sets
// b_only, and Missing is recorded but adds nothing. no_default has no DefaultValue, so nothing is
// registered for it.
TEST_F(PrefPanelReaderTest, DefaultsLoaderWalksTheTreeDepthFirstOncePerPage) {
    writePage("Root", page({
                          toggle("k", 1),
                          childPane("First", "A"),
                          toggle("m", 1),
                          childPane("Self", "Root"),
                          childPane("Second", "B"),
                          childPane("Nowhere", "Missing"),
                          dict({{"Type", "PSTextFieldSpecifier"}, {"Key", "no_default"}, {"Title", "t"}}),
                      }));
    // A overrides k (it is read after Root's k); m is set again by Root after A.
    writePage("A", page({toggle("k", 2), toggle("m", 2), childPane("Back", "Root"), childPane("Deeper", "C")}));
    writePage("B", page({toggle("b_only", "on")}));
    writePage("C", page({childPane("Up", "A"), toggle("c_only", 3.5)}));

    PrefPanelReaderRegisterDefaults loader;
    EXPECT_EQ(loader.files(), (std::vector<std::string>{"Root", "A", "C", "B", "Missing"}));
    EXPECT_EQ(loader.values(),
              (fnd::Dictionary{{"b_only", "on"}, {"c_only", 3.5}, {"k", 2}, {"m", 1}}));
    // Registered: they answer while nothing is stored.
    EXPECT_EQ(fnd::UserDefaults::standard().objectForKey("c_only"), fnd::Value(3.5));
    EXPECT_EQ(fnd::UserDefaults::standard().objectForKey("no_default"), std::nullopt);

    // A page already read is skipped when asked again.
    loader.setValues({});
    // setValues({}) clears only the collected values. The record of pages already read is kept,
    // which is why B adds nothing.
    loader.loadFile("B");
    EXPECT_TRUE(loader.values().empty());
}

TEST_F(PrefPanelReaderTest, DefaultsLoaderStopsAtAChainTooDeep) {
    // Root links to P1 and each Pn to Pn+1, running five pages past the limit, and each Pn holds
    // one key. Exactly kMaxPageDepth keys are collected, key1 among them, so the walk keeps the
    // near end of the chain and drops the far end.
    const int pages = PrefPanelReaderRegisterDefaults::kMaxPageDepth + 5;
    writePage("Root", page({childPane("Next", "P1")}));
    for (int i = 1; i <= pages; ++i) {
        const std::string key = fnd::format("key%d", i), next = fnd::format("P%d", i + 1);
        writePage(fnd::format("P%d", i), page({toggle(key.c_str(), i), childPane("Next", next.c_str())}));
    }
    PrefPanelReaderRegisterDefaults loader;
    EXPECT_EQ(loader.values().size(), static_cast<size_t>(PrefPanelReaderRegisterDefaults::kMaxPageDepth));
    EXPECT_TRUE(loader.values().count("key1"));
}

// Only the page knows only_in_page, yet it stays unanswered. show_link answers true although the
// page's default is false, so the store's own defaults stay in charge after registerDefaults.
TEST_F(PrefPanelReaderTest, RegisterDefaultsLeavesTheStoreAlone) {
    writePage("Root", page({toggle("only_in_page", true), toggle("show_link", false)}));
    PrefPanel::registerDefaults();
    EXPECT_EQ(fnd::UserDefaults::standard().objectForKey("only_in_page"), std::nullopt);
    EXPECT_EQ(fnd::UserDefaults::standard().objectForKey("show_link"), fnd::Value(true));
}

}  // namespace
