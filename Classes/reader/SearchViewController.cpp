/*
 * Runs the reader's search panel. It builds the panel's views through a registered interface
 * builder, opens the panel over a host view, starts a PDFSearch for the bar's text and turns the
 * run's reports into rows. A Relay, made once per screen, receives reports on the search thread
 * and posts them to the main run loop with the run attached. Each mainThread handler compares that
 * run with pdfSearch_, so stale runs change nothing. results_ holds one entry per page with
 * matches and countMatches_ their total; only clearResult resets both. Keyboard notifications
 * resize the panel, and taps on the base view close it.
 */
#include "reader/SearchViewController.h"

#include <algorithm>

#include "core/ContentInfo.h"
#include "core/DeviceUtils.h"
#include "core/PathUtils.h"
#include "dialogs/TouchDetectionView.h"
#include "engine/PDFSearch.h"
#include "engine/PDFSearchDelegate.h"
#include "fnd/Localization.h"
#include "fnd/Log.h"
#include "fnd/RunLoop.h"
#include "reader/CustomBGSearchBar.h"
#include "reader/SearchResultCell.h"
#include "ui/ActivityIndicatorView.h"
#include "ui/Button.h"
#include "ui/Interface.h"
#include "ui/Keyboard.h"
#include "ui/Label.h"
#include "ui/Layer.h"

namespace korvane {

namespace {

constexpr double kPhonePanelWidth = 280;
constexpr double kTabletPanelWidth = 360;
constexpr double kBarHeight = 44;
constexpr double kProgressHeight = 28;

// The panel's interface file: the panel with the bar, the progress line with its spinner and
// the Previous / Next buttons, and the framed list; the catcher of outside taps beside it.
void buildSearchView(SearchViewController& owner) {
    // Phone panel layout (width 280): buttons at x 204 and 240, each 32 wide; the spinner at 176;
    // the progress label from 12 to 172; and the list frame from y 82 with height 400 - 82 - 8 =
    // 310. The initial height of 400 is replaced by the keyboard handlers.
    const double width = isTablet() ? kTabletPanelWidth : kPhonePanelWidth;
    const double height = 400;
    auto panel = std::make_shared<ui::View>(gfx::Rect(0, 0, width, height));
    panel->setBackgroundColor(gfx::Color::white(0.12, 0.88));
    // A flexible left margin keeps the panel against the host's right edge when the host resizes.
    panel->setAutoresizingMask(ui::kAutoresizingFlexibleLeftMargin);

    // The base is not added to the panel; open() sizes it to the whole host and puts it beneath
    // the panel.
    auto base = std::make_shared<TouchDetectionView>(gfx::Rect(0, 0, width, height));
    base->setBackgroundColor(gfx::Color::clear());

    auto bar = std::make_shared<CustomBGSearchBar>(gfx::Rect(0, 4, width, kBarHeight));
    bar->setAutoresizingMask(ui::kAutoresizingFlexibleWidth);
    bar->setBarStyle(ui::BarStyle::Black);

    const double row = kBarHeight + 6;
    auto buttonPrev = ui::Button::buttonWithType(ui::ButtonType::Custom);
    buttonPrev->setImage(loadImageNamed("search_prev.png"));
    buttonPrev->setFrame(gfx::Rect(width - 76, row, 32, 24));
    buttonPrev->setAutoresizingMask(ui::kAutoresizingFlexibleLeftMargin);
    auto buttonNext = ui::Button::buttonWithType(ui::ButtonType::Custom);
    buttonNext->setImage(loadImageNamed("search_next.png"));
    buttonNext->setFrame(gfx::Rect(width - 40, row, 32, 24));
    buttonNext->setAutoresizingMask(ui::kAutoresizingFlexibleLeftMargin);

    auto indicator = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::White);
    indicator->setHidesWhenStopped(true);
    indicator->setFrame(gfx::Rect(width - 104, row + 2, 20, 20));
    indicator->setAutoresizingMask(ui::kAutoresizingFlexibleLeftMargin);

