#pragma once
#include <memory>

namespace ui {
class ViewController;
}

namespace korvane {

class BookshelfViewController;

// The folder tree behind the main screen's Bookshelves tab: titled "Bookshelves", over
// Documents, editable, with the main screen as its delegate; in a navigation controller, sized
// for a popover when it goes into one.
std::shared_ptr<ui::ViewController> makeFolderTreeTab(BookshelfViewController& shelf, bool popover);
// Puts that maker behind the tab, keeping the makers of the other tabs.
void installFolderTreeTab();

}  // namespace korvane
