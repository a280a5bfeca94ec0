#pragma once
#include <cstddef>
#include <memory>
#include <string>

#include "XmlModel/XmlNode.h"
#include "fnd/Value.h"

struct _xmlDoc;

namespace korvane {

// A parsed or built XML document; owns the libxml2 document.
//
// Parsing is for untrusted bytes: no network, no external entities or DTDs are loaded,
// entities are not substituted, and the input size, nesting depth and the text that
// entity references can expand to are capped.
class XmlDocument : public XmlNode {
public:
    // Larger inputs are refused.
    static constexpr std::size_t kMaxDataLength = 32u << 20;
    // Most text all entity references of a document may stand for together.
    static constexpr std::size_t kMaxEntityExpansion = 32u << 20;

    XmlDocument(Key key, void* primitive) : XmlNode(key, primitive, nullptr) {}

    // The wrapper of a libxml2 document; nullptr for anything else.
    static std::shared_ptr<XmlDocument> nodeWithPrimitive(void* primitive);

    // Parses bytes. Null or empty data: nullptr and error code 0; bytes that do not parse:
    // nullptr and error code 1 (libxml2's own diagnostic is in `lastError`). Text nodes of
    // white space between elements are dropped. The options are accepted and not used.
    static std::shared_ptr<XmlDocument> initWithData(const fnd::Data* data, int options, fnd::Error* error);
    static std::shared_ptr<XmlDocument> initWithData(const fnd::Data& data, int options = 0,
                                                     fnd::Error* error = nullptr);
    static std::shared_ptr<XmlDocument> initWithXMLString(const std::string& xml, int options = 0,
                                                          fnd::Error* error = nullptr);
    // A new document around a detached element; nullptr when the element cannot be used.
    static std::shared_ptr<XmlDocument> initWithRootElement(const std::shared_ptr<XmlElement>& element);

    std::shared_ptr<XmlElement> rootElement() const;
    // Replaces the root element with a detached element.
    bool setRootElement(const std::shared_ptr<XmlElement>& element);

    // The document as UTF-8 XML text with its declaration.
    fnd::Data XMLData() const;

    using XmlNode::addChild;
    using XmlNode::insertChild;
    using XmlNode::removeChildAtIndex;
    using XmlNode::replaceChildAtIndex;
    using XmlNode::setChildren;

private:
    friend class XmlElement;
    // The shared parser: a libxml2 document or nullptr with the error set.
    static _xmlDoc* parseBytes(const char* bytes, std::size_t length, fnd::Error* error);
};

}  // namespace korvane
