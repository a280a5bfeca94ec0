/*
 * Tests the property-list reader and writer in binary and XML: round trips of a sample covering
 * every value kind, date precision, nulls and unwritable values, the exact XML layout, exchange
 * with Python's plistlib and with plistutil, keyed-archive references, and refusal of malformed,
 * deep or oversized input. canonical turns a Value into text that kPythonDump prints in the same
 * way for what plistlib reads, so comparisons with outside tools reduce to comparing one string.
 * BinaryBuilder assembles binary files by hand for cases the writer never produces.
 */
#include "fnd/PropertyList.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "fnd/Files.h"
#include "fnd/Log.h"
#include "support/TestSupport.h"

using namespace fnd;

namespace {

// A keyed-archive reference is a one-entry dictionary under "CF$UID"; the UID test below shows the
// reader and writer mapping it to and from a binary UID.
Value uid(std::int64_t n) {
    Dictionary d;
    d["CF$UID"] = n;
    return Value(std::move(d));
}

// Every kind the mapping knows, with the awkward corners of each. Dates are whole seconds
// within 32 bits so that every reader, libplist's XML included, keeps them exactly.
Value sample() {
    Dictionary nested;
    nested["empty array"] = Value::makeArray();
    nested["empty dict"] = Value::makeDictionary();
    nested["deeper"] = Value::makeArray({Value::makeArray({1, "two", 3.5})});
    Dictionary d;
    d["int zero"] = 0;
    d["int small"] = 200;
    d["int 16-bit"] = 65535;
    d["int 32-bit"] = 4294967295LL;
    d["int negative"] = -5;
    d["int min"] = static_cast<long long>(INT64_MIN);
    d["int max"] = static_cast<long long>(INT64_MAX);
    d["real"] = 0.8;
    d["real negative"] = -1234.5e-7;
    d["true"] = true;
    d["false"] = false;
    d["ascii"] = "plain & <markup> \"quoted\"";
    d["empty string"] = "";
    d["non-ascii \u00e9"] = "caf\u00e9 \u65e5\u672c\u8a9e \U0001F600";  // BMP and a surrogate pair
    d["data"] = Data{0, 1, 2, 0xFF, 0x80};
    d["empty data"] = Data{};
    d["date"] = Date(700000000);
    d["date before 2001"] = Date(-978307200);  // 1970-01-01
    d["nested"] = Value(std::move(nested));
    d["uid"] = uid(7);
    d["list of dicts"] = Value::makeArray({Value(Dictionary{{"k", 1}}), Value(Dictionary{{"k", 2}})});
    return Value(std::move(d));
}

// Two lowercase hex digits per byte, the same text Python's bytes.hex() gives.
std::string hex(const void* p, size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += format("%02x", static_cast<const unsigned char*>(p)[i]);
    return s;
}

// A text form that Python's reader prints the same way (see kPythonDump).
std::string canonical(const Value& v) {
    switch (v.type()) {
    case Value::Type::Null: return "null";
    case Value::Type::Bool: return v.toBool() ? "T" : "F";
    case Value::Type::Integer: return format("i%lld", static_cast<long long>(v.toInteger()));
    // %.17g prints enough digits to restore any double exactly, so reals compare bit for bit.
    case Value::Type::Real: return format("r%.17g", v.toReal());
    case Value::Type::String: return std::string("s").append(hex(v.string()->data(), v.string()->size()));
    case Value::Type::Data: return std::string("d").append(hex(v.data()->data(), v.data()->size()));
    // Dates print as seconds since the reference date to three decimals, the same as the script's
    // subtraction.
    case Value::Type::Date: return format("D%.3f", v.date()->timeIntervalSinceReferenceDate());
    case Value::Type::Array: {
        std::string s = "[";
        for (auto& x : *v.array()) s += canonical(x) + ",";
        return s + "]";
    }
    case Value::Type::Dictionary: {
        std::string s = "{";
        // Keys print as hex of their bytes; the script sorts keys by their UTF-8 bytes, so the two
        // texts match only when Dictionary iterates in that same order.
        for (auto& [k, x] : *v.dictionary()) s += hex(k.data(), k.size()) + ":" + canonical(x) + ",";
        return s + "}";
    }
    }
    // Reached only for a type value outside the cases above.
    return "?";
}

// plistlib reads a UID as its own type; the script prints it as the CF$UID dictionary text that
// uid() would give. There is no null case, since plistlib has no null value.
const char* kPythonDump = R"PY(
import plistlib, sys, datetime
def c(v):
    if isinstance(v, bool): return 'T' if v else 'F'
    if isinstance(v, int): return 'i%d' % v
    if isinstance(v, float): return 'r%.17g' % v
    if isinstance(v, str): return 's' + v.encode('utf-8').hex()
    if isinstance(v, bytes): return 'd' + v.hex()
    if isinstance(v, datetime.datetime): return 'D%.3f' % (v - datetime.datetime(2001, 1, 1)).total_seconds()
    if isinstance(v, plistlib.UID): return '{' + 'CF$UID'.encode().hex() + ':i%d,}' % v.data
    if isinstance(v, list): return '[' + ''.join(c(x) + ',' for x in v) + ']'
    if isinstance(v, dict):
        keys = sorted(v.keys(), key=lambda k: k.encode('utf-8'))
        return '{' + ''.join(k.encode('utf-8').hex() + ':' + c(v[k]) + ',' for k in keys) + '}'
    raise TypeError(type(v))
with open(sys.argv[1], 'rb') as f:
    print(c(plistlib.load(f)), end='')
)PY";

