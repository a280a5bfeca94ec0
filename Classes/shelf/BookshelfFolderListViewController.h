#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Mediator/AdStripPlacement.h"
#include "core/ContentsManagerDelegate.h"
#include "dialogs/ProgressPopupViewDelegate.h"
#include "dialogs/TextFieldViewController.h"
#include "fnd/NotificationCenter.h"
#include "shelf/BookshelfFolderListFileCellDelegate.h"
#include "shelf/BookshelfFolderListViewDelegate.h"
#include "shelf/FolderSelectorViewDelegate.h"
#include "ui/AlertView.h"
#include "ui/TableView.h"
#include "ui/ViewController.h"

namespace ui {
class BarButtonItem;
class Label;
class PopoverController;
class View;
}  // namespace ui

namespace korvane {

class AdView;
class BookshelfFolderListFileCell;
class ContentInfo;
class ContentsManager;
class FolderSelectorViewController;
class IndicatorView;
class ProgressPopupView;

// The books of one library folder as a table, one row per file sorted by name (cover thumbnail,
// title, type and size, reading progress, transfer progress, sync badge); a chosen book goes to
// the delegate as a path. Three uses: embedded in the main screen (editable, its bar items and
// toolbar are the main screen's), pushed on the reader's navigation controller on a phone, and
// in a popover from the reader on a tablet (BookshelfFolderListPopoverController).
//
// In edit mode the user checks rows and renames exactly one checked file, or moves or deletes
// the checked ones (into a folder chosen in the folder tree) through the list's ContentsManager; a batch runs behind a modal progress
// popup whose Cancel stops it at the next item. Every name typed goes through isValidFileName.
// Main thread only; the delegate and the parent controller are not owned.
class BookshelfFolderListViewController : public ui::ViewController,
                                          public ui::TableViewDataSource,
                                          public ui::TableViewDelegate,
                                          public ui::AlertViewDelegate,
                                          public ContentsManagerDelegate,
                                          public TextFieldViewDelegate,
                                          public BookshelfFolderListFileCellDelegate,
                                          public FolderSelectorViewDelegate,
                                          public ProgressPopupViewDelegate {
public:
    static constexpr double kRowHeight = 74;
    // Tags of the folder chooser's questions.
    static constexpr int kChooserTagBookshelves = 0;
    static constexpr int kChooserTagMoveDestination = 1;

    // ---- decisions, without a window ----
    // The edit toolbar's action titles for a folder: no "Rename" in Documents' Inbox.
    static std::vector<std::string> editActionTitles(const std::string& folder);
    // Which edit actions are enabled for a number of checked rows: Rename for exactly one, Move
    // and Delete for one or more.
    struct ActionStates {
        bool rename = false;
        bool move = false;
        bool remove = false;
    };
    static ActionStates actionStates(int countSelected);
    // True when a move of those items into that folder would put a folder into itself or
    // below it (paths compared exactly).
    static bool isMoveIntoItself(const std::vector<std::string>& paths, const std::string& toFolder);
    // The source mask of a move into that folder from a folder whose contents source is based
    // at sourceBase: 3 when the destination lies under the same base (the same online storage,
    // or the local library), else 1.
    static int moveSourceMask(const std::string& sourceBase, const std::string& toFolder);
    // The path a rename gives: the typed name with the item's extension, in the item's folder;
    // nullopt when the typed name or the result breaks the name rule.
    static std::optional<std::string> renamedPath(const std::string& path, const std::string& typedName);

    BookshelfFolderListViewController(const std::string& currentDir, std::optional<std::string> currentURL,
                                      BookshelfFolderListViewDelegate* delegate, bool allowEdit, bool isRoot,
                                      ui::ViewController* parentController, bool showFolder, bool embedded);
    ~BookshelfFolderListViewController() override;

    // ---- view ----
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) override;
    void willRotateToInterfaceOrientation(ui::InterfaceOrientation to, double duration) override;
    void didRotateFromInterfaceOrientation(ui::InterfaceOrientation from) override;
    void setNavigationBar();
    void setToolbar();
    void updateTheme();

    // ---- folder ----
    const std::string& currentDir() const { return currentDir_; }
    void setCurrentDir(const std::string& path);
    // Lists the folder (unless it is already shown) and brings the item's row to the top.
    void setCurrentDir(const std::string& path, const std::optional<std::string>& currentItem);
    void reload();
    // Lists again when told to, or when the folder changed on disk since the last listing.
    void reloadIfUpdated();
    void setNeedsToReload();
    void releaseAllCells();
    // Reads the entry of that path again (page count, last page) and refreshes its row.
    void updateItem(const std::string& path);
    void updateVisibleCell(const std::string& path);
    void cancelLoadingImages();
    int getCurrentItemIndex() const;
    void selectCurrentItem();

