#pragma once
// Waiting on the main run loop for work that happens in real time elsewhere (helper processes,
// streaming threads, a local peer), whatever clock the loop keeps.
#include <gtest/gtest.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>

#include "fnd/RunLoop.h"
#include "support/TestSupport.h"

namespace kvtest {

inline constexpr std::chrono::seconds kMainLoopHangBound = kHangBound;

// Turns the main loop until the condition holds, sleeping between turns until a descriptor, a
// post, or a tick of a real-time timer (so that the hang bound is seen). False on a hang.
inline bool runMainLoopUntil(const std::function<bool()>& done, std::chrono::seconds bound = kMainLoopHangBound) {
    fnd::RunLoop& loop = fnd::RunLoop::main();
    const int tick = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    itimerspec every{};
    every.it_interval.tv_nsec = every.it_value.tv_nsec = 10 * 1000000L;
    timerfd_settime(tick, 0, &every, nullptr);
    const auto source = loop.addFdSource(tick, true, false, [](int fd, bool, bool, bool) {
        std::uint64_t n;
        while (::read(fd, &n, sizeof n) > 0) {
        }
    });
    const auto deadline = std::chrono::steady_clock::now() + bound;
    bool ok = true;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            ok = false;
            break;
        }
        loop.runOnce(1.0);
    }
    loop.removeFdSource(source);
    ::close(tick);
    return ok;
}

}  // namespace kvtest
