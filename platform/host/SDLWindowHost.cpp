#include "host/SDLWindowHost.h"

#include <SDL.h>
#include <cairo.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>
#include <numbers>
#include <string_view>
#include <vector>

#include "fnd/Clock.h"
#include "fnd/Log.h"
#include "fnd/RunLoop.h"
#include "gfx/Context.h"
#include "host/DocumentHandOver.h"
#include "host/FrameRenderer.h"
#include "host/detail/DisplayConnection.h"
#include "ui/Application.h"
#include "ui/Compositor.h"
#include "ui/DesktopHandOff.h"
#include "ui/FrameClock.h"
#include "fnd/Strings.h"
#include "ui/KeyInput.h"
#include "ui/Pasteboard.h"
#include "ui/Responder.h"
#include "ui/Screen.h"
#include "ui/View.h"

namespace host {

namespace {

constexpr double kFrameInterval = ui::FrameClock::kFrameInterval;
// Around the views' end-of-turn pass: events change views before it, frames use them after.
constexpr int kPumpOrder = ui::kViewUpdateObserverOrder - 1000;
constexpr int kFrameOrder = ui::kViewUpdateObserverOrder + 1000;

double now() { return fnd::sharedClock()->now(); }


SDL_Renderer* makeRenderer(SDL_Window* window) {
    // The frames are drawn by cairo; the renderer only copies each into the window. On X11 the
    // software renderer does that through the server's shared memory with nothing more loaded,
    // where an accelerated one maps the whole OpenGL stack at start (with Mesa's software
    // rasterizer on a server without a GPU, LLVM: half a second before the first frame and some
    // 130 MB of memory), so the window's surface is kept off OpenGL too. Without a real display
    // the software renderer as well: the offscreen driver's GL surfaces keep the size they were
    // made with. Elsewhere (Wayland has no surface of its own for the software renderer) an
    // accelerated one first.
    const char* driver = SDL_GetCurrentVideoDriver();
    const std::string_view name = driver ? driver : "";
    if (name == "offscreen" || name == "dummy") return SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    if (name == "x11") {
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        if (SDL_Renderer* r = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE)) return r;
        SDL_ResetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION);
    }
    SDL_Renderer* r = SDL_CreateRenderer(window, -1, 0);
    return r ? r : SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
}

}  // namespace

namespace {

bool environmentSet(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}

// SDL's video started. A display server that closes the connection as it is taken (one under
// load) makes the client library's first write raise SIGPIPE, which would end the process before
// it can say why: the signal is held back for the start and a pending one taken away unseen, so
// the write fails and the start with it, and is tried again.
bool startVideoWithoutSigpipe() {
    sigset_t pipeOnly, before;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipeOnly, &before);
    const bool started = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    if (!sigismember(&before, SIGPIPE)) {
        const timespec none{0, 0};
        while (::sigtimedwait(&pipeOnly, nullptr, &none) >= 0 || errno == EINTR) {
        }
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return started;
}

// Starts SDL's video with a driver that shows a window. Left to itself SDL falls back, when the
// display's driver fails (a connection refused under load, say), to drivers that show nothing
// and the program would run on invisibly: the driver is asked for by name, each once more when it
// fails. A driver named in SDL_VIDEODRIVER is taken as asked (tests use SDL's dummy driver).
bool startVideo(std::string* why) {
    std::vector<const char*> drivers;
    if (environmentSet("SDL_VIDEODRIVER")) {
        drivers.push_back(nullptr);
    } else {
        if (environmentSet("DISPLAY")) drivers.push_back("x11");
        if (environmentSet("WAYLAND_DISPLAY")) drivers.push_back("wayland");
    }
    if (drivers.empty()) {
        if (why) *why = "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
        return false;
    }
    std::string failures;
    for (int attempt = 0; attempt < 2; ++attempt) {
        for (const char* driver : drivers) {
            if (driver) SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, driver, SDL_HINT_OVERRIDE);
            const bool started = startVideoWithoutSigpipe();
            if (driver) SDL_ResetHint(SDL_HINT_VIDEODRIVER);
            if (started) return true;
            if (attempt == 1)
                failures += std::string(failures.empty() ? "" : "; ") + (driver ? driver : SDL_getenv("SDL_VIDEODRIVER")) +
                            ": " + SDL_GetError();
        }
    }
    if (why) *why = "the display's video driver could not start (" + failures + ")";
    return false;
}

}  // namespace

