#pragma once
#include <memory>
#include <optional>
#include <vector>

#include "ui/TableView.h"
#include "ui/ViewController.h"

namespace korvane {

class BookmarkNode;
class BookmarkFolderSelectorDelegate;
class BookmarksData;

// The target picker of a bookmark move: one row for the tree's root and for every folder and
// book below it (depth first, indented by depth), with a check mark on the list the move
// starts from. Pages, web bookmarks and anything below a tag never show. It is pushed onto the
// caller's navigation stack and has no cancel button of its own: the back button leaves it
// without a choice; a choice goes to the delegate, which closes it. Main thread only.
class BookmarkFolderSelectorViewController : public ui::ViewController,
                                             public ui::TableViewDataSource,
                                             public ui::TableViewDelegate {
public:
    static constexpr double kWidth = 400;
    static constexpr double kHeight = 580;
    static constexpr double kRowHeight = 44;

    // The tree must outlive the selector; the delegate is not owned.
    BookmarkFolderSelectorViewController(BookmarksData& bookmarksData, std::shared_ptr<BookmarkNode> currentBookmarkNode,
                                         BookmarkFolderSelectorDelegate* delegate);
    ~BookmarkFolderSelectorViewController() override;

    BookmarkFolderSelectorDelegate* delegate() const { return delegate_; }
    void setDelegate(BookmarkFolderSelectorDelegate* d) { delegate_ = d; }
    BookmarksData& bookmarksData() const { return *bookmarksData_; }
    const std::shared_ptr<BookmarkNode>& currentBookmarkNode() const { return currentBookmarkNode_; }
    ui::TableView* tableView() const { return tableView_.get(); }
    const std::vector<std::shared_ptr<BookmarkNode>>& items() const { return items_; }

    // The rows again from the tree.
    void initItems();

    void loadView() override;
    void viewDidLoad() override;
    void viewDidUnload() override;
    void viewWillAppear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) override;

    int numberOfRowsInSection(ui::TableView& tableView, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& tableView,
                                                             const ui::IndexPath& indexPath) override;
    std::optional<double> heightForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

private:
    void traverseNodeTree(const std::shared_ptr<BookmarkNode>& node);
    std::shared_ptr<BookmarkNode> nodeAt(int row) const;

    BookmarkFolderSelectorDelegate* delegate_ = nullptr;
    BookmarksData* bookmarksData_;
    std::shared_ptr<BookmarkNode> currentBookmarkNode_;
    std::shared_ptr<ui::TableView> tableView_;
    std::vector<std::shared_ptr<BookmarkNode>> items_;
};

}  // namespace korvane
