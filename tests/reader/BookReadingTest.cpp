// Reading a book on the reading screen: the three kinds open at their saved pages, pages turn by
// taps and swipes with every effect (several at a time after a long swipe) in both directions,
// double pages with the cover alone or paired, pinch zoom through the zoom levels with tiles
// sharp on screen, and the page and layout saved at close, at termination and restored.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/AppWindow.h"
#include "core/ContentInfo.h"
#include "core/FileProperty.h"
#include "core/FileUtil.h"
#include "core/FolderProperty.h"
#include "core/IdlingWindow.h"
#include "core/PasswordPromptFake.h"
#include "core/Preferences.h"
#include "core/RecentsData.h"
#include "core/SecurityManager.h"
#include "dialogs/TouchDetectionView.h"
#include "engine/AsyncImageView.h"
#include "engine/ImageLoader.h"
#include "engine/PageBookSupport.h"
#include "engine/PagePool.h"
#include "engine/PagePreviews.h"
#include "engine/ResourceCacheManager.h"
#include "engine/TextPdf.h"
#include "fnd/Files.h"
#include "fnd/Log.h"
#include "fnd/OperationQueue.h"
#include "fnd/RunLoop.h"
#include "fnd/Strings.h"
#include "reader/BookViewController.h"
#include "reader/BookViewMenuController.h"
#include "reader/CanvasView.h"
#include "reader/PageHUD.h"
#include "reader/PageNavigator.h"
#include "reader/PageNavigatorItem.h"
#include "reader/PageTransitionFadeDoublePage.h"
#include "reader/PageTransitionFadeSinglePage.h"
#include "reader/PageTransitionSlideDoublePage.h"
#include "reader/PageTransitionSlideSinglePage.h"
#include "reader/PageTransitionView.h"
#include "reader/PageTrayView.h"
#include "reader/ReaderTestSupport.h"
#include "reader/TouchDetectionScrollView.h"
#include "support/RarWriter.h"
#include "support/TestSupport.h"
#include "ui/AlertView.h"
#include "ui/Application.h"
#include "ui/Control.h"
#include "ui/Label.h"
#include "ui/Screen.h"
#include "ui/ViewController.h"
#include "ui/Window.h"

namespace {

using gfx::Point;
using gfx::Rect;
using gfx::Size;
using korvane::BookViewController;
using korvane::FileProperty;
using korvane::Preferences;
using readertest::waitFor;

using readertest::writeColourPdf;

void writeColourCbr(const std::string& path, int pages) {
    std::vector<kvtest::RarEntry> entries;
    for (int i = 0; i < pages; ++i)
        entries.push_back({fnd::format("p%03d.jpg", i), kvtest::jpegOf(60, 90, kvtest::pageColour(i % 8))});
    kvtest::writeFile(path, kvtest::makeRar4(entries));
}

class BookReadingTest : public readertest::ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        prepareOwner();
    }
    void prepareOwner() {
        owner = std::make_shared<ui::ViewController>();
        window->setRootViewController(owner.get());
        host->runUntilIdle();
        Preferences::setInteger("page_turn_effect", 0);
        Preferences::setBool("turn_multiple_pages", true);
        Preferences::setInteger("tap_zones", 1);
    }
    // A 12-page book of plain pages open at its first page, one page at a time, its cache made;
    // false when it did not open.
    bool openPlainBookOnOnePage() {
        const std::string cbz = docs("comic.cbz");
        kvtest::writePageBook(cbz, kvtest::plainPages(12));
        if (!open(cbz, 0)) return false;
        reader().setOriginPortraitPageStyle(0);
        reader().refresh();
        return waitFor([&] { return reader().generatedCurrentBookCache(); });
    }
    // A double tap at p takes a zoomed page back to its fit, as a user leaves the zoom.
    void zoomBackOut(Point p) {
        host->advance(1.0);
        host->tap(p);
        host->tap(p);
        host->advance(1.0);
        settle();
    }
    void TearDown() override {
        if (auto* open = BookViewController::existing()) open->closeSelfView();
        host->advance(1.0);
        host->runUntilIdle();
        readertest::drainPageLoads();
        window->setRootViewController(nullptr);
        owner.reset();
        ScreenTest::TearDown();
    }

    // The app's own window over the screen, with the reader's owner in it, idling after the
    // interval; the test's window again when the returned guard goes.
    struct AppWindowInUse {
        std::shared_ptr<korvane::IdlingWindow> window;
        ~AppWindowInUse() {
            if (!window) return;
            korvane::setAppWindow(nullptr);
            window->setRootViewController(nullptr);
            window->setIdleTimeInterval(0);
        }
    };
    std::unique_ptr<AppWindowInUse> useAppWindow(double idleInterval) {
        auto idling = std::make_shared<korvane::IdlingWindow>(window->bounds());
        idling->setBackgroundColor(gfx::Color(1, 1, 1));
        idling->setRootViewController(owner.get());
        idling->makeKeyAndVisible();
        korvane::setAppWindow(idling);
        idling->setIdleTimeInterval(idleInterval);
        auto inUse = std::make_unique<AppWindowInUse>();
        inUse->window = std::move(idling);
        return inUse;
    }
    // The pixel size of the image the first slot shows: "480x720" ("none" without one).
    std::string shownPixelSize() {
        const gfx::ImagePtr shown = reader().pageTray(0)->contentView()->image();
        return shown ? fnd::format("%dx%d", shown->pixelWidth(), shown->pixelHeight()) : "none";
    }
    // Closes the book, with the page loads it started.
    void closeBook() {
        reader().closeSelfView();
        host->advance(1.0);
        host->runUntilIdle();
        readertest::drainPageLoads();
    }
    BookViewController* open(const std::string& path, int page = -1) {
        BookViewController::openDocument(owner.get(), path, nullptr, page);
        host->advance(1.0);
        settle();
        return BookViewController::existing();
    }
    // Lets the animations end and the page images arrive, then the screen draw them.
    void settle() {
        for (int round = 0; round < 4; ++round) {
            host->advance(0.5);
            host->runUntilIdle();
            if (auto* reader = BookViewController::existing()) {
                EXPECT_TRUE(waitFor([&] { return !reader->isLoadingCurrentPage(); }));
            }
        }
        readertest::landLinks();
        // The thumbnails around the page, decoded ahead, are in.
        EXPECT_TRUE(korvane::PagePreviews::waitUntilDone(60));
        host->runUntilIdle();
    }
    // Two fingers `from` points either side of c, moved apart by `step` a frame to `to`, lifted.
    void pinch(Point c, double from, double to, double step) {
        const int a = host->newFinger(), b = host->newFinger();
        using Phase = ui::TouchPhase;
        host->touches({{a, Phase::Began, Point(c.x - from, c.y)}, {b, Phase::Began, Point(c.x + from, c.y)}});
        for (double d = from + step; d <= to; d += step) {
            host->touches({{a, Phase::Moved, Point(c.x - d, c.y)}, {b, Phase::Moved, Point(c.x + d, c.y)}});
            host->advanceFrames(1);
        }
        host->touches({{a, Phase::Ended, Point(c.x - to, c.y)}, {b, Phase::Ended, Point(c.x + to, c.y)}});
    }
    BookViewController& reader() { return *BookViewController::existing(); }
    Size screen() const { return window->bounds().size; }
    int pageAt(Point p) {
        readertest::Frame frame(*host);
        return kvtest::pageOfColour(frame.at(p));
    }
    int pageOnScreen() { return pageAt(Point(screen().width / 2, screen().height / 2)); }
    // The page shown at a point of the reading screen's own (upright) view.
    int pageInView(Point p) { return pageAt(reader().view()->convertPointTo(p, nullptr)); }
    // The pages of the two slots in view (-1: empty or hidden).
    std::pair<int, int> slots() {
        auto page = [&](int i) {
            const auto& tray = reader().pageTray(i);
            if (!tray || tray->isHidden() || tray->path().empty()) return -1;
            return tray->page();
        };
        return {page(0), page(1)};
    }
    void tap(Point p) {
        host->tap(p);
        host->advance(0.3);  // past the wait for a second tap
        settle();
    }
    // Moves the clock on frame by frame; every page on its way, in view or in the pool, arrives
    // before the next frame, as on a quick device (a turn asked for while the page in view still
    // loads is refused by design). False when the book closed (taps past its end land on a page
    // menu).
    bool passFrames(double seconds) {
        for (int i = 0; i < static_cast<int>(std::lround(seconds * 60)); ++i) {
            auto* reading = BookViewController::existing();
            if (!reading) return false;
            EXPECT_TRUE(waitFor([&] {
                for (const auto& view : reading->pagePool()->pageArray())
                    if (view->loading()) return false;
                return !reading->isLoadingCurrentPage();
            }));
            host->advanceFrames(1);
        }
        return true;
    }
    // n taps `apart` seconds apart, each 0.06 s down, the i-th at spots[i % spots.size()] raised
    // by `shift` points for each tap before it in its round of three; then 0.5 s.
    bool quickTaps(const std::vector<Point>& spots, int n, double apart, double shift = 0) {
        constexpr double kHold = 0.06;
        for (int i = 0; i < n; ++i) {
            const Point at = spots[i % spots.size()];
            const int finger = host->touchDown(Point(at.x, at.y - shift * (i % 3)));
            if (!passFrames(kHold)) return false;
            host->touchUp(finger);
            if (!passFrames(apart - kHold)) return false;
        }
        return passFrames(0.5);
    }
    // One finger from a to b in a few moves; the swipe is read 0.2 s after the lift.
    void swipe(Point a, Point b) {
        const int finger = host->touchDown(a);
        for (int i = 1; i <= 4; ++i)
            host->touchMove(finger, Point(a.x + (b.x - a.x) * i / 4, a.y + (b.y - a.y) * i / 4));
        host->touchUp(finger, b);
        host->advance(0.25);
        waitFor([&] { return !reader().isLoadingCurrentPage(); });
    }
    // Lets a run of turns go on to its end, waiting for each page before the next tick.
    void runTurns() {
        for (int i = 0; i < 40 && reader().isTurningPages(); ++i) {
            waitFor([&] { return !reader().isLoadingCurrentPage(); });
            host->advance(0.125);
        }
        settle();
    }
    Point right() const { return Point(screen().width * 0.9, screen().height * 0.7); }
    Point left() const { return Point(screen().width * 0.1, screen().height * 0.7); }

    std::shared_ptr<ui::ViewController> owner;
};

// ---- arithmetic ----

TEST(BookReadingArithmetic, AnimationCodesHUDTextAndUprightPoints) {
    struct Codes {
        bool vertical;
        int direction;
        bool forward;
        int flipSingle, flipDouble, fadeSlide;
    } codes[] = {
        {true, 0, true, 5, 3, 1},  {true, 1, false, 4, 2, 2},  {false, 0, true, 1, 1, 1},
        {false, 0, false, 0, 0, 3}, {false, 1, true, 2, 0, 0}, {false, 1, false, 3, 1, 2},
    };
    for (const Codes& c : codes) {
        EXPECT_EQ(BookViewController::flipSingleAnimation(c.vertical, c.direction, c.forward), c.flipSingle);
        EXPECT_EQ(BookViewController::flipDoubleAnimation(c.vertical, c.direction, c.forward), c.flipDouble);
        EXPECT_EQ(BookViewController::fadeSlideAnimation(c.direction, c.forward), c.fadeSlide);
    }
    EXPECT_EQ(BookViewController::pageHUDText(0, 2, 10), "1-2 / 10");
    EXPECT_EQ(BookViewController::pageHUDText(8, 1, 9), "9 / 9");
    EXPECT_EQ(BookViewController::pageStyleOfDefault(0), 0);
    EXPECT_EQ(BookViewController::pageStyleOfDefault(1), 2);
    EXPECT_EQ(BookViewController::pageStyleOfDefault(2), 1);
    EXPECT_EQ(BookViewController::pageStyleOfDefault(7), 0);
    using O = ui::InterfaceOrientation;
    const Size w(320, 480);
    EXPECT_EQ(BookViewController::uprightPoint(Point(10, 20), O::Portrait, w), Point(10, 20));
    EXPECT_EQ(BookViewController::uprightPoint(Point(10, 20), O::PortraitUpsideDown, w), Point(310, 460));
    EXPECT_EQ(BookViewController::uprightPoint(Point(10, 20), O::LandscapeRight, w), Point(20, 310));
    EXPECT_EQ(BookViewController::uprightPoint(Point(10, 20), O::LandscapeLeft, w), Point(460, 10));
}

// ---- opening ----

TEST_F(BookReadingTest, OpensACbzACbrAndAPdfAtTheirSavedPages) {
    const std::string cbz = docs("comic.cbz"), cbr = docs("comic.cbr"), pdf = docs("paper.pdf");
    kvtest::writePageBook(cbz, kvtest::plainPages(5));
    writeColourCbr(cbr, 5);
    writeColourPdf(pdf, 5);
    for (const std::string& book : {cbz, cbr, pdf}) {
        SCOPED_TRACE(book);
        FileProperty property(book);
        property.setLastPage(3);
        ASSERT_TRUE(property.save());
        ASSERT_NE(open(book), nullptr);
        EXPECT_EQ(reader().currentPage(), 3);
        EXPECT_EQ(pageOnScreen(), 3);
        tap(right());
        EXPECT_EQ(pageOnScreen(), 4);
        reader().closeSelfView();
        host->advance(1.0);
        EXPECT_EQ(FileProperty(book).lastPage(), 4);
    }
}

