/*
 * Lists the children of one bookmark node (folders, tags, books, page bookmarks and web
 * bookmarks), sorted by kind and then by page or name. From here the user can open, edit, move or
 * delete them. Opening a folder, tag or book pushes another list for that node. A page or web
 * bookmark goes to the delegate. The accessory button pushes the edit screen, whose save callback
 * writes into the shared `BookmarksData`. In edit mode, taps toggle check marks kept in
 * `selects_`, which runs parallel to `sortedNodes_`. Move and delete act on the checked rows
 * inside one table update batch and save once.
 */
#include "shelf/BookmarksBooksViewController.h"

#include <algorithm>

#include "core/BookmarkNode.h"
#include "core/BookmarksData.h"
#include "core/DeviceUtils.h"
#include "core/PathUtils.h"
#include "core/Preferences.h"
#include "core/Theme.h"
#include "core/ThemeManager.h"
#include "dialogs/AlertUtils.h"
#include "fnd/Localization.h"
#include "fnd/Log.h"
#include "fnd/Strings.h"
#include "reader/AddBookmarkViewController.h"
#include "shelf/BookmarkBookCell.h"
#include "shelf/BookmarkFolderCell.h"
#include "shelf/BookmarkFolderSelectorViewController.h"
#include "shelf/BookmarkPageCell.h"
#include "shelf/BookmarkWebCell.h"
#include "shelf/BookmarksViewDelegate.h"
#include "shelf/BrowsingListUtils.h"
#include "shelf/CoverImageView.h"
#include "ui/Interface.h"

namespace korvane {
namespace {

using Ptr = std::shared_ptr<BookmarkNode>;

// The pointer is never deleted, so the reference stays valid until the program ends. The maker
// stays empty until `setTOCScreenMaker` is called.
BookmarksBooksViewController::TOCScreenMaker& tocMaker() {
    static auto* maker = new BookmarksBooksViewController::TOCScreenMaker;
    return *maker;
}

// This is the sort rank used by `compareBookmarkListNodes`: folders, tags, books, pages, web
// bookmarks, then anything else.
int rankOfType(int type) {
    switch (type) {
        case BookmarkNode::BookmarkNodeTypeFolder: return 0;
        case BookmarkNode::BookmarkNodeTypeTag: return 1;
        case BookmarkNode::BookmarkNodeTypeBook: return 2;
        case BookmarkNode::BookmarkNodeTypePage: return 3;
        case BookmarkNode::BookmarkNodeTypeWeb: return 4;
        default: return 5;
    }
}

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    // Names are separated by ", ". For example, {"A", "B"} gives "A, B", and an empty list gives
    // an empty string.
    for (const std::string& name : names) out += (out.empty() ? "" : ", ") + name;
    return out;
}

// A null node matches no type, so callers need no separate null check.
bool isType(const Ptr& node, int type) { return node && node->nodeType() == type; }

// Changes made while it lives are written once, by the caller, rather than one by one.
class AutosavePaused {
public:
    // The old flag is saved and restored by the destructor, so nested pauses bring back the outer
    // state.
    explicit AutosavePaused(BookmarksData& data) : data_(data), was_(data.autosave()) { data_.setAutosave(false); }
    ~AutosavePaused() { data_.setAutosave(was_); }
    AutosavePaused(const AutosavePaused&) = delete;
    AutosavePaused& operator=(const AutosavePaused&) = delete;

private:
    BookmarksData& data_;
    bool was_;
};

// The image of a book or page row: the node's own image path, else its book.
std::optional<std::string> imageBookOf(const BookmarkNode& node) {
    // A null result means no documents path was found for the stored path, and callers then load
    // no image.
    return documentsPathOfStoredBook(node.imagePath() ? *node.imagePath() : node.path().value_or(""));
}

}  // namespace

// This replaces the one process-wide maker used by every list's TOC segment.
void BookmarksBooksViewController::setTOCScreenMaker(TOCScreenMaker maker) { tocMaker() = std::move(maker); }

// A null node means the root. Every list works on the default bookmarks data.
BookmarksBooksViewController::BookmarksBooksViewController(BookmarksViewDelegate* delegate, Ptr bookmarkNode,
                                                           bool showToolbar, bool showSegment)
    : ui::TableViewController(ui::TableViewStyle::Plain),
      delegate_(delegate),
      data_(&BookmarksData::getDefaultBookmarksData()),
      bookmarkNode_(bookmarkNode ? std::move(bookmarkNode) : data_->rootNode()),
      showToolbar_(showToolbar),
      showSegment_(showSegment) {}

BookmarksBooksViewController::~BookmarksBooksViewController() = default;

