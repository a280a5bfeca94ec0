/*
 * Implements the debug table: one section of three rows, two switches tied to the preference keys
 * debug_test_flag0 and debug_test_ad, and a button row that resets every preference once its
 * confirmation is accepted. Each switch handler stores the new state and synchronizes at once.
 */
#include "settings/SettingsDebugViewController.h"

#include "core/Preferences.h"
#include "dialogs/AlertUtils.h"
#include "dialogs/TableViewCellUtils.h"
#include "ui/TableViewCell.h"

namespace korvane {

void SettingsDebugViewController::viewDidLoad() {
    SettingsBaseViewController::viewDidLoad();
    setTitle("Debug Settings");
}

// Drops both switches; cellForRowAtIndexPath builds them again from the stored preferences.
void SettingsDebugViewController::viewDidUnload() {
    switchTestFlag0_.reset();
    switchTestAd_.reset();
    SettingsBaseViewController::viewDidUnload();
}

int SettingsDebugViewController::numberOfSectionsInTableView(ui::TableView&) { return 1; }

// The three rows match cases 0 to 2 of cellForRowAtIndexPath; any other section has none.
int SettingsDebugViewController::numberOfRowsInSection(ui::TableView&, int section) { return section == 0 ? 3 : 0; }

std::optional<std::string> SettingsDebugViewController::titleForHeaderInSection(ui::TableView&, int section) {
    if (section == 0) return std::string("Options");
    return std::nullopt;
}

std::shared_ptr<ui::TableViewCell> SettingsDebugViewController::cellForRowAtIndexPath(ui::TableView&,
                                                                                      const ui::IndexPath& indexPath) {
    // Sections other than 0 and rows past 2 get null.
    if (indexPath.section != 0) return nullptr;
    switch (indexPath.row) {
        case 0:
            switchTestFlag0_ =
                makeSwitch(Preferences::getBool("debug_test_flag0"), &SettingsDebugViewController::onTestFlag0);
            return cell(std::string("Test Flag0"), switchTestFlag0_);
        case 1:
            switchTestAd_ = makeSwitch(Preferences::getBool("debug_test_ad"), &SettingsDebugViewController::onTestAd);
            return cell(std::string("Test Ad"), switchTestAd_);
        case 2: return cellWithTextButton("Reset Preferences");
        default: return nullptr;
    }
}

// Only the reset row acts on a tap, and only after the confirmation; the switches act through
// their own handlers.
void SettingsDebugViewController::didSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& indexPath) {
    deselect(indexPath);
    if (indexPath.section == 0 && indexPath.row == 2)
        showConfirmAlert("Reset Preferences", "Are you sure you want to reset preferences?", std::string("Reset"),
                         later(&SettingsDebugViewController::onResetPreferences), {});
}

void SettingsDebugViewController::onResetPreferences() { Preferences::resetPreferences(); }

void SettingsDebugViewController::onTestFlag0(ui::Control& sender) {
    // The sender must be a ui::Switch, because static_cast does not check the type.
    Preferences::setBool("debug_test_flag0", static_cast<ui::Switch&>(sender).isOn());
    Preferences::synchronize();
}

void SettingsDebugViewController::onTestAd(ui::Control& sender) {
    Preferences::setBool("debug_test_ad", static_cast<ui::Switch&>(sender).isOn());
    Preferences::synchronize();
}

}  // namespace korvane
