#pragma once
// An X server of its own (Xvfb) for tests that open a real window.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>

#include "support/TestSupport.h"

extern char** environ;

namespace kvtest {

// Runs Xvfb on a free display for the life of the object, with a screen of that size and depth
// ("width x height x depth"); `display` is empty (and `error` says why) when none could start.
class VirtualDisplay {
public:
    explicit VirtualDisplay(const std::string& screen = "1280x1100x24") {
        auto xvfb = findProgram("Xvfb");
        if (!xvfb) {
            error = "Xvfb is not installed";
            return;
        }
        int fds[2];
        if (::pipe(fds) != 0) {
            error = "no pipe";
            return;
        }
        // The server writes its display number to the pipe once it takes clients.
        std::string fd = std::to_string(fds[1]);
        // Clients reach it by its abstract socket only, which belongs to the test's own network
        // namespace (scripts/offline.sh). The socket file in /tmp/.X11-unix is shared by all of
        // them: a server of another run picks the same number in its namespace and takes the file.
        const char* argv[] = {xvfb->c_str(), "-displayfd", fd.c_str(),  "-screen", "0",        screen.c_str(),
                              "-nolisten",   "tcp",        "-nolisten", "unix",    "-noreset", nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        // Not on the test's own output: a server left behind by a test that died would keep the
        // test runner waiting for the output's end.
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        int rc = posix_spawn(&pid_, xvfb->c_str(), &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (rc != 0) {
            ::close(fds[0]);
            pid_ = 0;
            error = "Xvfb did not start";
            return;
        }
        // A busy machine's server takes its time to start (its keymap is compiled by another
        // program): the wait is the tests' one guard against a hang, not a speed check.
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        char c;
        const int bound = int(std::chrono::milliseconds(kHangBound).count());
        while (::poll(&p, 1, bound) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        if (number.empty()) {
            error = "Xvfb gave no display";
            return;
        }
        display = ":" + number;
    }
    ~VirtualDisplay() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    std::string display;
    std::string error;

private:
    static std::optional<std::string> findProgram(const std::string& name) {
        const char* path = std::getenv("PATH");
        std::stringstream dirs(path ? path : "/usr/bin:/bin");
        for (std::string dir; std::getline(dirs, dir, ':');) {
            std::filesystem::path p = std::filesystem::path(dir) / name;
            if (::access(p.c_str(), X_OK) == 0) return p.string();
        }
        return std::nullopt;
    }
    pid_t pid_ = 0;
};

}  // namespace kvtest
