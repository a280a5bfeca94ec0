#pragma once
// Internal to URL loading. libcurl (and the twenty-odd libraries under it: TLS, Kerberos, LDAP,
// SSH...) is not linked into the program: it lives in our module libkv_netengine.so
// (fnd::Module), loaded the first time a connection or the cookie store needs it, so that a
// process that has loaded nothing from the network has mapped none of it. URL loading calls
// libcurl through the table the module hands over.
#include <curl/curl.h>

#include <string>

namespace fnd::detail {

// The libcurl calls URL loading makes.
struct CurlCalls {
    CURL* (*easy_init)();
    CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
    CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
    CURLcode (*easy_pause)(CURL*, int);
    void (*easy_cleanup)(CURL*);
    curl_slist* (*slist_append)(curl_slist*, const char*);
    void (*slist_free_all)(curl_slist*);
    CURLM* (*multi_init)();
    CURLMcode (*multi_setopt)(CURLM*, CURLMoption, ...);
    CURLMcode (*multi_add_handle)(CURLM*, CURL*);
    CURLMcode (*multi_remove_handle)(CURLM*, CURL*);
    CURLMcode (*multi_socket_action)(CURLM*, curl_socket_t, int, int*);
    CURLMsg* (*multi_info_read)(CURLM*, int*);
    CURLMcode (*multi_cleanup)(CURLM*);
    CURLSH* (*share_init)();
    CURLSHcode (*share_setopt)(CURLSH*, CURLSHoption, ...);
};

// libcurl, loaded and started once (any thread); null with *whyNot when the module cannot be
// loaded (then every later call answers null with the same reason).
const CurlCalls* curlCalls(std::string* whyNot = nullptr);

// ---- the module's entry point (a C name, looked up with dlsym) ----
inline constexpr const char* kNetEngineModuleFile = "libkv_netengine.so";
inline constexpr const char* kNetEngineCallsEntry = "kv_netengine_calls";
// Starts libcurl (once per process; the caller calls it once) and returns its calls; null with
// *whyNot when libcurl cannot start.
using NetEngineCallsEntry = const CurlCalls* (*)(std::string* whyNot);

}  // namespace fnd::detail
