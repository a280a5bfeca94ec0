#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <dirent.h>

#include <condition_variable>
#include <fstream>
#include <set>
#include <sstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "FtpServer.h"
#include "fnd/RunLoop.h"
#include "support/TestSupport.h"

namespace ftptest {

// Generous: only a hang makes a test wait this long.
inline constexpr int kTimeoutSeconds = int(kvtest::kHangSeconds);

// An FTP server on 127.0.0.1 and ::1 (a port the system picks), running on its own thread's run
// loop, as the application's main loop would run it. Failed logins are answered at once unless a
// delay is asked for (the tests of that delay drive a manual clock).
class ServerThread {
public:
    explicit ServerThread(const std::string& dir, std::string user = "reader", std::string password = "s3cret",
                          bool changeRoot = true, double loginFailureDelay = 0) {
        std::promise<std::uint16_t> ready;
        auto portFuture = ready.get_future();
        thread_ = std::thread([&, user, password, changeRoot, loginFailureDelay] {
            loop_ = &fnd::RunLoop::current();
            server_ = std::make_unique<korvane::FtpServer>(0, dir, nullptr, "localhost");
            server_->setUsername(user);
            server_->setPassword(password);
            server_->setChangeRoot(changeRoot);
            server_->setLoginFailureDelay(loginFailureDelay);
            ready.set_value(server_->listeningPort().value_or(0));
            loop_->run();
            server_.reset();
        });
        port_ = portFuture.get();
    }
    ~ServerThread() {
        loop_->post([this] { server_->stopFtpServer(); });
        loop_->stop();
        thread_.join();
    }

    std::uint16_t port() const { return port_; }
    // Runs on the server's thread and waits for it.
    void onServer(const std::function<void(korvane::FtpServer&)>& fn) {
        loop_->postAndWait([&] { fn(*server_); });
    }
    // Runs fn on the calling thread while the server's loop is held up: everything a client
    // sends meanwhile is there at once when the server looks next.
    void whileHeld(const std::function<void()>& fn) {
        // Shared with the held turn, which may still be waking when this call returns.
        auto held = std::make_shared<std::promise<void>>();
        auto release = std::make_shared<std::promise<void>>();
        std::shared_future<void> released = release->get_future().share();
        std::future<void> holding = held->get_future();
        loop_->post([held, released] {
            held->set_value();
            released.wait();
        });
        holding.wait();
        struct Release {
            std::shared_ptr<std::promise<void>> release;
            ~Release() { release->set_value(); }
        } guard{release};
        fn();
    }
    size_t connectionCount() {
        size_t n = 0;
        onServer([&](korvane::FtpServer& s) { n = s.connections().size(); });
        return n;
    }

private:
    std::thread thread_;
    fnd::RunLoop* loop_ = nullptr;
    std::unique_ptr<korvane::FtpServer> server_;
    std::uint16_t port_ = 0;
};

inline std::string randomBytes(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(gen() & 0xff);
    return s;
}

// Whether a socket of this process listens on the TCP port (IPv4 or IPv6): the kernel's socket
// tables joined with this process's own descriptors.
inline bool processListensOn(std::uint16_t port) {
    std::set<std::string> ours;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (dirent* e = ::readdir(d)) {
            char target[256];
            std::string link = std::string("/proc/self/fd/") + e->d_name;
            ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
            if (n <= 0) continue;
            std::string t(target, static_cast<size_t>(n));
            if (t.rfind("socket:[", 0) == 0) ours.insert(t.substr(8, t.size() - 9));
        }
        ::closedir(d);
    }
    for (const char* table : {"/proc/self/net/tcp", "/proc/self/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);  // the heading
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
            auto colon = local.rfind(':');
            if (colon == std::string::npos || state != "0A") continue;  // 0A: listening
            if (std::stoul(local.substr(colon + 1), nullptr, 16) == port && ours.count(inode)) return true;
        }
    }
    return false;
}

