// Taps on the books of an online folder, on the cover shelf and in the list, against local TLS
// fakes of the online storage's two hosts: a book only online downloads without a question, a
// book changed online asks to sync or open, a book not uploaded asks to upload or open, and a
// book whose transfer runs asks whether to stop it.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/ContentInfo.h"
#include "core/ContentsManager.h"
#include "core/FileProperty.h"
#include "core/FileUtil.h"
#include "core/FolderProperty.h"
#include "core/SaveFailures.h"
#include "dialogs/IndicatorView.h"
#include "fnd/Files.h"
#include "online/Cloud/CloudRestClient.h"
#include "online/Cloud/CloudSession.h"
#include "online/ContentsSourceCloud.h"
#include "online/DownloadContent.h"
#include "online/DownloadManager.h"
#include "online/OnlineTransferStarter.h"
#include "online/UploadManager.h"
#include "shelf/BookshelfFolderListFileCell.h"
#include "shelf/BookshelfFolderListViewController.h"
#include "shelf/ShelfScreenSupport.h"
#include "support/HttpTestServer.h"
#include "ui/TableView.h"

namespace fs = std::filesystem;
using korvane::BookshelfViewController;
using korvane::ContentInfo;

namespace {

using kvtest::jsonReply;

class RemoteSyncTest : public shelftest::ShelfScreenTest {
protected:
    // Every listing the list asked for has been answered: the list asks again as it appears, and
    // each answer clears the selection a tap made before it came. The first answer alone already
    // hides the indicator.
    static bool listSettled(korvane::BookshelfFolderListViewController& list) {
        auto* cloud = dynamic_cast<korvane::ContentsSourceCloud*>(list.contentsManager()->contentsSource().get());
        return list.loadingIndicator()->isHidden() && cloud && cloud->restClient()->numberOfRequestsInFlight() == 0;
    }
    // The Cloud folder opened on the shelf and shown as a list, once the list's own listings have
    // been answered. Null when it never shows.
    korvane::BookshelfFolderListViewController* cloudFolderAsList() {
        open();
        settle();
        shelf->setCurrentDir(docs("Cloud"));
        if (!shelftest::runMainUntil([&] { return shelf->sortedContents().size() == 3; })) return nullptr;
        settle();
        shelf->setListType(BookshelfViewController::kListTypeList);
        korvane::BookshelfFolderListViewController* list = shelf->detailListViewController().get();
        if (!shelftest::runMainUntil([&] { return list->sortedContents().size() == 3 && listSettled(*list); }))
            return nullptr;
        host->advance(0.5);
        return list;
    }

