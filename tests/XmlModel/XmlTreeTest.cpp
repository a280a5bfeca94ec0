/*
 * Exercises the wrapper tree over a parsed XML document: how parsing shapes the children lists,
 * and what kind, name and string value each sort of node reports. It checks that asking again
 * gives back the same shared wrappers, and that nodes kept after the document is released stay
 * usable, cut loose from ancestors that went away. It also checks that document-order walks,
 * sibling links, index and level agree with each other and with an XPath query for all nodes. The
 * two sample files are read with the same child-by-child walk a reader of those files would use.
 */
#include <gtest/gtest.h>
#include <libxml/tree.h>

#include <algorithm>

#include "XmlModel/XmlTestHelpers.h"

using namespace korvane;
using kvtest::asElement;
using kvtest::elementNames;
using kvtest::parseXml;

namespace {

// Two layouts separated by a comment. The portrait one is indented and has two cells. The
// landscape one is written on one line with a single cell, so blank-text removal is tested both
// with and without indentation.
const char* kShelfLayout = R"(<?xml version="1.0" encoding="UTF-8"?>
<bookshelf>
  <layout mode="portrait">
    <navigationbarimage src="nav_p.png" color="80 60 40"/>
    <toolbarimage src="tool_p.png" color="10 20 30"/>
    <pages>
      <page>
        <backgroundimage src="shelf_p.png"/>
        <cells>
          <cell><rect>120 200 90 120</rect></cell>
          <cell><rect>240 200 90 120</rect></cell>
        </cells>
      </page>
    </pages>
  </layout>
  <!-- the landscape shelf -->
  <layout mode="landscape">
    <navigationbarimage src="nav_l.png" color="80 60 40"/>
    <pages><page><backgroundimage src="shelf_l.png"/><cells><cell><rect>1 2 3 4</rect></cell></cells></page></pages>
  </layout>
</bookshelf>
)";

// Three websites: one with two localizations, one with a single localization plus a lock
// attribute, and an empty one with neither id nor children, which reaches the empty-list and
// missing-attribute paths.
const char* kWebsites = R"(<?xml version="1.0" encoding="UTF-8"?>
<websites>
  <website id="wiki" category="reference">
    <localize id="en"><name>Wikipedia</name><url>https://en.wikipedia.org/</url></localize>
    <localize id="ja"><name>ウィキペディア</name><url>https://ja.wikipedia.org/</url></localize>
  </website>
  <website id="aozora" lock="1">
    <localize id="ja"><name>青空文庫</name><url>https://www.aozora.gr.jp/</url></localize>
  </website>
  <website/>
</websites>
)";

// Returns the first element child with the given name, or null when there is none, skipping
// comments and text. Callers dereference the result directly, so every looked-up element must
// exist in the fixture.
std::shared_ptr<XmlElement> firstElement(const XmlNode& node, const std::string& name) {
    for (const auto& c : node.children().value_or(XmlNodeList{})) {
        if (c->kind() == kXmlElementKind && c->name() == name) return asElement(c);
    }
    return nullptr;
}

}  // namespace

