#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "gfx/Context.h"
#include "gfx/Geometry.h"
#include "gfx/Image.h"

namespace host {

// Draws what the device's screen shows: the application's visible windows back to front over
// black, then the status bar. The headless host snapshots these frames; the desktop window
// shows them. Main thread.
//
// Frames cost what changed: stamp() sums up everything a frame shows, so a host draws again
// only when the stamp differs from the one its last frame was drawn at (frameIsDue() for the
// last frame of any host).
class FrameRenderer {
public:
    // What a frame is drawn from. Equal stamps draw equal frames.
    struct Stamp {
        std::uint64_t generation = 0;  // ui::Compositor::changeGeneration()
        double clockTime = 0;          // only while animations run, else 0
        bool finishing = false;        // a layer drawn in motion the quick way wants its finished look
        gfx::Rect screen;
        double scale = 0;
        gfx::Rect statusBar;
        int statusBarStyle = 0;
        std::vector<const void*> windows;  // the visible ones, back to front
        bool operator==(const Stamp&) const = default;
    };

    // Lays out and displays what is due, then sums up what a frame drawn now would show.
    static Stamp stamp();
    // Whether a frame drawn now may differ from the last one render() drew.
    static bool frameIsDue();
    // The stamp the last render() drew at (empty before the first).
    static const Stamp& lastStamp();

    // Lays out and displays what is due, then draws into a context of the main screen's pixel
    // size and scale with its origin at the top-left.
    static void render(gfx::Context& context);
    // A new frame of the main screen.
    static std::unique_ptr<gfx::Context> renderFrame();
    static gfx::ImagePtr renderImage();
};

}  // namespace host
