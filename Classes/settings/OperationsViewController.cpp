/*
 * Shows the "RootSubset" settings page and reacts to its value changes as the page's own delegate.
 * A brightness change goes to the application delegate. A tap-zone change is compared against the
 * layout recorded in PrefPanelViewWillAppear, and only a real change asks the reader to show its
 * tap zones.
 */
#include "settings/OperationsViewController.h"

#include <strings.h>

#include "core/DeviceUtils.h"
#include "core/KorvaneAppDelegate.h"
#include "core/Preferences.h"
#include "core/ThemeManager.h"
#include "fnd/Localization.h"
#include "settings/SettingsBaseViewController.h"
#include "settings/SettingsConnections.h"
#include "ui/NavigationController.h"

namespace korvane {

namespace {
// Compares keys with strcasecmp, so "Brightness" and "brightness" match.
bool sameKey(const std::string& key, const char* name) { return ::strcasecmp(key.c_str(), name) == 0; }
}  // namespace

OperationsViewController::OperationsViewController(std::optional<std::string> file)
    : PrefPanelViewController(std::move(file)) {}

OperationsViewController::~OperationsViewController() { viewDidUnload(); }

void OperationsViewController::viewDidLoad() {
    PrefPanelViewController::viewDidLoad();
    setTitle(fnd::L("Settings"));
    // Turns scrolling on for the page's table when there is one.
    if (settingsTableView()) settingsTableView()->setScrollEnabled(true);
}

void OperationsViewController::viewWillAppear(bool animated) {
    PrefPanelViewController::viewWillAppear(animated);
    if (ui::NavigationController* navigation = navigationController()) {
        navigation->setNavigationBarHidden(false, false);
        ThemeManager::setNavigationBarTheme(&navigation->navigationBar(), SettingsBaseViewController::isInPopover());
        ThemeManager::setToolbarTheme(&navigation->toolbar(), SettingsBaseViewController::isInPopover());
    }
}

bool OperationsViewController::shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation orientation) {
    return isOrientationAllowed(static_cast<InterfaceOrientation>(orientation));
}

void OperationsViewController::PrefPanelViewWillAppear(PrefPanelViewController&) {
    // Records the layout in force, so a later value for the same layout is not treated as a
    // change.
    tapZones_ = Preferences::getInteger("tap_zones");
}

void OperationsViewController::PrefPanelValue(const fnd::Value& value, const std::string& key) {
    if (sameKey(key, "brightness")) {
        if (KorvaneAppDelegate* app = KorvaneAppDelegate::instance()) app->setBrightness(float(value.toReal()));
    } else if (sameKey(key, "tap_zones")) {
        int layout = int(value.toInteger());
        // Example: if 2 is in force, receiving 2 does nothing, while receiving 3 records 3 and
        // shows the zones once.
        if (layout != tapZones_) {
            tapZones_ = layout;
            showTapZones(layout);
        }
    }
}

// The layout number is ignored, because the reader is only asked to show its tap zones.
void OperationsViewController::showTapZones(int) { SettingsConnections::showReaderTapZones(); }

}  // namespace korvane