// Writes the script to script.py in dir and runs it with kvtest::python3, stderr merged into the
// output. A nonzero exit fails the test, and the function returns whatever was printed.
std::string python(const kvtest::TempDir& dir, const std::string& script, const std::string& args) {
    std::string path = (dir / "script.py").string();
    kvtest::writeFile(path, script);
    std::string out;
    int rc = kvtest::runCommand(kvtest::python3() + " " + path + " " + args + " 2>&1", &out);
    EXPECT_EQ(rc, 0) << out;
    return out;
}

Data bytesOf(const std::string& s) { return Data(s.begin(), s.end()); }

// A null format pointer means the caller does not want the detected format.
std::optional<Value> parse(const Data& d, Error* e = nullptr) { return parsePropertyList(d, nullptr, e); }
std::optional<Value> parse(const std::string& s, Error* e = nullptr) { return parse(bytesOf(s), e); }

// Returns depth arrays nested one inside another: nestedArrays(3) is [[[]]].
Value nestedArrays(int depth) {
    Value v = Value::makeArray();
    for (int i = 1; i < depth; ++i) v = Value::makeArray({v});
    return v;
}

// Hand-made binary plists for inputs our writer never makes.
struct BinaryBuilder {
    // Each object's encoded bytes in object-number order, so a reference is an index into this
    // list.
    std::vector<Data> objects;
    // top is the number of the root object; refSize is the byte width of each object reference,
    // written into the trailer.
    std::uint64_t top = 0;
    unsigned refSize = 1;
    // Lays out the 8-byte header, then the objects back to back, then a table of 4-byte big-endian
    // offsets. The 32-byte trailer follows: six zero bytes, offset width 4, refSize, and three
    // 8-byte big-endian fields for the object count, top, and the table's start.
    Data build() const {
        Data b = bytesOf("bplist00");
        std::vector<std::uint64_t> offsets;
        for (auto& o : objects) {
            offsets.push_back(b.size());
            b.insert(b.end(), o.begin(), o.end());
        }
        std::uint64_t table = b.size();
        for (auto off : offsets)
            for (int k = 3; k >= 0; --k) b.push_back(static_cast<std::uint8_t>(off >> (8 * k)));
        for (int k = 0; k < 6; ++k) b.push_back(0);
        b.push_back(4);
        b.push_back(static_cast<std::uint8_t>(refSize));
        for (std::uint64_t v : {static_cast<std::uint64_t>(objects.size()), top, table})
            for (int k = 7; k >= 0; --k) b.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
        return b;
    }
};

}  // namespace

TEST(PropertyList, BothFormatsRoundTripEveryKind) {
    Value v = sample();
    for (PlistFormat f : {PlistFormat::Binary, PlistFormat::XML}) {
        Error e;
        Data bytes = serializePropertyList(v, f, &e);
        ASSERT_FALSE(bytes.empty()) << e.localizedDescription();
        // seen starts as the other format, so the check below proves the parser stored the format
        // it detected.
        PlistFormat seen = f == PlistFormat::XML ? PlistFormat::Binary : PlistFormat::XML;
        auto back = parsePropertyList(bytes, &seen, &e);
        ASSERT_TRUE(back) << e.localizedDescription();
        EXPECT_EQ(seen, f);
        EXPECT_EQ(canonical(*back), canonical(v)) << (f == PlistFormat::XML ? "XML" : "binary");
    }
}

