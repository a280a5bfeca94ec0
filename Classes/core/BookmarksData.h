#pragma once
#include <cstddef>
#include <optional>
#include <string>

#include "core/BookmarkNode.h"
#include "core/SaveFailures.h"

namespace korvane {

// The bookmark tree. The tree without the page bookmarks lives in
// "Library/_KorvaneBookmarks.xml"; each book's page bookmarks live in "Bookmarks.xml" in the
// book's information folder, so they travel with the book. Both are XML property lists. With
// autosave on, every change writes the tree at once. Main thread only.
//
// One book node per book path: adding a book node for a path that has one merges into it.
// A file that does not load cleanly gives what could be read and is left on disk as it is
// until its part of the tree changes.
class BookmarksData {
public:
    static constexpr const char* kFileName = "_KorvaneBookmarks.xml";
    static constexpr const char* kBookFileName = "Bookmarks.xml";
    static constexpr const char* kRootName = "Bookmarks";
    static constexpr int kFileVersion = 2;
    static constexpr size_t kMaxFileBytes = 8u << 20;  // larger files are not read

    // The shared tree, loaded on first use, with autosave on.
    static BookmarksData& getDefaultBookmarksData();
    // Loads the shared tree again from the current home folder, as on first use.
    static void resetDefaultBookmarksDataForTesting();
    static std::string filePath();  // <home>/Library/_KorvaneBookmarks.xml
    // The book's own file; nullopt for a path that cannot name one.
    static std::optional<std::string> bookFilePath(const std::string& relativeBookPath);

    BookmarksData();  // an empty root, autosave off
    BookmarksData(const BookmarksData&) = delete;
    BookmarksData& operator=(const BookmarksData&) = delete;

    void load();
    // Writes the main file, then every book's file; false at the first write that failed.
    bool save();

    // The top node of one file, nullptr when it is missing or not a property list. `damaged`
    // is set when the file was unreadable or some of its nodes could not be used.
    static BookmarkNode::Ptr loadBookmarkNode(const std::string& filePath, bool* damaged = nullptr);
    static bool saveBookmarkNode(const std::string& filePath, const BookmarkNode& node);
    // Writes the node's children as the book's page bookmarks.
    static bool saveBookmarkNodeOfBook(const std::string& relativeBookPath, const BookmarkNode& node);

    BookmarkNode::Ptr getBookmarkNodeOfBook(const std::string& relativeBookPath) const;
    // "/A/B": the root's child "A", then its child "B"; the root for "/" or "".
    BookmarkNode::Ptr getNodeByNodePath(const std::string& nodePath) const;

    // The image path is not used. A null parent means the root.
    BookmarkNode::Ptr addFolder(const std::string& name, const std::optional<std::string>& imagePath,
                                const BookmarkNode::Ptr& parentNode);
    // Appends the node to the parent (the root when null) and answers the node now in the tree:
    // for a book node whose path already has one, that node, with the new pages appended.
    // nullptr for a null node or a parent that lies below the node.
    BookmarkNode::Ptr addBookmark(const BookmarkNode::Ptr& node, const BookmarkNode::Ptr& parentNode);
    bool canBookmarkRemove(const BookmarkNode::Ptr&) const { return true; }
    bool removeBookmark(const BookmarkNode::Ptr& node);
    // False when the target is the node's parent, the node itself or below it.
    bool canBookmarkMove(const BookmarkNode::Ptr& node, const BookmarkNode::Ptr& target) const;
    bool moveBookmark(const BookmarkNode::Ptr& node, const BookmarkNode::Ptr& target);
    // Removes every node whose path lies within the path (whole components, ignoring case).
    void removeByBookPath(const std::string& relativePath);
    // Re-points every path within `from` (whole components, ignoring case) to lie within `to`.
    void replaceBookPathFrom(const std::string& from, const std::string& to);
    // Removes every book node without pages below the node.
    void removeEmptyBook(const BookmarkNode::Ptr& node);

    const BookmarkNode::Ptr& rootNode() const { return rootNode_; }
    bool autosave() const { return autosave_; }
    void setAutosave(bool v) { autosave_ = v; }

private:
    void changed();
    // The book's own file; a refused write leaves `retry`.
    static bool writeBookFile(const std::string& relativeBookPath, const BookmarkNode& node, SaveFailures::Retry retry);
    void mergeDuplicateBooks();

    BookmarkNode::Ptr rootNode_;
    bool autosave_ = false;
    bool keepMainFile_ = false;  // the main file holds nodes that did not load; leave it until a change
    // The one the program reads and writes, whose refused saves are tried again.
    bool shared_ = false;
};

}  // namespace korvane
