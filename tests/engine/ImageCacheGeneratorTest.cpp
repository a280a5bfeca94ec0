// The cache generator: every page image (and PDF page text with the setting on) of a book made
// in the background from the reader's page, the order and totals of its reports, pausing while
// the delegate says no without polling, suspend/resume, cancel, the thread priorities, folder
// runs with covers first, and the page count a run leaves in the book's record.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "core/FileProperty.h"
#include "core/FileUtil.h"
#include "core/PathUtils.h"
#include "core/Preferences.h"
#include "engine/CacheTestSupport.h"
#include "engine/ImageCacheGenerator.h"
#include "engine/ImageLoader.h"
#include "engine/PDFPage.h"
#include "fnd/Files.h"
#include "fnd/RunLoop.h"

namespace fs = std::filesystem;
using korvane::ImageCacheGenerator;
using korvane::ImageLoader;
using korvane::PDFPage;
using korvane::Preferences;

namespace {

int currentNice() {
    errno = 0;
    return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
}

// A delegate like the reader's or the bookshelf's: it records what it is told (on the main
// thread) and answers the worker's question from `allow`, counting the questions so a test can
// wait for the worker to reach one.
class Watcher : public korvane::ImageCacheGeneratorDelegate {
public:
    struct Report {
        std::string name;  // the document's file name
        int page, total;
        bool operator==(const Report&) const = default;
    };

    void progress(const std::string& path, int page, int totalPages) override {
        EXPECT_TRUE(fnd::RunLoop::isMainThread());
        reports.push_back({fs::path(path).filename().string(), page, totalPages});
    }
    void finishCacheGeneration() override {
        EXPECT_TRUE(fnd::RunLoop::isMainThread());
        ++documentsFinished;
    }
    void finishGeneratingAllCache() override {
        EXPECT_TRUE(fnd::RunLoop::isMainThread());
        ++runsFinished;
    }
    bool shouldCacheGeneratorContinue() override {
        EXPECT_FALSE(fnd::RunLoop::isMainThread());
        std::lock_guard lock(mutex);
        workerNice = currentNice();
        ++questions;
        changed.notify_all();
        if (allowAnswers > 0) {
            --allowAnswers;
            return true;
        }
        return allow;
    }

    // Waits until the worker has asked `n` questions in all; false only on a hang.
    bool waitForQuestions(int n) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, kvtest::kHangBound, [&] { return questions >= n; });
    }
    int questionsAsked() {
        std::lock_guard lock(mutex);
        return questions;
    }
    void setAllow(bool value) {
        std::lock_guard lock(mutex);
        allow = value;
    }
    // Yes for the next n questions, then `allow`.
    void allowNext(int n) {
        std::lock_guard lock(mutex);
        allowAnswers = n;
    }
    int niceOfWorker() {
        std::lock_guard lock(mutex);
        return workerNice;
    }

    std::vector<Report> reports;
    int documentsFinished = 0;
    int runsFinished = 0;

private:
    std::mutex mutex;
    std::condition_variable changed;
    int questions = 0;
    bool allow = true;
    int allowAnswers = 0;
    int workerNice = -100;
};

std::vector<Watcher::Report> range(const std::string& name, int first, int end, int total) {
    std::vector<Watcher::Report> out;
    for (int p = first; p < end; ++p) out.push_back({name, p, total});
    return out;
}

std::ostream& operator<<(std::ostream& os, const Watcher::Report& r) {
    return os << r.name << ":" << r.page << "/" << r.total;
}

class ImageCacheGeneratorTest : public kvtest::CacheTest {
protected:
    void SetUp() override {
        CacheTest::SetUp();
        ImageLoader::setCreationHookForTesting([this](const std::string& path, int page) {
            std::lock_guard lock(createdLock_);
            created_.push_back(fs::path(path).filename().string() + ":" + std::to_string(page));
        });
    }
    void TearDown() override {
        // A run that a failed check left behind must not reach the next test's hook and home.
        ImageCacheGenerator::waitForRunningThreads(60);
        ImageLoader::setCreationHookForTesting(nullptr);
        CacheTest::TearDown();
    }

    std::vector<std::string> created() {
        std::lock_guard lock(createdLock_);
        return created_;
    }
    void forgetCreated() {
        std::lock_guard lock(createdLock_);
        created_.clear();
    }

