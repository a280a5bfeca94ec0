/*
 * Parses XML bytes into a libxml2 document wrapped as an XmlDocument, builds documents around a
 * root element, and reads or replaces that root. Every parsing entry point goes through
 * parseBytes. It refuses oversized input and parses with network access and entity substitution
 * off. Then EntityExpansion walks the result to refuse documents whose entity references would
 * stand for more than kMaxEntityExpansion bytes of text. Refusals are recorded as libxml2-style
 * errors through XmlNode::storeLastXMLError, and callers get codes of kXmlErrorDomain.
 */
#include "XmlModel/XmlDocument.h"

#include <libxml/entities.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "XmlModel/XmlElement.h"

namespace korvane {

namespace {

// Adds up the text that the entity references of a document stand for, as reading the
// text of its nodes would produce it, stopping once it passes the limit. Each declaration
// is measured once, so nested declarations cost no more than their size.
class EntityExpansion {
public:
    EntityExpansion(xmlDocPtr doc, std::uint64_t limit) : doc_(doc), limit_(limit) {}

    // Depth-first walk from the document's children, attribute value nodes included. The DTD,
    // where declarations live, is skipped, so an entity counts only where it is referenced. Each
    // reference adds the entity's full size: 1000 bytes referenced 40000 times totals 40,000,000,
    // above the limit of 33,554,432.
    bool withinLimit() {
        std::uint64_t total = 0;
        std::vector<xmlNodePtr> stack;
        for (xmlNodePtr c = doc_->children; c; c = c->next) stack.push_back(c);
        // The walk stops as soon as the total passes the limit, so it does not go on once the
        // answer is known.
        while (!stack.empty() && total <= limit_) {
            xmlNodePtr n = stack.back();
            stack.pop_back();
            if (n->type == XML_ENTITY_REF_NODE) {
                total = add(total, entitySize(n->name));
                continue;
            }
            if (n->type == XML_DTD_NODE) continue;
            if (n->type == XML_ELEMENT_NODE) {
                for (xmlAttrPtr a = n->properties; a; a = a->next) {
                    for (xmlNodePtr v = a->children; v; v = v->next) stack.push_back(v);
                }
            }
            for (xmlNodePtr c = n->children; c; c = c->next) stack.push_back(c);
        }
        return total <= limit_;
    }

private:
    // A saturating sum capped at limit + 1, so the total cannot wrap and still reads as over the
    // limit: with limit 10, 8 + 5 gives 11.
    std::uint64_t add(std::uint64_t a, std::uint64_t b) const { return std::min(a + b, limit_ + 1); }

    std::uint64_t entitySize(const xmlChar* name) {
        xmlEntityPtr ent = xmlGetDocEntity(doc_, name);
        // A name with no declaration adds nothing.
        if (!ent) return 0;
        // Cached sizes make each further reference to the same declaration a single lookup.
        if (auto it = sizes_.find(ent); it != sizes_.end()) return it->second;
        // The parser refuses loops; this guard only keeps a hand-made one finite.
        if (!active_.insert(ent).second) return 0;
        const std::uint64_t size = contentSize(ent->children);
        active_.erase(ent);
        sizes_[ent] = size;
        return size;
    }

    // Sums the text lengths of a node list and of the elements below it, following entity
    // references. Other node types, comments for example, add nothing. Like the outer walk it
    // stops early, so it returns at most limit + 1.
    std::uint64_t contentSize(xmlNodePtr first) {
        std::uint64_t total = 0;
        std::vector<xmlNodePtr> stack;
        for (xmlNodePtr c = first; c; c = c->next) stack.push_back(c);
        while (!stack.empty() && total <= limit_) {
            xmlNodePtr n = stack.back();
            stack.pop_back();
            switch (n->type) {
                case XML_TEXT_NODE:
                case XML_CDATA_SECTION_NODE:
                    // Lengths are bytes of the stored text, not characters.
                    if (n->content) total = add(total, std::strlen(reinterpret_cast<const char*>(n->content)));
                    break;
                case XML_ENTITY_REF_NODE:
                    total = add(total, entitySize(n->name));
                    break;
                case XML_ELEMENT_NODE:
                    for (xmlNodePtr c = n->children; c; c = c->next) stack.push_back(c);
                    break;
                default:
                    break;
            }
        }
        return total;
    }