// ---- turning ----

TEST_F(BookReadingTest, EveryEffectTurnsForwardAndBackAndSettlesOnFullPages) {
    const std::string cbz = docs("comic.cbz");
    kvtest::writePageBook(cbz, kvtest::plainPages(8));
    for (int style : {0, 2}) {
        for (int effect = 0; effect <= 3; ++effect) {
            SCOPED_TRACE(fnd::format("style %d effect %d", style, effect));
            Preferences::setInteger("page_turn_effect", effect);
            ASSERT_NE(open(cbz, 0), nullptr);
            reader().setOriginPortraitPageStyle(style);
            reader().setOriginStartWithFrontCover(0);
            reader().refresh();
            settle();
            const int step = style == 2 ? 2 : 1;
            reader().nextPage();
            // A second turn while the first still runs (its page arrived): the leaves pile up.
            host->advance(0.05);
            ASSERT_TRUE(waitFor([&] { return !reader().isLoadingCurrentPage(); }));
            reader().nextPage();
            settle();
            EXPECT_EQ(reader().currentPage(), 2 * step);
            EXPECT_EQ(slots().first, 2 * step);
            if (style == 2) { EXPECT_EQ(slots().second, 2 * step + 1); }
            reader().prevPage();
            settle();
            EXPECT_EQ(reader().currentPage(), step);
            EXPECT_EQ(slots().first, step);
            for (int i = 0; i < reader().numberOfPagesInView(); ++i) {
                const auto& content = reader().pageTray(i)->contentView();
                EXPECT_EQ(content->imageSize(), korvane::ImageLoader::kSizeFullPage) << "slot " << i;
                EXPECT_TRUE(content->image() != nullptr);
            }
            // The page on screen is the one in the first slot (the upper one when stacked).
            EXPECT_EQ(pageAt(Point(screen().width / 2, style == 2 ? screen().height / 4 : screen().height / 2)),
                      step);
            reader().closeSelfView();
            host->advance(1.0);
        }
    }
}

// The pages leaving on a fade or slide turn are the images their slots showed, not a second
// reading of their cache files: nothing is read or decoded on the turn's first frame, and the
// leaves take the copies the screen already scaled (one page and a spread). So too on quick taps
// while the turns before still run: the page in full a slot came to show, or the thumbnail it
// shows meanwhile.
TEST_F(BookReadingTest, LeavingPagesAreTheImagesTheirSlotsShowed) {
    const std::string cbz = docs("comic.cbz");
    kvtest::writePageBook(cbz, kvtest::plainPages(8));
    for (int style : {0, 2}) {
        for (int effect : {2, 3}) {
            SCOPED_TRACE(fnd::format("style %d effect %d", style, effect));
            Preferences::setInteger("page_turn_effect", effect);
            ASSERT_NE(open(cbz, 0), nullptr);
            reader().setOriginPortraitPageStyle(style);
            reader().setOriginStartWithFrontCover(0);
            reader().refresh();
            settle();
            // Tap 0 starts from a settled screen; taps 1 and 2 turn while the turns before run
            // (a one-page slide, 0.2 s, is over by the time a quick tap's turn begins).
            const std::size_t taps = style == 0 && effect == 3 ? 1 : 3;
            for (std::size_t tap = 0; tap < taps; ++tap) {
                SCOPED_TRACE(fnd::format("tap %zu", tap));
                ASSERT_TRUE(waitFor([&] {
                    host->runUntilIdle();
                    for (int i = 0; i < reader().numberOfPagesInView(); ++i)
                        if (reader().pageTray(i)->contentView()->loading()) return false;
                    return true;
                }));
                std::vector<gfx::ImagePtr> shown;
                for (int i = 0; i < reader().numberOfPagesInView(); ++i)
                    shown.push_back(reader().pageTray(i)->contentView()->image());
                // The decoded images kept by path are let go, as large pages soon are: a leaf
                // read from the cache file again would be another image.
                korvane::ResourceCacheManager::releaseAllCache();
                host->tap(Point(right().x, right().y - 60.0 * double(tap % 2)));
                host->advance(0.21);  // past the wait for a second tap: the turn has begun
                const auto& turning = reader().transitionView()->pageLayers();
                ASSERT_EQ(turning.size(), tap == 0 ? 1u : 2u) << "the turn before still runs";
                std::vector<std::shared_ptr<korvane::AsyncImageView>> leaves;
                const auto& newest = turning.back();
                if (auto p = std::dynamic_pointer_cast<korvane::PageTransitionSlideSinglePage>(newest))
                    leaves = {p->frontImage()};
                else if (auto p = std::dynamic_pointer_cast<korvane::PageTransitionFadeSinglePage>(newest))
                    leaves = {p->frontImage()};
                else if (auto p = std::dynamic_pointer_cast<korvane::PageTransitionSlideDoublePage>(newest))
                    leaves = {p->firstImage(), p->secondImage()};
                else if (auto p = std::dynamic_pointer_cast<korvane::PageTransitionFadeDoublePage>(newest))
                    leaves = {p->firstImage(), p->secondImage()};
                ASSERT_EQ(leaves.size(), shown.size());
                for (std::size_t i = 0; i < leaves.size(); ++i) {
                    ASSERT_TRUE(shown[i] != nullptr);
                    EXPECT_EQ(leaves[i]->image(), shown[i]) << "leaf " << i;
                }
            }
            settle();
            EXPECT_EQ(reader().currentPage(), int(taps) * (style == 2 ? 2 : 1));
            reader().closeSelfView();
            host->advance(1.0);
        }
    }
}

TEST_F(BookReadingTest, SwipesTurnSeveralPagesInBothDirections) {
    const std::string cbz = docs("comic.cbz");
    kvtest::writePageBook(cbz, kvtest::plainPages(12));
    ASSERT_NE(open(cbz, 0), nullptr);
    const double y = screen().height / 2;
    // 250 points on a phone: four steps, the first at once.
    swipe(Point(285, y), Point(35, y));
    EXPECT_EQ(reader().currentPage(), 1);
    EXPECT_TRUE(reader().isTurningPages());
    runTurns();
    EXPECT_EQ(reader().currentPage(), 4);
    EXPECT_EQ(pageOnScreen(), 4);
    // A short swipe back: one step; below 20 points no turn: it is a tap, here in the menu zone.
    swipe(Point(100, y), Point(150, y));
    runTurns();
    EXPECT_EQ(reader().currentPage(), 3);
    swipe(Point(100, y), Point(115, y));
    runTurns();
    EXPECT_EQ(reader().currentPage(), 3);
    EXPECT_TRUE(reader().isMenuOpen());
    reader().closeCatalog();
    // With turn_multiple_pages off a long swipe is one step.
    Preferences::setBool("turn_multiple_pages", false);
    swipe(Point(285, y), Point(35, y));
    runTurns();
    EXPECT_EQ(reader().currentPage(), 4);
    Preferences::setBool("turn_multiple_pages", true);

    // Right to left: a rightward swipe goes forward, and so does the left tap zone.
    reader().setOriginPageDirection(1);
    swipe(Point(35, y), Point(225, y));  // 190 points: three steps
    runTurns();
    EXPECT_EQ(reader().currentPage(), 7);
    swipe(Point(200, y), Point(140, y));
    runTurns();
    EXPECT_EQ(reader().currentPage(), 6);
    tap(left());
    EXPECT_EQ(reader().currentPage(), 7);
    tap(right());
    EXPECT_EQ(reader().currentPage(), 6);
    EXPECT_EQ(pageOnScreen(), 6 % 8);

    // A run stops at the end of the book.
    reader().setOriginPageDirection(0);
    swipe(Point(310, y), Point(10, y));
    runTurns();
    EXPECT_EQ(reader().currentPage(), 11);
    EXPECT_FALSE(reader().isTurningPages());
}

// A finger that goes out more than a swipe's length and comes back to lift where it began, or
// near, is a drag given up: it turns nothing and opens no menu. A wobble within a swipe's
// length is still a tap. Phone and tablet.
TEST_F(BookReadingTest, ADragThatComesBackWhereItBeganIsNoTap) {
    struct Case {
        const char* name;
        char zone;               // n next, m menu
        std::vector<Point> way;  // offsets from where the finger came down, the last one the lift
        int page;                // from 4
        bool menu;
    };
    const Case cases[] = {
        {"next zone, 60 points left and back",
         'n',
         {Point(-30, 0), Point(-60, 0), Point(-30, 0), Point(0, 0)},
         4,
         false},
        {"next zone, 60 points up and back near",
         'n',
         {Point(0, -30), Point(0, -60), Point(0, -10), Point(0, -5)},
         4,
         false},
        {"menu zone, 60 points right and back", 'm', {Point(30, 0), Point(60, 0), Point(30, 0), Point(0, 0)}, 4, false},
        {"next zone, a wobble of 15 points", 'n', {Point(-15, 0), Point(0, 0)}, 5, false},
        {"menu zone, a wobble of 15 points", 'm', {Point(0, 15), Point(0, 0)}, 4, true},
        {"next zone, a slow wobble of 25 points", 'n', {Point(-12, 0), Point(-25, 0), Point(-8, 0)}, 5, false},
        {"next zone, a slow wobble of 25 points down", 'n', {Point(0, 12), Point(0, 25), Point(0, 8)}, 5, false},
        {"menu zone, a slow wobble of 21 points", 'm', {Point(0, 10), Point(0, 21), Point(0, 7)}, 4, true},
    };
    for (host::DeviceKind device : {host::DeviceKind::Phone, host::DeviceKind::Tablet}) {
        closeScreen();
        openScreen(device, 1);
        prepareOwner();
        ASSERT_TRUE(openPlainBookOnOnePage());
        const double w = screen().width, h = screen().height;
        for (const Case& c : cases) {
            SCOPED_TRACE(fnd::format("%s: %s", device == host::DeviceKind::Tablet ? "tablet" : "phone", c.name));
            reader().setPage(4);
            host->advance(1.0);
            settle();
            const Point from = c.zone == 'm' ? Point(w / 2, 0.6 * h) : right();
            const int finger = host->touchDown(from);
            for (const Point& d : c.way) {
                host->advanceFrames(2);
                host->touchMove(finger, Point(from.x + d.x, from.y + d.y));
            }
            host->touchUp(finger, Point(from.x + c.way.back().x, from.y + c.way.back().y));
            host->advance(0.3);
            settle();
            EXPECT_EQ(reader().currentPage(), c.page);
            EXPECT_EQ(reader().isMenuOpen(), c.menu);
            if (reader().isMenuOpen()) reader().closeCatalog();
        }
        closeBook();
    }
}

TEST_F(BookReadingTest, DoublePagesWithTheCoverAloneAndPaired) {
    const std::string cbz = docs("comic.cbz");
    kvtest::writePageBook(cbz, kvtest::plainPages(7, 60, 90));
    Preferences::setInteger("page_turn_effect", 3);
    ASSERT_NE(open(cbz, 0), nullptr);
    host->rotate(ui::DeviceOrientation::LandscapeLeft);
    settle();
    ASSERT_FALSE(reader().isOrientationPortrait());
    reader().setOriginLandscapePageStyle(2);
    reader().setOriginStartWithFrontCover(1);
    reader().refresh();
    settle();
    const Size s = reader().view()->bounds().size;
    const Point leftHalf(s.width / 4, s.height / 2), rightHalf(s.width * 3 / 4, s.height / 2);
    // The cover alone, in the second slot at the fold (the right half reading left to right).
    EXPECT_EQ(slots(), std::make_pair(-1, 0));
    EXPECT_EQ(pageInView(leftHalf), -1);
    EXPECT_EQ(pageInView(Point(s.width / 2 + 4, s.height / 2)), 0);
    EXPECT_EQ(reader().getArrayOfPagesShowing(), std::vector<int>{0});
    reader().nextPage();
    settle();
    EXPECT_EQ(reader().currentPage(), 1);
    EXPECT_EQ(slots(), std::make_pair(1, 2));
    EXPECT_EQ(pageInView(leftHalf), 1);
    EXPECT_EQ(pageInView(rightHalf), 2);
    EXPECT_EQ(reader().pageHUD()->pageLabel()->text(), "2-3 / 7");
    for (int i = 0; i < 2; ++i) {
        reader().nextPage();
        ASSERT_TRUE(waitFor([&] { return !reader().isLoadingCurrentPage(); }));
    }
    settle();
    EXPECT_EQ(slots(), std::make_pair(5, 6));
    for (int i = 0; i < 3; ++i) {
        reader().prevPage();
        ASSERT_TRUE(waitFor([&] { return !reader().isLoadingCurrentPage(); }));
    }
    settle();
    EXPECT_EQ(reader().currentPage(), 0);
    EXPECT_EQ(slots(), std::make_pair(-1, 0));

    // Paired from the cover on, right to left: the first page on the right.
    reader().setOriginStartWithFrontCover(0);
    reader().setOriginPageDirection(1);
    reader().refresh();
    settle();
    EXPECT_EQ(slots(), std::make_pair(0, 1));
    EXPECT_EQ(pageInView(rightHalf), 0);
    EXPECT_EQ(pageInView(leftHalf), 1);
    reader().setPage(6);
    settle();
    // The last page of an odd count stands alone; the HUD counts one page.
    EXPECT_EQ(slots(), std::make_pair(6, -1));
    EXPECT_EQ(reader().getArrayOfPagesShowing(), std::vector<int>{6});
    EXPECT_EQ(reader().pageHUD()->pageLabel()->text(), "7 / 7");
    reader().nextPage();  // the end: nothing turns
    settle();
    EXPECT_EQ(reader().currentPage(), 6);

    // Back to portrait: one page fitted, the same page in view.
    host->rotate(ui::DeviceOrientation::Portrait);
    settle();
    EXPECT_EQ(reader().numberOfPagesInView(), 1);
    EXPECT_EQ(pageOnScreen(), 6);
}

