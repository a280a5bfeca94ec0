#pragma once
#include <memory>

#include "ui/PopoverController.h"

namespace korvane {

class RecentBooksViewController;
class RecentBooksViewDelegate;

// The history in a popover (tablet): the screen in a navigation controller, the popover sized
// to the screen's view.
class RecentBooksPopoverController : public ui::PopoverController {
public:
    explicit RecentBooksPopoverController(RecentBooksViewDelegate* delegate);
    static std::shared_ptr<RecentBooksPopoverController> make(RecentBooksViewDelegate* delegate) {
        return std::make_shared<RecentBooksPopoverController>(delegate);
    }
    RecentBooksViewController& list() const { return *list_; }

private:
    RecentBooksPopoverController(const std::shared_ptr<RecentBooksViewController>& list, int);
    std::shared_ptr<RecentBooksViewController> list_;
};

}  // namespace korvane
