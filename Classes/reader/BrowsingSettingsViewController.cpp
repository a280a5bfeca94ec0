/*
 * Backs the reading screen's settings table, which has four sections: brightness, orientation
 * lock, the book's page layout and a row into the browsing settings. Each page-layout row is
 * described by one entry of a fixed table, where segment i stores values[i], and conversions in
 * both directions go through that table. Every time the table asks for a cell, its control is
 * rebuilt, and the old control is detached from this controller first. A layout change is sent to
 * the delegate, then written into the record and saved to disk. The record is the one given to the
 * constructor, or else the content entry's file property.
 */
#include "reader/BrowsingSettingsViewController.h"

#include "core/ContentInfo.h"
#include "core/DeviceUtils.h"
#include "core/FileProperty.h"
#include "core/KorvaneAppDelegate.h"
#include "core/PathUtils.h"
#include "core/Preferences.h"
#include "core/ThemeManager.h"
#include "dialogs/TableViewCellUtils.h"
#include "fnd/Localization.h"
#include "fnd/Log.h"
#include "reader/BrowsingSettingsViewDelegate.h"
#include "settings/PrefPanelKVSegmentSpecifierCell.h"
#include "settings/SettingsBrowsingViewController.h"
#include "ui/BarButtonItem.h"
#include "ui/Label.h"
#include "ui/NavigationController.h"
#include "ui/PopoverController.h"
#include "ui/SegmentedControl.h"
#include "ui/Slider.h"
#include "ui/TableViewCell.h"

