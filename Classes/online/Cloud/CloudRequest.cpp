/*
 * CloudRequest wraps one URL connection and serves as its delegate. A 200 reply to a request that
 * has a result filename streams into a temp file, which is moved into place at the end; any other
 * reply is buffered in memory up to kMaxResultDataLength. Finishing, failing and aborting all end
 * in complete(), which sets ended_ and calls either the failure selector or the success selector;
 * cancel() ends with no selector. Once ended_ is set, late connection callbacks do nothing.
 * initWithURLRequest reports a start to the process-wide network delegate, and complete or cancel
 * reports a stop.
 */
#include "online/Cloud/CloudRequest.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>

#include "core/ErrorMessages.h"
#include "fnd/Files.h"
#include "fnd/Log.h"
#include "fnd/Strings.h"
#include "fnd/URLError.h"
#include "json/TreeJSONAdditions.h"
#include "json/TreeJsonParser.h"
#include "online/Cloud/CloudTempFile.h"

namespace korvane {

namespace {

// Atomic so it can be set on one thread and read on another; the delegate is not owned.
std::atomic<CloudNetworkRequestDelegate*> gNetworkRequestDelegate{nullptr};

// write may take fewer bytes than asked, so this loops until all are written and retries on EINTR;
// any other error returns false and leaves errno set.
bool writeAll(int fd, const std::uint8_t* bytes, size_t n) {
    while (n > 0) {
        ssize_t written = ::write(fd, bytes, n);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes += written;
        n -= static_cast<size_t>(written);
    }
    return true;
}

// Moves the finished download over whatever lies at the destination: a plain rename (which
// replaces a file in one step) when it can, else remove and move.
bool moveIntoPlace(const std::string& from, const std::string& to, fnd::Error* error) {
    // When rename fails, any file at the destination is removed and moveItem is tried instead.
    if (::rename(from.c_str(), to.c_str()) == 0) return true;
    if (fnd::fileExists(to)) fnd::removeItem(to);
    return fnd::moveItem(from, to, error);
}

}  // namespace

void CloudRequest::setNetworkRequestDelegate(CloudNetworkRequestDelegate* delegate) {
    gNetworkRequestDelegate.store(delegate);
}

// The connection needs weak_from_this, which works only once a shared_ptr owns the object, so it
// cannot be made in the constructor. The weak reference also keeps the connection from holding the
// request alive.
std::shared_ptr<CloudRequest> CloudRequest::initWithURLRequest(fnd::URLRequest request, Selector selector) {
    auto made = std::make_shared<CloudRequest>(Private{}, std::move(request), std::move(selector));
    made->connection_ = fnd::URLConnection::make(made->request_, made->weak_from_this());
    if (auto* delegate = gNetworkRequestDelegate.load()) delegate->networkRequestStarted();
    return made;
}

CloudRequest::CloudRequest(Private, fnd::URLRequest request, Selector selector)
    : request_(std::move(request)), selector_(std::move(selector)) {}

// Cancels the connection, closes the descriptor and deletes any leftover temp file; no stop is
// reported here.
CloudRequest::~CloudRequest() {
    if (connection_) connection_->cancel();
    closeFile();
    if (tempFilename_) fnd::removeItem(*tempFilename_);
}

// Returns nullopt when the bytes are not valid UTF-8; an empty buffer gives an empty string.
std::optional<std::string> CloudRequest::resultString() const {
    std::string text(resultData_.begin(), resultData_.end());
    if (!fnd::isValidUTF8(text)) return std::nullopt;
    return text;
}

// Returns nullopt when the text is not UTF-8 or does not parse as JSON.
std::optional<fnd::Value> CloudRequest::resultJSON() const {
    auto text = resultString();
    if (!text) return std::nullopt;
    auto value = JSONValue(*text);
    if (!value) return std::nullopt;
    return value->toValue();
}

// Returns 0 before any response arrives, or when the response is not HTTP.
int CloudRequest::statusCode() const {
    const fnd::HTTPURLResponse* http = response_ ? response_->asHTTP() : nullptr;
    return http ? http->statusCode() : 0;
}

std::optional<std::string> CloudRequest::responseHeader(const std::string& name) const {
    const fnd::HTTPURLResponse* http = response_ ? response_->asHTTP() : nullptr;
    return http ? http->valueForHTTPHeaderField(name) : std::nullopt;
}

// Selectors are cleared first, so no callback fires after cancelling. A stop is reported only if
// the request has not already ended, so cancelling a finished request does not count it twice.
void CloudRequest::cancel() {
    if (connection_) connection_->cancel();
    selector_ = nullptr;
    failureSelector_ = nullptr;
    downloadProgressSelector_ = nullptr;
    uploadProgressSelector_ = nullptr;
    closeFile();
    removeTempFile("CloudRequest#cancel Error removing temp file: %s");
    if (!ended_) {
        ended_ = true;
        stopped();
    }
}

// Depends on the response: before didReceiveResponse the status is 0, so this is false.
bool CloudRequest::writesToFile() const { return resultFilename_.has_value() && statusCode() == 200; }

void CloudRequest::closeFile() {
    if (fileDescriptor_ >= 0) {
        ::close(fileDescriptor_);
        fileDescriptor_ = -1;
    }
}

void CloudRequest::removeTempFile(const char* format) {
    if (!tempFilename_) return;
    fnd::Error error;
    if (fnd::fileExists(*tempFilename_) && !fnd::removeItem(*tempFilename_, &error))
        fnd::logf(format, error.localizedDescription().c_str());
    tempFilename_.reset();
}

std::optional<fnd::URLRequest> CloudRequest::willSendRequest(fnd::URLConnection&, const fnd::URLRequest& request,
                                                             const fnd::URLResponse* redirectResponse) {
    // Returning no request declines every redirect.
    if (redirectResponse) return std::nullopt;
    return request;
}

void CloudRequest::didReceiveResponse(fnd::URLConnection&, const std::shared_ptr<const fnd::URLResponse>& response) {
    response_ = response;
    // Only a 200 reply to a request bound for a file gets a temp file, and only once, so a second
    // response reuses it.
    if (!writesToFile() || tempFilename_) return;
    fnd::Error error;
    auto temp = createCloudTempFile("", &error);
    if (!temp) {
        fnd::logf("CloudRequest#connection:didReceiveData: Error creating file at path: %s",
                  fnd::temporaryDirectory().c_str());
        abortWithError(error);
        return;
    }
    tempFilename_ = temp->path;
    fileDescriptor_ = temp->fileDescriptor;
}

void CloudRequest::didReceiveData(fnd::URLConnection&, const fnd::Data& data) {
    if (ended_) return;
    if (writesToFile()) {
        // A missing descriptor is reported as EBADF; otherwise the error is the errno of the
        // failed write.
        if (fileDescriptor_ < 0 || !writeAll(fileDescriptor_, data.data(), data.size())) {
            // A full disk must not end in a download reported as complete.
            fnd::Error error = fnd::Error::posix(fileDescriptor_ < 0 ? EBADF : errno, tempFilename_.value_or(""));
            abortWithError(error);
            return;
        }
    } else {
        // The check comes before appending, so the buffer never passes the limit. For example,
        // with 10 bytes of room left, a 20-byte chunk aborts the request.
        if (static_cast<std::int64_t>(resultData_.size() + data.size()) > kMaxResultDataLength) {
            abortWithError(fnd::makeURLError(fnd::URLErrorCode::DataLengthExceedsMaximum, &request_.url()));
            return;
        }
        resultData_.insert(resultData_.end(), data.begin(), data.end());
    }
    // Bytes are counted whether they went to the file or to memory.
    bytesDownloaded_ += static_cast<std::int64_t>(data.size());
    // Without a usable length the fraction stays 0 until the end.
    std::int64_t expected = response_ ? response_->expectedContentLength() : -1;
    // For example, 250 of 1000 bytes gives 0.25; the value is capped at 1 when more bytes arrive
    // than the declared length.
    if (expected > 0)
        downloadProgress_ = std::min(1.0f, static_cast<float>(bytesDownloaded_) / static_cast<float>(expected));
    if (downloadProgressSelector_) downloadProgressSelector_(*this);
}

void CloudRequest::didSendBodyData(fnd::URLConnection&, std::int64_t, std::int64_t totalBytesWritten,
                                   std::int64_t totalBytesExpectedToWrite) {
    if (ended_) return;
    // Upload progress follows the same rule, using the expected total from the connection.
    if (totalBytesExpectedToWrite > 0)
        uploadProgress_ = std::min(1.0f, static_cast<float>(totalBytesWritten) / static_cast<float>(totalBytesExpectedToWrite));
    if (uploadProgressSelector_) uploadProgressSelector_(*this);
}

void CloudRequest::didFinishLoading(fnd::URLConnection&) {
    if (ended_) return;
    closeFile();
    int status = statusCode();
    // On success the temp file is moved to resultFilename_. If the move fails, the error keeps the
    // move error's domain and code with the request's user information.
    if (status == 200 && tempFilename_) {
        fnd::Error moveError;
        if (!moveIntoPlace(*tempFilename_, *resultFilename_, &moveError)) {
            fnd::logf("CloudRequest#connectionDidFinishLoading: error moving temp file to desired location: %s",
                      moveError.localizedDescription().c_str());
            error_ = fnd::Error(moveError.domain, moveError.code, userInfo_);
            fnd::removeItem(*tempFilename_);
        }
        // Reset so that neither cancel nor the destructor touches the path again.
        tempFilename_.reset();
    } else if (status != 200) {
        fnd::Dictionary info = userInfo_;
        if (!resultData_.empty()) {
            TreeJsonParser parser;
            std::string text(resultData_.begin(), resultData_.end());
            if (auto reply = parser.objectWithString(std::string_view(text))) {
                fnd::Value value = reply->toValue();
                if (const fnd::Dictionary* entries = value.dictionary())
                    for (const auto& [key, v] : *entries) info[key] = v;
            }
        }
        error_ = fnd::Error(CloudErrorDomain, status, std::move(info));
    }
    complete();
}

void CloudRequest::didFailWithError(fnd::URLConnection&, const fnd::Error& error) {
    if (ended_) return;
    closeFile();
    // The connection's own user information names the URL, which carries the OAuth parameters;
    // only the domain and code go on, with the request's user information.
    error_ = fnd::Error(error.domain, error.code, userInfo_);
    // Progress is reset so a failed request never reports partial progress.
    bytesDownloaded_ = 0;
    downloadProgress_ = 0;
    uploadProgress_ = 0;
    removeTempFile("CloudRequest#connection:didFailWithError: error removing temporary file: %s");
    complete();
}

// Used for failures found locally. The connection is cancelled first, and complete sets ended_, so
// later callbacks are ignored.
void CloudRequest::abortWithError(fnd::Error error) {
    if (connection_) connection_->cancel();
    closeFile();
    error_ = fnd::Error(error.domain, error.code, userInfo_);
    bytesDownloaded_ = 0;
    downloadProgress_ = 0;
    removeTempFile("CloudRequest#connection:didFailWithError: error removing temporary file: %s");
    complete();
}

void CloudRequest::complete() {
    ended_ = true;
    // The completion may drop the last other reference to this request.
    auto self = shared_from_this();
    // The success selector also runs on an error when no failure selector is set, so it must check
    // the error itself.
    Selector call = error_ && failureSelector_ ? failureSelector_ : selector_;
    if (call) call(*this);
    stopped();
}

// Nothing is reported when no network delegate is set.
void CloudRequest::stopped() {
    if (auto* delegate = gNetworkRequestDelegate.load()) delegate->networkRequestStopped();
}

}  // namespace korvane
