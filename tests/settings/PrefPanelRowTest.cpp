// The settings pages' rows (PrefPanelSpecifier): which entries each row type needs, its names,
// titles through the strings table, and its value between the store, the default and the delegate.
#include <gtest/gtest.h>

#include "core/Preferences.h"
#include "fnd/UserDefaults.h"
#include "settings/PrefPanelSpecifier.h"
#include "settings/SettingsTestSupport.h"

using namespace korvane;
using kvtest::dict;

namespace {

// Builds a row with the Root strings table unless told otherwise; passing std::nullopt gives a row
// with no table. d must hold a dictionary.
PrefPanelSpecifier specifierOf(const fnd::Value& d, std::optional<std::string> table = "Root") {
    return PrefPanelSpecifier(*d.dictionary(), std::move(table));
}

// Wraps values as an array value for the Titles and Values entries.
fnd::Value choices(std::initializer_list<fnd::Value> items) { return fnd::Value::makeArray(items); }

// Records the key, or "?" for a keyless row, and the row's value as read inside the callback. This
// lets a test see whether the value was stored before the delegate was told.
class RecordingDelegate : public PrefPanelSpecifierDelegate {
public:
    void settingsSpecifierUpdated(PrefPanelSpecifier& specifier) override {
        keys.push_back(specifier.getKey().value_or("?"));
        values.push_back(specifier.getValue().value_or(fnd::Value()));
    }
    std::vector<std::string> keys;
    std::vector<fnd::Value> values;
};

class PrefPanelSpecifierTest : public kvtest::PrefPanelPackageTest {};

TEST(PrefPanelSpecifierValidity, EachTypeNeedsItsOwnEntries) {
    const fnd::Value ab = choices({"A", "B"});
    const fnd::Value v01 = choices({0, 1});
    struct Case {
        const char* what;
        fnd::Value d;
        bool valid;
    };
    // The rules the table encodes. A group needs only its Type, and Type must be known text.
    // Multi-value and segment rows need a Key, a DefaultValue, a non-empty Title, and non-empty
    // Titles and Values arrays of equal length. A slider needs MinimumValue and MaximumValue but
    // no Title. A switch and a title-value row need a DefaultValue, the latter no Title. A text
    // field needs a Title but no default. A child pane needs File as text, and a button needs a
    // Title. A switch's Key must be non-empty text.
    const Case cases[] = {
        {"group alone", dict({{"Type", "PSGroupSpecifier"}}), true},
        {"no type", dict({{"Key", "k"}, {"DefaultValue", 1}, {"Title", "t"}}), false},
        {"type not a string", dict({{"Type", 3}, {"Title", "t"}}), false},
        {"unknown type", dict({{"Type", "PSRadioGroupSpecifier"}, {"Key", "k"}, {"DefaultValue", 1}, {"Title", "t"}}), false},
        {"multi-value complete",
         dict({{"Type", "PSMultiValueSpecifier"}, {"Key", "k"}, {"DefaultValue", 0}, {"Title", "t"}, {"Titles", ab}, {"Values", v01}}),
         true},
        {"multi-value lengths differ",
         dict({{"Type", "PSMultiValueSpecifier"}, {"Key", "k"}, {"DefaultValue", 0}, {"Title", "t"}, {"Titles", ab},
               {"Values", choices({0})}}),
         false},
        {"multi-value empty title",
         dict({{"Type", "PSMultiValueSpecifier"}, {"Key", "k"}, {"DefaultValue", 0}, {"Title", ""}, {"Titles", ab}, {"Values", v01}}),
         false},
        {"multi-value empty lists",
         dict({{"Type", "PSMultiValueSpecifier"}, {"Key", "k"}, {"DefaultValue", 0}, {"Title", "t"}, {"Titles", choices({})},
               {"Values", choices({})}}),
         false},
        {"multi-value titles not a list",
         dict({{"Type", "PSMultiValueSpecifier"}, {"Key", "k"}, {"DefaultValue", 0}, {"Title", "t"}, {"Titles", "A"}, {"Values", v01}}),
         false},
        {"multi-value no default",
         dict({{"Type", "PSMultiValueSpecifier"}, {"Key", "k"}, {"Title", "t"}, {"Titles", ab}, {"Values", v01}}), false},
        {"segment as multi-value",
         dict({{"Type", "KVSegmentSpecifier"}, {"Key", "k"}, {"DefaultValue", 0}, {"Title", "t"}, {"Titles", ab}, {"Values", v01}}),
         true},
        {"segment lengths differ",
         dict({{"Type", "KVSegmentSpecifier"}, {"Key", "k"}, {"DefaultValue", 0}, {"Title", "t"}, {"Titles", ab},
               {"Values", choices({0, 1, 2})}}),
         false},
        {"slider complete, no title needed",
         dict({{"Type", "PSSliderSpecifier"}, {"Key", "k"}, {"DefaultValue", 0.5}, {"MinimumValue", 0}, {"MaximumValue", 1}}), true},
        {"slider without maximum",
         dict({{"Type", "PSSliderSpecifier"}, {"Key", "k"}, {"DefaultValue", 0.5}, {"MinimumValue", 0}}), false},
        {"switch complete", dict({{"Type", "PSToggleSwitchSpecifier"}, {"Key", "k"}, {"DefaultValue", true}, {"Title", "t"}}), true},
        {"switch without default", dict({{"Type", "PSToggleSwitchSpecifier"}, {"Key", "k"}, {"Title", "t"}}), false},
        {"switch with empty key", dict({{"Type", "PSToggleSwitchSpecifier"}, {"Key", ""}, {"DefaultValue", true}, {"Title", "t"}}), false},
        {"switch with a number as key",
         dict({{"Type", "PSToggleSwitchSpecifier"}, {"Key", 7}, {"DefaultValue", true}, {"Title", "t"}}), false},
        {"title-value without title", dict({{"Type", "PSTitleValueSpecifier"}, {"Key", "k"}, {"DefaultValue", ""}}), true},
        {"title-value without default", dict({{"Type", "PSTitleValueSpecifier"}, {"Key", "k"}, {"Title", "t"}}), false},
        {"text field without default", dict({{"Type", "PSTextFieldSpecifier"}, {"Key", "k"}, {"Title", "t"}}), true},
        {"text field without title", dict({{"Type", "PSTextFieldSpecifier"}, {"Key", "k"}}), false},
        {"child pane", dict({{"Type", "PSChildPaneSpecifier"}, {"Title", "t"}, {"File", "Sub"}}), true},
        {"child pane without file", dict({{"Type", "PSChildPaneSpecifier"}, {"Title", "t"}}), false},
        {"child pane with a number as file", dict({{"Type", "PSChildPaneSpecifier"}, {"Title", "t"}, {"File", 2}}), false},
        {"button", dict({{"Type", "KVButtonSpecifier"}, {"Title", "t"}}), true},
        {"button without title", dict({{"Type", "KVButtonSpecifier"}, {"Key", "k"}}), false},
    };
    for (const Case& c : cases) EXPECT_EQ(specifierOf(c.d).isValid(), c.valid) << c.what;

    // A default-built row has no dictionary, so it is invalid and has no key, value or table.
    // Passing a table without a dictionary still leaves stringsTable() empty.
    PrefPanelSpecifier empty;
    EXPECT_FALSE(empty.isValid());
    EXPECT_FALSE(empty.hasKey());
    EXPECT_EQ(empty.getValue(), std::nullopt);
    EXPECT_EQ(empty.stringsTable(), std::nullopt);
    PrefPanelSpecifier nilDictionary(std::nullopt, "Root");
    EXPECT_EQ(nilDictionary.stringsTable(), std::nullopt) << "no dictionary keeps no table";
}

// The cell name joins PrefPanel, the Type and Cell, and depends on Type alone, so the bare segment
// row below has one too. valueForKey returns a pointer, which is null for a missing entry.
TEST(PrefPanelSpecifierNames, TypeKeyAndCellName) {
    PrefPanelSpecifier s = specifierOf(
        dict({{"Type", "PSToggleSwitchSpecifier"}, {"Key", "show_link"}, {"DefaultValue", true}, {"Title", "t"}, {"Extra", 5}}));
    EXPECT_EQ(s.getType(), "PSToggleSwitchSpecifier");
    EXPECT_EQ(s.getKey(), "show_link");
    EXPECT_TRUE(s.isType(kPSToggleSwitchSpecifier));
    EXPECT_FALSE(s.isType(kPSGroupSpecifier));
    EXPECT_EQ(s.cellName(), "PrefPanelPSToggleSwitchSpecifierCell");
    ASSERT_NE(s.valueForKey("Extra"), nullptr);
    EXPECT_EQ(*s.valueForKey("Extra"), fnd::Value(5));
    EXPECT_EQ(s.valueForKey("Missing"), nullptr);
    EXPECT_EQ(specifierOf(dict({{"Type", "KVSegmentSpecifier"}})).cellName(), "PrefPanelKVSegmentSpecifierCell");
}

// A PrefPanelTitle replaces both Title and Description. The text is looked up in the row's table,
// and it is returned unchanged when that table lacks it or does not exist. A row with no table
// looks in Localizable instead, and a missing or non-text title gives an empty string. Switching
// language changes what the same row objects answer, so the lookup happens on each call.
TEST_F(PrefPanelSpecifierTest, TitlesAndDescriptionsGoThroughTheFoldersStringsTable) {
    writeStrings("en", "Root", "\"Shown\" = \"Shown in English\";\n");
    writeStrings("ja", "Root", "\"Shown\" = \"表示\";\n\"Footer\" = \"脚注\";\n");
    writeStrings("en", "Localizable", "\"Untabled\" = \"From the default table\";\n");

    PrefPanelSpecifier plain = specifierOf(dict({{"Type", "PSGroupSpecifier"}, {"Title", "Shown"}, {"Description", "Footer"}}));
    EXPECT_EQ(plain.localizedTitle(), "Shown in English");
    EXPECT_EQ(plain.localizedDescription(), "Footer") << "missing entry: the text itself";

    // The panel title stands for both the title and the description.
    PrefPanelSpecifier panel = specifierOf(
        dict({{"Type", "PSGroupSpecifier"}, {"Title", "Other"}, {"Description", "Other"}, {"PrefPanelTitle", "Shown"}}));
    EXPECT_EQ(panel.localizedTitle(), "Shown in English");
    EXPECT_EQ(panel.localizedDescription(), "Shown in English");

    EXPECT_EQ(specifierOf(dict({{"Title", "Untabled"}}), std::nullopt).localizedTitle(), "From the default table");
    EXPECT_EQ(specifierOf(dict({{"Title", "Untabled"}}), "NoSuchTable").localizedTitle(), "Untabled");
    EXPECT_EQ(specifierOf(dict({{"Type", "PSGroupSpecifier"}})).localizedTitle(), "");
    EXPECT_EQ(specifierOf(dict({{"Title", 42}})).localizedTitle(), "") << "a title that is no text shows nothing";

    useLanguage("ja");
    EXPECT_EQ(plain.localizedTitle(), "表示");
    EXPECT_EQ(plain.localizedDescription(), "脚注");
}

// getValue tries the stored value first, then the store's registered default, then the page's
// DefaultValue. page_only_key has no stored value and no registered default, so it answers 1 until
// 7 is stored.
TEST_F(PrefPanelSpecifierTest, ValueComesFromTheStoreThenTheDefault) {
    PrefPanelSpecifier s = specifierOf(dict({{"Type", "PSMultiValueSpecifier"},
                                             {"Key", "page_only_key"},
                                             {"DefaultValue", 1},
                                             {"Title", "t"},
                                             {"Titles", choices({"A", "B"})},
                                             {"Values", choices({0, 1})}}));
    EXPECT_EQ(s.getValue(), fnd::Value(1));
    fnd::UserDefaults::standard().setObject("page_only_key", 7);
    EXPECT_EQ(s.getValue(), fnd::Value(7)) << "a stored value that is none of the choices still answers";

    // The settings store's registered default answers before the page's own.
    useDevice(fnd::DeviceFacts::Idiom::Pad, 1.0);
    // Worked case: the page says 2, the store's default for this key on a pad is 1, and 1 wins.
    PrefPanelSpecifier landscape = specifierOf(
        dict({{"Type", "KVSegmentSpecifier"}, {"Key", "default_layout_in_landscape"}, {"DefaultValue", 2}}));
    EXPECT_EQ(landscape.getValue(), fnd::Value(1));

    // A keyless row has no stored value to read, so its DefaultValue is the answer.
    PrefPanelSpecifier keyless = specifierOf(dict({{"Type", "PSTitleValueSpecifier"}, {"DefaultValue", "shown"}}));
    EXPECT_EQ(keyless.getValue(), fnd::Value("shown"));
}

// The value is written to UserDefaults, and Preferences reads it from the same store. The delegate
// is told only afterwards, since it records false.
TEST_F(PrefPanelSpecifierTest, SetValueStoresThenTellsTheDelegate) {
    RecordingDelegate delegate;
    PrefPanelSpecifier s = specifierOf(kvtest::toggle("show_link", true));
    s.setDelegate(&delegate);
    s.setValue(false);
    EXPECT_EQ(fnd::UserDefaults::standard().objectForKey("show_link"), fnd::Value(false));
    EXPECT_FALSE(Preferences::getBool("show_link"));
    ASSERT_EQ(delegate.keys, std::vector<std::string>{"show_link"});
    EXPECT_EQ(delegate.values[0], fnd::Value(false)) << "the delegate sees the value already stored";

    // A null value removes the stored one: the registered default answers again.
    s.setValue(fnd::Value());
    // Removing the value also tells the delegate, which makes two calls.
    EXPECT_EQ(fnd::UserDefaults::standard().objectForKey("show_link"), fnd::Value(true));
    EXPECT_EQ(delegate.keys.size(), 2u);

    // Without a key there is nowhere to store: nothing happens.
    PrefPanelSpecifier button = specifierOf(dict({{"Type", "KVButtonSpecifier"}, {"Title", "t"}}));
    // The count stays at 2, so neither a store nor a delegate call happened.
    button.setDelegate(&delegate);
    button.setValue(1);
    EXPECT_EQ(delegate.keys.size(), 2u);
}

// A secure text field's value still reads back through Preferences. After synchronize, though, the
// file at the store's storage path must not contain the text.
TEST_F(PrefPanelSpecifierTest, APasswordKeyIsKeptOutOfTheSettingsFile) {
    PrefPanelSpecifier s = specifierOf(
        dict({{"Type", "PSTextFieldSpecifier"}, {"Key", "ftp_password"}, {"Title", "Password"}, {"IsSecure", true}}));
    s.setValue("s3cret");
    EXPECT_EQ(Preferences::getString("ftp_password"), "s3cret");
    ASSERT_TRUE(Preferences::synchronize());
    std::string file = kvtest::readFile(fnd::UserDefaults::standard().storagePath());
    EXPECT_EQ(file.find("s3cret"), std::string::npos);
}

}  // namespace
