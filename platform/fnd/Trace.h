#pragma once

namespace fnd {

// KV_AD_TRACE=1 prints one line on standard error for each step of a tap on an ad and each state
// that decides whether the tap opens anything, with the seconds since the process started.
bool adTraceOn();
void adTrace(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace fnd
