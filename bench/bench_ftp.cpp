// Loopback FTP throughput against vsftpd in the same run, with the same client for both: a
// 512 MiB upload and download with curl, and again with lftp and with Python's ftplib (clients
// that open the data connection as soon as the passive reply is read; see curl's wait below).
// Each iteration moves the file once through each server, the order alternating, and the figure
// is the ratio of the two speeds (above 1: faster than vsftpd), with the machine's load beside it
// (the machine may be shared).
//
// Both sides run as a plain client sees them, so that a script of client commands against the
// two servers gives the same ratio: the same client with its own socket options, the same file
// from the same folder, both servers writing to and reading from the same file system, each
// server a program of its own started as a user starts it (ours is `korvane --ftp` on a home of
// its own, vsftpd with its configuration), both with the affinity the bench has (run it under
// taskset to pin all three alike). Nothing is done between the transfers but removing the
// uploaded file; each time is the client's whole process, as a script's `time curl` gives it.
// Every transfer counts: both servers are started afresh for each kind of transfer and no run is
// thrown away, so the first transfer after a start is in the figures as it is in a script's.
// Besides the ratio of the summed times the median and the range of the per-pair ratios are given
// (what a script that times each pair reports), and the ratio of the first pair after the start
// (ours goes first). KV_BENCH_FTP_PAIRS sets the number of pairs (8).
//
// Where curl reads the 229 reply to EPSV in the same pass that sent the command (the server
// answered within the moment curl takes to look), curl 7.88 starts the data connection only
// when its next timer fires, about 0.2 s later; a server that answers later escapes it. That
// wait is the client's, and it is counted per server: `late_*` is the number of curl's transfers
// whose time before the first byte moved (curl's time_pretransfer) reached 0.15 s.
// bench/ftp-accept-delay.sh runs the uploads and gives the time from each passive reply to the
// accept of its data connection.
//
// How the file curl sends was written shows in the upload figure: the page cache keeps a file
// written in large pieces in large pages, and curl reads it fast enough to show the faster
// server's pace; a file written 4 KiB at a time (as `head -c` writes it) is read slower, and
// curl's reading then caps both servers alike. Both are measured: `upload` sends the file written
// in 1 MiB pieces, `upload_from_small_writes` the same bytes written 4 KiB at a time.
//
// The bench stops what it starts and removes what it writes: on a normal end, on a failure, and
// on SIGINT, SIGTERM or SIGHUP (but for the settings our program wrote in its home). The servers
// die with the bench whatever ends it, and a folder left by a bench that was ended by a signal
// or killed outright is removed by the next run.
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
#include <cerrno>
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

#include "fnd/PropertyList.h"
#include "fnd/UserDefaults.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kFileSize = 512u << 20;
constexpr const char* kDirPrefix = "korvane-bench-ftp.";
constexpr const char* kOurUser = "bench";
constexpr const char* kOurPassword = "bench";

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

// A port nobody listens on now: bind 0, read it, let it go.
std::uint16_t freePort() {
    int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    ::bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(probe);
    return ntohs(a.sin_port);
}

// Waits until the server answers on the port, for at most ten seconds; false when it ended or
// never answered.
bool awaitAnswer(pid_t pid, std::uint16_t port) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (answers(port)) return true;
        if (::waitpid(pid, nullptr, WNOHANG) == pid) return false;  // it ended (a bad configuration)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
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

