// The asynchronous image view: what each request remembers, cached and background pages, the
// delegate's story, a reused view dropping the late image of its old page, placeholders for
// pages that cannot be made, reloading a dropped image, and the view's lifetime during a load.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/CoreTestSupport.h"
#include "core/PathUtils.h"
#include "engine/AsyncImageView.h"
#include "engine/AsyncImageViewPool.h"
#include "engine/ImageLoader.h"
#include "engine/PageBookSupport.h"
#include "engine/ResourceCacheManager.h"
#include "fnd/Files.h"
#include "fnd/RunLoop.h"
#include "platform/ui/UiTestHelpers.h"
#include "reader/NoteData.h"
#include "reader/NotePathObject.h"
#include "reader/NoteView.h"
#include "ui/ActivityIndicatorView.h"
#include "ui/Compositor.h"

using korvane::AsyncImageView;
using korvane::ImageLoader;

namespace {

// Each callback appends a line tagged with the view's page at the moment of the call. The load
// callback also fails the test if it runs off the main thread, and logs "none" when no image
// arrived.
struct Recorder : korvane::AsyncImageViewDelegate {
    void asyncImageViewWillStartLoading(AsyncImageView& v) override { log.push_back("start " + std::to_string(v.page())); }
    void asyncImageViewDidLoad(AsyncImageView& v, const gfx::ImagePtr& image) override {
        EXPECT_TRUE(fnd::RunLoop::isMainThread());
        log.push_back((image ? "load " : "none ") + std::to_string(v.page()));
    }
    void asyncImageViewDidCancelLoading(AsyncImageView& v) override { log.push_back("cancel " + std::to_string(v.page())); }
    void asyncImageViewChangedImage(AsyncImageView& v, const gfx::ImagePtr&) override {
        log.push_back("changed " + std::to_string(v.page()));
    }
    std::vector<std::string> log;
};

// Runs the main loop at most 2000 times, with 5.0 passed to each runOnce, and stops as soon as
// done returns true. If done never does, it returns quietly and the checks that follow report the
// failure.
void runMainUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 2000 && !done(); ++i) fnd::RunLoop::main().runOnce(5.0);
}

// The page colour the middle of the view's image shows (-1: another picture, -2: none).
int shownPage(const AsyncImageView& view) {
    const gfx::ImagePtr& image = view.image();
    if (!image) return -2;
    // Only the centre pixel is read, so a placeholder or tile still shows the page colour that
    // pageOfColour maps back to a page number.
    return kvtest::pageOfColour(image->pixel(image->pixelWidth() / 2, image->pixelHeight() / 2));
}

class AsyncImageViewTest : public kvtest::HomeTest {
protected:
    // The main thread is marked before the base SetUp runs. The resource cache is emptied so that
    // each test starts with nothing held in memory.
    void SetUp() override {
        fnd::RunLoop::markMainThread();
        HomeTest::SetUp();
        korvane::ResourceCacheManager::releaseAllCache();
        book = docs("book.cbz");
        // Writes a four-page book. The third spec carries an extra true, and the placeholder test
        // treats that page, page 2, as damaged.
        kvtest::writePageBook(book, {{60, 90}, {90, 60}, {60, 90, true}, {60, 90}});
        delegate = std::make_shared<Recorder>();
    }
    // Clears both hooks, waits for background loads to finish, drains the main loop so their
    // queued completions run, and then empties the cache again.
    void TearDown() override {
        ImageLoader::setCreationHookForTesting(nullptr);
        korvane::ResourceCacheManager::setDecodeHookForTesting(nullptr);
        // A page goes out before its cache files are written, and a cancelled load runs on: none
        // may outlive the home folder.
        EXPECT_TRUE(ImageLoader::waitForBackgroundLoads(kvtest::kHangSeconds));
        fnd::RunLoop::main().runUntilIdle();
        korvane::ResourceCacheManager::releaseAllCache();
    }
    std::shared_ptr<AsyncImageView> makeView() {
        auto view = std::make_shared<AsyncImageView>(gfx::Rect(0, 0, 100, 150));
        view->setDelegate(delegate);
        return view;
    }
    // Makes a full-page image for the page on the calling thread, so a later request for that page
    // can be served from cache.
    void makeCache(int page) { ASSERT_TRUE(ImageLoader::initWithPath(book, page, ImageLoader::kSizeFullPage)->createImage()); }

