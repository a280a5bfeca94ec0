// The overlay menu over a stand-in reading screen: opening shows the bars, the panel's texts and
// the page navigator; each tool reaches its screen (or the reading screen's operation) on a phone
// and in a popover on a tablet; thumbnails and taps report to the delegate; closing undoes it all.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/ContentInfo.h"
#include "core/Preferences.h"
#include "core/RecentProperty.h"
#include "core/RecentsData.h"
#include "dialogs/TouchDetectionView.h"
#include "engine/PageBookSupport.h"
#include "fnd/Date.h"
#include "fnd/Files.h"
#include "online/WebServicesViewController.h"
#include "reader/BookViewMenuController.h"
#include "reader/ReaderTestSupport.h"
#include "shelf/BookshelfFolderListViewController.h"
#include "ui/BarButtonItem.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/NavigationBar.h"
#include "ui/NavigationController.h"
#include "ui/PopoverController.h"
#include "ui/Window.h"

using namespace korvane;

namespace {

// A reading screen as far as the menu sees it: its controller sits in a navigation controller
// with hidden bars, and it records what the menu asks of it.
struct FakeReader : BookViewMenuReader, BookViewMenuDelegate {
    // Only the members below change between tests. Orientation is always portrait and the
    // landscape style is always 0.
    ui::ViewController& readerViewController() override { return *screen; }
    ui::InterfaceOrientation orientation() const override { return ui::InterfaceOrientation::Portrait; }
    bool isOrientationPortrait() const override { return true; }
    int portraitPageStyle() const override { return portraitStyle; }
    int landscapePageStyle() const override { return 0; }
    int pageDirection() const override { return direction; }
    int currentPage() const override { return page; }
    std::vector<int> getArrayOfPagesShowing() const override {
        // Style 2 shows two pages, so page 4 (counted from 0) gives pages 4 and 5. The menu shows
        // them counted from 1, as "P.5-6 of 10".
        return portraitStyle == 2 ? std::vector<int>{page, page + 1} : std::vector<int>{page};
    }
    // Each request the menu makes is appended to `calls` as text, so a test can compare both what
    // was asked and in what order.
    void closeSelfView() override { calls.push_back("close"); }
    void openBrowser(const std::optional<std::string>& url) override { calls.push_back("browser " + url.value_or("")); }
    void openSearchWindow() override { calls.push_back("search"); }
    void showNoteMenu(bool show) override { calls.push_back(show ? "notes on" : "notes off"); }
    int originPortraitPageStyle() const override { return portraitStyle; }
    void setOriginPortraitPageStyle(int s) override { portraitStyle = s; }
    int originLandscapePageStyle() const override { return 0; }
    void setOriginLandscapePageStyle(int) override {}
    int originPageDirection() const override { return direction; }
    void setOriginPageDirection(int d) override { direction = d; }
    int originStartWithFrontCover() const override { return 0; }
    void setOriginStartWithFrontCover(int) override {}
    void refresh() override { calls.push_back("refresh"); }

    void bookViewMenuOnSelect(BookViewMenuController&, int p) override { calls.push_back("select " + std::to_string(p)); }
    // The menu is closed here, through the delegate. The tests that expect the menu shut after
    // search or the close button depend on this, and "menu close" marks each such close in
    // `calls`.
    void bookViewMenuOnClose(BookViewMenuController& menu) override {
        calls.push_back("menu close");
        menu.closePageNavigator();
    }

