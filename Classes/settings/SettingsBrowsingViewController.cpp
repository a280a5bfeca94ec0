/*
 * Browsing screen: eleven sections of reader settings. Sections 0, 1 and 10 show a stored choice
 * and push one of three pick-one lists made in the constructor, and picks come back through
 * settingsItemList. Section 2 and rows 0 to 2 of section 9 use image segmented controls, while
 * sections 3 to 8 and row 3 of section 9 use switches. Every control is made anew with its cell
 * and writes its key at once. Changes that affect page layout are reported to delegate_.
 */
#include "settings/SettingsBrowsingViewController.h"

#include "core/DeviceUtils.h"
#include "core/PathUtils.h"
#include "core/Preferences.h"
#include "dialogs/AlertUtils.h"
#include "dialogs/TableViewCellUtils.h"
#include "engine/ImageCacheManager.h"
#include "fnd/Localization.h"
#include "settings/SettingsItemListViewController.h"
#include "ui/SegmentedControl.h"
#include "ui/TableViewCell.h"

namespace korvane {

namespace {

// Preference keys shared by the cells that read them and the handlers that write them; each key
// must match in both places.
constexpr const char* kPageTurnEffect = "page_turn_effect";
constexpr const char* kBackgroundColor = "background_color";
constexpr const char* kImageQuality = "image_quality";
constexpr const char* kTapZones = "tap_zones";
constexpr const char* kInPortrait = "default_layout_in_portrait";
constexpr const char* kInLandscape = "default_layout_in_landscape";
constexpr const char* kPageDirection = "default_page_direction";
constexpr const char* kWithFrontCover = "default_start_with_front_cover";

// The last section; it has a row only when isRenderingSettingsAvailable is true.
constexpr int kRenderingSection = 10;

// Values are the positions 0, 1, 2 and so on, so the stored integer is the picked index itself.
// With {"Low", "Normal", "High"}, for example, a stored 1 shows "Normal". Titles are localized.
std::shared_ptr<SettingsItemListViewController> makeList(std::initializer_list<const char*> titles,
                                                         SettingsItemListDelegate* delegate) {
    fnd::Array values;
    std::vector<std::string> names;
    int i = 0;
    for (const char* t : titles) {
        values.emplace_back(i++);
        names.push_back(fnd::L(t));
    }
    return std::make_shared<SettingsItemListViewController>(std::nullopt, std::move(values), std::move(names), 0,
                                                            delegate);
}

// Stores a switch's new position; the sender must be a ui::Switch.
void storeSwitch(const char* key, ui::Control& sender) {
    Preferences::setBool(key, switchIsOn(sender));
    Preferences::synchronize();
}

// 0, 1 or 2 (a layout) or 0 or 1 (a direction) as stored; anything else selects no segment.
int segmentFor(int stored, int count) { return stored >= 0 && stored < count ? stored : ui::kSegmentedControlNoSegment; }

}  // namespace

// The lists live as long as the screen and are pushed again each time rather than rebuilt.
SettingsBrowsingViewController::SettingsBrowsingViewController() {
    pageTurnEffectViewController_ = makeList({"None", "Flip", "Fade", "Slide"}, this);
    backgroundColorViewController_ = makeList({"Gray Texture", "Black", "White"}, this);
    imageQualityViewController_ = makeList({"Low", "Normal", "High"}, this);
}

SettingsBrowsingViewController::~SettingsBrowsingViewController() {
    // A list may outlive the screen, for instance while it is still on a navigation stack, so each
    // one is told to stop calling back into it. delegate_ is dropped too.
    for (auto* list : {&pageTurnEffectViewController_, &backgroundColorViewController_, &imageQualityViewController_})
        if (*list) (*list)->setDelegate(nullptr);
    delegate_ = nullptr;
}

void SettingsBrowsingViewController::viewDidLoad() {
    SettingsBaseViewController::viewDidLoad();
    setTitle(fnd::L("Browsing Settings"));
}

void SettingsBrowsingViewController::viewDidUnload() {
    // Every control goes with the view, and the cells make them again. The base call runs last and
    // releases the table.
    segmentTapZones_.reset();
    for (auto* s : {&switchAdaptDirection_, &switchTurnMultiplePages_, &switchDoubleTapToZoom_, &switchShowPageNumber_,
                    &switchShowLink_, &switchURLDetection_, &switchWithFrontCover_})
        s->reset();
    segmentInPortrait_.reset();
    segmentInLandscape_.reset();
    segmentPageDirection_.reset();
    SettingsBaseViewController::viewDidUnload();
}

// The count stays 11 even when the rendering section is empty; with no rows, header or footer,
// that section shows as nothing.
int SettingsBrowsingViewController::numberOfSectionsInTableView(ui::TableView&) { return 11; }

int SettingsBrowsingViewController::numberOfRowsInSection(ui::TableView&, int section) {
    if (section >= 0 && section <= 8) return 1;
    if (section == 9) return 4;
    if (section == kRenderingSection) return isRenderingSettingsAvailable() ? 1 : 0;
    return 0;
}

// Sections 3 to 5, 7 and 8 have only footers, which hold the switch rows' explanations.
std::optional<std::string> SettingsBrowsingViewController::titleForHeaderInSection(ui::TableView&, int section) {
    switch (section) {
        case 0: return fnd::L("Effects Settings");
        case 1: return fnd::L("Appearance");
        case 2: return fnd::L("Control Settings");
        case 6: return fnd::L("Display Information");
        case 9: return fnd::L("Default Layout");
        case kRenderingSection:
            if (isRenderingSettingsAvailable()) return fnd::L("Rendering");
            return std::nullopt;
        default: return std::nullopt;
    }
}

// The footer order must follow the switch table in cellForRowAtIndexPath: section 3 explains Adapt
// Direction and section 8 explains Detect URL.
std::optional<std::string> SettingsBrowsingViewController::titleForFooterInSection(ui::TableView&, int section) {
    switch (section) {
        case 3: return fnd::L("This option switches tap-zones between Next and Prev depending on the page direction.");
        case 4: return fnd::L("This option enables turning multiple pages at a time when you slide a page.");
        case 5: return fnd::L("Enables double-tap gesture for quick zooming in/out.");
        case 6: return fnd::L("Show page number when turning pages.");
        case 7: return fnd::L("Highlight links with light-blue.");
        case 8:
            return fnd::L("Detects a URL starting with http/https in a text and show it as a link. This option slightly "
                          "impacts performance when shows a page for the first time. We recommend you to enable "
                          "\"Auto-Gen Text Cache\" in Cache Settings.");
        case 9: return fnd::L("These layout settings are used for default settings of all contents.");
        case kRenderingSection:
            if (isRenderingSettingsAvailable())
                return fnd::L("Higher image quality setting produces smoother images, but it impacts Optimization "
                              "performance.");
            return std::nullopt;
        default: return std::nullopt;
    }
}

// Titles the list and shows it as a disclosure row whose detail is the title of the stored
// integer. A stored value that matches no item leaves the detail blank.
std::shared_ptr<ui::TableViewCell> SettingsBrowsingViewController::listRow(SettingsItemListViewController& list,
                                                                           const char* title, const char* key) {
    list.setTitle(fnd::L(title));
    return cellWithDisclosure(list.title(), list.getTitleOfValue(fnd::Value(Preferences::getInteger(key))).value_or(""));
}

// A segmented control with one image per segment, in the given order, preselected at `selected`
// and reporting changes to `handler`. Passing kSegmentedControlNoSegment leaves every segment
// unselected.
std::shared_ptr<ui::SegmentedControl> SettingsBrowsingViewController::makeSegments(
    std::initializer_list<const char*> images, int selected,
    void (SettingsBrowsingViewController::*handler)(ui::Control&)) {
    std::vector<ui::SegmentItem> items;
    for (const char* name : images) items.emplace_back(loadImageNamed(name));
    auto control = std::make_shared<ui::SegmentedControl>(std::move(items));
    control->setSelectedSegmentIndex(selected);
    onValueChanged(*control, handler);
    return control;
}

std::shared_ptr<ui::TableViewCell> SettingsBrowsingViewController::cellForRowAtIndexPath(
    ui::TableView&, const ui::IndexPath& indexPath) {
    using Self = SettingsBrowsingViewController;
    const int section = indexPath.section, row = indexPath.row;
    // The switch rows: sections 3 to 8.
    struct SwitchRow {
        const char* title;
        const char* key;
        void (Self::*handler)(ui::Control&);
        std::shared_ptr<ui::Switch> Self::*field;
    };
    // One entry per switch section, so sections 3 to 8 map to entries 0 to 5. Section 5, for
    // example, reads enable_double_tap_to_zoom and binds onDoubleTapToZoom.
    static const SwitchRow switches[] = {
        {"Adapt Direction", "adapt_tap_zones_to_direction", &Self::onAdaptDirection, &Self::switchAdaptDirection_},
        {"Turn Multiple Pages", "turn_multiple_pages", &Self::onTurnMultiplePages, &Self::switchTurnMultiplePages_},
        {"Double Tap to Zoom", "enable_double_tap_to_zoom", &Self::onDoubleTapToZoom, &Self::switchDoubleTapToZoom_},
        {"Show Page Number", "show_page_number", &Self::onShowPageNumber, &Self::switchShowPageNumber_},
        {"Show Link", "show_link", &Self::onShowLink, &Self::switchShowLink_},
        {"Detect URL", "url_detection2", &Self::onDetectURL, &Self::switchURLDetection_},
    };
    // Only row 0 of these sections exists; other rows fall through and get no cell.
    if (section >= 3 && section <= 8 && row == 0) {
        const SwitchRow& s = switches[section - 3];
        this->*s.field = makeSwitch(Preferences::getBool(s.key), s.handler);
        return cell(fnd::L(s.title), this->*s.field);
    }
    if (section == 0 && row == 0) return listRow(*pageTurnEffectViewController_, "Page Turn Effect", kPageTurnEffect);
    if (section == 1 && row == 0) return listRow(*backgroundColorViewController_, "Background Color", kBackgroundColor);
    if (section == 2 && row == 0) {
        // The stored value goes in unchecked: a value out of range selects nothing.
        segmentTapZones_ = makeSegments({"tapzone_a.png", "tapzone_b.png", "tapzone_c.png"},
                                        Preferences::getInteger(kTapZones), &Self::onTapZones);
        return cell(fnd::L("Tap Zones"), segmentTapZones_);
    }
    // Section 9 holds portrait layout, landscape layout, page direction, then the front-cover
    // switch. Layouts take 3 segments and direction takes 2, matching the ranges that segmentFor
    // and the handlers accept.
    if (section == 9) {
        switch (row) {
            case 0:
                segmentInPortrait_ = makeSegments(
                    {"viewmode_single_portrait.png", "viewmode_double_portrait.png", "viewmode_singlezoomed_portrait.png"},
                    segmentFor(Preferences::getInteger(kInPortrait), 3), &Self::onInPortrait);
                return cell(fnd::L("in Portrait"), segmentInPortrait_);
            case 1:
                segmentInLandscape_ = makeSegments({"viewmode_single_landscape.png", "viewmode_double_landscape.png",
                                                    "viewmode_singlezoomed_landscape.png"},
                                                   segmentFor(Preferences::getInteger(kInLandscape), 3),
                                                   &Self::onInLandscape);
                return cell(fnd::L("in Landscape"), segmentInLandscape_);
            case 2:
                segmentPageDirection_ = makeSegments({"viewmode_dir_right.png", "viewmode_dir_left.png"},
                                                     segmentFor(Preferences::getInteger(kPageDirection), 2),
                                                     &Self::onPageDirection);
                return cell(fnd::L("Page Direction"), segmentPageDirection_);
            case 3:
                switchWithFrontCover_ = makeSwitch(Preferences::getBool(kWithFrontCover), &Self::onWithFrontCover);
                return cell(fnd::L("with Front Cover"), switchWithFrontCover_);
            default: return nullptr;
        }
    }
    // The rendering row exists only while isRenderingSettingsAvailable is true, matching
    // numberOfRowsInSection.
    if (section == kRenderingSection && row == 0 && isRenderingSettingsAvailable())
        return listRow(*imageQualityViewController_, "Image Quality", kImageQuality);
    return nullptr;
}

void SettingsBrowsingViewController::pushList(const std::shared_ptr<SettingsItemListViewController>& list,
                                              const char* key) {
    // A list still on the stack (being popped) cannot be pushed again.
    if (!list || list->navigationController()) return;
    // The check mark starts on the stored value's position each time the list is opened.
    list->setCurrentItemIndex(list->getIndexOfValue(fnd::Value(Preferences::getInteger(key))));
    push(list);
}

// Only row 0 of sections 0, 1 and 10 navigates; the control rows just deselect.
void SettingsBrowsingViewController::didSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& indexPath) {
    deselect(indexPath);
    if (indexPath.row != 0) return;
    if (indexPath.section == 0) pushList(pageTurnEffectViewController_, kPageTurnEffect);
    if (indexPath.section == 1) pushList(backgroundColorViewController_, kBackgroundColor);
    // Image quality goes through a confirmation first, because changing it makes the pages be
    // optimized again.
    if (indexPath.section == kRenderingSection) onImageQuality();
}