    xmlDocPtr doc_;
    std::uint64_t limit_;
    std::unordered_map<xmlEntityPtr, std::uint64_t> sizes_;
    std::unordered_set<xmlEntityPtr> active_;
};

// Records a refusal of our own the way libxml2 reports its errors.
void storeRefusal(int code, const char* message) {
    xmlError e;
    // Zeroed first, so each field not set here reads as null or zero in the stored error.
    std::memset(&e, 0, sizeof e);
    e.domain = XML_FROM_PARSER;
    e.code = code;
    e.level = XML_ERR_FATAL;
    e.message = const_cast<char*>(message);
    XmlNode::storeLastXMLError(nullptr, &e);
}

}  // namespace

_xmlDoc* XmlDocument::parseBytes(const char* bytes, std::size_t length, fnd::Error* error) {
    const auto fail = [&](std::int64_t code) -> xmlDocPtr {
        if (error) *error = fnd::Error(kXmlErrorDomain, code);
        return nullptr;
    };
    // Null or empty input gives code 0; every other failure below gives code 1.
    if (!bytes || length == 0) return fail(0);
    ErrorScope scope;
    // xmlCtxtReadMemory takes an int length, so input beyond INT_MAX is refused as well as input
    // above the 33,554,432-byte cap. storeRefusal gives lastError a message, since libxml2 never
    // sees these bytes.
    if (length > kMaxDataLength || length > static_cast<std::size_t>(INT_MAX)) {
        storeRefusal(XML_ERR_INTERNAL_ERROR, "Document too large");
        return fail(1);
    }
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (!ctxt) return fail(1);
    // Parser diagnostics go to the same store as the refusals, so lastError holds libxml2's own
    // message when parsing fails.
    if (ctxt->sax) ctxt->sax->serror = &XmlNode::storeLastXMLError;
    // No network, no DTD loading, no entity substitution (so no external entities); blank
    // text between elements dropped; strings owned by their nodes, so that nodes can outlive
    // their document.
    const int options = XML_PARSE_NONET | XML_PARSE_NOBLANKS | XML_PARSE_NODICT;
    xmlDocPtr doc = xmlCtxtReadMemory(ctxt, bytes, static_cast<int>(length), nullptr, nullptr, options);
    // The context is freed whether or not parsing worked; only the document is used afterwards.
    xmlFreeParserCtxt(ctxt);
    if (!doc) return fail(1);
    // Since entities are not substituted, references stay as nodes and can be measured only after
    // the parse. The document is freed before the refusal is reported.
    if (!EntityExpansion(doc, kMaxEntityExpansion).withinLimit()) {
        xmlFreeDoc(doc);
        storeRefusal(XML_ERR_ENTITY_LOOP, "Entity references expand beyond the limit");
        return fail(1);
    }
    return doc;
}

std::shared_ptr<XmlDocument> XmlDocument::nodeWithPrimitive(void* primitive) {
    if (!primitive) return nullptr;
    // Only document and HTML document nodes are wrapped. The base lookup's wrapper is cast because
    // its type was just checked.
    const int t = static_cast<xmlNodePtr>(primitive)->type;
    if (t != XML_DOCUMENT_NODE && t != XML_HTML_DOCUMENT_NODE) return nullptr;
    return std::static_pointer_cast<XmlDocument>(XmlNode::nodeWithPrimitive(primitive));
}

std::shared_ptr<XmlDocument> XmlDocument::initWithData(const fnd::Data* data, int, fnd::Error* error) {
    // Null data becomes a null pointer and length 0, which parseBytes answers with error code 0.
    const auto* bytes = data ? reinterpret_cast<const char*>(data->data()) : nullptr;
    xmlDocPtr doc = parseBytes(bytes, data ? data->size() : 0, error);
    return doc ? nodeWithPrimitive(doc) : nullptr;
}

std::shared_ptr<XmlDocument> XmlDocument::initWithData(const fnd::Data& data, int options, fnd::Error* error) {
    return initWithData(&data, options, error);
}

std::shared_ptr<XmlDocument> XmlDocument::initWithXMLString(const std::string& xml, int, fnd::Error* error) {
    xmlDocPtr doc = parseBytes(xml.data(), xml.size(), error);
    return doc ? nodeWithPrimitive(doc) : nullptr;
}

std::shared_ptr<XmlDocument> XmlDocument::initWithRootElement(const std::shared_ptr<XmlElement>& element) {
    initialize();
    auto doc = nodeWithPrimitive(xmlNewDoc(BAD_CAST "1.0"));
    if (!doc) return nullptr;
    // When setting the root fails, the new wrapper is dropped and nullptr is returned.
    if (element && !doc->setRootElement(element)) return nullptr;
    return doc;
}

std::shared_ptr<XmlElement> XmlDocument::rootElement() const {
    auto* doc = static_cast<xmlDocPtr>(genericPtr());
    if (!doc) return nullptr;
    return XmlElement::nodeWithPrimitive(xmlDocGetRootElement(doc));
}

bool XmlDocument::setRootElement(const std::shared_ptr<XmlElement>& element) {
    auto* doc = static_cast<xmlDocPtr>(genericPtr());
    if (!doc || !element) return false;
    std::size_t index = 0;
    // The index counts every child, not only elements, so replaceChildAtIndex hits the element's
    // own slot: with a comment before the root, index 1 is replaced. A document with no element
    // gets the element appended.
    for (xmlNodePtr c = doc->children; c; c = c->next, ++index) {
        if (c->type == XML_ELEMENT_NODE) return replaceChildAtIndex(index, element);
    }
    return addChild(element);
}

// The bytes of XMLString, unchanged.
fnd::Data XmlDocument::XMLData() const {
    const std::string xml = XMLString();
    return fnd::Data(xml.begin(), xml.end());
}

}  // namespace korvane
