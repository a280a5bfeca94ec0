#pragma once
#include <string>
#include <string_view>

#include "fnd/URL.h"
#include "online/OAuth/NetURLRequestParameter.h"

// URL building for signed requests.
namespace korvane {

// The existing query's parameters followed by the given ones, as the new query behind the URL
// text up to its "?".
fnd::URL urlByAddingParameters(const fnd::URL& url, const NetURLRequestParameterArray& parameters);
// The dictionary merged with the existing query's pairs (the query's value wins for a name in
// both) as the new query; the URL itself when it has no query and the dictionary is empty.
fnd::URL urlByAddingParameterDictionary(const fnd::URL& url, const NetURLParameterDictionary& parameters);
// The absolute text up to the first "?"; the URL itself when there is none.
fnd::URL urlByRemovingQuery(const fnd::URL& url);
// The absolute text with "/" appended when both path and query are empty ("https://h" gives
// "https://h/").
std::string absoluteNormalizedString(const fnd::URL& url);
// Whether the URL's host lies in a cookie-style domain such as ".example.com": an IP address
// only matches the same text; a longer host matches when the first occurrence of the domain in
// it ends the host; a host one character shorter matches when it equals the domain without its
// first character, ignoring case. Nothing else matches.
bool domainMatches(const fnd::URL& url, std::string_view domain);

}  // namespace korvane