// Builds the root list, then one list per index in the book's node path. For example, path {1, 0}
// gives the root, the root's child 1, and that node's child 0. An absent path or unknown book
// gives only the root. The walk stops at the first index that is out of range.
std::vector<std::shared_ptr<BookmarksBooksViewController>> BookmarksBooksViewController::arrayBookmarksViewControllerStack(
    const std::optional<std::string>& bookPath, BookmarksViewDelegate* delegate, bool showToolbar, bool showSegment) {
    BookmarksData& data = BookmarksData::getDefaultBookmarksData();
    std::vector<std::shared_ptr<BookmarksBooksViewController>> stack;
    stack.push_back(std::make_shared<BookmarksBooksViewController>(delegate, data.rootNode(), showToolbar, showSegment));
    const Ptr book = bookPath ? data.getBookmarkNodeOfBook(*bookPath) : nullptr;
    if (!book) return stack;
    Ptr node = data.rootNode();
    for (int index : book->getNodePath()) {
        if (index < 0 || std::size_t(index) >= node->nodeChildren().size()) break;
        node = node->nodeChildren()[std::size_t(index)];
        stack.push_back(std::make_shared<BookmarksBooksViewController>(delegate, node, showToolbar, showSegment));
    }
    return stack;
}

// Order is by kind first. Pages then sort by page number, and all other kinds by case-insensitive
// name, with a missing name treated as empty. For example, folder "b" comes before book "A", and
// page 3 comes before page 7.
bool BookmarksBooksViewController::compareBookmarkListNodes(const BookmarkNode& a, const BookmarkNode& b) {
    const int ra = rankOfType(a.nodeType()), rb = rankOfType(b.nodeType());
    if (ra != rb) return ra < rb;
    if (a.nodeType() == BookmarkNode::BookmarkNodeTypePage) return a.page() < b.page();
    return fnd::caseInsensitiveCompare(a.name().value_or(""), b.name().value_or("")) < 0;
}

void BookmarksBooksViewController::presentFromController(ui::ViewController& controller) {
    // `shared_from_this` needs this list to be owned by a shared pointer already.
    auto self = std::static_pointer_cast<BookmarksBooksViewController>(shared_from_this());
    auto navigation = std::make_shared<ui::NavigationController>(self);
    if (isTablet()) navigation->setModalPresentationStyle(ui::ModalPresentationStyle::FormSheet);
    controller.presentModalViewController(navigation, true);
}

std::shared_ptr<BookmarksBooksViewController> BookmarksBooksViewController::makeList(const Ptr& node) const {
    auto list = std::make_shared<BookmarksBooksViewController>(delegate_, node, showToolbar_, showSegment_);
    // Forcing the view runs `loadView`, which sets the popover content size before the list is
    // pushed.
    list->view();  // sizes it for a popover
    return list;
}

// ---- the view ----

void BookmarksBooksViewController::loadView() {
    ui::TableViewController::loadView();
    // The size the popover takes on a tablet.
    if (isTablet()) viewIfLoaded()->setFrame(gfx::Rect(0, 0, kWidth, kHeight));
    setContentSizeForViewInPopover(viewIfLoaded()->bounds().size);
}

void BookmarksBooksViewController::viewDidLoad() {
    ui::TableViewController::viewDidLoad();
    tableView().setAllowsSelectionDuringEditing(true);
    // The root list uses the localised "Bookmarks" title, and other lists use their node's name.
    setTitle(bookmarkNode_ == data_->rootNode() ? fnd::L("Bookmarks") : bookmarkNode_->name().value_or(""));
    initNaviBar();
    initToolbar();
    // The buttons exist before `updateBookmarks` runs, so `resetSelections` can update their
    // state.
    updateBookmarks();
}

void BookmarksBooksViewController::viewDidUnload() {
    // Row data and toolbar controls are dropped here. `viewDidLoad` builds them again.
    nodes_.clear();
    sortedNodes_.clear();
    segment_.reset();
    buttonSegment_.reset();
    buttonNewFolder_.reset();
    buttonNewBookmark_.reset();
    buttonClose_.reset();
    ui::TableViewController::viewDidUnload();
}

void BookmarksBooksViewController::viewWillAppear(bool animated) {
    ui::TableViewController::viewWillAppear(animated);
    setNaviBar();
    setToolbar();
    // Children are read again on each appearance, so changes made on pushed screens show when the
    // user comes back.
    refresh();
}

bool BookmarksBooksViewController::shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) {
    return isOrientationAllowed(static_cast<InterfaceOrientation>(orientation));
}

std::shared_ptr<ui::BarButtonItem> BookmarksBooksViewController::makeButton(const std::string& title,
                                                                           void (BookmarksBooksViewController::*op)()) {
    // The button holds only a weak reference. The member function runs only if the list is still
    // alive.
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    return ui::BarButtonItem::withTitle(title, ui::BarButtonItemStyle::Bordered, [weak, op](ui::BarButtonItem&) {
        if (auto self = weak.lock()) (static_cast<BookmarksBooksViewController&>(*self).*op)();
    });
}

