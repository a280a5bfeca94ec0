// The shared resource cache: what it hands out, when an entry is stale, and when it empties.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "engine/EngineTestSupport.h"
#include "engine/ResourceCacheManager.h"
#include "engine/ZipPageArchive.h"
#include "fnd/Files.h"
#include "support/JpegWriter.h"
#include "support/RarWriter.h"

namespace fs = std::filesystem;
using korvane::ResourceCacheManager;
using korvane::ResourceKind;

namespace {

class ResourceCacheTest : public kvtest::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        ResourceCacheManager::setFreeMemoryFunctionForTesting([this] { return freeMemory.load(); });
        ResourceCacheManager::releaseAllCache();
    }
    void TearDown() override {
        ResourceCacheManager::releaseAllCache();
        ResourceCacheManager::setFreeMemoryFunctionForTesting(nullptr);
    }

    // A PNG of one colour.
    std::string writePNG(const std::string& name, std::uint32_t argb, int side = 8) {
        fnd::Data png = gfx::Image::filled(side, side, argb)->encodePNG();
        kvtest::writeFile(docs(name), std::string(png.begin(), png.end()));
        return docs(name);
    }

    static std::size_t total() {
        std::size_t n = 0;
        for (auto k : {ResourceKind::PDFDocument, ResourceKind::Image, ResourceKind::ZipBook, ResourceKind::PDFCMap})
            n += ResourceCacheManager::numberOfEntries(k);
        return n;
    }

    // Makes a string object from the file and counts the calls.
    ResourceCacheManager::Maker<std::string> countingMaker() {
        return [this](const std::string& path) -> std::shared_ptr<std::string> {
            ++made;
            if (!fs::exists(path)) return nullptr;
            return std::make_shared<std::string>(kvtest::readFile(path));
        };
    }

    std::atomic<std::uint64_t> freeMemory{1ull << 32};
    int made = 0;
};

TEST_F(ResourceCacheTest, AnUnchangedImageIsDecodedOnceAndShared) {
    const std::string path = writePNG("f0.png", 0xff336699);
    gfx::ImagePtr first = ResourceCacheManager::createUIImage(path);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->pixel(3, 3), 0xff336699u);
    EXPECT_EQ(ResourceCacheManager::createUIImage(path), first);
    EXPECT_EQ(ResourceCacheManager::numberOfEntries(ResourceKind::Image), 1u);
}

// A page image is only shared: every caller gets the one image while somebody holds it, and it
// goes with its last holder. It costs the budget of kept images nothing, and trimming them never
// drops it while it is held (a second request would decode a second copy).
TEST_F(ResourceCacheTest, AnImageOnlySharedIsOneWhileHeldAndGoesWithItsHolders) {
    using korvane::ResourceHold;
    const std::string page = writePNG("page.png", 0xff336699);
    gfx::ImagePtr a = ResourceCacheManager::createUIImage(page, ResourceHold::Share);
    ASSERT_TRUE(a);
    EXPECT_EQ(ResourceCacheManager::createUIImage(page, ResourceHold::Share), a);
    std::weak_ptr<const gfx::Image> gone = a;
    a.reset();
    EXPECT_TRUE(gone.expired());
    gfx::ImagePtr again = ResourceCacheManager::createUIImage(page, ResourceHold::Share);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->pixel(0, 0), 0xff336699u);

    // A caller asking to keep it makes it kept.
    EXPECT_EQ(ResourceCacheManager::createUIImage(page), again);
    std::weak_ptr<const gfx::Image> kept = again;
    again.reset();
    EXPECT_FALSE(kept.expired());

    // Shared images larger than the budget, one held and one let go, push out no kept image.
    const int side = 3000;
    ASSERT_GT(std::uint64_t(side) * side * 4, ResourceCacheManager::kImageBudgetBytes);
    kvtest::writeFile(docs("held.jpg"), kvtest::flatGreyJpeg(side, side));
    kvtest::writeFile(docs("let-go.jpg"), kvtest::flatGreyJpeg(side, side + 8));
    gfx::ImagePtr held = ResourceCacheManager::createUIImage(docs("held.jpg"), ResourceHold::Share);
    ASSERT_TRUE(held);
    ASSERT_TRUE(ResourceCacheManager::createUIImage(docs("let-go.jpg"), ResourceHold::Share));
    EXPECT_FALSE(kept.expired());
    // Kept images over the budget go; the held shared one stays the one image.
    kvtest::writeFile(docs("big.jpg"), kvtest::flatGreyJpeg(side, side + 16));
    ASSERT_TRUE(ResourceCacheManager::createUIImage(docs("big.jpg")));
    EXPECT_TRUE(kept.expired());
    EXPECT_EQ(ResourceCacheManager::createUIImage(docs("held.jpg"), ResourceHold::Share), held);
    EXPECT_EQ(ResourceCacheManager::numberOfEntries(ResourceKind::Image), 2u) << "big.jpg and held.jpg";
}

