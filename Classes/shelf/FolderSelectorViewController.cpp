/*
 * Runs the folder tree screen: a table filled by a local-file-system data source, a navigation bar
 * and toolbar whose buttons depend on edit mode and device, and a centred busy indicator. Outside
 * edit mode a tap picks a folder and, after a security check, reports its path relative to the
 * documents folder to the delegate. In edit mode taps toggle check marks that drive Rename, Move
 * and Delete. Each operation starts on the data source and ends in one of its success or failure
 * callbacks, which update the table, clear the checks and close the progress popup. Moving opens a
 * second instance of this screen as a destination chooser that excludes the folders being moved.
 */
#include "shelf/FolderSelectorViewController.h"

#include <algorithm>

#include "core/ContentInfo.h"
#include "core/ContentsManager.h"
#include "core/DeviceUtils.h"
#include "core/ErrorMessages.h"
#include "core/FolderProperty.h"
#include "core/PathUtils.h"
#include "core/SecurityManager.h"
#include "core/ThemeManager.h"
#include "dialogs/AlertUtils.h"
#include "dialogs/ProgressPopupView.h"
#include "fnd/Localization.h"
#include "fnd/Log.h"
#include "fnd/RunLoop.h"
#include "fnd/Strings.h"
#include "shelf/BookshelfInfoViewController.h"
#include "shelf/FolderListDataSourceLocalFileSystem.h"
#include "shelf/FolderSelectorCell.h"
#include "shelf/ShelfPathUtils.h"
#include "ui/ActivityIndicatorView.h"
#include "ui/BarButtonItem.h"
#include "ui/Interface.h"
#include "ui/NavigationBar.h"
#include "ui/NavigationController.h"
#include "ui/Toolbar.h"

namespace korvane {

namespace {

// The same name registers the builder below and is looked up by loadView, so the two must match.
constexpr const char* kInterfaceName = "FolderSelectorViewController";

// The interface file: a view holding a full-size table whose delegate is the screen.
void buildFolderSelector(FolderSelectorViewController& owner) {
    // Only the bare 320 by 416 root view is built here; loadView adds the table afterwards at the
    // bounds this view has.
    auto view = std::make_shared<ui::View>(gfx::Rect(0, 0, 320, 416));
    view->setAutoresizingMask(ui::kAutoresizingFlexibleWidth | ui::kAutoresizingFlexibleHeight);
    view->setBackgroundColor(gfx::Color::white(1));
    owner.setView(view);
}
ui::InterfaceRegistration gInterface(kInterfaceName, &buildFolderSelector);

// The path is the folder or lies below it, compared byte for byte.
bool isAtOrInside(const std::string& path, const std::string& folder) {
    // Example with folder "/d/a": "/d/a/b" matches because it starts with "/d/a/". "/d/ab" does
    // not, because the slash added to the prefix stops a shared name start from counting. An empty
    // folder becomes the prefix "/".
    if (isSamePath(path, folder)) return true;
    std::string prefix = folder;
    if (prefix.empty() || prefix.back() != '/') prefix += '/';
    // The size check needs at least one character after the slash, so the prefix alone is not
    // taken as being inside.
    return path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0;
}

std::string formatName(const char* english, const std::string& name) {
    // The localized English text is the format string, and the name is its one argument, filling
    // the "%@" slot.
    return fnd::format(fnd::LF(english).c_str(), name.c_str());
}

// Rows without content info or without a folder property count as attribute 0, so every attribute
// bit test on them fails.
int attributeOf(const FolderRow& row) {
    auto property = row.contentInfo ? row.contentInfo->folderProperty() : nullptr;
    return property ? property->folderAttribute() : 0;
}

// A row is locked only if it has a folder property with its password lock set.
bool lockedRow(const FolderRow& row) {
    auto property = row.contentInfo ? row.contentInfo->folderProperty() : nullptr;
    return property && property->passwordLock();
}

// Rows without content info report sync state 0, which the rename, move and delete checks treat as
// a purely local folder.
int syncStatOf(const FolderRow& row) { return row.contentInfo ? row.contentInfo->syncStat() : 0; }

}  // namespace

FolderSelectorViewController::FolderSelectorViewController(const std::string& title,
                                                           FolderSelectorViewDelegate* delegate,
                                                           const std::string& directory, bool editable)
    : delegate_(delegate), editable_(editable), titleText_(title), directory_(directory) {
    setTitle(title);
    // The data source is created here, before any view exists, so the table can take it as data
    // source as soon as viewDidLoad runs.
    folderListDataSource_ =
        std::make_unique<FolderListDataSourceLocalFileSystem>(directory, directory, this, this, editable);
    // The first viewWillAppear then loads the folder list through reloadFolders, not just a table
    // redraw.
    needToReload_ = true;
}

FolderSelectorViewController::~FolderSelectorViewController() {
    // The table was given the data source as a raw pointer, so it is detached before
    // folderListDataSource_ is destroyed on the last line.
    if (tableView_) {
        tableView_->setDataSource(nullptr);
        tableView_->setDelegate(nullptr);
    }
    // Each popup, sheet and text dialog that may outlive this screen has its delegate cleared, so
    // none of them calls back into a destroyed controller.
    if (progressPopupView_) {
        progressPopupView_->setDelegate(nullptr);
        progressPopupView_->dismissModalView();
    }
    if (actionSheetNewBookshelf_) actionSheetNewBookshelf_->setDelegate(nullptr);
    for (auto* text : {renameViewController_.get(), newFolderViewController_.get()})
        if (text) text->setDelegate(nullptr);
    folderListDataSource_.reset();
}

std::shared_ptr<FolderSelectorViewController> FolderSelectorViewController::makeDestinationChooser(
    FolderSelectorViewDelegate* delegate, std::vector<std::string> movingPaths) {
    // The chooser always starts at the documents folder and is never editable, so it shows no edit
    // button and never enters check mode.
    auto chooser = std::make_shared<FolderSelectorViewController>(fnd::L("Select Destination"), delegate,
                                                                  getDocumentsPath(), false);
    // Paths being moved are excluded together with everything below them (see isExcludedPath), so
    // a folder cannot be chosen as its own destination.
    chooser->setExcludedPaths(std::move(movingPaths));
    return chooser;
}

bool FolderSelectorViewController::isExcludedPath(const std::string& path) const {
    // Returns true when the path equals any excluded path or lies under one; with no excluded
    // paths it is always false.
    return std::any_of(excludedPaths_.begin(), excludedPaths_.end(),
                       [&](const std::string& excluded) { return isAtOrInside(path, excluded); });
}

void FolderSelectorViewController::presentFromController(ui::ViewController& controller) {
    // The cast assumes the shared object really is this class, which holds because self is this.
    // It keeps the controller alive inside the navigation controller it is presented in.
    auto self = std::static_pointer_cast<FolderSelectorViewController>(shared_from_this());
    auto navigation = std::make_shared<ui::NavigationController>(self);
    if (isTablet()) navigation->setModalPresentationStyle(ui::ModalPresentationStyle::FormSheet);
    controller.presentModalViewController(navigation, true);
}

bool FolderSelectorViewController::isSecurityLocked() const {
    // Looks at every row in every section and reports true as soon as one row is both expanded and
    // password locked.
    for (int section = 0; section < FolderListDataSourceLocalFileSystem::kNumberOfSections; ++section) {
        auto* rows = folderListDataSource_->getDirectoryArray(section);
        for (const auto& row : *rows)
            if (row.opened && lockedRow(row)) return true;
    }
    return false;
}

// ---- screen ----

void FolderSelectorViewController::loadView() {
    // Falls back to a plain 320 by 416 view when the interface cannot be loaded or loading left no
    // view.
    if (!ui::Interface::load(kInterfaceName, *this) || !isViewLoaded())
        setView(std::make_shared<ui::View>(gfx::Rect(0, 0, 320, 416)));
    // The table fills the root view and resizes with it. Selection during editing stays on because
    // edit mode works by tapping rows to toggle check marks.
    tableView_ = std::make_shared<ui::TableView>(view()->bounds(), ui::TableViewStyle::Plain);
    tableView_->setAutoresizingMask(ui::kAutoresizingFlexibleWidth | ui::kAutoresizingFlexibleHeight);
    tableView_->setRowHeight(kRowHeight);
    tableView_->setAllowsSelectionDuringEditing(true);
    tableView_->setDelegate(this);
    view()->addSubview(tableView_);
}

void FolderSelectorViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    // Popover width is fixed; height is 30% of the loaded view's height, so a 416-point view gives
    // 124.8.
    setContentSizeForViewInPopover(gfx::Size(kPopoverWidth, view()->bounds().size.height * 0.3));
    // The data source can only be attached here, once loadView has created the table.
    tableView_->setDataSource(folderListDataSource_.get());
    initNavigationBar();
    initToolbar();
    initIndicator();
}

