#pragma once
// Holds the replies of a local peer's handler back until the gate opens (bounded, so a forgotten
// gate cannot hang a run), and counts the requests it holds whose clients are still there. A
// request whose client closes its connection is let go at once. The peer's own stalls open once
// for the whole server; a gate opens for the handlers given it.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "support/HttpTestServer.h"

namespace kvtest {

class ReplyGate {
public:
    ReplyGate() : wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~ReplyGate() {
        if (wake_ >= 0) close(wake_);
    }
    ReplyGate(const ReplyGate&) = delete;
    ReplyGate& operator=(const ReplyGate&) = delete;

    void open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        // Never read: it stays readable and wakes every waiter, now and later.
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = write(wake_, &one, sizeof one);
    }
    // Holds the request (from its handler) until the gate opens or its client closes the
    // connection.
    void wait(const HttpRequestRecord& request) {
        const int connection = connectionDescriptor(request);
        {
            std::lock_guard lock(mutex_);
            if (open_) return;
            if (connection < 0) {
                ++left_;
                return;
            }
            waiting_.push_back(connection);
            most_ = std::max(most_, stillThere());
        }
        pollfd watched[2] = {{wake_, POLLIN, 0}, {connection, POLLRDHUP, 0}};
        const auto end = std::chrono::steady_clock::now() + kHangBound;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0 || poll(watched, 2, int(left.count())) > 0) break;
        }
        std::lock_guard lock(mutex_);
        waiting_.erase(std::find(waiting_.begin(), waiting_.end(), connection));
        if (!open_ && closed(connection)) ++left_;
    }
    // Requests waiting at the gate now with their clients still there, and the most at once.
    int held() const {
        std::lock_guard lock(mutex_);
        return stillThere();
    }
    int mostHeld() const {
        std::lock_guard lock(mutex_);
        return most_;
    }
    // Requests let go before the gate opened because their clients closed the connection.
    int left() const {
        std::lock_guard lock(mutex_);
        return left_;
    }
    // A handler that waits for the gate and then gives the reply.
    static HttpTestServer::Handler holding(std::shared_ptr<ReplyGate> gate, HttpReply reply) {
        return [gate, reply](const HttpRequestRecord& request) {
            gate->wait(request);
            return reply;
        };
    }

private:
    static bool closed(int connection) {
        pollfd p{connection, POLLRDHUP, 0};
        return poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR));
    }
    int stillThere() const {
        return int(std::count_if(waiting_.begin(), waiting_.end(), [](int c) { return !closed(c); }));
    }

    mutable std::mutex mutex_;
    const int wake_;
    bool open_ = false;
    std::vector<int> waiting_;  // the connections of the held requests
    int most_ = 0;
    int left_ = 0;
};

}  // namespace kvtest
