/*
 * Runs one event loop per thread. Each loop's LoopCore holds timers ordered by fire date, posted
 * tasks, watched descriptors, observers, and an eventfd that other threads write to wake it. Other
 * threads add work under the core mutex and then wake the loop. The owner thread's runOnce fires
 * due timers and runs already-posted tasks, then may notify observers and block in ppoll until a
 * timer is due, a descriptor is ready or a wake arrives. Callbacks are taken under the lock,
 * checked again and run outside it, so they may add or remove things. Timers reach their loop
 * through a weak pointer; the core mutex is taken before a timer's.
 */
#include "fnd/RunLoop.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>
#include <exception>
#include <future>
#include <limits>
#include <map>
#include <thread>
#include <vector>

#include "fnd/Clock.h"
#include "fnd/Guarded.h"
#include "fnd/Log.h"

namespace fnd {

namespace {

// Serves as the "never due" date and as an unbounded wait.
constexpr double kInfinity = std::numeric_limits<double>::infinity();
// A repeating timer needs some interval, or it would be due again at once forever.
constexpr double kMinRepeatInterval = 0.0001;

// The target is used only as an integer key, so performs sorts by target and one lower_bound
// reaches all of a target's requests.
std::uintptr_t addressOf(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

// For example, -3 or NaN becomes 0, and a repeating timer asking for 0 gets 0.0001.
double sanitizeInterval(double interval, bool repeats) {
    if (!(interval > 0)) interval = 0;  // also NaN
    if (repeats && interval < kMinRepeatInterval) interval = kMinRepeatInterval;
    return interval;
}

}  // namespace

namespace detail {

// Shared so timers can hold a weak reference, which fails once the core is gone.
struct LoopCore : std::enable_shared_from_this<LoopCore> {
    // Equal dates fire in scheduling order, and seq keeps every key unique.
    struct Key {
        double date;
        std::uint64_t seq;
        bool operator<(const Key& o) const { return date < o.date || (date == o.date && seq < o.seq); }
    };
    struct Task {
        std::uint64_t seq;
        std::function<void()> fn;
    };
    struct Source {
        int fd;
        bool readable;
        bool writable;
        std::shared_ptr<RunLoop::FdCallback> callback;
    };
    using CallbackPtr = std::shared_ptr<Timer::Callback>;

    std::mutex mutex;
    // The thread that created the core, which current() does on that thread.
    const std::thread::id owner = std::this_thread::get_id();
    int wakeFd = -1;
    // Coalesces wakes: one eventfd write until the owner drains it.
    bool wakePending = false;
    // Set by die(): afterwards additions are dropped and wakes are skipped, since the descriptor
    // is closed.
    bool dead = false;
    std::atomic<bool> stopRequested{false};
    // True only while blocked in ppoll for a real wait; read by isWaiting from any thread.
    std::atomic<bool> waiting{false};
    int runDepth = 0;  // run()/runUntil() calls in progress; owner thread only

    // The shared pointer keeps a scheduled timer alive even if the caller drops it.
    std::map<Key, std::shared_ptr<Timer>> timers;
    std::uint64_t nextTimerSeq = 1;
    // Pending perform requests by target, then scheduling order (a delayed call keeps its seq).
    std::map<std::pair<std::uintptr_t, std::uint64_t>, std::shared_ptr<Timer>> performs;
    std::deque<Task> tasks;
    std::uint64_t nextTaskSeq = 1;
    std::map<RunLoop::SourceId, Source> sources;
    RunLoop::SourceId nextSourceId = 1;
    struct Observer {
        RunLoop::ObserverId id;
        unsigned activities;
        int order;
        std::shared_ptr<RunLoop::ObserverCallback> callback;
        std::shared_ptr<bool> running;  // set while its callback runs: no re-entry
    };
    std::vector<Observer> observers;  // by order, then id
    RunLoop::ObserverId nextObserverId = 1;

