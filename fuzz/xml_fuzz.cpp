// Parses outside bytes into the XML document model and works the result over: every read,
// queries, edits, copies, and nodes kept past the end of their document.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "XmlModel/XmlDocument.h"
#include "XmlModel/XmlElement.h"

using namespace korvane;

namespace {

// Calls each read accessor on one node, and on an element also on its attributes and namespaces.
// Results are thrown away; only crashes and sanitizer reports matter.
void readAll(const std::shared_ptr<XmlNode>& n) {
    (void)n->kind();
    (void)n->name();
    (void)n->stringValue();
    (void)n->localName();
    (void)n->prefix();
    (void)n->URI();
    (void)n->XPath();
    (void)n->index();
    (void)n->level();
    (void)n->parent();
    (void)n->XMLString();
    if (auto e = std::dynamic_pointer_cast<XmlElement>(n)) {
        for (const auto& a : e->attributes()) {
            (void)a->stringValue();
            (void)a->URI();
            (void)a->XPath();
        }
        for (const auto& ns : e->namespaces()) (void)ns->XMLString();
        (void)e->attributesAsDictionary();
        (void)e->attributeForName("id");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fnd::Data bytes(data, data + size);
    auto doc = XmlDocument::initWithData(bytes, 0, nullptr);
    // A failed parse still reads the last error, so that path is covered too.
    if (!doc) {
        (void)XmlNode::lastError();
        return 0;
    }

    std::vector<std::shared_ptr<XmlNode>> kept;
    size_t i = 0;
    // Document-order walk capped at 10000 nodes; every third node is kept so it outlives the
    // document.
    for (auto n = doc->nextNode(); n && i < 10000; n = n->nextNode(), ++i) {
        readAll(n);
        if (i % 3 == 0) kept.push_back(n);
    }
    // The queries reach attributes, namespaces, text nodes, an id() lookup and parent steps; at
    // most 200 results of each are read and every fifth is kept.
    for (const char* xpath : {"//*", "//@*", "//namespace::*", "//text()", "id('a')", "//node()/.."}) {
        if (auto found = doc->nodesForXPath(xpath)) {
            for (size_t k = 0; k < found->size() && k < 200; ++k) {
                readAll((*found)[k]);
                if (k % 5 == 0) kept.push_back((*found)[k]);
            }
        }
    }

    // Edits: copies, detaching and moving into a new document.
    auto copy = doc->copy();
    // The root is copied before the edits, so rootCopy is the unedited tree when it is added under
    // the new document's root.
    if (auto root = doc->rootElement()) {
        auto rootCopy = root->copy();
        if (auto first = root->childAtIndex(0)) first->detach();
        if (root->childCount() > 0) root->removeChildAtIndex(root->childCount() - 1);
        auto other = XmlDocument::initWithRootElement(XmlNode::elementWithName("other"));
        if (rootCopy) other->rootElement()->addChild(rootCopy);
        (void)other->XMLString();
    }
    // Dropping the document while kept still holds nodes from it sets up the reads that follow.
    doc.reset();

    // Everything kept still answers once its document is gone.
    for (const auto& n : kept) readAll(n);
    // Every other kept node is released, and the rest are read again, so nodes go away in an
    // interleaved order.
    for (size_t k = 0; k < kept.size(); k += 2) kept[k].reset();
    for (const auto& n : kept) {
        if (n) readAll(n);
    }
    if (copy) (void)copy->XMLString();

    (void)XmlElement::initWithXMLString(std::string(bytes.begin(), bytes.end()));
    return 0;
}