std::optional<std::string> SDLWindowHost::unavailableReason() {
    if (SDL_WasInit(SDL_INIT_VIDEO)) return std::nullopt;
    if (!environmentSet("SDL_VIDEODRIVER") && !environmentSet("DISPLAY") && !environmentSet("WAYLAND_DISPLAY"))
        return std::string("no display (neither DISPLAY nor WAYLAND_DISPLAY is set)");
    return std::nullopt;
}

const char* SDLWindowHost::keyHelp() {
    return "window: the mouse is a finger (Ctrl adds a mirrored second finger), Ctrl+R / Ctrl+Shift+R turn the\n"
           "        device, Ctrl+H home and back, Ctrl+M memory warning, drop a file to open it, close to quit;\n"
           "        keys type into the focused text field (Ctrl+V pastes the clipboard), the wheel scrolls web pages\n";
}

SDLWindowHost::SDLWindowHost(const WindowHostOptions& options) : options_(options) {
    if (options_.scale != 2) options_.scale = 1;
    // A window shows a page turned to at once the quick way rather than wait for its scaling;
    // the drawing is left as it was found when the window goes.
    draftedBefore_ = ui::Compositor::draftWhileScaling();
    ui::Compositor::setDraftWhileScaling(true);
}

SDLWindowHost::~SDLWindowHost() {
    stopWatching();
    if (window_) ui::Pasteboard::setSystemClipboard({});
    if (texture_) SDL_DestroyTexture(texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) {
        SDL_DestroyWindow(window_);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    device_.reset();
    ui::Compositor::setDraftWhileScaling(draftedBefore_);
}

bool SDLWindowHost::open(std::string* error) {
    if (window_) return true;
    auto fail = [&](const std::string& what) {
        if (error) *error = what + ": " + SDL_GetError();
        return false;
    };
    HeadlessOptions headless;
    headless.device = options_.device;
    headless.scale = options_.scale;
    headless.manualClock = false;
    device_ = std::make_unique<HeadlessHost>(headless);
    // In a window, leaving for another program means the desktop's own opener (never headless).
    ui::Application::shared().setOpenURLHandler([](const std::string& url) { return ui::openURLOnDesktop(url); });
    shownOrientation_ = ui::DeviceOrientation::Portrait;

    std::string why;
    if (!startVideo(&why)) {
        if (error) *error = why;
        return false;
    }
    gfx::Rect screen = ui::Screen::mainScreen().bounds();
    texWidth_ = int(std::lround(screen.size.width * options_.scale));
    texHeight_ = int(std::lround(screen.size.height * options_.scale));
    // A window larger than the desktop starts smaller; the picture is scaled to the window.
    int w = texWidth_, h = texHeight_;
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) {
        double k = std::min({1.0, double(usable.w) / w, double(usable.h - 40) / h});
        if (k > 0) {
            w = std::max(1, int(w * k));
            h = std::max(1, int(h * k));
        }
    }
    Uint32 flags = SDL_WINDOW_RESIZABLE | (options_.hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN);
    window_ = SDL_CreateWindow(options_.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, flags);
    if (!window_) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return fail("the window could not be made");
    }
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
    renderer_ = makeRenderer(window_);
    if (!renderer_) {
        fail("the window cannot be drawn in");
        SDL_DestroyWindow(window_);
        window_ = nullptr;
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    SDL_RenderSetLogicalSize(renderer_, texWidth_, texHeight_);
    SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
    SDL_StartTextInput();
    startWatching();
    ui::Pasteboard::setSystemClipboard({[]() -> std::optional<std::string> {
                                            if (!SDL_HasClipboardText()) return std::nullopt;
                                            char* text = SDL_GetClipboardText();
                                            if (!text) return std::nullopt;
                                            std::string s = text;
                                            SDL_free(text);
                                            return s;
                                        },
                                        [](const std::string& s) { SDL_SetClipboardText(s.c_str()); }});
    dirty_ = true;
    return true;
}

// ---- the loop ----

