/*
 * Lists the books of one folder as a single-section table of file rows, either standalone or
 * embedded in a parent controller that then carries its bars. A ContentsManager lists the folder
 * and reports back, and each finished listing is sorted into sortedContents_. The table, the
 * per-row checks in selectsContents_ and the checked count all follow that array. Taps open a book
 * through the delegate, start a download or upload in the row's cell, or, while editing, toggle
 * checks that drive the Rename, Move and Delete toolbar. The cells report transfers back, and a
 * notification of changed files triggers a new listing.
 */
#include "shelf/BookshelfFolderListViewController.h"

#include <algorithm>
#include <cmath>

#include "Mediator/AdView.h"
#include "core/ContentInfo.h"
#include "core/ContentsManager.h"
#include "core/DeviceUtils.h"
#include "core/ErrorMessages.h"
#include "core/PathUtils.h"
#include "core/StringUtils.h"
#include "core/ThemeManager.h"
#include "dialogs/AlertUtils.h"
#include "dialogs/IndicatorView.h"
#include "dialogs/ProgressPopupView.h"
#include "engine/AsyncImageView.h"
#include "fnd/Localization.h"
#include "fnd/Log.h"
#include "fnd/RunLoop.h"
#include "fnd/Strings.h"
#include "online/DownloadContent.h"
#include "online/UploadContent.h"
#include "reader/BookInfoViewController.h"
#include "shelf/BookshelfFolderListFileCell.h"
#include "shelf/BookshelfViewController.h"
#include "shelf/FolderSelectorViewController.h"
#include "shelf/ShelfPathUtils.h"
#include "ui/BarButtonItem.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/NavigationController.h"

