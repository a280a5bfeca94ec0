// The cover cell: its look for each kind of entry, the sync badge, the transfer views with their
// progress, and a running download followed from its own thread.
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "core/ContentInfo.h"
#include "engine/CacheTestSupport.h"
#include "online/DownloadManager.h"
#include "online/RemoteContentInfo.h"
#include "online/TransferTestSupport.h"
#include "shelf/BookshelfCoverCell.h"
#include "shelf/CoverImageView.h"
#include "shelf/ShelfTestSupport.h"
#include "ui/ActivityIndicatorView.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/ProgressView.h"

using gfx::Point;
using gfx::Rect;
using korvane::BookshelfCoverCell;
using korvane::ContentInfo;
using korvane::RemoteContentInfo;

namespace {

// Test fixture for the shelf's cover cell: each test places a fresh cell in the window and hands
// it an entry, local or paired with a cloud description, then checks the subviews, badge and
// transfer state the cell builds from it. The static layout and text helpers are checked alone,
// with no window. SetUp starts the screen host before any cell exists, so every cell made by
// cellFor has a window to join.
class BookshelfCoverCellTest : public shelftest::ShelfTest {
protected:
    void SetUp() override {
        ShelfTest::SetUp();
        start();
    }
    // The cell is made 128 x 128, then given its 160-high frame before the entry is set, so the
    // views built for the entry use the final size: the online title below is 160 high, not 128.
    std::shared_ptr<BookshelfCoverCell> cellFor(std::shared_ptr<ContentInfo> entry) {
        auto cell = std::make_shared<BookshelfCoverCell>(Rect(0, 0, 128, 128));
        window->addSubview(cell);
        cell->setFrame(Rect(20, 20, 128, 160));
        cell->setContentInfo(std::move(entry));
        return cell;
    }
    // Cloud description of a file 100 bytes long; revision defaults to 3 so a local entry given
    // revision 3 counts as matching it.
    static std::shared_ptr<RemoteContentInfo> remote(const std::string& path, const std::string& fileType,
                                                     std::int64_t revision = 3) {
        return std::make_shared<RemoteContentInfo>(RemoteContentInfo::kRemoteTypeCloud, path, fileType, 100,
                                                   std::nullopt, false, 0, 0, revision, std::nullopt);
    }
};

TEST(BookshelfCoverCellArithmetic, TransferViewsProgressAndBadges) {
    // Mode 2 on a 128 x 160 cell: the name keeps 16 points on each side (128 - 32 = 96), and the
    // progress label ends at the cell's bottom (140 + 20 = 160) with the 9-high bar just above it
    // (131 + 9 = 140).
    auto two = BookshelfCoverCell::transferLayout(2, {128, 160}, 9);
    EXPECT_EQ(two.nameLabel, Rect(16, 0, 96, 40));
    EXPECT_EQ(two.spinnerCenter, Point(64, 56));
    EXPECT_EQ(two.progressLabel, Rect(25, 140, 76, 20));
    EXPECT_EQ(two.progressBar, Rect(25, 131, 76, 9));
    auto one = BookshelfCoverCell::transferLayout(1, {101, 150.7}, 9);
    // In mode 1 the name fills the height, with 150.7 taken down to 150; there is no spinner.
    EXPECT_EQ(one.nameLabel, Rect(12, 0, 75, 150));
    EXPECT_FALSE(one.spinnerCenter);
    // Mode 0 builds no transfer views at all.
    EXPECT_FALSE(BookshelfCoverCell::transferLayout(0, {128, 160}, 9).nameLabel);

    struct Progress {
        std::int64_t expected, received;
        double speed;
        bool barHidden;
        double progress;
        const char* text;
    };
    // Time left is (expected - received) / speed: 7200 s shows in hours, 180 s in minutes, 59 s in
    // seconds. A speed of 0 or more bytes than expected gives no time; an unknown length (-1)
    // hides the bar and shows the bytes so far, 2048 as "2.0 KB".
    for (const Progress& p : {Progress{7300, 100, 1, false, 100.0 / 7300, "2 hours"},
                              Progress{280, 100, 1, false, 100.0 / 280, "3 min."},
                              Progress{159, 100, 1, false, 100.0 / 159, "59 sec."},
                              Progress{200, 100, 0, false, 0.5, ""},
                              Progress{100, 150, 1, false, 1.5, ""},  // past the end: no time
                              Progress{-1, 2048, 10, true, 0, "2.0 KB"},
                              Progress{0, 0, 10, true, 0, ""}}) {
        SCOPED_TRACE(p.text);
        auto shown = BookshelfCoverCell::progressDisplay(p.expected, p.received, p.speed);
        EXPECT_EQ(shown.barHidden, p.barHidden);
        EXPECT_DOUBLE_EQ(shown.progress, p.progress);
        EXPECT_EQ(shown.text, p.text);
    }

    // States 0 and 3 share the upload badge, 4 and 5 the modified one; 1 and 2 have no badge.
    EXPECT_EQ(BookshelfCoverCell::syncBadgeImageName(0), "icon_sync_upload.png");
    EXPECT_EQ(BookshelfCoverCell::syncBadgeImageName(3), "icon_sync_upload.png");
    EXPECT_EQ(BookshelfCoverCell::syncBadgeImageName(4), "icon_sync_modified.png");
    EXPECT_EQ(BookshelfCoverCell::syncBadgeImageName(5), "icon_sync_modified.png");
    EXPECT_FALSE(BookshelfCoverCell::syncBadgeImageName(1));
    EXPECT_FALSE(BookshelfCoverCell::syncBadgeImageName(2));
}

TEST_F(BookshelfCoverCellTest, EachKindOfEntryHasItsLook) {
    const std::string book = docs("Book.cbz");
    kvtest::writeComicBook(book, 2);
    kvtest::writeFile(docs("notes.txt"), "text");

    // A plain book: its cover at full opacity, drawn as a book, no extra views.
    auto plain = cellFor(ContentInfo::initWithPath(book));
    EXPECT_EQ(plain->cellType(), 0);
    EXPECT_EQ(plain->coverImageView()->alpha(), 1.0);
    EXPECT_EQ(plain->coverImageView()->coverImageType(), korvane::CoverImageView::kTypeBook);
    EXPECT_FALSE(plain->titleLabel());
    EXPECT_FALSE(plain->iconSyncStat());
    // The cover of a real book loads on the main loop, so it is waited for; the unknown file below
    // has its icon at once.
    EXPECT_TRUE(shelftest::runMainUntil([&] { return plain->loaded(); }));

    // A file of no known type: "unknown.png", there at once.
    auto unknown = cellFor(ContentInfo::initWithPath(docs("notes.txt")));
    EXPECT_EQ(unknown->cellType(), 0);
    EXPECT_TRUE(unknown->loaded());
    EXPECT_EQ(unknown->coverImageView()->alpha(), 1.0);
    EXPECT_FALSE(unknown->iconSyncStat());

    // Only online: the type's icon, dimmed, with the name over the cell.
    auto online = cellFor(ContentInfo::initWithPath(docs("Far Away.pdf"), remote("/Far Away.pdf", "PDF")));
    EXPECT_EQ(online->cellType(), 1);
    EXPECT_EQ(online->coverImageView()->alpha(), 0.4);
    EXPECT_EQ(online->coverImageView()->coverImageType(), korvane::CoverImageView::kTypePlain);
    ASSERT_TRUE(online->titleLabel());
    EXPECT_EQ(online->titleLabel()->text(), "Far Away");
    // The online title gets six lines; a download's title gets three.
    EXPECT_EQ(online->titleLabel()->numberOfLines(), 6);
    EXPECT_EQ(online->titleLabel()->frame(), Rect(16, 0, 96, 160));
    EXPECT_EQ(online->coverImageView()->image(), ContentInfo::getFileIcon("PDF"));
}

// The badge of each sync state of an entry of an online folder.
TEST_F(BookshelfCoverCellTest, TheSyncBadgeFollowsTheEntrysState) {
    const std::string book = docs("Cloud/Book.cbz");
    std::filesystem::create_directories(docs("Cloud"));
    kvtest::writeComicBook(book, 1);
    struct Case {
        const char* what;
        std::shared_ptr<ContentInfo> entry;
        int syncStat;
        const char* badge;
    };
    // A cloud type of "NotFound" marks a file that exists only here.
    auto notUploaded = ContentInfo::initWithPath(book, remote("/Book.cbz", "NotFound"));
    auto notSynced = ContentInfo::initWithPath(book);
    // A cloud description added after construction, rather than passed to initWithPath, gives
    // state 1 and no badge.
    notSynced->setRemoteContentInfo(remote("/Book.cbz", "CBZ"));
    auto modified = ContentInfo::initWithPath(book, remote("/Book.cbz", "CBZ"));
    kvtest::writeComicBook(docs("Cloud/Other.cbz"), 1);
    // Its local revision is then set equal to the cloud's 3, which is what makes it state 2.
    auto upToDate = ContentInfo::initWithPath(docs("Cloud/Other.cbz"), remote("/Other.cbz", "CBZ", 3));
    upToDate->setRevision(3);
    for (const Case& c : {Case{"never uploaded", notUploaded, 0, "icon_sync_upload.png"},
                          Case{"not synced", notSynced, 1, nullptr}, Case{"older here", modified, 4, "icon_sync_modified.png"},
                          Case{"up to date", upToDate, 2, nullptr}}) {
        SCOPED_TRACE(c.what);
        auto cell = cellFor(c.entry);
        EXPECT_EQ(cell->syncStat(), c.syncStat);
        EXPECT_EQ(cell->cellType(), 0);
        if (c.badge) {
            ASSERT_TRUE(cell->iconSyncStat());
            EXPECT_EQ(cell->iconSyncStat()->image(), korvane::loadImageNamed(c.badge));
            // The badge hangs off the cover's top-left, 4 points above it, as a subview of the
            // cover image.
            EXPECT_EQ(cell->iconSyncStat()->frame().origin, Point(10, -4));
            EXPECT_EQ(cell->iconSyncStat()->superview(), cell->coverImageView().get());
        } else {
            // A cell without a badge may still keep an empty badge view.
            EXPECT_TRUE(!cell->iconSyncStat() || !cell->iconSyncStat()->image());
        }
    }
}

// A web download's ".part" entry: the cell follows the download, whose reports come on the
// download's own thread; they reach the cell on the main thread, and once the cell is gone they
// are dropped.
TEST_F(BookshelfCoverCellTest, ARunningDownloadIsFollowedOnTheMainThreadUntilTheCellGoes) {
    transfertest::ScriptedPeer peer;
    ASSERT_TRUE(peer.isRunning());
    const std::string target = docs("Web Book.pdf");
    auto download = korvane::DownloadManager::defaultManager()->addDownloadContent(
        transfertest::url(peer.url("/book.pdf")), target, true);
    ASSERT_TRUE(download);
    ASSERT_TRUE(transfertest::waitUntil([&] { return peer.accepted() == 1; }));
    // The peer announces 100 bytes and sends 40, so the cell's bar starts at 0.4.
    peer.send(0, transfertest::ScriptedPeer::head(100, "application/pdf") + std::string(40, 'x'));
    // Waiting for the temporary file to exist ensures the cell below is made from a path that is
    // really on disk.
    ASSERT_TRUE(transfertest::runMainUntil([&] {
        return download->recievedSize() == 40 && download->temporaryFilePath() &&
               std::filesystem::exists(*download->temporaryFilePath());
    }));

    auto cell = cellFor(ContentInfo::initWithPath(*download->temporaryFilePath()));
    EXPECT_EQ(cell->cellType(), 2);
    EXPECT_EQ(cell->downloadContent(), download);
    ASSERT_TRUE(cell->progressDownload() && cell->progressLabel() && cell->indicatorDownload() && cell->titleLabel());
    EXPECT_EQ(cell->titleLabel()->text(), "Web Book.pdf");
    EXPECT_EQ(cell->titleLabel()->numberOfLines(), 3);
    EXPECT_TRUE(cell->indicatorDownload()->isAnimating());
    EXPECT_FALSE(cell->progressDownload()->isHidden());
    EXPECT_DOUBLE_EQ(cell->progressDownload()->progress(), 0.4);
    EXPECT_EQ(cell->coverImageView()->alpha(), 0.4);

    // More bytes: the report is carried to the main thread.
    peer.send(0, std::string(30, 'y'));
    // The report reaches the cell through the main loop, so the loop runs until the bar has moved;
    // 40 + 30 of 100 gives exactly 0.7.
    ASSERT_TRUE(transfertest::runMainUntil([&] { return cell->progressDownload()->progress() > 0.65; }));
    EXPECT_DOUBLE_EQ(cell->progressDownload()->progress(), 0.7);

    // The cell goes; the next reports find nobody and change nothing.
    std::weak_ptr<BookshelfCoverCell> gone = cell;
    cell->removeFromSuperview();
    cell.reset();
    EXPECT_TRUE(gone.expired());
    peer.send(0, std::string(30, 'z'));
    // The last 30 bytes complete the 100; the download must still finish and leave its target
    // file, with nobody following it.
    ASSERT_TRUE(transfertest::runMainUntil([&] { return download->stat() == korvane::DownloadContent::kStateFinished; }));
    host->runUntilIdle();
    EXPECT_TRUE(std::filesystem::exists(target));
}

}  // namespace