void BookmarksBooksViewController::initNaviBar() {
    navigationItem().setRightBarButtonItem(editButtonItem());
    // The close button exists only on a phone. On a tablet `buttonClose_` stays null.
    if (!isTablet()) buttonClose_ = makeButton(fnd::L("Close"), &BookmarksBooksViewController::onClose);
}

void BookmarksBooksViewController::setNaviBar() {
    ui::NavigationController* navigation = navigationController();
    // On a phone the close button is enabled only when this list is the bottom of the navigation
    // stack. On a tablet the flag keeps its previous value.
    if (!isTablet())
        enabledCloseButton_ = navigation && !navigation->viewControllers().empty() &&
                              navigation->viewControllers().front().get() == this;
    if (!isEditing()) {
        if (enabledCloseButton_)
            navigationItem().setLeftBarButtonItem(buttonClose_);
        else
            navigationItem().setHidesBackButton(false);
    } else {
        navigationItem().setLeftBarButtonItem(nullptr);
        if (!enabledCloseButton_) navigationItem().setHidesBackButton(true);
    }
    if (navigation) {
        navigation->setNavigationBarHidden(false, true);
        ThemeManager::setNavigationBarTheme(&navigation->navigationBar(), isTablet());
    }
}

std::vector<std::shared_ptr<ui::BarButtonItem>> BookmarksBooksViewController::normalToolbarItems() const {
    if (segment_)
        return {ui::BarButtonItem::fixedSpace(kAddButtonWidth + 8), ui::BarButtonItem::flexibleSpace(), buttonSegment_,
                ui::BarButtonItem::flexibleSpace(), buttonNewBookmark_};
    return {ui::BarButtonItem::flexibleSpace(), buttonNewBookmark_};
}

void BookmarksBooksViewController::initToolbar() {
    if (showSegment_) {
        // The segment starts on "Bookmarks", index 1.
        segment_ = std::make_shared<ui::SegmentedControl>(std::vector<ui::SegmentItem>{fnd::L("TOC"), fnd::L("Bookmarks")});
        segment_->setSegmentedControlStyle(ui::SegmentedControlStyle::Bar);
        segment_->setSelectedSegmentIndex(1);
        segment_->addTarget(
            this, [this](ui::Control&, ui::Event*) { onSelectListType(); }, ui::kControlEventValueChanged);
        buttonSegment_ = ui::BarButtonItem::withCustomView(segment_);
    }
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    buttonNewBookmark_ =
        ui::BarButtonItem::withImage(loadImageNamed(kAddButtonImage), ui::BarButtonItemStyle::Plain, [weak](ui::BarButtonItem&) {
            if (auto self = weak.lock()) static_cast<BookmarksBooksViewController&>(*self).onNewBookmark();
        });
    buttonNewBookmark_->setWidth(kAddButtonWidth);
    setToolbarItems(normalToolbarItems(), false);
    setToolbar();
}

void BookmarksBooksViewController::setToolbar() {
    ui::NavigationController* navigation = navigationController();
    if (!navigation) return;
    // The toolbar shows while editing, or whenever the list was made with `showToolbar`.
    navigation->setToolbarHidden(!(isEditing() || showToolbar_), false);
    ThemeManager::setToolbarTheme(&navigation->toolbar(), isTablet());
    // The segment is tinted to the theme only on a phone.
    if (!isTablet() && segment_)
        if (auto theme = ThemeManager::getCurrentTheme()) segment_->setTintColor(theme->toolbarTintColor());
}

// ---- content ----

void BookmarksBooksViewController::updateBookmarks() {
    // `nodes_` keeps tree order. The stable sort keeps tree order among rows that compare equal.
    nodes_ = bookmarkNode_->nodeChildren();
    sortedNodes_ = nodes_;
    std::stable_sort(sortedNodes_.begin(), sortedNodes_.end(),
                     [](const Ptr& a, const Ptr& b) { return compareBookmarkListNodes(*a, *b); });
    // Row positions may have changed, so every check mark is cleared.
    resetSelections();
}

void BookmarksBooksViewController::refresh() {
    // The add button needs an offered node from the delegate, and no offer leaves it disabled. A
    // web offer is allowed in any list except a book. A page offer is allowed outside a book, or
    // in a book whose path equals the offer's path.
    if (buttonNewBookmark_) {
        bool enabled = false;
        const bool inBook = isType(bookmarkNode_, BookmarkNode::BookmarkNodeTypeBook);
        if (const Ptr offer = delegate_ ? delegate_->bookmarksBookmarkNode() : nullptr) {
            if (isType(offer, BookmarkNode::BookmarkNodeTypeWeb)) {
                enabled = !inBook;
            } else if (isType(offer, BookmarkNode::BookmarkNodeTypePage)) {
                enabled = !inBook || (offer->path() && bookmarkNode_->path() && *offer->path() == *bookmarkNode_->path());
            }
        }
        buttonNewBookmark_->setEnabled(enabled);
    }
    // New folders can be made only inside a folder list.
    if (buttonNewFolder_) buttonNewFolder_->setEnabled(isType(bookmarkNode_, BookmarkNode::BookmarkNodeTypeFolder));
    updateBookmarks();
    if (isViewLoaded()) tableView().reloadData();
}

