#pragma once
#include <map>
#include <memory>
#include <mutex>

#include "core/ContentInfo.h"

namespace korvane {

// Starts the transfers of library entries through the shared download and upload managers.
// For an online item the entry observes its transfer through a small listener kept here (the
// managers hold observers weakly): a finished download or upload reaches the entry's
// remoteDownloadFinished / remoteUploadFinished, whatever thread reports it. A listener goes
// when its transfer ends or its entry stops observing; it holds the entry weakly, so an entry
// that is gone hears nothing. Thread-safe.
class OnlineTransferStarter : public ContentTransferStarter, public std::enable_shared_from_this<OnlineTransferStarter> {
public:
    // Installs a starter as the entries' (ContentInfo::setTransferStarter).
    static void install();

    std::shared_ptr<DownloadContent> downloadURL(const std::string& url, const std::string& path) override;
    std::shared_ptr<DownloadContent> downloadRemote(const std::shared_ptr<ContentInfo>& entry,
                                                    const std::shared_ptr<RemoteContentInfo>& remote,
                                                    const std::string& path) override;
    std::shared_ptr<UploadContent> uploadRemote(const std::shared_ptr<ContentInfo>& entry,
                                                const std::shared_ptr<RemoteContentInfo>& remote,
                                                const std::string& path) override;
    void stopObserving(const ContentInfo& entry, const std::shared_ptr<DownloadContent>& download,
                       const std::shared_ptr<UploadContent>& upload) override;

    // Listeners kept now (tests).
    std::size_t listenerCount() const;

    class Listener;

private:
    friend class Listener;
    void forget(const Listener* listener);

    mutable std::mutex lock_;
    std::map<const Listener*, std::shared_ptr<Listener>> listeners_;
};

}  // namespace korvane