    std::string book;
    std::shared_ptr<Recorder> delegate;
};

TEST_F(AsyncImageViewTest, EachRequestRemembersHowItWasAsked) {
    auto view = makeView();
    EXPECT_EQ(view->contentMode(), ui::ContentMode::ScaleAspectFit);
    EXPECT_TRUE(view->showIndicator());
    ASSERT_TRUE(view->indicator());
    EXPECT_EQ(view->indicator()->superview(), view.get());

    view->loadImageWithPath(book, 1, false, ImageLoader::kSizeThumbnail);
    EXPECT_EQ(view->method(), AsyncImageView::kMethodPage);
    EXPECT_EQ(view->page(), 1);
    EXPECT_EQ(view->imageSize(), ImageLoader::kSizeThumbnail);
    EXPECT_TRUE(view->loading());
    EXPECT_TRUE(view->indicator()->isAnimating());

    const gfx::Rect src(0.5, 0, 0.5, 0.5), dst(0, 0, 40, 40);
    // The tile request's image takes the size of dstRect, 40 by 40, as checked once the load ends.
    view->loadImageWithPath(book, 3, 2, 1, 0, src, dst);
    EXPECT_EQ(view->method(), AsyncImageView::kMethodTile);
    EXPECT_EQ(view->zoomLevel(), 2);
    EXPECT_EQ(view->column(), 1);
    EXPECT_EQ(view->srcRect(), src);
    EXPECT_EQ(view->dstRect(), dst);
    EXPECT_EQ(view->loader()->size(), ImageLoader::kSizeTile);
    runMainUntil([&] { return !view->loading(); });
    EXPECT_EQ(shownPage(*view), 3);
    EXPECT_EQ(view->image()->size(), gfx::Size(40, 40));
    EXPECT_FALSE(view->indicator()->isAnimating());
    // The thumbnail of page 1 was cancelled by the tile request (the view already names page 3).
    EXPECT_EQ(delegate->log, (std::vector<std::string>{"start 1", "cancel 3", "start 3", "changed 3", "load 3"}));

    // An empty URL gives the 44-by-44 error image right away.
    view->loadImageWithURL("");
    EXPECT_EQ(view->method(), AsyncImageView::kMethodURL);
    ASSERT_TRUE(view->image());
    EXPECT_EQ(view->image()->size(), gfx::Size(44, 44)) << "error.png";
}

TEST_F(AsyncImageViewTest, CachedPagesShowAtOnceOthersWhenTheyArrive) {
    makeCache(0);
    auto cached = makeView();
    // Because page 0 was made beforehand, the image is set during this call and no "start" line is
    // logged.
    cached->loadImageWithPath(book, 0, true, ImageLoader::kSizeFullPage);
    EXPECT_EQ(shownPage(*cached), 0) << "before the call returned";
    EXPECT_FALSE(cached->loading());
    EXPECT_EQ(delegate->log, (std::vector<std::string>{"changed 0", "load 0"}));

    delegate->log.clear();
    auto fresh = makeView();
    fresh->loadImageWithPath(book, 1, true, ImageLoader::kSizeFullPage);
    // Here nothing is shown until the main loop delivers the load.
    EXPECT_EQ(shownPage(*fresh), -2);
    runMainUntil([&] { return !fresh->loading(); });
    EXPECT_EQ(shownPage(*fresh), 1);
    EXPECT_EQ(delegate->log, (std::vector<std::string>{"start 1", "changed 1", "load 1"}));
}

TEST_F(AsyncImageViewTest, ARepeatedRequestOnItsWayStartsNoSecondLoad) {
    auto view = makeView();
    view->loadImageWithPath(book, 1, false, ImageLoader::kSizeFullPage);
    const auto first = view->loader();
    std::string upper = book;
    // Replaces the four characters just before ".cbz", turning "book.cbz" into "BOOK.cbz".
    upper.replace(upper.size() - 8, 4, "BOOK");
    view->loadImageWithPath(upper, 1, false, ImageLoader::kSizeFullPage);
    EXPECT_EQ(view->loader(), first) << "the same page, letter case aside";
    view->loadImageWithPath(book, 1, false, ImageLoader::kSizeThumbnail);
    EXPECT_NE(view->loader(), first) << "a thumbnail is another request";
    runMainUntil([&] { return !view->loading(); });
    EXPECT_EQ(delegate->log, (std::vector<std::string>{"start 1", "cancel 1", "start 1", "changed 1", "load 1"}));
}

