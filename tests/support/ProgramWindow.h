#pragma once
// The application program started in a real window on a test's own X server, and a connection
// to that server that looks at the window's pixels and sends it the user's clicks, drags and keys.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/TestSupport.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

// The X headers' short macros go, so a file compiled after this one in a unity unit keeps its own
// names (an enumerator Bool or None, a type Status).
namespace kvtest::xlib {
constexpr long kNone = None;
constexpr int kTrue = True;
constexpr int kFalse = False;
}  // namespace kvtest::xlib
#undef Bool
#undef Status
#undef None
#undef True
#undef False
#undef Success
#undef Always

extern char** environ;

namespace kvtest {

struct Rgb {
    int r, g, b;
};

inline bool near(Rgb p, Rgb want, int tolerance = 12) {
    return std::abs(p.r - want.r) <= tolerance && std::abs(p.g - want.g) <= tolerance &&
           std::abs(p.b - want.b) <= tolerance;
}

// The program, started with its own environment; stopped (and waited for) when the object dies.
// Its standard error goes to `errorFile` when one is named.
class Program {
public:
    Program(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv,
            const std::string& errorFile = {}) {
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
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorFile.empty() ? "/dev/null" : errorFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = 0;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Program() { stop(); }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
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
        const auto deadline = std::chrono::steady_clock::now() + kvtest::kHangBound;
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                pid_ = 0;
                ended_ = "killed: still running a minute after SIGTERM";
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        pid_ = 0;
        if (WIFSIGNALED(status)) ended_ = "ended by signal " + std::to_string(WTERMSIG(status));
        else ended_ = "exit status " + std::to_string(WEXITSTATUS(status));
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Waits up to a minute for the program to end by itself: its exit status, or -1 when it
    // was ended by a signal or is still running (it is then left running).
    int waitForExit() {
        const auto deadline = std::chrono::steady_clock::now() + kvtest::kHangBound;
        int status = 0;
        while (pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (pid_ <= 0) return -1;
        pid_ = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // How the last stop found the program ending, for failure messages.
    const std::string& howItEnded() const { return ended_; }

    // Holds the program where it is (SIGSTOP), as a device too busy to run it would; true once
    // it stands still. resume() lets it go on. Its clock runs on meanwhile: timers due by then
    // fire when it goes on.
    bool hold() {
        if (pid_ <= 0 || ::kill(pid_, SIGSTOP) != 0) return false;
        const auto deadline = std::chrono::steady_clock::now() + kvtest::kHangBound;
        while (state() != 'T') {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    void resume() {
        if (pid_ > 0) ::kill(pid_, SIGCONT);
    }
    // Whether the held program's main thread was waiting for its next event or timer (its run
    // loop's ppoll): going on, it reads the events that came meanwhile before it fires a timer.
    bool heldWhileWaiting() const {
        std::ifstream in("/proc/" + std::to_string(pid_) + "/syscall");
        long number = -1;
        return in >> number && number == SYS_ppoll;
    }

private:
    // The process's state letter (R, S, T, ...), '?' when it cannot be read.
    char state() const {
        std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto close = stat.rfind(')');
        return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : '?';
    }

    pid_t pid_ = 0;
    std::string ended_;
};

// The window's pixels at one moment.
struct WindowPicture {
    int width = 0, height = 0;
    std::vector<Rgb> pixels;
    Rgb at(int x, int y) const {
        if (x < 0 || y < 0 || x >= width || y >= height) return {-100, -100, -100};
        return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)];
    }
    // Where the colour shows, if anywhere; every step-th pixel of every step-th row is looked at.
    std::optional<std::pair<int, int>> find(Rgb colour, int step = 4, int tolerance = 12) const {
        for (int y = 0; y < height; y += step)
            for (int x = 0; x < width; x += step)
                if (near(at(x, y), colour, tolerance)) return std::make_pair(x, y);
        return std::nullopt;
    }
};

// A connection to the X server, with what a test needs of the program's window.
class XClient {
public:
    explicit XClient(const std::string& display) : d_(XOpenDisplay(display.c_str())) {
        // A window that goes away between listing and asking (a program's, as it ends) answers
        // BadWindow; Xlib's own handler would end the test and leave the program running.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    ~XClient() {
        if (d_) XCloseDisplay(d_);
    }
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;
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
    // The window's size in pixels (0 by 0 when it is gone).
    std::pair<int, int> size(Window w) {
        XWindowAttributes a{};
        if (!XGetWindowAttributes(d_, w, &a)) return {0, 0};
        return {a.width, a.height};
    }
    // The window's pixel at (x, y) of its own pixels.
    Rgb pixel(Window w, int x, int y) {
        XImage* image = XGetImage(d_, w, x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image) return {-100, -100, -100};
        const unsigned long p = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        return {int((p >> 16) & 0xff), int((p >> 8) & 0xff), int(p & 0xff)};
    }
    // All of the window's pixels (none when it is gone or changing size).
    WindowPicture picture(Window w) {
        WindowPicture picture;
        auto [width, height] = size(w);
        if (width <= 0 || height <= 0) return picture;
        XImage* image = XGetImage(d_, w, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
        if (!image) return picture;
        picture.width = width;
        picture.height = height;
        picture.pixels.reserve(std::size_t(width) * std::size_t(height));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const unsigned long p = XGetPixel(image, x, y);
                picture.pixels.push_back({int((p >> 16) & 0xff), int((p >> 8) & 0xff), int(p & 0xff)});
            }
        XDestroyImage(image);
        return picture;
    }

    // A left click at (x, y) of the window: the pointer goes there, the button goes down and up.
    void click(Window w, int x, int y) {
        button(w, true, x, y, 0);
        button(w, false, x, y, 0);
    }
    // The left button goes down at `from`, the pointer moves to `to` in `steps` even steps with
    // the button held, and the button comes up there. With Ctrl the control key is held
    // throughout.
    void drag(Window w, int fromX, int fromY, int toX, int toY, int steps, bool ctrl) {
        const unsigned mods = ctrl ? ControlMask : 0;
        if (ctrl) key(w, XK_Control_L, true);
        button(w, true, fromX, fromY, mods);
        for (int i = 1; i <= steps; ++i) {
            const int x = fromX + (toX - fromX) * i / steps, y = fromY + (toY - fromY) * i / steps;
            pointerEvent(w, MotionNotify, x, y, mods | Button1Mask);
            // At a hand's pace: moves that all arrive at once can end before the program has
            // taken the pinch up.
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        button(w, false, toX, toY, mods);
        if (ctrl) key(w, XK_Control_L, false);
    }
    // Round trips to the server after the events sent: it has passed them on to the program's
    // connection by the end of the second (it writes out what it queued for its clients before it
    // takes new requests), also while the program is held; and it has drawn what the program sent
    // before.
    void sync() {
        XSync(d_, xlib::kFalse);
        XSync(d_, xlib::kFalse);
    }

    // Whether keys can be typed (the test extension's library is installed).
    bool canType() const { return fakeKey() != nullptr; }
    // A key pressed and let go, with Ctrl held when asked.
    void type(Window w, KeySym sym, bool ctrl) {
        if (ctrl) key(w, XK_Control_L, true);
        key(w, sym, true);
        key(w, sym, false);
        if (ctrl) key(w, XK_Control_L, false);
    }

private:
    void button(Window w, bool down, int x, int y, unsigned mods) {
        if (down) {
            XWarpPointer(d_, xlib::kNone, w, 0, 0, 0, 0, x, y);
            XSync(d_, xlib::kFalse);
        }
        pointerEvent(w, down ? ButtonPress : ButtonRelease, x, y, down ? mods : mods | Button1Mask);
    }
    void pointerEvent(Window w, int type, int x, int y, unsigned state) {
        int rootX = 0, rootY = 0;
        Window child = 0;
        XTranslateCoordinates(d_, w, DefaultRootWindow(d_), x, y, &rootX, &rootY, &child);
        XEvent e{};
        long mask = 0;
        if (type == MotionNotify) {
            e.xmotion.type = MotionNotify;
            e.xmotion.display = d_;
            e.xmotion.window = w;
            e.xmotion.root = DefaultRootWindow(d_);
            e.xmotion.subwindow = xlib::kNone;
            e.xmotion.time = CurrentTime;
            e.xmotion.x = x;
            e.xmotion.y = y;
            e.xmotion.x_root = rootX;
            e.xmotion.y_root = rootY;
            e.xmotion.state = state;
            e.xmotion.is_hint = NotifyNormal;
            e.xmotion.same_screen = xlib::kTrue;
            mask = PointerMotionMask | Button1MotionMask;
        } else {
            e.xbutton.type = type;
            e.xbutton.display = d_;
            e.xbutton.window = w;
            e.xbutton.root = DefaultRootWindow(d_);
            e.xbutton.subwindow = xlib::kNone;
            e.xbutton.time = CurrentTime;
            e.xbutton.x = x;
            e.xbutton.y = y;
            e.xbutton.x_root = rootX;
            e.xbutton.y_root = rootY;
            e.xbutton.state = state;
            e.xbutton.button = Button1;
            e.xbutton.same_screen = xlib::kTrue;
            mask = type == ButtonPress ? ButtonPressMask : ButtonReleaseMask;
        }
        XSendEvent(d_, w, xlib::kTrue, mask, &e);
        XSync(d_, xlib::kFalse);
    }
    using FakeKey = int (*)(Display*, unsigned, int, unsigned long);
    // The server's test extension, loaded when first asked for (its headers are not needed).
    static FakeKey fakeKey() {
        static FakeKey fake = [] {
            void* lib = ::dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
            return lib ? reinterpret_cast<FakeKey>(::dlsym(lib, "XTestFakeKeyEvent")) : nullptr;
        }();
        return fake;
    }
    // Keys go in as a keyboard's would (to the window under the pointer, there being no window
    // manager): a key event sent to the window does not hold the modifier for the program.
    void key(Window w, KeySym sym, bool down) {
        if (!fakeKey()) return;
        XWarpPointer(d_, xlib::kNone, w, 0, 0, 0, 0, 2, 2);
        const KeyCode code = XKeysymToKeycode(d_, sym);
        fakeKey()(d_, code, down, 0);
        XSync(d_, xlib::kFalse);
        // The server queues the key as input and may deliver a click sent next before it: wait
        // until it has taken the key in.
        const auto deadline = std::chrono::steady_clock::now() + kvtest::kHangBound;
        for (;;) {
            char keys[32] = {};
            XQueryKeymap(d_, keys);
            if (bool(keys[code / 8] & (1 << (code % 8))) == down || std::chrono::steady_clock::now() > deadline) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    Display* d_;
};

// Polls until the condition holds, for at most a minute (the program runs on the real clock).
inline bool waitUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + kvtest::kHangBound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// The program's window once it is mapped; none when the program ends first or a minute passes.
inline std::optional<Window> waitForWindow(XClient& client, Program& program, const std::string& title = "Korvane") {
    std::optional<Window> window;
    waitUntil([&] { return (window = client.findWindow(title)).has_value() || !program.running(); });
    return window;
}

}  // namespace kvtest
