/*
 * Builds and runs the table-of-contents screen. The constructor reads the PDF's outline tree once
 * and flattens it, depth first, into rows of title, 0-based page index and indent, which the table
 * data source methods then serve, with one placeholder row when there are none. The view comes
 * from the registered interface or, failing that, from buildTOCView; both attach the table through
 * setTableView, which makes this controller its data source and delegate. viewDidLoad creates the
 * Close button and the TOC/Bookmarks switch, viewWillAppear themes the bars, and viewDidUnload
 * releases them. Choosing a row goes to the delegate; choosing Bookmarks swaps this controller for
 * the list the installed maker builds.
 */
#include "reader/TOCViewController.h"

#include <algorithm>

#include "core/DeviceUtils.h"
#include "core/PathUtils.h"
#include "core/Preferences.h"
#include "core/Theme.h"
#include "core/ThemeManager.h"
#include "engine/PDFData.h"
#include "fnd/Localization.h"
#include "fnd/Log.h"
#include "reader/TOCCell.h"
#include "reader/TOCViewDelegate.h"
#include "ui/BarButtonItem.h"
#include "ui/Interface.h"
#include "ui/Label.h"
#include "ui/NavigationController.h"
#include "ui/SegmentedControl.h"
#include "ui/TableViewCell.h"
#include "ui/Toolbar.h"

namespace korvane {

namespace {

// The screen's interface file: a list over the whole view.
void buildTOCView(TOCViewController& owner) {
    // 320x460 is only a starting size: the flexible width and height masks let the view and its
    // table fill the space they are given.
    auto view = std::make_shared<ui::View>(gfx::Rect(0, 0, 320, 460));
    view->setAutoresizingMask(ui::kAutoresizingFlexibleWidth | ui::kAutoresizingFlexibleHeight);
    auto table = std::make_shared<ui::TableView>(view->bounds(), ui::TableViewStyle::Plain);
    table->setAutoresizingMask(ui::kAutoresizingFlexibleWidth | ui::kAutoresizingFlexibleHeight);
    view->addSubview(table);
    owner.setView(view);
    // setTableView rather than a plain assignment, so the table gets this controller as its data
    // source and delegate.
    owner.setTableView(table);
}
// Registers buildTOCView under the same name that loadView passes to ui::Interface::load.
ui::InterfaceRegistration gTOCInterface(TOCViewController::kInterfaceName, &buildTOCView);

// A function-local static: one maker shared by every screen, so setBookmarkListMaker can run
// before any screen exists. An empty function means none is installed.
TOCViewController::BookmarkListMaker& bookmarkListMaker() {
    static TOCViewController::BookmarkListMaker maker;
    return maker;
}

// Null for a missing key, so callers can look up and test in one condition.
const fnd::Value* entry(const fnd::Dictionary& d, const char* key) {
    auto it = d.find(key);
    return it == d.end() ? nullptr : &it->second;
}

}  // namespace

void TOCViewController::setBookmarkListMaker(BookmarkListMaker maker) { bookmarkListMaker() = std::move(maker); }

void TOCViewController::convertTOCToArray(const fnd::Dictionary& outline, int indent, fnd::Array& array) {
    // Siblings are walked in a loop: a long chapter list nests them deeply.
    for (const fnd::Dictionary* item = &outline; item;) {
        // An empty item has no Next either, so the walk of this sibling list stops here.
        if (item->empty()) break;
        fnd::Dictionary row;
        // A title that is not a string is left out; the row then carries no title.
        if (const fnd::Value* title = entry(*item, "Title"); title && title->string()) row[kTitle] = *title;
        // An action decides, even one that did not resolve; else the destination.
        const fnd::Value* target = entry(*item, "A");
        // "A" wins whenever present, even if it lacks PageNumber; "Dest" is read only when "A" is
        // absent. An unresolved action therefore leaves the row without a page number.
        if (!target) target = entry(*item, "Dest");
        if (target && target->dictionary())
            if (const fnd::Value* page = entry(*target->dictionary(), "PageNumber"); page && page->isNumber())
                row[kPageNumber] = fnd::Value(page->toInteger());
        row[kIndent] = fnd::Value(indent);
        array.emplace_back(std::move(row));
        // Children follow their parent at one deeper indent. For A (with children A1, A2) followed
        // by B, the rows are A 0, A1 1, A2 1, B 0.
        if (const fnd::Value* first = entry(*item, "First"); first && first->dictionary())
            convertTOCToArray(*first->dictionary(), indent + 1, array);
        const fnd::Value* next = entry(*item, "Next");
        // A Next that is not a dictionary ends the sibling list.
        item = next ? next->dictionary() : nullptr;
    }
}

TOCViewController::TOCViewController(std::string path, TOCViewDelegate* delegate)
    : delegate_(delegate), path_(std::move(path)) {
    // The rows are built only here; later changes to the file are not picked up.
    initTableOfContents();
}

// Detaches this controller from the table as data source and delegate before it goes.
TOCViewController::~TOCViewController() { setTableView(nullptr); }

void TOCViewController::setTableView(std::shared_ptr<ui::TableView> tableView) {
    // The old table is unhooked first, so after a replacement or a clear no table still points at
    // this controller.
    if (tableView_) {
        tableView_->setDataSource(nullptr);
        tableView_->setDelegate(nullptr);
    }
    tableView_ = std::move(tableView);
    if (tableView_) {
        tableView_->setDataSource(this);
        tableView_->setDelegate(this);
    }
}

void TOCViewController::initTableOfContents() {
    tableOfContents_.reset();
    tableOfContentsArray_.clear();
    // Only PDF paths are read. Any other file, or a PDF without outlines, leaves both members
    // empty and the list shows its placeholder row.
    if (isPDFFile(path_)) {
        PDFData data(path_);
        // Assigning copies the outline, so it stays valid after data goes out of scope.
        if (const fnd::Dictionary* outline = data.outlines()) tableOfContents_ = *outline;
    }
    if (tableOfContents_) convertTOCToArray(*tableOfContents_, 0, tableOfContentsArray_);
}

void TOCViewController::presentFromController(ui::ViewController& controller) {
    // shared_from_this requires this controller to be owned by a shared_ptr already; the
    // navigation controller then holds it as its root.
    auto navigation = std::make_shared<ui::NavigationController>(shared_from_this());
    if (isTablet()) navigation->setModalPresentationStyle(ui::ModalPresentationStyle::FormSheet);
    controller.presentModalViewController(navigation, true);
}

void TOCViewController::loadView() {
    // Falls back to the built-in layout when nothing loads or the load left no view.
    if (!ui::Interface::load(kInterfaceName, *this) || !view()) buildTOCView(*this);
    setContentSizeForViewInPopover(view()->frame().size);
}

void TOCViewController::viewDidLoad() {
    initNaviBar();
    initToolbar();
}

void TOCViewController::viewDidUnload() {
    releaseToolbar();
    releaseNaviBar();
    setTableView(nullptr);
}

void TOCViewController::viewWillAppear(bool) {
    setNaviBar();
    setToolbar();
}

bool TOCViewController::shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) {
    return isOrientationAllowed(static_cast<InterfaceOrientation>(orientation));
}