    static bool imageValid(const std::string& book, int page, int size = ImageLoader::kSizeFullPage) {
        auto loader = ImageLoader::initWithPath(book, page, size);
        return loader && loader->existCacheImage();
    }
    static int validPages(const std::string& book, int pages) {
        int n = 0;
        for (int p = 0; p < pages; ++p) n += imageValid(book, p) && imageValid(book, p, ImageLoader::kSizeThumbnail);
        return n;
    }
    static std::string pageText(const std::string& pdf, int page) {
        PDFPage reader(pdf, page);
        if (!reader.loadPageTextFromCache()) return "<none>";
        return reader.textUTF8();
    }

    // Runs one book from a start page and waits for its end.
    void runBook(const std::shared_ptr<Watcher>& watcher, const std::string& book, int pages, int start) {
        auto generator = ImageCacheGenerator::create();
        generator->setDelegate(watcher);
        generator->setDocumentPath(book, pages, start);
        const int finished = watcher->documentsFinished;
        generator->startThread();
        // No check of isLoading() here: on a busy machine a short run can be over before it.
        generator.reset();  // the run keeps it alive
        ASSERT_TRUE(kvtest::runMainUntil([&] { return watcher->documentsFinished > finished; }));
    }

    std::mutex createdLock_;
    std::vector<std::string> created_;
};

// Reading a 10-page book from page 6: pages 6 to 9 first, reported against 10, then 0 to 5
// against 6; every page and thumbnail is made once, and the cover, on a low-priority thread.
TEST_F(ImageCacheGeneratorTest, ABookIsMadeFromTheReadersPageOn) {
    const std::string book = docs("comic.cbz");
    kvtest::writeComicBook(book, 10);
    auto watcher = std::make_shared<Watcher>();
    runBook(watcher, book, 10, 6);

    auto expected = range("comic.cbz", 6, 10, 10);
    for (const auto& r : range("comic.cbz", 0, 6, 6)) expected.push_back(r);
    EXPECT_EQ(watcher->reports, expected);
    EXPECT_EQ(created(), (std::vector<std::string>{"comic.cbz:6", "comic.cbz:7", "comic.cbz:8", "comic.cbz:9",
                                                   "comic.cbz:0", "comic.cbz:1", "comic.cbz:2", "comic.cbz:3",
                                                   "comic.cbz:4", "comic.cbz:5"}));
    EXPECT_EQ(validPages(book, 10), 10);
    EXPECT_TRUE(imageValid(book, 0, ImageLoader::kSizeSmallCover));
    EXPECT_EQ(watcher->documentsFinished, 1);
    EXPECT_EQ(watcher->runsFinished, 0);
    EXPECT_EQ(watcher->niceOfWorker(), 15) << "a single book runs at priority 0.1";
    EXPECT_EQ(watcher->questionsAsked(), 10) << "asked once before each page";
}

TEST_F(ImageCacheGeneratorTest, CachedPagesAreSkippedWithoutReports) {
    const std::string book = docs("comic.cbz");
    kvtest::writeComicBook(book, 4);
    auto watcher = std::make_shared<Watcher>();
    runBook(watcher, book, 4, 0);
    forgetCreated();
    watcher->reports.clear();
    runBook(watcher, book, 4, 2);
    EXPECT_TRUE(watcher->reports.empty());
    EXPECT_TRUE(created().empty()) << "nothing is decoded for a valid page";

    fs::remove(*ImageLoader::getCachePath(book, 1, ImageLoader::kSizeFullPage));
    runBook(watcher, book, 4, 2);
    EXPECT_EQ(watcher->reports, (std::vector<Watcher::Report>{{"comic.cbz", 1, 2}}));
    EXPECT_EQ(created(), std::vector<std::string>{"comic.cbz:1"});
}

