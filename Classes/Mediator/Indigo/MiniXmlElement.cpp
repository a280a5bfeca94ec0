/*
 * Implements MiniXmlElement, a node that owns its children through shared pointers and refers to
 * its parent through a plain pointer, with lookups by child name and a writer that turns the
 * subtree back into XML-like text. Methods that attach children point their parent_ at this
 * element. Methods that detach children, or that run when the element is destroyed, set parent_ to
 * null for each child that still points here.
 */
#include "Mediator/Indigo/MiniXmlElement.h"

namespace korvane {

MiniXmlElement::MiniXmlElement(std::string name) : name_(std::move(name)) {}

MiniXmlElement::~MiniXmlElement() {
    for (const auto& child : children_) {
        // A child can outlive this element through other shared pointers, so its back pointer is
        // cleared.
        if (child && child->parent_ == this) child->parent_ = nullptr;
    }
}

std::shared_ptr<MiniXmlElement> MiniXmlElement::initWithName(std::string name) {
    return std::make_shared<MiniXmlElement>(std::move(name));
}

void MiniXmlElement::setChildren(std::vector<std::shared_ptr<MiniXmlElement>> children) {
    // The old children are detached first, so a child that is in both lists ends up pointing here
    // again.
    for (const auto& child : children_) {
        if (child && child->parent_ == this) child->parent_ = nullptr;
    }
    children_ = std::move(children);
    for (const auto& child : children_) {
        if (child) child->parent_ = this;
    }
}

std::shared_ptr<MiniXmlElement> MiniXmlElement::getNamedChild(std::string_view name) const {
    for (const auto& child : children_) {
        if (child && child->name_ == name) return child;
    }
    return nullptr;
}

std::vector<std::shared_ptr<MiniXmlElement>> MiniXmlElement::getNamedChildren(std::string_view name) const {
    std::vector<std::shared_ptr<MiniXmlElement>> out;
    for (const auto& child : children_) {
        if (child && child->name_ == name) out.push_back(child);
    }
    return out;
}

// The result is the text of the first child with that name. A child with no text gives an empty
// string, not nullopt: in <ad><title/></ad>, the key "title" gives "".
std::optional<std::string> MiniXmlElement::valueForKey(std::string_view key) const {
    auto child = getNamedChild(key);
    if (!child) return std::nullopt;
    return child->text_;
}

std::optional<fnd::URL> MiniXmlElement::link() const {
    auto child = getNamedChild("link");
    if (!child) return std::nullopt;
    auto it = child->attributes_.find("href");
    if (it == child->attributes_.end()) return std::nullopt;
    // The result is nullopt when there is no link child or it has no href; otherwise it is
    // whatever URL::parse makes of the href.
    return fnd::URL::parse(it->second);
}

std::shared_ptr<MiniXmlElement> MiniXmlElement::addChildWithName(std::string name, std::optional<std::string> text) {
    auto child = std::make_shared<MiniXmlElement>(std::move(name));
    child->text_ = text ? std::move(*text) : std::string();
    appendChild(child);
    return child;
}

void MiniXmlElement::appendChild(const std::shared_ptr<MiniXmlElement>& child) {
    if (!child) return;
    // The child is not removed from any earlier parent's list.
    child->parent_ = this;
    children_.push_back(child);
}

void MiniXmlElement::changeTextForNamedChild(std::string_view name, std::string text) {
    if (auto child = getNamedChild(name)) child->text_ = std::move(text);
}

void MiniXmlElement::removeNamedChild(std::string_view name) {
    // Only the first child with a matching name is removed.
    for (auto it = children_.begin(); it != children_.end(); ++it) {
        if (*it && (*it)->name_ == name) {
            if ((*it)->parent_ == this) (*it)->parent_ = nullptr;
            children_.erase(it);
            return;
        }
    }
}

std::string MiniXmlElement::description() const {
    std::string out;
    describe(out);
    return out;
}

// Attributes are written in map order, and only '&' in their values is escaped: a&b becomes
// a&amp;b. Element text is written as it stands, and an element with children writes only its
// children, never its own text.
void MiniXmlElement::describe(std::string& out) const {
    out += '<';
    out += name_;
    for (const auto& [key, value] : attributes_) {
        out += ' ';
        out += key;
        out += "=\"";
        for (char c : value) {
            if (c == '&') {
                out += "&amp;";
            } else {
                out += c;
            }
        }
        out += '"';
    }
    out += '>';
    if (children_.empty()) {
        out += text_;
    } else {
        for (const auto& child : children_) {
            if (child) child->describe(out);
        }
    }
    out += "</";
    out += name_;
    out += '>';
}

}  // namespace korvane
