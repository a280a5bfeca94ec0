/*
 * The history screen is a plain table of recent books or websites from RecentsData, picked by a
 * segmented control whose choice is stored in Preferences. Each appearance clears secured pages,
 * then refresh rereads recents_ for the current type and redraws the table. Rows become book or
 * web cells, and new cells come through ui::Interface and the tmpCell or tmpWebCell hooks. A tap
 * hands its entry to the delegate; a book is handed on only after its path normalizes into the
 * library. Button actions and the Clear confirmation hold the screen weakly.
 */
#include "shelf/RecentBooksViewController.h"

#include "core/DeviceUtils.h"
#include "core/Preferences.h"
#include "core/RecentProperty.h"
#include "core/RecentsData.h"
#include "core/Theme.h"
#include "core/ThemeManager.h"
#include "dialogs/AlertUtils.h"
#include "engine/AsyncImageView.h"
#include "fnd/Localization.h"
#include "fnd/Log.h"
#include "shelf/BrowsingListUtils.h"
#include "shelf/CoverImageView.h"
#include "shelf/RecentBookCell.h"
#include "shelf/RecentBooksViewDelegate.h"
#include "shelf/RecentWebCell.h"
#include "ui/Interface.h"
#include "ui/NavigationController.h"

namespace korvane {

RecentBooksViewController::RecentBooksViewController(RecentBooksViewDelegate* delegate)
    : ui::TableViewController(ui::TableViewStyle::Plain), delegate_(delegate) {}

RecentBooksViewController::~RecentBooksViewController() = default;

void RecentBooksViewController::presentFromController(ui::ViewController& controller) {
    // shared_from_this needs the screen to be held by a shared_ptr already; the navigation
    // controller then shares it.
    auto self = std::static_pointer_cast<RecentBooksViewController>(shared_from_this());
    auto navigation = std::make_shared<ui::NavigationController>(self);
    // Only tablets ask for a form sheet; on phones the navigation controller's own style is kept.
    if (isTablet()) navigation->setModalPresentationStyle(ui::ModalPresentationStyle::FormSheet);
    controller.presentModalViewController(navigation, true);
}

// ---- the view ----

void RecentBooksViewController::loadView() {
    ui::TableViewController::loadView();
    // The size the popover takes on a tablet.
    if (isTablet()) viewIfLoaded()->setFrame(gfx::Rect(0, 0, kPopoverWidth, kPopoverHeight));
}

void RecentBooksViewController::viewDidLoad() {
    ui::TableViewController::viewDidLoad();
    setTitle(fnd::L("History"));
    initNaviBar();
    initToolbar();
}

void RecentBooksViewController::viewDidUnload() {
    // Drops the toolbar control, the bar buttons and the loaded list with the view. viewDidLoad
    // rebuilds the controls and viewWillAppear rereads the list.
    segment_.reset();
    buttonClose_.reset();
    buttonClear_.reset();
    recents_.reset();
    ui::TableViewController::viewDidUnload();
}

void RecentBooksViewController::viewWillAppear(bool animated) {
    ui::TableViewController::viewWillAppear(animated);
    setNaviBar();
    setToolbar();
    // Runs on every appearance, before refresh reads the list, so the rows drawn come after the
    // clearing.
    RecentsData::getDefaultRecentsData().clearSecuredPages();
    refresh();
}

bool RecentBooksViewController::shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) {
    return isOrientationAllowed(static_cast<InterfaceOrientation>(orientation));
}

void RecentBooksViewController::initNaviBar() {
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    // call turns a member function into a button action that holds the screen weakly, so a tap
    // after the screen is gone does nothing.
    auto call = [weak](void (RecentBooksViewController::*op)()) {
        return [weak, op](ui::BarButtonItem&) {
            if (auto self = weak.lock()) (static_cast<RecentBooksViewController&>(*self).*op)();
        };
    };
    // Only phones get a Close button; Clear is added on every device.
    if (!isTablet()) {
        buttonClose_ = ui::BarButtonItem::withTitle(fnd::L("Close"), ui::BarButtonItemStyle::Bordered,
                                                    call(&RecentBooksViewController::onClose));
        navigationItem().setLeftBarButtonItem(buttonClose_);
    }
    buttonClear_ = ui::BarButtonItem::withTitle(fnd::L("Clear"), ui::BarButtonItemStyle::Bordered,
                                                call(&RecentBooksViewController::onClear));
    navigationItem().setRightBarButtonItem(buttonClear_);
}

void RecentBooksViewController::setNaviBar() {
    if (ui::NavigationController* navigation = navigationController()) {
        navigation->setNavigationBarHidden(false, true);
        ThemeManager::setNavigationBarTheme(&navigation->navigationBar(), isTablet());
    }
}

