// The page pool: which pages a fill keeps and in which order it asks for the others, fills run
// on the main operation queue, images arriving in request order, views taken by the reader,
// fills for another document, and dropping the pool.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/CoreTestSupport.h"
#include "engine/AsyncImageView.h"
#include "engine/ImageLoader.h"
#include "engine/PageBookSupport.h"
#include "engine/PagePool.h"
#include "engine/ResourceCacheManager.h"
#include "fnd/OperationQueue.h"
#include "fnd/RunLoop.h"

using korvane::AsyncImageView;
using korvane::PagePool;

namespace {

struct Arrivals : korvane::AsyncImageViewDelegate {
    void asyncImageViewDidLoad(AsyncImageView& v, const gfx::ImagePtr&) override { pages.push_back(v.page()); }
    std::vector<int> pages;
};

std::vector<int> pagesOf(const PagePool& pool) {
    std::vector<int> pages;
    for (const auto& v : pool.pageArray()) pages.push_back(v->page());
    return pages;
}

class PagePoolTest : public kvtest::HomeTest {
protected:
    void SetUp() override {
        fnd::RunLoop::markMainThread();
        HomeTest::SetUp();
        korvane::ResourceCacheManager::releaseAllCache();
        book = docs("book.cbz");
        kvtest::writePageBook(book, kvtest::plainPages(10));
        parent = std::make_shared<ui::View>(gfx::Rect(0, 0, 320, 480));
        arrivals = std::make_shared<Arrivals>();
        pool = PagePool::initWithCapacity(7, parent, arrivals);
    }
    void TearDown() override {
        pool.reset();
        // Pages go out before their cache files are written: no load may outlive the home folder.
        EXPECT_TRUE(korvane::ImageLoader::waitForBackgroundLoads(kvtest::kHangSeconds));
        fnd::RunLoop::main().runUntilIdle();
        korvane::ResourceCacheManager::releaseAllCache();
    }
    // Runs the queued fill, then waits for every view's image.
    void fill(const std::string& path, int page, int visible, int preloading, int count = -1) {
        pool->preload(path, page, visible, preloading, count);
        EXPECT_EQ(fnd::OperationQueue::mainQueue().operationCount(), 1) << "queued, not run at once";
        fnd::OperationQueue::mainQueue().waitUntilAllOperationsAreFinished();
        for (int i = 0; i < 2000; ++i) {
            bool busy = false;
            for (const auto& v : pool->pageArray()) busy = busy || v->loading();
            if (!busy) break;
            fnd::RunLoop::main().runOnce(5.0);
        }
    }

