#pragma once
#include <memory>

namespace korvane {

class BookmarkFolderSelectorViewController;
class BookmarkNode;

// Told which folder or book of the bookmark tree the user picked as the target of a move.
class BookmarkFolderSelectorDelegate {
public:
    virtual ~BookmarkFolderSelectorDelegate() = default;
    // The chosen node (null for a row past the end). The selector stays; the receiver closes it.
    virtual void bookmarkFolderSelectorOnSelect(BookmarkFolderSelectorViewController& selector,
                                                const std::shared_ptr<BookmarkNode>& node) = 0;
};

}  // namespace korvane
