/*
 * Parses HTTP response head text and the header values URL loading reads, turning malformed input
 * into empty or absent results. HTTPResponseHead takes lines one at a time: a status line resets
 * it and opens the Headers state, field lines go into a map ordered by HeaderNameLess, and an
 * empty line completes the head. The value parsers share the local helpers: trimBlanks for edges,
 * parseParameters for the part after ';', and toUTF8 so stored text is UTF-8. sanitizedFilename
 * ends in fittingFileName, and both MIME lookups scan one table in order.
 */
#include "fnd/HTTPHeaders.h"

#include <algorithm>

#include "fnd/Strings.h"

namespace fnd {

namespace {

// Only A to Z change, so bytes of UTF-8 sequences pass through untouched.
char lowerASCII(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowerASCII(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = lowerASCII(c);
    return out;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Strips CR and LF as well as spaces and tabs, from both ends.
std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && (isBlank(s.front()) || s.front() == '\r' || s.front() == '\n')) s.remove_prefix(1);
    while (!s.empty() && (isBlank(s.back()) || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
    return s;
}

bool isTokenChar(char c) {
    // Rejects controls, space and DEL and above; bytes from 0x80 up are rejected whether char is
    // signed (they are negative) or unsigned.
    if (c <= 32 || c >= 127) return false;
    return std::string_view("()<>@,;:\\\"/[]?={}").find(c) == std::string_view::npos;
}

// Bytes as UTF-8 when they are, else as ISO-8859-1.
std::string toUTF8(std::string_view bytes) {
    // Valid UTF-8 is kept byte for byte; anything else is decoded byte by byte as Latin-1, and a
    // failed decode gives an empty string.
    if (isValidUTF8(bytes)) return std::string(bytes);
    auto d = decodeString(bytes.data(), bytes.size(), StringEncoding::ISOLatin1);
    return d ? *d : std::string();
}

// The parameters of a header value after its first ";": name (lower case) -> value, with quoted
// strings unquoted (backslash escapes honoured). The first occurrence of a name wins.
std::map<std::string, std::string> parseParameters(std::string_view s) {
    std::map<std::string, std::string> out;
    size_t i = 0;
    // Each pass reads one parameter, first skipping blanks and stray semicolons; e.g.
    // `charset="a\"b"; x=1` gives charset -> a"b and x -> 1.
    while (i < s.size()) {
        while (i < s.size() && (isBlank(s[i]) || s[i] == ';')) ++i;
        size_t nameStart = i;
        while (i < s.size() && s[i] != '=' && s[i] != ';') ++i;
        std::string name = lowerASCII(trimBlanks(s.substr(nameStart, i - nameStart)));
        std::string value;
        if (i < s.size() && s[i] == '=') {
            ++i;
            while (i < s.size() && isBlank(s[i])) ++i;
            if (i < s.size() && s[i] == '"') {
                ++i;
                while (i < s.size() && s[i] != '"') {
                    // A backslash takes the next character literally; a backslash that is the last
                    // byte is kept as itself.
                    if (s[i] == '\\' && i + 1 < s.size()) ++i;
                    value += s[i++];
                }
                // An unterminated quote takes the value to the end of the input; text after a
                // closing quote up to the next ';' is dropped.
                if (i < s.size()) ++i;  // closing quote
                while (i < s.size() && s[i] != ';') ++i;
            } else {
                size_t vs = i;
                while (i < s.size() && s[i] != ';') ++i;
                value = std::string(trimBlanks(s.substr(vs, i - vs)));
            }
        } else if (i < s.size()) {
            ++i;
        }
        // Empty names are dropped, and a repeated name keeps its first value.
        if (!name.empty() && !out.count(name)) out.emplace(std::move(name), std::move(value));
    }
    return out;
}

}  // namespace

// Compares lowered bytes as unsigned; a prefix sorts first, so "Content-Type" and "content-type"
// are equivalent keys and find() matches either spelling.
bool HeaderNameLess::operator()(std::string_view a, std::string_view b) const {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(lowerASCII(a[i]));
        unsigned char y = static_cast<unsigned char>(lowerASCII(b[i]));
        if (x != y) return x < y;
    }
    return a.size() < b.size();
}

std::optional<int> parseStatusLine(std::string_view line, std::string* reason) {
    line = trimBlanks(line);
    // The version after "HTTP/" is not checked; any spaces may separate it from the code.
    if (line.size() < 5 || line.substr(0, 5) != "HTTP/") return std::nullopt;
    size_t sp = line.find(' ');
    if (sp == std::string_view::npos) return std::nullopt;
    std::string_view rest = line.substr(sp + 1);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    if (rest.size() < 3) return std::nullopt;
    int code = 0;
    for (int i = 0; i < 3; ++i) {
        if (rest[i] < '0' || rest[i] > '9') return std::nullopt;
        code = code * 10 + (rest[i] - '0');
    }
    // The code must be exactly three digits followed by a space or the end: "HTTP/1.1 2000" and
    // "HTTP/1.1 099" both fail.
    if (rest.size() > 3 && rest[3] != ' ') return std::nullopt;
    if (code < 100) return std::nullopt;
    // "HTTP/1.1 404 Not Found" gives 404 and "Not Found"; with no text after the code the reason
    // is empty.
    if (reason) *reason = toUTF8(trimBlanks(rest.substr(3)));
    return code;
}

void HTTPResponseHead::reset() {
    state_ = State::Empty;
    status_ = 0;
    reason_.clear();
    fields_.clear();
    lastName_.clear();
    bytes_ = 0;
}

void HTTPResponseHead::addLine(std::string_view raw) {
    std::string_view line = raw;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);