TEST(PropertyList, BinaryDatesAreExactAndXMLDatesWholeSeconds) {
    struct Case { double t; double xml; } cases[] = {
        {700000000.25, 700000000},
        {-1.5, -2},                    // just before 2001: the sign must survive
        {-0.25, -1},
        {3e9, 2147483647},             // after 2069: beyond libplist's 32-bit XML dates
        {-63114076800.0, -2147483648.0},  // the platform's distant past
    };
    for (auto& c : cases) {
        Value v = Value::makeArray({Date(c.t)});
        auto bin = parse(serializePropertyList(v, PlistFormat::Binary));
        ASSERT_TRUE(bin);
        // The binary form keeps the fraction exactly.
        EXPECT_EQ(bin->at(0).date()->timeIntervalSinceReferenceDate(), c.t);
        auto xml = parse(serializePropertyList(v, PlistFormat::XML));
        ASSERT_TRUE(xml);
        // XML rounds down to whole seconds and clamps to 32 bits: -1.5 becomes -2, and 3e9 becomes
        // 2147483647.
        EXPECT_EQ(xml->at(0).date()->timeIntervalSinceReferenceDate(), c.xml) << c.t;
    }
}

TEST(PropertyList, NullsAreSkippedAndUnwritableValuesRefused) {
    Dictionary d;
    d["kept"] = 1;
    d["gone"] = Value();
    Value v(std::move(d));
    v["list"] = Value::makeArray({1, Value(), 2});
    for (PlistFormat f : {PlistFormat::Binary, PlistFormat::XML}) {
        auto back = parse(serializePropertyList(v, f));
        ASSERT_TRUE(back);
        EXPECT_FALSE(back->contains("gone"));
        // Null entries vanish from dictionaries and arrays alike instead of failing the write.
        EXPECT_EQ((*back)["list"], Value::makeArray({1, 2}));
    }

    struct Case { const char* what; Value value; bool binaryOK; } cases[] = {
        {"null root", Value(), false},
        {"invalid UTF-8", Value::makeArray({"a\xff"}), false},
        {"invalid UTF-8 key", Value(Dictionary{{"k\xc3", 1}}), false},
        {"NUL in a string", Value::makeArray({std::string("a\0b", 3)}), true},
        {"too deep", nestedArrays(kMaxPropertyListDepth + 1), false},
    };
    for (auto& c : cases) {
        for (PlistFormat f : {PlistFormat::Binary, PlistFormat::XML}) {
            Error e;
            Data bytes = serializePropertyList(c.value, f, &e);
            // Only the binary form may hold a NUL inside a string; every other case fails in both
            // formats.
            bool expectOK = f == PlistFormat::Binary && c.binaryOK;
            EXPECT_EQ(!bytes.empty(), expectOK) << c.what;
            if (!expectOK) {
                // Each refusal reports the Cocoa write-invalid error.
                EXPECT_EQ(e.domain, kCocoaErrorDomain) << c.what;
                EXPECT_EQ(e.code, kPropertyListWriteInvalidError) << c.what;
            }
        }
    }
    auto nul = parse(serializePropertyList(Value::makeArray({std::string("a\0b", 3)}), PlistFormat::Binary));
    ASSERT_TRUE(nul);
    EXPECT_EQ(*nul->at(0).string(), std::string("a\0b", 3));
    // Exactly kMaxPropertyListDepth levels is still written and read back; one more was refused
    // above.
    EXPECT_TRUE(parse(serializePropertyList(nestedArrays(kMaxPropertyListDepth), PlistFormat::Binary)));
}

TEST(PropertyList, XMLHasThePlatformShape) {
    Dictionary inner;
    inner["flag"] = true;
    Dictionary d;
    d["name"] = "a & b";
    d["count"] = -3;
    d["inner"] = Value(std::move(inner));
    d["list"] = Value::makeArray({1.5, Value::makeDictionary()});
    // Keys come out sorted and indented with tabs, an empty dictionary is a self-closing tag, and
    // & is escaped as &amp;.
    EXPECT_EQ(propertyListXML(Value(std::move(d))),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
              "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
              "<plist version=\"1.0\">\n"
              "<dict>\n"
              "\t<key>count</key>\n"
              "\t<integer>-3</integer>\n"
              "\t<key>inner</key>\n"
              "\t<dict>\n"
              "\t\t<key>flag</key>\n"
              "\t\t<true/>\n"
              "\t</dict>\n"
              "\t<key>list</key>\n"
              "\t<array>\n"
              "\t\t<real>1.5</real>\n"
              "\t\t<dict/>\n"
              "\t</array>\n"
              "\t<key>name</key>\n"
              "\t<string>a &amp; b</string>\n"
              "</dict>\n"
              "</plist>\n");
}

