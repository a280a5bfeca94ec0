/*
 * Parses loosely formatted text from ad pages and servers into booleans, numbers, points and
 * colours, and masks identifiers in URLs for logging. hexColor and partsColor are the two colour
 * readers. pageColor and buttonColor choose between them by the number of comma-separated parts,
 * and they differ only in what a bad answer yields.
 */
#include "AmberValues.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "fnd/Strings.h"

namespace korvane::amber {
namespace {

std::string_view skipSpace(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    return s;
}

// "#RRGGBB" or "RRGGBB" after trimming; nullopt when it is not that.
std::optional<gfx::Color> hexColor(std::string_view text, bool needsLongerThanFive) {
    std::string t = fnd::toUpper(fnd::trimNewlines(fnd::trim(text)));
    // Anything under six characters after trimming fails before the '#' is dropped, so "#ABC"
    // gives nullopt.
    if (needsLongerThanFive ? t.size() <= 5 : t.size() < 6) return std::nullopt;
    if (!t.empty() && t.front() == '#') t.erase(0, 1);
    if (t.size() != 6) return std::nullopt;
    unsigned v = 0;
    for (char c : t) {
        int d = fnd::hexDigitValue(c);
        if (d < 0) return std::nullopt;  // not a colour at all: black
        v = v * 16 + unsigned(d);
    }
    // "#ff8000" becomes v = 0xFF8000 and the colour (1, 128/255, 0, 1).
    return gfx::Color(((v >> 16) & 0xff) / 255.0, ((v >> 8) & 0xff) / 255.0, (v & 0xff) / 255.0, 1.0);
}

std::optional<gfx::Color> partsColor(std::string_view text) {
    auto parts = fnd::split(text, ",");
    // Components come from doubleValue and are used unchanged, so "1, 0.5, 0" gives (1, 0.5, 0,
    // 1).
    if (parts.size() == 4)
        return gfx::Color(doubleValue(parts[0]), doubleValue(parts[1]), doubleValue(parts[2]), doubleValue(parts[3]));
    if (parts.size() == 3) return gfx::Color(doubleValue(parts[0]), doubleValue(parts[1]), doubleValue(parts[2]), 1.0);
    return std::nullopt;
}

}  // namespace

bool boolValue(std::string_view text) {
    std::string_view s = skipSpace(text);
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) s.remove_prefix(1);
    while (!s.empty() && s.front() == '0') s.remove_prefix(1);
    if (s.empty()) return false;
    char c = s.front();
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

double doubleValue(std::string_view text) {
    std::string s(skipSpace(text));
    // Only decimal forms: no hexadecimal, infinities or NaN from an ad page.
    std::size_t n = 0;
    if (n < s.size() && (s[n] == '+' || s[n] == '-')) ++n;
    std::size_t digits = n;
    while (n < s.size() && (std::isdigit(static_cast<unsigned char>(s[n])) || s[n] == '.')) ++n;
    // Only digits and dots are kept, so "0x1p3" is cut to "0", and "inf" finds no digit and
    // returns 0.
    if (n == digits) return 0;
    if (n < s.size() && (s[n] == 'e' || s[n] == 'E')) {
        std::size_t e = n + 1;
        if (e < s.size() && (s[e] == '+' || s[e] == '-')) ++e;
        // An 'e' without digits after it is left out, so "2e+" reads as 2.
        if (e < s.size() && std::isdigit(static_cast<unsigned char>(s[e]))) {
            n = e;
            while (n < s.size() && std::isdigit(static_cast<unsigned char>(s[n]))) ++n;
        }
    }
    char* end = nullptr;
    std::string number = s.substr(0, n);
    double v = std::strtod(number.c_str(), &end);
    // strtod reads the longest valid prefix, so "1.2.3" gives 1.2 and a lone "." gives 0.
    return end == number.c_str() ? 0 : v;
}

long long integerValue(std::string_view text) {
    std::string s(skipSpace(text));
    char* end = nullptr;
    errno = 0;
    // strtoll clamps values out of range to LLONG_MAX or LLONG_MIN.
    long long v = std::strtoll(s.c_str(), &end, 10);
    return end == s.c_str() ? 0 : v;
}

std::optional<gfx::Point> pointValue(std::string_view text) {
    auto parts = fnd::split(text, ",");
    if (parts.size() != 2) return std::nullopt;
    return gfx::Point(doubleValue(parts[0]), doubleValue(parts[1]));
}

std::string escapeForURL(std::string_view text) {
    return fnd::percentEscape(text, "\"#%<>[\\]^`{|}", "!$&'()*+,-./:;=?@_~");
}

std::optional<std::string> stringEntry(const fnd::Dictionary& d, std::string_view key) {
    auto it = d.find(key);
    if (it == d.end() || !it->second.isString()) return std::nullopt;
    return *it->second.string();
}

gfx::Color pageColor(std::string_view text) {
    auto parts = fnd::split(text, ",");
    // A single part goes to the hex reading; two parts, or five or more, give black.
    if (parts.size() == 1) return hexColor(text, false).value_or(gfx::Color::black());
    return partsColor(text).value_or(gfx::Color::black());
}

std::optional<gfx::Color> buttonColor(std::string_view text) {
    auto parts = fnd::split(text, ",");
    // A single part that is not hex still gives black here; only the wrong part counts give
    // nullopt.
    if (parts.size() == 1) return hexColor(text, true).value_or(gfx::Color::black());
    return partsColor(text);
}

std::string loggableURL(std::string_view url) {
    std::string out(url);
    for (const char* key : {"sdkapid=", "apid=", "auid="}) {
        const std::size_t length = std::strlen(key);
        // Each parameter begins right after the '?' or an '&', and the key is compared there, so
        // "sdkapid=" never matches "apid=". "x?apid=12&auid=ab" becomes
        // "x?apid=(hidden)&auid=(hidden)". Since "(hidden)" holds no '&', rescanning the edited
        // string finds the same boundaries.
        for (std::size_t at = out.find('?'); at != std::string::npos; at = out.find('&', at + 1)) {
            if (out.compare(at + 1, length, key) != 0) continue;
            const std::size_t start = at + 1 + length;
            const std::size_t end = out.find('&', start);
            out.replace(start, (end == std::string::npos ? out.size() : end) - start, "(hidden)");
        }
    }
    return out;
}

}  // namespace korvane::amber