TEST(XmlTree, ReadsAShelfLayoutFileTheWayItsReaderWalksIt) {
    auto doc = parseXml(kShelfLayout);
    ASSERT_NE(doc, nullptr);
    auto root = doc->rootElement();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->kind(), kXmlElementKind);
    EXPECT_EQ(root->name(), "bookshelf");

    // Blank text between elements is gone; the comment is a child like the elements.
    const auto children = root->children().value();
    ASSERT_EQ(children.size(), 3u);
    EXPECT_EQ(children[1]->kind(), kXmlCommentKind);
    // A comment reports the fixed name "comment", and its string value keeps the spaces inside the
    // delimiters.
    EXPECT_EQ(children[1]->name(), "comment");
    EXPECT_EQ(children[1]->stringValue(), " the landscape shelf ");

    std::vector<std::string> modes, rects;
    for (const auto& c : children) {
        // Skips the comment so only the two layout elements are walked, portrait first.
        if (c->kind() != kXmlElementKind || c->name() != "layout") continue;
        auto layout = asElement(c);
        modes.push_back(layout->attributeForName("mode")->stringValue().value());
        auto page = firstElement(*firstElement(*layout, "pages"), "page");
        // Every child of cells is a cell element here, so each one adds exactly one rect string.
        for (const auto& cell : firstElement(*page, "cells")->children().value_or(XmlNodeList{})) {
            rects.push_back(firstElement(*cell, "rect")->stringValue().value());
        }
    }
    EXPECT_EQ(modes, (std::vector<std::string>{"portrait", "landscape"}));
    EXPECT_EQ(rects, (std::vector<std::string>{"120 200 90 120", "240 200 90 120", "1 2 3 4"}));

    // children[0] is the portrait layout, so its navigationbarimage carries the portrait source
    // and colour.
    auto nav = firstElement(*asElement(children[0]), "navigationbarimage");
    EXPECT_EQ(nav->attributeForName("src")->stringValue(), "nav_p.png");
    EXPECT_EQ(nav->attributeForName("color")->stringValue(), "80 60 40");
}

TEST(XmlTree, ReadsAWebsiteListTheWayItsReaderWalksIt) {
    auto doc = parseXml(kWebsites);
    ASSERT_NE(doc, nullptr);
    auto root = doc->rootElement();
    // All three children are website elements because the whitespace between them was dropped.
    EXPECT_EQ(elementNames(*root), (std::vector<std::string>{"website", "website", "website"}));

    struct Site {
        std::optional<std::string> id;
        std::vector<std::string> entries;
    };
    std::vector<Site> sites;
    for (const auto& c : root->children().value_or(XmlNodeList{})) {
        auto website = asElement(c);
        // The id attribute is tested for null first because the third website has none, and that
        // Site keeps nullopt.
        Site site{website->attributeForName("id") ? website->attributeForName("id")->stringValue() : std::nullopt, {}};
        // The third website has no children, so value_or gives an empty list and no entries are
        // added.
        for (const auto& l : website->children().value_or(XmlNodeList{})) {
            auto localize = asElement(l);
            // Each entry joins the localize id, the name text and the url text with colons, as
            // id:name:url.
            site.entries.push_back(localize->attributeForName("id")->stringValue().value() + ":" +
                                   firstElement(*localize, "name")->stringValue().value() + ":" +
                                   firstElement(*localize, "url")->stringValue().value());
        }
        sites.push_back(site);
    }
    ASSERT_EQ(sites.size(), 3u);
    EXPECT_EQ(sites[0].id, "wiki");
    EXPECT_EQ(sites[0].entries, (std::vector<std::string>{"en:Wikipedia:https://en.wikipedia.org/",
                                                          "ja:ウィキペディア:https://ja.wikipedia.org/"}));
    EXPECT_EQ(sites[1].entries, (std::vector<std::string>{"ja:青空文庫:https://www.aozora.gr.jp/"}));
    EXPECT_EQ(sites[2].id, std::nullopt);
    EXPECT_TRUE(sites[2].entries.empty());
    // An empty element answers an empty list rather than nullopt, unlike attributes and
    // namespaces.
    EXPECT_TRUE(root->children().value()[2]->children().value().empty());
}