// ---- bars ----

void TOCViewController::initNaviBar() {
    setTitle(fnd::L("Table of Contents"));
    if (isTablet()) return;
    // Weak capture: the button is owned by this controller, so a strong capture would keep the
    // controller alive in a cycle.
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    buttonClose_ = ui::BarButtonItem::withTitle(fnd::L("Close"), ui::BarButtonItemStyle::Bordered,
                                                [weak](ui::BarButtonItem&) {
                                                    if (auto self = weak.lock())
                                                        static_cast<TOCViewController&>(*self).onClose();
                                                });
    navigationItem().setLeftBarButtonItem(buttonClose_);
}

void TOCViewController::setNaviBar() {
    ui::NavigationController* navigation = navigationController();
    if (!navigation) return;
    navigation->setNavigationBarHidden(false, false);
    ThemeManager::setNavigationBarTheme(&navigation->navigationBar(), isTablet());
}

void TOCViewController::releaseNaviBar() {
    // The left item is cleared only if this screen set one, which it does not on a tablet.
    if (buttonClose_) navigationItem().setLeftBarButtonItem(nullptr);
    buttonClose_.reset();
}

void TOCViewController::initToolbar() {
    segment_ = std::make_shared<ui::SegmentedControl>(
        std::vector<ui::SegmentItem>{ui::SegmentItem(fnd::L("TOC")), ui::SegmentItem(fnd::L("Bookmarks"))});
    segment_->setSegmentedControlStyle(ui::SegmentedControlStyle::Bar);
    // Starts on TOC; the stored list type is written by onSelectListType, not read here.
    segment_->setSelectedSegmentIndex(0);
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    // Registered with this as target, so releaseToolbar's removeTarget(this) can remove it.
    segment_->addTarget(
        this,
        [weak](ui::Control&, ui::Event*) {
            if (auto self = weak.lock()) static_cast<TOCViewController&>(*self).onSelectListType();
        },
        ui::kControlEventValueChanged);
    buttonSegment_ = ui::BarButtonItem::withCustomView(segment_);
    setToolbarItems({ui::BarButtonItem::flexibleSpace(), buttonSegment_, ui::BarButtonItem::flexibleSpace()});
}

