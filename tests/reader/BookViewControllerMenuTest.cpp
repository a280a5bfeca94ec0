// The reading screen with its menu, end-of-book panels, note mode, page bookmarks and search
// markers: a tap in the menu zone opens the menu and a thumbnail jumps; turning past either end
// offers the panels; the pen tool enters note mode and a stroke is saved when it is left; pages
// with notes or bookmarks are found in order; search hits are marked on the page.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/BookmarksData.h"
#include "core/ContentInfo.h"
#include "core/FileProperty.h"
#include "core/FileUtil.h"
#include "core/PathUtils.h"
#include "core/Preferences.h"
#include "core/SaveFailures.h"
#include "engine/AsyncImageView.h"
#include "engine/PageBookSupport.h"
#include "engine/TextPdf.h"
#include "fnd/Files.h"
#include "fnd/PropertyList.h"
#include "fnd/Log.h"
#include "online/WebBrowserViewController.h"
#include "platform/ui/UiTestHelpers.h"
#include "reader/BookViewController.h"
#include "dialogs/TouchDetectionView.h"
#include "reader/CanvasShapeLink.h"
#include "reader/CanvasView.h"
#include "reader/NoteConfig.h"
#include "reader/NoteData.h"
#include "reader/NoteMenu.h"
#include "reader/NotePathObject.h"
#include "reader/NoteView.h"
#include "reader/PageHUD.h"
#include "reader/PageNavigator.h"
#include "reader/PageTrayView.h"
#include "reader/ReaderTestSupport.h"
#include "reader/SearchViewController.h"
#include "reader/TOCViewController.h"
#include "reader/TouchDetectionScrollView.h"
#include "support/TestSupport.h"
#include "settings/SettingsConnections.h"
#include "shelf/BookmarksBooksViewController.h"
#include "shelf/RecentBooksViewController.h"
#include "core/RecentProperty.h"
#include "fnd/Date.h"
#include "ui/AlertView.h"
#include "ui/Button.h"
#include "ui/NavigationController.h"
#include "ui/PopoverController.h"
#include "ui/WebView.h"
#include "ui/Window.h"

using namespace korvane;
using gfx::Point;
using gfx::Rect;
using readertest::waitFor;

namespace {

using readertest::writeColourPdf;

class ReaderMenuTest : public readertest::ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        BookmarksData::resetDefaultBookmarksDataForTesting();
        Preferences::setInteger("tap_zones", 2);
        Preferences::setInteger("page_turn_effect", 0);
        owner = std::make_shared<ui::ViewController>();
        window->setRootViewController(owner.get());
        host->runUntilIdle();
    }
    void TearDown() override {
        ui::AlertView::dismissAll();
        if (auto* open = BookViewController::existing()) open->closeSelfView();
        host->advance(1.0);
        host->runUntilIdle();
        readertest::drainPageLoads();
        window->setRootViewController(nullptr);
        owner.reset();
        ScreenTest::TearDown();
    }
    BookViewController* open(const std::string& path, int page = -1) {
        BookViewController::openDocument(owner.get(), path, nullptr, page);
        host->advance(1.0);
        settle();
        return BookViewController::existing();
    }
    void settle() {
        host->runUntilIdle();
        if (auto* reader = BookViewController::existing(); reader && reader->pageTray(0)) {
            auto content = reader->pageTray(0)->contentView();
            EXPECT_TRUE(waitFor([&] { return !content || !content->loading(); }));
        }
        host->advance(0.5);
        readertest::landLinks();
        host->runUntilIdle();
    }
    // The screen of another device, with the owner shown on it again.
    void switchDevice(host::DeviceKind kind, double scale) {
        window->setRootViewController(nullptr);
        openScreen(kind, scale);
        Preferences::setInteger("tap_zones", 2);
        window->setRootViewController(owner.get());
        host->runUntilIdle();
    }
    void tap(Point p) {
        host->tap(p);
        host->advance(1.0);
        settle();
    }
    gfx::Size screen() const { return window->bounds().size; }
    Point menuZone() const { return Point(screen().width / 2, screen().height * 0.6); }
    Point nextZone() const { return Point(screen().width * 0.9, screen().height * 0.7); }
    Point prevZone() const { return Point(screen().width * 0.9, screen().height * 0.2); }
    void press(const std::shared_ptr<ui::Button>& button) {
        ASSERT_TRUE(button);
        button->sendActionsForControlEvents(ui::kControlEventTouchUpInside);
        host->advance(1.0);
        settle();
    }
    // Closes the book while the disk refuses its record: the page left waits in the retry alone.
    void closeWithItsRecordRefused(BookViewController* reader, const std::string& book) {
        const int page = reader->currentPage();
        reader->closeSelfView();
        host->advance(1.0);
        EXPECT_TRUE(waitFor([] { return FileProperty::pendingWrites() == 0; }));
        host->runUntilIdle();
        ui::AlertView::dismissAll();
        ASSERT_NE(kvtest::recordFieldOnDisk(book, "lastPage"), page) << "the refused page is on disk already";
    }
    // The book opened at its second page, in note mode by the menu's pen button; null when it did
    // not get there.
    BookViewController* openInNoteMode(const std::string& book) {
        BookViewController* reader = open(book, 1);
        if (!reader) return nullptr;
        tap(menuZone());
        press(reader->menuController()->buttonPen);
        return reader->noteMode() ? reader : nullptr;
    }

    std::shared_ptr<ui::ViewController> owner;
};

// The devices most screens are checked on.
struct PhoneOrTablet {
    const char* name;
    host::DeviceKind kind;
    double scale;
};
const PhoneOrTablet kPhoneAndTablet[] = {{"phone@2", host::DeviceKind::Phone, 2}, {"tablet@1", host::DeviceKind::Tablet, 1}};

// Writes refused for lack of room while `refusing` holds; the hook goes with the test, also
// when an assertion ends it early.
struct RefusedWrites {
    std::atomic<bool> refusing{true};
    RefusedWrites() {
        fnd::setWriteFailureForTesting([this](const std::string&) { return refusing ? ENOSPC : 0; });
    }
    ~RefusedWrites() { fnd::setWriteFailureForTesting(nullptr); }
    RefusedWrites(const RefusedWrites&) = delete;
    RefusedWrites& operator=(const RefusedWrites&) = delete;
};

