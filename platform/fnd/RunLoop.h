#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "fnd/Lifetime.h"

namespace fnd {

class RunLoop;
namespace detail {
struct LoopCore;
}

// A one-shot or repeating timer on a run loop. The loop keeps a scheduled timer alive until it
// is invalidated (a one-shot timer invalidates itself after firing); invalidating drops the
// callback and whatever it captured.
class Timer {
public:
    using Callback = std::function<void(Timer&)>;

    // A timer on the current thread's loop, first due `interval` seconds from now (0 or less:
    // the next turn). A repeating interval under 0.1 ms is raised to that.
    static std::shared_ptr<Timer> scheduled(double interval, bool repeats, Callback callback);
    // An unscheduled timer, for RunLoop::addTimer on another loop.
    static std::shared_ptr<Timer> make(double interval, bool repeats, Callback callback);
    // A timer for an owner held weakly (see fnd::weakHandle): once the owner has gone, the timer
    // invalidates itself instead of calling back.
    template <class T>
    static std::shared_ptr<Timer> scheduled(const T* owner, double interval, bool repeats, Callback callback) {
        return scheduled(interval, repeats, forOwner(owner, std::move(callback)));
    }
    template <class T>
    static Callback forOwner(const T* owner, Callback callback) {
        auto handle = weakHandle(owner);
        if (!handle) return callback;
        return [w = *handle, callback = std::move(callback)](Timer& t) {
            if (auto alive = w.lock())
                callback(t);
            else
                t.invalidate();
        };
    }

    void invalidate();  // any thread; also from inside its own callback
    bool isValid() const;
    double fireDate() const;  // shared-clock time of the next firing
    double interval() const { return interval_; }
    bool repeats() const { return repeats_; }
    // Calls the callback now, on the calling thread; an exception reaches the caller. A one-shot
    // timer is then invalidated; a repeating one keeps its schedule. Does nothing once invalid.
    void fire();

private:
    struct Private {};

public:
    Timer(Private, double interval, bool repeats, Callback callback);  // use the factories

private:
    friend struct detail::LoopCore;
    friend class RunLoop;

    const double interval_;
    const bool repeats_;
    mutable std::mutex mutex_;
    std::shared_ptr<Callback> callback_;  // null once invalid
    double fireDate_ = 0;
    std::uint64_t seq_ = 0;     // key of the queue entry while scheduled
    bool scheduled_ = false;    // added to a loop at some point
    std::weak_ptr<detail::LoopCore> loop_;
    // Delayed calls: the target and selector they were made for.
    const void* target_ = nullptr;
    std::string selector_;
    bool isPerform_ = false;
};

// A poll-based event loop, one per thread, made on first use. Time comes from sharedClock().
//
// A turn runs, in this order:
//   1. timers and delayed calls that are due, by fire date (ties in scheduling order);
//   2. tasks posted before the turn began, first in first out;
//   3. callbacks of file descriptors that are ready, in the order the sources were added;
//   4. before-waiting observers: the turn is over (they also run before the loop sleeps).
// Work added during a turn (posts, delay-0 calls) runs on a later turn, so it sees what the
// observers did at the end of this one (the ui layer lays out and displays there). An exception
// thrown by a callback is logged and the loop carries on.
//
// A loop lives as long as its thread (the main thread's for the whole process). Once its thread
// has finished, posts to it are dropped, its timers are invalid, and postAndWait returns.
class RunLoop {
public:
    using SourceId = std::uint64_t;
    using FdCallback = std::function<void(int fd, bool readable, bool writable, bool error)>;

    // Points of a turn that observers hear about.
    enum Activity : unsigned {
        // The turn's work is done: at the end of every runOnce (also one that ran nothing), and
        // before the loop goes to sleep. Work an observer makes due runs on a next turn, never
        // after a sleep.
        kBeforeWaiting = 1u << 0,
        // The loop has woken from a sleep, before the work that woke it runs.
        kAfterWaiting = 1u << 1,
    };
    using ObserverId = std::uint64_t;
    using ObserverCallback = std::function<void(Activity)>;

