/*
 * Shared behaviour of the settings screens. loadView makes the grouped table and wires it to the
 * screen, and viewDidLoad and viewWillAppear run bar hooks that subclasses may override. The
 * helpers deselect rows and push screens, and each does nothing without a table or navigation
 * controller.
 */
#include "settings/SettingsBaseViewController.h"

#include "core/DeviceUtils.h"
#include "core/ThemeManager.h"
#include "ui/NavigationController.h"

namespace korvane {

SettingsBaseViewController::SettingsBaseViewController() = default;

// Detaches the table so it makes no more calls into the destroyed screen.
SettingsBaseViewController::~SettingsBaseViewController() { setTableView(nullptr); }

void SettingsBaseViewController::setTableView(std::shared_ptr<ui::TableView> tableView) {
    if (tableView_ == tableView) return;
    // The old table is cut loose from the screen before it is replaced; only loadView wires up a
    // new one.
    if (tableView_) {
        tableView_->setDataSource(nullptr);
        tableView_->setDelegate(nullptr);
    }
    tableView_ = std::move(tableView);
}

bool SettingsBaseViewController::isInPopover() { return isTablet(); }

void SettingsBaseViewController::loadView() {
    // The table fills a kContentSize frame of 400 by 580, which also becomes the size asked of a
    // popover.
    auto table = std::make_shared<ui::TableView>(gfx::Rect(gfx::Point(), kContentSize), ui::TableViewStyle::Grouped);
    setTableView(table);
    setView(table);
    table->setDelegate(this);
    table->setDataSource(this);
    setContentSizeForViewInPopover(table->bounds().size);
}

void SettingsBaseViewController::viewDidLoad() {
    initNavigationBar();
    initToolbar();
}

void SettingsBaseViewController::viewDidUnload() {
    // Releases in the reverse of viewDidLoad's order: toolbar first, then navigation bar.
    releaseToolbar();
    releaseNavigationBar();
    setTitle({});
    setTableView(nullptr);
}

void SettingsBaseViewController::viewWillAppear(bool) {
    setNavigationBar();
    setToolbar();
}

void SettingsBaseViewController::setNavigationBar() {
    ui::NavigationController* navigation = navigationController();
    if (!navigation) return;
    navigation->setNavigationBarHidden(false, false);
    ThemeManager::setNavigationBarTheme(&navigation->navigationBar(), isInPopover());
}

void SettingsBaseViewController::setToolbar() {
    ui::NavigationController* navigation = navigationController();
    if (!navigation) return;
    // Settings screens keep the toolbar hidden, and it is hidden without animation.
    navigation->setToolbarHidden(true, false);
    ThemeManager::setToolbarTheme(&navigation->toolbar(), isInPopover());
}

bool SettingsBaseViewController::shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) {
    // Maps the UI orientation onto the core InterfaceOrientation before asking
    // isOrientationAllowed.
    return isOrientationAllowed(static_cast<InterfaceOrientation>(orientation));
}

int SettingsBaseViewController::numberOfRowsInSection(ui::TableView&, int) { return 0; }

std::shared_ptr<ui::TableViewCell> SettingsBaseViewController::cellForRowAtIndexPath(ui::TableView&,
                                                                                     const ui::IndexPath&) {
    return nullptr;
}

void SettingsBaseViewController::deselect(const ui::IndexPath& indexPath) {
    if (tableView_) tableView_->deselectRowAtIndexPath(indexPath, false);
}

void SettingsBaseViewController::push(const std::shared_ptr<ui::ViewController>& controller) {
    if (ui::NavigationController* navigation = navigationController())
        navigation->pushViewController(controller, true);
}

}  // namespace korvane