TEST(XmlTree, KindsNamesAndValuesOfEachSortOfNode) {
    // The root holds one node of each sort: text, CDATA, comment, processing instruction, entity
    // reference and a prefixed element. It also carries a namespace declaration and an attribute.
    auto doc = parseXml(
        "<!DOCTYPE r [<!ENTITY e \"ent\">]>"
        "<r xmlns:p=\"urn:p\" a=\"1\">t<![CDATA[<cd>]]><!--c--><?target data?>&e;<p:x/></r>");
    ASSERT_NE(doc, nullptr);
    // The document itself has no name and no string value.
    EXPECT_EQ(doc->kind(), kXmlDocumentKind);
    EXPECT_EQ(doc->name(), std::nullopt);
    EXPECT_EQ(doc->stringValue(), std::nullopt);

    const auto top = doc->children().value();
    // The top level holds the document type declaration and the root element.
    ASSERT_EQ(top.size(), 2u);
    EXPECT_EQ(top[0]->kind(), kXmlDocumentTypeKind);
    EXPECT_EQ(top[0]->name(), "r");
    EXPECT_EQ(top[0]->stringValue(), std::nullopt);

    auto root = doc->rootElement();
    struct Expected {
        std::int32_t kind;
        std::optional<std::string> name;
        std::optional<std::string> value;
    };
    // Expected kind, name and value for each child, in source order. CDATA has no name, the entity
    // reference has no value, and the empty element's value is the empty string.
    const std::vector<Expected> expected = {
        {kXmlTextKind, "text", "t"},
        {kXmlCDataKind, std::nullopt, "<cd>"},
        {kXmlCommentKind, "comment", "c"},
        {kXmlProcessingInstructionKind, "target", "data"},
        {kXmlEntityReferenceKind, "e", std::nullopt},
        {kXmlElementKind, "x", ""},
    };
    const auto children = root->children().value();
    ASSERT_EQ(children.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(children[i]->kind(), expected[i].kind);
        EXPECT_EQ(children[i]->name(), expected[i].name);
        EXPECT_EQ(children[i]->stringValue(), expected[i].value);
        EXPECT_EQ(children[i]->children(), XmlNodeList{});  // leaves answer an empty list
    }
    // The root's value joins "t", the CDATA "<cd>" and the entity's replacement "ent". The comment
    // and the processing instruction add nothing, so the result is "t<cd>ent".
    EXPECT_EQ(root->stringValue(), "t<cd>ent");

    auto attribute = root->attributeForName("a");
    EXPECT_EQ(attribute->kind(), kXmlAttributeKind);
    // Attributes answer nullopt for children, not an empty list.
    EXPECT_EQ(attribute->children(), std::nullopt);

    const auto namespaces = root->namespaces();
    // Only the declaration of p on the root is listed; no implicit xml namespace appears among
    // them.
    ASSERT_EQ(namespaces.size(), 1u);
    EXPECT_EQ(namespaces[0]->kind(), kXmlNamespaceKind);
    EXPECT_EQ(namespaces[0]->name(), "p");
    EXPECT_EQ(namespaces[0]->stringValue(), "urn:p");
    EXPECT_EQ(namespaces[0]->children(), std::nullopt);
    // The declaration's parent is the same shared element wrapper as root.
    EXPECT_EQ(namespaces[0]->parent(), root);

    auto withDefault = parseXml("<r xmlns=\"urn:d\"/>");
    // A default namespace declaration has the empty string as its name, not nullopt.
    EXPECT_EQ(withDefault->rootElement()->namespaces().at(0)->name(), "");
}

TEST(XmlTree, StringValueJoinsAllTextInDocumentOrder) {
    auto doc = parseXml("<p>Hello <b>bold</b> world<i> and <u>more</u></i>!</p>");
    ASSERT_NE(doc, nullptr);
    auto p = doc->rootElement();
    // Text from the nested b, i and u elements is joined in document order with no spaces added.
    EXPECT_EQ(p->stringValue(), "Hello bold world and more!");
    // The five children are text "Hello ", b, text " world", i and text "!". Index 3 is i, whose
    // value is " and more".
    EXPECT_EQ(p->children()->size(), 5u);
    EXPECT_EQ(p->childAtIndex(3)->stringValue(), " and more");
}