    static RunLoop& current();
    // The loop of the thread that first called markMainThread(); if nobody did, of the first
    // thread that asked for main() or isMainThread().
    static RunLoop& main();
    static void markMainThread();
    static bool isMainThread();

    // Any thread. The task runs on a later turn of this loop.
    void post(std::function<void()> task);
    // Any thread. On this loop's own thread the task runs at once; elsewhere the caller blocks
    // until the loop has run it. An exception from the task reaches the caller.
    void postAndWait(std::function<void()> task);

    // Any thread. The timer is first due `interval` seconds from now.
    void addTimer(const std::shared_ptr<Timer>& timer);

    // A call after `delay` seconds (0: the next turn), cancellable by target and selector.
    void performAfterDelay(const void* target, std::string selector, double delay,
                           std::function<void()> call);
    // The same for a target of a known type, held weakly when it can be (fnd::weakHandle: a
    // Lifetime, or shared ownership): a call whose target has gone is skipped. This is the one
    // a call with `this` picks.
    template <class T>
    void performAfterDelay(const T* target, std::string selector, double delay, std::function<void()> call) {
        if (auto handle = weakHandle(target)) {
            call = [w = *handle, call = std::move(call)] {
                if (auto alive = w.lock()) call();
            };
        }
        performAfterDelay(static_cast<const void*>(target), std::move(selector), delay, std::move(call));
    }
    // Cancels pending calls of `target` on this loop with that selector (empty: all of them).
    // A call that is already running is not affected.
    void cancelPerformRequests(const void* target, std::string_view selector = {});

    // Watches a descriptor. The callback gets readable (also at end of file or hang-up), writable,
    // and error (POLLERR, or a descriptor that is not open; a hang-up counts as error when only
    // writing is watched). A source watching neither direction is kept but not polled.
    // Any thread; removal is safe from inside any callback, the source's own included.
    SourceId addFdSource(int fd, bool readable, bool writable, FdCallback callback);
    void updateFdSource(SourceId id, bool readable, bool writable);
    void removeFdSource(SourceId id);

    // Calls back on this loop's thread at the given activities (a mask of Activity), observers
    // of lower order first, equal orders in the order added. A callback that runs a nested turn
    // is not called again from inside it. Any thread; removal also from inside a callback (one
    // removed while others run is not called after).
    ObserverId addObserver(unsigned activities, int order, ObserverCallback callback);
    void removeObserver(ObserverId id);

    // Running, on this loop's own thread only; nested runs from inside callbacks are allowed.
    void run();                       // until stop()
    bool runUntil(double clockTime);  // true when stop() ended it, false when the time came
    bool runFor(double seconds);      // runUntil(now + seconds)
    // One turn. If nothing is due it first waits, up to maxWaitSeconds of clock time (and on a
    // clock that stands still, as the manual one does, of real time too), until
    // something is due or the loop is woken (post, wakeUp, stop, clock change). Returns whether
    // it ran anything.
    bool runOnce(double maxWaitSeconds);
    // Runs everything due now, turn after turn, until nothing is due. Never waits: with a
    // ManualClock, time stands still in here.
    void runUntilIdle();

    // Any thread. Ends the innermost run()/runUntil() on this loop; if none is running, the
    // next one returns at once. A bare runOnce is woken but leaves the stop pending.
    void stop();
    // Any thread. Makes a waiting runOnce return.
    void wakeUp();

    bool isCurrent() const;  // the calling thread is this loop's thread
    bool isWaiting() const;  // for tests: the loop's thread is blocked waiting for work

    explicit RunLoop(std::shared_ptr<detail::LoopCore> core);  // use current()
    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

private:
    friend struct detail::LoopCore;
    std::shared_ptr<detail::LoopCore> core_;
};

}  // namespace fnd