namespace korvane {

namespace {
// Key under which reloadLater files its delayed request, together with this list; the destructor's
// cancelPerformRequests(this) drops any such request still pending.
constexpr const char* kReloadSelector = "reload";
}

// Only stores its inputs: no manager or listing exists until viewDidLoad hands currentDir_ to
// setCurrentDir. A null parentController makes the list its own owner for bars and presentation.
BookshelfFolderListViewController::BookshelfFolderListViewController(
    const std::string& currentDir, std::optional<std::string> currentURL, BookshelfFolderListViewDelegate* delegate,
    bool allowEdit, bool /*isRoot*/, ui::ViewController* parentController, bool /*showFolder*/, bool embedded)
    : delegate_(delegate),
      parentController_(parentController),
      currentDir_(currentDir),
      currentURL_(std::move(currentURL)),
      allowEdit_(allowEdit),
      embedded_(embedded) {
    // The title view used in place of the plain title when the list is embedded; it is styled in
    // initNavigationBar.
    titleLabel_ = std::make_shared<ui::Label>(gfx::Rect(0, 0, 364, 44));
}

// Tears down so that nothing reports into a freed list: pending delayed reloads first, then the
// notification observer, then every object holding this list as data source or delegate, including
// visible file cells, whose delegate pointer would otherwise dangle.
BookshelfFolderListViewController::~BookshelfFolderListViewController() {
    fnd::RunLoop::main().cancelPerformRequests(this);
    releaseAdView();
    if (observing_) fnd::NotificationCenter::defaultCenter().removeObserver(observer_);
    if (tableView_) {
        tableView_->setDataSource(nullptr);
        tableView_->setDelegate(nullptr);
        for (const auto& cell : tableView_->visibleCells())
            if (auto* file = dynamic_cast<BookshelfFolderListFileCell*>(cell.get())) file->setDelegate(nullptr);
    }
    if (contentsManager_) contentsManager_->setDelegate(nullptr);
    if (renameScreen_) renameScreen_->setDelegate(nullptr);
    if (deleteAlert_) deleteAlert_->setDelegate(nullptr);
    if (moveChooser_) moveChooser_->setDelegate(nullptr);
    if (bookshelvesChooser_) bookshelvesChooser_->setDelegate(nullptr);
    // The progress popup is also dismissed, so it does not stay on screen with nothing left to
    // answer it.
    if (progressPopupView_) {
        progressPopupView_->setDelegate(nullptr);
        progressPopupView_->dismissModalView();
    }
}

// ---- owner ----

ui::ViewController& BookshelfFolderListViewController::owner() { return parentController_ ? *parentController_ : *this; }
// Bars and items go on owner(): the parent controller when one was given, else this list itself,
// so an embedded list edits its parent's navigation item.
ui::NavigationItem& BookshelfFolderListViewController::ownerNavigationItem() { return owner().navigationItem(); }
ui::NavigationController* BookshelfFolderListViewController::ownerNavigationController() {
    return owner().navigationController();
}

// ---- view ----

void BookshelfFolderListViewController::loadView() {
    // The root starts at 400 by 580 and stretches with its superview; the table fills it and
    // stretches too.
    auto root = std::make_shared<ui::View>(gfx::Rect(0, 0, 400, 580));
    root->setAutoresizingMask(ui::kAutoresizingFlexibleWidth | ui::kAutoresizingFlexibleHeight);
    tableView_ = std::make_shared<ui::TableView>(root->bounds(), ui::TableViewStyle::Plain);
    tableView_->setAutoresizingMask(ui::kAutoresizingFlexibleWidth | ui::kAutoresizingFlexibleHeight);
    tableView_->setDataSource(this);
    tableView_->setDelegate(this);
    // Room below the last row for the ad strip.
    if (isAdEnabled()) {
        // The footer's width is the root's width at load time, and its height is the maximum ad
        // height for the strip's type.
        auto footer = std::make_shared<ui::View>(
            gfx::Rect(0, 0, root->bounds().size.width, AdView::adViewMaxHeightForType(adStrip_.type())));
        footer->setBackgroundColor(gfx::Color::clear());
        tableView_->setTableFooterView(footer);
    }
    root->addSubview(tableView_);
    setView(root);
}

void BookshelfFolderListViewController::viewDidLoad() {
    // Selection stays on during editing because taps then toggle checks instead of opening books.
    tableView_->setAllowsSelectionDuringEditing(true);
    initNavigationBar();
    initToolbar();
    initLoadingIndicator();
    std::weak_ptr<ViewController> weak = weak_from_this();
    // The notification may be posted on any thread. The handler runs the update on the main
    // thread, directly or posted, and holds the list only weakly, so a notification after the list
    // is freed does nothing.
    observer_ = fnd::NotificationCenter::defaultCenter().addObserver(
        DownloadContent::kNotificationUpdatedContentsFiles, nullptr, [weak](const fnd::Notification& n) {
            auto deliver = [weak, n] {
                if (auto self = weak.lock())
                    static_cast<BookshelfFolderListViewController&>(*self).notificationUpdatedContentsFiles(n);
            };
            if (fnd::RunLoop::isMainThread())
                deliver();
            else
                fnd::RunLoop::main().post(deliver);
        });
    // Tells the destructor there is an observer to remove; a list whose view never loaded has
    // none.
    observing_ = true;
    // currentDir_ is emptied first so setCurrentDir cannot take its same-folder shortcut.
    // currentItem_ is passed back so the item remembered before loading survives the call's
    // reassignment.
    const std::string folder = currentDir_;
    currentDir_.clear();
    setCurrentDir(folder, currentItem_);
}

void BookshelfFolderListViewController::initNavigationBar() {
    titleLabel_->setFont(gfx::Font::boldSystemFont(20));
    titleLabel_->setTextAlignment(gfx::TextAlignment::Center);
    titleLabel_->setLineBreakMode(gfx::LineBreakMode::TailTruncation);
    titleLabel_->setAdjustsFontSizeToFitWidth(true);
    titleLabel_->setMinimumFontSize(16);
    titleLabel_->setTextColor(gfx::Color::whiteColor());
    titleLabel_->setBackgroundColor(gfx::Color::clear());
    titleLabel_->layer().setShadowColor(gfx::Color::black());
    titleLabel_->layer().setShadowRadius(1.5);
    titleLabel_->layer().setShadowOffset(gfx::Size(1, 1.5));
    titleLabel_->layer().setShadowOpacity(0.7);
    std::weak_ptr<ViewController> weak = weak_from_this();
    // Resolves the weak list to a raw pointer at each tap, null once the list is gone, so the
    // Select All button never keeps the list alive.
    auto self = [weak]() -> BookshelfFolderListViewController* {
        auto locked = weak.lock();
        return locked ? static_cast<BookshelfFolderListViewController*>(locked.get()) : nullptr;
    };
    buttonSelectAll_ = ui::BarButtonItem::withTitle(fnd::L("Select All"), ui::BarButtonItemStyle::Bordered,
                                                    [self](ui::BarButtonItem&) {
                                                        if (auto* list = self()) list->onSelectAll();
                                                    });
    setNavigationBar();
}

// Rebuilt on each appearance, theme change and folder change. Editing shows Select All and the
// check count as the title. Otherwise the folder's display name is the title, and an embedded list
// also gets the icon-list button and the styled title view.
void BookshelfFolderListViewController::setNavigationBar() {
    ui::NavigationItem& item = ownerNavigationItem();
    std::weak_ptr<ViewController> weak = weak_from_this();
    auto button = std::make_shared<ui::Button>(ui::ButtonType::Custom);
    button->setFrame(gfx::Rect(0, 0, 44, 44));
    button->setImage(loadImageNamed(ThemeManager::getFilenameWithSuffix("btn_iconlist.png")));
    // The target action holds the list weakly; a tap after the list is gone is ignored.
    button->addTarget(this, ui::Control::Action([weak](ui::Control&, ui::Event*) {
                          if (auto self = weak.lock()) static_cast<BookshelfFolderListViewController&>(*self).onIconList();
                      }),
                      ui::kControlEventTouchUpInside);
    buttonIconList_ = ui::BarButtonItem::withCustomView(button);
    // Without allowEdit no edit button is set, and an item already on the right stays as it is.
    if (allowEdit_) item.setRightBarButtonItem(owner().editButtonItem());
    if (isEditing()) {
        item.setLeftBarButtonItem(buttonSelectAll_);
        item.setTitleView(nullptr);
        item.setTitle(fnd::format(fnd::LF("Selected: %d").c_str(), countSelectedCells_));
    } else {
        if (embedded_) {
            item.setLeftBarButtonItem(buttonIconList_);
            item.setTitleView(titleLabel_);
        }
        const std::string name = getFolderDisplayName(currentDir_);
        item.setTitle(name);
        titleLabel_->setText(name);
    }
    if (ui::NavigationController* nav = ownerNavigationController()) {
        nav->setNavigationBarHidden(false, true);
        // The tablet theme is used only for a list that is not embedded, on a tablet.
        ThemeManager::setNavigationBarTheme(&nav->navigationBar(), isTablet() && !embedded_);
    }
}

void BookshelfFolderListViewController::initToolbar() {
    selectAllTrigger_ = true;
    setToolbar();
}

// While editing, Rename, Move and Delete follow a flexible space, in the order and subset that
// editActionTitles gives for the folder; a title matching none of them adds nothing. Out of
// editing, a standalone list shows only Bookshelves, and an embedded one gets back the owner's
// items saved on entering editing.
void BookshelfFolderListViewController::setToolbar() {
    ui::NavigationController* nav = ownerNavigationController();
    if (nav) ThemeManager::setToolbarTheme(&nav->toolbar(), isTablet() && !embedded_);
    std::weak_ptr<ViewController> weak = weak_from_this();
    // Wraps a member function into a bar item action that holds the list weakly.
    auto action = [weak](void (BookshelfFolderListViewController::*op)()) {
        return ui::BarButtonItem::Action([weak, op](ui::BarButtonItem&) {
            if (auto self = weak.lock()) (static_cast<BookshelfFolderListViewController&>(*self).*op)();
        });
    };
    if (isEditing()) {
        buttonRename_ = ui::BarButtonItem::withTitle(fnd::L("Rename"), ui::BarButtonItemStyle::Bordered,
                                                     action(&BookshelfFolderListViewController::onRename));
        buttonMove_ = ui::BarButtonItem::withTitle(fnd::L("Move"), ui::BarButtonItemStyle::Bordered,
                                                   action(&BookshelfFolderListViewController::onMove));
        buttonDelete_ = ui::BarButtonItem::withTitle(fnd::L("Delete"), ui::BarButtonItemStyle::Bordered,
                                                     action(&BookshelfFolderListViewController::onDelete));
        std::vector<std::shared_ptr<ui::BarButtonItem>> items{ui::BarButtonItem::flexibleSpace()};
        for (const std::string& title : editActionTitles(currentDir_)) {
            if (title == "Rename") items.push_back(buttonRename_);
            if (title == "Move") items.push_back(buttonMove_);
            if (title == "Delete") items.push_back(buttonDelete_);
        }
        // Saved only while empty, so a second setToolbar during editing, such as a theme change,
        // does not overwrite the saved items with the edit items.
        if (previousToolbarItems_.empty()) previousToolbarItems_ = owner().toolbarItems();
        owner().setToolbarItems(std::move(items), true);
        updateButtonStates();
    } else if (!embedded_) {
        buttonBookshelf_ = ui::BarButtonItem::withTitle(fnd::L("Bookshelves"), ui::BarButtonItemStyle::Bordered,
                                                        action(&BookshelfFolderListViewController::onBookshelf));
        owner().setToolbarItems({buttonBookshelf_}, false);
    } else if (!previousToolbarItems_.empty()) {
        owner().setToolbarItems(std::move(previousToolbarItems_), false);
        previousToolbarItems_.clear();
    }
    if (nav) nav->setToolbarHidden(false, false);
}

void BookshelfFolderListViewController::updateTheme() {
    setNavigationBar();
    setToolbar();
}

void BookshelfFolderListViewController::initLoadingIndicator() {
    const gfx::Rect b = view()->bounds();
    // Centred on the view's midpoint truncated to whole points, so a 400 by 580 view gives 200,
    // 290; the flexible margins keep it centred as the view resizes.
    loadingIndicator_ = std::make_shared<IndicatorView>(gfx::Point(std::trunc(b.midX()), std::trunc(b.midY())));
    loadingIndicator_->setAutoresizingMask(ui::kAutoresizingFlexibleLeftMargin | ui::kAutoresizingFlexibleRightMargin |
                                           ui::kAutoresizingFlexibleTopMargin | ui::kAutoresizingFlexibleBottomMargin);
    loadingIndicator_->showIndicator(false);
    view()->addSubview(loadingIndicator_);
}

// isShowing_ lets setNeedsToReload reload at once only while visible. Appearing catches up on a
// reload asked for while hidden, or on any change on disk since the last listing.
void BookshelfFolderListViewController::viewWillAppear(bool) {
    isShowing_ = true;
    reloadIfUpdated();
    setNavigationBar();
    setToolbar();
    showAds();
}

void BookshelfFolderListViewController::viewWillDisappear(bool) {
    isShowing_ = false;
    // Cover loads of the visible rows stop while the list is off screen.
    cancelLoadingImages();
    hideAds();
}

bool BookshelfFolderListViewController::shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) {
    return isOrientationAllowed(static_cast<InterfaceOrientation>(orientation));
}