TEST_F(AsyncImageViewTest, AViewReusedForAnotherPageDropsTheLateImage) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> reached;
    // Blocks the making of page 0 until release is set, after signalling reached. This lets the
    // test switch the view to page 3 while page 0 is still being made.
    ImageLoader::setCreationHookForTesting([&, released](const std::string&, int page) {
        if (page == 0) {
            reached.set_value();
            released.wait();
        }
    });
    auto view = makeView();
    view->loadImageWithPath(book, 0, false, ImageLoader::kSizeFullPage);
    reached.get_future().wait();  // page 0 is being made
    view->loadImageWithPath(book, 3, false, ImageLoader::kSizeFullPage);
    release.set_value();
    runMainUntil([&] { return !view->loading(); });
    // Drains any completion that the late page-0 load queued, so the check below sees whether that
    // late image was dropped.
    fnd::RunLoop::main().runUntilIdle();
    EXPECT_EQ(shownPage(*view), 3);
    EXPECT_EQ(delegate->log, (std::vector<std::string>{"start 0", "cancel 3", "start 3", "changed 3", "load 3"}));

    // A cancelled load leaves the image that was there.
    view->loadImageWithPath(book, 1, false, ImageLoader::kSizeFullPage);
    const auto cancelled = view->loader();
    view->cancel();
    EXPECT_FALSE(view->loading());
    // Waits until the cancelled loader has finished, so its image would already have arrived if a
    // cancel did not drop it.
    runMainUntil([&] { return cancelled->isLoaded(); });
    EXPECT_EQ(shownPage(*view), 3);
}