    void SetUp() override {
        ShelfScreenTest::SetUp();
        ASSERT_TRUE(api.isRunning() && content.isRunning());
        savedEndpoints = korvane::CloudRestClient::serviceEndpoints();
        kvtest::writeFile(authorities.path() / "peers.pem",
                          kvtest::readFile(api.certificatePath()) + kvtest::readFile(content.certificatePath()));
        korvane::CloudRestClient::setServiceEndpoints({"127.0.0.1:" + std::to_string(api.port()),
                                                       "127.0.0.1:" + std::to_string(content.port()),
                                                       (authorities.path() / "peers.pem").string()});
        auto session = korvane::CloudSession::initWithConsumerKey("ck", "cs");
        session->updateAccessToken("at", "as");
        korvane::CloudSession::setSharedSession(session);
        korvane::ContentsSourceCloud::registerContentsSourceMaker();
        korvane::OnlineTransferStarter::install();

        fs::create_directories(docs("Cloud"));
        korvane::FolderProperty property(docs("Cloud"));
        fnd::Dictionary settings;
        settings["type"] = fnd::Value(std::string(korvane::FolderProperty::kNetworkTypeCloud));
        property.setNetworkSettings(settings);
        ASSERT_TRUE(property.save());
        // Changed online: a local copy of an older revision. Not uploaded: only here.
        kvtest::writeTextPdf(docs("Cloud/Changed.pdf"), 1);
        korvane::FileProperty changed(docs("Cloud/Changed.pdf"));
        changed.setRevision(3);
        ASSERT_TRUE(changed.save());
        kvtest::writeTextPdf(docs("Cloud/Local.pdf"), 1);
        kvtest::writeTextPdf((pdfBytes.path() / "served.pdf").string(), 2);
        served = kvtest::readFile(pdfBytes.path() / "served.pdf");

        const char* listing = R"({"path": "/", "is_dir": true, "hash": "h1", "contents": [
            {"path": "/Changed.pdf", "bytes": 900, "revision": 5},
            {"path": "/Online.pdf", "bytes": 900, "revision": 7}]})";
        for (const char* root : {"/0/metadata/cloud", "/0/metadata/cloud/"}) api.on(root, jsonReply(listing));
        api.on("/0/metadata/cloud/Online.pdf", jsonReply(R"({"path": "/Online.pdf", "bytes": 900, "revision": 7})"));
        api.on("/0/metadata/cloud/Changed.pdf", jsonReply(R"({"path": "/Changed.pdf", "bytes": 900, "revision": 5})"));
        api.on("/0/metadata/cloud/Local.pdf", jsonReply(R"({"path": "/Local.pdf", "bytes": 900, "revision": 9})"));
        kvtest::HttpReply file;
        file.body = served;
        file.contentType = "application/pdf";
        content.on("/0/files/cloud/Online.pdf", file);
        // The changed book's download holds until released, so its transfer can be stopped.
        kvtest::HttpReply held = file;
        held.stallBeforeHeaders = true;
        content.on("/0/files/cloud/Changed.pdf", held);
        for (const char* root : {"/0/files/cloud", "/0/files/cloud/"})
            content.on(root, jsonReply(R"({"path": "/Local.pdf", "bytes": 900, "revision": 9})"));
    }
    void TearDown() override {
        korvane::DownloadManager::defaultManager()->cancelAllDownloadingContents();
        korvane::UploadManager::defaultManager()->cancelAllUploadingContents();
        content.releaseStalls();
        host->runUntilIdle();
        ShelfScreenTest::TearDown();
        ContentInfo::setTransferStarter(nullptr);
        korvane::ContentsManager::setContentsSourceMaker(korvane::ContentsSource::kTypeCloud, nullptr);
        korvane::CloudSession::setSharedSession(nullptr);
        korvane::CloudRestClient::setServiceEndpoints(savedEndpoints);
    }

    std::shared_ptr<ContentInfo> entry(const std::string& name) const {
        for (const auto& e : shelf->sortedContents())
            if (fs::path(e->path()).filename() == name) return e;
        return nullptr;
    }
    int indexOf(const std::string& name) const {
        const auto& sorted = shelf->sortedContents();
        for (int i = 0; i < int(sorted.size()); ++i)
            if (fs::path(sorted[std::size_t(i)]->path()).filename() == name) return i;
        return -1;
    }
    void tapCover(const std::string& name) {
        // A transfer's end lists the folder again: its covers are new.
        shelftest::runMainUntil([&] { return cell(indexOf(name)) != nullptr; });
        auto cover = cell(indexOf(name));
        ASSERT_TRUE(cover) << name;
        const gfx::Rect r = onScreen(*cover);
        host->tap(gfx::Point(r.midX(), r.midY()));
        host->advance(0.5);
    }
    static std::shared_ptr<ui::AlertView> alert() { return ui::AlertView::frontAlert(); }

    kvtest::TempDir authorities, pdfBytes;
    kvtest::HttpTestServer api{kvtest::HttpTestServer::Kind::TLS};
    kvtest::HttpTestServer content{kvtest::HttpTestServer::Kind::TLS};
    korvane::CloudServiceEndpoints savedEndpoints;
    std::string served;
};

