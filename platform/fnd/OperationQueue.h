#pragma once
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace fnd {

namespace detail {
struct QueueCore;
}

// A unit of work for an OperationQueue, managed by shared_ptr.
//
// A plain operation does its work in main(); start() runs it and then finishes the operation.
// A concurrent one (isConcurrent() true) only begins its work in main() and returns; it calls
// finish() itself when done, from any thread (for example its own thread with its own run loop).
// An operation cancelled before it starts finishes without running main(); a running one only
// sees isCancelled() turn true. Dependents of a cancelled operation still run once it finishes.
class Operation : public std::enable_shared_from_this<Operation> {
public:
    using StateObserver = std::function<void(Operation&)>;

    Operation();
    virtual ~Operation();
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

    virtual void main() {}
    virtual bool isConcurrent() const { return false; }

    void start();   // once; ignored (logged) when not ready or already started
    void finish();  // once; later calls are ignored
    void cancel();

    // Ready: every dependency has finished, or the operation is cancelled.
    bool isReady() const;
    bool isExecuting() const { return executing_.load(); }
    bool isFinished() const { return finished_.load(); }
    bool isCancelled() const { return cancelled_.load(); }

    // Before start only. A dependency that would close a cycle is refused (logged).
    void addDependency(std::shared_ptr<Operation> dependency);
    std::vector<std::shared_ptr<Operation>> dependencies() const;

    // Runs once, on the finishing thread, after the operation is finished and before its queue
    // counts it as done.
    void setCompletion(std::function<void()> completion);
    // Called on the changing thread after each change: became executing, finished, cancelled,
    // or a dependency finished. Observers are dropped once the operation has finished.
    void addStateObserver(StateObserver observer);

    void waitUntilFinished();

protected:
    bool hasStarted() const { return started_.load(); }

private:
    friend class OperationQueue;
    friend struct detail::QueueCore;

    void notifyObservers();
    void dependencyFinished();
    bool dependsOn(const Operation* other) const;

    mutable std::mutex mutex_;
    std::condition_variable finishedCv_;
    std::atomic<bool> started_{false};
    std::atomic<bool> executing_{false};
    std::atomic<bool> finished_{false};
    std::atomic<bool> cancelled_{false};
    std::vector<std::shared_ptr<Operation>> dependencies_;
    std::vector<std::weak_ptr<Operation>> dependents_;
    std::function<void()> completion_;
    std::vector<std::shared_ptr<StateObserver>> observers_;
    std::shared_ptr<detail::QueueCore> queue_;  // while queued; cleared when finished
    bool dispatched_ = false;                   // guarded by the queue's mutex
};

// Runs the blocks in main(), in the order they were added.
class BlockOperation : public Operation {
public:
    explicit BlockOperation(std::function<void()> block);
    static std::shared_ptr<BlockOperation> make(std::function<void()> block);
    void addExecutionBlock(std::function<void()> block);  // before start
    void main() override;

private:
    std::vector<std::function<void()>> blocks_;
};

// Starts ready operations in the order they were added, at most the maximum count at a time
// (a concurrent operation counts until it finishes). The main queue runs them one at a time as
// posted tasks on the main run loop; other queues run each on a worker thread of its own.
// Operations added to a queue run even if the queue object is destroyed first.
class OperationQueue {
public:
    static constexpr int kDefaultMaxConcurrentOperationCount = -1;  // one per processor, at least 2

    OperationQueue();
    ~OperationQueue();
    OperationQueue(const OperationQueue&) = delete;
    OperationQueue& operator=(const OperationQueue&) = delete;

    static OperationQueue& mainQueue();

    void setMaxConcurrentOperationCount(int count);  // ignored on the main queue; < 1 means default
    int maxConcurrentOperationCount() const;

    // An operation can be in one queue, once; one that has started or finished is refused (logged).
    void addOperation(std::shared_ptr<Operation> operation);
    void addOperation(std::function<void()> block);
    void cancelAllOperations();
    // Blocks until every added operation has finished. On the main thread, the main queue's
    // wait runs the main loop meanwhile, since its operations need that loop.
    void waitUntilAllOperationsAreFinished();
    int operationCount() const;  // added and not finished
    std::vector<std::shared_ptr<Operation>> operations() const;

private:
    explicit OperationQueue(bool isMain);
    std::shared_ptr<detail::QueueCore> core_;
};

}  // namespace fnd