void FolderSelectorViewController::viewDidUnload() {
    // Every view-related member is dropped when the view unloads, and the init methods recreate
    // them the next time viewDidLoad runs.
    renameViewController_.reset();
    newFolderViewController_.reset();
    viewIndicator_.reset();
    indicator_.reset();
    buttonCancel_.reset();
    buttonHome_.reset();
    buttonAdd_.reset();
    buttonRename_.reset();
    buttonMove_.reset();
    buttonDelete_.reset();
    buttonReload_.reset();
    tableView_.reset();
    ui::ViewController::viewDidUnload();
}

void FolderSelectorViewController::initIndicator() {
    const gfx::Rect b = view()->bounds();
    // Centres a square of kIndicatorSize in the current bounds: the left edge is (width minus
    // size) halved, the top edge likewise. The flexible margins keep it centred when the view
    // resizes.
    viewIndicator_ = std::make_shared<ui::View>(gfx::Rect((b.size.width - kIndicatorSize) / 2,
                                                          (b.size.height - kIndicatorSize) / 2, kIndicatorSize,
                                                          kIndicatorSize));
    viewIndicator_->setAutoresizingMask(ui::kAutoresizingFlexibleLeftMargin | ui::kAutoresizingFlexibleRightMargin |
                                        ui::kAutoresizingFlexibleTopMargin | ui::kAutoresizingFlexibleBottomMargin);
    viewIndicator_->setBackgroundColor(gfx::Color(0, 0, 0, 0.3));
    viewIndicator_->layer().setCornerRadius(20);
    indicator_ = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::WhiteLarge);
    const gfx::Size s = indicator_->frame().size;
    // The spinner keeps its natural size and is centred inside the square the same way.
    indicator_->setFrame(gfx::Rect((kIndicatorSize - s.width) / 2, (kIndicatorSize - s.height) / 2, s.width, s.height));
    viewIndicator_->addSubview(indicator_);
    view()->addSubview(viewIndicator_);
    viewIndicator_->setHidden(true);
}

void FolderSelectorViewController::showIndicator(bool show) {
    // Does nothing before initIndicator has run or after the view unloads.
    if (!viewIndicator_) return;
    viewIndicator_->setHidden(!show);
    if (show) {
        // Brought to the front each time, because table rows or other subviews added later would
        // otherwise cover it.
        view()->bringSubviewToFront(viewIndicator_.get());
        indicator_->startAnimating();
    } else {
        indicator_->stopAnimating();
    }
}

