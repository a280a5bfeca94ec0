// The reading screen: opening books at their saved pages, turning pages by tap zones, saving the
// reading position at close and at resign-active, and the page on screen on phone and tablet.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "core/ContentInfo.h"
#include "core/FileProperty.h"
#include "core/Preferences.h"
#include "engine/AsyncImageView.h"
#include "engine/PageBookSupport.h"
#include "engine/TextPdf.h"
#include "fnd/RunLoop.h"
#include "fnd/Files.h"
#include "fnd/Log.h"
#include "reader/BookViewController.h"
#include "reader/PageTrayView.h"
#include "reader/ReaderTestSupport.h"
#include "support/TestSupport.h"
#include "ui/AlertView.h"
#include "ui/Application.h"
#include "ui/ViewController.h"
#include "ui/Window.h"

namespace {

using gfx::Point;
using gfx::Size;
using korvane::BookViewController;
using korvane::FileProperty;
using korvane::Preferences;
using readertest::waitFor;

using readertest::writeColourPdf;

// savePage writes the page into the book's stored properties before the book is opened, so that
// open() without a page has something to restore. ASSERT_TRUE only returns from this helper, so a
// failed save is reported but the calling test goes on.
void savePage(const std::string& book, int page) {
    FileProperty property(book);
    property.setLastPage(page);
    ASSERT_TRUE(property.save());
}

// Each test gets a plain view controller as the window's root, and readers are presented from it;
// `owner` keeps it alive because the window is given only its raw pointer.
class BookViewControllerTest : public readertest::ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        owner = std::make_shared<ui::ViewController>();
        window->setRootViewController(owner.get());
        host->runUntilIdle();
    }
    void TearDown() override {
        // Any reader a test left open is closed first, then time is advanced and page loads are
        // drained so nothing queued reaches the next test. The root is cleared before `owner` is
        // released, so the window never holds a pointer to a freed controller.
        if (auto* open = BookViewController::existing()) open->closeSelfView();
        host->advance(1.0);
        host->runUntilIdle();
        readertest::drainPageLoads();
        window->setRootViewController(nullptr);
        owner.reset();
        ScreenTest::TearDown();
    }

    // A page of -1 means no page is given and the saved page is used, as the reopen test shows.
    // The result is null when the book was refused, which RefusedBooksPresentNothing checks for
    // every bad path.
    BookViewController* open(const std::string& path, int page = -1) {
        BookViewController::openDocument(owner.get(), path, nullptr, page);
        host->advance(1.0);
        settle();
        return BookViewController::existing();
    }
    // Lets the page image arrive and the screen draw it.
    void settle() {
        host->runUntilIdle();
        // This waits only when a reader exists and has a tray at index 0. The waitFor result is
        // checked, so a page that never finishes loading fails the test instead of being sampled
        // half drawn.
        if (auto* reader = BookViewController::existing(); reader && reader->pageTray(0)) {
            auto content = reader->pageTray(0)->contentView();
            EXPECT_TRUE(waitFor([&] { return !content->loading(); }));
        }
        host->runUntilIdle();
    }
    // The page whose colour fills the middle of the screen.
    int pageOnScreen() {
        // A fresh frame is taken and its centre pixel is mapped back to a page index, because each
        // generated page is filled with its own colour.
        readertest::Frame frame(*host);
        const Size size = window->bounds().size;
        return kvtest::pageOfColour(frame.at(Point(size.width / 2, size.height / 2)));
    }
    void tap(Point p) {
        host->tap(p);
        host->advance(1.0);  // past the wait for a second tap, so taps never pair up
        settle();
    }
    // Both points sit at 70% of the height, at 90% and 10% of the width. On a 300 by 700 screen,
    // right() is (270, 490) and left() is (30, 490), outside the middle band that the zone table
    // gives to close and menu.
    Point right() const { return Point(window->bounds().size.width * 0.9, window->bounds().size.height * 0.7); }
    Point left() const { return Point(window->bounds().size.width * 0.1, window->bounds().size.height * 0.7); }

    std::shared_ptr<ui::ViewController> owner;
};