// Every way a file can change makes the next request read it again.
TEST_F(ResourceCacheTest, AChangedFileIsReadAgain) {
    struct Case {
        const char* what;
        std::function<void(const std::string& path)> change;
    };
    const Case cases[] = {
        {"new modification date",
         [](const std::string& p) {
             auto a = fnd::attributesOfItem(p);
             fnd::setModificationDate(p, a->modificationDate.addingTimeInterval(5));
         }},
        {"new size, same date",
         [&](const std::string& p) {
             auto a = fnd::attributesOfItem(p);
             writePNG("other.png", 0xff00ff00, 16);
             fs::rename(docs("other.png"), p);
             fnd::setModificationDate(p, a->modificationDate);
         }},
        {"another file of the same size and date put in its place",
         [&](const std::string& p) {
             auto a = fnd::attributesOfItem(p);
             writePNG("other.png", 0xff00ff01);
             ASSERT_EQ(fs::file_size(docs("other.png")), a->size);
             fnd::setModificationDate(docs("other.png"), a->modificationDate);
             fs::rename(docs("other.png"), p);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = writePNG("page.png", 0xff000001);
        gfx::ImagePtr before = ResourceCacheManager::createUIImage(path);
        ASSERT_TRUE(before);
        c.change(path);
        gfx::ImagePtr after = ResourceCacheManager::createUIImage(path);
        ASSERT_TRUE(after);
        EXPECT_NE(after, before);
        EXPECT_EQ(ResourceCacheManager::createUIImage(path), after);
        EXPECT_EQ(ResourceCacheManager::numberOfEntries(ResourceKind::Image), 1u);
    }
}

TEST_F(ResourceCacheTest, AMissingOrUndecodableFileGivesNothingAndLeavesNoEntry) {
    const std::string path = writePNG("gone.png", 0xffffffff);
    ASSERT_TRUE(ResourceCacheManager::createUIImage(path));
    fs::remove(path);
    EXPECT_FALSE(ResourceCacheManager::createUIImage(path));
    EXPECT_EQ(ResourceCacheManager::numberOfEntries(ResourceKind::Image), 0u);

    kvtest::writeFile(docs("bad.png"), "not an image");
    EXPECT_FALSE(ResourceCacheManager::createUIImage(docs("bad.png")));
    EXPECT_EQ(total(), 0u);
    EXPECT_FALSE(ResourceCacheManager::createZipPageArchive(docs("missing.cbz"), true));
    EXPECT_FALSE(ResourceCacheManager::createZipPageArchive(docs("missing.cbz"), false));
}

// Keys ignore case, but an entry is only served for the very file it was made from.
TEST_F(ResourceCacheTest, PathsDifferingInCaseShareAnEntryOnlyForTheSameFile) {
    const std::string upper = writePNG("Page.png", 0xffaa0000);
    fs::create_symlink(upper, docs("page.png"));  // another name of the same file
    gfx::ImagePtr a = ResourceCacheManager::createUIImage(upper);
    EXPECT_EQ(ResourceCacheManager::createUIImage(docs("page.png")), a);

    fs::remove(docs("page.png"));
    writePNG("page.png", 0xff00aa00);  // a different file under the same key
    gfx::ImagePtr b = ResourceCacheManager::createUIImage(docs("page.png"));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->pixel(0, 0), 0xff00aa00u);
    gfx::ImagePtr c = ResourceCacheManager::createUIImage(upper);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->pixel(0, 0), 0xffaa0000u);
    EXPECT_EQ(ResourceCacheManager::normalizePath("/A/Ü.PNG"), "/a/ü.png");
}