TEST_F(RemoteSyncTest, CoverTapsFollowTheSyncState) {
    open();
    settle();
    shelf->setCurrentDir(docs("Cloud"));
    ASSERT_TRUE(shelftest::runMainUntil([&] { return shelf->sortedContents().size() == 3; }));
    settle();
    ASSERT_EQ(entry("Online.pdf")->syncStat(), ContentInfo::kSyncStatNotSynced);
    ASSERT_EQ(entry("Changed.pdf")->syncStat(), ContentInfo::kSyncStatModified);
    ASSERT_EQ(entry("Local.pdf")->syncStat(), ContentInfo::kSyncStatNone);

    // Only online: the download starts at once, without a question.
    tapCover("Online.pdf");
    EXPECT_FALSE(alert());
    ASSERT_TRUE(shelftest::runMainUntil([&] { return kvtest::readFile(docs("Cloud/Online.pdf")) == served; }));
    EXPECT_TRUE(opened.empty());

    // Not uploaded: asked; Open opens it, Upload sends it.
    tapCover("Local.pdf");
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->title(), "Remote Sync");
    EXPECT_EQ(alert()->message(), "This local file hasn't been uploaded. What would you like to do?");
    EXPECT_EQ(alert()->buttonTitles(), (std::vector<std::string>{"Upload", "Open", "Cancel"}));
    alert()->pressButton(1);
    EXPECT_EQ(opened, std::vector<std::string>{docs("Cloud/Local.pdf")});
    EXPECT_TRUE(content.requestsFor("/0/files/cloud").empty() && content.requestsFor("/0/files/cloud/").empty())
        << "nothing sent";
    tapCover("Local.pdf");
    ASSERT_TRUE(alert());
    alert()->pressButton(0);
    ASSERT_TRUE(shelftest::runMainUntil([&] { return korvane::FileProperty(docs("Cloud/Local.pdf")).revision() == 9; }))
        << "uploaded, with the revision the server gave";
    EXPECT_EQ(content.requestsFor("/0/files/cloud").size() + content.requestsFor("/0/files/cloud/").size(), 1u);

    // Changed online: asked; Sync downloads. While that runs a tap asks whether to stop it.
    tapCover("Changed.pdf");
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->message(), "This remote file has been changed. What would you like to do?");
    EXPECT_EQ(alert()->buttonTitles(), (std::vector<std::string>{"Sync (Download)", "Open", "Cancel"}));
    alert()->pressButton(0);
    ASSERT_TRUE(shelftest::runMainUntil([&] { return !content.requestsFor("/0/files/cloud/Changed.pdf").empty(); }));
    host->advance(0.5);
    ASSERT_EQ(cell(indexOf("Changed.pdf"))->cellType(), korvane::BookshelfCoverCell::kCellTypeTransfer);
    tapCover("Changed.pdf");
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->title(), "Stop downloading");
    alert()->pressButton(1);  // keep it going
    EXPECT_FALSE(alert());
    tapCover("Changed.pdf");
    ASSERT_TRUE(alert());
    alert()->pressButton(0);  // Stop
    host->advance(0.5);
    content.releaseStalls();
    host->advance(0.5);
    EXPECT_EQ(korvane::FileProperty(docs("Cloud/Changed.pdf")).revision(), 3) << "the old copy stays";
    EXPECT_NE(kvtest::readFile(docs("Cloud/Changed.pdf")), served);
    EXPECT_EQ(opened.size(), 1u);
}

TEST_F(RemoteSyncTest, ListRowTapsAskTheSameQuestions) {
    korvane::BookshelfFolderListViewController* shown = cloudFolderAsList();
    ASSERT_TRUE(shown);
    auto& list = *shown;
    auto rowOf = [&](const std::string& name) {
        for (int i = 0; i < int(list.sortedContents().size()); ++i)
            if (fs::path(list.sortedContents()[std::size_t(i)]->path()).filename() == name)
                return ui::IndexPath::forRow(i, 0);
        ADD_FAILURE() << name;
        return ui::IndexPath::forRow(0, 0);
    };
    auto select = [&](const std::string& name) {
        list.tableView()->selectRowAtIndexPath(rowOf(name), false, ui::TableViewScrollPosition::None);
        list.didSelectRowAtIndexPath(*list.tableView(), rowOf(name));
        host->advance(0.5);
    };

    select("Changed.pdf");
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->buttonTitles(), (std::vector<std::string>{"Sync (Download)", "Open", "Cancel"}));
    alert()->pressButton(2);  // Cancel: nothing
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(content.requestsFor("/0/files/cloud/Changed.pdf").empty());

    select("Local.pdf");
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->buttonTitles(), (std::vector<std::string>{"Upload", "Open", "Cancel"}));
    alert()->pressButton(1);
    EXPECT_EQ(opened, std::vector<std::string>{docs("Cloud/Local.pdf")});

    select("Online.pdf");
    EXPECT_FALSE(alert());
    ASSERT_TRUE(shelftest::runMainUntil([&] { return kvtest::readFile(docs("Cloud/Online.pdf")) == served; }));
}

