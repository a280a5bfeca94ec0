/*
 * Edits a bookmark node's name in a grouped table, and for a web bookmark its address too. The
 * node's type picks the layout: a page bookmark adds a second section showing its page from one, a
 * web bookmark adds a URL row, and other types show the name alone. Done checks the name, then
 * builds a new node from the fields and hands it to the delegate, which usually dismisses the
 * screen.
 */
#include "reader/AddBookmarkViewController.h"

#include "core/ContentInfo.h"
#include "core/DeviceUtils.h"
#include "dialogs/AlertUtils.h"
#include "dialogs/TableViewCellUtils.h"
#include "fnd/Date.h"
#include "fnd/Localization.h"
#include "fnd/Log.h"
#include "fnd/Strings.h"
#include "fnd/URL.h"
#include "settings/TextFieldUtils.h"
#include "ui/BarButtonItem.h"
#include "ui/NavigationBar.h"
#include "ui/NavigationController.h"
#include "ui/TableViewCell.h"

namespace korvane {

AddBookmarkViewController::AddBookmarkViewController(BookmarkNode::Ptr node, AddBookmarkViewDelegate* delegate)
    : bookmarkNode_(std::move(node)), delegate_(delegate) {
    // Without a node the screen is set up as for a book, with a name row only.
    type_ = typeForNodeType(bookmarkNode_ ? bookmarkNode_->nodeType() : BookmarkNode::BookmarkNodeTypeBook);
}

// Clears the table's and fields' pointers back to this object so none of them calls into it once
// it is gone.
AddBookmarkViewController::~AddBookmarkViewController() {
    if (tableView_) {
        tableView_->setDataSource(nullptr);
        tableView_->setDelegate(nullptr);
    }
    if (nameTextField_) nameTextField_->setDelegate(nullptr);
    if (urlTextField_) urlTextField_->setDelegate(nullptr);
    delegate_ = nullptr;
}

// A folder keeps its own type but gets the same single name row as a book.
int AddBookmarkViewController::typeForNodeType(int nodeType) {
    switch (nodeType) {
    case BookmarkNode::BookmarkNodeTypeFolder: return kTypeFolder;
    case BookmarkNode::BookmarkNodeTypePage: return kTypePage;
    case BookmarkNode::BookmarkNodeTypeWeb: return kTypeWeb;
    default: return kTypeName;
    }
}

void AddBookmarkViewController::loadView() {
    tableView_ = std::make_shared<ui::TableView>(gfx::Rect(0, 0, 400, 580), ui::TableViewStyle::Grouped);
    tableView_->setDelegate(this);
    tableView_->setDataSource(this);
    setView(tableView_);
}

void AddBookmarkViewController::viewDidLoad() {
    setTitle(fnd::L("Edit"));
    buttonDone_ = ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Done,
                                                    [this](ui::BarButtonItem&) { onDone(); });
    navigationItem().setRightBarButtonItem(buttonDone_);
    setToolbarItems({});
    if (auto* navigation = navigationController()) navigation->setToolbarHidden(false, false);
}

void AddBookmarkViewController::viewDidAppear(bool /*animated*/) {
    // Text fields exist only once their rows are built; forcing layout builds them so the name
    // field can take focus.
    if (!nameTextField_ && tableView_) tableView_->layoutIfNeeded();  // the rows make the fields
    if (nameTextField_) nameTextField_->becomeFirstResponder();
}

void AddBookmarkViewController::viewDidUnload() {
    tableView_.reset();
    nameTextField_.reset();
    urlTextField_.reset();
    buttonDone_.reset();
}

bool AddBookmarkViewController::shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) {
    return isOrientationAllowed(static_cast<InterfaceOrientation>(orientation));
}

// ---- table ----

int AddBookmarkViewController::numberOfSectionsInTableView(ui::TableView& /*tableView*/) {
    // A page bookmark puts the name in section 0 and the page in section 1.
    return type_ == kTypePage ? 2 : 1;
}

int AddBookmarkViewController::numberOfRowsInSection(ui::TableView& /*tableView*/, int /*section*/) {
    // A web bookmark has name in row 0 and URL in row 1; every other type has one row per section.
    return type_ == kTypeWeb ? 2 : 1;
}

