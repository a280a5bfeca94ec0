/*
 * Parses, validates and resolves URL texts by the generic syntax. split first checks every
 * character, then peels off the fragment, query, scheme and authority in that order, and whatever
 * is left is the path. One-argument parse keeps the split parts as the absolute form. Parse
 * against a base resolves the parts into new absolute parts and keeps a shared copy of the base.
 * Accessors read these stored parts, parsing the raw authority again on each call, and compose
 * rebuilds text from parts.
 */
#include "fnd/URL.h"

#include <filesystem>

#include "fnd/Strings.h"

namespace fnd {

namespace {

bool isAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
bool isUnreserved(char c) { return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
bool isSubDelim(char c) {
    switch (c) {
        case '!': case '$': case '&': case '\'': case '(': case ')':
        case '*': case '+': case ',': case ';': case '=':
            return true;
        default:
            return false;
    }
}
// Characters that may stand for themselves anywhere in a URL text ("%" and "#" are checked apart).
bool isURLChar(char c) {
    return isUnreserved(c) || isSubDelim(c) || c == ':' || c == '/' || c == '?' || c == '@' ||
           c == '[' || c == ']';
}

bool validScheme(std::string_view s) {
    if (s.empty() || !isAlpha(s[0])) return false;
    for (char c : s)
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return false;
    return true;
}

// Folds only ASCII A–Z, so no locale is involved; every other byte must match exactly.
bool equalsASCIIIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// When percentUnescape gives no result, the text comes back as written instead of failing the
// caller.
std::string decodeOrKeep(std::string_view s) {
    auto d = percentUnescape(s);
    return d ? *d : std::string(s);
}

}  // namespace

// A delimiter is written only for a part that is present, so a present but empty query still
// yields a bare "?". For example, "a?" splits to query "" and composes back to "a?".
std::string URL::Parts::compose() const {
    std::string out;
    if (scheme) out += *scheme + ":";
    if (authority) out += "//" + *authority;
    out += path;
    if (query) out += "?" + *query;
    if (fragment) out += "#" + *fragment;
    return out;
}

std::optional<URL::Parts> URL::split(std::string_view text) {
    // Character check first: nothing outside the URL alphabet, well-formed escapes, one "#".
    bool sawHash = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            // Two characters must follow the "%", so "%4" at the end or "%zz" is refused. i then
            // skips the two digits so they are not checked again as URL characters.
            if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) return std::nullopt;
            i += 2;
        } else if (c == '#') {
            if (sawHash) return std::nullopt;
            sawHash = true;
        } else if (!isURLChar(c)) {
            return std::nullopt;
        }
    }

    Parts p;
    std::string_view rest = text;
    // The fragment is cut first, and then the query, so a "?" or ":" inside them cannot be
    // mistaken for a query or scheme delimiter.
    size_t hash = rest.find('#');
    if (hash != std::string_view::npos) {
        p.fragment = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    size_t q = rest.find('?');
    if (q != std::string_view::npos) {
        p.query = std::string(rest.substr(q + 1));
        rest = rest.substr(0, q);
    }
    size_t colon = rest.find(':');
    // A colon ends a scheme only when no "/" comes before it and the prefix is a valid scheme. So
    // "a/b:c" stays a relative path, and "1x:y" has no scheme because a scheme must start with a
    // letter.
    if (colon != std::string_view::npos && rest.substr(0, colon).find('/') == std::string_view::npos &&
        validScheme(rest.substr(0, colon))) {
        p.scheme = std::string(rest.substr(0, colon));
        rest = rest.substr(colon + 1);
    }
    if (rest.substr(0, 2) == "//") {
        rest = rest.substr(2);
        size_t slash = rest.find('/');
        std::string_view auth = rest.substr(0, slash);
        if (!parseAuthority(auth)) return std::nullopt;
        p.authority = std::string(auth);
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
    }
    // Brackets belong to an IPv6 host only; elsewhere they are tolerated in query and fragment.
    if (rest.find_first_of("[]") != std::string_view::npos) return std::nullopt;
    p.path = std::string(rest);
    return p;
}

