/*
 * Tests for OperationQueue and Operation: the concurrency cap, dependencies that span queues,
 * cancellation, the main queue, operations that finish from their own thread, throwing blocks and
 * repeated adds, and queues destroyed before their work ends. SharedLog gathers strings from
 * worker threads under a lock. Gate holds operations until the test releases them, so a queue can
 * be inspected while its slots are full. The fixture marks the calling thread as main and installs
 * a manual clock before each test. Afterwards it drains the main run loop and clears the clock, so
 * no posted work carries into the next test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "LoopTestHelpers.h"
#include "fnd/Clock.h"
#include "fnd/OperationQueue.h"
#include "fnd/RunLoop.h"
#include "fnd/Thread.h"

using namespace fnd;
using Log = std::vector<std::string>;

namespace {

// A log that several threads append to.
class SharedLog {
public:
    void add(std::string s) {
        std::lock_guard lock(m_);
        log_.push_back(std::move(s));
    }
    // Returns a copy taken under the lock, so callers can compare it while workers may still be
    // appending.
    Log get() const {
        std::lock_guard lock(m_);
        return log_;
    }

private:
    mutable std::mutex m_;
    Log log_;
};

// Holds operations until opened.
class Gate {
public:
    // Waits at most kvtest::kHangBound; on timeout it records a failure and returns, so a gate
    // that never opens fails the test instead of hanging it.
    void wait() {
        std::unique_lock lock(m_);
        if (!cv_.wait_for(lock, kvtest::kHangBound, [&] { return open_; })) ADD_FAILURE() << "gate never opened";
    }
    // open_ is set under the lock before the notify, so a waiter cannot test the predicate between
    // the store and the notify and miss the wakeup; it stays true, so later waiters pass at once.
    void open() {
        {
            std::lock_guard lock(m_);
            open_ = true;
        }
        cv_.notify_all();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool open_ = false;
};

class OperationQueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        RunLoop::markMainThread();
        setSharedClock(std::make_shared<ManualClock>(0.0));
    }
    void TearDown() override {
        RunLoop::current().runUntilIdle();
        setSharedClock(nullptr);
    }
};

TEST_F(OperationQueueTest, MaxConcurrencyIsRespected) {
    for (int max : {1, 2, 3}) {
        SCOPED_TRACE(max);
        OperationQueue queue;
        queue.setMaxConcurrentOperationCount(max);
        EXPECT_EQ(queue.maxConcurrentOperationCount(), max);
        // running counts blocks inside the body now, peak the most ever seen at once, and started
        // how many ever entered.
        std::atomic<int> running{0}, peak{0}, started{0};
        Gate gate;
        for (int i = 0; i < 8; ++i) {
            queue.addOperation([&] {
                int now = ++running;
                int p = peak.load();
                // Raises peak to now unless another thread already stored a higher value; a failed
                // compare_exchange_weak reloads p, so the loop ends once peak is at least now.
                while (now > p && !peak.compare_exchange_weak(p, now)) {
                }
                ++started;
                gate.wait();
                --running;
            });
        }
        // The first `max` start and block; no more may start while they hold their slots.
        ASSERT_TRUE(kvtest::spinUntil([&] { return started.load() == max; }));
        // All 8 are counted while the first max wait at the gate, so operationCount includes
        // executing and waiting operations alike.
        EXPECT_EQ(queue.operationCount(), 8);
        // The gate stays open from here on, so every later operation passes its wait at once.
        gate.open();
        queue.waitUntilAllOperationsAreFinished();
        EXPECT_EQ(started.load(), 8);
        // With max 2, for example, exactly two blocks sat at the gate together, so the peak equals
        // the cap rather than merely staying under it.
        EXPECT_EQ(peak.load(), max);
        EXPECT_EQ(queue.operationCount(), 0);
    }
}

TEST_F(OperationQueueTest, DependenciesOrderWorkAcrossQueues) {
    OperationQueue a, b;
    a.setMaxConcurrentOperationCount(4);
    SharedLog log;
    auto fetch = BlockOperation::make([&] { log.add("fetch"); });
    auto parse = BlockOperation::make([&] { log.add("parse"); });
    auto index = BlockOperation::make([&] { log.add("index"); });
    auto show = BlockOperation::make([&] { log.add("show"); });
    // Builds the chain fetch, parse, index, show, with show also depending directly on parse.
    parse->addDependency(fetch);
    index->addDependency(parse);
    show->addDependency(parse);
    show->addDependency(index);
    EXPECT_FALSE(show->isReady());
    // Added in reverse, dependents first, and split over two queues.
    a.addOperation(show);
    b.addOperation(index);
    a.addOperation(parse);
    // Only show and parse are in a, and neither can start yet because fetch has not been added to
    // b.
    EXPECT_EQ(a.operationCount(), 2);
    b.addOperation(fetch);
    a.waitUntilAllOperationsAreFinished();
    b.waitUntilAllOperationsAreFinished();
    // The log follows dependency order, not the order of adding or the queue each operation went
    // to.
    EXPECT_EQ(log.get(), (Log{"fetch", "parse", "index", "show"}));
    EXPECT_TRUE(show->isFinished());

    // A dependency that closes a cycle is refused, so nothing waits forever.
    auto x = BlockOperation::make([] {});
    auto y = BlockOperation::make([] {});
    y->addDependency(x);
    // y already depends on x, so this dependency would close a cycle; it is dropped and x keeps no
    // dependencies.
    x->addDependency(y);
    EXPECT_TRUE(x->dependencies().empty());
    a.addOperation(x);
    a.addOperation(y);
    a.waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(y->isFinished());
}

TEST_F(OperationQueueTest, CancelledOperationsFinishWithoutRunning) {
    OperationQueue queue;
    queue.setMaxConcurrentOperationCount(1);
    Gate gate;
    std::atomic<bool> blockerStarted{false}, blockerSawCancel{false};
    SharedLog log;
    auto blocker = BlockOperation::make([&] {
        blockerStarted = true;
        gate.wait();
    });
    Operation* blockerRaw = blocker.get();
    // Records whether the operation was still executing when it saw itself cancelled, which shows
    // that cancelling a running operation does not stop it.
    blocker->addStateObserver([&](Operation& op) {
        if (op.isCancelled() && !op.isFinished()) blockerSawCancel = op.isExecuting();
    });
    auto pending = BlockOperation::make([&] { log.add("pending ran"); });
    pending->setCompletion([&] { log.add("pending completion"); });
    auto dependent = BlockOperation::make([&] { log.add("dependent ran"); });
    dependent->addDependency(pending);
    queue.addOperation(blocker);
    queue.addOperation(pending);
    ASSERT_TRUE(kvtest::spinUntil([&] { return blockerStarted.load(); }));

    // pending has not run yet, because blocker holds the only slot.
    pending->cancel();
    EXPECT_TRUE(pending->isReady());  // cancelled means ready, whatever it waits for
    queue.addOperation(dependent);
    // dependent is still waiting on pending, so this also marks it cancelled.
    queue.cancelAllOperations();  // the running one only learns of it
    EXPECT_TRUE(blockerRaw->isCancelled());
    EXPECT_TRUE(blockerSawCancel.load());
    gate.open();
    queue.waitUntilAllOperationsAreFinished();
    // Neither cancelled block ran, yet pending's completion still did.
    EXPECT_EQ(log.get(), (Log{"pending completion"}));
    EXPECT_TRUE(pending->isFinished());
    EXPECT_FALSE(pending->isExecuting());
    EXPECT_TRUE(dependent->isFinished());  // cancelled too, by cancelAll

    // Dependents of a cancelled operation still run.
    auto first = BlockOperation::make([&] { log.add("first ran"); });
    auto second = BlockOperation::make([&] { log.add("second ran"); });
    second->addDependency(first);
    // second is added before first, and first is cancelled before either is queued; a cancelled
    // dependency still counts as done, so second runs while first's block never does.
    first->cancel();
    queue.addOperation(second);
    queue.addOperation(first);
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(log.get(), (Log{"pending completion", "second ran"}));
}

TEST_F(OperationQueueTest, MainQueueRunsOneAtATimeOnTheMainLoop) {
    OperationQueue& main = OperationQueue::mainQueue();
    EXPECT_EQ(main.maxConcurrentOperationCount(), 1);
    main.setMaxConcurrentOperationCount(8);  // stays 1
    EXPECT_EQ(main.maxConcurrentOperationCount(), 1);
    Log log;
    bool allOnMain = true;
    for (const char* name : {"one", "two"}) {
        main.addOperation([&, name] {
            allOnMain = allOnMain && RunLoop::isMainThread();
            log.push_back(name);
        });
    }
    EXPECT_TRUE(log.empty());  // only when the main loop runs
    RunLoop::current().runOnce(0);
    EXPECT_EQ(log, (Log{"one"}));  // the next one is posted when this one finishes
    RunLoop::current().runUntilIdle();
    EXPECT_EQ(log, (Log{"one", "two"}));
    EXPECT_TRUE(allOnMain);

    // Waiting on the main queue from the main thread runs the main loop meanwhile.
    bool ran = false;
    main.addOperation([&] { ran = true; });
    main.waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(ran);
    EXPECT_EQ(main.operationCount(), 0);
}

// Works on a thread of its own with its own run loop and finishes from there.
class DownloadOperation : public Operation {
public:
    explicit DownloadOperation(SharedLog& log) : log_(log) {}
    // Reporting concurrent means the queue does not take the return from main as the end; the
    // operation stays executing until finish is called.
    bool isConcurrent() const override { return true; }
    void main() override {
        log_.add("main");
        // The detached thread runs its own loop; the zero-delay callback fires on that loop, logs,
        // finishes the operation and stops the loop, so run returns and the thread ends.
        detachThread([this] {
            RunLoop& loop = RunLoop::current();
            loop.performAfterDelay(this, "complete", 0, [this, &loop] {
                log_.add(isCancelled() ? "cancelled" : "done");
                finish();
                loop.stop();
            });
            loop.run();
        });
    }

private:
    SharedLog& log_;
};

TEST_F(OperationQueueTest, ConcurrentOperationFinishesFromItsOwnThread) {
    OperationQueue queue;
    SharedLog log;
    auto op = std::make_shared<DownloadOperation>(log);
    op->addStateObserver([&](Operation& o) {
        log.add(o.isFinished() ? "state: finished" : o.isExecuting() ? "state: executing" : "state: other");
    });
    op->setCompletion([&] { log.add("completion"); });
    queue.addOperation(op);
    queue.waitUntilAllOperationsAreFinished();
    // Executing is reported before main runs; finished and then the completion come only after the
    // detached thread calls finish.
    EXPECT_EQ(log.get(), (Log{"state: executing", "main", "done", "state: finished", "completion"}));
    EXPECT_TRUE(op->isFinished());
    op->finish();  // a second finish is ignored
    // Still five entries: the repeated finish fires no state change and no second completion.
    EXPECT_EQ(log.get().size(), 5u);
}

TEST_F(OperationQueueTest, ThrowingMainStillFinishesAndQueueRefusesRepeats) {
    OperationQueue queue;
    // The exception leaves the block, yet the operation is still marked finished, so the wait
    // below returns.
    auto bad = BlockOperation::make([] { throw std::runtime_error("operation failed"); });
    queue.addOperation(bad);
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(bad->isFinished());

    int runs = 0;
    auto op = BlockOperation::make([&] { ++runs; });
    op->addExecutionBlock([&] { ++runs; });
    OperationQueue other;
    queue.addOperation(op);
    queue.addOperation(op);  // twice: refused
    other.addOperation(op);  // in another queue: refused
    queue.waitUntilAllOperationsAreFinished();
    other.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(runs, 2);  // both blocks, once
    // op has already finished, so this returns at once.
    op->waitUntilFinished();
}

TEST_F(OperationQueueTest, QueuedOperationsOutliveTheQueueObject) {
    SharedLog log;
    // The first operation captures its own reference to the gate.
    auto gate = std::make_shared<Gate>();
    auto last = BlockOperation::make([&] { log.add("last"); });
    {
        OperationQueue queue;
        queue.setMaxConcurrentOperationCount(1);
        queue.addOperation([gate, &log] {
            gate->wait();
            log.add("first");
        });
        queue.addOperation(last);
    }
    gate->open();
    last->waitUntilFinished();
    // The cap of 1 set before the queue went away still orders first before last.
    EXPECT_EQ(log.get(), (Log{"first", "last"}));
}

}  // namespace
