#pragma once
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gfx/Color.h"
#include "ui/IndexPath.h"
#include "ui/ScrollView.h"
#include "ui/TableViewCell.h"

namespace ui {

class TableView;

// The platform's numbering.
enum class TableViewStyle { Plain = 0, Grouped = 1 };
enum class TableViewScrollPosition { None = 0, Top = 1, Middle = 2, Bottom = 3 };
enum class TableViewRowAnimation { Fade = 0, Right = 1, Left = 2, Top = 3, Bottom = 4, None = 5, Middle = 6 };

// Where a table's rows come from. Not owned. The two pure operations are required.
class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    virtual int numberOfRowsInSection(TableView& tableView, int section) = 0;
    // The cell for a row: one from dequeueReusableCellWithIdentifier, or a new one. A null
    // answer is logged and shows an empty cell.
    virtual std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) = 0;
    virtual int numberOfSectionsInTableView(TableView& /*tableView*/) { return 1; }
    virtual std::optional<std::string> titleForHeaderInSection(TableView& /*tableView*/, int /*section*/) {
        return std::nullopt;
    }
    virtual std::optional<std::string> titleForFooterInSection(TableView& /*tableView*/, int /*section*/) {
        return std::nullopt;
    }
    // Rows that cannot be edited show no editing control and do not move in edit mode.
    virtual bool canEditRowAtIndexPath(TableView& /*tableView*/, const IndexPath& /*indexPath*/) { return true; }
    // The user confirmed a delete or tapped an insert control; the data source changes its
    // data and then tells the table (deleteRowsAtIndexPaths, insertRowsAtIndexPaths).
    virtual void commitEditingStyle(TableView& /*tableView*/, TableViewCellEditingStyle /*style*/,
                                    const IndexPath& /*indexPath*/) {}
};

// Told of a table's selection and editing, and asked for its heights and section views. Not
// owned. A height of nullopt means "no answer": the table's own default applies.
class TableViewDelegate : public ScrollViewDelegate {
public:
    virtual std::optional<double> heightForRowAtIndexPath(TableView& /*tableView*/, const IndexPath& /*indexPath*/) {
        return std::nullopt;
    }
    virtual std::optional<double> heightForHeaderInSection(TableView& /*tableView*/, int /*section*/) {
        return std::nullopt;
    }
    virtual std::optional<double> heightForFooterInSection(TableView& /*tableView*/, int /*section*/) {
        return std::nullopt;
    }
    // A view in place of the section's title; without a height of the delegate's it keeps its
    // own frame's height.
    virtual std::shared_ptr<View> viewForHeaderInSection(TableView& /*tableView*/, int /*section*/) { return nullptr; }
    virtual std::shared_ptr<View> viewForFooterInSection(TableView& /*tableView*/, int /*section*/) { return nullptr; }
    virtual void willDisplayCell(TableView& /*tableView*/, TableViewCell& /*cell*/, const IndexPath& /*indexPath*/) {}
    // The row to select in place of the tapped one; nullopt refuses the tap.
    virtual std::optional<IndexPath> willSelectRowAtIndexPath(TableView& /*tableView*/, const IndexPath& indexPath) {
        return indexPath;
    }
    virtual void didSelectRowAtIndexPath(TableView& /*tableView*/, const IndexPath& /*indexPath*/) {}
    virtual std::optional<IndexPath> willDeselectRowAtIndexPath(TableView& /*tableView*/, const IndexPath& indexPath) {
        return indexPath;
    }
    virtual void didDeselectRowAtIndexPath(TableView& /*tableView*/, const IndexPath& /*indexPath*/) {}
    virtual void accessoryButtonTappedForRowWithIndexPath(TableView& /*tableView*/, const IndexPath& /*indexPath*/) {}
    virtual TableViewCellEditingStyle editingStyleForRowAtIndexPath(TableView& /*tableView*/,
                                                                    const IndexPath& /*indexPath*/) {
        return TableViewCellEditingStyle::Delete;
    }
    virtual bool shouldIndentWhileEditingRowAtIndexPath(TableView& /*tableView*/, const IndexPath& /*indexPath*/) {
        return true;
    }
    virtual std::optional<std::string> titleForDeleteConfirmationButtonForRowAtIndexPath(
        TableView& /*tableView*/, const IndexPath& /*indexPath*/) {
        return std::nullopt;
    }
};

