// The reader's menu reaching the table of contents, the book information sheet and the in-book
// settings, and their results coming back: a chapter to the reading screen, layout changes to
// the reading screen through the menu and into the book's property file.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/ContentInfo.h"
#include "core/FileProperty.h"
#include "core/FileUtil.h"
#include "core/Preferences.h"
#include "engine/ResourceCacheManager.h"
#include "online/WebServicesViewController.h"
#include "reader/BookInfoView.h"
#include "reader/BookInfoViewController.h"
#include "reader/BookViewController.h"
#include "reader/BookViewMenuController.h"
#include "reader/BrowsingSettingsViewController.h"
#include "reader/ReaderMenuScreens.h"
#include "reader/ReaderScreensSupport.h"
#include "reader/ReaderTestSupport.h"
#include "reader/PageTrayView.h"
#include "reader/CanvasView.h"
#include "reader/SearchViewController.h"
#include "reader/TOCViewController.h"
#include "reader/TOCViewDelegate.h"
#include "ui/AlertView.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/NavigationController.h"
#include "ui/PopoverController.h"
#include "ui/SegmentedControl.h"
#include "ui/SearchBar.h"
#include "ui/ActivityIndicatorView.h"
#include "ui/TableView.h"
#include "ui/Window.h"

using namespace korvane;

namespace {

// A reading screen as the menu and the table of contents see it: it turns to chapters and
// records the layout it is given.
struct Reader : BookViewMenuReader, BookViewMenuDelegate, TOCViewDelegate {
    // The menu gets the reading screen as screen, the plain view controller that start makes the
    // navigation controller's root; shown() looks for a modal on it before looking on the
    // navigation controller.
    ui::ViewController& readerViewController() override { return *screen; }
    ui::InterfaceOrientation orientation() const override { return ui::InterfaceOrientation::Portrait; }
    bool isOrientationPortrait() const override { return true; }
    // An unset portraitStyle of -1 reads as style 0, so until a layout is chosen the fake shows
    // one page. Once the settings set it to 2, this returns 2 and two pages show.
    int portraitPageStyle() const override { return portraitStyle < 0 ? 0 : portraitStyle; }
    int landscapePageStyle() const override { return 0; }
    int pageDirection() const override { return 0; }
    int currentPage() const override { return page; }
    std::vector<int> getArrayOfPagesShowing() const override {
        // Style 2 means two pages side by side: at page 14 this gives {14, 15}, and any other
        // style gives just {page}. The test expects the menu's page navigator to count 2 pages
        // showing after the layout change.
        return portraitPageStyle() == 2 ? std::vector<int>{page, page + 1} : std::vector<int>{page};
    }
    // These calls take no part in the tests and do nothing.
    void closeSelfView() override {}
    void openBrowser(const std::optional<std::string>&) override {}
    void openSearchWindow() override {}
    void showNoteMenu(bool) override {}
    // Only the portrait origin style is kept. A value set through setOriginPortraitPageStyle is
    // what both portraitPageStyle and originPortraitPageStyle report next. The landscape,
    // direction and front-cover origins always read -1 and drop what is set.
    int originPortraitPageStyle() const override { return portraitStyle; }
    void setOriginPortraitPageStyle(int s) override { portraitStyle = s; }
    int originLandscapePageStyle() const override { return -1; }
    void setOriginLandscapePageStyle(int) override {}
    int originPageDirection() const override { return -1; }
    void setOriginPageDirection(int) override {}
    int originStartWithFrontCover() const override { return -1; }
    void setOriginStartWithFrontCover(int) override {}
    // Counts each refresh, so a test can tell that a layout change asked the screen to redraw.
    void refresh() override { ++refreshes; }
    // Returning this makes the table of contents opened from the menu report a chosen chapter to
    // tocViewControllerOnSelect below.
    TOCViewDelegate* tocDelegate() override { return this; }
    void bookViewMenuOnSelect(BookViewMenuController&, int) override {}
    // Closing the menu closes its page navigator, as TearDown also does.
    void bookViewMenuOnClose(BookViewMenuController& menu) override { menu.closePageNavigator(); }
    // A chapter: the opener closes the screen (on a phone) and turns to the page.
    void tocViewControllerOnSelect(TOCViewController& toc, const fnd::Dictionary& entry) override {
        // On a phone the table of contents is dismissed here without animation. On a tablet it is
        // left as it is, and the chapter test checks that it closed only on the phone.
        if (!isTablet) toc.dismissModalViewController(false);
        // The page comes from the entry's pagenumber value, and an entry without that key leaves
        // page unchanged. Row 2 of the outline written in start is Deep, aimed at %P14, so
        // choosing it sets page to 14.
        auto it = entry.find("pagenumber");
        if (it != entry.end()) page = int(it->second.toInteger());
    }

