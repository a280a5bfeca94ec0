#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "fnd/Error.h"
#include "fnd/URLConnection.h"
#include "fnd/URLRequest.h"
#include "fnd/URLResponse.h"
#include "fnd/Value.h"

namespace korvane {

// Told when Cloud requests start and stop (for an activity indicator). Nothing in the
// application sets one.
class CloudNetworkRequestDelegate {
public:
    virtual ~CloudNetworkRequestDelegate() = default;
    virtual void networkRequestStarted() {}
    virtual void networkRequestStopped() {}
};

// One HTTP exchange of the Cloud client: it loads a ready, signed request on the current thread's
// run loop (the main one in the application), collects the reply in memory or streams a
// successful file download into a temporary file that replaces the destination at the end,
// reports progress, turns any status but 200 into an error of CloudErrorDomain, and finally calls
// its completion with itself.
//
// The "target" of the request is whatever the callbacks capture; it is not kept alive by the
// request: its owner cancels the request (or drops it, which cancels too) before it goes away.
// After cancel() no callback follows.
class CloudRequest : public fnd::URLConnectionDelegate, public std::enable_shared_from_this<CloudRequest> {
public:
    using Selector = std::function<void(CloudRequest&)>;

    // A reply body kept in memory (every reply but a successful file download) may not grow
    // beyond this; a longer one fails the request with the data-length error.
    static constexpr std::int64_t kMaxResultDataLength = 64 * 1024 * 1024;

    // The class-wide start and stop listener (not owned); nullptr for none.
    static void setNetworkRequestDelegate(CloudNetworkRequestDelegate* delegate);

    // initWithURLRequest:andInformTarget:selector: — starts loading at once (the first callback
    // comes on a later run-loop turn, so the properties below may still be set).
    static std::shared_ptr<CloudRequest> initWithURLRequest(fnd::URLRequest request, Selector selector);

    ~CloudRequest() override;
    CloudRequest(const CloudRequest&) = delete;
    CloudRequest& operator=(const CloudRequest&) = delete;

    // The body in memory as UTF-8 text; nullopt when it is not valid UTF-8.
    std::optional<std::string> resultString() const;
    // The body parsed as JSON: a dictionary or an array; nullopt otherwise.
    std::optional<fnd::Value> resultJSON() const;
    // The HTTP status, 0 before a response.
    int statusCode() const;
    // A response header of the reply, if any.
    std::optional<std::string> responseHeader(const std::string& name) const;

    // Stops the load without any further callback and removes a temporary download file.
    void cancel();

    // Called instead of the selector when the exchange failed; unset means the selector.
    void setFailureSelector(Selector selector) { failureSelector_ = std::move(selector); }
    void setDownloadProgressSelector(Selector selector) { downloadProgressSelector_ = std::move(selector); }
    void setUploadProgressSelector(Selector selector) { uploadProgressSelector_ = std::move(selector); }
    bool hasFailureSelector() const { return static_cast<bool>(failureSelector_); }

    const fnd::Dictionary& userInfo() const { return userInfo_; }
    void setUserInfo(fnd::Dictionary userInfo) { userInfo_ = std::move(userInfo); }
    const fnd::URLRequest& request() const { return request_; }
    const std::shared_ptr<const fnd::URLResponse>& response() const { return response_; }
    float downloadProgress() const { return downloadProgress_; }
    float uploadProgress() const { return uploadProgress_; }
    std::int64_t bytesDownloaded() const { return bytesDownloaded_; }
    const fnd::Data& resultData() const { return resultData_; }
    // With a result file name a 200 reply goes to that file instead of memory.
    const std::optional<std::string>& resultFilename() const { return resultFilename_; }
    void setResultFilename(std::optional<std::string> path) { resultFilename_ = std::move(path); }
    const std::optional<fnd::Error>& error() const { return error_; }

    // ---- fnd::URLConnectionDelegate
    // Redirects are not followed: the query of a signed request carries the account's token, which
    // must not travel to whatever place a reply names. The redirect reply ends the request as an
    // error with its status.
    std::optional<fnd::URLRequest> willSendRequest(fnd::URLConnection& connection, const fnd::URLRequest& request,
                                                   const fnd::URLResponse* redirectResponse) override;
    void didReceiveResponse(fnd::URLConnection& connection,
                            const std::shared_ptr<const fnd::URLResponse>& response) override;
    void didReceiveData(fnd::URLConnection& connection, const fnd::Data& data) override;
    void didSendBodyData(fnd::URLConnection& connection, std::int64_t bytesWritten, std::int64_t totalBytesWritten,
                         std::int64_t totalBytesExpectedToWrite) override;
    void didFinishLoading(fnd::URLConnection& connection) override;
    void didFailWithError(fnd::URLConnection& connection, const fnd::Error& error) override;

private:
    struct Private {};

public:
    CloudRequest(Private, fnd::URLRequest request, Selector selector);

private:
    bool writesToFile() const;
    void closeFile();
    // Removes the temporary download file; false (and a console line) when it cannot be.
    void removeTempFile(const char* operation);
    // Ends the exchange with an error of our own (a file that cannot be written, a body too long).
    void abortWithError(fnd::Error error);
    void complete();
    void stopped();

    fnd::URLRequest request_;
    Selector selector_;
    Selector failureSelector_;
    Selector downloadProgressSelector_;
    Selector uploadProgressSelector_;
    std::shared_ptr<fnd::URLConnection> connection_;
    int fileDescriptor_ = -1;
    std::optional<std::string> resultFilename_;
    std::optional<std::string> tempFilename_;
    fnd::Dictionary userInfo_;
    std::shared_ptr<const fnd::URLResponse> response_;
    std::int64_t bytesDownloaded_ = 0;
    float downloadProgress_ = 0;
    float uploadProgress_ = 0;
    fnd::Data resultData_;
    std::optional<fnd::Error> error_;
    bool ended_ = false;  // finished, failed or cancelled
};

}  // namespace korvane
