/*
 * Setters of the URLRequest value type that normalise their input: an empty method becomes GET,
 * header fields are replaced, appended or removed in place, the two body kinds exclude each other,
 * and a bad time-out becomes the default.
 */
#include "fnd/URLRequest.h"

#include <cmath>

namespace fnd {

URLRequest::URLRequest(URL url, URLRequestCachePolicy cachePolicy, double timeoutInterval)
    : url_(std::move(url)), cachePolicy_(cachePolicy) {
    // Routing through the setter makes a constructor argument of 0, a negative value or NaN become
    // 60 s, the same as the setter.
    setTimeoutInterval(timeoutInterval);
}

void URLRequest::setHTTPMethod(std::string method) {
    method_ = method.empty() ? std::string("GET") : std::move(method);
}

std::optional<std::string> URLRequest::valueForHTTPHeaderField(std::string_view field) const {
    auto it = headers_.find(field);
    if (it == headers_.end()) return std::nullopt;
    return it->second;
}

// Replacing an existing field keeps the stored spelling of its name and changes only the value.
void URLRequest::setValue(std::optional<std::string> value, std::string_view field) {
    auto it = headers_.find(field);
    if (!value) {
        if (it != headers_.end()) headers_.erase(it);
        return;
    }
    if (it != headers_.end())
        it->second = std::move(*value);
    else
        headers_.emplace(std::string(field), std::move(*value));
}

// For example, Accept "a" followed by addValue("b", "Accept") gives "a, b".
void URLRequest::addValue(std::string_view value, std::string_view field) {
    auto it = headers_.find(field);
    if (it != headers_.end())
        it->second += ", " + std::string(value);
    else
        headers_.emplace(std::string(field), std::string(value));
}

void URLRequest::setHTTPBody(Data body) {
    body_ = std::move(body);
    bodyFile_.clear();
}

void URLRequest::setHTTPBodyStreamFile(std::string path) {
    bodyFile_ = std::move(path);
    body_.clear();
}

void URLRequest::setTimeoutInterval(double seconds) {
    // NaN needs its own test because NaN <= 0 is false. Example: -5 gives 60, while 0.5 stays 0.5.
    timeout_ = (std::isnan(seconds) || seconds <= 0) ? kDefaultTimeoutInterval : seconds;
}

}  // namespace fnd
