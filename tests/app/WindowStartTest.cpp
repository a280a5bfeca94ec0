// The program's window at start-up, on an X server of its own (Xvfb): with a display present the
// window opens every time, or the program says why on one line and ends with a failure; it never
// runs on without a window. A relay between the program and the X server refuses the first
// connections it is asked to, as a server under load may. Launches under load: a few in every
// run; KV_WINDOW_LAUNCHES=30 asks for more. Skipped where Xvfb is not installed; not built in the
// sanitizer tree (tests/CMakeLists.txt).
#include <gtest/gtest.h>

#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/TestSupport.h"
#include "support/VirtualDisplay.h"
// Last: it brings the X headers.
#include "support/ProgramWindow.h"

namespace {

// An X display of its own number that passes connections on to a real server's socket, after
// refusing the first `refuse` of them (closed as soon as they are taken).
class RefusingRelay {
public:
    RefusingRelay(const std::string& serverDisplay, int refuse) : refuse_(refuse) {
        upstream_ = "/tmp/.X11-unix/X" + serverDisplay.substr(1);
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // An abstract socket: X clients try it first, and nothing is left on disk.
        for (int number = 700; number < 800 && display.empty(); ++number) {
            const std::string name = "/tmp/.X11-unix/X" + std::to_string(number);
            sockaddr_un address = abstractAddress(name);
            if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), addressLength(name)) == 0)
                display = ":" + std::to_string(number);
        }
        if (display.empty() || ::listen(listener_, 16) != 0 || ::pipe2(wake_, O_CLOEXEC) != 0) {
            display.clear();
            return;
        }
        thread_ = std::thread([this] { serve(); });
    }
    ~RefusingRelay() {
        stopping_ = true;
        if (wake_[1] >= 0) {
            char c = 1;
            ssize_t n = ::write(wake_[1], &c, 1);
            (void)n;
        }
        if (thread_.joinable()) thread_.join();
        for (auto& t : relays_) t.join();
        for (int fd : {listener_, wake_[0], wake_[1]})
            if (fd >= 0) ::close(fd);
    }
    RefusingRelay(const RefusingRelay&) = delete;
    RefusingRelay& operator=(const RefusingRelay&) = delete;

    std::string display;  // empty when the relay could not start
    int connections() const { return taken_; }

