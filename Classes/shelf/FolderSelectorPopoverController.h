#pragma once
#include <memory>
#include <string>

#include "ui/PopoverController.h"

namespace korvane {

class FolderSelectorViewController;
class FolderSelectorViewDelegate;

// The folder tree in a popover (tablet): the tree in a navigation controller, the popover sized
// to the tree's view.
class FolderSelectorPopoverController : public ui::PopoverController {
public:
    FolderSelectorPopoverController(FolderSelectorViewDelegate* delegate, const std::string& title,
                                    const std::string& currentDir, bool editable);
    const std::shared_ptr<FolderSelectorViewController>& folderSelectorViewController() const { return tree_; }

    // The navigation controller a popover of the tree shows (the tree's popover size set).
    static std::shared_ptr<ui::ViewController> makeContent(const std::shared_ptr<FolderSelectorViewController>& tree);

private:
    FolderSelectorPopoverController(std::shared_ptr<FolderSelectorViewController> tree);
    std::shared_ptr<FolderSelectorViewController> tree_;
};

}  // namespace korvane