void BookshelfFolderListViewController::willRotateToInterfaceOrientation(ui::InterfaceOrientation to, double) {
    if (adView()) adView()->rotateToOrientation(static_cast<int>(to));
}

void BookshelfFolderListViewController::didRotateFromInterfaceOrientation(ui::InterfaceOrientation) {
    if (tableView_) tableView_->reloadData();
}

// ---- folder ----

void BookshelfFolderListViewController::setCurrentDir(const std::string& path) { setCurrentDir(path, std::nullopt); }

// Before the view loads, only the path is stored. Asking for the folder already listed only
// scrolls to the current item. Any other path drops the old rows and their image loads, scrolls to
// the top and, unless the path is empty, replaces the manager and starts a listing; an empty path
// leaves an empty table with no manager.
void BookshelfFolderListViewController::setCurrentDir(const std::string& path,
                                                      const std::optional<std::string>& currentItem) {
    // Set first, so even the early returns keep the item that the next listing scrolls to.
    currentItem_ = currentItem;
    if (!isViewLoaded()) {
        // The listing starts when the view loads.
        currentDir_ = path;
        return;
    }
    if (contentsManager_ && path == currentDir_) {
        selectCurrentItem();
        return;
    }
    cancelLoadingImages();
    releaseAllCells();
    // A new folder starts at its top, not at the old folder's offset (which may lie past the end
    // of the new rows and show none of them).
    if (tableView_) tableView_->setContentOffset(gfx::Point(0, -tableView_->contentInset().top));
    currentDir_ = path;
    if (path.empty()) {
        contentsManager_.reset();
        return;
    }
    // The old manager is cut off before it is replaced, so a listing of the previous folder can no
    // longer report into this list.
    if (contentsManager_) contentsManager_->setDelegate(nullptr);
    contentsManager_ = std::make_unique<ContentsManager>(path, currentURL_, this);
    // While editing, the title shows the check count, so it is left alone.
    if (!isEditing()) setNavigationBar();
    reload();
}