    // ---- editing ----
    void setEditing(bool editing, bool animated) override;
    void resetSelections();
    void selectAll(bool flag);
    void updateButtonStates();
    void onSelectAll();
    void onRename();
    void renameSelectedFile(const std::string& name);
    void onMove();
    void moveSelectedFiles(const std::string& toFolder);
    void onDelete();
    void deleteSelectedFiles(int sourceMask);
    // The checked paths in row order.
    std::vector<std::string> getSelectedPathList() const;
    // The folder tree's answers (path relative to Documents, "" for Documents itself), told
    // apart by the tag of the chooser's view.
    void folderSelectorViewControllerOnSelect(ui::ViewController* chooser, const std::string& relativePath) override;
    void folderSelectorViewControllerOnCancel(ui::ViewController* chooser) override;
    void onIconList();
    void onBookshelf();

    // ---- state ----
    BookshelfFolderListViewDelegate* delegate() const { return delegate_; }
    void setDelegate(BookshelfFolderListViewDelegate* delegate) { delegate_ = delegate; }
    bool allowEdit() const { return allowEdit_; }
    bool embedded() const { return embedded_; }
    bool dirtyContents() const { return dirtyContents_; }
    void setDirtyContents(bool dirty) { dirtyContents_ = dirty; }
    // The list's own ad strip: only with allowEdit and the file list's ad setting on, while shown.
    const std::shared_ptr<AdView>& adView() const { return adStrip_.view(); }
    // Reads the setting (for the strip about to be made).
    bool isAdEnabled();
    void releaseAdView();
    void showAds();
    void hideAds();
    const std::shared_ptr<ui::Label>& titleLabel() const { return titleLabel_; }
    const std::vector<std::shared_ptr<ContentInfo>>& sortedContents() const { return sortedContents_; }
    const std::vector<bool>& selectsContents() const { return selectsContents_; }
    int countSelectedCells() const { return countSelectedCells_; }
    bool selectAllTrigger() const { return selectAllTrigger_; }
    const std::shared_ptr<ui::TableView>& tableView() const { return tableView_; }
    ContentsManager* contentsManager() const { return contentsManager_.get(); }
    const std::shared_ptr<ui::BarButtonItem>& buttonSelectAll() const { return buttonSelectAll_; }
    const std::shared_ptr<ui::BarButtonItem>& buttonRename() const { return buttonRename_; }
    const std::shared_ptr<ui::BarButtonItem>& buttonMove() const { return buttonMove_; }
    const std::shared_ptr<ui::BarButtonItem>& buttonDelete() const { return buttonDelete_; }
    const std::shared_ptr<ui::BarButtonItem>& buttonBookshelf() const { return buttonBookshelf_; }
    const std::shared_ptr<ui::BarButtonItem>& buttonIconList() const { return buttonIconList_; }
    const std::shared_ptr<TextFieldViewController>& renameTextFieldViewController() const { return renameScreen_; }
    const std::shared_ptr<ProgressPopupView>& progressPopupView() const { return progressPopupView_; }
    const std::shared_ptr<IndicatorView>& loadingIndicator() const { return loadingIndicator_; }
    // The open destination chooser of a move, and its popover on a tablet.
    const std::shared_ptr<FolderSelectorViewController>& moveChooser() const { return moveChooser_; }
    const std::shared_ptr<ui::PopoverController>& popoverFolderSelector() const { return popoverFolderSelector_; }
    // The "Bookshelves" chooser pushed over a list outside the main screen.
    const std::shared_ptr<FolderSelectorViewController>& bookshelvesChooser() const { return bookshelvesChooser_; }