// tapArea is checked on its own against a 300 by 700 screen. In layout 0 the middle column is
// close near the top and menu lower down, and the bottom sides turn pages. Direction 1 with adapt
// swaps prev and next, and without adapt it leaves them as they are. In layout 2, x 50 gives prev
// at y 279 and next at y 280, so the split on that side falls at 280 of 700.
TEST(BookViewTapZones, AreasByLayoutAndDirection) {
    const Size s(300, 700);
    using A = BookViewController::TapArea;
    struct Case {
        int layout, direction;
        bool adapt;
        Point p;
        A area;
    } cases[] = {
        {0, 0, true, {150, 50}, A::kTapClose},   {0, 0, true, {150, 300}, A::kTapMenu},
        {0, 0, true, {200, 600}, A::kTapNext},   {0, 0, true, {100, 600}, A::kTapPrev},
        {0, 1, true, {200, 600}, A::kTapPrev},   {0, 1, false, {200, 600}, A::kTapNext},
        {1, 0, true, {250, 100}, A::kTapNext},   {1, 0, true, {50, 100}, A::kTapPrev},
        {1, 1, true, {250, 100}, A::kTapPrev},   {1, 1, true, {50, 650}, A::kTapNext},
        {1, 0, true, {150, 100}, A::kTapClose},  {1, 0, true, {150, 600}, A::kTapMenu},
        // The last layout has the turns by height on both sides, never mirrored.
        {2, 1, true, {250, 100}, A::kTapPrev},   {2, 1, true, {50, 600}, A::kTapNext},
        {2, 0, true, {50, 279}, A::kTapPrev},    {2, 0, true, {50, 280}, A::kTapNext},
    };
    // The streamed text names each failing case, because the loop goes on and reports every
    // mismatch.
    for (const Case& c : cases)
        EXPECT_EQ(BookViewController::tapArea(c.layout, c.direction, c.adapt, c.p, s), c.area)
            << "layout " << c.layout << " direction " << c.direction << " at " << c.p.x << "," << c.p.y;
}

// Both book kinds go through the same path with zone layout 1 and adapted zones. Traced: saved
// page 2, right goes to 3, right again stays on 3 and shows the last-page menu, and left twice
// goes to 1. After the switch to right to left, left goes to 2, right twice goes to 0, and right
// again stays on 0 with the first-page menu. Closing then stores page 0 and direction 1.
TEST_F(BookViewControllerTest, OpensEachKindAtItsSavedPageAndTurnsByTapZones) {
    const std::string cbz = docs("comic.cbz"), pdf = docs("paper.pdf");
    kvtest::writePageBook(cbz, kvtest::plainPages(4, 60, 90));
    writeColourPdf(pdf, 4);
    Preferences::setInteger("tap_zones", 1);
    Preferences::setBool("adapt_tap_zones_to_direction", true);
    for (const std::string& book : {cbz, pdf}) {
        SCOPED_TRACE(book);
        savePage(book, 2);
        BookViewController* reader = open(book);
        ASSERT_NE(reader, nullptr);
        EXPECT_TRUE(reader->isOpened());
        EXPECT_EQ(reader->currentPage(), 2);
        EXPECT_EQ(pageOnScreen(), 2);

        tap(right());
        EXPECT_EQ(pageOnScreen(), 3);
        tap(right());  // the last page stays, and offers what to do next
        EXPECT_EQ(reader->currentPage(), 3);
        EXPECT_TRUE(reader->lastPageMenu());
        reader->closePopupMenus();
        host->advance(1.0);
        tap(left());
        tap(left());
        EXPECT_EQ(pageOnScreen(), 1);

        // Right to left: the zones swap.
        reader->setOriginPageDirection(1);
        tap(left());
        EXPECT_EQ(pageOnScreen(), 2);
        tap(right());
        tap(right());
        EXPECT_EQ(pageOnScreen(), 0);
        tap(right());  // the first page stays
        EXPECT_EQ(reader->currentPage(), 0);
        EXPECT_TRUE(reader->firstPageMenu());
        reader->closePopupMenus();
        host->advance(1.0);

        reader->closeSelfView();
        host->advance(1.0);
        host->runUntilIdle();
        EXPECT_FALSE(BookViewController::isOpening());
        // value_or("?") makes a missing key fail; only a stored empty path passes, which shows
        // that closing clears the open book.
        EXPECT_EQ(Preferences::getString("file_path_opening").value_or("?"), "");
        EXPECT_EQ(FileProperty(book).lastPage(), 0);
        EXPECT_EQ(FileProperty(book).pageDirection(), 1);
    }
}

