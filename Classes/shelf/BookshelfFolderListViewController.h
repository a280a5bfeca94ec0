#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/ContentsManagerDelegate.h"
#include "shelf/BookshelfFolderListViewDelegate.h"
#include "ui/TableView.h"
#include "ui/ViewController.h"

namespace ui {
class Label;
class View;
}  // namespace ui

namespace korvane {

class ContentInfo;
class ContentsManager;

// The main screen's list mode: the books of one folder as rows (file-type icon, title, pages),
// sorted by name, listed again when the folder changed on disk; a tap on a row hands the book to
// the delegate. This is the part of the folder list that the main screen uses; editing, folders
// and the other uses of the list are not here yet (editing is refused). Main thread only.
class BookshelfFolderListViewController : public ui::ViewController,
                                          public ui::TableViewDataSource,
                                          public ui::TableViewDelegate,
                                          public ContentsManagerDelegate {
public:
    static constexpr double kRowHeight = 60;

    BookshelfFolderListViewController(const std::string& currentDir, std::optional<std::string> currentURL,
                                      BookshelfFolderListViewDelegate* delegate, bool allowEdit, bool isRoot,
                                      ui::ViewController* parentController, bool showFolder, bool embedded);
    ~BookshelfFolderListViewController() override;

    void loadView() override;
    void viewWillAppear(bool animated) override;

    // The folder listed.
    const std::string& currentDir() const { return currentDir_; }
    void setCurrentDir(const std::string& path);
    // Lists the folder and brings the row of the item into view.
    void setCurrentDir(const std::string& path, const std::string& currentItem);
    void reload();
    // Lists again when told to, or when the folder changed on disk since the last listing.
    void reloadIfUpdated();
    void setNeedsToReload();
    void releaseAllCells();
    // Reads the entry of that path again (page count, last page).
    void updateItem(const std::string& path);
    void updateTheme() {}
    bool dirtyContents() const { return dirtyContents_; }
    void setDirtyContents(bool dirty) { dirtyContents_ = dirty; }
    // The list's own ad strip; none yet.
    ui::View* adView() const { return nullptr; }
    const std::shared_ptr<ui::Label>& titleLabel() const { return titleLabel_; }
    BookshelfFolderListViewDelegate* delegate() const { return delegate_; }
    void setDelegate(BookshelfFolderListViewDelegate* delegate) { delegate_ = delegate; }
    // The books in the order shown.
    const std::vector<std::shared_ptr<ContentInfo>>& sortedContents() const { return sortedContents_; }
    const std::shared_ptr<ui::TableView>& tableView() const { return tableView_; }

    // ---- table ----
    int numberOfRowsInSection(ui::TableView& tableView, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    std::optional<double> heightForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

    // ---- listing ----
    void contentsManagerLoaded(ContentsManager& manager, const std::string& directory) override;

private:
    std::string currentDir_;
    std::optional<std::string> currentURL_;
    std::optional<std::string> currentItem_;
    BookshelfFolderListViewDelegate* delegate_ = nullptr;
    std::unique_ptr<ContentsManager> contentsManager_;
    std::vector<std::shared_ptr<ContentInfo>> sortedContents_;
    std::shared_ptr<ui::TableView> tableView_;
    std::shared_ptr<ui::Label> titleLabel_;
    bool needsToReload_ = false;
    bool dirtyContents_ = false;
};

}  // namespace korvane
