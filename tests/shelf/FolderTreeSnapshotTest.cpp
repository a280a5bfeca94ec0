// The folder tree as drawn: modal on a phone at scale 2, a popover on a tablet at scale 1, in
// normal and edit mode. Pixel probes on the expander, the info button, the lock badge, the
// check marks and the names; KV_SNAPSHOT_DIR keeps the pictures for a look.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/FolderProperty.h"
#include "core/FolderTreeTab.h"
#include "shelf/CoverImageView.h"
#include "shelf/FolderListDataSourceLocalFileSystem.h"
#include "shelf/FolderSelectorCell.h"
#include "shelf/FolderSelectorViewController.h"
#include "shelf/ShelfScreenSupport.h"
#include "ui/BarButtonItem.h"
#include "ui/Button.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/PopoverController.h"
#include "ui/TableView.h"

namespace fs = std::filesystem;
using gfx::Point;
using gfx::Rect;
using korvane::BookshelfViewController;
using korvane::FolderSelectorCell;
using korvane::FolderSelectorViewController;
using shelftest::kSnapshotScreens;
using shelftest::SnapshotScreen;

namespace foldertreesnapshottest {
namespace {

Point centre(const Rect& r) { return Point(r.midX(), r.midY()); }

class FolderTreeSnapshot : public shelftest::ShelfScreenTest, public ::testing::WithParamInterface<SnapshotScreen> {
protected:
    void SetUp() override {
        ShelfScreenTest::SetUp();
        korvane::installFolderTreeTab();
    }
    void snapshot(const std::string& what) {
        if (const char* dir = std::getenv("KV_SNAPSHOT_DIR"))
            host->writeSnapshot(std::string(dir) + "/tree-" + what + "-" + GetParam().name + ".png");
    }
    FolderSelectorViewController* openTree() {
        for (const char* name : {"Comics/Manga", "Comics/Western", "Novels", "Private"}) fs::create_directories(docs(name));
        korvane::FolderProperty property(docs("Private"));
        property.setPasswordLock(true);
        EXPECT_TRUE(property.save());
        open(GetParam().options);
        host->tap(centre(onScreen(*shelf->tabItems()[0]->customView())));
        host->advance(1);
        ui::ViewController* content = nullptr;
        if (auto* popover = shelf->popover(BookshelfViewController::kTabBookshelves))
            content = popover->contentViewController().get();
        else
            content = navigation->modalViewController();
        auto* nav = dynamic_cast<ui::NavigationController*>(content);
        auto* tree = nav ? dynamic_cast<FolderSelectorViewController*>(nav->topViewController()) : nullptr;
        host->advance(1);
        return tree;
    }
    std::shared_ptr<FolderSelectorCell> cellOf(FolderSelectorViewController& tree, const std::string& rel) {
        auto ip = tree.folderListDataSource().getIndexPathByPath(rel.empty() ? docs() : docs(rel));
        EXPECT_TRUE(ip) << rel;
        return ip ? std::dynamic_pointer_cast<FolderSelectorCell>(tree.tableView()->cellForRowAtIndexPath(*ip)) : nullptr;
    }
    uitest::RGBA at(const ui::View& v, double x, double y) { return pixel(v.convertPointTo(Point(x, y), nullptr)); }
    // Dark pixels along the middle of a label's text.
    int darkPixels(const ui::Label& label) {
        int dark = 0;
        for (double x = 0; x < std::min(120.0, label.bounds().size.width); x += 0.5)
            if (at(label, x, label.bounds().size.height / 2).r < 90) ++dark;
        return dark;
    }
};

TEST_P(FolderTreeSnapshot, TheTreeInNormalAndEditMode) {
    FolderSelectorViewController* tree = openTree();
    ASSERT_TRUE(tree);
    ASSERT_TRUE(tree->view()->window());
    tree->folderListCellOpenSubContents(*cellOf(*tree, "Comics"), *tree->folderListDataSource().getIndexPathByPath(docs("Comics")));
    host->advance(1);
    snapshot("normal");

    auto library = cellOf(*tree, "");
    auto comics = cellOf(*tree, "Comics");
    auto manga = cellOf(*tree, "Comics/Manga");
    ASSERT_TRUE(library && comics && manga);
    // Names in dark letters, shifted by their level.
    EXPECT_GT(darkPixels(library->nameLabel()), 6);
    EXPECT_GT(darkPixels(manga->nameLabel()), 6);
    EXPECT_EQ(onScreen(manga->nameLabel()).minX() - onScreen(comics->nameLabel()).minX(), 10);
    // The opened expander's grey triangle; a folder without sub-folders shows none.
    EXPECT_TRUE(uitest::near(host->pixelAt(comics->expander().convertPointTo(Point(16, 29), nullptr)), 109, 109, 114, 24));
    EXPECT_TRUE(manga->expander().isHidden());
    // The blue info button on the right of each row.
    ASSERT_TRUE(comics->infoButton().window());
    EXPECT_TRUE(uitest::near(host->pixelAt(comics->infoButton().convertPointTo(Point(20, 35), nullptr)), 47, 127, 224, 30));
    // The lock badge's yellow body in the bottom-left corner of the locked folder's icon.
    tree->tableView()->scrollToRowAtIndexPath(*tree->folderListDataSource().getIndexPathByPath(docs("Private")),
                                              ui::TableViewScrollPosition::Middle, false);
    host->advance(1);
    auto secret = cellOf(*tree, "Private");
    ASSERT_TRUE(secret && secret->iconLocked());
    const Rect lock = secret->iconLocked()->bounds();
    EXPECT_TRUE(uitest::near(host->pixelAt(secret->iconLocked()->convertPointTo(Point(8, lock.size.height - 4), nullptr)),
                             224, 176, 32, 30));

    // Edit mode: the rows move right and show their marks; one is checked.
    tree->tableView()->scrollToRowAtIndexPath(ui::IndexPath::forRow(0, 0), ui::TableViewScrollPosition::Top, false);
    tree->setEditing(true, false);
    host->advance(1);
    tree->didSelectRowAtIndexPath(*tree->tableView(), *tree->folderListDataSource().getIndexPathByPath(docs("Novels")));
    host->advance(1);
    snapshot("edit");
    auto novels = cellOf(*tree, "Novels");
    ASSERT_TRUE(novels && novels->checkmarkImageView());
    const Rect mark = onScreen(*novels->checkmarkImageView());
    EXPECT_GE(mark.minX(), onScreen(*tree->tableView()).minX()) << "the mark is in sight";
    EXPECT_TRUE(uitest::near(host->pixelAt(Point(mark.midX() - 5, mark.midY() - 5)), 47, 127, 224, 30)) << "filled";
    const Rect empty = onScreen(*cellOf(*tree, "Comics")->checkmarkImageView());
    EXPECT_TRUE(uitest::near(host->pixelAt(centre(empty)), 255, 255, 255, 10)) << "empty";
    EXPECT_TRUE(tree->buttonRename()->isEnabled());
}
INSTANTIATE_TEST_SUITE_P(Screens, FolderTreeSnapshot, ::testing::ValuesIn(kSnapshotScreens),
                         [](const auto& info) { return std::string(info.param.name).replace(std::string(info.param.name).find('@'), 1, "_"); });

}  // namespace
}  // namespace foldertreesnapshottest
