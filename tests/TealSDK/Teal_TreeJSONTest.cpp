/*
 * Exercises Teal_TreeJSON's reader and writer and TealMacros::jsonify. Reading returns a value or
 * fills an fnd::Error whose underlying errors form a chain from the outermost failure down to its
 * first cause. The chain helper checks that errorChain and a manual walk of underlyingError agree.
 * Further cases cover the depth limit and the 256-entry chain cap, writer options such as key
 * sorting and human-readable layout, and values the writer refuses. Link stands in for an
 * arbitrary object so the writer's choice between its string value and description can be checked.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "TealMacros.h"
#include "Teal_TreeJSON.h"

using namespace korvane;

namespace {

// The chain of messages from an error down through its causes.
std::vector<std::string> chain(const fnd::Error& e) {
    // errorChain lists the outer error first, then each cause in turn.
    std::vector<std::string> out;
    for (const auto& link : Teal_TreeJSON::errorChain(e)) out.push_back(link.localizedDescription());
    // The same as walking the causes one by one.
    std::vector<std::string> walked{e.localizedDescription()};
    for (auto cur = Teal_TreeJSON::underlyingError(e); cur; cur = Teal_TreeJSON::underlyingError(*cur)) {
        walked.push_back(cur->localizedDescription());
    }
    EXPECT_EQ(out, walked);
    return out;
}

// Builds n nested empty arrays, so n is the nesting depth.
std::string nested(int n) { return std::string(n, '[') + std::string(n, ']'); }

// An object whose string value and description are both optional. The writer uses the string value
// when there is one, falls back to the description, and refuses it with neither.
class Link : public TealJsonObject {
public:
    Link(std::optional<std::string> s, std::optional<std::string> d) : s_(std::move(s)), d_(std::move(d)) {}
    std::string className() const override { return "Link"; }
    std::optional<std::string> stringValue() const override { return s_; }
    std::optional<std::string> description() const override { return d_; }

private:
    std::optional<std::string> s_, d_;
};

TealJsonValue makeLink(std::optional<std::string> s, std::optional<std::string> d) {
    return TealJsonValue(TealJsonValue::ObjectPtr(std::make_shared<Link>(std::move(s), std::move(d))));
}

}  // namespace

TEST(TealJson, ReadsAndWritesBack) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"{}", "{}"},
        {"[]", "[]"},
        {" [1, 2.50 ,-0,1E+3] ", "[1,2.50,-0,1E+3]"},
        {"[1 2]", "[1,2]"},
        {R"({"b":{"x":[true,false,null]},"a":"s"})", R"({"b":{"x":[true,false,null]},"a":"s"})"},
        {R"(["\"\\\/\b\f\n\r\t\u0041\u00e9\ud83d\ude00\u0000"])",
         "[\"\\\"\\\\/\\b\\f\\n\\r\\tA\xC3\xA9\xF0\x9F\x98\x80\\u0000\"]"},
    };
    for (const auto& c : cases) {
        Teal_TreeJSON json;
        fnd::Error error;
        auto v = json.objectWithString(c.in, &error);
        ASSERT_TRUE(v) << c.in << ": " << error.localizedDescription();
        auto out = json.stringWithObject(*v, &error);
        ASSERT_TRUE(out) << c.in;
        EXPECT_EQ(*out, c.out);
    }
}

TEST(TealJson, ReadingFailures) {
    struct Case {
        std::string in;
        bool fragment;
        int code;
        std::vector<std::string> chain;
    } cases[] = {
        {"[1,2,]", false, 9, {"Trailing comma disallowed in array"}},
        {R"({"a":1 , })", false, 9, {"Trailing comma disallowed in object"}},
        {"01", true, 2, {"Leading 0 disallowed in number"}},
        {"-", true, 2, {"No digits after initial minus"}},
        {"2.", true, 2, {"No digits after decimal point"}},
        {"2e-", true, 2, {"No digits after exponent"}},
        {"+2", true, 2, {"Leading + disallowed in number"}},
        {"\"top\"", false, 4, {"Valid fragment, but not JSON"}},
        {"[] []", false, 10, {"Garbage after JSON"}},
        {"", true, 11, {"Unexpected end of string"}},
        {"[", false, 11, {"End of input while parsing array"}},
        {"[1, ", false, 11, {"End of input while parsing array"}},
        {"{\"a\":1", false, 11, {"End of input while parsing object"}},
        {"\"abc", true, 11, {"Unexpected EOF while parsing string"}},
        {"\"abc\\", true, 11, {"Unexpected EOF while parsing string"}},
        {"nil", true, 3, {"Expected 'null'"}},
        {"trUe", true, 3, {"Expected 'true'"}},
        {"f", true, 3, {"Expected 'false'"}},
        {"#", true, 3, {"Unrecognised leading character"}},
        {"\"\x02\"", true, 5, {"Unescaped control character '0x2'"}},
        {R"("\a")", true, 8, {"Illegal escape sequence '0x61'"}},
        {R"("\u00G0")", true, 6, {"Broken unicode character", "Missing hex quad"}},
        {R"("\udfff")", true, 6, {"Broken unicode character", "Invalid high character in surrogate pair"}},
        {R"("\ud83d!")", true, 6, {"Broken unicode character", "Missing low character in surrogate pair"}},
        {R"("\ud83d\u12")", true, 6,
         {"Broken unicode character", "Missing low character in surrogate pair", "Missing hex digit in quad"}},
        {R"("\ud83d\u0020")", true, 6, {"Broken unicode character", "Invalid low surrogate char"}},
        {"{1:1}", false, 3, {"Object key string expected"}},
        {R"({"\q":1})", false, 3, {"Object key string expected", "Illegal escape sequence '0x71'"}},
        {R"({"a" 1})", false, 3, {"Expected ':' separating key and value"}},
        {R"({"a":[1,]})", false, 3, {"Object value expected for key: a", "Trailing comma disallowed in array"}},
        {R"([[tru]])", false, 3,
         {"Expected value while parsing array", "Expected value while parsing array", "Expected 'true'"}},
    };
    for (const auto& c : cases) {
        Teal_TreeJSON json;
        fnd::Error error;
        // Bare values are only accepted by fragmentWithString; objectWithString wants an array or
        // object at the top.
        auto v = c.fragment ? json.fragmentWithString(c.in, &error) : json.objectWithString(c.in, &error);
        EXPECT_FALSE(v) << c.in;
        EXPECT_EQ(error.domain, "org.quillomer.JSON.ErrorDomain");
        EXPECT_EQ(error.code, c.code) << c.in;
        // For nested failures the enclosing context comes first and the precise cause last.
        EXPECT_EQ(chain(error), c.chain) << c.in;
    }
    // No text, text that is not UTF-8, and no place for the error.
    Teal_TreeJSON json;
    fnd::Error error;
    // A missing string and a string that is not UTF-8 both fail with code 12.
    EXPECT_FALSE(json.objectWithString(std::nullopt, &error));
    EXPECT_EQ(error.code, 12);
    EXPECT_EQ(error.localizedDescription(), "Input was 'nil'");
    EXPECT_FALSE(json.objectWithString("[\"\xe9\"]", &error));
    EXPECT_EQ(error.code, 12);
    // With no error pointer the read still fails without writing anything.
    EXPECT_FALSE(json.objectWithString("[1,]"));
    // A top-level string is a fragment.
    auto s = json.fragmentWithString("\"top\"", &error);
    ASSERT_TRUE(s);
    EXPECT_EQ(*s->string(), "top");
}

TEST(TealJson, NestingLimit) {
    Teal_TreeJSON json;
    fnd::Error error;
    // 512 nested arrays pass by default, and 513 fail.
    EXPECT_TRUE(json.objectWithString(nested(512), &error));
    EXPECT_FALSE(json.objectWithString(nested(513), &error));
    // Each enclosing array reports the one below it; past 256 errors the chain keeps the
    // outermost error and the innermost causes.
    auto causes = Teal_TreeJSON::errorChain(error);
    // The 513-level chain is cut to 256 entries, keeping the outermost error and ending at code 7.
    ASSERT_EQ(causes.size(), 256u);
    EXPECT_EQ(causes.back().code, 7);
    EXPECT_EQ(causes.back().localizedDescription(), "Nested too deep");
    EXPECT_EQ(causes.front().localizedDescription(), "Expected value while parsing array");
    json.setMaxDepth(3);
    // This holds three containers; the next input adds a fourth and fails under a limit of 3.
    EXPECT_TRUE(json.objectWithString("[{\"a\":[]}]", &error));
    EXPECT_FALSE(json.objectWithString("[{\"a\":[{}]}]", &error));
    // A raised limit still stops at the ceiling, and hostile depth fails without exhausting the stack.
    json.setMaxDepth(1'000'000);
    // The depth limit cannot rise above kNestingCeiling, so a million '[' fail before they use up
    // the stack.
    EXPECT_TRUE(json.objectWithString(nested(Teal_TreeJSON::kNestingCeiling), &error));
    EXPECT_FALSE(json.objectWithString(std::string(1'000'000, '['), &error));
    causes = Teal_TreeJSON::errorChain(error);
    ASSERT_EQ(causes.size(), 256u);
    EXPECT_EQ(causes.back().code, 7);
    EXPECT_EQ(causes.front().localizedDescription(), "Expected value while parsing array");
    // Short chains are whole.
    json.setMaxDepth(4);
    // Five levels against a limit of 4 give four array errors plus the depth error, five in all.
    EXPECT_FALSE(json.objectWithString("[[[[[]]]]]", &error));
    EXPECT_EQ(Teal_TreeJSON::errorChain(error).size(), 5u);
}

TEST(TealJson, Writing) {
    Teal_TreeJSON json;
    fnd::Error error;
    auto dict = TealJsonValue::makeDictionary({{"b", TealJsonValue::makeArray({1, 2})}, {"a", true}});
    // Without sorting, keys are written in insertion order.
    EXPECT_EQ(*json.stringWithObject(dict, &error), R"({"b":[1,2],"a":true})");
    json.setSortKeys(true);
    json.setHumanReadable(true);
    // Human-readable output indents by two spaces and separates keys from values with " : ".
    EXPECT_EQ(*json.stringWithObject(dict, &error), "{\n  \"a\" : true,\n  \"b\" : [\n    1,\n    2\n  ]\n}");
    json.setHumanReadable(false);

    struct Case {
        TealJsonValue in;
        std::string out;
    } cases[] = {
        {"tab\there", R"("tab\there")"},
        {"\x01", R"("\u0001")"},
        {std::string("\0", 1), R"("\u0000")"},
        {"q\"b\\s/", R"("q\"b\\s/")"},
        {false, "false"},
        {TealJsonNumber::decimal("1.50"), "1.50"},
        {0.25, "0.25"},
        {-12, "-12"},
        {nullptr, "null"},
        {makeLink("http://x/", "ignored"), R"("http://x/")"},
        {makeLink(std::nullopt, "<Thing>"), R"("<Thing>")"},
        {TealJsonValue::fromValue(fnd::Value(fnd::Data{1, 2, 0xa0, 0xff, 9})), R"("<0102a0ff 09>")"},
        {TealJsonValue::fromValue(fnd::Value(fnd::Date(0))), R"("2001-01-01 00:00:00 +0000")"},
    };
    for (const auto& c : cases) {
        auto out = json.stringWithFragment(c.in, &error);
        ASSERT_TRUE(out) << c.out;
        EXPECT_EQ(*out, c.out);
    }

    struct Failure {
        TealJsonValue in;
        int code;
        std::string message;
    } failures[] = {
        {"plain", 4, "Not valid type for JSON"},
        {TealJsonValue::makeArray({makeLink(std::nullopt, std::nullopt)}), 1, "JSON serialisation not supported for Link"},
        {TealJsonValue::makeArray({std::nan("")}), 1, "JSON serialisation not supported for NSNumber"},
        {TealJsonValue::makeDictionary({{"k", -std::numeric_limits<double>::infinity()}}), 1,
         "Unsupported value for key k in object"},
    };
    // stringWithObject refuses a bare string at the top with code 4. Objects with no text, NaN and
    // infinity fail with code 1.
    for (const auto& f : failures) {
        EXPECT_FALSE(json.stringWithObject(f.in, &error));
        EXPECT_EQ(error.code, f.code);
        EXPECT_EQ(error.localizedDescription(), f.message);
    }
    TealJsonDictionary numberKey;
    numberKey.set(TealJsonValue(7), TealJsonValue("seven"));
    // A non-string key is refused the same way whether or not keys are sorted.
    for (bool sorted : {false, true}) {
        json.setSortKeys(sorted);
        EXPECT_FALSE(json.stringWithObject(TealJsonValue(numberKey), &error));
        EXPECT_EQ(error.code, 1);
        EXPECT_EQ(error.localizedDescription(), "JSON object key must be string");
    }
}

TEST(TealJson, Jsonify) {
    // jsonify passes a missing value through as nullopt, but any failure to serialise, including a
    // bare scalar, gives an empty string.
    EXPECT_EQ(TealMacros::jsonify(std::nullopt), std::nullopt);
    EXPECT_EQ(*TealMacros::jsonify(TealJsonValue::makeDictionary({{"w", 320}, {"h", 50}})), R"({"w":320,"h":50})");
    TealJsonDictionary numberKey;
    numberKey.set(TealJsonValue(7), TealJsonValue("seven"));
    EXPECT_EQ(*TealMacros::jsonify(TealJsonValue(numberKey)), "");
    EXPECT_EQ(*TealMacros::jsonify(TealJsonValue("scalar")), "");
}
