#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fnd/Clock.h"
#include "fnd/Error.h"
#include "gfx/Geometry.h"
#include "gfx/Image.h"
#include "host/FrameRenderer.h"
#include "ui/Application.h"
#include "ui/Device.h"

namespace host {

enum class DeviceKind { Phone, Tablet };

struct HeadlessOptions {
    DeviceKind device = DeviceKind::Phone;
    double scale = 1;  // 1 or 2
    // Time stands still unless advanced (tests); off: the real clock.
    bool manualClock = true;
    double startTime = 1000;
};

// A device with a screen but no window: it sets up the device facts, the screen and the clock,
// resets the application, and lets the caller put touches on the screen, move time on and take
// pictures of the screen. One at a time, on the main thread.
class HeadlessHost {
public:
    explicit HeadlessHost(const HeadlessOptions& options = {});
    ~HeadlessHost();
    HeadlessHost(const HeadlessHost&) = delete;
    HeadlessHost& operator=(const HeadlessHost&) = delete;

    const HeadlessOptions& options() const { return options_; }
    // Null with the real clock.
    fnd::ManualClock* clock() const { return clock_.get(); }
    double now() const;

    // Runs what is due now, without moving time.
    void runUntilIdle();
    // Moves the manual clock on frame by frame (1/60 s; the last step may be shorter). Each step
    // runs what is due, then is a frame of the screen (ui::FrameClock: animations, display
    // links), then runs what that made due. With the real clock: runs the loop that long.
    void advance(double seconds);
    void advanceFrames(int frames);
    // Runs until the animations under way have ended (frame by frame on the manual clock), for
    // at most maxSeconds of clock time; false when some still run then.
    bool settle(double maxSeconds = 5);

    // ---- touches, at points of the screen ----
    // A new finger comes down; returns its number.
    int touchDown(gfx::Point p);
    void touchMove(int finger, gfx::Point p);
    // Lifts at the given point (default: where the finger is).
    void touchUp(int finger, std::optional<gfx::Point> p = std::nullopt);
    void touchCancel(int finger);
    // Several fingers changing in one event.
    void touches(const std::vector<ui::Application::FingerInput>& inputs);
    // A new finger number for use with touches().
    int newFinger() { return nextFinger_++; }
    // Down and up at one point, in two events at the same time.
    void tap(gfx::Point p);
    // A mouse wheel turned over a point: the view there that scrolls by a wheel (or the first of
    // its superviews that does, ui::ScrollWheelInput) scrolls by dx, dy points.
    void scrollWheel(gfx::Point p, double dx, double dy);

    // ---- keys, to the first responder when it takes text (ui::KeyInput); nothing otherwise ----
    enum class Key { Backspace, Return, Left, Right, Home, End, Paste, SelectAll };
    // Typed on the keyboard, one key per character; "\n" is the return key.
    void typeText(const std::string& text);
    // An input method's composition in progress, with its cursor (UTF-16 units into the text);
    // empty text abandons it.
    void composeText(const std::string& text, std::size_t cursor);
    // The input method commits: the text at once, in place of the composition.
    void commitText(const std::string& text);
    void pressKey(Key key);

    // ---- the device ----
    void rotate(ui::DeviceOrientation orientation);

    // ---- the screen ----
    // Lays out and displays what is due, and gives the frame of the screen: the last one again
    // (the same image) when nothing it shows has changed since, else a new one.
    gfx::ImagePtr snapshot();
    // Frames drawn so far by snapshot(), the others being the last one again.
    int framesDrawn() const { return framesDrawn_; }
    // The same frame as a PNG file.
    bool writeSnapshot(const std::string& path, fnd::Error* error = nullptr);
    // Premultiplied 0xAARRGGBB of the pixel under a point of a fresh frame.
    std::uint32_t pixelAt(gfx::Point p);

private:
    HeadlessOptions options_;
    std::shared_ptr<fnd::ManualClock> clock_;
    std::vector<std::pair<int, gfx::Point>> fingers_;
    gfx::ImagePtr frame_;
    FrameRenderer::Stamp frameStamp_;
    int framesDrawn_ = 0;
    int nextFinger_ = 1;
};

}  // namespace host
