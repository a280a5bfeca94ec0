#pragma once
#include <memory>

#include "ui/PopoverController.h"

namespace korvane {

class WebServicesDelegate;
class WebServicesViewController;

// The web-site list in a popover (tablet): the list screen in a navigation controller, the
// popover sized to the screen's view.
class WebServicesPopoverController : public ui::PopoverController {
public:
    explicit WebServicesPopoverController(WebServicesDelegate* delegate);
    static std::shared_ptr<WebServicesPopoverController> make(WebServicesDelegate* delegate) {
        return std::make_shared<WebServicesPopoverController>(delegate);
    }
    // The list shown inside.
    WebServicesViewController& list() const { return *list_; }

private:
    WebServicesPopoverController(const std::shared_ptr<WebServicesViewController>& list, int);
    std::shared_ptr<WebServicesViewController> list_;
};

}  // namespace korvane
