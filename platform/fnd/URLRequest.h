#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fnd/HTTPHeaders.h"
#include "fnd/URL.h"
#include "fnd/Value.h"

namespace fnd {

// How a request may use cached responses, numbered as on the platform.
enum class URLRequestCachePolicy : int {
    UseProtocolCachePolicy = 0,
    ReloadIgnoringLocalCacheData = 1,
    ReturnCacheDataElseLoad = 2,
    ReturnCacheDataDontLoad = 3,
    ReloadIgnoringLocalAndRemoteCacheData = 4,
    ReloadRevalidatingCacheData = 5,
};

// A URL request; a plain value, copied freely. Method "GET", time-out 60 s, protocol cache
// policy and cookie handling on unless set otherwise.
class URLRequest {
public:
    static constexpr double kDefaultTimeoutInterval = 60.0;
    static constexpr int kDefaultMaximumRedirects = 16;

    URLRequest() = default;
    explicit URLRequest(URL url,
                        URLRequestCachePolicy cachePolicy = URLRequestCachePolicy::UseProtocolCachePolicy,
                        double timeoutInterval = kDefaultTimeoutInterval);

    const URL& url() const { return url_; }
    void setURL(URL url) { url_ = std::move(url); }

    const std::string& httpMethod() const { return method_; }
    void setHTTPMethod(std::string method);  // empty means "GET"

    const HTTPHeaderFields& allHTTPHeaderFields() const { return headers_; }
    std::optional<std::string> valueForHTTPHeaderField(std::string_view field) const;
    // Replaces the field (whatever the case of its name); nullopt removes it.
    void setValue(std::optional<std::string> value, std::string_view field);
    // Appends to an existing field with ", ", or adds it.
    void addValue(std::string_view value, std::string_view field);
    void setAllHTTPHeaderFields(HTTPHeaderFields fields) { headers_ = std::move(fields); }

    // The body: bytes in memory, or a stream read from a file when the request is sent (the
    // file is opened then; its size at that moment is the length sent). Setting one clears the
    // other.
    const Data& httpBody() const { return body_; }
    void setHTTPBody(Data body);
    const std::string& httpBodyStreamFile() const { return bodyFile_; }
    void setHTTPBodyStreamFile(std::string path);
    bool hasBody() const { return !body_.empty() || !bodyFile_.empty(); }

    // Seconds without any progress (connecting, sending, waiting, receiving) before the load
    // fails with a time-out, counted on the shared clock (a test's manual clock expires it
    // without waiting). Values of 0 or less, or NaN, mean the default.
    double timeoutInterval() const { return timeout_; }
    void setTimeoutInterval(double seconds);

    URLRequestCachePolicy cachePolicy() const { return cachePolicy_; }
    void setCachePolicy(URLRequestCachePolicy policy) { cachePolicy_ = policy; }

    const std::optional<URL>& mainDocumentURL() const { return mainDocumentURL_; }
    void setMainDocumentURL(std::optional<URL> url) { mainDocumentURL_ = std::move(url); }

    bool httpShouldHandleCookies() const { return handleCookies_; }
    void setHTTPShouldHandleCookies(bool on) { handleCookies_ = on; }

    // Limits of this layer (the platform had fixed ones). Redirects beyond the maximum fail
    // with the too-many-redirects error; a body longer than the maximum length (0: no limit)
    // fails with the data-length error.
    int maximumRedirects() const { return maxRedirects_; }
    void setMaximumRedirects(int n) { maxRedirects_ = n < 0 ? 0 : n; }
    std::int64_t maximumResponseLength() const { return maxResponseLength_; }
    void setMaximumResponseLength(std::int64_t bytes) { maxResponseLength_ = bytes < 0 ? 0 : bytes; }

    // Whether a file: URL may be read. Off unless the caller asks for it by name, so a URL that
    // came from outside (an ad, a page) never reads a local file.
    bool allowsFileURL() const { return allowsFile_; }
    void setAllowsFileURL(bool allow) { allowsFile_ = allow; }

    // A PEM file of certificate authorities to trust instead of the system's (a private CA).
    // Certificates are always verified: there is no way to accept an unverified server.
    const std::string& certificateAuthorityFile() const { return caFile_; }
    void setCertificateAuthorityFile(std::string path) { caFile_ = std::move(path); }

private:
    URL url_;
    std::string method_ = "GET";
    HTTPHeaderFields headers_;
    Data body_;
    std::string bodyFile_;
    double timeout_ = kDefaultTimeoutInterval;
    URLRequestCachePolicy cachePolicy_ = URLRequestCachePolicy::UseProtocolCachePolicy;
    std::optional<URL> mainDocumentURL_;
    bool handleCookies_ = true;
    int maxRedirects_ = kDefaultMaximumRedirects;
    std::int64_t maxResponseLength_ = 0;
    bool allowsFile_ = false;
    std::string caFile_;
};

}  // namespace fnd