TEST(XmlTree, BlankTextBetweenElementsIsNotAmongTheChildren) {
    // Newlines, tabs, carriage returns and spaces around a and b are all dropped, leaving two
    // element children.
    auto doc = parseXml("<r>\n\t<a/>  \r\n  <b>  </b>\n</r>");
    ASSERT_NE(doc, nullptr);
    const auto children = doc->rootElement()->children().value();
    ASSERT_EQ(children.size(), 2u);
    EXPECT_EQ(children[0]->kind(), kXmlElementKind);
    EXPECT_EQ(children[1]->kind(), kXmlElementKind);
}

TEST(XmlTree, AskingTwiceAnswersTheSameWrappers) {
    auto doc = parseXml(kWebsites);
    auto root = doc->rootElement();
    // Wrappers must be the identical shared pointers across separate calls and across different
    // routes to the same node.
    EXPECT_EQ(root, doc->rootElement());
    EXPECT_EQ(root, doc->children()->at(0));
    const auto first = root->children().value();
    const auto second = root->children().value();
    ASSERT_EQ(first.size(), second.size());
    for (size_t i = 0; i < first.size(); ++i) EXPECT_EQ(first[i], second[i]);
    EXPECT_EQ(first[0]->parent(), root);
    // nodeWithPrimitive maps the libxml node pointer back to the existing wrapper for that node.
    EXPECT_EQ(XmlNode::nodeWithPrimitive(first[1]->genericPtr()), first[1]);
    EXPECT_EQ(asElement(first[0])->attributeForName("id"), asElement(first[0])->attributeForName("id"));
    EXPECT_EQ(root->rootDocument(), doc);

    // Typed look-ups answer nothing for the wrong kind.
    EXPECT_EQ(XmlDocument::nodeWithPrimitive(root->genericPtr()), nullptr);
    EXPECT_EQ(XmlElement::nodeWithPrimitive(doc->genericPtr()), nullptr);
    EXPECT_EQ(XmlDocument::nodeWithPrimitive(doc->genericPtr()), doc);
}

TEST(XmlTree, ElementsOutliveTheirDocument) {
    auto doc = parseXml(kWebsites);
    // The first website's child at index 1 is its second localize; name and text below are that
    // localize's name element and its text.
    auto website = asElement(doc->rootElement()->childAtIndex(0));
    auto localize = asElement(website->childAtIndex(1));
    auto name = localize->childAtIndex(0);
    auto text = name->childAtIndex(0);
    // The second website is not otherwise held, so this attribute is kept without its element.
    auto lock = asElement(doc->rootElement()->childAtIndex(1))->attributeForName("lock");
    std::weak_ptr<XmlDocument> weakDoc = doc;
    doc.reset();
    // Nothing else holds the document, so dropping doc frees it even though some of its
    // descendants are still held.
    EXPECT_TRUE(weakDoc.expired());

    EXPECT_EQ(website->name(), "website");
    // The held website loses its parent and document once they are released, yet keeps its own
    // name, attributes and subtree.
    EXPECT_EQ(website->parent(), nullptr);
    EXPECT_EQ(website->rootDocument(), nullptr);
    EXPECT_EQ(website->attributeForName("category")->stringValue(), "reference");
    EXPECT_EQ(website->stringValue(), "Wikipediahttps://en.wikipedia.org/ウィキペディアhttps://ja.wikipedia.org/");
    EXPECT_EQ(localize->parent(), website);  // still inside the kept element
    EXPECT_EQ(text->stringValue(), "ウィキペディア");

    // An attribute whose element went with the document lives on alone.
    EXPECT_EQ(lock->stringValue(), "1");
    EXPECT_EQ(lock->parent(), nullptr);

    // Releasing the outer element cuts the inner kept nodes loose in turn.
    website.reset();
    // localize now has no parent, but it still holds name, which still points back to it.
    EXPECT_EQ(localize->parent(), nullptr);
    EXPECT_EQ(localize->attributeForName("id")->stringValue(), "ja");
    EXPECT_EQ(name->parent(), localize);
    localize.reset();
    EXPECT_EQ(name->parent(), nullptr);
    EXPECT_EQ(name->stringValue(), "ウィキペディア");
    EXPECT_EQ(text->parent(), name);
}

