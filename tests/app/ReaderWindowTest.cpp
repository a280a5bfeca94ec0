// The reading screen in a real window on an X server of its own (Xvfb): `korvane --open` shows
// the book's first page; a click on the right turns it; Ctrl+R turns the device; SIGTERM ends the
// program in order with the position saved. Input goes through the X server as a user's would. Skipped
// where Xvfb is not installed, and in sanitizer builds.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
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
#include <X11/keysym.h>

extern char** environ;

namespace {

struct Rgb {
    int r, g, b;
};

bool near(Rgb p, Rgb want) {
    return std::abs(p.r - want.r) <= 16 && std::abs(p.g - want.g) <= 16 && std::abs(p.b - want.b) <= 16;
}

// Polls until the condition holds, for at most a minute (the program runs on the real clock).
bool waitUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// The program with its own environment, ended (SIGTERM, then SIGKILL) when the object dies.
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
        if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) pid_ = 0;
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
    // The exit status after SIGTERM; -1 when it had to be killed.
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

// The X server connection: the program's window, its pixels, and mouse and key input to it.
class XClient {
public:
    explicit XClient(const std::string& display) : d_(XOpenDisplay(display.c_str())) {
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    ~XClient() {
        if (d_) XCloseDisplay(d_);
    }
    bool connected() const { return d_ != nullptr; }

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
    Rgb pixel(Window w, int x, int y) {
        XImage* image = XGetImage(d_, w, x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image) return {-100, -100, -100};
        const unsigned long p = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        return {int((p >> 16) & 0xff), int((p >> 8) & 0xff), int(p & 0xff)};
    }
    void focus(Window w) {
        XSetInputFocus(d_, w, RevertToParent, CurrentTime);
        XSync(d_, False);
    }
    void button(Window w, int x, int y, bool down, unsigned state) {
        XWarpPointer(d_, 0, w, 0, 0, 0, 0, x, y);
        XEvent e = event(w, x, y, down ? ButtonPress : ButtonRelease, state | (down ? 0 : Button1Mask));
        e.xbutton.button = Button1;
        XSendEvent(d_, w, True, down ? ButtonPressMask : ButtonReleaseMask, &e);
        XSync(d_, False);
    }
    void key(Window w, KeySym symbol, bool down, unsigned state) {
        XEvent e{};
        e.xkey.type = down ? KeyPress : KeyRelease;
        e.xkey.display = d_;
        e.xkey.window = w;
        e.xkey.root = DefaultRootWindow(d_);
        e.xkey.time = CurrentTime;
        e.xkey.state = state;
        e.xkey.keycode = XKeysymToKeycode(d_, symbol);
        e.xkey.same_screen = True;
        XSendEvent(d_, w, True, down ? KeyPressMask : KeyReleaseMask, &e);
        XSync(d_, False);
    }
    void click(Window w, int x, int y) {
        button(w, x, y, true, 0);
        button(w, x, y, false, 0);
    }

private:
    XEvent event(Window w, int x, int y, int type, unsigned state) {
        int rootX = 0, rootY = 0;
        Window child = 0;
        XTranslateCoordinates(d_, w, DefaultRootWindow(d_), x, y, &rootX, &rootY, &child);
        XEvent e{};
        e.xbutton.type = type;
        e.xbutton.display = d_;
        e.xbutton.window = w;
        e.xbutton.root = DefaultRootWindow(d_);
        e.xbutton.time = CurrentTime;
        e.xbutton.x = x;
        e.xbutton.y = y;
        e.xbutton.x_root = rootX;
        e.xbutton.y_root = rootY;
        e.xbutton.state = state;
        e.xbutton.same_screen = True;
        return e;
    }
    Display* d_;
};

// A PDF of 2:3 pages, each filled with its colour and with a black square in its middle.
std::string colourPdf(const std::vector<Rgb>& colours) {
    std::string pdf = "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n";
    std::string kids;
    for (size_t i = 0; i < colours.size(); ++i) kids += std::to_string(3 + 2 * i) + " 0 R ";
    pdf += "2 0 obj<</Type/Pages/Count " + std::to_string(colours.size()) + "/Kids[" + kids + "]>>endobj\n";
    for (size_t i = 0; i < colours.size(); ++i) {
        char content[160];
        std::snprintf(content, sizeof content, "%.3f %.3f %.3f rg 0 0 200 300 re f 0 0 0 rg 90 135 20 30 re f",
                      colours[i].r / 255.0, colours[i].g / 255.0, colours[i].b / 255.0);
        pdf += std::to_string(3 + 2 * i) + " 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 300]/Contents " +
               std::to_string(4 + 2 * i) + " 0 R>>endobj\n";
        pdf += std::to_string(4 + 2 * i) + " 0 obj<</Length " + std::to_string(std::strlen(content)) + ">>stream\n" +
               content + "\nendstream endobj\n";
    }
    return pdf + "trailer<</Root 1 0 R>>\n%%EOF\n";
}

}  // namespace

