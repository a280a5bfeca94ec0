/*
 * Shows sections of rows supplied by a data source and delegate, building views only for what lies
 * in the visible bounds. reloadData reads the counts and computeGeometry turns them into
 * per-section offsets, row tops and the content size; layoutSubviews then creates or reuses cells
 * for visible rows, retires the rest into a pool keyed by reuse identifier, and places section
 * header and footer views. Setters and queries mark or check needsReload_, so data is pulled
 * lazily on the first query or layout. Touches highlight and select one row at a time, and edit
 * controls on cells call back into the table and on to the data source. Row and section changes
 * are queued, nested with beginUpdates/endUpdates, checked against the data source's new counts,
 * mapped from old to new positions and animated; any mismatch logs an error and falls back to a
 * full reload.
 */
#include "ui/TableView.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "fnd/Log.h"
#include "ui/Label.h"

namespace ui {

using gfx::Color;
using gfx::Point;
using gfx::Rect;
using gfx::Size;

namespace {

constexpr Color kGroupedBackground = Color::rgba(0.77, 0.80, 0.84);
constexpr Color kGroupedSeparator = Color::white(0.67);
constexpr Color kPlainSeparator = Color::white(0.88);
constexpr Color kGroupedTitle = Color::rgba(0.30, 0.34, 0.42);
// Used as both the section header and the footer height in grouped style, so groups stay apart
// even without titles.
constexpr double kGroupSpacing = 10;
constexpr double kGroupTitleInset = 10;  // titles start this far inside the group's margin

// Built once on first use and shared by every title view and the height measurements, so text is
// measured in the same font it is drawn with.
const gfx::Font& groupedHeaderFont() {
    static const gfx::Font f = gfx::Font::boldSystemFont(17);
    return f;
}
const gfx::Font& groupedFooterFont() {
    static const gfx::Font f = gfx::Font::systemFont(15);
    return f;
}

// The title of a section: a bar over a plain table, text beside a group of a grouped one.
class SectionTitleView : public View {
public:
    // Grouped titles wrap freely on a transparent background, with footers centred; plain titles
    // are a single bold line on a translucent bar.
    SectionTitleView(const std::string& title, bool grouped, bool header) : grouped_(grouped), header_(header) {
        label_ = std::make_shared<Label>();
        label_->setText(title);
        label_->setBackgroundColor(std::nullopt);
        if (grouped) {
            label_->setFont(header ? groupedHeaderFont() : groupedFooterFont());
            label_->setTextColor(kGroupedTitle);
            label_->setShadowColor(Color::white(1));
            label_->setShadowOffset(Size(0, 1));
            label_->setNumberOfLines(0);
            label_->setLineBreakMode(gfx::LineBreakMode::WordWrap);
            if (!header) label_->setTextAlignment(gfx::TextAlignment::Center);
            setBackgroundColor(std::nullopt);
        } else {
            label_->setFont(gfx::Font::boldSystemFont(18));
            label_->setTextColor(Color::white(1));
            label_->setShadowColor(Color::white(0, 0.44));
            label_->setShadowOffset(Size(0, 1));
            setBackgroundColor(Color::rgba(0.57, 0.62, 0.68, 0.92));
        }
        setOpaque(false);
        setUserInteractionEnabled(false);
        addSubview(label_);
    }
    // The margin moves the grouped text horizontally, so layout has to be redone.
    void setMargin(double m) {
        margin_ = m;
        setNeedsLayout();
    }
    void layoutSubviews() override {
        Rect b = bounds();
        if (!grouped_) {
            label_->setFrame(Rect(12, 0, std::max(0.0, b.size.width - 24), b.size.height));
            return;
        }
        // With a width of 320 and a margin of 10, the text starts at x = 20 and is 280 wide,
        // matching the width headerHeightFor measures with.
        double x = margin_ + kGroupTitleInset, w = std::max(0.0, b.size.width - 2 * x);
        Size s = gfx::measureText(label_->text(), label_->font(), w);
        // A header sits just above its group, a footer just below.
        double y = header_ ? b.size.height - s.height - 6 : 6;
        label_->setFrame(Rect(x, y, w, s.height));
    }

private:
    std::shared_ptr<Label> label_;
    bool grouped_, header_;
    double margin_ = 0;
};

}  // namespace

// Grouped tables begin with 10-point header and footer heights; plain ones keep their defaults.
TableView::TableView(const Rect& frame, TableViewStyle style) : ScrollView(frame), style_(style) {
    bool grouped = style_ == TableViewStyle::Grouped;
    separatorColor_ = grouped ? kGroupedSeparator : kPlainSeparator;
    setBackgroundColor(grouped ? kGroupedBackground : Color::white(1));
    setAlwaysBounceVertical(true);
    if (grouped) {
        sectionHeaderHeight_ = kGroupSpacing;
        sectionFooterHeight_ = kGroupSpacing;
    }
}

TableView::~TableView() {
    // Cells may outlive the table (held elsewhere, or on their way out).
    for (auto& [ip, cell] : visible_) cell->setTableView(nullptr);
    for (auto& v : subviews())
        if (auto* cell = dynamic_cast<TableViewCell*>(v.get())) cell->setTableView(nullptr);
}

void TableView::setDataSource(TableViewDataSource* dataSource) {
    // The reload is deferred: counts are pulled at the next layout or query rather than now.
    dataSource_ = dataSource;
    needsReload_ = true;
    setNeedsLayout();
}

void TableView::setDelegate(TableViewDelegate* delegate) {
    tableDelegate_ = delegate;
    ScrollView::setDelegate(delegate);
    needsReload_ = true;
    setNeedsLayout();
}

// ---- appearance ----

void TableView::setRowHeight(double h) {
    // The negated test also rejects NaN; negative and NaN heights are ignored.
    if (!(h >= 0)) return;
    rowHeight_ = h;
    needsReload_ = true;
    setNeedsLayout();
}

void TableView::setSectionHeaderHeight(double h) {
    if (!(h >= 0)) return;
    sectionHeaderHeight_ = h;
    needsReload_ = true;
    setNeedsLayout();
}

void TableView::setSectionFooterHeight(double h) {
    if (!(h >= 0)) return;
    sectionFooterHeight_ = h;
    needsReload_ = true;
    setNeedsLayout();
}

void TableView::setSeparatorStyle(TableViewCellSeparatorStyle s) {
    separatorStyle_ = s;
    // Only visible cells are updated here; cells made later pick the style up in configureCell.
    for (auto& [ip, cell] : visible_) cell->setSeparator(separatorStyle_, separatorColor_);
}

void TableView::setSeparatorColor(const Color& c) {
    separatorColor_ = c;
    for (auto& [ip, cell] : visible_) cell->setSeparator(separatorStyle_, separatorColor_);
}

void TableView::setTableHeaderView(std::shared_ptr<View> view) {
    if (tableHeaderView_ && tableHeaderView_->superview() == this) tableHeaderView_->removeFromSuperview();
    tableHeaderView_ = std::move(view);
    if (tableHeaderView_) addSubview(tableHeaderView_);
    // When a reload is pending, geometry is computed then; otherwise sections shift now by the new
    // header height.
    if (!needsReload_) computeGeometry();
    setNeedsLayout();
}

void TableView::setTableFooterView(std::shared_ptr<View> view) {
    if (tableFooterView_ && tableFooterView_->superview() == this) tableFooterView_->removeFromSuperview();
    tableFooterView_ = std::move(view);
    if (tableFooterView_) addSubview(tableFooterView_);
    if (!needsReload_) computeGeometry();
    setNeedsLayout();
}

double TableView::groupMargin() const {
    if (style_ != TableViewStyle::Grouped) return 0;
    double w = bounds().size.width;
    // Narrow tables (a phone's) keep 10 points; wide ones a share of their width.
    return w <= 400 ? 10 : std::round(std::max(31.0, 0.06 * w));
}

// ---- data and geometry ----

void TableView::loadIfNeeded() {
    if (needsReload_) reloadData();
}

void TableView::reloadData() {
    // Holds a strong reference so a callback that drops the last reference cannot destroy the
    // table mid-method.
    std::shared_ptr<View> keep = sharedFromThis();
    needsReload_ = false;
    // A reload discards any queued batch updates and pending arrival animations.
    pending_.clear();
    updateDepth_ = 0;
    arriving_.clear();
    hideDeleteConfirmations();
    // Every shown cell goes to the reuse pool; section views are dropped and rebuilt at layout.
    auto cells = std::move(visible_);
    visible_.clear();
    for (auto& [ip, cell] : cells) retire(cell);
    for (auto* m : {&headers_, &footers_}) {
        for (auto& [s, v] : *m) v->removeFromSuperview();
        m->clear();
    }
    selected_.reset();
    touched_.reset();
    counts_.clear();
    if (dataSource_) {
        // Negative counts from the data source are treated as zero.
        int sections = std::max(0, dataSource_->numberOfSectionsInTableView(*this));
        for (int s = 0; s < sections; ++s) counts_.push_back(std::max(0, dataSource_->numberOfRowsInSection(*this, s)));
    }
    computeGeometry();
    setNeedsLayout();
}

int TableView::numberOfSections() {
    loadIfNeeded();
    return int(counts_.size());
}

int TableView::numberOfRowsInSection(int section) {
    loadIfNeeded();
    return section >= 0 && section < int(counts_.size()) ? counts_[std::size_t(section)] : 0;
}

// The order of precedence is the delegate's height, then the height of the delegate's view, then
// the measured title, then the style default.
double TableView::headerHeightFor(int s) {
    if (tableDelegate_)
        if (auto h = tableDelegate_->heightForHeaderInSection(*this, s)) return std::max(0.0, *h);
    if (tableDelegate_)
        if (auto v = tableDelegate_->viewForHeaderInSection(*this, s)) {
            // The view is kept so layoutSectionViews shows this same view instead of asking the
            // delegate again.
            headers_[s] = v;
            return v->frame().size.height;
        }
    auto title = dataSource_ ? dataSource_->titleForHeaderInSection(*this, s) : std::nullopt;
    bool grouped = style_ == TableViewStyle::Grouped;
    // An untitled grouped section still gets its spacing; an untitled plain section gets no
    // header.
    if (!title || title->empty()) return grouped ? sectionHeaderHeight_ : 0;
    if (!grouped) return sectionHeaderHeight_;
    double w = std::max(0.0, bounds().size.width - 2 * (groupMargin() + kGroupTitleInset));
    // The first section gets 25 points of padding, later ones 15, so the top of the table has a
    // larger gap.
    return std::ceil(gfx::measureText(*title, groupedHeaderFont(), w).height) + (s == 0 ? 25 : 15);
}

double TableView::footerHeightFor(int s) {
    if (tableDelegate_)
        if (auto h = tableDelegate_->heightForFooterInSection(*this, s)) return std::max(0.0, *h);
    if (tableDelegate_)
        if (auto v = tableDelegate_->viewForFooterInSection(*this, s)) {
            footers_[s] = v;
            return v->frame().size.height;
        }
    auto title = dataSource_ ? dataSource_->titleForFooterInSection(*this, s) : std::nullopt;
    bool grouped = style_ == TableViewStyle::Grouped;
    if (!title || title->empty()) return grouped ? sectionFooterHeight_ : 0;
    if (!grouped) return sectionFooterHeight_;
    double w = std::max(0.0, bounds().size.width - 2 * (groupMargin() + kGroupTitleInset));
    return std::ceil(gfx::measureText(*title, groupedFooterFont(), w).height) + 16;
}

void TableView::computeGeometry() {
    // Recorded so layoutCells can recompute when the width changes, since wrapped titles and the
    // group margin depend on it.
    geometryWidth_ = bounds().size.width;
    // Section views are dropped because headerHeightFor and footerHeightFor collect the delegate's
    // views again.
    for (auto* m : {&headers_, &footers_}) {
        for (auto& [s, v] : *m) v->removeFromSuperview();
        m->clear();
    }
    sections_.assign(counts_.size(), Section());
    double y = tableHeaderView_ ? tableHeaderView_->frame().size.height : 0;
    for (std::size_t s = 0; s < counts_.size(); ++s) {
        Section& sec = sections_[s];
        sec.top = y;
        sec.headerHeight = headerHeightFor(int(s));
        sec.rowsTop = y + sec.headerHeight;
        // n + 1 running totals relative to rowsTop: rows of 44 and 60 give 0, 44, 104, and back()
        // is the total row height.
        sec.rowTops.resize(std::size_t(counts_[s]) + 1);
        sec.rowTops[0] = 0;
        for (int r = 0; r < counts_[s]; ++r) {
            double h = rowHeight_;
            if (tableDelegate_)
                if (auto d = tableDelegate_->heightForRowAtIndexPath(*this, IndexPath{int(s), r})) h = *d;
            // Negative, NaN and infinite row heights count as zero.
            if (!(h >= 0) || !std::isfinite(h)) h = 0;
            sec.rowTops[std::size_t(r) + 1] = sec.rowTops[std::size_t(r)] + h;
        }
        sec.footerHeight = footerHeightFor(int(s));
        sec.bottom = sec.rowsTop + sec.rowTops.back() + sec.footerHeight;
        y = sec.bottom;
    }
    if (tableFooterView_) y += tableFooterView_->frame().size.height;
    // The content is exactly as wide as the table, so only its height grows with the data.
    setContentSize(Size(bounds().size.width, y));
}

Rect TableView::rectForSection(int s) {
    loadIfNeeded();
    // An unknown section yields an empty rect; the rect functions below behave the same way for
    // unknown sections and rows.
    if (s < 0 || s >= int(sections_.size())) return Rect();
    const Section& sec = sections_[std::size_t(s)];
    return Rect(0, sec.top, bounds().size.width, sec.bottom - sec.top);
}

Rect TableView::rectForHeaderInSection(int s) {
    loadIfNeeded();
    if (s < 0 || s >= int(sections_.size())) return Rect();
    const Section& sec = sections_[std::size_t(s)];
    return Rect(0, sec.top, bounds().size.width, sec.headerHeight);
}

Rect TableView::rectForFooterInSection(int s) {
    loadIfNeeded();
    if (s < 0 || s >= int(sections_.size())) return Rect();
    const Section& sec = sections_[std::size_t(s)];
    return Rect(0, sec.bottom - sec.footerHeight, bounds().size.width, sec.footerHeight);
}

bool TableView::validRow(const IndexPath& ip) const {
    return ip.section >= 0 && ip.section < int(counts_.size()) && ip.row >= 0 &&
           ip.row < counts_[std::size_t(ip.section)];
}

Rect TableView::rectForRowAtIndexPath(const IndexPath& ip) {
    loadIfNeeded();
    if (!validRow(ip)) return Rect();
    const Section& sec = sections_[std::size_t(ip.section)];
    double top = sec.rowsTop + sec.rowTops[std::size_t(ip.row)];
    return Rect(0, top, bounds().size.width, sec.rowTops[std::size_t(ip.row) + 1] - sec.rowTops[std::size_t(ip.row)]);
}

std::vector<IndexPath> TableView::indexPathsForRowsInRect(const Rect& rect) {
    loadIfNeeded();
    std::vector<IndexPath> out;
    double lo = rect.minY(), hi = rect.maxY();
    for (std::size_t s = 0; s < sections_.size(); ++s) {
        const Section& sec = sections_[s];
        double rowsEnd = sec.rowsTop + sec.rowTops.back();
        // Sections whose rows lie wholly above or below the rect, or that have no rows, are
        // skipped.
        if (rowsEnd <= lo || sec.rowsTop >= hi || counts_[s] == 0) continue;
        // The first row ending below lo, then on while rows start above hi.
        auto first = std::upper_bound(sec.rowTops.begin() + 1, sec.rowTops.end(), lo - sec.rowsTop);
        for (auto it = first; it != sec.rowTops.end(); ++it) {
            int r = int(it - sec.rowTops.begin()) - 1;
            if (sec.rowsTop + sec.rowTops[std::size_t(r)] >= hi) break;
            out.push_back(IndexPath{int(s), r});
        }
    }
    return out;
}

std::optional<IndexPath> TableView::indexPathForRowAtPoint(const Point& p) {
    loadIfNeeded();
    if (p.x < 0 || p.x >= bounds().size.width) return std::nullopt;
    // A very thin strip at the point narrows the candidates, and the exact check below picks the
    // row that contains the point.
    for (const IndexPath& ip : indexPathsForRowsInRect(Rect(p.x, p.y, 1, 0.001))) {
        Rect r = rectForRowAtIndexPath(ip);
        if (p.y >= r.minY() && p.y < r.maxY()) return ip;
    }
    return std::nullopt;
}

// ---- cells ----

std::shared_ptr<TableViewCell> TableView::dequeueReusableCellWithIdentifier(const std::string& identifier) {
    // The last cell pooled is handed out first; nullptr tells the caller to create one.
    auto it = reuse_.find(identifier);
    if (it == reuse_.end() || it->second.empty()) return nullptr;
    std::shared_ptr<TableViewCell> cell = std::move(it->second.back());
    it->second.pop_back();
    cell->prepareForReuse();
    return cell;
}

void TableView::retire(const std::shared_ptr<TableViewCell>& cell) {
    cell->setHighlighted(false);
    cell->removeFromSuperview();
    cell->setTableView(nullptr);
    // Cells without a reuse identifier are not pooled and go away with their last reference.
    if (!cell->reuseIdentifier().empty()) reuse_[cell->reuseIdentifier()].push_back(cell);
}

void TableView::configureCell(TableViewCell& cell, const IndexPath& ip) {
    // Without a data source no row is editable; editable rows default to Delete with indentation
    // when there is no delegate.
    bool canEdit = dataSource_ ? dataSource_->canEditRowAtIndexPath(*this, ip) : false;
    TableViewCellEditingStyle style = TableViewCellEditingStyle::None;
    bool indent = false;
    if (canEdit) {
        style = tableDelegate_ ? tableDelegate_->editingStyleForRowAtIndexPath(*this, ip)
                               : TableViewCellEditingStyle::Delete;
        indent = tableDelegate_ ? tableDelegate_->shouldIndentWhileEditingRowAtIndexPath(*this, ip) : true;
    }
    cell.setEditingStyle(style);
    cell.setShouldIndentWhileEditing(indent);
    if (tableDelegate_)
        if (auto t = tableDelegate_->titleForDeleteConfirmationButtonForRowAtIndexPath(*this, ip))
            cell.setDeleteConfirmationTitle(*t);
    cell.setSeparator(separatorStyle_, separatorColor_);
    if (style_ == TableViewStyle::Grouped) {
        int n = counts_[std::size_t(ip.section)];
        using P = TableViewCell::GroupPosition;
        // With three rows, row 0 is Top, row 1 Middle and row 2 Bottom; a lone row is Single.
        cell.setGroupPosition(n == 1 ? P::Single : ip.row == 0 ? P::Top : ip.row == n - 1 ? P::Bottom : P::Middle);
    } else {
        cell.setGroupPosition(TableViewCell::GroupPosition::None);
    }
}

std::shared_ptr<TableViewCell> TableView::makeCell(const IndexPath& ip) {
    std::shared_ptr<TableViewCell> cell = dataSource_ ? dataSource_->cellForRowAtIndexPath(*this, ip) : nullptr;
    // A missing cell is logged and replaced by a blank one, so layout can go on.
    if (!cell) {
        fnd::logLine("TableView: the data source gave no cell for row " + std::to_string(ip.row) + " of section " +
                     std::to_string(ip.section) + "; an empty one is shown");
        cell = std::make_shared<TableViewCell>();
    }
    cell->setTableView(this);
    configureCell(*cell, ip);
    cell->setEditing(editing_, false);
    cell->setSelected(selected_ == ip, false);
    if (tableDelegate_) tableDelegate_->willDisplayCell(*this, *cell, ip);
    insertSubview(cell, 0);  // below the section views
    return cell;
}

void TableView::layoutCells() {
    std::shared_ptr<View> keep = sharedFromThis();
    // Row rects and title heights depend on the width, so a resize rebuilds the geometry first.
    if (std::fabs(bounds().size.width - geometryWidth_) > 1e-9) computeGeometry();
    std::vector<IndexPath> wanted = indexPathsForRowsInRect(bounds());
    std::set<IndexPath> keepSet(wanted.begin(), wanted.end());
    for (auto it = visible_.begin(); it != visible_.end();) {
        // The row under the finger is kept even when scrolled away, so its highlight and tap
        // survive until the touch ends.
        if (keepSet.count(it->first) || it->first == touched_) {
            ++it;
            continue;
        }
        auto cell = it->second;
        it = visible_.erase(it);
        retire(cell);
    }
    double margin = groupMargin();
    for (const IndexPath& ip : wanted) {
        auto found = visible_.find(ip);
        if (found == visible_.end()) {
            auto cell = makeCell(ip);
            Rect r = rectForRowAtIndexPath(ip);
            r = Rect(r.minX() + margin, r.minY(), std::max(0.0, r.size.width - 2 * margin), r.size.height);
            cell->setFrame(r);
            cell->layoutIfNeeded();
            visible_[ip] = cell;
            continue;
        }
    }
    // Every kept cell, old or new, is moved to its row's current rect, inset by the group margin.
    for (auto& [ip, cell] : visible_) {
        if (!validRow(ip)) continue;
        Rect r = rectForRowAtIndexPath(ip);
        cell->setFrame(Rect(r.minX() + margin, r.minY(), std::max(0.0, r.size.width - 2 * margin), r.size.height));
    }
}

void TableView::layoutSectionViews() {
    Rect visible = bounds();
    double margin = groupMargin();
    // Views scrolled out are only detached, not forgotten, so the same view returns when its
    // section comes back.
    auto place = [&](std::map<int, std::shared_ptr<View>>& views, int s, bool header, Rect r) {
        bool inView = r.size.height > 0 && r.maxY() > visible.minY() && r.minY() < visible.maxY();
        auto it = views.find(s);
        if (!inView) {
            if (it != views.end() && it->second->superview() == this) it->second->removeFromSuperview();
            return;
        }
        std::shared_ptr<View> v = it != views.end() ? it->second : makeHeaderFooter(s, header);
        if (!v) return;
        views[s] = v;
        if (v->superview() != this) addSubview(v);
        if (auto* t = dynamic_cast<SectionTitleView*>(v.get())) t->setMargin(margin);
        v->setFrame(r);
    };
    for (std::size_t s = 0; s < sections_.size(); ++s) {
        const Section& sec = sections_[s];
        Rect h(0, sec.top, visible.size.width, sec.headerHeight);
        if (style_ == TableViewStyle::Plain) {
            // A plain table's header stays at the top while its section passes under it.
            double top = visible.minY() + contentInset().top;
            // With a section from 0 to 300, a 22-point header and no footer, a scroll of 100 puts
            // the header at 100; at 290 the limit 278 lets the next section push it up.
            double limit = sec.bottom - sec.footerHeight - sec.headerHeight;
            h.origin.y = std::max(sec.top, std::min(top, limit));
        }
        place(headers_, int(s), true, h);
        place(footers_, int(s), false, Rect(0, sec.bottom - sec.footerHeight, visible.size.width, sec.footerHeight));
    }
    // Headers are raised above cells and footers so rows pass beneath the pinned ones.
    for (auto& [s, v] : headers_)
        if (v->superview() == this) bringSubviewToFront(v.get());
    double w = visible.size.width;
    if (tableHeaderView_) tableHeaderView_->setFrame(Rect(0, 0, w, tableHeaderView_->frame().size.height));
    if (tableFooterView_) {
        // The footer view follows the last section, or the table header when there are no
        // sections.
        double y = sections_.empty() ? (tableHeaderView_ ? tableHeaderView_->frame().size.height : 0) : sections_.back().bottom;
        tableFooterView_->setFrame(Rect(0, y, w, tableFooterView_->frame().size.height));
    }
}

// The delegate's view wins; otherwise a title view is built, and nullptr means the section shows
// nothing.
std::shared_ptr<View> TableView::makeHeaderFooter(int s, bool header) {
    if (tableDelegate_) {
        auto v = header ? tableDelegate_->viewForHeaderInSection(*this, s) : tableDelegate_->viewForFooterInSection(*this, s);
        if (v) return v;
    }
    if (!dataSource_) return nullptr;
    auto title = header ? dataSource_->titleForHeaderInSection(*this, s) : dataSource_->titleForFooterInSection(*this, s);
    if (!title || title->empty()) return nullptr;
    return std::make_shared<SectionTitleView>(*title, style_ == TableViewStyle::Grouped, header);
}

void TableView::layoutSubviews() {
    // Cells are laid out before section views so that headers end up above them.
    ScrollView::layoutSubviews();
    loadIfNeeded();
    layoutCells();
    layoutSectionViews();
}

std::shared_ptr<TableViewCell> TableView::cellForRowAtIndexPath(const IndexPath& ip) {
    // Layout runs first so the answer matches the current bounds; rows out of view give nullptr.
    layoutIfNeeded();
    auto it = visible_.find(ip);
    return it == visible_.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<TableViewCell>> TableView::visibleCells() {
    layoutIfNeeded();
    std::vector<std::shared_ptr<TableViewCell>> out;
    for (auto& [ip, cell] : visible_) out.push_back(cell);
    return out;
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() {
    layoutIfNeeded();
    std::vector<IndexPath> out;
    for (auto& [ip, cell] : visible_) out.push_back(ip);
    return out;
}

std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell& cell) const {
    // Only visible cells are searched, without forcing layout.
    for (auto& [ip, c] : visible_)
        if (c.get() == &cell) return ip;
    return std::nullopt;
}

void TableView::scrollToRowAtIndexPath(const IndexPath& ip, TableViewScrollPosition position, bool animated) {
    loadIfNeeded();
    if (!validRow(ip)) {
        fnd::logLine("TableView: no row " + std::to_string(ip.row) + " in section " + std::to_string(ip.section) +
                     " to scroll to");
        return;
    }
    Rect r = rectForRowAtIndexPath(ip);
    double h = bounds().size.height;
    Point p = contentOffset();
    switch (position) {
        case TableViewScrollPosition::Top: p.y = r.minY() - contentInset().top; break;
        // A row from 200 to 244 in a 400-point table gives an offset of 222 - 200 = 22 before
        // clamping.
        case TableViewScrollPosition::Middle: p.y = r.midY() - h / 2; break;
        case TableViewScrollPosition::Bottom: p.y = r.maxY() - h + contentInset().bottom; break;
        case TableViewScrollPosition::None: scrollRectToVisible(r, animated); return;
    }
    Point min = minimumContentOffset(), max = maximumContentOffset();
    // The offset is kept within the scrollable range and only set when it changes.
    p.y = std::clamp(p.y, min.y, max.y);
    if (!(p == contentOffset())) setContentOffset(p, animated);
}

// ---- selection ----

void TableView::selectRowAtIndexPath(std::optional<IndexPath> ip, bool animated, TableViewScrollPosition position) {
    loadIfNeeded();
    // An invalid path clears the selection.
    if (ip && !validRow(*ip)) ip.reset();
    if (selected_ && selected_ != ip) {
        if (auto c = visible_.find(*selected_); c != visible_.end()) c->second->setSelected(false, animated);
    }
    selected_ = ip;
    if (!ip) return;
    if (auto c = visible_.find(*ip); c != visible_.end()) c->second->setSelected(true, animated);
    // The table scrolls only when a position is asked for; no delegate call is made here.
    if (position != TableViewScrollPosition::None) scrollToRowAtIndexPath(*ip, position, animated);
}

void TableView::deselectRowAtIndexPath(const IndexPath& ip, bool animated) {
    if (selected_ != ip) return;
    selected_.reset();
    if (auto c = visible_.find(ip); c != visible_.end()) c->second->setSelected(false, animated);
}

void TableView::userSelect(const IndexPath& tapped) {
    std::shared_ptr<View> keep = sharedFromThis();
    // The delegate may redirect the tap to another row or veto it by returning nothing.
    std::optional<IndexPath> ip = tableDelegate_ ? tableDelegate_->willSelectRowAtIndexPath(*this, tapped) : tapped;
    if (!ip || !validRow(*ip)) return;
    if (selected_ && *selected_ != *ip) {
        IndexPath old = *selected_;
        // The old row is deselected only if the delegate allows it, and then it gets its
        // did-deselect call.
        std::optional<IndexPath> d = tableDelegate_ ? tableDelegate_->willDeselectRowAtIndexPath(*this, old) : old;
        if (d && validRow(*d)) {
            deselectRowAtIndexPath(*d, false);
            if (tableDelegate_) tableDelegate_->didDeselectRowAtIndexPath(*this, *d);
        }
    }
    selectRowAtIndexPath(*ip, false, TableViewScrollPosition::None);
    if (tableDelegate_) tableDelegate_->didSelectRowAtIndexPath(*this, *ip);
}

void TableView::touchesBegan(const TouchSet& touches, Event*) {
    // A finger whose end never came back here (its cell left the table) no longer counts.
    if (auto held = touch_.lock(); (held && held->phase() != TouchPhase::Ended && held->phase() != TouchPhase::Cancelled) || touches.empty())
        return;
    if (touched_)
        if (auto c = visible_.find(*touched_); c != visible_.end()) c->second->setHighlighted(false);
    const Touch& t = *touches.front();
    touch_ = touches.front();
    touchDismissedConfirmation_ = false;
    // A tap anywhere while a delete waits for confirmation only takes the button away.
    for (auto& [ip, cell] : visible_)
        if (cell->showingDeleteConfirmation()) touchDismissedConfirmation_ = true;
    if (touchDismissedConfirmation_) {
        hideDeleteConfirmations();
        return;
    }
    if (!selectable()) return;
    touched_ = indexPathForRowAtPoint(t.locationInView(this));
    if (touched_)
        if (auto c = visible_.find(*touched_); c != visible_.end()) c->second->setHighlighted(true);
}

void TableView::touchesMoved(const TouchSet&, Event*) {}

void TableView::touchesEnded(const TouchSet& touches, Event*) {
    auto held = touch_.lock();
    // Events that do not include the tracked finger are ignored.
    bool mine = held && std::any_of(touches.begin(), touches.end(), [&](const auto& t) { return t == held; });
    if (!mine) return;
    touch_.reset();
    std::optional<IndexPath> ip = touched_;
    touched_.reset();
    if (!ip) return;
    if (auto c = visible_.find(*ip); c != visible_.end()) c->second->setHighlighted(false);
    // The row may have gone away during the touch through batch updates.
    if (validRow(*ip)) userSelect(*ip);
}

void TableView::touchesCancelled(const TouchSet& touches, Event*) {
    auto held = touch_.lock();
    bool mine = held && std::any_of(touches.begin(), touches.end(), [&](const auto& t) { return t == held; });
    if (!mine) return;
    touch_.reset();
    if (touched_)
        if (auto c = visible_.find(*touched_); c != visible_.end()) c->second->setHighlighted(false);
    touched_.reset();
    // Relayout lets a cell that was kept only because it was touched be retired now.
    setNeedsLayout();
}

// ---- editing ----

void TableView::hideDeleteConfirmations(const TableViewCell* except) {
    for (auto& [ip, cell] : visible_)
        if (cell.get() != except) cell->setShowingDeleteConfirmation(false, true);
}

void TableView::setEditing(bool editing, bool animated) {
    // Repeating the current state does nothing, so visible cells are not reconfigured needlessly.
    if (editing == editing_) return;
    editing_ = editing;
    hideDeleteConfirmations();
    // The selection stays: screens act on the row tapped last, also in edit mode.
    for (auto& [ip, cell] : visible_) {
        // Editing styles are asked for again, since the delegate may answer differently in edit
        // mode.
        configureCell(*cell, ip);
        cell->setEditing(editing, animated);
    }
}

void TableView::cellEditingControlTapped(TableViewCell& cell) {
    std::shared_ptr<View> keep = sharedFromThis();
    auto ip = indexPathForCell(cell);
    // A cell that is not shown, or a tap outside edit mode, is ignored.
    if (!ip || !editing_) return;
    if (cell.editingStyle() == TableViewCellEditingStyle::Delete) {
        hideDeleteConfirmations(&cell);
        // The others are hidden first, so at most one delete button shows at a time.
        cell.setShowingDeleteConfirmation(!cell.showingDeleteConfirmation(), true);
    } else if (cell.editingStyle() == TableViewCellEditingStyle::Insert && dataSource_) {
        dataSource_->commitEditingStyle(*this, TableViewCellEditingStyle::Insert, *ip);
    }
}

void TableView::cellDeleteConfirmed(TableViewCell& cell) {
    std::shared_ptr<View> keep = sharedFromThis();
    auto ip = indexPathForCell(cell);
    // The button goes away before the data source acts, which may delete the row.
    cell.setShowingDeleteConfirmation(false);
    if (ip && dataSource_) dataSource_->commitEditingStyle(*this, TableViewCellEditingStyle::Delete, *ip);
}

void TableView::cellAccessoryButtonTapped(TableViewCell& cell) {
    std::shared_ptr<View> keep = sharedFromThis();
    auto ip = indexPathForCell(cell);
    if (ip && tableDelegate_) tableDelegate_->accessoryButtonTappedForRowWithIndexPath(*this, *ip);
}

// ---- batches ----

void TableView::beginUpdates() { ++updateDepth_; }

bool TableView::endUpdates() {
    // An endUpdates without a matching beginUpdates does nothing and reports success.
    if (updateDepth_ == 0) return true;
    // Nested batches apply only when the outermost one ends.
    if (--updateDepth_ > 0) return true;
    return applyUpdates();
}

bool TableView::queue(Update update) {
    pending_.push_back(std::move(update));
    // Outside a batch, each call applies at once.
    return updateDepth_ > 0 ? true : applyUpdates();
}

bool TableView::insertRowsAtIndexPaths(const std::vector<IndexPath>& ips, TableViewRowAnimation a) {
    return queue(Update{Update::Kind::InsertRows, ips, {}, a});
}
bool TableView::deleteRowsAtIndexPaths(const std::vector<IndexPath>& ips, TableViewRowAnimation a) {
    return queue(Update{Update::Kind::DeleteRows, ips, {}, a});
}
bool TableView::reloadRowsAtIndexPaths(const std::vector<IndexPath>& ips, TableViewRowAnimation a) {
    return queue(Update{Update::Kind::ReloadRows, ips, {}, a});
}
bool TableView::insertSections(const std::vector<int>& s, TableViewRowAnimation a) {
    return queue(Update{Update::Kind::InsertSections, {}, s, a});
}
bool TableView::deleteSections(const std::vector<int>& s, TableViewRowAnimation a) {
    return queue(Update{Update::Kind::DeleteSections, {}, s, a});
}
bool TableView::reloadSections(const std::vector<int>& s, TableViewRowAnimation a) {
    return queue(Update{Update::Kind::ReloadSections, {}, s, a});
}

bool TableView::refuse(std::string message) {
    // The message stays in lastUpdateError_; the full reload leaves the table consistent with the
    // data source, and false tells the caller.
    lastUpdateError_ = "Invalid table update: " + message;
    fnd::logLine("TableView: " + lastUpdateError_ + "; the table reloads its data instead");
    reloadData();
    return false;
}

bool TableView::applyUpdates() {
    std::shared_ptr<View> keep = sharedFromThis();
    std::vector<Update> updates = std::move(pending_);
    pending_.clear();
    lastUpdateError_.clear();
    if (needsReload_) {
        // Nothing shown yet: the data source's counts are simply the first ones.
        reloadData();
        return true;
    }
    using K = Update::Kind;
    // Sets drop indexes repeated within or across updates.
    std::set<int> delSections, insSections, reloadSecs;
    std::set<IndexPath> delRows, insRows, reloadRows;
    std::map<IndexPath, TableViewRowAnimation> animationOf;  // old rows going, new rows coming
    const int oldSections = int(counts_.size());
    for (const Update& u : updates) {
        for (int s : u.sections) {
            if (u.kind == K::DeleteSections) delSections.insert(s);
            if (u.kind == K::InsertSections) insSections.insert(s);
            if (u.kind == K::ReloadSections) reloadSecs.insert(s);
        }
        for (const IndexPath& ip : u.rows) {
            if (u.kind == K::DeleteRows) delRows.insert(ip);
            if (u.kind == K::InsertRows) insRows.insert(ip);
            if (u.kind == K::ReloadRows) reloadRows.insert(ip);
        }
    }
    std::vector<int> newCounts;
    if (dataSource_) {
        int n = std::max(0, dataSource_->numberOfSectionsInTableView(*this));
        for (int s = 0; s < n; ++s) newCounts.push_back(std::max(0, dataSource_->numberOfRowsInSection(*this, s)));
    }
    const int newSections = int(newCounts.size());
    auto str = [](auto v) { return std::to_string(v); };
    // Deletions and reloads use the old section numbers; insertions use the new ones.
    for (int s : delSections)
        if (s < 0 || s >= oldSections) return refuse("section " + str(s) + " to delete does not exist (" + str(oldSections) + " sections)");
    for (int s : reloadSecs)
        if (s < 0 || s >= oldSections) return refuse("section " + str(s) + " to reload does not exist (" + str(oldSections) + " sections)");
    for (int s : insSections)
        if (s < 0 || s >= newSections)
            return refuse("section " + str(s) + " to insert is past the " + str(newSections) + " sections after the update");
    // Three sections with one deleted and two inserted must become four.
    int expectedSections = oldSections - int(delSections.size()) + int(insSections.size());
    if (newSections != expectedSections)
        return refuse("the number of sections after the update (" + str(newSections) +
                      ") must equal the number before it (" + str(oldSections) + "), plus " + str(insSections.size()) +
                      " inserted, minus " + str(delSections.size()) + " deleted");
    auto oldRow = [&](const IndexPath& ip, const char* what) -> std::string {
        if (ip.section < 0 || ip.section >= oldSections || ip.row < 0 || ip.row >= counts_[std::size_t(ip.section)])
            return std::string("row ") + str(ip.row) + " of section " + str(ip.section) + " to " + what +
                   " does not exist before the update";
        return {};
    };
    for (const IndexPath& ip : delRows)
        if (auto e = oldRow(ip, "delete"); !e.empty()) return refuse(e);
    for (const IndexPath& ip : reloadRows)
        if (auto e = oldRow(ip, "reload"); !e.empty()) return refuse(e);
    for (const IndexPath& ip : insRows)
        if (ip.section < 0 || ip.section >= newSections || ip.row < 0 || ip.row >= newCounts[std::size_t(ip.section)])
            return refuse("row " + str(ip.row) + " of section " + str(ip.section) +
                          " to insert does not exist after the update");
    // Sections that stay, old and new numbers in step.
    std::vector<int> keptOld, keptNew;
    for (int s = 0; s < oldSections; ++s)
        if (!delSections.count(s)) keptOld.push_back(s);
    for (int s = 0; s < newSections; ++s)
        if (!insSections.count(s)) keptNew.push_back(s);
    std::map<int, int> sectionMap;
    // With three old sections, section 1 deleted and section 0 inserted, old 0 maps to new 1 and
    // old 2 to new 2.
    for (std::size_t i = 0; i < keptOld.size(); ++i) sectionMap[keptOld[i]] = keptNew[i];
    for (std::size_t i = 0; i < keptOld.size(); ++i) {
        int o = keptOld[i], n = keptNew[i];
        // Reloaded sections replace all their rows, so their row counts are not checked.
        if (reloadSecs.count(o)) continue;
        int del = 0, ins = 0;
        for (const IndexPath& ip : delRows) del += ip.section == o;
        for (const IndexPath& ip : insRows) ins += ip.section == n;
        // Five rows with two deleted and one inserted must become four.
        int expected = counts_[std::size_t(o)] - del + ins;
        if (newCounts[std::size_t(n)] != expected)
            return refuse("the number of rows in section " + str(n) + " after the update (" +
                          str(newCounts[std::size_t(n)]) + ") must equal the number before it (" +
                          str(counts_[std::size_t(o)]) + "), plus " + str(ins) + " inserted, minus " + str(del) +
                          " deleted");
    }

    // Where each old row goes: rows that stay keep their order among the rows not inserted.
    auto mapRow = [&](const IndexPath& ip) -> std::optional<IndexPath> {
        auto sm = sectionMap.find(ip.section);
        // Rows in deleted or reloaded sections, and deleted rows, have no new place.
        if (sm == sectionMap.end() || reloadSecs.count(ip.section) || delRows.count(ip)) return std::nullopt;
        int before = 0;  // surviving rows above it
        for (int r = 0; r < ip.row; ++r) before += !delRows.count(IndexPath{ip.section, r});
        int n = sm->second, row = -1;
        // With row 1 deleted and new row 0 inserted, old row 3 has two survivors above it and
        // lands on new row 3 after skipping the insertion.
        for (int r = 0, seen = 0; r < newCounts[std::size_t(n)]; ++r) {
            if (insRows.count(IndexPath{n, r})) continue;
            if (seen++ == before) {
                row = r;
                break;
            }
        }
        return row < 0 ? std::nullopt : std::optional<IndexPath>(IndexPath{n, row});
    };
    for (const Update& u : updates)
        for (const IndexPath& ip : u.rows) animationOf[ip] = u.animation;
    TableViewRowAnimation sectionAnimation = TableViewRowAnimation::Fade;
    // All section-level motion uses the last section update's animation, Fade by default.
    for (const Update& u : updates)
        if (!u.sections.empty()) sectionAnimation = u.animation;

    hideDeleteConfirmations();
    // Cells in view: moved to their new rows, or on their way out.
    std::vector<std::pair<std::shared_ptr<TableViewCell>, TableViewRowAnimation>> leaving;
    std::map<IndexPath, std::shared_ptr<TableViewCell>> moved;
    for (auto& [ip, cell] : visible_) {
        auto to = mapRow(ip);
        // A reloaded row leaves even though it survives; its replacement arrives at the new path
        // with the same animation.
        if (to && !reloadRows.count(ip)) {
            moved[*to] = cell;
            continue;
        }
        auto a = animationOf.find(ip);
        leaving.push_back({cell, a != animationOf.end() ? a->second : sectionAnimation});
        if (to) arriving_[*to] = a != animationOf.end() ? a->second : sectionAnimation;
    }
    // visible_ is now keyed by new index paths.
    visible_ = std::move(moved);
    for (const IndexPath& ip : insRows) arriving_[ip] = animationOf[ip];
    for (int s : insSections)
        for (int r = 0; r < newCounts[std::size_t(s)]; ++r) arriving_[IndexPath{s, r}] = sectionAnimation;
    for (int s : reloadSecs)
        if (auto n = sectionMap.find(s); n != sectionMap.end())
            for (int r = 0; r < newCounts[std::size_t(n->second)]; ++r) arriving_[IndexPath{n->second, r}] = sectionAnimation;
    // Selection and the touched row follow their rows, and are cleared if those rows were deleted.
    if (selected_) selected_ = mapRow(*selected_);
    if (touched_) touched_ = mapRow(*touched_);

    counts_ = newCounts;
    computeGeometry();
    // Positions within a group may have changed, so each moved cell is configured again.
    for (auto& [ip, cell] : visible_) configureCell(*cell, ip);

    bool animate = View::areAnimationsEnabled() && !updates.empty();
    bool anyMotion = false;
    for (const Update& u : updates) anyMotion |= u.animation != TableViewRowAnimation::None;
    // Animation runs only when animations are enabled and some update asked for motion.
    animate = animate && anyMotion;
    // Cells that stay move from where they are; new ones appear in their places first
    // (without animation), from where they come in.
    std::map<IndexPath, Rect> before;
    // Old frames are captured under the new keys before layoutCells moves each cell to its new
    // frame.
    for (auto& [ip, cell] : visible_) before[ip] = cell->frame();
    layoutCells();
    double width = bounds().size.width;
    std::vector<std::pair<std::shared_ptr<TableViewCell>, Rect>> coming;
    for (auto& [ip, cell] : visible_) {
        if (auto b = before.find(ip); b != before.end()) {
            Rect end = cell->frame();
            if (animate && !(end == b->second)) {
                // The cell is put back at its old frame so the animation below carries it to the
                // new one.
                cell->setFrame(b->second);
                coming.push_back({cell, end});
            }
            continue;
        }
        auto a = arriving_.find(ip);
        TableViewRowAnimation anim = a != arriving_.end() ? a->second : TableViewRowAnimation::None;
        if (!animate || anim == TableViewRowAnimation::None || a == arriving_.end()) continue;
        Rect end = cell->frame();
        // Right slides in from one width to the left, Left from one width to the right; every
        // other style fades in.
        if (anim == TableViewRowAnimation::Right) cell->setFrame(Rect(end.minX() - width, end.minY(), end.size.width, end.size.height));
        else if (anim == TableViewRowAnimation::Left) cell->setFrame(Rect(end.minX() + width, end.minY(), end.size.width, end.size.height));
        else cell->setAlpha(0);
        coming.push_back({cell, end});
    }
    // Arrival animations apply only to this batch.
    arriving_.clear();
    for (auto& [cell, anim] : leaving) {
        // Without animation a leaving cell is retired at once.
        if (!animate || anim == TableViewRowAnimation::None) {
            retire(cell);
            continue;
        }
        std::shared_ptr<TableViewCell> c = cell;
        // Held weakly so a running animation does not keep the table alive.
        std::weak_ptr<View> weakTable = weak_from_this();
        Rect f = c->frame();
        View::animate(kRowAnimationDuration, [c, anim = anim, f, width] {
            if (anim == TableViewRowAnimation::Right) c->setFrame(Rect(f.minX() + width, f.minY(), f.size.width, f.size.height));
            else if (anim == TableViewRowAnimation::Left) c->setFrame(Rect(f.minX() - width, f.minY(), f.size.width, f.size.height));
            else c->setAlpha(0);
        }, [c, weakTable](bool) {
            auto table = std::static_pointer_cast<TableView>(weakTable.lock());
            // The cell is retired only if it still belongs to this table and has not been shown
            // again meanwhile; if the table is gone it is only removed from view.
            if (table && c->tableView() == table.get() && !table->indexPathForCell(*c)) table->retire(c);
            else if (!table) c->removeFromSuperview();
        });
    }
    if (!coming.empty()) {
        View::animate(kRowAnimationDuration, [coming] {
            for (auto& [cell, end] : coming) {
                cell->setFrame(end);
                cell->setAlpha(1);
            }
        });
    }
    // Section views are placed last, against the new geometry.
    layoutSectionViews();
    return true;
}

}  // namespace ui
