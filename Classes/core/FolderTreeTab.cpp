/*
 * Builds the folder tree shown under the bookshelf screen's Bookshelves tab and registers that
 * builder among the bookshelf's tab screens, so the tab's content comes from makeFolderTreeTab
 * while the other tabs keep theirs.
 */
#include "core/FolderTreeTab.h"

#include "core/PathUtils.h"
#include "fnd/Localization.h"
#include "shelf/BookshelfViewController.h"
#include "shelf/FolderSelectorPopoverController.h"
#include "shelf/FolderSelectorViewController.h"
#include "ui/NavigationController.h"

namespace korvane {

std::shared_ptr<ui::ViewController> makeFolderTreeTab(BookshelfViewController& shelf, bool popover) {
    auto tree = std::make_shared<FolderSelectorViewController>(fnd::L("Bookshelves"), &shelf, getDocumentsPath(), true);
    // A popover takes the tree through the popover controller's content maker rather than a plain
    // navigation controller.
    if (popover) return FolderSelectorPopoverController::makeContent(tree);
    auto navigation = std::make_shared<ui::NavigationController>(tree);
    return navigation;
}

void installFolderTreeTab() {
    // The current set is read first so that only the bookshelves entry changes.
    BookshelfViewController::TabScreens screens = BookshelfViewController::tabScreens();
    screens.bookshelves = &makeFolderTreeTab;
    BookshelfViewController::setTabScreens(std::move(screens));
}

}  // namespace korvane
