#pragma once
#include <string>

namespace fnd {

// printf-style formatting into a std::string.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// One console line on standard error. Never pass secrets (passwords, tokens, keys).
void logLine(const std::string& line);
void logf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

[[noreturn]] void assertionFailed(const char* file, int line, const char* message);

}  // namespace fnd

// A condition whose failure stops the program, with the source file, line and message.
#define KV_ASSERT(cond, message)                                         \
    do {                                                                 \
        if (!(cond)) ::fnd::assertionFailed(__FILE__, __LINE__, message); \
    } while (0)

// The same, checked in debug builds only (NDEBUG not defined); the condition is then not
// evaluated at all.
#ifdef NDEBUG
#define KV_DEBUG_ASSERT(cond, message) \
    do {                               \
    } while (0)
#else
#define KV_DEBUG_ASSERT(cond, message) KV_ASSERT(cond, message)
#endif
