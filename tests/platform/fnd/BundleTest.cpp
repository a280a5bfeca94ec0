/*
 * Tests the bundle layer. This covers parsing .strings tables (escapes, comments, encoding chosen
 * by byte-order mark, and recovery from broken lines) and reading Info.plist. It also covers
 * resource lookup, where a copy in the preferred language's .lproj folder beats an unlocalized
 * one. Localized strings are loaded once per Bundle object. The main bundle, which L() reads, is
 * the resources folder beside the executable and can be moved for tests. Tests that pin a language
 * clear it afterwards, so later tests see the default locale.
 */
#include "fnd/Bundle.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "fnd/Locale.h"
#include "fnd/Localization.h"
#include "support/TestSupport.h"

using namespace fnd;

namespace {

// Writes the byte-order mark and then each UTF-16 code unit in the chosen byte order. For example
// u"A" little-endian gives FF FE 41 00. Surrogate pairs are already two units in the input and
// pass through as such.
std::string utf16(std::u16string_view text, bool little) {
    std::string out = little ? std::string("\xFF\xFE") : std::string("\xFE\xFF");
    for (char16_t u : text) {
        char lo = static_cast<char>(u & 0xFF), hi = static_cast<char>(u >> 8);
        out += little ? lo : hi;
        out += little ? hi : lo;
    }
    return out;
}

void pinLanguage(const char* posix) { setCurrentLocaleForTesting(Locale::fromPosixName(posix)); }

// ---------------------------------------------------------------------------------------------
// .strings files

TEST(StringsTableParsing, EntriesEscapesAndComments) {
    const std::string text =
        "/* A block comment\n   over two lines */\n"
        "// a line comment\n"
        "\"Open\" = \"開く\";\n"
        "\"Quote \\\"x\\\"\" = \"Back\\\\slash\";\n"
        "\"Lines\" = \"one\\ntwo\\tthree\";\n"
        "\"Hex\" = \"\\U00e9\\u65E5\";\n"
        "\"Pair\" = \"\\UD83D\\UDE00\";\n"
        "\"Lone\" = \"a\\UD83Db\";\n"
        "\"Octal\" = \"\\101\";\n"
        "plain_word = other.word;\n"
        "\"Same\";\n"
        "\"Spaced\"   =\n   \"value\"  ;  \"Second\" = \"on one line\";\n"
        "\"Multi\" = \"line\none\";\n"
        "\"Empty\" = \"\";\n";
    StringsTableParse p = parseStringsTable(text);
    EXPECT_EQ(p.errorCount, 0u) << p.firstError << " at " << p.firstErrorLine;
    const StringsTable expected = {
        {"Open", "開く"},
        {"Quote \"x\"", "Back\\slash"},
        {"Lines", "one\ntwo\tthree"},
        {"Hex", "é日"},
        {"Pair", "😀"},
        {"Lone", "a\xEF\xBF\xBD" "b"},
        {"Octal", "A"},
        {"plain_word", "other.word"},
        {"Same", "Same"},
        {"Spaced", "value"},
        {"Second", "on one line"},
        {"Multi", "line\none"},
        {"Empty", ""},
    };
    EXPECT_EQ(p.entries, expected);
}

TEST(StringsTableParsing, EncodingsByByteOrderMark) {
    std::u16string text = u"\"Cancel\" = \"キャンセル\";\n\"Smile\" = \"😀\";";
    const StringsTable expected = {{"Cancel", "キャンセル"}, {"Smile", "😀"}};
    // The byte-order mark alone selects UTF-16 little- or big-endian. A UTF-8 mark is skipped.
    for (bool little : {true, false}) {
        StringsTableParse p = parseStringsTable(utf16(text, little));
        EXPECT_EQ(p.errorCount, 0u);
        EXPECT_EQ(p.entries, expected) << (little ? "little-endian" : "big-endian");
    }
    StringsTableParse bom = parseStringsTable("\xEF\xBB\xBF\"a\" = \"b\";");
    EXPECT_EQ(bom.errorCount, 0u);
    EXPECT_EQ(bom.entries, (StringsTable{{"a", "b"}}));
}

TEST(StringsTableParsing, BrokenLinesAreSkippedAndTheRestKept) {
    // errors counts broken entries. firstErrorLine is 1-based and stays 0 when nothing failed.
    struct Case {
        const char* what;
        std::string text;
        StringsTable expected;
        size_t errors;
        size_t firstErrorLine;
    };
    // A broken entry is dropped and parsing goes on after it. A missing semicolon costs the entry
    // before it but is reported on the next line. An unclosed comment swallows the rest of the
    // file. Invalid UTF-8 counts as an error but keeps the entry, with U+FFFD in place of the bad
    // byte.
    const Case cases[] = {
        {"stray quote",
         "\"a\" = \"1\";\n\"broken = \"x\";\n\"b\" = \"2\";\n",
         {{"a", "1"}, {"b", "2"}}, 1, 2},
        {"unterminated quote takes only its own line",
         "\"a\" = \"1\";\n\"broken = x;\n\"b\" = \"2\";\n",
         {{"a", "1"}, {"b", "2"}}, 1, 3},
        {"missing semicolon",
         "\"a\" = \"1\"\n\"b\" = \"2\";\n",
         {{"b", "2"}}, 1, 2},
        {"missing value",
         "\"a\" = ;\n\"b\" = \"2\";\n",
         {{"b", "2"}}, 1, 1},
        {"two broken lines",
         "= \"x\";\n\"a\" = \"1\";\n\"b\" \"2\";\n\"c\" = \"3\";",
         {{"a", "1"}, {"c", "3"}}, 2, 1},
        {"unterminated comment",
         "\"a\" = \"1\";\n/* never closed\n\"b\" = \"2\";\n",
         {{"a", "1"}}, 1, 2},
        {"unterminated string at the end",
         "\"a\" = \"1\";\n\"b\" = \"2",
         {{"a", "1"}}, 1, 2},
        {"invalid UTF-8 is replaced",
         "\"a\" = \"x\xFFy\";\n",
         {{"a", "x\xEF\xBF\xBDy"}}, 1, 1},
        {"empty file", "", {}, 0, 0},
        {"only blanks", " \n\t\n", {}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StringsTableParse p = parseStringsTable(c.text);
        EXPECT_EQ(p.entries, c.expected);
        EXPECT_EQ(p.errorCount, c.errors);
        EXPECT_EQ(p.firstErrorLine, c.firstErrorLine) << p.firstError;
    }
}

// ---------------------------------------------------------------------------------------------
// Bundles

// A small bundle folder with Info.plist, English and Japanese tables and a few resources.
class BundleFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // put creates parent folders as needed, so nested .lproj and images paths can be written
        // directly.
        auto put = [this](const std::string& rel, const std::string& bytes) {
            std::filesystem::path p = dir_ / rel;
            std::filesystem::create_directories(p.parent_path());
            kvtest::writeFile(p, bytes);
        };
        put("Info.plist",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
            "<key>CFBundleIdentifier</key><string>org.example.Test</string>"
            "<key>CFBundleVersion</key><string>2.3.4</string>"
            "<key>CFBundleShortVersionString</key><string>2.3</string>"
            "<key>APID</key><integer>42</integer>"
            "</dict></plist>\n");
        put("en.lproj/Localizable.strings", "\"Colour\" = \"Color\";\n");
        put("ja.lproj/Localizable.strings", "\"Cancel\" = \"キャンセル\";\n\"Colour\" = \"色\";\n");
        // A table in UTF-16 little-endian, so lookup also goes through the byte-order-mark
        // detection.
        put("ja.lproj/Errors.strings", utf16(u"\"Not found\" = \"見つかりません\";", true));
        put("websites.xml", "<sites/>");
        put("logo.png", "root");
        put("ja.lproj/logo.png", "ja");
        put("en.lproj/help.html", "en");
        put("images/a.png", "a");
        put("images/b.png", "b");
        put("images/notes.txt", "n");
        put("ja.lproj/images/b.png", "b-ja");
        put("Settings.bundle/ja.lproj/Root.strings", "\"Name\" = \"名前\";");
        put("Settings.bundle/Root.plist", "<plist/>");
        // A file one level above the bundle, which the climb-out test must not be able to reach.
        put("../outside.png", "x");
    }
    void TearDown() override { setCurrentLocaleForTesting(std::nullopt); }

