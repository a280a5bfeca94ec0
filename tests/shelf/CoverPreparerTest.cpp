// Covers prepared off the main thread: decoded and rounded on the preparer's thread and shown on
// the main thread, what a book without a usable cache file gives (its cover made, then
// prepared), a late cover never shown on a cell asked for another book since, kept covers
// checked against their cache files, a prepared picture that is the view's own drawing, and the
// next shelf page's covers prepared ahead and shown without drawing.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "core/ContentInfo.h"
#include "engine/AsyncImageView.h"
#include "engine/ImageCacheManager.h"
#include "engine/ImageUtil.h"
#include "fnd/Files.h"
#include "shelf/CoverImageView.h"
#include "shelf/CoverPreparer.h"
#include "shelf/ShelfScreenSupport.h"
#include "ui/Screen.h"

namespace fs = std::filesystem;
using gfx::Point;
using gfx::Rect;
using korvane::BookshelfCoverCell;
using korvane::CoverImageView;
using korvane::CoverPreparer;

namespace coverpreparertest {
namespace {

const gfx::Color kRed(0.9, 0.1, 0.1), kBlue(0.1, 0.2, 0.9);

// Sees every preparation start (on which thread, for which book) and holds back the books it is
// told to hold until they are let go. Removed, letting everything go, when it goes.
class PreparationGate {
public:
    PreparationGate() {
        CoverPreparer::setPreparationHookForTesting([this](const std::string& path) {
            std::unique_lock lock(mutex_);
            started_.push_back(path);
            threads_.insert(std::this_thread::get_id());
            changed_.notify_all();
            changed_.wait(lock, [&] { return !holdAll_ && !held_.count(path); });
        });
    }
    ~PreparationGate() {
        releaseAll();
        CoverPreparer::setPreparationHookForTesting(nullptr);
        CoverPreparer::shared().waitUntilIdle(kvtest::kHangSeconds);
    }
    PreparationGate(const PreparationGate&) = delete;
    PreparationGate& operator=(const PreparationGate&) = delete;

    void hold(const std::string& path) { change([&] { held_.insert(path); }); }
    void release(const std::string& path) { change([&] { held_.erase(path); }); }
    void holdAll() { change([&] { holdAll_ = true; }); }
    void releaseAll() {
        change([&] {
            holdAll_ = false;
            held_.clear();
        });
    }
    // Until the book's preparation has started, at most 30 seconds.
    bool waitUntilStarted(const std::string& path) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kvtest::kHangBound,
                                 [&] { return std::count(started_.begin(), started_.end(), path) > 0; });
    }
    std::vector<std::string> started() {
        std::lock_guard lock(mutex_);
        return started_;
    }
    std::set<std::thread::id> threads() {
        std::lock_guard lock(mutex_);
        return threads_;
    }

private:
    template <class F>
    void change(F f) {
        {
            std::lock_guard lock(mutex_);
            f();
        }
        changed_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> started_;
    std::set<std::thread::id> threads_;
    std::set<std::string> held_;
    bool holdAll_ = false;
};

class CoverPreparerTest : public shelftest::ShelfScreenTest {
protected:
    void SetUp() override {
        ShelfScreenTest::SetUp();
        CoverPreparer::shared().releaseAll();
    }
    void TearDown() override {
        ShelfScreenTest::TearDown();
        CoverPreparer::shared().waitUntilIdle(kvtest::kHangSeconds);
        CoverPreparer::shared().releaseAll();
    }
    // A comic whose cover is that colour, with its cover cached as the shelf reads it.
    std::string cachedBook(const std::string& name, const gfx::Color& colour) {
        const std::string path = docs(name);
        shelftest::writeCoverBook(path, colour, name);
        EXPECT_TRUE(korvane::ImageLoader::initWithPath(path, 0, korvane::ImageLoader::kSizeThumbnail)->createImage(false));
        return path;
    }
    // Comics "Book 01.cbz", "Book 02.cbz", ... with their covers cached.
    std::vector<std::string> cachedComics(int count) {
        std::vector<std::string> books;
        for (int i = 0; i < count; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "Book %02d.cbz", i + 1);
            books.push_back(docs(name));
            kvtest::writeComicBook(books.back(), 1, 20, 30);
            EXPECT_TRUE(korvane::ImageLoader::initWithPath(books.back(), 0, korvane::ImageLoader::kSizeThumbnail)->createImage(false));
        }
        return books;
    }
    static std::string cacheFile(const std::string& book) {
        return *korvane::ImageLoader::getCachePath(book, 0, korvane::ImageLoader::kSizeThumbnail);
    }
    std::shared_ptr<BookshelfCoverCell> cellFor(const std::string& book) {
        auto c = std::make_shared<BookshelfCoverCell>(Rect(0, 0, 128, 128));
        window->addSubview(c);
        c->setFrame(Rect(20, 40, 72, 96));
        c->setContentInfo(korvane::ContentInfo::initWithPath(book));
        return c;
    }
    // The middle of a cell's cover, on the screen.
    uitest::RGBA middleOf(const BookshelfCoverCell& c) {
        const auto& image = *c.coverImageView()->asyncImageView();
        return pixel(image.convertPointTo(Point(image.bounds().midX(), image.bounds().midY()), nullptr));
    }
    static bool near(const uitest::RGBA& p, const gfx::Color& c, int tolerance = 16) {
        return std::abs(p.r - int(c.red * 255)) <= tolerance && std::abs(p.g - int(c.green * 255)) <= tolerance &&
               std::abs(p.b - int(c.blue * 255)) <= tolerance;
    }
    static constexpr double kBookRadius = 4;
};