namespace korvane {

namespace {

// Preference keys for the brightness slider and the orientation-lock segment. They are read when a
// cell is built and written by the matching action.
constexpr const char* kBrightness = "brightness";
constexpr const char* kScreenOrientation = "screen_orientation";
// One frame shared by the brightness slider and the orientation segment.
const gfx::Rect kControlFrame(0, 0, 100, 32);

// One page-layout row, with values and images index-aligned per segment. Segment 0 stores -1, the
// default choice, and shows default_button.png in every row.
struct LayoutRowInfo {
    const char* title;
    std::vector<int> values;  // stored value of each segment
    std::vector<const char*> images;
};

// Any row outside 0..3 falls back to the portrait row, so rowInfo(7) yields portrait's four values
// and images.
const LayoutRowInfo& rowInfo(int row) {
    static const LayoutRowInfo rows[] = {
        {"in Portrait",
         {-1, 2, 0, 1},
         {"default_button.png", "viewmode_double_portrait.png", "viewmode_single_portrait.png",
          "viewmode_singlezoomed_portrait.png"}},
        {"in Landscape",
         {-1, 2, 0, 1},
         {"default_button.png", "viewmode_double_landscape.png", "viewmode_single_landscape.png",
          "viewmode_singlezoomed_landscape.png"}},
        {"Page Direction", {-1, 0, 1}, {"default_button.png", "viewmode_dir_right.png", "viewmode_dir_left.png"}},
        {"with Front Cover", {-1, 1, 0}, {"default_button.png", nullptr, nullptr}},
    };
    return rows[row >= 0 && row < 4 ? row : 0];
}

// The front-cover row's titled segments.
const char* segmentTitle(int row, int segment) {
    // Only the front-cover row has titled segments. Segment 1 is "ON" and stores 1, segment 2 is
    // "OFF" and stores 0. Their image entries are null, so layoutCell must prefer these titles.
    if (row != BrowsingSettingsViewController::kRowFrontCover) return nullptr;
    return segment == 1 ? "ON" : segment == 2 ? "OFF" : nullptr;
}

// Reads the record field a layout row edits. Any row other than 0..2 reads the front-cover field.
int fieldOf(FileProperty& property, int row) {
    switch (row) {
        case BrowsingSettingsViewController::kRowPortrait: return property.portraitPageStyle();
        case BrowsingSettingsViewController::kRowLandscape: return property.landscapePageStyle();
        case BrowsingSettingsViewController::kRowDirection: return property.pageDirection();
        default: return property.startWithFrontCover();
    }
}

// The writing counterpart of fieldOf, with the same mapping; any other row writes the front-cover
// field.
void setField(FileProperty& property, int row, int value) {
    switch (row) {
        case BrowsingSettingsViewController::kRowPortrait: property.setPortraitPageStyle(value); break;
        case BrowsingSettingsViewController::kRowLandscape: property.setLandscapePageStyle(value); break;
        case BrowsingSettingsViewController::kRowDirection: property.setPageDirection(value); break;
        default: property.setStartWithFrontCover(value); break;
    }
}

}  // namespace

// Direct lookup by index, for example row 0 segment 1 gives 2 (double pages). Any index outside
// the row's segments, including a no-selection index, yields -1, the same value the default
// segment stores.
int BrowsingSettingsViewController::storedValueOfSegment(int row, int segment) {
    const auto& values = rowInfo(row).values;
    return segment >= 0 && std::size_t(segment) < values.size() ? values[std::size_t(segment)] : -1;
}

// Linear search of the row's values: direction row value 1 gives segment 2, and -1 gives segment 0
// in any row. A value the row does not list selects no segment.
int BrowsingSettingsViewController::segmentOfStoredValue(int row, int value) {
    const auto& values = rowInfo(row).values;
    for (std::size_t i = 0; i < values.size(); ++i)
        if (values[i] == value) return int(i);
    return ui::kSegmentedControlNoSegment;
}

// Null image entries become empty strings so the list stays aligned with the segments.
std::vector<std::string> BrowsingSettingsViewController::segmentImages(int row) {
    std::vector<std::string> names;
    for (const char* name : rowInfo(row).images) names.push_back(name ? name : "");
    return names;
}

// The delegate is not owned and must outlive the panel or be cleared with setDelegate(nullptr).
// The record may be null.
BrowsingSettingsViewController::BrowsingSettingsViewController(std::shared_ptr<ContentInfo> contentInfo,
                                                               BrowsingSettingsViewDelegate* delegate,
                                                               std::shared_ptr<FileProperty> record)
    : contentInfo_(std::move(contentInfo)), record_(std::move(record)), delegate_(delegate) {}

// Re-evaluated on each call. When no record was given, it follows whatever file property the
// content entry holds at that moment; with neither, it is null and the layout rows show and save
// nothing.
std::shared_ptr<FileProperty> BrowsingSettingsViewController::record() const {
    if (record_) return record_;
    return contentInfo_ ? contentInfo_->fileProperty() : nullptr;
}

// Unhooks the table and removes this controller as target of every control it built, so none of
// them keeps a pointer to it after destruction.
BrowsingSettingsViewController::~BrowsingSettingsViewController() {
    if (tableView_) {
        tableView_->setDataSource(nullptr);
        tableView_->setDelegate(nullptr);
    }
    if (sliderBrightness_) sliderBrightness_->removeTarget(this);
    if (segmentOrientation_) segmentOrientation_->removeTarget(this);
    for (auto& cell : layoutCells_)
        if (cell && cell->segment()) cell->segment()->removeTarget(this);
}

// shared_from_this requires this controller to already be owned by a shared_ptr. On a phone the
// default modal style is kept.
void BrowsingSettingsViewController::presentFromController(ui::ViewController& controller) {
    auto navigation = std::make_shared<ui::NavigationController>(shared_from_this());
    if (isTablet()) navigation->setModalPresentationStyle(ui::ModalPresentationStyle::FormSheet);
    controller.presentModalViewController(navigation, true);
}

// Also needs shared ownership. The size is set on both the navigation controller and the popover,
// and nothing is presented here.
std::shared_ptr<ui::PopoverController> BrowsingSettingsViewController::presentPopover() {
    auto navigation = std::make_shared<ui::NavigationController>(shared_from_this());
    navigation->setContentSizeForViewInPopover(kContentSize);
    auto popover = ui::PopoverController::make(navigation);
    popover->setPopoverContentSize(kContentSize);
    return popover;
}

// The table starts at kContentSize and then stretches with its superview.
void BrowsingSettingsViewController::loadView() {
    tableView_ = std::make_shared<ui::TableView>(gfx::Rect(gfx::Point(), kContentSize), ui::TableViewStyle::Grouped);
    tableView_->setAutoresizingMask(ui::kAutoresizingFlexibleWidth | ui::kAutoresizingFlexibleHeight);
    tableView_->setDataSource(this);
    tableView_->setDelegate(this);
    setView(tableView_);
    setContentSizeForViewInPopover(kContentSize);
}

// The Close button exists only on a phone; on a tablet the popover is dismissed from outside. The
// button's closure holds a weak pointer, so it keeps the panel alive no longer than needed, and a
// tap after the panel is gone does nothing.
void BrowsingSettingsViewController::viewDidLoad() {
    setTitle(fnd::L("Settings"));
    if (isTablet()) return;
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    barButtonClose_ = ui::BarButtonItem::withTitle(fnd::L("Close"), ui::BarButtonItemStyle::Plain,
                                                   [weak](ui::BarButtonItem&) {
                                                       if (auto self = weak.lock())
                                                           static_cast<BrowsingSettingsViewController&>(*self).onClose();
                                                   });
    navigationItem().setLeftBarButtonItem(barButtonClose_);
}

// Drops the button and the table; loadView and viewDidLoad rebuild them when the view is needed
// again.
void BrowsingSettingsViewController::viewDidUnload() {
    if (barButtonClose_) navigationItem().setLeftBarButtonItem(nullptr);
    barButtonClose_.reset();
    if (tableView_) {
        tableView_->setDataSource(nullptr);
        tableView_->setDelegate(nullptr);
    }
    tableView_.reset();
}

// Shows the navigation bar, hides the toolbar and applies the theme to both. It then clears any
// selection left on the Other row after returning from the pushed browsing settings.
void BrowsingSettingsViewController::viewWillAppear(bool) {
    if (ui::NavigationController* navigation = navigationController()) {
        navigation->setNavigationBarHidden(false, false);
        ThemeManager::setNavigationBarTheme(&navigation->navigationBar(), isTablet());
        navigation->setToolbarHidden(true, false);
        ThemeManager::setToolbarTheme(&navigation->toolbar(), isTablet());
    }
    if (tableView_)
        if (auto selected = tableView_->indexPathForSelectedRow()) tableView_->deselectRowAtIndexPath(*selected, false);
}

// Converts the UI orientation to the application's own enum, which the orientation policy uses.
bool BrowsingSettingsViewController::shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) {
    return isOrientationAllowed(static_cast<InterfaceOrientation>(orientation));
}

