/*
 * Shows the web-site list in a popover. The list is wrapped in a navigation controller, and the
 * popover's content size comes from the list view's bounds.
 */
#include "online/WebServicesPopoverController.h"

#include "online/WebServicesViewController.h"
#include "ui/NavigationController.h"

namespace korvane {
namespace {

std::shared_ptr<ui::NavigationController> wrap(const std::shared_ptr<WebServicesViewController>& list) {
    auto navigation = std::make_shared<ui::NavigationController>(list);
    list->setContentSizeForViewInPopover(list->view()->bounds().size);
    return navigation;
}

}  // namespace

WebServicesPopoverController::WebServicesPopoverController(WebServicesDelegate* delegate)
    : WebServicesPopoverController(std::make_shared<WebServicesViewController>(delegate), 0) {}

// The public constructor makes the list once and passes it here, so the base's navigation
// controller and list_ hold the same screen.
WebServicesPopoverController::WebServicesPopoverController(const std::shared_ptr<WebServicesViewController>& list, int)
    : ui::PopoverController(wrap(list)), list_(list) {}

}  // namespace korvane