TEST_F(AsyncImageViewTest, PagesThatCannotBeMadeShowThePlaceholderWithTheirNumberAndAGoneDocumentTheErrorImage) {
    struct Case {
        const char* name;
        std::string path;
        int page;
        bool toldNone;  // the delegate hears of a load that gave nothing
    };
    const Case cases[] = {
        {"a damaged page", book, 2, true},
        {"a page past the end", book, 9, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        delegate->log.clear();
        auto view = makeView();
        view->loadImageWithPath(c.path, c.page, true, ImageLoader::kSizeFullPage);
        runMainUntil([&] { return !view->loading(); });
        ASSERT_TRUE(view->image());
        // Both cases end with the same 240-by-360 placeholder.
        EXPECT_EQ(view->image()->size(), gfx::Size(240, 360)) << "half a phone page";
        EXPECT_FALSE(view->loading());
        const std::vector<std::string> told = {"start " + std::to_string(c.page), "none " + std::to_string(c.page),
                                               "changed " + std::to_string(c.page)};
        EXPECT_EQ(delegate->log, c.toldNone ? told : std::vector<std::string>{"changed " + std::to_string(c.page)});
    }

    // A document that is gone: the error image at once, and no load.
    delegate->log.clear();
    auto gone = makeView();
    gone->loadImageWithPath(docs("gone.cbz"), 1, true, ImageLoader::kSizeFullPage);
    EXPECT_FALSE(gone->loading());
    ASSERT_TRUE(gone->image());
    EXPECT_EQ(gone->image()->size(), gfx::Size(44, 44)) << "error.png";
    // A missing document logs only "changed", with no start or load, because no load is started.
    EXPECT_EQ(delegate->log, std::vector<std::string>{"changed 1"});

    // A tile that cannot be made leaves the page beneath showing.
    auto tile = makeView();
    tile->loadImageWithPath(book, 2, gfx::Rect(0, 0, 1, 1), gfx::Rect(0, 0, 50, 50));
    runMainUntil([&] { return !tile->loading(); });
    // The failed tile leaves the tile view with no image of its own.
    EXPECT_FALSE(tile->image());
}

TEST_F(AsyncImageViewTest, ReloadIfNeededRepeatsTheLastRequestOfAViewWithoutImage) {
    auto view = makeView();
    // Turns on the note view, so a loaded page image gets a note view placed over it.
    view->setEnableNoteView(true);
    view->loadImageWithPath(book, 1, false, ImageLoader::kSizeThumbnail);
    runMainUntil([&] { return !view->loading(); });
    ASSERT_TRUE(view->noteView()) << "a page image gets its note view";
    EXPECT_EQ(view->noteView()->superview(), view.get());
    EXPECT_EQ(view->noteView()->srcRect(), gfx::Rect::zero()) << "no note for the page";

    view->reloadIfNeeded();
    EXPECT_FALSE(view->loading()) << "it has its image";
    view->releaseImage();
    EXPECT_FALSE(view->image());
    // releaseImage also removes the note view.
    EXPECT_FALSE(view->noteView());
    view->reloadIfNeeded();
    EXPECT_TRUE(view->loading());
    // The repeated request keeps the thumbnail size of the last request.
    EXPECT_EQ(view->loader()->size(), ImageLoader::kSizeThumbnail);
    runMainUntil([&] { return !view->loading(); });
    EXPECT_EQ(shownPage(*view), 1);

    view->loadImageWithPath(book, 0, gfx::Rect(0, 0, 0.5, 0.5), gfx::Rect(0, 0, 30, 30));
    runMainUntil([&] { return !view->loading(); });
    view->releaseImage();
    view->reloadIfNeeded();
    EXPECT_EQ(view->loader()->size(), ImageLoader::kSizeTile);
    // For a tile, the repeat keeps the tile size and the same dstRect.
    EXPECT_EQ(view->loader()->dstRect(), gfx::Rect(0, 0, 30, 30));
    runMainUntil([&] { return !view->loading(); });
    EXPECT_EQ(shownPage(*view), 0);
}

// A thumbnail shows the pen note drawn on its page, scaled from the note's canvas to the view.
// A load cancelled before its page came (a view taken into a slot and replaced) leaves what was
// shown: the page's preview, also after the page was asked for again meanwhile, or another
// page's image. Either way the view still needs its page, and reloadIfNeeded brings it.
TEST_F(AsyncImageViewTest, AViewCancelledBeforeItsPageCameIsAskedAgainOverItsPreviewOrAnotherPage) {
    // Page 0's cache lets it show at once. Page 3's full-page cache file is deleted, so its page
    // has to be made again, and the hook holds that making until hold is set, or until kHangBound
    // passes.
    makeCache(0);
    makeCache(3);
    ASSERT_TRUE(fnd::removeItem(*ImageLoader::getCachePath(book, 3, ImageLoader::kSizeFullPage)));
    auto hold = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = hold->get_future().share();
    ImageLoader::setCreationHookForTesting([released](const std::string&, int page) {
        if (page == 3) released.wait_for(kvtest::kHangBound);
    });
    struct Case {
        const char* name;
        bool preview;    // the page's thumbnail stands in; otherwise page 0 is shown first
        int askedAgain;  // times the page is asked for again, and cancelled, before it comes
    } cases[] = {{"preview", true, 0}, {"preview asked again", true, 2}, {"another page", false, 1}};
    std::vector<std::shared_ptr<AsyncImageView>> views;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = makeView();
        views.push_back(view);
        if (!c.preview) view->loadImageWithPath(book, 0, true, ImageLoader::kSizeFullPage);
        c.preview ? view->loadPageWithPreview(book, 3)
                  : view->loadImageWithPath(book, 3, false, ImageLoader::kSizeFullPage);
        EXPECT_EQ(view->showsPreview(), c.preview);
        EXPECT_EQ(shownPage(*view), c.preview ? 3 : 0);
        // Cancels askedAgain plus one times, asking for page 3 again between cancels. After each
        // cancel, showsPreview must keep the value it had before.
        for (int i = 0; i < c.askedAgain + 1; ++i) {
            view->cancel();
            if (i < c.askedAgain) view->loadImageWithPath(book, 3, false, ImageLoader::kSizeFullPage);  // a pool fill
            EXPECT_EQ(view->showsPreview(), c.preview);
        }
        EXPECT_FALSE(view->loading());
        view->reloadIfNeeded();
        EXPECT_TRUE(view->loading());
    }
    // Releases page 3's making. Each view's reloaded load then completes with the full page.
    hold->set_value();
    for (const auto& view : views) {
        runMainUntil([&] { return !view->loading(); });
        fnd::RunLoop::main().runUntilIdle();
        EXPECT_EQ(shownPage(*view), 3);
        EXPECT_FALSE(view->showsPreview());
        ASSERT_TRUE(view->image());
        // Page 3 was written 60 pixels wide, so a width of 60 tells the page apart from its
        // thumbnail.
        EXPECT_EQ(view->image()->pixelWidth(), 60) << "the page, not its thumbnail";
        view->reloadIfNeeded();
        EXPECT_FALSE(view->loading()) << "it shows its page";
    }
}

