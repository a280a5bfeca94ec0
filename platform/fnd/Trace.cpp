/*
 * Writes timestamped trace lines to standard error when the environment switch is set, and turns
 * type_info names into readable ones with the C++ ABI demangler.
 */
#include "fnd/Trace.h"

#include <cxxabi.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fnd {

namespace {
const auto gStart = std::chrono::steady_clock::now();
}  // namespace

bool adTraceOn() {
    // The variable is read once, on the first call; setting it later in the process has no effect.
    static const bool on = [] {
        const char* v = std::getenv("KV_AD_TRACE");
        return v && std::strcmp(v, "1") == 0;
    }();
    return on;
}

void adTrace(const char* fmt, ...) {
    if (!adTraceOn()) return;
    char line[1024];
    va_list args;
    va_start(args, fmt);
    // A longer message is cut to 1023 characters plus the terminator.
    std::vsnprintf(line, sizeof line, fmt, args);
    va_end(args);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - gStart).count();
    std::fprintf(stderr, "[ad %9.3f] %s\n", seconds, line);
}

}  // namespace fnd

namespace fnd {

std::string traceTypeName(const std::type_info& type) {
    int status = 0;
    char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    // If demangling fails, the raw mangled name is kept; free on a null result does nothing.
    std::string out = status == 0 && name ? name : type.name();
    std::free(name);
    return out;
}

}  // namespace fnd
