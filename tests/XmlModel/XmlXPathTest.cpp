/*
 * Tests nodesForXPath and XPath over a small site list with a prefixed namespace. Selected nodes
 * come back as the same wrappers the tree hands out, queries run relative to the node they are
 * called on, and namespace axes yield the declaration wrappers. Bad expressions answer nullopt
 * with a libxml error. It also checks queries on an element held after its document is released,
 * and that each node's own path selects exactly that node again.
 */
#include <gtest/gtest.h>
#include <libxml/xmlerror.h>

#include "XmlModel/XmlTestHelpers.h"

using namespace korvane;
using kvtest::asElement;
using kvtest::parseXml;

namespace {

const char* kSites = R"(<websites xmlns:k="urn:korvane">
  <website id="wiki" k:lock="0">
    <localize id="en"><name>Wikipedia</name><url>https://en.wikipedia.org/</url></localize>
    <localize id="ja"><name>ウィキペディア</name><url>https://ja.wikipedia.org/</url></localize>
  </website>
  <website id="aozora" k:lock="1">
    <localize id="ja"><name>青空文庫</name><url>https://www.aozora.gr.jp/</url></localize>
  </website>
</websites>)";

// Maps nodes to their string values, with "<nil>" for a node that has none, so results compare as
// plain strings.
std::vector<std::string> values(const XmlNodeList& nodes) {
    std::vector<std::string> out;
    for (const auto& n : nodes) out.push_back(n->stringValue().value_or("<nil>"));
    return out;
}

}  // namespace

TEST(XmlXPath, SelectsElementsAndAttributes) {
    auto doc = parseXml(kSites);
    ASSERT_NE(doc, nullptr);
    // The k prefix in queries resolves through the document's declaration. "count(//website)"
    // yields a number, which comes back as an empty node list rather than nullopt.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"//website[@id='aozora']/localize[@id='ja']/name", {"青空文庫"}},
        {"/websites/website/localize/name", {"Wikipedia", "ウィキペディア", "青空文庫"}},
        {"//localize[@id='ja']/url/text()", {"https://ja.wikipedia.org/", "https://www.aozora.gr.jp/"}},
        {"//@id", {"wiki", "en", "ja", "aozora", "ja"}},
        {"//website/@k:lock", {"0", "1"}},
        {"//k:nothing", {}},
        {"//localize[name='ウィキペディア']/@id", {"ja"}},
        {"count(//website)", {}},  // not a node set
    };
    for (const auto& [xpath, expected] : cases) {
        SCOPED_TRACE(xpath);
        fnd::Error error;
        auto nodes = doc->nodesForXPath(xpath, &error);
        ASSERT_TRUE(nodes.has_value()) << error.localizedDescription();
        EXPECT_EQ(values(*nodes), expected);
    }
    // Only the two website ids match, not the localize ids, and the first is the same wrapper that
    // attributeForName gives.
    const auto attributes = doc->nodesForXPath("//website/@id").value();
    ASSERT_EQ(attributes.size(), 2u);
    EXPECT_EQ(attributes[0]->kind(), kXmlAttributeKind);
    EXPECT_EQ(attributes[0]->name(), "id");
    EXPECT_EQ(attributes[0], asElement(doc->rootElement()->childAtIndex(0))->attributeForName("id"));
}

TEST(XmlXPath, RelativeToAnElementOrAnAttribute) {
    auto doc = parseXml(kSites);
    auto wiki = doc->rootElement()->childAtIndex(0);
    EXPECT_EQ(values(wiki->nodesForXPath("localize/name").value()),
              (std::vector<std::string>{"Wikipedia", "ウィキペディア"}));
    // From the first website, .. is the root and website[2] is the second website.
    EXPECT_EQ(values(wiki->nodesForXPath("../website[2]/@id").value()), (std::vector<std::string>{"aozora"}));
    auto lock = asElement(wiki)->attributeForName("lock");
    // An attribute's parent step leads back to its element's wrapper.
    EXPECT_EQ(lock->nodesForXPath("..").value(), XmlNodeList{wiki});
    // The document node is the document's own wrapper.
    EXPECT_EQ(wiki->nodesForXPath("/").value(), XmlNodeList{doc});
}