    std::shared_ptr<ui::ViewController> screen = std::make_shared<ui::ViewController>();
    // `page` counts from 0, and the style and direction setters write straight into these, so a
    // test can read back what the menu set.
    int portraitStyle = 0, direction = 0, page = 4;
    std::vector<std::string> calls;
};

class BookViewMenuTest : public readertest::ScreenTest {
protected:
    // Recents and web sites are reset, and an empty websites list is written, so no earlier state
    // reaches the tools.
    void start(host::DeviceKind kind, double scale) {
        openScreen(kind, scale);
        RecentsData::resetDefaultRecentsDataForTesting();
        WebServicesViewController::resetWebsitesForTesting();
        fnd::writeFileAtomically(WebServicesViewController::getWebsitesFilePath(),
                                 std::string_view("<websites></websites>"));
        // The book lies in its own Comics folder, so the library tool's pushed folder can be
        // checked.
        book = docs("Comics/Tale.cbz");
        std::filesystem::create_directories(docs("Comics"));
        kvtest::writePageBook(book, kvtest::plainPages(10));
        content = ContentInfo::initWithPath(book);
        content->setNumberOfPages(10);
        // The screen sits in a navigation controller with both bars hidden, as while reading, so
        // the test can see the menu show them and hide them again.
        navigation = std::make_shared<ui::NavigationController>(reader.screen);
        navigation->setNavigationBarHidden(true);
        navigation->setToolbarHidden(true);
        window->setRootViewController(navigation.get());
        host->advance(1.0);
        BookViewMenuController::Screens hooks;
        // Each hook records the screen's name, with " popover" when asked for one, and returns a
        // controller titled by that name; presentedTitle and `made` then show which path a tool
        // took.
        auto screenNamed = [this](const char* name) {
            return [this, name](BookViewMenuController&, bool popover) {
                made.push_back(std::string(name) + (popover ? " popover" : ""));
                auto c = std::make_shared<ui::ViewController>();
                c->setTitle(name);
                return c;
            };
        };
        hooks.recents = screenNamed("history");
        hooks.bookmarks = screenNamed("bookmarks");
        hooks.tableOfContents = screenNamed("contents");
        hooks.bookInfo = screenNamed("info");
        hooks.browsingSettings = screenNamed("settings");
        // The hooks capture `this`, so TearDown sets empty screens before the fixture goes away.
        BookViewMenuController::setScreens(hooks);
        menu = std::make_shared<BookViewMenuController>();
    }
    void open() {
        // The same object serves as both reader and delegate, so every call lands in reader.calls.
        menu->openPageNavigator(reader, content, reader.page, &reader);
        host->advance(1.0);
        host->runUntilIdle();
    }
    void TearDown() override {
        // Popovers are dismissed and the menu closed while the window and navigation still exist,
        // and only then are they released.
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
    void press(const std::shared_ptr<ui::Button>& button) {
        ASSERT_TRUE(button);
        // Touch-up-inside is the event a finished tap sends, so the button's action runs as it
        // would for a user.
        button->sendActionsForControlEvents(ui::kControlEventTouchUpInside);
        host->advance(1.0);
        host->runUntilIdle();
    }
    std::string presentedTitle() {
        // The modal is looked for on the screen first, then on its navigation controller. A
        // navigation controller is unwrapped to its top controller, and an empty string means
        // nothing was presented.
        ui::ViewController* shown = reader.screen->modalViewController();
        if (!shown) shown = navigation->modalViewController();
        if (auto* nav = dynamic_cast<ui::NavigationController*>(shown)) shown = nav->topViewController();
        return shown ? shown->title() : std::string();
    }

    FakeReader reader;
    std::string book;
    std::shared_ptr<ContentInfo> content;
    std::shared_ptr<ui::NavigationController> navigation;
    std::shared_ptr<BookViewMenuController> menu;
    std::vector<std::string> made;
};

TEST_F(BookViewMenuTest, OpeningShowsBarsTextsAndTheNavigator) {
    start(host::DeviceKind::Phone, 1);
    // Style 2 with page 4 gives two pages: the label reads "P.5-6 of 10" and the bar title "Tale,
    // P.5-6".
    reader.portraitStyle = 2;
    open();
    ASSERT_TRUE(menu->isOpening());
    EXPECT_EQ(menu->labelTitle->text(), "Tale");
    EXPECT_EQ(menu->labelPage->text(), "P.5-6 of 10");
    EXPECT_EQ(reader.screen->navigationItem().title(), "Tale, P.5-6");
    EXPECT_FALSE(ui::Application::shared().isStatusBarHidden());
    EXPECT_FALSE(navigation->isNavigationBarHidden());
    EXPECT_FALSE(navigation->isToolbarHidden());
    EXPECT_EQ(reader.screen->navigationItem().leftBarButtonItem(), menu->barButtonClose());
    EXPECT_EQ(menu->barButtonClose()->title(), "Library");
    EXPECT_EQ(reader.screen->toolbarItems().size(), 13u) << "six tools and the close button between spaces";
    EXPECT_EQ(menu->view()->superview(), reader.screen->view().get());
    // The panel's bottom edge sits 44 points above the view's bottom, on top of the toolbar.
    EXPECT_DOUBLE_EQ(menu->viewMenuBase->frame().maxY(), menu->view()->bounds().size.height - 44)
        << "the panel sits on the toolbar";
    EXPECT_EQ(menu->viewMenuBase->alpha(), 1);
    ASSERT_TRUE(menu->pageNavigator());
    EXPECT_EQ(menu->pageNavigator()->numPages(), 10);
    EXPECT_TRUE(menu->pageNavigator()->itemForPage(5)->highlighted());

    menu->closePageNavigator();
    host->advance(1.0);
    EXPECT_FALSE(menu->isOpening());
    EXPECT_TRUE(navigation->isNavigationBarHidden());
    EXPECT_TRUE(navigation->isToolbarHidden());
    EXPECT_TRUE(ui::Application::shared().isStatusBarHidden());
    EXPECT_EQ(menu->view()->superview(), nullptr);
    // A second close must be harmless, since the delegate and the tests can both close the menu.
    menu->closePageNavigator();  // closing again changes nothing
    EXPECT_FALSE(menu->isOpening());

    // Back to one page: the same page 4 now reads "P.5".
    reader.portraitStyle = 0;
    open();
    EXPECT_EQ(menu->labelPage->text(), "P.5 of 10");
    EXPECT_EQ(reader.screen->navigationItem().title(), "Tale, P.5");
    // The bar shows it in a title that a long name cuts in the middle, keeping the page at its end.
    auto* shown = dynamic_cast<ui::Label*>(navigation->navigationBar().titleView());
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->text(), "Tale, P.5");
    EXPECT_EQ(shown->lineBreakMode(), gfx::LineBreakMode::MiddleTruncation);
}

// The bookmarks button depends on list_type_of_bookmarks: 0 gives the contents screen and 1 gives
// the bookmark lists. The web tool shows a screen titled "Web" that no hook makes, so `made` holds
// only four entries.
TEST_F(BookViewMenuTest, PhoneToolsReachTheirScreens) {
    start(host::DeviceKind::Phone, 1);
    struct Case {
        const char* tool;
        std::shared_ptr<ui::Button> BookViewMenuController::*button;
        int bookmarkList;
        std::string screen;
    } cases[] = {
        {"bookmarks as contents", &BookViewMenuController::buttonBookmarks, 0, "contents"},
        {"bookmark lists", &BookViewMenuController::buttonBookmarks, 1, "bookmarks"},
        {"history", &BookViewMenuController::buttonRecents, 0, "history"},
        {"settings", &BookViewMenuController::buttonOperations, 0, "settings"},
        {"web sites", &BookViewMenuController::buttonWeb, 0, "Web"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool);
        Preferences::setInteger("list_type_of_bookmarks", c.bookmarkList);
        open();
        // The pointer to member picks the button under test on the current menu.
        press((*menu).*c.button);
        EXPECT_EQ(presentedTitle(), c.screen);
        reader.screen->dismissModalViewController(false);
        host->advance(1.0);
        menu->closePageNavigator();
    }
    EXPECT_EQ(made, (std::vector<std::string>{"contents", "bookmarks", "history", "settings"}));

    // The tools that act on the reading screen close the menu.
    open();
    press(menu->buttonSearch);
    EXPECT_FALSE(menu->isOpening());
    open();
    press(menu->buttonPen);
    open();
    press(menu->buttonCloseMenu);
    EXPECT_FALSE(menu->isOpening());
    open();
    menu->barButtonClose()->press();
    EXPECT_EQ(reader.calls,
              (std::vector<std::string>{"search", "menu close", "notes on", "menu close", "menu close", "close"}));

    // The library pushes the book's folder.
    reader.calls.clear();
    press(menu->buttonLibrary);
    auto* list = dynamic_cast<BookshelfFolderListViewController*>(navigation->topViewController());
    ASSERT_TRUE(list);
    EXPECT_EQ(list->currentDir(), docs("Comics"));
}

// Once a web page is in the recents, the web tool opens the browser at that address and then
// closes the menu, with no list screen presented.
TEST_F(BookViewMenuTest, WebGoesStraightToTheLastWebPageOfThisRun) {
    start(host::DeviceKind::Phone, 1);
    RecentsData::getDefaultRecentsData().addRecentData(
        RecentProperty::initWithURL("https://example.org/page", "Page", fnd::Date::now()));
    open();
    press(menu->buttonWeb);
    EXPECT_EQ(reader.calls, (std::vector<std::string>{"browser https://example.org/page", "menu close"}));
    EXPECT_FALSE(menu->isOpening());
    EXPECT_EQ(presentedTitle(), "");
}

// A tablet shows 8 toolbar items. Each tool opens its own popover and closes the others, and 9
// passthrough views stay live. Library and web build their own content, so `made` lists only three
// popovers.
TEST_F(BookViewMenuTest, TabletToolsOpenPopoversFromTheirItems) {
    start(host::DeviceKind::Tablet, 1);
    open();
    EXPECT_EQ(reader.screen->toolbarItems().size(), 8u);
    struct Case {
        const char* tool;
        std::shared_ptr<ui::Button> BookViewMenuController::*button;
        int kind;
    } cases[] = {
        {"library", &BookViewMenuController::buttonLibrary, BookViewMenuController::kPopoverLibrary},
        {"contents", &BookViewMenuController::buttonBookmarks, BookViewMenuController::kPopoverBookmarks},
        {"history", &BookViewMenuController::buttonRecents, BookViewMenuController::kPopoverRecents},
        {"web", &BookViewMenuController::buttonWeb, BookViewMenuController::kPopoverWeb},
        {"settings", &BookViewMenuController::buttonOperations, BookViewMenuController::kPopoverOperations},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool);
        press((*menu).*c.button);
        ui::PopoverController* popover = menu->popover(c.kind);
        ASSERT_TRUE(popover);
        EXPECT_TRUE(popover->isPopoverVisible());
        EXPECT_EQ(ui::PopoverController::visiblePopovers().size(), 1u) << "the others were closed";
        EXPECT_EQ(popover->passthroughViews().size(), 9u) << "the other tools stay live";
    }
    EXPECT_EQ(made, (std::vector<std::string>{"contents popover", "history popover", "settings popover"}));
    menu->closePageNavigator();
    host->advance(1.0);
    EXPECT_TRUE(ui::PopoverController::visiblePopovers().empty());
}

