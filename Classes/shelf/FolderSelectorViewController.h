#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dialogs/ProgressPopupViewDelegate.h"
#include "dialogs/TextFieldViewController.h"
#include "online/OnlineStorageListViewController.h"
#include "shelf/BookshelfInfoViewDelegate.h"
#include "shelf/FolderListCellDelegate.h"
#include "shelf/FolderListDataSourceDelegate.h"
#include "shelf/FolderSelectorViewDelegate.h"
#include "ui/ActionSheet.h"
#include "ui/TableView.h"
#include "ui/ViewController.h"

namespace ui {
class ActivityIndicatorView;
class BarButtonItem;
class View;
}  // namespace ui

namespace korvane {

class FolderListDataSourceLocalFileSystem;
class ProgressPopupView;
struct FolderRow;

// The "Bookshelves" screen: the library's folders as a tree ("My Library" with its sub-folders
// under "Local Storage", the folders bound to online storage under "Online Storage"). Two uses:
//
// - The bookshelves tab (editable): a tap on a folder (after its password, once per run) tells
//   the delegate which folder to show. In edit mode rows get check marks and the toolbar creates
//   a bookshelf or an online-storage bookshelf, and renames (one checked folder), moves and
//   deletes (the checked folders).
// - The destination chooser of a move (not editable, "Select Destination"): a tap hands the
//   folder to the delegate; the folders being moved and everything below them are refused.
//
// Every name typed goes through isValidFileName. Main thread only; the delegate is not owned.
class FolderSelectorViewController : public ui::ViewController,
                                     public ui::TableViewDelegate,
                                     public TextFieldViewDelegate,
                                     public ui::ActionSheetDelegate,
                                     public FolderListDataSourceDelegate,
                                     public FolderSelectorViewDelegate,
                                     public FolderListCellDelegate,
                                     public ProgressPopupViewDelegate,
                                     public BookshelfInfoViewDelegate,
                                     public OnlineStorageListViewDelegate {
public:
    static constexpr double kRowHeight = 64;
    static constexpr double kPopoverWidth = 400;
    static constexpr double kIndicatorSize = 100;

    FolderSelectorViewController(const std::string& title, FolderSelectorViewDelegate* delegate,
                                 const std::string& directory, bool editable);
    ~FolderSelectorViewController() override;

    // The chooser of a move's destination ("Select Destination", Documents, not editable) that
    // refuses the moving folders and their sub-folders; the choice comes as
    // folderSelectorViewControllerOnSelect with the destination relative to Documents.
    static std::shared_ptr<FolderSelectorViewController> makeDestinationChooser(FolderSelectorViewDelegate* delegate,
                                                                                std::vector<std::string> movingPaths);
    // Folders (absolute paths) that may not be chosen, nor anything below them.
    const std::vector<std::string>& excludedPaths() const { return excludedPaths_; }
    void setExcludedPaths(std::vector<std::string> paths) { excludedPaths_ = std::move(paths); }
    // A chosen folder is refused: it is excluded or lies below an excluded one.
    bool isExcludedPath(const std::string& path) const;

    FolderSelectorViewDelegate* delegate() const { return delegate_; }
    void setDelegate(FolderSelectorViewDelegate* delegate) { delegate_ = delegate; }
    bool editable() const { return editable_; }
    const std::string& titleText() const { return titleText_; }
    ui::TableView* tableView() const { return tableView_.get(); }
    FolderListDataSourceLocalFileSystem& folderListDataSource() const { return *folderListDataSource_; }
    bool needToReload() const { return needToReload_; }
    void setNeedToReload(bool needToReload) { needToReload_ = needToReload; }
    int countSelected() const { return countSelected_; }
    ui::View* viewIndicator() const { return viewIndicator_.get(); }
    ProgressPopupView* progressPopupView() const { return progressPopupView_.get(); }
    TextFieldViewController* renameViewController() const { return renameViewController_.get(); }
    TextFieldViewController* newFolderViewController() const { return newFolderViewController_.get(); }
    ui::ActionSheet* actionSheetNewBookshelf() const { return actionSheetNewBookshelf_.get(); }
    const std::shared_ptr<ui::BarButtonItem>& buttonCancel() const { return buttonCancel_; }
    const std::shared_ptr<ui::BarButtonItem>& buttonHome() const { return buttonHome_; }
    const std::shared_ptr<ui::BarButtonItem>& buttonAdd() const { return buttonAdd_; }
    const std::shared_ptr<ui::BarButtonItem>& buttonRename() const { return buttonRename_; }
    const std::shared_ptr<ui::BarButtonItem>& buttonMove() const { return buttonMove_; }
    const std::shared_ptr<ui::BarButtonItem>& buttonDelete() const { return buttonDelete_; }
    const std::shared_ptr<ui::BarButtonItem>& buttonReload() const { return buttonReload_; }

    // Wraps the screen in a new navigation controller (a form sheet on a tablet) presented
    // modally, animated.
    void presentFromController(ui::ViewController& controller);
    // A folder of the tree with the password lock has its sub-folders on screen.
    bool isSecurityLocked() const;

    void reloadFolders();
    void showIndicator(bool show);
    // The checked rows, in order.
    std::vector<ui::IndexPath> selectedIndexPaths();

    // ---- toolbar and bar actions ----
    void onHome();
    void onAdd();
    void onNewFolder();
    void openOnlineStorageList();
    void onReload();
    void onCancel();
    void onRename();
    void onMove();
    void onDelete();
    void renameSelectedFile(const std::string& name);
    void moveSelectedFiles(const std::string& destination);
    void deleteSelectedFiles(int sourceMask);
    void resetSelections();
    void setSelectAll(bool selected);
    void updatedSelects();

    // ---- screen ----
    void loadView() override;
    void viewDidLoad() override;
    void viewDidUnload() override;
    void viewWillAppear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) override;
    void setEditing(bool editing, bool animated) override;