    auto progress = std::make_shared<ui::Label>(gfx::Rect(12, row, width - 120, 24));
    progress->setFont(gfx::Font::systemFont(13));
    progress->setTextColor(gfx::Color::white(1));
    progress->setBackgroundColor(gfx::Color::clear());
    progress->setAutoresizingMask(ui::kAutoresizingFlexibleWidth);

    // 50 + 28 + 4 = 82: the list starts below the progress row.
    const double top = row + kProgressHeight + 4;
    auto border = std::make_shared<ui::View>(gfx::Rect(8, top, width - 16, height - top - 8));
    border->setAutoresizingMask(ui::kAutoresizingFlexibleWidth | ui::kAutoresizingFlexibleHeight);
    border->setBackgroundColor(gfx::Color::white(1));
    border->setClipsToBounds(true);
    auto table = std::make_shared<ui::TableView>(border->bounds().insetBy(2, 2), ui::TableViewStyle::Plain);
    table->setAutoresizingMask(ui::kAutoresizingFlexibleWidth | ui::kAutoresizingFlexibleHeight);
    border->addSubview(table);

    for (const auto& v : {std::static_pointer_cast<ui::View>(bar), std::static_pointer_cast<ui::View>(progress),
                          std::static_pointer_cast<ui::View>(indicator), std::static_pointer_cast<ui::View>(buttonPrev),
                          std::static_pointer_cast<ui::View>(buttonNext), std::static_pointer_cast<ui::View>(border)})
        panel->addSubview(v);
    // The panel becomes the controller's view; the base is only stored as an outlet.
    owner.setView(panel);
    owner.setOutlets(base, panel, bar, border, table, indicator, progress, buttonNext, buttonPrev);
}
// Interface::load finds this builder by kInterfaceName; loadView also calls it directly as a
// fallback.
ui::InterfaceRegistration gSearchInterface(SearchViewController::kInterfaceName, &buildSearchView);

// The cell builder leaves its cell in tmpCell_, and cellForRowAtIndexPath moves it out right after
// loading.
void buildSearchResultCell(SearchViewController& owner) { owner.setTmpCell(std::make_shared<SearchResultCell>()); }
ui::InterfaceRegistration gSearchResultCellInterface(SearchResultCell::kIdentifier, &buildSearchResultCell);

}  // namespace

// Takes the run's reports on the search thread and posts them to the main run loop; the screen
// is looked up only there.
class SearchViewController::Relay : public PDFSearchDelegate {
public:
    // Holds the screen weakly, so a run still going after the screen is gone keeps nothing alive.
    explicit Relay(std::weak_ptr<ui::ViewController> screen) : screen_(std::move(screen)) {}

    void pdfSearchBegin(PDFSearch& search, int page) override {
        post(search, [page](SearchViewController& s, const std::shared_ptr<PDFSearch>& run) {
            s.mainThreadUpdateProgress(run, page);
        });
    }
    void pdfSearchResult(PDFSearch& search, const std::vector<PDFSearchResult>& results) override {
        post(search, [results](SearchViewController& s, const std::shared_ptr<PDFSearch>& run) {
            s.mainThreadReciveResult(run, results);
        });
    }
    // Link reports are ignored; the panel shows only text matches.
    void pdfSearchLinks(PDFSearch&, const std::vector<PDFLink>&) override {}
    void pdfSearchEnd(PDFSearch& search) override {
        post(search, [](SearchViewController& s, const std::shared_ptr<PDFSearch>& run) {
            s.mainThreadFinishedSearch(run);
        });
    }
    void pdfSearchCancelled(PDFSearch& search) override {
        post(search, [](SearchViewController& s, const std::shared_ptr<PDFSearch>& run) {
            s.mainThreadCancelledSearch(run);
        });
    }

private:
    template <typename F>
    void post(PDFSearch& search, F call) {
        // The run is kept alive with the report, so it cannot be taken for a newer one.
        std::shared_ptr<PDFSearch> run = search.shared_from_this();
        std::weak_ptr<ui::ViewController> screen = screen_;
        // Runs later on the main thread; if the screen has been destroyed by then, the report is
        // dropped.
        fnd::RunLoop::main().post([screen, run, call = std::move(call)] {
            // The cast holds because search() is the only place a Relay is made, and it is built
            // from this screen's weak_from_this.
            if (auto s = screen.lock()) call(static_cast<SearchViewController&>(*s), run);
        });
    }

