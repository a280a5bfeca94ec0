#include "AppHost.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "core/ApplicationUtils.h"
#include "core/KorvaneAppDelegate.h"
#include "core/PasswordPromptPresenter.h"
#include "dialogs/PasswordPromptView.h"
#include "fnd/RunLoop.h"
#include "fnd/URLConnection.h"
#include "host/DocumentHandOver.h"
#include "host/HeadlessHost.h"
#include "host/SDLWindowHost.h"
#include "reader/BookViewController.h"
#include "ui/Application.h"
#include "ui/FrameClock.h"

namespace {

// Applies the switch's current state on the main thread. Reading the state there (rather than
// passing the value along) keeps switches flipped on several threads from landing out of order.
void onMainThread(void (*apply)()) {
    if (fnd::RunLoop::isMainThread())
        apply();
    else
        fnd::RunLoop::main().post(apply);
}

// SIGINT and SIGTERM end the window's loop the way closing the window does, so the application
// terminates in order (the reader saves its position). The handler only writes to a pipe that the
// main loop watches.
void stopOnSignals(host::SDLWindowHost& window) {
    static int signalPipe[2] = {-1, -1};
    if (signalPipe[0] < 0 && ::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    fnd::RunLoop::main().addFdSource(signalPipe[0], true, false, [&window](int fd, bool, bool, bool) {
        char buffer[16];
        while (::read(fd, buffer, sizeof buffer) > 0) {
        }
        window.stop();
    });
    struct sigaction action {};
    action.sa_handler = [](int) {
        const char c = 1;
        ssize_t n = ::write(signalPipe[1], &c, 1);
        (void)n;
    };
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

// How long a headless start waits for the page of a book handed over, in seconds.
constexpr double kLaunchPageWait = 30;

// The line --quit-after-first-frame promises, as soon as the frame is drawn.
void announceFirstFrame() {
    std::fputs("korvane: first frame\n", stdout);
    std::fflush(stdout);
}

}  // namespace

void connectApplicationSwitches() {
    korvane::setNetworkActivityIndicatorHandler([](bool) {
        onMainThread([] {
            ui::Application::shared().setNetworkActivityIndicatorVisible(korvane::isNetworkActivityIndicatorVisible());
        });
    });
    korvane::setIdleTimerHandler([](bool) {
        onMainThread([] { ui::Application::shared().setIdleTimerDisabled(korvane::isIdleTimerDisabled()); });
    });
}

int runUserInterface(const HostOptions& options) {
    host::DeviceKind kind = options.device == "tablet" ? host::DeviceKind::Tablet : host::DeviceKind::Phone;
    std::unique_ptr<host::SDLWindowHost> window;
    std::unique_ptr<host::HeadlessHost> headless;
    if (!options.headless) {
        if (auto why = host::SDLWindowHost::unavailableReason()) {
            std::fprintf(stderr, "korvane: no window: %s; running headless\n", why->c_str());
        } else {
            host::WindowHostOptions wo;
            wo.device = kind;
            wo.scale = options.scale;
            window = std::make_unique<host::SDLWindowHost>(wo);
            std::string error;
            if (!window->open(&error)) {
                // With a display, running on without a window would leave the user nothing; a
                // driver named by hand where there is none is only a wish.
                const char* x11 = std::getenv("DISPLAY");
                const char* wayland = std::getenv("WAYLAND_DISPLAY");
                if ((x11 && *x11) || (wayland && *wayland)) {
                    std::fprintf(stderr, "korvane: the window could not open: %s\n", error.c_str());
                    return 1;
                }
                std::fprintf(stderr, "korvane: no window: %s; running headless\n", error.c_str());
                window.reset();
            }
        }
    }
    if (!window) {
        host::HeadlessOptions ho;
        ho.device = kind;
        ho.scale = options.scale;
        ho.manualClock = false;
        headless = std::make_unique<host::HeadlessHost>(ho);
    }
    host::HeadlessHost& device = window ? window->device() : *headless;
    // From before the launch: a signal during start-up (whose frames already show) ends the
    // window's loop as soon as it runs. Installed after the window, so it replaces SDL's own.
    if (window) stopOnSignals(*window);

    // The launch's loads (the web-site list, the analytics page) start on the loop's turn after
    // the first frame in the window: the first of them loads the network engine (libcurl and the
    // libraries under it), which would otherwise be on the first frame's way.
    fnd::URLConnection::holdLoads();
    // What a start-up costs as a whole process (bench/bench_startup.cpp): the line goes out as
    // the first frame after the launch is shown, which may come while the launch's work settles,
    // then the application ends as it would when closed (the held loads never start: the end
    // would only cut them short; likewise headless, whose one frame comes just before its end).
    bool launched = false, firstFrameShown = false;
    std::unique_ptr<korvane::KorvaneAppDelegate> delegate;
    // The launch is on screen with its first screen (a book handed over at the start: its page).
    auto launchShown = [&] { return delegate && delegate->hasShownFirstScreen(); };
    if (window)
        window->setPresentHandler([&] {
            if (!launched || firstFrameShown || !launchShown()) return;
            firstFrameShown = true;
            if (options.quitAfterFirstFrame) {
                announceFirstFrame();
                window->stop();
            } else {
                fnd::RunLoop::main().post(&fnd::URLConnection::releaseHeldLoads);
            }
        });

    connectApplicationSwitches();
    // The password lock asks through the drawn password prompt.
    korvane::setPasswordPromptPresenter(korvane::drawnPasswordPromptPresenter());
    // Handed-over documents and the shelf's taps open in the reading screen.
    korvane::BookViewController::install();
    delegate = std::make_unique<korvane::KorvaneAppDelegate>();
    ui::Application& app = ui::Application::shared();
    app.setDelegate(delegate.get());
    if (!options.openFile.empty()) {
        fnd::Error error;
        // Handing a document over launches the application with it.
        if (!host::handOverDocument(options.openFile, &error, "korvane.host")) {
            std::fprintf(stderr, "korvane: cannot open %s: %s\n", options.openFile.c_str(),
                         error.localizedDescription().c_str());
            app.launch();
        }
    } else {
        app.launch();
    }
    launched = true;
    device.runUntilIdle();
    // Without a window the one frame is the snapshot. A book's page is made on a thread of its
    // own: the loop runs until the first screen is in (for a while at most), so that the
    // snapshot, or the frame --quit-after-first-frame stands for, shows it.
    if (!options.snapshot.empty() || (!window && options.quitAfterFirstFrame && korvane::BookViewController::isOpening())) {
        const double end = device.now() + kLaunchPageWait;
        while (!launchShown() && device.now() < end) device.advance(ui::FrameClock::kFrameInterval);
    }

    int status = 0;
    if (!options.snapshot.empty()) {
        // The screen after start-up: once what the launch set moving (bars sliding in) is at rest.
        device.settle();
        fnd::Error error;
        if (!device.writeSnapshot(options.snapshot, &error)) {
            std::fprintf(stderr, "korvane: cannot write %s: %s\n", options.snapshot.c_str(),
                         error.localizedDescription().c_str());
            status = 1;
        }
    } else if (options.quitAfterFirstFrame) {
        if (window) {
            window->run();  // until the first frame after the launch is shown (it may be already)
        } else {
            device.snapshot();
            announceFirstFrame();
        }
    } else if (window) {
        std::fputs(host::SDLWindowHost::keyHelp(), stdout);
        std::fflush(stdout);
        window->run();
    }
    app.terminate();
    device.runUntilIdle();
    app.setDelegate(nullptr);
    return status;
}
