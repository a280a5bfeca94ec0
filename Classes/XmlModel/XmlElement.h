#pragma once
#include <memory>
#include <optional>
#include <string>

#include "XmlModel/XmlNode.h"
#include "fnd/Value.h"

namespace korvane {

// An element: attributes, namespace declarations and children on top of `XmlNode`.
class XmlElement : public XmlNode {
public:
    XmlElement(Key key, void* primitive) : XmlNode(key, primitive, nullptr) {}

    // The wrapper of a libxml2 element; nullptr for anything else.
    static std::shared_ptr<XmlElement> nodeWithPrimitive(void* primitive);
    // An element parsed from XML text (the document's root element, without a parent).
    static std::shared_ptr<XmlElement> initWithXMLString(const std::string& xml, fnd::Error* error = nullptr);
    // An element whose default namespace is `xmlns`.
    static std::shared_ptr<XmlElement> elementWithNameXmlns(const std::string& name, const std::string& xmlns);

    // The first attribute whose name is exactly `name` (local name, bytes compared, no
    // prefix handling), or nullptr.
    std::shared_ptr<XmlNode> attributeForName(const std::string& name) const;
    std::shared_ptr<XmlNode> attributeForLocalName(const std::string& localName,
                                                   const std::optional<std::string>& URI) const;
    XmlNodeList attributes() const;
    // Adds a detached attribute; one of the same name is replaced.
    bool addAttribute(const std::shared_ptr<XmlNode>& attribute);
    bool removeAttributeForName(const std::string& name);
    bool setAttributes(const XmlNodeList& attributes);
    bool addAttributeWithName(const std::string& name, const std::string& value);
    // name -> value; the first of equal names counts.
    fnd::Dictionary attributesAsDictionary() const;

    // Namespace declarations made on this element.
    XmlNodeList namespaces() const;
    // The declaration of a prefix ("" for the default namespace) here or on an ancestor.
    std::shared_ptr<XmlNode> namespaceForPrefix(const std::string& prefix) const;
    // The declaration that the prefix of a qualified name stands for.
    std::shared_ptr<XmlNode> resolveNamespaceForName(const std::string& name) const;
    // Adds a standalone declaration; one with the same prefix is replaced.
    bool addNamespace(const std::shared_ptr<XmlNode>& ns);
    bool removeNamespaceForPrefix(const std::string& prefix);
    bool setNamespaces(const XmlNodeList& namespaces);
    // The default namespace declared on this element.
    std::optional<std::string> xmlns() const;
    void setXmlns(const std::string& URI);

    // Child elements by qualified name, by local name and namespace URI.
    XmlNodeList elementsForName(const std::string& name) const;
    XmlNodeList elementsForLocalName(const std::string& localName, const std::optional<std::string>& URI) const;
    std::shared_ptr<XmlElement> elementForName(const std::string& name) const;
    std::shared_ptr<XmlElement> elementForName(const std::string& name, const std::string& xmlns) const;

    using XmlNode::addChild;
    using XmlNode::insertChild;
    using XmlNode::removeChildAtIndex;
    using XmlNode::replaceChildAtIndex;
    using XmlNode::setChildren;
};

}  // namespace korvane
