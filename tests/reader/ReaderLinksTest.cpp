// The links of a PDF's pages on the reading screen: a page's links are made off the main thread,
// so turns never wait for them; links that come for a page no longer shown, or for a book
// closed meanwhile, are dropped; a tap on a link lands on its page, and a tap before the page's
// links have come is a tap on the page; the book's name tree is read once while it is open.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/Preferences.h"
#include "core/WorkTally.h"
#include "engine/AsyncImageView.h"
#include "engine/PDFPage.h"
#include "engine/PageBookSupport.h"
#include "reader/BookViewController.h"
#include "reader/CanvasShapeLink.h"
#include "reader/CanvasView.h"
#include "reader/PageTrayView.h"
#include "reader/ReaderTestSupport.h"
#include "support/MainLoopWait.h"
#include "support/TestSupport.h"
#include "ui/Window.h"

namespace {

using gfx::Point;
using gfx::Rect;
using korvane::BookViewController;
using korvane::Preferences;
using readertest::waitFor;

constexpr int kPages = 8;
// Each page's link: underlined text low in the right third of the page, in PDF points from the
// top left; page i leads to page i + 4 (wrapping).
const Rect kLink(430, 600, 160, 40);
int targetOf(int page) { return (page + 4) % kPages; }

// Holds every cache build of the process (the build lock of PDF pages) on a thread of its own
// until let go, so no page's links can be made meanwhile. The hold gives up by itself after
// kLimit of real time, so a main thread that waits for the lock goes on in the end; `outwaited`
// tells that it had to. The limit only guards against a hang: the steps of a test under one hold
// take seconds each on a busy machine without anything waiting for the lock.
class BuildHold {
public:
    static constexpr std::chrono::seconds kLimit = kvtest::kMainLoopHangBound;

    BuildHold()
        : thread_([this] {
              std::lock_guard build(korvane::PDFPage::buildLock());
              std::unique_lock lock(mutex_);
              held_ = true;
              changed_.notify_all();
              outwaited_ = !changed_.wait_for(lock, kLimit, [&] { return released_; });
          }) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, kvtest::kHangBound, [&] { return held_; });
    }
    ~BuildHold() { release(); }
    // Lets the builds go on; true when nothing had to wait for that.
    bool release() {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable()) thread_.join();
        return held_ && !outwaited_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false, released_ = false, outwaited_ = false;
    std::thread thread_;
};

class ReaderLinksTest : public readertest::ReaderOwnerTest {
protected:
    void SetUp() override {
        ReaderOwnerTest::SetUp();
        Preferences::setInteger("page_turn_effect", 0);
        Preferences::setInteger("tap_zones", 1);  // thirds: left back, right forward
        book = docs("linked.pdf");
        std::vector<kvtest::CairoLink> links;
        for (int i = 0; i < kPages; ++i) links.push_back({i, kLink, targetOf(i)});
        kvtest::writeCairoLinkedBook(book, kPages, links);
    }
    BookViewController& open(int page) {
        BookViewController::openDocument(owner.get(), book, nullptr, page);
        host->advance(1.0);
        settle();
        readertest::landLinks();
        return *BookViewController::existing();
    }
    BookViewController& reader() { return *BookViewController::existing(); }
    // The turn has ended, the page image is in and the pool has been filled (which asks for the
    // page's links). The links themselves are not waited for.
    void settle() {
        for (int round = 0; round < 3; ++round) {
            host->advance(0.5);
            host->runUntilIdle();
            EXPECT_TRUE(waitFor([&] { return !reader().isLoadingCurrentPage(); }));
        }
        host->runUntilIdle();
    }
    void tap(Point p) {
        host->tap(p);
        host->advance(0.3);  // past the wait for a second tap
        settle();
    }
    // The right third, above the link: the next page.
    Point nextZone() const { return Point(window->bounds().size.width * 0.9, window->bounds().size.height * 0.3); }
    // The link of the page shown, on the screen.
    Point linkOnScreen() {
        const auto& content = reader().pageTray(0)->contentView();
        const Rect page = content->convertRectTo(content->bounds(), nullptr);
        return Point(page.origin.x + (kLink.origin.x + kLink.size.width / 2) / 612 * page.size.width,
                     page.origin.y + (kLink.origin.y + kLink.size.height / 2) / 792 * page.size.height);
    }
    int pageOnScreen() {
        const gfx::Size s = window->bounds().size;
        return kvtest::pageOfColour(readertest::Frame(*host).at(Point(s.width / 2, s.height / 2)));
    }
    // The target pages of the link areas over the page shown.
    std::vector<int> linkTargets() {
        std::vector<int> targets;
        for (const auto& shape : reader().pageTray(0)->linkLayer()->shapes())
            if (auto link = std::dynamic_pointer_cast<korvane::CanvasShapeLink>(shape))
                targets.push_back(link->targetPage());
        return targets;
    }