// The list's delete of an online book: "Delete Local" leaves the online copy (no request, the row
// stays for the copy online), "Delete Local and Remote" deletes it on the server and the row goes.
TEST_F(RemoteSyncTest, TheListsDeleteRemovesTheOnlineCopyOnlyWhenAskedTo) {
    api.on("/0/fileops/delete", jsonReply(R"({"path": "/Changed.pdf", "is_deleted": true})"));
    korvane::BookshelfFolderListViewController* shown = cloudFolderAsList();
    ASSERT_TRUE(shown);
    auto& list = *shown;
    shelf->onEdit();
    host->advance(0.5);
    auto deleteBook = [&](const std::string& name, int button) {
        int index = -1;
        for (int i = 0; i < int(list.sortedContents().size()); ++i)
            if (fs::path(list.sortedContents()[std::size_t(i)]->path()).filename() == name) index = i;
        ASSERT_GE(index, 0) << name;
        ASSERT_TRUE(shelftest::runMainUntil([&] { return listSettled(list); })) << name;
        auto cell = list.tableView()->cellForRowAtIndexPath(ui::IndexPath::forRow(index, 0));
        ASSERT_TRUE(cell) << name;
        const gfx::Rect r = onScreen(*cell);
        host->tap(gfx::Point(r.midX(), r.midY()));
        host->advance(0.3);
        list.onDelete();
        ASSERT_TRUE(alert()) << name;
        EXPECT_EQ(alert()->buttonTitles(), (std::vector<std::string>{"Delete Local", "Delete Local and Remote", "Cancel"}));
        alert()->pressButton(button);
        host->advance(0.5);
    };

    auto listings = [&] { return api.requestsFor("/0/metadata/cloud").size() + api.requestsFor("/0/metadata/cloud/").size(); };
    const std::size_t listed = listings();
    deleteBook("Changed.pdf", 0);
    // The delete lists the folder again; its answer clears any selection made before it comes.
    ASSERT_TRUE(shelftest::runMainUntil(
        [&] { return !fs::exists(docs("Cloud/Changed.pdf")) && listings() > listed && listSettled(list); }));
    settle();
    EXPECT_TRUE(api.requestsFor("/0/fileops/delete").empty()) << "the online copy is kept";
    ASSERT_EQ(list.sortedContents().size(), 3u) << "its row stays for the copy online";
    ASSERT_TRUE(entry("Changed.pdf"));
    EXPECT_NE(entry("Changed.pdf")->syncStat(), ContentInfo::kSyncStatNone);

    // Deleted on the server, the book is no longer listed there either.
    const char* listing = R"({"path": "/", "is_dir": true, "hash": "h2", "contents": [
        {"path": "/Online.pdf", "bytes": 900, "revision": 7}]})";
    for (const char* root : {"/0/metadata/cloud", "/0/metadata/cloud/"}) api.on(root, jsonReply(listing));
    deleteBook("Changed.pdf", 1);
    ASSERT_TRUE(shelftest::runMainUntil([&] { return !api.requestsFor("/0/fileops/delete").empty(); }));
    const auto deletes = api.requestsFor("/0/fileops/delete");
    ASSERT_EQ(deletes.size(), 1u);
    EXPECT_EQ(deletes[0].method, "POST");
    EXPECT_NE((deletes[0].target + "&" + deletes[0].body).find("path=%2FChanged.pdf"), std::string::npos)
        << deletes[0].target << " " << deletes[0].body;
    ASSERT_TRUE(shelftest::runMainUntil([&] { return list.sortedContents().size() == 2; }));
    EXPECT_TRUE(fs::exists(docs("Cloud/Local.pdf")));
}

