#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "fnd/URL.h"
#include "fnd/Value.h"

namespace korvane {

// Query-string helpers of the Teal SDK and the one user agent its fetches send.
class TealNetworkUtilities {
public:
    // Empty until set.
    static std::string userAgentString();
    // An empty string, or the current one, is ignored.
    static void setUserAgentString(std::string_view userAgent);

    // UTF-8 percent-encoding that leaves only A-Z a-z 0-9 - . _ ~ alone.
    static std::string encodeURL(std::string_view text);

    // Appends "key=value" items (keys as given, values encoded; an empty value leaves the key
    // bare) after "?" or "&" as the URL already has a query. nullopt when the result is not a URL.
    static std::optional<fnd::URL> appendQueryParameters(const fnd::Dictionary& parameters, const fnd::URL& url);
    // No value: the key stands alone.
    static std::optional<fnd::URL> appendQueryKey(std::string_view key, const std::optional<std::string>& value,
                                                  const fnd::URL& url);

    // The raw (still encoded) value of the first "key=value" item of the URL's query.
    static std::optional<std::string> parameterValueForKey(std::string_view key, const fnd::URL& url);

    // Items separated by runs of "&" or ";"; keys percent-decoded and lower-cased, values
    // percent-decoded; items that are not exactly "a=b" or do not decode are skipped.
    static fnd::Dictionary dictionaryFromQueryString(const std::optional<std::string>& query);

    // A parameter value as query text: strings as they are, numbers in plain decimal.
    static std::string descriptionOfValue(const fnd::Value& value);
};

}  // namespace korvane