    std::weak_ptr<ui::ViewController> screen_;
};

std::string SearchViewController::progressText(int page, int pages) {
    // Turns a 0-based page into a 1-based one: page 0 of 120 reads "P.1 of 120".
    return fnd::format(fnd::LF("Searching... P.%d of %d").c_str(), page + 1, pages);
}

std::string SearchViewController::resultText(int count) {
    if (count == 0) return fnd::L("No matches Found");
    if (count == 1) return fnd::format(fnd::LF("%d match found").c_str(), count);
    return fnd::format(fnd::LF("%d matches found").c_str(), count);
}

SearchViewController::SearchViewController(SearchViewDelegate* delegate) : delegate_(delegate) {
    registerForKeyboardNotifications();
}

SearchViewController::~SearchViewController() {
    // Cancels the run so it stops reporting; the relay's weak pointer drops anything already
    // posted.
    if (pdfSearch_) pdfSearch_->cancel();
    // The observers capture this, so they must go before the object does.
    for (auto token : keyboardTokens_) fnd::NotificationCenter::defaultCenter().removeObserver(token);
    // Detaches every view that calls back into this screen, because the views can outlive it.
    if (tableView_) {
        tableView_->setDataSource(nullptr);
        tableView_->setDelegate(nullptr);
    }
    if (searchBar_) searchBar_->setDelegate(nullptr);
    if (baseView_) {
        baseView_->setDelegate(nullptr);
        // The base sits in the host view rather than under the panel, so it has to be removed
        // separately.
        baseView_->removeFromSuperview();
    }
    if (buttonNext_) buttonNext_->removeTarget(this);
    if (buttonPrev_) buttonPrev_->removeTarget(this);
}

void SearchViewController::setOutlets(std::shared_ptr<TouchDetectionView> baseView,
                                      std::shared_ptr<ui::View> backgroundView, std::shared_ptr<ui::SearchBar> searchBar,
                                      std::shared_ptr<ui::View> borderTableView, std::shared_ptr<ui::TableView> tableView,
                                      std::shared_ptr<ui::ActivityIndicatorView> indicator,
                                      std::shared_ptr<ui::Label> labelProgress, std::shared_ptr<ui::Button> buttonNext,
                                      std::shared_ptr<ui::Button> buttonPrev) {
    baseView_ = std::move(baseView);
    backgroundView_ = std::move(backgroundView);
    searchBar_ = std::move(searchBar);
    borderTableView_ = std::move(borderTableView);
    tableView_ = std::move(tableView);
    indicatorSearching_ = std::move(indicator);
    labelProgress_ = std::move(labelProgress);
    buttonNext_ = std::move(buttonNext);
    buttonPrev_ = std::move(buttonPrev);
}

void SearchViewController::loadView() {
    // Builds in code if loading fails or leaves backgroundView_ unset, because viewDidLoad
    // dereferences the outlets.
    if (!ui::Interface::load(kInterfaceName, *this) || !backgroundView_) buildSearchView(*this);
}