void BookshelfFolderListViewController::reload() {
    // Cleared before listing, so reloadIfUpdated does not list again on the next appearance;
    // without a manager only the flag changes.
    needsToReload_ = false;
    if (contentsManager_) contentsManager_->reload();
}

// With zero delay the reload runs on a later turn of the main run loop, not inside the caller, and
// only if the list still exists.
void BookshelfFolderListViewController::reloadLater() {
    std::weak_ptr<ViewController> weak = weak_from_this();
    fnd::RunLoop::main().performAfterDelay(this, kReloadSelector, 0, [weak] {
        if (auto self = weak.lock()) static_cast<BookshelfFolderListViewController&>(*self).reload();
    });
}

void BookshelfFolderListViewController::reloadIfUpdated() {
    if (!contentsManager_) return;
    // Lists again when a reload was requested while hidden, or when the hash of the listed entries
    // no longer matches the folder's current hash.
    if (needsToReload_ || contentsManager_->hashOfContents() != contentsManager_->hashOfDirectory(currentDir_)) reload();
}

void BookshelfFolderListViewController::setNeedsToReload() {
    needsToReload_ = true;
    // A hidden list only sets the flag; viewWillAppear lists when it shows again.
    if (isShowing_) reload();
}

// Both arrays are emptied and the table reloaded, giving zero rows, so no cell shows an entry of
// the folder being left.
void BookshelfFolderListViewController::releaseAllCells() {
    sortedContents_.clear();
    selectsContents_.clear();
    if (tableView_) tableView_->reloadData();
}

