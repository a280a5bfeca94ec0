#pragma once
#include <string>
#include <typeinfo>

namespace fnd {

// KV_AD_TRACE=1 prints one line on standard error for each step of a tap on an ad and each state
// that decides whether the tap opens anything, with the seconds since the process started.
bool adTraceOn();
void adTrace(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// A type's readable name, for the trace's lines about views.
std::string traceTypeName(const std::type_info& type);

}  // namespace fnd
