// Loopback FTP throughput of a 200 MB file, upload and download, against vsftpd in the same run.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>

#include "FtpServer.h"
#include "fnd/RunLoop.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kFileSize = 200u << 20;

int connectTo(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    timeval tv{60, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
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
    int passive() {
        std::string r = cmd("EPSV");
        expect(r, "229");
        int port = std::stoi(r.substr(r.find("(|||") + 4));
        return connectTo(static_cast<std::uint16_t>(port));
    }
    void upload(const std::string& name, const std::string& body) {
        int data = passive();
        expect(cmd("STOR " + name), "150");
        size_t done = 0;
        while (done < body.size()) {
            ssize_t n = ::send(data, body.data() + done, body.size() - done, MSG_NOSIGNAL);
            if (n <= 0) throw std::runtime_error("send failed");
            done += static_cast<size_t>(n);
        }
        ::close(data);
        expect(reply(), "226");
    }
    size_t download(const std::string& name) {
        int data = passive();
        expect(cmd("RETR " + name), "150");
        std::vector<char> buf(1 << 20);
        size_t total = 0;
        for (;;) {
            ssize_t n = ::recv(data, buf.data(), buf.size(), 0);
            if (n < 0) throw std::runtime_error("recv failed");
            if (n == 0) break;
            total += static_cast<size_t>(n);
        }
        ::close(data);
        expect(reply(), "226");
        return total;
    }

private:
    static void expect(const std::string& r, const char* code) {
        if (r.compare(0, 3, code) != 0) throw std::runtime_error("unexpected reply: " + r);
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

struct Fixture {
    fs::path dir;
    std::string body;
    std::thread serverThread;
    fnd::RunLoop* loop = nullptr;
    std::unique_ptr<korvane::FtpServer> server;
    std::uint16_t ourPort = 0;
    pid_t vsftpd = -1;
    std::uint16_t vsftpdPort = 0;

    Fixture() {
        char tmpl[] = "/tmp/bench-ftp-XXXXXX";
        dir = ::mkdtemp(tmpl);
        fs::create_directories(dir / "ours");
        fs::create_directories(dir / "vsftpd");
        std::mt19937 gen(1);
        body.resize(kFileSize);
        for (size_t i = 0; i < body.size(); i += 4) {
            std::uint32_t v = gen();
            std::memcpy(&body[i], &v, std::min<size_t>(4, body.size() - i));
        }
        for (const char* side : {"ours", "vsftpd"}) {
            std::ofstream f(dir / side / "file.bin", std::ios::binary);
            f.write(body.data(), static_cast<std::streamsize>(body.size()));
        }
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
        loop->post([this] { server->stopFtpServer(); });
        loop->stop();
        serverThread.join();
        if (vsftpd > 0) {
            ::kill(vsftpd, SIGTERM);
            ::waitpid(vsftpd, nullptr, 0);
        }
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    void startVsftpd() {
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
        std::ofstream c(conf);
        c << "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=" << vsftpdPort
          << "\nanonymous_enable=YES\nanon_root=" << (dir / "vsftpd").string()
          << "\nlocal_enable=NO\nwrite_enable=YES\nanon_upload_enable=YES\nanon_other_write_enable=YES\n"
             "no_anon_password=YES\nrun_as_launching_user=YES\nseccomp_sandbox=NO\nbackground=NO\n"
             "pasv_enable=YES\npasv_address=127.0.0.1\nxferlog_enable=NO\nisolate=NO\nisolate_network=NO\n"
             "anon_umask=022\n";
        c.close();
        const char* exe = "/usr/sbin/vsftpd";
        if (::access(exe, X_OK) != 0) {
            std::fprintf(stderr, "vsftpd is not installed (scripts/install-deps.sh): no reference figures\n");
            return;
        }
        vsftpd = ::fork();
        if (vsftpd == 0) {
            int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::execl(exe, exe, conf.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Wait (bounded) until it answers.
        for (int i = 0; i < 2000; ++i) {
            int fd = connectTo(vsftpdPort);
            if (fd >= 0) {
                ::close(fd);
                return;
            }
            std::this_thread::yield();
        }
    }
};

Fixture& fixture() {
    static Fixture* f = new Fixture();
    return *f;
}

std::map<std::string, double> gRates;  // bytes per second by benchmark name

void report() {
    auto ratio = [](const char* what) {
        std::string ours = std::string(what) + "/korvane", theirs = std::string(what) + "/vsftpd";
        if (!gRates.count(ours) || !gRates.count(theirs)) return;
        std::printf("%-8s korvane %8.1f MB/s   vsftpd %8.1f MB/s   ratio %.2f\n", what, gRates[ours] / 1e6,
                    gRates[theirs] / 1e6, gRates[ours] / gRates[theirs]);
    };
    ratio("upload");
    ratio("download");
}

void run(benchmark::State& state, bool upload, bool ours) {
    Fixture& f = fixture();
    if (!ours && f.vsftpd <= 0) {
        state.SkipWithError("vsftpd not available");
        return;
    }
    static bool registered = (std::atexit(report), true);
    (void)registered;
    std::uint16_t port = ours ? f.ourPort : f.vsftpdPort;
    double seconds = 0;
    size_t bytes = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        Client c(port, ours ? "bench" : "anonymous", ours ? "bench" : "x");
        if (upload) {
            c.upload("up.bin", f.body);
            bytes += f.body.size();
        } else {
            size_t n = c.download("file.bin");
            if (n != f.body.size()) state.SkipWithError("short download");
            bytes += n;
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    gRates[std::string(upload ? "upload" : "download") + (ours ? "/korvane" : "/vsftpd")] = bytes / seconds;
}

}  // namespace

BENCHMARK_CAPTURE(run, upload_korvane, true, true)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK_CAPTURE(run, upload_vsftpd, true, false)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK_CAPTURE(run, download_korvane, false, true)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK_CAPTURE(run, download_vsftpd, false, false)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