// A PDF with the text setting on gets page images and page texts; a page whose image is cached
// but whose text is not is reported and gets only its text.
TEST_F(ImageCacheGeneratorTest, PdfPagesGetTheirTextWhenTheSettingAsks) {
    const std::string pdf = docs("paper.pdf");
    kvtest::writeTextPdf(pdf, 3);
    auto watcher = std::make_shared<Watcher>();

    runBook(watcher, pdf, 3, 0);
    EXPECT_EQ(validPages(pdf, 3), 3);
    EXPECT_FALSE(PDFPage::pageTextCacheExists(pdf, 0)) << "the setting is off by default";

    Preferences::setBool("auto_generation_text_cache", true);
    watcher->reports.clear();
    forgetCreated();
    runBook(watcher, pdf, 3, 1);
    EXPECT_EQ(watcher->reports, (std::vector<Watcher::Report>{{"paper.pdf", 1, 3}, {"paper.pdf", 2, 3}, {"paper.pdf", 0, 1}}));
    EXPECT_TRUE(created().empty()) << "the images were valid";
    for (int page = 0; page < 3; ++page) {
        EXPECT_TRUE(PDFPage::pageTextCacheExists(pdf, page)) << page;
        EXPECT_NE(pageText(pdf, page).find("Page " + std::to_string(page + 1)), std::string::npos) << pageText(pdf, page);
    }

    // Both kinds missing: one report, one image, one text.
    fs::remove_all(*korvane::getCacheDirectoryOfPath(pdf));
    watcher->reports.clear();
    runBook(watcher, pdf, 3, 2);
    EXPECT_EQ(watcher->reports, (std::vector<Watcher::Report>{{"paper.pdf", 2, 3}, {"paper.pdf", 0, 2}, {"paper.pdf", 1, 2}}));
    EXPECT_EQ(validPages(pdf, 3), 3);
    for (int page = 0; page < 3; ++page) EXPECT_TRUE(PDFPage::pageTextCacheExists(pdf, page)) << page;

    // Other documents have no text cache to make.
    EXPECT_TRUE(ImageCacheGenerator::existTextCache(docs("comic.cbz"), 0));
    EXPECT_TRUE(ImageCacheGenerator::existTextCache(docs("comic.CBR"), 3));
    EXPECT_FALSE(ImageCacheGenerator::existTextCache(docs("other.PDF"), 0));
}

// While the delegate says no the worker makes nothing and asks again only when woken: by
// resume, by suspend, and by cancel.
TEST_F(ImageCacheGeneratorTest, TheWorkerWaitsWhileTheDelegateSaysNo) {
    const std::string book = docs("comic.cbz");
    kvtest::writeComicBook(book, 6);
    auto watcher = std::make_shared<Watcher>();
    watcher->setAllow(false);
    watcher->allowNext(3);  // pages 0 to 2, then the menu opens

    auto generator = ImageCacheGenerator::create();
    generator->setDelegate(watcher);
    generator->setDocumentPath(book, 6, 0);
    generator->startThread();
    ASSERT_TRUE(watcher->waitForQuestions(4));
    ASSERT_TRUE(kvtest::runMainUntil([&] { return watcher->reports.size() == 3; }));
    EXPECT_EQ(created().size(), 3u);

    generator->resume();
    ASSERT_TRUE(watcher->waitForQuestions(5));
    generator->suspend();
    ASSERT_TRUE(watcher->waitForQuestions(6));
    fnd::RunLoop::main().runUntilIdle();
    EXPECT_EQ(created().size(), 3u) << "still waiting";
    EXPECT_EQ(watcher->reports.size(), 3u);
    EXPECT_EQ(watcher->questionsAsked(), 6) << "no question without a wake-up";
    EXPECT_EQ(validPages(book, 6), 3);

    watcher->setAllow(true);
    generator->resume();
    ASSERT_TRUE(kvtest::runMainUntil([&] { return watcher->documentsFinished == 1; }));
    EXPECT_EQ(validPages(book, 6), 6);
    EXPECT_EQ(watcher->reports, range("comic.cbz", 0, 6, 6));
    EXPECT_FALSE(generator->isLoading());
}

