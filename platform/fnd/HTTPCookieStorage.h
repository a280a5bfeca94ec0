#pragma once
#include <string>
#include <vector>

namespace fnd {

// One cookie as the store keeps it.
struct HTTPCookie {
    std::string domain;  // "example.com"; a leading "." when it also covers subdomains
    std::string path = "/";
    std::string name;
    std::string value;
    bool secure = false;
    bool httpOnly = false;
    double expiresDate = 0;  // seconds since 1970; 0 for a session cookie
    bool operator==(const HTTPCookie&) const = default;
};

// The process's one cookie store, in memory, shared by every connection (on every thread) whose
// request handles cookies: Set-Cookie fields fill it, and matching cookies go out with requests.
// Nothing is written to disk. Thread-safe.
class HTTPCookieStorage {
public:
    static HTTPCookieStorage& shared();

    std::vector<HTTPCookie> cookies() const;
    // Adds or replaces (same domain, path and name). A cookie without name or domain is ignored.
    void setCookie(const HTTPCookie& cookie);
    void deleteAllCookies();

    // For the URL loader: the libcurl share handle (CURLSH*) that holds the cookies.
    void* curlShare() const { return share_; }

private:
    HTTPCookieStorage();
    void* share_ = nullptr;
};

}  // namespace fnd
