#pragma once
#include <memory>
#include <optional>
#include <vector>

#include "ui/BarButtonItem.h"
#include "ui/SegmentedControl.h"
#include "ui/TableViewController.h"

namespace korvane {

class RecentBookCell;
class RecentBooksViewDelegate;
class RecentProperty;
class RecentWebCell;

// The history: the books read recently (with the page) or the web pages visited, one kind at a
// time as the "Books" / "Websites" switch in the toolbar chooses (the setting
// type_of_list_in_history: 0 books, 1 web pages), newest first, with "Clear" to empty the whole
// history after a question. A chosen entry goes back to the delegate, which closes the screen
// and opens it; the screen opens nothing itself. The list is read from the shared recents each
// time the screen appears, after a switch and after clearing; books in password-locked folders
// leave the history before it is shown.
//
// Opened by the main screen's Recents tab, by the in-app browser and by the reader: in a
// navigation controller presented modally (presentFromController, with "Close" on a phone) or
// in RecentBooksPopoverController on a tablet. Main thread only.
class RecentBooksViewController : public ui::TableViewController {
public:
    static constexpr double kRowHeight = 64;
    static constexpr double kSegmentWidth = 80;
    static constexpr double kPopoverWidth = 400, kPopoverHeight = 580;
    static constexpr const char* kListTypeKey = "type_of_list_in_history";
    enum ListType : int { kListTypeBooks = 0, kListTypeWebs = 1 };

    explicit RecentBooksViewController(RecentBooksViewDelegate* delegate);
    ~RecentBooksViewController() override;

    RecentBooksViewDelegate* delegate() const { return delegate_; }
    void setDelegate(RecentBooksViewDelegate* d) { delegate_ = d; }  // not owned
    // The entries on show; nullopt while no list type applies.
    const std::optional<std::vector<std::shared_ptr<RecentProperty>>>& recents() const { return recents_; }
    const std::shared_ptr<ui::SegmentedControl>& segment() const { return segment_; }
    // The phone's "Close" item (none on a tablet).
    const std::shared_ptr<ui::BarButtonItem>& buttonClose() const { return buttonClose_; }
    const std::shared_ptr<ui::BarButtonItem>& buttonClear() const { return buttonClear_; }
    // Set by the cells' interface files while a cell is made.
    void setTmpCell(std::shared_ptr<RecentBookCell> cell) { tmpCell_ = std::move(cell); }
    void setTmpWebCell(std::shared_ptr<RecentWebCell> cell) { tmpWebCell_ = std::move(cell); }

    // In a new navigation controller, presented modally and animated (a form sheet on a tablet).
    void presentFromController(ui::ViewController& controller);

    static int typeOfList();
    static void setTypeOfList(int type);

    void refresh();
    // Empties the whole history (books and web pages alike) and shows the list again.
    void clear();
    void onClose();
    // Asks "Clear History" first; only "Clear" empties it.
    void onClear();
    void onSelectListType();
    // Hands the entry to the delegate. A book whose stored path could lead outside Documents is
    // not handed on (a console line says so); the path handed on is the normalised one.
    void handleSelectContent(const RecentProperty& entry);

    void loadView() override;
    void viewDidLoad() override;
    void viewDidUnload() override;
    void viewWillAppear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) override;
    int numberOfRowsInSection(ui::TableView& tableView, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& tableView,
                                                             const ui::IndexPath& indexPath) override;
    std::optional<double> heightForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

private:
    void initNaviBar();
    void setNaviBar();
    void initToolbar();
    void setToolbar();
    void updateRecents();
    std::shared_ptr<ui::TableViewCell> createEmptyCell();
    std::shared_ptr<ui::TableViewCell> bookCell(ui::TableView& tableView, const RecentProperty& entry);
    std::shared_ptr<ui::TableViewCell> webCell(ui::TableView& tableView, const RecentProperty& entry);

    RecentBooksViewDelegate* delegate_ = nullptr;
    std::optional<std::vector<std::shared_ptr<RecentProperty>>> recents_;
    std::shared_ptr<RecentBookCell> tmpCell_;
    std::shared_ptr<RecentWebCell> tmpWebCell_;
    std::shared_ptr<ui::SegmentedControl> segment_;
    std::shared_ptr<ui::BarButtonItem> buttonClose_, buttonClear_;
};

}  // namespace korvane
