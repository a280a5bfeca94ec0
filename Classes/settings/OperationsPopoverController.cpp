/*
 * Builds the popover shown over the reader. Its content is an OperationsViewController for the
 * settings page "RootSubset", acting as its own delegate, inside a navigation controller.
 * operationsViewController() relies on that exact structure to return the page.
 */
#include "settings/OperationsPopoverController.h"

#include "settings/OperationsViewController.h"
#include "ui/NavigationController.h"

namespace korvane {

namespace {
std::shared_ptr<ui::ViewController> makeContent() {
    auto page = std::make_shared<OperationsViewController>(std::string("RootSubset"));
    // The page is its own delegate, so it hears its own value changes.
    page->setDelegate(page.get());
    page->setContentSizeForViewInPopover(gfx::Size(400, 580));
    auto navigation = std::make_shared<ui::NavigationController>(page);
    // The navigation controller asks for the page's 580 points plus the navigation bar's height,
    // so the page keeps its full 400 by 580.
    navigation->setContentSizeForViewInPopover(gfx::Size(400, 580 + ui::NavigationBar::kHeight));
    return navigation;
}
}  // namespace

OperationsPopoverController::OperationsPopoverController() : ui::PopoverController(makeContent()) {}

OperationsViewController& OperationsPopoverController::operationsViewController() const {
    auto& navigation = static_cast<ui::NavigationController&>(*contentViewController());
    // Valid because makeContent always puts the operations page first in the navigation stack.
    return static_cast<OperationsViewController&>(*navigation.viewControllers().front());
}

}  // namespace korvane