void SettingsBrowsingViewController::onImageQuality() {
    // OK runs onImageQualityOK through later, which does nothing if the screen has gone by the
    // time it is tapped.
    showConfirmAlert({}, fnd::L("Optimization will be performed again if you change the image quality setting."),
                     fnd::L("OK"), later(&SettingsBrowsingViewController::onImageQualityOK), {});
}

void SettingsBrowsingViewController::onImageQualityOK() { pushList(imageQualityViewController_, kImageQuality); }

// Redraws row 0 of `section` so its detail shows the new choice; nothing happens without a table.
void SettingsBrowsingViewController::reloadRow(int section) {
    if (tableView())
        tableView()->reloadRowsAtIndexPaths({ui::IndexPath::forRow(0, section)}, ui::TableViewRowAnimation::None);
}

// The lists store positions 0, 1, 2 and so on, so `index` is written as the setting itself.
// Background colour and image quality also report a layout change; the page-turn effect does not.
void SettingsBrowsingViewController::settingsItemList(SettingsItemListViewController& list, int index) {
    if (&list == pageTurnEffectViewController_.get()) {
        Preferences::setInteger(kPageTurnEffect, index);
        Preferences::synchronize();
        reloadRow(0);
    } else if (&list == backgroundColorViewController_.get()) {
        Preferences::setInteger(kBackgroundColor, index);
        Preferences::synchronize();
        reloadRow(1);
        handleLayoutChanged();
    } else if (&list == imageQualityViewController_.get()) {
        Preferences::setInteger(kImageQuality, index);
        Preferences::synchronize();
        reloadRow(kRenderingSection);
        // Every cached page image is made again at the new quality.
        ImageCacheManager::defaultManager().updateDateOfCacheVersionFile();
        handleLayoutChanged();
    }
}

