// The main screen as drawn, on a phone at scale 2 and a tablet at scale 1, in both orientations:
// the cover shelf with covers made from the books, the list mode and a folder's sheet. Pixel probes at places
// the layout fixes; KV_SNAPSHOT_DIR keeps the pictures for a look.
#include <gtest/gtest.h>

#include <cstdlib>

#include "shelf/BookshelfFolderListViewController.h"
#include "shelf/BookshelfInfoView.h"
#include "shelf/BookshelfInfoViewController.h"
#include "engine/AsyncImageView.h"
#include "shelf/CoverImageView.h"
#include "ui/Label.h"
#include "ui/Switch.h"
#include "shelf/ShelfScreenSupport.h"
#include "ui/TableView.h"

using gfx::Point;
using gfx::Rect;
using korvane::BookshelfViewController;
using shelftest::kSnapshotScreens;
using shelftest::SnapshotScreen;

namespace {

const gfx::Color kCovers[] = {{0.80, 0.20, 0.20}, {0.20, 0.45, 0.80}, {0.95, 0.65, 0.10},
                              {0.20, 0.60, 0.35}, {0.55, 0.30, 0.65}, {0.10, 0.55, 0.60}};

class BookshelfSnapshot : public shelftest::ShelfScreenTest, public ::testing::WithParamInterface<SnapshotScreen> {
protected:
    void library() {
        const char* titles[] = {"Alpine Tales", "Blue Harbour", "Copper Sun", "Deep Forest", "Evening Star", "Fjords"};
        for (int i = 0; i < 6; ++i)
            shelftest::writeCoverBook(docs(std::string(titles[i]) + ".cbz"), kCovers[i], titles[i]);
        kvtest::writeTextPdf(docs("Guide.pdf"), 3);  // a blue box under "Page 1" on white
    }
    void snapshot(const std::string& what) {
        if (const char* dir = std::getenv("KV_SNAPSHOT_DIR"))
            host->writeSnapshot(std::string(dir) + "/shelf-" + what + "-" + GetParam().name + ".png");
    }
    // The colour at a point of a cover given in fractions of the cover (turned with the screen).
    uitest::RGBA coverColour(int item, double fx = 0.5, double fy = 0.85) {
        auto c = cell(item);
        EXPECT_TRUE(c) << item;
        if (!c) return {};
        const gfx::Size size = c->bounds().size;
        return pixel(c->convertPointTo(Point(size.width * fx, size.height * fy), nullptr));
    }
    void checkFolderSheet(korvane::BookshelfInfoViewController& sheet);
};

TEST_P(BookshelfSnapshot, TheCoverShelfInBothOrientations) {
    library();
    open(GetParam().options);
    settle();
    for (const char* orientation : {"portrait", "landscape"}) {
        SCOPED_TRACE(orientation);
        if (std::string(orientation) == "landscape") {
            host->rotate(ui::DeviceOrientation::LandscapeLeft);
            host->advance(1);
            settle();
        }
        snapshot(std::string("covers-") + orientation);
        // Each book's own cover colour on its slot; the guide's white page.
        for (int i = 0; i < 6; ++i) {
            const auto c = coverColour(i);
            EXPECT_NEAR(c.r, kCovers[i].red * 255, 24) << i;
            EXPECT_NEAR(c.g, kCovers[i].green * 255, 24) << i;
            EXPECT_NEAR(c.b, kCovers[i].blue * 255, 24) << i;
        }
        EXPECT_GT(coverColour(6, 0.8, 0.15).r, 200);
        // The wood of the navigation bar around the title, the pale page between two covers,
        // the darker wood of the toolbar (points of each view, turned with the screen).
        auto at = [&](const ui::View& v, double x, double y) { return host->pixelAt(v.convertPointTo(Point(x, y), nullptr)); };
        EXPECT_TRUE(uitest::near(at(navigation->navigationBar(), 60, 4), 92, 64, 38, 10));
        const Rect first = cell(0)->frame(), second = cell(1)->frame();
        EXPECT_TRUE(uitest::near(at(*cell(0)->superview(), (first.maxX() + second.minX()) / 2 + 3, first.midY()), 232,
                                 211, 176, 10));
        const auto& toolbar = navigation->toolbar();
        EXPECT_TRUE(uitest::near(at(toolbar, 2, toolbar.bounds().size.height - 3), 64, 44, 26, 10));
        // The title, in light letters.
        int light = 0;
        const auto& title = *shelf->titleLabel();
        for (double x = 0; x < title.bounds().size.width; x += 0.5)
            if (uitest::unpack(at(title, x, title.bounds().size.height / 2)).r > 180) ++light;
        EXPECT_GT(light, 6);
    }
}

TEST_P(BookshelfSnapshot, TheListMode) {
    library();
    open(GetParam().options);
    settle();
    shelf->setListType(BookshelfViewController::kListTypeList);
    host->advance(1);
    for (const char* orientation : {"portrait", "landscape"}) {
        SCOPED_TRACE(orientation);
        if (std::string(orientation) == "landscape") {
            host->rotate(ui::DeviceOrientation::LandscapeLeft);
            host->advance(1);
        }
        snapshot(std::string("list-") + orientation);
        auto list = shelf->detailListViewController();
        ASSERT_TRUE(list);
        ASSERT_EQ(list->sortedContents().size(), 7u);
        // Rows of names in dark letters on white beside the cover, without the shelf's wood in
        // the bars (points of each view, turned with the screen).
        auto at = [&](const ui::View& v, double x, double y) { return host->pixelAt(v.convertPointTo(Point(x, y), nullptr)); };
        const auto& row = *list->tableView()->cellForRowAtIndexPath(ui::IndexPath::forRow(0, 0));
        const Rect b = row.bounds();
        int dark = 0;
        for (double x = 80; x < 200; x += 0.5)
            if (uitest::unpack(at(row, x, 27)).r < 100) ++dark;
        EXPECT_GT(dark, 6);
        EXPECT_TRUE(uitest::near(at(row, b.maxX() - 60, 6), 255, 255, 255, 2));
        const auto& toolbar = navigation->toolbar();
        EXPECT_FALSE(uitest::near(at(toolbar, 2, toolbar.bounds().size.height - 3), 64, 44, 26, 10));
    }
}

// The information sheet of a folder, pushed as the folder tree pushes it: the folder's shelf
// picture as saved by the cover shelf, its name, and the rows of its settings.
TEST_P(BookshelfSnapshot, TheFolderSheet) {
    library();
    std::filesystem::create_directories(docs("Travel"));
    for (const char* name : {"Alpine Tales.cbz", "Blue Harbour.cbz", "Copper Sun.cbz"})
        std::filesystem::rename(docs(name), docs(std::string("Travel/") + name));
    open(GetParam().options);
    shelf->setCurrentDir(docs("Travel"));
    settle();
    ASSERT_TRUE(shelf->didSaveThumbnail());
    auto sheet = std::make_shared<korvane::BookshelfInfoViewController>(docs("Travel"), nullptr);
    navigation->pushViewController(sheet, false);
    host->advance(1);
    for (const char* orientation : {"portrait", "landscape"}) {
        SCOPED_TRACE(orientation);
        if (std::string(orientation) == "landscape") {
            host->rotate(ui::DeviceOrientation::LandscapeLeft);
            host->advance(1);
        }
        snapshot(std::string("folder-sheet-") + orientation);
        checkFolderSheet(*sheet);
    }
}

// The sheet as drawn: the shelf picture with the folder's first covers, the name, the rows.
void BookshelfSnapshot::checkFolderSheet(korvane::BookshelfInfoViewController& sheet) {
    auto info = sheet.infoView();
    ASSERT_TRUE(info && info->window());
    // The picture shows the shelf page's first covers: red, blue and orange on the pale page.
    const auto& picture = *info->imageView();
    ASSERT_TRUE(picture.image());
    auto at = [&](const ui::View& v, double x, double y) { return pixel(v.convertPointTo(Point(x, y), nullptr)); };
    const Rect image = picture.asyncImageView()->frame();
    // The first two slots' centres across the page: 60 and 160 of 320 points, 96 and 288 of 768.
    const bool tablet = GetParam().options.device == host::DeviceKind::Tablet;
    const double firstX = tablet ? 0.125 : 0.19, secondX = tablet ? 0.375 : 0.5;
    // Low on the covers of the first row, below their title bands.
    const double y = tablet ? 0.2 : 0.26;
    const auto firstCover = at(picture, image.minX() + image.size.width * firstX, image.minY() + image.size.height * y);
    EXPECT_GT(firstCover.r, 150);
    EXPECT_LT(firstCover.g, 120);
    const auto secondCover = at(picture, image.minX() + image.size.width * secondX, image.minY() + image.size.height * y);
    EXPECT_GT(secondCover.b, 150);
    EXPECT_LT(secondCover.r, 120);
    // The folder's name in dark letters beside it; the switch rows below.
    int dark = 0;
    const auto& title = *info->titleLabel();
    for (double x = 0; x < title.bounds().size.width; x += 0.5)
        if (at(title, x, title.bounds().size.height / 2).r < 90) ++dark;
    EXPECT_GT(dark, 6);
    EXPECT_EQ(title.text(), "Travel");
    auto& table = *sheet.tableView();
    ASSERT_TRUE(sheet.switchPasswordLock() && sheet.switchPasswordLock()->window());
    EXPECT_GT(table.numberOfSections(), 2);
}

INSTANTIATE_TEST_SUITE_P(Screens, BookshelfSnapshot, ::testing::ValuesIn(kSnapshotScreens));

}  // namespace
