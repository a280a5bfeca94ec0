/*
 * Checks how documents are parsed from bytes and what a failure leaves behind: a null result, an
 * fnd::Error in kXmlErrorDomain with code 0 for no data or 1 for refused input, and libxml2's own
 * diagnostic kept as XmlNode::lastError for the calling thread. Further tests feed every
 * truncation and many byte flips of one document. They also check that libxml2 writes nothing to
 * stderr, that stored errors stay per thread and that parse options change nothing. Declared
 * encodings and non-ASCII content must come out as UTF-8.
 */
#include <gtest/gtest.h>
#include <libxml/xmlerror.h>

#include <latch>
#include <thread>

#include "XmlModel/XmlTestHelpers.h"

using namespace korvane;
using kvtest::parseXml;

namespace {

// Storing a null error clears the thread's last error, so a check that follows can't be satisfied
// by an error left from earlier.
void forgetLastError() { XmlNode::storeLastXMLError(nullptr, nullptr); }

}  // namespace

TEST(XmlParse, NullOrEmptyDataAnswersNilWithCodeZero) {
    fnd::Error error;
    EXPECT_EQ(XmlDocument::initWithData(nullptr, 0, &error), nullptr);
    // No data gives code 0, told apart from code 1, which means bytes were read and refused.
    EXPECT_EQ(error, fnd::Error(kXmlErrorDomain, 0));

    // Reset between calls so the second check can't pass on the first call's value.
    error = {};
    EXPECT_EQ(XmlDocument::initWithData(fnd::Data{}, 0, &error), nullptr);
    EXPECT_EQ(error, fnd::Error(kXmlErrorDomain, 0));

    // The error reference is optional.
    EXPECT_EQ(XmlDocument::initWithData(fnd::Data{}), nullptr);
}

TEST(XmlParse, MalformedInputAnswersNilWithCodeOneAndKeepsTheDiagnostic) {
    // libxml2's code of the last error it reported, where that is plain (0: any).
    const std::vector<std::pair<std::string, int>> cases = {
        {"not xml at all", XML_ERR_DOCUMENT_EMPTY},
        {"<a>", XML_ERR_TAG_NOT_FINISHED},
        {"<a></b>", XML_ERR_TAG_NAME_MISMATCH},
        {"<a x=1/>", 0},
        {"<a b=\"1\" b=\"2\"/>", XML_ERR_ATTRIBUTE_REDEFINED},
        {"<a/><b/>", XML_ERR_DOCUMENT_END},
        {"<a>&undefined;</a>", XML_ERR_UNDECLARED_ENTITY},
        {"<?xml version=\"1.0\"?>", XML_ERR_DOCUMENT_EMPTY},
        {"<a>\xC3\x28</a>", XML_ERR_INVALID_CHAR},
        {"<a><!-- unterminated </a>", 0},
        {"<!DOCTYPE a [<!ENTITY e \"&e;\">]><a>&e;</a>", XML_ERR_ENTITY_LOOP},
        {std::string("<a>\0</a>", 8), 0},
    };
    // The last case is built with an explicit length of 8 so its NUL byte is kept; from the bare
    // literal the string would stop after "<a>".
    for (const auto& [xml, libxmlCode] : cases) {
        SCOPED_TRACE(xml);
        forgetLastError();
        fnd::Error error;
        EXPECT_EQ(parseXml(xml, &error), nullptr);
        EXPECT_EQ(error, fnd::Error(kXmlErrorDomain, 1));  // no message of its own

        // The stored diagnostic is separate from the returned error and carries libxml2's code
        // under kXmlErrorDomain.
        const auto last = XmlNode::lastError();
        ASSERT_TRUE(last.has_value());
        EXPECT_EQ(last->domain, kXmlErrorDomain);
        if (libxmlCode) {
            EXPECT_EQ(last->code, libxmlCode);
        } else {
            EXPECT_GT(last->code, 0);
        }
        const std::string message = last->localizedDescription();
        EXPECT_FALSE(message.empty());
        // Messages must be trimmed at both ends; the cast to unsigned char keeps isspace defined
        // for bytes above 0x7F.
        EXPECT_FALSE(isspace(static_cast<unsigned char>(message.back()))) << "untrimmed: " << message;
        EXPECT_FALSE(isspace(static_cast<unsigned char>(message.front())));
    }
}