    kvtest::TempDir tmp_;
    // tmp_ is declared before dir_ and root_, so it is constructed before they read tmp_.path().
    // Reordering these members would use an unconstructed TempDir.
    std::filesystem::path dir_ = tmp_.path() / "bundle";
    std::string root_ = dir_.string();
};

TEST_F(BundleFixture, InfoDictionary) {
    Bundle b(root_);
    EXPECT_EQ(b.bundleIdentifier(), "org.example.Test");
    EXPECT_EQ(b.bundleVersion(), "2.3.4");
    EXPECT_EQ(b.shortVersionString(), "2.3");
    // An <integer> stays an integer value. The size of 4 counts every key in the file.
    EXPECT_EQ(b.objectForInfoDictionaryKey("APID"), Value(42));
    EXPECT_EQ(b.objectForInfoDictionaryKey("Missing"), std::nullopt);
    EXPECT_EQ(b.infoDictionary().size(), 4u);

    // A folder with no Info.plist, or one with a malformed plist, gives an empty dictionary and
    // empty version strings.
    Bundle empty((tmp_.path() / "nothing").string());
    EXPECT_TRUE(empty.infoDictionary().empty());
    EXPECT_EQ(empty.bundleVersion(), "");

    kvtest::writeFile(tmp_.path() / "bad" / "Info.plist", "<plist><dict><key>x</key>");
    Bundle bad((tmp_.path() / "bad").string());
    EXPECT_TRUE(bad.infoDictionary().empty());
}