TEST_F(BookViewMenuTest, ThumbnailsTapsAndRenames) {
    start(host::DeviceKind::Phone, 1);
    open();
    PageNavigatorItem* item = menu->pageNavigator()->itemForPage(5);
    ASSERT_TRUE(item);
    // A thumbnail tap is passed on to the delegate with the item's page.
    menu->itemWasTapped(*item);
    EXPECT_EQ(reader.calls, (std::vector<std::string>{"select 5"}));

    // A tap on the page above the panel asks to close.
    host->tap(gfx::Point(160, 120));
    host->runUntilIdle();
    EXPECT_EQ(reader.calls.back(), "menu close");
    EXPECT_FALSE(menu->isOpening());

    open();
    const std::string title = reader.screen->navigationItem().title();
    // After a rename the panel's title follows the new name, but the bar's title keeps the text it
    // was given when the menu opened.
    ASSERT_TRUE(content->rename("Saga.cbz"));
    EXPECT_EQ(menu->labelTitle->text(), content->name());
    EXPECT_NE(content->name().find("Saga"), std::string::npos);
    EXPECT_EQ(reader.screen->navigationItem().title(), title) << "the bar's title stays";
}

TEST_F(BookViewMenuTest, LayoutSettingsReachTheReaderAndTheNavigator) {
    start(host::DeviceKind::Phone, 1);
    open();
    // A layout change is stored on the reader, passed to the navigator and followed by one
    // refresh. Two changes give two refreshes, in order.
    menu->changedPortraitPageStyle(2);
    EXPECT_EQ(reader.portraitStyle, 2);
    EXPECT_EQ(menu->pageNavigator()->numPagesShowing(), 2);
    menu->changedPageDirection(1);
    EXPECT_EQ(menu->pageNavigator()->direction(), 1);
    EXPECT_EQ(reader.calls, (std::vector<std::string>{"refresh", "refresh"}));
}

