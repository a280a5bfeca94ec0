#pragma once
#include <memory>

namespace korvane {

class BookmarkNode;
class BookmarksBooksViewController;

// Told of the bookmark chosen in the bookmarks browser, and asked what could be bookmarked now.
class BookmarksViewDelegate {
public:
    virtual ~BookmarksViewDelegate() = default;
    // A page or web bookmark was chosen. The receiver closes the browser itself and opens it.
    virtual void bookmarksViewControllerOnSelectContent(BookmarksBooksViewController& controller,
                                                        const BookmarkNode& node) {
        (void)controller, (void)node;
    }
    // A page bookmark of the reader's current page, a web bookmark of the browser's current
    // page, or null when nothing can be bookmarked (the add button stays disabled).
    virtual std::shared_ptr<BookmarkNode> bookmarksBookmarkNode() { return nullptr; }
};

}  // namespace korvane