    // Made with the fake and kept for its whole life, so the navigation controller's root and
    // readerViewController always refer to the same screen.
    std::shared_ptr<ui::ViewController> screen = std::make_shared<ui::ViewController>();
    // portraitStyle starts at -1, meaning no layout has been chosen yet. page is what currentPage
    // reports and where the menu opens, and refreshes counts refresh calls.
    int portraitStyle = -1, page = 0, refreshes = 0;
    bool isTablet = false;
};

// Drives the menu and its screens against the fake Reader above rather than a real reading screen,
// with a navigation controller as the window's root.
class ReaderMenuScreensTest : public readertest::ScreenTest {
protected:
    // The order matters. The device kind is set and the book with outline entries at pages 0, 9
    // and 14 is written before its ContentInfo is read. The screens are installed before the menu
    // is made, and the menu is opened last, at the fake's page, with the fake as both reader and
    // delegate.
    void start(host::DeviceKind kind) {
        openScreen(kind, 1);
        reader.isTablet = kind == host::DeviceKind::Tablet;
        WebServicesViewController::resetWebsitesForTesting();
        book = docs("Chapters.pdf");
        readerscreens::writeOutlinePdf(book, 20, {{0, "Opening", "%P0"}, {0, "Middle", "%P9"}, {1, "Deep", "%P14"}});
        content = ContentInfo::initWithPath(book);
        navigation = std::make_shared<ui::NavigationController>(reader.screen);
        navigation->setNavigationBarHidden(true);
        navigation->setToolbarHidden(true);
        window->setRootViewController(navigation.get());
        host->advance(1.0);
        installReaderMenuScreens();
        menu = std::make_shared<BookViewMenuController>();
        menu->openPageNavigator(reader, content, reader.page, &reader);
        host->advance(1.0);
    }
    // Also called from inside a test to reset between device kinds. Popovers go before the menu
    // closes, and the installed screens are cleared with setScreens({}). The window drops its
    // root, which it was given as a raw pointer, before navigation is released.
    void TearDown() override {
        ui::PopoverController::dismissAll();
        if (menu) menu->closePageNavigator();
        menu.reset();
        BookViewMenuController::setScreens({});
        if (window) window->setRootViewController(nullptr);
        navigation.reset();
        host->runUntilIdle();
        WebServicesViewController::resetWebsitesForTesting();
        ScreenTest::TearDown();
    }
    // An ASSERT here only leaves this helper, and the test goes on. Each press gives the host one
    // second to bring up the screen it opens.
    void press(const std::shared_ptr<ui::Button>& button) {
        ASSERT_TRUE(button);
        button->sendActionsForControlEvents(ui::kControlEventTouchUpInside);
        host->advance(1.0);
    }
    template <typename T>
    T* shown() {
        ui::ViewController* c = nullptr;
        if (auto* popover = menu->popover(BookViewMenuController::kPopoverBookmarks); popover && popover->isPopoverVisible())
            c = popover->contentViewController().get();
        if (auto* popover = menu->popover(BookViewMenuController::kPopoverOperations); !c && popover && popover->isPopoverVisible())
            c = popover->contentViewController().get();
        if (!c) c = reader.screen->modalViewController();
        if (!c) c = navigation->modalViewController();
        if (!c) c = navigation->topViewController();
        if (auto* nav = dynamic_cast<ui::NavigationController*>(c)) c = nav->topViewController();
        return dynamic_cast<T*>(c);
    }
    // Converts the row's rectangle to window coordinates (a null target view) and taps its centre,
    // as a finger would.
    void tapRow(ui::TableView& table, int section, int row) {
        const gfx::Rect r = table.convertRectTo(table.rectForRowAtIndexPath(ui::IndexPath::forRow(row, section)), nullptr);
        host->tap(gfx::Point(r.midX(), r.midY()));
        host->advance(1.0);
    }

