#include "engine/PagePreviews.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <set>
#include <string>

#include "core/CoreTestSupport.h"
#include "engine/ImageLoader.h"
#include "engine/PageBookSupport.h"
#include "engine/ResourceCacheManager.h"
#include "fnd/RunLoop.h"

namespace {

using korvane::ImageLoader;
using korvane::PagePreviews;
using korvane::ResourceCacheManager;

class PagePreviewsTest : public kvtest::HomeTest {
protected:
    void SetUp() override {
        fnd::RunLoop::markMainThread();
        HomeTest::SetUp();
        ResourceCacheManager::releaseAllCache();
    }
    void TearDown() override {
        PagePreviews::clear();
        EXPECT_TRUE(PagePreviews::waitUntilDone(kvtest::kHangSeconds));
        ResourceCacheManager::setDecodeHookForTesting(nullptr);
        EXPECT_TRUE(ImageLoader::waitForBackgroundLoads(kvtest::kHangSeconds));
        fnd::RunLoop::main().runUntilIdle();
        ResourceCacheManager::releaseAllCache();
    }

    // A CBZ of `pages` pages read once, as the reader reads it: its pages' thumbnails are in
    // the cache.
    std::string readBook(const std::string& name, int pages) {
        const std::string path = docs(name);
        kvtest::writePageBook(path, kvtest::plainPages(pages));
        for (int p = 0; p < pages; ++p) {
            auto loader = ImageLoader::initWithPath(path, p, ImageLoader::kSizeFullPage);
            EXPECT_TRUE(loader && loader->createImage());
            EXPECT_TRUE(ImageLoader::initWithPath(path, p, ImageLoader::kSizeThumbnail)->existCacheImage());
        }
        ResourceCacheManager::releaseAllCache();
        return path;
    }
    static std::set<std::string> thumbnails(const std::string& book, int first, int last) {
        std::set<std::string> files;
        for (int p = first; p <= last; ++p) files.insert(*ImageLoader::getCachePath(book, p, ImageLoader::kSizeThumbnail));
        return files;
    }
};

// Run after run, book after book, the thumbnails around the page are decoded, each run's all of
// them, and all on the one thread: a thread started per run took a malloc arena of its own (or
// one another thread had just let go of) and left what it freed there, some MB a thread.
TEST_F(PagePreviewsTest, EachRunIsDecodedInFullOnOneThread) {
    const std::string a = readBook("a.cbz", 8), b = readBook("b.cbz", 8);
    std::mutex lock;
    std::set<std::string> decoded;
    std::map<pid_t, int> decodesByThread;
    const pid_t mainThread = ::gettid();
    ResourceCacheManager::setDecodeHookForTesting([&](const std::string& path) {
        std::lock_guard guard(lock);
        decoded.insert(path);
        ++decodesByThread[::gettid()];
    });
    struct Run {
        std::string book;
        int page, first, last;
    };
    // Each run's pages are new to the one before (its thumbnails let go of), so each decodes.
    const Run runs[] = {{a, 1, 0, 3}, {b, 5, 3, 7}, {a, 5, 4, 7}, {b, 0, 0, 2}, {a, 2, 0, 3}};
    for (const Run& run : runs) {
        SCOPED_TRACE(run.book + " " + std::to_string(run.page));
        {
            std::lock_guard guard(lock);
            decoded.clear();
        }
        PagePreviews::keep(run.book, run.page, run.first, run.last);
        ASSERT_TRUE(PagePreviews::waitUntilDone(kvtest::kHangSeconds));
        std::lock_guard guard(lock);
        EXPECT_EQ(decoded, thumbnails(run.book, run.first, run.last));
        // Idle between runs, as between a reader's turns.
        PagePreviews::clear();
    }
    // Runs asked for while one is decoded: the last one asked for is there in full.
    {
        std::lock_guard guard(lock);
        decoded.clear();
    }
    PagePreviews::keep(a, 0, 0, 7);
    PagePreviews::keep(b, 7, 4, 7);
    ASSERT_TRUE(PagePreviews::waitUntilDone(kvtest::kHangSeconds));
    std::lock_guard guard(lock);
    for (const auto& file : thumbnails(b, 4, 7)) EXPECT_TRUE(decoded.contains(file)) << file;
    EXPECT_EQ(decodesByThread.size(), 1u);
    EXPECT_FALSE(decodesByThread.contains(mainThread));
}

}  // namespace
