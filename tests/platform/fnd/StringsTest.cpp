/*
 * Checks the fnd string helpers with table-driven gtest cases covering paths, case mapping and
 * caseless comparison, locale-dependent collation, Unicode normalisation and UTF-8/UTF-16
 * handling, trimming and splitting, percent escaping, and conversion between text encodings. Most
 * tests loop over a const array of Case rows, call the function under test and compare against the
 * expected column, naming the failing input with SCOPED_TRACE or a streamed message. Two local
 * helpers build raw byte strings and print them as hex, so encoding mismatches show as readable
 * byte pairs. Tests whose results depend on the locale hold a LocaleGuard for their whole scope.
 */
#include "fnd/Strings.h"

#include <gtest/gtest.h>

#include "fnd/Locale.h"

using namespace fnd;

namespace {

// Renders each byte as two uppercase hex digits separated by single spaces, e.g. bytes {0x0A,
// 0xFF} give "0A FF" and an empty view gives "". Iterating as unsigned char keeps bytes at or
// above 0x80 from going negative before the shift.
std::string hex(std::string_view bytes) {
    static const char* d = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        // The separator goes before every byte except the first, so the output never ends in a
        // space.
        if (!out.empty()) out += ' ';
        // High nibble first, then low nibble, each used as an index into the digit table.
        out += d[c >> 4];
        out += d[c & 0xF];
    }
    return out;
}

// Builds a string from integer byte values, each narrowed to char, so high bytes need no escape
// sequences and embedded zeros are kept, where a char literal would stop at the first NUL.
std::string bytes(std::initializer_list<int> b) {
    std::string out;
    for (int v : b) out += static_cast<char>(v);
    return out;
}

// Pins the locale for the collation tests and puts the environment's back afterwards.
class LocaleGuard {
public:
    // Every locale-aware call made while the guard lives sees the locale parsed from this POSIX
    // name.
    explicit LocaleGuard(std::string_view posix) { setCurrentLocaleForTesting(Locale::fromPosixName(posix)); }
    // Passing nullopt drops the override, so later tests see the environment's locale again, even
    // if an ASSERT left the test early.
    ~LocaleGuard() { setCurrentLocaleForTesting(std::nullopt); }
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Paths

TEST(StringsPaths, SingleArgumentOperations) {
    // One input path and the expected result of each of the four single-argument functions.
    struct Case {
        const char* path;
        const char* last;
        const char* ext;
        const char* noExt;
        const char* parent;
    };
    // Trailing slashes are ignored ("/a/b/" ends in "b"), the root stays "/", a leading dot is not
    // an extension separator, a trailing dot gives an empty extension, and a dot in a parent
    // directory never counts.
    const Case cases[] = {
        {"/a/b/c.txt", "c.txt", "txt", "/a/b/c", "/a/b"},
        {"/a/b/", "b", "", "/a/b", "/a"},
        {"/a", "a", "", "/a", "/"},
        {"/", "/", "", "/", "/"},
        {"", "", "", "", ""},
        {"name", "name", "", "name", ""},
        {"a.tar.gz", "a.tar.gz", "gz", "a.tar", ""},
        {".hidden", ".hidden", "", ".hidden", ""},
        {"/x/.hidden", ".hidden", "", "/x/.hidden", "/x"},
        {"/a.b/c", "c", "", "/a.b/c", "/a.b"},
        {"file.", "file.", "", "file.", ""},
        {"/Docs/Comic.CBZ/", "Comic.CBZ", "CBZ", "/Docs/Comic", "/Docs"},
        {"//a//b//", "b", "", "//a//b", "//a"},
        {"a/b", "b", "", "a/b", "a"},
        {"/日本/漫画.pdf", "漫画.pdf", "pdf", "/日本/漫画", "/日本"},
    };
    // Every path goes through all four functions, so one row records that path's whole
    // decomposition.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(lastPathComponent(c.path), c.last);
        EXPECT_EQ(pathExtension(c.path), c.ext);
        EXPECT_EQ(deletingPathExtension(c.path), c.noExt);
        EXPECT_EQ(deletingLastPathComponent(c.path), c.parent);
    }
}