// The decode, the rounding and the drawing happen on the preparer's thread; the cover shows once
// the main thread takes the result, as the picture its layer holds, and a second view of the
// same book has it before its call returns.
TEST_F(CoverPreparerTest, CoversAreMadeOffTheMainThreadAndShownOnIt) {
    start({.device = host::DeviceKind::Phone, .scale = 2});
    const std::string book = cachedBook("Red.cbz", kRed);
    PreparationGate gate;
    gate.hold(book);
    auto c = cellFor(book);
    EXPECT_FALSE(c->loaded());
    EXPECT_TRUE(c->loading());
    host->runUntilIdle();  // asked for, once the cell has its frame
    ASSERT_TRUE(gate.waitUntilStarted(book));
    gate.release(book);
    ASSERT_TRUE(CoverPreparer::shared().waitUntilIdle(kvtest::kHangSeconds));
    EXPECT_FALSE(c->loaded()) << "finished, but shown only when the main thread takes it";
    ASSERT_TRUE(shelftest::runMainUntil([&] { return c->loaded(); }));
    EXPECT_FALSE(c->loading());
    EXPECT_EQ(gate.started(), std::vector<std::string>{book});
    ASSERT_EQ(gate.threads().size(), 1u);
    EXPECT_NE(*gate.threads().begin(), std::this_thread::get_id());
    EXPECT_TRUE(near(middleOf(*c), kRed)) << middleOf(*c).r;

    // The kept cover: the decoded image and its copy with clear corners.
    const auto kept = CoverPreparer::shared().preparedCover(book, kBookRadius);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->image, c->coverImageView()->image());
    EXPECT_EQ(kept->image->pixel(0, 0) >> 24, 0xffu);
    EXPECT_EQ(kept->rounded->pixel(0, 0) >> 24, 0u);
    EXPECT_EQ(kept->rounded->pixel(kept->rounded->pixelWidth() / 2, kept->rounded->pixelHeight() / 2),
              kept->image->pixel(kept->image->pixelWidth() / 2, kept->image->pixelHeight() / 2));
    EXPECT_EQ(kept->look, c->coverImageView()->look());
    EXPECT_EQ(c->coverImageView()->layer().contents(), kept->picture) << "shown without drawing";
    auto again = cellFor(book);
    EXPECT_TRUE(again->loaded());
    EXPECT_EQ(again->coverImageView()->image(), kept->image);
    EXPECT_EQ(gate.started().size(), 1u) << "nothing decoded twice";
}

