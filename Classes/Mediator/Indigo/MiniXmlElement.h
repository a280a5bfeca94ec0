#pragma once
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fnd/URL.h"

namespace korvane {

// One element of a small XML document tree: name, attributes, child elements in document
// order and the character data met directly inside it. An element owns its children; the
// parent link is not owning and is cleared when the parent goes away.
class MiniXmlElement {
public:
    explicit MiniXmlElement(std::string name = {});
    ~MiniXmlElement();
    MiniXmlElement(const MiniXmlElement&) = delete;
    MiniXmlElement& operator=(const MiniXmlElement&) = delete;

    static std::shared_ptr<MiniXmlElement> initWithName(std::string name);

    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }
    // All character data directly inside, white space between child elements included.
    const std::string& text() const { return text_; }
    std::string& mutableText() { return text_; }
    void setText(std::string text) { text_ = std::move(text); }
    const std::vector<std::shared_ptr<MiniXmlElement>>& children() const { return children_; }
    // Takes the children, making this element their parent.
    void setChildren(std::vector<std::shared_ptr<MiniXmlElement>> children);
    // Attribute name to value, by name.
    const std::map<std::string, std::string>& attributes() const { return attributes_; }
    std::map<std::string, std::string>& mutableAttributes() { return attributes_; }
    void setAttributes(std::map<std::string, std::string> attributes) { attributes_ = std::move(attributes); }
    MiniXmlElement* parent() const { return parent_; }
    void setParent(MiniXmlElement* parent) { parent_ = parent; }

    // The first child of that name, or nullptr.
    std::shared_ptr<MiniXmlElement> getNamedChild(std::string_view name) const;
    // Every child of that name, in order.
    std::vector<std::shared_ptr<MiniXmlElement>> getNamedChildren(std::string_view name) const;
    // The text of the first child of that name; nullopt when there is none.
    std::optional<std::string> valueForKey(std::string_view key) const;
    std::optional<std::string> content() const { return valueForKey("content"); }
    std::optional<std::string> title() const { return valueForKey("title"); }
    // A URL made from the "href" attribute of the child "link"; nullopt when there is no such
    // child or attribute, or the value is no URL.
    std::optional<fnd::URL> link() const;

    // A new child with that name and text (empty for none), appended and returned.
    std::shared_ptr<MiniXmlElement> addChildWithName(std::string name, std::optional<std::string> text);
    void changeTextForNamedChild(std::string_view name, std::string text);
    void removeNamedChild(std::string_view name);
    void appendChild(const std::shared_ptr<MiniXmlElement>& child);

    // The element as XML text: <name attr="value">text or children</name>, with "&" in
    // attribute values written as "&amp;".
    std::string description() const;

private:
    void describe(std::string& out) const;

    std::map<std::string, std::string> attributes_;
    std::vector<std::shared_ptr<MiniXmlElement>> children_;
    std::string text_;
    std::string name_;
    MiniXmlElement* parent_ = nullptr;
};

}  // namespace korvane