// What becomes of the file at the changed book's name while its reader's position waits to be
// written (the disk refusing it): the app's own download of a new revision over it, a file put
// there from outside, or more rounds of the disk refusing.
enum class Step { TheAppDownloadsANewRevision, AnUploadIsRenamedOverIt, ItIsDeletedAndAnotherPutThere, MoreRefusedRounds };
struct Story {
    const char* name;
    std::vector<Step> steps;
    bool carried;  // whether the file there at the end is still the reader's book
};
void PrintTo(const Story& story, std::ostream* out) { *out << story.name; }

// The changed book's position refused, and its next revisions downloaded through the shelf.
class NewRevisionTest : public RemoteSyncTest {
protected:
    void TearDown() override {
        fnd::setWriteFailureForTesting(nullptr);  // the hook reads this fixture
        RemoteSyncTest::TearDown();
        korvane::SaveFailures::resetForTesting();  // the retries left wait for this test's home
    }
    void settleWrites() {
        EXPECT_TRUE(shelftest::runMainUntil([] { return korvane::FileProperty::pendingWrites() == 0; }));
        host->runUntilIdle();
    }
    void retryRounds(int rounds) {
        for (int round = 0; round < rounds; ++round) {
            host->advance(korvane::SaveFailures::kRetryDelay + 1);
            settleWrites();
        }
    }
    void showCloudFolder() {
        open();
        settle();
        shelf->setCurrentDir(docs("Cloud"));
        ASSERT_TRUE(shelftest::runMainUntil([&] { return shelf->sortedContents().size() == 3; }));
        settle();
    }
    // The changed book's next revision downloaded through the shelf's Sync: the first is the one
    // listed already (its reply held until released), each later one is listed anew.
    void downloadNextRevision() {
        if (revision > 5) {
            const std::string r = std::to_string(revision);
            const std::string listing = R"({"path": "/", "is_dir": true, "hash": "h)" + r + R"(", "contents": [
                {"path": "/Changed.pdf", "bytes": 900, "revision": )" + r + R"(},
                {"path": "/Online.pdf", "bytes": 900, "revision": 7}]})";
            for (const char* root : {"/0/metadata/cloud", "/0/metadata/cloud/"}) api.on(root, jsonReply(listing));
            api.on("/0/metadata/cloud/Changed.pdf",
                   jsonReply(R"({"path": "/Changed.pdf", "bytes": 900, "revision": )" + r + "}"));
            kvtest::HttpReply file;
            file.body = served + "%revision " + r + "\n";
            file.contentType = "application/pdf";
            content.on("/0/files/cloud/Changed.pdf", file);
            shelf->setCurrentDir(docs(""));
            settle();
            ASSERT_NO_FATAL_FAILURE(showCloudFolder());
        }
        tapCover("Changed.pdf");
        ASSERT_TRUE(alert());
        ASSERT_EQ(alert()->buttonTitles().front(), "Sync (Download)");
        const std::size_t asked = content.requestsFor("/0/files/cloud/Changed.pdf").size();
        alert()->pressButton(0);
        ASSERT_TRUE(shelftest::runMainUntil([&] { return content.requestsFor("/0/files/cloud/Changed.pdf").size() > asked; }));
        content.releaseStalls();
        ASSERT_TRUE(shelftest::runMainUntil(
            [&] { return !korvane::DownloadManager::defaultManager()->downloadingFileExistsAt(book()); }));
        ++revision;
        settleWrites();
    }
    std::string book() const { return docs("Cloud/Changed.pdf"); }

    std::atomic<bool> refusing{false};
    int revision = 5;  // of the next download
};

class RefusedPositionTest : public NewRevisionTest, public ::testing::WithParamInterface<Story> {};