TEST(XmlXPath, NamespaceNodesAreTheDeclarations) {
    auto doc = parseXml(kSites);
    auto root = doc->rootElement();
    auto found = root->nodesForXPath("namespace::k").value();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->kind(), kXmlNamespaceKind);
    EXPECT_EQ(found[0]->name(), "k");
    EXPECT_EQ(found[0]->stringValue(), "urn:korvane");
    // The namespace axis yields the same wrapper that namespaces() lists.
    EXPECT_EQ(found[0], root->namespaces().at(0));

    // In scope on a descendant too; the implicit "xml" one is a standalone copy.
    auto name = root->nodesForXPath("//name").value().at(0);
    bool sawXml = false;
    // On a descendant the axis lists both the inherited k declaration and the implicit xml one.
    for (const auto& ns : name->nodesForXPath("namespace::*").value_or(XmlNodeList{})) {
        if (ns->name() == "xml") {
            sawXml = true;
            EXPECT_EQ(ns->parent(), nullptr);
            EXPECT_EQ(ns->stringValue(), "http://www.w3.org/XML/1998/namespace");
        } else {
            EXPECT_EQ(ns, found[0]);
        }
    }
    EXPECT_TRUE(sawXml);
}

TEST(XmlXPath, BadExpressionsAnswerNilWithLibxmlsError) {
    auto doc = parseXml(kSites);
    // Covers a syntax error, an unknown function, an undeclared prefix, an empty expression and an
    // unfinished one.
    const std::vector<std::string> bad = {"//[", "nosuchfunction()", "//x:undeclared", "", "1 +"};
    for (const auto& xpath : bad) {
        SCOPED_TRACE(xpath);
        fnd::Error error;
        EXPECT_EQ(doc->nodesForXPath(xpath, &error), std::nullopt);
        EXPECT_EQ(error.domain, kXmlErrorDomain);
        // The error code must fall within libxml's XPath error range.
        EXPECT_GE(error.code, XML_XPATH_EXPRESSION_OK);
        EXPECT_LE(error.code, XML_XPATH_INVALID_CHAR_ERROR);
        EXPECT_FALSE(error.localizedDescription().empty());
    }
}

TEST(XmlXPath, WorksOnAnElementKeptAfterItsDocument) {
    auto doc = parseXml(kSites);
    auto aozora = doc->rootElement()->childAtIndex(1);
    doc.reset();
    EXPECT_EQ(values(aozora->nodesForXPath("localize/url").value()),
              (std::vector<std::string>{"https://www.aozora.gr.jp/"}));
    EXPECT_EQ(values(aozora->nodesForXPath("@k:lock").value()), (std::vector<std::string>{"1"}));
    // Without a document there is nothing above the element.
    for (const std::string xpath : {"/", "//name", "..", "ancestor::*", "id('x')", "/descendant::node()"}) {
        SCOPED_TRACE(xpath);
        auto nodes = aozora->nodesForXPath(xpath);
        ASSERT_TRUE(nodes.has_value());
        // Absolute paths and upward axes may find nothing, but never a document node.
        for (const auto& n : *nodes) EXPECT_NE(n->kind(), kXmlDocumentKind);
    }
}

TEST(XmlXPath, NodePathsFindTheirNodes) {
    auto doc = parseXml(kSites);
    // The document's own path is "/".
    EXPECT_EQ(doc->XPath(), "/");
    for (const auto& xpath : {"//localize[@id='ja']/name/text()", "//website[2]/@id", "//website[2]/@k:lock"}) {
        for (const auto& node : doc->nodesForXPath(xpath).value_or(XmlNodeList{})) {
            const auto path = node->XPath();
            ASSERT_TRUE(path.has_value());
            // Each node's generated path, fed back to the document, selects just that node.
            EXPECT_EQ(doc->nodesForXPath(*path).value(), XmlNodeList{node}) << *path;
        }
    }
    // The position counts same-named siblings from 1, so the second website is [2].
    EXPECT_EQ(doc->rootElement()->childAtIndex(1)->XPath(), "/websites/website[2]");
}
