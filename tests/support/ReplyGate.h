#pragma once
// Holds the replies of a local peer's handler back until the gate opens (bounded, so a forgotten
// gate cannot hang a run), and counts the requests it holds. The peer's own stalls open once
// for the whole server; a gate opens for the handlers given it.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "support/HttpTestServer.h"

namespace kvtest {

class ReplyGate {
public:
    void open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        opened_.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex_);
        most_ = std::max(most_, ++held_);
        opened_.wait_for(lock, std::chrono::seconds(30), [&] { return open_; });
        --held_;
    }
    // Requests waiting at the gate now, and the most that waited at once.
    int held() const {
        std::lock_guard lock(mutex_);
        return held_;
    }
    int mostHeld() const {
        std::lock_guard lock(mutex_);
        return most_;
    }
    // A handler that waits for the gate and then gives the reply.
    static HttpTestServer::Handler holding(std::shared_ptr<ReplyGate> gate, HttpReply reply) {
        return [gate, reply](const HttpRequestRecord&) {
            gate->wait();
            return reply;
        };
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
    int held_ = 0;
    int most_ = 0;
};

}  // namespace kvtest
