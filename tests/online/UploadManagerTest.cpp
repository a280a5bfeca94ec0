// Cloud uploads through a scripted Cloud client: the upload and the record request, progress
// and speed, cancel before and during the transfer, failures with their alert, the notification,
// and the removal from the manager one turn after the final report.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/CoreTestSupport.h"
#include "core/ErrorMessages.h"
#include "fnd/Clock.h"
#include "fnd/NotificationCenter.h"
#include "online/RemoteContentInfo.h"
#include "online/TransferTestSupport.h"
#include "online/UploadContentCloud.h"
#include "online/UploadManager.h"
#include "ui/AlertView.h"

using namespace korvane;
using namespace transfertest;
using Events = std::vector<std::string>;

namespace {

// Each test starts with a fresh manager, a 1000-byte local file at Cloud/b.pdf and a recorder that
// logs the reports it hears; the FakeCloud member scripts the Cloud clients, and the tests play
// their delegate callbacks by hand.
class UploadTest : public kvtest::HomeTest {
protected:
    void SetUp() override {
        HomeTest::SetUp();
        // Upload work is put off to later turns of the main run loop, and the tests turn that loop
        // themselves with runUntilIdle, so this thread is marked as the main one before anything
        // is queued.
        fnd::RunLoop::markMainThread();
        manager = UploadManager::make();
        // The 1000 bytes fix the numbers below: expectedSize is 1000, so a progress of 0.25 means
        // 250 bytes.
        kvtest::writeFile(docs("Cloud/b.pdf"), std::string(1000, 'x'));
        recorder = std::make_shared<UploadRecorder>();
        // Records whether the manager still returns this very content while its final report is
        // delivered; the removal is expected only on the next turn.
        recorder->onFinal = [this](UploadContent& c) {
            foundDuringReport = manager->getUploadContentByPath(c.path()).get() == &c;
        };
    }
    void TearDown() override {
        // Cancels any upload a test left running and drains the loop so its put-off removal runs
        // here, then drops the manual clock so later tests read the shared clock again.
        manager->cancelAllUploadingContents();
        fnd::RunLoop::main().runUntilIdle();
        ui::AlertView::dismissAll();
        fnd::setSharedClock(nullptr);
    }

    std::shared_ptr<UploadContent> upload(int type = RemoteContentInfo::kRemoteTypeCloud) {
        // Only the record's type differs between calls; its remote path /Books/b.pdf is split into
        // the name b.pdf and the folder /Books in the uploadFile call.
        RemoteContentInfo record(type, "/Books/b.pdf", "PDF", 0, std::nullopt, false, 0, 0, 0, std::nullopt);
        return manager->addUploadContentWithRemoteContentInfo(record, docs("Cloud/b.pdf"), recorder);
    }

