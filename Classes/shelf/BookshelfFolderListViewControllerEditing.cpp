// The folder list's edit mode: checking rows, renaming one file, moving and deleting the checked
// ones behind the progress popup.
#include "core/ContentInfo.h"
#include "core/ContentsManager.h"
#include "core/DeviceUtils.h"
#include "core/ErrorMessages.h"
#include "core/PathUtils.h"
#include "dialogs/AlertUtils.h"
#include "dialogs/ProgressPopupView.h"
#include "fnd/Localization.h"
#include "fnd/Log.h"
#include "fnd/Strings.h"
#include "online/ContentsSource.h"
#include "online/DownloadManager.h"
#include "online/UploadManager.h"
#include "shelf/BookshelfFolderListFileCell.h"
#include "shelf/BookshelfFolderListViewController.h"
#include "shelf/FolderSelectorPopoverController.h"
#include "shelf/FolderSelectorViewController.h"
#include "shelf/ShelfPathUtils.h"
#include "ui/BarButtonItem.h"
#include "ui/NavigationBar.h"
#include "ui/NavigationController.h"
#include "ui/PopoverController.h"

namespace korvane {

// ---- decisions ----

std::vector<std::string> BookshelfFolderListViewController::editActionTitles(const std::string& folder) {
    // The inbox cannot be renamed from here, so it is offered only Move and Delete.
    if (getPathRelativeToDocuments(folder) == getPathRelativeToDocuments(getInboxPath())) return {"Move", "Delete"};
    return {"Rename", "Move", "Delete"};
}

// Rename needs exactly one checked row, while Move and Delete need at least one. With 0 checked,
// all three are off.
BookshelfFolderListViewController::ActionStates BookshelfFolderListViewController::actionStates(int countSelected) {
    return {countSelected == 1, countSelected >= 1, countSelected >= 1};
}

// Returns true when the destination is one of the selected paths or lies inside one of them, so a
// folder is never moved into its own subtree.
bool BookshelfFolderListViewController::isMoveIntoItself(const std::vector<std::string>& paths,
                                                        const std::string& toFolder) {
    for (const std::string& path : paths) {
        if (path.empty()) continue;
        // Trailing slashes are stripped down to one character, so "/" stays "/". For example,
        // "/a/b/" becomes "/a/b".
        std::string folder = path;
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        if (isSamePath(toFolder, folder)) return true;
        // A prefix match counts only at a path boundary. With folder "/a/b", "/a/b/c" matches
        // because the next character is '/', while "/a/bc" does not. When folder is "/", every
        // longer path matches.
        if (toFolder.size() > folder.size() && toFolder.compare(0, folder.size(), folder) == 0 &&
            (folder == "/" || toFolder[folder.size()] == '/'))
            return true;
    }
    return false;
}

// Moves stay on the online source too only when the destination lies under the same base directory
// as the current contents source; otherwise only local copies are moved.
int BookshelfFolderListViewController::moveSourceMask(const std::string& sourceBase, const std::string& toFolder) {
    return sourceBase == ContentsManager::getBaseDirectoryByPath(toFolder) ? ContentsManager::kSourceMaskLocalAndOnline
                                                                           : ContentsManager::kSourceMaskLocal;
}

// Returns nullopt for an invalid typed name. Otherwise the old extension is kept and the new name
// is placed in the same folder. For example, "/x/Book.epub" with "Novel" gives the path of
// "Novel.epub" in "/x".
std::optional<std::string> BookshelfFolderListViewController::renamedPath(const std::string& path,
                                                                          const std::string& typedName) {
    if (!isValidFileName(typedName)) return std::nullopt;
    std::string name = typedName;
    const std::string extension = fnd::pathExtension(path);
    if (!extension.empty()) name += "." + extension;
    return pathForFileNameInFolder(parentFolderOfPath(path), name);
}

// ---- edit mode ----

void BookshelfFolderListViewController::setEditing(bool editing, bool animated) {
    // The base class, the table and the cells all change mode together, and visible cells are
    // marked for layout so they redraw in the new mode.
    ui::ViewController::setEditing(editing, animated);
    if (tableView_) {
        tableView_->setEditing(editing, animated);
        for (const auto& cell : tableView_->visibleCells()) cell->setNeedsLayout();
    }
    // Leaving edit mode clears the checks even when the view is not loaded, so stale selections
    // never survive into the next edit session.
    if (!editing) selectAll(false);
    if (!isViewLoaded()) return;
    // The ad strip is released while editing and made anew when editing ends.
    if (editing) hideAds();
    else showAds();
    setNavigationBar();
    setToolbar();
}

// Resizes the check flags to the current contents, all false, and sets the toggle so the button
// offers "Select All" again.
void BookshelfFolderListViewController::resetSelections() {
    selectsContents_.assign(sortedContents_.size(), false);
    if (tableView_)
        for (const auto& cell : tableView_->visibleCells())
            if (auto* file = dynamic_cast<BookshelfFolderListFileCell*>(cell.get())) file->setCheckmark(false);
    countSelectedCells_ = 0;
    selectAllTrigger_ = true;
    updateButtonStates();
}

void BookshelfFolderListViewController::selectAll(bool flag) {
    // Keeps the flag vector as long as the sorted contents before indexing it.
    selectsContents_.resize(sortedContents_.size(), false);
    int count = 0;
    for (std::size_t i = 0; i < sortedContents_.size(); ++i) {
        const std::string path = sortedContents_[i]->path();
        // A web download's entry is its ".part" file: look for the download by that too.
        const auto& downloads = DownloadManager::defaultManager();
        // Entries that are downloading or uploading are never checked and are not counted, so the
        // count can be smaller than the number of rows.
        const bool transferring = downloads->getDownloadContentByPath(path) ||
                                  downloads->getDownloadContentByTemporaryPath(path) ||
                                  UploadManager::defaultManager()->getUploadContentByPath(path);
        if (transferring) {
            selectsContents_[i] = false;
            continue;
        }
        selectsContents_[i] = flag;
        if (flag) ++count;
    }
    if (tableView_)
        for (const auto& cell : tableView_->visibleCells()) {
            auto* file = dynamic_cast<BookshelfFolderListFileCell*>(cell.get());
            auto at = tableView_->indexPathForCell(*cell);
            // Transfer cells and cells without an index path keep their checkmark untouched. The
            // row is bounds-checked against the flags.
            if (!file || !at || file->cellType() == BookshelfFolderListFileCell::kCellTypeTransfer) continue;
            file->setCheckmark(static_cast<std::size_t>(at->row) < selectsContents_.size() &&
                               selectsContents_[static_cast<std::size_t>(at->row)]);
        }
    countSelectedCells_ = count;
    updateButtonStates();
}

void BookshelfFolderListViewController::updateButtonStates() {
    if (!isViewLoaded()) return;
    // Outside edit mode the title is the folder name. In edit mode it shows the checked count.
    if (!isEditing()) {
        ownerNavigationItem().setTitle(getFolderDisplayName(currentDir_));
        return;
    }
    ownerNavigationItem().setTitle(fnd::format(fnd::LF("Selected: %d").c_str(), countSelectedCells_));
    const ActionStates states = actionStates(countSelectedCells_);
    if (buttonRename_) buttonRename_->setEnabled(states.rename);
    if (buttonMove_) buttonMove_->setEnabled(states.move);
    if (buttonDelete_) buttonDelete_->setEnabled(states.remove);
    // selectAllTrigger_ true means the next tap selects everything.
    if (buttonSelectAll_) buttonSelectAll_->setTitle(selectAllTrigger_ ? fnd::L("Select All") : fnd::L("Deselect All"));
}

// Starting from true ("Select All" shown), a tap sets it to false, checks every row and relabels
// the button "Deselect All".
void BookshelfFolderListViewController::onSelectAll() {
    selectAllTrigger_ = !selectAllTrigger_;
    selectAll(!selectAllTrigger_);
}

std::vector<std::string> BookshelfFolderListViewController::getSelectedPathList() const {
    std::vector<std::string> paths;
    paths.reserve(10);
    // Paths come in the sorted display order. The loop stops at the shorter of the two vectors.
    for (std::size_t i = 0; i < sortedContents_.size() && i < selectsContents_.size(); ++i)
        if (selectsContents_[i]) paths.push_back(sortedContents_[i]->path());
    return paths;
}

std::shared_ptr<ContentInfo> BookshelfFolderListViewController::checkedEntry() const {
    // Relies on countSelectedCells_ being kept in step with the flags, and returns the first
    // checked entry.
    if (countSelectedCells_ != 1) return nullptr;
    for (std::size_t i = 0; i < sortedContents_.size() && i < selectsContents_.size(); ++i)
        if (selectsContents_[i]) return sortedContents_[i];
    return nullptr;
}

// ---- rename ----

void BookshelfFolderListViewController::onRename() {
    const auto entry = checkedEntry();
    if (!entry) return;
    // The screen is held in renameScreen_ until a rename callback reports back, and it is
    // prefilled with the current title.
    renameScreen_ = std::make_shared<TextFieldViewController>(this, fnd::L("Rename"), fnd::L("File Name"),
                                                              getTitleFromPath(entry->path()));
    renameScreen_->presentFromController(owner());
}

void BookshelfFolderListViewController::textFieldViewControllerOnEnter(TextFieldViewController&, const std::string& text) {
    renameSelectedFile(text);
}

void BookshelfFolderListViewController::renameSelectedFile(const std::string& name) {
    // The checked entry is looked up again when the user confirms, not taken from when the screen
    // opened.
    const auto entry = checkedEntry();
    if (!entry || !contentsManager_) return;
    const std::string path = entry->path();
    const auto target = renamedPath(path, name);
    if (!target) {
        showAlert(fnd::L("Error"), localizedMessage(makeRenameError(name)));
        return;
    }
    if (fileExistsAtPath(*target)) {
        showAlert(fnd::L("Error"), fnd::L("A file of the proposed name already exists."));
        return;
    }
    // Entries with a non-zero sync state are renamed on the online source as well.
    const int mask = entry->syncStat() != 0 ? ContentsManager::kSourceMaskLocalAndOnline : ContentsManager::kSourceMaskLocal;
    // Only the new last path component is passed; the manager keeps the file in its folder.
    contentsManager_->renameContent(path, fnd::lastPathComponent(*target), mask);
}

void BookshelfFolderListViewController::contentsManagerRenamedPath(ContentsManager&, const std::string& path,
                                                                   const std::string& toPath) {
    // Only the first row with the old path is updated in place and redrawn, instead of reloading
    // the whole list.
    dirtyContents_ = true;
    for (std::size_t i = 0; i < sortedContents_.size(); ++i) {
        const auto& entry = sortedContents_[i];
        if (entry->path() != path) continue;
        entry->setPath(toPath);
        entry->setName(getTitleFromPath(toPath));
        entry->reload();
        if (tableView_)
            tableView_->reloadRowsAtIndexPaths({ui::IndexPath::forRow(static_cast<int>(i), 0)},
                                               ui::TableViewRowAnimation::None);
        break;
    }
    // The rename screen closes only once the manager reports success or failure.
    owner().dismissModalViewController(true);
    renameScreen_.reset();
}

// Closes the rename screen before showing the error, so the alert is not covered by it.
void BookshelfFolderListViewController::contentsManagerRenamePathFailed(ContentsManager&, const fnd::Error& error) {
    owner().dismissModalViewController(true);
    renameScreen_.reset();
    showAlert(fnd::L("Error"), localizedMessage(error));
}

// ---- move ----

void BookshelfFolderListViewController::onMove() {
    auto paths = getSelectedPathList();
    if (paths.empty()) return;
    // The tag marks this chooser so the shared select and cancel callbacks can tell it apart from
    // the bookshelves chooser.
    moveChooser_ = FolderSelectorViewController::makeDestinationChooser(this, std::move(paths));
    moveChooser_->view()->setTag(kChooserTagMoveDestination);
    // On a tablet the chooser shows in a popover pointing down at the Move button. Elsewhere it is
    // shown modally from the owner.
    if (isTablet()) {
        popoverFolderSelector_ =
            std::make_shared<ui::PopoverController>(FolderSelectorPopoverController::makeContent(moveChooser_));
        if (buttonMove_)
            popoverFolderSelector_->presentPopoverFromBarButtonItem(*buttonMove_, ui::kPopoverArrowDirectionDown, true);
    } else {
        moveChooser_->presentFromController(owner());
    }
}

void BookshelfFolderListViewController::onBookshelf() {
    // Lists the bookshelves from the Documents folder and pushes them onto the owner's navigation
    // stack.
    bookshelvesChooser_ =
        std::make_shared<FolderSelectorViewController>(fnd::L("Bookshelves"), this, getDocumentsPath(), false);
    bookshelvesChooser_->view()->setTag(kChooserTagBookshelves);
    if (ui::NavigationController* nav = ownerNavigationController()) nav->pushViewController(bookshelvesChooser_, true);
}

void BookshelfFolderListViewController::folderSelectorViewControllerOnSelect(ui::ViewController* chooser,
                                                                             const std::string& relativePath) {
    const auto folder = libraryPathFromRelative(relativePath);
    // A null chooser or one without a loaded view gives tag -1, which matches neither chooser and
    // is ignored.
    const int tag = chooser && chooser->isViewLoaded() ? chooser->view()->tag() : -1;
    if (tag == kChooserTagBookshelves) {
        if (folder) setCurrentDir(*folder);
        if (ui::NavigationController* nav = ownerNavigationController()) nav->popViewController(true);
        bookshelvesChooser_.reset();
        return;
    }
    if (tag != kChooserTagMoveDestination) return;
    // The chooser closes whether or not the relative path resolved to a library folder.
    if (folder) moveSelectedFiles(*folder);
    if (popoverFolderSelector_) {
        popoverFolderSelector_->dismissPopoverAnimated(true);
        popoverFolderSelector_.reset();
    } else {
        owner().dismissModalViewController(true);
    }
    moveChooser_.reset();
}

void BookshelfFolderListViewController::folderSelectorViewControllerOnCancel(ui::ViewController* chooser) {
    const int tag = chooser && chooser->isViewLoaded() ? chooser->view()->tag() : -1;
    // Only the move chooser is handled here; cancelling the bookshelves chooser does nothing.
    if (tag != kChooserTagMoveDestination) return;
    if (popoverFolderSelector_) popoverFolderSelector_->dismissPopoverAnimated(true);
    popoverFolderSelector_.reset();
    moveChooser_.reset();
}

void BookshelfFolderListViewController::moveSelectedFiles(const std::string& toFolder) {
    if (!contentsManager_) return;
    const auto paths = getSelectedPathList();
    if (paths.empty()) return;
    // A folder cannot be moved into itself or into one of its own subfolders, and nothing is
    // started when that is tried.
    if (isMoveIntoItself(paths, toFolder)) {
        showAlert(fnd::L("Error"), localizedMessage(fnd::Error(KorvaneErrorDomain, kKorvaneErrorInvalidMovePath)));
        return;
    }
    const auto& source = contentsManager_->contentsSource();
    const int mask = moveSourceMask(source ? source->baseDirectory() : std::string(), toFolder);
    presentProgress(fnd::L("Moving Files"));
    // batch_ is set before starting the move so that a Cancel on the popup knows which batch to
    // stop.
    batch_ = Batch::Move;
    // A false return means another move or delete is still running. The popup and batch state are
    // rolled back, and the user is asked to wait.
    if (!contentsManager_->moveFiles(paths, toFolder, mask)) {
        batch_ = Batch::None;
        dismissProgress();
        showAlert(fnd::L("Error"), fnd::L("Please wait until the files being moved or deleted are done."));
    }
}

// Success and failure of a move both end through batchEnded, with an error only in the failure
// case.
void BookshelfFolderListViewController::contentsManagerMovedFiles(ContentsManager&, const std::vector<std::string>&,
                                                                  const std::string&, int) {
    batchEnded(std::nullopt);
}

void BookshelfFolderListViewController::contentsManagerMoveFilesFailed(ContentsManager&, const fnd::Error& error,
                                                                       const std::vector<std::string>&,
                                                                       const std::string&, int) {
    batchEnded(error);
}

// ---- delete ----

void BookshelfFolderListViewController::onDelete() {
    if (getSelectedPathList().empty()) return;
    deleteAlert_ = std::make_shared<ui::AlertView>(fnd::L("Delete selected files"),
                                                   fnd::L("Are you sure you want to delete the files?"), this);
    // Without a manager, or for a local file-system source, a single Delete button is offered.
    // Other sources get local-only and local-and-remote choices.
    const bool local =
        !contentsManager_ || contentsManager_->contentsSourceType() == ContentsSource::kTypeLocalFileSystem;
    if (local) {
        deleteAlert_->addButtonWithTitle(fnd::L("Delete"));
    } else {
        deleteAlert_->addButtonWithTitle(fnd::L("Delete Local"));
        deleteAlert_->addButtonWithTitle(fnd::L("Delete Local and Remote"));
    }
    // Cancel is always the last button: index 1 of 2, or index 2 of 3.
    deleteAlert_->addButtonWithTitle(fnd::L("Cancel"));
    deleteAlert_->show();
}

void BookshelfFolderListViewController::alertViewClickedButtonAtIndex(ui::AlertView& alert, int index) {
    // Ignores alerts other than the pending delete confirmation.
    if (&alert != deleteAlert_.get()) return;
    const int buttons = alert.numberOfButtons();
    auto keep = deleteAlert_;  // the alert outlives this call
    deleteAlert_.reset();
    // Index 0 is always the local delete. With three buttons, index 1 also deletes remotely.
    if (index == 0) deleteSelectedFiles(ContentsManager::kSourceMaskLocal);
    if (buttons == 3 && index == 1) deleteSelectedFiles(ContentsManager::kSourceMaskLocalAndOnline);
}

void BookshelfFolderListViewController::deleteSelectedFiles(int sourceMask) {
    if (!contentsManager_) return;
    const auto paths = getSelectedPathList();
    if (paths.empty()) return;
    presentProgress(fnd::L("Deleting Files"));
    batch_ = Batch::Remove;
    // Same rule as a move: a false return means another batch is busy, so the state is rolled back
    // and the user is told.
    if (!contentsManager_->removeFiles(paths, sourceMask)) {
        batch_ = Batch::None;
        dismissProgress();
        showAlert(fnd::L("Error"), fnd::L("Please wait until the files being moved or deleted are done."));
    }
}

// A delete ends like a move: both outcomes go through batchEnded.
void BookshelfFolderListViewController::contentsManagerRemovedFiles(ContentsManager&, const std::vector<std::string>&,
                                                                    int) {
    batchEnded(std::nullopt);
}

void BookshelfFolderListViewController::contentsManagerRemoveFilesFailed(ContentsManager&, const fnd::Error& error,
                                                                         const std::vector<std::string>&, int) {
    batchEnded(error);
}

// ---- the progress popup ----

void BookshelfFolderListViewController::presentProgress(const std::string& title) {
    // Closes any earlier popup first, so at most one is shown.
    dismissProgress();
    progressPopupView_ = std::make_shared<ProgressPopupView>(title, this);
    progressPopupView_->presentModalView();
}

void BookshelfFolderListViewController::dismissProgress() {
    if (!progressPopupView_) return;
    // The popup's delegate is cleared before dismissing it, so it no longer reports back to this
    // controller.
    progressPopupView_->setDelegate(nullptr);
    progressPopupView_->dismissModalView();
    progressPopupView_.reset();
}

// Cancelling stops only the batch kind recorded in batch_, then reloads the list so it shows
// whatever was already done.
void BookshelfFolderListViewController::progressPopupViewCancel(ProgressPopupView&) {
    dismissProgress();
    if (contentsManager_) {
        if (batch_ == Batch::Move) contentsManager_->cancelMoveFiles();
        if (batch_ == Batch::Remove) contentsManager_->cancelRemoveFiles();
    }
    reload();
}

// The contents are marked dirty before reloading, so the list is read again after the files
// changed. Any error is shown last, after the popup is gone.
void BookshelfFolderListViewController::batchEnded(const std::optional<fnd::Error>& error) {
    batch_ = Batch::None;
    dismissProgress();
    dirtyContents_ = true;
    reload();
    if (error) showAlert(fnd::L("Error"), localizedMessage(*error));
}

}  // namespace korvane
