/*
 * Keeps the process's cookies in a libcurl share handle that shares only cookie data, with one
 * mutex per data kind taken through the lock and unlock callbacks. Each call makes a short-lived
 * easy handle attached to the share and uses libcurl's cookie list. Reading parses Netscape cookie
 * lines into HTTPCookie values, writing builds one such line, and "ALL" clears the store. When the
 * curl calls are missing or the share cannot be made, share_ stays null and every method returns
 * empty or does nothing.
 */
#include "fnd/HTTPCookieStorage.h"

#include <cstdlib>
#include <mutex>

#include "fnd/CurlSupport.h"
#include "fnd/Log.h"
#include "fnd/Strings.h"

namespace fnd {

namespace {

// One lock per kind of shared data, as libcurl asks for when handles on several threads share.
std::mutex gShareLocks[CURL_LOCK_DATA_LAST];

void lockShare(CURL*, curl_lock_data data, curl_lock_access, void*) {
    // The range check keeps the array index in bounds. A kind outside the range is neither locked
    // nor unlocked, so the two calls stay paired.
    if (data >= 0 && data < CURL_LOCK_DATA_LAST) gShareLocks[data].lock();
}
void unlockShare(CURL*, curl_lock_data data, void*) {
    if (data >= 0 && data < CURL_LOCK_DATA_LAST) gShareLocks[data].unlock();
}

// A handle that only talks to the cookie engine of the share; never performs a transfer.
struct CookieHandle {
    const detail::CurlCalls& curl;
    CURL* easy;
    // curl is declared before easy, so it is bound before easy_init is called through it. A
    // CookieHandle is made only when share_ is set, and the constructor sets share_ only after
    // curlCalls() returned non-null.
    explicit CookieHandle(void* share) : curl(*detail::curlCalls()), easy(curl.easy_init()) {
        if (!easy) return;
        curl.easy_setopt(easy, CURLOPT_SHARE, static_cast<CURLSH*>(share));
        // An empty file name turns on the cookie engine without reading any file.
        curl.easy_setopt(easy, CURLOPT_COOKIEFILE, "");
    }
    ~CookieHandle() {
        if (easy) curl.easy_cleanup(easy);
    }
};

// In a Netscape cookie line a tab would split a field and a newline would end the line.
bool hasTabOrNewline(const std::string& s) { return s.find_first_of("\t\r\n") != std::string::npos; }

}  // namespace

// A store made without the network engine stays empty (there is no connection to fill it either).
HTTPCookieStorage::HTTPCookieStorage() {
    const detail::CurlCalls* curl = detail::curlCalls();
    if (!curl) return;
    CURLSH* share = curl->share_init();
    if (share) {
        curl->share_setopt(share, CURLSHOPT_LOCKFUNC, lockShare);
        curl->share_setopt(share, CURLSHOPT_UNLOCKFUNC, unlockShare);
        curl->share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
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
    if (h.curl.easy_getinfo(h.easy, CURLINFO_COOKIELIST, &list) != CURLE_OK) return out;
    for (curl_slist* l = list; l; l = l->next) {
        // domain, subdomains flag, path, secure, expiry, name, value (Netscape cookie lines)
        std::vector<std::string> f = split(l->data, "\t");
        if (f.size() < 7) continue;
        HTTPCookie c;
        c.domain = f[0];
        if (hasPrefix(c.domain, "#HttpOnly_")) {
            c.httpOnly = true;
            // 10 is the length of "#HttpOnly_", so "#HttpOnly_example.com" becomes "example.com".
            c.domain.erase(0, 10);
        }
        // A subdomain flag of TRUE gives "example.com" a leading dot: ".example.com".
        if (f[1] == "TRUE" && !hasPrefix(c.domain, ".")) c.domain = "." + c.domain;
        c.path = f[2];
        c.secure = f[3] == "TRUE";
        // Text that cannot be parsed gives 0.
        c.expiresDate = std::strtod(f[4].c_str(), nullptr);
        c.name = f[5];
        c.value = f[6];
        out.push_back(std::move(c));
    }
    // The list is freed only after every field has been copied into strings.
    h.curl.slist_free_all(list);
    return out;
}

void HTTPCookieStorage::setCookie(const HTTPCookie& c) {
    if (!share_ || c.name.empty() || c.domain.empty()) return;
    if (hasTabOrNewline(c.domain) || hasTabOrNewline(c.path) || hasTabOrNewline(c.name) ||
        hasTabOrNewline(c.value))
        return;
    bool sub = hasPrefix(c.domain, ".");
    // For example, httpOnly, domain ".example.com", empty path, not secure, expiresDate 1234.7,
    // name "sid" and value "abc" give "#HttpOnly_.example.com\tTRUE\t/\tFALSE\t1234\tsid\tabc".
    // The cast cuts off fractional seconds.
    std::string line = (c.httpOnly ? "#HttpOnly_" : "") + c.domain + "\t" + (sub ? "TRUE" : "FALSE") +
                       "\t" + (c.path.empty() ? std::string("/") : c.path) + "\t" +
                       (c.secure ? "TRUE" : "FALSE") + "\t" +
                       format("%lld", static_cast<long long>(c.expiresDate)) + "\t" + c.name + "\t" +
                       c.value;
    CookieHandle h(share_);
    // The cookie goes into the share's engine, so it outlives this temporary handle.
    if (h.easy) h.curl.easy_setopt(h.easy, CURLOPT_COOKIELIST, line.c_str());
}

void HTTPCookieStorage::deleteAllCookies() {
    if (!share_) return;
    CookieHandle h(share_);
    // "ALL" erases every cookie the share holds in memory.
    if (h.easy) h.curl.easy_setopt(h.easy, CURLOPT_COOKIELIST, "ALL");
}

}  // namespace fnd