void SDLWindowHost::startWatching() {
    fnd::RunLoop& loop = fnd::RunLoop::main();
    ui::FrameClock::shared().setHostDriven(true);
    observers_.push_back(loop.addObserver(fnd::RunLoop::kBeforeWaiting, kPumpOrder,
                                          [this](fnd::RunLoop::Activity) { pumpEvents(); }));
    observers_.push_back(loop.addObserver(fnd::RunLoop::kBeforeWaiting, kFrameOrder,
                                          [this](fnd::RunLoop::Activity) { scheduleFrameIfWanted(); }));
    // Woken by the display server; drivers without a connection have no events from outside.
    int fd = detail::displayConnectionFd(window_);
    if (fd >= 0)
        displaySource_ = loop.addFdSource(fd, true, false, [this](int, bool, bool, bool) { pumpEvents(); });
}

void SDLWindowHost::stopWatching() {
    fnd::RunLoop& loop = fnd::RunLoop::main();
    for (auto id : observers_) loop.removeObserver(id);
    observers_.clear();
    if (displaySource_) loop.removeFdSource(displaySource_);
    displaySource_ = 0;
    if (frameTimer_) frameTimer_->invalidate();
    frameTimer_.reset();
    ui::FrameClock::shared().setHostDriven(false);
}

void SDLWindowHost::run() {
    // A stop asked for before the loop runs (a signal during start-up) still ends it.
    fnd::RunLoop& loop = fnd::RunLoop::main();
    while (!stopped_ && window_) loop.runOnce(std::numeric_limits<double>::infinity());
}

void SDLWindowHost::stop() {
    stopped_ = true;
    fnd::RunLoop::main().wakeUp();
}

void SDLWindowHost::pumpOnce(double maxWaitSeconds) {
    if (window_) fnd::RunLoop::main().runOnce(maxWaitSeconds);
}

void SDLWindowHost::pumpEvents() {
    if (!window_) return;
    SDL_Event e;
    while (SDL_PollEvent(&e)) handleEvent(e);
}

// At the end of a turn: a frame is due when the window or the views changed, or while
// something asks for frames; it comes a frame's time after the last one.
void SDLWindowHost::scheduleFrameIfWanted() {
    if (!window_ || frameTimer_) return;
    // Cheap signs first; whether the picture really differs is decided when the frame comes.
    const FrameRenderer::Stamp& shown = shownStamp_;
    const ui::Application& app = ui::Application::shared();
    bool changed = dirty_ || ui::Compositor::changeGeneration() != shown.generation ||
                   ui::Compositor::finishedLookDue() || app.statusBarFrame() != shown.statusBar ||
                   int(app.statusBarStyle()) != shown.statusBarStyle;
    if (!changed && !ui::FrameClock::shared().wantsFrames()) return;
    double wait = std::max(0.0, lastFrame_ + kFrameInterval - now());
    frameTimer_ = fnd::Timer::make(wait, false, [this](fnd::Timer&) {
        frameTimer_.reset();
        frame();
    });
    fnd::RunLoop::main().addTimer(frameTimer_);
}

void SDLWindowHost::frame() {
    if (frameTimer_) frameTimer_->invalidate();  // this is the frame it was for
    frameTimer_.reset();
    double t = now();
    lastFrame_ = t;
    ui::FrameClock::shared().frame(t);
    // Drawn only when the picture may have changed.
    FrameRenderer::Stamp st = FrameRenderer::stamp();
    if (dirty_ || st.finishing || !(st == shownStamp_)) present();
    dirty_ = false;
}

