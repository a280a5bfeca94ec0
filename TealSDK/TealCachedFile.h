#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "fnd/Date.h"
#include "fnd/Error.h"
#include "fnd/HTTPHeaders.h"
#include "fnd/URL.h"
#include "fnd/URLConnection.h"
#include "fnd/Value.h"

namespace korvane {

class TealCachedFile;

// Told how a fetch ended. Every failure arrives once through downloadDidFail.
class TealCachedFileDelegate {
public:
    virtual ~TealCachedFileDelegate() = default;
    // error is nullopt for an HTTP status other than 200/304 and for a fetch that could not start.
    virtual void cachedFileDownloadDidFail(TealCachedFile& file, const std::optional<fnd::Error>& error) = 0;
    virtual void cachedFileDownloadDidEnd(TealCachedFile& file) = 0;
    // Return an error to stop the fetch at this redirect, nullopt to follow it.
    virtual std::optional<fnd::Error> cachedFileShouldRedirectToURL(TealCachedFile& file, const fnd::URL& url) = 0;
};

// One URL fetched into a file under the caches folder with a conditional request, so that an
// unchanged file is not downloaded again. Callbacks arrive on the run loop of the thread that
// started the fetch. The delegate is not owned; it may destroy this object from a callback.
class TealCachedFile {
public:
    // A fetch ends with a failure when its body passes maxBytes, when nothing arrives for
    // kTimeout seconds, or when it has not ended kTimeout seconds after it began (a body that
    // trickles forever).
    static constexpr std::int64_t kMaxPageBytes = 1 << 20;    // the support script, ad pages
    static constexpr std::int64_t kMaxPingBytes = 64 << 10;   // tracking pings
    static constexpr double kTimeout = 30;

    TealCachedFile(TealCachedFileDelegate* delegate, fnd::URL url, std::int64_t maxBytes = kMaxPageBytes);
    ~TealCachedFile();
    TealCachedFile(const TealCachedFile&) = delete;
    TealCachedFile& operator=(const TealCachedFile&) = delete;

    // Start a fetch unless one runs; the cache buster adds "unique=<now>" to the query.
    void validate();
    void validateWithCacheBuster();
    void cancel();
    // Cancels and deletes the cache file.
    void invalidate();

    // The file as UTF-8 text; nullopt when it cannot be read or is not UTF-8.
    std::optional<std::string> content() const;
    bool hasContent() const;
    const std::string& filePath() const;
    // The file's modification time as an HTTP date without zone suffix; nullopt without a file.
    std::optional<std::string> fileModificationDate() const;

    // "EEE, dd MMM yyyy HH:mm:ss" in GMT, English names, no zone suffix.
    static std::string formatHTTPDate(fnd::Date date);
    // The same pattern read back (surrounding blanks ignored); nullopt when it does not fit.
    static std::optional<fnd::Date> parseHTTPDate(std::string_view text);

    const fnd::URL& sourceURL() const { return sourceURL_; }
    const fnd::URL& httpDestinationURL() const { return httpDestinationURL_; }
    int httpStatusCode() const { return httpStatusCode_; }
    const fnd::HTTPHeaderFields& httpHeaders() const { return httpHeaders_; }
    TealCachedFileDelegate* delegate() const { return delegate_; }
    void setDelegate(TealCachedFileDelegate* delegate) { delegate_ = delegate; }
    bool isFetching() const { return connection_ != nullptr; }

    std::string description() const;

    // Where cache files go; empty means <home>/Library/Caches.
    static void setCachesFolderForTesting(std::string folder);
    // A PEM file of authorities to trust instead of the system's (a test's own peer); empty: the
    // system's. Certificates are verified either way.
    static void setCertificateAuthorityFileForTesting(std::string path);

private:
    class Relay;
    friend class Relay;

    void beginFetch(bool cacheBuster);
    void cleanUpConnection();

    std::optional<fnd::URLRequest> willSendRequest(const fnd::URLRequest& request, const fnd::URLResponse* redirect);
    void didReceiveResponse(const fnd::URLResponse& response);
    void didReceiveData(const fnd::Data& data);
    void didFinishLoading();
    void didFailWithError(const fnd::Error& error);

    void deadlinePassed();

    TealCachedFileDelegate* delegate_;
    fnd::URL sourceURL_;
    std::int64_t maxBytes_;
    std::shared_ptr<fnd::Timer> deadline_;
    mutable std::string filePath_;
    std::shared_ptr<Relay> relay_;
    std::shared_ptr<fnd::URLConnection> connection_;
    std::optional<fnd::Data> receivedData_;
    std::optional<std::string> receivedModificationDate_;
    fnd::URL httpDestinationURL_;
    int httpStatusCode_ = 0;
    fnd::HTTPHeaderFields httpHeaders_;
    std::shared_ptr<int> life_ = std::make_shared<int>(0);  // expires with this object
};

}  // namespace korvane