void RecentBooksViewController::initToolbar() {
    if (ui::NavigationController* navigation = navigationController())
        ThemeManager::setToolbarTheme(&navigation->toolbar(), isTablet());
    segment_ = std::make_shared<ui::SegmentedControl>(
        std::vector<ui::SegmentItem>{fnd::L("Books"), fnd::L("Websites")});
    segment_->setSegmentedControlStyle(ui::SegmentedControlStyle::Bar);
    segment_->setWidth(kSegmentWidth, 0);
    segment_->setWidth(kSegmentWidth, 1);
    const int type = typeOfList();
    // Index 0 is Books and 1 is Websites. Any other stored type selects no segment (-1), and
    // updateRecents then leaves no list, so the table has no rows.
    segment_->setSelectedSegmentIndex(type == kListTypeBooks ? 0 : type == kListTypeWebs ? 1 : -1);
    segment_->addTarget(
        this, [this](ui::Control&, ui::Event*) { onSelectListType(); }, ui::kControlEventValueChanged);
    setToolbarItems({ui::BarButtonItem::flexibleSpace(), ui::BarButtonItem::withCustomView(segment_),
                     ui::BarButtonItem::flexibleSpace()},
                    false);
}

void RecentBooksViewController::setToolbar() {
    ui::NavigationController* navigation = navigationController();
    if (!navigation) return;
    navigation->setToolbarHidden(false, false);
    ThemeManager::setToolbarTheme(&navigation->toolbar(), isTablet());
    // The tint comes from the current theme only on phones, and only when the control exists and a
    // theme is set.
    if (!isTablet() && segment_)
        if (auto theme = ThemeManager::getCurrentTheme()) segment_->setTintColor(theme->toolbarTintColor());
}

// ---- the list ----

int RecentBooksViewController::typeOfList() { return Preferences::getInteger(kListTypeKey); }

// The type persists across runs under kListTypeKey, and typeOfList reads it back.
void RecentBooksViewController::setTypeOfList(int type) { Preferences::setInteger(kListTypeKey, type); }

void RecentBooksViewController::updateRecents() {
    // Reset first, so an unknown type leaves no list rather than the previous one.
    recents_.reset();
    const RecentsData& data = RecentsData::getDefaultRecentsData();
    switch (typeOfList()) {
        case kListTypeBooks: recents_ = data.array(); break;
        case kListTypeWebs: recents_ = data.arrayWebs(); break;
        default: break;
    }
}

void RecentBooksViewController::refresh() {
    updateRecents();
    if (isViewLoaded()) tableView().reloadData();
}

void RecentBooksViewController::clear() {
    // Empties the shared RecentsData, then refresh rereads it and redraws.
    RecentsData::getDefaultRecentsData().clear();
    refresh();
}

void RecentBooksViewController::onClose() { dismissModalViewController(true); }

void RecentBooksViewController::onClear() {
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    // The confirmation holds the screen weakly; clear runs only if the screen still exists when
    // the user confirms.
    showConfirmAlert(fnd::L("Clear History"), fnd::L("Are you sure you want to clear all history?"), fnd::L("Clear"),
                     [weak] {
                         if (auto self = weak.lock()) static_cast<RecentBooksViewController&>(*self).clear();
                     },
                     {});
}

void RecentBooksViewController::onSelectListType() {
    // Any index but 1 stores books, including no selection or a missing control.
    setTypeOfList(segment_ && segment_->selectedSegmentIndex() == 1 ? kListTypeWebs : kListTypeBooks);
    refresh();
}

void RecentBooksViewController::handleSelectContent(const RecentProperty& entry) {
    // Without a delegate a tap does nothing.
    if (!delegate_) return;
    // Entries that are not books go to the delegate unchanged.
    if (entry.recentType() != RecentProperty::RecentTypeBook) {
        delegate_->recentBooksViewControllerOnSelectContent(*this, entry);
        return;
    }
    auto path = normalizedStoredBookPath(entry.path());
    // A book whose stored path does not normalize into the library is logged and dropped, and the
    // delegate hears nothing.
    if (!path) {
        fnd::logLine("History: a book entry outside the library was chosen; ignored");
        return;
    }
    // The delegate gets a new entry built from the normalized path, with the stored page and date,
    // not the stored entry itself.
    auto chosen = RecentProperty::initWithPath(*path, entry.page(), entry.date());
    delegate_->recentBooksViewControllerOnSelectContent(*this, *chosen);
}

// ---- table ----