void FolderSelectorViewController::initNavigationBar() {
    // The system edit button appears only on editable screens; pressing it calls setEditing.
    if (editable_) navigationItem().setRightBarButtonItem(editButtonItem());
    navigationItem().setBackBarButtonItem(ui::BarButtonItem::withTitle(fnd::L("Back"), ui::BarButtonItemStyle::Bordered));
    if (!isTablet()) {
        // The Cancel button is made only on phones, where the screen is presented modally. It
        // captures a weak reference, so the button neither keeps the controller alive nor calls
        // into it after it is gone.
        auto weak = weakSelf();
        buttonCancel_ = ui::BarButtonItem::withTitle(fnd::L(editable_ ? "Close" : "Cancel"),
                                                     ui::BarButtonItemStyle::Bordered, [weak](ui::BarButtonItem&) {
                                                         if (auto self = weak.lock())
                                                             static_cast<FolderSelectorViewController&>(*self).onCancel();
                                                     });
        navigationItem().setLeftBarButtonItem(buttonCancel_);
    }
    // Themed here and again in viewWillAppear, because on first load the screen may not yet sit in
    // a navigation controller.
    setNavigationBar();
}

void FolderSelectorViewController::setNavigationBar() {
    ui::NavigationController* navigation = navigationController();
    if (!navigation) return;
    navigation->setNavigationBarHidden(false, true);
    ThemeManager::setNavigationBarTheme(&navigation->navigationBar(), isTablet());
}

void FolderSelectorViewController::initToolbar() {
    auto weak = weakSelf();
    // Turns a member function into a button handler that calls it only while the controller still
    // exists.
    auto action = [weak](void (FolderSelectorViewController::*op)()) {
        return [weak, op](ui::BarButtonItem&) {
            if (auto self = weak.lock()) (static_cast<FolderSelectorViewController&>(*self).*op)();
        };
    };
    buttonHome_ = ui::BarButtonItem::withImage(loadImageNamed("btn_home.png"), ui::BarButtonItemStyle::Plain,
                                               action(&FolderSelectorViewController::onHome));
    buttonAdd_ = ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Add, action(&FolderSelectorViewController::onAdd));
    buttonRename_ = ui::BarButtonItem::withTitle(fnd::L("Rename"), ui::BarButtonItemStyle::Bordered,
                                                 action(&FolderSelectorViewController::onRename));
    buttonMove_ = ui::BarButtonItem::withTitle(fnd::L("Move"), ui::BarButtonItemStyle::Bordered,
                                               action(&FolderSelectorViewController::onMove));
    buttonDelete_ = ui::BarButtonItem::withTitle(fnd::L("Delete"), ui::BarButtonItemStyle::Bordered,
                                                 action(&FolderSelectorViewController::onDelete));
    buttonReload_ =
        ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Refresh, action(&FolderSelectorViewController::onReload));
    setToolbarItemsForMode();
    if (ui::NavigationController* navigation = navigationController()) navigation->setToolbarHidden(false, true);
}

void FolderSelectorViewController::setToolbarItemsForMode() {
    if (isEditing()) {
        // Edit mode shows Add on the left and Rename, Move and Delete on the right; their enabled
        // state comes from updatedSelects.
        setToolbarItems({buttonAdd_, ui::BarButtonItem::flexibleSpace(), buttonRename_, buttonMove_, buttonDelete_}, true);
        return;
    }
    // Outside edit mode, Home is offered only on an editable phone screen; everything else shows
    // just Reload, pushed to the right.
    if (!isTablet() && editable_)
        setToolbarItems({buttonHome_, ui::BarButtonItem::flexibleSpace(), buttonReload_});
    else
        setToolbarItems({ui::BarButtonItem::flexibleSpace(), buttonReload_});
}

void FolderSelectorViewController::setToolbar() {
    ui::NavigationController* navigation = navigationController();
    if (!navigation) return;
    navigation->setToolbarHidden(false, false);
    ThemeManager::setToolbarTheme(&navigation->toolbar(), isTablet());
}

void FolderSelectorViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    setNavigationBar();
    setToolbar();
    // Later appearances only redraw the table unless a callback set needToReload_ again, as when
    // online storage is added or the information sheet asks for it.
    if (needToReload_) {
        reloadFolders();
        needToReload_ = false;
    } else if (tableView_) {
        tableView_->reloadData();
    }
}

bool FolderSelectorViewController::shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) {
    return isOrientationAllowed(static_cast<InterfaceOrientation>(orientation));
}

// reloadFolders and onReload both reload the data source; the results arrive through
// folderListDataSourceDidLoad or folderListDataSourceFailed.
void FolderSelectorViewController::reloadFolders() { folderListDataSource_->reload(); }

void FolderSelectorViewController::onReload() { folderListDataSource_->reload(); }

void FolderSelectorViewController::setEditing(bool editing, bool animated) {
    if (editing) {
        // Back and left buttons are hidden while editing, so the screen cannot be left or
        // cancelled with checks half set.
        navigationItem().setHidesBackButton(true, animated);
        navigationItem().setLeftBarButtonItem(nullptr, animated);
    } else {
        // Leaving edit mode clears every check before the buttons come back. On tablets
        // buttonCancel_ was never made, so the left item stays empty.
        resetSelections();
        navigationItem().setHidesBackButton(false, animated);
        navigationItem().setLeftBarButtonItem(buttonCancel_, animated);
    }
    // The base class runs before the table and toolbar are updated, so setToolbarItemsForMode sees
    // the new isEditing value.
    ui::ViewController::setEditing(editing, animated);
    if (tableView_) tableView_->setEditing(editing, animated);
    setToolbarItemsForMode();
    if (ui::NavigationController* navigation = navigationController()) {
        navigation->setToolbarHidden(false, animated);
        ThemeManager::setToolbarTheme(&navigation->toolbar(), isTablet());
    }
    // On entering edit mode the selection buttons are enabled to match the current checks; on
    // leaving, the title goes back to the one given at construction.
    if (editing)
        updatedSelects();
    else
        setTitle(titleText_);
}

