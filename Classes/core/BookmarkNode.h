#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fnd/Date.h"
#include "fnd/Value.h"

namespace korvane {

// One node of the bookmark tree: a user folder, a book with its page bookmarks, a page
// bookmark or a web bookmark. A parent owns its children; the parent link is not owning.
class BookmarkNode : public std::enable_shared_from_this<BookmarkNode> {
public:
    // Tag is a type name of the file format only: nothing makes one and loading skips it.
    enum NodeType : int {
        BookmarkNodeTypeBook = 0,
        BookmarkNodeTypeFolder = 1,
        BookmarkNodeTypeTag = 2,
        BookmarkNodeTypePage = 3,
        BookmarkNodeTypeWeb = 4,
    };
    using Ptr = std::shared_ptr<BookmarkNode>;
    using Children = std::vector<Ptr>;

    // A page bookmark; without a name the book's title stands in. Paths are relative to
    // Documents and begin with "/".
    static Ptr initWithPath(std::string path, std::optional<std::string> name, int page,
                            std::optional<fnd::Date> date, std::optional<fnd::Array> tags);
    static Ptr initWithURL(std::string url, std::optional<std::string> name, std::optional<fnd::Date> date,
                           std::optional<fnd::Array> tags);
    static Ptr initFolder(std::string name);
    static Ptr initBook(std::string name, std::string path);
    // The node a file dictionary describes, without its children; nullptr for a missing or
    // unknown type, for "Tag", and for a book or page whose path is unusable.
    static Ptr initWithDictionary(const fnd::Value& dict);

    BookmarkNode() = default;
    BookmarkNode(const BookmarkNode&) = delete;
    BookmarkNode& operator=(const BookmarkNode&) = delete;
    ~BookmarkNode();

    // The node as the files keep it, children included; book nodes are written without theirs
    // (their pages live in the book's own file).
    fnd::Value dict() const;

    // Appends the child (taking it from any parent it had) and becomes its parent. A node that
    // this one lies below is refused.
    void addChildNode(const Ptr& child);
    // Takes the child out of this node's children; false when it is not one of them.
    bool removeChildNode(const BookmarkNode* child);
    Ptr getNodeByName(const std::string& name) const;
    // Indices from the root down to this node; empty for the root.
    std::vector<int> getNodePath() const;
    // True when this node is `other` or lies below it.
    bool existsInOther(const BookmarkNode* other) const;
    // The book node of the path (ignoring case) at or below this node, with or without pages.
    Ptr getBookNodeInTreeByBookPath(const std::string& path);
    // Copies type, image path, path, name, page, date, tags and URL; parent and children stay.
    void setBookmarkNode(const BookmarkNode& other);
    // Re-points this node and every node below it whose path lies within `from` (whole
    // components, ignoring case) to lie within `to`. Answers how many paths changed.
    int replaceBookPath(const std::string& from, const std::string& to);
    static int replaceBookPath(BookmarkNode* node, const std::string& from, const std::string& to);
    // A new list sorted ascending: 0 by path (as the user's locale sorts, ignoring case), 1 by
    // page, 2 by date; nullopt for any other order.
    static std::optional<Children> sort(const Children& nodes, int order);

    static const char* nameOfNodeType(int type);  // "Book", "Folder", ...; nullptr when unknown

    int nodeType() const { return nodeType_; }
    void setNodeType(int v) { nodeType_ = v; }
    const std::optional<std::string>& imagePath() const { return imagePath_; }
    void setImagePath(std::optional<std::string> v) { imagePath_ = std::move(v); }
    BookmarkNode* nodeParent() const { return nodeParent_; }
    const Children& nodeChildren() const { return nodeChildren_; }
    void setNodeChildren(Children children);
    const std::optional<std::string>& path() const { return path_; }
    void setPath(std::optional<std::string> v) { path_ = std::move(v); }
    const std::optional<std::string>& name() const { return name_; }
    void setName(std::optional<std::string> v) { name_ = std::move(v); }
    int page() const { return page_; }
    void setPage(int v) { page_ = v; }
    const std::optional<fnd::Date>& date() const { return date_; }
    void setDate(std::optional<fnd::Date> v) { date_ = v; }
    const fnd::Array& tags() const { return tags_; }
    void setTags(fnd::Array v) { tags_ = std::move(v); }
    const std::optional<std::string>& URL() const { return URL_; }
    void setURL(std::optional<std::string> v) { URL_ = std::move(v); }

private:
    friend class BookmarksData;

    void detachChildren();

    int nodeType_ = BookmarkNodeTypeFolder;
    std::optional<std::string> imagePath_;
    BookmarkNode* nodeParent_ = nullptr;
    Children nodeChildren_;
    std::optional<std::string> path_;
    std::optional<std::string> name_;
    int page_ = 0;
    std::optional<fnd::Date> date_;
    fnd::Array tags_;
    std::optional<std::string> URL_;
    // A book whose own file did not load cleanly: its file is left alone until its pages change.
    bool keepBookFile_ = false;
};

}  // namespace korvane
