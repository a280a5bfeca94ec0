/*
 * Tests the shared DownloadCacheManager, which stores a copy of a downloaded file in one of two
 * per-type folders under the home's Library/Caches/.dcm and names the entry by a key made from the
 * URL text. The tests check the key values, the folder for each type, and that unknown types do
 * nothing. They also check that a store replaces the previous entry without leaving extra files,
 * that a failing store keeps the old entry, that clearing removes both folders, and that a reader
 * outside the cache's lock never sees a partial file while entries are being replaced.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "core/CoreTestSupport.h"
#include "online/DownloadCacheManager.h"

using namespace korvane;
namespace fs = std::filesystem;

namespace {

class DownloadCacheManagerTest : public kvtest::HomeTest {
protected:
    // The one shared manager; the expected paths below show its folders under the fixture's home.
    DownloadCacheManager& cache = DownloadCacheManager::defaultManager();

    // Writes a source file under Downloads and returns its path for a store call.
    std::string source(const std::string& name, const std::string& bytes) {
        const fs::path p = home / "Downloads" / name;
        kvtest::writeFile(p, bytes);
        return p.string();
    }
    // The folder for type 1.
    std::string faviconFolder() const { return (home / "Library/Caches/.dcm/fi").string(); }
    // Returns an empty list for a missing folder, since directory_iterator would throw there.
    std::vector<std::string> namesIn(const std::string& folder) const {
        std::vector<std::string> names;
        if (fs::exists(folder))
            for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
        return names;
    }
};

TEST(DownloadCacheKeyTest, KeyIsTheUpperCaseMD5OfTheURLTextAsWritten) {
    struct Case {
        const char* url;
        const char* key;
    };
    // Each key is 32 uppercase hex characters. Upper-casing the URL gives a different key, and an
    // empty URL still yields one.
    for (const auto& c : {Case{"http://www.example.com/favicon.ico", "EAF1B1F0B90D08C45579208ECE23A6D7"},
                          Case{"HTTP://WWW.EXAMPLE.COM/favicon.ico", "BA6E0A1FD45F5609DD19462390C2C288"},
                          Case{"", "D41D8CD98F00B204E9800998ECF8427E"},
                          Case{"https://example.org/a b/\xc3\xa9.png", "51593A9CA53A733EBCEB57F64EA23871"}}) {
        EXPECT_EQ(downloadCacheKeyForURLString(c.url), c.key) << c.url;
    }
    // No normalising: texts that name the same resource still differ.
    EXPECT_NE(downloadCacheKeyForURLString("http://a.com/x"), downloadCacheKeyForURLString("http://a.com/./x"));
}

TEST_F(DownloadCacheManagerTest, FoldersExistOnlyForTheTwoTypes) {
    // Type 0 maps to "co" and type 1 to "fi", each with a trailing slash.
    EXPECT_EQ(cache.getCachePathForType(0), home.str() + "/Library/Caches/.dcm/co/");
    EXPECT_EQ(cache.getCachePathForType(1), home.str() + "/Library/Caches/.dcm/fi/");
    const std::string file = source("icon.ico", "ICON");
    for (int type : {-1, 2, 7}) {
        SCOPED_TRACE(type);
        EXPECT_FALSE(cache.getCachePathForType(type));
        EXPECT_FALSE(cache.storeURLToCache("http://a.com/favicon.ico", file, type));
        EXPECT_FALSE(cache.getCachedDataPath("http://a.com/favicon.ico", type));
        EXPECT_FALSE(cache.getCachedData("http://a.com/favicon.ico", type));
    }
    // Asking for the paths of types 0 and 1 above did not create any folder.
    EXPECT_FALSE(fs::exists(home / "Library/Caches/.dcm"));
}

TEST_F(DownloadCacheManagerTest, StoringReplacesTheEntryAndKeepsOtherURLsApart) {
    const std::string url = "http://www.example.com/favicon.ico";
    EXPECT_FALSE(cache.getCachedDataPath(url, 1));
    ASSERT_TRUE(cache.storeURLToCache(url, source("first", "FIRST"), 1));
    ASSERT_TRUE(cache.storeURLToCache(url, source("second", "SECOND!"), 1));
    ASSERT_TRUE(cache.storeURLToCache("HTTP://WWW.EXAMPLE.COM/favicon.ico", source("upper", "UPPER"), 1));

    // The entry's file name is the bare key, with no extension.
    EXPECT_EQ(cache.getCachedDataPath(url, 1), faviconFolder() + "/EAF1B1F0B90D08C45579208ECE23A6D7");
    const auto data = cache.getCachedData(url, 1);
    ASSERT_TRUE(data);
    // The second store replaced the first.
    EXPECT_EQ(std::string(data->begin(), data->end()), "SECOND!");
    const auto upper = cache.getCachedData("HTTP://WWW.EXAMPLE.COM/favicon.ico", 1);
    ASSERT_TRUE(upper);
    EXPECT_EQ(std::string(upper->begin(), upper->end()), "UPPER");
    // Same URL, other type: a separate folder.
    EXPECT_FALSE(cache.getCachedDataPath(url, 0));
    // Only the two entries: no temporary files left behind.
    EXPECT_EQ(namesIn(faviconFolder()).size(), 2u);
    // The source files stay where they were.
    EXPECT_TRUE(fs::exists(home / "Downloads/first"));
}

TEST_F(DownloadCacheManagerTest, URLsThatLookLikePathsStayInsideTheFolder) {
    for (const char* url : {"../../../../etc/passwd", "/tmp/x", "http://a.com/../../b", "~/x"}) {
        ASSERT_TRUE(cache.storeURLToCache(url, source("x", "X"), 0));
        const auto path = cache.getCachedDataPath(url, 0);
        ASSERT_TRUE(path);
        // The URL is used only through its key, so every entry lands directly in the "co" folder.
        EXPECT_EQ(fs::path(*path).parent_path(), home / "Library/Caches/.dcm/co");
    }
}

TEST_F(DownloadCacheManagerTest, FailedStoresLeaveTheOldEntry) {
    const std::string url = "http://a.com/i.png";
    ASSERT_TRUE(cache.storeURLToCache(url, source("good", "GOOD"), 1));
    // A missing source and a folder as source both fail.
    EXPECT_FALSE(cache.storeURLToCache(url, (home / "Downloads/missing").string(), 1));
    fs::create_directories(home / "Downloads/folder");
    EXPECT_FALSE(cache.storeURLToCache(url, (home / "Downloads/folder").string(), 1));
    const auto data = cache.getCachedData(url, 1);
    ASSERT_TRUE(data);
    EXPECT_EQ(std::string(data->begin(), data->end()), "GOOD");
    // The failed stores added no files.
    EXPECT_EQ(namesIn(faviconFolder()).size(), 1u);
    // Storing the entry onto itself keeps it.
    EXPECT_TRUE(cache.storeURLToCache(url, *cache.getCachedDataPath(url, 1), 1));
    EXPECT_TRUE(cache.getCachedData(url, 1));
}

TEST_F(DownloadCacheManagerTest, ClearingEmptiesBothFoldersAndTheNextStoreMakesThemAgain) {
    ASSERT_TRUE(cache.storeURLToCache("u0", source("a", "A"), 0));
    ASSERT_TRUE(cache.storeURLToCache("u1", source("b", "B"), 1));
    cache.clearAllCache();
    EXPECT_FALSE(cache.getCachedDataPath("u0", 0));
    EXPECT_FALSE(cache.getCachedDataPath("u1", 1));
    // Clearing removes the type folders themselves, not only their entries.
    EXPECT_FALSE(fs::exists(faviconFolder()));
    cache.clearAllCache();  // nothing there: no harm
    ASSERT_TRUE(cache.storeURLToCache("u1", source("c", "C"), 1));
    EXPECT_TRUE(cache.getCachedDataPath("u1", 1));
}

// A download reads a cached file by its path without the cache's lock while another thread may
// replace the entry: it must see the old file or the new one, never a part.
TEST_F(DownloadCacheManagerTest, ReadersOutsideTheLockSeeWholeEntries) {
    const std::string url = "http://a.com/big.ico";
    // Different sizes and bytes, so a mix or a cut-off read matches neither.
    const std::string a(300000, 'a'), b(200000, 'b');
    const std::string fileA = source("a", a), fileB = source("b", b);
    ASSERT_TRUE(cache.storeURLToCache(url, fileA, 1));
    const std::string path = *cache.getCachedDataPath(url, 1);

    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    // Opens the path again on every pass, as a download reading without the lock would.
    std::thread reader([&] {
        while (!done) {
            std::ifstream in(path, std::ios::binary);
            const std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (got != a && got != b) ++torn;
        }
    });
    // Odd passes store A and even passes store B, so the entry changes on every call.
    for (int i = 0; i < 200; ++i) ASSERT_TRUE(cache.storeURLToCache(url, i % 2 ? fileA : fileB, 1));
    done = true;
    reader.join();
    EXPECT_EQ(torn, 0);
}

}  // namespace
