#pragma once
#include <memory>

#include "gfx/Context.h"
#include "gfx/Image.h"

namespace host {

// Draws what the device's screen shows: the application's visible windows back to front over
// black, then the status bar. The headless host snapshots these frames; the desktop window
// shows them.
class FrameRenderer {
public:
    // Lays out and displays what is due, then draws into a context of the main screen's pixel
    // size and scale with its origin at the top-left.
    static void render(gfx::Context& context);
    // A new frame of the main screen.
    static std::unique_ptr<gfx::Context> renderFrame();
    static gfx::ImagePtr renderImage();
};

}  // namespace host