TEST(ReaderWindow, UnderXvfbABookOpensTurnsRotatesAndKeepsItsPage) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the X11 client libraries are not leak-clean";
#endif
    kvtest::VirtualDisplay x;
    if (x.display.empty()) GTEST_SKIP() << x.error;
    XClient client(x.display);
    ASSERT_TRUE(client.connected());
    const std::vector<Rgb> colours{{200, 40, 40}, {40, 160, 60}, {50, 70, 200}};
    kvtest::TempDir dir;
    kvtest::writeFile(dir / "book.pdf", colourPdf(colours));
    Program korvane({(kvtest::binaryDir() / "bin" / "korvane").string(), "--home", (dir / "home").string(), "--device",
                     "phone", "--scale", "1", "--open", (dir / "book.pdf").string()},
                    // No input method between the keys and the program, so a key is read in turn.
                    {"DISPLAY=" + x.display, "SDL_VIDEODRIVER=x11", "XMODIFIERS=@im=none", "SDL_IM_MODULE=none"});
    ASSERT_TRUE(korvane.started());
    std::optional<Window> window;
    ASSERT_TRUE(waitUntil([&] { return (window = client.findWindow("Korvane")).has_value() || !korvane.running(); }));
    ASSERT_TRUE(window) << "the program ended without a window";
    const Window w = *window;
    // Keys go to the focused window; the program reads the keyboard's state when it gets the
    // focus, so it gets it long before the first key.
    client.focus(w);
    auto at = [&](int px, int py) { return client.pixel(w, px, py); };
    // A 2:3 page fills the 320 x 480 phone screen, its black square in the middle.
    ASSERT_TRUE(waitUntil([&] { return near(at(160, 100), colours[0]); })) << "the book's first page never showed";
    EXPECT_TRUE(waitUntil([&] { return near(at(160, 240), {0, 0, 0}); }));

    client.click(w, 300, 380);
    EXPECT_TRUE(waitUntil([&] { return near(at(160, 100), colours[1]); })) << "a click on the right did not turn";

    // Ctrl+R turns the device: the page, fitted to the landscape screen, leaves the top middle
    // of the portrait window to the background.
    client.key(w, XK_Control_L, true, 0);
    client.key(w, XK_r, true, ControlMask);
    client.key(w, XK_r, false, ControlMask);
    client.key(w, XK_Control_L, false, ControlMask);
    EXPECT_TRUE(waitUntil([&] { return !near(at(160, 8), colours[1]) && !near(at(160, 8), {0, 0, 0}); }))
        << "Ctrl+R did not turn the screen";

    EXPECT_TRUE(korvane.running());
    EXPECT_EQ(korvane.stop(), 0) << "the program did not end cleanly when asked";
    bool saved = false;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir / "home"))
        if (entry.path().filename() == "property.plist" &&
            kvtest::readFile(entry.path()).find("lastPage") != std::string::npos)
            saved = true;
    EXPECT_TRUE(saved) << "the reading position was not saved";
}
