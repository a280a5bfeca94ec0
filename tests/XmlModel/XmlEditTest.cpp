/*
 * Exercises editing of the node tree: building documents from factory-made nodes, moving children
 * in and out of parents, refusing edits that would corrupt the tree, renaming, managing namespace
 * declarations, deep copying, element lookup and keeping a document's ID index current. Most tests
 * parse a small document with kvtest::parseXml, take nodes out by index, edit them, then check the
 * serialized XMLString. That text shows child order, escaping and which namespace declarations
 * were written all at once. Nodes are held through shared pointers, so a test can keep a node
 * after removing it or after releasing its document.
 */
#include <gtest/gtest.h>

#include "XmlModel/XmlTestHelpers.h"

using namespace korvane;
using kvtest::asElement;
using kvtest::elementNames;
using kvtest::parseXml;

TEST(XmlEdit, BuildsADocumentFromNodes) {
    auto root = XmlNode::elementWithName("websites");
    auto site = XmlNode::elementWithName("website");
    ASSERT_TRUE(site->addAttributeWithName("id", "a&b"));
    ASSERT_TRUE(site->addChild(XmlNode::elementWithNameStringValue("name", "青空 <文庫>")));
    ASSERT_TRUE(site->addChild(XmlNode::commentWithStringValue(" note ")));
    ASSERT_TRUE(root->addChild(site));
    // Inserting at index 0 puts the processing instruction in front of the website added just
    // before, so the expected text has <?pi x?> first.
    ASSERT_TRUE(root->insertChild(XmlNode::processingInstructionWithName("pi", "x"), 0));
    // Wrapping the root in a document makes that document reachable from any node below it, which
    // rootDocument on the website checks.
    auto doc = XmlDocument::initWithRootElement(root);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->rootElement(), root);
    EXPECT_EQ(site->rootDocument(), doc);

    // On output, & becomes &amp; and < and > become &lt; and &gt;, in attribute values and text
    // alike, while the comment keeps its surrounding spaces. The document form adds the XML
    // declaration and a trailing newline.
    const std::string expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<websites><?pi x?><website id=\"a&amp;b\"><name>青空 &lt;文庫&gt;</name><!-- note --></website></websites>\n";
    EXPECT_EQ(doc->XMLString(), expected);
    // XMLData must hold exactly the bytes of XMLString.
    const fnd::Data data = doc->XMLData();
    EXPECT_EQ(std::string(data.begin(), data.end()), expected);

    // What we write, we read back the same way.
    auto again = XmlDocument::initWithData(data);
    ASSERT_NE(again, nullptr);
    // Index 1, since the processing instruction still sits at index 0 after the round trip; the
    // escaped value and text come back unescaped.
    auto readSite = asElement(again->rootElement()->childAtIndex(1));
    EXPECT_EQ(readSite->attributeForName("id")->stringValue(), "a&b");
    EXPECT_EQ(readSite->childAtIndex(0)->stringValue(), "青空 <文庫>");
}