    // The fake lives in the fixture, so its page and styles carry across a test's steps. start
    // resets isTablet but not page or portraitStyle.
    Reader reader;
    std::string book;
    std::shared_ptr<ContentInfo> content;
    std::shared_ptr<ui::NavigationController> navigation;
    std::shared_ptr<BookViewMenuController> menu;
};

// Each device kind gets a fresh start, and TearDown runs first for the second kind because menu is
// set by then. The fake is not reset, so the tablet pass opens the menu at page 14, where the
// phone pass left it.
TEST_F(ReaderMenuScreensTest, AChapterChosenInTheTableOfContentsTurnsTheReader) {
    for (host::DeviceKind kind : {host::DeviceKind::Phone, host::DeviceKind::Tablet}) {
        SCOPED_TRACE(kind == host::DeviceKind::Phone ? "phone" : "tablet");
        if (menu) TearDown();
        start(kind);
        // Set before the button is pressed; with 0, the bookmarks button is expected to open the
        // table of contents.
        Preferences::setInteger("list_type_of_bookmarks", 0);
        press(menu->buttonBookmarks);
        auto* toc = shown<TOCViewController>();
        ASSERT_TRUE(toc) << "the bookmarks button opens the table of contents";
        // All three outline entries, the nested Deep included, come as rows of section 0.
        EXPECT_EQ(toc->tableView()->numberOfRowsInSection(0), 3);
        tapRow(*toc->tableView(), 0, 2);
        EXPECT_EQ(reader.page, 14);
        // Only the phone expects the table of contents gone, since the fake dismisses it only when
        // isTablet is false.
        if (kind == host::DeviceKind::Phone) { EXPECT_FALSE(shown<TOCViewController>()) << "closed by the reader"; }
    }
}

// On a phone the operations button shows the in-book settings, and their delegate is the menu
// itself, so a layout chosen there reaches the fake through the menu.
TEST_F(ReaderMenuScreensTest, InBookSettingsChangeTheOpenBooksLayoutAndAreStored) {
    start(host::DeviceKind::Phone);
    press(menu->buttonOperations);
    auto* settings = shown<BrowsingSettingsViewController>();
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->delegate(), menu.get());
    // The view is loaded, the table reloaded, the host run idle and the first page-layout cell
    // asked for, all before layoutSegment is read; the segment is then asserted present.
    settings->view();
    settings->tableView()->reloadData();
    host->runUntilIdle();
    settings->cellForRowAtIndexPath(*settings->tableView(),
                                    ui::IndexPath::forRow(0, BrowsingSettingsViewController::kSectionPageLayout));
    auto segment = settings->layoutSegment(BrowsingSettingsViewController::kRowPortrait);
    ASSERT_TRUE(segment);
    // Segment 1 is double pages, stored as style 2. The fake's portraitStyle becomes 2,
    // getArrayOfPagesShowing then gives two pages, and a FileProperty read anew for the book also
    // holds 2.
    settingstest::choose(*segment, 1);  // double pages
    EXPECT_EQ(reader.portraitStyle, 2) << "the reading screen took the new layout";
    EXPECT_GE(reader.refreshes, 1);
    EXPECT_EQ(menu->pageNavigator()->numPagesShowing(), 2);
    EXPECT_EQ(FileProperty(book).portraitPageStyle(), 2) << "and the book keeps it";
}