    LoopCore() {
        // Non-blocking, so a write to a saturated counter fails instead of blocking, and a read of
        // an empty one returns at once.
        wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        KV_ASSERT(wakeFd >= 0, "RunLoop: cannot make its wake-up descriptor");
    }
    ~LoopCore() {
        if (wakeFd >= 0) ::close(wakeFd);
    }

    bool onOwnerThread() const { return std::this_thread::get_id() == owner; }

    void wakeLocked() {
        if (dead || wakePending) return;
        wakePending = true;
        std::uint64_t one = 1;
        ssize_t n = ::write(wakeFd, &one, sizeof one);
        (void)n;  // EAGAIN means the counter is already set: awake anyway
    }

    // Resets the counter so ppoll stops reporting it, and allows the next wakeLocked to write
    // again.
    void drainWakeLocked() {
        std::uint64_t value;
        ssize_t n = ::read(wakeFd, &value, sizeof value);
        (void)n;
        wakePending = false;
    }

    // Takes a timer off the queue and drops its callback. Caller holds `mutex` and the timer's.
    CallbackPtr detachTimerLocked(Timer& t) {
        // An entry is removed only if it holds this very timer. The callback is returned so the
        // caller can destroy it outside the locks, leaving the timer invalid.
        auto it = timers.find(Key{t.fireDate_, t.seq_});
        if (it != timers.end() && it->second.get() == &t) timers.erase(it);
        if (t.isPerform_) {
            auto p = performs.find({addressOf(t.target_), t.seq_});
            if (p != performs.end() && p->second.get() == &t) performs.erase(p);
        }
        return std::move(t.callback_);
    }

    // Caller holds `mutex`.
    void scheduleLocked(const std::shared_ptr<Timer>& t, double now) {
        std::lock_guard tl(t->mutex_);
        if (!t->callback_ || t->scheduled_) {
            if (t->scheduled_) logLine("RunLoop: a timer can be added to one loop only, once");
            return;
        }
        t->scheduled_ = true;
        t->loop_ = weak_from_this();
        t->fireDate_ = now + t->interval_;
        t->seq_ = nextTimerSeq++;
        timers.emplace(Key{t->fireDate_, t->seq_}, t);
        if (t->isPerform_) performs.emplace(std::make_pair(addressOf(t->target_), t->seq_), t);
        if (!onOwnerThread()) wakeLocked();
    }

    // All timers due at now are taken off together. A callback's new timers wait for a later pass.
    // Each entry keeps the seq it had, so a timer that an earlier callback cancelled or
    // rescheduled is recognised and skipped.
    bool fireDueTimers(double now) {
        std::vector<std::pair<std::shared_ptr<Timer>, std::uint64_t>> batch;
        {
            std::lock_guard lock(mutex);
            while (!timers.empty() && timers.begin()->first.date <= now) {
                auto it = timers.begin();
                batch.emplace_back(std::move(it->second), it->first.seq);
                timers.erase(it);
            }
        }
        bool did = false;
        for (auto& entry : batch) {
            auto& t = entry.first;  // a plain reference: lambdas below capture it
            const auto seq = entry.second;
            CallbackPtr cb;
            {
                std::lock_guard lock(mutex);
                std::lock_guard tl(t->mutex_);
                // Invalidated, or cancelled by an earlier callback of this batch.
                if (!t->callback_ || t->seq_ != seq) continue;
                cb = t->callback_;
                if (t->repeats_) {
                    // Keep the schedule: the next multiple of the interval after now.
                    double next = t->fireDate_ + t->interval_;
                    if (next <= now) {
                        // For example, with fireDate 10, interval 3 and now 17, next=13 is past,
                        // so periods = floor(7/3)+1 = 3 and next = 19. The next line guards
                        // against rounding landing on now.
                        double periods = std::floor((now - t->fireDate_) / t->interval_) + 1;
                        next = t->fireDate_ + periods * t->interval_;
                        if (next <= now) next += t->interval_;
                    }
                    t->fireDate_ = next;
                    // A fresh seq keeps the key unique and makes the old batch entry stale.
                    t->seq_ = nextTimerSeq++;
                    timers.emplace(Key{t->fireDate_, t->seq_}, t);
                } else if (t->isPerform_) {
                    // Taken off performs so cancellation no longer finds it. The callback is then
                    // put back so isValid stays true during the call.
                    detachTimerLocked(*t);
                    t->callback_ = cb;  // stays valid while it runs
                }
            }
            did = true;
            detail::guarded("RunLoop", t->isPerform_ ? "a delayed call" : "a timer", [&] { (*cb)(*t); });
            // A one-shot timer is invalidated after its callback, which drops the callback.
            if (!t->repeats_) t->invalidate();
            // The last reference is released here, outside every lock.
            cb.reset();
        }
        return did;
    }

