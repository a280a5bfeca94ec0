#pragma once
#include <chrono>
#include <functional>

#include "fnd/RunLoop.h"

namespace tealtest {

// Turns the current run loop until the condition holds or a generous real-time limit passes.
inline bool spinUntil(const std::function<bool()>& done) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    fnd::RunLoop& loop = fnd::RunLoop::current();
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        loop.runOnce(0.05);
    }
    return true;
}

}  // namespace tealtest
