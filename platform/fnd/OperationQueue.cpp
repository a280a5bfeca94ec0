/*
 * Runs operations with dependencies through queues that start them on detached worker threads or
 * as tasks on the main run loop. A QueueCore holds a queue's unfinished operations in order and
 * its running count. pump() marks ready operations dispatched under the core's lock and starts
 * them outside it. An operation reaches its queue through queue_: cancel, a finished dependency or
 * a new maximum pumps again. finish() hands the operation back to operationFinished, which erases
 * it, pumps and wakes waiters. Dependents are held weakly and are told when each dependency
 * finishes.
 */
#include "fnd/OperationQueue.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <thread>

#include "fnd/Guarded.h"
#include "fnd/Log.h"
#include "fnd/RunLoop.h"

namespace fnd {

namespace detail {

// Owned both by the OperationQueue and by each queued operation's queue_, so it lives as long as
// either one holds it.
struct QueueCore : std::enable_shared_from_this<QueueCore> {
    explicit QueueCore(bool main) : isMain(main) {}

    const bool isMain;
    mutable std::mutex mutex;
    std::condition_variable allFinished;
    std::vector<std::shared_ptr<Operation>> ops;  // added, not finished, in order
    int running = 0;                              // started and not finished
    int maxCount = OperationQueue::kDefaultMaxConcurrentOperationCount;

    int limit() const {
        if (isMain) return 1;
        if (maxCount >= 1) return maxCount;
        // The main queue always gets 1. Otherwise an explicit count is used, or the processor
        // count with a floor of 2: hardware_concurrency() giving 0 or 1 yields 2, and 8 yields 8.
        return std::max(2, static_cast<int>(std::thread::hardware_concurrency()));
    }

    // Starts what may start now.
    void pump() {
        std::vector<std::shared_ptr<Operation>> toStart;
        {
            std::lock_guard lock(mutex);
            int max = limit();
            for (const auto& op : ops) {
                // Operations past the limit wait for a later pump, which operationFinished
                // triggers.
                if (running >= max) break;
                // dispatched_ keeps overlapping pumps from starting one operation twice. Unready
                // operations are skipped rather than waited on, so a later ready one can start
                // ahead of them.
                if (op->dispatched_ || !op->isReady()) continue;
                op->dispatched_ = true;
                ++running;
                toStart.push_back(op);
            }
        }
        // Threads are spawned and tasks posted outside the lock. Each lambda holds a shared_ptr,
        // so the operation lives until start returns.
        for (auto& op : toStart) {
            if (isMain) {
                RunLoop::main().post([op] { op->start(); });
            } else {
                std::thread([op] { op->start(); }).detach();
            }
        }
    }