// The device's screen into the window's back buffer, turned for the device's orientation: the
// frame is drawn turned (cairo turns it, exactly, by quarter turns) into a texture of the
// window's size.
bool SDLWindowHost::drawFrame() {
    if (!renderer_) return false;
    gfx::Size logical = windowSize();
    int lw = int(logical.width), lh = int(logical.height);
    if (!texture_ || texWidthNow_ != lw || texHeightNow_ != lh) {
        if (texture_) SDL_DestroyTexture(texture_);
        texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, lw, lh);
        if (!texture_) return false;
        texWidthNow_ = lw;
        texHeightNow_ = lh;
    }
    // Drawn straight into the texture's pixels (cairo's layout): a bitmap of our own beside them
    // was one more screen of memory and a copy a frame, and a new one each frame a screen of
    // fresh memory 60 times a second. Every frame covers them whole (FrameRenderer).
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(texture_, nullptr, &pixels, &pitch) != 0) return false;
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(static_cast<unsigned char*>(pixels), CAIRO_FORMAT_ARGB32, lw, lh, pitch);
    auto frame = gfx::Context::createForSurface(surface, options_.scale, gfx::Origin::TopLeft);
    cairo_surface_destroy(surface);  // the context keeps its own hold
    if (!frame) {
        SDL_UnlockTexture(texture_);
        return false;
    }
    gfx::Size points = ui::Screen::mainScreen().bounds().size;
    switch (shownOrientation_) {
        case ui::DeviceOrientation::LandscapeRight:
            frame->translateCTM(points.height, 0);
            frame->rotateCTM(std::numbers::pi / 2);
            break;
        case ui::DeviceOrientation::LandscapeLeft:
            frame->translateCTM(0, points.width);
            frame->rotateCTM(-std::numbers::pi / 2);
            break;
        case ui::DeviceOrientation::PortraitUpsideDown:
            frame->translateCTM(points.width, points.height);
            frame->rotateCTM(std::numbers::pi);
            break;
        default: break;
    }
    FrameRenderer::render(*frame);
    frame.reset();  // flushed into the pixels before they go back
    SDL_UnlockTexture(texture_);
    shownStamp_ = FrameRenderer::lastStamp();
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
    return true;
}

void SDLWindowHost::present() {
    if (!renderer_) return;
    updateTextInputRect();
    if (drawFrame()) {
        SDL_RenderPresent(renderer_);
        ++frames_;
        if (presentHandler_) presentHandler_();
    }
}

gfx::ImagePtr SDLWindowHost::readWindowPixels() {
    if (!renderer_) return nullptr;
    if (!drawFrame()) return nullptr;
    int w = 0, h = 0;
    if (SDL_GetRendererOutputSize(renderer_, &w, &h) != 0 || w <= 0 || h <= 0) return nullptr;
    std::vector<std::uint8_t> pixels(std::size_t(w) * std::size_t(h) * 4);
    if (SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_ARGB8888, pixels.data(), w * 4) != 0) return nullptr;
    // The window is opaque: force the alpha that some renderers leave at 0.
    for (std::size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 0xff;
    return gfx::Image::fromARGB32(w, h, std::move(pixels), std::size_t(w) * 4, 1, false);
}

// ---- geometry ----

double SDLWindowHost::displayAngle(ui::DeviceOrientation o) {
    switch (o) {
        case ui::DeviceOrientation::LandscapeRight: return 90;  // turned clockwise: home button left
        case ui::DeviceOrientation::LandscapeLeft: return -90;
        case ui::DeviceOrientation::PortraitUpsideDown: return 180;
        default: return 0;
    }
}

gfx::Size SDLWindowHost::windowSize() const {
    bool sideways = ui::isLandscape(shownOrientation_);
    return sideways ? gfx::Size(texHeight_, texWidth_) : gfx::Size(texWidth_, texHeight_);
}

gfx::Point SDLWindowHost::screenPointForWindowPoint(double x, double y) const {
    gfx::Size logical = windowSize();
    double dx = x - logical.width / 2, dy = y - logical.height / 2;
    double a = displayAngle(shownOrientation_) * std::numbers::pi / 180;
    double fx = std::cos(a) * dx + std::sin(a) * dy, fy = -std::sin(a) * dx + std::cos(a) * dy;
    double px = fx + texWidth_ / 2.0, py = fy + texHeight_ / 2.0;
    gfx::Rect screen = ui::Screen::mainScreen().bounds();
    return gfx::Point(std::clamp(px / options_.scale, 0.0, screen.size.width - 0.01),
                      std::clamp(py / options_.scale, 0.0, screen.size.height - 0.01));
}

