/*
 * Tests for the table view, driven through a headless host that taps, moves fingers, advances time
 * and takes snapshots. `Model` is both data source and delegate: it serves rows from nested string
 * vectors, counts cells made against cells dequeued, and logs selection, accessory and commit
 * calls so tests can compare call order. `TableScreen` wires a `Model` into a full-window table
 * and clears the table's pointers to it on destruction. Each test changes the model first, then
 * tells the table, then checks rectangles, visible cells, selection, error text or pixels against
 * values traced from 44-point rows on a 320 by 480 screen.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "UiTestHelpers.h"
#include "ui/BarButtonItem.h"
#include "ui/Button.h"
#include "ui/TableView.h"
#include "ui/TableViewController.h"

using gfx::Point;
using gfx::Rect;
using gfx::Size;
using namespace ui;

namespace {

using Lines = std::vector<std::string>;

// Sections of rows named by their texts; cells of one reuse identifier; every call that
// matters logged.
struct Model : TableViewDataSource, TableViewDelegate {
    // Starts with one empty section, so a default `Model` reports one section with no rows, and
    // `rows(n)` can fill section 0 directly.
    std::vector<std::vector<std::string>> sections{{}};
    std::vector<std::string> headers, footers;
    Lines log;
    // Every `cellForRowAtIndexPath` call bumps exactly one of these, so their sum is the number of
    // cells handed to the table.
    int cellsMade = 0, cellsReused = 0;
    TableViewCellStyle cellStyle = TableViewCellStyle::Default;
    TableViewCellEditingStyle editingStyle = TableViewCellEditingStyle::Delete;
    bool indent = true;
    // An empty optional never equals a row number, so the default refuses nothing.
    std::optional<int> refuseRow;  // will-select refuses this row

    static Model rows(int n) {
        Model m;
        for (int i = 0; i < n; ++i) m.sections[0].push_back("row " + std::to_string(i));
        return m;
    }
    int numberOfSectionsInTableView(TableView&) override { return int(sections.size()); }
    // Indexes without a bounds check: the table must only ask for sections below
    // `numberOfSectionsInTableView`.
    int numberOfRowsInSection(TableView&, int s) override { return int(sections[std::size_t(s)].size()); }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& t, const IndexPath& ip) override {
        // Every cell shares the identifier "Cell", so any cell the table has queued can be reused
        // for any row.
        auto cell = t.dequeueReusableCellWithIdentifier("Cell");
        if (cell) {
            ++cellsReused;
        } else {
            ++cellsMade;
            cell = std::make_shared<TableViewCell>(cellStyle, "Cell");
        }
        cell->textLabel().setText(sections[std::size_t(ip.section)][std::size_t(ip.row)]);
        // Only cell styles that have a detail label get the "detail" text; the title is always set
        // from the model.
        if (cell->detailTextLabel()) cell->detailTextLabel()->setText("detail");
        return cell;
    }
    std::optional<std::string> titleForHeaderInSection(TableView&, int s) override {
        // Sections past the end of `headers` get no title, so a model with no headers has none
        // anywhere.
        if (std::size_t(s) < headers.size()) return headers[std::size_t(s)];
        return std::nullopt;
    }
    std::optional<std::string> titleForFooterInSection(TableView&, int s) override {
        if (std::size_t(s) < footers.size()) return footers[std::size_t(s)];
        return std::nullopt;
    }
    // Changes the model before telling the table, so that the row counts the table reads back
    // during the update already match the deletion or insertion it is told about.
    void commitEditingStyle(TableView& t, TableViewCellEditingStyle style, const IndexPath& ip) override {
        auto& rows = sections[std::size_t(ip.section)];
        if (style == TableViewCellEditingStyle::Delete) {
            log.push_back("commit delete " + rows[std::size_t(ip.row)]);
            rows.erase(rows.begin() + ip.row);
            t.deleteRowsAtIndexPaths({ip}, TableViewRowAnimation::Fade);
        } else {
            log.push_back("commit insert " + std::to_string(ip.row));
            // Insert adds "new" just below the row whose control was tapped: a commit at row 0
            // puts "new" at row 1 and shifts the rest down by one.
            rows.insert(rows.begin() + ip.row + 1, "new");
            t.insertRowsAtIndexPaths({IndexPath{ip.section, ip.row + 1}}, TableViewRowAnimation::Right);
        }
    }
    std::optional<IndexPath> willSelectRowAtIndexPath(TableView&, const IndexPath& ip) override {
        // Returning no index path makes the table drop the tap: no selection change and no
        // did-select call.
        if (refuseRow == ip.row) return std::nullopt;
        return ip;
    }
    void didSelectRowAtIndexPath(TableView&, const IndexPath& ip) override {
        log.push_back("select " + std::to_string(ip.row));
    }
    void didDeselectRowAtIndexPath(TableView&, const IndexPath& ip) override {
        log.push_back("deselect " + std::to_string(ip.row));
    }
    void accessoryButtonTappedForRowWithIndexPath(TableView&, const IndexPath& ip) override {
        log.push_back("accessory " + std::to_string(ip.row));
    }
    // Every row gets the same style, so a test can switch all rows at once and re-enter edit mode
    // to apply it.
    TableViewCellEditingStyle editingStyleForRowAtIndexPath(TableView&, const IndexPath&) override {
        return editingStyle;
    }
    bool shouldIndentWhileEditingRowAtIndexPath(TableView&, const IndexPath&) override { return indent; }
};

// A table over the phone's screen.
struct TableScreen : uitest::Screen {
    // The model is moved into the member before the body runs, so the table is given the address
    // of the screen's own copy.
    explicit TableScreen(Model m, TableViewStyle style = TableViewStyle::Plain, host::HeadlessOptions o = {})
        : uitest::Screen(o), model(std::move(m)) {
        table = std::make_shared<TableView>(window->bounds(), style);
        table->setDataSource(&model);
        table->setDelegate(&model);
        window->addSubview(table);
        // Runs the host until idle so the first layout has placed cells before any test looks at
        // them.
        host.runUntilIdle();
    }
    // The window keeps its own reference to the table, which can outlive this object; clearing
    // both pointers keeps the table from calling into the destroyed `model` member.
    ~TableScreen() {
        table->setDataSource(nullptr);
        table->setDelegate(nullptr);
    }
    // The texts of the cells in view, in row order.
    Lines texts() {
        Lines out;
        // `visibleCells` comes back in row order, which `texts()` relies on to compare against
        // expected lists.
        for (auto& c : table->visibleCells()) out.push_back(c->textLabel().text());
        return out;
    }
    // A point on the screen inside a row (x from the left of the screen).
    Point rowPoint(int row, double x = 160, int section = 0) {
        // The row's rectangle is in the table's content coordinates; converting to no view gives
        // the screen point the host's touches use, so scrolling is accounted for.
        Rect r = table->rectForRowAtIndexPath(IndexPath{section, row});
        return table->convertPointTo(Point(x, r.midY()), nullptr);
    }
    Model model;
    std::shared_ptr<TableView> table;
};

// Builds the texts `Model::rows` gives, for example {1, 3} gives "row 1", "row 3".
Lines names(std::initializer_list<int> rows) {
    Lines out;
    for (int r : rows) out.push_back("row " + std::to_string(r));
    return out;
}

}  // namespace

TEST(TableViewCells, OnlyTheRowsInViewHaveCellsAndScrolledOutOnesAreReused) {
    TableScreen s(Model::rows(1000));
    // 480 points of 44-point rows: rows 0 to 10.
    auto first = s.table->indexPathsForVisibleRows();
    // 480 divided by 44 is about 10.9, so rows 0 to 10 are at least partly in view: 11 rows.
    ASSERT_EQ(first.size(), 11u);
    EXPECT_EQ(first.front(), (IndexPath{0, 0}));
    EXPECT_EQ(first.back(), (IndexPath{0, 10}));
    // 1000 rows of 44 points make 44000 points of content across the 320-point width.
    EXPECT_EQ(s.table->contentSize(), Size(320, 44000));

    // Step down the whole table a screen at a time: cells come from the queue.
    for (double y = 0; y <= 44000 - 480; y += 400) {
        // Each step of 400 points brings about nine new rows into view, and there are 109 steps,
        // so reuse must dominate.
        s.table->setContentOffset(Point(0, y));
        auto rows = s.table->indexPathsForVisibleRows();
        auto cells = s.table->visibleCells();
        ASSERT_EQ(rows.size(), cells.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // For each visible cell, text, index path, frame and lookup by index path must all
            // agree with the row it stands for.
            EXPECT_EQ(cells[i]->textLabel().text(), "row " + std::to_string(rows[i].row));
            EXPECT_EQ(s.table->indexPathForCell(*cells[i]), rows[i]);
            EXPECT_EQ(cells[i]->frame(), s.table->rectForRowAtIndexPath(rows[i]));
            EXPECT_EQ(s.table->cellForRowAtIndexPath(rows[i]), cells[i]);
        }
        // The first visible row is the one containing the top edge: at y 400 that is row 9, which
        // spans 396 to 440.
        EXPECT_EQ(rows.front().row, int(y / 44));
    }
    // A bound of a couple of screens' worth of cells, proving cells are not made per row.
    EXPECT_LE(s.model.cellsMade, 24);
    EXPECT_GT(s.model.cellsReused, 900);
    // 44 times 500 plus 1 lies one point inside row 500.
    EXPECT_EQ(s.table->indexPathForRowAtPoint(Point(10, 44 * 500 + 1)), (IndexPath{0, 500}));
    // A point below the 44000-point content hits no row.
    EXPECT_FALSE(s.table->indexPathForRowAtPoint(Point(10, 44000 + 5)));
    // At the last offset row 3 is far above the view, so the table holds no cell for it and
    // returns none.
    EXPECT_FALSE(s.table->cellForRowAtIndexPath(IndexPath{0, 3}));  // long gone from view

    // A reused cell comes back cleared of its old state.
    s.table->setContentOffset(Point(0, 0));
    auto cell = s.table->cellForRowAtIndexPath(IndexPath{0, 2});
    s.table->selectRowAtIndexPath(IndexPath{0, 2}, false, TableViewScrollPosition::None);
    EXPECT_TRUE(cell->isSelected());
    // At offset 4000 row 2 is out of view and its cell goes back to the queue; the selected flag
    // is cleared on it, while the table still records row 2 as selected.
    s.table->setContentOffset(Point(0, 4000));
    s.table->layoutIfNeeded();
    EXPECT_FALSE(cell->isSelected());
    EXPECT_EQ(s.table->indexPathForSelectedRow(), (IndexPath{0, 2}));
    s.table->setContentOffset(Point(0, 0));
    // Whichever cell now shows row 2 is marked selected again from the table's own record.
    EXPECT_TRUE(s.table->cellForRowAtIndexPath(IndexPath{0, 2})->isSelected());
}

TEST(TableViewCells, ScrollToRowPutsItWhereAsked) {
    struct Case {
        int row;
        TableViewScrollPosition position;
        double offset;
    };
    // Expected offsets for 1000 rows on a 480-point screen, with row 50 spanning 2200 to 2244: Top
    // puts 2200 at the top, Middle centres 2222 at 240 giving 1982, Bottom puts 2244 at the bottom
    // giving 1764; None from offset 0 moves the least, the same as Bottom; offsets past 43520 or
    // below 0 are clamped.
    const Case cases[] = {
        {50, TableViewScrollPosition::Top, 50 * 44},
        {50, TableViewScrollPosition::Middle, 50 * 44 + 22 - 240},
        {50, TableViewScrollPosition::Bottom, 51 * 44 - 480},
        {50, TableViewScrollPosition::None, 51 * 44 - 480},  // the least way down
        {999, TableViewScrollPosition::Top, 44000 - 480},     // as far as the content goes
        {0, TableViewScrollPosition::Bottom, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        // A fresh screen per case so every case starts at offset 0.
        TableScreen s(Model::rows(1000));
        s.table->scrollToRowAtIndexPath(IndexPath{0, c.row}, c.position, false);
        EXPECT_EQ(s.table->contentOffset().y, c.offset);
        // Animated lands on the same offset.
        s.table->setContentOffset(Point(0, 0));
        s.table->scrollToRowAtIndexPath(IndexPath{0, c.row}, c.position, true);
        s.host.advance(0.5);
        EXPECT_EQ(s.table->contentOffset().y, c.offset);
    }
    TableScreen s(Model::rows(5));
    // Row 7 of a five-row table is out of range, and the offset must stay at 0.
    s.table->scrollToRowAtIndexPath(IndexPath{0, 7}, TableViewScrollPosition::Top, false);  // no such row
    EXPECT_EQ(s.table->contentOffset().y, 0);
}

TEST(TableViewSelection, TapsSelectThroughTheDelegate) {
    TableScreen s(Model::rows(20));
    s.host.tap(s.rowPoint(3));
    s.host.advance(0.5);
    EXPECT_EQ(s.table->indexPathForSelectedRow(), (IndexPath{0, 3}));
    EXPECT_TRUE(s.table->cellForRowAtIndexPath(IndexPath{0, 3})->isSelected());
    s.host.tap(s.rowPoint(5));
    s.host.advance(0.5);
    // The previous row's deselect is logged before the new row's select.
    EXPECT_EQ(s.model.log, (Lines{"select 3", "deselect 3", "select 5"}));
    EXPECT_FALSE(s.table->cellForRowAtIndexPath(IndexPath{0, 3})->isSelected());

    // Refused by will-select: nothing changes.
    s.model.log.clear();
    s.model.refuseRow = 7;
    s.host.tap(s.rowPoint(7));
    s.host.advance(0.5);
    EXPECT_EQ(s.table->indexPathForSelectedRow(), (IndexPath{0, 5}));
    EXPECT_TRUE(s.model.log.empty());

    // A finger that scrolls the table selects nothing and leaves no highlight.
    s.table->setDelaysContentTouches(false);
    int f = s.host.touchDown(s.rowPoint(8));
    EXPECT_TRUE(s.table->cellForRowAtIndexPath(IndexPath{0, 8})->isHighlighted());
    // Four frames of 20 points each move the finger 80 points up, enough to start a scroll that
    // cancels the pending tap.
    for (int i = 1; i <= 4; ++i) {
        s.host.advanceFrames(1);
        s.host.touchMove(f, Point(160, s.rowPoint(8).y - 20 * i));
    }
    s.host.touchUp(f);
    // Two seconds lets deceleration end before checking that no select was logged.
    s.host.advance(2);
    EXPECT_TRUE(s.model.log.empty());
    EXPECT_GT(s.table->contentOffset().y, 0);
    for (auto& c : s.table->visibleCells()) EXPECT_FALSE(c->isHighlighted());

    // A reload under a finger: its cell leaves the table, its lift goes nowhere, and the next
    // tap still selects.
    s.table->setContentOffset(Point(0, 0));
    s.host.runUntilIdle();
    s.model.log.clear();
    f = s.host.touchDown(s.rowPoint(2));
    // Confirms the finger is still down, so the reload below really happens under a live touch.
    ASSERT_TRUE(Application::shared().activeTouchCount() == 1);
    // Moves the rows out so section 0 is empty; the reload removes the touched cell while the
    // finger is on it.
    auto rows = std::move(s.model.sections[0]);
    s.model.sections[0].clear();
    s.table->reloadData();
    s.host.runUntilIdle();
    // Lifting after the reload must select nothing: the log at the end holds only the later tap.
    s.host.touchUp(f);
    s.host.advance(0.5);
    // Restores the rows and reloads so the following tap and drag run against a normal table.
    s.model.sections[0] = std::move(rows);
    s.table->reloadData();
    s.host.runUntilIdle();
    s.host.tap(s.rowPoint(4));
    s.host.advance(0.5);
    EXPECT_EQ(s.model.log, (Lines{"select 4"}));
    Point start = s.rowPoint(6);
    // A drag after all this must still scroll the table, proving the dropped touch left no stuck
    // state.
    f = s.host.touchDown(start);
    for (int i = 1; i <= 4; ++i) {
        s.host.advanceFrames(1);
        s.host.touchMove(f, Point(160, start.y - 20 * i));
    }
    s.host.touchUp(f);
    EXPECT_GT(s.table->contentOffset().y, 20);  // and drags still scroll
    s.host.advance(2);
    s.table->setContentOffset(Point(0, 0));

    // Selection off: taps select nothing.
    s.table->setAllowsSelection(false);
    s.table->setContentOffset(Point(0, 0));
    s.host.tap(s.rowPoint(1));
    // Selection stays on row 4 from before: with selection off the tap neither selects row 1 nor
    // clears the selection.
    EXPECT_EQ(s.table->indexPathForSelectedRow(), (IndexPath{0, 4}));
}

TEST(TableViewSelection, AButtonInACellLosesADragToTheTable) {
    TableScreen s(Model::rows(30));
    // Only cells in view get the accessory; running the host lays out the accessory views before
    // one is looked up.
    for (auto& c : s.table->visibleCells()) c->setAccessoryType(TableViewCellAccessoryType::DetailDisclosureButton);
    s.host.runUntilIdle();
    auto cell = s.table->cellForRowAtIndexPath(IndexPath{0, 2});
    View* button = cell->accessoryDisplayView();
    ASSERT_TRUE(button);
    // A point 14 points into the accessory view, converted to screen coordinates for the host.
    Point onButton = button->convertPointTo(Point(14, 14), nullptr);
    s.host.tap(onButton);
    s.host.advance(0.5);
    // The accessory tap reaches only the delegate's accessory call; no select is logged.
    EXPECT_EQ(s.model.log, (Lines{"accessory 2"}));  // and no selection

    s.model.log.clear();
    int f = s.host.touchDown(onButton);
    s.host.advance(0.3);  // past the touch delay: the button has the finger
    EXPECT_TRUE(static_cast<Control*>(button)->isHighlighted());
    // Five frames of 15 points move the finger 75 points up; the table takes over the touch, which
    // removes the button's highlight and sends no accessory call.
    for (int i = 1; i <= 5; ++i) {
        s.host.advanceFrames(1);
        s.host.touchMove(f, Point(onButton.x, onButton.y - 15 * i));
    }
    EXPECT_FALSE(static_cast<Control*>(button)->isHighlighted());
    s.host.touchUp(f);
    s.host.advance(2);
    EXPECT_TRUE(s.model.log.empty());
    EXPECT_GT(s.table->contentOffset().y, 20);
}

// Batches of changes: what the table shows after each, where the selection went, and which
// are refused.
TEST(TableViewUpdates, BatchesAreCheckedAgainstTheDataSource) {
    struct Case {
        const char* name;
        std::function<bool(Model&, TableView&)> change;
        Lines rows;                      // texts in view afterwards
        std::optional<IndexPath> selected;  // afterwards (row 2 before)
        std::string error;               // part of the refusal, empty when accepted
    };
    using A = TableViewRowAnimation;
    // Returns a reference so the cases edit the model's section 0 in place.
    auto rowsOf = [](Model& m) -> std::vector<std::string>& { return m.sections[0]; };
    // Each case starts from rows 0 to 4 with row 2 selected; the expected selection shows where
    // row 2 moved, for example to row 3 after an insert at the top or to section 1 after a section
    // is inserted above it.
    const Case cases[] = {
        {"insert at the top", [&](Model& m, TableView& t) {
             rowsOf(m).insert(rowsOf(m).begin(), "new");
             return t.insertRowsAtIndexPaths({{0, 0}}, A::Fade);
         }, {"new", "row 0", "row 1", "row 2", "row 3", "row 4"}, IndexPath{0, 3}, ""},
        {"delete above the selection", [&](Model& m, TableView& t) {
             rowsOf(m).erase(rowsOf(m).begin());
             return t.deleteRowsAtIndexPaths({{0, 0}}, A::Right);
         }, names({1, 2, 3, 4}), IndexPath{0, 1}, ""},
        {"delete the selected row", [&](Model& m, TableView& t) {
             rowsOf(m).erase(rowsOf(m).begin() + 2);
             return t.deleteRowsAtIndexPaths({{0, 2}}, A::None);
         }, names({0, 1, 3, 4}), std::nullopt, ""},
        {"reload a row", [&](Model& m, TableView& t) {
             rowsOf(m)[1] = "changed";
             return t.reloadRowsAtIndexPaths({{0, 1}}, A::Fade);
         }, {"row 0", "changed", "row 2", "row 3", "row 4"}, IndexPath{0, 2}, ""},
        {"a batch: delete the first, insert two at the end", [&](Model& m, TableView& t) {
             rowsOf(m).erase(rowsOf(m).begin());
             rowsOf(m).push_back("a");
             rowsOf(m).push_back("b");
             t.beginUpdates();
             t.deleteRowsAtIndexPaths({{0, 0}}, A::Fade);
             // Inserted index paths count in the after-update numbering: with row 0 deleted four
             // rows remain, so "a" and "b" land at rows 4 and 5.
             t.insertRowsAtIndexPaths({{0, 4}, {0, 5}}, A::Fade);
             return t.endUpdates();
         }, {"row 1", "row 2", "row 3", "row 4", "a", "b"}, IndexPath{0, 1}, ""},
        {"insert a section", [&](Model& m, TableView& t) {
             m.sections.insert(m.sections.begin(), std::vector<std::string>{"x", "y"});
             return t.insertSections({0}, A::Fade);
         }, {"x", "y", "row 0", "row 1", "row 2", "row 3", "row 4"}, IndexPath{1, 2}, ""},
        {"rows changed but nothing said", [&](Model& m, TableView& t) {
             rowsOf(m).push_back("extra");
             t.beginUpdates();
             return t.endUpdates();
         }, {"row 0", "row 1", "row 2", "row 3", "row 4", "extra"}, std::nullopt,
         "the number of rows in section 0 after the update (6) must equal the number before it (5), plus 0 "
         "inserted, minus 0 deleted"},
        {"a delete the data source did not make", [&](Model&, TableView& t) {
             return t.deleteRowsAtIndexPaths({{0, 1}}, A::Fade);
         }, names({0, 1, 2, 3, 4}), std::nullopt,
         "the number of rows in section 0 after the update (5) must equal the number before it (5), plus 0 "
         "inserted, minus 1 deleted"},
        {"a row that is not there", [&](Model& m, TableView& t) {
             rowsOf(m).pop_back();
             return t.deleteRowsAtIndexPaths({{0, 9}}, A::Fade);
         }, names({0, 1, 2, 3}), std::nullopt, "row 9 of section 0 to delete does not exist before the update"},
        {"sections miscounted", [&](Model& m, TableView& t) {
             m.sections.push_back({"z"});
             return t.insertRowsAtIndexPaths({{1, 0}}, A::Fade);
         }, {"row 0", "row 1", "row 2", "row 3", "row 4", "z"}, std::nullopt,
         "the number of sections after the update (2) must equal the number before it (1), plus 0 inserted, "
         "minus 0 deleted"},
    };
    // Every case runs once outside and once inside edit mode, so updates must work either way.
    for (bool editing : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (editing ? " (editing)" : ""));
            TableScreen s(Model::rows(5));
            s.table->selectRowAtIndexPath(IndexPath{0, 2}, false, TableViewScrollPosition::None);
            s.table->setEditing(editing, false);
            bool ok = c.change(s.model, *s.table);
            // The change returns whether the table accepted the update; it must be accepted
            // exactly when no error text is expected.
            EXPECT_EQ(ok, c.error.empty());
            if (c.error.empty()) {
                EXPECT_EQ(s.table->lastUpdateError(), "");
                EXPECT_EQ(s.table->indexPathForSelectedRow(), c.selected);
            } else {
                // The expected text only needs to appear inside the table's error, and the full
                // error is printed on failure.
                EXPECT_NE(s.table->lastUpdateError().find(c.error), std::string::npos) << s.table->lastUpdateError();
            }
            // Whatever happened, the table shows the data source's rows, now and after the
            // animations.
            EXPECT_EQ(s.texts(), c.rows);
            // Half a second lets the row animations run out before checking again.
            s.host.advance(0.5);
            EXPECT_EQ(s.texts(), c.rows);
            int cellsInTable = 0;
            // Counts cell subviews directly, so a cell left behind by an insert, delete or fade
            // animation would make the count exceed the rows shown.
            for (auto& v : s.table->subviews()) cellsInTable += dynamic_cast<TableViewCell*>(v.get()) != nullptr;
            EXPECT_EQ(cellsInTable, int(c.rows.size()));
            for (auto& cell : s.table->visibleCells()) {
                EXPECT_EQ(cell->isEditing(), editing);
                // After the animations every cell is fully opaque, including rows that faded in.
                EXPECT_EQ(cell->alpha(), 1);
            }
        }
    }
}

TEST(TableViewEditing, SelectionStaysAndContentMovesAside) {
    TableScreen s(Model::rows(10));
    s.table->selectRowAtIndexPath(IndexPath{0, 4}, false, TableViewScrollPosition::None);
    s.table->setEditing(true, true);
    s.host.advance(0.5);
    EXPECT_EQ(s.table->indexPathForSelectedRow(), (IndexPath{0, 4}));
    auto cell = s.table->cellForRowAtIndexPath(IndexPath{0, 1});
    // In edit mode the content view starts `kEditingIndent` points in from the cell's left edge to
    // make room for the editing control.
    EXPECT_EQ(cell->contentView().frame().minX(), TableViewCell::kEditingIndent);
    ASSERT_TRUE(cell->editingControl());

    // Taps select nothing in edit mode unless the table allows it.
    s.host.tap(s.rowPoint(6, 200));
    s.host.advance(0.5);
    EXPECT_EQ(s.table->indexPathForSelectedRow(), (IndexPath{0, 4}));
    s.table->setAllowsSelectionDuringEditing(true);
    s.host.tap(s.rowPoint(6, 200));
    s.host.advance(0.5);
    EXPECT_EQ(s.table->indexPathForSelectedRow(), (IndexPath{0, 6}));
    s.table->setEditing(false, false);
    s.host.runUntilIdle();
    EXPECT_EQ(s.table->indexPathForSelectedRow(), (IndexPath{0, 6}));
    // Leaving edit mode puts the content view back at the cell's left edge, and the selection
    // survives both mode changes.
    EXPECT_EQ(cell->contentView().frame().minX(), 0);

    // Content moves aside also without a control, unless the delegate says not to; a mark left
    // of the content (at -30) comes into view.
    struct Variant {
        TableViewCellEditingStyle style;
        bool indent;
        double x;
    };
    // Style None with indent still shifts the content but shows no control; None without indent
    // leaves the content at 0; Insert shifts it and shows a control.
    for (Variant v : {Variant{TableViewCellEditingStyle::None, true, TableViewCell::kEditingIndent},
                      Variant{TableViewCellEditingStyle::None, false, 0},
                      Variant{TableViewCellEditingStyle::Insert, true, TableViewCell::kEditingIndent}}) {
        s.model.editingStyle = v.style;
        s.model.indent = v.indent;
        // Editing goes off at the end of each variant, so the next switch on re-lays the cells
        // with the new style and indent answer.
        s.table->setEditing(true, false);
        s.host.runUntilIdle();
        auto c = s.table->cellForRowAtIndexPath(IndexPath{0, 1});
        EXPECT_EQ(c->contentView().frame().minX(), v.x);
        EXPECT_EQ(c->editingControl() != nullptr, v.style != TableViewCellEditingStyle::None);
        s.table->setEditing(false, false);
    }
}

TEST(TableViewEditing, DeleteAsksForConfirmationAndInsertCommitsAtOnce) {
    TableScreen s(Model::rows(6));
    s.table->setEditing(true, false);
    s.host.runUntilIdle();
    auto cell = s.table->cellForRowAtIndexPath(IndexPath{0, 1});
    // A point inside the editing control, converted to screen coordinates; the same point is
    // reused for the second tap.
    Point minus = cell->editingControl()->convertPointTo(Point(16, 22), nullptr);
    s.host.tap(minus);
    s.host.runUntilIdle();
    ASSERT_TRUE(cell->showingDeleteConfirmation());
    ASSERT_TRUE(cell->deleteConfirmationButton());
    EXPECT_EQ(cell->deleteConfirmationButton()->currentTitle(), "Delete");
    // A tap elsewhere only takes the button away.
    s.host.tap(s.rowPoint(4));
    s.host.runUntilIdle();
    EXPECT_FALSE(cell->showingDeleteConfirmation());
    EXPECT_TRUE(s.model.log.empty());
    // Half a second lets the dismissal finish before the control is tapped again.
    s.host.advance(0.5);
    s.host.tap(minus);
    s.host.runUntilIdle();
    Rect b = cell->deleteConfirmationButton()->bounds();
    // Tapping the centre of the Delete button commits the delete through the data source, which
    // removes "row 1".
    s.host.tap(cell->deleteConfirmationButton()->convertPointTo(Point(b.midX(), b.midY()), nullptr));
    s.host.advance(0.5);
    EXPECT_EQ(s.model.log, (Lines{"commit delete row 1"}));
    EXPECT_EQ(s.texts(), names({0, 2, 3, 4, 5}));

    s.model.log.clear();
    s.model.editingStyle = TableViewCellEditingStyle::Insert;
    // Edit mode goes off and on again so the cells pick up the Insert editing style.
    s.table->setEditing(false, false);
    s.table->setEditing(true, false);
    s.host.runUntilIdle();
    auto c = s.table->cellForRowAtIndexPath(IndexPath{0, 0});
    // An Insert control commits on the first tap with no confirmation step.
    s.host.tap(c->editingControl()->convertPointTo(Point(16, 22), nullptr));
    s.host.advance(0.5);
    EXPECT_EQ(s.model.log, (Lines{"commit insert 0"}));
    // The earlier delete left rows 0, 2, 3, 4, 5, and the insert after row 0 adds "new" between
    // row 0 and row 2.
    EXPECT_EQ(s.texts(), (Lines{"row 0", "new", "row 2", "row 3", "row 4", "row 5"}));
}

TEST(TableViewSections, PlainHeadersStayAtTheTopOfTheirSection) {
    Model m;
    m.sections.assign(3, {});
    for (int s = 0; s < 3; ++s)
        for (int r = 0; r < 20; ++r) m.sections[std::size_t(s)].push_back(std::to_string(r));
    m.headers = {"A", "B", "C"};
    TableScreen s(std::move(m));
    // Each section: a 22-point header and 20 rows of 44.
    const double section = 22 + 20 * 44;
    EXPECT_EQ(s.table->rectForHeaderInSection(1), Rect(0, section, 320, 22));
    EXPECT_EQ(s.table->rectForRowAtIndexPath(IndexPath{1, 0}), Rect(0, section + 22, 320, 44));
    EXPECT_EQ(s.table->contentSize().height, 3 * section);
    // Returns the top of the first non-cell, 22-point-tall subview that overlaps the strip at the
    // top of the view, or -1 when none does.
    auto headerAt = [&](double offset) {
        s.table->setContentOffset(Point(0, offset));
        s.table->layoutIfNeeded();
        // The header views are the table's subviews that are not cells, in front.
        for (auto& v : s.table->subviews())
            if (!dynamic_cast<TableViewCell*>(v.get()) && v->frame().size.height == 22 &&
                v->frame().minY() <= offset + 22 && v->frame().maxY() > offset)
                return v->frame().minY();
        return -1.0;
    };
    // At offset 1202, well inside section 1, its header stays pinned at the top of the view rather
    // than scrolling away.
    EXPECT_EQ(headerAt(section + 300), section + 300);        // stays at the top
    // At offset 1794 section 1 ends at 1804, 10 points below the top, so its header sits just
    // above that end at 1782, pushed up by the section after it.
    EXPECT_EQ(headerAt(2 * section - 10), 2 * section - 22);  // pushed up by the next section
    EXPECT_EQ(headerAt(0), 0);
}

namespace {

// A settings-like grouped table: two groups with titles, a footer under the second.
Model groupedModel() {
    Model m;
    // A style with a detail label, so each row also shows the "detail" value on the right.
    m.cellStyle = TableViewCellStyle::Value1;
    m.sections = {{"Name", "Colour", "Size"}, {"Version"}};
    m.headers = {"General", "About"};
    m.footers = {"", "Made by us."};
    return m;
}

// Counts pixels of a rectangle (points) darker than a level on all three channels.
int darkPixels(const gfx::Image& img, const Rect& r, int level) {
    // Works in pixels: a rectangle in points is multiplied by the image's scale, so at scale 2 a
    // 120-point-wide rectangle covers 240 pixel columns.
    int n = 0;
    double s = img.scale();
    for (int y = int(r.minY() * s); y < int(r.maxY() * s); ++y)
        for (int x = int(r.minX() * s); x < int(r.maxX() * s); ++x) {
            auto c = uitest::unpack(img.pixel(x, y));
            // A pixel counts only if its red, green and blue are each below the level.
            n += c.r < level && c.g < level && c.b < level;
        }
    return n;
}

}  // namespace

// A cell's labels that do not fit shrink their font, down to 0.6 of its size, before their text
// is cut; in a title-and-value row both shrink alike, and past the smallest size the value keeps
// its room and the title is cut.
TEST(TableViewCells, LabelsShrinkBeforeTheyAreCut) {
    struct Case {
        const char* name;
        TableViewCellStyle style;
        double width;
        std::string title, value;
        bool titleWhole, valueWhole;
    };
    const Case cases[] = {
        {"a title", TableViewCellStyle::Default, 180, "Turn Multiple Pages", "", true, true},
        {"a title and a value", TableViewCellStyle::Value1, 250, "Background Color", "Gray Texture", true, true},
        {"a title past the smallest size", TableViewCellStyle::Value1, 250,
         "Internet Archive and every other library of the world", "Gray Texture", false, true},
        {"room for both", TableViewCellStyle::Value1, 320, "Name", "Gray", true, true},
    };
    // The text fits the label at the size it is drawn in.
    auto whole = [](Label& label) {
        // Empty text counts as whole; otherwise the text measured at the font actually used for
        // layout must fit the label's width, with half a point of slack for rounding.
        return label.text().empty() ||
               gfx::measureLine(label.text(), label.fontForLayout()).width <= label.frame().size.width + 0.5;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TableViewCell cell(c.style);
        cell.setFrame(Rect(0, 0, c.width, 44));
        cell.textLabel().setText(c.title);
        if (cell.detailTextLabel()) cell.detailTextLabel()->setText(c.value);
        // Lays out directly on a cell with no table or window, so the test reads the label frames
        // and fonts the cell sets itself.
        cell.layoutSubviews();
        EXPECT_EQ(whole(cell.textLabel()), c.titleWhole);
        const gfx::Font title = cell.textLabel().fontForLayout();
        // The font used may shrink but never below `kMinimumFontScale` times the label's own font
        // size; the tiny slack allows for floating-point rounding.
        EXPECT_GE(title.size, cell.textLabel().font().size * TableViewCell::kMinimumFontScale - 1e-9);
        // A title that fits in a cell narrower than 320 must have fitted by shrinking, not at full
        // size.
        if (c.titleWhole && c.width < 320) { EXPECT_LT(title.size, cell.textLabel().font().size) << "it shrank"; }
        if (Label* detail = cell.detailTextLabel()) {
            EXPECT_EQ(whole(*detail), c.valueWhole);
            // Whatever the shrinking, the title's right edge may not pass the value's left edge.
            EXPECT_LE(cell.textLabel().frame().maxX(), detail->frame().minX()) << "the two overlap";
        }
    }
}

TEST(TableViewSections, GroupedTableSnapshots) {
    struct Case {
        host::DeviceKind device;
        double scale;
        double margin;
    };
    // Phone at scale 2 with a 10-point group margin, and tablet at scale 1 with a 46-point margin,
    // so the pixel checks run at both scales.
    for (Case c : {Case{host::DeviceKind::Phone, 2, 10}, Case{host::DeviceKind::Tablet, 1, 46}}) {
        SCOPED_TRACE(c.device == host::DeviceKind::Phone ? "phone@2" : "tablet@1");
        TableScreen s(groupedModel(), TableViewStyle::Grouped, host::HeadlessOptions{c.device, c.scale});
        TableView& t = *s.table;
        double w = t.bounds().size.width;
        EXPECT_EQ(t.groupMargin(), c.margin);
        // Headers above, rows of 44, a 10-point gap under the first group, a footer under the
        // second.
        Rect h0 = t.rectForHeaderInSection(0), h1 = t.rectForHeaderInSection(1);
        EXPECT_GT(h0.size.height, 30);
        EXPECT_EQ(t.rectForRowAtIndexPath(IndexPath{0, 0}).minY(), h0.maxY());
        // The last row of the first group ends 10 points above the second group's header.
        EXPECT_EQ(t.rectForRowAtIndexPath(IndexPath{0, 2}).maxY() + 10, h1.minY());
        EXPECT_GT(t.rectForFooterInSection(1).size.height, 16);
        auto cell = t.cellForRowAtIndexPath(IndexPath{0, 1});
        EXPECT_EQ(cell->frame().minX(), c.margin);
        // Grouped cells are inset by the margin on both sides of the table.
        EXPECT_EQ(cell->frame().size.width, w - 2 * c.margin);
        // Row 1 of three rows sits in the middle of its group, and the second group's only row is
        // a single.
        EXPECT_EQ(cell->groupPosition(), TableViewCell::GroupPosition::Middle);
        EXPECT_EQ(t.cellForRowAtIndexPath(IndexPath{1, 0})->groupPosition(), TableViewCell::GroupPosition::Single);
        t.selectRowAtIndexPath(IndexPath{0, 1}, false, TableViewScrollPosition::None);

        auto img = s.host.snapshot();
        ASSERT_TRUE(img);
        // Converts a point to the pixel under it using the case's scale.
        auto at = [&](double x, double y) { return img->pixel(int(x * c.scale), int(y * c.scale)); };
        Rect r0 = t.rectForRowAtIndexPath(IndexPath{0, 0}), r1 = t.rectForRowAtIndexPath(IndexPath{0, 1});
        // The background beside the groups, a white row, the selected row blue, the corners
        // of the first row rounded off.
        EXPECT_TRUE(uitest::near(at(c.margin / 2, r0.midY()), 196, 204, 214));
        EXPECT_TRUE(uitest::near(at(c.margin + 4, r0.midY()), 255, 255, 255));
        EXPECT_TRUE(uitest::near(at(c.margin + 4, r1.midY()), 5, 117, 232));
        // One point in from the first row's top-left corner the background colour shows, within a
        // tolerance of 30, because the corner is rounded off.
        EXPECT_TRUE(uitest::near(at(c.margin + 1, r0.minY() + 1), 196, 204, 214, 30));
        // Text: the row's label, dark on white; its value on the right, blue-grey; the group
        // titles beside the groups.
        EXPECT_GT(darkPixels(*img, Rect(c.margin + 8, r0.minY() + 8, 120, 28), 90), 20);
        EXPECT_GT(darkPixels(*img, Rect(w - c.margin - 70, r0.minY() + 8, 60, 28), 140), 10);
        EXPECT_GT(darkPixels(*img, Rect(c.margin, h0.minY(), 150, h0.size.height), 140), 20);
        EXPECT_GT(darkPixels(*img, t.rectForFooterInSection(1), 140), 20);
        // Nothing dark outside the groups and titles.
        EXPECT_EQ(darkPixels(*img, Rect(0, 0, c.margin - 2, t.contentSize().height), 140), 0);
    }
}

TEST(TableViewController, EditButtonAndAppearanceDriveTheTable) {
    // The controller acts as the table's data source with four rows in one section; the rows'
    // texts are just their numbers.
    struct Rows : TableViewController {
        Rows() : TableViewController(TableViewStyle::Grouped) {}
        int numberOfRowsInSection(TableView&, int) override { return 4; }
        std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& t, const IndexPath& ip) override {
            auto c = t.dequeueReusableCellWithIdentifier("c");
            if (!c) c = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "c");
            c->textLabel().setText(std::to_string(ip.row));
            return c;
        }
    };
    uitest::Screen s;
    auto controller = std::make_shared<Rows>();
    // Installing the controller as root and running to idle gives its table a layout, so all four
    // rows have cells.
    s.window->setRootViewController(controller.get());
    s.host.runUntilIdle();
    TableView& t = controller->tableView();
    EXPECT_EQ(t.style(), TableViewStyle::Grouped);
    EXPECT_EQ(t.visibleCells().size(), 4u);
    auto edit = controller->editButtonItem();
    EXPECT_EQ(edit->title(), "Edit");
    t.selectRowAtIndexPath(IndexPath{0, 2}, false, TableViewScrollPosition::None);
    // The edit button toggles the table's editing and flips its title between "Edit" and "Done",
    // keeping the selected row.
    edit->press();
    EXPECT_TRUE(t.isEditing());
    EXPECT_EQ(edit->title(), "Done");
    EXPECT_EQ(t.indexPathForSelectedRow(), (IndexPath{0, 2}));
    edit->press();
    EXPECT_FALSE(t.isEditing());
    // The controller clears the table's selection when its view is about to appear.
    controller->viewWillAppear(false);
    EXPECT_FALSE(t.indexPathForSelectedRow());
    s.window->setRootViewController(nullptr);
    // The table may outlive its controller without calling into it.
    std::shared_ptr<TableView> table = controller->tableViewPtr();
    controller.reset();
    EXPECT_EQ(table->dataSource(), nullptr);
    table->reloadData();
    EXPECT_EQ(table->numberOfSections(), 0);
}

TEST(TableViewSections, HeightsViewsAndInsetsFromTheDelegate) {
    struct Tall : Model {
        // Only row 1 of section 0 gets 100 points; the other rows keep the default 44.
        std::optional<double> heightForRowAtIndexPath(TableView&, const IndexPath& ip) override {
            return ip == IndexPath{0, 1} ? std::optional<double>(100) : std::nullopt;
        }
        std::shared_ptr<View> viewForHeaderInSection(TableView&, int s) override {
            if (s != 1) return nullptr;
            // Made once and returned on every call, so the test can check the table placed this
            // very view.
            if (!header) header = std::make_shared<View>(Rect(0, 0, 10, 60));
            return header;
        }
        std::optional<double> heightForFooterInSection(TableView&, int s) override {
            return s == 0 ? std::optional<double>(30) : std::nullopt;
        }
        std::shared_ptr<View> header;
    };
    // Built by hand rather than with `TableScreen`, because the table also needs header and footer
    // views before the first layout.
    uitest::Screen s;
    Tall m;
    m.sections = {{"a", "b", "c"}, {"d", "e"}};
    auto table = std::make_shared<TableView>(s.window->bounds());
    table->setDataSource(&m);
    table->setDelegate(&m);
    s.window->addSubview(table);
    auto top = std::make_shared<View>(Rect(0, 0, 1, 40));
    auto bottom = std::make_shared<View>(Rect(0, 0, 1, 50));
    table->setTableHeaderView(top);
    table->setTableFooterView(bottom);
    s.host.runUntilIdle();
    TableView& t = *table;
    // 40 header view, rows 44 + 100 + 44, a 30 footer, the 60-point section view, 2 rows, 50.
    EXPECT_EQ(t.rectForRowAtIndexPath(IndexPath{0, 1}), Rect(0, 84, 320, 100));
    EXPECT_EQ(t.rectForFooterInSection(0), Rect(0, 228, 320, 30));
    EXPECT_EQ(t.rectForHeaderInSection(1), Rect(0, 258, 320, 60));
    EXPECT_EQ(t.rectForRowAtIndexPath(IndexPath{1, 0}).minY(), 318);
    EXPECT_EQ(t.contentSize().height, 318 + 88 + 50);
    EXPECT_EQ(top->frame(), Rect(0, 0, 320, 40));
    EXPECT_EQ(bottom->frame(), Rect(0, 406, 320, 50));
    ASSERT_TRUE(m.header);
    EXPECT_EQ(m.header->superview(), table.get());
    // The 10-by-60 header view takes the full 320-point width and the 60-point height at the
    // position the table computed.
    EXPECT_EQ(m.header->frame(), Rect(0, 258, 320, 60));

    // A keyboard's height of inset below: the last rows can scroll above it.
    t.setContentInset(EdgeInsets{0, 0, 216, 0});
    // The bottom inset extends scrolling: 456 points of content plus 216 of inset, minus the
    // 480-point view, allows at most 192.
    EXPECT_EQ(t.maximumContentOffset().y, 456 + 216 - 480);
    t.scrollToRowAtIndexPath(IndexPath{1, 1}, TableViewScrollPosition::Bottom, false);
    // The last row ends at 406; to sit just above the 216-point inset the offset is 406 minus the
    // 264 uncovered points, which is 142.
    EXPECT_EQ(t.contentOffset().y, 406 - 480 + 216);
    // The window still holds the table after `m` is destroyed, so its pointers to `m` are cleared
    // first.
    table->setDataSource(nullptr);
    table->setDelegate(nullptr);
}