// On a tablet the settings come in the operations popover, 400 by 580, without a Close button.
// onInfo then shows the book information, whose pages label gives the 20 pages written in start.
TEST_F(ReaderMenuScreensTest, TabletSettingsAndInfoComeInTheirPlaces) {
    start(host::DeviceKind::Tablet);
    press(menu->buttonOperations);
    ui::PopoverController* popover = menu->popover(BookViewMenuController::kPopoverOperations);
    ASSERT_TRUE(popover);
    EXPECT_TRUE(popover->isPopoverVisible());
    EXPECT_EQ(popover->popoverContentSize(), gfx::Size(400, 580));
    auto* settings = shown<BrowsingSettingsViewController>();
    ASSERT_TRUE(settings);
    EXPECT_FALSE(settings->barButtonClose()) << "no Close in the popover";

    menu->onInfo();
    host->advance(1.0);
    auto* info = shown<BookInfoViewController>();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->infoView()->titleLabel()->text(), "Chapters");
    EXPECT_EQ(info->infoView()->pagesLabel()->text(), "20");
    readertest::drainPageLoads();
}

// On a phone, onInfo pushes the sheet over the reading screen, two controllers deep. Its onClose
// pops back to the reading screen while navigation stays the window's root.
TEST_F(ReaderMenuScreensTest, OnAPhoneTheInfoSheetIsPushedAndCloseGoesBack) {
    start(host::DeviceKind::Phone);
    menu->onInfo();
    host->advance(1.0);
    ASSERT_EQ(navigation->viewControllers().size(), 2u);
    auto* info = dynamic_cast<BookInfoViewController*>(navigation->topViewController());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->infoView()->titleLabel()->text(), "Chapters");
    info->onClose();
    host->advance(1.0);
    EXPECT_EQ(navigation->topViewController(), reader.screen.get()) << "back on the reading screen";
    EXPECT_EQ(window->rootViewController(), navigation.get());
    readertest::drainPageLoads();
}

// ---- with the reading screen itself ----