    // The limit is snapshotted first, so tasks posted while these run wait for the next turn. A
    // task that reposts itself therefore cannot starve timers and descriptors. The mutex is
    // released around each task.
    bool runPostedTasks() {
        std::uint64_t limit;
        {
            std::lock_guard lock(mutex);
            limit = nextTaskSeq;
        }
        bool did = false;
        for (;;) {
            std::function<void()> fn;
            {
                std::lock_guard lock(mutex);
                if (tasks.empty() || tasks.front().seq >= limit) break;
                fn = std::move(tasks.front().fn);
                tasks.pop_front();
            }
            did = true;
            detail::guarded("RunLoop", "a posted task", fn);
        }
        return did;
    }

    // The clock time at which the loop has something to do: -inf when tasks wait, +inf when
    // nothing is scheduled.
    double nextDueDate() {
        std::lock_guard lock(mutex);
        if (!tasks.empty()) return -kInfinity;
        if (timers.empty()) return kInfinity;
        return timers.begin()->first.date;
    }

    struct PollResult {
        bool didFd = false;
        bool woke = false;
    };

    // Waits up to `timeout` real seconds (infinite: until woken), then runs ready fd callbacks.
    PollResult pollAndDispatch(double timeout) {
        std::vector<pollfd> fds;
        std::vector<RunLoop::SourceId> ids;
        {
            std::lock_guard lock(mutex);
            // The wake descriptor is always slot 0, so slot i matches ids[i-1].
            fds.push_back(pollfd{wakeFd, POLLIN, 0});
            for (const auto& [id, s] : sources) {
                // Sources with both flags off, including ones dropped after POLLNVAL, are not
                // polled.
                if (!s.readable && !s.writable) continue;
                short events = static_cast<short>((s.readable ? POLLIN : 0) | (s.writable ? POLLOUT : 0));
                fds.push_back(pollfd{s.fd, events, 0});
                ids.push_back(id);
            }
        }
        timespec ts{};
        timespec* tsp = &ts;
        // Timeouts of 1e9 seconds or more wait without limit; 0 leaves a zero timespec, a pure
        // check.
        if (timeout >= 1e9) {
            tsp = nullptr;
        } else if (timeout > 0) {
            double whole = std::floor(timeout);
            ts.tv_sec = static_cast<time_t>(whole);
            // Rounds nanoseconds up so the wait does not end early; 1.5 gives 1 s and 500000000
            // ns. Rounding up can reach a full second, which carries.
            ts.tv_nsec = static_cast<long>(std::ceil((timeout - whole) * 1e9));
            if (ts.tv_nsec >= 1000000000L) {
                ts.tv_sec += 1;
                ts.tv_nsec -= 1000000000L;
            }
        }
        // Marks a real wait only, that is an unbounded one or a positive one.
        if (tsp != &ts || timeout > 0) waiting.store(true);
        int n = ::ppoll(fds.data(), fds.size(), tsp, nullptr);
        waiting.store(false);

        PollResult result;
        // A failed or interrupted poll is reported as a wake, which makes runOnce end instead of
        // sleeping again.
        if (n < 0) {
            if (errno != EINTR) logLine(format("RunLoop: poll failed: %s", std::strerror(errno)));
            result.woke = true;
            return result;
        }
        if (n == 0) return result;
        if (fds[0].revents) {
            std::lock_guard lock(mutex);
            drainWakeLocked();
            result.woke = true;
        }
        for (size_t i = 1; i < fds.size(); ++i) {
            short rev = fds[i].revents;
            if (!rev) continue;
            std::shared_ptr<RunLoop::FdCallback> cb;
            bool readable = false, writable = false, error = false;
            int fd = fds[i].fd;
            {
                std::lock_guard lock(mutex);
                auto it = sources.find(ids[i - 1]);
                // Removed or changed by an earlier callback of this turn.
                if (it == sources.end() || it->second.fd != fd) continue;
                Source& s = it->second;
                if (!s.readable && !s.writable) continue;
                // Hangup and urgent data count as readable so a reader sees the end. For a source
                // not watching reads, hangup is reported as an error.
                readable = s.readable && (rev & (POLLIN | POLLPRI | POLLHUP));
                writable = s.writable && (rev & POLLOUT);
                error = (rev & (POLLERR | POLLNVAL)) || (!s.readable && (rev & POLLHUP));
                if (!readable && !writable && !error) continue;
                cb = s.callback;
                if (rev & POLLNVAL) {
                    // Not open: it would be reported on every turn.
                    logLine(format("RunLoop: descriptor %d is not open; no longer watched", fd));
                    s.readable = s.writable = false;
                }
            }
            result.didFd = true;
            detail::guarded("RunLoop", "a descriptor callback", [&] { (*cb)(fd, readable, writable, error); });
        }
        return result;
    }