std::optional<URL::Authority> URL::parseAuthority(std::string_view a) {
    Authority out;
    size_t at = a.find('@');
    if (at != std::string_view::npos) {
        // A second "@" is refused rather than guessing which one ends the user information.
        if (a.find('@', at + 1) != std::string_view::npos) return std::nullopt;
        std::string_view info = a.substr(0, at);
        if (info.find_first_of("[]@") != std::string_view::npos) return std::nullopt;
        size_t c = info.find(':');
        // With no ":", substr up to npos takes all of info as the user and the password stays
        // absent; "u:" gives an empty password.
        out.user = decodeOrKeep(info.substr(0, c));
        if (c != std::string_view::npos) out.password = decodeOrKeep(info.substr(c + 1));
        a = a.substr(at + 1);
    }
    std::string_view portText;
    if (!a.empty() && a[0] == '[') {
        size_t close = a.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        // The host is the text between the brackets: "[::1]:8080" gives host "::1" and port text
        // "8080". Anything after "]" other than ":" is refused.
        std::string_view lit = a.substr(1, close - 1);
        if (lit.empty()) return std::nullopt;
        for (char c : lit)
            if (!isHex(c) && c != ':' && c != '.' && c != '%' && !isUnreserved(c)) return std::nullopt;
        out.host = std::string(lit);
        std::string_view after = a.substr(close + 1);
        if (!after.empty()) {
            if (after[0] != ':') return std::nullopt;
            portText = after.substr(1);
        }
    } else {
        size_t c = a.find(':');
        std::string_view host = a.substr(0, c);
        if (host.find_first_of("[]@") != std::string_view::npos) return std::nullopt;
        out.host = std::string(host);
        if (c != std::string_view::npos) portText = a.substr(c + 1);
    }
    if (!portText.empty()) {
        // Five digits at most keep the sum within int before the 65535 check. "65536" passes the
        // length check and fails the range check, "080" gives 80, and an empty port after ":"
        // ("h:") leaves the port absent.
        if (portText.size() > 5) return std::nullopt;
        int port = 0;
        for (char c : portText) {
            if (!isDigit(c)) return std::nullopt;
            port = port * 10 + (c - '0');
        }
        if (port > 65535) return std::nullopt;
        out.port = port;
    }
    return out;
}

// Works on a copy, and each pass either drops a prefix from input or moves one segment to output.
// Example: "/a/b/../c/./d" moves "/a" and "/b"; "/../" then drops "/b"; "/c" moves; "/./" becomes
// "/"; "/d" moves. The result is "/a/c/d".
std::string URL::removeDotSegments(std::string_view in) {
    std::string input(in);
    std::string output;
    while (!input.empty()) {
        if (input.rfind("../", 0) == 0) {
            input.erase(0, 3);
        } else if (input.rfind("./", 0) == 0) {
            input.erase(0, 2);
        } else if (input.rfind("/./", 0) == 0) {
            input.replace(0, 3, "/");
        } else if (input == "/.") {
            input = "/";
        } else if (input.rfind("/../", 0) == 0 || input == "/..") {
            // "/.." (size 3) becomes "/", and otherwise the leading "/../" is replaced by "/".
            // Output then loses its last segment, or all of its text when it holds no "/".
            input = input.size() == 3 ? std::string("/") : input.replace(0, 4, "/");
            size_t last = output.rfind('/');
            output.erase(last == std::string::npos ? 0 : last);
        } else if (input == "." || input == "..") {
            input.clear();
        } else {
            // A leading "/" belongs to the segment being moved, so the search for the segment's
            // end starts after it.
            size_t start = input[0] == '/' ? 1 : 0;
            size_t next = input.find('/', start);
            if (next == std::string::npos) next = input.size();
            output += input.substr(0, next);
            input.erase(0, next);
        }
    }
    return output;
}

// The empty text is refused here even though split accepts it, so a URL made by this overload
// never reports isEmpty.
std::optional<URL> URL::parse(std::string_view text) {
    if (text.empty()) return std::nullopt;
    auto parts = split(text);
    if (!parts) return std::nullopt;
    URL u;
    u.text_ = std::string(text);
    u.abs_ = std::move(*parts);
    return u;
}

std::optional<URL> URL::parse(std::string_view text, const URL& base) {
    auto r = split(text);
    if (!r) return std::nullopt;
    // Split runs first, so malformed text fails even without a base. With an empty base, the text
    // must stand alone, and the empty text is refused as in the one-argument form.
    if (base.isEmpty()) return text.empty() ? std::nullopt : parse(text);
    const Parts& b = base.abs_;
    Parts t;
    // A reference with a scheme keeps all its own parts. One with an authority takes only the base
    // scheme. One with an empty path keeps the base path and, lacking its own query, the base
    // query. Any other path is resolved against the base path.
    if (r->scheme) {
        t = *r;
        t.path = removeDotSegments(r->path);
    } else {
        if (r->authority) {
            t.authority = r->authority;
            t.path = removeDotSegments(r->path);
            t.query = r->query;
        } else {
            if (r->path.empty()) {
                t.path = b.path;
                t.query = r->query ? r->query : b.query;
            } else {
                if (r->path[0] == '/') {
                    t.path = removeDotSegments(r->path);
                } else {
                    std::string merged;
                    if (b.authority && b.path.empty()) {
                        merged = "/" + r->path;
                    } else {
                        size_t slash = b.path.rfind('/');
                        merged = (slash == std::string::npos ? std::string() : b.path.substr(0, slash + 1)) + r->path;
                    }
                    t.path = removeDotSegments(merged);
                }
                t.query = r->query;
            }
            t.authority = b.authority;
        }
        t.scheme = b.scheme;
    }
    t.fragment = r->fragment;
    // Without an authority, a path starting "//" would read back as one.
    if (!t.authority && t.path.rfind("//", 0) == 0) t.path.insert(0, "/.");
    URL u;
    u.text_ = std::string(text);
    u.abs_ = std::move(t);
    // The base is copied into shared storage, so copies of this URL share one base and baseURL
    // stays valid as long as any of them lives.
    u.base_ = std::make_shared<const URL>(base);
    return u;
}

