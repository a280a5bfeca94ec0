#pragma once
#include <memory>

#include "ui/TableView.h"
#include "ui/ViewController.h"

namespace ui {

// A controller whose view is a table that fills it, with the controller as the table's data
// source and delegate (a subclass answers the rows). Its edit mode is the table's; the selected
// row is deselected each time the view is about to appear, unless told otherwise.
class TableViewController : public ViewController, public TableViewDataSource, public TableViewDelegate {
public:
    explicit TableViewController(TableViewStyle style = TableViewStyle::Plain);
    ~TableViewController() override;

    TableViewStyle tableViewStyle() const { return style_; }
    // Loads the view first when needed.
    TableView& tableView();
    std::shared_ptr<TableView> tableViewPtr();
    bool clearsSelectionOnViewWillAppear() const { return clearsSelection_; }
    void setClearsSelectionOnViewWillAppear(bool c) { clearsSelection_ = c; }

    void loadView() override;
    void viewWillAppear(bool animated) override;
    void setEditing(bool editing, bool animated) override;

    // No rows until a subclass says otherwise.
    int numberOfRowsInSection(TableView& tableView, int section) override;
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) override;

private:
    TableViewStyle style_;
    bool clearsSelection_ = true;
    std::shared_ptr<TableView> table_;
};

}  // namespace ui
