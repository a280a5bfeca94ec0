#pragma once
#include <functional>

namespace fnd {

// Runs `body` on a new detached thread. Priority 0..1 (0.5 normal) becomes a nice value for
// that thread where the system allows it; a refusal is ignored. An exception escaping `body`
// is logged instead of ending the process. The thread's run loop, if it made one, dies with it.
void detachThread(std::function<void()> body, double priority = 0.5);

// Runs `call` on the main run loop. With wait, the caller blocks until it has run (at once when
// already on the main thread); without, it runs on a later turn, also when called on the main
// thread. Do not wait while holding a lock the main thread may need.
void performOnMainThread(std::function<void()> call, bool wait);

}  // namespace fnd
