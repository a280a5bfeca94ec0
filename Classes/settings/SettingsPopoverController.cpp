#include "settings/SettingsPopoverController.h"

#include "settings/SettingsViewController.h"
#include "ui/NavigationController.h"

namespace korvane {

namespace {
std::shared_ptr<ui::ViewController> makeContent() {
    return std::make_shared<ui::NavigationController>(std::make_shared<SettingsViewController>());
}
}  // namespace

SettingsPopoverController::SettingsPopoverController() : ui::PopoverController(makeContent()) {}

std::shared_ptr<SettingsPopoverController> SettingsPopoverController::make() {
    auto popover = std::make_shared<SettingsPopoverController>();
    popover->settingsViewController().setParentPopover(popover);
    return popover;
}

SettingsViewController& SettingsPopoverController::settingsViewController() const {
    auto& navigation = static_cast<ui::NavigationController&>(*contentViewController());
    return static_cast<SettingsViewController&>(*navigation.viewControllers().front());
}

}  // namespace korvane
