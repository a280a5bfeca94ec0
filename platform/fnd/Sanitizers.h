#pragma once

// KV_ASAN is 1 in a build with AddressSanitizer (and its leak checker), else 0. gcc says so with
// __SANITIZE_ADDRESS__; clang before 18 only through __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define KV_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KV_ASAN 1
#endif
#endif
#ifndef KV_ASAN
#define KV_ASAN 0
#endif
