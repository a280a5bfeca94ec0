/*
 * Creates a new settings page, makes it the root of a navigation controller, and gives it a Done
 * button; only the navigation controller, which holds the page, is returned.
 */
#include "settings/PrefPanelModalViewController.h"

#include "settings/PrefPanelViewController.h"
#include "ui/NavigationController.h"

namespace korvane {

std::shared_ptr<ui::NavigationController> PrefPanelModalViewController::make() {
    auto page = std::make_shared<PrefPanelViewController>();
    auto navigation = std::make_shared<ui::NavigationController>(page);
    page->addDoneButton();
    return navigation;
}

}  // namespace korvane