// A relative or empty path is joined by appendingPathComponent to the current folder, or to "/"
// when the current folder cannot be read.
URL URL::fileURL(std::string_view path, bool isDirectory) {
    std::string p(path);
    if (p.empty() || p[0] != '/') {
        std::error_code ec;
        std::string cwd = std::filesystem::current_path(ec).string();
        p = appendingPathComponent(ec ? std::string("/") : cwd, p);
    }
    if (isDirectory && p.back() != '/') p += "/";
    // If the escaped text still fails to parse, the empty URL is returned.
    std::string text = "file://" + percentEscape(p, "?#[];");
    auto u = parse(text);
    return u ? *u : URL();
}

// A URL without a base keeps its text exactly as given; one with a base rebuilds its text from the
// resolved parts. operator== therefore compares resolved forms.
std::string URL::absoluteString() const { return base_ ? abs_.compose() : text_; }

URL URL::absoluteURL() const {
    if (!base_) return *this;
    URL u;
    u.abs_ = abs_;
    // The result has no base, and its text is the composed absolute form, so its relative and
    // absolute strings agree.
    u.text_ = abs_.compose();
    return u;
}

std::string URL::scheme() const { return abs_.scheme.value_or(""); }

// The authority is kept raw and parsed again on every call; the host is returned as written, not
// decoded.
std::optional<std::string> URL::host() const {
    if (!abs_.authority) return std::nullopt;
    auto a = parseAuthority(*abs_.authority);
    if (!a) return std::nullopt;
    return a->host;
}

std::optional<int> URL::port() const {
    if (!abs_.authority) return std::nullopt;
    auto a = parseAuthority(*abs_.authority);
    return a ? a->port : std::nullopt;
}

std::optional<std::string> URL::user() const {
    if (!abs_.authority) return std::nullopt;
    auto a = parseAuthority(*abs_.authority);
    return a ? a->user : std::nullopt;
}

std::optional<std::string> URL::password() const {
    if (!abs_.authority) return std::nullopt;
    auto a = parseAuthority(*abs_.authority);
    return a ? a->password : std::nullopt;
}

std::string URL::path() const {
    // An opaque URL ("mailto:someone@example.com") has no path in this sense.
    if (abs_.scheme && !abs_.authority && (abs_.path.empty() || abs_.path[0] != '/')) return "";
    std::string p = decodeOrKeep(abs_.path);
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

std::optional<std::string> URL::query() const { return abs_.query; }
std::optional<std::string> URL::fragment() const { return abs_.fragment; }

std::string URL::resourceSpecifier() const {
    Parts p = abs_;
    p.scheme.reset();
    return p.compose();
}

std::string URL::lastPathComponent() const {
    std::string p = path();
    // An opaque URL or an empty path gives "" without calling the path helper.
    return p.empty() ? std::string() : fnd::lastPathComponent(p);
}

std::string URL::pathExtension() const { return fnd::pathExtension(path()); }

// This checks the raw path, so a trailing "/" counts here even though path() strips it.
bool URL::hasDirectoryPath() const { return !abs_.path.empty() && abs_.path.back() == '/'; }

bool URL::isFileURL() const { return equalsASCIIIgnoringCase(scheme(), "file"); }

std::string URL::stringWithoutCredentials() const {
    Parts p = abs_;
    if (p.authority) {
        // Everything up to and including the "@" goes, so "u:p@h:80" becomes "h:80";
        // parseAuthority refuses a second "@" when a URL is made.
        size_t at = p.authority->rfind('@');
        if (at != std::string::npos) p.authority = p.authority->substr(at + 1);
    }
    return p.compose();
}

}  // namespace fnd