std::shared_ptr<ui::TableViewCell> AddBookmarkViewController::cellForRowAtIndexPath(ui::TableView& /*tableView*/,
                                                                                    const ui::IndexPath& indexPath) {
    const bool pageRow = type_ == kTypePage && indexPath.section == 1;
    const bool urlRow = type_ == kTypeWeb && indexPath.row == 1;
    if (pageRow) {
        const int page = bookmarkNode_ ? bookmarkNode_->page() : 0;
        // Pages are stored from zero and shown from one: page 0 reads "1".
        return cell(fnd::L("Page"), fnd::format("%d", page + 1));
    }
    if (urlRow) {
        std::optional<std::string> text;
        if (bookmarkNode_ && bookmarkNode_->URL()) {
            auto url = fnd::URL::parse(*bookmarkNode_->URL());
            // Text that parses as a URL is shown through relativeString; text that does not is
            // shown as stored.
            text = url ? url->relativeString() : *bookmarkNode_->URL();
        }
        // Each build replaces the kept field, so onDone and makeNode read the field of the most
        // recently built cell.
        urlTextField_ = textFieldWithPlaceFolder(std::string("URL"), text, this);
        return cell(std::nullopt, urlTextField_);
    }
    nameTextField_ = textFieldWithPlaceFolder(fnd::L("Name"), bookmarkNode_ ? bookmarkNode_->name() : std::nullopt, this);
    return cell(std::nullopt, nameTextField_);
}

std::optional<std::string> AddBookmarkViewController::titleForHeaderInSection(ui::TableView& /*tableView*/,
                                                                              int /*section*/) {
    return std::string();
}

std::optional<double> AddBookmarkViewController::heightForRowAtIndexPath(ui::TableView& /*tableView*/,
                                                                         const ui::IndexPath& /*indexPath*/) {
    return 44.0;
}

// ---- actions ----

void AddBookmarkViewController::onDone() {
    // Without a name field the node's current name is checked, and validateName accepts it as
    // unchanged.
    const std::string name = nameTextField_ ? nameTextField_->text() : bookmarkNode_->name().value_or("");
    if (validateName(name)) onSave();
}

BookmarkNode::Ptr AddBookmarkViewController::makeNode() const {
    if (!bookmarkNode_) return nullptr;
    // Builds a new node instead of changing bookmarkNode_, taking the name from the field when
    // there is one.
    const std::string name = nameTextField_ ? nameTextField_->text() : bookmarkNode_->name().value_or("");
    switch (bookmarkNode_->nodeType()) {
    // A book keeps its path; a folder takes only the name.
    case BookmarkNode::BookmarkNodeTypeBook: return BookmarkNode::initBook(name, bookmarkNode_->path().value_or(""));
    case BookmarkNode::BookmarkNodeTypeFolder: return BookmarkNode::initFolder(name);
    case BookmarkNode::BookmarkNodeTypePage:
        // A page keeps its path and page and is stamped with the current time.
        return BookmarkNode::initWithPath(bookmarkNode_->path().value_or(""), name, bookmarkNode_->page(),
                                          fnd::Date::now(), std::nullopt);
    case BookmarkNode::BookmarkNodeTypeWeb: {
        std::string text = urlTextField_ ? urlTextField_->text() : bookmarkNode_->URL().value_or("");
        auto node = BookmarkNode::initWithURL(text, name, fnd::Date::now(), std::nullopt);
        // Text that does not form a URL leaves the bookmark without one.
        if (node && !fnd::URL::parse(text)) node->setURL(std::nullopt);
        return node;
    }
    default: return nullptr;
    }
}

void AddBookmarkViewController::onSave() {
    // The node is built before the keyboard closes, from the fields' text as typed.
    BookmarkNode::Ptr node = makeNode();
    closeKeyboard();
    auto keep = shared_from_this();  // the receiver usually dismisses this screen
    // A null node, from a missing source node or an unknown type, is passed on as it is.
    if (delegate_) delegate_->addBookmarkViewOnSave(*this, node);
}

void AddBookmarkViewController::onCancel() {
    closeKeyboard();
    auto keep = shared_from_this();
    if (delegate_) delegate_->addBookmarkViewOnCancel(*this);
}

void AddBookmarkViewController::closeKeyboard() {
    if (nameTextField_) nameTextField_->resignFirstResponder();
    if (urlTextField_) urlTextField_->resignFirstResponder();
}

bool AddBookmarkViewController::validateName(const std::string& name) {
    // An unchanged name passes without asking the delegate, so keeping a bookmark's own name is
    // never reported as a duplicate.
    if (bookmarkNode_ && bookmarkNode_->name() && *bookmarkNode_->name() == name) return true;
    // An empty name is refused here.
    if (name.empty()) {
        showAlert(std::string(), fnd::L("Name requires more than one character."));
        return false;
    }
    // The delegate decides whether the name is taken; without a delegate any non-empty name
    // passes.
    if (delegate_ && !delegate_->addBookmarkViewValidateName(*this, name)) {
        showAlert(std::string(), fnd::L("The name you entered is already exists."));
        return false;
    }
    return true;
}

bool AddBookmarkViewController::textFieldShouldReturn(ui::TextField& field) {
    // Return only dismisses the keyboard; saving needs Done.
    field.resignFirstResponder();
    return true;
}

}  // namespace korvane