// ---- table ----

int BrowsingSettingsViewController::numberOfSectionsInTableView(ui::TableView&) { return 4; }

// Four rows for page layout, one row in each other section, none for sections outside 0..3.
int BrowsingSettingsViewController::numberOfRowsInSection(ui::TableView&, int section) {
    return section == kSectionPageLayout ? 4 : section >= 0 && section < 4 ? 1 : 0;
}

std::optional<std::string> BrowsingSettingsViewController::titleForHeaderInSection(ui::TableView&, int section) {
    switch (section) {
        case kSectionBrightness: return fnd::L("Brightness");
        case kSectionScreen: return fnd::L("Screen Settings");
        case kSectionPageLayout: return fnd::L("Page Layout");
        case kSectionOther: return fnd::L("Other Settings");
        default: return std::nullopt;
    }
}

std::optional<std::string> BrowsingSettingsViewController::titleForFooterInSection(ui::TableView&, int section) {
    if (section == kSectionPageLayout) return fnd::L("These page layout settings are applied to only current file.");
    return std::nullopt;
}

// Every row has the same height.
std::optional<double> BrowsingSettingsViewController::heightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) {
    return kRowHeight;
}

std::shared_ptr<ui::TableViewCell> BrowsingSettingsViewController::cellForRowAtIndexPath(
    ui::TableView&, const ui::IndexPath& indexPath) {
    // Builds control actions that hold only a weak pointer and call the member only while the
    // controller is alive.
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    auto on = [weak](void (BrowsingSettingsViewController::*action)()) {
        return [weak, action](ui::Control&, ui::Event*) {
            if (auto self = weak.lock()) (static_cast<BrowsingSettingsViewController&>(*self).*action)();
        };
    };
    switch (indexPath.section) {
        case kSectionBrightness: {
            // A fresh slider is made on every call, so the old one is detached first. Its range of
            // 0.1 to 1.0 keeps the screen from going fully dark. It reports only on
            // touch-up-inside, so the brightness changes when the finger lifts, not while
            // dragging.
            if (sliderBrightness_) sliderBrightness_->removeTarget(this);
            sliderBrightness_ = std::make_shared<ui::Slider>(kControlFrame);
            sliderBrightness_->setMinimumValue(0.1);
            sliderBrightness_->setMaximumValue(1.0);
            sliderBrightness_->setMinimumValueImage(loadImageNamed("brightness_min.png"));
            sliderBrightness_->setMaximumValueImage(loadImageNamed("brightness_max.png"));
            sliderBrightness_->setValue(Preferences::getFloat(kBrightness));
            sliderBrightness_->addTarget(this, on(&BrowsingSettingsViewController::onBrightness),
                                         ui::kControlEventTouchUpInside);
            return cellWithSlider(sliderBrightness_);
        }
        case kSectionScreen: {
            if (segmentOrientation_) segmentOrientation_->removeTarget(this);
            segmentOrientation_ = std::make_shared<ui::SegmentedControl>(std::vector<ui::SegmentItem>{
                loadImageNamed("screen_orientation_auto.png"), loadImageNamed("screen_orientation_portrait.png"),
                loadImageNamed("screen_orientation_landscape.png")});
            segmentOrientation_->setFrame(kControlFrame);
            // The stored index follows the image order: 0 auto, 1 portrait, 2 landscape. Any other
            // stored value selects no segment.
            const int orientation = Preferences::getInteger(kScreenOrientation);
            segmentOrientation_->setSelectedSegmentIndex(orientation >= 0 && orientation <= 2
                                                             ? orientation
                                                             : ui::kSegmentedControlNoSegment);
            segmentOrientation_->addTarget(this, on(&BrowsingSettingsViewController::onOrientationLock),
                                           ui::kControlEventValueChanged);
            return cell(fnd::L("Orientation Lock"), segmentOrientation_);
        }
        case kSectionPageLayout: return layoutCell(indexPath.row);
        // This row acts only through didSelectRowAtIndexPath.
        case kSectionOther: return cellWithTextAndDisclosure(fnd::L("Browsing Settings"));
        default: return nullptr;
    }
}