// A scrolling list of rows in sections, plain (full-width rows, section headers that stay at
// the top while their section scrolls by) or grouped (each section a rounded group on a
// background, titles above and below). Only the rows in view have cells: a cell that scrolls
// out goes into the queue of its reuse identifier, from which the data source takes it back for
// another row. The table loads its data on its first layout and on reloadData; it keeps the row
// counts it last loaded, and a batch of insertions, deletions and reloads must bring them to the
// data source's new counts, else the batch is refused with an error and the table reloads
// instead. The selected row survives edit mode and batches (it moves with its row).
//
// Taps select rows (when allowed), through the delegate's will-select and did-select. In edit
// mode each row shows the control of its editing style; a delete asks for confirmation first.
// Main thread only.
class TableView : public ScrollView {
public:
    static constexpr double kDefaultRowHeight = 44;
    static constexpr double kDefaultSectionHeaderHeight = 22;
    static constexpr double kDefaultSectionFooterHeight = 22;
    static constexpr double kRowAnimationDuration = 0.3;

    explicit TableView(const gfx::Rect& frame = gfx::Rect(), TableViewStyle style = TableViewStyle::Plain);
    ~TableView() override;

    TableViewStyle style() const { return style_; }
    TableViewDataSource* dataSource() const { return dataSource_; }
    void setDataSource(TableViewDataSource* dataSource);  // not owned
    TableViewDelegate* delegate() const { return tableDelegate_; }
    void setDelegate(TableViewDelegate* delegate);  // not owned; also the scroll view's

    // ---- appearance ----
    double rowHeight() const { return rowHeight_; }
    void setRowHeight(double h);
    double sectionHeaderHeight() const { return sectionHeaderHeight_; }
    void setSectionHeaderHeight(double h);
    double sectionFooterHeight() const { return sectionFooterHeight_; }
    void setSectionFooterHeight(double h);
    TableViewCellSeparatorStyle separatorStyle() const { return separatorStyle_; }
    void setSeparatorStyle(TableViewCellSeparatorStyle s);
    const gfx::Color& separatorColor() const { return separatorColor_; }
    void setSeparatorColor(const gfx::Color& c);
    // Above the first section and below the last, as wide as the table, keeping their heights.
    const std::shared_ptr<View>& tableHeaderView() const { return tableHeaderView_; }
    void setTableHeaderView(std::shared_ptr<View> view);
    const std::shared_ptr<View>& tableFooterView() const { return tableFooterView_; }
    void setTableFooterView(std::shared_ptr<View> view);
    // The side margin of a grouped table's groups at the current width.
    double groupMargin() const;

    // ---- data ----
    void reloadData();
    int numberOfSections();
    int numberOfRowsInSection(int section);

    // ---- geometry (content coordinates) ----
    gfx::Rect rectForSection(int section);
    gfx::Rect rectForHeaderInSection(int section);
    gfx::Rect rectForFooterInSection(int section);
    // The row's full-width band (empty for a row that does not exist).
    gfx::Rect rectForRowAtIndexPath(const IndexPath& indexPath);
    std::optional<IndexPath> indexPathForRowAtPoint(const gfx::Point& point);
    std::vector<IndexPath> indexPathsForRowsInRect(const gfx::Rect& rect);

    // ---- cells ----
    // The cell showing a row, when the row is in view.
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(const IndexPath& indexPath);
    // The cells in view and their rows, in row order (laid out first when due).
    std::vector<std::shared_ptr<TableViewCell>> visibleCells();
    std::vector<IndexPath> indexPathsForVisibleRows();
    std::optional<IndexPath> indexPathForCell(const TableViewCell& cell) const;
    // A queued cell of that identifier, made ready by its prepareForReuse; null when none waits.
    std::shared_ptr<TableViewCell> dequeueReusableCellWithIdentifier(const std::string& identifier);
    // Scrolls the row to the top, the middle or the bottom of the view (None: the least
    // movement that shows it), as far as the content allows. A row that does not exist is
    // ignored.
    void scrollToRowAtIndexPath(const IndexPath& indexPath, TableViewScrollPosition position, bool animated);

    // ---- selection ----
    bool allowsSelection() const { return allowsSelection_; }
    void setAllowsSelection(bool a) { allowsSelection_ = a; }
    bool allowsSelectionDuringEditing() const { return allowsSelectionDuringEditing_; }
    void setAllowsSelectionDuringEditing(bool a) { allowsSelectionDuringEditing_ = a; }
    std::optional<IndexPath> indexPathForSelectedRow() const { return selected_; }
    // Without asking or telling the delegate. Null (or a row that does not exist) deselects.
    void selectRowAtIndexPath(std::optional<IndexPath> indexPath, bool animated, TableViewScrollPosition position);
    void deselectRowAtIndexPath(const IndexPath& indexPath, bool animated);

    // ---- editing ----
    bool isEditing() const { return editing_; }
    virtual void setEditing(bool editing, bool animated = false);

