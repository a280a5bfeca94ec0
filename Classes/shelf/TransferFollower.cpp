/*
 * Keeps one download and one upload alive for a cell and relays their delegate reports to a
 * receiver on the main thread. A single Observer sits in each followed transfer's delegate list.
 * Each report captures the transfer and a weak receiver and runs on the main thread: at once when
 * already there, posted otherwise. follow swaps transfers, and clear and the destructor take the
 * observer out of both lists. The Observer holds one receiver for both transfers, so the receiver
 * from the last follow call gets every report.
 */
#include "shelf/TransferFollower.h"

#include <functional>

#include "fnd/RunLoop.h"
#include "online/DownloadContent.h"
#include "online/DownloadContentDelegate.h"
#include "online/UploadContent.h"
#include "online/UploadContentDelegate.h"

namespace korvane {

namespace {

void onMainThread(std::function<void()> call) {
    // On the main thread the call runs at once, inside the transfer's report; from other threads
    // it is posted and runs later.
    if (fnd::RunLoop::isMainThread())
        call();
    else
        fnd::RunLoop::main().post(std::move(call));
}

}  // namespace

// The follower's ear in the transfers' observer lists.
class TransferFollower::Observer : public DownloadContentDelegate, public UploadContentDelegate {
public:
    using Receiver = TransferFollower::Receiver;

    void setReceiver(std::weak_ptr<Receiver> receiver) { receiver_ = std::move(receiver); }

    void downloadContentProgress(DownloadContent& content) override {
        forward(content, [](Receiver& r, DownloadContent& d) { r.downloadContentProgress(d); });
    }
    void downloadContentDidDownload(DownloadContent& content) override {
        forward(content, [](Receiver& r, DownloadContent& d) { r.downloadContentDidDownload(d); });
    }
    void downloadContentDidCancel(DownloadContent& content) override {
        forward(content, [](Receiver& r, DownloadContent& d) { r.downloadContentDidCancel(d); });
    }
    void downloadContentError(DownloadContent& content, const fnd::Error& error) override {
        // The error is copied into the closure, so a posted call does not rely on the caller's
        // error object still existing.
        forward(content, [error](Receiver& r, DownloadContent& d) { r.downloadContentError(d, error); });
    }
    void uploadContentProgress(UploadContent& content) override {
        forward(content, [](Receiver& r, UploadContent& u) { r.uploadContentProgress(u); });
    }
    void uploadContentDidUpload(UploadContent& content) override {
        forward(content, [](Receiver& r, UploadContent& u) { r.uploadContentDidUpload(u); });
    }
    void uploadContentDidCancel(UploadContent& content) override {
        forward(content, [](Receiver& r, UploadContent& u) { r.uploadContentDidCancel(u); });
    }
    void uploadContentError(UploadContent& content) override {
        forward(content, [](Receiver& r, UploadContent& u) { r.uploadContentError(u); });
    }

private:
    template <typename Transfer, typename Call>
    void forward(Transfer& content, Call call) {
        // Holding the transfer by shared_ptr keeps it alive until the posted call runs;
        // shared_from_this needs the transfer to be owned by a shared_ptr already.
        std::shared_ptr<Transfer> transfer = content.shared_from_this();
        // The receiver is captured weakly, so a report that arrives after the receiver is gone is
        // dropped.
        std::weak_ptr<Receiver> weak = receiver_;
        onMainThread([weak, transfer, call] {
            if (auto receiver = weak.lock()) call(*receiver, *transfer);
        });
    }
    std::weak_ptr<Receiver> receiver_;
};

TransferFollower::TransferFollower() : observer_(std::make_shared<Observer>()) {}

TransferFollower::~TransferFollower() { clear(); }

void TransferFollower::follow(const std::shared_ptr<DownloadContent>& download, std::weak_ptr<Receiver> receiver) {
    // Following the same transfer again returns early and leaves the receiver unchanged.
    if (download == download_) return;
    if (download_) download_->removeDelegate(observer_.get());
    download_ = download;
    // Also replaces the receiver for the upload's reports, since both go through the one observer.
    observer_->setReceiver(std::move(receiver));
    if (download_) download_->addDelegate(observer_);
}

void TransferFollower::follow(const std::shared_ptr<UploadContent>& upload, std::weak_ptr<Receiver> receiver) {
    if (upload == upload_) return;
    if (upload_) upload_->removeDelegate(observer_.get());
    upload_ = upload;
    observer_->setReceiver(std::move(receiver));
    if (upload_) upload_->addDelegate(observer_);
}

void TransferFollower::clear() {
    if (download_) download_->removeDelegate(observer_.get());
    if (upload_) upload_->removeDelegate(observer_.get());
    download_.reset();
    upload_.reset();
}

}  // namespace korvane