// `name` becomes the test's suffix and part of the snapshot file name.
struct DeviceCase {
    host::DeviceKind kind;
    double scale;
    const char* name;
};

class BookViewMenuSnapshotTest : public BookViewMenuTest, public testing::WithParamInterface<DeviceCase> {};

// The open menu as the screen shows it: the bars, the dark panel, the thumbnails with the reader's
// page highlighted in blue, and the slider row. Set KV_SNAPSHOT_DIR to keep the pictures.
TEST_P(BookViewMenuSnapshotTest, MenuAndNavigator) {
    // The reader is on page 1, so the thumbnails for 0, 1 and 2 are visible and page 1 carries the
    // highlight.
    start(GetParam().kind, GetParam().scale);
    reader.page = 1;
    open();
    PageNavigator& navigator = *menu->pageNavigator();
    // The frame is taken only after every thumbnail has an image and none is still loading;
    // otherwise the colour probes would read placeholders.
    ASSERT_TRUE(readertest::waitFor([&] {
        for (const auto& item : navigator.items())
            if (!item->imageView()->image() || item->imageView()->loading()) return false;
        return true;
    }));
    host->advance(1.0);
    host->runUntilIdle();
    readertest::Frame frame(*host);
    if (const char* dir = std::getenv("KV_SNAPSHOT_DIR"))
        host->writeSnapshot(std::string(dir) + "/reader-menu-" + GetParam().name + ".png");
    ui::View* root = window.get();
    // The point is given in the view's own coordinates, converted into the window's and read from
    // the frame.
    auto at = [&](const ui::View& v, double x, double y) { return frame.at(v.convertPointTo(gfx::Point(x, y), root)); };

    // The panel: dark over the white page, between the title and the page label.
    const ui::View& panel = *menu->viewMenuBase;
    // The probe is 6 points below the panel's top edge, in the middle; a red under 90 shows the
    // dark panel, where the page behind it is white.
    EXPECT_LT(uitest::unpack(at(panel, panel.bounds().size.width / 2, 6)).r, 90) << "the panel's skin";
    // Each visible thumbnail shows its page's colour.
    for (int page : {0, 1, 2}) {
        SCOPED_TRACE(page);
        PageNavigatorItem* item = navigator.itemForPage(page);
        ASSERT_TRUE(item);
        const gfx::Rect image = item->imageView()->frame();
        const std::uint32_t expected = kvtest::pageColour(page);
        const auto probe = at(*item, image.origin.x + image.size.width / 2, image.origin.y + image.size.height / 2);
        // The expected colour is packed as 0xRRGGBB, and each channel may differ by up to 24.
        EXPECT_TRUE(uitest::near(probe, (expected >> 16) & 255, (expected >> 8) & 255, expected & 255, 24));
    }
    // The reader's page is framed in blue; its neighbour is not.
    auto blueMargin = [&](int page) {
        PageNavigatorItem* item = navigator.itemForPage(page);
        const gfx::Rect image = item->imageView()->frame();
        // The probe is 2 points left of the thumbnail image. Blue above red by more than 60 counts
        // as the blue frame.
        const auto p = uitest::unpack(at(*item, image.origin.x - 2, image.origin.y + image.size.height / 2));
        return int(p.b) - int(p.r) > 60;
    };
    EXPECT_TRUE(blueMargin(1));
    EXPECT_FALSE(blueMargin(2));
    // The page number under the thumbnail, in white.
    PageNavigatorItem* current = navigator.itemForPage(1);
    const gfx::Rect label = current->label()->frame();
    // Every point of the label's rectangle is tested for near white. More than 5 hits show that
    // the number was drawn.
    int white = 0;
    for (double y = label.origin.y; y < label.maxY(); y += 1)
        for (double x = label.origin.x; x < label.maxX(); x += 1)
            white += uitest::near(at(*current, x, y), 230, 230, 230, 25) ? 1 : 0;
    EXPECT_GT(white, 5);
    // The toolbar below the panel and the navigation bar above are dark.
    const double h = window->bounds().size.height;
    EXPECT_LT(uitest::unpack(frame.at(gfx::Point(3, h - 3))).r, 110) << "the toolbar";
    EXPECT_LT(uitest::unpack(frame.at(gfx::Point(window->bounds().size.width * 0.8, 30))).r, 110) << "the navigation bar";
    // The status bar shows while the menu is open, and the navigation bar starts right below it.
    const gfx::Rect status = ui::Application::shared().statusBarFrame();
    ASSERT_FALSE(status.isEmpty());
    const double x = window->bounds().size.width * 0.8;
    EXPECT_GT(uitest::unpack(frame.at(gfx::Point(x, status.maxY() - 2))).r, 150) << "the status bar's band";
    // The bar, whole below the band: dark from the band's edge down for the bar's full height.
    const double scale = frame.image->scale();
    auto darkAt = [&](int row) { return uitest::unpack(frame.image->pixel(int(x * scale), row)).r < 110; };
    int row = int(status.maxY() * scale);
    EXPECT_TRUE(darkAt(row)) << "the navigation bar's top edge";
    while (row < frame.image->pixelHeight() && darkAt(row)) ++row;
    EXPECT_DOUBLE_EQ(row / scale, status.maxY() + navigation->navigationBar().frame().size.height)
        << "the navigation bar's bottom edge";
}

// The name generator gives the tests the suffixes phone2 and tablet1.
INSTANTIATE_TEST_SUITE_P(Devices, BookViewMenuSnapshotTest,
                         testing::Values(DeviceCase{host::DeviceKind::Phone, 2, "phone2"},
                                         DeviceCase{host::DeviceKind::Tablet, 1, "tablet1"}),
                         [](const testing::TestParamInfo<DeviceCase>& info) { return std::string(info.param.name); });

}  // namespace
