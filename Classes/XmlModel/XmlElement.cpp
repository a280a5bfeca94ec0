/*
 * Wraps a libxml2 element node so its attributes, namespace declarations and child elements can be
 * read and edited. Each method takes the raw node from genericPtr(), walks libxml2's linked lists
 * (properties, nsDef, children) and returns results through nodeWithPrimitive, which hands back
 * the single wrapper cached for each primitive. Edits run inside an ErrorScope and go through
 * XmlNode's helpers (removeFromTree, attachTree, makeDetached, removeDeclaration,
 * adoptAttributeNamespace), so wrapped parts survive being unlinked and namespace pointers keep
 * pointing at live declarations. The editing methods refuse nodes that isInsideDtd finds under a
 * document type.
 */
#include "XmlModel/XmlElement.h"

#include <libxml/tree.h>

#include "XmlModel/XmlDocument.h"
#include "XmlModel/XmlStringAdditions.h"

namespace korvane {

namespace {

const xmlChar* xc(const std::string& s) { return xmlstring::xmlChar(s); }

// A null libxml2 string reads as an empty string, so a missing prefix or href compares as "".
std::string str(const xmlChar* s) { return s ? std::string(reinterpret_cast<const char*>(s)) : std::string(); }

// The name as written: "prefix:local" or "local".
std::string qualifiedName(xmlNodePtr n) {
    // An element stored as local name "item" whose namespace has prefix "a" gives "a:item"; one in
    // a prefixless (default) namespace gives just "item".
    if (n->ns && n->ns->prefix) return str(n->ns->prefix) + ":" + str(n->name);
    return str(n->name);
}

// When the node has a namespace, libxml2 already stores only the local part in name. Without one,
// the stored name may still hold a colon, so "a:item" gives "item" and "item" stays "item".
std::string localPart(xmlNodePtr n) {
    std::string name = str(n->name);
    if (n->ns) return name;
    const auto colon = name.find(':');
    return colon == std::string::npos ? name : name.substr(colon + 1);
}

bool inNamespace(xmlNodePtr n, const std::optional<std::string>& URI) {
    // With no URI asked for, a node matches when it has no namespace or one whose href is null.
    if (!URI) return n->ns == nullptr || n->ns->href == nullptr;
    // Otherwise the node's namespace href must equal the URI byte for byte.
    return n->ns && n->ns->href && str(n->ns->href) == *URI;
}

}  // namespace

std::shared_ptr<XmlElement> XmlElement::nodeWithPrimitive(void* primitive) {
    // Type is checked first so the cast below only ever sees an element, which
    // XmlNode::nodeWithPrimitive builds as XmlElement.
    if (!primitive || static_cast<xmlNodePtr>(primitive)->type != XML_ELEMENT_NODE) return nullptr;
    return std::static_pointer_cast<XmlElement>(XmlNode::nodeWithPrimitive(primitive));
}

std::shared_ptr<XmlElement> XmlElement::initWithXMLString(const std::string& xml, fnd::Error* error) {
    // On a parse failure parseBytes returns null and the error, if any, is reported through
    // `error`.
    xmlDocPtr doc = XmlDocument::parseBytes(xml.data(), xml.size(), error);
    if (!doc) return nullptr;
    ErrorScope scope;
    xmlNodePtr root = xmlDocGetRootElement(doc);
    if (root) {
        // The root is unlinked so that freeing the document below does not free it as well.
        xmlUnlinkNode(root);
        // Clears its document pointers, copies any namespaces it borrows from outside, drops its
        // IDs from the document's table and cuts entity references loose, all of which would
        // otherwise point into the document freed next.
        makeDetached(root);
    }
    xmlFreeDoc(doc);
    // A document without a root element gives nullptr here.
    return nodeWithPrimitive(root);
}

std::shared_ptr<XmlElement> XmlElement::elementWithNameXmlns(const std::string& name, const std::string& xmlns) {
    auto element = elementWithName(name);
    // setXmlns declares a default namespace on the new element and, since it has none yet, puts
    // the element into it.
    if (element) element->setXmlns(xmlns);
    return element;
}

// ---------------------------------------------------------------------------------------------
// Attributes

std::shared_ptr<XmlNode> XmlElement::attributeForName(const std::string& name) const {
    auto* e = static_cast<xmlNodePtr>(genericPtr());
    // An invalidated wrapper has no primitive; every query then answers nullptr or an empty list.
    if (!e) return nullptr;
    for (xmlAttrPtr a = e->properties; a; a = a->next) {
        // Only the stored name is compared: for a namespaced attribute that is the local name,
        // while one built by attributeWithName("x:id", ...) is stored whole as "x:id".
        if (xmlStrEqual(a->name, xc(name))) return XmlNode::nodeWithPrimitive(a);
    }
    return nullptr;
}

std::shared_ptr<XmlNode> XmlElement::attributeForLocalName(const std::string& localName,
                                                           const std::optional<std::string>& URI) const {
    auto* e = static_cast<xmlNodePtr>(genericPtr());
    if (!e) return nullptr;
    for (xmlAttrPtr a = e->properties; a; a = a->next) {
        auto* n = reinterpret_cast<xmlNodePtr>(a);
        // A nullopt URI matches only attributes without a namespace.
        if (localPart(n) == localName && inNamespace(n, URI)) return XmlNode::nodeWithPrimitive(a);
    }
    return nullptr;
}

XmlNodeList XmlElement::attributes() const {
    XmlNodeList out;
    auto* e = static_cast<xmlNodePtr>(genericPtr());
    if (!e) return out;
    for (xmlAttrPtr a = e->properties; a; a = a->next) {
        // nodeWithPrimitive gives null for a wrapper already being destroyed; such attributes are
        // left out.
        if (auto w = XmlNode::nodeWithPrimitive(a)) out.push_back(std::move(w));
    }
    return out;
}

bool XmlElement::addAttribute(const std::shared_ptr<XmlNode>& attribute) {
    auto* e = static_cast<xmlNodePtr>(genericPtr());
    // Only a live attribute wrapper is accepted, and not on an element inside a DTD.
    if (!e || !attribute || attribute->kind() != kXmlAttributeKind || isInsideDtd(e)) return false;
    auto* a = static_cast<xmlAttrPtr>(attribute->genericPtr());
    // The attribute must be detached; one still on any element, this one included, is refused.
    if (a->parent) return false;
    ErrorScope scope;
    // One attribute per name and namespace.
    xmlNsPtr ns = attribute->ownedNamespace() ? attribute->ownedNamespace() : a->ns;
    // An existing attribute with the same local name and the same namespace href is taken out
    // first; removeFromTree frees it unless a wrapper keeps it alive as a detached node.
    for (xmlAttrPtr old = e->properties; old; old = old->next) {
        const bool sameNs = (!old->ns && !ns) || (old->ns && ns && xmlStrEqual(old->ns->href, ns->href));
        if (xmlStrEqual(old->name, a->name) && sameNs) {
            removeFromTree(reinterpret_cast<xmlNodePtr>(old));
            break;
        }
    }
    // The attribute is linked by hand at the end of the list.
    a->parent = e;
    a->next = nullptr;
    a->prev = nullptr;
    if (!e->properties) {
        e->properties = a;
    } else {
        xmlAttrPtr last = e->properties;
        while (last->next) last = last->next;
        last->next = a;
        a->prev = last;
    }
    // Gives the attribute and its children this element's document and resolves entity references
    // against it.
    attachTree(reinterpret_cast<xmlNodePtr>(a), e->doc);
    // Must follow the linking above, since adoptAttributeNamespace reads a->parent. Taking the
    // namespace out of the wrapper moves ownership, so the wrapper no longer frees it; the
    // attribute then uses an in-scope or newly declared declaration.
    if (xmlNsPtr own = attribute->takeOwnedNamespace()) adoptAttributeNamespace(reinterpret_cast<xmlNodePtr>(a), own);
    return true;
}

bool XmlElement::removeAttributeForName(const std::string& name) {
    auto* e = static_cast<xmlNodePtr>(genericPtr());
    if (!e || isInsideDtd(e)) return false;
    for (xmlAttrPtr a = e->properties; a; a = a->next) {
        // Only the first attribute with that stored name is removed.
        if (xmlStrEqual(a->name, xc(name))) {
            ErrorScope scope;
            removeFromTree(reinterpret_cast<xmlNodePtr>(a));
            return true;
        }
    }
    return false;
}

bool XmlElement::setAttributes(const XmlNodeList& attributes) {
    auto* e = static_cast<xmlNodePtr>(genericPtr());
    if (!e || isInsideDtd(e)) return false;
    {
        ErrorScope scope;
        while (e->properties) removeFromTree(reinterpret_cast<xmlNodePtr>(e->properties));
    }
    bool all = true;
    // addAttribute runs first in each step, so every entry is tried even after a failure; the
    // result is true only when all were added.
    for (const auto& a : attributes) all = addAttribute(a) && all;
    return all;
}

bool XmlElement::addAttributeWithName(const std::string& name, const std::string& value) {
    // attributeWithName gives nullptr on failure, which addAttribute rejects.
    return addAttribute(attributeWithName(name, value));
}

fnd::Dictionary XmlElement::attributesAsDictionary() const {
    fnd::Dictionary out;
    // emplace keeps the first of equal keys; namespaced attributes are keyed by local name, so
    // "a:x" and "b:x" collide.
    for (const auto& a : attributes()) out.emplace(a->name().value_or(""), a->stringValue().value_or(""));
    return out;
}

// ---------------------------------------------------------------------------------------------
// Namespaces

XmlNodeList XmlElement::namespaces() const {
    XmlNodeList out;
    auto* e = static_cast<xmlNodePtr>(genericPtr());
    if (!e) return out;
    for (xmlNsPtr ns = e->nsDef; ns; ns = ns->next) {
        // The element is passed as holder, so the wrappers do not own these declarations.
        if (auto w = XmlNode::nodeWithPrimitive(ns, e)) out.push_back(std::move(w));
    }
    return out;
}

std::shared_ptr<XmlNode> XmlElement::namespaceForPrefix(const std::string& prefix) const {
    // Walks this element and its element ancestors and stops at the document node; the innermost
    // declaration of a prefix wins.
    for (auto* e = static_cast<xmlNodePtr>(genericPtr()); e && e->type == XML_ELEMENT_NODE; e = e->parent) {
        for (xmlNsPtr ns = e->nsDef; ns; ns = ns->next) {
            // A null prefix reads as "", so asking for "" finds the default namespace.
            if (str(ns->prefix) == prefix) return XmlNode::nodeWithPrimitive(ns, e);
        }
    }
    return nullptr;
}

std::shared_ptr<XmlNode> XmlElement::resolveNamespaceForName(const std::string& name) const {
    const auto colon = name.find(':');
    // "svg:rect" looks up "svg"; "rect" looks up the default namespace.
    return namespaceForPrefix(colon == std::string::npos ? std::string() : name.substr(0, colon));
}

bool XmlElement::addNamespace(const std::shared_ptr<XmlNode>& ns) {
    auto* e = static_cast<xmlNodePtr>(genericPtr());
    // The declaration must be standalone: no holder element recorded in its wrapper.
    if (!e || !ns || ns->kind() != kXmlNamespaceKind || ns->nsParentPtr() || isInsideDtd(e)) return false;
    auto* decl = static_cast<xmlNsPtr>(ns->genericPtr());
    // A declaration that still belongs to someone (such as the document's own) cannot move.
    if (XmlNode::wrapperOf(decl) != ns.get() || decl->next) return false;
    ErrorScope scope;
    for (xmlNsPtr old = e->nsDef; old; old = old->next) {
        // Two prefixes match when both are null or both are equal strings.
        if ((!old->prefix && !decl->prefix) || (old->prefix && decl->prefix && xmlStrEqual(old->prefix, decl->prefix))) {
            // The nodes that used the old declaration now use the new one.
            removeDeclaration(e, old, decl);
            if (XmlNode* w = XmlNode::wrapperOf(old)) {
                // A wrapped old declaration becomes standalone and owned by its wrapper; an
                // unwrapped one has no other owner and is freed.
                w->setNamespaceHolder(nullptr);
            } else {
                xmlFreeNs(old);
            }
            break;
        }
    }
    // decl is appended to the end of this element's declaration list.
    decl->next = nullptr;
    xmlNsPtr* link = &e->nsDef;
    while (*link) link = &(*link)->next;
    *link = decl;
    // The wrapper now records this element as holder and stops owning the declaration, so its
    // destructor leaves it alone.
    ns->setNamespaceHolder(e);
    return true;
}

bool XmlElement::removeNamespaceForPrefix(const std::string& prefix) {
    auto* e = static_cast<xmlNodePtr>(genericPtr());
    if (!e || isInsideDtd(e)) return false;
    for (xmlNsPtr ns = e->nsDef; ns; ns = ns->next) {
        if (str(ns->prefix) != prefix) continue;
        ErrorScope scope;
        // With no replacement, users of the declaration switch to another in-scope declaration of
        // the same prefix and href, or lose their namespace.
        removeDeclaration(e, ns, nullptr);
        if (XmlNode* w = XmlNode::wrapperOf(ns)) {
            w->setNamespaceHolder(nullptr);
        } else {
            xmlFreeNs(ns);
        }
        return true;
    }
    return false;
}

bool XmlElement::setNamespaces(const XmlNodeList& namespaces) {
    auto* e = static_cast<xmlNodePtr>(genericPtr());
    if (!e || isInsideDtd(e)) return false;
    while (e->nsDef) removeNamespaceForPrefix(str(e->nsDef->prefix));
    bool all = true;
    for (const auto& ns : namespaces) all = addNamespace(ns) && all;
    return all;
}

std::optional<std::string> XmlElement::xmlns() const {
    auto* e = static_cast<xmlNodePtr>(genericPtr());
    if (!e) return std::nullopt;
    for (xmlNsPtr ns = e->nsDef; ns; ns = ns->next) {
        // Only declarations made on this element count; an inherited default namespace gives
        // nullopt.
        if (!ns->prefix) return str(ns->href);
    }
    return std::nullopt;
}

void XmlElement::setXmlns(const std::string& URI) {
    auto* e = static_cast<xmlNodePtr>(genericPtr());
    if (!e || isInsideDtd(e)) return;
    for (xmlNsPtr ns = e->nsDef; ns; ns = ns->next) {
        if (!ns->prefix) {
            // The existing default declaration is rewritten in place, so every node already using
            // it follows the new URI.
            XmlNode::nodeWithPrimitive(ns, e)->setStringValue(URI);
            return;
        }
    }
    // An empty name gives a declaration with a null prefix, that is, a default namespace.
    auto decl = namespaceWithName("", URI);
    if (!decl || !addNamespace(decl)) return;
    // An element without a namespace takes its new default one.
    if (!e->ns) e->ns = static_cast<xmlNsPtr>(decl->genericPtr());
}

// ---------------------------------------------------------------------------------------------
// Child elements

XmlNodeList XmlElement::elementsForName(const std::string& name) const {
    XmlNodeList out;
    auto* e = static_cast<xmlNodePtr>(genericPtr());
    if (!e) return out;
    for (xmlNodePtr c = e->children; c; c = c->next) {
        // Direct children only; "a:item" matches both a child with prefix a and a child without a
        // namespace stored under the name "a:item".
        if (c->type == XML_ELEMENT_NODE && qualifiedName(c) == name) out.push_back(XmlNode::nodeWithPrimitive(c));
    }
    return out;
}

XmlNodeList XmlElement::elementsForLocalName(const std::string& localName,
                                             const std::optional<std::string>& URI) const {
    XmlNodeList out;
    auto* e = static_cast<xmlNodePtr>(genericPtr());
    if (!e) return out;
    for (xmlNodePtr c = e->children; c; c = c->next) {
        // A nullopt URI selects only children without a namespace.
        if (c->type == XML_ELEMENT_NODE && localPart(c) == localName && inNamespace(c, URI)) {
            out.push_back(XmlNode::nodeWithPrimitive(c));
        }
    }
    return out;
}

std::shared_ptr<XmlElement> XmlElement::elementForName(const std::string& name) const {
    auto* e = static_cast<xmlNodePtr>(genericPtr());
    if (!e) return nullptr;
    for (xmlNodePtr c = e->children; c; c = c->next) {
        if (c->type == XML_ELEMENT_NODE && qualifiedName(c) == name) return nodeWithPrimitive(c);
    }
    return nullptr;
}

std::shared_ptr<XmlElement> XmlElement::elementForName(const std::string& name, const std::string& xmlns) const {
    auto* e = static_cast<xmlNodePtr>(genericPtr());
    if (!e) return nullptr;
    for (xmlNodePtr c = e->children; c; c = c->next) {
        // The string converts to an optional, so a child always needs a namespace whose href
        // equals xmlns.
        if (c->type == XML_ELEMENT_NODE && localPart(c) == name && inNamespace(c, xmlns)) return nodeWithPrimitive(c);
    }
    return nullptr;
}

}  // namespace korvane