class ReaderWithScreensTest : public readertest::ScreenTest {
protected:
    // Runs the real BookViewController under an owner controller, with no turn effect and
    // bookmarks listed as the table of contents. The book is the same 20-page one, with outline
    // entries at pages 0, 9 and 14.
    void SetUp() override {
        ScreenTest::SetUp();
        Preferences::setInteger("page_turn_effect", 0);
        Preferences::setInteger("list_type_of_bookmarks", 0);
        installReaderMenuScreens();
        owner = std::make_shared<ui::ViewController>();
        window->setRootViewController(owner.get());
        host->runUntilIdle();
        book = docs("Chapters.pdf");
        readerscreens::writeOutlinePdf(book, 20, {{0, "Opening", "%P0"}, {0, "Middle", "%P9"}, {1, "Deep", "%P14"}});
    }
    // Alerts and popovers are dismissed and any open book is closed before page loads are drained.
    // The window drops owner, which it was given as a raw pointer, before owner is released.
    void TearDown() override {
        ui::AlertView::dismissAll();
        ui::PopoverController::dismissAll();
        if (auto* open = BookViewController::existing()) open->closeSelfView();
        host->advance(1.0);
        host->runUntilIdle();
        readertest::drainPageLoads();
        BookViewMenuController::setScreens({});
        window->setRootViewController(nullptr);
        owner.reset();
        ScreenTest::TearDown();
    }
    // Opens the book at page 2 and, if a reader came up, calls openCatalogView and lets it settle.
    // The tests that use this expect the menu to be open afterwards, and a null result means no
    // reader was made.
    BookViewController* openBook() {
        BookViewController::openDocument(owner.get(), book, nullptr, 2);
        settle();
        BookViewController* reader = BookViewController::existing();
        if (reader) {
            reader->openCatalogView();
            settle();
        }
        return reader;
    }
    // Each call moves the host on 1.5 s in all, with page loads drained between the two steps. The
    // record test relies on this being past the reader's delayed record write, which half a second
    // is not.
    void settle() {
        host->advance(1.0);
        readertest::drainPageLoads();
        host->advance(0.5);
        host->runUntilIdle();
    }
    void press(const std::shared_ptr<ui::Button>& button) {
        ASSERT_TRUE(button);
        button->sendActionsForControlEvents(ui::kControlEventTouchUpInside);
        settle();
    }
    // A tap in the middle of a view on screen.
    void tapView(const ui::View& view) {
        const gfx::Rect r = view.convertRectTo(view.bounds(), nullptr);
        host->tap(gfx::Point(r.midX(), r.midY()));
        settle();
    }
    // The open book's in-book settings, reached as a user does: a tap in the middle of the page
    // for the menu, then one on its settings button.
    BrowsingSettingsViewController* settingsByTaps(BookViewController& reader) {
        const gfx::Size screen = window->bounds().size;
        host->tap(gfx::Point(screen.width / 2, screen.height / 2));
        settle();
        if (!reader.menuController() || !reader.menuController()->isOpening()) return nullptr;
        tapView(*reader.menuController()->buttonOperations);
        return presented<BrowsingSettingsViewController>(reader);
    }
    // A tap on a segment of one of the page layout rows, scrolled into view first.
    void tapLayoutSegment(BrowsingSettingsViewController& settings, int row, int segmentIndex) {
        settings.tableView()->scrollToRowAtIndexPath(
            ui::IndexPath::forRow(row, BrowsingSettingsViewController::kSectionPageLayout),
            ui::TableViewScrollPosition::Middle, false);
        host->runUntilIdle();
        std::shared_ptr<ui::SegmentedControl> segment = settings.layoutSegment(row);
        ASSERT_TRUE(segment);
        const gfx::Rect r = segment->convertRectTo(segment->segmentFrame(segmentIndex), nullptr);
        host->tap(gfx::Point(r.midX(), r.midY()));
    }
    template <typename T>
    T* presented(BookViewController& reader) {
        for (ui::ViewController* c = &reader; c; c = c->modalViewController()) {
            ui::ViewController* top = c;
            if (auto* nav = dynamic_cast<ui::NavigationController*>(c)) top = nav->topViewController();
            if (auto* found = dynamic_cast<T*>(top)) return found;
        }
        if (ui::NavigationController* nav = reader.navigationController())
            for (ui::ViewController* c = nav->modalViewController(); c; c = c->modalViewController()) {
                ui::ViewController* top = c;
                if (auto* n = dynamic_cast<ui::NavigationController*>(c)) top = n->topViewController();
                if (auto* found = dynamic_cast<T*>(top)) return found;
            }
        return nullptr;
    }

    std::shared_ptr<ui::ViewController> owner;
    std::string book;
};

// The book opens at page 2 with the menu up. Row 1 of the contents, Middle at %P9, should turn it
// to page 9 and take both the contents and the menu away.
TEST_F(ReaderWithScreensTest, TheMenusTableOfContentsTurnsTheOpenBookToTheChapter) {
    BookViewController* reader = openBook();
    ASSERT_TRUE(reader);
    ASSERT_TRUE(reader->menuController() && reader->menuController()->isOpening());
    EXPECT_EQ(reader->currentPage(), 2);
    press(reader->menuController()->buttonBookmarks);
    auto* toc = presented<TOCViewController>(*reader);
    ASSERT_TRUE(toc);
    const gfx::Rect r = toc->tableView()->convertRectTo(
        toc->tableView()->rectForRowAtIndexPath(ui::IndexPath::forRow(1, 0)), nullptr);
    host->tap(gfx::Point(r.midX(), r.midY()));
    settle();
    EXPECT_EQ(reader->currentPage(), 9) << "the chapter's page";
    EXPECT_FALSE(presented<TOCViewController>(*reader)) << "the table of contents went";
    EXPECT_FALSE(reader->menuController()->isOpening()) << "and the menu with it";
}

