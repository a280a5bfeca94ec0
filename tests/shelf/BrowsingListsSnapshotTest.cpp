// The history and the bookmarks browser as drawn, modal on a phone at scale 2 and in the tab's
// popover on a tablet at scale 1: page images from the books, the folder picture and the
// edit-mode check marks, probed at their places. KV_SNAPSHOT_DIR keeps the pictures for a look.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "core/BookmarkNode.h"
#include "core/BookmarksData.h"
#include "core/BrowsingListScreens.h"
#include "core/RecentProperty.h"
#include "core/RecentsData.h"
#include "engine/AsyncImageView.h"
#include "online/WebBrowserViewController.h"
#include "shelf/BookmarkBookCell.h"
#include "shelf/BookmarkFolderCell.h"
#include "shelf/BookmarksBooksViewController.h"
#include "shelf/CoverImageView.h"
#include "shelf/RecentBookCell.h"
#include "shelf/RecentBooksViewController.h"
#include "shelf/ShelfScreenSupport.h"
#include "ui/Label.h"
#include "ui/TableView.h"

namespace fs = std::filesystem;
using gfx::Point;
using gfx::Rect;
using korvane::BookmarkNode;
using korvane::BookmarksData;
using korvane::BookshelfViewController;
using korvane::RecentProperty;
using korvane::RecentsData;
using shelftest::kSnapshotScreens;
using shelftest::SnapshotScreen;