    // Checked before the state, so a status line restarts the head from any state, including after
    // Complete or Invalid.
    if (auto code = parseStatusLine(line, nullptr)) {
        reset();
        // Parsed a second time because reset() has just cleared reason_.
        parseStatusLine(line, &reason_);
        status_ = *code;
        state_ = State::Headers;
        // Byte counts exclude the stripped CR LF.
        bytes_ = line.size();
        return;
    }
    // Before any status line a non-empty line makes the head Invalid and empty lines are ignored;
    // once Complete or Invalid, only a new status line changes anything.
    if (state_ != State::Headers) {
        if (state_ == State::Empty && !line.empty()) state_ = State::Invalid;
        return;
    }
    bytes_ += line.size();
    // The limit covers the status line and every header line; past 256 KiB the head is Invalid.
    if (bytes_ > kMaxBytes) {
        state_ = State::Invalid;
        return;
    }
    if (line.empty()) {
        state_ = State::Complete;
        return;
    }
    // A line starting with space or tab is appended, after one space, to the field named by the
    // last accepted field line; with none yet it is dropped.
    if (isBlank(line.front())) {
        // A folded line continues the field before it.
        if (!lastName_.empty()) {
            auto it = fields_.find(lastName_);
            if (it != fields_.end()) {
                std::string_view more = trimBlanks(line);
                if (!more.empty()) it->second.append(" ").append(toUTF8(more));
            }
        }
        return;
    }
    size_t colon = line.find(':');
    // Ignored lines leave lastName_ as it was, so a folded line after them still continues the
    // earlier field.
    if (colon == std::string_view::npos || colon == 0) return;  // not a field: ignored
    std::string_view name = line.substr(0, colon);
    // A name with a non-token byte, such as "Name :" with a space, drops the whole line.
    if (!std::all_of(name.begin(), name.end(), isTokenChar)) return;
    std::string value = toUTF8(trimBlanks(line.substr(colon + 1)));
    // Lookup ignores case, so "Accept: a" then "accept: b" gives Accept -> "a, b", keeping the
    // first spelling.
    auto it = fields_.find(name);
    if (it == fields_.end()) {
        // The limit counts distinct names; repeats of an existing name never reach it.
        if (fields_.size() >= kMaxFields) {
            state_ = State::Invalid;
            return;
        }
        fields_.emplace(std::string(name), std::move(value));
    } else {
        it->second.append(", ").append(value);
    }
    lastName_ = std::string(name);
}

ContentType parseContentType(std::string_view value) {
    ContentType out;
    size_t semi = value.find(';');
    std::string mime = lowerASCII(trimBlanks(value.substr(0, semi)));
    // Only "type/subtype" made of token characters is a MIME type.
    size_t slash = mime.find('/');
    // "Text/HTML; charset=UTF-8" gives text/html and UTF-8; "text", "/x", "a/" or "a/b/c" leave
    // mimeType empty.
    if (slash != std::string::npos && slash > 0 && slash + 1 < mime.size() &&
        mime.find('/', slash + 1) == std::string::npos &&
        std::all_of(mime.begin(), mime.end(), [](char c) { return isTokenChar(c) || c == '/'; })) {
        out.mimeType = mime;
    }
    if (semi != std::string_view::npos) {
        auto params = parseParameters(value.substr(semi + 1));
        auto it = params.find("charset");
        // An empty charset value leaves charset absent.
        if (it != params.end() && !it->second.empty()) out.charset = toUTF8(it->second);
    }
    return out;
}

std::optional<std::int64_t> parseContentLength(std::string_view value) {
    std::optional<std::int64_t> result;
    for (const std::string& part : split(value, ",")) {
        std::string_view v = trimBlanks(part);
        // At most 18 digits, so n stays below 10^18 and n * 10 cannot overflow int64; an empty
        // element, a sign or a blank inside fails the whole value.
        if (v.empty() || v.size() > 18) return std::nullopt;
        std::int64_t n = 0;
        for (char c : v) {
            if (c < '0' || c > '9') return std::nullopt;
            n = n * 10 + (c - '0');
        }
        // "5, 5" gives 5; "5, 6" gives nullopt.
        if (result && *result != n) return std::nullopt;
        result = n;
    }
    return result;
}

std::optional<std::string> filenameFromContentDisposition(std::string_view value) {
    size_t semi = value.find(';');
    // A value without parameters, such as "attachment", carries no name.
    if (semi == std::string_view::npos) return std::nullopt;
    auto params = parseParameters(value.substr(semi + 1));
    auto star = params.find("filename*");
    if (star != params.end()) {
        // charset'language'percent-encoded-bytes
        const std::string& v = star->second;
        size_t q1 = v.find('\'');
        size_t q2 = q1 == std::string::npos ? std::string::npos : v.find('\'', q1 + 1);
        // Without two apostrophes the starred form is skipped and the plain filename is used.
        if (q2 != std::string::npos) {
            std::string charset = lowerASCII(v.substr(0, q1));
            std::string bytes;
            std::string_view enc = std::string_view(v).substr(q2 + 1);
            bool ok = true;
            for (size_t i = 0; i < enc.size(); ++i) {
                if (enc[i] == '%') {
                    // A '%' needs two following characters: "%4" at the end fails.
                    if (i + 2 >= enc.size()) { ok = false; break; }
                    auto hex = [](char c) -> int {
                        if (c >= '0' && c <= '9') return c - '0';
                        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
                        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
                        return -1;
                    };
                    int h = hex(enc[i + 1]), l = hex(enc[i + 2]);
                    if (h < 0 || l < 0) { ok = false; break; }
                    bytes += static_cast<char>(h * 16 + l);
                    i += 2;
                } else {
                    bytes += enc[i];
                }
            }
            // filename*=UTF-8''na%C3%AFve.txt gives "naïve.txt"; a bad escape, empty bytes,
            // another charset or invalid UTF-8 fall back to the plain filename.
            if (ok && !bytes.empty()) {
                if (charset == "utf-8" && isValidUTF8(bytes)) return bytes;
                if (charset == "iso-8859-1") {
                    auto d = decodeString(bytes.data(), bytes.size(), StringEncoding::ISOLatin1);
                    if (d) return *d;
                }
            }
        }
    }
    auto plain = params.find("filename");
    // An empty filename counts as absent.
    if (plain != params.end() && !plain->second.empty()) return toUTF8(plain->second);
    return std::nullopt;
}

std::string fittingFileName(std::string_view name, std::size_t maxBytes) {
    if (name.size() <= maxBytes) return std::string(name);
    // Backs off to the start of the character that `n` falls in.
    auto cutAt = [](std::string_view s, std::size_t n) {
        while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
        return n;
    };
    constexpr std::size_t kMaxExtensionBytes = 32;
    const std::size_t dot = name.rfind('.');
    // A name starting with its only dot (".bashrc") has no extension and is cut as a whole.
    std::string_view extension = dot == std::string_view::npos || dot == 0 ? std::string_view() : name.substr(dot);
    // An extension over 32 bytes, or leaving no room for a stem byte, is dropped and the whole
    // name is cut.
    if (extension.size() > kMaxExtensionBytes || extension.size() >= maxBytes) extension = {};
    const std::string_view stem = name.substr(0, name.size() - extension.size());
    // maxBytes 10 and "abcdefghijkl.pdf" (16 bytes): extension ".pdf", stem cut to 6 bytes, giving
    // "abcdef.pdf".
    std::string out(stem.substr(0, cutAt(stem, maxBytes - extension.size())));
    out += extension;
    return out;
}

std::string sanitizedFilename(std::string_view name) {
    // Converted first, so the byte filters below run on UTF-8; bytes from 0x80 up are kept.
    std::string s = toUTF8(name);
    size_t cut = s.find_last_of("/\\");
    if (cut != std::string::npos) s.erase(0, cut + 1);
    std::string clean;
    for (char c : s) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) continue;
        clean += c;
    }
    size_t start = 0;
    while (start < clean.size() && (clean[start] == '.' || clean[start] == ' ')) ++start;
    clean.erase(0, start);
    while (!clean.empty() && (clean.back() == ' ')) clean.pop_back();
    // Cut to the default 255 bytes.
    return fittingFileName(clean);
}