TEST(XmlTree, KeptNodesKeepTheirNamespacesAfterTheDocumentIsGone) {
    auto doc = parseXml(
        "<r xmlns=\"urn:d\" xmlns:x=\"urn:x\" xml:lang=\"en\">"
        "<x:item x:attr=\"1\" xml:lang=\"ja\"><plain/></x:item><other xml:lang=\"fr\"/></r>");
    ASSERT_NE(doc, nullptr);
    // item is the x-prefixed element; plain is its unprefixed child, in the default namespace
    // declared on the root.
    auto item = asElement(doc->rootElement()->childAtIndex(0));
    auto plain = item->childAtIndex(0);
    // lang is the xml:lang attribute of the other element, which itself is not held.
    auto lang = asElement(doc->rootElement()->childAtIndex(1))->attributeForName("lang");
    auto rootNs = doc->rootElement()->namespaceForPrefix("x");
    doc.reset();

    // Prefixes and URIs still resolve, although their declarations were on the root that went away
    // with the document.
    EXPECT_EQ(item->URI(), "urn:x");
    EXPECT_EQ(item->prefix(), "x");
    EXPECT_EQ(plain->URI(), "urn:d");
    EXPECT_EQ(item->attributeForName("attr")->URI(), "urn:x");
    // The xml prefix is bound to the XML namespace without any declaration.
    EXPECT_EQ(item->attributeForName("lang")->prefix(), "xml");
    EXPECT_EQ(item->attributeForName("lang")->URI(), "http://www.w3.org/XML/1998/namespace");

    EXPECT_EQ(lang->stringValue(), "fr");
    EXPECT_EQ(lang->prefix(), "xml");
    EXPECT_EQ(lang->URI(), "http://www.w3.org/XML/1998/namespace");

    // The declaration wrapper lost its element but still answers.
    EXPECT_EQ(rootNs->kind(), kXmlNamespaceKind);
    EXPECT_EQ(rootNs->parent(), nullptr);
    EXPECT_EQ(rootNs->stringValue(), "urn:x");

    // The kept element is a document of its own once written out.
    auto reparsed = parseXml(item->XMLString());
    ASSERT_NE(reparsed, nullptr) << item->XMLString();
    auto copy = reparsed->rootElement();
    EXPECT_EQ(copy->URI(), "urn:x");
    EXPECT_EQ(copy->childAtIndex(0)->URI(), "urn:d");
    EXPECT_EQ(copy->attributeForName("attr")->URI(), "urn:x");
}

TEST(XmlTree, DeclarationWrappersStandForNothingOnceTheirDocumentIsGone) {
    // The internal subset declares an entity and an element, giving the document type two
    // declaration children.
    auto doc = parseXml("<!DOCTYPE r [<!ENTITY e \"x\"><!ELEMENT r ANY>]><r>&e;</r>");
    ASSERT_NE(doc, nullptr);
    auto doctype = doc->childAtIndex(0);
    ASSERT_EQ(doctype->kind(), kXmlDocumentTypeKind);
    const auto declarations = doctype->children().value();
    ASSERT_EQ(declarations.size(), 2u);
    auto reference = doc->rootElement()->childAtIndex(0);
    // Only the root of this second document is held, so the document itself is released at the end
    // of the statement.
    auto withReference = parseXml("<!DOCTYPE r [<!ENTITY e \"x\">]><r><a>&e;</a></r>")->rootElement();
    doc.reset();

    // Nothing leads from a kept reference to the declaration that went with its document.
    EXPECT_EQ(withReference->stringValue(), "");
    // From r the path steps into a, then the reference, then the reference's children; the empty
    // result shows the reference has none.
    EXPECT_EQ(withReference->nodesForXPath("node()/node()/node()"), XmlNodeList{});
    // Serializing still writes the reference as &e; without expanding it.
    EXPECT_EQ(withReference->XMLString(), "<r><a>&e;</a></r>");

    // The document type and its declarations belonged to the released document, so their wrappers
    // report the invalid kind with no name or children.
    EXPECT_EQ(doctype->kind(), kXmlInvalidKind);
    EXPECT_EQ(doctype->name(), std::nullopt);
    EXPECT_EQ(doctype->children(), std::nullopt);
    for (const auto& d : declarations) EXPECT_EQ(d->kind(), kXmlInvalidKind);
    // The reference outlives its declaration and reads as nothing.
    EXPECT_EQ(reference->kind(), kXmlEntityReferenceKind);
    EXPECT_EQ(reference->parent(), nullptr);
    EXPECT_EQ(reference->XMLString(), "&e;");
}

