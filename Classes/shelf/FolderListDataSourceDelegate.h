#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fnd/Error.h"
#include "ui/IndexPath.h"

namespace korvane {

class ContentInfo;
class FolderListDataSource;

// What the folder tree's data source reports to its screen, on the main thread. Index paths of
// removed rows are those before the removal; a created row's is its new place.
class FolderListDataSourceDelegate {
public:
    virtual ~FolderListDataSourceDelegate() = default;

    virtual void folderListDataSourceDidLoad(FolderListDataSource& source) = 0;
    virtual void folderListDataSourceFailed(FolderListDataSource& source, const std::optional<fnd::Error>& error) = 0;
    // Rows for the sub-folders were inserted right below the parent (none: it stayed closed).
    virtual void folderListDataSourceDidLoadSubContents(FolderListDataSource& source, const ui::IndexPath& indexPath,
                                                        const std::vector<std::shared_ptr<ContentInfo>>& subContents,
                                                        bool animated) = 0;
    // The rows below the parent were removed.
    virtual void folderListDataSourceDidUnloadSubContents(FolderListDataSource& source, const ui::IndexPath& indexPath,
                                                          const std::vector<std::shared_ptr<ContentInfo>>& subContents) = 0;
    // The new folder's row, or nothing when it got none.
    virtual void folderListDataSourceCreatedFolder(FolderListDataSource& source,
                                                   const std::optional<ui::IndexPath>& indexPath) = 0;
    virtual void folderListDataSourceCreateFolderFailed(FolderListDataSource& source, const fnd::Error& error) = 0;
    virtual void folderListDataSourceRenamedPath(FolderListDataSource& source, const std::string& path,
                                                 const std::string& toPath) = 0;
    virtual void folderListDataSourceRenamePathFailed(FolderListDataSource& source, const fnd::Error& error) = 0;
    virtual void folderListDataSourceMovedIndexPathList(FolderListDataSource& source,
                                                        const std::vector<ui::IndexPath>& indexPaths,
                                                        const std::string& toPath) = 0;
    // The batch stopped at a failure; the rows listed were moved before it.
    virtual void folderListDataSourceMovePathListFailed(FolderListDataSource& source, const fnd::Error& error,
                                                        const std::vector<ui::IndexPath>& indexPaths,
                                                        const std::string& toPath) = 0;
    virtual void folderListDataSourceRemovedIndexPathList(FolderListDataSource& source,
                                                          const std::vector<ui::IndexPath>& indexPaths) = 0;
    virtual void folderListDataSourceRemovePathListFailed(FolderListDataSource& source, const fnd::Error& error,
                                                          const std::vector<ui::IndexPath>& indexPaths) = 0;
};

}  // namespace korvane
