// Loopback FTP throughput against vsftpd in the same run, with curl as the client of both: a
// 512 MiB upload (curl -T) and download. Each iteration moves the file once through each server,
// the order alternating, and the figure is the ratio of the two speeds (above 1: faster than
// vsftpd), with the machine's load beside it (the machine may be shared).
//
// An upload to our server ends with a deliberate wait: its 226 comes a fixed time after the data
// connection's end (README, "The FTP server"). A user waits for it, so the figure counts it; at
// this size on a quiet machine it is a sixth of the transfer or so, and ratio_at_par says what the
// upload figure would be with a data path exactly as fast as vsftpd's.
//
// Our server runs as the app runs it: in a process of its own, on that process's main loop, with
// the app's allocation settings.
//
// Both uploads land in memory freed moments before: each is preceded, outside the timing, by a
// scratch file as large written and removed. A virtual machine may hand memory that stayed free
// for a second or two back to its host, and the next use of it then costs a fault on the host
// per page, several times the transfer's own work for 1 MiB writes; which side met such memory
// depended on the order of runs (vsftpd starts writing its file back when it closes it, so its
// removal waits for the disk meanwhile). The source file is on disk before anything is timed.
//
// The bench stops what it starts and removes what it writes: on a normal end, on a failure, and
// on SIGINT, SIGTERM or SIGHUP. The servers die with the bench whatever ends it, and a folder
// left by a bench that was killed outright is removed by the next run.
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

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "FtpServer.h"
#include "HostOptions.h"
#include "fnd/RunLoop.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kFileSize = 512u << 20;
constexpr const char* kDirPrefix = "korvane-bench-ftp.";