// ---- zoom ----

TEST_F(BookReadingTest, PinchZoomPassesTheZoomLevelsWithSharpTiles) {
    const std::string pdf = docs("paper.pdf");
    writeColourPdf(pdf, 3);
    ASSERT_NE(open(pdf, 1), nullptr);
    auto& scroll = *reader().scrollView();
    const auto& slot = reader().pageTray(0);
    const Size page = slot->bounds().size;
    const Point c(screen().width / 2, screen().height / 2);
    const int a = host->newFinger(), b = host->newFinger();
    using Phase = ui::TouchPhase;
    host->touches({{a, Phase::Began, Point(c.x - 10, c.y)}, {b, Phase::Began, Point(c.x + 10, c.y)}});
    double d = 10;
    while (d < 80) {  // from 20 points apart to 160: 8x
        d = std::min(80.0, d * 1.15);
        host->touches({{a, Phase::Moved, Point(c.x - d, c.y)}, {b, Phase::Moved, Point(c.x + d, c.y)}});
        host->advanceFrames(1);
    }
    EXPECT_TRUE(reader().isZooming());
    EXPECT_EQ(reader().scaleLevel(), 3);
    EXPECT_GE(scroll.zoomScale(), 1.0);
    EXPECT_LT(scroll.zoomScale(), 2.0);
    EXPECT_NEAR(slot->bounds().size.width, page.width * 8, 1);
    EXPECT_NEAR(scroll.zoomScale() * 8, 8.0, 0.8);
    host->touches({{a, Phase::Ended, Point(c.x - d, c.y)}, {b, Phase::Ended, Point(c.x + d, c.y)}});
    host->advance(0.5);
    EXPECT_TRUE(reader().isZooming()) << "a pinch that ends above 1x stays zoomed";
    // The tiles of level 3 arrive and cover the screen at one image pixel per screen pixel.
    const double screenScale = ui::Screen::mainScreen().scale();
    ASSERT_TRUE(waitFor([&] {
        const auto& tiles = slot->tileContainerView()->subviews();
        return !tiles.empty() && std::all_of(tiles.begin(), tiles.end(), [](const auto& v) {
            return std::static_pointer_cast<korvane::AsyncImageView>(v)->image() != nullptr;
        });
    }));
    for (const auto& v : slot->tileContainerView()->subviews()) {
        auto tile = std::static_pointer_cast<korvane::AsyncImageView>(v);
        EXPECT_EQ(tile->zoomLevel(), 3);
        const Rect onScreen = tile->convertRectTo(tile->bounds(), nullptr);
        EXPECT_GE(tile->image()->pixelWidth(), std::floor(onScreen.size.width * screenScale * 0.99));
    }
    EXPECT_EQ(pageOnScreen(), 1);

    // Pinching back to 1x passes down the levels and leaves the zoom at the end.
    host->touches({{a, Phase::Began, Point(c.x - 80, c.y)}, {b, Phase::Began, Point(c.x + 80, c.y)}});
    d = 80;
    while (d > 8) {
        d = std::max(8.0, d / 1.15);
        host->touches({{a, Phase::Moved, Point(c.x - d, c.y)}, {b, Phase::Moved, Point(c.x + d, c.y)}});
        host->advanceFrames(1);
    }
    host->touches({{a, Phase::Ended, Point(c.x - d, c.y)}, {b, Phase::Ended, Point(c.x + d, c.y)}});
    settle();
    EXPECT_FALSE(reader().isZooming());
    EXPECT_EQ(reader().scaleLevel(), 0);
    EXPECT_EQ(scroll.zoomScale(), 1.0);
    EXPECT_EQ(slot->bounds().size, page);
    EXPECT_TRUE(slot->tileContainerView()->subviews().empty());

    // A double tap in the menu zone zooms to 2x (level 1); a turn leaves the zoom first.
    host->tap(c);
    host->tap(c);
    settle();
    EXPECT_TRUE(reader().isZooming());
    EXPECT_EQ(reader().scaleLevel(), 1);
    reader().nextPage();
    settle();
    EXPECT_FALSE(reader().isZooming());
    EXPECT_EQ(reader().currentPage(), 2);
    EXPECT_EQ(pageOnScreen(), 2);
}

// The pool prepares the pages around the one shown and none outside the book: at the last
// page nothing asks for the page after it (a PDF would say it has no such page).
TEST_F(BookReadingTest, ThePagesPreparedStayInsideTheBook) {
    const std::string pdf = docs("paper.pdf");
    writeColourPdf(pdf, 3);
    for (int page : {2, 0}) {
        SCOPED_TRACE(page);
        ASSERT_NE(open(pdf, page), nullptr);
        host->advance(0.5);  // the fill after the page came
        fnd::OperationQueue::mainQueue().waitUntilAllOperationsAreFinished();
        settle();
        ASSERT_FALSE(reader().pagePool()->pageArray().empty());
        for (const auto& view : reader().pagePool()->pageArray()) {
            EXPECT_GE(view->page(), 0);
            EXPECT_LT(view->page(), 3);
        }
        reader().closeSelfView();
        host->advance(1.0);
        host->runUntilIdle();
        readertest::drainPageLoads();
    }
}

// A double tap on a zoomed page returns to the fitted page: after a double-tap zoom (level 1)
// and after a small pinch (level 0, animated back).
TEST_F(BookReadingTest, ADoubleTapOnAZoomedPageReturnsToTheFittedPage) {
    const std::string pdf = docs("paper.pdf");
    writeColourPdf(pdf, 3);
    ASSERT_NE(open(pdf, 1), nullptr);
    auto& scroll = *reader().scrollView();
    const Size page = reader().pageTray(0)->bounds().size;
    const Point c(screen().width / 2, screen().height / 2);
    auto expectFitted = [&](const char* after) {
        EXPECT_FALSE(reader().isZooming()) << after;
        EXPECT_EQ(reader().scaleLevel(), 0) << after;
        EXPECT_EQ(scroll.zoomScale(), 1.0) << after;
        EXPECT_EQ(reader().pageTray(0)->bounds().size, page) << after;
        EXPECT_EQ(pageOnScreen(), 1) << after;
    };

    host->tap(c);
    host->tap(c);
    settle();
    ASSERT_TRUE(reader().isZooming());
    ASSERT_EQ(reader().scaleLevel(), 1);
    host->tap(c);
    host->tap(c);
    settle();
    expectFitted("a double-tap zoom");

    pinch(c, 20, 30, 2);
    settle();
    ASSERT_TRUE(reader().isZooming());
    ASSERT_EQ(reader().scaleLevel(), 0);
    ASSERT_GT(scroll.zoomScale(), 1.2);
    host->tap(c);
    host->tap(c);
    settle();
    expectFitted("a small pinch");
}

// A link lights up while a finger rests on it. A double tap or a pinch that begins on a link
// zooms instead of following it, and the link must not stay lit over the page afterwards.
TEST_F(BookReadingTest, AZoomThatBeginsOnALinkLeavesItUnlit) {
    const std::string pdf = docs("linked.pdf");
    {
        kvtest::TextPdf doc;
        const int second = doc.builder().reserve();
        // Over the middle of the page, where a double tap zooms.
        doc.page("1 1 1 rg 0 0 612 792 re f", "", "",
                 "/Annots [<< /Subtype /Link /Rect [206 196 406 596] /A << /S /GoTo /D [" + std::to_string(second) +
                     " 0 R /Fit] >> >>]");
        doc.page("1 1 1 rg 0 0 612 792 re f", "", "", "", "[0 0 612 792]", second);
        kvtest::writeFile(pdf, doc.build());
    }
    ASSERT_NE(open(pdf, 0), nullptr);
    const Point c(screen().width / 2, screen().height / 2);
    const auto unlit = uitest::unpack(readertest::Frame(*host).at(c));
    ASSERT_LT(unlit.b - unlit.r, 60) << "the link shows faintly";
    ASSERT_GT(unlit.b - unlit.r, 5) << "the link shows faintly";
    auto expectUnlit = [&](const char* after) {
        EXPECT_EQ(reader().currentPage(), 0) << after;
        const auto now = uitest::unpack(readertest::Frame(*host).at(c));
        EXPECT_NEAR(now.r, unlit.r, 4) << after;
        EXPECT_NEAR(now.b, unlit.b, 4) << after;
    };

    host->tap(c);
    host->tap(c);
    settle();
    ASSERT_TRUE(reader().isZooming());
    host->tap(c);
    host->tap(c);
    settle();
    EXPECT_FALSE(reader().isZooming());
    expectUnlit("a double tap in and out");
    reader().setPage(1);  // away and back: the page's links afresh
    settle();
    reader().setPage(0);
    settle();

    pinch(c, 10, 40, 4);
    settle();
    ASSERT_TRUE(reader().isZooming());
    expectUnlit("a pinch");  // the link still covers the middle of the zoomed page
    host->tap(c);
    host->tap(c);
    settle();
    EXPECT_FALSE(reader().isZooming());
    expectUnlit("a pinch and a double tap out");
}

// ---- saving ----

TEST_F(BookReadingTest, ClosingSavesPageAndLayoutAndReopeningRestoresThem) {
    const std::string cbz = docs("comic.cbz");
    kvtest::writePageBook(cbz, kvtest::plainPages(9));
    ASSERT_NE(open(cbz, 0), nullptr);
    EXPECT_EQ(FileProperty(cbz).portraitPageStyle(), -1);
    reader().setOriginPortraitPageStyle(2);
    reader().setOriginStartWithFrontCover(1);
    reader().setOriginPageDirection(1);
    reader().refresh();
    reader().setPage(5);
    settle();
    reader().closeSelfView();
    host->advance(1.0);
    FileProperty saved(cbz);
    EXPECT_EQ(saved.lastPage(), 5);
    EXPECT_EQ(saved.portraitPageStyle(), 2);
    EXPECT_EQ(saved.landscapePageStyle(), -1) << "untouched choices keep following the defaults";
    EXPECT_EQ(saved.startWithFrontCover(), 1);
    EXPECT_EQ(saved.pageDirection(), 1);

    ASSERT_NE(open(cbz), nullptr);
    EXPECT_EQ(reader().currentPage(), 5);
    EXPECT_EQ(reader().numberOfPagesInView(), 2);
    EXPECT_EQ(slots(), std::make_pair(5, 6));
    EXPECT_EQ(reader().pageDirection(), 1);
    // Stacked in portrait: the first page on top.
    EXPECT_EQ(pageAt(Point(screen().width / 2, screen().height / 4)), 5);
    EXPECT_EQ(pageAt(Point(screen().width / 2, screen().height * 3 / 4)), 6);
}

TEST_F(BookReadingTest, TheApplicationEndingSavesThePosition) {
    const std::string cbz = docs("comic.cbz");
    kvtest::writePageBook(cbz, kvtest::plainPages(6));
    ASSERT_NE(open(cbz, 0), nullptr);
    ui::Application::shared().becomeActive();
    reader().setPage(4);
    // Ended while inactive: no resign comes, the position is still saved.
    ui::Application::shared().resignActive();
    reader().setPage(3);
    ui::Application::shared().terminate();
    host->runUntilIdle();
    EXPECT_EQ(FileProperty(cbz).lastPage(), 3);
    EXPECT_EQ(Preferences::getString("file_path_opening").value_or(""), cbz);
    ui::Application::shared().becomeActive();
}

// How soon after a turn the open book's record holds it.
constexpr double kRecordDelay = 2.0;

// Once the record writes asked for are done (they run on a thread of their own).
void waitForRecordWrites() {
    EXPECT_TRUE(readertest::waitFor([] { return FileProperty::pendingWrites() == 0; }));
}

// The page the book's record holds once the writes asked for are done.
int recordedPage(const std::string& book) {
    waitForRecordWrites();
    return FileProperty(book).lastPage();
}

// The identity of the record's file once the writes asked for are done: each write replaces it by
// a new file (0 without one).
ino_t recordFile(const std::string& book) {
    waitForRecordWrites();
    struct stat st {};
    const auto file = FileProperty::propertyFilePath(book);
    return file && ::stat(file->c_str(), &st) == 0 ? st.st_ino : 0;
}