// ---- choosing, checking ----

std::vector<ui::IndexPath> FolderSelectorViewController::selectedIndexPaths() {
    // The data source's selected flags are the one source for what is checked; countSelected_ is
    // kept in step but is not read here.
    return folderListDataSource_->getSelectedItems();
}

void FolderSelectorViewController::didSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) {
    FolderRow* row = folderListDataSource_->getItem(indexPath);
    if (isEditing()) {
        // In edit mode a tap only toggles the row's check mark; the highlight is removed at once
        // so only the mark shows.
        tableView.deselectRowAtIndexPath(indexPath, false);
        if (!row) return;
        row->selected = !row->selected;
        countSelected_ += row->selected ? 1 : -1;
        if (auto cell = std::dynamic_pointer_cast<FolderSelectorCell>(tableView.cellForRowAtIndexPath(indexPath)))
            cell->setCheckmark(row->selected);
        updatedSelects();
        return;
    }
    tableView.deselectRowAtIndexPath(indexPath, true);
    // A pick is reported only outside edit mode, for a row with content info, and only when a
    // delegate is set.
    if (!row || !row->contentInfo || !delegate_) return;
    const std::string path = row->contentInfo->path();
    // Guards the destination chooser: a folder being moved, or any folder under it, is refused
    // with an alert.
    if (isExcludedPath(path)) {
        showAlert(fnd::L("Cannot Move"), fnd::L("Cannot move file/directory. The source or destination path is invalid."));
        return;
    }
    auto weak = weakSelf();
    // Locked paths ask for access first. Only an allowed result whose path lies under the
    // documents folder reaches the delegate, as a relative path; every other outcome reports
    // nothing.
    SecurityManager::requireAccessingAtPath(path, [weak](const std::string& allowed, int result, const std::any&) {
        auto self = std::static_pointer_cast<FolderSelectorViewController>(weak.lock());
        if (!self || result != SecurityManager::kResultAllowed || !self->delegate_) return;
        auto relative = getPathRelativeToDocuments(allowed);
        if (!relative) return;
        self->delegate_->folderSelectorViewControllerOnSelect(self.get(), *relative);
    });
}

void FolderSelectorViewController::resetSelections() {
    // Clears the flag on every row of every section, including rows whose cells are off screen.
    for (int section = 0; section < FolderListDataSourceLocalFileSystem::kNumberOfSections; ++section)
        for (auto& row : *folderListDataSource_->getDirectoryArray(section)) row.selected = false;
    if (tableView_)
        for (const auto& cell : tableView_->visibleCells())
            if (auto folder = std::dynamic_pointer_cast<FolderSelectorCell>(cell)) folder->setCheckmark(false);
    countSelected_ = 0;
    updatedSelects();
}

void FolderSelectorViewController::setSelectAll(bool selected) {
    int count = 0;
    // Counts every row in every section, so after select-all countSelected_ equals the total
    // number of rows.
    for (int section = 0; section < FolderListDataSourceLocalFileSystem::kNumberOfSections; ++section)
        for (auto& row : *folderListDataSource_->getDirectoryArray(section)) {
            row.selected = selected;
            ++count;
        }
    countSelected_ = selected ? count : 0;
    if (tableView_)
        for (const auto& cell : tableView_->visibleCells())
            if (auto folder = std::dynamic_pointer_cast<FolderSelectorCell>(cell)) folder->setCheckmark(selected);
    updatedSelects();
}

// Rename takes exactly one checked folder; Move and Delete at least one.
void FolderSelectorViewController::updatedSelects() {
    // Example: two checked folders enable Move and Delete but disable Rename; zero checked
    // disables all three.
    const std::size_t checked = selectedIndexPaths().size();
    if (buttonRename_) buttonRename_->setEnabled(checked == 1);
    if (buttonMove_) buttonMove_->setEnabled(checked >= 1);
    if (buttonDelete_) buttonDelete_->setEnabled(checked >= 1);
}

std::string FolderSelectorViewController::displayName(const FolderRow& row) const {
    // Falls back to an empty name for rows without content info.
    return row.contentInfo ? getFolderDisplayName(row.contentInfo->path()) : std::string();
}

// ---- bar actions ----

void FolderSelectorViewController::onHome() {
    // An empty relative path stands for the documents folder itself.
    if (delegate_) delegate_->folderSelectorViewControllerOnSelect(this, "");
}

void FolderSelectorViewController::onCancel() {
    // The delegate hears of the cancel before the screen starts dismissing.
    if (delegate_) delegate_->folderSelectorViewControllerOnCancel(this);
    dismissModalViewController(true);
}

void FolderSelectorViewController::onAdd() {
    // The sheet is made only when none is held; it is dropped after each use (see
    // actionSheetClickedButtonAtIndex), so each use normally gets a fresh one.
    if (!actionSheetNewBookshelf_)
        actionSheetNewBookshelf_ = std::make_shared<ui::ActionSheet>(
            std::nullopt, this, fnd::L("Cancel"), std::nullopt,
            std::vector<std::string>{fnd::L("Bookshelf"), fnd::L("Online Storage")});
    actionSheetNewBookshelf_->setActionSheetStyle(ui::ActionSheetStyle::Automatic);
    if (ui::NavigationController* navigation = navigationController())
        actionSheetNewBookshelf_->showFromToolbar(navigation->toolbar());
    else
        actionSheetNewBookshelf_->showInView(view().get());
}

