#pragma once
// Helpers of the download and upload tests: a main-loop pump with a hang bound, a peer that
// accepts connections and never answers, observers that record what they hear, and a Cloud
// client whose replies the test sends by hand.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fnd/RunLoop.h"
#include "fnd/URL.h"
#include "online/CloudTransferClient.h"
#include "online/DownloadContent.h"
#include "online/UploadContent.h"
#include "support/MainLoopWait.h"
#include "support/TestSupport.h"

namespace transfertest {

using kvtest::kHangBound;

// Turns the main loop until the condition holds; false (with a test failure) only on a hang.
// Never waits on the clock (a manual clock may stand still); posts from other threads wake it.
inline bool runMainUntil(const std::function<bool()>& done) {
    if (kvtest::runMainLoopUntil(done)) return true;
    ADD_FAILURE() << "timed out waiting on the main run loop";
    return false;
}

// Waits (without turning the main loop) until a condition set by other threads holds.
inline bool waitUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + kHangBound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "timed out waiting";
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

inline fnd::URL url(const std::string& text) {
    auto parsed = fnd::URL::parse(text);
    EXPECT_TRUE(parsed) << text;
    return parsed.value_or(fnd::URL());
}

// Accepts connections on 127.0.0.1 and answers only what the test writes to them, when it
// writes it: left alone, every request to it times out.
class ScriptedPeer {
public:
    ScriptedPeer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 128) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            return;
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] {
            while (!stop_) {
                pollfd p{fd_, POLLIN, 0};
                if (::poll(&p, 1, 20) <= 0) continue;
                const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (c < 0) continue;
                std::lock_guard lock(mutex_);
                accepted_.push_back(c);
            }
        });
    }
    ~ScriptedPeer() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        for (int c : accepted_) ::close(c);
        if (fd_ >= 0) ::close(fd_);
    }
    bool isRunning() const { return port_ > 0; }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    int accepted() const {
        std::lock_guard lock(mutex_);
        return static_cast<int>(accepted_.size());
    }
    // Writes to the connection accepted n-th (from 0).
    void send(int n, const std::string& bytes) {
        int fd;
        {
            std::lock_guard lock(mutex_);
            fd = accepted_.at(static_cast<std::size_t>(n));
        }
        for (std::size_t done = 0; done < bytes.size();) {
            const ssize_t w = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (w <= 0) return;
            done += static_cast<std::size_t>(w);
        }
    }
    // The head of a 200 reply with a length.
    static std::string head(std::size_t length, const std::string& type = "application/octet-stream") {
        return "HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: " + std::to_string(length) +
               "\r\nConnection: close\r\n\r\n";
    }

private:
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<int> accepted_;
};

// Records a download's reports: "start", "progress" (a run of them counts once), "finish",
// "cancel", "error <code>"; and the thread of each.
struct DownloadRecorder : korvane::DownloadContentDelegate {
    mutable std::mutex mutex;
    std::vector<std::string> events;
    std::vector<std::thread::id> threads;
    std::optional<fnd::Error> error;
    std::vector<std::int64_t> progressSizes;
    std::atomic<int> finals{0};
    // The run loop of the thread that last reported.
    std::atomic<fnd::RunLoop*> loop{nullptr};

    std::function<bool(korvane::DownloadContent&)> onResponse;
    std::function<void(korvane::DownloadContent&)> onProgress;
    std::function<void(korvane::DownloadContent&)> onFinish;
    std::function<bool(korvane::DownloadContent&, const fnd::URLRequest&, const fnd::URLResponse*,
                       std::optional<fnd::URLRequest>*)>
        onWillSend;

