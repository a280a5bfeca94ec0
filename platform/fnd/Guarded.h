#pragma once
// Calls someone else's callback for a run loop or a queue: an exception it throws is logged with
// the owner and what was called, never let loose through the loop that called it.
#include <exception>

#include "fnd/Log.h"

namespace fnd::detail {

template <class F>
void guarded(const char* owner, const char* what, F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        logLine(format("%s: %s threw an exception: %s", owner, what, e.what()));
    } catch (...) {
        logLine(format("%s: %s threw an unknown exception", owner, what));
    }
}

}  // namespace fnd::detail