void FolderSelectorViewController::actionSheetClickedButtonAtIndex(ui::ActionSheet& sheet, int index) {
    // Buttons are read relative to the first non-cancel index: that index creates a folder, the
    // next opens online storage, and anything else, such as Cancel, does nothing.
    const int first = sheet.firstOtherButtonIndex();
    if (index == first) {
        onNewFolder();
    } else if (index == first + 1) {
        openOnlineStorageList();
        setEditing(false, false);
    }
    // The sheet is made again on the next use.
    if (&sheet == actionSheetNewBookshelf_.get()) {
        // Moving the sheet into a posted task keeps it alive until this callback has returned, so
        // the sheet is not destroyed while it is still running its own handler.
        auto keep = std::move(actionSheetNewBookshelf_);
        fnd::RunLoop::main().post([keep] {});
    }
}

void FolderSelectorViewController::openOnlineStorageList() {
    if (ui::NavigationController* navigation = navigationController())
        navigation->pushViewController(std::make_shared<OnlineStorageListViewController>(this), true);
}

void FolderSelectorViewController::onlineStorageListViewControllerAdded(OnlineStorageListViewController&,
                                                                        const std::string&) {
    // The list reloads only on the next viewWillAppear, which happens when the pushed storage
    // screen is popped.
    needToReload_ = true;
}

// ---- create ----

void FolderSelectorViewController::onNewFolder() {
    // A new dialog replaces any earlier one; textFieldViewControllerOnEnter tells the two dialogs
    // apart by identity.
    newFolderViewController_ = std::make_shared<TextFieldViewController>(this, fnd::L("Create Bookshelf"),
                                                                         fnd::L("Bookshelf Name"), std::nullopt);
    newFolderViewController_->presentFromController(*this);
}

void FolderSelectorViewController::textFieldViewControllerOnEnter(TextFieldViewController& controller,
                                                                  const std::string& text) {
    // Rename dialogs are left open here; the rename callbacks close them once the data source
    // reports back.
    if (&controller == renameViewController_.get()) {
        renameSelectedFile(text);
        return;
    }
    if (&controller != newFolderViewController_.get()) return;
    // An invalid name only shows an alert; the dialog is still dismissed below either way.
    if (!isValidFileName(text)) {
        showAlert(fnd::L("Error"), fnd::L("Failed to create a folder."));
    } else {
        // Inside the one checked folder, else directly in the library.
        std::string parent = getDocumentsPath();
        const auto checked = selectedIndexPaths();
        // Example: with exactly one checked row at "/Docs/A", the name "B" is created as
        // "/Docs/A/B". With zero or several checked rows it goes under the documents folder.
        if (checked.size() == 1)
            if (FolderRow* row = folderListDataSource_->getItem(checked[0]); row && row->contentInfo)
                parent = row->contentInfo->path();
        folderListDataSource_->createFolder(fnd::appendingPathComponent(parent, text));
    }
    controller.dismissModalViewController(true);
}

void FolderSelectorViewController::textFieldViewControllerOnCancel(TextFieldViewController& controller) {
    controller.dismissModalViewController(true);
}

void FolderSelectorViewController::folderListDataSourceCreatedFolder(FolderListDataSource&,
                                                                     const std::optional<ui::IndexPath>& indexPath) {
    // Without an index path nothing is inserted; the folder may exist on disk but stays unseen
    // until the next reload.
    if (!indexPath || !tableView_) return;
    // The row just above the new one is treated as its parent: it is marked open and its info
    // refreshed. Example: a new row 4 in section 0 updates row 3. A new row 0 has no such row.
    if (indexPath->row >= 1) {
        const ui::IndexPath parent = ui::IndexPath::forRow(indexPath->row - 1, indexPath->section);
        if (FolderRow* row = folderListDataSource_->getItem(parent)) row->opened = true;
        folderListDataSource_->updateContentInfo(parent);
    }
    tableView_->insertRowsAtIndexPaths({*indexPath}, ui::TableViewRowAnimation::Left);
    tableView_->scrollToRowAtIndexPath(*indexPath, ui::TableViewScrollPosition::Middle, true);
    // The full reload after the insert also redraws the parent row's expander and badges.
    tableView_->reloadData();
}

void FolderSelectorViewController::folderListDataSourceCreateFolderFailed(FolderListDataSource&, const fnd::Error&) {
    showAlert(fnd::L("Error"), fnd::L("Failed to create a folder."));
}

// ---- rename ----

void FolderSelectorViewController::onRename() {
    const auto checked = selectedIndexPaths();
    // Rename runs only with exactly one checked row, matching the Rename button's enabled rule.
    if (checked.size() != 1) return;
    FolderRow* row = folderListDataSource_->getItem(checked[0]);
    if (!row || !row->contentInfo) return;
    // System folders are refused first, then any folder with a non-zero sync state; both alerts
    // name the folder.
    if (attributeOf(*row) & FolderAttributeSystem) {
        showAlert(fnd::L("Cannot Rename"), formatName("'%@' cannot be renamed because it is a system folder.", displayName(*row)));
        return;
    }
    if (syncStatOf(*row) != 0) {
        showAlert(fnd::L("Cannot Rename"),
                  formatName("'%@' cannot be renamed because it is an online folder. Renaming/Moving online folders are not allowed.",
                             displayName(*row)));
        return;
    }
    renameViewController_ = std::make_shared<TextFieldViewController>(
        this, fnd::L("Rename"), fnd::L("Folder Name"), fnd::lastPathComponent(row->contentInfo->path()));
    renameViewController_->presentFromController(*this);
}

