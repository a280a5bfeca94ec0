/*
 * Keeps one process-wide user agent behind a mutex, and builds and reads URL query strings.
 * Appending turns each value into text with descriptionOfValue, percent-escapes it with encodeURL
 * and reparses the whole string as a URL. Reading either takes the raw first match for one key or
 * decodes every item into a lower-cased dictionary.
 */
#include "TealNetworkUtilities.h"

#include <algorithm>
#include <cctype>
#include <mutex>

#include "fnd/Log.h"
#include "fnd/Strings.h"

namespace korvane {

namespace {

// Function-local statics made on first use give one mutex and one agent for the whole process.
std::mutex& agentMutex() {
    static std::mutex m;
    return m;
}

std::string& agent() {
    static std::string a;
    return a;
}

}  // namespace

std::string TealNetworkUtilities::userAgentString() {
    std::lock_guard<std::mutex> lock(agentMutex());
    return agent();
}

void TealNetworkUtilities::setUserAgentString(std::string_view userAgent) {
    std::lock_guard<std::mutex> lock(agentMutex());
    if (userAgent.empty() || userAgent == agent()) return;
    agent() = std::string(userAgent);
}

std::string TealNetworkUtilities::encodeURL(std::string_view text) {
    // The listed reserved characters, % among them, are escaped too, so a value cannot end its
    // item or start a new one: in "a&b=c" the & and = come out escaped.
    return fnd::percentEscape(text, "!*'();:@&=+$,/?%#[]");
}

std::string TealNetworkUtilities::descriptionOfValue(const fnd::Value& value) {
    if (const std::string* s = value.string()) return *s;
    if (value.isBool()) return value.toBool() ? "1" : "0";
    if (value.isInteger()) return std::to_string(value.toInteger());
    if (value.isReal()) {
        // Shortest form that reads back the same, without a trailing ".0".
        std::string text = fnd::format("%.15g", value.toReal());
        // Example: 0.1 prints as "0.1" at 15 digits and reads back equal, so it is kept. A double
        // that needs more digits is printed with 17, which always reads back to the same double.
        if (std::stod(text) != value.toReal()) text = fnd::format("%.17g", value.toReal());
        return text;
    }
    return {};
}

std::optional<fnd::URL> TealNetworkUtilities::appendQueryParameters(const fnd::Dictionary& parameters,
                                                                    const fnd::URL& url) {
    std::string text = url.absoluteString();
    bool first = true;
    const bool hasQuery = url.query().has_value();
    for (const auto& [key, value] : parameters) {
        text += first ? (hasQuery ? "&" : "?") : "&";
        first = false;
        text += key;
        std::string encoded = encodeURL(descriptionOfValue(value));
        if (!encoded.empty()) {
            text += '=';
            text += encoded;
        }
    }
    return fnd::URL::parse(text);
}

std::optional<fnd::URL> TealNetworkUtilities::appendQueryKey(std::string_view key,
                                                             const std::optional<std::string>& value,
                                                             const fnd::URL& url) {
    fnd::Dictionary one;
    // A missing value becomes an empty string, which appendQueryParameters writes as the bare key.
    one.emplace(std::string(key), fnd::Value(value.value_or("")));
    return appendQueryParameters(one, url);
}

std::optional<std::string> TealNetworkUtilities::parameterValueForKey(std::string_view key, const fnd::URL& url) {
    std::optional<std::string> query = url.query();
    if (!query) return std::nullopt;
    for (const std::string& piece : fnd::split(*query, "&")) {
        std::vector<std::string> parts = fnd::split(piece, "=");
        if (parts.size() >= 2 && parts[0] == key) return parts[1];
    }
    return std::nullopt;
}

fnd::Dictionary TealNetworkUtilities::dictionaryFromQueryString(const std::optional<std::string>& query) {
    fnd::Dictionary result;
    if (!query) return result;
    const std::string& s = *query;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == '&' || s[i] == ';')) ++i;
        size_t end = i;
        while (end < s.size() && s[end] != '&' && s[end] != ';') ++end;
        if (end > i) {
            std::vector<std::string> parts = fnd::split(std::string_view(s).substr(i, end - i), "=");
            // An item without exactly two parts, such as "flag" or "a=b=c", is skipped.
            if (parts.size() == 2) {
                std::optional<std::string> k = fnd::percentUnescape(parts[0]);
                std::optional<std::string> v = fnd::percentUnescape(parts[1]);
                if (k && v) {
                    // Lower-casing goes byte by byte through tolower. With insert_or_assign a
                    // later duplicate wins, so "A=1&a=2" gives a=2.
                    std::transform(k->begin(), k->end(), k->begin(),
                                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
                    result.insert_or_assign(*k, fnd::Value(*v));
                }
            }
        }
        i = end;
    }
    return result;
}

}  // namespace korvane
