/*
 * Keeps one downloaded URL as a file in the caches folder, named from the host and a digest of the
 * URL. validate starts a conditional GET that is sent with If-Modified-Since when the file exists.
 * The Relay passes connection events to the handlers here until cleanUpConnection detaches it. A
 * timer ends a fetch that runs past kTimeout. Every end of a fetch cleans up first and then tells
 * the delegate once, with DidEnd for a written file or a 304, or with DidFail.
 */
#include "TealCachedFile.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include "TealNetworkUtilities.h"
#include "crypto/Crypto.h"
#include "fnd/Files.h"
#include "fnd/Log.h"
#include "fnd/Strings.h"
#include "fnd/RunLoop.h"
#include "fnd/URLError.h"
#include "fnd/URLResponse.h"

namespace korvane {

namespace {

const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// One mutex guards both test overrides, the caches folder and the certificate authority file.
std::mutex& cachesMutex() {
    static std::mutex m;
    return m;
}
std::string& cachesOverride() {
    static std::string s;
    return s;
}

std::string& authorityOverride() {
    static std::string s;
    return s;
}

std::string cachesFolder() {
    {
        std::lock_guard<std::mutex> lock(cachesMutex());
        if (!cachesOverride().empty()) return cachesOverride();
    }
    // Without an override, the folder is Library/Caches under the home directory.
    return fnd::homeDirectory() + "/Library/Caches";
}

// The host as one safe path component: no separators, no dot-only names.
std::string folderNameForHost(const std::optional<std::string>& host) {
    std::string name;
    for (char c : host.value_or("")) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                  c == '-' || c == '_';
        name += ok ? c : '_';
    }
    // Example: ".." becomes "_..", an empty host becomes "_", and "a/b" becomes "a_b" from the
    // loop above.
    if (name.empty() || name.find_first_not_of('.') == std::string::npos) name = "_" + name;
    if (name.size() > 200) name.resize(200);
    return name;
}

}  // namespace

// Receives the connection's events and passes them on while its owner lives.
class TealCachedFile::Relay : public fnd::URLConnectionDelegate {
public:
    explicit Relay(TealCachedFile* owner) : owner_(owner) {}
    // Called by cleanUpConnection. After this, any late connection event is dropped, and
    // willSendRequest just lets the request through.
    void detach() { owner_ = nullptr; }

    std::optional<fnd::URLRequest> willSendRequest(fnd::URLConnection&, const fnd::URLRequest& request,
                                                   const fnd::URLResponse* redirect) override {
        if (!owner_) return request;
        return owner_->willSendRequest(request, redirect);
    }
    void didReceiveResponse(fnd::URLConnection&, const std::shared_ptr<const fnd::URLResponse>& response) override {
        if (owner_ && response) owner_->didReceiveResponse(*response);
    }
    void didReceiveData(fnd::URLConnection&, const fnd::Data& data) override {
        if (owner_) owner_->didReceiveData(data);
    }
    void didFinishLoading(fnd::URLConnection&) override {
        if (owner_) owner_->didFinishLoading();
    }
    void didFailWithError(fnd::URLConnection&, const fnd::Error& error) override {
        if (owner_) owner_->didFailWithError(error);
    }

private:
    TealCachedFile* owner_;
};

// httpDestinationURL_ starts as the source URL and follows redirects in willSendRequest.
TealCachedFile::TealCachedFile(TealCachedFileDelegate* delegate, fnd::URL url, std::int64_t maxBytes)
    : delegate_(delegate), sourceURL_(std::move(url)), maxBytes_(maxBytes), httpDestinationURL_(sourceURL_) {}

TealCachedFile::~TealCachedFile() {
    // The delegate is cleared first, so no callback that comes in while the connection is being
    // cancelled reaches the delegate.
    delegate_ = nullptr;
    cleanUpConnection();
}

void TealCachedFile::setCertificateAuthorityFileForTesting(std::string path) {
    std::lock_guard<std::mutex> lock(cachesMutex());
    authorityOverride() = std::move(path);
}

void TealCachedFile::setCachesFolderForTesting(std::string folder) {
    std::lock_guard<std::mutex> lock(cachesMutex());
    cachesOverride() = std::move(folder);
}

const std::string& TealCachedFile::filePath() const {
    if (filePath_.empty()) {
        // The digest of the whole URL text names the file, so no URL can reach outside the
        // host's folder and two URLs never share a file.
        std::string digest = crypto::hexString(crypto::md5(sourceURL_.absoluteString()), false);
        // The path is worked out once and kept. The digest is lower-case hex of the MD5 of the URL
        // text.
        filePath_ = cachesFolder() + "/" + folderNameForHost(sourceURL_.host()) + "/" + digest;
    }
    return filePath_;
}

std::optional<std::string> TealCachedFile::content() const {
    std::optional<fnd::Data> data = fnd::readFile(filePath());
    if (!data) return std::nullopt;
    std::string text(data->begin(), data->end());
    // A file that cannot be read, or that is not valid UTF-8, gives nullopt.
    if (!fnd::isValidUTF8(text)) return std::nullopt;
    return text;
}

