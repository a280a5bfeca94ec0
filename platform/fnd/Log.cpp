/*
 * Formats printf-style text into std::string and writes log lines to standard error. logf formats
 * then hands the text to logLine, whose mutex keeps concurrent lines whole; assertionFailed prints
 * and aborts.
 */
#include "fnd/Log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace fnd {

namespace {
std::string vformat(const char* fmt, va_list ap) {
    va_list copy;
    // A copy is measured, because ap may be used again for the second pass.
    va_copy(copy, ap);
    char small[256];
    int n = std::vsnprintf(small, sizeof small, fmt, copy);
    va_end(copy);
    if (n < 0) return {};
    // Fits in the stack buffer; otherwise n is the full length needed.
    if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
    std::string out(static_cast<size_t>(n), '\0');
    // The size + 1 lets vsnprintf write its terminator into the slot std::string keeps after its
    // last character.
    std::vsnprintf(out.data(), out.size() + 1, fmt, ap);
    return out;
}
std::mutex gLogMutex;
}  // namespace

std::string format(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string s = vformat(fmt, ap);
    va_end(ap);
    return s;
}

void logLine(const std::string& line) {
    std::lock_guard lock(gLogMutex);
    std::fprintf(stderr, "%s\n", line.c_str());
}

void logf(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string s = vformat(fmt, ap);
    va_end(ap);
    logLine(s);
}

void assertionFailed(const char* file, int line, const char* message) {
    std::fprintf(stderr, "Assertion failed: %s:%d: %s\n", file, line, message);
    std::fflush(stderr);
    std::abort();
}

}  // namespace fnd
