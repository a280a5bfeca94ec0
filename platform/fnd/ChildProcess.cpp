/*
 * Starts child programs and reports how they ended. spawnProcess builds an argv, points the
 * child's standard input at /dev/null and starts it with posix_spawnp. It then waits for the child
 * in one of two ways: it watches a pidfd on the caller's run loop, or, when no pidfd can be
 * opened, a detached thread waits and posts the result back to that same loop. programExists
 * searches PATH without starting anything.
 */
#include "fnd/ChildProcess.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <memory>
#include <thread>

#include "fnd/RunLoop.h"

extern char** environ;

namespace fnd {

namespace {

// Turns a waitpid status into a single code: the exit code, or 128 plus the signal number
// (SIGKILL, 9, gives 137), or -1 for any other state.
int decode(int raw) {
    if (WIFEXITED(raw)) return WEXITSTATUS(raw);
    if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
    return -1;
}

}  // namespace

bool spawnProcess(const std::string& program, const std::vector<std::string>& arguments,
                  std::function<void(int)> onExit, Error* error) {
    if (program.empty()) {
        if (error) *error = Error::posix(ENOENT, program);
        return false;
    }
    // These pointers point into program and arguments, so those strings must live until
    // posix_spawnp returns; argv[0] is the program name and a nullptr ends the list.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    // posix_spawnp returns its error number instead of setting errno, so rc becomes the Error's
    // code.
    int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        if (error) *error = Error::posix(rc, program);
        return false;
    }

    // Hear of the exit through a pidfd on this thread's loop; without one (old kernels) a thread
    // waits for it and posts back.
    RunLoop& loop = RunLoop::current();
    // Negative when the kernel has no pidfd_open; the thread fallback below handles that case.
    int pidfd = int(syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
        // Shared so the callback can remove its own source; it is filled in only after addFdSource
        // returns.
        auto id = std::make_shared<RunLoop::SourceId>(0);
        *id = loop.addFdSource(pidfd, true, false, [pid, pidfd, id, onExit, &loop](int, bool, bool, bool) {
            int raw = 0;
            pid_t got = waitpid(pid, &raw, WNOHANG);
            // Without WNOHANG this call could block the loop; a result of 0 means the child is
            // still running, so the watch stays in place.
            if (got == 0) return;  // not yet
            loop.removeFdSource(*id);
            close(pidfd);
            if (onExit) onExit(got == pid ? decode(raw) : -1);
        });
        return true;
    }
    std::thread([pid, onExit, &loop] {
        int raw = 0;
        pid_t got;
        // Retries when a signal interrupts the wait, so only a real failure gives -1.
        do got = waitpid(pid, &raw, 0);
        while (got < 0 && errno == EINTR);
        int status = got == pid ? decode(raw) : -1;
        if (onExit) loop.post([onExit, status] { onExit(status); });
    }).detach();
    return true;
}

bool programExists(const std::string& program) {
    if (program.empty()) return false;
    if (program.find('/') != std::string::npos) return access(program.c_str(), X_OK) == 0;
    const char* path = std::getenv("PATH");
    std::string_view dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        const size_t colon = dirs.find(':');
        std::string_view dir = dirs.substr(0, colon);
        // An empty PATH entry means the current directory: "/bin::/usr/bin" also checks "./prog".
        std::filesystem::path candidate = dir.empty() ? std::filesystem::path(".") : std::filesystem::path(dir);
        candidate /= program;
        if (access(candidate.c_str(), X_OK) == 0) return true;
        if (colon == std::string_view::npos) return false;
        dirs.remove_prefix(colon + 1);
    }
}

}  // namespace fnd
