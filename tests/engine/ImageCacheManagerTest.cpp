// The cache manager: the version file's date and its renewal (which invalidates every page
// image at once), clearing a cache folder on a background thread with progress reports in order,
// cancelling, refusing folders that are not caches, and the two tidying walks.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "core/PathUtils.h"
#include "engine/CacheTestSupport.h"
#include "engine/ImageCacheManager.h"
#include "engine/ImageLoader.h"
#include "fnd/Files.h"
#include "fnd/RunLoop.h"

namespace fs = std::filesystem;
using korvane::ImageCacheManager;
using korvane::ImageLoader;

namespace {

// What a clearing run tells, as text, checking that it comes on the main thread.
class ProgressRecorder : public korvane::ProgressDelegate {
public:
    // The clearing run's first report; the tests expect it in the recorder before clearCache
    // returns.
    void didStart() override { record("start"); }
    void updateWithTitle(const std::string& title, const std::string& detail, float progress) override {
        // std::to_string prints six decimals, and the first four characters are kept, so 0.25
        // becomes "0.25" and 1.0 becomes "1.00". The expected strings in the tests depend on this
        // format.
        record(title + "|" + detail + "|" + std::to_string(progress).substr(0, 4));
    }
    void didFinish() override {
        record("finish");
        // Tests poll this flag through kvtest::runMainUntil. A cancelled run never sets it, so
        // those tests wait on the manager instead.
        finished = true;
    }

    // Each report as text, in the order it arrived on the main thread.
    std::vector<std::string> events;
    bool finished = false;

private:
    void record(const std::string& event) {
        // EXPECT rather than ASSERT, so a report that arrives on the wrong thread is still
        // recorded and the order checks still run.
        EXPECT_TRUE(fnd::RunLoop::isMainThread()) << event;
        events.push_back(event);
    }
};

class ImageCacheManagerTest : public kvtest::CacheTest {
protected:
    void TearDown() override {
        // The hook is cleared first because a hook may capture locals of the finished test, such
        // as the promises in AScreenThatIsGoneIsNotCalled. No clearing still running may call it
        // after they are gone.
        manager().setEntryHookForTesting(nullptr);
        // Waits for any background clearing to end, then drains the reports it posted, so nothing
        // reaches the main loop after the base class tears down the folders.
        EXPECT_TRUE(manager().waitForClearsForTesting(kvtest::kHangSeconds));
        fnd::RunLoop::main().runUntilIdle();
        CacheTest::TearDown();
    }

    // The default manager is one shared object. Its hook and cancelled state carry from test to
    // test unless they are reset.
    static ImageCacheManager& manager() { return ImageCacheManager::defaultManager(); }
    std::string versionFile() const { return (home / "Library" / "CACHE_VERSION.txt").string(); }
    // rel is appended without a separator, so caches("") is the caches root itself.
    std::string caches(const std::string& rel) const { return korvane::getCachesPath() + rel; }