void BookmarksBooksViewController::resetSelections() {
    // `selects_` is resized to the row count with every row unchecked, which keeps it as long as
    // `sortedNodes_`.
    selects_.assign(sortedNodes_.size(), false);
    if (isViewLoaded())
        for (const auto& cell : tableView().visibleCells())
            if (auto selectable = std::dynamic_pointer_cast<SelectableTableViewCell>(cell)) selectable->setCheckmark(false);
    countSelected_ = 0;
    updateButtonStates();
}

void BookmarksBooksViewController::updateButtonStates() {
    const bool any = countSelected_ >= 1;
    if (buttonMove_) {
        buttonMove_->setEnabled(any);
        // The count is shown in the title, for example "Move (3)".
        buttonMove_->setTitle(fnd::format(fnd::LF("Move (%d)").c_str(), countSelected_));
    }
    if (buttonDelete_) {
        buttonDelete_->setEnabled(any);
        buttonDelete_->setTitle(fnd::format(fnd::LF("Delete (%d)").c_str(), countSelected_));
    }
}

void BookmarksBooksViewController::selectAll(bool select) {
    selects_.assign(sortedNodes_.size(), select);
    if (isViewLoaded())
        for (const auto& cell : tableView().visibleCells())
            if (auto selectable = std::dynamic_pointer_cast<SelectableTableViewCell>(cell)) selectable->setCheckmark(select);
    // Selecting all counts every sorted row, and deselecting resets the count to 0.
    countSelected_ = select ? int(sortedNodes_.size()) : 0;
    updateButtonStates();
}

void BookmarksBooksViewController::selectBookmarkNodeAtIndex(int index) {
    // The index is in tree order (the node's children), not in sorted row order.
    const auto& children = bookmarkNode_->nodeChildren();
    if (index < 0 || std::size_t(index) >= children.size()) return;
    if (ui::NavigationController* navigation = navigationController())
        navigation->pushViewController(makeList(children[std::size_t(index)]), false);
}

Ptr BookmarksBooksViewController::nodeAtRow(int row) const {
    // An out-of-range row gives null. That includes row 0 of an empty list, which holds the
    // placeholder.
    if (row < 0 || std::size_t(row) >= sortedNodes_.size()) return nullptr;
    return sortedNodes_[std::size_t(row)];
}

bool BookmarksBooksViewController::bookmarkExists(const std::string& name) const {
    // Only direct children of this list are checked, by exact, case-sensitive match. Nameless
    // children never match.
    for (const Ptr& child : bookmarkNode_->nodeChildren())
        if (child->name() && *child->name() == name) return true;
    return false;
}

bool BookmarksBooksViewController::saveBookmarks() {
    // On failure the error is logged and the user is alerted, and false is returned.
    if (data_->save()) return true;
    fnd::logLine("Bookmarks: the change could not be written; the bookmark files are unchanged");
    showAlert(fnd::L("Error"), fnd::L("The bookmarks could not be saved."));
    return false;
}

// ---- edit mode ----

void BookmarksBooksViewController::setEditing(bool editing, bool animated) {
    ui::NavigationController* navigation = navigationController();
    if (editing) {
        navigationItem().setLeftBarButtonItem(nullptr, animated);
        if (!enabledCloseButton_) navigationItem().setHidesBackButton(true, animated);
        // The edit buttons are made again each time edit mode is entered.
        buttonNewFolder_ = makeButton(fnd::L("New Folder"), &BookmarksBooksViewController::onNewFolder);
        buttonMove_ = makeButton(fnd::L("Move"), &BookmarksBooksViewController::onMove);
        buttonDelete_ = makeButton(fnd::L("Delete"), &BookmarksBooksViewController::onDelete);
        setToolbarItems({buttonNewFolder_, ui::BarButtonItem::flexibleSpace(), buttonMove_, buttonDelete_},
                        showToolbar_ && animated);
        buttonNewFolder_->setEnabled(isType(bookmarkNode_, BookmarkNode::BookmarkNodeTypeFolder));
        if (navigation) navigation->setToolbarHidden(false, animated);
    } else {
        if (enabledCloseButton_)
            navigationItem().setLeftBarButtonItem(buttonClose_, animated);
        else
            navigationItem().setHidesBackButton(false, animated);
        // When the toolbar is hidden outside edit mode, its normal items are not restored.
        if (showToolbar_) setToolbarItems(normalToolbarItems(), animated);
        if (navigation) navigation->setToolbarHidden(!showToolbar_, animated);
    }
    // Check marks are cleared both on entering and on leaving edit mode.
    resetSelections();
    ui::TableViewController::setEditing(editing, animated);
}

