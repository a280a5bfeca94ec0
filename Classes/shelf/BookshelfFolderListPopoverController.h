#pragma once
#include <memory>
#include <string>

#include "ui/PopoverController.h"

namespace korvane {

class BookshelfFolderListViewController;
class BookshelfFolderListViewDelegate;

// The folder list in a popover (the reader's library on a tablet): a list of the folder, not
// embedded and without a parent, as the root of a navigation controller with its toolbar shown,
// the popover sized to the list's view. The caller presents and keeps the popover; the delegate
// is not owned.
class BookshelfFolderListPopoverController : public ui::PopoverController {
public:
    static std::shared_ptr<BookshelfFolderListPopoverController> make(const std::string& folder,
                                                                      BookshelfFolderListViewDelegate* delegate,
                                                                      bool allowEdit, bool showFolder);
    explicit BookshelfFolderListPopoverController(std::shared_ptr<ui::ViewController> content);

    const std::shared_ptr<BookshelfFolderListViewController>& list() const { return list_; }

private:
    std::shared_ptr<BookshelfFolderListViewController> list_;
};

}  // namespace korvane
