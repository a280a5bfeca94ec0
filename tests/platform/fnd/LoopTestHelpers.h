#pragma once
// Helpers for tests that cross threads. Nothing here sleeps: waits end as soon as the condition
// holds, and the long bound only turns a hang into a failure.
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "fnd/Clock.h"
#include "fnd/RunLoop.h"
#include "support/TestSupport.h"

namespace kvtest {

// Yields until pred() holds; false if the bound passed first.
template <class Pred>
bool spinUntil(Pred pred) {
    auto end = std::chrono::steady_clock::now() + kHangBound;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::yield();
    }
    return true;
}

// Runs the current thread's loop on the real clock until pred() holds; false on a hang.
template <class Pred>
bool runLoopUntil(Pred pred) {
    auto saved = fnd::sharedClock();
    fnd::setSharedClock(std::make_shared<fnd::RealClock>());
    auto end = std::chrono::steady_clock::now() + kHangBound;
    bool ok = true;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) {
            ok = false;
            break;
        }
        fnd::RunLoop::current().runOnce(1.0);
    }
    fnd::setSharedClock(saved);
    return ok;
}

// A thread that is joined if it finishes in time, else left behind after a failure.
class BoundedThread {
public:
    template <class F>
    explicit BoundedThread(F body) {
        auto done = std::make_shared<std::promise<void>>();
        finished_ = done->get_future();
        thread_ = std::thread([body = std::move(body), done]() mutable {
            body();
            done->set_value();
        });
    }
    ~BoundedThread() { join(); }
    // True when the thread finished within the bound.
    bool join() {
        if (!thread_.joinable()) return ok_;
        ok_ = finished_.wait_for(kHangBound) == std::future_status::ready;
        if (ok_)
            thread_.join();
        else
            thread_.detach();
        return ok_;
    }

private:
    std::thread thread_;
    std::future<void> finished_;
    bool ok_ = true;
};

}  // namespace kvtest
