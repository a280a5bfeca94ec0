/*
 * Lets the user pick a move target from the bookmark tree. At construction it walks the tree depth
 * first and keeps each book or folder in `items_` in visit order. One row is shown per item: its
 * name, a cover or folder picture, and indentation by the length of its node path. The row equal
 * to the current list gets a check mark. Tapping a row hands that node to the delegate, which
 * decides what happens next. The table is rebuilt by `loadView` after an unload, but `items_` only
 * changes through `initItems`.
 */
#include "shelf/BookmarkFolderSelectorViewController.h"

#include "core/BookmarkNode.h"
#include "core/BookmarksData.h"
#include "core/DeviceUtils.h"
#include "core/PathUtils.h"
#include "core/ThemeManager.h"
#include "fnd/Localization.h"
#include "shelf/BookmarkFolderSelectorCell.h"
#include "shelf/BookmarkFolderSelectorDelegate.h"
#include "shelf/BrowsingListUtils.h"
#include "shelf/CoverImageView.h"
#include "ui/NavigationController.h"

namespace korvane {

BookmarkFolderSelectorViewController::BookmarkFolderSelectorViewController(BookmarksData& bookmarksData,
                                                                           std::shared_ptr<BookmarkNode> currentBookmarkNode,
                                                                           BookmarkFolderSelectorDelegate* delegate)
    : delegate_(delegate), bookmarksData_(&bookmarksData), currentBookmarkNode_(std::move(currentBookmarkNode)) {
    // Rows are collected here, so they reflect the tree as it was when the selector was made.
    initItems();
}

BookmarkFolderSelectorViewController::~BookmarkFolderSelectorViewController() {
    if (tableView_) {
        // Detaching first stops the table from calling back into a controller that is being
        // destroyed.
        tableView_->setDataSource(nullptr);
        tableView_->setDelegate(nullptr);
    }
}

void BookmarkFolderSelectorViewController::initItems() {
    items_.clear();
    items_.reserve(32);
    // A root that is not a book or folder yields no rows at all.
    traverseNodeTree(bookmarksData_->rootNode());
}

void BookmarkFolderSelectorViewController::traverseNodeTree(const std::shared_ptr<BookmarkNode>& node) {
    if (!node) return;
    const int type = node->nodeType();
    // Returning before the loop skips the whole subtree. Children of a tag, page or web node are
    // never visited.
    if (type != BookmarkNode::BookmarkNodeTypeBook && type != BookmarkNode::BookmarkNodeTypeFolder) return;
    items_.push_back(node);
    // Children are visited after their parent, so each node's row comes right above its
    // descendants.
    for (const auto& child : node->nodeChildren()) traverseNodeTree(child);
}

std::shared_ptr<BookmarkNode> BookmarkFolderSelectorViewController::nodeAt(int row) const {
    // An out-of-range row gives null. `didSelectRowAtIndexPath` passes that null straight to the
    // delegate.
    if (row < 0 || std::size_t(row) >= items_.size()) return nullptr;
    return items_[std::size_t(row)];
}

void BookmarkFolderSelectorViewController::loadView() {
    tableView_ = std::make_shared<ui::TableView>(gfx::Rect(0, 0, kWidth, kHeight), ui::TableViewStyle::Plain);
    tableView_->setSeparatorStyle(ui::TableViewCellSeparatorStyle::SingleLine);
    tableView_->setDataSource(this);
    tableView_->setDelegate(this);
    setView(tableView_);
    // The popover size is taken from the table's fixed kWidth×kHeight frame.
    setContentSizeForViewInPopover(tableView_->bounds().size);
}

void BookmarkFolderSelectorViewController::viewDidLoad() { setTitle(fnd::L("Bookmarks")); }

void BookmarkFolderSelectorViewController::viewDidUnload() {
    // The title and table are dropped here. `loadView` and `viewDidLoad` make them again when the
    // view is next needed.
    setTitle({});
    if (tableView_) {
        tableView_->setDataSource(nullptr);
        tableView_->setDelegate(nullptr);
    }
    tableView_.reset();
}

void BookmarkFolderSelectorViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    if (ui::NavigationController* navigation = navigationController()) {
        // The navigation bar is shown and the toolbar hidden, without animation, before each is
        // themed for the device.
        navigation->setNavigationBarHidden(false, false);
        ThemeManager::setNavigationBarTheme(&navigation->navigationBar(), isTablet());
        navigation->setToolbarHidden(true, false);
        ThemeManager::setToolbarTheme(&navigation->toolbar(), isTablet());
    }
}

bool BookmarkFolderSelectorViewController::shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) {
    return isOrientationAllowed(static_cast<InterfaceOrientation>(orientation));
}

int BookmarkFolderSelectorViewController::numberOfRowsInSection(ui::TableView&, int) { return int(items_.size()); }

std::optional<double> BookmarkFolderSelectorViewController::heightForRowAtIndexPath(ui::TableView&,
                                                                                    const ui::IndexPath&) {
    return kRowHeight;
}

std::shared_ptr<ui::TableViewCell> BookmarkFolderSelectorViewController::cellForRowAtIndexPath(
    ui::TableView& tableView, const ui::IndexPath& indexPath) {
    const auto node = nodeAt(indexPath.row);
    // A missing node gives an empty name, and the cell is returned without a cover or indentation.
    const std::string name = node ? node->name().value_or("") : std::string();
    auto cell = std::dynamic_pointer_cast<BookmarkFolderSelectorCell>(
        tableView.dequeueReusableCellWithIdentifier(BookmarkFolderSelectorCell::kReuseIdentifier));
    // A new cell gets the name in its constructor. A reused one gets it on the next line.
    if (!cell) cell = std::make_shared<BookmarkFolderSelectorCell>(name, BookmarkFolderSelectorCell::kReuseIdentifier);
    cell->textLabel()->setText(name);
    if (!node) return cell;
    // Indentation is the number of indexes in the node's path. For example, a node whose path has
    // two indexes is drawn at level 2.
    cell->setIndentationLevel(int(node->getNodePath().size()));
    CoverImageView& cover = *cell->coverImageView();
    // A reused cell may still hold the previous row's image, so it is released before the new type
    // and image are set.
    cover.releaseImage();
    if (node->nodeType() == BookmarkNode::BookmarkNodeTypeBook) {
        cover.setCoverImageType(CoverImageView::kTypeBook);
        cover.setShadow(false);
        // The node's own image path is used when present, else its book path, else empty. When no
        // documents path is found, no image is loaded.
        const std::string stored = node->imagePath() ? *node->imagePath() : node->path().value_or("");
        if (auto path = documentsPathOfStoredBook(stored)) cover.loadImageWithPath(*path, node->page());
    } else {
        cover.setCoverImageType(CoverImageView::kTypeNoShadow);
        cover.setImage(loadImageNamed("folder.png"));
        cover.setShadow(false);
    }
    // The check mark is set on every pass, so a reused cell never keeps another row's mark. The
    // test is pointer identity with the current list's node.
    cell->setAccessoryType(node == currentBookmarkNode_ ? ui::TableViewCellAccessoryType::Checkmark
                                                        : ui::TableViewCellAccessoryType::None);
    return cell;
}

void BookmarkFolderSelectorViewController::didSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& indexPath) {
    if (delegate_) delegate_->bookmarkFolderSelectorOnSelect(*this, nodeAt(indexPath.row));
}

}  // namespace korvane