private:
    static sockaddr_un abstractAddress(const std::string& name) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path + 1, name.data(), name.size());
        return address;
    }
    static socklen_t addressLength(const std::string& name) {
        return socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    }
    void serve() {
        for (;;) {
            pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 || stopping_ || (fds[1].revents & POLLIN)) return;
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            if (++taken_ <= refuse_) {
                ::close(client);
                continue;
            }
            // The server's abstract socket, as its clients reach it (kvtest::VirtualDisplay).
            const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address = abstractAddress(upstream_);
            if (::connect(server, reinterpret_cast<sockaddr*>(&address), addressLength(upstream_)) != 0) {
                ::close(server);
                ::close(client);
                continue;
            }
            relays_.emplace_back([this, client, server] { relay(client, server); });
        }
    }
    // Copies both ways until either side closes or the relay stops.
    void relay(int a, int b) {
        char buffer[65536];
        for (bool open = true; open && !stopping_;) {
            pollfd fds[3] = {{a, POLLIN, 0}, {b, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            if (::poll(fds, 3, -1) < 0 || (fds[2].revents & POLLIN)) break;
            for (int i = 0; i < 2 && open; ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
                if (n <= 0) {
                    open = false;
                    break;
                }
                for (ssize_t done = 0; done < n && open;) {
                    const ssize_t w = ::write(fds[1 - i].fd, buffer + done, std::size_t(n - done));
                    if (w <= 0) open = false;
                    else done += w;
                }
            }
        }
        ::close(a);
        ::close(b);
    }

    int refuse_;
    std::string upstream_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    std::atomic<bool> stopping_{false};
    std::atomic<int> taken_{0};
    std::thread thread_;
    std::vector<std::thread> relays_;
};

// Every core this test may run on kept busy for the object's life.
class Load {
public:
    Load() {
        cpu_set_t cpus;
        CPU_ZERO(&cpus);
        const int count = ::sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 2;
        for (int i = 0; i < std::max(2, count); ++i)
            threads_.emplace_back([this] {
                while (!stop_.load(std::memory_order_relaxed)) {
                }
            });
    }
    ~Load() {
        stop_ = true;
        for (auto& t : threads_) t.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

class WindowStartTest : public ::testing::Test {
protected:
    void SetUp() override {
        x_ = std::make_unique<kvtest::VirtualDisplay>();
        if (x_->display.empty()) GTEST_SKIP() << x_->error;
        // The program finds its display as a user's would: no driver named by hand, no Wayland.
        ::unsetenv("SDL_VIDEODRIVER");
        ::unsetenv("WAYLAND_DISPLAY");
    }
    std::unique_ptr<kvtest::Program> launch(const std::string& display, const std::string& errorFile = {}) {
        return std::make_unique<kvtest::Program>(
            std::vector<std::string>{(kvtest::binaryDir() / "bin" / "korvane").string(), "--home",
                                     (home_ / "home").string()},
            std::vector<std::string>{"DISPLAY=" + display}, errorFile);
    }
    // Waits for the program's window on the display; false when the program ended first or ran
    // on without one.
    bool windowShows(kvtest::XClient& client, kvtest::Program& program) {
        return kvtest::waitForWindow(client, program).has_value();
    }

    std::unique_ptr<kvtest::VirtualDisplay> x_;
    kvtest::TempDir home_;
};

TEST_F(WindowStartTest, AConnectionRefusedAtStartIsTriedAgainAndTheWindowOpens) {
    RefusingRelay relay(x_->display, 1);
    ASSERT_FALSE(relay.display.empty());
    kvtest::XClient client(x_->display);
    ASSERT_TRUE(client.connected());
    const std::string errors = (home_ / "stderr.txt").string();
    auto program = launch(relay.display, errors);
    ASSERT_TRUE(program->started());
    EXPECT_TRUE(windowShows(client, *program))
        << "no window after a refused connection; the program said: " << kvtest::readFile(errors);
    EXPECT_EQ(program->stop(), 0) << program->howItEnded() << "; the program said: " << kvtest::readFile(errors);
}

TEST_F(WindowStartTest, WithoutAWindowTheProgramSaysWhyOnOneLineAndFails) {
    RefusingRelay relay(x_->display, 1000);
    ASSERT_FALSE(relay.display.empty());
    const std::string errors = (home_ / "stderr.txt").string();
    auto program = launch(relay.display, errors);
    ASSERT_TRUE(program->started());
    const int status = program->waitForExit();
    EXPECT_NE(status, 0) << "the program ran on without a window, or ended as if it had worked";
    EXPECT_GT(status, 0);
    const std::string said = kvtest::readFile(errors);
    const auto line = said.find("korvane: the window could not open: ");
    ASSERT_NE(line, std::string::npos) << said;
    EXPECT_EQ(said.find('\n', line), said.size() - 1) << "one line, the last: " << said;
}

// The start-up measurement's way out (bench/bench_startup.cpp): the program ends once its first
// frame after the launch is shown in the window, saying so on standard output. That frame may
// come while the launch's work settles, before the window's loop runs: it still counts, once.
TEST_F(WindowStartTest, QuitAfterFirstFrameEndsOnceTheWindowShowsTheLaunch) {
    const std::string exe = (kvtest::binaryDir() / "bin" / "korvane").string();
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE("launch " + std::to_string(i + 1));
        std::string out;
        // Bounded, so a first frame that never comes fails the test rather than hanging it.
        const int status = kvtest::runCommand("DISPLAY=" + x_->display + " timeout 120 '" + exe + "' --home '" +
                                                  (home_ / "home").string() + "' --quit-after-first-frame",
                                              &out);
        EXPECT_EQ(status, 0) << out;
        const auto line = out.find("korvane: first frame\n");
        ASSERT_NE(line, std::string::npos) << out;
        EXPECT_EQ(out.find("korvane: first frame", line + 1), std::string::npos) << "said more than once: " << out;
    }
}

// Under a machine kept busy the window opens at every launch.
TEST_F(WindowStartTest, UnderLoadEveryLaunchShowsTheWindow) {
    const char* asked = std::getenv("KV_WINDOW_LAUNCHES");
    const int launches = asked ? std::max(1, std::atoi(asked)) : 3;
    kvtest::XClient client(x_->display);
    ASSERT_TRUE(client.connected());
    Load load;
    for (int i = 0; i < launches; ++i) {
        SCOPED_TRACE("launch " + std::to_string(i + 1) + " of " + std::to_string(launches));
        auto program = launch(x_->display);
        ASSERT_TRUE(program->started());
        ASSERT_TRUE(windowShows(client, *program)) << "no window";
        ASSERT_EQ(program->stop(), 0) << program->howItEnded();
    }
}

}  // namespace
