/*
 * Builds and compares URLs for signed requests. New queries are written by re-encoding parameters
 * and replacing everything after the first "?". Parsed query values are decoded first, so they
 * come out escaped in the signing form. The same file normalizes the text used in base strings and
 * matches hosts against cookie-style domains.
 */
#include "online/OAuth/NetURLParameterAdditions.h"

#include "fnd/Strings.h"
#include "online/OAuth/NetURLEscapingAdditions.h"

namespace korvane {

namespace {

// Everything before the first "?", or the whole text when there is none.
std::string textUpToQuery(const fnd::URL& url) {
    std::string text = url.absoluteString();
    size_t q = text.find('?');
    return q == std::string::npos ? text : text.substr(0, q);
}

fnd::URL withQuery(const fnd::URL& url, const std::string& query) {
    // The escaped parameter text is always legal in a query, so this parses; keep the old URL
    // should it not.
    auto made = fnd::URL::parse(textUpToQuery(url) + "?" + query);
    return made ? *made : url;
}

}  // namespace

fnd::URL urlByAddingParameters(const fnd::URL& url, const NetURLRequestParameterArray& parameters) {
    NetURLRequestParameterArray all;
    // The old query is decoded and encoded again, so its pairs are re-escaped and its empty pairs
    // are dropped.
    if (auto query = url.query()) all = NetURLRequestParameter::parametersFromString(*query);
    all.insert(all.end(), parameters.begin(), parameters.end());
    return withQuery(url, NetURLRequestParameter::parameterStringForParameters(all));
}

fnd::URL urlByAddingParameterDictionary(const fnd::URL& url, const NetURLParameterDictionary& parameters) {
    auto query = url.query();
    // Without this check an empty dictionary would still add a bare "?".
    if (!query && parameters.empty()) return url;
    NetURLParameterDictionary merged = parameters;
    if (query)
        for (auto& [name, value] : NetURLRequestParameter::parameterDictionaryFromString(*query)) merged[name] = value;
    // The output follows the map's sorted key order, not the order of the original query.
    return withQuery(url, NetURLRequestParameter::parameterStringForDictionary(merged));
}

fnd::URL urlByRemovingQuery(const fnd::URL& url) {
    std::string text = url.absoluteString();
    if (text.find('?') == std::string::npos) return url;
    auto made = fnd::URL::parse(textUpToQuery(url));
    return made ? *made : url;
}

std::string absoluteNormalizedString(const fnd::URL& url) {
    std::string text = url.absoluteString();
    auto parts = fnd::URL::split(text);
    // If the text cannot be split, it is returned unchanged.
    if (parts && parts->path.empty() && !parts->query) text += "/";
    return text;
}

bool domainMatches(const fnd::URL& url, std::string_view domain) {
    auto host = url.host();
    if (!host) return false;
    // The exact comparison here is case-sensitive.
    if (isIPAddress(*host)) return *host == domain;
    if (host->size() > domain.size()) {
        // Only the first occurrence counts, and the comparison is case-sensitive. For host
        // "a.example.com.example.com" (25 characters) and domain ".example.com", the first match
        // ends at 13, so the host does not match.
        size_t at = host->find(domain);
        return at != std::string::npos && at + domain.size() == host->size();
    }
    // Host "example.com" and domain ".example.com" match; a host of the same length as the domain
    // never does.
    if (host->size() + 1 == domain.size()) return fnd::equalsIgnoringCase(*host, domain.substr(1));
    return false;
}

}  // namespace korvane
