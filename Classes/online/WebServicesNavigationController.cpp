/*
 * Makes a web-site list without a delegate and sets it as the root of a navigation controller, so
 * a chosen site is passed to no one.
 */
#include "online/WebServicesNavigationController.h"

#include "online/WebServicesViewController.h"

namespace korvane {

WebServicesNavigationController::WebServicesNavigationController(std::shared_ptr<ui::ViewController> root)
    : ui::NavigationController(std::move(root)) {}

std::shared_ptr<WebServicesNavigationController> WebServicesNavigationController::initWithNavigationController() {
    return std::make_shared<WebServicesNavigationController>(std::make_shared<WebServicesViewController>(nullptr));
}

}  // namespace korvane