    // Matching observers that are not already running are copied in order, then each is checked
    // again before its call. The running flag is shared by the copy and the stored entry, so an
    // observer that runs the loop nested is not called again inside itself.
    void notifyObservers(RunLoop::Activity activity) {
        std::vector<Observer> due;
        {
            std::lock_guard lock(mutex);
            for (const auto& o : observers)
                if ((o.activities & activity) && !*o.running) due.push_back(o);
        }
        for (auto& o : due) {
            {
                std::lock_guard lock(mutex);
                // Removed by an earlier observer, or already running further out.
                auto it = std::find_if(observers.begin(), observers.end(),
                                       [&](const Observer& x) { return x.id == o.id; });
                if (it == observers.end() || *o.running) continue;
                *o.running = true;
            }
            detail::guarded("RunLoop", "an observer", [&] { (*o.callback)(activity); });
            std::lock_guard lock(mutex);
            *o.running = false;
        }
    }

    // The loop's thread has finished: drop everything it held.
    void die();
    static void threadFinished(void* loop);
};

}  // namespace detail

using detail::LoopCore;

namespace {

struct Registry {
    std::mutex mutex;
    std::vector<LoopCore*> live;    // loops a clock change wakes
    std::vector<RunLoop*> all;      // every loop ever made: references to them stay valid
    bool mainMarked = false;
    std::atomic<RunLoop*> main{nullptr};
    pthread_key_t key;
};

Registry& registry() {
    static Registry* r = [] {
        auto* reg = new Registry;  // alive until exit: other threads may use loops during exit
        int rc = pthread_key_create(&reg->key, LoopCore::threadFinished);
        KV_ASSERT(rc == 0, "RunLoop: cannot make its thread key");
        return reg;
    }();
    return *r;
}

thread_local RunLoop* tCurrent = nullptr;

}  // namespace

// Runs after the thread's C++ thread_local objects are gone, so nothing of the thread uses the
// loop any more.
void detail::LoopCore::threadFinished(void* p) {
    // p is the RunLoop stored with pthread_setspecific in current().
    auto* loop = static_cast<RunLoop*>(p);
    tCurrent = nullptr;
    if (loop == registry().main.load()) return;  // the main loop serves the process until exit
    loop->core_->die();
}

// First leaves the live list, so clock changes stop waking it. Then, under the lock, it marks
// itself dead, swaps its contents out and closes the wake descriptor.
void detail::LoopCore::die() {
    {
        Registry& reg = registry();
        std::lock_guard lock(reg.mutex);
        std::erase(reg.live, this);
    }
    std::map<Key, std::shared_ptr<Timer>> oldTimers;
    decltype(performs) oldPerforms;
    std::deque<Task> oldTasks;
    std::map<RunLoop::SourceId, Source> oldSources;
    std::vector<Observer> oldObservers;
    {
        std::lock_guard lock(mutex);
        dead = true;
        oldTimers.swap(timers);
        oldPerforms.swap(performs);
        oldTasks.swap(tasks);
        oldSources.swap(sources);
        oldObservers.swap(observers);
        ::close(wakeFd);
        wakeFd = -1;
    }
    // invalidate takes the core mutex itself, so it must run after the lock is released. With the
    // maps empty, each timer only loses its callback.
    for (auto& [key, t] : oldTimers) t->invalidate();
    for (auto& [target, t] : oldPerforms) t->invalidate();
    // The rest is destroyed here, outside the lock: captured objects may call back in.
}

RunLoop::RunLoop(std::shared_ptr<LoopCore> core) : core_(std::move(core)) {}

// The first call on a thread creates its loop. The RunLoop is never deleted (it stays in all), so
// references outlive the thread. The key value makes threadFinished run at thread exit.
RunLoop& RunLoop::current() {
    if (tCurrent) return *tCurrent;
    Registry& reg = registry();
    auto core = std::make_shared<LoopCore>();
    auto* loop = new RunLoop(core);
    {
        std::lock_guard lock(reg.mutex);
        reg.all.push_back(loop);
        reg.live.push_back(core.get());
    }
    pthread_setspecific(reg.key, loop);
    tCurrent = loop;
    return *loop;
}

// The first caller's loop becomes main unless markMainThread chose one. The check is repeated
// under the lock because two threads may race here.
RunLoop& RunLoop::main() {
    Registry& reg = registry();
    if (RunLoop* m = reg.main.load()) return *m;
    RunLoop& mine = current();
    std::lock_guard lock(reg.mutex);
    RunLoop* m = reg.main.load();
    if (!m) {
        m = &mine;
        reg.main.store(m);
    }
    return *m;
}

// Overrides a main loop picked earlier by main(). Only the first mark counts; a later one from
// another thread is logged and ignored.
void RunLoop::markMainThread() {
    Registry& reg = registry();
    RunLoop& mine = current();
    std::lock_guard lock(reg.mutex);
    RunLoop* m = reg.main.load();
    if (reg.mainMarked) {
        if (m != &mine) logLine("RunLoop: the main thread is already marked; ignored");
        return;
    }
    reg.mainMarked = true;
    reg.main.store(&mine);
}

bool RunLoop::isMainThread() { return main().isCurrent(); }

bool RunLoop::isCurrent() const { return core_->onOwnerThread(); }

bool RunLoop::isWaiting() const { return core_->waiting.load(); }

// Callable from any thread. Tasks run in posting order, and only another thread's post needs to
// wake the loop.
void RunLoop::post(std::function<void()> task) {
    std::unique_lock lock(core_->mutex);
    if (core_->dead) {
        lock.unlock();
        logLine("RunLoop: post to a loop whose thread has finished; dropped");
        return;  // the task is destroyed here, outside the lock
    }
    core_->tasks.push_back(LoopCore::Task{core_->nextTaskSeq++, std::move(task)});
    if (!core_->onOwnerThread()) core_->wakeLocked();
}

void RunLoop::postAndWait(std::function<void()> task) {
    // On the loop's own thread the task runs directly; waiting for its own loop would never
    // return.
    if (isCurrent()) {
        task();
        return;
    }
    auto promise = std::make_shared<std::promise<void>>();
    std::future<void> done = promise->get_future();
    // Only the task owns the promise: a loop that drops the task unrun breaks it.
    post([promise = std::move(promise), task = std::move(task)]() mutable {
        try {
            task();
            promise->set_value();
        } catch (...) {
            promise->set_exception(std::current_exception());
        }
    });
    // An exception from the task is rethrown here through the promise. A loop that destroys the
    // task unrun breaks the promise, and the call then returns quietly.
    try {
        done.get();
    } catch (const std::future_error& e) {
        if (e.code() != std::future_errc::broken_promise) throw;
        // The loop dropped the task unrun: its thread has finished.
    }
}

void RunLoop::addTimer(const std::shared_ptr<Timer>& timer) {
    if (!timer) return;
    // The clock is read before the core lock is taken. On a dead loop the timer is invalidated
    // instead.
    double now = sharedClock()->now();
    std::unique_lock lock(core_->mutex);
    if (core_->dead) {
        lock.unlock();
        timer->invalidate();
        return;
    }
    core_->scheduleLocked(timer, now);
}

// A one-shot timer tagged with target and selector, so cancelPerformRequests can find it. target
// is only compared, never used as an object.
void RunLoop::performAfterDelay(const void* target, std::string selector, double delay,
                                std::function<void()> call) {
    auto t = Timer::make(delay, false, [call = std::move(call)](Timer&) { call(); });
    t->target_ = target;
    t->selector_ = std::move(selector);
    t->isPerform_ = true;
    addTimer(t);
}

// An empty selector cancels every request for target. Victims are collected first because
// detaching erases from the map being walked. The dropped callbacks are destroyed after the lock
// scope ends.
void RunLoop::cancelPerformRequests(const void* target, std::string_view selector) {
    std::vector<LoopCore::CallbackPtr> dropped;
    {
        std::lock_guard lock(core_->mutex);
        std::vector<std::shared_ptr<Timer>> victims;
        const std::uintptr_t key = addressOf(target);
        for (auto it = core_->performs.lower_bound({key, 0});
             it != core_->performs.end() && it->first.first == key; ++it) {
            if (selector.empty() || it->second->selector_ == selector) victims.push_back(it->second);
        }
        for (auto& t : victims) {
            std::lock_guard tl(t->mutex_);
            dropped.push_back(core_->detachTimerLocked(*t));
        }
    }
    // Callbacks (and what they captured) go here, outside the locks.
}

// An id is taken even on a dead loop but nothing is registered, so later updates or removals of it
// do nothing.
RunLoop::SourceId RunLoop::addFdSource(int fd, bool readable, bool writable, FdCallback callback) {
    std::unique_lock lock(core_->mutex);
    SourceId id = core_->nextSourceId++;
    if (core_->dead) return id;
    core_->sources.emplace(
        id, LoopCore::Source{fd, readable, writable,
                             std::make_shared<FdCallback>(std::move(callback))});
    if (!core_->onOwnerThread()) core_->wakeLocked();
    return id;
}

// Takes effect when the poll set is rebuilt. A call from another thread wakes the loop so the
// current poll ends.
void RunLoop::updateFdSource(SourceId id, bool readable, bool writable) {
    std::lock_guard lock(core_->mutex);
    auto it = core_->sources.find(id);
    if (it == core_->sources.end()) return;
    it->second.readable = readable;
    it->second.writable = writable;
    if (!core_->onOwnerThread()) core_->wakeLocked();
}

void RunLoop::removeFdSource(SourceId id) {
    // Declared before the lock, so the callback is destroyed after the lock is released.
    std::shared_ptr<FdCallback> dropped;
    std::lock_guard lock(core_->mutex);
    auto it = core_->sources.find(id);
    if (it == core_->sources.end()) return;
    dropped = std::move(it->second.callback);
    core_->sources.erase(it);
    if (!core_->onOwnerThread()) core_->wakeLocked();
}

// Kept sorted by order. upper_bound places the new observer after equal orders, so those run in
// the order they were added. A null callback is not stored, but its id is still returned.
RunLoop::ObserverId RunLoop::addObserver(unsigned activities, int order, ObserverCallback callback) {
    std::unique_lock lock(core_->mutex);
    ObserverId id = core_->nextObserverId++;
    if (core_->dead || !callback) return id;
    LoopCore::Observer o{id, activities, order, std::make_shared<ObserverCallback>(std::move(callback)),
                         std::make_shared<bool>(false)};
    auto& v = core_->observers;
    auto at = std::upper_bound(v.begin(), v.end(), order,
                               [](int ord, const LoopCore::Observer& x) { return ord < x.order; });
    v.insert(at, std::move(o));
    return id;
}

void RunLoop::removeObserver(ObserverId id) {
    std::shared_ptr<ObserverCallback> dropped;  // destroyed after the lock
    std::lock_guard lock(core_->mutex);
    auto& v = core_->observers;
    auto it = std::find_if(v.begin(), v.end(), [&](const LoopCore::Observer& x) { return x.id == id; });
    if (it == v.end()) return;
    dropped = std::move(it->callback);
    v.erase(it);
}

// Returns true when a timer, task or descriptor callback ran. With wait 0 the deadline is now, so
// the turn polls without sleeping, notifies before-waiting, and goes round again only if observers
// made work due.
bool RunLoop::runOnce(double maxWaitSeconds) {
    KV_ASSERT(isCurrent(), "a run loop runs only on its own thread");
    LoopCore& c = *core_;
    double wait = maxWaitSeconds > 0 ? maxWaitSeconds : 0;  // NaN too
    double deadline = sharedClock()->now() + wait;
    // A clock that stands still (the manual one) never reaches the deadline: the wait is then
    // also bounded in real time, so a timed wait always ends.
    const auto realStart = std::chrono::steady_clock::now();
    auto realLeft = [&] {
        if (std::isinf(wait)) return kInfinity;
        return wait - std::chrono::duration<double>(std::chrono::steady_clock::now() - realStart).count();
    };
    bool woke = false;
    for (;;) {
        std::shared_ptr<Clock> clock = sharedClock();  // may be swapped while we wait
        double now = clock->now();
        bool did = c.fireDueTimers(now);
        did = c.runPostedTasks() || did;
        // A pending stop only cuts the wait short for a run() or runUntil() that will take it:
        // a bare runOnce loop must not spin on it.
        bool stopping = c.runDepth > 0 && c.stopRequested.load();
        const bool selfAdvancing = clock->advancesByItself();
        const double realRemaining = selfAdvancing ? kInfinity : realLeft();
        // A wake caught by the previous sleep ends this call, so a post, stop or clock change from
        // another thread makes runOnce return.
        bool mayWait = !did && !woke && !stopping && now < deadline && realRemaining > 0;
        double timeout = 0;
        if (mayWait) {
            // Nothing ran: the turn is over before the loop sleeps. What the observers make due
            // is the next turn's, so the wait below is then only a look at the descriptors.
            c.notifyObservers(kBeforeWaiting);
            double limit = std::min(deadline, c.nextDueDate());
            // A self-advancing clock sleeps until the limit. A still clock will not reach it, so
            // the sleep is the remaining real time. Pending tasks give -inf, so no sleep.
            if (limit > now) timeout = selfAdvancing ? limit - now : realRemaining;
        }
        LoopCore::PollResult r = c.pollAndDispatch(timeout);
        // Observers hear after-waiting only when a real wait was attempted.
        if (timeout > 0) c.notifyObservers(kAfterWaiting);
        if (did || r.didFd) {
            c.notifyObservers(kBeforeWaiting);
            return true;
        }
        if (!mayWait) {
            c.notifyObservers(kBeforeWaiting);
            // Work the observers made due now belongs to this call (runUntilIdle goes on).
            if (!stopping && c.nextDueDate() <= clock->now()) continue;
            return false;
        }
        woke = r.woke;
    }
}

namespace {
// Restores runDepth on every exit, including exceptions.
struct RunDepth {
    int& depth;
    explicit RunDepth(int& d) : depth(d) { ++depth; }
    ~RunDepth() { --depth; }
};
}  // namespace

void RunLoop::run() {
    KV_ASSERT(isCurrent(), "a run loop runs only on its own thread");
    RunDepth depth(core_->runDepth);
    while (!core_->stopRequested.exchange(false)) runOnce(kInfinity);
}

// Returns true when stopped and false once the clock reaches clockTime. For example, at clock 5,
// runUntil(8) first calls runOnce(3).
bool RunLoop::runUntil(double clockTime) {
    KV_ASSERT(isCurrent(), "a run loop runs only on its own thread");
    RunDepth depth(core_->runDepth);
    for (;;) {
        if (core_->stopRequested.exchange(false)) return true;
        double now = sharedClock()->now();
        // Written as a negation so a NaN target counts as reached.
        if (!(now < clockTime)) return false;
        runOnce(clockTime - now);
    }
}

bool RunLoop::runFor(double seconds) { return runUntil(sharedClock()->now() + seconds); }

void RunLoop::runUntilIdle() {
    while (runOnce(0)) {
    }
}

// Callable from any thread: the flag is set first, then the wake lets a sleeping run() see it.
void RunLoop::stop() {
    core_->stopRequested.store(true);
    wakeUp();
}

void RunLoop::wakeUp() {
    std::lock_guard lock(core_->mutex);
    core_->wakeLocked();
}

// Wakes every live loop so it works out its wait against the new clock. The registry lock is taken
// before each core lock.
void notifyClockChanged() {
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    for (LoopCore* core : reg.live) {
        std::lock_guard l(core->mutex);
        core->wakeLocked();
    }
}

// ---- Timer

Timer::Timer(Private, double interval, bool repeats, Callback callback)
    : interval_(sanitizeInterval(interval, repeats)),
      repeats_(repeats),
      callback_(callback ? std::make_shared<Callback>(std::move(callback)) : nullptr) {}

std::shared_ptr<Timer> Timer::make(double interval, bool repeats, Callback callback) {
    return std::make_shared<Timer>(Private{}, interval, repeats, std::move(callback));
}

std::shared_ptr<Timer> Timer::scheduled(double interval, bool repeats, Callback callback) {
    auto t = make(interval, repeats, std::move(callback));
    RunLoop::current().addTimer(t);
    return t;
}

// For a timer never scheduled, or whose loop is gone, the callback is simply dropped. Otherwise
// the timer lock is released and the core mutex taken before it again, the order used in
// scheduleLocked and fireDueTimers.
void Timer::invalidate() {
    std::shared_ptr<Callback> dropped;  // destroyed last, outside the locks
    std::shared_ptr<LoopCore> core;
    {
        std::lock_guard tl(mutex_);
        core = loop_.lock();
        if (!core) {
            dropped = std::move(callback_);
            return;
        }
    }
    std::lock_guard lock(core->mutex);
    std::lock_guard tl(mutex_);
    dropped = core->detachTimerLocked(*this);
}

bool Timer::isValid() const {
    std::lock_guard tl(mutex_);
    return callback_ != nullptr;
}

double Timer::fireDate() const {
    std::lock_guard tl(mutex_);
    return fireDate_;
}

// Calls the callback now on the calling thread without touching the schedule; a one-shot timer is
// invalidated afterwards.
void Timer::fire() {
    std::shared_ptr<Callback> cb;
    {
        std::lock_guard tl(mutex_);
        cb = callback_;
    }
    if (!cb) return;
    (*cb)(*this);
    if (!repeats_) invalidate();
}

}  // namespace fnd