TEST(StringsPaths, Appending) {
    struct Case {
        const char* base;
        const char* comp;
        const char* expected;
    };
    // Exactly one slash joins base and component. Slashes at the base's end and at either end of
    // the component collapse, and an empty component returns the base without its trailing slash.
    const Case components[] = {
        {"/a", "b", "/a/b"},     {"/a/", "b", "/a/b"},   {"", "b", "b"},       {"/", "b", "/b"},
        {"/a", "/b/", "/a/b"},   {"/a", "", "/a"},       {"/a/", "", "/a"},    {"a", "b/c", "a/b/c"},
        {"/", "", "/"},
    };
    for (const Case& c : components) {
        EXPECT_EQ(appendingPathComponent(c.base, c.comp), c.expected) << c.base << " + " << c.comp;
    }
    // A trailing slash is dropped before ".ext" is added; an empty extension leaves the path as it
    // is.
    const Case extensions[] = {
        {"/a/b", "txt", "/a/b.txt"}, {"/a/b/", "pdf", "/a/b.pdf"}, {"a.tar", "gz", "a.tar.gz"}, {"/a", "", "/a"},
    };
    for (const Case& c : extensions) {
        EXPECT_EQ(appendingPathExtension(c.base, c.comp), c.expected) << c.base << " + " << c.comp;
    }
}

TEST(StringsPaths, ComponentsAndStandardizing) {
    using V = std::vector<std::string>;
    // A leading slash becomes a "/" first element and a trailing slash a final "/" element;
    // repeated slashes in between collapse, and an empty path has no components.
    EXPECT_EQ(pathComponents("/a/b"), (V{"/", "a", "b"}));
    EXPECT_EQ(pathComponents("a//b/"), (V{"a", "b", "/"}));
    EXPECT_EQ(pathComponents("/"), (V{"/"}));
    EXPECT_EQ(pathComponents(""), V{});

    struct Case {
        const char* in;
        const char* out;
    };
    // "." is dropped and ".." removes the component before it. In "a/../../b" the first ".."
    // cancels "a" and the second has nothing to remove, so it stays, giving "../b". At the root,
    // ".." stays at "/".
    const Case cases[] = {
        {"/a/./b/../c/", "/a/c"}, {"a/../../b", "../b"}, {"/../a", "/a"},   {"//a//b", "/a/b"},
        {"/a/b/..", "/a"},        {"/..", "/"},          {"a/./b", "a/b"}, {"../../x", "../../x"},
    };
    for (const Case& c : cases) EXPECT_EQ(standardizingPath(c.in), c.out) << c.in;
}

// ---------------------------------------------------------------------------------------------
// Case

TEST(StringsCase, MappingIsFullAndLocaleIndependent) {
    // Turkish is pinned to show the mapping ignores it. toUpper may also expand one letter into
    // two, so the output can be longer than the input.
    LocaleGuard turkish("tr_TR.UTF-8");
    EXPECT_EQ(toUpper("Straße"), "STRASSE");
    EXPECT_EQ(toUpper("title"), "TITLE");  // no dotted capital I under a Turkish locale
    EXPECT_EQ(toLower("TITLE"), "title");  // no dotless i
    EXPECT_EQ(toLower("ΣΊΣΥΦΟΣ"), "σίσυφος");  // final sigma in context
    EXPECT_EQ(toLower("ÀÉÎ"), "àéî");
}

TEST(StringsCase, CaselessEquality) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    const Case cases[] = {
        {"Straße", "STRASSE", true},
        {"Straße", "strasse", true},
        {"café", "CAFE\xCC\x81", true},  // precomposed against decomposed
        {"ı", "I", false},               // dotless i is its own letter everywhere
        {"ǅ", "ǆ", true},
        {"Document.PDF", "document.pdf", true},
        {"a", "b", false},
        {"", "", true},
        {"abc", "abcd", false},
    };
    // Both functions get the same rows, so equalsIgnoringCase and a zero from
    // caseInsensitiveCompare must always agree, including full folding and canonical equivalence.
    for (const Case& c : cases) {
        EXPECT_EQ(equalsIgnoringCase(c.a, c.b), c.equal) << c.a << " vs " << c.b;
        EXPECT_EQ(caseInsensitiveCompare(c.a, c.b) == 0, c.equal) << c.a << " vs " << c.b;
    }
}

