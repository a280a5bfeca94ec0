/*
 * Wraps libxml2 documents, elements, attributes, text-like nodes and namespace declarations,
 * keeping one wrapper per primitive through the primitive's _private slot. nodeWithPrimitive
 * creates wrappers on demand and returns shared_ptrs; a wrapper whose primitive has no parent owns
 * it and frees it when destroyed, after first cutting wrapped descendants loose so their wrappers
 * stay valid as detached trees. Nodes move between trees through makeDetached, which clears
 * document links, copies borrowed namespaces and drops IDs, and attachTree, which sets the new
 * document and re-resolves entity references. libxml2 errors are captured per thread inside an
 * ErrorScope, which swaps the error handlers and restores them when it ends.
 */
#include "XmlModel/XmlNode.h"

#include <libxml/entities.h>
#include <libxml/globals.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/valid.h>
#include <libxml/xmlerror.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <cstring>
#include <mutex>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "XmlModel/XmlDocument.h"
#include "XmlModel/XmlElement.h"
#include "XmlModel/XmlStringAdditions.h"

// Debian's libxml2 keeps private flags in the high bits of an attribute's type.
#ifdef XML_ATTR_GET_ATYPE
#define KV_ATTR_TYPE(a) (static_cast<unsigned>((a)->atype) & ~(15U << 27))
// The mask 15U << 27 covers bits 27 to 30: reading drops them, clearing keeps only them and zeroes
// the type itself.
#define KV_ATTR_CLEAR_TYPE(a) ((a)->atype = static_cast<xmlAttributeType>(static_cast<unsigned>((a)->atype) & (15U << 27)))
#else
// Without those private bits the whole field is the type, and clearing sets it to 0.
#define KV_ATTR_TYPE(a) static_cast<unsigned>((a)->atype)
#define KV_ATTR_CLEAR_TYPE(a) ((a)->atype = static_cast<xmlAttributeType>(0))
#endif