TEST_F(BundleFixture, ResourceLookupPrefersThePreferredLanguage) {
    Bundle b(root_);
    pinLanguage("ja_JP");
    // With ja_JP, ja.lproj/logo.png beats the root copy. A name that already has its extension,
    // passed with an empty type, finds the same file.
    EXPECT_EQ(b.pathForResource("logo", "png"), root_ + "/ja.lproj/logo.png");
    EXPECT_EQ(b.pathForResource("logo.png", ""), root_ + "/ja.lproj/logo.png");
    EXPECT_EQ(b.pathForResource("help", "html"), root_ + "/en.lproj/help.html");  // English fallback
    EXPECT_EQ(b.pathForResource("websites", "xml"), root_ + "/websites.xml");
    // Within a subdirectory, ja.lproj/<subdir> is checked first and the plain subdirectory is used
    // when that copy is missing.
    EXPECT_EQ(b.pathForResource("b", "png", "images"), root_ + "/ja.lproj/images/b.png");
    EXPECT_EQ(b.pathForResource("a", "png", "images"), root_ + "/images/a.png");
    EXPECT_EQ(b.pathForResource("Settings", "bundle"), root_ + "/Settings.bundle");  // folders count
    EXPECT_EQ(b.pathForResource("Root", "strings", "Settings.bundle"), root_ + "/Settings.bundle/ja.lproj/Root.strings");
    EXPECT_EQ(b.pathForResource("missing", "png"), std::nullopt);
    EXPECT_EQ(b.pathForResource("", "png"), std::nullopt);

    pinLanguage("fr_FR");
    // There is no fr.lproj and no English logo, so the unlocalized root copy is returned.
    EXPECT_EQ(b.pathForResource("logo", "png"), root_ + "/logo.png");
    EXPECT_EQ(b.pathForResource("b", "png", "images"), root_ + "/images/b.png");
}

TEST_F(BundleFixture, ResourceNamesCannotClimbOut) {
    Bundle b(root_);
    ASSERT_TRUE(std::filesystem::exists(tmp_.path() / "outside.png"));
    // A resource name, type or subdirectory containing ".." that would leave the bundle gives
    // nothing, even though the target file exists. Table names are checked the same way, so the
    // lookup falls back to returning the key.
    EXPECT_EQ(b.pathForResource("../outside", "png"), std::nullopt);
    EXPECT_EQ(b.pathForResource("outside", "png", ".."), std::nullopt);
    EXPECT_EQ(b.pathForResource("outside.png", "", "images/../.."), std::nullopt);
    EXPECT_EQ(b.pathForResource("logo", "/../../outside.png"), std::nullopt);
    EXPECT_TRUE(b.pathsForResources("png", "..").empty());
    EXPECT_EQ(b.localizedString("Cancel", "../ja.lproj/Localizable"), "Cancel");
}

TEST_F(BundleFixture, ResourcesByExtension) {
    Bundle b(root_);
    pinLanguage("ja_JP");
    // One path per resource name, with a localized copy replacing the unlocalized one. Here that
    // is a.png from images and b.png from ja.lproj/images.
    EXPECT_EQ(b.pathsForResources("png", "images"),
              (std::vector<std::string>{root_ + "/images/a.png", root_ + "/ja.lproj/images/b.png"}));
    // An empty extension matches every file: a.png, b.png and notes.txt. The Japanese b.png
    // replaces its twin rather than being added.
    EXPECT_EQ(b.pathsForResources("", "images").size(), 3u);
    // Only logo.png is directly in the root, and its Japanese copy wins. Files in subfolders and
    // outside the bundle are not listed.
    EXPECT_EQ(b.pathsForResources("png"), (std::vector<std::string>{root_ + "/ja.lproj/logo.png"}));
    EXPECT_TRUE(b.pathsForResources("png", "nowhere").empty());
}