    // A folder of four entries: two files and two folders with content.
    std::string fourEntries(const std::string& rel) const {
        // The names sort as a-file, b-folder, c-file, d-folder, which is the order of the progress
        // reports the clearing tests expect. Index 2 is c-file.
        const std::string folder = caches(rel);
        fs::create_directories(folder + "/b-folder/deeper");
        fs::create_directories(folder + "/d-folder");
        kvtest::writeFile(folder + "/a-file", "a");
        kvtest::writeFile(folder + "/b-folder/deeper/f.0", "f");
        kvtest::writeFile(folder + "/c-file", "c");
        kvtest::writeFile(folder + "/d-folder/t.0", "t");
        return folder;
    }
    static std::vector<std::string> entriesOf(const std::string& folder) {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
        // directory_iterator has no defined order, so the names are sorted before they are
        // compared.
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(ImageCacheManagerTest, TheVersionDateIsTheFilesModificationDate) {
    // With no version file the optional is empty.
    EXPECT_FALSE(manager().getDateOfCacheVersionFile()) << "no file yet";
    EXPECT_FALSE(korvane::getCacheVersionDate());

    kvtest::writeFile(versionFile(), "1.4");
    // The quarter second checks that sub-second precision of the modification date is kept.
    ASSERT_TRUE(fnd::setModificationDate(versionFile(), fnd::Date(700000000.25)));
    ASSERT_TRUE(manager().getDateOfCacheVersionFile());
    EXPECT_EQ(manager().getDateOfCacheVersionFile()->timeIntervalSinceReferenceDate(), 700000000.25);
    // The free function and the manager report the same date.
    EXPECT_EQ(korvane::getCacheVersionDate(), manager().getDateOfCacheVersionFile()) << "every cache check sees it";
}

// The renewed date must lie after every cache file written before the call and not after any
// file written after it, although the file system's clock is coarser than ours.
TEST_F(ImageCacheManagerTest, RenewingTheDateSeparatesEarlierFilesFromLaterOnes) {
    kvtest::writeFile(versionFile(), "1.4");
    const std::string before = caches("before"), after = caches("after");
    // Forty rounds give a write and a renewal many chances to land in the same tick of the file
    // system's clock.
    for (int round = 0; round < 40; ++round) {
        kvtest::writeFile(before, "x");
        manager().updateDateOfCacheVersionFile();
        kvtest::writeFile(after, "x");
        const auto version = manager().getDateOfCacheVersionFile();
        ASSERT_TRUE(version);
        const double v = version->timeIntervalSinceReferenceDate();
        // Strictly earlier: a file written just before the renewal counts as stale.
        ASSERT_LT(kvtest::modificationTime(before), v) << "round " << round << ": a file just written stays valid";
        // Equal or later: a file written just after the renewal counts as valid.
        ASSERT_GE(kvtest::modificationTime(after), v) << "round " << round << ": a file written next counts as old";
    }
    EXPECT_EQ(kvtest::readFile(versionFile()), "1.4") << "the version string stays";
}

TEST_F(ImageCacheManagerTest, RenewingWithoutAVersionFileMakesOne) {
    kvtest::writeFile(caches("f.0"), "x");
    manager().updateDateOfCacheVersionFile();
    ASSERT_TRUE(manager().getDateOfCacheVersionFile());
    EXPECT_LT(kvtest::modificationTime(caches("f.0")), manager().getDateOfCacheVersionFile()->timeIntervalSinceReferenceDate());
    // The renewal creates the missing file empty.
    EXPECT_EQ(kvtest::readFile(versionFile()), "") << "start-up writes the version string over it";
}

// Invalidation deletes nothing: each page image is made again on its next request.
TEST_F(ImageCacheManagerTest, RenewingTheDateRebuildsEveryPageImage) {
    kvtest::writeFile(versionFile(), "1.4");
    const std::string book = docs("book.cbz");
    kvtest::writeComicBook(book, 3);
    // Making each full page (size 1) also writes its size 0 file, and page 0's size 3 file, as the
    // checks below confirm.
    for (int page = 0; page < 3; ++page) ASSERT_TRUE(ImageLoader::initWithPath(book, page, 1)->createImage());
    for (int page = 0; page < 3; ++page)
        for (int size : {0, 1}) ASSERT_TRUE(ImageLoader::initWithPath(book, page, size)->existCacheImage());
    ASSERT_TRUE(ImageLoader::initWithPath(book, 0, 3)->existCacheImage());

    manager().updateDateOfCacheVersionFile();

    for (int page = 0; page < 3; ++page) {
        for (int size : {0, 1}) {
            auto loader = ImageLoader::initWithPath(book, page, size);
            // The file is still on disk; only its date now falls before the version date.
            EXPECT_TRUE(fs::exists(*ImageLoader::getCachePath(book, page, size))) << "nothing is deleted";
            EXPECT_FALSE(loader->existCacheImage()) << page << "/" << size;
        }
        // "Make it when missing" makes it again now, and then it is valid.
        EXPECT_TRUE(ImageLoader::initWithPath(book, page, 1)->createImage(true)) << page;
        EXPECT_TRUE(ImageLoader::initWithPath(book, page, 1)->existCacheImage()) << page;
        EXPECT_TRUE(ImageLoader::initWithPath(book, page, 0)->existCacheImage()) << page;
    }
    // Remaking page 0 also rewrote its size 3 file, so it is valid again.
    EXPECT_TRUE(ImageLoader::initWithPath(book, 0, 3)->existCacheImage());
}

TEST_F(ImageCacheManagerTest, WithoutAVersionFileOnlyTheDocumentDateDecides) {
    const std::string book = docs("book.cbz");
    kvtest::writeComicBook(book, 1);
    ASSERT_TRUE(ImageLoader::initWithPath(book, 0, 1)->createImage());
    ASSERT_FALSE(manager().getDateOfCacheVersionFile());
    EXPECT_TRUE(ImageLoader::initWithPath(book, 0, 1)->existCacheImage());

    const double cache = kvtest::modificationTime(*ImageLoader::getCachePath(book, 0, 1));
    // The document becomes one second newer than its cache file, which makes that file stale even
    // with no version file.
    ASSERT_TRUE(fnd::setModificationDate(book, fnd::Date(cache + 1)));
    EXPECT_FALSE(ImageLoader::initWithPath(book, 0, 1)->existCacheImage());
}

TEST_F(ImageCacheManagerTest, ClearingReportsEachEntryThenCompletion) {
    const std::string folder = fourEntries("shelf/Book.cbz");
    auto recorder = std::make_shared<ProgressRecorder>();
    manager().clearCache(folder, recorder);
    // Only "start" arrives synchronously. Every later report comes through the main run loop.
    ASSERT_EQ(recorder->events, std::vector<std::string>{"start"}) << "told at once on the main thread";
    ASSERT_TRUE(kvtest::runMainUntil([&] { return recorder->finished; }));

    // Entry i of 4 reports i/4 before it is deleted: 0, 0.25, 0.5, 0.75. Completion has an empty
    // detail and 1.00.
    const std::vector<std::string> expected = {
        "start",
        "Deleting Caches.|a-file|0.00",
        "Deleting Caches.|b-folder|0.25",
        "Deleting Caches.|c-file|0.50",
        "Deleting Caches.|d-folder|0.75",
        "Completed Deleting Caches.||1.00",
        "finish",
    };
    EXPECT_EQ(recorder->events, expected);
    EXPECT_TRUE(fs::is_directory(folder)) << "the folder itself stays";
    EXPECT_TRUE(entriesOf(folder).empty());
}

TEST_F(ImageCacheManagerTest, CancellingLeavesTheRestAndSendsNoFinish) {
    const std::string folder = fourEntries("Book.cbz");
    auto recorder = std::make_shared<ProgressRecorder>();
    // The screen's cancel arrives while the third entry is next.
    manager().setEntryHookForTesting([](int index, const std::string&) {
        if (index == 2) ImageCacheManager::defaultManager().cancel();
    });
    manager().clearCache(folder, recorder);
    // No finish arrives after a cancel, so the test waits on the manager instead of polling the
    // recorder.
    ASSERT_TRUE(manager().waitForClearsForTesting(kvtest::kHangSeconds));
    fnd::RunLoop::main().runUntilIdle();

    const std::vector<std::string> expected = {"start", "Deleting Caches.|a-file|0.00",
                                               "Deleting Caches.|b-folder|0.25"};
    EXPECT_EQ(recorder->events, expected);
    EXPECT_EQ(entriesOf(folder), (std::vector<std::string>{"c-file", "d-folder"}));
    // The cancelled state stays set after the run ends.
    EXPECT_TRUE(manager().isCancelled());

    // The next run starts afresh.
    manager().setEntryHookForTesting(nullptr);
    auto again = std::make_shared<ProgressRecorder>();
    manager().clearCache(folder, again);
    // A new clearCache resets the cancelled state.
    EXPECT_FALSE(manager().isCancelled());
    ASSERT_TRUE(kvtest::runMainUntil([&] { return again->finished; }));
    EXPECT_TRUE(entriesOf(folder).empty());
}

// Only cache folders are ever emptied; a run on anything else still ends normally.
TEST_F(ImageCacheManagerTest, FoldersOutsideTheCachesAreLeftAlone) {
    kvtest::writeFile(docs("precious.pdf"), "%PDF");
    fs::create_directories(caches("x"));
    // The link sits inside the caches folder but names the documents folder.
    fs::create_directory_symlink(docs(), caches("link-to-documents"));
    const std::string cases[] = {
        docs(),
        caches("x/../../../Documents"),
        caches("link-to-documents"),
        (home / "Library").string(),
    };
    for (const std::string& folder : cases) {
        auto recorder = std::make_shared<ProgressRecorder>();
        manager().clearCache(folder, recorder);
        ASSERT_TRUE(kvtest::runMainUntil([&] { return recorder->finished; })) << folder;
        // A refused folder gives only start, completion and finish, with no entry reports.
        EXPECT_EQ(recorder->events, (std::vector<std::string>{"start", "Completed Deleting Caches.||1.00", "finish"}))
            << folder;
        EXPECT_TRUE(fs::exists(docs("precious.pdf"))) << folder;
    }
    // The ".." case was refused rather than resolved, so nothing under caches was touched either.
    EXPECT_TRUE(fs::exists(caches("x")));
}

TEST_F(ImageCacheManagerTest, AMissingFolderOrDelegateDeletesNothing) {
    auto recorder = std::make_shared<ProgressRecorder>();
    // A missing folder still runs the full start, completion and finish sequence.
    manager().clearCache(caches("missing"), recorder);
    ASSERT_TRUE(kvtest::runMainUntil([&] { return recorder->finished; }));
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"start", "Completed Deleting Caches.||1.00", "finish"}));

