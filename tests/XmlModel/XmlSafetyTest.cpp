/*
 * Checks that parsing never reaches outside the given bytes and refuses input that would expand or
 * nest to huge sizes. External entities, external DTDs and XInclude pointing at a temporary file
 * or at a loopback listener must leave no trace of the file in the result and open no connection.
 * Entity expansion bombs, deep nesting, oversized data and very long names must fail, while small
 * nested entities still expand. Most cases go through both parseXml and
 * XmlElement::initWithXMLString.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <libxml/xmlerror.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "XmlModel/XmlTestHelpers.h"
#include "support/TestSupport.h"

using namespace korvane;
using kvtest::parseXml;

namespace {

// Written into the temporary files; finding it in any parse result would show that a file was
// read.
const char* kSecret = "TOP-SECRET-MARKER";

// Nothing of the secret may show anywhere in what the parse produced.
void expectNoSecret(const std::shared_ptr<XmlDocument>& doc) {
    // A refused parse gives null, which counts as nothing leaked.
    if (!doc) return;
    EXPECT_EQ(doc->XMLString().find(kSecret), std::string::npos);
    for (auto n = doc->nextNode(); n; n = n->nextNode()) {
        // Nodes without a value count as empty text.
        EXPECT_EQ(n->stringValue().value_or("").find(kSecret), std::string::npos);
        if (auto e = kvtest::asElement(n)) {
            for (const auto& a : e->attributes()) {
                EXPECT_EQ(a->stringValue().value_or("").find(kSecret), std::string::npos);
            }
        }
    }
}

// lol0 is "lol" and each lolN holds ten references to lolN-1, so lol9 expands to 10^9 copies of
// "lol", three billion characters, from a prolog under a kilobyte.
std::string billionLaughs(const std::string& body) {
    std::string xml = "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol0 \"lol\">";
    for (int i = 1; i < 10; ++i) {
        xml += "<!ENTITY lol" + std::to_string(i) + " \"";
        for (int j = 0; j < 10; ++j) xml += "&lol" + std::to_string(i - 1) + ";";
        xml += "\">";
    }
    return xml + "]>" + body;
}

// A listening socket on the loopback: any connection attempt would wait in its queue.
class Listener {
public:
    Listener() {
        // Binding to port 0, left so by the zeroed address, lets the system choose a free port,
        // which getsockname then reads back.
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        // A backlog of 8 queues connections without anyone accepting them.
        listen(fd_, 8);
        socklen_t len = sizeof addr;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
    }
    ~Listener() { close(fd_); }
    int port() const { return port_; }
    bool connectionWaiting() const {
        // A zero timeout reports only connections already queued, without waiting.
        pollfd p{fd_, POLLIN, 0};
        return poll(&p, 1, 0) > 0;
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

}  // namespace

TEST(XmlSafety, ExternalEntitiesAndDtdsAreNeverRead) {
    kvtest::TempDir dir;
    // secret.dtd declares an entity named leak holding the marker, for the cases that pull in an
    // external DTD or parameter entity.
    kvtest::writeFile(dir / "secret.txt", kSecret);
    kvtest::writeFile(dir / "secret.dtd", std::string("<!ENTITY leak \"") + kSecret + "\">");
    const std::string file = "file://" + (dir / "secret.txt").string();
    const std::string dtd = "file://" + (dir / "secret.dtd").string();
    // The file is reached by file URL, by bare path, from inside an attribute value, through a
    // parameter entity, as an external DTD subset by SYSTEM and by PUBLIC identifier, and by
    // XInclude.
    const std::vector<std::string> attacks = {
        "<!DOCTYPE r [<!ENTITY e SYSTEM \"" + file + "\">]><r>&e;</r>",
        "<!DOCTYPE r [<!ENTITY e SYSTEM \"" + (dir / "secret.txt").string() + "\">]><r><a>&e;</a></r>",
        "<!DOCTYPE r [<!ENTITY e SYSTEM \"" + file + "\">]><r a=\"&e;\"/>",
        "<!DOCTYPE r [<!ENTITY % p SYSTEM \"" + dtd + "\"> %p;]><r>&leak;</r>",
        "<!DOCTYPE r SYSTEM \"" + dtd + "\"><r>&leak;</r>",
        "<!DOCTYPE r PUBLIC \"-//K//X\" \"" + dtd + "\"><r/>",
        "<r xmlns:xi=\"http://www.w3.org/2001/XInclude\"><xi:include href=\"" + file + "\" parse=\"text\"/></r>",
    };
    for (const auto& xml : attacks) {
        SCOPED_TRACE(xml);
        auto doc = parseXml(xml);
        expectNoSecret(doc);
        // A parse may fail outright; only a result that exists is searched.
        auto element = XmlElement::initWithXMLString(xml);
        if (element) {
            EXPECT_EQ(element->XMLString().find(kSecret), std::string::npos);
        }
    }
    // XInclude stays a plain element.
    auto doc = parseXml(attacks.back());
    ASSERT_NE(doc, nullptr);
    // name() gives the local part, so the unexpanded xi:include shows as include.
    EXPECT_EQ(doc->rootElement()->childAtIndex(0)->name(), "include");
}

TEST(XmlSafety, NoNetworkAccess) {
    Listener listener;
    // The URL names the listener's port, so any fetch of it would land in the listener's queue.
    const std::string url = "http://127.0.0.1:" + std::to_string(listener.port()) + "/x.dtd";
    const std::vector<std::string> attempts = {
        "<!DOCTYPE r SYSTEM \"" + url + "\"><r/>",
        "<!DOCTYPE r [<!ENTITY e SYSTEM \"" + url + "\">]><r>&e;</r>",
        "<!DOCTYPE r [<!ENTITY % p SYSTEM \"" + url + "\"> %p;]><r/>",
        "<r xmlns:xi=\"http://www.w3.org/2001/XInclude\"><xi:include href=\"" + url + "\"/></r>",
    };
    for (const auto& xml : attempts) {
        (void)parseXml(xml);
        (void)XmlElement::initWithXMLString(xml);
    }
    // Checked once after all attempts: any one of them connecting would leave a connection
    // waiting.
    EXPECT_FALSE(listener.connectionWaiting());
}

TEST(XmlSafety, EntityExpansionBombsAreRefused) {
    // A 50,000-character entity referenced 50,000 times would expand to 2.5 billion characters
    // with no nesting of entities at all.
    const std::string quadraticEntity(50000, 'x');
    std::string quadraticBody = "<q>";
    std::string quadraticAttr = "<q a=\"";
    for (int i = 0; i < 50000; ++i) {
        quadraticBody += "&a;";
        quadraticAttr += "&a;";
    }
    const std::string quadraticDtd = "<!DOCTYPE q [<!ENTITY a \"" + quadraticEntity + "\">]>";
    const std::vector<std::pair<std::string, std::string>> bombs = {
        {"billion laughs in text", billionLaughs("<lolz>&lol9;</lolz>")},
        {"billion laughs in an attribute", billionLaughs("<lolz a=\"&lol9;\"/>")},
        {"quadratic blow-up in text", quadraticDtd + quadraticBody + "</q>"},
        {"quadratic blow-up in an attribute", quadraticDtd + quadraticAttr + "\"/>"},
    };
    for (const auto& [what, xml] : bombs) {
        SCOPED_TRACE(what);
        fnd::Error error;
        // Every bomb must fail with code 1 and libxml2's entity-loop code as the stored
        // diagnostic, in text and in attribute values alike.
        EXPECT_EQ(parseXml(xml, &error), nullptr);
        EXPECT_EQ(error.code, 1);
        ASSERT_TRUE(XmlNode::lastError().has_value());
        EXPECT_EQ(XmlNode::lastError()->code, XML_ERR_ENTITY_LOOP);
        EXPECT_EQ(XmlElement::initWithXMLString(xml), nullptr);
    }
}

TEST(XmlSafety, ModestEntitiesStillWork) {
    auto doc = parseXml(
        "<!DOCTYPE r [<!ENTITY co \"Korvane\"><!ENTITY full \"&co; Reader\">]>"
        "<r title=\"&full;\">© &full; — &co;</r>");
    ASSERT_NE(doc, nullptr);
    // Two levels of entity nesting still expand, in text and in an attribute, so the limits leave
    // ordinary use alone.
    EXPECT_EQ(doc->rootElement()->stringValue(), "© Korvane Reader — Korvane");
    EXPECT_EQ(doc->rootElement()->attributeForName("title")->stringValue(), "Korvane Reader");
}

TEST(XmlSafety, DeepNestingIsRefusedWithoutCrashing) {
    const auto nested = [](int depth) {
        std::string xml;
        for (int i = 0; i < depth; ++i) xml += "<a>";
        for (int i = 0; i < depth; ++i) xml += "</a>";
        return xml;
    };
    auto fine = parseXml(nested(200));
    ASSERT_NE(fine, nullptr);
    // 200 levels parse and //a finds one node per level; 100,000 levels are refused.
    EXPECT_EQ(fine->nodesForXPath("//a").value().size(), 200u);
    EXPECT_EQ(parseXml(nested(100000)), nullptr);
    // Only opening tags: the parser gives up early as well.
    EXPECT_EQ(parseXml(std::string(3'000'000, '<')), nullptr);
}

TEST(XmlSafety, OversizedInputIsRefused) {
    // Blank text between elements, which the parser drops, fills the document to a size.
    const auto document = [](size_t size) {
        const std::string head = "<r><a/>", tail = "<a/></r>";
        // The head is 7 characters and the tail 8, so document(size) is exactly size bytes with
        // size minus 15 spaces between; size must be at least 15.
        return head + std::string(size - head.size() - tail.size(), ' ') + tail;
    };
    // kMaxDataLength bytes still parse; one byte more is refused with code 1 and a stored
    // diagnostic.
    EXPECT_NE(parseXml(document(XmlDocument::kMaxDataLength)), nullptr);
    fnd::Error error;
    EXPECT_EQ(parseXml(document(XmlDocument::kMaxDataLength + 1), &error), nullptr);
    EXPECT_EQ(error.code, 1);
    EXPECT_TRUE(XmlNode::lastError().has_value());
}

TEST(XmlSafety, OverlongNamesAreRefused) {
    // A 60,000-character element name and an attribute name of the same length are both refused.
    EXPECT_EQ(parseXml("<" + std::string(60'000, 'n') + "/>"), nullptr);
    EXPECT_EQ(parseXml("<r " + std::string(60'000, 'n') + "=\"1\"/>"), nullptr);
}