void FolderSelectorViewController::renameSelectedFile(const std::string& name) {
    const auto checked = selectedIndexPaths();
    // Re-reads the selection when the name is entered, so the folder renamed is the one checked at
    // that moment.
    FolderRow* row = checked.size() == 1 ? folderListDataSource_->getItem(checked[0]) : nullptr;
    if (!row) return;
    if (!isValidFileName(name)) {
        showAlert(fnd::L("Error"), localizedMessage(makeRenameError(name)));
        if (renameViewController_) renameViewController_->dismissModalViewController(true);
        return;
    }
    // Folders with a non-zero sync state are renamed locally and online; all others only locally.
    const int mask = syncStatOf(*row) != 0 ? ContentsManager::kSourceMaskLocalAndOnline : ContentsManager::kSourceMaskLocal;
    folderListDataSource_->rename(checked[0], name, mask);
}

void FolderSelectorViewController::folderListDataSourceRenamedPath(FolderListDataSource&, const std::string&,
                                                                   const std::string&) {
    // Success and failure both close the rename dialog, which was left open in
    // textFieldViewControllerOnEnter.
    if (tableView_) tableView_->reloadData();
    if (renameViewController_) renameViewController_->dismissModalViewController(true);
}

void FolderSelectorViewController::folderListDataSourceRenamePathFailed(FolderListDataSource&, const fnd::Error& error) {
    showAlert(fnd::L("Error"), localizedMessage(error));
    if (renameViewController_) renameViewController_->dismissModalViewController(true);
}

// ---- move ----

void FolderSelectorViewController::onMove() {
    const auto checked = selectedIndexPaths();
    // Every checked row must pass. A row without info aborts silently, and the first system or
    // online folder aborts the whole move with an alert naming it.
    if (checked.empty()) return;
    std::vector<std::string> moving;
    for (const auto& indexPath : checked) {
        FolderRow* row = folderListDataSource_->getItem(indexPath);
        if (!row || !row->contentInfo) return;
        if (attributeOf(*row) & FolderAttributeSystem) {
            showAlert(fnd::L("Cannot Move"), formatName("'%@' cannot be moved because it is a system folder.", displayName(*row)));
            return;
        }
        if (syncStatOf(*row) != 0) {
            showAlert(fnd::L("Cannot Move"),
                      formatName("'%@' cannot be moved because it is an online folder. Renaming/Moving online folders are not allowed.",
                                 displayName(*row)));
            return;
        }
        moving.push_back(row->contentInfo->path());
    }
    // The chooser is held in moveChooser_ until its delegate callback arrives. It is pushed inside
    // this navigation controller on tablets and presented modally on phones.
    moveChooser_ = makeDestinationChooser(this, std::move(moving));
    if (isTablet()) {
        if (ui::NavigationController* navigation = navigationController()) navigation->pushViewController(moveChooser_, true);
    } else {
        moveChooser_->presentFromController(*this);
    }
}

void FolderSelectorViewController::folderSelectorViewControllerOnSelect(ui::ViewController* chooser,
                                                                        const std::string& relativePath) {
    // The chooser is closed the same way it was shown, even when the relative path gives no
    // library path and nothing is moved.
    auto destination = libraryPathFromRelative(relativePath);
    if (destination) moveSelectedFiles(*destination);
    if (isTablet()) {
        if (ui::NavigationController* navigation = navigationController()) navigation->popViewController(true);
    } else if (chooser) {
        chooser->dismissModalViewController(true);
    }
    // Releasing the chooser here ends its life once its view is gone.
    moveChooser_.reset();
}

void FolderSelectorViewController::moveSelectedFiles(const std::string& destination) {
    const auto checked = selectedIndexPaths();
    if (checked.empty()) return;
    int mask = ContentsManager::kSourceMaskLocal;
    for (const auto& indexPath : checked) {
        FolderRow* row = folderListDataSource_->getItem(indexPath);
        if (!row || !row->contentInfo) return;
        // Into itself or below itself: refused before anything moves.
        if (isAtOrInside(destination, row->contentInfo->path())) {
            showAlert(fnd::L("Cannot Move"), fnd::L("Cannot move file/directory. The source or destination path is invalid."));
            return;
        }
        // One online folder in the batch widens the source mask for the whole batch.
        if (syncStatOf(*row) != 0) mask = ContentsManager::kSourceMaskLocalAndOnline;
    }
    // The popup goes up before the move starts. If the data source refuses to start, it is taken
    // down at once; otherwise a move callback takes it down.
    showProgress("Moving Folders");
    if (!folderListDataSource_->move(checked, destination, mask)) {
        dismissProgress();
        showAlert(fnd::L("Failed to move folders"), fnd::L("Cannot move the file/directory."));
    }
}

void FolderSelectorViewController::folderListDataSourceMovedIndexPathList(FolderListDataSource&,
                                                                          const std::vector<ui::IndexPath>& indexPaths,
                                                                          const std::string&) {
    // Success and failure both clear the checks and remove the rows the data source reports, then
    // close the progress popup; failure also shows the error.
    resetSelections();
    deleteRows(indexPaths, ui::TableViewRowAnimation::Right);
    dismissProgress();
}

void FolderSelectorViewController::folderListDataSourceMovePathListFailed(FolderListDataSource&, const fnd::Error& error,
                                                                          const std::vector<ui::IndexPath>& indexPaths,
                                                                          const std::string&) {
    resetSelections();
    deleteRows(indexPaths, ui::TableViewRowAnimation::Right);
    dismissProgress();
    showAlert(fnd::L("Failed to move folders"), localizedMessage(error));
}

// ---- delete ----