// The index is into the manager's own unsorted contents, not sortedContents_. The entry is re-read
// and only its visible cell, if any, is refreshed; a path not listed does nothing.
void BookshelfFolderListViewController::updateItem(const std::string& path) {
    if (!contentsManager_) return;
    const int index = indexOfEntryWithPath(contentsManager_->contents(), path);
    if (index < 0) return;
    contentsManager_->contents()[static_cast<std::size_t>(index)]->reload();
    updateVisibleCell(path);
}

// Null when the row is not on screen or its cell is not a file cell.
BookshelfFolderListFileCell* BookshelfFolderListViewController::visibleFileCell(int row) const {
    if (!tableView_) return nullptr;
    for (const auto& cell : tableView_->visibleCells()) {
        auto at = tableView_->indexPathForCell(*cell);
        if (at && at->row == row) return dynamic_cast<BookshelfFolderListFileCell*>(cell.get());
    }
    return nullptr;
}

// Refreshes at most one visible cell: the first whose entry has that path.
void BookshelfFolderListViewController::updateVisibleCell(const std::string& path) {
    if (!tableView_) return;
    for (const auto& cell : tableView_->visibleCells()) {
        auto* file = dynamic_cast<BookshelfFolderListFileCell*>(cell.get());
        if (file && file->contentInfo() && isSamePath(file->contentInfo()->path(), path)) {
            file->refresh();
            return;
        }
    }
}

void BookshelfFolderListViewController::cancelLoadingImages() {
    // Only visible rows are checked, and a cover that is not loading is left alone.
    if (!tableView_) return;
    for (const auto& cell : tableView_->visibleCells()) {
        auto* file = dynamic_cast<BookshelfFolderListFileCell*>(cell.get());
        if (file && file->coverImage()->loading()) file->coverImage()->cancel();
    }
}

// Index in the sorted rows; negative without a current item or when the item is not among them.
int BookshelfFolderListViewController::getCurrentItemIndex() const {
    if (!currentItem_) return -1;
    return indexOfEntryWithPath(sortedContents_, *currentItem_);
}

// Scrolls the current item's row to the top without animation, then forgets the item even when it
// was not found, so later listings do not jump back to it.
void BookshelfFolderListViewController::selectCurrentItem() {
    if (!currentItem_) return;
    const int index = getCurrentItemIndex();
    if (index >= 0 && tableView_)
        tableView_->scrollToRowAtIndexPath(ui::IndexPath::forRow(index, 0), ui::TableViewScrollPosition::Top, false);
    currentItem_.reset();
}

void BookshelfFolderListViewController::updateContentsAndDirectories() {
    // Only this sorted copy feeds the table; without a manager it is empty.
    sortedContents_ = contentsManager_ ? ContentInfo::sortContents(contentsManager_->contents(), 0, false)
                                       : std::vector<std::shared_ptr<ContentInfo>>{};
}

void BookshelfFolderListViewController::notificationUpdatedContentsFiles(const fnd::Notification& notification) {
    if (embedded_) return;  // the main screen drives an embedded list
    // Without a list of paths, any update reloads. With one, a single reload happens as soon as
    // one string path lies directly in this folder; non-string values are skipped, and a value
    // that is not an array reloads nothing.
    auto it = notification.userInfo.find(DownloadContent::kPathArrayKey);
    if (it == notification.userInfo.end()) {
        reload();
        return;
    }
    if (const fnd::Array* paths = it->second.array())
        for (const auto& value : *paths)
            if (const std::string* path = value.string(); path && isSamePath(parentFolderOfPath(*path), currentDir_)) {
                reload();
                return;
            }
}

void BookshelfFolderListViewController::handleSelectContent(const std::string& path) {
    if (delegate_) delegate_->bookshelfFolderListViewOnSelectContent(*this, path);
}

void BookshelfFolderListViewController::onIconList() {
    // Only a list whose parent is a bookshelf screen can switch; elsewhere the button does
    // nothing.
    if (auto* shelf = dynamic_cast<BookshelfViewController*>(parentController_))
        shelf->setListType(BookshelfViewController::kListTypeCover);
}

// ---- table ----

