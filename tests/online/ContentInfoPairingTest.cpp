// A library entry paired with its online item: sync states and what the end of a transfer does.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/ContentInfo.h"
#include "core/CoreTestSupport.h"
#include "core/FileProperty.h"
#include "fnd/Value.h"
#include "online/Cloud/CloudMetadata.h"
#include "online/RemoteContentInfo.h"

namespace {

using korvane::ContentInfo;
using korvane::DownloadContent;
using korvane::RemoteContentInfo;
using korvane::UploadContent;

// Builds a Cloud-kind online item at the given path with the given type and revision; every other
// constructor argument is the same for all tests, so each case differs only in what it passes
// here.
std::shared_ptr<RemoteContentInfo> remote(const std::string& path, const std::string& type, std::int64_t revision) {
    return std::make_shared<RemoteContentInfo>(RemoteContentInfo::kRemoteTypeCloud, path, type, 1, std::nullopt, false,
                                               0, 0, revision, std::nullopt);
}

// Records what entries ask of the transfer subsystem; hands out no real transfers.
struct FakeStarter : korvane::ContentTransferStarter {
    // Holds one string per request, in the order they arrive. Each string spells out which path is
    // the source and which is the destination, so the test can check the direction of each
    // transfer.
    std::vector<std::string> calls;
    // Holds the entry passed to the last downloadRemote or uploadRemote call. It is weak so the
    // fake does not keep the entry alive; the test checks lock() against the entry it started.
    std::weak_ptr<ContentInfo> observer;
    std::shared_ptr<DownloadContent> downloadURL(const std::string& url, const std::string& path) override {
        calls.push_back("url " + url + " " + path);
        // Returning null means no transfer object exists, so the start calls in the tests hand
        // back null even when the fake is installed.
        return nullptr;
    }
    std::shared_ptr<DownloadContent> downloadRemote(const std::shared_ptr<ContentInfo>& entry,
                                                    const std::shared_ptr<RemoteContentInfo>& r,
                                                    const std::string& path) override {
        observer = entry;
        calls.push_back("download " + r->path() + " " + path);
        return nullptr;
    }
    std::shared_ptr<UploadContent> uploadRemote(const std::shared_ptr<ContentInfo>& entry,
                                                const std::shared_ptr<RemoteContentInfo>& r,
                                                const std::string& path) override {
        observer = entry;
        calls.push_back("upload " + path + " " + r->path());
        return nullptr;
    }
    // Records "stop", but the exact-sequence check in the transfer test shows that neither start
    // call reaches this method.
    void stopObserving(const ContentInfo&, const std::shared_ptr<DownloadContent>&,
                       const std::shared_ptr<UploadContent>&) override {
        calls.push_back("stop");
    }
};

class ContentInfoPairingTest : public kvtest::HomeTest {
protected:
    // The starter is set through a static call, so it would outlive this test. Clearing it keeps
    // the fake from reaching later tests.
    void TearDown() override { ContentInfo::setTransferStarter(nullptr); }
    // syncStat depends on whether a local file exists, so this writes a one-byte file under the
    // Cloud folder and returns its path.
    std::string book() {
        std::string path = docs("Cloud/a.cbz");
        std::filesystem::create_directories(docs("Cloud"));
        kvtest::writeFile(path, "x");
        return path;
    }
};

TEST_F(ContentInfoPairingTest, SyncStatesFollowTheOnlineItemAndTheSavedRevision) {
    const std::string path = book();
    // Both exist: the item is marked synced; no saved revision yet.
    auto entry = ContentInfo::initWithPath(path, remote("/a.cbz", "CBZ", 7));
    EXPECT_TRUE(entry->remoteContentInfo()->synced());
    // The online item has revision 7, but the file has no saved revision yet, so the two do not
    // match and the state is Modified.
    EXPECT_EQ(entry->syncStat(), ContentInfo::kSyncStatModified);
    // Finishing a download saves the online revision (7) into the file's properties. The saved and
    // online revisions then match, which gives UpToDate.
    entry->remoteDownloadFinished();
    EXPECT_EQ(korvane::FileProperty(path).revision(), 7);
    EXPECT_EQ(entry->syncStat(), ContentInfo::kSyncStatUpToDate);
    // The online revision becomes 8 while the file still holds 7, so the entry is Modified again.
    entry->remoteContentInfo()->setRevision(8);
    EXPECT_EQ(entry->syncStat(), ContentInfo::kSyncStatModified);
    // A cleared synced flag wins over the revision comparison and gives NotSynced.
    entry->remoteContentInfo()->setSynced(false);
    EXPECT_EQ(entry->syncStat(), ContentInfo::kSyncStatNotSynced);

    // Online only: not synced. Local only ("NotFound" online) and unpaired: 0.
    EXPECT_EQ(ContentInfo::initWithPath(docs("Cloud/b.pdf"), remote("/b.pdf", "PDF", 1))->syncStat(),
              ContentInfo::kSyncStatNotSynced);
    // With the local file present and the item typed "NotFound", the pair counts as local-only:
    // the state is None and, on the next line, synced stays false.
    EXPECT_EQ(ContentInfo::initWithPath(path, remote("/a.cbz", "NotFound", 0))->syncStat(), ContentInfo::kSyncStatNone);
    EXPECT_FALSE(ContentInfo::initWithPath(path, remote("/a.cbz", "NotFound", 0))->remoteContentInfo()->synced());
    EXPECT_EQ(ContentInfo::initWithPath(path)->syncStat(), ContentInfo::kSyncStatNone);
}

TEST_F(ContentInfoPairingTest, AFinishedUploadTakesTheServersRecord) {
    const std::string path = book();
    auto entry = ContentInfo::initWithPath(path, remote("/a.cbz", "NotFound", 0));
    korvane::CloudMetadata uploaded(fnd::Dictionary{{"path", "/a.cbz"}, {"bytes", 1}, {"revision", 11}});
    // The item starts as "NotFound" with revision 0. The server's record after the upload replaces
    // it.
    entry->remoteUploadFinished(&uploaded);
    // The record carries no type, yet the item ends up CBZ, which matches the file's .cbz
    // extension.
    EXPECT_EQ(entry->remoteContentInfo()->fileType(), "CBZ");
    EXPECT_EQ(entry->remoteContentInfo()->revision(), 11);
    // Revision 11 goes both to the online item and to the file's saved properties, so the two
    // agree and the state is UpToDate.
    EXPECT_EQ(korvane::FileProperty(path).revision(), 11);
    EXPECT_EQ(entry->syncStat(), ContentInfo::kSyncStatUpToDate);
}

TEST_F(ContentInfoPairingTest, TransfersGoThroughTheInstalledStarter) {
    const std::string path = book();
    auto entry = ContentInfo::initWithPath(path, remote("/a.cbz", "CBZ", 1));
    // Nothing installed: nothing starts.
    EXPECT_EQ(entry->startDownloading(), nullptr);
    auto starter = std::make_shared<FakeStarter>();
    ContentInfo::setTransferStarter(starter);
    entry->startDownloading();
    entry->startUploading();
    // The download string reads online path then local path, and the upload string the reverse,
    // which matches the direction of each transfer.
    EXPECT_EQ(starter->calls, (std::vector<std::string>{"download /a.cbz " + path, "upload " + path + " /a.cbz"}));
    EXPECT_EQ(starter->observer.lock(), entry);

    starter->calls.clear();
    // Once a URL is set, downloading goes through downloadURL instead of the online item, and the
    // call list holds just that one request.
    entry->setUrl(std::string("https://example.invalid/a.cbz"));
    entry->startDownloading();
    EXPECT_EQ(starter->calls, (std::vector<std::string>{"url https://example.invalid/a.cbz " + path}));
    // No online item: no upload.
    EXPECT_EQ(ContentInfo::initWithPath(path)->startUploading(), nullptr);
    // The count stays at 1, which shows the entry with no online item made no upload request.
    EXPECT_EQ(starter->calls.size(), 1u);
}

}  // namespace