gfx::Rect SDLWindowHost::windowRectForScreenRect(const gfx::Rect& r) const {
    gfx::Size logical = windowSize();
    double a = displayAngle(shownOrientation_) * std::numbers::pi / 180;
    auto toWindow = [&](double sx, double sy) {
        double fx = sx * options_.scale - texWidth_ / 2.0, fy = sy * options_.scale - texHeight_ / 2.0;
        return gfx::Point(std::cos(a) * fx - std::sin(a) * fy + logical.width / 2,
                          std::sin(a) * fx + std::cos(a) * fy + logical.height / 2);
    };
    gfx::Point p = toWindow(r.minX(), r.minY()), q = toWindow(r.maxX(), r.maxY());
    return gfx::Rect(std::min(p.x, q.x), std::min(p.y, q.y), std::abs(q.x - p.x), std::abs(q.y - p.y));
}

void SDLWindowHost::fitWindowToOrientation() {
    if (!window_) return;
    gfx::Size logical = windowSize();
    int w = 0, h = 0;
    SDL_GetWindowSize(window_, &w, &h);
    bool wide = w > h, wantWide = logical.width > logical.height;
    if (wide != wantWide) SDL_SetWindowSize(window_, h, w);
    // The renderer hears of the new size through the window's events.
    SDL_PumpEvents();
    SDL_RenderSetLogicalSize(renderer_, int(logical.width), int(logical.height));
    dirty_ = true;
}

// ---- input ----

void SDLWindowHost::handleEvent(const SDL_Event& e) {
    switch (e.type) {
        case SDL_QUIT: stop(); break;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_CLOSE) stop();
            dirty_ = true;
            break;
        case SDL_MOUSEBUTTONDOWN:
            if (e.button.button == SDL_BUTTON_LEFT)
                mouse(0, e.button.x, e.button.y, (SDL_GetModState() & KMOD_CTRL) != 0);
            break;
        case SDL_MOUSEMOTION:
            if (e.motion.state & SDL_BUTTON_LMASK) mouse(1, e.motion.x, e.motion.y, false);
            break;
        case SDL_MOUSEBUTTONUP:
            if (e.button.button == SDL_BUTTON_LEFT) mouse(2, e.button.x, e.button.y, false);
            break;
        case SDL_MOUSEWHEEL: {
            // A notch of the wheel scrolls 40 points; SDL counts up (away from the user) as positive.
            constexpr double kNotch = 40;
            const double sign = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1;
            device_->scrollWheel(screenPointForWindowPoint(e.wheel.mouseX, e.wheel.mouseY),
                                 sign * e.wheel.preciseX * kNotch, -sign * e.wheel.preciseY * kNotch);
            dirty_ = true;
            break;
        }
        case SDL_KEYDOWN: key(e.key.keysym.sym, e.key.keysym.mod); break;
        case SDL_TEXTINPUT:
            if (!(SDL_GetModState() & KMOD_CTRL)) text(e.text.text);
            break;
        case SDL_TEXTEDITING: composition(e.edit.text, e.edit.start, e.edit.length); break;
        case SDL_DROPFILE:
            if (e.drop.file) {
                std::string path = e.drop.file;
                SDL_free(e.drop.file);
                if (dropHandler_) {
                    dropHandler_(path);
                } else {
                    fnd::Error error;
                    if (!handOverDocument(path, &error))
                        fnd::logLine("The dropped file could not be opened: " + error.localizedDescription());
                }
            }
            break;
        default: break;
    }
}

void SDLWindowHost::mouse(int phase, double x, double y, bool ctrl) {
    gfx::Point p = screenPointForWindowPoint(x, y);
    gfx::Rect screen = ui::Screen::mainScreen().bounds();
    gfx::Point mirror(screen.size.width - p.x, screen.size.height - p.y);
    std::vector<ui::Application::FingerInput> inputs;
    ui::TouchPhase touchPhase = phase == 0 ? ui::TouchPhase::Began : phase == 1 ? ui::TouchPhase::Moved
                                                                                 : ui::TouchPhase::Ended;
    if (phase == 0) {
        if (finger_) return;
        finger_ = nextFinger_++;
        mirrorFinger_ = ctrl ? nextFinger_++ : 0;
    } else if (!finger_) {
        return;
    }
    inputs.push_back({finger_, touchPhase, p});
    if (mirrorFinger_) inputs.push_back({mirrorFinger_, touchPhase, mirror});
    if (phase == 2) finger_ = mirrorFinger_ = 0;
    ui::Application::shared().handleTouches(inputs);
}