    const std::string folder = fourEntries("Book.cbz");
    // An empty delegate: the four entries stay, as checked below.
    manager().clearCache(folder, std::weak_ptr<korvane::ProgressDelegate>());
    ASSERT_TRUE(manager().waitForClearsForTesting(kvtest::kHangSeconds));
    fnd::RunLoop::main().runUntilIdle();
    EXPECT_EQ(entriesOf(folder).size(), 4u);
}

// A screen that goes away while its clearing runs is not called; the folder is cleared anyway.
TEST_F(ImageCacheManagerTest, AScreenThatIsGoneIsNotCalled) {
    const std::string folder = fourEntries("Book.cbz");
    auto recorder = std::make_shared<ProgressRecorder>();
    std::weak_ptr<ProgressRecorder> watch = recorder;
    std::promise<void> paused, go;
    std::shared_future<void> goSignal = go.get_future().share();
    // The hook pauses the clearing thread at index 1. By then the report for index 0 has been
    // posted but not yet delivered.
    manager().setEntryHookForTesting([&paused, goSignal](int index, const std::string&) {
        if (index != 1) return;
        paused.set_value();
        // The clearing thread blocks here until the test calls go.set_value().
        goSignal.wait();
    });
    manager().clearCache(folder, recorder);
    // Bounded by kvtest::kHangBound, so a run that never reaches index 1 fails the test instead of
    // hanging it.
    ASSERT_EQ(paused.get_future().wait_for(kvtest::kHangBound), std::future_status::ready);
    EXPECT_EQ(recorder->events, std::vector<std::string>{"start"});
    recorder.reset();  // the screen closes; the report of the first entry is still on its way
    EXPECT_TRUE(watch.expired());
    go.set_value();
    ASSERT_TRUE(manager().waitForClearsForTesting(kvtest::kHangSeconds));
    // Delivers the queued reports. With the recorder destroyed they must be dropped while the
    // clearing still empties the folder.
    fnd::RunLoop::main().runUntilIdle();
    EXPECT_TRUE(entriesOf(folder).empty());
}