// The reader ends a run by clearing the delegate and cancelling: a waiting worker wakes, makes
// no further page and lets the generator go.
TEST_F(ImageCacheGeneratorTest, CancelEndsAWaitingRun) {
    const std::string book = docs("comic.cbz");
    kvtest::writeComicBook(book, 5);
    for (bool clearDelegate : {true, false}) {
        SCOPED_TRACE(clearDelegate ? "delegate cleared first" : "delegate still says no");
        fs::remove_all(*korvane::getCacheDirectoryOfPath(book));
        forgetCreated();
        auto watcher = std::make_shared<Watcher>();
        watcher->setAllow(false);
        watcher->allowNext(2);

        auto generator = ImageCacheGenerator::create();
        std::weak_ptr<ImageCacheGenerator> alive = generator;
        generator->setDelegate(watcher);
        generator->setDocumentPath(book, 5, 0);
        generator->startThread();
        ASSERT_TRUE(watcher->waitForQuestions(3));

        if (clearDelegate) generator->setDelegate({});
        generator->cancel();
        EXPECT_TRUE(generator->isCancelled());
        generator.reset();
        ASSERT_TRUE(kvtest::runMainUntil([&] { return alive.expired(); })) << "the worker ended";
        EXPECT_EQ(created().size(), 2u);
        EXPECT_EQ(validPages(book, 5), 2);
        EXPECT_EQ(watcher->questionsAsked(), 3);
        // A cancelled run still finishes its document; a cleared delegate hears nothing.
        EXPECT_EQ(watcher->documentsFinished, clearDelegate ? 0 : 1);
    }
}

// A screen that lets go of itself while the worker is asking it is freed on the main thread,
// not on the worker.
TEST_F(ImageCacheGeneratorTest, ADelegateIsNeverFreedOnTheWorker) {
    struct Leaving : korvane::ImageCacheGeneratorDelegate {
        std::promise<void> asked;
        std::shared_future<void> dropped;
        std::atomic<int>* freedOn = nullptr;  // 1 main thread, 2 another
        bool first = true;
        ~Leaving() override { *freedOn = fnd::RunLoop::isMainThread() ? 1 : 2; }
        bool shouldCacheGeneratorContinue() override {
            if (first) {
                first = false;
                asked.set_value();
                dropped.wait();
            }
            return true;
        }
    };
    const std::string book = docs("comic.cbz");
    kvtest::writeComicBook(book, 2);
    std::atomic<int> freedOn{0};
    std::promise<void> drop;
    auto delegate = std::make_shared<Leaving>();
    delegate->freedOn = &freedOn;
    delegate->dropped = drop.get_future().share();
    std::future<void> asked = delegate->asked.get_future();

    auto generator = ImageCacheGenerator::create();
    std::weak_ptr<ImageCacheGenerator> alive = generator;
    generator->setDelegate(delegate);
    generator->setDocumentPath(book, 2, 0);
    generator->startThread();
    generator.reset();
    ASSERT_EQ(asked.wait_for(kvtest::kHangBound), std::future_status::ready);
    delegate.reset();
    drop.set_value();
    ASSERT_TRUE(kvtest::runMainUntil([&] { return freedOn != 0 && alive.expired(); }));
    EXPECT_EQ(freedOn, 1);
    EXPECT_EQ(validPages(book, 2), 2) << "the run went on without it";
}

// A cancel between pages stops the run after the page being made.
TEST_F(ImageCacheGeneratorTest, CancelStopsARunBetweenPages) {
    const std::string book = docs("comic.cbz");
    kvtest::writeComicBook(book, 8);
    auto watcher = std::make_shared<Watcher>();
    auto generator = ImageCacheGenerator::create();
    std::weak_ptr<ImageCacheGenerator> weak = generator;
    ImageLoader::setCreationHookForTesting([this, weak](const std::string& path, int page) {
        {
            std::lock_guard lock(createdLock_);
            created_.push_back(fs::path(path).filename().string() + ":" + std::to_string(page));
        }
        if (page == 2)
            if (auto g = weak.lock()) g->cancel();
    });
    generator->setDelegate(watcher);
    generator->setDocumentPath(book, 8, 0);
    generator->startThread();
    ASSERT_TRUE(kvtest::runMainUntil([&] { return watcher->documentsFinished == 1; }));
    EXPECT_EQ(created(), (std::vector<std::string>{"comic.cbz:0", "comic.cbz:1", "comic.cbz:2"}));
    EXPECT_EQ(validPages(book, 8), 3) << "the page under way is finished";
    EXPECT_EQ(watcher->reports, range("comic.cbz", 0, 3, 8));
}

// A book whose record says 0 pages learns the count when its run is done; a record with a
// count keeps it.
TEST_F(ImageCacheGeneratorTest, TheRunStoresAMissingPageCount) {
    const std::string book = docs("comic.cbz"), other = docs("other.cbz");
    kvtest::writeComicBook(book, 3);
    kvtest::writeComicBook(other, 3);
    for (const std::string& path : {book, other}) {
        korvane::FileProperty property(path);
        property.setNumberOfPages(path == book ? 0 : 7);
        ASSERT_TRUE(property.save());
        ASSERT_EQ(korvane::FileProperty(path).numberOfPages(), path == book ? 0 : 7);
    }
    auto watcher = std::make_shared<Watcher>();
    runBook(watcher, book, 3, 0);
    runBook(watcher, other, 3, 0);
    EXPECT_EQ(korvane::FileProperty(book).numberOfPages(), 3);
    EXPECT_EQ(korvane::FileProperty(other).numberOfPages(), 7);
}

