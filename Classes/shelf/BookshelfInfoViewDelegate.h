#pragma once

namespace korvane {

class BookshelfInfoViewController;

// Told by a folder's information sheet when the folder tree must change. Main thread; not
// owned by the sheet.
class BookshelfInfoViewDelegate {
public:
    virtual ~BookshelfInfoViewDelegate() = default;
    // The folder's own state changed (its lock): its row is drawn again.
    virtual void bookshelfInfoViewRequireUpdate(BookshelfInfoViewController& sheet) { (void)sheet; }
    // The online account of the folder changed: the tree is listed again.
    virtual void bookshelfInfoViewRequireReload(BookshelfInfoViewController& sheet) = 0;
};

}  // namespace korvane
