#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dialogs/TextFieldViewController.h"
#include "reader/AddBookmarkViewController.h"
#include "shelf/BookmarkFolderSelectorDelegate.h"
#include "ui/BarButtonItem.h"
#include "ui/NavigationController.h"
#include "ui/PopoverController.h"
#include "ui/SegmentedControl.h"
#include "ui/TableViewController.h"

namespace korvane {

class BookmarkBookCell;
class BookmarkFolderCell;
class BookmarkNode;
class BookmarkPageCell;
class BookmarkWebCell;
class BookmarksData;
class BookmarksViewDelegate;

// One level of the bookmarks browser: the children of one node of the shared bookmark tree
// (folders, then tags, books, pages by page number and web bookmarks, each kind by name), on a
// navigation stack with one list per level. A folder or book row opens the next level; a page
// or web row goes back to the delegate, which closes the browser and opens it (the browser
// opens nothing itself). The edit button of a row renames it; edit mode checks rows for "Move"
// (through the folder selector) and "Delete", and makes folders; the add button bookmarks what
// the delegate offers.
//
// Every change is written at once, whole, to the bookmark files (a failed write leaves the
// files as they were and tells the user). The list is read from the tree each time it appears.
//
// Settings: the main screen's Bookmarks tab (root, no toolbar, no segment), the in-app browser
// (root, toolbar), the reader's menu (the book's level with the root and every folder above it
// on the stack, toolbar and the "TOC" / "Bookmarks" segment). Main thread only.
class BookmarksBooksViewController : public ui::TableViewController,
                                     public AddBookmarkViewDelegate,
                                     public TextFieldViewDelegate,
                                     public BookmarkFolderSelectorDelegate {
public:
    static constexpr double kRowHeight = 64;
    static constexpr double kWidth = 400, kHeight = 580;
    static constexpr double kAddButtonWidth = 40;
    static constexpr const char* kListTypeKey = "list_type_of_bookmarks";
    static constexpr const char* kAddButtonImage = "add_button.png";

    // Makes the reader's table of contents for a book (full path) reporting to the delegate;
    // installed by the reader. Without it the segment only stores the choice.
    using TOCScreenMaker =
        std::function<std::shared_ptr<ui::ViewController>(const std::string& path, BookmarksViewDelegate* delegate)>;
    static void setTOCScreenMaker(TOCScreenMaker maker);

    // The list of a node's children (the root's when null); the delegate is not owned.
    BookmarksBooksViewController(BookmarksViewDelegate* delegate, std::shared_ptr<BookmarkNode> bookmarkNode,
                                 bool showToolbar, bool showSegment);
    ~BookmarksBooksViewController() override;

    // The lists from the root down to the book's own level, following the book's node when the
    // tree has one (a book path relative to Documents); the root alone otherwise.
    static std::vector<std::shared_ptr<BookmarksBooksViewController>> arrayBookmarksViewControllerStack(
        const std::optional<std::string>& bookPath, BookmarksViewDelegate* delegate, bool showToolbar,
        bool showSegment);
    // Display order: folders, tags, books, pages, web bookmarks; pages by page number, the rest
    // by name ignoring case. True when a comes before b.
    static bool compareBookmarkListNodes(const BookmarkNode& a, const BookmarkNode& b);

    // In a new navigation controller, presented modally and animated (a form sheet on a tablet).
    void presentFromController(ui::ViewController& controller);

    // ---- state ----
    BookmarksViewDelegate* bookmarksViewDelegate() const { return delegate_; }
    void setBookmarksViewDelegate(BookmarksViewDelegate* d) { delegate_ = d; }
    const std::shared_ptr<BookmarkNode>& bookmarkNode() const { return bookmarkNode_; }
    const std::vector<std::shared_ptr<BookmarkNode>>& nodes() const { return nodes_; }
    const std::vector<std::shared_ptr<BookmarkNode>>& sortedNodes() const { return sortedNodes_; }
    const std::shared_ptr<BookmarkNode>& editingBookmarkNode() const { return editingBookmarkNode_; }
    const std::vector<bool>& selects() const { return selects_; }
    int countSelected() const { return countSelected_; }
    bool showToolbar() const { return showToolbar_; }
    bool showSegment() const { return showSegment_; }
    bool inDeletingLastItem() const { return inDeletingLastItem_; }
    bool enabledCloseButton() const { return enabledCloseButton_; }
    const std::shared_ptr<ui::SegmentedControl>& segment() const { return segment_; }
    const std::shared_ptr<ui::BarButtonItem>& buttonNewFolder() const { return buttonNewFolder_; }
    const std::shared_ptr<ui::BarButtonItem>& buttonNewBookmark() const { return buttonNewBookmark_; }
    const std::shared_ptr<ui::BarButtonItem>& buttonMove() const { return buttonMove_; }
    const std::shared_ptr<ui::BarButtonItem>& buttonDelete() const { return buttonDelete_; }
    const std::shared_ptr<ui::BarButtonItem>& buttonClose() const { return buttonClose_; }
    // Set by the cells' interface files while a cell is made.
    void setTmpFolderCell(std::shared_ptr<BookmarkFolderCell> c) { tmpFolderCell_ = std::move(c); }
    void setTmpBookCell(std::shared_ptr<BookmarkBookCell> c) { tmpBookCell_ = std::move(c); }
    void setTmpPageCell(std::shared_ptr<BookmarkPageCell> c) { tmpPageCell_ = std::move(c); }
    void setTmpWebCell(std::shared_ptr<BookmarkWebCell> c) { tmpWebCell_ = std::move(c); }

    // ---- content ----
    void updateBookmarks();
    void refresh();
    void resetSelections();
    void updateButtonStates();
    void selectAll(bool select);
    // Pushes the list of the child at that index of the node's children (tree order).
    void selectBookmarkNodeAtIndex(int index);

    // ---- actions ----
    void onClose();
    void onNewFolder();
    void onNewBookmark();
    void onMove();
    // Asks first; "Delete" removes the checked rows' bookmarks with everything below them.
    void onDelete();
    void deleteSelectedFiles();
    void onSelectListType();
    // Hands a page bookmark to the delegate, with its path normalised; one whose stored path
    // could lead outside Documents is not handed on (a console line says so).
    void onSelectPage(const BookmarkNode& node);
    bool bookmarkExists(const std::string& name) const;

    // ---- delegates ----
    void addBookmarkViewOnSave(AddBookmarkViewController& controller, const std::shared_ptr<BookmarkNode>& node) override;
    void addBookmarkViewOnCancel(AddBookmarkViewController& controller) override;
    bool addBookmarkViewValidateName(AddBookmarkViewController& controller, const std::string& name) override;
    void textFieldViewControllerOnEnter(TextFieldViewController& controller, const std::string& text) override;
    void bookmarkFolderSelectorOnSelect(BookmarkFolderSelectorViewController& selector,
                                        const std::shared_ptr<BookmarkNode>& node) override;

    // ---- view controller and table ----
    void loadView() override;
    void viewDidLoad() override;
    void viewDidUnload() override;
    void viewWillAppear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) override;
    void setEditing(bool editing, bool animated) override;
    int numberOfRowsInSection(ui::TableView& tableView, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& tableView,
                                                             const ui::IndexPath& indexPath) override;
    std::optional<double> heightForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    bool canEditRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    ui::TableViewCellEditingStyle editingStyleForRowAtIndexPath(ui::TableView& tableView,
                                                                const ui::IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    void accessoryButtonTappedForRowWithIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

private:
    void initNaviBar();
    void setNaviBar();
    void initToolbar();
    void setToolbar();
    std::vector<std::shared_ptr<ui::BarButtonItem>> normalToolbarItems() const;
    std::shared_ptr<ui::BarButtonItem> makeButton(const std::string& title, void (BookmarksBooksViewController::*op)());
    std::shared_ptr<BookmarkNode> nodeAtRow(int row) const;
    std::shared_ptr<BookmarksBooksViewController> makeList(const std::shared_ptr<BookmarkNode>& node) const;
    void pushEditor(const std::shared_ptr<BookmarkNode>& node);
    // Writes the tree; on failure the files stay as they were and the user is told.
    bool saveBookmarks();
    // Ends a batch of removed rows, with the emptied list showing no rows until its next reload.
    void endRemovalBatch(const std::vector<int>& rows);
    std::shared_ptr<ui::TableViewCell> createEmptyCell();

    BookmarksViewDelegate* delegate_ = nullptr;
    BookmarksData* data_;
    std::vector<std::shared_ptr<BookmarkNode>> nodes_, sortedNodes_;
    std::shared_ptr<BookmarkFolderCell> tmpFolderCell_;
    std::shared_ptr<BookmarkBookCell> tmpBookCell_;
    std::shared_ptr<BookmarkPageCell> tmpPageCell_;
    std::shared_ptr<BookmarkWebCell> tmpWebCell_;
    bool inDeletingLastItem_ = false;
    std::shared_ptr<BookmarkNode> bookmarkNode_;
    std::shared_ptr<BookmarkNode> editingBookmarkNode_;
    std::vector<bool> selects_;
    int countSelected_ = 0;
    bool showToolbar_ = false, showSegment_ = false;
    std::shared_ptr<ui::SegmentedControl> segment_;
    std::shared_ptr<ui::BarButtonItem> buttonSegment_, buttonNewFolder_, buttonNewBookmark_, buttonMove_,
        buttonDelete_, buttonClose_;
    bool enabledCloseButton_ = false;
};

// The bookmarks browser in a popover (tablet): the stack down to the book's level (the root
// alone without a book) in a navigation controller with its toolbar shown.
class BookmarksBooksPopoverController : public ui::PopoverController {
public:
    BookmarksBooksPopoverController(BookmarksViewDelegate* delegate, const std::optional<std::string>& selectBook,
                                    bool showToolbar, bool showSegment);
    static std::shared_ptr<BookmarksBooksPopoverController> make(BookmarksViewDelegate* delegate,
                                                                 const std::optional<std::string>& selectBook,
                                                                 bool showToolbar, bool showSegment) {
        return std::make_shared<BookmarksBooksPopoverController>(delegate, selectBook, showToolbar, showSegment);
    }
    ui::NavigationController& navigation() const { return *navigation_; }

private:
    BookmarksBooksPopoverController(std::shared_ptr<ui::NavigationController> navigation, int);
    std::shared_ptr<ui::NavigationController> navigation_;
};

// The bookmarks browser as the reader's menu opens it: the stack down to the book's level, with
// the toolbar.
class BookmarksNavigationController : public ui::NavigationController {
public:
    BookmarksNavigationController(BookmarksViewDelegate* delegate, const std::optional<std::string>& selectBook,
                                  bool showSegment);
};

}  // namespace korvane