// A book deleted as the shelf deletes it (its information folder with it), or renamed (its
// folder moved along), after its run made its pages and before the run's end came to the main
// thread: the end makes nothing at the old name, and a renamed book's record keeps what it held.
TEST_F(ImageCacheGeneratorTest, TheRunsEndMakesNothingForABookThatIsGone) {
    for (const bool renamed : {false, true}) {
        SCOPED_TRACE(renamed ? "renamed" : "deleted");
        const std::string book = docs(renamed ? "renamed.cbz" : "deleted.cbz"), moved = docs("moved.cbz");
        kvtest::writeComicBook(book, 3);
        {
            korvane::FileProperty property(book);
            property.setNumberOfPages(0);
            property.setLastPage(2);
            ASSERT_TRUE(property.save());
        }
        const auto info = korvane::FileProperty::propertyFilePath(book);
        ASSERT_TRUE(info);
        const fs::path folder = fs::path(*info).parent_path();
        ASSERT_TRUE(fs::exists(folder));

        auto watcher = std::make_shared<Watcher>();
        auto generator = ImageCacheGenerator::create();
        generator->setDelegate(watcher);
        generator->setDocumentPath(book, 3, 0);
        generator->startThread();
        generator.reset();
        // The worker is done; its end waits for the main thread.
        ASSERT_TRUE(ImageCacheGenerator::waitForRunningThreads(kvtest::kHangSeconds));
        ASSERT_EQ(watcher->documentsFinished, 0);
        if (renamed)
            ASSERT_TRUE(korvane::FileUtil::renameFileAndDirectoryWithCache(book, moved));
        else
            ASSERT_TRUE(korvane::FileUtil::removeFileAndDirectoryWithCache(book, nullptr));
        ASSERT_TRUE(kvtest::runMainUntil([&] { return watcher->documentsFinished == 1; }));
        EXPECT_FALSE(fs::exists(folder)) << "the run's end made the gone book's information folder again";
        if (renamed) {
            EXPECT_EQ(korvane::FileProperty(moved).lastPage(), 2);
            fs::remove(moved);
        }
    }
}