namespace {

const gfx::Color kRed{0.80, 0.20, 0.20};
const gfx::Color kBlue{0.20, 0.45, 0.80};

class BrowsingListsSnapshot : public shelftest::ShelfScreenTest, public ::testing::WithParamInterface<SnapshotScreen> {
protected:
    void SetUp() override {
        ShelfScreenTest::SetUp();
        RecentsData::resetDefaultRecentsDataForTesting();
        BookmarksData::resetDefaultBookmarksDataForTesting();
        korvane::installBrowsingListScreens();
        fs::create_directories(docs("Comics"));
        shelftest::writeCoverBook(docs("Comics/Red Tide.cbz"), kRed, "Red Tide");
        shelftest::writeCoverBook(docs("Blue Harbour.cbz"), kBlue, "Blue Harbour");
    }
    void TearDown() override {
        ui::AlertView::dismissAll();
        if (navigation) navigation->dismissModalViewController(false);
        korvane::WebBrowserListScreens::shared() = {};
        if (host) host->advance(1);
        korvane::ImageLoader::waitForBackgroundLoads(kvtest::kHangSeconds);
        ShelfScreenTest::TearDown();
        RecentsData::resetDefaultRecentsDataForTesting();
        BookmarksData::resetDefaultBookmarksDataForTesting();
    }
    bool tablet() const { return GetParam().options.device == host::DeviceKind::Tablet; }
    void snapshot(const std::string& what) {
        if (const char* dir = std::getenv("KV_SNAPSHOT_DIR"))
            host->writeSnapshot(std::string(dir) + "/lists-" + what + "-" + GetParam().name + ".png");
    }
    // The list on show: in the tab's popover on a tablet, presented over the shelf on a phone.
    template <typename T>
    T* list(int tab) {
        ui::NavigationController* nav = nullptr;
        if (tablet()) {
            ui::PopoverController* p = shelf->popover(tab);
            EXPECT_TRUE(p && p->isPopoverVisible());
            nav = p ? dynamic_cast<ui::NavigationController*>(p->contentViewController().get()) : nullptr;
        } else {
            nav = dynamic_cast<ui::NavigationController*>(navigation->modalViewController());
        }
        return nav ? dynamic_cast<T*>(nav->topViewController()) : nullptr;
    }
    // Every page image asked for has arrived and is drawn.
    void waitFor(const std::vector<korvane::CoverImageView*>& covers) {
        shelftest::runMainUntil([&] {
            for (auto* c : covers)
                if (!c->image() || c->loading()) return false;
            return true;
        });
        korvane::ImageLoader::waitForBackgroundLoads(kvtest::kHangSeconds);
        host->advance(1);
        host->runUntilIdle();
    }
    // The colour of a cover's image at fractions of it.
    uitest::RGBA imageColour(korvane::CoverImageView& cover, double fx = 0.5, double fy = 0.85) {
        const Rect r = cover.asyncImageView()->frame();
        return pixel(cover.convertPointTo(Point(r.minX() + r.size.width * fx, r.minY() + r.size.height * fy), nullptr));
    }
    // Dark pixels along the middle of a label: its text is drawn.
    int darkPixels(ui::Label& label) {
        int dark = 0;
        const double y = label.bounds().size.height / 2;
        for (double x = 0; x < label.bounds().size.width; x += 0.5) {
            const auto c = pixel(label.convertPointTo(Point(x, y), nullptr));
            if (c.r < 110 && c.g < 110 && c.b < 110) ++dark;
        }
        return dark;
    }
};

// Each book row shows the image of the page read: the red cover, then the blue one.
TEST_P(BrowsingListsSnapshot, TheHistory) {
    ASSERT_TRUE(RecentsData::getDefaultRecentsData().addRecentData(
        RecentProperty::initWithPath("/Blue Harbour.cbz", 0, fnd::Date(800000000))));
    ASSERT_TRUE(RecentsData::getDefaultRecentsData().addRecentData(
        RecentProperty::initWithPath("/Comics/Red Tide.cbz", 0, fnd::Date(800086400))));
    open(GetParam().options);
    shelf->onRecents();
    host->advance(1);
    auto* history = list<korvane::RecentBooksViewController>(BookshelfViewController::kTabRecents);
    ASSERT_TRUE(history);
    ui::TableView& table = history->tableView();
    auto red = std::dynamic_pointer_cast<korvane::RecentBookCell>(table.cellForRowAtIndexPath(ui::IndexPath{0, 0}));
    auto blue = std::dynamic_pointer_cast<korvane::RecentBookCell>(table.cellForRowAtIndexPath(ui::IndexPath{0, 1}));
    ASSERT_TRUE(red && blue);
    waitFor({red->pageImage().get(), blue->pageImage().get()});
    snapshot("history");
    const auto r = imageColour(*red->pageImage());
    EXPECT_GT(r.r, 150);
    EXPECT_LT(r.b, 110);
    const auto b = imageColour(*blue->pageImage());
    EXPECT_GT(b.b, 150);
    EXPECT_LT(b.r, 110);
    EXPECT_GT(darkPixels(*red->titleLabel()), 6);
    // The row below the last is the table's white.
    const Rect below = table.rectForRowAtIndexPath(ui::IndexPath{0, 1});
    const auto empty = pixel(table.convertPointTo(Point(below.midX(), below.maxY() + 30), nullptr));
    EXPECT_GT(empty.r, 230);
    EXPECT_GT(empty.g, 230);
    if (tablet()) {
        EXPECT_EQ(history->contentSizeForViewInPopover(), gfx::Size(400, 580));
    }
}

// The folder picture and the book's cover; in edit mode the check mark of a checked row shows
// in its blue, an unchecked one stays white inside.
TEST_P(BrowsingListsSnapshot, TheBookmarksAndTheirCheckMarks) {
    BookmarksData& tree = BookmarksData::getDefaultBookmarksData();
    tree.addFolder("Travel", std::nullopt, nullptr);
    tree.addBookmark(BookmarkNode::initBook("Red Tide", "/Comics/Red Tide.cbz"), nullptr);
    open(GetParam().options);
    shelf->onBookmarks();
    host->advance(1);
    auto* bookmarks = list<korvane::BookmarksBooksViewController>(BookshelfViewController::kTabBookmarks);
    ASSERT_TRUE(bookmarks);
    ui::TableView& table = bookmarks->tableView();
    auto folder = std::dynamic_pointer_cast<korvane::BookmarkFolderCell>(table.cellForRowAtIndexPath(ui::IndexPath{0, 0}));
    auto book = std::dynamic_pointer_cast<korvane::BookmarkBookCell>(table.cellForRowAtIndexPath(ui::IndexPath{0, 1}));
    ASSERT_TRUE(folder && book);
    waitFor({book->coverImage().get()});
    snapshot("bookmarks");
    const auto picture = imageColour(*folder->coverImage(), 0.5, 0.75);
    EXPECT_GT(picture.b, 190) << "the folder picture's blue";
    EXPECT_GT(picture.b, picture.r + 50);
    const auto cover = imageColour(*book->coverImage());
    EXPECT_GT(cover.r, 150);
    EXPECT_LT(cover.b, 110);
    EXPECT_GT(darkPixels(*folder->titleLabel()), 6);

    bookmarks->setEditing(true, false);
    host->advance(1);
    bookmarks->didSelectRowAtIndexPath(table, ui::IndexPath{0, 1});
    host->advance(1);
    snapshot("bookmarks-edit");
    auto markColour = [&](korvane::SelectableTableViewCell& cell) {
        ui::ImageView& mark = *cell.checkmarkImageView();
        // Inside the ring, clear of the tick.
        return pixel(mark.convertPointTo(Point(mark.bounds().midX() - 4, mark.bounds().midY() - 4), nullptr));
    };
    const auto checked = markColour(*book);
    EXPECT_GT(checked.b, 170);
    EXPECT_LT(checked.r, 90);
    const auto unchecked = markColour(*folder);
    EXPECT_GT(unchecked.r, 230);
    EXPECT_GT(unchecked.b, 230);
    EXPECT_GE(folder->contentView().frame().minX(), 30) << "the content moves right for the marks";
}

INSTANTIATE_TEST_SUITE_P(Screens, BrowsingListsSnapshot, ::testing::ValuesIn(kSnapshotScreens));

}  // namespace
