// A book's way from a tap on its cover on the shelf to its first page in the real reader: each
// costly step (the password lock's check, the page count, the archive's listing) is done once
// per open, and a book changed on disk between two opens is read afresh.
#include <gtest/gtest.h>

#include <array>

#include "core/WorkTally.h"
#include "engine/AsyncImageView.h"
#include "engine/EngineTestSupport.h"
#include "engine/ImageLoader.h"
#include "fnd/Log.h"
#include "platform/pdf/PdfBuilder.h"
#include "reader/BookViewController.h"
#include "reader/PageTrayView.h"
#include "shelf/ShelfScreenSupport.h"
#include "support/RarWriter.h"
#include "support/TestSupport.h"

using korvane::BookViewController;
using korvane::WorkTally;

namespace bookroadtest {

// The tallies of one stretch of work.
struct Tallies {
    std::array<std::uint64_t, WorkTally::kStepCount> at{};
    static Tallies now() {
        Tallies t;
        for (int s = 0; s < WorkTally::kStepCount; ++s) t.at[std::size_t(s)] = WorkTally::total(WorkTally::Step(s));
        return t;
    }
    std::uint64_t since(const Tallies& before, WorkTally::Step step) const {
        return at[std::size_t(step)] - before.at[std::size_t(step)];
    }
};

inline std::string pageJpeg(int i) {
    auto context = gfx::Context::createBitmap(60, 90, 1, true, gfx::Origin::TopLeft);
    context->setFillColor(gfx::Color::rgba(0.1 * i, 0.5, 0.3, 1));
    context->fillRect(gfx::Rect(0, 0, 60, 90));
    const fnd::Data jpeg = context->makeImage()->encodeJPEG(0.9);
    return std::string(jpeg.begin(), jpeg.end());
}

inline void writeCbz(const std::string& path, int pages) {
    std::vector<kvtest::ZipEntry> entries;
    for (int i = 0; i < pages; ++i) entries.push_back({fnd::format("p%03d.jpg", i), pageJpeg(i)});
    kvtest::writeZip(path, entries);
}

inline void writeCbr(const std::string& path, int pages) {
    std::vector<kvtest::RarEntry> entries;
    for (int i = 0; i < pages; ++i) entries.push_back({fnd::format("p%03d.jpg", i), pageJpeg(i)});
    kvtest::writeFile(path, kvtest::makeRar4(entries));
}

inline void writePdf(const std::string& path, int pages) {
    std::vector<kvtest::PageDesc> entries(std::size_t(pages),
                                          kvtest::PageDesc{"0 0 1 rg 10 10 180 100 re f", "[0 0 200 300]"});
    kvtest::writeFile(path, kvtest::makePdf(entries));
}

// The shelf with the real reader behind its covers. The window counts as busy (an idle
// interval far off), so the open book's cache generation waits as it does while someone reads.
class BookOpenRoadTest : public shelftest::ShelfScreenTest {
protected:
    void SetUp() override {
        ShelfScreenTest::SetUp();
        BookViewController::install();
    }
    void TearDown() override {
        closeReader();
        ShelfScreenTest::TearDown();
    }
    void showShelf() {
        open();
        window->setIdleTimeInterval(600);
        settle();
    }
    // Taps the item's cover and waits for the reader's first page and the pages loaded with it.
    BookViewController* openFromShelf(int item) {
        auto c = cell(item);
        EXPECT_TRUE(c) << "item " << item << " is not on a made page";
        if (!c) return nullptr;
        const gfx::Rect r = onScreen(*c);
        host->tap(gfx::Point(r.midX(), r.midY()));
        host->advance(1);
        auto* reader = BookViewController::existing();
        if (!reader || !reader->pageTray(0)) return nullptr;
        auto content = reader->pageTray(0)->contentView();
        EXPECT_TRUE(shelftest::runMainUntil([&] { return !content->loading() && content->image(); }));
        EXPECT_TRUE(korvane::ImageLoader::waitForBackgroundLoads(kvtest::kHangSeconds));
        host->runUntilIdle();
        return reader;
    }
    void closeReader() {
        if (auto* reader = BookViewController::existing()) reader->closeSelfView();
        if (!host) return;
        host->advance(1);
        korvane::ImageLoader::waitForBackgroundLoads(kvtest::kHangSeconds);
        host->runUntilIdle();
    }
};

}  // namespace bookroadtest

using bookroadtest::BookOpenRoadTest;
using bookroadtest::Tallies;

// Each kind of book, on its first open (no record, no cached pages) and when opened again.
TEST_F(BookOpenRoadTest, EachCostlyStepIsDoneOncePerOpen) {
    struct Case {
        const char* name;
        void (*write)(const std::string&, int);
        std::uint64_t listings;
    };
    const Case cases[] = {{"a.cbz", bookroadtest::writeCbz, 1},
                          {"b.cbr", bookroadtest::writeCbr, 1},
                          {"c.pdf", bookroadtest::writePdf, 0}};
    for (const Case& c : cases) c.write(docs(c.name), 5);
    showShelf();
    for (int round = 0; round < 2; ++round)
        for (int item = 0; item < 3; ++item) {
            const Case& c = cases[item];
            SCOPED_TRACE(std::string(c.name) + (round ? ", opened again" : ", first open"));
            const Tallies before = Tallies::now();
            BookViewController* reader = openFromShelf(item);
            ASSERT_TRUE(reader);
            EXPECT_EQ(reader->numberOfPages(), 5);
            const Tallies after = Tallies::now();
            EXPECT_EQ(after.since(before, WorkTally::kLockCheck), 1u);
            EXPECT_EQ(after.since(before, WorkTally::kPageCount), 1u);
            EXPECT_EQ(after.since(before, WorkTally::kArchiveListing), c.listings);
            closeReader();
            settle();
        }
}

// A book replaced between two opens (more pages, another size) is counted and listed anew.
TEST_F(BookOpenRoadTest, ABookChangedBetweenOpensIsReadAfresh) {
    struct Case {
        const char* name;
        void (*write)(const std::string&, int);
    };
    for (const Case& c : {Case{"book.cbz", bookroadtest::writeCbz}, Case{"book.cbr", bookroadtest::writeCbr}}) {
        SCOPED_TRACE(c.name);
        const std::string book = docs(c.name);
        const auto write = c.write;
        write(book, 3);
        showShelf();
        BookViewController* reader = openFromShelf(0);
        ASSERT_TRUE(reader);
        EXPECT_EQ(reader->numberOfPages(), 3);
        closeReader();
        write(book, 7);
        settle();
        reader = openFromShelf(0);
        ASSERT_TRUE(reader);
        EXPECT_EQ(reader->numberOfPages(), 7);
        closeReader();
        close();
        std::filesystem::remove(book);
    }
}