// The same, and the record writer held at its next record once asked (`holdNext`), until
// `release` (a hang fails after the one bound the tests use).
struct RefusedOrHeldRecordWrites : RefusedWrites {
    std::atomic<bool> armed{false}, holding{false}, release{false}, heldTooLong{false};
    RefusedOrHeldRecordWrites() {
        FileProperty::setWriteObserverForTesting([this] {
            if (!armed.exchange(false)) return;
            holding = true;
            const auto bound = std::chrono::steady_clock::now() + kvtest::kHangBound;
            while (!release && !(heldTooLong = std::chrono::steady_clock::now() > bound))
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    }
    ~RefusedOrHeldRecordWrites() {
        release = true;
        waitFor([] { return FileProperty::pendingWrites() == 0; });  // none still reads this
        FileProperty::setWriteObserverForTesting(nullptr);
    }
    void holdNext() {
        holding = false;
        release = false;
        armed = true;
    }
};

TEST_F(ReaderMenuTest, MenuZoneOpensTheMenuAndAThumbnailJumps) {
    const std::string book = docs("menu.cbz");
    kvtest::writePageBook(book, kvtest::plainPages(12));
    BookViewController* reader = open(book, 2);
    ASSERT_TRUE(reader);
    ASSERT_TRUE(reader->navigationController()) << "the reader comes in a navigation controller of its own";
    EXPECT_TRUE(reader->navigationController()->isNavigationBarHidden());

    tap(menuZone());
    ASSERT_TRUE(reader->isMenuOpen());
    BookViewMenuController& menu = *reader->menuController();
    EXPECT_TRUE(menu.isOpening());
    EXPECT_FALSE(reader->navigationController()->isNavigationBarHidden());
    EXPECT_FALSE(reader->navigationController()->isToolbarHidden());
    EXPECT_FALSE(reader->shouldCacheGeneratorContinue()) << "the cache generator pauses under the menu";
    EXPECT_EQ(menu.labelPage->text(), "P.3 of 12");
    if (const char* dir = std::getenv("KV_SNAPSHOT_DIR")) host->writeSnapshot(std::string(dir) + "/reader-with-menu.png");
    // The status bar shows with the menu; the bar of the presented reading screen lies below it.
    const ui::NavigationBar& bar = reader->navigationController()->navigationBar();
    const Rect status = ui::Application::shared().statusBarFrame();
    ASSERT_FALSE(status.isEmpty());
    EXPECT_DOUBLE_EQ(bar.convertRectTo(bar.bounds(), nullptr).minY(), status.maxY());

    PageNavigator& navigator = *menu.pageNavigator();
    navigator.setPage(7);
    host->runUntilIdle();
    PageNavigatorItem* item = navigator.itemForPage(7);
    ASSERT_TRUE(item);
    tap(item->convertPointTo(Point(40, 60), window.get()));
    EXPECT_FALSE(reader->isMenuOpen());
    EXPECT_FALSE(menu.isOpening());
    EXPECT_EQ(reader->currentPage(), 7);
    EXPECT_TRUE(reader->navigationController()->isNavigationBarHidden());

    // The menu's own close button, and a tap on the page above the panel, close it too.
    tap(menuZone());
    press(menu.buttonCloseMenu);
    EXPECT_FALSE(reader->isMenuOpen());
    tap(menuZone());
    tap(Point(screen().width / 2, 90));
    EXPECT_FALSE(reader->isMenuOpen());
    EXPECT_EQ(reader->currentPage(), 7);

    // Bookmarks with the contents list chosen: the book's table of contents; a chapter jumps.
    Preferences::setInteger("list_type_of_bookmarks", 0);
    tap(menuZone());
    press(menu.buttonBookmarks);
    auto* navigation = dynamic_cast<ui::NavigationController*>(reader->navigationController()->modalViewController());
    ASSERT_TRUE(navigation);
    auto* toc = dynamic_cast<TOCViewController*>(navigation->topViewController());
    ASSERT_TRUE(toc);
    fnd::Dictionary chapter;
    chapter[TOCViewController::kPageNumber] = fnd::Value(std::int64_t(4));
    reader->tocViewControllerOnSelect(*toc, chapter);
    host->advance(1.0);
    settle();
    EXPECT_EQ(reader->navigationController()->modalViewController(), nullptr) << "the list is dismissed on a phone";
    EXPECT_FALSE(reader->isMenuOpen());
    EXPECT_EQ(reader->currentPage(), 4);

    // The history: an entry of another book opens it at its page.
    const std::string other = docs("other.cbz");
    kvtest::writePageBook(other, kvtest::plainPages(6));
    tap(menuZone());
    press(menu.buttonRecents);
    navigation = dynamic_cast<ui::NavigationController*>(reader->navigationController()->modalViewController());
    ASSERT_TRUE(navigation);
    auto* history = dynamic_cast<RecentBooksViewController*>(navigation->topViewController());
    ASSERT_TRUE(history);
    reader->recentBooksViewControllerOnSelectContent(*history,
                                                     *RecentProperty::initWithPath("/other.cbz", 3, fnd::Date::now()));
    host->advance(1.0);
    settle();
    EXPECT_EQ(reader->navigationController()->modalViewController(), nullptr);
    EXPECT_EQ(reader->contentInfo()->path(), other);
    EXPECT_EQ(reader->currentPage(), 3);

    // The bookmark lists, down to this book, and a page bookmark chosen there.
    Preferences::setInteger("list_type_of_bookmarks", 1);
    tap(menuZone());
    press(menu.buttonBookmarks);
    auto* lists = dynamic_cast<BookmarksNavigationController*>(reader->navigationController()->modalViewController());
    ASSERT_TRUE(lists);
    auto* top = dynamic_cast<BookmarksBooksViewController*>(lists->topViewController());
    ASSERT_TRUE(top);
    reader->bookmarksViewControllerOnSelectContent(
        *top, *BookmarkNode::initWithPath("/menu.cbz", std::string("m"), 9, std::nullopt, std::nullopt));
    host->advance(1.0);
    settle();
    EXPECT_EQ(reader->contentInfo()->path(), book);
    EXPECT_EQ(reader->currentPage(), 9);

    // The settings' tap-zone button reaches the open book.
    BookViewController::install();
    SettingsConnections::showReaderTapZones();
    host->advance(1.0);
    EXPECT_TRUE(reader->tapZonesExplanation());
}

TEST_F(ReaderMenuTest, PanelsAtTheEndsOfTheBook) {
    std::filesystem::create_directories(docs("Shelf"));
    const std::string first = docs("Shelf/a.cbz"), second = docs("Shelf/b.cbz");
    kvtest::writePageBook(first, kvtest::plainPages(3));
    kvtest::writePageBook(second, kvtest::plainPages(3));
    std::filesystem::create_directories(docs("Shelf/c folder"));
    BookViewController* reader = open(first, 2);
    ASSERT_TRUE(reader);

    tap(nextZone());
    ASSERT_TRUE(reader->lastPageMenu()) << "turning past the last page";
    EXPECT_EQ(reader->currentPage(), 2);
    auto shown = reader->lastPageMenu();
    host->advance(1.0);
    reader->nextPage();  // a second try while it is shown: the same panel, its timer not restarted
    EXPECT_EQ(reader->lastPageMenu(), shown);
    host->advance(1.0);
    host->runUntilIdle();
    EXPECT_EQ(reader->lastPageMenu(), nullptr) << "closed 2.5 s after it was first shown";
    tap(nextZone());
    tap(Point(10, screen().height - 10));
    EXPECT_EQ(reader->lastPageMenu(), nullptr) << "a touch on the overlay cancels";
    EXPECT_TRUE(BookViewController::isOpening());
    tap(nextZone());
    ASSERT_TRUE(reader->lastPageMenu());
    host->advance(2.6);  // it closes by itself
    host->runUntilIdle();
    EXPECT_EQ(reader->lastPageMenu(), nullptr);

    tap(nextZone());
    reader->lastPageMenu()->onJumpToFirstPage();
    settle();
    EXPECT_EQ(reader->currentPage(), 0);
    EXPECT_EQ(reader->lastPageMenu(), nullptr);

    tap(prevZone());
    ASSERT_TRUE(reader->firstPageMenu()) << "turning back before the first page";
    reader->firstPageMenu()->onOpenPreviouseFile();
    settle();
    ASSERT_TRUE(ui::AlertView::frontAlert());
    EXPECT_EQ(ui::AlertView::frontAlert()->title(), "No Previous File");
    ui::AlertView::dismissAll();

    tap(prevZone());
    reader->firstPageMenu()->onJumpToLastPage();
    settle();
    EXPECT_EQ(reader->currentPage(), 2);

    tap(nextZone());
    reader->lastPageMenu()->onOpenNext();
    settle();
    EXPECT_EQ(reader->contentInfo()->path(), second) << "the next file of the folder";
    EXPECT_EQ(reader->currentPage(), 0);

    reader->setPage(2);
    settle();
    tap(nextZone());
    reader->lastPageMenu()->onOpenNext();  // the folder after b is no book
    settle();
    ASSERT_TRUE(ui::AlertView::frontAlert());
    EXPECT_EQ(ui::AlertView::frontAlert()->title(), "No Next File");
    ui::AlertView::dismissAll();

    tap(nextZone());
    reader->lastPageMenu()->onBackToBookshelf();
    host->advance(1.0);
    host->runUntilIdle();
    EXPECT_FALSE(BookViewController::isOpening());
}

// The panels answer every tap past an end, from the book's opening on, and their buttons take
// their taps also while the panel fades out by itself; the page under a button (the menu's zone)
// gets none of them. A tap beside a fading panel is a tap on the page again.
TEST_F(ReaderMenuTest, EndPanelsShowOnEveryTapAndTheirButtonsTakeTheTapsWhileFading) {
    const std::string book = docs("ends.cbz");
    kvtest::writePageBook(book, kvtest::plainPages(3));
    auto buttonCentre = [&](const std::shared_ptr<ui::View>& panel, const std::string& title) {
        for (const auto& v : panel->subviews().front()->subviews())
            if (auto b = std::dynamic_pointer_cast<ui::Button>(v); b && b->currentTitle() == title)
                return b->convertPointTo(Point(b->bounds().midX(), b->bounds().midY()), nullptr);
        ADD_FAILURE() << "no button " << title;
        return Point();
    };
    auto tapQuickly = [&](Point p) {
        host->tap(p);
        host->advance(0.3);  // past the wait for a second tap
    };
    struct Case {
        const char* name;
        int page;
        bool forward;
        const char* button;
    } cases[] = {
        {"back to the library at the end", 2, true, "Back to Library"},
        {"to the first page from the end", 2, true, "Jump to First Page"},
        {"back to the library at the start", 0, false, "Back to Library"},
        {"to the last page from the start", 0, false, "Jump to Last Page"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BookViewController* reader = open(book, c.page);
        ASSERT_TRUE(reader);
        auto panel = [&]() -> std::shared_ptr<PopupView> {
            if (c.forward) return reader->lastPageMenu();
            return reader->firstPageMenu();
        };
        // In the turning zones, beside the panel.
        const Point past = c.forward ? Point(screen().width * 0.97, screen().height * 0.95)
                                     : Point(screen().width * 0.97, screen().height * 0.05);
        for (int i = 0; i < 3; ++i) {
            tapQuickly(past);
            ASSERT_TRUE(panel()) << "tap " << i;
            host->advance(2.3);  // fading out from 2.5 s
            host->runUntilIdle();
            ASSERT_TRUE(panel());
            host->advance(0.25);
            ASSERT_FALSE(panel()) << "closing by itself";
        }
        // A tap past the end while the panel fades reaches the page: a new panel.
        tapQuickly(past);
        ASSERT_TRUE(panel());
        host->advance(2.45);
        tapQuickly(past);
        ASSERT_TRUE(panel()) << "a tap past the end while the last panel faded";
        auto shown = panel();
        host->advance(2.45);
        ASSERT_FALSE(panel());
        // Its button, tapped as it fades, acts; the menu under it stays shut.
        tapQuickly(buttonCentre(shown, c.button));
        host->advance(1.0);
        settle();
        if (std::string(c.button) == "Back to Library") {
            // The reader is gone once the book has closed.
            EXPECT_FALSE(BookViewController::isOpening()) << "the book stayed open";
        } else {
            ASSERT_TRUE(BookViewController::isOpening());
            EXPECT_FALSE(reader->isMenuOpen()) << "the tap reached the page under the panel";
            EXPECT_EQ(reader->currentPage(), c.forward ? 0 : 2);
            reader->closeSelfView();
            host->advance(1.0);
            host->runUntilIdle();
        }
        EXPECT_EQ(shown->superview(), nullptr);
    }
}

// The cache generator waits while the menu is open; its progress shows from the start of the
// run all the same, clear of the menu's bars and of the note menu, on a phone and a tablet.
TEST_F(ReaderMenuTest, TheCacheProgressShowsFromTheStartClearOfTheBars) {
    const std::string book = docs("progress.cbz");
    kvtest::writePageBook(book, kvtest::plainPages(12));
    for (const PhoneOrTablet& d : kPhoneAndTablet) {
        SCOPED_TRACE(d.name);
        switchDevice(d.kind, d.scale);
        BookViewController* reader = open(book, 2);
        ASSERT_TRUE(reader);
        ASSERT_TRUE(waitFor([&] { return reader->generatedCurrentBookCache(); }));
        // The pages are made again, this time with the menu open. The pool's pages write their
        // cache files after they are shown, and the run skips a page whose own file is there:
        // none may still be writing into the folder as it goes.
        readertest::drainPageLoads();
        std::filesystem::remove_all(*getCacheDirectoryOfPath(book));
        reader->openCatalogView();
        settle();
        ASSERT_FALSE(reader->shouldCacheGeneratorContinue());
        reader->startGeneratingCacheOfContent(reader->currentPage());
        ASSERT_TRUE(waitFor([&] { return reader->progressHUD() && !reader->progressHUD()->isHidden(); }));
        host->advance(0.6);  // faded in
        EXPECT_EQ(reader->progressLabel()->text(), "Optimizing 3/12");
        auto inWindow = [&](const ui::View& v) { return v.convertRectTo(v.bounds(), nullptr); };
        const Rect pill = inWindow(*reader->progressHUD());
        const Rect area = window->bounds();
        EXPECT_TRUE(area.contains(pill)) << "on the screen";
        EXPECT_FALSE(pill.intersects(inWindow(reader->navigationController()->toolbar()))) << "off the toolbar";
        EXPECT_FALSE(pill.intersects(inWindow(*reader->menuController()->viewMenuBase))) << "off the navigator";
        if (const char* dir = std::getenv("KV_SNAPSHOT_DIR"))
            host->writeSnapshot(std::string(dir) + "/reader-menu-cache-" + d.name + ".png");
        {
            // The pill is drawn: grey under white text, in front of the menu.
            readertest::Frame frame(*host);
            const auto p = uitest::unpack(frame.at(Point(pill.minX() + 3, pill.midY())));
            EXPECT_LT(p.r, 200) << "the pill's grey";
        }
        EXPECT_TRUE(reader->isMenuOpen());

        // Back on the page the pill goes down to its corner; over a note menu at the bottom it
        // lies above it.
        reader->closeCatalog();
        settle();
        const Rect corner = inWindow(*reader->progressHUD());
        EXPECT_NEAR(area.maxY() - corner.maxY(), 4, 1);
        EXPECT_NEAR(area.maxX() - corner.maxX(), 4, 1);
        reader->noteMenu()->setPosition(1);
        reader->showNoteMenu(true);
        EXPECT_FALSE(inWindow(*reader->progressHUD()).intersects(inWindow(*reader->noteMenu())));
        reader->noteMenuOnCancel();
        reader->noteMenu()->setPosition(0);
        reader->closeSelfView();
        host->advance(1.0);
        host->runUntilIdle();
        readertest::drainPageLoads();
    }
}

// The page HUD of a bookmarked page (a long name) and the cache pill share the bottom of a phone:
// the pill lies above the HUD, not over it, and comes back down beside a short one.
TEST_F(ReaderMenuTest, TheCachePillStaysOffThePageHUD) {
    const std::string book = docs("A long book name for the whole of the reference manual.cbz");
    kvtest::writePageBook(book, kvtest::plainPages(8));
    Preferences::setBool("auto_fill_bookmark_name", true);
    Preferences::setBool("show_progress_of_cache_generation", true);
    BookViewController* reader = open(book, 3);
    ASSERT_TRUE(reader);
    BookmarksData& data = BookmarksData::getDefaultBookmarksData();
    auto bookNode = data.addBookmark(BookmarkNode::initBook("manual", "/" + std::filesystem::path(book).filename().string()), nullptr);
    data.addBookmark(reader->bookmarksBookmarkNode(), bookNode);
    auto inWindow = [&](const ui::View& v) { return v.convertRectTo(v.bounds(), nullptr); };
    struct Step {
        int page;
        bool bookmarked;
    } steps[] = {{3, true}, {5, false}, {3, true}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.page);
        reader->setPage(step.page);
        settle();
        reader->progress(book, 6, 8);
        host->advance(0.6);
        ASSERT_TRUE(reader->progressHUD());
        ASSERT_TRUE(reader->pageHUD()->isShowing());
        EXPECT_EQ(reader->pageHUD()->showBookmark(), step.bookmarked);
        const Rect hud = inWindow(*reader->pageHUD()), pill = inWindow(*reader->progressHUD());
        EXPECT_FALSE(pill.intersects(hud)) << "the pill covers the page number";
        EXPECT_TRUE(window->bounds().contains(pill));
        if (!step.bookmarked) { EXPECT_NEAR(window->bounds().maxY() - pill.maxY(), 4, 1) << "down in its corner"; }
    }
}

// Two fingers zoom the page in note mode too (to draw on a zoomed page); a turn of the device
// closes an open pen picker.
TEST_F(ReaderMenuTest, InNoteModeAPinchZoomsAndARotationClosesThePickers) {
    const std::string book = docs("notes.cbz");
    kvtest::writePageBook(book, kvtest::plainPages(4, 600, 900));
    BookViewController* reader = open(book, 1);
    ASSERT_TRUE(reader);
    tap(menuZone());
    press(reader->menuController()->buttonPen);
    ASSERT_TRUE(reader->noteMode());

    const Point c(screen().width / 2, screen().height / 2);
    const int a = host->newFinger(), b = host->newFinger();
    using Phase = ui::TouchPhase;
    host->touches({{a, Phase::Began, Point(c.x - 10, c.y)}, {b, Phase::Began, Point(c.x + 10, c.y)}});
    for (double d = 12; d <= 30; d += 3) {
        host->touches({{a, Phase::Moved, Point(c.x - d, c.y)}, {b, Phase::Moved, Point(c.x + d, c.y)}});
        host->advanceFrames(1);
    }
    host->touches({{a, Phase::Ended, Point(c.x - 30, c.y)}, {b, Phase::Ended, Point(c.x + 30, c.y)}});
    settle();
    EXPECT_TRUE(reader->isZooming());
    EXPECT_GT(reader->scaleLevel() + reader->scrollView()->zoomScale(), 1.5);
    EXPECT_TRUE(reader->noteMode()) << "still drawing";

    // The selected pen tapped again opens its picker; turning the device closes it.
    NoteMenu& menu = *reader->noteMenu();
    const int pen = NoteConfig::sharedConfig().getCurrentToolType() == NoteConfig::kEraserToolType
                        ? 0
                        : NoteConfig::sharedConfig().getCurrentToolType();
    for (int i = 0; i < 2 && !menu.isPickerVisible(); ++i) {
        menu.penButton(pen)->sendActionsForControlEvents(ui::kControlEventTouchUpInside);
        host->advance(0.5);
    }
    ASSERT_TRUE(menu.isPickerVisible());
    host->rotate(ui::DeviceOrientation::LandscapeLeft);
    host->advance(1.0);
    settle();
    EXPECT_FALSE(menu.isPickerVisible());
    host->rotate(ui::DeviceOrientation::Portrait);
    host->advance(1.0);
    settle();
}

TEST_F(ReaderMenuTest, NoteModeEntersDrawsAndLeavesWithTheNoteSaved) {
    const std::string book = docs("notes.cbz");
    kvtest::writePageBook(book, kvtest::plainPages(4, 600, 900));
    BookViewController* reader = open(book, 1);
    ASSERT_TRUE(reader);
    ASSERT_TRUE(reader->noteMenu());
    EXPECT_FALSE(reader->isShowingNoteMenu());
    EXPECT_FALSE(reader->noteMode());

    tap(menuZone());
    press(reader->menuController()->buttonPen);
    EXPECT_FALSE(reader->isMenuOpen());
    EXPECT_TRUE(reader->noteMode());
    EXPECT_TRUE(reader->isShowingNoteMenu());
    EXPECT_FALSE(reader->noteMenu()->buttonUndo()->isEnabled());

    // One finger draws on the page instead of turning it.
    const gfx::Size s = screen();
    const int finger = host->touchDown(Point(s.width * 0.3, s.height * 0.5));
    for (int i = 1; i <= 10; ++i) {
        host->touchMove(finger, Point(s.width * (0.3 + 0.04 * i), s.height * (0.5 + 0.01 * i)));
        host->advance(0.02);
    }
    host->touchUp(finger);
    host->advance(1.0);
    host->runUntilIdle();
    EXPECT_EQ(reader->currentPage(), 1);
    EXPECT_TRUE(reader->noteMenu()->buttonUndo()->isEnabled()) << "the stroke can be undone";
    EXPECT_FALSE(BookViewController::existsNote(book, 1)) << "not written while drawing";

    reader->noteMenuOnCancel();
    host->runUntilIdle();
    EXPECT_FALSE(reader->noteMode());
    EXPECT_FALSE(reader->isShowingNoteMenu());
    EXPECT_TRUE(BookViewController::existsNote(book, 1)) << "saved when note mode was left";

    // Out of note mode the same gesture turns no note: a tap turns the page again.
    tap(nextZone());
    EXPECT_EQ(reader->currentPage(), 2);
}

// How long after a stroke or a turn it is on disk.
constexpr double kSaveDelay = 2.0;

// The strokes of the page's note file once the record writes asked for are done; -1 without a
// file.
int strokesOnDisk(const std::string& book, int page) {
    EXPECT_TRUE(waitFor([] { return FileProperty::pendingWrites() == 0; }));
    const auto file = getNoteFilePath(book, page);
    if (!file || !std::filesystem::exists(*file)) return -1;
    // The file itself: loading would give a refused write's note while its retry waits.
    const auto bytes = fnd::readFile(*file);
    const auto root = bytes ? fnd::parsePropertyList(*bytes) : std::nullopt;
    auto note = root ? NoteData::unarchive(*root) : nullptr;
    return note ? int(note->drawables().size()) : -1;
}

// The finger draws the n-th stroke of a page (each on a row of its own) and lifts.
void drawStroke(host::HeadlessHost& host, gfx::Size s, int n) {
    const double y = s.height * (0.3 + 0.05 * n);
    const int finger = host.touchDown(Point(s.width * 0.3, y));
    for (int i = 1; i <= 6; ++i) {
        host.touchMove(finger, Point(s.width * (0.3 + 0.05 * i), y + 2 * i));
        host.advance(0.02);
    }
    host.touchUp(finger);
}

// While note mode stays open, each change of the note (a stroke, an undo, a redo, the last stroke
// undone) is on disk within the delay, quick ones together; the undo history, the buttons and
// note mode stay as they were, and leaving note mode ends the history as ever.
TEST_F(ReaderMenuTest, InNoteModeEachChangeIsOnDiskWithinTheDelayAndTheHistoryStays) {
    const std::string book = docs("notes.cbz");
    kvtest::writePageBook(book, kvtest::plainPages(4, 600, 900));
    BookViewController* reader = openInNoteMode(book);
    ASSERT_TRUE(reader);
    auto undo = [&] { return reader->noteMenu()->buttonUndo(); };
    auto redo = [&] { return reader->noteMenu()->buttonRedo(); };

    drawStroke(*host, screen(), 0);
    host->advance(kSaveDelay - 0.5);
    EXPECT_EQ(strokesOnDisk(book, 1), -1) << "written before the delay was over";
    host->advance(0.6);
    EXPECT_EQ(strokesOnDisk(book, 1), 1) << "the stroke is not on disk two seconds after the finger lifted";

    // Two strokes 0.5 s apart: one write, within the delay of the first.
    drawStroke(*host, screen(), 1);
    host->advance(0.5);
    drawStroke(*host, screen(), 2);
    host->advance(kSaveDelay - 0.3);
    EXPECT_EQ(strokesOnDisk(book, 1), 3);

    struct Step {
        const char* name;
        std::function<void()> act;
        int strokes;  // on disk after the delay
        bool canUndo, canRedo;
    };
    const Step steps[] = {
        {"an undo", [&] { reader->noteMenuOnUndo(); }, 2, true, true},
        {"a redo", [&] { reader->noteMenuOnRedo(); }, 3, true, false},
        {"every stroke undone", [&] { for (int i = 0; i < 3; ++i) reader->noteMenuOnUndo(); }, -1, false, true},
        {"a redo of the first", [&] { reader->noteMenuOnRedo(); }, 1, true, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        host->advance(kSaveDelay + 0.1);
        EXPECT_EQ(strokesOnDisk(book, 1), step.strokes);
        EXPECT_TRUE(reader->noteMode());
        EXPECT_EQ(undo()->isEnabled(), step.canUndo) << "the undo history changed";
        EXPECT_EQ(redo()->isEnabled(), step.canRedo) << "the redo history changed";
        EXPECT_EQ(int(reader->pageTray(0)->noteData()->drawables().size()), std::max(0, step.strokes));
    }

    reader->noteMenuOnCancel();
    host->runUntilIdle();
    EXPECT_EQ(strokesOnDisk(book, 1), 1);
    EXPECT_FALSE(undo()->isEnabled()) << "leaving note mode ends the history";
    EXPECT_FALSE(redo()->isEnabled());
}

// A process killed without warning, as a phone ends an app, while note mode is still open: the
// next start shows every stroke but those of the last two seconds before the kill.
class ReaderKilledTest : public ReaderMenuTest {
protected:
    void SetUp() override {
        ReaderMenuTest::SetUp();
        if (readertest::shareHomeWithKilledProcess(home.str())) {
            Preferences::setInteger("tap_zones", 2);
            Preferences::setInteger("page_turn_effect", 0);
        }
    }
    void TearDown() override {
        ReaderMenuTest::TearDown();
        readertest::forgetKilledProcessHome();
    }
};

TEST_F(ReaderKilledTest, StrokesOfAnOpenNoteModeOutliveTheKill) {
    const std::string book = docs("notes.cbz");
    kvtest::writePageBook(book, kvtest::plainPages(4, 600, 900));
    constexpr double kStroke = 0.12;  // from the finger down to its lift
    struct Case {
        const char* name;
        int strokes;
        double apart;        // from one finger down to the next
        double killedAfter;  // the last lift
    };
    const Case cases[] = {
        {"killed 2.1 s after three strokes", 3, 0.5, kSaveDelay + 0.1},
        {"killed 0.2 s after the last of eight strokes", 8, 0.45, 0.2},
        {"killed 1 s after the last of five strokes", 5, 1.0, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(std::filesystem::path(home.str()) / "Library/Korvane/ContentsInfo");
        EXPECT_EXIT(
            {
                if (!openInNoteMode(book)) std::exit(2);
                for (int i = 0; i < c.strokes; ++i) {
                    if (i) host->advance(c.apart - kStroke);
                    drawStroke(*host, screen(), i);
                }
                host->advance(c.killedAfter);
                readertest::killAfterWrites();
            },
            ::testing::KilledBySignal(SIGKILL), "");
        // The strokes lifted two seconds (and a frame) or more before the kill.
        const double kill = (c.strokes - 1) * c.apart + kStroke + c.killedAfter;
        int old = 0;
        for (int i = 0; i < c.strokes; ++i)
            if (i * c.apart + kStroke <= kill - kSaveDelay - 0.02) ++old;
        BookViewController* reader = open(book);
        ASSERT_TRUE(reader);
        EXPECT_EQ(reader->currentPage(), 1);
        ASSERT_TRUE(reader->pageTray(0)->noteData());
        const int shown = int(reader->pageTray(0)->noteData()->drawables().size());
        EXPECT_GE(shown, old);
        EXPECT_LE(shown, c.strokes);
        reader->closeSelfView();
        host->advance(1.0);
        readertest::drainPageLoads();
    }
}

// A change whose write the disk refused (full) reaches the disk by itself once the disk takes
// writes again, with no further change: a kill a while later keeps it. The strokes of a page
// turned away from while the disk refused them too, though the page's note is let go at the turn.
TEST_F(ReaderKilledTest, ARefusedWriteReachesTheDiskOnceItHasRoomAgain) {
    const std::string book = docs("notes.cbz");
    kvtest::writePageBook(book, kvtest::plainPages(4, 600, 900));
    struct Case {
        const char* name;
        bool strokes, turn;
        int page, strokesOnPage1;  // on disk after the kill; -1: no note
    };
    const Case cases[] = {
        {"three strokes", true, false, 1, 3},
        {"a turn", false, true, 2, -1},
        {"three strokes, then a turn away from them", true, true, 2, 3},
    };
    for (const Case& c : cases) {
        for (const bool refused : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (refused ? ", refused" : ", written at once"));
            std::filesystem::remove_all(std::filesystem::path(home.str()) / "Library/Korvane/ContentsInfo");
            EXPECT_EXIT(
                {
                    BookViewController* r = openInNoteMode(book);
                    if (!r) std::exit(2);
                    if (refused) fnd::setWriteFailureForTesting([](const std::string&) { return ENOSPC; });
                    if (c.strokes)
                        for (int i = 0; i < 3; ++i) drawStroke(*host, screen(), i);
                    if (c.turn) {
                        r->noteMenuOnNext();
                        host->advance(1.0);
                        host->runUntilIdle();
                    }
                    host->advance(kSaveDelay + 0.1);
                    if (!waitFor([] { return FileProperty::pendingWrites() == 0; })) std::exit(3);
                    fnd::setWriteFailureForTesting(nullptr);
                    host->advance(SaveFailures::kRetryDelay + 1.0);
                    host->runUntilIdle();
                    readertest::killAfterWrites();
                },
                ::testing::KilledBySignal(SIGKILL), "");
            EXPECT_EQ(FileProperty(book).lastPage(), c.page);
            EXPECT_EQ(strokesOnDisk(book, 1), c.strokesOnPage1);
        }
    }
}

// The book closed while the disk refused its record, opened again while the retry waits: it
// opens at the page the user left (not the disk's older one), and its close does not write the
// older page over it. Once reopened with the disk still full, once with room again before the
// retry's round came.
TEST_F(ReaderMenuTest, ABookReopenedWhileItsRecordWaitsOpensAtTheRefusedPage) {
    for (const bool roomBeforeReopen : {false, true}) {
        SCOPED_TRACE(roomBeforeReopen ? "room again before the reopen" : "reopened with the disk full");
        const std::string book = docs(roomBeforeReopen ? "reopen2.cbz" : "reopen1.cbz");
        kvtest::writePageBook(book, kvtest::plainPages(6, 600, 900));
        BookViewController* reader = open(book, 1);
        ASSERT_TRUE(reader);
        RefusedWrites refused;
        std::atomic<bool>& refusing = refused.refusing;
        tap(nextZone());
        tap(nextZone());
        const int page = reader->currentPage();
        ASSERT_EQ(page, 3);
        reader->closeSelfView();
        host->advance(1.0);
        EXPECT_TRUE(waitFor([] { return FileProperty::pendingWrites() == 0; }));
        host->runUntilIdle();
        ui::AlertView::dismissAll();
        if (roomBeforeReopen) refusing = false;
        reader = open(book);
        ASSERT_TRUE(reader);
        EXPECT_EQ(reader->currentPage(), page) << "reopened at the disk's older page";
        refusing = false;
        host->advance(SaveFailures::kRetryDelay + 1.0);
        EXPECT_TRUE(waitFor([] { return FileProperty::pendingWrites() == 0; }));
        host->runUntilIdle();
        reader->closeSelfView();
        host->advance(1.0);
        EXPECT_TRUE(waitFor([] { return FileProperty::pendingWrites() == 0; }));
        host->runUntilIdle();
        EXPECT_EQ(FileProperty(book).lastPage(), page) << "the position left before the reopen is lost";
        fnd::setWriteFailureForTesting(nullptr);
    }
}

// The book closed while the disk refused its record, room again, and the book opened while the
// retry's write is still on the writer (held there until the book is open): it opens at the page
// the user left, not the disk's older one, and that page reaches the disk.
TEST_F(ReaderMenuTest, ABookOpenedWhileItsRecordsRetryIsOnTheWriterOpensAtTheRefusedPage) {
    const std::string book = docs("inflight.cbz");
    kvtest::writePageBook(book, kvtest::plainPages(6, 600, 900));
    BookViewController* reader = open(book, 1);
    ASSERT_TRUE(reader);
    RefusedOrHeldRecordWrites writes;  // also let go when an assertion ends the test early
    tap(nextZone());
    tap(nextZone());
    const int page = reader->currentPage();
    ASSERT_EQ(page, 3);
    ASSERT_NO_FATAL_FAILURE(closeWithItsRecordRefused(reader, book));

    writes.refusing = false;
    writes.holdNext();  // the retry's write, the first after the room came
    host->advance(SaveFailures::kRetryDelay + 1.0);
    ASSERT_TRUE(waitFor([&] { return writes.holding.load(); })) << "no retry came";
    reader = open(book);
    writes.release = true;
    ASSERT_TRUE(reader);
    EXPECT_FALSE(writes.heldTooLong) << "opening the book waited for the held write";
    EXPECT_EQ(reader->currentPage(), page) << "opened at the disk's older page";
    reader->closeSelfView();
    host->advance(1.0);
    EXPECT_TRUE(waitFor([] { return FileProperty::pendingWrites() == 0; }));
    host->runUntilIdle();
    EXPECT_EQ(kvtest::recordFieldOnDisk(book, "lastPage"), page);
}

// Closed with the disk refusing its record, room again, and opened while the retry's write is
// held on the writer, a page turned then (its save goes behind the held write), and closed again
// refused: round after round, each opening starts at the page left and each turn reaches the disk,
// never the older page the held write carries.
TEST_F(ReaderMenuTest, ABookReopenedAgainAndAgainWhileItsRetryIsHeldKeepsEachTurn) {
    const std::string book = docs("again.cbz");
    kvtest::writePageBook(book, kvtest::plainPages(12, 600, 900));
    BookViewController* reader = open(book, 1);
    ASSERT_TRUE(reader);
    RefusedOrHeldRecordWrites writes;  // also let go when an assertion ends the test early
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        writes.refusing = true;
        tap(nextZone());
        const int page = reader->currentPage();
        ASSERT_NO_FATAL_FAILURE(closeWithItsRecordRefused(reader, book));

        writes.refusing = false;
        writes.holdNext();  // the retry's write, the first after the room came
        host->advance(SaveFailures::kRetryDelay + 1.0);
        ASSERT_TRUE(waitFor([&] { return writes.holding.load(); })) << "no retry came";
        reader = open(book);
        ASSERT_TRUE(reader);
        EXPECT_EQ(reader->currentPage(), page) << "opened at the disk's older page";
        tap(nextZone());
        const int turned = reader->currentPage();
        host->advance(kSaveDelay + 0.5);
        writes.release = true;
        EXPECT_TRUE(waitFor([] { return FileProperty::pendingWrites() == 0; }));
        host->runUntilIdle();
        EXPECT_FALSE(writes.heldTooLong);
        EXPECT_EQ(kvtest::recordFieldOnDisk(book, "lastPage"), turned) << "the held retry's older page landed last";
        EXPECT_EQ(FileProperty(book).lastPage(), turned);
    }
    reader->closeSelfView();
    host->advance(1.0);
    EXPECT_TRUE(waitFor([] { return FileProperty::pendingWrites() == 0; }));
    host->runUntilIdle();
}

// Strokes refused, the page turned away (its note let go), the disk has room again, and the page
// turned back before the retry's next round: the page shows the refused strokes, and its next
// stroke writes them with it.
TEST_F(ReaderMenuTest, APageShownAgainWhileItsNoteWaitsShowsTheRefusedStrokes) {
    const std::string book = docs("notes.cbz");
    kvtest::writePageBook(book, kvtest::plainPages(6, 600, 900));
    BookViewController* reader = openInNoteMode(book);
    ASSERT_TRUE(reader);
    RefusedWrites refused;
    std::atomic<bool>& refusing = refused.refusing;
    for (int i = 0; i < 3; ++i) drawStroke(*host, screen(), i);
    host->advance(kSaveDelay + 0.1);
    EXPECT_TRUE(waitFor([] { return FileProperty::pendingWrites() == 0; }));
    for (int i = 0; i < 3; ++i) {
        reader->noteMenuOnNext();
        host->advance(0.5);
        settle();
    }
    EXPECT_TRUE(waitFor([] { return FileProperty::pendingWrites() == 0; }));
    ui::AlertView::dismissAll();
    // Past the first round (still refused), then room: the next round is five seconds on.
    host->advance(3.0);
    EXPECT_TRUE(waitFor([] { return FileProperty::pendingWrites() == 0; }));
    host->runUntilIdle();
    refusing = false;
    for (int i = 0; i < 3; ++i) {
        reader->noteMenuOnPrev();
        host->advance(0.5);
        settle();
    }
    settle();
    ASSERT_EQ(reader->currentPage(), 1) << "turned back to another page";
    ASSERT_TRUE(reader->pageTray(0)->noteData());
    EXPECT_EQ(int(reader->pageTray(0)->noteData()->drawables().size()), 3) << "the page shows the disk's older note";
    drawStroke(*host, screen(), 3);
    host->advance(SaveFailures::kRetryDelay + 1.0);
    host->runUntilIdle();
    press(reader->noteMenu()->buttonCancel());
    EXPECT_EQ(strokesOnDisk(book, 1), 4) << "the refused strokes are lost";
    fnd::setWriteFailureForTesting(nullptr);
}

// Strokes refused, the book closed, then deleted as the shelf deletes it (its notes with it) or
// renamed (its notes moved along), and the disk has room again: the note's retry writes nothing,
// under the old name or in a new book put there. (The app does not follow a rename with a
// waiting retry: the renamed book's refused strokes are dropped.)
TEST_F(ReaderMenuTest, RefusedStrokesGoOnlyToTheBookTheyWereDrawnIn) {
    for (const bool renamed : {false, true}) {
        SCOPED_TRACE(renamed ? "renamed" : "deleted, a new book at its name");
        const std::string book = docs(renamed ? "before.cbz" : "deleted.cbz"), moved = docs("after.cbz");
        kvtest::writePageBook(book, kvtest::plainPages(4, 600, 900));
        BookViewController* reader = openInNoteMode(book);
        ASSERT_TRUE(reader);
        RefusedWrites refused;
        std::atomic<bool>& refusing = refused.refusing;
        for (int i = 0; i < 3; ++i) drawStroke(*host, screen(), i);
        host->advance(kSaveDelay + 0.1);
        EXPECT_TRUE(waitFor([] { return FileProperty::pendingWrites() == 0; }));
        reader->closeSelfView();
        host->advance(1.0);
        EXPECT_TRUE(waitFor([] { return FileProperty::pendingWrites() == 0; }));
        host->runUntilIdle();
        ui::AlertView::dismissAll();
        if (renamed) ASSERT_TRUE(FileUtil::renameFileAndDirectoryWithCache(book, moved));
        else ASSERT_TRUE(FileUtil::removeFileAndDirectoryWithCache(book, nullptr));
        refusing = false;
        for (int i = 0; i < 2; ++i) {
            host->advance(SaveFailures::kRetryDelay + 1.0);
            EXPECT_TRUE(waitFor([] { return FileProperty::pendingWrites() == 0; }));
            host->runUntilIdle();
        }
        EXPECT_EQ(strokesOnDisk(book, 1), -1) << "the strokes were written under the book's old name";
        if (!renamed) {
            kvtest::writePageBook(book, kvtest::plainPages(4, 600, 900));
            reader = open(book, 1);
            ASSERT_TRUE(reader);
            const auto note = reader->pageTray(0)->noteData();
            EXPECT_TRUE(!note || note->drawables().empty()) << "a new book shows the deleted book's strokes";
            reader->closeSelfView();
            host->advance(1.0);
            EXPECT_TRUE(waitFor([] { return FileProperty::pendingWrites() == 0; }));
            host->runUntilIdle();
        }
    }
}

// A translucent pen (the highlighters of the palette) draws on a white page in the colour its
// swatch shows as the chosen one in the pen's picker.
TEST_F(ReaderMenuTest, ThePenDrawsInTheColourItsSwatchShows) {
    const std::string book = docs("white.pdf");
    {
        kvtest::TextPdf pdf;
        for (int i = 0; i < 3; ++i) pdf.page("1 1 1 rg 0 0 612 792 re f", "");
        kvtest::writeFile(book, pdf.build());
    }
    BookViewController* reader = open(book, 1);
    ASSERT_TRUE(reader);
    tap(menuZone());
    press(reader->menuController()->buttonPen);
    ASSERT_TRUE(reader->noteMode());
    auto centre = [&](const ui::View& v) { return v.convertPointTo(Point(v.bounds().midX(), v.bounds().midY()), nullptr); };
    NoteMenu& bar = *reader->noteMenu();
    NoteConfig::sharedConfig().setCurrentToolType(0);
    tap(centre(*bar.penButton(0)));  // the chosen pen again: its picker
    ASSERT_TRUE(bar.isPickerVisible());
    auto picker = bar.penSettings(0);
    ASSERT_TRUE(picker);
    tap(centre(*picker->colorButtons()[6]));
    const auto swatch = uitest::unpack(readertest::Frame(*host).at(centre(*picker->colorButtons()[6])));
    bar.dismissPopovers();
    host->advance(0.5);
    const gfx::Size s = screen();
    const int finger = host->touchDown(Point(s.width * 0.3, s.height * 0.5));
    for (int i = 1; i <= 10; ++i) {
        host->touchMove(finger, Point(s.width * (0.3 + 0.04 * i), s.height * 0.5));
        host->advance(0.02);
    }
    host->touchUp(finger);
    host->advance(1.0);
    host->runUntilIdle();
    const auto stroke = uitest::unpack(readertest::Frame(*host).at(Point(s.width * 0.5, s.height * 0.5)));
    EXPECT_NEAR(stroke.r, swatch.r, 12);
    EXPECT_NEAR(stroke.g, swatch.g, 12);
    EXPECT_NEAR(stroke.b, swatch.b, 12);
}

// Each pen's button in the note bar shows the pen's look on a white page, whether it is the
// chosen pen (under the bar's cursor) or not: the middle of its dot has the colour of the
// stroke the pen draws. Two highlighters and one opaque ink, on a tablet's three pens.
TEST_F(ReaderMenuTest, EachPenButtonShowsTheColourItsPenDraws) {
    switchDevice(host::DeviceKind::Tablet, 1);
    const std::string book = docs("white.pdf");
    {
        kvtest::TextPdf pdf;
        for (int i = 0; i < 3; ++i) pdf.page("1 1 1 rg 0 0 612 792 re f", "");
        kvtest::writeFile(book, pdf.build());
    }
    NoteConfig& config = NoteConfig::sharedConfig();
    const int palette[] = {5, 0, 8};
    for (int pen = 0; pen < 3; ++pen) {
        config.setPenColor(pen, config.getPalettePenColor(palette[pen]));
        config.setPenSize(pen, 20);
    }
    config.setCurrentToolType(0);
    BookViewController* reader = open(book, 1);
    ASSERT_TRUE(reader);
    tap(menuZone());
    press(reader->menuController()->buttonPen);
    ASSERT_TRUE(reader->noteMode());
    NoteMenu& bar = *reader->noteMenu();
    auto centre = [&](const ui::View& v) { return v.convertPointTo(Point(v.bounds().midX(), v.bounds().midY()), nullptr); };
    auto expectSame = [](const uitest::RGBA& swatch, const uitest::RGBA& stroke, const char* what) {
        EXPECT_NEAR(swatch.r, stroke.r, 6) << what;
        EXPECT_NEAR(swatch.g, stroke.g, 6) << what;
        EXPECT_NEAR(swatch.b, stroke.b, 6) << what;
    };

    const gfx::Size s = screen();
    for (int pen : {1, 2, 0}) {  // each one not chosen before its tap
        SCOPED_TRACE(pen);
        const Point dot = centre(*bar.penButton(pen));
        const auto idle = uitest::unpack(readertest::Frame(*host).at(dot));
        host->tap(dot);
        host->advance(0.5);
        ASSERT_EQ(config.getCurrentToolType(), pen);
        ASSERT_FALSE(bar.isPickerVisible());
        const auto chosen = uitest::unpack(readertest::Frame(*host).at(dot));

        const double y = s.height * (0.3 + 0.1 * pen);
        const int finger = host->touchDown(Point(s.width * 0.3, y));
        for (int i = 1; i <= 10; ++i) {
            host->touchMove(finger, Point(s.width * (0.3 + 0.04 * i), y));
            host->advance(0.02);
        }
        host->touchUp(finger);
        host->advance(1.0);
        host->runUntilIdle();
        const auto stroke = uitest::unpack(readertest::Frame(*host).at(Point(s.width * 0.5, y)));
        expectSame(idle, stroke, "not chosen");
        expectSame(chosen, stroke, "chosen");
    }
    if (const char* dir = std::getenv("KV_SNAPSHOT_DIR")) host->writeSnapshot(std::string(dir) + "/note-bar-pens.png");
}

// With drawing switched off the folded note bar stays over the page. The menu's toolbar, which
// lets the page show through, lies over the bar: the bar's buttons must not show through it, and
// the bar is back once the menu closes. Phone and tablet.
TEST_F(ReaderMenuTest, TheFoldedNoteBarDoesNotShowThroughTheMenu) {
    const std::string book = docs("fold.pdf");
    {
        kvtest::TextPdf pdf;
        for (int i = 0; i < 3; ++i) pdf.page("1 1 1 rg 0 0 612 792 re f", "");
        kvtest::writeFile(book, pdf.build());
    }
    for (const PhoneOrTablet& d : kPhoneAndTablet) {
        SCOPED_TRACE(d.name);
        switchDevice(d.kind, d.scale);
        BookViewController* reader = open(book, 1);
        ASSERT_TRUE(reader);
        NoteMenu& bar = *reader->noteMenu();
        auto centre = [&](const ui::View& v) { return v.convertPointTo(Point(v.bounds().midX(), v.bounds().midY()), nullptr); };

        tap(menuZone());
        ASSERT_TRUE(reader->isMenuOpen());
        const readertest::Frame plain(*host);  // the toolbar over the page alone
        // (and over the page HUD, which the bar moves away)
        const Rect hud = reader->pageHUD()->convertRectTo(reader->pageHUD()->bounds(), nullptr);
        press(reader->menuController()->buttonPen);
        ASSERT_TRUE(reader->noteMode());
        tap(centre(*bar.buttonDisable()));
        ASSERT_FALSE(reader->noteMode());
        ASSERT_TRUE(reader->isShowingNoteMenu()) << "drawing off keeps the folded bar";
        std::vector<Point> icons;
        for (const auto& button : bar.buttons()) icons.push_back(centre(*button));
        ASSERT_FALSE(icons.empty());
        const readertest::Frame folded(*host);
        EXPECT_NE(folded.at(icons.back()), plain.at(icons.back())) << "the bar shows over the page";

        tap(menuZone());
        ASSERT_TRUE(reader->isMenuOpen());
        const readertest::Frame over(*host);
        for (const Point& p : icons) {
            if (hud.contains(p)) continue;
            const auto want = uitest::unpack(plain.at(p)), got = uitest::unpack(over.at(p));
            EXPECT_NEAR(got.r, want.r, 6) << p.x << "," << p.y;
            EXPECT_NEAR(got.g, want.g, 6) << p.x << "," << p.y;
            EXPECT_NEAR(got.b, want.b, 6) << p.x << "," << p.y;
        }

        press(reader->menuController()->buttonCloseMenu);
        ASSERT_FALSE(reader->isMenuOpen());
        EXPECT_TRUE(reader->isShowingNoteMenu());
        EXPECT_EQ(readertest::Frame(*host).at(icons.back()), folded.at(icons.back())) << "the bar is back";
        reader->closeSelfView();
        host->advance(1.0);
        host->runUntilIdle();
    }
}

// The page HUD flashed by a page turn sits where the menu's toolbar comes, and that toolbar lets
// the page show through: the menu opened while the HUD is up takes it away. Phone and tablet.
TEST_F(ReaderMenuTest, ThePageHUDDoesNotShowThroughTheMenu) {
    const std::string book = docs("hud.pdf");
    {
        // Wide pages: the HUD's corner of the screen shows only the background, whatever
        // sharper picture of the page comes in meanwhile.
        kvtest::TextPdf pdf;
        for (int i = 0; i < 4; ++i) pdf.page("1 1 1 rg 0 0 612 300 re f", "", "", "", "[0 0 612 300]");
        kvtest::writeFile(book, pdf.build());
    }
    for (const PhoneOrTablet& d : kPhoneAndTablet) {
        SCOPED_TRACE(d.name);
        switchDevice(d.kind, d.scale);
        BookViewController* reader = open(book, 0);
        ASSERT_TRUE(reader);
        host->tap(nextZone());
        host->advance(0.6);
        host->runUntilIdle();
        ASSERT_EQ(reader->currentPage(), 1);
        ASSERT_TRUE(reader->pageHUD()->isShowing());
        const Rect hud = reader->pageHUD()->convertRectTo(reader->pageHUD()->bounds(), nullptr);

        host->tap(menuZone());
        host->advance(0.4);
        host->runUntilIdle();
        ASSERT_TRUE(reader->isMenuOpen());
        const readertest::Frame opened(*host);
        host->advance(5.0);  // the HUD's own time is over
        host->runUntilIdle();
        const readertest::Frame later(*host);
        int differing = 0;
        for (double y = hud.minY() + 1; y < hud.maxY(); y += 2)
            for (double x = hud.minX() + 1; x < hud.maxX(); x += 2)
                if (opened.at(Point(x, y)) != later.at(Point(x, y))) ++differing;
        EXPECT_EQ(differing, 0) << "the HUD shows under the menu's toolbar";
        press(reader->menuController()->buttonCloseMenu);
        ASSERT_FALSE(reader->isMenuOpen());
        reader->closeSelfView();
        host->advance(1.0);
        host->runUntilIdle();
    }
}

TEST_F(ReaderMenuTest, PagesWithNotesOrBookmarksAreFoundInOrder) {
    const std::string book = docs("long.cbz");
    kvtest::writePageBook(book, kvtest::plainPages(25));
    std::filesystem::create_directories(std::filesystem::path(*getNoteFilePath(book, 5)).parent_path());
    for (int page : {5, 20}) {
        NoteData note(gfx::Size(60, 90));
        note.addDrawable(NotePathObject::notePathObject(NotePath({Point(5, 5), Point(40, 60)}, 4), gfx::Color(1, 0, 0, 1),
                                                        gfx::BlendMode::Copy));
        ASSERT_TRUE(note.save(*getNoteFilePath(book, page), true));
    }
    Preferences::setBool("auto_fill_bookmark_name", true);
    BookViewController* reader = open(book, 10);
    ASSERT_TRUE(reader);

    // The bookmark of the current page, as the bookmark screens ask for it.
    auto node = reader->bookmarksBookmarkNode();
    ASSERT_TRUE(node);
    EXPECT_EQ(node->name().value_or(""), "long - P.11");
    EXPECT_EQ(node->path().value_or(""), "/long.cbz");
    EXPECT_EQ(node->page(), 10);
    BookmarksData& data = BookmarksData::getDefaultBookmarksData();
    auto bookNode = data.addBookmark(BookmarkNode::initBook("long", "/long.cbz"), nullptr);
    data.addBookmark(node, bookNode);
    Preferences::setBool("auto_fill_bookmark_name", false);
    EXPECT_EQ(reader->bookmarksBookmarkNode()->name().value_or("").find(" - P."), std::string::npos);

    struct Case {
        int from, next, prev;
    } cases[] = {{2, 5, BookViewController::kNotFound}, {5, 10, BookViewController::kNotFound},
                 {10, 20, 5}, {20, BookViewController::kNotFound, 10}, {24, BookViewController::kNotFound, 20}};
    for (const Case& c : cases) {
        EXPECT_EQ(reader->getNextNotePage(c.from), c.next) << c.from;
        EXPECT_EQ(reader->getPrevNotePage(c.from), c.prev) << c.from;
    }
    EXPECT_EQ(reader->getBookmarkNodeAtPage(10), node);
    EXPECT_EQ(reader->pageBookmarkName(10).value_or("?"), "long - P.11");

    reader->setPage(2);
    settle();
    reader->noteMenuOnNextNote();
    settle();
    EXPECT_EQ(reader->currentPage(), 5);
    reader->noteMenuOnNextNote();
    settle();
    EXPECT_EQ(reader->currentPage(), 10);
    reader->noteMenuOnNextNote();
    settle();
    EXPECT_EQ(reader->currentPage(), 20);
    reader->noteMenuOnNextNote();  // nothing after: a notice, the page stays
    settle();
    EXPECT_EQ(reader->currentPage(), 20);
    reader->noteMenuOnPrevNote();
    settle();
    EXPECT_EQ(reader->currentPage(), 10);

    // Right to left with the zones adapted, the note menu's "next" goes back in page index.
    Preferences::setBool("adapt_tap_zones_to_direction", true);
    reader->setOriginPageDirection(1);
    ASSERT_TRUE(reader->isReverseTurningPagesDirection());
    EXPECT_EQ(reader->getPrevNotePage(10), 5);
    reader->noteMenuOnNextNote();
    settle();
    EXPECT_EQ(reader->currentPage(), 5);
}

TEST(ReaderSearchMarkers, RunsAndFrames) {
    auto hit = [](std::vector<PDFTextProperty> boxes) {
        PDFSearchResult r;
        r.rects = std::move(boxes);
        return r;
    };
    // One line: one run across the characters, as high as the tallest.
    auto line = BookViewController::searchMarkerRuns(
        hit({{Point(100, 700), gfx::Size(10, 12), false}, {Point(110, 700), gfx::Size(10, 14), false}}));
    ASSERT_EQ(line.size(), 1u);
    EXPECT_EQ(line[0], Rect(100, 700, 20, 14));
    // Wrapped to the next line: two runs.
    auto wrapped = BookViewController::searchMarkerRuns(hit({{Point(500, 700), gfx::Size(10, 12), false},
                                                             {Point(510, 700), gfx::Size(10, 12), false},
                                                             {Point(72, 686), gfx::Size(10, 12), false}}));
    ASSERT_EQ(wrapped.size(), 2u);
    EXPECT_EQ(wrapped[1], Rect(72, 686, 10, 12));
    // Vertical text runs downward (y decreasing in page space).
    auto column = BookViewController::searchMarkerRuns(
        hit({{Point(300, 600), gfx::Size(12, 12), true}, {Point(300, 588), gfx::Size(14, 12), true}}));
    ASSERT_EQ(column.size(), 1u);
    EXPECT_EQ(column[0], Rect(300, 588, 14, 24));
    // Page space to the page image: flipped, scaled, grown a tenth each way.
    const Rect f = BookViewController::searchMarkerFrame(Rect(100, 692, 50, 20), Rect(0, 0, 612, 792),
                                                         gfx::Size(306, 396));
    EXPECT_DOUBLE_EQ(f.origin.x, 50 - 2.5);
    EXPECT_DOUBLE_EQ(f.origin.y, 40 - 1);
    EXPECT_DOUBLE_EQ(f.size.width, 30);
    EXPECT_DOUBLE_EQ(f.size.height, 13);
}

TEST_F(ReaderMenuTest, ASearchHitIsMarkedOnItsPage) {
    const std::string book = docs("paper.pdf");
    writeColourPdf(book, 8);
    BookViewController* reader = open(book, 0);
    ASSERT_TRUE(reader);

    auto hitOn = [](int page, std::vector<PDFTextProperty> boxes) {
        PDFSearchResult r;
        r.page = page;
        r.rects = std::move(boxes);
        r.cropBox = Rect(0, 0, 612, 792);
        return r;
    };
    SearchResults results = {
        {hitOn(1, {{Point(100, 600), gfx::Size(40, 40), false}})},
        {hitOn(5, {{Point(100, 600), gfx::Size(60, 40), false}, {Point(160, 600), gfx::Size(60, 40), false}}),
         hitOn(5, {{Point(300, 300), gfx::Size(80, 60), false}, {Point(50, 240), gfx::Size(80, 60), false}})},
        {hitOn(6, {{Point(100, 600), gfx::Size(60, 40), false}})},
    };
    auto panel = std::make_shared<SearchViewController>(reader);
    reader->searchViewSelectedIndex(*panel, 1, results);
    settle();
    EXPECT_EQ(reader->currentPage(), 5);
    PageTrayView& slot = *reader->pageTray(0);
    ASSERT_EQ(slot.page(), 5);
    EXPECT_EQ(slot.searchLayer()->shapes().size(), 3u) << "one run, then a hit wrapped over two lines";

    // The first marker is drawn yellowish over the page's own colour.
    const Rect content = slot.contentView()->bounds();
    const Rect marker = BookViewController::searchMarkerFrame(Rect(100, 600, 120, 40), Rect(0, 0, 612, 792),
                                                              content.size);
    readertest::Frame frame(*host);
    const Point inside = slot.contentView()->convertPointTo(
        Point(marker.origin.x + marker.size.width / 2, marker.origin.y + marker.size.height / 2), window.get());
    const Point outside = slot.contentView()->convertPointTo(Point(content.size.width / 2, content.size.height * 0.9),
                                                             window.get());
    const auto in = uitest::unpack(frame.at(inside)), out = uitest::unpack(frame.at(outside));
    EXPECT_EQ(kvtest::pageOfColour(frame.at(outside)), 5);
    EXPECT_GT(std::abs(int(in.r) - int(out.r)) + std::abs(int(in.g) - int(out.g)) + std::abs(int(in.b) - int(out.b)),
              30)
        << "the marker tints the page";

    // A turn clears the marks.
    reader->setPage(6);
    settle();
    reader->setPage(5);
    settle();
    EXPECT_TRUE(reader->pageTray(0)->searchLayer()->shapes().empty());
}

TEST_F(ReaderMenuTest, TheOpenMenuFollowsARotation) {
    const std::string book = docs("turn.cbz");
    kvtest::writePageBook(book, kvtest::plainPages(10));
    BookViewController* reader = open(book, 4);
    ASSERT_TRUE(reader);
    reader->setOriginLandscapePageStyle(2);
    tap(menuZone());
    BookViewMenuController& menu = *reader->menuController();
    ASSERT_TRUE(menu.isOpening());
    EXPECT_EQ(menu.pageNavigator()->numPagesShowing(), 1);

    host->rotate(ui::DeviceOrientation::LandscapeLeft);
    host->advance(1.0);
    settle();
    ASSERT_FALSE(reader->isOrientationPortrait());
    EXPECT_TRUE(menu.isOpening());
    EXPECT_EQ(menu.pageNavigator()->numPagesShowing(), 2) << "double pages in landscape";
    EXPECT_TRUE(menu.pageNavigator()->itemForPage(4)->highlighted());
    EXPECT_TRUE(menu.pageNavigator()->itemForPage(5)->highlighted());
    EXPECT_DOUBLE_EQ(menu.viewMenuBase->frame().maxY(), menu.view()->bounds().size.height - 32)
        << "on the phone's lower landscape toolbar";
}

// Turning the tablet again and again under the open menu: the navigator's end labels stay at
// the ends of the slider row as it widens and narrows, beside the slider and never over it, for
// either reading direction.
TEST_F(ReaderMenuTest, TheNavigatorEndLabelsFollowTheSliderOnEveryTurn) {
    switchDevice(host::DeviceKind::Tablet, 1);
    const std::string book = docs("long.cbz");
    kvtest::writePageBook(book, kvtest::plainPages(120, 40, 60));
    const ui::DeviceOrientation turns[] = {ui::DeviceOrientation::LandscapeLeft, ui::DeviceOrientation::Portrait,
                                           ui::DeviceOrientation::LandscapeRight, ui::DeviceOrientation::Portrait,
                                           ui::DeviceOrientation::LandscapeLeft};
    for (int direction : {0, 1}) {
        SCOPED_TRACE(direction);
        BookViewController* reader = open(book, 60);
        ASSERT_TRUE(reader);
        reader->setOriginPageDirection(direction);
        settle();
        tap(menuZone());
        ASSERT_TRUE(reader->isMenuOpen());
        BookViewMenuController& menu = *reader->menuController();
        // In the menu's own (turned) coordinates, across the screen as the user sees it.
        auto place = [&](const ui::View& v) { return v.convertRectTo(v.bounds(), menu.view().get()); };
        for (ui::DeviceOrientation turn : turns) {
            SCOPED_TRACE(int(turn));
            host->rotate(turn);
            host->advance(1.0);
            settle();
            ASSERT_TRUE(reader->isMenuOpen());
            ASSERT_EQ(reader->isOrientationPortrait(), turn == ui::DeviceOrientation::Portrait);
            EXPECT_DOUBLE_EQ(menu.view()->bounds().size.width, turn == ui::DeviceOrientation::Portrait ? 768 : 1024);
            const Rect row = place(*menu.sliderBackground);
            const Rect base = place(*menu.viewSliderBase), slider = place(*menu.slider);
            // Page 1 at the left end when reading left to right, at the right end otherwise.
            const Rect left = place(direction == 0 ? *menu.coverPageLabel : *menu.backcoverPageLabel);
            const Rect right = place(direction == 0 ? *menu.backcoverPageLabel : *menu.coverPageLabel);
            EXPECT_NEAR(left.minX(), row.minX(), 0.5) << "a label at the row's left end";
            EXPECT_NEAR(left.maxX(), base.minX(), 0.5) << "and the slider just after it";
            EXPECT_NEAR(right.minX(), base.maxX(), 0.5) << "a label just after the slider";
            EXPECT_NEAR(right.maxX(), row.maxX(), 0.5) << "at the row's right end";
            EXPECT_LE(left.maxX(), slider.minX());
            EXPECT_GE(right.minX(), slider.maxX());
            EXPECT_NEAR(slider.midX(), row.midX(), 20) << "the slider spans the row";
        }
        if (const char* dir = std::getenv("KV_SNAPSHOT_DIR"))
            host->writeSnapshot(std::string(dir) + "/menu-turned-" + std::to_string(direction) + ".png");
        reader->closeSelfView();
        host->advance(1.0);
        host->runUntilIdle();
        readertest::drainPageLoads();
        host->rotate(ui::DeviceOrientation::Portrait);
        host->advance(1.0);
    }
}

// A book of tall and wide pages: in the menu's strip of thumbnails every page number sits on one
// line and every thumbnail stands on one bottom edge, on a phone and on a tablet.
TEST_F(ReaderMenuTest, ThumbnailsOfTallAndWidePagesStandInOneRow) {
    const std::string book = docs("mixed.cbz");
    // Tall, wide, A-series tall, square and very wide pages in turn.
    const kvtest::BookPage shapes[] = {{60, 90}, {90, 60}, {62, 88}, {70, 70}, {120, 40}};
    std::vector<kvtest::BookPage> pages;
    for (int i = 0; i < 12; ++i) pages.push_back(shapes[i % 5]);
    kvtest::writePageBook(book, pages);
    for (const PhoneOrTablet& d : kPhoneAndTablet) {
        SCOPED_TRACE(d.name);
        switchDevice(d.kind, d.scale);
        BookViewController* reader = open(book, 2);
        ASSERT_TRUE(reader);
        tap(menuZone());
        ASSERT_TRUE(reader->isMenuOpen());
        PageNavigator& navigator = *reader->menuController()->pageNavigator();
        ASSERT_GE(navigator.items().size(), 4u);
        ASSERT_TRUE(waitFor([&] {
            for (const auto& item : navigator.items())
                if (!item->imageView()->image() || item->imageView()->loading()) return false;
            return true;
        }));
        host->advance(0.5);
        host->runUntilIdle();
        if (const char* dir = std::getenv("KV_SNAPSHOT_DIR"))
            host->writeSnapshot(std::string(dir) + "/strip-mixed-" + d.name + ".png");

        const ui::View& strip = *navigator.pageContainer();
        auto place = [&](const ui::View& v) { return v.convertRectTo(v.bounds(), &strip); };
        const PageNavigatorItem& first = *navigator.items().front();
        const double labelY = place(*first.label()).minY(), bottom = place(*first.imageView()).maxY();
        for (const auto& item : navigator.items()) {
            SCOPED_TRACE(item->page());
            EXPECT_DOUBLE_EQ(place(*item->label()).minY(), labelY) << "numbers on one line";
            EXPECT_DOUBLE_EQ(place(*item->imageView()).maxY(), bottom) << "thumbnails on one bottom edge";
            EXPECT_LE(place(*item->imageView()).maxY(), place(*item->label()).minY()) << "the number under it";
        }
        reader->closeSelfView();
        host->advance(1.0);
        host->runUntilIdle();
        readertest::drainPageLoads();
    }
}

TEST_F(ReaderMenuTest, OnATabletTheToolsOpenPopoversOverTheReadingScreen) {
    switchDevice(host::DeviceKind::Tablet, 1);
    const std::string book = docs("wide.cbz");
    kvtest::writePageBook(book, kvtest::plainPages(8));
    BookViewController* reader = open(book, 1);
    ASSERT_TRUE(reader);
    tap(menuZone());
    BookViewMenuController& menu = *reader->menuController();
    ASSERT_TRUE(menu.isOpening());
    EXPECT_EQ(reader->toolbarItems().size(), 8u);

    Preferences::setInteger("list_type_of_bookmarks", 0);
    press(menu.buttonBookmarks);
    ui::PopoverController* popover = menu.popover(BookViewMenuController::kPopoverBookmarks);
    ASSERT_TRUE(popover);
    EXPECT_TRUE(popover->isPopoverVisible());
    auto* navigation = dynamic_cast<ui::NavigationController*>(popover->contentViewController().get());
    ASSERT_TRUE(navigation);
    auto* toc = dynamic_cast<TOCViewController*>(navigation->topViewController());
    ASSERT_TRUE(toc);
    fnd::Dictionary chapter;
    chapter[TOCViewController::kPageNumber] = fnd::Value(std::int64_t(6));
    reader->tocViewControllerOnSelect(*toc, chapter);
    host->advance(1.0);
    settle();
    EXPECT_TRUE(ui::PopoverController::visiblePopovers().empty()) << "the menu closed with its popover";
    EXPECT_FALSE(reader->isMenuOpen());
    EXPECT_EQ(reader->currentPage(), 6);

    // The library: the book's folder in the folder list's popover; a book chosen there opens.
    const std::string other = docs("next.cbz");
    kvtest::writePageBook(other, kvtest::plainPages(3));
    tap(menuZone());
    press(menu.buttonLibrary);
    ASSERT_TRUE(menu.popover(BookViewMenuController::kPopoverLibrary));
    EXPECT_TRUE(menu.popover(BookViewMenuController::kPopoverLibrary)->isPopoverVisible());
}

// Rectangles on the screen equal up to rounding (turned views carry sines and cosines).
::testing::AssertionResult sameRect(const Rect& a, const Rect& b) {
    if (std::abs(a.minX() - b.minX()) < 1e-6 && std::abs(a.minY() - b.minY()) < 1e-6 &&
        std::abs(a.size.width - b.size.width) < 1e-6 && std::abs(a.size.height - b.size.height) < 1e-6)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.minX() << ", " << a.minY() << ", " << a.size.width << ", "
                                         << a.size.height << ") is not (" << b.minX() << ", " << b.minY() << ", "
                                         << b.size.width << ", " << b.size.height << ")";
}

// The reading screen is laid over the whole screen: opening the menu shows the status bar, yet
// the page stays where it was, also when the screen appears again under the open menu, and the
// menu's bar lies just below the status bar.
TEST_F(ReaderMenuTest, ThePageStaysStillWhenTheMenuShowsTheStatusBar) {
    struct Device {
        const char* name;
        host::DeviceKind kind;
        double scale;
        bool landscape;
    };
    const Device devices[] = {
        {"phone portrait", host::DeviceKind::Phone, 2, false},
        {"phone landscape", host::DeviceKind::Phone, 2, true},
        {"tablet portrait", host::DeviceKind::Tablet, 1, false},
        {"tablet landscape", host::DeviceKind::Tablet, 1, true},
    };
    const std::string book = docs("still.cbz");
    kvtest::writePageBook(book, kvtest::plainPages(6));
    for (const Device& d : devices) {
        SCOPED_TRACE(d.name);
        switchDevice(d.kind, d.scale);
        BookViewController* reader = open(book, 2);
        ASSERT_TRUE(reader);
        if (d.landscape) {
            host->rotate(ui::DeviceOrientation::LandscapeLeft);
            host->advance(1.0);
            settle();
        }
        ASSERT_EQ(reader->isOrientationPortrait(), !d.landscape);
        ASSERT_TRUE(ui::Application::shared().isStatusBarHidden());
        auto placeOfPage = [&] {
            const ui::View& page = *reader->pageTray(0)->contentView();
            return page.convertRectTo(page.bounds(), nullptr);
        };
        const Rect closed = placeOfPage();
        EXPECT_FALSE(closed.isEmpty());
        const Rect whole = window->bounds();
        EXPECT_TRUE(sameRect(reader->view()->convertRectTo(reader->view()->bounds(), nullptr), whole))
            << "the reading screen spans the whole screen";

        reader->openCatalogView();
        settle();
        ASSERT_TRUE(reader->isMenuOpen());
        const Rect status = ui::Application::shared().statusBarFrame();
        ASSERT_FALSE(status.isEmpty()) << "the status bar shows with the menu";
        EXPECT_TRUE(sameRect(placeOfPage(), closed)) << "the page moved when the menu opened";
        ui::NavigationController& navigation = *reader->navigationController();
        const ui::NavigationBar& bar = navigation.navigationBar();
        EXPECT_FALSE(bar.convertRectTo(bar.bounds(), nullptr).intersects(status.insetBy(1e-6, 1e-6)))
            << "the menu's bar under the status bar";
        EXPECT_DOUBLE_EQ(bar.frame().minY(), ui::kStatusBarHeight) << "the menu's bar just below the status bar";

        // The screen appears again with the menu open (as when a sheet pushed from the menu
        // goes back).
        reader->viewWillAppear(false);
        settle();
        EXPECT_TRUE(sameRect(placeOfPage(), closed)) << "the page moved when the screen reappeared";
        EXPECT_DOUBLE_EQ(bar.frame().minY(), ui::kStatusBarHeight);

        reader->closeCatalog();
        settle();
        EXPECT_TRUE(sameRect(placeOfPage(), closed)) << "the page moved when the menu closed";
        reader->closeSelfView();
        host->advance(1.0);
        host->runUntilIdle();
        readertest::drainPageLoads();
        if (d.landscape) {
            host->rotate(ui::DeviceOrientation::Portrait);
            host->advance(1.0);
        }
    }
}

// The program may end with the shared browser that the reader opened still made: it ends
// cleanly, the browser and its web view not torn down among the statics at exit, after the web
// engine's own state is gone.
TEST_F(ReaderMenuTest, TheProgramEndsCleanlyWithTheBrowserItOpenedStillMade) {
    std::string why;
    if (!ui::WebView::isEngineAvailable(&why)) GTEST_SKIP() << "no web engine here: " << why;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string book = docs("web.cbz");
    kvtest::writePageBook(book, kvtest::plainPages(3));
    EXPECT_EXIT(
        {
            BookViewController* reader = open(book, 1);
            if (!reader) std::exit(2);
            // Nothing listens there: the page fails, and the browser with its web view stays.
            reader->openBrowser(std::string("https://127.0.0.1:1/"));
            host->advance(1.0);
            settle();
            auto browser = WebBrowserViewController::sharedBrowser();
            const bool made = browser && browser->webView();
            browser.reset();
            // The screen goes as at the end of any test; the browser is left to the exit.
            TearDown();
            std::exit(made ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

// Pen mode on a page with link areas (tinted blue): pinch far in, draw, switch drawing off and
// double-tap out. The page slot shrinks back from the deep zoom at once, and its link layer with
// it; the link areas are back where they were, not stacked in bands down the columns.
TEST_F(ReaderMenuTest, LinkAreasKeepTheirPlacesAfterDrawingOnADeepZoom) {
    const std::string book = docs("links.pdf");
    {
        // Two columns of four link areas each.
        kvtest::TextPdf pdf;
        std::string annots;
        for (int x : {45, 315})
            for (int block = 0; block < 4; ++block) {
                const int top = 754 - block * 170, bottom = top - 164;
                annots += std::to_string(pdf.object("<< /Type /Annot /Subtype /Link /Rect [" + std::to_string(x) + " " +
                                                    std::to_string(bottom) + " " + std::to_string(x + 250) + " " +
                                                    std::to_string(top) + "] /A << /S /URI /URI (http://127.0.0.1/) >> >>")) +
                          " 0 R ";
            }
        pdf.page("0.9 0.9 0.9 rg 0 0 612 792 re f", "", "", "/Annots [" + annots + "]");
        pdf.page("1 1 1 rg 0 0 612 792 re f", "");
        kvtest::writeFile(book, pdf.build());
    }
    struct Device {
        const char* name;
        host::DeviceKind kind;
    };
    for (const Device& d : {Device{"tablet", host::DeviceKind::Tablet}, Device{"phone", host::DeviceKind::Phone}}) {
        SCOPED_TRACE(d.name);
        switchDevice(d.kind, 1);
        BookViewController* reader = open(book, 0);
        ASSERT_TRUE(reader);
        auto areas = [&] {
            std::vector<Rect> out;
            for (const auto& shape : reader->pageTray(0)->linkLayer()->shapes())
                if (auto* link = dynamic_cast<CanvasShapeLink*>(shape.get()))
                    out.push_back(link->view()->convertRectTo(link->view()->bounds(), nullptr));
            return out;
        };
        const std::vector<Rect> before = areas();
        ASSERT_EQ(before.size(), 8u);

        const Point c(screen().width / 2, screen().height / 2);
        tap(c);
        ASSERT_TRUE(reader->isMenuOpen());
        press(reader->menuController()->buttonPen);
        ASSERT_TRUE(reader->noteMode());
        const int a = host->newFinger(), b = host->newFinger();
        using Phase = ui::TouchPhase;
        host->touches({{a, Phase::Began, Point(c.x - 10, c.y - 10)}, {b, Phase::Began, Point(c.x + 10, c.y + 10)}});
        for (double spread = 12; spread <= 96; spread += 3) {
            host->touches({{a, Phase::Moved, Point(c.x - spread, c.y - spread)},
                           {b, Phase::Moved, Point(c.x + spread, c.y + spread)}});
            host->advanceFrames(1);
        }
        host->touches({{a, Phase::Ended, Point(c.x - 96, c.y - 96)}, {b, Phase::Ended, Point(c.x + 96, c.y + 96)}});
        settle();
        ASSERT_TRUE(reader->isZooming());
        ASSERT_GE(reader->scaleLevel(), 3) << "a deep zoom";
        const int finger = host->touchDown(Point(c.x - 100, c.y - 50));
        for (int i = 1; i <= 10; ++i) {
            host->touchMove(finger, Point(c.x - 100 + 20 * i, c.y - 50 + 10 * i));
            host->advance(0.02);
        }
        host->touchUp(finger);
        settle();
        const ui::View& off = *reader->noteMenu()->buttonDisable();
        tap(off.convertPointTo(Point(off.bounds().midX(), off.bounds().midY()), nullptr));
        ASSERT_FALSE(reader->noteMode());
        host->tap(Point(c.x, c.y + 30));
        host->advance(0.1);
        host->tap(Point(c.x, c.y + 30));
        host->advance(1.0);
        settle();
        ASSERT_FALSE(reader->isZooming());

        const std::vector<Rect> after = areas();
        ASSERT_EQ(after.size(), before.size());
        for (size_t i = 0; i < before.size(); ++i) {
            EXPECT_NEAR(after[i].minX(), before[i].minX(), 1) << i;
            EXPECT_NEAR(after[i].minY(), before[i].minY(), 1) << i;
            EXPECT_NEAR(after[i].size.width, before[i].size.width, 1) << i;
            EXPECT_NEAR(after[i].size.height, before[i].size.height, 1) << i;
        }
        reader->closeSelfView();
        host->advance(1.0);
        host->runUntilIdle();
    }
}

}  // namespace
