/*
 * Builds the folder list for a popover. A list of the given folder, with no parent and not
 * embedded, becomes the root of a navigation controller whose toolbar is shown.
 */
#include "shelf/BookshelfFolderListPopoverController.h"

#include "shelf/BookshelfFolderListViewController.h"
#include "ui/NavigationController.h"

namespace korvane {

std::shared_ptr<BookshelfFolderListPopoverController> BookshelfFolderListPopoverController::make(
    const std::string& folder, BookshelfFolderListViewDelegate* delegate, bool allowEdit, bool showFolder) {
    auto list = std::make_shared<BookshelfFolderListViewController>(folder, std::nullopt, delegate, allowEdit, false,
                                                                    nullptr, showFolder, false);
    auto navigation = std::make_shared<ui::NavigationController>(list);
    // The list's view bounds fix its popover size, which the popover then takes as its own; list_
    // keeps the list reachable for the caller.
    list->setContentSizeForViewInPopover(list->view()->bounds().size);
    navigation->setToolbarHidden(false);
    auto popover = std::make_shared<BookshelfFolderListPopoverController>(navigation);
    popover->list_ = list;
    popover->setPopoverContentSize(list->contentSizeForViewInPopover());
    return popover;
}

BookshelfFolderListPopoverController::BookshelfFolderListPopoverController(std::shared_ptr<ui::ViewController> content)
    : ui::PopoverController(std::move(content)) {}

}  // namespace korvane