    std::string book;
    std::shared_ptr<ui::View> parent;
    std::shared_ptr<Arrivals> arrivals;
    std::shared_ptr<PagePool> pool;
};

TEST(PagePoolOrder, WindowAndLoadOrder) {
    const struct {
        int page, visible, preloading;
        int first, last;
        std::vector<int> order;
    } cases[] = {
        {5, 1, 1, 4, 6, {5, 6, 4}},
        {5, 2, 2, 3, 8, {5, 6, 7, 4, 8, 3}},
        {0, 1, 1, -1, 1, {0, 1, -1}},
        {3, 1, 0, 3, 3, {3}},
    };
    for (const auto& c : cases) {
        const auto window = korvane::pagePoolWindow(c.page, c.visible, c.preloading);
        EXPECT_EQ(window.first, c.first) << c.page << "/" << c.visible << "/" << c.preloading;
        EXPECT_EQ(window.last, c.last) << c.page << "/" << c.visible << "/" << c.preloading;
        EXPECT_EQ(korvane::pagePoolLoadOrder(c.page, c.visible, c.preloading), c.order);
    }
}

TEST_F(PagePoolTest, FillsPrepareThePagesAroundTheCurrentOneInOrder) {
    fill(book, 4, 2, 2);
    EXPECT_EQ(pagesOf(*pool), (std::vector<int>{4, 5, 6, 3, 7, 2}));
    EXPECT_EQ(arrivals->pages, (std::vector<int>{4, 5, 6, 3, 7, 2})) << "images arrive in request order";
    for (const auto& v : pool->pageArray()) {
        EXPECT_EQ(v->superview(), parent.get());
        EXPECT_EQ(v->frame(), gfx::Rect(10.0 * v->page(), -50, 1, 1));
        EXPECT_EQ(v->imageSize(), korvane::ImageLoader::kSizeFullPage);
        EXPECT_TRUE(v->image());
    }

    // One page on: pages leaving the window go, those staying keep their views and images, the
    // new ones come from the cache at once.
    const auto kept = pool->pageArray()[1];
    fill(book, 5, 2, 2);
    EXPECT_EQ(pagesOf(*pool), (std::vector<int>{4, 5, 6, 3, 7, 8}));
    EXPECT_EQ(pool->pageArray()[1], kept);
    EXPECT_EQ(parent->subviews().size(), 6u);

    // Again for the same page: nothing new.
    const auto before = pool->pageArray();
    fill(book, 5, 2, 2);
    EXPECT_EQ(pool->pageArray(), before);
    EXPECT_EQ(pool->description(), "[6] 4, 5, 6, 3, 7, 8, ");
}

TEST_F(PagePoolTest, PagesOutsideTheBookCountAsPresent) {
    fill(book, 0, 1, 1);
    EXPECT_EQ(pagesOf(*pool), (std::vector<int>{0, 1, -1}));
    const auto before = pool->pageArray();
    EXPECT_FALSE(before[2]->image()) << "no loader for page -1";
    EXPECT_EQ(before[2]->frame().origin, gfx::Point(-10, -50)) << "the remainder keeps the sign";
    fill(book, 0, 1, 1);
    EXPECT_EQ(pool->pageArray(), before);
}

TEST_F(PagePoolTest, WithThePageCountAFillAsksForNoPageOutsideTheBook) {
    fill(book, 9, 1, 1, 10);
    EXPECT_EQ(pagesOf(*pool), (std::vector<int>{9, 8}));
    fill(book, 8, 2, 2, 10);
    EXPECT_EQ(pagesOf(*pool), (std::vector<int>{9, 8, 7, 6}));
    fill(book, 0, 2, 2, 10);
    EXPECT_EQ(pagesOf(*pool), (std::vector<int>{0, 1, 2, 3}));
}

TEST_F(PagePoolTest, TheReaderTakesViewsAndAnotherDocumentEmptiesThePool) {
    fill(book, 2, 1, 1);
    ASSERT_TRUE(pool->existsPage(book, 3));
    auto taken = pool->popPage(book, 3);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->page(), 3);
    EXPECT_EQ(taken->superview(), nullptr);
    EXPECT_TRUE(pool->existsPage(book, 3)) << "still listed until a fill drops it";
    EXPECT_FALSE(pool->popPage(book, 7));

    std::string other = docs("other.cbz");
    kvtest::writePageBook(other, kvtest::plainPages(3));
    auto upper = book;
    upper.replace(upper.size() - 8, 4, "BOOK");
    EXPECT_TRUE(pool->existsPage(upper, 2)) << "paths compare ignoring case";
    fill(other, 1, 1, 1);
    EXPECT_EQ(pagesOf(*pool), (std::vector<int>{1, 2, 0}));
    for (const auto& v : pool->pageArray()) EXPECT_EQ(v->path(), other);

    // Dropping the pool takes its views off and lets their images go.
    const auto views = pool->pageArray();
    pool.reset();
    for (const auto& v : views) {
        EXPECT_EQ(v->superview(), nullptr);
        EXPECT_FALSE(v->image());
    }
}


// Pages the pool lets go leave memory, also those read back from their cache files: nothing
// else keeps a page the reader no longer holds ready.
TEST_F(PagePoolTest, APageThePoolLetsGoIsHeldByNothingElse) {
    fill(book, 4, 1, 1);  // made from the book; their cache files are written
    pool = PagePool::initWithCapacity(7, parent, arrivals);
    fill(book, 4, 1, 1);
    ASSERT_TRUE(korvane::ImageLoader::initWithPath(book, 3, korvane::ImageLoader::kSizeFullPage)->existCacheImage());
    std::vector<std::pair<int, std::weak_ptr<const gfx::Image>>> shown;
    for (const auto& v : pool->pageArray()) {
        ASSERT_TRUE(v->image());
        shown.emplace_back(v->page(), v->image());
    }
    fill(book, 8, 1, 1);
    EXPECT_EQ(pagesOf(*pool), (std::vector<int>{8, 9, 7}));
    for (const auto& [page, image] : shown) EXPECT_TRUE(image.expired()) << "page " << page;
}

}  // namespace