int BookshelfFolderListViewController::numberOfSectionsInTableView(ui::TableView&) { return 1; }

int BookshelfFolderListViewController::numberOfRowsInSection(ui::TableView&, int section) {
    // Only section 0 has rows, one per sorted entry.
    return section == 0 ? static_cast<int>(sortedContents_.size()) : 0;
}

std::optional<std::string> BookshelfFolderListViewController::titleForHeaderInSection(ui::TableView&, int) {
    // The header counts all sorted entries, not the visible or checked rows.
    return fnd::format(fnd::LF("Files: %d").c_str(), static_cast<int>(sortedContents_.size()));
}

std::optional<double> BookshelfFolderListViewController::heightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) {
    return kRowHeight;
}

ui::TableViewCellEditingStyle BookshelfFolderListViewController::editingStyleForRowAtIndexPath(ui::TableView&,
                                                                                             const ui::IndexPath&) {
    // No delete or insert controls appear: editing works through checks and the toolbar.
    return ui::TableViewCellEditingStyle::None;
}

std::shared_ptr<ui::TableViewCell> BookshelfFolderListViewController::cellForRowAtIndexPath(
    ui::TableView& table, const ui::IndexPath& indexPath) {
    auto reused = std::dynamic_pointer_cast<BookshelfFolderListFileCell>(
        table.dequeueReusableCellWithIdentifier(BookshelfFolderListFileCell::kReuseIdentifier));
    // A newly made cell reports to this list as its delegate.
    auto cell = reused ? reused
                       : std::make_shared<BookshelfFolderListFileCell>(BookshelfFolderListFileCell::kReuseIdentifier,
                                                                       &table, this);
    const auto row = static_cast<std::size_t>(indexPath.row);
    // A row outside the sorted entries gets the cell without an entry.
    if (indexPath.section != 0 || indexPath.row < 0 || row >= sortedContents_.size()) return cell;
    cell->setContentInfo(sortedContents_[row]);
    // selectsContents_ may be shorter than the rows, since it grows on a check, so a missing value
    // counts as unchecked.
    cell->setCheckmark(row < selectsContents_.size() && selectsContents_[row]);
    return cell;
}

// While editing, a tap toggles the row's check, refused for a row whose cell shows a transfer.
// Otherwise the cell type decides: online-only starts a download in the cell, a transfer does
// nothing, and a normal row opens a local book at once or, for an entry with a remote side, first
// asks when it is changed online or not yet uploaded.
void BookshelfFolderListViewController::didSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& indexPath) {
    const auto row = static_cast<std::size_t>(indexPath.row);
    if (indexPath.section != 0 || indexPath.row < 0 || row >= sortedContents_.size()) return;
    // Null when the row is off screen, in which case the row counts as normal.
    auto* cell = dynamic_cast<BookshelfFolderListFileCell*>(table.cellForRowAtIndexPath(indexPath).get());
    if (isEditing()) {
        table.deselectRowAtIndexPath(indexPath, false);
        if (cell && cell->cellType() == BookshelfFolderListFileCell::kCellTypeTransfer) {
            showAlert("", fnd::L("You cannot select an item downloading/uploading in progress."));
            return;
        }
        // Grown to the full row count when shorter than the tapped row: with 5 rows and a tap on
        // row 2 of an empty array, five unchecked values are made and row 2 flips.
        if (row >= selectsContents_.size()) selectsContents_.resize(sortedContents_.size(), false);
        const bool checked = !selectsContents_[row];
        selectsContents_[row] = checked;
        if (cell) cell->setCheckmark(checked);
        // The count follows each flip, plus one for a check and minus one for an uncheck, so
        // updateButtonStates sees the new count.
        countSelectedCells_ += checked ? 1 : -1;
        updateButtonStates();
        return;
    }
    table.deselectRowAtIndexPath(indexPath, true);
    const std::shared_ptr<ContentInfo> entry = sortedContents_[row];
    const int cellType = cell ? cell->cellType() : BookshelfFolderListFileCell::kCellTypeNormal;
    if (cellType == BookshelfFolderListFileCell::kCellTypeOnlineOnly) {
        if (cell) cell->startDownloading();
        // Marks the contents as changed by a transfer started from this list.
        dirtyContents_ = true;
        return;
    }
    if (cellType != BookshelfFolderListFileCell::kCellTypeNormal) return;
    if (!entry->remoteContentInfo()) {
        handleSelectContent(entry->path());
        return;
    }
    std::weak_ptr<ViewController> weak = weak_from_this();
    // The list and the cell are both held weakly while the alert is up; if either is gone when the
    // answer comes, the answer is dropped.
    std::weak_ptr<ui::View> weakCell = cell ? std::weak_ptr<ui::View>(cell->weak_from_this()) : std::weak_ptr<ui::View>();
    // Builds the alert's answer: button 0 is Sync (Download) or Upload and button 1 is Open, and
    // sync picks which handler receives it.
    auto answer = [weak, weakCell](bool sync) {
        return [weak, weakCell, sync](int index, const std::any&) {
            auto self = weak.lock();
            auto c = std::static_pointer_cast<BookshelfFolderListFileCell>(weakCell.lock());
            if (!self || !c) return;
            auto& list = static_cast<BookshelfFolderListViewController&>(*self);
            if (sync)
                list.onRemoteSyncSync(index, *c);
            else
                list.onRemoteSyncUpload(index, *c);
        };
    };
    switch (entry->syncStat()) {
        case ContentInfo::kSyncStatModified:
            showChoiceAlert(fnd::L("Remote Sync"), fnd::L("This remote file has been changed. What would you like to do?"),
                            {fnd::L("Sync (Download)"), fnd::L("Open")}, answer(true), {});
            break;
        case ContentInfo::kSyncStatNone:
            showChoiceAlert(fnd::L("Remote Sync"), fnd::L("This local file hasn't been uploaded. What would you like to do?"),
                            {fnd::L("Upload"), fnd::L("Open")}, answer(false), {});
            break;
        // Any other sync state opens the book directly.
        default: handleSelectContent(entry->path()); break;
    }
}

