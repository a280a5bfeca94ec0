// Loopback FTP throughput of a 256 MiB file, download and upload, against vsftpd in the same
// run: each iteration moves the same file with the same client through vsftpd and through our
// server, one after the other, and the ratio of the two speeds is the figure (1.0 = level).
//
// The bench stops what it starts and removes what it writes: on a normal end, on a failure, and
// on SIGINT, SIGTERM or SIGHUP. vsftpd dies with the bench whatever ends it, and a folder left by
// a bench that was killed outright is removed by the next run.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "FtpServer.h"
#include "fnd/RunLoop.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kFileSize = 256u << 20;
constexpr const char* kDirPrefix = "korvane-bench-ftp.";

int connectTo(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    timeval tv{60, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A lean blocking client, the same for both servers.
class Client {
public:
    Client(std::uint16_t port, const std::string& user, const std::string& password) {
        fd_ = connectTo(port);
        if (fd_ < 0) throw std::runtime_error("cannot connect");
        expect(reply(), "220");
        std::string r = cmd("USER " + user);
        if (r.compare(0, 3, "230") != 0) {  // vsftpd lets anonymous in without PASS
            expect(r, "331");
            expect(cmd("PASS " + password), "230");
        }
        expect(cmd("TYPE I"), "200");
    }
    ~Client() {
        cmd("QUIT");
        ::close(fd_);
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    int passive() {
        std::string r = cmd("EPSV");
        expect(r, "229");
        int port = std::stoi(r.substr(r.find("(|||") + 4));
        int fd = connectTo(static_cast<std::uint16_t>(port));
        if (fd < 0) throw std::runtime_error("cannot open the data connection");
        return fd;
    }
    void upload(const std::string& name, const std::string& body) {
        int data = passive();
        expect(cmd("STOR " + name), "150", data);
        size_t done = 0;
        while (done < body.size()) {
            ssize_t n = ::send(data, body.data() + done, body.size() - done, MSG_NOSIGNAL);
            if (n <= 0) {
                ::close(data);
                throw std::runtime_error("send failed");
            }
            done += static_cast<size_t>(n);
        }
        ::close(data);
        expect(reply(), "226");
    }
    size_t download(const std::string& name) {
        int data = passive();
        expect(cmd("RETR " + name), "150", data);
        std::vector<char> buf(1 << 20);
        size_t total = 0;
        for (;;) {
            ssize_t n = ::recv(data, buf.data(), buf.size(), 0);
            if (n < 0) {
                ::close(data);
                throw std::runtime_error("recv failed");
            }
            if (n == 0) break;
            total += static_cast<size_t>(n);
        }
        ::close(data);
        expect(reply(), "226");
        return total;
    }

private:
    static void expect(const std::string& r, const char* code, int closeOnFailure = -1) {
        if (r.compare(0, 3, code) == 0) return;
        if (closeOnFailure >= 0) ::close(closeOnFailure);
        throw std::runtime_error("unexpected reply: " + r);
    }
    std::string cmd(const std::string& line) {
        std::string l = line + "\r\n";
        if (::send(fd_, l.data(), l.size(), MSG_NOSIGNAL) < 0) return {};
        return reply();
    }
    std::string reply() {
        for (;;) {
            auto nl = buffer_.find("\r\n");
            if (nl != std::string::npos) {
                std::string line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 2);
                if (line.size() >= 4 && line[3] == '-') continue;
                return line;
            }
            char b[4096];
            ssize_t n = ::recv(fd_, b, sizeof b, 0);
            if (n <= 0) return {};
            buffer_.append(b, static_cast<size_t>(n));
        }
    }
    int fd_ = -1;
    std::string buffer_;
};

// What a signal handler may still undo: plain paths and the child's id, no allocation.
struct Leftovers {
    static constexpr int kMaxPaths = 8;
    char paths[kMaxPaths][512] = {};  // files first, then folders, deepest first
    int count = 0;
    volatile pid_t child = -1;

    void add(const fs::path& p) {
        if (count < kMaxPaths) std::snprintf(paths[count++], sizeof paths[0], "%s", p.c_str());
    }
    // Async-signal-safe.
    void undo() {
        pid_t pid = child;
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            child = -1;
        }
        for (int i = 0; i < count; ++i)
            if (::unlink(paths[i]) != 0) ::rmdir(paths[i]);
    }
};
Leftovers gLeftovers;

void onSignal(int sig) {
    gLeftovers.undo();
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

// Folders of earlier runs whose bench is gone (killed before it could clean up).
void removeStaleFolders(const fs::path& tmp) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(tmp, ec)) {
        std::string name = entry.path().filename().string();
        if (name.rfind(kDirPrefix, 0) != 0) continue;
        pid_t owner = static_cast<pid_t>(std::atol(name.c_str() + std::strlen(kDirPrefix)));
        if (owner <= 0 || owner == ::getpid() || ::kill(owner, 0) == 0 || errno != ESRCH) continue;
        fs::remove_all(entry.path(), ec);
    }
}

struct Fixture {
    fs::path dir;
    std::string body;
    std::thread serverThread;
    fnd::RunLoop* loop = nullptr;
    std::unique_ptr<korvane::FtpServer> server;
    std::uint16_t ourPort = 0;
    std::uint16_t vsftpdPort = 0;

