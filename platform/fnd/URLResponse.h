#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fnd/HTTPHeaders.h"
#include "fnd/URL.h"

namespace fnd {

class HTTPURLResponse;

// What a server (or the file system) said about a loaded resource. Immutable; shared between
// the connection and whoever keeps it.
class URLResponse {
public:
    URLResponse(URL url, std::string mimeType, std::int64_t expectedContentLength,
                std::optional<std::string> textEncodingName);
    virtual ~URLResponse();

    const URL& url() const { return url_; }
    // Lower case, e.g. "text/html"; "application/octet-stream" when nothing says otherwise.
    const std::string& mimeType() const { return mimeType_; }
    // -1 when unknown.
    std::int64_t expectedContentLength() const { return expectedLength_; }
    // The charset as the server wrote it ("utf-8", "Shift_JIS"), if it named one.
    const std::optional<std::string>& textEncodingName() const { return textEncoding_; }

    // A file name to save the body under: the Content-Disposition name, else the URL's last path
    // component, else "Unknown" plus an extension for the MIME type. Always safe as one name in
    // a folder (see sanitizedFilename); never empty.
    std::string suggestedFilename() const;

    virtual const HTTPURLResponse* asHTTP() const { return nullptr; }

protected:
    virtual std::optional<std::string> contentDisposition() const { return std::nullopt; }

private:
    URL url_;
    std::string mimeType_;
    std::int64_t expectedLength_;
    std::optional<std::string> textEncoding_;
};

class HTTPURLResponse : public URLResponse {
public:
    // MIME type, text encoding and expected length come from the fields.
    HTTPURLResponse(URL url, int statusCode, HTTPHeaderFields headerFields);

    int statusCode() const { return status_; }
    const HTTPHeaderFields& allHeaderFields() const { return fields_; }
    std::optional<std::string> valueForHTTPHeaderField(std::string_view name) const;

    const HTTPURLResponse* asHTTP() const override { return this; }

protected:
    std::optional<std::string> contentDisposition() const override;

private:
    int status_;
    HTTPHeaderFields fields_;
};

// The rule behind suggestedFilename, for any source of the three inputs.
std::string suggestedFilenameFor(const std::optional<std::string>& contentDisposition, const URL& url,
                                 std::string_view mimeType);

}  // namespace fnd