// ---- table ----

int BookmarksBooksViewController::numberOfRowsInSection(ui::TableView&, int) {
    // After the last row is deleted, the row count must match the deletions. For example, 3 rows
    // minus 3 deleted must give 0, not the 1 placeholder row an empty list would otherwise report.
    if (inDeletingLastItem_) return 0;
    // An empty list shows one placeholder row.
    return sortedNodes_.empty() ? 1 : int(sortedNodes_.size());
}

std::optional<double> BookmarksBooksViewController::heightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) {
    return kRowHeight;
}

bool BookmarksBooksViewController::canEditRowAtIndexPath(ui::TableView&, const ui::IndexPath&) {
    // The placeholder row cannot be edited.
    return !sortedNodes_.empty();
}

ui::TableViewCellEditingStyle BookmarksBooksViewController::editingStyleForRowAtIndexPath(ui::TableView&,
                                                                                         const ui::IndexPath&) {
    // No delete or insert control is shown. Rows are chosen by check mark instead.
    return ui::TableViewCellEditingStyle::None;
}

std::shared_ptr<ui::TableViewCell> BookmarksBooksViewController::createEmptyCell() {
    auto cell = std::make_shared<SelectableTableViewCell>(ui::TableViewCellStyle::Value1);
    // This cell is built fresh each time, not taken from the reuse queue.
    cell->textLabel().setText(fnd::L("No Bookmarks"));
    cell->textLabel().setTextColor(gfx::Color::white(2.0 / 3.0));
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    return cell;
}

namespace {

// A cell of the row's kind: from the reuse queue, else from its interface file through the
// owner's outlet, which is cleared.
template <typename Cell>
std::shared_ptr<Cell> dequeueOrLoad(ui::TableView& tableView, BookmarksBooksViewController& owner,
                                    std::shared_ptr<Cell>& outlet) {
    // A reused cell comes first. Otherwise loading the interface runs the registered builder,
    // which fills the outlet. The outlet is then emptied so the next load starts from null. A
    // plain new cell is the fallback.
    auto cell = std::dynamic_pointer_cast<Cell>(tableView.dequeueReusableCellWithIdentifier(Cell::kReuseIdentifier));
    if (cell) return cell;
    ui::Interface::load(Cell::kReuseIdentifier, owner);
    cell = std::move(outlet);
    outlet.reset();
    return cell ? cell : std::make_shared<Cell>();
}

// This sets one shadow style for book and page covers. Only the offset differs between them.
void setUpCover(CoverImageView& cover, int type, gfx::Size offset) {
    cover.releaseImage();
    cover.setCoverImageType(type);
    cover.setShadowSize(2.0);
    cover.setShadowOffset(offset);
    cover.setShadowAlpha(0.5);
}

}  // namespace

std::shared_ptr<ui::TableViewCell> BookmarksBooksViewController::cellForRowAtIndexPath(ui::TableView& tableView,
                                                                                      const ui::IndexPath& indexPath) {
    const Ptr node = nodeAtRow(indexPath.row);
    // A row with no node shows the "No Bookmarks" cell.
    if (!node) return createEmptyCell();
    std::shared_ptr<SelectableTableViewCell> result;
    switch (node->nodeType()) {
        case BookmarkNode::BookmarkNodeTypeBook: {
            auto cell = dequeueOrLoad(tableView, *this, tmpBookCell_);
            cell->setTitle(node->name().value_or(""));
            cell->pathLabel()->setText(node->path().value_or(""));
            // Book covers use offset (2, 3) and page images (2.5, 3.5), both with shadow size 2
            // and alpha 0.5.
            setUpCover(*cell->coverImage(), CoverImageView::kTypeBook, {2.0, 3.0});
            if (auto path = imageBookOf(*node)) cell->coverImage()->loadImageWithPath(*path, node->page());
            result = cell;
            break;
        }
        case BookmarkNode::BookmarkNodeTypePage: {
            auto cell = dequeueOrLoad(tableView, *this, tmpPageCell_);
            cell->setTitle(node->name().value_or(""));
            setUpCover(*cell->iconImage(), CoverImageView::kTypePlain, {2.5, 3.5});
            if (auto path = imageBookOf(*node)) cell->iconImage()->loadImageWithPath(*path, node->page());
            cell->setPage(node->page());
            cell->pathLabel()->setText(node->path().value_or(""));
            result = cell;
            break;
        }
        case BookmarkNode::BookmarkNodeTypeWeb: {
            auto cell = dequeueOrLoad(tableView, *this, tmpWebCell_);
            cell->setTitle(node->name().value_or(""));
            cell->iconImage()->releaseImage();
            cell->iconImage()->setCoverImageType(CoverImageView::kTypeNoShadow);
            cell->setURL(node->URL().value_or(""));
            result = cell;
            break;
        }
        // Folders, tags and any other kind all get the folder row and picture.
        default: {
            auto cell = dequeueOrLoad(tableView, *this, tmpFolderCell_);
            cell->setTitle(node->name().value_or(""));
            cell->coverImage()->setCoverImageType(CoverImageView::kTypeNoShadow);
            cell->coverImage()->setImage(loadImageNamed("folder.png"));
            result = cell;
            break;
        }
    }
    // Checked state follows the row, not the cell it happens to get.
    result->setCheckmark(std::size_t(indexPath.row) < selects_.size() && selects_[std::size_t(indexPath.row)]);
    return result;
}