void SDLWindowHost::key(int sym, unsigned mods) {
    ui::Application& app = ui::Application::shared();
    if (mods & KMOD_CTRL) {
        switch (sym) {
            case SDLK_r: turnDevice(!(mods & KMOD_SHIFT)); break;
            case SDLK_h:
                if (inBackground_)
                    app.enterForeground();
                else
                    app.enterBackground();
                inBackground_ = !inBackground_;
                break;
            case SDLK_m: app.receiveMemoryWarning(); break;
            case SDLK_q: stop(); break;
            case SDLK_v:
                if (auto* input = ui::KeyInput::current()) input->paste();
                break;
            case SDLK_a:
                if (auto* input = ui::KeyInput::current()) input->selectAll();
                break;
            default: break;
        }
        dirty_ = true;
        return;
    }
    ui::KeyInput* input = ui::KeyInput::current();
    switch (sym) {
        case SDLK_BACKSPACE:
            if (input) input->deleteBackward();
            break;
        case SDLK_RETURN:
        case SDLK_KP_ENTER: text("\n"); break;
        case SDLK_LEFT:
            if (input) input->moveCaret(ui::CaretMovement::Left);
            break;
        case SDLK_RIGHT:
            if (input) input->moveCaret(ui::CaretMovement::Right);
            break;
        case SDLK_HOME:
            if (input) input->moveCaret(ui::CaretMovement::Home);
            break;
        case SDLK_END:
            if (input) input->moveCaret(ui::CaretMovement::End);
            break;
        default: break;
    }
}

void SDLWindowHost::text(const std::string& t) {
    if (textHandler_ && textHandler_(t)) return;
    if (auto* input = ui::KeyInput::current()) input->insertText(t);
}

// SDL counts the composition's cursor in characters; the marked text's selection is in UTF-16
// units.
void SDLWindowHost::composition(const char* text, int start, int length) {
    ui::KeyInput* input = ui::KeyInput::current();
    if (!input || !text) return;
    std::u16string units = fnd::utf8ToUtf16(text);
    auto unitsBefore = [&](int characters) {
        std::size_t i = 0;
        for (int n = 0; n < characters && i < units.size(); ++n)
            i += units[i] >= 0xD800 && units[i] <= 0xDBFF && i + 1 < units.size() ? 2 : 1;
        return i;
    };
    std::size_t from = unitsBefore(std::max(0, start));
    std::size_t to = unitsBefore(std::max(0, start) + std::max(0, length));
    input->setMarkedText(text, ui::TextRange{from, to - from});
    dirty_ = true;
}

// The input method's window goes beside the caret.
void SDLWindowHost::updateTextInputRect() {
    ui::KeyInput* input = ui::KeyInput::current();
    gfx::Rect caret = input ? input->caretRectOnScreen() : gfx::Rect::null();
    if (caret.isNull()) return;
    gfx::Rect logical = windowRectForScreenRect(caret);
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    SDL_RenderLogicalToWindow(renderer_, float(logical.minX()), float(logical.minY()), &x0, &y0);
    SDL_RenderLogicalToWindow(renderer_, float(logical.maxX()), float(logical.maxY()), &x1, &y1);
    gfx::Rect inWindow(std::min(x0, x1), std::min(y0, y1), std::max(1, std::abs(x1 - x0)), std::max(1, std::abs(y1 - y0)));
    if (inWindow == textInputRect_) return;
    textInputRect_ = inWindow;
    SDL_Rect rect{int(inWindow.minX()), int(inWindow.minY()), int(inWindow.size.width), int(inWindow.size.height)};
    SDL_SetTextInputRect(&rect);
}

void SDLWindowHost::turnDevice(bool clockwise) {
    using O = ui::DeviceOrientation;
    static const O order[] = {O::Portrait, O::LandscapeRight, O::PortraitUpsideDown, O::LandscapeLeft};
    int i = 0;
    for (int k = 0; k < 4; ++k)
        if (order[k] == shownOrientation_) i = k;
    shownOrientation_ = order[(i + (clockwise ? 1 : 3)) % 4];
    if (device_) device_->rotate(shownOrientation_);
    fitWindowToOrientation();
}

}  // namespace host
