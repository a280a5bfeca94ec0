#pragma once
#include <functional>
#include <string>
#include <vector>

#include "ui/TableViewController.h"

namespace korvane {

class OnlineStorageListViewController;

// The folder tree: hears of a bookshelf bound to online storage. Not owned.
class OnlineStorageListViewDelegate {
public:
    virtual ~OnlineStorageListViewDelegate() = default;
    virtual void onlineStorageListViewControllerAdded(OnlineStorageListViewController& list, const std::string& path) = 0;
};

// The online storages a bookshelf can be bound to, as a grouped list; one entry, Cloud. Choosing
// it creates the Cloud bookshelf in Documents, tells the delegate, and opens the Cloud settings
// so that the user can sign in at once. Main thread only.
class OnlineStorageListViewController : public ui::TableViewController {
public:
    static constexpr gfx::Size kViewSize{400, 580};
    static constexpr const char* kCellIdentifier = "Cell";

    struct Entry {
        std::string name;
        std::string icon;
        void (OnlineStorageListViewController::*selector)() = nullptr;
    };

    explicit OnlineStorageListViewController(OnlineStorageListViewDelegate* delegate);

    OnlineStorageListViewDelegate* delegate() const { return delegate_; }
    void setDelegate(OnlineStorageListViewDelegate* d) { delegate_ = d; }
    const std::vector<Entry>& storageList() const { return storageList_; }
    void setStorageList(std::vector<Entry> list) { storageList_ = std::move(list); }
    void initStorageList();
    void onCloud();

    void loadView() override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) override;
    int numberOfSectionsInTableView(ui::TableView& tableView) override;
    int numberOfRowsInSection(ui::TableView& tableView, int section) override;
    std::optional<std::string> titleForFooterInSection(ui::TableView& tableView, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& tableView,
                                                             const ui::IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

private:
    OnlineStorageListViewDelegate* delegate_ = nullptr;
    std::vector<Entry> storageList_;
};

}  // namespace korvane
