/*
 * Exercises the plain JSON reader, its scanners and its writers through table-driven cases. Small
 * helpers turn strings into byte data, build dictionaries and flatten an error chain into its
 * codes. Each test feeds inputs through the deserializer or a scanner and compares values, error
 * domains and codes. The reader is checked for lenient input, number reading, failures wrapped in
 * nested underlying errors, empty input, UTF-16 and UTF-32 input, the nesting limit and restored
 * scan positions. The writers are checked for compact output that reads back to the same values.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>

#include "Mediator/internal/PlainDataScanner.h"
#include "Mediator/internal/PlainJSONDataSerializer.h"
#include "Mediator/internal/PlainJSONDeserializer.h"
#include "Mediator/internal/PlainJSONExtensions.h"
#include "Mediator/internal/PlainJSONScanner.h"
#include "Mediator/internal/PlainJSONSerializer.h"

using namespace korvane;

namespace plainjsontest {
namespace {

// Copies the string's bytes into a Data with no terminator added, so embedded NUL characters and
// raw high bytes are kept as they are.
fnd::Data bytes(const std::string& s) { return fnd::Data(s.begin(), s.end()); }

// Each call makes a fresh deserializer through its factory; the error pointer defaults to null so
// a case can also check a failure that has nowhere to report.
std::optional<fnd::Value> parse(const std::string& s, fnd::Error* error = nullptr) {
    return PlainJSONDeserializer::deserializer().deserialize(bytes(s), error);
}

// Assignment through operator[] replaces an existing entry, so a repeated key keeps the value of
// its last pair.
fnd::Value dict(std::initializer_list<std::pair<const char*, fnd::Value>> items) {
    fnd::Dictionary d;
    for (const auto& [k, v] : items) d[k] = v;
    return fnd::Value(std::move(d));
}

// The codes from an error down through its causes.
std::vector<int> codes(const fnd::Error& e) {
    // The outermost code comes first; each later code is read from the underlying error stored in
    // the previous level's userInfo, which itself holds "code" and "userInfo" entries.
    std::vector<int> out{static_cast<int>(e.code)};
    const fnd::Dictionary* info = &e.userInfo;
    for (;;) {
        auto it = info->find(fnd::kUnderlyingErrorKey);
        if (it == info->end()) break;
        out.push_back(static_cast<int>(it->second["code"].toInteger()));
        // The walk ends when a level has no underlying error or its userInfo is not a dictionary,
        // so a chain of three errors yields three codes.
        info = it->second["userInfo"].dictionary();
        if (!info) break;
    }
    return out;
}

// Widens each ASCII character into a unit of width bytes, 2 for UTF-16 and 4 for UTF-32, putting
// the character in the last byte for big-endian and the first for little-endian; '{' big-endian at
// width 2 gives 0x00 then '{'. Only ASCII input is meaningful, since nothing handles multibyte
// characters.
std::string utf16(const std::string& ascii, bool bigEndian, int width = 2) {
    std::string out;
    for (char c : ascii) {
        std::string unit(width, '\0');
        unit[bigEndian ? width - 1 : 0] = c;
        out += unit;
    }
    return out;
}

// Trailing commas and empty slots are dropped, a key with no value is left out, text after the
// first complete value is ignored, a repeated key keeps its last value, and escapes decode to
// UTF-8, a lone high or low surrogate giving the same three bytes.
TEST(PlainJSONDeserializer, ReadsLeniently) {
    struct Case {
        std::string in;
        fnd::Value out;
    } cases[] = {
        {R"({"a": 1, "b": [true, null, "x\u0041"],})",
         dict({{"a", 1.0}, {"b", fnd::Value::makeArray({true, fnd::Value(), "xA"})}})},
        {"[1,2,]", fnd::Value::makeArray({1.0, 2.0})},
        {"{} trailing text", fnd::Value::makeDictionary()},
        {"[] ]]]", fnd::Value::makeArray()},
        {R"({"k": })", fnd::Value::makeDictionary()},
        {R"({"k": , "j": 1})", dict({{"j", 1.0}})},
        {"[,]", fnd::Value::makeArray()},
        {"[1,,2]", fnd::Value::makeArray({1.0, 2.0})},
        {"[,3,]", fnd::Value::makeArray({3.0})},
        {R"({"a":1,"a":2})", dict({{"a", 2.0}})},
        {"  \n[false]", fnd::Value::makeArray({false})},
        {"\"top\"", fnd::Value("top")},
        {"-2.5e1", fnd::Value(-25.0)},
        {"[\"tab\there\x01\"]", fnd::Value::makeArray({"tab\there\x01"})},  // raw control bytes stay
        {R"(["\"\/\\\b\f\n\r\t"])", fnd::Value::makeArray({"\"/\\\b\f\n\r\t"})},
        {R"(["\ud83d\ude00", "\ud83d!", "\ude00", "\u00e9", "\u0000"])",
         fnd::Value::makeArray({"\xF0\x9F\x98\x80", "\xEF\xBF\xBD!", "\xEF\xBF\xBD", "\xC3\xA9", std::string(1, '\0')})},
        {"[\"caf\xC3\xA9\"]", fnd::Value::makeArray({"caf\xC3\xA9"})},
    };
    for (const auto& c : cases) {
        fnd::Error error;
        auto v = parse(c.in, &error);
        // ASSERT stops at the first input that does not parse and prints the reader's description,
        // so the failing case is named.
        ASSERT_TRUE(v) << c.in << ": " << error.localizedDescription();
        EXPECT_EQ(*v, c.out) << c.in << " gave " << v->debugDescription();
    }
}

// Every number comes back as a real: a bare "-" reads as 0, "1.5e" and "1.5.5" both give 1.5, and
// exponents out of range give plus or minus HUGE_VAL or 0.
TEST(PlainJSONDeserializer, NumbersAreDoublesReadLeniently) {
    struct Case {
        std::string in;
        double out;
    } cases[] = {
        {"[42]", 42}, {"[-0.5]", -0.5}, {"[1E3]", 1000}, {"[-]", 0}, {"[1.5e]", 1.5}, {"[1.5.5]", 1.5},
        {"[1e999]", HUGE_VAL}, {"[-1e999]", -HUGE_VAL}, {"[1e-999]", 0},
    };
    for (const auto& c : cases) {
        auto v = parse(c.in);
        // The size check guards at(0), so a case that read as anything other than a one-element
        // array fails here instead of indexing past the end.
        ASSERT_TRUE(v && v->size() == 1) << c.in;
        EXPECT_TRUE(v->at(0).isReal()) << c.in;
        EXPECT_EQ(v->at(0).toReal(), c.out) << c.in;
    }
}

// An error inside a nested container is wrapped once by each container around it, so the array
// inside two dictionaries gives two -4 wrappers around the array's -9.
TEST(PlainJSONDeserializer, Failures) {
    struct Case {
        std::string in;
        std::vector<int> codes;  // outermost first
    } cases[] = {
        {"[1 2]", {-9}},
        {"[1, x]", {-9}},
        {"[,nul,3]", {-9}},
        {R"({"a": 1 "b": 2})", {-5}},
        {R"({"a" 1})", {-3}},
        {"{a: 1}", {-2, -11}},
        {R"({"k": undefined})", {-5}},
        {R"({"a": 1)", {-5}},
        {"{", {-2, -11}},
        {"[", {-9}},
        {R"(["\x"])", {-8, -13}},
        {R"("\x")", {-13}},
        {R"("\u12G4")", {-12}},
        {R"("\u12)", {-12}},
        {"\"abc", {-15}},
        {"\"abc\\", {-13}},
        {"[\"\xff\"]", {-8, -12}},
        {"['a']", {-8, -11}},
        {R"({"a": {"b": [1 2]}})", {-4, -4, -9}},
        {R"({"\q": 1})", {-2, -13}},
    };
    for (const auto& c : cases) {
        fnd::Error error;
        EXPECT_FALSE(parse(c.in, &error)) << c.in;
        // Only the outermost error's domain is checked; the inner codes come from the userInfo
        // chain that codes() walks.
        EXPECT_EQ(error.domain, PlainJSONScannerErrorDomain) << c.in;
        EXPECT_EQ(codes(error), c.codes) << c.in;
    }
    // The same error object is reused, so each description check relies on the parse just before
    // it overwriting the previous failure.
    fnd::Error error;
    parse("{\"a\" 1}", &error);
    EXPECT_EQ(error.localizedDescription(), "Could not scan dictionary. Key was not terminated with a ':' character.");
    parse("[1 2]", &error);
    EXPECT_EQ(error.localizedDescription(), "Could not scan array. Array not terminated by a ']' character.");
    EXPECT_FALSE(parse("[1 2]"));  // no place for the error
}

// Empty and absent data fail in the deserializer's own domain with code -1 and no user info, while
// text holding nothing recognisable fails with the error left at its default code 0.
TEST(PlainJSONDeserializer, NothingToRead) {
    fnd::Error error;
    auto d = PlainJSONDeserializer::deserializer();
    EXPECT_FALSE(d.deserialize(fnd::Data{}, &error));
    EXPECT_EQ(error.domain, PlainJSONDeserializerErrorDomain);
    EXPECT_EQ(error.code, -1);
    EXPECT_TRUE(error.userInfo.empty());
    // The error is reset first, so the -1 check below passes only if the nullopt call writes it
    // again.
    error = fnd::Error();
    EXPECT_FALSE(d.deserialize(std::nullopt, &error));
    EXPECT_EQ(error.code, -1);

    // Nothing recognisable: no object and no error.
    for (std::string in : {"    ", "x", "@[1]", "nope", "+1"}) {
        error = fnd::Error();
        EXPECT_FALSE(parse(in, &error)) << in;
        EXPECT_EQ(error.code, 0) << in;
    }
}

// A dictionary request on an array reports -1 and an array request on a dictionary reports -7,
// while dictionaryWithJSONData returns the array it reads.
TEST(PlainJSONDeserializer, AsDictionaryOrArray) {
    auto d = PlainJSONDeserializer::deserializer();
    fnd::Error error;
    EXPECT_EQ(*d.deserializeAsDictionary(bytes(R"({"a":[]})"), &error), dict({{"a", fnd::Value::makeArray()}}));
    EXPECT_FALSE(d.deserializeAsDictionary(bytes("[1]"), &error));
    EXPECT_EQ(error.code, -1);
    EXPECT_EQ(*d.deserializeAsArray(bytes("[1]"), &error), fnd::Value::makeArray({1.0}));
    EXPECT_FALSE(d.deserializeAsArray(bytes("{}"), &error));
    EXPECT_EQ(error.code, -7);
    EXPECT_EQ(*dictionaryWithJSONData(bytes("[true]")), fnd::Value::makeArray({true}));
}

// The same document in both byte orders and both widths, with no byte order mark, must read to the
// same value as the plain text.
TEST(PlainJSONDeserializer, DetectsUtf16AndUtf32) {
    const std::string text = R"({"k":[1,"v"]})";
    const fnd::Value expected = dict({{"k", fnd::Value::makeArray({1.0, "v"})}});
    for (bool big : {true, false}) {
        for (int width : {2, 4}) {
            auto v = PlainJSONDeserializer::deserializer().deserialize(bytes(utf16(text, big, width)));
            ASSERT_TRUE(v) << big << width;
            EXPECT_EQ(*v, expected);
        }
    }
    // The first bytes of the examples.
    EXPECT_EQ(utf16(text, true).substr(0, 4), std::string("\0{\0\"", 4));
    EXPECT_EQ(utf16(text, false).substr(0, 4), std::string("{\0\"\0", 4));
    // UTF-16 that does not convert (an odd byte count) reads as nothing.
    fnd::Error error;
    // One extra byte gives an odd byte count; the result is no value and code 0, the same as
    // unrecognisable input.
    EXPECT_FALSE(PlainJSONDeserializer::deserializer().deserialize(bytes(utf16(text, true) + "x"), &error));
    EXPECT_EQ(error.code, 0);
}

// Exactly kMaxNesting levels parse; one more fails with kMaxNesting + 1 codes, starting with -8
// and ending in -16. The last two calls check that runs far deeper than the limit, with nothing
// closed, still return no value.
TEST(PlainJSONDeserializer, NestingIsBounded) {
    auto nested = [](unsigned n) { return std::string(n, '[') + std::string(n, ']'); };
    EXPECT_TRUE(parse(nested(PlainJSONScanner::kMaxNesting)));
    fnd::Error error;
    EXPECT_FALSE(parse(nested(PlainJSONScanner::kMaxNesting + 1), &error));
    auto c = codes(error);
    EXPECT_EQ(c.front(), -8);
    EXPECT_EQ(c.back(), -16);
    EXPECT_EQ(c.size(), PlainJSONScanner::kMaxNesting + 1);
    EXPECT_FALSE(parse(std::string(1'000'000, '['), &error));
    EXPECT_FALSE(parse(std::string(500'000, '{') , &error));
}

// The scanner stands at offset 2 after the leading whitespace; each failing scan leaves it there,
// so another scan method can be tried from the same place.
TEST(PlainJSONScanner, FailedScansRestoreTheLocation) {
    auto s = PlainJSONScanner::scannerWithData(bytes("  {\"a\" 1}"));
    s->skipWhitespace();
    fnd::Value v;
    fnd::Error error;
    EXPECT_FALSE(s->scanJSONDictionary(v, &error));
    EXPECT_EQ(s->scanLocation(), 2u);
    EXPECT_FALSE(s->scanJSONArray(v, &error));
    EXPECT_EQ(error.code, -7);
    EXPECT_EQ(s->scanLocation(), 2u);
    EXPECT_FALSE(s->scanJSONNumberConstant(v, &error));
    EXPECT_EQ(error.code, -14);
    EXPECT_EQ(error.localizedDescription(), "Could not scan number constant.");
}

// One scanner walks the input in order, so each step depends on where the previous one left it:
// failed scanString and scanCharacter calls do not move it, comments come back without their
// delimiters, and after the line comment only "rest" remains.
TEST(PlainDataScanner, Scanning) {
    auto s = PlainDataScanner::scannerWithData(bytes("abc123 /* note */ // line\r\n\nrest"));
    std::string out;
    EXPECT_FALSE(s->scanString("abd"));
    EXPECT_TRUE(s->scanString("ab", &out));
    EXPECT_EQ(out, "ab");
    EXPECT_EQ(s->currentCharacter(), 'c');
    EXPECT_TRUE(s->scanCharacter('c'));
    EXPECT_FALSE(s->scanCharacter('c'));
    double d = 0;
    EXPECT_TRUE(s->scanNumber(&d));
    EXPECT_EQ(d, 123);
    s->skipWhitespace();
    EXPECT_TRUE(s->scanCStyleComment(&out));
    EXPECT_EQ(out, " note ");
    s->skipWhitespace();
    EXPECT_TRUE(s->scanCPlusPlusStyleComment(&out));
    EXPECT_EQ(out, " line");
    EXPECT_EQ(s->remainingString(), "rest");
    EXPECT_FALSE(s->scanUpToString("zzz", &out));
    EXPECT_TRUE(s->scanUpToString("st", &out));
    EXPECT_EQ(out, "re");
    // The text holds no '!', so scanning up to it takes the rest and still succeeds, leaving the
    // scanner at its end where scanCharacter returns 0.
    EXPECT_TRUE(s->scanUpToCharactersFromSet(PlainDataScanner::characterSet("!"), &out));
    EXPECT_TRUE(s->isAtEnd());
    EXPECT_EQ(s->scanCharacter(), 0);
    EXPECT_EQ(s->scanLocation(), s->length());
    // Moving back to 3 puts the location on "123" again.
    s->setScanLocation(3);
    EXPECT_TRUE(s->scanCharactersFromSet(PlainDataScanner::characterSet("0123456789"), &out));
    EXPECT_EQ(out, "123");

    // Comment scanning returns false when the text does not start with a comment, and throws for
    // an unterminated comment or a second opener inside one.
    auto bad = [](const char* text) {
        auto sc = PlainDataScanner::scannerWithData(bytes(text));
        return sc->scanCStyleComment();
    };
    EXPECT_FALSE(bad("x /* */"));
    EXPECT_THROW(bad("/* open"), std::runtime_error);
    EXPECT_THROW(bad("/* a /* b */"), std::runtime_error);
    EXPECT_EQ(linebreaksCharacterSet().size(), 6u);
}