    void operationFinished(const std::shared_ptr<Operation>& op) {
        {
            std::lock_guard lock(mutex);
            auto it = std::find(ops.begin(), ops.end(), op);
            if (it == ops.end()) return;
            // An operation finished without ever being dispatched, for example by a direct
            // finish() call, was never counted in running.
            if (op->dispatched_) --running;
            ops.erase(it);
        }
        // Pumping before notifying lets a waiting operation take the freed slot first.
        pump();
        allFinished.notify_all();
        if (isMain) RunLoop::main().wakeUp();  // a main-thread waiter runs the loop
    }
};

}  // namespace detail

using detail::QueueCore;

// ---- Operation

Operation::Operation() = default;
Operation::~Operation() = default;

bool Operation::isReady() const {
    // A cancelled operation counts as ready whatever its dependencies, so it can be started just
    // to finish.
    if (cancelled_.load()) return true;
    std::lock_guard lock(mutex_);
    for (const auto& d : dependencies_) {
        if (!d->isFinished()) return false;
    }
    return true;
}

void Operation::start() {
    if (finished_.load()) return;
    if (!isReady()) {
        logLine("Operation: start of an operation whose dependencies have not finished; ignored");
        return;
    }
    // exchange tests and sets in one step, so two concurrent start calls cannot both run main.
    if (started_.exchange(true)) {
        logLine("Operation: started twice; ignored");
        return;
    }
    // Cancelled before start: it finishes without running main, which also frees its queue slot.
    if (cancelled_.load()) {
        finish();
        return;
    }
    executing_.store(true);
    notifyObservers();
    bool failed = false;
    try {
        main();
    } catch (const std::exception& e) {
        logLine(format("Operation: main threw an exception: %s", e.what()));
        failed = true;
    } catch (...) {
        logLine("Operation: main threw an unknown exception");
        failed = true;
    }
    // A concurrent operation whose main threw never got going: finish it, or its queue waits forever.
    if (!isConcurrent() || failed) finish();
}

void Operation::finish() {
    std::function<void()> completion;
    std::vector<std::weak_ptr<Operation>> dependents;
    std::vector<std::shared_ptr<StateObserver>> observers;
    std::shared_ptr<QueueCore> queue;
    {
        std::lock_guard lock(mutex_);
        // Checked under the lock, so only the first finish takes the completion, dependents,
        // observers and queue; later calls return here.
        if (finished_.load()) return;
        // started_ is set too, so an operation finished before it started refuses later
        // dependencies and queue additions.
        started_.store(true);
        executing_.store(false);
        finished_.store(true);
        completion = std::move(completion_);
        dependents = std::move(dependents_);
        observers = std::move(observers_);
        queue = std::move(queue_);
    }
    // waitUntilFinished callers wake now. Observers, the completion and dependents then run
    // without the lock held.
    finishedCv_.notify_all();
    for (auto& o : observers) detail::guarded("OperationQueue", "a state observer", [&] { (*o)(*this); });
    observers.clear();
    if (completion) detail::guarded("OperationQueue", "a completion", completion);
    for (auto& w : dependents) {
        if (auto d = w.lock()) d->dependencyFinished();
    }
    // `this` may be owned by the queue alone: keep it alive until the queue has let go.
    std::shared_ptr<Operation> self = weak_from_this().lock();
    if (queue && self) queue->operationFinished(self);
}

void Operation::cancel() {
    // Only the first cancel of an unfinished operation notifies and pumps.
    if (finished_.load() || cancelled_.exchange(true)) return;
    notifyObservers();
    std::shared_ptr<QueueCore> queue;
    {
        std::lock_guard lock(mutex_);
        queue = queue_;
    }
    if (queue) queue->pump();  // cancelled means ready: let it start and finish
}

void Operation::dependencyFinished() {
    // Observers see the dependency change, and the pump then lets this operation start if it is
    // now ready.
    notifyObservers();
    std::shared_ptr<QueueCore> queue;
    {
        std::lock_guard lock(mutex_);
        queue = queue_;
    }
    if (queue) queue->pump();
}

void Operation::notifyObservers() {
    std::vector<std::shared_ptr<StateObserver>> observers;
    {
        std::lock_guard lock(mutex_);
        observers = observers_;
    }
    for (auto& o : observers) detail::guarded("OperationQueue", "a state observer", [&] { (*o)(*this); });
}

// The cycle check for addDependency: true when other can be reached through this operation's
// dependencies, transitively. Example: C depends on B and B on A. A.addDependency(C) asks
// C->dependsOn(A), which pops B, then A, and returns true, so the dependency is refused.
bool Operation::dependsOn(const Operation* other) const {
    // Depth-first through the dependencies; each list copied under its own lock.
    std::vector<std::shared_ptr<Operation>> stack = dependencies();
    std::vector<const Operation*> seen;
    while (!stack.empty()) {
        auto op = std::move(stack.back());
        stack.pop_back();
        if (op.get() == other) return true;
        // seen stops a dependency shared by several paths from being walked twice.
        if (std::find(seen.begin(), seen.end(), op.get()) != seen.end()) continue;
        seen.push_back(op.get());
        auto more = op->dependencies();
        stack.insert(stack.end(), more.begin(), more.end());
    }
    return false;
}

void Operation::addDependency(std::shared_ptr<Operation> dependency) {
    if (!dependency || dependency.get() == this) return;
    std::weak_ptr<Operation> self = weak_from_this();
    // weak_from_this is empty when the operation is not owned by a shared_ptr, and the dependency
    // would then have no weak reference to keep back to it.
    if (self.expired()) {
        logLine("Operation: not managed by shared_ptr; dependency ignored");
        return;
    }
    if (dependency->dependsOn(this)) {
        logLine("Operation: dependency would make a cycle; ignored");
        return;
    }
    {
        std::lock_guard lock(mutex_);
        if (started_.load()) {
            logLine("Operation: dependency added after start; ignored");
            return;
        }
        dependencies_.push_back(dependency);
    }
    // Under the dependency's lock: either its finish sees us, or we see it finished.
    std::lock_guard lock(dependency->mutex_);
    // A dependency that has already finished needs no back-reference, because isReady sees it
    // finished.
    if (!dependency->finished_.load()) dependency->dependents_.push_back(std::move(self));
}

std::vector<std::shared_ptr<Operation>> Operation::dependencies() const {
    std::lock_guard lock(mutex_);
    return dependencies_;
}

void Operation::setCompletion(std::function<void()> completion) {
    std::lock_guard lock(mutex_);
    completion_ = std::move(completion);
}

void Operation::addStateObserver(StateObserver observer) {
    std::lock_guard lock(mutex_);
    // An observer added after finish would never be called, since finish has already taken the
    // list.
    if (finished_.load()) return;
    observers_.push_back(std::make_shared<StateObserver>(std::move(observer)));
}

void Operation::waitUntilFinished() {
    std::unique_lock lock(mutex_);
    // The predicate form copes with spurious wakeups and with an operation already finished before
    // the wait.
    finishedCv_.wait(lock, [&] { return finished_.load(); });
}

// ---- BlockOperation

BlockOperation::BlockOperation(std::function<void()> block) {
    if (block) blocks_.push_back(std::move(block));
}

std::shared_ptr<BlockOperation> BlockOperation::make(std::function<void()> block) {
    return std::make_shared<BlockOperation>(std::move(block));
}

void BlockOperation::addExecutionBlock(std::function<void()> block) {
    // Refused after start, because main may already be walking blocks_.
    if (hasStarted()) {
        logLine("BlockOperation: block added after start; ignored");
        return;
    }
    if (block) blocks_.push_back(std::move(block));
}

void BlockOperation::main() {
    for (auto& b : blocks_) b();
}

// ---- OperationQueue

OperationQueue::OperationQueue() : OperationQueue(false) {}
OperationQueue::OperationQueue(bool isMain) : core_(std::make_shared<QueueCore>(isMain)) {}
OperationQueue::~OperationQueue() = default;

OperationQueue& OperationQueue::mainQueue() {
    static OperationQueue* queue = new OperationQueue(true);  // alive until exit
    return *queue;
}

void OperationQueue::setMaxConcurrentOperationCount(int count) {
    if (core_->isMain) return;
    {
        std::lock_guard lock(core_->mutex);
        // Counts below 1 are stored as the default, which limit() turns into the processor-based
        // number.
        core_->maxCount = count >= 1 ? count : kDefaultMaxConcurrentOperationCount;
    }
    core_->pump();
}

int OperationQueue::maxConcurrentOperationCount() const {
    std::lock_guard lock(core_->mutex);
    return core_->isMain ? 1 : core_->maxCount;
}

void OperationQueue::addOperation(std::shared_ptr<Operation> operation) {
    if (!operation) return;
    {
        // Holding the operation's lock makes the check and the claim of queue_ one step, so two
        // queues adding the same operation at once cannot both succeed.
        std::lock_guard opLock(operation->mutex_);
        if (operation->queue_ || operation->started_.load() || operation->finished_.load()) {
            logLine("OperationQueue: operation already queued, started or finished; ignored");
            return;
        }
        operation->queue_ = core_;
    }
    {
        std::lock_guard lock(core_->mutex);
        core_->ops.push_back(std::move(operation));
    }
    core_->pump();
}

void OperationQueue::addOperation(std::function<void()> block) {
    addOperation(BlockOperation::make(std::move(block)));
}

void OperationQueue::cancelAllOperations() {
    for (auto& op : operations()) op->cancel();
}

void OperationQueue::waitUntilAllOperationsAreFinished() {
    // On the main thread the main queue's operations are tasks on this very loop, so blocking
    // would never end. The wait instead runs the loop until the count reaches zero, and
    // operationFinished wakes the loop after each finish.
    if (core_->isMain && RunLoop::isMainThread()) {
        while (operationCount() > 0) RunLoop::current().runOnce(std::numeric_limits<double>::infinity());
        return;
    }
    std::unique_lock lock(core_->mutex);
    core_->allFinished.wait(lock, [&] { return core_->ops.empty(); });
}

int OperationQueue::operationCount() const {
    std::lock_guard lock(core_->mutex);
    return static_cast<int>(core_->ops.size());
}

std::vector<std::shared_ptr<Operation>> OperationQueue::operations() const {
    std::lock_guard lock(core_->mutex);
    return core_->ops;
}

}  // namespace fnd