// A book whose cover cannot be read from a cache file gives no prepared cover; its cell then
// has the cover made from the book, or shows the error picture for a book that is gone.
TEST_F(CoverPreparerTest, ABookWithoutAUsableCacheFileHasItsCoverMadeInstead) {
    start();
    PreparationGate gate;
    struct Case {
        const char* name;
        bool cached, damaged, gone;
    };
    for (const Case& k : {Case{"no cache file", false, false, false}, Case{"a damaged cache file", true, true, false},
                          Case{"a book that is gone", true, false, true}}) {
        SCOPED_TRACE(k.name);
        const std::string book = docs(std::string(k.name) + ".cbz");
        shelftest::writeCoverBook(book, kBlue, k.name);
        if (k.cached) {
            ASSERT_TRUE(korvane::ImageLoader::initWithPath(book, 0, korvane::ImageLoader::kSizeThumbnail)->createImage(false));
        }
        // Both JPEG markers but nothing that decodes: it passes for whole until it is read.
        if (k.damaged) {
            ASSERT_TRUE(fnd::writeFileAtomically(cacheFile(book), std::string_view("\xFF\xD8 not a picture \xFF\xD9")));
        }
        // Gone after its cell asked for it, before its cover is read.
        gate.hold(book);
        auto c = cellFor(book);
        if (k.gone) fs::remove(book);
        std::optional<std::optional<CoverPreparer::Cover>> answer;
        CoverPreparer::shared().request(book, BookshelfCoverCell::coverLook({72, 96}, 1),
                                        [&](const std::optional<CoverPreparer::Cover>& cover) { answer = cover; });
        gate.release(book);
        ASSERT_TRUE(shelftest::runMainUntil([&] { return answer.has_value(); }));
        EXPECT_FALSE(*answer);
        EXPECT_FALSE(CoverPreparer::shared().preparedCover(book, kBookRadius));
        ASSERT_TRUE(shelftest::runMainUntil([&] { return c->loaded() && !c->loading(); }));
        const auto started = gate.started();
        if (k.gone) {
            EXPECT_EQ(c->coverImageView()->image(), korvane::loadImageNamed("error.png"));
            EXPECT_EQ(std::count(started.begin(), started.end(), book), 1);
        } else {
            EXPECT_TRUE(near(middleOf(*c), kBlue)) << "made from the book";
            EXPECT_TRUE(korvane::ImageLoader::initWithPath(book, 0, korvane::ImageLoader::kSizeThumbnail)->existCacheImage());
            // The made cover is shown as the preparer drew it from the new cache file, not drawn
            // on the main thread.
            EXPECT_EQ(std::count(started.begin(), started.end(), book), 2);
            const auto prepared = CoverPreparer::shared().preparedCover(book, kBookRadius);
            ASSERT_TRUE(prepared && prepared->picture);
            EXPECT_EQ(c->coverImageView()->layer().contents(), prepared->picture);
        }
        c->removeFromSuperview();
    }
}

