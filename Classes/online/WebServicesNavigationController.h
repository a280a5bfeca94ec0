#pragma once
#include "ui/NavigationController.h"

namespace korvane {

// A navigation controller with the web-site list, without delegate, as its root. Offered for
// completeness: nothing in the application makes one.
class WebServicesNavigationController : public ui::NavigationController {
public:
    static std::shared_ptr<WebServicesNavigationController> initWithNavigationController();
    explicit WebServicesNavigationController(std::shared_ptr<ui::ViewController> root);
};

}  // namespace korvane
