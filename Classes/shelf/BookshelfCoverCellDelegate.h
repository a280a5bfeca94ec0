#pragma once
#include "fnd/Error.h"

namespace korvane {

class BookshelfCoverCell;

// Told by a cover cell that the transfer it follows was cancelled or failed. Main thread; not
// owned by the cell.
class BookshelfCoverCellDelegate {
public:
    virtual ~BookshelfCoverCellDelegate() = default;
    virtual void bookshelfCoverCellCanceledDownloading(BookshelfCoverCell& cell) = 0;
    virtual void bookshelfCoverCellFailedToDownload(BookshelfCoverCell& cell, const fnd::Error& error) = 0;
    virtual void bookshelfCoverCellCanceledUploading(BookshelfCoverCell& cell) = 0;
    // Part of the protocol; an upload failure only refreshes the cell.
    virtual void bookshelfCoverCellFailedToUpload(BookshelfCoverCell& cell, const fnd::Error& error) = 0;
};

}  // namespace korvane
