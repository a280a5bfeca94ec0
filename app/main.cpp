// The host program: the device stand-in that gives the application its home folder and device.
#include <fcntl.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "AppHost.h"
#include "FTPServerManager.h"
#include "HostOptions.h"
#include "UnfinishedWrites.h"
#include "core/PathUtils.h"
#include "core/Preferences.h"
#include "fnd/DeviceFacts.h"
#include "fnd/Files.h"
#include "fnd/RunLoop.h"

namespace {

// One line from standard input; on a terminal the prompt goes to standard error and the typed
// text is not shown. Nothing at the end of the input gives nullopt.
std::optional<std::string> readSecretLine(const char* prompt) {
    const bool terminal = ::isatty(STDIN_FILENO);
    termios saved{};
    if (terminal) {
        std::fputs(prompt, stderr);
        std::fflush(stderr);
        ::tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::string line;
    int c = 0;
    while ((c = std::fgetc(stdin)) != EOF && c != '\n') line += static_cast<char>(c);
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::fputc('\n', stderr);
    }
    if (c == EOF && line.empty()) return std::nullopt;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

void wipe(std::string& secret) {
    for (char& ch : secret) ch = '\0';
    secret.clear();
}

// Stores the FTP password typed on the terminal (twice there); 0 when stored.
int setFtpPasswordFromTerminal() {
    std::optional<std::string> password = readSecretLine("FTP password: ");
    if (!password || password->empty()) {
        std::fprintf(stderr, "korvane: no FTP password given; nothing changed\n");
        return 1;
    }
    if (::isatty(STDIN_FILENO)) {
        std::optional<std::string> again = readSecretLine("FTP password again: ");
        bool same = again && *again == *password;
        if (again) wipe(*again);
        if (!same) {
            wipe(*password);
            std::fprintf(stderr, "korvane: the passwords differ; nothing changed\n");
            return 1;
        }
    }
    korvane::Preferences::setString("ftp_password", *password);  // kept in the keychain
    wipe(*password);
    korvane::Preferences::synchronize();
    std::printf("FTP password stored\n");
    return 0;
}

// Takes the home's library for this process for as long as it runs: two processes on one
// library would write the same settings and records over each other. False when another
// process holds it (or the lock cannot be made); the lock goes with the process.
bool lockLibrary(const std::filesystem::path& home, std::string* why) {
    const std::string path = (home / "Library" / "korvane.lock").string();
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        *why = "cannot make " + path + ": " + std::strerror(errno);
        return false;
    }
    int rc;
    do rc = ::flock(fd, LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        *why = errno == EWOULDBLOCK ? std::string("another korvane is running on ") + home.string()
                                    : "cannot lock " + path + ": " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    return true;  // the descriptor stays open, and with it the lock
}

}  // namespace

int main(int argc, char** argv) {
    HostOptions options;
    std::vector<std::string> args(argv + 1, argv + argc);
    if (auto error = parseHostOptions(args, options)) {
        std::fprintf(stderr, "korvane: %s\n%s", error->c_str(), hostUsage());
        return 2;
    }
    // Before any thread starts.
    applyHostMallocSettings();
    if (options.help) {
        std::fputs(hostUsage(), stdout);
        return 0;
    }

    std::error_code ec;
    std::filesystem::path home = std::filesystem::absolute(options.home, ec);
    for (const char* sub : {"Documents", "Library"}) {
        std::filesystem::create_directories(home / sub, ec);
        if (ec) {
            std::fprintf(stderr, "korvane: cannot create %s: %s\n", (home / sub).c_str(), ec.message().c_str());
            return 1;
        }
    }

    std::string busy;
    if (!lockLibrary(home, &busy)) {
        if (!options.openFile.empty())
            std::fprintf(stderr, "korvane: %s; %s was not opened: open it there, or close that one first\n",
                         busy.c_str(), options.openFile.c_str());
        else
            std::fprintf(stderr, "korvane: %s; not started (close that one first)\n", busy.c_str());
        return 1;
    }

    fnd::RunLoop::markMainThread();
    fnd::DeviceFacts facts;
    facts.idiom = options.device == "tablet" ? fnd::DeviceFacts::Idiom::Pad : fnd::DeviceFacts::Idiom::Phone;
    facts.model = options.device == "tablet" ? "iPad" : "iPhone";
    facts.screenScale = options.scale;
    fnd::setDeviceFacts(facts);
    fnd::setHomeDirectory(home.string());

    korvane::initGlobalPaths();
    // Under the lock and before the first write: what a killed run left half-written goes.
    UnfinishedWritesRemoval unfinishedWrites;
    korvane::Preferences::registerDefaults();

    std::printf("Korvane library: %s\n", korvane::getDocumentsPath().c_str());
    korvane::Preferences::synchronize();

    if (options.ftpPassword) {
        int status = setFtpPasswordFromTerminal();
        if (status != 0 || !options.ftp) return status;
    }

    // For a machine without a screen, --ftp does what the FTP settings screen's switch does: the
    // server runs with the stored port, user and password until SIGINT or SIGTERM.
    if (options.ftp) {
        auto& manager = korvane::FTPServerManager::defaultManager();
        manager.setPort(std::atoi(korvane::Preferences::getString("ftp_port").value_or("2121").c_str()));
        manager.setUsername(korvane::Preferences::getString("ftp_username").value_or(""));
        manager.setPassword(korvane::Preferences::getString("ftp_password").value_or(""));
        if (!manager.startServer()) return 1;
        std::printf("FTP server: ftp://%s:%d/ (user %s)\n", manager.ipaddress().c_str(), manager.port(),
                    manager.username().c_str());
        std::fflush(stdout);
        // The handler only writes to a pipe; the loop sees the pipe and stops itself.
        static int signalPipe[2] = {-1, -1};
        if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return 1;
        fnd::RunLoop& mainLoop = fnd::RunLoop::main();
        mainLoop.addFdSource(signalPipe[0], true, false, [&mainLoop](int, bool, bool, bool) { mainLoop.stop(); });
        auto onSignal = [](int) {
            char c = 1;
            ssize_t n = ::write(signalPipe[1], &c, 1);
            (void)n;
        };
        std::signal(SIGINT, onSignal);
        std::signal(SIGTERM, onSignal);
        mainLoop.run();
        manager.stopServer();
        korvane::Preferences::setBool("ftp_enabled", false);
        korvane::Preferences::synchronize();
        std::printf("FTP server stopped\n");
        return 0;
    }
    const int status = runUserInterface(options);
    // Page loads may still run on their own threads; ending without static destructors keeps
    // them from reading globals already torn down. Settings were saved at terminate.
    std::fflush(nullptr);
    // Not waited for: a large library's walk would hold the end up; the next start goes on with it.
    unfinishedWrites.stop();
    std::_Exit(status);
}
