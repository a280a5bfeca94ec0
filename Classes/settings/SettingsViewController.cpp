/*
 * Drives the root settings table: General (the brightness slider, the orientation control, then
 * six page rows), File Transfer, Other Settings, About, and a fifth section with no rows that
 * carries the legal notice as its footer. pageFor and pageTitle both key on the same section and
 * row, so a page row gets its disclosure cell from one and its screen from the other. The slider
 * and the segmented control write their preferences as soon as they change, and they are held
 * until viewDidUnload. On a tablet, Support closes the parent popover, which the screen holds
 * weakly.
 */
#include "settings/SettingsViewController.h"

#include "core/DeviceUtils.h"
#include "core/KorvaneAppDelegate.h"
#include "core/PathUtils.h"
#include "core/Preferences.h"
#include "dialogs/TableViewCellUtils.h"
#include "fnd/Bundle.h"
#include "fnd/Locale.h"
#include "fnd/Localization.h"
#include "settings/SettingsAdViewController.h"
#include "settings/SettingsAppearanceViewController.h"
#include "settings/SettingsBookmarkViewController.h"
#include "settings/SettingsBrowsingViewController.h"
#include "settings/SettingsCacheViewController.h"
#include "settings/SettingsConnections.h"
#include "settings/SettingsFTPViewController.h"
#include "settings/SettingsHistoryViewController.h"
#include "settings/SettingsTexts.h"
#include "settings/SettingsPasswordLockViewController.h"
#include "settings/SettingsWebViewController.h"
#include "ui/Application.h"
#include "ui/BarButtonItem.h"
#include "ui/NavigationBar.h"
#include "ui/NavigationController.h"
#include "ui/PopoverController.h"
#include "ui/SegmentedControl.h"
#include "ui/Slider.h"
#include "ui/TableViewCell.h"

