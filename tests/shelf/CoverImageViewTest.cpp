// The cover image view: where the image goes in its cover, what each style draws, and covers
// loaded from a book through the asynchronous loader.
#include <gtest/gtest.h>

#include <memory>

#include "engine/AsyncImageView.h"
#include "engine/CacheTestSupport.h"
#include "engine/ResourceCacheManager.h"
#include "gfx/Image.h"
#include "shelf/CoverImageView.h"
#include "shelf/ShelfTestSupport.h"
#include "ui/ActivityIndicatorView.h"

using gfx::Point;
using gfx::Rect;
using korvane::CoverImageView;

namespace {

struct Reports : korvane::AsyncImageViewDelegate {
    int loaded = 0, changed = 0;
    void asyncImageViewDidLoad(korvane::AsyncImageView&, const gfx::ImagePtr& image) override { loaded += image ? 1 : 0; }
    void asyncImageViewChangedImage(korvane::AsyncImageView&, const gfx::ImagePtr&) override { ++changed; }
};

class CoverImageViewTest : public shelftest::ShelfTest {
protected:
    void SetUp() override {
        ShelfTest::SetUp();
        start();
        window->setBackgroundColor(gfx::Color::whiteColor());
    }
    std::shared_ptr<CoverImageView> cover(int type, gfx::ImagePtr image) {
        auto v = std::make_shared<CoverImageView>(Rect(20, 20, 100, 150));
        v->setCoverImageType(type);
        v->setShadowOffset(gfx::Size(0, 8));
        window->addSubview(v);
        v->setImage(std::move(image));
        host->runUntilIdle();
        return v;
    }
};

TEST(CoverImageArithmetic, FramesImageRectanglesAndTheTopStrip) {
    EXPECT_EQ(CoverImageView::viewFrameForCover(Rect(0, 0, 100, 150)), Rect(-10, -10, 120, 170));
    // A wide image stands on the cover's bottom edge, or sits in its middle.
    EXPECT_EQ(CoverImageView::imageRectInCover({200, 100}, Rect(10, 10, 100, 150), false), Rect(10, 110, 100, 50));
    EXPECT_EQ(CoverImageView::imageRectInCover({200, 100}, Rect(10, 10, 100, 150), true), Rect(10, 60, 100, 50));
    EXPECT_EQ(CoverImageView::imageRectInCover({30, 90}, Rect(10, 10, 100, 150), false), Rect(35, 10, 50, 150));
    // k = min(1, 80 / 100).
    EXPECT_EQ(CoverImageView::topStripRect(Rect(25, 30, 50, 80), {100, 20}), Rect(25, 14, 50, 16));
    EXPECT_EQ(CoverImageView::topStripRect(Rect(25, 30, 50, 300), {100, 20}), Rect(25, 10, 50, 20));
    EXPECT_EQ(CoverImageView::topStripRect(Rect(25, 30, 50, 80), {0, 20}), Rect(25, 30, 50, 0));
    struct Style {
        int type;
        double radius;
        bool shadow;
    };
    for (const Style& s : {Style{0, 4, true}, Style{1, 0, true}, Style{2, 0, false}, Style{3, 8, true}}) {
        EXPECT_EQ(CoverImageView::cornerRadiusOfType(s.type), s.radius) << s.type;
        EXPECT_EQ(CoverImageView::drawsShadow(true, s.type), s.shadow) << s.type;
        EXPECT_FALSE(CoverImageView::drawsShadow(false, s.type)) << s.type;
    }
}

TEST_F(CoverImageViewTest, TheViewTakesItsFrameAroundTheCoverAndPlacesTheImage) {
    auto v = std::make_shared<CoverImageView>();
    v->setFrameOfCover(Rect(0, 0, 100, 150));
    EXPECT_EQ(v->frame(), Rect(-10, -10, 120, 170));
    EXPECT_EQ(v->coverImageRect(), Rect(10, 10, 100, 150));
    v->setImage(gfx::Image::filled(200, 100, 0xff0000ffu));
    EXPECT_EQ(v->asyncImageView()->frame(), Rect(10, 110, 100, 50));
    v->setContentMode(ui::ContentMode::Center);
    v->setFrameOfCover(Rect(0, 0, 100, 150));
    EXPECT_EQ(v->asyncImageView()->frame(), Rect(10, 60, 100, 50));
}

// Without an image nothing is drawn, not even the shadow; style 2 never casts one; style 0
// shades the spine and puts the top strip on the cover.
TEST_F(CoverImageViewTest, EachStyleDrawsItsShadowShadeAndStrip) {
    const auto red = gfx::Image::filled(100, 150, 0xffff0000u);
    {
        auto v = cover(1, nullptr);
        EXPECT_TRUE(uitest::near(host->pixelAt(Point(70, 95)), 255, 255, 255, 0));
        EXPECT_TRUE(uitest::near(host->pixelAt(Point(72, 172)), 255, 255, 255, 0));
        v->removeFromSuperview();
    }
    struct Case {
        int type;
        bool shadowBelow;
        bool shadedSpine;
        bool strip;
    };
    for (const Case& c : {Case{0, true, true, true}, Case{1, true, false, false}, Case{2, false, false, false},
                          Case{3, true, false, false}}) {
        SCOPED_TRACE(c.type);
        auto v = cover(c.type, red);
        EXPECT_TRUE(uitest::near(host->pixelAt(Point(70, 95)), 255, 0, 0, 2)) << "the image in its cover";
        // Just under the cover's bottom edge (y = 170), where the shadow falls.
        const auto below = shelftest::ShelfTest::pixel(Point(72, 172));
        EXPECT_EQ(below.g < 250, c.shadowBelow) << below.g;
        const auto spine = shelftest::ShelfTest::pixel(Point(21, 95));
        EXPECT_EQ(spine.r < 200, c.shadedSpine) << spine.r;
        // The top side stands on the cover's top edge (y = 20) as a pale band.
        const auto above = shelftest::ShelfTest::pixel(Point(70, 18));
        EXPECT_EQ(above.b < 250, c.strip) << above.b;
        v->removeFromSuperview();
    }
}

TEST_F(CoverImageViewTest, ABookCoverArrivesThroughTheLoader) {
    korvane::ResourceCacheManager::releaseAllCache();
    const std::string book = docs("Comic.cbz");
    kvtest::writeComicBook(book, 3);
    auto reports = std::make_shared<Reports>();
    auto v = std::make_shared<CoverImageView>(Rect(20, 20, 60, 90));
    v->setCoverImageType(CoverImageView::kTypeNoShadow);
    v->setDelegate(reports);
    window->addSubview(v);
    v->loadImageWithPath(book, 0, true);
    EXPECT_TRUE(v->loading()) << "nothing cached yet: made in the background";
    // The wheel spins in the middle of the view while the cover is made.
    ASSERT_TRUE(v->indicator());
    EXPECT_TRUE(v->indicator()->isAnimating());
    EXPECT_FALSE(v->indicator()->isHidden());
    EXPECT_EQ(v->indicator()->center(), Point(v->bounds().size.width / 2, v->bounds().size.height / 2));
    ASSERT_TRUE(shelftest::runMainUntil([&] { return reports->loaded == 1; }));
    EXPECT_FALSE(v->indicator()->isAnimating());
    EXPECT_TRUE(v->indicator()->isHidden());
    EXPECT_EQ(reports->changed, 1);
    ASSERT_TRUE(v->image());
    // Page 0 of the comic is green (0, 255, 64).
    EXPECT_TRUE(uitest::near(host->pixelAt(Point(50, 65)), 0, 255, 64, 12));
    // Cached now: a second view has it before the call returns.
    auto again = std::make_shared<CoverImageView>(Rect(0, 0, 60, 90));
    again->loadImageWithPath(book, 0, true);
    EXPECT_TRUE(again->image());
    EXPECT_FALSE(again->loading());
    EXPECT_FALSE(again->indicator()) << "no wheel made for a cover that never waited";
    // Released: empty at once.
    v->releaseImage();
    EXPECT_FALSE(v->image());
    EXPECT_TRUE(uitest::near(host->pixelAt(Point(50, 65)), 255, 255, 255, 0));
}

}  // namespace