TEST_F(ImageCacheManagerTest, DeletingCacheFilesKeepsPropertyListsAndFolders) {
    const std::string folder = caches("shelf");
    fs::create_directories(folder + "/Book.pdf/t");
    kvtest::writeFile(folder + "/Book.pdf/f.0", "f");
    kvtest::writeFile(folder + "/Book.pdf/t/t.0", "t");
    kvtest::writeFile(folder + "/Book.pdf/property.plist", "p");
    // An uppercase extension is kept too, so the plist match ignores case.
    kvtest::writeFile(folder + "/Book.pdf/Other.PLIST", "p");
    kvtest::writeFile(folder + "/top.jpg", "j");
    // A link to a folder: the walk must delete the link itself and leave its target's content.
    fs::create_symlink(docs(), folder + "/docs-link");
    kvtest::writeFile(docs("keep.pdf"), "%PDF");

    // The walk runs synchronously, with no delegate.
    manager().deleteCacheFilesRecursive(folder);

    EXPECT_FALSE(fs::exists(folder + "/Book.pdf/f.0"));
    EXPECT_FALSE(fs::exists(folder + "/Book.pdf/t/t.0"));
    EXPECT_FALSE(fs::exists(folder + "/top.jpg"));
    // Folders stay; only the files inside them go.
    EXPECT_TRUE(fs::is_directory(folder + "/Book.pdf/t"));
    EXPECT_TRUE(fs::exists(folder + "/Book.pdf/property.plist"));
    EXPECT_TRUE(fs::exists(folder + "/Book.pdf/Other.PLIST"));
    EXPECT_FALSE(fs::is_symlink(folder + "/docs-link")) << "a link is removed, not followed";
    EXPECT_TRUE(fs::exists(docs("keep.pdf")));
}

TEST_F(ImageCacheManagerTest, OldPropertyFilesMoveToTheInformationFolders) {
    const std::string root = caches("");
    fs::create_directories(root + "shelf/A.pdf");
    fs::create_directories(root + "shelf/B.pdf");
    kvtest::writeFile(root + "shelf/A.pdf/property.plist", "old A");
    kvtest::writeFile(root + "shelf/B.pdf/property.plist", "old B");
    // The information folder is named by the book's path relative to the caches root, with a
    // leading slash.
    const std::string infoB = korvane::getContentsInfoPath("/shelf/B.pdf");
    fs::create_directories(infoB);
    kvtest::writeFile(infoB + "/property.plist", "new B");

    manager().moveOldPropertyFileRecursive(root);

    EXPECT_EQ(kvtest::readFile(korvane::getContentsInfoPath("/shelf/A.pdf") + "/property.plist"), "old A");
    EXPECT_FALSE(fs::exists(root + "shelf/A.pdf/property.plist"));
    // An existing record in the information folder is not overwritten.
    EXPECT_EQ(kvtest::readFile(infoB + "/property.plist"), "new B") << "a record already there wins";
    // When the move is skipped, the old file stays where it was.
    EXPECT_TRUE(fs::exists(root + "shelf/B.pdf/property.plist"));
}

}  // namespace