TEST_F(BundleFixture, LocalizedStrings) {
    Bundle b(root_);
    pinLanguage("ja_JP");
    EXPECT_EQ(b.localizedString("Cancel"), "キャンセル");
    EXPECT_EQ(b.localizedString("Colour"), "色");
    EXPECT_EQ(b.localizedString("Not found", "Errors"), "見つかりません");  // UTF-16 table
    // A missing key returns the key itself, or the fallback value when one is given. A missing
    // table also returns the key, and an empty key gives an empty string.
    EXPECT_EQ(b.localizedString("Untranslated"), "Untranslated");
    EXPECT_EQ(b.localizedString("Untranslated", "Fallback text", "Localizable"), "Fallback text");
    EXPECT_EQ(b.localizedString("Cancel", "Fallback text", "Localizable"), "キャンセル");
    EXPECT_EQ(b.localizedString("Cancel", "NoSuchTable"), "Cancel");
    EXPECT_EQ(b.localizedString(""), "");

    pinLanguage("de_DE");
    // There is no de.lproj, so the English table is used. A key it lacks comes back unchanged.
    EXPECT_EQ(b.localizedString("Cancel"), "Cancel");  // no German table, no English entry
    EXPECT_EQ(b.localizedString("Colour"), "Color");   // English table
}

TEST_F(BundleFixture, TablesAreLoadedOnce) {
    Bundle b(root_);
    pinLanguage("ja_JP");
    EXPECT_EQ(b.localizedString("Cancel"), "キャンセル");
    // The table is rewritten on disk after the first lookup. This Bundle keeps its loaded copy,
    // while a new Bundle reads the new text.
    kvtest::writeFile(dir_ / "ja.lproj" / "Localizable.strings", "\"Cancel\" = \"取消\";\n");
    EXPECT_EQ(b.localizedString("Cancel"), "キャンセル");
    EXPECT_EQ(Bundle(root_).localizedString("Cancel"), "取消");
}

// ---------------------------------------------------------------------------------------------
// The main bundle: the application package beside the executable.

TEST(MainBundle, IsTheResourcesFolderBesideTheExecutable) {
    std::string path = Bundle::main().bundlePath();
    EXPECT_EQ(std::filesystem::path(path).filename(), "resources");
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(path) / "Info.plist")) << path;
    // These values come from the resources folder's own Info.plist.
    EXPECT_EQ(Bundle::main().bundleIdentifier(), "com.korvane.Korvane");
    EXPECT_EQ(Bundle::main().bundleVersion(), "1.0.0");
    EXPECT_EQ(Bundle::main().shortVersionString(), "1.0");
    EXPECT_EQ(Bundle::main().objectForInfoDictionaryKey("CFBundleName"), Value("Korvane"));
}

TEST(MainBundle, LocalizesByEnglishWording) {
    // A POSIX name with an encoding suffix is accepted, and L() looks strings up in the main
    // bundle by their English wording.
    setCurrentLocaleForTesting(Locale::fromPosixName("ja_JP.UTF-8"));
    EXPECT_EQ(L("Cancel"), "キャンセル");
    EXPECT_EQ(L("No such text"), "No such text");
    setCurrentLocaleForTesting(Locale::fromPosixName("en_US.UTF-8"));
    EXPECT_EQ(L("Cancel"), "Cancel");
    setCurrentLocaleForTesting(std::nullopt);
}

TEST(MainBundle, CanBeMovedForTests) {
    std::string original = Bundle::main().bundlePath();
    kvtest::TempDir tmp;
    kvtest::writeFile(tmp / "en.lproj" / "Localizable.strings", "\"Cancel\" = \"Abort\";");
    setCurrentLocaleForTesting(Locale::fromPosixName("en_US"));
    // The temporary bundle has only an English table and no Info.plist. L() follows the move, and
    // moving back restores both strings and info.
    Bundle::setMainBundlePath(tmp.str());
    EXPECT_EQ(Bundle::main().bundlePath(), tmp.str());
    EXPECT_EQ(L("Cancel"), "Abort");
    EXPECT_TRUE(Bundle::main().infoDictionary().empty());
    Bundle::setMainBundlePath(original);
    EXPECT_EQ(L("Cancel"), "Cancel");
    EXPECT_EQ(Bundle::main().bundleIdentifier(), "com.korvane.Korvane");
    setCurrentLocaleForTesting(std::nullopt);
}

}  // namespace
