#pragma once
#include "ui/IndexPath.h"

namespace korvane {

class FolderSelectorCell;

// What a folder-tree row reports: taps on its info button and its expander, with the row's
// index path in its table. Main thread; not owned by the cell.
class FolderListCellDelegate {
public:
    virtual ~FolderListCellDelegate() = default;
    virtual void folderListCellInfoButtonTapped(FolderSelectorCell& cell, const ui::IndexPath& indexPath) = 0;
    virtual void folderListCellCloseSubContents(FolderSelectorCell& cell, const ui::IndexPath& indexPath) = 0;
    virtual void folderListCellOpenSubContents(FolderSelectorCell& cell, const ui::IndexPath& indexPath) = 0;
};

}  // namespace korvane