void FolderSelectorViewController::onDelete() {
    const auto checked = selectedIndexPaths();
    if (checked.empty()) return;
    bool online = false;
    for (const auto& indexPath : checked) {
        FolderRow* row = folderListDataSource_->getItem(indexPath);
        if (!row || !row->contentInfo) return;
        // Delete needs the deletable bit. A folder without it, including a row with no folder
        // property, stops the whole delete with an alert.
        if (!(attributeOf(*row) & FolderAttributeDeletable)) {
            showAlert(fnd::L("Cannot Delete"), formatName("'%@' cannot be deleted because it is a system folder.", displayName(*row)));
            return;
        }
        if (syncStatOf(*row) != 0) online = true;
    }
    auto weak = weakSelf();
    std::vector<std::string> buttons;
    // With any online folder the choice is local-only (index 0) or local and remote (index 1);
    // otherwise the single Delete button is index 0, a local delete.
    if (online)
        buttons = {fnd::L("Delete Local"), fnd::L("Delete Local and Remote")};
    else
        buttons = {fnd::L("Delete")};
    showChoiceAlert(fnd::L("Delete selected folders"), fnd::L("Are you sure you want to delete the folders?"), buttons,
                    [weak](int index, const std::any&) {
                        auto self = std::static_pointer_cast<FolderSelectorViewController>(weak.lock());
                        if (!self) return;
                        if (index == 0) self->deleteSelectedFiles(ContentsManager::kSourceMaskLocal);
                        if (index == 1) self->deleteSelectedFiles(ContentsManager::kSourceMaskLocalAndOnline);
                    },
                    {});
}

void FolderSelectorViewController::deleteSelectedFiles(int sourceMask) {
    const auto checked = selectedIndexPaths();
    if (checked.empty()) return;
    // A local-only delete needs at least one checked folder present on disk; otherwise only an
    // alert is shown and nothing is removed.
    if (sourceMask == ContentsManager::kSourceMaskLocal) {
        bool anyLocal = false;
        for (const auto& indexPath : checked)
            if (FolderRow* row = folderListDataSource_->getItem(indexPath); row && row->contentInfo)
                anyLocal = anyLocal || fileExistsAtPath(row->contentInfo->path());
        if (!anyLocal) {
            showAlert(fnd::L("There is no local folders."), "");
            return;
        }
    }
    showProgress(fnd::L("Deleting Folders"));
    // As with move, a refusal to start closes the popup at once; otherwise the remove callbacks
    // close it.
    if (!folderListDataSource_->remove(checked, sourceMask)) {
        dismissProgress();
        showAlert(fnd::L("Failed to delete folders"), fnd::L("Cannot delete the file/directory."));
    }
}

void FolderSelectorViewController::folderListDataSourceRemovedIndexPathList(FolderListDataSource&,
                                                                            const std::vector<ui::IndexPath>& indexPaths) {
    resetSelections();
    deleteRows(indexPaths, ui::TableViewRowAnimation::Fade);
    dismissProgress();
}

void FolderSelectorViewController::folderListDataSourceRemovePathListFailed(FolderListDataSource&, const fnd::Error& error,
                                                                            const std::vector<ui::IndexPath>& indexPaths) {
    resetSelections();
    deleteRows(indexPaths, ui::TableViewRowAnimation::Fade);
    dismissProgress();
    showAlert(fnd::L("Failed to delete folders"), localizedMessage(error));
}

void FolderSelectorViewController::deleteRows(const std::vector<ui::IndexPath>& indexPaths,
                                              ui::TableViewRowAnimation animation) {
    if (!tableView_) return;
    tableView_->beginUpdates();
    tableView_->deleteRowsAtIndexPaths(indexPaths, animation);
    tableView_->endUpdates();
}

void FolderSelectorViewController::showProgress(const std::string& title) {
    // Any earlier popup is closed first, so at most one progress popup is held at a time.
    dismissProgress();
    progressPopupView_ = std::make_shared<ProgressPopupView>(title, this);
    progressPopupView_->presentModalView();
}

void FolderSelectorViewController::dismissProgress() {
    if (!progressPopupView_) return;
    // The delegate is cleared before dismissal, so a closing popup cannot deliver a late cancel.
    progressPopupView_->setDelegate(nullptr);
    progressPopupView_->dismissModalView();
    progressPopupView_.reset();
}

// The batch stops before its next folder; the folders done still leave the tree.
void FolderSelectorViewController::progressPopupViewCancel(ProgressPopupView&) {
    // The popup is closed before the cancel request, so the remove or move callbacks that may
    // follow find no popup to close.
    dismissProgress();
    folderListDataSource_->cancelMoveAndRemove();
}

// ---- listing ----

void FolderSelectorViewController::folderListDataSourceDidLoad(FolderListDataSource&) {
    if (tableView_) tableView_->reloadData();
}

void FolderSelectorViewController::folderListDataSourceFailed(FolderListDataSource&,
                                                              const std::optional<fnd::Error>& error) {
    showIndicator(false);
    // A failure without an error object still shows the alert, with an empty message.
    showAlert(fnd::L("Error"), error ? error->localizedDescription() : std::string());
}

void FolderSelectorViewController::folderListDataSourceDidLoadSubContents(
    FolderListDataSource&, const ui::IndexPath& indexPath, const std::vector<std::shared_ptr<ContentInfo>>& subContents,
    bool) {
    if (tableView_) {
        std::vector<ui::IndexPath> rows;
        // Children go directly under the opened row: with the parent at row 2 and three children,
        // rows 3, 4 and 5 are inserted.
        for (std::size_t i = 0; i < subContents.size(); ++i)
            rows.push_back(ui::IndexPath::forRow(indexPath.row + 1 + int(i), indexPath.section));
        tableView_->beginUpdates();
        tableView_->insertRowsAtIndexPaths(rows, ui::TableViewRowAnimation::Fade);
        tableView_->endUpdates();
        // The parent row is redrawn after the insert so its expander shows the open state, and the
        // indicator from openSubContentsAllowed is hidden.
        tableView_->reloadRowsAtIndexPaths({indexPath}, ui::TableViewRowAnimation::None);
    }
    showIndicator(false);
}

