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

std::shared_ptr<ui::ViewController> bookInfo(BookViewMenuController& menu, bool popover) {
    if (!menu.contentInfo()) return nullptr;
    BookViewMenuReader* reader = menu.bookViewController();
    auto* bookView = reader ? dynamic_cast<BookViewController*>(&reader->readerViewController()) : nullptr;
    return std::make_shared<BookInfoViewController>(menu.contentInfo(), bookView, popover, false, popover);
}

std::shared_ptr<ui::ViewController> browsingSettings(BookViewMenuController& menu, bool popover) {
    if (!menu.contentInfo()) return nullptr;
    auto settings = std::make_shared<BrowsingSettingsViewController>(menu.contentInfo(), &menu);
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
