#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <algorithm>
#include <future>
#include <stdexcept>
#include <string>
#include <vector>

#include "fnd/Clock.h"
#include "fnd/RunLoop.h"
#include "fnd/Thread.h"
#include "LoopTestHelpers.h"

using namespace fnd;
using kvtest::BoundedThread;
using kvtest::spinUntil;
using Log = std::vector<std::string>;

namespace {

constexpr double kForever = std::numeric_limits<double>::infinity();

struct Pipe {
    int r = -1, w = -1;
    Pipe() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
            r = fds[0];
            w = fds[1];
        }
    }
    ~Pipe() {
        closeWrite();
        if (r >= 0) ::close(r);
    }
    void put(const char* s = "x") { EXPECT_EQ(::write(w, s, 1), 1); }
    void closeWrite() {
        if (w >= 0) ::close(w);
        w = -1;
    }
};

// The main loop on a manual clock that starts at 100 s.
class RunLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        RunLoop::markMainThread();
        clock = std::make_shared<ManualClock>(100.0);
        setSharedClock(clock);
    }
    void TearDown() override {
        loop().runUntilIdle();
        setSharedClock(nullptr);
    }
    static RunLoop& loop() { return RunLoop::current(); }
    std::shared_ptr<ManualClock> clock;
};

TEST(Clock, ManualClockMovesOnlyWhenTold) {
    ManualClock c(5.0);
    EXPECT_EQ(c.now(), 5.0);
    EXPECT_FALSE(c.advancesByItself());
    c.advance(1.5);
    EXPECT_EQ(c.now(), 6.5);
    c.advance(-3.0);  // never backwards by advancing
    c.advance(std::nan(""));
    EXPECT_EQ(c.now(), 6.5);
    c.set(2.0);
    EXPECT_EQ(c.now(), 2.0);

    auto manual = std::make_shared<ManualClock>(42.0);
    setSharedClock(manual);
    EXPECT_EQ(sharedClock().get(), manual.get());
    setSharedClock(nullptr);  // back to real time
    auto real = sharedClock();
    EXPECT_TRUE(real->advancesByItself());
    double a = real->now();
    EXPECT_LE(a, real->now());
}

TEST_F(RunLoopTest, TurnRunsTimersThenPostedTasksThenDescriptors) {
    Log log;
    Pipe p;
    p.put();
    auto src = loop().addFdSource(p.r, true, false, [&](int fd, bool readable, bool, bool) {
        log.push_back(readable ? "fd" : "fd?");
        char c;
        (void)::read(fd, &c, 1);
    });
    loop().post([&] {
        log.push_back("post1");
        // Added during the turn: the next turn's work.
        loop().post([&] { log.push_back("late post"); });
        loop().performAfterDelay(this, "late", 0, [&] { log.push_back("late delay"); });
    });
    loop().performAfterDelay(this, "call", 0, [&] { log.push_back("delay0"); });
    auto timer = Timer::scheduled(0, false, [&](Timer&) { log.push_back("timer0"); });
    loop().post([&] { log.push_back("post2"); });

    EXPECT_TRUE(loop().runOnce(0));
    EXPECT_EQ(log, (Log{"delay0", "timer0", "post1", "post2", "fd"}));
    log.clear();
    EXPECT_TRUE(loop().runOnce(0));
    EXPECT_EQ(log, (Log{"late delay", "late post"}));
    EXPECT_FALSE(loop().runOnce(0));  // nothing left, and no waiting with maxWait 0
    loop().removeFdSource(src);
}

TEST_F(RunLoopTest, TimersAndDelayedCallsFireByDateThenSchedulingOrder) {
    Log log;
    auto at = [&](double delay, std::string name) {
        return Timer::scheduled(delay, false, [&log, name](Timer&) { log.push_back(name); });
    };
    auto a = at(3, "A");
    auto b = at(1, "B");
    loop().performAfterDelay(this, "c", 2, [&] { log.push_back("C"); });
    auto d = at(1, "D");
    loop().performAfterDelay(this, "e", 1, [&] { log.push_back("E"); });

    EXPECT_DOUBLE_EQ(b->fireDate(), 101.0);
    clock->advance(0.5);
    loop().runUntilIdle();
    EXPECT_TRUE(log.empty());  // not early
    clock->advance(0.5);
    loop().runUntilIdle();
    EXPECT_EQ(log, (Log{"B", "D", "E"}));
    clock->advance(10);
    loop().runUntilIdle();
    EXPECT_EQ(log, (Log{"B", "D", "E", "C", "A"}));
    EXPECT_FALSE(a->isValid());  // one-shot timers end after firing
}