void SearchViewController::viewDidLoad() {
    setTitle(fnd::L("Search"));
    ui::Layer& panel = backgroundView_->layer();
    panel.setCornerRadius(10);
    panel.setBorderWidth(1.5);
    panel.setBorderColor(gfx::Color::white(0.6));
    panel.setShadowColor(gfx::Color::black());
    panel.setShadowRadius(10);
    panel.setShadowOpacity(1.0);
    panel.setShadowOffset(gfx::Size(5, 5));
    ui::Layer& frame = borderTableView_->layer();
    frame.setCornerRadius(10);
    frame.setBorderWidth(1.5);
    frame.setBorderColor(gfx::Color::white(0.7));
    // The bar draws no background of its own (CustomBGSearchBar), so the panel shows through.
    searchBar_->setBackgroundColor(gfx::Color::clear());
    // Wired here rather than in the builder, so both the registered and the fallback path get the
    // same hookups.
    searchBar_->setDelegate(this);
    baseView_->setDelegate(this);
    tableView_->setDataSource(this);
    tableView_->setDelegate(this);
    // The targets capture this; the destructor removes them.
    buttonNext_->addTarget(this, [this](ui::Control&, ui::Event*) { onNext(); }, ui::kControlEventTouchUpInside);
    buttonPrev_->addTarget(this, [this](ui::Control&, ui::Event*) { onPrev(); }, ui::kControlEventTouchUpInside);
}

bool SearchViewController::shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) {
    return isOrientationAllowed(static_cast<InterfaceOrientation>(orientation));
}

// ---- opening and closing ----

void SearchViewController::open(ui::View& hostView, std::shared_ptr<ContentInfo> contentInfo) {
    contentInfo_ = std::move(contentInfo);
    ui::View& panel = *view();
    const gfx::Rect host = hostView.bounds();
    // At the right edge in its own size; the keyboard that the bar takes sets its height.
    const gfx::Size size = panel.frame().size;
    // Pins the panel to the right edge at its current size: a host 1024 wide and a panel 360 wide
    // give x = 664.
    panel.setFrame(gfx::Rect(host.size.width - size.width, 0, size.width, size.height));
    baseView_->setFrame(host);
    baseView_->setAutoresizingMask(ui::kAutoresizingFlexibleWidth | ui::kAutoresizingFlexibleHeight);
    // Adding the base first keeps the panel above it, so only taps outside the panel reach the
    // base.
    hostView.addSubview(baseView_);
    hostView.addSubview(view());
    searchBar_->becomeFirstResponder();
    panel.setAlpha(0);
    ui::View* p = &panel;
    // Fades the panel in from transparent over kFadeDuration.
    ui::View::animate(kFadeDuration, [p] { p->setAlpha(1); });
}

bool SearchViewController::isOpen() const {
    // viewIfLoaded does not force a load, so a panel that was never built counts as closed.
    ui::View* panel = viewIfLoaded();
    return panel && panel->superview();
}

void SearchViewController::close() {
    if (pdfSearch_) pdfSearch_->cancel();
    // With no current run, the cancelled run's later report still passes
    // mainThreadCancelledSearch, which stops the spinner and shows the count so far. Results are
    // kept for reopening.
    pdfSearch_.reset();
    if (searchBar_ && searchBar_->isEditing()) searchBar_->resignFirstResponder();
    if (baseView_) baseView_->removeFromSuperview();
    if (ui::View* panel = viewIfLoaded()) panel->removeFromSuperview();
}

void SearchViewController::clearResult() {
    countMatches_ = 0;
    results_.clear();
    if (tableView_) tableView_->reloadData();
}

// ---- searching ----

void SearchViewController::searchBarSearchButtonClicked(ui::SearchBar&) { search(); }

