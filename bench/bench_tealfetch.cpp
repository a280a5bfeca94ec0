// A Teal fetch against a hostile peer that answers with an endless page: the process's peak
// memory while the fetch runs, against the page cap that bounds it (the floor: what the cap lets
// in). Without the cap the body was held whole and grew without end.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "ProcessMemory.h"
#include "TealCachedFile.h"
#include "fnd/Files.h"
#include "fnd/RunLoop.h"

namespace {

// Answers every request with a page that never ends, until the client goes away.
class EndlessPeer {
public:
    // Binds to the loopback address with port zero (the value-initialized sin_port), so the kernel
    // picks a free port, which getsockname then reads back into port_.
    EndlessPeer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        ::listen(fd_, 8);
        thread_ = std::thread([this] { serve(); });
    }
    // stop_ is set before the shutdown, so when the shutdown wakes a blocked accept4 or send, the
    // serve thread leaves its loops instead of taking another client; only then is the join safe.
    ~EndlessPeer() {
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/endless"; }
    std::uint64_t sent() const { return sent_; }

private:
    void serve() {
        // One 64 KiB block (65536 bytes), sent over and over as the body.
        const std::string block(64 << 10, 'x');
        while (!stop_) {
            // Returns a negative value once the destructor has shut the listening socket, which
            // ends the thread.
            int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) return;
            std::string head;
            char buffer[4096];
            // Reads until the blank line that ends the request head, or until the client closes;
            // the request itself is never parsed.
            while (head.find("\r\n\r\n") == std::string::npos) {
                ssize_t n = ::recv(c, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                head.append(buffer, std::size_t(n));
            }
            const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n";
            ::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
            // send blocks while the client is not reading, and returns zero or less once the
            // client has closed. MSG_NOSIGNAL turns a broken pipe into that return value instead
            // of SIGPIPE.
            while (!stop_) {
                ssize_t n = ::send(c, block.data(), block.size(), MSG_NOSIGNAL);
                if (n <= 0) break;
                sent_ += std::uint64_t(n);
            }
            ::close(c);
        }
    }
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    // Atomic because serve adds to it on the peer thread while sent() reads it on the benchmark
    // thread.
    std::atomic<std::uint64_t> sent_{0};
    std::thread thread_;
};

// Records how each fetch ended: both flags for a failure, only done for a normal end.
struct Ends : korvane::TealCachedFileDelegate {
    bool done = false, failed = false;
    void cachedFileDownloadDidEnd(korvane::TealCachedFile&) override { done = true; }
    void cachedFileDownloadDidFail(korvane::TealCachedFile&, const std::optional<fnd::Error>&) override {
        done = failed = true;
    }
    std::optional<fnd::Error> cachedFileShouldRedirectToURL(korvane::TealCachedFile&, const fnd::URL&) override {
        return std::nullopt;
    }
};

void BM_TealEndlessPage(benchmark::State& state) {
    const std::string caches = fnd::temporaryDirectory() + "/bench-tealfetch-caches";
    korvane::TealCachedFile::setCachesFolderForTesting(caches);
    EndlessPeer peer;
    // Taken before the loop, so peak_growth_MB leaves out what the process had already reached.
    const double startMB = kvbench::statusMB("VmHWM:");
    bool allFailed = true;
    for (auto _ : state) {
        Ends ends;
        korvane::TealCachedFile page(&ends, *fnd::URL::parse(peer.url()));
        page.validate();
        while (!ends.done) fnd::RunLoop::current().runOnce(1);
        // Stays true only if every iteration ended through the failure callback.
        allFailed = allFailed && ends.failed;
    }
    const double peakMB = kvbench::statusMB("VmHWM:");
    state.counters["peak_MB"] = peakMB;
    state.counters["peak_growth_MB"] = peakMB - startMB;
    state.counters["cap_MB"] = double(korvane::TealCachedFile::kMaxPageBytes) / (1 << 20);
    // Growth as a share of the cap. For example, a 4 MB rise against an 8 MB cap gives 0.5.
    state.counters["growth_per_cap"] = (peakMB - startMB) / (double(korvane::TealCachedFile::kMaxPageBytes) / (1 << 20));
    state.counters["peer_sent_MB"] = double(peer.sent()) / (1 << 20);
    state.counters["all_cut"] = allFailed ? 1 : 0;
    // Clears the override before the folder is removed.
    korvane::TealCachedFile::setCachesFolderForTesting("");
    fnd::removeItem(caches);
}
BENCHMARK(BM_TealEndlessPage)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