// The new revision the app downloads over the book is that book, one after another: the position
// waiting for it reaches the disk with the last revision's number once the disk has room, also
// after more rounds refused. A file put at its name from outside (an upload written beside it and
// renamed over it, as the FTP server puts one, or the book deleted and another written there) is
// another book and gets nothing of the old one, nor does a revision the app downloads over that.
// What the app put there is followed only while the position waits.
TEST_P(RefusedPositionTest, AWaitingPositionFollowsOnlyTheAppsOwnNewRevisions) {
    const Story& story = GetParam();
    ASSERT_NO_FATAL_FAILURE(showCloudFolder());
    const std::string library = (home / "Library").string();
    fnd::setWriteFailureForTesting([this, library](const std::string& path) {
        return refusing && path.rfind(library, 0) == 0 ? ENOSPC : 0;
    });
    refusing = true;
    {
        // The reader's record, the book closed with its position refused: only the retry holds it.
        auto reader = std::make_shared<korvane::FileProperty>(book());
        ASSERT_TRUE(reader->bindToDocumentFile());
        reader->setLastPage(1);
        reader->setPageDirection(1);
        reader->saveInBackground();
        settleWrites();
    }
    ASSERT_NE(kvtest::recordFieldOnDisk(book(), "lastPage"), 1) << "the refused position is on disk already";

    for (const Step step : story.steps) {
        switch (step) {
        case Step::TheAppDownloadsANewRevision: ASSERT_NO_FATAL_FAILURE(downloadNextRevision()); break;
        case Step::AnUploadIsRenamedOverIt:
            kvtest::writeFile(docs("Cloud/.upload"), served + "%uploaded\n");
            fs::rename(docs("Cloud/.upload"), book());
            break;
        case Step::ItIsDeletedAndAnotherPutThere:
            ASSERT_TRUE(korvane::FileUtil::removeFileAndDirectoryWithCache(book(), nullptr));
            kvtest::writeFile(book(), served + "%another\n");
            break;
        case Step::MoreRefusedRounds: retryRounds(3); break;
        }
        settleWrites();
    }
    // The book opened now starts from the position waiting for it, or is another book.
    EXPECT_EQ(korvane::FileProperty(book()).lastPage() == 1, story.carried);

    refusing = false;
    retryRounds(2);
    auto onDisk = [&](const char* field) { return kvtest::recordFieldOnDisk(book(), field); };
    if (story.carried) {
        EXPECT_EQ(onDisk("lastPage"), 1) << "the position waiting for the book was dropped with its old revision";
        EXPECT_EQ(onDisk("pageDirection"), 1);
        EXPECT_EQ(onDisk("revision"), revision - 1);
    } else {
        EXPECT_NE(onDisk("lastPage"), 1) << "another book took the old one's position";
        EXPECT_NE(onDisk("pageDirection"), 1);
        EXPECT_NE(korvane::FileProperty(book()).lastPage(), 1) << "another book opens at the old one's position";
    }
    EXPECT_EQ(korvane::SaveFailures::followedForTesting(), 0u) << "nothing waits, yet the app's files are followed";
}

using enum Step;
INSTANTIATE_TEST_SUITE_P(
    Stories, RefusedPositionTest,
    ::testing::Values(Story{"ByTheAppsDownload", {TheAppDownloadsANewRevision}, true},
                      Story{"ByAnUploadRenamedOverIt", {AnUploadIsRenamedOverIt}, false},
                      Story{"DeletedAndAnotherPutThere", {ItIsDeletedAndAnotherPutThere}, false},
                      Story{"ByTwoNewRevisionsInARow", {TheAppDownloadsANewRevision, TheAppDownloadsANewRevision}, true},
                      Story{"RefusedAgainAfterANewRevision", {TheAppDownloadsANewRevision, MoreRefusedRounds}, true},
                      Story{"ByAnUploadOverTheAppsNewRevisionThenItsNext",
                            {TheAppDownloadsANewRevision, AnUploadIsRenamedOverIt, TheAppDownloadsANewRevision}, false}),
    [](const ::testing::TestParamInfo<Story>& info) { return std::string(info.param.name); });

// New revisions the app downloads while nothing of their book waits to be saved leave nothing
// behind: what the app put where is kept only for a save that waits.
TEST_F(NewRevisionTest, ThoseDownloadedWhileNothingWaitsAreNotFollowed) {
    ASSERT_NO_FATAL_FAILURE(showCloudFolder());
    for (int download = 0; download < 3; ++download) {
        SCOPED_TRACE(download);
        ASSERT_NO_FATAL_FAILURE(downloadNextRevision());
        EXPECT_EQ(korvane::SaveFailures::followedForTesting(), 0u);
    }
}

}  // namespace
