/*
 * Checks TreeJsonWriter's text for containers, scalars and strings, its refusals and their error
 * traces, proxy objects, nesting limits and round trips through the parser, then the TreeJSON
 * facade and the one-call functions built on writer and parser. Widget and Mirror are
 * TreeJsonObject subclasses whose proxyForJson supplies the value the writer writes in their
 * place. object() wraps a Widget in a value, and messages() flattens a writer's or facade's error
 * trace into description strings. Most checks use a fresh writer, parser or facade; where one
 * instance is reused, it shows that settings persist and that a failing call replaces the writer's
 * trace.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "json/TreeJSON.h"
#include "json/TreeJSONAdditions.h"
#include "json/TreeJsonParser.h"
#include "json/TreeJsonWriter.h"

using namespace korvane;

namespace treejsonwritertest {
namespace {

// A program object with an optional stand-in.
class Widget : public TreeJsonObject {
public:
    // An empty proxy makes the writer refuse the Widget by its className. A proxy that holds a
    // JSON null is written as null.
    explicit Widget(std::optional<TreeJsonValue> proxy = std::nullopt) : proxy_(std::move(proxy)) {}
    std::string className() const override { return "Widget"; }
    std::optional<TreeJsonValue> proxyForJson() const override { return proxy_; }

private:
    std::optional<TreeJsonValue> proxy_;
};

// An object whose stand-in is itself.
class Mirror : public TreeJsonObject, public std::enable_shared_from_this<Mirror> {
public:
    std::string className() const override { return "Mirror"; }
    std::optional<TreeJsonValue> proxyForJson() const override {
        // shared_from_this needs the Mirror to be owned by a shared_ptr, as the proxy test
        // arranges. The returned value points back at the same object, so following proxies never
        // reaches a value that is not an object.
        return TreeJsonValue(TreeJsonValue::ObjectPtr(shared_from_this()));
    }
};

// With no argument the Widget has no proxy, so writing it fails. object(nullptr) instead passes an
// engaged proxy that holds a JSON null.
TreeJsonValue object(std::optional<TreeJsonValue> proxy = std::nullopt) {
    return TreeJsonValue(TreeJsonValue::ObjectPtr(std::make_shared<Widget>(std::move(proxy))));
}

// Descriptions come out in the trace's own order. For the writer that is innermost failure first,
// so a refusal two dictionaries deep reads value, inner key, outer key. No trace gives an empty
// vector.
std::vector<std::string> messages(const TreeJsonBase& b) {
    std::vector<std::string> out;
    if (auto trace = b.errorTrace()) {
        for (const auto& e : *trace) out.push_back(e.localizedDescription());
    }
    return out;
}

TreeJsonValue sample() {
    // Keys are given b before a, so unsorted output, which keeps insertion order, differs from
    // sorted output.
    return TreeJsonValue::makeDictionary({{"b", TreeJsonValue::makeArray({1, 2})}, {"a", true}});
}

TEST(TreeJsonWriter, CompactAndHumanReadable) {
    TreeJsonWriter w;
    EXPECT_EQ(*w.stringWithObject(sample()), "{\"b\":[1,2],\"a\":true}");  // own order
    w.setSortKeys(true);
    EXPECT_EQ(*w.stringWithObject(sample()), "{\"a\":true,\"b\":[1,2]}");
    // Human-readable output indents two spaces per level, puts each member on its own line and
    // writes " : " between key and value. The sort setting turned on above still applies.
    w.setHumanReadable(true);
    EXPECT_EQ(*w.stringWithObject(sample()),
              "{\n  \"a\" : true,\n  \"b\" : [\n    1,\n    2\n  ]\n}");
    // Empty containers get no line breaks of their own.
    EXPECT_EQ(*w.stringWithObject(TreeJsonValue::makeDictionary({{"e", TreeJsonValue::makeArray()},
                                                                  {"d", TreeJsonValue::makeDictionary()}})),
              "{\n  \"d\" : {},\n  \"e\" : []\n}");
}

TEST(TreeJsonWriter, SortedKeysFollowUtf16Order) {
    // U+1F600 is D83D DE00 in UTF-16 and sorts before U+FF21, although its code point is larger.
    TreeJsonValue v = TreeJsonValue::makeDictionary(
        {{"\xEF\xBC\xA1", 1}, {"\xF0\x9F\x98\x80", 2}, {"b", 3}, {"B", 4}, {"", 5}});
    TreeJsonWriter w;
    w.setSortKeys(true);
    // In the expected order the empty key comes first, then B before b because the uppercase ASCII
    // unit is lower, then the two non-ASCII keys by their UTF-16 units.
    EXPECT_EQ(*w.stringWithObject(v),
              "{\"\":5,\"B\":4,\"b\":3,\"\xF0\x9F\x98\x80\":2,\"\xEF\xBC\xA1\":1}");
}

TEST(TreeJsonWriter, ScalarsAndStrings) {
    struct Case {
        TreeJsonValue in;
        std::string out;
    } cases[] = {
        {true, "true"},
        {false, "false"},
        {nullptr, "null"},
        {TreeJsonNumber::decimal("1.5"), "1.5"},
        {1.5, "1.5"},
        {0.1, "0.1"},
        {-3, "-3"},
        {18446744073709551615ull, "18446744073709551615"},
        {1e21, "1e+21"},
        {"tab\tquote\"", R"("tab\tquote\"")"},
        {"\x01\x1f\b\f\n\r\\", R"("\u0001\u001f\b\f\n\r\\")"},
        {"a/b \xC3\xA9", "\"a/b \xC3\xA9\""},
        {std::string("nul\0", 4), R"("nul\u0000")"},
    };
    // Each case gets a new writer and parser, so no setting or trace carries from one case to the
    // next.
    for (const auto& c : cases) {
        TreeJsonWriter w;
        auto s = w.stringWithFragment(c.in);
        ASSERT_TRUE(s) << c.out;
        EXPECT_EQ(*s, c.out);
        // And back: what was written reads as the same value.
        TreeJsonParser p;
        auto back = p.fragmentWithString(*s);
        ASSERT_TRUE(back) << *s;
        EXPECT_EQ(*back, c.in) << *s;
    }
}

TEST(TreeJsonWriter, RefusesWhatHasNoJsonForm) {
    // fragment chooses stringWithFragment, which accepts any value at the top, over
    // stringWithObject, which refuses a top-level scalar with "Not valid type for JSON". A refusal
    // inside dictionaries adds one "Unsupported value for key" entry per enclosing dictionary,
    // while an enclosing array adds none.
    struct Case {
        TreeJsonValue in;
        bool fragment;
        std::vector<std::string> trace;
    } cases[] = {
        {"plain", false, {"Not valid type for JSON"}},
        {42, false, {"Not valid type for JSON"}},
        {object(), true, {"JSON serialisation not supported for Widget"}},
        {std::numeric_limits<double>::quiet_NaN(), true, {"JSON serialisation not supported for NSNumber"}},
        {std::numeric_limits<double>::infinity(), true, {"JSON serialisation not supported for NSNumber"}},
        {"\xff", true, {"JSON serialisation not supported for NSString"}},
        {TreeJsonValue::makeArray({1, object()}), false, {"JSON serialisation not supported for Widget"}},
        {TreeJsonValue::makeDictionary({{"w", object()}}), false,
         {"JSON serialisation not supported for Widget", "Unsupported value for key w in object"}},
        {TreeJsonValue::makeDictionary({{"outer", TreeJsonValue::makeDictionary({{"w", object()}})}}), false,
         {"JSON serialisation not supported for Widget", "Unsupported value for key w in object",
          "Unsupported value for key outer in object"}},
    };
    for (const auto& c : cases) {
        TreeJsonWriter w;
        // A refused value gives an empty optional, never partial text.
        EXPECT_FALSE(c.fragment ? w.stringWithFragment(c.in) : w.stringWithObject(c.in));
        EXPECT_EQ(messages(w), c.trace);
    }

    // Keys must be strings, whether sorted or not.
    TreeJsonDictionary d;
    // An integer key. The writer's check fires whether keys are sorted first or written in
    // insertion order, and it reports error code 1.
    d.set(TreeJsonValue(1), TreeJsonValue("one"));
    for (bool sorted : {false, true}) {
        TreeJsonWriter w;
        w.setSortKeys(sorted);
        EXPECT_FALSE(w.stringWithObject(TreeJsonValue(d)));
        EXPECT_EQ(messages(w), std::vector<std::string>{"JSON object key must be string"});
        EXPECT_EQ(w.errorTrace()->back().code, 1);
    }
    // A plain string is a fragment.
    TreeJsonWriter w;
    // The string that stringWithObject refused above is accepted as a fragment.
    EXPECT_EQ(*w.stringWithFragment("plain"), "\"plain\"");
}

TEST(TreeJsonWriter, ProxiesStandInForObjects) {
    TreeJsonWriter w;
    // A container proxy satisfies stringWithObject's top-level rule, so the Widget is written as
    // its proxy array.
    EXPECT_EQ(*w.stringWithObject(object(TreeJsonValue::makeArray({"p"}))), "[\"p\"]");
    EXPECT_EQ(*w.stringWithObject(TreeJsonValue::makeArray({object(TreeJsonValue("p")), object(nullptr)})),
              "[\"p\",null]");
    // A proxy that is no container is still no JSON text on its own.
    EXPECT_FALSE(w.stringWithObject(object(TreeJsonValue("p"))));
    // The top-level check applies to the proxy's value, so the message is the scalar one, not a
    // Widget refusal.
    EXPECT_EQ(messages(w), std::vector<std::string>{"Not valid type for JSON"});
    // A proxy's own failure is reported as it is.
    EXPECT_FALSE(w.stringWithFragment(object(TreeJsonValue::makeArray({object()}))));
    // The trace holds only this call's entry, so the earlier failure's trace was replaced. The
    // array inside the proxy adds no entry of its own.
    EXPECT_EQ(messages(w), std::vector<std::string>{"JSON serialisation not supported for Widget"});
    // An object that stands in for itself ends in a refusal, not a hang.
    auto mirror = TreeJsonValue(TreeJsonValue::ObjectPtr(std::make_shared<Mirror>()));
    EXPECT_FALSE(w.stringWithFragment(mirror));
    EXPECT_FALSE(w.stringWithObject(mirror));
}

TEST(TreeJsonWriter, NestingLimit) {
    // deep(n) gives n nested arrays. The innermost empty array counts as one and each of the n-1
    // loop turns wraps it once more, so deep(1) is a single [].
    auto deep = [](int n) {
        TreeJsonValue v = TreeJsonValue::makeArray();
        for (int i = 1; i < n; ++i) {
            TreeJsonValue::Array a;
            a.push_back(std::move(v));
            v = TreeJsonValue(std::move(a));
        }
        return v;
    };
    TreeJsonWriter w;
    // The default limit accepts 512 levels and rejects 513.
    EXPECT_TRUE(w.stringWithObject(deep(512)));
    EXPECT_FALSE(w.stringWithObject(deep(513)));
    EXPECT_EQ(messages(w), std::vector<std::string>{"Nested too deep"});
    // A maximum depth of 0 lifts the configurable limit, but TreeJsonBase::kNestingCeiling still
    // refuses anything deeper than itself.
    w.setMaxDepth(0);
    EXPECT_TRUE(w.stringWithObject(deep(2000)));
    EXPECT_FALSE(w.stringWithObject(deep(TreeJsonBase::kNestingCeiling + 1)));
}

TEST(TreeJsonWriter, RoundTripsParsedText) {
    const std::string texts[] = {
        R"({"id":"a1","entries":[{"n":1.25,"ok":true,"tags":[]},{"n":-7,"ok":false,"x":null}],"e":{}})",
        R"([["\u0007",{"\"":"\\"}],1e-7,0])",
    };
    for (const auto& t : texts) {
        TreeJsonParser p;
        auto v = p.objectWithString(t);
        ASSERT_TRUE(v) << t;
        TreeJsonWriter w;
        EXPECT_EQ(*w.stringWithObject(*v), t);
        w.setHumanReadable(true);
        auto pretty = w.stringWithObject(*v);
        ASSERT_TRUE(pretty);
        // Pretty output cannot equal the source text, so it is checked by parsing it back to an
        // equal value.
        EXPECT_EQ(*p.objectWithString(*pretty), *v);
    }
}

TEST(TreeJSON, FacadeHandsOutTheOutermostError) {
    TreeJSON json;
    fnd::Error error;
    // The trailing comma fails inside the array. The error the facade hands out is the outermost
    // one, naming key k, and underlyingError reaches the inner code 9; these two entries make up
    // the whole trace.
    EXPECT_FALSE(json.objectWithString(R"({"k":[1,]})", &error));
    EXPECT_EQ(error.code, 3);
    EXPECT_EQ(error.localizedDescription(), "Object value expected for key: k");
    auto under = TreeJsonBase::underlyingError(error);
    ASSERT_TRUE(under);
    EXPECT_EQ(under->code, 9);
    EXPECT_EQ(under->localizedDescription(), "Trailing comma disallowed in array");
    EXPECT_EQ(json.errorTrace()->size(), 2u);

    // Scalars only where allowed; the trace of the last failure stays after a success.
    EXPECT_FALSE(json.objectWithString("\"s\"", &error));
    EXPECT_EQ(error.code, 4);
    // A successful call leaves the last failure's trace in place, so back() is still code 4.
    auto s = json.fragmentWithString("\"s\"", &error);
    ASSERT_TRUE(s);
    EXPECT_EQ(*s->string(), "s");
    EXPECT_EQ(json.errorTrace()->back().code, 4);
    // An absent string fails with code 12 even when no error out-parameter is given.
    EXPECT_FALSE(json.objectWithString(std::nullopt, nullptr));
    EXPECT_EQ(json.errorTrace()->back().code, 12);

    EXPECT_FALSE(json.stringWithObject(TreeJsonValue("s"), &error));
    EXPECT_EQ(error.localizedDescription(), "Not valid type for JSON");
    EXPECT_EQ(*json.stringWithFragment(TreeJsonValue("s"), &error), "\"s\"");
    // Passing true lets stringWithObject accept a scalar, as stringWithFragment does.
    EXPECT_EQ(*json.stringWithObject(TreeJsonValue("s"), true, nullptr), "\"s\"");

    // The facade's setters are forwarded to its writer and read back through jsonWriter().
    json.setSortKeys(true);
    json.setHumanReadable(true);
    EXPECT_TRUE(json.jsonWriter().sortKeys());
    EXPECT_TRUE(json.jsonWriter().humanReadable());
    EXPECT_EQ(*json.stringWithObject(sample()), "{\n  \"a\" : true,\n  \"b\" : [\n    1,\n    2\n  ]\n}");

    // setMaxDepth reaches both parser and writer. With 1, an array inside an array is one level
    // too deep for each, and the parser puts code 7 first in its trace.
    json.setMaxDepth(1);
    EXPECT_EQ(json.maxDepth(), 1u);
    EXPECT_EQ(json.jsonParser().maxDepth(), 1u);
    EXPECT_EQ(json.jsonWriter().maxDepth(), 1u);
    EXPECT_FALSE(json.objectWithString("[[]]"));
    EXPECT_EQ(json.errorTrace()->front().code, 7);
    EXPECT_FALSE(json.stringWithObject(TreeJsonValue::makeArray({TreeJsonValue::makeArray()})));
}

TEST(TreeJSON, OneCallOperations) {
    // JSONRepresentation keeps insertion order and, like stringWithObject, refuses scalars.
    // JSONValue likewise refuses scalar text and an absent string, while the Fragment variants
    // accept scalars.
    EXPECT_EQ(*JSONRepresentation(sample()), "{\"b\":[1,2],\"a\":true}");
    EXPECT_FALSE(JSONRepresentation(TreeJsonValue(3)));
    EXPECT_EQ(*JSONFragment(TreeJsonValue(3)), "3");
    EXPECT_EQ(*JSONValue(std::string("{\"b\":[1,2],\"a\":true}")), sample());
    EXPECT_FALSE(JSONValue("3"));
    EXPECT_FALSE(JSONValue(std::nullopt));
    EXPECT_EQ(*JSONFragmentValue("3"), TreeJsonValue(3));
}

}  // namespace
}  // namespace treejsonwritertest
