/*
 * Tests the typed object model over one document: `objectsPdf` places one value of each kind in a
 * catalog dictionary /Test and the same values in the array /TestArray, and the fixture opens it
 * and fetches both. The table `kExpected` states which typed getter succeeds for each entry, and
 * `checkGetters` applies it to the dictionary by key and to the array by index. Further tests
 * check exact values, getters on `Object` handles, iteration order, handles that outlive the
 * released document, default-constructed handles and stream filters.
 */
#include <gtest/gtest.h>

#include "pdf/Document.h"
#include "pdf/Object.h"
#include "platform/pdf/PdfBuilder.h"
#include "platform/pdf/PdfTestUtil.h"

using namespace pdf;
using kvtest::PdfBuilder;

namespace {

// A catalog with one entry of every kind under /Test, plus an array of the same values.
std::string objectsPdf() {
    PdfBuilder b;
    int catalog = b.reserve();
    int pages = b.add("<< /Type /Pages /Kids [] /Count 0 >>");
    int stream = b.addStream("/Kind /Sample", "stream bytes");
    // A bare integer object; `chain` refers to it, so /Ref reaches 99 only through two references.
    int ref = b.add("99");
    int chain = b.add(std::to_string(ref) + " 0 R");
    int dict = b.add("<< /K 1 >>");
    const std::string values =
        "/Bool true /Int 42 /Real 2.5 /Name /Hello#20World /Str (a\\(b\\)c) /Arr [1 (x) /N null] "
        "/Dict " + std::to_string(dict) + " 0 R /Stream " + std::to_string(stream) + " 0 R /Ref " +
        std::to_string(chain) + " 0 R /Missing 999 0 R /Null null /Big -2000000000";
    // The array holds the dictionary's values in the same order, 12 elements, ending with the
    // missing reference, null and the large negative integer.
    const std::string array =
        "[true 42 2.5 /Hello#20World (a\\(b\\)c) [1 (x) /N null] " + std::to_string(dict) + " 0 R " +
        std::to_string(stream) + " 0 R " + std::to_string(chain) + " 0 R 999 0 R null -2000000000]";
    b.set(catalog, "<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R /Test << " + values +
                       " >> /TestArray " + array + " >>");
    return b.build(catalog);
}

class ObjectModel : public ::testing::Test {
protected:
    void SetUp() override {
        doc = kvtest::openPdf(objectsPdf());
        ASSERT_TRUE(doc);
        ASSERT_TRUE(doc->catalog().getDictionary("Test", &test));
        ASSERT_TRUE(doc->catalog().getArray("TestArray", &array));
    }
    // The document handle is released in `HandlesKeepTheirDocumentAlive` to show that handles
    // obtained from it keep working.
    std::shared_ptr<Document> doc;
    Dictionary test;
    Array array;
};

// What each typed getter answers for one entry.
struct Expect {
    const char* key;
    ObjectType type;
    // One flag per typed getter, true where that getter must succeed; integers also succeed as
    // numbers.
    bool boolean, integer, number, name, string, arr, dict, stream;
};

// Rows follow the order of `values` in `objectsPdf`, with /Absent added last because it is never
// written; the first 12 rows also describe the array.
const Expect kExpected[] = {
    {"Bool", ObjectType::Boolean, true, false, false, false, false, false, false, false},
    {"Int", ObjectType::Integer, false, true, true, false, false, false, false, false},
    {"Real", ObjectType::Real, false, false, true, false, false, false, false, false},
    {"Name", ObjectType::Name, false, false, false, true, false, false, false, false},
    {"Str", ObjectType::String, false, false, false, false, true, false, false, false},
    {"Arr", ObjectType::Array, false, false, false, false, false, true, false, false},
    {"Dict", ObjectType::Dictionary, false, false, false, false, false, false, true, false},
    {"Stream", ObjectType::Stream, false, false, false, false, false, false, false, true},
    {"Ref", ObjectType::Integer, false, true, true, false, false, false, false, false},  // chain of refs
    {"Missing", ObjectType::Null, false, false, false, false, false, false, false, false},
    {"Null", ObjectType::Null, false, false, false, false, false, false, false, false},
    {"Big", ObjectType::Integer, false, true, true, false, false, false, false, false},
    {"Absent", ObjectType::Null, false, false, false, false, false, false, false, false},
};

// The same checks run on a Dictionary with string_view keys and on an Array with size_t indices.
template <class Container, class Key>
void checkGetters(const Container& c, Key key, const Expect& e) {
    bool b;
    std::int64_t i;
    double d;
    std::string n;
    String s;
    Array a;
    Dictionary dict;
    Stream st;
    EXPECT_EQ(c.getBoolean(key, &b), e.boolean);
    EXPECT_EQ(c.getInteger(key, &i), e.integer);
    EXPECT_EQ(c.getNumber(key, &d), e.number);
    EXPECT_EQ(c.getName(key, &n), e.name);
    EXPECT_EQ(c.getString(key, &s), e.string);
    EXPECT_EQ(c.getArray(key, &a), e.arr);
    EXPECT_EQ(c.getDictionary(key, &dict), e.dict);
    EXPECT_EQ(c.getStream(key, &st), e.stream);
    // Null pointers are allowed: only the answer is wanted.
    EXPECT_EQ(c.getNumber(key, nullptr), e.number);
}

TEST_F(ObjectModel, DictionaryGettersAnswerAbsentOrWrongTypeAsFalse) {
    for (const Expect& e : kExpected) {
        SCOPED_TRACE(e.key);
        checkGetters(test, std::string_view(e.key), e);
        Object o;
        bool present = test.getObject(e.key, &o);
        // A reference to a missing object and an explicit null both read as absent, the same as a
        // key never written.
        EXPECT_EQ(present, e.type != ObjectType::Null);  // null values count as absent
        if (present) {
            EXPECT_EQ(o.type(), e.type);
        }
    }
}

TEST_F(ObjectModel, ArrayGettersMatchTheDictionaryOnes) {
    // Twelve elements, one for each row of the table except /Absent.
    ASSERT_EQ(array.count(), 12u);
    // The array holds the same values in the table's order, minus the absent key.
    for (std::size_t i = 0; i < 12; ++i) {
        const Expect& e = kExpected[i];
        SCOPED_TRACE(e.key);
        checkGetters(array, i, e);
        Object o;
        // Unlike dictionary entries, null and missing-reference elements still occupy their index
        // in an array.
        EXPECT_TRUE(array.getObject(i, &o));  // null elements are still elements
        EXPECT_EQ(o.type(), e.type);
    }
    Object o;
    // Index 12 is one past the last element.
    EXPECT_FALSE(array.getObject(12, &o));
    EXPECT_FALSE(array.getInteger(1000, nullptr));
}

TEST_F(ObjectModel, ValuesComeThroughExactly) {
    bool b = false;
    std::int64_t i = 0;
    double d = 0;
    std::string name;
    String s;
    EXPECT_TRUE(test.getBoolean("Bool", &b));
    EXPECT_TRUE(b);
    EXPECT_TRUE(test.getInteger("Int", &i));
    EXPECT_EQ(i, 42);
    EXPECT_TRUE(test.getNumber("Int", &d));
    EXPECT_EQ(d, 42.0);
    EXPECT_TRUE(test.getNumber("Real", &d));
    EXPECT_EQ(d, 2.5);
    EXPECT_TRUE(test.getInteger("Big", &i));
    EXPECT_EQ(i, -2000000000LL);
    EXPECT_TRUE(test.getInteger("Ref", &i));
    EXPECT_EQ(i, 99);
    EXPECT_TRUE(test.getName("Name", &name));
    EXPECT_EQ(name, "Hello World");
    EXPECT_TRUE(test.getString("Str", &s));
    EXPECT_EQ(s.bytes(), "a(b)c");

    Array nested;
    ASSERT_TRUE(test.getArray("Arr", &nested));
    EXPECT_EQ(nested.count(), 4u);
    EXPECT_TRUE(nested.getString(1, &s));
    EXPECT_EQ(s.bytes(), "x");
    EXPECT_TRUE(nested.getName(2, &name));
    EXPECT_EQ(name, "N");

    Dictionary dict;
    ASSERT_TRUE(test.getDictionary("Dict", &dict));
    EXPECT_EQ(dict.count(), 1u);
    EXPECT_TRUE(dict.getInteger("K", &i));
    EXPECT_EQ(i, 1);

    Stream stream;
    ASSERT_TRUE(test.getStream("Stream", &stream));
    EXPECT_TRUE(stream.dictionary().getName("Kind", &name));
    EXPECT_EQ(name, "Sample");
    fnd::Data data;
    ASSERT_TRUE(stream.data(&data));
    EXPECT_EQ(std::string(data.begin(), data.end()), "stream bytes");
    // The cap refuses, and leaves nothing behind.
    EXPECT_FALSE(stream.data(&data, 5));
    EXPECT_TRUE(data.empty());
}

TEST_F(ObjectModel, ObjectHandlesAnswerLikeTheirContainers) {
    Object o;
    ASSERT_TRUE(test.getObject("Ref", &o));
    std::int64_t i = 0;
    EXPECT_TRUE(o.getInteger(&i));
    EXPECT_EQ(i, 99);
    EXPECT_FALSE(o.getName(nullptr));
    ASSERT_TRUE(test.getObject("Stream", &o));
    Stream s;
    EXPECT_TRUE(o.getStream(&s));
    // Getters do not treat a stream as its dictionary; the dictionary is reached through
    // `dictionary()`.
    EXPECT_FALSE(o.getDictionary(nullptr));  // a stream is not a dictionary
    Object none;
    EXPECT_TRUE(none.isNull());
    EXPECT_FALSE(none.getInteger(&i));
}

TEST_F(ObjectModel, ApplyFunctionVisitsEveryEntryInOrder) {
    std::vector<std::string> keys;
    int integers = 0;
    test.applyFunction([&](const std::string& key, const Object& value) {
        keys.push_back(key);
        if (value.type() == ObjectType::Integer) ++integers;
        // The document may be used from inside the callback.
        EXPECT_TRUE(test.getInteger("Int", nullptr));
    });
    EXPECT_EQ(keys.size(), test.count());
    EXPECT_EQ(keys.front(), "Bool");
    // Values arrive resolved, so /Ref counts as an integer along with /Int and /Big.
    EXPECT_EQ(integers, 3);  // Int, Ref, Big
    // `keys()` returns the entries in the same order the callback visited them.
    EXPECT_EQ(test.keys(), keys);
}

TEST_F(ObjectModel, HandlesKeepTheirDocumentAlive) {
    Stream stream;
    ASSERT_TRUE(test.getStream("Stream", &stream));
    // A copy of the dictionary handle is kept, then the document and the original handle are both
    // dropped.
    Dictionary copy = test;
    doc.reset();
    test = Dictionary();
    std::int64_t i = 0;
    EXPECT_TRUE(copy.getInteger("Int", &i));
    EXPECT_EQ(i, 42);
    fnd::Data data;
    EXPECT_TRUE(stream.data(&data));
    // Twelve is the length of "stream bytes".
    EXPECT_EQ(data.size(), 12u);
}

TEST(ObjectInvalid, DefaultHandlesAnswerNothing) {
    Dictionary d;
    Array a;
    Stream s;
    EXPECT_FALSE(d.isValid());
    EXPECT_EQ(d.count(), 0u);
    EXPECT_FALSE(d.getInteger("x", nullptr));
    EXPECT_EQ(a.count(), 0u);
    EXPECT_FALSE(a.getObject(0, nullptr));
    EXPECT_FALSE(s.dictionary().isValid());
    // `data` starts with two bytes so the check shows that a failing read clears it.
    fnd::Data data{1, 2};
    EXPECT_FALSE(s.data(&data));
    EXPECT_TRUE(data.empty());
    int calls = 0;
    d.applyFunction([&](const std::string&, const Object&) { ++calls; });
    EXPECT_EQ(calls, 0);
}

TEST(ObjectStreams, FiltersAreApplied) {
    PdfBuilder b;
    int pages = b.add("<< /Type /Pages /Kids [] /Count 0 >>");
    // 5000 identical bytes deflate to far fewer, so the cap test below can distinguish decoded
    // from stored size.
    std::string text(5000, 'q');
    int flate = b.addFlateStream("", text);
    int hex = b.addStream("/Filter /ASCIIHexDecode", "48656C6C6F>");
    int bad = b.addStream("/Filter /FlateDecode", "this is not deflate data");
    int catalog = b.add("<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R /S [" + std::to_string(flate) +
                        " 0 R " + std::to_string(hex) + " 0 R " + std::to_string(bad) + " 0 R] >>");
    auto doc = kvtest::openPdf(b.build(catalog));
    ASSERT_TRUE(doc);
    Array list;
    ASSERT_TRUE(doc->catalog().getArray("S", &list));
    Stream s;
    fnd::Data data;
    ASSERT_TRUE(list.getStream(0, &s));
    ASSERT_TRUE(s.data(&data));
    EXPECT_EQ(std::string(data.begin(), data.end()), text);
    // The cap of 4999 is one byte under the decoded 5000, although the stored compressed stream is
    // much smaller.
    EXPECT_FALSE(s.data(&data, 4999));  // the decoded size counts, not the stored one
    ASSERT_TRUE(list.getStream(1, &s));
    ASSERT_TRUE(s.data(&data));
    EXPECT_EQ(std::string(data.begin(), data.end()), "Hello");
    // A broken stream gives what could be decoded (here nothing), never a crash.
    ASSERT_TRUE(list.getStream(2, &s));
    s.data(&data);
    // Whatever is returned may not exceed the 24 raw bytes stored in the stream.
    EXPECT_LE(data.size(), 24u);
}

}  // namespace
