/*
 * Builds the grouped table of four default-layout settings for books and writes each control
 * change straight into Preferences. loadView creates the table and makes this controller its data
 * source and delegate. cellForRowAtIndexPath reads the stored values to build a segmented control
 * or switch for each row. A value change reaches one of the on* handlers through a weak reference,
 * is stored, and then changed() tells the delegate. The two layout rows convert between stored
 * values and segment positions with defaultLayoutSegmentForValue, while the page-direction row
 * stores the segment index directly.
 */
#include "settings/DefaultLayoutSettingsViewController.h"

#include "core/DeviceUtils.h"
#include "core/PathUtils.h"
#include "core/Preferences.h"
#include "core/ThemeManager.h"
#include "dialogs/TableViewCellUtils.h"
#include "fnd/Localization.h"
#include "settings/SettingsBaseViewController.h"
#include "ui/NavigationController.h"
#include "ui/SegmentedControl.h"
#include "ui/Switch.h"

namespace korvane {

namespace {

constexpr const char* kInPortrait = "default_layout_in_portrait";
constexpr const char* kInLandscape = "default_layout_in_landscape";
constexpr const char* kPageDirection = "default_page_direction";
constexpr const char* kFrontCover = "default_start_with_front_cover";
// One frame for every row's control: 100 by 32 points, at the origin of its cell.
const gfx::Rect kControlFrame(0, 0, 100, 32);

// Handlers are only wired to segmented controls, so this cast reads the index the user picked.
int selected(ui::Control& sender) { return static_cast<ui::SegmentedControl&>(sender).selectedSegmentIndex(); }

}  // namespace

// The swap of 0 and 1 matches the segment order of the images in cellForRowAtIndexPath. That order
// is double, single, then single-zoomed.
int defaultLayoutSegmentForValue(int stored) {
    switch (stored) {
        case 0: return 1;
        case 1: return 0;
        case 2: return 2;
        default: return ui::kSegmentedControlNoSegment;
    }
}

// Swapping 0 and 1 is its own inverse, so the same table converts back. Segment 0 (double) stores
// 1, segment 1 stores 0, segment 2 stores 2, and anything else gives kSegmentedControlNoSegment.
int defaultLayoutValueForSegment(int segment) { return defaultLayoutSegmentForValue(segment); }

DefaultLayoutSettingsViewController::DefaultLayoutSettingsViewController(DefaultLayoutSettingsViewDelegate* delegate)
    : delegate_(delegate) {}

// Detaches the table's data source and delegate so the table keeps no pointer to this controller
// once it is destroyed.
DefaultLayoutSettingsViewController::~DefaultLayoutSettingsViewController() { setTableView(nullptr); }

// Clears the old table's links to this controller before replacing it. Callers that want the new
// table to call back must set its delegate and data source afterwards, as loadView does.
void DefaultLayoutSettingsViewController::setTableView(std::shared_ptr<ui::TableView> tableView) {
    if (tableView_) {
        tableView_->setDataSource(nullptr);
        tableView_->setDelegate(nullptr);
    }
    tableView_ = std::move(tableView);
}

// Wires a value-changed event to a member handler of T. The closure holds only a weak pointer, so
// the control never keeps the controller alive. An event that arrives after the controller is gone
// does nothing.
template <typename T>
void DefaultLayoutSettingsViewController::onValueChanged(ui::Control& control, void (T::*handler)(ui::Control&)) {
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    control.addTarget(
        this,
        [weak, handler](ui::Control& sender, ui::Event*) {
            // The static cast assumes this controller is a T, which holds for the member pointers
            // passed in this file.
            if (auto self = weak.lock()) (static_cast<T*>(self.get())->*handler)(sender);
        },
        ui::kControlEventValueChanged);
}

void DefaultLayoutSettingsViewController::loadView() {
    auto table = std::make_shared<ui::TableView>(gfx::Rect(gfx::Point(), SettingsBaseViewController::kContentSize),
                                                 ui::TableViewStyle::Grouped);
    // setTableView comes first because it clears any previous table's links. Setting the delegate
    // and data source afterwards keeps them on the new table.
    setTableView(table);
    setView(table);
    table->setDelegate(this);
    table->setDataSource(this);
    setContentSizeForViewInPopover(SettingsBaseViewController::kContentSize);
}

void DefaultLayoutSettingsViewController::viewDidLoad() {
    initNavigationBar();
    initToolbar();
    setTitle(fnd::L("Default Layout"));
}

void DefaultLayoutSettingsViewController::viewDidUnload() {
    releaseToolbar();
    releaseNavigationBar();
    setTitle({});
    setTableView(nullptr);
}

// Clears a selection left over from an earlier visit, without animation, before the bars are shown
// and themed.
void DefaultLayoutSettingsViewController::viewWillAppear(bool) {
    if (tableView_)
        if (auto selectedRow = tableView_->indexPathForSelectedRow())
            tableView_->deselectRowAtIndexPath(*selectedRow, false);
    setNavigationBar();
    setToolbar();
}

void DefaultLayoutSettingsViewController::setNavigationBar() {
    ui::NavigationController* navigation = navigationController();
    if (!navigation) return;
    navigation->setNavigationBarHidden(false, false);
    ThemeManager::setNavigationBarTheme(&navigation->navigationBar(), SettingsBaseViewController::isInPopover());
}

void DefaultLayoutSettingsViewController::setToolbar() {
    ui::NavigationController* navigation = navigationController();
    if (!navigation) return;
    // This screen shows the navigation bar but hides the toolbar. Both are still themed for
    // popover or full-screen use.
    navigation->setToolbarHidden(true, false);
    ThemeManager::setToolbarTheme(&navigation->toolbar(), SettingsBaseViewController::isInPopover());
}

bool DefaultLayoutSettingsViewController::shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation o) {
    return isOrientationAllowed(static_cast<InterfaceOrientation>(o));
}

