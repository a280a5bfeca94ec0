#pragma once
#include <memory>

#include "fnd/Error.h"

namespace korvane {

class DownloadContent;
class UploadContent;

// A cell's hold on the download and the upload of its entry: keeps them, and stays in their
// observer lists while it follows them. Downloads over HTTP report on their own thread, so every
// report is carried to the main thread and handed there to the receiver, or dropped once the
// receiver is gone. Main thread only.
class TransferFollower {
public:
    // What the followed transfers report, on the main thread.
    class Receiver {
    public:
        virtual ~Receiver() = default;
        virtual void downloadContentProgress(DownloadContent& content) = 0;
        virtual void downloadContentDidDownload(DownloadContent& content) = 0;
        virtual void downloadContentDidCancel(DownloadContent& content) = 0;
        virtual void downloadContentError(DownloadContent& content, const fnd::Error& error) = 0;
        virtual void uploadContentProgress(UploadContent& content) = 0;
        virtual void uploadContentDidUpload(UploadContent& content) = 0;
        virtual void uploadContentDidCancel(UploadContent& content) = 0;
        virtual void uploadContentError(UploadContent& content) = 0;
    };

    TransferFollower();
    // Leaves the observer lists.
    ~TransferFollower();
    TransferFollower(const TransferFollower&) = delete;
    TransferFollower& operator=(const TransferFollower&) = delete;

    const std::shared_ptr<DownloadContent>& download() const { return download_; }
    const std::shared_ptr<UploadContent>& upload() const { return upload_; }

    // Follows this download (null: none) in place of the one before; nothing changes when it is
    // the one already followed. The reports go to the receiver while it lives.
    void follow(const std::shared_ptr<DownloadContent>& download, std::weak_ptr<Receiver> receiver);
    void follow(const std::shared_ptr<UploadContent>& upload, std::weak_ptr<Receiver> receiver);
    // Leaves both transfers' observer lists and lets them go.
    void clear();

private:
    class Observer;
    std::shared_ptr<Observer> observer_;
    std::shared_ptr<DownloadContent> download_;
    std::shared_ptr<UploadContent> upload_;
};

}  // namespace korvane
