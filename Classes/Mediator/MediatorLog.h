#pragma once

// The mediation layer's console lines. The level is fixed: critical, error and warning lines are
// printed, debug lines are not. Never pass the application key or a network's key material.
namespace korvane {

inline constexpr int kMediatorLogLevelCrit = 10;
inline constexpr int kMediatorLogLevelError = 20;
inline constexpr int kMediatorLogLevelWarn = 30;
inline constexpr int kMediatorLogLevelDebug = 50;
inline constexpr int kMediatorCurrentLogLevel = 40;

void MediatorLogCrit(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void MediatorLogError(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void MediatorLogWarn(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void MediatorLogDebug(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace korvane
