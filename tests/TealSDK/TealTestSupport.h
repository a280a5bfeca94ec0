#pragma once
#include <chrono>
#include <functional>

#include "fnd/RunLoop.h"
#include "support/TestSupport.h"

namespace tealtest {

// Turns the current run loop until the condition holds; false only on a hang.
inline bool spinUntil(const std::function<bool()>& done) {
    auto end = std::chrono::steady_clock::now() + kvtest::kHangBound;
    fnd::RunLoop& loop = fnd::RunLoop::current();
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        loop.runOnce(0.05);
    }
    return true;
}

}  // namespace tealtest
