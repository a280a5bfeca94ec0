/*
 * Builds response metadata. The base URLResponse normalises the MIME type and expected length.
 * HTTPURLResponse derives both, and the charset, from its header fields. suggestedFilenameFor
 * picks a save name from Content-Disposition, then the URL, then the MIME type. Through the
 * virtual contentDisposition, only an HTTP response offers a disposition to that choice.
 */
#include "fnd/URLResponse.h"

namespace fnd {

namespace {

// The MIME type a response has when its fields name none: by the URL's extension, else bytes.
std::string fallbackMimeType(const URL& url) {
    // An extension that has no known MIME type falls back to raw bytes.
    auto m = mimeTypeForPathExtension(url.pathExtension());
    return m ? *m : std::string("application/octet-stream");
}

// Gives -1 when there is a Content-Encoding other than identity, any Transfer-Encoding, or a
// Content-Length that is missing or unparsable. Example: "Content-Encoding: GZIP" lowercases to
// "gzip" and gives -1, whereas "Identity" or an empty value goes on to the length check.
std::int64_t expectedLengthFrom(const HTTPHeaderFields& fields) {
    // A coded body arrives decoded, so the coded length says nothing about what the caller gets.
    auto enc = fields.find("Content-Encoding");
    if (enc != fields.end()) {
        std::string v = enc->second;
        // Lowercases ASCII only, which is enough for the "identity" comparison.
        for (char& c : v) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if (!v.empty() && v != "identity") return -1;
    }
    auto te = fields.find("Transfer-Encoding");
    if (te != fields.end()) return -1;
    auto it = fields.find("Content-Length");
    if (it == fields.end()) return -1;
    auto n = parseContentLength(it->second);
    return n ? *n : -1;
}

// With no Content-Type field the ContentType is default-constructed, so the base constructor's
// fallback applies when its MIME type is empty.
ContentType contentTypeOf(const HTTPHeaderFields& fields) {
    auto it = fields.find("Content-Type");
    return it == fields.end() ? ContentType{} : parseContentType(it->second);
}

}  // namespace

// Any negative length collapses to -1, so -7 is stored as -1.
URLResponse::URLResponse(URL url, std::string mimeType, std::int64_t expectedContentLength,
                         std::optional<std::string> textEncodingName)
    : url_(std::move(url)),
      mimeType_(std::move(mimeType)),
      expectedLength_(expectedContentLength < 0 ? -1 : expectedContentLength),
      textEncoding_(std::move(textEncodingName)) {
    if (mimeType_.empty()) mimeType_ = fallbackMimeType(url_);
}

URLResponse::~URLResponse() = default;

std::string URLResponse::suggestedFilename() const {
    return suggestedFilenameFor(contentDisposition(), url_, mimeType_);
}

// The base is constructed before fields_, so headerFields is read for the type, charset and length
// before it is moved into fields_. It is parsed twice, once for the MIME type and once for the
// charset.
HTTPURLResponse::HTTPURLResponse(URL url, int statusCode, HTTPHeaderFields headerFields)
    : URLResponse(url, contentTypeOf(headerFields).mimeType, expectedLengthFrom(headerFields),
                  contentTypeOf(headerFields).charset),
      status_(statusCode),
      fields_(std::move(headerFields)) {}

std::optional<std::string> HTTPURLResponse::valueForHTTPHeaderField(std::string_view name) const {
    auto it = fields_.find(name);
    if (it == fields_.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> HTTPURLResponse::contentDisposition() const {
    return valueForHTTPHeaderField("Content-Disposition");
}

// Each candidate is sanitised and used only if the result is non-empty. Example: with no usable
// disposition name and an empty sanitised last path component, a MIME type with preferred
// extension ext gives "Unknown.ext", and one with none gives "Unknown".
std::string suggestedFilenameFor(const std::optional<std::string>& contentDisposition, const URL& url,
                                 std::string_view mimeType) {
    if (contentDisposition) {
        if (auto name = filenameFromContentDisposition(*contentDisposition)) {
            std::string clean = sanitizedFilename(*name);
            if (!clean.empty()) return clean;
        }
    }
    std::string last = sanitizedFilename(url.lastPathComponent());
    if (!last.empty()) return last;
    auto ext = preferredExtensionForMIMEType(mimeType);
    return ext ? "Unknown." + *ext : std::string("Unknown");
}

}  // namespace fnd
