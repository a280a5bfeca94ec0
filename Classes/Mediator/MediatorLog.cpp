/*
 * Formats printf-style lines and writes them through fnd::logLine. A macro stamps out the four
 * public per-level functions; each only gathers its arguments and hands them to logAt, which
 * filters by level.
 */
#include "Mediator/MediatorLog.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "fnd/Log.h"

namespace korvane {

namespace {

void logAt(int level, const char* fmt, va_list args) {
    // Higher numbers are chattier. With the current level at 40, levels 10, 20 and 30 print, and
    // debug's 50 returns here before any formatting.
    if (kMediatorCurrentLogLevel < level) return;
    va_list copy;
    va_copy(copy, args);
    // Measures on a copy, because a va_list may be walked only once; the real pass below uses args
    // itself.
    int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    if (n < 0) return;
    std::string line(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(line.data(), line.size(), fmt, args);
    line.resize(static_cast<size_t>(n));
    fnd::logLine(line);
}

}  // namespace

#define KV_MEDIATOR_LOG_FN(name, level) \
    void name(const char* fmt, ...) {   \
        va_list args;                   \
        va_start(args, fmt);            \
        logAt(level, fmt, args);        \
        va_end(args);                   \
    }

KV_MEDIATOR_LOG_FN(MediatorLogCrit, kMediatorLogLevelCrit)
KV_MEDIATOR_LOG_FN(MediatorLogError, kMediatorLogLevelError)
KV_MEDIATOR_LOG_FN(MediatorLogWarn, kMediatorLogLevelWarn)
KV_MEDIATOR_LOG_FN(MediatorLogDebug, kMediatorLogLevelDebug)

#undef KV_MEDIATOR_LOG_FN

}  // namespace korvane