// While the book stays open, a turn is in its record within the delay, as a process killed without
// warning finds it: quick turns write it once, and turns that keep coming never hold the write
// back by more than the delay, so the record is at most the last turn behind. A layout change is
// written as well.
TEST_F(BookReadingTest, TheBooksRecordFollowsTheTurnsWithinTheDelay) {
    constexpr double kDelay = kRecordDelay;
    ASSERT_TRUE(openPlainBookOnOnePage());
    ASSERT_TRUE(passFrames(kDelay + 0.5));
    const ino_t opened = recordFile(docs("comic.cbz"));
    const int first = recordedPage(docs("comic.cbz"));

    // Three taps 0.3 s apart, 0.5 s left after the last: the first turned about 1.2 s ago.
    ASSERT_TRUE(quickTaps({right()}, 3, 0.3));
    ASSERT_EQ(reader().currentPage(), 3);
    EXPECT_EQ(recordFile(docs("comic.cbz")), opened) << "written before the delay was over";
    EXPECT_EQ(recordedPage(docs("comic.cbz")), first);
    ASSERT_TRUE(passFrames(kDelay - 1.0));
    EXPECT_EQ(recordedPage(docs("comic.cbz")), 3);
    const ino_t written = recordFile(docs("comic.cbz"));
    EXPECT_NE(written, opened);
    ASSERT_TRUE(passFrames(2 * kDelay));
    EXPECT_EQ(recordFile(docs("comic.cbz")), written) << "the three turns were written more than once";

    // A turn every 0.75 of the delay, a while: the record never lags by more than one turn.
    for (int i = 0; i < 6; ++i) {
        host->tap(right());
        ASSERT_TRUE(passFrames(0.75 * kDelay));
        ASSERT_EQ(reader().currentPage(), 4 + i);
        EXPECT_GE(recordedPage(docs("comic.cbz")), reader().currentPage() - 1) << "turn " << i + 1;
    }
    ASSERT_TRUE(passFrames(kDelay));
    EXPECT_EQ(recordedPage(docs("comic.cbz")), 9);

    reader().setOriginPortraitPageStyle(2);
    reader().refresh();
    ASSERT_TRUE(passFrames(kDelay + 0.1));
    waitForRecordWrites();
    const FileProperty laidOut(docs("comic.cbz"));
    EXPECT_EQ(laidOut.portraitPageStyle(), 2);
    EXPECT_EQ(laidOut.lastPage(), 9);
}

// Turns at any pace, quick or slow: at every frame the record holds the page that showed the
// delay (and two frames) before, or a later one, so a kill loses at most the turns of the last
// delay. The pace of each run is the time from one tap to the next.
TEST_F(BookReadingTest, TheRecordIsNeverMoreThanTheDelayBehindThePageShown) {
    ASSERT_TRUE(openPlainBookOnOnePage());
    const std::string cbz = docs("comic.cbz");
    constexpr double kFrame = 1.0 / 60;
    for (const double apart : {0.15, 0.4, 0.9, 1.7, 2.6}) {
        SCOPED_TRACE(fnd::format("a turn every %.2f s", apart));
        reader().setPage(0);
        settle();
        ASSERT_TRUE(passFrames(kRecordDelay + 0.5));
        ASSERT_EQ(recordedPage(cbz), 0);
        // The page settled at each frame, newest last.
        std::vector<int> shown;
        const int taps = 8;
        const int frames = int(std::lround((taps * apart + kRecordDelay + 0.5) * 60));
        const int tapEvery = int(std::lround(apart * 60));
        int finger = -1, tapped = 0;
        for (int f = 0; f < frames; ++f) {
            if (f % tapEvery == 0 && tapped < taps) {
                finger = host->touchDown(right());
                ++tapped;
            } else if (finger >= 0 && f % tapEvery == 3) {
                host->touchUp(finger);
                finger = -1;
            }
            ASSERT_TRUE(passFrames(kFrame));
            shown.push_back(reader().currentPage());
            const int back = int(std::lround(kRecordDelay * 60)) + 2;
            if (int(shown.size()) > back) {
                const int then = shown[shown.size() - 1 - std::size_t(back)];
                const int recorded = recordedPage(cbz);
                ASSERT_GE(recorded, then) << "frame " << f << ": the record lags more than the delay";
            }
        }
        ASSERT_EQ(reader().currentPage(), taps);
        EXPECT_EQ(recordedPage(cbz), taps);
    }
}

// A book read in a process killed without warning, as a phone ends an app, after a quick run of
// turns: the next start opens a page no older than the one shown two seconds (and a turn) before
// the kill.
class KilledReadingTest : public BookReadingTest {
protected:
    void SetUp() override {
        BookReadingTest::SetUp();
        if (readertest::shareHomeWithKilledProcess(home.str())) prepareOwner();
    }
    void TearDown() override {
        BookReadingTest::TearDown();
        readertest::forgetKilledProcessHome();
    }
};

TEST_F(KilledReadingTest, QuickTurnsOutliveTheKillButThoseOfItsLastTwoSeconds) {
    constexpr int kTurns = 15;
    constexpr double kApart = 0.3, kHold = 0.06;
    const std::string cbz = docs("comic.cbz");
    kvtest::writePageBook(cbz, kvtest::plainPages(kTurns + 4));
    for (const double killedAfter : {0.2, 1.0, 2.5}) {  // from the last tap
        SCOPED_TRACE(fnd::format("killed %.1f s after the last of %d turns", killedAfter, kTurns));
        std::filesystem::remove_all(std::filesystem::path(home.str()) / "Library/Korvane/ContentsInfo");
        EXPECT_EXIT(
            {
                if (!open(cbz, 0)) std::exit(2);
                for (int i = 0; i < kTurns; ++i) {
                    if (i && !passFrames(kApart - kHold)) std::exit(3);
                    const int finger = host->touchDown(right());
                    if (!passFrames(kHold)) std::exit(3);
                    host->touchUp(finger);
                }
                if (!passFrames(killedAfter - kHold)) std::exit(3);
                // The last tap may still wait to be read as a single one.
                if (reader().currentPage() < kTurns - 1) std::exit(4);
                readertest::killAfterWrites();
            },
            ::testing::KilledBySignal(SIGKILL), "");
        // The taps, 0.3 s apart, made a turn and two seconds or more before the kill.
        const double kill = (kTurns - 1) * kApart + killedAfter;
        int old = 0;
        for (int i = 0; i < kTurns; ++i)
            if (i * kApart <= kill - kRecordDelay - kApart) ++old;
        ASSERT_NE(open(cbz), nullptr);
        EXPECT_GE(reader().currentPage(), old);
        EXPECT_LE(reader().currentPage(), kTurns);
        closeBook();
    }
}

// A write still due when the book closes, or when it is deleted or moved, never comes: the close
// wrote the record already, and a book gone from its place gets no record there again.
TEST_F(BookReadingTest, AWriteDueWhenTheBookClosesGoesOrMovesNeverComes) {
    constexpr double kDelay = kRecordDelay;
    const std::string moved = docs("moved.cbz");
    for (const char* how : {"closed", "deleted", "moved"}) {
        SCOPED_TRACE(how);
        ASSERT_TRUE(openPlainBookOnOnePage());
        const std::string cbz = docs("comic.cbz");
        ASSERT_TRUE(passFrames(kDelay + 0.5));
        const int before = recordedPage(cbz);
        host->tap(right());
        ASSERT_TRUE(passFrames(0.5));
        ASSERT_EQ(reader().currentPage(), 1);
        ASSERT_EQ(recordedPage(cbz), before) << "written before the delay was over";
        const std::string how_ = how;
        if (how_ == "closed") {
            reader().closeSelfView();
            EXPECT_EQ(recordedPage(cbz), 1) << "the close wrote the page";
            // Written since by someone else (another opening): a write of the closed screen's
            // would put its page back.
            FileProperty other(cbz);
            other.setLastPage(7);
            ASSERT_TRUE(other.save());
            host->advance(2 * kDelay);
            host->runUntilIdle();
            readertest::drainPageLoads();
            EXPECT_EQ(recordedPage(cbz), 7);
        } else {
            const auto record = FileProperty::propertyFilePath(cbz);
            ASSERT_TRUE(record);
            if (how_ == "deleted") {
                ASSERT_TRUE(korvane::FileUtil::removeFileAndDirectoryWithCache(cbz));
            } else {
                ASSERT_TRUE(korvane::FileUtil::renameFileAndDirectoryWithCache(cbz, moved));
            }
            ASSERT_TRUE(passFrames(2 * kDelay));
            waitForRecordWrites();
            EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(*record).parent_path()))
                << "the record was made again at the old place";
            if (how_ == "moved") {
                EXPECT_EQ(recordedPage(moved), before) << "the moved book's record was left alone";
            }
            closeBook();
            std::filesystem::remove(moved);
        }
        std::filesystem::remove(cbz);
    }
}


