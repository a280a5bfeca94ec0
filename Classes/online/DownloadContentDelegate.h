#pragma once
#include <optional>

#include "fnd/Error.h"
#include "fnd/URLRequest.h"
#include "fnd/URLResponse.h"

namespace korvane {

class DownloadContent;

// What a download tells its observers, each message to every observer in the order they were
// added. HTTP downloads report on their own thread, Cloud downloads on the main thread; an
// observer that touches the user interface moves that work to the main thread itself. Reports of
// one download come one at a time and none follows its final report. The download's state lock
// is not held during a report: an observer may call back into the download or its manager, and
// may wait for the main thread (as long as the main thread does not cancel that download
// meanwhile, since a cancel waits for the report under way).
class DownloadContentDelegate {
public:
    virtual ~DownloadContentDelegate() = default;

    // Finished: the file is in place (the download's path names it) or its data holds the bytes.
    virtual void downloadContentDidDownload(DownloadContent& content) = 0;
    virtual void downloadContentDidCancel(DownloadContent& content) = 0;
    virtual void downloadContentError(DownloadContent& content, const fnd::Error& error) = 0;

    virtual void downloadContentStart(DownloadContent& content) { (void)content; }
    // Before a request goes out: the first one (redirectResponse null) and each redirect. An
    // observer that wants a say answers true and puts the request to send in *answer, or nullopt
    // to stop the download; only the first observer that answers is asked.
    virtual bool downloadContentWillSendRequest(DownloadContent& content, const fnd::URLRequest& request,
                                                const fnd::URLResponse* redirectResponse,
                                                std::optional<fnd::URLRequest>* answer) {
        (void)content, (void)request, (void)redirectResponse, (void)answer;
        return false;
    }
    // The response has arrived (size and MIME type are known); false stops the download before
    // anything is written. The observer may call changePath here.
    virtual bool downloadContentResponse(DownloadContent& content) {
        (void)content;
        return true;
    }
    // After each piece of data.
    virtual void downloadContentProgress(DownloadContent& content) { (void)content; }
};

}  // namespace korvane
