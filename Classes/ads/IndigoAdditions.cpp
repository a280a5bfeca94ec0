/*
 * Holds small string helpers: percent-escaping of reserved URL characters, an uppercase hex MD5
 * digest, and a test of whether a link is one the platform opens itself. A link passes that test
 * by its scheme, or, for plain http, by its host. The scheme, user info, host and port are split
 * out by hand rather than by a URL parser.
 */
#include "ads/IndigoAdditions.h"

#include <array>

#include "crypto/Crypto.h"
#include "fnd/Strings.h"

namespace korvane {

namespace {

// The hosts whose plain-http links the platform opens itself.
constexpr std::array<std::string_view, 4> kDeviceHosts = {
    "maps.google.com", "www.youtube.com", "itunes.apple.com", "phobos.apple.com"};

bool isSchemeChar(char c, bool first) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
    return !first && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.');
}

}  // namespace

std::string stringByUrlEncoding(std::string_view s) { return fnd::percentEscape(s, "!*'();:@&=+$,/?%#[]"); }

std::string md5(std::string_view s) {
    static const char* hex = "0123456789ABCDEF";
    const auto digest = crypto::md5(s);
    std::string out;
    out.reserve(32);
    for (auto b : digest) {
        // Each digest byte gives two uppercase hex digits, high nibble first, so 0x3A becomes "3A"
        // and the result is always 32 characters.
        out.push_back(hex[b >> 4]);
        out.push_back(hex[b & 15]);
    }
    return out;
}

bool isDeviceSupported(std::string_view url) {
    const std::size_t colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    for (std::size_t i = 0; i < colon; ++i) {
        // The scheme must start with a letter and then hold only letters, digits, '+', '-' and
        // '.', so "/a:b" fails at its first character.
        if (!isSchemeChar(url[i], i == 0)) return false;
    }
    const std::string scheme = fnd::toLower(url.substr(0, colon));
    if (scheme == "tel" || scheme == "sms" || scheme == "mailto") return true;
    if (scheme != "http") return false;
    std::string_view rest = url.substr(colon + 1);
    if (rest.substr(0, 2) != "//") return false;
    rest.remove_prefix(2);
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    // User info up to the last '@' is dropped, so only the host and port remain.
    if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string_view host = authority;
    if (!host.empty() && host.front() == '[') {
        // A bracketed IPv6 host keeps its brackets. Without a closing bracket, find gives npos,
        // npos + 1 wraps to 0, and the host becomes empty, which matches no listed host.
        host = host.substr(0, host.find(']') + 1);
    } else if (auto port = host.find(':'); port != std::string_view::npos) {
        host = host.substr(0, port);
    }
    const std::string lowered = fnd::toLower(host);
    for (auto h : kDeviceHosts) {
        if (lowered == h) return true;
    }
    return false;
}

}  // namespace korvane