// A given page 3 wins over the saved one, and nextPage moves to 4. After the close, opening with
// no page restores 4. Then with layout 1, a tap at the top of the middle column hits the close
// zone, and closing saves 4 again.
TEST_F(BookViewControllerTest, ReopeningRestoresThePageAndAGivenPageOverridesIt) {
    const std::string cbz = docs("comic.cbz");
    kvtest::writePageBook(cbz, kvtest::plainPages(5, 60, 90));
    BookViewController* reader = open(cbz, 3);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(pageOnScreen(), 3);
    reader->nextPage();
    reader->closeSelfView();
    host->advance(1.0);
    host->runUntilIdle();
    reader = open(cbz);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->currentPage(), 4);
    EXPECT_EQ(pageOnScreen(), 4);
    // The close zone of the middle third closes and saves.
    Preferences::setInteger("tap_zones", 1);
    tap(Point(window->bounds().size.width / 2, 20));
    host->advance(1.0);
    host->runUntilIdle();
    EXPECT_FALSE(BookViewController::isOpening());
    EXPECT_EQ(FileProperty(cbz).lastPage(), 4);
}

// Resigning active saves page 2 without closing the reader. The path stays stored and isOpening
// stays true, so the book still counts as open.
TEST_F(BookViewControllerTest, ResignActiveSavesThePageAndKeepsTheBookAsOpen) {
    const std::string cbz = docs("comic.cbz");
    kvtest::writePageBook(cbz, kvtest::plainPages(4, 60, 90));
    BookViewController* reader = open(cbz, 0);
    ASSERT_NE(reader, nullptr);
    reader->setPage(2);
    ui::Application::shared().becomeActive();
    host->runUntilIdle();
    ui::Application::shared().resignActive();
    host->runUntilIdle();
    EXPECT_EQ(FileProperty(cbz).lastPage(), 2);
    EXPECT_EQ(Preferences::getString("file_path_opening").value_or(""), cbz);
    EXPECT_TRUE(BookViewController::isOpening());
    // The app is made active again before TearDown closes the reader.
    ui::Application::shared().becomeActive();
    host->runUntilIdle();
}