// The program with these arguments, its error output thrown away; its exit status, and what it
// wrote on standard output in *out (thrown away too when out is null).
int runProgram(const char* program, const std::vector<std::string>& args, std::string* out) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    pid_t pid = ::fork();
    if (pid == 0) {
        int null = ::open("/dev/null", O_RDWR);
        ::dup2(out ? pipeFds[1] : null, 1);
        ::dup2(null, 2);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execvp(program, argv.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    std::string ignored;
    if (!out) out = &ignored;
    out->clear();
    char buf[256];
    ssize_t n;
    while ((n = ::read(pipeFds[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0) out->append(buf, static_cast<size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

enum class Client { Curl, Lftp, Ftplib };

const char* clientName(Client c) { return c == Client::Curl ? "curl" : c == Client::Lftp ? "lftp" : "ftplib"; }

// The system's Python, not a version manager's shim (a shell script run before each transfer).
const char* clientProgram(Client c) {
    if (c != Client::Ftplib) return clientName(c);
    return ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

// Python's own FTP client as a script uses it: passive mode (it connects to the data port as soon
// as the reply is read), its own 8 KiB pieces (with 1 MiB ones its receiving side spends more on
// its buffers than on the bytes, by turns for either server). Arguments: up|down port user
// password local remote.
constexpr const char* kFtplibScript = R"(
import ftplib, sys
way, port, user, password, local, remote = sys.argv[1:]
f = ftplib.FTP()
f.connect('127.0.0.1', int(port), timeout=60)
f.login(user, password)
if way == 'up':
    with open(local, 'rb') as src:
        f.storbinary('STOR ' + remote, src)
else:
    with open(local, 'wb') as dst:
        f.retrbinary('RETR ' + remote, dst.write)
f.quit()
)";

// Whether the program is there to run.
bool installed(const char* program) {
    std::string ignored;
    return runProgram(program, {"--version"}, &ignored) == 0;
}

// One transfer as the client saw it.
struct Transfer {
    double seconds = 0;       // the client's whole process
    double pretransfer = -1;  // curl's time until the first byte could move (curl only)
};

struct Fixture {
    fs::path dir;
    std::uint16_t ourPort = 0;
    std::uint16_t vsftpdPort = 0;

    Fixture() {
        fs::path tmp = fs::temp_directory_path();
        removeStaleFolders(tmp);
        dir = tmp / (kDirPrefix + std::to_string(::getpid()));
        fs::create_directories(dir / "home/Documents");
        fs::create_directories(dir / "vsftpd");
        // Everything this run may write, for the signal handler; what the program wrote in its
        // home's Library is left for the next run after a signal.
        gLeftovers.add(dir / "file.bin");
        gLeftovers.add(dir / "small-writes.bin");
        for (const fs::path& side : {ourRoot(), dir / "vsftpd"}) {
            gLeftovers.add(side / "file.bin");
            gLeftovers.add(side / "up.bin");
        }
        gLeftovers.add(dir / "vsftpd.conf");
        gLeftovers.add(ourRoot());
        gLeftovers.add(dir / "vsftpd");
        gLeftovers.add(dir);
        for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::signal(sig, onSignal);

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
        writeInSmallPieces(dir / "file.bin", dir / "small-writes.bin");
        // The very same file (one inode) for both servers to send.
        fs::create_hard_link(dir / "file.bin", ourRoot() / "file.bin");
        fs::create_hard_link(dir / "file.bin", dir / "vsftpd" / "file.bin");
    }

    // Both servers started afresh, as a user starts them before a round of transfers.
    void restartServers() {
        gLeftovers.stop(0);
        gLeftovers.stop(1);
        ourPort = vsftpdPort = 0;
        startOurs();
        startVsftpd();
    }

    ~Fixture() {
        gLeftovers.undo();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    fs::path ourRoot() const { return dir / "home/Documents"; }

    // The program beside this bench, as a user starts it for a machine without a screen: its
    // port and user in the home's settings, the password given on standard input.
    void startOurs() {
        std::error_code ec;
        const fs::path exe = fs::read_symlink("/proc/self/exe", ec).parent_path() / "korvane";
        if (::access(exe.c_str(), X_OK) != 0) {
            std::fprintf(stderr, "%s is not built: no figures\n", exe.c_str());
            return;
        }
        const std::uint16_t port = freePort();
        fnd::Dictionary settings;
        settings["ftp_port"] = fnd::Value(std::to_string(port));
        settings["ftp_username"] = fnd::Value(std::string(kOurUser));
        const fs::path prefs =
            dir / "home/Library/Preferences" / (std::string(fnd::UserDefaults::kDomainName) + ".plist");
        fs::create_directories(prefs.parent_path());
        fnd::writePropertyListFile(prefs.string(), fnd::Value(std::move(settings)), fnd::PlistFormat::Binary);
        int input[2];
        if (::pipe2(input, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        const std::string home = (dir / "home").string();
        pid_t pid = forkTiedChild();
        if (pid == 0) {
            ::dup2(input[0], 0);
            int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::execl(exe.c_str(), exe.c_str(), "--home", home.c_str(), "--ftp", "--ftp-password",
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(input[0]);
        const std::string line = std::string(kOurPassword) + "\n";
        if (::write(input[1], line.data(), line.size()) != static_cast<ssize_t>(line.size())) {}
        ::close(input[1]);
        gLeftovers.children[0] = pid;
        if (awaitAnswer(pid, port)) {
            ourPort = port;
            return;
        }
        std::fprintf(stderr, "korvane --ftp did not answer: no figures\n");
        gLeftovers.stop(0);
    }

    void startVsftpd() {
        const char* exe = "/usr/sbin/vsftpd";
        if (::access(exe, X_OK) != 0) {
            std::fprintf(stderr, "vsftpd is not installed (scripts/install-deps.sh): no reference figures\n");
            return;
        }
        const std::uint16_t port = freePort();
        std::string conf = (dir / "vsftpd.conf").string();
        {
            std::ofstream c(conf);
            c << "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=" << port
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
        if (awaitAnswer(pid, port)) {
            vsftpdPort = port;
            return;
        }
        std::fprintf(stderr, "vsftpd did not answer: no reference figures\n");
        gLeftovers.stop(1);
    }

    // Its bytes written back now, not during a measured transfer.
    static void settleFile(const fs::path& path) {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        ::fdatasync(fd);
        ::close(fd);
    }

    // The same bytes, written 4 KiB at a time.
    static void writeInSmallPieces(const fs::path& from, const fs::path& to) {
        std::ifstream in(from, std::ios::binary);
        int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) throw std::runtime_error("cannot write " + to.string());
        std::vector<char> block(1u << 20);
        while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
            const auto got = static_cast<size_t>(in.gcount());
            for (size_t done = 0; done < got; done += 4096)
                if (::write(fd, block.data() + done, std::min<size_t>(4096, got - done)) < 0) {
                    ::close(fd);
                    throw std::runtime_error("cannot write " + to.string());
                }
        }
        ::fdatasync(fd);
        ::close(fd);
    }

    // One transfer through one server with the client.
    Transfer transfer(Client client, bool ours, bool upload, const char* source = "file.bin") {
        const std::string port = std::to_string(ours ? ourPort : vsftpdPort);
        const std::string user = ours ? kOurUser : "anonymous";
        const std::string password = ours ? kOurPassword : "x";
        const std::string remote = upload ? "up.bin" : "file.bin";
        const std::string local = upload ? (dir / source).string() : "/dev/null";
        std::vector<std::string> args;
        if (client == Client::Curl) {
            // -w prints curl's own times once it has ended: nothing of the transfer changes.
            args = {"-sS", "--max-time", "300", "--user", user + ":" + password, "-w", "%{time_pretransfer}"};
            const std::string url = "ftp://127.0.0.1:" + port + "/" + remote;
            args.insert(args.end(), {upload ? "-T" : "-o", local, url});
        } else if (client == Client::Lftp) {
            // Its settings as they come, but for a failure ending the run instead of a retry.
            const std::string open = "open -u " + user + "," + password + " -p " + port + " 127.0.0.1; ";
            const std::string move = upload ? "put " + local + " -o " + remote : "get " + remote + " -o " + local;
            args = {"-c", "set net:max-retries 1; set net:timeout 60; set ftp:passive-mode on; set xfer:clobber on; " +
                              open + move};
        } else {
            args = {"-c", kFtplibScript, upload ? "up" : "down", port, user, password, local, remote};
        }
        std::string printed;
        auto start = std::chrono::steady_clock::now();
        int status = runProgram(clientProgram(client), args, client == Client::Curl ? &printed : nullptr);
        Transfer t;
        t.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (status != 0)
            throw std::runtime_error(std::string(clientName(client)) + " failed with status " + std::to_string(status));
        if (client == Client::Curl) t.pretransfer = std::atof(printed.c_str());
        if (upload) {
            fs::path landed = (ours ? ourRoot() : dir / "vsftpd") / "up.bin";
            std::error_code ec;
            if (fs::file_size(landed, ec) != kFileSize) throw std::runtime_error("the upload did not land whole");
            fs::remove(landed, ec);
        }
        return t;
    }
};

// Made on first use, undone when the program ends (static destruction), also after a failure.
Fixture& fixture() {
    static std::unique_ptr<Fixture> f = std::make_unique<Fixture>();
    return *f;
}

// Curl's time before the first byte from which its wait for a timer shows (see above).
constexpr double kLateStart = 0.15;

void run(benchmark::State& state, Client client, bool upload, const char* source = "file.bin") {
    if (!installed(clientProgram(client))) {
        state.SkipWithError("the client is not installed");
        return;
    }
    Fixture& f = fixture();
    f.restartServers();
    if (f.vsftpdPort == 0 || f.ourPort == 0) {
        state.SkipWithError(f.ourPort == 0 ? "korvane --ftp did not start" : "vsftpd not available");
        return;
    }
    double ours = 0, theirs = 0;
    std::vector<double> ratios;
    int late[2] = {0, 0};  // theirs, ours
    bool oursFirst = false;
    try {
        for (auto _ : state) {
            oursFirst = !oursFirst;
            double seconds[2] = {0, 0};  // theirs, ours
            for (bool isOurs : {oursFirst, !oursFirst}) {
                Transfer t = f.transfer(client, isOurs, upload, source);
                seconds[isOurs] = t.seconds;
                if (t.pretransfer >= kLateStart) ++late[isOurs];
            }
            theirs += seconds[0];
            ours += seconds[1];
            ratios.push_back(seconds[0] / seconds[1]);
        }
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    const double bytes = static_cast<double>(kFileSize) * static_cast<double>(state.iterations());
    state.counters["korvane_MBps"] = bytes / ours / 1e6;
    state.counters["vsftpd_MBps"] = bytes / theirs / 1e6;
    state.counters["ratio_to_vsftpd"] = theirs / ours;  // speed ratio: above 1 is faster
    // The ratio of single pairs (one transfer through each server): the first after the start,
    // the median, the lowest and the highest.
    state.counters["ratio_first"] = ratios.front();
    std::vector<double> sorted = ratios;
    std::sort(sorted.begin(), sorted.end());
    const size_t mid = sorted.size() / 2;
    state.counters["ratio_median"] = sorted.size() % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
    state.counters["ratio_min"] = sorted.front();
    state.counters["ratio_max"] = sorted.back();
    if (client == Client::Curl) {
        state.counters["late_korvane"] = late[1];
        state.counters["late_vsftpd"] = late[0];
    }
    double load[1] = {0};
    if (::getloadavg(load, 1) == 1) state.counters["load1"] = load[0];
}

}  // namespace

// A fixed count: every transfer is in the figures (an estimating run would drop the first ones).
int pairs() {
    const char* set = std::getenv("KV_BENCH_FTP_PAIRS");
    const int n = set ? std::atoi(set) : 0;
    return n > 0 ? n : 8;
}
const int kPairs = pairs();
BENCHMARK_CAPTURE(run, download, Client::Curl, false)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(kPairs);
BENCHMARK_CAPTURE(run, upload, Client::Curl, true)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(kPairs);
BENCHMARK_CAPTURE(run, upload_from_small_writes, Client::Curl, true, "small-writes.bin")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(kPairs);
BENCHMARK_CAPTURE(run, lftp_download, Client::Lftp, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(kPairs);
BENCHMARK_CAPTURE(run, lftp_upload, Client::Lftp, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(kPairs);
BENCHMARK_CAPTURE(run, ftplib_download, Client::Ftplib, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(kPairs);
BENCHMARK_CAPTURE(run, ftplib_upload, Client::Ftplib, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(kPairs);
