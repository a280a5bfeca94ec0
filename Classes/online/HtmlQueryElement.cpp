/*
 * Reads fields out of a matched node's dictionary. When a key is missing, each accessor gives
 * nullopt or leaves the entry out instead of failing.
 */
#include "online/HtmlQueryElement.h"

namespace korvane {

namespace {

std::optional<std::string> stringAt(const fnd::Dictionary& d, std::string_view key) {
    const auto it = d.find(key);
    if (it == d.end()) return std::nullopt;
    return it->second.toString();
}

}  // namespace

std::optional<std::string> HtmlQueryElement::content() const { return stringAt(node_, "nodeContent"); }

std::optional<std::string> HtmlQueryElement::tagName() const { return stringAt(node_, "nodeName"); }

// Flattens "nodeAttributeArray" into a name-to-value map. It skips entries that are not
// dictionaries or that lack a name or "nodeContent", and when a name repeats, the later value
// wins.
fnd::Dictionary HtmlQueryElement::attributes() const {
    fnd::Dictionary out;
    const auto it = node_.find("nodeAttributeArray");
    if (it == node_.end() || !it->second.array()) return out;
    for (const auto& attribute : *it->second.array()) {
        const auto* d = attribute.dictionary();
        if (!d) continue;
        const auto name = stringAt(*d, "attributeName");
        const auto value = stringAt(*d, "nodeContent");
        if (name && value) out[*name] = *value;
    }
    return out;
}

// Builds the whole attribute dictionary again on each call.
std::optional<std::string> HtmlQueryElement::objectForKey(std::string_view attributeName) const {
    return stringAt(attributes(), attributeName);
}

std::string HtmlQueryElement::description() const { return fnd::Value(node_).debugDescription(); }

}  // namespace korvane
