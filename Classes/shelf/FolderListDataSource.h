#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/IndexPath.h"
#include "ui/TableView.h"

namespace korvane {

class ContentInfo;
class FolderListCellDelegate;
class FolderListDataSourceDelegate;

// One shown folder of the tree.
struct FolderRow {
    std::shared_ptr<ContentInfo> contentInfo;
    bool opened = false;    // its sub-folders are shown directly below it
    bool selected = false;  // the edit-mode check mark
};

// The rows of a folder tree and the operations on them, as the tree screen sees them. This base
// keeps the delegates and the editable flag and forwards results; it lists nothing. Main thread
// only; neither delegate is owned.
class FolderListDataSource : public ui::TableViewDataSource {
public:
    FolderListDataSource(FolderListDataSourceDelegate* delegate, FolderListCellDelegate* cellDelegate, bool editable)
        : delegate_(delegate), folderListCellDelegate_(cellDelegate), editable_(editable) {}
    ~FolderListDataSource() override = default;

    FolderListDataSourceDelegate* delegate() const { return delegate_; }
    void setDelegate(FolderListDataSourceDelegate* delegate) { delegate_ = delegate; }
    FolderListCellDelegate* folderListCellDelegate() const { return folderListCellDelegate_; }
    void setFolderListCellDelegate(FolderListCellDelegate* delegate) { folderListCellDelegate_ = delegate; }
    bool editable() const { return editable_; }
    void setEditable(bool editable) { editable_ = editable; }

    virtual void reload() {}
    // The row's folder relative to Documents, beginning with "/" ("/" for Documents itself).
    virtual std::optional<std::string> getPathFromDocuments(const ui::IndexPath& indexPath) {
        (void)indexPath;
        return std::nullopt;
    }
    virtual void openSubContents(const ui::IndexPath& indexPath) { (void)indexPath; }
    virtual void closeSubContents(const ui::IndexPath& indexPath) { (void)indexPath; }
    virtual std::optional<ui::IndexPath> getIndexPathByPath(const std::string& path) {
        (void)path;
        return std::nullopt;
    }
    virtual void updateContentInfo(const ui::IndexPath& indexPath) { (void)indexPath; }
    virtual void createFolder(const std::string& path) { (void)path; }
    virtual void rename(const ui::IndexPath& indexPath, const std::string& toName, int sourceMask) {
        (void)indexPath, (void)toName, (void)sourceMask;
    }
    // False when the batch could not start (a batch of the same kind runs).
    virtual bool move(const std::vector<ui::IndexPath>& indexPaths, const std::string& toPath, int sourceMask) {
        (void)indexPaths, (void)toPath, (void)sourceMask;
        return false;
    }
    virtual bool remove(const std::vector<ui::IndexPath>& indexPaths, int sourceMask) {
        (void)indexPaths, (void)sourceMask;
        return false;
    }
    // The row at an index path; null outside the rows.
    virtual FolderRow* getItem(const ui::IndexPath& indexPath) {
        (void)indexPath;
        return nullptr;
    }
    // Every row with its check mark set, in order.
    virtual std::vector<ui::IndexPath> getSelectedItems() { return {}; }

    int numberOfRowsInSection(ui::TableView& tableView, int section) override {
        (void)tableView, (void)section;
        return 0;
    }
    int numberOfSectionsInTableView(ui::TableView& tableView) override {
        (void)tableView;
        return 0;
    }
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& tableView,
                                                             const ui::IndexPath& indexPath) override {
        (void)tableView, (void)indexPath;
        return nullptr;
    }

protected:
    void handleDidLoad();
    void handleFailedWithError(const std::optional<fnd::Error>& error);
    void handleDidLoadSubContents(const ui::IndexPath& indexPath, const std::vector<std::shared_ptr<ContentInfo>>& sub);
    void handleDidUnloadSubContents(const ui::IndexPath& indexPath,
                                    const std::vector<std::shared_ptr<ContentInfo>>& sub);

private:
    FolderListDataSourceDelegate* delegate_ = nullptr;
    FolderListCellDelegate* folderListCellDelegate_ = nullptr;
    bool editable_ = false;
};

}  // namespace korvane
