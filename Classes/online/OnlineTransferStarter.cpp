/*
 * Starts downloads and uploads through the shared managers. For each transfer of a library entry
 * it keeps a Listener in a map keyed by the listener's own address, so the listener stays alive
 * while the managers hold it only weakly. A listener forwards a finished transfer to its entry and
 * then asks the starter to forget it, and stopObserving can detach listeners before that. The map
 * and each listener's keys are read and written only under lock_. Delegate removal and listener
 * destruction happen after the lock is released.
 */
#include "online/OnlineTransferStarter.h"

#include "fnd/URL.h"
#include "online/DownloadContentDelegate.h"
#include "online/DownloadManager.h"
#include "online/UploadContentCloud.h"
#include "online/UploadContentDelegate.h"
#include "online/UploadManager.h"

namespace korvane {

// One entry observing one transfer.
class OnlineTransferStarter::Listener : public DownloadContentDelegate, public UploadContentDelegate {
public:
    // Both links are weak: when the starter is gone done() does nothing, and when the entry is
    // gone it hears no finish.
    Listener(std::weak_ptr<OnlineTransferStarter> starter, std::weak_ptr<ContentInfo> entry)
        : starter_(std::move(starter)), entry_(std::move(entry)) {}

    // What it observes; set under the starter's lock.
    const ContentInfo* entryKey = nullptr;
    const DownloadContent* downloadKey = nullptr;
    const UploadContent* uploadKey = nullptr;

    void downloadContentDidDownload(DownloadContent&) override {
        if (auto entry = entry_.lock()) entry->remoteDownloadFinished();
        done();
    }
    void downloadContentDidCancel(DownloadContent&) override { done(); }
    void downloadContentError(DownloadContent&, const fnd::Error&) override { done(); }

    void uploadContentDidUpload(UploadContent& content) override {
        if (auto entry = entry_.lock()) {
            auto* cloud = dynamic_cast<UploadContentCloud*>(&content);
            // Metadata is passed only when the upload is a Cloud upload that holds metadata; in
            // every other case the entry gets nullptr.
            const CloudMetadata* metadata = cloud && cloud->metadata() ? &*cloud->metadata() : nullptr;
            entry->remoteUploadFinished(metadata);
        }
        done();
    }
    void uploadContentDidCancel(UploadContent&) override { done(); }
    void uploadContentError(UploadContent&) override { done(); }

private:
    void done() {
        if (auto starter = starter_.lock()) starter->forget(this);
    }
    std::weak_ptr<OnlineTransferStarter> starter_;
    std::weak_ptr<ContentInfo> entry_;
};

// The starter must be owned by a shared_ptr because the start methods build listeners from
// weak_from_this().
void OnlineTransferStarter::install() { ContentInfo::setTransferStarter(std::make_shared<OnlineTransferStarter>()); }

std::shared_ptr<DownloadContent> OnlineTransferStarter::downloadURL(const std::string& url, const std::string& path) {
    auto parsed = fnd::URL::parse(url);
    // A URL that does not parse yields nullptr, and a plain URL download gets no listener.
    if (!parsed) return nullptr;
    return DownloadManager::defaultManager()->addDownloadContent(*parsed, path, true);
}

std::shared_ptr<DownloadContent> OnlineTransferStarter::downloadRemote(const std::shared_ptr<ContentInfo>& entry,
                                                                       const std::shared_ptr<RemoteContentInfo>& remote,
                                                                       const std::string& path) {
    if (!entry || !remote) return nullptr;
    auto listener = std::make_shared<Listener>(weak_from_this(), entry);
    listener->entryKey = entry.get();
    {
        // Kept before the transfer starts: its final report may come at once.
        std::lock_guard guard(lock_);
        listeners_[listener.get()] = listener;
    }
    auto download = DownloadManager::defaultManager()->addDownloadContentWithRemoteContentInfo(*remote, path, listener,
                                                                                                true);
    // When the manager refuses the transfer, the listener is taken out of the map again so it does
    // not stay there with nothing to report to it.
    if (!download) {
        forget(listener.get());
    } else {
        std::lock_guard guard(lock_);
        // This is set under the lock because stopObserving reads the keys under it; until it is
        // set, stopObserving cannot match this listener by its download.
        listener->downloadKey = download.get();
    }
    return download;
}

std::shared_ptr<UploadContent> OnlineTransferStarter::uploadRemote(const std::shared_ptr<ContentInfo>& entry,
                                                                   const std::shared_ptr<RemoteContentInfo>& remote,
                                                                   const std::string& path) {
    if (!entry || !remote) return nullptr;
    auto listener = std::make_shared<Listener>(weak_from_this(), entry);
    listener->entryKey = entry.get();
    {
        std::lock_guard guard(lock_);
        listeners_[listener.get()] = listener;
    }
    auto upload = UploadManager::defaultManager()->addUploadContentWithRemoteContentInfo(*remote, path, listener);
    if (!upload) {
        forget(listener.get());
    } else {
        std::lock_guard guard(lock_);
        listener->uploadKey = upload.get();
    }
    return upload;
}

void OnlineTransferStarter::stopObserving(const ContentInfo& entry, const std::shared_ptr<DownloadContent>& download,
                                          const std::shared_ptr<UploadContent>& upload) {
    std::vector<std::shared_ptr<Listener>> gone;
    {
        std::lock_guard guard(lock_);
        for (auto it = listeners_.begin(); it != listeners_.end();) {
            const Listener& l = *it->second;
            // A listener is dropped only when it belongs to this entry and observes one of the
            // given transfers, and a null transfer matches nothing. For example, with entry E,
            // download D and a null upload, a listener with entryKey E and downloadKey D is
            // dropped, while one with only an uploadKey stays.
            const bool observed = (download && l.downloadKey == download.get()) || (upload && l.uploadKey == upload.get());
            if (l.entryKey == &entry && observed) {
                gone.push_back(std::move(it->second));
                it = listeners_.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Outside the lock: a transfer may be reporting to one of them right now.
    for (const auto& listener : gone) {
        if (download) download->removeDelegate(listener.get());
        if (upload) upload->removeDelegate(listener.get());
    }
}

std::size_t OnlineTransferStarter::listenerCount() const {
    std::lock_guard guard(lock_);
    return listeners_.size();
}

void OnlineTransferStarter::forget(const Listener* listener) {
    std::shared_ptr<Listener> keep;
    {
        std::lock_guard guard(lock_);
        auto it = listeners_.find(listener);
        if (it == listeners_.end()) return;
        // The reference is moved out so that the listener's destruction, if this was its last
        // owner, runs after the lock is released.
        keep = std::move(it->second);
        listeners_.erase(it);
    }
    // Dropped here, after the lock; the report under way holds its own reference.
}

}  // namespace korvane
