/*
 * Tests a JSON parser that builds a value tree. Results are checked by writing them back as
 * compact text, and failures by reading the chain of errors the parser keeps, from innermost to
 * outermost. compact, messages and nested turn values, traces and depth into strings the cases can
 * compare. The cases cover accepted and rejected syntax with exact codes and messages, unicode
 * escapes, input that is absent or not UTF-8, nesting limits, numbers kept as their text, calls to
 * the trace observer, conversion to and from fnd::Value, and dictionaries of many sizes. Each
 * parse call replaces the parser's previous trace.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "json/TreeJsonParser.h"
#include "json/TreeJsonWriter.h"

using namespace korvane;

namespace {

// Yields "<unwritable>" when the writer gives no string, so a failing comparison prints a readable
// value instead of dereferencing an empty optional.
std::string compact(const TreeJsonValue& v) {
    TreeJsonWriter w;
    auto s = w.stringWithFragment(v);
    return s ? *s : "<unwritable>";
}

// An absent trace (a successful parse) gives an empty list. Otherwise the descriptions follow the
// trace's own order.
std::vector<std::string> messages(const TreeJsonBase& b) {
    std::vector<std::string> out;
    if (auto trace = b.errorTrace()) {
        for (const auto& e : *trace) out.push_back(e.localizedDescription());
    }
    return out;
}

// For example, nested("[", "]", 2) gives "[[]]", and nested("{\"a\":", "}", 2, "1") gives
// {"a":{"a":1}}.
std::string nested(const std::string& open, const std::string& close, int n, const std::string& inner = "") {
    std::string s;
    for (int i = 0; i < n; ++i) s += open;
    s += inner;
    for (int i = 0; i < n; ++i) s += close;
    return s;
}

}  // namespace

// Text that parses, and the compact text it writes back as: separators, numbers kept as their
// text, escapes, surrogate pairs and the dictionary's own order.
TEST(TreeJsonParser, AcceptsAndKeepsWhatItReads) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"[1,2]", "[1,2]"},
        {"[1 2]", "[1,2]"},
        {"{\"a\":1 \"b\":2}", "{\"a\":1,\"b\":2}"},
        {" \t\r\n\v\f{ } ", "{}"},
        {"[ ]", "[]"},
        {"[1.50,-0,1e2,1E-2,0.5e+3,-12]", "[1.50,-0,1e2,1E-2,0.5e+3,-12]"},
        {"[123456789012345678901234567890]", "[123456789012345678901234567890]"},
        {"[true,false,null]", "[true,false,null]"},
        {R"(["\"\\\/\b\f\n\r\t"])", R"(["\"\\/\b\f\n\r\t"])"},
        {R"(["\u00e9\u00C9\ud83d\ude00"])", "[\"\xC3\xA9\xC3\x89\xF0\x9F\x98\x80\"]"},
        {R"(["\u0000"])", R"(["\u0000"])"},
        {"[\"caf\xC3\xA9 \xE6\x97\xA5\"]", "[\"caf\xC3\xA9 \xE6\x97\xA5\"]"},
        {"{\"b\":1,\"a\":2,\"c\":3}", "{\"b\":1,\"a\":2,\"c\":3}"},
        {"{\"a\":1,\"b\":2,\"a\":3}", "{\"a\":3,\"b\":2}"},
        {"{\"k\":{\"n\":[{}]}}", "{\"k\":{\"n\":[{}]}}"},
        {std::string("[1]\0trailing", 12), "[1]"},  // a zero byte ends the text
    };
    // Each case uses a fresh parser. On a parse failure the outermost message is printed, and a
    // successful parse must leave no trace at all.
    for (const auto& c : cases) {
        TreeJsonParser p;
        auto v = p.objectWithString(c.in);
        ASSERT_TRUE(v) << c.in << ": " << (messages(p).empty() ? "" : messages(p).back());
        EXPECT_EQ(compact(*v), c.out) << c.in;
        EXPECT_FALSE(p.errorTrace()) << c.in;
    }
}

// Text that fails, with the code and message of the outermost error.
TEST(TreeJsonParser, RejectsWithCodeAndMessage) {
    // fragment picks fragmentWithString, which takes a bare scalar at the top. objectWithString
    // rejects one as "Valid fragment, but not JSON". Each case checks only the outermost (last)
    // error of the trace.
    struct Case {
        std::string in;
        bool fragment;
        int code;
        std::string message;
    } cases[] = {
        {"[1,]", false, 9, "Trailing comma disallowed in array"},
        {"[1, \n]", false, 9, "Trailing comma disallowed in array"},
        {"{\"a\":1,}", false, 9, "Trailing comma disallowed in object"},
        {"01", true, 2, "Leading 0 disallowed in number"},
        {"-01", true, 2, "Leading 0 disallowed in number"},
        {"-", true, 2, "No digits after initial minus"},
        {"-x", true, 2, "No digits after initial minus"},
        {"1.", true, 2, "No digits after decimal point"},
        {"1.e5", true, 2, "No digits after decimal point"},
        {"1e", true, 2, "No digits after exponent"},
        {"1E+", true, 2, "No digits after exponent"},
        {"+1", true, 2, "Leading + disallowed in number"},
        {"\"abc\"", false, 4, "Valid fragment, but not JSON"},
        {"7", false, 4, "Valid fragment, but not JSON"},
        {"[1] x", false, 10, "Garbage after JSON"},
        {"[1][2]", false, 10, "Garbage after JSON"},
        {"", true, 11, "Unexpected end of string"},
        {"   ", true, 11, "Unexpected end of string"},
        {"nul", true, 3, "Expected 'null'"},
        {"tru", true, 3, "Expected 'true'"},
        {"fals", true, 3, "Expected 'false'"},
        {"@", true, 3, "Unrecognised leading character"},
        {"'a'", true, 3, "Unrecognised leading character"},
        {"\"a\x01\"", true, 5, "Unescaped control character '0x1'"},
        {"\"a\x1f\"", true, 5, "Unescaped control character '0x1f'"},
        {"\"abc", true, 5, "Unescaped control character '0x0'"},
        {"\"abc\\", true, 11, "Unexpected EOF while parsing string"},
        {R"("\x")", true, 8, "Illegal escape sequence '0x78'"},
        {R"("\'")", true, 8, "Illegal escape sequence '0x27'"},
        {R"("\u12G4")", true, 6, "Broken unicode character"},
        {"{\"a\" 1}", false, 3, "Expected ':' separating key and value"},
        {"{1:2}", false, 3, "Object key string expected"},
        {"{\"a\\q\":2}", false, 3, "Object key string expected"},
        {"{\"a\":}", false, 3, "Object value expected for key: a"},
        {"{\"a\":1", false, 11, "End of input while parsing object"},
        {"[1", false, 11, "End of input while parsing array"},
        {"[", false, 11, "End of input while parsing array"},
        {"[1,x]", false, 3, "Expected value while parsing array"},
    };
    // An unterminated string such as "\"abc" is reported as control character 0x0, matching the
    // accepted case in which a zero byte ends the text.
    for (const auto& c : cases) {
        TreeJsonParser p;
        auto v = c.fragment ? p.fragmentWithString(c.in) : p.objectWithString(c.in);
        EXPECT_FALSE(v) << c.in;
        auto trace = p.errorTrace();
        ASSERT_TRUE(trace && !trace->empty()) << c.in;
        EXPECT_EQ(trace->back().domain, TreeJSONErrorDomain) << c.in;
        EXPECT_EQ(trace->back().code, c.code) << c.in;
        EXPECT_EQ(trace->back().localizedDescription(), c.message) << c.in;
    }
}

// The trace runs from the innermost cause outwards, and each error names the one before it.
TEST(TreeJsonParser, TraceRunsInnermostFirstWithUnderlyingErrors) {
    TreeJsonParser p;
    // The bad hex digit sits three levels deep (string, array, object), so the five messages build
    // outwards from the hex quad to the key "k".
    EXPECT_FALSE(p.objectWithString(R"({"k":["\u12G4"]})"));
    EXPECT_EQ(messages(p), (std::vector<std::string>{"Missing hex digit in quad", "Missing hex quad",
                                                     "Broken unicode character",
                                                     "Expected value while parsing array",
                                                     "Object value expected for key: k"}));
    auto trace = *p.errorTrace();
    // The innermost error has no underlying error. Every later one wraps exactly the error before
    // it, with the same code, domain and message.
    EXPECT_FALSE(TreeJsonBase::underlyingError(trace.front()));
    for (size_t i = 1; i < trace.size(); ++i) {
        auto under = TreeJsonBase::underlyingError(trace[i]);
        ASSERT_TRUE(under);
        EXPECT_EQ(under->code, trace[i - 1].code);
        EXPECT_EQ(under->domain, TreeJSONErrorDomain);
        EXPECT_EQ(under->localizedDescription(), trace[i - 1].localizedDescription());
    }

    // A later call starts a fresh trace; a good one leaves none.
    EXPECT_FALSE(p.objectWithString("[,"));
    // The ',' after '[' is not a value, so the fresh trace starts with the leading-character
    // error.
    EXPECT_EQ(messages(p).front(), "Unrecognised leading character");
    EXPECT_TRUE(p.objectWithString("[]"));
    EXPECT_FALSE(p.errorTrace());
}

TEST(TreeJsonParser, UnicodeEscapes) {
    struct Case {
        std::string in;  // the string literal's inside
        std::vector<std::string> trace;
    } failures[] = {
        {R"(\udc00)", {"Invalid high character in surrogate pair", "Broken unicode character"}},
        {R"(\ud800x)", {"Missing low character in surrogate pair", "Broken unicode character"}},
        {R"(\ud800)", {"Missing low character in surrogate pair", "Broken unicode character"}},
        {R"(\ud800\n)", {"Missing low character in surrogate pair", "Broken unicode character"}},
        {R"(\ud800\u00)",
         {"Missing hex digit in quad", "Missing low character in surrogate pair", "Broken unicode character"}},
        {R"(\ud800\u0041)", {"Invalid low surrogate char", "Broken unicode character"}},
        {R"(\ud800\ud800)", {"Invalid low surrogate char", "Broken unicode character"}},
        {R"(\u)", {"Missing hex digit in quad", "Missing hex quad", "Broken unicode character"}},
    };
    // Every layer of a failed escape, from the hex quad up to "Broken unicode character", carries
    // code 6.
    for (const auto& c : failures) {
        TreeJsonParser p;
        EXPECT_FALSE(p.fragmentWithString("\"" + c.in + "\"")) << c.in;
        EXPECT_EQ(messages(p), c.trace) << c.in;
        for (const auto& e : *p.errorTrace()) EXPECT_EQ(e.code, 6) << c.in;
    }
    // The highest pair and the edges of the surrogate ranges.
    TreeJsonParser p;
    // U+10FFFF (the highest pair) takes four UTF-8 bytes. U+D7FF and U+E000, just outside the
    // surrogate range, take three each: ten bytes in all.
    auto v = p.fragmentWithString(R"("\udbff\udfff\ud7ff\ue000")");
    ASSERT_TRUE(v);
    EXPECT_EQ(*v->string(), "\xF4\x8F\xBF\xBF\xED\x9F\xBF\xEE\x80\x80");
}

TEST(TreeJsonParser, NoTextAndTextThatIsNotUtf8) {
    for (auto in : {std::optional<std::string_view>(), std::optional<std::string_view>("[\"\xff\"]"),
                    std::optional<std::string_view>("[\"\xC0\xAF\"]"),  // overlong slash
                    std::optional<std::string_view>("[\"\xED\xA0\x80\"]")}) {  // encoded surrogate
        TreeJsonParser p;
        // Absent input and bytes that are not valid UTF-8 (a lone 0xff, an overlong form, an
        // encoded surrogate) all end in the same single error, code 12.
        EXPECT_FALSE(p.objectWithString(in));
        EXPECT_EQ(messages(p), std::vector<std::string>{"Input was 'nil'"});
        EXPECT_EQ(p.errorTrace()->back().code, 12);
    }
}

TEST(TreeJsonParser, NestingLimit) {
    TreeJsonParser p;
    EXPECT_EQ(p.maxDepth(), 512u);
    // The default depth of 512 admits exactly 512 nested arrays; one more fails with "Nested too
    // deep" as the innermost error. The object run shows that dictionaries count toward the depth
    // too.
    EXPECT_TRUE(p.objectWithString(nested("[", "]", 512)));
    EXPECT_FALSE(p.objectWithString(nested("[", "]", 513)));
    EXPECT_EQ(p.errorTrace()->front().localizedDescription(), "Nested too deep");
    EXPECT_EQ(p.errorTrace()->front().code, 7);
    EXPECT_FALSE(p.objectWithString(nested("{\"a\":", "}", 513, "1")));
    EXPECT_EQ(p.errorTrace()->front().code, 7);

    p.setMaxDepth(2);
    // With a limit of 2, an array holding a dictionary or an array passes, while a third level
    // inside the dictionary fails.
    EXPECT_TRUE(p.objectWithString("[{\"a\":1},[]]"));
    EXPECT_FALSE(p.objectWithString("[{\"a\":[]}]"));

    // 0 lifts the limit, up to the ceiling that keeps the stack safe.
    p.setMaxDepth(0);
    EXPECT_TRUE(p.objectWithString(nested("[", "]", 1000)));
    EXPECT_TRUE(p.objectWithString(nested("[", "]", TreeJsonBase::kNestingCeiling)));
    EXPECT_FALSE(p.objectWithString(nested("[", "]", TreeJsonBase::kNestingCeiling + 1)));
    EXPECT_EQ(p.errorTrace()->front().code, 7);
    // Hostile depth fails quickly instead of running out of stack.
    EXPECT_FALSE(p.objectWithString(std::string(1'000'000, '[')));
}

TEST(TreeJsonParser, NumbersKeepTheirText) {
    TreeJsonParser p;
    auto v = p.objectWithString(
        "[1.5, 1e400, -1e-400, 9223372036854775807, 9223372036854775808, -9223372036854775808, 1.0, 1e2, 2.5e-1,"
        " 1e999999999999999999999999]");
    ASSERT_TRUE(v);
    const auto& a = *v->array();
    // Every literal, integral or not, is kept as Kind::Decimal. The checks below show how the
    // double and int64 views are derived from the text.
    for (const auto& e : a) ASSERT_TRUE(e.number() && e.number()->kind() == TreeJsonNumber::Kind::Decimal);
    EXPECT_EQ(a[0].number()->doubleValue(), 1.5);
    EXPECT_EQ(a[0].number()->int64Value(), std::nullopt);
    // 1e400 overflows to HUGE_VAL as a double but keeps its original text, and -1e-400 underflows
    // to 0.0.
    EXPECT_EQ(a[1].number()->doubleValue(), HUGE_VAL);
    EXPECT_EQ(*a[1].number()->stringValue(), "1e400");
    EXPECT_EQ(a[2].number()->doubleValue(), 0.0);
    // int64Value covers exactly the int64 range: 2^63-1 and -2^63 fit, and 2^63 gives nullopt.
    EXPECT_EQ(a[3].number()->int64Value(), INT64_MAX);
    EXPECT_EQ(a[4].number()->int64Value(), std::nullopt);
    EXPECT_EQ(a[5].number()->int64Value(), INT64_MIN);
    // Integral values written with a fraction or an exponent (1.0, 1e2) still give an int64, while
    // 1.5 does not.
    EXPECT_EQ(a[6].number()->int64Value(), 1);
    EXPECT_EQ(a[7].number()->int64Value(), 100);
    EXPECT_EQ(a[8].number()->doubleValue(), 0.25);
    EXPECT_EQ(a[9].number()->int64Value(), std::nullopt);
    EXPECT_EQ(a[9].number()->doubleValue(), HUGE_VAL);
    // Equality goes by value rather than text: 1.0 equals the integer 1, and 1e2 equals the double
    // 100.0.
    EXPECT_EQ(a[6], TreeJsonValue(1));
    EXPECT_EQ(a[7], TreeJsonValue(100.0));
}

TEST(TreeJsonParser, ErrorTraceObserverIsToldAroundChanges) {
    TreeJsonParser p;
    std::vector<bool> calls;
    // Each change to the trace yields two calls, true before and false after. One clearing plus
    // one added error therefore makes four calls.
    p.setErrorTraceObserver([&](bool prior) { calls.push_back(prior); });
    EXPECT_FALSE(p.objectWithString("[1,]"));
    // Cleared at the start, then one error added.
    EXPECT_EQ(calls, (std::vector<bool>{true, false, true, false}));
}

TEST(TreeJsonParser, ConvertsToThePlatformValueTree) {
    TreeJsonParser p;
    auto v = p.objectWithString(R"({"i":42,"r":0.5,"big":1e30,"b":true,"n":null,"s":"x","a":[1,"2"]})");
    ASSERT_TRUE(v);
    fnd::Value f = v->toValue();
    // 42 becomes an integer and 0.5 a real; 1e30, an integral value beyond the int64 range,
    // becomes a real.
    EXPECT_TRUE(f["i"].isInteger());
    EXPECT_EQ(f["i"].toInteger(), 42);
    EXPECT_TRUE(f["r"].isReal());
    EXPECT_TRUE(f["big"].isReal());
    EXPECT_TRUE(f["b"].isBool());
    EXPECT_TRUE(f["n"].isNull());
    EXPECT_EQ(*f["s"].string(), "x");
    EXPECT_EQ(f["a"].size(), 2u);
    // Converting back and indexing gives the same array, with 1 as a number and "2" as a string.
    EXPECT_EQ(TreeJsonValue::fromValue(f)["a"], TreeJsonValue::makeArray({1, "2"}));
}

// Dictionaries small and large find every key, keep their order, and take the last of equal keys.
TEST(TreeJsonParser, DictionariesOfAnySize) {
    // Each text has n distinct keys plus a repeated "k0":-1 at the end. That gives n entries, k0
    // reading -1, and the last entry k(n-1), which shows the repeat replaced k0's value but kept
    // its first position.
    auto key = [](int i) {
        std::string k = "k";
        k += std::to_string(i);
        return k;
    };
    for (int n : {1, 15, 16, 17, 40, 5000}) {
        std::string text = "{";
        for (int i = 0; i < n; ++i) {
            text += '"';
            text += key(i);
            text += "\":";
            text += std::to_string(i);
            text += ',';
        }
        text += "\"k0\":-1}";
        TreeJsonParser p;
        auto v = p.objectWithString(text);
        ASSERT_TRUE(v) << n;
        const auto& d = *v->dictionary();
        ASSERT_EQ(d.size(), static_cast<size_t>(n)) << n;
        EXPECT_EQ((*v)["k0"], TreeJsonValue(-1)) << n;
        for (int i = 1; i < n; ++i) ASSERT_EQ((*v)[key(i)], TreeJsonValue(i)) << n << " " << i;
        EXPECT_EQ(*d.entries().back().first.string(), key(n - 1));
        TreeJsonDictionary copy = d;
        // erase succeeds once and then reports false. After k0 goes, k1 is the first entry; with n
        // = 1 the copy ends up empty.
        EXPECT_TRUE(copy.erase("k0"));
        EXPECT_FALSE(copy.erase("k0"));
        EXPECT_FALSE(copy.find("k0"));
        EXPECT_EQ(copy.size(), static_cast<size_t>(n - 1));
        if (n > 1) {
            EXPECT_EQ(*copy.find("k1"), TreeJsonValue(1));
            EXPECT_EQ(*copy.entries().front().first.string(), "k1");
        }
    }
}
