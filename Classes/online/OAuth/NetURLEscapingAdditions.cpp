#include "online/OAuth/NetURLEscapingAdditions.h"

#include "fnd/Strings.h"

namespace korvane {

namespace {

// Escaped on top of the characters that are not legal in a URL.
constexpr std::string_view kAlsoEscaped = ":/?=,!$&'()*+;[]@#";

}  // namespace

bool isIPAddress(std::string_view text) {
    auto parts = fnd::split(text, ".");
    if (parts.size() != 4) return false;
    for (const auto& part : parts) {
        if (part.empty() || part.find_first_not_of("1234567890") != std::string::npos) return false;
        // Leading zeros may make a long part small; only the value counts.
        size_t first = part.find_first_not_of('0');
        if (first != std::string::npos && part.size() - first > 3) return false;
        if (std::stoi(first == std::string::npos ? std::string("0") : part.substr(first)) >= 255) return false;
    }
    return true;
}

std::string stringByAddingURIPercentEscapes(std::string_view text) { return fnd::percentEscape(text, kAlsoEscaped); }

std::string stringByAddingURIPercentEscapes(const fnd::URL& url) {
    return stringByAddingURIPercentEscapes(url.absoluteString());
}

}  // namespace korvane