TEST(XmlTree, AttributeForNameMatchesTheExactLocalName) {
    auto doc = parseXml(
        "<!DOCTYPE r [<!ENTITY e \"ENT\">]>"
        "<r xmlns:x=\"urn:x\" mode=\"portrait\" Case=\"upper\" x:pre=\"fixed\" empty=\"\" split=\"a-&e;-b\" "
        "名=\"値\"/>");
    ASSERT_NE(doc, nullptr);
    auto root = doc->rootElement();
    // Matching is on the exact local name. Names that differ in case find nothing, and "x:pre"
    // finds nothing while "pre" finds the prefixed attribute. The empty name finds nothing, and
    // the entity inside split is expanded to "a-ENT-b".
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"mode", "portrait"}, {"Mode", std::nullopt},  {"MODE", std::nullopt}, {"Case", "upper"},
        {"case", std::nullopt}, {"pre", "fixed"},      {"x:pre", std::nullopt}, {"empty", ""},
        {"split", "a-ENT-b"},  {"名", "値"},           {"missing", std::nullopt}, {"", std::nullopt},
    };
    for (const auto& [name, value] : cases) {
        SCOPED_TRACE(name);
        auto attribute = root->attributeForName(name);
        if (!value) {
            EXPECT_EQ(attribute, nullptr);
            continue;
        }
        ASSERT_NE(attribute, nullptr);
        EXPECT_EQ(attribute->kind(), kXmlAttributeKind);
        EXPECT_EQ(attribute->stringValue(), value);
        // Every attribute that is found has the root wrapper as its parent.
        EXPECT_EQ(attribute->parent(), root);
    }
}

TEST(XmlTree, DocumentOrderWalksAgreeWithXPath) {
    auto doc = parseXml(kShelfLayout);
    std::vector<std::shared_ptr<XmlNode>> forward;
    // nextNode from the document visits each node below it in document order until it answers
    // null.
    for (auto n = doc->nextNode(); n; n = n->nextNode()) forward.push_back(n);
    // "//node()" selects every descendant of the document in document order but neither the
    // document nor attributes, so the walk must leave them out too.
    const auto all = doc->nodesForXPath("//node()").value();
    EXPECT_EQ(forward, all);

    std::vector<std::shared_ptr<XmlNode>> backward;
    // Walks back from the last node and stops on reaching the document, so the reversed list can
    // equal forward, which excludes it.
    for (auto n = forward.back(); n && n != doc; n = n->previousNode()) backward.push_back(n);
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(backward, forward);

    // For each walked node, its index finds it again in its parent, and it sits one level below
    // that parent.
    for (const auto& n : forward) {
        auto parent = n->parent();
        ASSERT_NE(parent, nullptr);
        EXPECT_EQ(parent->childAtIndex(n->index()), n);
        EXPECT_EQ(n->level(), parent->level() + 1);
        if (auto next = n->nextSibling()) {
            EXPECT_EQ(next->previousSibling(), n);
        }
    }
    EXPECT_EQ(doc->level(), 0u);
    EXPECT_EQ(doc->rootElement()->level(), 1u);
    // The bookshelf has three children: two layouts and the comment.
    EXPECT_EQ(doc->rootElement()->childCount(), 3u);
}
