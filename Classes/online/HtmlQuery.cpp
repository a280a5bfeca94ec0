/*
 * Runs one XPath search per call. It snapshots the bytes under the lock, parses them with libxml2
 * into a document owned by that call only, evaluates the expression and turns each matched node
 * into a dictionary tree with a DictionaryBuilder. That builder's budget of nodes and text bytes
 * is shared by all matches of the search. QuietErrors silences libxml2's reports for the whole
 * call, and unique_ptr deleters free the result, context and document in reverse order of creation
 * before the old handlers come back.
 */
#include "online/HtmlQuery.h"

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xpath.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "XmlModel/XmlNode.h"
#include "fnd/Log.h"
#include "fnd/Strings.h"

namespace korvane {

namespace {

void ignoreGenericError(void*, const char*, ...) {}
void ignoreStructuredError(void*, xmlErrorPtr) {}

// Keeps libxml2's reports (parser and XPath) off the console on this thread for the scope.
class QuietErrors {
public:
    // Saves the current handlers and their contexts first, so that the destructor puts back
    // exactly what was set before.
    QuietErrors()
        : oldStructured_(xmlStructuredError),
          oldStructuredContext_(xmlStructuredErrorContext),
          oldGeneric_(xmlGenericError),
          oldGenericContext_(xmlGenericErrorContext) {
        xmlSetStructuredErrorFunc(nullptr, &ignoreStructuredError);
        xmlSetGenericErrorFunc(nullptr, &ignoreGenericError);
    }
    ~QuietErrors() {
        xmlSetStructuredErrorFunc(oldStructuredContext_, oldStructured_);
        xmlSetGenericErrorFunc(oldGenericContext_, oldGeneric_);
    }
    QuietErrors(const QuietErrors&) = delete;
    QuietErrors& operator=(const QuietErrors&) = delete;

private:
    xmlStructuredErrorFunc oldStructured_;
    void* oldStructuredContext_;
    xmlGenericErrorFunc oldGeneric_;
    void* oldGenericContext_;
};

// Deleters that let unique_ptr free the libxml2 objects on every return path of search.
struct DocFree {
    void operator()(xmlDocPtr d) const { xmlFreeDoc(d); }
};
struct ContextFree {
    void operator()(xmlXPathContextPtr c) const { xmlXPathFreeContext(c); }
};
struct ObjectFree {
    void operator()(xmlXPathObjectPtr o) const { xmlXPathFreeObject(o); }
};

// Returns null for empty data, which search then reports as a failure to parse.
xmlDocPtr parse(const fnd::Data& data, bool isXML) {
    // The assert guarantees that the cut length fits the parsers' int; for example, 5 MiB of data
    // is cut to 4194304 bytes.
    static_assert(HtmlQuery::kMaxDataLength <= static_cast<std::size_t>(INT_MAX));
    if (data.empty()) return nullptr;
    const auto* bytes = reinterpret_cast<const char*>(data.data());
    const int length = static_cast<int>(std::min(data.size(), HtmlQuery::kMaxDataLength));
    if (isXML) {
        // Recovering; no network, no DTD loading and no entity substitution (nothing external is read).
        return xmlReadMemory(bytes, length, nullptr, nullptr,
                             XML_PARSE_RECOVER | XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    }
    // The encoding is left to the parser to detect.
    return htmlReadMemory(bytes, length, "", nullptr, HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
}

// Text of libxml2 as a string; invalid UTF-8 gives "".
std::string text(const xmlChar* s) {
    if (!s) return {};
    std::string out(reinterpret_cast<const char*>(s));
    return fnd::isValidUTF8(out) ? out : std::string();
}

// Builds node dictionaries within the limits of one search.
class DictionaryBuilder {
public:
    // Returns the node's dictionary. It returns nullopt when the node is null, when the budget is
    // spent, or when the node is a text node whose trimmed content went onto the parent. Each call
    // costs one node.
    std::optional<fnd::Dictionary> build(xmlNodePtr node, fnd::Dictionary* parent, int depth) {
        if (!node || !spend(1, 0)) return std::nullopt;
        if (node->type == XML_NAMESPACE_DECL) return namespaceDictionary(reinterpret_cast<xmlNsPtr>(node));

        fnd::Dictionary d;
        const xmlChar* name = node->name;
        if (name) {
            std::string n = text(name);
            if (!n.empty()) d["nodeName"] = std::move(n);
        }
        if (const xmlChar* content = contentOf(node)) {
            // A text node (libxml2 names them "text") under a parent puts its trimmed text in the
            // parent's "nodeContent", each one replacing the last, and adds no child entry. A text
            // node matched on its own has no parent, so it keeps its untrimmed content in a
            // dictionary of its own.
            if (name && std::strcmp(reinterpret_cast<const char*>(name), "text") == 0 && parent) {
                std::string value = fnd::trim(text(content));
                if (spend(0, value.size())) (*parent)["nodeContent"] = std::move(value);
                return std::nullopt;
            }
            std::string value = text(content);
            if (spend(0, value.size())) d["nodeContent"] = std::move(value);
        }
        // Depth 0 is the matched node. A node at kMaxDepth keeps its name and content but loses
        // its attributes and children.
        if (depth >= HtmlQuery::kMaxDepth) return d;

        if (node->type == XML_ELEMENT_NODE) {
            fnd::Array attributes;
            for (xmlAttrPtr a = node->properties; a && !exhausted_; a = a->next) {
                fnd::Dictionary ad;
                if (a->name) ad["attributeName"] = text(a->name);
                // An attribute's text child lands in ad as "nodeContent" through the text rule
                // above; only a child of another kind gives "attributeContent".
                if (auto child = build(a->children, &ad, depth + 1)) ad["attributeContent"] = std::move(*child);
                if (!ad.empty()) attributes.push_back(std::move(ad));
            }
            if (!attributes.empty()) d["nodeAttributeArray"] = std::move(attributes);
        }
        if (hasChildNodes(node)) {
            fnd::Array children;
            // Once the budget runs out the loops stop, and the dictionaries built so far stay in
            // the result.
            for (xmlNodePtr c = node->children; c && !exhausted_; c = c->next) {
                if (auto child = build(c, &d, depth + 1)) children.push_back(std::move(*child));
            }
            if (!children.empty()) d["nodeChildArray"] = std::move(children);
        }
        return d;
    }

private:
    // Only these kinds are laid out as plain nodes with content of their own.
    static const xmlChar* contentOf(xmlNodePtr node) {
        switch (node->type) {
            case XML_TEXT_NODE:
            case XML_CDATA_SECTION_NODE:
            case XML_COMMENT_NODE:
            case XML_PI_NODE: return node->content;
            default: return nullptr;
        }
    }
    // Children are followed in the tree only: an entity reference's children are its
    // declaration, shared by every reference, and a DTD's are declarations.
    static bool hasChildNodes(xmlNodePtr node) {
        switch (node->type) {
            case XML_ELEMENT_NODE:
            case XML_ATTRIBUTE_NODE:
            case XML_DOCUMENT_NODE:
            case XML_HTML_DOCUMENT_NODE:
            case XML_DOCUMENT_FRAG_NODE: return true;
            default: return false;
        }
    }
    fnd::Dictionary namespaceDictionary(xmlNsPtr ns) {
        fnd::Dictionary d;
        if (ns->prefix) d["nodeName"] = text(ns->prefix);
        std::string href = text(ns->href);
        if (spend(0, href.size())) d["nodeContent"] = std::move(href);
        return d;
    }
    // Charges nodes and bytes against the per-search limits. The first charge that would pass
    // either limit sets exhausted_, and every later charge fails, so the rest of the search adds
    // nothing. With 99999 nodes spent, one more node passes and the next one fails.
    bool spend(std::size_t nodes, std::size_t bytes) {
        if (exhausted_) return false;
        if (nodes_ + nodes > HtmlQuery::kMaxNodes || bytes_ + bytes > HtmlQuery::kMaxTextBytes) {
            exhausted_ = true;
            return false;
        }
        nodes_ += nodes;
        bytes_ += bytes;
        return true;
    }

    std::size_t nodes_ = 0;
    std::size_t bytes_ = 0;
    bool exhausted_ = false;
};

}  // namespace

HtmlQuery::HtmlQuery(fnd::Data data, bool isXML)
    : data_(std::make_shared<const fnd::Data>(std::move(data))), isXML_(isXML) {}

// A null pointer becomes empty data, so bytes() never gives null and data() can dereference its
// result.
HtmlQuery::HtmlQuery(std::shared_ptr<const fnd::Data> data, bool isXML)
    : data_(data ? std::move(data) : std::make_shared<const fnd::Data>()), isXML_(isXML) {}

std::shared_ptr<HtmlQuery> HtmlQuery::initWithXMLData(fnd::Data data) {
    return std::make_shared<HtmlQuery>(std::move(data), true);
}

std::shared_ptr<HtmlQuery> HtmlQuery::initWithHTMLData(fnd::Data data) {
    return std::make_shared<HtmlQuery>(std::move(data), false);
}

fnd::Data HtmlQuery::data() const { return *bytes(); }

void HtmlQuery::setData(fnd::Data data) {
    // Allocates before taking the lock, so the lock is held only for the swap.
    auto bytes = std::make_shared<const fnd::Data>(std::move(data));
    std::lock_guard lock(mutex_);
    data_ = std::move(bytes);
}

// Hands out the pointer under the lock; the caller's copy keeps those bytes alive even if setData
// swaps them during a search.
std::shared_ptr<const fnd::Data> HtmlQuery::bytes() const {
    std::lock_guard lock(mutex_);
    return data_;
}

std::optional<std::vector<HtmlQueryElement>> HtmlQuery::search(const std::string& xpath) const {
    XmlNode::initialize();
    const auto data = bytes();
    QuietErrors quiet;
    std::unique_ptr<xmlDoc, DocFree> doc(parse(*data, isXML_));
    if (!doc) {
        fnd::logLine("Unable to parse.");
        return std::nullopt;
    }
    std::unique_ptr<xmlXPathContext, ContextFree> context(xmlXPathNewContext(doc.get()));
    if (!context) {
        fnd::logLine("Unable to create XPath context.");
        return std::nullopt;
    }
    std::unique_ptr<xmlXPathObject, ObjectFree> result(
        xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(xpath.c_str()), context.get()));
    if (!result) {
        fnd::logLine("Unable to evaluate XPath.");
        return std::nullopt;
    }
    // An expression such as "count(//a)" gives a number, not nodes, and therefore nullopt.
    if (result->type != XPATH_NODESET) {
        fnd::logLine("Nodes was nil.");
        return std::nullopt;
    }
    std::vector<HtmlQueryElement> elements;
    if (const xmlNodeSetPtr nodes = result->nodesetval) {
        // One builder per search, so the limits apply to all matches together, not to each match.
        DictionaryBuilder builder;
        for (int i = 0; i < nodes->nodeNr; ++i) {
            if (auto d = builder.build(nodes->nodeTab[i], nullptr, 0)) elements.emplace_back(std::move(*d));
        }
    }
    return elements;
}

std::optional<HtmlQueryElement> HtmlQuery::at(const std::string& xpath) const {
    auto elements = search(xpath);
    if (!elements || elements->empty()) return std::nullopt;
    // Moves the first element out; the rest of the vector is dropped.
    return std::move(elements->front());
}

}  // namespace korvane