// Four paths are refused: a missing file, a file whose bytes are not an archive, a book under
// Library outside the documents folder, and a documents path that climbs out through "..".
TEST_F(BookViewControllerTest, RefusedBooksPresentNothing) {
    const std::string broken = docs("broken.cbz");
    fnd::writeFileAtomically(broken, std::string_view("not an archive"));
    const std::string outside = home.str() + "/Library/outside.cbz";
    kvtest::writePageBook(outside, kvtest::plainPages(2));
    const std::string sneaky = docs("../Library/outside.cbz");
    // A whole PDF locked by a password at test time: not called corrupt, never to be deleted.
    std::string locked;
    // The locked case is built only when the qpdf tool runs. Its --encrypt arguments give a user
    // password, an owner password and a 256-bit key.
    if (kvtest::runCommand("qpdf --version >/dev/null 2>&1") == 0) {
        const std::string plain = docs("plain.pdf");
        writeColourPdf(plain, 2);
        locked = docs("locked.pdf");
        std::string output;
        ASSERT_EQ(kvtest::runCommand("qpdf --encrypt user owner 256 -- '" + plain + "' '" + locked + "' 2>&1", &output), 0)
            << output;
    }
    struct Case {
        std::string path;
        std::string title, message;  // the alert, none for a path outside the library
    };
    std::vector<Case> cases = {
        {docs("missing.cbz"), "Not Found", "'missing.cbz' is not found."},
        {broken, "Invalid File", "'broken.cbz' is corrupt or unsupported format."},
        {outside, "", ""},
        {sneaky, "", ""},
    };
    if (!locked.empty())
        cases.push_back({locked, "locked.pdf", "This PDF document is protected by a password and cannot be opened."});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Every refused path returns null and presents nothing. Paths outside the library also
        // raise no alert, so the loop moves on without dismissing anything.
        EXPECT_EQ(open(c.path), nullptr);
        EXPECT_EQ(owner->modalViewController(), nullptr);
        auto alert = ui::AlertView::frontAlert();
        if (c.title.empty()) {
            EXPECT_EQ(alert, nullptr);
            continue;
        }
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->title(), c.title);
        // The message is matched by its prefix, so text that follows it doesn't matter. The locked
        // PDF's message must also never offer deletion.
        EXPECT_EQ(alert->message().substr(0, c.message.size()), c.message);
        if (c.path == locked) {
            EXPECT_EQ(alert->message().find("delete"), std::string::npos);
        }
        ui::AlertView::dismissAll();
    }
    // The skip is reported after the loop, so the other cases still ran and count.
    if (locked.empty()) GTEST_SKIP() << "qpdf is not installed: the locked PDF was not tried";
}

// This SetUp replaces ScreenTest::SetUp: openScreen builds the screen for the device kind and
// scale of each parameter, then the usual owner is installed.
class BookViewSnapshotTest : public BookViewControllerTest,
                             public ::testing::WithParamInterface<std::pair<host::DeviceKind, double>> {
protected:
    void SetUp() override {
        openScreen(GetParam().first, GetParam().second);
        owner = std::make_shared<ui::ViewController>();
        window->setRootViewController(owner.get());
        host->runUntilIdle();
    }
};

// With background colour 1 the area around the page must be black. For a 320 by 568 window, scale
// = min(1.6, 1.89) = 1.6, so the page is 320 by 480 with x0 = 0 and y0 = 44. Only the bands above
// and below are checked, since x0 is not over 4.
TEST_P(BookViewSnapshotTest, ThePageFitsTheScreenOnTheBackground) {
    const std::string cbz = docs("comic.cbz");
    kvtest::writePageBook(cbz, kvtest::plainPages(2, 200, 300));
    Preferences::setInteger("background_color", 1);
    ASSERT_NE(open(cbz, 1), nullptr);
    readertest::Frame frame(*host);
    const Size size = window->bounds().size;
    // A 2:3 page fits the screen whole, centred, with black beside it on the other axis.
    const double scale = std::min(size.width / 200, size.height / 300);
    const double w = 200 * scale, h = 300 * scale;
    const double x0 = (size.width - w) / 2, y0 = (size.height - h) / 2;
    EXPECT_EQ(kvtest::pageOfColour(frame.at(Point(size.width / 2, size.height / 2))), 1);
    // The probes sit just inside the top-left and bottom-right corners, so a page drawn smaller or
    // off centre fails.
    EXPECT_EQ(kvtest::pageOfColour(frame.at(Point(x0 + 2, y0 + 2))), 1);
    EXPECT_EQ(kvtest::pageOfColour(frame.at(Point(x0 + w - 3, y0 + h - 3))), 1);
    // The mask drops the top byte and compares only the colour channels with black.
    if (y0 > 4) { EXPECT_EQ(frame.at(Point(size.width / 2, y0 - 3)) & 0xffffff, 0u); }
    if (x0 > 4) { EXPECT_EQ(frame.at(Point(x0 - 3, size.height / 2)) & 0xffffff, 0u); }
}

// A phone at scale 2 and a tablet at scale 1.
INSTANTIATE_TEST_SUITE_P(Devices, BookViewSnapshotTest,
                         ::testing::Values(std::make_pair(host::DeviceKind::Phone, 2.0),
                                           std::make_pair(host::DeviceKind::Tablet, 1.0)));

}  // namespace