TEST(StringsCase, CaseInsensitiveCompareUsesFoldedCodePoints) {
    // Results are exactly -1, 0 or 1. Digits are compared as characters, so "file10" sorts before
    // "file9" because '1' < '9'. A string that is a folded prefix of another sorts first.
    EXPECT_EQ(caseInsensitiveCompare("apple", "Banana"), -1);
    EXPECT_EQ(caseInsensitiveCompare("Z", "a"), 1);  // plain byte order would put "Z" first
    EXPECT_EQ(caseInsensitiveCompare("abc", "ABCD"), -1);
    EXPECT_EQ(caseInsensitiveCompare("file10", "file9"), -1);
}

// The same pair of words flips order between the two guarded blocks, which shows the collation
// comes from the pinned locale.
TEST(StringsCase, LocalizedCompareFollowsTheCurrentLocale) {
    {
        LocaleGuard english("en_US");
        EXPECT_EQ(localizedCaseInsensitiveCompare("apple", "Banana"), -1);
        EXPECT_EQ(localizedCaseInsensitiveCompare("Apple", "apple"), 0);
        EXPECT_EQ(localizedCaseInsensitiveCompare("Zebra", "apple"), 1);
        EXPECT_EQ(localizedCaseInsensitiveCompare("ärger", "zebra"), -1);
        EXPECT_EQ(localizedCaseInsensitiveCompare("résumé", "resume"), 1);  // accents still count
    }
    {
        LocaleGuard swedish("sv_SE");
        EXPECT_EQ(localizedCaseInsensitiveCompare("ärger", "zebra"), 1);  // ä sorts after z in Swedish
    }
}

TEST(StringsCase, NaturalCompareReadsNumbersByValue) {
    LocaleGuard english("en_US");
    struct Case {
        const char* a;
        const char* b;
        int order;
    };
    // Digit runs compare by value with no 64-bit limit, so "001" and "010" order as 1 < 10. Pairs
    // that read the same then fall back to bytes: 'A' (0x41) < 'a' (0x61) gives -1, and "01" vs
    // "1" compares '0' < '1'.
    const Case cases[] = {
        {"2.jpg", "10.jpg", -1},
        {"9.jpg", "10.jpg", -1},
        {"page2.png", "Page10.png", -1},           // case ignored, number by value
        {"Vol 9.cbz", "vol 10.cbz", -1},
        {"ch1/p10.jpg", "ch2/p1.jpg", -1},         // the folder's number decides first
        {"x1y10", "x1y2", 1},
        {"001.jpg", "010.jpg", -1},                // zero-padded names keep their text order
        {"099.jpg", "100.jpg", -1},
        {"1.jpg", "1a.jpg", -1},
        {"10000000000000000000000.jpg", "9999999999999999999999.jpg", 1},  // beyond 64 bits
        {"\xe7\xac\xac\xef\xbc\x92\xe8\xa9\xb1", "\xe7\xac\xac\xef\xbc\x91\xef\xbc\x90\xe8\xa9\xb1", -1},  // full-width 2 < 10
        {"apple", "Banana", -1},
        {"r\xc3\xa9sum\xc3\xa9", "resume", 1},  // accents still count
        // Names that read the same fall back to byte order, so only equal bytes give 0.
        {"A.jpg", "a.jpg", -1},
        {"a.jpg", "A.jpg", 1},
        {"01.jpg", "1.jpg", -1},
        {"same.jpg", "same.jpg", 0},
        {"", "", 0},
        {"", "a", -1},
    };
    // Each row is checked in both argument orders, so the function must be antisymmetric; for rows
    // expecting 0, -0 is still 0.
    for (const Case& c : cases) {
        EXPECT_EQ(localizedNaturalCompare(c.a, c.b), c.order) << c.a << " vs " << c.b;
        EXPECT_EQ(localizedNaturalCompare(c.b, c.a), -c.order) << c.b << " vs " << c.a;
    }
    // Without the byte-order fallback, names that read the same are equal.
    EXPECT_EQ(localizedNumericCompare("A.jpg", "a.jpg"), 0);
    EXPECT_EQ(localizedNumericCompare("01.jpg", "1.jpg"), 0);
    EXPECT_EQ(localizedNumericCompare("Vol 2", "vol 10"), -1);
}