bool TealCachedFile::hasContent() const {
    bool isDirectory = false;
    // A directory at the path does not count as content.
    return fnd::fileExists(filePath(), &isDirectory) && !isDirectory;
}

std::optional<std::string> TealCachedFile::fileModificationDate() const {
    std::optional<fnd::FileAttributes> attributes = fnd::attributesOfItem(filePath(), true);
    if (!attributes) return std::nullopt;
    return formatHTTPDate(attributes->modificationDate);
}

std::string TealCachedFile::formatHTTPDate(fnd::Date date) {
    // The time is rounded down to whole seconds, then broken into UTC fields. The text has the
    // form "Ddd, dd Mon yyyy hh:mm:ss" with no zone.
    std::time_t t = static_cast<std::time_t>(std::floor(date.timeIntervalSinceReferenceDate() + fnd::Date::kReferenceToUnix));
    std::tm tm{};
    gmtime_r(&t, &tm);
    return fnd::format("%s, %02d %s %04d %02d:%02d:%02d", kDays[tm.tm_wday], tm.tm_mday, kMonths[tm.tm_mon],
                       tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

std::optional<fnd::Date> TealCachedFile::parseHTTPDate(std::string_view text) {
    std::string s = fnd::trim(text);
    char day[4] = {}, month[4] = {};
    int mday = 0, year = 0, hour = 0, minute = 0, second = 0, used = 0;
    // %n records how many characters were read. Checking it below turns down any text left after
    // the seconds, including a zone name, so callers strip "GMT" first.
    if (std::sscanf(s.c_str(), "%3s, %d %3s %d %d:%d:%d%n", day, &mday, month, &year, &hour, &minute, &second,
                    &used) != 7)
        return std::nullopt;
    if (static_cast<size_t>(used) != s.size()) return std::nullopt;
    int mon = -1;
    for (int i = 0; i < 12; ++i)
        if (std::strcmp(month, kMonths[i]) == 0) mon = i;
    // Each field is checked for range, but the day of the month is not checked against the month.
    // timegm normalizes whatever is left.
    if (mon < 0 || mday < 1 || mday > 31 || hour > 23 || minute > 59 || second > 60 || year < 1970 ||
        year > 9999 || hour < 0 || minute < 0 || second < 0)
        return std::nullopt;
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = mon;
    tm.tm_mday = mday;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    std::time_t t = timegm(&tm);
    return fnd::Date::fromUnix(static_cast<double>(t));
}

std::string TealCachedFile::description() const {
    return fnd::format("<TealCachedFile: %p> HTTP code: %i\n\turl: %s\n\tfile: %s", static_cast<const void*>(this),
                       httpStatusCode_, sourceURL_.absoluteString().c_str(), filePath().c_str());
}

void TealCachedFile::validate() {
    // A fetch already in flight makes these calls do nothing, so a repeated validate does not
    // start a second connection.
    if (!connection_) beginFetch(false);
}

void TealCachedFile::validateWithCacheBuster() {
    if (!connection_) beginFetch(true);
}

void TealCachedFile::cancel() { cleanUpConnection(); }

void TealCachedFile::invalidate() {
    cleanUpConnection();
    // Ends any fetch and deletes the cached file.
    fnd::removeItem(filePath());
}

void TealCachedFile::beginFetch(bool cacheBuster) {
    fnd::URL url = sourceURL_;
    if (cacheBuster) {
        // The query gains unique=<whole seconds since the reference date>, so caches along the way
        // cannot answer it. If the append fails, the plain URL is used.
        std::string now = fnd::format("%.0f", fnd::Date::now().timeIntervalSinceReferenceDate());
        if (auto busted = TealNetworkUtilities::appendQueryKey("unique", now, sourceURL_)) url = *busted;
    }
    fnd::URLRequest request(url, fnd::URLRequestCachePolicy::ReloadIgnoringLocalCacheData, kTimeout);
    // The response is limited to maxBytes_.
    request.setMaximumResponseLength(maxBytes_);
    request.setHTTPShouldHandleCookies(true);
    std::string agent = TealNetworkUtilities::userAgentString();
    if (!agent.empty()) request.setValue(agent, "User-Agent");
    // The header is sent only when a regular file is already cached, so the server can answer 304.
    if (hasContent()) request.setValue(fileModificationDate(), "If-Modified-Since");
    {
        std::lock_guard<std::mutex> lock(cachesMutex());
        if (!authorityOverride().empty()) request.setCertificateAuthorityFile(authorityOverride());
    }

    if (!fnd::URLConnection::canHandleRequest(request)) {
        // When no connection can handle the request, the delegate is told at once with no error,
        // and nothing is left running.
        if (delegate_) delegate_->cachedFileDownloadDidFail(*this, std::nullopt);
        return;
    }
    relay_ = std::make_shared<Relay>(this);
    // The buffer is made empty but present, since didReceiveData appends only to a present buffer.
    receivedData_ = fnd::Data{};
    connection_ = fnd::URLConnection::make(request, relay_);
    std::weak_ptr<int> alive = life_;
    // The timer holds only a weak view of life_. If this object has been destroyed before the
    // timer fires, the callback does nothing.
    deadline_ = fnd::Timer::scheduled(kTimeout, false, [this, alive](fnd::Timer&) {
        if (!alive.expired()) deadlinePassed();
    });
}

void TealCachedFile::deadlinePassed() {
    deadline_.reset();
    // The fetch may have ended just before the deadline, and then there is nothing to time out.
    if (!connection_) return;
    fnd::logLine("<Teal> A fetch took too long: " + sourceURL_.stringWithoutCredentials());
    cleanUpConnection();
    if (delegate_)
        delegate_->cachedFileDownloadDidFail(*this, fnd::makeURLError(fnd::URLErrorCode::TimedOut, &sourceURL_));
}

void TealCachedFile::cleanUpConnection() {
    // The timer is stopped, the connection cancelled and the relay detached, so no further event
    // reaches this object. The partial data and date are thrown away as well.
    if (deadline_) deadline_->invalidate();
    deadline_.reset();
    if (connection_) connection_->cancel();
    connection_.reset();
    if (relay_) relay_->detach();
    relay_.reset();
    receivedData_.reset();
    receivedModificationDate_.reset();
}

std::optional<fnd::URLRequest> TealCachedFile::willSendRequest(const fnd::URLRequest& request,
                                                               const fnd::URLResponse* redirect) {
    httpDestinationURL_ = request.url();
    if (redirect) {
        // The redirect's headers are kept, so they can be read even if the fetch ends here.
        if (const fnd::HTTPURLResponse* http = redirect->asHTTP()) httpHeaders_ = http->allHeaderFields();
        if (delegate_) {
            // The delegate may destroy this object while it answers.
            std::weak_ptr<int> alive = life_;
            std::optional<fnd::Error> error = delegate_->cachedFileShouldRedirectToURL(*this, request.url());
            // If the delegate destroyed this object while answering, no member may be touched, so
            // the request is just returned.
            if (alive.expired()) return request;
            if (error) {
                // The delegate may be gone after this call, so end first and tell last.
                cleanUpConnection();
                if (delegate_) delegate_->cachedFileDownloadDidFail(*this, error);
            }
        }
    }
    return request;
}

void TealCachedFile::didReceiveResponse(const fnd::URLResponse& response) {
    // Each new response starts the body over, so bytes from an earlier response are dropped.
    if (receivedData_) receivedData_->clear();
    const fnd::HTTPURLResponse* http = response.asHTTP();
    if (!http) return;
    httpStatusCode_ = http->statusCode();
    httpHeaders_ = http->allHeaderFields();
    if (httpStatusCode_ == 200) {
        std::optional<std::string> lastModified = http->valueForHTTPHeaderField("Last-Modified");
        if (lastModified) {
            size_t gmt = lastModified->find("GMT");
            // The text is cut just before "GMT" because parseHTTPDate does not accept a zone. The
            // trailing space left behind is trimmed there.
            if (gmt != std::string::npos) lastModified->resize(gmt);
        }
        receivedModificationDate_ = lastModified;
    } else if (httpStatusCode_ == 304) {
        // With 304, the cached file stays as it is and the fetch counts as a success. Any status
        // other than 200 or 304 fails with no error.
        cleanUpConnection();
        if (delegate_) delegate_->cachedFileDownloadDidEnd(*this);
    } else {
        cleanUpConnection();
        if (delegate_) delegate_->cachedFileDownloadDidFail(*this, std::nullopt);
    }
}

void TealCachedFile::didReceiveData(const fnd::Data& data) {
    if (receivedData_) receivedData_->insert(receivedData_->end(), data.begin(), data.end());
}

void TealCachedFile::didFinishLoading() {
    const std::string& path = filePath();
    fnd::Error error;
    bool ok = fnd::createDirectory(fnd::deletingLastPathComponent(path), true, &error) &&
              fnd::writeFileAtomically(path, receivedData_.value_or(fnd::Data{}), &error);
    if (ok && receivedModificationDate_) {
        if (std::optional<fnd::Date> date = parseHTTPDate(*receivedModificationDate_)) {
            // The file gets the server's Last-Modified time in whole seconds, so the next
            // If-Modified-Since sends back that same time. Example: 12.7 seconds past a minute
            // becomes 12.
            fnd::Date whole(std::floor(date->timeIntervalSinceReferenceDate()));
            fnd::setModificationDate(path, whole);
        }
    }
    // The delegate may destroy this object, so it is told last.
    cleanUpConnection();
    if (!delegate_) return;
    if (ok)
        delegate_->cachedFileDownloadDidEnd(*this);
    else
        delegate_->cachedFileDownloadDidFail(*this, error);
}

void TealCachedFile::didFailWithError(const fnd::Error& error) {
    // Connection errors go to the delegate as they are, after cleanup.
    cleanUpConnection();
    if (delegate_) delegate_->cachedFileDownloadDidFail(*this, error);
}

}  // namespace korvane