void SearchViewController::search() {
    // Forces the view to load so the outlets exist even if search() comes before open().
    view();
    // Dropping the keyboard fires keyboardWillHide, which lets the panel grow back to nearly full
    // height.
    searchBar_->resignFirstResponder();
    clearResult();
    indicatorSearching_->startAnimating();
    const int pageFrom = delegate_ ? delegate_->searchViewPageFrom(*this) : 0;
    // The old run is cancelled before it is replaced; its later reports then fail the pdfSearch_
    // comparison.
    if (pdfSearch_) pdfSearch_->cancel();
    if (!relay_) relay_ = std::make_shared<Relay>(weak_from_this());
    // Without content info the run gets an empty path.
    pdfSearch_ = PDFSearch::create(contentInfo_ ? contentInfo_->path() : std::string(), relay_);
    pdfSearch_->search(searchBar_->text(), pageFrom);
}

void SearchViewController::mainThreadUpdateProgress(const std::shared_ptr<PDFSearch>& search, int page) {
    if (search != pdfSearch_ || !labelProgress_) return;
    // The total page count comes from the open book; without one it shows 0.
    labelProgress_->setText(progressText(page, contentInfo_ ? contentInfo_->numberOfPages() : 0));
}

void SearchViewController::mainThreadReciveResult(const std::shared_ptr<PDFSearch>& search,
                                                  std::vector<PDFSearchResult> results) {
    // A replaced run's pages would mix into the new list.
    if (search != pdfSearch_ || results.empty()) return;
    // Rows count pages and countMatches_ counts matches: pages with 3 and 2 matches give 2 rows
    // and a total of 5.
    countMatches_ += int(results.size());
    results_.push_back(std::move(results));
    // Inserts only the new last row rather than reloading, so rows already shown keep their
    // selection and scroll position.
    if (tableView_)
        tableView_->insertRowsAtIndexPaths({ui::IndexPath::forRow(int(results_.size()) - 1, 0)},
                                           ui::TableViewRowAnimation::None);
}

void SearchViewController::mainThreadFinishedSearch(const std::shared_ptr<PDFSearch>& search) {
    if (search != pdfSearch_) return;
    if (indicatorSearching_) indicatorSearching_->stopAnimating();
    setResultLabel(countMatches_);
}

void SearchViewController::mainThreadCancelledSearch(const std::shared_ptr<PDFSearch>& search) {
    // Also accepted when no run is current, which covers a run that close() cancelled and cleared.
    if (pdfSearch_ && search != pdfSearch_) return;
    if (indicatorSearching_) indicatorSearching_->stopAnimating();
    setResultLabel(countMatches_);
}

void SearchViewController::setResultLabel(int count) {
    if (labelProgress_) labelProgress_->setText(resultText(count));
}

// ---- list ----

int SearchViewController::numberOfRowsInSection(ui::TableView&, int) { return int(results_.size()); }

std::optional<double> SearchViewController::heightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) {
    return SearchResultCell::kRowHeight;
}

std::shared_ptr<ui::TableViewCell> SearchViewController::cellForRowAtIndexPath(ui::TableView& tableView,
                                                                               const ui::IndexPath& indexPath) {
    auto cell =
        std::dynamic_pointer_cast<SearchResultCell>(tableView.dequeueReusableCellWithIdentifier(SearchResultCell::kIdentifier));
    if (!cell) {
        // Loading runs buildSearchResultCell, which hands its new cell over through tmpCell_.
        ui::Interface::load(SearchResultCell::kIdentifier, *this);
        cell = std::move(tmpCell_);
        tmpCell_.reset();
        // Builds the cell in code if the interface produced none.
        if (!cell) cell = std::make_shared<SearchResultCell>();
    }
    // A row outside results_ is shown blank rather than indexing out of range.
    if (indexPath.row >= 0 && std::size_t(indexPath.row) < results_.size())
        cell->setSearchResultsInPage(results_[std::size_t(indexPath.row)]);
    else
        cell->setSearchResultsInPage({});
    return cell;
}

void SearchViewController::didSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& indexPath) {
    handleSelectResult(indexPath.row);
}