// Keys come out sorted, the integer without a fraction, '/' and control characters escaped, Data
// as its bytes in a string, and 1e21 in exponent form.
TEST(PlainJSONSerializer, WritesCompactJson) {
    PlainJSONSerializer s = PlainJSONSerializer::serializer();
    fnd::Value v = dict({{"s", "q\"\\/\b\f\n\r\t\x01"}, {"n", fnd::Value()}, {"b", true}, {"i", -3},
                         {"r", 0.5}, {"a", fnd::Value::makeArray({false, 1e21})}, {"d", fnd::Value(bytes("raw"))}});
    const std::string text = s.serializeObject(v);
    EXPECT_EQ(text, R"({"a":[false,1e21],"b":true,"d":"raw","i":-3,"n":null,"r":0.5,"s":"q\"\\\/\b\f\n\r\t\u0001"})");
    // What it writes reads back the same (integers come back as doubles; exponents are written
    // without "+", which the reader's number characters do not include).
    auto back = parse(text);
    ASSERT_TRUE(back);
    EXPECT_EQ((*back)["s"], v["s"]);
    EXPECT_EQ((*back)["i"].toReal(), -3.0);
    EXPECT_EQ((*back)["a"].at(1).toReal(), 1e21);

    PlainJSONDataSerializer ds = PlainJSONDataSerializer::serializer();
    // Already serialized data is written unchanged rather than quoted as a string.
    EXPECT_EQ(ds.serializeObject(PlainSerializedJSONData(bytes("{\"ready\":1}"))), bytes("{\"ready\":1}"));
    EXPECT_EQ(ds.serializeNull(), bytes("null"));
    EXPECT_EQ(ds.serializeString("x/y"), bytes(R"("x\/y")"));
    EXPECT_EQ(s.serializeArray({1, "a"}), R"([1,"a"])");
    // A date, a NaN and a Data holding 0xff have no written form here and throw invalid_argument
    // instead of producing text.
    EXPECT_THROW(ds.serializeObject(fnd::Value(fnd::Date(0))), std::invalid_argument);
    EXPECT_THROW(ds.serializeObject(fnd::Value(std::nan(""))), std::invalid_argument);
    EXPECT_THROW(ds.serializeObject(fnd::Value(fnd::Data{0xff})), std::invalid_argument);
}

}  // namespace
}  // namespace plainjsontest