// A blocking TCP socket with time-outs.
class Conn {
public:
    Conn() = default;
    explicit Conn(int fd) : fd_(fd) { setTimeouts(); }
    Conn(Conn&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    Conn& operator=(Conn&& o) noexcept {
        if (this != &o) {
            close();
            fd_ = o.fd_;
            o.fd_ = -1;
        }
        return *this;
    }
    ~Conn() { close(); }

    static Conn connectTo(const std::string& host, std::uint16_t port, const std::string& bindHost = {}) {
        sockaddr_storage ss{};
        socklen_t len = 0;
        int family = host.find(':') != std::string::npos ? AF_INET6 : AF_INET;
        if (family == AF_INET) {
            auto* a = reinterpret_cast<sockaddr_in*>(&ss);
            a->sin_family = AF_INET;
            a->sin_port = htons(port);
            inet_pton(AF_INET, host.c_str(), &a->sin_addr);
            len = sizeof *a;
        } else {
            auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
            a->sin6_family = AF_INET6;
            a->sin6_port = htons(port);
            inet_pton(AF_INET6, host.c_str(), &a->sin6_addr);
            len = sizeof *a;
        }
        int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (!bindHost.empty()) {
            sockaddr_in b{};
            b.sin_family = AF_INET;
            inet_pton(AF_INET, bindHost.c_str(), &b.sin_addr);
            if (::bind(fd, reinterpret_cast<sockaddr*>(&b), sizeof b) != 0) throw std::runtime_error("bind");
        }
        Conn c(fd);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&ss), len) != 0) throw std::runtime_error("connect failed");
        return c;
    }

    int fd() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    void sendAll(const std::string& bytes) const {
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) throw std::runtime_error("send failed");
            done += static_cast<size_t>(n);
        }
    }
    // Everything until the peer closes.
    std::string recvAll() const {
        std::string out;
        char buf[65536];
        for (;;) {
            ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n < 0) throw std::runtime_error("recv failed or timed out");
            if (n == 0) return out;
            out.append(buf, static_cast<size_t>(n));
        }
    }
    // True when the peer closed the connection (within the time-out) without sending anything.
    bool closedByPeer() const {
        char c;
        ssize_t n = ::recv(fd_, &c, 1, 0);
        return n == 0 || (n < 0 && errno == ECONNRESET);
    }

private:
    void setTimeouts() {
        timeval tv{kTimeoutSeconds, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    }
    int fd_ = -1;
};

// A plain FTP client that shows the server's exact replies.
class Client {
public:
    // From bindHost (an IPv4 loopback address such as 127.0.0.7) when one is given: one client
    // machine per address, data connections included.
    explicit Client(std::uint16_t port, const std::string& host = "127.0.0.1", const std::string& bindHost = {})
        : host_(host), bindHost_(bindHost) {
        ctl_ = Conn::connectTo(host, port, bindHost);
        greeting_ = reply();
    }
    // Over a control connection already made (to 127.0.0.1).
    explicit Client(Conn control) : host_("127.0.0.1"), ctl_(std::move(control)) { greeting_ = reply(); }
    const std::string& greeting() const { return greeting_; }

    // One reply (all its lines for a multi-line reply), without the final CR LF.
    std::string reply() {
        std::string all;
        for (;;) {
            std::string line = readLine();
            all += (all.empty() ? "" : "\n") + line;
            if (line.size() >= 4 && line[3] == ' ' && (all.size() == line.size() || all.compare(0, 3, line, 0, 3) == 0))
                return all;
            if (line.size() >= 4 && line[3] != '-' && all.size() == line.size()) return all;
        }
    }
    std::string cmd(const std::string& line) {
        ctl_.sendAll(line + "\r\n");
        return reply();
    }
    void login(const std::string& user = "reader", const std::string& password = "s3cret") {
        EXPECT_EQ(cmd("USER " + user), "331 Password required for " + user);
        EXPECT_EQ(cmd("PASS " + password), "230 User " + user + " logged in.");
    }
    // EPSV, then connects to the data port.
    Conn openPassive() {
        std::string r = cmd("EPSV");
        auto bar = r.find("(|||");
        if (r.compare(0, 4, "229 ") != 0 || bar == std::string::npos) throw std::runtime_error("EPSV: " + r);
        int port = std::stoi(r.substr(bar + 4));
        return Conn::connectTo(host_, static_cast<std::uint16_t>(port), bindHost_);
    }
    std::string list(const std::string& args = "") {
        Conn data = openPassive();
        EXPECT_EQ(cmd(args.empty() ? "LIST" : "LIST " + args), "150 Opening ASCII mode data connection for '/bin/ls'.");
        std::string text = data.recvAll();
        EXPECT_EQ(reply(), "226 Transfer complete.");
        return text;
    }
    std::string retrieve(const std::string& name) {
        Conn data = openPassive();
        std::string r = cmd("RETR " + name);
        if (r.compare(0, 4, "150 ") != 0) throw std::runtime_error(r);
        std::string bytes = data.recvAll();
        EXPECT_EQ(reply(), "226 Transfer complete.");
        return bytes;
    }
    void store(const std::string& name, const std::string& bytes) {
        Conn data = openPassive();
        std::string r = cmd("STOR " + name);
        if (r.compare(0, 4, "150 ") != 0) throw std::runtime_error(r);
        data.sendAll(bytes);
        data.close();
        EXPECT_EQ(reply(), "226 Transfer complete.");
    }
    Conn& control() { return ctl_; }

private:
    std::string readLine() {
        for (;;) {
            auto nl = buffer_.find("\r\n");
            if (nl != std::string::npos) {
                std::string line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 2);
                return line;
            }
            char buf[4096];
            ssize_t n = ::recv(ctl_.fd(), buf, sizeof buf, 0);
            if (n <= 0) throw std::runtime_error("control connection closed or timed out");
            buffer_.append(buf, static_cast<size_t>(n));
        }
    }

    std::string host_;
    std::string bindHost_;
    Conn ctl_;
    std::string buffer_;
    std::string greeting_;
};

}  // namespace ftptest