void FolderSelectorViewController::folderListDataSourceDidUnloadSubContents(
    FolderListDataSource&, const ui::IndexPath& indexPath, const std::vector<std::shared_ptr<ContentInfo>>& subContents) {
    std::vector<ui::IndexPath> rows;
    // Removes the same block the open inserted: the children's count of rows directly after the
    // parent.
    for (std::size_t i = 0; i < subContents.size(); ++i)
        rows.push_back(ui::IndexPath::forRow(indexPath.row + 1 + int(i), indexPath.section));
    deleteRows(rows, ui::TableViewRowAnimation::Fade);
}

// ---- the cells' buttons ----

void FolderSelectorViewController::folderListCellInfoButtonTapped(FolderSelectorCell&, const ui::IndexPath& indexPath) {
    FolderRow* row = folderListDataSource_->getItem(indexPath);
    if (!row || !row->contentInfo) return;
    // A path outside the documents folder becomes an empty relative path.
    const std::string relative = getPathRelativeToDocuments(row->contentInfo->path()).value_or("");
    // Unlocked folders open their information sheet at once; locked ones only after the security
    // manager allows access.
    if (!lockedRow(*row)) {
        pushBookshelfInfoView(relative);
        return;
    }
    auto weak = weakSelf();
    SecurityManager::requireAccessingAtPath(row->contentInfo->path(), [weak, relative](const std::string&, int result, const std::any&) {
        auto self = std::static_pointer_cast<FolderSelectorViewController>(weak.lock());
        if (self && result == SecurityManager::kResultAllowed) self->pushBookshelfInfoView(relative);
    });
}

void FolderSelectorViewController::pushBookshelfInfoView(const std::string& relativePath) {
    auto path = libraryPathFromRelative(relativePath);
    if (!path) return;
    auto sheet = std::make_shared<BookshelfInfoViewController>(*path, this);
    // Reading the sheet's view loads it, so its frame is known when it becomes the popover size.
    sheet->setContentSizeForViewInPopover(sheet->view()->frame().size);
    if (ui::NavigationController* navigation = navigationController()) navigation->pushViewController(sheet, true);
}

void FolderSelectorViewController::folderListCellOpenSubContents(FolderSelectorCell&, const ui::IndexPath& indexPath) {
    FolderRow* row = folderListDataSource_->getItem(indexPath);
    if (!row || !row->contentInfo) return;
    if (!lockedRow(*row)) {
        openSubContentsAllowed(indexPath);
        return;
    }
    auto weak = weakSelf();
    const std::string path = row->contentInfo->path();
    // The path is captured, not the index path, because expanding or collapsing rows during the
    // prompt can shift rows.
    SecurityManager::requireAccessingAtPath(path, [weak, path](const std::string&, int result, const std::any&) {
        auto self = std::static_pointer_cast<FolderSelectorViewController>(weak.lock());
        if (!self) return;
        // Rows may have moved while the prompt was up.
        auto indexPath = self->folderListDataSource_->getIndexPathByPath(path);
        if (!indexPath) return;
        if (result == SecurityManager::kResultAllowed) {
            self->openSubContentsAllowed(*indexPath);
        } else if (self->tableView_) {
            if (auto cell = std::dynamic_pointer_cast<FolderSelectorCell>(self->tableView_->cellForRowAtIndexPath(*indexPath)))
                cell->setOpenedSubContents(false);
        }
    });
}

void FolderSelectorViewController::openSubContentsAllowed(const ui::IndexPath& indexPath) {
    // The indicator stays up until folderListDataSourceDidLoadSubContents hides it.
    showIndicator(true);
    folderListDataSource_->openSubContents(indexPath);
}

void FolderSelectorViewController::folderListCellCloseSubContents(FolderSelectorCell&, const ui::IndexPath& indexPath) {
    folderListDataSource_->closeSubContents(indexPath);
}

// ---- the information sheet ----

void FolderSelectorViewController::bookshelfInfoViewRequireUpdate(BookshelfInfoViewController& sheet) {
    // Finds the sheet's folder by path; if it is no longer listed, nothing happens.
    auto indexPath = folderListDataSource_->getIndexPathByPath(sheet.path());
    if (!indexPath) return;
    folderListDataSource_->updateContentInfo(*indexPath);
    if (tableView_) tableView_->reloadRowsAtIndexPaths({*indexPath}, ui::TableViewRowAnimation::None);
}

// A full reload is put off until the screen appears again, once the sheet has been popped.
void FolderSelectorViewController::bookshelfInfoViewRequireReload(BookshelfInfoViewController&) { needToReload_ = true; }

// ---- table ----

std::optional<double> FolderSelectorViewController::heightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) {
    // Every row has the same fixed height, matching the table's row height set in loadView.
    return kRowHeight;
}

// Indented in edit mode so that the check marks come into sight.
bool FolderSelectorViewController::shouldIndentWhileEditingRowAtIndexPath(ui::TableView&, const ui::IndexPath&) {
    return true;
}

ui::TableViewCellEditingStyle FolderSelectorViewController::editingStyleForRowAtIndexPath(ui::TableView&,
                                                                                          const ui::IndexPath&) {
    // No insert or delete controls appear in edit mode; rows are chosen with check marks instead,
    // and deletion goes through the toolbar.
    return ui::TableViewCellEditingStyle::None;
}

}  // namespace korvane