    std::string book;
};

TEST_F(ReaderLinksTest, PagesTurnWhileTheirLinksAreStillBeingMade) {
    open(0);
    ASSERT_EQ(linkTargets(), std::vector<int>{4});
    {
        BuildHold hold;
        tap(nextZone());
        EXPECT_EQ(reader().currentPage(), 1);
        EXPECT_EQ(pageOnScreen(), 1);
        EXPECT_TRUE(linkTargets().empty()) << "no links before they are made";
        // Links that come for a page the slot no longer shows are dropped.
        tap(nextZone());
        EXPECT_EQ(reader().currentPage(), 2);
        EXPECT_EQ(pageOnScreen(), 2);
        EXPECT_TRUE(hold.release()) << "a turn waited for a page's links";
    }
    readertest::landLinks();
    EXPECT_EQ(linkTargets(), std::vector<int>{6});
}

TEST_F(ReaderLinksTest, ATapOnALinkLandsOnItsPageAndOneBeforeTheLinksCameIsATapOnThePage) {
    open(0);
    tap(linkOnScreen());
    EXPECT_EQ(reader().currentPage(), 4);
    EXPECT_EQ(pageOnScreen(), 4);
    readertest::landLinks();

    // Right after a turn, before the new page's links have come, the tap is one on the page: here
    // the next-page zone. (A tap is read against the link areas there are when the finger
    // goes down; a page's links come 0.1 s after its turn has ended, sooner than anyone aims.)
    {
        BuildHold hold;
        tap(nextZone());
        ASSERT_EQ(reader().currentPage(), 5);
        tap(linkOnScreen());
        EXPECT_EQ(reader().currentPage(), 6);
        EXPECT_TRUE(hold.release()) << "a turn waited for a page's links";
    }
    readertest::landLinks();
    ASSERT_EQ(linkTargets(), std::vector<int>{2});
    tap(linkOnScreen());
    EXPECT_EQ(reader().currentPage(), 2);
    EXPECT_EQ(pageOnScreen(), 2);
}

TEST_F(ReaderLinksTest, ABookClosedWhileItsLinksAreMadeIsLeftAlone) {
    open(0);
    {
        BuildHold hold;
        tap(nextZone());
        EXPECT_EQ(reader().currentPage(), 1);
        reader().closeSelfView();
        host->advance(1.0);
        host->runUntilIdle();
        EXPECT_EQ(BookViewController::existing(), nullptr);
        EXPECT_TRUE(hold.release()) << "a turn or the close waited for a page's links";
    }
    readertest::landLinks();
    host->advance(1.0);
    // Opened again, the book shows its links.
    open(1);
    EXPECT_EQ(linkTargets(), std::vector<int>{5});
}

TEST_F(ReaderLinksTest, TheBooksNameTreeIsReadOnceWhileItIsOpen) {
    using korvane::WorkTally;
    const auto before = WorkTally::total(WorkTally::kNameTreeRead);
    open(0);
    for (int page = 1; page < kPages; ++page) {
        tap(nextZone());
        ASSERT_EQ(reader().currentPage(), page);
        readertest::landLinks();
        ASSERT_EQ(linkTargets(), std::vector<int>{targetOf(page)}) << page;
    }
    EXPECT_EQ(WorkTally::total(WorkTally::kNameTreeRead) - before, 1u);
}

}  // namespace
