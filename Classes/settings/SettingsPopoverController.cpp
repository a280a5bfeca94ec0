/*
 * Builds the tablet settings popover. makeContent wraps a new root settings screen in a navigation
 * controller sized to the screens plus the bar, and make then gives that root screen a weak handle
 * to the popover. settingsViewController gets the root back by casting the content and taking the
 * first controller on the stack, so it relies on the layout that makeContent builds.
 */
#include "settings/SettingsPopoverController.h"

#include "settings/SettingsViewController.h"
#include "ui/NavigationController.h"

namespace korvane {

namespace {
std::shared_ptr<ui::ViewController> makeContent() {
    auto root = std::make_shared<SettingsViewController>();
    auto navigation = std::make_shared<ui::NavigationController>(root);
    // The screens' own size (400 by 580) below the bar.
    gfx::Size size = SettingsBaseViewController::kContentSize;
    navigation->setContentSizeForViewInPopover(gfx::Size(size.width, size.height + ui::NavigationBar::kHeight));
    return navigation;
}
}  // namespace

SettingsPopoverController::SettingsPopoverController() : ui::PopoverController(makeContent()) {}

std::shared_ptr<SettingsPopoverController> SettingsPopoverController::make() {
    auto popover = std::make_shared<SettingsPopoverController>();
    // This is done after make_shared because the popover is not yet owned by a shared_ptr inside
    // its constructor; the screen holds it only weakly, so the two do not keep each other alive.
    popover->settingsViewController().setParentPopover(popover);
    return popover;
}

SettingsViewController& SettingsPopoverController::settingsViewController() const {
    auto& navigation = static_cast<ui::NavigationController&>(*contentViewController());
    return static_cast<SettingsViewController&>(*navigation.viewControllers().front());
}

}  // namespace korvane
