#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gfx/Geometry.h"
#include "gfx/Image.h"
#include "host/FrameRenderer.h"
#include "host/HeadlessHost.h"
#include "ui/Device.h"

namespace fnd {
class Timer;
}

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
union SDL_Event;

namespace host {

struct WindowHostOptions {
    DeviceKind device = DeviceKind::Phone;
    double scale = 1;  // 1 or 2: window pixels per screen point
    std::string title = "Korvane";
    bool hidden = false;  // a window that is never shown (tests)
};

// The device in a desktop window: an SDL2 window showing what the device's screen shows (phone
// 320 x 480 points, tablet 768 x 1024, at scale 1 or 2), on the real clock.
//
// Input: the mouse is one finger; with Ctrl held when the button goes down, a second finger
// mirrored through the screen's centre comes with it (pinches). Typed text goes to the first
// responder when it takes keys (ui::KeyInput), and so do an input method's compositions (shown
// as marked text; the input method's window is placed at the caret); Backspace deletes, Return
// is the return key, the arrows, Home and End move the caret, Ctrl+V pastes. The mouse wheel
// scrolls the view under the pointer that scrolls by a wheel (a web view). The general
// pasteboard is the desktop's clipboard while the window is open.
// Ctrl+R turns the device clockwise, Ctrl+Shift+R back; the window turns with the device so
// the picture stays upright for the user. Ctrl+H sends the application to the background and,
// pressed again, back. Ctrl+M sends a memory warning. A file dropped on the window is handed
// over as an opened document (host::handOverDocument). Closing the window ends run().
class SDLWindowHost {
public:
    // Why no window is to be opened here (no display named in the environment, no video driver
    // named by hand), or nullopt when there is a display: then a window that cannot open is a
    // failure, not a reason to run without one.
    static std::optional<std::string> unavailableReason();
    // What the keys do, for the host's usage text.
    static const char* keyHelp();

    explicit SDLWindowHost(const WindowHostOptions& options = {});
    ~SDLWindowHost();
    SDLWindowHost(const SDLWindowHost&) = delete;
    SDLWindowHost& operator=(const SDLWindowHost&) = delete;

    // Sets up the device, then opens the window: SDL's video with the display's own driver (X11 or
    // Wayland, asked for by name and tried twice), never a driver that shows nothing unless one is
    // named in SDL_VIDEODRIVER. False with *error (one line) when no window opens.
    bool open(std::string* error = nullptr);
    bool isOpen() const { return window_ != nullptr; }
    const WindowHostOptions& options() const { return options_; }

    // Runs the main run loop with the window until the window is closed or stop() is called.
    // The loop sleeps until the display server, a timer, a post or a descriptor has work: the
    // window's events are pumped when its connection becomes readable and at the end of every
    // turn (a run-loop observer), and frames come on a timer only while something changed or
    // asks for frames (ui::FrameClock: animations, display links).
    void run();
    void stop();  // any thread
    // One run-loop turn, waiting up to maxWait seconds for work (events, frames, timers).
    void pumpOnce(double maxWaitSeconds = 0);
    // Handles one SDL event (the loop's pump calls this; tests may too).
    void handleEvent(const SDL_Event& event);
    // Handles the SDL events waiting in the queue.
    void pumpEvents();
    // Makes a frame now: the frame clock's step (animations, display links), then the screen
    // drawn into the window when it may have changed.
    void frame();
    // Draws the device's screen into the window now.
    void present();
    // Whether a frame is on its way (a change, or something asking for frames).
    bool isFrameScheduled() const { return frameTimer_ != nullptr; }
    // The window's pixels as last presented, premultiplied ARGB32 (window pixels).
    gfx::ImagePtr readWindowPixels();
    int framesPresented() const { return frames_; }

    // Screen points for a point of the window (logical pixels), with the window's turn undone.
    gfx::Point screenPointForWindowPoint(double x, double y) const;
    // The window's logical size in pixels (the screen's pixel size, turned with the device).
    gfx::Size windowSize() const;
    // The window's logical pixels covering a rectangle of the screen (points).
    gfx::Rect windowRectForScreenRect(const gfx::Rect& r) const;
    // Where the input method's window was last told the caret is, in window coordinates (the
    // null rectangle before that).
    gfx::Rect textInputRect() const { return textInputRect_; }
    // Clockwise degrees the picture is turned by for the device's orientation.
    static double displayAngle(ui::DeviceOrientation orientation);

    // A dropped file; the default hands it over as a document.
    void setDropHandler(std::function<void(const std::string& path)> handler) { dropHandler_ = std::move(handler); }
    // Typed text before it goes to the first responder; return true to keep it from there.
    void setTextHandler(std::function<bool(const std::string& text)> handler) { textHandler_ = std::move(handler); }
    // Called after each frame is shown in the window (framesPresented() counts it already).
    void setPresentHandler(std::function<void()> handler) { presentHandler_ = std::move(handler); }

    // The device under the window (clock, touches for tests).
    HeadlessHost& device() { return *device_; }

private:
    void mouse(int phase, double x, double y, bool ctrl);
    void key(int sym, unsigned mods);
    void text(const std::string& text);
    void composition(const char* text, int start, int length);
    void updateTextInputRect();
    void turnDevice(bool clockwise);
    void fitWindowToOrientation();
    bool drawFrame();
    void startWatching();
    void stopWatching();
    void scheduleFrameIfWanted();

    WindowHostOptions options_;
    bool draftedBefore_ = false;  // the compositor's drafting before this window
    std::unique_ptr<HeadlessHost> device_;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    int texWidth_ = 0, texHeight_ = 0;        // the screen in pixels, portrait
    int texWidthNow_ = 0, texHeightNow_ = 0;  // the texture, turned with the device
    std::atomic<bool> stopped_{false};
    bool dirty_ = true;  // the window needs a frame whatever the views did
    FrameRenderer::Stamp shownStamp_;  // of the last frame shown
    double lastFrame_ = -1;
    int frames_ = 0;
    std::vector<std::uint64_t> observers_;  // run-loop observers while open
    std::uint64_t displaySource_ = 0;       // the display connection's descriptor source
    std::shared_ptr<fnd::Timer> frameTimer_;
    // Host finger numbers while the mouse button is down (0: none).
    int finger_ = 0, mirrorFinger_ = 0;
    int nextFinger_ = 1000;
    bool inBackground_ = false;
    ui::DeviceOrientation shownOrientation_ = ui::DeviceOrientation::Portrait;
    std::function<void(const std::string&)> dropHandler_;
    std::function<bool(const std::string&)> textHandler_;
    std::function<void()> presentHandler_;
    gfx::Rect textInputRect_ = gfx::Rect::null();
};

}  // namespace host
