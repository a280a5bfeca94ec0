/*
 * Starts detached worker threads with an optional per-thread nice value, and routes calls onto the
 * main run loop, either queued or waited for. An exception escaping a worker body is caught and
 * logged so that it cannot end the process.
 */
#include "fnd/Thread.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <thread>

#include "fnd/Log.h"
#include "fnd/RunLoop.h"

namespace fnd {

namespace {
// 0 -> nice 19 (lowest), 0.5 -> 0 (normal), 1 -> -19. Raising priority needs privileges.
int niceForPriority(double priority) {
    // NaN fails every comparison, so std::clamp would pass it through unchanged; it is treated as
    // normal priority instead.
    if (std::isnan(priority)) priority = 0.5;
    priority = std::clamp(priority, 0.0, 1.0);
    // Example: priority 0.25 gives (0.5 - 0.25) * 38 = 9.5, which lround rounds away from zero to
    // nice 10.
    return static_cast<int>(std::lround((0.5 - priority) * 38.0));
}
}  // namespace

void detachThread(std::function<void()> body, double priority) {
    int nice = niceForPriority(priority);
    std::thread([body = std::move(body), nice]() mutable {
        if (nice != 0) {
            // The kernel thread id from gettid is used so that only this thread's nice value
            // changes, not the whole process's.
            auto tid = static_cast<id_t>(::syscall(SYS_gettid));
            (void)::setpriority(PRIO_PROCESS, tid, nice);  // per thread on Linux; best effort
        }
        try {
            body();
        } catch (const std::exception& e) {
            logLine(format("Thread: uncaught exception: %s", e.what()));
        } catch (...) {
            logLine("Thread: uncaught exception");
        }
    }).detach();
}

void performOnMainThread(std::function<void()> call, bool wait) {
    RunLoop& main = RunLoop::main();
    if (wait)
        main.postAndWait(std::move(call));
    else
        main.post(std::move(call));
}

}  // namespace fnd
