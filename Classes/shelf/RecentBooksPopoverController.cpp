/*
 * Builds the history popover. The delegating constructor makes the list, and wrap puts it in a
 * navigation controller. wrap copies the list view's bounds size to both as their popover content
 * size, and the private constructor keeps the list.
 */
#include "shelf/RecentBooksPopoverController.h"

#include "shelf/RecentBooksViewController.h"
#include "ui/NavigationController.h"

namespace korvane {
namespace {

std::shared_ptr<ui::NavigationController> wrap(const std::shared_ptr<RecentBooksViewController>& list) {
    auto navigation = std::make_shared<ui::NavigationController>(list);
    list->setContentSizeForViewInPopover(list->view()->bounds().size);
    navigation->setContentSizeForViewInPopover(list->contentSizeForViewInPopover());
    return navigation;
}

}  // namespace

RecentBooksPopoverController::RecentBooksPopoverController(RecentBooksViewDelegate* delegate)
    : RecentBooksPopoverController(std::make_shared<RecentBooksViewController>(delegate), 0) {}

// The unnamed int only tells this overload apart from the public one that takes a delegate.
RecentBooksPopoverController::RecentBooksPopoverController(const std::shared_ptr<RecentBooksViewController>& list, int)
    : ui::PopoverController(wrap(list)), list_(list) {}

}  // namespace korvane
