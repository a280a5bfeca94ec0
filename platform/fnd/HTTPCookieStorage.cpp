#include "fnd/HTTPCookieStorage.h"

#include <curl/curl.h>

#include <cstdlib>
#include <mutex>

#include "fnd/CurlSupport.h"
#include "fnd/Log.h"
#include "fnd/Strings.h"

namespace fnd {

namespace detail {
void ensureCurlInitialized() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) logLine("URL loading: libcurl failed to start");
    });
}
}  // namespace detail

namespace {

// One lock per kind of shared data, as libcurl asks for when handles on several threads share.
std::mutex gShareLocks[CURL_LOCK_DATA_LAST];

void lockShare(CURL*, curl_lock_data data, curl_lock_access, void*) {
    if (data >= 0 && data < CURL_LOCK_DATA_LAST) gShareLocks[data].lock();
}
void unlockShare(CURL*, curl_lock_data data, void*) {
    if (data >= 0 && data < CURL_LOCK_DATA_LAST) gShareLocks[data].unlock();
}

// A handle that only talks to the cookie engine of the share; never performs a transfer.
struct CookieHandle {
    CURL* easy;
    explicit CookieHandle(void* share) : easy(curl_easy_init()) {
        if (!easy) return;
        curl_easy_setopt(easy, CURLOPT_SHARE, static_cast<CURLSH*>(share));
        curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");
    }
    ~CookieHandle() {
        if (easy) curl_easy_cleanup(easy);
    }
};

bool hasTabOrNewline(const std::string& s) { return s.find_first_of("\t\r\n") != std::string::npos; }

}  // namespace

HTTPCookieStorage::HTTPCookieStorage() {
    detail::ensureCurlInitialized();
    CURLSH* share = curl_share_init();
    if (share) {
        curl_share_setopt(share, CURLSHOPT_LOCKFUNC, lockShare);
        curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, unlockShare);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    } else {
        logLine("URL loading: no cookie store (libcurl share failed)");
    }
    share_ = share;
}

HTTPCookieStorage& HTTPCookieStorage::shared() {
    static HTTPCookieStorage* storage = new HTTPCookieStorage;  // alive until exit: loaders use it
    return *storage;
}

std::vector<HTTPCookie> HTTPCookieStorage::cookies() const {
    std::vector<HTTPCookie> out;
    if (!share_) return out;
    CookieHandle h(share_);
    if (!h.easy) return out;
    curl_slist* list = nullptr;
    if (curl_easy_getinfo(h.easy, CURLINFO_COOKIELIST, &list) != CURLE_OK) return out;
    for (curl_slist* l = list; l; l = l->next) {
        // domain, subdomains flag, path, secure, expiry, name, value (Netscape cookie lines)
        std::vector<std::string> f = split(l->data, "\t");
        if (f.size() < 7) continue;
        HTTPCookie c;
        c.domain = f[0];
        if (hasPrefix(c.domain, "#HttpOnly_")) {
            c.httpOnly = true;
            c.domain.erase(0, 10);
        }
        if (f[1] == "TRUE" && !hasPrefix(c.domain, ".")) c.domain = "." + c.domain;
        c.path = f[2];
        c.secure = f[3] == "TRUE";
        c.expiresDate = std::strtod(f[4].c_str(), nullptr);
        c.name = f[5];
        c.value = f[6];
        out.push_back(std::move(c));
    }
    curl_slist_free_all(list);
    return out;
}

void HTTPCookieStorage::setCookie(const HTTPCookie& c) {
    if (!share_ || c.name.empty() || c.domain.empty()) return;
    if (hasTabOrNewline(c.domain) || hasTabOrNewline(c.path) || hasTabOrNewline(c.name) ||
        hasTabOrNewline(c.value))
        return;
    bool sub = hasPrefix(c.domain, ".");
    std::string line = (c.httpOnly ? "#HttpOnly_" : "") + c.domain + "\t" + (sub ? "TRUE" : "FALSE") +
                       "\t" + (c.path.empty() ? std::string("/") : c.path) + "\t" +
                       (c.secure ? "TRUE" : "FALSE") + "\t" +
                       format("%lld", static_cast<long long>(c.expiresDate)) + "\t" + c.name + "\t" +
                       c.value;
    CookieHandle h(share_);
    if (h.easy) curl_easy_setopt(h.easy, CURLOPT_COOKIELIST, line.c_str());
}

void HTTPCookieStorage::deleteAllCookies() {
    if (!share_) return;
    CookieHandle h(share_);
    if (h.easy) curl_easy_setopt(h.easy, CURLOPT_COOKIELIST, "ALL");
}

}  // namespace fnd