// A page view cancelled while its page is being made, and asked for the page again, gets the page
// that making made: the page is decoded once, read from its cache file or made from the book, also
// when the cancelled load has landed before the new one starts (another page's load between).
TEST_F(AsyncImageViewTest, APageCancelledWhileBeingMadeAndAskedAgainIsMadeOnce) {
    constexpr int kPage = 1, kOther = 3;
    // Holds the making of a page (its creation, or its cache file's decode) until released, and
    // counts the makings of kPage.
    struct Hold {
        std::mutex mutex;
        std::condition_variable changed;
        std::set<int> held, reached;
        int made = 0;
    };
    auto hold = std::make_shared<Hold>();
    // Records the arrival and wakes any waiter, then blocks for up to 60 seconds while the page
    // stays in held. Every making of kPage adds one to made.
    auto making = [hold](int page) {
        std::unique_lock lock(hold->mutex);
        if (page == kPage) ++hold->made;
        hold->reached.insert(page);
        hold->changed.notify_all();
        hold->changed.wait_for(lock, std::chrono::seconds(60), [&] { return !hold->held.contains(page); });
    };
    auto reached = [hold](int page) {
        std::unique_lock lock(hold->mutex);
        return hold->changed.wait_for(lock, std::chrono::seconds(60), [&] { return hold->reached.contains(page); });
    };
    auto release = [hold](int page) {
        std::lock_guard lock(hold->mutex);
        hold->held.erase(page);
        hold->changed.notify_all();
    };
    const std::string book_ = book;
    // Only makings from this book go through the hold.
    ImageLoader::setCreationHookForTesting([making, book_](const std::string& path, int page) {
        if (path == book_) making(page);
    });
    const std::string fullPage = *ImageLoader::getCachePath(book, kPage, ImageLoader::kSizeFullPage);
    const std::string fullOther = *ImageLoader::getCachePath(book, kOther, ImageLoader::kSizeFullPage);
    // Cache-file decodes of the two pages go through the same hold. In the cached round, a decode
    // therefore counts as a making.
    korvane::ResourceCacheManager::setDecodeHookForTesting([making, fullPage, fullOther](const std::string& path) {
        if (path == fullPage) making(kPage);
        if (path == fullOther) making(kOther);
    });
    // The first round makes the pages from the book, which writes their cache files. The second
    // round reads those files back.
    for (bool cached : {false, true}) {
        SCOPED_TRACE(cached ? "read from its cache file" : "made from the book");
        if (cached) {  // written by the makings before
            ASSERT_TRUE(ImageLoader::initWithPath(book, kPage, ImageLoader::kSizeFullPage)->existCacheImage());
            ASSERT_TRUE(ImageLoader::initWithPath(book, kOther, ImageLoader::kSizeFullPage)->existCacheImage());
        }
        korvane::ResourceCacheManager::releaseAllCache();
        {
            std::lock_guard lock(hold->mutex);
            // Both pages are held and the counters reset before each round, so made counts only
            // this round's makings.
            hold->held = {kPage, kOther};
            hold->reached.clear();
            hold->made = 0;
        }
        auto view = makeView();
        auto other = makeView();
        view->loadImageWithPath(book, kPage, false, ImageLoader::kSizeFullPage);
        ASSERT_TRUE(reached(kPage));
        const auto cancelled = view->loader();
        // The cancel comes while kPage is blocked in its making. The same page is then asked for
        // again while the other page's load is also pending.
        view->cancel();
        // Another page's load comes between, held until the cancelled load has landed.
        other->loadImageWithPath(book, kOther, false, ImageLoader::kSizeFullPage);
        view->loadImageWithPath(book, kPage, false, ImageLoader::kSizeFullPage);
        EXPECT_TRUE(view->loading());
        release(kPage);
        // Lets kPage's making finish and waits until the cancelled loader lands, before the other
        // page is released.
        runMainUntil([&] { return cancelled->isLoaded(); });
        fnd::RunLoop::main().runUntilIdle();
        ASSERT_TRUE(reached(kOther));
        release(kOther);
        runMainUntil([&] { return !view->loading() && !other->loading(); });
        EXPECT_EQ(shownPage(*view), kPage);
        EXPECT_EQ(shownPage(*other), kOther);
        {
            std::lock_guard lock(hold->mutex);
            // Exactly one making of kPage means the new request used the cancelled load's result
            // and did not start another.
            EXPECT_EQ(hold->made, 1) << "the page was made again";
        }
        EXPECT_TRUE(ImageLoader::waitForBackgroundLoads(60));
        fnd::RunLoop::main().runUntilIdle();
    }
    korvane::ResourceCacheManager::setDecodeHookForTesting(nullptr);
    ImageLoader::setCreationHookForTesting(nullptr);
}