// Rows outside 0..3 yield null, and kActions is aligned with the row numbers. The segment is
// selected from the record's current field, so a missing record, or a stored value the row lacks,
// shows no selection. The cell is kept in layoutCells_ so that layoutSegment and layoutChanged
// read the segment the user sees.
std::shared_ptr<ui::TableViewCell> BrowsingSettingsViewController::layoutCell(int row) {
    if (row < 0 || row > 3) return nullptr;
    static constexpr void (BrowsingSettingsViewController::*kActions[])() = {
        &BrowsingSettingsViewController::onLayoutInPortrait, &BrowsingSettingsViewController::onLayoutInLandscape,
        &BrowsingSettingsViewController::onPageDirection, &BrowsingSettingsViewController::onStartWithFrontCover};
    if (auto& old = layoutCells_[std::size_t(row)]; old && old->segment()) old->segment()->removeTarget(this);
    const LayoutRowInfo& info = rowInfo(row);
    auto cell = std::make_shared<PrefPanelKVSegmentSpecifierCell>();
    cell->setupCell();
    cell->titleLabel()->setText(fnd::L(info.title));
    ui::SegmentedControl& segment = *cell->segment();
    for (std::size_t i = 0; i < info.values.size(); ++i) {
        if (const char* title = segmentTitle(row, int(i)))
            segment.insertSegmentWithTitle(title, int(i), false);
        else
            segment.insertSegmentWithImage(loadImageNamed(info.images[i]), int(i), false);
    }
    std::shared_ptr<FileProperty> property = record();
    segment.setSelectedSegmentIndex(property ? segmentOfStoredValue(row, fieldOf(*property, row))
                                             : ui::kSegmentedControlNoSegment);
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    auto action = kActions[row];
    segment.addTarget(
        this,
        [weak, action](ui::Control&, ui::Event*) {
            if (auto self = weak.lock()) (static_cast<BrowsingSettingsViewController&>(*self).*action)();
        },
        ui::kControlEventValueChanged);
    cell->setTitle();
    cell->setValueDelegate(nullptr);
    cell->setUIValues();
    layoutCells_[std::size_t(row)] = cell;
    return cell;
}