TEST(StringsCase, PrefixAndFind) {
    // An empty prefix always matches, and a prefix longer than the string never does once folded.
    EXPECT_TRUE(hasPrefixIgnoringCase("README.txt", "read"));
    EXPECT_TRUE(hasPrefixIgnoringCase("Ärger", "ä"));
    EXPECT_TRUE(hasPrefixIgnoringCase("anything", ""));
    EXPECT_FALSE(hasPrefixIgnoringCase("abc", "abcd"));
    EXPECT_FALSE(hasPrefixIgnoringCase("xabc", "abc"));

    struct Case {
        const char* haystack;
        const char* needle;
        std::optional<size_t> offset;
        size_t length;
    };
    // The offset and the length written through the out parameter are in bytes of the haystack.
    // The matched span can differ from the needle's bytes, as with "SS" against "ß". Three 3-byte
    // characters before the match give offset 9. An empty needle finds nothing.
    const Case cases[] = {
        {"Hello World", "WORLD", 6, 5},
        {"Die Straße", "SS", 8, 2},        // "ß" is two bytes that fold to "ss"
        {"STRASSE", "ß", 4, 2},
        {"aße", "s", std::nullopt, 0},     // half of a folded character is no match
        {"日本語テキスト", "テキ", 9, 6},
        {"abc", "", std::nullopt, 0},
        {"abc", "abcd", std::nullopt, 0},
        {"xxAbCabc", "abc", 2, 3},
        {"ΣΊΣΥΦΟΣ", "σίσ", 0, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.haystack) + " / " + c.needle);
        // Preset to 99 so a match that never writes the length fails the check. The length is only
        // compared when a match is expected.
        size_t len = 99;
        EXPECT_EQ(findIgnoringCase(c.haystack, c.needle, &len), c.offset);
        if (c.offset) {
            EXPECT_EQ(len, c.length);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Unicode forms

TEST(StringsUnicode, NormalisationForms) {
    // NFC composes and NFD decomposes canonical pairs. Compatibility forms such as fullwidth
    // letters are left as they are.
    EXPECT_EQ(normalizeNFC("e\xCC\x81"), "é");
    EXPECT_EQ(normalizeNFD("é"), "e\xCC\x81");
    EXPECT_EQ(normalizeNFC("\xE3\x81\x8B\xE3\x82\x99"), "が");  // か + combining voiced mark
    EXPECT_EQ(normalizeNFC("ＡＢＣ"), "ＡＢＣ");                   // canonical only, no width folding
}

TEST(StringsUnicode, Utf8Validity) {
    struct Case {
        std::string text;
        bool valid;
    };
    // Overlong forms, surrogates, code points past the Unicode range, truncated sequences, stray
    // continuation bytes and 0xFF are all rejected. The embedded NUL row is built with an explicit
    // length of 3 so the string is not cut short.
    const Case cases[] = {
        {"abc", true},
        {"\xC3\xA9", true},
        {"\xF0\x9F\x98\x80", true},
        {"\xC0\xAF", false},          // overlong "/"
        {"\xE0\x80\xAF", false},      // overlong, three bytes
        {"\xED\xA0\x80", false},      // surrogate
        {"\xF4\x90\x80\x80", false},  // above U+10FFFF
        {"\xE2\x82", false},          // truncated
        {"\x80", false},              // lone continuation
        {"\xFF", false},
        {std::string("a\0b", 3), true},
    };
    for (const Case& c : cases) EXPECT_EQ(isValidUTF8(c.text), c.valid) << hex(c.text);
}

TEST(StringsUnicode, Utf16Conversions) {
    // A character outside the BMP becomes a surrogate pair. Each invalid byte becomes one
    // replacement character, and so does a truncated sequence.
    EXPECT_EQ(utf8ToUtf16("A日😀"), (std::u16string{u'A', u'日', 0xD83D, 0xDE00}));
    EXPECT_EQ(utf8ToUtf16("a\xFF" "b"), u"a\uFFFDb");
    EXPECT_EQ(utf8ToUtf16("\xE2\x82"), u"\uFFFD");
    EXPECT_EQ(utf16ToUtf8(std::u16string{u'A', 0xD83D, 0xDE00}), "A😀");
    // An unpaired high or low surrogate becomes the replacement character encoded as UTF-8, and
    // the neighbouring unit is kept.
    EXPECT_EQ(utf16ToUtf8(std::u16string{0xD800, u'x'}), "\xEF\xBF\xBDx");
    EXPECT_EQ(utf16ToUtf8(std::u16string{u'x', 0xDC00}), "x\xEF\xBF\xBD");
}

// ---------------------------------------------------------------------------------------------
// Plain text

TEST(StringsText, TrimSplitReplace) {
    // Multi-byte whitespace at either end is removed along with ASCII spaces, tabs and line ends.
    // trimNewlines strips only line breaks, so the inner spaces stay.
    EXPECT_EQ(trim("  \t hi there \n\r"), "hi there");
    EXPECT_EQ(trim("\xE3\x80\x80全角\xE3\x80\x80"), "全角");  // ideographic spaces
    EXPECT_EQ(trim("\xC2\xA0x\xE2\x80\xA8"), "x");
    EXPECT_EQ(trim("   "), "");
    EXPECT_EQ(trim(""), "");
    EXPECT_EQ(trimNewlines("\n a \r\n"), " a ");

    using V = std::vector<std::string>;
    // Empty fields are kept, so n separators give n + 1 parts. Empty input gives one empty field,
    // and an empty separator returns the whole input.
    EXPECT_EQ(split("a,,b", ","), (V{"a", "", "b"}));
    EXPECT_EQ(split("", ","), (V{""}));
    EXPECT_EQ(split(",a,", ","), (V{"", "a", ""}));
    EXPECT_EQ(split("a::b::c", "::"), (V{"a", "b", "c"}));
    EXPECT_EQ(split("abc", ""), (V{"abc"}));

    EXPECT_TRUE(hasPrefix("abc", "ab"));
    EXPECT_FALSE(hasPrefix("ab", "abc"));
    EXPECT_TRUE(hasSuffix("abc", "bc"));
    EXPECT_FALSE(hasSuffix("c", "bc"));
    // Each match is replaced once and the output is not rescanned: three "a"s become six "b"s. An
    // empty pattern leaves the input unchanged.
    EXPECT_EQ(replaceAll("aaa", "a", "bb"), "bbbbbb");
    EXPECT_EQ(replaceAll("abc", "", "x"), "abc");
    EXPECT_EQ(replaceAll("a.b.c", ".", ""), "abc");
}

// ---------------------------------------------------------------------------------------------
// Percent escaping

TEST(StringsPercent, EscapeSets) {
    struct Case {
        const char* what;
        std::string input;
        const char* alsoEscape;
        const char* keep;
        const char* expected;
    };
    // Every escaped byte becomes '%' plus two uppercase hex digits, and multi-byte characters are
    // escaped byte by byte. Non-ASCII bytes, controls, '%' and the illegal ASCII punctuation are
    // escaped whatever the sets say. Legal reserved characters pass unless listed in alsoEscape,
    // and keep overrides alsoEscape.
    const Case cases[] = {
        // Query values: only A-Z a-z 0-9 - . _ ~ survive.
        {"query value", "a b/c?d=e&f+g~h.i-j_k:l", ":/?=,!$&'()*+;[]@#", "",
         "a%20b%2Fc%3Fd%3De%26f%2Bg~h.i-j_k%3Al"},
        {"query value punctuation", "!$&'()*+,;=:@[]#", ":/?=,!$&'()*+;[]@#", "",
         "%21%24%26%27%28%29%2A%2B%2C%3B%3D%3A%40%5B%5D%23"},
        // Paths: "/" stays and "~" is escaped.
        {"path", "/dir name/file~1(2).txt", ":?=,!$&'()*+;[]@#~", "", "/dir%20name/file%7E1%282%29.txt"},
        // Form values: a smaller set, "/" and ":" stay.
        {"form value", "http://x/a?b=c&d+e", "?=&+", "", "http://x/a%3Fb%3Dc%26d%2Be"},
        // URI component.
        {"uri component", "50% off!", "!*'();:@&=+$,/?%#[]", "", "50%25%20off%21"},
        // Always escaped, whatever the sets.
        {"illegal ascii", "a\"b<c>d\\e^f{g}h|i`", "", "", "a%22b%3Cc%3Ed%5Ce%5Ef%7Bg%7Dh%7Ci%60"},
        {"percent", "100%", "", "", "100%25"},
        {"controls", "\n\x7F", "", "", "%0A%7F"},
        {"non-ascii", "é日", "", "", "%C3%A9%E6%97%A5"},
        {"legal left alone", "-._~!*'();:@&=+$,/?#[]", "", "", "-._~!*'();:@&=+$,/?#[]"},
        // keep wins over alsoEscape.
        {"keep", "a/b c:d", "/:", "/", "a/b%20c%3Ad"},
        {"empty", "", ":", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(percentEscape(c.input, c.alsoEscape, c.keep), c.expected) << c.what;
    }
}

// Hex digits of either case decode. Malformed escapes are copied through unchanged, '+' is never
// turned into a space, and a result that is not valid UTF-8 gives nullopt.
TEST(StringsPercent, Unescape) {
    struct Case {
        const char* input;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"a%20b", "a b"},
        {"%E6%97%A5", "日"},
        {"%e6%97%a5", "日"},
        {"100%", "100%"},      // a bare "%" is kept
        {"%zz%4", "%zz%4"},
        {"a+b", "a+b"},        // no form decoding
        {"%FF", std::nullopt}, // not UTF-8
        {"%C3", std::nullopt}, // truncated character
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(percentUnescape(c.input), c.expected) << c.input;

    // Escaping and then unescaping must give back the input. A literal "%41" survives because '%'
    // is always escaped: "%41" becomes "%2541" and decodes back to "%41", not to a letter.
    for (std::string s : {"a b/c?d=e&f+g", "日本語 ～①", "%41"}) {
        EXPECT_EQ(percentUnescape(percentEscape(s, ":/?=,!$&'()*+;[]@#")), s);
    }
}

// ---------------------------------------------------------------------------------------------
// Encodings

TEST(StringsEncodings, KnownBytesAndRoundTrips) {
    struct Case {
        StringEncoding encoding;
        const char* text;
        std::string bytes;
    };
    // Each row is checked in both directions, so the mapping must round-trip exactly. The Unicode
    // and UTF32 rows expect a byte order mark before the data, and empty text maps to empty bytes.
    const Case cases[] = {
        {StringEncoding::ShiftJIS, "日本語", bytes({0x93, 0xFA, 0x96, 0x7B, 0x8C, 0xEA})},
        {StringEncoding::ShiftJIS, "～", bytes({0x81, 0x60})},  // fullwidth tilde
        {StringEncoding::ShiftJIS, "①", bytes({0x87, 0x40})},  // NEC special
        {StringEncoding::ShiftJIS, "ｱ", bytes({0xB1})},        // halfwidth katakana
        {StringEncoding::JapaneseEUC, "日本語", bytes({0xC6, 0xFC, 0xCB, 0xDC, 0xB8, 0xEC})},
        {StringEncoding::ISO2022JP, "日本語",
         bytes({0x1B, 0x24, 0x42, 0x46, 0x7C, 0x4B, 0x5C, 0x38, 0x6C, 0x1B, 0x28, 0x42})},  // back to ASCII at the end
        {StringEncoding::ISO2022JP, "a", "a"},
        {StringEncoding::ISOLatin1, "café", bytes({'c', 'a', 'f', 0xE9})},
        {StringEncoding::ISOLatin2, "ł", bytes({0xB3})},
        {StringEncoding::WindowsCP1250, "ł", bytes({0xB3})},
        {StringEncoding::WindowsCP1251, "Ж", bytes({0xC6})},
        {StringEncoding::WindowsCP1252, "€“x”", bytes({0x80, 0x93, 'x', 0x94})},
        {StringEncoding::WindowsCP1253, "Ω", bytes({0xD9})},
        {StringEncoding::WindowsCP1254, "ş", bytes({0xFE})},
        {StringEncoding::MacOSRoman, "é", bytes({0x8E})},
        {StringEncoding::ASCII, "plain", "plain"},
        {StringEncoding::UTF8, "日", "日"},
        {StringEncoding::UTF16BigEndian, "A日", bytes({0x00, 0x41, 0x65, 0xE5})},
        {StringEncoding::UTF16LittleEndian, "A日", bytes({0x41, 0x00, 0xE5, 0x65})},
        {StringEncoding::UTF16BigEndian, "😀", bytes({0xD8, 0x3D, 0xDE, 0x00})},
        {StringEncoding::Unicode, "A", bytes({0xFF, 0xFE, 0x41, 0x00})},  // BOM, host (little-endian) order
        {StringEncoding::UTF32, "A", bytes({0xFF, 0xFE, 0, 0, 0x41, 0, 0, 0})},
        {StringEncoding::UTF32BigEndian, "😀", bytes({0, 0x01, 0xF6, 0x00})},
        {StringEncoding::NonLossyASCII, "a\\é", "a\\\\\\u00e9"},
        {StringEncoding::ShiftJIS, "", ""},
    };
    for (const Case& c : cases) {
        // The encoding is shown by its numeric enum value.
        SCOPED_TRACE(std::string(c.text) + " in " + std::to_string(static_cast<uint32_t>(c.encoding)));
        auto encoded = encodeString(c.text, c.encoding);
        // ASSERT ends the test on failure, so the empty optional is never dereferenced below.
        ASSERT_TRUE(encoded.has_value());
        // Comparing hex renderings makes a failure print readable byte pairs instead of raw bytes.
        EXPECT_EQ(hex(*encoded), hex(c.bytes));
        auto decoded = decodeString(c.bytes.data(), c.bytes.size(), c.encoding);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(*decoded, c.text);
    }
}

TEST(StringsEncodings, ByteOrderMarks) {
    std::string be = bytes({0xFE, 0xFF, 0x00, 0x41});
    std::string le = bytes({0xFF, 0xFE, 0x41, 0x00});
    std::string none = bytes({0x41, 0x00});
    // With the order left unnamed, a mark in either order is honoured and stripped. Without a mark
    // the "none" bytes still decode to "A", so little-endian is assumed.
    EXPECT_EQ(decodeString(be.data(), be.size(), StringEncoding::Unicode), "A");
    EXPECT_EQ(decodeString(le.data(), le.size(), StringEncoding::Unicode), "A");
    EXPECT_EQ(decodeString(none.data(), none.size(), StringEncoding::Unicode), "A");
    // With the order named, a leading FEFF is a character, not a mark.
    EXPECT_EQ(decodeString(be.data(), be.size(), StringEncoding::UTF16BigEndian), "\xEF\xBB\xBF" "A");
    std::string be32 = bytes({0, 0, 0xFE, 0xFF, 0, 0, 0, 0x41});
    // A big-endian mark in front of UTF-32 data switches the decoder to big-endian.
    EXPECT_EQ(decodeString(be32.data(), be32.size(), StringEncoding::UTF32), "A");
}

TEST(StringsEncodings, InvalidInputGivesNothing) {
    struct Case {
        const char* what;
        StringEncoding encoding;
        std::string bytes;
    };
    // Bad input gives nullopt rather than replacement characters. This includes cut-off multi-byte
    // sequences, undefined code page bytes, encodings with no converter and enum values outside
    // the declared set.
    const Case decodes[] = {
        {"utf-8", StringEncoding::UTF8, "ab\xFF"},
        {"ascii high byte", StringEncoding::ASCII, "a\x80"},
        {"sjis truncated", StringEncoding::ShiftJIS, "ab\x93"},
        {"euc truncated", StringEncoding::JapaneseEUC, "\xC6"},
        {"iso-2022-jp cut in a character", StringEncoding::ISO2022JP, "\x1B$BF"},
        {"cp1252 undefined", StringEncoding::WindowsCP1252, "a\x81"},
        {"utf-16 odd length", StringEncoding::UTF16BigEndian, bytes({0x00, 0x41, 0x00})},
        {"utf-16 lone surrogate", StringEncoding::UTF16BigEndian, bytes({0xD8, 0x00, 0x00, 0x41})},
        {"utf-32 out of range", StringEncoding::UTF32BigEndian, bytes({0, 0x11, 0, 0})},
        {"non-lossy bad escape", StringEncoding::NonLossyASCII, "\\u12G4"},
        {"no converter", StringEncoding::NEXTSTEP, "abc"},
        {"no converter", StringEncoding::Symbol, "abc"},
        {"unknown number", static_cast<StringEncoding>(12345), "abc"},
    };
    for (const Case& c : decodes) {
        EXPECT_EQ(decodeString(c.bytes.data(), c.bytes.size(), c.encoding), std::nullopt) << c.what;
    }
    // Encoding fails when any character has no mapping in the target, or when the input itself is
    // not valid UTF-8.
    const Case encodes[] = {
        {"kanji in latin-1", StringEncoding::ISOLatin1, "日本"},
        {"euro in ascii", StringEncoding::ASCII, "€"},
        {"halfwidth katakana in iso-2022-jp", StringEncoding::ISO2022JP, "ｱ"},
        {"emoji in sjis", StringEncoding::ShiftJIS, "😀"},
        {"invalid utf-8 input", StringEncoding::UTF16BigEndian, "a\xFF"},
        {"invalid utf-8 input", StringEncoding::ShiftJIS, "a\xC0\xAF"},
    };
    for (const Case& c : encodes) EXPECT_EQ(encodeString(c.bytes, c.encoding), std::nullopt) << c.what;
}

TEST(StringsEncodings, ShiftJISWaveDashAndBackslash) {
    // Both the wave dash and the fullwidth tilde are written as 0x8160; 0x5C reads as a backslash.
    EXPECT_EQ(hex(*encodeString("〜", StringEncoding::ShiftJIS)), "81 60");
    // Decoding this sequence gives the fullwidth tilde, not the wave dash, so a wave dash does not
    // survive a round trip.
    std::string in = bytes({0x5C, 0x81, 0x60, 0x87, 0x40});
    auto out = decodeString(in.data(), in.size(), StringEncoding::ShiftJIS);
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, "\\～①");
}

TEST(StringsEncodings, ISO2022JPReadsTheWiderFamily) {
    // The decoder accepts designations the encoder refuses: half-width katakana decodes here, yet
    // encoding the same character fails in the table above.
    std::string katakana = "\x1B(I1\x1B(B";  // half-width katakana set
    EXPECT_EQ(decodeString(katakana.data(), katakana.size(), StringEncoding::ISO2022JP), "ｱ");
    std::string old1978 = "\x1B$@F|\x1B(B";  // JIS C 6226-1978 designation
    EXPECT_EQ(decodeString(old1978.data(), old1978.size(), StringEncoding::ISO2022JP), "日");
    // An unknown designation or any byte at or above 0x80 rejects the whole input instead of
    // skipping it.
    std::string unknown = "a\x1B(Zb";
    EXPECT_EQ(decodeString(unknown.data(), unknown.size(), StringEncoding::ISO2022JP), std::nullopt);
    std::string high = "a\x80";
    EXPECT_EQ(decodeString(high.data(), high.size(), StringEncoding::ISO2022JP), std::nullopt);
}

TEST(StringsEncodings, IANANames) {
    struct Case {
        const char* name;
        std::optional<StringEncoding> encoding;
    };
    // Names match regardless of case, with surrounding spaces and quotes trimmed, and common
    // aliases map to the same encoding. "utf-16" maps to the mark-detecting Unicode encoding,
    // while unknown or empty names give nullopt.
    const Case cases[] = {
        {"utf-8", StringEncoding::UTF8},
        {"UTF-8", StringEncoding::UTF8},
        {" \"utf-8\" ", StringEncoding::UTF8},
        {"Shift_JIS", StringEncoding::ShiftJIS},
        {"windows-31j", StringEncoding::ShiftJIS},
        {"EUC-JP", StringEncoding::JapaneseEUC},
        {"iso-2022-jp", StringEncoding::ISO2022JP},
        {"ISO-8859-1", StringEncoding::ISOLatin1},
        {"windows-1252", StringEncoding::WindowsCP1252},
        {"us-ascii", StringEncoding::ASCII},
        {"utf-16", StringEncoding::Unicode},
        {"UTF-16BE", StringEncoding::UTF16BigEndian},
        {"macintosh", StringEncoding::MacOSRoman},
        {"klingon", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(encodingFromIANACharsetName(c.name), c.encoding) << c.name;
}