TEST(PropertyList, PythonReadsWhatWeWrite) {
    kvtest::TempDir dir;
    Value v = sample();
    for (PlistFormat f : {PlistFormat::Binary, PlistFormat::XML}) {
        // Both formats go to the same path, each write replacing the one before.
        std::string path = (dir / "ours.plist").string();
        ASSERT_TRUE(writePropertyListFile(path, v, f));
        EXPECT_EQ(python(dir, kPythonDump, path), canonical(v)) << (f == PlistFormat::XML ? "XML" : "binary");
    }
}

TEST(PropertyList, PlistutilConvertsWhatWeWrite) {
    kvtest::TempDir dir;
    if (kvtest::runCommand("command -v plistutil >/dev/null") != 0) GTEST_SKIP() << "plistutil missing";
    Value v = sample();
    // Ours in one format, converted by plistutil to the other, read back by ours.
    for (PlistFormat f : {PlistFormat::Binary, PlistFormat::XML}) {
        std::string in = (dir / "in.plist").string(), out = (dir / "out.plist").string();
        ASSERT_TRUE(writePropertyListFile(in, v, f));
        std::string log;
        ASSERT_EQ(kvtest::runCommand("plistutil -i " + in + " -o " + out + " 2>&1", &log), 0) << log;
        PlistFormat seen;
        auto back = readPropertyListFile(out, &seen);
        ASSERT_TRUE(back);
        // plistutil wrote the other format, and the reader detects that.
        EXPECT_NE(seen, f);
        EXPECT_EQ(canonical(*back), canonical(v)) << (f == PlistFormat::XML ? "from XML" : "from binary");
    }
}

TEST(PropertyList, WeReadWhatPythonWrites) {
    kvtest::TempDir dir;
    const char* script = R"PY(
import plistlib, sys, datetime
value = {
    'neg': -42, 'min': -2**63, 'max': 2**63 - 1, 'small': 7, 'wide': 2**40,
    'real': 2.5, 'yes': True, 'no': False,
    'text': 'Gr\u00fc\u00dfe \u3053\u3093\u306b\u3061\u306f \U0001F4DA', 'empty': '',
    'bytes': bytes(range(256)),
    'when': datetime.datetime(2011, 3, 4, 5, 6, 7), 'old': datetime.datetime(1999, 12, 31, 23, 59, 59),
    'nested': {'list': [1, [2, {'deep': 'yes'}], []], 'dict': {}},
    'long string': 'x' * 300, 'long list': list(range(40)),
}
fmt = plistlib.FMT_BINARY if sys.argv[2] == 'binary' else plistlib.FMT_XML
with open(sys.argv[1], 'wb') as f:
    plistlib.dump(value, f, fmt=fmt)
)PY";
    Dictionary nested;
    nested["list"] = Value::makeArray({1, Value::makeArray({2, Value(Dictionary{{"deep", "yes"}})}), Value::makeArray()});
    nested["dict"] = Value::makeDictionary();
    // Every byte value 0 to 255 in order, matching bytes(range(256)).
    Data all(256);
    for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
    Array longList(40);
    for (int i = 0; i < 40; ++i) longList[i] = i;
    Dictionary d;
    d["neg"] = -42;
    d["min"] = static_cast<long long>(INT64_MIN);
    d["max"] = static_cast<long long>(INT64_MAX);
    d["small"] = 7;
    d["wide"] = 1LL << 40;
    d["real"] = 2.5;
    d["yes"] = true;
    d["no"] = false;
    d["text"] = "Gr\u00fc\u00dfe \u3053\u3093\u306b\u3061\u306f \U0001F4DA";
    d["empty"] = "";
    d["bytes"] = all;
    // Unix seconds of the instants the script's naive datetimes name, taken as UTC.
    d["when"] = Date::fromUnix(1299215167);
    d["old"] = Date::fromUnix(946684799);  // 1999-12-31 23:59:59
    d["nested"] = Value(std::move(nested));
    d["long string"] = std::string(300, 'x');
    d["long list"] = Value(std::move(longList));
    Value expected(std::move(d));

    // The script chooses its output format from its second argument.
    for (std::string fmt : {"binary", "xml"}) {
        std::string path = (dir / ("py-" + fmt)).string();
        python(dir, script, path + " " + fmt);
        PlistFormat seen;
        Error e;
        auto v = readPropertyListFile(path, &seen, &e);
        ASSERT_TRUE(v) << fmt << ": " << e.localizedDescription();
        EXPECT_EQ(seen, fmt == "binary" ? PlistFormat::Binary : PlistFormat::XML);
        EXPECT_EQ(canonical(*v), canonical(expected)) << fmt;
    }
}