namespace korvane {

namespace {

// The cells read these preference keys and the control handlers write them, so both sides must use
// the same key.
constexpr const char* kBrightness = "brightness";
constexpr const char* kScreenOrientation = "screen_orientation";
constexpr const char* kReviewURL = "itms-apps://itunes.apple.com/app/id000000000?action=write-review";

// The pages the rows of the first three sections open.
std::shared_ptr<ui::ViewController> pageFor(const ui::IndexPath& indexPath) {
    // The row layout must match pageTitle: a row that has a title there but no page here shows a
    // disclosure cell yet opens nothing. Rows 0 and 1 of section 0 are the slider and orientation
    // cells, so they fall to default and return null.
    if (indexPath.section == 0) {
        switch (indexPath.row) {
            case 2: return std::make_shared<SettingsBrowsingViewController>();
            case 3: return std::make_shared<SettingsBookmarkViewController>();
            case 4: return std::make_shared<SettingsHistoryViewController>();
            case 5: return std::make_shared<SettingsWebViewController>();
            case 6: return std::make_shared<SettingsAppearanceViewController>();
            case 7: return std::make_shared<SettingsPasswordLockViewController>();
            default: return nullptr;
        }
    }
    if (indexPath.section == 1 && indexPath.row == 0) return std::make_shared<SettingsFTPViewController>();
    if (indexPath.section == 2 && indexPath.row == 0) return std::make_shared<SettingsCacheViewController>();
    if (indexPath.section == 2 && indexPath.row == 1) return std::make_shared<SettingsAdViewController>();
    return nullptr;
}

// The titles are untranslated keys that cellForRowAtIndexPath passes through fnd::L; null means
// the row is not a page row.
const char* pageTitle(const ui::IndexPath& indexPath) {
    if (indexPath.section == 0) {
        static const char* titles[] = {nullptr, nullptr, "Browsing", "Bookmark", "History", "Web", "Appearance",
                                       "Password Lock"};
        // The bounds check keeps a row outside 0..7 from reading past the eight-entry table.
        return indexPath.row >= 0 && indexPath.row < 8 ? titles[indexPath.row] : nullptr;
    }
    if (indexPath.section == 1 && indexPath.row == 0) return "FTP";
    if (indexPath.section == 2 && indexPath.row == 0) return "Cache";
    if (indexPath.section == 2 && indexPath.row == 1) return "Ads";
    return nullptr;
}

}  // namespace

SettingsViewController::SettingsViewController(std::weak_ptr<ui::PopoverController> parentPopover)
    : parentPopover_(std::move(parentPopover)) {}

void SettingsViewController::presentFromController(ui::ViewController& controller) {
    // shared_from_this requires the screen to be owned by a std::shared_ptr already; the
    // navigation controller then shares that ownership.
    auto navigation = std::make_shared<ui::NavigationController>(shared_from_this());
    if (isTablet()) navigation->setModalPresentationStyle(ui::ModalPresentationStyle::FormSheet);
    controller.presentModalViewController(navigation, true);
}

void SettingsViewController::viewDidLoad() {
    SettingsBaseViewController::viewDidLoad();
    setTitle(fnd::L("Settings"));
    // No Close button is made on a tablet, so buttonClose_ stays empty there.
    if (!isTablet()) {
        // The button's action holds only a weak reference, so the button the screen owns does not
        // keep the screen alive; once the screen is gone, a tap does nothing.
        std::weak_ptr<ui::ViewController> weak = weak_from_this();
        buttonClose_ = ui::BarButtonItem::withTitle(fnd::L("Close"), ui::BarButtonItemStyle::Bordered,
                                                    [weak](ui::BarButtonItem&) {
                                                        if (auto self = weak.lock())
                                                            static_cast<SettingsViewController*>(self.get())->onClose();
                                                    });
        navigationItem().setLeftBarButtonItem(buttonClose_);
    }
}

void SettingsViewController::onClose() { dismissModalViewController(true); }

void SettingsViewController::viewDidUnload() {
    // The controls are dropped with the view; cellForRowAtIndexPath makes and stores fresh ones
    // when the table loads again.
    buttonClose_.reset();
    sliderBrightness_.reset();
    segmentScreenOrientation_.reset();
    SettingsBaseViewController::viewDidUnload();
}

std::string SettingsViewController::getHelpSiteURL() {
    // Only the exact code "ja" picks the Japanese site; every other language code gets the English
    // one.
    return fnd::currentLocale().languageCode == "ja" ? Preferences::getHelpSiteJaURL()
                                                     : Preferences::getHelpSiteEnURL();
}

int SettingsViewController::numberOfSectionsInTableView(ui::TableView&) { return kNumberOfSections; }

int SettingsViewController::numberOfRowsInSection(ui::TableView&, int section) {
    switch (section) {
        case 0: return 8;
        case 1: return 1;
        case 2: return 2;
        case 3: return 2;
        default: return 0;
    }
}

std::optional<std::string> SettingsViewController::titleForHeaderInSection(ui::TableView&, int section) {
    switch (section) {
        case 0: return fnd::L("General");
        case 1: return fnd::L("File Transfer");
        case 2: return fnd::L("Other Settings");
        case 3: return fnd::L("About");
        default: return std::nullopt;
    }
}

std::optional<std::string> SettingsViewController::titleForFooterInSection(ui::TableView&, int section) {
    // Section 4 has no rows and no header, so the notice is all it shows; sections 0 to 3 have no
    // footer.
    if (section == 4) return legalNotice();
    return std::nullopt;
}

std::shared_ptr<ui::TableViewCell> SettingsViewController::cellForRowAtIndexPath(ui::TableView&,
                                                                                 const ui::IndexPath& indexPath) {
    const int section = indexPath.section, row = indexPath.row;
    if (section == 0 && row == 0) {
        auto slider = std::make_shared<ui::Slider>();
        // With this range, a brightness the slider reports and onBrightness stores lies between
        // 0.1 and 1.0.
        slider->setMinimumValue(0.1);
        slider->setMaximumValue(1.0);
        slider->setMinimumValueImage(loadImageNamed("brightness_min.png"));
        slider->setMaximumValueImage(loadImageNamed("brightness_max.png"));
        slider->setValue(Preferences::getFloat(kBrightness));
        onValueChanged(*slider, &SettingsViewController::onBrightness);
        sliderBrightness_ = slider;
        return cellWithSlider(slider);
    }
    if (section == 0 && row == 1) {
        auto control = std::make_shared<ui::SegmentedControl>(std::vector<ui::SegmentItem>{
            loadImageNamed("screen_orientation_auto.png"), loadImageNamed("screen_orientation_portrait.png"),
            loadImageNamed("screen_orientation_landscape.png")});
        int stored = Preferences::getInteger(kScreenOrientation);
        // A stored value outside 0..2, such as 5 or -1, leaves no segment selected rather than
        // selecting one that does not exist.
        control->setSelectedSegmentIndex(stored >= 0 && stored <= 2 ? stored : ui::kSegmentedControlNoSegment);
        onValueChanged(*control, &SettingsViewController::onScreenOrientation);
        segmentScreenOrientation_ = control;
        return cell(fnd::L("Orientation Lock"), control);
    }
    // This is checked before the About rows, which pageTitle maps to null.
    if (const char* title = pageTitle(indexPath)) return cellWithTextAndDisclosure(fnd::L(title));
    if (section == 3 && row == 0) return cell(fnd::L("Version"), fnd::Bundle::main().bundleVersion());
    if (section == 3 && row == 1) return cellWithTextButton(fnd::L("Support"));
    return cellWithTextButton("Test");
}

void SettingsViewController::didSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& indexPath) {
    deselect(indexPath);
    // A page row pushes a new screen on each selection. Among the other rows only Support reacts;
    // selecting the slider, orientation or version row just deselects it.
    if (auto page = pageFor(indexPath)) {
        push(page);
    } else if (indexPath.section == 3 && indexPath.row == 1) {
        onSupport();
    }
}

void SettingsViewController::onBrightness(ui::Control& sender) {
    // The value goes to the application delegate first so the screen changes while dragging; with
    // no delegate instance, only the preference changes. Each move is synchronized at once.
    float value = float(static_cast<ui::Slider&>(sender).value());
    if (KorvaneAppDelegate* app = KorvaneAppDelegate::instance()) app->setBrightness(value);
    Preferences::setFloat(kBrightness, value);
    Preferences::synchronize();
}

void SettingsViewController::onScreenOrientation(ui::Control& sender) {
    int index = static_cast<ui::SegmentedControl&>(sender).selectedSegmentIndex();
    // With no segment selected the index falls outside 0..2, so nothing is stored, though
    // synchronize still runs.
    if (index >= 0 && index <= 2) Preferences::setInteger(kScreenOrientation, index);
    Preferences::synchronize();
}

void SettingsViewController::onSupport() {
    const std::string url = getHelpSiteURL();
    // On a tablet the help page is opened with no presenting controller, and then the popover is
    // dismissed; this step is skipped if the popover is already gone. On a phone this screen is
    // passed as the presenter.
    if (isTablet()) {
        SettingsConnections::openHelpPage(nullptr, url, true);
        if (auto popover = parentPopover_.lock()) popover->dismissPopoverAnimated(true);
    } else {
        SettingsConnections::openHelpPage(this, url, false);
    }
}

void SettingsViewController::onReview() { ui::Application::shared().openURL(kReviewURL); }

}  // namespace korvane
