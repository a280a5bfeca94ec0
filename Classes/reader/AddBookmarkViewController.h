#pragma once
#include <memory>
#include <optional>
#include <string>

#include "core/BookmarkNode.h"
#include "ui/TableView.h"
#include "ui/TextField.h"
#include "ui/ViewController.h"

namespace ui {
class BarButtonItem;
}

namespace korvane {

class AddBookmarkViewController;
class ContentInfo;

// Hears the outcome of the bookmark editor. Every operation is optional; the defaults do what a
// receiver without it means (nothing, and every name accepted). Not owned.
class AddBookmarkViewDelegate {
public:
    virtual ~AddBookmarkViewDelegate() = default;
    // Done with a valid name: a new node of the starting node's kind (null for a tag node). The
    // receiver decides where it goes in the bookmark tree.
    virtual void addBookmarkViewOnSave(AddBookmarkViewController& screen, const BookmarkNode::Ptr& node) {
        (void)screen, (void)node;
    }
    virtual void addBookmarkViewOnCancel(AddBookmarkViewController& screen) { (void)screen; }
    // Asked for a changed, non-empty name; false means the name is taken.
    virtual bool addBookmarkViewValidateName(AddBookmarkViewController& screen, const std::string& name) {
        (void)screen, (void)name;
        return true;
    }
};

// The small "Edit" table in which the user names a bookmark before it is added, or renames one:
// a book, a folder, a page of a book (with its page shown) or a web page (with its URL). It
// starts from a node that it never changes, checks the name, builds a new node of the same kind
// from the fields and hands it to its delegate; it never writes the bookmark tree itself. The
// presenter puts it in a navigation controller. Main thread only.
class AddBookmarkViewController : public ui::ViewController,
                                  public ui::TableViewDataSource,
                                  public ui::TableViewDelegate,
                                  public ui::TextFieldDelegate {
public:
    // Row layouts.
    enum Type : int { kTypeName = 0, kTypePage = 1, kTypeFolder = 2, kTypeWeb = 3 };

    AddBookmarkViewController(BookmarkNode::Ptr node, AddBookmarkViewDelegate* delegate);
    ~AddBookmarkViewController() override;

    // The row layout for a node type: book and tag 0, page 1, folder 2, web 3.
    static int typeForNodeType(int nodeType);

    void loadView() override;
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewDidUnload() override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) override;

    // Done: saves when the name field's text is a valid name.
    void onDone();
    // Builds the new node, closes the keyboard and tells the delegate.
    void onSave();
    void onCancel();
    void closeKeyboard();
    // Equal to the node's name: valid. Empty: an alert, invalid. Otherwise the delegate decides
    // (an alert when it says the name is taken).
    bool validateName(const std::string& name);
    // The node the fields describe now; null for a tag node.
    BookmarkNode::Ptr makeNode() const;

    const BookmarkNode::Ptr& bookmarkNode() const { return bookmarkNode_; }
    AddBookmarkViewDelegate* delegate() const { return delegate_; }
    void setDelegate(AddBookmarkViewDelegate* delegate) { delegate_ = delegate; }
    int type() const { return type_; }
    const std::shared_ptr<ui::TableView>& tableView() const { return tableView_; }
    const std::shared_ptr<ui::TextField>& nameTextField() const { return nameTextField_; }
    const std::shared_ptr<ui::TextField>& urlTextField() const { return urlTextField_; }
    const std::shared_ptr<ui::BarButtonItem>& buttonDone() const { return buttonDone_; }
    // Kept for the presenter; the screen does not read them.
    const std::shared_ptr<ContentInfo>& contentInfo() const { return contentInfo_; }
    void setContentInfo(std::shared_ptr<ContentInfo> content) { contentInfo_ = std::move(content); }
    int page() const { return page_; }
    void setPage(int page) { page_ = page; }

    // ---- table ----
    int numberOfSectionsInTableView(ui::TableView& tableView) override;
    int numberOfRowsInSection(ui::TableView& tableView, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& tableView,
                                                             const ui::IndexPath& indexPath) override;
    std::optional<std::string> titleForHeaderInSection(ui::TableView& tableView, int section) override;
    std::optional<double> heightForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

    // ---- text fields ----
    bool textFieldShouldReturn(ui::TextField& field) override;

private:
    BookmarkNode::Ptr bookmarkNode_;
    AddBookmarkViewDelegate* delegate_ = nullptr;
    int type_ = kTypeName;
    std::shared_ptr<ui::TableView> tableView_;
    std::shared_ptr<ui::TextField> nameTextField_;
    std::shared_ptr<ui::TextField> urlTextField_;
    std::shared_ptr<ui::BarButtonItem> buttonDone_;
    std::shared_ptr<ContentInfo> contentInfo_;
    int page_ = 0;
};

}  // namespace korvane
