/*
 * Runs one HTTP(S) download through a URLConnectionOperation on its manager's queue, writing the
 * body into the temporary file and reporting to observers through the DownloadContent base.
 * startDownloading moves a made download to running, may answer it from the download cache, and
 * otherwise queues a new operation built from originRequest_. The connection then calls
 * willSendRequest, didReceiveResponse, didReceiveData and didFinishLoading or didFailWithError,
 * and each one is first checked against the current operation under lock(). connectionOp_,
 * fhTemporary_, request_ and response_ are read and written only under that lock, and observers
 * are always called with it released, so callbacks check again after each report. A time-out is
 * retried on the main thread, while other failures, a full disk or too much data in memory end the
 * download.
 */
#include "online/DownloadContentGeneral.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

#include "core/StringUtil.h"
#include "fnd/Files.h"
#include "fnd/Localization.h"
#include "fnd/Log.h"
#include "fnd/NotificationCenter.h"
#include "fnd/Strings.h"
#include "fnd/Thread.h"
#include "fnd/URLError.h"
#include "online/DownloadCacheManager.h"
#include "online/DownloadManager.h"
#include "online/URLConnectionOperation.h"

namespace korvane {

namespace {

// Allocated once and never deleted, so it outlives static destruction. It guards the probe, which
// setFreeSpaceProbe may replace while downloads are running.
std::mutex& probeMutex() {
    static auto* m = new std::mutex;
    return *m;
}

// Empty unless setFreeSpaceProbe stored one; while it is empty, statvfs is asked. It is leaked for
// the same reason as the mutex.
DownloadContentGeneral::FreeSpaceProbe& freeSpaceProbe() {
    static auto* probe = new DownloadContentGeneral::FreeSpaceProbe;
    return *probe;
}

// Free bytes available to the process: the probe's answer if one is set, otherwise f_bavail blocks
// times f_frsize (for example, 1000 blocks of 4096 bytes give 4,096,000). It returns nullopt when
// statvfs fails.
std::optional<std::int64_t> freeSpaceIn(const std::string& folder) {
    {
        std::lock_guard guard(probeMutex());
        // The probe runs with the mutex held, so it cannot be swapped out in the middle of a call.
        if (freeSpaceProbe()) return freeSpaceProbe()(folder);
    }
    struct statvfs fs;
    if (::statvfs(folder.c_str(), &fs) != 0) return std::nullopt;
    return static_cast<std::int64_t>(fs.f_bavail) * static_cast<std::int64_t>(fs.f_frsize);
}

// The scheme is compared case-insensitively, so "HTTPS" also passes.
bool isHTTPScheme(const fnd::URL& url) {
    const std::string scheme = fnd::toLower(url.scheme());
    return scheme == "http" || scheme == "https";
}

}  // namespace

std::shared_ptr<DownloadContentGeneral> DownloadContentGeneral::make(const std::shared_ptr<DownloadManager>& manager,
                                                                     const fnd::URL& url,
                                                                     std::optional<std::string> saveTo, bool overwrite,
                                                                     int cachePolicy) {
    // Only kCachePolicyReloadIgnoringLocalCache changes the request's policy. Every other value
    // uses the protocol's policy, and cachePolicy is still passed on for answerFromDownloadCache.
    fnd::URLRequest request(url,
                            cachePolicy == kCachePolicyReloadIgnoringLocalCache
                                ? fnd::URLRequestCachePolicy::ReloadIgnoringLocalCacheData
                                : fnd::URLRequestCachePolicy::UseProtocolCachePolicy,
                            kTimeoutInterval);
    return make(manager, std::move(request), std::move(saveTo), overwrite, cachePolicy, std::nullopt, {});
}

std::shared_ptr<DownloadContentGeneral> DownloadContentGeneral::make(const std::shared_ptr<DownloadManager>& manager,
                                                                     fnd::URLRequest request,
                                                                     std::optional<std::string> saveTo, bool overwrite,
                                                                     int cachePolicy,
                                                                     std::optional<std::string> identifier,
                                                                     fnd::Dictionary userInfo) {
    // Built with new because the constructor is private, which make_shared cannot reach.
    return std::shared_ptr<DownloadContentGeneral>(new DownloadContentGeneral(
        manager, std::move(request), std::move(saveTo), overwrite, cachePolicy, std::move(identifier),
        std::move(userInfo)));
}

// url_ is declared before originRequest_, so it copies the URL before the request is moved.
DownloadContentGeneral::DownloadContentGeneral(const std::shared_ptr<DownloadManager>& manager,
                                               fnd::URLRequest request, std::optional<std::string> saveTo,
                                               bool overwrite, int cachePolicy,
                                               std::optional<std::string> identifier, fnd::Dictionary userInfo)
    : DownloadContent(manager, saveTo, overwrite, cachePolicy, std::move(identifier), std::move(userInfo), false),
      url_(request.url()),
      originRequest_(std::move(request)) {}

void DownloadContentGeneral::setFreeSpaceProbe(FreeSpaceProbe probe) {
    std::lock_guard guard(probeMutex());
    freeSpaceProbe() = std::move(probe);
}

// In memory, the test is written as more > kMaxDataLength - received, which avoids overflowing the
// sum. On disk, the bytes fit when more <= available - kFreeSpaceReserve. For example, with 100
// MiB available, 30 MiB fits, but 40 MiB fails and the message reports 36 MiB free.
std::optional<fnd::Error> DownloadContentGeneral::roomForLocked(std::int64_t more) const {
    const std::int64_t received = recievedSize();
    if (!path()) {
        // Only what is held in memory at the end is capped.
        if (more > kMaxDataLength - received)
            return fnd::makeURLError(fnd::URLErrorCode::DataLengthExceedsMaximum, &url_);
        return std::nullopt;
    }
    const auto temporary = temporaryFilePath();
    if (!temporary) return std::nullopt;
    const auto available = freeSpaceIn(fnd::deletingLastPathComponent(*temporary));
    // When the free space cannot be read (nullopt from statvfs or the probe), the download is not
    // stopped.
    if (!available || more <= *available - kFreeSpaceReserve) return std::nullopt;
    fnd::Error error = fnd::Error::posix(ENOSPC, *temporary);
    const std::int64_t free = std::max<std::int64_t>(0, *available - kFreeSpaceReserve);
    // The message with both sizes is used only for the check before the body, with a length
    // announced; later checks name the reserve instead.
    error.userInfo[fnd::kLocalizedDescriptionKey] =
        received == 0 && expectedSize() > 0
            ? fnd::format(fnd::LF("Not enough free space for this file: it needs %@, and %@ is free.").c_str(),
                          StringUtil::getDisplayStringForByteSize(more).c_str(),
                          StringUtil::getDisplayStringForByteSize(free).c_str())
            : fnd::format(fnd::LF("Not enough free space for this file: a download stops while %@ is still free.")
                              .c_str(),
                          StringUtil::getDisplayStringForByteSize(kFreeSpaceReserve).c_str());
    return error;
}

// Closes the file and cancels any operation still held. Nothing is reported to observers from
// here.
DownloadContentGeneral::~DownloadContentGeneral() { finishConnection(); }

// Taken under the lock because the operation's thread writes these members.
std::optional<fnd::URLRequest> DownloadContentGeneral::request() const {
    std::lock_guard guard(lock());
    return request_;
}

std::shared_ptr<const fnd::URLResponse> DownloadContentGeneral::response() const {
    std::lock_guard guard(lock());
    return response_;
}

int DownloadContentGeneral::countRetry() const {
    std::lock_guard guard(lock());
    return countRetry_;
}

// ---- starting and stopping ----

void DownloadContentGeneral::startDownloading() {
    // Only a download still in kStateMade starts; a second call, or a call after it has ended,
    // does nothing.
    if (stat() != kStateMade) return;
    handleStartDownloading();
    startDownloadingSub();
}

// True when the cache handled the download (or it was already final), false to go on to the
// network. It needs kCachePolicyDownloadCache and a cached file for the URL's relative string.
bool DownloadContentGeneral::answerFromDownloadCache() {
    if (cachePolicy() != kCachePolicyDownloadCache) return false;
    const auto cached =
        DownloadCacheManager::defaultManager().getCachedDataPath(url_.relativeString(), DownloadCacheManager::kCacheTypeFavicon);
    if (!cached) return false;
    std::optional<fnd::Error> failure;
    {
        std::lock_guard guard(lock());
        // A download that is already final counts as handled, so nothing more is reported.
        if (isFinalLocked()) return true;
        setCachehit(true);
        const auto temporary = temporaryFilePath();
        fnd::Error error;
        if (path()) {
            // Into the part file first, so the destination only ever holds the whole file.
            if (fnd::fileExists(*temporary)) fnd::removeItem(*temporary);
            if (!fnd::copyItem(*cached, *temporary, &error)) failure = error;
        } else {
            // With no path, the cached bytes go into memory, read with kMaxDataLength as the
            // limit, and the temporary path is dropped.
            auto bytes = fnd::readFile(*cached, &error, static_cast<std::uint64_t>(kMaxDataLength));
            if (bytes) {
                setDataLocked(std::move(*bytes));
                dropTemporaryFilePathLocked();
            } else {
                failure = error;
            }
        }
    }
    // Reported after the lock is released, since observers may call back into this download.
    if (failure)
        handleDidFailWithError(*failure);
    else
        handleDidFinishLoading();
    return true;
}

// Shared by the first start and by retries. Each try builds a new operation from originRequest_,
// so redirects and observer answers are asked again from the start.
void DownloadContentGeneral::startDownloadingSub() {
    if (!temporaryFilePath()) {
        handleDidFailWithError(fnd::Error::posix(EINVAL, path().value_or("")));
        return;
    }
    if (answerFromDownloadCache()) return;
    if (!isHTTPScheme(originRequest_.url())) {
        handleDidFailWithError(fnd::makeURLError(fnd::URLErrorCode::UnsupportedURL, &originRequest_.url()));
        return;
    }
    auto manager = downloadManager();
    auto queue = manager ? manager->operationQueue() : nullptr;
    // Without a manager or a queue, the download fails with a Cancelled URL error.
    if (!queue) {
        handleDidFailWithError(fnd::makeURLError(fnd::URLErrorCode::Cancelled, &originRequest_.url()));
        return;
    }
    std::shared_ptr<URLConnectionOperation> previous, operation;
    {
        std::lock_guard guard(lock());
        // A cancel that lands between the checks above leaves the download final, and nothing is
        // queued.
        if (isFinalLocked()) return;
        setCachehit(false);
        // Swapping the operation under the lock makes late callbacks of the old one fail
        // isCurrentLocked. The old one is cancelled only after the lock is released.
        previous = std::move(connectionOp_);
        // The operation holds only a weak reference, so a queued connection does not keep the
        // download alive.
        std::weak_ptr<fnd::URLConnectionDelegate> self =
            std::static_pointer_cast<DownloadContentGeneral>(shared_from_this());
        operation = std::make_shared<URLConnectionOperation>(originRequest_, self);
        connectionOp_ = operation;
        setStat(kStateRunning);
    }
    if (previous) previous->cancelConnection();
    queue->addOperation(operation);
}

// Runs on the main thread after a time-out. It goes on only if the download is still running and
// holds no operation, so a cancel in the meantime makes it a no-op. With kMaxRetries at 10,
// time-outs one to ten are retried and the eleventh fails.
void DownloadContentGeneral::retryDownloading() {
    {
        std::lock_guard guard(lock());
        if (stat() != kStateRunning || connectionOp_) return;
        ++countRetry_;
    }
    startDownloadingSub();
}

// The connection is dropped first, so any callback still on its way fails isCurrentLocked; then
// the base reports the cancel.
void DownloadContentGeneral::cancel() {
    if (stat() != kStateRunning) return;
    finishConnection();
    handleDidCancelLoading();
}

// Safe to call again: each step checks or resets what it touches. This matters because cancel, the
// failure paths and the destructor may all call it on one download.
void DownloadContentGeneral::finishConnection() {
    std::shared_ptr<URLConnectionOperation> operation;
    {
        std::lock_guard guard(lock());
        if (fhTemporary_ >= 0) ::close(fhTemporary_);
        fhTemporary_ = -1;
        operation = std::move(connectionOp_);
        response_.reset();
    }
    if (operation) operation->cancelConnection();
}

void DownloadContentGeneral::handleDidFinishLoading() {
    {
        std::lock_guard guard(lock());
        // The part file is on disk before it is renamed into place.
        if (fhTemporary_ >= 0) ::fdatasync(fhTemporary_);
    }
    // The file is closed and the connection released before the base finishes the download.
    finishConnection();
    DownloadContent::handleDidFinishLoading();
}

// Cancel has already called finishConnection; the second call finds nothing left to release.
void DownloadContentGeneral::handleDidCancelLoading() {
    finishConnection();
    DownloadContent::handleDidCancelLoading();
}

// ---- connection callbacks ----

bool DownloadContentGeneral::isCurrentLocked(const fnd::URLConnection& connection) const {
    // A callback counts only from the operation held now, and only while the download is running.
    // Callbacks from a replaced or cancelled operation, or that arrive after the end, are ignored.
    return stat() == kStateRunning && connectionOp_ && connectionOp_->isConnection(&connection);
}

// By default the request is sent unchanged. The lock is dropped during the report, so the download
// is checked again afterwards.
std::optional<fnd::URLRequest> DownloadContentGeneral::willSendRequest(fnd::URLConnection& connection,
                                                                       const fnd::URLRequest& request,
                                                                       const fnd::URLResponse* redirectResponse) {
    {
        std::lock_guard guard(lock());
        if (!isCurrentLocked(connection)) return std::nullopt;
    }
    std::optional<fnd::URLRequest> answer = request;
    report([&](DownloadContentDelegate& observer) {
        std::optional<fnd::URLRequest> substitute;
        if (!observer.downloadContentWillSendRequest(*this, request, redirectResponse, &substitute)) return true;
        answer = std::move(substitute);
        return false;  // the first observer that answers decides
    });
    {
        std::lock_guard guard(lock());
        if (!isCurrentLocked(connection)) return std::nullopt;
        // Storing nullopt also marks the refusal for didReceiveResponse, which cancels the
        // download when request_ is empty.
        request_ = answer;
    }
    // The cancel runs with no lock held, since it reports to observers.
    if (!answer) cancel();
    return answer;
}

// Called under the lock from didReceiveResponse. createdPath is set only when lstat found no file
// there, so only a newly made file is announced.
bool DownloadContentGeneral::openTemporaryFile(fnd::Error* error, std::optional<std::string>* createdPath) {
    const auto temporary = temporaryFilePath();
    if (!temporary) {
        *error = fnd::Error::posix(EINVAL);
        return false;
    }
    struct stat st;
    const bool existed = ::lstat(temporary->c_str(), &st) == 0;
    // If the folder cannot be made, the open below reports the error.
    fnd::createDirectory(fnd::deletingLastPathComponent(*temporary), true);
    // Always from empty: a leftover of an interrupted run, or the part of a timed-out try, would
    // otherwise stay in front of the new body. Never through a link.
    const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::open(temporary->c_str(), flags, 0644);
    // With O_NOFOLLOW, a symbolic link at that name fails with ELOOP. The link itself is unlinked
    // and the open is tried once more, which makes a plain file.
    if (fd < 0 && errno == ELOOP && ::unlink(temporary->c_str()) == 0) fd = ::open(temporary->c_str(), flags, 0644);
    if (fd < 0) {
        *error = fnd::Error::posix(errno, *temporary);
        return false;
    }
    fhTemporary_ = fd;
    if (!existed) *createdPath = *temporary;
    return true;
}

// Checks run in order: a refusal in willSendRequest cancels, an HTTP status of 400 or above fails,
// and an observer returning false cancels. Only after these is there a room check and the file
// opened.
void DownloadContentGeneral::didReceiveResponse(fnd::URLConnection& connection,
                                                const std::shared_ptr<const fnd::URLResponse>& response) {
    bool refused = false;
    std::optional<int> errorStatus;
    {
        std::lock_guard guard(lock());
        if (!isCurrentLocked(connection)) return;
        if (!request_) {
            refused = true;
        } else {
            response_ = response;
            // The expected size may be negative when no length was announced; the checks below
            // treat any value under 0 as unknown.
            setExpectedSize(response->expectedContentLength());
            setMIMETypeLocked(response->mimeType());
            if (const auto* http = response->asHTTP(); http && http->statusCode() >= 400)
                errorStatus = http->statusCode();
        }
    }
    if (refused) {
        cancel();
        return;
    }
    if (errorStatus) {
        // An error page is not the file that was asked for.
        fnd::Error error = fnd::makeURLError(fnd::URLErrorCode::BadServerResponse, &response->url());
        error.userInfo[kStatusCodeKey] = fnd::Value(*errorStatus);
        finishConnection();
        handleDidFailWithError(error);
        return;
    }
    bool accepted = true;
    report([&](DownloadContentDelegate& observer) {
        accepted = observer.downloadContentResponse(*this);
        return accepted;
    });
    if (!accepted) {
        cancel();
        return;
    }
    std::optional<fnd::Error> failure;
    std::optional<std::string> created;
    {
        std::lock_guard guard(lock());
        if (!isCurrentLocked(connection)) return;
        // Zeroed for each response, matching the file that openTemporaryFile empties, so a retry
        // counts from the start.
        setRecievedSize(0);
        // Before any byte: a body that cannot fit is refused with the reason.
        failure = roomForLocked(expectedSize() >= 0 ? expectedSize() : kFreeSpaceCheckBytes);
        fnd::Error error;
        if (!failure && openTemporaryFile(&error, &created)) {
            resetSpeedWindowLocked();
            // The next disk check comes once the received size reaches 4 MiB.
            nextFreeSpaceCheck_ = kFreeSpaceCheckBytes;
        } else if (!failure) {
            failure = error;
        }
    }
    if (failure) {
        fnd::logLine("DownloadContentGeneral#didReceiveResponse Error opening the temporary file: " +
                     failure->localizedDescription());
        finishConnection();
        handleDidFailWithError(*failure);
        return;
    }
    // Posted outside the lock, and only for a temporary file this response created.
    if (created) {
        fnd::Dictionary info;
        info[kPathArrayKey] = fnd::Value(fnd::Array{fnd::Value(*created)});
        fnd::NotificationCenter::defaultCenter().post(kNotificationUpdatedContentsFiles, this, std::move(info));
    }
}

void DownloadContentGeneral::didReceiveData(fnd::URLConnection& connection, const fnd::Data& data) {
    std::optional<fnd::Error> failure;
    bool pastLength = false;
    {
        std::lock_guard guard(lock());
        if (!isCurrentLocked(connection) || fhTemporary_ < 0) return;
        // A body longer than announced ends at the announced length.
        const std::int64_t received = recievedSize();
        std::size_t size = data.size();
        // For example, with 1000 bytes expected, 900 received and a 300-byte piece, only 100 bytes
        // are written, and the download finishes after this piece.
        if (expectedSize() >= 0 && received + static_cast<std::int64_t>(size) > expectedSize()) {
            size = static_cast<std::size_t>(std::max<std::int64_t>(0, expectedSize() - received));
            pastLength = true;
        }
        // A body that never ends is checked before each stretch, so that this piece and the
        // stretch after it fit above the reserve.
        const std::int64_t after = received + static_cast<std::int64_t>(size);
        // In memory, every piece is checked against kMaxDataLength. On disk, the check runs only
        // when this piece reaches nextFreeSpaceCheck_; it then asks for the piece plus 4 MiB,
        // capped at what is still announced, and moves the next check 4 MiB past this piece.
        if (!path() || after >= nextFreeSpaceCheck_) {
            std::int64_t ahead = static_cast<std::int64_t>(size);
            if (path()) {
                ahead += kFreeSpaceCheckBytes;
                if (expectedSize() >= 0) ahead = std::min(ahead, expectedSize() - received);
            }
            failure = roomForLocked(ahead);
            nextFreeSpaceCheck_ = after + kFreeSpaceCheckBytes;
        }
        std::size_t done = 0;
        while (!failure && done < size) {
            const ssize_t n = ::write(fhTemporary_, data.data() + done, size - done);
            // An interrupted write is tried again; a write of zero bytes counts as EIO.
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                failure = fnd::Error::posix(n < 0 ? errno : EIO, temporaryFilePath().value_or(""));
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        // The count moves on only when the whole piece was written.
        if (!failure) setRecievedSize(after);
    }
    if (failure) {
        // A full disk must not end as a "finished" file that is cut short.
        finishConnection();
        handleDidFailWithError(*failure);
        return;
    }
    // Progress for the cut piece is reported before the download finishes at the announced length.
    handleProgress();
    if (pastLength) {
        fnd::logLine("DownloadContentGeneral: the body ran past its announced length; it ends there");
        handleDidFinishLoading();
    }
}

void DownloadContentGeneral::didFinishLoading(fnd::URLConnection& connection) {
    {
        std::lock_guard guard(lock());
        if (!isCurrentLocked(connection)) return;
    }
    handleDidFinishLoading();
}

void DownloadContentGeneral::didFailWithError(fnd::URLConnection& connection, const fnd::Error& error) {
    {
        std::lock_guard guard(lock());
        if (!isCurrentLocked(connection)) return;
    }
    // Clearing the operation here is what lets retryDownloading go ahead. The retry is posted
    // without waiting and holds a strong reference until it runs.
    finishConnection();
    const bool timedOut =
        error.domain == fnd::kURLErrorDomain && error.code == static_cast<int>(fnd::URLErrorCode::TimedOut);
    if (timedOut && countRetry() < kMaxRetries) {
        auto self = std::static_pointer_cast<DownloadContentGeneral>(shared_from_this());
        fnd::performOnMainThread([self] { self->retryDownloading(); }, false);
        return;
    }
    handleDidFailWithError(error);
}

// Only logs the host. Answering false leaves every certificate that failed verification rejected.
bool DownloadContentGeneral::canAuthenticateAgainstProtectionSpace(fnd::URLConnection&,
                                                                   const fnd::URLProtectionSpace& space) {
    fnd::logLine("DownloadContentGeneral: the certificate of " + space.host + " failed verification");
    return false;
}

}  // namespace korvane