TEST_F(RunLoopTest, CancelPerformRequestsByTargetAndSelector) {
    int t1 = 0, t2 = 0;
    struct Case {
        const void* target;
        std::string selector;
        Log expected;
    };
    const Case cases[] = {
        {&t1, "save", {"t1.load", "t2.save"}},
        {&t1, "", {"t2.save"}},  // empty selector: all of that target
        {&t2, "save", {"t1.save", "t1.load"}},
        {&t1, "other", {"t1.save", "t1.load", "t2.save"}},
        {nullptr, "", {"t1.save", "t1.load", "t2.save"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selector + (c.target == &t1 ? " of t1" : " of other"));
        Log log;
        auto token = std::make_shared<int>(0);
        loop().performAfterDelay(&t1, "save", 1, [&log, token] { log.push_back("t1.save"); });
        loop().performAfterDelay(&t1, "load", 1, [&log, token] { log.push_back("t1.load"); });
        loop().performAfterDelay(&t2, "save", 1, [&log, token] { log.push_back("t2.save"); });
        loop().cancelPerformRequests(c.target, c.selector);
        // Cancelled calls let go of what they captured at once.
        EXPECT_EQ(token.use_count(), 1 + static_cast<long>(c.expected.size()));
        clock->advance(1);
        loop().runUntilIdle();
        EXPECT_EQ(log, c.expected);
    }
}

TEST_F(RunLoopTest, CancelAndInvalidateFromInsideCallbacks) {
    Log log;
    std::shared_ptr<Timer> later;
    auto first = Timer::scheduled(1, false, [&](Timer&) {
        log.push_back("first");
        loop().cancelPerformRequests(this, "doomed");  // due in this same turn
        later->invalidate();                           // likewise
    });
    loop().performAfterDelay(this, "doomed", 1, [&] { log.push_back("doomed"); });
    later = Timer::scheduled(1, false, [&](Timer&) { log.push_back("later"); });
    loop().performAfterDelay(this, "kept", 1, [&] {
        log.push_back("kept");
        loop().cancelPerformRequests(this);  // itself is already running: no effect on it
    });
    clock->advance(1);
    loop().runUntilIdle();
    EXPECT_EQ(log, (Log{"first", "kept"}));
    EXPECT_FALSE(later->isValid());

    // A repeating timer that ends itself on its third firing.
    int fired = 0;
    auto token = std::make_shared<int>(0);
    auto rep = Timer::scheduled(1, true, [&fired, token](Timer& t) {
        if (++fired == 3) t.invalidate();
    });
    for (int i = 0; i < 6; ++i) {
        clock->advance(1);
        loop().runUntilIdle();
    }
    EXPECT_EQ(fired, 3);
    EXPECT_FALSE(rep->isValid());
    EXPECT_EQ(token.use_count(), 1);  // invalidating dropped the callback
}

TEST_F(RunLoopTest, RepeatingTimerKeepsItsScheduleAndSkipsMissedPeriods) {
    int fired = 0;
    auto t = Timer::scheduled(1, true, [&](Timer&) { ++fired; });
    struct Step {
        double advance;
        int fired;
        double nextFire;
    };
    const Step steps[] = {
        {0.5, 0, 101.0},   // not yet
        {0.75, 1, 102.0},  // late by 0.25: the next stays on the grid, not at 102.25
        {2.5, 2, 104.0},   // 103.75: periods at 102 and 103 missed, one firing, not three
        {0.25, 3, 105.0},  // exactly on time
    };
    for (const auto& s : steps) {
        clock->advance(s.advance);
        loop().runUntilIdle();
        EXPECT_EQ(fired, s.fired) << "at " << clock->now();
        EXPECT_DOUBLE_EQ(t->fireDate(), s.nextFire) << "at " << clock->now();
    }
    t->fire();  // by hand: runs now, schedule unchanged
    EXPECT_EQ(fired, 4);
    EXPECT_DOUBLE_EQ(t->fireDate(), 105.0);
    EXPECT_TRUE(t->isValid());
    t->invalidate();
    t->fire();
    EXPECT_EQ(fired, 4);

    // A zero interval would be due again at once forever; it still waits for the clock.
    int spins = 0;
    auto z = Timer::scheduled(0, true, [&](Timer&) { ++spins; });
    clock->advance(1);
    loop().runUntilIdle();
    EXPECT_EQ(spins, 1);
    z->invalidate();

    // A one-shot fired by hand does not fire again.
    int once = 0;
    auto o = Timer::scheduled(5, false, [&](Timer&) { ++once; });
    o->fire();
    clock->advance(10);
    loop().runUntilIdle();
    EXPECT_EQ(once, 1);
}

TEST_F(RunLoopTest, ThrowingCallbacksAreLoggedAndTheLoopGoesOn) {
    Log log;
    loop().post([] { throw std::runtime_error("task failed"); });
    loop().post([&] { log.push_back("after task"); });
    auto t = Timer::scheduled(0, false, [](Timer&) { throw 42; });
    loop().performAfterDelay(this, "x", 0, [&] { log.push_back("after timer"); });
    loop().runUntilIdle();
    EXPECT_EQ(log, (Log{"after timer", "after task"}));
}

TEST_F(RunLoopTest, RunStopAndRunUntil) {
    // stop() from a callback ends run().
    int n = 0;
    loop().post([&] { ++n; });
    loop().post([&] { loop().stop(); });
    loop().run();
    EXPECT_EQ(n, 1);

    // A stop that comes before run() is not lost.
    loop().stop();
    loop().run();

    // runUntil ends when the clock reaches the time; here a timer moves the manual clock.
    auto t = Timer::scheduled(2, false, [&](Timer&) { clock->advance(10); });
    clock->advance(2);
    EXPECT_FALSE(loop().runUntil(105.0));
    EXPECT_GE(clock->now(), 105.0);

    auto s = Timer::scheduled(1, false, [&](Timer&) { loop().stop(); });
    clock->advance(1);
    EXPECT_TRUE(loop().runFor(50));
}

TEST_F(RunLoopTest, PendingStopNeitherSpinsABareRunOnceNorGetsLost) {
    std::promise<RunLoop*> made;
    std::atomic<bool> finished{false};
    bool ranTask = false, runOnceResult = false;
    BoundedThread th([&] {
        RunLoop& l = RunLoop::current();
        l.stop();      // nobody runs yet: stays pending
        l.runOnce(0);  // takes the wake-up that came with it
        made.set_value(&l);
        runOnceResult = l.runOnce(kForever);  // still waits for work
        l.run();                               // takes the pending stop and returns
        finished = true;
    });
    RunLoop* l = made.get_future().get();
    ASSERT_TRUE(spinUntil([&] { return l->isWaiting() || finished.load(); }));
    EXPECT_FALSE(finished.load()) << "runOnce returned without waiting";
    l->post([&] { ranTask = true; });
    ASSERT_TRUE(th.join());
    EXPECT_TRUE(ranTask);
    EXPECT_TRUE(runOnceResult);
}

TEST_F(RunLoopTest, NestedTurnFromInsideACallback) {
    Log log;
    loop().post([&] {
        loop().performAfterDelay(this, "next", 0, [&] { log.push_back("next turn"); });
        log.push_back("before");
        loop().runOnce(0);  // "run the loop once" from inside a callback
        log.push_back("after");
    });
    loop().runUntilIdle();
    EXPECT_EQ(log, (Log{"before", "next turn", "after"}));
}

TEST_F(RunLoopTest, BeforeWaitingObserversEndEveryTurn) {
    Log log;
    bool dirty = false;  // what a layout pass would look at
    // Of a higher order: runs after the pass, in the same notification.
    auto late = loop().addObserver(RunLoop::kBeforeWaiting, 10, [&](RunLoop::Activity) {
        if (!log.empty() && log.back() == "pass") log.push_back("late");
    });
    auto pass = loop().addObserver(RunLoop::kBeforeWaiting, 0, [&](RunLoop::Activity) {
        if (!dirty) return;
        dirty = false;
        log.push_back("pass");
    });

    // A delay-0 call made in a turn comes after that turn's observers.
    loop().post([&] {
        dirty = true;
        log.push_back("task");
        loop().performAfterDelay(this, "after", 0, [&] { log.push_back(dirty ? "stale" : "call"); });
    });
    loop().runUntilIdle();
    EXPECT_EQ(log, (Log{"task", "pass", "late", "call"}));

    // A change made outside any turn is seen at the end of the next runOnce, even one that runs
    // nothing; work an observer makes due runs in the same runUntilIdle.
    log.clear();
    dirty = true;
    bool once = true;
    auto poster = loop().addObserver(RunLoop::kBeforeWaiting, 5, [&](RunLoop::Activity) {
        if (!once) return;
        once = false;
        loop().post([&] { log.push_back("posted by observer"); });
    });
    loop().runUntilIdle();
    EXPECT_EQ(log, (Log{"pass", "late", "posted by observer"}));

    // Removal from inside a callback: the removed one is not called after.
    log.clear();
    loop().removeObserver(poster);
    loop().removeObserver(late);
    RunLoop::ObserverId victim = 0;
    auto remover = loop().addObserver(RunLoop::kBeforeWaiting, 1, [&](RunLoop::Activity) {
        log.push_back("remover");
        loop().removeObserver(victim);
    });
    victim = loop().addObserver(RunLoop::kBeforeWaiting, 2, [&](RunLoop::Activity) { log.push_back("victim"); });
    EXPECT_FALSE(loop().runOnce(0));
    EXPECT_FALSE(loop().runOnce(0));
    EXPECT_EQ(log, (Log{"remover", "remover"}));
    loop().removeObserver(remover);
    loop().removeObserver(pass);
}

TEST_F(RunLoopTest, ObserverIsNotReenteredByANestedTurn) {
    int depth = 0, maxDepth = 0, calls = 0;
    auto id = loop().addObserver(RunLoop::kBeforeWaiting, 0, [&](RunLoop::Activity) {
        ++calls;
        maxDepth = std::max(maxDepth, ++depth);
        if (calls == 1) {
            loop().post([] {});
            loop().runOnce(0);  // a nested turn from inside the observer (a modal loop)
        }
        --depth;
    });
    loop().runOnce(0);
    EXPECT_EQ(maxDepth, 1);
    loop().runUntilIdle();
    EXPECT_GE(calls, 2);
    loop().removeObserver(id);
}

TEST_F(RunLoopTest, ObserversAroundASleep) {
    // Work made due by the before-waiting observer keeps the loop from sleeping; a loop woken
    // from a sleep tells the after-waiting observers before it runs the work.
    std::promise<RunLoop*> made;
    Log log;
    std::mutex m;
    auto add = [&](std::string s) {
        std::lock_guard l(m);
        log.push_back(std::move(s));
    };
    BoundedThread th([&] {
        RunLoop& l = RunLoop::current();
        bool first = true;
        l.addObserver(RunLoop::kBeforeWaiting | RunLoop::kAfterWaiting, 0, [&](RunLoop::Activity a) {
            if (a == RunLoop::kAfterWaiting) return add("after waiting");
            if (first) {
                first = false;
                l.post([&] { add("due from observer"); });
            }
        });
        EXPECT_TRUE(l.runOnce(kForever));  // must not sleep: the observer made work due
        made.set_value(&l);
        EXPECT_TRUE(l.runOnce(kForever));  // sleeps until the post below
    });
    RunLoop* l = made.get_future().get();
    ASSERT_TRUE(spinUntil([&] { return l->isWaiting(); }));
    l->post([&] { add("woken"); });
    ASSERT_TRUE(th.join()) << "the loop slept on work its observer made due";
    EXPECT_EQ(log, (Log{"due from observer", "after waiting", "woken"}));
}

TEST_F(RunLoopTest, DescriptorSources) {
    Pipe a, b;
    Log log;
    RunLoop::SourceId idA = 0, idB = 0;
    // A's callback removes itself without reading and removes B, ready in the same turn.
    idA = loop().addFdSource(a.r, true, false, [&](int, bool readable, bool writable, bool error) {
        log.push_back(std::string("a") + (readable ? " r" : "") + (writable ? " w" : "") +
                      (error ? " e" : ""));
        loop().removeFdSource(idA);
        loop().removeFdSource(idB);
    });
    idB = loop().addFdSource(b.r, true, false, [&](int, bool, bool, bool) { log.push_back("b"); });
    a.put();
    b.put();
    loop().runUntilIdle();  // would spin forever if A stayed registered: its pipe stays readable
    EXPECT_EQ(log, (Log{"a r"}));

    // End of file counts as readable.
    Pipe c;
    log.clear();
    auto idC = loop().addFdSource(c.r, true, false, [&](int fd, bool readable, bool, bool) {
        char buf[8];
        ssize_t n = ::read(fd, buf, sizeof buf);
        log.push_back(readable ? std::string("r").append(std::to_string(n)) : "?");
    });
    EXPECT_FALSE(loop().runOnce(0));
    c.closeWrite();
    EXPECT_TRUE(loop().runOnce(0));
    EXPECT_EQ(log, (Log{"r0"}));
    loop().removeFdSource(idC);

    // Interest can change: a pipe's write end is writable once asked for.
    Pipe d;
    int writable = 0;
    auto idD = loop().addFdSource(d.w, false, false, [&](int, bool, bool w, bool) { writable += w; });
    EXPECT_FALSE(loop().runOnce(0));
    loop().updateFdSource(idD, false, true);
    EXPECT_TRUE(loop().runOnce(0));
    EXPECT_EQ(writable, 1);
    loop().updateFdSource(idD, false, false);
    EXPECT_FALSE(loop().runOnce(0));
    loop().removeFdSource(idD);
}

TEST_F(RunLoopTest, PostFromAnotherThreadWakesAWaitingLoop) {
    std::promise<RunLoop*> made;
    std::atomic<bool> ran{false};
    BoundedThread th([&] {
        RunLoop& l = RunLoop::current();
        made.set_value(&l);
        l.run();  // no timers: waits for the post
    });
    RunLoop* l = made.get_future().get();
    ASSERT_TRUE(spinUntil([&] { return l->isWaiting(); }));
    l->post([&] {
        ran = true;
        RunLoop::current().stop();
    });
    ASSERT_TRUE(th.join()) << "the loop did not wake up";
    EXPECT_TRUE(ran);
}

TEST_F(RunLoopTest, AdvancingTheManualClockWakesALoopWaitingOnIt) {
    std::promise<RunLoop*> made;
    std::atomic<int> fired{0};
    BoundedThread th([&] {
        RunLoop& l = RunLoop::current();
        auto t = Timer::scheduled(5, false, [&](Timer&) {
            ++fired;
            RunLoop::current().stop();
        });
        made.set_value(&l);
        l.run();
    });
    RunLoop* l = made.get_future().get();
    ASSERT_TRUE(spinUntil([&] { return l->isWaiting(); }));
    EXPECT_EQ(fired, 0);
    clock->advance(5);
    ASSERT_TRUE(th.join()) << "the clock change did not wake the loop";
    EXPECT_EQ(fired, 1);
}

TEST_F(RunLoopTest, PostAndWaitAndMainThreadCalls) {
    EXPECT_TRUE(RunLoop::isMainThread());
    // On the loop's own thread it runs at once.
    int n = 0;
    loop().postAndWait([&] { ++n; });
    EXPECT_EQ(n, 1);
    performOnMainThread([&] { ++n; }, true);
    EXPECT_EQ(n, 2);
    performOnMainThread([&] { ++n; }, false);  // deferred even on the main thread
    EXPECT_EQ(n, 2);
    loop().runUntilIdle();
    EXPECT_EQ(n, 3);

    // From a worker: waits for the main loop; the worker sees the result and the exception.
    std::atomic<bool> done{false};
    bool onMain = false, workerIsMain = true, sawThrow = false;
    RunLoop* mainSeenByWorker = nullptr;
    BoundedThread th([&] {
        workerIsMain = RunLoop::isMainThread();
        mainSeenByWorker = &RunLoop::main();
        performOnMainThread([&] { onMain = RunLoop::isMainThread(); }, true);
        try {
            RunLoop::main().postAndWait([] { throw std::runtime_error("no"); });
        } catch (const std::runtime_error&) {
            sawThrow = true;
        }
        done = true;
        RunLoop::main().wakeUp();
    });
    ASSERT_TRUE(kvtest::runLoopUntil([&] { return done.load(); }));
    ASSERT_TRUE(th.join());
    EXPECT_TRUE(onMain);
    EXPECT_FALSE(workerIsMain);
    EXPECT_EQ(mainSeenByWorker, &loop());
    EXPECT_TRUE(sawThrow);
}

TEST_F(RunLoopTest, LoopOfAFinishedThreadDropsWorkSafely) {
    RunLoop* dead = nullptr;
    std::shared_ptr<Timer> timer;
    auto token = std::make_shared<int>(0);
    BoundedThread th([&] {
        dead = &RunLoop::current();
        timer = Timer::scheduled(10, true, [token](Timer&) {});
        dead->post([token] {});  // never run: the thread ends first
    });
    ASSERT_TRUE(th.join());
    EXPECT_FALSE(timer->isValid());
    EXPECT_EQ(token.use_count(), 1);  // everything it held was let go
    bool ran = false;
    dead->post([&, token] { ran = true; });
    dead->postAndWait([&] { ran = true; });  // returns instead of waiting forever
    dead->performAfterDelay(this, "x", 0, [&] { ran = true; });
    dead->cancelPerformRequests(this);
    dead->wakeUp();
    dead->stop();
    EXPECT_FALSE(ran);
    EXPECT_EQ(token.use_count(), 1);
}

TEST_F(RunLoopTest, TimersScheduledFromAnotherThreadOnThisLoop) {
    Log log;
    RunLoop& mainLoop = loop();
    BoundedThread th([&] {
        mainLoop.performAfterDelay(this, "x", 1, [&] { log.push_back("delayed"); });
        mainLoop.addTimer(Timer::make(2, false, [&](Timer&) { log.push_back("timer"); }));
        mainLoop.post([&] { log.push_back("posted"); });
    });
    ASSERT_TRUE(th.join());
    loop().runUntilIdle();
    clock->advance(2);
    loop().runUntilIdle();
    EXPECT_EQ(log, (Log{"posted", "delayed", "timer"}));
}

TEST(Thread, DetachedThreadRunsWithItsPriorityAndSurvivesExceptions) {
    std::promise<int> nice;
    auto niceSeen = nice.get_future();
    detachThread(
        [&] {
            errno = 0;
            int v = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
            nice.set_value(v);
        },
        0.0);
    ASSERT_EQ(niceSeen.wait_for(kvtest::kHangBound), std::future_status::ready);
    EXPECT_EQ(niceSeen.get(), 19);  // lowest priority: always allowed

    std::promise<void> after;
    auto afterSeen = after.get_future();
    detachThread([] { throw std::runtime_error("escaped"); });
    detachThread([&] { after.set_value(); });
    EXPECT_EQ(afterSeen.wait_for(kvtest::kHangBound), std::future_status::ready);
}

// The manual clock never reaches the end of a timed wait, so the wait ends in real time instead:
// a benchmark that waited a few milliseconds at a time for pages to load once waited forever.
TEST_F(RunLoopTest, ATimedWaitEndsOnAClockThatStandsStill) {
    bool fired = false, ran = true;
    BoundedThread th([&] {
        RunLoop& l = RunLoop::current();
        int owner = 0;
        l.performAfterDelay(&owner, "later", 5.0, [&] { fired = true; });  // due only when told
        ran = l.runOnce(0.01);
        l.cancelPerformRequests(&owner);
    });
    ASSERT_TRUE(th.join()) << "a 10 ms wait on the manual clock never ended";
    EXPECT_FALSE(ran);
    EXPECT_FALSE(fired);
}

}  // namespace
