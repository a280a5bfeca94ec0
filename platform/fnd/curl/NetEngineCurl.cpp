// The network engine's module (libkv_netengine.so): the one piece of the program linked with
// libcurl. It hands URL loading libcurl's calls; it uses nothing of ours but the seam's header.
#include <curl/curl.h>

#include "fnd/CurlSupport.h"

extern "C" __attribute__((visibility("default"))) const fnd::detail::CurlCalls* kv_netengine_calls(
    std::string* whyNot) {
    static const fnd::detail::CurlCalls calls{
        &curl_easy_init,     &curl_easy_setopt,          &curl_easy_getinfo,       &curl_easy_pause,
        &curl_easy_cleanup,  &curl_slist_append,         &curl_slist_free_all,     &curl_multi_init,
        &curl_multi_setopt,  &curl_multi_add_handle,     &curl_multi_remove_handle, &curl_multi_socket_action,
        &curl_multi_info_read, &curl_multi_cleanup,      &curl_share_init,         &curl_share_setopt,
    };
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        if (whyNot) *whyNot = "libcurl failed to start";
        return nullptr;
    }
    return &calls;
}
