/*
 * Puts the folder tree in a popover, wrapped in a navigation controller, with both controllers
 * given the size the tree's loaded view actually has, so the popover opens at the tree's real
 * size.
 */
#include "shelf/FolderSelectorPopoverController.h"

#include "shelf/FolderSelectorViewController.h"
#include "ui/NavigationController.h"

namespace korvane {

std::shared_ptr<ui::ViewController> FolderSelectorPopoverController::makeContent(
    const std::shared_ptr<FolderSelectorViewController>& tree) {
    auto navigation = std::make_shared<ui::NavigationController>(tree);
    // The view's own size replaces the one set while loading it.
    tree->setContentSizeForViewInPopover(tree->view()->bounds().size);
    // The navigation controller copies the tree's size, because the popover takes its size from
    // its content, which is the navigation controller.
    navigation->setContentSizeForViewInPopover(tree->contentSizeForViewInPopover());
    return navigation;
}

FolderSelectorPopoverController::FolderSelectorPopoverController(FolderSelectorViewDelegate* delegate,
                                                                 const std::string& title,
                                                                 const std::string& currentDir, bool editable)
    : FolderSelectorPopoverController(std::make_shared<FolderSelectorViewController>(title, delegate, currentDir, editable)) {}

// makeContent reads tree before tree_ takes it by move. This works because the base class is built
// before any member, so the move into tree_ happens only after the popover content exists.
FolderSelectorPopoverController::FolderSelectorPopoverController(std::shared_ptr<FolderSelectorViewController> tree)
    : ui::PopoverController(makeContent(tree)), tree_(std::move(tree)) {}

}  // namespace korvane