// Index 1 opens the entry the cell holds when the answer arrives, and index 0 starts its download;
// any other index does nothing.
void BookshelfFolderListViewController::onRemoteSyncSync(int index, BookshelfFolderListFileCell& cell) {
    if (index == 1 && cell.contentInfo()) {
        handleSelectContent(cell.contentInfo()->path());
    } else if (index == 0) {
        cell.startDownloading();
        dirtyContents_ = true;
    }
}

// Works like onRemoteSyncSync, with index 0 starting an upload instead.
void BookshelfFolderListViewController::onRemoteSyncUpload(int index, BookshelfFolderListFileCell& cell) {
    if (index == 1 && cell.contentInfo()) {
        handleSelectContent(cell.contentInfo()->path());
    } else if (index == 0) {
        cell.startUploading();
        dirtyContents_ = true;
    }
}

// ---- the cells' reports ----

void BookshelfFolderListViewController::bookshelfFolderListFileCellInfoButtonTapped(
    BookshelfFolderListFileCell&, const std::optional<ui::IndexPath>& indexPath) {
    // A missing or stale index path, as for a row no longer in the table, shows nothing.
    if (!indexPath || indexPath->row < 0 || static_cast<std::size_t>(indexPath->row) >= sortedContents_.size()) return;
    const auto& entry = sortedContents_[static_cast<std::size_t>(indexPath->row)];
    // A phone shows the sheet without the cover and its Close button; a tablet in a form sheet with both.
    const bool tablet = isTablet();
    auto sheet = std::make_shared<BookInfoViewController>(entry, nullptr, tablet, true, tablet);
    sheet->presentFromController(owner());
}

void BookshelfFolderListViewController::bookshelfFolderListFileCellCancelButtonTapped(
    BookshelfFolderListFileCell& cell, const std::optional<ui::IndexPath>&) {
    // Only a cell showing a transfer can be stopped, and an upload wins when the cell follows
    // both; the transfer shows its own confirmation.
    if (cell.cellType() != BookshelfFolderListFileCell::kCellTypeTransfer) return;
    if (cell.uploadContent())
        cell.uploadContent()->showConfirmationToStopUploading();
    else if (cell.downloadContent())
        cell.downloadContent()->showConfirmationToStopDownloading();
}

void BookshelfFolderListViewController::bookshelfFolderListFileCellCanceledDownloading(
    BookshelfFolderListFileCell&, const std::optional<ui::IndexPath>&) {
    // The reload is deferred so the table is not rebuilt inside the cell's own report; the new
    // listing then shows the row in its state after the download ended.
    reloadLater();
    dirtyContents_ = true;
}

void BookshelfFolderListViewController::bookshelfFolderListFileCellFailedToDownload(
    BookshelfFolderListFileCell&, const std::optional<ui::IndexPath>&) {
    // A failed download is handled the same way as a cancelled one.
    reloadLater();
    dirtyContents_ = true;
}

void BookshelfFolderListViewController::bookshelfFolderListFileCellCanceledUploading(
    BookshelfFolderListFileCell&, const std::optional<ui::IndexPath>&) {}

