/*
 * Builds, links and serializes the nodes of the bookmark tree. Nodes come from the factory
 * functions, or from a file dictionary through initWithDictionary, and are written back through
 * dict. addChildNode and removeChildNode link and unlink them, keeping each child's raw parent
 * pointer in step with the parent's owning list. Any change to a node's children clears
 * keepBookFile_, so a book whose file was left untouched is written again once its pages change.
 * Lookups walk the tree: down by name or book path, and up through parent pointers for index paths
 * and ancestry.
 */
#include "core/BookmarkNode.h"

#include <algorithm>
#include <climits>

#include "core/PathUtils.h"
#include "core/StoredPaths.h"
#include "core/StringUtils.h"
#include "fnd/Strings.h"

namespace korvane {

namespace {

// Indexed by NodeType, so the order must match the enum values 0 to 4.
constexpr const char* kTypeNames[] = {"Book", "Folder", "Tag", "Page", "Web"};

std::optional<std::string> stringAt(const fnd::Value& dict, const char* key) {
    const fnd::Value* v = dict.find(key);
    return v && v->string() ? std::optional<std::string>(*v->string()) : std::nullopt;
}

}  // namespace

const char* BookmarkNode::nameOfNodeType(int type) {
    // An out-of-range type such as -1 or 5 gives nullptr, and dict then writes no nodeType.
    return type >= 0 && type <= BookmarkNodeTypeWeb ? kTypeNames[type] : nullptr;
}

BookmarkNode::Ptr BookmarkNode::initWithPath(std::string path, std::optional<std::string> name, int page,
                                             std::optional<fnd::Date> date, std::optional<fnd::Array> tags) {
    auto node = std::make_shared<BookmarkNode>();
    node->nodeType_ = BookmarkNodeTypePage;
    // The default title is taken from the path, so this line must run before the path is moved on
    // the next line.
    node->name_ = name ? std::move(*name) : getTitleFromPath(path);
    node->path_ = std::move(path);
    node->page_ = page;
    node->date_ = date;
    if (tags) node->tags_ = std::move(*tags);
    return node;
}

BookmarkNode::Ptr BookmarkNode::initWithURL(std::string url, std::optional<std::string> name,
                                            std::optional<fnd::Date> date, std::optional<fnd::Array> tags) {
    auto node = std::make_shared<BookmarkNode>();
    node->nodeType_ = BookmarkNodeTypeWeb;
    node->URL_ = std::move(url);
    node->name_ = std::move(name);
    node->date_ = date;
    if (tags) node->tags_ = std::move(*tags);
    return node;
}

BookmarkNode::Ptr BookmarkNode::initFolder(std::string name) {
    auto node = std::make_shared<BookmarkNode>();
    node->nodeType_ = BookmarkNodeTypeFolder;
    node->name_ = std::move(name);
    return node;
}

BookmarkNode::Ptr BookmarkNode::initBook(std::string name, std::string path) {
    auto node = std::make_shared<BookmarkNode>();
    node->nodeType_ = BookmarkNodeTypeBook;
    node->name_ = std::move(name);
    node->path_ = std::move(path);
    return node;
}

BookmarkNode::Ptr BookmarkNode::initWithDictionary(const fnd::Value& dict) {
    if (!dict.isDictionary()) return nullptr;
    const auto typeName = stringAt(dict, "nodeType");
    if (!typeName) return nullptr;
    const auto name = stringAt(dict, "name");

    // A folder without a name in the file gets an empty name.
    if (*typeName == "Folder") return initFolder(name.value_or(std::string()));

    if (*typeName == "Book" || *typeName == "Page") {
        // A book path names files under the information folders, so it has to stay inside them.
        const auto path = stringAt(dict, "path");
        if (!path || !isSafeStoredPath(*path)) return nullptr;
        if (*typeName == "Book") {
            auto node = initBook(name.value_or(std::string()), *path);
            // initBook always sets a name, so a name missing from the file is put back to none
            // here.
            if (!name) node->name_.reset();
            return node;
        }
        const fnd::Value& pageValue = dict["page"];
        const std::int64_t page = pageValue.toInteger();
        const fnd::Value* date = dict.find("date");
        const fnd::Value* tags = dict.find("tags");
        // The page is clamped to the int range, so a stored 5000000000 becomes INT_MAX instead of
        // wrapping; a missing page reads through toInteger.
        auto node = initWithPath(*path, name, static_cast<int>(std::clamp<std::int64_t>(page, INT_MIN, INT_MAX)),
                                 date && date->date() ? std::optional<fnd::Date>(*date->date()) : std::nullopt,
                                 tags && tags->array() ? std::optional<fnd::Array>(*tags->array()) : std::nullopt);
        if (!name) node->name_.reset();  // the file's node had none; keep it that way
        return node;
    }

    if (*typeName == "Web") {
        const auto url = stringAt(dict, "URL");
        const fnd::Value* date = dict.find("date");
        const fnd::Value* tags = dict.find("tags");
        auto node = initWithURL(url.value_or(std::string()), name,
                                date && date->date() ? std::optional<fnd::Date>(*date->date()) : std::nullopt,
                                tags && tags->array() ? std::optional<fnd::Array>(*tags->array()) : std::nullopt);
        // An entry without a URL keeps no URL at all rather than an empty one.
        if (!url) node->URL_.reset();
        return node;
    }
    return nullptr;  // "Tag" and anything unknown
}

BookmarkNode::~BookmarkNode() { detachChildren(); }

// Only links that still point here are cleared, so a child that has since moved to another parent
// is left alone. A child that outlives this node never keeps a dangling parent pointer.
void BookmarkNode::detachChildren() {
    for (const auto& child : nodeChildren_)
        if (child && child->nodeParent_ == this) child->nodeParent_ = nullptr;
}

fnd::Value BookmarkNode::dict() const {
    fnd::Value d = fnd::Value::makeDictionary();
    if (const char* typeName = nameOfNodeType(nodeType_)) d["nodeType"] = typeName;
    if (imagePath_) d["imagePath"] = *imagePath_;
    // Book nodes leave out nodeChildren entirely; every other node writes the key, as an empty
    // array when it has no children.
    if (nodeType_ != BookmarkNodeTypeBook) {
        fnd::Array children;
        children.reserve(nodeChildren_.size());
        for (const auto& child : nodeChildren_) children.push_back(child->dict());
        d["nodeChildren"] = std::move(children);
    }
    if (path_) d["path"] = *path_;
    if (name_) d["name"] = *name_;
    // Page and tags are always written, even when they are zero or empty.
    d["page"] = page_;
    if (date_) d["date"] = *date_;
    d["tags"] = tags_;
    if (URL_) d["URL"] = *URL_;
    return d;
}

void BookmarkNode::addChildNode(const Ptr& child) {
    // A node cannot become a child of itself or of a node below it.
    if (!child || existsInOther(child.get())) return;
    // Re-adding a child that is already here removes it first, so it moves to the end instead of
    // appearing twice.
    if (child->nodeParent_) child->nodeParent_->removeChildNode(child.get());
    child->nodeParent_ = this;
    nodeChildren_.push_back(child);
    keepBookFile_ = false;
}

bool BookmarkNode::removeChildNode(const BookmarkNode* child) {
    auto it = std::find_if(nodeChildren_.begin(), nodeChildren_.end(),
                           [&](const Ptr& c) { return c.get() == child; });
    if (it == nodeChildren_.end()) return false;
    Ptr keepAlive = *it;  // the caller may hold only a raw pointer to it
    nodeChildren_.erase(it);
    if (keepAlive->nodeParent_ == this) keepAlive->nodeParent_ = nullptr;
    keepBookFile_ = false;
    return true;
}

void BookmarkNode::setNodeChildren(Children children) {
    detachChildren();
    // The old children are unlinked first. Each new child then goes through addChildNode, which
    // takes it from any former parent and refuses any child that would create a cycle.
    nodeChildren_.clear();
    for (auto& child : children) addChildNode(child);
    keepBookFile_ = false;
}

BookmarkNode::Ptr BookmarkNode::getNodeByName(const std::string& name) const {
    for (const auto& child : nodeChildren_)
        if (child->name_ && *child->name_ == name) return child;
    return nullptr;
}

std::vector<int> BookmarkNode::getNodePath() const {
    std::vector<int> indices;
    // Walks upward, recording each node's index among its parent's children, then reverses. A node
    // that is child 0 of the root's child 2 gives [2, 0].
    for (const BookmarkNode* node = this; node->nodeParent_; node = node->nodeParent_) {
        const Children& siblings = node->nodeParent_->nodeChildren_;
        auto it = std::find_if(siblings.begin(), siblings.end(), [&](const Ptr& c) { return c.get() == node; });
        indices.push_back(static_cast<int>(it - siblings.begin()));
    }
    std::reverse(indices.begin(), indices.end());
    return indices;
}

bool BookmarkNode::existsInOther(const BookmarkNode* other) const {
    if (!other) return false;
    // Walks from this node up through its parents, so a node counts as lying within itself.
    for (const BookmarkNode* node = this; node; node = node->nodeParent_)
        if (node == other) return true;
    return false;
}

BookmarkNode::Ptr BookmarkNode::getBookNodeInTreeByBookPath(const std::string& path) {
    // This node itself is returned when it is the matching book.
    if (nodeType_ == BookmarkNodeTypeBook && path_ && isEqualToPath(*path_, path)) return shared_from_this();
    // Childless book nodes are found too, so a book never gets a second node.
    for (const auto& child : nodeChildren_) {
        if (child->nodeType_ == BookmarkNodeTypeBook) {
            if (child->path_ && isEqualToPath(*child->path_, path)) return child;
        } else if (!child->nodeChildren_.empty()) {
            if (auto found = child->getBookNodeInTreeByBookPath(path)) return found;
        }
    }
    return nullptr;
}

void BookmarkNode::setBookmarkNode(const BookmarkNode& other) {
    nodeType_ = other.nodeType_;
    imagePath_ = other.imagePath_;
    path_ = other.path_;
    name_ = other.name_;
    page_ = other.page_;
    date_ = other.date_;
    tags_ = other.tags_;
    URL_ = other.URL_;
}

int BookmarkNode::replaceBookPath(const std::string& from, const std::string& to) {
    return replaceBookPath(this, from, to);
}

int BookmarkNode::replaceBookPath(BookmarkNode* node, const std::string& from, const std::string& to) {
    // An empty from or to changes nothing and counts 0.
    if (!node || from.empty() || to.empty()) return 0;
    int changed = 0;
    if (node->path_) {
        // repointStoredPath decides whether the path matches; nullopt leaves the path as it was.
        if (auto moved = repointStoredPath(*node->path_, from, to)) {
            node->path_ = std::move(*moved);
            ++changed;
        }
    }
    for (const auto& child : node->nodeChildren_) changed += replaceBookPath(child.get(), from, to);
    return changed;
}

std::optional<BookmarkNode::Children> BookmarkNode::sort(const Children& nodes, int order) {
    // The input is copied, so the caller's list keeps its order. stable_sort keeps nodes with
    // equal keys in their given order.
    Children sorted = nodes;
    switch (order) {
        case 0:
            std::stable_sort(sorted.begin(), sorted.end(), [](const Ptr& a, const Ptr& b) {
                // A node without a path is compared as the empty string.
                return fnd::localizedCaseInsensitiveCompare(a->path_.value_or(""), b->path_.value_or("")) < 0;
            });
            break;
        case 1:
            std::stable_sort(sorted.begin(), sorted.end(), [](const Ptr& a, const Ptr& b) { return a->page_ < b->page_; });
            break;
        case 2:
            // A node without a date sorts first.
            std::stable_sort(sorted.begin(), sorted.end(), [](const Ptr& a, const Ptr& b) {
                return a->date_.value_or(fnd::Date::distantPast()) < b->date_.value_or(fnd::Date::distantPast());
            });
            break;
        default:
            // An unknown order gives nullopt, not the unsorted list.
            return std::nullopt;
    }
    return sorted;
}

}  // namespace korvane