    void add(const std::string& e) {
        loop = &fnd::RunLoop::current();
        std::lock_guard lock(mutex);
        threads.push_back(std::this_thread::get_id());
        if (e == "progress" && !events.empty() && events.back() == "progress") return;
        events.push_back(e);
    }
    std::vector<std::string> log() const {
        std::lock_guard lock(mutex);
        return events;
    }
    bool ended() const { return finals.load() > 0; }
    // The download has received n bytes and the report of them is over (its thread waits again),
    // so moving the clock now cannot race the report.
    bool reportedUpTo(const korvane::DownloadContent& content, std::int64_t n) const {
        return waitUntil([&] {
            fnd::RunLoop* l = loop.load();
            return content.recievedSize() == n && l && l->isWaiting();
        });
    }

    void downloadContentDidDownload(korvane::DownloadContent& c) override {
        add("finish");
        if (onFinish) onFinish(c);
        ++finals;
    }
    void downloadContentDidCancel(korvane::DownloadContent&) override {
        add("cancel");
        ++finals;
    }
    void downloadContentError(korvane::DownloadContent&, const fnd::Error& e) override {
        {
            std::lock_guard lock(mutex);
            error = e;
        }
        add("error " + std::to_string(e.code));
        ++finals;
    }
    void downloadContentStart(korvane::DownloadContent&) override { add("start"); }
    bool downloadContentWillSendRequest(korvane::DownloadContent& c, const fnd::URLRequest& r,
                                        const fnd::URLResponse* redirect,
                                        std::optional<fnd::URLRequest>* answer) override {
        return onWillSend ? onWillSend(c, r, redirect, answer) : false;
    }
    bool downloadContentResponse(korvane::DownloadContent& c) override {
        add("response");
        return onResponse ? onResponse(c) : true;
    }
    void downloadContentProgress(korvane::DownloadContent& c) override {
        {
            std::lock_guard lock(mutex);
            progressSizes.push_back(c.recievedSize());
        }
        add("progress");
        if (onProgress) onProgress(c);
    }
};

struct UploadRecorder : korvane::UploadContentDelegate {
    std::vector<std::string> events;
    std::function<void(korvane::UploadContent&)> onFinal;
    void uploadContentProgress(korvane::UploadContent&) override { events.push_back("progress"); }
    void uploadContentDidUpload(korvane::UploadContent& c) override {
        events.push_back("finish");
        if (onFinal) onFinal(c);
    }
    void uploadContentDidCancel(korvane::UploadContent& c) override {
        events.push_back("cancel");
        if (onFinal) onFinal(c);
    }
    void uploadContentError(korvane::UploadContent& c) override {
        events.push_back("error");
        if (onFinal) onFinal(c);
    }
};

// A Cloud client that records the calls made to it; the test sends the replies through
// delegate. Every client made is listed in `clients` (null once dropped).
struct FakeCloud {
    struct Client : korvane::CloudTransferClient {
        Client(FakeCloud* cloud, korvane::CloudTransferClientDelegate* d) : cloud(cloud), delegate(d) {}
        ~Client() override {
            for (auto& c : cloud->clients)
                if (c == this) c = nullptr;
        }
        void loadMetadata(const std::string& path) override { cloud->calls.push_back("loadMetadata " + path); }
        void loadFile(const std::string& path, const std::string& destination) override {
            cloud->calls.push_back("loadFile " + path + " -> " + destination);
        }
        void cancelFileLoad(const std::string& path) override { cloud->calls.push_back("cancelFileLoad " + path); }
        void uploadFile(const std::string& name, const std::string& to, const std::string& from) override {
            cloud->calls.push_back("uploadFile " + name + " to " + to + " from " + from);
        }
        void cancel() override { cloud->calls.push_back("cancel"); }
        FakeCloud* cloud;
        korvane::CloudTransferClientDelegate* delegate;
    };

    FakeCloud() {
        korvane::CloudTransferClient::setMaker([this](korvane::CloudTransferClientDelegate* d) {
            auto client = std::make_unique<Client>(this, d);
            clients.push_back(client.get());
            return client;
        });
    }
    ~FakeCloud() { korvane::CloudTransferClient::setMaker(nullptr); }

    std::vector<std::string> calls;
    std::vector<Client*> clients;
};

}  // namespace transfertest
