#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "fnd/Value.h"

namespace korvane {

// One node matched by an `HtmlQuery` search, as its node dictionary:
//   "nodeName"           the node's name, when it has one;
//   "nodeContent"        its text: for an element the trimmed text of its text children (the
//                        last one counts), for other nodes with content that content;
//   "nodeAttributeArray" attribute dictionaries ("attributeName", and "nodeContent" with the
//                        trimmed value or "attributeContent" with a dictionary of its own);
//   "nodeChildArray"     the dictionaries of the child nodes other than text.
class HtmlQueryElement {
public:
    explicit HtmlQueryElement(fnd::Dictionary node) : node_(std::move(node)) {}

    const fnd::Dictionary& node() const { return node_; }

    std::optional<std::string> content() const;  // "nodeContent"
    std::optional<std::string> tagName() const;  // "nodeName"
    // Attribute name -> value; attributes without a value are left out.
    fnd::Dictionary attributes() const;
    std::optional<std::string> objectForKey(std::string_view attributeName) const;
    std::string description() const;

private:
    fnd::Dictionary node_;
};

}  // namespace korvane