    // ---- batches ----
    // Changes between begin and end are checked and shown together at the outermost end;
    // outside a pair each change is a batch of its own. Row and section numbers of deletions
    // and reloads are those before the batch, of insertions those after it.
    void beginUpdates();
    // False when the counts or rows did not add up: the batch is dropped, lastUpdateError tells
    // why (also logged), and the table reloads its data.
    bool endUpdates();
    bool insertRowsAtIndexPaths(const std::vector<IndexPath>& indexPaths, TableViewRowAnimation animation);
    bool deleteRowsAtIndexPaths(const std::vector<IndexPath>& indexPaths, TableViewRowAnimation animation);
    bool reloadRowsAtIndexPaths(const std::vector<IndexPath>& indexPaths, TableViewRowAnimation animation);
    bool insertSections(const std::vector<int>& sections, TableViewRowAnimation animation);
    bool deleteSections(const std::vector<int>& sections, TableViewRowAnimation animation);
    bool reloadSections(const std::vector<int>& sections, TableViewRowAnimation animation);
    // Why the last batch was refused; empty after one that went through.
    const std::string& lastUpdateError() const { return lastUpdateError_; }

    // ---- from the cells ----
    void cellEditingControlTapped(TableViewCell& cell);
    void cellDeleteConfirmed(TableViewCell& cell);
    void cellAccessoryButtonTapped(TableViewCell& cell);

    // ---- overrides ----
    void layoutSubviews() override;
    void touchesBegan(const TouchSet& touches, Event* event) override;
    void touchesMoved(const TouchSet& touches, Event* event) override;
    void touchesEnded(const TouchSet& touches, Event* event) override;
    void touchesCancelled(const TouchSet& touches, Event* event) override;

private:
    struct Section {
        double top = 0;
        double headerHeight = 0;
        double rowsTop = 0;
        std::vector<double> rowTops;  // one more than rows: the end of the last
        double footerHeight = 0;
        double bottom = 0;
    };
    struct Update {
        enum class Kind { InsertRows, DeleteRows, ReloadRows, InsertSections, DeleteSections, ReloadSections };
        Kind kind;
        std::vector<IndexPath> rows;
        std::vector<int> sections;
        TableViewRowAnimation animation;
    };

    void loadIfNeeded();
    void computeGeometry();
    double headerHeightFor(int section);
    double footerHeightFor(int section);
    std::shared_ptr<View> makeHeaderFooter(int section, bool header);
    // Cells for the rows in view: new ones from the data source, those gone out to the queue.
    void layoutCells();
    std::shared_ptr<TableViewCell> makeCell(const IndexPath& indexPath);
    void configureCell(TableViewCell& cell, const IndexPath& indexPath);
    void retire(const std::shared_ptr<TableViewCell>& cell);
    void layoutSectionViews();
    bool validRow(const IndexPath& ip) const;
    bool queue(Update update);
    bool applyUpdates();
    bool refuse(std::string message);
    void hideDeleteConfirmations(const TableViewCell* except = nullptr);
    bool selectable() const { return editing_ ? allowsSelectionDuringEditing_ : allowsSelection_; }
    void userSelect(const IndexPath& indexPath);

    TableViewStyle style_;
    TableViewDataSource* dataSource_ = nullptr;
    TableViewDelegate* tableDelegate_ = nullptr;
    double rowHeight_ = kDefaultRowHeight;
    double sectionHeaderHeight_ = kDefaultSectionHeaderHeight;
    double sectionFooterHeight_ = kDefaultSectionFooterHeight;
    TableViewCellSeparatorStyle separatorStyle_ = TableViewCellSeparatorStyle::SingleLine;
    gfx::Color separatorColor_;
    std::shared_ptr<View> tableHeaderView_, tableFooterView_;
    bool allowsSelection_ = true;
    bool allowsSelectionDuringEditing_ = false;
    bool editing_ = false;

    bool needsReload_ = true;
    std::vector<int> counts_;
    std::vector<Section> sections_;
    double geometryWidth_ = -1;
    std::map<IndexPath, std::shared_ptr<TableViewCell>> visible_;
    std::map<std::string, std::vector<std::shared_ptr<TableViewCell>>> reuse_;
    std::map<int, std::shared_ptr<View>> headers_, footers_;
    std::optional<IndexPath> selected_;
    std::optional<IndexPath> touched_;  // highlighted under a finger
    std::weak_ptr<Touch> touch_;  // the finger on a row (gone once it has lifted)
    bool touchDismissedConfirmation_ = false;

    int updateDepth_ = 0;
    std::vector<Update> pending_;
    std::map<IndexPath, TableViewRowAnimation> arriving_;  // rows shown with an animation
    std::string lastUpdateError_;
};

}  // namespace ui