void SearchViewController::handleSelectResult(int row) {
    if (!delegate_) return;
    // The reader may close or drop the panel from the call.
    auto self = shared_from_this();
    // The copy keeps the list the delegate reads intact even if results_ is cleared or destroyed
    // during the call.
    const SearchResults results = results_;
    delegate_->searchViewSelectedIndex(*this, row, results);
}

void SearchViewController::selectRow(int row) {
    // Also calls handleSelectResult, so stepping with the buttons turns the page the same way a
    // tap does.
    tableView_->selectRowAtIndexPath(ui::IndexPath::forRow(row, 0), true, ui::TableViewScrollPosition::Top);
    handleSelectResult(row);
}

void SearchViewController::onNext() {
    if (!tableView_ || results_.empty()) return;
    auto selected = tableView_->indexPathForSelectedRow();
    // With nothing selected, both Next and Prev start at the first row.
    if (!selected) return selectRow(0);
    // At the last row Next does nothing: with 5 rows and row 4 selected, the selection stays.
    if (selected->row >= int(results_.size()) - 1) return;
    selectRow(selected->row + 1);
}

void SearchViewController::onPrev() {
    if (!tableView_ || results_.empty()) return;
    auto selected = tableView_->indexPathForSelectedRow();
    if (!selected) return selectRow(0);
    // At the first row Prev does nothing; it does not wrap.
    if (selected->row <= 0) return;
    selectRow(selected->row - 1);
}

// ---- keyboard ----

void SearchViewController::registerForKeyboardNotifications() {
    auto& center = fnd::NotificationCenter::defaultCenter();
    // weak_from_this is not ready in the constructor: the observers find the screen by address
    // and are removed in the destructor.
    keyboardTokens_.push_back(center.addObserver(ui::kKeyboardWillShowNotification, nullptr,
                                                 [this](const fnd::Notification& n) { keyboardWillShow(n); }));
    keyboardTokens_.push_back(center.addObserver(ui::kKeyboardWillHideNotification, nullptr,
                                                 [this](const fnd::Notification& n) { keyboardWillHide(n); }));
}

void SearchViewController::keyboardWillShow(const fnd::Notification& notification) {
    ui::View* panel = viewIfLoaded();
    if (!panel || !panel->superview() || !baseView_) return;
    // Converts the keyboard's end frame from window coordinates into the host view's coordinates.
    const gfx::Rect keyboard = panel->superview()->convertRectFrom(
        ui::Keyboard::rectFromUserInfo(notification.userInfo, ui::kKeyboardFrameEndUserInfoKey), nullptr);
    const gfx::Rect f = panel->frame();
    // The panel ends kKeyboardGap above the keyboard: a base 768 high and a keyboard 352 high give
    // 768 - 352 - 15 = 401.
    const double height = baseView_->frame().size.height - keyboard.size.height - kKeyboardGap;
    // Starting from the current state lets a resize that interrupts another continue smoothly.
    // Origin and width stay the same.
    ui::View::animate(kKeyboardDuration, 0, ui::kAnimationOptionBeginFromCurrentState, [panel, f, height] {
        panel->setFrame(gfx::Rect(f.origin.x, f.origin.y, f.size.width, height));
    });
}

void SearchViewController::keyboardWillHide(const fnd::Notification&) {
    ui::View* panel = viewIfLoaded();
    if (!panel || !panel->superview() || !baseView_) return;
    const gfx::Rect f = panel->frame();
    // Without the keyboard the panel reaches nearly full height: a base of 768 gives 753.
    const double height = baseView_->frame().size.height - kKeyboardGap;
    ui::View::animate(kKeyboardDuration, 0, ui::kAnimationOptionBeginFromCurrentState, [panel, f, height] {
        panel->setFrame(gfx::Rect(f.origin.x, f.origin.y, f.size.width, height));
    });
}

// Only taps outside the panel reach the base, so these close the panel.
void SearchViewController::touchDetectionViewGotSingleTapAtPoint(TouchDetectionView&, gfx::Point) { close(); }

}  // namespace korvane