// A cell reused for another book before its first book's cover arrived never shows that cover,
// nor does a cell released meanwhile; the cover asked for last is the one shown.
TEST_F(CoverPreparerTest, ALateCoverNeverShowsOnACellAskedForAnotherBook) {
    start();
    const std::string red = cachedBook("Red.cbz", kRed), blue = cachedBook("Blue.cbz", kBlue);
    PreparationGate gate;
    gate.hold(red);
    gate.hold(blue);
    auto c = cellFor(red);
    host->runUntilIdle();
    ASSERT_TRUE(gate.waitUntilStarted(red));
    c->setContentInfo(korvane::ContentInfo::initWithPath(blue));
    host->runUntilIdle();
    ASSERT_TRUE(gate.waitUntilStarted(blue));
    // Heard by whoever waits for the red cover, the cell first.
    bool redArrived = false;
    CoverPreparer::shared().request(red, BookshelfCoverCell::coverLook({72, 96}, 1),
                                    [&](const std::optional<CoverPreparer::Cover>&) { redArrived = true; });
    gate.release(red);
    ASSERT_TRUE(shelftest::runMainUntil([&] { return redArrived; }));
    EXPECT_FALSE(c->loaded()) << "the red cover came late and is not shown";
    EXPECT_TRUE(c->loading());
    gate.release(blue);
    ASSERT_TRUE(shelftest::runMainUntil([&] { return c->loaded(); }));
    EXPECT_TRUE(near(middleOf(*c), kBlue)) << middleOf(*c).r;

    // Released while its cover is on its way: it stays empty.
    CoverPreparer::shared().releaseAll();
    gate.hold(red);
    auto released = cellFor(red);
    host->runUntilIdle();
    ASSERT_TRUE(gate.waitUntilStarted(red));
    released->releaseImage();
    gate.release(red);
    ASSERT_TRUE(CoverPreparer::shared().waitUntilIdle(kvtest::kHangSeconds));
    host->runUntilIdle();
    EXPECT_FALSE(released->loaded());
    EXPECT_TRUE(CoverPreparer::shared().preparedCover(red, kBookRadius)) << "kept for the next cell";
}

// A kept cover answers only while its book and cache file are as they were when it was read.
TEST_F(CoverPreparerTest, AKeptCoverGoesWhenItsBookOrCacheFileChanges) {
    start();
    struct Case {
        const char* name;
        std::function<void(const std::string& book)> change;
    };
    const Case cases[] = {
        {"nothing changed", [](const std::string&) {}},
        {"the book written since", [](const std::string& book) {
             fnd::setModificationDate(book, fnd::Date::now().addingTimeInterval(60));
         }},
        {"the cache file made again", [](const std::string& book) {
             fnd::setModificationDate(cacheFile(book), fnd::Date::now().addingTimeInterval(30));
         }},
        {"the cache file removed", [](const std::string& book) { fs::remove(cacheFile(book)); }},
        {"the caches' version moved on", [](const std::string&) {
             korvane::ImageCacheManager::defaultManager().updateDateOfCacheVersionFile();
         }},
    };
    int n = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const std::string book = cachedBook("Book " + std::to_string(++n) + ".cbz", kRed);
        CoverPreparer::shared().prefetch({{book, BookshelfCoverCell::coverLook({72, 96}, 1)}});
        ASSERT_TRUE(shelftest::runMainUntil([&] { return CoverPreparer::shared().preparedCover(book, kBookRadius).has_value(); }));
        EXPECT_FALSE(CoverPreparer::shared().preparedCover(book, 0)) << "kept for its own corners only";
        k.change(book);
        const bool unchanged = std::string(k.name) == "nothing changed";
        EXPECT_EQ(CoverPreparer::shared().preparedCover(book, kBookRadius).has_value(), unchanged);
    }
}

