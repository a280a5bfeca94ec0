// The application program in a real window on an X server of its own (Xvfb): `korvane` starts on
// the cover shelf with the starter book, and a click on that book's cover opens it in the reader.
// The clicks go through the X server to the program's window as a user's would. Skipped where
// Xvfb is not installed, and in sanitizer builds.
#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/TestSupport.h"
#include "support/VirtualDisplay.h"

// Last: the X headers define short names (None, Bool) that would clash with the others.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace {

struct Rgb {
    int r, g, b;
};

bool near(Rgb p, Rgb want) {
    return std::abs(p.r - want.r) <= 12 && std::abs(p.g - want.g) <= 12 && std::abs(p.b - want.b) <= 12;
}

// The program, started with its own environment; stopped (and waited for) when the object dies.
class Program {
public:
    Program(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv) {
        std::vector<std::string> env = extraEnv;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            bool replaced = false;
            for (const auto& extra : extraEnv)
                if (entry.compare(0, extra.find('=') + 1, extra, 0, extra.find('=') + 1) == 0) replaced = true;
            if (!replaced) env.push_back(entry);
        }
        std::vector<char*> argv, envp;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        // Not on the test's own output: a program left behind by a test that died would keep the
        // test runner waiting for the output's end.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = 0;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Program() { stop(); }
    bool started() const { return pid_ > 0; }
    bool running() {
        if (pid_ <= 0) return false;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = 0;
            return false;
        }
        return true;
    }
    // Asks the program to end as the desktop would (SIGTERM); kills it when it does not.
    // Returns the exit status, -1 when it had to be killed.
    int stop() {
        if (pid_ <= 0) return -1;
        ::kill(pid_, SIGTERM);
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                pid_ = 0;
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        pid_ = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = 0;
};

// A connection to the X server, with what the test needs of the program's window.
class XClient {
public:
    explicit XClient(const std::string& display) : d_(XOpenDisplay(display.c_str())) {
        // A window that goes away between listing and asking (the first program's, as it ends)
        // answers BadWindow; Xlib's own handler would end the test and leave the program running.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    ~XClient() {
        if (d_) XCloseDisplay(d_);
    }
    bool connected() const { return d_ != nullptr; }

    // The mapped top-level window titled so, if there is one yet.
    std::optional<Window> findWindow(const std::string& title) {
        Window root = DefaultRootWindow(d_), parent = 0, *children = nullptr;
        unsigned n = 0;
        std::optional<Window> found;
        if (!XQueryTree(d_, root, &root, &parent, &children, &n)) return found;
        for (unsigned i = 0; i < n && !found; ++i) {
            XWindowAttributes a{};
            if (!XGetWindowAttributes(d_, children[i], &a) || a.map_state != IsViewable) continue;
            char* name = nullptr;
            if (XFetchName(d_, children[i], &name) && name) {
                if (title == name) found = children[i];
                XFree(name);
            }
        }
        if (children) XFree(children);
        return found;
    }
    // The window's pixel at (x, y) of its own pixels.
    Rgb pixel(Window w, int x, int y) {
        XImage* image = XGetImage(d_, w, x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image) return {-100, -100, -100};
        const unsigned long p = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        return {int((p >> 16) & 0xff), int((p >> 8) & 0xff), int(p & 0xff)};
    }
    // A left click at (x, y) of the window: the pointer goes there, the button goes down and up.
    void click(Window w, int x, int y) {
        XWarpPointer(d_, None, w, 0, 0, 0, 0, x, y);
        XSync(d_, False);
        for (bool down : {true, false}) {
            int rootX = 0, rootY = 0;
            Window child = 0;
            XTranslateCoordinates(d_, w, DefaultRootWindow(d_), x, y, &rootX, &rootY, &child);
            XEvent e{};
            e.xbutton.type = down ? ButtonPress : ButtonRelease;
            e.xbutton.display = d_;
            e.xbutton.window = w;
            e.xbutton.root = DefaultRootWindow(d_);
            e.xbutton.subwindow = None;
            e.xbutton.time = CurrentTime;
            e.xbutton.x = x;
            e.xbutton.y = y;
            e.xbutton.x_root = rootX;
            e.xbutton.y_root = rootY;
            e.xbutton.state = down ? 0 : Button1Mask;
            e.xbutton.button = Button1;
            e.xbutton.same_screen = True;
            XSendEvent(d_, w, True, down ? ButtonPressMask : ButtonReleaseMask, &e);
            XSync(d_, False);
        }
    }

private:
    Display* d_;
};

// Polls until the condition holds, for at most a minute (the program runs on the real clock).
bool waitUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

}  // namespace

TEST(ShelfWindow, UnderXvfbTheProgramShowsTheShelfAndABookOpensWithAClick) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the X11 client libraries are not leak-clean";
#endif
    kvtest::VirtualDisplay x;
    if (x.display.empty()) GTEST_SKIP() << x.error;
    XClient client(x.display);
    ASSERT_TRUE(client.connected());

    // Points of the screen: the navigation bar's wood, the shelf page beside the first cover,
    // and the starter book's cover on the first slot.
    struct Case {
        const char* device;
        double scale;
        int barX, barY, pageX, pageY, coverX, coverY;
    };
    const Rgb wood{92, 64, 38}, shelfPage{232, 211, 176};
    for (const Case& c : {Case{"phone", 2, 60, 24, 250, 240, 60, 125}, Case{"tablet", 1, 60, 24, 600, 400, 96, 200}}) {
        SCOPED_TRACE(c.device);
        kvtest::TempDir dir;
        Program korvane({(kvtest::binaryDir() / "bin" / "korvane").string(), "--home", (dir / "home").string(),
                         "--device", c.device, "--scale", c.scale == 2 ? "2" : "1"},
                        {"DISPLAY=" + x.display, "SDL_VIDEODRIVER=x11"});
        ASSERT_TRUE(korvane.started());
        std::optional<Window> window;
        ASSERT_TRUE(waitUntil([&] { return (window = client.findWindow("Korvane")).has_value() || !korvane.running(); }));
        ASSERT_TRUE(window) << "the program ended without a window";
        auto at = [&](int px, int py) { return client.pixel(*window, int(px * c.scale), int(py * c.scale)); };

        // The shelf with the starter book's cover on it.
        ASSERT_TRUE(waitUntil([&] {
            return near(at(c.barX, c.barY), wood) && near(at(c.pageX, c.pageY), shelfPage) &&
                   !near(at(c.coverX, c.coverY), shelfPage);
        })) << "the shelf never showed in the window";
        EXPECT_TRUE(std::filesystem::exists(dir / "home/Documents/Getting Started.pdf"));

        // A click on the cover: the reader takes the screen with the book's first page.
        client.click(*window, int(c.coverX * c.scale), int(c.coverY * c.scale));
        EXPECT_TRUE(waitUntil([&] { return !near(at(c.barX, c.barY), wood) && !near(at(c.pageX, c.pageY), shelfPage); }))
            << "the click did not open the book";
        EXPECT_TRUE(korvane.running());
        EXPECT_EQ(korvane.stop(), 0) << "the program did not end cleanly when asked";
    }
}
