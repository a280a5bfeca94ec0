/*
 * Shared helpers for the XML model tests. parseXml builds a document from a string through
 * XmlDocument::initWithData, elementNames lists the names of a node's element children, and
 * asElement downcasts a node wrapper to an element, giving null for other kinds.
 */
#pragma once
#include <string>
#include <vector>

#include "XmlModel/XmlDocument.h"
#include "XmlModel/XmlElement.h"
#include "XmlModel/XmlNode.h"

namespace kvtest {

inline std::shared_ptr<korvane::XmlDocument> parseXml(const std::string& xml, fnd::Error* error = nullptr) {
    return korvane::XmlDocument::initWithData(fnd::Data(xml.begin(), xml.end()), 0, error);
}

// The names of the element children, in order.
inline std::vector<std::string> elementNames(const korvane::XmlNode& node) {
    std::vector<std::string> out;
    // A node with no child list counts as having no children, and an element without a name is
    // listed as "?".
    for (const auto& c : node.children().value_or(korvane::XmlNodeList{})) {
        if (c->kind() == korvane::kXmlElementKind) out.push_back(c->name().value_or("?"));
    }
    return out;
}

inline std::shared_ptr<korvane::XmlElement> asElement(const std::shared_ptr<korvane::XmlNode>& node) {
    return std::dynamic_pointer_cast<korvane::XmlElement>(node);
}

}  // namespace kvtest