void BookmarksBooksViewController::didSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) {
    // The highlight is removed at once, because a tap either toggles a mark or navigates away.
    tableView.deselectRowAtIndexPath(indexPath, true);
    const Ptr node = nodeAtRow(indexPath.row);
    if (!node) return;
    if (isEditing()) {
        auto cell = std::dynamic_pointer_cast<SelectableTableViewCell>(tableView.cellForRowAtIndexPath(indexPath));
        // A row with a node is inside `sortedNodes_`, and `selects_` has the same size, so this
        // index is in range.
        const bool checked = !selects_[std::size_t(indexPath.row)];
        if (cell) cell->setCheckmark(checked);
        selects_[std::size_t(indexPath.row)] = checked;
        // The count moves by one for each toggle, and the button titles follow it.
        countSelected_ += checked ? 1 : -1;
        updateButtonStates();
        return;
    }
    // Web bookmarks go to the delegate and pages go through `onSelectPage`. Any other kind pushes
    // a list for that node.
    switch (node->nodeType()) {
        case BookmarkNode::BookmarkNodeTypeWeb:
            if (delegate_) delegate_->bookmarksViewControllerOnSelectContent(*this, *node);
            break;
        case BookmarkNode::BookmarkNodeTypePage: onSelectPage(*node); break;
        default:
            if (ui::NavigationController* navigation = navigationController())
                navigation->pushViewController(makeList(node), true);
            break;
    }
}

void BookmarksBooksViewController::onSelectPage(const BookmarkNode& node) {
    if (!delegate_) return;
    // If the stored path gives no normalised library path, nothing happens.
    auto path = normalizedStoredBookPath(node.path().value_or(""));
    if (!path) {
        fnd::logLine("Bookmarks: a page bookmark outside the library was chosen; ignored");
        return;
    }
    // A copy carries the normalised path, so the tree's own node is left unchanged.
    auto chosen = std::make_shared<BookmarkNode>();
    chosen->setBookmarkNode(node);
    chosen->setPath(*path);
    delegate_->bookmarksViewControllerOnSelectContent(*this, *chosen);
}

void BookmarksBooksViewController::accessoryButtonTappedForRowWithIndexPath(ui::TableView&,
                                                                           const ui::IndexPath& indexPath) {
    const Ptr node = nodeAtRow(indexPath.row);
    if (!node) return;
    // A non-null `editingBookmarkNode_` makes the save callback rename this node instead of adding
    // a new one.
    editingBookmarkNode_ = node;
    pushEditor(node);
}

void BookmarksBooksViewController::pushEditor(const Ptr& node) {
    auto editor = std::make_shared<AddBookmarkViewController>(node, this);
    // Forcing the editor's view gives it real bounds before the size is read.
    editor->setContentSizeForViewInPopover(editor->view()->bounds().size);
    if (ui::NavigationController* navigation = navigationController()) navigation->pushViewController(editor, true);
}

// ---- actions ----

void BookmarksBooksViewController::onClose() { dismissModalViewController(true); }

void BookmarksBooksViewController::onNewBookmark() {
    // A rename left by the back button must not take the new bookmark's fields.
    editingBookmarkNode_.reset();
    // With no delegate or no offer, the editor gets a null node.
    pushEditor(delegate_ ? delegate_->bookmarksBookmarkNode() : nullptr);
}

bool BookmarksBooksViewController::addBookmarkViewValidateName(AddBookmarkViewController&, const std::string& name) {
    // A name is valid only when no direct child of this list already has it.
    return !bookmarkExists(name);
}