// The picture drawn on the preparer's thread is what the view draws itself for that look, so a
// cover shown from it looks the same.
TEST_F(CoverPreparerTest, APreparedPictureIsTheViewsOwnDrawing) {
    for (const auto& screen : shelftest::kSnapshotScreens) {
        SCOPED_TRACE(screen.name);
        start(screen.options);
        const std::string book = cachedBook(std::string(screen.name) + ".cbz", kRed);
        auto image = korvane::ImageLoader::initWithPath(book, 0, korvane::ImageLoader::kSizeThumbnail)->createCacheImage();
        ASSERT_TRUE(image);
        auto c = std::make_shared<BookshelfCoverCell>(Rect(0, 0, 128, 128));
        window->addSubview(c);
        c->setFrame(Rect(20, 40, 72, 96));
        c->coverImageView()->setImage(image);  // drawn by the view
        host->runUntilIdle();
        const auto& drawn = c->coverImageView()->layer().contents();
        ASSERT_TRUE(drawn);
        const auto look = BookshelfCoverCell::coverLook({72, 96}, ui::Screen::mainScreen().scale());
        EXPECT_EQ(c->coverImageView()->look(), look);
        const auto picture = CoverImageView::drawPicture(image, korvane::ImageUtil::createRoundCornerImage(image, kBookRadius), look);
        ASSERT_TRUE(picture);
        ASSERT_EQ(picture->pixelWidth(), drawn->pixelWidth());
        ASSERT_EQ(picture->pixelHeight(), drawn->pixelHeight());
        int worst = 0;
        for (int y = 0; y < drawn->pixelHeight(); ++y)
            for (int x = 0; x < drawn->pixelWidth(); ++x)
                for (int shift : {0, 8, 16, 24})
                    worst = std::max(worst, std::abs(int((picture->pixel(x, y) >> shift) & 0xff) -
                                                     int((drawn->pixel(x, y) >> shift) & 0xff)));
        EXPECT_LE(worst, 1);
    }
}

// When a page of covers is in, the next page's covers are prepared with their pictures; scrolled
// to, that page shows them as soon as it is made, with the preparer's thread held back, and its
// cells' layers hold the prepared pictures instead of drawings.
TEST_F(CoverPreparerTest, TheNextPagesCoversArePreparedAheadAndShownWithoutDrawing) {
    const host::HeadlessOptions phone{.device = host::DeviceKind::Phone, .scale = 2};
    start(phone);
    const std::vector<std::string> books = cachedComics(30);  // 4 pages of 9
    open(phone);
    settle();
    ASSERT_EQ(madePages(), (std::vector<int>{0, 1}));
    ASSERT_TRUE(CoverPreparer::shared().waitUntilIdle(kvtest::kHangSeconds));
    host->runUntilIdle();
    const auto frames = covers()->cellFrames();
    ASSERT_EQ(frames.size(), 9u);
    for (int i = 18; i < 27; ++i) {
        const auto kept = CoverPreparer::shared().preparedCover(books[std::size_t(i)], kBookRadius);
        ASSERT_TRUE(kept && kept->picture) << i;
        EXPECT_EQ(kept->look, BookshelfCoverCell::coverLook(frames[std::size_t(i - 18)].size, 2)) << i;
    }
    EXPECT_FALSE(CoverPreparer::shared().preparedCover(books[27], kBookRadius)) << "two pages ahead: not yet";

    PreparationGate gate;
    gate.holdAll();
    flickOnFromPage(1);
    ASSERT_EQ(covers()->getCurrentPageIndex(), 2);
    ASSERT_EQ(madePages(), (std::vector<int>{0, 1, 2}));
    for (int i = 18; i < 27; ++i) {
        auto c = cell(i);
        ASSERT_TRUE(c && c->loaded()) << i;
        EXPECT_EQ(c->coverImageView()->layer().contents(),
                  CoverPreparer::shared().preparedCover(books[std::size_t(i)], kBookRadius)->picture)
            << i;
    }
}

// The covers in view are prepared first: the next page's are asked for once they are in.
TEST_F(CoverPreparerTest, TheCoversInViewArePreparedBeforeTheNextPages) {
    const host::HeadlessOptions phone{.device = host::DeviceKind::Phone, .scale = 2};
    start(phone);
    const std::vector<std::string> books = cachedComics(18);  // 2 pages of 9
    PreparationGate gate;
    open(phone);
    settle();
    const std::vector<std::string> started = gate.started();
    ASSERT_GE(started.size(), 18u);
    const std::set<std::string> inView(books.begin(), books.begin() + 9);
    for (std::size_t i = 0; i < inView.size(); ++i) EXPECT_TRUE(inView.count(started[i])) << i << ": " << started[i];
}

}  // namespace
}  // namespace coverpreparertest