    FakeCloud cloud;
    std::shared_ptr<UploadManager> manager;
    std::shared_ptr<UploadRecorder> recorder;
    bool foundDuringReport = false;
};

TEST_F(UploadTest, FileThenRecordThenFinished) {
    // The manual clock starts at 100 and moves only with advance, so the speed below is exact.
    auto clock = std::make_shared<fnd::ManualClock>(100);
    fnd::setSharedClock(clock);
    std::vector<std::vector<std::string>> notified;
    const auto token = fnd::NotificationCenter::defaultCenter().addObserver(
        UploadContent::kNotificationUpdatedRemoteContents, nullptr, [&](const fnd::Notification& n) {
            std::vector<std::string> paths;
            for (const auto& v : *n.userInfo.at("pathArray").array()) paths.push_back(*v.string());
            notified.push_back(paths);
        });

    auto content = upload();
    auto cloudUpload = std::dynamic_pointer_cast<UploadContentCloud>(content);
    ASSERT_TRUE(cloudUpload);
    EXPECT_EQ(content->stat(), UploadContent::kStateRunning);
    EXPECT_EQ(content->expectedSize(), 1000);
    ASSERT_EQ(cloud.clients.size(), 2u) << "the upload's client and the record's";
    EXPECT_TRUE(cloud.calls.empty()) << "the upload begins on the next turn";
    fnd::RunLoop::main().runUntilIdle();
    EXPECT_EQ(cloud.calls, (Events{"uploadFile b.pdf to /Books from " + docs("Cloud/b.pdf")}));

    auto* sender = cloud.clients[0];
    // At the first report no time has passed, so the speed is 0.
    sender->delegate->cloudClientUploadProgress(0.25f);
    EXPECT_EQ(content->recievedSize(), 250);
    EXPECT_EQ(content->uploadSpeed(), 0.0f);
    clock->advance(4);
    sender->delegate->cloudClientUploadProgress(0.5f);
    // The clock moved 4 seconds and 500 of the 1000 bytes are in: 500 / 4 = 125 bytes per second,
    // the whole received size over the elapsed time.
    EXPECT_FLOAT_EQ(content->uploadSpeed(), 500.0f / 4);

    // The file is up, but the upload stays running until the second client has loaded the record,
    // whose revision 42 the test then reads back.
    sender->delegate->cloudClientUploadedFile("/Books/b.pdf", docs("Cloud/b.pdf"));
    EXPECT_EQ(cloud.calls.back(), "loadMetadata /Books/b.pdf");
    EXPECT_EQ(content->stat(), UploadContent::kStateRunning) << "running until the record is in";
    CloudMetadata record(fnd::Dictionary{{"path", fnd::Value("/Books/b.pdf")}, {"revision", fnd::Value(42)}});
    cloud.clients[1]->delegate->cloudClientLoadedMetadata(record);

    EXPECT_EQ(recorder->events, (Events{"progress", "progress", "finish"}));
    EXPECT_TRUE(foundDuringReport);
    EXPECT_EQ(content->stat(), UploadContent::kStateFinished);
    ASSERT_TRUE(cloudUpload->metadata());
    EXPECT_EQ(cloudUpload->metadata()->revision(), 42);
    EXPECT_EQ(notified, (std::vector<std::vector<std::string>>{{docs("Cloud/b.pdf")}}));
    fnd::RunLoop::main().runUntilIdle();
    // Lookups ignore case, as the next test shows, so this miss means the content was removed on
    // the turn after its final report.
    EXPECT_FALSE(manager->getUploadContentByPath(docs("CLOUD/B.PDF")));
    fnd::NotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(UploadTest, CancelBeforeTheFirstTurnSendsNothing) {
    auto content = upload();
    EXPECT_TRUE(manager->uploadingFileExistsAt(docs("cloud/B.pdf")));
    content->cancel();
    fnd::RunLoop::main().runUntilIdle();
    // Cancelled before the first turn: each of the two clients gets a cancel, and no uploadFile is
    // ever sent.
    EXPECT_EQ(cloud.calls, (Events{"cancel", "cancel"})) << "both clients are stopped, nothing was sent";
    EXPECT_EQ(recorder->events, (Events{"cancel"}));
    EXPECT_TRUE(foundDuringReport);
    EXPECT_TRUE(manager->contents().empty());
    // A second cancel on a content that is already in a final state reports nothing more.
    content->cancel();
    EXPECT_EQ(recorder->events.size(), 1u) << "a final state ignores cancel";
}

TEST_F(UploadTest, FailuresAlertAndEndTheUpload) {
    // One error serves both cases; the alert's message is built from the file name plus its
    // localized text.
    const fnd::Error refused(CloudErrorDomain, 507, fnd::Dictionary{{"error", fnd::Value("Over quota")}});
    struct Case {
        const char* name;
        bool uploaded;  // the failure comes from the record request
    };
    for (const Case& c : {Case{"upload fails", false}, Case{"record request fails", true}}) {
        SCOPED_TRACE(c.name);
        recorder->events.clear();
        ui::AlertView::dismissAll();
        auto content = upload();
        fnd::RunLoop::main().runUntilIdle();
        // Clients pile up across the loop, so the newest upload takes the last two: n - 2 sends
        // the file and n - 1 loads the record.
        const std::size_t n = cloud.clients.size();
        if (c.uploaded) {
            cloud.clients[n - 2]->delegate->cloudClientUploadedFile("/Books/b.pdf", docs("Cloud/b.pdf"));
            cloud.clients[n - 1]->delegate->cloudClientLoadMetadataFailed(refused);
        } else {
            cloud.clients[n - 2]->delegate->cloudClientUploadFileFailed(refused);
        }
        EXPECT_EQ(recorder->events, (Events{"error"}));
        EXPECT_EQ(content->stat(), UploadContent::kStateFailed);
        auto alert = ui::AlertView::frontAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->title(), "Error");
        EXPECT_EQ(alert->message(), "Failed to upload file: b.pdf\n" + localizedMessage(refused));
    }
}

TEST_F(UploadTest, OnlyCloudRecordsAndStopConfirmation) {
    // Type 1 is not a Cloud record: nothing is made, and the manager stays empty.
    EXPECT_FALSE(upload(1));
    EXPECT_TRUE(manager->contents().empty());

    auto content = upload();
    fnd::RunLoop::main().runUntilIdle();
    content->showConfirmationToStopUploading();
    auto alert = ui::AlertView::frontAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Stop uploading");
    EXPECT_EQ(alert->message(), "Are you sure you want to stop uploading the file?");
    EXPECT_EQ(alert->buttonTitles(), (std::vector<std::string>{"Stop", "Cancel"}));
    // Button 0 is "Stop", which cancels the upload and reports it just as a direct cancel does.
    alert->pressButton(0);
    EXPECT_EQ(content->stat(), UploadContent::kStateCancelled);
    EXPECT_EQ(recorder->events, (Events{"cancel"}));
}

TEST_F(UploadTest, WithoutACloudClientTheUploadFails) {
    // With a maker that gives no client, the upload fails on its first turn and reports an error.
    CloudTransferClient::setMaker([](CloudTransferClientDelegate*) { return nullptr; });
    auto content = upload();
    fnd::RunLoop::main().runUntilIdle();
    EXPECT_EQ(content->stat(), UploadContent::kStateFailed);
    EXPECT_EQ(recorder->events, (Events{"error"}));
}

}  // namespace