// The reader starts with one page showing. Choosing double pages shows two and writes style 2 to
// the book's record, and closing the settings and then the book leaves it at 2.
TEST_F(ReaderWithScreensTest, InBookSettingsLayTheOpenBookOutAgainAndItKeepsTheLayout) {
    BookViewController* reader = openBook();
    ASSERT_TRUE(reader);
    ASSERT_EQ(reader->getArrayOfPagesShowing().size(), 1u);
    press(reader->menuController()->buttonOperations);
    auto* settings = presented<BrowsingSettingsViewController>(*reader);
    ASSERT_TRUE(settings);
    settings->cellForRowAtIndexPath(*settings->tableView(),
                                    ui::IndexPath::forRow(0, BrowsingSettingsViewController::kSectionPageLayout));
    settingstest::choose(*settings->layoutSegment(BrowsingSettingsViewController::kRowPortrait), 1);  // double
    settle();
    EXPECT_EQ(reader->portraitPageStyle(), 2);
    EXPECT_EQ(reader->getArrayOfPagesShowing().size(), 2u) << "two pages side by side now";
    EXPECT_EQ(FileProperty(book).portraitPageStyle(), 2);

    settings->barButtonClose()->press();
    settle();
    reader->closeSelfView();
    settle();
    EXPECT_EQ(FileProperty(book).portraitPageStyle(), 2) << "closing the book keeps it";
}

// The in-book settings write the book's record at once. Its page is the page the reader last
// wrote, never the page the book was opened at: a kill right after a layout change reopens the
// book where it was read.
TEST_F(ReaderWithScreensTest, ALayoutChangeKeepsThePageTheRecordHolds) {
    // With tap_zones 1, each of three taps at 90% across and 70% down turns one page forward,
    // taking the reader from page 2 to 5. The record's last page is checked to be 5 once no writes
    // are pending.
    Preferences::setInteger("tap_zones", 1);
    BookViewController::openDocument(owner.get(), book, nullptr, 2);
    settle();
    BookViewController* reader = BookViewController::existing();
    ASSERT_TRUE(reader);
    const gfx::Size screen = window->bounds().size;
    for (int i = 0; i < 3; ++i) {
        host->tap(gfx::Point(screen.width * 0.9, screen.height * 0.7));  // the next page
        settle();
    }
    ASSERT_EQ(reader->currentPage(), 5);
    settle();  // past the record's delay
    ASSERT_TRUE(readertest::waitFor([] { return FileProperty::pendingWrites() == 0; }));
    ASSERT_EQ(FileProperty(book).lastPage(), 5);

    auto* settings = settingsByTaps(*reader);
    ASSERT_TRUE(settings);
    tapLayoutSegment(*settings, BrowsingSettingsViewController::kRowPortrait, 1);  // double pages
    // Half a second lets the settings' own write through but stops short of the reader's. The
    // record read next therefore shows only what the settings wrote: style 2 with last page 5.
    host->advance(0.5);  // short of the reader's own write
    ASSERT_EQ(reader->portraitPageStyle(), 2) << "the tap chose the double pages";
    ASSERT_TRUE(readertest::waitFor([] { return FileProperty::pendingWrites() == 0; }));
    const FileProperty changed(book);
    EXPECT_EQ(changed.portraitPageStyle(), 2);
    EXPECT_EQ(changed.lastPage(), 5) << "the settings wrote the page the record held at the open";

    // After a full settle the reader's own write has come too, so the record's page matches the
    // page now shown.
    settle();
    ASSERT_TRUE(readertest::waitFor([] { return FileProperty::pendingWrites() == 0; }));
    const FileProperty later(book);
    EXPECT_EQ(later.portraitPageStyle(), 2);
    EXPECT_EQ(later.lastPage(), reader->currentPage());
}

