/*
 * Builds the view as a table sized to the main screen's application frame that stretches with its
 * parent, with the controller as its data source and delegate. Reading the table goes through
 * view(), so it exists before it is returned. Edit mode is recorded by the base controller and
 * then passed to the table. When the view is about to appear, the selected row is deselected if
 * clearsSelection_ is set.
 */
#include "ui/TableViewController.h"

#include "ui/Screen.h"

namespace ui {

TableViewController::TableViewController(TableViewStyle style) : style_(style) {}

TableViewController::~TableViewController() {
    // The table may outlive its controller (someone else holds the view).
    if (table_) {
        // Each link is cut only if it still points at this controller, so a data source or
        // delegate installed later by someone else stays in place.
        if (table_->dataSource() == this) table_->setDataSource(nullptr);
        if (table_->delegate() == this) table_->setDelegate(nullptr);
    }
}

void TableViewController::loadView() {
    table_ = std::make_shared<TableView>(Screen::mainScreen().applicationFrame(), style_);
    table_->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
    table_->setDataSource(this);
    table_->setDelegate(this);
    setView(table_);
}

TableView& TableViewController::tableView() { return *tableViewPtr(); }

std::shared_ptr<TableView> TableViewController::tableViewPtr() {
    // Called for its loading side effect: when the view is not loaded yet, loadView runs and sets
    // table_ before it is returned.
    view();
    return table_;
}

void TableViewController::viewWillAppear(bool animated) {
    // Before the view is loaded there is no table and so no selection to clear.
    if (!table_) return;
    if (clearsSelection_)
        if (auto selected = table_->indexPathForSelectedRow()) table_->deselectRowAtIndexPath(*selected, animated);
}

void TableViewController::setEditing(bool editing, bool animated) {
    ViewController::setEditing(editing, animated);
    if (table_) table_->setEditing(editing, animated);
}

int TableViewController::numberOfRowsInSection(TableView&, int) { return 0; }

std::shared_ptr<TableViewCell> TableViewController::cellForRowAtIndexPath(TableView&, const IndexPath&) {
    return nullptr;
}

}  // namespace ui