namespace korvane {

namespace {

// The last error of each thread; the serial tells a scope whether one arrived meanwhile.
struct StoredError {
    int code = 0;
    std::string message;
};
// Per thread, so errors raised on one thread never show up in another thread's scope.
thread_local std::optional<StoredError> tLastError;
// Raised by one for each stored error; an ErrorScope compares it with the value it saw when it
// started.
thread_local std::uint64_t tErrorSerial = 0;

// Discards libxml2's unstructured messages while a scope is active instead of letting them print.
void silentGenericError(void*, const char*, ...) {}

const xmlChar* xc(const std::string& s) { return xmlstring::xmlChar(s); }

std::string str(const xmlChar* s) { return s ? std::string(reinterpret_cast<const char*>(s)) : std::string(); }

// Unlike str, keeps a null string apart from an empty one.
std::optional<std::string> optStr(const xmlChar* s) {
    if (!s) return std::nullopt;
    return str(s);
}

// Takes a string libxml2 allocated.
std::optional<std::string> adopt(xmlChar* s) {
    // Used for results such as xmlNodeGetContent and xmlGetNodePath, which the caller must free
    // with xmlFree.
    if (!s) return std::nullopt;
    std::string out = str(s);
    xmlFree(s);
    return out;
}

// Nodes, attributes, documents and namespace declarations all keep their type second.
int typeOf(const void* p) { return static_cast<const xmlNode*>(p)->type; }

void** privateSlot(void* p) {
    // xmlNs keeps _private at a different place than xmlNode, so the slot is picked by type.
    if (typeOf(p) == XML_NAMESPACE_DECL) return &static_cast<xmlNsPtr>(p)->_private;
    return &static_cast<xmlNodePtr>(p)->_private;
}

// The kinds treated as ordinary tree nodes here; attributes, entity references, documents and DTD
// parts are handled by their own checks.
bool isTreeKind(int t) {
    return t == XML_ELEMENT_NODE || t == XML_TEXT_NODE || t == XML_CDATA_SECTION_NODE || t == XML_PI_NODE ||
           t == XML_COMMENT_NODE;
}

bool isDocumentKind(int t) { return t == XML_DOCUMENT_NODE || t == XML_HTML_DOCUMENT_NODE; }

bool isDtdKind(int t) {
    return t == XML_DTD_NODE || t == XML_ELEMENT_DECL || t == XML_ATTRIBUTE_DECL || t == XML_ENTITY_DECL;
}

bool samePrefix(const xmlChar* a, const xmlChar* b) {
    // A null prefix matches only another null prefix.
    if (!a || !b) return a == b;
    return xmlStrEqual(a, b) != 0;
}

bool sameHref(const xmlChar* a, const xmlChar* b) { return xmlStrEqual(a, b) != 0; }

// "p:local" -> ("p", "local"); no colon (or one at either end) -> ("", name).
std::pair<std::string, std::string> splitQName(const std::string& name) {
    const auto colon = name.find(':');
    // ":x" and "a:" both give ("", name), so a leading or trailing colon stays part of the name.
    if (colon == std::string::npos || colon == 0 || colon + 1 == name.size()) return {"", name};
    return {name.substr(0, colon), name.substr(colon + 1)};
}

// A standalone declaration, made by hand because libxml2 refuses to make one for "xml".
xmlNsPtr newNamespace(const xmlChar* href, const xmlChar* prefix) {
    // Built with libxml2's allocator so xmlFreeNs can free it like any other declaration.
    auto* ns = static_cast<xmlNsPtr>(xmlMalloc(sizeof(xmlNs)));
    if (!ns) return nullptr;
    // Zeroing leaves next, _private and context null, so a fresh declaration is unlinked and has
    // no wrapper.
    std::memset(ns, 0, sizeof(xmlNs));
    // XML_LOCAL_NAMESPACE is libxml2's type value for a declaration, which typeOf and privateSlot
    // rely on to recognise it.
    ns->type = XML_LOCAL_NAMESPACE;
    // Both strings are copied; the declaration owns its copies.
    ns->href = href ? xmlStrdup(href) : nullptr;
    ns->prefix = prefix ? xmlStrdup(prefix) : nullptr;
    return ns;
}

// The declaration of a prefix in scope at an element (nullptr prefix: the default namespace).
xmlNsPtr findInScope(xmlNodePtr element, const xmlChar* prefix) {
    // Innermost declaration wins; the walk stops at the first non-element, such as the document
    // node.
    for (xmlNodePtr e = element; e && e->type == XML_ELEMENT_NODE; e = e->parent) {
        for (xmlNsPtr ns = e->nsDef; ns; ns = ns->next) {
            if (samePrefix(ns->prefix, prefix)) return ns;
        }
    }
    return nullptr;
}

// A prefix "nsN" unused in scope at the element.
std::string freshPrefix(xmlNodePtr element) {
    // Tries "ns1", "ns2" and so on; the first one no element in scope declares is used, so the
    // loop ends.
    for (int i = 1;; ++i) {
        std::string candidate = "ns" + std::to_string(i);
        if (!findInScope(element, xc(candidate))) return candidate;
    }
}

// Adds a declaration to an element; a prefix the element already declares differently is
// renamed so that both stay distinct.
void declareOn(xmlNodePtr element, xmlNsPtr ns) {
    bool clash = false;
    // Only this element's own declarations are checked; a prefix that merely shadows an ancestor's
    // is allowed.
    for (xmlNsPtr d = element->nsDef; d; d = d->next) {
        if (samePrefix(d->prefix, ns->prefix)) clash = true;
    }
    if (clash) {
        // Example: if the element already declares "a" and ns also has prefix "a", ns is renamed
        // to "ns1" when that is free in scope, even if both hrefs are equal.
        const std::string prefix = freshPrefix(element);
        if (ns->prefix) xmlFree(const_cast<xmlChar*>(ns->prefix));
        ns->prefix = xmlStrdup(xc(prefix));
    }
    ns->next = nullptr;
    xmlNsPtr* link = &element->nsDef;
    while (*link) link = &(*link)->next;
    *link = ns;
}

// Visits a node and everything below it that belongs to it: attributes, their text, children;
// never the declaration behind an entity reference.
template <class F>
void forEachInSubtree(xmlNodePtr root, F&& visit) {
    // Depth-first with an explicit stack, so siblings are visited in reverse order; callers here
    // do not depend on the order.
    std::vector<xmlNodePtr> stack{root};
    while (!stack.empty()) {
        xmlNodePtr n = stack.back();
        stack.pop_back();
        visit(n);
        // An entity reference's children are the entity declaration and a DTD node's children are
        // declarations, so neither is entered.
        if (n->type == XML_ENTITY_REF_NODE || n->type == XML_DTD_NODE) continue;
        if (n->type == XML_ELEMENT_NODE) {
            for (xmlAttrPtr a = n->properties; a; a = a->next) stack.push_back(reinterpret_cast<xmlNodePtr>(a));
        }
        // An attribute's children are its text and entity references.
        if (n->type == XML_ELEMENT_NODE || n->type == XML_ATTRIBUTE_NODE || isDocumentKind(n->type)) {
            for (xmlNodePtr c = n->children; c; c = c->next) stack.push_back(c);
        }
    }
}

xmlNodePtr childAt(xmlNodePtr parent, std::size_t index) {
    xmlNodePtr c = parent->children;
    // An index past the end gives nullptr; index equal to the child count also gives nullptr,
    // which linkChild reads as append.
    for (std::size_t i = 0; c && i < index; ++i) c = c->next;
    return c;
}

std::size_t countChildren(xmlNodePtr parent) {
    std::size_t n = 0;
    for (xmlNodePtr c = parent->children; c; c = c->next) ++n;
    return n;
}

// The kinds whose children list is read or edited here.
bool hasChildList(int t) { return isTreeKind(t) || isDocumentKind(t) || t == XML_DTD_NODE; }

std::string escapeAttribute(const std::string& s) {
    // Used for the href when a namespace declaration is written out by hand; "a&b" becomes
    // "a&amp;b".
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Set-up and errors

void XmlNode::initialize() {
    static std::once_flag once;
    // xmlInitParser runs once per process however many threads call this.
    std::call_once(once, [] { xmlInitParser(); });
}

void XmlNode::storeLastXMLError(void*, _xmlError* error) {
    // A null error clears the stored one without raising the serial.
    if (!error) {
        tLastError.reset();
        return;
    }
    // The code and message are copied so they outlive the error struct passed to the callback.
    tLastError = StoredError{error->code, error->message ? error->message : ""};
    ++tErrorSerial;
}

std::optional<fnd::Error> XmlNode::lastError() {
    if (!tLastError) return std::nullopt;
    fnd::Dictionary info;
    // The message is trimmed of surrounding whitespace before it becomes the localized
    // description.
    info[fnd::kLocalizedDescriptionKey] = xmlstring::trimWhitespace(tLastError->message);
    return fnd::Error(kXmlErrorDomain, tLastError->code, std::move(info));
}

XmlNode::ErrorScope::ErrorScope() {
    initialize();
    // The current handlers and their contexts are saved so the destructor can put them back.
    oldStructured_ = xmlStructuredError;
    oldStructuredContext_ = xmlStructuredErrorContext;
    oldGeneric_ = xmlGenericError;
    oldGenericContext_ = xmlGenericErrorContext;
    xmlSetStructuredErrorFunc(nullptr, &XmlNode::storeLastXMLError);
    xmlSetGenericErrorFunc(nullptr, &silentGenericError);
    // errorRaised then reports only errors stored after this point, not older ones on the same
    // thread.
    serial_ = tErrorSerial;
}

XmlNode::ErrorScope::~ErrorScope() {
    // Restoring what was saved makes nested scopes unwind correctly as long as they end in reverse
    // order, as stack objects do.
    xmlSetStructuredErrorFunc(oldStructuredContext_, oldStructured_);
    xmlSetGenericErrorFunc(oldGenericContext_, oldGeneric_);
}

bool XmlNode::ErrorScope::errorRaised() const { return tErrorSerial != serial_; }

// ---------------------------------------------------------------------------------------------
// Wrappers

XmlNode::XmlNode(Key, void* primitive, _xmlNode* nsParent) : genericPtr_(primitive), nsParentPtr_(nsParent) {}

XmlNode::~XmlNode() {
    if (void* p = genericPtr_) {
        void** slot = privateSlot(p);
        // The slot is cleared only if it still names this wrapper.
        if (*slot == this) *slot = nullptr;
        const int t = typeOf(p);
        if (t == XML_NAMESPACE_DECL) {
            // A declaration is freed only when no element holds it.
            if (ownsDeclaration_) xmlFreeNs(static_cast<xmlNsPtr>(p));
        } else if (isDocumentKind(t)) {
            ErrorScope scope;
            // A document wrapper always frees its document, after cutting wrapped parts loose.
            releaseDocument(p);
        } else if (isTreeKind(t) || t == XML_ATTRIBUTE_NODE || t == XML_ENTITY_REF_NODE) {
            auto* n = static_cast<xmlNodePtr>(p);
            // A node with a parent belongs to its tree and is left alone; only a top-level
            // detached node is freed here.
            if (!n->parent) {
                ErrorScope scope;
                releaseTree(n);
            }
        }
    }
    // An owned namespace that addAttribute did not take is freed with the wrapper.
    if (ownedNs_) xmlFreeNs(ownedNs_);
}

XmlNode* XmlNode::wrapperOf(const void* primitive) {
    if (!primitive) return nullptr;
    return static_cast<XmlNode*>(*privateSlot(const_cast<void*>(primitive)));
}

std::shared_ptr<XmlNode> XmlNode::nodeWithPrimitive(void* primitive, _xmlNode* nsParent) {
    if (!primitive) return nullptr;
    initialize();
    void** slot = privateSlot(primitive);
    if (*slot) {
        // A wrapper that is being destroyed cannot be handed out again.
        return static_cast<XmlNode*>(*slot)->weak_from_this().lock();
    }
    std::shared_ptr<XmlNode> wrapper;
    const int t = typeOf(primitive);
    // The wrapper's class follows the primitive's type, which is what XmlElement's and
    // XmlDocument's casts rely on.
    if (isDocumentKind(t)) {
        wrapper = std::make_shared<XmlDocument>(Key{}, primitive);
    } else if (t == XML_ELEMENT_NODE) {
        wrapper = std::make_shared<XmlElement>(Key{}, primitive);
    } else if (t == XML_NAMESPACE_DECL) {
        wrapper = std::make_shared<XmlNode>(Key{}, primitive, nsParent);
        // A declaration found with no holder element is owned by its wrapper.
        wrapper->ownsDeclaration_ = nsParent == nullptr;
    } else {
        wrapper = std::make_shared<XmlNode>(Key{}, primitive, nullptr);
    }
    *slot = static_cast<XmlNode*>(wrapper.get());
    return wrapper;
}

// After this the wrapper stands for nothing: kind() answers kXmlInvalidKind, and most methods
// check that and return early.
void XmlNode::invalidate() {
    if (genericPtr_) {
        void** slot = privateSlot(genericPtr_);
        if (*slot == this) *slot = nullptr;
    }
    genericPtr_ = nullptr;
    nsParentPtr_ = nullptr;
    ownsDeclaration_ = false;
}

_xmlNs* XmlNode::takeOwnedNamespace() {
    // Ownership goes to the caller, so this wrapper's destructor will not free it.
    xmlNsPtr ns = ownedNs_;
    ownedNs_ = nullptr;
    return ns;
}

void XmlNode::setOwnedNamespace(_xmlNs* ns) {
    // A different namespace held before is freed; setting the same pointer again keeps it.
    if (ownedNs_ && ownedNs_ != ns) xmlFreeNs(ownedNs_);
    ownedNs_ = ns;
}

void XmlNode::setNamespaceHolder(_xmlNode* element) {
    nsParentPtr_ = element;
    // A declaration without a holder element is owned by its wrapper.
    ownsDeclaration_ = element == nullptr;
}

// ---------------------------------------------------------------------------------------------
// Ownership

bool XmlNode::isInsideDtd(const _xmlNode* node) {
    // The node itself counts, so a DTD node is also inside a DTD.
    for (const xmlNode* n = node; n; n = n->parent) {
        if (isDtdKind(n->type)) return true;
    }
    return false;
}

// Used for parts that libxml2 frees along with their document; their wrappers are invalidated so
// none is left pointing at freed memory.
void XmlNode::invalidateWrappersIn(_xmlNode* root) {
    std::vector<xmlNodePtr> stack{root};
    while (!stack.empty()) {
        xmlNodePtr n = stack.back();
        stack.pop_back();
        if (XmlNode* w = wrapperOf(n)) w->invalidate();
        // An entity reference's children are the shared declaration, so the walk does not enter
        // them.
        if (n->type == XML_ENTITY_REF_NODE) continue;
        if (n->type == XML_ELEMENT_NODE) {
            for (xmlNsPtr ns = n->nsDef; ns; ns = ns->next) {
                if (XmlNode* w = wrapperOf(ns)) w->invalidate();
            }
            for (xmlAttrPtr a = n->properties; a; a = a->next) stack.push_back(reinterpret_cast<xmlNodePtr>(a));
        }
        for (xmlNodePtr c = n->children; c; c = c->next) stack.push_back(c);
    }
}

void XmlNode::releaseWrappedDeclarations(_xmlNode* element) {
    xmlNsPtr* link = &element->nsDef;
    while (*link) {
        xmlNsPtr ns = *link;
        if (XmlNode* w = wrapperOf(ns)) {
            *link = ns->next;
            ns->next = nullptr;
            w->setNamespaceHolder(nullptr);
        } else {
            link = &ns->next;
        }
    }
}

// Before a tree is freed, each wrapped node below its root is unlinked and made standalone, so its
// wrapper stays valid and later frees it itself.
void XmlNode::cutLooseWrappedParts(_xmlNode* root) {
    std::vector<xmlNodePtr> stack{root};
    while (!stack.empty()) {
        xmlNodePtr n = stack.back();
        stack.pop_back();
        if (n->type == XML_DTD_NODE) {
            // Declarations go with their document; wrappers of them stand for nothing then.
            invalidateWrappersIn(n);
            continue;
        }
        // The root is the node about to be freed, so it is never cut loose.
        if (n != root && wrapperOf(n)) {
            xmlUnlinkNode(n);
            makeDetached(n);
            // The detached part is not walked further; its own wrapper now owns everything in it.
            continue;
        }
        if (n->type == XML_ENTITY_REF_NODE) continue;
        if (n->type == XML_ELEMENT_NODE) {
            for (xmlAttrPtr a = n->properties; a; a = a->next) stack.push_back(reinterpret_cast<xmlNodePtr>(a));
            // Declarations with wrappers are unlinked before the element is freed.
            releaseWrappedDeclarations(n);
        }
        for (xmlNodePtr c = n->children; c; c = c->next) stack.push_back(c);
    }
}

void XmlNode::releaseTree(_xmlNode* node) {
    cutLooseWrappedParts(node);
    if (node->type == XML_ATTRIBUTE_NODE) {
        // Attributes need xmlFreeProp; xmlFreeNode handles the other kinds.
        xmlFreeProp(reinterpret_cast<xmlAttrPtr>(node));
    } else {
        xmlFreeNode(node);
    }
}

void XmlNode::releaseDocument(void* doc) {
    auto* d = static_cast<xmlDocPtr>(doc);
    cutLooseWrappedParts(reinterpret_cast<xmlNodePtr>(d));
    // The subsets are freed by xmlFreeDoc, so any wrappers in them are invalidated first.
    if (d->intSubset) invalidateWrappersIn(reinterpret_cast<xmlNodePtr>(d->intSubset));
    if (d->extSubset) invalidateWrappersIn(reinterpret_cast<xmlNodePtr>(d->extSubset));
    // Everything still in the document, including unwrapped parts, is freed here.
    xmlFreeDoc(d);
}

void XmlNode::removeFromTree(_xmlNode* node) {
    xmlUnlinkNode(node);
    // A wrapped node survives as a detached tree; an unwrapped one is freed because nothing else
    // can reach it once unlinked.
    if (wrapperOf(node)) {
        makeDetached(node);
    } else {
        releaseTree(node);
    }
}

// Makes a just-unlinked subtree standalone. References to declarations outside it are redirected
// to copies: on an element root, a matching declaration on the root is reused or a copy is
// declared there (renamed if its prefix clashes); on an attribute root, one standalone copy is
// kept in the wrapper. Example: an element using "a"->U declared on its old parent gets its own
// "a"->U declaration.
void XmlNode::makeDetached(_xmlNode* root) {
    xmlDocPtr doc = root->doc;
    std::unordered_set<xmlNsPtr> declared;
    // Declarations made inside the subtree move with it and need no copy.
    forEachInSubtree(root, [&](xmlNodePtr n) {
        if (n->type != XML_ELEMENT_NODE) return;
        for (xmlNsPtr ns = n->nsDef; ns; ns = ns->next) declared.insert(ns);
    });

    std::unordered_map<xmlNsPtr, xmlNsPtr> replacement;
    xmlNsPtr attributeNs = nullptr;
    const auto fix = [&](xmlNsPtr& ref) {
        if (!ref || declared.count(ref)) return;
        // Each outside declaration is copied only once; later references reuse the same copy.
        if (auto it = replacement.find(ref); it != replacement.end()) {
            ref = it->second;
            return;
        }
        xmlNsPtr copy = nullptr;
        if (root->type == XML_ELEMENT_NODE) {
            for (xmlNsPtr d = root->nsDef; d; d = d->next) {
                if (samePrefix(d->prefix, ref->prefix) && sameHref(d->href, ref->href)) copy = d;
            }
            if (!copy && (copy = newNamespace(ref->href, ref->prefix))) declareOn(root, copy);
        } else if (root->type == XML_ATTRIBUTE_NODE) {
            // An attribute root has nowhere to declare, so the copy becomes the attribute's own
            // namespace.
            copy = attributeNs = newNamespace(ref->href, ref->prefix);
        }
        // For other roots the copy is null and the reference is cleared.
        replacement[ref] = copy;
        ref = copy;
    };

    forEachInSubtree(root, [&](xmlNodePtr n) {
        if (n->type == XML_ELEMENT_NODE) {
            fix(n->ns);
        } else if (n->type == XML_ATTRIBUTE_NODE) {
            auto* a = reinterpret_cast<xmlAttrPtr>(n);
            fix(a->ns);
            if (KV_ATTR_TYPE(a) == static_cast<unsigned>(XML_ATTRIBUTE_ID)) {
                // The attribute is taken out of the old document's ID table, which would otherwise
                // keep pointing at it.
                if (doc) xmlRemoveID(doc, a);
                KV_ATTR_CLEAR_TYPE(a);
            }
        } else if (n->type == XML_ENTITY_REF_NODE) {
            // The declaration stays with the old document.
            n->children = n->last = nullptr;
            n->content = nullptr;
        }
        // Every node in the subtree ends up with no document.
        n->doc = nullptr;
    });

    if (root->type == XML_ATTRIBUTE_NODE) {
        if (XmlNode* w = wrapperOf(root)) {
            // The wrapper takes ownership of the copy; without a wrapper the copy is freed and the
            // attribute loses its namespace.
            w->setOwnedNamespace(attributeNs);
        } else if (attributeNs) {
            reinterpret_cast<xmlAttrPtr>(root)->ns = nullptr;
            xmlFreeNs(attributeNs);
        }
    }
}

void XmlNode::attachTree(_xmlNode* root, void* docPtr) {
    auto* doc = static_cast<xmlDocPtr>(docPtr);
    forEachInSubtree(root, [&](xmlNodePtr n) {
        // Every node in the subtree gets the new document, which may be null for a detached
        // parent.
        n->doc = doc;
        if (n->type == XML_ENTITY_REF_NODE) {
            // Entity references are looked up by name in the new document; with no match or no
            // document they are left with no children and no content.
            xmlEntityPtr ent = doc ? xmlGetDocEntity(doc, n->name) : nullptr;
            n->children = n->last = reinterpret_cast<xmlNodePtr>(ent);
            n->content = ent ? ent->content : nullptr;
        }
    });
}

void XmlNode::removeDeclaration(_xmlNode* element, _xmlNs* ns, _xmlNs* replacement) {
    for (xmlNsPtr* link = &element->nsDef; *link; link = &(*link)->next) {
        // The declaration is unlinked first, so findInScope below can no longer return it.
        if (*link == ns) {
            *link = ns->next;
            ns->next = nullptr;
            break;
        }
    }
    const auto substitute = [&](xmlNodePtr scope) -> xmlNsPtr {
        if (replacement) return replacement;
        xmlNsPtr other = findInScope(scope, ns->prefix);
        // Another in-scope declaration is used only if its prefix and href both match; otherwise
        // the user loses its namespace.
        return other && sameHref(other->href, ns->href) ? other : nullptr;
    };
    forEachInSubtree(element, [&](xmlNodePtr n) {
        if (n->type == XML_ELEMENT_NODE && n->ns == ns) {
            n->ns = substitute(n);
        } else if (n->type == XML_ATTRIBUTE_NODE) {
            auto* a = reinterpret_cast<xmlAttrPtr>(n);
            // A prefixless namespace on an attribute is simply dropped, since unprefixed
            // attributes take no default namespace; prefixed ones are resolved from the
            // attribute's element.
            if (a->ns == ns) a->ns = ns->prefix ? substitute(a->parent) : nullptr;
        }
    });
}

void XmlNode::adoptAttributeNamespace(_xmlNode* attribute, _xmlNs* ownNs) {
    auto* a = reinterpret_cast<xmlAttrPtr>(attribute);
    // Picks the declaration an attached attribute will use for the namespace its wrapper owned,
    // then frees that owned copy.
    if (!ownNs) return;
    xmlNodePtr element = a->parent;
    xmlNsPtr use = nullptr;
    if (ownNs->prefix) {
        xmlNsPtr inScope = findInScope(element, ownNs->prefix);
        // A prefix already bound to the same href in scope is reused.
        if (inScope && sameHref(inScope->href, ownNs->href)) {
            use = inScope;
        } else if (!inScope && element->doc && xmlStrEqual(ownNs->prefix, BAD_CAST "xml") &&
                   sameHref(ownNs->href, XML_XML_NAMESPACE)) {
            // The reserved "xml" prefix is not declared in the tree, so the document's built-in
            // declaration is looked up instead.
            use = xmlSearchNs(element->doc, element, ownNs->prefix);
        } else if (!inScope) {
            // A prefix that nothing in scope declares is declared on the element.
            if ((use = newNamespace(ownNs->href, ownNs->prefix))) declareOn(element, use);
        }
    }
    if (!use) {
        // No prefix, or the prefix means something else here: declare under a new one.
        const std::string prefix = freshPrefix(element);
        // Example: attribute "a:x" in U on an element where "a" means V is declared as "ns1"->U
        // (if "ns1" is free).
        if ((use = newNamespace(ownNs->href, xc(prefix)))) declareOn(element, use);
    }
    // If allocation failed, use is null and the attribute ends up without a namespace.
    a->ns = use;
    xmlFreeNs(ownNs);
}

// ---------------------------------------------------------------------------------------------
// Building

std::shared_ptr<XmlElement> XmlNode::elementWithName(const std::string& name) {
    initialize();
    // The name is stored whole and unresolved, so "a:b" becomes an element named "a:b" without a
    // namespace; a failed allocation gives nullptr.
    return std::static_pointer_cast<XmlElement>(nodeWithPrimitive(xmlNewNode(nullptr, xc(name))));
}

std::shared_ptr<XmlElement> XmlNode::elementWithNameStringValue(const std::string& name,
                                                                const std::string& stringValue) {
    auto element = elementWithName(name);
    // An empty value adds no text child.
    if (element && !stringValue.empty()) element->setStringValue(stringValue);
    return element;
}

std::shared_ptr<XmlElement> XmlNode::elementWithNameURI(const std::string& name, const std::string& URI) {
    initialize();
    // "a:item" with URI U gives local name "item" and a declaration "a"->U made and used on the
    // element itself.
    const auto [prefix, local] = splitQName(name);
    xmlNodePtr n = xmlNewNode(nullptr, xc(local));
    if (!n) return nullptr;
    // Without a prefix the declaration is the element's default namespace.
    if (xmlNsPtr ns = newNamespace(xc(URI), prefix.empty() ? nullptr : xc(prefix))) {
        n->nsDef = ns;
        n->ns = ns;
    }
    return std::static_pointer_cast<XmlElement>(nodeWithPrimitive(n));
}

std::shared_ptr<XmlNode> XmlNode::attributeWithName(const std::string& name, const std::string& stringValue) {
    initialize();
    // No namespace; the name is stored whole.
    return nodeWithPrimitive(xmlNewProp(nullptr, xc(name), xc(stringValue)));
}

std::shared_ptr<XmlNode> XmlNode::attributeWithNameURI(const std::string& name, const std::string& URI,
                                                       const std::string& stringValue) {
    initialize();
    const auto [prefix, local] = splitQName(name);
    xmlAttrPtr a = xmlNewProp(nullptr, xc(local), xc(stringValue));
    // The wrapper is made first so the standalone namespace below has an owner.
    auto wrapper = nodeWithPrimitive(a);
    if (!wrapper) return nullptr;
    xmlNsPtr ns = newNamespace(xc(URI), prefix.empty() ? nullptr : xc(prefix));
    a->ns = ns;
    // The wrapper holds the declaration until addAttribute adopts it onto an element.
    wrapper->setOwnedNamespace(ns);
    return wrapper;
}

std::shared_ptr<XmlNode> XmlNode::namespaceWithName(const std::string& name, const std::string& stringValue) {
    initialize();
    // The name is the prefix and the value the href; the declaration is standalone and owned by
    // its wrapper.
    return nodeWithPrimitive(newNamespace(xc(stringValue), name.empty() ? nullptr : xc(name)));
}

std::shared_ptr<XmlNode> XmlNode::processingInstructionWithName(const std::string& name,
                                                                const std::string& stringValue) {
    initialize();
    // An empty value gives a processing instruction without content.
    return nodeWithPrimitive(xmlNewPI(xc(name), stringValue.empty() ? nullptr : xc(stringValue)));
}

std::shared_ptr<XmlNode> XmlNode::commentWithStringValue(const std::string& stringValue) {
    initialize();
    return nodeWithPrimitive(xmlNewComment(xc(stringValue)));
}

std::shared_ptr<XmlNode> XmlNode::textWithStringValue(const std::string& stringValue) {
    initialize();
    return nodeWithPrimitive(xmlNewText(xc(stringValue)));
}

// ---------------------------------------------------------------------------------------------
// Reading

std::int32_t XmlNode::kind() const { return genericPtr_ ? typeOf(genericPtr_) : kXmlInvalidKind; }

std::optional<std::string> XmlNode::name() const {
    if (!genericPtr_) return std::nullopt;
    const int t = kind();
    // A namespace's name is its prefix, "" for a default namespace.
    if (t == XML_NAMESPACE_DECL) return str(static_cast<xmlNsPtr>(genericPtr_)->prefix);
    if (isDocumentKind(t)) {
        // Documents keep their name as a plain char string.
        const char* n = static_cast<xmlDocPtr>(genericPtr_)->name;
        return n ? std::optional<std::string>(n) : std::nullopt;
    }
    return optStr(static_cast<xmlNodePtr>(genericPtr_)->name);
}

std::optional<XmlNodeList> XmlNode::children() const {
    const int t = kind();
    // Attributes have text children, but they are not reported here; kinds without a child list
    // give an empty list.
    if (t == kXmlInvalidKind || t == XML_ATTRIBUTE_NODE || t == XML_NAMESPACE_DECL) return std::nullopt;
    XmlNodeList out;
    if (hasChildList(t)) {
        for (xmlNodePtr c = static_cast<xmlNodePtr>(genericPtr_)->children; c; c = c->next) {
            if (auto w = nodeWithPrimitive(c)) out.push_back(std::move(w));
        }
    }
    return out;
}

std::size_t XmlNode::childCount() const {
    if (!hasChildList(kind())) return 0;
    return countChildren(static_cast<xmlNodePtr>(genericPtr_));
}

std::shared_ptr<XmlNode> XmlNode::childAtIndex(std::size_t index) const {
    if (!hasChildList(kind())) return nullptr;
    return nodeWithPrimitive(childAt(static_cast<xmlNodePtr>(genericPtr_), index));
}

std::optional<std::string> XmlNode::stringValue() const {
    const int t = kind();
    // Reading text reports nothing but a failed allocation; no error scope needed.
    if (isTreeKind(t)) return adopt(xmlNodeGetContent(static_cast<xmlNodePtr>(genericPtr_)));
    if (t == XML_ATTRIBUTE_NODE) {
        // The whole value, also when entity references split it into several children.
        auto* n = static_cast<xmlNodePtr>(genericPtr_);
        // An attribute with no children has no value, giving nullopt rather than "".
        if (!n->children) return std::nullopt;
        return adopt(xmlNodeGetContent(n));
    }
    // A namespace's value is its href.
    if (t == XML_NAMESPACE_DECL) return str(static_cast<xmlNsPtr>(genericPtr_)->href);
    return std::nullopt;
}

std::size_t XmlNode::index() const {
    const int t = kind();
    std::size_t i = 0;
    if (t == XML_NAMESPACE_DECL) {
        // A standalone declaration has index 0.
        if (!nsParentPtr_) return 0;
        for (xmlNsPtr ns = nsParentPtr_->nsDef; ns && ns != genericPtr_; ns = ns->next) ++i;
        return i;
    }
    if (t == kXmlInvalidKind || isDocumentKind(t)) return 0;
    // Counts previous siblings; for an attribute that is its position among the element's
    // attributes.
    for (xmlNodePtr n = static_cast<xmlNodePtr>(genericPtr_)->prev; n; n = n->prev) ++i;
    return i;
}

std::size_t XmlNode::level() const {
    const int t = kind();
    if (t == kXmlInvalidKind || isDocumentKind(t)) return 0;
    // A declaration is counted one level below its holder element.
    xmlNodePtr n = t == XML_NAMESPACE_DECL ? nsParentPtr_ : static_cast<xmlNodePtr>(genericPtr_);
    std::size_t depth = t == XML_NAMESPACE_DECL && n ? 1 : 0;
    // A document's root element has level 1 and a declaration on it level 2; a detached element
    // has level 0.
    for (; n && n->parent; n = n->parent) ++depth;
    return depth;
}

std::shared_ptr<XmlDocument> XmlNode::rootDocument() const {
    const int t = kind();
    if (t == kXmlInvalidKind) return nullptr;
    if (isDocumentKind(t)) return std::static_pointer_cast<XmlDocument>(nodeWithPrimitive(genericPtr_));
    xmlNodePtr n = t == XML_NAMESPACE_DECL ? nsParentPtr_ : static_cast<xmlNodePtr>(genericPtr_);
    // Found through the node's document pointer; a standalone declaration has none.
    return n ? XmlDocument::nodeWithPrimitive(n->doc) : nullptr;
}

std::shared_ptr<XmlNode> XmlNode::parent() const {
    const int t = kind();
    // A declaration's parent is the element that holds it.
    if (t == XML_NAMESPACE_DECL) return nodeWithPrimitive(nsParentPtr_);
    if (t == kXmlInvalidKind || isDocumentKind(t)) return nullptr;
    return nodeWithPrimitive(static_cast<xmlNodePtr>(genericPtr_)->parent);
}

std::shared_ptr<XmlNode> XmlNode::previousSibling() const {
    const int t = kind();
    // Attributes and namespace declarations report no siblings.
    if (!isTreeKind(t) && t != XML_ENTITY_REF_NODE && !isDtdKind(t)) return nullptr;
    return nodeWithPrimitive(static_cast<xmlNodePtr>(genericPtr_)->prev);
}

std::shared_ptr<XmlNode> XmlNode::nextSibling() const {
    const int t = kind();
    if (!isTreeKind(t) && t != XML_ENTITY_REF_NODE && !isDtdKind(t)) return nullptr;
    return nodeWithPrimitive(static_cast<xmlNodePtr>(genericPtr_)->next);
}

std::shared_ptr<XmlNode> XmlNode::nextNode() const {
    const int t = kind();
    if (!isTreeKind(t) && !isDocumentKind(t) && t != XML_ENTITY_REF_NODE && t != XML_DTD_NODE) return nullptr;
    auto* n = static_cast<xmlNodePtr>(genericPtr_);
    // Document order: a node with children steps into its first child; entity references and DTD
    // nodes are not entered.
    if ((t == XML_ELEMENT_NODE || isDocumentKind(t)) && n->children) return nodeWithPrimitive(n->children);
    // Otherwise the next sibling of the node or of its nearest ancestor that has one, never
    // climbing past the document.
    for (xmlNodePtr x = n; x && !isDocumentKind(x->type); x = x->parent) {
        if (x->next) return nodeWithPrimitive(x->next);
    }
    return nullptr;
}

std::shared_ptr<XmlNode> XmlNode::previousNode() const {
    const int t = kind();
    if (!isTreeKind(t) && t != XML_ENTITY_REF_NODE && t != XML_DTD_NODE) return nullptr;
    auto* n = static_cast<xmlNodePtr>(genericPtr_);
    if (xmlNodePtr p = n->prev) {
        while (p->type == XML_ELEMENT_NODE && p->last) p = p->last;
        return nodeWithPrimitive(p);
    }
    // With no previous sibling, the parent comes before the node.
    return nodeWithPrimitive(n->parent);
}

std::optional<std::string> XmlNode::localName() const {
    const int t = kind();
    if (t == XML_ELEMENT_NODE || t == XML_ATTRIBUTE_NODE) {
        auto* n = static_cast<xmlNodePtr>(genericPtr_);
        const std::string full = str(n->name);
        // A namespaced node already stores only its local name.
        if (n->ns) return full;
        // A node without a namespace may be stored as "a:b", giving "b".
        return splitQName(full).second;
    }
    return name();
}

std::optional<std::string> XmlNode::prefix() const {
    const int t = kind();
    if (t != XML_ELEMENT_NODE && t != XML_ATTRIBUTE_NODE) return std::nullopt;
    auto* n = static_cast<xmlNodePtr>(genericPtr_);
    // "" when the namespace has no prefix.
    if (n->ns) return str(n->ns->prefix);
    // For a node without a namespace, the text before a colon in the stored name, or "".
    return splitQName(str(n->name)).first;
}

std::optional<std::string> XmlNode::URI() const {
    const int t = kind();
    if (t != XML_ELEMENT_NODE && t != XML_ATTRIBUTE_NODE) return std::nullopt;
    auto* n = static_cast<xmlNodePtr>(genericPtr_);
    // Only a namespace gives a URI; a node stored as "a:b" without one has none.
    return n->ns ? optStr(n->ns->href) : std::nullopt;
}

std::optional<std::string> XmlNode::XPath() const {
    const int t = kind();
    if (t == kXmlInvalidKind) return std::nullopt;
    if (isDocumentKind(t)) return std::string("/");
    ErrorScope scope;
    if (t == XML_NAMESPACE_DECL) {
        if (!nsParentPtr_) return std::nullopt;
        auto path = adopt(xmlGetNodePath(nsParentPtr_));
        if (!path) return std::nullopt;
        // Example: a declaration of "a" on /root gives "/root/namespace::a".
        return *path + "/namespace::" + str(static_cast<xmlNsPtr>(genericPtr_)->prefix);
    }
    auto* n = static_cast<xmlNodePtr>(genericPtr_);
    // Nodes under a DTD get no path.
    if (isInsideDtd(n)) return std::nullopt;
    return adopt(xmlGetNodePath(n));
}

std::optional<XmlNodeList> XmlNode::nodesForXPath(const std::string& xpath, fnd::Error* error) const {
    ErrorScope scope;
    const auto fail = [&]() -> std::optional<XmlNodeList> {
        if (error) {
            // The stored error is reported only if it arose inside this scope; otherwise a generic
            // code 1 in the XML domain.
            auto last = scope.errorRaised() ? lastError() : std::nullopt;
            *error = last ? *last : fnd::Error(kXmlErrorDomain, 1);
        }
        return std::nullopt;
    };
    const int t = kind();
    xmlNodePtr context = nullptr;
    if (t == XML_NAMESPACE_DECL) {
        context = nsParentPtr_;
    } else if (isTreeKind(t) || t == XML_ATTRIBUTE_NODE || isDocumentKind(t)) {
        context = static_cast<xmlNodePtr>(genericPtr_);
    }
    // Invalidated wrappers, standalone declarations and nodes inside a DTD cannot be a context.
    if (!context || isInsideDtd(context)) return fail();
    xmlDocPtr doc = isDocumentKind(context->type) ? reinterpret_cast<xmlDocPtr>(context) : context->doc;

    xmlXPathContextPtr ctx = xmlXPathNewContext(doc);
    if (!ctx) return fail();
    // Errors go to the thread's handler of the scope: a context handler would get them
    // without their message.
    ctx->node = context;
    // Bounds the work of a runaway expression.
    ctx->opLimit = 100'000'000;

    // The prefixes declared around the context node can be used in the expression.
    xmlNodePtr scopeElement = context;
    // Text and attribute contexts take their prefixes from their parent element.
    if (context->type == XML_ATTRIBUTE_NODE || isTreeKind(context->type)) {
        if (context->type != XML_ELEMENT_NODE) scopeElement = context->parent;
    } else if (doc) {
        // A document context takes them from its root element.
        scopeElement = xmlDocGetRootElement(doc);
    }
    std::set<std::string> registered;
    for (xmlNodePtr e = scopeElement; e && e->type == XML_ELEMENT_NODE; e = e->parent) {
        for (xmlNsPtr ns = e->nsDef; ns; ns = ns->next) {
            // Walking upward and skipping prefixes already registered lets the innermost
            // declaration win; the default namespace cannot be registered because it has no
            // prefix.
            if (ns->prefix && registered.insert(str(ns->prefix)).second) xmlXPathRegisterNs(ctx, ns->prefix, ns->href);
        }
    }

    // An invalid expression or one over the operation limit gives a null result.
    xmlXPathObjectPtr result = xmlXPathEvalExpression(xc(xpath), ctx);
    if (!result) {
        xmlXPathFreeContext(ctx);
        return fail();
    }
    XmlNodeList out;
    if (result->type == XPATH_NODESET && result->nodesetval) {
        for (int i = 0; i < result->nodesetval->nodeNr; ++i) {
            xmlNodePtr n = result->nodesetval->nodeTab[i];
            if (!n) continue;
            if (n->type != XML_NAMESPACE_DECL) {
                if (auto w = nodeWithPrimitive(n)) out.push_back(std::move(w));
                continue;
            }
            // Namespace nodes of a result are copies that point at their element: answer the
            // declaration itself when it is found, a standalone copy otherwise.
            auto* dup = reinterpret_cast<xmlNsPtr>(n);
            auto* owner = reinterpret_cast<xmlNodePtr>(dup->next);
            std::shared_ptr<XmlNode> w;
            if (owner && owner->type == XML_ELEMENT_NODE) {
                bool found = false;
                // The innermost declaration of the prefix decides; a shadowed one with another
                // href falls through to a copy.
                for (xmlNodePtr e = owner; e && e->type == XML_ELEMENT_NODE && !found; e = e->parent) {
                    for (xmlNsPtr ns = e->nsDef; ns; ns = ns->next) {
                        if (!samePrefix(ns->prefix, dup->prefix)) continue;
                        found = true;
                        if (sameHref(ns->href, dup->href)) w = nodeWithPrimitive(ns, e);
                        break;
                    }
                }
            }
            // The copy is standalone and owned by its wrapper; the "xml" namespace, which the tree
            // never declares, also ends up here.
            if (!w) w = nodeWithPrimitive(newNamespace(dup->href, dup->prefix));
            if (w) out.push_back(std::move(w));
        }
    }
    // Freed only after the loop, because the namespace copies in it were read above; the wrappers
    // point at tree nodes, not at the result.
    xmlXPathFreeObject(result);
    xmlXPathFreeContext(ctx);
    return out;
}

std::string XmlNode::XMLStringWithOptions(bool prettyPrint) const {
    const int t = kind();
    if (t == kXmlInvalidKind) return {};
    ErrorScope scope;
    if (t == XML_NAMESPACE_DECL) {
        auto* ns = static_cast<xmlNsPtr>(genericPtr_);
        std::string out = "xmlns";
        // Written by hand: a default namespace gives xmlns="…", a prefixed one xmlns:p="…".
        if (ns->prefix) out.append(":").append(str(ns->prefix));
        out.append("=\"").append(escapeAttribute(str(ns->href))).append("\"");
        return out;
    }
    if (isDocumentKind(t)) {
        xmlChar* mem = nullptr;
        int size = 0;
        // Documents are written whole in UTF-8, with indentation only when prettyPrint is set.
        xmlDocDumpFormatMemoryEnc(static_cast<xmlDocPtr>(genericPtr_), &mem, &size, "UTF-8", prettyPrint ? 1 : 0);
        std::string out = mem ? std::string(reinterpret_cast<const char*>(mem), size > 0 ? size : 0) : std::string();
        xmlFree(mem);
        return out;
    }
    auto* n = static_cast<xmlNodePtr>(genericPtr_);
    xmlBufferPtr buf = xmlBufferCreate();
    if (!buf) return {};
    std::string out;
    if (xmlNodeDump(buf, n->doc, n, 0, prettyPrint ? 1 : 0) >= 0) out = str(xmlBufferContent(buf));
    xmlBufferFree(buf);
    // The dump of an attribute starts with a space, so ' id="x"' is returned as 'id="x"'.
    if (t == XML_ATTRIBUTE_NODE && !out.empty() && out.front() == ' ') out.erase(0, 1);
    return out;
}

// ---------------------------------------------------------------------------------------------
// Editing

void XmlNode::setName(const std::string& name) {
    const int t = kind();
    if (t == kXmlInvalidKind) return;
    ErrorScope scope;
    if (t == XML_NAMESPACE_DECL) {
        auto* ns = static_cast<xmlNsPtr>(genericPtr_);
        if (ns->prefix) xmlFree(const_cast<xmlChar*>(ns->prefix));
        // An empty name turns the declaration into a default namespace.
        ns->prefix = name.empty() ? nullptr : xmlStrdup(xc(name));
        return;
    }
    auto* n = static_cast<xmlNodePtr>(genericPtr_);
    if (isInsideDtd(n)) return;
    if (t == XML_PI_NODE) {
        xmlNodeSetName(n, xc(name));
        return;
    }
    if (t != XML_ELEMENT_NODE && t != XML_ATTRIBUTE_NODE) return;
    const auto [prefix, local] = splitQName(name);
    if (t == XML_ELEMENT_NODE) {
        // An empty prefix looks up the default namespace, so an unprefixed element moves into the
        // default namespace in scope, or none.
        xmlNsPtr ns = findInScope(n, prefix.empty() ? nullptr : xc(prefix));
        if (ns || prefix.empty()) {
            xmlNodeSetName(n, xc(local));
            n->ns = ns;
        } else {
            // A prefix nothing declares in scope is kept as part of the stored name, with no
            // namespace.
            xmlNodeSetName(n, xc(name));
            n->ns = nullptr;
        }
        return;
    }
    auto* a = reinterpret_cast<xmlAttrPtr>(n);
    xmlNsPtr ns = nullptr;
    if (!prefix.empty()) {
        if (a->parent) {
            // An attached attribute resolves its prefix against its element; a detached one can
            // only use the namespace its wrapper already owns.
            ns = findInScope(a->parent, xc(prefix));
        } else if (ownedNs_ && samePrefix(ownedNs_->prefix, xc(prefix))) {
            ns = ownedNs_;
        }
    }
    xmlNodeSetName(n, xc(ns || prefix.empty() ? local : name));
    a->ns = ns;
    // An owned namespace the new name no longer uses is freed.
    if (ownedNs_ && ns != ownedNs_) setOwnedNamespace(nullptr);
}

void XmlNode::setStringValue(const std::string& value) {
    const int t = kind();
    if (t == kXmlInvalidKind) return;
    ErrorScope scope;
    if (t == XML_NAMESPACE_DECL) {
        auto* ns = static_cast<xmlNsPtr>(genericPtr_);
        if (ns->href) xmlFree(const_cast<xmlChar*>(ns->href));
        // Rewritten in place, so every node using the declaration follows the new href.
        ns->href = xmlStrdup(xc(value));
        return;
    }
    auto* n = static_cast<xmlNodePtr>(genericPtr_);
    if (isInsideDtd(n)) return;
    if (t == XML_ELEMENT_NODE || t == XML_ATTRIBUTE_NODE) {
        if (t == XML_ATTRIBUTE_NODE) {
            // An ID is filed under its value: take it out before the value changes.
            auto* a = reinterpret_cast<xmlAttrPtr>(n);
            if (KV_ATTR_TYPE(a) == static_cast<unsigned>(XML_ATTRIBUTE_ID)) {
                if (a->doc) xmlRemoveID(a->doc, a);
                KV_ATTR_CLEAR_TYPE(a);
            }
        }
        while (n->children) removeFromTree(n->children);
        // An empty element ends with no children, while an attribute always gets a text child,
        // even an empty one, so stringValue gives "" rather than nullopt.
        if (value.empty() && t == XML_ELEMENT_NODE) return;
        xmlNodePtr text = xmlNewDocText(n->doc, xc(value));
        if (!text) return;
        // The new text node is linked by hand as the only child.
        text->parent = n;
        n->children = n->last = text;
        return;
    }
    if (t == XML_TEXT_NODE || t == XML_CDATA_SECTION_NODE || t == XML_COMMENT_NODE || t == XML_PI_NODE) {
        xmlNodeSetContent(n, xc(value));
    }
}

void XmlNode::detach() {
    const int t = kind();
    if (t == kXmlInvalidKind) return;
    ErrorScope scope;
    if (t == XML_NAMESPACE_DECL) {
        if (!nsParentPtr_) return;
        // Users of the declaration switch to another in-scope one of the same prefix and href, or
        // lose their namespace; the wrapper then owns it.
        removeDeclaration(nsParentPtr_, static_cast<xmlNsPtr>(genericPtr_), nullptr);
        setNamespaceHolder(nullptr);
        return;
    }
    if (!isTreeKind(t) && t != XML_ATTRIBUTE_NODE && t != XML_ENTITY_REF_NODE) return;
    auto* n = static_cast<xmlNodePtr>(genericPtr_);
    // A node that is already top-level, or sits in a DTD, is left as it is.
    if (!n->parent || isInsideDtd(n)) return;
    xmlUnlinkNode(n);
    makeDetached(n);
}

std::shared_ptr<XmlNode> XmlNode::copy() const {
    const int t = kind();
    if (t == kXmlInvalidKind) return nullptr;
    ErrorScope scope;
    if (t == XML_NAMESPACE_DECL) {
        auto* ns = static_cast<xmlNsPtr>(genericPtr_);
        return nodeWithPrimitive(newNamespace(ns->href, ns->prefix));
    }
    if (isDocumentKind(t)) return nodeWithPrimitive(xmlCopyDoc(static_cast<xmlDocPtr>(genericPtr_), 1));
    auto* n = static_cast<xmlNodePtr>(genericPtr_);
    if (isInsideDtd(n)) return nullptr;
    if (t == XML_ATTRIBUTE_NODE) {
        auto* a = reinterpret_cast<xmlAttrPtr>(n);
        // Copied without a target element.
        xmlAttrPtr c = xmlCopyProp(nullptr, a);
        if (!c) return nullptr;
        // The reference is cleared so makeDetached leaves the namespace alone; the copy gets its
        // own standalone declaration below.
        c->ns = nullptr;
        auto wrapper = nodeWithPrimitive(c);
        makeDetached(reinterpret_cast<xmlNodePtr>(c));
        if (a->ns) {
            c->ns = newNamespace(a->ns->href, a->ns->prefix);
            wrapper->setOwnedNamespace(c->ns);
        }
        return wrapper;
    }
    if (!isTreeKind(t) && t != XML_ENTITY_REF_NODE) return nullptr;
    // Deep copy made in the node's document, then made standalone.
    xmlNodePtr c = xmlDocCopyNode(n, n->doc, 1);
    if (!c) return nullptr;
    makeDetached(c);
    return nodeWithPrimitive(c);
}

bool XmlNode::canTakeChild(const XmlNode* child, const _xmlNode* replacing) const {
    const int t = kind();
    // Only elements and documents take children, and the child must be a live wrapper.
    if (!child || !child->genericPtr_ || (t != XML_ELEMENT_NODE && !isDocumentKind(t))) return false;
    auto* parent = static_cast<xmlNodePtr>(genericPtr_);
    if (isInsideDtd(parent)) return false;
    const int ct = child->kind();
    auto* c = static_cast<xmlNodePtr>(child->genericPtr_);
    // The child must be detached.
    if (c->parent || c == replacing) return false;
    if (t == XML_ELEMENT_NODE) {
        if (!isTreeKind(ct) && ct != XML_ENTITY_REF_NODE) return false;
    } else {
        // A document takes elements, processing instructions and comments only.
        if (ct != XML_ELEMENT_NODE && ct != XML_PI_NODE && ct != XML_COMMENT_NODE) return false;
        if (ct == XML_ELEMENT_NODE) {
            for (xmlNodePtr x = parent->children; x; x = x->next) {
                // A document holds one element; when replacing, the element being replaced does
                // not count.
                if (x->type == XML_ELEMENT_NODE && x != replacing) return false;
            }
        }
    }
    // A node cannot go below itself.
    for (xmlNodePtr a = parent; a; a = a->parent) {
        // Example: inserting an element into one of its own descendants finds the element among
        // the new parent's ancestors and is refused.
        if (a == c) return false;
    }
    return true;
}

void XmlNode::linkChild(_xmlNode* child, _xmlNode* before) {
    auto* parent = static_cast<xmlNodePtr>(genericPtr_);
    xmlDocPtr doc = isDocumentKind(parent->type) ? reinterpret_cast<xmlDocPtr>(parent) : parent->doc;
    // The child first takes the parent's document and resolves entity references against it.
    attachTree(child, doc);
    child->parent = parent;
    child->next = before;
    // A null `before` appends after the last child.
    child->prev = before ? before->prev : parent->last;
    if (child->prev) {
        child->prev->next = child;
    } else {
        // With no previous sibling the child becomes the first child.
        parent->children = child;
    }
    if (before) {
        before->prev = child;
    } else {
        parent->last = child;
    }
}

bool XmlNode::insertChild(const std::shared_ptr<XmlNode>& child, std::size_t index) {
    ErrorScope scope;
    if (!canTakeChild(child.get(), nullptr)) return false;
    auto* parent = static_cast<xmlNodePtr>(genericPtr_);
    // An index equal to the child count appends; a larger one is refused.
    if (index > countChildren(parent)) return false;
    linkChild(static_cast<xmlNodePtr>(child->genericPtr_), childAt(parent, index));
    return true;
}

bool XmlNode::addChild(const std::shared_ptr<XmlNode>& child) {
    // Appending goes through insertChild, so the same checks apply.
    if (!hasChildList(kind())) return false;
    return insertChild(child, childCount());
}

bool XmlNode::removeChildAtIndex(std::size_t index) {
    const int t = kind();
    if (t != XML_ELEMENT_NODE && !isDocumentKind(t)) return false;
    ErrorScope scope;
    auto* parent = static_cast<xmlNodePtr>(genericPtr_);
    if (isInsideDtd(parent)) return false;
    xmlNodePtr c = childAt(parent, index);
    // The document type stays: entity references of the document lean on it.
    if (!c || c->type == XML_DTD_NODE) return false;
    // A wrapped child becomes a detached node; an unwrapped one is freed.
    removeFromTree(c);
    return true;
}

bool XmlNode::replaceChildAtIndex(std::size_t index, const std::shared_ptr<XmlNode>& node) {
    ErrorScope scope;
    const int t = kind();
    if (t != XML_ELEMENT_NODE && !isDocumentKind(t)) return false;
    auto* parent = static_cast<xmlNodePtr>(genericPtr_);
    xmlNodePtr old = childAt(parent, index);
    // Passing the old child lets a document replace its single root element.
    if (!old || old->type == XML_DTD_NODE || !canTakeChild(node.get(), old)) return false;
    // Read before removal, since removeFromTree may free the old child.
    xmlNodePtr before = old->next;
    removeFromTree(old);
    linkChild(static_cast<xmlNodePtr>(node->genericPtr_), before);
    return true;
}

bool XmlNode::setChildren(const XmlNodeList& children) {
    const int t = kind();
    if (t != XML_ELEMENT_NODE && !isDocumentKind(t)) return false;
    ErrorScope scope;
    auto* parent = static_cast<xmlNodePtr>(genericPtr_);
    if (isInsideDtd(parent)) return false;
    for (xmlNodePtr c = parent->children; c;) {
        xmlNodePtr next = c->next;
        // The document type node is kept, so new children follow it.
        if (c->type != XML_DTD_NODE) removeFromTree(c);
        c = next;
    }
    bool all = true;
    // addChild runs first in each step, so every child is tried; the result is true only when all
    // were added.
    for (const auto& child : children) all = addChild(child) && all;
    return all;
}

}  // namespace korvane
