#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "fnd/URL.h"
#include "fnd/URLConnection.h"
#include "fnd/URLRequest.h"
#include "fnd/URLResponse.h"
#include "online/DownloadContent.h"

namespace korvane {

class URLConnectionOperation;

// An HTTP(S) download, run by a URLConnectionOperation of its manager's queue on a thread of its
// own; its observers hear from it on that thread. A time-out is tried again from the original
// request, up to 10 times. Server certificates are always verified: there is no way to accept
// one that fails. A reply with an HTTP error status (400 and above) fails the download rather
// than saving the error page as the file. Failures never alert: the observers decide.
class DownloadContentGeneral : public DownloadContent, public fnd::URLConnectionDelegate {
public:
    static constexpr double kTimeoutInterval = 20.0;
    static constexpr int kMaxRetries = 10;
    // The user-information key of the HTTP status in the error of a refused reply.
    static constexpr const char* kStatusCodeKey = "statusCode";
    // A download into a file has no size limit but the disk's: the free space is checked against
    // the announced length (or the next kFreeSpaceCheckBytes, when none is announced) before the
    // body comes, and again before each further kFreeSpaceCheckBytes, and a download fails rather
    // than leave the device less than kFreeSpaceReserve: room for the app's own records and page
    // images, and for the rest of the device, whatever a server sends. A body is never taken
    // past the length it announced.
    static constexpr std::int64_t kFreeSpaceReserve = std::int64_t(64) << 20;
    static constexpr std::int64_t kFreeSpaceCheckBytes = std::int64_t(4) << 20;
    // Bytes free for files in the folder; tests may stand in a disk of their own (nullptr: the
    // real one).
    using FreeSpaceProbe = std::function<std::optional<std::int64_t>(const std::string& folder)>;
    static void setFreeSpaceProbe(FreeSpaceProbe probe);

    // A GET of the URL with a time-out of 20 s; cache policy 1 ignores locally cached responses.
    static std::shared_ptr<DownloadContentGeneral> make(const std::shared_ptr<DownloadManager>& manager,
                                                        const fnd::URL& url, std::optional<std::string> saveTo,
                                                        bool overwrite, int cachePolicy);
    // The caller's request, unchanged.
    static std::shared_ptr<DownloadContentGeneral> make(const std::shared_ptr<DownloadManager>& manager,
                                                        fnd::URLRequest request, std::optional<std::string> saveTo,
                                                        bool overwrite, int cachePolicy,
                                                        std::optional<std::string> identifier,
                                                        fnd::Dictionary userInfo);
    ~DownloadContentGeneral() override;

    void startDownloading() override;
    void cancel() override;

    const fnd::URL& url() const { return url_; }
    // The request as the observers last returned it (after redirects); nullopt once refused.
    std::optional<fnd::URLRequest> request() const;
    // The request as made; every try starts from it.
    const fnd::URLRequest& originRequest() const { return originRequest_; }
    std::shared_ptr<const fnd::URLResponse> response() const;
    int countRetry() const;

    // The connection's callbacks, on the operation's thread.
    std::optional<fnd::URLRequest> willSendRequest(fnd::URLConnection& connection, const fnd::URLRequest& request,
                                                   const fnd::URLResponse* redirectResponse) override;
    void didReceiveResponse(fnd::URLConnection& connection,
                            const std::shared_ptr<const fnd::URLResponse>& response) override;
    void didReceiveData(fnd::URLConnection& connection, const fnd::Data& data) override;
    void didFinishLoading(fnd::URLConnection& connection) override;
    void didFailWithError(fnd::URLConnection& connection, const fnd::Error& error) override;
    // Never: a certificate that fails verification is not accepted.
    bool canAuthenticateAgainstProtectionSpace(fnd::URLConnection& connection,
                                               const fnd::URLProtectionSpace& space) override;

protected:
    void handleDidFinishLoading() override;
    void handleDidCancelLoading() override;

private:
    DownloadContentGeneral(const std::shared_ptr<DownloadManager>& manager, fnd::URLRequest request,
                           std::optional<std::string> saveTo, bool overwrite, int cachePolicy,
                           std::optional<std::string> identifier, fnd::Dictionary userInfo);

    void retryDownloading();
    void startDownloadingSub();
    // Closes the file, lets go of the response and cancels the connection and its operation.
    void finishConnection();
    // Under the lock: the callback comes from the running connection of a running download.
    bool isCurrentLocked(const fnd::URLConnection& connection) const;
    bool answerFromDownloadCache();
    // Creates (announcing it) or empties the temporary file and opens it; false with the error.
    bool openTemporaryFile(fnd::Error* error, std::optional<std::string>* createdPath);
    // Under the lock: whether `more` bytes still fit (in memory, or on the disk); the error if not.
    std::optional<fnd::Error> roomForLocked(std::int64_t more) const;

    const fnd::URL url_;
    int fhTemporary_ = -1;
    std::shared_ptr<const fnd::URLResponse> response_;
    std::optional<fnd::URLRequest> request_;
    const fnd::URLRequest originRequest_;
    std::shared_ptr<URLConnectionOperation> connectionOp_;
    int countRetry_ = 0;
    std::int64_t nextFreeSpaceCheck_ = 0;  // received size at which the disk is looked at again
};

}  // namespace korvane