void BookmarksBooksViewController::addBookmarkViewOnSave(AddBookmarkViewController&, const Ptr& node) {
    {
        AutosavePaused paused(*data_);
        // When renaming, the edited fields are copied into the existing node, and a null result
        // changes nothing. A new web bookmark is added to this list. A new page is added next to
        // its book node, which is looked up across the data by path. If none is found, a book node
        // titled from the path is added to this list first and the page is placed under it.
        if (editingBookmarkNode_) {
            if (node) editingBookmarkNode_->setBookmarkNode(*node);
        } else if (isType(node, BookmarkNode::BookmarkNodeTypeWeb)) {
            data_->addBookmark(node, bookmarkNode_);
        } else if (isType(node, BookmarkNode::BookmarkNodeTypePage)) {
            const std::string path = node->path().value_or("");
            if (data_->getBookmarkNodeOfBook(path)) {
                data_->addBookmark(node, bookmarkNode_);
            } else {
                const Ptr book = data_->addBookmark(BookmarkNode::initBook(titleOfStoredPath(path), path), bookmarkNode_);
                data_->addBookmark(node, book);
            }
        }
    }
    // The rename mark is cleared before the editor is popped. The single save comes after the
    // pause ends.
    editingBookmarkNode_.reset();
    if (ui::NavigationController* navigation = navigationController()) navigation->popViewController(true);
    saveBookmarks();
}

void BookmarksBooksViewController::addBookmarkViewOnCancel(AddBookmarkViewController&) {
    editingBookmarkNode_.reset();
    if (ui::NavigationController* navigation = navigationController()) navigation->popViewController(true);
}

void BookmarksBooksViewController::onNewFolder() {
    // Presented rather than pushed: the text screen closes itself as a presented screen.
    auto screen = std::make_shared<TextFieldViewController>(this, fnd::L("New Folder"), fnd::L("Folder Name"), std::nullopt);
    screen->presentFromController(*this);
}

void BookmarksBooksViewController::textFieldViewControllerOnEnter(TextFieldViewController& controller,
                                                                 const std::string& text) {
    // A strong reference keeps the text screen alive while it dismisses itself.
    auto keep = controller.shared_from_this();
    controller.dismissModalViewController(true);
    // Empty text adds nothing. A duplicate name only raises an alert.
    if (text.empty()) return;
    if (bookmarkExists(text)) {
        showAlert(std::string(), fnd::L("The name you entered is already exists."));
        return;
    }
    {
        AutosavePaused paused(*data_);
        data_->addFolder(text, std::nullopt, bookmarkNode_);
    }
    saveBookmarks();
    // A refresh after saving shows the new folder.
    refresh();
}

void BookmarksBooksViewController::onMove() {
    // The selector marks this list's node as the place the move starts from.
    auto selector = std::make_shared<BookmarkFolderSelectorViewController>(*data_, bookmarkNode_, this);
    if (ui::NavigationController* navigation = navigationController()) navigation->pushViewController(selector, true);
}

// The caller must have called `beginUpdates` first. Rows are sorted positions from before the
// change. Children are read again before `endUpdates`, so the new row count equals the old one
// minus the removed rows.
void BookmarksBooksViewController::endRemovalBatch(const std::vector<int>& rows) {
    std::vector<ui::IndexPath> paths;
    for (int row : rows) paths.push_back(ui::IndexPath{0, row});
    ui::TableView& table = tableView();
    if (!paths.empty()) table.deleteRowsAtIndexPaths(paths, ui::TableViewRowAnimation::Right);
    updateBookmarks();
    if (sortedNodes_.empty()) {
        inDeletingLastItem_ = true;
        table.endUpdates();
        inDeletingLastItem_ = false;
    } else {
        table.endUpdates();
    }
}

void BookmarksBooksViewController::bookmarkFolderSelectorOnSelect(BookmarkFolderSelectorViewController& selector,
                                                                  const Ptr& target) {
    // A strong reference keeps the selector alive until it has been popped.
    auto keep = selector.shared_from_this();
    tableView().beginUpdates();
    std::vector<int> moved;
    std::vector<std::string> notMoved;
    {
        AutosavePaused paused(*data_);
        // A null target, from a row past the end, moves nothing. The batch is still closed and the
        // selector popped.
        if (target) {
            for (std::size_t row = 0; row < sortedNodes_.size() && row < selects_.size(); ++row) {
                if (!selects_[row]) continue;
                const Ptr& node = sortedNodes_[row];
                // A node that cannot move, or whose move fails, is recorded by name and reported
                // in one alert.
                if (data_->canBookmarkMove(node, target) && data_->moveBookmark(node, target))
                    moved.push_back(int(row));
                else
                    notMoved.push_back(node->name().value_or(""));
            }
        }
    }
    endRemovalBatch(moved);
    if (!notMoved.empty())
        showAlert(fnd::L("Error"), fnd::format(fnd::LF("These bookmarks were not moved: %@").c_str(), joined(notMoved).c_str()));
    if (ui::NavigationController* navigation = navigationController()) navigation->popViewController(true);
    // Data is saved only when at least one node moved.
    if (!moved.empty()) saveBookmarks();
}

