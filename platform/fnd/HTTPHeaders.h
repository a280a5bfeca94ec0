#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

// HTTP header text: field maps, response heads as they arrive from the network, and the values
// that URL loading reads out of them. Everything here takes hostile input: bad text gives an
// empty or absent result, never an exception.
namespace fnd {

// ASCII case-insensitive ordering for header names.
struct HeaderNameLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
};
// Header fields by name, compared without regard to case; a name keeps the case it was first
// stored with.
using HTTPHeaderFields = std::map<std::string, std::string, HeaderNameLess>;

// Collects one response head, line by line (status line, header lines, the empty line).
// A new status line starts over, so interim responses (100 Continue) and proxy CONNECT replies
// leave nothing behind. Repeated fields are joined with ", "; folded lines continue the field
// before them. Limits keep a hostile peer from growing the head without bound.
class HTTPResponseHead {
public:
    enum class State { Empty, Headers, Complete, Invalid };

    // One line, with or without its CR LF.
    void addLine(std::string_view line);
    State state() const { return state_; }
    int statusCode() const { return status_; }
    const std::string& reasonPhrase() const { return reason_; }
    const HTTPHeaderFields& fields() const { return fields_; }
    void reset();

    static constexpr size_t kMaxFields = 500;
    static constexpr size_t kMaxBytes = 256 * 1024;

private:
    State state_ = State::Empty;
    int status_ = 0;
    std::string reason_;
    HTTPHeaderFields fields_;
    std::string lastName_;
    size_t bytes_ = 0;
};

// "HTTP/1.1 404 Not Found" -> 404 and "Not Found"; nullopt when it is not a status line.
std::optional<int> parseStatusLine(std::string_view line, std::string* reason = nullptr);

// Content-Type "text/html; charset=\"UTF-8\"" -> MIME type "text/html" (lower case) and
// charset "UTF-8" (as written). Empty MIME type when the value has none.
struct ContentType {
    std::string mimeType;
    std::optional<std::string> charset;
};
ContentType parseContentType(std::string_view value);

// The length a Content-Length value promises: digits only, else nullopt. Repeated values (joined
// with ", ") count only when they agree.
std::optional<std::int64_t> parseContentLength(std::string_view value);

// The file name a Content-Disposition value carries: the RFC 5987 "filename*" form (UTF-8 or
// ISO-8859-1, percent-encoded) wins over "filename" (quoted or a token). Raw, not sanitised.
std::optional<std::string> filenameFromContentDisposition(std::string_view value);

// One file name cut to at most maxBytes bytes (the file systems' name limit): the stem is
// shortened and the extension (up to 32 bytes with its dot) kept, never inside a UTF-8
// character. A name that fits is returned as it is.
std::string fittingFileName(std::string_view name, std::size_t maxBytes = 255);

// A name that is safe to use as one file name inside a folder: whatever follows the last "/" or
// "\", without control characters, without leading dots or blanks and without trailing blanks,
// at most 255 bytes of valid UTF-8 (other bytes are read as ISO-8859-1; a longer name loses
// the end of its stem, not its extension). Empty when nothing usable is left ("..", ".", "/", "").
std::string sanitizedFilename(std::string_view name);

// A small table of the MIME types the app meets: "pdf" -> "application/pdf" and back.
// Extensions compare without case; unknown ones give nullopt.
std::optional<std::string> mimeTypeForPathExtension(std::string_view extension);
std::optional<std::string> preferredExtensionForMIMEType(std::string_view mimeType);

}  // namespace fnd