// Holds the record writes on their thread until released (for at most the one-minute bound),
// noting a write made on the main thread instead.
class HeldRecordWrites {
public:
    HeldRecordWrites() {
        FileProperty::setWriteObserverForTesting([this] {
            std::unique_lock lock(mutex_);
            if (fnd::RunLoop::isMainThread()) {
                onMainThread_ = true;
                return;
            }
            held_ = true;
            changed_.wait_for(lock, kvtest::kHangBound, [this] { return released_; });
        });
    }
    ~HeldRecordWrites() {
        release();
        waitForRecordWrites();
        FileProperty::setWriteObserverForTesting(nullptr);
    }
    bool held() {
        std::lock_guard lock(mutex_);
        return held_;
    }
    bool onMainThread() {
        std::lock_guard lock(mutex_);
        return onMainThread_;
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false, onMainThread_ = false, released_ = false;
};

// The delayed write goes to the disk beside the main thread: while the disk holds it, the pages
// keep turning, and it lands after.
TEST_F(BookReadingTest, TheDelayedRecordWriteLeavesTheMainThreadTurning) {
    const std::string cbz = docs("comic.cbz");
    ASSERT_TRUE(openPlainBookOnOnePage());
    ASSERT_TRUE(passFrames(kRecordDelay + 0.5));
    const int before = recordedPage(cbz);
    HeldRecordWrites writes;
    host->tap(right());
    ASSERT_TRUE(passFrames(kRecordDelay + 0.5));
    ASSERT_FALSE(writes.onMainThread()) << "the main thread wrote the record";
    ASSERT_TRUE(readertest::waitFor([&] { return writes.held(); })) << "the write never came";
    for (int i = 0; i < 2; ++i) {
        host->tap(right());
        ASSERT_TRUE(passFrames(0.5));
    }
    EXPECT_EQ(reader().currentPage(), 3);
    EXPECT_EQ(FileProperty(cbz).lastPage(), before);
    writes.release();
    EXPECT_EQ(recordedPage(cbz), 1);
    ASSERT_TRUE(passFrames(kRecordDelay));
    EXPECT_EQ(recordedPage(cbz), 3);
}

// A close while an older delayed write is still on its way to the disk: the record ends with the
// close's page, not the older one.
TEST_F(BookReadingTest, TheCloseIsWrittenAfterAnOlderDelayedWrite) {
    const std::string cbz = docs("comic.cbz");
    ASSERT_TRUE(openPlainBookOnOnePage());
    ASSERT_TRUE(passFrames(kRecordDelay + 0.5));
    {
        HeldRecordWrites writes;
        host->tap(right());
        ASSERT_TRUE(passFrames(kRecordDelay + 0.5));
        ASSERT_FALSE(writes.onMainThread()) << "the main thread wrote the record";
        ASSERT_TRUE(readertest::waitFor([&] { return writes.held(); })) << "the write never came";
        host->tap(right());
        ASSERT_TRUE(passFrames(0.5));
        ASSERT_EQ(reader().currentPage(), 2);
        // Let go once the close's write waits behind it, or once the close is over.
        std::atomic<bool> closed{false};
        std::thread releaser([&] {
            const auto deadline = std::chrono::steady_clock::now() + kvtest::kHangBound;
            while (!closed && FileProperty::pendingWrites() < 2 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
            writes.release();
        });
        reader().closeSelfView();
        closed = true;
        releaser.join();
    }
    EXPECT_EQ(recordedPage(cbz), 2);
    host->advance(2 * kRecordDelay);
    host->runUntilIdle();
    readertest::drainPageLoads();
    EXPECT_EQ(recordedPage(cbz), 2);
}

// The book's entry records a downloaded revision in the record while the book is open: the
// entry's copy, loaded before the turns, keeps the reader's page, and the reader's copy, loaded at
// the open, keeps the revision, at its delayed writes and at the close.
TEST_F(BookReadingTest, TheReadersWritesAndARevisionWrittenMeanwhileKeepEachOther) {
    const std::string cbz = docs("comic.cbz");
    ASSERT_TRUE(openPlainBookOnOnePage());
    ASSERT_TRUE(passFrames(kRecordDelay + 0.5));
    auto entry = korvane::ContentInfo::initWithPath(cbz);
    ASSERT_EQ(entry->revision(), -1);  // loaded, as the shelf's entry is
    ASSERT_TRUE(quickTaps({right()}, 2, 0.3));
    ASSERT_TRUE(passFrames(kRecordDelay));
    ASSERT_EQ(recordedPage(cbz), 2);

    entry->setRevision(42);
    waitForRecordWrites();
    EXPECT_EQ(FileProperty(cbz).revision(), 42);
    EXPECT_EQ(FileProperty(cbz).lastPage(), 2) << "the entry's write took the page back";

    host->tap(right());
    ASSERT_TRUE(passFrames(kRecordDelay + 0.5));
    ASSERT_EQ(recordedPage(cbz), 3);
    EXPECT_EQ(FileProperty(cbz).revision(), 42) << "the delayed write lost the revision";
    host->tap(right());
    ASSERT_TRUE(passFrames(0.5));
    closeBook();
    waitForRecordWrites();
    const FileProperty closed(cbz);
    EXPECT_EQ(closed.lastPage(), 4);
    EXPECT_EQ(closed.revision(), 42) << "the close lost the revision";
}

// The open book moved away and another put at its name while a write of its record is due: the
// write never lands on the other book, whether it is asked after the swap, waits on the writer
// during it, or is the close's.
TEST_F(BookReadingTest, ARecordDueForAMovedBookNeverLandsOnTheBookNowAtItsName) {
    const std::string cbz = docs("comic.cbz"), moved = docs("moved.cbz"), other = docs("other.cbz");
    for (const char* when : {"asked after", "on the writer", "the close"}) {
        SCOPED_TRACE(when);
        const std::string when_ = when;
        ASSERT_TRUE(openPlainBookOnOnePage());
        ASSERT_TRUE(passFrames(kRecordDelay + 0.5));
        const int before = recordedPage(cbz);
        kvtest::writePageBook(other, kvtest::plainPages(5));
        {
            FileProperty otherRecord(other);
            otherRecord.setLastPage(4);
            ASSERT_TRUE(otherRecord.save());
        }
        auto swap = [&] {
            ASSERT_TRUE(korvane::FileUtil::renameFileAndDirectoryWithCache(cbz, moved));
            ASSERT_TRUE(korvane::FileUtil::renameFileAndDirectoryWithCache(other, cbz));
        };
        auto expectTheOtherBooksRecord = [&](const char* after) {
            waitForRecordWrites();
            const FileProperty there(cbz);
            EXPECT_EQ(there.lastPage(), 4) << after;
            EXPECT_EQ(there.numberOfPages(), 5) << after;
        };
        host->tap(right());
        if (when_ == "on the writer") {
            HeldRecordWrites writes;
            ASSERT_TRUE(passFrames(kRecordDelay + 0.5));
            ASSERT_TRUE(readertest::waitFor([&] { return writes.held(); })) << "the write never came";
            swap();
        } else {
            ASSERT_TRUE(passFrames(0.5));
            swap();
            if (when_ == "asked after") {
                ASSERT_TRUE(passFrames(kRecordDelay));
            }
        }
        expectTheOtherBooksRecord("after the delayed write");
        closeBook();
        expectTheOtherBooksRecord("after the close");
        EXPECT_EQ(recordedPage(moved), before) << "the moved book's record was left alone";
        ASSERT_TRUE(korvane::FileUtil::removeFileAndDirectoryWithCache(cbz));
        ASSERT_TRUE(korvane::FileUtil::removeFileAndDirectoryWithCache(moved));
    }
}

}  // namespace

namespace {

TEST_F(BookReadingTest, APooledPageWhoseLoadWasCancelledIsAskedAgain) {
    const std::string cbz = docs("comic.cbz");
    kvtest::writePageBook(cbz, kvtest::plainPages(4));
    ASSERT_NE(open(cbz, 0), nullptr);
    // The pool holds the next page; a view taken, shown and replaced before its image came has
    // lost its load but stays listed.
    std::shared_ptr<korvane::AsyncImageView> next;
    for (const auto& view : reader().pagePool()->pageArray())
        if (view->page() == 1) next = view;
    ASSERT_TRUE(next) << reader().pagePool()->description();
    next->releaseImage();
    ASSERT_FALSE(next->loading());
    reader().nextPage();
    settle();
    EXPECT_EQ(reader().currentPage(), 1);
    EXPECT_FALSE(reader().isLoadingCurrentPage());
    EXPECT_EQ(pageOnScreen(), 1);
}

}  // namespace

namespace {

TEST_F(BookReadingTest, ALinkTakesTheTapBeforeTheZoneAndDoubleTapsFollowTheLastTurn) {
    const std::string cbz = docs("comic.cbz");
    kvtest::writePageBook(cbz, kvtest::plainPages(6));
    ASSERT_NE(open(cbz, 0), nullptr);
    // A link to page 4 over the next-page zone.
    auto& slot = *reader().pageTray(0);
    const Point at = right();
    const Point inLayer = slot.linkLayer()->convertPointFrom(at, nullptr);
    slot.linkLayer()->addLink(Rect(inLayer.x - 20, inLayer.y - 20, 40, 40), std::nullopt, 4);
    tap(at);
    EXPECT_EQ(reader().currentPage(), 4);
    EXPECT_EQ(pageOnScreen(), 4);

    // Two quick taps on the turn zone turn twice (with the pages cached, the second turn does
    // not wait for the first page's image).
    reader().setPage(0);
    ASSERT_TRUE(waitFor([&] { return reader().generatedCurrentBookCache(); }));
    settle();
    host->tap(right());
    host->tap(right());
    settle();
    EXPECT_EQ(reader().currentPage(), 2);
    // In the menu zone within 0.7 s of a forward turn a double tap is a tap: the menu opens
    // (single taps are only read after the second-tap wait, so the turn comes from the code).
    const Point middle(screen().width / 2, screen().height * 0.6);
    reader().nextPage();
    host->tap(middle);
    host->tap(middle);
    host->runUntilIdle();
    EXPECT_FALSE(reader().isZooming());
    EXPECT_TRUE(reader().isMenuOpen());
    reader().closeCatalog();
    settle();
    ASSERT_FALSE(reader().isMenuOpen());
    // After a backward turn it zooms.
    reader().prevPage();
    host->tap(middle);
    host->tap(middle);
    settle();
    EXPECT_TRUE(reader().isZooming());
    EXPECT_FALSE(reader().isMenuOpen());
}

TEST_F(BookReadingTest, TheHUDTheCacheProgressAndTheTapZoneExplanation) {
    const std::string cbz = docs("comic.cbz");
    kvtest::writePageBook(cbz, kvtest::plainPages(9));
    ASSERT_NE(open(cbz, 0), nullptr);
    reader().nextPage();
    host->runUntilIdle();
    EXPECT_TRUE(reader().pageHUD()->isShowing());
    EXPECT_EQ(reader().pageHUD()->pageLabel()->text(), "2 / 9");
    // Its bottom-left corner 4 points from the screen's.
    const Rect hud = reader().pageHUD()->frame();
    EXPECT_NEAR(hud.minX(), 4, 1);
    EXPECT_NEAR(reader().view()->bounds().size.height - hud.maxY(), 4, 1);
    settle();
    host->advance(5);
    EXPECT_FALSE(reader().pageHUD()->isShowing());
    Preferences::setBool("show_page_number", false);
    reader().nextPage();
    host->runUntilIdle();
    EXPECT_FALSE(reader().pageHUD()->isShowing());

    // The cache generation's progress: shown with its text, the text kept current when the
    // setting hides it, and hidden when the book is done.
    Preferences::setBool("show_progress_of_cache_generation", true);
    reader().progress(cbz, 4, 9);
    ASSERT_TRUE(reader().progressHUD());
    EXPECT_FALSE(reader().progressHUD()->isHidden());
    EXPECT_EQ(reader().progressLabel()->text(), "Optimizing 5/9");
    const Rect progress = reader().progressHUD()->frame();
    EXPECT_NEAR(reader().view()->bounds().size.width - progress.maxX(), 4, 1);
    Preferences::setBool("show_progress_of_cache_generation", false);
    reader().progress(cbz, 5, 9);
    EXPECT_TRUE(reader().progressHUD()->isHidden());
    EXPECT_EQ(reader().progressLabel()->text(), "Optimizing 6/9");
    reader().finishCacheGeneration();
    EXPECT_TRUE(reader().generatedCurrentBookCache());

    // The tap zones explained: one label per zone of the layout, gone with a tap.
    struct Case {
        int layout;
        std::vector<std::string> texts;
    } cases[] = {
        {0, {"Close", "Menu", "Next Page", "Previous Page"}},
        {1, {"Next Page", "Previous Page", "Close", "Menu"}},
        {2, {"Previous Page", "Previous Page", "Next Page", "Next Page", "Close", "Menu"}},
    };
    for (const Case& c : cases) {
        BookViewController::setTapZones(c.layout);
        reader().showTapZones();
        host->advance(0.6);
        auto overlay = reader().tapZonesExplanation();
        ASSERT_TRUE(overlay);
        std::vector<std::string> texts;
        for (const auto& v : overlay->subviews())
            if (auto label = std::dynamic_pointer_cast<ui::Label>(v)) texts.push_back(label->text());
        EXPECT_EQ(texts, c.texts) << "layout " << c.layout;
        EXPECT_EQ(overlay->alpha(), 1.0);
    }
    host->tap(Point(screen().width / 2, screen().height / 2));
    host->advance(0.5);
    EXPECT_FALSE(reader().tapZonesExplanation());
    EXPECT_EQ(reader().view()->subviews().end(),
              std::find_if(reader().view()->subviews().begin(), reader().view()->subviews().end(), [](const auto& v) {
                  return std::dynamic_pointer_cast<korvane::TouchDetectionView>(v) != nullptr;
              }));
}

// A book opened by a tap: its pages are made in the background once the window has idled for
// its interval, with no further touch; the worker's reports wake the main loop, which waits in
// earnest here. The pill counts against the whole book also for the pages before the reader's.
TEST_F(BookReadingTest, TheBooksPagesAreMadeInTheBackgroundOnceTheWindowIdles) {
    // Opening moves the test clock three seconds: the interval is longer, so that the worker is
    // still held when the book is open and nothing races the look below.
    constexpr double kIdleInterval = 10;
    const auto appWindow = useAppWindow(kIdleInterval);
    Preferences::setBool("show_progress_of_cache_generation", true);
    const std::string cbz = docs("idle.cbz");
    kvtest::writePageBook(cbz, kvtest::plainPages(6));
    host->tap(Point(10, 10));  // the tap that opened the book, as on the shelf
    ASSERT_NE(open(cbz, 5), nullptr);
    ASSERT_FALSE(appWindow->window->isIdling()) << "the window idled while the book opened";
    ASSERT_FALSE(reader().generatedCurrentBookCache()) << "the pages were made right after opening";
    host->advance(kIdleInterval);  // the window idles
    ASSERT_TRUE(appWindow->window->isIdling());
    // Each report of the worker must wake the loop out of its wait (no busy turning here).
    const auto deadline = std::chrono::steady_clock::now() + kvtest::kHangBound;
    while (!reader().generatedCurrentBookCache() && std::chrono::steady_clock::now() < deadline)
        fnd::RunLoop::main().runOnce(1.0);
    EXPECT_TRUE(reader().generatedCurrentBookCache()) << "the pages waited for a touch";
    ASSERT_TRUE(reader().progressLabel());
    // Made from the reader's page to the end, then from the start: the last report is of a
    // page before the reader's (one the screen made itself is skipped).
    const std::string text = reader().progressLabel()->text();
    EXPECT_TRUE(text.starts_with("Optimizing ") && text.ends_with("/6")) << text;
    reader().closeSelfView();
    host->advance(1.0);
    readertest::drainPageLoads();
}

TEST_F(BookReadingTest, TheNextAndPreviousDocumentsOfTheFolderSkipSubfolders) {
    std::filesystem::create_directories(docs("set"));
    for (const char* name : {"a.cbz", "c.cbz"}) kvtest::writePageBook(docs(std::string("set/") + name), kvtest::plainPages(2));
    writeColourPdf(docs("set/e.pdf"), 2);
    std::filesystem::create_directories(docs("set/d folder"));
    std::filesystem::create_directories(docs("set/b folder"));
    ASSERT_NE(open(docs("set/c.cbz")), nullptr);
    EXPECT_EQ(reader().getNextPrevFilePath(false).value_or("none"), docs("set/a.cbz"));
    EXPECT_EQ(reader().getNextPrevFilePath(true).value_or("none"), docs("set/e.pdf"));
    reader().changeDocument(docs("set/e.pdf"), 0);
    settle();
    EXPECT_FALSE(reader().getNextPrevFilePath(true));
    reader().changeDocument(docs("set/a.cbz"), 0);
    settle();
    EXPECT_FALSE(reader().getNextPrevFilePath(false));
}

}  // namespace

namespace {

TEST_F(BookReadingTest, ABookInALockedFolderOpensOnlyWithThePasswordAndLeavesNoHistory) {
    using korvane::SecurityManager;
    kvtest::FakePrompts prompts;
    SecurityManager::clearAllowedPathList();
    SecurityManager::setPassword(SecurityManager::kFolderPasswordKey, "open sesame");
    std::filesystem::create_directories(docs("Locked"));
    korvane::FolderProperty folder(docs("Locked"));
    folder.setPasswordLock(true);
    ASSERT_TRUE(folder.save());
    const std::string book = docs("Locked/comic.cbz");
    kvtest::writePageBook(book, kvtest::plainPages(5));
    FileProperty saved(book);
    saved.setLastPage(2);
    ASSERT_TRUE(saved.save());
    korvane::RecentsData::resetDefaultRecentsDataForTesting();

    // Cancelled, then a wrong password: nothing is presented.
    for (bool cancel : {true, false}) {
        BookViewController::openDocument(owner.get(), book, nullptr);
        host->runUntilIdle();
        ASSERT_EQ(prompts.open().size(), 1u);
        cancel ? prompts.open().front()->cancel() : prompts.open().front()->type("guess");
        host->advance(1.0);
        EXPECT_FALSE(BookViewController::isOpening());
        EXPECT_EQ(owner->modalViewController(), nullptr);
        ui::AlertView::dismissAll();  // the wrong password's message
        host->advance(1.0);
    }
    // The right one opens the book at its saved page.
    BookViewController::openDocument(owner.get(), book, nullptr);
    host->runUntilIdle();
    ASSERT_EQ(prompts.open().size(), 1u);
    prompts.open().front()->type("open sesame");
    host->advance(1.0);
    settle();
    ASSERT_TRUE(BookViewController::isOpening());
    EXPECT_EQ(reader().currentPage(), 2);
    EXPECT_EQ(pageOnScreen(), 2);
    tap(right());
    // Neither resigning active nor closing puts the locked book into the history.
    ui::Application::shared().becomeActive();
    ui::Application::shared().resignActive();
    ui::Application::shared().becomeActive();
    reader().closeSelfView();
    host->advance(1.0);
    EXPECT_EQ(FileProperty(book).lastPage(), 3);
    korvane::RecentsData::resetDefaultRecentsDataForTesting();
    EXPECT_TRUE(korvane::RecentsData::getDefaultRecentsData().arrayBooks().empty());
    SecurityManager::clearAllowedPathList();
}

}  // namespace

namespace {

// Pages already seen come back, by turns and by quick taps in both directions, from what is
// already decoded or as their thumbnail while the page is decoded in the background: the main
// thread never decodes a full page, so no turn and no tap waits for one (on a tablet a page is
// some 20 MB of pixels). Nor does a quick tap decode the thumbnail it shows: the thumbnails of the
// pages around are decoded ahead in the background (a tablet's thumbnail of a camera photo took
// a tap's frame 20 ms and more).
TEST_F(BookReadingTest, PagesAlreadySeenAreNeverDecodedOnTheMainThread) {
    closeScreen();
    openScreen(host::DeviceKind::Tablet, 2);
    prepareOwner();
    constexpr int kPages = 12;
    const std::string cbz = docs("comic.cbz");
    kvtest::writePageBook(cbz, kvtest::plainPages(kPages));
    std::set<std::string> pageFiles;
    for (int p = 0; p < kPages; ++p)
        for (int size : {korvane::ImageLoader::kSizeFullPage, korvane::ImageLoader::kSizeThumbnail})
            pageFiles.insert(*korvane::ImageLoader::getCachePath(cbz, p, size));
    std::mutex lock;
    std::vector<std::string> decodedOnMain;
    korvane::ResourceCacheManager::setDecodeHookForTesting([&](const std::string& path) {
        if (!fnd::RunLoop::isMainThread() || !pageFiles.contains(path)) return;
        std::lock_guard guard(lock);
        decodedOnMain.push_back(fnd::lastPathComponent(path));
    });
    // Taps 0.2 s apart, at points too far apart to count as a double tap; the thumbnails around
    // the new page are decoded within the 0.2 s (the wait is a guard).
    auto quickTaps = [&](Point at, int taps) {
        for (int i = 0; i < taps; ++i) {
            host->tap(Point(at.x, at.y - 60 * (i % 2)));
            host->advance(0.21);
            EXPECT_TRUE(korvane::PagePreviews::waitUntilDone(60));
        }
        settle();
    };
    for (int effect : {0, 1, 3}) {
        SCOPED_TRACE(fnd::format("effect %d", effect));
        Preferences::setInteger("page_turn_effect", effect);
        ASSERT_NE(open(cbz, 0), nullptr);
        // Read forward: each page is made once, its cache files written.
        for (int i = 0; i < 6; ++i) tap(right());
        ASSERT_EQ(reader().currentPage(), 6);
        {
            std::lock_guard guard(lock);
            decodedOnMain.clear();
        }
        for (int page = 5; page >= 3; --page) {
            tap(left());
            EXPECT_EQ(reader().currentPage(), page);
            EXPECT_EQ(pageOnScreen(), page);
        }
        quickTaps(left(), 3);
        EXPECT_EQ(reader().currentPage(), 0);
        quickTaps(right(), 5);
        EXPECT_EQ(reader().currentPage(), 5);
        EXPECT_EQ(pageOnScreen(), 5);
        {
            std::lock_guard guard(lock);
            std::string names;
            for (const auto& name : decodedOnMain) names += name + " ";
            EXPECT_TRUE(decodedOnMain.empty()) << "decoded on the main thread: " << names;
        }
        // Settled, the slot shows the page in full.
        ASSERT_TRUE(waitFor([&] { return !reader().pageTray(0)->contentView()->loading(); }));
        host->runUntilIdle();
        const auto& shown = reader().pageTray(0)->contentView();
        EXPECT_EQ(shown->imageSize(), korvane::ImageLoader::kSizeFullPage);
        EXPECT_FALSE(shown->showsPreview());
        reader().closeSelfView();
        host->advance(1.0);
        host->runUntilIdle();
        readertest::drainPageLoads();
    }
    korvane::ResourceCacheManager::setDecodeHookForTesting(nullptr);
}

// Holds the making of one page of a book (on whatever thread makes it) until released; a bound
// keeps a test that never releases it from hanging. A making let go may still be on its way out
// of the hold when the hold is gone: what it waits on is shared with it.
class PageMakingHold {
public:
    PageMakingHold(const std::string& book, int held) : state_(std::make_shared<State>()) {
        korvane::ImageLoader::setCreationHookForTesting(
            [state = state_, book, held](const std::string& path, int page) {
                if (page != held || path != book) return;
                std::unique_lock lock(state->mutex);
                ++state->waiting;
                state->changed.wait_for(lock, kvtest::kHangBound, [&] { return state->released; });
                --state->waiting;
            });
    }
    ~PageMakingHold() {
        release();
        korvane::ImageLoader::setCreationHookForTesting(nullptr);
    }
    void release() {
        std::lock_guard lock(state_->mutex);
        state_->released = true;
        state_->changed.notify_all();
    }
    // A making of the page waits now.
    bool holding() {
        std::lock_guard lock(state_->mutex);
        return state_->waiting > 0;
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool released = false;
        int waiting = 0;
    };
    std::shared_ptr<State> state_;
};

// A page already seen comes back at once, in either direction, while the pool decodes another
// page in the background: the turn reads the page's thumbnail on the main thread and never waits
// for that decode (a tablet's full page takes tens of milliseconds to decode).
TEST_F(BookReadingTest, ATurnToASeenPageNeverWaitsForAPageDecodedInTheBackground) {
    constexpr int kPages = 10, kCome = 4;
    const std::string cbz = docs("comic.cbz");
    kvtest::writePageBook(cbz, kvtest::plainPages(kPages, 600, 900));
    const std::string full = *korvane::ImageLoader::getCachePath(cbz, kCome, korvane::ImageLoader::kSizeFullPage);
    struct Hold {
        std::mutex mutex;
        std::condition_variable changed;
        bool waiting = false, released = false;
    };
    for (bool forward : {false, true}) {
        SCOPED_TRACE(forward ? "forward" : "back");
        ASSERT_NE(open(cbz, 0), nullptr);
        for (int i = 0; i < 6; ++i) tap(right());
        if (forward)
            for (int i = 0; i < 4; ++i) tap(left());
        ASSERT_EQ(reader().currentPage(), forward ? 2 : 6);
        // Nothing decoded is at hand any more (as after a memory warning), and the full page of
        // the page to come is decoded for the pool, held there until released. The pool loads
        // still on their way land first: a load of the page waiting behind one would take its
        // image.
        readertest::drainPageLoads();
        host->runUntilIdle();
        korvane::ResourceCacheManager::releaseAllCache();
        auto hold = std::make_shared<Hold>();
        korvane::ResourceCacheManager::setDecodeHookForTesting([hold, full](const std::string& path) {
            if (fnd::RunLoop::isMainThread() || path != full) return;
            std::unique_lock lock(hold->mutex);
            hold->waiting = true;
            hold->changed.wait_for(lock, kvtest::kHangBound, [&] { return hold->released; });
            hold->waiting = false;
        });
        auto waiting = [&] {
            std::lock_guard lock(hold->mutex);
            return hold->waiting;
        };
        const Point zone = forward ? right() : left();
        tap(zone);
        ASSERT_TRUE(waitFor(waiting)) << "the pool decodes the page next to the new one";
        host->tap(zone);
        host->advance(0.3);
        EXPECT_TRUE(waiting()) << "the turn waited for the page's decode";
        EXPECT_EQ(reader().currentPage(), kCome);
        EXPECT_EQ(pageOnScreen(), kCome);
        {
            std::lock_guard lock(hold->mutex);
            hold->released = true;
            hold->changed.notify_all();
        }
        settle();
        korvane::ResourceCacheManager::setDecodeHookForTesting(nullptr);
        ASSERT_TRUE(waitFor([&] { return !reader().pageTray(0)->contentView()->loading(); }));
        host->runUntilIdle();
        EXPECT_EQ(shownPixelSize(), "480x720");
        closeBook();
    }
}

// A page that comes back while its full image is still being made shows its thumbnail meanwhile;
// whatever runs of turns, jumps and pool fills came between, once the page is made the page on
// screen is shown in full: the image shown has the page's own pixels, not its thumbnail's
// stretched over the page.
TEST_F(BookReadingTest, APageShownByItsThumbnailEndsInFullWhateverCameBetween) {
    // The app's own window: the book's pages are made in the background only once it idles, so
    // during the taps nothing but the reader asks for a page.
    const auto appWindow = useAppWindow(3600);
    Preferences::setInteger("page_turn_effect", BookViewController::kEffectFade);
    constexpr int kPages = 10, kHeld = 4;
    const std::string cbz = docs("comic.cbz");
    // Pages larger than the phone's page image: the page is 480 x 720, its thumbnail 116 x 174.
    kvtest::writePageBook(cbz, kvtest::plainPages(kPages, 600, 900));
    // Steps from page 6, with page 4's full image gone and its making held: b and f quick taps
    // back and forward (0.2 s apart, the turn still running), '.' a pause in which turns end and
    // the pool fills, j a jump to page 4 through the page navigator. Each ends with a pause.
    const char* sequences[] = {"bb",    "b.bb.j5bb.f", "b.bb.f.j5.j4", "b.bb.f", "bbf.b",
                               "j4.bf", "bbbbff",      "b.j3.f",       "bb.j5b"};
    int side = 0;
    for (const char* steps : sequences) {
        SCOPED_TRACE(std::string("steps ") + steps);
        ASSERT_NE(open(cbz, 0), nullptr);
        for (int i = 0; i < 6; ++i) tap(right());
        ASSERT_EQ(reader().currentPage(), 6);
        const std::string full = *korvane::ImageLoader::getCachePath(cbz, kHeld, korvane::ImageLoader::kSizeFullPage);
        ASSERT_TRUE(fnd::fileExists(full));
        {
            PageMakingHold hold(cbz, kHeld);
            ASSERT_TRUE(fnd::removeItem(full));
            // What the loads started so far bring has landed, but for those behind the held page.
            auto land = [&] {
                EXPECT_TRUE(waitFor([&] { return korvane::ImageLoader::waitForBackgroundLoads(0) || hold.holding(); }));
                host->runUntilIdle();
            };
            auto quickTap = [&](Point at) {
                host->tap(Point(at.x, at.y - 60 * (side++ % 2)));  // never two taps at one point
                host->advance(0.21);
                land();
            };
            auto pause = [&] {
                for (int i = 0; i < 3; ++i) {
                    host->advance(0.3);
                    land();
                }
            };
            for (const char* step = steps; *step; ++step) {
                switch (*step) {
                    case 'b': quickTap(left()); break;
                    case 'f': quickTap(right()); break;
                    case '.': pause(); break;
                    case 'j': {
                        const int to = *++step - '0';
                        host->tap(Point(screen().width / 2, screen().height * 0.6));  // the menu
                        pause();
                        ASSERT_TRUE(reader().isMenuOpen());
                        korvane::PageNavigator& navigator = *reader().menuController()->pageNavigator();
                        navigator.setPage(to);
                        host->runUntilIdle();
                        korvane::PageNavigatorItem* item = navigator.itemForPage(to);
                        ASSERT_TRUE(item);
                        host->tap(item->convertPointTo(Point(40, 60), appWindow->window.get()));
                        host->advance(0.31);  // past the wait for a second tap
                        land();
                        break;
                    }
                }
            }
            pause();
            EXPECT_EQ(reader().currentPage(), kHeld);
        }
        // Made now: the page on screen ends in full, and stays so.
        for (int i = 0; i < 4; ++i) {
            host->advance(1.0);
            EXPECT_TRUE(korvane::ImageLoader::waitForBackgroundLoads(60));
            host->runUntilIdle();
        }
        EXPECT_EQ(reader().currentPage(), kHeld);
        EXPECT_EQ(pageOnScreen(), kHeld);
        EXPECT_EQ(shownPixelSize(), "480x720");
        closeBook();
    }
}

}  // namespace

namespace {

// Taps paced as a reader taps, each landing while the turn of the one before may still run:
// n taps turn n steps at any pace, both ways, with every effect, one page or two in view, and
// a run of taps back to the first page stops there without the first-page menu. Taps at one
// spot make the platform count double, triple... taps; taps 60 points apart count as single
// taps each, however quick (three spots: a tap counts as the second of any tap near it that
// lifted within the double-tap time). Taps alternating next and previous end where they
// began, or one step on: the third tap is the platform's double of the first, with a tap
// elsewhere between them.
TEST_F(BookReadingTest, EachOfAQuickRunOfTapsTurnsOneStep) {
    constexpr int kTaps = 8;
    struct Setup {
        host::DeviceKind device;
        int pageStyle;  // 0 one page, 2 two pages
    };
    struct Pace {
        double apart;
        double shift;  // each tap this much higher than the one before, in rounds of three
    };
    auto taps = [&](const std::vector<Point>& spots, int n, const Pace& pace) {
        return quickTaps(spots, n, pace.apart, pace.shift);
    };
    for (const Setup& setup :
         {Setup{host::DeviceKind::Phone, 0}, Setup{host::DeviceKind::Tablet, 0}, Setup{host::DeviceKind::Tablet, 2}}) {
        closeScreen();
        openScreen(setup.device, 1);
        prepareOwner();
        const std::string cbz = docs("comic.cbz");
        kvtest::writePageBook(cbz, kvtest::plainPages(2 * kTaps + 4));
        const int step = setup.pageStyle == 2 ? 2 : 1;
        for (int effect = 0; effect <= 3; ++effect) {
            Preferences::setInteger("page_turn_effect", effect);
            for (const Pace& pace : {Pace{0.15, 0}, Pace{0.2, 0}, Pace{0.3, 0}, Pace{0.5, 0}, Pace{0.2, 60}}) {
                SCOPED_TRACE(fnd::format("%s, %d in view, effect %d, taps %.2f s and %g points apart",
                                         setup.device == host::DeviceKind::Tablet ? "tablet" : "phone", step, effect,
                                         pace.apart, pace.shift));
                if (!BookViewController::existing()) {
                    ASSERT_NE(open(cbz, 0), nullptr);
                    reader().setOriginPortraitPageStyle(setup.pageStyle);
                    reader().setOriginStartWithFrontCover(0);
                    reader().refresh();
                    ASSERT_TRUE(waitFor([&] { return reader().generatedCurrentBookCache(); }));
                    ASSERT_EQ(reader().numberOfPagesInView(), step);
                }
                reader().setPage(0);
                settle();
                ASSERT_TRUE(taps({right()}, kTaps, pace));
                EXPECT_EQ(reader().currentPage(), kTaps * step) << "forward";
                const int middle = kTaps / 2 * step;
                for (int n : {3, 4}) {
                    reader().setPage(middle);
                    settle();
                    ASSERT_TRUE(taps({right(), left()}, n, pace));
                    EXPECT_EQ(reader().currentPage(), middle + n % 2 * step) << n << " taps next, previous, next...";
                    reader().setPage(middle);
                    settle();
                    ASSERT_TRUE(taps({left(), right()}, n, pace));
                    EXPECT_EQ(reader().currentPage(), middle - n % 2 * step) << n << " taps previous, next, previous...";
                }
                reader().setPage(kTaps * step);
                settle();
                if (!taps({left()}, kTaps, pace)) {
                    ADD_FAILURE() << "back: the taps went past the first page and closed the book";
                    host->runUntilIdle();
                    readertest::drainPageLoads();
                    continue;
                }
                EXPECT_EQ(reader().currentPage(), 0) << "back";
                EXPECT_EQ(reader().firstPageMenu(), nullptr) << "back: a tap went past the first page";
                settle();
                EXPECT_EQ(slots().first, 0);
            }
            if (BookViewController::existing()) reader().closeSelfView();
            host->advance(1.0);
            host->runUntilIdle();
            readertest::drainPageLoads();
        }
    }
}

}  // namespace

namespace {

// Two fingers tapping at once (down together or one after the other, on one page or apart,
// lifted together or one by one) turn nothing and leave the screen to the taps after them: the
// next tap turns forward, the one after back, phone and tablet. Two fingers on one page reach
// the screen's scroll view as one touch only, the other being counted in the event.
TEST_F(BookReadingTest, TapsAfterATwoFingerTapTurnAsEver) {
    using Phase = ui::TouchPhase;
    struct Case {
        const char* name;
        Point a, b;
        bool downTogether, upTogether, bFirstUp;
    };
    for (host::DeviceKind device : {host::DeviceKind::Phone, host::DeviceKind::Tablet}) {
        closeScreen();
        openScreen(device, 1);
        prepareOwner();
        ASSERT_TRUE(openPlainBookOnOnePage());
        const double w = screen().width, h = screen().height;
        const Case cases[] = {
            {"on one page, together", Point(0.6 * w, 0.6 * h), Point(0.4 * w, 0.4 * h), true, true, false},
            {"on one page, lifted one by one", Point(0.6 * w, 0.6 * h), Point(0.4 * w, 0.4 * h), true, false, false},
            {"on one page, the other lifted first", Point(0.6 * w, 0.6 * h), Point(0.4 * w, 0.4 * h), true, false,
             true},
            {"on one page, down one by one", Point(0.6 * w, 0.6 * h), Point(0.4 * w, 0.4 * h), false, true, false},
            {"far apart, one by one", right(), Point(0.1 * w, 0.1 * h), false, false, false},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(fnd::format("%s: %s", device == host::DeviceKind::Tablet ? "tablet" : "phone", c.name));
            reader().setPage(4);
            settle();
            const int a = host->newFinger(), b = host->newFinger();
            if (c.downTogether) {
                host->touches({{a, Phase::Began, c.a}, {b, Phase::Began, c.b}});
            } else {
                host->touches({{a, Phase::Began, c.a}});
                host->advance(0.03);
                host->touches({{b, Phase::Began, c.b}});
            }
            host->advance(0.06);
            if (c.upTogether) {
                host->touches({{a, Phase::Ended, c.a}, {b, Phase::Ended, c.b}});
            } else {
                const int first = c.bFirstUp ? b : a, second = c.bFirstUp ? a : b;
                host->touches({{first, Phase::Ended, c.bFirstUp ? c.b : c.a}});
                host->advance(0.03);
                host->touches({{second, Phase::Ended, c.bFirstUp ? c.a : c.b}});
            }
            host->advance(1.0);
            settle();
            EXPECT_EQ(reader().currentPage(), 4) << "the two-finger tap";
            EXPECT_FALSE(reader().isMenuOpen());
            tap(right());
            EXPECT_EQ(reader().currentPage(), 5) << "the tap after it";
            tap(left());
            EXPECT_EQ(reader().currentPage(), 4) << "the next tap";
        }
        closeBook();
    }
}

// Just after a two-finger tap, within the double-tap time, taps where one of its fingers was:
// one tap there is a single tap (the menu zone opens the menu) and two are a double tap (the
// zoom), though the platform counts the first of them as the next tap of that finger. Phone and
// tablet; the fingers down together or one by one.
TEST_F(BookReadingTest, TapsWhereATwoFingerTapJustLiftedAreTheirOwnTaps) {
    using Phase = ui::TouchPhase;
    for (host::DeviceKind device : {host::DeviceKind::Phone, host::DeviceKind::Tablet}) {
        closeScreen();
        openScreen(device, 1);
        prepareOwner();
        Preferences::setBool("enable_double_tap_to_zoom", true);
        ASSERT_TRUE(openPlainBookOnOnePage());
        const double w = screen().width, h = screen().height;
        const Point menu(w / 2, 0.6 * h), other(0.6 * w, 0.4 * h);
        for (bool downTogether : {true, false}) {
            for (int taps : {1, 2}) {
                SCOPED_TRACE(fnd::format("%s, fingers down %s, %d tap(s) after",
                                         device == host::DeviceKind::Tablet ? "tablet" : "phone",
                                         downTogether ? "together" : "one by one", taps));
                reader().setPage(4);
                host->advance(1.0);
                settle();
                const int a = host->newFinger(), b = host->newFinger();
                if (downTogether) {
                    host->touches({{a, Phase::Began, menu}, {b, Phase::Began, other}});
                } else {
                    host->touches({{a, Phase::Began, menu}});
                    host->advance(0.03);
                    host->touches({{b, Phase::Began, other}});
                }
                host->advance(0.06);
                host->touches({{a, Phase::Ended, menu}, {b, Phase::Ended, other}});
                host->advance(0.1);
                ASSERT_TRUE(quickTaps({menu}, taps, 0.1));
                settle();
                EXPECT_EQ(reader().currentPage(), 4);
                EXPECT_EQ(reader().isMenuOpen(), taps == 1) << "the menu";
                EXPECT_EQ(reader().isZooming(), taps == 2) << "the zoom";
                if (reader().isMenuOpen()) reader().closeCatalog();
                if (reader().isZooming()) {
                    zoomBackOut(menu);
                    ASSERT_FALSE(reader().isZooming());
                }
            }
        }
        closeBook();
    }
}

// Two fingers that come down on the page as a tap's menu opens were meant for the page: their
// pinch zooms nothing and closes the menu, spread or pinched in, down together or one by one
// (the later finger then lands on the open menu). Phone and tablet.
TEST_F(BookReadingTest, APinchThatBeginsAsTheMenuOpensOnlyClosesIt) {
    using Phase = ui::TouchPhase;
    struct Case {
        const char* name;
        bool together;
        double from, to;  // each finger's distance from the page's centre
    };
    const Case cases[] = {
        {"down together, spread", true, 40, 120},
        {"down together, pinched in", true, 120, 40},
        {"down one by one, spread", false, 40, 120},
    };
    for (host::DeviceKind device : {host::DeviceKind::Phone, host::DeviceKind::Tablet}) {
        closeScreen();
        openScreen(device, 1);
        prepareOwner();
        Preferences::setBool("enable_double_tap_to_zoom", true);
        ASSERT_TRUE(openPlainBookOnOnePage());
        const double w = screen().width, h = screen().height;
        const Point menu(w / 2, 0.6 * h), c(w / 2, h / 2);
        for (const Case& k : cases) {
            SCOPED_TRACE(fnd::format("%s: %s", device == host::DeviceKind::Tablet ? "tablet" : "phone", k.name));
            reader().setPage(4);
            host->advance(1.0);
            settle();
            const int t = host->touchDown(menu);
            host->advance(0.06);
            host->touchUp(t);
            host->advance(0.04);
            const int a = host->newFinger(), b = host->newFinger();
            if (k.together) {
                host->touches(
                    {{a, Phase::Began, Point(c.x - k.from, c.y)}, {b, Phase::Began, Point(c.x + k.from, c.y)}});
            } else {
                host->touches({{a, Phase::Began, Point(c.x - k.from, c.y)}});
                host->advanceFrames(1);
                host->touches({{b, Phase::Began, Point(c.x + k.from, c.y)}});
            }
            const int steps = 8;
            for (int i = 1; i <= steps; ++i) {
                host->advanceFrames(1);
                const double d = k.from + (k.to - k.from) * i / steps;
                host->touches({{a, Phase::Moved, Point(c.x - d, c.y)}, {b, Phase::Moved, Point(c.x + d, c.y)}});
            }
            host->touches({{a, Phase::Ended, Point(c.x - k.to, c.y)}, {b, Phase::Ended, Point(c.x + k.to, c.y)}});
            host->advance(1.0);
            settle();
            EXPECT_EQ(reader().currentPage(), 4);
            EXPECT_FALSE(reader().isMenuOpen());
            EXPECT_FALSE(reader().isZooming());
            EXPECT_EQ(reader().scrollView()->zoomScale(), 1.0);
            if (reader().isMenuOpen()) reader().closeCatalog();
            if (reader().isZooming()) {
                zoomBackOut(menu);
                ASSERT_FALSE(reader().isZooming());
            }
        }
        closeBook();
    }
}

// A finger that comes down on the page as a quick tap's menu opens over it closes the menu at its
// lift, and on a turn zone turns the page it was aimed at as well. Touches the rule must still
// read: a press on a menu button by a second finger while that finger rests (the button is
// pressed, whether it lifts soon after, long after or together with the resting one, and the menu
// is left to it); a press dragged off the button, or a second finger resting where the menu takes
// no press (the resting finger turns, and the page's next tap finds the page); and a touch near
// the menu tap that wobbled too far to be its second tap (the menu it lets open closes at its
// lift, and the next quick tap turns the page). Phone and tablet.
TEST_F(BookReadingTest, TouchesUnderWayWhenTheMenuOpensLeaveItsButtonsAndThePageTheirTaps) {
    struct Press {
        const char* name;
        double after;  // from the resting finger's lift to the press's; below zero: together
    };
    const Press presses[] = {{"soon after", 0.06}, {"long after", 0.4}, {"together", -1}};
    for (host::DeviceKind device : {host::DeviceKind::Phone, host::DeviceKind::Tablet}) {
        const char* on = device == host::DeviceKind::Tablet ? "tablet" : "phone";
        closeScreen();
        openScreen(device, 1);
        prepareOwner();
        Preferences::setBool("enable_double_tap_to_zoom", false);
        ASSERT_TRUE(openPlainBookOnOnePage());
        const Point menu(screen().width / 2, 0.6 * screen().height);
        // A quick tap on the menu zone on page 4, the next touch due 0.1 s after it.
        auto quickMenuTap = [&] {
            reader().setPage(4);
            settle();
            const int m = host->touchDown(menu);
            EXPECT_TRUE(passFrames(0.04));
            host->touchUp(m);
            EXPECT_TRUE(passFrames(0.06));
        };
        // Then a finger down on the next zone as the menu opens.
        auto restOnTheMenu = [&] {
            quickMenuTap();
            const int resting = host->touchDown(right());
            EXPECT_TRUE(passFrames(0.1));
            EXPECT_TRUE(reader().isMenuOpen());
            return resting;
        };
        auto penButton = [&] {
            ui::View& pen = *reader().menuController()->buttonPen;
            const Rect b = pen.bounds();
            return pen.convertPointTo(Point(b.midX(), b.midY()), nullptr);
        };
        for (const Press& p : presses) {
            SCOPED_TRACE(fnd::format("%s: the pen pressed, lifting %s", on, p.name));
            const int resting = restOnTheMenu();
            const Point at = penButton();
            const int press = host->touchDown(at);
            ASSERT_TRUE(passFrames(0.04));
            if (p.after < 0) {
                host->touches({{resting, ui::TouchPhase::Ended, right()}, {press, ui::TouchPhase::Ended, at}});
            } else {
                host->touchUp(resting);
                ASSERT_TRUE(passFrames(p.after));
                host->touchUp(press);
            }
            ASSERT_TRUE(passFrames(0.5));
            settle();
            EXPECT_TRUE(reader().noteMode()) << "the pen button's press was lost";
            EXPECT_EQ(reader().currentPage(), 4);
            closeBook();
            ASSERT_TRUE(openPlainBookOnOnePage());
        }
        {
            SCOPED_TRACE(fnd::format("%s: the pen pressed, dragged off before the lift", on));
            const int resting = restOnTheMenu();
            const Point at = penButton();
            const int press = host->touchDown(at);
            ASSERT_TRUE(passFrames(0.04));
            host->touchMove(press, Point(at.x, at.y - 120));
            ASSERT_TRUE(passFrames(0.04));
            host->touchUp(resting);
            ASSERT_TRUE(passFrames(0.06));
            host->touchUp(press);
            ASSERT_TRUE(quickTaps({right()}, 1, 0.1));
            settle();
            EXPECT_FALSE(reader().noteMode());
            EXPECT_EQ(reader().currentPage(), 6);
            EXPECT_FALSE(reader().isMenuOpen());
        }
        {
            SCOPED_TRACE(fnd::format("%s: a finger resting on the bar", on));
            const int resting = restOnTheMenu();
            const Point bar(screen().width / 2, 0.02 * screen().height);
            ui::View* under = window->hitTest(bar, nullptr);
            for (ui::View* v = under; v; v = v->superview()) ASSERT_FALSE(dynamic_cast<ui::Control*>(v)) << "a control there";
            const int other = host->touchDown(bar);
            ASSERT_TRUE(passFrames(0.04));
            host->touchUp(resting);
            ASSERT_TRUE(passFrames(0.06));
            ASSERT_TRUE(quickTaps({right()}, 1, 0.1));
            host->touchUp(other);
            ASSERT_TRUE(passFrames(0.5));
            settle();
            EXPECT_EQ(reader().currentPage(), 6);
            EXPECT_FALSE(reader().isMenuOpen());
        }
        {
            SCOPED_TRACE(fnd::format("%s: a wobble", on));
            quickMenuTap();
            const int wobble = host->touchDown(menu);
            host->touchMove(wobble, Point(menu.x, menu.y - 15));
            host->touchMove(wobble, menu);
            ASSERT_TRUE(passFrames(0.04));
            host->touchUp(wobble);
            ASSERT_TRUE(passFrames(0.06));
            ASSERT_TRUE(quickTaps({right()}, 1, 0.1));
            settle();
            EXPECT_EQ(reader().currentPage(), 5);
            EXPECT_EQ(pageOnScreen(), 5);
            EXPECT_FALSE(reader().isMenuOpen());
        }
        closeBook();
    }
}

// A tap on the menu zone with a tap on a turn zone 0.1 s after it, and other quick runs that mix
// them: each tap is taken in turn, a tap whose finger was down when the menu opened closing it as
// it lifts, and turning the page as well on a turn zone (it was aimed at the page before the menu
// showed), so the pair turns one page and the taps after it find the page, and the menu never
// names a page other than the one shown. A tap already taken on its own is no first half of a
// double tap: a second tap on the menu zone once the menu is open closes it, and a later one near
// the first opens it again; two taps there after the menu has closed are a double tap of their own
// (right after a turn, a single tap). Phone and tablet.
TEST_F(BookReadingTest, QuickTapsOnTheMenuAndTurnZonesKeepTheMenuOnThePageShown) {
    struct Case {
        const char* taps;  // m menu zone, M lower in it, n next, p previous, c close zone
        double apart;
        int page;  // from 4
        bool menu;
        bool zoomed = false;
    };
    const Case cases[] = {
        {"mn", 0.1, 5, false},    {"mp", 0.1, 3, false},    {"mn", 0.15, 5, false},    {"mc", 0.1, 4, false},
        {"mnn", 0.1, 6, false},   {"mnn", 0.15, 6, false},  {"mnp", 0.1, 4, false},    {"nm", 0.1, 5, true},
        {"pm", 0.15, 3, true},    {"nnm", 0.1, 6, true},    {"mMmMmM", 0.1, 4, false}, {"mMmMmM", 0.15, 4, false},
        {"mnmm", 0.05, 5, true},  {"mnmm", 0.1, 5, true},   {"mm", 0.3, 4, false},     {"nmnn", 0.05, 7, false},
        {"nmnn", 0.1, 7, false},  {"nmnn", 0.15, 7, false}, {"pmpp", 0.05, 1, false},  {"pmpp", 0.1, 1, false},
        {"pmpp", 0.15, 1, false},
    };
    for (host::DeviceKind device : {host::DeviceKind::Phone, host::DeviceKind::Tablet}) {
        closeScreen();
        openScreen(device, 1);
        prepareOwner();
        Preferences::setBool("enable_double_tap_to_zoom", true);
        ASSERT_TRUE(openPlainBookOnOnePage());
        const double w = screen().width, h = screen().height;
        for (const Case& c : cases) {
            SCOPED_TRACE(fnd::format("%s: %s %.2f s apart", device == host::DeviceKind::Tablet ? "tablet" : "phone",
                                     c.taps, c.apart));
            reader().setPage(4);
            settle();
            std::vector<Point> spots;
            for (const char* t = c.taps; *t; ++t) {
                switch (*t) {
                    case 'm': spots.push_back(Point(w / 2, 0.6 * h)); break;
                    case 'M': spots.push_back(Point(w / 2, 0.8 * h)); break;
                    case 'c': spots.push_back(Point(w / 2, 0.15 * h)); break;
                    case 'n': spots.push_back(right()); break;
                    case 'p': spots.push_back(left()); break;
                }
            }
            ASSERT_TRUE(quickTaps(spots, static_cast<int>(spots.size()), c.apart));
            settle();
            EXPECT_EQ(reader().currentPage(), c.page);
            EXPECT_EQ(pageOnScreen(), reader().currentPage());
            EXPECT_EQ(reader().isMenuOpen(), c.menu);
            EXPECT_EQ(reader().isZooming(), c.zoomed);
            if (reader().isMenuOpen()) {
                korvane::BookViewMenuController& menu = *reader().menuController();
                EXPECT_EQ(menu.labelPage->text(), fnd::format("P.%d of 12", reader().currentPage() + 1));
                EXPECT_EQ(menu.pageNavigator()->currentPage(), reader().currentPage());
                reader().closeCatalog();
                settle();
            }
            if (reader().isZooming()) {
                zoomBackOut(Point(w / 2, 0.6 * h));
                ASSERT_FALSE(reader().isZooming());
            }
        }
        closeBook();
    }
}

// A turn tap that comes down just after a quick tap on the menu zone was aimed at the page: 0.1,
// 0.2 or 0.3 s after that tap lifted, before the menu opens (within the menu tap's wait for a
// second tap) or as it fades in over the finger. Beside the menu's panel, where its clear base
// lies, and on the panel's thumbnails, it closes the menu and turns one page. Once the menu has
// shown, a tap finds it: beside the panel it only closes the menu, on a thumbnail it picks that
// thumbnail's page. Phone and tablet, from the first page, where the thumbnail under a turn tap
// is not the next page's.
TEST_F(BookReadingTest, ATurnTapJustAfterAMenuTapTurnsOnePageWhereverTheMenuComes) {
    for (host::DeviceKind device : {host::DeviceKind::Phone, host::DeviceKind::Tablet}) {
        closeScreen();
        openScreen(device, 1);
        prepareOwner();
        Preferences::setBool("enable_double_tap_to_zoom", true);
        ASSERT_TRUE(openPlainBookOnOnePage());
        const double w = screen().width, h = screen().height;
        const Point menuZone(w / 2, 0.6 * h);
        // Where the menu's panel and its thumbnails come, from the menu once opened.
        tap(menuZone);
        ASSERT_TRUE(reader().isMenuOpen());
        korvane::BookViewMenuController& menu = *reader().menuController();
        const Rect panel = menu.viewMenuBase->convertRectTo(menu.viewMenuBase->bounds(), nullptr);
        const Rect strip = menu.viewThumbnailsBase->convertRectTo(menu.viewThumbnailsBase->bounds(), nullptr);
        reader().closeCatalog();
        settle();
        struct Spot {
            const char* name;
            Point at;
        };
        const Spot spots[] = {{"beside the panel", Point(0.95 * w, panel.minY() - 40)},
                              {"on the thumbnails", Point(0.92 * w, strip.midY())}};
        // The page of the thumbnail under p, or -1.
        auto thumbnailPage = [&](Point p) {
            for (ui::View* v = window->hitTest(p, nullptr); v; v = v->superview())
                if (auto* item = dynamic_cast<korvane::PageNavigatorItem*>(v)) return item->page();
            return -1;
        };
        for (const Spot& spot : spots) {
            for (double after : {0.1, 0.2, 0.3, 0.6}) {
                SCOPED_TRACE(fnd::format("%s: %s, %.1f s after the menu tap",
                                         device == host::DeviceKind::Tablet ? "tablet" : "phone", spot.name, after));
                reader().setPage(0);
                host->advance(1.0);
                settle();
                const int m = host->touchDown(menuZone);
                ASSERT_TRUE(passFrames(1 / 60.0));
                host->touchUp(m);
                ASSERT_TRUE(passFrames(after));
                const bool menuShown = after > 0.5;
                int expected = 1;
                if (menuShown) {
                    ASSERT_TRUE(reader().isMenuOpen());
                    const int picked = thumbnailPage(spot.at);
                    expected = picked >= 0 ? picked : 0;
                    EXPECT_NE(expected, 1) << "no test of the menu: its thumbnail under the finger is the next page";
                }
                const int t = host->touchDown(spot.at);
                ASSERT_TRUE(passFrames(0.04));
                host->touchUp(t);
                ASSERT_TRUE(passFrames(0.5));
                settle();
                EXPECT_EQ(reader().currentPage(), expected);
                EXPECT_EQ(pageOnScreen(), reader().currentPage());
                EXPECT_FALSE(reader().isMenuOpen());
                EXPECT_FALSE(reader().isZooming());
                if (reader().isMenuOpen()) reader().closeCatalog();
                if (reader().isZooming()) zoomBackOut(menuZone);
            }
        }
        closeBook();
    }
}

// The book read changes where it is (appended to, a new revision put over it, or only its date
// touched, as a sync tool does): it is still the book read, and the close records the page.
TEST_F(BookReadingTest, TheBookChangedUnderItsNameWhileReadKeepsThePageRead) {
    const std::string cbz = docs("comic.cbz");
    for (const char* change : {"edited in place", "new revision put over it", "touched only"}) {
        SCOPED_TRACE(change);
        const std::string c = change;
        ASSERT_TRUE(openPlainBookOnOnePage());
        ASSERT_TRUE(passFrames(kRecordDelay + 0.5));
        host->tap(right());
        ASSERT_TRUE(passFrames(0.5));
        host->tap(right());
        ASSERT_TRUE(passFrames(0.5));
        ASSERT_EQ(reader().currentPage(), 2);
        if (c == "edited in place") {
            std::ofstream(cbz, std::ios::binary | std::ios::app) << "appended bytes";
        } else if (c == "new revision put over it") {
            const std::string tmp = docs("download.tmp");
            kvtest::writePageBook(tmp, kvtest::plainPages(13));
            std::filesystem::rename(tmp, cbz);
        } else {
            std::filesystem::last_write_time(cbz, std::filesystem::last_write_time(cbz) + std::chrono::seconds(5));
        }
        closeBook();
        EXPECT_EQ(recordedPage(cbz), 2) << "the page read was dropped";
        ASSERT_TRUE(korvane::FileUtil::removeFileAndDirectoryWithCache(cbz));
    }
}

}  // namespace
