// Run loop costs: a posted task, a timer, and a cross-thread round trip, the last compared
// with a bare mutex and condition variable handoff.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "fnd/Clock.h"
#include "fnd/RunLoop.h"

using namespace fnd;

// Each iteration posts n tasks and then drains them, and items processed is iterations × n, so the
// reported rate is per task.
static void BM_PostAndRun(benchmark::State& state) {
    RunLoop& loop = RunLoop::current();
    const int n = static_cast<int>(state.range(0));
    long ran = 0;
    for (auto _ : state) {
        // The task captures ran by reference, which relies on runUntilIdle running every posted
        // task before the benchmark returns.
        for (int i = 0; i < n; ++i) loop.post([&] { ++ran; });
        loop.runUntilIdle();
    }
    benchmark::DoNotOptimize(ran);
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_PostAndRun)->Arg(1)->Arg(1000);

static void BM_TimerScheduleAndFire(benchmark::State& state) {
    RunLoop& loop = RunLoop::current();
    const int n = static_cast<int>(state.range(0));
    long fired = 0;
    for (auto _ : state) {
        for (int i = 0; i < n; ++i) loop.performAfterDelay(&fired, "tick", 0, [&] { ++fired; });
        loop.runUntilIdle();
    }
    benchmark::DoNotOptimize(fired);
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_TimerScheduleAndFire)->Arg(1)->Arg(1000);

// A loop thread serves postAndWait calls from the benchmark thread.
static void BM_CrossThreadPostAndWait(benchmark::State& state) {
    // The promise carries the server thread's loop out, and get() blocks until it exists, so
    // postAndWait is never called on a loop not yet made.
    std::promise<RunLoop*> made;
    std::thread server([&] {
        RunLoop& l = RunLoop::current();
        made.set_value(&l);
        l.run();
    });
    RunLoop* loop = made.get_future().get();
    long n = 0;
    for (auto _ : state) loop->postAndWait([&] { ++n; });
    // run() on the server thread returns only after stop, so join would block without it.
    loop->stop();
    server.join();
    benchmark::DoNotOptimize(n);
}
// Real time is used because the work happens on the server thread, whose processor time this
// thread's clock would not count.
BENCHMARK(BM_CrossThreadPostAndWait)->UseRealTime();

// Reference: the same round trip through a mutex and condition variables only.
static void BM_CrossThreadCondvarReference(benchmark::State& state) {
    std::mutex m;
    std::condition_variable cv;
    // All three flags are read and written only under m, and each wait rechecks its flag, so a
    // notification sent before the wait begins is not lost.
    bool request = false, reply = false, quit = false;
    std::thread server([&] {
        std::unique_lock lock(m);
        for (;;) {
            cv.wait(lock, [&] { return request || quit; });
            if (quit) return;
            request = false;
            reply = true;
            cv.notify_all();
        }
    });
    for (auto _ : state) {
        std::unique_lock lock(m);
        request = true;
        cv.notify_all();
        cv.wait(lock, [&] { return reply; });
        // Clearing reply makes the next iteration wait for a new answer.
        reply = false;
    }
    {
        std::lock_guard lock(m);
        // quit is set under the lock so the server cannot check it between its predicate and its
        // sleep and miss the wake-up.
        quit = true;
    }
    cv.notify_all();
    server.join();
}
BENCHMARK(BM_CrossThreadCondvarReference)->UseRealTime();
