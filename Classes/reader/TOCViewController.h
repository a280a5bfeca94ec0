#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fnd/Value.h"
#include "ui/TableView.h"
#include "ui/ViewController.h"

namespace ui {
class BarButtonItem;
class SegmentedControl;
}  // namespace ui

namespace korvane {

class TOCViewDelegate;

// The table of contents of a PDF book: its outline as an indented list of chapter titles with
// their page numbers (counted from 1). Choosing a row tells the delegate; the opener turns the
// page and closes the screen. A toolbar switch "TOC" / "Bookmarks" replaces this screen by the
// book's bookmark list in the same navigation stack and remembers the choice in
// `list_type_of_bookmarks`. The rows are built once, when the screen is made; a document that is
// no PDF, does not open or has no outline shows the one placeholder row "No Chapters".
// Made anew each time it opens. Main thread only.
class TOCViewController : public ui::ViewController, public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    static constexpr const char* kCellIdentifier = "TOCCell";
    static constexpr const char* kInterfaceName = "TOCViewController";
    static constexpr const char* kListTypeKey = "list_type_of_bookmarks";
    // Row entries.
    static constexpr const char* kTitle = "title";
    static constexpr const char* kPageNumber = "pagenumber";
    static constexpr const char* kIndent = "indent";

    // The bookmark list that "Bookmarks" switches to, made for this screen's delegate; until the
    // bookmark screens install one, the switch only stores the choice.
    using BookmarkListMaker = std::function<std::shared_ptr<ui::ViewController>(TOCViewDelegate* delegate)>;
    static void setBookmarkListMaker(BookmarkListMaker maker);

    // The rows of an outline tree (an item with its "Next" siblings and "First" children) from
    // the depth given, each item followed by its descendants. An empty item makes no row.
    static void convertTOCToArray(const fnd::Dictionary& outline, int indent, fnd::Array& array);

    TOCViewController(std::string path, TOCViewDelegate* delegate);
    ~TOCViewController() override;

    // Presents this screen in a new navigation controller, modally and animated; as a form
    // sheet on a tablet.
    void presentFromController(ui::ViewController& controller);

    void loadView() override;
    void viewDidLoad() override;
    void viewDidUnload() override;
    void viewWillAppear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) override;

    void initTableOfContents();
    void initNaviBar();
    void setNaviBar();
    void releaseNaviBar();
    void initToolbar();
    void setToolbar();
    void releaseToolbar();
    void onClose();
    void onSelectListType();

    // ---- table ----
    int numberOfRowsInSection(ui::TableView& tableView, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& tableView,
                                                             const ui::IndexPath& indexPath) override;
    std::optional<ui::IndexPath> willSelectRowAtIndexPath(ui::TableView& tableView,
                                                          const ui::IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    // The placeholder row of an empty list.
    std::shared_ptr<ui::TableViewCell> createEmptyCell();

    TOCViewDelegate* delegate() const { return delegate_; }
    void setDelegate(TOCViewDelegate* delegate) { delegate_ = delegate; }  // not owned
    const std::string& path() const { return path_; }
    // The outline tree, or nothing.
    const std::optional<fnd::Dictionary>& tableOfContents() const { return tableOfContents_; }
    const fnd::Array& tableOfContentsArray() const { return tableOfContentsArray_; }
    const std::shared_ptr<ui::TableView>& tableView() const { return tableView_; }
    void setTableView(std::shared_ptr<ui::TableView> tableView);
    const std::shared_ptr<ui::SegmentedControl>& segment() const { return segment_; }
    void setSegment(std::shared_ptr<ui::SegmentedControl> segment) { segment_ = std::move(segment); }
    const std::shared_ptr<ui::BarButtonItem>& buttonSegment() const { return buttonSegment_; }
    const std::shared_ptr<ui::BarButtonItem>& buttonClose() const { return buttonClose_; }

private:
    TOCViewDelegate* delegate_ = nullptr;
    std::string path_;
    std::optional<fnd::Dictionary> tableOfContents_;
    fnd::Array tableOfContentsArray_;
    std::shared_ptr<ui::TableView> tableView_;
    std::shared_ptr<ui::SegmentedControl> segment_;
    std::shared_ptr<ui::BarButtonItem> buttonSegment_;
    std::shared_ptr<ui::BarButtonItem> buttonClose_;
};

}  // namespace korvane