// The book read is moved away and another book put at its name while its in-book settings are
// open: a layout chosen then is the book read's, and lands in no record, neither in the other
// book's nor at the close. A new revision of the book put over it is still the book read.
TEST_F(ReaderWithScreensTest, ALayoutChosenGoesOnlyToTheBookRead) {
    // Both cases open the 20-page book at page 2 with its settings up, then change what lies at
    // the book's name before the layout is tapped. portraitThere is what the record at that name
    // must hold both after the tap and after the close.
    Preferences::setInteger("tap_zones", 1);
    const std::string moved = docs("Moved.pdf"), other = docs("Other.pdf"), download = docs("download.tmp");
    struct Case {
        const char* change;
        int portraitThere;  // in the record at the book's name, after the tap and after the close
    };
    // A different book moved in keeps its own style 0, while a new revision of the same book takes
    // the chosen 2.
    const Case cases[] = {{"moved away, another put at its name", 0}, {"a new revision put over it", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        const std::string change = c.change;
        BookViewController::openDocument(owner.get(), book, nullptr, 2);
        settle();
        BookViewController* reader = BookViewController::existing();
        ASSERT_TRUE(reader);
        auto* settings = settingsByTaps(*reader);
        ASSERT_TRUE(settings);
        ASSERT_TRUE(readertest::waitFor([] { return FileProperty::pendingWrites() == 0; }));
        int movedBefore = 0;
        // The revision is written to download.tmp and put over the book with plain
        // std::filesystem::rename. The other case moves the book to Moved.pdf with
        // renameFileAndDirectoryWithCache, and saves style 0 in the incoming book's record before
        // putting it at the name.
        if (change == "a new revision put over it") {
            readerscreens::writeOutlinePdf(download, 21, {{0, "Opening", "%P0"}});
            std::filesystem::rename(download, book);
        } else {
            ASSERT_TRUE(FileUtil::renameFileAndDirectoryWithCache(book, moved));
            // Read right after the move, so the check after the close shows that the tap wrote
            // nothing into the moved book's record.
            movedBefore = FileProperty(moved).portraitPageStyle();
            readerscreens::writeTextPdf(other, {{"another"}, {"book"}});
            FileProperty otherRecord(other);
            otherRecord.setPortraitPageStyle(0);
            ASSERT_TRUE(otherRecord.save());
            ASSERT_TRUE(FileUtil::renameFileAndDirectoryWithCache(other, book));
        }
        tapLayoutSegment(*settings, BrowsingSettingsViewController::kRowPortrait, 1);  // double pages
        settle();
        ASSERT_EQ(reader->portraitPageStyle(), 2) << "the tap chose the double pages";
        ASSERT_TRUE(readertest::waitFor([] { return FileProperty::pendingWrites() == 0; }));
        EXPECT_EQ(FileProperty(book).portraitPageStyle(), c.portraitThere) << "after the tap";

        settings->barButtonClose()->press();
        settle();
        reader->closeSelfView();
        settle();
        ASSERT_TRUE(readertest::waitFor([] { return FileProperty::pendingWrites() == 0; }));
        EXPECT_EQ(FileProperty(book).portraitPageStyle(), c.portraitThere) << "after the close";
        // Moved.pdf exists only in the moved case, so it is compared and removed only there.
        if (change != "a new revision put over it") {
            EXPECT_EQ(FileProperty(moved).portraitPageStyle(), movedBefore) << "the moved book's record";
            ASSERT_TRUE(FileUtil::removeFileAndDirectoryWithCache(moved));
        }
        // The 20-page outline book is written anew at its name, so the next case starts the way
        // the first one did.
        ASSERT_TRUE(FileUtil::removeFileAndDirectoryWithCache(book));
        readerscreens::writeOutlinePdf(book, 20, {{0, "Opening", "%P0"}, {0, "Middle", "%P9"}, {1, "Deep", "%P14"}});
    }
}

// Another book handed to the reader (opened from another app) while the book read has its
// in-book settings open: those settings go with the book they were for, and a layout chosen
// then, through the settings opened again, is the new book's alone.
TEST_F(ReaderWithScreensTest, SettingsOpenWhenAnotherBookComesGoWithTheBookTheyWereFor) {
    // Both records are set to style 0 first, so a 2 found later can only come from the layout
    // tapped for the second book.
    Preferences::setInteger("tap_zones", 1);
    const std::string second = docs("Second.pdf");
    readerscreens::writeOutlinePdf(second, 12, {{0, "Start", "%P0"}});
    for (const std::string& path : {book, second}) {
        FileProperty record(path);
        record.setPortraitPageStyle(0);
        ASSERT_TRUE(record.save());
    }
    BookViewController::openDocument(owner.get(), book, nullptr, 2);
    settle();
    BookViewController* reader = BookViewController::existing();
    ASSERT_TRUE(reader);
    ASSERT_TRUE(settingsByTaps(*reader));

    // The second book is handed to the same reader while the first book's settings are up. The
    // same controller now reads Second.pdf, and those settings must be gone.
    BookViewController::openDocument(owner.get(), second, nullptr, 0);
    settle();
    ASSERT_EQ(BookViewController::existing(), reader);
    ASSERT_EQ(reader->contentInfo()->path(), second);
    EXPECT_FALSE(presented<BrowsingSettingsViewController>(*reader)) << "the first book's settings stayed up";

    // Settings opened again now belong to the second book. Double pages chosen there must land in
    // its record, while the first book's record stays at 0.
    auto* settings = settingsByTaps(*reader);
    ASSERT_TRUE(settings);
    tapLayoutSegment(*settings, BrowsingSettingsViewController::kRowPortrait, 1);  // double pages
    settle();
    EXPECT_EQ(reader->portraitPageStyle(), 2);
    settings->barButtonClose()->press();
    settle();
    reader->closeSelfView();
    settle();
    ASSERT_TRUE(readertest::waitFor([] { return FileProperty::pendingWrites() == 0; }));
    EXPECT_EQ(FileProperty(book).portraitPageStyle(), 0) << "the first book's record";
    EXPECT_EQ(FileProperty(second).portraitPageStyle(), 2) << "the second book's record";
}

// Six one-line pages with the needle on the fifth, index 4; the book opens at page 2, so reaching
// the word takes a turn.
TEST_F(ReaderWithScreensTest, TheMenusSearchFindsAWordAndTheReaderMarksItOnItsPage) {
    book = docs("Words.pdf");
    readerscreens::writeTextPdf(book, {{"a"}, {"b"}, {"c"}, {"d"}, {"the needle is here"}, {"f"}});
    BookViewController* reader = openBook();
    ASSERT_TRUE(reader);
    press(reader->menuController()->buttonSearch);
    // The first search puts up a notice, which is dismissed before the search screen is used.
    ui::AlertView::dismissAll();  // the first search's notice
    std::shared_ptr<SearchViewController> search = reader->searchViewController();
    ASSERT_TRUE(search);
    ASSERT_TRUE(search->isOpen());
    search->searchBar()->setText("needle");
    search->search();
    // The test waits until the search spinner stops animating, then runs the host idle before
    // counting the results.
    ASSERT_TRUE(readertest::waitFor([&] { return !search->indicatorSearching()->isAnimating(); }));
    host->runUntilIdle();
    ASSERT_EQ(search->results().size(), 1u);
    // onNext goes to the first result, the hit on page 4. The reader turns there, and its first
    // page tray marks the word with one shape in its search layer.
    search->onNext();  // the first row
    settle();
    EXPECT_EQ(reader->currentPage(), 4);
    ASSERT_TRUE(reader->pageTray(0));
    EXPECT_EQ(reader->pageTray(0)->page(), 4);
    EXPECT_EQ(reader->pageTray(0)->searchLayer()->shapes().size(), 1u) << "the word marked";
}

}  // namespace