TEST_F(ResourceCacheTest, LowMemoryEmptiesTheTablesBeforeARequest) {
    const std::string image = writePNG("p.png", 0xff102030);
    kvtest::writeFile(docs("cmap"), "cmap");
    kvtest::writeFile(docs("doc.pdf"), "pdf");
    gfx::ImagePtr first = ResourceCacheManager::createUIImage(image);
    auto doc = ResourceCacheManager::createResource(ResourceKind::PDFDocument, docs("doc.pdf"), true, countingMaker());
    auto cmap = ResourceCacheManager::createResource(ResourceKind::PDFCMap, docs("cmap"), true, countingMaker());
    ASSERT_EQ(total(), 3u);

    freeMemory = ResourceCacheManager::kLowMemoryBytes - 1;
    // CMaps are not checked: the request is a hit and nothing is dropped.
    EXPECT_EQ(ResourceCacheManager::createResource(ResourceKind::PDFCMap, docs("cmap"), true, countingMaker()), cmap);
    EXPECT_EQ(total(), 3u);
    // An image request empties everything, then decodes the file again.
    gfx::ImagePtr second = ResourceCacheManager::createUIImage(image);
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_EQ(ResourceCacheManager::numberOfEntries(ResourceKind::Image), 1u);
    EXPECT_EQ(ResourceCacheManager::numberOfEntries(ResourceKind::PDFCMap), 0u);
    EXPECT_EQ(ResourceCacheManager::numberOfEntries(ResourceKind::PDFDocument), 0u);
    // Objects already handed out live on with their holders.
    EXPECT_EQ(first->pixel(0, 0), 0xff102030u);
    EXPECT_EQ(*doc, "pdf");

    // The ZIP call and an uncached call run the same check.
    ResourceCacheManager::createResource(ResourceKind::PDFCMap, docs("cmap"), true, countingMaker());
    ASSERT_EQ(total(), 2u);
    writePNG("z.png", 0xff000000);
    kvtest::writeZip(docs("book.cbz"), {{"1.png", "x"}});
    ResourceCacheManager::createZipPageArchive(docs("book.cbz"), true);
    EXPECT_EQ(total(), 0u);
    ResourceCacheManager::createResource(ResourceKind::PDFCMap, docs("cmap"), true, countingMaker());
    ResourceCacheManager::createResource(ResourceKind::PDFDocument, docs("doc.pdf"), false, countingMaker());
    EXPECT_EQ(total(), 0u);

    freeMemory = ResourceCacheManager::kLowMemoryBytes;  // exactly the threshold is enough
    ResourceCacheManager::createUIImage(image);
    ResourceCacheManager::createUIImage(writePNG("q.png", 0xff000000));
    EXPECT_EQ(total(), 2u);
}

TEST_F(ResourceCacheTest, ReleaseAllCacheEmptiesEveryTable) {
    kvtest::writeFile(docs("doc.pdf"), "pdf");
    auto image = ResourceCacheManager::createUIImage(writePNG("p.png", 0xff000000));
    auto doc = ResourceCacheManager::createResource(ResourceKind::PDFDocument, docs("doc.pdf"), true, countingMaker());
    ASSERT_EQ(total(), 2u);
    ResourceCacheManager::releaseAllCache();
    EXPECT_EQ(total(), 0u);
    EXPECT_NE(ResourceCacheManager::createResource(ResourceKind::PDFDocument, docs("doc.pdf"), true, countingMaker()),
              doc);
    EXPECT_EQ(made, 2);
}

TEST_F(ResourceCacheTest, EveryZipRequestGetsItsOwnReaderAndNothingIsStored) {
    kvtest::writeZip(docs("book.cbz"), {{"1.png", "one"}, {"2.png", "two"}});
    auto a = ResourceCacheManager::createZipPageArchive(docs("book.cbz"), true);
    auto b = ResourceCacheManager::createZipPageArchive(docs("book.cbz"), true);
    auto c = ResourceCacheManager::createZipPageArchive(docs("book.cbz"), false);
    ASSERT_TRUE(a && b && c);
    EXPECT_NE(a.get(), b.get());
    // Independent read positions.
    EXPECT_EQ(kvtest::asString(a->ZipFileWithIndex(1)), "two");
    EXPECT_EQ(kvtest::asString(b->ZipFileWithIndex(0)), "one");
    EXPECT_EQ(kvtest::asString(a->ZipFileWithIndex(0)), "one");
    EXPECT_EQ(c->ZipGetNumImages(), 2);
    EXPECT_EQ(total(), 0u);
}