// delegate_ is a raw pointer that the destructor clears; with none set, a layout change is not
// reported.
void SettingsBrowsingViewController::handleLayoutChanged() {
    if (delegate_) delegate_->settingsBrowsingViewControllerChangedLayout();
}

void SettingsBrowsingViewController::onTapZones(ui::Control& sender) {
    // Unlike the layout handlers, this one stores the selected index without a range check.
    Preferences::setInteger(kTapZones, static_cast<ui::SegmentedControl&>(sender).selectedSegmentIndex());
    Preferences::synchronize();
}

// Each switch handler writes the key that its row in cellForRowAtIndexPath reads.
void SettingsBrowsingViewController::onAdaptDirection(ui::Control& s) { storeSwitch("adapt_tap_zones_to_direction", s); }
void SettingsBrowsingViewController::onTurnMultiplePages(ui::Control& s) { storeSwitch("turn_multiple_pages", s); }
void SettingsBrowsingViewController::onDoubleTapToZoom(ui::Control& s) { storeSwitch("enable_double_tap_to_zoom", s); }
void SettingsBrowsingViewController::onShowPageNumber(ui::Control& s) { storeSwitch("show_page_number", s); }
void SettingsBrowsingViewController::onShowLink(ui::Control& s) { storeSwitch("show_link", s); }
void SettingsBrowsingViewController::onDetectURL(ui::Control& s) { storeSwitch("url_detection2", s); }