int RecentBooksViewController::numberOfRowsInSection(ui::TableView&, int) {
    if (!recents_) return 0;
    // With no list (an unknown type) there are no rows. An empty list gives one row for the "No
    // History" cell, and 3 entries give 3 rows.
    return recents_->empty() ? 1 : int(recents_->size());
}

std::optional<double> RecentBooksViewController::heightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) {
    return kRowHeight;
}

void RecentBooksViewController::didSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) {
    tableView.deselectRowAtIndexPath(indexPath, true);
    // Rows with no entry, such as the lone placeholder row, are ignored once deselected.
    if (!recents_ || indexPath.row < 0 || std::size_t(indexPath.row) >= recents_->size()) return;
    // A copy: the delegate may clear the history or close this screen.
    const std::shared_ptr<RecentProperty> entry = (*recents_)[std::size_t(indexPath.row)];
    if (entry) handleSelectContent(*entry);
}

std::shared_ptr<ui::TableViewCell> RecentBooksViewController::createEmptyCell() {
    auto cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Value1);
    cell->textLabel().setText(fnd::L("No History"));
    // White at 2/3 gives gray text, and selection style None keeps the placeholder from
    // highlighting.
    cell->textLabel().setTextColor(gfx::Color::white(2.0 / 3.0));
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    return cell;
}

std::shared_ptr<ui::TableViewCell> RecentBooksViewController::cellForRowAtIndexPath(ui::TableView& tableView,
                                                                                   const ui::IndexPath& indexPath) {
    // Same bounds check as selection: any row without an entry gets the placeholder.
    if (!recents_ || recents_->empty() || indexPath.row < 0 || std::size_t(indexPath.row) >= recents_->size())
        return createEmptyCell();
    const RecentProperty& entry = *(*recents_)[std::size_t(indexPath.row)];
    // Web entries get the web cell; every other type is drawn as a book.
    if (entry.recentType() == RecentProperty::RecentTypeWeb) return webCell(tableView, entry);
    return bookCell(tableView, entry);
}

std::shared_ptr<ui::TableViewCell> RecentBooksViewController::bookCell(ui::TableView& tableView,
                                                                       const RecentProperty& entry) {
    // A queued cell is reused. Only when none is free is a new one built and styled, so the
    // styling below runs once per cell.
    auto cell = std::dynamic_pointer_cast<RecentBookCell>(
        tableView.dequeueReusableCellWithIdentifier(RecentBookCell::kReuseIdentifier));
    if (!cell) {
        // Loading the interface makes the registration call setTmpCell on this screen. The cell is
        // moved out and the hook cleared so no cell lingers between loads, and a plain cell is
        // made if none arrives.
        ui::Interface::load(RecentBookCell::kReuseIdentifier, *this);
        cell = std::move(tmpCell_);
        tmpCell_.reset();
        if (!cell) cell = std::make_shared<RecentBookCell>();
        CoverImageView& page = *cell->pageImage();
        page.setCoverImageType(CoverImageView::kTypePlain);
        page.setShadowSize(2.0);
        page.setShadowOffset({2.5, 3.5});
        page.setShadowAlpha(0.5);
        page.setContentMode(ui::ContentMode::Center);
    }
    cell->setTitle(titleOfStoredPath(entry.path()));
    // Stored pages count from 0 and the cell shows them from 1, so page 0 reads "P.1".
    cell->setPage(entry.page() + 1);
    cell->setDate(entry.date());
    // Both images are released before reuse, so a recycled cell keeps no earlier book's picture
    // when the path below does not resolve.
    cell->coverImage()->releaseImage();
    cell->pageImage()->releaseImage();
    if (auto path = documentsPathOfStoredBook(entry.path()))
        cell->pageImage()->loadImageWithPath(*path, entry.page());
    return cell;
}

std::shared_ptr<ui::TableViewCell> RecentBooksViewController::webCell(ui::TableView& tableView,
                                                                      const RecentProperty& entry) {
    auto cell = std::dynamic_pointer_cast<RecentWebCell>(
        tableView.dequeueReusableCellWithIdentifier(RecentWebCell::kReuseIdentifier));
    if (!cell) {
        ui::Interface::load(RecentWebCell::kReuseIdentifier, *this);
        // Same hook pattern as the book cell, through tmpWebCell, with a plain cell made if the
        // interface yields none.
        cell = std::move(tmpWebCell_);
        tmpWebCell_.reset();
        if (!cell) cell = std::make_shared<RecentWebCell>();
    }
    cell->setTitle(entry.name());
    cell->setURL(entry.url());
    cell->setDate(entry.date());
    return cell;
}

}  // namespace korvane
