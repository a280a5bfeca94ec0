#pragma once
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/ContentsManagerDelegate.h"
#include "shelf/FolderListDataSource.h"

namespace korvane {

class ContentsManager;

// The tree of the library's folders below Documents: "My Library" and its local sub-folders in
// section 0 ("Local Storage"), the top folders bound to online storage in section 1 ("Online
// Storage"); section 2 stays empty. Each section is one flat list in display order, an opened
// row followed directly by its shown descendants, depth first.
//
// After a full load the folders whose expand-subfolders flag is set are opened one after the
// other, a turn of the main run loop apart (by default "My Library" only). Folder operations go
// through a contents manager of Documents; the rows that leave the tree follow the source mask.
// Paths are compared exactly. Main thread only.
class FolderListDataSourceLocalFileSystem : public FolderListDataSource, public ContentsManagerDelegate {
public:
    static constexpr int kNumberOfSections = 3;
    static constexpr double kIndentationWidth = 10;

    FolderListDataSourceLocalFileSystem(std::string baseDir, std::string currentDir,
                                        FolderListDataSourceDelegate* delegate, FolderListCellDelegate* cellDelegate,
                                        bool editable);
    ~FolderListDataSourceLocalFileSystem() override;

    const std::string& baseDir() const { return baseDir_; }
    const std::string& currentDir() const { return currentDir_; }
    // The rows of section 0, 1 or 2; null for any other number.
    std::vector<FolderRow>* getDirectoryArray(int section);
    FolderRow* getItem(const ui::IndexPath& indexPath) override;
    FolderRow* getItemByPath(const std::string& path);
    std::optional<ui::IndexPath> getIndexPathByPath(const std::string& path) override;
    // The rows at or inside the path, in its section.
    std::vector<ui::IndexPath> getIndexPathListWithSubDirectory(const std::string& path);
    // The list without every path that lies inside an earlier one; order kept.
    static std::vector<std::string> pathListByDeletingSubDirectory(const std::vector<std::string>& paths);
    std::vector<ui::IndexPath> getIndexPathListWithSubDirectoryByPathList(const std::vector<std::string>& paths);
    // Removes the rows at or inside the path that the mask takes (a local path always uses 1).
    void removeItemWithSubDirectoryByPath(const std::string& path, int sourceMask);
    // The index paths whose rows the mask takes: 1 local-only rows, 3 rows known online.
    std::vector<ui::IndexPath> getIndexPathList(const std::vector<ui::IndexPath>& indexPaths, int sourceMask);
    std::vector<ui::IndexPath> getSelectedItems() override;
    std::vector<std::string> getPathListFromIndexPathList(const std::vector<ui::IndexPath>& indexPaths);
    // True while the automatic expansion walks the tree.
    bool expanding() const { return expanding_; }
    const std::optional<ui::IndexPath>& workingIndexPath() const { return workingIndexPath_; }

    void reload() override;
    void updateContentInfo(const ui::IndexPath& indexPath) override;
    std::optional<std::string> getPathFromDocuments(const ui::IndexPath& indexPath) override;
    void openSubContents(const ui::IndexPath& indexPath) override;
    void closeSubContents(const ui::IndexPath& indexPath) override;
    void expandSubFolder();
    // A new row for the entry at the index path.
    void addContent(const std::shared_ptr<ContentInfo>& content, const ui::IndexPath& indexPath);
    // A new row at the end of the entry's section; nothing for a path of no section.
    std::optional<ui::IndexPath> addContent(const std::shared_ptr<ContentInfo>& content);

    void createFolder(const std::string& path) override;
    void rename(const ui::IndexPath& indexPath, const std::string& toName, int sourceMask) override;
    bool move(const std::vector<ui::IndexPath>& indexPaths, const std::string& toPath, int sourceMask) override;
    bool remove(const std::vector<ui::IndexPath>& indexPaths, int sourceMask) override;
    // The running batches stop before their next folder and report the folders done.
    void cancelMoveAndRemove();

    // ---- table ----
    int numberOfSectionsInTableView(ui::TableView& tableView) override;
    std::optional<std::string> titleForHeaderInSection(ui::TableView& tableView, int section) override;
    int numberOfRowsInSection(ui::TableView& tableView, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& tableView,
                                                             const ui::IndexPath& indexPath) override;
    bool canEditRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return true; }

    // ---- the contents managers' reports ----
    void contentsManagerLoaded(ContentsManager& manager, const std::string& directory) override;
    void contentsManagerLoadFailed(ContentsManager& manager, const std::optional<fnd::Error>& error) override;
    void contentsManagerCreatedFolder(ContentsManager& manager, const std::string& path,
                                      const std::shared_ptr<ContentInfo>& contentInfo) override;
    void contentsManagerCreateFolderFailed(ContentsManager& manager, const fnd::Error& error) override;
    void contentsManagerRenamedPath(ContentsManager& manager, const std::string& path, const std::string& toPath) override;
    void contentsManagerRenamePathFailed(ContentsManager& manager, const fnd::Error& error) override;
    void contentsManagerMovedFiles(ContentsManager& manager, const std::vector<std::string>& movedFiles,
                                   const std::string& toPath, int sourceMask) override;
    void contentsManagerMoveFilesFailed(ContentsManager& manager, const fnd::Error& error,
                                        const std::vector<std::string>& movedFiles, const std::string& toPath,
                                        int sourceMask) override;
    void contentsManagerRemovedFiles(ContentsManager& manager, const std::vector<std::string>& removedFiles,
                                     int sourceMask) override;
    void contentsManagerRemoveFilesFailed(ContentsManager& manager, const fnd::Error& error,
                                          const std::vector<std::string>& removedFiles, int sourceMask) override;

private:
    // Section of a path by its source type: 0 local, 1 Cloud, nothing else.
    static std::optional<int> sectionOfPath(const std::string& path);
    static bool takenByMask(FolderRow& row, int sourceMask);
    void fullLoad(ContentsManager& manager);
    void subLoad(ContentsManager& manager);
    ContentsManager& operationsManager();
    // The done part of a batch: rows gathered before removal, then removed.
    std::vector<ui::IndexPath> takeDoneRows(const std::vector<std::string>& sources, int sourceMask);

    std::string baseDir_;
    std::string currentDir_;
    std::array<std::vector<FolderRow>, kNumberOfSections> sections_;
    std::unique_ptr<ContentsManager> contentsManager_;     // lists baseDir
    std::unique_ptr<ContentsManager> contentsManagerSub_;  // lists the folder being expanded
    std::unique_ptr<ContentsManager> operations_;          // runs creates, renames, moves, removals
    std::optional<ui::IndexPath> workingIndexPath_;
    bool expanding_ = false;
    int expandSectionIndex_ = 0;
    int expandDirectoryIndex_ = 0;
    // The folders handed to the running batches, in order (the manager reports new paths).
    std::vector<std::string> movingPaths_;
    std::vector<std::string> removingPaths_;
};

}  // namespace korvane