void SettingsBrowsingViewController::onInPortrait(ui::Control& sender) {
    int index = static_cast<ui::SegmentedControl&>(sender).selectedSegmentIndex();
    // An index outside the three layouts, such as no segment selected, keeps the stored value; the
    // delegate is told of a change either way.
    if (index >= 0 && index <= 2) Preferences::setInteger(kInPortrait, index);
    Preferences::synchronize();
    handleLayoutChanged();
}

void SettingsBrowsingViewController::onInLandscape(ui::Control& sender) {
    int index = static_cast<ui::SegmentedControl&>(sender).selectedSegmentIndex();
    if (index >= 0 && index <= 2) Preferences::setInteger(kInLandscape, index);
    Preferences::synchronize();
    handleLayoutChanged();
}

void SettingsBrowsingViewController::onPageDirection(ui::Control& sender) {
    int index = static_cast<ui::SegmentedControl&>(sender).selectedSegmentIndex();
    // Only 0 and 1, the two directions, are stored.
    if (index == 0 || index == 1) Preferences::setInteger(kPageDirection, index);
    Preferences::synchronize();
    handleLayoutChanged();
}

void SettingsBrowsingViewController::onWithFrontCover(ui::Control& sender) {
    storeSwitch(kWithFrontCover, sender);
    // The front-cover default affects layout, so unlike the other switches it notifies the
    // delegate.
    handleLayoutChanged();
}

}  // namespace korvane
