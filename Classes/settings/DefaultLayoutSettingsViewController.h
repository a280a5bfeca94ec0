#pragma once
#include <memory>
#include <optional>
#include <string>

#include "ui/Control.h"
#include "ui/TableView.h"
#include "ui/ViewController.h"

namespace korvane {

// Hears every change made on the default-layout screen.
class DefaultLayoutSettingsViewDelegate {
public:
    virtual ~DefaultLayoutSettingsViewDelegate() = default;
    virtual void defaultLayoutSettingsViewChangedLayout() {}
};

// Segment of the layout controls for a stored layout and back: this screen puts the double page
// first (stored 1), the single page second (stored 0); anything else selects nothing.
int defaultLayoutSegmentForValue(int stored);
int defaultLayoutValueForSegment(int segment);

// A stand-alone table of the four default-layout settings of books (layout in portrait and in
// landscape, page direction, starting with the front cover) that tells its delegate of every
// change. Controllers are shared objects (std::make_shared). Main thread only.
class DefaultLayoutSettingsViewController : public ui::ViewController,
                                            public ui::TableViewDataSource,
                                            public ui::TableViewDelegate {
public:
    explicit DefaultLayoutSettingsViewController(DefaultLayoutSettingsViewDelegate* delegate = nullptr);
    ~DefaultLayoutSettingsViewController() override;

    DefaultLayoutSettingsViewDelegate* delegate() const { return delegate_; }
    void setDelegate(DefaultLayoutSettingsViewDelegate* delegate) { delegate_ = delegate; }  // not owned
    const std::shared_ptr<ui::TableView>& tableView() const { return tableView_; }
    void setTableView(std::shared_ptr<ui::TableView> tableView);

    void loadView() override;
    void viewDidLoad() override;
    void viewDidUnload() override;
    void viewWillAppear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) override;
    virtual void initNavigationBar() {}
    virtual void setNavigationBar();
    virtual void releaseNavigationBar() {}
    virtual void initToolbar() {}
    virtual void setToolbar();
    virtual void releaseToolbar() {}

    int numberOfSectionsInTableView(ui::TableView& tableView) override;
    int numberOfRowsInSection(ui::TableView& tableView, int section) override;
    std::optional<std::string> titleForHeaderInSection(ui::TableView& tableView, int section) override;
    std::optional<double> heightForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& tableView,
                                                             const ui::IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override {}

    void onLayoutInPortrait(ui::Control& sender);
    void onLayoutInLandscape(ui::Control& sender);
    void onPageDirection(ui::Control& sender);
    void onStartWithFrontCover(ui::Control& sender);

private:
    void changed();
    template <typename T>
    void onValueChanged(ui::Control& control, void (T::*handler)(ui::Control&));

    DefaultLayoutSettingsViewDelegate* delegate_ = nullptr;
    std::shared_ptr<ui::TableView> tableView_;
};

}  // namespace korvane
