#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fnd/Error.h"

// libxml2's own types, declared here so that readers of the model need not see libxml2.
struct _xmlNode;
struct _xmlNs;
struct _xmlError;

namespace korvane {

class XmlNode;
class XmlElement;
class XmlDocument;
using XmlNodeList = std::vector<std::shared_ptr<XmlNode>>;

inline constexpr const char* kXmlErrorDomain = "XmlErrorDomain";

// Node kinds are libxml2's node type numbers.
inline constexpr std::int32_t kXmlInvalidKind = 0;
inline constexpr std::int32_t kXmlElementKind = 1;
inline constexpr std::int32_t kXmlAttributeKind = 2;
inline constexpr std::int32_t kXmlTextKind = 3;
inline constexpr std::int32_t kXmlCDataKind = 4;
inline constexpr std::int32_t kXmlEntityReferenceKind = 5;
inline constexpr std::int32_t kXmlEntityKind = 6;
inline constexpr std::int32_t kXmlProcessingInstructionKind = 7;
inline constexpr std::int32_t kXmlCommentKind = 8;
inline constexpr std::int32_t kXmlDocumentKind = 9;
inline constexpr std::int32_t kXmlDocumentTypeKind = 14;
inline constexpr std::int32_t kXmlNamespaceKind = 18;

// A wrapper of one libxml2 object: a node, an attribute, a document, a document type or a
// namespace declaration. There is at most one wrapper per object at a time (the object's
// private pointer leads back to it), so asking twice answers the same wrapper.
//
// Ownership: a document's wrapper owns the libxml2 document. An object without a parent is
// freed with its wrapper. When a document goes while wrappers of its nodes live on, those
// nodes are cut loose first and become detached trees that their wrappers free later.
// A document and its wrappers are used by one thread at a time.
class XmlNode : public std::enable_shared_from_this<XmlNode> {
protected:
    class Key {
        Key() = default;
        friend class XmlNode;
    };

public:
    XmlNode(Key, void* primitive, _xmlNode* nsParent);
    virtual ~XmlNode();
    XmlNode(const XmlNode&) = delete;
    XmlNode& operator=(const XmlNode&) = delete;

    // Once per process: libxml2 set up for threads. Every operation calls it; calling it
    // again does nothing.
    static void initialize();

    // The wrapper of a libxml2 object: the existing one or a new one (an `XmlDocument` for a
    // document, an `XmlElement` for an element, an `XmlNode` otherwise). A namespace
    // declaration needs the element that holds it; without one it counts as standalone and
    // is freed with its wrapper.
    static std::shared_ptr<XmlNode> nodeWithPrimitive(void* primitive, _xmlNode* nsParent = nullptr);

    // libxml2's structured error callback: keeps a copy of the error as the current thread's
    // last error, or forgets it when called without one.
    static void storeLastXMLError(void* userData, _xmlError* error);
    // The current thread's last libxml2 error (domain "XmlErrorDomain", libxml2's code, its
    // message trimmed); nullopt when there is none.
    static std::optional<fnd::Error> lastError();

    // Building. Names may carry a prefix ("p:name"); values are taken literally.
    static std::shared_ptr<XmlElement> elementWithName(const std::string& name);
    static std::shared_ptr<XmlElement> elementWithNameStringValue(const std::string& name,
                                                                  const std::string& stringValue);
    static std::shared_ptr<XmlElement> elementWithNameURI(const std::string& name, const std::string& URI);
    static std::shared_ptr<XmlNode> attributeWithName(const std::string& name, const std::string& stringValue);
    static std::shared_ptr<XmlNode> attributeWithNameURI(const std::string& name, const std::string& URI,
                                                         const std::string& stringValue);
    // A namespace declaration; an empty name declares the default namespace.
    static std::shared_ptr<XmlNode> namespaceWithName(const std::string& name, const std::string& stringValue);
    static std::shared_ptr<XmlNode> processingInstructionWithName(const std::string& name,
                                                                  const std::string& stringValue);
    static std::shared_ptr<XmlNode> commentWithStringValue(const std::string& stringValue);
    static std::shared_ptr<XmlNode> textWithStringValue(const std::string& stringValue);

    // The libxml2 object (null once it is gone) and, for a namespace declaration, the element
    // that holds it.
    void* genericPtr() const { return genericPtr_; }
    _xmlNode* nsParentPtr() const { return nsParentPtr_; }

    std::int32_t kind() const;
    // The name as libxml2 keeps it (local name for elements and attributes, the fixed name of
    // text and comment nodes, the prefix of a namespace declaration, "" for the default one).
    std::optional<std::string> name() const;
    void setName(const std::string& name);

    // Children in document order for documents, tree nodes and document types; nullopt for
    // attributes and namespace declarations. Keep the result in a variable before iterating:
    // `for (auto& c : *node->children())` would walk a list that is already destroyed.
    std::optional<XmlNodeList> children() const;
    std::size_t childCount() const;
    std::shared_ptr<XmlNode> childAtIndex(std::size_t index) const;

