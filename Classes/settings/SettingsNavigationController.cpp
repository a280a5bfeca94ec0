/*
 * Builds the settings navigation stack with a new SettingsViewController as its root, and returns
 * that root by casting the stack's first controller.
 */
#include "settings/SettingsNavigationController.h"

#include "settings/SettingsViewController.h"

namespace korvane {

SettingsNavigationController::SettingsNavigationController()
    : ui::NavigationController(std::make_shared<SettingsViewController>()) {}

SettingsViewController& SettingsNavigationController::settingsViewController() const {
    return static_cast<SettingsViewController&>(*viewControllers().front());
}

}  // namespace korvane