// RAR archives have no place in the cache; a RAR file asked for as a ZIP gives a reader without
// pages and leaves nothing behind.
TEST_F(ResourceCacheTest, RarArchivesAreNeverCached) {
    kvtest::writeFile(docs("book.cbr"), kvtest::makeRar4({{"1.png", "one"}}));
    auto reader = ResourceCacheManager::createZipPageArchive(docs("book.cbr"), true);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->ZipGetNumImages(), 0);
    EXPECT_EQ(total(), 0u);
}

TEST_F(ResourceCacheTest, UncachedRequestsNeitherReadNorWriteTheTable) {
    kvtest::writeFile(docs("doc.pdf"), "pdf");
    auto cached = ResourceCacheManager::createResource(ResourceKind::PDFDocument, docs("doc.pdf"), true, countingMaker());
    auto fresh = ResourceCacheManager::createResource(ResourceKind::PDFDocument, docs("doc.pdf"), false, countingMaker());
    ASSERT_TRUE(fresh);
    EXPECT_NE(fresh, cached);
    EXPECT_EQ(ResourceCacheManager::createResource(ResourceKind::PDFDocument, docs("doc.pdf"), true, countingMaker()),
              cached);
    EXPECT_EQ(made, 2);
    EXPECT_FALSE(ResourceCacheManager::createResource(ResourceKind::PDFDocument, docs("none.pdf"), true, countingMaker()));
    EXPECT_EQ(ResourceCacheManager::numberOfEntries(ResourceKind::PDFDocument), 1u);
}

// A maker may ask the cache for another object (a CMap that uses another CMap).
TEST_F(ResourceCacheTest, AMakerMayAskTheCacheAgain) {
    kvtest::writeFile(docs("outer"), "outer");
    kvtest::writeFile(docs("inner"), "inner");
    std::shared_ptr<std::string> inner;
    auto outer = ResourceCacheManager::createResource<std::string>(
        ResourceKind::PDFCMap, docs("outer"), true, [&](const std::string& path) {
            inner = ResourceCacheManager::createResource(ResourceKind::PDFCMap, docs("inner"), true, countingMaker());
            return std::make_shared<std::string>(kvtest::readFile(path) + "+" + *inner);
        });
    ASSERT_TRUE(outer);
    EXPECT_EQ(*outer, "outer+inner");
    EXPECT_EQ(ResourceCacheManager::createResource(ResourceKind::PDFCMap, docs("inner"), true, countingMaker()), inner);
    EXPECT_EQ(ResourceCacheManager::numberOfEntries(ResourceKind::PDFCMap), 2u);
}

// Threads asking for one file get one object, decoded once; a thread asking for another file
// meanwhile never waits for that decode (a turn's thumbnail read on the main thread behind a
// page decoded for the pool).
TEST_F(ResourceCacheTest, ThreadsAskingForOneFileGetOneDecodeAndOtherFilesNeverWaitForIt) {
    const std::string page = writePNG("page.png", 0xff445566, 256);
    const std::string thumbnail = writePNG("thumbnail.png", 0xff665544, 16);
    struct Hold {
        std::mutex mutex;
        std::condition_variable changed;
        bool reached = false, waiting = false, released = false;
        int decodes = 0;
    } hold;
    ResourceCacheManager::setDecodeHookForTesting([&](const std::string& path) {
        if (path != page) return;
        std::unique_lock lock(hold.mutex);
        ++hold.decodes;
        hold.reached = hold.waiting = true;
        hold.changed.notify_all();
        hold.changed.wait_for(lock, kvtest::kHangBound, [&] { return hold.released; });
        hold.waiting = false;
    });
    std::vector<gfx::ImagePtr> got(8);
    std::vector<std::thread> threads;
    threads.emplace_back([&] { got[0] = ResourceCacheManager::createUIImage(page); });
    {
        std::unique_lock lock(hold.mutex);
        ASSERT_TRUE(hold.changed.wait_for(lock, kvtest::kHangBound, [&] { return hold.reached; }));
    }
    for (std::size_t i = 1; i < got.size(); ++i)
        threads.emplace_back([&, i] { got[i] = ResourceCacheManager::createUIImage(page); });
    // The page's decode is held: another file is read all the same.
    gfx::ImagePtr other = ResourceCacheManager::createUIImage(thumbnail);
    bool stillHeld = false;
    {
        std::lock_guard lock(hold.mutex);
        stillHeld = hold.waiting;
        hold.released = true;
        hold.changed.notify_all();
    }
    for (auto& t : threads) t.join();
    ResourceCacheManager::setDecodeHookForTesting(nullptr);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->pixel(0, 0), 0xff665544u);
    EXPECT_TRUE(stillHeld) << "the read of another file waited for the page's decode";
    ASSERT_TRUE(got[0]);
    for (auto& g : got) EXPECT_EQ(g, got[0]);
    EXPECT_EQ(hold.decodes, 1);
}