int DefaultLayoutSettingsViewController::numberOfSectionsInTableView(ui::TableView&) { return 1; }

int DefaultLayoutSettingsViewController::numberOfRowsInSection(ui::TableView&, int section) {
    // Four rows, in order: portrait layout, landscape layout, page direction, front cover.
    return section == 0 ? 4 : 0;
}

std::optional<std::string> DefaultLayoutSettingsViewController::titleForHeaderInSection(ui::TableView&, int section) {
    if (section == 0) return fnd::L("Default Layout");
    return std::nullopt;
}

std::optional<double> DefaultLayoutSettingsViewController::heightForRowAtIndexPath(ui::TableView&,
                                                                                   const ui::IndexPath&) {
    return 44.0;
}

std::shared_ptr<ui::TableViewCell> DefaultLayoutSettingsViewController::cellForRowAtIndexPath(
    ui::TableView&, const ui::IndexPath& indexPath) {
    using Self = DefaultLayoutSettingsViewController;
    // Makes one segmented control from image names, in segment order. It gives the control the
    // shared frame and the initial selection, and sends its changes to `handler`.
    auto segments = [this](std::initializer_list<const char*> images, int selectedIndex,
                           void (Self::*handler)(ui::Control&)) {
        std::vector<ui::SegmentItem> items;
        for (const char* name : images) items.emplace_back(loadImageNamed(name));
        auto control = std::make_shared<ui::SegmentedControl>(std::move(items));
        control->setFrame(kControlFrame);
        control->setSelectedSegmentIndex(selectedIndex);
        onValueChanged(*control, handler);
        return control;
    };
    if (indexPath.section != 0) return nullptr;
    switch (indexPath.row) {
        case 0:
            return cell(fnd::L("in Portrait"),
                        segments({"viewmode_double_portrait.png", "viewmode_single_portrait.png",
                                  "viewmode_singlezoomed_portrait.png"},
                                 defaultLayoutSegmentForValue(Preferences::getInteger(kInPortrait)),
                                 &Self::onLayoutInPortrait));
        case 1:
            return cell(fnd::L("in Landscape"),
                        segments({"viewmode_double_landscape.png", "viewmode_single_landscape.png",
                                  "viewmode_singlezoomed_landscape.png"},
                                 defaultLayoutSegmentForValue(Preferences::getInteger(kInLandscape)),
                                 &Self::onLayoutInLandscape));
        // Page direction is stored as the segment index itself. A stored value other than 0 or 1
        // shows no segment selected.
        case 2: {
            int stored = Preferences::getInteger(kPageDirection);
            return cell(fnd::L("Page Direction"),
                        segments({"viewmode_dir_right.png", "viewmode_dir_left.png"},
                                 stored == 0 || stored == 1 ? stored : ui::kSegmentedControlNoSegment,
                                 &Self::onPageDirection));
        }
        case 3: {
            // The front-cover row uses a switch rather than segments, but it is wired to its
            // handler in the same way.
            auto control = std::make_shared<ui::Switch>(kControlFrame);
            control->setOn(Preferences::getBool(kFrontCover));
            onValueChanged(*control, &Self::onStartWithFrontCover);
            return cell(fnd::L("with Front Cover"), control);
        }
        default: return nullptr;
    }
}

void DefaultLayoutSettingsViewController::changed() {
    if (delegate_) delegate_->defaultLayoutSettingsViewChangedLayout();
}

void DefaultLayoutSettingsViewController::onLayoutInPortrait(ui::Control& sender) {
    // Only a non-negative converted value is stored. The delegate is still told even when nothing
    // was stored.
    int value = defaultLayoutValueForSegment(selected(sender));
    if (value >= 0) Preferences::setInteger(kInPortrait, value);
    changed();
}

void DefaultLayoutSettingsViewController::onLayoutInLandscape(ui::Control& sender) {
    int value = defaultLayoutValueForSegment(selected(sender));
    if (value >= 0) Preferences::setInteger(kInLandscape, value);
    changed();
}

void DefaultLayoutSettingsViewController::onPageDirection(ui::Control& sender) {
    int index = selected(sender);
    // An index other than 0 or 1, such as no selection, stores 0.
    Preferences::setInteger(kPageDirection, index == 0 || index == 1 ? index : 0);
    changed();
}

void DefaultLayoutSettingsViewController::onStartWithFrontCover(ui::Control& sender) {
    Preferences::setBool(kFrontCover, static_cast<ui::Switch&>(sender).isOn());
    changed();
}

}  // namespace korvane
