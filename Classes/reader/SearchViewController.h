#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dialogs/TouchDetectionViewDelegate.h"
#include "fnd/NotificationCenter.h"
#include "reader/SearchViewDelegate.h"
#include "ui/SearchBar.h"
#include "ui/TableView.h"
#include "ui/ViewController.h"

namespace ui {
class ActivityIndicatorView;
class Button;
class Label;
}  // namespace ui

namespace korvane {

class ContentInfo;
class PDFSearch;
class PDFSearchDelegate;
class SearchResultCell;
class TouchDetectionView;

// The full-text search panel of the reading screen: a search bar, a progress line and one row
// per page with matches, over the right edge of the page area. A search runs over the whole
// book from the page the reader shows, wrapping to the first page; rows come in while it runs.
// Choosing a row hands the whole result list and the row's index to the delegate, which turns
// to the page and marks the matches. A tap outside the panel closes it; the results stay until
// the next search, so the panel shows them again when reopened.
//
// The search runs on a thread of its own and reports through a relay that only posts to the
// main run loop; reports of a run that was replaced or cancelled change nothing, and the screen
// is never held by the search thread. Everything else is main thread only.
class SearchViewController : public ui::ViewController,
                             public ui::TableViewDataSource,
                             public ui::TableViewDelegate,
                             public ui::SearchBarDelegate,
                             public TouchDetectionViewDelegate {
public:
    static constexpr const char* kInterfaceName = "SearchViewController";
    static constexpr double kKeyboardGap = 15;
    static constexpr double kFadeDuration = 0.1;
    static constexpr double kKeyboardDuration = 0.3;

    // The progress line while page `page` (0-based) of `pages` is searched.
    static std::string progressText(int page, int pages);
    // The line shown when a run ends: "No matches Found", "1 match found", "n matches found".
    static std::string resultText(int count);

    explicit SearchViewController(SearchViewDelegate* delegate);
    ~SearchViewController() override;

    void loadView() override;
    void viewDidLoad() override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) override;

    // Shows the panel at the right edge of the host view, over a catcher of outside taps, and
    // gives the search bar the keyboard.
    void open(ui::View& hostView, std::shared_ptr<ContentInfo> contentInfo);
    // Cancels the run and takes the panel away.
    void close();
    bool isOpen() const;
    void clearResult();
    // Starts a search for the bar's text (what the keyboard's search key does).
    void search();
    void onNext();
    void onPrev();
    void handleSelectResult(int row);
    void setResultLabel(int count);

    // ---- reports of the run, on the main thread; those of a run that is no longer the
    // current one change nothing ----
    virtual void mainThreadUpdateProgress(const std::shared_ptr<PDFSearch>& search, int page);
    virtual void mainThreadReciveResult(const std::shared_ptr<PDFSearch>& search, std::vector<PDFSearchResult> results);
    virtual void mainThreadFinishedSearch(const std::shared_ptr<PDFSearch>& search);
    // A cancel report counts for the current run, or when no run is current.
    virtual void mainThreadCancelledSearch(const std::shared_ptr<PDFSearch>& search);

    // ---- keyboard ----
    void registerForKeyboardNotifications();
    void keyboardWillShow(const fnd::Notification& notification);
    void keyboardWillHide(const fnd::Notification& notification);

    // ---- table ----
    int numberOfRowsInSection(ui::TableView& tableView, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& tableView,
                                                             const ui::IndexPath& indexPath) override;
    std::optional<double> heightForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

    void searchBarSearchButtonClicked(ui::SearchBar& bar) override;
    void touchDetectionViewGotSingleTapAtPoint(TouchDetectionView& view, gfx::Point point) override;

    SearchViewDelegate* delegate() const { return delegate_; }
    void setDelegate(SearchViewDelegate* delegate) { delegate_ = delegate; }  // not owned
    const std::shared_ptr<ContentInfo>& contentInfo() const { return contentInfo_; }
    const SearchResults& results() const { return results_; }
    int countMatches() const { return countMatches_; }
    const std::shared_ptr<PDFSearch>& pdfSearch() const { return pdfSearch_; }

    // ---- outlets ----
    const std::shared_ptr<TouchDetectionView>& baseView() const { return baseView_; }
    const std::shared_ptr<ui::View>& backgroundView() const { return backgroundView_; }
    const std::shared_ptr<ui::SearchBar>& searchBar() const { return searchBar_; }
    const std::shared_ptr<ui::View>& borderTableView() const { return borderTableView_; }
    const std::shared_ptr<ui::TableView>& tableView() const { return tableView_; }
    const std::shared_ptr<ui::ActivityIndicatorView>& indicatorSearching() const { return indicatorSearching_; }
    const std::shared_ptr<ui::Label>& labelProgress() const { return labelProgress_; }
    const std::shared_ptr<ui::Button>& buttonNext() const { return buttonNext_; }
    const std::shared_ptr<ui::Button>& buttonPrev() const { return buttonPrev_; }
    // The interface files' builders fill these.
    void setOutlets(std::shared_ptr<TouchDetectionView> baseView, std::shared_ptr<ui::View> backgroundView,
                    std::shared_ptr<ui::SearchBar> searchBar, std::shared_ptr<ui::View> borderTableView,
                    std::shared_ptr<ui::TableView> tableView, std::shared_ptr<ui::ActivityIndicatorView> indicator,
                    std::shared_ptr<ui::Label> labelProgress, std::shared_ptr<ui::Button> buttonNext,
                    std::shared_ptr<ui::Button> buttonPrev);
    void setTmpCell(std::shared_ptr<SearchResultCell> cell) { tmpCell_ = std::move(cell); }

private:
    class Relay;
    void selectRow(int row);

    SearchViewDelegate* delegate_ = nullptr;
    std::shared_ptr<ContentInfo> contentInfo_;
    SearchResults results_;
    int countMatches_ = 0;
    std::shared_ptr<PDFSearch> pdfSearch_;
    std::shared_ptr<Relay> relay_;
    std::shared_ptr<SearchResultCell> tmpCell_;
    std::vector<fnd::NotificationCenter::Token> keyboardTokens_;

    std::shared_ptr<TouchDetectionView> baseView_;
    std::shared_ptr<ui::View> backgroundView_;
    std::shared_ptr<ui::SearchBar> searchBar_;
    std::shared_ptr<ui::View> borderTableView_;
    std::shared_ptr<ui::TableView> tableView_;
    std::shared_ptr<ui::ActivityIndicatorView> indicatorSearching_;
    std::shared_ptr<ui::Label> labelProgress_;
    std::shared_ptr<ui::Button> buttonNext_;
    std::shared_ptr<ui::Button> buttonPrev_;
};

}  // namespace korvane
