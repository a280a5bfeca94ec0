#include "reader/ReaderMenuScreens.h"

#include <memory>

#include "core/ContentInfo.h"
#include "reader/BookInfoViewController.h"
#include "reader/BookViewController.h"
#include "reader/BookViewMenuController.h"
#include "reader/BrowsingSettingsViewController.h"
#include "reader/TOCViewController.h"
#include "reader/TOCViewDelegate.h"
#include "ui/NavigationController.h"

namespace korvane {

namespace {

// The reading screen's side of the table of contents, when it has one.
TOCViewDelegate* chapterReceiver(BookViewMenuController& menu) {
    BookViewMenuReader* reader = menu.bookViewController();
    return reader ? reader->tocDelegate() : nullptr;
}

std::shared_ptr<ui::ViewController> tableOfContents(BookViewMenuController& menu, bool popover) {
    if (!menu.contentInfo()) return nullptr;
    auto toc = std::make_shared<TOCViewController>(menu.contentInfo()->path(), chapterReceiver(menu));
    auto navigation = std::make_shared<ui::NavigationController>(toc);
    navigation->setToolbarHidden(false);
    if (popover) navigation->setContentSizeForViewInPopover(toc->view()->frame().size);
    return navigation;
}

// The reading screen behind the menu, when it is the book reader.
BookViewController* bookView(BookViewMenuController& menu) {
    BookViewMenuReader* reader = menu.bookViewController();
    return reader ? dynamic_cast<BookViewController*>(&reader->readerViewController()) : nullptr;
}

std::shared_ptr<ui::ViewController> bookInfo(BookViewMenuController& menu, bool popover) {
    if (!menu.contentInfo()) return nullptr;
    return std::make_shared<BookInfoViewController>(menu.contentInfo(), bookView(menu), popover, false, popover);
}

std::shared_ptr<ui::ViewController> browsingSettings(BookViewMenuController& menu, bool popover) {
    if (!menu.contentInfo()) return nullptr;
    // The layout goes into the reader's record, bound to the book it opened: a book moved away
    // and another put at its name meanwhile gets none of it.
    BookViewController* reader = bookView(menu);
    auto settings = std::make_shared<BrowsingSettingsViewController>(menu.contentInfo(), &menu,
                                                                     reader ? reader->fileProperty() : nullptr);
    auto navigation = std::make_shared<ui::NavigationController>(settings);
    if (popover) navigation->setContentSizeForViewInPopover(BrowsingSettingsViewController::kContentSize);
    return navigation;
}

}  // namespace

void installReaderMenuScreens() {
    BookViewMenuController::Screens screens = BookViewMenuController::screens();
    screens.tableOfContents = &tableOfContents;
    screens.bookInfo = &bookInfo;
    screens.browsingSettings = &browsingSettings;
    BookViewMenuController::setScreens(std::move(screens));
}

}  // namespace korvane