void TOCViewController::setToolbar() {
    ui::NavigationController* navigation = navigationController();
    if (!navigation) return;
    navigation->setToolbarHidden(false, false);
    ThemeManager::setToolbarTheme(&navigation->toolbar(), isTablet());
    // On a phone the switch takes the current theme's toolbar tint.
    if (!isTablet() && segment_)
        if (auto theme = ThemeManager::getCurrentTheme()) segment_->setTintColor(theme->toolbarTintColor());
}

void TOCViewController::releaseToolbar() {
    if (segment_) segment_->removeTarget(this);
    setToolbarItems({});
    buttonSegment_.reset();
    segment_.reset();
}

void TOCViewController::onClose() { dismissModalViewController(true); }

void TOCViewController::onSelectListType() {
    const int index = segment_ ? segment_->selectedSegmentIndex() : 0;
    // Stores 1 for Bookmarks and 0 for anything else, including a missing switch.
    Preferences::setInteger(kListTypeKey, index == 1 ? 1 : 0);
    if (index != 1) return;
    ui::NavigationController* navigation = navigationController();
    // Without a navigation controller or an installed maker, only the preference changes.
    if (!navigation || !bookmarkListMaker()) return;
    std::shared_ptr<ui::ViewController> list = bookmarkListMaker()(delegate_);
    if (!list) return;
    // This screen goes out of the stack; keep it alive until the call has returned.
    auto self = shared_from_this();
    std::vector<std::shared_ptr<ui::ViewController>> stack = navigation->viewControllers();
    // Replaces this controller in place, unanimated, keeping the other controllers and their
    // order.
    for (auto& c : stack)
        if (c.get() == this) c = list;
    navigation->setViewControllers(std::move(stack), false);
}

// ---- table ----

int TOCViewController::numberOfRowsInSection(ui::TableView&, int) {
    // At least one row, so an empty list still shows the "No Chapters" row.
    return std::max<int>(1, int(tableOfContentsArray_.size()));
}

std::shared_ptr<ui::TableViewCell> TOCViewController::createEmptyCell() {
    auto cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default);
    cell->textLabel().setText(fnd::L("No Chapters"));
    // Grey text and no selection style make the placeholder look inert; willSelectRowAtIndexPath
    // also refuses it.
    cell->textLabel().setTextColor(gfx::Color::white(2.0 / 3.0));
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    return cell;
}

std::shared_ptr<ui::TableViewCell> TOCViewController::cellForRowAtIndexPath(ui::TableView& tableView,
                                                                            const ui::IndexPath& indexPath) {
    if (tableOfContentsArray_.empty()) return createEmptyCell();
    // A reused cell of another type fails the cast, and a new TOCCell is made instead.
    auto cell = std::dynamic_pointer_cast<TOCCell>(tableView.dequeueReusableCellWithIdentifier(kCellIdentifier));
    if (!cell) cell = std::make_shared<TOCCell>(kCellIdentifier);
    // Cleared before filling, so a reused cell shows nothing of its last row, even when the index
    // check below returns early.
    cell->clear();
    if (indexPath.row < 0 || std::size_t(indexPath.row) >= tableOfContentsArray_.size()) return cell;
    const fnd::Value& row = tableOfContentsArray_[std::size_t(indexPath.row)];
    cell->label()->setText(row[kTitle].toString().value_or(""));
    if (cell->detailTextLabel())
        cell->detailTextLabel()->setText(row.contains(kPageNumber)
                                             ? fnd::format("%d", int(row[kPageNumber].toInteger() + 1))
                                             : std::string());
    cell->setIndentationWidth(TOCCell::kIndentationWidth);
    // The depth becomes the indentation level that TOCCell's layout uses to shift the title right.
    cell->setIndentationLevel(int(row[kIndent].toInteger()));
    cell->setNeedsLayout();
    return cell;
}

std::optional<ui::IndexPath> TOCViewController::willSelectRowAtIndexPath(ui::TableView&,
                                                                         const ui::IndexPath& indexPath) {
    if (tableOfContentsArray_.empty()) return std::nullopt;
    return indexPath;
}

void TOCViewController::didSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& indexPath) {
    if (indexPath.row < 0 || std::size_t(indexPath.row) >= tableOfContentsArray_.size()) return;
    // A row that is not a dictionary is ignored.
    const fnd::Dictionary* row = tableOfContentsArray_[std::size_t(indexPath.row)].dictionary();
    if (!delegate_ || !row) return;
    // The receiver usually dismisses this screen: it and the row live to the end of the call.
    auto keep = shared_from_this();
    // Copied before the call, so the entry stays valid even if the receiver's dismissal destroys
    // this controller's rows.
    const fnd::Dictionary entry = *row;
    delegate_->tocViewControllerOnSelect(*this, entry);
}

}  // namespace korvane