// Null until the table has asked for that row's cell.
std::shared_ptr<ui::SegmentedControl> BrowsingSettingsViewController::layoutSegment(int row) const {
    if (row < 0 || row > 3 || !layoutCells_[std::size_t(row)]) return nullptr;
    return layoutCells_[std::size_t(row)]->segment();
}

// Only the Other row reacts. Its pushed screen reports layout changes back to this controller,
// which forwards them. Without a navigation controller, nothing is pushed.
void BrowsingSettingsViewController::didSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& indexPath) {
    if (indexPath.section != kSectionOther) return;
    auto browsing = std::make_shared<SettingsBrowsingViewController>();
    browsing->setDelegate(this);
    if (ui::NavigationController* navigation = navigationController()) navigation->pushViewController(browsing, true);
}

// ---- actions ----

void BrowsingSettingsViewController::onClose() { dismissModalViewController(true); }

// Saves the value first and then applies it. Without an application instance, the value is only
// saved.
void BrowsingSettingsViewController::onBrightness() {
    if (!sliderBrightness_) return;
    const float value = float(sliderBrightness_->value());
    Preferences::setFloat(kBrightness, value);
    if (KorvaneAppDelegate* app = KorvaneAppDelegate::instance()) app->setBrightness(value);
}

// Stores the selected index exactly as it is, including the no-selection index.
void BrowsingSettingsViewController::onOrientationLock() {
    if (segmentOrientation_) Preferences::setInteger(kScreenOrientation, segmentOrientation_->selectedSegmentIndex());
}

// For example, choosing segment 2 on the direction row gives 1: the delegate hears
// changedPageDirection(1), then the record gets setPageDirection(1) and is saved. Segment 0 sends
// -1, the default. A failed save is only logged, and the delegate has already been told. Nothing
// happens if the row's cell was never made.
void BrowsingSettingsViewController::layoutChanged(int row) {
    std::shared_ptr<ui::SegmentedControl> segment = layoutSegment(row);
    if (!segment) return;
    const int value = storedValueOfSegment(row, segment->selectedSegmentIndex());
    if (delegate_) {
        switch (row) {
            case kRowPortrait: delegate_->changedPortraitPageStyle(value); break;
            case kRowLandscape: delegate_->changedLandscapePageStyle(value); break;
            case kRowDirection: delegate_->changedPageDirection(value); break;
            default: delegate_->changedStartWithFrontCover(value); break;
        }
    }
    std::shared_ptr<FileProperty> property = record();
    if (!property) return;
    setField(*property, row, value);
    if (!property->save()) fnd::logLine("settings: could not save the page layout of " + property->documentPath());
}

// Each segment action names its own row; layoutChanged does the rest.
void BrowsingSettingsViewController::onLayoutInPortrait() { layoutChanged(kRowPortrait); }
void BrowsingSettingsViewController::onLayoutInLandscape() { layoutChanged(kRowLandscape); }
void BrowsingSettingsViewController::onPageDirection() { layoutChanged(kRowDirection); }
void BrowsingSettingsViewController::onStartWithFrontCover() { layoutChanged(kRowFrontCover); }

// Passes the nested browsing settings' layout report on to this panel's delegate, if any.
void BrowsingSettingsViewController::settingsBrowsingViewControllerChangedLayout() {
    if (delegate_) delegate_->browsingSettingsViewControllerChangedLayout();
}

}  // namespace korvane
