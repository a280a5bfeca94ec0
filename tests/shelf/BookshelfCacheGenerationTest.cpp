// The shelf's background cache generation: the generator runs only while the window is idle and
// nothing holds it, and its progress banner shows each report for five seconds, then fades.
#include <gtest/gtest.h>

#include <optional>

#include "core/IdlingWindow.h"
#include "core/Preferences.h"
#include "engine/ImageCacheGenerator.h"
#include "fnd/NotificationCenter.h"
#include "shelf/ShelfScreenSupport.h"
#include "ui/Label.h"

using gfx::Point;
using gfx::Rect;
using korvane::BookshelfViewController;

namespace {

class BookshelfCacheTest : public shelftest::ShelfScreenTest {
protected:
    // The banner's colour shows under a point inside it: darker than the shelf page around it.
    bool bannerShows() {
        auto hud = shelf->progressHUD();
        if (!hud) return false;
        const Rect r = onScreen(*hud);
        const auto inside = pixel(Point(r.minX() + r.size.height, r.midY() - r.size.height * 0.3));
        return inside.r < 200;
    }
};

TEST(BookshelfCacheArithmetic, TheBannerSitsInTheBottomRightCorner) {
    const Rect view(0, 0, 320, 372);
    // Text 100 x 14: 120 x 20, 4 points from the corner.
    EXPECT_EQ(BookshelfViewController::progressHUDFrame(view, gfx::Size(100, 14), std::nullopt), Rect(196, 348, 120, 20));
    // No text: 20 x 6.
    EXPECT_EQ(BookshelfViewController::progressHUDFrame(view, std::nullopt, std::nullopt), Rect(296, 362, 20, 6));
    // Never wider than the view less 8.
    EXPECT_EQ(BookshelfViewController::progressHUDFrame(view, gfx::Size(400, 14), std::nullopt), Rect(4, 348, 312, 20));
    // Above a visible ad strip of 60.
    EXPECT_EQ(BookshelfViewController::progressHUDFrame(view, gfx::Size(100, 14), 60.0), Rect(196, 288, 120, 20));
    EXPECT_EQ(BookshelfViewController::progressText("/d/Long Book Name.cbz", 2, 10), "Optimizing Long Book Name 3/10");
}

TEST_F(BookshelfCacheTest, TheBannerShowsEachReportForFiveSecondsThenFades) {
    shelftest::writeCoverBook(docs("Book.cbz"), gfx::Color(0.2, 0.4, 0.8), "Book");
    open();
    settle();
    EXPECT_FALSE(shelf->progressHUD()) << "made at the first report";
    shelf->progress(docs("A Rather Long Name Of A Book.cbz"), 0, 12);
    host->advance(0.1);
    ASSERT_TRUE(shelf->progressHUD());
    EXPECT_EQ(shelf->progressLabel()->text(), "Optimizing A Rather Long Name Of A Book 1/12");
    const Rect frame = shelf->progressHUD()->frame();
    const Rect view = shelf->view()->bounds();
    EXPECT_EQ(frame.maxX(), view.maxX() - 4);
    EXPECT_EQ(frame.maxY(), view.maxY() - 4);
    EXPECT_EQ(shelf->progressHUD()->layer().cornerRadius(), frame.size.height / 2);
    EXPECT_TRUE(bannerShows());
    host->advance(4.5);
    EXPECT_TRUE(bannerShows()) << "shown for five seconds";
    // Another report: five seconds more from now.
    shelf->progress(docs("A Rather Long Name Of A Book.cbz"), 1, 12);
    host->advance(4.5);
    EXPECT_TRUE(bannerShows());
    EXPECT_EQ(shelf->progressLabel()->text(), "Optimizing A Rather Long Name Of A Book 2/12");
    host->advance(1.5);
    EXPECT_FALSE(bannerShows()) << "faded";
    // A long name is cut in the middle; the banner keeps 4 points from both edges.
    shelf->progress(docs(std::string(200, 'x') + ".cbz"), 0, 1);
    host->advance(0.1);
    EXPECT_EQ(shelf->progressHUD()->frame().minX(), 4);
    EXPECT_EQ(shelf->progressLabel()->lineBreakMode(), gfx::LineBreakMode::MiddleTruncation);
    // With the setting off the banner hides, its text still follows.
    korvane::Preferences::setBool("show_progress_of_cache_generation", false);
    shelf->progress(docs("Other.cbz"), 4, 5);
    host->advance(0.1);
    EXPECT_TRUE(shelf->progressHUD()->isHidden());
    EXPECT_EQ(shelf->progressLabel()->text(), "Optimizing Other 5/5");
}

// The generator waits while the window is not idle or the screen holds it; the first touch
// after idleness hides the banner and holds the worker again.
TEST_F(BookshelfCacheTest, TheGeneratorRunsWhileTheDeviceIsIdle) {
    for (int i = 0; i < 3; ++i) kvtest::writeTextPdf(docs("Book " + std::to_string(i) + ".pdf"), 3);
    const auto libraryMade = [&] {
        for (int i = 0; i < 3; ++i)
            if (!korvane::ImageCacheGenerator::existCacheLastPage(
                    {docs("Book " + std::to_string(i) + ".pdf"), 3, std::nullopt}))
                return false;
        return true;
    };
    open();
    // Switched on in the settings, which start the generation anew.
    window->setIdleTimeInterval(3);
    korvane::Preferences::setBool("auto_generation_cache", true);
    shelf->startAutoGenerationCache();
    ASSERT_TRUE(shelf->imageCacheGenerator());
    EXPECT_FALSE(shelf->shouldCacheGeneratorContinue()) << "touched a moment ago";
    host->advance(1);
    EXPECT_FALSE(shelf->progressHUD()) << "the worker waits";
    // Three seconds without a touch: the window is idle, the worker goes on and reports.
    host->advance(2.5);
    EXPECT_TRUE(shelf->shouldCacheGeneratorContinue());
    ASSERT_TRUE(shelftest::runMainUntil([&] { return shelf->progressLabel() && !shelf->progressLabel()->text().empty(); }));
    // The report shows the banner; only the end of the whole run, when its notice came in the
    // same turn of the main loop, has hidden it again.
    EXPECT_TRUE(!shelf->progressHUD()->isHidden() || libraryMade());
    // Two holds need two releases; a release with none outstanding changes nothing.
    shelf->suspendGeneratingCache();
    shelf->suspendGeneratingCache();
    EXPECT_EQ(shelf->countSuspendCacheGeneration(), 2);
    EXPECT_FALSE(shelf->shouldCacheGeneratorContinue());
    shelf->resumeGeneratingCache();
    EXPECT_FALSE(shelf->shouldCacheGeneratorContinue());
    shelf->resumeGeneratingCache();
    shelf->resumeGeneratingCache();
    EXPECT_EQ(shelf->countSuspendCacheGeneration(), 0);
    EXPECT_TRUE(shelf->shouldCacheGeneratorContinue());
    // A touch: the banner goes at once and the worker is held before its next page. A report
    // the worker sent just before the touch may still arrive after it and show the banner
    // again, so the look is taken as the touch's notice has reached the screen.
    std::optional<bool> hiddenAtTouch, heldAtTouch;
    auto& center = fnd::NotificationCenter::defaultCenter();
    const auto atTouch =
        center.addObserver(korvane::kIdlingWindowActiveNotification, nullptr, [&](const fnd::Notification&) {
            hiddenAtTouch = shelf->progressHUD()->isHidden();
            heldAtTouch = !shelf->shouldCacheGeneratorContinue();
        });
    host->tap(Point(10, 440));
    center.removeObserver(atTouch);
    EXPECT_EQ(hiddenAtTouch, std::optional<bool>(true));
    EXPECT_EQ(heldAtTouch, std::optional<bool>(true));
    EXPECT_FALSE(shelf->shouldCacheGeneratorContinue());
    // A screen over the shelf holds it too; its going away lets it go.
    shelf->viewWillDisappear(false);
    EXPECT_EQ(shelf->countSuspendCacheGeneration(), 1);
    shelf->viewWillAppear(false);
    EXPECT_EQ(shelf->countSuspendCacheGeneration(), 0);
    // Idle again: the worker finishes the library, and its last report hides the banner.
    host->advance(3.5);
    ASSERT_TRUE(shelftest::runMainUntil([&] { return libraryMade() && !shelf->imageCacheGenerator()->isLoading(); }));
    EXPECT_TRUE(shelftest::runMainUntil([&] { return shelf->progressHUD()->isHidden(); }));
    shelf->progress(docs("Book 0.pdf"), 0, 3);
    EXPECT_FALSE(shelf->progressHUD()->isHidden());
    shelf->finishGeneratingAllCache();
    EXPECT_TRUE(shelf->progressHUD()->isHidden());
    // Switching generation off ends it.
    shelf->stopAutoGenerationCache();
    EXPECT_FALSE(shelf->imageCacheGenerator());
}

}  // namespace
