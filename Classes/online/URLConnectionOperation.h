#pragma once
#include <memory>
#include <mutex>

#include "fnd/OperationQueue.h"
#include "fnd/URLConnection.h"
#include "fnd/URLRequest.h"

namespace fnd {
class RunLoop;
}

namespace korvane {

// Runs one URL connection on the operation's own thread: the connection is scheduled in that
// thread's run loop, which turns (in slices of at most a second) until the operation is
// cancelled; then the connection is cancelled, the loop runs once more for work already due
// (such as a download's removal from its manager) and the operation finishes.
//
// The delegate is not owned; it receives the connection's callbacks on the operation's thread.
class URLConnectionOperation : public fnd::Operation {
public:
    static constexpr double kRunLoopSliceSeconds = 1.0;

    URLConnectionOperation(fnd::URLRequest request, std::weak_ptr<fnd::URLConnectionDelegate> delegate);
    ~URLConnectionOperation() override;

    bool isConcurrent() const override { return true; }
    void main() override;

    const fnd::URLRequest& request() const { return request_; }
    // Whether the connection is the one this operation runs.
    bool isConnection(const fnd::URLConnection* connection) const;
    // Cancels the operation and its connection; any thread.
    void cancelConnection();

    // True on a thread while it runs an operation's connection.
    static bool isOperationThread();

private:
    void wakeLoop();

    const fnd::URLRequest request_;
    const std::weak_ptr<fnd::URLConnectionDelegate> delegate_;
    mutable std::mutex mutex_;
    fnd::RunLoop* loop_ = nullptr;  // while main() runs
    std::shared_ptr<fnd::URLConnection> connection_;
};

}  // namespace korvane
