/*
 * Loads, holds and saves the whole bookmark tree. The main file holds the tree with book nodes
 * written without children; each book's page bookmarks live in their own file under that book's
 * information folder. load reads the main file, fills each book from its own file, then merges
 * books that share a path. save merges again, writes the main file, then writes each book file. A
 * file that loads with damage is marked as kept and is not written until a change clears the mark.
 * Edits call changed, which saves when autosave is on.
 */
#include "core/BookmarksData.h"

#include <functional>
#include <map>

#include "core/PathUtils.h"
#include "core/SaveFailures.h"
#include "core/StoredPaths.h"
#include "fnd/Files.h"
#include "fnd/Log.h"
#include "fnd/PropertyList.h"
#include "fnd/Strings.h"

namespace korvane {

namespace {

using Ptr = BookmarkNode::Ptr;

bool isBook(const Ptr& node) { return node && node->nodeType() == BookmarkNode::BookmarkNodeTypeBook; }

// A node and everything below it, from a file dictionary. Tag nodes are skipped as the format
// says; anything else that gives no node marks the file as damaged.
Ptr buildNode(const fnd::Value& dict, bool& damaged) {
    // damaged only ever turns true here, so a single bad entry anywhere in the tree marks the
    // whole file.
    Ptr node = BookmarkNode::initWithDictionary(dict);
    if (!node) {
        const fnd::Value* type = dict.isDictionary() ? dict.find("nodeType") : nullptr;
        // A skipped Tag node is not damage; any other refused dictionary is.
        if (!(type && type->string() && *type->string() == "Tag")) damaged = true;
        return nullptr;
    }
    if (const fnd::Value* children = dict.find("nodeChildren")) {
        if (!children->isArray()) {
            // A nodeChildren entry that is not an array counts as damage, and the node is kept
            // without children.
            damaged = true;
        } else {
            for (const fnd::Value& child : *children->array())
                if (Ptr c = buildNode(child, damaged)) node->addChildNode(c);
        }
    }
    return node;
}

// The earlier format: a flat list of page bookmarks, grouped here into one book node per path.
Ptr buildFromPageList(const fnd::Array& items, bool& damaged) {
    Ptr root = BookmarkNode::initFolder(BookmarksData::kRootName);
    for (const fnd::Value& item : items) {
        fnd::Value page = item;
        // Each flat item gets the type Page, so initWithDictionary requires a usable path; any
        // node it returns therefore has one.
        if (page.isDictionary()) page["nodeType"] = "Page";
        Ptr node = BookmarkNode::initWithDictionary(page);
        if (!node) {
            damaged = true;
            continue;
        }
        // Pages with the same book path join one book node. That node is created, titled from the
        // path, the first time the path is seen.
        Ptr book = root->getBookNodeInTreeByBookPath(*node->path());
        if (!book) {
            book = BookmarkNode::initBook(getTitleFromPath(*node->path()), *node->path());
            root->addChildNode(book);
        }
        book->addChildNode(node);
    }
    return root;
}

// Depth-first over the tree; book nodes are visited but not walked into.
void forEachBook(const Ptr& node, const std::function<void(const Ptr&)>& visit) {
    // A book nested inside another book is never visited, because book nodes are not walked into.
    for (const Ptr& child : node->nodeChildren()) {
        if (isBook(child))
            visit(child);
        else
            forEachBook(child, visit);
    }
}

// The file's envelope around the top node, written whole and renamed into place.
bool writeEnvelope(const std::string& filePath, fnd::Value top, SaveFailures::Retry retry = {}) {
    fnd::Value envelope = fnd::Value::makeDictionary();
    envelope["type"] = "Bookmark";
    envelope["version"] = BookmarksData::kFileVersion;
    envelope["updatedDate"] = fnd::Date::now();
    envelope["data"] = std::move(top);

    fnd::Error error;
    const fnd::Data bytes = fnd::serializePropertyList(envelope, fnd::PlistFormat::XML, &error);
    // Failure covers an empty serialization, a parent folder that cannot be created, or a failed
    // write. Any of these is logged and handed to SaveFailures along with the retry.
    if (bytes.empty() || !fnd::createDirectory(fnd::deletingLastPathComponent(filePath), true, &error) ||
        !fnd::writeFileAtomically(filePath, bytes, &error)) {
        SaveFailures::logRefused(SavedData::Bookmarks, filePath,
                                 "Could not save bookmarks to " + filePath + ": " + error.localizedDescription(), error);
        SaveFailures::failed(SavedData::Bookmarks, error, std::move(retry));
        return false;
    }
    SaveFailures::succeeded(SavedData::Bookmarks);
    return true;
}

struct CaselessLess {
    bool operator()(const std::string& a, const std::string& b) const {
        // Paths that differ only in case compare equal, so maps keyed by this comparator treat
        // them as one key.
        return fnd::caseInsensitiveCompare(a, b) < 0;
    }
};

}  // namespace

BookmarksData& BookmarksData::getDefaultBookmarksData() {
    // A function-local static is initialized once, even under concurrent first calls. Only this
    // instance is marked shared, which lets save schedule retries through it.
    static BookmarksData* shared = [] {
        auto* data = new BookmarksData();  // lives until the process ends
        data->autosave_ = true;
        data->shared_ = true;
        data->load();
        return data;
    }();
    return *shared;
}

void BookmarksData::resetDefaultBookmarksDataForTesting() {
    BookmarksData& data = getDefaultBookmarksData();
    // Loading again replaces the tree with what is on disk, discarding unsaved changes.
    data.autosave_ = true;
    data.load();
}

std::string BookmarksData::filePath() {
    return fnd::appendingPathComponent(fnd::appendingPathComponent(fnd::homeDirectory(), "Library"), kFileName);
}

std::optional<std::string> BookmarksData::bookFilePath(const std::string& relativeBookPath) {
    // An unsafe path, or the bare root "/", has no book file.
    if (!isSafeStoredPath(relativeBookPath) || relativeBookPath == "/") return std::nullopt;
    return fnd::appendingPathComponent(getContentsInfoPath(relativeBookPath), kBookFileName);
}

BookmarksData::BookmarksData() : rootNode_(BookmarkNode::initFolder(kRootName)) {}

Ptr BookmarksData::loadBookmarkNode(const std::string& filePath, bool* damaged) {
    bool bad = false;
    Ptr top;
    // A missing file gives nullptr without counting as damage, so a first start is not treated as
    // damaged.
    if (fnd::fileExists(filePath)) {
        fnd::Error error;
        std::optional<fnd::Value> root;
        if (auto bytes = fnd::readFile(filePath, &error, kMaxFileBytes))
            root = fnd::parsePropertyList(*bytes, nullptr, &error);
        if (!root) {
            fnd::logLine("Bookmark file " + filePath + " could not be read: " + error.localizedDescription());
            bad = true;
        } else if (root->isDictionary()) {
            // The current format keeps the top node under "data"; a plain array is the earlier
            // flat page list.
            top = buildNode((*root)["data"], bad);
        } else if (root->isArray()) {
            top = buildFromPageList(*root->array(), bad);
        } else {
            bad = true;
        }
        // Unreadable files were logged above, so this line covers only files that parsed but held
        // unusable content.
        if (bad && root) fnd::logLine("Bookmark file " + filePath + " holds nodes that could not be used");
    }
    if (damaged) *damaged = bad;
    return top;
}

bool BookmarksData::saveBookmarkNode(const std::string& filePath, const BookmarkNode& node) {
    return writeEnvelope(filePath, node.dict());
}

bool BookmarksData::saveBookmarkNodeOfBook(const std::string& relativeBookPath, const BookmarkNode& node) {
    return writeBookFile(relativeBookPath, node, {});
}

bool BookmarksData::writeBookFile(const std::string& relativeBookPath, const BookmarkNode& node,
                                  SaveFailures::Retry retry) {
    auto file = bookFilePath(relativeBookPath);
    if (!file) {
        fnd::logLine("Bookmarks of \"" + relativeBookPath + "\" have no place to be saved");
        return false;
    }
    // A folder "Bookmarks" holding the book's pages, without taking them from the book node.
    fnd::Value top = BookmarkNode::initFolder(kRootName)->dict();
    fnd::Array pages;
    for (const Ptr& child : node.nodeChildren()) pages.push_back(child->dict());
    // Replaces the empty nodeChildren list that the fresh folder's dict wrote.
    top["nodeChildren"] = std::move(pages);

    return writeEnvelope(*file, std::move(top), std::move(retry));
}

void BookmarksData::load() {
    // Cleared first, then set below from this load's damage.
    keepMainFile_ = false;
    bool damaged = false;
    Ptr root = loadBookmarkNode(filePath(), &damaged);
    // A top node that is not a folder, such as a book, is discarded, and the file is treated as
    // damaged so it is not overwritten.
    if (root && root->nodeType() != BookmarkNode::BookmarkNodeTypeFolder) {
        fnd::logLine("Bookmark file " + filePath() + " does not hold a folder");
        root.reset();
        damaged = true;
    }
    keepMainFile_ = damaged;
    // Without a usable top node, the tree starts as an empty root folder.
    rootNode_ = root ? root : BookmarkNode::initFolder(kRootName);

    // Each book takes its pages from its own file; a second node of the same book reads
    // nothing and is merged into the first below.
    std::map<std::string, bool, CaselessLess> seen;
    forEachBook(rootNode_, [&](const Ptr& book) {
        // A book without a path, or a later node of a path already seen, reads no file here.
        if (!book->path() || !seen.emplace(*book->path(), true).second) return;
        auto file = bookFilePath(*book->path());
        // Without a book file, the book keeps any children the main file gave it, and its keep
        // mark stays as it was.
        if (!file || !fnd::fileExists(*file)) return;
        bool bookDamaged = false;
        Ptr top = loadBookmarkNode(*file, &bookDamaged);
        BookmarkNode::Children pages;
        if (top) {
            for (const Ptr& child : top->nodeChildren()) {
                if (child->nodeType() == BookmarkNode::BookmarkNodeTypePage) {
                    pages.push_back(child);
                } else if (isBook(child)) {  // earlier format: pages grouped under their book
                    for (const Ptr& page : child->nodeChildren())
                        if (page->nodeType() == BookmarkNode::BookmarkNodeTypePage) pages.push_back(page);
                        else bookDamaged = true;
                } else {
                    bookDamaged = true;
                }
            }
        } else {
            // An unreadable book file leaves the book with no pages and keeps the file on disk
            // until the pages change.
            bookDamaged = true;
        }
        // setNodeChildren takes each page out of the loaded top tree and clears keepBookFile_, so
        // the mark must be set after it.
        book->setNodeChildren(std::move(pages));
        book->keepBookFile_ = bookDamaged;
    });
    // The later nodes of each book were skipped above and are merged into the first node now.
    mergeDuplicateBooks();
}

void BookmarksData::mergeDuplicateBooks() {
    std::map<std::string, Ptr, CaselessLess> first;
    std::vector<Ptr> duplicates;
    forEachBook(rootNode_, [&](const Ptr& book) {
        if (!book->path()) return;
        auto [it, inserted] = first.emplace(*book->path(), book);
        if (!inserted) duplicates.push_back(book);
    });
    for (const Ptr& dup : duplicates) {
        const Ptr& keep = first[*dup->path()];
        // Copied first, because each addChildNode takes the page out of the duplicate's own list
        // while the loop runs.
        const BookmarkNode::Children pages = dup->nodeChildren();
        for (const Ptr& page : pages) keep->addChildNode(page);
        // The duplicate, now without children, is unlinked. The duplicates vector still holds it,
        // so it stays alive for the rest of this call.
        if (BookmarkNode* parent = dup->nodeParent()) parent->removeChildNode(dup.get());
    }
}

bool BookmarksData::save() {
    // Merging before writing stops two nodes of one book from writing the same book file over each
    // other.
    mergeDuplicateBooks();
    // A write the disk refuses is tried again later as a whole save.
    SaveFailures::Retry retry;
    // Only the shared instance gets a retry, and that retry saves the shared instance again in
    // full.
    if (shared_) retry.write = [] { getDefaultBookmarksData().save(); };
    // A main file marked as kept is skipped, but book files are still written.
    if (!keepMainFile_ && !writeEnvelope(filePath(), rootNode_->dict(), retry)) return false;
    bool ok = true;
    forEachBook(rootNode_, [&](const Ptr& book) {
        // After the first failed write the remaining books are skipped; books whose file is marked
        // as kept are never written.
        if (!ok || book->keepBookFile_) return;
        ok = writeBookFile(book->path().value_or(std::string()), *book, retry);
    });
    return ok;
}

void BookmarksData::changed() {
    // Any change clears the keep mark, so the next save replaces a damaged main file with the
    // current tree.
    keepMainFile_ = false;
    if (autosave_ && !save()) fnd::logLine("Bookmarks could not be saved after a change");
}

Ptr BookmarksData::getBookmarkNodeOfBook(const std::string& relativeBookPath) const {
    return rootNode_->getBookNodeInTreeByBookPath(relativeBookPath);
}

Ptr BookmarksData::getNodeByNodePath(const std::string& nodePath) const {
    const auto parts = fnd::split(nodePath, "/");
    // A path with fewer than two parts, or with an empty second part, gives the root.
    if (parts.size() < 2 || parts[1].empty()) return rootNode_;
    Ptr node = rootNode_;
    // Each further part picks the first child with that name; a missing name ends the walk with
    // nullptr.
    for (size_t i = 1; i < parts.size() && node; ++i) node = node->getNodeByName(parts[i]);
    return node;
}

// The second argument is ignored, and a null parent means the root.
Ptr BookmarksData::addFolder(const std::string& name, const std::optional<std::string>&, const Ptr& parentNode) {
    Ptr folder = BookmarkNode::initFolder(name);
    (parentNode ? parentNode : rootNode_)->addChildNode(folder);
    changed();
    return folder;
}

Ptr BookmarksData::addBookmark(const Ptr& node, const Ptr& parentNode) {
    if (!node) return nullptr;
    const Ptr& parent = parentNode ? parentNode : rootNode_;
    // A node cannot be added under itself or under one of its own descendants.
    if (parent->existsInOther(node.get())) return nullptr;
    if (isBook(node) && node->path()) {
        Ptr existing = getBookmarkNodeOfBook(*node->path());
        // A second node for a book already in the tree is not inserted. Its pages move to the
        // existing node, which is returned instead.
        if (existing && existing != node) {
            const BookmarkNode::Children pages = node->nodeChildren();
            for (const Ptr& page : pages) existing->addChildNode(page);
            changed();
            return existing;
        }
    }
    parent->addChildNode(node);
    changed();
    return node;
}

bool BookmarksData::removeBookmark(const Ptr& node) {
    // The root has no parent, so it cannot be removed.
    if (!node || !node->nodeParent()) return false;
    node->nodeParent()->removeChildNode(node.get());
    changed();
    return true;
}

bool BookmarksData::canBookmarkMove(const Ptr& node, const Ptr& target) const {
    if (!node || !target) return false;
    // A move into the node's current parent, or into the node's own subtree, is refused.
    if (target.get() == node->nodeParent()) return false;
    return !target->existsInOther(node.get());
}

bool BookmarksData::moveBookmark(const Ptr& node, const Ptr& target) {
    if (!canBookmarkMove(node, target)) return false;
    target->addChildNode(node);
    changed();
    return true;
}

void BookmarksData::removeByBookPath(const std::string& relativePath) {
    size_t removed = 0;
    std::function<void(BookmarkNode&)> prune = [&](BookmarkNode& node) {
        BookmarkNode::Children gone;
        // Matching children are gathered first and removed afterwards, so the list being walked is
        // not changed during the loop. Removed subtrees are not searched further.
        for (const Ptr& child : node.nodeChildren())
            if (child->path() && storedPathIsWithin(*child->path(), relativePath)) gone.push_back(child);
        for (const Ptr& child : gone) node.removeChildNode(child.get());
        removed += gone.size();
        for (const Ptr& child : node.nodeChildren()) prune(*child);
    };
    prune(*rootNode_);
    if (removed) changed();
}

void BookmarksData::replaceBookPathFrom(const std::string& from, const std::string& to) {
    // Re-pointing may give two books the same path, so they are merged before saving.
    if (BookmarkNode::replaceBookPath(rootNode_.get(), from, to) == 0) return;
    mergeDuplicateBooks();
    changed();
}

void BookmarksData::removeEmptyBook(const Ptr& node) {
    if (!node) return;
    size_t removed = 0;
    std::function<void(BookmarkNode&)> prune = [&](BookmarkNode& n) {
        BookmarkNode::Children gone;
        for (const Ptr& child : n.nodeChildren())
            if (isBook(child) && child->nodeChildren().empty()) gone.push_back(child);
        for (const Ptr& child : gone) n.removeChildNode(child.get());
        removed += gone.size();
        for (const Ptr& child : n.nodeChildren()) prune(*child);
    };
    prune(*node);
    if (removed) changed();
}

}  // namespace korvane