    Fixture() {
        fs::path tmp = fs::temp_directory_path();
        removeStaleFolders(tmp);
        dir = tmp / (kDirPrefix + std::to_string(::getpid()));
        fs::create_directories(dir / "ours");
        fs::create_directories(dir / "vsftpd");
        // Everything this run may write, for the signal handler.
        for (const char* side : {"ours", "vsftpd"}) {
            gLeftovers.add(dir / side / "file.bin");
            gLeftovers.add(dir / side / "up.bin");
        }
        gLeftovers.add(dir / "vsftpd.conf");
        gLeftovers.add(dir / "ours");
        gLeftovers.add(dir / "vsftpd");
        gLeftovers.add(dir);
        for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::signal(sig, onSignal);

        std::mt19937 gen(1);
        body.resize(kFileSize);
        for (size_t i = 0; i < body.size(); i += 4) {
            std::uint32_t v = gen();
            std::memcpy(&body[i], &v, std::min<size_t>(4, body.size() - i));
        }
        {
            std::ofstream f(dir / "ours" / "file.bin", std::ios::binary);
            f.write(body.data(), static_cast<std::streamsize>(body.size()));
        }
        // The very same file (one inode) for both servers.
        fs::create_hard_link(dir / "ours" / "file.bin", dir / "vsftpd" / "file.bin");

        std::promise<std::uint16_t> ready;
        auto port = ready.get_future();
        serverThread = std::thread([&] {
            loop = &fnd::RunLoop::current();
            server = std::make_unique<korvane::FtpServer>(0, (dir / "ours").string(), nullptr, "localhost");
            server->setUsername("bench");
            server->setPassword("bench");
            server->setChangeRoot(true);
            ready.set_value(server->listeningPort().value_or(0));
            loop->run();
            server.reset();
        });
        ourPort = port.get();
        startVsftpd();
    }

    ~Fixture() {
        if (loop) {
            loop->post([this] { server->stopFtpServer(); });
            loop->stop();
        }
        if (serverThread.joinable()) serverThread.join();
        gLeftovers.undo();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    void startVsftpd() {
        const char* exe = "/usr/sbin/vsftpd";
        if (::access(exe, X_OK) != 0) {
            std::fprintf(stderr, "vsftpd is not installed (scripts/install-deps.sh): no reference figures\n");
            return;
        }
        // A free port: bind 0, read it, let it go.
        int probe = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
        ::bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(probe, reinterpret_cast<sockaddr*>(&a), &len);
        vsftpdPort = ntohs(a.sin_port);
        ::close(probe);
        std::string conf = (dir / "vsftpd.conf").string();
        {
            std::ofstream c(conf);
            c << "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=" << vsftpdPort
              << "\nanonymous_enable=YES\nanon_root=" << (dir / "vsftpd").string()
              << "\nlocal_enable=NO\nwrite_enable=YES\nanon_upload_enable=YES\nanon_other_write_enable=YES\n"
                 "no_anon_password=YES\nrun_as_launching_user=YES\nseccomp_sandbox=NO\nbackground=NO\n"
                 "pasv_enable=YES\npasv_address=127.0.0.1\nxferlog_enable=NO\nisolate=NO\nisolate_network=NO\n"
                 "anon_umask=022\n";
        }
        pid_t parent = ::getpid();
        pid_t pid = ::fork();
        if (pid == 0) {
            // Dies with the bench, however the bench ends.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent) ::_exit(1);
            int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::execl(exe, exe, conf.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        gLeftovers.child = pid;
        // Wait until it answers, for at most ten seconds: a count of yields was over before
        // vsftpd had started on a quiet machine.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            int fd = connectTo(vsftpdPort);
            if (fd >= 0) {
                ::close(fd);
                return;
            }
            if (::waitpid(pid, nullptr, WNOHANG) == pid) {  // it ended (a bad configuration)
                gLeftovers.child = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::fprintf(stderr, "vsftpd did not answer: no reference figures\n");
        gLeftovers.undo();
        vsftpdPort = 0;
    }
};

// Made on first use, undone when the program ends (static destruction), also after a failure.
Fixture& fixture() {
    static std::unique_ptr<Fixture> f = std::make_unique<Fixture>();
    return *f;
}

double secondsOf(const std::function<void()>& work) {
    auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void run(benchmark::State& state, bool upload) {
    Fixture& f = fixture();
    if (f.vsftpdPort == 0) {
        state.SkipWithError("vsftpd not available");
        return;
    }
    double ours = 0, theirs = 0;
    try {
        for (auto _ : state) {
            for (bool isOurs : {false, true}) {
                std::uint16_t port = isOurs ? f.ourPort : f.vsftpdPort;
                double& seconds = isOurs ? ours : theirs;
                Client c(port, isOurs ? "bench" : "anonymous", isOurs ? "bench" : "x");
                if (upload) {
                    seconds += secondsOf([&] { c.upload("up.bin", f.body); });
                    std::error_code ec;
                    fs::remove(f.dir / (isOurs ? "ours" : "vsftpd") / "up.bin", ec);
                } else {
                    size_t n = 0;
                    seconds += secondsOf([&] { n = c.download("file.bin"); });
                    if (n != f.body.size()) throw std::runtime_error("short download");
                }
            }
        }
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    const double bytes = static_cast<double>(f.body.size()) * static_cast<double>(state.iterations());
    state.counters["korvane_MBps"] = bytes / ours / 1e6;
    state.counters["vsftpd_MBps"] = bytes / theirs / 1e6;
    state.counters["ratio_to_vsftpd"] = theirs / ours;  // speed ratio: above 1 is faster
}

}  // namespace

BENCHMARK_CAPTURE(run, download, false)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK_CAPTURE(run, upload, true)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