TEST(XmlEdit, InsertsRemovesAndReplacesChildren) {
    auto doc = parseXml("<r><a/><b/><c/></r>");
    auto root = doc->rootElement();
    auto b = root->childAtIndex(1);

    // Removing b takes it out of the child list, but the shared pointer b keeps the node alive, so
    // it can be put back afterwards.
    ASSERT_TRUE(root->removeChildAtIndex(1));
    EXPECT_EQ(elementNames(*root), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(b->parent(), nullptr);  // kept by its wrapper

    ASSERT_TRUE(root->insertChild(b, 0));
    EXPECT_EQ(elementNames(*root), (std::vector<std::string>{"b", "a", "c"}));
    // Index 2 now holds c, which became third once b moved to the front.
    ASSERT_TRUE(root->replaceChildAtIndex(2, XmlNode::elementWithName("z")));
    EXPECT_EQ(elementNames(*root), (std::vector<std::string>{"b", "a", "z"}));
    // setChildren drops every current child and installs the given list in order, text nodes
    // included. b, already outside the tree, stays without a parent and without a document.
    ASSERT_TRUE(root->setChildren({XmlNode::textWithStringValue("t"), XmlNode::elementWithName("only")}));
    EXPECT_EQ(root->XMLString(), "<r>t<only/></r>");
    EXPECT_EQ(b->parent(), nullptr);
    EXPECT_EQ(b->rootDocument(), nullptr);
}

TEST(XmlEdit, RefusesEditsThatWouldBreakTheTree) {
    auto doc = parseXml("<r><a><b/></a></r>");
    auto root = doc->rootElement();
    auto a = asElement(root->childAtIndex(0));
    auto b = a->childAtIndex(0);
    auto loose = XmlNode::elementWithName("loose");

    // Each refused edit returns false and leaves the tree as it was, as the later serialization of
    // root shows.
    EXPECT_FALSE(root->addChild(b));                                 // still has a parent
    EXPECT_FALSE(a->addChild(a));                                    // itself
    EXPECT_FALSE(root->insertChild(loose, 5));                       // past the end
    EXPECT_FALSE(root->addChild(nullptr));
    EXPECT_FALSE(root->addChild(XmlNode::attributeWithName("x", "1")));  // not a child kind
    EXPECT_FALSE(doc->addChild(loose));                              // a second root element
    EXPECT_FALSE(doc->addChild(XmlNode::textWithStringValue("t")));  // text beside the root
    EXPECT_FALSE(root->removeChildAtIndex(3));

    // detach takes a out of root while b stays a's child, so root serializes as a self-closing
    // empty element and b is now below a in a free-standing subtree.
    a->detach();
    EXPECT_EQ(root->XMLString(), "<r/>");
    EXPECT_FALSE(asElement(b)->addChild(a));  // an ancestor below its descendant
    // Detaching b empties a, which then also serializes as a self-closing element.
    b->detach();
    EXPECT_EQ(b->parent(), nullptr);
    EXPECT_EQ(a->XMLString(), "<a/>");
}

TEST(XmlEdit, MovesNodesBetweenDocuments) {
    auto from = parseXml("<r xmlns:k=\"urn:k\"><k:item k:n=\"1\">text</k:item></r>");
    auto to = parseXml("<other/>");
    auto item = from->rootElement()->childAtIndex(0);
    // The item is detached and its source document released before the move, so its namespace must
    // survive without the r element that declared the k prefix.
    item->detach();
    from.reset();
    ASSERT_TRUE(to->rootElement()->addChild(item));
    // Adding a node under another document's element makes that document its rootDocument.
    EXPECT_EQ(item->rootDocument(), to);
    EXPECT_EQ(item->URI(), "urn:k");
    // Reparsing the output checks that a declaration for urn:k was written along with the moved
    // element, so both the element and its prefixed attribute still resolve.
    auto reparsed = parseXml(to->XMLString());
    ASSERT_NE(reparsed, nullptr);
    auto moved = asElement(reparsed->rootElement()->childAtIndex(0));
    EXPECT_EQ(moved->URI(), "urn:k");
    EXPECT_EQ(moved->attributeForName("n")->URI(), "urn:k");
    EXPECT_EQ(moved->stringValue(), "text");
}

TEST(XmlEdit, SetsNamesAndValues) {
    auto doc = parseXml("<r xmlns:p=\"urn:p\" a=\"1\"><x>old<y/></x></r>");
    auto root = doc->rootElement();
    auto x = asElement(root->childAtIndex(0));
    auto y = x->childAtIndex(1);
    // Setting an element's string value replaces all its children with one text node, so y loses
    // its parent; the text is escaped on output.
    x->setStringValue("new & <improved>");
    EXPECT_EQ(x->XMLString(), "<x>new &amp; &lt;improved&gt;</x>");
    EXPECT_EQ(y->parent(), nullptr);

    // A prefixed name resolves its prefix against the declarations in scope, here the one on r;
    // name() then answers only the local part, x2.
    x->setName("p:x2");
    EXPECT_EQ(x->URI(), "urn:p");
    EXPECT_EQ(x->name(), "x2");
    // An unprefixed name gives no namespace here, since r declares no default one.
    x->setName("plain");
    EXPECT_EQ(x->URI(), std::nullopt);

    auto a = root->attributeForName("a");
    a->setStringValue("2");
    // Renaming the attribute to p:b reuses the declaration already on r, so the serialization
    // gains no new xmlns attribute.
    a->setName("p:b");
    EXPECT_EQ(root->XMLString(), "<r xmlns:p=\"urn:p\" p:b=\"2\"><plain>new &amp; &lt;improved&gt;</plain></r>");
}

TEST(XmlEdit, NamespacesAddRemoveAndReplace) {
    // An element made with a prefixed name and a URI declares that prefix on itself, which its
    // XMLString shows.
    auto item = XmlNode::elementWithNameURI("k:item", "urn:k");
    EXPECT_EQ(item->XMLString(), "<k:item xmlns:k=\"urn:k\"/>");
    EXPECT_EQ(item->URI(), "urn:k");
    ASSERT_TRUE(item->addChild(XmlNode::elementWithNameURI("k:child", "urn:k")));

    // Replacing a declaration moves its users to the new one.
    ASSERT_TRUE(item->addNamespace(XmlNode::namespaceWithName("k", "urn:k2")));
    EXPECT_EQ(item->URI(), "urn:k2");
    // The count stays 1: the new k declaration replaces the old one instead of joining it.
    EXPECT_EQ(item->namespaces().size(), 1u);

    // Removing one that is in use leaves its users without a namespace, never dangling.
    ASSERT_TRUE(item->removeNamespaceForPrefix("k"));
    EXPECT_EQ(item->URI(), std::nullopt);
    EXPECT_EQ(item->childAtIndex(0)->URI(), "urn:k");  // declared on itself
    // The output must still parse, so no prefix may be left in use without a declaration.
    EXPECT_NE(parseXml(item->XMLString()), nullptr) << item->XMLString();

    auto declaration = XmlNode::namespaceWithName("q", "urn:q");
    ASSERT_TRUE(item->addNamespace(declaration));
    EXPECT_FALSE(item->addNamespace(declaration));  // already placed
    EXPECT_EQ(item->namespaceForPrefix("q"), declaration);
    EXPECT_EQ(declaration->parent(), item);
    // Detaching a namespace node removes the declaration from its element, so the prefix no longer
    // resolves there.
    declaration->detach();
    EXPECT_EQ(declaration->parent(), nullptr);
    EXPECT_EQ(item->namespaceForPrefix("q"), nullptr);
    // setNamespaces replaces the whole list; an empty prefix makes the entry the default
    // namespace, which xmlns() reports.
    ASSERT_TRUE(item->setNamespaces({XmlNode::namespaceWithName("", "urn:default")}));
    EXPECT_EQ(item->xmlns(), "urn:default");
}

TEST(XmlEdit, NamespacedAttributesFindOrMakeTheirDeclaration) {
    // A free attribute made with a URI holds its namespace and prefix without any element around
    // it.
    auto attribute = XmlNode::attributeWithNameURI("p:a", "urn:p", "v");
    EXPECT_EQ(attribute->URI(), "urn:p");
    EXPECT_EQ(attribute->prefix(), "p");

    auto first = XmlNode::elementWithName("first");
    ASSERT_TRUE(first->addAttribute(attribute));
    // Attaching it to an element that has no p declaration makes that element declare p itself.
    EXPECT_EQ(first->XMLString(), "<first xmlns:p=\"urn:p\" p:a=\"v\"/>");
    attribute->detach();
    EXPECT_EQ(attribute->URI(), "urn:p");
    EXPECT_EQ(attribute->parent(), nullptr);

    // Here "p" means something else: the attribute comes under a prefix of its own.
    auto second = XmlNode::elementWithNameURI("p:second", "urn:other");
    // second already binds p to urn:other, so the attribute can't keep p there; the reparse finds
    // it by local name and URI.
    ASSERT_TRUE(second->addAttribute(attribute));
    EXPECT_EQ(attribute->URI(), "urn:p");
    EXPECT_EQ(second->URI(), "urn:other");
    auto reparsed = parseXml(second->XMLString());
    ASSERT_NE(reparsed, nullptr) << second->XMLString();
    EXPECT_EQ(reparsed->rootElement()->attributeForLocalName("a", std::string("urn:p"))->stringValue(), "v");

    // One attribute per name: adding again replaces.
    ASSERT_TRUE(second->addAttribute(XmlNode::attributeWithName("plain", "1")));
    ASSERT_TRUE(second->addAttribute(XmlNode::attributeWithName("plain", "2")));
    // Two attributes remain: the namespaced a and one plain, whose second add replaced the first.
    EXPECT_EQ(second->attributes().size(), 2u);
    EXPECT_EQ(second->attributeForName("plain")->stringValue(), "2");
    EXPECT_TRUE(second->removeAttributeForName("plain"));
    // A second removal of the same name finds nothing and returns false.
    EXPECT_FALSE(second->removeAttributeForName("plain"));
}

TEST(XmlEdit, CopiesAreDeepAndIndependent) {
    auto doc = parseXml("<r xmlns:k=\"urn:k\"><k:a k:x=\"1\"><b>t</b></k:a></r>");
    auto a = asElement(doc->rootElement()->childAtIndex(0));
    // copy makes a new node with no parent that holds its own children and attributes.
    auto copy = asElement(a->copy());
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, a);
    EXPECT_EQ(copy->parent(), nullptr);
    // Changing the copy's child text leaves the original's text untouched.
    copy->childAtIndex(0)->setStringValue("changed");
    EXPECT_EQ(a->stringValue(), "t");
    // Releasing the document frees the tree that declared k, yet the copy and its attribute still
    // answer urn:k, so the copy carries its namespaces with it.
    doc.reset();
    EXPECT_EQ(copy->URI(), "urn:k");
    EXPECT_EQ(copy->attributeForName("x")->URI(), "urn:k");
    EXPECT_EQ(copy->stringValue(), "changed");

    auto attrCopy = copy->attributeForName("x")->copy();
    EXPECT_EQ(attrCopy->parent(), nullptr);
    EXPECT_EQ(attrCopy->URI(), "urn:k");
    EXPECT_EQ(attrCopy->stringValue(), "1");

    auto wholeDoc = parseXml("<r><a/></r>");
    // Copying a document gives another XmlDocument whose content outlives the original.
    auto docCopy = std::dynamic_pointer_cast<XmlDocument>(wholeDoc->copy());
    ASSERT_NE(docCopy, nullptr);
    wholeDoc.reset();
    EXPECT_EQ(docCopy->XMLString(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r><a/></r>\n");
}

TEST(XmlEdit, ElementAdditions) {
    auto doc = parseXml(
        "<feed xmlns=\"urn:f\" xmlns:m=\"urn:m\" id=\"1\" lang=\"ja\">"
        "<entry/><m:entry/><title>T</title><entry/></feed>");
    auto feed = doc->rootElement();
    // xmlns() gives the default namespace declared on the element itself.
    EXPECT_EQ(feed->xmlns(), "urn:f");
    EXPECT_EQ(feed->elementForName("title")->stringValue(), "T");
    // elementForName accepts a qualified name, or a local name together with a URI; with urn:f the
    // unprefixed entry is found because it sits in the default namespace.
    EXPECT_EQ(feed->elementForName("m:entry"), feed->childAtIndex(1));
    EXPECT_EQ(feed->elementForName("entry", "urn:m"), feed->childAtIndex(1));
    EXPECT_EQ(feed->elementForName("entry", "urn:f"), feed->childAtIndex(0));
    EXPECT_EQ(feed->elementForName("missing"), nullptr);
    // Only the two unprefixed entry elements match by qualified name and m:entry is left out,
    // while by local name with urn:m it is the only match.
    EXPECT_EQ(feed->elementsForName("entry").size(), 2u);
    EXPECT_EQ(feed->elementsForLocalName("entry", std::string("urn:m")).size(), 1u);
    // The dictionary holds ordinary attributes only; the xmlns declarations are not among them.
    EXPECT_EQ(feed->attributesAsDictionary(), (fnd::Dictionary{{"id", "1"}, {"lang", "ja"}}));
    // resolveNamespaceForName answers the declaration node for the name's prefix, or the default
    // declaration for an unprefixed name.
    EXPECT_EQ(feed->resolveNamespaceForName("m:entry")->stringValue(), "urn:m");
    EXPECT_EQ(feed->resolveNamespaceForName("entry")->stringValue(), "urn:f");

    auto made = XmlElement::elementWithNameXmlns("feed", "urn:f");
    EXPECT_EQ(made->XMLString(), "<feed xmlns=\"urn:f\"/>");
    EXPECT_EQ(made->URI(), "urn:f");
    // setXmlns changes the default namespace, and the element's own URI follows it.
    made->setXmlns("urn:g");
    EXPECT_EQ(made->xmlns(), "urn:g");
    EXPECT_EQ(made->URI(), "urn:g");
}

TEST(XmlEdit, ParsesAnElementFromText) {
    fnd::Error error;
    auto element = XmlElement::initWithXMLString("<a xmlns:p=\"urn:p\"><p:b>x</p:b></a>", &error);
    ASSERT_NE(element, nullptr);
    // An element parsed from text stands alone, with neither parent nor document, yet its
    // children's prefixes are resolved.
    EXPECT_EQ(element->parent(), nullptr);
    EXPECT_EQ(element->rootDocument(), nullptr);
    EXPECT_EQ(element->childAtIndex(0)->URI(), "urn:p");
    // Unfinished input yields null and error code 1, as a failed document parse does.
    EXPECT_EQ(XmlElement::initWithXMLString("<a>", &error), nullptr);
    EXPECT_EQ(error.code, 1);
}

TEST(XmlEdit, RemovedIdentifiedElementsLeaveNoStaleIds) {
    // The internal DTD subset declares id on a as an ID attribute, while xml:id on c is an ID
    // without any declaration; the id() XPath function looks both up in the document's ID index.
    auto doc = parseXml("<!DOCTYPE r [<!ATTLIST a id ID #IMPLIED>]><r><a id=\"k\"/><c xml:id=\"m\"/></r>");
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->nodesForXPath("id('k')").value().size(), 1u);
    EXPECT_EQ(doc->nodesForXPath("id('m')").value().size(), 1u);
    auto kept = doc->rootElement()->childAtIndex(0);
    // After the first removal c moves to index 0, so both calls remove a child: a is still held by
    // kept, c is freed.
    ASSERT_TRUE(doc->rootElement()->removeChildAtIndex(0));  // kept by its wrapper
    ASSERT_TRUE(doc->rootElement()->removeChildAtIndex(0));  // freed
    // Both IDs must be gone from the index, whether their element lives on outside the tree or
    // not.
    EXPECT_EQ(doc->nodesForXPath("id('k')").value().size(), 0u);
    EXPECT_EQ(doc->nodesForXPath("id('m')").value().size(), 0u);
    kept.reset();
    // Releasing kept later must leave no entry behind either.
    EXPECT_EQ(doc->nodesForXPath("id('k')").value().size(), 0u);

    auto other = parseXml("<!DOCTYPE r [<!ATTLIST a id ID #IMPLIED>]><r><a id=\"k\"/></r>");
    auto attribute = asElement(other->rootElement()->childAtIndex(0))->attributeForName("id");
    // The value is changed while the element is in the tree, then the element is removed; neither
    // the old value nor the new one may stay findable.
    attribute->setStringValue("changed");
    ASSERT_TRUE(other->rootElement()->removeChildAtIndex(0));
    EXPECT_EQ(other->nodesForXPath("id('k')").value().size(), 0u);
    EXPECT_EQ(other->nodesForXPath("id('changed')").value().size(), 0u);
}
