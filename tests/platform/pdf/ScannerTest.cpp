/*
 * Tests the content-stream Scanner. It tokenises page content, looks each operator up in an
 * OperatorTable, and hands the callback the operands gathered since the previous operator, to be
 * popped from the top. Recorder turns a list of operator names into a table that logs each call
 * with its operands in written order, and scanPage and scanContent run it over the first page of a
 * document. Later tests build forms with PdfBuilder and use FormWalker to follow Do into nested
 * ContentStream objects. They check resource lookup through parents, the nesting depth limit, and
 * a scan budget shared by a page's content tree.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "pdf/ContentStream.h"
#include "pdf/Document.h"
#include "pdf/OperatorTable.h"
#include "pdf/Page.h"
#include "pdf/Scanner.h"
#include "platform/pdf/PdfBuilder.h"
#include "platform/pdf/PdfTestUtil.h"

using namespace pdf;
using kvtest::makePdf;
using kvtest::PageDesc;
using kvtest::PdfBuilder;

namespace {

// Describes an operand the way it was written: 42, 2.5, /Name, (bytes), [n], <<n>>, true, null.
std::string describe(const Object& o) {
    std::int64_t i;
    double d;
    std::string s;
    String str;
    Array a;
    Dictionary dict;
    bool b;
    // Integers are tried before numbers, so 42 prints as "42" rather than through %g. Arrays and
    // dictionaries show only their element counts: [(A) -120.5 (B)] becomes "[3]".
    if (o.getInteger(&i)) return std::to_string(i);
    if (o.getNumber(&d)) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%g", d);
        return buf;
    }
    if (o.getName(&s)) return "/" + s;
    if (o.getString(&str)) return "(" + str.bytes() + ")";
    if (o.getArray(&a)) return "[" + std::to_string(a.count()) + "]";
    if (o.getDictionary(&dict)) return "<<" + std::to_string(dict.count()) + ">>";
    if (o.getBoolean(&b)) return b ? "true" : "false";
    return "null";
}

// Records each listed operator with all its operands, in order: "Tf /F1 12".
struct Recorder {
    std::vector<std::string> log;

    // Each callback captures its own copy of the operator name. It drains every operand top first,
    // then reverses them, so "72 700 Td" pops 700 and then 72 but logs "Td 72 700".
    std::shared_ptr<OperatorTable> table(std::initializer_list<const char*> ops) {
        auto t = std::make_shared<OperatorTable>();
        for (const char* op : ops) {
            std::string name = op;
            t->setCallback(name, [this, name](Scanner& s) {
                std::vector<std::string> operands;
                Object o;
                while (s.popObject(&o)) operands.push_back(describe(o));
                std::string line = name;
                for (auto it = operands.rbegin(); it != operands.rend(); ++it) line += " " + *it;
                log.push_back(line);
            });
        }
        return t;
    }
};

// Failures are recorded through EXPECT and give an empty log. When result is non-null, it receives
// scan()'s return value.
std::vector<std::string> scanPage(const std::string& pdfBytes, std::initializer_list<const char*> ops,
                                  bool* result = nullptr) {
    auto doc = kvtest::openPdf(pdfBytes);
    EXPECT_TRUE(doc);
    if (!doc) return {};
    auto page = doc->page(1);
    EXPECT_TRUE(page);
    if (!page) return {};
    auto cs = ContentStream::create(*page);
    EXPECT_TRUE(cs);
    Recorder rec;
    Scanner scanner(cs, rec.table(ops));
    bool ok = scanner.scan();
    if (result) *result = ok;
    return rec.log;
}

std::vector<std::string> scanContent(const std::string& content, std::initializer_list<const char*> ops,
                                     bool* result = nullptr) {
    // The content goes on a single page with PageDesc's default media box and no resources.
    return scanPage(makePdf({PageDesc{content}}), ops, result);
}

using Log = std::vector<std::string>;

}  // namespace

TEST(Scanner, TextOperatorsWithTheirOperands) {
    bool ok = false;
    Log log = scanContent(
        "BT /F1 12 Tf 72 700 Td (Hello) Tj [(A) -120.5 (B)] TJ 0 -14 TD 2 Tc 1 0 0 1 5 5 Tm T* "
        "(quote) ' 1 2 (dq) \" ET",
        {"BT", "ET", "Tf", "Td", "TD", "Tj", "TJ", "Tc", "Tm", "T*", "'", "\""}, &ok);
    EXPECT_TRUE(ok);
    // The zero-operand operators BT, T* and ET are logged too. " takes its three operands in the
    // order written: 1 2 (dq).
    EXPECT_EQ(log, (Log{"BT", "Tf /F1 12", "Td 72 700", "Tj (Hello)", "TJ [3]", "TD 0 -14", "Tc 2",
                        "Tm 1 0 0 1 5 5", "T*", "' (quote)", "\" 1 2 (dq)", "ET"}));
}

TEST(Scanner, OperatorsAreFoundByTheirWholeName) {
    // Short names and longer ones are looked up apart: none is found by a prefix of it, by a
    // longer name that starts alike, or by one of another length with the same bytes at its end.
    Log log = scanContent("1 T 2 Tj 3 Tjx 4 j 5 abc 6 abcd 7 abcde 8 d0 9 \"", {"Tj", "abcd", "d0", "\""});
    // Operators missing from the table (T, Tjx, j, abc, abcde) are scanned past, and their
    // operands are dropped with them.
    EXPECT_EQ(log, (Log{"Tj 2", "abcd 6", "d0 8", "\" 9"}));

    // A name set again takes its new callback; one without a callback is skipped.
    auto table = std::make_shared<OperatorTable>();
    std::vector<std::string> seen;
    table->setCallback("Tf", [&](Scanner&) { seen.push_back("first"); });
    table->setCallback("Tf", [&](Scanner&) { seen.push_back("again"); });
    // Setting a null callback leaves nothing that find() returns, so the Scanner treats the name
    // as unknown.
    table->setCallback("BT", nullptr);
    table->setCallback("BDCX", nullptr);
    EXPECT_EQ(table->find("BT"), nullptr);
    EXPECT_EQ(table->find("BDCX"), nullptr);
    auto doc = kvtest::openPdf(makePdf({PageDesc{"BT /F1 12 Tf BDCX ET"}}));
    ASSERT_TRUE(doc);
    Scanner scanner(ContentStream::create(*doc->page(1)), table);
    EXPECT_TRUE(scanner.scan());
    // Tf runs once, with only its second callback.
    EXPECT_EQ(seen, (std::vector<std::string>{"again"}));
}

TEST(Scanner, LiteralsHexStringsAndEscapedNames) {
    Log log = scanContent("(a\\)b\\101\\\nc) Tj <48 65 6C6C 6f> Tj <414> Tj /A#42C Tf (nested (paren) ok) Tj",
                          {"Tj", "Tf"});
    // The expected log shows that an escaped parenthesis, an octal escape and backslash-newline
    // are resolved in literals. Spaces inside hex strings are ignored, an odd final hex digit is
    // completed with 0, and #xx escapes in names are decoded. Balanced parentheses stay in the
    // string.
    EXPECT_EQ(log, (Log{"Tj (a)bAc)", "Tj (Hello)", "Tj (A@)", "Tf /ABC", "Tj (nested (paren) ok)"}));
}

TEST(Scanner, StreamsOfAPageJoinAndOperandsClearBetweenOperators) {
    PdfBuilder b;
    int catalog = b.reserve(), pages = b.reserve();
    int s1 = b.addStream("", "BT /F1 12 Tf 72 700");
    // The first stream ends with operands that only the second stream's Td consumes, so the page's
    // streams are scanned as one sequence.
    int s2 = b.addFlateStream("", "Td (Hi) Tj 1 2 3 re 4 Tw 1 2 unknownop 3 Tw ET");
    int page = b.add("<< /Type /Page /Parent " + std::to_string(pages) + " 0 R /MediaBox [0 0 200 100] /Contents [" +
                     std::to_string(s1) + " 0 R 999 0 R " + std::to_string(s2) + " 0 R] >>");
    b.set(pages, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
    b.set(catalog, "<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>");
    Log log = scanPage(b.build(catalog), {"Td", "Tj", "Tw"});
    // re and unknownop take their operands with them, so "3 Tw" sees only 3.
    EXPECT_EQ(log, (Log{"Td 72 700", "Tj (Hi)", "Tw 4", "Tw 3"}));
}

TEST(Scanner, PopsAreLenientAboutTypes) {
    auto doc = kvtest::openPdf(makePdf({PageDesc{"/F1 Tj 2.5 Tw 7 Tw (s) Tw [1] Tw true Tw Tw"}}));
    ASSERT_TRUE(doc);
    auto cs = ContentStream::create(*doc->page(1));
    ASSERT_TRUE(cs);
    std::vector<std::string> answers;
    auto table = std::make_shared<OperatorTable>();
    table->setCallback("Tj", [&](Scanner& s) {
        String str;
        answers.push_back(s.popString(&str) ? "string" : "no string");
        // popString on a name fails yet still removes it, leaving no operands.
        answers.push_back(std::to_string(s.operandCount()));  // the wrong-typed name was popped
    });
    table->setCallback("Tw", [&](Scanner& s) {
        std::int64_t i = 0;
        double d = 0;
        if (s.operandCount() == 0) {
            answers.push_back(s.popNumber(&d) ? "number" : "empty");
            return;
        }
        // Probe without popping twice: integer first, then number on a fresh operand set.
        std::size_t before = s.operandCount();
        bool isInt = s.popInteger(&i);
        answers.push_back(std::string(isInt ? "int " + std::to_string(i) : "not int") + " popped " +
                          std::to_string(before - s.operandCount()));
    });
    Scanner scanner(cs, table);
    EXPECT_TRUE(scanner.scan());
    // 2.5, (s), [1] and true each fail popInteger and are popped anyway. The final bare Tw finds
    // no operands at all.
    EXPECT_EQ(answers, (std::vector<std::string>{"no string", "0", "not int popped 1", "int 7 popped 1",
                                                 "not int popped 1", "not int popped 1", "not int popped 1",
                                                 "empty"}));
}

TEST(Scanner, TypedPopsReturnValues) {
    auto doc = kvtest::openPdf(makePdf({PageDesc{"true [1 2] <</K /V>> (s) /N 2.5 7 op"}}));
    ASSERT_TRUE(doc);
    auto table = std::make_shared<OperatorTable>();
    bool checked = false;
    table->setCallback("op", [&](Scanner& s) {
        std::int64_t i = 0;
        double d = 0;
        std::string name;
        String str;
        Dictionary dict;
        Array arr;
        bool b = false;
        Stream st;
        // Pops run from the top: 7 first, and popNumber accepts that integer too.
        EXPECT_TRUE(s.popNumber(&d));
        EXPECT_EQ(d, 7);
        EXPECT_TRUE(s.popNumber(&d));
        EXPECT_EQ(d, 2.5);
        EXPECT_TRUE(s.popName(&name));
        EXPECT_EQ(name, "N");
        EXPECT_TRUE(s.popString(&str));
        EXPECT_EQ(str.bytes(), "s");
        EXPECT_TRUE(s.popDictionary(&dict));
        EXPECT_TRUE(dict.getName("K", &name));
        EXPECT_EQ(name, "V");
        EXPECT_TRUE(s.popArray(&arr));
        EXPECT_TRUE(arr.getInteger(1, &i));
        EXPECT_EQ(i, 2);
        // The boolean is removed even though the pop fails.
        EXPECT_FALSE(s.popStream(&st));  // a boolean: popped, not a stream
        EXPECT_FALSE(s.popBoolean(&b));  // nothing left
        checked = true;
    });
    Scanner scanner(ContentStream::create(*doc->page(1)), table);
    EXPECT_TRUE(scanner.scan());
    EXPECT_TRUE(checked);
}

TEST(Scanner, ArrayElementsComeAsReadAndAsObjects) {
    auto doc = kvtest::openPdf(makePdf({PageDesc{"[(a) -250 [1 (x) [2]] <</K 1>> /N 3.5 true (b)] TJ [] TJ 5 TJ"}}));
    ASSERT_TRUE(doc);
    auto table = std::make_shared<OperatorTable>();
    std::vector<std::string> seen;
    int call = 0;
    table->setCallback("TJ", [&](Scanner& s) {
        std::vector<Scanner::ArrayElement> elements;
        // Only the first TJ unpacks elements. The later ones show that an empty array succeeds
        // with 0 elements and that a plain number is not an array.
        if (call++ == 0) {
            ASSERT_TRUE(s.popArrayElements(&elements));
            // Popping the elements consumes the array operand.
            EXPECT_EQ(s.operandCount(), 0u);
            // Strings and numbers come as themselves. The nested array, the dictionary, the name
            // and the boolean each come as one "other" element.
            for (const auto& e : elements) {
                if (e.kind == Scanner::ArrayElement::Kind::String) seen.push_back("(" + std::string(e.bytes) + ")");
                else if (e.kind == Scanner::ArrayElement::Kind::Number) seen.push_back(std::to_string(e.number));
                else seen.push_back("other");
            }
            return;
        }
        seen.push_back(s.popArrayElements(&elements) ? "array of " + std::to_string(elements.size()) : "no array");
    });
    table->setCallback("Tj", [&](Scanner&) {});
    Scanner scanner(ContentStream::create(*doc->page(1)), table);
    EXPECT_TRUE(scanner.scan());
    EXPECT_EQ(seen, (std::vector<std::string>{"(a)", std::to_string(-250.0), "other", "other", "other",
                                              std::to_string(3.5), "other", "(b)", "array of 0", "no array"}));
    // As objects, nested arrays and dictionaries keep their contents.
    Log log = scanContent("[(a) -250 [1 (x) [2]] <</K 1>> /N 3.5 true (b)] TJ", {"TJ"});
    // Popped as an Object, the same array keeps all 8 elements.
    EXPECT_EQ(log, (Log{"TJ [8]"}));
    auto doc2 = kvtest::openPdf(makePdf({PageDesc{"[(a) [1 (x) [2]] <</K 1>>] TJ"}}));
    ASSERT_TRUE(doc2);
    std::vector<std::string> nestedSeen;
    auto table2 = std::make_shared<OperatorTable>();
    // Nested arrays and dictionaries keep their own contents: the inner array has 3 elements with
    // (x) at index 1, the innermost array has 1, and the dictionary has K = 1.
    table2->setCallback("TJ", [&](Scanner& s) {
        Array arr, inner, innermost;
        Dictionary dict;
        ASSERT_TRUE(s.popArray(&arr));
        ASSERT_EQ(arr.count(), 3u);
        ASSERT_TRUE(arr.getArray(1, &inner));
        nestedSeen.push_back(std::to_string(inner.count()));
        String x;
        if (inner.getString(1, &x)) nestedSeen.push_back(x.bytes());
        if (inner.getArray(2, &innermost)) nestedSeen.push_back(std::to_string(innermost.count()));
        std::int64_t k = 0;
        if (arr.getDictionary(2, &dict) && dict.getInteger("K", &k)) nestedSeen.push_back("K" + std::to_string(k));
    });
    Scanner scanner2(ContentStream::create(*doc2->page(1)), table2);
    EXPECT_TRUE(scanner2.scan());
    EXPECT_EQ(nestedSeen, (std::vector<std::string>{"3", "x", "1", "K1"}));
}

TEST(Scanner, ArrayElementsAreBounded) {
    // Hostile content: one array of far more numbers than any page shows.
    std::string many = "[";
    many.reserve(2400000);
    // 1.2 million numbers in one array, about 2.4 MB of content.
    for (int i = 0; i < 1200000; ++i) many += "1 ";
    auto doc = kvtest::openPdf(makePdf({PageDesc{many + "] TJ"}}));
    ASSERT_TRUE(doc);
    auto table = std::make_shared<OperatorTable>();
    std::size_t count = 0;
    table->setCallback("TJ", [&](Scanner& s) {
        std::vector<Scanner::ArrayElement> elements;
        if (s.popArrayElements(&elements)) count = elements.size();
    });
    Scanner scanner(ContentStream::create(*doc->page(1)), table);
    scanner.scan();
    // The element list is capped somewhere between one million and 1.2 million, rather than the
    // array being refused.
    EXPECT_GT(count, 1000000u);
    EXPECT_LT(count, 1200000u);
}

TEST(Scanner, MissingClosingBracketsEndAtTheNextOperator) {
    Log log = scanContent("[(a) (b) TJ (c) Tj /S <</MCID 3 /Alt (x) BDC EMC", {"TJ", "Tj", "BDC", "EMC"});
    // Each unclosed array or dictionary is closed at the next operator. The array keeps its two
    // strings, and the dictionary its two entries with /S still below it on the stack.
    EXPECT_EQ(log, (Log{"TJ [2]", "Tj (c)", "BDC /S <<2>>", "EMC"}));
}

TEST(Scanner, DeeplyNestedOperandsDoNotStopTheScan) {
    std::string deep = std::string(5000, '[') + std::string(5000, ']');
    std::string deepInDict = "<< /A " + std::string(3000, '[') + std::string(3000, ']') + " /B 1 >>";
    Log log = scanContent(deep + " op (after) Tj " + deepInDict + " Tj", {"op", "Tj"});
    // The 5000-deep array reaches op as one operand, an array of one element. The dictionary keeps
    // both of its entries despite the deep /A value.
    EXPECT_EQ(log, (Log{"op [1]", "Tj (after)", "Tj <<2>>"}));
}

TEST(Scanner, InlineImagesAreSkippedWhole) {
    // Image data that contains "EI", delimiters and binary bytes.
    std::string raw = std::string("\x00\xFF EI Q (", 8) + std::string("\x01\x02\x03\x04", 4);  // 12 bytes: 4x1 RGB
    // Hex data that ends at its closing '>'.
    std::string hex = "41 45 49 20 51>";
    // A Flate image: its end is found by looking for EI followed by content.
    const std::string deflated("x\x9c\xcbH\xcd\xc9\xc9\x07\x00\x06,\x02\x15", 13);  // "hello"
    std::string content =
        "q BI /W 4 /H 1 /BPC 8 /CS /RGB ID " + raw + " EI Q\n"
        "q BI /W 5 /H 1 /BPC 8 /CS /G /F /AHx ID " + hex + " EI Q\n"
        "q BI /W 5 /H 1 /BPC 8 /CS /G /F /Fl ID\n" + deflated + "\nEI Q\n"
        "q BI /W 1 /H 1 /BPC 8 /CS /G /L 6 ID EI EI EI Q\n"
        "q BI /W 2 /H 2 /BPC 8 /CS /Indexed ID\r\nEIEI EI Q\n"
        "1 0 0 1 5 5 cm";
    bool ok = false;
    Log log = scanContent(content, {"q", "Q", "cm", "BI", "ID", "EI"}, &ok);
    EXPECT_TRUE(ok);
    // BI, ID and EI are in the table but are never logged, because each inline image is consumed
    // whole. The first image's 12 bytes of data also contain EI and delimiters that must not end
    // it.
    EXPECT_EQ(log, (Log{"q", "Q", "q", "Q", "q", "Q", "q", "Q", "q", "Q", "cm 1 0 0 1 5 5"}));
}

TEST(Scanner, UnterminatedInlineImageEndsTheContent) {
    bool ok = false;
    // The image claims 100 x 100 RGB data but the content ends first, so the closing Q is never
    // seen.
    Log log = scanContent("q BI /W 100 /H 100 /BPC 8 /CS /RGB ID \x01\x02 short Q", {"q", "Q"}, &ok);
    EXPECT_EQ(log, (Log{"q"}));
}

TEST(Scanner, StopEndsTheScanAndScanningAgainRepeats) {
    auto doc = kvtest::openPdf(makePdf({PageDesc{"1 a 2 a 3 a"}}));
    ASSERT_TRUE(doc);
    std::vector<std::int64_t> seen;
    auto table = std::make_shared<OperatorTable>();
    Scanner* self = nullptr;
    table->setCallback("a", [&](Scanner& s) {
        std::int64_t v = 0;
        s.popInteger(&v);
        seen.push_back(v);
        // stop() ends the scan after the callback for 2 returns. That scan still reports true.
        if (v == 2) s.stop();
        // Calling scan() from inside a callback is refused with false.
        EXPECT_FALSE(self->scan());  // no scan inside a scan
    });
    Scanner scanner(ContentStream::create(*doc->page(1)), table);
    self = &scanner;
    EXPECT_TRUE(scanner.scan());
    // A second scan starts again from the beginning, which gives 1, 2 once more.
    EXPECT_TRUE(scanner.scan());
    EXPECT_EQ(seen, (std::vector<std::int64_t>{1, 2, 1, 2}));
}

TEST(Scanner, OperandStackIsBounded) {
    std::string many;
    // 20000 operands before a single operator.
    for (int i = 0; i < 20000; ++i) many += std::to_string(i) + " ";
    auto doc = kvtest::openPdf(makePdf({PageDesc{many + "op"}}));
    ASSERT_TRUE(doc);
    auto table = std::make_shared<OperatorTable>();
    std::size_t count = 0;
    std::int64_t top = -1;
    table->setCallback("op", [&](Scanner& s) {
        count = s.operandCount();
        s.popInteger(&top);
    });
    Scanner scanner(ContentStream::create(*doc->page(1)), table);
    scanner.scan();
    EXPECT_LE(count, Scanner::kMaxOperands);
    EXPECT_GT(count, 0u);
    // Whatever the limit is, the operand on top is still the last one written.
    EXPECT_EQ(top, 19999);
}

TEST(Scanner, EmptyOrMissingContent) {
    for (const std::string& pdfBytes :
         {makePdf({PageDesc{""}}),
          std::string("%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                      "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
                      "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >> endobj\n"
                      "trailer << /Root 1 0 R >>\n%%EOF\n")}) {
        bool ok = false;
        EXPECT_TRUE(scanPage(pdfBytes, {"q"}, &ok).empty());
        EXPECT_TRUE(ok);
    }
}

// ---- forms and resources ----

namespace {

// Page resources: fonts F1 and XObjects Fm1 (a form with its own font F2 that draws Fm2) and
// Fm2 (a form without resources). `selfDraw` makes Fm1 draw itself instead.
std::string formsPdf(const std::string& fm1Content, const std::string& fm2Content) {
    // F1 and both XObjects sit on the Pages node, where the page inherits them. Fm1 carries only
    // F2, and Fm2 has no resources.
    PdfBuilder b;
    int catalog = b.reserve(), pages = b.reserve();
    int f1 = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    int f2 = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>");
    int fm2 = b.addStream("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", fm2Content);
    int fm1 = b.addStream("/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << /Font << /F2 " +
                              std::to_string(f2) + " 0 R >> >>",
                          fm1Content);
    // (after) is shown once Fm1 has returned, so the log shows whether the walk comes back to
    // depth 0.
    int content = b.addStream("", "BT /F1 10 Tf (page) Tj ET /Fm1 Do (after) Tj");
    int page = b.add("<< /Type /Page /Parent " + std::to_string(pages) +
                     " 0 R /MediaBox [0 0 200 100] /Contents " + std::to_string(content) + " 0 R >>");
    b.set(pages, "<< /Type /Pages /Kids [" + std::to_string(page) +
                     " 0 R] /Count 1 /Resources << /Font << /F1 " + std::to_string(f1) + " 0 R >> /XObject << /Fm1 " +
                     std::to_string(fm1) + " 0 R /Fm2 " + std::to_string(fm2) + " 0 R >> >> >>");
    b.set(catalog, "<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>");
    return b.build(catalog);
}

// Scans a page and follows Do into forms, as a text extractor would.
struct FormWalker {
    std::vector<std::string> log;
    int maxDepth = 0;
    int forms = 0;
    std::shared_ptr<OperatorTable> table = std::make_shared<OperatorTable>();

    FormWalker() {
        table->setCallback("Tj", [this](Scanner& s) {
            String str;
            if (s.popString(&str)) log.push_back(str.bytes() + "@" + std::to_string(s.contentStream()->depth()));
        });
        table->setCallback("Tf", [this](Scanner& s) {
            double size;
            std::string name;
            // Pop failures are ignored; an unfound name logs as missing.
            s.popNumber(&size);
            s.popName(&name);
            Object font;
            Dictionary dict;
            std::string base;
            bool found = s.contentStream()->getResource("Font", name, &font) && font.getDictionary(&dict) &&
                         dict.getName("BaseFont", &base);
            log.push_back(name + (found ? "=" + base : "=missing"));
        });
        table->setCallback("Do", [this](Scanner& s) {
            std::string name;
            if (!s.popName(&name)) return;
            Object xobj;
            Stream form;
            if (!s.contentStream()->getResource("XObject", name, &xobj) || !xobj.getStream(&form)) {
                log.push_back("no " + name);
                return;
            }
            std::string subtype;
            if (!form.dictionary().getName("Subtype", &subtype) || subtype != "Form") return;
            // Passing the current stream as parent lets lookups fall back up the chain and makes
            // depth one more than the parent's. A null result, as at the depth limit, stops the
            // descent.
            auto nested = ContentStream::create(form, Dictionary(), s.contentStream());
            if (!nested) return;
            ++forms;
            maxDepth = std::max(maxDepth, nested->depth());
            Scanner inner(nested, table);
            // The inner result is ignored, so only the outer scan's return value reaches run().
            inner.scan();
        });
    }

    bool run(const std::string& pdfBytes) {
        auto doc = kvtest::openPdf(pdfBytes);
        if (!doc) return false;
        auto cs = ContentStream::create(*doc->page(1));
        Scanner scanner(cs, table);
        return scanner.scan();
    }
};

}  // namespace

TEST(ContentStreams, FormsFindResourcesInThemselvesAndTheirParents) {
    FormWalker w;
    EXPECT_TRUE(w.run(formsPdf("BT /F2 9 Tf (in form) Tj /F1 8 Tf /F9 7 Tf ET /Fm2 Do /Nope Do", "(deep) Tj")));
    // Fm1 finds F2 in itself and F1 through the page. Fm2 resolves through the page's resources
    // and draws at depth 2 without resources of its own, and /Nope has no entry at all.
    EXPECT_EQ(w.log, (std::vector<std::string>{"F1=Helvetica", "page@0", "F2=Courier", "in form@1", "F1=Helvetica",
                                               "F9=missing", "deep@2", "no Nope", "after@0"}));
}

TEST(ContentStreams, FormThatDrawsItselfStopsAtTheDepthLimit) {
    FormWalker w;
    w.run(formsPdf("(x) Tj /Fm1 Do", ""));
    EXPECT_EQ(w.maxDepth, ContentStream::kMaxDepth);
    EXPECT_EQ(w.forms, ContentStream::kMaxDepth);
    // Self-drawing stops at the limit, which is why the log holds x at depth 32 exactly once.
    EXPECT_EQ(std::count(w.log.begin(), w.log.end(), "x@32"), 1);
    EXPECT_EQ(w.log.back(), "after@0");
}

TEST(ContentStreams, FanOutOfFormsRunsOutOfBudget) {
    // Each level draws itself twice: 2^32 scans unless the budget shared by the page's content
    // tree ends it, whether the forms are tiny or long.
    std::string bytes(1 << 20, 'x');  // one long comment line
    // The second body puts a 1 MiB comment line in front of each form's two Do operators.
    bytes.front() = '%';
    bytes.back() = '\n';
    for (const std::string& body : {std::string(), bytes}) {
        FormWalker w;
        // Running out of budget makes the outer scan return false. The form count must stay
        // between 10 and 20000 for both bodies.
        EXPECT_FALSE(w.run(formsPdf(body + "/Fm1 Do /Fm1 Do", "")));
        EXPECT_LT(w.forms, 20000);
        EXPECT_GT(w.forms, 10);
    }
}

TEST(ContentStreams, ResourcesOfAFormGivenExplicitly) {
    auto doc = kvtest::openPdf(formsPdf("(f) Tj", ""));
    ASSERT_TRUE(doc);
    auto cs = ContentStream::create(*doc->page(1));
    ASSERT_TRUE(cs);
    // The page has one content stream. F1 is inherited from the Pages node, F2 exists only in Fm1,
    // and there is no Pattern at all.
    EXPECT_EQ(cs->streams().size(), 1u);
    Object o;
    EXPECT_TRUE(cs->getResource("Font", "F1", &o));
    EXPECT_FALSE(cs->getResource("Font", "F2", &o));
    EXPECT_FALSE(cs->getResource("Pattern", "P0", &o));
    Stream fm1;
    ASSERT_TRUE(cs->getResource("XObject", "Fm1", &o));
    ASSERT_TRUE(o.getStream(&fm1));
    // Given resources replace the form's own ones.
    Dictionary pagesNode, custom;
    ASSERT_TRUE(doc->page(1)->dictionary().getDictionary("Parent", &pagesNode));
    ASSERT_TRUE(pagesNode.getDictionary("Resources", &custom));
    // The Pages node's resources replace Fm1's own. With no parent, depth is 0 and only F1 is
    // found.
    auto nested = ContentStream::create(fm1, custom, nullptr);
    ASSERT_TRUE(nested);
    EXPECT_EQ(nested->depth(), 0);
    EXPECT_TRUE(nested->getResource("Font", "F1", &o));
    EXPECT_FALSE(nested->getResource("Font", "F2", &o));
    // An empty dictionary keeps Fm1's own resources, and the page stream becomes the parent at
    // depth 1.
    auto own = ContentStream::create(fm1, Dictionary(), cs);
    ASSERT_TRUE(own);
    EXPECT_EQ(own->parent(), cs);
    EXPECT_EQ(own->depth(), 1);
    EXPECT_TRUE(own->getResource("Font", "F2", &o));
    // An empty Stream yields no content stream.
    EXPECT_EQ(ContentStream::create(Stream(), Dictionary(), cs), nullptr);
}