// A folder run makes the covers of every document below the folder before any other page,
// never enters the error-files folder of Documents, skips documents whose last page is cached,
// runs at normal priority and survives a broken document.
TEST_F(ImageCacheGeneratorTest, AFolderRunMakesCoversFirst) {
    kvtest::writeComicBook(docs("a.cbz"), 3);
    kvtest::writeTextPdf(docs("b.pdf"), 2);
    kvtest::writeComicBook(docs("c-single.cbz"), 1);
    kvtest::writeFile(docs("broken.cbz"), "not a zip at all");
    kvtest::writeFile(docs("notes.txt"), "not a book");
    fs::create_directories(docs("sub/deeper"));
    kvtest::writeComicBook(docs("sub/d.cbz"), 2);
    kvtest::writeComicBook(docs("sub/deeper/e.cbz"), 2);
    fs::create_directories(docs("#Error_Files#"));
    kvtest::writeComicBook(docs("#Error_Files#/lost.cbz"), 2);
    fs::create_directories(docs("sub/#ERROR_FILES#"));  // only the one in Documents is left out
    kvtest::writeComicBook(docs("sub/#ERROR_FILES#/kept.cbz"), 1);
    // Already made: the run must not touch it.
    kvtest::writeComicBook(docs("done.cbz"), 2);
    for (int page = 0; page < 2; ++page) ASSERT_TRUE(ImageLoader::initWithPath(docs("done.cbz"), page, 1)->createImage());
    forgetCreated();

    auto watcher = std::make_shared<Watcher>();
    auto generator = ImageCacheGenerator::create();
    generator->setDelegate(watcher);
    generator->startGeneratingCacheInDirectory(docs(), true);
    generator.reset();
    ASSERT_TRUE(kvtest::runMainUntil([&] { return watcher->runsFinished == 1; }));

    using R = Watcher::Report;
    const std::vector<R> expected = {
        // covers
        {"a.cbz", 0, 1}, {"b.pdf", 0, 1}, {"broken.cbz", 0, 1}, {"c-single.cbz", 0, 1},
        {"d.cbz", 0, 1}, {"kept.cbz", 0, 1}, {"e.cbz", 0, 1},
        // the rest; c-single.cbz and kept.cbz are complete, broken.cbz has no pages
        {"a.cbz", 1, 3}, {"a.cbz", 2, 3}, {"b.pdf", 1, 2}, {"d.cbz", 1, 2}, {"e.cbz", 1, 2},
    };
    EXPECT_EQ(watcher->reports, expected);
    for (const char* name : {"a.cbz", "b.pdf", "c-single.cbz", "sub/d.cbz", "sub/deeper/e.cbz",
                             "sub/#ERROR_FILES#/kept.cbz"}) {
        const int pages = korvane::FileProperty(docs(name)).numberOfPages();
        EXPECT_EQ(validPages(docs(name), pages), pages) << name;
        EXPECT_TRUE(imageValid(docs(name), 0, ImageLoader::kSizeSmallCover)) << name;
    }
    EXPECT_FALSE(fs::exists(*korvane::getCacheDirectoryOfPath(docs("#Error_Files#/lost.cbz"))));
    for (const std::string& c : created()) EXPECT_NE(c.rfind("done.cbz", 0), 0u) << c;
    // Covers pass: every document but done.cbz; full pass: those whose last page is missing.
    EXPECT_EQ(watcher->documentsFinished, 7 + 5);
    EXPECT_EQ(watcher->niceOfWorker(), currentNice()) << "a folder run keeps normal priority";

    // Again: everything is cached, only the run's end is told.
    watcher->reports.clear();
    forgetCreated();
    auto again = ImageCacheGenerator::create();
    again->setDelegate(watcher);
    again->startGeneratingCacheInDirectory(docs(), false);
    ASSERT_TRUE(kvtest::runMainUntil([&] { return watcher->runsFinished == 2; }));
    EXPECT_EQ(watcher->reports, (std::vector<R>{{"broken.cbz", 0, 1}})) << "only the document with no pages";
    EXPECT_EQ(created(), std::vector<std::string>{"broken.cbz:0"});
}

// A folder run waits before every document too, and a cancel ends both passes.
TEST_F(ImageCacheGeneratorTest, AFolderRunPausesAndCancels) {
    for (const char* name : {"a.cbz", "b.cbz", "c.cbz"}) kvtest::writeComicBook(docs(name), 2);
    auto watcher = std::make_shared<Watcher>();
    watcher->setAllow(false);
    // Folder, cover of a, after a: then no.
    watcher->allowNext(3);
    auto generator = ImageCacheGenerator::create();
    generator->setDelegate(watcher);
    generator->startGeneratingCacheInDirectory(docs(), true);
    ASSERT_TRUE(watcher->waitForQuestions(4));
    fnd::RunLoop::main().runUntilIdle();
    EXPECT_EQ(created(), std::vector<std::string>{"a.cbz:0"});

    generator->cancel();
    ASSERT_TRUE(kvtest::runMainUntil([&] { return watcher->runsFinished == 1; }));
    EXPECT_EQ(created(), std::vector<std::string>{"a.cbz:0"});
    EXPECT_EQ(watcher->documentsFinished, 2) << "a, and b that was under way";
}

TEST_F(ImageCacheGeneratorTest, TheLastPageDecidesWhetherADocumentIsDone) {
    const std::string book = docs("comic.cbz");
    kvtest::writeComicBook(book, 3);
    EXPECT_FALSE(ImageCacheGenerator::existCacheLastPage({book, 3, 0}));
    ASSERT_TRUE(ImageLoader::initWithPath(book, 2, 1)->createImage());
    EXPECT_TRUE(ImageCacheGenerator::existCacheLastPage({book, 3, 0}));
    EXPECT_FALSE(ImageCacheGenerator::existCacheLastPage({book, 4, 0}));
    EXPECT_FALSE(ImageCacheGenerator::existCacheLastPage({book, 0, 0}));
    EXPECT_FALSE(ImageCacheGenerator::existCacheLastPage({"", 3, 0}));
}

}  // namespace