// Makers asking for each other's files on two threads (CMaps that use each other) do not wait
// for each other: each makes what it needs.
TEST_F(ResourceCacheTest, MakersOnTwoThreadsAskingForEachOthersFilesBothEnd) {
    kvtest::writeFile(docs("one"), "one");
    kvtest::writeFile(docs("two"), "two");
    std::mutex mutex;
    std::condition_variable changed;
    int inside = 0;
    auto maker = [&](const std::string& other) {
        return [&, other](const std::string& path) -> std::shared_ptr<std::string> {
            {
                // Both makers are under way before either asks for the other's file.
                std::unique_lock lock(mutex);
                ++inside;
                changed.notify_all();
                changed.wait_for(lock, kvtest::kHangBound, [&] { return inside == 2; });
            }
            auto used = ResourceCacheManager::createResource<std::string>(
                ResourceKind::PDFCMap, docs(other), true,
                [](const std::string& p) { return std::make_shared<std::string>(kvtest::readFile(p)); });
            return std::make_shared<std::string>(kvtest::readFile(path) + "+" + (used ? *used : "?"));
        };
    };
    std::shared_ptr<std::string> one, two;
    std::thread a([&] {
        one = ResourceCacheManager::createResource<std::string>(ResourceKind::PDFCMap, docs("one"), true, maker("two"));
    });
    std::thread b([&] {
        two = ResourceCacheManager::createResource<std::string>(ResourceKind::PDFCMap, docs("two"), true, maker("one"));
    });
    a.join();
    b.join();
    ASSERT_TRUE(one && two);
    EXPECT_TRUE(one->starts_with("one")) << *one;
    EXPECT_TRUE(two->starts_with("two")) << *two;
}

TEST_F(ResourceCacheTest, DecodedImagesStayWithinTheirBudgetTheOldestGoingFirst) {
    // Images of 2048 x 2048 pixels: 16 MB each decoded, so two fit the budget.
    const int side = 2048;
    const std::uint64_t each = std::uint64_t(side) * side * 4;
    const std::size_t fit = static_cast<std::size_t>(ResourceCacheManager::kImageBudgetBytes / each);
    ASSERT_GE(fit, 1u);
    // Flat JPEGs written by hand, each with a comment of its own so that no two files are alike:
    // no pixels to fill and encode, cheap to decode at this size.
    auto writeJPEG = [&](const std::string& name, int w) {
        std::string jpeg = kvtest::flatGreyJpeg(w, w);
        const std::string comment = "\xFF\xFE" + std::string{'\0', static_cast<char>(2 + name.size())} + name;
        jpeg.insert(2, comment);  // after the start of image
        kvtest::writeFile(docs(name), jpeg);
        return docs(name);
    };
    std::vector<std::string> paths;
    std::vector<gfx::ImagePtr> first;
    for (std::size_t i = 0; i < fit + 3; ++i) {
        paths.push_back(writeJPEG("big" + std::to_string(i) + ".jpg", side));
        first.push_back(ResourceCacheManager::createUIImage(paths.back()));
        ASSERT_TRUE(first.back());
        EXPECT_LE(ResourceCacheManager::numberOfEntries(ResourceKind::Image), fit);
    }
    // The newest are still shared; the oldest is decoded anew.
    EXPECT_EQ(ResourceCacheManager::createUIImage(paths.back()), first.back());
    EXPECT_NE(ResourceCacheManager::createUIImage(paths.front()), first.front());
    // One image over the budget by itself is still kept.
    ResourceCacheManager::releaseAllCache();
    const std::string huge = writeJPEG("huge.jpg", 4200);
    gfx::ImagePtr kept = ResourceCacheManager::createUIImage(huge);
    ASSERT_TRUE(kept);
    EXPECT_EQ(ResourceCacheManager::createUIImage(huge), kept);
}

}  // namespace