TEST(PropertyList, PythonKeyedArchiveReferencesReadAsUIDDictionaries) {
    kvtest::TempDir dir;
    std::string path = (dir / "uid.plist").string();
    // 70000 does not fit in 16 bits, so a wider UID encoding is read as well.
    python(dir, "import plistlib,sys\nopen(sys.argv[1],'wb').write(plistlib.dumps({'$top': {'root': plistlib.UID(1)}, 'big': plistlib.UID(70000)}, fmt=plistlib.FMT_BINARY))\n", path);
    auto v = readPropertyListFile(path);
    ASSERT_TRUE(v);
    // References come back as the dictionaries uid() builds.
    EXPECT_EQ((*v)["$top"]["root"], uid(1));
    EXPECT_EQ((*v)["big"], uid(70000));
    // And they go back out as references, not as dictionaries.
    ASSERT_TRUE(writePropertyListFile(path, *v, PlistFormat::Binary));
    EXPECT_EQ(python(dir, "import plistlib,sys\nv=plistlib.load(open(sys.argv[1],'rb'))\nprint(type(v['big']).__name__, v['big'].data, end='')\n", path),
              "UID 70000");
}

TEST(PropertyList, MalformedInputGivesAnError) {
    Data good = serializePropertyList(sample(), PlistFormat::Binary);
    Data badTrailer = good;
    // The trailer is the last 32 bytes, and its byte 6 holds the offset width.
    badTrailer[badTrailer.size() - 32 + 6] = 3;  // offset size 3 does not exist
    Data badTop = good;
    // size - 9 is the low byte of the 8-byte top-object field in the trailer.
    badTop[badTop.size() - 9] = 0xFF;  // top object past the count

    BinaryBuilder cycle;  // an array that contains itself
    cycle.objects = {{0xA1, 0x00}};
    BinaryBuilder refOut;  // a reference past the object count
    refOut.objects = {{0xA1, 0x05}};
    BinaryBuilder intKey;  // a dictionary keyed by an integer
    intKey.objects = {{0xD1, 0x01, 0x01}, {0x10, 0x07}};
    BinaryBuilder hugeCount;  // a length that claims far more than the file holds
    hugeCount.objects = {{0x4F, 0x13, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};
    BinaryBuilder nullRoot;
    nullRoot.objects = {{0x00}};

    struct Case { const char* what; Data bytes; } cases[] = {
        {"empty", {}},
        {"text", bytesOf("hello world")},
        {"truncated binary", Data(good.begin(), good.begin() + good.size() / 2)},
        {"only the header", bytesOf("bplist00")},
        {"bad trailer", badTrailer},
        {"top past the count", badTop},
        {"cycle", cycle.build()},
        {"reference out of range", refOut.build()},
        {"integer key", intKey.build()},
        {"huge count", hugeCount.build()},
        {"null root", nullRoot.build()},
        {"unclosed XML", bytesOf("<plist><dict><key>a</key><string>b</string>")},
        {"XML with a stray tag", bytesOf("<plist><frob/></plist>")},
    };
    for (auto& c : cases) {
        Error e;
        // Each bad input fails with the Cocoa read-corrupt code and a nonempty description.
        EXPECT_FALSE(parse(c.bytes, &e)) << c.what;
        EXPECT_EQ(e.domain, kCocoaErrorDomain) << c.what;
        EXPECT_EQ(e.code, kPropertyListReadCorruptError) << c.what;
        EXPECT_FALSE(e.localizedDescription().empty());
    }
}

TEST(PropertyList, DamagedBinaryNeverCrashes) {
    // Every prefix and every single-byte change of a real file: an error or some value, never a
    // crash (the sanitizer build checks the reads).
    Data good = serializePropertyList(sample(), PlistFormat::Binary);
    // Every strict prefix, from empty through the bare header to one byte short, must be refused.
    for (size_t n = 0; n < good.size(); ++n) EXPECT_FALSE(parse(Data(good.begin(), good.begin() + n))) << n;
    // Starting at 8 leaves the header intact, so the damage reaches the binary parser. The masks
    // flip the low bit, the low four bits, the top bit, or all eight. Only the absence of a crash
    // is checked.
    for (size_t i = 8; i < good.size(); ++i) {
        for (std::uint8_t x : {0x01, 0x0F, 0x80, 0xFF}) {
            Data bad = good;
            bad[i] ^= x;
            (void)parse(bad);
        }
    }
}

TEST(PropertyList, NestingAndExpansionAreBounded) {
    EXPECT_TRUE(parse(serializePropertyList(nestedArrays(kMaxPropertyListDepth), PlistFormat::XML)));

    // Binary: a chain of arrays one deeper than allowed.
    BinaryBuilder deep;
    // Two-byte references let object numbers above 255 fit; object i refers to object i + 1,
    // big-endian.
    deep.refSize = 2;
    for (int i = 0; i <= kMaxPropertyListDepth; ++i) {
        if (i < kMaxPropertyListDepth)
            deep.objects.push_back({0xA1, static_cast<std::uint8_t>((i + 1) >> 8), static_cast<std::uint8_t>(i + 1)});
        else
            deep.objects.push_back({0xA0});
    }
    EXPECT_FALSE(parse(deep.build()));

    // Binary: each level refers to the next twice, so 60 small objects would expand to 2^60.
    BinaryBuilder bomb;
    // Each array refers to the next one twice; 61 objects fit one-byte references.
    for (int i = 0; i < 60; ++i) bomb.objects.push_back({0xA2, static_cast<std::uint8_t>(i + 1), static_cast<std::uint8_t>(i + 1)});
    bomb.objects.push_back({0x09});
    Error e;
    EXPECT_FALSE(parse(bomb.build(), &e));
    // The message shows the parse stopped on the expansion budget rather than on some other check.
    EXPECT_NE(e.localizedDescription().find("budget"), std::string::npos) << e.localizedDescription();

    // XML: far too deep, also when closing tags hide in comments to fool a counter.
    std::string xml = "<plist>";
    // 100000 opening tags and no closing ones.
    for (int i = 0; i < 100000; ++i) xml += "<array>";
    EXPECT_FALSE(parse(xml));
    std::string sneaky = "<plist>";
    // Each level also carries a closing tag inside a comment and one inside CDATA; both are text
    // rather than markup, so the real depth still grows by one per repetition.
    for (int i = 0; i < 100000; ++i) sneaky += "<array><!-- </array> --><![CDATA[</array>]]>";
    EXPECT_FALSE(parse(sneaky));
    std::string flat = "<plist><array>";
    for (int i = 0; i < 10000; ++i) flat += "<array></array><dict/>";
    // 20000 empty containers side by side at depth 2 must parse.
    EXPECT_TRUE(parse(flat + "</array></plist>")) << "many siblings are not depth";

    // One byte over kMaxPropertyListBytes is refused, even though it is only spaces.
    Data tooBig(kMaxPropertyListBytes + 1, ' ');
    EXPECT_FALSE(parse(tooBig, &e));
}

TEST(PropertyList, FilesAreWrittenAtomicallyAndReadErrorsNameThePath) {
    kvtest::TempDir dir;
    std::string path = (dir / "record.plist").string();
    ASSERT_TRUE(writePropertyListFile(path, sample(), PlistFormat::Binary));
    // A binary file begins with the 8-byte bplist00 header.
    EXPECT_EQ(kvtest::readFile(path).substr(0, 8), "bplist00");
    Error e;
    // A null root cannot be written, so this write fails.
    EXPECT_FALSE(writePropertyListFile(path, Value(), PlistFormat::XML, &e));
    EXPECT_EQ(canonical(*readPropertyListFile(path)), canonical(sample())) << "a refused write keeps the old file";

    kvtest::writeFile(path, "garbage");
    EXPECT_FALSE(readPropertyListFile(path, nullptr, &e));
    EXPECT_EQ(e.code, kPropertyListReadCorruptError);
    // A read error carries the file's path in userInfo under kFilePathErrorKey.
    EXPECT_EQ(e.userInfo[kFilePathErrorKey], Value(path));
    EXPECT_FALSE(readPropertyListFile((dir / "missing").string(), nullptr, &e));
    // A missing file fails with a POSIX-domain error, not the corruption code.
    EXPECT_EQ(e.domain, kPOSIXErrorDomain);
}