TEST(XmlParse, EveryTruncationAndByteFlipOfADocumentFailsCleanly) {
    const std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE w [<!ENTITY co \"Korvane\">]>\n"
        "<websites xmlns:k=\"urn:k\"><website id=\"a\" k:lock=\"1\"><localize id=\"ja\">"
        "<name>日本語 &co; &amp; <![CDATA[<raw>]]></name><?pi data?><!-- c --></localize></website></websites>";
    ASSERT_NE(parseXml(xml), nullptr);
    // Each proper prefix, from empty to one byte short, is parsed; a prefix may parse only if it
    // yields a root element.
    for (size_t n = 0; n < xml.size(); ++n) {
        auto doc = parseXml(xml.substr(0, n));
        if (doc) {
            EXPECT_NE(doc->rootElement(), nullptr);  // only a whole document parses
        }
    }
    // Each byte is XORed with four masks, so there are four parses per byte; any flip that still
    // parses must let every node's value and the whole text be read.
    for (size_t i = 0; i < xml.size(); ++i) {
        for (unsigned char flip : {0x01, 0x20, 0x80, 0xFF}) {
            std::string bad = xml;
            bad[i] = static_cast<char>(bad[i] ^ flip);
            if (auto doc = parseXml(bad)) {
                // Whatever parsed must be readable.
                for (auto n = doc->nextNode(); n; n = n->nextNode()) (void)n->stringValue();
                (void)doc->XMLString();
            }
        }
    }
}

TEST(XmlParse, LibxmlPrintsNothing) {
    // stderr is captured across a parse error, a namespace-only error, an XPath syntax error and a
    // call to an unknown XPath function; a failed XPath query answers an empty optional.
    testing::internal::CaptureStderr();
    EXPECT_EQ(parseXml("<a></b>"), nullptr);
    (void)parseXml("<a xmlns:p=\"\"><p:b/></a>");  // namespace errors only
    auto doc = parseXml("<a/>");
    ASSERT_NE(doc, nullptr);
    EXPECT_FALSE(doc->nodesForXPath("//[").has_value());
    EXPECT_FALSE(doc->nodesForXPath("nosuchfunction()").has_value());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(XmlParse, TheLastErrorIsKeptPerThread) {
    forgetLastError();
    // Each worker parses its own malformed input 300 times and counts each time its thread's last
    // error is absent or carries another code.
    const auto worker = [](const std::string& xml, int expected, std::latch* start, int* mismatches) {
        start->arrive_and_wait();
        for (int i = 0; i < 300; ++i) {
            (void)parseXml(xml);
            const auto last = XmlNode::lastError();
            if (!last || last->code != expected) ++*mismatches;
        }
    };
    // The latch of 2 holds both threads until both have arrived, so their parses overlap.
    std::latch start(2);
    int mismatchesA = 0, mismatchesB = 0;
    std::thread a(worker, "<a></b>", XML_ERR_TAG_NAME_MISMATCH, &start, &mismatchesA);
    std::thread b(worker, "<a b=\"1\" b=\"2\"/>", XML_ERR_ATTRIBUTE_REDEFINED, &start, &mismatchesB);
    a.join();
    b.join();
    EXPECT_EQ(mismatchesA, 0);
    EXPECT_EQ(mismatchesB, 0);
    // The main thread was cleared at the start and never parsed, so any error seen here came from
    // a worker.
    EXPECT_FALSE(XmlNode::lastError().has_value()) << "errors of other threads leaked into this one";
}

TEST(XmlParse, StoringWithoutAnErrorForgetsTheLastOne) {
    (void)parseXml("<a>");
    ASSERT_TRUE(XmlNode::lastError().has_value());
    XmlNode::storeLastXMLError(nullptr, nullptr);
    EXPECT_FALSE(XmlNode::lastError().has_value());
}

TEST(XmlParse, OptionsAreAcceptedAndNotUsed) {
    const std::string xml = "<r>\n  <a>x</a>\n  <b/>\n</r>";
    const fnd::Data data(xml.begin(), xml.end());
    auto plain = XmlDocument::initWithData(data, 0);
    // 0x7FFFFFFF, the largest 32-bit signed value, sets every option bit; the output must match a
    // parse with none.
    auto odd = XmlDocument::initWithData(data, 0x7FFFFFFF);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(odd, nullptr);
    EXPECT_EQ(plain->XMLString(), odd->XMLString());
}

TEST(XmlParse, DeclaredEncodingsArriveAsUtf8) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>caf\xE9</r>", "café"},
        {"<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><r>\x93\xFA\x96\x7B</r>", "日本"},
        {std::string("\xFF\xFE<\0r\0>\0\xE5\x65\x2C\x67<\0/\0r\0>\0", 20), "日本"},
        {"\xEF\xBB\xBF<r>\xE6\x97\xA5\xE6\x9C\xAC</r>", "日本"},
    };
    // The third case is built with an explicit length of 20 because its bytes include NULs; each
    // case's bytes must come out as the paired UTF-8 text.
    for (const auto& [xml, text] : cases) {
        SCOPED_TRACE(text);
        auto doc = parseXml(xml);
        ASSERT_NE(doc, nullptr);
        EXPECT_EQ(doc->rootElement()->stringValue(), text);
    }
}

TEST(XmlParse, NonAsciiNamesValuesAndTextRoundTrip) {
    const std::string xml =
        "<サイト 名前=\"青空文庫\" émoji=\"😀\">日本語のテキスト — «quoted» 😀</サイト>";
    auto doc = parseXml(xml);
    ASSERT_NE(doc, nullptr);
    auto root = doc->rootElement();
    EXPECT_EQ(root->name(), "サイト");
    EXPECT_EQ(root->stringValue(), "日本語のテキスト — «quoted» 😀");
    ASSERT_NE(root->attributeForName("名前"), nullptr);
    EXPECT_EQ(root->attributeForName("名前")->stringValue(), "青空文庫");
    EXPECT_EQ(root->attributeForName("émoji")->stringValue(), "😀");
    // Text stays UTF-8 in the XML text; parsing that text again gives the same tree.
    EXPECT_NE(root->XMLString().find("日本語のテキスト"), std::string::npos);
    // Reparsing the document's own output must give back the same attribute value and text.
    auto again = parseXml(doc->XMLString());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->rootElement()->attributeForName("名前")->stringValue(), "青空文庫");
    EXPECT_EQ(again->rootElement()->stringValue(), root->stringValue());
}