bool answers(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

// What a signal handler may still undo: plain paths and the children's ids, no allocation.
struct Leftovers {
    static constexpr int kMaxPaths = 12;
    char paths[kMaxPaths][512] = {};  // files first, then folders, deepest first
    int count = 0;
    volatile pid_t children[2] = {-1, -1};

    void add(const fs::path& p) {
        if (count < kMaxPaths) std::snprintf(paths[count++], sizeof paths[0], "%s", p.c_str());
    }
    // Async-signal-safe.
    void stop(int i) {
        pid_t pid = children[i];
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            children[i] = -1;
        }
    }
    void undo() {
        stop(0);
        stop(1);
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

// A child that dies with the bench, however the bench ends. Returns in the child only.
pid_t forkTiedChild() {
    pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(1);
    }
    return pid;
}

// curl with these arguments, its output thrown away; its exit status.
int runCurl(const std::vector<std::string>& args) {
    pid_t pid = ::fork();
    if (pid == 0) {
        int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 1);
        ::dup2(null, 2);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>("curl"));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execvp("curl", argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

struct Fixture {
    fs::path dir;
    std::uint16_t ourPort = 0;
    std::uint16_t vsftpdPort = 0;

    Fixture() {
        fs::path tmp = fs::temp_directory_path();
        removeStaleFolders(tmp);
        dir = tmp / (kDirPrefix + std::to_string(::getpid()));
        fs::create_directories(dir / "ours");
        fs::create_directories(dir / "vsftpd");
        // Everything this run may write, for the signal handler.
        gLeftovers.add(dir / "file.bin");
        gLeftovers.add(dir / "scratch.bin");
        for (const char* side : {"ours", "vsftpd"}) {
            gLeftovers.add(dir / side / "file.bin");
            gLeftovers.add(dir / side / "up.bin");
        }
        gLeftovers.add(dir / "vsftpd.conf");
        gLeftovers.add(dir / "ours");
        gLeftovers.add(dir / "vsftpd");
        gLeftovers.add(dir);
        for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::signal(sig, onSignal);

        startOurs();
        {
            std::mt19937 gen(1);
            std::vector<std::uint32_t> block(1u << 18);
            std::ofstream f(dir / "file.bin", std::ios::binary);
            for (size_t done = 0; done < kFileSize; done += block.size() * 4) {
                for (auto& v : block) v = gen();
                f.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 4));
            }
        }
        settleFile(dir / "file.bin");
        // The very same file (one inode) for both servers to send.
        fs::create_hard_link(dir / "file.bin", dir / "ours" / "file.bin");
        fs::create_hard_link(dir / "file.bin", dir / "vsftpd" / "file.bin");
        startVsftpd();
    }

    ~Fixture() {
        gLeftovers.undo();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    void startOurs() {
        int portPipe[2];
        if (::pipe2(portPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        pid_t pid = forkTiedChild();
        if (pid == 0) {
            // As the app: its allocation settings, its main loop.
            applyHostMallocSettings();
            fnd::RunLoop::markMainThread();
            korvane::FtpServer server(0, (dir / "ours").string(), nullptr, "localhost");
            server.setUsername("bench");
            server.setPassword("bench");
            server.setChangeRoot(true);
            std::uint16_t port = server.listeningPort().value_or(0);
            if (::write(portPipe[1], &port, sizeof port) != sizeof port) ::_exit(1);
            fnd::RunLoop::main().run();
            ::_exit(0);
        }
        ::close(portPipe[1]);
        gLeftovers.children[0] = pid;
        if (::read(portPipe[0], &ourPort, sizeof ourPort) != sizeof ourPort) ourPort = 0;
        ::close(portPipe[0]);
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
        pid_t pid = forkTiedChild();
        if (pid == 0) {
            int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::execl(exe, exe, conf.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        gLeftovers.children[1] = pid;
        // Wait until it answers, for at most ten seconds.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            if (answers(vsftpdPort)) return;
            if (::waitpid(pid, nullptr, WNOHANG) == pid) {  // it ended (a bad configuration)
                gLeftovers.children[1] = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::fprintf(stderr, "vsftpd did not answer: no reference figures\n");
        gLeftovers.stop(1);
        vsftpdPort = 0;
    }

    // Its bytes written back now, not during a measured transfer.
    static void settleFile(const fs::path& path) {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        ::fdatasync(fd);
        ::close(fd);
    }

    // Memory freed just now for the next upload's pages (see the top of the file).
    void freshPageCache() const {
        const fs::path scratch = dir / "scratch.bin";
        int fd = ::open(scratch.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) return;
        std::vector<char> block(1u << 20, 1);
        for (size_t done = 0; done < kFileSize; done += block.size())
            if (::write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) break;
        ::close(fd);
        ::unlink(scratch.c_str());
    }

    // One transfer through one server with curl; its seconds.
    double transfer(bool ours, bool upload) {
        const std::string url = "ftp://127.0.0.1:" + std::to_string(ours ? ourPort : vsftpdPort) + "/" +
                                (upload ? "up.bin" : "file.bin");
        std::vector<std::string> args = {"-sS", "--max-time", "300", "--user", ours ? "bench:bench" : "anonymous:x"};
        if (upload) {
            args.insert(args.end(), {"-T", (dir / "file.bin").string(), url});
        } else {
            args.insert(args.end(), {"-o", "/dev/null", url});
        }
        auto start = std::chrono::steady_clock::now();
        int status = runCurl(args);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (status != 0) throw std::runtime_error("curl failed with status " + std::to_string(status));
        if (upload) {
            fs::path landed = dir / (ours ? "ours" : "vsftpd") / "up.bin";
            std::error_code ec;
            if (fs::file_size(landed, ec) != kFileSize) throw std::runtime_error("the upload did not land whole");
            fs::remove(landed, ec);
        }
        return seconds;
    }
};

// Made on first use, undone when the program ends (static destruction), also after a failure.
Fixture& fixture() {
    static std::unique_ptr<Fixture> f = std::make_unique<Fixture>();
    return *f;
}

void run(benchmark::State& state, bool upload) {
    Fixture& f = fixture();
    if (f.vsftpdPort == 0 || f.ourPort == 0) {
        state.SkipWithError(f.ourPort == 0 ? "our server did not start" : "vsftpd not available");
        return;
    }
    double ours = 0, theirs = 0;
    double lowest = INFINITY, highest = 0;
    bool oursFirst = false;
    try {
        for (auto _ : state) {
            oursFirst = !oursFirst;
            double seconds[2] = {0, 0};  // theirs, ours
            for (bool isOurs : {oursFirst, !oursFirst}) {
                if (upload) {
                    state.PauseTiming();
                    f.freshPageCache();
                    state.ResumeTiming();
                }
                seconds[isOurs] = f.transfer(isOurs, upload);
            }
            theirs += seconds[0];
            ours += seconds[1];
            lowest = std::min(lowest, seconds[0] / seconds[1]);
            highest = std::max(highest, seconds[0] / seconds[1]);
        }
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    const double bytes = static_cast<double>(kFileSize) * static_cast<double>(state.iterations());
    state.counters["korvane_MBps"] = bytes / ours / 1e6;
    state.counters["vsftpd_MBps"] = bytes / theirs / 1e6;
    state.counters["ratio_to_vsftpd"] = theirs / ours;  // speed ratio: above 1 is faster
    // The ratio of single iterations (one transfer through each server), lowest and highest.
    state.counters["ratio_min"] = lowest;
    state.counters["ratio_max"] = highest;
    if (upload) {
        const double waits = korvane::FtpServer::kUploadConfirmDelay * static_cast<double>(state.iterations());
        state.counters["ratio_at_par"] = theirs / (theirs + waits);
    }
    double load[1] = {0};
    if (::getloadavg(load, 1) == 1) state.counters["load1"] = load[0];
}

}  // namespace

BENCHMARK_CAPTURE(run, download, false)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(8);
BENCHMARK_CAPTURE(run, upload, true)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(8);
