/*
 * Helpers of the Indigo banner and browser: strict percent escaping, MD5 as upper-case hex, and a
 * test for whether a URL goes to the platform instead of the in-app browser.
 */
#include "Mediator/Indigo/IndigoAdditions.h"

#include <array>

#include "crypto/Crypto.h"
#include "fnd/Strings.h"

namespace korvane {

namespace {

// The hosts whose plain-http links the platform opens itself.
constexpr std::array<std::string_view, 4> kDeviceHosts = {
    "maps.google.com", "www.youtube.com", "itunes.apple.com", "phobos.apple.com"};

}  // namespace

std::string stringByUrlEncoding(std::string_view s) { return fnd::percentEscape(s, "!*'();:@&=+$,/?%#[]"); }

std::string md5(std::string_view s) {
    static const char* hex = "0123456789ABCDEF";
    const auto digest = crypto::md5(s);
    std::string out;
    out.reserve(32);
    for (auto b : digest) {
        // High nibble first: the byte 0xA7 gives "A7".
        out.push_back(hex[b >> 4]);
        out.push_back(hex[b & 15]);
    }
    return out;
}

bool isDeviceSupported(const fnd::URL& url) {
    const std::string scheme = fnd::toLower(url.scheme());
    if (scheme == "tel" || scheme == "sms" || scheme == "mailto") return true;
    // Only plain http counts for the listed hosts; https links to them stay in the app.
    if (scheme != "http") return false;
    const auto host = url.host();
    // An http URL without a host is not the platform's.
    if (!host) return false;
    const std::string lowered = fnd::toLower(*host);
    for (auto h : kDeviceHosts) {
        if (lowered == h) return true;
    }
    return false;
}

bool isDeviceSupported(std::string_view url) {
    auto parsed = fnd::URL::parse(url);
    return parsed && isDeviceSupported(*parsed);
}

}  // namespace korvane