TEST_F(AsyncImageViewTest, APageWithANoteShowsItOverItsImage) {
    korvane::NoteData note(gfx::Size(600, 900));
    // Draws a single red line, 60 wide, from corner to corner of a 600-by-900 canvas, so it passes
    // through the canvas's centre. It is saved as page 3's note.
    note.addDrawable(korvane::NotePathObject::notePathObject(korvane::NotePath({{0, 0}, {600, 900}}, 60),
                                                             gfx::Color(1, 0, 0, 1), gfx::BlendMode::Copy));
    ASSERT_TRUE(note.save(*korvane::getNoteFilePath(book, 3), true));

    auto view = makeView();
    view->setEnableNoteView(true);
    view->loadImageWithPath(book, 3, false, ImageLoader::kSizeThumbnail);
    runMainUntil([&] { return !view->loading(); });
    ASSERT_TRUE(view->noteView());
    ASSERT_TRUE(view->noteData());
    EXPECT_EQ(view->noteView()->dataSource(), view->noteData());
    EXPECT_EQ(view->noteData()->drawables().size(), 1u);
    EXPECT_EQ(view->noteData()->canvasSize(), gfx::Size(600, 900));
    EXPECT_EQ(view->noteView()->srcRect(), gfx::Rect(0, 0, 600, 900));
    // The stroke crosses the middle of the view in red.
    gfx::Rect area;
    const gfx::ImagePtr drawn = ui::Compositor::snapshot(view->noteView()->layer(), &area, 1);
    ASSERT_TRUE(drawn);
    const auto p = uitest::unpack(drawn->pixel(drawn->pixelWidth() / 2, drawn->pixelHeight() / 2));
    // At the centre the red stroke should show: high red, low green.
    EXPECT_GT(p.r, 200);
    EXPECT_LT(p.g, 60);

    // Another page of the book has none.
    view->loadImageWithPath(book, 1, false, ImageLoader::kSizeThumbnail);
    runMainUntil([&] { return !view->loading(); });
    ASSERT_TRUE(view->noteView());
    // The note view stays, but page 1 has no note data and its srcRect is zero.
    EXPECT_FALSE(view->noteData());
    EXPECT_EQ(view->noteView()->srcRect(), gfx::Rect::zero());
    view->releaseImage();
    EXPECT_FALSE(view->noteData());
}

TEST_F(AsyncImageViewTest, ALoadKeepsItsViewButNotItsDelegate) {
    std::weak_ptr<AsyncImageView> weak;
    {
        // The view's only shared owner is this scope, so it stays alive after the scope only if
        // the running load holds it.
        auto view = makeView();
        weak = view;
        view->loadImageWithPath(book, 3, false, ImageLoader::kSizeFullPage);
    }
    EXPECT_FALSE(weak.expired()) << "alive while its load runs";
    // Drops the test's only strong reference to the delegate before the load ends.
    delegate.reset();  // the delegate goes first: it must not be called
    runMainUntil([&] { return weak.expired(); });
    EXPECT_TRUE(weak.expired()) << "let go when the load ended";
}

TEST(AsyncImageViewPool, HandsOutItsViewsUntilNoneIsLeft) {
    // A pool of two views, each with a 10-by-10 frame. A third alloc returns nothing, and the view
    // just freed is the one the next alloc hands out.
    korvane::AsyncImageViewPool pool(2);
    auto a = pool.alloc(), b = pool.alloc();
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->frame(), gfx::Rect(0, 0, 10, 10));
    EXPECT_FALSE(pool.alloc());
    pool.free(b);
    EXPECT_EQ(pool.alloc(), b);
}

}  // namespace
