// Cloud downloads and uploads through the real REST client, against local TLS fakes of the
// service's two hosts (a private authority stands in for the real one).
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "core/ContentInfo.h"
#include "core/CoreTestSupport.h"
#include "core/FileProperty.h"
#include "core/ErrorMessages.h"
#include "online/Cloud/CloudRestClient.h"
#include "online/Cloud/CloudSession.h"
#include "online/DownloadManager.h"
#include "online/OnlineTransferStarter.h"
#include "online/RemoteContentInfo.h"
#include "online/TransferTestSupport.h"
#include "online/UploadContentCloud.h"
#include "online/UploadManager.h"
#include "support/HttpTestServer.h"
#include "ui/AlertView.h"

using namespace korvane;
using namespace transfertest;
namespace fs = std::filesystem;
using Events = std::vector<std::string>;

namespace {

using kvtest::jsonReply;

// Builds a cloud RemoteContentInfo for a remote path with type 'PDF'; the remaining constructor
// arguments are the same in every use.
RemoteContentInfo record(const std::string& path) {
    return RemoteContentInfo(RemoteContentInfo::kRemoteTypeCloud, path, "PDF", 0, std::nullopt, false, 0, 0, 1,
                             std::nullopt);
}

class CloudTransferTest : public kvtest::HomeTest {
protected:
    // Two TLS servers stand for the service's API and content hosts. Their certificates are joined
    // into one peers.pem, which becomes the endpoints' trust file so the client accepts both
    // hosts. The shared session is given an access token so it is linked. The previous session and
    // endpoints are saved for TearDown.
    void SetUp() override {
        HomeTest::SetUp();
        fnd::RunLoop::markMainThread();
        ASSERT_TRUE(api.isRunning() && content.isRunning());
        savedEndpoints = CloudRestClient::serviceEndpoints();
        savedSession = CloudSession::sharedSession();
        kvtest::writeFile(authorities.path() / "peers.pem",
                          kvtest::readFile(api.certificatePath()) + kvtest::readFile(content.certificatePath()));
        CloudRestClient::setServiceEndpoints({"127.0.0.1:" + std::to_string(api.port()),
                                              "127.0.0.1:" + std::to_string(content.port()),
                                              (authorities.path() / "peers.pem").string()});
        auto session = CloudSession::initWithConsumerKey("ck", "cs");
        session->updateAccessToken("at", "as");
        CloudSession::setSharedSession(session);
        downloads = DownloadManager::make();
        uploads = UploadManager::make();
    }
    // The starter is removed first. Then every transfer in both the test's managers and the
    // default managers is cancelled, and the main loop runs until idle, so no pending callback
    // fires after the session and endpoints are put back.
    void TearDown() override {
        ContentInfo::setTransferStarter(nullptr);
        downloads->cancelAllDownloadingContents();
        uploads->cancelAllUploadingContents();
        DownloadManager::defaultManager()->cancelAllDownloadingContents();
        UploadManager::defaultManager()->cancelAllUploadingContents();
        fnd::RunLoop::main().runUntilIdle();
        CloudSession::setSharedSession(savedSession);
        CloudRestClient::setServiceEndpoints(savedEndpoints);
        ui::AlertView::dismissAll();
    }

