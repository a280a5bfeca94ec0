/*
 * Runs one URL connection on the thread that executes the operation and lets other threads cancel
 * it. main() publishes its run loop and connection under mutex_, and cancelConnection and the
 * cancel observer reach them through that mutex.
 */
#include "online/URLConnectionOperation.h"

#include "fnd/RunLoop.h"

namespace korvane {

namespace {
// main() sets this per thread through ThreadMark, so it is cleared whenever main() leaves its
// scope.
thread_local bool tOperationThread = false;
}

URLConnectionOperation::URLConnectionOperation(fnd::URLRequest request,
                                               std::weak_ptr<fnd::URLConnectionDelegate> delegate)
    : request_(std::move(request)), delegate_(std::move(delegate)) {
    // A cancel from any thread (the queue's included) wakes the loop instead of waiting for the
    // slice to end.
    addStateObserver([this](fnd::Operation& op) {
        if (op.isCancelled()) wakeLoop();
    });
}

URLConnectionOperation::~URLConnectionOperation() {
    if (connection_) connection_->cancel();
}

bool URLConnectionOperation::isOperationThread() { return tOperationThread; }

bool URLConnectionOperation::isConnection(const fnd::URLConnection* connection) const {
    std::lock_guard lock(mutex_);
    return connection && connection_.get() == connection;
}

void URLConnectionOperation::wakeLoop() {
    std::lock_guard lock(mutex_);
    // Outside main() loop_ is null, so a cancel then has no loop to stop.
    if (loop_) loop_->stop();
}

void URLConnectionOperation::cancelConnection() {
    std::shared_ptr<fnd::URLConnection> connection;
    {
        std::lock_guard lock(mutex_);
        connection = connection_;
    }
    // The lock is released first because cancel() runs the state observer, and that observer takes
    // mutex_ again in wakeLoop.
    if (connection) connection->cancel();
    cancel();
}

void URLConnectionOperation::main() {
    struct ThreadMark {
        ThreadMark() { tOperationThread = true; }
        ~ThreadMark() { tOperationThread = false; }
    } mark;

    fnd::RunLoop& loop = fnd::RunLoop::current();
    auto connection = fnd::URLConnection::make(request_, delegate_, false);
    {
        std::lock_guard lock(mutex_);
        loop_ = &loop;
        connection_ = connection;
    }
    // If the operation is cancelled before this point, the connection is never started but is
    // still cancelled and the loop drained below.
    if (!isCancelled()) {
        connection->scheduleInRunLoop(loop);
        connection->start();
        while (!isCancelled()) loop.runFor(kRunLoopSliceSeconds);
    }
    connection->cancel();
    loop.runUntilIdle();
    {
        std::lock_guard lock(mutex_);
        // Cleared before finish() so a later cancel cannot stop a loop this operation no longer
        // runs.
        loop_ = nullptr;
    }
    finish();
}

}  // namespace korvane