namespace {
struct MimeEntry {
    const char* ext;
    const char* mime;
};
// The first entry of a MIME type is its preferred extension.
constexpr MimeEntry kMimeTable[] = {
    {"html", "text/html"},         {"htm", "text/html"},
    {"txt", "text/plain"},         {"text", "text/plain"},
    {"css", "text/css"},           {"js", "application/javascript"},
    {"xml", "text/xml"},           {"xml", "application/xml"},
    {"json", "application/json"},  {"pdf", "application/pdf"},
    {"zip", "application/zip"},    {"cbz", "application/x-cbz"},
    {"rar", "application/x-rar-compressed"}, {"rar", "application/vnd.rar"},
    {"cbr", "application/x-cbr"},  {"jpeg", "image/jpeg"},
    {"jpg", "image/jpeg"},         {"png", "image/png"},
    {"gif", "image/gif"},          {"bmp", "image/bmp"},
    {"tiff", "image/tiff"},        {"tif", "image/tiff"},
    {"ico", "image/x-icon"},       {"ico", "image/vnd.microsoft.icon"},
    {"svg", "image/svg+xml"},      {"plist", "application/x-plist"},
    {"epub", "application/epub+zip"},
};
}  // namespace

// The first matching row wins, so "xml" gives text/xml and "ico" image/x-icon; the extension is
// not trimmed, so ".pdf" gives nullopt.
std::optional<std::string> mimeTypeForPathExtension(std::string_view extension) {
    std::string e = lowerASCII(extension);
    for (const auto& m : kMimeTable)
        if (e == m.ext) return std::string(m.mime);
    return std::nullopt;
}

std::optional<std::string> preferredExtensionForMIMEType(std::string_view mimeType) {
    // Parameters are not removed: "text/html; charset=x" gives nullopt.
    std::string m = lowerASCII(trimBlanks(mimeType));
    for (const auto& e : kMimeTable)
        if (m == e.mime) return std::string(e.ext);
    return std::nullopt;
}

}  // namespace fnd