void BookmarksBooksViewController::onDelete() {
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    // The confirm action holds a weak reference, so a list closed before confirming deletes
    // nothing.
    showConfirmAlert(fnd::L("Delete selected bookmarks"), fnd::L("Are you sure you want to delete the bookmarks?"),
                     fnd::L("Delete"),
                     [weak] {
                         if (auto self = weak.lock()) static_cast<BookmarksBooksViewController&>(*self).deleteSelectedFiles();
                     },
                     {});
}

void BookmarksBooksViewController::deleteSelectedFiles() {
    tableView().beginUpdates();
    std::vector<int> removed;
    {
        AutosavePaused paused(*data_);
        for (std::size_t row = 0; row < sortedNodes_.size() && row < selects_.size(); ++row) {
            if (!selects_[row]) continue;
            const Ptr& node = sortedNodes_[row];
            // Nodes that cannot be removed stay, and they get no alert.
            if (data_->canBookmarkRemove(node) && data_->removeBookmark(node)) removed.push_back(int(row));
        }
    }
    endRemovalBatch(removed);
    if (!removed.empty()) saveBookmarks();
}

void BookmarksBooksViewController::onSelectListType() {
    if (!segment_) return;
    // Switching to the TOC needs a maker, an offered node whose path gives a documents path, a
    // navigation controller, and a non-null screen from the maker. On a phone the bottom list
    // stays under the TOC. Without all of these, the preference is stored as 0 and the list stays.
    if (segment_->selectedSegmentIndex() == 0) {
        const Ptr offer = delegate_ ? delegate_->bookmarksBookmarkNode() : nullptr;
        const auto path = offer ? documentsPathOfStoredBook(offer->path().value_or("")) : std::nullopt;
        ui::NavigationController* navigation = navigationController();
        if (tocMaker() && path && navigation) {
            if (auto toc = tocMaker()(*path, delegate_)) {
                std::vector<std::shared_ptr<ui::ViewController>> stack;
                if (!isTablet() && !navigation->viewControllers().empty())
                    stack.push_back(navigation->viewControllers().front());
                stack.push_back(toc);
                Preferences::setInteger(kListTypeKey, 0);
                navigation->setViewControllers(std::move(stack), false);
                return;
            }
        }
    }
    // Index 1 stores 1, and any other index stores 0.
    Preferences::setInteger(kListTypeKey, segment_->selectedSegmentIndex() == 1 ? 1 : 0);
}

// ---- containers ----

namespace {

std::shared_ptr<ui::NavigationController> makeBookmarksNavigation(BookmarksViewDelegate* delegate,
                                                                  const std::optional<std::string>& selectBook,
                                                                  bool showToolbar, bool showSegment) {
    auto stack = BookmarksBooksViewController::arrayBookmarksViewControllerStack(selectBook, delegate, showToolbar,
                                                                                 showSegment);
    auto navigation = std::make_shared<ui::NavigationController>();
    std::vector<std::shared_ptr<ui::ViewController>> controllers(stack.begin(), stack.end());
    // Loading each view sets its popover size. The navigation takes its size from the deepest
    // list.
    for (const auto& list : stack) list->view();
    navigation->setViewControllers(std::move(controllers), false);
    navigation->setToolbarHidden(false, false);
    navigation->setContentSizeForViewInPopover(stack.back()->contentSizeForViewInPopover());
    return navigation;
}

}  // namespace

// The navigation is built once and passed to the private constructor, which hands the same object
// to the base class and to `navigation_`.
BookmarksBooksPopoverController::BookmarksBooksPopoverController(BookmarksViewDelegate* delegate,
                                                                 const std::optional<std::string>& selectBook,
                                                                 bool showToolbar, bool showSegment)
    : BookmarksBooksPopoverController(makeBookmarksNavigation(delegate, selectBook, showToolbar, showSegment), 0) {}

BookmarksBooksPopoverController::BookmarksBooksPopoverController(std::shared_ptr<ui::NavigationController> navigation, int)
    : ui::PopoverController(navigation), navigation_(std::move(navigation)) {}

BookmarksNavigationController::BookmarksNavigationController(BookmarksViewDelegate* delegate,
                                                             const std::optional<std::string>& selectBook,
                                                             bool showSegment) {
    // Lists shown in this navigation controller always have the toolbar shown.
    auto stack = BookmarksBooksViewController::arrayBookmarksViewControllerStack(selectBook, delegate, true, showSegment);
    std::vector<std::shared_ptr<ui::ViewController>> controllers(stack.begin(), stack.end());
    setViewControllers(std::move(controllers), false);
}

}  // namespace korvane
