#pragma once
#include "ui/TableView.h"

namespace korvane {

class BookshelfFolderListFileCell;

// What a folder list's file row reports to its list, on the main thread, with the row's index
// path in its table (nullopt when the row is no longer in it). Not owned by the cell.
class BookshelfFolderListFileCellDelegate {
public:
    virtual ~BookshelfFolderListFileCellDelegate() = default;
    virtual void bookshelfFolderListFileCellInfoButtonTapped(BookshelfFolderListFileCell& cell,
                                                             const std::optional<ui::IndexPath>& indexPath) = 0;
    virtual void bookshelfFolderListFileCellCancelButtonTapped(BookshelfFolderListFileCell& cell,
                                                               const std::optional<ui::IndexPath>& indexPath) = 0;
    virtual void bookshelfFolderListFileCellCanceledDownloading(BookshelfFolderListFileCell& cell,
                                                                const std::optional<ui::IndexPath>& indexPath) = 0;
    virtual void bookshelfFolderListFileCellCanceledUploading(BookshelfFolderListFileCell& cell,
                                                              const std::optional<ui::IndexPath>& indexPath) = 0;
    virtual void bookshelfFolderListFileCellFailedToDownload(BookshelfFolderListFileCell& cell,
                                                             const std::optional<ui::IndexPath>& indexPath) = 0;
    virtual void bookshelfFolderListFileCellFailedToUpload(BookshelfFolderListFileCell& cell,
                                                           const std::optional<ui::IndexPath>& indexPath) = 0;
};

}  // namespace korvane