void BookshelfFolderListViewController::bookshelfFolderListFileCellFailedToUpload(BookshelfFolderListFileCell&,
                                                                                 const std::optional<ui::IndexPath>&) {}

// ---- listing reports ----

void BookshelfFolderListViewController::contentsManagerWillStartLoading(ContentsManager&, const std::string&) {
    if (loadingIndicator_) loadingIndicator_->showIndicator(true);
}

// The sorted rows replace the old ones before the table reloads. Checks are then reset for them,
// and the current item is scrolled to only once its row exists.
void BookshelfFolderListViewController::contentsManagerLoaded(ContentsManager&, const std::string&) {
    updateContentsAndDirectories();
    if (tableView_) tableView_->reloadData();
    resetSelections();
    selectCurrentItem();
    if (loadingIndicator_) loadingIndicator_->showIndicator(false);
}

void BookshelfFolderListViewController::contentsManagerLoadFailed(ContentsManager&,
                                                                  const std::optional<fnd::Error>& error) {
    // The alert text joins the error's description and the server's "error" string with a space:
    // description A and detail B give "A B", an empty description gives just "B", and no error
    // gives an empty text.
    if (loadingIndicator_) loadingIndicator_->showIndicator(false);
    std::string detail;
    if (error) {
        auto it = error->userInfo.find("error");
        if (it != error->userInfo.end() && it->second.string()) detail = *it->second.string();
    }
    // The description, then the server's own words when it gave some.
    std::string message = error ? error->localizedDescription() : std::string();
    if (!detail.empty()) message += (message.empty() ? "" : " ") + detail;
    showAlert(fnd::L("Error"), message);
}

void BookshelfFolderListViewController::contentsManagerMovedPath(ContentsManager&, const std::string& path,
                                                                 const std::string& toPath) {
    // Either path may name the entry: an online source renames its own entry before it reports.
    removeRowsOfLeavingEntries({path, toPath});
}

void BookshelfFolderListViewController::contentsManagerRemovedPath(ContentsManager&, const std::string& path) {
    removeRowsOfLeavingEntries({path});
}

// A file left the folder through work started elsewhere on the manager. That work runs on a
// source of its own, so the manager's listing still holds the entry until the next listing: the
// rows drop it themselves. Its row slides out wherever it is, in view or not (a table a row
// longer than its entries would open the next file on a tap below it); the other rows keep their
// cells, and the checks stay with their files (a check left at its row number would pass to the
// next file, and Delete would take that one).
void BookshelfFolderListViewController::removeRowsOfLeavingEntries(const std::vector<std::string>& paths) {
    // Example: rows a, b, c with checks false, true, false; if a leaves, the kept rows are b, c
    // with checks true, false, the count becomes 1 and only row 0 is deleted.
    std::vector<std::shared_ptr<ContentInfo>> kept;
    std::vector<bool> selects;
    std::vector<ui::IndexPath> leaving;
    int count = 0;
    // Every row is compared with isEqualToPath against each given path, so one call can remove
    // several rows.
    for (std::size_t i = 0; i < sortedContents_.size(); ++i) {
        const std::string& entryPath = sortedContents_[i]->path();
        if (std::any_of(paths.begin(), paths.end(), [&](const std::string& p) { return isEqualToPath(entryPath, p); })) {
            leaving.push_back(ui::IndexPath::forRow(static_cast<int>(i), 0));
            continue;
        }
        const bool checked = i < selectsContents_.size() && selectsContents_[i];
        kept.push_back(sortedContents_[i]);
        selects.push_back(checked);
        if (checked) ++count;
    }
    // With no row leaving, the arrays and count stay untouched and no animation runs.
    if (leaving.empty()) return;
    sortedContents_ = std::move(kept);
    selectsContents_ = std::move(selects);
    // The count is recomputed from the kept checks, so checks on leaving rows stop counting.
    countSelectedCells_ = count;
    // The arrays are replaced before the deletion, so the table's new row count already matches
    // them.
    if (tableView_) tableView_->deleteRowsAtIndexPaths(leaving, ui::TableViewRowAnimation::Right);
    // The toolbar buttons depend on the count only while editing.
    if (isEditing()) updateButtonStates();
}

void BookshelfFolderListViewController::contentsManagerMovePathFailed(ContentsManager&, const fnd::Error& error) {
    // A failed move or removal only alerts; the rows stay as they were.
    showAlert("Error", localizedMessage(error));
}

void BookshelfFolderListViewController::contentsManagerRemovePathFailed(ContentsManager&, const fnd::Error& error) {
    showAlert("Error", localizedMessage(error));
}

}  // namespace korvane