    // All text of a tree node, an attribute's value, a namespace declaration's URI; nullopt for
    // other kinds.
    std::optional<std::string> stringValue() const;
    void setStringValue(const std::string& value);

    // Position among its siblings (attributes among attributes), and depth (document 0).
    std::size_t index() const;
    std::size_t level() const;
    std::shared_ptr<XmlDocument> rootDocument() const;
    std::shared_ptr<XmlNode> parent() const;
    std::shared_ptr<XmlNode> previousSibling() const;
    std::shared_ptr<XmlNode> nextSibling() const;
    // Neighbours in document order.
    std::shared_ptr<XmlNode> previousNode() const;
    std::shared_ptr<XmlNode> nextNode() const;

    std::optional<std::string> localName() const;
    std::optional<std::string> prefix() const;
    std::optional<std::string> URI() const;

    // The node's location as an XPath expression.
    std::optional<std::string> XPath() const;
    // Nodes selected by an XPath expression with this node as context; the prefixes declared
    // around the node may be used. nullopt (and the error) when the expression fails; an
    // expression that selects no nodes answers an empty list.
    std::optional<XmlNodeList> nodesForXPath(const std::string& xpath, fnd::Error* error = nullptr) const;

    std::string XMLString() const { return XMLStringWithOptions(false); }
    std::string XMLStringWithOptions(bool prettyPrint) const;

    // Cuts the node from its parent; the wrapper then owns it.
    void detach();
    // A deep copy without a parent.
    std::shared_ptr<XmlNode> copy() const;

protected:
    // Children of documents and elements (public on those classes).
    bool insertChild(const std::shared_ptr<XmlNode>& child, std::size_t index);
    bool addChild(const std::shared_ptr<XmlNode>& child);
    bool removeChildAtIndex(std::size_t index);
    bool replaceChildAtIndex(std::size_t index, const std::shared_ptr<XmlNode>& node);
    bool setChildren(const XmlNodeList& children);

    // Makes libxml2 quiet on this thread for the scope and sends its errors to
    // storeLastXMLError; remembers whether an error arrived meanwhile.
    class ErrorScope {
    public:
        ErrorScope();
        ~ErrorScope();
        ErrorScope(const ErrorScope&) = delete;
        ErrorScope& operator=(const ErrorScope&) = delete;
        bool errorRaised() const;

    private:
        void (*oldStructured_)(void*, _xmlError*);
        void* oldStructuredContext_;
        void (*oldGeneric_)(void*, const char*, ...);
        void* oldGenericContext_;
        std::uint64_t serial_;
    };

    static XmlNode* wrapperOf(const void* primitive);

    // Whether `child` may become a child of this node (in place of `replacing`, if given).
    bool canTakeChild(const XmlNode* child, const _xmlNode* replacing) const;
    // Links a detached node into this node's children before `before` (at the end for null).
    void linkChild(_xmlNode* child, _xmlNode* before);

    // Cuts a node or attribute out of its tree and either hands it to its wrapper or frees it.
    static void removeFromTree(_xmlNode* node);
    // Makes a node that has just lost its parent independent of its former document: own
    // copies of the namespace declarations it uses, no document pointers, no IDs.
    static void makeDetached(_xmlNode* node);
    // Points a detached tree at the document it joins.
    static void attachTree(_xmlNode* node, void* doc);
    // Frees an object without a parent after cutting loose the wrapped parts inside it.
    static void releaseTree(_xmlNode* node);
    static void releaseDocument(void* doc);
    // Takes a namespace declaration off an element; the nodes that used it switch to
    // `replacement`, or to an equal declaration in scope, or to none.
    static void removeDeclaration(_xmlNode* element, _xmlNs* ns, _xmlNs* replacement);
    // Gives an attribute that joins an element a declaration of its namespace there.
    static void adoptAttributeNamespace(_xmlNode* attribute, _xmlNs* ownNs);
    static bool isInsideDtd(const _xmlNode* node);

    // The namespace of a detached attribute, which this wrapper frees unless taken.
    _xmlNs* ownedNamespace() const { return ownedNs_; }
    _xmlNs* takeOwnedNamespace();
    void setOwnedNamespace(_xmlNs* ns);
    // A namespace declaration wrapper's holder changes.
    void setNamespaceHolder(_xmlNode* element);

private:
    friend class XmlElement;
    friend class XmlDocument;

    void* genericPtr_;
    _xmlNode* nsParentPtr_;
    // The namespace of a detached attribute (freed with the wrapper).
    _xmlNs* ownedNs_ = nullptr;
    // A wrapped namespace declaration that belongs to no element (freed with the wrapper).
    bool ownsDeclaration_ = false;

    static void cutLooseWrappedParts(_xmlNode* root);
    static void releaseWrappedDeclarations(_xmlNode* element);
    static void invalidateWrappersIn(_xmlNode* root);
    void invalidate();
};

}  // namespace korvane