    kvtest::TempDir authorities;
    kvtest::HttpTestServer api{kvtest::HttpTestServer::Kind::TLS};
    kvtest::HttpTestServer content{kvtest::HttpTestServer::Kind::TLS};
    CloudServiceEndpoints savedEndpoints;
    std::shared_ptr<CloudSession> savedSession;
    std::shared_ptr<DownloadManager> downloads;
    std::shared_ptr<UploadManager> uploads;
};

TEST_F(CloudTransferTest, DownloadTakesTheRecordThenTheFile) {
    // 300000 bytes cycling through 23 letters, so a truncated or misplaced chunk changes the file
    // and fails the comparison.
    std::string bytes(300000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 23);
    // The record comes from the API host with the size 300000; the bytes come from the content
    // host.
    api.on("/0/metadata/cloud/Books/a.pdf", jsonReply(R"({"path": "/Books/a.pdf", "bytes": 300000, "revision": 7})"));
    kvtest::HttpReply file;
    file.body = bytes;
    file.contentType = "application/pdf";
    content.on("/0/files/cloud/Books/a.pdf", file);
    const std::string dest = docs("Cloud/a.pdf");
    // An old copy already sits at the destination; the checks below show it replaced by the new
    // bytes, with no '.part' file left beside it.
    kvtest::writeFile(dest, "the old copy");

    auto rec = std::make_shared<DownloadRecorder>();
    auto dc = downloads->addDownloadContentWithRemoteContentInfo(record("/Books/a.pdf"), dest, rec, true);
    ASSERT_TRUE(dc);
    ASSERT_TRUE(runMainUntil([&] { return rec->ended(); }));
    // The recorder's log must read start, progress, finish, in that order.
    EXPECT_EQ(rec->log(), (Events{"start", "progress", "finish"}));
    EXPECT_EQ(dc->expectedSize(), 300000);
    EXPECT_EQ(dc->recievedSize(), 300000);
    EXPECT_TRUE(kvtest::readFile(dest) == bytes);
    EXPECT_FALSE(fs::exists(dest + ".part"));
    // Each host is asked exactly once.
    EXPECT_EQ(api.requestsFor("/0/metadata/cloud/Books/a.pdf").size(), 1u);
    EXPECT_EQ(content.requestsFor("/0/files/cloud/Books/a.pdf").size(), 1u);
}

TEST_F(CloudTransferTest, AMissingFileFailsWithAnAlertAndKeepsTheOldCopy) {
    api.on("/0/metadata/cloud/Books/gone.pdf", jsonReply(R"({"error": "Path '/Books/gone.pdf' not found"})", 404));
    const std::string dest = docs("Cloud/gone.pdf");
    kvtest::writeFile(dest, "the old copy");
    auto rec = std::make_shared<DownloadRecorder>();
    downloads->addDownloadContentWithRemoteContentInfo(record("/Books/gone.pdf"), dest, rec, true);
    ASSERT_TRUE(runMainUntil([&] { return rec->ended(); }));
    ASSERT_TRUE(rec->error);
    // The error carries CloudErrorDomain, with the HTTP status 404 as its code.
    EXPECT_EQ(rec->error->domain, CloudErrorDomain);
    EXPECT_EQ(rec->error->code, 404);
    auto alert = ui::AlertView::frontAlert();
    ASSERT_TRUE(alert);
    // The alert text is 'Failed to download file: ', the file name, a newline, then the error's
    // localized message.
    EXPECT_EQ(alert->message(), "Failed to download file: gone.pdf\n" + localizedMessage(*rec->error));
    // A failed download leaves the old copy untouched and no '.part' file.
    EXPECT_EQ(kvtest::readFile(dest), "the old copy");
    EXPECT_FALSE(fs::exists(dest + ".part"));
}

TEST_F(CloudTransferTest, UploadSendsTheFileThenAsksForItsRecord) {
    kvtest::writeFile(docs("Cloud/b.pdf"), std::string(5000, 'b'));
    // The upload posts to the folder path on the content host and gets revision 3 back; the record
    // asked for afterwards on the API host says 9.
    content.on("/0/files/cloud/Books", jsonReply(R"({"path": "/Books/b.pdf", "bytes": 5000, "revision": 3})"));
    api.on("/0/metadata/cloud/Books/b.pdf", jsonReply(R"({"path": "/Books/b.pdf", "bytes": 5000, "revision": 9})"));
    auto rec = std::make_shared<UploadRecorder>();
    auto upload = uploads->addUploadContentWithRemoteContentInfo(record("/Books/b.pdf"), docs("Cloud/b.pdf"), rec);
    ASSERT_TRUE(upload);
    // Waits for the first event that is not progress, which must be finish.
    ASSERT_TRUE(runMainUntil([&] { return !rec->events.empty() && rec->events.back() != "progress"; }));
    EXPECT_EQ(rec->events.back(), "finish");
    auto cloudUpload = std::dynamic_pointer_cast<UploadContentCloud>(upload);
    ASSERT_TRUE(cloudUpload && cloudUpload->metadata());
    EXPECT_EQ(cloudUpload->metadata()->revision(), 9) << "the record asked for after the upload";
    const auto sent = content.requestsFor("/0/files/cloud/Books");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    // The file goes as multipart form data; the length exceeds 5000 because boundaries and part
    // headers wrap the 5000 file bytes.
    EXPECT_EQ(sent[0].header("Content-Type").rfind("multipart/form-data", 0), 0u);
    EXPECT_GT(std::stoll(sent[0].header("Content-Length")), 5000) << "the whole file went";
}

TEST_F(CloudTransferTest, EntriesHearTheEndOfTheirTransfersThroughTheInstalledStarter) {
    // install makes an OnlineTransferStarter the one ContentInfo reports, and the entries'
    // startDownloading and startUploading register listeners on it.
    OnlineTransferStarter::install();
    auto starter = std::dynamic_pointer_cast<OnlineTransferStarter>(ContentInfo::transferStarter());
    ASSERT_TRUE(starter);
    api.on("/0/metadata/cloud/Books/a.pdf", jsonReply(R"({"path": "/Books/a.pdf", "bytes": 5, "revision": 7})"));
    kvtest::HttpReply file;
    file.body = "%PDF-";
    content.on("/0/files/cloud/Books/a.pdf", file);
    content.on("/0/files/cloud/Books", jsonReply(R"({"path": "/Books/b.pdf", "bytes": 3, "revision": 3})"));
    api.on("/0/metadata/cloud/Books/b.pdf", jsonReply(R"({"path": "/Books/b.pdf", "bytes": 3, "revision": 9})"));
    fs::create_directories(docs("Cloud"));

    // A download: the entry takes the online revision as its own and is up to date.
    auto a = ContentInfo::initWithPath(docs("Cloud/a.pdf"), std::make_shared<RemoteContentInfo>(record("/Books/a.pdf")));
    // Revision 7 matches the record the API host returns, and it ends up in the file's
    // FileProperty once the download finishes.
    a->remoteContentInfo()->setRevision(7);
    auto download = a->startDownloading();
    ASSERT_TRUE(download);
    // The entry listens on the starter while its transfer runs; the count drops back to zero when
    // the transfer ends.
    EXPECT_EQ(starter->listenerCount(), 1u);
    ASSERT_TRUE(runMainUntil([&] { return download->stat() >= DownloadContent::kStateFinished; }));
    EXPECT_EQ(download->stat(), DownloadContent::kStateFinished);
    EXPECT_EQ(kvtest::readFile(docs("Cloud/a.pdf")), "%PDF-");
    EXPECT_EQ(FileProperty(docs("Cloud/a.pdf")).revision(), 7);
    EXPECT_EQ(a->syncStat(), ContentInfo::kSyncStatUpToDate);
    EXPECT_EQ(starter->listenerCount(), 0u) << "the listener went with the transfer";

    // An upload: the entry takes the record the server gave for the uploaded file.
    kvtest::writeFile(docs("Cloud/b.pdf"), "bbb");
    auto b = ContentInfo::initWithPath(
        docs("Cloud/b.pdf"),
        std::make_shared<RemoteContentInfo>(RemoteContentInfo::kRemoteTypeCloud, "/Books/b.pdf", "NotFound", 0,
                                            std::nullopt, false, 0, 0, 0, std::nullopt));
    auto upload = b->startUploading();
    ASSERT_TRUE(upload);
    ASSERT_TRUE(runMainUntil([&] { return upload->stat() >= UploadContent::kStateFinished; }));
    EXPECT_EQ(upload->stat(), UploadContent::kStateFinished);
    // The entry keeps revision 9 from the record fetched after the upload, not 3 from the upload
    // reply, and writes it to the FileProperty.
    EXPECT_EQ(b->remoteContentInfo()->revision(), 9);
    EXPECT_EQ(FileProperty(docs("Cloud/b.pdf")).revision(), 9);
    EXPECT_EQ(b->syncStat(), ContentInfo::kSyncStatUpToDate);

    // An entry that goes away first stops listening at once; its transfer still ends well.
    auto c = ContentInfo::initWithPath(docs("Cloud/c.pdf"), std::make_shared<RemoteContentInfo>(record("/Books/a.pdf")));
    auto orphan = c->startDownloading();
    ASSERT_TRUE(orphan);
    // Dropping c removes its listener at once, while orphan keeps the transfer going.
    c.reset();
    EXPECT_EQ(starter->listenerCount(), 0u);
    ASSERT_TRUE(runMainUntil([&] { return orphan->stat() >= DownloadContent::kStateFinished; }));
    EXPECT_EQ(kvtest::readFile(docs("Cloud/c.pdf")), "%PDF-");
    EXPECT_FALSE(FileProperty(docs("Cloud/c.pdf")).revision() == 7) << "nobody took the revision";
}

}  // namespace