    // ---- table ----
    int numberOfSectionsInTableView(ui::TableView& tableView) override;
    int numberOfRowsInSection(ui::TableView& tableView, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    std::optional<std::string> titleForHeaderInSection(ui::TableView& tableView, int section) override;
    std::optional<double> heightForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    ui::TableViewCellEditingStyle editingStyleForRowAtIndexPath(ui::TableView& tableView,
                                                                const ui::IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

    // ---- reports ----
    void contentsManagerWillStartLoading(ContentsManager& manager, const std::string& directory) override;
    void contentsManagerLoaded(ContentsManager& manager, const std::string& directory) override;
    void contentsManagerLoadFailed(ContentsManager& manager, const std::optional<fnd::Error>& error) override;
    void contentsManagerRenamedPath(ContentsManager& manager, const std::string& path, const std::string& toPath) override;
    void contentsManagerRenamePathFailed(ContentsManager& manager, const fnd::Error& error) override;
    void contentsManagerMovedPath(ContentsManager& manager, const std::string& path, const std::string& toPath) override;
    void contentsManagerMovePathFailed(ContentsManager& manager, const fnd::Error& error) override;
    void contentsManagerRemovedPath(ContentsManager& manager, const std::string& path) override;
    void contentsManagerRemovePathFailed(ContentsManager& manager, const fnd::Error& error) override;
    void contentsManagerMovedFiles(ContentsManager& manager, const std::vector<std::string>& movedFiles,
                                   const std::string& toPath, int sourceMask) override;
    void contentsManagerMoveFilesFailed(ContentsManager& manager, const fnd::Error& error,
                                        const std::vector<std::string>& movedFiles, const std::string& toPath,
                                        int sourceMask) override;
    void contentsManagerRemovedFiles(ContentsManager& manager, const std::vector<std::string>& removedFiles,
                                     int sourceMask) override;
    void contentsManagerRemoveFilesFailed(ContentsManager& manager, const fnd::Error& error,
                                          const std::vector<std::string>& removedFiles, int sourceMask) override;
    void textFieldViewControllerOnEnter(TextFieldViewController& controller, const std::string& text) override;
    void alertViewClickedButtonAtIndex(ui::AlertView& alert, int index) override;
    void progressPopupViewCancel(ProgressPopupView& popup) override;
    void bookshelfFolderListFileCellInfoButtonTapped(BookshelfFolderListFileCell& cell,
                                                     const std::optional<ui::IndexPath>& indexPath) override;
    void bookshelfFolderListFileCellCancelButtonTapped(BookshelfFolderListFileCell& cell,
                                                       const std::optional<ui::IndexPath>& indexPath) override;
    void bookshelfFolderListFileCellCanceledDownloading(BookshelfFolderListFileCell& cell,
                                                        const std::optional<ui::IndexPath>& indexPath) override;
    void bookshelfFolderListFileCellCanceledUploading(BookshelfFolderListFileCell& cell,
                                                      const std::optional<ui::IndexPath>& indexPath) override;
    void bookshelfFolderListFileCellFailedToDownload(BookshelfFolderListFileCell& cell,
                                                     const std::optional<ui::IndexPath>& indexPath) override;
    void bookshelfFolderListFileCellFailedToUpload(BookshelfFolderListFileCell& cell,
                                                   const std::optional<ui::IndexPath>& indexPath) override;
    void notificationUpdatedContentsFiles(const fnd::Notification& notification);
    void onRemoteSyncSync(int index, BookshelfFolderListFileCell& cell);
    void onRemoteSyncUpload(int index, BookshelfFolderListFileCell& cell);

private:
    // With a parent (the main screen) the bars and items are the parent's.
    ui::ViewController& owner();
    ui::NavigationItem& ownerNavigationItem();
    ui::NavigationController* ownerNavigationController();
    void initNavigationBar();
    void initToolbar();
    void initLoadingIndicator();
    void handleSelectContent(const std::string& path);
    void updateContentsAndDirectories();
    void removeRowsOfLeavingEntries(const std::vector<std::string>& paths);
    void reloadLater();
    void presentProgress(const std::string& title);
    void dismissProgress();
    void batchEnded(const std::optional<fnd::Error>& error);
    BookshelfFolderListFileCell* visibleFileCell(int row) const;
    std::shared_ptr<ContentInfo> checkedEntry() const;

    BookshelfFolderListViewDelegate* delegate_ = nullptr;
    ui::ViewController* parentController_ = nullptr;
    std::shared_ptr<ui::TableView> tableView_;
    std::unique_ptr<ContentsManager> contentsManager_;
    std::vector<std::shared_ptr<ContentInfo>> sortedContents_;
    std::string currentDir_;
    std::optional<std::string> currentURL_;
    std::optional<std::string> currentItem_;
    std::vector<bool> selectsContents_;
    int countSelectedCells_ = 0;
    bool isShowing_ = false;
    bool needsToReload_ = false;
    bool dirtyContents_ = false;
    bool allowEdit_ = false;
    AdStripSlot adStrip_{AdStripHost::FileList};
    bool embedded_ = false;
    bool selectAllTrigger_ = true;
    std::vector<std::shared_ptr<ui::BarButtonItem>> previousToolbarItems_;
    std::shared_ptr<ui::Label> titleLabel_;
    std::shared_ptr<ui::BarButtonItem> buttonIconList_;
    std::shared_ptr<ui::BarButtonItem> buttonBookshelf_;
    std::shared_ptr<ui::BarButtonItem> buttonSelectAll_;
    std::shared_ptr<ui::BarButtonItem> buttonRename_;
    std::shared_ptr<ui::BarButtonItem> buttonMove_;
    std::shared_ptr<ui::BarButtonItem> buttonDelete_;
    std::shared_ptr<TextFieldViewController> renameScreen_;
    std::shared_ptr<ui::AlertView> deleteAlert_;
    std::shared_ptr<FolderSelectorViewController> moveChooser_;
    std::shared_ptr<ui::PopoverController> popoverFolderSelector_;
    std::shared_ptr<FolderSelectorViewController> bookshelvesChooser_;
    std::shared_ptr<IndicatorView> loadingIndicator_;
    std::shared_ptr<ProgressPopupView> progressPopupView_;
    enum class Batch { None, Move, Remove };
    Batch batch_ = Batch::None;
    fnd::NotificationCenter::Token observer_{};
    bool observing_ = false;
};

}  // namespace korvane
