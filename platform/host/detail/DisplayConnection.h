#pragma once

struct SDL_Window;

namespace host::detail {

// The descriptor of the window's connection to the display server (X11 or Wayland), which
// becomes readable when the server sends events; -1 for a video driver without one (dummy,
// offscreen), whose events come only from this process.
int displayConnectionFd(SDL_Window* window);

}  // namespace host::detail