    // ---- table ----
    std::optional<double> heightForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    bool shouldIndentWhileEditingRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    ui::TableViewCellEditingStyle editingStyleForRowAtIndexPath(ui::TableView& tableView,
                                                                const ui::IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

    // ---- reports ----
    void textFieldViewControllerOnEnter(TextFieldViewController& controller, const std::string& text) override;
    void textFieldViewControllerOnCancel(TextFieldViewController& controller) override;
    void actionSheetClickedButtonAtIndex(ui::ActionSheet& sheet, int index) override;
    void folderListDataSourceDidLoad(FolderListDataSource& source) override;
    void folderListDataSourceFailed(FolderListDataSource& source, const std::optional<fnd::Error>& error) override;
    void folderListDataSourceDidLoadSubContents(FolderListDataSource& source, const ui::IndexPath& indexPath,
                                                const std::vector<std::shared_ptr<ContentInfo>>& subContents,
                                                bool animated) override;
    void folderListDataSourceDidUnloadSubContents(FolderListDataSource& source, const ui::IndexPath& indexPath,
                                                  const std::vector<std::shared_ptr<ContentInfo>>& subContents) override;
    void folderListDataSourceCreatedFolder(FolderListDataSource& source,
                                           const std::optional<ui::IndexPath>& indexPath) override;
    void folderListDataSourceCreateFolderFailed(FolderListDataSource& source, const fnd::Error& error) override;
    void folderListDataSourceRenamedPath(FolderListDataSource& source, const std::string& path,
                                         const std::string& toPath) override;
    void folderListDataSourceRenamePathFailed(FolderListDataSource& source, const fnd::Error& error) override;
    void folderListDataSourceMovedIndexPathList(FolderListDataSource& source, const std::vector<ui::IndexPath>& indexPaths,
                                                const std::string& toPath) override;
    void folderListDataSourceMovePathListFailed(FolderListDataSource& source, const fnd::Error& error,
                                                const std::vector<ui::IndexPath>& indexPaths,
                                                const std::string& toPath) override;
    void folderListDataSourceRemovedIndexPathList(FolderListDataSource& source,
                                                  const std::vector<ui::IndexPath>& indexPaths) override;
    void folderListDataSourceRemovePathListFailed(FolderListDataSource& source, const fnd::Error& error,
                                                  const std::vector<ui::IndexPath>& indexPaths) override;
    // The destination chooser of this screen's Move.
    void folderSelectorViewControllerOnSelect(ui::ViewController* chooser, const std::string& relativePath) override;
    void folderListCellInfoButtonTapped(FolderSelectorCell& cell, const ui::IndexPath& indexPath) override;
    void folderListCellOpenSubContents(FolderSelectorCell& cell, const ui::IndexPath& indexPath) override;
    void folderListCellCloseSubContents(FolderSelectorCell& cell, const ui::IndexPath& indexPath) override;
    void progressPopupViewCancel(ProgressPopupView& popup) override;
    void bookshelfInfoViewRequireUpdate(BookshelfInfoViewController& sheet) override;
    void bookshelfInfoViewRequireReload(BookshelfInfoViewController& sheet) override;
    void onlineStorageListViewControllerAdded(OnlineStorageListViewController& list, const std::string& path) override;

private:
    void initNavigationBar();
    void setNavigationBar();
    void initToolbar();
    void setToolbarItemsForMode();
    void setToolbar();
    void initIndicator();
    void pushBookshelfInfoView(const std::string& relativePath);
    void openSubContentsAllowed(const ui::IndexPath& indexPath);
    // Shows the progress popup of a batch.
    void showProgress(const std::string& title);
    void dismissProgress();
    void deleteRows(const std::vector<ui::IndexPath>& indexPaths, ui::TableViewRowAnimation animation);
    std::string displayName(const FolderRow& row) const;
    // A guard for callbacks that may outlive the screen.
    std::weak_ptr<ui::ViewController> weakSelf() { return weak_from_this(); }

    FolderSelectorViewDelegate* delegate_ = nullptr;
    std::shared_ptr<ui::TableView> tableView_;
    bool editable_ = false;
    std::string titleText_;
    std::string directory_;
    std::unique_ptr<FolderListDataSourceLocalFileSystem> folderListDataSource_;
    std::shared_ptr<ui::View> viewIndicator_;
    std::shared_ptr<ui::ActivityIndicatorView> indicator_;
    std::shared_ptr<ui::BarButtonItem> buttonCancel_, buttonHome_, buttonAdd_, buttonRename_, buttonMove_,
        buttonDelete_, buttonReload_;
    std::shared_ptr<ui::ActionSheet> actionSheetNewBookshelf_;
    std::shared_ptr<TextFieldViewController> renameViewController_;
    std::shared_ptr<TextFieldViewController> newFolderViewController_;
    std::shared_ptr<ProgressPopupView> progressPopupView_;
    std::shared_ptr<FolderSelectorViewController> moveChooser_;
    int countSelected_ = 0;
    bool needToReload_ = true;
    std::vector<std::string> excludedPaths_;
};

}  // namespace korvane
